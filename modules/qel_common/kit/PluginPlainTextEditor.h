#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's text editor: its text is always plain and uniformly coloured. Whenever its look and
// feel or its text colour changes, the text already in it takes the current text colour (new text
// takes it anyway), so a theme change never leaves old text in the old colour. [message thread]
class PluginPlainTextEditor : public juce::TextEditor
{
public:
    explicit PluginPlainTextEditor(const juce::String& name = {});

    void lookAndFeelChanged() override;
    void colourChanged() override;

private:
    void recolourText();

    juce::Colour appliedColour;
    bool colourApplied = false;
};
