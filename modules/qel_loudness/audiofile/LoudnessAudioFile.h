#pragma once

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/processor/PluginFileJobUi.h"
#include "qel_common/state/StateMachine.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

class LoudnessAudioFilePlaybackState;

// Load state of the processor's audio file: the processor uses the host's audio only below ready.
// Saving (an export's render) counts as loaded; the player does not play meanwhile.
enum class AudioFileState : int
{
    none = 0,
    loading = 1,
    ready = 2,
    saving = 4
};

// Fade state of the file player.
enum class AudioFadeState : int
{
    steady = 0,
    fadingIn = 1,
    fadingOut = 2
};

class PluginAudioFileState : public StateMachine<AudioFileState>
{};

// What an export came to: the file was written, the user cancelled it (there is nothing to tell),
// or it failed (the reason is told beside the result). True only when the file was written.
class LoudnessExportResult
{
public:
    enum class Kind
    {
        done,
        cancelled,
        failed
    };
    constexpr LoudnessExportResult(Kind resultKind) noexcept : kind(resultKind) {}
    constexpr Kind getKind() const noexcept { return kind; }
    constexpr bool wasCancelled() const noexcept { return kind == Kind::cancelled; }
    constexpr explicit operator bool() const noexcept { return kind == Kind::done; }
    constexpr bool operator==(const LoudnessExportResult&) const noexcept = default;

private:
    Kind kind;
};

// The processor's audio file: loaded whole into memory at its own rate, analysed into the
// engine's Source spectra, played through the engine by the player, exported as WAV.
//
// Loading (loadFiles) runs on the message thread with the processor's engine mutex held (the
// audio thread then outputs silence); its job runs behind the job UI's progress box, on that
// box's thread, or on the calling thread without a box. Loading re-prepares the engine at the
// file's rate and channel count and switches four display parameters for the file; closing
// writes them back.
class LoudnessAudioFile : public LoudnessInterfaces<false, false, false, false>,
                          public PluginAudioFileState,
                          public PluginAudioFileData,
                          public StateMachine<AudioFadeState>::StateMachineListener
{
public:
    // Texts of the progress box.
    static constexpr const char* loadingTitle = "loading audio source ...";
    static constexpr const char* readingStatus = "reading audio samples ...";
    static constexpr const char* analyzingStatus = "analyzing spectrum ...";
    static constexpr const char* unreadableStatus = "Error: Failed to read file (unsupported file type?)";
    // A dropped or chosen path whose bytes are not UTF-8 (JUCE hands those over as they are): JUCE
    // would read some of its bytes as other characters ("/" and "." included) and walk the path
    // past its end, so it never becomes a juce::File.
    static constexpr const char* malformedNameStatus = "Error: The file name is not valid UTF-8 text.";
    static constexpr const char* openDialogTitle = "Select an audio file";
    static constexpr const char* optimizingTitle = "optimizing audio file ...";
    static constexpr const char* optimizingStatus = "optimizing loudness ...";
    static constexpr const char* savingTitle = "saving audio file ...";
    static constexpr const char* renderingStatus = "rendering audio file ...";
    static constexpr const char* productName = "QEL Prismeter";
    // The question before a loaded file's samples take more than PluginAudioFileData's
    // confirmAboveBytes of memory (a few kilobytes of FLAC can hold hours of silence).
    static constexpr const char* largeFileTitle = "Large audio file";
    static constexpr const char* largeFileConfirm = "Load";
    static constexpr const char* largeFileCancel = "Cancel";
    // Told after a load whose decoder read damaged frames as silence (the reader's sentence).
    static constexpr const char* damagedFileTitle = "Damaged audio file";
    // Why nothing loaded when the user cancelled the load while the file was read.
    static constexpr const char* cancelledStatus = "Not loaded: the load was cancelled.";
    // Why an export that the user cancelled wrote nothing.
    static constexpr const char* exportCancelledText = "The export was cancelled.";
    // Longest file name shown whole in the window title; longer ones are cut to 72 + "...".
    static constexpr int longestTitle = 75;
    static constexpr int cutTitleLength = 72;

    LoudnessAudioFile() = default;
    // A file that is still open is closed once more, without a player.
    ~LoudnessAudioFile() override;

    // ---- Loading ----
    // [message thread, processor's engine mutex held] Loads the first of `paths` (replaceList:
    // the file's path list becomes `paths`; otherwise the list is kept, and an empty `paths`
    // loads the first of the kept list) and returns true when it was read and analysed (state
    // ready). The file is read whole into a buffer of its own before it replaces what is loaded:
    // a file that cannot be opened, has no frames, does not fit a buffer or the memory limit, or
    // fails to decode is refused with an "Error: ..." status, and one whose large-file question is
    // declined or whose reading is cancelled ends with the reason as the last status; in each case
    // nothing changes and a loaded file stays loaded. A cancel during the analysis (the new file
    // has replaced the loaded one by then), up to the moment the box stops offering it once the
    // analysis is done, brings the loaded file back, analysed again and shown as it was (Cancel
    // does not stop that analysis; the box closed from outside, as by the application quitting,
    // does); without one, a file whose analysis fails or is cancelled leaves the state at loading
    // for the caller to close. The window title names the new file once the load has succeeded.
    // The player is then started again for the host. A file loaded with frames its decoder read
    // as silence (damage stepped over) is loaded, and the user is told how much
    // (PluginFileJobUi::tellUser).
    [[nodiscard]] bool loadFiles(LoudnessAudioFilePlaybackState& player, const juce::StringArray& paths,
                                 bool replaceList, PluginFileJobUi& ui);
    // The wildcard of every registered format ("*.wav;*.bwf;...").
    juce::String getWildcard();

    // The player's question dialog: shows `status` on the job's progress box, asks `message`
    // through the job UI (a button per text that is not null) and, when the user confirms, runs
    // `action` on the message thread and returns its result; any other answer (or no window to
    // answer in) returns false without calling it. [any thread: the question and the action run
    // on the message thread while a calling thread waits]
    static bool showWarningDialog(PluginFileJobUi& ui, PluginFileJobProgress& progress, const juce::String& statusText,
                                  const juce::String& title, const juce::String& message, const char* confirmText,
                                  const char* cancelText, const std::function<bool()>& action);
    // The large-file question: the memory the samples take and the length they hold, at least
    // (atLeast, while a compressed file is still being decoded) or exactly, and the memory taken
    // together with heldBytes, the loaded file's, when there is one.
    static juce::String largeFileQuestion(juce::int64 bytes, juce::int64 frames, double rate, int channels,
                                          bool atLeast, juce::int64 heldBytes = 0);
    // Why nothing loaded when the large-file question was declined (or nobody could answer it).
    static juce::String notConfirmedStatus(juce::int64 bytes, bool atLeast);

    // Stops and resets the player when one is given, returns to "none", writes the saved
    // parameters back when asked and frees the samples. [message thread, under the processor's
    // engine mutex]
    void close(LoudnessAudioFilePlaybackState* player, bool restoreParameters);

    // Copy the four display parameters that loading changes out of the store, and back in.
    void saveParameters();
    void restoreParameters();

    // The loader job's two stages. [job thread]
    // Reads the file whole into `incoming` (which takes the reader's format), samples that are not
    // numbers silenced; what is loaded stays as it is. False with incoming.readError set when the
    // file is refused or fails to decode, with it empty when the read was cancelled or a question
    // declined.
    [[nodiscard]] bool readSamples(juce::AudioFormatReader& reader, PluginAudioFileData& incoming,
                                   const std::function<bool(double)>& progress);
    bool analyze(LoudnessAudioFilePlaybackState& player, const std::function<bool(double)>& progress);

    // ---- Playback (the player's transport) ----
    // Stores a seek for the next block (rounded down to whole hops when asked), fading out first
    // when fades are on and the player plays. [any thread but the audio thread, except as the
    // block step's own loop]
    void preparePlayback(LoudnessAudioFilePlaybackState& player, juce::int64 position, bool roundToBlock);
    // Plays from frame 0, or from a position (-1: from where it is); prepare the history, seek the
    // resampler, fade in and set playing. [message thread, engine mutex held]
    void restartPlayback(LoudnessAudioFilePlaybackState& player);
    void seekPlayback(LoudnessAudioFilePlaybackState& player, juce::int64 position);
    void seekPlayback(LoudnessAudioFilePlaybackState& player, juce::int64 position, bool roundToBlock);
    // Stops playing (the position stays); with fades on and not immediate, fades out first and
    // waits 150 ms for the audio thread, so the caller must not hold the engine mutex then.
    // [message thread]
    void stopPlayback(LoudnessAudioFilePlaybackState& player, bool immediate);

    // [audio thread, processor's engine mutex held] One host block of the playing file into
    // `output` (the main output bus): seeks, the restart check, end of file and looping, fades,
    // the channel map. Not active: silence. Work that would allocate (a restart for a new host
    // rate or layout, a second resampler seek before the spare is ready, the history's restart
    // at a seek, listener notices) is left to serviceFromMessageThread; the block is silent
    // while a restart or a resampler seek waits. On a thread that may allocate (the message
    // thread, offline renders, capture and test runs) a waiting restart or seek is done at once.
    void renderPlaybackBlock(LoudnessAudioFilePlaybackState& player, juce::AudioBuffer<float>& output, bool active);
    // [message thread, engine mutex held] Runs what the block step left: restart, resampler
    // seek, spare converter, history restart, listener notice. hostRate and hostBlockSize are the
    // processor's.
    void serviceFromMessageThread(LoudnessAudioFilePlaybackState& player, double hostRate, int hostBlockSize);

    // ---- Window title ----
    // A name of at most 75 characters whole, a longer one cut to 72 + "...", none: the product.
    static juce::String windowTitleFor(const juce::String& fileName);
    void setWindowTitle(PluginFileJobUi& ui, const juce::String& fileName);

    // ---- Optimising and exporting ----
    // The optimisation search is not built in this product: false unless ready, and false after
    // an empty job otherwise; nothing changes. [message thread, engine mutex held]
    bool optimize(PluginFileJobUi& ui);
    // [message thread, engine mutex held] Renders the loaded file through the engine at its
    // rate (no resampling, no fades) and writes it as a 32-bit float WAV to `destination`,
    // through a temporary file in the same folder that is renamed over it only when complete;
    // the loaded file itself is never overwritten. The player is stopped and the state stays
    // ready. Cancelled or failed with `error` set (nothing left under the name) unless done.
    // The state is saving while the render runs. Notices the render sends (the file's layout as
    // the engine's host layout, the engine's playback state while rendering offline) reach the
    // engine's listeners on this thread; one that throws ends the export after the same clean-up
    // (nothing left under the name, state ready, player stopped) and its exception reaches the
    // caller, also when the job ran behind a progress window on a thread of its own.
    LoudnessExportResult exportFile(LoudnessAudioFilePlaybackState& player, const juce::File& destination,
                                    PluginFileJobUi& ui, juce::String& error);
    // The export with the exported-files list, through the player's processor
    // (LoudnessAudioProcessor::exportAudioFiles: processing suspended for the whole render, the
    // host layout and the player restored afterwards). With a path: resetList starts the list
    // anew, otherwise only that path leaves it first; it is listed again only when written.
    // False without a processor. [message thread or a thread that may wait for the engine mutex]
    bool exportFile(LoudnessAudioFilePlaybackState& player, const char* path, bool resetList);
    // The output name for an input path: the pattern with every "%filename%" replaced by the
    // input's name without its extension, then ".wav". Path separators become "_", ".." is
    // dropped and leading dots and spaces go, so the name stays inside the folder it is made in
    // and is not hidden (nor read as a home folder: no leading "~"); an empty result is "export".
    static juce::String exportFileName(const juce::String& pattern, const juce::String& inputPath);
    // The batch's output file for an input: exportFileName's name directly inside `folder`.
    static juce::File exportFileIn(const juce::File& folder, const juce::String& pattern,
                                   const juce::String& inputPath);
    // Why a batch of `inputs` into `folder` under `pattern` cannot be written as asked, naming the
    // files (empty when it can): a folder that is not a full path, two inputs that would get one
    // output (the second would replace the first: one name in two formats or two folders, or a
    // pattern without "%filename%"), or an output that would replace one of the inputs.
    static juce::String batchExportRefusal(const juce::String& folder, const juce::String& pattern,
                                           const juce::StringArray& inputs);
    // What the user is told when an export they started has finished: where the file went ("The
    // audio file was exported to <path>."), or for several how many went where ("3 audio files
    // were exported to <folder>: a.wav, b.wav, c.wav."; full paths when they went to several
    // folders; the first ten named, then how many more). Empty for none.
    static juce::String exportedText(const juce::StringArray& outputs);
    // Output paths of the exports made since the list was last cleared, in export order, each
    // once. [message thread]
    juce::StringArray& getExportedFiles() noexcept { return exportedFiles; }

    // ---- Flags ----
    // Fades around starts, stops and seeks (off unless a test sets them).
    std::atomic<bool> fadesEnabled{false};
    // Set while exporting: the player reads at the file's rate without resampling or fades.
    std::atomic<bool> exporting{false};
    // Read the samples without the engine (set by nothing in this product; cleared by reading
    // and by close).
    std::atomic<bool> directRead{false};

    // The file state is ready (or above) / none / saving (an export renders).
    bool isFileLoaded() const { return getState() >= AudioFileState::ready; }
    bool isFileClosed() const { return getState() == AudioFileState::none; }
    bool isFileSaving() const { return getState() == AudioFileState::saving; }
    // The player's output layout (unset before the player was started for a file) and whether it
    // plays; both of the given player.
    std::optional<juce::AudioChannelSet> getPlaybackChannelSet(const LoudnessAudioFilePlaybackState& player) const;
    bool isPlaying(const LoudnessAudioFilePlaybackState& player) const;

    // The status line of the last job (the last text it showed).
    juce::String getLastStatus() const { return lastStatus; }

    void fadeStateChanged(AudioFadeState, AudioFadeState) {}

private:
    // The loaded file's memory that the question names beside a new file's `bytes`: `held` when
    // the two together, not the new file alone, pass confirmAboveBytes, else none.
    juce::int64 askedFor(juce::int64 bytes, juce::int64 held) const;
    // Opens `path`; on success the reader and an empty error. [job or message thread]
    std::unique_ptr<juce::AudioFormatReader> openReader(const juce::String& path, juce::String& error);
    // Prepares player and engine for the file's format. [job thread]
    void startForFile(LoudnessAudioFilePlaybackState& player);
    // Ends a load refused before it replaced anything: a loaded file stays as it was; without one
    // the engine is told that no file is there. Returns false. [message thread]
    bool endRefusedLoad();
    void registerFormats();
    // The export's render into `target` (the job of exportFile). [job thread]
    [[nodiscard]] LoudnessExportResult writeExport(PluginDurableFile& target, PluginFileJobProgress& progress,
                                                   juce::String& error);
    void setStatus(PluginFileJobProgress& progress, const juce::String& text);
    void notifyRebuild();
    // Ends the parameter notice over the display: a load or an export is no parameter change.
    void clearParameterNotice();
    int hopSize() const;
    // Whether the thread running a block may do what a real-time thread hands over.
    bool blockMayAllocate() const;

    struct SavedParameters
    {
        bool histogramHold = false;
        bool showStats = false;
        bool liveMonitoring = false;
        int rasterType = 0;
        bool saved = false;
    };
    SavedParameters savedParameters;
    // The four display parameters as they are now, and set to `values`. [engine set]
    SavedParameters displayParameters() const;
    void showParameters(const SavedParameters& values);
    juce::String lastStatus;
    juce::StringArray exportedFiles;
    // What the block step left for the message thread.
    std::atomic<bool> restartRequested{false};
    std::atomic<int> deferredResamplerSeek{-1};
    std::atomic<bool> historyRestartRequested{false};
    std::atomic<bool> rebuildNoticeRequested{false};

    JUCE_DECLARE_NON_COPYABLE(LoudnessAudioFile)
};
