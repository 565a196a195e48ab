/*
 * Checks the threshold bands of the loudness display, from drawing to dragging. The drawing tests
 * describe a band, draw it into a canvas that records quads, hover tests and hover texts, and
 * compare the record with numbers worked out from the axis. A frame runs in the order beginFrame,
 * draw calls, publishRegions; after that the regions serve hit tests. Quads are in framebuffer
 * pixels from the bottom left, hit rectangles in component pixels from the top. The later tests
 * cover the front ends that build bands from panel axes and parameters, and the writing of marker
 * values into parameters.
 */
#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/params/PluginParams.h"
#include "qel_loudness/visualization/LoudnessThresholdOverlayComponent.h"
#include "qel_loudness/visualization/LoudnessThresholds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using F = PluginParamFloat;
// Records what a band draws; the pointer hits whatever is tested when `hover` is set.
struct RecordingCanvas : LoudnessThresholds::Canvas
{
    std::vector<std::pair<juce::Rectangle<float>, juce::Colour>> quads;
    bool hover = false;
    int hoverTests = 0;
    int lastHoverType = -1;
    std::vector<juce::Colour> hoverColours;
    juce::Rectangle<float> hovered;
    juce::StringArray lines;
    // Indices that count as known to the host. A draggable band bound to another index leaves no
    // region, so a test that binds other parameters has to fill in its own list.
    std::vector<int> registered{93, 123, 129};

    void addQuad(juce::Rectangle<float> rect, juce::Colour colour) override { quads.emplace_back(rect, colour); }
    // Records the call before answering, so that a test can tell a band that was never tested from
    // one that was tested and missed. The rectangles are ignored: the answer is `hover` wherever
    // the band lies.
    bool hoverTest(juce::Rectangle<float>, juce::Colour colour, int type, juce::Rectangle<float>) override
    {
        ++hoverTests;
        hoverColours.push_back(colour);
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
        // The first quad replaces the empty start value instead of being joined to it, so the
        // origin does not slip into the union. A band drawn from x 10 must report a left edge of
        // 10, not 0.
        juce::Rectangle<float> all;
        for (const auto& q : quads)
            all = all.isEmpty() ? q.first : all.getUnion(q.first);
        return all;
    }
};

LoudnessThresholds::Frame frame(int orientation = 0)
{
    // Panel, component and framebuffer have the same size, so one unit is one pixel in all of them
    // and expected rectangles can be read straight off the axis. Only the direction of y differs
    // between quads and hit rectangles. Tests that change the panel's height change the other two
    // sizes with it.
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
    // On the 100 pixel tall panel of frame() this 60 dB axis gives 5/3 pixels a dB, so -30 lies at
    // 50 and -15 at 75 from the bottom. No label, drag kind or parameter is set here; a test that
    // wants a hover or a region adds them.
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
    // The largest alpha stands for the edge's body, which is stronger than the fill and the glow
    // around it. An empty canvas gives 0.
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
        {1.5f, true, 0.0f, true}, // absolute: full opacity, whatever the fade
        {-0.1f, false, 1.0f, false}, {-0.1f, true, 1.0f, false},
        {0.5f, false, 0.0f, false},                             // no fade: "showThresholds" off and no recent edit
        {0.5f, false, 1.0f, true},   {2.0f, false, 0.6f, true}, // above 1 leaves the fade as it is
    };
    for (const auto& c : cases)
    {
        // Fresh objects for each case, so that quads of an earlier case cannot make a band that
        // was not drawn look drawn.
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
            // The band -30 .. -20 covers 10 of 60 dB, so the expected alpha is 0.7 + 0.25 *
            // sqrt(5/6), about 0.928. The tolerance has to exceed the rounding of a colour's 8-bit
            // alpha, whose steps are about 0.004.
            EXPECT_NEAR(maxAlpha(canvas), 0.7f + 0.25f * std::sqrt(1.0f - 1.0f / 6.0f), 0.005f)
                << "the edge body at full opacity (the band covers a sixth of the axis)";
        }
    }
    // The first argument shows thresholds permanently and gives 1 even with a fade of 0. Without
    // it the fade counts only while there is a recently edited parameter, where -1 stands for
    // none.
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
        // Mode 0 uses both values, mode 1 fills from the axis minimum up to `high`, and mode 2
        // from `low` up to the axis maximum. The value a mode does not use is set off the axis
        // (-99 or 99) in the table, so a mode that read it by mistake would give another
        // rectangle. With orientation 1 the 200 pixel width carries the axis: -30 .. -15 becomes x
        // 100 .. 150.
        thresholds.drawThreshold(band(c.low, c.high, c.mode), frame(c.orientation), canvas);
        ASSERT_FALSE(canvas.quads.empty()) << c.name;
        // Compared exactly, which works because the chosen values fall on whole pixels: 30/60 and
        // 45/60 of 100 are 50 and 75.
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
    // Each expected count is the fill plus three quads a line. Two edges give 1 + 2 * 3 = 7, and
    // the caps add two more lines for 13. An edge flag limits the band to the flagged line and
    // switches the caps off, giving 4. Dashes replace the glow line by one strip and its dashes,
    // here three of them.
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
    // The panel is narrower than two full caps, which would need 8 pixels. The first takes its 4
    // and the second gets 6 - 4 = 2, so the caps never overlap or leave the band.
    f.panelRect = {0.0f, 0.0f, 6.0f, 100.0f}; // t = 1: caps 4 and 2 pixels long
    thresholds.drawThreshold(spec, f, canvas);
    // Stops the test before the indexing below if the count is off. Quad 0 is the fill, quads 1 to
    // 3 are the first cap and 4 to 6 the second, each as halo, body and centre; the body is
    // therefore at 1 + 1 and 4 + 1.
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
    // A region needs a drag kind, a panel that is not of the normal kind and a registered
    // parameter, all at once. The hover test is independent of that: a label or a drag kind is
    // enough for it, and only milk mode turns it off while the region stays.
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        RecordingCanvas canvas;
        canvas.hover = true;
        // Mode 2 makes -15 irrelevant: the region must run from -30 to the axis maximum of 0, and
        // the hover text must name one value instead of a range.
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
        // Both lists are checked for every row, so a case that expects no region also fails when
        // one is left behind. The rectangle and value checks below index regions[0] and therefore
        // run only where a region is expected.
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
    // The object is new, so the region can be collected without a beginFrame before it.
    thresholds.drawThreshold(spec, frame(), canvas);
    thresholds.publishRegions();
    EXPECT_EQ(thresholds.getActiveRegions().size(), 1u);
    // beginFrame drops the collected regions, but the active list changes only with
    // publishRegions. Both calls are needed here to get from one region to none.
    thresholds.beginFrame();
    thresholds.publishRegions();
    EXPECT_TRUE(thresholds.getActiveRegions().empty());

    // A target range's hover adds its average; rotated panels test columns (type 1).
    RecordingCanvas hovering;
    hovering.hover = true;
    auto range = band(-30.0f, -15.0f);
    range.label = "target range: ";
    range.dragKind = 4;
    // The average is the middle of the band, (-30 - 15) / 2 = -22.5, and it comes as a second line
    // of the hover text. Orientation 3 is there for the hover type: like other rotated panels it
    // must ask for columns.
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
    // The hit rectangle is derived from the same axis, area and values, so these must all be set
    // before this line. Value v lies at y = -10 v: -30 is at 300 and -20 at 200.
    r.hitRect = LoudnessThresholds::getMarkerBounds(r, low, high, true);
    return r;
}

// Draws one band so that the region list holds it, as a frame would.
void publish(LoudnessThresholds& thresholds, const LoudnessThresholdRegion& r)
{
    // The region's own hit rectangle is not passed on; drawing works it out again from the values.
    // The parameter has to be one the canvas has registered, or the band would be drawn without
    // leaving a region. The local canvas can go afterwards, since the regions are kept in
    // `thresholds`.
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
    // Panel, component and framebuffer must grow together. Were only the panel 600 tall, the 10
    // pixels a dB that the callers count on would not hold in component coordinates.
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
    using E = GrabbedEdges::Value;
    const Case cases[] = {
        {0, 298.0f, true, E::low},       {0, 204.0f, true, E::high},
        {0, 250.0f, true, E::wholeBand}, {0, 303.0f, false, E::none}, // beyond the 2-pixel margin
        {1, 5.0f, true, E::high},                                     // up to -20: the top edge sits at y 200; near it
        {1, 400.0f, true, E::wholeBand}, {2, 297.0f, true, E::low},
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        // The open end of a one-sided band is put at the axis limit, where drawing places it too.
        // Mode 1 therefore covers y 200 .. 600 and mode 2 covers y 0 .. 300.
        const float low = c.mode == 1 ? -60.0f : -30.0f;
        const float high = c.mode == 2 ? 0.0f : -20.0f;
        publish(thresholds, region(c.mode, low, high));
        LoudnessThresholdRegion found;
        int edge = 0;
        // In the one row that grabs the top edge of a mode 1 band, the table's y is an offset from
        // that edge at 200: 5 means y 205. All other rows hold the y itself.
        const float y = c.mode == 1 && c.edge == GrabbedEdges::high ? 200.0f + c.y : c.y;
        // An edge wins over the whole band when the pointer is close to it: 298 is 2 pixels from
        // the low edge at 300 and 204 is 4 from the high edge at 200, while 250 is far from both.
        // Outside the band the reach is shorter, so 303 already misses. A one-sided band offers
        // its one real edge and otherwise the whole band.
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
        {"whole band up 5 dB", 3, GrabbedEdges::wholeBand, 200.0f, false, -25.0f, -15.0f},
        {"low edge up 2.34 dB: steps of 0.1", 3, GrabbedEdges::low, 226.6f, false, -27.7f, -20.0f},
        {"low edge past the high edge stops below it", 3, GrabbedEdges::low, 50.0f, false, -20.001f, -20.0f},
        {"symmetric range: the high edge to -15, the low one mirrored", 5, GrabbedEdges::high, 150.0f, false, -35.0f,
         -15.0f},
        {"alt: a quarter as far", 3, GrabbedEdges::wholeBand, 210.0f, true, -29.0f, -19.0f},
    };
    for (const auto& c : cases)
    {
        LoudnessThresholds thresholds;
        auto r = region(0, -30.0f, -20.0f, c.kind);
        // The region is handed over directly, so dragging needs no published frame. The start
        // point matters as much as the edge: movement is counted from it, and y 250 is the middle
        // of the band at -25 dB.
        thresholds.beginDrag(r, c.edge, true, {100.0f, 250.0f});
        float low = 0.0f, high = 0.0f;
        // Pixels become dB at 10 to 1, then tenths. From y 250 to 226.6 is 2.34 dB, which takes
        // the low edge from -30 to -27.66 and, rounded, to -27.7. With alt, 40 pixels count as 1
        // dB instead of 4. In the symmetric case the middle stays at -25: the high edge at -15 is
        // 10 above it, so the low edge lands 10 below at -35.
        ASSERT_TRUE(thresholds.dragMarker({100.0f, c.toY}, false, false, c.alt, low, high)) << c.name;
        // The tolerance must stay well below 0.001, the gap that keeps a band open. A looser one
        // could not tell -20.001 from a low edge that had reached the high edge at -20.
        EXPECT_NEAR(low, c.low, 1e-4f) << c.name;
        EXPECT_NEAR(high, c.high, 1e-4f) << c.name;
    }

    LoudnessThresholds idle;
    float low = 0.0f, high = 0.0f;
    // Without a beginDrag there is nothing to move, and the call reports that by returning false.
    EXPECT_FALSE(idle.dragMarker({1.0f, 1.0f}, false, false, false, low, high)) << "nothing selected";
}

TEST(LoudnessThresholds, MarkerBoundsAndTexts)
{
    const auto r = region(0, -30.0f, -30.05f);
    // The values come in reversed order and 0.05 dB apart, so the raw band covers y 300 .. 300.5.
    // Its middle is 300.25, and 3 pixels to each side give 297.25 .. 303.25, which keeps a very
    // thin band wide enough to grab.
    EXPECT_EQ(LoudnessThresholds::getMarkerBounds(r, -30.0f, -30.05f, true),
              juce::Rectangle<float>(0.0f, 297.25f, 200.0f, 6.0f))
        << "a band thinner than 6 pixels is 6 thick around its place";
    auto invalid = r;
    invalid.axisMax = invalid.axisMin;
    // An axis without extent cannot place a value, as the scale would divide by zero; the answer
    // is an empty rectangle.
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
        // The values are passed in reversed order on purpose, and the text must still run from low
        // to high. Mode 2 names the low value and mode 1 the high one. The last argument is the
        // unit for regions that bring none: kind 12 keeps its own " dB", and kind 9 is shown in
        // percent whatever is passed. A kind without a name of its own, such as 20, reads
        // "threshold: ".
        EXPECT_EQ(LoudnessThresholds::getMarkerHoverText(text, -20.0f, -30.0f, " LUFS"), juce::String(c.text));
    }

    juce::NormalisableRange<float> stepped(-60.0f, 0.0f, 0.5f);
    // Steps are counted from the range's start: -12.3 is 47.7 above -60, or 95.4 steps of 0.5,
    // which rounds to 95 and gives -12.5. Values outside the range end at the nearer limit.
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
    // With a callback set, its answer decides. A false answer lets the click through just as a
    // missing callback does.
    overlay.onHitTest = [](juce::Point<float>) { return false; };
    EXPECT_FALSE(overlay.hitTest(10, 10));

    juce::Point<float> seen;
    overlay.onMouseMove = [&](const juce::MouseEvent& e) { seen = e.position; };
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The event is at (10, 20) within the overlay, which itself sits at (50, 40) in the target.
    // The callback must therefore see (60, 60), the same spot in the target's coordinates.
    const juce::MouseEvent event(source, {10.0f, 20.0f}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay,
                                 juce::Time::getCurrentTime(), {10.0f, 20.0f}, juce::Time::getCurrentTime(), 0, false);
    overlay.mouseMove(event);
    EXPECT_EQ(seen, juce::Point<float>(60.0f, 60.0f));
    overlay.mouseDown(event); // no callback: nothing happens
}

// ---------------------------------------------------------------------------------------------
// Front ends

namespace
{
const std::array<juce::Colour, 4> displayColours{juce::Colour(0xff2060a0), juce::Colour(0xfff0f0f0),
                                                 juce::Colour(0xff708090), juce::Colour(0xff404850)};

// One frame of bands drawn by `draw` into a canvas whose pointer hits every band; the regions it
// left for the pointer.
template <typename Draw>
std::vector<LoudnessThresholdRegion> drawFrame(RecordingCanvas& canvas, Draw&& draw)
{
    LoudnessThresholds thresholds;
    // Must be set before drawing, because the hover texts are recorded during the draw calls.
    canvas.hover = true;
    thresholds.beginFrame();
    draw(thresholds);
    thresholds.publishRegions();
    // Returned by value, since `thresholds` ends with this function.
    return thresholds.getActiveRegions();
}
} // namespace

TEST(LoudnessThresholdFrontEnds, SpecBuilders)
{
    // The first value is above the second on purpose: the builder stores the pair untouched, and
    // ordering is left to drawing.
    const auto spec = LoudnessThresholds::makeRangeSpec("range: ", -60.0f, 6.0f, juce::Colour(0xff102030), -20.0f,
                                                        -30.0f);
    EXPECT_STREQ(spec.label, "range: ");
    EXPECT_EQ(spec.axisMin, -60.0f);
    EXPECT_EQ(spec.axisMax, 6.0f);
    EXPECT_EQ(spec.colour, 0xff102030u);
    EXPECT_EQ(spec.low, -20.0f) << "the values as given; drawing orders them";
    EXPECT_EQ(spec.high, -30.0f);
    EXPECT_EQ(spec.style, 0);
    EXPECT_EQ(spec.unit, nullptr);
    EXPECT_TRUE(spec.area.isEmpty());
    EXPECT_TRUE(spec.labelArea.isEmpty());
    EXPECT_EQ(spec.opacity, 1.0f);
    EXPECT_FALSE(spec.dim);
    EXPECT_TRUE(spec.endCaps);
    EXPECT_FALSE(spec.absoluteOpacity);
    EXPECT_EQ(spec.mode, 0);
    EXPECT_EQ(spec.dragKind, 0);
    // Together with drag kind 0 and the parameter indices of -1 below, this makes a range that can
    // be drawn and hovered but never grabbed, until bindMarker fills these fields in.
    EXPECT_EQ(spec.panelKind, 1);
    EXPECT_EQ(spec.panelIndex, -1);
    EXPECT_EQ(spec.paramIndex, -1);
    EXPECT_EQ(spec.paramIndex2, -1);
    for (const bool edge : spec.edges)
        EXPECT_FALSE(edge);

    auto bound = spec;
    // The axis passed here starts at -50 while the spec starts at -60, so the check of axisMin
    // below shows that only the panel's kind and index are taken from it.
    LoudnessThresholds::bindMarker(bound, 6, {2, 1, -50.0f, 0.0f}, 40, 41);
    EXPECT_EQ(bound.dragKind, 6);
    EXPECT_EQ(bound.panelKind, 2);
    EXPECT_EQ(bound.panelIndex, 1);
    EXPECT_EQ(bound.paramIndex, 40);
    EXPECT_EQ(bound.paramIndex2, 41);
    EXPECT_EQ(bound.axisMin, -60.0f) << "binding a marker keeps the band's own axis range";
}

TEST(LoudnessThresholdFrontEnds, DrawRangeDropsEmptyAndOpenRanges)
{
    struct Case
    {
        const char* name;
        float low, high;
        bool drawn;
        juce::Rectangle<float> band; // framebuffer pixels, origin bottom left
    };
    // Axis -60 .. 0 over the 100 pixel tall panel: 5/3 pixels a dB.
    const Case cases[] = {
        {"a range", -30.0f, -15.0f, true, {0.0f, 50.0f, 200.0f, 25.0f}},
        {"reversed values", -15.0f, -30.0f, true, {0.0f, 50.0f, 200.0f, 25.0f}},
        {"0.002 wide: two pixels", -30.0f, -29.998f, true, {0.0f, 50.0f, 200.0f, 2.0f}},
        {"narrower than 0.001", -30.0f, -29.9995f, false, {}},
        {"equal", -30.0f, -30.0f, false, {}},
        {"open low", -std::numeric_limits<float>::infinity(), -15.0f, false, {}},
        {"NaN", std::nanf(""), -15.0f, false, {}},
    };
    // A difference below 0.001 counts as empty, and so does any range with an end that is not
    // finite. This is stricter than drawThreshold, which draws two equal values as a line of two
    // pixels. The 0.002 wide range passes the limit and gets the same minimum: 0.002 * 5/3 is far
    // below a pixel.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingCanvas canvas;
        const auto regions = drawFrame(canvas, [&](LoudnessThresholds& t) {
            t.drawRange("range: ", {3, 0, -60.0f, 0.0f}, juce::Colours::orange, {}, {}, c.low, c.high, frame(), canvas);
        });
        EXPECT_TRUE(regions.empty()) << "a range is never draggable";
        ASSERT_EQ(!canvas.quads.empty(), c.drawn);
        // A range that was dropped has no quads and no hover lines, so the indexing below would
        // fail.
        if (!c.drawn)
            continue;
        // The fill is the first quad; the band's lines lie inside it (the glow reaches out).
        EXPECT_NEAR(canvas.quads[0].first.getY(), c.band.getY(), 1e-3f);
        EXPECT_NEAR(canvas.quads[0].first.getHeight(), c.band.getHeight(), 1e-3f);
        EXPECT_EQ(canvas.quads[0].first.getWidth(), c.band.getWidth());
        // All drawn rows share this beginning: the reversed pair is ordered first, and the text
        // names the low end at two decimals.
        EXPECT_TRUE(canvas.lines[0].startsWith("range: -30.00 LUFS to ")) << canvas.lines[0];
    }

    // End caps are on unless an edge flag asks for its line only; an area given wins over the panel.
    LoudnessThresholds thresholds;
    RecordingCanvas capped, flagged;
    thresholds.drawRange(nullptr, {0, 0, -60.0f, 0.0f}, juce::Colours::orange, {}, {}, -30.0f, -15.0f, frame(), capped);
    // The flag for the low edge alone cuts the drawing to one line. The area given spans x 10 ..
    // 60, so bounds that reached 0 or 200 would mean that the panel's rectangle had been used
    // instead.
    thresholds.drawRange(nullptr, {0, 0, -60.0f, 0.0f}, juce::Colours::orange, {true, false, false, false},
                         {10.0f, 0.0f, 50.0f, 100.0f}, -30.0f, -15.0f, frame(), flagged);
    // Plain style: fill, then per line a glow, a body and a centre quad; caps add two lines.
    EXPECT_EQ(capped.quads.size(), 1u + 4u * 3u);
    EXPECT_EQ(flagged.quads.size(), 1u + 1u * 3u) << "the low edge alone, no caps";
    EXPECT_EQ(flagged.bounds().getX(), 10.0f);
    EXPECT_EQ(flagged.bounds().getRight(), 60.0f);
}

TEST(LoudnessThresholdFrontEnds, MarkerIsAOneSidedDraggableBand)
{
    struct Case
    {
        const char* name;
        LoudnessPanelAxis axis;
        int param;
        float value;
        int orientation;
        bool region;
        juce::Rectangle<float> hit; // component coordinates (200 x 100, y from the top)
    };
    const Case cases[] = {
        {"source panel, values up", {0, 0, -60.0f, 0.0f}, 123, -12.0f, 0, true, {0.0f, 0.0f, 200.0f, 20.0f}},
        {"rotated: values along x", {2, 1, -60.0f, 0.0f}, 123, -12.0f, 1, true, {160.0f, 0.0f, 40.0f, 100.0f}},
        {"normal panel records none", {1, 0, -60.0f, 0.0f}, 123, -12.0f, 0, false, {}},
        {"unregistered parameter", {0, 0, -60.0f, 0.0f}, 7, -12.0f, 0, false, {}},
    };
    // The marker covers -12 up to the axis maximum, a fifth of the axis: 20 of the 100 pixels in
    // height from the top, or 40 of the 200 in width from x 160 when the values run along x.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingCanvas canvas;
        const auto regions = drawFrame(canvas, [&](LoudnessThresholds& t) {
            t.drawMarker(c.axis, 1, "threshold: ", juce::Colours::red, c.param, c.value, {}, frame(c.orientation),
                         canvas);
        });
        // Checked before the region count, as the hover text must appear in each case, also on a
        // normal panel and for an unregistered parameter where nothing can be dragged.
        EXPECT_EQ(canvas.lines, juce::StringArray("threshold: -12.00 LUFS"));
        ASSERT_EQ(regions.size(), c.region ? 1u : 0u);
        if (!c.region)
            continue;
        const auto& r = regions[0];
        EXPECT_EQ(r.dragKind, 1);
        EXPECT_EQ(r.mode, 2);
        EXPECT_EQ(r.panelKind, c.axis.panelKind);
        EXPECT_EQ(r.panelIndex, c.axis.panelIndex);
        EXPECT_EQ(r.paramIndex, c.param);
        // A marker is bound to a single parameter, so the second index stays at -1.
        EXPECT_EQ(r.paramIndex2, -1);
        EXPECT_EQ(r.low, -12.0f);
        EXPECT_EQ(r.high, 0.0f) << "up to the axis maximum";
        EXPECT_NEAR(r.hitRect.getX(), c.hit.getX(), 1e-3f);
        EXPECT_NEAR(r.hitRect.getY(), c.hit.getY(), 1e-3f);
        EXPECT_NEAR(r.hitRect.getWidth(), c.hit.getWidth(), 1e-3f);
        EXPECT_NEAR(r.hitRect.getHeight(), c.hit.getHeight(), 1e-3f);
    }
}

TEST(LoudnessThresholdFrontEnds, LimiterThresholdsAndCeilings)
{
    struct Band
    {
        const char* label;
        int dragKind, param;
        float value;
        juce::Rectangle<float> hit; // component coordinates
    };
    struct Case
    {
        const char* name;
        int meterKind;
        bool linked, showThreshold, showCeiling;
        int orientation;
        std::vector<Band> bands;
    };
    // Thresholds -6 + kind, ceilings -1 - kind over an axis of -60 .. 0 and a 200 x 100 panel.
    const Case cases[] = {
        {"both, side by side",
         0,
         false,
         true,
         true,
         0,
         {{"threshold: ", 12, F::limiterThresholdMomentary, -6.0f, {0.0f, 0.0f, 100.0f, 10.0f}},
          {"ceiling: ", 13, F::limiterCeilingMomentary, -1.0f, {100.0f, 0.0f, 100.0f, 1.0f + 2.0f / 3.0f}}}},
        {"both, stacked when rotated",
         2,
         false,
         true,
         true,
         1,
         {{"threshold: ",
           12,
           F::limiterThresholdRMS,
           -8.0f,
           {200.0f * 52.0f / 60.0f, 50.0f, 200.0f * 8.0f / 60.0f, 50.0f}},
          {"ceiling: ", 13, F::limiterCeilingRMS, -3.0f, {190.0f, 0.0f, 10.0f, 50.0f}}}},
        {"threshold only: the whole panel",
         5,
         false,
         true,
         false,
         0,
         {{"threshold: ", 12, F::limiterThresholdIntegrated, -11.0f, {0.0f, 0.0f, 200.0f, 100.0f * 11.0f / 60.0f}}}},
        {"ceiling only",
         1,
         false,
         false,
         true,
         0,
         {{"ceiling: ", 13, F::limiterCeilingShortTerm, -2.0f, {0.0f, 0.0f, 200.0f, 100.0f * 2.0f / 60.0f}}}},
        {"linked: one band at the threshold",
         3,
         true,
         false,
         true,
         0,
         {{"threshold/ceiling: ", 12, F::limiterThresholdTruePeak, -9.0f, {0.0f, 0.0f, 200.0f, 15.0f}}}},
        {"meter kind out of range reads kind 0",
         9,
         false,
         true,
         false,
         0,
         {{"threshold: ", 12, F::limiterThresholdMomentary, -6.0f, {0.0f, 0.0f, 200.0f, 10.0f}}}},
        {"nothing shown", 0, false, false, false, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginParams params;
        // Adding `k` relies on the parameters of the six meter kinds being numbered one after the
        // other, in the same order for thresholds, ceilings and links. Giving each kind its own
        // value makes a band built from the wrong kind visible: kind 2 must read -8 and -3, not -6
        // and -1.
        for (int k = 0; k < 6; ++k)
        {
            params.setFloat(F::limiterThresholdMomentary + k, -6.0f - (float) k, true);
            params.setFloat(F::limiterCeilingMomentary + k, -1.0f - (float) k, true);
            params.setBool(PluginParamBool::thresholdLinkMomentary + k, c.linked, true);
        }
        RecordingCanvas canvas;
        // Replaces the default list by both parameters of each kind; without them the bands would
        // be drawn but would leave no regions to compare.
        canvas.registered = {};
        for (int k = 0; k < 6; ++k)
            canvas.registered.insert(canvas.registered.end(),
                                     {F::limiterThresholdMomentary + k, F::limiterCeilingMomentary + k});
        // With both bands shown, the panel is split across the value axis: left and right halves
        // normally, and halves above each other when the values run along x, the ceiling on top. A
        // single band gets the whole panel. A linked pair also gives one band, placed at the
        // threshold's value and bound to its parameter even when only the ceiling is shown.
        const auto regions = drawFrame(canvas, [&](LoudnessThresholds& t) {
            t.drawLimiterThresholds({0, 2, -60.0f, 0.0f}, c.meterKind, c.showThreshold, c.showCeiling, false, false,
                                    params, displayColours, frame(c.orientation), canvas);
        });
        // The count comes first because the loop pairs regions with expected bands by position,
        // the threshold before the ceiling.
        ASSERT_EQ(regions.size(), c.bands.size());
        for (size_t i = 0; i < regions.size(); ++i)
        {
            const auto& r = regions[i];
            const auto& b = c.bands[i];
            EXPECT_EQ(r.label, juce::String(b.label)) << i;
            EXPECT_EQ(r.dragKind, b.dragKind) << i;
            EXPECT_EQ(r.paramIndex, b.param) << i;
            EXPECT_EQ(r.mode, 2) << i;
            EXPECT_EQ(r.low, b.value) << i;
            EXPECT_EQ(r.panelIndex, 2) << i;
            EXPECT_NEAR(r.hitRect.getX(), b.hit.getX(), 1e-3f) << i;
            // Hit rectangles count y from the top, so a band that reaches the axis maximum starts
            // at 0. A threshold of -6 on 100 pixels for 60 dB is 10 pixels tall.
            EXPECT_NEAR(r.hitRect.getY(), b.hit.getY(), 1e-3f) << i;
            EXPECT_NEAR(r.hitRect.getWidth(), b.hit.getWidth(), 1e-3f) << i;
            EXPECT_NEAR(r.hitRect.getHeight(), b.hit.getHeight(), 1e-3f) << i;
        }
    }
}

TEST(LoudnessThresholdFrontEnds, LimiterBandColours)
{
    // A ceiling is drawn in its display colour mixed with a fifth of white, which keeps it apart
    // from a threshold even where both come from similar colours.
    const auto white = [](juce::Colour c) { return c.interpolatedWith(juce::Colours::white, 0.2f); };
    const auto source = displayColours[0];
    struct Case
    {
        const char* name;
        int panelKind;
        bool useTarget, useOutput, linked, showThreshold, showCeiling;
        std::vector<juce::Colour> colours; // threshold first
    };
    const Case cases[] = {
        {"the panel's colour", 3, false, false, false, true, true, {source, white(displayColours[3])}},
        {"target colour", 3, true, false, false, true, true, {source, white(displayColours[2])}},
        {"output colour", 0, false, true, false, true, true, {source, white(displayColours[3])}},
        {"target wins over output", 0, true, true, false, false, true, {white(displayColours[2])}},
        {"linked, both: half and half",
         2,
         false,
         false,
         true,
         true,
         true,
         {source.interpolatedWith(white(displayColours[2]), 0.5f)}},
        {"linked, threshold only", 2, false, false, true, true, false, {source}},
        {"linked, ceiling only", 2, false, false, true, false, true, {white(displayColours[2])}},
    };
    // The threshold takes the source colour in every row. The ceiling takes the one at the panel's
    // kind, unless the target or output flag picks colour 2 or 3, with target going first. A
    // linked band mixes both colours equally when both are shown and otherwise keeps the colour of
    // the one shown.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginParams params;
        params.setBool(PluginParamBool::thresholdLinkMomentary, c.linked, true);
        params.setFloat(PluginParamFloat::limiterThresholdMomentary, -6.0f, true);
        params.setFloat(PluginParamFloat::limiterCeilingMomentary, -1.0f, true);
        LoudnessThresholds thresholds;
        RecordingCanvas canvas;
        thresholds.drawLimiterThresholds({c.panelKind, 0, -60.0f, 0.0f}, 0, c.showThreshold, c.showCeiling, c.useTarget,
                                         c.useOutput, params, displayColours, frame(), canvas);
        // The colour is taken from the hover test, which is asked once for each band, and not from
        // the quads, whose alpha varies between fill and lines. `hover` can stay false, since
        // colours are recorded whatever the answer.
        ASSERT_EQ(canvas.hoverColours.size(), c.colours.size());
        // ARGB values are compared as whole numbers, so the mixing above must follow the same
        // steps as the drawing code: first towards white, then half and half.
        for (size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_EQ(canvas.hoverColours[i].getARGB(), c.colours[i].getARGB()) << i;
    }
}

TEST(LoudnessThresholdFrontEnds, MarkerParametersAreWrittenOnlyWhenRegistered)
{
    using Order = LoudnessThresholds::MarkerOrder;
    struct Case
    {
        const char* name;
        bool registerFirst, registerSecond;
        float x, y;
        Order order;
        bool written;
        float first, second; // values afterwards (both start at -50 and -10)
    };
    // Ranges as registered: -60 .. 0 in steps of 0.5 and -40 .. 0 without a step.
    const Case cases[] = {
        {"both registered", true, true, -20.2f, -5.3f, Order::asGiven, true, -20.0f, -5.3f},
        {"as given keeps a reversed pair", true, true, -5.0f, -20.0f, Order::asGiven, true, -5.0f, -20.0f},
        {"ordered swaps it", true, true, -5.0f, -20.0f, Order::ordered, true, -20.0f, -5.0f},
        {"clamped into each range", true, true, -99.0f, -45.0f, Order::ordered, true, -60.0f, -40.0f},
        {"first not registered", false, true, -20.0f, -5.0f, Order::asGiven, false, -50.0f, -10.0f},
        {"second not registered", true, false, -20.0f, -5.0f, Order::asGiven, false, -50.0f, -10.0f},
    };
    // The two ranges differ so that each value must be fitted to its own: -20.2 snaps to -20.0 on
    // the 0.5 steps, while -5.3 stays as it is without a step. Likewise -99 and -45 end at the
    // separate minimums of -60 and -40.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginParams params;
        // Start values that no successful row ends with, so an unwanted write shows. Both lie
        // inside the ranges set below, and -50 is on the 0.5 grid.
        params.setFloat(F::targetMinLUFS, -50.0f, true);
        params.setFloat(F::targetMaxLUFS, -10.0f, true);
        if (c.registerFirst)
            params.setFloatRange(F::targetMinLUFS, -60.0f, 0.0f, 0.5f);
        if (c.registerSecond)
            params.setFloatRange(F::targetMaxLUFS, -40.0f, 0.0f, 0.0f);
        // The pair is written as a whole or not at all: one unregistered parameter leaves the
        // other at its old value too, so a marker cannot end up half moved.
        EXPECT_EQ(LoudnessThresholds::setMarkerParameter(params, F::targetMinLUFS, c.x, F::targetMaxLUFS, c.y, c.order),
                  c.written);
        EXPECT_FLOAT_EQ(params.getFloat(F::targetMinLUFS), c.first);
        EXPECT_FLOAT_EQ(params.getFloat(F::targetMaxLUFS), c.second);
    }

    // The one-value form: snapped to the step, or left alone when the host does not know it.
    PluginParams params;
    params.setFloatRange(F::thresholdLUFS, -60.0f, 0.0f, 0.5f);
    EXPECT_TRUE(LoudnessThresholds::setMarkerParameter(params, F::thresholdLUFS, -12.3f));
    EXPECT_EQ(params.getFloat(F::thresholdLUFS), -12.5f);
    const float before = params.getFloat(F::thresholdDBFS);
    // No range was set for this parameter in this object, which is what makes it unregistered
    // here.
    EXPECT_FALSE(LoudnessThresholds::setMarkerParameter(params, F::thresholdDBFS, -3.0f));
    EXPECT_EQ(params.getFloat(F::thresholdDBFS), before);
}

TEST(LoudnessThresholdFrontEnds, HoverMarkerNeedsAFinitePosition)
{
    LoudnessThresholdRegion r;
    r.dragKind = 4;
    r.axisMin = -60.0f;
    r.axisMax = 0.0f;
    r.area = {0.0f, 0.0f, 200.0f, 600.0f};
    LoudnessHover::Record record;
    using LoudnessHover::inf;
    // One infinite coordinate is enough to drop the hover, even though the other is a valid
    // position.
    LoudnessThresholds::hoverMarker(r, -30.0f, -20.0f, {inf, 10.0f}, true, " LUFS", record);
    EXPECT_TRUE(record.get().text.isEmpty()) << "an infinite coordinate leaves the record";

    // The reversed values are ordered for both the text and the rectangle. At 10 pixels a dB, -20
    // is at y 200 and -30 at y 300, which gives the 100 tall rectangle below.
    LoudnessThresholds::hoverMarker(r, -20.0f, -30.0f, {40.0f, 250.0f}, true, " LUFS", record);
    const auto info = record.get();
    EXPECT_EQ(info.text, "target range: -30.00 LUFS to -20.00 LUFS (range: 10.00 LUFS)\ntarget average: -25.00 LUFS");
    EXPECT_EQ(info.position, juce::Point<float>(40.0f, 250.0f));
    EXPECT_EQ(info.rectangle, juce::Rectangle<float>(0.0f, 200.0f, 200.0f, 100.0f));

    // The values differ from those of the call before, so the text would change if this one were
    // recorded. A pointer without a position leaves the earlier hover in place rather than
    // clearing it.
    LoudnessThresholds::hoverMarker(r, -10.0f, -5.0f, {inf, inf}, false, " LUFS", record);
    EXPECT_EQ(record.get().text, info.text) << "still the last hover";
}
