/*
 * Checks two decisions of the renderer that can be made without a graphics context: which OpenGL
 * version a driver's text stands for, and whether a frame may take the direct path. Both are
 * called as static functions with plain values, so no renderer is created.
 */
#include "qel_loudness/visualization/LoudnessFrameRenderer.h"

#include <gtest/gtest.h>

TEST(LoudnessFrameRenderer, VersionStringsToVersionTimesTen)
{
    // Reading starts at the first digit, so a prefix such as "OpenGL ES " or a minus sign is
    // passed over, and a third number is ignored: "4.6.0" gives 4 * 10 + 6 = 46. Null, empty and
    // digitless texts give 0, which is below the minimum.
    const struct
    {
        const char* text;
        int version;
    } rows[] = {
        {nullptr, 0},
        {"", 0},
        {"Mesa", 0},
        {"2.0 Mesa 22.3.6", 20},
        {"2.1 Mesa 22.3.6", 21},
        {"3.1", 31},
        {"3.2", 32},
        {"3.3 (Core Profile) Mesa 22.3.6", 33},
        {"4.5 (Core Profile) Mesa 22.3.6", 45},
        {"4.6.0 NVIDIA 535.54", 46},
        {"OpenGL ES 3.2 Mesa", 32},
        {"-1.0", 10},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessFrameRenderer::parseGLVersion(row.text), row.version) << (row.text ? row.text : "(null)");
}

TEST(LoudnessFrameRenderer, OnlyThreeTwoAndAboveIsAccepted)
{
    // The frame needs texture buffers, framebuffer blits and GLSL 1.50: a 3.1 context is refused.
    EXPECT_LT(LoudnessFrameRenderer::parseGLVersion("3.1 Mesa"), LoudnessFrameRenderer::minimumGLVersion);
    // With the line above this fixes the minimum at exactly 32.
    EXPECT_GE(LoudnessFrameRenderer::parseGLVersion("3.2 Mesa"), LoudnessFrameRenderer::minimumGLVersion);
}

TEST(LoudnessFrameRenderer, DirectPathNeedsSmallEightBitFramebuffersOutsideCapture)
{
    // Equal sizes are allowed; a single row too many, 577 against 576, is refused.
    const struct
    {
        int fbWidth, fbHeight, screenWidth, screenHeight, bits;
        bool capture, direct;
    } rows[] = {
        {1024, 576, 1024, 576, 8, false, true},   {1024, 576, 1024, 576, 16, false, false},
        {1024, 576, 1024, 576, 32, false, false}, {1024, 576, 1024, 576, 8, true, false},
        {2048, 576, 1024, 576, 8, false, false},  {1024, 577, 1024, 576, 8, false, false},
        {512, 288, 1024, 576, 8, false, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessFrameRenderer::usesDirectPath(row.fbWidth, row.fbHeight, row.screenWidth, row.screenHeight,
                                                        row.bits, row.capture),
                  row.direct)
            << row.fbWidth << "x" << row.fbHeight << " on " << row.screenWidth << "x" << row.screenHeight << ", "
            << row.bits << " bits, capture " << row.capture;
}
