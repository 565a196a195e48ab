#pragma once

// The pages folder: the page layout engine (LoudnessGuiTab) and the page and row builders. Pages
// build widgets and bind them to parameters; they hold no measurement logic. Everything here runs
// on the message thread. May include the kit, the engine's interfaces and parameter store, and
// the editor's parameter controls; never the OpenGL frame.

#include "qel_common/kit/GuiComponentManager.h"
#include "qel_common/kit/LayoutStack.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/pages/LoudnessPageLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

class LoudnessGuiTab;
class LoudnessStatisticsSource;

// The component manager of the editor's settings surfaces: an interface observer whose factories
// style new widgets with the look-and-feel manager of interface entry [1] (fonts from its cache).
class LoudnessGuiComponentManager : public LoudnessInterfaceObserver, public GuiComponentManager
{
public:
    LoudnessGuiComponentManager() : LoudnessInterfaceObserver("LoudnessGuiComponentManager") {}
    ~LoudnessGuiComponentManager() override = default;

    // The look-and-feel manager's 13-px text font; the kit's own without a manager.
    juce::Font getFont() override;
    // Groups and text editors: key 1. List boxes: the output colour as text and outline, the
    // normal colour at alpha 0.6 as background, key 3. Hyperlinks: key 3.
    void styleComponent(juce::Component& control, int kind) override;
};

// The base of every settings surface of the editor (the main content, the preset and theme
// manager, the channel-arrangement manager). A page is never edited in place: each layout
// refresh empties the layout stack and the page builder lays the whole page out again from
// boxes of the stack, filled with widgets that the component manager keeps across builds.
//
// Group boxes and named widgets always come from the component manager of the main content
// (interface entry [5]), so a page built by any tab places the main content's widgets.
//
// Every tab is also the table model of its update table (the Update page's product list, see
// UpdateTable below) and has a timer of its own for periodic refreshes of what it shows.
//
// [message thread]
class LoudnessGuiTab : public LoudnessGuiComponentManager, public juce::Timer, public juce::TableListBoxModel
{
public:
    // The table of the Update page (a list box is its own tooltip client). The tab owns it
    // through its update-table pointer and is its model. The destructor detaches the model
    // first: that deletes the row and cell components, and the accessibility handlers that refer
    // to them, while the list box and its model are still whole, so a table whose cell holds the
    // keyboard or accessibility focus can be replaced or deleted with its tab.
    class UpdateTable : public juce::TableListBox
    {
    public:
        // No name and no model: the owner sets the model when it installs the table.
        UpdateTable();
        ~UpdateTable() override;

    private:
        JUCE_DECLARE_NON_COPYABLE(UpdateTable)
    };

    static constexpr int numMarginPresets = 9;
    // Preset 0 is the standard item margin; 2 the slider margin of labelled rows; 3, 4 and 5 the
    // left, middle and right items of the range strip over the visualization.
    static const std::array<juce::FlexItem::Margin, numMarginPresets>& getMarginPresetTable();

    // Inset kinds of a group's content area (left, right, top, bottom; negative bottoms reach
    // below the group box): 1 (8, 8, 16, -16), 2 (8, 8, 20, -12), 3 (8, 8, 16, 0),
    // 4 (8, 8, 16, 8), any other (8, 8, 16, -8).
    struct Insets
    {
        float left, right, top, bottom;
    };
    static Insets getInsets(int kind) noexcept;
    // The content area of a group box with the given bounds (relative to its parent).
    static juce::Rectangle<float> insetContentBounds(juce::Rectangle<float> groupBounds, int kind) noexcept;
    // The area below the 16-px title band, 8 px inside the frame left and right, reaching 8 px
    // (short) or 16 px (tall) below the group box; never empty in height.
    static juce::Rectangle<float> groupContentBounds(juce::Rectangle<float> groupBounds, bool tall) noexcept;
    // The group box moved down by offset (up for negative offsets), its height unchanged.
    static juce::Rectangle<float> offsetGroupBounds(juce::Rectangle<float> groupBounds, float offset) noexcept;

    // No interface manager attached and every interface pointer empty; a subclass may set the
    // processor pointer itself.
    LoudnessGuiTab();
    // Deletes the update table (model detached first) before anything else of the tab goes.
    ~LoudnessGuiTab() override;

    // ---- Statistics overlay ----
    // The layout id of the statistics page, whose overlay the tab's timer keeps up to date.
    // This product never builds that page; a tab shows it only when a subclass says so.
    static constexpr int statisticsLayoutId = PageLayout::statistics;
    // Where the overlay's values come from (null: nowhere). The source must outlive its use;
    // while one is set the tab's timer runs (10 Hz) and refreshes the overlay while the layout
    // id is the statistics page's.
    void setStatisticsSource(const LoudnessStatisticsSource* source);
    const LoudnessStatisticsSource* getStatisticsSource() const noexcept { return statisticsSource; }
    // Writes the statistics of the current loudness type ("loudnessTypeV2"; the peak ratio that
    // "meterTypeV2" selects) into the label "StatisticsOverlay" of the main content's component
    // manager (made on first use). Nothing without an engine or a source.
    void refreshStatisticsOverlay();
    // The overlay's font: monospaced, so that the columns of names, values and units line up.
    static juce::Font getStatisticsFont();
    // The themed label "StatisticsOverlay" of the main content's component manager (made on
    // first use), styled for the overlay: that font, left-aligned and vertically centred, never
    // squeezed, drawn line by line.
    juce::Label* getStatisticsLabel();

    // ---- Update table ----
    UpdateTable* getUpdateTable() const noexcept { return updateTable.get(); }
    // Makes table (may be null) the tab's update table and then deletes the one held before.
    // The caller sets the model, columns and parent. Returns the new table.
    UpdateTable* setUpdateTable(std::unique_ptr<UpdateTable> table);

    // The table model: every call goes to the update rows model when there is one (the main
    // content's tab shows the rows of the last update check). Without one the tab has no rows:
    // nothing painted, no cell components, columns auto-sized to 58 px (the 50-px minimum + 8),
    // sorting does nothing.
    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    int getColumnAutoSizeWidth(int columnId) override;
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;

    // The layout id of the page last built; 0 for none.
    int getLayoutId() const noexcept { return layoutId; }
    const LayoutStack& getLayoutStack() const noexcept { return layoutStack; }
    const juce::FlexItem::Margin& marginPreset(int preset) const;

    // ---- Content areas of named groups of the main content ----
    juce::Rectangle<float> getGroupContentBounds(const std::string& groupName);
    juce::Rectangle<float> getGroupContentBoundsTall(const std::string& groupName);
    juce::Rectangle<float> getGroupContentBoundsInset(const std::string& groupName, int insetKind);
    juce::Rectangle<float> getGroupBoundsOffset(const std::string& groupName, float offset);

    // ---- Box helpers ----
    juce::FlexBox& pushRow();
    juce::FlexBox& pushColumn();
    // Appends the gap and the 60-px slot of an icon button (both 22 px high), so that rows
    // without the button keep their columns aligned with rows that have one.
    static void addButtonPlaceholder(juce::FlexBox& row);
    // Makes box a column holding only item (22 px high, margin preset 0); with layOutNow, lays it
    // out in the content area of the group titled title (default inset).
    void addTitledSection(juce::FlexBox& box, const std::string& title, const juce::FlexItem& item, bool layOutNow);
    // A row with one empty 22-px item laid out over the named group's title band (the group sent
    // behind the controls laid over it).
    juce::FlexBox& getRowGroupHeader(const std::string& groupName);

    // ---- Popup menus ----
    // Menus are anchored at the target, or at the mouse without one, and open as children of the
    // target's nearest enclosing component manager (findPopupParent; the main content without a
    // target, or for a target without a parent). The main content lies inside the editor, which
    // its OpenGL context paints with the components: a menu over the display is drawn there, not
    // hidden under the context's window. (It lies under the main GUI's header row, where a menu
    // would reach that far; none of this product's menus does.)
    juce::PopupMenu::Options makePopupMenuOptions(juce::Component* target);
    // The component manager nearest above component (searched from its parent up); without one,
    // component's parent; for no component, or one without a parent, this tab.
    juce::Component* findPopupParent(juce::Component* component);
    // Shows a menu asynchronously with the look and feel of key 1; the items carry their actions,
    // nothing happens when the menu closes. Returns at once.
    void showPopupMenu(juce::PopupMenu menu, juce::Component* target);

    // The option menus over the visualization, built from the parameters as they are now (ticks,
    // texts and enabled states do not follow later changes). Each item's action writes through
    // the parameter store (undoable). Without an engine the menus are empty.
    juce::PopupMenu buildVisualizerMenu();
    juce::PopupMenu buildSnapshotsMenu();
    juce::PopupMenu buildFFTMenu();
    juce::PopupMenu buildContourMenu();
    void triggerVisualizerPopupMenu(juce::Component* target);
    void triggerSnapshotsPopupMenu(juce::Component* target);
    void triggerFFTPopupMenu(juce::Component* target);
    void triggerContourPopupMenu(juce::Component* target);

    // Snapshot files of a measurement kind; the main content opens its file dialogs, other tabs
    // do nothing.
    virtual void importSnapshot(int /*measurementType*/) {}
    virtual void exportSnapshot(int /*measurementType*/) {}

    static juce::Label& styleLabelNoShadow(juce::Label& label, juce::Justification justification);

    // ---- Widgets named after parameters (from the main content's component manager) ----
    // The caption label showing a float's short label, keyed by that label and context.
    juce::Label* getFloatParamLabel(int floatIndex, const char* context);
    juce::FlexItem getFloatParamLabelItem(int floatIndex, const char* context, float width);
    // The text button captioned with a bool's short label, keyed by it and context.
    juce::TextButton* getBoolParamTextButton(int boolIndex, const char* context);
    // An icon button keyed by a bool's short label and context, showing the glyph of iconTag.
    juce::TextButton* getBoolParamIconButton(int boolIndex, const char* iconTag, const char* context);

    // A layout item as wide as the component's text measures (label, button, combo box, or a
    // button that shows an icon glyph).
    enum class TextMeasure
    {
        label,
        button,
        comboBox,
        symbolicButton
    };
    static juce::FlexItem makeTextWidthItem(juce::Component& component, TextMeasure measure);

    // The main content's tab, whose component manager holds the pages' group boxes (this tab
    // while entry [5] is not set).
    LoudnessGuiTab& getStandardTab();

protected:
    // Starts a page build: the stack is emptied (boxes keep their addresses) and the layout id
    // cleared. Only the layout refresh calls it.
    void resetLayout() noexcept;
    void setLayoutId(int id) noexcept { layoutId = id; }

    LayoutStack layoutStack;

    // The tab's timer: the statistics overlay while the statistics page is current.
    void timerCallback() override;

    // The model that holds the update rows shown by the tab's table model, or null for none.
    virtual juce::TableListBoxModel* getUpdateRowsModel() noexcept { return nullptr; }

private:
    int layoutId = 0;
    std::unique_ptr<UpdateTable> updateTable;
    const LoudnessStatisticsSource* statisticsSource = nullptr;

    JUCE_DECLARE_NON_COPYABLE(LoudnessGuiTab)
};

// The main content's tab behind an interface entry [5]; defined with LoudnessGuiStandard.
LoudnessGuiTab* asGuiTab(LoudnessGuiStandard* standard);
