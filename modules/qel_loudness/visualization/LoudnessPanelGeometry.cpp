/*
 * Works out where panels and their axis strips go, which channels they cover and how far the level
 * range must reach. Framebuffer rectangles have their origin at the bottom left while component
 * rectangles start at the top, so layoutAxisStrips() converts with a flip before it places labels.
 * It also shrinks the caller's framebuffer rectangle, so whatever is drawn from that rectangle
 * afterwards leaves room for the axes. The functions keep no state; the caller owns the scratch
 * and strip vectors.
 */
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"

#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_loudness/meter/LevelConversions.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"

#include <algorithm>
#include <cmath>

LoudnessPanelGeometry::ChannelRange LoudnessPanelGeometry::channelRange(bool allChannels, int channelMode,
                                                                        int channelIndex, int channelCount) noexcept
{
    if (channelCount <= 0)
        return {};
    if (allChannels || channelMode == ChannelModes::linked)
        return {0, channelCount};
    if (channelMode == ChannelModes::select)
    {
        // Clamping keeps a selection from a wider layout usable: index 5 with 2 channels gives {1,
        // 2}, the second value being one past the last channel.
        const int index = std::clamp(channelIndex, 0, channelCount - 1);
        return {index, index + 1};
    }
    return {0, 1};
}

juce::Rectangle<float> LoudnessPanelGeometry::slicePanelRect(juce::Rectangle<float> rect, int index, int count,
                                                             bool stacked) noexcept
{
    if (count <= 0 || index < 0 || index >= count)
        return {};
    const auto n = static_cast<float>(count);
    const auto i = static_cast<float>(index);
    // With 4 slices of a rect 400 high, index 1 starts 100 above the rect's y. Positions are
    // computed from the index, not summed up, so rounding errors do not accumulate.
    if (stacked)
        return {rect.getX(), rect.getY() + i * rect.getHeight() / n, rect.getWidth(), rect.getHeight() / n};
    return {rect.getX() + i * rect.getWidth() / n, rect.getY(), rect.getWidth() / n, rect.getHeight()};
}

juce::Rectangle<float> LoudnessPanelGeometry::framebufferToComponentRect(juce::Rectangle<float> rect,
                                                                         juce::Point<float> componentSize,
                                                                         juce::Point<int> framebufferSize,
                                                                         bool flip) noexcept
{
    if (framebufferSize.x <= 0 || framebufferSize.y <= 0)
        return {};
    const float sx = componentSize.x / static_cast<float>(framebufferSize.x);
    const float sy = componentSize.y / static_cast<float>(framebufferSize.y);
    const float height = rect.getHeight() * sy;
    float y = rect.getY() * sy;
    // The height must be scaled first, since the flipped y is that of the opposite edge: y 50 and
    // height 100 in a component 400 high become y 250.
    if (flip)
        y = componentSize.y - y - height;
    return {rect.getX() * sx, y, rect.getWidth() * sx, height};
}

// Widens low and high to include the levels found at two percentiles of one channel's bins. It can
// be called once per channel with the same low and high, as it never narrows them; without usable
// bins both stay unchanged. scratch is overwritten and only saves allocations.
void LoudnessPanelGeometry::widenByChannelLevels(const float* bins, int binCount, float scale, float pLow, float pHigh,
                                                 float& low, float& high, std::vector<float>& scratch)
{
    scratch.clear();
    if (bins == nullptr || binCount <= 0)
        return;
    // A NaN would break the ordering the selection relies on; such bins say nothing about levels.
    const float divisor = std::max(1.0f, std::isfinite(scale) ? scale : 1.0f);
    for (int i = 0; i < binCount; ++i)
        if (std::isfinite(bins[i]))
            scratch.push_back(bins[i] / divisor);
    const int n = static_cast<int>(scratch.size());
    if (n == 0)
        return;

    // Rounds to the nearest rank: with 11 bins, 0.52 gives 5.2 and so rank 5.
    const auto rank = [n](float p) {
        const float clamped = std::clamp(std::isfinite(p) ? p : 0.0f, 0.0f, 1.0f);
        return std::clamp(static_cast<int>(std::lround(clamped * static_cast<float>(n - 1))), 0, n - 1);
    };
    int lowRank = rank(pLow), highRank = rank(pHigh);
    // Distinct percentiles may round to one rank when bins are few. 0.5 and 0.52 of 11 bins both
    // give 5, so the upper moves to 6; at the top end the lower moves down instead. A single bin
    // keeps both at 0.
    if (lowRank == highRank && pLow < pHigh)
    {
        if (highRank < n - 1)
            ++highRank;
        else if (lowRank > 0)
            --lowRank;
    }
    if (lowRank > highRank)
        std::swap(lowRank, highRank);

    const auto begin = scratch.begin();
    std::nth_element(begin, begin + lowRank, scratch.end());
    const float lowValue = scratch[static_cast<size_t>(lowRank)];
    // The first selection left nothing smaller behind lowRank, so searching only the part after it
    // still yields the right value for highRank and leaves lowRank in place.
    if (highRank > lowRank)
        std::nth_element(begin + lowRank + 1, begin + highRank, scratch.end());
    const float highValue = scratch[static_cast<size_t>(highRank)];

    low = std::min(low, linearToLevel(false, lowValue));
    high = std::max(high, linearToLevel(false, highValue));
}

void LoudnessPanelGeometry::layoutAxisStrips(juce::Rectangle<float>& rect, const AxisStripSettings& s,
                                             std::vector<AxisStrip>& strips)
{
    if (s.milkMode || s.componentSize.x <= 0.0f || s.componentSize.y <= 0.0f)
        return;
    // Taken before rect is trimmed, so both strips are measured from the full panel.
    const auto c = framebufferToComponentRect(rect, s.componentSize, s.framebufferSize, true);
    const float mx = s.labelWidth;
    const float my = 2.0f * s.rowHeight;
    const bool isPanel = s.kind != MEASUREMENT_TYPE_NORMAL;

    if (isPanel && s.showAxisOrLines[1])
    {
        AxisStrip strip;
        strip.lineRect = {c.getX(), c.getBottom() - my, c.getWidth(), std::max(0.0f, my)};
        auto narrowed = c;
        // Leaves the corner to the other strip, so the two sets of labels do not overlap.
        if (s.rangePerPanel && s.showAxis[0])
            narrowed.setWidth(std::max(0.0f, c.getWidth() - mx));
        // The smallest y is the bottom edge on screen here, so trimming the "top" frees the space
        // below the panel. A strip of 24 in a component 600 high takes 48 pixels of a framebuffer
        // 1200 high.
        if (s.showAxis[1])
            rect = rect.withTrimmedTop(my * static_cast<float>(s.framebufferSize.y) / s.componentSize.y);
        strip.area = narrowed;
        strip.labelRect = {narrowed.getX(), narrowed.getBottom() - my, narrowed.getWidth(), my};
        strip.horizontal = true;
        strip.level = s.orientation != RasterOrientations::vertical;
        strip.panel = s.kind;
        strips.push_back(strip);
    }

    // True for panels when each has its own range, and for the normal kind when the range is
    // shared.
    if (isPanel == s.rangePerPanel && s.showAxisOrLines[0])
    {
        AxisStrip strip;
        strip.lineRect = {c.getRight() - mx, c.getY(), mx, c.getHeight()};
        auto shortened = c;
        if (s.showAxis[1])
            shortened.setHeight(std::max(0.0f, c.getHeight() - my));
        if (s.showAxis[0])
            rect = rect.withTrimmedRight(mx * static_cast<float>(s.framebufferSize.x) / s.componentSize.x);
        strip.area = shortened;
        strip.labelRect = {shortened.getRight() - mx, shortened.getY(), mx, shortened.getHeight()};
        strip.horizontal = false;
        strip.level = s.orientation == RasterOrientations::vertical;
        strip.panel = s.kind;
        strips.push_back(strip);
    }
}
