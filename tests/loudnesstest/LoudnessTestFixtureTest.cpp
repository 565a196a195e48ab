/*
 * Tests the LoudnessTest fixture itself: its starting parameters, the sweeps of expected values,
 * the averaging and comparison of measurements, file reading and rendering through the processor.
 * A read fills inputBuffer and drives the engine block by block into outputBuffer; the reference
 * readings of both land in inputMeasurements and outputMeasurements, which unchanged() compares
 * for the active type. failureOf turns a failing case into text, so that failures can be expected
 * too. Engine state without a public getter is reached through LoudnessTestAccess, and the
 * timeline is changed only under the analysis mutex.
 */
#include "LoudnessTestSupport.h"

#include "filecheck/FileCheckFixtures.h"

#include "qel_loudness/meter/LoudnessMeter.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/tests/LoudnessTestDriving.h"
#include "support/LoudnessTestAccess.h"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
// Minus infinity is what the averages and peaks below give when there is nothing to measure.
constexpr float inf = std::numeric_limits<float>::infinity();
// Compares unequal to everything, itself included, so comparisons that involve it must come out
// false.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(LoudnessTestBaseline, FreshFixtureHoldsTheTestBaseline)
{
    // Three different group numbers show that the baseline does not depend on the group.
    for (int group : {0, 19, 41})
    {
        LoudnessTest t(group);
        SCOPED_TRACE(group);
        // One sample period in milliseconds, 1000 / 44100 = about 0.0227 ms. The exact comparison
        // holds because both sides are the same float division.
        EXPECT_EQ(t.getFloat(PluginParamFloat::attackMs), 1000.0f / 44100.0f);
        EXPECT_EQ(t.getFloat(PluginParamFloat::releaseMs), 1000.0f / 44100.0f);
        EXPECT_EQ(t.getFloat(PluginParamFloat::blockSize), 1024.0f);
        EXPECT_EQ(t.getBlocksize(), 1024);
        EXPECT_EQ(t.getSampleRate(), 44100.0f);
        // Relies on the six window switches having consecutive indices that start at
        // enableMomentary.
        for (int window = 0; window < 6; ++window)
            EXPECT_FALSE(t.getBool(PluginParamBool::enableMomentary + window));
        // The lower limits sit at -160 and the upper ones at 40, for source and target and for
        // both units.
        for (int index : {PluginParamFloat::sourceMinLUFS, PluginParamFloat::targetMinLUFS,
                          PluginParamFloat::sourceMinDBFS, PluginParamFloat::targetMinDBFS})
            EXPECT_EQ(t.getFloat(index), -160.0f);
        for (int index : {PluginParamFloat::sourceMaxLUFS, PluginParamFloat::targetMaxLUFS,
                          PluginParamFloat::sourceMaxDBFS, PluginParamFloat::targetMaxDBFS})
            EXPECT_EQ(t.getFloat(index), 40.0f);
        EXPECT_EQ(t.getPlaybackState(), 2);
        EXPECT_EQ(t.getInt(PluginParamInt::meterTypeV2), 7);
        EXPECT_EQ(t.getGroupIndex(), group);
        EXPECT_FALSE(t.getStartupBypass());
        EXPECT_EQ(t.formatManager.getNumKnownFormats() > 0, true);
    }
}

// The flag is a field of the fixture that both getters follow, while a plain engine answers false.
TEST(LoudnessTestBaseline, StartupBypassIsTheFixturesAndReachesThePreparedState)
{
    Loudness plain;
    EXPECT_FALSE(plain.getStartupBypass());
    EXPECT_FALSE(plain.getStartupBypassMirror());

    LoudnessTest t(0);
    t.startupBypass = true;
    EXPECT_TRUE(t.getStartupBypass());
    EXPECT_TRUE(t.getStartupBypassMirror());
    // The flag must be set before this call, because the process state read below is the one that
    // preparing fills.
    t.prepare(512, 2, 2, 44100.0);
    EXPECT_TRUE(LoudnessTestAccess::processState(t).startupBypass);
}

//==============================================================================
TEST(LoudnessTestTolerances, EqualAndEqualUI)
{
    struct Row
    {
        float a, b;
        bool equal, equalUI;
    };
    // The limit of equal() lies at 0.001: a difference of 0.0009 passes and 0.0011 does not.
    // equalUI() still accepts 0.005 and rejects 0.02. Two infinities of the same sign need a
    // direct comparison, since their difference is not a number.
    const Row rows[] = {
        {1.0f, 1.0f, true, true},         {1.0f, 1.0009f, true, true},   {1.0f, 1.0011f, false, true},
        {1.0f, 1.005f, false, true},      {1.0f, 1.02f, false, false},   {inf, inf, true, true},
        {-inf, -inf, true, true},         {-inf, -160.0f, false, false}, {notANumber, notANumber, false, false},
        {notANumber, 1.0f, false, false}, {inf, -inf, false, false},
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(LoudnessParams::equal(r.a, r.b), r.equal) << r.a << " vs " << r.b;
        EXPECT_EQ(LoudnessParams::equalUI(r.a, r.b), r.equalUI) << r.a << " vs " << r.b;
        // The same rows, widened to double, must give the same answers.
        EXPECT_EQ(LoudnessParams::equal(static_cast<double>(r.a), static_cast<double>(r.b)), r.equal);
    }
    // The double form widens the float tolerance: 0.001f is slightly above 0.001.
    EXPECT_TRUE(LoudnessParams::equal(0.0, 0.00100000004));
    // As a double 0.001f is about 0.0010000000475, so 0.00100000004 is still within the limit and
    // 0.0010000001 is just beyond it.
    EXPECT_FALSE(LoudnessParams::equal(0.0, 0.0010000001));
}

//==============================================================================
TEST(LoudnessTestSweeps, CallCountsAndTellingValues)
{
    // Keyed by the arguments, so the size is the number of distinct combinations: two rates times
    // three times.
    std::map<std::pair<float, float>, int> ms;
    LoudnessTest::sweepMsCases([&ms](float rate, float time, int expected) { ms[{rate, time}] = expected; });
    EXPECT_EQ(ms.size(), 6u);
    // Fractions are rounded up: 44.1 samples per ms times 5 is 220.5 and gives 221; 22.05 times 5
    // is 110.25 and gives 111.
    const std::vector<std::tuple<float, float, int>> msRows{{44100, 5, 221}, {44100, 10, 441}, {44100, 100, 4410},
                                                            {22050, 5, 111}, {22050, 10, 221}, {22050, 100, 2205}};
    // operator[] inserts 0 for a missing key, so a combination the sweep leaves out fails here as
    // a wrong value.
    for (const auto& [rate, time, expected] : msRows)
        EXPECT_EQ((ms[{rate, time}]), expected) << rate << " Hz, " << time << " ms";

    std::map<std::tuple<float, float, float, float>, int> beats;
    // Calls are counted apart from the map, which would merge repeated arguments.
    int beatCalls = 0;
    LoudnessTest::sweepBeatsCases([&](float rate, float bpm, float num, float den, int expected) {
        beats[{rate, bpm, num, den}] = expected;
        ++beatCalls;
    });
    // The rows below show two rates, three tempos, three numerators and three denominators: 2 x 3
    // x 3 x 3 = 54.
    EXPECT_EQ(beatCalls, 54);
    // The length is rate x 60 / bpm x num / den, rounded up. At 44100 Hz and 128 bpm one beat is
    // 20671.875 samples, so 20672; divided by 2.5 it is 8268.75, so 8269; sixteen beats are
    // exactly 330750.
    const std::vector<std::tuple<float, float, float, float, int>> beatRows{
        {44100, 128, 1, 1, 20672},      {44100, 128, 1, 2.5f, 8269},    {44100, 128, 16, 1, 330750},
        {44100, 128.5f, 1, 1, 20592},   {44100, 128.5f, 1, 2.5f, 8237}, {44100, 128.5f, 16, 2.5f, 131786},
        {22050, 128.5f, 16, 1, 164732}, {22050, 256, 1, 16, 323},       {22050, 256, 2.5f, 16, 808}};
    for (const auto& [rate, bpm, num, den, expected] : beatRows)
        EXPECT_EQ((beats[{rate, bpm, num, den}]), expected) << rate << " " << bpm << " " << num << "/" << den;

    std::map<std::tuple<float, float, float>, int> lookahead;
    int lookaheadCalls = 0;
    LoudnessTest::sweepLookaheadCases([&](float rate, float time, float percent, int expected) {
        lookahead[{rate, time, percent}] = expected;
        ++lookaheadCalls;
        // No time or no percentage must mean no look-ahead at all, whatever the other value is.
        if (time == 0.0f || percent == 0.0f)
        {
            EXPECT_EQ(expected, 0) << rate << " " << time << " " << percent;
        }
    });
    EXPECT_EQ(lookaheadCalls, 32);
    EXPECT_EQ((lookahead[{44100, 100, 50}]), 2205);
    // 22050 Hz x 0.1 s x 50 % is 1102.5, rounded up.
    EXPECT_EQ((lookahead[{22050, 100, 50}]), 1103);
    // A negative time counts by its magnitude: 44100 x 0.2 s x 200 % = 17640.
    EXPECT_EQ((lookahead[{44100, -200, 200}]), 17640);
}

TEST(LoudnessTestSweeps, EngineConversionsAgreeWithTheSweeps)
{
    // The two block-size cases in full: the engine's conversion against every expected value.
    LoudnessTest t(20);
    EXPECT_EQ(failureOf([&t] { t.runBlocksizeMsTest(); }), "");
    // Runs on the fixture as the millisecond case left it, so it must not depend on fresh
    // block-size settings.
    EXPECT_EQ(failureOf([&t] { t.runBlocksizeBeatsTest(); }), "");
}

TEST(LoudnessTestSweeps, AWrongExpectationFailsWithTheCasesText)
{
    LoudnessTest t(20);
    const auto failure = failureOf([&t] {
        LoudnessTest::sweepMsCases([&t](float rate, float ms, int expected) {
            t.setInt(PluginParamInt::blockSizeUnits, 1, false);
            t.setFloat(PluginParamFloat::blockSizeMs, ms, false);
            t.setSampleRate(rate);
            // Rounding to nearest instead of up: 220.5 -> 220 at 44100 Hz and 5 ms.
            const int nearest = static_cast<int>(std::lround((rate / 1000.0f) * ms));
            // The reported text is the second argument, not the expression evaluated, which lets
            // this check stand in for the real one and be compared with its message.
            LOUDNESS_EXPECT_TEXT(nearest == expected, "getBlocksize() == expected");
        });
    });
    EXPECT_EQ(
        failure.rfind(
            "Test failure: getBlocksize() == expected\n  File: modules/qel_loudness/LoudnessTest/LoudnessTest\n", 0),
        0u)
        << failure;
    // The function is named operator() because the check sits inside a lambda.
    EXPECT_NE(failure.find("  Func: operator()\n"), std::string::npos) << failure;
}

// Each check of the base look-ahead budget case, made the first to fail by a parameter range that
// clamps the value the case sets: the failure names the comparison as the case's report does.
TEST(LoudnessTestSweeps, EachLookaheadBudgetCheckFailsWithItsOwnText)
{
    // A parameter, the narrowed range it gets and the text of the check that this range makes
    // fail.
    struct Row
    {
        int parameter;
        float min, max;
        const char* text;
    };
    // At 44100 Hz the first budget (1024 samples) is 23.22 ms, half of it 11.61, twice 46.44.
    const Row rows[] = {
        {PluginParamFloat::lookaheadBudget, 0.0f, 1000.0f, "Loudness::getLookaheadBudget() == lookaheadBudget"},
        {PluginParamFloat::lookaheadMsV2, 0.0f, 10.0f, "Loudness::getLookahead() == lookaheadBudget"},
        {PluginParamFloat::lookaheadMsV2, 20.0f, 100.0f, "Loudness::getLookahead() == lookaheadBudget / 2.0f"},
        {PluginParamFloat::lookaheadMsV2, 0.0f, 30.0f, "Loudness::getLookahead() == lookaheadBudget * 2.0f"},
    };
    // The narrowed range stays with the engine, so each row gets a new fixture.
    for (const auto& row : rows)
    {
        LoudnessTest t(22);
        // Must come before the run, so that the values set by the case are clamped. With a minimum
        // of 20 ms the full budget of 23.22 ms still fits and passes, but half of it, 11.61,
        // becomes 20 and fails the third check. With a maximum of 30 ms the first two look-ahead
        // values pass and 46.44 is cut to 30.
        t.setFloatRange(row.parameter, row.min, row.max, 0.0f);
        const auto failure = failureOf([&t] { t.runLookaheadBudgetTest(); });
        // Only the start of the text is compared, up to the file name, because the line number
        // follows it.
        EXPECT_EQ(failure.rfind("Test failure: " + std::string(row.text)
                                    + "\n  File: modules/qel_loudness/LoudnessTest/LoudnessTest\n",
                                0),
                  0u)
            << failure;
        EXPECT_NE(failure.find("  Func: runLookaheadBudgetTest\n"), std::string::npos) << failure;
    }
}

//==============================================================================
TEST(LoudnessTestAverages, FiniteValuesPerTypeAndChannel)
{
    LoudnessTest t(0);
    LoudnessTimeline timeline;
    // Two channels and, so far, no block with values.
    ASSERT_TRUE(timeline.initialize(2, 0));

    // No blocks: minus infinity for every type and channel.
    t.averageMeasurementsByType(timeline);
    EXPECT_EQ(t.avgSourceMeasurements[LOUDNESS_TYPE_MOMENTARY][1], -inf);
    EXPECT_EQ(t.avgOutputMeasurements[LOUDNESS_TYPE_PEAK_LINKED][0], -inf);

    // Momentary channel 0: -20, -inf (unset), -10 -> -15; channel 1 never set.
    const float v1[4] = {-20.0f, 0.0f, -30.0f, -40.0f};
    // By the averages checked below, a row holds the source value first, the target value third
    // and the output value fourth. The output average is (-40 - 20) / 2 = -30.
    const float v3[4] = {-10.0f, 0.0f, inf, -20.0f};
    timeline.setValues(0, LOUDNESS_TYPE_MOMENTARY, 0, v1);
    // Skips block 1, which therefore stays unset and must not pull the average down to minus
    // infinity.
    timeline.setValues(2, LOUDNESS_TYPE_MOMENTARY, 0, v3);
    t.averageMeasurementsByType(timeline);
    EXPECT_EQ(t.avgSourceMeasurements[LOUDNESS_TYPE_MOMENTARY][0], -15.0f);
    EXPECT_EQ(t.avgTargetMeasurements[LOUDNESS_TYPE_MOMENTARY][0], -30.0f) << "+inf is left out";
    EXPECT_EQ(t.avgOutputMeasurements[LOUDNESS_TYPE_MOMENTARY][0], -30.0f);
    EXPECT_EQ(t.avgSourceMeasurements[LOUDNESS_TYPE_MOMENTARY][1], -inf);
    // A linked type has a single entry under channel 0, even though the timeline has two channels.
    EXPECT_EQ(t.avgSourceMeasurements[LOUDNESS_TYPE_MOMENTARY_LINKED].size(), 1u);

    // A timeline without channels adds no entry for a per-channel type.
    LoudnessTest empty(0);
    LoudnessTimeline none;
    ASSERT_TRUE(none.initialize(0, 0));
    empty.averageMeasurementsByType(none);
    // Uses count() because operator[] would create the very entry whose absence is being checked.
    EXPECT_EQ(empty.avgSourceMeasurements.count(LOUDNESS_TYPE_RMS), 0u);
    // Here operator[] is harmless: a missing entry would read as 0 and fail against minus
    // infinity.
    EXPECT_EQ(empty.avgSourceMeasurements[LOUDNESS_TYPE_RMS_LINKED][0], -inf);
}

TEST(LoudnessTestAverages, UnchangedComparesTheActiveTypePerTimelineChannel)
{
    LoudnessTest t(0);
    // No timeline channels: nothing to compare for a per-channel type.
    t.outputMeasurements[LOUDNESS_TYPE_MOMENTARY][0] = 5.0f;
    // True although an output value was set with no input to match, because the loop over zero
    // channels compares nothing. A true result therefore means little unless the timeline has
    // channels.
    EXPECT_TRUE(t.unchanged());

    {
        // Guards the timeline while it is set up; the enclosing braces release the lock before the
        // comparisons start.
        std::lock_guard lock(LoudnessTestAccess::analysisMutex(t));
        ASSERT_TRUE(LoudnessTestAccess::timeline(t).initialize(2, 0));
    }
    struct Row
    {
        // Input and output readings of channels 0 and 1.
        float in0, out0, in1, out1;
        // The offset is the change expected from input to output: with 2, an input of -20 must
        // give an output of -18.
        float tolerance, offset;
        bool expected;
    };
    // The value -21.000002 is one float step away from -21, so a tolerance of 0 means exact
    // equality. Two readings of minus infinity agree, but a finite one and minus infinity do not.
    const Row rows[] = {
        {-20.0f, -20.0f, -21.0f, -21.0f, 0.0f, 0.0f, true},
        {-20.0f, -20.0f, -21.0f, -21.000002f, 0.0f, 0.0f, false},
        {-20.0f, -20.0f, -21.0f, -21.000002f, 0.001f, 0.0f, true},
        {-inf, -inf, -inf, -inf, 0.0f, 0.0f, true},
        {-20.0f, -18.0f, -21.0f, -19.0f, 0.0f, 2.0f, true},
        {-20.0f, -inf, -21.0f, -21.0f, 0.0f, 0.0f, false},
    };
    for (const auto& r : rows)
    {
        // Both maps are replaced whole, channel number to reading, so nothing carries over from
        // the previous row.
        t.inputMeasurements[LOUDNESS_TYPE_MOMENTARY] = {{0, r.in0}, {1, r.in1}};
        t.outputMeasurements[LOUDNESS_TYPE_MOMENTARY] = {{0, r.out0}, {1, r.out1}};
        EXPECT_EQ(t.unchanged(r.tolerance, r.offset), r.expected)
            << r.in0 << "/" << r.out0 << " " << r.in1 << "/" << r.out1 << " tol " << r.tolerance;
    }
}

//==============================================================================
class LoudnessTestReadFile : public InFixtureFolder
{};

TEST_F(LoudnessTestReadFile, MissingFixtureChangesNothing)
{
    LoudnessTest t(0);
    // The odd size and the value below are markers: a read that cleared or resized anything before
    // finding the file missing would disturb them.
    t.inputBuffer.setSize(1, 7);
    t.inputMeasurements[0][0] = 1.0f;
    EXPECT_FALSE(t.readFile("test/no-such-fixture.wav"));
    EXPECT_EQ(t.inputBuffer.getNumSamples(), 7);
    EXPECT_EQ(t.inputMeasurements[0][0], 1.0f);
    EXPECT_EQ(t.m_reader, nullptr);
}

// The fixtures open through the guarded reader: metadata that JUCE's WAV reader cannot parse
// (100,000 nested elements overflow its recursive parser, an instruction inside an element loops
// it for ever) is skipped and the audio is read as from the same file without it.
TEST_F(LoudnessTestReadFile, MetadataTheParserCannotTakeIsSkipped)
{
    std::vector<float> samples(2 * 4800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    const fixtures::TempFolder folder;
    // Writes the file, reads it with a new fixture and returns the buffer by value, since the
    // fixture ends with the call.
    const auto read = [&](const juce::String& name, const fixtures::WavSpec& spec) {
        const auto file = folder.file(name);
        EXPECT_TRUE(fixtures::writeWav(file, samples, spec)) << name;
        LoudnessTest t(0);
        EXPECT_TRUE(t.readFileUnchanged(file.getFullPathName().toRawUTF8())) << name;
        return t.inputBuffer;
    };
    const auto plain = read("plain.wav", {});
    // Makes sure the reference holds audio; the sample loops below would pass trivially on an
    // empty buffer.
    ASSERT_GE(plain.getNumSamples(), 4800);
    const struct
    {
        // Also used as the name of the file written for the row.
        const char* name;
        std::string body;
    } rows[] = {
        {"100,000 levels", juce::String::repeatedString("<a>", 100000).toStdString()},
        {"instruction inside an element", "<BWFXML><ASWG><?pi?>text</ASWG></BWFXML>"},
    };
    for (const auto& row : rows)
    {
        fixtures::WavSpec spec;
        spec.chunks = {{"iXML", row.body}};
        const auto damaged = read(juce::String(row.name) + ".wav", spec);
        // Sizes are asserted first because the loops index both buffers by the plain one's
        // dimensions.
        ASSERT_EQ(damaged.getNumSamples(), plain.getNumSamples()) << row.name;
        ASSERT_EQ(damaged.getNumChannels(), plain.getNumChannels()) << row.name;
        for (int c = 0; c < plain.getNumChannels(); ++c)
            for (int i = 0; i < plain.getNumSamples(); ++i)
                ASSERT_EQ(damaged.getSample(c, i), plain.getSample(c, i))
                    << row.name << " channel " << c << " sample " << i;
    }
}

TEST_F(LoudnessTestReadFile, LoopsGainStepsAndBlockCallback)
{
    LoudnessTest t(0);
    // These two settings differ from what the read must leave behind, so the checks after it prove
    // that it overwrites them.
    t.setFloat(PluginParamFloat::lookaheadBudgetMs, 12.0f, false);
    t.setInt(PluginParamInt::lookaheadBudgetUnits, 0, false);

    LoudnessTest::ReadFileArgs args;
    args.filename = pink_noise_5s;
    args.loopCount = 3;
    args.gainStepDb = 6.0f;
    // Keeps the tail flag down for the whole read, even in the blocks after the file's end; the
    // callback watches for it.
    args.markTail = false;
    std::vector<int> positions;
    bool sawTailFlag = false;
    // Called with each block and its start position in samples. It captures locals by reference,
    // which is fine because the read finishes before they go out of scope.
    args.blockCallback = [&](int position, juce::AudioBuffer<float>& block) {
        positions.push_back(position);
        EXPECT_EQ(block.getNumSamples(), t.getBlocksize());
        sawTailFlag = sawTailFlag || t.getTailFlag();
    };
    ASSERT_TRUE(t.readFile(std::move(args)));

    // The look-ahead parameters describe the 0 samples of the read, whatever was set before.
    EXPECT_EQ(t.getFloat(PluginParamFloat::lookaheadBudgetMs), 0.0f);
    EXPECT_EQ(t.getFloat(PluginParamFloat::lookaheadMsV2), 0.0f);
    EXPECT_EQ(t.getInt(PluginParamInt::lookaheadBudgetUnits), 1);

    // Five seconds at 44100 Hz.
    const int length = 220500;
    const int block = t.getBlocksize();
    const int latency = t.getLatencySamples();
    // Three passes plus the latency, rounded up to whole blocks. Without latency 661500 samples
    // would take 646 blocks of 1024, or 661504 samples.
    const int size = ((3 * length + latency + block - 1) / block) * block;
    EXPECT_EQ(t.inputBuffer.getNumSamples(), size);
    // The output buffer has one block more than the input.
    EXPECT_EQ(t.outputBuffer.getNumSamples(), size + block);
    ASSERT_EQ(static_cast<int>(positions.size()), size / block);
    for (std::size_t i = 0; i < positions.size(); ++i)
        ASSERT_EQ(positions[i], static_cast<int>(i) * block);
    EXPECT_FALSE(sawTailFlag);
    EXPECT_FALSE(t.getTailFlag());

    // Pass i is the file scaled by i x 6 dB.
    const float* x = t.inputBuffer.getReadPointer(0);
    const int probe = 110250; // the file's -1 dBFS sample
    // The first pass is unscaled: 10^(-1/20) = 0.8912509.
    EXPECT_EQ(x[probe], 0.8912509f);
    // The gain factors are about 1.995 for the second pass and 3.981 for the third, so these
    // samples exceed 1 and must not be clipped.
    EXPECT_FLOAT_EQ(x[length + probe], 0.8912509f * std::pow(10.0f, 6.0f / 20.0f));
    EXPECT_FLOAT_EQ(x[2 * length + probe], 0.8912509f * std::pow(10.0f, 12.0f / 20.0f));
    EXPECT_TRUE(t.outputIsDelayedInput());
}

// Through the whole-file analysis the read has no latency tail, leaves the samples as they were,
// puts every hop of the repeated file into the engine's Source spectra and checks the timeline's
// block count, which that analysis does not fill.
TEST_F(LoudnessTestReadFile, FastAnalysisFillsTheSpectraAndChecksTheTimelinesBlockCount)
{
    LoudnessTest t(0);
    // The failed block-count check comes after the buffers and spectra are filled, so the fixture
    // can still be examined below.
    const std::string failure = failureOf([&t] { t.readFile(pink_noise_5s, true, 2); });
    EXPECT_EQ(failure.rfind(
                  "Test failure: blockCount == roundUp(lengthInSamples * args.loopCount, blockSize) / blockSize\n", 0),
              0u)
        << failure;

    const int block = t.getBlocksize();
    // 441000 samples round up to 431 blocks, or 441344 samples. Unlike in the block-by-block read,
    // no latency is added.
    const int size = ((2 * 220500 + block - 1) / block) * block;
    ASSERT_EQ(t.inputBuffer.getNumSamples(), size);
    ASSERT_EQ(t.outputBuffer.getNumSamples(), size + block);
    for (int c = 0; c < t.inputBuffer.getNumChannels(); ++c)
    {
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(t.outputBuffer.getSample(c, i), t.inputBuffer.getSample(c, i))
                << "channel " << c << " sample " << i;
        // The extra output block stays silent.
        for (int i = size; i < size + block; ++i)
            ASSERT_EQ(t.outputBuffer.getSample(c, i), 0.0f);
    }
    EXPECT_FALSE(t.getTailFlag());
    EXPECT_EQ(t.getOptimizationState(), OptimizationStates::analyzing) << "the caller ends the analysis state";
    // The counts are copied out as a pair, so no reference to the history is used after the call.
    const auto counts = t.readHistory([](const LoudnessHistory& history) {
        return std::make_pair(history.getSpectrumCount(0, 0), history.getSpectrumCount(1, 0));
    });
    // One spectrum per block, 431 of them, a count that float represents exactly.
    EXPECT_EQ(counts.first, static_cast<float>(size / block));
    EXPECT_EQ(counts.second, static_cast<float>(size / block));
}

TEST_F(LoudnessTestReadFile, TailFlagRaisedOnlyPastTheRepeatedFile)
{
    LoudnessTest t(0);
    LoudnessTest::ReadFileArgs args;
    args.filename = pink_noise_5s;
    int firstTailBlock = -1;
    args.blockCallback = [&](int position, juce::AudioBuffer<float>&) {
        // Keeps only the first position; -1 stands for a flag not seen yet.
        if (firstTailBlock < 0 && t.getTailFlag())
            firstTailBlock = position;
    };
    ASSERT_TRUE(t.readFile(std::move(args)));
    const int block = t.getBlocksize();
    // 220500 samples end inside the 216th block, so the first flagged block starts at 216 x 1024 =
    // 221184. The block that holds both the file's end and the start of the tail is not flagged.
    // The engine's latency has to reach past that position for such a block to exist.
    EXPECT_EQ(firstTailBlock, ((220500 + block - 1) / block) * block);
    EXPECT_FALSE(t.getTailFlag());
}

TEST_F(LoudnessTestReadFile, ReferenceReadingsOfInputAndDelayedOutputAgree)
{
    // With the timeline given channels the reference comparison is not vacuous: the delayed output
    // must read exactly as the input.
    LoudnessTest t(0);
    // This read leaves the timeline without channels to compare, so it is given two before the
    // second read, whose readings are the ones checked.
    ASSERT_TRUE(t.readFileUnchanged(pink_noise_5s));
    {
        std::lock_guard lock(LoudnessTestAccess::analysisMutex(t));
        ASSERT_TRUE(LoudnessTestAccess::timeline(t).initialize(2, 0));
    }
    ASSERT_TRUE(t.readFileUnchanged(pink_noise_5s));
    ASSERT_EQ(t.inputMeasurements[LOUDNESS_TYPE_MOMENTARY].size(), 2u);
    // Two readings of minus infinity would also count as unchanged, so a finite value has to be
    // shown first.
    EXPECT_TRUE(std::isfinite(t.inputMeasurements[LOUDNESS_TYPE_MOMENTARY][0]));
    EXPECT_TRUE(t.unchanged());
    // A different output reading is seen.
    t.outputMeasurements[LOUDNESS_TYPE_MOMENTARY][1] += 0.01f;
    // Only channel 1 was altered, so this also shows that the comparison goes beyond the first
    // channel.
    EXPECT_FALSE(t.unchanged());
}

//==============================================================================
TEST(LoudnessTestProcessorPieces, ProbeReadBackReflectsTheStore)
{
    LoudnessAudioProcessor processor("QELTest");
    const auto back = LoudnessTest::applyProbeParameters(&processor, {0.25f, 2, true});
    // The values returned are compared with the engine's own store, so they must have been read
    // back from it and not echoed from the argument.
    EXPECT_EQ(back.floatValue, processor.getLoudness()->getFloat(PluginParamFloat::panelParam1));
    EXPECT_EQ(back.intValue, processor.getLoudness()->getInt(PluginParamInt::layoutSourceMode));
    EXPECT_TRUE(back.boolValue);
    EXPECT_FLOAT_EQ(back.floatValue, 0.25f);
}

TEST(LoudnessTestProcessorPieces, RendersWithoutAFileAreEmpty)
{
    LoudnessAudioProcessor processor("QELTest");
    // Holds plain pointers to the processor and its audio file, so the processor must outlive the
    // context.
    const LoudnessTest::RenderContext context{&processor, &processor.getAudioFile()};
    LoudnessTest::renderFileThroughProcessor(context, 2);
    const auto rendered = LoudnessTest::renderFileToBuffer(context, 2);
    EXPECT_EQ(rendered.getNumSamples(), 0);
    // With no samples there is no peak, and the result is minus infinity rather than 0 dB.
    EXPECT_EQ(LoudnessTest::peakOfRender(rendered, nullptr), -inf);
}

// The processor's message-thread poll takes the engine mutex every 40 ms to service the player;
// a block that finds it held is skipped. A case's render must wait for it instead, or what the
// case measures depends on when the poll ran (under load: blocks missing from the render).
TEST(LoudnessTestProcessorPieces, RenderWaitsForTheEngineAnotherThreadHolds)
{
    LoudnessAudioProcessor processor("QELTest");
    LoudnessTestDriving::prepareProcessor(processor, juce::AudioChannelSet::stereo(), 1024, 44100.0);
    // Needs the full path, because this test does not run in the fixture folder.
    const auto file = juce::File(QEL_FIXTURE_DIR).getChildFile(pink_noise_5s);
    ASSERT_TRUE(processor.loadAudioFile(file.getFullPathName()));
    auto& audioFile = processor.getAudioFile();
    audioFile.fadesEnabled = false;
    const LoudnessTest::RenderContext context{&processor, &audioFile};
    // Restarts playback under the engine mutex and lets go of it on return; the render that
    // follows needs the engine itself.
    const auto rewind = [&] {
        const std::lock_guard lock(processor.getEngineMutex());
        audioFile.restartPlayback(processor.getPlaybackState());
    };
    // The first render after the load starts from an empty history; the second is the reference.
    rewind();
    LoudnessTest::renderFileThroughProcessor(context, 2);
    rewind();
    const auto alone = LoudnessTest::renderFileToBuffer(context, 2);
    // A silent reference would make the comparison at the end meaningless.
    ASSERT_GT(LoudnessTestDriving::magnitude(alone), 0.0f);

    // Another thread holds the engine, as the poll does, when the render starts.
    rewind();
    // Signals that the lock is really held, so the render below cannot start ahead of the other
    // thread.
    std::promise<void> held;
    std::thread holder([&] {
        const std::lock_guard lock(processor.getEngineMutex());
        held.set_value();
        // Keeps the engine busy well into the render's start; the lock is released when the lambda
        // ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    held.get_future().wait();
    const auto contended = LoudnessTest::renderFileToBuffer(context, 2);
    // Joined before the next ASSERT: leaving the test with a joinable std::thread would end the
    // program.
    holder.join();

    ASSERT_EQ(contended.getNumSamples(), alone.getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        int differing = 0;
        // Differences are counted, so skipped blocks give one report per channel instead of one
        // per sample.
        for (int i = 0; i < alone.getNumSamples(); ++i)
            differing += contended.getSample(c, i) != alone.getSample(c, i) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "channel " << c;
    }
}

TEST(LoudnessTestProcessorPieces, PeakCountsOnlyChannelsTheMeterUses)
{
    juce::AudioBuffer<float> rendered(4, 8);
    rendered.clear();
    rendered.setSample(0, 3, 0.25f);
    rendered.setSample(3, 5, -0.5f); // LFE in a 4.0-with-LFE layout: not measured
    // Without a meter every channel counts, and by magnitude: the -0.5 on channel 3 gives about
    // -6.02 dB.
    EXPECT_FLOAT_EQ(LoudnessTest::peakOfRender(rendered, nullptr), 20.0f * std::log10(0.5f));

    LoudnessMeter meter;
    juce::AudioChannelSet layout;
    layout.addChannel(juce::AudioChannelSet::left);
    layout.addChannel(juce::AudioChannelSet::right);
    layout.addChannel(juce::AudioChannelSet::centre);
    layout.addChannel(juce::AudioChannelSet::LFE);
    ASSERT_TRUE(meter.prepare(4, LOUDNESS_TYPE_AUTO, 0, true, layout, 48000.0, nullptr));
    ASSERT_FALSE(meter.channelIsUsed(3));
    // With the meter channel 3 is left out, and the 0.25 on channel 0 gives about -12.04 dB.
    EXPECT_FLOAT_EQ(LoudnessTest::peakOfRender(rendered, &meter), 20.0f * std::log10(0.25f));
}

TEST(LoudnessTestProcessorPieces, ArgumentCopyIsDeepAndComplete)
{
    static const char* const pathA = "test/a.wav";
    LoudnessTest::OptimizationTestArguments source;
    source.paths = {pathA, white_noise_with_gain_ramp};
    source.caseIndex = 1;
    source.windowTypes = {{0, 2}, {2}};
    source.channelSets = {juce::AudioChannelSet::mono(), juce::AudioChannelSet::create7point1()};
    source.firstFlags = {true, false};
    source.secondFlags = {false, true};
    source.distributionType = 3;

    LoudnessTest::OptimizationTestArguments copy;
    LoudnessTest::copyOptimizationTestArguments(copy, source);
    // Changes the source after copying. Shared storage would show up in the copy as {0, 2, 7} and
    // as two true flags.
    source.windowTypes[0].push_back(7);
    source.firstFlags[1] = true;

    EXPECT_EQ(copy.paths[0], pathA);
    EXPECT_EQ(copy.caseIndex, 1u);
    // The outer parentheses keep the commas of the initialiser from being read as separate macro
    // arguments.
    EXPECT_EQ(copy.windowTypes, (std::vector<std::vector<int>>{{0, 2}, {2}}));
    EXPECT_EQ(copy.channelSets[1], juce::AudioChannelSet::create7point1());
    EXPECT_EQ(copy.firstFlags, (std::vector<bool>{true, false}));
    EXPECT_EQ(copy.secondFlags, (std::vector<bool>{false, true}));
    EXPECT_EQ(copy.distributionType, 3);
}

TEST(LoudnessTestProcessorPieces, AttributeRemovedAtEveryDepth)
{
    // The attribute stands on the root, its child and its grandchild with different values, next
    // to attributes and an element without it that must survive.
    auto xml = juce::parseXML("<QELTest showCompanion=\"1\" a=\"x\"><S showCompanion=\"0\"><T showCompanion=\"1\"/></S>"
                              "<U b=\"y\"/></QELTest>");
    ASSERT_NE(xml, nullptr);
    LoudnessTest::removeAttributeEverywhere(*xml, "showCompanion");
    // Printed on one line without the XML header, so that the whole tree can be compared with a
    // literal.
    const auto text = xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    EXPECT_EQ(text, "<QELTest a=\"x\"><S><T/></S><U b=\"y\"/></QELTest>");
}

TEST(LoudnessTestExportObserver, ForwardsBothNoticesAndThrowsWhenEmpty)
{
    Loudness engine;
    LoudnessTest::ExportObserver observer;
    int layouts = 0, playbacks = 0;
    observer.layoutCallback = [&layouts] { ++layouts; };
    observer.playbackCallback = [&playbacks] { ++playbacks; };
    // The engine is declared first and so destroyed last. The observer has to be removed before
    // the end, or the engine would keep a pointer to an object already gone.
    engine.addLoudnessListener(&observer);
    engine.setHostChannelLayout(juce::AudioChannelSet::stereo());
    engine.changePlaybackState(2);
    engine.changePlaybackState(2); // no change, no notice
    engine.changePlaybackState(1);
    EXPECT_EQ(layouts, 1);
    // The notices come from the first change to 2 and from the change to 1; the repeated 2 adds
    // none.
    EXPECT_EQ(playbacks, 2);

    observer.playbackCallback = nullptr;
    // Going from 1 to 2 is a real change, so the notice is sent. Calling the empty std::function
    // throws, and the exception passes through the engine to the caller.
    EXPECT_THROW(engine.changePlaybackState(2), std::bad_function_call);
    engine.removeLoudnessListener(&observer);
}
