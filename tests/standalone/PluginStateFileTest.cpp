/*
 * Writes and reads plug-in state files and checks the bytes, the exact error texts and what is
 * left on disk. The first three tests pass raw bytes through writeStateFile and readStateFile; the
 * last one goes through saveProcessorState and loadProcessorState and compares the file with what
 * getStateInformation returns. Failures are provoked with real file system objects: a folder, a
 * FIFO, a read-only parent. The fixture gives each test its own folder, so what one test leaves
 * behind can't reach another.
 */
#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_common/processor/PluginStateFile.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A fresh folder under the test's private HOME, removed with the fixture.
class StateFileTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test works in a folder that
    // could not be made.
    void SetUp() override
    {
        folder = testsupport::uniqueFolder(juce::File::getSpecialLocation(juce::File::userHomeDirectory), "statefile");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The byte count leaves out the terminating zero: "old" gives 3 bytes.
    static juce::MemoryBlock bytesOf(const juce::String& text) { return {text.toRawUTF8(), text.getNumBytesAsUTF8()}; }

    juce::File folder;
};

TEST_F(StateFileTest, WriteThenReadGivesTheSameBytes)
{
    const juce::File file = folder.getChildFile("a.preset");
    juce::MemoryBlock written;
    // append takes the first byte of i in memory, on a little-endian machine its low byte: 255
    // gives 0xff and 256 starts again at 0. 1000 bytes are three full runs of 256 and 232 more.
    for (int i = 0; i < 1000; ++i)
        written.append(&i, 1); // every byte value, zeros included
    ASSERT_TRUE(PluginStateFile::writeStateFile(file, written).wasOk());

    juce::MemoryBlock read;
    const auto result = PluginStateFile::readStateFile(file, read);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(read, written);
    // Only the target is left: the temporary file was renamed over it.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              1);
    // The count above skips hidden files, so a leftover whose name starts with a dot would show
    // only here.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, ".*"), 0);
}

TEST_F(StateFileTest, ReadFailuresNameTheFile)
{
    const juce::File missing = folder.getChildFile("missing.preset");
    const juce::File directory = folder.getChildFile("dir.preset");
    ASSERT_TRUE(directory.createDirectory().wasOk());
    const juce::File empty = folder.getChildFile("empty.preset");
    ASSERT_TRUE(empty.create().wasOk());
    const juce::File fifo = folder.getChildFile("fifo.preset");
    // Mode 0600 lets the owner open the FIFO, so the refusal can't come from missing permissions.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        juce::File file;
        juce::String message;
    } cases[] = {
        {missing, "State file does not exist: " + missing.getFullPathName()},
        {directory, "State file does not exist: " + directory.getFullPathName()},
        {empty, "State file is empty: " + empty.getFullPathName()},
        // Opening a FIFO for reading would block until a writer appears.
        {fifo, "Failed to read state file: " + fifo.getFullPathName()},
    };
    for (const auto& c : cases)
    {
        // Filled anew for each case, so a read that cleared or partly filled the block before
        // failing is noticed.
        juce::MemoryBlock bytes = bytesOf("untouched");
        const auto result = PluginStateFile::readStateFile(c.file, bytes);
        EXPECT_TRUE(result.failed()) << c.file.getFullPathName();
        EXPECT_EQ(result.getErrorMessage(), c.message);
        EXPECT_EQ(bytes, bytesOf("untouched")) << "a failed read leaves the output as it was";
    }
}

TEST_F(StateFileTest, WriteFailuresLeaveTheOldFileAndCreateNothing)
{
    const juce::File existing = folder.getChildFile("keep.preset");
    ASSERT_TRUE(PluginStateFile::writeStateFile(existing, bytesOf("old")).wasOk());

    auto result = PluginStateFile::writeStateFile(existing, juce::MemoryBlock());
    // An ok Result has an empty message, so matching this text also proves that the write failed.
    EXPECT_EQ(result.getErrorMessage(), "Refusing to write an empty state file: " + existing.getFullPathName());

    const juce::File inMissing = folder.getChildFile("nope").getChildFile("x.preset");
    result = PluginStateFile::writeStateFile(inMissing, bytesOf("new"));
    EXPECT_EQ(result.getErrorMessage(),
              "State file directory does not exist: " + inMissing.getParentDirectory().getFullPathName());
    EXPECT_FALSE(inMissing.getParentDirectory().exists());

    const juce::File directory = folder.getChildFile("dir.preset");
    ASSERT_TRUE(directory.createDirectory().wasOk());
    result = PluginStateFile::writeStateFile(directory, bytesOf("new"));
    EXPECT_EQ(result.getErrorMessage(),
              "Failed to write state file: " + directory.getFullPathName() + ": it is a folder");
    // juce::File::deleteFile removes an empty folder too, so a writer that deleted its target
    // first would lose this one.
    EXPECT_TRUE(directory.isDirectory());

    if (::geteuid() != 0) // root writes into read-only folders
    {
        const juce::File locked = folder.getChildFile("locked");
        ASSERT_TRUE(locked.createDirectory().wasOk());
        const juce::File inLocked = locked.getChildFile("keep.preset");
        ASSERT_TRUE(PluginStateFile::writeStateFile(inLocked, bytesOf("old")).wasOk());
        // 0500 allows reading and entering the folder but no new entries. The file inside stays
        // writable itself, so a writer that overwrote it in place would succeed here and fail the
        // test.
        ASSERT_EQ(::chmod(locked.getFullPathName().toRawUTF8(), 0500), 0);
        // The result is only checked once the mode is back at 0700; otherwise an assertion that
        // ends the test early would leave a folder TearDown can't empty.
        result = PluginStateFile::writeStateFile(inLocked, bytesOf("new"));
        ::chmod(locked.getFullPathName().toRawUTF8(), 0700);
        // Only the start is compared, as the text inside the parentheses is not fixed by this
        // test.
        EXPECT_TRUE(result.getErrorMessage().startsWith("Failed to write state file: " + inLocked.getFullPathName()
                                                        + ": a temporary file could not be created beside it ("))
            << result.getErrorMessage();
        juce::MemoryBlock kept;
        ASSERT_TRUE(PluginStateFile::readStateFile(inLocked, kept).wasOk());
        EXPECT_EQ(kept, bytesOf("old"));
    }

    juce::MemoryBlock kept;
    ASSERT_TRUE(PluginStateFile::readStateFile(existing, kept).wasOk());
    EXPECT_EQ(kept, bytesOf("old"));
}

TEST_F(StateFileTest, ProcessorStateRoundTrip)
{
    const juce::File file = folder.getChildFile("state.preset");
    PluginAudioProcessor source;
    // Moves the value away from its default, so a load that did nothing would leave the target
    // with a different one.
    source.getParams().setFloat(0, source.getParams().getFloat(0) + 1.0f, false);
    // Read back instead of computed, so the test doesn't depend on setFloat storing the sum
    // exactly.
    const float changed = source.getParams().getFloat(0);
    source.width = 1300;
    ASSERT_TRUE(PluginStateFile::saveProcessorState(source, file).wasOk());

    juce::MemoryBlock expected;
    source.getStateInformation(expected);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE(file.loadFileAsData(onDisk));
    EXPECT_EQ(onDisk, expected) << "a state file holds exactly the getStateInformation bytes";

    PluginAudioProcessor target;
    ASSERT_TRUE(PluginStateFile::loadProcessorState(target, file).wasOk());
    EXPECT_EQ(target.getParams().getFloat(0), changed);
    EXPECT_EQ(target.width, 1300);

    // A read failure comes through loadProcessorState with the reader's own message, with no
    // further prefix.
    const juce::File missing = folder.getChildFile("missing.preset");
    const auto result = PluginStateFile::loadProcessorState(target, missing);
    EXPECT_EQ(result.getErrorMessage(), "State file does not exist: " + missing.getFullPathName());
}
} // namespace
