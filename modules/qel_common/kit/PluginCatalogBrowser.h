#pragma once

#include "qel_common/kit/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

// A popup for picking one entry out of a catalog: categories on the left, the entries of the chosen
// category on the right, a search field that filters as the user types, a details band for the
// highlighted entry and a footer with an open button, an optional direct action and a "Manage..."
// menu. It covers its parent as a transparent overlay (optionally dimming it) and draws a floating
// panel; a click outside the panel closes it. The kit knows nothing about the entries: the owner
// hands over items and callbacks with every show().
//
// Keys: typing goes to the search field; the cursor keys move the entry selection while the caret
// stays in the field; Return opens the selected entry, Escape closes.
//
// Every way of leaving (closing, opening with close, performing an action) goes through close(),
// which hides the browser and drops the callbacks; onClosed runs once per visible showing.
//
// [message thread]
class PluginCatalogBrowser : public juce::Component
{
public:
    struct Item
    {
        juce::String id;       // the owner's key; never searched
        juce::String title;    // first line of the row
        juce::String subtitle; // second line; the category when category is empty
        juce::String category;
        juce::String tags;        // appended to the subtitle line
        juce::String description; // the details band
        int order = 0;            // sort key of the item's category (smaller first)
        bool current = false;     // the owner's current entry: bold and tinted
    };

    struct Category
    {
        juce::String name;
        int order = 0;
    };

    struct Action
    {
        juce::String id;
        juce::String label;
        bool enabled = true;
        bool needsItem = false;
        bool separatorBefore = false;
        juce::String tooltip;
    };

    struct Options
    {
        juce::String title; // component name; empty: "Catalog browser"
        juce::String searchPlaceholder{"Search"};
        juce::String openText{"Open"};
        juce::String emptyText{"No matching items"};
        bool openOnSingleClick = false;
        bool wrapSelection = false;
        bool dimBackground = true;
        bool hoverHighlight = false;
        int categoryRowHeight = 24;
        int itemRowHeight = 36;
        int categoryListWidth = 154; // below 1: automatic
        int detailsHeight = 56;
        int headerExtraWidth = 0;    // kept free right of the search field; below 1: none
        int bottomBandHeight = 0;    // kept free at the bottom of the panel; below 1: none
        juce::String footerActionId; // the action the footer button performs; empty: no button
    };

    using OpenItem = std::function<void(const juce::String& id)>;
    using GetItemActions = std::function<std::vector<Action>(const juce::String& id)>;
    using ItemAction = std::function<void(const Action&, const juce::String& id)>;
    using Closed = std::function<void()>;

    // Where the panel's parts go in a browser of a given size (resized() applies it).
    struct Layout
    {
        juce::Rectangle<int> panel, search, close, headerExtra, open, footer, manage, details, categories, items,
            bottomBand;
    };
    // Widths of the three footer buttons as measured (0: hidden).
    struct FooterWidths
    {
        int open = 0, footer = 0, manage = 0;
    };
    static Layout computeLayout(juce::Rectangle<int> bounds, juce::Rectangle<int> popupArea, const Options& options,
                                FooterWidths footer);

    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    // Installs options, items and callbacks (the old callbacks are dropped unseen), clears the
    // search, selects "All" and shows the browser with the focus in the search field.
    void show(Options options, std::vector<Item> items, juce::String selectedId, OpenItem onOpenItem,
              GetItemActions getItemActions, ItemAction onItemAction, Closed onClosed);
    // Replaces the items while the browser is open; the category in view survives when it exists.
    void setItems(std::vector<Item> items, juce::String selectedId);
    void rebuildCategories(const juce::String& preferredName);
    void refreshItems();
    void selectItem(const juce::String& id);
    void moveSelection(int delta);
    void openSelectedItem(bool closeFirst);
    void updateFooter();
    void performAction(const Action& action);
    void runFooterAction();
    void showManageMenu();
    void close();
    // The panel goes exactly here; an area below 1 x 1 centres the panel.
    void setPopupArea(juce::Rectangle<int> area);

    const Item* itemForRow(int row) const;
    const Item* getSelectedItem() const;
    const Item* getPreviewItem() const;
    static juce::String getCategoryName(const Item& item);
    juce::String getSelectedItemId() const;
    juce::String getSelectedCategoryName() const;
    void selectRowForId(const juce::String& id);
    void setHoverRow(int row);

    // State, for the owner and for tests.
    const Options& getOptions() const noexcept { return options; }
    const std::vector<Item>& getItems() const noexcept { return items; }
    const std::vector<Category>& getCategories() const noexcept { return categories; }
    const std::vector<int>& getFilteredRows() const noexcept { return filtered; }
    int getSelectedCategory() const noexcept { return selectedCategory; }
    int getSelectedRow() const;
    int getHoverRow() const noexcept { return hoverRow; }
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    juce::Rectangle<int> getDetailsBounds() const noexcept { return detailsBounds; }
    juce::Rectangle<int> getHeaderExtraBounds() const noexcept { return headerExtraBounds; }
    juce::Rectangle<int> getBottomBandBounds() const noexcept { return bottomBandBounds; }
    juce::TextEditor& getSearchField() noexcept { return searchEditor; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getItemList() noexcept { return itemList; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getFooterButton() noexcept { return footerButton; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;

private:
    class SearchEditor : public PluginPlainTextEditor
    {
    public:
        explicit SearchEditor(PluginCatalogBrowser& owner);
        bool keyPressed(const juce::KeyPress&) override;
        void paintOverChildren(juce::Graphics&) override;

    private:
        PluginCatalogBrowser& browser;
    };
    // A list model that draws from the browser's state.
    class BrowserListModel : public juce::ListBoxModel
    {
    public:
        explicit BrowserListModel(PluginCatalogBrowser& owner) : browser(owner) {}

    protected:
        PluginCatalogBrowser& browser;
    };
    class CategoryListModel : public BrowserListModel
    {
    public:
        using BrowserListModel::BrowserListModel;
        int getNumRows() override;
        void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged(int lastRowSelected) override;
    };
    class ItemListModel : public BrowserListModel
    {
    public:
        using BrowserListModel::BrowserListModel;
        int getNumRows() override;
        void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked(int row, const juce::MouseEvent&) override;
        void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;
        void returnKeyPressed(int lastRowSelected) override;
        void selectedRowsChanged(int lastRowSelected) override;
    };
    class ItemHoverTracker : public juce::MouseListener
    {
    public:
        explicit ItemHoverTracker(PluginCatalogBrowser& owner) : browser(owner) {}
        void mouseMove(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;

    private:
        PluginCatalogBrowser& browser;
    };

    // Where the press that closed the browser landed, for a double-click's time: the second press
    // of a double-click (the first one closed the browser) lands on it and not on what lay under
    // the browser, which would take the two as its own double-click. A press elsewhere goes
    // through. It lies in the window that holds the browser, above everything there: the page
    // under the browser lays out its children again when the opened item changes it, and would
    // move the shield with them.
    class ClickShield : public juce::Component, private juce::Timer
    {
    public:
        ClickShield();
        // Covers the place of the last mouse press in `window` when it was pressed within a
        // double-click's time; otherwise nothing.
        void coverLastPress(juce::Component& window);
        void mouseDown(const juce::MouseEvent&) override;

    private:
        // Keeps the shield up for `milliseconds` from now.
        void holdFor(int milliseconds);
        void timerCallback() override;

        juce::uint32 heldUntil = 0; // juce::Time::getMillisecondCounter()
    };

    juce::Colour textColour() const;
    juce::Font fontOfHeight(float pixels) const;
    static juce::String secondLine(const Item& item);
    void paintCategoryRow(int row, juce::Graphics&, int width, int height, bool selected);
    void paintItemRow(int row, juce::Graphics&, int width, int height, bool selected);
    void paintDetails(juce::Graphics&);
    std::vector<Action> currentActions() const;

    Options options;
    std::vector<Item> items;
    std::vector<Category> categories;
    std::vector<int> filtered;
    juce::String selectedId;
    OpenItem onOpenItem;
    GetItemActions getItemActions;
    ItemAction onItemAction;
    Closed onClosed;
    int selectedCategory = 0;
    int hoverRow = -1;

    SearchEditor searchEditor;
    CategoryListModel categoryModel;
    ItemListModel itemModel;
    ItemHoverTracker hoverTracker;
    juce::ListBox categoryList;
    juce::ListBox itemList;
    juce::TextButton openButton;
    juce::TextButton footerButton;
    juce::TextButton manageButton;
    juce::TextButton closeButton;
    ClickShield clickShield;
    juce::Rectangle<int> popupArea;
    juce::Rectangle<int> panelBounds, detailsBounds, headerExtraBounds, bottomBandBounds;

    JUCE_DECLARE_NON_COPYABLE(PluginCatalogBrowser)
};
