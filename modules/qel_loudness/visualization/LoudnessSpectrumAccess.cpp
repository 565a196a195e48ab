#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"

#include "qel_loudness/engine/Loudness.h"

#include <algorithm>
#include <mutex>

LoudnessMeterReadouts LoudnessSpectrumAccess::readMeterReadouts(const Loudness& engine) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return {engine.outputPeakDb.load(relaxed), engine.outputPeakHoldDb.load(relaxed),
            engine.gainReductionReadout.load(relaxed), engine.gainReductionHoldReadout.load(relaxed)};
}

int LoudnessSpectrumAccess::getChannelCount(const Loudness& engine) noexcept
{
    return const_cast<Loudness&>(engine).getProcessState().numInputs.load(std::memory_order_relaxed);
}

bool LoudnessSpectrumAccess::readSpectra(Loudness& engine, int firstChannel, int endChannel,
                                         LoudnessSpectrumCopies& copies)
{
    auto& history = engine.history;
    history.deliverDueEvents(engine.getEngineTime().first);

    // The audio thread only tries this lock; a busy lock here means a block is being analysed or
    // the engine re-prepares, and the last copies stay.
    std::unique_lock spectrumLock(engine.historyMutex, std::try_to_lock);
    if (!spectrumLock.owns_lock())
        return false;
    std::unique_lock snapshotLock(engine.snapshotMutex, std::try_to_lock);
    if (!snapshotLock.owns_lock())
        return false;

    const int endClamped = std::max(firstChannel, endChannel);
    copies.channelCount = endClamped;
    copies.binCount = 0;
    for (int type = 0; type < LoudnessHistory::typeCount; ++type)
    {
        auto& channels = copies.types[(size_t) type];
        if ((int) channels.size() < endClamped)
            channels.resize((size_t) endClamped);
        for (int c = 0; c < endClamped; ++c)
        {
            auto& copy = channels[(size_t) c];
            const auto* fft = history.getSpectrumFft(c, type, false);
            const auto* sum = history.getSpectrumSum(c, type, false);
            const int bins = fft != nullptr ? fft->getBinCount() : 0;
            if (c < firstChannel || sum == nullptr || bins <= 0)
            {
                copy.bins.clear();
                continue;
            }
            copy.bins.assign(sum, sum + bins);
            copy.scale = std::max(1.0f, history.getSpectrumCount(c, type));
            copies.binCount = bins;

            // A snapshot asked for by the user is taken from the first frame that sees the
            // channel's spectrum; store clears the request.
            auto& snapshots = engine.snapshots;
            const auto measurement = static_cast<MeasurementType>(type);
            const auto& pending = snapshots.getData(measurement).pending;
            if (c < (int) pending.size() && pending[(size_t) c])
                snapshots.store(measurement, c, bins, copy.bins.data(), copy.scale);
        }
    }
    ++copies.reads;
    return true;
}

void LoudnessSpectrumAccess::clearOutputPeaks(Loudness& engine)
{
    const std::lock_guard lock(engine.historyMutex);
    engine.history.clearOutputPeaks();
}
