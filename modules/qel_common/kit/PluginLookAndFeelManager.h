#pragma once

#include "qel_common/kit/PluginLookAndFeel.h"
#include "qel_common/kit/PluginLookAndFeelLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace juce
{
class OpenGLContext;
}

// Owner of everything that gives the kit's windows their look: the four look-and-feel instances
// (one per colour key: 0 source, 1 normal, 2 target, 3 output), the theme colours they derive
// their palettes from, the dark-mode rule, three font caches and four texture slots.
//
// Components never make a look and feel themselves: they take the instance of a key and are
// tagged with "lookAndFeelKey" and "lookAndFeelChangeCounter", so that a later theme change
// reaches them (setLookAndFeel gives a stale component one colourChanged).
//
// Theme: floats 50..61 of the parameter store ("sourceR" .. "outputB", 0..255) are the base
// colours; bool 7 "preferDark" turns a light theme into a dark one of the source colour's hue.
//
// [message thread] for colours, look and feels, fonts and component work. The texture-slot
// functions are also called on render threads; they hold imageMutex, and an OpenGL context's
// copies are keyed by the context current on the calling thread.
class PluginLookAndFeelManager
{
public:
    static constexpr int numKeys = 4;
    enum Key
    {
        sourceKey = 0,
        normalKey = 1,
        targetKey = 2,
        outputKey = 3
    };
    enum Slot
    {
        backgroundSlot = 0,
        panelSlot = 1,
        meterSlot = 2,
        sliderSlot = 3
    };
    enum TextureShape
    {
        rectangleShape = 0,
        roundedShape = 1,
        ellipseShape = 2
    };
    static constexpr const char* forceLabel = "<force>";

    PluginLookAndFeelManager();
    ~PluginLookAndFeelManager();

    // ---- Look and feel of a key (0..3) ----
    // The key's instance, created (palette computed once) on first use; never replaced later, so
    // pointers held by components stay valid.
    PluginLookAndFeel& getLookAndFeel(int key);
    // As getLookAndFeel, then updateColours once more in every case.
    void refreshLookAndFeel(int key);
    // Key from the component's "lookAndFeelKey" (default 1); writes both properties and gives it
    // the instance, or sends it a look-and-feel change when it has it already. Alert windows also
    // re-colour their children's text. A null component does nothing.
    void applyLookAndFeel(juce::Component* component);
    // The pages' pattern: a component that already uses laf gets colourChanged only when its
    // stored counter differs from counter; otherwise it is tagged with key and counter and given
    // laf (which notifies its subtree).
    void setLookAndFeel(juce::Component* component, juce::LookAndFeel* laf, int key, int counter);
    // setLookAndFeel with the instance of key and its current counter; a null component does
    // nothing.
    void applyKey(juce::Component* component, int key);
    // The same through a manager that may be null (then nothing happens).
    static void applyKey(PluginLookAndFeelManager* manager, juce::Component* component, int key);
    // applyKey with key 1.
    void applyThemeLookAndFeel(juce::Component* component);
    // Text editors re-colour their existing text with their current text colour; then every
    // child, in index order.
    static void applyToChildren(juce::Component& component);
    static int getLookAndFeelKey(const juce::Component* component, int defaultKey);
    static void setComponentLookAndFeel(juce::Component* component, juce::LookAndFeel* laf);

    // ---- Colours (a kind other than 0, 2 or 3 reads as 1) ----
    juce::Colour getColour(int kind) const;
    juce::Colour getBaseColour(int kind) const;
    // The normal display colour when dark (brightness below 0.5), else that colour brighter(1.0):
    // the background of every palette, of the editor and of the visualization.
    juce::Colour getBackgroundColour() const;

    // The theme's base colours as the parameter store holds them (floats 50..61; a channel is
    // truncated and taken modulo 256, a value that is not a number reads 0). [any thread]
    static std::array<juce::Colour, numKeys> themeColoursOf(const PluginParams& params);
    // The display colours of base colours under the dark-mode rule: a light theme (normal colour
    // of lightness 0.5 or more) turns into the dark tones of the source colour's hue; a dark theme,
    // or dark mode off, keeps them. [any thread]
    static std::array<juce::Colour, numKeys> displayColoursFor(const std::array<juce::Colour, numKeys>& base,
                                                               bool dark);
    // The background rule of getBackgroundColour for a normal colour. [any thread]
    static juce::Colour backgroundFor(juce::Colour normal);

    void setDarkMode(bool dark);
    void setBaseColours(const std::array<juce::Colour, numKeys>& colours, bool dark);
    void setThemeColours(const PluginParams& params, bool dark);
    void updateFromParameters(const PluginParams& params);
    // Floats 50..61 re-read the whole theme; any other index does nothing.
    void floatParameterChanged(const PluginParams& params, int index);
    // Bool 7 "preferDark" switches dark mode; any other index does nothing.
    void boolParameterChanged(int index, bool value);
    // The dark display colours become the theme: copied into the base colours, palettes
    // updated, and written into floats 50..61 (the writes come back through
    // floatParameterChanged and find the same colours).
    void retainCurrentColours(PluginParams& params);

    // ---- Fonts: cached per integer part of height x 100 ----
    juce::Font getFont(float height);          // createTextFont
    juce::Font getSecondaryFont(float height); // createSecondaryTextFont
    juce::Font getSymbolFont(float height);    // createSymbolFont
    static int fontCacheKey(float height) noexcept { return static_cast<int>(height * 100.0f); }

    // ---- Texture slots (0 background, 1 panel, 2 meter, 3 slider) [message or render thread] ----
    // The slot's software image, or (forCurrentContext) the current copy of the OpenGL context
    // current on this thread; null otherwise.
    juce::Image getCachedImage(int slot, bool forCurrentContext);
    // True when an OpenGL context is current here and all four slots hold a current copy for it.
    bool hasContextImages();
    // With a context current: drops its copies. Without: marks every slot stale ("<force>",
    // generation + 1), so the next update reloads every image.
    void releaseThreadImages();
    // Lays the slot's image into area (dark themes only; light themes draw nothing). cover scales
    // it to cover the area, centred; otherwise it tiles from the area's top left at its own
    // size; turned rotates it by 180 degrees; shape 0 rectangle,
    // 2 ellipse, else rounded rectangle (corner 5).
    void drawTexture(juce::Graphics& g, juce::Rectangle<float> area, bool turned, int slot, int shape, float opacity,
                     bool cover);
    // Rebuilds the slot's image when path differs from its label or it has none (the file, or the
    // fallback picture when the file is no image, stretched to width x height),
    // and the current context's copy when that is missing or stale. True when anything was built.
    [[nodiscard]] bool updateTextureSlot(int slot, const juce::String& path, int width, int height,
                                         const void* fallbackData, int fallbackSize);
    juce::String getTextureLabel(int slot);
    std::int64_t getTextureGeneration(int slot);

    // ---- Shared drawing ----
    // A tinted header band: background, source-colour gradient over the top 66 rows, a line near
    // the bottom and a 3-pixel bar at the left.
    void drawHeaderStrip(juce::Graphics& g, juce::Rectangle<float> area) const;

    // ---- Alert windows (modal ones run a modal loop: never call them holding an engine lock) ----
    std::unique_ptr<juce::AlertWindow> createAlertWindow(int key, juce::MessageBoxIconType icon,
                                                         const juce::String& title, const juce::String& message,
                                                         const juce::String& firstButton,
                                                         const juce::String& secondButton, juce::Component* associated);
    void showAlert(int key, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                   const juce::String& button, juce::Component* associated);
    void showAlertAsync(int key, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                        const juce::String& button, juce::Component* associated);
    [[nodiscard]] bool showOkCancel(int key, juce::MessageBoxIconType icon, const juce::String& title,
                                    const juce::String& message, const juce::String& firstButton,
                                    const juce::String& secondButton, juce::Component* associated);

    // Brightness of a colour as the theme rules use it: largest of R, G, B over 255.
    static float brightnessOf(juce::Colour c) noexcept;
    // HSL lightness: (largest + smallest of R, G, B) / 2 / 255.
    static float lightnessOf(juce::Colour c) noexcept;

private:
    struct ContextImage
    {
        juce::Image image;
        std::int64_t generation = 0;
    };
    struct TextureSlot
    {
        juce::Image image;
        std::map<juce::OpenGLContext*, ContextImage> contextImages;
        juce::String label{forceLabel};
        std::int64_t generation = 0;
    };

    static int colourIndex(int kind) noexcept;
    void updateExistingLookAndFeels();
    juce::Image imageForDrawing(int slot);

    std::array<juce::Colour, numKeys> displayColours{};
    std::array<juce::Colour, numKeys> baseColours{};
    std::array<std::unique_ptr<PluginLookAndFeel>, numKeys> lookAndFeels;
    std::mutex imageMutex;
    std::array<TextureSlot, 4> textureSlots;
    std::map<int, std::unique_ptr<juce::Font>> secondaryFontCache;
    std::map<int, std::unique_ptr<juce::Font>> fontCache;
    std::map<int, std::unique_ptr<juce::Font>> symbolFontCache;

    JUCE_DECLARE_NON_COPYABLE(PluginLookAndFeelManager)
};
