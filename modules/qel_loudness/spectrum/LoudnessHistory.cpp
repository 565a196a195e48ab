/*
 * Turns queued analysis windows into sliding sums of spectra, one set per type, which the display
 * divides by a matching count. Windows are copied from a pool, queued in a ring, transformed at
 * delivery, merged into groups and added to a channel's sum; when they leave the window they are
 * subtracted and their buffer returns to the pool. Rings and pools are indexed by analysed type
 * (three), sets and counters by raw type (four), so the two indices must not be mixed. prepare has
 * to run before events can accumulate, because it sizes the sets, the pools and the counters. The
 * delivery mutex is taken before the history mutex wherever both are held.
 */
#include "qel_loudness/spectrum/LoudnessHistory.h"

#include <algorithm>
#include <cmath>

// Each ring gets this object as its sink, through which full rings deliver and dropped events hand
// back their buffers. That pointer is why the class can't be copied.
LoudnessHistory::LoudnessHistory(std::mutex& mutexToUse)
    : historyMutex(mutexToUse), rings{LoudnessSpectrumEventRing(this), LoudnessSpectrumEventRing(this),
                                      LoudnessSpectrumEventRing(this)}
{
    // deliverLocked uses this capacity as its limit per delivery, so the reservation sets how many
    // events one call can take.
    staged.reserve(analysedCount * LoudnessSpectrumEventRing::defaultCapacity);
}

LoudnessHistory::~LoudnessHistory() = default;

// Maps a type to its slot in rings and pools. Type 1 has neither, so type 2 lands in slot 1 and
// type 3 in slot 2; -1 tells callers to ignore the type.
int LoudnessHistory::ringIndexOf(int type) noexcept
{
    switch (type)
    {
        case 0: return 0;
        case 2: return 1;
        case 3: return 2;
        default: return -1;
    }
}

PluginWindowPool* LoudnessHistory::getPool(int type) noexcept
{
    const auto index = ringIndexOf(type);
    return index < 0 ? nullptr : &pools[static_cast<std::size_t>(index)];
}

std::size_t LoudnessHistory::getPoolBytes() const noexcept
{
    std::size_t bytes = 0;
    // Windows without a frame buffer add nothing, so this can be less than poolBytesFor gives for
    // the same settings.
    for (const auto& pool : pools)
        for (int w = 0; w < pool.getWindowCount(); ++w)
            if (pool.getWindow(w)->frameBuffer != nullptr)
                bytes += std::size_t(pool.getFrameCount()) * std::size_t(pool.getPaddedLength()) * sizeof(float);
    return bytes;
}

std::size_t LoudnessHistory::poolBytesFor(int channels, int fftSize) noexcept
{
    const auto padded = PluginWindowPool::paddedLengthOf(fftSize);
    // Must stay in step with the pool.configure call in prepare. Two channels give 3 * 2 * 128 =
    // 768 buffers of the padded length. A negative channel count is clamped first, since
    // converting it to size_t would wrap to a huge number.
    return std::size_t(analysedCount) * std::size_t(std::max(channels, 0)) * std::size_t(buffersPerChannel)
           * std::size_t(padded) * sizeof(float);
}

LoudnessSpectrumSet* LoudnessHistory::setOf(int type, bool alternate) noexcept
{
    // The alternate set wins before the type is looked at, so type is not range-checked on this
    // path. Callers that index by type afterwards need their own check.
    if (alternate)
        return &altOutputSet;
    if (type < 0 || type >= typeCount)
        return nullptr;
    return &sets[static_cast<std::size_t>(type)];
}

const LoudnessSpectrumSet* LoudnessHistory::setOf(int type, bool alternate) const noexcept
{
    // Casting const away is only for sharing the lookup: the non-const overload computes an
    // address and writes nothing.
    return const_cast<LoudnessHistory*>(this)->setOf(type, alternate);
}

void LoudnessHistory::releaseToPool(int type, int channel, float* buffer) noexcept
{
    if (buffer == nullptr)
        return;
    if (auto* pool = getPool(type))
        pool->releaseWindow(channel, buffer);
}

// Called by the rings for events they discard undelivered, so that the window's ownership ends in
// the pool it came from.
void LoudnessHistory::dropEvent(const LoudnessSpectrumEvent& event) noexcept
{
    releaseToPool(event.type, event.channel, event.window);
}

void LoudnessHistory::prepareLocked(const LoudnessHistorySettings& settings, bool reconfigure, bool clear, double now)
{
    // Same order as a delivery, which holds this mutex while it takes the history mutex. Swapping
    // the two lines could deadlock against the render thread.
    const std::lock_guard delivery(deliveryMutex);
    const std::lock_guard history(historyMutex);
    prepare(settings, reconfigure, clear, now);
}

void LoudnessHistory::prepare(const LoudnessHistorySettings& settings, bool reconfigure, bool clear, double now)
{
    const auto hop = std::max(settings.hop, 32);
    const auto channels = std::max(settings.channels, 0);
    // Raising the length to at least one hop keeps the result at 1 or more. For example 144000
    // samples at hop 512 give 281 hops, the remainder being dropped; a guard length of 0 gives 1.
    historyHops = std::max(settings.historyLength, hop) / hop;
    guardHops = std::max(hop, settings.guardLength) / hop;
    // Number of successive spectra merged into one entry: about 1/90 s of hops, but no more than a
    // quarter of the window. At 48000 Hz and hop 512, 48000 / 90 / 512 = 1.04 rounds up to 2; at
    // hop 128 it is 5. Windows under four hops would give 0, hence the floor of 1 below.
    mergeSize = std::min(historyHops / 4, static_cast<int>(std::ceil(settings.sampleRate / 90.0 / hop)));
    if (mergeSize < 1)
        mergeSize = 1;

    // The rings go first so that their buffers return to the pools before a reconfiguration
    // resets them (a buffer must never be listed free twice).
    for (auto& ring : rings)
    {
        // advanceRingTimes later steps each ring by this interval, so it has to follow every
        // change of the hop.
        ring.minInterval = static_cast<double>(hop);
        ring.flush(false, now);
    }

    if (reconfigure)
    {
        for (int type = 0; type < typeCount; ++type)
        {
            sets[static_cast<std::size_t>(type)].configure(channels, historyHops, settings.fftSize, settings.windowType,
                                                           settings.kaiserBeta);
            // Configured with the same size, window and beta as the set of the same index, because
            // spectra from either transform end up in the same sum.
            deliveryTransforms[static_cast<std::size_t>(type)].configure(settings.fftSize, settings.windowType,
                                                                         settings.kaiserBeta);
        }
        for (auto& pool : pools)
            pool.configure(settings.fftSize, hop, buffersPerChannel, channels);
        altOutputSet.configure(channels, historyHops, settings.fftSize, settings.windowType, settings.kaiserBeta);
        spectrumCounts.assign(static_cast<std::size_t>(channels), {});
        displayRows.resize(static_cast<std::size_t>(channels));
        for (auto& row : displayRows)
            row.clear();
        displayScratch.clear();
        displayScratch.reserve(32768);
        if (channels == peakChannels)
        {
            outputPeaks.setWindow(static_cast<std::uint64_t>(historyHops));
            outputPeaks.reset(static_cast<std::uint64_t>(historyHops), static_cast<std::uint64_t>(channels));
        }
        else
        {
            outputPeaks.reset(static_cast<std::uint64_t>(historyHops), static_cast<std::uint64_t>(channels));
            peakChannels = channels;
        }
    }

    // Restarts merging at a group boundary, since mergeSize may just have changed. The size must
    // match spectrumCounts: accumulateSpectrum checks its channel against that vector only and
    // then indexes both.
    mergeCounters.assign(spectrumCounts.size(), {});

    const bool hold = histogramHold.load(std::memory_order_relaxed);
    // Existing entries are trimmed here unless the call both reconfigures and clears.
    if (!(reconfigure && clear))
    {
        for (int type = 0; type < typeCount; ++type)
        {
            auto& set = sets[static_cast<std::size_t>(type)];
            for (int c = 0; c < set.getChannelCount(); ++c)
            {
                auto* channel = set.getChannel(c);
                // Stops at historyHops - 1 entries, the same bound accumulateSpectrum uses to make
                // room for its next push. With a window shortened from 281 to 100 hops, entries
                // are popped until 99 remain.
                while (channel->entries.size() >= static_cast<std::size_t>(historyHops) && !channel->entries.empty())
                {
                    const auto entry = set.popEntry(c);
                    // A hop that completed no group is stored as an entry without a spectrum. It
                    // takes up a place in the window but has nothing to subtract or release.
                    if (entry.spectrum == nullptr)
                        continue;
                    // Sum and count must shrink together, or the average drifts. While hold is on,
                    // both keep what has expired, though the buffer is still released below.
                    if (!hold && channel->sum != nullptr)
                    {
                        set.getFft().subtractBins(channel->sum.get(), entry.spectrum);
                        if (static_cast<std::size_t>(c) < spectrumCounts.size())
                            spectrumCounts[static_cast<std::size_t>(c)][static_cast<std::size_t>(type)] -=
                                static_cast<float>(entry.count);
                    }
                    releaseToPool(type, c, entry.spectrum);
                }
            }
        }
    }

    // Covers type 1 and the alternate set as well, which have no ring, so that every set shares
    // one window length.
    for (auto* set : {&sets[0], &sets[1], &sets[2], &sets[3], &altOutputSet})
        for (int c = 0; c < set->getChannelCount(); ++c)
            set->resizeChannelWindow(c, historyHops, clear);
    outputPeaks.setWindow(static_cast<std::uint64_t>(historyHops));
}

void LoudnessHistory::clear(double now)
{
    for (auto& ring : rings)
        ring.flush(false, now);
}

void LoudnessHistory::pushSpectrumEvent(int channel, int type, float* window, bool deliverIfFull, double now)
{
    // An ignored type leaves the window with the caller: no ring takes it and it is not released
    // here.
    const auto index = ringIndexOf(type);
    if (index >= 0)
        rings[static_cast<std::size_t>(index)].push(channel, window, type, deliverIfFull, now);
}

void LoudnessHistory::pushWindow(int channel, int type, const float* samples, int count, bool deliverIfFull, double now)
{
    auto* pool = getPool(type);
    if (pool == nullptr)
        return;
    // A null source is passed with a count of 0, so the count never promises samples that don't
    // exist.
    pool->pushSamples(channel, samples, samples == nullptr ? 0 : count);
    if (channel < 0 || channel >= pool->getWindowCount())
        return;
    pushSpectrumEvent(channel, type, pool->popAlignedWindow(channel, true), deliverIfFull, now);
}

void LoudnessHistory::advanceRingTimes() noexcept
{
    // Moves the time base by one hop whether or not an event was pushed: with hop 512, from 1024
    // to 1536.
    for (auto& ring : rings)
        ring.lastTime += ring.minInterval;
}

void LoudnessHistory::deliverEvent(int channel, int type, float* window)
{
    // Uses the set's own transform, which the history mutex guards, whereas deliverLocked uses
    // deliveryTransforms outside that mutex. A null window skips the transform but is still
    // accumulated, so the hop counts towards the sliding window.
    if (window != nullptr)
        if (auto* set = setOf(type, false))
            set->getFft().analyse(window);
    accumulateSpectrum(channel, type, window, false);
}

int LoudnessHistory::deliverDueEvents(double now)
{
    const std::lock_guard delivery(deliveryMutex);
    return deliverLocked(now);
}

int LoudnessHistory::tryDeliverDueEvents(double now)
{
    // A result of -1 means nothing was tried, unlike 0, which means no event was due.
    const std::unique_lock delivery(deliveryMutex, std::try_to_lock);
    if (!delivery.owns_lock())
        return -1;
    return deliverLocked(now);
}

// The caller must hold the delivery mutex and must not hold the history mutex, which is locked
// here twice.
int LoudnessHistory::deliverLocked(double now)
{
    {
        const std::lock_guard history(historyMutex);
        staged.clear(); // capacity reserved for three full rings: no allocation
        // The capacity test keeps push_back from reallocating under the history mutex. Due events
        // beyond it stay in their ring for the next call.
        for (auto& ring : rings)
            while (!ring.empty() && now >= ring.front().time && staged.size() < staged.capacity())
            {
                staged.push_back(ring.front());
                ring.popFront();
            }
        // Computed under the same lock as the draining, so it matches what is left in the rings.
        // If the capacity stopped the loop early, the stored time is not later than now.
        auto next = std::numeric_limits<double>::infinity();
        for (const auto& ring : rings)
            if (!ring.empty())
                next = std::min(next, ring.front().time);
        nextEventTime.store(next, std::memory_order_relaxed);
    }

    // Outside the history mutex: the staged buffers belong to no ring and no set, and the
    // delivery mutex keeps preparation (which resets pools and transforms) out.
    for (const auto& event : staged)
        if (event.window != nullptr && event.type >= 0 && event.type < typeCount)
        {
            if (onDeliveryTransform)
                onDeliveryTransform();
            deliveryTransforms[static_cast<std::size_t>(event.type)].analyse(event.window);
        }

    // One lock spans the whole batch, so a reader under the history mutex sees either none or all
    // of this delivery.
    const std::lock_guard history(historyMutex);
    for (const auto& event : staged)
        accumulateSpectrum(event.channel, event.type, event.window, false);
    const auto delivered = static_cast<int>(staged.size());
    staged.clear();
    return delivered;
}

// Takes ownership of spectrum unless direct is set: the buffer becomes the pending group, is
// merged into it and released, or is released at once when the channel is unknown.
void LoudnessHistory::accumulateSpectrum(int channelIndex, int type, float* spectrum, bool direct)
{
    auto* set = setOf(type, false);
    auto* channel = set != nullptr ? set->getChannel(channelIndex) : nullptr;
    if (channel == nullptr || static_cast<std::size_t>(channelIndex) >= spectrumCounts.size())
    {
        releaseToPool(type, channelIndex, spectrum);
        return;
    }
    const auto c = static_cast<std::size_t>(channelIndex);
    const auto t = static_cast<std::size_t>(type);
    const auto& fft = set->getFft();

    // Adds to sum and count without creating an entry, so nothing added this way expires later.
    // The count rises even for a null spectrum, and the buffer stays with the caller.
    if (direct)
    {
        if (spectrum != nullptr && channel->sum != nullptr)
            fft.addBins(channel->sum.get(), spectrum);
        spectrumCounts[c][t] += 1.0f;
        updateSpectrumPeak(channelIndex, type, false);
        return;
    }

    const bool hold = histogramHold.load(std::memory_order_relaxed);
    const auto groupSize = mergeSize;
    // Position within the current group. With groupSize 3 it runs 0, 1, 2 and back to 0, pushing
    // two empty entries and then one with count 3. With groupSize 1 each event both starts and
    // completes a group.
    auto& merged = mergeCounters[c][t];
    const bool startsGroup = merged == 0.0f;
    const bool completesGroup = merged >= static_cast<float>(groupSize - 1);

    // The group's first buffer collects the later ones. If that first spectrum is null the whole
    // group stays without one, and the later buffers are only released.
    if (startsGroup)
        channel->pending = spectrum;
    else if (channel->pending != nullptr && spectrum != nullptr)
        fft.addBins(channel->pending, spectrum);

    float* completed = nullptr;
    // The sum receives whole groups only, so a pending group is not yet part of the average.
    if (completesGroup)
    {
        completed = channel->pending;
        if (completed != nullptr && channel->sum != nullptr)
            fft.addBins(channel->sum.get(), completed);
        channel->pending = nullptr;
    }

    // Room is made before the push below, so the channel never holds more than historyHops entries
    // after it. A merged entry expires as a whole, taking its full count with it.
    while (channel->entries.size() >= static_cast<std::size_t>(historyHops) && !channel->entries.empty())
    {
        const auto entry = set->popEntry(channelIndex);
        if (entry.spectrum == nullptr)
            continue;
        // With hold on, the expired spectrum stays in the sum for good: its entry is gone, so
        // turning hold off later does not subtract it.
        if (!hold && channel->sum != nullptr)
        {
            fft.subtractBins(channel->sum.get(), entry.spectrum);
            spectrumCounts[c][t] -= static_cast<float>(entry.count);
        }
        releaseToPool(type, channelIndex, entry.spectrum);
    }

    if (completed != nullptr)
    {
        set->pushEntry(channelIndex, completed, groupSize);
        // Must equal the count stored with the entry, because expiry subtracts exactly that
        // number.
        spectrumCounts[c][t] += static_cast<float>(groupSize);
    }
    else
    {
        // The empty entry keeps one entry per event, which is what lets entries.size() be compared
        // with a length in hops.
        set->pushEntry(channelIndex, nullptr, 0);
    }

    // Only buffers already added to the group go back. The starting one now belongs to pending or
    // to the entry just pushed, and releasing it would let the pool reuse it while still
    // referenced.
    if (!startsGroup && spectrum != nullptr)
        releaseToPool(type, channelIndex, spectrum);

    merged = completesGroup ? 0.0f : merged + 1.0f;
    updateSpectrumPeak(channelIndex, type, false);
}

bool LoudnessHistory::acceptsSpectrumSum(int channelIndex, int type, int binCount) const noexcept
{
    const auto* set = setOf(type, false);
    const auto* channel = set != nullptr ? set->getChannel(channelIndex) : nullptr;
    // The bin counts must agree because addBins is given no length for the incoming array.
    return channel != nullptr && channel->sum != nullptr && channelIndex >= 0
           && static_cast<std::size_t>(channelIndex) < spectrumCounts.size() && set->getFft().getBinCount() == binCount;
}

bool LoudnessHistory::addSpectrumSum(int channelIndex, int type, const float* bins, int binCount, float count) noexcept
{
    // Passing this test also guarantees that the set, channel and sum used below without checks
    // are there.
    if (bins == nullptr || !acceptsSpectrumSum(channelIndex, type, binCount))
        return false;
    auto* set = setOf(type, false);
    auto* channel = set->getChannel(channelIndex);
    set->getFft().addBins(channel->sum.get(), bins);
    spectrumCounts[static_cast<std::size_t>(channelIndex)][static_cast<std::size_t>(type)] += count;
    updateSpectrumPeak(channelIndex, type, false);
    return true;
}

void LoudnessHistory::updateSpectrumPeak(int channel, int type, bool alternate) noexcept
{
    if (!showSpectrumPeak.load(std::memory_order_relaxed))
        return;
    // The alternate set has no counts of its own; it is divided by those of type 3.
    if (alternate && type != 3)
        return;
    auto* set = setOf(type, alternate);
    const auto* state = set != nullptr ? set->getChannel(channel) : nullptr;
    if (state == nullptr || state->sum == nullptr || static_cast<std::size_t>(channel) >= spectrumCounts.size()
        || type < 0 || type >= typeCount)
        return;
    // The peak follows the average, not the raw sum. Counts of 1 or less divide by 1, which avoids
    // a division by zero while the sum is empty.
    auto divisor = spectrumCounts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(type)];
    if (!(divisor > 1.0f))
        divisor = 1.0f;
    set->updatePeak(channel, state->sum.get(), divisor);
}

void LoudnessHistory::resetPeaks() noexcept
{
    for (auto& set : sets)
        set.resetPeaks(-1);
    altOutputSet.resetPeaks(-1);
}

const PluginSpectrumFft* LoudnessHistory::getSpectrumFft(int, int type, bool alternate) const noexcept
{
    const auto* set = setOf(type, alternate);
    return set != nullptr ? &set->getFft() : nullptr;
}

const float* LoudnessHistory::getSpectrumSum(int channel, int type, bool alternate) const noexcept
{
    const auto* set = setOf(type, alternate);
    const auto* state = set != nullptr ? set->getChannel(channel) : nullptr;
    return state != nullptr ? state->sum.get() : nullptr;
}

const float* LoudnessHistory::getSpectrumPeak(int channel, int type, bool alternate) const noexcept
{
    const auto* set = setOf(type, alternate);
    const auto* state = set != nullptr ? set->getChannel(channel) : nullptr;
    return state != nullptr ? state->peak.get() : nullptr;
}

float* LoudnessHistory::getPendingSpectrum(int channel, int type, bool alternate) const noexcept
{
    const auto* set = setOf(type, alternate);
    const auto* state = set != nullptr ? set->getChannel(channel) : nullptr;
    return state != nullptr ? state->pending : nullptr;
}

void LoudnessHistory::setPendingSpectrum(int channel, int type, bool alternate, float* spectrum) noexcept
{
    auto* set = setOf(type, alternate);
    if (auto* state = set != nullptr ? set->getChannel(channel) : nullptr)
        state->pending = spectrum;
}

std::uint64_t LoudnessHistory::getPushCount(int channel, int type, bool alternate) const noexcept
{
    if (alternate && type != 3)
        return 0;
    const auto* set = setOf(type, alternate);
    const auto* state = set != nullptr ? set->getChannel(channel) : nullptr;
    return state != nullptr ? state->pushCount : 0;
}

float LoudnessHistory::getSpectrumCount(int channel, int type) const noexcept
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= spectrumCounts.size() || type < 0 || type >= typeCount)
        return 0.0f;
    return spectrumCounts[static_cast<std::size_t>(channel)][static_cast<std::size_t>(type)];
}

std::vector<float>* LoudnessHistory::getDisplayRows(int channel) noexcept
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= displayRows.size())
        return nullptr;
    return &displayRows[static_cast<std::size_t>(channel)];
}

double LoudnessHistory::getRingNextTime() const noexcept
{
    // Reads the ring of type 0 only. With no event waiting, the ring's last time stands in for a
    // front stamp.
    const auto& ring = rings[0];
    return ring.empty() ? ring.lastTime : ring.front().time;
}

void LoudnessHistory::pushStatistic(LoudnessStatisticsHolder& holder, int channel, int type, float x)
{
    // Without histograms the running statistics are not fed either, so the two stay in step.
    if (holder.histograms == nullptr)
        return;
    auto& histograms = *holder.histograms;
    const int channels = static_cast<int>(spectrumCounts.size());
    // Values of different types must not mix, so a change of type starts both over. The range of
    // 200 at a width of 0.01 makes 20000 steps.
    if (type != holder.type)
    {
        holder.type = type;
        holder.statistics.prepare(channels, guardHops);
        histograms.configure(channels, histograms.engine, LoudnessHistograms::makeMask(type, 1), -160.0f, 40.0f, 0.01f);
    }
    constexpr int kindDistribution = 1;
    histograms.addValue(channel, type, kindDistribution, x);
    // Runs before x is pushed, so expiry works on the statistics as they stood before this value.
    // Moving the push up would change what it sees.
    histograms.expire(holder.statistics, channel, type, kindDistribution, guardHops);
    holder.statistics.push(channel, x);
}

LoudnessHistograms::Mask LoudnessHistory::currentTypeMask(const PluginParams& parameters)
{
    return LoudnessHistograms::makeMask(parameters.getInt(PluginParamInt::loudnessTypeV2), 0);
}
