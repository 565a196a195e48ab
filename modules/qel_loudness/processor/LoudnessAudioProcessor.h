#pragma once

#include "qel_common/base/PluginMessageThreadPoll.h"
#include "qel_common/base/PluginTrace.h"
#include "qel_common/processor/PluginFileJobUi.h"
#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessFeatures.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/engine/LoudnessListener.h"
#include "qel_loudness/processor/LoudnessExportUi.h"
#include "qel_loudness/state/LoudnessProcessorState.h"
#include "qel_loudness/state/LoudnessStateSlots.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

class LoudnessAudioProcessorEditor;

// The object the host drives. Owns the measuring engine (whose parameter store is the one the host
// parameters drive), the audio file and its player, and hands the engine's interface pointers to
// its observers. It listens to its own engine twice: as the store's host mirror (store changes go to
// the host parameters, outside the store's listener lock) and as a LoudnessListener (engine events go to the host and the editors).
//
// Locks: engineMutex (recursive) comes before every engine mutex. The audio thread only try-locks
// it and outputs silence when it is busy; state save and restore, program switches, file
// operations, the engine reset notice and destruction lock it.
class LoudnessAudioProcessor : public PluginTrace<LoudnessAudioProcessor>,
                               public PluginAudioProcessor,
                               public LoudnessInterfaceManager,
                               public LoudnessListener,
                               public PluginOptionalBase<LoudnessGainChangeWriteFeature, false>
{
public:
    // The product identifier is the state tree's type and so the saved state's root tag:
    // "QELPrismeter" for the plug-in. [message thread]
    explicit LoudnessAudioProcessor(const char* productId);
    // withSidechainBus: a side-chain input bus even in the standalone application (the capture
    // tool renders side-chain files through it).
    LoudnessAudioProcessor(const char* productId, bool withSidechainBus);
    // Closes a loaded file under engineMutex, then tears down; the host no longer processes.
    ~LoudnessAudioProcessor() override;

    // ---- The store the host parameters drive: the engine's ----
    PluginParams& getParams() override { return engine; }
    const PluginParams& getParamsConst() const override { return engine; }

    // ---- Host interface ----
    // Prepares the engine for the host's buses and rate; does nothing while a file is loaded.
    // [message thread]
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // [audio thread] All four run the same block path; a bypassed block is processed like any other.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // The host's programs are the engine's presets. Indices outside the list are ignored.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    // recallPreset of the program's entry.
    void setCurrentProgram(int index) override;
    // Every preset recall, the host's program change and the editor's preset box alike: the
    // engine's recall (LoudnessPrograms::recallPreset) under engineMutex, then the host is told
    // which program is current now and, from the message thread, every value the recall changed
    // (made on another thread, the host would not hear of them). A recall that resets the engine
    // closes a loaded file, as every reset does; the file job UI then tells the user so.
    // [any thread but the audio thread]
    void recallPreset(const juce::var& entry);
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    // Both hold the bridge's state lock, then engineMutex, for the whole operation; the host's
    // setStateInformation comes here. A refused chunk changes nothing and fails with the reason.
    // A restore with a file loaded closes the file first, as a reset does: the engine is the
    // host's again and the restored parameters stand. [message thread, or the host's thread: a VST3 host on Linux calls them on its UI thread]
    void getStateInformation(juce::MemoryBlock& destData) override;
    [[nodiscard]] juce::Result restoreStateInformation(const void* data, int sizeInBytes) override;
    // Main input and main output carry the same layout with at least one channel; the side-chain
    // plays no part.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The block path behind the four overrides. position: the block's first sample on the timeline
    // (-1: none); bypassed is ignored; filePlaying treats the block as played by the file player.
    template <typename T>
    void processBlockImpl(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, std::int64_t position, bool bypassed,
                          bool filePlaying);

    // [message thread] Writes every available parameter into the state tree, with the values of
    // the host parameter objects, without telling this processor's own tree listener; recorded
    // for undo when withUndo.
    void updateStateTree(bool withUndo);

    // Sets every registered host parameter, notifying the host, to the store's value: first the
    // parameters flagged "latency", then the others. [message thread]
    void pushParametersToHost();

    // Floats 101 "gainReduction" and 196 "gainChangeWrite" are transient: never undone, never
    // applied from the state tree, never a reason to refresh.
    bool isTransientParam(int kind, int index) const override;

    // ---- Interface manager hooks: attach to and detach from the engine's two listener lists ----
    void interfacesChanging() override;
    void interfacesChanged() override;
    void observerRemoved(LoudnessInterfaceObserver* observer) override;

    // ---- Engine events ----
    void resetFinished(bool all, bool blockSize, bool noUndo) override;
    void channelLayoutChanged(const std::optional<juce::AudioChannelSet>& hostLayout) override;
    void latencyChanged(int samples) override;
    void refreshRequested() override;
    void rebuildRequested() override;
    void prepared(int, int, bool, double) override {}

    // ---- The loaded file [message thread] ----
    // Jobs run behind this UI (null: on the calling thread without a window, as in capture and
    // test runs). An editor sets one built on the progress window and clears it before it goes.
    // A job keeps its own reference for as long as it runs: the progress window's modal loop
    // dispatches messages, and the host may close the editor meanwhile. So does every other user
    // (a host's program change closes a file on the host's thread while the editor may withdraw
    // its UI on the message thread): the pointer itself is only read and written under a lock.
    // [any thread]
    void setFileJobUi(std::shared_ptr<PluginFileJobUi> ui);
    // Not owned: the caller keeps it alive until it clears it (tests).
    void setFileJobUi(PluginFileJobUi* ui);
    // Withdraws `ui` when it is the one set (an editor that closes); another one stays.
    void releaseFileJobUi(const PluginFileJobUi* ui);
    // The UI a job runs behind, held for as long as the caller keeps the reference (the inline
    // one when none is set).
    std::shared_ptr<PluginFileJobUi> holdFileJobUi() const;
    bool hasFileJobUi() const;
    // Loads the first of the paths (an empty list asks the UI for files) under engineMutex; a
    // load that does not end ready is closed, so the host's input is used again. True when the
    // file is loaded and analysed.
    bool loadAudioFiles(const juce::StringArray& paths);
    // One path, then the optimisation (not part of this product: nothing changes).
    bool loadAudioFile(const juce::String& path);
    // The optimisation of the loaded file under engineMutex; false without a ready file (and,
    // in this product, always: the search is not built).
    bool optimizeAudioFile();
    // When a file is loaded: closes it under engineMutex with the parameters restored, prepares
    // the engine for the host's rate, block size and channels again, resets the meters and asks
    // the editors for a rebuild. Otherwise nothing.
    void closeAudioFile();
    // Whether an audio output runs this processor: prepared by the host or the standalone app's
    // device and not released since. Without one a file cannot play. [any thread]
    bool isAudioOutputOpen() const noexcept { return audioOutputOpen.load(std::memory_order_acquire); }
    // Plays the loaded file from its start, from a file frame (rounded down to whole hops), or
    // stops it (the position stays). Nothing without a ready file.
    void playAudioFile();
    void seekAudioFile(juce::int64 filePosition);
    void stopAudioFile();
    // Whether the loaded file's playback can play in a layout: false without a loaded file or
    // before the player was started for a layout; true when one of the player's layout and
    // `layout` is mono and the other stereo, or when they share a channel type.
    bool readPlaybackBlock(const juce::AudioChannelSet& layout) const;
    // Writes the loaded file, processed by the engine at its rate, as a WAV file (see
    // LoudnessAudioFile::exportFile); the player is started again for the host afterwards.
    [[nodiscard]] LoudnessExportResult exportAudioFile(const juce::File& destination, juce::String& error);
    // The file player's export with its list of written files. With an absolute path: the loaded
    // file is written there (resetList: the exported-files list starts anew; otherwise only that
    // path leaves it first). Without a path (resetList set): with one loaded file the export UI
    // asks for the file to write; with any other number the batch runs: the UI's dialog asks for
    // the folder and the name pattern, then every loaded file in list order is loaded (after the
    // first), optimised and written into the folder as exportFileName(pattern, its path), so no
    // name reaches outside the folder. A batch that cannot be written as asked
    // (LoudnessAudioFile::batchExportRefusal) is refused before its first file and changes
    // nothing. The first failure while writing ends the batch and closes the file; a
    // completed batch moves the first path to the end of the list. Processing is suspended
    // while a file is written; each written path is listed once. Done when the export or the
    // whole batch succeeded; cancelled when the user cancelled a chooser, the batch dialog or a
    // render; failed otherwise. An export without a path that is done tells the user through the
    // file job UI where the files went (exportedTitle, LoudnessAudioFile::exportedText). An
    // exception a listener throws during a render ends the export with the path unlisted, after
    // the suspension, the host layout and the player are restored, and reaches the caller.
    // [message thread, or a thread that may wait for engineMutex]
    LoudnessExportResult exportAudioFiles(const juce::String& path, bool resetList);
    // The title of what the user is told about an export they started.
    static constexpr const char* exportedTitle = "Export audio file";
    // The dialogs of an export without a path (not owned; null: such an export does not start).
    void setExportUi(LoudnessExportUi* ui) { exportUi = ui; }
    LoudnessExportUi* getExportUi() const noexcept { return exportUi; }
    // Why the last export of exportAudioFiles failed or wrote nothing; empty after a success.
    const juce::String& getLastExportError() const noexcept { return lastExportError; }
    // A load or an export is running its job: the file's fields are being written on the job's
    // thread, so readers on the message thread (the progress window's modal loop runs timers)
    // leave them alone until it ends.
    bool isFileJobRunning() const { return fileJobRunning.load(std::memory_order_acquire); }
    // Runs what the audio thread's file playback left for the message thread (a timer calls it
    // every 40 ms; tests call it themselves).
    void serviceFilePlayback();

    // ---- Parts ----
    Loudness& getEngine() { return engine; }
    const Loudness& getEngine() const { return engine; }
    Loudness* getLoudness() { return &engine; }
    std::recursive_mutex& getEngineMutex() { return engineMutex; }
    LoudnessAudioFile& getAudioFile() { return audioFile; }
    LoudnessAudioFilePlaybackState& getPlaybackState() { return playbackState; }
    // The three A/B parameter slots and the active one. [message thread]
    LoudnessStateSlots& getStateSlots() { return stateSlots; }
    int getActiveState() const { return stateSlots.getActiveState(); }
    // Slot n := the current parameters; recall applies slot n as ordinary changes; the active
    // slot is only marked, nothing is stored or recalled. Indices outside 0..2 do nothing.
    void storeStateSlot(int slot) { stateSlots.storeStateSlot(slot, engine, *this); }
    void recallStateSlot(int slot) { stateSlots.recallStateSlot(slot, engine, *this); }
    void setActiveState(int slot) { stateSlots.setActiveState(slot); }

    // Whether the host sees the parameter (a host parameter object exists for the index).
    bool hasFloatParameter(int index) const { return getFloatParameter(index) != nullptr; }
    bool hasIntParameter(int index) const { return getIntParameter(index) != nullptr; }
    bool hasBoolParameter(int index) const { return getBoolParameter(index) != nullptr; }

    // ---- Open editors ----
    // The editor's destructor reports here first: from then on no thread posts to it. The
    // engine's editor-open flag follows the set, and the engine's editor entry moves to another
    // open editor or becomes null.
    void removeEditor(LoudnessAudioProcessorEditor* editor);
    int getNumOpenEditors() const;
    // Rewrites this processor's own interface block (leaving and rejoining the engine's listener
    // lists): with an editor its main GUI's three parts, without one null. [message thread]
    void updateInterfaces(Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                          LoudnessAudioProcessorEditor* editor);

    // [message thread] Resets the meters when a transport start on the audio thread asked for it
    // (a poll on the message thread calls it every 40 ms, whatever thread built the processor).
    void applyPendingMeterReset();
    bool isMeterResetPending() const { return meterResetPending.load(std::memory_order_acquire); }

    // Blocks that could not run through the engine because it threw; they came out silent.
    std::uint64_t getFaultCount() const { return faultCount.load(std::memory_order_relaxed); }

protected:
    // Host to store; a "latencyDeferred" parameter only while the bridge applies a restored state.
    void onHostParameterChanged(int hostIndex, float newValue) override;
    // Asks the editors to pull the change, unless it was the echo of a store change, a meter or a
    // transient parameter.
    void afterHostParameterChanged(int hostIndex, float newValue) override;

private:
    // Clears every channel of every bus unless the buffer is already marked clear.
    template <typename T>
    static void outputSilence(juce::AudioBuffer<T>& buffer);
    // Calls fn(editor) for every open editor under editorsLock.
    template <typename Fn>
    void forEachOpenEditor(Fn&& fn);
    void postToOpenEditors(int commandId);
    // The parts the state save and restore work on.
    LoudnessProcessorStateParts getStateParts();
    // Prepares the engine for the host's rate, largest block and buses, as prepareToPlay does.
    void prepareEngineForHost(double sampleRate, int maximumBlockSize);
    // [message thread, engineMutex held] Closes a loaded file and returns the engine and the
    // window title to the host's; false when no file was loaded.
    bool closeFileForHost();
    // The loaded file's block while it is ready: its playback, or silence when it does not play.
    template <typename T>
    void renderFileBlock(juce::AudioBuffer<T>& buffer);
    void detachFromEngine();
    // One file of exportAudioFiles: suspended processing, then the written path listed once.
    [[nodiscard]] LoudnessExportResult exportListed(const juce::File& destination);
    [[nodiscard]] LoudnessExportResult exportBatch();

    // Guards openEditors: the refresh bridges walk it on any thread while the message thread adds
    // and removes editors. Held only for the walk, never while waiting for anything else.
    mutable std::mutex editorsLock;
    std::set<LoudnessAudioProcessorEditor*> openEditors;
    Loudness engine;
    std::recursive_mutex engineMutex;
    LoudnessAudioFile audioFile;
    LoudnessAudioFilePlaybackState playbackState;
    mutable PluginInlineFileJobUi inlineJobUi;
    LoudnessExportUi* exportUi = nullptr;
    juce::String lastExportError;
    // Guards fileJobUi (the pointer, not the UI): held only to copy or replace it.
    mutable std::mutex fileJobUiLock;
    std::shared_ptr<PluginFileJobUi> fileJobUi;
    std::atomic<bool> audioOutputOpen{false};
    // Set while a load or an export runs its job: the message thread holds engineMutex for it and
    // the job's thread starts the player without taking the mutex.
    std::atomic<bool> fileJobRunning{false};
    int scratchFrames = 0;
    LoudnessStateSlots stateSlots;
    std::atomic<std::uint64_t> faultCount{0};
    std::atomic<bool> meterResetPending{false};
    // A recall on a thread other than the message thread left the program notice to the poll.
    std::atomic<bool> programChangeDue{false};
    // [message thread] Every 40 ms: the meter reset a transport start asked for, and the loaded
    // file's playback service. Runs whatever thread built the processor (a VST3 host builds it on
    // a thread of its own); stopped first by the destructor.
    std::unique_ptr<PluginMessageThreadPoll> messageThreadPoll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessAudioProcessor)
};
