/*
 * Exercises how capture arguments turn into timed parameter ranges and how those ranges are
 * applied. A test passes argument strings through withArguments, which registers three parameters
 * and returns the filled PluginCaptureParameters. It then inspects the ranges, the invalid
 * arguments and the problem texts, or calls processAutomation with a time and reads the values
 * back from a FakeStore. Applying automation changes the object, because finished ranges are
 * dropped and specials get marked as done, so tests that step through time keep one object and
 * move forward.
 */
#include "qel_common/capture/PluginCaptureAutomation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// A parameter store of its own: (kind, index) -> value, as the capture's getter and setter see it.
struct FakeStore
{
    // Looking up a key that was never set inserts 0, so an untouched parameter starts its
    // automation from 0.
    std::map<std::pair<int, int>, float> values;

    // Not const, because the lookup may insert the missing key.
    float at(int kind, int index) { return values[{kind, index}]; }

    PluginCaptureParameters::Getter getter()
    {
        // The callable holds a pointer to this store, so the store has to outlive it. The tests
        // pass it straight into the call that uses it.
        return [this](int kind, int index) { return values[{kind, index}]; };
    }
    PluginCaptureParameters::Setter setter()
    {
        // What the processor's setter does with integer and boolean values.
        return [this](int kind, int index, float v) {
            // std::round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. For a
            // boolean, 0.4 rounds to 0 and is off, while 0.5 rounds to 1 and is on. Float values
            // are stored unrounded.
            const auto r = static_cast<float>(std::round(static_cast<double>(v)));
            values[{kind, index}] = kind == 1 ? r : kind == 2 ? (r != 0.0f ? 1.0f : 0.0f) : v;
        };
    }
};

// Three registered parameters: float 0 "gain", int 1 "mode", bool 2 "on".
PluginCaptureParameters withArguments(const juce::StringArray& arguments, juce::StringArray* unhandled = nullptr)
{
    PluginCaptureParameters p;
    // The first callable accepts a slot when index equals kind, so of the indexes 0 to 2 just (0,
    // 0), (1, 1) and (2, 2) exist. That is why the tests read the store with the same number
    // twice.
    p.addParameters(
        arguments, [](int kind, int index) { return index == kind; },
        [](int kind, int) -> juce::String { return kind == 0   ? "gain"
                                                   : kind == 1 ? "mode"
                                                               : "on"; },
        [](int) { return 3; },
        [unhandled](const juce::String& a) {
            // The list is optional; with the default null the argument is simply not recorded.
            if (unhandled != nullptr)
                unhandled->add(a);
            return true;
        });
    return p;
}

// The argument 10,1,3 reads as value, start and end. The store begins at 0, so halfway from 1 to 3
// the result is 0 + (10 - 0) * 0.5 = 5. A straight line and a symmetric curve agree at that point,
// so these steps do not fix the shape of the easing. The range is still present exactly at its end
// and goes at the first later time, leaving the value at 10.
TEST(PluginCaptureAutomation, FloatRangeEasesBetweenItsTimesAndIsDroppedAfterItsEnd)
{
    struct Step
    {
        float time;
        float expected;
        size_t rangesLeft;
    };
    // The rows share one object and must stay in rising time, since the last one removes the
    // range.
    const Step steps[] = {{0.5f, 0.0f, 1}, {1.0f, 0.0f, 1}, {2.0f, 5.0f, 1}, {3.0f, 10.0f, 1}, {3.5f, 10.0f, 0}};

    FakeStore store;
    auto p = withArguments({"--gain=10,1,3"});
    ASSERT_EQ(p.getRanges().size(), 1u);
    for (const auto& step : steps)
    {
        ASSERT_TRUE(p.processAutomation(true, store.getter(), store.setter(), {}, step.time));
        EXPECT_FLOAT_EQ(store.at(0, 0), step.expected) << "at " << step.time;
        EXPECT_EQ(p.getRanges().size(), step.rangesLeft) << "at " << step.time;
    }
}

// Without times the target applies at once, at time 0. The expected numbers are what the store
// holds after its setter has rounded, so they cover the path from argument to stored value.
TEST(PluginCaptureAutomation, IntegerAndBooleanTargetsAreRounded)
{
    struct Case
    {
        const char* argument;
        int kind;
        float expected;
    };
    const Case cases[] = {{"--mode=2.5", 1, 3.0f},
                          {"--mode=-2.5", 1, -3.0f},
                          {"--on=0.4", 2, 0.0f},
                          {"--on=0.5", 2, 1.0f}};
    for (const auto& c : cases)
    {
        FakeStore store;
        // The 7 makes a missing write visible: --on=0.4 expects 0, which an untouched key would
        // also read as.
        store.values[{c.kind, c.kind}] = 7.0f;
        auto p = withArguments({c.argument});
        ASSERT_TRUE(p.processAutomation(true, store.getter(), store.setter(), {}, 0.0f));
        EXPECT_FLOAT_EQ(store.at(c.kind, c.kind), c.expected) << c.argument;
    }
}

TEST(PluginCaptureAutomation, ParseTimeReadsSecondsAndHoursMinutesSeconds)
{
    // Three fields add up as hours, minutes and seconds: 0:01:30 is 0 * 3600 + 1 * 60 + 30 = 90. A
    // single field is plain seconds, where surrounding spaces and an exponent are accepted.
    const std::pair<const char*, float> cases[] = {{"2.5", 2.5f},
                                                   {" 3 ", 3.0f},
                                                   {"0:01:30", 90.0f},
                                                   {"1:00:00", 3600.0f},
                                                   {"1e1", 10.0f}};
    for (const auto& [text, seconds] : cases)
    {
        const auto parsed = PluginCaptureParameters::parseTime(text);
        // Dereferencing an empty optional is undefined, so a failed parse must end the test here.
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_FLOAT_EQ(*parsed, seconds) << text;
    }
    // A minutes-and-seconds form is no time: it would otherwise read as its leading number.
    EXPECT_FLOAT_EQ(*PluginCaptureParameters::parseTime("-0:01:00"), -60.0f) << "the sign is the whole time's";
    // Refused are two or four fields, fields that are no decimal number, non-finite or overflowing
    // values, and a sign on a later field. A sign may stand in front of the whole time.
    for (const char* text :
         {"1:30", "1:2:3:4", "abc", "", "a:b:c", "1:x:3", "nan", "inf", "1e999", "0x10", "0:-1:00", "0:1:+5"})
        EXPECT_FALSE(PluginCaptureParameters::parseTime(text).has_value()) << text;
}

// Values and times that are no numbers add no range; the run refuses the arguments kept.
TEST(PluginCaptureAutomation, ValuesThatAreNoNumbersAreKeptAsInvalid)
{
    // The fault may lie in the value or in a time. 1e39 fits a double but exceeds the largest
    // float, about 3.4e38, while 1e999 exceeds both. An empty value after the equals sign is
    // refused too.
    const char* invalid[] = {
        "--gain=abc",       "--gain=",      "--gain=0x10",  "--gain=nan",           "--gain=inf",
        "--gain=-inf",      "--gain=1e999", "--gain=1e39",  "--gain=1.5x",          "--gain=1,a:b:c",
        "--gain=1,0,later", "--zoom=on",    "--special:8=", "--textBubble=hi,soon", "--mode=2,1:30"};
    for (const char* argument : invalid)
    {
        auto p = withArguments({argument});
        EXPECT_TRUE(p.getRanges().empty()) << argument;
        EXPECT_EQ(p.getInvalidArguments(), juce::StringArray(argument)) << argument;
    }
    // Two of these four add ranges. A bare --zoom and the unknown --other=abc add none, yet they
    // do not count as invalid either.
    auto p = withArguments({"--gain=-1.5e2,+0.5,2.", "--textBubble='any text',1", "--zoom", "--other=abc"});
    EXPECT_TRUE(p.getInvalidArguments().isEmpty());
    ASSERT_EQ(p.getRanges().size(), 2u);
    EXPECT_FLOAT_EQ(p.getRanges()[0].value, -150.0f);
    EXPECT_FLOAT_EQ(p.getRanges()[0].start, 0.5f);
    EXPECT_FLOAT_EQ(p.getRanges()[0].end, 2.0f);
    EXPECT_EQ(p.getRanges()[1].text, "any text");
}

// Numbers outside what they stand for add no range either; each is kept with the line that says
// what the argument takes.
TEST(PluginCaptureAutomation, ValuesAndTimesOutOfRangeAreKeptWithTheirReason)
{
    const std::string times = "times are 0 seconds or later, the end not before the start";
    // The numbered form --special:6 is reported under its name, terminate. Whole-number arguments
    // refuse fractions as well as values beyond their limits. In the rows that expect the time
    // reason the value itself is acceptable.
    const std::pair<const char*, std::string> refused[] = {
        {"--load=-1", "load takes 1"},
        {"--load=0", "load takes 1"},
        {"--export=2", "export takes 1"},
        {"--special:6=0.5", "terminate takes 1"},
        {"--autoPanZoom=1e20", "autoPanZoom takes 0 to 1"},
        {"--zoom=-0.1", "zoom takes 0 to 1"},
        {"--loop=0", "loop takes a whole number from 1 to 1000000"},
        {"--loop=2.5", "loop takes a whole number from 1 to 1000000"},
        {"--loop=1e7", "loop takes a whole number from 1 to 1000000"},
        {"--startPlayback=-2", "startPlayback takes -1, or a whole number from 0 to 2147483647"},
        {"--startPlayback=10.5", "startPlayback takes -1, or a whole number from 0 to 2147483647"},
        {"--sampleRate=0.5", "sampleRate takes 16 to 2822400"},
        {"--sampleRate=3e6", "sampleRate takes 16 to 2822400"},
        {"--terminate=1,-5", times},
        {"--gain=1,2,1", times},
        {"--textBubble=hi,-0:01:00", times},
        {"--mode=3,0:00:02,0:00:01", times},
    };
    for (const auto& [argument, reason] : refused)
    {
        auto p = withArguments({argument});
        EXPECT_TRUE(p.getRanges().empty()) << argument;
        EXPECT_EQ(p.getInvalidArguments(), juce::StringArray(argument)) << argument;
        // The original argument text is the key for looking up its problem.
        EXPECT_EQ(p.getProblem(argument), "Capture argument " + juce::String(argument) + " is out of range: " + reason)
            << argument;
    }
    // The edges of every range are taken.
    auto p = withArguments({"--load=1", "--zoom=0", "--zoom=1", "--loop=1", "--loop=1000000", "--startPlayback=-1",
                            "--startPlayback=0", "--sampleRate=16", "--sampleRate=2822400", "--terminate=1,0,0",
                            "--gain=-5,0:00:01,0:00:01", "--textBubble=any,2,3"});
    EXPECT_TRUE(p.getInvalidArguments().isEmpty()) << p.getInvalidArguments().joinIntoString(" ");
    EXPECT_EQ(p.getRanges().size(), 12u);
    EXPECT_EQ(p.getProblem("--load=1"), "");
    EXPECT_EQ(p.getRanges()[0].source, "--load=1");
    // Text that is no number gets its own wording, without the list of accepted values.
    EXPECT_EQ(withArguments({"--gain=abc"}).getProblem("--gain=abc"), "Capture argument --gain=abc is not a number");
}

TEST(PluginCaptureAutomation, ArgumentsBecomeRangesByNameOrNumber)
{
    juce::StringArray unhandled;
    // Seven arguments give five ranges in argument order, because --zoom without a value and
    // --other=1 add none. The name captureView and the number 11 lead to the same index.
    auto p = withArguments({"--captureView='a,b',2", "--special:11=\"theme\"", "--zoom", "--textBubble=hello,1,4",
                            "--gain=3", "--sampleRate=48000", "--other=1"},
                           &unhandled);
    const auto& r = p.getRanges();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, PluginCaptureRange::special);
    EXPECT_EQ(r[0].index, PluginCaptureParameters::captureView);
    EXPECT_EQ(r[0].text, "a,b"); // the comma inside the quotes stays
    EXPECT_FLOAT_EQ(r[0].start, 2.0f);
    // With one time given, the end equals the start.
    EXPECT_FLOAT_EQ(r[0].end, 2.0f);
    EXPECT_EQ(r[1].index, PluginCaptureParameters::captureView);
    EXPECT_EQ(r[1].text, "theme");
    EXPECT_EQ(r[2].text, "hello");
    EXPECT_FLOAT_EQ(r[2].start, 1.0f);
    EXPECT_FLOAT_EQ(r[2].end, 4.0f);
    EXPECT_EQ(r[3].kind, PluginCaptureRange::floatParam);
    EXPECT_FLOAT_EQ(r[3].value, 3.0f);
    EXPECT_EQ(r[4].index, PluginCaptureParameters::sampleRate);
    // Arguments that are no special reach the handler, parameter ranges included.
    EXPECT_TRUE(unhandled.contains("--zoom"));
    EXPECT_TRUE(unhandled.contains("--gain=3"));
    EXPECT_TRUE(unhandled.contains("--other=1"));
    EXPECT_FALSE(unhandled.contains("--sampleRate=48000"));
}

// Both ranges target gain and apply at time 0. The test looks just at the final stored value, so a
// repeated argument overrides the earlier one.
TEST(PluginCaptureAutomation, LaterRangeOfTheSameKeyWins)
{
    FakeStore store;
    auto p = withArguments({"--gain=4", "--gain=9"});
    ASSERT_TRUE(p.processAutomation(true, store.getter(), store.setter(), {}, 0.0f));
    EXPECT_FLOAT_EQ(store.at(0, 0), 9.0f);
}

TEST(PluginCaptureAutomation, SpecialsRunOnceAndOnlyWhenSpecialsAreOn)
{
    FakeStore store;
    auto p = withArguments({"--zoom=1", "--terminate=1,2"});
    std::vector<int> ran;
    // Changing the kind through the reference is what keeps a special from running again on the
    // next call. The false returned for terminate asks for the run to stop.
    const PluginCaptureParameters::SpecialHandler handler = [&ran](PluginCaptureRange& range, float) {
        ran.push_back(range.index);
        range.kind = PluginCaptureRange::specialDone;
        return range.index != PluginCaptureParameters::terminate;
    };
    // With specials off, zoom is neither run nor used up: the next call at the same time still
    // runs it.
    ASSERT_TRUE(p.processAutomation(false, store.getter(), store.setter(), handler, 0.0f));
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(p.processAutomation(true, store.getter(), store.setter(), handler, 0.0f));
    ASSERT_TRUE(p.processAutomation(true, store.getter(), store.setter(), handler, 1.0f));
    // The call at time 1 adds nothing: zoom is done and terminate starts at 2.
    EXPECT_EQ(ran, std::vector<int>{PluginCaptureParameters::zoom});
    // The handler's false comes back as the result of processAutomation.
    EXPECT_FALSE(p.processAutomation(true, store.getter(), store.setter(), handler, 2.0f));
    EXPECT_EQ(ran.back(), PluginCaptureParameters::terminate);
}

TEST(PluginCaptureAutomation, SpecialNamesAndDefaults)
{
    EXPECT_STREQ(PluginCaptureParameters::specialName(0), "loop");
    EXPECT_STREQ(PluginCaptureParameters::specialName(11), "captureView");
    // An index past the last special gives an empty string, not a null pointer, so callers can
    // print it.
    EXPECT_STREQ(PluginCaptureParameters::specialName(12), "");
    EXPECT_FLOAT_EQ(PluginCaptureParameters::specialDefault(PluginCaptureParameters::sampleRate), 44100.0f);
    EXPECT_FLOAT_EQ(PluginCaptureParameters::specialDefault(PluginCaptureParameters::loop), 0.0f);
}
} // namespace
