/*
 * Checks the windowed loudness analysis and the JSON form of its result against values worked out
 * by hand or taken from a separate meter or filter. The analysis tests build a signal, prepare an
 * analysis, feed it in blocks and read the result at the end; preparing comes first, as an
 * unprepared analysis refuses audio. The JSON tests start from one fixed valid result and spoil or
 * drop single parts of it.
 */
#include "qel_loudness/meter/LoudnessMeter.h"
#include "qel_loudness/params/LoudnessParams.h"
#include "qel_loudness/stats/LoudnessWeightedLevelAnalysis.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Non-interleaved buffer from per-channel signals (an empty channel is silence).
juce::AudioBuffer<float> makeBuffer(const std::vector<std::vector<float>>& channels, std::size_t frames)
{
    juce::AudioBuffer<float> b(static_cast<int>(channels.size()), static_cast<int>(frames));
    // JUCE leaves the samples of a new buffer uninitialised, so without this an empty channel, or
    // one shorter than frames, would hold arbitrary values instead of silence.
    b.clear();
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t i = 0; i < std::min(frames, channels[c].size()); ++i)
            b.setSample(static_cast<int>(c), static_cast<int>(i), channels[c][i]);
    return b;
}

// Feeds the buffer in blocks of 1000 samples (the last one shorter).
void feed(LoudnessWeightedLevelAnalysis& a, const juce::AudioBuffer<float>& b, int block = 1000)
{
    // ASSERT_TRUE returns from this function only, so after a refused block the calling test still
    // runs on with what was fed so far. With 480000 samples and a block of 777, 617 full blocks
    // leave a last one of 591.
    for (int s = 0; s < b.getNumSamples(); s += block)
        ASSERT_TRUE(a.process(b, s, std::min(block, b.getNumSamples() - s)));
}

LoudnessWeightedLevelSettings settingsOf(int contour, double window, double hop, double lower, double upper,
                                         double gate)
{
    LoudnessWeightedLevelSettings s;
    s.contour = contour;
    s.windowSeconds = window;
    s.hopSeconds = hop;
    s.lowerPercentile = lower;
    s.upperPercentile = upper;
    s.absoluteGate = gate;
    return s;
}

// The same noise on one channel of a layout: the level moves by 10 log10 of the channel's weight
// against channel 0; a weight of 0 keeps no window at all.
TEST(LoudnessWeightedLevelAnalysis, ChannelWeightsByLayout)
{
    struct Row
    {
        int channels;
        int channel;
        double weight;
    };
    // Channel 3 shows why the layout matters: it weighs 1.41 among four or five channels but 0
    // among six.
    const Row rows[] = {{1, 0, 1.0},  {2, 1, 1.0}, {3, 2, 1.0},  {4, 2, 1.41}, {4, 3, 1.41}, {5, 2, 1.0}, {5, 3, 1.41},
                        {5, 4, 1.41}, {6, 3, 0.0}, {6, 4, 1.41}, {6, 5, 1.41}, {8, 6, 0.0},  {8, 7, 0.0}, {8, 2, 1.0}};
    const auto frames = signals::framesOf(3.0, rate);
    const auto noise = signals::noise(11, frames, signals::dbToGain(-20.0));
    const auto s = settingsOf(0, 0.4, 0.1, 0.5, 0.5, -70.0);

    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, channel " << row.channel);
        EXPECT_EQ(LoudnessWeightedLevelAnalysis::channelWeight(row.channels, row.channel), row.weight);

        // Runs a fresh analysis with the noise on one channel and silence on the others.
        // EXPECT_TRUE is used because ASSERT_TRUE expands to a plain return, which does not
        // compile in a lambda that returns a result.
        auto levelOn = [&](int channel) {
            std::vector<std::vector<float>> chans(static_cast<std::size_t>(row.channels));
            chans[static_cast<std::size_t>(channel)] = noise;
            LoudnessWeightedLevelAnalysis a;
            EXPECT_TRUE(a.prepare(row.channels, s, rate));
            feed(a, makeBuffer(chans, frames));
            return a.getResult();
        };
        const auto reference = levelOn(0);
        const auto result = levelOn(row.channel);
        // A zero weight has no finite logarithm, so these rows check for the empty result instead
        // of a level difference.
        if (row.weight == 0.0)
        {
            EXPECT_EQ(result.windowCount, 0);
            EXPECT_EQ(result.distributionLevel, -INFINITY);
            continue;
        }
        ASSERT_GT(result.windowCount, 0);
        // The weight scales the energy, so 1.41 has to appear as 10 log10(1.41), about 1.49 dB.
        // The tight tolerance works because both runs carry identical noise.
        EXPECT_NEAR(result.distributionLevel - reference.distributionLevel, 10.0 * std::log10(row.weight), 1e-9);
    }
}

// Stationary stereo noise: every window reads the K-weighted level, so the distribution sits on
// the embedded meter's integrated loudness; the window count follows window and hop.
TEST(LoudnessWeightedLevelAnalysis, NoiseAtKnownLevelsWindowsAndGate)
{
    const auto frames = signals::framesOf(10.0, rate);
    const auto left = signals::noise(1, frames, signals::dbToGain(-18.0));
    const auto right = signals::noise(2, frames, signals::dbToGain(-18.0));
    const auto buffer = makeBuffer({left, right}, frames);

    struct Row
    {
        double window, hop;
        int expectedWindows;
    };
    // The count is (samples - window) / hop + 1, rounded down: (480000 - 19200) / 4800 + 1 = 97
    // for the first row and (480000 - 48000) / 14400 + 1 = 31 for the last.
    for (const Row& row : {Row{0.4, 0.1, 97}, Row{3.0, 1.0, 8}, Row{0.5, 0.5, 20}, Row{1.0, 0.3, 31}})
    {
        SCOPED_TRACE(testing::Message() << "window " << row.window << " hop " << row.hop);
        LoudnessWeightedLevelAnalysis a;
        ASSERT_TRUE(a.prepare(2, settingsOf(0, row.window, row.hop, 0.1, 0.9, -70.0), rate));
        // 777 divides none of these windows or hops, so their edges fall inside blocks and the
        // analysis has to split the blocks there.
        feed(a, buffer, 777);
        const auto r = a.getResult();
        EXPECT_EQ(r.windowCount, row.expectedWindows);
        ASSERT_TRUE(std::isfinite(r.integratedLoudness));
        EXPECT_NEAR(r.distributionLevel, r.integratedLoudness, 0.15);
        EXPECT_LT(r.upperPercentileLevel - r.lowerPercentileLevel, 0.6);
        EXPECT_TRUE(LoudnessWeightedLevelResult::isValid(r));
    }

    // Uniform noise of peak amplitude A has mean square A^2/3 per channel; K-weighting raises
    // white noise at 48 kHz by a known amount, measured here through the reference meter.
    LoudnessMeter meter;
    ASSERT_TRUE(meter.prepare(2, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, rate, nullptr));
    meter.process(0, left.data(), static_cast<int>(frames));
    meter.process(1, right.data(), static_cast<int>(frames));
    LoudnessWeightedLevelAnalysis a;
    ASSERT_TRUE(a.prepare(2, settingsOf(0, 0.4, 0.1, 0.5, 0.5, -70.0), rate));
    feed(a, buffer);
    EXPECT_NEAR(a.getResult().integratedLoudness, meter.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false),
                1e-4);

    // A loud and a quiet half 30 dB apart: the gate keeps only the loud windows; without it
    // the two percentiles land on the two levels.
    const auto steps = signals::noiseSequence(rate, 5, {{-20.0, 5.0}, {-50.0, 5.0}});
    const auto stepped = makeBuffer({steps, steps}, steps.size());
    LoudnessWeightedLevelAnalysis gated, open;
    // The gate of -45 lies between the loud and quiet halves, -70 below both. With the hop equal
    // to the window nothing overlaps, which gives 480000 / 19200 = 25 windows.
    ASSERT_TRUE(gated.prepare(2, settingsOf(0, 0.4, 0.4, 0.1, 0.9, -45.0), rate));
    ASSERT_TRUE(open.prepare(2, settingsOf(0, 0.4, 0.4, 0.1, 0.9, -70.0), rate));
    feed(gated, stepped);
    feed(open, stepped);
    const auto g = gated.getResult();
    const auto o = open.getResult();
    EXPECT_EQ(o.windowCount, 25);
    // The step at 240000 samples falls halfway through a window, as 240000 / 19200 = 12.5, so
    // twelve windows are wholly loud and the thirteenth is mixed.
    EXPECT_GE(g.windowCount, 12);
    EXPECT_LE(g.windowCount, 13); // the window across the step may pass the gate
    EXPECT_NEAR(LoudnessWeightedLevelAnalysis::levelDifference(o.lowerPercentileLevel, o.upperPercentileLevel), 30.0,
                0.3);
    EXPECT_NEAR(g.lowerPercentileLevel, o.upperPercentileLevel, 0.3);

    // Reset restarts with the same settings: the same input gives the same result.
    open.reset();
    // The block size differs from the first pass, so the repeat also shows that the division into
    // blocks does not matter.
    feed(open, stepped, 4096);
    const auto again = open.getResult();
    EXPECT_EQ(again.windowCount, o.windowCount);
    EXPECT_NEAR(again.distributionLevel, o.distributionLevel, 1e-9);
    EXPECT_NEAR(again.integratedLoudness, o.integratedLoudness, 1e-6);
}

// A stereo 1 kHz sine through each contour: the level is the sine's power through the contour's
// magnitude at 1 kHz (K-weighting un-normalised, so +0.69 dB there).
TEST(LoudnessWeightedLevelAnalysis, ContoursWeightASine)
{
    const auto frames = signals::framesOf(4.0, rate);
    const double amplitude = signals::dbToGain(-23.0);
    const auto sine = signals::sine(rate, 1000.0, amplitude, frames, 0.0, 0.0);
    const auto buffer = makeBuffer({sine, sine}, frames);
    for (int contour = 0; contour < 5; ++contour)
    {
        SCOPED_TRACE(LoudnessWeightedLevelAnalysis::contourName(contour));
        // The expected gain comes from the contour filter class itself, so this test checks how
        // the analysis applies a contour, not whether the curve is right.
        LoudnessContourFilter reference;
        ASSERT_TRUE(reference.prepare(1, contour, false, rate));
        const double gain = reference.getMagnitude(1000.0);
        // Two channels with a sine of peak amplitude A have a summed mean square of 2 * A^2 / 2 =
        // A^2, so A times the gain goes straight into 20 log10. The -0.691 is the offset of the
        // loudness formula.
        const double expected = 20.0 * std::log10(amplitude * gain) - 0.691;

        LoudnessWeightedLevelAnalysis a;
        ASSERT_TRUE(a.prepare(2, settingsOf(contour, 0.4, 0.1, 0.5, 0.5, -70.0), rate));
        feed(a, buffer);
        const auto r = a.getResult();
        EXPECT_NEAR(r.distributionLevel, expected, 0.02);
        EXPECT_EQ(r.contour, contour);
        if (contour == 0)
        {
            // For K-weighting the gain at 1 kHz cancels the -0.691 offset, which leaves the -23 dB
            // of the amplitude.
            EXPECT_NEAR(r.distributionLevel, -23.0, 0.05);
        }
    }
}

TEST(LoudnessWeightedLevelAnalysis, PrepareAndProcessRefusals)
{
    const auto good = settingsOf(0, 0.4, 0.1, 0.1, 0.9, -70.0);
    struct Row
    {
        const char* what;
        int channels;
        LoudnessWeightedLevelSettings s;
        double rate;
    };
    auto with = [&](auto change) {
        auto s = good;
        change(s);
        return s;
    };
    // Each row spoils one input, so a refusal has a single cause. 2147483648.0 / rate seconds is
    // 2^31 samples, one more than a 32-bit int holds, and 0.4 / rate seconds is 0.4 of a sample,
    // which rounds to a hop of 0. A lower percentile of 0.95 is in range but exceeds the upper one
    // of 0.9.
    const Row rows[] = {
        {"no channels", 0, good, rate},
        {"zero rate", 2, good, 0.0},
        {"NaN rate", 2, good, std::nan("")},
        {"zero window", 2, with([](auto& s) { s.windowSeconds = 0.0; }), rate},
        {"infinite hop", 2, with([](auto& s) { s.hopSeconds = INFINITY; }), rate},
        {"lower above upper", 2, with([](auto& s) { s.lowerPercentile = 0.95; }), rate},
        {"upper above 1", 2, with([](auto& s) { s.upperPercentile = 1.5; }), rate},
        {"negative lower", 2, with([](auto& s) { s.lowerPercentile = -0.1; }), rate},
        {"NaN gate", 2, with([](auto& s) { s.absoluteGate = std::nan(""); }), rate},
        {"window too long", 2, with([](auto& s) { s.windowSeconds = 2147483648.0 / rate; }), rate},
        {"hop rounds to 0", 2, with([](auto& s) { s.hopSeconds = 0.4 / rate; }), rate},
        {"unknown contour", 2, with([](auto& s) { s.contour = 5; }), rate},
    };
    for (const auto& row : rows)
    {
        LoudnessWeightedLevelAnalysis a;
        EXPECT_FALSE(a.prepare(row.channels, row.s, row.rate)) << row.what;
        EXPECT_FALSE(a.isPrepared()) << row.what;
        juce::AudioBuffer<float> b(2, 100);
        b.clear();
        EXPECT_FALSE(a.process(b, 0, 100)) << row.what;
    }

    LoudnessWeightedLevelAnalysis a;
    ASSERT_TRUE(a.prepare(2, good, rate));
    EXPECT_EQ(a.getWindowSamples(), 19200);
    EXPECT_EQ(a.getHopSamples(), 4800);
    juce::AudioBuffer<float> mono(1, 100), stereo(2, 100);
    stereo.clear();
    // One channel where two were prepared is refused. The stereo calls fail on a zero count, a
    // negative start and a range ending at 50 + 51 = 101 of 100 samples, while 50 + 50 just fits.
    EXPECT_FALSE(a.process(mono, 0, 100));
    EXPECT_FALSE(a.process(stereo, 0, 0));
    EXPECT_FALSE(a.process(stereo, -1, 10));
    EXPECT_FALSE(a.process(stereo, 50, 51));
    EXPECT_EQ(a.getSampleCounter(), 0);
    EXPECT_TRUE(a.process(stereo, 50, 50));
    EXPECT_EQ(a.getSampleCounter(), 50);
}

TEST(LoudnessWeightedLevelAnalysis, PercentileAndHelpers)
{
    using A = LoudnessWeightedLevelAnalysis;
    const std::vector<double> two{-30.0, -20.0};
    struct Row
    {
        double p, expected;
    };
    // Between two values the percentile interpolates linearly: 0.25 gives -30 + 0.25 * 10 = -27.5.
    // Fractions outside 0 to 1, here -3 and 7, are clamped to the first and last value.
    for (const Row& row :
         {Row{0.5, -25.0}, Row{0.0, -30.0}, Row{1.0, -20.0}, Row{-3.0, -30.0}, Row{7.0, -20.0}, Row{0.25, -27.5}})
        EXPECT_DOUBLE_EQ(A::percentile(two, row.p), row.expected) << row.p;
    EXPECT_EQ(A::percentile({}, 0.5), -INFINITY);
    // Position 0.5 * (4 - 1) = 1.5 lies halfway between the second and third values, 2 and 3.
    EXPECT_DOUBLE_EQ(A::percentile({-1.0, 2.0, 3.0, 10.0}, 0.5), 2.5);

    EXPECT_EQ(A::levelDifference(-30.0, -20.0), 10.0);
    // A level that is not finite makes the difference 0, so infinity or NaN does not spread to the
    // caller.
    EXPECT_EQ(A::levelDifference(-INFINITY, -20.0), 0.0);
    EXPECT_EQ(A::levelDifference(-30.0, std::nan("")), 0.0);
    EXPECT_NEAR(A::energyToLufs(1.0), -0.691, 1e-12);
    EXPECT_NEAR(A::energyToLufs(0.01), -20.691, 1e-12);

    const char* names[] = {"k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting"};
    for (int c = 0; c < 5; ++c)
    {
        EXPECT_EQ(A::contourName(c), names[c]);
        // Starts at a value no contour has, so the check fails if the lookup succeeds without
        // writing.
        int back = -1;
        EXPECT_TRUE(A::contourFromName(names[c], back));
        EXPECT_EQ(back, c);
    }
    EXPECT_EQ(A::contourName(5), "");
    EXPECT_EQ(A::contourName(-1), "");
    int unchanged = 3;
    EXPECT_FALSE(A::contourFromName("K-weighting", unchanged));
    EXPECT_FALSE(A::contourFromName("iso226-2003", unchanged));
    EXPECT_FALSE(A::contourFromName("", unchanged));
    EXPECT_EQ(unchanged, 3);
}

// The JSON tests change one part of this at a time, so it has to stay valid as a whole: settings
// in range, levels in ascending order and a positive count.
LoudnessWeightedLevelResult sampleResult()
{
    LoudnessWeightedLevelResult r;
    r.contour = 2;
    r.windowSeconds = 0.4;
    r.hopSeconds = 0.1;
    r.lowerPercentile = 0.1;
    r.upperPercentile = 0.95;
    r.absoluteGate = -70.0;
    // The long fraction reveals digits lost on the way through JSON text, which a value like -17.5
    // would hide.
    r.lowerPercentileLevel = -31.123456789012345;
    r.upperPercentileLevel = -17.5;
    r.distributionLevel = (r.lowerPercentileLevel + r.upperPercentileLevel) / 2.0;
    r.integratedLoudness = -23.0000001;
    r.windowCount = 1234;
    return r;
}

// Writes and reads through JSON text, as a file would carry it.
bool roundTrip(const juce::var& json, LoudnessWeightedLevelResult& out, juce::String& error)
{
    // Handing the value over directly would skip number formatting and parsing, and lost digits or
    // changed types would go unseen.
    return LoudnessWeightedLevelResult::fromJson(juce::JSON::parse(juce::JSON::toString(json)), out, error);
}

TEST(LoudnessWeightedLevelResult, JsonLayoutAndRoundTrip)
{
    const auto r = sampleResult();
    const auto json = LoudnessWeightedLevelResult::toJson(r);
    auto* object = json.getDynamicObject();
    ASSERT_NE(object, nullptr);
    // JUCE keeps properties in the order they were set, so this pins the order in the written text
    // as well as the names.
    const char* order[] = {"algorithm",
                           "version",
                           "contour",
                           "windowSeconds",
                           "hopSeconds",
                           "lowerPercentile",
                           "upperPercentile",
                           "absoluteGateDb",
                           "distributionLevelDb",
                           "lowerPercentileLevelDb",
                           "upperPercentileLevelDb",
                           "integratedLufs",
                           "momentaryMeasurementCount"};
    const auto& props = object->getProperties();
    // Stops on any other size, since the loop indexes the 13 expected names by property position.
    ASSERT_EQ(props.size(), 13);
    for (int i = 0; i < props.size(); ++i)
        EXPECT_EQ(props.getName(i).toString(), order[i]) << i;
    EXPECT_EQ(json["algorithm"].toString(), "qel-weighted-level-analysis");
    EXPECT_TRUE(json["version"].isInt());
    EXPECT_EQ(static_cast<int>(json["version"]), 1);
    EXPECT_EQ(json["contour"].toString(), "itu-468");
    EXPECT_TRUE(json["momentaryMeasurementCount"].isInt());

    LoudnessWeightedLevelResult back;
    // Filled beforehand, so the check after the read shows that success clears the message.
    juce::String error = "stale";
    ASSERT_TRUE(roundTrip(json, back, error)) << error;
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(back.contour, r.contour);
    EXPECT_EQ(back.windowSeconds, r.windowSeconds);
    EXPECT_EQ(back.hopSeconds, r.hopSeconds);
    EXPECT_EQ(back.lowerPercentile, r.lowerPercentile);
    EXPECT_EQ(back.upperPercentile, r.upperPercentile);
    EXPECT_EQ(back.absoluteGate, r.absoluteGate);
    EXPECT_DOUBLE_EQ(back.lowerPercentileLevel, r.lowerPercentileLevel);
    EXPECT_DOUBLE_EQ(back.upperPercentileLevel, r.upperPercentileLevel);
    EXPECT_DOUBLE_EQ(back.distributionLevel, r.distributionLevel);
    EXPECT_DOUBLE_EQ(back.integratedLoudness, r.integratedLoudness);
    EXPECT_EQ(back.windowCount, r.windowCount);

    // No integrated loudness: the property is left out and reads back as minus infinity.
    auto noIntegrated = r;
    noIntegrated.integratedLoudness = -INFINITY;
    const auto json2 = LoudnessWeightedLevelResult::toJson(noIntegrated);
    EXPECT_FALSE(json2.getDynamicObject()->hasProperty("integratedLufs"));
    EXPECT_EQ(json2.getDynamicObject()->getProperties().size(), 12);
    ASSERT_TRUE(roundTrip(json2, back, error));
    // The earlier read left a finite value in back, so the reader has to set minus infinity itself
    // when the property is absent.
    EXPECT_EQ(back.integratedLoudness, -INFINITY);

    // Nothing kept: invalid, and reading it back is refused.
    LoudnessWeightedLevelAnalysis empty;
    ASSERT_TRUE(empty.prepare(1, LoudnessWeightedLevelSettings{}, rate));
    const auto none = empty.getResult();
    EXPECT_EQ(none.windowCount, 0);
    EXPECT_EQ(none.lowerPercentileLevel, -INFINITY);
    EXPECT_FALSE(LoudnessWeightedLevelResult::isValid(none));
    EXPECT_FALSE(roundTrip(LoudnessWeightedLevelResult::toJson(none), back, error));
    EXPECT_EQ(error, "Invalid loudness distribution analysis");
}

TEST(LoudnessWeightedLevelResult, ReaderRefusesBadDocuments)
{
    const auto good = LoudnessWeightedLevelResult::toJson(sampleResult());
    // Gives a copy of the good document with one property set, or removed when the value is void.
    // The copy goes through text because a juce::var shares its object by reference: a plain copy
    // would carry one row's edit into the next.
    auto edited = [&](const char* key, const juce::var& value) {
        auto copy = juce::JSON::parse(juce::JSON::toString(good));
        if (value.isVoid())
            copy.getDynamicObject()->removeProperty(key);
        else
            copy.getDynamicObject()->setProperty(key, value);
        return copy;
    };
    // A document of the wrong kind is reported as unsupported even though its properties are
    // missing too, and an absent contour as incomplete, not as an unknown contour.
    const juce::String unsupported = "Unsupported loudness distribution analysis";
    const juce::String incomplete = "Incomplete loudness distribution analysis";
    const juce::String contour = "Unsupported loudness contour";
    const juce::String invalid = "Invalid loudness distribution analysis";
    struct Row
    {
        const char* what;
        juce::var json;
        juce::String error;
    };
    // Text is refused even where it would convert, such as "1" for the version. The crossed and
    // misordered rows are judged against the sample: 0.99 exceeds its upper percentile of 0.95,
    // and -10 its upper level of -17.5.
    const Row rows[] = {
        {"not an object", juce::var(juce::Array<juce::var>{}), unsupported},
        {"void", juce::var(), unsupported},
        {"version 2", edited("version", 2), unsupported},
        {"version text", edited("version", "1"), unsupported},
        {"other algorithm", edited("algorithm", "qel-other"), unsupported},
        {"no algorithm", edited("algorithm", {}), unsupported},
        {"no hopSeconds", edited("hopSeconds", {}), incomplete},
        {"no count", edited("momentaryMeasurementCount", {}), incomplete},
        {"no contour", edited("contour", {}), incomplete},
        {"iso226-2003", edited("contour", "iso226-2003"), contour},
        {"contour index", edited("contour", 0), contour},
        {"capitalised contour", edited("contour", "A-weighting"), contour},
        {"count 0", edited("momentaryMeasurementCount", 0), invalid},
        {"count fraction", edited("momentaryMeasurementCount", 2.5), invalid},
        {"count text", edited("momentaryMeasurementCount", "12"), invalid},
        {"window text", edited("windowSeconds", "0.4"), invalid},
        {"hop 0", edited("hopSeconds", 0.0), invalid},
        {"percentiles crossed", edited("lowerPercentile", 0.99), invalid},
        {"levels out of order", edited("distributionLevelDb", -10.0), invalid},
        {"integrated text", edited("integratedLufs", "loud"), invalid},
    };
    for (const auto& row : rows)
    {
        auto result = sampleResult();
        result.windowCount = 77; // marks "unchanged"
        juce::String error;
        EXPECT_FALSE(LoudnessWeightedLevelResult::fromJson(row.json, result, error)) << row.what;
        EXPECT_EQ(error, row.error) << row.what;
        EXPECT_EQ(result.windowCount, 77) << row.what;
    }
    // A whole number written as a double is still a count.
    auto result = sampleResult();
    juce::String error;
    // The value stays a double here, as edited sets it after parsing. Counts are judged by value
    // and not by type: 12.0 passes where 2.5 was refused.
    EXPECT_TRUE(LoudnessWeightedLevelResult::fromJson(edited("momentaryMeasurementCount", 12.0), result, error))
        << error;
    EXPECT_EQ(result.windowCount, 12);
}
} // namespace
