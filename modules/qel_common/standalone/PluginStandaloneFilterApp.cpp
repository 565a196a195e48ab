#include "qel_common/standalone/PluginStandaloneFilterApp.h"

#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/cli/PluginInputPaths.h"
#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_common/processor/PluginParamTraits.h"
#include "qel_common/standalone/PluginStandaloneWindow.h"
#include "qel_common/processor/PluginStateFile.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/state/PluginValueTreeXml.h"

void StandaloneCommandLineHandlers::add(StandaloneCommandLineHandler handler)
{
    if (handler)
        handlers.push_back(std::move(handler));
}

bool StandaloneCommandLineHandlers::run(const juce::ArgumentList& arguments, int& exitCode) const
{
    for (const auto& handler : handlers)
        if (handler(arguments, exitCode))
            return true;
    return false;
}

StandaloneCommandLineHandlers& StandaloneCommandLineHandlers::get()
{
    static StandaloneCommandLineHandlers instance = [] {
        StandaloneCommandLineHandlers registered;
        registerStandaloneCommandLineHandlers(registered);
        return registered;
    }();
    return instance;
}

void registerStandaloneCommandLineHandlers(StandaloneCommandLineHandlers&) {}

PluginStandaloneFilterApp::PluginStandaloneFilterApp()
{
    // Processors created through createPluginFilter from now on know they run standalone.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;

    setProcessLookAndFeelManager(&lookAndFeelManager);
}

juce::PropertiesFile::Options PluginStandaloneFilterApp::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}

PluginSettingsFileLimits PluginStandaloneFilterApp::settingsLimits()
{
    PluginSettingsFileLimits limits;
    // "filterState" holds the processor's whole state in base64, snapshots included.
    limits.maxBytes = 256 * 1024 * 1024;
    return limits;
}

PluginPropertiesFile* PluginStandaloneFilterApp::getSettings()
{
    if (settings == nullptr)
    {
        settings = checkedSettings.open(settingsOptions());
        // JUCE's plug-in holder reads the audio device setup with the toolkit's XML reader.
        if (settings != nullptr)
            keepXmlValueForToolkitReader(*settings, "audioSetup");
    }
    return settings;
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp()
{
    mainWindow.reset();
    // Only while the registration is still ours; the manager itself goes with the members.
    clearProcessLookAndFeelManager(&lookAndFeelManager);
}

const juce::String PluginStandaloneFilterApp::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String PluginStandaloneFilterApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

void PluginStandaloneFilterApp::quitWith(int exitCode)
{
    setApplicationReturnValue(exitCode);
    quit();
}

void PluginStandaloneFilterApp::initialise(const juce::String&)
{
    const juce::ArgumentList arguments(juce::String(), getCommandLineParameterArray());
    const auto options = parseCommandLine(arguments);

    if (options.help)
    {
        writeConsole(getCommandLineUsage(), false);
        quitWith(0);
        return;
    }

    int exitCode = 0;
    if (StandaloneCommandLineHandlers::get().run(arguments, exitCode))
    {
        quitWith(exitCode);
        return;
    }

    onCommandLineParsed(arguments);

    exitCode = 0;
    if (dumpParamTraitsIfRequested(arguments, exitCode))
    {
        quitWith(exitCode);
        return;
    }

    exitCode = 0;
    if (isCaptureMode() && runCapture(arguments, exitCode))
    {
        quitWith(exitCode);
        return;
    }

    // A preset command never needs a window: it works on a processor of its own, and so runs on a
    // machine without a display too.
    if (options.savePresetGiven)
    {
        const auto result = runPresetCommand(options);
        if (result.failed())
            writeErrorLine(result.getErrorMessage());
        quitWith(result.failed() ? 1 : 0);
        return;
    }

    if (!shouldOpenMainWindow(arguments))
        return;

    // Said before the display is looked for: the command is wrong on any machine.
    if (options.loadPresetGiven && options.loadPreset.isEmpty())
    {
        writeConsole("Missing value for --loadPreset.\n", true);
        quitWith(1);
        return;
    }
    if (!hasDisplay())
    {
        writeConsole(noDisplayMessage, true);
        quitWith(1);
        return;
    }

    if (const auto result = openMainWindow(arguments); result.failed())
    {
        writeErrorLine(result.getErrorMessage());
        quitWith(1);
        return;
    }

    showMainWindow(arguments);
}

bool PluginStandaloneFilterApp::hasDisplay()
{
    // Without an X server JUCE finds no display; a window built then would crash.
    return !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

juce::Result PluginStandaloneFilterApp::runPresetCommand(const StandaloneCommandLineOptions& options)
{
    // As the window's plug-in holder builds its processor: main buses only, 44100 Hz and 512
    // samples, then the state remembered in the settings.
    headlessProcessor = juce::createPluginFilterOfType(juce::AudioProcessor::wrapperType_Standalone);
    if (headlessProcessor == nullptr)
        return juce::Result::fail("Failed to access the standalone processor.\n");
    headlessProcessor->disableNonMainBuses();
    if (auto* ours = dynamic_cast<PluginAudioProcessor*>(headlessProcessor.get()))
        ours->setHostDetails(44100, 512);
    else
        headlessProcessor->setRateAndBufferSizeDetails(44100, 512);
    restoreStoredState(*headlessProcessor);
    const auto result = applyCommandLineOptions(options);
    headlessProcessor.reset();
    return result;
}

StandaloneCommandLineOptions PluginStandaloneFilterApp::parseCommandLine(const juce::ArgumentList& arguments)
{
    StandaloneCommandLineOptions options;
    options.help = arguments.containsOption("--help");
    options.loadPresetGiven = arguments.containsOption("--loadPreset");
    options.savePresetGiven = arguments.containsOption("--savePreset");
    if (options.loadPresetGiven)
        options.loadPreset = arguments.getValueForOption("--loadPreset");
    if (options.savePresetGiven)
        options.savePreset = arguments.getValueForOption("--savePreset");
    return options;
}

juce::String PluginStandaloneFilterApp::getUsageNotesText()
{
    return "\n"
           "Notes:\n"
           "  --loadPreset and --savePreset use the same file format as the standalone\n"
           "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

juce::String PluginStandaloneFilterApp::formatUsageText(const char* usageLine, const juce::String& optionLines)
{
    return juce::String(" standalone CLI\n\nUsage:\n  ") + usageLine + "\n\nOptions:\n" + optionLines
           + getUsageNotesText();
}

juce::String PluginStandaloneFilterApp::getBaseUsageText()
{
    return formatUsageText(
        "<standalone-app> [--help] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]",
        juce::String(helpOptionLine) + presetOptionLines
            + "  --dump-param-traits  Write parameter metadata to JSON and exit.\n"
              "  --dump-param-traits-path=<path>\n"
              "                       Override the parameter metadata output path.\n");
}

juce::String PluginStandaloneFilterApp::getCommandLineUsage()
{
    return getApplicationName() + getBaseUsageText();
}

void PluginStandaloneFilterApp::onCommandLineParsed(const juce::ArgumentList&) {}

juce::StringArray argumentTexts(const juce::ArgumentList& arguments)
{
    juce::StringArray texts;
    for (const auto& argument : arguments.arguments)
        texts.add(argument.text);
    return texts;
}

bool PluginStandaloneFilterApp::dumpParamTraitsIfRequested(const juce::ArgumentList& arguments, int& exitCode)
{
    // The traits of a bare framework processor.
    return handleDumpParamTraitsOption(argumentTexts(arguments), exitCode);
}

bool PluginStandaloneFilterApp::runCapture(const juce::ArgumentList&, int&)
{
    return false;
}

bool PluginStandaloneFilterApp::shouldOpenMainWindow(const juce::ArgumentList&)
{
    return true;
}

void PluginStandaloneFilterApp::requestQuit()
{
    systemRequestedQuit();
}

void PluginStandaloneFilterApp::onMainWindowCreated(const juce::ArgumentList&) {}

void PluginStandaloneFilterApp::onMainWindowFirstShown(const juce::ArgumentList&) {}

void PluginStandaloneFilterApp::onShutdown() {}

juce::Result PluginStandaloneFilterApp::applyCommandLineOptions(const StandaloneCommandLineOptions& options)
{
    if (options.loadPresetGiven)
        if (const auto result = loadStandalonePreset(getProcessor(), options.loadPreset); result.failed())
            return result;
    if (options.savePresetGiven)
        return saveStandalonePreset(getProcessor(), options.savePreset);
    return juce::Result::ok();
}

namespace
{
// Takes a value out of a settings set for its life and puts it back, neither time marking the
// file changed, so that a save meanwhile or after writes the file as it was.
class HiddenSettingsValue
{
public:
    HiddenSettingsValue(juce::PropertySet* settingsToUse, const char* keyToHide)
        : settings(settingsToUse), key(keyToHide)
    {
        if (settings == nullptr)
            return;
        const juce::ScopedLock lock(settings->getLock());
        auto& values = settings->getAllProperties();
        hidden = values.containsKey(key);
        value = values[key];
        values.remove(juce::StringRef(key));
    }
    ~HiddenSettingsValue()
    {
        if (settings == nullptr || !hidden)
            return;
        const juce::ScopedLock lock(settings->getLock());
        settings->getAllProperties().set(key, value);
    }

private:
    juce::PropertySet* const settings;
    const juce::String key;
    juce::String value;
    bool hidden = false;

    JUCE_DECLARE_NON_COPYABLE(HiddenSettingsValue)
};
} // namespace

std::unique_ptr<juce::DocumentWindow> PluginStandaloneFilterApp::createWindow()
{
    // JUCE's holder restores "filterState" itself while it is built, with the toolkit's decoder,
    // which allocates whatever byte count the text starts with: it is built without the value,
    // and the state is restored here through the checked decoder.
    std::unique_ptr<PluginStandalonePluginHolder> holder;
    {
        const HiddenSettingsValue hidden(getSettings(), filterStateKey);
        holder = std::make_unique<PluginStandalonePluginHolder>(getSettings());
    }
    if (holder->processor != nullptr)
        restoreStoredState(*holder->processor);
    return std::make_unique<PluginStandaloneFilterWindow>(
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        std::move(holder), [this] { resetToDefaults(); }, [this] { requestQuit(); });
}

juce::Result PluginStandaloneFilterApp::openMainWindow(const juce::ArgumentList& arguments)
{
    if (mainWindow != nullptr)
        return juce::Result::ok();

    mainWindow = createWindow();
    // Every window of the application that has no look and feel of its own (the Options menu,
    // dialogs) draws with the output key's instance.
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeelManager.getLookAndFeel(PluginLookAndFeelManager::outputKey));
    onMainWindowCreated(arguments);

    const auto result = applyCommandLineOptions(parseCommandLine(arguments));
    if (result.failed())
        mainWindow.reset();
    return result;
}

void PluginStandaloneFilterApp::configureWindow()
{
    if (auto* button = findOptionsButton())
        button->getProperties().set("themed", true);
    if (mainWindow != nullptr)
        mainWindow->setTitleBarButtonsRequired(juce::DocumentWindow::allButtons, false);
}

void PluginStandaloneFilterApp::showMainWindow(const juce::ArgumentList& arguments)
{
    if (mainWindow == nullptr)
        return;

    if (!shown)
        configureWindow();
    mainWindow->setMinimised(false);
    mainWindow->setVisible(true);
    mainWindow->toFront(true);
    mainWindow->grabKeyboardFocus();

    if (!shown)
    {
        shown = true;
        onMainWindowFirstShown(arguments);
    }
}

juce::Button* PluginStandaloneFilterApp::findOptionsButton() const
{
    if (mainWindow == nullptr)
        return nullptr;
    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*>(mainWindow.get()))
        return &window->getOptionsButton();
    for (auto* child : mainWindow->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == "Options")
            return button;
    return nullptr;
}

juce::AudioProcessor* PluginStandaloneFilterApp::getProcessor() const
{
    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*>(mainWindow.get()))
        return window->getAudioProcessor();
    return headlessProcessor.get();
}

juce::Result PluginStandaloneFilterApp::rebuildWindow(bool resetToDefaults, const std::function<juce::Result()>& action)
{
    auto* window = dynamic_cast<PluginStandaloneFilterWindow*>(mainWindow.get());
    auto* holder = window != nullptr ? dynamic_cast<PluginStandalonePluginHolder*>(window->getPluginHolder()) : nullptr;
    if (holder == nullptr || holder->processor == nullptr)
        return juce::Result::fail("The standalone window is unavailable");

    if (!resetToDefaults)
    {
        juce::MemoryBlock state;
        holder->processor->getStateInformation(state);
        holder->keepStateForRebuild(std::move(state));
    }

    // The audio callback must not reach a processor that is being replaced: detach first.
    window->detachPlugin();
    const auto result = action ? action() : juce::Result::ok();
    window->resetToDefaultState();

    if (resetToDefaults)
    {
        if (auto* windowSettings = holder->settings.get())
        {
            windowSettings->removeValue("windowX");
            windowSettings->removeValue("windowY");
        }
        window->centreWithSize(window->getWidth(), window->getHeight());
    }
    return result;
}

void PluginStandaloneFilterApp::restoreStoredState(juce::AudioProcessor& processor)
{
    auto* stored = getSettings();
    if (stored == nullptr)
        return;
    const auto text = stored->getValue(filterStateKey);
    // As JUCE's holder: no value, or an empty state, restores nothing.
    if (text.isEmpty())
        return;
    juce::MemoryBlock state;
    auto restored = juce::Result::ok();
    if (!decodeStoredState(text, state))
        restored = juce::Result::fail("its text is not a whole state in JUCE's base-64 form");
    else if (state.getSize() > 0)
        restored = PluginStateFile::applyProcessorState(processor, state);
    if (restored.failed())
        keepDamagedStoredState(*stored, restored.getErrorMessage());
}

bool PluginStandaloneFilterApp::decodeStoredState(const juce::String& text, juce::MemoryBlock& state)
{
    // No state can be larger than the settings file that holds it.
    return decodeMemoryBlockText(text, settingsLimits().maxBytes, state);
}

void PluginStandaloneFilterApp::keepDamagedStoredState(PluginPropertiesFile& stored, const juce::String& reason)
{
    const auto file = stored.getFile();
    juce::String whyNot;
    const auto backup = copyDamagedSettingsFile(file, &whyNot);
    {
        const juce::ScopedLock lock(stored.getLock());
        stored.getAllProperties().remove(juce::StringRef(filterStateKey));
    }
    if (backup != juce::File())
        // With its copy made, the value leaves the file at the next save (a preset command's end
        // included), so that the next start neither finds nor copies it again.
        stored.setNeedsToBeSaved(true);
    else
        // Without a copy, the only record of the session is the file: it is not written over.
        stored.keepFileAsItIs(juce::Result::fail("it holds the standalone application's last session, of which no "
                                                 "copy could be made ("
                                                 + whyNot + ")"));
    juce::Logger::writeToLog("QEL Prismeter: the standalone application's last session (\""
                             + juce::String(filterStateKey) + "\" in " + file.getFullPathName()
                             + ") could not be restored (" + reason + "); "
                             + (backup != juce::File() ? "the settings file was kept as " + backup.getFullPathName()
                                                       : "no copy of the settings file could be made (" + whyNot
                                                             + "), so it is left as it is and not saved over,")
                             + " and the application starts from the default state.");
    PluginSettingsNotices::record(storedStateNotice(backup));
}

juce::String PluginStandaloneFilterApp::storedStateNotice(const juce::File& backup)
{
    return "The standalone application's last session could not be restored, so it starts from the defaults; "
           + (backup != juce::File() ? "the settings file holding it was kept as " + backup.getFullPathName() + "."
                                     : juce::String("no copy of the settings file holding it could be made, so that "
                                                    "file is left as it is and this session's settings are not "
                                                    "saved."));
}

void PluginStandaloneFilterApp::resetToDefaults()
{
    // Without a window there is nothing to reset.
    (void) rebuildWindow(true, nullptr);
}

void PluginStandaloneFilterApp::storeFilterState()
{
    if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*>(mainWindow.get()))
        if (auto* holder = window->getPluginHolder();
            holder != nullptr && holder->settings != nullptr && holder->processor != nullptr)
            holder->savePluginState();
}

void PluginStandaloneFilterApp::saveFilterState()
{
    if (mainWindow == nullptr)
        return;
    storeFilterState();
    mainWindow->setVisible(false);
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    // A quit taken while a box is up (a load's progress box or its question) asks the boxes to go
    // and comes back once they have: the state is stored then, as the application ends. Stored
    // from inside the box's loop it would be read while the load holds the processor, and would
    // miss what the load's end changes.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100, [] {
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });
        return;
    }
    storeFilterState();
    quit();
}

void PluginStandaloneFilterApp::shutdown()
{
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    mainWindow.reset();
    shown = false;
    if (settings != nullptr)
        settings->saveIfNeeded();
    onShutdown();
    // The engines' and this application's settings were saved just now, with nobody left to
    // tell but the log (standard error): settings that are not on disk as the run left them fail
    // the run.
    if (!takeUnsavedSettingsFiles().isEmpty() && getApplicationReturnValue() == 0)
        setApplicationReturnValue(1);
}

namespace
{
const juce::String processorMissing = "Failed to access the standalone processor.\n";

// Deeper and larger than any state the processors of this framework write.
constexpr int maxStateFileDepth = 256;
constexpr int maxStateFileElements = 4096;

// The root element of a state in JUCE's binary XML form (tag and attributes only: the processor
// reads the whole state itself, with its own checks, through the same parser); null when the
// bytes are not that form or their text is not one well-formed document of elements and
// attributes in UTF-8 within the depth.
std::unique_ptr<juce::XmlElement> parseStateRoot(const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() == 0 || bytes.getSize() > (size_t) PluginStateFile::maxStateFileBytes)
        return nullptr;
    return xmlFromBinaryWithinLimits(bytes.getData(), (int) bytes.getSize(), maxStateFileDepth, maxStateFileElements,
                                     true);
}
} // namespace

juce::Result loadStandalonePreset(juce::AudioProcessor* processor, const juce::String& path)
{
    if (path.isEmpty())
        return juce::Result::fail("Missing value for --loadPreset.\n");
    if (processor == nullptr)
        return juce::Result::fail(processorMissing);

    const juce::File file = resolveCommandLinePath(path);
    juce::MemoryBlock bytes;
    if (const auto read = PluginStateFile::readStateFile(file, bytes); read.failed())
        return juce::Result::fail(read.getErrorMessage() + "\n");

    const auto state = parseStateRoot(bytes);
    if (state == nullptr)
        return juce::Result::fail("Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n");

    juce::MemoryBlock currentBytes;
    processor->getStateInformation(currentBytes);
    if (const auto current = parseStateRoot(currentBytes);
        current != nullptr && current->getTagName() != state->getTagName())
        return juce::Result::fail("Preset file is not compatible with this standalone app: " + file.getFullPathName()
                                  + "\n");

    if (const auto loaded = PluginStateFile::loadProcessorState(*processor, file); loaded.failed())
        return juce::Result::fail(loaded.getErrorMessage() + "\n");
    return juce::Result::ok();
}

juce::Result saveStandalonePreset(juce::AudioProcessor* processor, const juce::String& path)
{
    if (path.isEmpty())
        return juce::Result::fail("Missing value for --savePreset.\n");
    if (processor == nullptr)
        return juce::Result::fail(processorMissing);

    juce::MemoryBlock bytes;
    processor->getStateInformation(bytes);
    if (const auto written = PluginStateFile::writeStateFile(resolveCommandLinePath(path), bytes); written.failed())
        return juce::Result::fail(written.getErrorMessage() + "\n");
    return juce::Result::ok();
}
