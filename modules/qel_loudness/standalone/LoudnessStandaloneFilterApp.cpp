#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include "qel_common/processor/PluginParamTraits.h"
#include "qel_common/standalone/PluginStandaloneWindow.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_loudness/capture/LoudnessCapture.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <csignal>

juce::String LoudnessStandaloneFilterApp::getProductUsageText()
{
    return formatUsageText(
        "<standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]",
        juce::String(helpOptionLine)
            + "  --resetParams        Reset parameters after loading the remembered standalone state.\n"
            + presetOptionLines);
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
