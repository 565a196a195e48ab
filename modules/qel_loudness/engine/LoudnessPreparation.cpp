#include "qel_loudness/engine/Loudness.h"

#include "qel_loudness/params/LoudnessTimeQuantities.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <system_error>

//==============================================================================
void Loudness::prepare(int newMaxBlockSize, int numInputs, int numOutputs, double rate)
{
    maxBlockSize = std::max(newMaxBlockSize, 0);
    if (getOptimizationState() == optimizing)
        waitForOptimization();
    {
        std::lock_guard lock(processMutex);
        refreshProcessStateLocked();
    }
    reprepare(numInputs, numOutputs, false, rate);
}

void Loudness::reprepare(int numInputs, int numOutputs, bool force, double rate)
{
    setBpmAndApply(getBpm());
    std::unique_lock guard(processMutex);
    prepareInternal(guard, numInputs, numOutputs, force, rate);
    if (guard.owns_lock())
        guard.unlock();
}

void Loudness::reprepareCurrent(bool force)
{
    reprepare(processState.numInputs.load(), processState.numOutputs.load(), force, getSampleRate());
}

void Loudness::prepareInternal(std::unique_lock<std::mutex>& guard, int numInputs, int numOutputs, bool force,
                               double rate)
{
    if (!guard.owns_lock() || guard.mutex() != &processMutex)
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                                "engine preparation without the process lock");

    numInputs = std::max(numInputs, 0);
    numOutputs = std::max(numOutputs, 0);
    auto& state = processState;

    // The new rate is stored before the hop is computed: a hop in milliseconds or beats must be
    // sized for the rate the blocks will come at.
    const float oldRate = getSampleRate();
    setSampleRate(static_cast<float>(rate));
    const float newRate = getSampleRate();
    const int hop = getBlockSizeSamples();

    // Look-ahead rounded up to whole hops plus one hop; without look-ahead the output still lags
    // by one hop, the time the analysis needs to collect it.
    const std::int64_t lookahead = (std::int64_t) std::max(LoudnessTimeQuantities::lookaheadBudgetSamples(*this), 0)
                                   + std::max(LoudnessTimeQuantities::attackBudgetSamples(*this), 0);
    const std::int64_t rounded = lookahead == 0 ? 0 : ((lookahead + hop - 1) / hop + 1) * hop;
    const int latency = (int) std::min<std::int64_t>(rounded, INT_MAX / 4);
    const int delay = latency != 0 ? latency : hop;

    const bool reprepared = hop != state.inputFifo->getHop() || force || numInputs != state.numInputs.load()
                            || numOutputs != state.numOutputs.load() || newRate != oldRate
                            || latency != state.latency.load();
    if (reprepared)
    {
        repreparing.store(true, std::memory_order_release);
        // Should anything below throw, blocks must not stay silent for good.
        const struct ClearRepreparing
        {
            std::atomic<bool>& flag;
            ~ClearRepreparing() { flag.store(false, std::memory_order_release); }
        } clearRepreparing{repreparing};

        // A block already waiting for the lock runs once more with the old FIFOs; later blocks
        // see the flag and stay out.
        guard.unlock();
        guard.lock();
        waitForOptimization();
        {
            std::lock_guard analysis(analysisMutex);
            state.numInputs = numInputs;
            state.numOutputs = numOutputs;
            state.latency = latency;
            state.delay = delay;
            state.extraLatency = 0;
            state.inputAvailable = 0;
            setupFifos(state, hop, newRate);
            analysisScratch.assign((size_t) hop, 0.0f);
            // A preparation without inputs comes before the host activated the engine (a
            // parameter reaction after a restore): the snapshots the restore read wait for the
            // host's channels instead of being dropped for none.
            if (numInputs > 0)
            {
                std::lock_guard snapshotLock(snapshotMutex);
                resizeSnapshotStore(numInputs);
            }
            // Takes the history's delivery mutex and then historyMutex.
            prepareHistory(true, true);
        }
        refreshProcessStateLocked();
        requestThemeUpdate();
    }

    notifyParameterContext(LoudnessParameterContext::floatParam, -1);
    const int reported = getDelayCompensation() ? state.delay.load() + state.extraLatency.load() : 0;
    reportedLatency.store(reported, std::memory_order_relaxed);
    guard.unlock();

    if (reprepared)
        callListeners([&](LoudnessListener& l) { l.latencyChanged(reported); });
    callListeners([&](LoudnessListener& l) { l.prepared(numInputs, numOutputs, force, rate); });
}

//==============================================================================
void Loudness::resetMeters()
{
    prepareHistory(true, true); // the output peak readouts with it
    gainReductionReadout.store(0.0f, std::memory_order_relaxed);
    setFloat(PluginParamFloat::gainReduction, 0.0f, false);
}

void Loudness::clearSnapshotsAndHistory()
{
    {
        std::lock_guard lock(snapshotMutex);
        clearSnapshotSources();
    }
    if (getOptimizationState() <= analyzing)
        prepareHistory(true, true);
}

// resizeSnapshotStore, enableSnapshotSource and clearSnapshotSources act on the snapshot store
// (snapshots/LoudnessEngineSnapshots.cpp).

//==============================================================================
bool Loudness::mustDeferReaction() const
{
    // Only an engine that lives with a message manager has somebody to hand the work to.
    return deferralAvailable.load(std::memory_order_acquire) && isRealtimeCaller();
}

void Loudness::requestReprepare(bool force)
{
    if (mustDeferReaction())
    {
        deferredWork.fetch_or(deferredReprepare | (force ? deferredReprepareForced : 0u), std::memory_order_acq_rel);
        return;
    }
    noteHeavyReaction();
    reprepareCurrent(force);
}

void Loudness::requestHistoryPrepare(bool reconfigure)
{
    if (mustDeferReaction())
    {
        deferredWork.fetch_or(reconfigure ? deferredHistoryRebuild : deferredHistoryResize, std::memory_order_acq_rel);
        return;
    }
    noteHeavyReaction();
    prepareHistory(reconfigure, reconfigure);
}

void Loudness::requestClearSnapshotsAndHistory()
{
    if (mustDeferReaction())
    {
        deferredWork.fetch_or(deferredClearSnapshotsAndHistory, std::memory_order_acq_rel);
        return;
    }
    noteHeavyReaction();
    clearSnapshotsAndHistory();
}

void Loudness::requestSnapshotEnable(int source)
{
    const int parameter = PluginParamBool::snapshotEnableSrc + (source == 0 ? 0 : source - 1);
    if (mustDeferReaction())
    {
        deferredWork.fetch_or(deferredSnapshotSource << source, std::memory_order_acq_rel);
        return;
    }
    noteHeavyReaction();
    std::lock_guard lock(snapshotMutex);
    enableSnapshotSource(source, getBool(parameter));
}

bool Loudness::mustDeferThemeUpdate() const
{
    // Palettes are read by painting code on the message thread; while one runs, nobody else
    // changes them.
    return deferralAvailable.load(std::memory_order_acquire) && !juce::MessageManager::existsAndIsCurrentThread();
}

void Loudness::requestThemeUpdate()
{
    if (mustDeferThemeUpdate())
    {
        deferredWork.fetch_or(deferredThemeUpdate, std::memory_order_acq_rel);
        return;
    }
    noteHeavyReaction();
    lookAndFeelUpdateFromParameters(*lookAndFeelInUse, *this);
}

void Loudness::applyDeferredWork()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const unsigned work = deferredWork.exchange(0, std::memory_order_acq_rel);
    if (work == 0)
        return;
    noteHeavyReaction();
    // Each step reads the parameters as they are now, so the result is the one the change would
    // have had on its own thread.
    if ((work & deferredReprepare) != 0)
        reprepareCurrent((work & deferredReprepareForced) != 0);
    if ((work & deferredClearSnapshotsAndHistory) != 0)
        clearSnapshotsAndHistory();
    if ((work & deferredHistoryRebuild) != 0)
    {
        std::lock_guard process(processMutex);
        prepareHistory(true, true);
    }
    else if ((work & deferredHistoryResize) != 0)
    {
        prepareHistory(false, false);
    }
    const unsigned distribution = work & (deferredDistributionMinMax | deferredDistributionCentre);
    if (distribution != 0)
    {
        // Both pairs changed: the later change decides, as it would have on its own thread.
        const bool fromCentre = distribution == deferredDistributionCentre
                                || (distribution != deferredDistributionMinMax && lastDistributionFromCentre.load());
        std::lock_guard process(processMutex);
        updateDistributionRanges(fromCentre);
    }
    for (const int source : {0, 2, 3})
        if ((work & (deferredSnapshotSource << source)) != 0)
            requestSnapshotEnable(source);
    if ((work & deferredThemeUpdate) != 0)
        lookAndFeelUpdateFromParameters(*lookAndFeelInUse, *this);
}

//==============================================================================
void Loudness::setHostChannelLayout(const std::optional<juce::AudioChannelSet>& layout)
{
    const auto owner = lockOwner();
    setHostLayout(layout);
    callListeners([&layout](LoudnessListener& listener) { listener.channelLayoutChanged(layout); });
}
