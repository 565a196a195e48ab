/*
 * Tests the peak readout, a small component that shows an engine's peak level as text. A real
 * engine is fed a sine of known amplitude, an interface manager hands the engine to the readout as
 * an observer, and refresh() brings the text up to date. The tests follow that link through its
 * life: before it exists, while attached, after a meter reset, after removal, and on a switch to
 * another engine.
 */
#include "settings/SettingsTestHome.h"

#include "qel_loudness/editor/LoudnessPeakReadout.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// The destructor body runs before members are destroyed, so the UI scale is reset while the test
// home still exists.
struct PeakReadoutTest : ::testing::Test
{
    ~PeakReadoutTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

// Blocks of a sine of the given amplitude, run through an engine that measures them as an
// offline render does (it waits for its locks, so every hop is analysed).
void feedSine(Loudness& engine, float amplitude, int blocks)
{
    juce::AudioBuffer<float> buffer(2, 512);
    for (int block = 0; block < blocks; ++block)
    {
        // The phase runs on from block to block, so no jump at a block edge adds a false peak. At
        // 0.05 rad a sample, some sample falls within 0.025 rad of each crest, which costs less
        // than 0.01 dB.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, amplitude * std::sin(0.05f * (float) (block * 512 + i)));
        engine.processBlock(2, 2, buffer, block * 512);
    }
}

// The component as a person sees it, for a look at the PNG (nothing compares pixels).
void saveSnapshot(juce::Component& component, const char* name)
{
    component.setSize(160, 28);
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 2.0f);
    const auto folder = juce::File(QEL_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile(name);
    // JUCE's FileOutputStream appends to an existing file, so an old snapshot has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

TEST(PeakReadoutText, Formatting)
{
    // NaN reads as silence. Values that round to zero lose their minus sign: -0.04 gives "0.0",
    // while -0.06 gives "-0.1".
    const struct
    {
        float decibels;
        const char* expected;
    } rows[] = {
        {-std::numeric_limits<float>::infinity(), "-inf dBFS"},
        {std::numeric_limits<float>::quiet_NaN(), "-inf dBFS"},
        {std::numeric_limits<float>::infinity(), "+inf dBFS"},
        {-6.0206f, "-6.0 dBFS"},
        {-0.04f, "0.0 dBFS"},
        {0.04f, "0.0 dBFS"},
        {0.0f, "0.0 dBFS"},
        {-0.06f, "-0.1 dBFS"},
        {3.14f, "3.1 dBFS"},
        {-144.49f, "-144.5 dBFS"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessPeakReadout::formatPeak(row.decibels), juce::String(row.expected)) << row.decibels;
}

TEST_F(PeakReadoutTest, ShowsTheEngineReadoutWhileAttachedAndNothingAfter)
{
    auto engine = std::make_unique<Loudness>();
    engine->setOfflineProcessing(true);
    engine->prepare(512, 2, 2, 48000.0);
    LoudnessInterfaceManager manager(engine.get(), nullptr, nullptr, nullptr);

    LoudnessPeakReadout readout;
    EXPECT_EQ(readout.getText(), "-inf dBFS");
    readout.refresh();
    EXPECT_EQ(readout.getText(), "-inf dBFS") << "no engine yet: nothing read";

    manager.addObserver(&readout);
    EXPECT_EQ(readout.getText(), "-inf dBFS") << "no block processed yet";
    // An amplitude of 0.5 is 20 * log10(0.5) = -6.02 dBFS.
    feedSine(*engine, 0.5f, 16);
    readout.refresh();
    EXPECT_EQ(readout.getText(), "-6.0 dBFS");
    saveSnapshot(readout, "peak-readout.png");

    engine->resetMeters();
    readout.refresh();
    EXPECT_EQ(readout.getText(), "-inf dBFS");

    // Once the registry withdraws it, the readout never touches the engine again: it may die.
    feedSine(*engine, 0.25f, 16);
    // The engine now holds a peak near -12 dBFS, so "-inf" below shows that the readout no longer
    // reads it.
    manager.removeObserver(&readout);
    engine.reset();
    readout.refresh();
    EXPECT_EQ(readout.getText(), "-inf dBFS");
}

TEST_F(PeakReadoutTest, FollowsTheRegistryToAnotherEngine)
{
    Loudness first, second;
    for (auto* engine : {&first, &second})
    {
        engine->setOfflineProcessing(true);
        engine->prepare(512, 2, 2, 48000.0);
    }
    // Only the second engine has a signal, so the text tells which of the two is being read.
    feedSine(second, 0.25f, 16);

    LoudnessInterfaceManager manager(&first, nullptr, nullptr, nullptr);
    LoudnessPeakReadout readout;
    manager.addObserver(&readout);
    EXPECT_EQ(readout.getText(), "-inf dBFS");
    manager.setInterfaces(&second, nullptr, nullptr, nullptr);
    // No refresh() in between: the change of engine itself has to update the text. 0.25 is -12.04
    // dBFS.
    EXPECT_EQ(readout.getText(), "-12.0 dBFS") << "the new engine's readout at once";
    // readout is destroyed before manager, so it is withdrawn first.
    manager.removeObserver(&readout);
}
} // namespace
