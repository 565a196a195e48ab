/*
 * Checks the lists of texts that PluginParams offers for its int parameters and the functions that
 * name single entries. choiceRows gives the expected size, end entries and placeholder by
 * parameter index, while intsWithoutList gives the indices whose list must be empty. One test
 * walks the rows, and a second uses both tables to account for every index, so a parameter added
 * to the bank fails until it is entered in one of them. The remaining tests cover inner entries,
 * out-of-range values, one non-ASCII text and addIndexedNames.
 */
#include <gtest/gtest.h>

#include "qel_common/params/PluginParams.h"

#include <set>

namespace
{
// Row 17 holds a character outside ASCII (\xE2\x80\xBA), so the expected texts are decoded
// explicitly as UTF-8 before they are compared.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// first is compared with entry 0 and last with entry count - 1, so count must be at least 1. An
// empty placeholder means that the list must come back without one.
struct ChoiceRow
{
    int index;
    int count;
    const char* first;
    const char* last;
    const char* placeholder;
};

const ChoiceRow choiceRows[]{
    {0, 3, "Samples", "Beats", "samples"},
    {1, 3, "Samples", "Beats", "samples"},
    {2, 3, "Samples", "Beats", "time (secs)"},
    {3, 4, "Samples", "Beats", "time (secs)"},
    {4, 4, "Attack: samples", "Attack: look-ahead", "samples"},
    {5, 4, "Release: samples", "Release: look-ahead", "samples"},
    {6, 3, "Linear rate: OFF", "Linear rate: Fixed", "Disabled"},
    {8, 9, "Look-ahead: OFF", "Look-ahead: Trend", "Disabled"},
    {10, 12, "Momentary", "Integrated (Linked)", ""},
    {11, 4, "Uniform distribution", "Source distribution", ""},
    {12, 2, "None", "Histogram: Spectral", ""},
    {13, 6, "None", "Polar", ""},
    {14, 8, "Integrated (LUFS)", "Source", ""},
    {15, 11, "Integrated (LUFS)", "Crest (Peak - RMS)", ""},
    {16, 3, "Normal", "Delta", ""},
    {17, 6, "Source \xE2\x80\xBA Target", "Soft Limiting", ""},
    {20, 4, "Low-Level Makeup", "Low-Level Gate", ""},
    {21, 5, "None", "Source over Output", ""},
    {22, 5, "None", "Target over Output", ""},
    {23, 5, "None", "Output over Target", ""},
    {24, 2, "Silence", "Threshold", ""},
    {25, 4, "Natural: dithered", "Inertial: direct", ""},
    {26, 3, "Limiter: Disabled", "Limiter: Peak", ""},
    {27, 2, "Min/Max", "Loudness/Range", ""},
    {28, 3, "Samples", "Beats", "samples"},
    {29, 3, "Gate attack: sync", "Gate attack: ms-soft", ""},
    {30, 3, "Gate release: sync", "Gate release: ms-soft", ""},
    {31, 10, "128", "65536", ""},
    {32, 5, "Rect", "Kaiser", ""},
    {33, 4, "FFT Scale: Linear", "FFT Scale: Mel", ""},
    {34, 2, "Channel-linked", "Channel-select", ""},
    {36, 2, "Vertical", "Horizontal", ""},
    {37, 9, "None (Flat)", "C-Weighting (High-SPL)", ""},
    {39, 5, "K-weighting", "C-Weighting", ""},
    {40, 3, "ISO 226:2003", "Fletcher-Munson", ""},
    {41, 2, "Minimum Phase", "Linear Phase", ""},
    {43, 5, "Speakers: Pink Noise (Band-Limited)", "Headphones: Dialog (Female)", ""},
    {45, 4, "Compensated Gain Control", "Gain Control", ""},
    {46, 3, "Gain Write: Disabled", "Gain Write: Compatibility", ""},
    {47, 3, "Dead Zone", "Adaptive", ""},
    {49, 6, "Disabled", "Disengage Trg", ""},
    {50, 6, "6 dB/oct", "48 dB/oct", ""},
    {51, 4, "Bell", "Band-pass", ""},
    {52, 6, "6 dB/oct", "48 dB/oct", ""},
    {53, 5, "Monitor Off", "Delta (Wet - Dry)", ""},
    {54, 5, "12 dB/oct", "48 dB/oct", ""},
    {55, 5, "12 dB/oct", "48 dB/oct", ""},
    {56, 5, "Bell", "Tilt", ""},
    {63, 5, "Bell", "Tilt", ""},
    {64, 2, "Auto", "Manual", ""},
    {67, 5, "Tight (25ms)", "Traditional (300ms)", ""},
    {68, 4, "Disabled", "Dual Guard", ""},
    {70, 2, "Average", "Integrated", ""},
    {71, 3, "Compensation: None", "Compensation: Integrated", ""},
    {72, 3, "Match", "Floor", ""},
    {73, 4, "Off", "Both", ""},
};

// The 56 rows above, indices 57 to 62 and these 12 cover the 74 ints once each. An index found in
// both groups, or in neither, fails the second test.
const std::set<int> intsWithoutList{7, 9, 18, 19, 35, 38, 42, 44, 48, 65, 66, 69};
} // namespace

TEST(PluginParamChoices, EveryListedIntHasItsList)
{
    for (const auto& row : choiceRows)
    {
        const auto choices = PluginParams::getIntChoices(row.index);
        // A wrong size ends the whole test here, so the reads of entry 0 and entry row.count - 1
        // below work on a list known to hold them.
        ASSERT_EQ(choices.choices.size(), row.count) << PluginParams::getIntKey(row.index);
        EXPECT_EQ(choices.choices[0], utf8(row.first)) << row.index;
        EXPECT_EQ(choices.choices[row.count - 1], utf8(row.last)) << row.index;
        EXPECT_EQ(choices.placeholder, utf8(row.placeholder)) << row.index;
        EXPECT_EQ(choices.highlight, row.index == PluginParamInt::calibrationSignalTypeV2) << row.index;
    }
}

TEST(PluginParamChoices, EveryIntIsEitherListedOrListless)
{
    std::set<int> listed;
    for (const auto& row : choiceRows)
        listed.insert(row.index);
    for (int i = 57; i <= 62; ++i)
        listed.insert(i); // bands 2-7
    // Runs one step past both ends, from -1 to numInts, so that invalid indices are held to the
    // same answer as listless ones: no entries, no placeholder, no highlight.
    for (int i = -1; i <= PluginParams::numInts; ++i)
    {
        const auto choices = PluginParams::getIntChoices(i);
        const bool expectList = listed.count(i) == 1;
        EXPECT_EQ(choices.choices.isEmpty(), !expectList) << i;
        // Checks the second table against the first. For index 7 the left side is true and
        // expectList is false, so both sides agree; an index missing from both tables gives false
        // against true.
        EXPECT_EQ(intsWithoutList.count(i) == 1 || i < 0 || i >= PluginParams::numInts, !expectList) << i;
        if (!expectList)
        {
            EXPECT_TRUE(choices.placeholder.isEmpty()) << i;
            EXPECT_FALSE(choices.highlight) << i;
        }
    }
}

TEST(PluginParamChoices, SecondEntriesOfSelectedLists)
{
    // Reads entries between the two ends that choiceRows covers, such as entry 5 of the 12 in list
    // 10.
    EXPECT_EQ(PluginParams::getIntChoices(3).choices[2], "Time (mins)");
    EXPECT_EQ(PluginParams::getIntChoices(10).choices[5], "Momentary (Linked)");
    EXPECT_EQ(PluginParams::getIntChoices(15).choices[8], "PSR (True Peak - Short-Term)");
    EXPECT_EQ(PluginParams::getIntChoices(15).choices[9], "PLR (True Peak - Integrated)");
    EXPECT_EQ(PluginParams::getIntChoices(43).choices[1], "Speakers: Sine Wave at 1 kHz");
}

TEST(PluginParamChoices, NamingFunctionsOutsideTheirLists)
{
    struct Row
    {
        const char* what;
        const char* text;
        const char* expected;
    };
    // The fallback for a value outside the list differs by function: the FFT size falls back to
    // its first entry, the distribution range to its last, and the contour type to "Unknown",
    // which is not its last entry. The rows are filled before the first comparison, so a returned
    // pointer must stay valid across later calls of the same function.
    const Row rows[]{
        {"loudness type 12", PluginParams::getLoudnessTypeStr(12), "Auto"},
        {"loudness type -1", PluginParams::getLoudnessTypeStr(-1), "Auto"},
        {"contour type 9", PluginParams::getLoudnessContourTypeStr(9), "Unknown"},
        {"contour type 8", PluginParams::getLoudnessContourTypeStr(8), "C-Weighting (High-SPL)"},
        {"distribution range 5", PluginParams::getDistributionRangeTypeStr(5), "Loudness/Range"},
        {"distribution range -1", PluginParams::getDistributionRangeTypeStr(-1), "Loudness/Range"},
        {"distribution range 0", PluginParams::getDistributionRangeTypeStr(0), "Min/Max"},
        {"FFT size 10", PluginParams::getFftWindowSizeStr(10), "128"},
        {"rate mode 3", PluginParams::getRateModeStr(3), "OFF"},
        {"layout 5", PluginParams::getLayoutSourceModeStr(5), "None"},
        {"raster orientation 2", PluginParams::getRasterOrientationStr(2), "Vertical"},
        {"ballistics -3", PluginParams::getBallisticsTypeStr(-3), "Natural: dithered"},
        {"gate mode 1", PluginParams::getGateModeStr(1), "ms"},
        {"optimizer compensation 1", PluginParams::getOptimizerCompensationModeStr(1), "Average"},
        {"meter type 8 short", PluginParams::getMeterTypeStr(8, false), "PSR"},
        {"meter type 10 full", PluginParams::getMeterTypeStr(10, true), "Crest (Peak - RMS)"},
        {"meter type 11", PluginParams::getMeterTypeStr(11, true), "Integrated (LUFS)"},
        {"meter type 7", PluginParams::getMeterTypeStr(7, false), "Source"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(row.text, row.expected) << row.what;
}

TEST(PluginParamChoices, DynamicsTextHoldsOneSingleAngleQuote)
{
    const auto text = utf8(PluginParams::getDynamicsTypeStr(0));
    // Seven characters on each side of the quote make 15, with the quote at index 7. Read byte by
    // byte the text would count 17, because the quote takes three bytes in UTF-8.
    EXPECT_EQ(text.length(), 15);
    EXPECT_EQ(text[7], (juce::juce_wchar) 0x203A);
    EXPECT_EQ(text, juce::String("Source ") + juce::String::charToString(0x203A) + " Target");
}

TEST(PluginParamChoices, AddIndexedNamesAppends)
{
    juce::StringArray list{"keep"};
    // The count of 2 asks for indices 0 and 1, each prefixed and added behind what the list
    // already holds, so "keep" stays at entry 0.
    addIndexedNames(list, 2, PluginParams::getPhaseModeStr, "Phase: ");
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], "keep");
    EXPECT_EQ(list[1], "Phase: Minimum Phase");
    EXPECT_EQ(list[2], "Phase: Linear Phase");
}
