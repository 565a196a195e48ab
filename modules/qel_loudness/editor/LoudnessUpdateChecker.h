#pragma once

#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_common/state/StateMachine.h"
#include "qel_common/update/PluginUpdateFetch.h"

#include <vector>

class Loudness;
class PluginLookAndFeelManager;
class LoudnessUpdateTableModel;

// idle: before a check and after a failed one; checking: the fetch runs; done: the last fetch
// succeeded and its entries are held.
enum class UpdateCheckState
{
    idle = 0,
    checking = 1,
    done = 2
};

// One update check, run only when the user asks: the fetch runs on the progress window's worker
// behind a modal box titled "Checking for updates ..." with a Cancel button. Cancel stops the
// fetch within its poll interval and the box waits for the worker, which is never killed. The
// open editors are asked to rebuild their page when the check starts and when it ends.
//
// A checker is used for one check. [message thread] construction, run and destruction; the job
// runs on the worker, and its entries and state are read only after run has returned.
class LoudnessUpdateChecker : public StateMachine<UpdateCheckState>
{
public:
    static constexpr const char* windowTitle = "Checking for updates ...";
    static constexpr const char* fetchingStatus = "fetching update info ...";

    // engine: whose listeners hear rebuildRequested (may be null); lookAndFeelManager: the box
    // takes look-and-feel key 1 (may be null); withWindow false runs the job on the calling thread.
    LoudnessUpdateChecker(Loudness* engine, PluginLookAndFeelManager* lookAndFeelManager,
                          UpdateFetchRequest request = defaultUpdateFetchRequest(), bool withWindow = true);
    ~LoudnessUpdateChecker() override;

    // Runs the check modally and returns the rows the table shows next: the feed's entries in
    // feed order after a success (possibly none), else the single failure row.
    std::vector<UpdateFeedEntry> run();

    const std::vector<UpdateFeedEntry>& getEntries() const noexcept { return entries; }
    // The fetch's error of the last run ("" after a success); never shown to the user, who sees
    // the failure row.
    const juce::String& getLastError() const noexcept { return lastError; }
    PluginProgressWindow& getProgressWindow() noexcept { return progress; }

private:
    [[nodiscard]] bool job();

    Loudness* engine;
    UpdateFetchRequest request;
    PluginProgressWindow progress;
    std::vector<UpdateFeedEntry> entries;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE(LoudnessUpdateChecker)
};

// The Update page's "Check for updates .." action: runs one check and puts its rows into the model
// (replacing the previous rows, in feed order). [message thread]
void checkForUpdates(LoudnessUpdateTableModel& model, Loudness* engine, PluginLookAndFeelManager* lookAndFeelManager,
                     UpdateFetchRequest request = defaultUpdateFetchRequest());
