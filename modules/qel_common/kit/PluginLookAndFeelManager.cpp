/*
 * Holds a theme as four base colours and the four display colours derived from them, and hands
 * both on to look and feels, components and drawing code. A parameter change enters through the
 * free link functions, refills the base colours, goes through the dark-mode rule in setDarkMode
 * and ends with new palettes for the instances that exist. Components are not visited on that
 * path: they catch up when a caller applies a key again and the stored change counter differs.
 * Textures run separately under a mutex: updateTextureSlot builds images and raises a generation
 * number, and drawing and lookup compare each OpenGL copy with it. The process-wide pointer owns
 * nothing and is cleared by the destructor of the manager it names.
 */
#include "qel_common/kit/PluginLookAndFeelManager.h"

#include "qel_common/image/PluginImageFile.h"
#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"
#include "qel_common/kit/PluginParamColours.h"
#include "qel_common/params/PluginParams.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <utility>

namespace
{
// Saturation and lightness of the four display colours in dark mode (hue: the source colour's).
struct DarkTone
{
    float saturation;
    float lightness;
};
// Indexed by key, so the order must stay source, normal, target, output. The normal entry has to
// keep a lightness below 0.5: that is how displayColoursFor recognises colours that are dark
// already.
constexpr std::array<DarkTone, PluginLookAndFeelManager::numKeys> darkTones{{
    {145.0f / 211.0f, 0.54f}, // source
    {5.0f / 286.0f, 0.105f},  // normal
    {33.0f / 155.0f, 0.64f},  // target
    {4.0f / 37.0f, 0.68f},    // output
}};

// themeColoursOf needs these floats to be contiguous, three per key in key order: the target
// colour (key 2) starts at 50 + 3 * 2 = 56.
constexpr int firstThemeFloat = PluginParamFloat::sourceR;
constexpr int lastThemeFloat = PluginParamFloat::outputB;

// Does not keep the manager alive: a reader on another thread must know by other means that it
// still exists while it is used.
std::atomic<PluginLookAndFeelManager*> processManager{nullptr};

// A theme float to a colour channel: truncated toward zero, then taken modulo 256.
juce::uint8 channelOf(float value)
{
    // Converting a NaN or an infinity to an integer is undefined in C++, so both are caught before
    // the cast.
    if (!std::isfinite(value))
        return 0;
    const auto truncated = static_cast<long long>(value);
    // The remainder keeps the sign of its left side, hence the added 256 and the second modulo:
    // -1.5 truncates to -1 and gives 255, and 300 gives 44.
    return static_cast<juce::uint8>(((truncated % 256) + 256) % 256);
}

juce::Font cachedFont(std::map<int, std::unique_ptr<juce::Font>>& cache, float height, juce::Font (*create)(float))
{
    // The first height that reaches a key decides the font for all heights sharing it: 12.341 and
    // 12.349 both give 1234, and the second gets the font made for 12.341.
    const int key = PluginLookAndFeelManager::fontCacheKey(height);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, std::make_unique<juce::Font>(create(height))).first;
    // Returned by value, so a caller that changes its font leaves the cached one alone.
    return *found->second;
}

// The bound must match the size of textureSlots. Public slot functions check here before they
// index; imageForDrawing relies on its caller having done so.
bool validSlot(int slot) noexcept
{
    return slot >= 0 && slot < 4;
}

// The picture of a slot: the file, or the fallback when the file is no image, stretched over the
// whole image. The user's file is checked before it is decoded; a refused one is logged and the
// fallback drawn.
juce::Image loadSlotPicture(const juce::String& path, const void* fallbackData, int fallbackSize)
{
    juce::Image picture;
    if (path.isNotEmpty())
    {
        const juce::File file(path);
        // A path that names nothing skips the loader and goes straight to the fallback, as an
        // empty path does.
        if (file.exists())
            picture = loadUserImageFile(file, "The built-in texture is drawn instead.");
    }
    // When the fallback cannot be decoded either, an invalid image is returned and drawSlotPicture
    // leaves its target untouched.
    if (!picture.isValid() && fallbackData != nullptr && fallbackSize > 0)
        picture = juce::ImageFileFormat::loadFrom(fallbackData, (size_t) fallbackSize);
    return picture;
}

void drawSlotPicture(juce::Image& target, const juce::Image& picture)
{
    // The target then stays as it was cleared: black for the RGB software image, transparent for
    // the ARGB OpenGL copy.
    if (!picture.isValid())
        return;
    // Scaled to the slot whatever its own size: drawn as it is, a smaller picture would leave
    // the rest of the slot black, and every widget that lays the texture over a larger area would
    // show a step where the picture ends.
    juce::Graphics g(target);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(picture, target.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace

//==============================================================================
void PluginLookAndFeelManagerDeleter::operator()(PluginLookAndFeelManager* manager) const noexcept
{
    // The delete sits here because the class is complete here. Code that sees only the link header
    // has a forward declaration and could not run the destructor properly.
    delete manager;
}

PluginLookAndFeelManagerPtr createPluginLookAndFeelManager()
{
    // std::make_unique would return a pointer with the default deleter, which does not convert to
    // this pointer type.
    return PluginLookAndFeelManagerPtr(new PluginLookAndFeelManager());
}

PluginLookAndFeelManager* getProcessLookAndFeelManager() noexcept
{
    // Pairs with the release store in setProcessLookAndFeelManager: a thread that sees the pointer
    // also sees what was written to the manager before it was registered.
    return processManager.load(std::memory_order_acquire);
}

void setProcessLookAndFeelManager(PluginLookAndFeelManager* manager) noexcept
{
    processManager.store(manager, std::memory_order_release);
}

void clearProcessLookAndFeelManager(const PluginLookAndFeelManager* manager) noexcept
{
    auto* expected = const_cast<PluginLookAndFeelManager*>(manager);
    // Compares and clears in one atomic step. If manager A was registered and B has replaced it,
    // A's destructor finds B here and leaves it; a separate check and store could wipe out a
    // registration made in between.
    processManager.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void lookAndFeelUpdateFromParameters(PluginLookAndFeelManager& manager, const PluginParams& params)
{
    manager.updateFromParameters(params);
}

void lookAndFeelFloatParameterChanged(PluginLookAndFeelManager& manager, const PluginParams& params, int index)
{
    manager.floatParameterChanged(params, index);
}

void lookAndFeelBoolParameterChanged(PluginLookAndFeelManager& manager, int index, bool value)
{
    manager.boolParameterChanged(index, value);
}

//==============================================================================
PluginLookAndFeelManager::PluginLookAndFeelManager() = default;

PluginLookAndFeelManager::~PluginLookAndFeelManager()
{
    // Comes first, so that other threads stop being handed this manager before its members are
    // taken apart.
    clearProcessLookAndFeelManager(this);

    // JUCE's default must not point at an instance that is about to go.
    bool anyInstance = false;
    for (const auto& laf : lookAndFeels)
        anyInstance = anyInstance || laf != nullptr;
    // Asking JUCE for its default look and feel creates the Desktop singleton if there is none
    // yet. A manager that never made an instance skips the question, so an engine without a GUI
    // does not start one up while shutting down.
    if (anyInstance)
    {
        for (const auto& laf : lookAndFeels)
        {
            if (laf != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == laf.get())
            {
                // Null makes JUCE fall back to its own built-in look and feel. One instance at
                // most can be the default, so the search ends here.
                juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
                break;
            }
        }
    }

    // The instances were built with a reference to this manager, so they go while its caches and
    // colours still exist.
    for (auto& laf : lookAndFeels)
        laf.reset();
    symbolFontCache.clear();
    fontCache.clear();
    secondaryFontCache.clear();
    // The texture slots go with the members, slot 3 first.
}

//==============================================================================
PluginLookAndFeel& PluginLookAndFeelManager::getLookAndFeel(int key)
{
    jassert(key >= 0 && key < numKeys);
    auto& slot = lookAndFeels[(size_t) juce::jlimit(0, numKeys - 1, key)];
    if (slot == nullptr)
    {
        auto created = std::make_unique<PluginLookAndFeel>(*this, key);
        created->updateColours();
        // Stored only after the palette has been computed, so no caller finds an instance in the
        // slot without its colours.
        slot = std::move(created);
    }
    return *slot;
}

void PluginLookAndFeelManager::refreshLookAndFeel(int key)
{
    getLookAndFeel(key).updateColours();
}

void PluginLookAndFeelManager::applyLookAndFeel(juce::Component* component)
{
    if (component == nullptr)
        return;
    const int key = getLookAndFeelKey(component, normalKey);
    auto& laf = getLookAndFeel(key);
    // Both tags are written before the component is notified, so a look-and-feel callback that
    // reads them sees the new values.
    PluginProps::set(*component, PluginProps::lookAndFeelKey, key);
    PluginProps::set(*component, PluginProps::lookAndFeelChangeCounter, laf.getChangeCounter());
    // JUCE's setLookAndFeel does nothing when handed the pointer the component already has, so a
    // changed palette behind the same instance has to be announced explicitly. The comparison uses
    // the effective look and feel, which may be inherited from a parent.
    if (&component->getLookAndFeel() == &laf)
        component->sendLookAndFeelChange();
    else
        component->setLookAndFeel(&laf);

    // Text already in an alert window's editors keeps the colour it was inserted with, so a new
    // palette alone would not change it.
    if (dynamic_cast<juce::AlertWindow*>(component) != nullptr)
        for (auto* child : component->getChildren())
            applyToChildren(*child);
}

void PluginLookAndFeelManager::setLookAndFeel(juce::Component* component, juce::LookAndFeel* laf, int key, int counter)
{
    if (component == nullptr)
        return;
    // A null laf takes the other branch: the tags are still written and the component goes back to
    // inheriting from its parent.
    if (laf != nullptr && &component->getLookAndFeel() == laf)
    {
        // A component without the tag counts as 0. With 3 stored and a counter of 4 it gets one
        // colourChanged, and a repeated call then finds 4 and does nothing.
        const int stored = (int) component->getProperties().getWithDefault(PluginProps::lookAndFeelChangeCounter, 0);
        if (stored != counter)
        {
            PluginProps::set(*component, PluginProps::lookAndFeelChangeCounter, counter);
            // Reaches this component alone, not its children: each child that reacts to colours
            // needs its own call. The key tag is left as it was.
            component->colourChanged();
        }
    }
    else
    {
        PluginProps::set(*component, PluginProps::lookAndFeelKey, key);
        PluginProps::set(*component, PluginProps::lookAndFeelChangeCounter, counter);
        component->setLookAndFeel(laf);
    }

    // Runs after both branches, even when the counter matched, so editors added to the window
    // since the last call are coloured too.
    if (dynamic_cast<juce::AlertWindow*>(component) != nullptr)
        for (auto* child : component->getChildren())
            applyToChildren(*child);
}

void PluginLookAndFeelManager::applyKey(juce::Component* component, int key)
{
    if (component == nullptr)
        return;
    auto& laf = getLookAndFeel(key);
    setLookAndFeel(component, &laf, key, laf.getChangeCounter());
}

void PluginLookAndFeelManager::applyKey(PluginLookAndFeelManager* manager, juce::Component* component, int key)
{
    if (manager != nullptr)
        manager->applyKey(component, key);
}

void PluginLookAndFeelManager::applyThemeLookAndFeel(juce::Component* component)
{
    applyKey(component, normalKey);
}

void PluginLookAndFeelManager::applyToChildren(juce::Component& component)
{
    // The false keeps the colour from being stored as the editor's own text colour. Stored, it
    // would override the look and feel, and findColour would return the old colour after the next
    // theme change.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(&component))
        editor->applyColourToAllText(editor->findColour(juce::TextEditor::textColourId), false);
    for (auto* child : component.getChildren())
        applyToChildren(*child);
}

int PluginLookAndFeelManager::getLookAndFeelKey(const juce::Component* component, int defaultKey)
{
    if (component == nullptr)
        return defaultKey;
    // The stored value is returned unchecked; it is not limited to 0..3 here.
    return (int) component->getProperties().getWithDefault(PluginProps::lookAndFeelKey, defaultKey);
}

void PluginLookAndFeelManager::setComponentLookAndFeel(juce::Component* component, juce::LookAndFeel* laf)
{
    // Writes no tags, unlike applyKey, so the key and counter on the component may no longer
    // describe what it uses.
    if (component != nullptr)
        component->setLookAndFeel(laf);
}

//==============================================================================
int PluginLookAndFeelManager::colourIndex(int kind) noexcept
{
    // Keeps the unchecked array accesses in getColour and getBaseColour in range: -1 or 7 reads
    // the normal colour.
    return (kind == sourceKey || kind == targetKey || kind == outputKey) ? kind : normalKey;
}

juce::Colour PluginLookAndFeelManager::getColour(int kind) const
{
    return displayColours[(size_t) colourIndex(kind)];
}

juce::Colour PluginLookAndFeelManager::getBaseColour(int kind) const
{
    return baseColours[(size_t) colourIndex(kind)];
}

float PluginLookAndFeelManager::brightnessOf(juce::Colour c) noexcept
{
    return (float) juce::jmax(c.getRed(), c.getGreen(), c.getBlue()) / 255.0f;
}

float PluginLookAndFeelManager::lightnessOf(juce::Colour c) noexcept
{
    // Summed as int, since two 8-bit channels can reach 510. Lightness and brightness can
    // disagree: (200, 100, 50) has lightness 250 / 2 / 255 = 0.49 but brightness 200 / 255 = 0.78.
    // As a normal colour it counts as dark for displayColoursFor and as light for drawTexture.
    const int hi = juce::jmax(c.getRed(), c.getGreen(), c.getBlue());
    const int lo = juce::jmin(c.getRed(), c.getGreen(), c.getBlue());
    return (float) (hi + lo) / 2.0f / 255.0f;
}

juce::Colour PluginLookAndFeelManager::backgroundFor(juce::Colour normal)
{
    // brighter(1.0) moves each channel half of the way to 255, so 201 becomes 228.
    return brightnessOf(normal) < 0.5f ? normal : normal.brighter(1.0f);
}

juce::Colour PluginLookAndFeelManager::getBackgroundColour() const
{
    return backgroundFor(getColour(normalKey));
}

std::array<juce::Colour, PluginLookAndFeelManager::numKeys> PluginLookAndFeelManager::themeColoursOf(
    const PluginParams& params)
{
    std::array<juce::Colour, numKeys> colours;
    for (int k = 0; k < numKeys; ++k)
    {
        const int first = firstThemeFloat + 3 * k;
        colours[(size_t) k] = juce::Colour(channelOf(params.getFloat(first)), channelOf(params.getFloat(first + 1)),
                                           channelOf(params.getFloat(first + 2)));
    }
    return colours;
}

std::array<juce::Colour, PluginLookAndFeelManager::numKeys> PluginLookAndFeelManager::displayColoursFor(
    const std::array<juce::Colour, numKeys>& base, bool dark)
{
    // The normal colour decides for all four. A grey of 127 has lightness 0.498 and keeps the
    // theme; 128 has 0.502 and the theme is converted.
    if (!dark || lightnessOf(base[normalKey]) < 0.5f)
        return base;
    std::array<juce::Colour, numKeys> colours;
    // All four tones share this hue, and the hues of the other base colours are dropped. A grey
    // source has hue 0, which gives reddish tones.
    const float hue = base[sourceKey].getHue();
    for (size_t i = 0; i < (size_t) numKeys; ++i)
        colours[i] = juce::Colour::fromHSL(hue, darkTones[i].saturation, darkTones[i].lightness,
                                           base[i].getFloatAlpha());
    return colours;
}

void PluginLookAndFeelManager::updateExistingLookAndFeels()
{
    // Keys not asked for yet are skipped; getLookAndFeel computes their palette from the colours
    // in force when it creates them.
    for (auto& laf : lookAndFeels)
        if (laf != nullptr)
            laf->updateColours();
}

void PluginLookAndFeelManager::setDarkMode(bool dark)
{
    // Derived from the base colours each time, not from the previous display colours, so turning
    // dark mode off brings the light theme back. This must precede the palette update, which works
    // from the new colours.
    displayColours = displayColoursFor(baseColours, dark);
    updateExistingLookAndFeels();
}

void PluginLookAndFeelManager::setBaseColours(const std::array<juce::Colour, numKeys>& colours, bool dark)
{
    baseColours = colours;
    setDarkMode(dark);
}

void PluginLookAndFeelManager::setThemeColours(const PluginParams& params, bool dark)
{
    baseColours = themeColoursOf(params);
    setDarkMode(dark);
}

void PluginLookAndFeelManager::updateFromParameters(const PluginParams& params)
{
    setThemeColours(params, params.getPreferDark());
}

void PluginLookAndFeelManager::floatParameterChanged(const PluginParams& params, int index)
{
    if (index < firstThemeFloat || index > lastThemeFloat)
        return;
    // Each call rebuilds the existing palettes, so setting R, G and B through three notifications
    // does the work three times, with mixed colours in between.
    setThemeColours(params, params.getPreferDark());
}

void PluginLookAndFeelManager::boolParameterChanged(int index, bool value)
{
    if (index == PluginParamBool::preferDark)
        setDarkMode(value);
}

void PluginLookAndFeelManager::retainCurrentColours(PluginParams& params)
{
    // Set before the parameters are written, because those writes re-enter through
    // floatParameterChanged. A converted normal colour has a lightness of about 0.105, below 0.5,
    // so the dark rule returns it as it is instead of toning it a second time.
    baseColours = displayColours;
    updateExistingLookAndFeels();
    params.applyThemeColours(toRgb(displayColours), false);
}

//==============================================================================
juce::Font PluginLookAndFeelManager::getFont(float height)
{
    // Each kind of font has its own map because the key holds the height alone: 14.0 is 1400 in
    // all three.
    return cachedFont(fontCache, height, &createTextFont);
}

juce::Font PluginLookAndFeelManager::getSecondaryFont(float height)
{
    return cachedFont(secondaryFontCache, height, &createSecondaryTextFont);
}

juce::Font PluginLookAndFeelManager::getSymbolFont(float height)
{
    return cachedFont(symbolFontCache, height, &createSymbolFont);
}

//==============================================================================
juce::Image PluginLookAndFeelManager::getCachedImage(int slot, bool forCurrentContext)
{
    if (!validSlot(slot))
        return {};
    // The returned image is a handle sharing its pixels, so it stays usable after the lock is
    // released, even if the slot gets a new image meanwhile.
    std::lock_guard lock(imageMutex);
    auto& s = textureSlots[(size_t) slot];
    if (!forCurrentContext)
        return s.image;
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr)
        return {};
    const auto found = s.contextImages.find(context);
    // A copy of generation 3 in a slot at generation 4 shows the previous picture and is reported
    // as missing.
    if (found == s.contextImages.end() || found->second.generation != s.generation)
        return {};
    return found->second.image;
}

bool PluginLookAndFeelManager::hasContextImages()
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr)
        return false;
    std::lock_guard lock(imageMutex);
    // One slot without a current copy is enough for false, so rebuilding any slot's software image
    // turns the answer to false until this context has updated that slot.
    for (auto& s : textureSlots)
    {
        const auto found = s.contextImages.find(context);
        if (found == s.contextImages.end() || found->second.generation != s.generation)
            return false;
    }
    return true;
}

void PluginLookAndFeelManager::releaseThreadImages()
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    std::lock_guard lock(imageMutex);
    for (auto& s : textureSlots)
    {
        if (context != nullptr)
        {
            // The map is keyed by raw pointer and entries are removed nowhere else while the
            // manager lives, so a context has to make this call while it is still current. Other
            // contexts keep their copies.
            s.contextImages.erase(context);
        }
        else
        {
            // The label makes the next updateTextureSlot see a different path, and the raised
            // generation makes the context copies stale at once. The software image stays, so
            // drawing goes on with the old picture until that update.
            s.label = forceLabel;
            ++s.generation;
        }
    }
}

juce::Image PluginLookAndFeelManager::imageForDrawing(int slot)
{
    std::lock_guard lock(imageMutex);
    auto& s = textureSlots[(size_t) slot];
    if (auto* context = juce::OpenGLContext::getCurrentContext())
    {
        const auto found = s.contextImages.find(context);
        if (found != s.contextImages.end() && found->second.generation == s.generation && found->second.image.isValid())
            return found->second.image;
    }
    // Where getCachedImage reports a missing context copy as null, drawing falls back to the
    // software image, so a texture still shows before the context has its own.
    return s.image;
}

void PluginLookAndFeelManager::drawTexture(juce::Graphics& g, juce::Rectangle<float> area, bool turned, int slot,
                                           int shape, float opacity, bool cover)
{
    if (!validSlot(slot) || brightnessOf(getColour(normalKey)) >= 0.5f)
        return;
    const auto image = imageForDrawing(slot);
    if (!image.isValid())
        return;

    const auto iw = (float) image.getWidth();
    const auto ih = (float) image.getHeight();
    juce::AffineTransform transform;
    // Turned about the image's own centre before any scaling or moving, so the picture covers the
    // same rectangle as before and the placement below works for both cases.
    if (turned)
        transform = juce::AffineTransform::rotation(juce::MathConstants<float>::pi, iw * 0.5f, ih * 0.5f);
    if (cover)
    {
        // The larger ratio leaves no gap. A 100 x 100 image in a 300 x 100 area gets s = 3 and
        // becomes 300 x 300; its y offset is (100 - 300) * 0.5 = -100, so 100 rows are cut off at
        // the top and at the bottom.
        const float s = juce::jmax(area.getWidth() / iw, area.getHeight() / ih);
        transform = transform.scaled(s).translated(area.getX() + (area.getWidth() - iw * s) * 0.5f,
                                                   area.getY() + (area.getHeight() - ih * s) * 0.5f);
    }
    else
    {
        transform = transform.translated(area.getX(), area.getY());
    }

    juce::Graphics::ScopedSaveState state(g);
    g.setFillType(juce::FillType(image, transform));
    // Has to follow setFillType, which replaces the whole fill including its opacity.
    g.setOpacity(opacity);
    if (shape == rectangleShape)
        g.fillRect(area);
    else if (shape == ellipseShape)
        g.fillEllipse(area);
    else
        g.fillRoundedRectangle(area, 5.0f);
}

bool PluginLookAndFeelManager::updateTextureSlot(int slot, const juce::String& path, int width, int height,
                                                 const void* fallbackData, int fallbackSize)
{
    if (!validSlot(slot) || width <= 0 || height <= 0)
        return false;
    // Held through decoding and scaling as well, so a thread that wants to draw a texture waits
    // for a slow file.
    std::lock_guard lock(imageMutex);
    auto& s = textureSlots[(size_t) slot];
    bool rebuilt = false;
    // Decoded once for both copies: a user's file is read and its failure logged once, and both
    // copies show the same version of a file that changes on disk meanwhile.
    juce::Image picture;
    bool loaded = false;
    const auto thePicture = [&]() -> const juce::Image& {
        // The flag records the attempt, not its success, so a picture that failed to load is not
        // tried again for the second copy.
        if (!std::exchange(loaded, true))
            picture = loadSlotPicture(path, fallbackData, fallbackSize);
        return picture;
    };
    // A new width or height alone rebuilds nothing: while the path matches, the image keeps the
    // size it was first built with.
    if (path != s.label || !s.image.isValid())
    {
        // A new image replaces the old one instead of being drawn over it, because callers may
        // still hold a handle to the old pixels.
        s.image = juce::Image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        drawSlotPicture(s.image, thePicture());
        // Set even when no picture could be loaded, so a bad file is not read again on each call,
        // only after the path changes or releaseThreadImages resets the label.
        s.label = path;
        ++s.generation;
        rebuilt = true;
    }
    // Comes after the software image so that it compares with the new generation. Only the current
    // context's copy is renewed; each other context does it in its own call.
    if (auto* context = juce::OpenGLContext::getCurrentContext())
    {
        auto& copy = s.contextImages[context];
        if (!copy.image.isValid() || copy.generation != s.generation)
        {
            // An OpenGL image needs a current context to create its frame buffer, which is why it
            // is built inside this branch.
            copy.image = juce::Image(juce::Image::ARGB, width, height, true, juce::OpenGLImageType());
            drawSlotPicture(copy.image, thePicture());
            copy.generation = s.generation;
            rebuilt = true;
        }
    }
    return rebuilt;
}

juce::String PluginLookAndFeelManager::getTextureLabel(int slot)
{
    if (!validSlot(slot))
        return {};
    std::lock_guard lock(imageMutex);
    return textureSlots[(size_t) slot].label;
}

std::int64_t PluginLookAndFeelManager::getTextureGeneration(int slot)
{
    if (!validSlot(slot))
        return 0;
    std::lock_guard lock(imageMutex);
    // A slot that has not been built or marked stale yet also reports 0, the same as an invalid
    // slot number.
    return textureSlots[(size_t) slot].generation;
}

//==============================================================================
void PluginLookAndFeelManager::drawHeaderStrip(juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto source = getColour(sourceKey);
    g.setColour(getBackgroundColour());
    g.fillRect(area);
    // A strip lower than 66 keeps the gradient inside itself: at a height of 40 the fade ends at
    // row 40.
    const float band = juce::jmin(area.getHeight(), 66.0f);
    g.setGradientFill(juce::ColourGradient(source.withAlpha(0.085f), 0.0f, area.getY(), source.withAlpha(0.012f), 0.0f,
                                           area.getY() + band, false));
    g.fillRect(area.withHeight(band));
    g.setColour(source.withAlpha(0.22f));
    // The width is held at 0 or more for narrow areas: 4 wide would otherwise give -2.
    g.fillRect(area.getX() + 3.0f, area.getBottom() - 1.0f, juce::jmax(area.getWidth() - 6.0f, 0.0f), 1.0f);
    g.setColour(source.withAlpha(0.72f));
    g.fillRect(area.withWidth(3.0f));
}

//==============================================================================
std::unique_ptr<juce::AlertWindow> PluginLookAndFeelManager::createAlertWindow(
    int key, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
    const juce::String& firstButton, const juce::String& secondButton, juce::Component* associated)
{
    auto window = std::make_unique<juce::AlertWindow>(title, message, icon, associated);
    applyKey(window.get(), key);
    // The button values are the result of the modal loop. With two buttons, Return gives 1 and
    // Escape 0, which showOkCancel relies on. A single button gives 0 and answers to both keys.
    if (secondButton.isNotEmpty())
    {
        window->addButton(firstButton, 1, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton(secondButton, 0, juce::KeyPress(juce::KeyPress::escapeKey));
    }
    else
    {
        window->addButton(firstButton, 0, juce::KeyPress(juce::KeyPress::escapeKey),
                          juce::KeyPress(juce::KeyPress::returnKey));
    }
    return window;
}

void PluginLookAndFeelManager::showAlert(int key, juce::MessageBoxIconType icon, const juce::String& title,
                                         const juce::String& message, const juce::String& button,
                                         juce::Component* associated)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    auto window = createAlertWindow(key, icon, title, message, button, {}, associated);
    window->runModalLoop();
#else
    // Without modal loops this returns before the user has dismissed the window, so code after the
    // call cannot count on the message having been read.
    showAlertAsync(key, icon, title, message, button, associated);
#endif
}

void PluginLookAndFeelManager::showAlertAsync(int key, juce::MessageBoxIconType icon, const juce::String& title,
                                              const juce::String& message, const juce::String& button,
                                              juce::Component* associated)
{
    auto window = createAlertWindow(key, icon, title, message, button, {}, associated);
    // The modal manager deletes the window when it is dismissed.
    window.release()->enterModalState(true, nullptr, true);
}

bool PluginLookAndFeelManager::showOkCancel(int key, juce::MessageBoxIconType icon, const juce::String& title,
                                            const juce::String& message, const juce::String& firstButton,
                                            const juce::String& secondButton, juce::Component* associated)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    auto window = createAlertWindow(key, icon, title, message, firstButton, secondButton, associated);
    // Any result other than the first button's 1 counts as a refusal.
    return window->runModalLoop() == 1;
#else
    juce::ignoreUnused(key, icon, title, message, firstButton, secondButton, associated);
    // No window appears in this configuration and the result reads as cancel, so callers cannot
    // take false as the user's own answer here.
    return false;
#endif
}
