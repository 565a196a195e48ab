#pragma once

#include "qel_common/kit/PluginPlainTextEditor.h"
#include "qel_common/kit/PluginUrlLauncher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>

// The container the editor's pages build their controls in. Each factory hands out a control by a
// text key: the first request creates it, styles it, adds it as a visible child and keeps it;
// every later request for the key returns the very same control untouched (not its text, font,
// properties or visibility), whichever factory arguments it comes with. A page is rebuilt by
// asking for all its controls again; nothing is duplicated and controls live as long as the
// container.
//
// Keys are byte strings compared byte-wise: text followed directly by context, so "ab" + "c" and
// "a" + "bc" are one key. A null text pointer throws std::logic_error before anything is made.
//
// [message thread]
class GuiComponentManager : public juce::Component
{
public:
    enum StyleKind
    {
        groupStyle,
        textEditorStyle,
        hyperlinkStyle,
        listBoxStyle
    };

    GuiComponentManager();
    ~GuiComponentManager() override;

    // The font of new labels, text editors and hyperlinks: the kit's text font at nominal size 13,
    // built afresh on every call. Subclasses return a cached one.
    virtual juce::Font getFont();
    // Called once for every new group, text editor, hyperlink and list box; the base does nothing.
    virtual void styleComponent(juce::Component& control, int kind);

    // A left-justified, themed, non-editable label showing text.
    juce::Label* getLabel(const char* text, const char* context);
    // The label of getLabel, sized to width (0: its text's width in its font + 4; the label's own
    // width is the truncated value) and wrapped in a flex item of that width.
    juce::FlexItem labelItem(const char* text, const char* context, float width);
    // A centred plain text editor holding text (set with a change notification).
    PluginPlainTextEditor* getTextEditor(const char* text, const char* context);
    // The core of the button factories: component name buttonText, tooltip key, "themed", and
    // "symbolic" when asked.
    juce::TextButton* getButton(const juce::String& key, const juce::String& buttonText, bool symbolic);
    // Text starting with "<" goes through the icon-token lookup and makes a symbolic button.
    juce::TextButton* getTextButton(const char* text, const char* context);
    // One icon for several actions: the key is name + context, the token only chooses the glyph.
    juce::TextButton* getIconButton(const char* name, const char* iconToken, const char* context);
    // Keyed by linkText alone; underlined font, centred text. Only a safe https address opens.
    juce::HyperlinkButton* getHyperlink(const char* linkText, const char* url);
    // A titled group (title centred), keyed by title + context.
    juce::GroupComponent* getGroup(const std::string& title, const std::string& context);
    // Keyed by name; a later call never changes the model of an existing list box.
    juce::ListBox* getListBox(const char* name, juce::ListBoxModel* model);
    // Sets every list box's model to null; owners call it before their models die.
    void detachListModels();

    // Marks with "groupDivider" every visible titled group that has a visible titled neighbour
    // ending 0..12 px left of it and overlapping it vertically by more than half the smaller
    // height. Run after a page has been laid out.
    void layoutGroupDividers();

    std::size_t getNumLabels() const noexcept { return labels.size(); }
    std::size_t getNumGroups() const noexcept { return groups.size(); }
    std::size_t getNumTextEditors() const noexcept { return textEditors.size(); }
    std::size_t getNumTextButtons() const noexcept { return textButtons.size(); }
    std::size_t getNumHyperlinks() const noexcept { return hyperlinks.size(); }
    std::size_t getNumListBoxes() const noexcept { return listBoxes.size(); }

private:
    // Declaration order is destruction order reversed: list boxes go first, labels last.
    std::map<std::string, juce::Label> labels;
    std::map<std::string, juce::GroupComponent> groups;
    std::map<std::string, PluginPlainTextEditor> textEditors;
    std::map<std::string, juce::TextButton> textButtons;
    std::map<std::string, PluginHyperlinkButton> hyperlinks;
    std::map<std::string, juce::ListBox> listBoxes;

    JUCE_DECLARE_NON_COPYABLE(GuiComponentManager)
};

// Which titled groups a divider pass marks, on plain rectangles: for each entry (visible, has a
// title, bounds) whether it gets a divider. GuiComponentManager::layoutGroupDividers applies it.
struct GroupDividerCandidate
{
    bool visible = false;
    bool titled = false;
    juce::Rectangle<int> bounds;
};
std::vector<bool> computeGroupDividers(const std::vector<GroupDividerCandidate>& groups);
