/*
 * Checks the text conversions for plugin values in both directions, each test walking a table of
 * calls already evaluated when the array is built and comparing them with exact equality.
 */
#include <gtest/gtest.h>

#include "qel_common/params/PluginValueText.h"

#include <limits>

TEST(PluginValueText, Formatting)
{
    struct Row
    {
        juce::String text, expected;
    };
    // Whole numbers are cut towards zero (-2.7 gives -2) and clamped to the 32-bit int range, and
    // NaN reads as 0. Ratios round the stored binary value: 1.005 lies just below the tie and
    // gives 1.00, 12.345 just above and gives 12.35.
    const Row rows[]{
        {formatValue(-2.7), "-2"},
        {formatValue(1000.9), "1000"},
        {formatValue(0.0), "0"},
        {formatValue(std::numeric_limits<double>::quiet_NaN()), "0"},
        {formatValue(1e12), "2147483647"},
        {formatValue(-1e12), "-2147483648"},
        {formatRatioToOne(4.0), "4.00:1"},
        {formatRatioToOne(1.005), "1.00:1"},
        {formatRatioToOne(12.345), "12.35:1"},
        {formatOneToRatio(2.5), "1:2.50"},
        {formatOneToRatio(10.0), "1:10.00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.text, row.expected);
}

TEST(PluginValueText, Parsing)
{
    struct Row
    {
        const char* what;
        double value, expected;
    };
    // Unreadable text yields 0. A time needs three fields: 01:02:03 is 3600 + 120 + 3 = 3723,
    // while 01:02 gives 0.
    const Row rows[]{
        {"ratio with suffix", parseRatioToOne("4:1"), 4.0},
        {"bare ratio", parseRatioToOne("2.5"), 2.5},
        {"ratio followed by text", parseRatioToOne("3.25 to one"), 3.25},
        {"ratio in letters", parseRatioToOne("x4:1"), 0.0},
        {"empty ratio", parseRatioToOne(""), 0.0},
        {"one-to with prefix", parseOneToRatio("1:4"), 4.0},
        {"one-to read back to front", parseOneToRatio("4:1"), 4.0},
        {"one-to bare", parseOneToRatio("2.5"), 2.5},
        {"one-to starting with one", parseOneToRatio("1.5"), 1.5},
        {"one-to in letters", parseOneToRatio("ratio"), 0.0},
        {"hh:mm:ss", parseHoursMinutesSeconds("01:02:03"), 3723.0},
        {"long hours", parseHoursMinutesSeconds("10:00:00"), 36000.0},
        {"two fields", parseHoursMinutesSeconds("01:02"), 0.0},
        {"no fields", parseHoursMinutesSeconds("later"), 0.0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.value, row.expected) << row.what;
}
