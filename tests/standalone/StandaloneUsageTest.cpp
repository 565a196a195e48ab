#include "qel_loudness/capture/LoudnessCapture.h"
#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include <gtest/gtest.h>

#include <vector>

// "--help" lists every option the application reads, one line each: the option as written
// (with "=<value>" where it takes one), then what it does.
namespace
{
// The usage lines that start with the option.
juce::StringArray linesOf(const juce::String& usage, const juce::String& option)
{
    juce::StringArray found;
    for (const auto& line : juce::StringArray::fromLines(usage))
    {
        const auto rest = line.fromFirstOccurrenceOf("  " + option, false, false);
        if (line.startsWith("  " + option) && (rest.startsWithChar('=') || rest.startsWith("  ")))
            found.add(line);
    }
    return found;
}

TEST(StandaloneUsage, ListsEveryOptionOnALineOfItsOwn)
{
    const auto usage = LoudnessStandaloneFilterApp::getProductUsageText();
    std::vector<juce::String> options{"--help",
                                      "--resetParams",
                                      "--loadPreset",
                                      "--savePreset",
                                      "--dump-param-traits",
                                      "--dump-param-traits-path",
                                      "--special:<number>",
                                      "--unit-tests",
                                      "--null-unit-tests",
                                      "--test",
                                      "--test-auto-close",
                                      "--test-junit-path",
                                      "--test-substr",
                                      "--test-thread-count",
                                      "--test-groups"};
    // The capture's options and specials as the capture reads them.
    for (const auto& option : PluginCapture::getOptionList())
        options.emplace_back(option.name);
    for (const auto& option : LoudnessCapture::getProductOptions())
        options.emplace_back(option.name);
    for (int special = 0; special < PluginCaptureParameters::specialCount; ++special)
        options.push_back("--" + juce::String(PluginCaptureParameters::specialName(special)));

    for (const auto& option : options)
    {
        const auto lines = linesOf(usage, option);
        ASSERT_EQ(lines.size(), 1) << option << " in:\n" << usage;
        // An option that takes a value shows it; one that takes none shows none.
        auto plainOptions = PluginCapture::getOptionList();
        for (const auto& plain : LoudnessCapture::getProductOptions())
            plainOptions.push_back(plain);
        for (const auto& plain : plainOptions)
        {
            if (option == plain.name)
            {
                EXPECT_EQ(lines[0].substring(2 + option.length()).startsWithChar('='), plain.takesValue) << option;
            }
        }
        // What the option does follows it.
        EXPECT_GT(lines[0].fromFirstOccurrenceOf("  " + option, false, false).trim().length(), 10) << lines[0];
    }
    for (const auto& line : juce::StringArray::fromLines(usage))
        EXPECT_LE(line.length(), 120) << line;
}

// The help says what an option does in this product: a special the capture refuses for every
// value is shown as refused, the loop count as taken only at 1, as the run's checks decide.
TEST(StandaloneUsage, SaysWhichCaptureRequestsThisProductRefuses)
{
    const auto usage = LoudnessStandaloneFilterApp::getProductUsageText();
    const auto meaningOf = [&usage](const juce::String& option) {
        const auto lines = linesOf(usage, option);
        return lines.size() == 1 ? lines[0]
                                       .fromFirstOccurrenceOf("  " + option, false, false)
                                       .fromFirstOccurrenceOf(" ", false, false)
                                       .trim()
                                 : juce::String();
    };
    const auto refused = [](int special, float value) {
        PluginCaptureRange range;
        range.kind = PluginCaptureRange::special;
        range.index = special;
        range.value = value;
        range.source = "--" + juce::String(PluginCaptureParameters::specialName(special)) + "=" + juce::String(value);
        return LoudnessCapture::findSpecialProblem(range).isNotEmpty();
    };
    for (int special = 0; special < PluginCaptureParameters::specialCount; ++special)
    {
        if (special == PluginCaptureParameters::textBubble || special == PluginCaptureParameters::captureView)
            continue;
        const juce::String option = "--" + juce::String(PluginCaptureParameters::specialName(special));
        const bool always = refused(special, 1.0f);
        EXPECT_EQ(meaningOf(option).startsWith("Refused"), always) << meaningOf(option);
        if (!always && refused(special, 2.0f))
        {
            EXPECT_TRUE(meaningOf(option).startsWith("Only 1 is taken")) << meaningOf(option);
        }
    }
    LoudnessCapture measurements({"--novideo", "--measurementsPath=m.csv"});
    EXPECT_EQ(meaningOf("--measurementsPath").startsWith("Refused"), measurements.findRunProblem().isNotEmpty());
}
} // namespace
