/*
 * Draws a vertical percentile meter with two draggable threshold handles. setState parks a state
 * under a mutex; applyPendingState takes it, sorts its history into one bin per pixel row and
 * repaints only if the picture would differ noticeably. updateLayout derives the rectangles, bin
 * count and percent scale shared by percentToY, the hit test and painting, so it has to run before
 * them, as resized ensures. The mouse handlers record the pointer, write thresholds to the engine
 * and show hover text in a separate visualization component. Only the pending state is locked; the
 * other members rely on being used from one thread.
 */
#include "qel_loudness/featuremeters/GuardMeter.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include <cmath>

namespace
{
// Stands for "no pointer" in lastPointer and for "not reachable" as a handle distance, where it
// fails the 8 pixel test without a separate flag.
constexpr float inf = std::numeric_limits<float>::infinity();

bool finitePoint(juce::Point<float> p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// NaN matches nothing, not even NaN, so a state that contains one counts as changed. The equality
// test comes first because two equal infinities have a NaN difference.
bool closeOrEqual(float a, float b, float tolerance)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    return a == b || std::abs(a - b) < tolerance;
}
} // namespace

GuardMeter::GuardMeter(LoudnessInterfaceManager& interfaceManager)
    : LoudnessInterfaceObserver("GuardMeter"), manager(interfaceManager)
{
    manager.addObserver(this);
    // Opaque means that nothing behind the meter is drawn, so paint has to fill the background
    // itself.
    setOpaque(true);
    setInterceptsMouseClicks(true, false);
    setComponentID("GuardMeter");
    setTooltip("Guard meter\nVertical scale: rolling percentile\nCenter ribbon: recent percentile history\n"
               "Bright bead: current percentile\nTop/bottom tints: guarded zones\n"
               "Drag an edge handle to adjust a threshold\nDouble click a handle to reset it");
}

GuardMeter::~GuardMeter()
{
    // Takes the hover text out of the visualization, which would otherwise go on showing it after
    // the meter is gone.
    clearHover();
    manager.removeObserver(this);
}

//==============================================================================
// State

void GuardMeter::setState(GuardMeterState state)
{
    // Overwrites a state that was not fetched yet, so only the latest one reaches
    // applyPendingState. The lock covers both the state and its flag, which have to change
    // together.
    std::lock_guard lock(stateMutex);
    pending = std::move(state);
    hasPending = true;
}

// Compares what the picture depends on, apart from the history, which applyPendingState compares
// as bins. The percentile counts only while the bead is visible; the flags are already known to
// agree there, so testing one of them is enough.
bool GuardMeter::stateEquals(const GuardMeterState& a, const GuardMeterState& b)
{
    if (a.stateIndex != b.stateIndex || a.active != b.active || a.tailEnabled != b.tailEnabled
        || a.transientEnabled != b.transientEnabled || a.pulse != b.pulse || a.tailTriggered != b.tailTriggered
        || a.transientTriggered != b.transientTriggered || a.thirdFlag != b.thirdFlag)
        return false;
    for (const auto& [x, y] :
         {std::pair{a.spreadA, b.spreadA}, std::pair{a.spreadB, b.spreadB}, std::pair{a.tailThreshold, b.tailThreshold},
          std::pair{a.transientThreshold, b.transientThreshold}})
        if (!closeOrEqual(x, y, 0.001f))
            return false;
    if (a.beadVisible != b.beadVisible)
        return false;
    if (a.beadVisible)
    {
        // Written as a negated "less than", so a difference that is NaN, as between two equal
        // infinities, also counts as a change.
        if (std::isnan(a.currentPercentile) || std::isnan(b.currentPercentile)
            || !(std::abs(a.currentPercentile - b.currentPercentile) < 0.25f))
            return false;
    }
    return true;
}

// Returns true if a new state was taken over and a repaint requested. A state that is close enough
// to the shown one is dropped without updating current, so slow drift adds up: with 50.0 shown,
// 50.2 is dropped, but a following 50.4 differs by 0.4 and is drawn.
bool GuardMeter::applyPendingState()
{
    GuardMeterState next;
    {
        // The lock is held only while the state is moved out; binning and comparing run after its
        // release and do not hold up setState.
        std::lock_guard lock(stateMutex);
        if (!hasPending)
            return false;
        next = std::move(pending);
        pending = GuardMeterState{};
        hasPending = false;
    }
    // The new bins go into the spare buffer so that the shown ones remain for comparison. Swapping
    // afterwards keeps both allocations for reuse.
    computeRibbonBins(next, binCount, spareBins);
    if (stateEquals(next, current) && binsEqual(spareBins, bins))
        return false;
    current = std::move(next);
    std::swap(bins, spareBins);
    if (current.active)
    {
        // A handle may have moved under a resting pointer, so the handle below it is looked up
        // again.
        if (dragging || finitePoint(lastPointer))
            updateHover(lastPointer);
        else
            hoveredHandle = 0;
    }
    else
    {
        hoveredHandle = 0;
        setMouseCursor(juce::MouseCursor::NormalCursor);
        clearHover();
    }
    repaint();
    return true;
}

// Row 0 is the bottom of the scale and the last row 100 percent. A bin's weight is the position of
// its newest sample in the history, from 0 for the first entry to 1 for the last. Non-positive row
// counts, inactive states and empty histories leave only invalid bins.
void GuardMeter::computeRibbonBins(const GuardMeterState& state, int rows, std::vector<GuardMeterBin>& out)
{
    out.assign(static_cast<size_t>(std::max(rows, 0)), GuardMeterBin{});
    if (!state.active || state.history.empty() || rows <= 0)
        return;
    const size_t m = state.history.size();
    // A single sample has no span to divide by; it gets weight 0, which drawRibbon skips, like the
    // oldest sample of a longer history.
    const float step = m > 1 ? 1.0f / static_cast<float>(m - 1) : 0.0f;
    int previous = -1;
    for (size_t i = 0; i < m; ++i)
    {
        const float age = static_cast<float>(i) * step;
        const float value = state.history[i];
        // A non-finite sample leaves the row at -1, which breaks the trace: the next finite sample
        // is not joined to the one before the gap.
        int row = -1;
        if (std::isfinite(value))
        {
            // The limit keeps the index inside the bins, and 0.5 rounds to the nearest row. With
            // 201 rows, 25 percent gives 200 * 0.01 * 25 = 50, so row 50.
            row = static_cast<int>(static_cast<float>(rows - 1) * 0.01f * juce::jlimit(0.0f, 100.0f, value) + 0.5f);
            auto& bin = out[static_cast<size_t>(row)];
            bin.valid = true;
            bin.weight = std::max(bin.weight, age);
            // A fast move leaves a connected trace between the two rows.
            if (previous >= 0 && previous != row)
                for (int r = std::min(previous, row); r <= std::max(previous, row); ++r)
                {
                    auto& between = out[static_cast<size_t>(r)];
                    between.valid = true;
                    between.weight = std::max(between.weight, age);
                }
        }
        previous = row;
    }
}

// Weights of invalid bins are ignored, and a difference below 0.02 passes as equal, so a slight
// ageing of the trace causes no repaint. A changed row count makes the sets differ.
bool GuardMeter::binsEqual(const std::vector<GuardMeterBin>& a, const std::vector<GuardMeterBin>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].valid != b[i].valid)
            return false;
        if (a[i].valid && !(a[i].weight == b[i].weight || std::abs(a[i].weight - b[i].weight) < 0.02f))
            return false;
    }
    return true;
}

//==============================================================================
// Layout

juce::Rectangle<float> GuardMeter::computeRibbonRect(juce::Rectangle<float> in)
{
    const float w = in.getWidth();
    // Has to give the same width as handleSize in updateLayout, or the ribbon would no longer
    // leave room for the handles. For a width of 30 it is min(9.9, 7.4) = 7.4; with the 2.5 gap
    // the margin is 9.9 and the ribbon 10.2 wide.
    const float handle = 0.18f * w + 2.0f < 4.5f ? 4.5f : std::min(std::max(0.33f * w, 4.5f), 0.18f * w + 2.0f);
    const float margin = std::min(0.08f * w + 0.5f, 2.5f) + handle;
    const float columnWidth = w - 2.0f * margin;
    const float height = std::max(in.getHeight() - 2.0f, 0.0f);
    if (columnWidth > 0.0f && columnWidth >= 5.0f)
        return {in.getX() + margin, in.getY() + 1.0f, columnWidth, height};
    // Too narrow for handles beside the ribbon, so it is centred and may lie under them. A width
    // of 12 would leave only 0.08 between the margins and gets 0.34 * 12 = 4.08 instead.
    const float o = 0.34f * w;
    const float width = o > 4.0f ? o : 4.0f;
    return {in.getX() + w / 2.0f - width / 2.0f, in.getY() + 1.0f, width, height};
}

void GuardMeter::updateLayout()
{
    // Empties the rectangles and the scale first, because the early returns below leave them that
    // way. Painting, dragging and the hit test recognise a meter that is too small by these empty
    // rectangles.
    bounds = getLocalBounds();
    body = inner = ribbon = track = {};
    innerInt = ribbonInt = {};
    clipPath.clear();
    handleSize = stripeWidth = cornerRadius = 0.0f;
    binCount = 0;
    bottomRow = 0;
    usableHeight = pixelsPerPercent = 0.0f;

    const float x = static_cast<float>(bounds.getX()), y = static_cast<float>(bounds.getY());
    const float fw = static_cast<float>(bounds.getWidth()) - 8.0f;
    const float fh = static_cast<float>(bounds.getHeight()) - 10.0f;
    if (fw <= 0.0f || fh <= 0.0f)
        return;
    body = {x + 4.0f, y + 5.0f, fw, fh};
    cornerRadius = 0.34f * std::min(fw, fh);
    beadRadius = juce::jlimit(2.5f, 4.0f, 0.085f * fw + 1.2f);
    handleHalfHeight = juce::jlimit(4.0f, 7.0f, 0.12f * fw + 2.5f);
    // Below this size only the body exists: paint draws its fill and outline, and no handle can be
    // hit.
    if (fw < 8.0f || fh < 16.0f)
        return;
    inner = {x + 5.5f, y + 6.5f, std::max(fw - 3.0f, 0.0f), std::max(fh - 3.0f, 0.0f)};
    innerInt = inner.toNearestInt();
    if (!(inner.getWidth() > 0.0f && inner.getHeight() > 0.0f) || innerInt.getWidth() <= 0 || innerInt.getHeight() <= 0)
        return;
    const float w = inner.getWidth();
    handleSize = w <= 0.0f ? 0.0f : std::max(4.5f, std::min(std::max(0.33f * w, 4.5f), 0.18f * w + 2.0f));
    ribbon = computeRibbonRect(inner);
    ribbonInt = {juce::roundToInt(ribbon.getX()), juce::roundToInt(ribbon.getY()),
                 std::max(0, juce::roundToInt(ribbon.getWidth())), std::max(0, juce::roundToInt(ribbon.getHeight()))};
    track = {ribbon.getX() - 1.0f, ribbon.getY() + 2.0f, std::max(ribbon.getWidth() + 2.0f, 0.0f),
             std::max(ribbon.getHeight() - 4.0f, 0.0f)};
    stripeWidth = juce::jlimit(2.0f, 4.0f, 0.1f * w + 0.5f);
    // One bin per pixel row of the ribbon, so drawRibbon can use the bin index directly as a
    // distance from the bottom.
    binCount = std::max(0, ribbonInt.getHeight());
    clipPath.addRoundedRectangle(inner, std::max(cornerRadius - 1.5f, 2.0f));
    // The last pixel row inside the meter stands for 0 percent. The usable height is therefore one
    // less than the row count: 197 rows span 196 pixels, or 1.96 per percent, and 100 percent
    // lands on the top row.
    bottomRow = innerInt.getY() + innerInt.getHeight() - 1;
    usableHeight = static_cast<float>(std::max(innerInt.getHeight() - 1, 0));
    pixelsPerPercent = usableHeight * 0.01f;
    beadInset = std::min(0.1f * ribbon.getWidth(), 1.5f);
    handleLength = juce::jlimit(5.0f, 9.0f, 1.5f + handleSize);
}

int GuardMeter::percentToY(float percent) const
{
    const float p = juce::jlimit(0.0f, 100.0f, std::isnan(percent) ? 0.0f : percent);
    const int row = bottomRow - static_cast<int>(p * pixelsPerPercent + 0.5f);
    return juce::jlimit(std::min(innerInt.getY(), bottomRow), bottomRow, row);
}

void GuardMeter::resized()
{
    // The layout comes first because the bins need the new binCount. Bins of another count compare
    // as different, so a changed ribbon height leads to the swap and a repaint.
    updateLayout();
    computeRibbonBins(current, binCount, spareBins);
    if (!binsEqual(spareBins, bins))
    {
        std::swap(bins, spareBins);
        repaint();
    }
    if (dragging || finitePoint(lastPointer))
    {
        updateHover(lastPointer);
    }
    else
    {
        hoveredHandle = 0;
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
}

//==============================================================================
// Thresholds and handles

int GuardMeter::thresholdIndex(int handle) const
{
    // Handle 1 is the tail threshold and handle 2 the transient one. Anything else gives -1, which
    // the callers treat as "no parameter".
    return handle == 1 ? PluginParamFloat::tailPercentile : handle == 2 ? PluginParamFloat::transientPercentile : -1;
}

float GuardMeter::getThreshold(int handle) const
{
    const int index = thresholdIndex(handle);
    if (index < 0)
        return 0.0f;
    // The engine's value takes precedence over the last applied state, so a drag or reset need not
    // wait for the next setState to read the threshold.
    if (engine != nullptr)
        return engine->getFloat(index);
    return handle == 1 ? current.tailThreshold : current.transientThreshold;
}

bool GuardMeter::isThresholdEditable(int handle) const
{
    const int index = thresholdIndex(handle);
    if (index < 0 || engine == nullptr || processor == nullptr || findHostFloat(index) == nullptr)
        return false;
    // Mode 1 frees the tail handle, mode 2 the transient handle and mode 3 both. Other modes lock
    // both, and the hit test then finds neither.
    const int mode = engine->getInt(PluginParamInt::guardMode);
    return handle == 1 ? (mode == 1 || mode == 3) : (mode == 2 || mode == 3);
}

// Returns the handle under the point, or 0. The tail handle has its grab zone at the left edge and
// the transient handle at the right, but a threshold can also be grabbed across the whole body
// within 8 pixels of its row. The zones matter only when both thresholds are in reach.
int GuardMeter::hitTestHandle(juce::Point<float> p) const
{
    if (innerInt.isEmpty())
        return 0;
    if (!(p.x >= body.getX() - 2.0f && p.x < body.getRight() + 2.0f && p.y >= body.getY() - 8.0f
          && p.y < body.getBottom() + 8.0f))
        return 0;
    const float dT = isThresholdEditable(1) ? std::abs(p.y - static_cast<float>(percentToY(getThreshold(1)))) : inf;
    const float dR = isThresholdEditable(2) ? std::abs(p.y - static_cast<float>(percentToY(getThreshold(2)))) : inf;
    const bool nearT = dT <= 8.0f, nearR = dR <= 8.0f;
    if (!nearT && !nearR)
        return 0;
    const float zoneWidth = 3.0f + handleSize;
    const float zoneTop = inner.getY() - 8.0f, zoneBottom = inner.getBottom() + 8.0f;
    const float leftX = body.getX() - 1.0f;
    const float rightX = body.getRight() - zoneWidth + 1.0f;
    const bool inYRange = p.y >= zoneTop && p.y < zoneBottom;
    const bool inLeftX = p.x >= leftX && p.x < leftX + zoneWidth;
    const bool inRightX = p.x >= rightX && p.x < rightX + zoneWidth;
    const bool inLeft = inYRange && inLeftX;
    const bool inRight = inYRange && inRightX;

    // The left zone belongs to the tail handle. On a narrow meter the two zones can overlap; there
    // the transient handle wins only if it is closer by more than half a pixel.
    if (nearT && inLeft)
        return nearR && inRightX && dR + 0.5f < dT ? 2 : 1;
    if (nearT && !inLeft && !nearR)
        return 1;
    if (inRight && (!nearT || !inLeftX || dT + 0.5f >= dR))
        return 2;
    if (!nearT && nearR)
        return 2;
    // Both thresholds are in reach and no zone has decided, so the closer one wins. With the tail
    // at row 100 and the transient at 110, a pointer at 104 has distances 4 and 6 and takes the
    // tail; at 105 they tie, and the half of the meter decides.
    if (dR > dT + 0.5f)
        return 1;
    if (dT > dR + 0.5f)
        return 2;
    return p.x >= inner.getX() + inner.getWidth() / 2.0f ? 2 : 1;
}

bool GuardMeter::setThreshold(int handle, float value)
{
    const int index = thresholdIndex(handle);
    if (index < 0 || engine == nullptr || processor == nullptr)
        return false;
    const auto* parameter = findHostFloat(index);
    if (parameter == nullptr)
        return false;
    // A drag can ask for values far outside the range, so the value is limited first and then
    // snapped to the parameter's interval.
    const auto& range = parameter->range;
    const float clamped = juce::jlimit(range.start, range.end, value);
    engine->setFloat(index, range.snapToLegalValue(clamped), false);
    return true;
}

bool GuardMeter::resetThreshold(int handle)
{
    const int index = thresholdIndex(handle);
    const auto* parameter = index >= 0 && processor != nullptr ? findHostFloat(index) : nullptr;
    if (parameter == nullptr)
        return false;
    // The default value is normalised to 0..1 and has to be converted to the parameter's own units
    // before setThreshold. The cast is needed because AudioParameterFloat declares its override of
    // getDefaultValue private, while the base class has it public.
    return setThreshold(handle, parameter->range.convertFrom0to1(
                                    static_cast<const juce::AudioProcessorParameter*>(parameter)->getDefaultValue()));
}

const juce::AudioParameterFloat* GuardMeter::findHostFloat(int floatIndex) const
{
    if (processor == nullptr)
        return nullptr;
    return static_cast<const PluginAudioParameterState*>(processor)->getFloatParameter(floatIndex);
}

juce::String GuardMeter::getHoverText(int handle) const
{
    if (handle == 1)
        return "tail threshold: " + juce::String(getThreshold(1), 2) + "%";
    if (handle == 2)
        return "transient threshold: " + juce::String(getThreshold(2), 2) + "%";
    return {};
}

LoudnessVisualizationComponent* GuardMeter::visualization() const
{
    // Looked up on each call instead of being stored, so no pointer to the component can go stale
    // here. Callers have to expect null.
    return guiStandard != nullptr ? findPageVisualization(guiStandard) : nullptr;
}

void GuardMeter::clearHover()
{
    if (auto* display = visualization())
        display->clearHoverInfo();
}

void GuardMeter::showHover(int handle, juce::Point<float> point)
{
    auto* display = visualization();
    if (display == nullptr)
        return;
    // Without a handle the point is not used, which lets mouseExit pass its infinite position.
    if (handle == 0)
    {
        display->clearHoverInfo();
        return;
    }
    // The display places the hover text in its own coordinates, so both the pointer and the
    // meter's area are converted to them.
    const auto where = display->getLocalPoint(this, point);
    const auto area = display->getLocalArea(this, getLocalBounds().toFloat());
    display->setHoverInfo(getHoverText(handle), area, where);
}

void GuardMeter::updateHover(juce::Point<float> point)
{
    // During a drag the grabbed handle stays selected even when the pointer leaves its zone or
    // comes nearer to the other handle.
    const int handle = dragging ? draggedHandle : (finitePoint(point) ? hitTestHandle(point) : 0);
    hoveredHandle = handle;
    setMouseCursor(handle != 0 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    showHover(handle, point);
}

//==============================================================================
// Mouse

void GuardMeter::mouseDown(const juce::MouseEvent& event)
{
    lastPointer = event.position;
    if (!event.mods.isLeftButtonDown())
        return;
    const int handle = hitTestHandle(event.position);
    if (handle != 0)
    {
        dragging = true;
        draggedHandle = handle;
        dragStart = event.position;
        // The drag works from the value at the moment of the grab, so the threshold does not jump
        // to the pointer when the handle was caught a few pixels off.
        dragStartValue = getThreshold(handle);
    }
    updateHover(event.position);
}

void GuardMeter::mouseDrag(const juce::MouseEvent& event)
{
    lastPointer = event.position;
    if (!dragging || innerInt.isEmpty() || !(inner.getHeight() > 0.0f))
        return;
    // Moving up raises the value, since y grows downward: 10 pixels up on an inner height of 200
    // adds 5. Measuring from the start of the drag keeps the limiting and snapping in setThreshold
    // from adding up over many events.
    const float value = (dragStart.y - event.position.y) * (100.0f / inner.getHeight()) + dragStartValue;
    setThreshold(draggedHandle, value);
    updateHover(event.position);
}

void GuardMeter::mouseUp(const juce::MouseEvent& event)
{
    lastPointer = event.position;
    dragging = false;
    draggedHandle = 0;
    dragStart = {};
    // The drag kept its handle selected wherever the pointer went, so the handle now under the
    // pointer has to be found afresh.
    hoveredHandle = finitePoint(event.position) ? hitTestHandle(event.position) : 0;
    setMouseCursor(hoveredHandle != 0 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    showHover(hoveredHandle, event.position);
}

void GuardMeter::mouseDoubleClick(const juce::MouseEvent& event)
{
    lastPointer = event.position;
    if (!event.mods.isLeftButtonDown())
        return;
    const int handle = hitTestHandle(event.position);
    if (handle == 0)
        return;
    // Ends a drag before the reset; otherwise a further mouse move would overwrite the default
    // with a value based on the old start.
    dragging = false;
    draggedHandle = 0;
    resetThreshold(handle);
    // The reset may have moved the handle away from the pointer, in which case this removes the
    // highlight and the text.
    updateHover(event.position);
}

void GuardMeter::mouseMove(const juce::MouseEvent& event)
{
    lastPointer = event.position;
    updateHover(event.position);
}

void GuardMeter::mouseExit(const juce::MouseEvent&)
{
    // A drag goes on outside the component, so leaving it must not drop the handle.
    if (dragging)
        return;
    hoveredHandle = 0;
    // The infinite position tells applyPendingState and resized that there is no pointer to look
    // up a handle for.
    lastPointer = {inf, inf};
    setMouseCursor(juce::MouseCursor::NormalCursor);
    showHover(0, lastPointer);
}

//==============================================================================
// Painting

void GuardMeter::updateColours()
{
    std::array<juce::Colour, 4> now{juce::Colour(0xff263238), juce::Colour(0xff4fc3f7), juce::Colour(0xffffb74d),
                                    juce::Colour(0xffe0e0e0)};
    // The palette's entries 0 and 1 change places here: seen[0], which paint uses as the
    // background, holds colour 1.
    if (lookAndFeelManager != nullptr)
        now = {lookAndFeelManager->getColour(1), lookAndFeelManager->getColour(0), lookAndFeelManager->getColour(2),
               lookAndFeelManager->getColour(3)};
    // Runs with each paint, so the derived colours are mixed again only after a palette change.
    if (coloursValid && now == seen)
        return;
    seen = now;
    coloursValid = true;
    const auto& [normal, source, target, output] = now;
    accent = target.interpolatedWith(output, 0.22f).withAlpha(0.96f);
    bodyFill = normal.interpolatedWith(output, 0.08f).withAlpha(0.97f);
    outline = output.interpolatedWith(normal, 0.62f);
    pulseOutline = accent.interpolatedWith(output, 0.3f);
    centreLine = normal.contrasting(0.38f).withAlpha(0.24f);
    bead = source.interpolatedWith(output, 0.45f).withAlpha(0.96f);
    ribbonColour = output.interpolatedWith(source, 0.35f).withAlpha(0.74f);
}

void GuardMeter::drawRibbon(juce::Graphics& g)
{
    if (ribbonInt.getWidth() < 1 || ribbonInt.getHeight() < 1 || bins.empty())
        return;
    const float columnWidth = static_cast<float>(ribbonInt.getWidth());
    const int bottom = ribbonInt.getBottom() - 1;
    for (size_t j = 0; j < bins.size(); ++j)
    {
        const auto& bin = bins[j];
        if (!bin.valid || !(bin.weight > 0.0f))
            continue;
        const float w = bin.weight;
        // The cube makes old samples fade quickly: weight 0.5 keeps an eighth of the ribbon's
        // opacity, about 23 of 255, while the line still has 0.35 + 0.325 = 0.675 of the column
        // width. The integer type selects the 0..255 version of withAlpha.
        const auto alpha = static_cast<juce::uint8>(
            static_cast<int>(w * w * w * ribbonColour.getFloatAlpha() * 255.0f));
        g.setColour(ribbonColour.withAlpha(alpha));
        const float length = columnWidth * (0.35f + 0.65f * w);
        const float left = static_cast<float>(ribbonInt.getX()) + (columnWidth - length) / 2.0f;
        g.fillRect(juce::Rectangle<float>(left, static_cast<float>(bottom - static_cast<int>(j)), length, 1.0f));
    }
}

// A hot handle, one whose guard has triggered, takes its brightness from k even when it is
// selected; selection then shows only in the thicker bar. Both triangles point outward, to the
// edge their handle belongs to.
void GuardMeter::drawHandle(juce::Graphics& g, int handle, bool hot, float value, float k)
{
    const float y = static_cast<float>(percentToY(value));
    const bool selected = handle == (dragging ? draggedHandle : hoveredHandle);
    const float h = selected ? 3.0f : 2.0f;
    float left = 0.0f, right = 0.0f, tip = 0.0f, base = 0.0f;
    if (handle == 1)
    {
        left = body.getX() + 1.25f;
        right = inner.getX() + handleLength;
        tip = inner.getX() + 1.25f;
        base = inner.getX() + handleLength;
    }
    else
    {
        left = body.getRight() - 1.25f - handleLength;
        right = body.getRight() - 1.25f;
        tip = inner.getRight() - 1.25f;
        base = left;
    }
    float barAlpha = 0.46f, glowAlpha = 0.08f;
    if (hot)
    {
        barAlpha = 0.92f;
        glowAlpha = 0.22f * k + 0.28f;
    }
    else if (selected)
    {
        barAlpha = 0.76f;
        glowAlpha = 0.16f;
    }
    const float length = right - left;
    g.setColour(accent.withAlpha(glowAlpha));
    g.fillRoundedRectangle(left - 0.5f, y - h / 2.0f - 1.0f, length + 1.0f, h + 2.0f, 1.2f);
    g.setColour(accent.withAlpha(barAlpha));
    g.fillRoundedRectangle(left, y - h / 2.0f, length, h, 1.0f);
    juce::Path triangle;
    triangle.addTriangle(tip, y, base, y - handleHalfHeight, base, y + handleHalfHeight);
    g.fillPath(triangle);
}

void GuardMeter::paint(juce::Graphics& g)
{
    if (getWidth() <= 2 || getHeight() <= 2)
        return;
    updateColours();
    g.fillAll(seen[0]);
    if (body.isEmpty())
        return;
    const bool tailHot = current.tailEnabled && current.tailTriggered;
    const bool transientHot = current.transientEnabled && current.transientTriggered;
    const bool pulse = (tailHot || transientHot) && current.pulse;
    // Strength of the highlights from 0 to 1, with the root lifting small spreads: a difference of
    // 0.75 gives sqrt(0.25) = 0.5, and from 3 upward it stays at 1. A NaN difference also gives 1,
    // because std::min then returns its first argument.
    const float k = std::sqrt(std::min(1.0f, std::abs(current.spreadB - current.spreadA) / 3.0f));

    g.setColour(bodyFill);
    g.fillRoundedRectangle(body, cornerRadius);
    const juce::Rectangle<float> edge(body.getX() + 0.5f, body.getY() + 0.5f, std::max(body.getWidth() - 1.0f, 0.0f),
                                      std::max(body.getHeight() - 1.0f, 0.0f));
    if (pulse)
    {
        g.setColour(pulseOutline.withAlpha(0.14f * k + 0.82f));
        g.drawRoundedRectangle(edge, std::max(cornerRadius - 0.5f, 2.0f), 1.5f);
    }
    else
    {
        g.setColour(outline.withAlpha(0.58f));
        g.drawRoundedRectangle(edge, std::max(cornerRadius - 0.5f, 2.0f), 1.0f);
    }
    if (innerInt.getWidth() < 1 || innerInt.getHeight() < 1)
        return;

    const int selectedHandle = dragging ? draggedHandle : hoveredHandle;
    {
        // The clip to the rounded interior applies to this block only. The handles are drawn after
        // it because they reach past the inner rectangle.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(clipPath);
        g.setColour(seen[3].interpolatedWith(seen[0], 0.82f).withAlpha(0.2f));
        g.fillRoundedRectangle(track, std::min(0.48f * track.getWidth(), 8.0f));

        const auto zone = [&](bool hot, juce::Colour tint, juce::Rectangle<float> area, float stripeX) {
            if (!(area.getWidth() > 0.0f && area.getHeight() > 0.0f))
                return;
            // An idle zone has a fixed faint tint of 0.07; a triggered one goes from 0.16 to 0.34
            // with k.
            g.setColour(tint.withAlpha(hot ? 0.18f * k + 0.16f : 0.07f));
            g.fillRect(area);
            if (hot)
            {
                g.setColour(accent.withAlpha(0.3f * k + 0.4f));
                g.fillRect(juce::Rectangle<float>(stripeX, area.getY(), stripeWidth, area.getHeight()));
            }
        };
        if (current.tailEnabled)
        {
            // The tail zone reaches from its threshold down to the bottom, the transient zone from
            // the top down to and including its threshold row, hence the extra pixel there.
            const float y = static_cast<float>(percentToY(current.tailThreshold));
            zone(tailHot, accent.darker(0.12f), {inner.getX(), y, inner.getWidth(), inner.getBottom() - y},
                 inner.getX());
        }
        if (current.transientEnabled)
        {
            const float y = static_cast<float>(percentToY(current.transientThreshold));
            zone(transientHot, accent.brighter(0.05f),
                 {inner.getX(), inner.getY(), inner.getWidth(), y - static_cast<float>(innerInt.getY()) + 1.0f},
                 inner.getRight() - stripeWidth);
        }
        g.setColour(centreLine);
        const float middle = static_cast<float>(percentToY(50.0f));
        g.drawLine(inner.getX() + 0.35f * handleSize, middle, inner.getRight() - 0.35f * handleSize, middle);

        drawRibbon(g);

        if (selectedHandle != 0)
        {
            // The guide line reads the live threshold, while the zones and handle bars follow the
            // last applied state.
            const float value = juce::jlimit(0.0f, 100.0f, getThreshold(selectedHandle));
            const float y = static_cast<float>(percentToY(value));
            g.setColour(accent.withAlpha(dragging ? 0.28f : 0.16f));
            g.drawLine(inner.getX() + 2.0f, y, inner.getRight() - 2.0f, y);
        }
        if (current.beadVisible)
        {
            const float yb = static_cast<float>(percentToY(current.currentPercentile));
            const float cx = ribbon.getCentreX();
            g.setColour(bead.withAlpha(0.52f));
            g.drawLine(ribbon.getX() + beadInset, yb, ribbon.getRight() - beadInset, yb);
            g.setColour(bead.withAlpha(0.22f));
            const float halo = beadRadius + 1.0f;
            g.fillEllipse(cx - halo, yb - halo, 2.0f * halo, 2.0f * halo);
            g.setColour(bead);
            g.fillEllipse(cx - beadRadius, yb - beadRadius, 2.0f * beadRadius, 2.0f * beadRadius);
            g.setColour(seen[0].withAlpha(0.9f));
            g.drawEllipse(cx - beadRadius, yb - beadRadius, 2.0f * beadRadius, 2.0f * beadRadius, 1.0f);
        }
    }
    if (current.tailEnabled)
        drawHandle(g, 1, tailHot, current.tailThreshold, k);
    if (current.transientEnabled)
        drawHandle(g, 2, transientHot, current.transientThreshold, k);
}
