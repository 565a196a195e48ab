#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/tests/LoudnessTestDriving.h"

#include <algorithm>
#include <array>

// Cases that drive a whole processor and its file player: a loaded file played at another rate
// than its own, seeked near its end with looping on, must wrap and stay audible; one processor
// must load file after file, of every channel count, without closing in between. Loads and
// closes run on the message thread while the case's pool thread waits; the blocks run on the
// pool thread itself.

namespace
{
using namespace LoudnessTestDriving;
using F = PluginParamFloat;
using I = PluginParamInt;

constexpr const char* drumLoop = "test/drum-loop.wav";
constexpr std::array<const char*, 4> stressFiles{"test/pink-noise-5s-stereo.wav", "test/atmos71.wav", drumLoop,
                                                 "test/drum-loop-stereo-48k.wav"};
} // namespace

void LoudnessTest::runOptimizationPlaybackLoopTest()
{

    LoudnessAudioProcessor host("QELTest");
    const auto layout = juce::AudioChannelSet::mono();
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(drumLoop);
    const auto reader = openAudioFile(file);
    LOUDNESS_EXPECT(reader != nullptr);

    Loudness& hostEngine = host.getEngine();
    LoudnessAudioFile* loaded = &host.getAudioFile();
    auto& playbackState = host.getPlaybackState();
    hostEngine.setFloat(F::blockSize, 1024.0f, false);
    hostEngine.setInt(I::blockSizeUnits, 0, false);
    prepareProcessor(host, layout, 1024, reader->sampleRate);

    onMessageThread([&] { host.loadAudioFile(file.getFullPathName()); });
    // Whatever the case leaves loaded is closed on the message thread on every way out.
    const CloseFileOnExit closeOnExit{host, true};
    LOUDNESS_EXPECT_TEXT(loaded->isFileLoaded(), "audioFile->isFileLoaded()");

    hostEngine.editAnalysisRanges([](LoudnessOptimizationState& ranges) {
        for (auto& row : ranges.sourceRanges)
            for (auto& range : row)
                range = {40.0f, 40.0f};
        return 0;
    });
    hostEngine.setInt(I::lowLevelTypeV3, 2, false);
    loaded->fadesEnabled = true;

    // The host now runs at twice the rate, so the player resamples.
    prepareProcessor(host, layout, 1024, 96000.0);
    juce::AudioBuffer<float> buffer(layout.size(), 1024);
    loaded->restartPlayback(playbackState);

    // Every block plays: it waits for the engine while the message thread's poll holds it.
    const auto playOneBlock = [&] {
        buffer.clear();
        processBlockWaiting(host, buffer, false, true);
    };
    for (int b = 0; b < 20; ++b)
        playOneBlock();

    const int seekTarget = std::max(0, loaded->lengthInSamples / 1024 * 1024 - 2048);
    loaded->preparePlayback(playbackState, seekTarget, true);
    hostEngine.setPlaybackLoop(true);

    bool reachedSeek = false;
    bool wrapped = false;
    float postLoopMagnitude = 0.0f;
    for (int b = 0; b < 128; ++b)
    {
        playOneBlock();
        const auto position = playbackState.getCurrentPosition();
        if (position >= seekTarget)
            reachedSeek = true;
        else if (reachedSeek)
            wrapped = true;
        if (wrapped)
            postLoopMagnitude = std::max(postLoopMagnitude, magnitude(buffer));
    }
    LOUDNESS_EXPECT(reachedSeek);
    LOUDNESS_EXPECT(wrapped);
    LOUDNESS_EXPECT(postLoopMagnitude > 0.0f);
}

void LoudnessTest::runOptimizationStressTest()
{
    LoudnessAudioProcessor host("QELTest");
    Loudness& hostEngine = host.getEngine();
    const int block = hostEngine.getBlockSizeSamples();
    hostEngine.prepare(block, 2, 2, 44100.0);
    hostEngine.reprepare(2, 2, true, 44100.0);
    host.setHostDetails(44100.0, block);
    LoudnessAudioFile* loaded = &host.getAudioFile();
    LOUDNESS_EXPECT_TEXT(loaded->isFileClosed(), "audioFile->isFileClosed()");

    const CloseFileOnExit closeOnExit{host};
    for (int pass = 0; pass < 20; ++pass)
        for (const char* path : stressFiles)
        {
            const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
            onMessageThread([&] { host.loadAudioFile(file.getFullPathName()); });
            LOUDNESS_EXPECT_TEXT(loaded->isFileLoaded(), "audioFile->isFileLoaded()");
        }
}
