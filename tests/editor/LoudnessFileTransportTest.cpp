#include "qel_loudness/editor/LoudnessFileTransport.h"

#include "audiofile/AudioFileFixtures.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace audiofilefixtures;

TEST(LoudnessFileTransport, TimesReadInTenthsCutNeverRounded)
{
    struct Row
    {
        juce::int64 frames;
        double rate;
        const char* text;
    };
    const Row rows[] = {
        {0, 48000.0, "0:00.0"},
        {4799, 48000.0, "0:00.0"}, // 0.09998 s: cut, not rounded up
        {4800, 48000.0, "0:00.1"},
        {44100 * 65 + 11025, 44100.0, "1:05.2"},
        {static_cast<juce::int64>(44100) * 3599 + 44099, 44100.0, "59:59.9"},
        {static_cast<juce::int64>(48000) * 3600, 48000.0, "1:00:00.0"},
        {static_cast<juce::int64>(48000) * (3600 * 10 + 61), 48000.0, "10:01:01.0"},
        {-5, 48000.0, "0:00.0"},
        {1000, 0.0, "-"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessFileTransport::timeText(row.frames, row.rate), row.text) << row.frames << " at " << row.rate;
}

// Several files chosen at once: the player holds the first, the box names it and says how many
// more are loaded, and its tooltip names them all; one file is named alone; none, nothing.
TEST(LoudnessFileTransport, SaysHowManyFilesAreLoaded)
{
    TempFolder temp;
    FileProcessor p;
    LoudnessFileTransport transport(p.processor);
    transport.setBounds(0, 0, 480, 22);
    juce::StringArray paths;
    for (const char* name : {"take 1.wav", "take 2.wav", "take 3.wav"})
    {
        const auto path = temp.file(name);
        ASSERT_TRUE(writeAudio(path, Format::wavFloat, 44100.0, {signals::noise(5u, 4410, 0.2)}));
        paths.add(path.getFullPathName());
    }
    struct Row
    {
        int files;
        const char* name;
        const char* tip;
    };
    const Row rows[] = {
        {3, "take 1.wav + 2 more", "3 audio files are loaded: take 1.wav (in the player), take 2.wav, take 3.wav"},
        {2, "take 1.wav + 1 more", "2 audio files are loaded: take 1.wav (in the player), take 2.wav"},
        {1, "take 1.wav", "take 1.wav"},
    };
    for (const auto& row : rows)
    {
        juce::StringArray chosen(paths);
        chosen.removeRange(row.files, paths.size());
        ASSERT_TRUE(p.processor.loadAudioFiles(chosen)) << row.files;
        transport.refresh();
        EXPECT_EQ(transport.getShownName(), row.name);
        EXPECT_EQ(transport.getTooltip(), row.tip);
    }
    p.processor.closeAudioFile();
    transport.refresh();
    EXPECT_TRUE(transport.getShownName().isEmpty());
    EXPECT_TRUE(transport.getTooltip().isEmpty());
}

// The strip follows the player and the loop parameter, and its bar seeks where it is released.
TEST(LoudnessFileTransport, FollowsThePlayerAndSeeksFromItsBar)
{
    TempFolder temp;
    FileProcessor p;
    LoudnessFileTransport transport(p.processor);
    transport.setBounds(0, 0, 480, 22);

    transport.refresh();
    EXPECT_TRUE(transport.getShownName().isEmpty()) << "no file: nothing shown";
    EXPECT_TRUE(transport.getShownTime().isEmpty());
    EXPECT_FALSE(transport.getPositionBar().isEnabled());

    const auto path = temp.file("Drum loop.wav");
    const auto frames = static_cast<int>(signals::framesOf(1.5, 44100.0));
    ASSERT_TRUE(
        writeAudio(path, Format::wavFloat, 44100.0, {signals::noise(3u, static_cast<std::size_t>(frames), 0.2)}));
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));
    transport.refresh();
    EXPECT_EQ(transport.getShownName(), "Drum loop.wav");
    EXPECT_EQ(transport.getShownTime(), "0:00.0 / 0:01.5");
    EXPECT_TRUE(transport.getPositionBar().isEnabled());
    EXPECT_DOUBLE_EQ(transport.getPositionBar().getMaximum(), frames / 44100.0);
    EXPECT_FALSE(p.player().isPlayingFlagSet()) << "a loaded file waits for play";

    // The strip's parts side by side, the name left of the bar and the time at the right end.
    EXPECT_EQ(transport.getTimeArea().getRight(), 480);
    EXPECT_LE(transport.getPositionBar().getRight(), transport.getTimeArea().getX());
    EXPECT_LE(transport.getNameArea().getRight(), transport.getPositionBar().getX());
    EXPECT_GT(transport.getNameArea().getWidth(), 160);

    // Loop: the toggle writes the parameter (undoably), and a change from elsewhere shows.
    transport.getLoopButton().triggerClick(); // posted
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(p.engine().getBool(B::playbackLoop));
    p.engine().setBool(B::playbackLoop, false, false);
    transport.refresh();
    EXPECT_FALSE(transport.getLoopButton().getToggleState());

    // Releasing the bar at 1.0 s plays from there, rounded down to whole hops.
    transport.getPositionBar().setValue(1.0, juce::sendNotificationSync);
    EXPECT_TRUE(p.player().isPlayingFlagSet());
    EXPECT_EQ(p.player().getCurrentPosition(), hop * (44100 / hop));
    EXPECT_EQ(transport.getShownTime(), LoudnessFileTransport::timeText(hop * (44100 / hop), 44100.0) + " / 0:01.5");

    // Playing moves the shown position on; stopping keeps it. The host's transport is stopped
    // (no play head) and loading switched live monitoring off: the playing file still counts as
    // playing, or the engine would not analyse what the user hears.
    EXPECT_FALSE(p.engine().getBool(B::liveMonitoring));
    for (int b = 0; b < 20; ++b)
        p.block();
    EXPECT_EQ(p.engine().getPlaybackState(), PlaybackStates::playingFile);
    transport.refresh();
    const auto playedTo = p.player().getCurrentPosition();
    EXPECT_GT(playedTo, hop * (44100 / hop));
    EXPECT_EQ(transport.getPositionBar().getValue(),
              static_cast<double>(std::min<juce::int64>(playedTo, frames)) / 44100.0);
    p.processor.stopAudioFile();
    EXPECT_FALSE(p.player().isPlayingFlagSet());
    p.block();
    EXPECT_EQ(p.player().getCurrentPosition(), playedTo);
    EXPECT_EQ(p.engine().getPlaybackState(), PlaybackStates::stopped);

    // Closed: the strip empties again.
    p.processor.closeAudioFile();
    transport.refresh();
    EXPECT_TRUE(transport.getShownName().isEmpty());
    EXPECT_FALSE(transport.getPositionBar().isEnabled());
}

// Play without an audio output (the standalone app with no device open, or a host that released
// the plug-in): nothing could play, so the strip says so in place of the name, and the player
// and what the display shows of the whole file stay as they were. Once an output is open, play
// plays, and the play button shows it pressed for as long as the file plays.
TEST(LoudnessFileTransport, PlayWithoutAnOutputSaysSoAndPlayShowsOnItsButton)
{
    TempFolder temp;
    FileProcessor p;
    p.processor.releaseResources();
    ASSERT_FALSE(p.processor.isAudioOutputOpen());
    LoudnessFileTransport transport(p.processor);
    transport.setBounds(0, 0, 480, 22);
    juce::TextButton playButton;
    playButton.onClick = [&] { transport.play(); };
    transport.setPlayButton(&playButton);
    const auto path = temp.file("take.wav");
    ASSERT_TRUE(writeAudio(path, Format::wavFloat, 44100.0, {signals::noise(4u, 44100, 0.2)}));
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));
    transport.refresh();
    const auto stateBefore = p.engine().getPlaybackState();

    playButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(transport.getShownNotice(), LoudnessFileTransport::noOutputNotice);
    EXPECT_FALSE(p.player().isPlayingFlagSet());
    EXPECT_EQ(p.engine().getPlaybackState(), stateBefore) << "the display keeps what it showed";
    EXPECT_EQ(p.player().getCurrentPosition(), 0);
    EXPECT_FALSE(playButton.getToggleState());
    transport.refresh();
    EXPECT_EQ(transport.getShownNotice(), LoudnessFileTransport::noOutputNotice) << "said until an output opens";

    p.processor.setHostDetails(48000.0, hostBlock);
    p.processor.prepareToPlay(48000.0, hostBlock);
    transport.refresh();
    EXPECT_TRUE(transport.getShownNotice().isEmpty());
    playButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(p.player().isPlayingFlagSet());
    EXPECT_TRUE(playButton.getToggleState()) << "pressed while playing";
    p.processor.stopAudioFile();
    transport.refresh();
    EXPECT_FALSE(playButton.getToggleState());
    EXPECT_TRUE(playButton.isToggleable());
    p.processor.closeAudioFile();
}

// Runs jobs on the calling thread and lets the strip refresh at every status, as the progress
// window's modal loop runs the strip's timer while a job's thread writes the file's fields.
class RefreshingJobUi : public PluginFileJobUi, private PluginFileJobProgress
{
public:
    explicit RefreshingJobUi(LoudnessFileTransport& strip) : transport(strip) {}
    bool runJob(const juce::String&, const Job& job) override { return job ? job(*this) : false; }
    juce::StringArray chooseFilesToOpen(const juce::String&, const juce::String&) override { return {}; }
    void setWindowTitle(const juce::String&) override {}

    juce::StringArray namesDuringJob;

private:
    bool hasWindow() const override { return false; }
    void setStatusMessage(const juce::String&) override
    {
        transport.refresh();
        namesDuringJob.add(transport.getShownName());
    }
    void setProgress(double) override {}
    bool threadShouldExit() const override { return false; }

    LoudnessFileTransport& transport;
};

TEST(LoudnessFileTransport, ReadsNothingOfTheFileWhileALoadRunsItsJob)
{
    TempFolder temp;
    FileProcessor p;
    LoudnessFileTransport transport(p.processor);
    const auto first = temp.file("first.wav");
    const auto second = temp.file("second.wav");
    ASSERT_TRUE(writeAudio(first, Format::wavFloat, 48000.0, {signals::noise(5u, 4800, 0.2)}));
    ASSERT_TRUE(writeAudio(second, Format::wavFloat, 44100.0, {signals::noise(6u, 88200, 0.2)}));
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(first.getFullPathName())));
    transport.refresh();
    ASSERT_EQ(transport.getShownName(), "first.wav");

    RefreshingJobUi ui(transport);
    p.processor.setFileJobUi(&ui);
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(second.getFullPathName())));
    p.processor.setFileJobUi(&p.ui);
    ASSERT_FALSE(ui.namesDuringJob.isEmpty()) << "the job showed statuses";
    for (const auto& name : ui.namesDuringJob)
        EXPECT_EQ(name, "first.wav") << "the strip kept what it showed while the job ran";
    transport.refresh();
    EXPECT_EQ(transport.getShownName(), "second.wav");
    EXPECT_EQ(transport.getShownTime(), "0:00.0 / 0:02.0");
}
} // namespace
