// The visualization's frame work: raster rows and panels, display ranges, hover tests, the
// threshold pass's bookkeeping and the 2D layer. Everything here runs on the render thread
// with the frame's rendererMutex held, except the getters at the end.
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessParamQueries.h"
#include "qel_loudness/visualization/LoudnessAxisLabels.h"
#include "qel_loudness/visualization/LoudnessFrameTexts.h"
#include "qel_loudness/visualization/LoudnessRasterRows.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace juce::gl;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
// Indexed by the kind that renderHistogram receives, in the same order as its enable, show and
// fill arrays. renderHistogram turns away a kind outside 0 to 3 before it reads this table for the
// hover text.
const char* const typeNames[] = {"source", "normal", "target", "output"};

// Draws one text block (placed by LoudnessAxisLabels::placeTextBlock) and returns the width the
// next block of the same anchor steps by. Lines start 5 units inside the box.
float drawTextBlock(juce::Graphics& g, const juce::Font& font, LoudnessAxisLabels::TextBlockRequest request,
                    const juce::String& text, bool multiLine, juce::Colour textColour, juce::Colour background,
                    juce::Rectangle<float>* placed = nullptr)
{
    // A multi-line text is split and loses its trailing empty lines, so a final line break does
    // not make the box taller. A single-line text goes in as it is, even when empty.
    juce::StringArray lines;
    if (multiLine)
    {
        lines.addLines(text);
        while (!lines.isEmpty() && lines[lines.size() - 1].isEmpty())
            lines.remove(lines.size() - 1);
    }
    else
        lines.add(text);
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = std::max(widest, font.getStringWidthFloat(line));
    // The caller fills in the area, anchor and position, while these three fields are measured
    // here and overwrite whatever the request held. A multi-line text that lost all its lines
    // still counts as one.
    request.lineCount = std::max(1, lines.size());
    request.widestLine = widest;
    request.fontHeight = font.getHeight();
    const auto block = LoudnessAxisLabels::placeTextBlock(request);
    // An undrawn block leaves *placed untouched. drawBlock in drawTextGroups relies on this: its
    // box stays empty and is not recorded as taken. The width is still returned, so the caller
    // steps on as usual.
    if (!block.drawn || block.box.isEmpty())
        return block.anchorWidth;
    if (placed != nullptr)
        *placed = block.box;
    if (request.background)
    {
        g.setColour(background.withAlpha(0.95f));
        g.fillRoundedRectangle(block.box, 3.0f);
        g.setColour(textColour);
        g.drawRoundedRectangle(block.box.reduced(0.5f), 3.0f, 1.0f);
    }
    g.setColour(textColour);
    g.setFont(font);
    // The gap applies between lines, so a single line gets none. With a font height of 13, the
    // third line starts 5 + 2 * (13 + 2) = 35 units below the top of the box.
    const float spacing = lines.size() > 1 ? 2.0f : 0.0f;
    for (int i = 0; i < lines.size(); ++i)
        g.drawText(lines[i],
                   juce::Rectangle<float>(block.box.getX() + 5.0f,
                                          block.box.getY() + 5.0f + (float) i * (font.getHeight() + spacing),
                                          block.box.getWidth(), font.getHeight()),
                   juce::Justification::topLeft, true);
    return block.anchorWidth;
}

// The parts of an image's area that hold any pixel that is not fully transparent: the runs of
// such pixels along each row, with rows of the same runs joined into taller rectangles (a grid
// line across the area is one rectangle). The label layer is mostly empty.
void coveredRectangles(const juce::Image& image, juce::Rectangle<int> area, std::vector<juce::Rectangle<int>>& cells)
{
    cells.clear();
    // getPixelPointer does plain pointer arithmetic, so the area has to lie inside the image
    // before any pixel is read. The scan also expects four-byte ARGB pixels, the format
    // updateAxisLayer creates.
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    std::vector<juce::Range<int>> runs, openRuns;
    int openTop = area.getY();
    // Emits the open runs as rectangles reaching from openTop down to, but not including, bottom.
    // With no open runs it adds nothing, which is how empty rows are skipped.
    const auto close = [&](int bottom) {
        for (const auto& run : openRuns)
            cells.push_back({run.getStart(), openTop, run.getLength(), bottom - openTop});
    };
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        runs.clear();
        for (int x = area.getX(); x < area.getRight();)
        {
            if (data.getPixelPointer(x, y)[juce::PixelARGB::indexA] == 0)
            {
                ++x;
                continue;
            }
            const int first = x;
            while (x < area.getRight() && data.getPixelPointer(x, y)[juce::PixelARGB::indexA] != 0)
                ++x;
            runs.push_back({first, x});
        }
        // Runs stay open for as long as rows repeat them. For a line one pixel high at row 4 from
        // x 0 to 100 in ten rows, row 4 opens the run, row 5 differs and closes it as {0, 4, 100,
        // 1}, and the final close finds nothing open.
        if (runs != openRuns)
        {
            close(y);
            // After the swap, runs holds the old list, which the next row clears. Both vectors
            // keep their storage, so a long scan allocates little.
            openRuns.swap(runs);
            openTop = y;
        }
    }
    // Runs that reach the last row have had no differing row to close them, so they are closed at
    // the bottom edge of the area.
    close(area.getBottom());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Label metrics

void LoudnessVisualizationComponent::takeLayout()
{
    // The four values are copied under one lock, so a pass works with a view, size and origin that
    // belong together. The rest of the pass reads the pass copies without locking. prepareFrame
    // and renderGraphics both call this before they use any of them.
    const std::lock_guard lock(layoutMutex);
    passView = sharedView;
    passSize = sharedSize;
    passTargetSize = sharedTargetSize;
    passOrigin = sharedOrigin;
}

// Has to run before the strips are laid out or any label is drawn, since rowHeight and labelWidth
// feed the axis strip settings, the grid margins and the text area.
void LoudnessVisualizationComponent::updateLabelMetrics()
{
    // The 2D layer draws in the target's logical units, which the interface scale (the desktop
    // scale factor) already enlarges on screen: the labels keep 13 units at every scale and so
    // stay in proportion with the widgets around the view.
    labelFontNow = LoudnessDisplayTheme::getLabelFont(labelFontHeight);
    const auto metrics = labelMetrics(labelFontNow);
    rowHeight = metrics.rowHeight;
    labelWidth = metrics.labelWidth;
}

LoudnessVisualizationComponent::LabelMetrics LoudnessVisualizationComponent::labelMetrics(const juce::Font& font)
{
    // The width comes from a fixed sample text and not from the labels on show, so the strips keep
    // their size while the ranges move. With a font height of 13 a row is 19 units, and the two
    // rows under the plot take 38.
    return {font.getHeight() + 6.0f, font.getStringWidthFloat(" - -140.00 ")};
}

// ---------------------------------------------------------------------------------------------
// Raster pass

void LoudnessVisualizationComponent::addFrameTextLines(Loudness& e)
{
    // Cleared first, so that each early return below leaves it false. It becomes true at the very
    // end, once a parameter notice has been added; the status text alone does not set it.
    noticeShown.store(false, std::memory_order_relaxed);
    {
        const std::lock_guard lock(statusMutex);
        if (!statusText.empty())
            textLines[2].push_back(juce::String(statusText));
    }

    // A notice of the parameter last edited, with the values of the current loudness type.
    if (!e.getBool(PluginParamBool::showParamContext))
        return;
    const int index = e.getParameterContext().first;
    if (index < 0)
        return;
    const bool peak = PluginParams::isPeakType(e.getInt(PluginParamInt::loudnessTypeV2));
    char text[255]{};
    // "<band> [avg: .., rng: ..]": the centre and the width of a band in the current type's unit.
    const auto bandText = [&](const char* band, int lufsMin, int lufsMax, int dbfsMin, int dbfsMax) {
        // The peak flag picks which pair of parameters is read. With a low end of -20 and a high
        // end of -10 the text reads "source [avg: -15.00, rng: 10.00]". snprintf cuts anything
        // longer than the buffer, and the line break is trimmed when the text is pushed.
        const float lo = e.getFloat(peak ? dbfsMin : lufsMin);
        const float hi = e.getFloat(peak ? dbfsMax : lufsMax);
        std::snprintf(text, sizeof(text), "%s [avg: %.02f, rng: %.02f]\n", band, (double) (lo + hi) / 2.0,
                      (double) (hi - lo));
    };
    switch (index)
    {
        // An edit of any of these shows the same source band. Changing a percentile therefore
        // reports the resulting minimum and maximum parameters, not the percentile itself.
        case PluginParamFloat::sourceMinLUFS:
        case PluginParamFloat::sourceMaxLUFS:
        case PluginParamFloat::sourceMinDBFS:
        case PluginParamFloat::sourceMaxDBFS:
        case PluginParamFloat::sourceMinPercentile:
        case PluginParamFloat::sourceMaxPercentile:
            bandText("source", PluginParamFloat::sourceMinLUFS, PluginParamFloat::sourceMaxLUFS,
                     PluginParamFloat::sourceMinDBFS, PluginParamFloat::sourceMaxDBFS);
            break;
        case PluginParamFloat::targetMinLUFS:
        case PluginParamFloat::targetMaxLUFS:
        case PluginParamFloat::targetMinDBFS:
        case PluginParamFloat::targetMaxDBFS:
        // The distribution parameters share the target's notice, so editing one of them shows the
        // target band as its minimum and maximum parameters stand.
        case PluginParamFloat::distributionMin:
        case PluginParamFloat::distributionMax:
        case PluginParamFloat::distributionLoudness:
        case PluginParamFloat::distributionRange:
            bandText("target", PluginParamFloat::targetMinLUFS, PluginParamFloat::targetMaxLUFS,
                     PluginParamFloat::targetMinDBFS, PluginParamFloat::targetMaxDBFS);
            break;
        case PluginParamFloat::thresholdLUFS:
        case PluginParamFloat::thresholdDBFS:
            std::snprintf(
                text, sizeof(text), "threshold [%.02f]\n",
                (double) e.getFloat(peak ? PluginParamFloat::thresholdDBFS : PluginParamFloat::thresholdLUFS));
            break;
        // Other parameters give no notice: nothing is pushed and noticeShown stays false.
        default: return;
    }
    textLines[2].push_back(juce::String(text).trimEnd());
    noticeShown.store(true, std::memory_order_relaxed);
}

void LoudnessVisualizationComponent::updateDisplayRanges(Loudness& e, const LoudnessRasterRows::Layout& layout)
{
    LoudnessDisplayRanges::AutoRangeInputs in;
    in.autoRange = e.getBool(PluginParamBool::rangeAuto);
    // A hold has no effect while the auto range is off, whatever the stored flag says.
    in.hold = in.autoRange && autoRangeHold.load(std::memory_order_relaxed);
    // prepareFrame reads the spectra for the spectral histogram alone. With another raster type
    // the copies may be left from an earlier frame, so they must not steer the range.
    in.perChannel = in.autoRange && e.getInt(PluginParamInt::rasterType) == RasterTypes::spectralHistogram;
    in.nowMs = e.getEngineTimeMs();
    in.loudnessMin = e.getFloat(PluginParamFloat::loudnessMin);
    in.loudnessMax = e.getFloat(PluginParamFloat::loudnessMax);
    in.deltaMin = e.getFloat(PluginParamFloat::deltaMin);
    in.deltaMax = e.getFloat(PluginParamFloat::deltaMax);
    in.layout = layout;
    // This is the room measured at the end of the previous prepareFrame, because the strips of the
    // current frame are laid out after the ranges are settled.
    in.labelRoom = levelLabelRoom;
    if (in.perChannel)
    {
        // The span of each drawn type's spectra over the channels its loudness type measures.
        const bool perChannelType = PluginParams::isPerChannelType(e.getInt(PluginParamInt::loudnessTypeV2));
        // A loudness type that is not per channel looks at channel 0 alone. The min also gives 0
        // when there are no channels, and the loop below then does nothing.
        const int channels = perChannelType ? copies.channelCount : std::min(copies.channelCount, 1);
        // Index 1 has no spectrum of its own in this pass and is left as it was constructed. Each
        // channel widens the same low and high, so a type ends with one span covering its measured
        // channels.
        for (const int type : {0, 2, 3})
        {
            auto& r = in.spectrumLevels[(size_t) type];
            const auto& data = copies.types[(size_t) type];
            // The count comes from prepareFrame and the vector from the spectrum read, so both
            // bounds are checked. A channel without bins is skipped rather than handed on as a
            // pointer to nothing.
            for (int c = 0; c < channels && c < (int) data.size(); ++c)
                if (!data[(size_t) c].bins.empty())
                    LoudnessPanelGeometry::widenByChannelLevels(data[(size_t) c].bins.data(), copies.binCount,
                                                                data[(size_t) c].scale, 0.0f, 1.0f, r.low, r.high,
                                                                rankScratch);
        }
    }
    LoudnessDisplayRanges::updateAutoRange(displayRanges, lastRangeUpdateMs, in);
}

// Gathers what layoutAxisStrips needs for one rectangle. Kind 1 stands for the whole view, as
// prepareFrame passes it, and the panels pass their own type. It reads passTargetSize and the
// label metrics, so takeLayout and updateLabelMetrics have to come first.
LoudnessPanelGeometry::AxisStripSettings LoudnessVisualizationComponent::axisStripSettings(Loudness& e, int kind) const
{
    LoudnessPanelGeometry::AxisStripSettings s;
    s.kind = kind;
    s.milkMode = e.getBool(PluginParamBool::milkMode);
    s.rangePerPanel = e.getBool(PluginParamBool::rangePerPanel);
    s.orientation = e.getInt(PluginParamInt::rasterOrientation);
    for (const int alternate : {0, 1})
    {
        s.showAxisOrLines[alternate] = LoudnessParamQueries::isAxisShown(e, alternate != 0);
        s.showAxis[alternate] = LoudnessParamQueries::getShowAxisFor(e, alternate != 0);
    }
    s.labelWidth = labelWidth;
    s.rowHeight = rowHeight;
    s.componentSize = passTargetSize;
    s.framebufferSize = {frame.getFramebufferWidth(), frame.getFramebufferHeight()};
    return s;
}

// Builds everything the later passes of the frame read. The order matters: layout and label
// metrics first, then the spectra, then the ranges measured from them, then the strips and panels,
// and last the axis layer, which needs both strips and ranges. The row context filled here serves
// drawRasterFX, renderHistogram and renderTransferFunction.
void LoudnessVisualizationComponent::prepareFrame()
{
    auto* frameEngine = frame.getFrameEngine();
    if (frameEngine == nullptr)
        return;
    auto& e = *frameEngine;
    takeLayout();
    updateLabelMetrics();

    for (auto& lines : textLines)
        lines.clear();
    hoverLines.clear();
    frameCallbacks.clear();
    overlayPainters.clear();
    thresholds.beginFrame();
    // Restarts the numbering of the row texels, so this frame reuses the buffers of the last one
    // from the front.
    rowItemCount = 0;
    // Crosshair and highlight are set again only by a row that finds the pointer. Without this
    // reset they would stay on screen after the pointer has left.
    crosshair = {};
    hoverHighlight = {};
    addFrameTextLines(e);
    addBufferLine(e);

    const auto readouts = LoudnessSpectrumAccess::readMeterReadouts(e);
    peakMeter.setValues(readouts.peak, readouts.hold, readouts.ceiling, readouts.gainChange, 0.0f);

    const int rasterType = e.getInt(PluginParamInt::rasterType);
    const int channels = LoudnessSpectrumAccess::getChannelCount(e);
    if (rasterType == RasterTypes::spectralHistogram)
    {
        // The channels of every mode are copied: the auto range may read them all.
        if (LoudnessSpectrumAccess::readSpectra(e, 0, channels, copies))
            spectrumReads.fetch_add(1, std::memory_order_relaxed);
        else
            busyFrames.fetch_add(1, std::memory_order_relaxed);
        copies.channelCount = channels;
    }

    const auto layout = LoudnessRasterRows::layoutPanels(e.getInt(PluginParamInt::layoutSourceMode),
                                                         e.getInt(PluginParamInt::layoutTargetMode),
                                                         e.getInt(PluginParamInt::layoutOutputMode));
    // Kept so that the ranges can be compared after the update; rangesMoving tells other code
    // whether this frame changed them.
    const auto rangesBefore = displayRanges;
    updateDisplayRanges(e, layout);
    rangesMoving.store(LoudnessDisplayRanges::differ(rangesBefore, displayRanges), std::memory_order_relaxed);

    // The whole view's strips, then each panel side by side with its own.
    std::vector<LoudnessPanelGeometry::AxisStrip> strips;
    auto view = frame.getViewAreaInFramebuffer();
    panelRect = view;
    if (!view.isEmpty())
        LoudnessPanelGeometry::layoutAxisStrips(view, axisStripSettings(e, 1), strips);

    auto& context = rowContext;
    // The context is emptied before it is refilled, so no field carries over from the frame
    // before.
    context = {};
    const float rate = e.getSampleRate();
    context.range = getDefaultFrequencyRange(rate);
    context.scaleType = e.getInt(PluginParamInt::fftScaleTypeV2);
    context.sampleRate = rate;
    context.vertical = e.getInt(PluginParamInt::rasterOrientation) == RasterOrientations::vertical;
    context.shown = LoudnessPanelGeometry::channelRange(false, e.getInt(PluginParamInt::channelMode),
                                                        e.getInt(PluginParamInt::channelIndex), channels);
    context.bucketSize = e.getFloat(PluginParamFloat::bucketSize);
    // One bucket per framebuffer column is the upper limit, whatever bucket size is set.
    context.maxBuckets = frame.getFramebufferWidth();
    context.rangePerPanel = e.getBool(PluginParamBool::rangePerPanel);
    // Each comparison counts as 0 or 1. With target and output both above automatic and the source
    // set to none, 1 + 1 - 1 = 1 gives true. With only the target above automatic and no source, 1
    // - 1 = 0 gives false, as a single panel is left.
    context.moreThanOnePanel = (e.getInt(PluginParamInt::layoutTargetMode) > LayoutModes::automatic)
                                   + (e.getInt(PluginParamInt::layoutOutputMode) > LayoutModes::automatic)
                                   - (e.getInt(PluginParamInt::layoutSourceMode) == LayoutModes::none)
                               > 0;
    context.hover = !e.getBool(PluginParamBool::milkMode) && !isCaptureMode()
                    && !markerDragging.load(std::memory_order_relaxed);
    // Without bins or channels the rows are skipped in drawPanel and renderHistogram, while the
    // panels and axis strips are still laid out.
    context.drawRows = rasterType == RasterTypes::spectralHistogram && copies.binCount > 0 && channels > 0;
    context.view = view;
    context.pointer = pointerInFramebuffer();
    context.framebufferHeight = (float) frame.getFramebufferHeight();

    std::array<juce::Rectangle<float>, 4> rects{};
    panelDrawCount = 0;
    if (!view.isEmpty())
        for (int p = 0; p < layout.count; ++p)
        {
            auto rect = LoudnessPanelGeometry::slicePanelRect(view, p, layout.count, false);
            const auto& panel = layout.panels[(size_t) p];
            LoudnessPanelGeometry::layoutAxisStrips(rect, axisStripSettings(e, panel.type), strips);
            // Two coordinate systems part here. The published rectangle is in this component's
            // logical pixels, indexed by panel type, and a type without a panel stays empty. The
            // one kept in panelDraws remains in framebuffer pixels for the raster pass.
            rects[(size_t) panel.type] = LoudnessPanelGeometry::framebufferToComponentRect(
                                             rect, passTargetSize,
                                             {frame.getFramebufferWidth(), frame.getFramebufferHeight()}, true)
                                             .translated(-passOrigin.x, -passOrigin.y);
            panelDraws[(size_t) panelDrawCount++] = {panel, rect};
        }

    // The room of the level axes decides the next frame's label step.
    int room = 0;
    // The tightest level axis decides. A room of 0 means that none has been seen yet, so the first
    // strip sets the value and later ones can only lower it. Horizontal strips count label widths
    // with half a width to spare, vertical ones count rows.
    for (const auto& strip : strips)
        if (strip.level)
        {
            const int r = strip.horizontal ? LoudnessDisplayRanges::labelRoom(
                              strip.labelRect.getWidth(), (labelFontNow.getStringWidthFloat(" -140.00 ") + 6.0f) * 1.5f)
                                           : LoudnessDisplayRanges::labelRoom(strip.labelRect.getHeight(), rowHeight);
            room = room == 0 ? r : std::min(room, r);
        }
    // Without any level strip the room is still 0 here. It is raised to 1 so that the label step
    // is worked out with at least one label.
    levelLabelRoom = std::max(1, room);
    // The strips come out in the target's logical pixels; this component draws in its own.
    for (auto& strip : strips)
        for (auto* r : {&strip.area, &strip.lineRect, &strip.labelRect})
            *r = r->translated(-passOrigin.x, -passOrigin.y);

    // The results are built in locals and stored together under the lock, so the getters cannot
    // pair the strips of one frame with the panels of another. The lock stays held while
    // updateAxisLayer reads the stored strips and ranges, and a getter on another thread waits
    // while the layer is redrawn.
    const std::lock_guard lock(layoutMutex);
    axisStrips.swap(strips);
    panelRects = rects;
    shownRanges = displayRanges;
    if (!passView.isEmpty())
        updateAxisLayer(e);
}

bool LoudnessVisualizationComponent::getPassAreas(std::vector<juce::Rectangle<float>>& areas)
{
    // The rows of a panel draw inside its rectangle; no threshold geometry comes from here.
    for (int p = 0; p < panelDrawCount; ++p)
        areas.push_back(panelDraws[(size_t) p].second);
    return true;
}

void LoudnessVisualizationComponent::drawRasterFX(int, int bufferTexture)
{
    // prepareFrame returns early without an engine and leaves the panel list of an earlier frame
    // in place, so the check is repeated here.
    if (frame.getFrameEngine() == nullptr)
        return;
    glBindTexture(GL_TEXTURE_BUFFER, static_cast<GLuint>(bufferTexture));
    for (int p = 0; p < panelDrawCount; ++p)
        drawPanel(panelDraws[(size_t) p].first, panelDraws[(size_t) p].second);
    // From here on the level range is looked up for the whole view, not for the panel drawn last.
    rowContext.panelType = 1;
    // Renderers after this one find the view here (they may draw rows of their own).
    panelRect = frame.getViewAreaInFramebuffer();
}

// Sets panelRect and panelType before the rows, because renderHistogram and drawRow take them from
// the members and not as arguments. The kinds are drawn in the panel's order.
void LoudnessVisualizationComponent::drawPanel(const LoudnessRasterRows::Panel& panel, juce::Rectangle<float> rect)
{
    if (!rowContext.drawRows || rect.isEmpty())
        return;
    panelRect = rect;
    rowContext.panelType = panel.type;
    // With several panels the shader's outer rectangle spans the whole view's width.
    const auto outer = rowContext.moreThanOnePanel
                           ? rect.withX(rowContext.view.getX()).withWidth(rowContext.view.getWidth())
                           : rect;
    for (int k = 0; k < panel.kindCount; ++k)
        renderHistogram(panel.kinds[(size_t) k], outer);
}

// Draws up to three rows for one kind: the snapshot, the live spectrum with its hover test, and
// the peak hold. All three go through the shared levels buffer, so each bucketLevels call must be
// followed by its drawRow before the next one overwrites the levels.
void LoudnessVisualizationComponent::renderHistogram(int kind, juce::Rectangle<float> outer)
{
    auto* frameEngine = frame.getFrameEngine();
    const auto& context = rowContext;
    const auto rect = panelRect;
    if (frameEngine == nullptr || !context.drawRows || rect.isEmpty() || kind < 0 || kind > 3)
        return;
    auto& e = *frameEngine;
    const auto& colours = frame.getFrameColours();
    // Every type drawn in a panel follows that panel's range (the whole view's without
    // "rangePerPanel", and outside the panels).
    const auto range = LoudnessDisplayRanges::panelLevelRange(displayRanges, context.panelType, context.rangePerPanel);
    // The buckets run along the width when the raster is vertical and along the height otherwise,
    // which agrees with drawRow setting rotate for the second case.
    const float mainLength = context.vertical ? rect.getWidth() : rect.getHeight();
    const int buckets = LoudnessRasterRows::bucketCount(mainLength, context.bucketSize, context.maxBuckets);
    using B = PluginParamBool;
    // Kind 1 has no snapshot parameters. The test for a value of 0 or more below comes first in
    // the condition, so -1 is never used as a parameter index.
    const int enable[] = {B::snapshotEnableSrc, -1, B::snapshotEnableTrg, B::snapshotEnableOut};
    const int show[] = {B::snapshotShowSrc, -1, B::snapshotShowTrg, B::snapshotShowOut};
    const int fill[] = {B::snapshotFillSrc, -1, B::snapshotFillTrg, B::snapshotFillOut};
    const auto colour = colours.get(kind);

    if (enable[kind] >= 0 && e.getBool(enable[kind]) && e.getBool(show[kind]))
    {
        const bool filled = e.getBool(fill[kind]);
        LoudnessRasterRows::bucketLevels(copies, kind, context.shown.first, context.shown.end, context.range,
                                         context.scaleType, context.sampleRate, buckets, levels,
                                         LoudnessRasterRows::RowSource::snapshot);
        // The snapshot goes down before the live row. A filled one is more transparent than an
        // outlined one.
        drawRow(outer, buckets, range,
                colour.withMultipliedSaturation(0.8f).withMultipliedBrightness(1.3f).withAlpha(filled ? 0.65f : 0.8f),
                !filled);
    }

    LoudnessRasterRows::bucketLevels(copies, kind, context.shown.first, context.shown.end, context.range,
                                     context.scaleType, context.sampleRate, buckets, levels);
    if (context.hover)
    {
        LoudnessHover::Crosshair hit;
        // Has to run while levels holds the live values: after the snapshot has been drawn and
        // before the peak hold replaces them. A negative result means the pointer hits no bucket.
        const int b = LoudnessRasterRows::hoverBucket(levels, range.low, range.high, rect, context.vertical,
                                                      context.pointer, context.framebufferHeight, hit);
        if (b >= 0)
        {
            // There is one crosshair for the frame, so when several kinds are hit the last one
            // sets it. The texts add up instead, since each hit queues a line of its own.
            crosshair = hit;
            crosshairColour = colours.get(3);
            const auto span = LoudnessRasterRows::bucketSpan(context.range, context.scaleType, b, buckets);
            const auto channel = LoudnessFrameTexts::selectedChannelName(
                e.getInt(PluginParamInt::channelMode), selectedChannelType.load(std::memory_order_relaxed));
            auto text = LoudnessAxisLabels::bucketHoverText(typeNames[kind], span.low, span.high, span.centre,
                                                            levels[(size_t) b], channel);
            // The text is moved into the callback, because it is a local that would be gone when
            // collectThresholdGeometry runs the list.
            frameCallbacks.emplace_back([this, text = std::move(text)] { addHoverLine(text); });
        }
    }
    drawRow(outer, buckets, range, colour, false);

    if (e.getBool(B::showSpectrumPeak))
    {
        LoudnessRasterRows::bucketLevels(copies, kind, context.shown.first, context.shown.end, context.range,
                                         context.scaleType, context.sampleRate, buckets, levels,
                                         LoudnessRasterRows::RowSource::peakHold);
        drawRow(outer, buckets, range,
                colour.withMultipliedSaturation(0.65f).withMultipliedBrightness(1.2f).withAlpha(0.95f), true);
    }
}

// Draws the transfer curve as one row across the current panelRect, which drawRasterFX leaves at
// the whole view. It reuses rowContext for the bucket size, the pointer and the hover flag, so
// prepareFrame must have filled that.
void LoudnessVisualizationComponent::renderTransferFunction()
{
    auto* frameEngine = frame.getFrameEngine();
    const auto rect = panelRect;
    if (frameEngine == nullptr || rect.isEmpty())
        return;
    auto& e = *frameEngine;
    const auto& context = rowContext;
    const juce::String unit(LoudnessParams::getLoudnessTypeUnitsStr(e.getInt(PluginParamInt::loudnessTypeV2)));
    // The whole view's range, whatever "rangePerPanel" says; the buckets run along the width.
    const auto range = LoudnessDisplayRanges::panelLevelRange(displayRanges, 1, false);
    const auto row = LoudnessRasterRows::transferRow(rect.getWidth(), context.bucketSize, context.maxBuckets, range.low,
                                                     range.high);
    const float gain = e.getFloat(PluginParamFloat::outputGainV2);
    levels.resize((size_t) row.bucketCount);
    // Each bucket stands for an input level. Its height is the level the curve gives for that
    // input, with the output gain added on top. The shared levels buffer is overwritten here as
    // well.
    for (int i = 0; i < row.bucketCount; ++i)
        levels[(size_t) i] = e.applyTransferCurve(row.inputAt(i), row.inputAt(i), 0.0f) + gain;

    auto& texels = nextRowTexels();
    const auto& colours = frame.getFrameColours();
    LoudnessHover::Crosshair hit;
    // Fills the texels and tests the pointer in one go. The result is the hovered bucket, or a
    // negative number when there is none, so it may index levels only after the check below.
    const int hovered = LoudnessRasterRows::transferTexels(row, levels, rect, context.hover, context.pointer,
                                                           context.framebufferHeight, texels, hit);
    if (hovered >= 0)
    {
        crosshair = hit;
        crosshairColour = colours.get(3);
        auto text = LoudnessAxisLabels::transferHoverText(row.inputAt(hovered), levels[(size_t) hovered], unit);
        frameCallbacks.emplace_back([this, text = std::move(text)] { addHoverLine(text); });
    }

    LoudnessFrameRenderer::RasterDrawItem item;
    item.overscanRect = LoudnessRasterRows::transferOverscan(row, rect);
    item.innerRect = rect;
    item.colour = colours.get(2);
    item.bucketCount = (float) row.bucketCount;
    item.rowData = texels.data();
    item.rotate = !context.vertical;
    frame.drawRasterBatch(item);
}

std::vector<float>& LoudnessVisualizationComponent::nextRowTexels()
{
    // Each row of a frame keeps its own texels: the frame uploads them when it draws the row.
    const auto row = (size_t) rowItemCount++;
    // The list grows to the largest number of rows a frame has needed and is not shrunk here, so
    // later frames find their buffers ready.
    while (rowTexels.size() <= row)
        rowTexels.emplace_back();
    return rowTexels[row];
}

// Takes its heights from the levels member, which the caller must have filled for the same number
// of buckets, and its place from panelRect and rowContext.
void LoudnessVisualizationComponent::drawRow(juce::Rectangle<float> outer, int buckets,
                                             LoudnessDisplayRanges::Range range, juce::Colour colour, bool noFill)
{
    auto& texels = nextRowTexels();
    LoudnessRasterRows::rowTexels(levels, range.low, range.high, texels);
    LoudnessFrameRenderer::RasterDrawItem item;
    item.overscanRect = panelRect;
    item.innerRect = panelRect;
    item.outerRect = outer;
    item.colour = colour;
    item.bucketCount = (float) buckets;
    // The draw item carries a bare pointer to the texels. The row therefore has a buffer to
    // itself, which must stay unchanged until the frame has drawn it.
    item.rowData = texels.data();
    item.rotate = !rowContext.vertical;
    item.noFill = noFill;
    frame.drawRasterBatch(item);
}

juce::Point<float> LoudnessVisualizationComponent::pointerInFramebuffer() const
{
    // The mouse position is relative to this component. Adding the origin makes it relative to the
    // target, and the two sizes then scale it to framebuffer pixels, the units of the panel
    // rectangles.
    return LoudnessHover::toFramebuffer(mousePosition.load() + passOrigin, passTargetSize,
                                        {frame.getFramebufferWidth(), frame.getFramebufferHeight()});
}

// ---------------------------------------------------------------------------------------------
// Threshold pass

void LoudnessVisualizationComponent::collectThresholdGeometry()
{
    // The hover callbacks of the rows. An empty entry is skipped: a frame never stops on it.
    for (const auto& callback : frameCallbacks)
        if (callback)
            callback();
    frameCallbacks.clear();
    // No panel of this product draws a threshold band; the lists still turn over every frame.
    thresholds.publishRegions();
    // Comes after the callbacks, since they fill the hoverLines that are joined and published
    // here.
    publishFrameTexts();
}

void LoudnessVisualizationComponent::addHoverLine(const juce::String& text)
{
    // Rows that produce the same text show it once, at the place where it first came up.
    if (text.isEmpty() || std::find(hoverLines.begin(), hoverLines.end(), text) != hoverLines.end())
        return;
    hoverLines.push_back(text);
}

// Settles the hover group and hands all four text groups to the 2D layer. Groups 0 to 2 must be
// complete by now, because later additions to textLines would miss this frame.
void LoudnessVisualizationComponent::publishFrameTexts()
{
    textLines[3].clear();
    const auto record = hoverRecord.get();
    auto rect = record.rectangle;
    if (record.text.isNotEmpty() && LoudnessHover::isFinite(record.position))
    {
        // A component's hover text replaces what the rows found.
        textLines[3].push_back(record.text);
        hoverLines.clear();
    }
    else if (!hoverLines.empty())
    {
        // The lines become one text, so that the 2D layer draws a single box with several lines
        // and not a box per line.
        textLines[3].push_back(juce::StringArray(hoverLines.data(), (int) hoverLines.size()).joinIntoString("\n"));
        hoverLines.clear();
    }
    // The rectangle follows the position alone. A record without a finite position gives way to
    // the highlight found in this frame, even if it carries a rectangle.
    if (!LoudnessHover::isFinite(record.position))
        rect = hoverHighlight;

    // Held just for the copy. getPublishedTexts and drawTextGroups take theirs under the same
    // mutex, so texts, anchor and rectangle come from the same frame.
    const std::lock_guard lock(hoverMutex);
    published.groups = textLines;
    published.hoverAnchor = record.position;
    published.hoverRect = rect;
}

// ---------------------------------------------------------------------------------------------
// 2D layer

std::uint64_t LoudnessVisualizationComponent::axisLayerSignature(Loudness& e) const
{
    // A hash of what the axis layer is drawn from. updateAxisLayer redraws when it changes, so a
    // new setting, colour or size used by drawAxisStrip must be mixed in here too, or the layer
    // would keep showing the old state.
    std::uint64_t seed = 0;
    // The running seed takes part in every step, so the order of the values counts and two swapped
    // values give a different result.
    const auto mix = [&seed](std::uint64_t h) { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    // Zero and negative zero are equal and look the same on screen, so both are mixed in as 0.
    const auto mixFloat = [&mix](float v) { mix(v == 0.0f ? 0u : std::hash<float>{}(v)); };
    const auto mixRect = [&mixFloat](juce::Rectangle<float> r) {
        mixFloat(r.getX()), mixFloat(r.getY()), mixFloat(r.getWidth()), mixFloat(r.getHeight());
    };
    mix((std::uint64_t) frame.getFramebufferWidth());
    mix((std::uint64_t) frame.getFramebufferHeight());
    mixRect(passView);
    mixFloat(rowHeight);
    mixFloat(labelWidth);
    mix(e.getBool(PluginParamBool::preferDark));
    for (int k = 0; k < 4; ++k)
        mix(frame.getFrameColours().get(k).getARGB());
    for (const auto key : {PluginParamBool::showAxis, PluginParamBool::showAltAxis, PluginParamBool::showAxisLines,
                           PluginParamBool::showAltAxisLines, PluginParamBool::rangePerPanel})
        mix(e.getBool(key));
    mix((std::uint64_t) e.getInt(PluginParamInt::rasterOrientation));
    mix((std::uint64_t) e.getInt(PluginParamInt::fftScaleTypeV2));
    mixFloat(e.getSampleRate());
    mix(axisStrips.size());
    for (const auto& s : axisStrips)
    {
        mixRect(s.area), mixRect(s.lineRect), mixRect(s.labelRect);
        mix((std::uint64_t) s.panel), mix(s.horizontal), mix(s.level);
        if (s.level)
        {
            // In steps of a hundredth, -23.456 and -23.461 both round to -2346 and keep the layer,
            // while -23.47 gives -2347 and redraws it. Strips without levels skip this, as their
            // labels depend on the sample rate and scale type mixed in above.
            const auto r = LoudnessDisplayRanges::panelLevelRange(shownRanges, s.panel,
                                                                  e.getBool(PluginParamBool::rangePerPanel));
            // Rounded: the labels move by less than a pixel between these.
            mixFloat(std::round(r.low * 100.0f)), mixFloat(std::round(r.high * 100.0f));
            mix((std::uint64_t) levelLabelRoom);
        }
    }
    return seed;
}

// Draws the axis line, labels and grid lines of one strip into the cached layer. It reads axis
// state that layoutMutex guards, and updateAxisLayer calls it with that lock held by prepareFrame.
// Horizontal and vertical strips follow the same steps with the axes exchanged.
void LoudnessVisualizationComponent::drawAxisStrip(juce::Graphics& g, Loudness& e,
                                                   const LoudnessPanelGeometry::AxisStrip& strip)
{
    if (strip.area.isEmpty() || strip.labelRect.isEmpty())
        return;
    const auto& colours = frame.getFrameColours();
    const bool alternate = strip.horizontal; // the bottom strip carries the alternate axis
    const bool axisShown = LoudnessParamQueries::getShowAxisFor(e, alternate);
    const bool linesShown = LoudnessParamQueries::getShowAxisLinesFor(e, alternate);
    const float gridOpacity = e.getBool(PluginParamBool::preferDark) ? 0.06f : 0.09f;
    if (axisShown)
        g.setColour(colours.get(1)), g.fillRect(strip.lineRect);

    juce::Range<float> padded;
    int scaleType = e.getInt(PluginParamInt::fftScaleTypeV2);
    if (strip.level)
    {
        const auto r = LoudnessDisplayRanges::panelLevelRange(shownRanges, strip.panel,
                                                              e.getBool(PluginParamBool::rangePerPanel));
        padded = LoudnessAxisLabels::paddedLevelRange(r.low, r.high);
        // The step comes from the padded span and the label room, while the labels themselves are
        // made from the range as shown. The room passed here is also part of the layer signature.
        const float step = LoudnessDisplayRanges::tickStep(padded.getLength(), levelLabelRoom);
        LoudnessAxisLabels::levelLabels(r.low, r.high, step, labelScratch);
    }
    else
    {
        LoudnessAxisLabels::frequencyLabels(getDefaultFrequencyRange(e.getSampleRate()), scaleType, labelScratch);
    }

    const auto& plot = strip.area;
    // The labels take one label width beside the plot and two text rows below it. With the axis
    // shown, grid lines stop short of them: in a plot 400 high with rows of 19, a vertical line is
    // 400 - 38 = 362 long.
    const float marginX = labelWidth, marginY = 2.0f * rowHeight;
    g.setFont(labelFontNow);
    // Made anew for each strip, so the labels placed on one axis do not crowd out those of
    // another.
    LoudnessAxisLabels::BottomLabelSpacer spacer(strip.labelRect);
    LoudnessAxisLabels::SideLabelSpacer sideSpacer;
    for (const auto& label : labelScratch)
    {
        // The zero line of a level axis stands out by drawing all three of its pixel lines in
        // colour 3. A frequency axis has no such line, hence the test for a level strip.
        const bool zero = strip.level && label.value == 0.0f;
        const juce::Colour grid[3] = {zero ? colours.get(3) : colours.get(1), colours.get(3),
                                      zero ? colours.get(3) : colours.get(2)};
        // Each grid line is three pixel lines side by side, the first at double opacity. For x =
        // 100.4 they fall on columns 99, 100 and 101, with opacities of 0.12, 0.06 and 0.06 when
        // dark is preferred.
        const float opacity[3] = {2.0f * gridOpacity, gridOpacity, gridOpacity};
        if (strip.horizontal)
        {
            const float x = label.position * plot.getWidth() + plot.getX();
            if (label.major && axisShown)
            {
                // The tick in the upper row of the strip, the text in the lower one.
                const auto text = LoudnessAxisLabels::labelText(strip.level, true, scaleType, label.value);
                const float top = plot.getBottom() - marginY;
                LoudnessAxisLabels::TextBlockRequest tick;
                tick.area = plot;
                tick.anchor = 2;
                tick.x = x;
                tick.y = top;
                drawTextBlock(g, labelFontNow, tick, "'", false, colours.get(3), {});
                const float textWidth = labelFontNow.getStringWidthFloat(text) + 6.0f;
                // The tick is already drawn at this point, so a major value keeps its mark even
                // when its text finds no room.
                if (spacer.admit(x, textWidth, label.position))
                {
                    auto request = tick;
                    request.area = strip.labelRect;
                    // One row below the tick, as the font height plus 6 is the row height. The
                    // clamp is asked for so that a text near the end of the axis is kept within
                    // the strip.
                    request.y = top + labelFontNow.getHeight() + 6.0f;
                    request.clamp = true;
                    drawTextBlock(g, labelFontNow, request, text, false, colours.get(3), {});
                }
            }
            if (linesShown)
            {
                const float height = axisShown ? plot.getHeight() - marginY : plot.getHeight();
                for (int i = 0; i < 3; ++i)
                {
                    g.setColour(grid[i].withAlpha(opacity[i]));
                    g.fillRect(juce::Rectangle<float>(std::round(x) - 1.0f + (float) i, plot.getY(), 1.0f, height));
                }
            }
        }
        else
        {
            // Positions count from the bottom while y grows downwards. In a plot 400 high,
            // position 0.25 lies 300 below the top.
            const float y = (1.0f - label.position) * plot.getHeight() + plot.getY();
            // The spacer is asked last, so minor labels and a hidden axis do not use up any of its
            // room.
            if (label.major && axisShown && sideSpacer.admit(y, rowHeight))
            {
                LoudnessAxisLabels::TextBlockRequest request;
                request.area = strip.labelRect;
                request.anchor = 6; // right edge at x, centred on y
                request.x = strip.labelRect.getRight() - 3.0f;
                request.y = y;
                drawTextBlock(g, labelFontNow, request,
                              LoudnessAxisLabels::labelText(strip.level, false, scaleType, label.value), false,
                              colours.get(3), {});
            }
            if (linesShown)
            {
                const float width = axisShown ? plot.getWidth() - marginX : plot.getWidth();
                for (int i = 0; i < 3; ++i)
                {
                    g.setColour(grid[i].withAlpha(opacity[i]));
                    g.fillRect(juce::Rectangle<float>(plot.getX(), std::round(y) - 1.0f + (float) i, width, 1.0f));
                }
            }
        }
    }
}

// Keeps the axes and grid in an image that is redrawn only after a change, and hands that image to
// the frame on each call. prepareFrame calls it with layoutMutex held, after storing the strips
// and ranges it reads.
void LoudnessVisualizationComponent::updateAxisLayer(Loudness& e)
{
    // At least one pixel each way, because a JUCE image needs a size above zero.
    const int width = std::max(1, (int) passSize.x), height = std::max(1, (int) passSize.y);
    const auto signature = axisLayerSignature(e);
    const bool usable = labelImage.isValid() && labelImage.getWidth() == width && labelImage.getHeight() == height;
    if (!usable)
    {
        // A software image: drawing into a framebuffer-backed one would start a second OpenGL
        // renderer inside the frame's passes and disturb their state. The frame keeps its own
        // texture of it, uploaded again only when the pixels change, and draws it only over the
        // cells that hold pixels: an unchanged layer costs a few small quads per frame.
        labelImage = juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        labelImageValid = false;
    }
    // Two separate reasons to redraw. A fresh image is blank although the signature may be
    // unchanged: passSize is not part of the signature, and releaseGLResources drops the image
    // without touching it.
    if (!labelImageValid || signature != labelSignature)
    {
        // The image keeps its pixels between redraws, and the translucent grid lines would build
        // up without this.
        labelImage.clear(labelImage.getBounds());
        juce::Graphics layer(labelImage);
        layer.reduceClipRegion(passView.toNearestInt());
        for (const auto& strip : axisStrips)
            drawAxisStrip(layer, e, strip);
        labelSignature = signature;
        labelImageValid = true;
        coveredRectangles(labelImage, passView.toNearestInt(), labelCells);
        // Has to go up with each redraw, as the number is how the frame learns that its texture of
        // the image is out of date.
        ++labelVersion;
    }
    // The frame starts the 2D layer with it, placed where this component sits in its target.
    frame.setCachedLayer(*this, passOrigin, labelImage, labelVersion, labelCells);
}

// Draws the crosshair and highlight found by the raster pass and returns the highlight in this
// component's pixels, for the overlay painters. The result is empty when there is no pointer, no
// highlight, or a capture is running.
juce::Rectangle<float> LoudnessVisualizationComponent::drawCrosshair(juce::Graphics& g)
{
    const auto mouse = mousePosition.load();
    if (!LoudnessHover::isFinite(mouse) || isCaptureMode())
        return {};
    // Framebuffer pixels to this component's logical pixels.
    const float sx = passTargetSize.x / std::max(1.0f, (float) frame.getFramebufferWidth());
    const float sy = passTargetSize.y / std::max(1.0f, (float) frame.getFramebufferHeight());
    // Scales first and shifts afterwards, the same way the snap point is converted below. With a
    // target 800 wide, a framebuffer 1600 wide and an origin of 100, framebuffer x 1000 becomes
    // 1000 * 0.5 - 100 = 400.
    const auto toComponent = juce::AffineTransform::scale(sx, sy).translated(-passOrigin.x, -passOrigin.y);
    const auto highlight = crosshair.highlight.transformedBy(toComponent);
    // A coordinate that is not finite means that this axis does not snap, and its line follows the
    // mouse instead. If neither snaps, no lines are drawn, though the highlight may be.
    const bool snapX = std::isfinite(crosshair.snap.x), snapY = std::isfinite(crosshair.snap.y);
    if (snapX || snapY)
    {
        const float x = snapX ? crosshair.snap.x * sx - passOrigin.x : mouse.x;
        const float y = snapY ? crosshair.snap.y * sy - passOrigin.y : mouse.y;
        // A stronger centre line with a faint one on either side softens the edge. The lines reach
        // across the highlight, not the whole view.
        for (const auto& [offset, opacity] : {std::pair(0.0f, 0.4f), std::pair(-1.0f, 0.1f), std::pair(1.0f, 0.1f)})
        {
            g.setColour(crosshairColour.withAlpha(opacity));
            g.drawVerticalLine((int) std::round(x + offset), highlight.getY(), highlight.getBottom());
            g.drawHorizontalLine((int) std::round(y + offset), highlight.getX(), highlight.getRight());
        }
    }
    if (highlight.getWidth() > 0.0f && highlight.getHeight() > 0.0f)
    {
        g.setColour(crosshairColour.withAlpha(0.4f));
        g.drawRect(highlight, 1.0f);
        g.setColour(crosshairColour.withAlpha(0.1f));
        g.drawRect(highlight.reduced(1.0f), 1.0f);
    }
    return highlight.getWidth() > 0.0f && highlight.getHeight() > 0.0f ? highlight : juce::Rectangle<float>();
}

void LoudnessVisualizationComponent::drawTextGroups(juce::Graphics& g)
{
    // Copied out under the lock, so the text drawing below does not hold up whoever publishes or
    // reads the texts.
    FrameTexts texts;
    {
        const std::lock_guard lock(hoverMutex);
        texts = published;
    }
    const auto& colours = frame.getFrameColours();
    const auto textColour = colours.get(3);
    // Leaves 8 units free at each side and keeps clear of the label margins. For a view of 800 by
    // 400 at the origin, a label width of 60 and rows of 19, the area starts at (8, 8) and
    // measures 724 by 346.
    auto area = passView.translated(8.0f, 8.0f);
    area.setSize(std::max(0.0f, area.getWidth() - labelWidth - 16.0f),
                 std::max(0.0f, area.getHeight() - 2.0f * rowHeight - 16.0f));
    // Room for 16 boxes. Blocks beyond that are still drawn, but the hover text no longer takes
    // them into account.
    std::array<juce::Rectangle<float>, 16> drawn{};
    int drawnCount = 0;
    const auto drawBlock = [&](const juce::String& text, int anchor, float x, float y, juce::Colour colour,
                               bool multiLine, juce::Rectangle<float> avoid) {
        LoudnessAxisLabels::TextBlockRequest request;
        // Only the hover text, with anchor 10, is told of the boxes already drawn. This is why
        // groups 0 to 2 have to be drawn before group 3.
        if (anchor == 10)
        {
            request.drawnBoxes = drawn.data();
            request.drawnBoxCount = drawnCount;
        }
        request.area = area;
        request.anchor = anchor;
        request.background = true;
        request.x = x;
        request.y = y;
        request.clamp = true;
        request.avoid = avoid;
        juce::Rectangle<float> box;
        const float width = drawTextBlock(g, labelFontNow, request, text, multiLine, colour, colours.get(1), &box);
        if (drawnCount < (int) drawn.size() && !box.isEmpty())
            drawn[(size_t) drawnCount++] = box;
        return width;
    };

    const juce::Colour groupColours[3] = {textColour.withHue(0.0f), juce::Colour(255, 165, 0), textColour};
    const int anchors[3] = {5, 1, 8};
    for (int group = 0; group < 3; ++group)
    {
        // Each group starts again at the right edge and its blocks line up towards the left, 12
        // units apart. With the edge at 732 and a first block 100 wide, the second is placed at
        // 732 - 112 = 620.
        float x = area.getRight();
        for (const auto& text : texts.groups[(size_t) group])
            x -= drawBlock(text, anchors[group], x, area.getY() + 12.0f, groupColours[group], false, {}) + 12.0f;
    }
    // A text with a position of its own stays there, and others go to the mouse. In capture mode
    // the mouse is left out, so the anchor may remain not finite.
    auto anchor = texts.hoverAnchor;
    if (!LoudnessHover::isFinite(anchor) && !isCaptureMode())
        anchor = mousePosition.load();
    for (const auto& text : texts.groups[3])
        drawBlock(text, 10, anchor.x, anchor.y, textColour, true, texts.hoverRect);
}

// Paints what changes from frame to frame. The axes and grid are not drawn here, as the frame
// already starts the 2D layer with the cached image.
void LoudnessVisualizationComponent::renderGraphics(juce::Graphics& g)
{
    takeLayout();
    // Written as a negated comparison so that a width or height that is not a number ends the pass
    // as well.
    if (!(passView.getWidth() > 0.0f) || !(passView.getHeight() > 0.0f))
        return;
    auto* e = frame.getFrameEngine();
    if (e == nullptr)
        return;
    // The frame paints in its target's logical pixels; this component draws in its own.
    g.addTransform(juce::AffineTransform::translation(passOrigin));
    g.reduceClipRegion(passView.toNearestInt());
    updateLabelMetrics();
    // The argument is evaluated first, so the crosshair lies beneath the overlays, and the
    // painters get its highlight. The texts come last and cover both.
    runOverlayPainters(g, drawCrosshair(g));
    drawTextGroups(g);
}

void LoudnessVisualizationComponent::releaseGLResources()
{
    labelImage = {};
    // Makes the next updateAxisLayer draw the image afresh. The version number is kept and goes on
    // rising, so the new image does not repeat a number the frame has already seen.
    labelImageValid = false;
}

// ---------------------------------------------------------------------------------------------
// Getters [any thread]

LoudnessVisualizationComponent::FrameTexts LoudnessVisualizationComponent::getPublishedTexts() const
{
    // Returns a copy made under the lock, so the caller can keep it while later frames publish
    // their own texts.
    const std::lock_guard lock(hoverMutex);
    return published;
}

std::vector<LoudnessPanelGeometry::AxisStrip> LoudnessVisualizationComponent::getAxisStrips() const
{
    const std::lock_guard lock(layoutMutex);
    return axisStrips;
}

std::array<juce::Rectangle<float>, 4> LoudnessVisualizationComponent::getPanelRects() const
{
    const std::lock_guard lock(layoutMutex);
    return panelRects;
}

LoudnessDisplayRanges::Range LoudnessVisualizationComponent::getPanelLevelRange(int panelType) const
{
    const std::lock_guard lock(layoutMutex);
    // Panel types outside 0 to 3 are clamped to the nearest valid one, so a caller cannot index
    // past the stored ranges. The result is the range as last published by prepareFrame.
    return shownRanges[(size_t) LoudnessDisplayRanges::panelLevelShown(std::clamp(panelType, 0, 3))];
}
