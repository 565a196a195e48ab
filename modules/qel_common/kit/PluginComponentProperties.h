#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The component properties through which pages and factories steer the kit's drawing. The look
// and feel only reads them; an absent property reads as its default (false for the flags).
// Boolean properties go through juce::var's bool conversion.
namespace PluginProps
{
// Look-and-feel bookkeeping, written by PluginLookAndFeelManager.
inline const juce::Identifier lookAndFeelKey{"lookAndFeelKey"};                     // int, default 1
inline const juce::Identifier lookAndFeelChangeCounter{"lookAndFeelChangeCounter"}; // int, default 0

// Drawing flags.
inline const juce::Identifier themed{"themed"};             // the kit's own field/frame style
inline const juce::Identifier highlight{"highlight"};       // accent treatment
inline const juce::Identifier comboBoxLike{"comboBoxLike"}; // a button drawn as a combo field
inline const juce::Identifier segmented{"segmented"};       // one segment of a segmented control
inline const juce::Identifier subpage{"subpage"};           // opens a sub-page: bar and chevron
inline const juce::Identifier subpageBack{"subpageBack"};   // with subpage: the back button
inline const juce::Identifier levelerLimiterMode{"levelerLimiterMode"};
inline const juce::Identifier levelerContourMode{"levelerContourMode"};
inline const juce::Identifier levelerCompensationAction{"levelerCompensationAction"};
inline const juce::Identifier levelerLimiterActive{"levelerLimiterActive"}; // default: derived state
inline const juce::Identifier levelerCompensationActionActive{"levelerCompensationActionActive"};
inline const juce::Identifier symbolic{"symbolic"};       // the text is an icon glyph
inline const juce::Identifier noshadow{"noshadow"};       // no frame or shadow
inline const juce::Identifier flat{"flat"};               // plain text editor
inline const juce::Identifier accent{"accent"};           // label text in the source colour
inline const juce::Identifier muted{"muted"};             // label text at 0.84 alpha
inline const juce::Identifier minRelative{"minRelative"}; // value bars start at the minimum
inline const juce::Identifier condensed{"condensed"};     // narrow slider text box
inline const juce::Identifier textboxOnly{"textboxOnly"}; // the slider is only its text box
inline const juce::Identifier hideDocumentWindowTitle{"hideDocumentWindowTitle"};
inline const juce::Identifier groupDivider{"groupDivider"}; // divider line at a group's left edge
inline const juce::Identifier multiline{"multiline"};       // label drawn line by line
inline const juce::Identifier wordWrap{"wordWrap"};         // label text fitted with word wrap

// A flag of the component (false when absent).
inline bool get(const juce::Component& c, const juce::Identifier& name)
{
    return (bool) c.getProperties()[name];
}

// A flag with a default for the absent case.
inline bool get(const juce::Component& c, const juce::Identifier& name, bool defaultValue)
{
    const auto* value = c.getProperties().getVarPointer(name);
    return value != nullptr ? (bool) *value : defaultValue;
}

inline void set(juce::Component& c, const juce::Identifier& name, const juce::var& value)
{
    c.getProperties().set(name, value);
}
} // namespace PluginProps
