/*
 * Checks the text form of the loudness statistics: one line per value with a name, a number and a
 * unit, and the loudness range last. The peak ratio line depends on the selected meter type, and
 * values that cannot be printed become a dash in the same columns.
 */
#include "qel_loudness/stats/LoudnessStatisticsText.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LoudnessStatisticsText, LinesPerMeterTypeWithDashesForUnprintableValues)
{
    std::array<float, 11> values{};
    // Each value gives away its index, from -20 for 0 down to -30 for 10, so the -29.00 expected
    // below can only be the value of meter type 9.
    for (int i = 0; i < 11; ++i)
        values[(size_t) i] = -20.0f - (float) i;
    values[1] = 1000.0f; // outside the printable range
    values[2] = -std::numeric_limits<float>::infinity();
    const auto text = LoudnessStatisticsText::format(values, 7.5f, 9, 0);
    juce::StringArray lines;
    lines.addLines(text);
    ASSERT_EQ(lines.size(), 8 + 1 + 1) << text << "\n(types 0-7, the shown peak ratio, LRA)";
    EXPECT_TRUE(lines[0].endsWith("-20.00  LUFS")) << lines[0];
    EXPECT_TRUE(lines[0].contains(":")) << lines[0];
    EXPECT_EQ(lines[0].indexOf("-20.00"), 18 + 1) << "the name takes 18 columns, the value 7";
    EXPECT_TRUE(lines[1].endsWith("    -    LUFS")) << lines[1];
    EXPECT_TRUE(lines[2].endsWith("    -    LUFS")) << lines[2];
    EXPECT_TRUE(lines[8].endsWith("-29.00  dB")) << "meter type 9, the one shown: " << lines[8];
    EXPECT_EQ(lines[9], "LRA:                 7.50  LU");

    const auto noRange = LoudnessStatisticsText::format(values, NAN, 0, 0);
    EXPECT_TRUE(noRange.endsWith("LRA:                  -    LU")) << noRange;
    EXPECT_EQ(noRange.indexOf("PSR"), -1) << "no peak ratio unless it is the meter type";
}
