/*
 * Checks the small helpers behind the meter pages: time texts, meter titles and names, the ranges
 * of kinds and the divider line. Most take a plain number and are run over tables that reach past
 * both ends of the valid range, since an outside kind has to give a defined result. The time
 * button and the divider are tried on bare JUCE components, without an editor.
 */
#include "qel_loudness/pages/LoudnessSectionHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST(LoudnessSectionHelpers, FormatTimeHms)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // 3723 is 1 * 3600 + 2 * 60 + 3. Fractions are dropped, not rounded, so 59.999 stays at 59.
    // Hours go on past 99, and negative or non-finite times show as zero.
    const Case cases[] = {
        {0.0, "00:00:00"},
        {3723.0, "01:02:03"},
        {3725.9, "01:02:05"},
        {59.999, "00:00:59"},
        {60.0, "00:01:00"},
        {360000.0, "100:00:00"},
        {-5.0, "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTimeHms(c.seconds), juce::String(c.text)) << c.seconds;
}

TEST(LoudnessSectionHelpers, TimeDisplayButtonShowsElapsedOrRemaining)
{
    juce::TextButton button;
    TimeDisplayButton display{&button, false};
    display.update(3723.0, 4000.0);
    EXPECT_EQ(button.getButtonText(), "01:02:03");
    EXPECT_EQ(button.getTooltip(), "Show remaining time");

    display.showRemaining = true;
    // The remaining time is 4000 - 3723 = 277 seconds, which is 4 minutes and 37 seconds. The
    // tooltip names the other display, the one to switch to.
    display.update(3723.0, 4000.0);
    EXPECT_EQ(button.getButtonText(), "-00:04:37");
    EXPECT_EQ(button.getTooltip(), "Show elapsed time");
    display.update(4100.0, 4000.0);
    EXPECT_EQ(button.getButtonText(), "-00:00:00") << "past the end";

    TimeDisplayButton none;
    none.update(1.0, 2.0); // no button: nothing happens
}

TEST(LoudnessSectionHelpers, MeterTexts)
{
    const char* titles[] = {"Momentary",  "Short term",      "RMS",          "True Peak", "Peak",
                            "Integrated", "Gain & Response", "Compensation", ""};
    for (int kind = 0; kind <= 8; ++kind)
        EXPECT_EQ(getMeterSectionTitle(kind), juce::String(titles[kind])) << kind;
    EXPECT_EQ(getMeterSectionTitle(-1), juce::String());

    const char* names[] = {"Momentary", "Short-term", "RMS", "True Peak", "Peak", "Integrated", "Limiter"};
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(getMeasurementName(kind), juce::String(names[kind])) << kind;
    // Here a kind outside the list falls back to the last name, while a section title falls back
    // to an empty text.
    EXPECT_EQ(getMeasurementName(-3), juce::String("Limiter"));

    for (int kind = -2; kind <= 7; ++kind)
        EXPECT_EQ(clampMeterKind(kind), kind >= 0 && kind <= 5 ? kind : 0) << kind;
}

TEST(LoudnessSectionHelpers, ChipKinds)
{
    for (int kind = -1; kind <= 16; ++kind)
    {
        EXPECT_EQ(isChipKindShown(kind, false), kind >= 0 && kind <= 9) << kind;
        // The flag adds the kinds 10, 13 and 14 to the basic 0 to 9; 11 and 12 stay hidden either
        // way.
        EXPECT_EQ(isChipKindShown(kind, true), (kind >= 0 && kind <= 10) || kind == 13 || kind == 14) << kind;
    }
}

TEST(LoudnessSectionHelpers, DividerLetsClicksThrough)
{
    SectionDividerComponent divider;
    // Both start as true, so the checks pass only if the divider reports false itself.
    bool self = true, children = true;
    divider.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    divider.setBounds(0, 0, 100, 10);
    // The image starts cleared to transparent, so any alpha found later was painted by the
    // divider.
    juce::Image image(juce::Image::ARGB, 100, 10, true);
    juce::Graphics g(image);
    divider.paintEntireComponent(g, false);
    // The dark line lies one pixel below the faint one, 2 px short of either end.
    EXPECT_GT(image.getPixelAt(50, 6).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(0, 6).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(99, 6).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(50, 0).getAlpha(), 0);
}
} // namespace
