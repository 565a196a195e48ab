/*
 * Shows a searchable catalog as an overlay: a category list and a search text narrow the items,
 * and the user opens a remaining one or runs an action on it. show() stores options and callbacks,
 * then setItems() rebuilds the categories and refreshItems() fills filtered, the table from list
 * row to item index that selection and painting read. Selection and hover changes lead to
 * updateFooter(), which sets the buttons and calls resized() when they need other space; the
 * geometry itself comes from computeLayout(). close() clears the callbacks, so opening and acting
 * copy what they need before calling it.
 */
#include "qel_common/kit/PluginCatalogBrowser.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"
#include "qel_common/kit/PluginLookAndFeel.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

#include <algorithm>
#include <climits>

namespace
{
// Name of row 0, which stands for no category filter. An item whose own category is "All" still
// gets a separate row, because rebuildCategories() searches from the second entry on.
constexpr const char* allCategory = "All";
constexpr const char* uncategorized = "Uncategorized";
constexpr const char* defaultTitle = "Catalog browser";
constexpr const char* separator = "  |  ";
constexpr float hintAlpha = 0.55f; // the search field's hint against its text

// Names compared ignoring letter case: code points after upper-casing.
int compareIgnoringCase(const juce::String& a, const juce::String& b)
{
    return a.toUpperCase().compare(b.toUpperCase());
}
} // namespace

//==============================================================================
PluginCatalogBrowser::Layout PluginCatalogBrowser::computeLayout(juce::Rectangle<int> bounds,
                                                                 juce::Rectangle<int> popupArea, const Options& o,
                                                                 FooterWidths footer)
{
    // Works from the outside in: each step takes its size with jmin from what is left and then a
    // gap from the new rest. A panel that is too small therefore gives empty rectangles, not
    // negative sizes.
    Layout layout;
    const int W = bounds.getWidth(), H = bounds.getHeight();
    const int x0 = bounds.getX(), y0 = bounds.getY();
    if (popupArea.getWidth() >= 1 && popupArea.getHeight() >= 1)
    {
        layout.panel = popupArea;
    }
    else
    {
        // The limits are the panel size plus 24 px on both sides: 620 + 48 = 668 and 390 + 48 =
        // 438. For W = 1000 the panel starts at 476 + 24 - 310 = 190 and leaves 190 on the right.
        // At W = 668 it starts at 24, so the two cases meet without a jump.
        const int pw = W >= 668 ? 620 : juce::jmax(0, W - 48);
        const int px = W >= 668 ? x0 + ((W - 48) >> 1) + 24 - 310 : x0 + 24;
        const int ph = H >= 438 ? 390 : juce::jmax(0, H - 48);
        const int py = H >= 438 ? y0 + ((H - 48) >> 1) + 24 - 195 : y0 + 24;
        layout.panel = {px, py, pw, ph};
    }

    // From here on everything is inside a padding of 8 px: a panel of 620 x 390 leaves f = 604 and
    // d = 374.
    const int px = layout.panel.getX() + 8, py = layout.panel.getY() + 8;
    const int f = juce::jmax(0, layout.panel.getWidth() - 16);
    const int d = juce::jmax(0, layout.panel.getHeight() - 16);

    // Header row and the gap below it. With d = 374 they take 26 and 8, and rest is 340.
    const int hh = juce::jmin(d, 26);
    const int g1 = juce::jmin(d - hh, 8);
    int rest = d - hh - g1;
    const int cw = juce::jmin(f, 28);
    layout.close = {px + f - cw, py, cw, hh};
    // The search field gets the width left of the close button: 604 - 28 - 6 = 570. An extra
    // header area is cut from its right end, with another 6 px gap.
    int sw = f - cw - juce::jmin(f - cw, 6);
    if (o.headerExtraWidth >= 1)
    {
        const int t = juce::jmin(sw, o.headerExtraWidth);
        layout.headerExtra = {px + sw - t, py, t, hh};
        sw = sw - t - juce::jmin(sw - t, 6);
    }
    layout.search = {px, py, sw, hh};

    const int ct = py + hh + g1;
    if (o.bottomBandHeight >= 1)
    {
        // The band is anchored to the bottom of the padded area and shortens rest, so the footer
        // and the lists move up by its height plus 6.
        const int b = juce::jmin(rest, o.bottomBandHeight);
        layout.bottomBand = {px, py + d - b, f, b};
        rest = (rest - b) - juce::jmin(rest - b, 6);
    }

    int listArea = rest;
    juce::Rectangle<int> footerArea;
    if (footer.open > 0 || footer.footer > 0 || footer.manage > 0)
    {
        // With less than a full button row left, the buttons take all of it and the lists get no
        // height. Otherwise rest = 340 gives a footer of 26 at its lower end and 340 - 26 - 6 =
        // 308 for lists and details.
        if (rest < 26)
        {
            footerArea = {px, ct, f, rest};
            listArea = 0;
        }
        else
        {
            footerArea = {px, ct + rest - 26, f, 26};
            listArea = rest - 26 - juce::jmin(rest - 26, 6);
        }
    }
    int remaining = f;
    // Hands out footer space from right to left, so the order of the calls below is the order on
    // screen, beginning at the right edge. A width of 0 means a hidden button: it gets an empty
    // rectangle and uses up no gap.
    auto place = [&](int measured) -> juce::Rectangle<int> {
        if (measured <= 0)
            return {};
        const int bw = juce::jmin(remaining, measured);
        const juce::Rectangle<int> r(px + remaining - bw, footerArea.getY(), bw, footerArea.getHeight());
        remaining -= bw + juce::jmin(remaining - bw, 8);
        return r;
    };
    layout.open = place(footer.open);
    layout.footer = place(footer.footer);
    layout.manage = place(footer.manage);

    // The details strip sits at the lower end of the list area; both lists share the height above
    // it, less a gap of 6.
    const int dh = juce::jmin(o.detailsHeight, listArea);
    layout.details = {px, ct + listArea - dh, f, dh};
    // A quarter of the width, held between 120 and 170: f = 483 gives 120, f = 604 gives 151, f =
    // 684 gives 170. A categoryListWidth of 1 or more replaces it, but cannot exceed f.
    const int automatic = f < 484 ? 120 : f > 683 ? 170 : f / 4;
    const int cl = juce::jmin(f, o.categoryListWidth >= 1 ? o.categoryListWidth : automatic);
    const int lh = listArea - dh - juce::jmin(listArea - dh, 6);
    layout.categories = {px, ct, cl, lh};
    const int gl = juce::jmin(f - cl, 8);
    layout.items = {px + cl + gl, ct, f - cl - gl, lh};
    return layout;
}

//==============================================================================
PluginCatalogBrowser::SearchEditor::SearchEditor(PluginCatalogBrowser& owner)
    : PluginPlainTextEditor(juce::String()), browser(owner)
{}

// Takes Escape, Up and Down before the text editor sees them, so the item selection can be moved
// while the focus stays in the search field.
bool PluginCatalogBrowser::SearchEditor::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        browser.close();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        browser.moveSelection(-1);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        browser.moveSelection(1);
        return true;
    }
    return PluginPlainTextEditor::keyPressed(key);
}

// JUCE shows the hint only while the field lacks the focus, and the browser opens with the focus in
// the field: the hint would never be seen. It stays until something is typed, in the text colour
// the field has now (the theme may have changed since the browser was shown).
void PluginCatalogBrowser::SearchEditor::paintOverChildren(juce::Graphics& g)
{
    const auto hint = getTextToShowWhenEmpty();
    const juce::Rectangle<int> area(getLeftIndent(), getTopIndent(), getWidth() - getLeftIndent(),
                                    getHeight() - getTopIndent());
    if (hint.isNotEmpty() && getTotalNumChars() == 0 && !area.isEmpty())
    {
        g.setColour(findColour(juce::TextEditor::textColourId).withMultipliedAlpha(hintAlpha));
        g.setFont(getFont());
        g.drawText(hint, area, getJustificationType(), true);
    }
    // The base version of paintOverChildren is not called, so the outline has to be drawn here as
    // well.
    getLookAndFeel().drawTextEditorOutline(g, getWidth(), getHeight(), *this);
}

int PluginCatalogBrowser::CategoryListModel::getNumRows()
{
    return (int) browser.categories.size();
}

void PluginCatalogBrowser::CategoryListModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height,
                                                               bool selected)
{
    browser.paintCategoryRow(row, g, width, height, selected);
}

// The comparison with selectedCategory also stops the callback that rebuildCategories() causes
// itself: it sets selectedCategory before it selects the row, and without the check the items
// would be refreshed from inside the rebuild.
void PluginCatalogBrowser::CategoryListModel::selectedRowsChanged(int lastRowSelected)
{
    if (lastRowSelected < 0 || lastRowSelected == browser.selectedCategory)
        return;
    browser.selectedCategory = lastRowSelected;
    browser.refreshItems();
}

int PluginCatalogBrowser::ItemListModel::getNumRows()
{
    return (int) browser.filtered.size();
}

void PluginCatalogBrowser::ItemListModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height,
                                                           bool selected)
{
    browser.paintItemRow(row, g, width, height, selected);
}

void PluginCatalogBrowser::ItemListModel::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= getNumRows())
        return;
    // openSelectedItem() takes its item from the selection and not from the clicked row, so the
    // row must be selected first.
    browser.itemList.selectRow(row);
    if (browser.options.openOnSingleClick)
        browser.openSelectedItem(true);
}

// Opens the selected item; the row passed in is not used. After a single click has opened an item,
// close() has already cleared onOpenItem, and a double-click that still arrives finds nothing to
// call.
void PluginCatalogBrowser::ItemListModel::listBoxItemDoubleClicked(int, const juce::MouseEvent&)
{
    browser.openSelectedItem(true);
}

void PluginCatalogBrowser::ItemListModel::returnKeyPressed(int)
{
    browser.openSelectedItem(true);
}

// The actions are asked for by item id, so the buttons have to be worked out again whenever the
// selection moves.
void PluginCatalogBrowser::ItemListModel::selectedRowsChanged(int)
{
    browser.updateFooter();
}

// The tracker also listens to the list's nested children, so the event may be relative to a row
// component. It is converted to list coordinates before the row is looked up.
void PluginCatalogBrowser::ItemHoverTracker::mouseMove(const juce::MouseEvent& e)
{
    const auto position = e.getEventRelativeTo(&browser.itemList).getPosition();
    browser.setHoverRow(browser.itemList.getRowContainingPosition(position.x, position.y));
}

void PluginCatalogBrowser::ItemHoverTracker::mouseExit(const juce::MouseEvent& e)
{
    const auto position = e.getEventRelativeTo(&browser.itemList).getPosition();
    if (browser.itemList.getLocalBounds().contains(position))
        return; // moving onto one of the list's children
    browser.setHoverRow(-1);
}

//==============================================================================
PluginCatalogBrowser::ClickShield::ClickShield()
{
    setComponentID("click-shield");
    setInterceptsMouseClicks(true, false);
    setVisible(false);
}

// Catches the second press of a double-click whose first press closed the browser; it would
// otherwise reach whatever lies underneath. Nothing is covered when the last press is older than
// the double-click time, for example when the browser is closed by key some time after the last
// click.
void PluginCatalogBrowser::ClickShield::coverLastPress(juce::Component& window)
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const int timeout = juce::MouseEvent::getDoubleClickTimeout();
    if (juce::Time::getCurrentTime() - mouse.getLastMouseDownTime() > juce::RelativeTime::milliseconds(timeout))
        return;
    // As far around the press as a second press may land and still count as a double-click.
    constexpr int reach = 8;
    // The press position is in screen coordinates, which getLocalPoint with a null source converts
    // to the window's own.
    const auto press = window.getLocalPoint(nullptr, mouse.getLastMouseDownPosition()).roundToInt();
    // The shield is a child of the window, not of the browser: as a child of the hidden browser it
    // could not receive the press. It is added invisible and shown once it has its bounds.
    if (getParentComponent() != &window)
        window.addChildComponent(this);
    // The rectangle between two equal points is empty, so expanding it gives a square of 16 px
    // around the press: (100, 50) becomes x 92 to 108 and y 42 to 58.
    setBounds(juce::Rectangle<int>(press, press).expanded(reach));
    setVisible(true);
    toFront(false);
    holdFor(timeout);
}

void PluginCatalogBrowser::ClickShield::mouseDown(const juce::MouseEvent&)
{
    // A third press may still count with the second: the time runs again from this one.
    holdFor(juce::MouseEvent::getDoubleClickTimeout());
}

// Keeps the deadline next to the timer, because timerCallback() relies on the clock and not on
// having been called at the right moment.
void PluginCatalogBrowser::ClickShield::holdFor(int milliseconds)
{
    heldUntil = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    startTimer(milliseconds);
}

void PluginCatalogBrowser::ClickShield::timerCallback()
{
    // JUCE's timer thread takes the time it last waited off a timer started meanwhile, so the
    // callback may come early (by some 200 ms after the message thread was busy loading).
    const auto now = juce::Time::getMillisecondCounter();
    if (now < heldUntil)
    {
        // Waits for the remainder only: called after 300 of 500 ms, it starts again with 200.
        startTimer(static_cast<int>(heldUntil - now));
        return;
    }
    stopTimer();
    setVisible(false);
}

//==============================================================================
PluginCatalogBrowser::PluginCatalogBrowser()
    : searchEditor(*this), categoryModel(*this), itemModel(*this), hoverTracker(*this),
      categoryList("Catalog categories", &categoryModel), itemList("Catalog items", &itemModel), openButton("Open"),
      manageButton("Manage...")
{
    searchEditor.setMultiLine(false, false);
    searchEditor.setReturnKeyStartsNewLine(false);
    searchEditor.setSelectAllWhenFocused(true);
    searchEditor.onTextChange = [this] { refreshItems(); };
    searchEditor.onReturnKey = [this] { openSelectedItem(true); };
    searchEditor.onEscapeKey = [this] { close(); };
    addAndMakeVisible(searchEditor);

    for (auto* list : {&categoryList, &itemList})
    {
        list->setMultipleSelectionEnabled(false);
        list->setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible(*list);
    }
    categoryList.setRowHeight(24);
    itemList.setRowHeight(36);
    // The second argument includes events of nested children. The rows are such children, and
    // without it moves over them would not reach the tracker.
    itemList.addMouseListener(&hoverTracker, true);

    openButton.setButtonText("Open");
    footerButton.setComponentID("footer-action");
    manageButton.setButtonText("Manage...");
    closeButton.setButtonText(pluginIconCodePoint("<close>"));
    closeButton.setTooltip("Close browser");
    PluginProps::set(closeButton, PluginProps::symbolic, true);
    for (auto* button : {&openButton, &footerButton, &manageButton, &closeButton})
        PluginProps::set(*button, PluginProps::themed, true);
    addAndMakeVisible(openButton);
    // Stays hidden until updateFooter() finds the action named by footerActionId.
    addChildComponent(footerButton);
    addAndMakeVisible(manageButton);
    addAndMakeVisible(closeButton);

    openButton.onClick = [this] { openSelectedItem(true); };
    footerButton.onClick = [this] { runFooterAction(); };
    manageButton.onClick = [this] { showManageMenu(); };
    closeButton.onClick = [this] { close(); };

    // Lets the browser itself hold the focus; its keyPressed() also gets the keys its children
    // leave unused.
    setWantsKeyboardFocus(true);
    setInterceptsMouseClicks(true, true);
    setVisible(false);
}

PluginCatalogBrowser::~PluginCatalogBrowser()
{
    // The list keeps a plain pointer to the tracker, so it is removed before the members are
    // destroyed.
    itemList.removeMouseListener(&hoverTracker);
}

//==============================================================================
void PluginCatalogBrowser::show(Options newOptions, std::vector<Item> newItems, juce::String newSelectedId,
                                OpenItem open, GetItemActions actions, ItemAction action, Closed closed)
{
    // Options and callbacks must be in place before setItems(), which reaches updateFooter() and
    // there reads both.
    options = std::move(newOptions);
    onOpenItem = std::move(open);
    getItemActions = std::move(actions);
    onItemAction = std::move(action);
    onClosed = std::move(closed);
    // Clears the search without a change message, so onTextChange does not filter the previous
    // items once more.
    searchEditor.setText({}, false);
    // Going back to row 0 makes setItems() see "All" as the category to keep, or an empty name the
    // first time. Either way a newly shown browser starts unfiltered.
    selectedCategory = 0;
    hoverRow = -1;

    setName(options.title.isNotEmpty() ? options.title : juce::String(defaultTitle));
    searchEditor.applyFontToAllText(fontOfHeight(13.0f));
    // The field draws its hint itself, in its text colour of the moment (paintOverChildren).
    searchEditor.setTextToShowWhenEmpty(options.searchPlaceholder, juce::Colours::transparentBlack);
    openButton.setButtonText(options.openText);
    // Where a single click opens an item, the button is not needed; its width of 0 in resized()
    // gives the space to the others.
    openButton.setVisible(onOpenItem != nullptr && !options.openOnSingleClick);
    manageButton.setVisible(getItemActions != nullptr);
    categoryList.setRowHeight(juce::jmax(1, options.categoryRowHeight));
    itemList.setRowHeight(juce::jmax(1, options.itemRowHeight));

    setItems(std::move(newItems), std::move(newSelectedId));

    setVisible(true);
    toFront(false);
    // Called in any case: updateFooter() lays out only when the footer or manage button changes,
    // but new options can also alter the open text, the details height or the header area.
    resized();
    // JUCE gives keyboard focus only to a component that is showing, so this has to follow
    // setVisible().
    searchEditor.grabKeyboardFocus();
    searchEditor.selectAll();
    repaint();
}

// Can replace the items while the browser is open: search text and category are kept, the category
// by name, falling back to "All" when it no longer exists. The name is read before the rebuild
// clears the categories. Until refreshItems() has run, filtered still holds indexes into the old
// vector, so no item may be looked up by row in between.
void PluginCatalogBrowser::setItems(std::vector<Item> newItems, juce::String newSelectedId)
{
    const auto preferred = getSelectedCategoryName();
    items = std::move(newItems);
    selectedId = std::move(newSelectedId);
    rebuildCategories(preferred);
    refreshItems();
}

// Uses the category, or the subtitle when the category is empty, trimmed: an empty category with
// the subtitle " Drums " gives "Drums". A category of spaces does not fall back to the subtitle;
// it trims to nothing and becomes "Uncategorized".
juce::String PluginCatalogBrowser::getCategoryName(const Item& item)
{
    const auto name = (item.category.isNotEmpty() ? item.category : item.subtitle).trim();
    return name.isNotEmpty() ? name : juce::String(uncategorized);
}

// Collects the distinct category names and gives each the lowest order among its items. Items
// (Synth, 5), (Drums, 2), (Synth, 1) give the rows All, Synth, Drums, since Synth ends with order
// 1.
void PluginCatalogBrowser::rebuildCategories(const juce::String& preferredName)
{
    categories.clear();
    categories.push_back({allCategory, INT_MIN});
    for (const auto& item : items)
    {
        const auto name = getCategoryName(item);
        // Names must match exactly here, so "synth" and "Synth" are two categories. With equal
        // order they also compare equal in the sort below, and the stable sort leaves them as they
        // were first met.
        const auto found = std::find_if(categories.begin() + 1, categories.end(),
                                        [&](const Category& c) { return c.name == name; });
        if (found == categories.end())
            categories.push_back({name, item.order});
        else
            found->order = juce::jmin(found->order, item.order);
    }
    std::stable_sort(categories.begin() + 1, categories.end(), [](const Category& a, const Category& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return compareIgnoringCase(a.name, b.name) < 0;
    });
    selectedCategory = 0;
    for (std::size_t i = 0; i < categories.size(); ++i)
    {
        if (categories[i].name == preferredName)
        {
            selectedCategory = (int) i;
            break;
        }
    }
    // The list has to learn the new row count before a row is selected. selectedCategory is
    // already set, so the callback of this selection returns early.
    categoryList.updateContent();
    categoryList.selectRow(selectedCategory);
}

// Rebuilds filtered from the category and the search text, both of which an item must match, then
// restores a selection. It runs for every change of the text, the category or the items.
void PluginCatalogBrowser::refreshItems()
{
    const bool filterByCategory = selectedCategory > 0 && selectedCategory < (int) categories.size();
    const auto category = filterByCategory ? categories[(std::size_t) selectedCategory].name : juce::String();
    const auto query = searchEditor.getText().trim().toLowerCase();
    filtered.clear();
    hoverRow = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (filterByCategory && getCategoryName(item) != category)
            continue;
        if (query.isNotEmpty())
        {
            // The query is looked for as one piece in the joined fields, not word by word. With
            // the title "Warm Pad" and the subtitle "Synth", "pad synth" matches across the two
            // fields, while "warm synth" does not.
            const auto haystack = (item.title + " " + item.subtitle + " " + item.category + " " + item.tags + " "
                                   + item.description)
                                      .toLowerCase();
            if (!haystack.contains(query))
                continue;
        }
        // Stores the position in items, not the row: if only items 1 and 3 match, filtered is {1,
        // 3} and row 1 shows item 3.
        filtered.push_back((int) i);
    }
    itemList.updateContent();
    // Goes back to the item with selectedId, or to the first row when that one is filtered out.
    // Clicks and arrow keys do not change selectedId, so a selection made with them is not kept
    // across a refresh.
    const auto match = std::find_if(filtered.begin(), filtered.end(),
                                    [&](int index) { return items[(std::size_t) index].id == selectedId; });
    if (match != filtered.end())
    {
        itemList.selectRow((int) (match - filtered.begin()));
    }
    else
    {
        itemList.deselectAllRows();
        if (!filtered.empty())
            itemList.selectRow(0);
    }
    // Needed besides the list's callback: the same row number may stay selected and cause none,
    // although another item is now behind it.
    updateFooter();
}

// Makes id the current item, clears the mark on the others and selects its row. If the filter
// hides the item, nothing stays selected, unlike in refreshItems(), which then takes the first
// row.
void PluginCatalogBrowser::selectItem(const juce::String& id)
{
    selectedId = id;
    for (auto& item : items)
        item.current = item.id == id;
    selectRowForId(id);
    updateFooter();
    // The tint of the current item can change on rows whose selection did not, so the whole list
    // is painted again.
    itemList.repaint();
}

void PluginCatalogBrowser::selectRowForId(const juce::String& id)
{
    for (std::size_t row = 0; row < filtered.size(); ++row)
    {
        if (items[(std::size_t) filtered[row]].id == id)
        {
            itemList.selectRow((int) row);
            return;
        }
    }
    itemList.deselectAllRows();
}

// The list's selected row, or -1 when filtered has no such row. Callers can use the result as an
// index once they have ruled out -1.
int PluginCatalogBrowser::getSelectedRow() const
{
    const int row = itemList.getSelectedRow();
    return row >= 0 && row < (int) filtered.size() ? row : -1;
}

void PluginCatalogBrowser::moveSelection(int delta)
{
    const int count = (int) filtered.size();
    // Also keeps the modulo below from dividing by zero.
    if (count == 0)
        return;
    const int selected = getSelectedRow();
    // Without a selection the step counts from row 0.
    int target = selected >= 0 ? selected + delta : delta;
    // Adding count makes a negative remainder positive: with 5 rows, one step up from row 0 gives
    // (-1 + 5) % 5 = 4. Without wrapping the target stays on the first or last row.
    if (options.wrapSelection)
        target = ((target % count) + count) % count;
    else
        target = juce::jlimit(0, count - 1, target);
    itemList.selectRow(target);
    itemList.scrollToEnsureRowIsOnscreen(target);
}

void PluginCatalogBrowser::openSelectedItem(bool closeFirst)
{
    const auto id = getSelectedItemId();
    if (id.isEmpty() || !onOpenItem)
        return;
    // close() sets onOpenItem to null and may run the owner's closed callback, so the callback is
    // copied and the id read beforehand. With closeFirst the owner hears of the closing before the
    // opening.
    auto open = onOpenItem;
    if (closeFirst)
        close();
    open(id);
}

std::vector<PluginCatalogBrowser::Action> PluginCatalogBrowser::currentActions() const
{
    return getItemActions ? getItemActions(getSelectedItemId()) : std::vector<Action>();
}

// Works out the buttons from the selected item and a fresh list of its actions. One action may
// have its own button, chosen by footerActionId; the rest are offered in the manage menu.
// footerAction points into the local list and must not be kept after the return.
void PluginCatalogBrowser::updateFooter()
{
    const auto* item = getSelectedItem();
    const auto actions = currentActions();
    const Action* footerAction = nullptr;
    if (options.footerActionId.isNotEmpty())
        for (const auto& action : actions)
            if (action.id == options.footerActionId)
            {
                footerAction = &action;
                break;
            }

    openButton.setEnabled(item != nullptr && onOpenItem != nullptr);

    // The old state is kept for the comparison at the end, since visibility and text decide the
    // widths that resized() measures.
    const bool footerWasVisible = footerButton.isVisible();
    const auto footerOldText = footerButton.getButtonText();
    const bool manageWasVisible = manageButton.isVisible();

    footerButton.setVisible(footerAction != nullptr);
    footerButton.setButtonText(footerAction != nullptr ? footerAction->label : juce::String());
    footerButton.setTooltip(footerAction != nullptr ? footerAction->tooltip : juce::String());
    footerButton.setEnabled(footerAction != nullptr && footerAction->enabled
                            && (!footerAction->needsItem || item != nullptr) && onItemAction != nullptr);

    // Without a footerActionId the manage button is shown even for an empty action list, though
    // disabled. With one, it appears only if there is an action besides the footer's.
    bool otherAction = options.footerActionId.isEmpty();
    bool otherEnabled = false;
    for (const auto& action : actions)
    {
        const bool isFooter = options.footerActionId.isNotEmpty() && action.id == options.footerActionId;
        if (!isFooter)
        {
            otherAction = true;
            otherEnabled = otherEnabled || (action.enabled && (!action.needsItem || item != nullptr));
        }
    }
    manageButton.setVisible(getItemActions != nullptr && otherAction);
    manageButton.setEnabled(otherEnabled);

    if (footerWasVisible != footerButton.isVisible() || footerOldText != footerButton.getButtonText()
        || manageWasVisible != manageButton.isVisible())
        resized();
    // The details may now belong to another item, even when no button has changed.
    repaint(detailsBounds);
}

void PluginCatalogBrowser::performAction(const Action& action)
{
    if (!action.enabled || (action.needsItem && getSelectedRow() < 0))
        return;
    if (!onItemAction)
        return;
    // Id, callback and action are all taken before close(), which clears onItemAction and runs the
    // closed callback. The copy of the action keeps it independent of the list the reference came
    // from.
    const auto id = getSelectedItemId();
    auto perform = onItemAction;
    const auto copy = action;
    close();
    perform(copy, id);
}

// Asks for the actions again at the moment of the click, so performAction() checks their present
// state and not the one the button was last drawn with.
void PluginCatalogBrowser::runFooterAction()
{
    if (!getItemActions)
        return;
    for (const auto& action : currentActions())
    {
        if (action.id == options.footerActionId)
        {
            performAction(action);
            return;
        }
    }
}

void PluginCatalogBrowser::showManageMenu()
{
    const auto* item = getSelectedItem();
    const auto actions = currentActions();
    juce::PopupMenu menu;
    for (std::size_t i = 0; i < actions.size(); ++i)
    {
        const auto& action = actions[i];
        if (options.footerActionId.isNotEmpty() && action.id == options.footerActionId)
            continue;
        if (action.separatorBefore)
            menu.addSeparator();
        // Menu ids are the index plus 1, because 0 is the result of a dismissed menu. The index
        // counts the skipped footer action too: if that is action 0, the next has id 2, and result
        // 2 leads back to actions[1].
        menu.addItem((int) i + 1, action.label, action.enabled && (!action.needsItem || item != nullptr), false);
    }
#if JUCE_MODAL_LOOPS_PERMITTED
    const int result = menu.showMenu(juce::PopupMenu::Options().withTargetComponent(&manageButton));
    if (result >= 1 && result <= (int) actions.size())
        performAction(actions[(std::size_t) result - 1]);
#else
    // Returns at once, so the lambda holds its own copy of the actions for the later result.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&manageButton), [this, actions](int result) {
        if (result >= 1 && result <= (int) actions.size())
            performAction(actions[(std::size_t) result - 1]);
    });
#endif
}

// Hides the browser and drops the callbacks; the owner is told only if it was visible, so closing
// twice reports once. The closed callback runs last, from a local copy: it may call show() again
// without the new callbacks being cleared here.
void PluginCatalogBrowser::close()
{
    const bool wasVisible = isVisible();
    auto closed = std::move(onClosed);
    // A moved-from std::function has no specified content, so it is emptied explicitly.
    onClosed = nullptr;
    setVisible(false);
    if (auto* parent = getParentComponent(); wasVisible && parent != nullptr)
        clickShield.coverLastPress(*parent->getTopLevelComponent());
    onOpenItem = nullptr;
    getItemActions = nullptr;
    onItemAction = nullptr;
    if (wasVisible && closed)
        closed();
}

// Sets the rectangle the panel fills in place of the centred one. An area without width or height
// brings the centred panel back.
void PluginCatalogBrowser::setPopupArea(juce::Rectangle<int> area)
{
    if (area == popupArea)
        return;
    popupArea = area;
    resized();
    repaint();
}

//==============================================================================
const PluginCatalogBrowser::Item* PluginCatalogBrowser::itemForRow(int row) const
{
    // Turns a list row into its item, or null for a row outside filtered. The pointer leads into
    // items and is valid until setItems() replaces them.
    if (row < 0 || row >= (int) filtered.size())
        return nullptr;
    return &items[(std::size_t) filtered[(std::size_t) row]];
}

const PluginCatalogBrowser::Item* PluginCatalogBrowser::getSelectedItem() const
{
    return itemForRow(getSelectedRow());
}

// The details follow the row under the mouse when hovering is enabled, while the buttons keep
// acting on the selected one.
const PluginCatalogBrowser::Item* PluginCatalogBrowser::getPreviewItem() const
{
    if (options.hoverHighlight && hoverRow >= 0)
        if (const auto* hovered = itemForRow(hoverRow))
            return hovered;
    return getSelectedItem();
}

juce::String PluginCatalogBrowser::getSelectedItemId() const
{
    const auto* item = getSelectedItem();
    return item != nullptr ? item->id : juce::String();
}

juce::String PluginCatalogBrowser::getSelectedCategoryName() const
{
    return selectedCategory >= 0 && selectedCategory < (int) categories.size()
               ? categories[(std::size_t) selectedCategory].name
               : juce::String();
}

void PluginCatalogBrowser::setHoverRow(int row)
{
    // A row without an item, or any row with highlighting off, counts as no hover. Moves within
    // one row therefore end at the next check and paint nothing.
    const int next = options.hoverHighlight && itemForRow(row) != nullptr ? row : -1;
    if (next == hoverRow)
        return;
    hoverRow = next;
    updateFooter();
    itemList.repaint();
}

//==============================================================================
void PluginCatalogBrowser::resized()
{
    // A width of 0 tells computeLayout() that a button is hidden, so a visible one reports at
    // least 1 and keeps its place.
    FooterWidths widths;
    widths.open = openButton.isVisible() ? juce::jmax(1, measureSymbolicButtonWidth(openButton)) : 0;
    widths.footer = footerButton.isVisible() ? juce::jmax(1, measureSymbolicButtonWidth(footerButton)) : 0;
    widths.manage = manageButton.isVisible() ? juce::jmax(1, measureSymbolicButtonWidth(manageButton)) : 0;
    const auto layout = computeLayout(getLocalBounds(), popupArea, options, widths);
    panelBounds = layout.panel;
    detailsBounds = layout.details;
    headerExtraBounds = layout.headerExtra;
    bottomBandBounds = layout.bottomBand;
    searchEditor.setBounds(layout.search);
    closeButton.setBounds(layout.close);
    openButton.setBounds(layout.open);
    footerButton.setBounds(layout.footer);
    manageButton.setBounds(layout.manage);
    categoryList.setBounds(layout.categories);
    itemList.setBounds(layout.items);
}

// A press beside the panel closes the browser; one on the panel's own surface does nothing.
void PluginCatalogBrowser::mouseDown(const juce::MouseEvent& e)
{
    if (!panelBounds.contains(e.getPosition()))
        close();
}

bool PluginCatalogBrowser::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        openSelectedItem(true);
        return true;
    }
    return false;
}

//==============================================================================
juce::Colour PluginCatalogBrowser::textColour() const
{
    // Falls back to the combo box text colour when the theme leaves the list's fully transparent,
    // which would make the rows unreadable.
    const auto listText = findColour(juce::ListBox::textColourId);
    return listText.isTransparent() ? findColour(juce::ComboBox::textColourId) : listText;
}

// Passes a size two above the wanted one, 15 for 13. The font comes from the kit's manager when
// its look and feel is in force, otherwise from createTextFont().
juce::Font PluginCatalogBrowser::fontOfHeight(float pixels) const
{
    // The kit's text fonts come two pixels below their nominal size.
    if (auto* kit = dynamic_cast<PluginLookAndFeel*>(&getLookAndFeel()))
        return kit->getManager().getFont(pixels + 2.0f);
    return createTextFont(pixels + 2.0f);
}

// Puts the separator in only when both parts exist: "Synth" and "warm" give "Synth  |  warm", and
// either one alone stands by itself.
juce::String PluginCatalogBrowser::secondLine(const Item& item)
{
    if (item.tags.isEmpty())
        return item.subtitle;
    return item.subtitle.isEmpty() ? item.tags : item.subtitle + separator + item.tags;
}

void PluginCatalogBrowser::paint(juce::Graphics& g)
{
    auto background = findColour(juce::ComboBox::backgroundColourId);
    if (background.isTransparent())
        background = juce::Colours::black.withAlpha(0.94f);
    const auto text = findColour(juce::ComboBox::textColourId);
    auto outline = findColour(juce::ComboBox::outlineColourId);
    if (outline.isTransparent())
        outline = text.withAlpha(0.7f);

    if (options.dimBackground)
        g.fillAll(juce::Colours::black.withAlpha(0.58f));
    const auto panel = panelBounds.toFloat();
    g.setColour(juce::Colours::black.withAlpha(0.32f));
    // A copy of the panel shape moved down by 2 px serves as its shadow, so it must be drawn
    // before the panel covers it.
    g.fillRoundedRectangle(panel.translated(0.0f, 2.0f), 6.0f);
    g.setColour(background.withAlpha(0.98f));
    g.fillRoundedRectangle(panel, 6.0f);
    g.setColour(outline.withAlpha(0.96f));
    // The inset of 0.75 is half the stroke, which keeps the whole line inside the panel. The inner
    // line, inset by 2 and 1 px thick, begins at 1.5, where this one ends.
    g.drawRoundedRectangle(panel.getX() + 0.75f, panel.getY() + 0.75f, juce::jmax(panel.getWidth() - 1.5f, 0.0f),
                           juce::jmax(panel.getHeight() - 1.5f, 0.0f), 6.0f, 1.5f);
    g.setColour(text.withAlpha(0.24f));
    g.drawRoundedRectangle(panel.getX() + 2.0f, panel.getY() + 2.0f, juce::jmax(panel.getWidth() - 4.0f, 0.0f),
                           juce::jmax(panel.getHeight() - 4.0f, 0.0f), 4.0f, 1.0f);
    paintDetails(g);
}

void PluginCatalogBrowser::paintDetails(juce::Graphics& g)
{
    // Restores the clip region on return, so the narrowing to the details strip does not outlast
    // this method.
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(detailsBounds);
    g.setColour(findColour(juce::ComboBox::textColourId).withAlpha(0.9f));
    g.setFont(fontOfHeight(13.0f));
    const juce::Rectangle<int> area(detailsBounds.getX() + 8, detailsBounds.getY() + 3,
                                    juce::jmax(0, detailsBounds.getWidth() - 16),
                                    juce::jmax(0, detailsBounds.getHeight() - 6));
    const auto* item = getPreviewItem();
    if (item == nullptr)
    {
        g.drawFittedText(options.emptyText, area, juce::Justification::centredLeft, 1);
        return;
    }
    // The first line takes up to 14 px and the description the rest: a strip of 64 px has an area
    // of 58, which splits into 14 and 44.
    auto rest = area;
    const auto first = rest.removeFromTop(juce::jmin(area.getHeight(), 14));
    g.drawFittedText(secondLine(*item), first, juce::Justification::topLeft, 1);
    g.drawFittedText(item->description.isNotEmpty() ? item->description : item->title, rest,
                     juce::Justification::topLeft, 3);
}

void PluginCatalogBrowser::paintCategoryRow(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask a list model to paint a row beyond its count, so the index is checked before
    // use.
    if (row < 0 || row >= (int) categories.size())
        return;
    const auto t = textColour();
    if (selected)
    {
        g.setColour(t.withAlpha(0.18f));
        g.fillRoundedRectangle(2.0f, 2.0f, (float) (width - 4), (float) (height - 4), 4.0f);
        g.setColour(t);
    }
    else
    {
        g.setColour(t.withAlpha(0.82f));
    }
    // Bold keeps the embedded (already semi-bold) face; the selection tint marks the row.
    g.setFont(fontOfHeight(13.0f));
    g.drawText(categories[(std::size_t) row].name, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::paintItemRow(int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto* item = itemForRow(row);
    if (item == nullptr)
        return;
    const auto t = textColour();
    const bool hovered = options.hoverHighlight && row == hoverRow;
    // Selection wins over the other states. The current item is tinted weakly even without the
    // mouse, and hovering lifts it to the same 0.14 as any other row.
    float tint = 0.0f;
    if (selected)
        tint = 0.2f;
    else if (item->current)
        tint = hovered ? 0.14f : 0.11f;
    else if (hovered)
        tint = 0.14f;
    if (tint > 0.0f)
    {
        g.setColour(t.withAlpha(tint));
        g.fillRoundedRectangle(2.0f, 2.0f, (float) (width - 4), (float) (height - 4), 4.0f);
    }
    const int iw = juce::jmax(0, width - 16);
    const int ih = juce::jmax(0, height - 6);
    // The title has priority in height. A row of 36 gives ih = 30: 17 for the title and 13 for the
    // second line, which starts at 20. A row of 20 gives the title all 14 and the second line
    // none.
    const int th = juce::jmin(ih, 17);
    g.setColour(item->current ? t : t.withAlpha(0.92f));
    g.setFont(fontOfHeight(13.5f));
    g.drawText(item->title, 8, 3, iw, th, juce::Justification::centredLeft, true);
    g.setColour(t.withAlpha(0.58f));
    g.setFont(fontOfHeight(11.0f));
    g.drawText(secondLine(*item), 8, 3 + th, iw, ih - th, juce::Justification::centredLeft, true);
}
