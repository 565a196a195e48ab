/*
 * Checks the JSON description of the parameters that a processor writes to disk, and the
 * command-line option that triggers it. Each file-writing test first moves into its own temporary
 * working directory, so relative and default paths land there, then writes through the processor,
 * the free function or the option handler. The result is examined both as parsed JSON, for values,
 * and as raw text, for key order and number format. Failure cases also look at the captured log
 * lines and the exit code. The last test calls the number and category formatters directly.
 */
#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_common/processor/PluginParamTraits.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
// A fresh working directory per test, restored afterwards.
class TraitsFolder
{
public:
    // createTempFile only picks an unused path in the temporary folder and creates nothing, so the
    // path is still free to become a directory.
    TraitsFolder() : previous(juce::File::getCurrentWorkingDirectory()), folder(juce::File::createTempFile("traits"))
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }
    ~TraitsFolder()
    {
        // The directory is left before it is deleted: Windows refuses to remove a process's
        // current directory, and elsewhere later relative paths would point into a folder that is
        // gone.
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    const juce::File& getFolder() const { return folder; }

private:
    juce::File previous, folder;
};

// Collects what the writer logs.
class CapturingLogger : public juce::Logger
{
public:
    // JUCE keeps a plain pointer to the current logger and does not own it, so the destructor has
    // to unregister this object. It resets to null rather than to an earlier logger, so two of
    // these must not overlap.
    CapturingLogger() { juce::Logger::setCurrentLogger(this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger(nullptr); }
    juce::StringArray lines;

protected:
    void logMessage(const juce::String& message) override { lines.add(message); }
};

juce::var readTraits(const juce::File& file)
{
    // Malformed text gives a void value, which the isObject() check in the first test turns into a
    // failure.
    return juce::JSON::parse(file.loadFileAsString());
}

// The raw text of one entry: from its opening brace to the matching closing one.
juce::String rawEntry(const juce::String& text, const juce::String& bank, int index)
{
    // Starts at the bank's heading because the same index can appear in all three banks. The comma
    // after the number keeps a search for 3 from stopping at 31. Taking the first closing brace
    // works as long as an entry holds no nested object and no brace inside a string.
    const auto start = text.indexOf("\"" + bank + "\": [");
    const auto entry = text.indexOf(start, "{\"index\": " + juce::String(index) + ",");
    return text.substring(entry, text.indexOf(entry, "}") + 1);
}
} // namespace

TEST(ParamTraits, FreshProcessorReportsItsSupportedParameters)
{
    TraitsFolder folder;
    CapturingLogger logger;
    PluginAudioProcessor processor;
    // The empty path selects the default file name in the current working directory.
    ASSERT_TRUE(processor.writeParamTraits({}));

    const auto file = folder.getFolder().getChildFile("QELPrismeter-param-traits.json");
    ASSERT_TRUE(file.existsAsFile());
    ASSERT_EQ(logger.lines.size(), 1);
    EXPECT_EQ(logger.lines[0], "Wrote parameter traits to file: " + file.getFullPathName());

    // One line, closed by CR LF, nothing else.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.endsWith("}\r\n"));
    // The first line feed is also the last character, so the document has no line breaks inside.
    EXPECT_EQ(text.indexOfChar('\n'), text.length() - 1);
    EXPECT_TRUE(
        text.startsWith("{\"version\": 1, \"pluginName\": \"QEL Prismeter\", \"pluginShortName\": \"QELPrismeter\", "
                        "\"generatedAtUtc\": \""));

    const auto root = readTraits(file);
    ASSERT_TRUE(root.isObject());
    // The enum counts cover every index of a bank, the supported counts only those with a host
    // parameter: 37 + 15 + 27 = 79. The arrays follow the enum counts, so unregistered indices get
    // an entry too.
    EXPECT_EQ(static_cast<int>(root["floatEnumCount"]), 207);
    EXPECT_EQ(static_cast<int>(root["intEnumCount"]), 74);
    EXPECT_EQ(static_cast<int>(root["boolEnumCount"]), 87);
    EXPECT_EQ(static_cast<int>(root["floatSupportedCount"]), 37);
    EXPECT_EQ(static_cast<int>(root["intSupportedCount"]), 15);
    EXPECT_EQ(static_cast<int>(root["boolSupportedCount"]), 27);
    EXPECT_EQ(root["floatParams"].size(), 207);
    EXPECT_EQ(root["intParams"].size(), 74);
    EXPECT_EQ(root["boolParams"].size(), 87);

    // The key order of the root object.
    const juce::StringArray rootKeys{"\"generatedAtUtc\"", "\"floatEnumCount\"", "\"floatSupportedCount\"",
                                     "\"floatParams\"",    "\"intEnumCount\"",   "\"intSupportedCount\"",
                                     "\"intParams\"",      "\"boolEnumCount\"",  "\"boolSupportedCount\"",
                                     "\"boolParams\""};
    // Compares first occurrences. A missing later key gives -1, which cannot be greater than the
    // position before it, so absence fails as well as wrong order.
    for (int i = 1; i < rootKeys.size(); ++i)
        EXPECT_LT(text.indexOf(rootKeys[i - 1]), text.indexOf(rootKeys[i])) << rootKeys[i];

    // The time stamp: local time with milliseconds and the UTC offset or "Z".
    const auto stamp = root["generatedAtUtc"].toString();
    // The date takes characters 0 to 9 and the time 11 to 18, which puts the T at 10 and the point
    // before the milliseconds at 19.
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[19], '.');
    // An offset such as +02:00 leaves the five characters 02:00 after its sign. If the sign is
    // missing, or occurs only in the date, the remainder is longer than five and that alternative
    // fails.
    EXPECT_TRUE(stamp.endsWithChar('Z') || stamp.fromLastOccurrenceOf("+", false, false).length() == 5
                || stamp.fromLastOccurrenceOf("-", false, false).length() == 5)
        << stamp;
}

TEST(ParamTraits, StandaloneApplicationHasThreeBoolsFewer)
{
    TraitsFolder folder;
    // Has to be in force before the processor is constructed, since that is when the parameters
    // are registered.
    ScopedStandaloneApplication standalone;
    PluginAudioProcessor processor;
    ASSERT_TRUE(processor.writeParamTraits("traits.json"));
    const auto root = readTraits(folder.getFolder().getChildFile("traits.json"));
    EXPECT_EQ(static_cast<int>(root["boolSupportedCount"]), 24);
    // The entry stays in its array slot and is only marked unsupported, so the enum value still
    // works as the array position.
    EXPECT_FALSE(static_cast<bool>(root["boolParams"][PluginParamBool::sidechain]["supported"]));
    EXPECT_FALSE(static_cast<bool>(root["boolParams"][PluginParamBool::hostBPM]["cachedValue"]));
}

TEST(ParamTraits, EntriesDescribeTheHostParameterAndTheStore)
{
    TraitsFolder folder;
    PluginAudioProcessor processor;
    auto& store = processor.getParams();
    // Neither of the next two parameters is registered with the host, yet their stored values must
    // still appear in the file. JSON has no literal for infinity or NaN, so they are expected as
    // quoted strings.
    store.setFloat(PluginParamFloat::gainReduction, -std::numeric_limits<float>::infinity(), true);
    store.setFloat(PluginParamFloat::gainChangeWrite, std::numeric_limits<float>::quiet_NaN(), true);
    // Moves the tempo away from its default of 128, so that the default and current values can be
    // told apart below.
    store.setFloat(PluginParamFloat::bpm, 133.0f, true);
    ASSERT_TRUE(processor.writeParamTraits("out.json"));
    const auto text = folder.getFolder().getChildFile("out.json").loadFileAsString();
    const auto root = juce::JSON::parse(text);

    const auto inputGain = root["floatParams"][PluginParamFloat::inputGainV2];
    EXPECT_EQ(static_cast<int>(inputGain["index"]), 73);
    EXPECT_TRUE(static_cast<bool>(inputGain["supported"]));
    EXPECT_EQ(inputGain["id"].toString(), "inputGainV2");
    EXPECT_EQ(inputGain["name"].toString(), "Input gain");
    EXPECT_DOUBLE_EQ(static_cast<double>(inputGain["parameterSkew"]), 0.5);
    EXPECT_TRUE(static_cast<bool>(inputGain["parameterSymmetricSkew"]));
    // 65536 is 0x10000, JUCE's code for the input gain category.
    EXPECT_EQ(static_cast<int>(inputGain["parameterCategory"]), 65536);
    EXPECT_EQ(inputGain["parameterCategoryName"].toString(), "inputGain");
    EXPECT_FALSE(static_cast<bool>(inputGain["parameterMeterCategory"]));
    EXPECT_DOUBLE_EQ(static_cast<double>(inputGain["parameterMin"]), -24.0);

    // Exact text where the format fixes it: key order, number form, non-finite values.
    EXPECT_EQ(rawEntry(text, "floatParams", PluginParamFloat::gainReduction),
              "{\"index\": 101, \"supported\": false, \"latency\": false, \"latencyDeferred\": false, \"cachedValue\": "
              "\"-inf\"}");
    EXPECT_EQ(rawEntry(text, "floatParams", PluginParamFloat::gainChangeWrite),
              "{\"index\": 196, \"supported\": false, \"latency\": false, \"latencyDeferred\": false, \"cachedValue\": "
              "\"nan\"}");
    // The entry is checked in two pieces, before and after the label, so the label's own text is
    // not fixed by this test.
    const auto blockSize = rawEntry(text, "floatParams", PluginParamFloat::blockSize);
    EXPECT_TRUE(
        blockSize.startsWith("{\"index\": 0, \"supported\": true, \"latency\": true, \"latencyDeferred\": true, "
                             "\"cachedValue\": 2048.0, \"id\": \"blockSize\", \"name\": \"Blocksize (samples)\", "
                             "\"label\": "))
        << blockSize;
    EXPECT_TRUE(
        blockSize.contains("\"defaultValue\": 2048.0, \"currentValue\": 2048.0, \"parameterMin\": 32.0, "
                           "\"parameterMax\": 2048.0, \"parameterInterval\": 1.0, \"parameterSkew\": 1.0, "
                           "\"parameterSymmetricSkew\": false, \"parameterAutomatable\": false, "
                           "\"parameterMeta\": false, \"parameterCategory\": 0, "
                           "\"parameterCategoryName\": \"genericParameter\", \"parameterMeterCategory\": false}"))
        << blockSize;
    // The default goes through the normalised range and back, as a host reads it.
    EXPECT_TRUE(rawEntry(text, "floatParams", PluginParamFloat::historyLengthSecs)
                    .contains("\"defaultValue\": 0.399999976158142, \"currentValue\": 0.400000005960464, "));
    // The cached and current values show 0.4f as it is stored. The default comes out one float
    // step lower, at 0.399999976158142, because of its trip through the normalised range.
    EXPECT_TRUE(rawEntry(text, "floatParams", PluginParamFloat::historyLengthSecs)
                    .contains("\"cachedValue\": 0.400000005960464, "))
        << rawEntry(text, "floatParams", PluginParamFloat::historyLengthSecs);
    EXPECT_TRUE(rawEntry(text, "floatParams", PluginParamFloat::bpm)
                    .contains("\"defaultValue\": 128.0, \"currentValue\": 133.0, "))
        << rawEntry(text, "floatParams", PluginParamFloat::bpm);

    // Integers are written without a decimal point, as 6 rather than 6.0.
    const auto window = rawEntry(text, "intParams", PluginParamInt::fftWindowSize);
    EXPECT_TRUE(
        window.startsWith("{\"index\": 31, \"supported\": true, \"latency\": false, \"latencyDeferred\": false, "
                          "\"cachedValue\": 6, \"id\": \"fftWindowSize\", \"name\": \"FFT Window Size\", "
                          "\"description\": "))
        << window;
    // The maximum is followed directly by the automation flags and the entry ends there: an int
    // entry has no interval, skew or category.
    EXPECT_TRUE(window.endsWith("\"defaultValue\": 6, \"currentValue\": 6, \"parameterMin\": 0, \"parameterMax\": 9, "
                                "\"parameterAutomatable\": true, \"parameterMeta\": false}"))
        << window;
    // The latency flag is true although the parameter is unsupported, so it belongs to the index
    // and not to a host parameter.
    EXPECT_EQ(
        rawEntry(text, "intParams", PluginParamInt::phaseMode),
        "{\"index\": 41, \"supported\": false, \"latency\": true, \"latencyDeferred\": false, \"cachedValue\": 0}");

    const auto delay = rawEntry(text, "boolParams", PluginParamBool::delayCompensation);
    EXPECT_TRUE(delay.startsWith(
        "{\"index\": 2, \"supported\": true, \"latency\": true, \"latencyDeferred\": true, "
        "\"cachedValue\": true, \"id\": \"delayCompensation\", \"name\": \"Delay Compensation\", \"label\": "))
        << delay;
    // A bool entry goes from the current value straight to the flags, with no minimum or maximum.
    EXPECT_TRUE(delay.endsWith("\"defaultValue\": true, \"currentValue\": true, \"parameterAutomatable\": false, "
                               "\"parameterMeta\": false}"))
        << delay;

    // Every unregistered entry holds exactly the five common keys.
    for (const auto* bank : {"floatParams", "intParams", "boolParams"})
        for (const auto& entry : *root[bank].getArray())
            if (!static_cast<bool>(entry["supported"]))
            {
                // The five are index, supported, latency, latencyDeferred and cachedValue. A sixth
                // key would mean that host details leaked into an entry without a host parameter.
                EXPECT_EQ(entry.getDynamicObject()->getProperties().size(), 5)
                    << bank << " " << entry["index"].toString();
            }
}

TEST(ParamTraits, PathsAndFailures)
{
    TraitsFolder folder;
    PluginAudioProcessor processor;
    // Created after the processor, so it collects nothing that construction might log.
    CapturingLogger logger;

    // A relative path whose folders do not exist yet.
    ASSERT_TRUE(writeParamTraitsJson(processor, processor.getParams(), "a/b/traits.json"));
    EXPECT_TRUE(folder.getFolder().getChildFile("a/b/traits.json").existsAsFile());

    // An absolute path.
    const auto absolute = folder.getFolder().getChildFile("abs/traits.json");
    ASSERT_TRUE(writeParamTraitsJson(processor, processor.getParams(), absolute.getFullPathName()));
    EXPECT_TRUE(absolute.existsAsFile());

    // A folder that cannot be created (a file is in the way): failure, two log lines, no file.
    folder.getFolder().getChildFile("blocker").replaceWithText("x");
    // Drops the lines of the successful writes above, so that the count below belongs to this call
    // alone.
    logger.lines.clear();
    EXPECT_FALSE(writeParamTraitsJson(processor, processor.getParams(), "blocker/sub/traits.json"));
    ASSERT_EQ(logger.lines.size(), 2);
    // The message names the parent folder that could not be made, not the target file.
    EXPECT_EQ(logger.lines[0], "Failed to create parameter trait output directory: "
                                   + folder.getFolder().getChildFile("blocker/sub").getFullPathName());
    // The second line is only required to exist; its wording is left open.
    EXPECT_TRUE(logger.lines[1].isNotEmpty());
    EXPECT_FALSE(folder.getFolder().getChildFile("blocker/sub").exists());

    // A target that cannot be written (a folder of that name with content): failure, not success.
    folder.getFolder().getChildFile("taken.json").createDirectory();
    // The content matters: a plain delete does not remove a folder that is not empty, so the
    // target cannot simply be replaced by a file.
    folder.getFolder().getChildFile("taken.json/content").replaceWithText("keep");
    logger.lines.clear();
    EXPECT_FALSE(writeParamTraitsJson(processor, processor.getParams(), "taken.json"));
    // One line instead of two, because the parent folder exists and only the write itself fails.
    ASSERT_EQ(logger.lines.size(), 1);
    EXPECT_EQ(logger.lines[0], "Failed to write parameter traits to file: "
                                   + folder.getFolder().getChildFile("taken.json").getFullPathName()
                                   + ": it is a folder");
}

TEST(ParamTraits, DumpOptionOfTheStandaloneApplication)
{
    TraitsFolder folder;
    CapturingLogger logger;
    // An arbitrary start value that shows whether the handler touched it. Without the option it
    // returns false and must leave the exit code as it was.
    int exitCode = 42;
    EXPECT_FALSE(handleDumpParamTraitsOption({"--something-else"}, exitCode));
    EXPECT_EQ(exitCode, 42);

    EXPECT_TRUE(handleDumpParamTraitsOption({"--dump-param-traits", "--dump-param-traits-path=x/t.json"}, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(folder.getFolder().getChildFile("x/t.json").existsAsFile());

    EXPECT_TRUE(handleDumpParamTraitsOption({"--dump-param-traits"}, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(folder.getFolder().getChildFile("QELPrismeter-param-traits.json").existsAsFile());

    folder.getFolder().getChildFile("file").replaceWithText("x");
    // The return value says that the option was handled, not that it worked, so it is true even
    // here. The outcome is in the exit code alone, 1 because a regular file stands where the
    // folder should be.
    EXPECT_TRUE(handleDumpParamTraitsOption({"--dump-param-traits", "--dump-param-traits-path=file/t.json"}, exitCode));
    EXPECT_EQ(exitCode, 1);

    // The product's processor through a factory; its failure is a failure too.
    const PluginTraitsProcessorFactory product = [] {
        return std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
    };
    EXPECT_TRUE(
        handleDumpParamTraitsOption({"--dump-param-traits", "--dump-param-traits-path=p.json"}, exitCode, product));
    // The previous call left 1 here, so 0 proves that the handler resets the code on success.
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(static_cast<int>(readTraits(folder.getFolder().getChildFile("p.json"))["boolSupportedCount"]), 27);
    // The two options come in the opposite order this time; the path must be found either way.
    EXPECT_TRUE(handleDumpParamTraitsOption({"--dump-param-traits-path=file/p.json", "--dump-param-traits"}, exitCode,
                                            product));
    EXPECT_EQ(exitCode, 1);
}

TEST(ParamTraits, NumbersAndCategoryNames)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Whole values keep a trailing .0, and 441000 is written out while 1.0e7 takes exponent form.
    // The float values are widened to double first, so 0.01f shows its rounding error as
    // 0.009999999776483.
    const Case numbers[] = {
        {0.0, "0.0"},
        {1.0, "1.0"},
        {-90.0, "-90.0"},
        {441000.0, "441000.0"},
        {0.5, "0.5"},
        {-6.5, "-6.5"},
        {static_cast<double>(0.4f), "0.400000005960464"},
        {static_cast<double>(0.01f), "0.009999999776483"},
        {1234.5678901234567, "1234.567890123457"},
        {1.0e7, "1.0e7"},
        {-3.7e-27, "-3.7e-27"},
        {2.5e-6, "2.5e-6"},
        {std::numeric_limits<double>::quiet_NaN(), "\"nan\""},
        {std::numeric_limits<double>::infinity(), "\"inf\""},
        {-std::numeric_limits<double>::infinity(), "\"-inf\""},
    };
    for (const auto& number : numbers)
        EXPECT_EQ(toJsonNumber(number.value), number.text) << number.text;

    struct Category
    {
        int code;
        const char* name;
    };
    // The codes match the numbers in the file: 0x10000 is the 65536 seen for the input gain.
    // 0x20006 is one past the last meter code and 7 belongs to no group, so both must read as
    // unknown and not as a neighbour's name.
    const Category categories[] = {
        {0, "genericParameter"},
        {0x10000, "inputGain"},
        {0x10001, "outputGain"},
        {0x20000, "inputMeter"},
        {0x20001, "outputMeter"},
        {0x20002, "compressorLimiterGainReductionMeter"},
        {0x20003, "expanderGateGainReductionMeter"},
        {0x20004, "analysisMeter"},
        {0x20005, "otherMeter"},
        {0x20006, "unknown"},
        {7, "unknown"},
    };
    for (const auto& category : categories)
        EXPECT_EQ(getParameterCategoryName(category.code), category.name) << category.code;
}
