/*
 * Measures the loudness, loudness range and peaks of interleaved float audio in the manner of EBU
 * R128. Incoming frames are cut at 100 ms steps; each piece is weighted into a ring of samples
 * and, when a block size is set, its squares also go into rolling windows. Each completed step may
 * yield a 400 ms and a 3 s energy, and those above the absolute gate are stored in lists or in
 * histograms. Momentary and short-term queries read the ring or the windows, while integrated
 * loudness and range work on the stored blocks alone. A state is created, configured, fed and then
 * queried; no locks are taken, so feeding and querying one state must not overlap.
 */
#include "qel_loudness/meter/LoudnessMeterState.h"

#include "qel_common/dsp/LaneSums.h"
#include "qel_common/dsp/PluginRunningStatistics.h"
#include "qel_loudness/contour/LoudnessContourFilter.h"
#include "qel_loudness/meter/TruePeakInterpolator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

namespace
{
// Gating compares energies, not loudness values, so an offset in LU becomes a factor 10^(LU / 10)
// and no logarithm is needed per block.
constexpr double relativeGateFactor = 0.1; // -10 LU
constexpr double lraGateFactor = 0.01;     // -20 LU
constexpr int histogramBins = 1000;        // short-term blocks: -70 .. +30 LUFS in 0.1 LU
constexpr int gatingBins = 10000;          // gating blocks: -70 .. +30 LUFS in 0.01 LU
constexpr int contourCount = 5;
// Squared samples handed to the rolling windows per call.
constexpr std::size_t squareChunk = 1024;

// Gate energies and histogram geometry shared by every state: short-term bin k covers
// [B[k], B[k+1]) with centre energy E[k] (-69.95 .. +29.95 LUFS); gating bin k covers
// [G[k], G[k+1]) (0.01 LU wide). B[0] = G[0] is the absolute gate (-70 LUFS). Built once,
// before the first state exists, and only read afterwards.
struct Tables
{
    std::array<double, histogramBins> energies{};
    std::array<double, histogramBins + 1> boundaries{};
    std::vector<double> gatingBoundaries;

    // Each entry is 10^((L + 0.691) / 10), the inverse of energyToLoudness, so a bin centre
    // converts back to its nominal LUFS value. The additional last boundary closes the top bin.
    Tables() : gatingBoundaries(gatingBins + 1)
    {
        for (int k = 0; k < histogramBins; ++k)
            energies[static_cast<std::size_t>(k)] = std::pow(10.0, (k / 10.0 - 69.95 + 0.691) / 10.0);
        for (int k = 0; k <= histogramBins; ++k)
            boundaries[static_cast<std::size_t>(k)] = std::pow(10.0, (k / 10.0 - 70.0 + 0.691) / 10.0);
        for (int k = 0; k <= gatingBins; ++k)
            gatingBoundaries[static_cast<std::size_t>(k)] = std::pow(10.0, (k / 100.0 - 70.0 + 0.691) / 10.0);
    }
};

// The first call builds the tables and can throw std::bad_alloc because of the vector. createState
// makes that call inside its try block, so queries on an existing state find the tables ready.
const Tables& tables()
{
    static const Tables t;
    return t;
}

constexpr double absoluteGateEnergy = 1.1724653045822981e-7; // 10^((-70 + 0.691) / 10)

// Computes 10 * log10(z) - 0.691 through the natural logarithm (2.302585... is ln 10). z must be
// positive; an energy of 1.0 gives -0.691 LUFS.
double energyToLoudness(double z)
{
    return std::log(z) / 2.302585092994046 * 10.0 - 0.691;
}

// Largest k in 0..bins-1 with boundaries[k] <= z, for z >= boundaries[0]; energies at or above
// the top boundary land in the last bin.
int binAtOrBelow(const double* boundaries, int bins, double z)
{
    // The search keeps boundaries[low] <= z < boundaries[high], with the top boundary taken as
    // infinite. boundaries[0] is never compared, so an energy one rounding step below the absolute
    // gate still lands in bin 0. 10000 bins take at most 14 halvings.
    int low = 0;
    int high = bins;
    while (high - low > 1)
    {
        const int mid = (low + high) / 2;
        if (z >= boundaries[mid])
            low = mid;
        else
            high = mid;
    }
    return low;
}

// Short-term bin (0..999, +30 LUFS and above in 999) and gating bin (0..9999) of an energy.
int binOf(double z)
{
    return binAtOrBelow(tables().boundaries.data(), histogramBins, z);
}
int gatingBinOf(double z)
{
    return binAtOrBelow(tables().gatingBoundaries.data(), gatingBins, z);
}

// First histogram bin at or above a relative gate energy.
int startBinOf(double gate)
{
    // A gate under the lowest boundary excludes nothing, since no stored block lies below the
    // absolute gate.
    if (gate < tables().boundaries[0])
        return 0;
    const int k = binOf(gate);
    // A bin counts whole when its centre reaches the gate. Bin 399 covers -30.1 to -30.0 LUFS with
    // its centre at -30.05, so a gate at -30.02 starts at bin 400. The result can be
    // histogramBins, one past the end, in which case the caller's loops run zero times.
    return gate > tables().energies[static_cast<std::size_t>(k)] ? k + 1 : k;
}

// Silence has no finite loudness, so zero becomes minus infinity. The negated comparison sends NaN
// the same way.
double loudnessOrNone(double z)
{
    if (!(z > 0.0))
        return -std::numeric_limits<double>::infinity();
    return energyToLoudness(z);
}

// First-in-first-out list of block energies with a maximum length. Storage grows
// geometrically until the maximum; a full list overwrites its oldest entry.
class EnergyList
{
public:
    std::size_t size() const { return count; }
    // Index 0 is the oldest entry. i must be below size(): an empty list may have no storage, and
    // the modulo would then divide by zero.
    double operator[](std::size_t i) const { return storage[(head + i) % storage.size()]; }

    void setMaxLength(std::uint64_t m) { maxLength = m; }
    std::uint64_t getMaxLength() const { return maxLength; }

    // false when memory ran out (the list is unchanged).
    bool append(double z)
    {
        // A maximum of zero accepts the energy and discards it, so the caller does not take it for
        // a memory failure. This happens to the short-term list when the history is set below 3000
        // ms.
        if (maxLength == 0)
            return true;
        if (count >= maxLength)
        {
            storage[head] = z;
            head = (head + 1) % storage.size();
            return true;
        }
        if (count == storage.size())
        {
            // Capacity runs 64, 128, 256 and so on, cut off at the maximum length, so the cost of
            // copying stays small per appended entry.
            const std::uint64_t grown = std::min<std::uint64_t>(std::max<std::size_t>(64, storage.size() * 2),
                                                                maxLength);
            if (!regrow(static_cast<std::size_t>(grown)))
                return false;
        }
        storage[(head + count) % storage.size()] = z;
        ++count;
        return true;
    }

    // The list must not be empty. Only the head moves; the old value stays in its slot until it is
    // overwritten.
    void dropOldest()
    {
        head = (head + 1) % storage.size();
        --count;
    }

    // Reserves storage for a bounded list so that appending never allocates.
    bool reserveUpTo(std::size_t n) { return n <= storage.size() || regrow(n); }

private:
    // Copies the entries in age order into a new buffer, which unrolls the ring and lets head
    // return to 0. The swap comes after the allocation, so a failure leaves the old contents in
    // place. capacity must be at least count.
    bool regrow(std::size_t capacity)
    {
        try
        {
            std::vector<double> next(capacity);
            for (std::size_t i = 0; i < count; ++i)
                next[i] = (*this)[i];
            storage.swap(next);
            head = 0;
            return true;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }

    std::vector<double> storage;
    std::size_t head = 0;
    std::size_t count = 0;
    std::uint64_t maxLength = std::numeric_limits<std::uint64_t>::max();
};
} // namespace

// Working data of one state. Lengths are in frames except writePosition, which counts samples, so
// comparisons between the two need the factor channels.
struct LoudnessMeterStateInternals
{
    std::vector<double> history; // weighted samples, interleaved, used as a ring
    // A multiple of samplesPer100ms and at least four steps. Blocks also end on whole steps, so a
    // write run ends exactly at the end of the ring and never crosses it.
    std::size_t historyFrames = 0;
    std::size_t writePosition = 0; // in samples (frames x channels)
    // Frames still missing until the next block is due: four steps after a start or a format
    // change, one step from then on. Consecutive 400 ms blocks therefore overlap by 300 ms.
    std::size_t neededFrames = 0;
    std::vector<int> roles;
    std::size_t samplesPer100ms = 0;
    std::array<LoudnessContourFilter, contourCount> contours;

    EnergyList gatingBlocks;
    // Rises when a gating block passes the absolute gate and when old gating blocks are dropped.
    // An unchanged value means the integrated loudness needs no new calculation; short-term blocks
    // do not move it.
    std::uint64_t revision = 0;
    EnergyList shortTermBlocks;
    // Set at creation and decides where blocks go. When it is true the two lists stay empty; when
    // it is false the histogram vectors have no elements and must not be indexed.
    bool histogramFlag = false;
    // Gating blocks in 0.01 LU bins: per bin the count, the summed energy (the gated mean then
    // uses the blocks' own energies, not the bin centres) and the lowest and highest energy.
    // Bins above the relative gate count whole; in the bin that holds the gate the extremes
    // decide: a bin whose blocks all lie on one side of the gate (a steady passage) is exact,
    // and a bin that straddles it is split as if its blocks sat at its two extremes with the
    // bin's mean (exact for one or two levels, a few 0.001 LU at worst for a spread).
    std::vector<std::uint64_t> gatingHistogram;
    std::vector<double> gatingHistogramEnergy;
    std::vector<double> gatingLowest, gatingHighest;
    std::vector<std::uint64_t> shortTermHistogram;
    // Frames collected towards the next 3 s block. It falls back to 29 steps after each block
    // instead of to zero, so a new block is due every 100 ms.
    std::size_t shortTermFrameCounter = 0;

    // The prev vectors cover the latest add call only; the other two hold the maximum since
    // creation or since the last change of channel count. All are linear, with 1.0 as full scale.
    std::vector<double> samplePeak, prevSamplePeak, truePeak, prevTruePeak;
    std::unique_ptr<TruePeakInterpolator> interpolator;

    // Longest window the ring was sized for, 3000 or 400 ms, chosen from the mode at creation. It
    // does not follow later changes of the mode.
    std::uint64_t windowMs = 0;
    std::uint64_t historyMs = std::numeric_limits<std::uint64_t>::max();

    PluginRunningStatistics gatingWindow, lraWindow, momentaryWindow, shortTermWindow;
    // Zero means that no rolling windows exist and energies are summed from the ring on demand.
    int blockSize = 0;
    // One channel's squared weighted samples on their way into the rolling windows.
    std::vector<double> squares;
};

LoudnessMeterState::LoudnessMeterState() = default;
LoudnessMeterState::~LoudnessMeterState() = default;

// Factor applied to a channel's energy before the channels are added. 1.41 is about +1.5 dB for
// surround positions; 2.0 counts a mono channel as two equal speakers, +3 LU. Roles not listed
// count as plain channels.
double meterChannelRoleWeight(int role)
{
    switch (role)
    {
        case MeterChannelRole::unused: return 0.0;
        case MeterChannelRole::leftSurround:
        case MeterChannelRole::rightSurround:
        case 9:
        case 10:
        case 11:
        case 12: return 1.41;
        case MeterChannelRole::EBUR128_DUAL_MONO: return 2.0;
        default: return 1.0;
    }
}

namespace
{
// Requires every bit of the composite, so clearing one measurement's own bit turns it off while
// the windows it shares with others stay on.
bool has(int mode, int composite)
{
    return (mode & composite) == composite;
}

void setDefaultRoles(LoudnessMeterStateInternals& d, std::uint32_t channels)
{
    // Channels without a known position stay unused: they add nothing to the loudness, though
    // their peaks are still measured.
    d.roles.assign(channels, MeterChannelRole::unused);
    // Four and five channels have layouts of their own, because the positional table below would
    // treat their fourth channel as unused.
    if (channels == 4)
    {
        d.roles = {MeterChannelRole::left, MeterChannelRole::right, MeterChannelRole::leftSurround,
                   MeterChannelRole::rightSurround};
        return;
    }
    if (channels == 5)
    {
        d.roles = {MeterChannelRole::left, MeterChannelRole::right, MeterChannelRole::centre,
                   MeterChannelRole::leftSurround, MeterChannelRole::rightSurround};
        return;
    }
    // Covers the remaining counts by position. With eight channels, the first six take these roles
    // and channels 6 and 7 remain unused.
    static constexpr int byPosition[] = {MeterChannelRole::left,         MeterChannelRole::right,
                                         MeterChannelRole::centre,       MeterChannelRole::unused,
                                         MeterChannelRole::leftSurround, MeterChannelRole::rightSurround};
    for (std::uint32_t c = 0; c < channels && c < 6; ++c)
        d.roles[c] = byPosition[c];
}

void allocatePeaks(LoudnessMeterStateInternals& d, std::uint32_t channels)
{
    d.samplePeak.assign(channels, 0.0);
    d.prevSamplePeak.assign(channels, 0.0);
    d.truePeak.assign(channels, 0.0);
    d.prevTruePeak.assign(channels, 0.0);
}

// The history must hold at least the first gating block (4 x 100 ms): at rates below 20 Hz
// window x rate rounded up to whole steps is shorter than that, and the first step would
// overrun the ring.
std::size_t historyFramesFor(std::uint64_t rate, std::uint64_t windowMs, std::size_t samplesPer100ms)
{
    // Rounds up to whole 100 ms steps. At 11025 Hz a step is 1103 frames and 400 ms is 4410
    // frames, which becomes 4412, or four steps. Without the rounding, the equality test that
    // wraps the write position would miss the end of the ring.
    std::size_t frames = static_cast<std::size_t>(rate * windowMs / 1000);
    if (frames % samplesPer100ms != 0)
        frames += samplesPer100ms - frames % samplesPer100ms;
    return std::max(frames, 4 * samplesPer100ms);
}

// Rolling windows: one ring per channel; lengths in 100 ms steps of the current rate. Rebuilt
// whenever the channel count or the rate changes, so they never go stale.
void configureRollingWindows(LoudnessMeterStateInternals& d, std::uint32_t channels)
{
    if (d.blockSize == 0)
        return;
    // The gating and momentary windows start with the same length but stay separate, because a
    // query may resize the momentary one while gating needs exactly 400 ms. The same holds for the
    // range and short-term windows.
    d.gatingWindow.configure(4 * d.samplesPer100ms, channels);
    d.lraWindow.configure(30 * d.samplesPer100ms, channels);
    d.momentaryWindow.configure(4 * d.samplesPer100ms, channels);
    d.shortTermWindow.configure(30 * d.samplesPer100ms, channels);
}

void prepareContours(LoudnessMeterStateInternals& d, std::uint32_t channels, std::uint64_t rate)
{
    for (int i = 0; i < contourCount; ++i)
    {
        // A fresh filter object discards the memory of the old signal. All contours are prepared,
        // not just the selected one, so the index can change between add calls without any further
        // setup.
        d.contours[static_cast<std::size_t>(i)] = LoudnessContourFilter();
        if (channels > 0 && rate > 0)
            d.contours[static_cast<std::size_t>(i)].prepare(static_cast<int>(channels), i, kMeterKWeightingNormalised,
                                                            static_cast<double>(rate));
    }
}

// Replaces any earlier interpolator together with its signal memory. filterFrames tests the
// pointer, so without an interpolator the true peaks simply stay at zero.
void buildInterpolator(LoudnessMeterStateInternals& d, std::uint64_t rate, std::uint32_t channels)
{
    d.interpolator = TruePeakInterpolator::create(rate, channels);
}

// Stores a short-term energy. The caller must have applied the absolute gate already, since binOf
// would put anything quieter into bin 0. Only the list can fail.
bool recordEnergy(EnergyList& list, std::vector<std::uint64_t>& histogram, bool histogramFlag, double z)
{
    if (histogramFlag)
    {
        ++histogram[static_cast<std::size_t>(binOf(z))];
        return true;
    }
    return list.append(z);
}

// Largest |x| of n samples read every `stride` floats, in independent lanes so the scan has no
// branch and vectorises for contiguous input. NaN never wins (the comparison keeps the lane).
float absolutePeak(const float* x, std::size_t n, std::size_t stride)
{
    constexpr std::size_t lanes = 8;
    float lane[lanes] = {};
    std::size_t i = 0;
    // Only contiguous input takes this path. With 20 mono samples the lanes handle 16 and the loop
    // below the last 4; for interleaved input i is still 0 and that loop reads every sample.
    if (stride == 1)
        for (; i + lanes <= n; i += lanes)
            for (std::size_t j = 0; j < lanes; ++j)
            {
                const float v = std::abs(x[i + j]);
                lane[j] = v > lane[j] ? v : lane[j];
            }
    float m = 0.0f;
    for (; i < n; ++i)
    {
        const float v = std::abs(x[i * stride]);
        m = v > m ? v : m;
    }
    for (float v : lane)
        m = v > m ? v : m;
    return m;
}

// Sum of squares of channel c over the `frames` frames that end at the write position.
double historyEnergy(const LoudnessMeterStateInternals& d, std::uint32_t channels, std::uint32_t c, std::size_t frames)
{
    // Needs at least one channel and frames no larger than the ring. While a finished block is
    // measured, p may equal historyFrames, because the wrap happens only afterwards.
    const std::size_t p = d.writePosition / channels;
    const double* h = d.history.data() + c;
    auto add = [&](std::size_t from, std::size_t to) {
        return LaneSums::sumOfSquares(h + from * channels, to - from, channels);
    };
    // The span wraps round. With a ring of 17640 frames, p = 4410 and frames = 17640, it adds
    // frames 0 to 4410 and then 4410 to 17640.
    if (p < frames)
        return add(0, p) + add(d.historyFrames - (frames - p), d.historyFrames);
    return add(p - frames, p);
}

// Sample and true peaks of a run, then the weighted samples into the history and the squares
// into the rolling windows.
void filterFrames(LoudnessMeterState& st, const float* src, std::size_t n, double scale)
{
    // Writes at the write position without wrapping and without advancing it; both are the
    // caller's job. n must therefore not exceed neededFrames, or the run would pass the end of the
    // ring.
    LoudnessMeterStateInternals& d = *st.d;
    const std::uint32_t channels = st.channels;

    if (has(st.mode, meterModeSamplePeak))
    {
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            // scale is the input value that counts as full scale: with 32768, a sample of -16384
            // gives a peak of 0.5. The peak is taken from the raw input, before any weighting.
            const double p = static_cast<double>(absolutePeak(src + c, n, channels)) / scale;
            // One add call can arrive here in several pieces, so the maximum is kept across them;
            // meterStateAddFrames clears it once per call.
            d.prevSamplePeak[c] = std::max(d.prevSamplePeak[c], p);
        }
    }
    if (has(st.mode, meterModeTruePeak) && d.interpolator && n > 0)
        d.interpolator->process(src, n, scale, d.prevTruePeak.data());

    double* dest = d.history.data() + d.writePosition;
    const std::size_t samples = n * channels;
    // The bypass does not run the contour filter, so that filter's memory stays where it was until
    // weighting is switched on again.
    if (st.unweighted != 0)
    {
        for (std::size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<double>(src[i]) / scale;
    }
    else
    {
        // The setter stores any integer, and the clamp here keeps the array access in range. Only
        // the selected contour advances.
        const int index = std::clamp(st.contourIndex, 0, contourCount - 1);
        d.contours[static_cast<std::size_t>(index)].process(src, dest, static_cast<int>(n), scale);
    }
    // A non-finite weighted sample would poison every sum it enters for good; it counts as
    // silence instead. (v - v is 0 only for a finite v; the select has no branch.)
    for (std::size_t i = 0; i < samples; ++i)
    {
        const double v = dest[i];
        // Infinity minus infinity and NaN minus NaN are both NaN, which never equals 0. The test
        // depends on IEEE arithmetic; compiling this with finite-math assumptions would let the
        // compiler remove it.
        dest[i] = v - v == 0.0 ? v : 0.0;
    }

    // The mask covers the momentary, short-term, integrated and range bits. Without any of them no
    // window has a reader; the ring above has been filled regardless.
    if (d.blockSize == 0 || (st.mode & 0x0F) == 0)
        return;
    PluginRunningStatistics* windows[4];
    int count = 0;
    // Only windows of active measurements are fed. One that is switched off keeps its old contents
    // until it is fed again.
    if (has(st.mode, meterModeMomentary))
        windows[count++] = &d.momentaryWindow;
    if (has(st.mode, meterModeShortTerm))
        windows[count++] = &d.shortTermWindow;
    if (has(st.mode, meterModeIntegrated))
        windows[count++] = &d.gatingWindow;
    if (has(st.mode, meterModeLoudnessRange))
        windows[count++] = &d.lraWindow;
    double* squares = d.squares.data();
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        // meterStateBlockEnergy skips the same channels, so their squares would not be read.
        if (d.roles[c] == MeterChannelRole::unused)
            continue;
        // Working in chunks lets a fixed buffer serve runs of any length, and the squares are
        // computed once for all the windows.
        for (std::size_t start = 0; start < n; start += squareChunk)
        {
            const std::size_t m = std::min(squareChunk, n - start);
            const double* v = dest + start * channels + c;
            for (std::size_t i = 0; i < m; ++i)
                squares[i] = v[i * channels] * v[i * channels];
            for (int w = 0; w < count; ++w)
                windows[w]->pushBlock(c, squares, m);
        }
    }
}

LoudnessMeterState* createState(std::uint32_t channels, std::uint64_t rate, int mode, int blockSize)
{
    // All measurements build on the momentary window, so a mode without it is refused.
    if ((mode & meterModeMomentary) == 0)
        return nullptr;
    try
    {
        // The unique_ptr owns the state until release(), so early returns and exceptions free
        // everything built so far.
        auto st = std::make_unique<LoudnessMeterState>();
        st->d = std::make_unique<LoudnessMeterStateInternals>();
        LoudnessMeterStateInternals& d = *st->d;
        st->channels = channels;
        setDefaultRoles(d, channels);
        allocatePeaks(d, channels);

        st->sampleRate = rate;
        st->mode = mode;
        d.histogramFlag = (mode & meterModeHistogram) != 0;
        // Rounds to the nearest frame: 44100 Hz gives 4410 and 11025 Hz gives 1103. A rate below 5
        // Hz gives 0, which is refused below because the ring length is computed modulo this
        // value.
        d.samplesPer100ms = static_cast<std::size_t>((rate + 5) / 10);
        d.windowMs = has(mode, meterModeShortTerm) ? 3000 : 400;
        if (d.samplesPer100ms == 0)
            return nullptr;

        // A negative block size means the same as zero: no rolling windows.
        d.blockSize = std::max(blockSize, 0);
        configureRollingWindows(d, channels);
        d.squares.assign(squareChunk, 0.0);

        d.historyFrames = historyFramesFor(rate, d.windowMs, d.samplesPer100ms);
        d.history.assign(d.historyFrames * channels, 0.0);

        prepareContours(d, channels, rate);
        if (d.histogramFlag)
        {
            d.gatingHistogram.assign(gatingBins, 0);
            d.gatingHistogramEnergy.assign(gatingBins, 0.0);
            // Infinity and zero are the neutral starting values for a minimum and a maximum, so
            // the first block in a bin sets both of its extremes.
            d.gatingLowest.assign(gatingBins, std::numeric_limits<double>::infinity());
            d.gatingHighest.assign(gatingBins, 0.0);
            d.shortTermHistogram.assign(histogramBins, 0);
        }
        d.gatingBlocks.setMaxLength(d.historyMs / 100);
        d.shortTermBlocks.setMaxLength(d.historyMs / 3000);
        buildInterpolator(d, rate, channels);
        d.writePosition = 0;
        d.neededFrames = 4 * d.samplesPer100ms;
        (void) tables();
        // From here the caller owns the state and has to hand it to meterStateDestroy.
        return st.release();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace

// Applies no limits to channels or rate, unlike meterStateInit. It returns null when the momentary
// bits are missing, the rate gives an empty step or memory runs out.
LoudnessMeterState* meterStateCreate(std::uint32_t channels, std::uint64_t sampleRate, int mode, int blockSize)
{
    return createState(channels, sampleRate, mode, blockSize);
}

LoudnessMeterState* meterStateCreateMono(std::uint64_t sampleRate, int mode, int blockSize)
{
    return createState(1, sampleRate, mode, blockSize);
}

// The range-checked way to create a state; the limits are the same ones that
// meterStateChangeParameters applies.
LoudnessMeterState* meterStateInit(std::uint32_t channels, std::uint64_t sampleRate, int mode, int blockSize)
{
    if (channels < 1 || channels > meterStateMaxChannels || sampleRate < meterStateMinRate
        || sampleRate > meterStateMaxRate)
        return nullptr;
    return createState(channels, sampleRate, mode, blockSize);
}

// Takes the address of the caller's pointer so that it can be cleared. A second call then deletes
// a null pointer, which does nothing.
void meterStateDestroy(LoudnessMeterState** state)
{
    if (state == nullptr)
        return;
    delete *state;
    *state = nullptr;
}

int meterStateSetChannel(LoudnessMeterState* st, std::uint32_t channel, int role)
{
    if (channel >= st->channels)
        return meterStateInvalidChannelIndex;
    // The doubled weight stands for one channel played on two speakers, so it is accepted only for
    // channel 0 of a mono state.
    if (role == MeterChannelRole::EBUR128_DUAL_MONO && (st->channels != 1 || channel != 0))
    {
        std::fputs("EBUR128_DUAL_MONO only works with mono files!\n", stderr);
        return meterStateInvalidChannelIndex;
    }
    // Roles are read whenever an energy is computed, so a new role also applies to samples already
    // in the ring. Blocks stored earlier keep the weights they were computed with.
    st->d->roles[channel] = role;
    return meterStateSuccess;
}

int meterStateGetChannel(const LoudnessMeterState* st, std::uint32_t channel, int* role)
{
    if (channel >= st->channels)
        return meterStateInvalidChannelIndex;
    *role = st->d->roles[channel];
    return meterStateSuccess;
}

// Adapts the state to a new format while keeping the stored blocks, so integrated loudness and
// range continue across the change. The ring, filter memory and rolling windows start afresh.
// Values out of range return the same code as a failed allocation.
int meterStateChangeParameters(LoudnessMeterState* st, std::uint32_t channels, std::uint64_t sampleRate)
{
    if (channels < 1 || channels > meterStateMaxChannels || sampleRate < meterStateMinRate
        || sampleRate > meterStateMaxRate)
        return meterStateOutOfMemory;
    if (channels == st->channels && sampleRate == st->sampleRate)
        return meterStateNoChange;
    LoudnessMeterStateInternals& d = *st->d;
    try
    {
        // The swap really frees the old ring, so the old and the new one never occupy memory
        // together.
        std::vector<double>().swap(d.history);
        // Roles and peaks are per channel and start over only when the channel count changes.
        // After a change of rate alone, the caller's roles and the peaks so far remain.
        if (channels != st->channels)
        {
            st->channels = channels;
            setDefaultRoles(d, channels);
            allocatePeaks(d, channels);
        }
        if (sampleRate != st->sampleRate)
        {
            st->sampleRate = sampleRate;
            d.samplesPer100ms = static_cast<std::size_t>((sampleRate + 5) / 10);
        }
        prepareContours(d, channels, sampleRate);
        d.historyFrames = historyFramesFor(sampleRate, d.windowMs, d.samplesPer100ms);
        d.history.assign(d.historyFrames * channels, 0.0);
        buildInterpolator(d, sampleRate, channels);
        configureRollingWindows(d, channels);
    }
    catch (const std::bad_alloc&)
    {
        return meterStateOutOfMemory;
    }
    // The ring is empty again, so the counters restart with it: the next gating block waits for
    // 400 ms of new audio and the next range block for 3 s. Otherwise blocks would include the
    // zeros of the new ring.
    d.writePosition = 0;
    d.shortTermFrameCounter = 0;
    d.neededFrames = 4 * d.samplesPer100ms;
    return meterStateSuccess;
}

// Takes effect with the next frames added; samples already in the ring keep the weighting they
// were written with.
int meterStateSetContourIndex(LoudnessMeterState* st, int contourIndex)
{
    st->contourIndex = contourIndex;
    return meterStateSuccess;
}

int meterStateSetUnweighted(LoudnessMeterState* st, int flag)
{
    st->unweighted = flag != 0 ? 1 : 0;
    return meterStateSuccess;
}

int meterStateSetMaxHistory(LoudnessMeterState* st, std::uint64_t ms)
{
    LoudnessMeterStateInternals& d = *st->d;
    // The history must hold at least one block of the longest kind in use, so smaller requests are
    // raised to 3000 or 400 ms. The comparison with the current value comes after that: asking for
    // 100 ms twice reports no change the second time.
    if (has(st->mode, meterModeLoudnessRange) && ms < 3000)
        ms = 3000;
    else if (has(st->mode, meterModeMomentary) && ms < 400)
        ms = 400;
    if (ms == d.historyMs)
        return meterStateNoChange;
    d.historyMs = ms;
    d.gatingBlocks.setMaxLength(ms / 100);
    d.shortTermBlocks.setMaxLength(ms / 3000);
    bool dropped = false;
    // With histogram storage both lists are empty, so a shorter history drops nothing there.
    while (d.gatingBlocks.size() > d.gatingBlocks.getMaxLength())
    {
        d.gatingBlocks.dropOldest();
        dropped = true;
    }
    while (d.shortTermBlocks.size() > d.shortTermBlocks.getMaxLength())
        d.shortTermBlocks.dropOldest();
    // Integrated loudness depends on the dropped gating blocks, so a result kept by the caller is
    // out of date.
    if (dropped)
        ++d.revision;
    // A bounded list of reasonable size gets its storage now, so adding never allocates.
    constexpr std::uint64_t reserveLimit = std::uint64_t(1) << 22;
    // The limit of 4194304 entries is 32 MiB of doubles, or about 116 hours of gating blocks. If a
    // reservation fails, the list still grows on demand, so the result is not checked.
    if (!d.histogramFlag && d.gatingBlocks.getMaxLength() <= reserveLimit)
    {
        d.gatingBlocks.reserveUpTo(static_cast<std::size_t>(d.gatingBlocks.getMaxLength()));
        d.shortTermBlocks.reserveUpTo(static_cast<std::size_t>(d.shortTermBlocks.getMaxLength()));
    }
    return meterStateSuccess;
}

// Has two uses. With out set it returns the ungated energy and stores nothing; with out null it
// treats the energy as a finished gating block. If a window is given, its length must equal
// frames, because its sum is divided by frames.
int meterStateBlockEnergy(LoudnessMeterState* st, std::size_t frames, double* out, PluginRunningStatistics* window)
{
    LoudnessMeterStateInternals& d = *st->d;
    double sum = 0.0;
    for (std::uint32_t c = 0; c < st->channels; ++c)
    {
        const int role = d.roles[c];
        if (role == MeterChannelRole::unused)
            continue;
        const double e = window != nullptr ? window->sum(c) : historyEnergy(d, st->channels, c, frames);
        sum += e * meterChannelRoleWeight(role);
    }
    // The channels' mean squares are added, not averaged. Two front channels with a mean square of
    // 0.01 each give 0.02, which is -17.7 LUFS.
    const double z = sum / static_cast<double>(frames);
    if (out != nullptr)
    {
        *out = z;
        return meterStateSuccess;
    }
    // Blocks below -70 LUFS are never stored, so later passes have only the relative gate left to
    // apply. A NaN energy fails this comparison as well.
    if (z >= absoluteGateEnergy)
    {
        if (d.histogramFlag)
        {
            const auto k = static_cast<std::size_t>(gatingBinOf(z));
            // Count, energy sum and extremes of a bin must change together: splitAtGate divides
            // the sum by the count and relies on the mean lying between the extremes.
            ++d.gatingHistogram[k];
            d.gatingHistogramEnergy[k] += z;
            d.gatingLowest[k] = std::min(d.gatingLowest[k], z);
            d.gatingHighest[k] = std::max(d.gatingHighest[k], z);
        }
        else if (!d.gatingBlocks.append(z))
        {
            return meterStateOutOfMemory;
        }
        ++d.revision;
    }
    return meterStateSuccess;
}

// Cuts the input wherever a block is due, so results do not depend on how the caller divides the
// stream into calls. Loudness uses every frame at once, and an incomplete step is carried over in
// neededFrames.
int meterStateAddFrames(LoudnessMeterState* st, const float* src, std::size_t frames, double scale)
{
    LoudnessMeterStateInternals& d = *st->d;
    const std::uint32_t channels = st->channels;
    if (channels > 0)
    {
        // Cleared even when no frames follow, so after an empty call the previous peaks read zero.
        std::fill(d.prevSamplePeak.begin(), d.prevSamplePeak.end(), 0.0);
        std::fill(d.prevTruePeak.begin(), d.prevTruePeak.end(), 0.0);
    }
    if (channels == 0 && frames == 0)
        return meterStateSuccess;

    const std::size_t spm = d.samplesPer100ms;
    while (frames > 0)
    {
        // The rest does not complete a step. On a fresh 48 kHz state neededFrames is 19200, and a
        // call with 1024 frames leaves 18176.
        if (frames < d.neededFrames)
        {
            filterFrames(*st, src, frames, scale);
            d.writePosition += frames * channels;
            if (has(st->mode, meterModeLoudnessRange))
                d.shortTermFrameCounter += frames;
            d.neededFrames -= frames;
            break;
        }
        const std::size_t needed = d.neededFrames;
        filterFrames(*st, src, needed, scale);
        d.writePosition += needed * channels;

        // neededFrames starts at four steps, so the first block already covers 400 ms of real
        // audio and none of the ring's initial zeros.
        if (has(st->mode, meterModeIntegrated))
        {
            PluginRunningStatistics* window = d.blockSize != 0 ? &d.gatingWindow : nullptr;
            if (meterStateBlockEnergy(st, 4 * spm, nullptr, window) != meterStateSuccess)
                return meterStateOutOfMemory;
        }
        if (has(st->mode, meterModeLoudnessRange))
        {
            d.shortTermFrameCounter += needed;
            if (d.shortTermFrameCounter == 30 * spm)
            {
                // The ring was sized from the mode at creation and may hold just 400 ms; a 3 s sum
                // would then read outside it.
                if (d.historyFrames >= 30 * spm)
                {
                    double z = 0.0;
                    PluginRunningStatistics* window = d.blockSize != 0 ? &d.lraWindow : nullptr;
                    // Passing &z selects the ungated path, so a 3 s energy cannot end up among the
                    // gating blocks. The absolute gate is applied here instead.
                    meterStateBlockEnergy(st, 30 * spm, &z, window);
                    if (z >= absoluteGateEnergy
                        && !recordEnergy(d.shortTermBlocks, d.shortTermHistogram, d.histogramFlag, z))
                        return meterStateOutOfMemory;
                }
                // Keeps 29 of the 30 steps, so the next 100 ms complete the next 3 s block.
                d.shortTermFrameCounter = 29 * spm;
            }
        }
        d.neededFrames = spm;
        // Equality is enough because the ring holds a whole number of steps and every block ends
        // on a step.
        if (d.writePosition == d.historyFrames * channels)
            d.writePosition = 0;
        src += needed * channels;
        frames -= needed;
    }

    for (std::uint32_t c = 0; c < channels; ++c)
    {
        d.samplePeak[c] = std::max(d.samplePeak[c], d.prevSamplePeak[c]);
        d.truePeak[c] = std::max(d.truePeak[c], d.prevTruePeak[c]);
    }
    return meterStateSuccess;
}

int meterStateAddFramesFloat(LoudnessMeterState* st, const float* src, std::size_t frames)
{
    return meterStateAddFrames(st, src, frames, 1.0);
}

namespace
{
// Loudness over N frames, from a rolling window when there is one (resized to N when its
// length differs) or from the history. The length check comes before any resize: a window
// longer than the history would otherwise reallocate the rings and then fail anyway.
int windowLoudness(LoudnessMeterState* st, double* out, std::size_t frames, std::size_t defaultFrames,
                   PluginRunningStatistics* window)
{
    LoudnessMeterStateInternals& d = *st->d;
    // The sentinel selects the standard length, which depends on the current rate.
    if (frames == meterStateDefaultWindow)
        frames = defaultFrames;
    if (frames > d.historyFrames || frames == 0)
        return meterStateInvalidMode;
    if (d.blockSize == 0)
        window = nullptr;
    // The new length stays in force for later calls. Gating is not affected, as it has windows of
    // its own.
    if (window != nullptr && window->getWindowLength() != frames)
    {
        try
        {
            window->setWindowLength(frames);
        }
        catch (const std::bad_alloc&)
        {
            return meterStateOutOfMemory;
        }
        // The block energy below reads the window's sums, so they are brought up to date for the
        // new length first.
        window->updateSums(frames);
    }
    double z = 0.0;
    meterStateBlockEnergy(st, frames, &z, window);
    *out = loudnessOrNone(z);
    return meterStateSuccess;
}

int checkedWindowLoudness(LoudnessMeterState* st, std::size_t frames, double* out, PluginRunningStatistics* window)
{
    LoudnessMeterStateInternals& d = *st->d;
    // The ring can be longer than the nominal window because of rounding, hence the additional
    // check in milliseconds. At 15 Hz it holds 8 frames, but 8 frames last 533 ms and are refused
    // for a 400 ms window.
    if (frames == 0 || frames > d.historyFrames || frames * 1000 / st->sampleRate > d.windowMs)
        return meterStateInvalidMode;
    double z = 0.0;
    // The window is not resized here, so with a rolling window frames has to match its current
    // length; otherwise the sum and the divisor belong to different spans.
    meterStateBlockEnergy(st, frames, &z, d.blockSize != 0 ? window : nullptr);
    *out = loudnessOrNone(z);
    return meterStateSuccess;
}
} // namespace

int meterStateLoudnessWindow(LoudnessMeterState* st, double* out, std::size_t frames)
{
    return windowLoudness(st, out, frames, 4 * st->d->samplesPer100ms, &st->d->momentaryWindow);
}

int meterStateLoudnessShortTermWindow(LoudnessMeterState* st, double* out, std::size_t frames)
{
    return windowLoudness(st, out, frames, 30 * st->d->samplesPer100ms, &st->d->shortTermWindow);
}

int meterStateLoudnessWindowChecked(LoudnessMeterState* st, std::size_t frames, double* out)
{
    return checkedWindowLoudness(st, frames, out, &st->d->momentaryWindow);
}

int meterStateLoudnessShortTermWindowChecked(LoudnessMeterState* st, std::size_t frames, double* out)
{
    return checkedWindowLoudness(st, frames, out, &st->d->shortTermWindow);
}

// The null window forces a sum over the ring, whatever the block size, so any length up to the
// limit can be measured without touching the rolling windows.
int meterStateLoudnessWindowDirect(LoudnessMeterState* st, std::size_t frames, double* out)
{
    return checkedWindowLoudness(st, frames, out, nullptr);
}

namespace
{
// The part of a gating bin at or above the gate, for a bin of n blocks with summed energy `sum`
// between `low` < gate <= `high`: its blocks are taken as spread over [low, high] with a linear
// density whose mean is the bin's own (uniform when the mean is the middle). Returns the number
// of blocks and their summed energy above the gate.
std::pair<double, double> splitAtGate(double n, double sum, double low, double high, double gate)
{
    // half is above zero because low < gate <= high. For two blocks with energies 1 and 2 and a
    // gate of 1.5, mid is 1.5, half 0.5, beta 0 and u 0; the result is 1 block with energy 1.75,
    // the mean of the upper half.
    const double mid = 0.5 * (low + high);
    const double half = 0.5 * (high - low);
    // density on u in [-1, 1] proportional to 1 + beta u; its mean is beta / 3
    const double beta = std::clamp(3.0 * (sum / n - mid) / half, -1.0, 1.0);
    const double u = std::clamp((gate - mid) / half, -1.0, 1.0);
    // m0, m1 and m2 are the integrals of 1, u and u squared from the gate to 1. Count and energy
    // follow from them, with an energy written as mid + half * u.
    const double m0 = 1.0 - u;
    const double m1 = 0.5 * (1.0 - u * u);
    const double m2 = (1.0 - u * u * u) / 3.0;
    const double fraction = 0.5 * (m0 + beta * m1);
    const double energy = 0.5 * (mid * m0 + (mid * beta + half) * m1 + half * beta * m2);
    return {n * fraction, n * energy};
}

// Adds the number and the summed energy of the gating blocks at or above `gate` (0 takes every
// block). Histogram storage counts the bins above the gate's bin whole and splits the gate's
// bin by its extremes (see LoudnessMeterStateInternals).
void addGatingBlocks(const LoudnessMeterStateInternals& d, double gate, double& count, double& sum)
{
    if (d.histogramFlag)
    {
        int first = 0;
        // A gate below the absolute gate takes every bin. This also occurs for a real relative
        // gate: a mean of -65 LUFS puts it at -75.
        if (gate >= tables().gatingBoundaries[0])
        {
            const int k = gatingBinOf(gate);
            first = k + 1;
            const auto b = static_cast<std::size_t>(k);
            const double n = static_cast<double>(d.gatingHistogram[b]);
            const double low = d.gatingLowest[b];
            const double high = d.gatingHighest[b];
            // The lowest block reaches the gate, so the whole bin counts exactly. If only the
            // highest one does, the bin is split; if neither does, it adds nothing.
            if (n > 0.0 && low >= gate)
            {
                count += n;
                sum += d.gatingHistogramEnergy[b];
            }
            else if (n > 0.0 && high >= gate)
            {
                const auto [above, aboveSum] = splitAtGate(n, d.gatingHistogramEnergy[b], low, high, gate);
                count += above;
                sum += aboveSum;
            }
        }
        for (int k = first; k < gatingBins; ++k)
        {
            count += static_cast<double>(d.gatingHistogram[static_cast<std::size_t>(k)]);
            sum += d.gatingHistogramEnergy[static_cast<std::size_t>(k)];
        }
        return;
    }
    for (std::size_t j = 0; j < d.gatingBlocks.size(); ++j)
        if (d.gatingBlocks[j] >= gate)
        {
            count += 1.0;
            sum += d.gatingBlocks[j];
        }
}
} // namespace

int meterStateLoudnessGlobalMultiple(LoudnessMeterState* const* states, std::size_t count, double* out)
{
    // All modes are checked before anything is summed, so an invalid state leaves *out untouched.
    // Null entries are skipped throughout.
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr && !has(states[i]->mode, meterModeIntegrated))
            return meterStateInvalidMode;

    // Two passes: the mean of all stored blocks sets the gate, and the mean of the blocks at or
    // above it is the result. Energies 0.01 and 0.0001 average 0.00505, so the gate is 0.000505,
    // the second block drops out and the result is -20.7 LUFS.
    double n = 0.0;
    double s = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr)
            addGatingBlocks(*states[i]->d, 0.0, n, s);
    // Without blocks the mean would be 0 / 0. This counts as success with minus infinity, not as
    // an error.
    if (n == 0.0)
    {
        *out = -std::numeric_limits<double>::infinity();
        return meterStateSuccess;
    }
    const double gate = s / n * relativeGateFactor;

    double c = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr)
            addGatingBlocks(*states[i]->d, gate, c, sum);
    *out = c == 0.0 ? -std::numeric_limits<double>::infinity() : energyToLoudness(sum / c);
    return meterStateSuccess;
}

int meterStateGatedLoudness(LoudnessMeterState* const* state, double* out)
{
    return meterStateLoudnessGlobalMultiple(state, 1, out);
}

// A null state is treated as an empty entry and yields minus infinity.
int meterStateLoudnessGlobal(LoudnessMeterState* st, double* out)
{
    return meterStateLoudnessGlobalMultiple(&st, 1, out);
}

// Returns the gate of the second pass, 10 LU below the mean of the stored blocks. It is not
// limited to -70 and can be lower for quiet material; -70 is returned when there are no blocks.
// The state must not be null.
int meterStateRelativeThreshold(LoudnessMeterState* st, double* out)
{
    if (!has(st->mode, meterModeIntegrated))
        return meterStateInvalidMode;
    double n = 0.0;
    double s = 0.0;
    addGatingBlocks(*st->d, 0.0, n, s);
    *out = n == 0.0 ? -70.0 : energyToLoudness(s / n * relativeGateFactor);
    return meterStateSuccess;
}

int meterStateLoudnessRangeMultiple(LoudnessMeterState* const* states, std::size_t count, double* out)
{
    const auto& t = tables();
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr && !has(states[i]->mode, meterModeLoudnessRange))
            return meterStateInvalidMode;
    // All states must use the same kind of storage, because lists and histograms are not merged
    // with each other.
    const bool useHistogram = count > 0 && states[0] != nullptr && states[0]->d->histogramFlag;
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr && states[i]->d->histogramFlag != useHistogram)
            return meterStateInvalidMode;

    if (useHistogram)
    {
        // The bins of all states are added, so the range is that of the pooled programme and not
        // an average of single ranges.
        std::array<double, histogramBins> h{};
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                for (int k = 0; k < histogramBins; ++k)
                    h[static_cast<std::size_t>(k)] += static_cast<double>(
                        states[i]->d->shortTermHistogram[static_cast<std::size_t>(k)]);
        double n = 0.0;
        double s = 0.0;
        for (int k = 0; k < histogramBins; ++k)
        {
            n += h[static_cast<std::size_t>(k)];
            // Short-term bins keep no energy sums, so the mean uses bin centres and the range
            // comes out in 0.1 LU steps.
            s += h[static_cast<std::size_t>(k)] * t.energies[static_cast<std::size_t>(k)];
        }
        if (n == 0.0)
        {
            *out = 0.0;
            return meterStateSuccess;
        }
        const int start = startBinOf(s / n * lraGateFactor);
        double m = 0.0;
        for (int k = start; k < histogramBins; ++k)
            m += h[static_cast<std::size_t>(k)];
        if (m == 0.0)
        {
            *out = 0.0;
            return meterStateSuccess;
        }
        // Zero-based ranks of the 10th and 95th percentile, rounded to the nearest block. With m =
        // 21 they are 2 and 19, the third lowest and the second highest.
        const auto low = static_cast<std::uint64_t>((m - 1.0) * 0.1 + 0.5);
        const auto high = static_cast<std::uint64_t>((m - 1.0) * 0.95 + 0.5);
        std::uint64_t running = 0;
        int lowBin = -1;
        int highBin = histogramBins - 1;
        for (int k = start; k < histogramBins; ++k)
        {
            // The block of a given rank lies in the first bin whose running count exceeds that
            // rank. If one bin holds both ranks, the range is 0.
            running += static_cast<std::uint64_t>(h[static_cast<std::size_t>(k)]);
            if (lowBin < 0 && running > low)
                lowBin = k;
            if (lowBin >= 0 && running > high)
            {
                highBin = k;
                break;
            }
        }
        *out = energyToLoudness(t.energies[static_cast<std::size_t>(highBin)])
               - energyToLoudness(t.energies[static_cast<std::size_t>(lowBin)]);
        return meterStateSuccess;
    }

    // The blocks are copied because they have to be sorted, while the lists must keep their age
    // order for dropping the oldest.
    std::vector<double> values;
    try
    {
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                total += states[i]->d->shortTermBlocks.size();
        values.reserve(total);
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                for (std::size_t j = 0; j < states[i]->d->shortTermBlocks.size(); ++j)
                    values.push_back(states[i]->d->shortTermBlocks[j]);
    }
    catch (const std::bad_alloc&)
    {
        return meterStateOutOfMemory;
    }
    if (values.empty())
    {
        *out = 0.0;
        return meterStateSuccess;
    }
    std::sort(values.begin(), values.end());
    double sum = 0.0;
    for (double v : values)
        sum += v;
    // In sorted order, everything from the first value at or above the gate passes, so the
    // percentiles can be picked by index.
    const double gate = sum / static_cast<double>(values.size()) * lraGateFactor;
    const auto first = std::lower_bound(values.begin(), values.end(), gate);
    const std::size_t m = static_cast<std::size_t>(values.end() - first);
    if (m == 0)
    {
        *out = 0.0;
        return meterStateSuccess;
    }
    // Uses the same ranks as the histogram branch, counted from the first value that passes the
    // gate.
    const double l =
        first[static_cast<std::ptrdiff_t>(static_cast<std::size_t>(static_cast<double>(m - 1) * 0.1 + 0.5))];
    const double h =
        first[static_cast<std::ptrdiff_t>(static_cast<std::size_t>(static_cast<double>(m - 1) * 0.95 + 0.5))];
    *out = energyToLoudness(h) - energyToLoudness(l);
    return meterStateSuccess;
}

int meterStateLoudnessRange(LoudnessMeterState* st, double* out)
{
    if (st == nullptr)
    {
        *out = 0.0;
        return meterStateSuccess;
    }
    return meterStateLoudnessRangeMultiple(&st, 1, out);
}

// A null state reads as 0, the same as a state that has not stored a block yet.
std::uint64_t meterStateBlockRevision(const LoudnessMeterState* st)
{
    return st == nullptr ? 0 : st->d->revision;
}

void meterStateRefreshWindowSums(LoudnessMeterState* st, std::size_t frames)
{
    LoudnessMeterStateInternals& d = *st->d;
    if (d.blockSize == 0)
        return;
    // Zero frames means one block of the size given at creation. Only the two windows read by
    // momentary and short-term queries are refreshed here, not those used for stored blocks.
    const std::uint64_t len = frames != 0 ? frames : static_cast<std::uint64_t>(d.blockSize);
    d.momentaryWindow.updateSums(len);
    d.shortTermWindow.updateSums(len);
}

void meterStateGetVersion(int* major, int* minor, int* patch)
{
    *major = 1;
    *minor = 2;
    *patch = 6;
}

int meterStateInitResampler(LoudnessMeterState* st)
{
    try
    {
        buildInterpolator(*st->d, st->sampleRate, st->channels);
        return meterStateSuccess;
    }
    catch (const std::bad_alloc&)
    {
        // An older interpolator may still be in place after the failure. Removing it makes
        // filterFrames skip the true peak measurement.
        st->d->interpolator.reset();
        return meterStateOutOfMemory;
    }
}

namespace
{
// b is an optional second set of peaks, and the larger value is reported. On an error *out stays
// as it was.
int peakOf(const LoudnessMeterState* st, int composite, std::uint32_t channel, double* out,
           const std::vector<double>& a, const std::vector<double>* b)
{
    if (!has(st->mode, composite))
        return meterStateInvalidMode;
    if (channel >= st->channels)
        return meterStateInvalidChannelIndex;
    *out = b != nullptr ? std::max(a[channel], (*b)[channel]) : a[channel];
    return meterStateSuccess;
}

int peakMaxOf(const LoudnessMeterState* st, int composite, double* out, const std::vector<double>& a,
              const std::vector<double>* b)
{
    if (!has(st->mode, composite))
        return meterStateInvalidMode;
    double m = 0.0;
    for (std::uint32_t c = 0; c < st->channels; ++c)
        m = std::max(m, b != nullptr ? std::max(a[c], (*b)[c]) : a[c]);
    *out = m;
    return meterStateSuccess;
}

// Blocks held: the list's length, or with the histogram the sum of its bin counts.
std::size_t blockCountOf(const LoudnessMeterStateInternals& d, const EnergyList& blocks,
                         const std::vector<std::uint64_t>& histogram)
{
    // With the histogram every bin is visited, so the count costs more than the list's stored
    // length.
    if (!d.histogramFlag)
        return blocks.size();
    std::uint64_t n = 0;
    for (auto c : histogram)
        n += c;
    return static_cast<std::size_t>(n);
}
} // namespace

int meterStateSamplePeak(const LoudnessMeterState* st, std::uint32_t channel, double* out)
{
    return peakOf(st, meterModeSamplePeak, channel, out, st->d->samplePeak, nullptr);
}

// Covers only the latest add call, however many pieces it was cut into.
int meterStatePrevSamplePeak(const LoudnessMeterState* st, std::uint32_t channel, double* out)
{
    return peakOf(st, meterModeSamplePeak, channel, out, st->d->prevSamplePeak, nullptr);
}

int meterStatePrevSamplePeakMax(const LoudnessMeterState* st, double* out)
{
    return peakMaxOf(st, meterModeSamplePeak, out, st->d->prevSamplePeak, nullptr);
}

// The sample peak is passed as the second set, so the reported true peak is never below it. If
// sample peaks are not being measured, that set does not rise and changes nothing.
int meterStateTruePeak(const LoudnessMeterState* st, std::uint32_t channel, double* out)
{
    return peakOf(st, meterModeTruePeak, channel, out, st->d->truePeak, &st->d->samplePeak);
}

int meterStatePrevTruePeak(const LoudnessMeterState* st, std::uint32_t channel, double* out)
{
    return peakOf(st, meterModeTruePeak, channel, out, st->d->prevTruePeak, &st->d->prevSamplePeak);
}

int meterStatePrevTruePeakMax(const LoudnessMeterState* st, double* out)
{
    return peakMaxOf(st, meterModeTruePeak, out, st->d->prevTruePeak, &st->d->prevSamplePeak);
}

std::size_t meterStateHistoryFrames(const LoudnessMeterState* st)
{
    return st->d->historyFrames;
}
std::size_t meterStateSamplesPer100ms(const LoudnessMeterState* st)
{
    return st->d->samplesPer100ms;
}
// Counts blocks that passed the absolute gate; the relative gate is not applied.
std::size_t meterStateGatingBlockCount(const LoudnessMeterState* st)
{
    return blockCountOf(*st->d, st->d->gatingBlocks, st->d->gatingHistogram);
}
std::size_t meterStateShortTermBlockCount(const LoudnessMeterState* st)
{
    return blockCountOf(*st->d, st->d->shortTermBlocks, st->d->shortTermHistogram);
}
// Returns the value in force, which is higher than the requested one if the request was below the
// minimum.
std::uint64_t meterStateHistoryMs(const LoudnessMeterState* st)
{
    return st->d->historyMs;
}
// Null when the state has no rolling windows. The pointer belongs to the state and is valid until
// the state is destroyed.
const PluginRunningStatistics* meterStateMomentaryWindow(const LoudnessMeterState* st)
{
    return st->d->blockSize != 0 ? &st->d->momentaryWindow : nullptr;
}
