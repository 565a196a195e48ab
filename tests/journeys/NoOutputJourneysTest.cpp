// A user without an audio output: a standalone app started with no device, or a host that
// released the plug-in. A loaded file cannot play, so play and a seek with the position bar are
// refused with a notice the user can read whole, and the display keeps the whole file's picture;
// a channel chosen in an earlier session still shows in the channel box. The checks are numbers
// (parameters, texts, bounds); what the screen shows of the same steps is checked on the X screen
// by the screen journeys.
#include "journeys/JourneySupport.h"

#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/pages/LoudnessPageRows.h"
#include "qel_loudness/spectrum/LoudnessHistory.h"
#include "support/LoudnessTestAccess.h"
#include "support/Signals.h"

namespace
{
using namespace journeys;
using I = PluginParamInt;

// Spectra the whole-file analysis left in the display's history (first channel, source).
float wholeFileSpectra(LoudnessAudioProcessor& processor)
{
    auto& engine = processor.getEngine();
    const std::lock_guard lock(LoudnessTestAccess::historyMutex(engine));
    return LoudnessTestAccess::history(engine).getSpectrumCount(0, 0);
}

// Play and a release of the position bar, each with no output open: refused alike, with the
// whole notice in the file-name box and in its tooltip; the player, the play button and the
// whole file's spectrum stay as they were. On every page with a display the file row gives the
// notice room to be read whole.
TEST(Journey, WithoutAnOutputPlayAndSeekAreRefusedWithANoticeReadWhole)
{
    TempFolder temp;
    const auto path = temp.file("take without output.wav");
    const auto frames = signals::framesOf(3.0, 44100.0);
    ASSERT_TRUE(writeWav(path, 44100.0, {signals::pinkNoise(11u, frames, 0.3), signals::pinkNoise(12u, frames, 0.3)}));
    DisplayRig rig;
    rig.processor.releaseResources(); // the device went, or never came
    ASSERT_FALSE(rig.processor.isAudioOutputOpen());
    rig.openEditor();
    standardOf(rig).loadChosenAudioFiles(juce::StringArray(path.getFullPathName()));
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    ASSERT_TRUE(testsupport::waitForFileRow(rig));
    auto* transport = standardOf(rig).getFileTransport();
    ASSERT_TRUE(placed(transport));
    const auto spectra = wholeFileSpectra(rig.processor);
    ASSERT_GT(spectra, 0.0f) << "the whole file was analysed";

    struct Action
    {
        const char* name;
        std::function<void()> act;
    };
    const Action actions[] = {
        {"play", [&] { standardOf(rig).getPlayButton()->triggerClick(); }},
        {"bar released at 2 s",
         [&] { standardOf(rig).getFileTransport()->getPositionBar().setValue(2.0, juce::sendNotificationSync); }},
    };
    for (const auto& action : actions)
    {
        SCOPED_TRACE(action.name);
        action.act();
        DisplayRig::pump(300);
        transport = standardOf(rig).getFileTransport();
        EXPECT_EQ(transport->getShownNotice(), LoudnessFileTransport::noOutputNotice);
        EXPECT_EQ(transport->getTooltip(), LoudnessFileTransport::noOutputNotice) << "the tooltip says the same";
        EXPECT_FALSE(rig.processor.getPlaybackState().isPlayingFlagSet());
        EXPECT_FALSE(standardOf(rig).getPlayButton()->getToggleState()) << "the play button stays dark";
        EXPECT_EQ(rig.processor.getPlaybackState().getCurrentPosition(), 0);
        EXPECT_EQ(transport->getShownTime(), "0:00.0 / 0:03.0");
        EXPECT_DOUBLE_EQ(transport->getPositionBar().getValue(), 0.0) << "the bar goes back to where the file stands";
        EXPECT_EQ(wholeFileSpectra(rig.processor), spectra) << "the display keeps the whole file's spectrum";
    }

    const auto font = createTextFont(13.0f);
    const auto noticeWidth = font.getStringWidthFloat(LoudnessFileTransport::noOutputNotice);
    for (const int tab : {LoudnessGuiStandard::spectrumTab, LoudnessGuiStandard::visualizationTab,
                          LoudnessGuiStandard::themeTab, LoudnessGuiStandard::settingsTab})
    {
        SCOPED_TRACE(tab);
        standardOf(rig).setMainTab(tab);
        DisplayRig::pump(200);
        transport = standardOf(rig).getFileTransport();
        ASSERT_TRUE(placed(transport));
        // The box draws its text 6 px in from either side.
        EXPECT_GE(static_cast<float>(transport->getNameArea().reduced(6, 0).getWidth()), noticeWidth);
        EXPECT_TRUE(transport->getParentComponent()->getLocalBounds().contains(transport->getBounds()));
    }
    screenshot(rig, "journey-no-output-notice");
}

// A session left with "Channel-select" on the second channel; the app starts again with no
// audio device, so the engine has no channels: the channel box still names the chosen channel,
// and lists the device's channels with the same one selected once a device opens.
TEST(Journey, ARestartWithoutADeviceKeepsTheSelectedChannelInTheChannelBox)
{
    juce::MemoryBlock saved;
    {
        LoudnessAudioProcessor before(QEL_PRODUCT_IDENTIFIER);
        before.getEngine().setInt(I::channelMode, ChannelModes::select, false);
        before.getEngine().setInt(I::channelIndex, 1, false);
        before.getStateInformation(saved);
    }
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_EQ(processor.getEngine().getInt(I::channelIndex), 1);
    ASSERT_FALSE(processor.isAudioOutputOpen());
    auto editor = testsupport::openEditor(processor);
    ASSERT_NE(editor, nullptr);
    editor->setSize(1024, 576);
    auto& standard = editor->getMainGui()->getStandard();
    standard.setMainTab(LoudnessGuiStandard::spectrumTab);
    testsupport::dispatchMessages(100);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    auto& box = standard.getPageRows()->getChannelComboBox();
    EXPECT_TRUE(placed(&box));
    EXPECT_EQ(box.getText(), "2");
    EXPECT_EQ(box.getSelectedId(), 2);

    // A device opens (stereo): its channels by name, the second still chosen.
    processor.setHostDetails(48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    standard.setMainTab(LoudnessGuiStandard::visualizationTab);
    standard.setMainTab(LoudnessGuiStandard::spectrumTab);
    testsupport::dispatchMessages(100);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_EQ(box.getNumItems(), 2);
    EXPECT_EQ(box.getSelectedId(), 2);
    EXPECT_EQ(processor.getEngine().getInt(I::channelIndex), 1) << "showing never writes";
    editor.reset();
    processor.releaseResources();
}
} // namespace
