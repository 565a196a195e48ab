#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <limits>
#include <mutex>

// The pointer side of the display: where the pointer is (shared with the render thread), the
// hover record other components set, and the hover test that decides which drawn item lies under
// the pointer and where the crosshair snaps.
namespace LoudnessHover
{
constexpr float inf = std::numeric_limits<float>::infinity();

inline bool isFinite(juce::Point<float> p) noexcept
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The pointer in component coordinates, (+inf, +inf) while it is outside. Written by the mouse
// handlers [message thread], read by the frame [render thread]; the two coordinates travel as one
// 64-bit word so that a frame never sees x of one event with y of another.
class SharedPointer
{
public:
    void store(juce::Point<float> p) noexcept;
    void clear() noexcept { store({inf, inf}); }
    juce::Point<float> load() const noexcept;

private:
    std::atomic<std::uint64_t> bits{pack({inf, inf})};
    static std::uint64_t pack(juce::Point<float> p) noexcept;
};

// A hover text set by a component for the display to show (text, the point it belongs to, the
// hovered item), guarded by its own mutex: set on the message thread, read by the frame.
struct Info
{
    juce::String text;
    juce::Point<float> position{inf, inf};
    juce::Rectangle<float> rectangle;
};

class Record
{
public:
    // Stores all three when the text is not empty and the position finite; else clears.
    void set(const juce::String& text, juce::Rectangle<float> rectangle, juce::Point<float> position);
    void clear();
    Info get() const;

private:
    mutable std::mutex mutex;
    Info info;
};

// What the crosshair shows for the item under the pointer, in framebuffer pixels measured from
// the top (the 2D layer scales them into component coordinates).
struct Crosshair
{
    juce::Rectangle<float> highlight;  // empty: none
    juce::Point<float> snap{inf, inf}; // a finite coordinate pins that line of the crosshair
};

// The hover test of one drawn item. rect and area are framebuffer rectangles with the origin at
// the bottom left (area empty: the panel); pointer is in framebuffer pixels from the top. Types:
//   0  pointer inside rect: a horizontal band over the area at the rect's height
//   1  pointer inside rect: a vertical band over the area at the rect's width
//   2  pointer's y within the rect's span: the whole area, the crosshair pinned at the rect's right
//   3  pointer's x within the rect's span: the whole area, the crosshair pinned at the rect's top
// The pointer must lie inside the area. Returns whether it hit, and fills crosshair on a hit.
bool testItem(juce::Point<float> pointer, juce::Rectangle<float> rect, juce::Rectangle<float> area,
              juce::Rectangle<float> panel, int type, float framebufferHeight, Crosshair& crosshair) noexcept;

// A point of component coordinates in framebuffer pixels (still measured from the top).
juce::Point<float> toFramebuffer(juce::Point<float> p, juce::Point<float> componentSize,
                                 juce::Point<int> framebufferSize) noexcept;
} // namespace LoudnessHover
