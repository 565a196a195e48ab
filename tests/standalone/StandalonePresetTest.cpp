/*
 * Loads hand-made state files and checks that refused ones give the right error. binaryXml turns
 * each text into the bytes of a state file, the fixture writes them to its folder, and the file
 * goes through PluginStateFile::loadProcessorState, loadStandalonePreset or both. The first two
 * tests also compare the processor's whole getStateInformation output before and after, so a
 * half-applied file would show. They use the loudness processor; the last test uses the base
 * PluginAudioProcessor.
 */
#include "qel_common/standalone/PluginStandaloneFilterApp.h"
#include "qel_common/processor/PluginStateFile.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include "support/StateTexts.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using stateTexts::binaryXml;
using stateTexts::repeated;

// Gives each test a private folder and the two helpers that turn bytes into a file and a processor
// into bytes.
class StandalonePresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testsupport::uniqueFolder(juce::File::getSpecialLocation(juce::File::userHomeDirectory), "presets");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Replaces a file of the same name, so the loops can reuse one name for all their rows. The
    // check is an EXPECT because a GoogleTest ASSERT can't be used in a function that returns a
    // value.
    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    // Takes the juce base class and returns the complete state, so comparing two results covers
    // more than the width.
    juce::MemoryBlock stateOf(juce::AudioProcessor& processor)
    {
        juce::MemoryBlock bytes;
        processor.getStateInformation(bytes);
        return bytes;
    }

    juce::File folder;
};

// A state file that the processor refuses is reported as such: the command line fails with the
// reason (so "--savePreset" never runs), and neither the processor nor the file changes.
TEST_F(StandalonePresetFiles, StatesTheProcessorRefusesAreFailures)
{
    LoudnessAudioProcessor processor("QELPrismeter");
    // Differs from the 1300 in the rows below, so a row applied before it was refused would change
    // the state. It has to be set before the snapshot is taken.
    processor.width = 1111;
    const auto before = stateOf(processor);

    // Most rows ask for a width of 1300 and break one thing each. The byte 0xf0 starts a four-byte
    // UTF-8 sequence, but a quote follows it; 300 child elements exceed the limit of 256.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } rows[] = {
        {"unclosed root", binaryXml("<QELPrismeter editorWidth=\"1300\">")},
        {"unclosed child", binaryXml("<QELPrismeter editorWidth=\"1300\"><a>")},
        {"empty text", binaryXml("")},
        {"blank text", binaryXml(" ")},
        {"size field one beyond the data", binaryXml("<QELPrismeter editorWidth=\"1300\"/>", 2)},
        {"invalid UTF-8 in an attribute", binaryXml("<QELPrismeter editorWidth=\"1300\" a=\"\xf0\"/>")},
        {"more than 256 elements",
         binaryXml("<QELPrismeter editorWidth=\"1300\">" + repeated("<a/>", 300) + "</QELPrismeter>")},
        {"undecodable memory block", binaryXml("<QELPrismeter editorWidth=\"1300\" s=\"base64:12.@@@@\"/>")},
        {"comment", binaryXml("<QELPrismeter editorWidth=\"1300\"><!-- x --></QELPrismeter>")},
    };
    for (const auto& row : rows)
    {
        const auto file = write("refused.preset", row.bytes);
        const auto loaded = PluginStateFile::loadProcessorState(processor, file);
        ASSERT_TRUE(loaded.failed()) << row.name;
        EXPECT_TRUE(
            loaded.getErrorMessage().startsWith("State file could not be loaded: " + file.getFullPathName() + ": "))
            << row.name << ": " << loaded.getErrorMessage();
        // The prefix alone would pass the check above, so the length shows that a reason was
        // added: the message must be at least one character longer.
        EXPECT_GT(loaded.getErrorMessage().length(),
                  ("State file could not be loaded: " + file.getFullPathName() + ": ").length())
            << row.name << ": the reason follows";

        // The same file again, now by the command line's route, whose messages end with a newline.
        // The state comparison after it covers both loads.
        const auto commandLine = loadStandalonePreset(&processor, file.getFullPathName());
        ASSERT_TRUE(commandLine.failed()) << row.name;
        EXPECT_TRUE(commandLine.getErrorMessage().endsWith("\n")) << row.name;
        EXPECT_EQ(stateOf(processor), before) << row.name << ": the processor is unchanged";

        juce::MemoryBlock onDisk;
        ASSERT_TRUE(file.loadFileAsData(onDisk));
        EXPECT_EQ(onDisk, row.bytes) << row.name << ": the file is unchanged";
    }

    // A state it accepts still loads, and reports success.
    const auto good = write("good.preset", binaryXml("<QELPrismeter editorWidth=\"1300\"/>"));
    // Shows that the refusals above come from the files and not from the setup: the same processor
    // goes from 1111 to 1300.
    ASSERT_TRUE(loadStandalonePreset(&processor, good.getFullPathName()).wasOk());
    EXPECT_EQ(processor.width, 1300);
}

// The root tag is compared before the processor reads the file, and that comparison parses
// nothing beyond the checks: deep nesting, instructions and declarations never reach a parser.
TEST_F(StandalonePresetFiles, MarkupIsCheckedBeforeAnyParserSeesIt)
{
    LoudnessAudioProcessor processor("QELPrismeter");
    const auto before = stateOf(processor);
    // The nested rows would cost a recursive parser stack space for each level. The entity names
    // itself twice, so expanding it would never end. The last row stops inside a UTF-8 sequence,
    // with the attribute and the tag still open.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } rows[] = {
        {"30,000 levels", binaryXml("<QELPrismeter>" + repeated("<a>", 30000))},
        {"100,000 levels, closed",
         binaryXml("<QELPrismeter>" + repeated("<a>", 100000) + repeated("</a>", 100000) + "</QELPrismeter>")},
        {"self-expanding entity",
         binaryXml("<!DOCTYPE QELPrismeter [<!ENTITY a \"&a;&a;\">]><QELPrismeter editorWidth=\"&a;\"/>")},
        {"instruction inside the root", binaryXml("<QELPrismeter><?x?>text</QELPrismeter>")},
        {"truncated UTF-8", binaryXml("<QELPrismeter editorWidth=\"\xf0")},
    };
    for (const auto& row : rows)
    {
        const auto file = write("markup.preset", row.bytes);
        const auto result = loadStandalonePreset(&processor, file.getFullPathName());
        // The full text is compared, so a refusal by the processor, which would give its own
        // reason, can't pass for the earlier check.
        EXPECT_EQ(result.getErrorMessage(),
                  "Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n")
            << row.name;
        EXPECT_EQ(stateOf(processor), before) << row.name;
    }
}

// The framework's own processor reports its refusals the same way.
TEST_F(StandalonePresetFiles, TheFrameworkProcessorReportsRefusals)
{
    PluginAudioProcessor processor;
    // Well-formed, but its root is not the processor's state type.
    const auto file = write("other.preset", binaryXml("<SomethingElse editorWidth=\"1300\"/>"));
    const auto loaded = PluginStateFile::loadProcessorState(processor, file);
    EXPECT_TRUE(loaded.getErrorMessage().startsWith("State file could not be loaded: " + file.getFullPathName() + ": "))
        << loaded.getErrorMessage();
    // Appended piece by piece: GCC 12 warns (-Wrestrict) about "<" + std::string&& here.
    std::string deepXml = "<";
    // Uses the processor's own root name, so this file, unlike the one before, can't be refused
    // for its root. None of its 100,000 levels is closed.
    deepXml += processor.getStateTree().getType().toString().toStdString();
    deepXml += ">";
    deepXml += repeated("<a>", 100000);
    const auto deep = write("deep.preset", binaryXml(deepXml));
    EXPECT_TRUE(PluginStateFile::loadProcessorState(processor, deep).failed());
}
} // namespace
