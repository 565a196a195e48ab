/*
 * Keeps the rows of the last update check and shows them in a sortable table. Painting, sorting
 * and column sizing take their text from cellText, so a column sorts by what it shows. A table
 * registers itself with the model when built and unregisters when destroyed, which lets setRows
 * and sortOrderChanged refresh it. That refresh matters because Download links are separate
 * components, each made for one address.
 */
#include "qel_loudness/editor/LoudnessUpdateTable.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/kit/PluginUrlLauncher.h"
#include "qel_common/update/PluginWebAddresses.h"

#include <algorithm>
#include <cmath>

namespace
{
struct ColumnInfo
{
    int id;
    const char* title;
    int width;
};
// Listed in display order. The starting widths add up to 240 + 215 + 215 + 290 = 960 pixels.
constexpr ColumnInfo columns[] = {
    {LoudnessUpdateTableModel::productColumn, "Product", 240},
    {LoudnessUpdateTableModel::currentVersionColumn, "Current Version", 215},
    {LoudnessUpdateTableModel::latestVersionColumn, "Latest Version", 215},
    {LoudnessUpdateTableModel::downloadColumn, "Download", 290},
};
constexpr float cellFontHeight = 13.0f;
} // namespace

LoudnessUpdateTableModel::LoudnessUpdateTableModel(PluginLookAndFeelManager* lookAndFeelManager)
    : lafManager(lookAndFeelManager)
{}

LoudnessUpdateTableModel::~LoudnessUpdateTableModel()
{
    // The list box holds a raw model pointer, so it is cleared before this object goes. If the
    // table was shown through a forwarding model, this detaches that one.
    if (attachedTable != nullptr)
        attachedTable->setModel(nullptr);
}

juce::String LoudnessUpdateTableModel::cellText(const UpdateFeedEntry& row, int columnId)
{
    switch (columnId)
    {
        case productColumn: return row.name;
        case currentVersionColumn:
            return row.name == productName ? juce::String(JucePlugin_VersionString) : juce::String("-");
        case latestVersionColumn: return row.version;
        case downloadColumn: return row.download;
        default: return {};
    }
}

UpdateFeedEntry LoudnessUpdateTableModel::failureRow()
{
    // The fields are name, version and download, so the website lands in the Download column and
    // passes the same link check as an address from the feed.
    return {"update check failed", "-", PluginWebAddresses::website};
}

void LoudnessUpdateTableModel::sortRows(std::vector<UpdateFeedEntry>& rows, int columnId, bool forwards)
{
    // JUCE uses column id 0 for "no sort column".
    if (columnId == 0)
        return;
    // Both directions compare strictly, because std::sort needs equal elements to yield false
    // either way; negating the forward test for the backward order would break that. The sort is
    // not stable: rows that all show "-" under Current Version may change places among themselves.
    std::sort(rows.begin(), rows.end(), [columnId, forwards](const UpdateFeedEntry& a, const UpdateFeedEntry& b) {
        const int order = cellText(a, columnId).compareNatural(cellText(b, columnId), false);
        return forwards ? order < 0 : order > 0;
    });
}

void LoudnessUpdateTableModel::setRows(std::vector<UpdateFeedEntry> newRows)
{
    rows = std::move(newRows);
    if (attachedTable != nullptr)
    {
        // updateContent picks up the new row count and refreshes the cell components, and repaint
        // covers the cells drawn by paintCell. The rows stay in the order given; a sort chosen
        // earlier is not applied to them here.
        attachedTable->updateContent();
        attachedTable->repaint();
    }
}

int LoudnessUpdateTableModel::getNumRows()
{
    return static_cast<int>(rows.size());
}

juce::Font LoudnessUpdateTableModel::cellFont() const
{
    return lafManager != nullptr ? lafManager->getSecondaryFont(cellFontHeight) : juce::Font(cellFontHeight);
}

juce::Colour LoudnessUpdateTableModel::normalColour() const
{
    return lafManager != nullptr ? lafManager->getColour(PluginLookAndFeelManager::normalKey) : juce::Colours::white;
}

juce::Colour LoudnessUpdateTableModel::outputColour() const
{
    return lafManager != nullptr ? lafManager->getColour(PluginLookAndFeelManager::outputKey) : juce::Colours::black;
}

void LoudnessUpdateTableModel::paintRowBackground(juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    // Rows 1, 3, 5 and so on get the normal colour shifted a tenth of the way to the output
    // colour. Unselected even rows are left unfilled, so the list's own background shows.
    if (rowIsSelected)
        g.fillAll(outputColour());
    else if (rowNumber % 2 == 1)
        g.fillAll(normalColour().interpolatedWith(outputColour(), 0.1f));
}

void LoudnessUpdateTableModel::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                                         bool rowIsSelected)
{
    auto text = outputColour();
    auto separator = normalColour().interpolatedWith(outputColour(), 0.1f);
    // paintRowBackground fills a selected row with the output colour, so the text has to change to
    // the normal colour to stay readable. The separator takes the fill's colour and disappears
    // into it.
    if (rowIsSelected)
    {
        text = normalColour();
        separator = outputColour();
    }
    // A table can ask for a row that the model no longer has; such a cell gets its separator but
    // no text.
    if (rowNumber >= 0 && rowNumber < getNumRows())
    {
        const auto cell = cellText(rows[static_cast<size_t>(rowNumber)], columnId);
        if (cell.isNotEmpty())
        {
            g.setColour(text);
            g.setFont(cellFont());
            // In a cell 100 pixels wide the text runs from x = 2 to 98, which keeps it clear of
            // the separator at 99. Longer text ends in an ellipsis.
            g.drawText(cell, 2, 1, width - 4, height, juce::Justification::centredLeft, true);
        }
    }
    g.setColour(separator);
    g.fillRect(width - 1, 0, 1, height);
}

int LoudnessUpdateTableModel::getColumnAutoSizeWidth(int columnId)
{
    const auto font = cellFont();
    // The minimum applies before the 8 pixels are added: a column without text gets 50 + 8 = 58,
    // and a widest text of 120.3 pixels gives 121 + 8 = 129. The extra also covers the 4 pixels
    // that paintCell takes off the width.
    int widest = minimumColumnWidth;
    for (const auto& row : rows)
    {
        const auto text = cellText(row, columnId);
        if (text.isNotEmpty())
            widest = std::max(widest, static_cast<int>(std::ceil(font.getStringWidthFloat(text))));
    }
    return widest + 8;
}

void LoudnessUpdateTableModel::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    if (newSortColumnId == 0 || rows.empty())
        return;
    sortRows(rows, newSortColumnId, isForwards);
    // Link components are bound to a row's address when the table refreshes a cell; without a
    // refresh the links would keep pointing at the rows that stood there before the sort.
    if (attachedTable != nullptr)
    {
        attachedTable->updateContent();
        attachedTable->repaint();
    }
}

juce::Component* LoudnessUpdateTableModel::refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                                                   juce::Component* existing)
{
    // The table hands ownership of an existing component over to this call: one that is not
    // returned must be deleted here.
    std::unique_ptr<juce::Component> previous(existing);
    // Null means the cell has no component, and the unique_ptr then deletes the old one.
    if (columnId != downloadColumn || rowNumber < 0 || rowNumber >= getNumRows())
        return nullptr;
    const auto& address = rows[static_cast<size_t>(rowNumber)].download;
    if (!isSafeHttpsUrl(address))
        return nullptr; // painted as plain text by paintCell

    auto* link = dynamic_cast<PluginHyperlinkButton*>(previous.get());
    // A link is reused only if it was made for this very address. After a sort the cell may belong
    // to another product, and the old link is replaced.
    if (link == nullptr || link->getRequestedUrl() != address)
    {
        previous.reset(new PluginHyperlinkButton(address, address));
        link = static_cast<PluginHyperlinkButton*>(previous.get());
        link->setFont(cellFont().withStyle(juce::Font::underlined), false, juce::Justification::centredLeft);
    }
    // Done on each refresh and not just for a new link, since a reused link may sit on a row whose
    // selection has changed.
    PluginLookAndFeelManager::applyKey(
        lafManager, link, isRowSelected ? PluginLookAndFeelManager::normalKey : PluginLookAndFeelManager::outputKey);
    // The link reads in the cell texts' colour: on a selected row, filled with the output colour,
    // a palette's own link colour can vanish.
    link->setColour(juce::HyperlinkButton::textColourId, isRowSelected ? normalColour() : outputColour());
    return previous.release();
}

LoudnessUpdateTable::LoudnessUpdateTable(LoudnessUpdateTableModel& modelToShow,
                                         PluginLookAndFeelManager* lookAndFeelManager)
    : LoudnessUpdateTable(modelToShow, modelToShow, lookAndFeelManager)
{}

LoudnessUpdateTable::LoudnessUpdateTable(juce::TableListBoxModel& shownBy, LoudnessUpdateTableModel& rows,
                                         PluginLookAndFeelManager* lookAndFeelManager)
    : tableModel(rows)
{
    setModel(&shownBy);
    // Takes the place of any table attached earlier, which gets no more refreshes from the model.
    tableModel.attachTable(this);
    setOutlineThickness(1);
    if (lookAndFeelManager != nullptr)
    {
        const auto output = lookAndFeelManager->getColour(PluginLookAndFeelManager::outputKey);
        setColour(juce::ListBox::outlineColourId, output);
        setColour(juce::ListBox::textColourId, output);
        setColour(juce::ListBox::backgroundColourId,
                  lookAndFeelManager->getColour(PluginLookAndFeelManager::normalKey).withAlpha(0.6f));
    }
    // The -1 sets no maximum column width.
    for (const auto& column : columns)
        getHeader().addColumn(column.title, column.id, column.width, LoudnessUpdateTableModel::minimumColumnWidth, -1,
                              juce::TableHeaderComponent::defaultFlags);
}

LoudnessUpdateTable::~LoudnessUpdateTable()
{
    // On a page rebuild a newer table may already have attached itself to the same model; clearing
    // the pointer unconditionally would cut that one off from refreshes.
    if (tableModel.getAttachedTable() == this)
        tableModel.attachTable(nullptr);
    setModel(nullptr);
}
