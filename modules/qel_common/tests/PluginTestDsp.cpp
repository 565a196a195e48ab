// The framework's DSP-utility cases: every result is compared with a direct calculation over the
// same generated data.

#include "qel_common/tests/PluginTest.h"

#include "qel_common/dsp/PluginCrossfade.h"
#include "qel_common/dsp/RollingWindowStats.h"
#include "qel_common/fft/PluginWindowPool.h"
#include "qel_common/tests/PluginTestExpect.h"
#include "qel_common/dsp/LoudnessWindowedExtreme.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr int statisticsChannels = 3;
// One more than is pushed, so the last value of each channel is never read. It still advances the
// shared generator, so changing this count changes the data of the later stages too.
constexpr int statisticsDrawn = 4411;  // values drawn per channel
constexpr int statisticsPushed = 4410; // values pushed per channel and pass
// Each length is far below statisticsPushed, so every window fills up and then has to drop old
// values. The odd length 7 also exercises the rounding when the window is halved.
constexpr std::array<int, 5> statisticsWindows{2, 4, 7, 441, 882};

// A crossfade ratio as applied: below 0 as 0, above 1 as 1.
float limited(float ratio)
{
    return std::clamp(ratio, 0.0f, 1.0f);
}

// Equality is tested first because two equal infinities differ by NaN, which is below no
// tolerance. The tolerance itself is exclusive.
bool closeTo(double value, double expected, double tolerance)
{
    return value == expected || std::abs(value - expected) < tolerance;
}

template <typename T>
using ChannelValues = std::array<std::vector<T>, statisticsChannels>;

// Three channels of statisticsDrawn values in [0, 1), drawn channel after channel.
template <typename T>
ChannelValues<T> drawChannels(juce::Random& random)
{
    ChannelValues<T> values;
    for (auto& channel : values)
    {
        channel.resize(statisticsDrawn);
        for (auto& value : channel)
        {
            if constexpr (std::is_same_v<T, float>)
                value = random.nextFloat();
            else
                value = random.nextDouble();
        }
    }
    return values;
}

// The extreme of values[first .. last] (inclusive); the empty value when first > last.
template <bool isMaximum>
float directExtreme(const std::vector<float>& values, int first, int last)
{
    // Starting from the tracker's own empty value makes a range with no elements give emptyValue.
    float extreme = LoudnessWindowedExtreme<isMaximum>::emptyValue;
    // The start is negative while a window is still filling: with length 4 at m = 1 the caller
    // passes -2, and the scan covers values 0 and 1.
    for (int i = std::max(first, 0); i <= last; ++i)
        extreme = isMaximum ? std::max(extreme, values[(std::size_t) i]) : std::min(extreme, values[(std::size_t) i]);
    return extreme;
}

// Checks one tracker against a full rescan after every push, then shrinks and regrows its window
// without pushing. The same tracker serves all the lengths, so anything that survives clear() from
// an earlier length or pass shows up as a mismatch.
template <bool isMaximum>
void checkWindowedExtreme(juce::Random& random)
{
    LoudnessWindowedExtreme<isMaximum> tracker;
    tracker.reset(16384, statisticsChannels);

    for (const int length : statisticsWindows)
    {
        const auto values = drawChannels<float>(random);
        // The second pass replays the same values after clear(). At m = 0 the expected extreme is
        // the first value alone, so a leftover from the first pass that beats it would be noticed.
        for (int pass = 0; pass < 2; ++pass)
        {
            tracker.setWindow(static_cast<std::uint64_t>(length));
            tracker.clear();
            for (int m = 0; m < statisticsPushed; ++m)
            {
                // The channels advance in step rather than one after another, so state that leaked
                // from one channel into the next would disturb the comparison.
                for (int c = 0; c < statisticsChannels; ++c)
                {
                    const float x = values[(std::size_t) c][(std::size_t) m];
                    tracker.push(c, x);
                    // The newest sample must sit at the back even when it is not the extreme,
                    // since it may become so once older ones expire: after 0.9 and 0.2 a maximum
                    // is 0.9, yet 0.2 has to be kept.
                    const auto& queue = tracker.channel(c).queue;
                    const float newest = queue.empty() ? LoudnessWindowedExtreme<isMaximum>::emptyValue
                                                       : queue.back().value;
                    expectCondition(newest == x, "expected running extremum to retain its latest sample");
                    // The window ending at m covers m + 1 - length to m: for length 4 and m = 9
                    // that is positions 6 to 9.
                    expectCondition(closeTo(tracker.current(c),
                                            directExtreme<isMaximum>(values[(std::size_t) c], m + 1 - length, m),
                                            0.00001),
                                    "expected running extremum to match direct calculation");
                }
            }
        }

        // Integer halving: 7 becomes 3, which leaves positions 4407 to 4409, and 2 becomes 1,
        // which leaves just the last value pushed.
        const int shrunk = length / 2;
        // No push follows, so the smaller window has to show in current() straight away rather
        // than at the next sample.
        tracker.setWindow(static_cast<std::uint64_t>(shrunk));
        std::array<float, statisticsChannels> retained{};
        for (int c = 0; c < statisticsChannels; ++c)
        {
            const float expected = directExtreme<isMaximum>(values[(std::size_t) c], statisticsPushed - shrunk,
                                                            statisticsPushed - 1);
            expectCondition(closeTo(tracker.current(c), expected, 0.00001),
                            "expected shrinking a running extremum to expire old samples");
            retained[(std::size_t) c] = tracker.current(c);
        }

        // Samples dropped by the shrink are gone, so the reading must stay that of the short
        // window; comparing with a direct scan over the full length would be wrong here.
        tracker.setWindow(static_cast<std::uint64_t>(length));
        for (int c = 0; c < statisticsChannels; ++c)
            expectCondition(closeTo(tracker.current(c), retained[(std::size_t) c], 0.00001),
                            "expected growing a running extremum to preserve retained samples");
    }
}

void checkRollingSums(juce::Random& random)
{
    for (const int length : statisticsWindows)
    {
        // Built anew for each length, since the window length is a constructor argument here; the
        // two passes share the object.
        RollingWindowStats stats(length, statisticsChannels);
        const auto values = drawChannels<double>(random);
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int m = 0; m < statisticsPushed; ++m)
            {
                for (int c = 0; c < statisticsChannels; ++c)
                {
                    const auto& channel = values[(std::size_t) c];
                    stats.pushChecked(c, channel[(std::size_t) m]);
                    // Summed from scratch for every push, so the reference carries no rounding
                    // error from one window to the next; the tolerance covers what the running sum
                    // gathers.
                    double direct = 0.0;
                    for (int i = std::max(0, m + 1 - length); i <= m; ++i)
                        direct += channel[(std::size_t) i];
                    expectCondition(closeTo(stats.windowSum(c), direct, 0.00001),
                                    "expected running sum to match direct calculation");
                }
            }
            // Restart: the rings stay full, yet the next pass sums only its own values.
            stats.updateSums(0);
        }
    }
}
} // namespace

void PluginTest::runRunningStatisticsTest()
{
    // One generator for the whole case, never reseeded: each stage draws on from the last.
    juce::Random random(5326156);
    checkWindowedExtreme<true>(random);
    checkWindowedExtreme<false>(random);
    checkRollingSums(random);
}

void PluginTest::runWindowPoolTest()
{
    // Every combination gets a new pool. At most 16 blocks of 7 samples, 112 in all, are pushed
    // per channel, fewer than the shortest interval of 128, so each window checked begins with
    // silence.
    for (const int interval : {128, 256})
        for (const int blockSize : {1, 2, 3, 7})
            for (const int windowCount : {5, 10, 16})
                for (const int channelCount : {1, 2, 3})
                {
                    const std::string label = "interval=" + std::to_string(interval)
                                              + ", blockSize=" + std::to_string(blockSize)
                                              + ", windowCount=" + std::to_string(windowCount)
                                              + ", channelCount=" + std::to_string(channelCount);
                    PluginWindowPool pool;
                    pool.configure(interval, blockSize, windowCount, channelCount);

                    // Every window is taken before any is given back: each channel must hand out
                    // windowCount slots at once, each keeping the moment it was taken.
                    std::vector<float> block((std::size_t) blockSize);
                    std::vector<float*> taken((std::size_t)(windowCount * channelCount), nullptr);
                    for (int w = 0; w < windowCount; ++w)
                    {
                        // Every sample of block w has the value w, so a sample read back later
                        // tells which block it came from.
                        std::fill(block.begin(), block.end(), static_cast<float>(w));
                        for (int c = 0; c < channelCount; ++c)
                        {
                            // Pushed before the window is taken, so window w ends with block w.
                            pool.pushSamples(c, block.data(), blockSize);
                            // Slots are laid out window by window, channels side by side; the
                            // checking loop must use the same index.
                            taken[(std::size_t)(w * channelCount + c)] = pool.popAlignedWindow(c, true);
                        }
                    }

                    for (int w = 0; w < windowCount; ++w)
                    {
                        // The number of samples the channel had received when window w was taken.
                        // Later pushes must not show in it.
                        const int end = blockSize * (w + 1);
                        for (int c = 0; c < channelCount; ++c)
                        {
                            float* p = taken[(std::size_t)(w * channelCount + c)];
                            // The null check has to come first: it throws before the pointer is
                            // read below.
                            expectCondition(p != nullptr, "expected window allocation: " + label);
                            // 32 bytes is the alignment that aligned 256-bit vector loads require.
                            expectCondition(reinterpret_cast<std::uintptr_t>(p) % 32 == 0,
                                            "expected aligned window allocation: " + label);
                            for (int k = 0; k < interval; ++k)
                            {
                                // Stream position s held block s / B, whose samples all equal s / B;
                                // positions before the stream start read as silence.
                                const int s = end - interval + k;
                                // With interval 128, block size 3 and w = 4, end is 15: k = 112
                                // gives s = -1 and silence, k = 113 gives s = 0 and value 0, and k
                                // = 127 gives s = 14 and value 4. The sign test is needed because
                                // a negative s would otherwise divide to a negative value, such as
                                // -5 for block size 1.
                                const float expected = s >= 0 ? static_cast<float>(s / blockSize) : 0.0f;
                                // Exact comparison is fine, as the values are whole numbers up to
                                // 15.
                                expectCondition(p[k] == expected, "expected isolated window samples: " + label);
                            }
                            // Given back to the channel it was taken from, and not before its
                            // samples have been compared.
                            pool.releaseWindow(c, p);
                        }
                    }
                }
}

void PluginTest::runRampCrossfadeTest()
{
    // 44 is not a multiple of 8 while the other two sizes are, so a block that leaves a remainder
    // after groups of eight is covered as well.
    for (const int n : {44, 32, 16384})
    {
        // With a all 0 and b all 1, the mix of the two equals the ratio itself, so the output can
        // be compared directly with the expected ramp.
        const std::vector<float> a((std::size_t) n, 0.0f);
        const std::vector<float> b((std::size_t) n, 1.0f);
        std::vector<float> out((std::size_t) n);
        const float length = static_cast<float>(n);

        for (const float q : {0.0f, 0.5f, 1.0f})
        {
            PluginCrossfade fade;
            fade.applyConstant(a.data(), b.data(), out.data(), n, q);
            expectCondition(fade.getCurrentRatio() == q, "expected constant crossfade ratio");
            // No tolerance is needed: 0, 0.5 and 1 are exact in binary, and so are the inputs.
            expectCondition(std::all_of(out.begin(), out.end(), [q](float x) { return x == q; }),
                            "expected constant crossfade samples");
        }

        // Rise to 1 in one block, in half a block and hold, to 0.5; fall to 0, in half a block and hold.
        for (const float d : {1.0f / length, 2.0f / length, 0.5f / length, -1.0f / length, -2.0f / length})
        {
            // Rising ramps start at 0 and falling ones at 1, so each has the full range ahead of
            // it.
            const float s = d >= 0.0f ? 0.0f : 1.0f;
            // The ratio after n steps, limited: a step of 2/n reaches 2 and is held at 1, 0.5/n
            // ends at 0.5, and -2/n starting from 1 reaches -1 and is held at 0.
            const float t = limited(length * d + s);
            PluginCrossfade fade;
            fade.applyRamp(a.data(), b.data(), out.data(), n, s, d);
            expectCondition(closeTo(fade.getCurrentRatio(), t, 0.000001),
                            "expected crossfade to reach its target ratio");
            // Counted from 1 because the first output sample is already one step along: with n =
            // 44 and d = 1/44, out[0] is 1/44 and out[43] is 1.
            for (int j = 1; j <= n; ++j)
            {
                const float ramp = static_cast<float>(j) * d + s;
                // Once the target is reached the ratio holds: for n = 32 and d = 2/32, j = 16
                // gives 1, and j = 17 gives 1.0625, which is cut back to 1.
                const float e = limited(d > 0.0f ? std::min(t, ramp) : std::max(t, ramp));
                expectCondition(closeTo(out[(std::size_t)(j - 1)], e, 0.000001),
                                "expected crossfade samples to follow the requested ramp");
            }
        }
    }
}
