// Window, holder and application checks that need a display: run under xvfb-run by ctest as one
// GoogleTest process (see CMakeLists.txt in this folder).
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/standalone/PluginStandaloneWindow.h"
#include "qel_common/tests/PluginTestGui.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include "support/CapturingLogger.h"
#include "support/FileSizeLimit.h"
#include "support/MessageLoop.h"
#include "support/Screenshots.h"
#include "support/StandaloneProcess.h"
#include "support/StateTexts.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

namespace
{
// This process runs as the standalone application does: JUCE then installs its X error handlers
// (a bare X server without a window manager lacks atoms that windows set) and the processor takes
// the standalone bus layout. Set before main, so before JUCE's window system starts.
const bool runsAsStandaloneApplication = [] {
    juce::JUCEApplicationBase::createInstance = &testsupport::noApplication;
    return true;
}();

// A settings store of its own in a fresh folder.
class SettingsFile
{
public:
    SettingsFile()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "window-check";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        settings = std::make_unique<juce::PropertiesFile>(options);
    }
    ~SettingsFile()
    {
        settings.reset();
        folder.deleteRecursively();
    }

    juce::File folder = testsupport::uniqueTempFolder("window-check");
    std::unique_ptr<juce::PropertiesFile> settings;
};

std::unique_ptr<PluginStandaloneFilterWindow> makeWindow(juce::PropertySet& settings, int* resets = nullptr,
                                                         int* closes = nullptr)
{
    return std::make_unique<PluginStandaloneFilterWindow>(
        "QEL Prismeter", juce::Colours::darkgrey, std::make_unique<PluginStandalonePluginHolder>(&settings),
        [resets] {
            if (resets != nullptr)
                ++*resets;
        },
        [closes] {
            if (closes != nullptr)
                ++*closes;
        });
}

int editorWidthOf(juce::AudioProcessor* processor)
{
    auto* product = dynamic_cast<LoudnessAudioProcessor*>(processor);
    return product != nullptr ? product->width : -1;
}

TEST(StandaloneWindow, ShowsTheEditorUnderItsOwnOptionsButton)
{
    SettingsFile file;
    int closes = 0;
    auto window = makeWindow(*file.settings, nullptr, &closes);
    auto* processor = window->getAudioProcessor();
    ASSERT_NE(dynamic_cast<LoudnessAudioProcessor*>(processor), nullptr) << "the product's processor";
    ASSERT_NE(processor->getActiveEditor(), nullptr) << "its editor is the window's content";
    EXPECT_TRUE(window->getContentComponent()->isParentOf(processor->getActiveEditor()));

    auto& options = window->getOptionsButton();
    EXPECT_EQ(options.getButtonText(), "Options");
    EXPECT_TRUE(options.isVisible());
    EXPECT_EQ(options.getBounds(), juce::Rectangle<int>(8, 6, 60, window->getTitleBarHeight() - 8));

    window->closeButtonPressed();
    EXPECT_EQ(closes, 1) << "the close button runs the close callback";

    window->setTopLeftPosition(40, 50);
    window.reset();
    EXPECT_EQ(file.settings->getIntValue("windowX", -100), 40);
    EXPECT_EQ(file.settings->getIntValue("windowY", -100), 50);
    EXPECT_TRUE(file.settings->containsKey("shouldMuteInput")) << "the holder stores the mute value on destruction";
}

// Where a grown window is moved to stay in the work area (here 0,30 1600x940, a panel above it):
// only as far as it reaches out, and a window larger than the area keeps its top-left corner in.
TEST(StandaloneWindow, AGrownWindowIsMovedIntoTheWorkArea)
{
    const juce::Rectangle<int> area{0, 30, 1600, 940};
    struct Case
    {
        const char* what;
        juce::Rectangle<int> window;
        juce::Point<int> placed;
    };
    const Case cases[] = {
        {"inside: stays", {284, 180, 1032, 640}, {284, 180}},
        {"on the edges: stays", {568, 330, 1032, 640}, {568, 330}},
        {"past the right and bottom edges", {284, 180, 1548, 960 - 30}, {52, 40}},
        {"past the right edge only", {900, 100, 1032, 640}, {568, 100}},
        {"above the area", {100, 0, 1032, 640}, {100, 30}},
        {"wider and taller than the area", {200, 200, 2064, 1200}, {0, 30}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginStandaloneFilterWindow::workAreaPosition(c.window, area), c.placed) << c.what;
}

TEST(StandaloneWindow, RebuildKeepsAKeptStateAndForgetsFilterState)
{
    SettingsFile file;
    auto window = makeWindow(*file.settings);
    auto* holder = dynamic_cast<PluginStandalonePluginHolder*>(window->getPluginHolder());
    ASSERT_NE(holder, nullptr);
    auto* before = window->getAudioProcessor();
    dynamic_cast<LoudnessAudioProcessor&>(*before).width = 1300;
    file.settings->setValue("filterState", "abc");

    juce::MemoryBlock state;
    before->getStateInformation(state);
    holder->keepStateForRebuild(state);
    window->detachPlugin();
    window->resetToDefaultState();

    EXPECT_EQ(editorWidthOf(window->getAudioProcessor()), 1300) << "the kept state reaches the new processor";
    EXPECT_FALSE(file.settings->containsKey("filterState"));
    EXPECT_NE(window->getAudioProcessor()->getActiveEditor(), nullptr) << "a new editor is shown";

    // Without a kept state the rebuilt processor starts from its defaults.
    window->resetToDefaultState();
    EXPECT_EQ(editorWidthOf(window->getAudioProcessor()), 1024);
}

TEST(StandaloneApplication, RebuildAndResetInsideTheOpenWindow)
{
    LoudnessStandaloneFilterApp app;
    EXPECT_EQ(app.getApplicationName(), "QEL Prismeter");
    EXPECT_EQ(app.getApplicationVersion(), "6.0.3");
    EXPECT_TRUE(app.moreThanOneInstanceAllowed());

    EXPECT_EQ(app.rebuildWindow(false, nullptr).getErrorMessage(), "The standalone window is unavailable");

    const juce::ArgumentList noArguments{juce::String(), juce::StringArray()};
    ASSERT_TRUE(app.openMainWindow(noArguments).wasOk());
    auto* window = dynamic_cast<PluginStandaloneFilterWindow*>(app.getMainWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(app.findOptionsButton(), &window->getOptionsButton());

    dynamic_cast<LoudnessAudioProcessor&>(*app.getProcessor()).width = 1500;
    bool actionRan = false;
    const auto kept = app.rebuildWindow(false, [&] {
        actionRan = true;
        EXPECT_EQ(window->getContentComponent(), nullptr) << "the action runs with the editor gone";
        return juce::Result::fail("action failed");
    });
    EXPECT_TRUE(actionRan);
    EXPECT_EQ(kept.getErrorMessage(), "action failed") << "the action's result is returned";
    EXPECT_EQ(editorWidthOf(app.getProcessor()), 1500) << "a rebuild keeps the processor's state";

    auto* settings = app.getSettings();
    settings->setValue("windowX", 10);
    settings->setValue("windowY", 20);
    app.saveFilterState();
    EXPECT_TRUE(settings->containsKey("filterState"));

    app.resetToDefaults();
    EXPECT_EQ(editorWidthOf(app.getProcessor()), 1024) << "a reset gives a fresh processor";
    EXPECT_FALSE(settings->containsKey("filterState"));
    EXPECT_FALSE(settings->containsKey("windowX"));
    EXPECT_FALSE(settings->containsKey("windowY"));

    app.shutdown();
    EXPECT_EQ(app.getMainWindow(), nullptr);
}

TEST(StandaloneApplication, ItsLookAndFeelManagerServesTheWholeProcess)
{
    {
        LoudnessStandaloneFilterApp app;
        auto* manager = &app.getLookAndFeelManager();
        EXPECT_EQ(getProcessLookAndFeelManager(), manager) << "registered while the application lives";

        const juce::ArgumentList noArguments{juce::String(), juce::StringArray()};
        ASSERT_TRUE(app.openMainWindow(noArguments).wasOk());
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &manager->getLookAndFeel(3))
            << "the output key's instance is JUCE's default";
        auto* processor = dynamic_cast<LoudnessAudioProcessor*>(app.getProcessor());
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(static_cast<LoudnessInterfaceManager*>(processor)->lookAndFeelManager, manager)
            << "the engine draws with it";
        // The engine's theme reached the application's manager without any preparation.
        EXPECT_NE(manager->getColour(1), juce::Colour());

        app.shutdown();
        EXPECT_EQ(dynamic_cast<PluginLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    }
    EXPECT_EQ(getProcessLookAndFeelManager(), nullptr) << "unregistered with the application";
}

// "Load a saved state..." goes through the state file loader: a state the processor refuses is
// reported with its reason and changes nothing; an accepted one is applied.
TEST(StandaloneWindow, LoadingAStateFileReportsWhatTheProcessorRefuses)
{
    SettingsFile file;
    auto window = makeWindow(*file.settings);
    auto* processor = window->getAudioProcessor();
    dynamic_cast<LoudnessAudioProcessor&>(*processor).width = 1300;
    juce::MemoryBlock before;
    processor->getStateInformation(before);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* messageStart;
    } rows[] = {
        {"unclosed.preset", stateTexts::binaryXml("<QELPrismeter editorWidth=\"1400\">"),
         "State file could not be loaded: "},
        {"elements.preset",
         stateTexts::binaryXml("<QELPrismeter>" + stateTexts::repeated("<a/>", 300) + "</QELPrismeter>"),
         "State file could not be loaded: "},
        {"deep.preset", stateTexts::binaryXml("<QELPrismeter>" + stateTexts::repeated("<a>", 100000)),
         "State file could not be loaded: "},
        {"empty.preset", juce::MemoryBlock(), "State file is empty: "},
    };
    ASSERT_TRUE(file.folder.createDirectory().wasOk());
    for (const auto& row : rows)
    {
        const auto stateFile = file.folder.getChildFile(row.name);
        // Writing no bytes would delete the file instead of leaving an empty one.
        ASSERT_TRUE(row.bytes.isEmpty() ? stateFile.create().wasOk()
                                        : stateFile.replaceWithData(row.bytes.getData(), row.bytes.getSize()));
        const auto loaded = window->loadStateFile(stateFile);
        EXPECT_TRUE(loaded.failed()) << row.name;
        EXPECT_TRUE(loaded.getErrorMessage().startsWith(row.messageStart))
            << row.name << ": " << loaded.getErrorMessage();
        juce::MemoryBlock after;
        processor->getStateInformation(after);
        EXPECT_EQ(after, before) << row.name;
    }

    const auto good = file.folder.getChildFile("good.preset");
    const auto goodBytes = stateTexts::binaryXml("<QELPrismeter editorWidth=\"1400\"/>");
    ASSERT_TRUE(good.replaceWithData(goodBytes.getData(), goodBytes.getSize()));
    EXPECT_TRUE(window->loadStateFile(good).wasOk());
    EXPECT_EQ(editorWidthOf(window->getAudioProcessor()), 1400);
}

template <typename Wanted>
Wanted* findIn(juce::Component& parent)
{
    if (auto* found = dynamic_cast<Wanted*>(&parent))
        return found;
    for (auto* child : parent.getChildren())
        if (auto* found = findIn<Wanted>(*child))
            return found;
    return nullptr;
}

// A top-level window of the kind, once the message loop has shown it.
template <typename Wanted>
Wanted* waitForTopLevel()
{
    Wanted* found = nullptr;
    testsupport::dispatchUntil([&found] {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && found == nullptr; ++i)
            found = dynamic_cast<Wanted*>(juce::TopLevelWindow::getTopLevelWindow(i));
        return found != nullptr;
    });
    return found;
}

// "Save current state..." is the product's: its chooser saves, warns before overwriting and
// starts at the last state file; the state goes through the durable writer. On a disk that does
// not take every byte the file keeps its bytes and a box says so (JUCE's own save renamed the cut
// file over the old one and said nothing).
TEST(StandaloneWindow, SavingTheStateOnAFullDiskKeepsTheFileAndSaysSo)
{
    SettingsFile file;
    auto window = makeWindow(*file.settings);
    window->setVisible(true);
    const auto states = file.folder.getChildFile("states");
    ASSERT_TRUE(states.createDirectory().wasOk());
    const auto target = states.getChildFile("mix.preset");
    const juce::String old = juce::String::repeatedString("old state ", 300);
    ASSERT_TRUE(target.replaceWithData(old.toRawUTF8(), old.getNumBytesAsUTF8()));
    juce::MemoryBlock state;
    window->getAudioProcessor()->getStateInformation(state);
    ASSERT_GT(state.getSize(), 1u);

    juce::Result saved = juce::Result::ok();
    {
        testsupport::ScopedFileSizeLimit limit(static_cast<juce::int64>(state.getSize()) - 1);
        saved = window->saveChosenStateFile(target);
    }
    EXPECT_TRUE(saved.failed());
    EXPECT_EQ(target.loadFileAsString(), old) << "the file keeps every byte";
    EXPECT_EQ(states.getNumberOfChildFiles(juce::File::findFiles), 1) << "no temporary is left beside it";
    EXPECT_EQ(file.settings->getValue("lastStateFile"), target.getFullPathName());

    auto* box = waitForTopLevel<juce::AlertWindow>();
    ASSERT_NE(box, nullptr) << "a box tells the user";
    EXPECT_EQ(box->getName(), "Error whilst saving");
    // The box's description is its title and its message.
    EXPECT_TRUE(box->getDescription().contains("Couldn't write to the specified file!")) << box->getDescription();
    EXPECT_TRUE(box->getDescription().contains("File too large")) << box->getDescription();
    displaycheck::writeScreenshot(*box, "standalone-save-state-failed");
    box->exitModalState(0);
    testsupport::dispatchMessages(200);

    ASSERT_TRUE(window->saveChosenStateFile(target).wasOk());
    juce::MemoryBlock written;
    ASSERT_TRUE(target.loadFileAsData(written));
    EXPECT_EQ(written, state);

    // The chooser the menu item opens.
    window->askUserToSaveState();
    auto* chooser = waitForTopLevel<juce::FileChooserDialogBox>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->getName(), "Save current state");
    auto* browser = findIn<juce::FileBrowserComponent>(*chooser);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isSaveMode());
    EXPECT_EQ(browser->getRoot(), states) << "it starts where the last state file is";
    chooser->exitModalState(0);
    testsupport::dispatchMessages(200);
}

// The application's own settings file is checked before JUCE reads it: a file nested far too
// deep is kept aside and the window opens with the defaults.
TEST(StandaloneApplication, ADamagedSettingsFileIsKeptAsideAndTheWindowOpens)
{
    const auto settingsFile = juce::File("~/.config/QEL Prismeter.settings");
    const auto backup = settingsFile.getSiblingFile("QEL Prismeter.settings.bak");
    settingsFile.getParentDirectory().createDirectory();
    backup.deleteFile();
    const juce::String damaged = "<?xml version=\"1.0\"?><PROPERTIES>" + juce::String::repeatedString("<a>", 100000);
    ASSERT_TRUE(settingsFile.replaceWithText(damaged));

    {
        LoudnessStandaloneFilterApp app;
        const juce::ArgumentList noArguments{juce::String(), juce::StringArray()};
        ASSERT_TRUE(app.openMainWindow(noArguments).wasOk());
        EXPECT_TRUE(app.wasSettingsFileDamaged());
        EXPECT_NE(app.getSettings(), nullptr);
        EXPECT_EQ(backup.loadFileAsString(), damaged) << "kept byte for byte";
        app.shutdown();
    }
    EXPECT_NE(settingsFile.loadFileAsString(), damaged);
    backup.deleteFile();
}

// JUCE 7.0.5's XML reader swallowed the quote after "&#x" and then read what the checks in front
// of it took for a value as 200,000 nested elements; and JUCE's plug-in holder hands the audio
// device setup to that reader, which never returned from an instruction followed by text. Either
// file stopped the application at every start. The settings reader refuses the first (kept
// aside), and the holder is given the second only as the toolkit's writer writes what it holds.
TEST(StandaloneApplication, SettingsTheToolkitsReaderNeverReturnedFromOpenTheWindow)
{
    const auto settingsFile = juce::File("~/.config/QEL Prismeter.settings");
    const auto backup = settingsFile.getSiblingFile("QEL Prismeter.settings.bak");
    const struct
    {
        const char* name;
        juce::String text;
        bool damaged;
    } rows[] = {
        {"200,000 levels hidden behind \"&#x\"",
         "<PROPERTIES a=\"&#x\" b=\"" + juce::String::repeatedString("<x>", 200000) + "\"/>", true},
        {"an instruction followed by text as the audio device setup",
         "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/></PROPERTIES>", false},
    };
    for (const auto& row : rows)
    {
        settingsFile.getParentDirectory().createDirectory();
        backup.deleteFile();
        ASSERT_TRUE(settingsFile.replaceWithText(row.text)) << row.name;
        {
            LoudnessStandaloneFilterApp app;
            const juce::ArgumentList noArguments{juce::String(), juce::StringArray()};
            ASSERT_TRUE(app.openMainWindow(noArguments).wasOk()) << row.name;
            EXPECT_EQ(app.wasSettingsFileDamaged(), row.damaged) << row.name;
            EXPECT_EQ(backup.existsAsFile(), row.damaged) << row.name;
            app.shutdown();
        }
        backup.deleteFile();
        settingsFile.deleteFile();
    }
}

using testsupport::CapturingLogger;

// The state remembered under "filterState" in a well-formed settings file: JUCE's holder gave it
// to a decoder that allocates whatever byte count the text starts with (std::bad_alloc for "-1"
// and 4294967295, at every start), and a value damaged otherwise reached the processor, which
// refused it as "the host's saved state", and was lost at the next quit. Now the window opens
// with the defaults, the file is kept as ".bak" first, and one log line and the editor's notice
// say it was the standalone's last session. A sound state is restored as before.
TEST(StandaloneApplication, AStoredStateThatDoesNotRestoreIsKeptAsideAndTheWindowOpens)
{
    const auto settingsFile = juce::File("~/.config/QEL Prismeter.settings");
    const auto backup = settingsFile.getSiblingFile("QEL Prismeter.settings.bak");

    juce::MemoryBlock sound;
    {
        LoudnessAudioProcessor processor("QELPrismeter");
        processor.width = 1111;
        processor.getStateInformation(sound);
    }
    const auto soundText = sound.toBase64Encoding();
    const auto dot = soundText.indexOfChar('.');
    const auto refused = stateTexts::binaryXml("<QELPrismeter editorWidth=\"1300\">");

    const struct
    {
        const char* name;
        juce::String value;
        bool restores;
    } rows[] = {
        {"a negative byte count", "-1.AAAA", false},
        {"a byte count of 4294967295", "4294967295.AAAA", false},
        {"a byte count beyond its characters", "100000000.AAAA", false},
        {"the dot after the count damaged", soundText.substring(0, dot) + "#" + soundText.substring(dot + 1), false},
        {"a character outside the alphabet", soundText.dropLastCharacters(1) + "@", false},
        {"a state the processor refuses", refused.toBase64Encoding(), false},
        {"a sound state", soundText, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        PluginSettingsNotices::reset();
        settingsFile.getParentDirectory().createDirectory();
        backup.deleteFile();
        juce::XmlElement document("PROPERTIES");
        auto* value = document.createNewChildElement("VALUE");
        value->setAttribute("name", "filterState");
        value->setAttribute("val", row.value);
        ASSERT_TRUE(document.writeTo(settingsFile, {}));
        const auto written = settingsFile.loadFileAsString();

        CapturingLogger logger;
        {
            LoudnessStandaloneFilterApp app;
            const juce::ArgumentList noArguments{juce::String(), juce::StringArray()};
            ASSERT_TRUE(app.openMainWindow(noArguments).wasOk());
            EXPECT_FALSE(app.wasSettingsFileDamaged()) << "the file itself reads";
            EXPECT_EQ(editorWidthOf(app.getProcessor()), row.restores ? 1111 : 1024);
            if (row.restores)
            {
                EXPECT_TRUE(logger.lines.isEmpty()) << logger.lines.joinIntoString("\n");
                EXPECT_FALSE(backup.existsAsFile());
                EXPECT_TRUE(PluginSettingsNotices::take().isEmpty());
            }
            else
            {
                EXPECT_EQ(backup.loadFileAsString(), written) << "the file is kept as it was";
                ASSERT_EQ(logger.lines.size(), 1) << logger.lines.joinIntoString("\n");
                EXPECT_TRUE(logger.lines[0].startsWith("QEL Prismeter: the standalone application's last session "
                                                       "(\"filterState\" in "
                                                       + settingsFile.getFullPathName() + ") could not be restored ("))
                    << logger.lines[0];
                EXPECT_TRUE(logger.lines[0].endsWith("the settings file was kept as " + backup.getFullPathName()
                                                     + " and the application starts from the default state."))
                    << logger.lines[0];
                EXPECT_EQ(PluginSettingsNotices::take(),
                          juce::StringArray(LoudnessStandaloneFilterApp::storedStateNotice(backup)));
                EXPECT_EQ(settingsFile.loadFileAsString(), written) << "nothing is written until a save";
            }
            app.shutdown();
        }
        backup.deleteFile();
        settingsFile.deleteFile();
    }
}

void queueOnePassingTest(PluginTests* runner)
{
    runner->queueTest("Window", "passes", [] {});
}

TEST(UnitTestWindow, RunsTheRegistrationInItsOwnWindow)
{
    PluginUnitTestWindow window(&queueOnePassingTest);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.getName(), "QEL Prismeter");
    auto* content = dynamic_cast<PluginTestGui*>(window.getContentComponent());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getWidth(), 1280);
    EXPECT_EQ(content->getHeight(), 720);

    auto& results = content->getResults();
    ASSERT_TRUE(results.waitForReport(10000));
    const auto rows = results.getRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "Success");

    // No JUCE application runs in this process: the close button does nothing.
    window.closeButtonPressed();
    EXPECT_TRUE(window.isVisible());
}
} // namespace
