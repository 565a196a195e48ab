#include "qel_common/tests/PluginTestExpect.h"
#include "qel_common/tests/PluginTestGui.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace
{
// Worker lines go to standard output: no JUnit path, two workers.
PluginTestOptions quietOptions(int threadCount = 2)
{
    PluginTestOptions options;
    options.threadCount = threadCount;
    return options;
}

// Runs the message loop long enough for posted command messages to arrive.
void pumpMessages(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

std::vector<std::string> statuses(const PluginTestGuiStandard& table)
{
    std::vector<std::string> result;
    for (const auto& row : table.getRows())
        result.push_back(row.status);
    return result;
}

// Pixels whose colour is close to a pure status colour (anti-aliased text blends it with the
// black background, so only the hue and a minimum strength are checked).
int countPixels(const juce::Image& image, juce::Rectangle<int> area, bool green)
{
    int count = 0;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour(x, y);
            const int main = green ? c.getGreen() : c.getRed();
            const int other1 = green ? c.getRed() : c.getGreen();
            if (main > 120 && other1 < main / 4 && c.getBlue() < main / 4)
                ++count;
        }
    return count;
}

TEST(PluginTestGui, RowsAppearOnlyWithTheCollapsedRefresh)
{
    PluginTestGuiStandard table(quietOptions());
    std::atomic<bool> release{false};
    const auto waitForRelease = [&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    table.queueTest("G", "a", waitForRelease);
    table.queueTest("G", "b", waitForRelease);
    table.queueTest("G", "c", waitForRelease);

    // Rows exist, but the table shows them only once the refresh message has been handled.
    EXPECT_EQ(table.getRows().size(), 3u);
    EXPECT_EQ(table.getNumRows(), 0);
    pumpMessages();
    EXPECT_EQ(table.getNumRows(), 3);
    for (const auto& status : statuses(table))
        EXPECT_TRUE(status == "Queued" || status == "Running...") << status;

    release = true;
    table.setTestsQueued();
    ASSERT_TRUE(table.waitForReport(10000));
    pumpMessages();
    EXPECT_EQ(statuses(table), (std::vector<std::string>{"Success", "Success", "Success"}));

    // Any other command id is ignored.
    table.handleCommandMessage(1);
    EXPECT_EQ(table.getNumRows(), 3);
}

TEST(PluginTestGui, StatusFollowsTheResultAndSortingKeepsIds)
{
    PluginTestGuiStandard table(quietOptions(1));
    std::atomic<bool> release{false};
    table.queueTest("B", "first", [&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    table.queueTest("A", "second", [] { testExpect(false, "1 == 2", "x.cpp", 3, "run"); });
    table.queueTest("C", "third", [] {});

    // Sorting while the run goes on: descending by the group, whatever the header's direction.
    table.sortOrderChanged(1, true);
    {
        const auto rows = table.getRows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].group, "C");
        EXPECT_EQ(rows[1].group, "B");
        EXPECT_EQ(rows[2].group, "A");
    }
    table.sortOrderChanged(0, true); // leaves the order

    release = true;
    table.setTestsQueued();
    ASSERT_TRUE(table.waitForReport(10000));
    const auto rows = table.getRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].group + rows[0].status, "CSuccess");
    EXPECT_EQ(rows[1].group + rows[1].status, "BSuccess");
    EXPECT_EQ(rows[2].group + rows[2].status, "AFailure");

    // Status column: "Success" > "Failure" byte-wise, so successes come first.
    table.sortOrderChanged(3, false);
    EXPECT_EQ(table.getRows()[2].status, "Failure");
    pumpMessages();
}

TEST(PluginTestGui, AutomaticColumnWidth)
{
    PluginTestGuiStandard table(quietOptions());
    EXPECT_EQ(table.getColumnAutoSizeWidth(1), 58) << "an empty table";
    table.queueTest("A rather long group name", "n", [] {});
    table.setTestsQueued();
    ASSERT_TRUE(table.waitForReport(10000));
    pumpMessages();

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(table.getTableFont(), "A rather long group name", 0.0f, 0.0f);
    const int expected = (int) std::ceil(glyphs.getBoundingBox(0, -1, true).getWidth()) + 8;
    EXPECT_GT(expected, 58);
    EXPECT_EQ(table.getColumnAutoSizeWidth(1), expected);
    EXPECT_EQ(table.getColumnAutoSizeWidth(7), 58) << "a column without text";
}

TEST(PluginTestGui, DestructionWaitsForQueuedJobs)
{
    std::atomic<int> finished{0};
    {
        PluginTestGuiStandard table(quietOptions(1));
        for (int i = 0; i < 3; ++i)
            table.queueTest("G", "slow " + std::to_string(i), [&finished] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++finished;
            });
    }
    EXPECT_EQ(finished.load(), 3);
    pumpMessages(); // refresh messages to the destroyed table are dropped
}

// The test window after a run, painted as the user sees it; the PNG is kept in the build tree.
TEST(PluginTestGui, ScreenshotShowsGreenSuccessAndRedFailure)
{
    PluginTestGui gui(quietOptions());
    auto& table = gui.getResults();
    table.queueTest("Null test", "Null", [] {});
    table.queueTest("Samples", "passes", [] {});
    table.queueTest("Samples", "fails through testExpect", [] { testExpect(false, "x > 0", "a.cpp", 7, "run"); });
    table.queueTest("Samples", "throws", [] { throw std::runtime_error("boom"); });
    table.setTestsQueued();
    ASSERT_TRUE(table.waitForReport(10000));
    pumpMessages();
    ASSERT_EQ(table.getNumRows(), 4);

    const juce::Image shot = gui.createComponentSnapshot(gui.getLocalBounds(), true, 1.0f);
    ASSERT_EQ(shot.getWidth(), 1280);
    ASSERT_EQ(shot.getHeight(), 720);

    const juce::File folder(QEL_TEST_OUTPUT_DIR);
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const juce::File png = folder.getChildFile("test-window.png");
    png.deleteFile();
    {
        juce::FileOutputStream out(png);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(shot, out));
    }
    EXPECT_GT(png.getSize(), 0);

    const auto rows = table.getRows();
    auto& listBox = table.getTable();
    for (int row = 0; row < 4; ++row)
    {
        const bool passed = rows[(std::size_t) row].status == "Success";
        const auto cell = listBox.getCellPosition(3, row, true) + listBox.getPosition();
        EXPECT_GT(countPixels(shot, cell, passed), 5) << "row " << row << " " << rows[(std::size_t) row].name;
        EXPECT_EQ(countPixels(shot, cell, !passed), 0) << "row " << row;
        // The name column is drawn in the list text colour, neither green nor red.
        const auto nameCell = listBox.getCellPosition(2, row, true) + listBox.getPosition();
        EXPECT_EQ(countPixels(shot, nameCell, true) + countPixels(shot, nameCell, false), 0) << "row " << row;
    }
}
} // namespace
