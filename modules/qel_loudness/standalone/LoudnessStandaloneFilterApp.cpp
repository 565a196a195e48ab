#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include "qel_common/processor/PluginParamTraits.h"
#include "qel_common/standalone/PluginStandaloneWindow.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_loudness/capture/LoudnessCapture.h"
#include "qel_loudness/engine/LoudnessFeatures.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <csignal>

namespace
{
// One line per option: the option as it is written, then what it does.
struct UsageLine
{
    const char* option;
    const char* meaning;
};

const UsageLine mainLines[] = {
    {"--help", "Show this help and exit."},
    {"--resetParams", "Reset parameters after loading the remembered standalone state."},
    {"--loadPreset=<path>", "Load a preset/state file before opening the window."},
    {"--savePreset=<path>", "Save the resulting preset/state file and exit (no window opens)."},
    {"--dump-param-traits", "Write parameter metadata to JSON and exit."},
    {"--dump-param-traits-path=<path>", "Write it there (default QELPrismeter-param-traits.json)."},
};

const UsageLine captureLines[] = {
    {"--capture", "Render --inputPath through the plug-in without a sound card, then exit."},
    {"--captureName=<name>", "As --capture; the videos are tmp.<name>[-<format>].mkv in $QEL_TEMP_RUN."},
    {"--inputPath=<file>", "The audio file rendered (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3)."},
    {"--sidechainPath=<file>", "The side-chain input, at the input's sample rate."},
    {"--outputPath=<file>", "The processed audio, a 32-bit float WAV."},
    {"--exportPath=<file>", "Where the export automation writes the loaded file."},
    {"--referencePath=<file>", LoudnessProduct::isOptimizer
                                   ? "Lets the reference automation write the measurements again."
                                   : "Read by --reference=1 alone, which this product refuses."},
    {"--measurementsPath=<file>", LoudnessProduct::isOptimizer
                                      ? "The measurements of a file optimised in the run (needs --optimize)."
                                      : "Refused: measurements come from a file optimised in the run; none is here."},
    {"--novideo", "Render the audio alone: no window, no frames, no display needed."},
    {"--novideo-write", "Render the editor's frames without writing videos."},
    {"--screenshot", "Write the first frame as a PNG to agents/Prismeter.png."},
    {"--normal", "A video of the editor's own picture (the format unless another is chosen)."},
    {"--720p", "A 1280 x 720 video."},
    {"--rda-landscape", "A 1920 x 1080 video."},
    {"--rda-square", "A 1080 x 1080 video."},
    {"--rda-vertical", "A 1080 x 1920 video."},
    {"--backgroundDir=<folder>", "Background frames of the framed videos."},
    {"--backgroundFrameCount=<n>", "How many background frames there are (0 to 1000000)."},
    {"--nolimiting", "Leave the limiter mode off."},
    {"--capturePreset=<name>", "Load the preset of that name before rendering."},
};

// Automation: "--<name>=<value>[,<start>[,<end>]]", times in seconds or h:m:s of rendered audio.
const UsageLine automationLines[] = {
    {"--<parameter key>=<value>", "Ease a parameter to the value between start and end."},
    {"--special:<number>=<value>", "A special below by its number (0 loop ... 11 captureView)."},
    {"--loop=<n>", "Only 1 is taken: the input is read once, before any automation runs."},
    {"--zoom=<0..1>", "Fill the editor with the display (above 0.5) or not."},
    {"--load=1", "Load the input file into the file player."},
    {"--optimize=1",
     LoudnessProduct::isOptimizer ? "Optimise the loaded file." : "Refused: this product optimises no file."},
    {"--export=1", "Export the loaded file, processed, to --exportPath."},
    {"--startPlayback=<frame>", "Play the loaded file from that frame (-1: from where it stands)."},
    {"--terminate=1", "Stop rendering; the output holds what was rendered."},
    {"--textBubble=<text>", "Show the text in the editor while the range runs."},
    {"--sampleRate=<Hz>", "Set the engine's sample rate (16 to 2822400)."},
    {"--autoPanZoom=<0..1>", "Framed videos follow the controls that change (above 0.5) or not."},
    {"--reference=1", LoudnessProduct::isOptimizer ? "Write the measurements again (with --referencePath)."
                                                   : "Refused: this product writes no measurements."},
    {"--captureView=<view>", "Show a page: spectrum, visualization, theme, settings, update, presets, ..."},
};

const UsageLine testLines[] = {
    {"--unit-tests", "Run the built-in tests in their window and report each result."},
    {"--null-unit-tests", "Queue only the null test."},
    {"--test", "Set the window up for a test run (no audio, no Options button)."},
    {"--test-auto-close", "Quit after the report."},
    {"--test-junit-path=<path>", "Write the JUnit report there and the log to <path>.log."},
    {"--test-substr=<text>", "Run only the tests whose name holds the text."},
    {"--test-thread-count=<n>", "Worker threads (default one per two physical cores)."},
    {"--test-groups=<a,b>", "Queue exactly the named groups instead of the product's."},
};

template <size_t N>
juce::String usageLines(const UsageLine (&lines)[N])
{
    juce::String text;
    for (const auto& line : lines)
        text << "  " << juce::String(line.option).paddedRight(' ', 29) << " " << line.meaning << "\n";
    return text;
}
} // namespace

juce::String LoudnessStandaloneFilterApp::getProductUsageText()
{
    return formatUsageText(
        "<standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]\n"
        "  <standalone-app> --dump-param-traits [--dump-param-traits-path=<path>]\n"
        "  <standalone-app> --capture --inputPath=<file> --outputPath=<file> [capture options] [automation]\n"
        "  <standalone-app> --unit-tests [test options]",
        usageLines(mainLines) + "\nCapture options (a value only after \"=\"):\n" + usageLines(captureLines)
            + "\nCapture automation (<value>[,<start>[,<end>]], times in seconds or h:m:s of audio):\n"
            + usageLines(automationLines) + "\nTest options:\n" + usageLines(testLines));
}

juce::String LoudnessStandaloneFilterApp::getCommandLineUsage()
{
    return getApplicationName() + getProductUsageText();
}

bool LoudnessStandaloneFilterApp::runCapture(const juce::ArgumentList& arguments, int& exitCode)
{
    // An encoder that exits early must not end the run: a write to its pipe then fails with
    // EPIPE, which the pipe reports once.
    std::signal(SIGPIPE, SIG_IGN);
    // The frames come from the editor in a window: without a display only "--novideo" runs.
    if (!hasCommandLineOption(argumentTexts(arguments), "--novideo") && !hasDisplay())
    {
        writeCaptureError("Capture needs a display for the editor's frames (set DISPLAY to a running X server, or "
                          "render the audio alone with --novideo)");
        exitCode = 1;
        return true;
    }
    try
    {
        LoudnessCapture capture(argumentTexts(arguments));
        exitCode = capture.run();
    }
    catch (const std::exception& e)
    {
        writeCaptureError(juce::String("Capture failed: ") + e.what());
        exitCode = 1;
    }
    return true;
}

bool LoudnessStandaloneFilterApp::dumpParamTraitsIfRequested(const juce::ArgumentList& arguments, int& exitCode)
{
    // The product's own processor and store. A failed write ends the run with 1 and the writer's
    // reason on standard error, as in the framework's form: a caller must not take a missing
    // file for success.
    return handleDumpParamTraitsOption(argumentTexts(arguments), exitCode,
                                       [] { return std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER); });
}

juce::Result LoudnessStandaloneFilterApp::applyCommandLineOptions(const StandaloneCommandLineOptions& options)
{
    auto* processor = dynamic_cast<LoudnessAudioProcessor*>(getProcessor());
    if (processor == nullptr)
        return juce::Result::fail("Failed to access the standalone processor.\n");

    // The processor's store is the engine's once the engine owns it; its reset is then the
    // engine's full reset (all parameters, block size included, not undoable).
    if (hasCommandLineOption("--resetParams"))
        processor->getParams().resetToDefaults(true, true, true);

    return PluginStandaloneFilterApp::applyCommandLineOptions(options);
}

juce::String LoudnessStandaloneFilterApp::unsavedSettingsText(const juce::String& reason)
{
    return "What changed in the settings during this session (presets, themes, channel arrangements, the "
           "Settings page's choices) is not in the settings file, since "
           + reason
           + ". Quitting now loses it; Cancel keeps the application open, to quit again once the file "
             "can be written.";
}

void LoudnessStandaloneFilterApp::requestQuit()
{
    if (unsavedSettingsBox != nullptr)
        return;
    auto* processor = dynamic_cast<LoudnessAudioProcessor*>(getProcessor());
    const auto saved = processor != nullptr ? processor->getEngine().saveChecked(PluginGlobals::editorLockWaitMs)
                                            : juce::Result::ok();
    if (saved.wasOk())
    {
        PluginStandaloneFilterApp::requestQuit();
        return;
    }
    auto* box = new juce::AlertWindow(unsavedSettingsTitle, unsavedSettingsText(saved.getErrorMessage()),
                                      juce::MessageBoxIconType::WarningIcon, getMainWindow());
    box->addButton("Quit anyway", 1);
    box->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    unsavedSettingsBox = box;
    box->enterModalState(true, juce::ModalCallbackFunction::create([this](int result) {
                             if (result == 1)
                                 PluginStandaloneFilterApp::requestQuit();
                         }),
                         true);
}

void LoudnessStandaloneFilterApp::configureWindow()
{
    static const bool testRun = hasCommandLineOption("--test");
    if (testRun)
    {
        if (auto* window = dynamic_cast<PluginStandaloneFilterWindow*>(getMainWindow()))
        {
            if (auto* holder = window->getPluginHolder())
            {
                // No audio reaches the processor in a test run; the input is not muted, so no
                // feedback notice covers the window.
                holder->stopPlaying();
                holder->getMuteInputValue().setValue(false);
            }
        }
        if (auto* button = findOptionsButton())
            button->setVisible(false);
    }
    PluginStandaloneFilterApp::configureWindow();
}
