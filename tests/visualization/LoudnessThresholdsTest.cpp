#include "qel_loudness/visualization/LoudnessThresholdOverlayComponent.h"
#include "qel_loudness/visualization/LoudnessThresholds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Records what a band draws; the pointer hits whatever is tested when `hover` is set.
struct RecordingCanvas : LoudnessThresholds::Canvas
{
    std::vector<std::pair<juce::Rectangle<float>, juce::Colour>> quads;
    bool hover = false;
    int hoverTests = 0;
    int lastHoverType = -1;
    juce::Rectangle<float> hovered;
    juce::StringArray lines;
    std::vector<int> registered{93, 123, 129};

    void addQuad(juce::Rectangle<float> rect, juce::Colour colour) override { quads.emplace_back(rect, colour); }
    bool hoverTest(juce::Rectangle<float>, juce::Colour, int type, juce::Rectangle<float>) override
    {
        ++hoverTests;
        lastHoverType = type;
        return hover;
    }
    void bandHovered(juce::Rectangle<float> hitRect, const juce::StringArray& text) override
    {
        hovered = hitRect;
        lines = text;
    }
    bool isHostParameter(int index) const override
    {
        return std::find(registered.begin(), registered.end(), index) != registered.end();
    }

    juce::Rectangle<float> bounds() const
    {
        juce::Rectangle<float> all;
        for (const auto& q : quads)
            all = all.isEmpty() ? q.first : all.getUnion(q.first);
        return all;
    }
};

LoudnessThresholds::Frame frame(int orientation = 0)
{
    LoudnessThresholds::Frame f;
    f.panelRect = {0.0f, 0.0f, 200.0f, 100.0f};
    f.alpha = 1.0f;
    f.orientation = orientation;
    f.lineParam = 0.1f; // one-pixel lines
    f.componentSize = {200.0f, 100.0f};
    f.framebufferSize = {200, 100};
    return f;
}

LoudnessThresholdDrawSpec band(float low, float high, int mode = 0)
{
    LoudnessThresholdDrawSpec s;
    s.axisMin = -60.0f;
    s.axisMax = 0.0f;
    s.low = low;
    s.high = high;
    s.mode = mode;
    s.colour = 0xff3080ff;
    return s;
}

float maxAlpha(const RecordingCanvas& canvas)
{
    float a = 0.0f;
    for (const auto& q : canvas.quads)
        a = std::max(a, q.second.getFloatAlpha());
    return a;
}
} // namespace

TEST(LoudnessThresholds, OpacityDecidesWhetherABandIsDrawn)
{
    struct Case
    {
        float opacity;
        bool absolute;
        float fade;
        bool drawn;
    };
    const Case cases[] = {
        {1.5f, true, 0.0f, true},   // absolute: full opacity, whatever the fade
        {-0.1f, false, 1.0f, false},
        {-0.1f, true, 1.0f, false},
        {0.5f, false, 0.0f, false}, // no fade: "showThresholds" off and no recent edit
        {0.5f, false, 1.0f, true},
        {2.0f, false, 0.6f, true},  // above 1 leaves the fade as it is
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        RecordingCanvas canvas;
        auto spec = band(-30.0f, -20.0f);
        spec.opacity = c.opacity;
        spec.absoluteOpacity = c.absolute;
        auto f = frame();
        f.alpha = c.fade;
        thresholds.drawThreshold(spec, f, canvas);
        EXPECT_EQ(!canvas.quads.empty(), c.drawn) << "opacity " << c.opacity << ", fade " << c.fade;
        if (c.absolute && c.drawn)
        {
            EXPECT_NEAR(maxAlpha(canvas), 0.7f + 0.25f * std::sqrt(1.0f - 1.0f / 6.0f), 0.005f)
                << "the edge body at full opacity (the band covers a sixth of the axis)";
        }
    }
    EXPECT_EQ(LoudnessThresholds::thresholdAlpha(true, -1, 0.0f), 1.0f);
    EXPECT_EQ(LoudnessThresholds::thresholdAlpha(false, -1, 0.8f), 0.0f) << "no recent edit";
    EXPECT_EQ(LoudnessThresholds::thresholdAlpha(false, 42, 0.8f), 0.8f);
}

TEST(LoudnessThresholds, BandGeometry)
{
    struct Case
    {
        const char* name;
        float low, high;
        int mode, orientation;
        juce::Rectangle<float> bandRect; // the fill quad (the first)
    };
    const Case cases[] = {
        {"two-sided", -30.0f, -15.0f, 0, 0, {0.0f, 50.0f, 200.0f, 25.0f}},
        {"swapped ends", -15.0f, -30.0f, 0, 0, {0.0f, 50.0f, 200.0f, 25.0f}},
        {"one pixel wide: still two", -30.0f, -30.0f, 0, 0, {0.0f, 50.0f, 200.0f, 2.0f}},
        {"up to high", -99.0f, -30.0f, 1, 0, {0.0f, 0.0f, 200.0f, 50.0f}},
        {"from low", -30.0f, 99.0f, 2, 0, {0.0f, 50.0f, 200.0f, 50.0f}},
        {"values along x", -30.0f, -15.0f, 0, 1, {100.0f, 0.0f, 50.0f, 100.0f}},
        {"orientation 2 lays out along y", -30.0f, -15.0f, 0, 2, {0.0f, 50.0f, 200.0f, 25.0f}},
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        RecordingCanvas canvas;
        thresholds.drawThreshold(band(c.low, c.high, c.mode), frame(c.orientation), canvas);
        ASSERT_FALSE(canvas.quads.empty()) << c.name;
        EXPECT_EQ(canvas.quads.front().first, c.bandRect) << c.name;
        EXPECT_TRUE(juce::Rectangle<float>(0.0f, 0.0f, 200.0f, 100.0f).contains(canvas.bounds()))
            << c.name << ": nothing outside the area";
    }
}

TEST(LoudnessThresholds, EdgesCapsAndDimStyle)
{
    // Quads per glow line: halo, body, centre.
    struct Case
    {
        const char* name;
        int mode;
        bool dim, endCaps;
        int style;
        bool lowFlag, highFlag;
        int quads;
    };
    const Case cases[] = {
        {"two-sided: both edges", 0, false, false, 0, false, false, 1 + 2 * 3},
        {"two-sided with caps", 0, false, true, 0, false, false, 1 + 4 * 3},
        {"caps not with an edge flag", 0, false, true, 0, true, false, 1 + 1 * 3},
        {"high flag only", 0, false, false, 0, false, true, 1 + 1 * 3},
        {"one-sided up to high", 1, false, false, 0, false, false, 1 + 1 * 3},
        {"one-sided dim: fill only", 1, true, false, 0, false, false, 1},
        {"one-sided dashed: fill, strip, dashes", 2, false, false, 1, false, false, 1 + 1 + 3},
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        RecordingCanvas canvas;
        auto spec = band(-30.0f, -15.0f, c.mode);
        spec.dim = c.dim;
        spec.endCaps = c.endCaps;
        spec.style = c.style;
        spec.edges[0] = c.lowFlag;
        spec.edges[2] = c.highFlag;
        thresholds.drawThreshold(spec, frame(), canvas);
        EXPECT_EQ((int) canvas.quads.size(), c.quads) << c.name;
    }

    // Caps of at most 4 t each along the band's run; a short run gives the rest to the second.
    LoudnessThresholds thresholds;
    RecordingCanvas canvas;
    auto spec = band(-30.0f, -15.0f);
    spec.endCaps = true;
    auto f = frame();
    f.panelRect = {0.0f, 0.0f, 6.0f, 100.0f}; // t = 1: caps 4 and 2 pixels long
    thresholds.drawThreshold(spec, f, canvas);
    ASSERT_EQ(canvas.quads.size(), 13u);
    EXPECT_EQ(canvas.quads[1 + 1].first.getWidth(), 4.0f) << "the first cap's body";
    EXPECT_EQ(canvas.quads[4 + 1].first.getWidth(), 2.0f) << "the second cap covers what is left";
}

TEST(LoudnessThresholds, RegionsAndHover)
{
    struct Case
    {
        const char* name;
        int dragKind, panelKind, param;
        const char* label;
        bool milk;
        bool region, hoverTested;
    };
    const Case cases[] = {
        {"draggable limiter threshold", 12, 0, 123, "threshold: ", false, true, true},
        {"on a normal panel: no region", 12, 1, 123, "threshold: ", false, false, true},
        {"parameter not registered", 12, 0, 5, "threshold: ", false, false, true},
        {"milk mode: region, no hover", 12, 0, 123, "threshold: ", true, true, false},
        {"label only", 0, 0, -1, "range: ", false, false, true},
        {"neither", 0, 0, -1, nullptr, false, false, false},
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        RecordingCanvas canvas;
        canvas.hover = true;
        auto spec = band(-30.0f, -15.0f, 2);
        spec.dragKind = c.dragKind;
        spec.panelKind = c.panelKind;
        spec.paramIndex = c.param;
        spec.label = c.label;
        auto f = frame();
        f.milkMode = c.milk;
        thresholds.beginFrame();
        thresholds.drawThreshold(spec, f, canvas);
        thresholds.publishRegions();
        const auto regions = thresholds.getActiveRegions();
        EXPECT_EQ(regions.size(), c.region ? 1u : 0u) << c.name;
        EXPECT_EQ(canvas.hoverTests > 0, c.hoverTested) << c.name;
        if (c.region)
        {
            EXPECT_EQ(regions[0].low, -30.0f);
            EXPECT_EQ(regions[0].high, 0.0f) << c.name << ": a one-sided band reaches the axis end";
            // Component coordinates from the top: the band covers values -30 .. 0, the upper half.
            EXPECT_EQ(regions[0].hitRect, juce::Rectangle<float>(0.0f, 0.0f, 200.0f, 50.0f));
        }
        if (c.hoverTested && c.label != nullptr)
        {
            EXPECT_EQ(canvas.lines, juce::StringArray(juce::String(c.label) + "-30.00 LUFS")) << c.name;
        }
    }

    // A frame without bands leaves no region to grab.
    LoudnessThresholds thresholds;
    RecordingCanvas canvas;
    auto spec = band(-30.0f, -15.0f);
    spec.dragKind = 12;
    spec.panelKind = 0;
    spec.paramIndex = 123;
    thresholds.drawThreshold(spec, frame(), canvas);
    thresholds.publishRegions();
    EXPECT_EQ(thresholds.getActiveRegions().size(), 1u);
    thresholds.beginFrame();
    thresholds.publishRegions();
    EXPECT_TRUE(thresholds.getActiveRegions().empty());

    // A target range's hover adds its average; rotated panels test columns (type 1).
    RecordingCanvas hovering;
    hovering.hover = true;
    auto range = band(-30.0f, -15.0f);
    range.label = "target range: ";
    range.dragKind = 4;
    thresholds.drawThreshold(range, frame(3), hovering);
    EXPECT_EQ(hovering.lastHoverType, 1);
    EXPECT_EQ(hovering.lines.joinIntoString("|"),
              "target range: -30.00 LUFS to -15.00 LUFS (range: 15.00 LUFS)|target average: -22.50 LUFS");
}

namespace
{
LoudnessThresholdRegion region(int mode, float low, float high, int kind = 3)
{
    LoudnessThresholdRegion r;
    r.dragKind = kind;
    r.panelKind = 0;
    r.axisMin = -60.0f;
    r.axisMax = 0.0f;
    r.area = {0.0f, 0.0f, 200.0f, 600.0f}; // 10 pixels a dB, values up the screen
    r.mode = mode;
    r.low = low;
    r.high = high;
    r.hitRect = LoudnessThresholds::getMarkerBounds(r, low, high, true);
    return r;
}

// Draws one band so that the region list holds it, as a frame would.
void publish(LoudnessThresholds& thresholds, const LoudnessThresholdRegion& r)
{
    RecordingCanvas canvas;
    LoudnessThresholdDrawSpec spec;
    spec.axisMin = r.axisMin;
    spec.axisMax = r.axisMax;
    spec.low = r.low;
    spec.high = r.high;
    spec.mode = r.mode;
    spec.dragKind = r.dragKind;
    spec.panelKind = r.panelKind;
    spec.paramIndex = 123;
    auto f = frame();
    f.panelRect = {0.0f, 0.0f, 200.0f, 600.0f};
    f.componentSize = {200.0f, 600.0f};
    f.framebufferSize = {200, 600};
    thresholds.beginFrame();
    thresholds.drawThreshold(spec, f, canvas);
    thresholds.publishRegions();
}
} // namespace

TEST(LoudnessThresholds, MarkerHitTestFindsTheEdge)
{
    // Band -30 .. -20 dB: y 300 (low) .. 200 (high) from the top.
    struct Case
    {
        int mode;
        float y;
        bool found;
        int edge;
    };
    const Case cases[] = {
        {0, 298.0f, true, 1}, {0, 204.0f, true, 3}, {0, 250.0f, true, 2},
        {0, 303.0f, false, 0}, // beyond the 2-pixel margin
        {1, 5.0f, true, 3},    // up to -20: the top edge sits at y 200; near it
        {1, 400.0f, true, 2},
        {2, 297.0f, true, 1},
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        const float low = c.mode == 1 ? -60.0f : -30.0f;
        const float high = c.mode == 2 ? 0.0f : -20.0f;
        publish(thresholds, region(c.mode, low, high));
        LoudnessThresholdRegion found;
        int edge = 0;
        const float y = c.mode == 1 && c.edge == 3 ? 200.0f + c.y : c.y;
        EXPECT_EQ(thresholds.findMarkerAt({100.0f, y}, true, found, edge), c.found) << "mode " << c.mode << " y " << y;
        if (c.found)
        {
            EXPECT_EQ(edge, c.edge) << "mode " << c.mode << " y " << y;
        }
    }
}

TEST(LoudnessThresholds, DraggingMovesInTenthsAndKeepsBandsOpen)
{
    struct Case
    {
        const char* name;
        int kind, edge;
        float toY;
        bool alt;
        float low, high;
    };
    // Band -30 .. -20 grabbed at y 250 (-25 dB); 10 pixels are 1 dB.
    const Case cases[] = {
        {"whole band up 5 dB", 3, 2, 200.0f, false, -25.0f, -15.0f},
        {"low edge up 2.34 dB: steps of 0.1", 3, 1, 226.6f, false, -27.7f, -20.0f},
        {"low edge past the high edge stops below it", 3, 1, 50.0f, false, -20.001f, -20.0f},
        {"symmetric range: the high edge to -15, the low one mirrored", 5, 3, 150.0f, false, -35.0f, -15.0f},
        {"alt: a quarter as far", 3, 2, 210.0f, true, -29.0f, -19.0f},
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        auto r = region(0, -30.0f, -20.0f, c.kind);
        thresholds.beginDrag(r, c.edge, true, {100.0f, 250.0f});
        float low = 0.0f, high = 0.0f;
        ASSERT_TRUE(thresholds.dragMarker({100.0f, c.toY}, false, false, c.alt, low, high)) << c.name;
        EXPECT_NEAR(low, c.low, 1e-4f) << c.name;
        EXPECT_NEAR(high, c.high, 1e-4f) << c.name;
    }

    LoudnessThresholds idle;
    float low = 0.0f, high = 0.0f;
    EXPECT_FALSE(idle.dragMarker({1.0f, 1.0f}, false, false, false, low, high)) << "nothing selected";
}

TEST(LoudnessThresholds, MarkerBoundsAndTexts)
{
    const auto r = region(0, -30.0f, -30.05f);
    EXPECT_EQ(LoudnessThresholds::getMarkerBounds(r, -30.0f, -30.05f, true),
              juce::Rectangle<float>(0.0f, 297.25f, 200.0f, 6.0f))
        << "a band thinner than 6 pixels is 6 thick around its place";
    auto invalid = r;
    invalid.axisMax = invalid.axisMin;
    EXPECT_TRUE(LoudnessThresholds::getMarkerBounds(invalid, -30.0f, -20.0f, true).isEmpty());

    struct Case
    {
        int kind, mode;
        const char* unit;
        const char* text;
    };
    const Case cases[] = {
        {3, 0, "", "source range: -30.00 LUFS to -20.00 LUFS (range: 10.00 LUFS)"},
        {4, 0, "", "target range: -30.00 LUFS to -20.00 LUFS (range: 10.00 LUFS)\ntarget average: -25.00 LUFS"},
        {9, 2, "", "guard band: -30.00%"},
        {12, 1, " dB", "limiter threshold: -20.00 dB"},
        {20, 1, "", "threshold: -20.00 LUFS"},
    };
    for (const auto& c : cases)
    {
        auto text = r;
        text.dragKind = c.kind;
        text.mode = c.mode;
        text.unit = c.unit;
        EXPECT_EQ(LoudnessThresholds::getMarkerHoverText(text, -20.0f, -30.0f, " LUFS"), juce::String(c.text));
    }

    juce::NormalisableRange<float> stepped(-60.0f, 0.0f, 0.5f);
    EXPECT_EQ(LoudnessThresholds::legaliseValue(stepped, -12.3f), -12.5f);
    EXPECT_EQ(LoudnessThresholds::legaliseValue(stepped, 7.0f), 0.0f);
    EXPECT_EQ(LoudnessThresholds::legaliseValue(stepped, -99.0f), -60.0f);
}

TEST(LoudnessThresholdOverlay, PassesEventsThroughInTheTargetsCoordinates)
{
    juce::Component target;
    target.setBounds(0, 0, 300, 200);
    LoudnessThresholdOverlayComponent overlay(&target);
    target.addAndMakeVisible(overlay);
    overlay.setBounds(50, 40, 100, 100);
    EXPECT_EQ(overlay.getComponentID(), "LoudnessThresholdOverlay");
    EXPECT_FALSE(overlay.hitTest(10, 10)) << "no callback: clicks pass";
    overlay.onHitTest = [](juce::Point<float>) { return false; };
    EXPECT_FALSE(overlay.hitTest(10, 10));

    juce::Point<float> seen;
    overlay.onMouseMove = [&](const juce::MouseEvent& e) { seen = e.position; };
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event(source, {10.0f, 20.0f}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay,
                                 juce::Time::getCurrentTime(), {10.0f, 20.0f}, juce::Time::getCurrentTime(), 0, false);
    overlay.mouseMove(event);
    EXPECT_EQ(seen, juce::Point<float>(60.0f, 60.0f));
    overlay.mouseDown(event); // no callback: nothing happens
}
