#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/tests/LoudnessTestDriving.h"

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// The export of a loaded file while the processor's audio callbacks are suspended: every engine
// notice of an export (and the one that puts the host's layout back) must arrive while the
// processor is suspended and while another thread can take its callback lock; the written file
// must be complete, at the file's rate and channel count, and the same when the caller keeps the
// processor suspended itself; an unwritable path is refused; an export a listener interrupts
// must leave the processor unsuspended and the player as it was.

namespace
{
using namespace LoudnessTestDriving;

constexpr const char* interruptText = "Interrupted test export";
// How long a probe waits for the processor's callback lock. An export that notified while
// holding it would otherwise hang the case; the probe then answers "not suspended".
constexpr auto probeTimeout = std::chrono::seconds(2);

// On a thread of its own: takes the processor's callback lock (within the time-out) and reads
// the suspended flag under it. False when the lock could not be taken in time.
bool probeSuspended(const LoudnessAudioProcessor& processor)
{
    auto task = std::async(std::launch::async, [&processor] {
        const auto deadline = std::chrono::steady_clock::now() + probeTimeout;
        const juce::CriticalSection& callbackLock = processor.getCallbackLock();
        while (!callbackLock.tryEnter())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool suspended = processor.isSuspended();
        callbackLock.exit();
        return suspended;
    });
    return task.get();
}
} // namespace

namespace LoudnessTestCases
{
// The case's body, outside the fixture's scope so that its locals carry the names its failure
// texts give them (the fixture has engine members of the same names).
static void runExportSuspensionTest(LoudnessTest& fixture, bool resample)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;

    LoudnessAudioProcessor processor("QELTest");
    Loudness& loudness = processor.getEngine();
    LoudnessAudioFile* audioFile = &processor.getAudioFile();
    LoudnessAudioFilePlaybackState& playbackState = processor.getPlaybackState();
    const auto channelSet = resample ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();

    const juce::File drumLoop = juce::File::getCurrentWorkingDirectory().getChildFile(::drum_loop_wav);
    const juce::TemporaryFile exportFile(".wav");
    const juce::TemporaryFile referenceFile(".wav");
    exportFile.getFile().create();
    referenceFile.getFile().create();
    // Below a regular file: no folder can be made there.
    const juce::File invalidOutput = referenceFile.getFile().getChildFile("output.wav");

    const auto reader = fixture.openAudioFile(drumLoop);
    LOUDNESS_EXPECT(reader != nullptr);
    const double playbackSampleRate = resample ? 96000.0 : reader->sampleRate;

    loudness.setFloat(F::blockSize, 1024.0f, false);
    loudness.setInt(I::blockSizeUnits, 0, false);
    prepareProcessor(processor, channelSet, 1024, playbackSampleRate);

    // Whatever the case leaves loaded is closed on the message thread on every way out.
    const CloseFileOnExit closeOnExit{processor};
    onMessageThread([&] { processor.loadAudioFile(drumLoop.getFullPathName()); });
    LOUDNESS_EXPECT(audioFile->isFileLoaded());

    LoudnessTest::fillRangeTable(loudness, LoudnessTest::RangeTable::source, 40.0f, 40.0f);
    loudness.setInt(I::lowLevelTypeV3, 2, false);
    loudness.setInt(I::optimizerCompensationMode, resample ? 1 : 0, false);
    loudness.setInt(I::limiterMode, 0, false);
    loudness.setFloat(F::ditherStrength, 0.0f, false);
    audioFile->fadesEnabled = true;

    juce::AudioBuffer<float> scratch(channelSet.size(), 1024);
    const auto processScratch = [&] {
        scratch.clear();
        processBlockWaiting(processor, scratch, false, true);
    };
    const auto restartPlayback = [&] {
        const std::lock_guard lock(processor.getEngineMutex());
        audioFile->restartPlayback(playbackState);
    };
    restartPlayback();
    for (int b = 0; b < 32; ++b)
        processScratch();
    audioFile->preparePlayback(playbackState, 0, true);
    LOUDNESS_EXPECT(playbackState.isFadeOut());
    loudness.setPlaybackState(PlaybackStates::playing);

    // Read only after an export has returned or thrown.
    bool callbacksSuspended = true;
    int exportChannelChanges = 0;
    int restoredChannelChanges = 0;
    int renderCallbacks = 0;
    bool interruptExport = false;

    LoudnessTest::ExportObserver observer;
    observer.layoutCallback = [&] {
        const bool suspended = probeSuspended(processor);
        callbacksSuspended = callbacksSuspended && suspended;
        if (audioFile->isFileSaving())
            ++exportChannelChanges;
        else
            ++restoredChannelChanges;
    };
    observer.playbackCallback = [&] {
        if (!audioFile->isFileSaving())
            return;
        const bool suspended = probeSuspended(processor);
        callbacksSuspended = callbacksSuspended && suspended;
        ++renderCallbacks;
        if (interruptExport)
            throw std::runtime_error(interruptText);
    };
    loudness.addLoudnessListener(&observer);
    // Leaves the list before the locals the callbacks use go, also when a check ends the case.
    struct RemoveOnExit
    {
        Loudness& engine;
        LoudnessTest::ExportObserver& removed;
        ~RemoveOnExit() { engine.removeLoudnessListener(&removed); }
    } removeOnExit{loudness, observer};

    const auto exportTo = [&](const juce::File& file) {
        return audioFile->exportFile(playbackState, file.getFullPathName().toRawUTF8(), false);
    };

    // The first export.
    const bool exported = exportTo(exportFile.getFile());
    LOUDNESS_EXPECT(exported);
    LOUDNESS_EXPECT(audioFile->getExportedFiles().contains(exportFile.getFile().getFullPathName()));
    const auto verifiedExport = LoudnessFileCheck::measure(exportFile.getFile());
    LOUDNESS_EXPECT(verifiedExport.state == LoudnessFileCheck::ScanState::Complete);
    LOUDNESS_EXPECT(verifiedExport.file == exportFile.getFile());
    LOUDNESS_EXPECT(callbacksSuspended);
    LOUDNESS_EXPECT(exportChannelChanges > 0);
    LOUDNESS_EXPECT(restoredChannelChanges > 0);
    LOUDNESS_EXPECT(renderCallbacks > 0);
    LOUDNESS_EXPECT(!processor.isSuspended());
    LOUDNESS_EXPECT(audioFile->isFileLoaded());
    LOUDNESS_EXPECT(audioFile->getPlaybackChannelSet(playbackState) == channelSet);
    LOUDNESS_EXPECT(playbackState.getSampleRate() == playbackSampleRate);
    LOUDNESS_EXPECT(!audioFile->isPlaying(playbackState));

    const auto exportedReader = fixture.openAudioFile(exportFile.getFile());
    LOUDNESS_EXPECT(exportedReader != nullptr);
    LOUDNESS_EXPECT(exportedReader->sampleRate == reader->sampleRate);
    LOUDNESS_EXPECT(exportedReader->numChannels == reader->numChannels);
    LOUDNESS_EXPECT(exportedReader->lengthInSamples >= reader->lengthInSamples);
    juce::AudioBuffer<float> exportedBuffer(static_cast<int>(exportedReader->numChannels),
                                            static_cast<int>(exportedReader->lengthInSamples));
    LOUDNESS_EXPECT(exportedReader->read(&exportedBuffer, 0, exportedBuffer.getNumSamples(), 0, true, true));
    LOUDNESS_EXPECT(exportedBuffer.getMagnitude(0, exportedBuffer.getNumSamples()) > 0.0f);

    // The same export while the caller keeps the processor suspended.
    processor.suspendProcessing(true);
    LOUDNESS_EXPECT(audioFile->exportFile(playbackState, referenceFile.getFile().getFullPathName().toRawUTF8(), false));
    LOUDNESS_EXPECT(processor.isSuspended());
    processor.suspendProcessing(false);
    const auto referenceReader = fixture.openAudioFile(referenceFile.getFile());
    LOUDNESS_EXPECT(referenceReader != nullptr);
    LOUDNESS_EXPECT(referenceReader->lengthInSamples == exportedReader->lengthInSamples);
    juce::AudioBuffer<float> referenceBuffer(static_cast<int>(referenceReader->numChannels),
                                             static_cast<int>(referenceReader->lengthInSamples));
    LOUDNESS_EXPECT(referenceReader->read(&referenceBuffer, 0, referenceBuffer.getNumSamples(), 0, true, true));
    float maxSampleDifference = 0.0f;
    bool differenceIsNumber = true;
    for (int c = 0; c < exportedBuffer.getNumChannels(); ++c)
        for (int i = 0; i < exportedBuffer.getNumSamples(); ++i)
        {
            const float difference = std::abs(exportedBuffer.getSample(c, i) - referenceBuffer.getSample(c, i));
            differenceIsNumber = differenceIsNumber && !std::isnan(difference);
            maxSampleDifference = std::max(maxSampleDifference, difference);
        }
    LOUDNESS_EXPECT(differenceIsNumber && maxSampleDifference <= 1.0e-6f);

    // A path that cannot be written, with the processor suspended by the caller or not.
    processor.suspendProcessing(resample);
    LOUDNESS_EXPECT(!audioFile->exportFile(playbackState, invalidOutput.getFullPathName().toRawUTF8(), false));
    LOUDNESS_EXPECT(!audioFile->getExportedFiles().contains(invalidOutput.getFullPathName()));
    LOUDNESS_EXPECT(processor.isSuspended() == resample);
    processor.suspendProcessing(false);
    LOUDNESS_EXPECT(!audioFile->isFileSaving());
    LOUDNESS_EXPECT(audioFile->getPlaybackChannelSet(playbackState) == channelSet);

    // An export a listener interrupts. Only the listener's own exception is expected here.
    processScratch();
    interruptExport = true;
    bool threw = false;
    try
    {
        exportTo(exportFile.getFile());
    }
    catch (const std::runtime_error& error)
    {
        if (std::string(error.what()) != interruptText)
            throw;
        threw = true;
    }
    LOUDNESS_EXPECT_TEXT(threw, "throw failure");
    LOUDNESS_EXPECT(!audioFile->getExportedFiles().contains(exportFile.getFile().getFullPathName()));
    interruptExport = false;
    LOUDNESS_EXPECT(!processor.isSuspended());
    LOUDNESS_EXPECT(!audioFile->isFileSaving());
    LOUDNESS_EXPECT(audioFile->getPlaybackChannelSet(playbackState) == channelSet);
    LOUDNESS_EXPECT(playbackState.getSampleRate() == playbackSampleRate);
    LOUDNESS_EXPECT(callbacksSuspended);

    // Playback afterwards is audible.
    restartPlayback();
    float playbackMagnitude = 0.0f;
    for (int b = 0; b < 32; ++b)
    {
        processScratch();
        playbackMagnitude = std::max(playbackMagnitude, magnitude(scratch));
    }
    LOUDNESS_EXPECT(playbackMagnitude > 0.0f);
    onMessageThread([&] { processor.closeAudioFile(); });
}
} // namespace LoudnessTestCases

void LoudnessTest::runExportSuspensionTest(bool resample)
{
    LoudnessTestCases::runExportSuspensionTest(*this, resample);
}
