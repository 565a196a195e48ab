/*
 * Moves a frame toward the live regions with a damped spring. A call to update seeds an empty
 * frame from the view, ages the regions, computes a target, widens it to the output aspect, then
 * steps the spring and sanitizes the result. Frame, velocity and regions persist between calls, so
 * each step continues from the last.
 */
#include "qel_common/kit/PluginViewFramer.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Rectangle<float> grown(juce::Rectangle<float> r, float margin)
{
    return {r.getX() - margin, r.getY() - margin, std::max(r.getWidth() + 2.0f * margin, 0.0f),
            std::max(r.getHeight() + 2.0f * margin, 0.0f)};
}
} // namespace

void PluginViewFramer::reset(juce::Rectangle<float> newFrame)
{
    frame = newFrame;
    velocity = {};
    regions.clear();
}

void PluginViewFramer::ageRegions(double dt)
{
    for (auto& region : regions)
        region.lifetimeSeconds -= dt;
    regions.erase(
        std::remove_if(regions.begin(), regions.end(), [](const Region& r) { return r.lifetimeSeconds <= 0.0; }),
        regions.end());
}

juce::Rectangle<float> PluginViewFramer::computeTarget(juce::Rectangle<float> view) const
{
    if (regions.empty())
        return grown(view, viewMargin);

    // The first region seeds the union even when it is empty, and the first non-empty area then
    // replaces it. If every area is empty, the first region's position still centres the target.
    auto united = regions.front().area;
    for (std::size_t i = 1; i < regions.size(); ++i)
    {
        const auto& area = regions[i].area;
        if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
            continue;
        united = (united.getWidth() <= 0.0f || united.getHeight() <= 0.0f) ? area : united.getUnion(area);
    }
    const auto padded = grown(united, regionMargin);
    const float lowerWidth = maxZoom > 1.0f ? view.getWidth() / maxZoom : view.getWidth();
    const float lowerHeight = maxZoom > 1.0f ? view.getHeight() / maxZoom : view.getHeight();
    const float width = std::max({padded.getWidth(), minimumWidth, lowerWidth});
    const float height = std::max({padded.getHeight(), 1.0f, lowerHeight});
    return juce::Rectangle<float>(width, height).withCentre(padded.getCentre());
}

juce::Rectangle<float> PluginViewFramer::coverAspect(juce::Rectangle<float> r, float aspect)
{
    const float width = r.getWidth();
    const float height = r.getHeight();
    if (!(width > 0.0f && height > 0.0f && aspect > 0.0f))
        return r;
    const auto centre = r.getCentre();
    // For a 200 by 100 rectangle, aspect 1 keeps the width and grows the height to 200, while
    // aspect 4 keeps the height and grows the width to 400.
    if (aspect < width / height)
        return juce::Rectangle<float>(width, width / aspect).withCentre(centre);
    return juce::Rectangle<float>(aspect * height, height).withCentre(centre);
}

juce::Rectangle<float> PluginViewFramer::springStep(juce::Rectangle<float> target, double dt)
{
    const double omega = 2.0 * juce::MathConstants<double>::pi * (double) frequency;
    const std::array<float, 4> values{frame.getX(), frame.getY(), frame.getWidth(), frame.getHeight()};
    const std::array<float, 4> goals{target.getX(), target.getY(), target.getWidth(), target.getHeight()};
    std::array<float, 4> next{};
    for (std::size_t i = 0; i < 4; ++i)
    {
        // The position below moves with this new velocity, not the old one (semi-implicit Euler),
        // which keeps the spring steadier at larger steps.
        const double v = (double) velocity[i]
                         + dt
                               * (-omega * omega * ((double) values[i] - (double) goals[i])
                                  - 2.0 * (double) damping * omega * (double) velocity[i]);
        velocity[i] = (float) v;
        next[i] = (float) ((double) values[i] + dt * v);
    }
    return {next[0], next[1], next[2], next[3]};
}

juce::Rectangle<float> PluginViewFramer::sanitize(juce::Rectangle<float> r)
{
    if (!std::isfinite(r.getX()) || !std::isfinite(r.getY()) || !std::isfinite(r.getWidth())
        || !std::isfinite(r.getHeight()))
    {
        // A velocity that went non-finite would keep the frame frozen for good.
        velocity = {};
        return frame;
    }
    if (r.getWidth() < 1.0f)
    {
        r.setWidth(1.0f);
        // Without this the spring would keep pushing the width below its minimum.
        velocity[2] = 0.0f;
    }
    if (r.getHeight() < 1.0f)
    {
        r.setHeight(1.0f);
        velocity[3] = 0.0f;
    }
    return r;
}

juce::Rectangle<float> PluginViewFramer::update(double dt, juce::Rectangle<float> view, float aspect)
{
    if (frame.getWidth() <= 0.0f || frame.getHeight() <= 0.0f)
        frame = grown(view, viewMargin);
    ageRegions(dt);
    auto target = computeTarget(view);
    if (target.getWidth() > 0.0f && target.getHeight() > 0.0f && aspect > 0.0f)
        target = coverAspect(target, aspect);
    // springStep returns the new frame without storing it, so sanitize can still fall back on the
    // previous one.
    frame = sanitize(springStep(target, dt));
    return frame;
}
