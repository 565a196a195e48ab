// What users do, several steps in a row, through the real editor and processor on a (virtual)
// screen while a processing thread delivers audio as a host would: play a file, pick a preset
// with a file loaded, export a batch twice, keep a preset across homes. Each journey writes
// screenshots into build/screenshots for a person to look at; the checks are numbers.
#include "journeys/JourneySupport.h"

#include "qel_loudness/editor/LoudnessAudioFileExportDialog.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "settings/SettingsTestHome.h"
#include "support/LongAudioFiles.h"
#include "support/LoudnessTestAccess.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace journeys;
using B = PluginParamBool;
using F = PluginParamFloat;

constexpr double fileRate = 44100.0;

// Pink noise on the left, a rising sweep on the right (fixed seed), at 44.1 kHz.
bool writeMusic(const juce::File& file, double seconds)
{
    const auto frames = signals::framesOf(seconds, fileRate);
    return writeWav(
        file, fileRate,
        {signals::pinkNoise(7u, frames, 0.3), signals::logSweep(fileRate, 50.0, 12000.0, frames, -30.0, -12.0)});
}

juce::int64 positionOf(DisplayRig& rig)
{
    return rig.processor.getPlaybackState().getCurrentPosition();
}

bool playing(DisplayRig& rig)
{
    return rig.processor.getPlaybackState().isPlayingFlagSet();
}

// Open a file the way "Open file ..." hands the chosen files on, play it and watch the position
// and the display's history move, seek with the position bar, let it loop, stop; then drop
// another file on the editor, which replaces it.
TEST(Journey, OpenPlaySeekLoopStopAndDropAnother)
{
    TempFolder temp;
    const auto first = temp.file("first take.wav");
    const auto second = temp.file("second take.wav");
    // Long enough that playing never reaches the end before the seek, however slowly the steps
    // between run (a screenshot in an instrumented build takes seconds of the file's time), and
    // that after the seek the position stays between it and the end for longer than the message
    // thread, which watches it, may be held up on a loaded machine.
    constexpr double seekSeconds = 13.0;
    ASSERT_TRUE(writeMusic(first, 20.0));
    ASSERT_TRUE(writeMusic(second, 1.0));
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);

    standardOf(rig).loadChosenAudioFiles(juce::StringArray(first.getFullPathName()));
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    ASSERT_TRUE(testsupport::waitForFileRow(rig));
    auto* transport = standardOf(rig).getFileTransport();
    ASSERT_NE(transport, nullptr);
    EXPECT_TRUE(placed(transport));
    EXPECT_EQ(transport->getShownName(), "first take.wav");
    screenshot(rig, "journey-file-loaded");

    // Play: the position moves and the display's history receives the file's spectra.
    const auto spectraPushed = [&] {
        auto& engine = rig.processor.getEngine();
        const std::lock_guard lock(LoudnessTestAccess::historyMutex(engine));
        return LoudnessTestAccess::history(engine).getPushCount(0, 0, false);
    };
    const auto spectraBefore = spectraPushed();
    standardOf(rig).getPlayButton()->triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return positionOf(rig) > 20000; }, 10000));
    EXPECT_TRUE(playing(rig));
    EXPECT_GT(spectraPushed(), spectraBefore);
    screenshot(rig, "journey-file-playing");

    // Seek with the position bar (in seconds): playing goes on from there. The position
    // jumps there, where playing on from the old position would have moved in small steps (by
    // how much, on a slow machine, depends on how long each step of the loop takes).
    const auto beforeSeek = positionOf(rig);
    auto lastSeen = beforeSeek;
    juce::int64 longestStep = 0;
    standardOf(rig).getFileTransport()->getPositionBar().setValue(seekSeconds, juce::sendNotificationSync);
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] {
            const auto now = positionOf(rig);
            longestStep = std::max(longestStep, now - lastSeen);
            lastSeen = now;
            return now >= static_cast<juce::int64>(seekSeconds * fileRate);
        },
        5000))
        << "from " << beforeSeek << " to " << lastSeen << ", playing " << playing(rig);
    EXPECT_GT(longestStep, (static_cast<juce::int64>(seekSeconds * fileRate) - beforeSeek) / 2)
        << "from the seek, not the old position (" << beforeSeek << ")";

    // Loop on: the end of the file goes back to its start and playing goes on.
    auto& loop = standardOf(rig).getFileTransport()->getLoopButton();
    if (!loop.getToggleState())
        loop.triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return rig.processor.getEngine().getBool(B::playbackLoop); }, 2000));
    juce::int64 highest = 0;
    const bool wrapped = DisplayRig::pumpUntil(
        [&] {
            const auto now = positionOf(rig);
            highest = std::max(highest, now);
            return highest > static_cast<juce::int64>((seekSeconds + 0.5) * fileRate)
                   && now < static_cast<juce::int64>(fileRate);
        },
        15000);
    EXPECT_TRUE(wrapped) << "highest position " << highest;
    EXPECT_TRUE(playing(rig));

    // Stop: the position stays where it stopped.
    standardOf(rig).getStopButton()->triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return !playing(rig); }, 5000));
    const auto stoppedAt = positionOf(rig);
    DisplayRig::pump(300);
    EXPECT_EQ(positionOf(rig), stoppedAt);
    screenshot(rig, "journey-file-stopped");

    // A drop of another file replaces the loaded one.
    rig.getEditor()->filesDropped(juce::StringArray(second.getFullPathName()), 200, 200);
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] { return stateOf(rig) == AudioFileState::ready && rig.processor.getAudioFile().lengthInSamples == 44100; },
        60000));
    ASSERT_TRUE(testsupport::waitForFileRow(rig));
    EXPECT_EQ(standardOf(rig).getFileTransport()->getShownName(), "second take.wav");
    standardOf(rig).getCloseFileButton()->triggerClick();
    EXPECT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::none; }, 10000));
    rig.stopAudio();
}

// With a mono 44.1 kHz file loaded the user picks another preset, which closes the file: the
// engine then measures the host's live stereo input at 48 kHz again, with
// the host's latency, and a 1 kHz tone at -20 dBFS on the right channel alone reads -20 dBFS.
TEST(Journey, APresetWithAFileLoadedThenLiveInputReadsItsKnownLevel)
{
    TempFolder temp;
    const auto tone = temp.file("mono tone.wav");
    const auto frames = signals::framesOf(2.0, fileRate);
    ASSERT_TRUE(writeWav(tone, fileRate, {signals::sine(fileRate, 440.0, 0.5, frames)}));
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    rig.getEditor()->filesDropped(juce::StringArray(tone.getFullPathName()), 200, 200);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    ASSERT_EQ(rig.processor.getEngine().getSampleRate(), 44100.0f);
    ASSERT_EQ(rig.processor.getEngine().getPreparedInputCount(), 1);

    auto* presets = standardOf(rig).getPresetComboBox();
    ASSERT_NE(presets, nullptr);
    ASSERT_GT(presets->getNumItems(), 3);
    // Reset on load is on by default: the preset itself closes the file, and its row goes.
    standardOf(rig).loadPresetById(3);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::none; }, 10000));
    DisplayRig::pumpUntil([&] { return !placed(standardOf(rig).getCloseFileButton()); }, 10000);
    EXPECT_FALSE(placed(standardOf(rig).getCloseFileButton())) << "the file row is gone with the file";
    // The engine's deferred reactions to the preset (a re-preparation among them) have run.
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return testsupport::isSettled(*rig.getEditor()); }, 10000));

    // The host's format: what a processor that never saw the file reports with the same settings.
    LoudnessAudioProcessor reference(QEL_PRODUCT_IDENTIFIER);
    reference.setBusesLayout(rig.processor.getBusesLayout());
    reference.getEngine().copyStateFrom(&rig.processor.getEngine(), true);
    reference.setHostDetails(DisplayRig::sampleRate, DisplayRig::blockSize);
    reference.prepareToPlay(DisplayRig::sampleRate, DisplayRig::blockSize);
    auto& engine = rig.processor.getEngine();
    EXPECT_EQ(engine.getSampleRate(), static_cast<float>(DisplayRig::sampleRate));
    EXPECT_EQ(engine.getPreparedInputCount(), 2);
    EXPECT_EQ(engine.getMaxBlockSize(), DisplayRig::blockSize);
    EXPECT_EQ(rig.processor.getLatencySamples(), reference.getLatencySamples());
    EXPECT_EQ(engine.getLatencySamples(), reference.getEngine().getLatencySamples());

    // The known tone, right channel only, delivered by the processing thread.
    rig.stopAudio();
    const auto live = signals::framesOf(1.0, DisplayRig::sampleRate);
    rig.setMainInput(std::vector<float>(live, 0.0f),
                     signals::sine(DisplayRig::sampleRate, 1000.0, signals::dbToGain(-20.0), live, 0.0, 0.0));
    engine.resetMeters();
    const auto blocksBefore = rig.getBlocksProcessed();
    rig.startAudio(false);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return rig.getBlocksProcessed() > blocksBefore + 200; }, 20000));
    rig.stopAudio();
    const auto readouts = engine.getReadouts();
    EXPECT_NEAR(readouts.outputPeakDb, -20.0f, 0.2f);
    EXPECT_NEAR(readouts.outputPeakHoldDb, -20.0f, 0.2f);
    screenshot(rig, "journey-preset-then-live-tone");
}

// Three files loaded together, exported as a batch from the editor's export button and its
// dialog, twice: each output holds its own input's samples under its own name, and the file row
// names the file that stays loaded.
TEST(Journey, ThreeFilesExportedAsABatchTwice)
{
    TempFolder temp;
    const auto outputs = temp.file("exports");
    juce::StringArray paths;
    const char* const names[] = {"alpha", "beta", "gamma"};
    constexpr int frames = 9600;
    for (int i = 0; i < 3; ++i)
    {
        const auto file = temp.file(juce::String(names[i]) + ".wav");
        const auto left = signals::sine(DisplayRig::sampleRate, 200.0 * (i + 1), 0.1 * (i + 1), frames);
        ASSERT_TRUE(writeWav(file, DisplayRig::sampleRate, {left, std::vector<float>(frames, -0.05f * (i + 1))}));
        paths.add(file.getFullPathName());
    }
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    standardOf(rig).loadChosenAudioFiles(paths);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    ASSERT_TRUE(testsupport::waitForFileRow(rig));

    for (int batch = 1; batch <= 2; ++batch)
    {
        SCOPED_TRACE("batch " + juce::String(batch));
        outputs.deleteRecursively();
        auto& exported = rig.processor.getAudioFile().getExportedFiles();
        exported.clear();
        bool dialogSeen = false;
        whenReady([] { return findOnDesktop<LoudnessAudioFileExportDialog>() != nullptr; },
                  [&] {
                      auto* dialog = findOnDesktop<LoudnessAudioFileExportDialog>();
                      dialogSeen = true;
                      dialog->directoryEditor.setText(outputs.getFullPathName());
                      dialog->patternEditor.setText("%filename%-optimized");
                      if (batch == 1)
                          displaycheck::writeScreenshot(*dialog->getTopLevelComponent(), "journey-batch-dialog");
                      dialog->okButton.triggerClick();
                  });
        standardOf(rig).getExportFileButton()->triggerClick();
        ASSERT_TRUE(DisplayRig::pumpUntil([&] { return exported.size() == 3; }, 60000))
            << rig.processor.getLastExportError();
        ASSERT_TRUE(testsupport::waitForFileRow(rig)) << "the export's job ends and the row reads the player again";
        EXPECT_TRUE(dialogSeen);
        for (int i = 0; i < 3; ++i)
        {
            const auto output = outputs.getChildFile(juce::String(names[i]) + "-optimized.wav");
            const auto written = readWav(output);
            const auto input = readWav(juce::File(paths[i]));
            ASSERT_EQ(written.getNumChannels(), 2) << output.getFullPathName();
            ASSERT_GE(written.getNumSamples(), frames);
            float worst = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < frames; ++s)
                    worst = std::max(worst, std::abs(written.getSample(c, s) - input.getSample(c, s)));
            EXPECT_LT(worst, 1.0e-4f) << names[i] << ": its own input's samples";
        }
        const auto loadedName = juce::File(rig.processor.getAudioFile().paths[0]).getFileName();
        EXPECT_EQ(standardOf(rig).getFileTransport()->getShownName(), loadedName + " + 2 more");
        const int loaded = paths.indexOf(rig.processor.getAudioFile().paths[0]);
        ASSERT_GE(loaded, 0);
        EXPECT_NEAR(rig.processor.getAudioFile().samples.getSample(1, 100), -0.05f * static_cast<float>(loaded + 1),
                    1e-5f)
            << "the file row names the loaded file";
    }
    screenshot(rig, "journey-after-two-batches");
    rig.stopAudio();
}

// A user preset saved in the preset manager, parameters changed, the preset recalled, exported,
// and imported into a fresh home (another user, another machine): the same values each time.
TEST(Journey, AUserPresetSurvivesRecallExportAndImportIntoAFreshHome)
{
    TempFolder temp;
    const auto exportedFile = temp.file("journey.preset");
    constexpr float floorValue = -84.0f;
    constexpr float deltaValue = 4.0f;
    const auto selectRowNamed = [](LoudnessPresetManager& manager, Loudness& store, const juce::String& name) {
        const auto entries = LoudnessPresetStorage::getEntries(store, PresetType::preset);
        manager.getList().deselectAllRows();
        for (int row = 0; row < manager.getNumRows(); ++row)
            if (entries[row + manager.getHiddenRows()]["name"].toString() == name)
                manager.getList().selectRow(row, true, true);
        return manager.getList().getNumSelectedRows() == 1;
    };
    {
        ScopedTestHome home;
        DisplayRig rig;
        rig.openEditor();
        rig.startAudio(true);
        auto& store = rig.processor.getEngine();
        standardOf(rig).openPresetManager();
        DisplayRig::pump(300);
        auto* window = standardOf(rig).getManagerWindow(PresetType::preset);
        ASSERT_NE(window, nullptr);
        auto& manager = window->getManager();
        store.setFloat(F::loudnessMin, floorValue, false);
        store.setFloat(F::deltaX, deltaValue, false);
        ASSERT_TRUE(manager.saveEntryNamed("Journey").wasOk());
        DisplayRig::pump(200);
        displaycheck::writeScreenshot(*window, "journey-preset-manager");

        store.setFloat(F::loudnessMin, floorValue + 2.0f, false);
        store.setFloat(F::deltaX, deltaValue + 3.0f, false);
        ASSERT_TRUE(selectRowNamed(manager, store, "Journey"));
        manager.loadSelected();
        DisplayRig::pump(300);
        EXPECT_FLOAT_EQ(store.getFloat(F::loudnessMin), floorValue) << "recalled";
        EXPECT_FLOAT_EQ(store.getFloat(F::deltaX), deltaValue) << "recalled";

        ASSERT_TRUE(selectRowNamed(manager, store, "Journey"));
        ASSERT_TRUE(manager.exportTo(exportedFile).wasOk());
        rig.stopAudio();
    }
    ScopedTestHome freshHome;
    DisplayRig rig;
    rig.openEditor();
    auto& store = rig.processor.getEngine();
    EXPECT_NE(store.getFloat(F::loudnessMin), floorValue) << "a fresh home starts from the defaults";
    standardOf(rig).openPresetManager();
    DisplayRig::pump(300);
    auto* window = standardOf(rig).getManagerWindow(PresetType::preset);
    ASSERT_NE(window, nullptr);
    auto& manager = window->getManager();
    ASSERT_TRUE(manager.importFrom(exportedFile).wasOk());
    ASSERT_TRUE(selectRowNamed(manager, store, "Journey"));
    manager.loadSelected();
    DisplayRig::pump(300);
    EXPECT_FLOAT_EQ(store.getFloat(F::loudnessMin), floorValue);
    EXPECT_FLOAT_EQ(store.getFloat(F::deltaX), deltaValue);
    displaycheck::writeScreenshot(*window, "journey-preset-imported");
}
} // namespace

// Answers every large-file question the player asks with Cancel, as a user who did not mean to
// load so much, and keeps what each said. Polls the desktop from the message loop, so it answers
// inside the modal loop a load runs too.
class LargeFileQuestionDecliner : private juce::Timer
{
public:
    LargeFileQuestionDecliner() { startTimer(50); }
    ~LargeFileQuestionDecliner() override { stopTimer(); }

    juce::StringArray asked;

private:
    void timerCallback() override
    {
        auto* alert = findOnDesktop<juce::AlertWindow>([](juce::AlertWindow& box) {
            return box.isShowing() && box.getName() == LoudnessAudioFile::largeFileTitle;
        });
        if (alert == nullptr || alert == answered)
            return;
        answered = alert;
        asked.add(alert->getDescription());
        DisplayRig::writeScreenshot(alert->createComponentSnapshot(alert->getLocalBounds()),
                                    "journey-large-file-question");
        alert->triggerButtonClick(LoudnessAudioFile::largeFileCancel);
    }

    juce::Component::SafePointer<juce::AlertWindow> answered;
};

// A user opens a 25-minute podcast (an MP3 without a Xing frame, as lame -t and stream rips
// write them: nothing in it declares its length), plays it, then drops three hours of FLAC
// silence on the editor by mistake. The player asks before the samples pass its limit, naming
// the three hours the header declares, and the user cancels: the podcast stays loaded and plays
// on. The limit is 64 MB here, to keep the journey small (users meet it at 2 GB); the podcast is
// at its real size.
TEST(Journey, APodcastPlaysOnAfterTheUserDeclinesThreeHoursDroppedOnIt)
{
    TempFolder temp;
    const auto podcast = temp.file("podcast.mp3");
    ASSERT_TRUE(testsupport::makeJoinedMp3(temp.folder, podcast, 25 * 60));
    const auto podcastFrames = testsupport::framesDecodedByFfmpeg(podcast, 2);
    const auto silentWav = temp.file("silence.wav");
    ASSERT_TRUE(testsupport::writeSilentWav(silentWav, 8000, 1, juce::int64{8000} * 3 * 3600));
    const auto silence = temp.file("three hours.flac");
    ASSERT_TRUE(testsupport::encodeWithFlac(silentWav, silence, "-8"));

    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    const LargeFileQuestionDecliner user;
    standardOf(rig).loadChosenAudioFiles(juce::StringArray(podcast.getFullPathName()));
    // Loaded, or (what a user must not meet) asked about and declined.
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] {
            return stateOf(rig) == AudioFileState::ready
                   || (!user.asked.isEmpty() && !rig.processor.isFileJobRunning());
        },
        120000));
    ASSERT_EQ(stateOf(rig), AudioFileState::ready) << "asked: " << user.asked.joinIntoString(" | ");
    EXPECT_TRUE(user.asked.isEmpty()) << "a podcast's 506 MB are loaded without a question";
    auto& file = rig.processor.getAudioFile();
    EXPECT_EQ(file.lengthInSamples, podcastFrames) << "the frames ffmpeg decodes";
    DisplayRig::pump(300);
    EXPECT_EQ(standardOf(rig).getFileTransport()->getShownName(), "podcast.mp3");
    standardOf(rig).getPlayButton()->triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return positionOf(rig) > 20000; }, 10000));

    file.confirmAboveBytes = juce::int64{64} << 20;
    rig.getEditor()->filesDropped(juce::StringArray(silence.getFullPathName()), 200, 200);
    ASSERT_TRUE(
        DisplayRig::pumpUntil([&] { return !user.asked.isEmpty() && !rig.processor.isFileJobRunning(); }, 120000));
    // The alert's description is its title, then its message.
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_TRUE(user.asked[0].endsWith("Loading this audio file takes 330 MB of memory: it holds 3 hours 0 minutes of "
                                       "audio (8.0 kHz, 1 channel). Load it anyway?"))
        << user.asked[0];

    // Nothing changed: the podcast is loaded, shown and playing on.
    EXPECT_EQ(stateOf(rig), AudioFileState::ready);
    EXPECT_EQ(file.paths, juce::StringArray(podcast.getFullPathName()));
    EXPECT_EQ(file.lengthInSamples, podcastFrames);
    DisplayRig::pump(300);
    EXPECT_EQ(standardOf(rig).getFileTransport()->getShownName(), "podcast.mp3");
    const auto afterDecline = positionOf(rig);
    EXPECT_TRUE(DisplayRig::pumpUntil([&] { return positionOf(rig) > afterDecline + 20000; }, 10000))
        << "the podcast plays on";
    screenshot(rig, "journey-podcast-after-decline");
    rig.stopAudio();
}
