/*
 * Runs a high-pass, a mid band and a low-pass in series over a trimmed copy of the input, in
 * single-precision biquads. prepare sizes the channels and scratch buffers, configure clamps the
 * settings and has design rebuild the coefficients when something moved, and the process calls
 * then filter one channel's block. Filter memory is kept per channel, but the three scratch
 * buffers are shared by all channels, so a result must be used before the next process call.
 * smoothSettings works apart from any instance: it moves caller-owned state towards a target and
 * yields Settings in the form that configure takes.
 */
#include "qel_loudness/eq/LoudnessDetectorEQ.h"

#include "qel_common/params/PluginParams.h"
#include "qel_loudness/contour/LoudnessBiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
LoudnessDetectorEQ::Section toFloatSection(const LoudnessBiquad& b)
{
    LoudnessDetectorEQ::Section s;
    s.b0 = (float) b.b0;
    s.b1 = (float) b.b1;
    s.b2 = (float) b.b2;
    s.a1 = (float) b.a1;
    s.a2 = (float) b.a2;
    return s;
}

// Copies the five coefficients and leaves s1 and s2 alone, so a running filter keeps its memory
// through a redesign. Assigning a whole Section would zero that memory in the middle of the
// signal.
void setCoefficients(LoudnessDetectorEQ::Section& target, const LoudnessBiquad& b)
{
    const auto s = toFloatSection(b);
    target.b0 = s.b0;
    target.b1 = s.b1;
    target.b2 = s.b2;
    target.a1 = s.a1;
    target.a2 = s.a2;
}

// Transposed direct form II, in place. s1 and s2 carry over between calls, so a channel's blocks
// must arrive in order.
void run(LoudnessDetectorEQ::Section& s, float* data, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float u = data[i];
        const float y = s.b0 * u + s.s1;
        // Reads the old s2, so it has to come before the s2 update.
        s.s1 = s.b1 * u + s.s2 - s.a1 * y;
        s.s2 = s.b2 * u - s.a2 * y;
        // A non-finite value would poison the recursion for good.
        if (!std::isfinite(s.s1) || !std::isfinite(s.s2) || !std::isfinite(y))
        {
            s.s1 = s.s2 = 0.0f;
            data[i] = 0.0f;
            continue;
        }
        data[i] = y;
    }
}

// A Butterworth high- or low-pass from section `first` on: a first-order section there for an
// odd order, then up to four second-order sections after it.
template <typename Sections>
void designButterworth(Sections& sections, std::size_t first, bool firstOrder, int count, const ButterworthQs& qs,
                       double rate, double corner, void (*designFirst)(LoudnessBiquad&, double, double),
                       void (*designSecond)(LoudnessBiquad&, double, double, float))
{
    // Without a first-order part, section `first` is not written and stays at the identity that
    // design gave it. With first = 5, firstOrder set and count = 2, sections 5, 6 and 7 are
    // written.
    LoudnessBiquad b;
    if (firstOrder)
    {
        designFirst(b, rate, corner);
        setCoefficients(sections[first], b);
    }
    for (int k = 0; k < std::min(count, 4); ++k)
    {
        designSecond(b, rate, corner, qs[(std::size_t) k]);
        setCoefficients(sections[first + 1 + (std::size_t) k], b);
    }
}

// The tolerance is absolute. Near 1000 Hz neighbouring floats lie about 0.00006 apart, so any
// change of a frequency there counts as a difference.
bool differs(float a, float b)
{
    return std::abs(a - b) > 1e-6f;
}
} // namespace

// The floor keeps zero and negative input finite: the result does not fall below about -19.9.
float safeLog2(float x)
{
    return std::log2(std::max(x, 1e-6f));
}

float exp2Value(float x)
{
    return std::exp2(x);
}

// Starts every channel from identity sections with empty memory. The coefficients are not designed
// here: setting `dirty` makes the next configure or design call do it, even for unchanged
// settings.
void LoudnessDetectorEQ::prepare(int numChannels, int newBlockSize, double rate)
{
    sampleRate = rate;
    channelCount = std::max(numChannels, 0);
    blockSize = std::max(newBlockSize, 0);
    channels.assign((std::size_t) channelCount, Channel{});
    // reserve does nothing when the buffers are already long enough, so they are emptied first.
    // Going from 1024 to 256 samples would otherwise leave the limit that process checks at 1024.
    unfiltered.clear();
    filtered.clear();
    mixed.clear();
    if (blockSize > 0)
        reserve(blockSize);
    dirty = true;
}

// Grows and never shrinks. The three buffers are resized together, so the size of `unfiltered`
// stands for all of them.
void LoudnessDetectorEQ::reserve(int n)
{
    if (n <= 0 || (int) unfiltered.size() >= n)
        return;
    unfiltered.resize((std::size_t) n);
    filtered.resize((std::size_t) n);
    mixed.resize((std::size_t) n);
}

const LoudnessDetectorEQ::Channel* LoudnessDetectorEQ::getChannel(int channel) const
{
    return channel >= 0 && channel < (int) channels.size() ? &channels[(std::size_t) channel] : nullptr;
}

// A bell or shelf at 0 dB changes nothing and is skipped, while a band-pass still removes the
// sides at 0 dB and therefore counts whatever its gain is.
bool LoudnessDetectorEQ::midActive() const
{
    return current.midEnabled && (current.midShape == 3 || std::abs(current.midGain) > 1e-4f);
}

// Both returned pointers lead either to the shared scratch buffers, overwritten by the next call
// for any channel, or to x itself when the block passes through. Callers can tell the two cases
// apart by comparing with x.
std::pair<const float*, const float*> LoudnessDetectorEQ::process(int channel, const float* x, int n)
{
    // Growing here would allocate on the audio thread: prepare for the block size instead; a
    // longer block or a bad channel passes through unfiltered.
    if (n > (int) unfiltered.size() || channel < 0 || channel >= (int) channels.size())
        return {x, x};
    if (!current.lowPassEnabled && !current.midEnabled && !current.highPassEnabled && std::abs(current.trim) <= 1e-6f)
        return {x, x};
    // The trim goes on before the filters. The chain is linear, so this equals a trim after the
    // mix and also puts it into the unfiltered signal.
    const float g = std::pow(10.0f, current.trim / 20.0f);
    float* u = unfiltered.data();
    float* f = filtered.data();
    for (int i = 0; i < n; ++i)
        f[i] = u[i] = x[i] * g;
    auto& sections = channels[(std::size_t) channel];
    if (current.highPassEnabled)
    {
        run(sections[0], f, n);
        for (int k = 0; k < std::min(highPassSections, 4); ++k)
            run(sections[(std::size_t)(1 + k)], f, n);
    }
    if (midActive())
    {
        run(sections[10], f, n);
        if (current.midShape == 3)
        {
            // designBandPass takes no gain, so the band's gain is applied here. For the other
            // shapes it is already part of the coefficients.
            const float gain = std::pow(10.0f, current.midGain / 20.0f);
            for (int i = 0; i < n; ++i)
                f[i] *= gain;
        }
    }
    if (current.lowPassEnabled)
    {
        run(sections[5], f, n);
        for (int k = 0; k < std::min(lowPassSections, 4); ++k)
            run(sections[(std::size_t)(6 + k)], f, n);
    }
    return {u, f};
}

// Catches an empty block and a null input before process, which reads x without checking it.
std::pair<const float*, const float*> LoudnessDetectorEQ::processChecked(int channel, const float* x, int n)
{
    if (n <= 0)
        return {x, x};
    if (x == nullptr)
        return {nullptr, nullptr};
    return process(channel, x, n);
}

// The first pointer depends on the mode: 0 and 1 give the blend set by the mix, 3 the filtered
// signal, 4 what the filters added or removed, and other values the unfiltered signal. The second
// stays the filtered signal.
std::pair<const float*, const float*> LoudnessDetectorEQ::processMonitored(int channel, const float* x, int n, int mode)
{
    if (n <= 0 || x == nullptr)
        return {x, x};
    const auto [u, f] = process(channel, x, n);
    const float w = current.mix;
    float* m = mixed.data();
    const bool passed = u == x; // process passed the input through
    switch (mode)
    {
        case 0:
        case 1:
        {
            if (w < 0.0f)
                return {u, f};
            const float limited = std::min(w, 1.0f);
            if (std::abs(limited - 1.0f) <= 1e-6f)
                return {f, f};
            // `passed` also covers blocks longer than the scratch buffers, so the loop below
            // cannot write past the end of `mixed`.
            if (std::abs(limited) <= 1e-6f || passed)
                return {u, f};
            // A mix of 0.25 gives a quarter of the filtered signal plus three quarters of the
            // unfiltered one.
            for (int i = 0; i < n; ++i)
                m[i] = f[i] * limited + u[i] * (1.0f - limited);
            return {m, f};
        }
        case 3: return {f, f};
        case 4:
            if ((int) mixed.size() < n)
                return {u, f};
            // If process passed the input through, nothing was filtered and the difference is
            // silence.
            for (int i = 0; i < n; ++i)
                m[i] = passed ? 0.0f : f[i] - u[i];
            return {m, f};
        default: return {u, f};
    }
}

void LoudnessDetectorEQ::configure(const Settings& settings)
{
    current = settings;
    current.mix = std::clamp(current.mix, 0.0f, 1.0f);
    current.midQ = clampToRange(current.midQ, 0.2f, 20.0f);
    if (sampleRate > 0.0)
    {
        // At 48000 Hz the highest usable corner is 24000 * 0.98 = 23520 Hz. The lower bound gives
        // way at very low rates so that the range never turns over.
        const float top = static_cast<float>(sampleRate * 0.5) * 0.98f;
        const float bottom = std::min(top, 20.0f);
        const float hp = clampToRange(current.highPassFrequency, bottom, top);
        const float lp = clampToRange(current.lowPassFrequency, bottom, top);
        // The lower of the two frequencies becomes the high-pass corner whichever setting it came
        // from. A high-pass at 5000 Hz with a low-pass at 200 Hz becomes a 200 to 5000 Hz pass
        // band instead of near silence.
        highPassCorner = std::min(hp, lp);
        lowPassCorner = std::max(hp, lp);
        midFrequencyInUse = clampToRange(current.midFrequency, bottom, top);
    }
    else
    {
        highPassCorner = current.highPassFrequency;
        lowPassCorner = current.lowPassFrequency;
        midFrequencyInUse = current.midFrequency;
    }
    const Settings& p = previous;
    const Settings& c = current;
    if (c.lowPassEnabled != p.lowPassEnabled || c.midEnabled != p.midEnabled || c.highPassEnabled != p.highPassEnabled
        || c.lowPassSlope != p.lowPassSlope || c.highPassSlope != p.highPassSlope || c.midShape != p.midShape
        || differs(c.lowPassFrequency, p.lowPassFrequency) || differs(c.midFrequency, p.midFrequency)
        || differs(c.highPassFrequency, p.highPassFrequency) || differs(c.midGain, p.midGain) || differs(c.midQ, p.midQ)
        || differs(c.trim, p.trim) || differs(c.mix, p.mix))
        dirty = true;
    // Stored after clamping, so a Q of 50 held by the caller compares as 20 against 20 and causes
    // no redesign.
    previous = current;
    design();
}

void LoudnessDetectorEQ::design()
{
    if (!dirty)
        return;
    // Without channels or a rate nothing is designed, yet the flag below is still cleared. prepare
    // raises it again once both are known.
    if (channelCount > 0 && sampleRate > 0.0)
    {
        ++designCount;
        highPassOrder = PluginParams::getDetectorSlopeOrder(current.highPassSlope);
        lowPassOrder = PluginParams::getDetectorSlopeOrder(current.lowPassSlope);
        ButterworthQs hpQs, lpQs;
        hpQs.fill(0.707f);
        lpQs.fill(0.707f);
        butterworthSectionQs(highPassOrder, hpQs, highPassSections, highPassFirstOrder);
        butterworthSectionQs(lowPassOrder, lpQs, lowPassSections, lowPassFirstOrder);
        const bool mid = midActive();
        for (auto& sections : channels)
        {
            // Every section returns to identity first, because the designs below write just the
            // sections they need. The memory is kept: a section that becomes identity passes on
            // its last two stored values and is then transparent.
            for (auto& s : sections)
            {
                s.b0 = 1.0f;
                s.b1 = s.b2 = s.a1 = s.a2 = 0.0f;
            }
            if (current.highPassEnabled)
                designButterworth(sections, 0, highPassFirstOrder, highPassSections, hpQs, sampleRate, highPassCorner,
                                  designFirstOrderHighPass, designHighPass);
            if (current.lowPassEnabled)
                designButterworth(sections, 5, lowPassFirstOrder, lowPassSections, lpQs, sampleRate, lowPassCorner,
                                  designFirstOrderLowPass, designLowPass);
            if (mid)
            {
                LoudnessBiquad b;
                // Shape values outside 1 to 3 fall through to the bell.
                switch (current.midShape)
                {
                    case 2: designHighShelf(b, sampleRate, midFrequencyInUse, current.midQ, current.midGain); break;
                    case 3: designBandPass(b, sampleRate, midFrequencyInUse, current.midQ); break;
                    case 1: designLowShelf(b, sampleRate, midFrequencyInUse, current.midQ, current.midGain); break;
                    default: designPeak(b, sampleRate, midFrequencyInUse, current.midQ, current.midGain); break;
                }
                setCoefficients(sections[10], b);
            }
        }
    }
    dirty = false;
}

// Evaluates the coefficients on the unit circle in the same order as the signal path: sections,
// band-pass gain, mix, then trim. Returns 0 dB before prepare and minus infinity for a zero
// magnitude.
float LoudnessDetectorEQ::getMagnitudeDb(double frequency) const
{
    if (sampleRate <= 0.0 || channelCount <= 0 || channels.empty())
        return 0.0f;
    const double f = std::clamp(frequency, 1.0, 0.49 * sampleRate);
    const double omega = 2.0 * M_PI * f / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -omega), z2 = std::polar(1.0, -2.0 * omega);
    // Channel 0 speaks for all, since design gives every channel the same coefficients.
    const auto& sections = channels[0];
    std::complex<double> h = 1.0;
    auto multiply = [&](const Section& s) {
        const auto num = (double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z2;
        const auto den = 1.0 + (double) s.a1 * z1 + (double) s.a2 * z2;
        h *= std::abs(den) == 0.0 ? std::complex<double>(0.0) : num / den;
    };
    if (current.highPassEnabled)
    {
        multiply(sections[0]);
        for (int k = 0; k < std::min(highPassSections, 4); ++k)
            multiply(sections[(std::size_t)(1 + k)]);
    }
    if (midActive())
    {
        multiply(sections[10]);
        if (current.midShape == 3)
            h *= std::pow(10.0, current.midGain / 20.0);
    }
    if (current.lowPassEnabled)
    {
        multiply(sections[5]);
        for (int k = 0; k < std::min(lowPassSections, 4); ++k)
            multiply(sections[(std::size_t)(6 + k)]);
    }
    const double w = current.mix;
    if (w < 0.0)
        h = 1.0;
    else if (w <= 1.0)
        h = (1.0 - w) + w * h;
    const float magnitude = static_cast<float>(std::abs(h) * std::pow(10.0, current.trim / 20.0));
    return magnitude > 0.0f ? 20.0f * std::log10(magnitude) : -std::numeric_limits<float>::infinity();
}

// Clears the filter memory and keeps the coefficients, so no redesign is needed afterwards.
void resetEqBandStates(LoudnessDetectorEQ& detector)
{
    for (auto& sections : detector.channels)
        for (auto& s : sections)
            s.s1 = s.s2 = 0.0f;
}

void LoudnessDetectorEQ::resetSmoother(Smoother& smoother)
{
    smoother = Smoother{};
}

// The first call after a reset jumps to the target; later calls move one step per block. The state
// belongs to the caller, and each ramped value has its own entry in `steps`, which must not be
// shared or reordered.
void LoudnessDetectorEQ::smoothSettings(Settings& out, Smoother& smoother, const Settings& target,
                                        const RampTiming& timing, std::intptr_t blockKey, float ditherStrength)
{
    auto& cur = smoother.current;
    if (!smoother.started)
    {
        cur = target;
        smoother.lastTarget = target;
        smoother.started = true;
        out = cur;
        return;
    }
    Settings t = target;
    const float size = ditherStrength * 0.25f;
    if (isDitherActive(timing.ballisticsType, size))
    {
        nextDitherOffset(smoother.dither, blockKey, 0x3B92DC1Cu, size);
        // Gain and trim share one offset. `target` itself stays undithered and is what lastTarget
        // records.
        t.midGain = ditherQuantize(cur.midGain, t.midGain, size, smoother.dither.offset);
        t.trim = ditherQuantize(cur.trim, t.trim, size, smoother.dither.offset);
    }
    auto& st = smoother.steps;
    // Frequencies move in octaves: the 0.001 dead zone is a thousandth of an octave.
    auto octaves = [&](float& step, float c, float goal) {
        // Interpolating log2 puts the midpoint between 100 and 400 Hz at 200 Hz, not 250.
        return exp2Value(rampParameter(step, timing, safeLog2(c), safeLog2(goal)));
    };
    // The switches, the slopes and the mid shape take the target at once; the frequencies, the
    // gains, the Q and the mix ramp from their current values.
    Settings next = t;
    next.lowPassFrequency = octaves(st[0], cur.lowPassFrequency, t.lowPassFrequency);
    next.midFrequency = octaves(st[1], cur.midFrequency, t.midFrequency);
    next.highPassFrequency = octaves(st[2], cur.highPassFrequency, t.highPassFrequency);
    next.midGain = rampParameter(st[3], timing, cur.midGain, t.midGain);
    next.midQ = rampParameter(st[4], timing, cur.midQ, t.midQ);
    next.trim = rampParameter(st[5], timing, cur.trim, t.trim);
    next.mix = rampParameter(st[6], timing, cur.mix, t.mix);
    cur = next;
    smoother.lastTarget = target;
    out = cur;
}
