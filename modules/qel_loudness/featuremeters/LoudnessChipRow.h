#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Chip strips: a row of small rounded chips that name bands or meter kinds, each optionally with
// a switch box at its left. Shared by the limiter chip row and the equaliser component.
// [message thread]

struct ChipItem
{
    int id = -1;
    juce::String label;
    bool selected = false;
    bool active = false; // the feature behind the chip is on
    bool enabled = true; // drawn at full opacity (0.38 otherwise)
    bool hasSwitch = false;
};

namespace ChipGeometry
{
// Chip i of n in area: an equal share of the width with a 1-px gap on every side; empty for
// n <= 0 or a share that is not above 0.
juce::Rectangle<float> chipRect(juce::Rectangle<float> area, int i, int n);
// The switch box at the chip's left: a = min(0.38 w, 30); a below 18 stays, else 18 when
// 0.92 h < 18, else min(a, 0.92 h). Empty for an empty chip.
juce::Rectangle<float> chipSwitchRect(juce::Rectangle<float> chip);
// Right of the switch box when the chip has one and is at least 40 px wide, else the whole chip.
juce::Rectangle<float> chipLabelRect(juce::Rectangle<float> chip, bool hasSwitch);
// The chip index under point (clamped to 0..n-1) when point lies in area, else -1.
int chipIndexAt(juce::Rectangle<float> area, int n, juce::Point<float> point);

enum Part
{
    none = 0,
    switchBox = 1,
    body = 2
};
// The chip index under point (-1 outside every chip, also in the gaps) and the part hit: the
// switch box only on chips with a switch that are at least 40 px wide.
int chipHitTest(juce::Rectangle<float> area, int n, bool hasSwitch, juce::Point<float> point, int* part);
} // namespace ChipGeometry

// What the equaliser's and the limiter's chip strips share: two sections of chips, the selected
// item (-1: none) and the owner's selection callback. Each strip has its own selection rule.
// [message thread]
class LoudnessChipStrip : public juce::Component
{
public:
    std::function<void(int)> onSelectionChanged;

    // The strip's rule for which items can be selected; no callback.
    virtual void setSelectedItem(int item) = 0;
    // setSelectedItem, and onSelectionChanged when the selection changed.
    void selectItem(int item);
    int getSelectedItem() const noexcept { return selected; }
    // Section 0 or 1; empty for any other index.
    juce::Rectangle<float> getSectionRect(int section) const;

    // The chip records of section 0 or 1 as they are drawn now.
    virtual std::vector<ChipItem> buildChips(int section) const = 0;
    // Section 0 or 1 drawn with drawChipRow in the strip's colours 1 (base) and 3 (accent);
    // nothing while the chips are disabled or for a section without an area.
    void paintChipRow(juce::Graphics& g, int section);

protected:
    // A display colour of the owner's look and feel, with the strip's own fallback.
    virtual juce::Colour displayColour(int kind) const = 0;

    juce::Rectangle<float> sections[2];
    int selected = -1;
    bool chipsEnabled = true;
};

// Draws the chips into area with base colour B (the normal display colour) and accent A (the
// output colour); nothing for an empty area or list.
void drawChipRow(juce::Graphics& g, juce::Rectangle<float> area, const std::vector<ChipItem>& chips, juce::Colour base,
                 juce::Colour accent);
