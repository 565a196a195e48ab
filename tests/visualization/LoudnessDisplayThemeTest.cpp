#include "qel_loudness/params/LoudnessParams.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/visualization/LoudnessDisplayTheme.h"

#include <gtest/gtest.h>

TEST(LoudnessDisplayTheme, AccentIsTheNormalColourOrItsBrightenedForm)
{
    const struct
    {
        juce::Colour normal, accent;
    } rows[] = {
        {juce::Colour(241, 241, 241), juce::Colour(248, 248, 248)}, // light: halfway to white
        {juce::Colour(20, 30, 40), juce::Colour(20, 30, 40)},       // dark: itself
        {juce::Colour(0, 0, 0), juce::Colour(0, 0, 0)},
    };
    for (const auto& row : rows)
    {
        LoudnessParams params;
        params.setFloat(PluginParamFloat::normalR, row.normal.getRed(), true, nullptr);
        params.setFloat(PluginParamFloat::normalG, row.normal.getGreen(), true, nullptr);
        params.setFloat(PluginParamFloat::normalB, row.normal.getBlue(), true, nullptr);
        const auto accent = LoudnessDisplayColours::fromParams(params).getAccent();
        EXPECT_NEAR(accent.getRed(), row.accent.getRed(), 1) << row.normal.toString();
        EXPECT_NEAR(accent.getBlue(), row.accent.getBlue(), 1) << row.normal.toString();
    }
}

TEST(LoudnessDisplayTheme, ColoursCrossThreadsAsFiveWords)
{
    LoudnessDisplayColours colours;
    colours.colours = {juce::Colour(1, 2, 3), juce::Colour(4, 5, 6), juce::Colour(7, 8, 9), juce::Colour(10, 11, 12)};
    colours.accent = juce::Colour(13, 14, 15);
    const auto back = LoudnessDisplayColours::unpack(colours.pack());
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(back.get(kind), colours.get(kind)) << kind;
    EXPECT_EQ(back.getAccent(), colours.getAccent());
}

TEST(LoudnessDisplayTheme, ColoursComeFromTheThemeParameters)
{
    LoudnessParams params;
    params.resetToDefaults(true, true, true);
    params.setFloat(PluginParamFloat::targetR, 300.0f, true, nullptr); // out of range: clamped or capped
    const auto colours = LoudnessDisplayColours::fromParams(params);
    EXPECT_EQ(colours.get(0), juce::Colour(61, 104, 130)) << "default source";
    EXPECT_EQ(colours.get(1), juce::Colour(241, 241, 241));
    EXPECT_EQ(colours.get(3), juce::Colour(74, 79, 84));
    EXPECT_EQ(colours.get(2).getRed(), 255) << "a channel beyond 255 is capped";
    EXPECT_EQ(colours.get(7), colours.get(1)) << "an unknown kind is the normal colour";
    EXPECT_EQ(colours.get(-1), colours.get(1));
}

TEST(LoudnessDisplayTheme, ForegroundMovesFromOutputTowardsTheChosenColour)
{
    LoudnessDisplayColours colours;
    const struct
    {
        float v;
        int chosen;
    } rows[] = {{0.0f, 1}, {0.3f, 0}, {0.6f, 2}, {0.9f, 3}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(colours.getForeground(row.v, 1.0f), colours.get(row.chosen)) << row.v;
        EXPECT_EQ(colours.getForeground(row.v, 0.0f), colours.get(3)) << row.v;
    }
}

TEST(LoudnessDisplayTheme, DisplayTexturesDecodeWithTheirDesignedBrightness)
{
    // The shaders read only the textures' mean brightness: the panel tone sits below the middle,
    // the meter ramp around it, and the meter brightens towards the bottom right.
    const struct
    {
        int slot;
        int width, height;
        float lowMean, highMean;
    } rows[] = {{LoudnessDisplayTheme::panelTexture, 1024, 576, 0.30f, 0.50f},
                {LoudnessDisplayTheme::meterTexture, 1024, 1024, 0.45f, 0.55f}};
    for (const auto& row : rows)
    {
        const auto image = LoudnessDisplayTheme::loadTextureImage(row.slot);
        ASSERT_TRUE(image.isValid()) << "slot " << row.slot;
        // The texture slots draw the embedded picture unscaled: it must fill the slot.
        EXPECT_EQ(image.getWidth(), row.width);
        EXPECT_EQ(image.getHeight(), row.height);
        EXPECT_EQ(LoudnessDisplayTheme::getTextureDefault(row.slot).width, row.width);
        EXPECT_EQ(LoudnessDisplayTheme::getTextureDefault(row.slot).height, row.height);
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4)
                sum += image.getPixelAt(x, y).getBrightness();
        const double mean = sum / ((image.getWidth() / 4) * (image.getHeight() / 4));
        EXPECT_GT(mean, row.lowMean) << "slot " << row.slot;
        EXPECT_LT(mean, row.highMean) << "slot " << row.slot;
    }
    const auto meter = LoudnessDisplayTheme::loadTextureImage(LoudnessDisplayTheme::meterTexture);
    const auto patch = [&](int x0, int y0) {
        double sum = 0.0;
        for (int y = y0; y < y0 + 48; ++y)
            for (int x = x0; x < x0 + 48; ++x)
                sum += meter.getPixelAt(x, y).getBrightness();
        return sum / (48.0 * 48.0);
    };
    EXPECT_GT(patch(960, 960), patch(20, 20) + 0.1) << "bottom right brighter than top left";
    EXPECT_FALSE(LoudnessDisplayTheme::loadTextureImage(9).isValid());
}
