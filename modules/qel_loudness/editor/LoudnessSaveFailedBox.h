#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The box an edit of a stored list (presets, themes, channel arrangements) shows when the settings
// file could not be saved: the edit stays in this instance's lists, and this instance's next save
// that succeeds applies it to the file (its closing, at the latest); the box says so, and why the
// file could not be saved, on the screen. [message thread]
namespace LoudnessSaveFailedBox
{
inline constexpr const char* title = "Save failed";

// `what` names the edit from the start of a sentence ("The preset \"Mix\"", "The removal from the
// theme list"); `reason` is the clause PluginGlobals::saveChecked gives.
inline juce::String unsavedText(const juce::String& what, const juce::String& reason)
{
    return what + " is kept in this session only for now, since " + reason
           + ". It is saved with the next change saved here or when this instance closes, and other instances see "
             "it from then on; should the file still not take it then, it is lost.";
}

// Shows unsavedText in a warning box titled `title`, over `over` (async).
inline void showUnsaved(juce::Component* over, const juce::String& what, const juce::String& reason)
{
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::WarningIcon)
                                     .withTitle(title)
                                     .withMessage(unsavedText(what, reason))
                                     .withButton("OK")
                                     .withAssociatedComponent(over),
                                 nullptr);
}
} // namespace LoudnessSaveFailedBox
