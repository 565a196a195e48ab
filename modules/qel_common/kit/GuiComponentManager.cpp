/*
 * Creates controls on first request and keeps them in one map per kind, so a page can ask again by
 * key and get the same object. The factories share one path: build the key, return on a hit,
 * otherwise construct inside the map, then style the control and add it as a child. Since std::map
 * nodes never move, the raw pointers handed out stay valid while the container lives. After a page
 * is laid out, layoutGroupDividers passes the group bounds to computeGroupDividers and stores the
 * marks as component properties.
 */
#include "qel_common/kit/GuiComponentManager.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"

namespace
{
// Both parts are read as byte strings first, so a null pointer throws before anything is made.
std::string joinKey(const char* text, const char* context)
{
    std::string key(text);
    key += std::string(context);
    return key;
}

juce::String fromUtf8(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), (int) bytes.size());
}
} // namespace

GuiComponentManager::GuiComponentManager() = default;

GuiComponentManager::~GuiComponentManager() = default;

juce::Font GuiComponentManager::getFont()
{
    return createTextFont(13.0f);
}

void GuiComponentManager::styleComponent(juce::Component&, int) {}

juce::Label* GuiComponentManager::getLabel(const char* text, const char* context)
{
    const std::string textBytes(text);
    const auto key = textBytes + std::string(context);
    const auto found = labels.find(key);
    if (found != labels.end())
        return &found->second;

    // The component name is the whole key, the shown text only its first part: "Gain" with context
    // "Osc1" gives name "GainOsc1" and text "Gain". try_emplace builds the label inside the map
    // node, because components cannot be copied or moved.
    auto& label = labels.try_emplace(key, fromUtf8(key), fromUtf8(textBytes)).first->second;
    addAndMakeVisible(label);
    label.setFont(getFont());
    label.setJustificationType(juce::Justification::left);
    label.setEditable(false, false, false);
    PluginProps::set(label, PluginProps::themed, true);
    return &label;
}

juce::FlexItem GuiComponentManager::labelItem(const char* text, const char* context, float width)
{
    auto* label = getLabel(text, context);
    // The sizing below also runs for an existing label, so the last caller's width wins. A
    // measured text width of 37.6 gives a flex item of 41.6 and a label 41 px wide.
    if (width == 0.0f)
        width = measureTextWidth(label->getFont(), label->getText()) + 4.0f;
    label->setBounds(label->getX(), label->getY(), juce::jmax(0, (int) width), label->getHeight());
    return juce::FlexItem(*label).withWidth(width);
}

PluginPlainTextEditor* GuiComponentManager::getTextEditor(const char* text, const char* context)
{
    const std::string textBytes(text);
    const auto key = textBytes + std::string(context);
    const auto found = textEditors.find(key);
    if (found != textEditors.end())
        return &found->second;

    auto& editor = textEditors.try_emplace(key, fromUtf8(key)).first->second;
    // Styling runs before the text is set and the editor is added, so an override of
    // styleComponent sees neither text nor parent here.
    styleComponent(editor, textEditorStyle);
    editor.setText(fromUtf8(textBytes), true);
    // JUCE's setFont only sets the font of text typed later; the text set above takes it too.
    editor.applyFontToAllText(getFont());
    editor.setJustification(juce::Justification::centred);
    addAndMakeVisible(editor);
    return &editor;
}

juce::TextButton* GuiComponentManager::getButton(const juce::String& key, const juce::String& buttonText, bool symbolic)
{
    const auto mapKey = key.toStdString();
    // Text and icon buttons share this map, so a key first used by getTextButton comes back
    // unchanged from getIconButton, whatever token is passed.
    const auto found = textButtons.find(mapKey);
    if (found != textButtons.end())
        return &found->second;

    auto& button = textButtons.try_emplace(mapKey, buttonText, key).first->second;
    PluginProps::set(button, PluginProps::themed, true);
    if (symbolic)
        PluginProps::set(button, PluginProps::symbolic, true);
    button.setButtonText(buttonText);
    addAndMakeVisible(button);
    return &button;
}

juce::TextButton* GuiComponentManager::getTextButton(const char* text, const char* context)
{
    const std::string textBytes(text);
    const auto key = fromUtf8(textBytes + std::string(context));
    const auto buttonText = fromUtf8(textBytes);
    // The key keeps the raw token while the button shows the glyph looked up for it. Empty text
    // takes the plain path.
    if (buttonText.startsWithChar('<'))
        return getButton(key, pluginIconCodePoint(buttonText), true);
    return getButton(key, buttonText, false);
}

juce::TextButton* GuiComponentManager::getIconButton(const char* name, const char* iconToken, const char* context)
{
    const auto key = fromUtf8(joinKey(name, context));
    const auto glyph = pluginIconCodePoint(fromUtf8(std::string(iconToken)));
    return getButton(key, glyph, true);
}

juce::HyperlinkButton* GuiComponentManager::getHyperlink(const char* linkText, const char* url)
{
    const std::string key(linkText);
    // Converted before the lookup, so a null address throws even when the link already exists.
    const std::string urlBytes(url);
    const auto found = hyperlinks.find(key);
    if (found != hyperlinks.end())
        return &found->second;

    auto& link = hyperlinks.try_emplace(key, fromUtf8(key), fromUtf8(urlBytes)).first->second;
    addAndMakeVisible(link);
    styleComponent(link, hyperlinkStyle);
    // Underlined through setUnderline: a style change would drop the embedded typeface.
    auto font = getFont();
    font.setUnderline(true);
    link.setFont(font, false, juce::Justification::horizontallyCentred);
    return &link;
}

juce::GroupComponent* GuiComponentManager::getGroup(const std::string& title, const std::string& context)
{
    const auto key = title + context;
    const auto found = groups.find(key);
    if (found != groups.end())
        return &found->second;

    auto& group = groups.try_emplace(key, fromUtf8(key), fromUtf8(title)).first->second;
    styleComponent(group, groupStyle);
    group.setTextLabelPosition(juce::Justification::centred);
    addAndMakeVisible(group);
    return &group;
}

juce::ListBox* GuiComponentManager::getListBox(const char* name, juce::ListBoxModel* model)
{
    const std::string key(name);
    const auto found = listBoxes.find(key);
    if (found != listBoxes.end())
        return &found->second;

    auto& list = listBoxes.try_emplace(key, fromUtf8(key), model).first->second;
    addAndMakeVisible(list);
    styleComponent(list, listBoxStyle);
    return &list;
}

void GuiComponentManager::detachListModels()
{
    // The boxes stay in the map and remain children; only their pointer to the model, which a
    // ListBox does not own, is cleared. A later getListBox for the same name returns the box still
    // without a model.
    for (auto& entry : listBoxes)
        entry.second.setModel(nullptr);
}

//==============================================================================
std::vector<bool> computeGroupDividers(const std::vector<GroupDividerCandidate>& groups)
{
    std::vector<bool> result(groups.size(), false);
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        const auto& group = groups[g];
        if (!group.visible || !group.titled)
            continue;
        const auto& gb = group.bounds;
        for (std::size_t n = 0; n < groups.size(); ++n)
        {
            const auto& other = groups[n];
            if (n == g || !other.visible || !other.titled)
                continue;
            const auto& nb = other.bounds;
            // Take a group at x 210, height 100, and a neighbour ending at x 200, height 60,
            // sharing 40 rows: the gap is 10 and 80 > 60, so the group is marked. With 30 shared
            // rows 60 > 60 fails, and groups apart vertically have a negative overlap.
            const int gap = gb.getX() - nb.getRight();
            const int overlap = juce::jmin(gb.getBottom(), nb.getBottom()) - juce::jmax(gb.getY(), nb.getY());
            if (gap >= 0 && gap <= 12 && 2 * overlap > juce::jmin(gb.getHeight(), nb.getHeight()))
            {
                result[g] = true;
                break;
            }
        }
    }
    return result;
}

void GuiComponentManager::layoutGroupDividers()
{
    std::vector<GroupDividerCandidate> candidates;
    std::vector<juce::GroupComponent*> order;
    // Both vectors are filled in the same pass over the map, so index i means the same group in
    // candidates, order and dividers.
    candidates.reserve(groups.size());
    for (auto& entry : groups)
    {
        auto& group = entry.second;
        candidates.push_back({group.isVisible(), group.getText().isNotEmpty(), group.getBounds()});
        order.push_back(&group);
    }
    const auto dividers = computeGroupDividers(candidates);
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        auto& group = *order[i];
        // Writing only changed marks avoids repaints when the layout is unchanged, and sets the
        // mark back to false on a group that has lost its neighbour.
        if (PluginProps::get(group, PluginProps::groupDivider) != dividers[i])
        {
            PluginProps::set(group, PluginProps::groupDivider, (bool) dividers[i]);
            group.repaint();
        }
    }
}
