/*
 * Tests how loudness snapshots are written to XML files and read back, first on LoudnessSnapshots
 * alone and then through the Loudness engine. Rows are stored per type and channel, exported to a
 * file in the fixture's folder, and imported into a type chosen by the caller. Refused imports are
 * checked by comparing a fingerprint of the snapshots taken before with one taken after, since a
 * failed read must change nothing. The engine tests add the rule that a successful import or copy
 * also turns the receiving type on.
 */
#include "settings/SettingsTestHome.h"
#include "snapshots/SnapshotTestSupport.h"

#include "qel_loudness/engine/Loudness.h"
#include "support/LoudnessTestAccess.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace snapshot_test;

// Reads the file without converting line endings, so that CR LF can be checked. A file that cannot
// be loaded gives an empty string.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block.toString().toStdString();
}

// GoogleTest builds a new fixture for each test, so the tests do not share the folder member.
struct SnapshotFileTest : ::testing::Test
{
    ScopedTempFolder folder;
};

TEST_F(SnapshotFileTest, ExportWritesTheDocumentedBytes)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    const std::vector<float> row{1.0f, -0.5f};
    // Only channel index 1 gets a row. The file still says channelCount 2 but has no channel_0
    // attributes, so a channel without data is left out and not written as zeros.
    s.store(Target, 1, 2, row.data(), 3.0f);

    const auto file = folder.file("target.xml");
    ASSERT_TRUE(s.exportToFile(Target, file).wasOk());

    // 1.0f and -0.5f as little-endian bytes 00 00 80 3f 00 00 00 bf, in JUCE's memory-block text.
    juce::MemoryBlock expectedBlock(row.data(), 8);
    // The whole file is compared byte for byte, so attribute order, indentation, the blank line
    // after the declaration and the final line ending are all part of the format.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "\r\n"
                                 "<Snapshots channelCount=\"2\" measurementType=\"Target\">\r\n"
                                 "  <Target binCount=\"2\" channel_1_spectrum=\"base64:"
                                 + expectedBlock.toBase64Encoding().toStdString()
                                 + "\" channel_1_accum=\"3.0\"/>\r\n"
                                   "</Snapshots>\r\n";
    EXPECT_EQ(bytesOf(file), expected);
    // Eight bytes are 64 bits, which take eleven characters after the "8." that gives the count.
    EXPECT_EQ(expectedBlock.toBase64Encoding(), "8....f+....7K") << "the toolkit's own text form, not RFC 4648";
}

TEST_F(SnapshotFileTest, ExportAndImportRoundTripIntoAnotherType)
{
    LoudnessSnapshots a;
    a.setNumChannels(4);
    // Channels 0 and 3 of four are filled, so the round trip also covers a gap between stored
    // channels.
    storeRow(a, Source, 0, 4097, 12.0f);
    storeRow(a, Source, 3, 4097, 0.25f);
    const auto file = folder.file("source.xml");
    ASSERT_TRUE(a.exportToFile(Source, file).wasOk());
    const auto text = juce::String(bytesOf(file));
    // Once each CR LF pair is removed, a remaining line feed would be one written without its
    // carriage return.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n')) << "every line ends in CR LF";

    LoudnessSnapshots b;
    b.setNumChannels(4);
    // The type passed in decides where the rows go, not the type named in the file: a Source file
    // fills Output here, and Source stays empty.
    ASSERT_TRUE(b.readFromFile(Output, file).wasOk());
    EXPECT_EQ(rowOf(b, Output, 0), makeRow(Source, 0, 4097));
    EXPECT_EQ(rowOf(b, Output, 3), makeRow(Source, 3, 4097));
    EXPECT_EQ(b.getData(Output).stored.accumulators[3], 0.25f);
    EXPECT_FALSE(b.hasAnySnapshot(Source));

    // Exporting the imported type again gives the same file apart from the type's name.
    const auto again = folder.file("output.xml");
    ASSERT_TRUE(b.exportToFile(Output, again).wasOk());
    // The replacement changes both the measurementType value and the name of the child element.
    EXPECT_EQ(juce::String(bytesOf(again)), text.replace("Source", "Output"));
}

TEST_F(SnapshotFileTest, NothingToExportWritesNothing)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    // Only Source holds a row, so exporting Target has nothing to write and must fail without
    // creating the file.
    storeRow(s, Source, 0, 8, 1.0f);
    const auto file = folder.file("target.xml");
    EXPECT_TRUE(s.exportToFile(Target, file).failed());
    EXPECT_FALSE(file.exists());

    // A failed write is reported and leaves an existing file as it was.
    const auto existing = folder.file("existing.xml");
    existing.replaceWithText("keep");
    const auto intoFolder = folder.get();
    // The destination is a folder, which cannot be written as a file, so the export must return a
    // failure.
    EXPECT_TRUE(s.exportToFile(Source, intoFolder).failed());
    EXPECT_EQ(existing.loadFileAsString(), "keep");
}

TEST_F(SnapshotFileTest, BadFilesAreRejectedWithAMessageAndChangeNothing)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    s.setEnabled(Target, true);
    storeRow(s, Target, 1, 6, 2.0f);
    // Target is enabled and holds a row before this is taken, so the comparisons below start from
    // a store with content and not from an empty one.
    const auto before = fingerprint(s);

    const juce::String good = LoudnessSnapshots::toFileText([] {
        LoudnessSnapshots a;
        a.setNumChannels(1);
        storeRow(a, Source, 0, 6, 1.0f);
        return a.writeState(1, Source);
    }());
    // Six bins of four bytes make the count 24. The cases below edit the file by text replacement,
    // and this makes sure that the text they look for is there; otherwise they would write the
    // good file unchanged.
    ASSERT_TRUE(good.contains("base64:24."));

    struct Case
    {
        const char* what;
        juce::String text;
    };
    // The edited cases each break one thing in a file that is otherwise good. With binCount 7 the
    // spectrum would need 28 bytes and has 24. In the comment case, a depth count that included
    // tags inside comments would fall to 50 below its start and climb back by only 20, missing the
    // real nesting.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "snapshot"},
        {"truncated", good.substring(0, good.length() / 2)},
        {"another root", good.replace("Snapshots", "QELPrismeter")},
        {"no child", "<Snapshots channelCount=\"1\"/>"},
        {"zero bins", good.replace("binCount=\"6\"", "binCount=\"0\"")},
        {"negative bins", good.replace("binCount=\"6\"", "binCount=\"-6\"")},
        {"bins beyond the largest analysis", good.replace("binCount=\"6\"", "binCount=\"40000\"")},
        {"no channels", good.replace("channelCount=\"1\"", "channelCount=\"0\"")},
        {"spectrum one float short", good.replace("binCount=\"6\"", "binCount=\"7\"")},
        {"count larger than its characters", good.replace("base64:24.", "base64:2400000000.")},
        {"count of an absurd size", good.replace("base64:24.", "base64:99999999999999999999.")},
        {"stray character", good.replace("base64:24.", "base64:24.*")},
        {"deep nesting", "<Snapshots channelCount=\"1\">" + juce::String::repeatedString("<a>", 100000)},
        {"nesting hidden behind a comment", "<Snapshots><!-- " + juce::String::repeatedString("</a>", 50) + " -->"
                                                + juce::String::repeatedString("<a>", 20)},
        // JUCE 7.0.5's reader swallowed the quote after "&#x" and read what the check before it
        // took for a value as markup: 200,000 nested elements overflowed its stack, an instruction
        // followed by text made it loop for ever.
        {"200,000 elements hidden behind \"&#x\"",
         good.replace("<Snapshots ",
                      "<Snapshots a=\"&#x\" b=\"" + juce::String::repeatedString("<x>", 200000) + "\" ")},
        {"an instruction hidden behind \"&#x\"",
         good.replace("<Snapshots ", "<Snapshots a=\"&#x\" b=\"><?x?>b</Snapshots>\" ")},
        {"20000 attributes on one element", good.replace(
                                                "<Snapshots ", "<Snapshots " +
                                                                   [] {
                                                                       // Each attribute has its own name, x0, x1 and so on,
                                                                       // so the file cannot be refused for a repeated
                                                                       // attribute in place of their number.
                                                                       juce::String attributes;
                                                                       for (int i = 0; i < 20000; ++i)
                                                                           attributes << "x" << i << "=\"0\" ";
                                                                       return attributes;
                                                                   }())},
    };
    // All cases go through the same store, so a change left behind by one of them would also show
    // in those after it.
    for (const auto& c : cases)
    {
        const auto file = folder.file("bad.xml");
        ASSERT_TRUE(file.replaceWithText(c.text));
        const auto result = s.readFromFile(Target, file);
        EXPECT_TRUE(result.failed()) << c.what;
        EXPECT_TRUE(result.getErrorMessage().isNotEmpty()) << c.what;
        EXPECT_EQ(fingerprint(s), before) << c.what;
    }

    EXPECT_TRUE(s.readFromFile(Target, folder.file("missing.xml")).failed());
    EXPECT_TRUE(s.readFromFile(Target, folder.get()).failed()) << "a folder";
    EXPECT_EQ(fingerprint(s), before);

    // A file beyond the size cap is refused before it is read.
    const auto big = folder.file("big.xml");
    {
        // Moving the position past the cap and writing one byte gives a file of maxFileBytes + 2
        // bytes without filling it by hand. The block closes the stream, so the byte is written
        // out before the file is read.
        juce::FileOutputStream out(big);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(out.setPosition(LoudnessSnapshots::maxFileBytes + 1));
        out.writeByte(' ');
    }
    const auto result = s.readFromFile(Target, big);
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains("too large"));
    EXPECT_EQ(fingerprint(s), before);

    // The good file itself goes through, and so does one with an instruction and text inside its
    // root (which JUCE's reader never returned from): read once, the instruction dropped.
    const auto file = folder.file("good.xml");
    // This goes into the same store that refused the files above, which shows that the refusals
    // did not stop it from taking a usable file.
    ASSERT_TRUE(file.replaceWithText(good.replace("<Source ", "<?x?>b<Source ")));
    EXPECT_TRUE(s.readFromFile(Target, file).wasOk());
    EXPECT_EQ(rowOf(s, Target, 0), makeRow(Source, 0, 6));
}

// A spectrum holding NaN or an infinity (an earlier version exported one from a channel whose
// input once held a NaN) is refused on import, the reason naming the channel. The same tree in a
// saved state reads whole, the non-finite values as the silence they stand for, beside the
// finite row. (No store of this version holds such a row: store() takes them as 0.)
TEST_F(SnapshotFileTest, NonFiniteBinsAreRefusedOnImportAndReadAsSilenceFromAState)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        auto row = makeRow(Source, 1, 6);
        // Only bin 3 of channel index 1 is replaced; channel 0 stays finite, so the test can tell
        // a bad row from a good one.
        row[3] = bad;
        juce::ValueTree tree("Snapshots");
        tree.setProperty("channelCount", 2, nullptr);
        // The tree is built by hand because store() would turn the bad value into 0. The var
        // copies the 24 bytes it is given, so the temporary row for channel 0 need not outlive
        // this statement.
        tree.appendChild(
            juce::ValueTree("Source")
                .setProperty("binCount", 6, nullptr)
                .setProperty("channel_0_spectrum", juce::var(makeRow(Source, 0, 6).data(), 6 * sizeof(float)), nullptr)
                .setProperty("channel_0_accum", 1.0, nullptr)
                .setProperty("channel_1_spectrum", juce::var(row.data(), 6 * sizeof(float)), nullptr)
                .setProperty("channel_1_accum", 1.0, nullptr),
            nullptr);
        const auto file = folder.file("non-finite.xml");
        // measurementType is added to a copy for the file only; the tree read as a state further
        // down does not have it.
        ASSERT_TRUE(file.replaceWithText(
            LoudnessSnapshots::toFileText(tree.createCopy().setProperty("measurementType", "Source", nullptr))));

        LoudnessSnapshots s;
        s.setNumChannels(2);
        const auto before = fingerprint(s);
        const auto result = s.readFromFile(Target, file);
        EXPECT_TRUE(result.failed()) << bad;
        // The message counts channels from 1, so channel index 1 is reported as "channel 2".
        EXPECT_TRUE(result.getErrorMessage().contains("channel 2")) << result.getErrorMessage();
        EXPECT_EQ(fingerprint(s), before) << bad;

        EXPECT_TRUE(LoudnessSnapshots::checkState(tree).wasOk()) << bad;
        LoudnessSnapshots restored;
        // No type is given here, and the rows arrive under Source, the type named by the tree's
        // child. The number of channels is not set beforehand either.
        ASSERT_TRUE(restored.readState(tree, std::nullopt).wasOk());
        EXPECT_EQ(rowOf(restored, Source, 0), makeRow(Source, 0, 6)) << bad;
        // The expected row differs from the stored one in bin 3 alone, so the other five values
        // must survive next to the replaced one.
        row[3] = 0.0f;
        EXPECT_EQ(rowOf(restored, Source, 1), row) << bad;
    }
}

//==============================================================================
struct EngineSnapshotTest : SnapshotFileTest
{
    ScopedTestHome home;
};

TEST_F(EngineSnapshotTest, ImportTurnsTheTypeOnOnlyForAUsableFile)
{
    Loudness engine;
    LoudnessTestAccess::editSnapshots(engine, [](LoudnessSnapshots& snapshots) {
        snapshots.setNumChannels(2);
        storeRow(snapshots, Source, 0, 16, 2.0f);
    });
    const auto file = folder.file("snapshot.xml");
    ASSERT_TRUE(engine.exportSnapshotFile(Source, file).wasOk());
    // Output has no rows at this point, so the export fails and must not leave an empty file
    // behind.
    EXPECT_TRUE(engine.exportSnapshotFile(Output, folder.file("none.xml")).failed());
    EXPECT_FALSE(folder.file("none.xml").exists());

    const auto bad = folder.file("bad.xml");
    // The root is well formed but has no child element, so the failure comes from the missing
    // snapshot and not from the XML.
    bad.replaceWithText("<Snapshots channelCount=\"2\"/>");
    EXPECT_TRUE(engine.importSnapshotFile(Output, bad).failed());
    EXPECT_FALSE(engine.getSnapshotEnable(Output)) << "a file that cannot be imported turns nothing on";

    // The same type that stayed off after the bad file is used again, so only the successful
    // import can have turned it on.
    EXPECT_TRUE(engine.importSnapshotFile(Output, file).wasOk());
    EXPECT_TRUE(engine.getSnapshotEnable(Output));
    // The rows were made for Source and are now found under Output, so the import kept the values
    // and changed only the type.
    EXPECT_EQ(engine.readSnapshots([](const LoudnessSnapshots& s) { return rowOf(s, Output, 0); }),
              makeRow(Source, 0, 16));
}

TEST_F(EngineSnapshotTest, CopyTurnsTheTargetOnAndCopiesTheRows)
{
    Loudness engine;
    LoudnessTestAccess::editSnapshots(engine, [](LoudnessSnapshots& snapshots) {
        snapshots.setNumChannels(2);
        storeRow(snapshots, Output, 1, 8, 5.0f);
    });
    engine.copySnapshotFromOutput(Source);
    EXPECT_TRUE(engine.getSnapshotEnable(Source));
    // Being copied from does not turn a type on: Output holds the row but was never enabled, and
    // the copy must leave it that way.
    EXPECT_FALSE(engine.getSnapshotEnable(Output));
    EXPECT_EQ(engine.readSnapshots([](const LoudnessSnapshots& s) { return rowOf(s, Source, 1); }),
              makeRow(Output, 1, 8));

    engine.copySnapshot(Target, Target);
    EXPECT_TRUE(engine.getSnapshotEnable(Target)) << "copying a type onto itself only turns it on";
}
} // namespace
