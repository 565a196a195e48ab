/*
 * Checks the manager that turns four theme colours, stored as floats in PluginParams, into shown
 * colours, look-and-feel instances, fonts and cached textures. Most tests load a theme into a
 * fresh manager through applyTheme and compare what its getters return. A theme change updates
 * existing instances in place and raises their change counter; a component stores the key and
 * counter it was last given, which is how a stale one is recognised. The last tests cover
 * lifetime, since a process-wide pointer and JUCE's default look-and-feel can both refer to a
 * manager or its instances.
 */
#include "kit/KitTestSupport.h"

#include "qel_common/kit/PluginComponentProperties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace
{
using M = PluginLookAndFeelManager;
using kittest::describe;

// Counts the notifications a component gets.
struct CountingComponent : juce::Component
{
    // JUCE calls both callbacks when the look-and-feel is replaced, but a change of colours alone
    // gives just colourChanged, so the two counts tell these cases apart.
    int colourChanges = 0;
    int lookAndFeelChanges = 0;
    void colourChanged() override { ++colourChanges; }
    void lookAndFeelChanged() override { ++lookAndFeelChanges; }
};

struct DarkModeCase
{
    const char* name;
    juce::Colour source, normal;
    bool preferDark;
    bool expectDarkened;
};

// Indexed by colour key, 0 to 3. Only the hue comes from the source colour, so key 1, with
// saturation 0.017 and lightness 0.105, is nearly black for whatever source.
constexpr float darkSaturation[] = {145.0f / 211.0f, 5.0f / 286.0f, 33.0f / 155.0f, 4.0f / 37.0f};
constexpr float darkLightness[] = {0.54f, 0.105f, 0.64f, 0.68f};

// Colours are darkened only if dark mode is preferred and the normal colour's HSL lightness, (max
// + min) / 2, is at least 0.5. (255, 0, 0) gives 127.5/255 = 0.5 and is darkened; (254, 0, 0)
// gives 127/255, about 0.498, and is shown as it is.
TEST(PluginLookAndFeelManager, darkModeFollowsTheNormalColoursLightness)
{
    const DarkModeCase cases[] = {
        {"light normal, dark preferred", juce::Colour(61, 141, 201), juce::Colour(241, 243, 246), true, true},
        {"light normal, dark not preferred", juce::Colour(61, 141, 201), juce::Colour(241, 243, 246), false, false},
        {"dark normal stays as it is", juce::Colour(61, 141, 201), juce::Colour(25, 11, 36), true, false},
        {"lightness exactly 0.5 counts as light", juce::Colour(200, 40, 90), juce::Colour(255, 0, 0), true, true},
        {"lightness just below 0.5 is dark", juce::Colour(200, 40, 90), juce::Colour(254, 0, 0), true, false},
        {"grey source has hue 0", juce::Colour(128, 128, 128), juce::Colour(250, 250, 250), true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginParams params;
        M manager;
        const std::array<juce::Colour, 4> base{c.source, c.normal, juce::Colour(114, 180, 90),
                                               juce::Colour(74, 78, 86)};
        kittest::applyTheme(manager, params, base, c.preferDark);
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE("key " + std::to_string(k));
            // The base colours keep the theme's values even while darkened ones are shown, so dark
            // mode can be switched off again without loss.
            EXPECT_EQ(manager.getBaseColour(k), base[(size_t) k]) << describe(manager.getBaseColour(k));
            const auto shown = manager.getColour(k);
            if (!c.expectDarkened)
            {
                EXPECT_EQ(shown, base[(size_t) k]) << describe(shown);
                continue;
            }
            // The source's hue with the table's saturation and lightness, 8-bit rounding aside.
            EXPECT_EQ(shown, juce::Colour::fromHSL(c.source.getHue(), darkSaturation[k], darkLightness[k], 1.0f));
            EXPECT_NEAR(M::lightnessOf(shown), darkLightness[k], 1.0f / 255.0f);
            // Leaves out key 1: its channels differ by about one 8-bit step, too little to recover
            // a hue from. Key 3, at 0.108, is still checked.
            if (darkSaturation[k] > 0.1f)
            {
                EXPECT_NEAR(shown.getHue(), c.source.getHue(), 0.01f);
            }
        }
    }
}

// A kind outside 0 to 3 falls back to colour 1 instead of indexing past the four colours. Key 3 is
// checked as the last one that must not fall back.
TEST(PluginLookAndFeelManager, colourAccessorsTreatUnknownKindsAsNormal)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::lightTheme(), false);
    for (int kind : {-1, 1, 4, 99})
    {
        EXPECT_EQ(manager.getColour(kind), kittest::lightTheme()[1]) << kind;
        EXPECT_EQ(manager.getBaseColour(kind), kittest::lightTheme()[1]) << kind;
    }
    EXPECT_EQ(manager.getColour(3), kittest::lightTheme()[3]);
}

// Channels are cut to whole numbers, not rounded: 200.9 becomes 200 and 0.99 becomes 0, where
// rounding would give 201 and 1.
TEST(PluginLookAndFeelManager, themeFloatsAreTruncatedThenWrapped)
{
    PluginParams params;
    M manager;
    params.setFloat(PluginParamFloat::sourceR, 200.9f, true);
    params.setFloat(PluginParamFloat::sourceG, 0.99f, true);
    params.setFloat(PluginParamFloat::sourceB, 255.0f, true);
    manager.setThemeColours(params, false);
    EXPECT_EQ(manager.getBaseColour(0), juce::Colour(200, 0, 255));
    EXPECT_TRUE(manager.getBaseColour(0).isOpaque());
}

// This decision uses brightness, the largest channel over 255, while dark mode uses lightness.
// (128, 0, 0) is therefore light here at 0.502, although its lightness is about 0.25.
// brighter(1.0f) halves each channel's distance to 255, so 128 becomes 191.
TEST(PluginLookAndFeelManager, backgroundIsBrightenedFromHalfBrightnessOn)
{
    struct Case
    {
        juce::Colour normal;
        bool light;
    };
    const Case cases[] = {
        {juce::Colour(128, 128, 128), true}, // 128/255 is the first 8-bit value at or above 0.5
        {juce::Colour(127, 127, 127), false},
        {juce::Colour(128, 0, 0), true}, // brightness is the largest channel, not the lightness
        {juce::Colour(25, 11, 36), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(describe(c.normal).toStdString());
        PluginParams params;
        M manager;
        kittest::applyTheme(manager, params,
                            {juce::Colour(61, 141, 201), c.normal, juce::Colour(1, 2, 3), juce::Colour(4, 5, 6)},
                            false);
        const auto expected = c.light ? c.normal.brighter(1.0f) : c.normal;
        EXPECT_EQ(manager.getBackgroundColour(), expected);
        auto& laf = manager.getLookAndFeel(1);
        EXPECT_EQ(laf.isLight(), c.light);
        EXPECT_EQ(laf.getPalette().backgroundColour, expected);
        EXPECT_EQ(laf.findColour(juce::ResizableWindow::backgroundColourId), expected);
    }
}

// An instance is made on the first request and starts at counter 1. Later requests return the same
// object without updating it, so a reference can be held across theme changes and a higher counter
// means the colours were worked out again.
TEST(PluginLookAndFeelManager, lookAndFeelInstancesAreMadeOnceAndUpdatedInPlace)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::lightTheme(), false);
    auto& first = manager.getLookAndFeel(2);
    EXPECT_EQ(first.getChangeCounter(), 1);
    EXPECT_EQ(first.getColourKey(), 2);
    EXPECT_EQ(&manager.getLookAndFeel(2), &first);
    EXPECT_EQ(first.getChangeCounter(), 1);

    manager.refreshLookAndFeel(2);
    EXPECT_EQ(first.getChangeCounter(), 2);
    manager.refreshLookAndFeel(0); // a new instance is updated twice
    EXPECT_EQ(manager.getLookAndFeel(0).getChangeCounter(), 2);

    // Both instances stand at 2 here, and one switch of dark mode updates each of them once.
    manager.setDarkMode(true);
    EXPECT_EQ(&manager.getLookAndFeel(2), &first);
    EXPECT_EQ(first.getChangeCounter(), 3);
    EXPECT_EQ(manager.getLookAndFeel(0).getChangeCounter(), 3);
}

// The theme occupies floats 50 to 61, three channels for each of four colours, so 49 and 62 are
// the nearest indices outside it.
TEST(PluginLookAndFeelManager, themeParameterChangesRecolourOnlyForTheThemeRange)
{
    struct Case
    {
        const char* name;
        bool isFloat;
        int index;
        int counterStep;
    };
    const Case cases[] = {
        {"float 49 is no theme colour", true, 49, 0},
        {"float 50 sourceR", true, PluginParamFloat::sourceR, 1},
        {"float 61 outputB", true, PluginParamFloat::outputB, 1},
        {"float 62 is no theme colour", true, 62, 0},
        {"bool 7 preferDark", false, PluginParamBool::preferDark, 1},
        {"bool 6 is not preferDark", false, 6, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginParams params;
        M manager;
        kittest::applyTheme(manager, params, kittest::lightTheme(), false);
        // Reading the counters also creates these instances. That has to happen before the change,
        // because an instance first made afterwards would not show the step.
        const int before[] = {manager.getLookAndFeel(0).getChangeCounter(),
                              manager.getLookAndFeel(1).getChangeCounter(),
                              manager.getLookAndFeel(3).getChangeCounter()};
        const auto colourBefore = manager.getColour(1);
        // The float handler reads its values from the store, while the bool handler is handed the
        // new value. The store is not written between applyTheme and this call, so the update
        // follows from the index alone and not from a comparison of values.
        if (c.isFloat)
            manager.floatParameterChanged(params, c.index);
        else
            manager.boolParameterChanged(c.index, true);
        EXPECT_EQ(manager.getLookAndFeel(0).getChangeCounter(), before[0] + c.counterStep);
        EXPECT_EQ(manager.getLookAndFeel(1).getChangeCounter(), before[1] + c.counterStep);
        EXPECT_EQ(manager.getLookAndFeel(3).getChangeCounter(), before[2] + c.counterStep);
        if (c.counterStep == 0)
        {
            EXPECT_EQ(manager.getColour(1), colourBefore);
        }
    }
}

// The test writes preferDark to the store without calling boolParameterChanged, so the manager
// picks it up when the float change makes it read the theme again. Key 1 then drops to its dark
// lightness of 0.105, under the limit of 0.2.
TEST(PluginLookAndFeelManager, floatChangeReadsPreferDarkAfresh)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::lightTheme(), false);
    params.setBool(PluginParamBool::preferDark, true, true);
    params.setFloat(PluginParamFloat::targetG, 10.0f, true);
    manager.floatParameterChanged(params, PluginParamFloat::targetG);
    EXPECT_EQ(manager.getBaseColour(2), juce::Colour(114, 10, 90));
    EXPECT_LT(M::lightnessOf(manager.getColour(1)), 0.2f) << "dark mode read from the store";
}

TEST(PluginLookAndFeelManager, retainingDarkColoursMakesThemTheTheme)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::lightTheme(), true);
    auto& laf = manager.getLookAndFeel(1);
    const int counter = laf.getChangeCounter();
    std::array<juce::Colour, 4> shown;
    for (int k = 0; k < 4; ++k)
        shown[(size_t) k] = manager.getColour(k);

    manager.retainCurrentColours(params);
    // Four colours are replaced, yet an existing instance is updated once, not once per colour.
    EXPECT_EQ(laf.getChangeCounter(), counter + 1);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(manager.getBaseColour(k), shown[(size_t) k]);
        // Colour k starts at sourceR + 3k with red, and its blue lies two further on. For k = 3
        // the blue is sourceR + 11, the last theme float.
        EXPECT_EQ(params.getFloat(PluginParamFloat::sourceR + 3 * k), (float) shown[(size_t) k].getRed());
        EXPECT_EQ(params.getFloat(PluginParamFloat::sourceB + 3 * k), (float) shown[(size_t) k].getBlue());
    }
    // Switching dark mode off now keeps the dark colours: the base is dark.
    params.setBool(PluginParamBool::preferDark, false, true);
    // The retained key 1 has a lightness near 0.105, below the 0.5 that darkening needs, so the
    // base is shown unchanged with either setting.
    manager.boolParameterChanged(PluginParamBool::preferDark, false);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(manager.getColour(k), shown[(size_t) k]);
}

//==============================================================================
TEST(PluginLookAndFeelManager, setLookAndFeelNotifiesOnlyStaleComponents)
{
    // A component without the instance gets it attached, and JUCE sends the notification. If it
    // already has the instance, the counter passed in is compared with the one stored in its
    // properties, and a difference leads to colourChanged.
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::lightTheme(), false);
    auto& laf = manager.getLookAndFeel(3);

    CountingComponent component;
    manager.setLookAndFeel(&component, &laf, 3, laf.getChangeCounter());
    EXPECT_EQ(&component.getLookAndFeel(), &laf);
    EXPECT_EQ((int) component.getProperties()[PluginProps::lookAndFeelKey], 3);
    EXPECT_EQ((int) component.getProperties()[PluginProps::lookAndFeelChangeCounter], laf.getChangeCounter());
    EXPECT_EQ(component.lookAndFeelChanges, 1);

    const int colourChanges = component.colourChanges;
    manager.setLookAndFeel(&component, &laf, 3, laf.getChangeCounter());
    EXPECT_EQ(component.colourChanges, colourChanges) << "same instance, same counter: nothing";

    manager.setDarkMode(true); // bumps every counter
    // JUCE does nothing when the same look-and-feel pointer is set again, so the stored counter is
    // what reveals that the colours behind it have changed.
    manager.setLookAndFeel(&component, &laf, 3, laf.getChangeCounter());
    EXPECT_EQ(component.colourChanges, colourChanges + 1);
    EXPECT_EQ(component.lookAndFeelChanges, 1) << "a stale component only gets colourChanged";
    EXPECT_EQ((int) component.getProperties()[PluginProps::lookAndFeelChangeCounter], laf.getChangeCounter());

    manager.setLookAndFeel(nullptr, &laf, 3, 0); // ignored
    component.setLookAndFeel(nullptr);
}

// The key comes from the component's property if it has one. Otherwise key 1 is used and also
// written to the component, where later calls find it.
TEST(PluginLookAndFeelManager, applyLookAndFeelUsesTheKeyPropertyOrKeyOne)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::lightTheme(), false);

    CountingComponent plain;
    manager.applyLookAndFeel(&plain);
    EXPECT_EQ((int) plain.getProperties()[PluginProps::lookAndFeelKey], 1);
    EXPECT_EQ(&plain.getLookAndFeel(), &manager.getLookAndFeel(1));

    CountingComponent keyed;
    keyed.getProperties().set(PluginProps::lookAndFeelKey, 2);
    manager.applyLookAndFeel(&keyed);
    EXPECT_EQ(&keyed.getLookAndFeel(), &manager.getLookAndFeel(2));
    EXPECT_EQ((int) keyed.getProperties()[PluginProps::lookAndFeelChangeCounter],
              manager.getLookAndFeel(2).getChangeCounter());

    // Applying again to a component that has the instance sends it a look-and-feel change.
    const int before = keyed.lookAndFeelChanges;
    // Unlike setLookAndFeel, this notifies even when instance and counter are unchanged, so
    // needless calls are not free.
    manager.applyLookAndFeel(&keyed);
    EXPECT_EQ(keyed.lookAndFeelChanges, before + 1);
    manager.applyLookAndFeel(nullptr);

    EXPECT_EQ(M::getLookAndFeelKey(nullptr, 7), 7);
    EXPECT_EQ(M::getLookAndFeelKey(&keyed, 7), 2);
    plain.setLookAndFeel(nullptr);
    keyed.setLookAndFeel(nullptr);
}

//==============================================================================
TEST(PluginLookAndFeelManager, fontCacheKeyTruncatesHeightTimesHundred)
{
    // The product is cut towards zero: 12.999 gives 1299, and -1.005 gives -100 where flooring
    // would give -101.
    const std::pair<float, int> keys[] = {{12.999f, 1299}, {12.995f, 1299}, {13.0f, 1300},  {13.005f, 1300},
                                          {0.0f, 0},       {0.009f, 0},     {-1.005f, -100}};
    for (const auto& [height, key] : keys)
        EXPECT_EQ(M::fontCacheKey(height), key) << height;

    M manager;
    // The order matters. The first request stores its font under key 1299, and the second has the
    // same key, so it gets a height of 10.999 instead of 10.995.
    const auto first = manager.getFont(12.999f);
    const auto second = manager.getFont(12.995f);
    EXPECT_FLOAT_EQ(first.getHeight(), 12.999f - 2.0f);
    EXPECT_FLOAT_EQ(second.getHeight(), 12.999f - 2.0f) << "the second height reuses the first font";
    EXPECT_FLOAT_EQ(manager.getFont(13.0f).getHeight(), 11.0f);
    // getFont has just used key 1300, but the symbol font must still be 2 above the requested
    // height and not the cached text font, which is 2 below.
    EXPECT_FLOAT_EQ(manager.getSymbolFont(13.0f).getHeight(), 15.0f);
    EXPECT_FLOAT_EQ(manager.getSecondaryFont(13.0f).getHeight(), 11.0f);
}

//==============================================================================
juce::MemoryBlock pngOf(juce::Colour colour, int w, int h)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// A slot's label is the path it was last built from. updateTextureSlot rebuilds and returns true
// when the given path differs from it; forceLabel marks a slot that has to be rebuilt even for the
// same path.
TEST(PluginLookAndFeelManager, textureSlotsWithoutAContext)
{
    M manager;
    const auto fallback = pngOf(juce::Colours::orange, 8, 8);
    const auto notAnImage = juce::File::createTempFile(".txt");
    notAnImage.replaceWithText("no picture");

    EXPECT_EQ(manager.getTextureLabel(M::panelSlot), M::forceLabel);
    EXPECT_TRUE(manager.updateTextureSlot(M::panelSlot, notAnImage.getFullPathName(), 32, 18, fallback.getData(),
                                          (int) fallback.getSize()));
    auto image = manager.getCachedImage(M::panelSlot, false);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 32);
    EXPECT_EQ(image.getHeight(), 18);
    EXPECT_EQ(image.getPixelAt(1, 1), juce::Colours::orange) << "a path that is no image falls back";
    // A smaller fallback is stretched over the slot like a file: drawn as it is, the rest of the
    // slot stayed black and every widget laying the texture over a larger area showed a step.
    // (The resampler may soften the outermost pixels by a step or two.)
    const auto nearOrange = [](juce::Colour c) {
        const auto o = juce::Colours::orange;
        return std::abs(c.getRed() - o.getRed()) <= 3 && std::abs(c.getGreen() - o.getGreen()) <= 3
               && std::abs(c.getBlue() - o.getBlue()) <= 3;
    };
    // These points lie outside the 8 x 8 area an unscaled fallback would cover, and the last three
    // are corners of the 32 x 18 slot.
    for (const auto& [x, y] : {std::pair{20, 10}, std::pair{31, 17}, std::pair{31, 0}, std::pair{0, 17}})
        EXPECT_TRUE(nearOrange(image.getPixelAt(x, y)))
            << "fallback at " << x << ", " << y << ": " << image.getPixelAt(x, y).toDisplayString(true);

    const auto generation = manager.getTextureGeneration(M::panelSlot);
    // The path is remembered although its file held no image, so a bad file does not cause a
    // rebuild on each call.
    EXPECT_FALSE(manager.updateTextureSlot(M::panelSlot, notAnImage.getFullPathName(), 32, 18, fallback.getData(),
                                           (int) fallback.getSize()))
        << "same path: nothing rebuilt";
    EXPECT_EQ(manager.getTextureGeneration(M::panelSlot), generation);

    // The message thread has no OpenGL context.
    EXPECT_FALSE(manager.getCachedImage(M::panelSlot, true).isValid());
    EXPECT_FALSE(manager.hasContextImages());

    // Without a context, releasing marks every slot stale, so the same path loads again.
    manager.releaseThreadImages();
    EXPECT_EQ(manager.getTextureLabel(M::panelSlot), M::forceLabel);
    EXPECT_EQ(manager.getTextureGeneration(M::panelSlot), generation + 1);
    EXPECT_TRUE(manager.updateTextureSlot(M::panelSlot, notAnImage.getFullPathName(), 32, 18, fallback.getData(),
                                          (int) fallback.getSize()));

    // A real picture is stretched over the whole slot.
    const auto pictureFile = juce::File::createTempFile(".png");
    const auto blue = pngOf(juce::Colours::blue, 4, 4);
    pictureFile.replaceWithData(blue.getData(), blue.getSize());
    // The picture is 4 x 4 and the slot 16 x 16, so (8, 8) and (14, 14) are blue only if it was
    // scaled up.
    EXPECT_TRUE(manager.updateTextureSlot(M::meterSlot, pictureFile.getFullPathName(), 16, 16, fallback.getData(),
                                          (int) fallback.getSize()));
    const auto meter = manager.getCachedImage(M::meterSlot, false);
    EXPECT_EQ(meter.getPixelAt(8, 8), juce::Colours::blue);
    EXPECT_EQ(meter.getPixelAt(14, 14).getBlue(), 255);
    EXPECT_EQ(manager.getTextureLabel(M::meterSlot), pictureFile.getFullPathName());

    EXPECT_FALSE(manager.getCachedImage(7, false).isValid());
    notAnImage.deleteFile();
    pictureFile.deleteFile();
}

// The slot is filled under both themes, and the theme decides when drawing. The texture is white
// on a canvas that starts black, so a black pixel means that nothing was drawn there.
TEST(PluginLookAndFeelManager, texturesAreDrawnOnDarkThemesOnly)
{
    const auto fallback = pngOf(juce::Colours::white, 16, 16);
    for (bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        PluginParams params;
        M manager;
        kittest::applyTheme(manager, params, dark ? kittest::darkTheme() : kittest::lightTheme(), false);
        ASSERT_TRUE(
            manager.updateTextureSlot(M::backgroundSlot, {}, 16, 16, fallback.getData(), (int) fallback.getSize()))
            << "the first update builds the picture";
        // An area larger than the picture is tiled with it, to its far corner.
        juce::Image canvas(juce::Image::RGB, 40, 40, true);
        {
            juce::Graphics g(canvas);
            manager.drawTexture(g, canvas.getBounds().toFloat(), false, M::backgroundSlot, M::rectangleShape, 1.0f,
                                false);
        }
        // With 16-pixel tiles, x = 24 lies in the second tile and 39 = 2 * 16 + 7 in the third,
        // which the canvas edge cuts off.
        for (const auto& [x, y] : {std::pair{8, 8}, std::pair{24, 8}, std::pair{39, 39}})
            EXPECT_EQ(canvas.getPixelAt(x, y), dark ? juce::Colours::white : juce::Colours::black) << x << ", " << y;
    }
}

// The process-wide pointer does not own the manager. Clearing compares it with the address passed
// in, so a manager that goes away late cannot remove another one's registration.
TEST(PluginLookAndFeelManager, processManagerRegistrationIsClearedOnlyByItsOwner)
{
    M first, second;
    setProcessLookAndFeelManager(&first);
    clearProcessLookAndFeelManager(&second);
    EXPECT_EQ(getProcessLookAndFeelManager(), &first);
    clearProcessLookAndFeelManager(&first);
    EXPECT_EQ(getProcessLookAndFeelManager(), nullptr);
    {
        auto owned = createPluginLookAndFeelManager();
        setProcessLookAndFeelManager(owned.get());
    }
    EXPECT_EQ(getProcessLookAndFeelManager(), nullptr) << "a destroyed manager unregisters itself";
}

// JUCE's default may point at an instance the manager owns, which would be left dangling once the
// manager is gone. The manager is on the heap so that it can be destroyed before the default is
// looked at.
TEST(PluginLookAndFeelManager, destroyingTheManagerResetsJucesDefault)
{
    PluginParams params;
    auto manager = std::make_unique<M>();
    kittest::applyTheme(*manager, params, kittest::lightTheme(), false);
    juce::LookAndFeel::setDefaultLookAndFeel(&manager->getLookAndFeel(3));
    manager.reset();
    EXPECT_EQ(dynamic_cast<PluginLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
} // namespace
