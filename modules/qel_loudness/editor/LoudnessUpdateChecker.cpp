/*
 * Performs one update check and turns its outcome into table rows. run starts job through the
 * progress window, job fetches the feed and leaves entries, error and state in the members, and
 * run then picks either the entries or the failure row. checkForUpdates creates a checker for a
 * single call and hands its rows to the model.
 */
#include "qel_loudness/editor/LoudnessUpdateChecker.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"
#include "qel_loudness/engine/Loudness.h"

LoudnessUpdateChecker::LoudnessUpdateChecker(Loudness* engineToUse, PluginLookAndFeelManager* lookAndFeelManager,
                                             UpdateFetchRequest requestToUse, bool withWindow)
    : engine(engineToUse), request(std::move(requestToUse)), progress(windowTitle, withWindow)
{
    resetState();
    progress.setStatusMessage(PluginProgressWindow::initialStatus);
    PluginLookAndFeelManager::applyKey(lookAndFeelManager, progress.getAlertWindow(),
                                       PluginLookAndFeelManager::normalKey);
}

LoudnessUpdateChecker::~LoudnessUpdateChecker() = default;

std::vector<UpdateFeedEntry> LoudnessUpdateChecker::run()
{
    progress.setStatusMessage(fetchingStatus);
    // The job leaves its outcome in the state.
    static_cast<void>(progress.runJob([this] { return job(); }));
    if (getState() == UpdateCheckState::done)
        return entries;
    return {LoudnessUpdateTableModel::failureRow()};
}

bool LoudnessUpdateChecker::job()
{
    // Set before the broadcast, so a listener that rebuilds its page in response already finds the
    // check running.
    setState(UpdateCheckState::checking);
    if (engine != nullptr)
        engine->broadcastRebuildRequested();
    entries.clear();
    progress.setStatusMessage(fetchingStatus);

    // The fetch gets a copy, so the member keeps the caller's own stop test. The copy stops on
    // Cancel or on the caller's test, which may be empty and is therefore checked before it is
    // called.
    auto fetch = request;
    auto* window = &progress;
    fetch.shouldStop = [window, outer = request.shouldStop] {
        return window->threadShouldExit() || (outer && outer());
    };
    auto result = fetchUpdateFeed(fetch);
    lastError = result.error;
    // An empty error text is the only mark of success, so a feed without entries still ends as
    // done.
    const bool ok = result.error.isEmpty();
    if (ok)
    {
        // The entries are in place before the state says done: the message thread reads them
        // only after the job has returned, but the order keeps a listener's view consistent.
        entries = std::move(result.entries);
        setState(UpdateCheckState::done);
    }
    else
    {
        resetState();
    }
    if (engine != nullptr)
        engine->broadcastRebuildRequested();
    return ok;
}

void checkForUpdates(LoudnessUpdateTableModel& model, Loudness* engine, PluginLookAndFeelManager* lookAndFeelManager,
                     UpdateFetchRequest request)
{
    LoudnessUpdateChecker checker(engine, lookAndFeelManager, std::move(request));
    model.setRows(checker.run());
}
