#pragma once

#include "qel_loudness/visualization/LoudnessHover.h"
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"
#include "qel_loudness/visualization/LoudnessThresholds.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

// Threshold bands drawn by a display check's renderer into the live frame, as a feature with
// bands would draw them: the quads go into the frame's batch, the hover test uses the display's
// pointer, and the hovered band's text goes to the visualization's hover record. Every parameter
// counts as a host parameter: the features that draw bands register theirs, this product none of
// them. [render thread, inside the threshold pass]
class FrameBandCanvas : public LoudnessThresholds::Canvas
{
public:
    FrameBandCanvas(LoudnessFrameRenderer& f, LoudnessVisualizationComponent& v) : frame(f), visualization(v) {}

    // Starts a frame's bands over a panel (component coordinates): fills the band frame with the
    // panel in framebuffer pixels and the sizes, and takes the pointer. False before the frame has a size.
    bool begin(juce::Rectangle<float> panel, LoudnessThresholds::Frame& f)
    {
        size = {(float) visualization.getWidth(), (float) visualization.getHeight()};
        framebuffer = {frame.getFramebufferWidth(), frame.getFramebufferHeight()};
        if (panel.isEmpty() || framebuffer.x < 1)
            return false;
        f.panelRect = panelNow = toFramebuffer(panel);
        f.alpha = 1.0f;
        f.lineParam = 0.2f;
        f.componentSize = size;
        f.framebufferSize = framebuffer;
        pointer = LoudnessHover::toFramebuffer(visualization.getMousePosition(), size, framebuffer);
        hovered.clear();
        return true;
    }
    // The next bands lie over another panel (component coordinates); returns it in framebuffer pixels.
    juce::Rectangle<float> movePanel(juce::Rectangle<float> panel) { return panelNow = toFramebuffer(panel); }
    // Hands the hovered band's text to the visualization (it shows from the next frame on).
    void publishHover()
    {
        if (hovered.isNotEmpty())
            visualization.setHoverInfo(hovered, hoveredRect, visualization.getMousePosition());
    }

    void addQuad(juce::Rectangle<float> rect, juce::Colour colour) override
    {
        frame.getQuadBatch().addQuad(rect, colour);
    }
    bool hoverTest(juce::Rectangle<float> rect, juce::Colour, int type, juce::Rectangle<float> area) override
    {
        LoudnessHover::Crosshair crosshair;
        return LoudnessHover::testItem(pointer, rect, area, panelNow, type, (float) framebuffer.y, crosshair);
    }
    void bandHovered(juce::Rectangle<float> hitRect, const juce::StringArray& lines) override
    {
        hovered = lines.joinIntoString("\n");
        hoveredRect = hitRect;
    }
    bool isHostParameter(int) const override { return true; }

private:
    // Component rectangles in framebuffer pixels, origin at the bottom left (the flip is its own inverse).
    juce::Rectangle<float> toFramebuffer(juce::Rectangle<float> r) const
    {
        return LoudnessPanelGeometry::framebufferToComponentRect(r, {(float) framebuffer.x, (float) framebuffer.y},
                                                                 {(int) size.x, (int) size.y}, true);
    }

    LoudnessFrameRenderer& frame;
    LoudnessVisualizationComponent& visualization;
    juce::Point<float> size;
    juce::Point<int> framebuffer;
    juce::Point<float> pointer;
    juce::Rectangle<float> panelNow;
    juce::String hovered;
    juce::Rectangle<float> hoveredRect;
};
