/*
 * Measures loudness, RMS and peaks per channel and for all channels linked, from blocks that
 * arrive one channel at a time. prepare builds a weighted and an unweighted state for each record;
 * process feeds them and stores the readouts that the getters return. The linked record is fed
 * when the last channel arrives, so a block's channels must be passed in full, highest index last
 * and with equal lengths. State calls leave their raw result in the shared scratch, which
 * finishLevel must read before the next call. The loudness range is computed on request, when
 * stale says that something changed.
 */
#include "qel_loudness/meter/LoudnessMeter.h"

#include "qel_common/dsp/PluginFiniteSamples.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/meter/LevelConversions.h"
#include "qel_loudness/meter/LoudnessMeterModeBits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
// Minus infinity marks a readout without a level; the code below recognises it with isfinite.
const float noValue = -std::numeric_limits<float>::infinity();

// State modes: momentary, short-term, sample and true peak, histogram storage, and the
// loudness range when it is enabled; the integrated bit is switched per block.
constexpr int fullMode = MeterModeBits::momentary | MeterModeBits::shortTerm | MeterModeBits::samplePeak
                         | MeterModeBits::truePeak | MeterModeBits::histogram;
constexpr int fullModeWithRange = fullMode | MeterModeBits::loudnessRange;
// The unweighted state carries no peak bits, because peakReadout takes both peaks from the
// weighted one.
constexpr int unweightedMode = MeterModeBits::momentary | MeterModeBits::shortTerm | MeterModeBits::histogram;
constexpr int unweightedModeWithRange = unweightedMode | MeterModeBits::loudnessRange;
// Pins the numeric modes: the loudness range adds 0x08, which takes 0x73 to 0x7B and 0x43 to 0x4B.
static_assert(fullMode == 0x73 && fullModeWithRange == 0x7B && unweightedMode == 0x43
              && unweightedModeWithRange == 0x4B);
// The peak bits a record drops for a block whose peak types are disabled and restores after it.
constexpr int peakBits = MeterModeBits::samplePeak | MeterModeBits::truePeak;

bool bit(std::uint32_t mask, int b)
{
    // The index must lie in 0 to 31, since a wider shift is undefined; hasLoudnessType checks
    // outside values before it calls this.
    return ((mask >> b) & 1u) != 0;
}

void setIntegratedBit(LoudnessMeterState* st, bool on)
{
    if (on)
        st->mode |= meterModeIntegrated;
    else
        st->mode &= ~MeterModeBits::integrated;
}

// The type bits a record's readouts follow: per channel 0..4 and 10, linked 5..9 and 11.
struct Feed
{
    // The two constants below fill these fields by position, so changing the order here would
    // silently swap the types.
    int momentaryBit, shortTermBit, rmsBit, truePeakBit, peakBit, integratedBit;
    std::uint32_t weightedMask;
};
constexpr Feed perChannelFeed{0, 1, 2, 3, 4, 10, LoudnessTypes::perChannelWeightedMask};
constexpr Feed linkedFeed{5, 6, 7, 8, 9, 11, LoudnessTypes::linkedWeightedMask};
} // namespace

LoudnessMeter::Channel::Channel()
{
    // Getters can be called before the first block and then report no value instead of 0 dB.
    current.fill(noValue);
    sum.fill(noValue);
    maximum.fill(noValue);
    blockLevel.fill(noValue);
    cacheValue = noValue;
}

bool LoudnessMeter::prepare(int channelCount, int loudnessType, int maximumBlockSize, bool storedFlag,
                            std::optional<juce::AudioChannelSet> set, double rate,
                            const juce::Array<juce::AudioChannelSet::ChannelType>* types)
{
    // Starts from empty records, so that filter memory, sums and maxima of an earlier run cannot
    // leak into this one.
    release();
    contour = 0;
    contourChanged = true;
    stored = storedFlag;
    sampleRate = rate;
    weightingMode = 0;
    // At 48000 Hz the three windows are 14400, 19200 and 144000 samples. They are set before
    // buildStates, which sizes rings and fill counts from them, and they replace lengths set
    // earlier by the window setters.
    rmsWindow = static_cast<int>(0.3 * rate);
    momentaryWindow = static_cast<int>(0.4 * rate);
    shortTermWindow = static_cast<int>(3.0 * rate);
    channelSet = std::move(set);
    channelTypes = types;

    const double truncated = std::trunc(rate);
    // Zero channels is a valid setup and needs no usable rate. Otherwise the whole-number part of
    // the rate is tested, since that is what the states receive: 44100.5 counts as 44100.
    const bool valid = channelCount >= 0 && channelCount <= static_cast<int>(meterStateMaxChannels)
                       && (channelCount == 0
                           || (truncated >= static_cast<double>(meterStateMinRate)
                               && truncated <= static_cast<double>(meterStateMaxRate)));
    const int blockSize = std::max(maximumBlockSize, 0);
    // A failure halfway leaves some records without states, so everything is dropped; the empty
    // channel list then makes the return value false.
    if (valid && channelCount > 0 && !buildStates(channelCount, static_cast<std::uint64_t>(truncated), blockSize))
        release();

    enabledTypes = loudnessType == LOUDNESS_TYPE_AUTO ? LoudnessTypes::allMask : LoudnessTypes::bit(loudnessType);
    stale = true;
    // Runs after buildStates because it goes through the records, which have just been created.
    rewindowPeakHolds();
    if (!channels.empty() && blockSize > 0)
    {
        const std::size_t n = static_cast<std::size_t>(blockSize);
        // Room for one block of all channels, 1024 floats for 512 samples in stereo. With the
        // three buffers sized here, blocks up to blockSize need no allocation for them in process.
        if (interleaved.size() < n * channels.size())
            interleaved.resize(n * channels.size(), 0.0f);
        if (silence.size() < n)
            silence.resize(n, 0.0f);
        if (conversion.size() < n)
            conversion.resize(n, 0.0f);
    }
    // False covers both refused arguments and states that could not be created.
    return valid && (channelCount == 0 || !channels.empty());
}

bool LoudnessMeter::buildStates(int channelCount, std::uint64_t rate, int blockSize)
{
    // The range bit goes into the states when they are created, so a later change of rangeEnabled
    // does not give them range storage.
    const int full = rangeEnabled ? fullModeWithRange : fullMode;
    const int unweighted = rangeEnabled ? unweightedModeWithRange : unweightedMode;
    channels.resize(static_cast<std::size_t>(channelCount));
    for (int c = 0; c < channelCount; ++c)
    {
        Channel& record = channels[static_cast<std::size_t>(c)];
        record.full.reset(meterStateCreateMono(rate, full, blockSize));
        record.unweighted.reset(meterStateCreateMono(rate, unweighted, blockSize));
        if (!record.full || !record.unweighted)
            return false;
        // A per-channel state has a single input at index 0, but its role is chosen from the
        // channel's place c in the layout.
        assignChannelRole(record.full.get(), 0, c, true);
        // Every input of an unweighted state gets the same role, so surround weighting and the LFE
        // exclusion do not affect RMS.
        meterStateSetChannel(record.unweighted.get(), 0, MeterChannelRole::left);
        meterStateSetUnweighted(record.unweighted.get(), 1);
        // Starting as filled makes the first readouts use the whole window, with the silence
        // before the start included. A gate restart sets zero instead, and the window then grows
        // from the block.
        record.filled.fill(shortTermWindow);
    }
    const auto n = static_cast<std::uint32_t>(channelCount);
    linked.full.reset(meterStateCreate(n, rate, full, blockSize));
    linked.unweighted.reset(meterStateCreate(n, rate, unweighted, blockSize));
    if (!linked.full || !linked.unweighted)
        return false;
    for (int c = 0; c < channelCount; ++c)
    {
        assignChannelRole(linked.full.get(), c, c, false);
        meterStateSetChannel(linked.unweighted.get(), static_cast<std::uint32_t>(c), MeterChannelRole::left);
    }
    meterStateSetUnweighted(linked.unweighted.get(), 1);
    linked.filled.fill(shortTermWindow);

    // Size the momentary and short-term rings to the meter's windows now, so the first blocks
    // on the audio thread do not reallocate them (at rates whose 400 ms or 3 s are not whole
    // 100 ms steps).
    auto presize = [this](Channel& record) {
        double ignored = 0.0;
        for (LoudnessMeterState* st : {record.full.get(), record.unweighted.get()})
        {
            // The results are discarded; the calls are made for their effect on the rings. A
            // window that rounds down to zero samples is raised to one.
            meterStateLoudnessWindow(st, &ignored, static_cast<std::size_t>(std::max(momentaryWindow, 1)));
            meterStateLoudnessShortTermWindow(st, &ignored, static_cast<std::size_t>(std::max(shortTermWindow, 1)));
        }
    };
    for (Channel& record : channels)
        presize(record);
    presize(linked);
    return true;
}

void LoudnessMeter::release()
{
    // Dropping the records also frees their states, and getNumChannels has nothing left to offer
    // process.
    channels.clear();
    linked = Channel();
    silence.clear();
    interleaved.clear();
    loudnessRange = noValue;
    rangeCount = 0.0f;
    stale = true;
}

void LoudnessMeter::process(int channel, const double* samples, int count)
{
    if (count < 1)
        return;
    if (samples == nullptr)
    {
        // The cast selects the float overload, which treats null as a silent block.
        process(channel, static_cast<const float*>(nullptr), count);
        return;
    }
    // Grows when a block is longer than the one prepare was told of, and that allocates on the
    // calling thread.
    if (conversion.size() < static_cast<std::size_t>(count))
        conversion.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        conversion[static_cast<std::size_t>(i)] = static_cast<float>(samples[i]);
    process(channel, conversion.data(), count);
}

void LoudnessMeter::process(int channel, const float* samples, int n)
{
    // An empty block or a channel outside the meter is ignored, without touching any readout.
    if (n < 1 || channel < 0 || channel >= getNumChannels())
        return;
    stale = true;
    const float* src = samples;
    if (src == nullptr)
    {
        // Silence still has to pass through the states, so that windows and filters move on by n
        // samples. The buffer is filled with zeros and not written to afterwards.
        if (silence.size() < static_cast<std::size_t>(n))
            silence.resize(static_cast<std::size_t>(n), 0.0f);
        src = silence.data();
    }
    else
    {
        // The states take a NaN or an infinity as silence: in a filter's memory or an energy sum
        // it would turn every later level NaN. The copy (in place for the double overload's
        // conversion) is the buffer prepare sized; a longer block allocates, as silence does.
        if (conversion.size() < static_cast<std::size_t>(n))
            conversion.resize(static_cast<std::size_t>(n));
        copyFiniteSamples(src, conversion.data(), static_cast<std::size_t>(n));
        src = conversion.data();
    }
    // A new contour takes effect here, before any sample of this block reaches the filters.
    applyContour();

    Channel& record = channels[static_cast<std::size_t>(channel)];
    // Types that are off for this block then read as no value instead of repeating the level of an
    // earlier block.
    record.current.fill(noValue);
    // The last argument keeps the range alive: with no linked type on, updateLRA reads the
    // per-channel states, which a meter showing just RMS would otherwise leave unfed.
    if ((enabledTypes & LoudnessTypes::perChannelMask) != 0)
        feedRecord(record, src, n, 1, false, rangeEnabled && (enabledTypes & LoudnessTypes::linkedMask) == 0);

    if ((enabledTypes & LoudnessTypes::linkedMask) == 0)
        return;
    const std::size_t numChannels = channels.size();
    const std::size_t needed = static_cast<std::size_t>(n) * numChannels;
    if (interleaved.size() < needed)
        interleaved.resize(needed, 0.0f);
    // Sample i of channel c goes to i * numChannels + c: in stereo, sample 3 of channel 1 lands at
    // index 7.
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        interleaved[i * numChannels + static_cast<std::size_t>(channel)] = src[i];
    // The buffer is complete once the last channel has been copied in, so the linked record is fed
    // once per block.
    if (static_cast<std::size_t>(channel) != numChannels - 1)
        return;
    feedRecord(linked, interleaved.data(), n, static_cast<int>(numChannels), true, rangeEnabled);
}

void LoudnessMeter::feedRecord(Channel& record, const float* src, int n, int channelCount, bool linkedBits,
                               bool alwaysFeedFull)
{
    const Feed& b = linkedBits ? linkedFeed : perChannelFeed;
    const bool rmsOn = bit(enabledTypes, b.rmsBit);
    const bool integratedOn = bit(enabledTypes, b.integratedBit);
    const bool weightedNeeded = (enabledTypes & b.weightedMask) != 0;
    const bool feedFull = alwaysFeedFull || weightedNeeded;
    // The second filter run is skipped unless RMS, or integrated loudness in weighting mode 1,
    // needs the unweighted state.
    const bool feedUnweighted = rmsOn || (weightingMode == 1 && integratedOn);
    const auto frames = static_cast<std::size_t>(n);

    if (feedFull)
    {
        LoudnessMeterState* st = record.full.get();
        setIntegratedBit(st, integratedOn);
        // Taken after the integrated bit is settled; the peak bits are put back from this copy
        // after the block.
        const int saved = st->mode;
        if (!bit(enabledTypes, b.truePeakBit))
        {
            st->mode &= ~MeterModeBits::truePeak;
            // Sample peak is dropped just when both peak types are off, because the true-peak
            // readout also compares the sample peak.
            if (!bit(enabledTypes, b.peakBit))
                st->mode &= ~MeterModeBits::samplePeak;
        }
        meterStateAddFrames(st, src, frames, 1.0);
        // Restores the peak bits before the readouts, since peakReadout tests them, and so that a
        // type enabled later finds them set.
        st->mode = (st->mode & ~peakBits) | (saved & peakBits);
    }
    if (feedUnweighted)
    {
        setIntegratedBit(record.unweighted.get(), weightingMode == 1 && integratedOn);
        meterStateAddFrames(record.unweighted.get(), src, frames, 1.0);
    }

    // Readouts follow the feed, because they must include this block.
    if (bit(enabledTypes, b.momentaryBit))
        windowedReadout(record, kindMomentary, record.full.get(), n, momentaryWindow, channelCount);
    if (bit(enabledTypes, b.shortTermBit))
        windowedReadout(record, kindShortTerm, record.full.get(), n, shortTermWindow, channelCount);
    if (integratedOn)
        integratedReadout(record, n, channelCount);
    if (rmsOn)
        windowedReadout(record, kindRms, record.unweighted.get(), n, rmsWindow, channelCount);
    // Peaks come after the integrated readout, which may clear the highest peaks on a restart;
    // pushed in this order, the current block counts towards the new maximum.
    if (bit(enabledTypes, b.truePeakBit))
        peakReadout(record, kindTruePeak, n);
    if (bit(enabledTypes, b.peakBit))
        peakReadout(record, kindPeak, n);
}

// Gate step of a kind: records the block level and tells whether the readout restarts. Mode 0
// restarts on a silent block (no level) and again on the first block with a level; mode 1 when
// the block level crosses the threshold. A restart empties the kind's window.
bool LoudnessMeter::gateRestarts(Channel& record, int kind, float blockLevel)
{
    const auto k = static_cast<std::size_t>(kind);
    record.blockLevel[k] = blockLevel;
    bool newGated = record.gated[k];
    if (gateMode == 0)
    {
        // Every silent block restarts the readout, even if the gate was already closed. The first
        // block with a level restarts it once more, and further blocks with a level fall through
        // to false.
        if (!std::isfinite(blockLevel))
            newGated = true;
        else if (record.gated[k])
            newGated = false;
        else
            return false;
    }
    else if (gateMode == 1)
    {
        // With a threshold of -70 and an open gate, a block at -80 closes it and restarts. The
        // next block at -80 finds above false and the gate closed, so nothing changes.
        const bool above = blockLevel >= gateThreshold;
        if (above == !record.gated[k])
            return false;
        newGated = !above;
    }
    else
    {
        return false;
    }
    record.gated[k] = newGated;
    // The caller then counts the current block as the first in the window.
    record.filled[k] = 0;
    return true;
}

// Momentary, short-term and RMS readouts over the last W samples, restarted by the gate.
void LoudnessMeter::windowedReadout(Channel& record, int kind, LoudnessMeterState* st, int n, int window,
                                    int channelCount)
{
    const auto k = static_cast<std::size_t>(kind);
    const bool rms = kind == kindRms;
    // getPeakValue uses these two lengths, so peaks are looked up over the span that the
    // short-term or RMS readout really covered.
    const bool tracksWindow = kind == kindShortTerm || rms;
    // Measures the last frames samples afresh, without the running window sums.
    auto direct = [&](int frames) {
        return finishLevel(meterStateLoudnessWindowDirect(st, static_cast<std::size_t>(frames), &scratch), kind,
                           channelCount);
    };
    // RMS does not come through here or through partial, so any kind other than momentary is
    // short-term.
    auto full = [&]() {
        const int r = kind == kindMomentary
                          ? meterStateLoudnessWindow(st, &scratch, static_cast<std::size_t>(window))
                          : meterStateLoudnessShortTermWindow(st, &scratch, static_cast<std::size_t>(window));
        return finishLevel(r, kind, channelCount);
    };
    auto partial = [&](int frames) {
        const int r = kind == kindMomentary
                          ? meterStateLoudnessWindowChecked(st, static_cast<std::size_t>(frames), &scratch)
                          : meterStateLoudnessShortTermWindowChecked(st, static_cast<std::size_t>(frames), &scratch);
        return finishLevel(r, kind, channelCount);
    };

    // The gate judges the level of this block alone, and that level is computed just when gating
    // is enabled.
    const bool restart = gateEnabled && gateRestarts(record, kind, direct(n));
    // A restart measures the block alone; otherwise the block extends what the window holds. The
    // window sums are rebuilt whenever the block is all the window has.
    const int frames = restart ? n : record.filled[k] + n;
    // After a restart with 512-sample blocks the length grows 512, 1024, 1536 and so on until it
    // reaches the window.
    if (tracksWindow)
        record.window[k] = std::max(1, std::min(frames, window));
    float value = noValue;
    if (rms)
        value = direct(std::min(frames, window));
    else if (frames >= window)
        value = full();
    else
    {
        // Nothing was held before this block, so the running sums still cover audio from before
        // the restart and are rebuilt from these n samples.
        if (frames == n)
            meterStateRefreshWindowSums(st, static_cast<std::size_t>(n));
        value = partial(frames);
    }
    record.current[k] = value;
    accumulate(record, kind);
    // The cap keeps the counter from overflowing in a long session; beyond a full short-term
    // window the exact count no longer matters.
    record.filled[k] = std::min(record.filled[k] + n, shortTermWindow);
}

void LoudnessMeter::integratedReadout(Channel& record, int n, int channelCount)
{
    constexpr auto k = static_cast<std::size_t>(kindIntegrated);
    LoudnessMeterState* st = stateForKind(record, kindIntegrated);
    // A restart here also forgets the highest peaks, so that they cover the same stretch as the
    // new measurement.
    auto restartMeasurements = [&]() {
        record.peakHold[kindTruePeak].clearHighest();
        record.peakHold[kindPeak].clearHighest();
        meterStateRefreshWindowSums(st, static_cast<std::size_t>(n));
    };

    // The gate level is taken with a channel count of 1, so a linked record is compared by its
    // summed level and not by the mean over its channels.
    const bool restarted = gateEnabled
                           && gateRestarts(
                               record, kindIntegrated,
                               finishLevel(meterStateLoudnessWindowDirect(st, static_cast<std::size_t>(n), &scratch),
                                           kindIntegrated, 1));
    if (restarted)
    {
        if (n < shortTermWindow)
            restartMeasurements();
    }
    else
    {
        // Without a gate restart, a total equal to n means that the fill count was zero, as
        // setChannelOptionFlags leaves it. After prepare the count is already full and this step
        // is passed over.
        const int total = record.filled[k] + n;
        if (total < shortTermWindow && total == n)
            restartMeasurements();
    }

    float value = noValue;
    // The gated result is reused while the state's block revision stands still, so short host
    // blocks do not repeat the gating each time. The state pointer is part of the key because the
    // weighting mode can switch to the other state.
    const std::uint64_t revision = meterStateBlockRevision(st);
    if (record.cacheValid && record.cacheState == st && record.cacheRevision == revision)
    {
        value = record.cacheValue;
    }
    else
    {
        const int r = meterStateGatedLoudness(&st, &scratch);
        // Mode 0 takes the loudness as it is; for other modes finishLevel converts it or answers
        // no value.
        if (weightingMode == 0)
            value = r == meterStateSuccess && std::isfinite(scratch) ? static_cast<float>(scratch) : noValue;
        else
            value = finishLevel(r, kindIntegrated, channelCount);
        record.cacheState = st;
        record.cacheRevision = revision;
        record.cacheValue = value;
        record.cacheValid = true;
    }
    record.current[k] = value;
    accumulate(record, kindIntegrated);
    record.filled[k] = std::min(record.filled[k] + n, shortTermWindow);
}

void LoudnessMeter::peakReadout(Channel& record, int kind, int n)
{
    const auto k = static_cast<std::size_t>(kind);
    const LoudnessMeterState* st = record.full.get();
    double p = 0.0;
    bool measured = false;
    if (st != nullptr && st->channels > 0)
    {
        const int composite = kind == kindTruePeak ? meterModeTruePeak : meterModeSamplePeak;
        // All bits of the combined mode must be present; otherwise the peak counts as not
        // measured.
        if ((st->mode & composite) == composite)
        {
            measured = true;
            for (std::uint32_t c = 0; c < st->channels; ++c)
            {
                double v = 0.0;
                if (kind == kindTruePeak)
                {
                    if (meterStatePrevTruePeak(st, c, &v) == meterStateSuccess)
                        p = std::max(p, v);
                }
                // The sample peak joins the true peak as well, so the true peak cannot read lower:
                // values of 0.98 and 1.0 give 1.0, or 0 dB.
                if (meterStatePrevSamplePeak(st, c, &v) == meterStateSuccess)
                    p = std::max(p, v);
            }
        }
    }
    // Silence leaves p at zero, which has no logarithm and becomes no value. A peak of 0.5 reads
    // about -6.02 dB.
    const float value = measured && p > 0.0 && std::isfinite(p) ? static_cast<float>(20.0 * std::log10(p)) : noValue;
    record.current[k] = value;
    // A block without a level is pushed too, so that older peaks still move out of the window.
    record.peakHold[k].push(n, value);
    accumulate(record, kind);
}

void LoudnessMeter::accumulate(Channel& record, int kind)
{
    const auto k = static_cast<std::size_t>(kind);
    const float v = record.current[k];
    // Blocks without a level are left out of the count, so silence does not pull the average down.
    if (!std::isfinite(v))
        return;
    // The sum starts at minus infinity, which would swallow anything added to it, so the first
    // level replaces it. Levels are added in decibels: blocks at -20 and -10 average to -15.
    record.sum[k] = std::isfinite(record.sum[k]) ? record.sum[k] + v : v;
    record.maximum[k] = std::isfinite(record.maximum[k]) ? std::max(record.maximum[k], v) : v;
    record.count[k] += 1.0f;
}

float LoudnessMeter::finishLevel(int result, int kind, int channelCount) const
{
    if (result != meterStateSuccess || !std::isfinite(scratch))
        return noValue;
    const bool powerLevel = kind == kindRms || (kind == kindIntegrated && weightingMode == 1);
    // Integrated loudness is defined for modes 0 and 1; any other mode reads as no value.
    if (kind == kindIntegrated && weightingMode != 0 && weightingMode != 1)
        return noValue;
    if (!powerLevel)
        return static_cast<float>(scratch);
    // Turns a loudness into the mean level per channel. Two channels at -20 dBFS each sum to about
    // -16.99, which the state reports as -17.68; adding 0.691 and subtracting 3.01 gives -20
    // again.
    double level = removeLufsOffset(true, scratch);
    if (channelCount > 1)
        level -= 20.0 * std::log10(std::sqrt(static_cast<double>(channelCount)));
    return static_cast<float>(level);
}

float LoudnessMeter::finishLinearLevel(int result, bool isLoudness, bool convert) const
{
    // Uses scratch like finishLevel, so it must directly follow the state call whose result is
    // passed in.
    if (result != meterStateSuccess)
        return noValue;
    return convert ? static_cast<float>(linearToLevel(isLoudness, scratch)) : static_cast<float>(scratch);
}

LoudnessMeterState* LoudnessMeter::stateForKind(const Channel& record, int kind) const
{
    // RMS is unweighted in every mode, while integrated loudness follows the weighting mode; the
    // other kinds use the weighted state.
    if (kind == kindRms || (kind == kindIntegrated && weightingMode == 1))
        return record.unweighted.get();
    return record.full.get();
}

const LoudnessMeter::Channel& LoudnessMeter::recordFor(int channel, int loudnessType) const
{
    // The channel matters just for per-channel types, where a bad index throws. Linked types
    // ignore it.
    if (LoudnessTypes::isPerChannel(loudnessType))
    {
        if (channel < 0 || channel >= getNumChannels())
            throw std::out_of_range("LoudnessMeter: channel " + std::to_string(channel) + " outside the meter's "
                                    + std::to_string(getNumChannels()) + " channels");
        return channels[static_cast<std::size_t>(channel)];
    }
    return linked;
}

float LoudnessMeter::getMeasurement(int channel, int loudnessType, bool averaged) const
{
    const Channel& record = recordFor(channel, loudnessType);
    const auto k = static_cast<std::size_t>(LoudnessTypes::meterKind(loudnessType));
    // For peaks, averaged means the largest block peak so far; for the other types it is the mean
    // of the block levels.
    if (LoudnessTypes::isPeak(loudnessType))
        return averaged ? record.maximum[k] : record.current[k];
    if (!averaged)
        return record.current[k];
    // With no level counted yet there is nothing to divide, so the answer is no value.
    return record.count[k] > 0.0f ? record.sum[k] / record.count[k] : noValue;
}

float LoudnessMeter::getPeakValue(int channel, int loudnessType, int holdKind) const
{
    const Channel& record = recordFor(channel, loudnessType);
    const LoudnessPeakHold& hold = record.peakHold[static_cast<std::size_t>(LoudnessTypes::meterKind(loudnessType))];
    switch (holdKind)
    {
        // Kind 0 is the latest block, 3 the highest since the last clear, 1 the maximum over the
        // short-term window and 2 over the RMS window.
        case 0: return hold.getLast();
        case 3: return hold.getHighest();
        case 1:
            // A length of zero means that this readout has not run yet, so the configured window
            // stands in for it.
            return hold.maxWithin(record.window[kindShortTerm] > 0 ? record.window[kindShortTerm]
                                                                   : std::max(shortTermWindow, 1));
        case 2: return hold.maxWithin(record.window[kindRms] > 0 ? record.window[kindRms] : std::max(rmsWindow, 1));
        default: return noValue;
    }
}

float LoudnessMeter::getBlockLevel(int channel, int loudnessType) const
{
    return recordFor(channel, loudnessType)
        .blockLevel[static_cast<std::size_t>(LoudnessTypes::meterKind(loudnessType))];
}

float LoudnessMeter::getMeasurementCount(int channel, int loudnessType) const
{
    return recordFor(channel, loudnessType).count[static_cast<std::size_t>(LoudnessTypes::meterKind(loudnessType))];
}

bool LoudnessMeter::channelIsUsed(int channel) const
{
    // Type 0 is a per-channel type, so an index outside the meter throws here instead of returning
    // false.
    const Channel& record = recordFor(channel, 0);
    const LoudnessMeterState* st = record.full.get();
    if (st == nullptr)
        return false;
    for (std::uint32_t c = 0; c < st->channels; ++c)
        if (getChannelRole(st, static_cast<int>(c)) != MeterChannelRole::unused)
            return true;
    return false;
}

float LoudnessMeter::getLRA()
{
    if (stale)
        updateLRA();
    return loudnessRange;
}

void LoudnessMeter::updateLRA()
{
    // Cleared before the exits below, so a disabled range is not tried again at each call; the
    // earlier value is then kept.
    stale = false;
    if (!rangeEnabled || enabledTypes == 0 || channels.empty())
        return;
    const bool linkedOn = (enabledTypes & LoudnessTypes::linkedMask) != 0;
    // Per-channel ranges are averaged just when no linked type is on. If both groups are on, the
    // linked state gives the answer.
    if (!linkedOn && (enabledTypes & LoudnessTypes::perChannelMask) != 0)
    {
        double total = 0.0;
        for (const Channel& record : channels)
        {
            LoudnessMeterState* st = weightingMode == 1 ? record.unweighted.get() : record.full.get();
            double v = 0.0;
            if (meterStateLoudnessRange(st, &v) == meterStateSuccess && std::isfinite(v))
            {
                // Channels without a range are left out of the mean: 6 LU, 8 LU and one silent
                // channel give 7 LU.
                total += v;
                rangeCount += 1.0f;
            }
        }
        loudnessRange = rangeCount > 0.0f ? static_cast<float>(total / rangeCount) : noValue;
        // The counter is a member, so it must return to zero or the next update would divide by
        // too much.
        rangeCount = 0.0f;
        return;
    }
    if (linkedOn)
    {
        LoudnessMeterState* st = weightingMode == 1 ? linked.unweighted.get() : linked.full.get();
        double v = 0.0;
        loudnessRange = meterStateLoudnessRange(st, &v) == meterStateSuccess && std::isfinite(v) ? static_cast<float>(v)
                                                                                                 : noValue;
    }
}

bool LoudnessMeter::hasLoudnessType(int t) const
{
    // The bounds come first because they keep the shift in bit within 32 bits.
    return t >= 0 && t < 32 && bit(enabledTypes, t);
}

void LoudnessMeter::enableMeasurement(int t)
{
    // Adds the type to those already on, whereas setMeasurement replaces the set.
    if (t >= 0 && t < 32)
        enabledTypes |= 1u << t;
    stale = true;
}

void LoudnessMeter::setMeasurement(int t, int peakMode)
{
    if (t == LOUDNESS_TYPE_AUTO)
        enabledTypes = LoudnessTypes::allMask;
    else
    {
        // A number outside the mask turns every type off, apart from a peak that peakMode may add
        // below.
        enabledTypes = t >= 0 && t < 32 ? 1u << t : 0u;
        const bool linkedType = LoudnessTypes::isLinked(t);
        // The added peak belongs to the same group as the type: bits 8 and 3 are the true peaks, 9
        // and 4 the sample peaks.
        if (peakMode == 1)
            enabledTypes |= 1u << (linkedType ? 8 : 3);
        else if (peakMode == 2)
            enabledTypes |= 1u << (linkedType ? 9 : 4);
    }
    stale = true;
}

void LoudnessMeter::clearMeasurements()
{
    enabledTypes = 0;
    stale = true;
}

void LoudnessMeter::setContourType(int c)
{
    if (c == contour)
        return;
    // The value is just noted here; process hands it to the states at the start of the next block,
    // so a block is not split between two filters.
    contour = c;
    contourChanged = true;
}

void LoudnessMeter::applyContour()
{
    if (!contourChanged)
        return;
    for (Channel& record : channels)
        if (record.full)
            meterStateSetContourIndex(record.full.get(), contour);
    if (linked.full)
        meterStateSetContourIndex(linked.full.get(), contour);
    contourChanged = false;
}

void LoudnessMeter::setChannelWeightingMode(int mode)
{
    if (mode == weightingMode)
        return;
    weightingMode = mode;
    // A cached integrated value was converted for the old mode and must not be returned under the
    // new one.
    for (Channel& record : channels)
        record.cacheValid = false;
    linked.cacheValid = false;
    stale = true;
}

void LoudnessMeter::setLRAEnabled(bool enabled)
{
    // Takes full effect with the next prepare, since buildStates gives the states their range
    // storage. process reads the flag from the next block on.
    rangeEnabled = enabled;
}

void LoudnessMeter::setRmsWindowMs(float ms)
{
    // Needs the rate that prepare stored, and prepare sets 300 ms again, so this belongs after it.
    // At 48000 Hz, 400 ms are 19200 samples.
    rmsWindow = static_cast<int>(ms / 1000.0f * static_cast<float>(sampleRate));
    rewindowPeakHolds();
}

void LoudnessMeter::setShortTermWindowMs(float ms)
{
    shortTermWindow = static_cast<int>(ms / 1000.0f * static_cast<float>(sampleRate));
    // Peak holds have to cover the longest window that they can be asked for, so they follow the
    // change.
    rewindowPeakHolds();
}

void LoudnessMeter::setMomentaryWindowMs(float ms)
{
    // Peaks are not looked up over the momentary window, so the holds stay as they are.
    momentaryWindow = static_cast<int>(ms / 1000.0f * static_cast<float>(sampleRate));
}

void LoudnessMeter::setChannelOptionFlags(bool gated)
{
    auto restart = [gated](Channel& record) {
        // Sets the gate to a known side and empties all windows, so the next block starts every
        // readout anew.
        record.gated.fill(gated);
        record.filled.fill(0);
    };
    for (Channel& record : channels)
        restart(record);
    restart(linked);
}

void LoudnessMeter::setWindowLength(Channel& record, int kind, int length)
{
    // At least one sample, since zero marks a length that was not measured.
    record.window[static_cast<std::size_t>(kind)] = std::max(1, length);
}

int LoudnessMeter::getWindowLength(const Channel& record, int kind) const
{
    const int w = record.window[static_cast<std::size_t>(kind)];
    if (w > 0)
        return w;
    // No measured length yet, so the configured one is returned, raised to at least one sample.
    switch (kind)
    {
        case kindMomentary: return std::max(momentaryWindow, 1);
        case kindShortTerm:
        case kindIntegrated: return std::max(shortTermWindow, 1);
        case kindRms: return std::max(rmsWindow, 1);
        default: return 1;
    }
}

void LoudnessMeter::rewindowPeakHolds()
{
    // Storage for blocks of 16 samples and longer (at most 8192 entries, 128 KB, per hold), so
    // that hosts' varying block sizes do not allocate on the audio thread.
    const int w = std::max({rmsWindow, shortTermWindow, 1});
    // With a window of 144000 samples the formula gives 9002 entries, which the cap reduces to
    // 8192.
    const int reserved = std::min(w / 16 + 2, 8192);
    auto apply = [w, reserved](Channel& record) {
        for (int kind : {kindTruePeak, kindPeak})
        {
            record.peakHold[static_cast<std::size_t>(kind)].reserve(reserved);
            record.peakHold[static_cast<std::size_t>(kind)].setWindow(w);
        }
    };
    for (Channel& record : channels)
        apply(record);
    apply(linked);
}
