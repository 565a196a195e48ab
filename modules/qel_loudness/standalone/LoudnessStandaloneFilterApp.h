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
    // The window's close button: first the global settings this run changed are saved (the
    // editor's wait for the lock). When the file does not take them (a full disk, a folder that
    // cannot be written, the lock another instance holds), a box says so and why, and asks whether
    // to quit anyway (they are then lost, and the run ends with 1) or to stay open and quit again
    // once the file can be written.
    void requestQuit() override;

    // The usage lines after the application name (each ends with a line feed).
    static juce::String getProductUsageText();

    // The box requestQuit shows; `reason` is the clause PluginGlobals::saveChecked gives.
    static constexpr const char* unsavedSettingsTitle = "Settings not saved";
    static juce::String unsavedSettingsText(const juce::String& reason);

private:
    juce::Component::SafePointer<juce::Component> unsavedSettingsBox;
};
