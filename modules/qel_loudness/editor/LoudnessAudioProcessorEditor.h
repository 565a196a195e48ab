#pragma once

// The editor folder: the editor window (LoudnessAudioProcessorEditor), its main content
// (LoudnessGui, LoudnessGuiStandard), the parameter controls (LoudnessGuiComponents) and the
// range sliders (LoudnessGuiRanges). Components live on the message thread. Parameter hooks run
// on whatever thread changed a parameter and only set bits and atomic flags there.
// May include the kit, the pages, the engine and processor headers and the visualization.

#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/visualization/LoudnessFrameRenderer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

class LoudnessAudioProcessor;
class LoudnessCaptureOverlayRecord;
class LoudnessEditorExportUi;
class LoudnessGui;
class PluginFileJobUi;
class PluginScreenLayout;
class PluginTestGui;

// The plug-in's editor window. It owns one content component (the main GUI, or the built-in
// test window's results table in "--unit-tests" runs) and the OpenGL frame the main GUI's
// visualization draws through (attached to the editor, never in "--unit-tests" runs), hands the interface pointers (engine,
// look-and-feel manager, processor, audio file, itself, the main GUI's three parts) to every GUI
// object through its interface manager, keeps its size in the processor and handles a few
// keyboard shortcuts. Its command messages are the editor end of the refresh path (a refresh is a
// sync or a rebuild):
//   0 sync: pull changed values into the controls, 1 rebuild the current page (with a sync),
//   2 read the "--unit-tests" option, 3 refresh after the A/B slots were reset,
//   4 load the files dropped on the editor or chosen for it.
// Refreshes (0 and 1) cost at most one pending message per editor, whatever thread asks and how
// often: a request made while one is pending joins it (a page rebuild pulls the values too). A
// refresh asked for while one runs (a change that arrived meanwhile) is left to the timer, and
// the timer posts a refresh no sooner than one poll interval after the last one ended: JUCE's
// message loop takes every message queued before it returns, so changes coming faster than the
// page rebuilds would otherwise chain refreshes inside one turn of the loop for as long as the
// changes last.
//
// Threads: built, used and destroyed on the message thread. requestCommand, requestRefresh,
// requestSync and the pending queries may be used from any thread (they touch atomics only); a
// request from another thread is posted by the editor's own timer on the message thread, so the
// audio thread never allocates a message.
class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public LoudnessInterfaceManager,
                                     public juce::FileDragAndDropTarget,
                                     private juce::Timer
{
public:
    enum Command
    {
        syncCommand,
        rebuildCommand,
        readTestModeCommand,
        slotsResetCommand,
        loadFilesCommand,
        numCommands
    };

    static constexpr int defaultWidth = 1024;
    static constexpr int defaultHeight = 576;
    static constexpr int testMinimumWidth = 240;
    static constexpr int testMinimumHeight = 120;
    // The largest size a restored state may ask for.
    static constexpr int maximumWidth = 1 << 15;
    static constexpr int maximumHeight = 1 << 15;
    // How often requests from other threads are turned into messages. Half a second after the
    // last request the editor looks less often: an open editor with nothing to do wakes the host's
    // message thread 20 times a second instead of a hundred, and the first request after such a
    // pause waits at most idlePollMs.
    static constexpr int requestPollMs = 10;
    static constexpr int idlePollMs = 50;
    static constexpr int pollsBeforeIdle = 50;

    // width, height: the size the processor kept; -1 for none. [message thread]
    LoudnessAudioProcessorEditor(LoudnessAudioProcessor& processor, int width, int height);
    // Leaves the processor's open editors first, so that nothing is posted to it any more, and
    // clears every pointer to itself that it handed out. [message thread]
    ~LoudnessAudioProcessorEditor() override;

    // Applies the UI scale, and a size when one is given (neither -1): the main GUI is
    // registered then. Without a size, and with an unchanged scale, nothing happens; with a new
    // scale the window returns to its default size at that scale.
    void setEditorSize(int width, int height);
    float getUiScale() const noexcept { return uiScale; }

    void paint(juce::Graphics& g) override;
    // Last of every paint: JUCE paints the widgets into each frame on the render thread, holding
    // the message thread, and the frame counts for how long.
    void paintOverChildren(juce::Graphics& g) override;
    // The content fills the editor. The size is remembered in the processor while the editor is
    // on screen and not full-screen, except in "--test" runs and in mini mode.
    void resized() override;
    // Ctrl+1/2/3 toggle the snapshot switches of source, target and output (with Alt the fill,
    // with Shift the show switch); in the standalone application Ctrl+Z undoes, Ctrl+Shift+Z and
    // Ctrl+Y redo. Keys without Ctrl are not handled.
    bool keyPressed(const juce::KeyPress& key) override;

    void handleCommandMessage(int commandId) override;

    // ---- Audio files [message thread] ----
    // A drag of one file or more is taken; the first file is loaded, and a note names the others
    // once the load has run (title droppedFilesLeftTitle, text droppedFilesLeftText).
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    static constexpr const char* droppedFilesLeftTitle = "Open audio file";
    static juce::String droppedFilesLeftText(const juce::String& loaded, const juce::StringArray& left);
    // Adds paths to the pending files (a path already pending is not added again, ignoring case
    // where file names ignore it) and posts command 4, which loads them.
    void addPendingFiles(const juce::StringArray& paths);
    const juce::StringArray& getPendingFiles() const noexcept { return pendingFiles; }
    // Hands the pending files, when there are any, to the processor's loader and empties the
    // list. The load runs behind a progress window whose modal loop dispatches messages: the
    // host may close this editor meanwhile, so nothing of the editor is touched after the call.
    void loadPendingFiles();
    // What the processor's file jobs run behind while this editor is open (null in "--unit-tests"
    // and capture runs, where jobs run without a window).
    const std::shared_ptr<PluginFileJobUi>& getFileJobUi() const noexcept { return fileJobUi; }

    // ---- Requests from any thread ----
    // A rebuild (a page rebuild with a sync of the values); joins a pending refresh, or posts one.
    void requestRefresh();
    // A sync (a pull of the values); joins a pending refresh, or posts one.
    void requestSync();
    // A rebuild that also repaints every widget: the look-and-feel manager's texture images were
    // rebuilt, and widgets drawn with the old ones would keep them until repainted.
    void requestTextureRebuild();
    // Commands 0 (sync) and 1 (rebuild) as requestSync and requestRefresh; any other is posted at
    // once on the message thread, else from the editor's timer.
    void requestCommand(int commandId);

    // Whether the pending refresh will pull the values / rebuild the page.
    bool isSyncPending() const noexcept { return (refreshRequests.load() & syncRequest) != 0; }
    bool isRebuildPending() const noexcept { return (refreshRequests.load() & rebuildRequest) != 0; }
    // Whether anything asked of this editor is still to be handled: a refresh, a command left for
    // the timer, or a command message posted and not yet taken. For tests and diagnostics, which
    // wait for this instead of for a while.
    bool hasPendingRequests() const noexcept
    {
        return refreshRequests.load() != 0 || requestedCommands.load() != 0 || commandsInFlight.load() != 0;
    }
    // Whether the timer has slowed to idlePollMs after pollsBeforeIdle polls without a request.
    // [message thread]
    bool isPollingIdle() const noexcept { return getTimerInterval() == idlePollMs; }

    // Commands handled so far, by code; for tests and diagnostics. A refresh counts what it did:
    // a page rebuild counts as command 1 and as command 0, since it pulls the values first.
    int getHandledCount(int commandId) const;

    PluginTestGui* getTestGui() const noexcept { return testGui.get(); }
    LoudnessGui* getMainGui() const noexcept { return mainGui.get(); }
    juce::Component* getContent() const noexcept { return content; }
    LoudnessAudioProcessor& getProcessor() const noexcept { return loudnessProcessor; }
    // Held whenever the interface block is written and broadcast.
    std::mutex& getInterfaceMutex() noexcept { return interfaceMutex; }
    // The one OpenGL frame of this editor; its renderer list is the editor's.
    LoudnessFrameRenderer& getFrame() noexcept { return frame; }
    void addRenderer(LoudnessFrameRenderer::Renderer* renderer) { frame.addRenderer(renderer); }
    void removeRenderer(LoudnessFrameRenderer::Renderer* renderer) { frame.removeRenderer(renderer); }
    void sendTextToRenderers(const std::string& text) { frame.sendTextToRenderers(text); }

    // ---- Capture runs [message thread] (defined in LoudnessCaptureOverlayRecord.cpp) ----
    // The record of the capture run that frames this editor, or null (then nothing is recorded).
    void setCaptureOverlayRecord(LoudnessCaptureOverlayRecord* record) noexcept { captureOverlays = record; }
    bool isRecordingCaptureRegions() const noexcept { return captureOverlays != nullptr; }
    // A named rectangle (editor coordinates) for the pictures of every format that is on.
    void addCaptureRegion(const juce::String& name, juce::Point<float> position, juce::Point<float> size);
    void setCaptureOverlayValue(float value);

private:
    void timerCallback() override;
    // Settings found damaged in this process (PluginSettingsNotices) that no editor has shown yet,
    // in one box over this editor while it is on the screen; none in "--unit-tests" and capture
    // runs, which have no box to show.
    void tellSettingsNotices();
    // Posts the message of a refresh that was just asked for: at once on the message thread,
    // except inside a refresh; else from the timer.
    void postRefresh(int commandId);
    // [message thread] Looks for requests at the full rate again.
    void pollSoon();
    // [message thread] Posts a command message, counted until handleCommandMessage takes it.
    void postCommand(int commandId);
    void handleRefresh();
    // The block from the processor and the main GUI's parts, broadcast to every observer.
    void publishInterfaces();
    // The look and feel of key 1 for the editor, its top-level component and, in the standalone
    // application, the application's window.
    void applyWindowLookAndFeel();
    void toggleBool(int boolIndex);
    // The editor's own records in the screen layout that tests read: the parameters of the choice
    // and switch banks, the UI scale (and the screen's pixels per editor unit), the frames asked
    // for and shown, the display's view area (and whether it draws) and the loaded file's name
    // and time boxes.
    void addScreenRecords(juce::StringArray& lines) const;

    LoudnessAudioProcessor& loudnessProcessor;
    std::mutex interfaceMutex;
    // Declared before the GUI, so that it outlives the renderers the GUI registers with it.
    LoudnessFrameRenderer frame;
    std::unique_ptr<PluginTestGui> testGui;
    std::unique_ptr<LoudnessGui> mainGui;
    // The dialogs of an export without a destination, lent to the processor while this editor
    // is open.
    std::unique_ptr<LoudnessEditorExportUi> exportUi;
    juce::Component* content = nullptr;
    LoudnessCaptureOverlayRecord* captureOverlays = nullptr;
    float uiScale = 1.0f;
    juce::StringArray pendingFiles;
    juce::StringArray droppedFilesLeft; // dropped beside the loaded one, named after its load
    // Shared with the processor, so that a job that is running when this editor closes keeps it.
    std::shared_ptr<PluginFileJobUi> fileJobUi;
    // Written only when the environment asks for it (tests that read the X screen).
    std::unique_ptr<PluginScreenLayout> screenLayout;
    // Commands asked for on other threads, one bit per code, posted by the timer.
    std::atomic<unsigned> requestedCommands{0};
    // Command messages posted and not yet handled (the timer takes requestedCommands whole before
    // it posts them).
    std::atomic<int> commandsInFlight{0};
    // What the pending refresh will do; non-zero exactly while its one message is pending (set by
    // the request that posts it, taken whole by the handler).
    static constexpr unsigned syncRequest = 1u;
    static constexpr unsigned rebuildRequest = 2u;
    static constexpr unsigned repaintRequest = 4u;
    std::atomic<unsigned> refreshRequests{0};
    // True while a refresh runs; when the last one ended. [message thread]
    bool refreshing = false;
    juce::uint32 lastRefreshEndMs = 0;
    int pollsWithoutRequest = 0;
    std::atomic<int> handled[numCommands]{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessAudioProcessorEditor)
};
