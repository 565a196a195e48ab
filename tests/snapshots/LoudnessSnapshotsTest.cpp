#include "snapshots/SnapshotTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
using namespace snapshot_test;

constexpr auto Normal = MEASUREMENT_TYPE_NORMAL;

juce::var spectrumBlock(const std::vector<float>& row)
{
    return juce::var(row.data(), row.size() * sizeof(float));
}

//==============================================================================
TEST(LoudnessSnapshots, StoreCopiesTheRowAndClearsThePendingBit)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    s.setEnabled(Target, true);
    EXPECT_EQ(s.getData(Target).pending, (std::vector<bool>{true, true}));

    auto row = makeRow(Target, 1, 5);
    s.store(Target, 1, 5, row.data(), 7.0f);
    row[0] = -1.0f; // the store keeps its own copy
    EXPECT_EQ(rowOf(s, Target, 1), makeRow(Target, 1, 5));
    EXPECT_EQ(s.getData(Target).stored.accumulators[1], 7.0f);
    EXPECT_EQ(s.getData(Target).stored.binCount, 5);
    EXPECT_EQ(s.getData(Target).pending, (std::vector<bool>{true, false}));
    EXPECT_EQ(s.getRow(Target, 0), nullptr);

    // Unknown channels, types, null rows and impossible bin counts are ignored.
    const auto before = fingerprint(s);
    s.store(Target, 2, 5, row.data(), 1.0f);
    s.store(Target, -1, 5, row.data(), 1.0f);
    s.store((MeasurementType) 4, 0, 5, row.data(), 1.0f);
    s.store(Target, 0, 5, nullptr, 1.0f);
    s.store(Target, 0, 0, row.data(), 1.0f);
    s.store(Target, 0, LoudnessSnapshots::maxBinCount + 1, row.data(), 1.0f);
    EXPECT_EQ(fingerprint(s), before);
}

TEST(LoudnessSnapshots, ANewBinCountDropsTheTypesOlderRowsOfAnotherLength)
{
    // One bin count per type: a longer row stored on channel 0 must not make a reader walk past
    // the end of the shorter row still held by channel 1.
    LoudnessSnapshots s;
    s.setNumChannels(3);
    storeRow(s, Source, 1, 1025, 2.0f);
    storeRow(s, Source, 2, 4097, 3.0f);
    storeRow(s, Source, 0, 4097, 1.0f);
    EXPECT_EQ(s.getRow(Source, 1), nullptr);
    EXPECT_EQ(s.getData(Source).stored.accumulators[1], 0.0f);
    EXPECT_EQ(rowOf(s, Source, 2), makeRow(Source, 2, 4097)) << "a row of the new length stays";
    EXPECT_EQ(s.getData(Source).stored.binCount, 4097);
}

TEST(LoudnessSnapshots, EnableSwitchEmptiesOrArmsTheType)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    storeRow(s, Target, 0, 8, 1.0f);
    storeRow(s, Output, 0, 8, 1.0f);

    s.setEnabled(Target, false);
    EXPECT_FALSE(s.hasAnySnapshot(Target));
    EXPECT_EQ(s.getData(Target).stored.binCount, 0);
    EXPECT_EQ(s.getData(Target).pending, (std::vector<bool>{false, false}));
    EXPECT_TRUE(s.hasAnySnapshot(Output)) << "other types keep their rows";

    s.setEnabled(Target, true);
    EXPECT_FALSE(s.hasAnySnapshot(Target)) << "turning on again leaves the rows empty";
    EXPECT_EQ(s.getData(Target).pending, (std::vector<bool>{true, true}));
}

TEST(LoudnessSnapshots, CopyRowsCopiesStoredChannelsOnly)
{
    LoudnessSnapshots s;
    s.setNumChannels(3);
    storeRow(s, Source, 0, 16, 4.0f);
    storeRow(s, Source, 2, 16, 6.0f);
    storeRow(s, Target, 1, 16, 9.0f);

    s.copyRows(Source, Target);
    EXPECT_EQ(rowOf(s, Target, 0), makeRow(Source, 0, 16));
    EXPECT_EQ(rowOf(s, Target, 1), makeRow(Target, 1, 16)) << "a channel without a source row keeps its own";
    EXPECT_EQ(rowOf(s, Target, 2), makeRow(Source, 2, 16));
    EXPECT_EQ(s.getData(Target).stored.accumulators[2], 6.0f);
    EXPECT_NE(s.getRow(Target, 0), s.getRow(Source, 0)) << "the target owns its copy";

    const auto before = fingerprint(s);
    s.copyRows(Output, Output);
    s.copyRows(Source, Source);
    EXPECT_EQ(fingerprint(s), before);
}

TEST(LoudnessSnapshots, ResizingKeepsTheRemainingRows)
{
    LoudnessSnapshots s;
    s.setNumChannels(4);
    storeRow(s, Output, 0, 32, 1.0f);
    storeRow(s, Output, 3, 32, 2.0f);
    s.setNumChannels(6);
    EXPECT_EQ(rowOf(s, Output, 0), makeRow(Output, 0, 32));
    EXPECT_EQ(rowOf(s, Output, 3), makeRow(Output, 3, 32));
    EXPECT_EQ(s.getRow(Output, 5), nullptr);
    EXPECT_EQ(s.getData(Output).live.rows.size(), 6u);
    s.setNumChannels(1);
    EXPECT_EQ(rowOf(s, Output, 0), makeRow(Output, 0, 32));
    EXPECT_EQ(s.getData(Output).stored.rows.size(), 1u);

    s.setNumChannels(-5);
    EXPECT_EQ(s.getChannelCount(), 0);
    s.setNumChannels(1000);
    EXPECT_EQ(s.getChannelCount(), LoudnessSnapshots::maxChannels);
}

TEST(LoudnessSnapshots, ClearEmptiesEveryTypeAndKeepsTheChannelCount)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    for (int t = 0; t < 4; ++t)
    {
        s.setEnabled((MeasurementType) t, true);
        storeRow(s, (MeasurementType) t, 0, 8, 1.0f);
    }
    s.clear();
    EXPECT_EQ(s.getChannelCount(), 2);
    for (int t = 0; t < 4; ++t)
    {
        const auto& d = s.getData((MeasurementType) t);
        EXPECT_FALSE(s.hasAnySnapshot((MeasurementType) t)) << t;
        EXPECT_EQ(d.stored.binCount, 0) << t;
        EXPECT_EQ(d.pending, (std::vector<bool>{false, false})) << t;
    }
    EXPECT_EQ(s.writeState(2).getNumChildren(), 0);
}

//==============================================================================
TEST(LoudnessSnapshotsTree, AllTypesRoundTrip)
{
    LoudnessSnapshots a;
    a.setNumChannels(3);
    storeRow(a, Source, 0, 9, 1.5f);
    storeRow(a, Source, 2, 9, 1e-7f);
    storeRow(a, Normal, 1, 4, 3.0f);
    storeRow(a, Output, 1, 2049, 123456.789f);

    const auto tree = a.writeState(3);
    EXPECT_EQ((int) tree.getProperty("channelCount"), 3);
    EXPECT_FALSE(tree.hasProperty("measurementType"));
    ASSERT_EQ(tree.getNumChildren(), 3) << "no child for Target, which holds nothing";
    EXPECT_EQ(tree.getChild(0).getType().toString(), "Source");
    EXPECT_EQ(tree.getChild(1).getType().toString(), "Normal");
    EXPECT_EQ(tree.getChild(2).getType().toString(), "Output");
    const auto source = tree.getChild(0);
    EXPECT_EQ((int) source.getProperty("binCount"), 9);
    EXPECT_FALSE(source.hasProperty("channel_1_spectrum"));
    ASSERT_NE(source.getProperty("channel_2_spectrum").getBinaryData(), nullptr);
    EXPECT_EQ(source.getProperty("channel_2_spectrum").getBinaryData()->getSize(), 36u);
    EXPECT_TRUE(source.getProperty("channel_2_accum").isDouble());

    // Through the XML text, as the state chunk carries it.
    juce::String error;
    const auto xml = valueTreeToXml(tree);
    const auto parsed = parseXmlText(xml->toString(), {}, error);
    const auto back = valueTreeFromXml(*parsed, {}, error);
    ASSERT_TRUE(back.isValid()) << error;

    LoudnessSnapshots b;
    b.setNumChannels(5);
    storeRow(b, Source, 4, 9, 1.0f); // beyond the saved channels: dropped
    ASSERT_TRUE(b.readState(back).wasOk());
    EXPECT_EQ(b.getChannelCount(), 3) << "the store takes the saved channel count";
    EXPECT_EQ(fingerprint(b), fingerprint(a));
    EXPECT_EQ(b.getData(Output).stored.accumulators[1], 123456.789f) << "float accumulators survive the double text";
    EXPECT_EQ(b.getData(Source).stored.accumulators[2], 1e-7f);
}

TEST(LoudnessSnapshotsTree, AStoreWithoutSnapshotsWritesNoChild)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    s.setEnabled(Source, true);
    const auto tree = s.writeState(2);
    EXPECT_EQ(tree.getType().toString(), "Snapshots");
    EXPECT_EQ(tree.getNumChildren(), 0);

    // A channel count below the stored channels writes only those below it.
    storeRow(s, Source, 1, 4, 1.0f);
    EXPECT_EQ(s.writeState(1).getNumChildren(), 0);
    EXPECT_EQ(s.writeState(2).getNumChildren(), 1);
}

TEST(LoudnessSnapshotsTree, OneTypeFormWritesTheTypeAndItsName)
{
    LoudnessSnapshots s;
    s.setNumChannels(4);
    storeRow(s, Target, 0, 6, 1.0f);
    storeRow(s, Target, 2, 6, 2.0f);
    storeRow(s, Source, 1, 6, 3.0f);

    const auto tree = s.writeState(s.getChannelCount(), Target);
    EXPECT_EQ((int) tree.getProperty("channelCount"), 4);
    EXPECT_EQ(tree.getProperty("measurementType").toString(), "Target");
    ASSERT_EQ(tree.getNumChildren(), 1);
    const auto child = tree.getChild(0);
    EXPECT_EQ(child.getType().toString(), "Target");
    EXPECT_EQ(child.getNumProperties(), 5) << "binCount and two properties for each of channels 0 and 2";
    EXPECT_TRUE(child.hasProperty("channel_0_spectrum"));
    EXPECT_TRUE(child.hasProperty("channel_2_accum"));
    EXPECT_FALSE(child.hasProperty("channel_1_spectrum"));
}

TEST(LoudnessSnapshotsTree, ImportGoesToTheChosenTypeWithinTheStoresChannels)
{
    LoudnessSnapshots a;
    a.setNumChannels(2);
    storeRow(a, Target, 0, 6, 1.0f);
    storeRow(a, Target, 1, 6, 2.0f);
    const auto file = a.writeState(2, Target);

    LoudnessSnapshots b;
    b.setNumChannels(1);
    ASSERT_TRUE(b.readState(file, Source).wasOk());
    EXPECT_EQ(b.getChannelCount(), 1) << "an import never resizes";
    EXPECT_EQ(rowOf(b, Source, 0), makeRow(Target, 0, 6));
    EXPECT_FALSE(b.hasAnySnapshot(Target));

    LoudnessSnapshots c;
    c.setNumChannels(3);
    storeRow(c, Output, 2, 6, 5.0f);
    ASSERT_TRUE(c.readState(file, Output).wasOk());
    EXPECT_EQ(rowOf(c, Output, 0), makeRow(Target, 0, 6));
    EXPECT_EQ(rowOf(c, Output, 1), makeRow(Target, 1, 6));
    EXPECT_EQ(rowOf(c, Output, 2), makeRow(Output, 2, 6)) << "a channel not in the file keeps its row";
}

TEST(LoudnessSnapshotsTree, AWrongSizedSpectrumIsSkippedWithItsAccumulator)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    storeRow(s, Source, 1, 8, 42.0f);

    juce::ValueTree tree("Snapshots");
    tree.setProperty("channelCount", 2, nullptr);
    juce::ValueTree child("Source");
    child.setProperty("binCount", 8, nullptr);
    child.setProperty("channel_0_spectrum", spectrumBlock(makeRow(Normal, 0, 8)), nullptr);
    child.setProperty("channel_0_accum", 3.0, nullptr);
    child.setProperty("channel_1_spectrum", spectrumBlock(makeRow(Normal, 1, 7)), nullptr); // one float short
    child.setProperty("channel_1_accum", 99.0, nullptr);
    tree.appendChild(child, nullptr);

    ASSERT_TRUE(s.readState(tree, Source).wasOk());
    EXPECT_EQ(rowOf(s, Source, 0), makeRow(Normal, 0, 8));
    EXPECT_EQ(s.getData(Source).stored.accumulators[0], 3.0f);
    EXPECT_EQ(rowOf(s, Source, 1), makeRow(Source, 1, 8)) << "channel 1 keeps its previous row";
    EXPECT_EQ(s.getData(Source).stored.accumulators[1], 42.0f);
}

TEST(LoudnessSnapshotsTree, RestoreResizesToTheSavedChannelCount)
{
    LoudnessSnapshots s;
    s.setNumChannels(6);
    storeRow(s, Source, 5, 4, 1.0f);
    juce::ValueTree tree("Snapshots");
    tree.setProperty("channelCount", 2, nullptr);
    ASSERT_TRUE(s.readState(tree).wasOk());
    EXPECT_EQ(s.getChannelCount(), 2);
    EXPECT_FALSE(s.hasAnySnapshot(Source));

    tree.setProperty("channelCount", 0, nullptr);
    ASSERT_TRUE(s.readState(tree).wasOk());
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(s.getData((MeasurementType) t).stored.rows.empty()) << t;
}

TEST(LoudnessSnapshotsTree, OutsideCountsAreCappedBeforeAnythingIsSized)
{
    struct Row
    {
        juce::var channelCount;
        int expectedChannels;
    };
    const Row rows[] = {
        {-3, 0},  {juce::var(), 0}, {"abc", 0}, {"2x", 0},          {"nan", 0},
        {"3", 3}, {64, 64},         {65, 64},   {"2147483647", 64}, {"1e300", 0}, // beyond the int range: unreadable
    };
    for (const auto& row : rows)
    {
        LoudnessSnapshots s;
        s.setNumChannels(5);
        juce::ValueTree tree("Snapshots");
        if (!row.channelCount.isVoid())
            tree.setProperty("channelCount", row.channelCount, nullptr);
        ASSERT_TRUE(s.readState(tree).wasOk());
        EXPECT_EQ(s.getChannelCount(), row.expectedChannels) << row.channelCount.toString();
    }

    // A bin count beyond the largest analysis is capped; the spectrum of its claimed size then
    // no longer matches and nothing is stored.
    const int binCounts[] = {-1, 0, LoudnessSnapshots::maxBinCount + 1, 1 << 30};
    for (int binCount : binCounts)
    {
        LoudnessSnapshots s;
        juce::ValueTree tree("Snapshots");
        tree.setProperty("channelCount", 1, nullptr);
        juce::ValueTree child("Output");
        child.setProperty("binCount", binCount, nullptr);
        child.setProperty("channel_0_spectrum", spectrumBlock(makeRow(Output, 0, 4)), nullptr);
        tree.appendChild(child, nullptr);
        ASSERT_TRUE(s.readState(tree).wasOk());
        EXPECT_FALSE(s.hasAnySnapshot(Output)) << binCount;
    }
}

TEST(LoudnessSnapshotsTree, RejectedTreesChangeNothing)
{
    LoudnessSnapshots s;
    s.setNumChannels(2);
    s.setEnabled(Target, true);
    storeRow(s, Target, 0, 8, 1.0f);
    const auto before = fingerprint(s);

    juce::ValueTree noChild("Snapshots");
    noChild.setProperty("channelCount", 2, nullptr);
    juce::ValueTree zeroBins = noChild.createCopy();
    zeroBins.appendChild(juce::ValueTree("Target").setProperty("binCount", 0, nullptr), nullptr);
    juce::ValueTree textSpectrum = noChild.createCopy();
    textSpectrum.appendChild(juce::ValueTree("Target")
                                 .setProperty("binCount", 1, nullptr)
                                 .setProperty("channel_0_spectrum", "AAAA", nullptr),
                             nullptr);

    const juce::ValueTree trees[] = {juce::ValueTree(), juce::ValueTree("QELPrismeter"), noChild, zeroBins,
                                     textSpectrum};
    for (const auto& tree : trees)
    {
        EXPECT_TRUE(s.readState(tree, Target).failed()) << tree.toXmlString();
        EXPECT_EQ(fingerprint(s), before) << tree.toXmlString();
    }
    // The state form rejects only a tree of another type; then it changes nothing either.
    EXPECT_TRUE(s.readState(juce::ValueTree("Other")).failed());
    EXPECT_EQ(fingerprint(s), before);
}

//==============================================================================
// Whatever the writer writes, the state check accepts and the reader reads back: at every
// channel count an engine may be prepared with (wider than the store's limit too) and whatever
// the analysis handed over (a NaN or an infinity in a spectrum or an accumulator).
TEST(LoudnessSnapshotsTree, WhatTheWriterWritesTheStateCheckAcceptsAndTheReaderReadsBack)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        int inputs;   // the engine's input count the writer is given
        float poison; // put into bin 2 of every row and into the accumulators (0: none)
    };
    const Row rows[] = {{0, 0.0f}, {1, 0.0f}, {64, 0.0f}, {65, 0.0f}, {1000, 0.0f},
                        {1, nan},  {2, inf},  {2, -inf},  {64, nan},  {65, inf}};
    for (const auto& row : rows)
    {
        const auto label = juce::String(row.inputs) + " inputs, " + juce::String(row.poison);
        LoudnessSnapshots written;
        written.setNumChannels(row.inputs);
        const int held = written.getChannelCount();
        EXPECT_EQ(held, std::min(row.inputs, LoudnessSnapshots::maxChannels)) << label;
        for (int c = 0; c < held; ++c)
            for (const auto type : {Source, Target, Output})
            {
                auto spectrum = makeRow(type, c, 9);
                if (row.poison != 0.0f)
                    spectrum[2] = row.poison;
                written.store(type, c, 9, spectrum.data(), row.poison != 0.0f ? row.poison : 2.0f);
            }

        const auto tree = written.writeState(row.inputs);
        EXPECT_EQ((int) tree.getProperty("channelCount"), held) << label;
        const auto checked = LoudnessSnapshots::checkState(tree);
        EXPECT_TRUE(checked.wasOk()) << label << ": " << checked.getErrorMessage();

        // Through the XML text, as the state chunk carries it.
        juce::String error;
        const auto parsed = juce::XmlDocument::parse(valueTreeToXml(tree)->toString());
        const auto back = valueTreeFromXml(*parsed, {}, error);
        ASSERT_TRUE(back.isValid()) << error;
        LoudnessSnapshots read;
        ASSERT_TRUE(read.readState(back).wasOk()) << label;
        EXPECT_EQ(fingerprint(read), fingerprint(written)) << label;
        for (int c = 0; c < held; ++c)
            for (const auto type : {Source, Target, Output})
            {
                auto expected = makeRow(type, c, 9);
                if (row.poison != 0.0f)
                    expected[2] = 0.0f; // the silence the non-finite value stands for
                EXPECT_EQ(rowOf(read, type, c), expected) << label << ", channel " << c;
                EXPECT_EQ(read.getData(type).stored.accumulators[(size_t) c], row.poison != 0.0f ? 0.0f : 2.0f)
                    << label;
            }
    }
}

// States that earlier versions wrote, which this one must read: spectra holding NaN or an
// infinity (read as silence), and a channel count above the store's limit (the engine's input
// count) with the store's channels below it. Damage beside them is still refused whole.
TEST(LoudnessSnapshotsTree, TheStateCheckReadsEarlierStatesAndStillRefusesDamage)
{
    const auto bytesOf = [](std::vector<float> values) { return spectrumBlock(values); };
    const auto snapshotTree = [&](const juce::var& channelCount, std::vector<float> spectrum) {
        juce::ValueTree tree("Snapshots");
        tree.setProperty("channelCount", channelCount, nullptr);
        tree.appendChild(juce::ValueTree("Output")
                             .setProperty("binCount", (int) spectrum.size(), nullptr)
                             .setProperty("channel_0_spectrum", bytesOf(spectrum), nullptr)
                             .setProperty("channel_0_accum", 4.0, nullptr),
                         nullptr);
        return tree;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // An engine of 65 inputs: "channelCount" 65, the store's 64 channels written.
    auto wide = snapshotTree(65, {1.0f, 2.0f});
    for (int c = 1; c < LoudnessSnapshots::maxChannels; ++c)
    {
        auto child = wide.getChild(0);
        child.setProperty("channel_" + juce::String(c) + "_spectrum", bytesOf({(float) c, 0.5f}), nullptr);
        child.setProperty("channel_" + juce::String(c) + "_accum", 1.0, nullptr);
    }
    EXPECT_TRUE(LoudnessSnapshots::checkState(wide).wasOk()) << LoudnessSnapshots::checkState(wide).getErrorMessage();
    LoudnessSnapshots fromWide;
    ASSERT_TRUE(fromWide.readState(wide).wasOk());
    EXPECT_EQ(fromWide.getChannelCount(), LoudnessSnapshots::maxChannels);
    EXPECT_EQ(rowOf(fromWide, Output, 63), (std::vector<float>{63.0f, 0.5f}));

    const auto poisoned = snapshotTree(1, {nan, inf, -inf, 3.0f});
    EXPECT_TRUE(LoudnessSnapshots::checkState(poisoned).wasOk());
    LoudnessSnapshots fromPoisoned;
    ASSERT_TRUE(fromPoisoned.readState(poisoned).wasOk());
    EXPECT_EQ(rowOf(fromPoisoned, Output, 0), (std::vector<float>{0.0f, 0.0f, 0.0f, 3.0f}));

    struct Damage
    {
        const char* what;
        juce::ValueTree tree;
    };
    const auto withOutput = [&](const juce::var& channelCount, const juce::Identifier& name, const juce::var& value) {
        auto tree = snapshotTree(channelCount, {1.0f, 2.0f});
        tree.getChild(0).setProperty(name, value, nullptr);
        return tree;
    };
    const Damage damages[] = {
        {"a negative channel count", snapshotTree(-1, {1.0f})},
        {"a channel count that is no number", snapshotTree("6x", {1.0f})},
        {"a spectrum one float short", withOutput(1, "channel_0_spectrum", bytesOf({1.0f}))},
        {"a spectrum as text", withOutput(1, "channel_0_spectrum", "1,2")},
        {"an accumulator that is no number", withOutput(1, "channel_0_accum", "4.x")},
        {"a channel at the channel count", withOutput(1, "channel_1_spectrum", bytesOf({1.0f, 2.0f}))},
        {"a channel beyond the store's limit", withOutput(65, "channel_64_spectrum", bytesOf({1.0f, 2.0f}))},
        {"a damaged property name", withOutput(1, "chann3l_0_accum", 1.0)},
    };
    for (const auto& damage : damages)
        EXPECT_TRUE(LoudnessSnapshots::checkState(damage.tree).failed()) << damage.what;
}
} // namespace
