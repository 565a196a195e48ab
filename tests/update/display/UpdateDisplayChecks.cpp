/*
 * Runs the update check with its progress box and results table on a display. UpdateWindow gives
 * each test its own server and a light theme to start from. The first test blocks in run() while a
 * timer presses Cancel in the box, the second goes through checkForUpdates into the table's model,
 * and the third skips the fetch and puts fixed rows into the model to take screenshots and check
 * the links. The look and feel belongs to the fixture, so it outlives the models, tables and
 * checkers that point to it.
 */
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/kit/PluginUrlLauncher.h"
#include "qel_common/params/PluginParams.h"
#include "qel_loudness/editor/LoudnessUpdateChecker.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"

#include "kit/KitTestSupport.h"
#include "support/DisplayCheckSupport.h"
#include "update/UpdateTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace
{
using displaycheck::cancelButtonOf;

// Presses Cancel as a user does, once the box is up and the fetch has had a moment to connect.
struct CancelPresser : juce::Timer
{
    juce::AlertWindow& box;
    // Counts only ticks during which the box is modal. The 15th gets through, so the press comes
    // about 15 × 20 ms = 300 ms after the box appears.
    int ticksShown = 0;
    bool pressed = false;
    juce::String statusWhenPressed;

    explicit CancelPresser(juce::AlertWindow& b) : box(b) { startTimer(20); }

    void timerCallback() override
    {
        // Passing false accepts the box as modal even when another modal component is in front of
        // it.
        if (pressed || !box.isCurrentlyModal(false) || ++ticksShown < 15)
            return;
        if (auto* cancel = cancelButtonOf(box))
        {
            // Text and picture are taken before the click, because the box closes once the check
            // has been cancelled.
            statusWhenPressed = box.getDescription();
            displaycheck::writeScreenshot(box, "update-check-progress");
            // Set before the click because triggerClick only posts it: the timer could tick again
            // before the click is handled and press twice.
            pressed = true;
            cancel->triggerClick();
        }
    }
};

struct UpdateWindow : ::testing::Test
{
    const updatetest::Certificates& tls = updatetest::certificates();
    std::unique_ptr<updatetest::Server> server;
    PluginParams params;
    PluginLookAndFeelManager laf;

    void SetUp() override
    {
        ASSERT_TRUE(tls.error.isEmpty()) << tls.error;
        server = std::make_unique<updatetest::Server>(tls.localCert, tls.localKey);
        ASSERT_TRUE(server->isRunning());
        kittest::applyTheme(laf, params, kittest::lightTheme(), false);
    }

    UpdateFetchRequest request(const juce::String& prefix = {}) const
    {
        UpdateFetchRequest r;
        r.url = server->url(prefix);
        r.caFile = tls.ca.getFullPathName();
        return r;
    }
};

// The slow server would keep the fetch for a minute: Cancel ends it at once, the box closes by
// itself once the worker has returned, and the table gets the failure row.
TEST_F(UpdateWindow, CancelEndsASlowCheckWithTheFailureRow)
{
    LoudnessUpdateTableModel model(&laf);
    // The fourth argument is left at its default, which gives the checker its progress window.
    LoudnessUpdateChecker checker(nullptr, &laf, request("/slow"));
    auto* box = checker.getProgressWindow().getAlertWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), juce::String(LoudnessUpdateChecker::windowTitle));
    // Has to exist before run(), which does not return until the check is over. The timer then
    // fires from the message loop that runs behind the modal box.
    CancelPresser presser(*box);

    const auto start = std::chrono::steady_clock::now();
    const auto rows = checker.run();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Without this, a fetch that failed quickly by itself would also be short and give the same
    // failure row.
    EXPECT_TRUE(presser.pressed);
    EXPECT_TRUE(presser.statusWhenPressed.contains(LoudnessUpdateChecker::fetchingStatus)) << presser.statusWhenPressed;
    EXPECT_TRUE(checker.getProgressWindow().wasCancelled());
    EXPECT_LT(seconds, 20.0) << "the fetch stops when cancelled instead of running to its end";
    EXPECT_EQ(checker.getLastError(), juce::String(updateCheckCancelledError));
    ASSERT_EQ(rows.size(), 1u);
    // The row looks the same as for other failures; only getLastError() tells that the check was
    // cancelled.
    EXPECT_EQ(rows[0].name, "update check failed");
}

TEST_F(UpdateWindow, AGoodCheckFillsTheTable)
{
    LoudnessUpdateTableModel model(&laf);
    LoudnessUpdateTable table(model, &laf);
    // The table needs a size first, as getCellComponent() returns null for rows that are not on
    // screen.
    table.setBounds(0, 0, 980, 160);
    checkForUpdates(model, nullptr, &laf, request());
    ASSERT_EQ(model.getRows().size(), 2u);
    EXPECT_EQ(model.getRows()[0].name, "Prismeter");
    EXPECT_NE(table.getCellComponent(LoudnessUpdateTableModel::downloadColumn, 1), nullptr);
}

// Screenshots of the table as the Update page shows it, light and dark: the feed with a link
// per row, and the failure row.
TEST_F(UpdateWindow, TableScreenshots)
{
    struct Shot
    {
        const char* name;
        bool dark;
        std::vector<UpdateFeedEntry> rows;
    };
    const Shot shots[] = {
        {"update-table-light",
         false,
         {{"Prismeter", "6.1.0", "https://www.qel-software.example/prismeter"},
          {"Gainwarden", "2.10.0", "https://www.qel-software.example/gainwarden"},
          {"Shell", "1.0", "https://www.qel-software.example/$(id)"},
          {"Atlas", "0.9", "https://www.qel-software.example/atlas"}}},
        {"update-table-dark",
         true,
         {{"Prismeter", "6.1.0", "https://www.qel-software.example/prismeter"},
          {"Gainwarden", "2.10.0", "https://www.qel-software.example/gainwarden"}}},
        {"update-table-failed", false, {LoudnessUpdateTableModel::failureRow()}},
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.name);
        kittest::applyTheme(laf, params, shot.dark ? kittest::darkTheme() : kittest::lightTheme(), shot.dark);
        LoudnessUpdateTableModel model(&laf);
        // Declared before the background and the table, so these children are destroyed first and
        // detach themselves from a page that still exists.
        juce::Component page;
        page.setOpaque(true);
        page.setSize(1000, 180);
        struct Background : juce::Component
        {
            juce::Colour colour;
            void paint(juce::Graphics& g) override { g.fillAll(colour); }
        } background;
        // Read after applyTheme, so each picture gets the background of its own theme.
        background.colour = laf.getBackgroundColour();
        background.setBounds(page.getLocalBounds());
        // Added before the table so that it lies behind it. It also fills the whole page, which is
        // declared opaque but paints nothing itself.
        page.addAndMakeVisible(background);
        LoudnessUpdateTable table(model, &laf);
        // 1000 × 180 less 10 on each side leaves 980 × 160, the size used in the test above.
        table.setBounds(page.getLocalBounds().reduced(10));
        page.addAndMakeVisible(table);
        model.setRows(shot.rows);
        table.getHeader().setSortColumnId(LoudnessUpdateTableModel::latestVersionColumn, true);
        table.selectRow(0);
        displaycheck::writeScreenshot(page, shot.name);
        for (int row = 0; row < model.getNumRows(); ++row)
        {
            // The cast gives null both for an empty cell and for a component of another type, so
            // either counts as no link.
            auto* link = dynamic_cast<PluginHyperlinkButton*>(
                table.getCellComponent(LoudnessUpdateTableModel::downloadColumn, row));
            // Taken from the model by row number rather than from shot.rows, so link and address
            // belong together whatever order the sort left.
            const auto& address = model.getRows()[static_cast<size_t>(row)].download;
            // Works in both directions: an address that passes isSafeHttpsUrl must have a link,
            // and one that does not must have none.
            EXPECT_EQ(link != nullptr, isSafeHttpsUrl(address)) << address;
            if (link != nullptr)
            {
                EXPECT_EQ(link->getRequestedUrl(), address);
            }
        }
    }
}
} // namespace
