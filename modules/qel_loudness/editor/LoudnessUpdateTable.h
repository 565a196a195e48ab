#pragma once

#include "qel_common/update/PluginUpdateFeed.h"
#include "qel_loudness/pages/LoudnessGuiTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class PluginLookAndFeelManager;

// The Update page's table: one row per product of the last update check (or the single failure
// row), with the columns "Product", "Current Version", "Latest Version" and "Download". The rows
// belong to the model, which lives as long as the page's owner, so they survive page rebuilds;
// each build of the page makes a new LoudnessUpdateTable on the same model.
//
// Download cells carry a link component only for an address that the kit's launcher accepts (an
// absolute https URL with a host and no blanks, quotes, backslashes, "$" or backticks); any other
// address is painted as plain text and opens nothing.
//
// [message thread]
class LoudnessUpdateTableModel : public juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        productColumn = 1, // a table column id is never 0
        currentVersionColumn,
        latestVersionColumn,
        downloadColumn
    };
    static constexpr const char* productName = "Prismeter";
    static constexpr int minimumColumnWidth = 50;

    explicit LoudnessUpdateTableModel(PluginLookAndFeelManager* lookAndFeelManager = nullptr);
    ~LoudnessUpdateTableModel() override;

    // The text a cell shows, sorts and sizes by: name; the installed version for the row named
    // exactly "Prismeter", else "-"; the feed's version; the download address; "" otherwise.
    static juce::String cellText(const UpdateFeedEntry& row, int columnId);
    // The row shown after any failed check: "update check failed", "-", the maker's website.
    static UpdateFeedEntry failureRow();
    // Sorts by the column's cell text in JUCE's natural order, case-insensitive (digit runs
    // compare by value: 1.9.2 before 1.10.0); column 0 leaves the rows as they are.
    static void sortRows(std::vector<UpdateFeedEntry>& rows, int columnId, bool forwards);

    // Replaces the rows (never merges) and updates the attached table.
    void setRows(std::vector<UpdateFeedEntry> newRows);
    const std::vector<UpdateFeedEntry>& getRows() const noexcept { return rows; }

    // The table that shows this model (the latest page build), or null; the table detaches
    // itself when it dies.
    void attachTable(juce::TableListBox* table) noexcept { attachedTable = table; }
    juce::TableListBox* getAttachedTable() const noexcept { return attachedTable; }

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    // 8 px more than the widest cell text of the column (at least 50 before the 8).
    int getColumnAutoSizeWidth(int columnId) override;
    // Sorts the rows and updates the table at once, so each Download link is rebuilt for the row
    // now under it.
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;

private:
    juce::Font cellFont() const;
    juce::Colour normalColour() const;
    juce::Colour outputColour() const;

    PluginLookAndFeelManager* lafManager;
    std::vector<UpdateFeedEntry> rows;
    juce::TableListBox* attachedTable = nullptr;

    JUCE_DECLARE_NON_COPYABLE(LoudnessUpdateTableModel)
};

// The table component: its columns (ids 1 to 4 with their titles and widths, minimum width 50),
// the model's colours, and (as every update table) a destructor that detaches the model before
// the list box goes.
class LoudnessUpdateTable : public LoudnessGuiTab::UpdateTable
{
public:
    // Shown by the rows model itself.
    LoudnessUpdateTable(LoudnessUpdateTableModel& model, PluginLookAndFeelManager* lookAndFeelManager);
    // Shown by shownBy (a tab that forwards its table model to rows); sorting through rows still
    // refreshes this table.
    LoudnessUpdateTable(juce::TableListBoxModel& shownBy, LoudnessUpdateTableModel& rows,
                        PluginLookAndFeelManager* lookAndFeelManager);
    ~LoudnessUpdateTable() override;

private:
    LoudnessUpdateTableModel& tableModel;
};
