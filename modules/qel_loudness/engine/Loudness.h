#pragma once

#include "qel_common/base/PluginBase.h"
#include "qel_common/base/PluginMessageThreadPoll.h"
#include "qel_common/kit/PluginLookAndFeelLink.h"
#include "qel_common/params/PluginParamsListener.h"
#include "qel_common/state/PluginPlaybackState.h"
#include "qel_loudness/engine/LoudnessEngineClock.h"
#include "qel_loudness/engine/LoudnessFeatures.h"
#include "qel_loudness/engine/LoudnessListener.h"
#include "qel_loudness/engine/LoudnessOptimizationState.h"
#include "qel_loudness/engine/LoudnessSampleFifo.h"
#include "qel_loudness/params/LoudnessParams.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"
#include "qel_loudness/settings/LoudnessChannelArrangements.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "qel_loudness/presets/LoudnessPresets.h"
#include "qel_loudness/settings/LoudnessStoreOwner.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"
#include "qel_loudness/stats/LoudnessReferenceDistribution.h"
#include "qel_loudness/stats/LoudnessStatisticsTable.h"
#include "qel_loudness/spectrum/LoudnessHistory.h"
#include "qel_loudness/timeline/LoudnessTimeline.h"

#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class LoudnessHistograms;
class LoudnessMeter;

// What the block path works on; every field is written under the engine's processMutex.
// The counts are atomics because the editor's queries read them without the lock.
struct LoudnessProcessState
{
    bool startupBypass = false;
    std::atomic<int> numInputs{0};
    std::atomic<int> numOutputs{0};
    std::atomic<int> latency{0};        // rounded look-ahead latency in samples (0 without look-ahead)
    std::atomic<int> delay{0};          // silence the output FIFOs start with: the latency, or one hop
    std::atomic<int> extraLatency{0};   // added to the delay in the reported latency
    std::atomic<int> inputAvailable{0}; // after the last block's push; the display reads it

    std::unique_ptr<LoudnessSampleFifo<float>> inputFifo, sidechainFifo, outputFifo;
    std::unique_ptr<LoudnessSampleFifo<double>> inputFifoDouble, sidechainFifoDouble, outputFifoDouble;

    std::vector<float> perChannel; // one entry per input channel
};

// The engine: at once the module's parameter store, its preset and theme store, its global
// settings and its channel-arrangement store, and the measuring engine that the processor hands
// every block to. Components reach it through plain interface pointers and LoudnessListener.
//
// Lock order: the processor's engineMutex (the owner lock, see setOwnerLock), the engine's listener
// lock, then processMutex, analysisMutex, the history's delivery mutex, historyMutex,
// snapshotMutex; the listener lock is taken only while none of the engine's own mutexes is held,
// and a listener hook may take any of them. The mutexes and the stores they guard are private: code outside the engine reads the
// engine through the entry points under "Reading the engine", which take the locks themselves in
// that order and return quickly, and through the lock-free readouts.
class Loudness : public PluginBase,
                 public PluginAllocMonitor,
                 public PluginParamsListener,
                 public LoudnessStoreOwner,
                 public LoudnessGlobals,
                 public LoudnessChannelArrangements,
                 public LoudnessParams,
                 public LoudnessPresets<PresetType::preset>,
                 public LoudnessPresets<PresetType::theme>,
                 public PluginPlaybackState,
                 public LoudnessOptimizationState,
                 public PluginOptionalBase<LoudnessContourFrequencyResponseFeature, false>,
                 public PluginOptionalBase<LoudnessAdaptiveSPLFeature, false>,
                 public PluginOptionalBase<LoudnessLevelerFeature, false>,
                 public PluginOptionalBase<LoudnessCompensationFeature, false>,
                 public PluginOptionalBase<LoudnessLimiterMeterFeature, false>,
                 public PluginOptionalBase<LoudnessOptimizerCompensationFeature, false>,
                 public PluginOptionalBase<LoudnessSyncFeature, false>,
                 public PluginOptionalBase<LoudnessProgramChangeFeature, false>
{
public:
    // Progress of an optimisation (fraction 0..1); answering false cancels it.
    using ProgressCallback = std::function<bool(float)>;
    // Which parameters a reset leaves untouched: (bank: int, float or bool; index) -> true.
    using ResetFilter = PluginParams::SkipHook;

    // [any thread; a host may build the plug-in on a thread of its own] Builds the stores, resets
    // every parameter to its default, opens the global settings file and only then starts listening
    // to its own parameter store. While a juce::MessageManager exists, starts the timer that applies
    // deferred reactions on the message thread.
    Loudness();
    // Stops the deferred work (stopDeferredWork), waits for a running optimisation, reports
    // optimisation state 3, stops listening to its store and saves the global settings.
    ~Loudness() override;

    // [any thread] Stops the poll of the deferred reactions and waits for a callback in progress
    // on the message thread; afterwards no reaction is deferred any more (they run on the changing
    // thread). An owner calls it before it tears down what its listener hooks use. Idempotent.
    void stopDeferredWork();

    // ---- Listeners ----
    void addLoudnessListener(LoudnessListener* listener) { listeners.add(listener); }
    void removeLoudnessListener(LoudnessListener* listener) { listeners.remove(listener); }
    const LoudnessListenerList& getLoudnessListeners() const { return listeners; }
    // Calls fn(listener) on every listener in list order under the listener read lock; the
    // caller holds none of the engine's mutexes.
    template <typename Fn>
    void callListeners(Fn&& fn) const
    {
        listeners.call(std::forward<Fn>(fn));
    }

    // ---- Playback and optimisation states ----
    // Both store the new state by atomic exchange and tell the listeners (old, new) once per
    // real change, on the calling thread. With a source engine the old value is taken from it,
    // so a state taken over from another engine is not announced.
    void changePlaybackState(int newState, const Loudness* source = nullptr);
    void changeOptimizationState(int newState, const Loudness* source = nullptr);

    // [audio thread, every block]
    void setPlaybackState(int newState) override { changePlaybackState(newState); }
    void setOptimizationState(int newState) override { changeOptimizationState(newState); }

    int getPlaybackState() const { return PluginPlaybackState::getState(); }
    int getOptimizationState() const { return LoudnessOptimizationState::getState(); }

    // Empties the analysis results; a running optimisation is waited for first. Ends in state 0
    // when anything had been analysed (state above 2), announcing each step.
    void clearOptimization() override;
    // The default start: no wait, parallel, a progress callback that never cancels.
    void startOptimizing() override;
    // (defined in engine/LoudnessOptimizer.cpp) Waits for a running optimisation, announces
    // state 3 and then 4 and launches the optimiser on its own thread: on a private copy of the
    // timeline it ranks every block of every selected type and channel (all twelve types with
    // "analyzeAll", else "loudnessTypeV2"; with `parallel` one thread per type and channel) and,
    // when the run was neither cancelled nor interrupted (state still 4), writes the copy's cells
    // back into the timeline and announces state 5 (after releasing the locks). progress (may be
    // empty) hears the ranked share every 10 ms while ranking runs, on the optimiser's thread;
    // false cancels, and a cancelled run writes nothing. With wait, blocks until the run ended
    // and returns false when it was cancelled. A run that cannot get a thread is refused at once:
    // state 3, false.
    bool startOptimizing(bool wait, bool parallel, ProgressCallback progress);

    // ---- Copying another engine's state (engine/LoudnessCopyState.cpp) ----
    // [message thread] Takes over the parameters of other (listeners hear every value that
    // changed, latency-flagged ones first; without other only values outside their range are
    // corrected), its preset name and forced-ranges flag (empty and false without other). Unless
    // parametersOnly, also its channel-arrangement override and host layout (recomputed without
    // notice), its measurement results (timeline, reference distribution, statistics table and
    // range rows, under both engines' analysis locks) and its playback and optimisation states
    // without a state notice; then every listener hears rebuildRequested. The caller holds none
    // of either engine's locks; other may run nothing meanwhile.
    void copyStateFrom(const Loudness* other, bool parametersOnly = false);

    // ---- Distribution ranges from the analysis results (engine/LoudnessOptimizer.cpp) ----
    // Whether the analysis may derive ranges: neither the global setting "loadPresetRanges" nor
    // the loaded preset's "forceLoadPresetRanges" is on.
    bool mayDeriveRanges() const;
    // In states 3 and 4 and when mayDeriveRanges: for each type (13: all twelve), the lowest
    // minimum and the highest maximum of the source range rows of the selected channels (-1: all,
    // one row for a linked type; a missing row counts as -160 .. 40) become every row's
    // distribution range, with their centre and span as its (centre, width). Under analysisMutex.
    void applyOptimizedRanges(int type, int channel);
    // The same conditions: a type (13: all) with a usable reference distribution gets its
    // percentile range as every row's distribution range and (centre, width).
    void applyDistributionRanges(int type);

    // ---- Timeline statistics (defined in engine/LoudnessEngineStatistics.cpp) ----
    // The reference distribution's mapping of a fraction into [low, high] for a type (13: the
    // current type), under analysisMutex.
    float mapFraction(int type, float fraction, float low, float high) const;
    // The target level of a block from its source value and its rank, by "distributionType" for
    // the current type's target range: Reference maps the rank through the reference
    // distribution (when it has the type), Source maps the value linearly from the source range,
    // Uniform and Normal use the rank as it is; clamped to the target range. An infinite rank
    // gives minus infinity. Under analysisMutex.
    float mapToTarget(float sourceValue, float rank) const;
    // The look-ahead of the dynamics side for one block of a timeline (not the engine's: the
    // caller owns it and its locking): the window of |o| + 1 blocks from `block` (o the
    // look-ahead time in blocks; backwards when negative), the statistic of "lookaheadModeV2" over
    // float 0 and over float 2, and the target level that the current type's ranges give the
    // float-0 statistic s: above the source range target maximum + (s - source maximum), inside
    // it the linear mapping onto the target range, below it by "lowLevelTypeV3" (Makeup: target
    // minimum - (source minimum - s), Hold: s + holdOffset, Bypass: s, Gate: s below -160, else
    // -160). *statistic receives s (Peak: the larger, Floor: the smaller of the two statistics).
    // An empty timeline or no finite statistic gives minus infinity.
    float computeLookahead(const LoudnessTimeline& source, int block, int channel, int type, float holdOffset,
                           float* statistic) const;

    // In state 4: blocks until the task has finished, then state 3. Otherwise returns at once.
    // Must not be called while holding analysisMutex or historyMutex.
    void waitForOptimization() override;
    void stopOptimizing() override;

    // ---- Fast whole-file analysis (defined in engine/LoudnessFastAnalysis.cpp) ----
    // [file-loading worker or test thread] Sets optimisation state 2 and adds the magnitude
    // spectrum of every hop of buffer to the Source spectra of the history, as the live analysis
    // would, on one worker per hardware thread (workers > 0: that many; never more than there
    // are 30 s segments). The engine must be prepared and its history configured for the
    // current FFT size and hop; channels the buffer lacks are silence, a last partial hop is
    // analysed as silence. progress (may be empty: never called) hears done / queued samples on
    // this thread every 10 ms; false cancels. Workers run below this thread's priority and
    // hold only their own per-channel sums; those reach the history, under analysisMutex and
    // historyMutex, only when every hop was analysed. True then; false when cancelled, when
    // the optimisation state left 2 meanwhile, or when the history changed its layout: the
    // history is then left as it was. The caller sets the state afterwards (3 in the loader).
    bool fastAnalyze(const juce::AudioBuffer<float>& buffer, const ProgressCallback& progress = {}, int workers = 0);
    // Test hook: runs at the start of every fast-analysis worker, on that worker.
    std::function<void()> onFastAnalysisWorkerStart;

    // ---- Processing state ----
    // Under processMutex: when the engine has channels and a rate, refreshes the processing
    // state (start-up bypass flag, per-channel result rows, scratch reservations).
    virtual void refreshProcessState();
    // Whether blocks pass untouched right after a preparation; the preparation copies the answer
    // into the processing state. The engine answers false (the start-up bypass belongs to the
    // switched-off dynamics); the built-in tests' fixture answers its own flag. The mirror has
    // no caller.
    virtual bool getStartupBypass() const { return false; }
    virtual bool getStartupBypassMirror() const { return false; }

    // Build-time properties: the timeline jumps (restarts its block count) on a reset exactly
    // when the product has no analysis, and on a discontinuity of the host's position exactly
    // when the product is the optimiser.
    static constexpr bool jumpOnReset() { return !LoudnessProduct::hasAnalysis; }
    static constexpr bool jumpOnDiscontinuity() { return LoudnessProduct::isOptimizer; }

    // [any thread] The dynamics transfer curve: the output loudness (LUFS, or dBFS for the peak
    // types) for input x. y is what a level below the source range gives in the Hold (plus
    // offset), Bypass and Gate (at most -160) low-level modes; the pointer is never written.
    // Positive infinity for a "dynamicsType" outside 0..5.
    float compressLoudness(float x, float y, float* unused, float offset) const;
    // [any thread] The same curve in the form the display's transfer-function row asks for it:
    // the output level (dB, the unit of the current loudness type) for an input level, with the
    // second level and the offset of the low-level modes as above.
    float applyTransferCurve(float level, float secondLevel, float offset) const
    {
        return compressLoudness(level, secondLevel, nullptr, offset);
    }

    // Floats 101 "gainReduction" and 196 "gainChangeWrite": readouts that are never kept in the
    // A/B slots or restored from a state.
    static bool isTransientParamFloat(int index)
    {
        return index == PluginParamFloat::gainReduction || index == PluginParamFloat::gainChangeWrite;
    }

    // Under processMutex: refreshes the processing state and rebuilds the FIFOs with the current hop.
    void rebuildFifos();

    // ---- Preparation, block processing and parameter reactions ----
    // [message thread, or the thread of an offline render or test] Stores the largest host block,
    // waits for a running optimisation, refreshes the processing state and re-prepares.
    void prepare(int maxBlockSize, int numInputs, int numOutputs, double sampleRate);
    // Latches the current tempo, then re-prepares under processMutex when the hop, a channel
    // count, the rate or the latency changed, or force is set. Listeners hear latencyChanged
    // after a real re-preparation and prepared always, with no engine mutex held.
    void reprepare(int numInputs, int numOutputs, bool force, double sampleRate);
    // reprepare with the prepared channel counts and the current rate.
    void reprepareCurrent(bool force);

    // [audio thread] The block path. Input, side-chain and output may be one buffer. position is
    // the timeline position of the block's first sample, -1 for none. The output carries the
    // input delayed by exactly getLatencySamples(); a block that cannot reach the engine (not yet
    // prepared, re-preparing, a busy lock, any exception) comes back as silence. Never throws.
    void processBlock(int numInputs, int numOutputs, const juce::AudioBuffer<float>& input,
                      const juce::AudioBuffer<float>& sidechain, juce::AudioBuffer<float>& output,
                      std::int64_t position);
    void processBlock(int numInputs, int numOutputs, const juce::AudioBuffer<double>& input,
                      const juce::AudioBuffer<double>& sidechain, juce::AudioBuffer<double>& output,
                      std::int64_t position);
    // The same buffer serves as input, side-chain and output.
    void processBlock(int numInputs, int numOutputs, juce::AudioBuffer<float>& buffer, std::int64_t position);
    void processBlock(int numInputs, int numOutputs, juce::AudioBuffer<double>& buffer, std::int64_t position);

    // [audio thread] True when the block cannot reach the engine because it re-prepares; the
    // output is then silence (the delay line restarts from silence anyway, and undelayed audio
    // would put the track out of step with the latency the host compensates).
    bool shouldSkipProcessing(int numInputs, int numOutputs, const juce::AudioBuffer<float>& input,
                              juce::AudioBuffer<float>& output);
    bool shouldSkipProcessing(int numInputs, int numOutputs, const juce::AudioBuffer<double>& input,
                              juce::AudioBuffer<double>& output);
    // [audio thread] True when the block's analysis is skipped: no editor open, or "liveMonitoring"
    // off while the transport is not playing (state neither 2 nor 3). Capture, "--test" and
    // "--unit-tests" runs never skip analysis. The audio still runs through the delay line.
    bool shouldSkipAnalysis() const;

    // [message thread] Restarts the history and clears the peak and gain-reduction readouts.
    void resetMeters();
    // [message thread] Empties the four snapshot sources and, unless an analysis or optimisation
    // holds results (state above 2), restarts the history.
    void clearSnapshotsAndHistory();

    // Frames of latency as prepared: delay plus extra latency (same as getLatencyFrames).
    int getLatencySamples() const { return getLatencyFrames(); }
    // The samples the last block left waiting in the input FIFO for the next hop. [any thread]
    int getInputBacklog() const noexcept { return processState.inputAvailable.load(std::memory_order_relaxed); }
    // The latency told to the host: getLatencySamples() with "delayCompensation" on, else 0.
    int getReportedLatency() const { return reportedLatency.load(std::memory_order_relaxed); }
    // Frames by which the block path delays the output as it runs now: the prepared delay while
    // "delayCompensation" is on, 0 while it is off (the audio then passes undelayed). Whatever
    // renders offline and cuts the delay from its start (capture, export, the player's length)
    // cuts this many frames, never getLatencySamples(), which stays the delay line's length
    // either way. Changes only when the engine re-prepares. [any thread]
    int getAppliedDelaySamples() const
    {
        return reportedLatency.load(std::memory_order_relaxed) == 0
                   ? 0
                   : processState.delay.load(std::memory_order_relaxed);
    }

    // Parameter reactions: every change that is not flagged noUndo keeps the processing, the
    // history, the snapshots and the dependent parameters consistent, on the changing thread.
    // Work that would allocate or wait for the block path (re-preparation, history and snapshot
    // rebuilds, distribution ranges, the look and feel) is handed to the message thread when the
    // change comes from any thread but the message thread (host automation inside the process
    // call, a host's own thread for state and programs), outside capture, test and offline runs
    // and as long as a message manager exists; applyDeferredWork runs it there, from the engine's
    // timer, which skips a tick while the owner lock (setOwnerLock) is busy.
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override;
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override;
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override;
    // [message thread] Runs the reactions that audio-thread changes left pending, in the order
    // re-preparation, snapshot and history clearing, history rebuilds, distribution ranges,
    // snapshot enables, theme. Repeated requests of one kind collapse into one run.
    void applyDeferredWork();
    bool hasDeferredWork() const { return deferredWork.load(std::memory_order_acquire) != 0; }
    // Test hook: called on the thread that carries out a heavy parameter reaction, just before it
    // (set it before other threads run).
    std::function<void()> onHeavyReaction;

    // Blocks that came back silent because a lock was busy or something threw inside the engine.
    std::uint32_t getSilencedBlockCount() const noexcept { return silencedBlocks.load(std::memory_order_relaxed); }
    // Hops whose analysis was skipped because the history or analysis lock was busy.
    std::uint32_t getDroppedAnalysisHopCount() const noexcept
    {
        return droppedAnalysisHops.load(std::memory_order_relaxed);
    }

    // ---- Suspension and reset ----
    // Waits for a block that is inside the engine when the first suspender arrives.
    void suspend();
    void resume();
    // The engine's reset: the owner's reset step runs (see setOwnerResetStep), listeners hear
    // aboutToReset, the analysis results are cleared, the
    // parameters return to their defaults (except those the filter keeps), listeners hear
    // resetFinished. The suspension is undone even when a step throws. The owner's lock (see
    // setOwnerLock) is held from start to end.
    void reset(bool all, bool blockSize, bool noUndo, ResetFilter filter);
    // The lock of the object that owns the engine and comes before every engine lock (the
    // processor's engineMutex). Its reset listener takes it, and so do the owner's state restores
    // around the engine's listener calls; a reset takes it before the listener lock, so that the
    // two are always taken in that order. Null: none. The owner lends it for a job that runs on
    // another thread while the owner holds the lock and waits (null meanwhile). [message thread]
    void setOwnerLock(std::recursive_mutex* lock) noexcept { ownerLock.store(lock, std::memory_order_release); }
    // The owner's part of every reset (the processor ends a loaded file's session and gives the
    // file's parameters back): called by reset under the owner's lock, before the listeners hear
    // aboutToReset and outside the listener lock, so it may change parameters. A listener hook may
    // not: a parameter change that re-prepares the engine takes the parameter store's lock, then
    // the listener lock. [message thread] Set once, before the first reset; null: none.
    void setOwnerResetStep(std::function<void()> step) { ownerResetStep = std::move(step); }
    void resetToDefaults(bool all, bool blockSize, bool noUndo) override { reset(all, blockSize, noUndo, nullptr); }

    // Sets "sourceMaxPercentile" to 100 x high, then "sourceMinPercentile" to 100 x low (type 13:
    // the current "loudnessTypeV2"), then waits for an analysis pass in progress (and for a
    // linked type a history pass). Defined in engine/LoudnessEngineTimeline.cpp.
    void setSourcePercentileRange(int loudnessType, double low, double high) override;

    // ---- Look and feel ----
    // The manager the engine's theme parameters drive: the process-wide one (the standalone
    // application's) when it existed at construction, else the engine's own.
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept { return lookAndFeelInUse; }
    // Recolours the manager in use from floats 50..61 and "preferDark"; on a thread other than the
    // message thread (while one runs) the work is left for applyDeferredWork, because palettes are
    // read by painting code.
    void requestThemeUpdate();

    // ---- Clock and parameter-context notice ----
    // Milliseconds since the first use in the process (steady clock), or processed samples /
    // rate x 1000 in capture runs.
    double getEngineTimeMs() const;
    // The engine time in samples at the current rate (rate / 1000 x ms) and in ms; spectra and
    // their events are stamped with the first.
    std::pair<double, double> getEngineTime() const;
    // Raise (kind 1 float, 2 int, 3 bool and index != -1) or clear the notice.
    void notifyParameterContext(int kind, int index);
    // Index of a live float notice (or -1) and the engine time in ms.
    std::pair<int, double> getParameterContext();
    int getIntParameterContext();
    int getBoolParameterContext();
    float getParameterContextFade() const;
    // 1 optimising, 2 results written (while playing), 3 a "--test" run at a position, else 0.
    int getActivityIndicator(int position) const;

    // ---- Time quantities ----
    // The analysis hop, at least 32 (an infinite result, e.g. a zero beat denominator, ends at 32).
    int getBlockSizeSamples() const override;
    int getLookaheadBlocks() const;
    // The look-ahead budget ("lookaheadBudgetUnits") and the look-ahead time ("lookaheadMsV2") in
    // samples, rounded up in single precision; the budget is at least 0, the time has no bound.
    int getLookaheadBudget() const { return LoudnessTimeQuantities::lookaheadBudgetSamples(*this); }
    int getLookahead() const { return LoudnessTimeQuantities::lookaheadSamples(*this); }
    int getLookaheadBlocksPlusOne() const { return getLookaheadBlocks() + 1; }
    // Attack and release in samples ("attackUnits" / "releaseUnits": samples, ms, beats at the
    // current tempo, percent of the look-ahead time), rounded up in single precision, at least 0.
    int getAttack() const { return LoudnessTimeQuantities::attackSamples(*this); }
    int getRelease() const { return LoudnessTimeQuantities::releaseSamples(*this); }
    // The limiter's look-ahead in ms, bounded by the look-ahead budget (0 for a budget of 0).
    float getLimiterLookaheadMs() const { return LoudnessTimeQuantities::limiterLookaheadMs(*this); }
    std::pair<int, float> getLookaheadMsBlocks() const;
    unsigned getBlockIndex(long long samplePosition) const;
    std::pair<int, float> getBlockCount(long long sampleCount) const;

    // ---- Engine queries ----
    // 1 for a linked type (5-9, 11), else the prepared input or output channel count.
    int getInputChannelCountFor(int loudnessType) const;
    int getOutputChannelCountFor(int loudnessType) const;
    // Frames of latency: the delay plus the extra latency of the last preparation.
    int getLatencyFrames() const;
    float getCompensationGainDeltaDb() const;
    // "gainReduction" while "vibeCheck" is on, else the engine's own gain-reduction readout.
    float getGainFieldReadout() const;
    bool isShowingStatistics() const;
    bool isDeltaFieldOrVibeCheck() const;
    bool isBreathOrVibeCheck() const;
    // Waits for a block that is inside the engine to finish.
    void syncWithAudioThread();

    // ---- Contour processors (eq/) ----
    // [audio thread] The block key that the contour processors read once per block and hand to
    // their smoothers, which draw a new dither offset whenever it changes: the processed-sample
    // count, which grows with the blocks the engine takes.
    std::intptr_t blockKey() const noexcept
    {
        return static_cast<std::intptr_t>(processedSamples.load(std::memory_order_relaxed));
    }

    // ---- Level distributions and statistics (defined in engine/LoudnessEngineStatistics.cpp) ----
    // [message thread] Writes the statistics table of the current "loudnessTypeV2" to
    // <legal file name of fileName>.csv in the current working directory, through a temporary file
    // and an atomic rename. False when the name is empty or the file cannot be written.
    [[nodiscard]] bool writeStatisticsCsv(const char* fileName);
    // Under the listener read lock, refreshRequested / rebuildRequested of every listener.
    void broadcastRefreshRequested() const;
    void broadcastRebuildRequested() const;

    // ---- Loudness timeline (defined in engine/LoudnessEngineTimeline.cpp) ----
    // Under analysisMutex: the largest finite float `index` (0..3) of the type over every block
    // and channel; minus infinity when there is none (or for an index outside 0..3).
    float getTimelineMax(int type, int index);
    // getTimelineMax (Peak, 0): the highest sample peak of the timeline in dBFS.
    float getTimelinePeak();
    // The timeline of other (or of this engine) after taking and releasing its analysisMutex, so
    // that an analysis step in progress has finished. For the built-in tests, which then read it
    // unlocked while nothing else analyses.
    const LoudnessTimeline& getGuardedVector(Loudness* other = nullptr);

    // ==== Reading the engine ====
    // The surface the processor, the editor, the state code and the tools read the engine
    // through. Each entry point takes the one lock it needs itself, holds it only for the
    // callback, and never takes the listener lock. A callback must not call back into the
    // engine's locking entry points (the mutexes are not recursive), nor keep a reference to what
    // it was handed.

    // [message thread, worker] Calls fn(const LoudnessTimeline&) under analysisMutex and returns
    // what fn returns. Waits for an analysis step in progress (one hop at most on the audio
    // thread; a whole-file analysis holds it per block).
    template <typename Fn>
    decltype(auto) readTimeline(Fn&& fn) const
    {
        return callLocked(analysisMutex, std::as_const(timeline), std::forward<Fn>(fn));
    }
    // [message thread, worker] A copy of the timeline, taken under analysisMutex.
    LoudnessTimeline copyTimeline() const;

    // [message thread, worker] Call fn(const LoudnessReferenceDistribution&) or
    // fn(const LoudnessStatisticsTable&) under analysisMutex and return what fn returns.
    template <typename Fn>
    decltype(auto) readReferenceDistribution(Fn&& fn) const
    {
        return callLocked(analysisMutex, std::as_const(referenceDistribution), std::forward<Fn>(fn));
    }
    // [message thread, worker] Calls fn(LoudnessReferenceDistribution&) under analysisMutex; a
    // distribution built or loaded elsewhere is moved in this way.
    template <typename Fn>
    decltype(auto) editReferenceDistribution(Fn&& fn)
    {
        return callLocked(analysisMutex, referenceDistribution, std::forward<Fn>(fn));
    }
    template <typename Fn>
    decltype(auto) readStatisticsTable(Fn&& fn) const
    {
        return callLocked(analysisMutex, std::as_const(statisticsTable), std::forward<Fn>(fn));
    }
    // [message thread] Rank (0..1) of x among the distribution list of a type (13: the current
    // "loudnessTypeV2"), under analysisMutex; x clamped to 0..1 when the list is missing.
    float rankInDistribution(int type, float x) const;
    // Rebuilds the target histograms of the histograms (kind 2) for a channel (-1: all) and a type
    // (13: all twelve) from this engine's parameters and its reference distribution, under
    // analysisMutex (see LoudnessHistograms::deriveTargetHistograms). The caller guards the
    // histograms.
    void deriveTargetHistograms(LoudnessHistograms& histograms, int channel, int type) const;

    // [render thread] Try-locks historyMutex and, when it is free, calls fn(LoudnessHistory&)
    // under it and returns true. Returns false at once when the audio thread or a preparation
    // holds it: the frame then draws the picture it drew last. The display's own rows, scratch and
    // pending spectra in the history are the render thread's to write; everything else is read.
    template <typename Fn>
    [[nodiscard]] bool tryReadHistory(Fn&& fn)
    {
        return callIfFree(historyMutex, history, std::forward<Fn>(fn));
    }
    // [message thread] The same, waiting for historyMutex (the audio thread holds it for one hop
    // at most; a preparation for as long as the rebuild takes).
    template <typename Fn>
    decltype(auto) readHistory(Fn&& fn) const
    {
        return callLocked(historyMutex, std::as_const(history), std::forward<Fn>(fn));
    }
    // [message thread] Sets every spectrum peak hold of the history (the four kinds and the
    // combined set) to minus infinity, under historyMutex.
    void resetHistoryPeaks()
    {
        std::lock_guard lock(historyMutex);
        history.resetPeaks();
    }
    // [render thread] Turns the spectrum events due at `now` (engine time in samples) into
    // averaged spectra (FFT outside historyMutex). Returns the number delivered, or -1 without
    // waiting when a preparation is rebuilding the history: the frame then keeps its picture.
    int deliverDueSpectra(double now);
    // [any thread] The engine time (samples) at which the first spectrum event the last delivery
    // left falls due, infinity when it left none (no lock): a block stamps its hops' spectra over
    // the audio's own duration, and they fall due meanwhile.
    double getNextSpectrumTime() const noexcept { return history.getNextEventTime(); }

    // [message thread] Empties the windowed output-peak trackers under historyMutex, so that the
    // peak readouts start again from the next block (the peak meter's click).
    void clearOutputPeaks();

    // [render thread] Try-locks snapshotMutex and, when it is free, calls fn(LoudnessSnapshots&)
    // under it and returns true: the display stores the spectra of the snapshots the user asked
    // for. Returns false at once when the lock is busy; the request stays for the next frame.
    template <typename Fn>
    [[nodiscard]] bool tryUpdateSnapshots(Fn&& fn)
    {
        return callIfFree(snapshotMutex, snapshots, std::forward<Fn>(fn));
    }

    // [message thread, worker] Calls fn(const LoudnessSnapshots&) under snapshotMutex and returns
    // what fn returns.
    template <typename Fn>
    decltype(auto) readSnapshots(Fn&& fn) const
    {
        return callLocked(snapshotMutex, std::as_const(snapshots), std::forward<Fn>(fn));
    }
    // [message thread] The snapshot store as a "Snapshots" tree for the store's channel count
    // (the prepared input count, at most LoudnessSnapshots::maxChannels, or what the last
    // restore read; no children when nothing is stored), and the store read back from such a
    // tree; a damaged tree changes nothing and is reported in the result. Both under
    // snapshotMutex.
    juce::ValueTree writeSnapshotState() const;
    [[nodiscard]] juce::Result readSnapshotState(const juce::ValueTree& tree);

    // ---- Lock-free readouts [any thread] ----
    // Written by the audio thread after every block (and reset by resetMeters), read without a
    // lock; relaxed loads, so the values of one call may come from neighbouring blocks.
    struct Readouts
    {
        float outputPeakDb;             // dBFS; minus infinity: no output yet
        float outputPeakHoldDb;         // dBFS, windowed maximum of the output peak
        float gainReductionDb;          // dB, the engine's own gain change
        float gainReductionReadout;     // dB, current gain reduction of the peak meter
        float gainReductionHoldReadout; // dB, held gain reduction; minus infinity: none
    };
    Readouts getReadouts() const noexcept;
    // The input and output channel counts of the last preparation (0 before the first).
    int getPreparedInputCount() const noexcept override
    {
        return processState.numInputs.load(std::memory_order_relaxed);
    }
    int getPreparedOutputCount() const noexcept { return processState.numOutputs.load(std::memory_order_relaxed); }
    // Largest host block announced by the last prepare. [message thread]
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    // True while a re-preparation rebuilds the FIFOs and the history; blocks are silent then.
    bool isRepreparing() const noexcept { return repreparing.load(std::memory_order_acquire); }
    int getSuspendCount() const noexcept { return suspendCount.load(); }

    // ---- Flags the processor and the file tools set ----
    // [message thread] Whether an editor is open; without one the block path skips the analysis.
    void setEditorOpen(bool open) noexcept { editorOpen.store(open); }
    bool isEditorOpen() const noexcept { return editorOpen.load(); }
    // Set while a loaded file is exported or a built-in test feeds a file through the engine: the
    // activity indicator stays 0 and the calling thread takes the engine's locks as an offline
    // render does.
    void setOfflineProcessing(bool offline) noexcept { offlineProcessing.store(offline); }
    bool isOfflineProcessing() const noexcept { return offlineProcessing.load(); }
    // Raised by offline readers (the built-in tests) while they feed the silent tail that follows
    // the end of their input; read by the playback paths.
    bool getTailFlag() const noexcept { return tailFlag.load(); }

    // [message thread, worker] Calls fn(LoudnessOptimizationState&) under analysisMutex: the
    // per-channel range rows of the analysis results (source ranges, distribution ranges and
    // centres), which the analysis and the optimiser write under that lock.
    template <typename Fn>
    decltype(auto) editAnalysisRanges(Fn&& fn)
    {
        return callLocked(analysisMutex, static_cast<LoudnessOptimizationState&>(*this), std::forward<Fn>(fn));
    }

    // ---- Spectrum history ----
    // The history's settings from the parameters: hop, history and guard lengths, input channels,
    // FFT size, window type and Kaiser beta.
    LoudnessHistorySettings getHistorySettings() const;
    // Prepares the history under its delivery mutex and historyMutex; the caller holds neither.
    // Also copies bools 4 "histogramHold" and 84 "showSpectrumPeak" to the history. A
    // reconfiguration empties the output-peak windows and sets the two output peak readouts to
    // minus infinity.
    void prepareHistory(bool reconfigure, bool clear);

    // The meters of the switched-off dynamics (the limiter's and the peak-ratio display's),
    // taken under processMutex. Nothing in this product creates them, so both are null.
    std::shared_ptr<const LoudnessMeter> getFirstMeter() const;
    std::shared_ptr<const LoudnessMeter> getSecondMeter() const;

    // ---- Channel arrangements (defined in engine/LoudnessPreparation.cpp) ----
    // [message thread] Called by the processor's preparation with the main bus's layout and by
    // file loading and export: stores it (none clears it), recomputes the arrangement with
    // notification, then tells every listener under the listener read lock. Takes the owner lock
    // first, as a reset does: the processor's listener restarts a loaded file's player under it.
    void setHostChannelLayout(const std::optional<juce::AudioChannelSet>& layout);

    // ---- Spectrum snapshots (defined in engine/LoudnessEngineSnapshots.cpp) ----
    // [message thread] Turns the target's snapshot on (outside the lock: the parameter reaction
    // takes it), then copies every stored row of `from` into `to` under snapshotMutex.
    void copySnapshot(MeasurementType from, MeasurementType to);
    // The menu's copies: from Source to `to` (Target or Output), and so on.
    void copySnapshotFromSource(MeasurementType to) { copySnapshot(MEASUREMENT_TYPE_SOURCE, to); }
    void copySnapshotFromTarget(MeasurementType to) { copySnapshot(MEASUREMENT_TYPE_TARGET, to); }
    void copySnapshotFromOutput(MeasurementType to) { copySnapshot(MEASUREMENT_TYPE_OUTPUT, to); }
    // [message thread] The work of the snapshot file dialogs (editor/LoudnessSnapshotDialogs). An
    // import checks the file first and changes nothing when it is no usable snapshot file;
    // otherwise it turns the type's snapshot on and reads the file into it under snapshotMutex.
    [[nodiscard]] juce::Result exportSnapshotFile(MeasurementType type, const juce::File& file);
    [[nodiscard]] juce::Result importSnapshotFile(MeasurementType type, const juce::File& file);
    // Under snapshotMutex: whether the type holds at least one stored row. An export without one
    // writes nothing and is not reported.
    bool hasSnapshot(MeasurementType type);
    // [any thread] Changes whenever a stored snapshot row may have changed (no lock).
    std::uint64_t getSnapshotGeneration() const noexcept { return snapshots.getGeneration(); }

protected:
    // The channel-arrangement base's change hook refreshes the processing state.
    void arrangementChanged() override { refreshProcessState(); }

    // Set by an offline reader while it feeds the tail after its input (see getTailFlag).
    std::atomic<bool> tailFlag{false};

private:
    // The owner lock held (recursively, when this thread holds it already), or nothing without one.
    std::unique_lock<std::recursive_mutex> lockOwner() const;
    // fn(store) under mutex, returning what fn returns.
    template <typename Store, typename Fn>
    static decltype(auto) callLocked(std::mutex& mutex, Store& store, Fn&& fn)
    {
        std::lock_guard lock(mutex);
        return std::forward<Fn>(fn)(store);
    }
    // The render thread's try-lock: fn(store) under mutex when it is free, else false at once.
    template <typename Store, typename Fn>
    static bool callIfFree(std::mutex& mutex, Store& store, Fn&& fn)
    {
        std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        std::forward<Fn>(fn)(store);
        return true;
    }
    // Tells every listener event(old, current) when the two differ.
    void announceStateChange(int old, int current, void (LoudnessListener::*event)(int, int)) const;
    // Tests that must stand in for a block in progress or fill a store directly go through
    // LoudnessTestAccess (tests/support).
    friend struct LoudnessTestAccess;

    // ---- The stores' view of the engine (LoudnessStoreOwner) ----
    // The stores among the bases reach the engine only through these and through
    // getPreparedInputCount, waitForHistoryPass and setSourcePercentileRange.
    LoudnessParams& getParameterStore() override { return *this; }
    LoudnessGlobals& getGlobalSettings() override { return *this; }
    std::unique_lock<std::mutex> lockBlockPath() override { return std::unique_lock(processMutex); }

    // ---- Guarded stores and their locks (lock order at the top of the class) ----
    // Held for a whole block and while the FIFO set is rebuilt.
    mutable std::mutex processMutex;
    // The hop analysis, the timeline, the optimiser results, the distribution lists and the
    // statistics table.
    mutable std::mutex analysisMutex;
    // The spectrum history (see LoudnessHistory for the delivery's own mutex).
    mutable std::mutex historyMutex;
    // The snapshot store.
    mutable std::mutex snapshotMutex;

    // Per-block measurements of every type and channel; read and written under analysisMutex,
    // freed or regrown also under historyMutex. Empty until a measurement or a test fills it.
    LoudnessTimeline timeline;
    LoudnessReferenceDistribution referenceDistribution; // under analysisMutex
    LoudnessStatisticsTable statisticsTable;             // under analysisMutex
    // Averaged spectra of Source, Target and Output.
    LoudnessHistory history{historyMutex};
    LoudnessSnapshots snapshots; // under snapshotMutex

    // ---- Flags and readouts shared with the audio thread ----
    std::atomic<bool> repreparing{false};
    std::atomic<int> suspendCount{0};
    std::atomic<bool> offlineProcessing{false};
    std::atomic<bool> editorOpen{true};
    std::atomic<float> gainReductionDb{0.0f};
    std::atomic<float> outputPeakDb{-std::numeric_limits<float>::infinity()};
    std::atomic<float> outputPeakHoldDb{-std::numeric_limits<float>::infinity()};
    std::atomic<float> gainReductionReadout{0.0f};
    std::atomic<float> gainReductionHoldReadout{-std::numeric_limits<float>::infinity()};
    std::atomic<std::uint32_t> silencedBlocks{0};
    std::atomic<std::uint32_t> droppedAnalysisHops{0};

    // Largest host block announced by the preparation.
    int maxBlockSize = 0;
    // The block size the current FIFO rows reserve for; longer host blocks are processed in
    // chunks of this size. Under processMutex.
    int fifoBlockSize = 0;

    // Owned by the engine, read and written under processMutex.
    LoudnessProcessState& getProcessState() { return processState; }
    // Replaces the six FIFOs for the state's channel counts, hop (0: keep the current hop),
    // latency and delay; every output row starts with `delay` positionless zeros. Called with
    // processMutex held. The rate does not influence the result.
    void setupFifos(LoudnessProcessState& state, int hop, double sampleRate);
    // The decision and the rebuild; called with processMutex held through `guard`, returns with
    // it released. A guard that does not hold the lock throws std::system_error (EPERM).
    void prepareInternal(std::unique_lock<std::mutex>& guard, int numInputs, int numOutputs, bool force,
                         double sampleRate);
    // Rank of x among a type's distribution list (13: the current type); caller holds analysisMutex.
    float getDistributionRank(int type, float x) const;
    // Takes and releases historyMutex: a delivery or an analysis pass in progress has finished.
    void waitForHistoryPass() const override;
    // Takes and releases analysisMutex: an analysis step in progress has finished.
    void waitForAnalysisPass() const;

    // ---- Block path, preparation and deferred reactions ----
    template <typename T>
    struct FifoSet;
    template <typename T>
    void processBlockImpl(int numInputs, int numOutputs, const juce::AudioBuffer<T>& input,
                          const juce::AudioBuffer<T>& sidechain, juce::AudioBuffer<T>& output, std::int64_t position);
    template <typename T>
    void processChunk(FifoSet<T> fifos, int numInputs, int numOutputs, const juce::AudioBuffer<T>& input,
                      const juce::AudioBuffer<T>& sidechain, juce::AudioBuffer<T>& output, int offset, int n,
                      std::int64_t position, bool analyse, bool& historyCleared);
    // [audio thread] One channel of a chunk from the input to the output without the delay:
    // silence when muted, else the input gain and, when the channel takes it, the output gain.
    template <typename T>
    void passThrough(const juce::AudioBuffer<T>& input, juce::AudioBuffer<T>& output, int channel, int offset,
                     int count, const ChannelFlags& flag) const noexcept;
    template <typename T>
    bool shouldSkipProcessingImpl(juce::AudioBuffer<T>& output);
    template <typename T>
    void feedAnalyzer(int channel, int type, const T* samples, int count);

    enum DeferredWorkBits : unsigned
    {
        deferredReprepare = 1u << 0,
        deferredReprepareForced = 1u << 1,
        deferredClearSnapshotsAndHistory = 1u << 2,
        deferredHistoryRebuild = 1u << 3,      // prepare the history (true, true)
        deferredHistoryResize = 1u << 4,       // prepare the history (false, false)
        deferredSnapshotSource = 1u << 5,      // bit 5 + source (0, 2, 3): re-apply that enable
        deferredDistributionMinMax = 1u << 9,  // ranges from floats 107 and 108
        deferredDistributionCentre = 1u << 10, // ranges from floats 109 and 110
        deferredThemeUpdate = 1u << 11,        // recolour the look and feel from the parameters
    };
    // True on a thread that must neither wait for a lock held long nor allocate.
    bool isRealtimeCaller() const;
    // True when a structural reaction must not run on the calling thread.
    bool mustDeferReaction() const;
    // True when the look and feel must be recoloured by the message thread instead.
    bool mustDeferThemeUpdate() const;
    // Calls onHeavyReaction when set.
    void noteHeavyReaction() const
    {
        if (onHeavyReaction)
            onHeavyReaction();
    }
    // Runs the work now or leaves it for applyDeferredWork.
    void requestReprepare(bool force);
    void requestHistoryPrepare(bool reconfigure);
    void requestClearSnapshotsAndHistory();
    void requestSnapshotEnable(int source);
    // Writes the (minimum, maximum) and (centre, width) tables of the current "loudnessTypeV2"
    // (13: all twelve types) for every channel, from floats 107 and 108 or from 109 and 110.
    void updateDistributionRanges(bool fromCentre);
    void requestDistributionRanges(bool fromCentre);
    std::atomic<bool> lastDistributionFromCentre{false};

    // Snapshot store joins: sizing, enabling and clearing of the snapshot sources. Called with
    // snapshotMutex held.
    void resizeSnapshotStore(int numChannels);
    void enableSnapshotSource(int source, bool enabled);
    void clearSnapshotSources();

    std::atomic<int> reportedLatency{0};
    std::atomic<unsigned> deferredWork{0};
    // The double path's hop converted to float for the analysis windows; sized at preparation.
    std::vector<float> analysisScratch;
    // [message thread] The poll's callback: a look and feel update alone runs at once, without the
    // owner lock; any other work runs through applyDeferredWork unless the owner lock is busy.
    void runDeferredWork();
    static constexpr int deferredWorkIntervalMs = 40;
    // Made by the constructor, stopped by stopDeferredWork; other threads read deferralAvailable.
    std::unique_ptr<PluginMessageThreadPoll> deferredWorkPoll;
    std::atomic<bool> deferralAvailable{false};

    struct OptimizationTask;
    static void runOptimizationTask(OptimizationTask& task);
    // The optimiser's innermost step: ranks blocks [start, end) of (type, channel) in the task's
    // timeline copy (floats 1 and 3).
    void computePercentileRanks(OptimizationTask& task, int type, int channel, int start, int end) const;
    // The work of one (type, channel) pair of a run.
    void rankPair(OptimizationTask& task, int type, int channel) const;
    void refreshProcessStateLocked();

    LoudnessProcessState processState;
    std::shared_ptr<LoudnessMeter> firstMeter, secondMeter;
    std::shared_future<void> optimizationFuture; // copied out under analysisMutex, waited on outside it
    LoudnessListenerList listeners;
    std::atomic<std::recursive_mutex*> ownerLock{nullptr};
    std::function<void()> ownerResetStep;
    std::vector<float> blockScratch;

    LoudnessParameterContext parameterContext;
    // The engine's own look-and-feel manager and the one its theme parameters drive.
    PluginLookAndFeelManagerPtr lookAndFeelCache;
    PluginLookAndFeelManager* lookAndFeelInUse = nullptr;
    const LoudnessEngineClock::Clock::time_point created;

    JUCE_DECLARE_NON_COPYABLE(Loudness)
};

// Zeroes every channel and flags the buffer clear, also when it was flagged clear already (a
// buffer written through raw pointers keeps its flag). The built-in tests prepare buffers with it.
void clearAllChannels(juce::AudioBuffer<float>& buffer);
