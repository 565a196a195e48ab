/*
 * Turns the stored presets into items for the catalog popup and turns a choice there back into a
 * load in the main GUI. An item's id is its list position plus one, and it comes back as a string
 * through openId(), which checks it against the preset box before it asks the GUI to load. The
 * loaded preset is not remembered here: currentId() reads it from the box each time, so stepping
 * and refreshing follow what the box holds. The footer toggles write straight into the shared
 * display settings under their mutex, and showBrowser() copies the settings back into them before
 * the popup opens.
 */
#include "qel_loudness/editor/LoudnessPresetBrowser.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

namespace
{
// A user entry gets its fixed value whatever "categoryOrder" it carries. A fraction is cut towards
// zero, so 2.9 gives 2; a string such as "30" is parsed, and one that does not start with a number
// gives 0 rather than the fallback. A missing, empty or boolean value ends at 100000.
int orderOf(const juce::var& entry)
{
    if (static_cast<bool>(entry["user"]))
        return -1000;
    const auto& order = entry["categoryOrder"];
    if (order.isInt() || order.isInt64() || order.isDouble())
    {
        // The range test has to come before the cast, because converting a NaN, an infinity or a
        // number beyond the range of int is undefined.
        const double value = static_cast<double>(order);
        // Out-of-range numbers sort last rather than wrap.
        return std::isfinite(value) && std::abs(value) < 1.0e9 ? static_cast<int>(value) : 100000;
    }
    if (order.isString() && order.toString().isNotEmpty())
        return order.toString().getIntValue();
    return 100000;
}

juce::String tagsOf(const juce::var& entry)
{
    // Null when "tags" is missing or not an array. The comparison below is case-sensitive and the
    // first occurrence keeps its place: " a ", "", "a", "A" gives "a, A".
    const auto* tags = entry["tags"].getArray();
    if (tags == nullptr)
        return {};
    juce::StringArray kept;
    for (const auto& tag : *tags)
    {
        const auto text = tag.toString().trim();
        if (text.isNotEmpty() && !kept.contains(text))
            kept.add(text);
    }
    return kept.joinIntoString(", ");
}

void styleIconButton(juce::TextButton& button, const char* token, const char* tooltip)
{
    button.setButtonText(getIconGlyph(token));
    button.setTooltip(tooltip);
    PluginProps::set(button, PluginProps::themed, true);
    PluginProps::set(button, PluginProps::symbolic, true);
}
} // namespace

LoudnessPresetBrowser::LoudnessPresetBrowser(LoudnessGuiStandard& owner) : gui(owner)
{
    styleIconButton(previousButton, "<expand_less>", "Load previous preset");
    styleIconButton(nextButton, "<expand_more>", "Load next preset");
    styleIconButton(fullResetButton, "<reset>", "Load Full Reset");
    previousButton.onClick = [this] { loadPreviousPreset(); };
    nextButton.onClick = [this] { loadNextPreset(); };
    fullResetButton.onClick = [this] { loadFullReset(); };
    resetOnLoadToggle.setTooltip("Reset parameters before loading ordinary presets, saved with user scope");
    loadVisualsToggle.setTooltip(
        "Load associated theme and visualization settings when loading a preset, saved with user scope");
    loadRangesToggle.setTooltip("Load associated target range when loading a preset (if available), saved with user "
                                "scope. Factory Purpose presets always load their required ranges");
    // Pairs each toggle with a pointer to its settings member, so one loop can build the three
    // handlers.
    const std::pair<juce::ToggleButton*, bool LoudnessDisplaySettings::*> toggles[] = {
        {&resetOnLoadToggle, &LoudnessDisplaySettings::resetOnPresetLoad},
        {&loadVisualsToggle, &LoudnessDisplaySettings::loadPresetVisuals},
        {&loadRangesToggle, &LoudnessDisplaySettings::loadPresetRanges}};
    for (const auto& [toggle, setting] : toggles)
    {
        // Both values are captured by copy under their own names: the table is a local and is gone
        // by the time a click arrives.
        toggle->onClick = [toggle = toggle, setting = setting] {
            auto& settings = LoudnessDisplaySettings::get();
            std::lock_guard lock(settings.mutex);
            settings.*setting = toggle->getToggleState();
        };
    }
    for (juce::Component* c :
         {static_cast<juce::Component*>(&previousButton), static_cast<juce::Component*>(&nextButton),
          static_cast<juce::Component*>(&fullResetButton), static_cast<juce::Component*>(&resetOnLoadToggle),
          static_cast<juce::Component*>(&loadVisualsToggle)})
        addAndMakeVisible(c);
    addChildComponent(loadRangesToggle);
}

LoudnessPresetBrowser::~LoudnessPresetBrowser() = default;

std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::buildItems(const juce::var& presets, int currentId)
{
    std::vector<Item> items;
    const auto* list = presets.getArray();
    if (list == nullptr)
        return items;
    for (int i = 0; i < list->size(); ++i)
    {
        const auto& entry = (*list)[i];
        const bool user = static_cast<bool>(entry["user"]);
        Item item;
        // One-based because a juce::ComboBox uses 0 for "nothing selected"; the first entry is
        // "1".
        item.id = juce::String(i + 1);
        item.title = entry["name"].toString();
        if (item.title.isEmpty())
            item.title = "Preset " + juce::String(i + 1);
        auto category = entry["category"].toString().trim();
        if (category.isEmpty())
            category = user ? "User" : "Uncategorized";
        // The kit groups by category: user entries all go under "User" and keep their own
        // category as their second line.
        item.category = user ? juce::String("User") : category;
        item.subtitle = category;
        item.tags = tagsOf(entry);
        item.description = entry["description"].toString().trim();
        item.order = orderOf(entry);
        item.current = i + 1 == currentId;
        items.push_back(std::move(item));
    }
    return items;
}

juce::Rectangle<int> LoudnessPresetBrowser::popupAreaFor(juce::Rectangle<int> button, int width, int height)
{
    // In a parent of 800 x 600 the popup is 620 x 390. For a button at x 300, y 100, height 24, y
    // becomes 128 and the end at 518 fits; x would end at 920, so it moves to 800 - 620 - 8 = 172.
    // With the button at y 400 the popup would end at 818, so it goes above, to 400 - 390 - 4 = 6,
    // which the last line raises to 8.
    const int h = std::min(height - 16, 390);
    const int w = std::min(width - 16, 620);
    int y = button.getBottom() + 4;
    if (y + h >= height - 7)
        y = button.getY() - h - 4;
    int x = button.getX();
    if (x + w >= width - 7)
        x = width - w - 8;
    return {std::max(8, x), std::max(8, y), std::max(0, w), std::max(0, h)};
}

void LoudnessPresetBrowser::placeBelow(juce::Rectangle<int> buttonBounds, int width, int height)
{
    // Filling the parent from its origin makes parent coordinates and local ones the same, so the
    // area computed from the button's bounds can be used without conversion.
    setBounds(0, 0, width, height);
    setPopupArea(popupAreaFor(buttonBounds, width, height));
    toFront(false);
}

int LoudnessPresetBrowser::currentId() const
{
    auto* box = gui.getPresetComboBox();
    // A missing box gives 0, the same as a box without a selection; callers turn 0 into an empty
    // id.
    return box != nullptr ? box->getSelectedId() : 0;
}

std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::currentItems() const
{
    return buildItems(LoudnessPresetStorage::getEntries(gui.getProcessor().getEngine(), PresetType::preset),
                      currentId());
}

void LoudnessPresetBrowser::openId(const juce::String& id)
{
    // An empty or non-numeric id parses as 0 and is dropped by the test below.
    const int n = id.getIntValue();
    auto* box = gui.getPresetComboBox();
    // Only ids the box holds: an entry without a name has none.
    if (n <= 0 || box == nullptr || box->indexOfItemId(n) < 0)
        return;
    gui.loadPresetById(n);
}

void LoudnessPresetBrowser::showBrowser()
{
    Options config;
    config.title = "Presets";
    config.searchPlaceholder = "Search presets";
    config.openText = "Load Preset";
    config.emptyText = "No matching presets";
    config.openOnSingleClick = true;
    config.wrapSelection = true;
    config.dimBackground = false;
    config.hoverHighlight = true;
    config.categoryRowHeight = 24;
    config.itemRowHeight = 36;
    config.categoryListWidth = 154;
    config.detailsHeight = 56;
    // Room for what resized() puts there: three buttons of 28 and two gaps of 4, 84 + 8 = 92.
    config.headerExtraWidth = 92;
    config.bottomBandHeight = 26;
    {
        // The block ends the lock before the popup is filled and shown. With a notification the
        // onClick handlers would run and ask for the same mutex while it is held here.
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        resetOnLoadToggle.setToggleState(settings.resetOnPresetLoad, juce::dontSendNotification);
        loadVisualsToggle.setToggleState(settings.loadPresetVisuals, juce::dontSendNotification);
        loadRangesToggle.setToggleState(settings.loadPresetRanges, juce::dontSendNotification);
    }
    loadRangesToggle.setVisible(false);
    const int current = currentId();
    // The closing callback may run after the main GUI has gone, so it holds a pointer that turns
    // null instead of the reference.
    juce::Component::SafePointer<LoudnessGuiStandard> owner(&gui);
    show(
        config, currentItems(), current > 0 ? juce::String(current) : juce::String(),
        [this](const juce::String& id) { openId(id); }, nullptr, nullptr,
        [owner] {
            if (owner == nullptr)
                return;
            if (auto* button = owner->getPresetBrowserButton())
                button->grabKeyboardFocus();
            else
                owner->grabKeyboardFocus();
        });
}

void LoudnessPresetBrowser::refreshItems()
{
    const int current = currentId();
    setItems(currentItems(), current > 0 ? juce::String(current) : juce::String());
}

void LoudnessPresetBrowser::step(int delta)
{
    if (getFilteredRows().empty())
        return;
    moveSelection(delta);
    // The box has the last word: if openId() turned the entry down, the selection set below
    // returns to the preset that is really loaded.
    openSelectedItem(false);
    const int current = currentId();
    selectItem(current > 0 ? juce::String(current) : juce::String());
}

void LoudnessPresetBrowser::loadPreviousPreset()
{
    step(-1);
}

void LoudnessPresetBrowser::loadNextPreset()
{
    step(1);
}

void LoudnessPresetBrowser::loadFullReset()
{
    // Id 1 is the first entry of the list. Without a box, or with an empty one, the popup just
    // closes.
    if (auto* box = gui.getPresetComboBox(); box != nullptr && box->getNumItems() > 0)
        gui.loadPresetById(1);
    close();
}

void LoudnessPresetBrowser::resized()
{
    PluginCatalogBrowser::resized();
    auto header = getHeaderExtraBounds();
    for (auto* button : {&previousButton, &nextButton, &fullResetButton})
    {
        // Limited to what is left, so in a narrow header the later buttons shrink to zero width
        // instead of running over its edge.
        const int width = std::min(28, header.getWidth());
        button->setBounds(header.removeFromLeft(width));
        header.removeFromLeft(std::min(4, header.getWidth()));
    }
    auto footer = getBottomBandBounds();
    const auto font = juce::Font(13.0f);
    for (auto* toggle : {&resetOnLoadToggle, &loadVisualsToggle})
    {
        footer.removeFromLeft(std::min(4, footer.getWidth()));
        const int wanted = static_cast<int>(std::ceil(font.getStringWidthFloat(toggle->getButtonText()))) + 36;
        toggle->setBounds(footer.removeFromLeft(std::min(wanted, footer.getWidth())));
    }
    loadRangesToggle.setBounds({});
}
