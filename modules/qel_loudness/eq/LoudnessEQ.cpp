/*
 * Filters audio in double precision through a cascade of biquads: a high-pass, the parametric
 * bands and a low-pass, followed by an output gain. Each channel holds two filter sets. At the
 * start of a block updateFilters smooths the settings and designs any change into the idle set;
 * the processing loop then fades from the active set to the idle one and swaps them. Channel 0
 * drives this update for all channels, so it must be processed first in every block. Display
 * curves are computed from the same sets on request, using a frequency grid and an envelope cache
 * shared by the channels.
 */
#include "qel_loudness/eq/LoudnessEQ.h"

#include "qel_common/params/PluginParams.h"
#include "qel_loudness/contour/LoudnessBiquadDesign.h"
#include "qel_loudness/contour/LoudnessContourCurves.h"
#include "qel_loudness/contour/LoudnessContourType.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/meter/LevelConversions.h"

#include <algorithm>
#include <cmath>

namespace
{
// The equality test comes first because two equal infinities subtract to NaN and would otherwise
// count as different. The limit is exclusive, and a NaN is never within tolerance.
bool within(float a, float b, float tolerance)
{
    return a == b || std::abs(a - b) < tolerance;
}

// Below 0.001 dB a gain counts as zero. NaN is not negligible, so code that may see one checks for
// it separately.
bool negligible(float gain)
{
    return gain == 0.0f || std::abs(gain) < 0.001f;
}

LoudnessEQ::Section toSection(const LoudnessBiquad& b)
{
    LoudnessEQ::Section s;
    s.b0 = b.b0;
    s.b1 = b.b1;
    s.b2 = b.b2;
    s.a1 = b.a1;
    s.a2 = b.a2;
    return s;
}

// Transposed direct form II, one sample through every section in use.
double runCascade(const LoudnessEQ::Cascade& cascade,
                  std::array<LoudnessEQ::SectionState, LoudnessEQ::maxSections>& state, double u)
{
    for (int k = 0; k < cascade.count; ++k)
    {
        const auto& s = cascade.sections[static_cast<std::size_t>(k)];
        auto& z = state[static_cast<std::size_t>(k)];
        double y = s.b0 * u + z.s1;
        z.s1 = s.b1 * u + z.s2 - s.a1 * y;
        z.s2 = s.b2 * u - s.a2 * y;
        // The blend happens after z.s1 and z.s2 were updated from the unblended y, so it affects
        // the output but not the recursion.
        if (s.blend)
            y = u + (y - u) * s.mix;
        u = y;
    }
    return u;
}

// A non-finite result would poison the recursion for good: clear the state, output silence.
double guard(LoudnessEQ::FilterSet& set, double y)
{
    if (std::isfinite(y))
        return y;
    // All sections are cleared, not just the failing one, because a bad value has already
    // travelled down the cascade.
    LoudnessEQ::clearFilterState(set);
    return 0.0;
}
} // namespace

// ---- smoothing ----

void initEqState(LoudnessEQ::SettingsSmoother& smoother)
{
    smoother = LoudnessEQ::SettingsSmoother{};
}

// Moves the smoother one step towards the target and writes the result to `out`. The first call
// after initEqState copies the target unchanged, without a ramp or the range limits applied
// further down.
void smoothEqSettings(LoudnessEQ::Settings& out, LoudnessEQ::SettingsSmoother& smoother,
                      const LoudnessEQ::Settings& target, const RampUpdate& update, double sampleRate)
{
    const RampTiming& timing = update.timing;
    auto& cur = smoother.current;
    if (!smoother.started)
    {
        cur = target;
        smoother.started = true;
        out = cur;
        return;
    }

    LoudnessEQ::Settings t = target;
    const float size = update.ditherStrength * 0.25f;
    if (isDitherActive(timing.ballisticsType, size))
    {
        // One offset serves all the dithered gains and the reference level of this step.
        // Frequencies, Qs and weights are not dithered.
        nextDitherOffset(smoother.dither, update.blockKey, smootherSeed(update.seedIndex), size);
        const float offset = smoother.dither.offset;
        t.outputGain = ditherQuantize(cur.outputGain, t.outputGain, size, offset);
        t.referenceLevel = ditherQuantize(cur.referenceLevel, t.referenceLevel, size, offset);
        for (int b = 0; b < LoudnessEQ::bandCount; ++b)
            t.bands[(std::size_t) b].gain = ditherQuantize(cur.bands[(std::size_t) b].gain,
                                                           t.bands[(std::size_t) b].gain, size, offset);
    }

    // The contour, the switches, the slopes and the band kinds take the target at once; every
    // frequency, Q, gain and weight ramps from its current value.
    LoudnessEQ::Settings next = t;
    auto& st = smoother.steps;
    // Each value ramps from its own entry in `steps`, and the order of these indices must stay
    // fixed while a smoother is running. Frequencies move in Hz here, not in octaves.
    next.lowPassFrequency = rampParameter(st[0], timing, cur.lowPassFrequency, t.lowPassFrequency);
    next.highPassFrequency = rampParameter(st[1], timing, cur.highPassFrequency, t.highPassFrequency);
    next.lowPassQ = rampParameter(st[2], timing, cur.lowPassQ, t.lowPassQ);
    next.highPassQ = rampParameter(st[3], timing, cur.highPassQ, t.highPassQ);
    next.outputGain = rampParameter(st[4], timing, cur.outputGain, t.outputGain);
    next.referenceLevel = rampParameter(st[5], timing, cur.referenceLevel, t.referenceLevel);
    next.eqWeight = rampParameter(st[6], timing, cur.eqWeight, t.eqWeight);
    next.contourWeight = rampParameter(st[7], timing, cur.contourWeight, t.contourWeight);

    const bool limitFrequency = sampleRate > 0.0;
    const float top = static_cast<float>(sampleRate * 0.5) * 0.98f;
    // At 48000 Hz the range is 20 to 23520 Hz. Taking the smaller value keeps bottom from
    // exceeding top at very low rates.
    const float bottom = std::min(top, 20.0f);
    if (limitFrequency)
    {
        next.lowPassFrequency = clampToRange(next.lowPassFrequency, bottom, top);
        next.highPassFrequency = clampToRange(next.highPassFrequency, bottom, top);
    }
    next.lowPassQ = clampToRange(next.lowPassQ, LoudnessEQ::minQ, LoudnessEQ::maxQ);
    next.highPassQ = clampToRange(next.highPassQ, LoudnessEQ::minQ, LoudnessEQ::maxQ);
    next.referenceLevel = clampToRange(next.referenceLevel, 20.0f, 120.0f);

    for (std::size_t b = 0; b < (std::size_t) LoudnessEQ::bandCount; ++b)
    {
        auto& band = next.bands[b];
        const auto& from = cur.bands[b];
        const auto& goal = t.bands[b];
        // The bands use three runs of eight step entries after the first eight: band 2 has 10 for
        // frequency, 18 for gain and 26 for Q.
        band.frequency = rampParameter(st[8 + b], timing, from.frequency, goal.frequency);
        band.gain = rampParameter(st[16 + b], timing, from.gain, goal.gain);
        band.q = rampParameter(st[24 + b], timing, from.q, goal.q);
        if (limitFrequency)
            band.frequency = clampToRange(band.frequency, bottom, top);
        band.gain = clampToRange(band.gain, -LoudnessEQ::maxBandGain, LoudnessEQ::maxBandGain);
        band.q = clampToRange(band.q, LoudnessEQ::minQ, LoudnessEQ::maxQ);
    }
    cur = next;
    out = cur;
}

// ---- lifecycle ----

LoudnessEQ::~LoudnessEQ()
{
    clear();
}

void LoudnessEQ::clear()
{
    channels.clear();
    plainResponses.clear();
    boostEnvelope.clear();
    cutEnvelope.clear();
    clearGrid();
}

void LoudnessEQ::clearGrid()
{
    gridZ1.clear();
    gridZ2.clear();
    gridFrequencies.clear();
    boostCache.clear();
    cutCache.clear();
    invalidateEnvelopeCache();
}

// cacheValid alone decides that the cache is stale; the other fields return to neutral values.
void LoudnessEQ::invalidateEnvelopeCache()
{
    cacheValid = false;
    cachedContourType = 0;
    cachedReferenceLevel = -std::numeric_limits<float>::infinity();
    cachedContourWeight = 0.0f;
    cachedEqWeight = 0.0f;
}

// Keeps the pointer, not a copy. The caller owns the settings and must keep them alive while they
// are set, since readSettings reads through the pointer at each update. Null goes back to the
// engine.
void LoudnessEQ::setSettingsOverride(const Settings* settings)
{
    settingsOverride = settings;
}

void LoudnessEQ::resetFilterSet(FilterSet& set)
{
    set = FilterSet{};
}

// Leaves dst.state as it was. The caller must then copy or clear the memory, depending on whether
// it still fits the coefficients.
void LoudnessEQ::copyFilterSet(FilterSet& dst, const FilterSet& src)
{
    dst.processing = src.processing;
    dst.plain = src.plain;
    dst.settings = src.settings;
    dst.gain = src.gain;
}

void LoudnessEQ::clearFilterState(FilterSet& set)
{
    set.state.fill(SectionState{});
}

// Puts the smoother back to its unstarted state, so the next smoothing call jumps to its target.
// The stale flag makes the first checkResponseChanged compute the curves.
void LoudnessEQ::resetChannel(ChannelState& state)
{
    resetFilterSet(state.sets[0]);
    resetFilterSet(state.sets[1]);
    state.active = 0;
    state.target = Settings{};
    state.designed = Settings{};
    initEqState(state.smoother);
    state.responseStale = true;
    state.hasDesign = false;
    state.crossfadePending = false;
}

void LoudnessEQ::prepare()
{
    channels.assign(static_cast<std::size_t>(channelCount), ChannelState{});
    for (auto& ch : channels)
        resetChannel(ch);
    // Curves 1..3 keep what they held where the size allows (new values 0) until the next refresh.
    const auto rows = static_cast<std::size_t>(channelCount);
    const auto bins = static_cast<std::size_t>(std::max(binCount, 0));
    for (auto* curves : {&plainResponses, &boostEnvelope, &cutEnvelope})
    {
        curves->resize(rows);
        for (auto& row : *curves)
            row.resize(bins, 0.0f);
    }
    // The grid depends on the bin count and the rate, and rebuilding it also drops the envelope
    // cache, so curves from an earlier rate cannot survive.
    prepareGrid();

    if (channelCount > 0 && sampleRate > 0.0)
    {
        // One snapshot serves all channels, so a parameter that changes during the loop cannot
        // leave them with different designs.
        const Settings snapshot = readSettings();
        for (int c = 0; c < channelCount; ++c)
            prepareChannel(c, snapshot);
    }
}

void LoudnessEQ::prepareGrid()
{
    clearGrid();
    if (binCount < 2)
        return;

    // binCount points from 0 Hz to Nyquist; e^-jw and e^-j2w are kept so that a curve costs
    // complex multiply-adds only.
    const auto bins = static_cast<std::size_t>(binCount);
    gridZ1.resize(bins);
    gridZ2.resize(bins);
    gridFrequencies.resize(bins);
    boostCache.resize(bins);
    cutCache.resize(bins);
    // The spacing is that of a real FFT of 2 * (binCount - 1) points. With 513 bins at 48000 Hz
    // the span is 1024, the step 46.875 Hz and the last point 512 * 46.875 = 24000 Hz.
    const double span = static_cast<double>(2 * binCount - 2);
    const double spacing = sampleRate > 0.0 ? sampleRate / span : 0.0;
    for (std::size_t k = 0; k < bins; ++k)
    {
        const double omega = juce::MathConstants<double>::twoPi * static_cast<double>(k) / span;
        gridZ1[k] = {std::cos(omega), -std::sin(omega)};
        gridZ2[k] = {std::cos(2.0 * omega), -std::sin(2.0 * omega)};
        gridFrequencies[k] = static_cast<float>(static_cast<double>(k) * spacing);
    }
}

RampTiming LoudnessEQ::buildTiming() const
{
    // The block length passed on is at least 1, even before a block size is set.
    const int length = std::max(blockSize, 1);
    if (engine == nullptr)
    {
        RampTiming timing;
        timing.blockLength = length;
        return timing;
    }
    return makeRampTiming(*engine, length);
}

// Starts a channel directly at the snapshot: the smoother was just reset, so it jumps instead of
// ramping up from defaults.
void LoudnessEQ::prepareChannel(int channel, const Settings& snapshot)
{
    if (channel < 0 || channel >= (int) channels.size())
        return;
    auto& ch = channels[(std::size_t) channel];
    resetChannel(ch);
    const RampTiming timing = buildTiming();
    ch.target = snapshot;
    const float dither = engine != nullptr ? engine->getFloat(PluginParamFloat::ditherStrength) : 0.0f;
    Settings next;
    smoothEqSettings(next, ch.smoother, ch.target, {timing, blockKey, channel, dither}, sampleRate);
    ch.designed = next;
    ch.hasDesign = true;
    // Both sets get the same design and no crossfade is pending, so the first block starts at its
    // final sound.
    designFilterSet(ch.sets[0], next);
    designFilterSet(ch.sets[1], next);
}

// The override wins over the engine, and with neither the defaults are returned. Weights are
// stored in percent and used as fractions, so 150 becomes 1.5.
LoudnessEQ::Settings LoudnessEQ::readSettings() const
{
    if (settingsOverride != nullptr)
        return *settingsOverride;
    Settings s;
    for (auto& band : s.bands)
        band = BandSettings{};
    if (engine == nullptr)
        return s;
    const PluginParams& p = *engine;
    s.contourType = 0;
    s.lowPassEnabled = p.getBool(PluginParamBool::eqUtilLpEnabled);
    s.highPassEnabled = p.getBool(PluginParamBool::eqUtilHpEnabled);
    s.adaptiveQ = p.getBool(PluginParamBool::eqAdaptiveQ);
    s.lowPassSlope = p.getInt(PluginParamInt::eqUtilLpSlope);
    s.highPassSlope = p.getInt(PluginParamInt::eqUtilHpSlope);
    s.lowPassFrequency = p.getFloat(PluginParamFloat::eqUtilLpFreq);
    s.highPassFrequency = p.getFloat(PluginParamFloat::eqUtilHpFreq);
    s.lowPassQ = p.getFloat(PluginParamFloat::eqUtilLpQ);
    s.highPassQ = p.getFloat(PluginParamFloat::eqUtilHpQ);
    s.outputGain = p.getFloat(PluginParamFloat::outputGainV2);
    s.referenceLevel = p.getFloat(PluginParamFloat::referenceSPL);
    s.eqWeight = p.getFloat(PluginParamFloat::EQWeight) * 0.01f;
    s.contourWeight = p.getFloat(PluginParamFloat::contourWeight) * 0.01f;
    for (int b = 0; b < bandCount; ++b)
    {
        auto& band = s.bands[(std::size_t) b];
        // Adding b to the first band's identifier relies on the identifiers of each band parameter
        // being consecutive and in band order.
        band.enabled = p.getBool(PluginParamBool::eqBand1Enabled + b);
        band.type = p.getInt(PluginParamInt::eqBand1Type + b);
        band.frequency = p.getFloat(PluginParamFloat::eqBand1Freq + b);
        band.gain = p.getFloat(PluginParamFloat::eqBand1Gain + b);
        band.q = p.getFloat(PluginParamFloat::eqBand1Q + b);
    }
    return s;
}

// ---- block update ----

namespace
{
// The switches, slopes and band kinds that decide what each position in the cascade holds.
// Frequencies, gains and Qs are left out, because filter memory can be carried across a change in
// those.
struct Structure
{
    bool lowPass, highPass;
    std::int32_t lowSlope, highSlope;
    std::array<bool, LoudnessEQ::bandCount> enabled;
    std::array<std::int32_t, LoudnessEQ::bandCount> type;

    explicit Structure(const LoudnessEQ::Settings& s)
        : lowPass(s.lowPassEnabled), highPass(s.highPassEnabled), lowSlope(s.lowPassSlope), highSlope(s.highPassSlope),
          enabled(), type()
    {
        for (std::size_t b = 0; b < enabled.size(); ++b)
        {
            enabled[b] = s.bands[b].enabled;
            type[b] = s.bands[b].type;
        }
    }
    bool operator==(const Structure&) const = default;
};
} // namespace

// Runs the whole update when called for channel 0 and does nothing for other channels, so the
// settings move once per block. Every channel ends up either unchanged or with a new idle set and
// crossfadePending raised, which the processing loop then consumes.
void LoudnessEQ::updateFilters(int channel)
{
    if (channel != 0)
        return;
    // Without an engine the equaliser counts its own blocks.
    blockKey = engine != nullptr ? engine->blockKey() : blockKey + 1;
    const RampTiming timing = buildTiming();
    const Settings snapshot = readSettings();
    const float dither = engine != nullptr ? engine->getFloat(PluginParamFloat::ditherStrength) : 0.0f;

    for (int c = 0; c < channelCount && c < (int) channels.size(); ++c)
    {
        auto& ch = channels[(std::size_t) c];
        // Taken before `designed` is overwritten, since redesign compares the new layout with it.
        const Structure before(ch.designed);
        ch.target = snapshot;
        Settings next;
        // The seed index is 0 for all channels, so their dither does not start from different
        // seeds.
        smoothEqSettings(next, ch.smoother, ch.target, {timing, blockKey, 0, dither}, sampleRate);
        FilterSet& activeSet = ch.sets[(std::size_t) ch.active];
        FilterSet& inactive = ch.sets[(std::size_t)(1 - ch.active)];
        // Comparisons use the settings of the set that is sounding, not those of the previous
        // block. Small steps therefore add up: with the gain rising 0.004 dB per block, the first
        // two are ignored and the third, at 0.012 dB, triggers a fade.
        const Settings& a = activeSet.settings;

        auto redesign = [&] {
            ch.designed = next;
            designFilterSet(inactive, next);
            // With the same layout the new filters take over the memory of the old ones and
            // continue from the same signal history. The count is compared too, because a band
            // whose gain becomes negligible drops its section without changing Structure. If the
            // layouts differ, the stored values would land in unrelated sections, so the new set
            // starts empty.
            if (inactive.processing.count == activeSet.processing.count && Structure(next) == before)
                inactive.state = activeSet.state;
            else
                clearFilterState(inactive);
            ch.crossfadePending = true;
            ch.responseStale = true;
        };

        if (!ch.hasDesign)
        {
            ch.hasDesign = true;
            ch.designed = next;
            designFilterSet(inactive, next);
            clearFilterState(inactive);
            ch.crossfadePending = true;
            ch.responseStale = true;
        }
        else if (within(next.outputGain, a.outputGain, 0.01f))
        {
            // Differences below the tolerances are recorded in `designed` for the readouts, but
            // the running coefficients stay and no fade is spent on them.
            if (settingsEqual(a, next))
                ch.designed = next;
            else
                redesign();
        }
        else if (settingsEqual(a, next))
        {
            // Gain only: same coefficients and state, new output gain, crossfaded.
            ch.designed = next;
            // The copied settings keep the values the coefficients were really designed for, and
            // just the gain is replaced. Copying `next` instead would hide small drifts from later
            // comparisons. The curves contain no output gain, so they are not marked stale.
            copyFilterSet(inactive, activeSet);
            inactive.state = activeSet.state;
            inactive.settings.outputGain = next.outputGain;
            inactive.gain = levelToLinear(false, static_cast<double>(next.outputGain));
            ch.crossfadePending = true;
        }
        else
        {
            redesign();
        }
    }
}

// ---- processing ----

double LoudnessEQ::processBiquadCascade(FilterSet& set, double x)
{
    // The gain is applied outside the recursion, so the filter memory does not depend on it and
    // can move between sets with different gains.
    return guard(set, runCascade(set.processing, set.state, x)) * set.gain;
}

template <typename In, typename Out>
void LoudnessEQ::processOne(int channel, const In* in, Out* out, int n, double scale)
{
    // Comes before the argument checks, so channel 0 still advances the settings of all channels
    // when its input is missing.
    updateFilters(channel);
    // A bad channel index or a missing input does nothing.
    if (channel < 0 || channel >= channelCount || channel >= (int) channels.size() || in == nullptr)
        return;
    auto& ch = channels[(std::size_t) channel];
    FilterSet& set = ch.sets[(std::size_t) ch.active];
    if (!ch.crossfadePending)
    {
        for (int i = 0; i < n; ++i)
        {
            // The input is divided by `scale` and the output is not multiplied back. A null `out`
            // still runs the filters, which keeps their memory in step with the signal.
            const double y = processBiquadCascade(set, static_cast<double>(in[i]) / scale);
            if (out != nullptr)
                out[i] = static_cast<Out>(y);
        }
        return;
    }
    FilterSet& next = ch.sets[(std::size_t)(1 - ch.active)];
    const float step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double x = static_cast<double>(in[i]) / scale;
        // The weight is (i + 1) / n: for four samples 0.25, 0.5, 0.75 and 1. The last sample is
        // already all new set, so the next block continues without a step.
        const double w = std::clamp(static_cast<float>(i) * step + step, 0.0f, 1.0f);
        // Both sets must see every input sample during the fade, as each has its own memory to
        // keep up.
        const double yOld = processBiquadCascade(set, x);
        const double yNew = processBiquadCascade(next, x);
        if (out != nullptr)
            out[i] = static_cast<Out>((1.0 - w) * yOld + w * yNew);
    }
    // The faded-in set becomes the active one, and the old one is free for the next design.
    ch.active = 1 - ch.active;
    ch.crossfadePending = false;
}

// The interleaved form of processOne: one update for the block, then frame by frame over the
// channels, all with the same fade weight in a frame.
template <typename In, typename Out>
void LoudnessEQ::processFrames(const In* in, Out* out, int frames, double scale)
{
    updateFilters(0);
    const int count = std::min(channelCount, (int) channels.size());
    if (count <= 0)
        return;
    if (in != nullptr && frames > 0)
    {
        const float step = 1.0f / static_cast<float>(frames);
        for (int f = 0; f < frames; ++f)
        {
            const double w = std::clamp(static_cast<float>(f) * step + step, 0.0f, 1.0f);
            for (int c = 0; c < count; ++c)
            {
                auto& ch = channels[(std::size_t) c];
                // The stride is the configured channel count, even if fewer channels are
                // processed.
                const std::size_t index = (std::size_t) f * (std::size_t) channelCount + (std::size_t) c;
                const double x = static_cast<double>(in[index]) / scale;
                FilterSet& set = ch.sets[(std::size_t) ch.active];
                double y = processBiquadCascade(set, x);
                if (ch.crossfadePending)
                    y = (1.0 - w) * y + w * processBiquadCascade(ch.sets[(std::size_t)(1 - ch.active)], x);
                if (out != nullptr)
                    out[index] = static_cast<Out>(y);
            }
        }
    }
    // The swap waits until all frames are done, because the loop above reads `active` and
    // `crossfadePending` again in every frame.
    for (int c = 0; c < count; ++c)
    {
        auto& ch = channels[(std::size_t) c];
        if (ch.crossfadePending)
        {
            ch.active = 1 - ch.active;
            ch.crossfadePending = false;
        }
    }
}

// This and the seven overloads after it choose the sample types; the work is done in the two
// templates above.
void LoudnessEQ::processChannel(int channel, const float* in, float* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}
void LoudnessEQ::processChannel(int channel, const float* in, double* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}
void LoudnessEQ::processChannel(int channel, const double* in, float* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}
void LoudnessEQ::processChannel(int channel, const double* in, double* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}
void LoudnessEQ::processInterleaved(const float* in, float* out, int frames, double scale)
{
    processFrames(in, out, frames, scale);
}
void LoudnessEQ::processInterleaved(const float* in, double* out, int frames, double scale)
{
    processFrames(in, out, frames, scale);
}
void LoudnessEQ::processInterleaved(const double* in, float* out, int frames, double scale)
{
    processFrames(in, out, frames, scale);
}
void LoudnessEQ::processInterleaved(const double* in, double* out, int frames, double scale)
{
    processFrames(in, out, frames, scale);
}

// ---- readouts and curves ----

float LoudnessEQ::getAverageGain()
{
    double sum = 0.0;
    int count = 0;
    for (int c = 0; c < channelCount && c < (int) channels.size(); ++c)
    {
        const float g = channels[(std::size_t) c].designed.outputGain;
        if (std::isfinite(g))
        {
            sum += g;
            ++count;
        }
    }
    return count > 0 ? static_cast<float>(sum / count) : 0.0f;
}

juce::Range<float> LoudnessEQ::getDisplayRange(int channel)
{
    if (channel < 0 || channel >= (int) channels.size())
        return LoudnessContour::getDisplayRange(channel);
    const auto& ch = channels[(std::size_t) channel];
    const float w = std::abs(ch.sets[(std::size_t) ch.active].settings.eqWeight);
    // The vertical range shrinks with the EQ weight: 0.5 gives -15 to 15 dB. Below a weight of
    // 0.01 it stays at 0.3 dB either way, so it never collapses to zero height.
    const float extent = w > 0.01f ? 30.0f * w : 30.0f * 0.01f;
    return {-extent, extent};
}

// Besides answering, this brings the curves up to date and clears the flag, so a second call
// returns false until another design is made.
bool LoudnessEQ::checkResponseChanged(int channel)
{
    if (channel < 0 || channel >= channelCount || channel >= (int) channels.size()
        || !channels[(std::size_t) channel].responseStale)
        return false;
    refreshCurves(channel);
    return true;
}

void LoudnessEQ::refreshCurves(int channel)
{
    auto& ch = channels[(std::size_t) channel];
    // While a fade is pending the idle set holds the newest design, so the curves show where the
    // sound is going.
    refreshChannelFrom(channel, ch.sets[(std::size_t)(ch.crossfadePending ? 1 - ch.active : ch.active)]);
    ch.responseStale = false;
}

void LoudnessEQ::refreshChannelFrom(int channel, const FilterSet& set)
{
    // `processing` includes the contour correction and is what is heard; `plain` is the same
    // equaliser without it.
    computeMagnitudeResponse(channel, set.processing, responses);
    computeMagnitudeResponse(channel, set.plain, plainResponses);
    updateEnvelope(channel, set.settings);
}

void LoudnessEQ::updateResponses()
{
    for (int c = 0; c < channelCount && c < (int) channels.size(); ++c)
        refreshCurves(c);
}

void LoudnessEQ::updateEnvelope(int channel, const Settings& p)
{
    const auto bins = static_cast<std::size_t>(std::max(binCount, 0));
    if (channel < 0 || channel >= channelCount || binCount < 2 || !(sampleRate > 0.0)
        || (int) boostEnvelope.size() != channelCount || (int) cutEnvelope.size() != channelCount)
        return;
    auto& boost = boostEnvelope[(std::size_t) channel];
    auto& cut = cutEnvelope[(std::size_t) channel];
    if (boost.size() < bins || cut.size() < bins)
        return;
    computeEnvelope(p);
    // computeEnvelope can return without filling the cache, and NaN weights never match it. In
    // both cases the channel keeps its earlier curves.
    if (!isEnvelopeCacheValid(p))
        return;
    std::copy_n(boostCache.begin(), bins, boost.begin());
    std::copy_n(cutCache.begin(), bins, cut.begin());
}

// The cache is shared, so channels with matching settings pay for one computation and then just
// copy. It is invalidated before the work starts and marked valid at the very end, so an early
// return cannot leave stale values in use.
void LoudnessEQ::computeEnvelope(const Settings& p)
{
    if (isEnvelopeCacheValid(p))
        return;
    invalidateEnvelopeCache();
    const auto bins = static_cast<std::size_t>(std::max(binCount, 0));
    if (binCount < 2 || !(sampleRate > 0.0) || gridFrequencies.size() < bins)
        return;
    boostCache.resize(bins);
    cutCache.resize(bins);
    // The largest boost and cut a bell band can make at each point after the equal-loudness
    // correction, as linear gains.
    const float limit = gainLimit(p);
    for (std::size_t k = 0; k < bins; ++k)
    {
        const float f = gridFrequencies[k];
        // At an EQ weight of 1 the two curves start from +15 and -15 dB at each frequency, before
        // the correction.
        const float up = clampToRange(compensatedGain(p, 15.0f * p.eqWeight, f), -limit, limit);
        const float down = clampToRange(compensatedGain(p, -15.0f * p.eqWeight, f), -limit, limit);
        boostCache[k] = levelToLinear(false, up);
        cutCache[k] = levelToLinear(false, down);
    }
    cachedContourType = p.contourType;
    // The level is stored clamped because the validity check clamps as well. For other contour
    // types it plays no part, and minus infinity is stored.
    cachedReferenceLevel = isEqualLoudnessContour(p.contourType) ? clampToRange(p.referenceLevel, 20.0f, 120.0f)
                                                                 : -std::numeric_limits<float>::infinity();
    cachedContourWeight = p.contourWeight;
    cachedEqWeight = p.eqWeight;
    cacheValid = true;
}

// Curves 1 to 3 are read without a range check, so the channel must exist. The pointers lead into
// the rows and stop being valid when prepare or clear changes them.
const float* LoudnessEQ::getResponse(int channel, int curve)
{
    switch (curve)
    {
        case 1: return plainResponses[(std::size_t) channel].data();
        case 2: return boostEnvelope[(std::size_t) channel].data();
        case 3: return cutEnvelope[(std::size_t) channel].data();
        default: return LoudnessContour::getResponse(channel, curve);
    }
}

// Writes the linear magnitude of a cascade at each grid point, without the output gain. If the
// channel, the grid or the row does not fit the bin count, the row is left as it is.
void LoudnessEQ::computeMagnitudeResponse(int channel, const Cascade& cascade,
                                          std::vector<std::vector<float>>& curves) const
{
    if (channel < 0 || channel >= channelCount || binCount < 1 || binCount == 1 || sampleRate <= 0.0
        || (int) curves.size() != channelCount)
        return;
    auto& row = curves[(std::size_t) channel];
    const auto bins = (std::size_t) binCount;
    if (row.size() < bins || gridZ1.size() < bins || gridZ2.size() < bins)
        return;
    for (std::size_t k = 0; k < bins; ++k)
    {
        const auto z1 = gridZ1[k];
        const auto z2 = gridZ2[k];
        std::complex<double> h(1.0, 0.0);
        for (int i = 0; i < cascade.count; ++i)
        {
            const auto& s = cascade.sections[(std::size_t) i];
            const auto num = s.b0 + s.b1 * z1 + s.b2 * z2;
            const auto den = 1.0 + s.a1 * z1 + s.a2 * z2;
            // A pole practically on the unit circle would divide by zero, so that section counts
            // as 0 at this point.
            std::complex<double> part = std::abs(den) <= 1e-12 ? std::complex<double>(0.0) : num / den;
            // The same blend as in runCascade, written for the transfer function: input and
            // section output mixed in the ratio (1 - mix) to mix.
            if (s.blend)
                part = s.mix * part + (1.0 - s.mix);
            h *= part;
        }
        row[k] = static_cast<float>(std::abs(h));
    }
}

bool LoudnessEQ::isEnvelopeCacheValid(const Settings& p) const
{
    if (!cacheValid || (int) boostCache.size() < binCount || (int) cutCache.size() < binCount)
        return false;
    if (p.contourType != cachedContourType)
        return false;
    if (!within(p.contourWeight, cachedContourWeight, 0.001f) || !within(p.eqWeight, cachedEqWeight, 0.001f))
        return false;
    // Without an equal-loudness contour the reference level does not enter the curves, so a change
    // in it keeps the cache.
    if (!isEqualLoudnessContour(p.contourType))
        return true;
    return within(clampToRange(p.referenceLevel, 20.0f, 120.0f), cachedReferenceLevel, 0.01f);
}

// ---- comparisons ----

bool LoudnessEQ::settingsEqual(const Settings& a, const Settings& b)
{
    if (a.contourType != b.contourType || a.lowPassEnabled != b.lowPassEnabled || a.highPassEnabled != b.highPassEnabled
        || a.adaptiveQ != b.adaptiveQ || a.lowPassSlope != b.lowPassSlope || a.highPassSlope != b.highPassSlope)
        return false;
    if (!within(a.lowPassFrequency, b.lowPassFrequency, 1.0f) || !within(a.highPassFrequency, b.highPassFrequency, 1.0f)
        || !within(a.lowPassQ, b.lowPassQ, 0.001f) || !within(a.highPassQ, b.highPassQ, 0.001f))
        return false;
    // The reference level matters just when a contour correction is in effect. With a contour
    // weight of 0, moving it from 80 to 83 still compares equal and avoids a needless redesign.
    const bool weighted = !negligible(a.contourWeight) || !negligible(b.contourWeight);
    const bool equalLoudness = isEqualLoudnessContour(a.contourType) || isEqualLoudnessContour(b.contourType);
    if (weighted && equalLoudness && !within(a.referenceLevel, b.referenceLevel, 0.01f))
        return false;
    if (!within(a.eqWeight, b.eqWeight, 0.001f) || !within(a.contourWeight, b.contourWeight, 0.001f))
        return false;
    for (std::size_t i = 0; i < a.bands.size(); ++i)
    {
        const auto& x = a.bands[i];
        const auto& y = b.bands[i];
        if (x.enabled != y.enabled || x.type != y.type || !within(x.frequency, y.frequency, 1.0f)
            || !within(x.gain, y.gain, 0.01f) || !within(x.q, y.q, 0.001f))
            return false;
    }
    return true;
}

bool LoudnessEQ::settingsEqualWithGain(const Settings& a, const Settings& b)
{
    return within(a.outputGain, b.outputGain, 0.01f) && settingsEqual(a, b);
}

// The same test that updateFilters uses before it carries filter memory from one set to the other.
bool LoudnessEQ::sameStructure(const FilterSet& a, const FilterSet& b, const Settings& sa, const Settings& sb)
{
    return a.processing.count == b.processing.count && Structure(sa) == Structure(sb);
}

const LoudnessEQ::ChannelState* LoudnessEQ::getChannelState(int channel) const
{
    return channel >= 0 && channel < (int) channels.size() ? &channels[(std::size_t) channel] : nullptr;
}

// ---- design ----

void LoudnessEQ::appendSection(Cascade& cascade, const Section& section)
{
    // Sections beyond the capacity are dropped, which keeps `count` usable as an index without
    // further checks.
    if (cascade.count < maxSections)
        cascade.sections[(std::size_t) cascade.count++] = section;
}

// Builds both cascades from one set of settings and leaves the filter memory to the caller. The
// order, high-pass then bands then low-pass, must stay fixed, because memory is carried over by
// position.
void LoudnessEQ::designFilterSet(FilterSet& set, const Settings& p) const
{
    set.settings = p;
    set.gain = levelToLinear(false, static_cast<double>(p.outputGain));
    set.processing = Cascade{};
    set.plain = Cascade{};
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool compensate = pass == 1;
        Cascade& cascade = compensate ? set.processing : set.plain;
        addPassFilterIfEnabled(cascade, true, p.highPassEnabled, p.highPassSlope, p.highPassFrequency, p.highPassQ);
        for (const auto& band : p.bands)
            addBand(cascade, p, band, compensate);
        addPassFilterIfEnabled(cascade, false, p.lowPassEnabled, p.lowPassSlope, p.lowPassFrequency, p.lowPassQ);
    }
}

void LoudnessEQ::addPassFilterIfEnabled(Cascade& cascade, bool highPass, bool enabled, int slopeIndex, float frequency,
                                        float q) const
{
    if (enabled)
        addPassFilter(cascade, highPass, slopeIndex, frequency, q);
}

void LoudnessEQ::addPassFilter(Cascade& cascade, bool highPass, int slopeIndex, float frequency, float q) const
{
    const float f = clampFrequency(frequency, sampleRate, 0.98f);
    const int order = PluginParams::getUtilSlopeOrder(slopeIndex);
    ButterworthQs qs;
    qs.fill(0.707f);
    int count = 0;
    bool firstOrder = false;
    butterworthSectionQs(order, qs, count, firstOrder);
    float scale = clampToRange(q, LoudnessEQ::minQ, LoudnessEQ::maxQ) / 0.707f;
    // The Q setting scales the Butterworth Qs, spread over the sections as the nth root so that
    // their product changes by q / 0.707. With q = 1.414 and two sections each factor is 1.414,
    // and 0.541 and 1.307 become 0.765 and 1.848. At 0.707 the filter stays Butterworth.
    if (count >= 2)
        scale = static_cast<float>(std::pow(static_cast<double>(scale), 1.0 / count));
    const int used = std::min(count, 4);
    for (int k = 0; k < used; ++k)
        qs[(std::size_t) k] = clampToRange(qs[(std::size_t) k] * scale, LoudnessEQ::minQ, LoudnessEQ::maxQ);

    LoudnessBiquad b;
    // A first-order section has no Q, so when it is the sole section the Q setting has no effect.
    if (firstOrder)
    {
        if (highPass)
            designFirstOrderHighPass(b, sampleRate, f);
        else
            designFirstOrderLowPass(b, sampleRate, f);
        appendSection(cascade, toSection(b));
    }
    for (int k = 0; k < used; ++k)
    {
        if (highPass)
            designHighPass(b, sampleRate, f, qs[(std::size_t) k]);
        else
            designLowPass(b, sampleRate, f, qs[(std::size_t) k]);
        appendSection(cascade, toSection(b));
    }
}

// Adds the sections of one band: none if it is off, of an unknown type or without effect, two for
// a tilt and one otherwise. `compensate` changes the result for bells; the other types come out
// the same in both cascades.
void LoudnessEQ::addBand(Cascade& cascade, const Settings& p, const BandSettings& band, bool compensate) const
{
    if (!band.enabled || band.type < Bell || band.type > Tilt)
        return;
    const float f = clampFrequency(band.frequency, sampleRate, 0.98f);
    const float g0 = clampToRange(band.gain, -LoudnessEQ::maxBandGain, LoudnessEQ::maxBandGain);
    const float q0 = clampToRange(band.q, LoudnessEQ::minQ, LoudnessEQ::maxQ);
    LoudnessBiquad b;
    switch (band.type)
    {
        case Bell:
        {
            float g = g0 * p.eqWeight;
            if (negligible(g))
                return;
            if (compensate)
            {
                // The correction can cancel the band's gain, hence the second test. proportionalQ
                // below receives the corrected gain, so the Q may differ between the two cascades
                // as well.
                g = compensatedGain(p, g, f);
                if (negligible(g))
                    return;
            }
            designPeak(b, sampleRate, f, proportionalQ(p.adaptiveQ, q0, g), g);
            appendSection(cascade, toSection(b));
            return;
        }
        case LowShelf:
        case HighShelf:
        {
            const float g = g0 * p.eqWeight;
            if (negligible(g))
                return;
            if (band.type == LowShelf)
                designLowShelf(b, sampleRate, f, proportionalQ(p.adaptiveQ, q0, g), g);
            else
                designHighShelf(b, sampleRate, f, proportionalQ(p.adaptiveQ, q0, g), g);
            appendSection(cascade, toSection(b));
            return;
        }
        case Notch:
        {
            const float g = g0 * p.eqWeight;
            // A notch can just cut, so zero and positive gains add nothing. Written this way the
            // test also rejects NaN.
            if (!(g < 0.0f) || std::abs(g) < 0.001f)
                return;
            designNotch(b, sampleRate, f, proportionalQ(p.adaptiveQ, q0, g));
            Section s = toSection(b);
            // Blending the notch with its input makes it exactly g dB deep at f.
            s.blend = true;
            // At f the notch itself outputs nothing, so what remains is the dry share 1 - mix. For
            // g = -6 that share is 10^(-0.3) = 0.501 and the mix is 0.499.
            s.mix = std::clamp(1.0 - std::pow(10.0, static_cast<double>(g) / 20.0), 0.0, 1.0);
            appendSection(cascade, s);
            return;
        }
        default: // Tilt: a low shelf and a high shelf of opposite gains at the same frequency.
        {
            if (negligible(g0))
                return;
            // With a gain of 6 dB and an EQ weight of 0.5, the low shelf gets -3 dB and the high
            // shelf +3 dB. `allow` is false for both, so no contour correction enters.
            const float gLow = tiltShelfGain(p, compensate, false, -g0, f);
            const float gHigh = tiltShelfGain(p, compensate, false, g0, f);
            if (!negligible(gLow))
            {
                designLowShelf(b, sampleRate, f, proportionalQ(p.adaptiveQ, q0, gLow), gLow);
                appendSection(cascade, toSection(b));
            }
            if (!negligible(gHigh))
            {
                designHighShelf(b, sampleRate, f, proportionalQ(p.adaptiveQ, q0, gHigh), gHigh);
                appendSection(cascade, toSection(b));
            }
            return;
        }
    }
}

float LoudnessEQ::tiltShelfGain(const Settings& p, bool compensate, bool allow, float gain, float frequency)
{
    const float g = clampToRange(gain, -LoudnessEQ::maxBandGain, LoudnessEQ::maxBandGain) * p.eqWeight;
    if (!negligible(g) && compensate && allow)
        return compensatedGain(p, g, frequency);
    return g;
}

// The limit is 30 dB up to a weight of 1 and grows with it beyond that: 1.5 allows 45 dB. The sign
// of the weight does not matter.
float LoudnessEQ::gainLimit(const Settings& p)
{
    const float w = std::abs(p.eqWeight);
    return w > 1.0f ? 30.0f * w : 30.0f;
}

// Adds the weighted correction to a band's gain. With a gain of 6 dB, a correction of -2 dB and a
// contour weight of 0.5 the result is 5 dB. Non-finite or negligible gains give 0, so a band that
// does nothing is never turned into one that does.
float LoudnessEQ::compensatedGain(const Settings& p, float gain, float frequency)
{
    if (!std::isfinite(gain) || negligible(gain))
        return 0.0f;
    const float lim = gainLimit(p);
    if (negligible(p.contourWeight))
        return clampToRange(gain, -lim, lim);
    const float c = contourCompensation(p, gain, frequency);
    const float r = gain + c * clampToRange(p.contourWeight, -1.0f, 1.0f);
    return clampToRange(r, -lim, lim);
}

float LoudnessEQ::contourCompensation(const Settings& p, float gain, float frequency)
{
    if (negligible(gain) || !isEqualLoudnessContour(p.contourType))
        return 0.0f;
    // A bell of `gain` dB moves what is heard at this frequency from the listening level to
    // level + gain: the correction is the contour at the level before the band minus the
    // contour at the level after it, both kept inside the stored 20..120 phon.
    const float reference = p.referenceLevel;
    const float after = reference + gain;
    // 100 is the full width of the 20 to 120 range. Keeping the offset within it ensures that the
    // lower bound on the next line cannot pass the upper one.
    const float offset = clampToRange(reference - after, -100.0f, 100.0f);
    // The bounds shift both levels together, so their distance survives at the edges. For a
    // reference of 118 and a gain of 6, `after` is 124 and the offset -6; levelA becomes 120 and
    // levelB 114, still 6 apart. Clamping each alone would give 120 and 118.
    const float levelA = clampToRange(after, std::max(20.0f, 20.0f - offset), std::min(120.0f, 120.0f - offset));
    const float levelB = clampToRange(levelA + offset, 20.0f, 120.0f);
    const float difference = getEqualLoudnessGain(p.contourType, false, frequency, levelB)
                             - getEqualLoudnessGain(p.contourType, false, frequency, levelA);
    return std::isfinite(difference) ? difference : 0.0f;
}
