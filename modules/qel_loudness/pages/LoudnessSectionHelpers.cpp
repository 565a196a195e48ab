/*
 * Draws the line between sections, turns meter kinds into titles, names and valid indices, picks
 * the equaliser chips a row shows, and formats play times. Kinds out of range and unusable times
 * fall back to a fixed result. The time button builds its text with the formatter here.
 */
#include "qel_loudness/pages/LoudnessSectionHelpers.h"

#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/eq/LoudnessEqChipItems.h"
#include "qel_loudness/params/LoudnessSectionTitles.h"

#include <cmath>

SectionDividerComponent::SectionDividerComponent()
{
    setInterceptsMouseClicks(false, false);
}

SectionDividerComponent::~SectionDividerComponent() = default;

void SectionDividerComponent::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float middle = area.getY() + area.getHeight() * 0.5f;
    const float left = area.getX() + 2.0f;
    const float right = area.getRight() - 2.0f;
    // The false limits the lookup to this component and its look and feel, so a colour set
    // directly on a parent is not used.
    g.setColour(findColour(juce::ListBox::textColourId, false).withAlpha(0.16f));
    g.drawLine(left, middle, right, middle, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    g.drawLine(left, middle + 1.0f, right, middle + 1.0f, 1.0f);
}

juce::String getMeterSectionTitle(int kind)
{
    // The title text is decoded as UTF-8 because JUCE's plain const char* constructor expects
    // ASCII.
    return juce::String::fromUTF8(getMeterSectionTitleText(kind));
}

juce::String getMeasurementName(int kind)
{
    static const char* const names[] = {"Momentary", "Short-term", "RMS", "True Peak", "Peak", "Integrated"};
    // Keeps the range check below in step with the array: changing the count without the names
    // fails the build.
    static_assert(std::size(names) == LoudnessTypes::meterKindCount);
    return juce::isPositiveAndBelow(kind, LoudnessTypes::meterKindCount) ? juce::String(names[kind])
                                                                         : juce::String("Limiter");
}

// Treats stray kinds unlike getMeasurementName: 6 is "Limiter" there but becomes 0 here, so
// clamping first would name it "Momentary".
int clampMeterKind(int kind) noexcept
{
    return juce::isPositiveAndBelow(kind, LoudnessTypes::meterKindCount) ? kind : METER_KIND_MOMENTARY;
}

bool isChipKindShown(int kind, bool extended) noexcept
{
    if (!extended)
        return EqChipItems::isFilterOrBand(kind);
    return EqChipItems::isShownExtended(kind);
}

juce::String formatTimeHms(double seconds)
{
    const double total = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    const double hours = std::floor(total / 3600.0);
    // For 3723.9 s, 1 hour leaves 123.9, then 2 minutes leave 3.9, which gives "01:02:03".
    double rest = total - hours * 3600.0;
    const double minutes = std::floor(rest / 60.0);
    rest -= minutes * 60.0;
    const double secs = std::floor(rest);
    const auto two = [](double value) { return juce::String(static_cast<juce::int64>(value)).paddedLeft('0', 2); };
    return two(hours) + ":" + two(minutes) + ":" + two(secs);
}

void TimeDisplayButton::update(double positionSeconds, double lengthSeconds)
{
    if (button == nullptr)
        return;
    // A position of 12 s in a length of 10 s reads "-00:00:00".
    const auto text = showRemaining ? "-" + formatTimeHms(std::max(0.0, lengthSeconds - positionSeconds))
                                    : formatTimeHms(positionSeconds);
    if (button->getButtonText() != text)
        button->setButtonText(text);
    button->setTooltip(showRemaining ? "Show elapsed time" : "Show remaining time");
}
