#pragma once

#include "qel_common/standalone/PluginStandaloneFilterApp.h"

// The product's standalone application. Adds "--resetParams" (the parameters go back to their
// defaults after the remembered state was restored and before "--loadPreset"), writes the
// parameter traits of the product's own processor, and in a "--test" run keeps audio away from
// the processor and hides the "Options" button. [message thread]
class LoudnessStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    juce::String getCommandLineUsage() override;
    bool dumpParamTraitsIfRequested(const juce::ArgumentList& arguments, int& exitCode) override;
    // A "--capture" or "--captureName" run instead of the normal window: renders, records and
    // ends with exit code 0, or 1 after a failure that was reported on standard error.
    bool runCapture(const juce::ArgumentList& arguments, int& exitCode) override;
    [[nodiscard]] juce::Result applyCommandLineOptions(const StandaloneCommandLineOptions& options) override;
    void configureWindow() override;

    // The usage lines after the application name (each ends with a line feed).
    static juce::String getProductUsageText();
};
