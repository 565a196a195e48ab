#include "qel_loudness/params/LoudnessParams.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/visualization/LoudnessDisplayTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
    params.setBool(PluginParamBool::preferDark, false, true, nullptr); // dark mode off: the theme as it is
    params.setFloat(PluginParamFloat::targetR, 300.0f, true, nullptr); // out of range
    const auto colours = LoudnessDisplayColours::fromParams(params);
    EXPECT_EQ(colours.get(0), juce::Colour(61, 104, 130)) << "default source";
    EXPECT_EQ(colours.get(1), juce::Colour(241, 241, 241));
    EXPECT_EQ(colours.get(3), juce::Colour(74, 79, 84));
    EXPECT_EQ(colours.get(2).getRed(), 300 % 256) << "a channel beyond 255 reads as the widgets read it";
    EXPECT_EQ(colours.get(7), colours.get(1)) << "an unknown kind is the normal colour";
    EXPECT_EQ(colours.get(-1), colours.get(1));
}

// The frame draws with the parameters' palette until the visualization hands it the manager's
// copy (the first frame of a capture run is drawn before that). Both must be the same palette, or
// the display behind dark widgets is light and their texts vanish.
TEST(LoudnessDisplayTheme, PaletteFromParametersIsTheManagersInBothModes)
{
    const struct
    {
        const char* name;
        bool dark;
        std::array<float, 12> theme; // source, normal, target, output (R, G, B); all -1: defaults
    } rows[] = {
        {"fresh defaults, dark", true, {-1}},
        {"fresh defaults, light", false, {-1}},
        {"dark theme, dark mode", true, {200, 40, 40, 20, 22, 25, 90, 160, 90, 220, 220, 220}},
        {"dark theme, light mode", false, {200, 40, 40, 20, 22, 25, 90, 160, 90, 220, 220, 220}},
        {"fractional light theme, dark",
         true,
         {61.7f, 104.2f, 130.9f, 240.5f, 240.5f, 240.5f, 114, 137, 151, 74, 79, 84}},
    };
    for (const auto& row : rows)
    {
        Loudness engine;
        engine.resetToDefaults(true, true, true);
        if (row.theme[0] >= 0.0f)
            for (int i = 0; i < 12; ++i)
                engine.setFloat(PluginParamFloat::sourceR + i, row.theme[(size_t) i], true, nullptr);
        engine.setBool(PluginParamBool::preferDark, row.dark, true, nullptr);
        auto* manager = engine.getLookAndFeelManager();
        ASSERT_NE(manager, nullptr);
        manager->updateFromParameters(engine);

        const auto fromParams = LoudnessDisplayColours::fromParams(engine);
        const auto fromManager = LoudnessDisplayColours::fromManager(*manager);
        for (int kind = 0; kind < 4; ++kind)
            EXPECT_EQ(fromParams.get(kind).toString(), fromManager.get(kind).toString())
                << row.name << ", kind " << kind;
        EXPECT_EQ(fromParams.getAccent().toString(), fromManager.getAccent().toString()) << row.name;

        // Dark mode gives a dark background; the output colour (the texts) stands out from it.
        const float background = fromParams.getAccent().getPerceivedBrightness();
        if (row.dark)
        {
            EXPECT_LT(background, 0.3f) << row.name;
        }
        EXPECT_GT(std::abs(fromParams.get(3).getPerceivedBrightness() - background), 0.3f) << row.name;
    }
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
    // the meter ramp around it, and the meter brightens towards the bottom right. The background
    // and slider pictures lie over the dark look's widgets at a low opacity: mid grey on average,
    // so a widget keeps its tone, with a grain that is visible but faint.
    const struct
    {
        int slot;
        int width, height;
        float lowMean, highMean;
    } rows[] = {{LoudnessDisplayTheme::backgroundTexture, 1024, 1024, 0.45f, 0.55f},
                {LoudnessDisplayTheme::panelTexture, 1024, 576, 0.30f, 0.50f},
                {LoudnessDisplayTheme::meterTexture, 1024, 1024, 0.45f, 0.55f},
                {LoudnessDisplayTheme::sliderTexture, 1024, 1024, 0.45f, 0.55f}};
    for (const auto& row : rows)
    {
        const auto image = LoudnessDisplayTheme::loadTextureImage(row.slot);
        ASSERT_TRUE(image.isValid()) << "slot " << row.slot;
        // The texture slots draw the embedded picture unscaled: it must fill the slot.
        EXPECT_EQ(image.getWidth(), row.width);
        EXPECT_EQ(image.getHeight(), row.height);
        EXPECT_EQ(LoudnessDisplayTheme::getTextureDefault(row.slot).width, row.width);
        EXPECT_EQ(LoudnessDisplayTheme::getTextureDefault(row.slot).height, row.height);
        double sum = 0.0, squares = 0.0;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4)
            {
                const double v = image.getPixelAt(x, y).getBrightness();
                sum += v;
                squares += v * v;
            }
        const double n = (image.getWidth() / 4) * (image.getHeight() / 4);
        const double mean = sum / n;
        const double deviation = std::sqrt(std::max(0.0, squares / n - mean * mean));
        EXPECT_GT(mean, row.lowMean) << "slot " << row.slot;
        EXPECT_LT(mean, row.highMean) << "slot " << row.slot;
        EXPECT_GT(deviation, 0.01) << "slot " << row.slot << ": a flat picture";
        EXPECT_LT(deviation, 0.12) << "slot " << row.slot << ": too strong to stay in the background";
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

TEST(LoudnessDisplayTheme, WidgetTexturesTileWithoutASeam)
{
    // Widgets wider or taller than the picture repeat it: across the wrap (last column to the
    // first, last row to the first) neighbouring pixels differ no more than inside the picture.
    for (const int slot : {LoudnessDisplayTheme::backgroundTexture, LoudnessDisplayTheme::sliderTexture})
    {
        const auto image = LoudnessDisplayTheme::loadTextureImage(slot);
        ASSERT_TRUE(image.isValid()) << "slot " << slot;
        const int w = image.getWidth(), h = image.getHeight();
        const auto difference = [&](int x0, int y0, int x1, int y1) {
            return std::abs(image.getPixelAt(x0, y0).getBrightness() - image.getPixelAt(x1, y1).getBrightness());
        };
        // Each direction against itself: the slider's streaks change faster across than along.
        double insideX = 0.0, insideY = 0.0, acrossX = 0.0, acrossY = 0.0;
        for (int i = 0; i < h; ++i)
        {
            insideX += difference(w / 2 - 1, i, w / 2, i);
            insideY += difference(i, h / 2 - 1, i, h / 2);
            acrossX += difference(w - 1, i, 0, i);
            acrossY += difference(i, h - 1, i, 0);
        }
        EXPECT_LT(acrossX, insideX * 1.5 + 1.0) << "slot " << slot << ": seam between the right and left edge";
        EXPECT_LT(acrossY, insideY * 1.5 + 1.0) << "slot " << slot << ": seam between the bottom and top edge";
    }
}
