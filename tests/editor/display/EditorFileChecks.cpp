// Audio files reach the editor on a (virtual) screen: dropped on it or chosen for it, they load
// behind the progress window; the editor may be closed by the host while the window's modal loop
// runs. Fixtures are written by the checks (fixed seeds); a loaded editor is written as PNG into
// build/screenshots for a person to look at.
#include "audiofile/AudioFileFixtures.h"
#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "support/EditorFixture.h"
#include "support/Signals.h"
#include "support/UniqueFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace
{
using testsupport::placed;
using testsupport::stateOf;

const auto* const displayConnection = ::testing::AddGlobalTestEnvironment(new testsupport::DisplayConnection);

constexpr double fileRate = 44100.0;

// A folder of its own, removed afterwards, with a stereo float WAV of pink noise (left) and a
// rising sweep (right).
struct Fixture
{
    explicit Fixture(double seconds, const juce::String& name = "fixture.wav")
    {
        folder = testsupport::uniqueTempFolder("qel-editor-file");
        folder.createDirectory();
        file = folder.getChildFile(name);
        const auto frames = signals::framesOf(seconds, fileRate);
        written = audiofilefixtures::writeAudio(
            file, audiofilefixtures::Format::wavFloat, fileRate,
            {signals::pinkNoise(7u, frames, 0.3), signals::logSweep(fileRate, 50.0, 12000.0, frames, -30.0, -12.0)});
    }
    ~Fixture() { folder.deleteRecursively(); }

    juce::String path() const { return file.getFullPathName(); }

    juce::File folder, file;
    bool written = false;
};

// The alert windows on the desktop, as a screen reader lists them: their descriptions.
juce::StringArray alertDescriptions()
{
    juce::StringArray found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (alert->isShowing())
                found.add(alert->getDescription());
    return found;
}

juce::AlertWindow* firstAlert()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return alert;
    return nullptr;
}

// The area of a window as the X server shows it on the screen: mapped and viewable, read back
// from the root window (no compositor under Xvfb). Invalid when the server does not show it.
juce::Image screenOfWindow(juce::Component& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    juce::Image picture;
    const auto handle = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(window.getWindowHandle()));
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    ::Window child = 0;
    if (handle != 0 && XGetWindowAttributes(display, handle, &attributes) != 0 && attributes.map_state == IsViewable
        && XTranslateCoordinates(display, handle, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0)
    {
        if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, (unsigned) attributes.width,
                                      (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            picture = juce::Image(juce::Image::RGB, attributes.width, attributes.height, true);
            for (int row = 0; row < attributes.height; ++row)
                for (int column = 0; column < attributes.width; ++column)
                    picture.setPixelAt(column, row,
                                       juce::Colour(static_cast<juce::uint32>(
                                           0xff000000u | (XGetPixel(image, column, row) & 0xffffffu))));
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

// A drag of one file or more is taken (a refused one did nothing and said nothing): the first file
// loads, as the player takes one dropped file, and a note on the screen names the others.
TEST(EditorFiles, ADragLoadsItsFirstFileAndNamesTheOthers)
{
    Fixture fixture(0.5);
    ASSERT_TRUE(fixture.written);
    const auto other = fixture.folder.getChildFile("other.wav").getFullPathName();
    const auto third = fixture.folder.getChildFile("third.flac").getFullPathName();
    DisplayRig rig;
    rig.openEditor();
    auto& editor = *rig.getEditor();
    EXPECT_FALSE(editor.isInterestedInFileDrag({}));
    EXPECT_TRUE(editor.isInterestedInFileDrag({fixture.path()}));
    EXPECT_TRUE(editor.isInterestedInFileDrag({fixture.path(), other}));

    editor.filesDropped({fixture.path(), other, fixture.path(), third}, 10, 10);
    EXPECT_EQ(editor.getPendingFiles(), juce::StringArray(fixture.path()));
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    EXPECT_EQ(rig.processor.getAudioFile().paths, juce::StringArray(fixture.path()));
    ASSERT_TRUE(DisplayRig::pumpUntil([] { return !alertDescriptions().isEmpty(); }, 5000));
    EXPECT_EQ(alertDescriptions(),
              juce::StringArray("Open audio file. The player takes one dropped file at a time, the "
                                "first: fixture.wav. Not loaded: other.wav, third.flac."));
    auto* note = firstAlert();
    ASSERT_NE(note, nullptr);
    DisplayRig::pump(300);
    const auto shown = screenOfWindow(*note);
    ASSERT_TRUE(shown.isValid()) << "the note is on the X screen";
    DisplayRig::writeScreenshot(shown, "editor-drop-note");
    // Text on a plain background: more than one colour where the note stands.
    const auto corner = shown.getPixelAt(2, 2);
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); y += 2)
        for (int x = 0; x < shown.getWidth(); x += 2)
            differing += shown.getPixelAt(x, y) != corner ? 1 : 0;
    EXPECT_GT(differing, 50);
    note->exitModalState(0);
    ASSERT_TRUE(DisplayRig::pumpUntil([] { return alertDescriptions().isEmpty(); }, 5000));
    rig.processor.closeAudioFile();

    // One file: loaded, and no note.
    editor.filesDropped({fixture.path()}, 10, 10);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    DisplayRig::pump(300);
    EXPECT_TRUE(alertDescriptions().isEmpty());
    rig.processor.closeAudioFile();
}

TEST(EditorFiles, ADroppedFileLoadsOnceBehindTheProgressWindowAndClosesFromTheButton)
{
    Fixture fixture(3.0);
    ASSERT_TRUE(fixture.written);
    DisplayRig rig;
    rig.openEditor();
    auto& editor = *rig.getEditor();
    ASSERT_NE(editor.getFileJobUi(), nullptr);
    EXPECT_NE(dynamic_cast<PluginProgressWindowJobUi*>(editor.getFileJobUi().get()), nullptr);
    EXPECT_TRUE(rig.processor.hasFileJobUi());
    EXPECT_EQ(rig.processor.holdFileJobUi().get(), editor.getFileJobUi().get());

    // The same path twice before the load command runs is loaded once.
    editor.filesDropped(juce::StringArray(fixture.path()), 100, 100);
    editor.filesDropped(juce::StringArray(fixture.path()), 120, 100);
    EXPECT_EQ(editor.getPendingFiles(), juce::StringArray(fixture.path()));
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    ASSERT_TRUE(testsupport::waitForFileRow(rig));
    EXPECT_TRUE(editor.getPendingFiles().isEmpty());
    EXPECT_EQ(rig.processor.getAudioFile().paths, juce::StringArray(fixture.path()));
    EXPECT_EQ(rig.processor.getAudioFile().lengthInSamples, static_cast<juce::int64>(3 * fileRate));
    EXPECT_DOUBLE_EQ(rig.processor.getAudioFile().sampleRate, fileRate);
    EXPECT_GE(editor.getHandledCount(LoudnessAudioProcessorEditor::loadFilesCommand), 1);

    // The page shows "Close file" and the transport in place of "Open file ..." and "Reset meters".
    auto& standard = editor.getMainGui()->getStandard();
    auto* closeButton = standard.getCloseFileButton();
    EXPECT_TRUE(placed(closeButton));
    EXPECT_EQ(closeButton->getWidth(), 200);
    EXPECT_FALSE(placed(standard.getOpenFileButton()));
    EXPECT_FALSE(placed(standard.getResetButton()));
    auto* transport = standard.getFileTransport();
    ASSERT_NE(transport, nullptr);
    for (const juce::Component* part :
         {static_cast<juce::Component*>(standard.getPlayButton()),
          static_cast<juce::Component*>(standard.getStopButton()),
          static_cast<juce::Component*>(standard.getExportFileButton()), static_cast<juce::Component*>(transport)})
        EXPECT_TRUE(placed(part)) << part->getName();
    // One row, left to right, none over another.
    EXPECT_EQ(standard.getPlayButton()->getY(), closeButton->getY());
    EXPECT_EQ(transport->getY(), closeButton->getY());
    EXPECT_LT(closeButton->getRight(), standard.getPlayButton()->getX());
    EXPECT_LT(standard.getPlayButton()->getRight(), standard.getStopButton()->getX());
    EXPECT_LT(standard.getStopButton()->getRight(), standard.getExportFileButton()->getX());
    EXPECT_LT(standard.getExportFileButton()->getRight(), transport->getX());
    EXPECT_EQ(transport->getShownName(), "fixture.wav");

    // Play, with the host's audio running: the position moves; stop keeps it.
    rig.startAudio(true);
    EXPECT_FALSE(rig.processor.getPlaybackState().isPlayingFlagSet());
    standard.getPlayButton()->triggerClick();
    ASSERT_TRUE(
        DisplayRig::pumpUntil([&] { return rig.processor.getPlaybackState().getCurrentPosition() > 20000; }, 10000));
    EXPECT_TRUE(rig.processor.getPlaybackState().isPlayingFlagSet());
    // The page may have been rebuilt meanwhile: fetch the buttons again.
    standard.getStopButton()->triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return !rig.processor.getPlaybackState().isPlayingFlagSet(); }, 5000));
    const auto stoppedAt = rig.processor.getPlaybackState().getCurrentPosition();
    const auto stoppedText = LoudnessFileTransport::timeText(std::min<juce::int64>(stoppedAt, 3 * 44100), fileRate);
    // The row's timer reads the stopped player (and the position has had time to move, were it to).
    DisplayRig::pumpUntil([&] { return transport->getShownTime().startsWith(stoppedText); }, 10000);
    DisplayRig::pump(300);
    EXPECT_EQ(rig.processor.getPlaybackState().getCurrentPosition(), stoppedAt);
    EXPECT_TRUE(transport->getShownTime().startsWith(stoppedText)) << transport->getShownTime();
    rig.stopAudio();

    standard.getCloseFileButton()->triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::none; }, 10000));
    ASSERT_TRUE(testsupport::waitForFileRow(rig));
    EXPECT_TRUE(placed(standard.getOpenFileButton()));
    EXPECT_FALSE(placed(transport));
    EXPECT_FALSE(placed(standard.getPlayButton()));
    EXPECT_FALSE(placed(standard.getExportFileButton()));
}

// The host closes the editor while the progress window's modal loop runs the load: the job keeps
// the window's UI until it ends, the processor drops it, and the load completes.
struct CloseProbe
{
    DisplayRig* rig = nullptr; // null once the test is over: a message still queued does nothing
    std::weak_ptr<PluginFileJobUi> ui;
    AudioFileState stateWhenClosed = AudioFileState::none;
    bool uiAliveAfterClose = false;
    bool processorUiCleared = false;

    // Posted after the load command, so it runs inside the progress window's modal loop; it
    // posts itself again until the job has put the file into its loading state.
    static void closeWhileLoading(std::shared_ptr<CloseProbe> probe)
    {
        juce::MessageManager::callAsync([probe] {
            if (probe->rig == nullptr)
                return;
            const auto state = stateOf(*probe->rig);
            if (state == AudioFileState::none)
                return closeWhileLoading(probe);
            probe->stateWhenClosed = state;
            probe->rig->closeEditor();
            probe->uiAliveAfterClose = !probe->ui.expired();
            probe->processorUiCleared = !probe->rig->processor.hasFileJobUi();
        });
    }
};

TEST(EditorFiles, ClosingTheEditorDuringALoadLeavesNoDanglingWindowUi)
{
    // The probe closes the editor at its first look after the load began. On a busy machine the
    // job can read and analyse the whole file before the message thread gets that look (a
    // 30-second file often, a three-minute one beside a load of 8 on 8 cores): that attempt did
    // not test a close during a load, so the file is closed and dropped again, until one does.
    Fixture fixture(180.0);
    ASSERT_TRUE(fixture.written);
    DisplayRig rig;
    std::shared_ptr<CloseProbe> probe;
    struct Done
    {
        std::shared_ptr<CloseProbe>& probe;
        ~Done()
        {
            if (probe != nullptr)
                probe->rig = nullptr;
        }
    } done{probe};
    constexpr int attemptsAllowed = 10;
    int attempts = 0;
    while (attempts < attemptsAllowed && (probe == nullptr || probe->stateWhenClosed != AudioFileState::loading))
    {
        ++attempts;
        if (probe != nullptr)
        {
            probe->rig = nullptr;
            rig.processor.closeAudioFile();
            ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::none; }, 10000));
        }
        rig.openEditor();
        probe = std::make_shared<CloseProbe>();
        probe->ui = rig.getEditor()->getFileJobUi();
        ASSERT_FALSE(probe->ui.expired());
        probe->rig = &rig;
        rig.getEditor()->filesDropped(juce::StringArray(fixture.path()), 100, 100);
        CloseProbe::closeWhileLoading(probe);
        ASSERT_TRUE(DisplayRig::pumpUntil(
            [&] { return rig.getEditor() == nullptr && stateOf(rig) != AudioFileState::loading; }, 120000));
    }
    EXPECT_EQ(probe->stateWhenClosed, AudioFileState::loading)
        << "in " << attempts << " attempts the editor never closed while the file was loading";
    EXPECT_TRUE(probe->uiAliveAfterClose) << "the running job holds the window's UI";
    EXPECT_TRUE(probe->processorUiCleared) << "new jobs no longer find the closed editor's UI";
    EXPECT_TRUE(probe->ui.expired()) << "released once the job ended";
    EXPECT_EQ(stateOf(rig), AudioFileState::ready);
    EXPECT_EQ(rig.processor.getNumOpenEditors(), 0);

    // A new editor finds the loaded file and sets its own UI.
    rig.openEditor();
    ASSERT_TRUE(testsupport::waitForFileRow(rig));
    EXPECT_EQ(rig.processor.holdFileJobUi().get(), rig.getEditor()->getFileJobUi().get());
    EXPECT_TRUE(placed(rig.getEditor()->getMainGui()->getStandard().getCloseFileButton()));
    rig.processor.closeAudioFile();
}

// What a user sees with a file loaded, then playing: written for a person to look at.
TEST(EditorFiles, ScreenshotsWithALoadedFile)
{
    Fixture fixture(6.0, "A loaded file with a rather long name to see where it is cut off in the window.wav");
    ASSERT_TRUE(fixture.written);
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    rig.getEditor()->filesDropped(juce::StringArray(fixture.path()), 100, 100);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    // The file's row lies under the display, clear of every axis label (each panel has a level
    // axis at its right edge, which a row over the display covered), inside the page.
    const auto rowClearOfTheLabels = [&] {
        auto& standard = rig.getEditor()->getMainGui()->getStandard();
        auto& visualization = rig.visualization();
        const auto view = visualization.getViewArea();
        const auto strips = visualization.getAxisStrips();
        EXPECT_GE(strips.size(), 2u);
        for (const juce::Component* part : {static_cast<juce::Component*>(standard.getCloseFileButton()),
                                            static_cast<juce::Component*>(standard.getPlayButton()),
                                            static_cast<juce::Component*>(standard.getStopButton()),
                                            static_cast<juce::Component*>(standard.getExportFileButton()),
                                            static_cast<juce::Component*>(standard.getFileTransport())})
        {
            ASSERT_TRUE(placed(part));
            const auto bounds = visualization.getLocalArea(part->getParentComponent(), part->getBounds().toFloat());
            for (const auto& strip : strips)
                EXPECT_FALSE(bounds.intersects(strip.labelRect))
                    << part->getName() << " " << bounds.toString() << " over labels " << strip.labelRect.toString();
            EXPECT_GE(bounds.getY(), view.getBottom() + 4.0f) << part->getName() << " under the display";
            EXPECT_GE(bounds.getX(), view.getX());
            EXPECT_LE(bounds.getRight(), view.getRight());
            EXPECT_LE(bounds.getBottom(), (float) visualization.getHeight()) << part->getName();
        }
    };
    const auto shoot = [&](const char* name) {
        DisplayRig::pump(1500); // spectra on the screen for the picture
        // The axis strips come from the frames: the checks wait for them, not for a while.
        DisplayRig::pumpUntil(
            [&] {
                rig.frame().triggerRepaint();
                return rig.visualization().getAxisStrips().size() >= 2 && testsupport::fileRowCaughtUp(rig);
            },
            10000);
        rowClearOfTheLabels();
        testsupport::screenshot(rig, name, 0);
    };
    shoot("editor-loaded-file");
    rig.processor.seekAudioFile(-1);
    shoot("editor-loaded-file-playing");
    rig.stopAudio();
    rig.processor.closeAudioFile();
}
} // namespace
