/*
 * Tests the model and the table that list the latest product versions with their download links.
 * The model is exercised first through calls on plain feed entries: cell texts, sort order and
 * column width. A real table is then attached to a model, and its link buttons are read back after
 * sorts, new rows and destruction. The two helpers feed the last test: one gives the texts the
 * model expects, the other the links the cells really hold, and both lists must agree row by row.
 */
#include "qel_loudness/editor/LoudnessUpdateTable.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/kit/PluginUrlLauncher.h"
#include "qel_common/update/PluginWebAddresses.h"

#include <gtest/gtest.h>

namespace
{
using Model = LoudnessUpdateTableModel;

// The feed order matches neither the name order nor the version order, so a sort that does nothing
// cannot pass. As plain text "1.10.0" would come before "1.9.2", and the lower-case name would
// come after both capitalised ones.
std::vector<UpdateFeedEntry> products()
{
    return {
        {"Prismeter", "1.9.2", "https://www.qel-software.example/prismeter"},
        {"gainwarden", "1.10.0", "https://www.qel-software.example/gainwarden"},
        {"Atlas", "0.9", "https://www.qel-software.example/atlas"},
    };
}

std::vector<juce::String> column(const std::vector<UpdateFeedEntry>& rows, int id)
{
    std::vector<juce::String> texts;
    for (const auto& row : rows)
        texts.push_back(Model::cellText(row, id));
    return texts;
}

TEST(UpdateTable, CellTexts)
{
    const UpdateFeedEntry self{"Prismeter", "7.0", "https://x.example/"};
    // The product is matched by exact case: "prismeter" counts as another product and gets "-" as
    // its current version.
    const UpdateFeedEntry otherCase{"prismeter", "7.0", "https://x.example/"};
    EXPECT_EQ(Model::cellText(self, Model::currentVersionColumn), juce::String(JucePlugin_VersionString));
    EXPECT_EQ(Model::cellText(otherCase, Model::currentVersionColumn), "-");
    EXPECT_EQ(Model::cellText(self, Model::latestVersionColumn), "7.0");
    // An id beyond the four columns gives an empty text, not the "-" of a missing version.
    EXPECT_EQ(Model::cellText(self, 5), "");
    const auto failure = Model::failureRow();
    EXPECT_EQ(column({failure}, 1), std::vector<juce::String>{"update check failed"});
    EXPECT_EQ(column({failure}, 2), std::vector<juce::String>{"-"});
    EXPECT_EQ(column({failure}, 3), std::vector<juce::String>{"-"});
    EXPECT_EQ(column({failure}, 4), std::vector<juce::String>{PluginWebAddresses::website});
}

TEST(UpdateTable, SortsNaturallyWithoutCaseInBothDirections)
{
    struct Case
    {
        int columnId;
        bool forwards;
        std::vector<juce::String> names;
    };
    const Case cases[] = {
        {Model::latestVersionColumn, true, {"Atlas", "Prismeter", "gainwarden"}}, // 1.9.2 before 1.10.0
        {Model::latestVersionColumn, false, {"gainwarden", "Prismeter", "Atlas"}},
        {Model::productColumn, true, {"Atlas", "gainwarden", "Prismeter"}},
        {0, true, {"Prismeter", "gainwarden", "Atlas"}}, // no sort column
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.columnId) + (c.forwards ? " forwards" : " backwards"));
        // Every case starts from feed order again; the column 0 case expects that order unchanged.
        auto rows = products();
        Model::sortRows(rows, c.columnId, c.forwards);
        EXPECT_EQ(column(rows, Model::productColumn), c.names);
    }
    // The current version is "6.0.3" for the product only, "-" for the others (left unordered).
    auto rows = products();
    Model::sortRows(rows, Model::currentVersionColumn, false);
    // Only the end row is checked, since the two "-" rows tie and their mutual order is not fixed.
    EXPECT_EQ(rows.front().name, "Prismeter");
    Model::sortRows(rows, Model::currentVersionColumn, true);
    EXPECT_EQ(rows.back().name, "Prismeter");
}

TEST(UpdateTable, AutoSizeIsTheWidestTextPlusEight)
{
    // Declared before the model that receives its address, so it is destroyed after it.
    PluginLookAndFeelManager laf;
    Model model(&laf);
    EXPECT_EQ(model.getColumnAutoSizeWidth(Model::productColumn), 58);
    model.setRows(products());
    const int download = model.getColumnAutoSizeWidth(Model::downloadColumn);
    // The fractional text width is rounded up before the 8 is added: 250.3 would give 251, then
    // 259.
    const int widest = static_cast<int>(
        std::ceil(laf.getSecondaryFont(13.0f).getStringWidthFloat("https://www.qel-software.example/gainwarden")));
    EXPECT_EQ(download, widest + 8);
    EXPECT_EQ(model.getColumnAutoSizeWidth(99), 58) << "a column without texts";
}

// The link of every Download cell, row by row ("" where the cell has none).
std::vector<juce::String> linksOf(LoudnessUpdateTable& table, int rows)
{
    std::vector<juce::String> links;
    for (int row = 0; row < rows; ++row)
    {
        // The cast gives null both for a cell without a component and for one of another type, and
        // either is reported as "".
        auto* link = dynamic_cast<PluginHyperlinkButton*>(table.getCellComponent(Model::downloadColumn, row));
        links.push_back(link != nullptr ? link->getRequestedUrl() : juce::String());
        if (link != nullptr)
        {
            EXPECT_EQ(link->getButtonText(), link->getRequestedUrl());
        }
    }
    return links;
}

TEST(UpdateTable, EachDownloadLinkBelongsToItsRowAfterSortsAndNewChecks)
{
    PluginLookAndFeelManager laf;
    Model model(&laf);
    {
        LoudnessUpdateTable table(model, &laf);
        // A JUCE list box makes components only for rows in view, so the height must hold the six
        // rows used below.
        table.setBounds(0, 0, 1000, 300);
        table.setVisible(true); // as on its page: a hidden list box leaves its rows as they are
        model.setRows(products());
        EXPECT_EQ(linksOf(table, 3), column(model.getRows(), Model::downloadColumn));

        for (const bool forwards : {true, false, true})
        {
            // The header tells the model asynchronously, as it does after a click.
            table.getHeader().setSortColumnId(Model::latestVersionColumn, forwards);
            // Runs the message loop for 20 ms to deliver the header's pending change; without it
            // the rows would still be in their previous order.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            EXPECT_EQ(model.getRows().front().name, forwards ? "Atlas" : "gainwarden");
            EXPECT_EQ(linksOf(table, 3), column(model.getRows(), Model::downloadColumn))
                << (forwards ? "header forwards" : "header backwards");
        }
        // A sort asked of the model itself (no header change that would refresh the columns).
        for (const bool forwards : {false, true})
        {
            // No message loop runs here, so the links must already be right when the call returns.
            model.sortOrderChanged(Model::productColumn, forwards);
            EXPECT_EQ(model.getRows().front().name, forwards ? "Atlas" : "Prismeter");
            EXPECT_EQ(linksOf(table, 3), column(model.getRows(), Model::downloadColumn))
                << (forwards ? "model forwards" : "model backwards");
        }

        // A new check replaces the rows in feed order, whatever the header shows.
        std::vector<UpdateFeedEntry> fresh{{"Zeta", "2", "https://www.qel-software.example/zeta"}};
        model.setRows(fresh);
        EXPECT_EQ(model.getRows().size(), 1u);
        EXPECT_EQ(linksOf(table, 1), column(fresh, Model::downloadColumn));

        // Only safe https addresses become links; the rest is painted as text.
        model.setRows({
            {"Plain", "1", "http://www.qel-software.example/plain"},
            {"Shell", "1", "https://www.qel-software.example/$(id)"},
            {"Tick", "1", "https://www.qel-software.example/`id`"},
            {"Relative", "1", "/downloads/relative"},
            {"Space", "1", "https://www.qel-software.example/a b"},
            {"Good", "1", "https://www.qel-software.example/good"},
        });
        // Row 0 held the Zeta link just before, so its "" also shows that an old link goes away
        // when the new row has none.
        EXPECT_EQ(linksOf(table, 6),
                  (std::vector<juce::String>{"", "", "", "", "", "https://www.qel-software.example/good"}));
        EXPECT_EQ(model.getAttachedTable(), &table);
    }
    // The table was destroyed at the end of the block while the model lives on, so a pointer left
    // behind would dangle.
    EXPECT_EQ(model.getAttachedTable(), nullptr) << "the table detaches itself";
}
} // namespace
