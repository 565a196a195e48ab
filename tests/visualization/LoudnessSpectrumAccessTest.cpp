/*
 * Runs an engine on generated noise and checks what the display side reads from it while other
 * code holds the engine's locks. Each test builds an analysed stereo engine, reads its spectra or
 * meter readouts, changes the engine's state and reads again. Contention is made by a LockHolder
 * that keeps one of the engine's mutexes for the length of a scope. The read counter tells a
 * successful spectrum read from a refused one, and the pending bits tell whether a requested
 * snapshot was taken.
 */
#include "engine/EngineBlockHelpers.h"
#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"
#include "support/LockHolder.h"
#include "support/LoudnessTestAccess.h"

#include <gtest/gtest.h>

// The display's reads of the engine: never waiting for the audio thread, keeping the last copies
// when the engine is busy, taking requested snapshots, and the meter's reset of the peak holds.
namespace
{
// A stereo engine at 48 kHz that has analysed a second of noise at the given level.
struct AnalysedEngine
{
    explicit AnalysedEngine(float amplitude = 0.5f)
    {
        engine.prepare(512, 2, 2, engineblocks::sampleRate);
        feed(amplitude, 1.0);
    }
    void feed(float amplitude, double seconds)
    {
        // The scaling below divides by 0.5, the amplitude it takes the noise to have: asking for
        // 0.05 multiplies each sample by 0.1. The seed moves on with each call, so a second feed
        // brings different noise.
        auto channels = engineblocks::noiseChannels(2, signals::framesOf(seconds, engineblocks::sampleRate), seed++);
        for (auto& channel : channels)
            for (auto& x : channel)
                x *= amplitude / 0.5f;
        engineblocks::run<float>(engine, channels, 2, {512});
    }
    Loudness engine;
    std::uint32_t seed = 3;
};
} // namespace

TEST(LoudnessSpectrumAccess, CopiesTheAveragedSpectraOfEveryChannel)
{
    AnalysedEngine rig;
    LoudnessSpectrumCopies copies;
    ASSERT_TRUE(LoudnessSpectrumAccess::readSpectra(rig.engine, 0, 2, copies));
    EXPECT_EQ(copies.channelCount, 2);
    EXPECT_GT(copies.binCount, 1);
    for (int type : {0, 3})
        for (int c = 0; c < 2; ++c)
        {
            const auto& channel = copies.types[(size_t) type][(size_t) c];
            ASSERT_EQ((int) channel.bins.size(), copies.binCount) << "type " << type << ", channel " << c;
            EXPECT_GE(channel.scale, 1.0f);
            double energy = 0.0;
            for (float x : channel.bins)
                energy += x;
            EXPECT_GT(energy, 0.0) << "noise leaves a spectrum, type " << type;
        }
    EXPECT_EQ(copies.reads, 1u);
}

TEST(LoudnessSpectrumAccess, BusyEngineKeepsTheLastCopies)
{
    AnalysedEngine rig;
    LoudnessSpectrumCopies copies;
    ASSERT_TRUE(LoudnessSpectrumAccess::readSpectra(rig.engine, 0, 2, copies));
    // A copy by value, since later reads write into `copies`; both the refused read and the
    // successful one are compared with it.
    const auto before = copies.types[0][0].bins;
    rig.feed(0.05f, 0.5); // quieter: the next successful read would change the copies
    {
        // A preparation rebuilding the history holds the delivery; the audio thread only ever
        // holds the history itself for one hop, which the delivery waits out.
        LockHolder preparation(LoudnessTestAccess::history(rig.engine).getDeliveryMutex());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(LoudnessSpectrumAccess::readSpectra(rig.engine, 0, 2, copies));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "it does not wait";
        EXPECT_EQ(copies.types[0][0].bins, before) << "the frame draws the last picture";
        EXPECT_EQ(copies.reads, 1u);
    }
    // The holder ended with its scope, so the same call now succeeds and brings the quieter noise.
    // That shows the equality above came from the refusal and not from unchanged data.
    ASSERT_TRUE(LoudnessSpectrumAccess::readSpectra(rig.engine, 0, 2, copies));
    EXPECT_NE(copies.types[0][0].bins, before);
}

TEST(LoudnessSpectrumAccess, RequestedSnapshotIsTakenOnceTheStoreIsFree)
{
    AnalysedEngine rig;
    rig.engine.setBool(PluginParamBool::snapshotEnableSrc, true, false); // asks for a snapshot of the source
    const auto pending = [&] {
        return rig.engine.readSnapshots([](const LoudnessSnapshots& s) {
            const auto& bits = s.getData(MEASUREMENT_TYPE_SOURCE).pending;
            return std::count(bits.begin(), bits.end(), true);
        });
    };
    ASSERT_EQ(pending(), 2) << "both channels asked for";

    LoudnessSpectrumCopies copies;
    {
        LockHolder busy(LoudnessTestAccess::snapshotMutex(rig.engine));
        // True although the snapshot store is held: the result speaks for the spectra alone and
        // says nothing about the requests.
        EXPECT_TRUE(LoudnessSpectrumAccess::readSpectra(rig.engine, 0, 2, copies)) << "the spectra are still read";
    }
    EXPECT_EQ(pending(), 2) << "the requests wait for a frame that gets the store";

    ASSERT_TRUE(LoudnessSpectrumAccess::readSpectra(rig.engine, 0, 2, copies));
    EXPECT_EQ(pending(), 0);
    rig.engine.readSnapshots([&](const LoudnessSnapshots& s) {
        const auto* row = s.getRow(MEASUREMENT_TYPE_SOURCE, 1);
        // Inside a lambda ASSERT returns from the lambda only, which is enough because `row` is
        // not used outside it.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(s.getData(MEASUREMENT_TYPE_SOURCE).stored.binCount, copies.binCount);
        EXPECT_TRUE(std::equal(row, row + copies.binCount, copies.types[0][1].bins.begin()))
            << "the snapshot holds the copied spectrum";
        EXPECT_EQ(s.getData(MEASUREMENT_TYPE_SOURCE).stored.accumulators[1], copies.types[0][1].scale);
    });
}

TEST(LoudnessSpectrumAccess, MeterResetClearsTheHeldPeak)
{
    AnalysedEngine rig(0.9f);
    const float loud = LoudnessSpectrumAccess::readMeterReadouts(rig.engine).hold;
    ASSERT_GT(loud, -3.0f);
    rig.feed(0.01f, 0.1);
    EXPECT_NEAR(LoudnessSpectrumAccess::readMeterReadouts(rig.engine).hold, loud, 0.5f)
        << "the hold keeps the loud peak";
    // New audio must follow the reset before the next read, so that the hold is built from the
    // quiet noise alone. As a sample amplitude 0.01 is -40 dB, well under the -30 limit, while the
    // 0.9 at the start is about -0.9 dB, above the -3 limit.
    LoudnessSpectrumAccess::clearOutputPeaks(rig.engine);
    rig.feed(0.01f, 0.1);
    const auto after = LoudnessSpectrumAccess::readMeterReadouts(rig.engine);
    EXPECT_LT(after.hold, -30.0f) << "held from the quiet blocks only";
    EXPECT_LT(after.peak, -30.0f);
}
