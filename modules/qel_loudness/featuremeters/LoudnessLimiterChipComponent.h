#pragma once

#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/featuremeters/LoudnessChipRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The chip strip of the limiter: six meter-kind chips with switch boxes (section 0, in the order
// Integrated, Short term, Momentary, RMS, Peak, True Peak) and the "Gain & Response" and
// "Compensation" chips (section 1). A switch toggles the kind's "enable*" parameter; a chip body
// selects the item (the owner shows its settings) or, selected already, deselects it.
//
// Items: 0-5 the meter kinds (0 momentary .. 5 integrated), 6 "Gain & Response", 7
// "Compensation", -1 none. The owner's engine and look-and-feel pointers are read at each call;
// without an engine every item reads as inactive and switches write nothing.
//
// [message thread]
class LoudnessLimiterChipComponent : public LoudnessChipStrip
{
public:
    explicit LoudnessLimiterChipComponent(LoudnessInterfaceObserver* owner);
    ~LoudnessLimiterChipComponent() override;

    // Setters repaint only when the value changed.
    void setArea(juce::Point<float> position, juce::Point<float> size);
    void setSectionRects(juce::Rectangle<float> section0, juce::Rectangle<float> section1);
    void setChipsEnabled(bool enabled);
    // Items above 7 become -1.
    void setSelectedItem(int item) override;

    juce::Rectangle<float> getArea() const noexcept { return frame; }
    bool areChipsEnabled() const noexcept { return chipsEnabled; }
    // 6 or 2 while enabled, 0 otherwise (and for other sections).
    int getItemCount(int section) const;
    // The item of a chip of a section, -1 outside the tables.
    static int getItemForChip(int section, int chip);
    static juce::String getItemLabel(int item);

    // The item under point and the chip part hit (ChipGeometry::Part); -1 for none.
    int itemAt(juce::Point<float> point, int* part = nullptr) const;
    // Kinds: their "enable*" switch; 7: compensation learning or a stored delta of at least
    // 0.01 dB in magnitude; others false.
    bool isItemActive(int item) const;
    bool isMeterEnabled(int kind) const;
    // Writes the switch (undoable) and asks every engine listener for a rebuild; false for kinds
    // above 5, without an engine or when the value already matches.
    bool setMeterEnabled(int kind, bool value);
    // The chip steps of a left press: false when disabled or when no chip is hit.
    bool handleClick(juce::Point<float> point);

    std::vector<ChipItem> buildChips(int section) const override;

    void mouseDown(const juce::MouseEvent& event) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;

private:
    juce::Colour displayColour(int kind) const override;

    LoudnessInterfaceObserver* owner;
    juce::Rectangle<float> frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessLimiterChipComponent)
};
