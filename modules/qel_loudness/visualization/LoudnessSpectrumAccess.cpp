/*
 * Moves spectra, snapshots and meter values from the engine into plain copies that the display can
 * draw from without holding an engine lock. readSpectra carries the main path: it delivers due
 * spectra, copies the live sums under the history lock, then uses those fresh copies to serve
 * pending snapshot requests under the snapshot lock. The two locks are taken one after the other,
 * not nested. hasSpectraDue uses the same engine clock as the delivery, so it can tell beforehand
 * whether a new frame is worthwhile.
 */
#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"

#include "qel_loudness/engine/Loudness.h"

#include <algorithm>

LoudnessMeterReadouts LoudnessSpectrumAccess::readMeterReadouts(const Loudness& engine) noexcept
{
    // One call fetches all four values. The result is filled by position, so this order must match
    // the fields of LoudnessMeterReadouts.
    const auto r = engine.getReadouts();
    return {r.outputPeakDb, r.outputPeakHoldDb, r.gainReductionReadout, r.gainReductionHoldReadout};
}

bool LoudnessSpectrumAccess::hasSpectraDue(const Loudness& engine) noexcept
{
    // A spectrum due exactly now counts as due.
    return engine.getNextSpectrumTime() <= engine.getEngineTime().first;
}

int LoudnessSpectrumAccess::getChannelCount(const Loudness& engine) noexcept
{
    return engine.getPreparedInputCount();
}

bool LoudnessSpectrumAccess::readSpectra(Loudness& engine, int firstChannel, int endChannel,
                                         LoudnessSpectrumCopies& copies)
{
    // Neither step waits: the delivery gives up while a preparation rebuilds the history, the
    // read while the audio thread analyses a hop. Either way the last copies stay.
    if (engine.deliverDueSpectra(engine.getEngineTime().first) < 0)
        return false;

    // An end below the start gives an empty range instead of a negative one: for 4 and 2, end
    // becomes 4 and the channels 0 to 3 are cleared below.
    const int end = std::max(firstChannel, endChannel);
    const bool read = engine.tryReadHistory([&](const LoudnessHistory& history) {
        copies.channelCount = end;
        copies.binCount = 0;
        for (int type = 0; type < LoudnessHistory::typeCount; ++type)
        {
            auto& channels = copies.types[(size_t) type];
            // The vector grows but never shrinks, so entries from end onwards can hold old data;
            // channelCount tells readers where to stop.
            if ((int) channels.size() < end)
                channels.resize((size_t) end);
            for (int c = 0; c < end; ++c)
            {
                auto& copy = channels[(size_t) c];
                const auto* fft = history.getSpectrumFft(c, type, false);
                const auto* sum = history.getSpectrumSum(c, type, false);
                const auto* peak = history.getSpectrumPeak(c, type, false);
                const int bins = fft != nullptr ? fft->getBinCount() : 0;
                // Channels before the range are emptied rather than skipped, so that channel
                // numbers stay usable as indexes and no old spectrum remains there.
                if (c < firstChannel || sum == nullptr || bins <= 0)
                {
                    copy.bins.clear();
                    copy.peak.clear();
                    continue;
                }
                copy.bins.assign(sum, sum + bins);
                if (peak != nullptr)
                    copy.peak.assign(peak, peak + bins);
                else
                    copy.peak.clear();
                // The floor of 1 keeps a division by scale defined when nothing has been summed
                // yet.
                copy.scale = std::max(1.0f, history.getSpectrumCount(c, type));
                // One number serves all channels, which relies on their having equal bin counts;
                // it stays 0 when no channel has data.
                copies.binCount = bins;
            }
        }
    });
    if (!read)
        return false;

    // A snapshot asked for by the user is taken by the first frame that holds the channel's
    // spectrum; storing it clears the request. A busy store leaves the request for later.
    (void) engine.tryUpdateSnapshots([&](LoudnessSnapshots& snapshots) {
        for (int type = 0; type < LoudnessHistory::typeCount; ++type)
        {
            const auto measurement = static_cast<MeasurementType>(type);
            // Only requests whose channel has bins in this read are served; the others stay
            // pending for a later frame.
            const auto& pending = snapshots.getData(measurement).pending;
            const auto& channels = copies.types[(size_t) type];
            for (int c = firstChannel; c < end && c < (int) pending.size(); ++c)
                if (pending[(size_t) c] && !channels[(size_t) c].bins.empty())
                    snapshots.store(measurement, c, copies.binCount, channels[(size_t) c].bins.data(),
                                    channels[(size_t) c].scale);
            // The stored rows the display draws under the live ones.
            const auto& stored = snapshots.getData(measurement).stored;
            // Copied after the store step above, so a snapshot taken in this frame is already
            // among the rows.
            auto& rows = copies.snapshots[(size_t) type];
            if ((int) rows.size() < end)
                rows.resize((size_t) end);
            for (int c = 0; c < end; ++c)
            {
                auto& row = rows[(size_t) c];
                // A row stored at another FFT size does not line up with the live bins: with 1025
                // stored and 2049 live bins, it is left out.
                const bool usable = c >= firstChannel && c < (int) stored.rows.size()
                                    && stored.rows[(size_t) c] != nullptr && stored.binCount == copies.binCount
                                    && copies.binCount > 0;
                if (!usable)
                {
                    row.bins.clear();
                    continue;
                }
                row.bins.assign(stored.rows[(size_t) c], stored.rows[(size_t) c] + stored.binCount);
                // A missing or too small accumulator falls back to a divisor of 1.
                row.scale = c < (int) stored.accumulators.size() ? std::max(1.0f, stored.accumulators[(size_t) c])
                                                                 : 1.0f;
            }
        }
    });
    // Counts the read even if the snapshot store was busy; the snapshot rows are then still those
    // of an earlier read.
    ++copies.reads;
    return true;
}

void LoudnessSpectrumAccess::clearOutputPeaks(Loudness& engine)
{
    engine.clearOutputPeaks();
}
