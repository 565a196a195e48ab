/*
 * Carries the pointer and hover text between threads and tests drawn items against the pointer. A
 * position is stored in component coordinates, scaled by toFramebuffer() and then handed to
 * testItem(). Infinity means "no pointer" along the whole path, so an absent pointer needs no
 * separate flag.
 */
#include "qel_loudness/visualization/LoudnessHover.h"

#include <cstring>

namespace LoudnessHover
{
std::uint64_t SharedPointer::pack(juce::Point<float> p) noexcept
{
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &p.x, sizeof(x));
    std::memcpy(&y, &p.y, sizeof(y));
    // x takes the upper half and y the lower; load() must split the word the same way.
    return (std::uint64_t) x << 32 | y;
}

void SharedPointer::store(juce::Point<float> p) noexcept
{
    bits.store(pack(p), std::memory_order_release);
}

juce::Point<float> SharedPointer::load() const noexcept
{
    const auto word = bits.load(std::memory_order_acquire);
    const auto x = (std::uint32_t)(word >> 32), y = (std::uint32_t) word;
    juce::Point<float> p;
    std::memcpy(&p.x, &x, sizeof(x));
    std::memcpy(&p.y, &y, sizeof(y));
    return p;
}

void Record::set(const juce::String& text, juce::Rectangle<float> rectangle, juce::Point<float> position)
{
    const std::lock_guard lock(mutex);
    // Text, position and rectangle are replaced together under the lock, so a reader never gets a
    // mixture of two hovers.
    if (text.isNotEmpty() && isFinite(position))
        info = {text, position, rectangle};
    else
        info = {};
}

void Record::clear()
{
    const std::lock_guard lock(mutex);
    info = {};
}

Info Record::get() const
{
    const std::lock_guard lock(mutex);
    return info;
}

juce::Point<float> toFramebuffer(juce::Point<float> p, juce::Point<float> componentSize,
                                 juce::Point<int> framebufferSize) noexcept
{
    // The negated comparisons also catch NaN sizes. The infinite result makes testItem() report a
    // miss.
    if (!(componentSize.x > 0.0f) || !(componentSize.y > 0.0f))
        return {inf, inf};
    return {p.x * (float) framebufferSize.x / componentSize.x, p.y * (float) framebufferSize.y / componentSize.y};
}

bool testItem(juce::Point<float> pointer, juce::Rectangle<float> rect, juce::Rectangle<float> area,
              juce::Rectangle<float> panel, int type, float framebufferHeight, Crosshair& crosshair) noexcept
{
    if (!isFinite(pointer))
        return false;
    if (area.isEmpty())
        area = panel;
    // Everything from here on is measured from the top, as the pointer is.
    const auto fromTop = [framebufferHeight](juce::Rectangle<float> r) {
        // Flips the vertical origin: in a framebuffer 600 high, a rect at y 100 with height 50 has
        // its bottom at 150 and lands at y 450.
        return r.withY(framebufferHeight - r.getBottom());
    };
    const auto a = fromTop(area);
    const auto r = fromTop(rect);
    // The end is excluded, so two items sharing an edge are not both hit and an empty span matches
    // nothing.
    const auto inside = [](float v, float start, float end) { return v >= start && v < end; };
    if (!inside(pointer.x, a.getX(), a.getRight()) || !inside(pointer.y, a.getY(), a.getBottom()))
        return false;
    const bool inRectX = inside(pointer.x, r.getX(), r.getRight());
    const bool inRectY = inside(pointer.y, r.getY(), r.getBottom());
    switch (type)
    {
        case 0:
            if (!(inRectX && inRectY))
                return false;
            crosshair = {{a.getX(), r.getY(), a.getWidth(), r.getHeight()}, {inf, inf}};
            return true;
        case 1:
            if (!(inRectX && inRectY))
                return false;
            crosshair = {{r.getX(), a.getY(), r.getWidth(), a.getHeight()}, {inf, inf}};
            return true;
        case 2:
            // Only y counts here, so the pointer may be left or right of the rect as long as it is
            // inside the area.
            if (!inRectY)
                return false;
            crosshair = {a, {r.getRight(), inf}};
            return true;
        case 3:
            if (!inRectX)
                return false;
            // After the flip getY() is the rect's upper edge on screen. A miss leaves crosshair as
            // it was.
            crosshair = {a, {inf, r.getY()}};
            return true;
        default: return false;
    }
}
} // namespace LoudnessHover
