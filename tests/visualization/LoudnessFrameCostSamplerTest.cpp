#include "qel_loudness/visualization/LoudnessFrameCostSampler.h"

#include <gtest/gtest.h>

#include <string>

TEST(LoudnessFrameCostSampler, MeasuresOneFrameInTheIntervalOfThoseThatBuiltNothing)
{
    // A frame is a letter: 'd' drew, 'b' drew and built programs or textures, '-' drew nothing
    // (no engine, not ready), '|' a new context. The expectation marks the measured frames with
    // '^'. One frame in three is measured.
    const struct
    {
        const char* frames;
        const char* measured;
        const char* why;
    } rows[] = {
        {"dddddddd", "^  ^  ^ ", "the first frame, then every third"},
        {"bddddd", " ^  ^ ", "the frame that built the programs is not measured: the next one is"},
        {"bbbddd", "   ^  ", "texture decoding over several frames after the build: none measured"},
        {"dbdddd", "^   ^ ", "a rebuild in between (a resize) does not count as one of the three"},
        {"--dddd", "  ^  ^", "frames that drew nothing neither count nor are measured"},
        {"ddd|bdd", "^  | ^ ", "a new context measures its first frame that built nothing again"},
    };
    for (const auto& row : rows)
    {
        LoudnessFrameCostSampler sampler(3);
        std::string measured;
        for (const char* f = row.frames; *f != '\0'; ++f)
        {
            if (*f == '|')
            {
                sampler.restart();
                measured += '|';
                continue;
            }
            measured += sampler.measures(*f != '-', *f == 'b') ? '^' : ' ';
        }
        EXPECT_EQ(measured, row.measured) << row.why;
    }
}
