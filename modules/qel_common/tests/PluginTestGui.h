#pragma once

#include "qel_common/kit/PluginToolWindow.h"
#include "qel_common/tests/PluginTests.h"
#include "qel_common/tests/PluginUnitTestRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <string>
#include <vector>

// The results table of a built-in test run: at once a component, the model of its own table and
// the runner whose notifications fill the rows. One row per queued test: "Test" (group),
// "Subtest" (name) and "Status", which moves from "Queued" through "Running..." to "Success"
// (drawn green) or "Failure" (drawn red).
//
// Threads: rows are appended on the thread that queues tests (the message thread) and updated on
// the runner's workers, always under the runner mutex; every change asks for one collapsed
// refresh (command message 0), which the message thread turns into updateContent and a repaint.
// The destructor waits until every posted job has finished, because the jobs call into the rows.
class PluginTestGuiStandard : public juce::Component, public juce::TableListBoxModel, public PluginTests
{
public:
    struct TestRow
    {
        std::string group;
        std::string name;
        std::string status;
    };

    // [message thread] Options from the process arguments.
    PluginTestGuiStandard();
    // [message thread] Explicit options (for a run that is not started from the command line).
    explicit PluginTestGuiStandard(const PluginTestOptions& options);
    ~PluginTestGuiStandard() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    // The widest text of the column in the table font, rounded up, plus 8; at least 58.
    int getColumnAutoSizeWidth(int columnId) override;
    // Sorts the rows by the column's text, always descending, whichever direction the header
    // shows; column 0 leaves them as they are.
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;

    // [queueing thread] Appends a "Queued" row; the id is the row's index at the time it was added.
    int addTest(std::string group, std::string name) override;
    // [worker] Start line and crash record (base), then the row reads "Running...".
    void testStarted(std::string group, std::string name, int id) override;
    // [worker] Result and pass or fail line (base), then the row reads "Success" or "Failure".
    void testFinished(std::string group, std::string name, int id, bool passed, std::int64_t elapsedMs,
                      std::string message) override;

    // Copy of the rows in their current order (under the runner mutex).
    std::vector<TestRow> getRows() const;
    juce::TableListBox& getTable() noexcept { return table; }
    const juce::Font& getTableFont() const noexcept { return font; }

    static constexpr juce::uint32 backgroundColour = 0xff323e44;

private:
    void initialise();
    // Called with the runner mutex held.
    void setStatus(int id, const char* status);
    void requestRefresh();
    const std::string& cellText(const TestRow& row, int columnId) const;

    juce::TableListBox table;
    std::vector<TestRow> rows;
    // Current row index of each id; a user's sort during a run moves rows, and a status update
    // must still reach its own test's row.
    std::vector<std::size_t> rowOfId;
    juce::Font font;
    std::atomic<bool> refreshPending{false};
    // Row count as of the last refresh, read by getNumRows without the runner mutex.
    std::atomic<int> shownRowCount{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginTestGuiStandard)
};

// The test window's content: a 1280 x 720 component that the results table fills.
class PluginTestGui : public juce::Component
{
public:
    PluginTestGui();
    explicit PluginTestGui(const PluginTestOptions& options);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;

    PluginTestGuiStandard& getResults() noexcept { return results; }

    static constexpr juce::uint32 backgroundColour = 0xff505050;

private:
    PluginTestGuiStandard results;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginTestGui)
};

// A desktop window with a PluginTestGui as content that starts a run of the given registration
// function on it as soon as it is shown. [message thread]
// Its close button asks the running application to quit; without an application it does nothing.
class PluginUnitTestWindow : public PluginToolWindow
{
public:
    explicit PluginUnitTestWindow(PluginUnitTestRegistry::RegistrationFunction registration);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginUnitTestWindow)
};
