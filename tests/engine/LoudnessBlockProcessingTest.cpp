/*
 * Drives a Loudness engine with noise and checks both the audio that comes out and what the
 * analysis has stored. The usual path is to set hop, look-ahead, gains or channel flags, call
 * prepare, push the input through processBlock in a chosen pattern of block sizes, and compare the
 * result with the input shifted by the latency; firstMismatch gives -1 when they agree. Checks on
 * inner state read the FIFOs, event rings and history through LoudnessTestAccess and ringSize. A
 * prepared delay line starts out full of silence, so tests that compare from the first sample
 * begin with a new engine.
 */
#include "settings/SettingsTestHome.h"

#include "engine/EngineBlockHelpers.h"
#include "support/LoudnessTestAccess.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>
#include <string>
#include <thread>

namespace
{
using namespace engineblocks;

// Counting the notices, rather than noting that one came, lets a test tell a single announcement
// from a repeated one.
struct CountingListener : LoudnessListener
{
    void latencyChanged(int samples) override
    {
        ++latencyChanges;
        lastLatency = samples;
    }
    void prepared(int, int, bool, double) override { ++preparations; }
    int latencyChanges = 0;
    // Starts at -1 because 0 is a real value: it is what the host is told without delay
    // compensation.
    int lastLatency = -1;
    int preparations = 0;
};

// An engine whose per-channel flag pairs a test can set (the arrangement store computes them).
struct FlagEngine : Loudness
{
    // The vector index is the channel. In a pair the first flag lets the output gain act on the
    // channel and the second makes the channel audible, so {true, false} is silent whatever its
    // gain.
    void setFlags(std::vector<ChannelFlags> flags) { channelFlags = std::move(flags); }
};

struct BlockTest : ::testing::Test
{
    // The body of the destructor runs before the member home is destroyed, so the UI scale is
    // reset while the test home still exists.
    ~BlockTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

//==============================================================================
struct LatencyRow
{
    std::string name;
    int hop;       // 0: the default block size
    int lookahead; // samples
    bool delayCompensation;
    // 0 without look-ahead; otherwise one hop plus the look-ahead rounded up to whole hops. At hop
    // 1024 a look-ahead of 100 takes 1 + 1 hops = 2048, and 1025 takes 1 + 2 hops = 3072.
    int latency;  // processing state latency
    // Equals the processing state's latency, except that it is one hop where that is 0: a hop has
    // to be collected before it can be processed.
    int expected; // getLatencySamples
    // The value for the host: the same as expected with delay compensation, 0 without it.
    int reported;
};

struct LatencyTest : BlockTest, ::testing::WithParamInterface<LatencyRow>
{};

TEST_P(LatencyTest, PreparationComputesLatencyDelayAndReportedValue)
{
    const auto& row = GetParam();
    Loudness engine;
    if (row.hop > 0)
        setHopAndLookahead(engine, row.hop, row.lookahead);
    // Set before the listener is attached, so the notices counted below come from prepare alone.
    engine.setBool(PluginParamBool::delayCompensation, row.delayCompensation, true);
    CountingListener listener;
    engine.addLoudnessListener(&listener);

    engine.prepare(512, 2, 2, sampleRate);
    EXPECT_EQ(LoudnessTestAccess::processState(engine).latency.load(), row.latency);
    EXPECT_EQ(engine.getLatencySamples(), row.expected);
    EXPECT_EQ(engine.getReportedLatency(), row.reported);
    EXPECT_EQ(listener.lastLatency, row.reported);
    // One notice is due even in the row that reports 0, so the host learns the latency in that
    // case too.
    EXPECT_EQ(listener.latencyChanges, 1);

    // The same preparation again changes nothing but is still announced.
    engine.prepare(512, 2, 2, sampleRate);
    EXPECT_EQ(listener.latencyChanges, 1);
    EXPECT_EQ(listener.preparations, 2);

    // The output is the input delayed by exactly the latency the host is told: with delay
    // compensation the delay line's (every row starts with it in silence), without it none.
    const auto input = noiseChannels(2, 3 * (std::size_t) row.expected + 5000);
    const auto out = run<float>(engine, input, 2, {512});
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(firstMismatch(out.channels[(std::size_t) c], input[(std::size_t) c], row.reported), -1)
            << "channel " << c;
    // The listener was declared after the engine and is destroyed before it, so it is taken off
    // the engine's list while it still exists.
    engine.removeLoudnessListener(&listener);
}

// The look-aheads 1024 and 1025 lie on both sides of a hop boundary: one more sample costs a whole
// further hop, 3072 instead of 2048. The row without compensation still expects 1024 from
// getLatencySamples, which shows that the setting changes what is reported and not the engine's
// own figure.
INSTANTIATE_TEST_SUITE_P(Engine, LatencyTest,
                         ::testing::Values(LatencyRow{"defaults at 48 kHz", 0, 0, true, 0, 1440, 1440},
                                           LatencyRow{"hop 1024 no look-ahead", 1024, 0, true, 0, 1024, 1024},
                                           LatencyRow{"hop 1024 no look-ahead, no delay compensation", 1024, 0, false,
                                                      0, 1024, 0},
                                           LatencyRow{"hop 1024 look-ahead 100", 1024, 100, true, 2048, 2048, 2048},
                                           LatencyRow{"hop 1024 look-ahead 1024", 1024, 1024, true, 2048, 2048, 2048},
                                           LatencyRow{"hop 1024 look-ahead 1025", 1024, 1025, true, 3072, 3072, 3072}),
                         ReadableRowName{});

//==============================================================================
struct PatternRow
{
    std::string name;
    std::vector<int> pattern;
};

struct DelayTest : BlockTest, ::testing::WithParamInterface<PatternRow>
{
    // T is the sample type of the blocks. Every call builds its own engine, so the delay line is
    // full of silence again and the comparison can begin at sample 0.
    template <typename T>
    void check(int hop, int lookahead)
    {
        Loudness engine;
        if (hop > 0)
            setHopAndLookahead(engine, hop, lookahead);
        // 4096 is the announced maximum for every pattern, which makes the pattern of 8192 a block
        // twice as long as the engine was prepared for.
        engine.prepare(4096, 2, 2, sampleRate);
        const int delay = engine.getLatencySamples();
        const auto input = noiseChannels(2, 20000);
        const auto out = run<T>(engine, input, 2, GetParam().pattern);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(firstMismatch(out.channels[(std::size_t) c], input[(std::size_t) c], delay), -1)
                << "channel " << c << ", delay " << delay;
    }
};

// Blocks of any size, changing sizes and empty blocks: the output is the input delayed by
// exactly the latency, bit for bit at 0 dB, in both sample types.
TEST_P(DelayTest, OutputIsTheInputDelayedByTheLatency)
{
    // These settings give delays of 1440, 2048 and 3072 samples: the defaults, a look-ahead that
    // rounds up to one hop and one that rounds up to two.
    for (const auto& [hop, lookahead] : {std::pair{0, 0}, std::pair{1024, 100}, std::pair{1024, 1025}})
    {
        SCOPED_TRACE("hop " + std::to_string(hop) + ", look-ahead " + std::to_string(lookahead));
        check<float>(hop, lookahead);
        check<double>(hop, lookahead);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, DelayTest,
                         ::testing::Values(PatternRow{"1", {1}}, PatternRow{"100", {100}}, PatternRow{"512", {512}},
                                           PatternRow{"4096", {4096}},
                                           PatternRow{"8192 beyond the announced maximum", {8192}},
                                           PatternRow{"changing every block", {1, 17, 512, 0, 4096, 100, 333, 2048}},
                                           PatternRow{"empty blocks between", {0, 0, 300, 0}}),
                         ReadableRowName{});

//==============================================================================
TEST_F(BlockTest, FirstBlocksCarryThePrefilledSilenceThenTheInput)
{
    Loudness engine;
    setHopAndLookahead(engine, 1024, 0);
    engine.prepare(512, 1, 1, sampleRate);
    // Three blocks of 512 make 1536 samples: the first two blocks are the 1024 samples of silence,
    // and the third holds the first 512 input samples.
    const auto input = noiseChannels(1, 3 * 512);
    const auto out = run<float>(engine, input, 1, {512});
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(out.channels[0][(std::size_t) i], 0.0f) << i;
    for (int i = 1024; i < 3 * 512; ++i)
        ASSERT_EQ(out.channels[0][(std::size_t) i], input[0][(std::size_t) i - 1024]) << i;
}

TEST_F(BlockTest, ABlockOfNoSamplesTakesAndGivesNothing)
{
    Loudness engine;
    setHopAndLookahead(engine, 1024, 0);
    engine.prepare(512, 1, 1, sampleRate);
    // The FIFO is watched directly because an empty block has no samples in which a wrong read
    // could show. Its fill level is compared before and after, and the input FIFO must stay at 0.
    const auto& output = *LoudnessTestAccess::processState(engine).outputFifo;
    const int before = output.available(0);
    juce::AudioBuffer<float> empty(1, 0);
    engine.processBlock(1, 1, empty, 0);
    EXPECT_EQ(output.available(0), before);
    EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->available(0), 0);
}

TEST_F(BlockTest, AnalysisRunsOncePerCompleteHop)
{
    Loudness engine;
    setHopAndLookahead(engine, 1024, 0);
    engine.prepare(512, 2, 2, sampleRate);
    // Later checks use the difference from this value, so they do not depend on where the counter
    // stands after prepare.
    const auto start = engine.processedSamples.load();
    const auto input = noiseChannels(2, 1100);
    juce::AudioBuffer<float> buffer(2, 100);
    for (int block = 0; block < 11; ++block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input[(std::size_t) c].data() + block * 100, 100);
        engine.processBlock(2, 2, buffer, block * 100);
        // Ten blocks bring 1000 samples, too few for a hop of 1024; the eleventh makes 1100. The
        // counter then moves by the hop, 1024, and not by the samples received. One hop adds one
        // event per channel to each of the three rings, hence 2.
        const bool complete = block == 10;
        EXPECT_EQ(engine.processedSamples.load() - start, complete ? 1024 : 0) << "block " << block;
        for (int ring = 0; ring < 3; ++ring)
            EXPECT_EQ(engineblocks::ringSize(engine, ring), complete ? 2u : 0u)
                << "block " << block << " ring " << ring;
    }
    EXPECT_GT(engine.getReadouts().outputPeakDb, -12.0f) << "noise at 0.5 peaks near -6 dBFS";
    EXPECT_LE(engine.getReadouts().outputPeakDb, engine.getReadouts().outputPeakHoldDb);
}

TEST_F(BlockTest, InputBacklogIsWhatWaitsForTheNextHop)
{
    // Hop 1024 in blocks of 100: the FIFO fills until a hop is there; the eleventh block's hop
    // leaves 76 samples behind.
    Loudness engine;
    setHopAndLookahead(engine, 1024, 0);
    engine.prepare(512, 1, 1, sampleRate);
    juce::AudioBuffer<float> buffer(1, 100);
    buffer.clear();
    std::vector<int> seen;
    for (int block = 0; block < 12; ++block)
    {
        engine.processBlock(1, 1, buffer, (std::int64_t) block * 100);
        seen.push_back(engine.getInputBacklog());
    }
    // The backlog is read after the block's analysis: 11 * 100 - 1024 = 76, and the next block
    // adds 100 to make 176.
    EXPECT_EQ(seen, (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 76, 176}));
}

TEST_F(BlockTest, APositionJumpRestartsTheHistoryOnce)
{
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.prepare(512, 2, 2, sampleRate);
    juce::AudioBuffer<float> buffer(2, 512);
    const auto noise = noiseChannels(2, 512);
    // Block and hop are both 512, so each call completes exactly one hop and adds one event for
    // each of the 2 channels. A result of 2 therefore means that the ring was emptied first, and 4
    // that the previous call's events were kept.
    const auto feed = [&](std::int64_t position) {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, noise[(std::size_t) c].data(), 512);
        engine.processBlock(2, 2, buffer, position);
        return engineblocks::ringSize(engine, 1); // Target events held
    };
    EXPECT_EQ(feed(0), 2u);
    EXPECT_EQ(feed(512), 4u) << "continuous audio keeps the events";
    EXPECT_EQ(feed(100000), 2u) << "the jump emptied the ring before this block's hop";
    // Continuity is judged against the end of the previous block: 100000 + 512 = 100512, so the
    // new place on the timeline counts as continuous from here on.
    EXPECT_EQ(feed(100512), 4u);
    EXPECT_EQ(feed(-1), 2u) << "samples without a position are a jump too";
    EXPECT_EQ(feed(-1), 4u) << "positionless after positionless continues";
}

TEST_F(BlockTest, TwoInputsOneOutputWritesChannelZeroAndAnalysesBoth)
{
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.prepare(512, 2, 1, sampleRate);
    const auto input = noiseChannels(2, 4096);
    // Blocks of 256 with a hop of 512 need two calls per hop, and 4096 samples end exactly on the
    // eighth hop. Nothing is left waiting, which is why the newest window sample can be compared
    // with the last input sample.
    const auto out = run<float>(engine, input, 1, {256});
    EXPECT_EQ(firstMismatch(out.channels[0], input[0], 512), -1);
    // Each of the 8 hops gave a Source event per input channel.
    EXPECT_EQ(engineblocks::ringSize(engine, 0), 16u);
    // The Source window of channel 1 holds its input (the newest samples are the last hop).
    auto* window = LoudnessTestAccess::history(engine).getPool(0)->getWindow(1);
    // Stops the test here if the channel has no window, since the next line reads through the
    // pointer.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->samples.back(), input[1][4095]);
}

TEST_F(BlockTest, InaudibleChannelsAreSilentAndGainFollowsTheFlags)
{
    FlagEngine engine;
    setHopAndLookahead(engine, 512, 0);
    engine.setFloat(PluginParamFloat::outputGainV2, -6.0f, true);
    engine.setFlags({{true, true}, {false, true}, {true, false}}); // gain, no gain, inaudible
    engine.prepare(512, 3, 3, sampleRate);
    const auto input = noiseChannels(3, 4096);
    const auto out = run<float>(engine, input, 3, {512});
    // Decibels to a linear factor: 10^(-6 / 20), about 0.501. It is kept as a float because the
    // output is compared exactly.
    const float h = std::pow(10.0f, -6.0f * 0.05f);
    EXPECT_EQ(firstMismatch(out.channels[0], input[0], 512, h), -1);
    EXPECT_EQ(firstMismatch(out.channels[1], input[1], 512), -1);
    for (float v : out.channels[2])
        ASSERT_EQ(v, 0.0f);
    // The Source analysis still sees the muted channel's input.
    EXPECT_EQ(LoudnessTestAccess::history(engine).getPool(0)->getWindow(2)->samples.back(), input[2][4095]);
}

// Without delay compensation the host is told of no latency: the audio passes undelayed, with the
// gains and muting of the delayed path, in both sample types.
TEST_F(BlockTest, WithoutDelayCompensationTheAudioIsNotDelayed)
{
    FlagEngine engine;
    setHopAndLookahead(engine, 512, 0);
    engine.setBool(PluginParamBool::delayCompensation, false, true);
    engine.setFloat(PluginParamFloat::inputGainV2, 6.0f, true);
    engine.setFloat(PluginParamFloat::outputGainV2, -6.0f, true);
    engine.setFlags({{true, true}, {false, true}, {true, false}}); // gain, no gain, inaudible
    engine.prepare(512, 3, 3, sampleRate);
    // With a hop of 512 the delayed path would lag by 512 samples, so a reported 0 is what makes
    // the comparisons at shift 0 below meaningful.
    ASSERT_EQ(engine.getReportedLatency(), 0);
    const auto input = noiseChannels(3, 4096);
    const auto in = std::pow(10.0f, 6.0f * 0.05f), out = std::pow(10.0f, -6.0f * 0.05f);
    // Applies the input gain as a separate float multiplication, leaving the output gain to
    // firstMismatch. The two steps round separately; multiplying once by in * out could differ in
    // the last bit and fail an exact comparison.
    const auto scaled = [](const std::vector<float>& samples, float gain) {
        std::vector<float> result(samples);
        for (auto& x : result)
            x *= gain;
        return result;
    };
    const auto floats = run<float>(engine, input, 3, {300});
    EXPECT_EQ(firstMismatch(floats.channels[0], scaled(input[0], in), 0, out), -1);
    // The input gain, about 1.995, reaches this channel although its gain flag is off: that flag
    // holds back the output gain only.
    EXPECT_EQ(firstMismatch(floats.channels[1], scaled(input[1], in), 0), -1);
    for (float v : floats.channels[2])
        ASSERT_EQ(v, 0.0f);
    // The same engine goes on with double blocks. With no delay, nothing of the float run comes
    // out here, so the comparison can still start at sample 0.
    const auto doubles = run<double>(engine, input, 3, {300});
    EXPECT_EQ(firstMismatch(doubles.channels[1], input[1], 0, in), -1);
}

TEST_F(BlockTest, InputGainScalesTheInputBeforeTheDelay)
{
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.setFloat(PluginParamFloat::inputGainV2, 6.0f, true);
    engine.prepare(512, 1, 1, sampleRate);
    const auto input = noiseChannels(1, 4096);
    const auto out = run<float>(engine, input, 1, {300});
    // The gain is 10^(6 / 20), about 1.995. Blocks of 300 do not divide the hop of 512, so hops
    // complete in the middle of blocks.
    EXPECT_EQ(firstMismatch(out.channels[0], input[0], 512, std::pow(10.0f, 6.0f * 0.05f)), -1);
}

// With no editor open the analysis stops, but the audio still runs through the delay line: the
// host compensates the latency it was told whether or not anybody watches.
TEST_F(BlockTest, SkippedAnalysisStillDelaysTheAudio)
{
    Loudness engine;
    engine.prepare(512, 2, 2, sampleRate);
    const int delay = engine.getLatencySamples();
    const auto input = noiseChannels(2, 14000);
    // The first 12000 samples run with the analysis skipped. The remaining 2000 are kept back to
    // show that resuming it leaves no seam in the audio.
    const std::vector<std::vector<float>> first{{input[0].begin(), input[0].begin() + 12000},
                                                {input[1].begin(), input[1].begin() + 12000}};

    engine.setEditorOpen(false);
    engine.setBool(PluginParamBool::liveMonitoring, false, true);
    // State 1 is stopped and state 2, used at the end, is playing. Stopped, with no editor and no
    // live monitoring, the analysis is skipped.
    engine.changePlaybackState(1);
    ASSERT_TRUE(engine.shouldSkipAnalysis());
    const auto counter = engine.processedSamples.load();
    auto out = run<float>(engine, first, 2, {480, 17, 1024});
    EXPECT_EQ(engine.processedSamples.load(), counter) << "no analysis, no counter";
    EXPECT_EQ(engineblocks::ringSize(engine, 0), 0u);
    // Minus infinity is the readout's value when no peak has been measured, although noise has
    // passed through the engine.
    EXPECT_EQ(engine.getReadouts().outputPeakDb, -INFINITY);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(firstMismatch(out.channels[(std::size_t) c], input[(std::size_t) c], delay), -1);

    // An open editor alone is not enough while stopped without "liveMonitoring".
    engine.setEditorOpen(true);
    EXPECT_TRUE(engine.shouldSkipAnalysis());

    // Live monitoring resumes the analysis without a jump in the audio.
    engine.setBool(PluginParamBool::liveMonitoring, true, true);
    ASSERT_FALSE(engine.shouldSkipAnalysis());
    juce::AudioBuffer<float> buffer(2, 2000);
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, input[(std::size_t) c].data() + 12000, 2000);
    engine.processBlock(2, 2, buffer, 12000);
    // The delay line still holds the end of the first run: with the default delay of 1440, sample
    // 0 of this block is input sample 12000 - 1440 = 10560.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(buffer.getSample(0, i), input[0][(std::size_t)(12000 + i - delay)]) << i;
    // The 2000 samples of this block are more than the default hop of 1440, so at least one hop
    // completes even if nothing was waiting.
    EXPECT_GT(engine.processedSamples.load(), counter);

    // Playing with "liveMonitoring" off and the editor open analyses too.
    engine.setBool(PluginParamBool::liveMonitoring, false, true);
    engine.changePlaybackState(2);
    EXPECT_FALSE(engine.shouldSkipAnalysis());
}

TEST_F(BlockTest, ABlockThatCannotEnterTheEngineIsSilence)
{
    Loudness engine;
    engine.prepare(512, 1, 1, sampleRate);
    const auto input = noiseChannels(1, 512);
    juce::AudioBuffer<float> buffer(1, 512);
    const auto fill = [&] { buffer.copyFrom(0, 0, input[0].data(), 512); };
    const auto silent = [&] {
        for (int i = 0; i < 512; ++i)
            if (buffer.getSample(0, i) != 0.0f)
                return false;
        return true;
    };

    // While re-preparing.
    fill();
    LoudnessTestAccess::setRepreparing(engine, true);
    EXPECT_TRUE(engine.shouldSkipProcessing(1, 1, buffer, buffer));
    // Refilled so that the silence checked below has to come from processBlock and not from the
    // direct call above.
    fill();
    engine.processBlock(1, 1, buffer, 0);
    EXPECT_TRUE(silent());
    LoudnessTestAccess::setRepreparing(engine, false);

    // While another thread holds the process lock: no wait, one block of silence.
    std::atomic<bool> locked{false}, release{false};
    std::thread holder([&] {
        std::lock_guard lock(LoudnessTestAccess::processMutex(engine));
        locked = true;
        while (!release)
            std::this_thread::yield();
    });
    // Without this wait processBlock could run before the holder has the mutex and process the
    // block normally.
    while (!locked)
        std::this_thread::yield();
    fill();
    const auto silenced = engine.getSilencedBlockCount();
    engine.processBlock(1, 1, buffer, 0);
    EXPECT_TRUE(silent());
    EXPECT_EQ(engine.getSilencedBlockCount(), silenced + 1);
    release = true;
    holder.join();
    // No earlier block got in either, since the one during re-preparation was turned away too, so
    // the FIFO must be at 0 and not merely unchanged.
    EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->available(0), 0)
        << "the silenced block was not buffered";

    // Before any preparation there are no FIFO rows: silence.
    Loudness unprepared;
    fill();
    unprepared.processBlock(1, 1, buffer, 0);
    EXPECT_TRUE(silent());
    EXPECT_EQ(unprepared.getReadouts().outputPeakDb, -INFINITY);
}

TEST_F(BlockTest, ClearAllChannelsZeroesAFlaggedBuffer)
{
    juce::AudioBuffer<float> buffer(2, 8);
    buffer.clear();
    buffer.getArrayOfWritePointers()[1][3] = 1.0f; // written behind the buffer's back
    clearAllChannels(buffer);
    // The flag alone would not show that the memory is zero, so the sample written above is read
    // back as well.
    EXPECT_TRUE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getSample(1, 3), 0.0f);
}

TEST_F(BlockTest, ResetMetersClearsTheReadouts)
{
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.prepare(512, 1, 1, sampleRate);
    run<float>(engine, noiseChannels(1, 2048), 1, {512});
    // Makes sure there is a peak to clear; otherwise the checks after the reset would pass on an
    // engine that had measured nothing.
    ASSERT_GT(engine.getReadouts().outputPeakDb, -INFINITY);
    engine.setFloat(PluginParamFloat::gainReduction, 3.0f, true);
    engine.resetMeters();
    EXPECT_EQ(engine.getReadouts().outputPeakDb, -INFINITY);
    EXPECT_EQ(engine.getReadouts().outputPeakHoldDb, -INFINITY);
    EXPECT_EQ(engine.getReadouts().gainReductionReadout, 0.0f);
    // The reset reaches the parameter as well as the readout: the 3 dB set above must be gone from
    // both.
    EXPECT_EQ(engine.getFloat(PluginParamFloat::gainReduction), 0.0f);
    EXPECT_EQ(engineblocks::ringSize(engine, 0), 0u);
}

//==============================================================================
// The spectrum sums of Source and Output per channel, once every spectrum due has been added.
std::vector<std::vector<float>> deliveredSums(Loudness& engine, int channels)
{
    // A time far beyond the engine's own makes every waiting spectrum due, so two engines can be
    // compared without regard to timing.
    engine.deliverDueSpectra(engine.getEngineTime().first + 1.0e9);
    return engine.readHistory([channels](const LoudnessHistory& history) {
        std::vector<std::vector<float>> sums;
        for (int type : {0, 3})
            for (int c = 0; c < channels; ++c)
            {
                const auto* fft = history.getSpectrumFft(c, type, false);
                const auto* sum = history.getSpectrumSum(c, type, false);
                // A missing transform or sum gives an empty vector. Two engines that both lack it
                // would compare equal, so the caller also checks that no vector is empty.
                sums.emplace_back(sum, sum + (fft != nullptr && sum != nullptr ? fft->getBinCount() : 0));
            }
        return sums;
    });
}

// A NaN or an infinity in the host's audio (another plug-in's fault) comes back in the output
// where it went in, as the host gave it, and is silence to the analysis: the spectrum sums and
// the peak readouts are bit for bit those of the same audio with 0 in its place, in both sample
// types, and stay numbers.
TEST_F(BlockTest, NonFiniteInputPassesThroughAndIsSilenceToTheAnalysis)
{
    // The first argument only carries the sample type; its value is not used. Two engines with the
    // same settings get the same noise, one with the poison in it and one with zeros in those
    // places.
    const auto check = [](auto sampleType, float poison) {
        using T = decltype(sampleType);
        const auto clean = noiseChannels(2, 20000);
        auto poisoned = clean;
        auto silenced = clean;
        // Pairs of channel and sample. The last two hit both channels at the same moment, the
        // first two a single channel.
        const std::pair<int, std::size_t> places[] = {{0, 3000}, {1, 7001}, {0, 12345}, {1, 12345}};
        for (const auto& [c, i] : places)
        {
            poisoned[(std::size_t) c][i] = poison;
            silenced[(std::size_t) c][i] = 0.0f;
        }
        Loudness withPoison, withSilence;
        for (auto* engine : {&withPoison, &withSilence})
        {
            setHopAndLookahead(*engine, 1024, 0);
            engine->prepare(512, 2, 2, sampleRate);
        }
        const auto out = run<T>(withPoison, poisoned, 2, {512, 100, 1024});
        const auto reference = run<T>(withSilence, silenced, 2, {512, 100, 1024});
        const auto delay = (std::size_t) withPoison.getLatencySamples();
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < out.channels[c].size(); ++i)
            {
                // The test for i >= delay comes first because the indices are unsigned and i -
                // delay would wrap around during the leading silence. Poison at input sample 3000
                // is expected at output sample 4024.
                const bool poisonedHere = i >= delay && !std::isfinite(poisoned[c][i - delay]);
                const T expected = poisonedHere ? (T) poison : reference.channels[c][i];
                const T got = out.channels[c][i];
                // NaN never equals itself, so it needs isnan. The infinities compare normally,
                // which also checks their sign.
                ASSERT_TRUE(std::isnan(expected) ? std::isnan(got) : got == expected)
                    << "channel " << c << ", sample " << i;
            }

        const auto sums = deliveredSums(withPoison, 2);
        EXPECT_EQ(sums, deliveredSums(withSilence, 2));
        for (const auto& sum : sums)
        {
            ASSERT_FALSE(sum.empty());
            EXPECT_TRUE(std::all_of(sum.begin(), sum.end(), [](float x) { return std::isfinite(x); }));
        }
        EXPECT_EQ(withPoison.getReadouts().outputPeakDb, withSilence.getReadouts().outputPeakDb);
        EXPECT_EQ(withPoison.getReadouts().outputPeakHoldDb, withSilence.getReadouts().outputPeakHoldDb);
        // Equality alone would also hold if both engines read minus infinity, so the value has to
        // be a number too.
        EXPECT_TRUE(std::isfinite(withPoison.getReadouts().outputPeakHoldDb));
    };
    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(juce::String(poison).toStdString());
        check(float{}, poison);
        check(double{}, poison);
    }
}
} // namespace
