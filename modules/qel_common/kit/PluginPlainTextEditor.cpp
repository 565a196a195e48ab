/*
 * Both change callbacks lead to recolourText, which recolours existing text only when the colour
 * found differs from the last applied.
 */
#include "qel_common/kit/PluginPlainTextEditor.h"

PluginPlainTextEditor::PluginPlainTextEditor(const juce::String& name) : juce::TextEditor(name) {}

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    recolourText();
}

void PluginPlainTextEditor::colourChanged()
{
    recolourText();
}

void PluginPlainTextEditor::recolourText()
{
    const auto colour = findColour(juce::TextEditor::textColourId, false);
    if (colourApplied && colour == appliedColour)
        return;
    // Passing true would set the colour on the editor itself, hiding later look-and-feel colours.
    applyColourToAllText(colour, false);
    appliedColour = colour;
    colourApplied = true;
}
