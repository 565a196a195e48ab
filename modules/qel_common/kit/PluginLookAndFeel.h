#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

// The kit's look and feel: one instance per colour key (0 source, 1 normal, 2 target, 3 output),
// owned by PluginLookAndFeelManager. Each derives a palette from the manager's display colours,
// publishes it to JUCE through LookAndFeel_V4's colour scheme and a fixed list of colour ids, and
// counts its updates, so that components can tell when they hold stale colours. The palette is
// light when the window background is bright (brightness at least 0.5), dark otherwise; every
// drawing override has a light and a dark form and is steered per component by the properties
// of PluginComponentProperties.h.
//
// [message thread]
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The fifteen palette colours; all 0 (transparent black) until the first updateColours.
    struct Palette
    {
        bool isLight = false;
        juce::Colour keyColour;          // display colour of the instance's key
        juce::Colour sourceColour;       // display colour 0: the palette's tint
        juce::Colour backgroundColour;   // window background
        juce::Colour textColour;         // text, arrows, carets
        juce::Colour surfaceColour;      // menu background (dark), segmented buttons
        juce::Colour raisedColour;       // table headers, raised surfaces
        juce::Colour fieldColour;        // text editors, combo boxes, lists, buttons
        juce::Colour trackColour;        // slider and progress-bar tracks
        juce::Colour buttonOnColour;     // fill of a text button that is on
        juce::Colour outlineColour;      // combo box and slider text-box outlines
        juce::Colour listOutlineColour;  // list and table-header outlines
        juce::Colour headerHighlightColour;
        juce::Colour windowOutlineColour; // tooltip and alert-window outlines
        juce::Colour accentColour;        // selections, bars, focus marks
        juce::Colour headerTextColour;
    };

    PluginLookAndFeel(PluginLookAndFeelManager& owner, int key);
    ~PluginLookAndFeel() override;

    // Recomputes the palette from the manager's display colours, installs the colour scheme and
    // the colour ids, and increments the change counter (also when nothing changed).
    void updateColours();

    int getColourKey() const noexcept { return colourKey; }
    int getChangeCounter() const noexcept { return changeCounter; }
    const Palette& getPalette() const noexcept { return palette; }
    bool isLight() const noexcept { return palette.isLight; }
    PluginLookAndFeelManager& getManager() const noexcept { return manager; }

    juce::Colour getKeyDisplayColour() const;
    juce::Colour getKeyBaseColour() const;

    // Text placement of the kit's labels inside area, in the context's current font and colour:
    // "wordWrap" fits the text with word wrap (at least one line); otherwise one line with an
    // ellipsis, unless "multiline" is set or the text holds a line feed, in which case each line
    // gets an equal share of the height.
    static void drawLabelText(juce::Graphics& g, const juce::Label& label, juce::Rectangle<int> area);

    // The highlighted-text and highlighted-fill colours of the scheme (H and F).
    juce::Colour getHighlightedTextColour() const;
    juce::Colour getHighlightedFillColour() const;

private:
    PluginLookAndFeelManager& manager;
    const int colourKey;
    Palette palette;
    int changeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE(PluginLookAndFeel)
};
