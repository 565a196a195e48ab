/*
 * Checks the names, labels and descriptions that PluginParams returns for its parameters. The Text
 * enum and lookUp turn the eight getter functions into one call, so that a table row or a bank can
 * say which text it means. givenTexts pins exact wordings, and a loop over the three banks then
 * checks every index for presence, unique names and valid UTF-8. The last two tests cover the
 * version marks on older parameters and the answers for indices outside a bank.
 */
#include <gtest/gtest.h>

#include "qel_common/params/PluginParams.h"

#include <cstring>
#include <set>
#include <string>

namespace
{
// Failure messages print these as numbers counted from 0, so 0 is FloatName and 7 is
// BoolDescription. There is no entry for int labels, because ints have a name and a description
// only.
enum class Text
{
    FloatName,
    FloatLabel,
    FloatDescription,
    IntName,
    IntDescription,
    BoolName,
    BoolLabel,
    BoolDescription
};

// The switch has no default label, so a compiler can warn when a new Text value is not handled.
// The null after it is reached only by a value outside the enum; callers pass the result straight
// to strlen or std::string, which need a real string.
const char* lookUp(Text text, int index)
{
    switch (text)
    {
        case Text::FloatName: return PluginParams::getFloatName(index);
        case Text::FloatLabel: return PluginParams::getFloatLabel(index);
        case Text::FloatDescription: return PluginParams::getFloatDescription(index);
        case Text::IntName: return PluginParams::getIntName(index);
        case Text::IntDescription: return PluginParams::getIntDescription(index);
        case Text::BoolName: return PluginParams::getBoolName(index);
        case Text::BoolLabel: return PluginParams::getBoolLabel(index);
        case Text::BoolDescription: return PluginParams::getBoolDescription(index);
    }
    return nullptr;
}

// expected is compared character by character, including punctuation and case. Some rows end in an
// open bracket or in a space, and these have to match as they stand.
struct GivenText
{
    Text text;
    int index;
    const char* expected;
};

// Texts that hosts, saved traits files and the editor layout depend on.
const GivenText givenTexts[]{
    {Text::FloatName, 0, "Blocksize (samples)"},
    {Text::FloatName, 1, "Blocksize (ms)"},
    {Text::FloatName, 2, "Blocksize (beats numerator)"},
    {Text::FloatName, 3, "Blocksize (beats denominator)"},
    {Text::FloatName, 10, "Limiter threshold (dBFS)"},
    {Text::FloatName, 12, "History time (samples)"},
    {Text::FloatName, 13, "History time (seconds)"},
    {Text::FloatName, 14, "History time (minutes)"},
    {Text::FloatName, 15, "History time (beats numerator)"},
    {Text::FloatName, 16, "History time (beats denominator)"},
    {Text::FloatName, 20, "Attack (beats denominator"},
    {Text::FloatName, 21, "Attack look-ahead V1"},
    {Text::FloatName, 27, "Release look-ahead V1"},
    {Text::FloatName, 38, "Lookahead V1 (ms)"},
    {Text::FloatName, 41, "Release Rate (dB/s"},
    {Text::FloatName, 44, "Attack hold look-ahead V1"},
    {Text::FloatName, 48, "Release hold look-ahead V1"},
    {Text::FloatName, 50, "Source Red color"},
    {Text::FloatName, 51, "Source Green color"},
    {Text::FloatName, 52, "Source Blue color"},
    {Text::FloatName, 53, "Normal Red color"},
    {Text::FloatName, 57, "Target Green color"},
    {Text::FloatName, 61, "Output Blue color"},
    {Text::FloatName, 62, "Visualizer loudness range min"},
    {Text::FloatName, 63, "Visualizer loudness range max"},
    {Text::FloatName, 69, "Visualizer delta field parameter X"},
    {Text::FloatName, 70, "Visualizer delta field parameter Y"},
    {Text::FloatName, 71, "Visualizer delta field parameter T"},
    {Text::FloatName, 72, "Input gain V1"},
    {Text::FloatName, 73, "Input gain"},
    {Text::FloatName, 74, "Output gain V1"},
    {Text::FloatName, 77, "True gain V1"},
    {Text::FloatName, 78, "True gain V2"},
    {Text::FloatName, 89, "BPM"},
    {Text::FloatName, 90, "Visualizer bucket size"},
    {Text::FloatName, 91, "Shader param 1"},
    {Text::FloatName, 93, "Shader param 3"},
    {Text::FloatName, 94, "Panel param 1"},
    {Text::FloatName, 96, "Panel param 3"},
    {Text::FloatName, 143, "Kaiser beta"},
    {Text::FloatName, 148, "Target loudness V1"},
    {Text::FloatName, 167, "Equalizer band 1 frequency (Hz)"},
    {Text::FloatLabel, 0, "Blocksize"},
    {Text::FloatLabel, 1, "Blocksize"},
    {Text::FloatLabel, 2, "Blocksize"},
    {Text::FloatLabel, 3, "/ "},
    {Text::FloatLabel, 7, "/ "},
    {Text::FloatLabel, 16, "/ "},
    {Text::FloatLabel, 20, "/ "},
    {Text::FloatLabel, 26, "/ "},
    {Text::FloatLabel, 138, "/ "},
    {Text::FloatLabel, 12, "History time"},
    {Text::FloatLabel, 15, "History time"},
    {Text::FloatLabel, 29, "Source range"},
    {Text::FloatLabel, 30, "Source range"},
    {Text::FloatLabel, 33, "Source range"},
    {Text::FloatLabel, 34, "Source range"},
    {Text::FloatLabel, 98, "Source range"},
    {Text::FloatLabel, 99, "Source range"},
    {Text::FloatLabel, 31, "Target range"},
    {Text::FloatLabel, 36, "Target range"},
    {Text::FloatLabel, 50, "Source R"},
    {Text::FloatLabel, 61, "Output B"},
    {Text::FloatLabel, 69, "Delta X,Y,T"},
    {Text::FloatLabel, 70, "Delta field Y"},
    {Text::FloatLabel, 71, "Delta field T"},
    {Text::FloatLabel, 79, "True gain"},
    {Text::FloatLabel, 85, "Threshold"},
    {Text::FloatLabel, 86, "Threshold"},
    {Text::FloatLabel, 89, "BPM"},
    {Text::FloatLabel, 90, "Bucket size"},
    {Text::FloatLabel, 91, "Shader params"},
    {Text::FloatLabel, 94, "Panel params"},
    {Text::FloatLabel, 104, "RMS window duration"},
    {Text::FloatLabel, 105, "Momentary window duration"},
    {Text::FloatLabel, 106, "Short-term window duration"},
    {Text::FloatLabel, 9, "Limiter look-ahead"},
    {Text::FloatLabel, 117, "Attack"},
    {Text::FloatLabel, 122, "Attack"},
    {Text::FloatLabel, 123, "Threshold"},
    {Text::FloatLabel, 128, "Threshold"},
    {Text::FloatLabel, 129, "Ceiling"},
    {Text::FloatLabel, 134, "Ceiling"},
    {Text::FloatLabel, 143, "Kaiser \xCE\xB2"},
    {Text::FloatLabel, 144, "Reference SPL"},
    {Text::FloatLabel, 145, "Target SPL"},
    {Text::FloatDescription, 5, "Look-ahead budget in milliseconds"},
    {Text::FloatDescription, 8,
     "Dither strength. Determines the strength of dither applied to dither ballistics modes."},
    {Text::IntName, 0, "Blocksize Units"},
    {Text::IntName, 1, "Look-ahead Budget Units"},
    {Text::IntName, 2, "History Time Units V1"},
    {Text::IntName, 3, "History Time Units"},
    {Text::IntName, 7, "Look-ahead Mode V1"},
    {Text::IntName, 9, "Loudness Type V1"},
    {Text::IntName, 12, "Raster Type"},
    {Text::IntName, 13, "Delta Field Type"},
    {Text::IntName, 14, "Meter Type V1"},
    {Text::IntName, 18, "Low-Level Type V1"},
    {Text::IntName, 19, "Low-Level Type V2"},
    {Text::IntName, 21, "Layout Source Mode"},
    {Text::IntName, 22, "Layout Target Mode"},
    {Text::IntName, 23, "Layout Output Mode"},
    {Text::IntName, 31, "FFT Window Size"},
    {Text::IntName, 32, "FFT Window Type"},
    {Text::IntName, 33, "FFT Scale Type"},
    {Text::IntName, 34, "Channel Mode"},
    {Text::IntName, 35, "Channel Index"},
    {Text::IntName, 36, "Raster Orientation"},
    {Text::IntName, 38, "IIR Contour Type V1"},
    {Text::IntName, 42, "Calibration Signal Type V1"},
    {Text::IntName, 44, "TrueGain Mode V1"},
    {Text::IntName, 48, "Sidechain Mode V1"},
    {Text::IntName, 65, "Timing Mode V1"},
    {Text::IntName, 66, "Timing Mode V2"},
    {Text::IntName, 69, "FFT Scale Type V1"},
    {Text::IntName, 71, "Compensation"},
    {Text::IntName, 72, "Relationship"},
    {Text::IntName, 73, "Threshold Mode"},
    {Text::IntDescription, 9, "Legacy loudness type."},
    {Text::IntDescription, 26, "Limiter mode. Determines the behavior of the limiter."},
    {Text::IntDescription, 35, "Channel index. Determines the index of the channel to visualize."},
    {Text::IntDescription, 39, "IIR contour type. Determines the type of IIR filter used for loudness contour."},
    {Text::BoolName, 0, "Sidechain"},
    {Text::BoolName, 2, "Delay Compensation"},
    {Text::BoolName, 3, "Delta Field"},
    {Text::BoolName, 4, "Histogram Hold"},
    {Text::BoolName, 5, "Auto Range"},
    {Text::BoolName, 6, "Range Per Panel"},
    {Text::BoolName, 7, "Dark Mode"},
    {Text::BoolName, 15, "Show Axis"},
    {Text::BoolName, 16, "Show Axis Lines"},
    {Text::BoolName, 17, "Show Alt Axis"},
    {Text::BoolName, 18, "Show Alt Axis Lines"},
    {Text::BoolName, 19, "Show Peak Meter"},
    {Text::BoolName, 22, "Enable Source Snapshot"},
    {Text::BoolName, 23, "Enable Target Snapshot"},
    {Text::BoolName, 24, "Enable Output Snapshot"},
    {Text::BoolName, 25, "Fill Source Snapshot"},
    {Text::BoolName, 26, "Fill Target Snapshot"},
    {Text::BoolName, 27, "Fill Output Snapshot"},
    {Text::BoolName, 28, "Show Source Snapshot"},
    {Text::BoolName, 29, "Show Target Snapshot"},
    {Text::BoolName, 30, "Show Output Snapshot"},
    {Text::BoolName, 33, "Host BPM"},
    {Text::BoolName, 34, "Milk Mode"},
    {Text::BoolName, 37, "Live Monitoring"},
    {Text::BoolName, 38, "Reset on Play"},
    {Text::BoolName, 45, "Channel-Link (True Peak)"},
    {Text::BoolName, 67, "Bar Mode"},
    {Text::BoolName, 84, "Show Spectrum Peak"},
    {Text::BoolLabel, 0, "Sidechain"},
    {Text::BoolLabel, 2, "Delay compensation"},
    {Text::BoolLabel, 45, "True Peak link"},
    {Text::BoolLabel, 22, "source"},
    {Text::BoolLabel, 23, "target"},
    {Text::BoolLabel, 24, "output"},
    {Text::BoolLabel, 25, "fill"},
    {Text::BoolLabel, 27, "fill"},
    {Text::BoolLabel, 28, "show"},
    {Text::BoolLabel, 30, "show"},
    {Text::BoolLabel, 40, "LL"},
    {Text::BoolDescription, 0, "Sidechain enable/disable"},
    {Text::BoolDescription, 1, "Bypass enable/disable"},
    {Text::BoolDescription, 2, "Delay compensation enable/disable"},
    {Text::BoolDescription, 15, "Show axis labels. If enabled, visualizations will include axis labels."},
    {Text::BoolDescription, 40,
     "Low-latency timing. If enabled, timing uses the selected loudness window with no real look-ahead budget."},
};

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length test comes first, since the unsigned subtraction would wrap if tail were the
    // longer one. For "Input gain V1" and " V1" the comparison starts at 13 - 3 = 10.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

TEST(PluginParamTexts, GivenTexts)
{
    // EXPECT_STREQ compares the characters and not the addresses. A failed row does not stop the
    // loop, so one run lists every text that differs.
    for (const auto& row : givenTexts)
        EXPECT_STREQ(lookUp(row.text, row.index), row.expected) << "text " << (int) row.text << " index " << row.index;
}

TEST(PluginParamTexts, EveryParameterHasItsTexts)
{
    // Describes one bank to the loop below: how many indices it has and which Text values fetch
    // its texts.
    struct Bank
    {
        int count;
        Text name;
        Text label;
        Text description;
        // False for ints. Their label field repeats IntName, so that the UTF-8 check still has a
        // string to read while the label check is skipped.
        bool hasLabel;
    };
    const Bank banks[]{
        {PluginParams::numFloats, Text::FloatName, Text::FloatLabel, Text::FloatDescription, true},
        {PluginParams::numInts, Text::IntName, Text::IntName, Text::IntDescription, false},
        {PluginParams::numBools, Text::BoolName, Text::BoolLabel, Text::BoolDescription, true},
    };
    // These four floats must have an empty description, and the bools below an empty label. The
    // sets work in both directions: adding a text to one of these parameters fails the test until
    // its index is removed here.
    const std::set<int> floatsWithoutDescription{33, 34, 35, 36};
    const std::set<int> boolsWithoutLabel{68, 69, 70, 71, 72, 74, 75, 76, 77, 78, 79, 80, 81};
    for (const auto& bank : banks)
    {
        // Created anew for each bank, so a name must be unique among the floats, ints or bools but
        // may appear again in another bank.
        std::set<std::string> names;
        for (int i = 0; i < bank.count; ++i)
        {
            const std::string name = lookUp(bank.name, i);
            EXPECT_FALSE(name.empty()) << (int) bank.name << " " << i;
            // insert reports false in second when the name is already there, which marks a
            // duplicate.
            EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
            const char* description = lookUp(bank.description, i);
            // The exception counts for the float bank alone; int 33 or bool 33 must still have a
            // description.
            const bool expectDescription = !(bank.description == Text::FloatDescription
                                             && floatsWithoutDescription.count(i));
            // Compares two truth values, so a text that is present where none is expected fails
            // just like a missing one.
            EXPECT_EQ(std::strlen(description) > 0, expectDescription) << (int) bank.description << " " << i;
            // Some labels hold characters beyond ASCII, such as the beta of float 143, which is
            // the two bytes CE B2. The length passed is therefore in bytes, as strlen counts them,
            // and not in characters.
            for (const char* text : {name.c_str(), description, lookUp(bank.label, i)})
                EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text, (int) std::strlen(text))) << i;
            if (bank.hasLabel)
            {
                // For floats the first comparison is false, so a label is always expected there.
                // For bools it depends on the set: 73 needs a label, while its neighbors 72 and 74
                // must have none.
                const bool expectLabel = !(bank.label == Text::BoolLabel && boolsWithoutLabel.count(i));
                EXPECT_EQ(std::strlen(lookUp(bank.label, i)) > 0, expectLabel) << (int) bank.label << " " << i;
            }
        }
    }
}

TEST(PluginParamTexts, SupersededParametersSayTheirVersion)
{
    // In names the older parameter carries the mark and the current one goes without: float 72 is
    // "Input gain V1" and 73 is "Input gain". The space in " V1" is part of the check, so a mark
    // joined directly to the word does not pass.
    for (int i : {21, 27, 44, 48, 72, 74, 77, 148})
        EXPECT_TRUE(endsWith(PluginParams::getFloatName(i), " V1")) << i;
    // True gain has two older forms, V1 at index 77 and V2 at 78, so this one ends differently
    // from those above.
    EXPECT_TRUE(endsWith(PluginParams::getFloatName(78), " V2"));
    for (int i : {2, 7, 9, 14, 18, 38, 42, 44, 48, 65, 69})
        EXPECT_TRUE(endsWith(PluginParams::getIntName(i), " V1")) << i;
    for (int i : {19, 66})
        EXPECT_TRUE(endsWith(PluginParams::getIntName(i), " V2")) << i;
    // The 13 indices are the eleven V1 and the two V2 ints from the loops above; an int that is
    // superseded later belongs in both places. rfind with position 0 can match only at the start
    // of the string, so a result of 0 means that the description begins with "Legacy".
    for (int i : {2, 7, 9, 14, 18, 19, 38, 42, 44, 48, 65, 66, 69})
        EXPECT_EQ(std::string(PluginParams::getIntDescription(i)).rfind("Legacy", 0), 0u) << i;
}

TEST(PluginParamTexts, OutOfRangeLookups)
{
    // One index below the bank, the first one past its 207 floats, and one far beyond.
    for (int index : {-1, 207, 1000})
    {
        // A bad float index gives the name of index 0 but an empty label and description. Float 0
        // has both of these, so the empty texts are a separate rule and not a fallback to index 0.
        EXPECT_STREQ(PluginParams::getFloatName(index), "Blocksize (samples)") << index;
        EXPECT_STREQ(PluginParams::getFloatLabel(index), "") << index;
        EXPECT_STREQ(PluginParams::getFloatDescription(index), "") << index;
    }
    EXPECT_STREQ(PluginParams::getIntName(74), "Blocksize Units");
    // Unlike floats, ints fall back to index 0 for the description too. The expected side calls
    // the same function with 0, so a new wording of that text does not break this test.
    EXPECT_STREQ(PluginParams::getIntDescription(74), PluginParams::getIntDescription(0));
    EXPECT_STREQ(PluginParams::getIntDescription(-1), PluginParams::getIntDescription(0));
    EXPECT_STREQ(PluginParams::getBoolName(87), "Sidechain");
    // Bools follow the ints for the description but the floats for the label: "Sidechain" is the
    // label of bool 0, yet a bad index gives an empty one.
    EXPECT_STREQ(PluginParams::getBoolDescription(87), "Sidechain enable/disable");
    EXPECT_STREQ(PluginParams::getBoolLabel(87), "");
    EXPECT_STREQ(PluginParams::getBoolLabel(-1), "");
}
