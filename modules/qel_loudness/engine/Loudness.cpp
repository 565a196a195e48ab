#include "qel_loudness/engine/Loudness.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"

#include <juce_events/juce_events.h>

#include <algorithm>

// [message thread] Applies the reactions that parameter changes on other threads left as bits.
void Loudness::runDeferredWork()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!hasDeferredWork())
        return;
    // A look and feel update alone (what a host's activation on its own thread leaves here) needs
    // nothing the owner's lock guards: the palettes belong to this thread, the theme parameters are
    // atomics, and a restore that changes them asks for another update. It runs without that lock,
    // which the audio thread only try-locks: a block meanwhile would come out silent, and the
    // output would lag the input by that block for one latency. Any other work takes the lock.
    if (unsigned themeOnly = deferredThemeUpdate;
        deferredWork.compare_exchange_strong(themeOnly, 0u, std::memory_order_acq_rel))
    {
        noteHeavyReaction();
        lookAndFeelUpdateFromParameters(*lookAndFeelInUse, *this);
        return;
    }
    // A state restore or a file operation of the owner holds its lock for a while: the work stays
    // pending for the next tick instead of making the message thread wait.
    std::unique_lock<std::recursive_mutex> owner;
    if (auto* ownerMutex = ownerLock.load(std::memory_order_acquire))
    {
        owner = std::unique_lock(*ownerMutex, std::try_to_lock);
        if (!owner.owns_lock())
            return;
    }
    try
    {
        applyDeferredWork();
    }
    catch (...)
    {
        // A failed re-preparation leaves the previous one in place; nothing to unwind here.
        jassertfalse;
    }
}

Loudness::Loudness()
    : LoudnessGlobals(this), LoudnessChannelArrangements(this), LoudnessPresets<PresetType::preset>(this, {}, 0),
      LoudnessPresets<PresetType::theme>(this, {}, 0), lookAndFeelCache(createPluginLookAndFeelManager()),
      created(LoudnessEngineClock::Clock::now())
{
    // An engine built inside the standalone application draws with the application's manager. The
    // built-in test cases build engines of their own on worker threads: those keep their own, or
    // their parameters would repaint the application's windows from a thread other than the
    // message thread.
    auto* processManager = getProcessLookAndFeelManager();
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    lookAndFeelInUse = processManager != nullptr && onMessageThread ? processManager : lookAndFeelCache.get();
    LoudnessGlobals::lookAndFeelManager = lookAndFeelInUse;

    parameterContext.start((std::int64_t) getEngineTimeMs());

    // Defaults are written before the engine listens to its own store: no reactions yet.
    PluginParams::resetToDefaults(true, true, true);

    processState.inputFifo = std::make_unique<LoudnessSampleFifo<float>>();
    processState.sidechainFifo = std::make_unique<LoudnessSampleFifo<float>>();
    processState.outputFifo = std::make_unique<LoudnessSampleFifo<float>>();
    processState.inputFifoDouble = std::make_unique<LoudnessSampleFifo<double>>();
    processState.sidechainFifoDouble = std::make_unique<LoudnessSampleFifo<double>>();
    processState.outputFifoDouble = std::make_unique<LoudnessSampleFifo<double>>();

    initialise();
    // The theme is valid before the first preparation (a standalone application without an audio
    // device never prepares, yet draws its windows with these colours).
    lookAndFeelUpdateFromParameters(*lookAndFeelInUse, *this);
    addListener(this);

    // Reactions that host automation asks for on the audio thread are applied from here. A VST3
    // host on Linux builds the plug-in on a thread of its own while JUCE runs the message loop on
    // another, so the poll runs whenever a message manager exists, whatever this thread is.
    deferredWorkPoll = std::make_unique<PluginMessageThreadPoll>(deferredWorkIntervalMs, [this] { runDeferredWork(); });
    deferralAvailable.store(deferredWorkPoll->isActive(), std::memory_order_release);
}

void Loudness::stopDeferredWork()
{
    if (deferredWorkPoll == nullptr)
        return;
    deferralAvailable.store(false, std::memory_order_release);
    deferredWorkPoll->stop();
}

Loudness::~Loudness()
{
    stopDeferredWork();
    // A destructor must not throw: a failing listener or lock is reported in debug builds only.
    try
    {
        waitForOptimization();
        changeOptimizationState(stopped);
    }
    catch (...)
    {
        jassertfalse;
    }
    try
    {
        removeListener(this);
    }
    catch (...)
    {
        jassertfalse;
    }
    reopen();
}

//==============================================================================
void Loudness::changePlaybackState(int newState, const Loudness* source)
{
    const int old = source != nullptr ? source->getPlaybackState() : getPlaybackState();
    exchangePlaybackState(newState);
    announceStateChange(old, getPlaybackState(), &LoudnessListener::playbackStateChanged);
}

void Loudness::changeOptimizationState(int newState, const Loudness* source)
{
    const int old = source != nullptr ? source->getOptimizationState() : getOptimizationState();
    exchangeOptimizationState(newState);
    announceStateChange(old, getOptimizationState(), &LoudnessListener::optimizationStateChanged);
}

void Loudness::announceStateChange(int old, int current, void (LoudnessListener::*event)(int, int)) const
{
    if (old != current)
        callListeners([&](LoudnessListener& l) { (l.*event)(old, current); });
}

void Loudness::waitForOptimization()
{
    if (getOptimizationState() != optimizing)
        return;

    std::shared_future<void> task;
    {
        std::lock_guard lock(analysisMutex);
        task = optimizationFuture;
    }
    if (!task.valid())
        throw std::future_error(std::future_errc::no_state);

    // The stored result is not fetched: an exception of the task is not re-raised here.
    task.wait();
    changeOptimizationState(stopped);
}

void Loudness::stopOptimizing()
{
    waitForOptimization();
    changeOptimizationState(stopped);
}

void Loudness::clearOptimization()
{
    {
        // The level distribution goes in every state, even when nothing else was analysed.
        std::lock_guard lock(analysisMutex);
        referenceDistribution.clear();
    }

    const int state = getOptimizationState();
    if (state > optimizing)
        stopOptimizing();
    else if (state == optimizing)
        waitForOptimization();
    else if (state == analyzing)
        setStopped();

    if (getOptimizationState() <= analyzing)
        return;

    {
        // Waits for an analysis step that still holds the results, then drops them.
        std::scoped_lock lock(analysisMutex, historyMutex);
        timeline.release();
    }
    // Announced after the mutexes are released: a listener may call back into the engine.
    changeOptimizationState(idle);
}

//==============================================================================
void Loudness::refreshProcessState()
{
    std::lock_guard lock(processMutex);
    if (processState.numInputs > 0 && getSampleRate() > 0.0f)
        refreshProcessStateLocked();
}

void Loudness::refreshProcessStateLocked()
{
    const int channels = processState.numInputs;
    processState.startupBypass = getStartupBypass();
    LoudnessOptimizationState::resize(channels);
    processState.perChannel.assign((size_t) std::max(channels, 0), 0.0f);
    blockScratch.clear();
    blockScratch.reserve((size_t) std::max(getLookaheadBlocks() + 1, 1));
}

void Loudness::setupFifos(LoudnessProcessState& state, int hop, double /*sampleRate*/)
{
    if (hop == 0 && state.inputFifo != nullptr)
        hop = state.inputFifo->getHop();

    const std::int64_t block = std::max(maxBlockSize >= 1 ? maxBlockSize : hop, 1);
    const std::int64_t latency = state.latency;
    const std::int64_t delay = std::max(state.delay.load(), 0);
    const auto capped = [](std::int64_t n) { return (int) std::min<std::int64_t>(n, INT_MAX); };
    // Twice the most a row ever holds unread: a row compacts only once half of it was consumed,
    // so its storage may hold up to as many consumed samples again, and the audio thread must
    // never grow it.
    const int inputCapacity = capped(2 * (block + std::max<std::int64_t>(hop, latency)));
    const int sidechainCapacity = capped(2 * (hop + block));
    const int outputCapacity = capped(2 * (hop + block + delay));
    fifoBlockSize = (int) std::min<std::int64_t>(block, INT_MAX);

    const auto build = [&](auto& input, auto& sidechain, auto& output) {
        using Fifo = typename std::remove_reference_t<decltype(input)>::element_type;
        input = std::make_unique<Fifo>();
        input->resize(state.numInputs, hop, inputCapacity);
        sidechain = std::make_unique<Fifo>();
        sidechain->resize(state.numInputs, hop, sidechainCapacity);
        output = std::make_unique<Fifo>();
        output->resize(state.numOutputs, hop, outputCapacity);
        // The output lags the input by exactly the delay.
        for (int row = 0; row < output->getNumRows(); ++row)
            output->push(row, nullptr, -1, (int) delay, 1.0f);
    };
    build(state.inputFifo, state.sidechainFifo, state.outputFifo);
    build(state.inputFifoDouble, state.sidechainFifoDouble, state.outputFifoDouble);
}

void Loudness::rebuildFifos()
{
    std::lock_guard lock(processMutex);
    refreshProcessStateLocked();
    setupFifos(processState, 0, getSampleRate());
}

//==============================================================================
void Loudness::suspend()
{
    if (suspendCount.fetch_add(1) <= 0)
    {
        // Twice: a block that was waiting for the lock when the first pass took it has run too.
        for (int i = 0; i < 2; ++i)
            syncWithAudioThread();
    }
}

void Loudness::resume()
{
    if (suspendCount.fetch_sub(1) <= 0)
        suspendCount.store(0);
}

std::unique_lock<std::recursive_mutex> Loudness::lockOwner() const
{
    if (auto* lock = ownerLock.load(std::memory_order_acquire))
        return std::unique_lock(*lock);
    return {};
}

void Loudness::reset(bool all, bool blockSize, bool noUndo, ResetFilter filter)
{
    const auto owner = lockOwner();
    suspend();
    try
    {
        if (ownerResetStep)
            ownerResetStep();
        listeners.call([&](LoudnessListener& l) { l.aboutToReset(all, blockSize, noUndo); });
        clearOptimization();
        resetToDefaultsWithHook(all, blockSize, noUndo, filter);
        if (all)
        {
            notifyParameterContext(LoudnessParameterContext::floatParam, -1);
            if (filter == nullptr || !filter(PluginHostParamKind::Bool, PluginParamBool::rangeAuto))
            {
                rangePresetApplied.store(false);
                manualRange = false;
            }
        }
        listeners.call([&](LoudnessListener& l) { l.resetFinished(all, blockSize, noUndo); });
    }
    catch (...)
    {
        resume();
        throw;
    }
    resume();
}

//==============================================================================
double Loudness::getEngineTimeMs() const
{
    return LoudnessEngineClock::nowMs(processedSamples.load(std::memory_order_relaxed), getSampleRate());
}

std::pair<double, double> Loudness::getEngineTime() const
{
    const auto ms = getEngineTimeMs();
    return {static_cast<double>(getSampleRate()) / 1000.0 * ms, ms};
}

//==============================================================================
LoudnessHistorySettings Loudness::getHistorySettings() const
{
    LoudnessHistorySettings settings;
    settings.sampleRate = getSampleRate();
    settings.hop = getBlockSizeSamples();
    settings.historyLength = LoudnessTimeQuantities::historyLengthSamples(*this);
    settings.guardLength = LoudnessTimeQuantities::guardWindowSamples(*this);
    settings.channels = processState.numInputs.load(std::memory_order_relaxed);
    settings.fftSize = LoudnessTimeQuantities::fftSize(*this);
    settings.windowType = getInt(PluginParamInt::fftWindowType);
    settings.kaiserBeta = getFloat(PluginParamFloat::kaiserBeta);
    return settings;
}

void Loudness::prepareHistory(bool reconfigure, bool clear)
{
    history.histogramHold = getBool(PluginParamBool::histogramHold);
    history.showSpectrumPeak = getBool(PluginParamBool::showSpectrumPeak);
    history.prepareLocked(getHistorySettings(), reconfigure, clear, getEngineTime().first);
    // A rebuilt history starts its output-peak windows empty: the readouts taken from them start
    // again too, or a stopped engine (no block to refresh them) would go on showing the old peaks
    // beside the emptied spectra.
    if (reconfigure)
    {
        outputPeakDb.store(-std::numeric_limits<float>::infinity(), std::memory_order_relaxed);
        outputPeakHoldDb.store(-std::numeric_limits<float>::infinity(), std::memory_order_relaxed);
    }
}

void Loudness::notifyParameterContext(int kind, int index)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(LoudnessEngineClock::Clock::now()
                                                                             - created);
    parameterContext.notify(kind, index, (std::int64_t) getEngineTimeMs(), since.count());
}

std::pair<int, double> Loudness::getParameterContext()
{
    const double t = getEngineTimeMs();
    return {parameterContext.query(LoudnessParameterContext::floatParam, (std::int64_t) t), t};
}

int Loudness::getIntParameterContext()
{
    return parameterContext.query(LoudnessParameterContext::intParam, (std::int64_t) getEngineTimeMs());
}

int Loudness::getBoolParameterContext()
{
    return parameterContext.query(LoudnessParameterContext::boolParam, (std::int64_t) getEngineTimeMs());
}

float Loudness::getParameterContextFade() const
{
    return parameterContext.fade((std::int64_t) getEngineTimeMs());
}

int Loudness::getActivityIndicator(int position) const
{
    if (offlineProcessing.load())
        return 0;
    const int optimization = getOptimizationState();
    const bool playing = isPlaying();
    if (optimization == analyzing && playing)
        return 1;
    if (optimization > optimizing && playing)
        return 2;
    if (position != -1 && isTestMode())
        return 3;
    return 0;
}

//==============================================================================
int Loudness::getBlockSizeSamples() const
{
    return LoudnessTimeQuantities::blockSizeSamples(*this);
}

int Loudness::getLookaheadBlocks() const
{
    return LoudnessTimeQuantities::lookaheadBlocks(*this);
}

std::pair<int, float> Loudness::getLookaheadMsBlocks() const
{
    return LoudnessTimeQuantities::lookaheadMsBlocks(*this);
}

unsigned Loudness::getBlockIndex(long long samplePosition) const
{
    return LoudnessTimeQuantities::blockIndex(*this, samplePosition);
}

std::pair<int, float> Loudness::getBlockCount(long long sampleCount) const
{
    return LoudnessTimeQuantities::blockCount(*this, sampleCount);
}

//==============================================================================
int Loudness::getInputChannelCountFor(int loudnessType) const
{
    return isChannelLinked(loudnessType) ? 1 : processState.numInputs.load(std::memory_order_relaxed);
}

int Loudness::getOutputChannelCountFor(int loudnessType) const
{
    return isChannelLinked(loudnessType) ? 1 : processState.numOutputs.load(std::memory_order_relaxed);
}

int Loudness::getLatencyFrames() const
{
    return processState.delay.load(std::memory_order_relaxed)
           + processState.extraLatency.load(std::memory_order_relaxed);
}

float Loudness::getCompensationGainDeltaDb() const
{
    return getFloat(PluginParamFloat::compensationGainDeltaDb);
}

float Loudness::getGainFieldReadout() const
{
    return getVibeCheck() ? getFloat(PluginParamFloat::gainReduction) : gainReductionDb.load(std::memory_order_relaxed);
}

bool Loudness::isShowingStatistics() const
{
    return getShowStats() || getInt(PluginParamInt::meterTypeV2) == 0;
}

bool Loudness::isDeltaFieldOrVibeCheck() const
{
    return getDeltaField() || getVibeCheck();
}

bool Loudness::isBreathOrVibeCheck() const
{
    return getBreath() || getVibeCheck();
}

void Loudness::syncWithAudioThread()
{
    std::lock_guard lock(processMutex);
}

//==============================================================================
Loudness::Readouts Loudness::getReadouts() const noexcept
{
    return {outputPeakDb.load(std::memory_order_relaxed), outputPeakHoldDb.load(std::memory_order_relaxed),
            gainReductionDb.load(std::memory_order_relaxed), gainReductionReadout.load(std::memory_order_relaxed),
            gainReductionHoldReadout.load(std::memory_order_relaxed)};
}

int Loudness::deliverDueSpectra(double now)
{
    return history.tryDeliverDueEvents(now);
}

void Loudness::clearOutputPeaks()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::lock_guard lock(historyMutex);
    history.clearOutputPeaks();
}

void Loudness::waitForHistoryPass() const
{
    std::lock_guard lock(historyMutex);
}

void Loudness::waitForAnalysisPass() const
{
    std::lock_guard lock(analysisMutex);
}
