// Randomised robustness test of the snapshot reader: truncated, random and mutated snapshot
// texts (fixed seed, a bounded number of rounds). Under ASan/UBSan a crash, leak or undefined
// behaviour fails it; in every build a rejected input must leave the store exactly as it was and
// an accepted one must leave it consistent.

#include "snapshots/SnapshotTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace snapshot_test;

// Stores a row on even channels only, so the text mixes filled and empty channels: three channels
// give rows on 0 and 2, with accumulators 0.5 and 2.5. The type passed to writeState makes this
// the one-type form that the file reader takes.
juce::String validFile(int channels, int binCount, MeasurementType type)
{
    LoudnessSnapshots s;
    s.setNumChannels(channels);
    for (int c = 0; c < channels; c += 2)
        storeRow(s, type, c, binCount, (float) c + 0.5f);
    return LoudnessSnapshots::toFileText(s.writeState(channels, type));
}

// Leaves out the type argument, so the text holds the state of several types at once. Each type
// fills a different channel, and the bin counts differ between types (33, 33 and 17), because a
// bin count belongs to a type and not to the whole store.
juce::String validState()
{
    LoudnessSnapshots s;
    s.setNumChannels(3);
    storeRow(s, MEASUREMENT_TYPE_SOURCE, 0, 33, 1.0f);
    storeRow(s, MEASUREMENT_TYPE_TARGET, 2, 33, 2.0f);
    storeRow(s, MEASUREMENT_TYPE_OUTPUT, 1, 17, 3.0f);
    return LoudnessSnapshots::toFileText(s.writeState(3));
}

// One random change of the text: a cut, a flipped, inserted or deleted character, a spliced
// fragment of XML syntax, a changed number, or a duplicated stretch.
juce::String mutate(const juce::String& text, std::mt19937& rng)
{
    // Pieces that a change of single characters would rarely produce: markup that opens or closes
    // structure early, attribute starts that can double an attribute, a count too large for 32
    // bits, and a character reference that XML forbids.
    static const char* const fragments[] = {"<",
                                            ">",
                                            "/>",
                                            "\"",
                                            "=",
                                            "base64:",
                                            "binCount=\"",
                                            "channelCount=\"",
                                            "-1",
                                            "99999999999",
                                            "0.",
                                            ".",
                                            "<Source>",
                                            "</Snapshots>",
                                            "<!--",
                                            "-->",
                                            "<![CDATA[",
                                            "&amp;",
                                            "&#0;",
                                            "\xc3\xa9",
                                            "channel_0_spectrum"};
    // The changes work on bytes, not characters, so a cut or a flip can also split a multi-byte
    // UTF-8 sequence.
    std::string s = text.toStdString();
    // Gives an index from 0 to n - 1, and 0 for n == 0. Inserts call it with size + 1, so the end
    // of the text is a possible position and an empty text still works.
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    // Seven equally likely changes; the value 6 lands in the default branch. Cases that index into
    // the text test for empty first, since an earlier cut may have left nothing.
    switch (pick(7))
    {
        case 0: s.resize(pick(s.size() + 1)); break;
        case 1:
            if (!s.empty())
                s[pick(s.size())] = (char) std::uniform_int_distribution<int>(1, 255)(rng);
            break;
        case 2: s.insert(pick(s.size() + 1), 1, (char) std::uniform_int_distribution<int>(1, 127)(rng)); break;
        case 3:
            // The start lies inside the text; erase itself clamps a length that runs past the end.
            if (!s.empty())
                s.erase(pick(s.size()), 1 + pick(16));
            break;
        case 4: s.insert(pick(s.size() + 1), fragments[pick(std::size(fragments))]); break;
        case 5:
        {
            // A digit somewhere becomes another digit: counts, sizes and values shift.
            for (int tries = 0; tries < 32 && !s.empty(); ++tries)
            {
                // Picks blindly, which is why the tries are bounded: a text without digits is left
                // unchanged after 32 of them. The new digit may equal the old one.
                auto& c = s[pick(s.size())];
                if (c >= '0' && c <= '9')
                {
                    c = (char) ('0' + pick(10));
                    break;
                }
            }
            break;
        }
        default:
            if (!s.empty())
            {
                // The stretch is 1 to 64 bytes, shortened at the end of the text. substr returns a
                // copy, so inserting it into the same string cannot disturb its source.
                const auto from = pick(s.size());
                const auto length = std::min<std::size_t>(1 + pick(64), s.size() - from);
                s.insert(pick(s.size() + 1), s.substr(from, length));
            }
            break;
    }
    return juce::String::fromUTF8(s.data(), (int) s.size());
}

// Gives 0 to 200 bytes with values from 1 to 255. Zero is left out, so no terminator ends the text
// early.
juce::String randomText(std::mt19937& rng)
{
    std::string s(std::uniform_int_distribution<std::size_t>(0, 200)(rng), ' ');
    for (auto& c : s)
        c = (char) std::uniform_int_distribution<int>(1, 255)(rng);
    return juce::String::fromUTF8(s.data(), (int) s.size());
}

// Checks the invariants that hold after an accepted and after a rejected read alike. A failed
// ASSERT returns from this helper only, so the calling round carries on.
void expectConsistent(const LoudnessSnapshots& s, const char* where, int round)
{
    ASSERT_GE(s.getChannelCount(), 0);
    ASSERT_LE(s.getChannelCount(), LoudnessSnapshots::maxChannels);
    for (int t = 0; t < LoudnessSnapshots::numMeasurementTypes; ++t)
    {
        // The bin count is shared by the rows of one type. There is one row slot per channel, null
        // where nothing is stored, and a non-null row must have a copy of exactly that many bins.
        const auto& d = s.getData((MeasurementType) t);
        ASSERT_GE(d.stored.binCount, 0);
        ASSERT_LE(d.stored.binCount, LoudnessSnapshots::maxBinCount);
        ASSERT_EQ(d.stored.rows.size(), (std::size_t) s.getChannelCount());
        for (std::size_t c = 0; c < d.stored.rows.size(); ++c)
        {
            if (d.stored.rows[c] != nullptr)
            {
                ASSERT_EQ(d.copies[c].size(), (std::size_t) d.stored.binCount) << where << " round " << round;
            }
        }
    }
}

TEST(SnapshotReaderFuzz, DamagedTextsNeverCrashAndRejectionsChangeNothing)
{
    // The fixed seed makes a failing round number reproducible, as long as the order of the draws
    // below stays the same.
    std::mt19937 rng(0x5eed5eed);
    const juce::String seeds[] = {validFile(2, 5, MEASUREMENT_TYPE_TARGET), validFile(3, 129, MEASUREMENT_TYPE_SOURCE),
                                  validFile(1, 1, MEASUREMENT_TYPE_OUTPUT), validState()};

    int accepted = 0, rejected = 0;
    for (int round = 0; round < 20000; ++round)
    {
        juce::String text;
        // Rounds 9, 19, 29 and so on use pure noise; the others start from one of the four seed
        // texts and apply one to four changes on top of each other.
        if (round % 10 == 9)
            text = randomText(rng);
        else
        {
            text = seeds[(std::size_t) round % std::size(seeds)];
            const int mutations = 1 + (int) (rng() % 4);
            for (int m = 0; m < mutations; ++m)
                text = mutate(text, rng);
        }

        // The file reader: checked first, then read into a store that already holds data.
        LoudnessSnapshots store;
        // The store already holds a row, so a read that fails halfway would show up as a
        // difference from the fingerprint.
        store.setNumChannels(2);
        storeRow(store, MEASUREMENT_TYPE_OUTPUT, 1, 5, 7.0f);
        const auto before = fingerprint(store);
        juce::ValueTree tree;
        const auto checked = LoudnessSnapshots::parseFileText(text, store.getChannelCount(), tree);
        if (checked.wasOk())
        {
            // Check and read are separate steps, and this ties them together: whatever
            // parseFileText accepts for this channel count, readState must accept as well.
            ASSERT_TRUE(store.readState(tree, MEASUREMENT_TYPE_OUTPUT).wasOk()) << "a checked file reads";
            ++accepted;
        }
        else
        {
            ASSERT_FALSE(tree.isValid());
            ASSERT_FALSE(checked.getErrorMessage().isEmpty());
            ++rejected;
        }
        if (checked.failed())
        {
            ASSERT_EQ(fingerprint(store), before) << "round " << round;
        }
        expectConsistent(store, "file", round);

        // The state reader on whatever tree the text gives.
        PluginXmlLimits xmlLimits;
        xmlLimits.maxDepth = 16;
        juce::String error;
        if (const auto xml = parseXmlText(text, xmlLimits, error))
        {
            const auto stateTree = valueTreeFromXml(*xml, {}, error);
            LoudnessSnapshots restored;
            // Four channels with data on the last one. The fingerprint includes the channel count,
            // so a rejected state that had already resized the store would be noticed too.
            restored.setNumChannels(4);
            storeRow(restored, MEASUREMENT_TYPE_SOURCE, 3, 9, 1.0f);
            const auto restoredBefore = fingerprint(restored);
            if (restored.readState(stateTree).failed())
            {
                ASSERT_EQ(fingerprint(restored), restoredBefore) << "round " << round;
            }
            expectConsistent(restored, "state", round);
            // Whatever was read writes again and reads back to the same store.
            LoudnessSnapshots copy;
            // Compares the written text of both stores, not their memory, so the check covers what
            // writeState saves.
            ASSERT_TRUE(copy.readState(restored.writeState(restored.getChannelCount())).wasOk());
            const auto written = [](const LoudnessSnapshots& s) {
                return valueTreeToXml(s.writeState(s.getChannelCount()))->toString();
            };
            ASSERT_EQ(written(copy), written(restored)) << "round " << round;
        }
    }
    // Both paths were exercised.
    EXPECT_GT(accepted, 100);
    // These floors keep the loop meaningful: a reader that rejected nearly everything, or accepted
    // nearly everything, would otherwise pass without testing the other branch.
    EXPECT_GT(rejected, 1000);
}
} // namespace
