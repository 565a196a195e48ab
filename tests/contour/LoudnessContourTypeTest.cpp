#include <gtest/gtest.h>

#include "qel_loudness/contour/LoudnessContourType.h"

#include <string>

TEST(LoudnessContourType, IdentifiersAndNames)
{
    const char* ids[] = {"none",   "k-weighting", "ecma418",    "iso226-2003", "iso226-2023", "fletcher-munson",
                         "itu468", "a-weighting", "c-weighting"};
    for (int t = 0; t < LOUDNESS_CONTOUR_TYPE_COUNT; ++t)
    {
        EXPECT_EQ(getLoudnessContourTypeId(t), ids[t]);
        int parsed = -1;
        EXPECT_TRUE(parseLoudnessContourType(ids[t], parsed)) << ids[t];
        EXPECT_EQ(parsed, t);
    }
    EXPECT_EQ(getLoudnessContourTypeId(9), "none");
    EXPECT_EQ(getLoudnessContourTypeId(-1), "none");

    EXPECT_STREQ(getLoudnessContourTypeName(0), "None (Flat)");
    EXPECT_STREQ(getLoudnessContourTypeName(6), "ITU-R 468 (Broadcast)");
    EXPECT_STREQ(getLoudnessContourTypeName(8), "C-Weighting (High-SPL)");
    EXPECT_STREQ(getLoudnessContourTypeName(9), "Unknown");

    for (int t = -1; t <= 9; ++t)
        EXPECT_EQ(isEqualLoudnessContour(t), t >= 3 && t <= 5) << t;
}

TEST(LoudnessContourType, ParserCases)
{
    struct Case
    {
        const char* text;
        int type; // -1: refused
    };
    const Case cases[] = {{"  K_Weighting \t", 1}, {"OFF", 0},          {"flat", 0},        {"ECMA", 2},
                          {"ecma-418", 2},         {"ECMA418", 2},      {"iso226_2003", 3}, {"ITU468", 6},
                          {"itu-468", -1},         {"itu_468", -1},     {"", -1},           {"   ", -1},
                          {"k weighting", -1},     {"a-weighting ", 7}, {"none\n", 0},      {"c-weightingx", -1}};
    for (const Case& c : cases)
    {
        int type = 42;
        EXPECT_EQ(parseLoudnessContourType(c.text, type), c.type >= 0) << '"' << c.text << '"';
        EXPECT_EQ(type, c.type >= 0 ? c.type : 42) << '"' << c.text << "\" leaves the output untouched when refused";
    }
    int type = 42;
    EXPECT_FALSE(parseLoudnessContourType(std::string("none\0x", 6), type)) << "embedded NUL";
}
