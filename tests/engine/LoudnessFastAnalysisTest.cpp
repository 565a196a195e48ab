#include "EngineBlockHelpers.h"
#include "support/TestNames.h"

#include "qel_loudness/engine/LoudnessFastAnalysis.h"
#include "qel_common/fft/PluginSpectrumFft.h"
#include "qel_common/fft/PluginWindowPool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// ---- Cutting a buffer into jobs ----
struct PlanCase
{
    const char* name;
    std::int64_t length;
    double rate;
    int hop;
    int fft;
    std::int64_t total;
    std::int64_t warmup;
    std::vector<std::int64_t> starts;
};

void PrintTo(const PlanCase& c, std::ostream* os)
{
    *os << c.name;
}

class FastAnalysisPlan : public ::testing::TestWithParam<PlanCase>
{};

TEST_P(FastAnalysisPlan, JobsCoverTheBufferInThirtySecondSegments)
{
    const PlanCase& c = GetParam();
    const auto plan = LoudnessFastAnalysisPlan::make(c.length, c.rate, c.hop, c.fft);
    EXPECT_EQ(plan.total, c.total);
    EXPECT_EQ(plan.warmup, c.warmup);
    ASSERT_EQ(plan.jobs.size(), c.starts.size());
    for (std::size_t j = 0; j < plan.jobs.size(); ++j)
    {
        EXPECT_EQ(plan.jobs[j].start, c.starts[j]) << "job " << j;
        const std::int64_t end = j + 1 < c.starts.size() ? c.starts[j + 1] : c.total;
        EXPECT_EQ(plan.jobs[j].end, end) << "job " << j;
        EXPECT_EQ(plan.jobs[j].start % c.hop, 0);
    }
    EXPECT_EQ(plan.queuedSamples(), c.total);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, FastAnalysisPlan,
    ::testing::Values(
        // 10 s at 48 kHz, hop 1024: one job of 480,256 samples (the length rounded up to the hop).
        PlanCase{"ten_seconds_hop_1024", 480000, 48000, 1024, 8192, 480256, 9216, {0}},
        // 95 s at hop 512: segments of 1,440,256 (30 s rounded up to the hop), the last shorter.
        PlanCase{
            "ninety_five_seconds_hop_512", 4560000, 48000, 512, 8192, 4560384, 8704, {0, 1440256, 2880512, 4320768}},
        PlanCase{"empty", 0, 48000, 512, 2048, 0, 2560, {}}, PlanCase{"one_sample", 1, 44100, 32, 128, 32, 160, {0}},
        // Longer than a signed 32-bit count: positions stay exact.
        PlanCase{"three_billion_samples", 3000000000LL, 48000, 1440, 8192, 3000000960LL, 10080,
                 [] {
                     std::vector<std::int64_t> s;
                     for (std::int64_t x = 0; x < 3000000960LL; x += 1440000)
                         s.push_back(x);
                     return s;
                 }()}),
    [](const ::testing::TestParamInfo<PlanCase>& p) { return std::string(p.param.name); });

// ---- The analysis on an engine ----
constexpr double rate = 16000.0;
constexpr int engineHop = 512;
constexpr int fftIndex = 4; // 2048 points

void configure(Loudness& engine, int channels)
{
    engineblocks::setHopAndLookahead(engine, engineHop, 0);
    engine.setInt(PluginParamInt::fftWindowSize, fftIndex, true);
    engine.setBool(PluginParamBool::histogramHold, true, true);
    engine.setBool(PluginParamBool::liveMonitoring, true, true);
    engine.prepare(engineHop, channels, channels, rate);
    engine.prepareHistory(true, true);
}

juce::AudioBuffer<float> noiseBuffer(int channels, int frames, std::uint32_t seed)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    const auto noise = engineblocks::noiseChannels(channels, (std::size_t) frames, seed);
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom(c, 0, noise[(std::size_t) c].data(), frames);
    return buffer;
}

struct SourceSpectra
{
    std::vector<std::vector<float>> sums;
    std::vector<float> counts;
    std::vector<std::vector<float>> peaks;
};

SourceSpectra sourceSpectra(const Loudness& engine, int channels)
{
    return engine.readHistory([channels](const LoudnessHistory& history) {
        SourceSpectra s;
        const int bins = history.getSpectrumFft(0, 0, false)->getBinCount();
        for (int c = 0; c < channels; ++c)
        {
            const float* sum = history.getSpectrumSum(c, 0, false);
            const float* peak = history.getSpectrumPeak(c, 0, false);
            s.sums.emplace_back(sum, sum + bins);
            s.peaks.emplace_back(peak, peak + bins);
            s.counts.push_back(history.getSpectrumCount(c, 0));
        }
        return s;
    });
}

void expectSameSpectra(const SourceSpectra& a, const SourceSpectra& b, float relative)
{
    ASSERT_EQ(a.sums.size(), b.sums.size());
    for (std::size_t c = 0; c < a.sums.size(); ++c)
    {
        EXPECT_EQ(a.counts[c], b.counts[c]) << "channel " << c;
        ASSERT_EQ(a.sums[c].size(), b.sums[c].size());
        for (std::size_t k = 0; k < a.sums[c].size(); ++k)
            ASSERT_NEAR(a.sums[c][k], b.sums[c][k], relative * std::max(std::abs(b.sums[c][k]), 1e-3f))
                << "channel " << c << ", bin " << k;
    }
}

// Live analysis, block by block through the engine's block path, and the whole-file analysis of
// the same buffer leave the same Source sums and counts (the order of the additions differs).
TEST(FastAnalysis, MatchesLiveBlockByBlockAnalysis)
{
    constexpr int channels = 2;
    const int frames = 65 * 16000 / engineHop * engineHop; // three 30 s segments, whole hops
    const auto buffer = noiseBuffer(channels, frames, 41);

    Loudness live;
    configure(live, channels);
    live.changePlaybackState(2);
    std::vector<std::vector<float>> input;
    for (int c = 0; c < channels; ++c)
        input.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + frames);
    std::size_t fed = 0;
    while (fed < (std::size_t) frames)
    {
        const std::size_t n = std::min<std::size_t>(engineHop * 100, (std::size_t) frames - fed);
        std::vector<std::vector<float>> part;
        for (const auto& ch : input)
            part.emplace_back(ch.begin() + (long) fed, ch.begin() + (long) (fed + n));
        engineblocks::run<float>(live, part, channels, {480, 1000, 512});
        while (live.deliverDueSpectra(std::numeric_limits<double>::max()) > 0)
        {}
        fed += n;
    }

    Loudness fast;
    configure(fast, channels);
    int calls = 0;
    ASSERT_TRUE(fast.fastAnalyze(
        buffer,
        [&](float f) {
            EXPECT_GE(f, 0.0f);
            EXPECT_LE(f, 1.0f);
            ++calls;
            return true;
        },
        3));
    EXPECT_EQ(fast.getOptimizationState(), 2) << "the caller ends the analysis state";

    const auto a = sourceSpectra(fast, channels);
    const auto b = sourceSpectra(live, channels);
    EXPECT_EQ(a.counts[0], (float) (frames / engineHop));
    expectSameSpectra(a, b, 2e-4f);
}

// One worker adds its hops in order, so its sums can be compared bit for bit with a sliding
// window that takes every hop as the live analysis does (window pool, analyse, addBins): across
// segment boundaries, through the zero-padded first windows and the last partial hop, and for a
// channel the buffer lacks.
TEST(FastAnalysis, OneWorkerEqualsASlidingWindowBitForBit)
{
    constexpr int channels = 2;
    const int frames = 65 * 16000 + 300; // three segments and a partial hop
    const auto buffer = noiseBuffer(1, frames, 23);

    Loudness engine;
    configure(engine, channels);
    ASSERT_TRUE(engine.fastAnalyze(buffer, {}, 1));
    const auto fast = sourceSpectra(engine, channels);

    PluginSpectrumFft fft;
    fft.configure(LoudnessTimeQuantities::fftSize(engine), engine.getInt(PluginParamInt::fftWindowType),
                  engine.getFloat(PluginParamFloat::kaiserBeta));
    PluginWindowPool pool;
    pool.configure(fft.getSize(), engineHop, 2, 1);
    std::vector<float> expected(static_cast<std::size_t>(fft.getBinCount()), 0.0f);
    int hops = 0;
    for (int index = 0; index < frames; index += engineHop, ++hops)
    {
        pool.pushSamples(0, index + engineHop <= frames ? buffer.getReadPointer(0) + index : nullptr, engineHop);
        float* window = pool.popAlignedWindow(0, true);
        ASSERT_NE(window, nullptr);
        fft.analyse(window);
        fft.addBins(expected.data(), window);
        pool.releaseWindow(0, window);
    }

    ASSERT_EQ(fast.counts[0], static_cast<float>(hops));
    ASSERT_EQ(fast.counts[1], static_cast<float>(hops));
    ASSERT_EQ(fast.sums[0].size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
    {
        ASSERT_EQ(fast.sums[0][k], expected[k]) << "bin " << k;
        ASSERT_EQ(fast.sums[1][k], 0.0f) << "the missing channel is silence, bin " << k;
    }
}

// Cancelling: the call returns false and the Source spectra are exactly what they were. The
// callback cancels at its first call, whenever that comes: on a busy machine the workers can
// finish every hop before the caller first polls, and a cancel then still discards their sums.
TEST(FastAnalysis, CancellationMidRunLeavesTheSpectraAsTheyWere)
{
    constexpr int channels = 2;
    Loudness engine;
    configure(engine, channels);
    // Something analysed before: a short buffer through the same analysis.
    ASSERT_TRUE(engine.fastAnalyze(noiseBuffer(channels, 40 * engineHop, 5)));
    engine.changeOptimizationState(3);
    const auto before = sourceSpectra(engine, channels);
    ASSERT_EQ(before.counts[0], 40.0f);

    const auto buffer = noiseBuffer(channels, 600 * 16000 / engineHop * engineHop, 9); // ten minutes
    std::atomic<int> calls{0};
    EXPECT_FALSE(engine.fastAnalyze(buffer, [&](float) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls.load(), 1) << "the first answer ends the run";
    const auto after = sourceSpectra(engine, channels);
    expectSameSpectra(after, before, 0.0f);
}

// A run whose optimisation state is moved away from 2 ends by itself (no callback to cancel
// it), reports false and changes nothing.
TEST(FastAnalysis, InterruptedRunEndsWithoutACallbackAndChangesNothing)
{
    constexpr int channels = 1;
    Loudness engine;
    configure(engine, channels);
    const auto before = sourceSpectra(engine, channels);
    std::once_flag once;
    engine.onFastAnalysisWorkerStart = [&] { std::call_once(once, [&] { engine.changeOptimizationState(3); }); };
    EXPECT_FALSE(engine.fastAnalyze(noiseBuffer(channels, 200 * 16000 / engineHop * engineHop, 3), {}, 4));
    expectSameSpectra(sourceSpectra(engine, channels), before, 0.0f);
}

TEST(FastAnalysis, WorkersRunBelowTheCallersPriority)
{
    Loudness engine;
    configure(engine, 1);
    errno = 0;
    const int caller = ::getpriority(PRIO_PROCESS, (id_t)::syscall(SYS_gettid));
    ASSERT_EQ(errno, 0);
    std::mutex m;
    std::vector<int> workers;
    engine.onFastAnalysisWorkerStart = [&] {
        const int nice = ::getpriority(PRIO_PROCESS, (id_t)::syscall(SYS_gettid));
        std::lock_guard lock(m);
        workers.push_back(nice);
    };
    ASSERT_TRUE(engine.fastAnalyze(noiseBuffer(1, 100 * 16000 / engineHop * engineHop, 3), {}, 3));
    ASSERT_EQ(workers.size(), 3u) << "one worker per 30 s segment at most, three asked for";
    for (int nice : workers)
        EXPECT_GT(nice, caller);
}

// Edges: nothing to analyse, channels the buffer lacks, a last partial hop, the peak hold.
TEST(FastAnalysis, EmptyBufferMissingChannelsPartialHopAndPeakHold)
{
    {
        Loudness engine;
        configure(engine, 2);
        int calls = 0;
        EXPECT_TRUE(engine.fastAnalyze(juce::AudioBuffer<float>(2, 0), [&](float) { return ++calls > 0; }));
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(sourceSpectra(engine, 2).counts[0], 0.0f);
    }
    {
        // One channel in the buffer, two in the engine; 10 hops and 100 samples.
        Loudness engine;
        configure(engine, 2);
        engine.setBool(PluginParamBool::showSpectrumPeak, true, true);
        engine.prepareHistory(false, false);
        ASSERT_TRUE(engine.fastAnalyze(noiseBuffer(1, 10 * engineHop + 100, 11)));
        const auto s = sourceSpectra(engine, 2);
        EXPECT_EQ(s.counts[0], 11.0f) << "the partial hop is analysed as silence";
        EXPECT_EQ(s.counts[1], 11.0f);
        for (float v : s.sums[1])
            ASSERT_EQ(v, 0.0f) << "the missing channel is silence";
        for (std::size_t k = 0; k < s.sums[0].size(); ++k)
            ASSERT_FLOAT_EQ(s.peaks[0][k], s.sums[0][k] / 11.0f) << "peak hold of the average, bin " << k;
    }
    {
        Loudness engine;
        configure(engine, 1);
        engine.setBool(PluginParamBool::showSpectrumPeak, false, true);
        engine.prepareHistory(false, false);
        ASSERT_TRUE(engine.fastAnalyze(noiseBuffer(1, 10 * engineHop, 11)));
        const auto s = sourceSpectra(engine, 1);
        for (float v : s.peaks[0])
            ASSERT_EQ(v, -std::numeric_limits<float>::infinity()) << "peak untouched without showSpectrumPeak";
    }
}
} // namespace
