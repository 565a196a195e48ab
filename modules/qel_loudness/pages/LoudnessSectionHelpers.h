#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Small pieces the page and row builders share. [message thread]

// The thin etched line between two sections: a faint line in the list-box text colour with a
// dark line one pixel below, 2 px short of either end. It lets every click through.
class SectionDividerComponent : public juce::Component
{
public:
    SectionDividerComponent();
    ~SectionDividerComponent() override;

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SectionDividerComponent)
};

// Titles of the meter sections: kinds 0-5 name the unlinked loudness types, 6 "Gain & Response",
// 7 "Compensation", anything else nothing.
juce::String getMeterSectionTitle(int kind);
// "Momentary", "Short-term", "RMS", "True Peak", "Peak", "Integrated" for 0-5, else "Limiter".
juce::String getMeasurementName(int kind);
// 0-5 unchanged, anything else 0.
int clampMeterKind(int kind) noexcept;
// Chips 0-9 always; extended rows also 10, 13 and 14.
bool isChipKindShown(int kind, bool extended) noexcept;

// hours:minutes:seconds, each at least two digits ("01:02:03"; 100 hours give "100:00:00").
// Seconds are truncated; negative or non-finite input reads as 0.
juce::String formatTimeHms(double seconds);

// A button that shows the play position, elapsed or remaining.
struct TimeDisplayButton
{
    juce::Button* button = nullptr;
    bool showRemaining = false;

    // Sets the text (only when it changed; "-" before a remaining time, which never goes below
    // zero) and the tooltip naming what a click switches to.
    void update(double positionSeconds, double lengthSeconds);
};
