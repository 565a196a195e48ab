#pragma once

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/settings/PluginSettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The options of the standalone command line that the application acts on itself.
struct StandaloneCommandLineOptions
{
    bool help = false;
    juce::String loadPreset; // empty when absent or given without "=value"
    juce::String savePreset;
    // The option is present, with or without a value: "--loadPreset" alone must fail with
    // "Missing value for --loadPreset." rather than be ignored.
    bool loadPresetGiven = false;
    bool savePresetGiven = false;
};

// A command-line handler: takes the argument list and an exit code (out, starting at 0) and
// returns whether it handled the run, which then ends with that exit code.
using StandaloneCommandLineHandler = std::function<bool(const juce::ArgumentList&, int&)>;

// The ordered handlers that may take over a start before any window exists. The registration
// step fills them once, on first use; this product registers none.
class StandaloneCommandLineHandlers
{
public:
    void add(StandaloneCommandLineHandler handler);
    // Tries the handlers in order; the first that returns true ends the search.
    bool run(const juce::ArgumentList& arguments, int& exitCode) const;

    // The process's list, filled by registerStandaloneCommandLineHandlers on first use.
    static StandaloneCommandLineHandlers& get();

private:
    std::vector<StandaloneCommandLineHandler> handlers;
};

// The registration step of the handler list (no handler in this product).
void registerStandaloneCommandLineHandlers(StandaloneCommandLineHandlers& handlers);

// The product-independent standalone application: JUCE's standalone wrapper (a plug-in holder
// with an audio device manager, and a window with the processor's editor) behind a command line.
//
//   --help                      usage on standard output, exit 0
//   --loadPreset=<path>         load a state file after the remembered state was restored
//   --savePreset=<path>         save the resulting state and exit without showing the window
//   --dump-param-traits         write the parameter traits and exit
//   --dump-param-traits-path=<path>
//   --test                      window set up for the test harness
// A value is only what follows "=" in the same argument. Failures are one line on standard error
// and exit code 1. Settings live in "~/.config/QEL Prismeter.settings", checked before they are read
// (a damaged file is kept aside as ".bak" and the defaults are used). [message thread]
class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    // Stores the processor's state as "filterState", closes any modal component (and tries again
    // 100 ms later while one was open), then quits.
    void systemRequestedQuit() override;

    virtual std::unique_ptr<juce::DocumentWindow> createWindow();
    virtual StandaloneCommandLineOptions parseCommandLine(const juce::ArgumentList& arguments);
    virtual juce::String getCommandLineUsage();
    virtual void onCommandLineParsed(const juce::ArgumentList& arguments);
    virtual bool dumpParamTraitsIfRequested(const juce::ArgumentList& arguments, int& exitCode);
    virtual bool runCapture(const juce::ArgumentList& arguments, int& exitCode);
    virtual bool shouldOpenMainWindow(const juce::ArgumentList& arguments);
    virtual void requestQuit();
    virtual void onMainWindowCreated(const juce::ArgumentList& arguments);
    [[nodiscard]] virtual juce::Result applyCommandLineOptions(const StandaloneCommandLineOptions& options);
    virtual void configureWindow();
    virtual void resetToDefaults();
    virtual void onMainWindowFirstShown(const juce::ArgumentList& arguments);
    virtual void onShutdown();

    // "--savePreset" (with "--loadPreset" and the product's options): builds the processor as the
    // window's holder would, restores the remembered state, applies the options, which save the
    // state, and deletes the processor again. No window is opened, so no display is needed.
    [[nodiscard]] juce::Result runPresetCommand(const StandaloneCommandLineOptions& options);
    // Whether a window can be opened: JUCE reached an X server and found a display on it.
    static bool hasDisplay();
    // The line a start that needs a window prints without a display (it then exits with 1).
    static constexpr const char* noDisplayMessage =
        "No display: the window cannot open (set DISPLAY to a running X server; --savePreset, "
        "--dump-param-traits and --capture with --novideo run without one).\n";

    // Creates the window when there is none and applies the command-line options; on a failure
    // the window is deleted again.
    [[nodiscard]] juce::Result openMainWindow(const juce::ArgumentList& arguments);
    void showMainWindow(const juce::ArgumentList& arguments);
    // Rebuilds the plug-in inside the open window: without resetToDefaults the processor's state
    // is carried over; the action (may be empty) runs between tearing down and rebuilding. A reset
    // also forgets the window position and centres the window.
    [[nodiscard]] juce::Result rebuildWindow(bool resetToDefaults, const std::function<juce::Result()>& action);
    // Stores "filterState" and hides the window.
    void saveFilterState();

    // The main window's processor; during a preset command, the command's own processor.
    juce::AudioProcessor* getProcessor() const;
    juce::DocumentWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    juce::Button* findOptionsButton() const;
    // The application's look-and-feel manager: registered as the process-wide one while the
    // application lives, so every engine built meanwhile draws with it.
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return lookAndFeelManager; }
    // The application's settings, read through the settings reader on first use; an in-memory set
    // that never saves when a damaged file could not be moved aside.
    PluginPropertiesFile* getSettings();
    bool wasSettingsFileDamaged() const noexcept { return checkedSettings.wasDamaged(); }

    // The settings key of the processor's state that the next start restores.
    static constexpr const char* filterStateKey = "filterState";
    // Restores the state stored under filterStateKey into the processor, as JUCE's holder did, but
    // through the checked decoder (the byte count against the characters and the settings file's
    // limit, before anything is allocated). A value that does not decode, or that the processor
    // refuses, is dropped from the settings: the file is first copied to a free ".bak" name (one
    // copy per damage), a log line says so and the first editor on the screen tells the user
    // (storedStateNotice); the processor keeps its defaults, and the next save of the settings
    // (at the latest when the run ends) writes them without the value. When no copy can be made,
    // the settings file is not written over in this run.
    void restoreStoredState(juce::AudioProcessor& processor);
    // The stored state's bytes from its text through the checked decoder; false (state untouched)
    // for a malformed count, one its characters cannot hold or one beyond the settings file's
    // limit, and for a character outside the encoding's alphabet.
    static bool decodeStoredState(const juce::String& text, juce::MemoryBlock& state);
    // The notice of a stored state dropped, naming the copy (juce::File(): none could be made).
    static juce::String storedStateNotice(const juce::File& backup);

    // The usage lines after the application name (each ends with a line feed).
    static juce::String getBaseUsageText();
    // The closing "Notes:" block that every usage text shares.
    static juce::String getUsageNotesText();
    // A usage text: the title, "Usage:" with the one usage line, "Options:" with the option lines
    // (each ending with a line feed), then the notes.
    static juce::String formatUsageText(const char* usageLine, const juce::String& optionLines);
    // The option lines every usage text lists: "--help", then "--loadPreset" and "--savePreset".
    static constexpr const char* helpOptionLine = "  --help               Show this help and exit.\n";
    static constexpr const char* presetOptionLines =
        "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
        "  --savePreset=<path>  Save the resulting preset/state file and exit.\n";

protected:
    // Sets the return value and asks JUCE to quit; the two always go together.
    void quitWith(int exitCode);
    void storeFilterState();

private:
    PluginLookAndFeelManager lookAndFeelManager;
    static PluginSettingsFileLimits settingsLimits();
    void keepDamagedStoredState(PluginPropertiesFile& stored, const juce::String& reason);

    static juce::PropertiesFile::Options settingsOptions();

    PluginCheckedSettings checkedSettings{"the standalone settings file", settingsLimits()};
    PluginPropertiesFile* settings = nullptr;
    std::unique_ptr<juce::DocumentWindow> mainWindow;
    std::unique_ptr<juce::AudioProcessor> headlessProcessor; // only while a preset command runs
    bool shown = false;
};

// The texts of an argument list, in order.
juce::StringArray argumentTexts(const juce::ArgumentList& arguments);

// "--loadPreset": reads the state file, checks it is JUCE's binary XML with the root tag of the
// processor's own state (parsed by the parser the processor then reads it with), then loads it; a
// state the processor refuses is a failure too, so "--savePreset" never overwrites a file with
// defaults.
// Messages end with a line feed:
//   "Missing value for --loadPreset.\n", "Failed to access the standalone processor.\n",
//   the state file's own message + "\n" (among them "State file could not be loaded: ..."),
//   "Preset file is not a valid standalone state file: <path>\n",
//   "Preset file is not compatible with this standalone app: <path>\n".
[[nodiscard]] juce::Result loadStandalonePreset(juce::AudioProcessor* processor, const juce::String& path);

// "--savePreset": writes the processor's state to the file ("Missing value for --savePreset.\n",
// "Failed to access the standalone processor.\n", or the state file's message + "\n").
[[nodiscard]] juce::Result saveStandalonePreset(juce::AudioProcessor* processor, const juce::String& path);
