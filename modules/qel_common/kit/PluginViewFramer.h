#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>
#include <vector>

// A damped frame that follows a set of named regions: each step aims at the union of the live
// regions (padded, never smaller than the view divided by maxZoom, covering the output aspect)
// and moves x, y, width and height toward it like a damped spring. The capture tool frames the
// visualization with it. [render thread: one framer belongs to one thread]
class PluginViewFramer
{
public:
    struct Region
    {
        std::string name;
        juce::Rectangle<float> area;
        double lifetimeSeconds = 0.0; // remaining
    };

    float regionMargin = 20.0f;  // added around the union of the regions
    float viewMargin = 0.0f;     // added around the view without regions, and for the first frame
    float minimumWidth = 256.0f; // smallest target width
    float maxZoom = 2.0f;        // target at least view / maxZoom (the view itself when <= 1)
    float frequency = 1.0f;      // spring's natural frequency in Hz
    float damping = 0.9f;        // damping ratio

    juce::Rectangle<float> frame;
    std::array<float, 4> velocity{}; // of x, y, width, height in units per second
    std::vector<Region> regions;

    // Frame set, velocity 0, regions removed.
    void reset(juce::Rectangle<float> newFrame);
    // One step of dt seconds toward the regions' target in a view, for an output aspect ratio
    // (width / height); returns the new frame.
    juce::Rectangle<float> update(double dt, juce::Rectangle<float> view, float aspect);

    // The steps of update, usable on their own.
    void ageRegions(double dt);
    juce::Rectangle<float> computeTarget(juce::Rectangle<float> view) const;
    // Grows the rectangle about its centre to the aspect (width / height) so that it covers it.
    static juce::Rectangle<float> coverAspect(juce::Rectangle<float> r, float aspect);
    juce::Rectangle<float> springStep(juce::Rectangle<float> target, double dt);
    // Keeps the previous frame when a value is not finite; width and height at least 1.
    juce::Rectangle<float> sanitize(juce::Rectangle<float> r);
};
