/*
 * Checks how the engine's entry points behave while another holder has the lock of the store they
 * read, and what the readouts show after real blocks. Waiting readers must stay blocked until the
 * lock is released and then finish. The try-style calls must return at once with an answer that
 * means "busy". The last test sends a sine through processBlock, reads the meters and resets them.
 * The engines are prepared first, with two channels and blocks of 512 samples.
 */
#include "settings/SettingsTestHome.h"

#include "engine/EngineBlockHelpers.h"
#include "support/LockHolder.h"
#include "support/LoudnessTestAccess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>

// The editor's ways into the engine: every reader takes the lock of its store itself, the
// render thread's reads give up at once instead of waiting.
namespace
{
using namespace std::chrono_literals;

struct EntryPointTest : ::testing::Test
{
    // This body runs before the member home is destroyed, so the scale is reset while the test
    // home still exists.
    ~EntryPointTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

TEST_F(EntryPointTest, EveryReaderWaitsForTheLockOfItsStore)
{
    Loudness engine;
    engine.prepare(512, 2, 2, engineblocks::sampleRate);

    struct Row
    {
        const char* name;
        // The accessor takes the engine as an argument, so a row can name its mutex without being
        // tied to one engine.
        std::function<std::mutex&(Loudness&)> mutex;
        std::function<void(Loudness&)> read;
    };
    const Row rows[] = {
        {"readTimeline", LoudnessTestAccess::analysisMutex,
         [](Loudness& e) { e.readTimeline([](const LoudnessTimeline& t) { return t.getBlockCount(); }); }},
        {"copyTimeline", LoudnessTestAccess::analysisMutex, [](Loudness& e) { e.copyTimeline(); }},
        {"readReferenceDistribution", LoudnessTestAccess::analysisMutex,
         [](Loudness& e) { e.readReferenceDistribution([](const LoudnessReferenceDistribution&) {}); }},
        {"mapFraction", LoudnessTestAccess::analysisMutex, [](Loudness& e) { e.mapFraction(1, 0.5f, -30.0f, -10.0f); }},
        {"readStatisticsTable", LoudnessTestAccess::analysisMutex,
         [](Loudness& e) { e.readStatisticsTable([](const LoudnessStatisticsTable&) {}); }},
        {"rankInDistribution", LoudnessTestAccess::analysisMutex, [](Loudness& e) { e.rankInDistribution(1, 0.5f); }},
        {"getTimelinePeak", LoudnessTestAccess::analysisMutex, [](Loudness& e) { e.getTimelinePeak(); }},
        {"readHistory", LoudnessTestAccess::historyMutex,
         [](Loudness& e) { e.readHistory([](const LoudnessHistory& h) { return h.getHistoryHops(); }); }},
        {"readSnapshots", LoudnessTestAccess::snapshotMutex,
         [](Loudness& e) { e.readSnapshots([](const LoudnessSnapshots& s) { return s.getChannelCount(); }); }},
        {"writeSnapshotState", LoudnessTestAccess::snapshotMutex, [](Loudness& e) { e.writeSnapshotState(); }},
        {"readSnapshotState", LoudnessTestAccess::snapshotMutex,
         [](Loudness& e) { (void) e.readSnapshotState(juce::ValueTree("Snapshots")); }},
        {"hasSnapshot", LoudnessTestAccess::snapshotMutex, [](Loudness& e) { e.hasSnapshot(MEASUREMENT_TYPE_SOURCE); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        LockHolder holder(row.mutex(engine));
        // The async policy forces a second thread; a deferred task would not start at all and
        // wait_for would report deferred, not timeout.
        auto reader = std::async(std::launch::async, [&] { row.read(engine); });
        EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout) << "read without the store's lock";
        // The lock must be released before the loop body ends: reader is destroyed before holder,
        // and the destructor of a future from std::async waits for its task, which would still be
        // blocked on the mutex.
        holder.stop();
        EXPECT_EQ(reader.wait_for(10s), std::future_status::ready);
    }
}

TEST_F(EntryPointTest, RenderThreadReadsGiveUpWhileTheHistoryIsBusy)
{
    Loudness engine;
    engine.prepare(512, 2, 2, engineblocks::sampleRate);

    bool called = false;
    {
        LockHolder block(LoudnessTestAccess::historyMutex(engine));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(engine.tryReadHistory([&](LoudnessHistory&) { called = true; }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the frame must not wait for the block";
        EXPECT_FALSE(called);
    }
    // The holder went out of scope with the block above, so the same call now succeeds. A hop
    // count above 0 shows that the callback received the prepared history.
    EXPECT_TRUE(engine.tryReadHistory([&](LoudnessHistory& h) { called = h.getHistoryHops() > 0; }));
    EXPECT_TRUE(called);

    // A preparation holds the delivery for as long as it rebuilds: the frame keeps its picture.
    {
        LockHolder preparation(LoudnessTestAccess::history(engine).getDeliveryMutex());
        // The time lies far ahead, so nothing could be held back as not yet due. That leaves the
        // busy lock as the reason for -1, while 0 below means that the delivery ran and found
        // nothing.
        EXPECT_EQ(engine.deliverDueSpectra(engine.getEngineTime().first + 1.0e9), -1);
    }
    EXPECT_EQ(engine.deliverDueSpectra(engine.getEngineTime().first + 1.0e9), 0) << "nothing pushed yet";
}

TEST_F(EntryPointTest, ReadoutsAndFlagsFollowTheBlocks)
{
    Loudness engine;
    engine.setOfflineProcessing(true); // lock as an offline render: the analysis is never skipped
    engine.prepare(512, 2, 2, engineblocks::sampleRate);
    EXPECT_EQ(engine.getPreparedInputCount(), 2);
    EXPECT_EQ(engine.getPreparedOutputCount(), 2);
    EXPECT_EQ(engine.getMaxBlockSize(), 512);

    // One period of this sine is 2 * pi / 0.05, about 126 samples, so each block holds four full
    // periods and some sample falls very close to the 0.5 crest: 20 * log10(0.5) = -6.02 dB.
    juce::AudioBuffer<float> buffer(2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(c, i, 0.5f * std::sin(0.05f * (float) i));
    for (int block = 0; block < 8; ++block)
    {
        // Each call gets its own copy, so whatever processBlock writes into the buffer cannot
        // become the input of the next block.
        auto copy = buffer;
        engine.processBlock(2, 2, copy, block * 512);
    }
    const auto readouts = engine.getReadouts();
    EXPECT_NEAR(readouts.outputPeakHoldDb, -6.02f, 0.1f) << "a 0.5 sine peaks at -6 dBFS";
    EXPECT_LE(readouts.outputPeakDb, readouts.outputPeakHoldDb);

    engine.resetMeters();
    EXPECT_EQ(engine.getReadouts().outputPeakHoldDb, -INFINITY);
    EXPECT_EQ(engine.getReadouts().gainReductionReadout, 0.0f);
}
} // namespace
