#include "qel_common/kit/PluginScreenLayout.h"

#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/kit/PluginLookAndFeel.h"

#include <algorithm>

namespace
{
juce::String flag(const char* key, bool value)
{
    return juce::String(key) + (value ? "=1" : "=0");
}

// What a popup menu's window and entries are: JUCE keeps their classes private, but names their
// roles for accessibility. Asked only below a component named as JUCE names its menu windows, so
// no other widget gets an accessibility handler built for this.
bool isMenuWindow(juce::Component& component)
{
    if (component.getName() != "menu")
        return false;
    auto* handler = component.getAccessibilityHandler();
    return handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu;
}

juce::AccessibilityHandler* menuItemHandler(juce::Component& component)
{
    auto* parent = component.getParentComponent();
    if (parent == nullptr || !isMenuWindow(*parent))
        return nullptr;
    auto* handler = component.getAccessibilityHandler();
    return handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem ? handler : nullptr;
}

struct Walker
{
    juce::StringArray& lines;
    PluginScreenLayout::OpenMenus& menus;

    juce::uint64 window = 0;

    // Milliseconds since this writer first listed the menu window.
    juce::uint32 ageOf(juce::Component& menu)
    {
        const auto now = juce::Time::getMillisecondCounter();
        for (auto& [seen, since] : menus)
            if (seen == &menu)
                return now - since;
        menus.emplace_back(&menu, now);
        return 0;
    }

    void add(juce::Component& component, const juce::String& kind, juce::Rectangle<int> area, const juce::String& text,
             juce::StringArray extra)
    {
        auto id = component.getComponentID();
        if (id.isEmpty())
            id = component.getName();
        if (id.isEmpty())
            id = "-";
        auto fields = PluginScreenLayout::placedFields(kind, id, {area, window}, text);
        extra.add(flag("enabled", component.isEnabled()));
        if (auto* client = dynamic_cast<juce::TooltipClient*>(&component))
            if (const auto tip = client->getTooltip(); tip.isNotEmpty())
                extra.add("tip=" + tip);
        fields.addArray(extra);
        lines.add(PluginScreenLayout::record(fields));
    }

    // Writes the component's record (when it is a kind worth one); false when its children are
    // its own business (the text box of a combo box or a slider).
    bool describe(juce::Component& component, juce::Rectangle<int> area)
    {
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(&component))
        {
            // The toolkit describes an alert as its title, ". " and its message.
            add(component, "alert", area, alert->getName(),
                juce::StringArray("message=" + alert->getDescription().fromFirstOccurrenceOf(". ", false, false)));
            return true;
        }
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*>(&component))
        {
            add(component, "window", area, resizable->getName(), {});
            return true;
        }
        if (dynamic_cast<juce::CallOutBox*>(&component) != nullptr)
        {
            add(component, "callout", area, {}, {});
            return true;
        }
        if (dynamic_cast<juce::ColourSelector*>(&component) != nullptr)
        {
            add(component, "colours", area, {}, {});
            return true;
        }
        if (dynamic_cast<juce::FileBrowserComponent*>(&component) != nullptr)
        {
            add(component, "files", area, {}, {});
            return true;
        }
        if (auto* box = dynamic_cast<juce::ComboBox*>(&component))
        {
            add(component, "combo", area, box->getText(),
                juce::StringArray("selected=" + juce::String(box->getSelectedId())));
            return false;
        }
        if (auto* tab = dynamic_cast<juce::TabBarButton*>(&component))
        {
            add(component, "tab", area, tab->getButtonText(), juce::StringArray(flag("front", tab->isFrontTab())));
            return false;
        }
        if (auto* button = dynamic_cast<juce::Button*>(&component))
        {
            add(component, "button", area, button->getButtonText(),
                juce::StringArray(flag("on", button->getToggleState())));
            return false;
        }
        if (auto* slider = dynamic_cast<juce::Slider*>(&component))
        {
            add(component, "slider", area, slider->getTextFromValue(slider->getValue()),
                juce::StringArray("value=" + juce::String(slider->getValue())));
            return false;
        }
        if (auto* label = dynamic_cast<juce::Label*>(&component))
        {
            add(component, "label", area, label->getText(), {});
            return false;
        }
        if (auto* editor = dynamic_cast<juce::TextEditor*>(&component))
        {
            add(component, "text", area, editor->getText(), {});
            return false;
        }
        if (isMenuWindow(component))
        {
            auto background = component.findColour(juce::PopupMenu::backgroundColourId);
            auto text = component.findColour(juce::PopupMenu::textColourId);
            if (auto* laf = dynamic_cast<PluginLookAndFeel*>(&component.getLookAndFeel()))
            {
                background = laf->getMenuPanelColour();
                text = laf->getPalette().textColour;
            }
            add(component, "menu", area, {},
                juce::StringArray("background=" + PluginScreenLayout::hex(background),
                                  "text=" + PluginScreenLayout::hex(text), "open=" + juce::String(ageOf(component))));
            return true;
        }
        if (auto* item = menuItemHandler(component))
        {
            add(component, "item", area, item->getTitle(),
                juce::StringArray(flag("ticked", item->getCurrentState().isChecked())));
            return false;
        }
        if (component.getComponentID().isNotEmpty())
            add(component, "component", area, {}, {});
        return true;
    }

    void walk(juce::Component& component, juce::Rectangle<int> clip)
    {
        if (!component.isVisible())
            return;
        // JUCE paints a child only inside its parent.
        const auto area = PluginScreenLayout::place(component).area.getIntersection(clip);
        if (area.isEmpty())
            return;
        if (!describe(component, area))
            return;
        for (int i = component.getNumChildComponents(); --i >= 0;)
            walk(*component.getChildComponent(i), area);
    }
};
} // namespace

std::unique_ptr<PluginScreenLayout> PluginScreenLayout::fromEnvironment(ExtraRecords extra)
{
    const auto path = juce::SystemStats::getEnvironmentVariable(environmentVariable, {});
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return nullptr;
    return std::make_unique<PluginScreenLayout>(juce::File(path), std::move(extra));
}

PluginScreenLayout::PluginScreenLayout(const juce::File& target, ExtraRecords extra)
    : file(target), extraRecords(std::move(extra))
{
    startTimer(100);
}

PluginScreenLayout::~PluginScreenLayout()
{
    stopTimer();
}

void PluginScreenLayout::timerCallback()
{
    update();
}

PluginScreenLayout::Placement PluginScreenLayout::place(const juce::Component& component, juce::Rectangle<float> area)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};
    // The window's pixels: the window's component in the desktop's units (the global scale factor
    // divides them), times that factor and the display's own scale (a screen of 192 dpi draws
    // the standalone application at twice the size).
    const auto& top = peer->getComponent();
    const auto local = top.getLocalArea(&component, area);
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor() * peer->getPlatformScaleFactor();
    return {(local * static_cast<float>(scale)).getSmallestIntegerContainer(),
            static_cast<juce::uint64>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))};
}

juce::StringArray PluginScreenLayout::placedFields(const juce::String& kind, const juce::String& id,
                                                   const Placement& placement, const juce::String& text)
{
    const auto& r = placement.area;
    return {kind,
            id,
            juce::String(r.getX()),
            juce::String(r.getY()),
            juce::String(r.getWidth()),
            juce::String(r.getHeight()),
            text,
            "xwindow=" + juce::String(placement.window)};
}

juce::String PluginScreenLayout::record(const juce::StringArray& fields)
{
    juce::StringArray cleaned;
    for (const auto& field : fields)
        cleaned.add(field.replaceCharacters("\t\r\n", "   "));
    return cleaned.joinIntoString("\t");
}

juce::String PluginScreenLayout::hex(juce::Colour colour)
{
    return "#" + colour.toDisplayString(false).toLowerCase();
}

juce::String PluginScreenLayout::describe() const
{
    juce::StringArray lines;
    openMenus.erase(
        std::remove_if(openMenus.begin(), openMenus.end(), [](const auto& m) { return m.first == nullptr; }),
        openMenus.end());
    Walker walker{lines, openMenus};
    auto& desktop = juce::Desktop::getInstance();
    // The desktop's list ends with the window brought to the front last.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent(i))
        {
            const auto placement = place(*window);
            walker.window = placement.window;
            walker.walk(*window, placement.area);
        }
    const auto pointer = desktop.getDisplays().logicalToPhysical(desktop.getMainMouseSource().getRawScreenPosition());
    lines.add(
        record({"pointer", juce::String(juce::roundToInt(pointer.x)), juce::String(juce::roundToInt(pointer.y))}));
    if (extraRecords)
        extraRecords(lines);
    return lines.joinIntoString("\n") + "\n";
}

void PluginScreenLayout::update()
{
    const auto text = describe();
    if (text == written)
        return;
    // Readers never see half a file, nor none: the text goes to a neighbour first, which a rename
    // puts in the file's place in one step (juce::File::moveFileTo deletes the file first, and a
    // reader between the two found no record at all).
    if (writeFileAtomically(file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        written = text;
}
