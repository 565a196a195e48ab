#pragma once

#include "qel_common/kit/PluginToolWindow.h"
#include "qel_loudness/editor/LoudnessFileCheckDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The resizable top-level window of the file check: owns one dialog and a tooltip window
// (1500 ms delay). Closing hides it; its owner keeps it, and the next opening shows the same
// window with its list.
//
// [message thread]
class LoudnessFileCheckWindow : public PluginToolWindow
{
public:
    static constexpr int maximumWidth = 2400;
    static constexpr int maximumHeight = 1600;

    LoudnessFileCheckWindow(PluginLookAndFeelManager& manager,
                            std::optional<LoudnessFileCheck::Profile> extraProfile = std::nullopt);
    // Shows the window, brings it to the front with the focus and checks the files (an empty
    // list only shows the window).
    void checkFiles(const juce::StringArray& paths);

    LoudnessFileCheckDialog& getDialog() noexcept { return *dialog; }

private:
    juce::TooltipWindow tooltips;
    LoudnessFileCheckDialog* dialog = nullptr; // owned as the window's content

    JUCE_DECLARE_NON_COPYABLE(LoudnessFileCheckWindow)
};
