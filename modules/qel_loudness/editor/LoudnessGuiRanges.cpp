/*
 * Keeps pairs of float parameters and two-thumb sliders in step, in both directions. The
 * constructor builds the sliders from a table, managerAttached installs their callbacks, and
 * attach sets host ranges and registers with the store. Outward, RangeSlider turns a mouse gesture
 * into thumb positions, whose asynchronous notification leads to onSliderValueChanged; that writes
 * an acceptable pair to the store or restores the stored one. Inward, setSliderValue and
 * syncSourceTargetSliders move the thumbs without notification, so nothing is written back.
 */
#include "qel_loudness/editor/LoudnessGuiRanges.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/editor/LoudnessCaptureOverlayRecord.h"
#include "qel_loudness/editor/LoudnessSliderRange.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>

namespace
{
using F = PluginParamFloat;

// Rows are indexed by Slot, so they must stay in the enum's order. The last two are absent from
// creationOrder, which leaves their slider pointers null, and loops over the slots have to expect
// that.
const LoudnessGuiRanges::SlotInfo slotInfos[LoudnessGuiRanges::numSlots] = {
    {F::sourceMinLUFS, F::sourceMaxLUFS, -30.0f, -10.0f, 0, false},
    {F::targetMinLUFS, F::targetMaxLUFS, -30.0f, -10.0f, 2, true},
    {F::sourceMinDBFS, F::sourceMaxDBFS, -40.0f, -3.0f, 0, false},
    {F::targetMinDBFS, F::targetMaxDBFS, -40.0f, -3.0f, 2, true},
    {F::loudnessMin, F::loudnessMax, -160.0f, 40.0f, 0, false},
    {F::deltaMin, F::deltaMax, -70.0f, 70.0f, 0, false},
    {F::sampleMin, F::sampleMax, -40.0f, -3.0f, 0, false},
    {-1, -1, 0.0f, 0.0f, 0, false},
    {-1, -1, 0.0f, 0.0f, 0, false},
};

// The order in which the constructor makes the sliders.
constexpr int creationOrder[] = {LoudnessGuiRanges::sourceLufs, LoudnessGuiRanges::sourceDbfs,
                                 LoudnessGuiRanges::targetLufs, LoudnessGuiRanges::targetDbfs,
                                 LoudnessGuiRanges::loudness,   LoudnessGuiRanges::delta,
                                 LoudnessGuiRanges::sample};

bool isSourceOrTarget(int slot)
{
    return slot == LoudnessGuiRanges::sourceLufs || slot == LoudnessGuiRanges::targetLufs
           || slot == LoudnessGuiRanges::sourceDbfs || slot == LoudnessGuiRanges::targetDbfs;
}

bool isDbfsSlot(int slot)
{
    return slot == LoudnessGuiRanges::sourceDbfs || slot == LoudnessGuiRanges::targetDbfs;
}

// With nudge set, a value beyond the other thumb pushes that thumb along; without it, the value
// stops at the other thumb.
void setLower(juce::Slider& slider, double value, juce::NotificationType notification, bool nudge)
{
    // NaN and infinity are dropped and the thumb stays where it is.
    if (std::isfinite(value))
        slider.setMinValue(value, notification, nudge);
}

void setUpper(juce::Slider& slider, double value, juce::NotificationType notification, bool nudge)
{
    if (std::isfinite(value))
        slider.setMaxValue(value, notification, nudge);
}
} // namespace

const LoudnessGuiRanges::SlotInfo& LoudnessGuiRanges::getSlotInfo(int slot)
{
    return slotInfos[juce::jlimit(0, numSlots - 1, slot)];
}

bool LoudnessGuiRanges::acceptsPair(float lower, float upper, bool acceptsEqualBounds)
{
    // Equal bounds, say -20 and -20, pass for a target slot and fail for a source slot. A NaN on
    // either side fails both comparisons.
    return acceptsEqualBounds ? lower <= upper : lower < upper;
}

LoudnessGuiRanges::LoudnessGuiRanges(LoudnessAudioProcessor& owningProcessor, juce::Component& owner)
    : LoudnessInterfaceObserver("LoudnessGuiRanges"), processor(owningProcessor)
{
    for (const int slot : creationOrder)
    {
        const auto& info = slotInfos[slot];
        sliders[static_cast<size_t>(slot)] = std::make_unique<RangeSlider>(owner, info.lowerIndex, info.upperIndex,
                                                                           info.defaultLower, info.defaultUpper, false);
    }
}

LoudnessGuiRanges::~LoudnessGuiRanges()
{
    // Unregisters from the store that attach registered with. Asking store() here could name
    // another object, since its answer changes with engine.
    if (listeningTo != nullptr)
        listeningTo->removeListener(this);
}

PluginParams& LoudnessGuiRanges::store() const
{
    return engine != nullptr ? static_cast<PluginParams&>(*engine) : processor.getParams();
}

int LoudnessGuiRanges::currentLoudnessType() const
{
    return store().getInt(PluginParamInt::loudnessTypeV2);
}

void LoudnessGuiRanges::managerAttached(LoudnessInterfaceManager*)
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (auto* slider = sliders[static_cast<size_t>(slot)].get())
            slider->onValueChange = [this, slot] { onSliderValueChanged(slot); };
}

void LoudnessGuiRanges::attach()
{
    for (auto& slider : sliders)
        if (slider != nullptr)
            slider->applyHostRange(processor);
    if (listeningTo == nullptr)
    {
        // The run mode is read (and cached) here, so the hook never reads it first on the audio thread.
        (void) isCaptureMode();
        listeningTo = &store();
        listeningTo->addListener(this);
    }
}

void LoudnessGuiRanges::applyLookAndFeel()
{
    if (lookAndFeelManager == nullptr)
        return;
    for (int slot = 0; slot < numSlots; ++slot)
        lookAndFeelManager->applyKey(sliders[static_cast<size_t>(slot)].get(), slotInfos[slot].lookAndFeelKey);
}

LoudnessGuiRanges::RangeSlider* LoudnessGuiRanges::getSlider(int slot) const
{
    return juce::isPositiveAndBelow(slot, static_cast<int>(numSlots)) ? sliders[static_cast<size_t>(slot)].get()
                                                                      : nullptr;
}

LoudnessGuiRanges::RangeSlider* LoudnessGuiRanges::findSliderForParameter(int floatIndex) const
{
    for (auto& slider : sliders)
        if (slider != nullptr && (slider->getLowerIndex() == floatIndex || slider->getUpperIndex() == floatIndex))
            return slider.get();
    return nullptr;
}

void LoudnessGuiRanges::recordCaptureRegion(int floatIndex)
{
    // Parameter hooks can run on the audio thread, where component bounds must not be read; such a
    // call records nothing.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* slider = findSliderForParameter(floatIndex))
        recordControlCaptureRegion(*slider, sliderCaptureArea(*slider), PluginParams::getFloatKey(floatIndex));
}

void LoudnessGuiRanges::floatParamChanged(int index, float, float, bool)
{
    if (isCaptureMode())
        recordCaptureRegion(index);
}

void LoudnessGuiRanges::setSliderValue(int floatIndex, float value)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto* slider = sliders[static_cast<size_t>(slot)].get();
        if (slider == nullptr || (slider->getLowerIndex() != floatIndex && slider->getUpperIndex() != floatIndex))
            continue;
        // The source and target pairs of the other unit keep their values for later.
        if (isSourceOrTarget(slot) && isDbfsSlot(slot) != PluginParams::isPeakType(currentLoudnessType()))
            continue;
        // Nudging lets the incoming value land even when it crosses the other thumb: with thumbs
        // at -30 and -10, a new lower bound of -5 takes both to -5.
        if (slider->getLowerIndex() == floatIndex)
            setLower(*slider, value, juce::dontSendNotification, true);
        else
            setUpper(*slider, value, juce::dontSendNotification, true);
    }
}

void LoudnessGuiRanges::syncSourceTargetSliders(int loudnessType)
{
    const int type = LoudnessTypes::resolve(loudnessType, currentLoudnessType());
    const bool peak = PluginParams::isPeakType(type);
    const auto& params = store();
    // If the stored type belongs to the other unit than the resolved one, the two tests together
    // exclude all four slots and no slider moves.
    for (const int slot : {sourceLufs, targetLufs, sourceDbfs, targetDbfs})
    {
        auto* slider = sliders[static_cast<size_t>(slot)].get();
        if (slider == nullptr || isDbfsSlot(slot) != peak)
            continue;
        // Each write asks again: the stored type decides, not only the one passed in.
        if (isDbfsSlot(slot) != PluginParams::isPeakType(currentLoudnessType()))
            continue;
        // Nudging lets both values land: going from -30 and -20 to a stored -15 and -5, the first
        // write pushes the upper thumb to -15 and the second takes it on to -5.
        setLower(*slider, params.getFloat(slider->getLowerIndex()), juce::dontSendNotification, true);
        setUpper(*slider, params.getFloat(slider->getUpperIndex()), juce::dontSendNotification, true);
    }
}

void LoudnessGuiRanges::onSliderValueChanged(int slot)
{
    auto* slider = sliders[static_cast<size_t>(slot)].get();
    if (slider == nullptr)
        return;
    const auto lower = static_cast<float>(slider->getMinValue());
    const auto upper = static_cast<float>(slider->getMaxValue());
    auto& params = store();
    if (acceptsPair(lower, upper, slotInfos[slot].acceptsEqualBounds))
    {
        params.setFloat(slider->getLowerIndex(), lower, false);
        params.setFloat(slider->getUpperIndex(), upper, false);
        return;
    }
    // A rejected pair, such as thumbs dragged together on a source slot, gives way to the stored
    // one. The notification calls this method once more; it ends there, because a slider does not
    // report values that stay unchanged.
    setLower(*slider, params.getFloat(slider->getLowerIndex()), juce::sendNotificationAsync, false);
    setUpper(*slider, params.getFloat(slider->getUpperIndex()), juce::sendNotificationAsync, false);
}

//==============================================================================

LoudnessGuiRanges::RangeSlider::RangeSlider(juce::Component& ownerComponent, int lower, int upper, float lowerDefault,
                                            float upperDefault, bool isVertical)
    : owner(ownerComponent), lowerIndex(lower), upperIndex(upper), defaultLower(lowerDefault),
      defaultUpper(upperDefault), vertical(isVertical)
{
    setSliderStyle(vertical ? TwoValueVertical : TwoValueHorizontal);
    // The text box stays hidden; its size is kept for a style that shows it.
    setTextBoxStyle(NoTextBox, false, 90, 22);
    // Until a host range arrives: the loudness scale, widened to the pair's defaults.
    setRange(std::min(-160.0, static_cast<double>(lowerDefault)), std::max(40.0, static_cast<double>(upperDefault)),
             0.0);
    setTooltip(juce::String::fromUTF8(PluginParams::getFloatDescription(lower)));
    owner.addChildComponent(this);
}

LoudnessGuiRanges::RangeSlider::~RangeSlider() = default;

void LoudnessGuiRanges::RangeSlider::applyHostRange(LoudnessAudioProcessor& host)
{
    auto* parameter = host.getFloatParameter(lowerIndex);
    if (parameter == nullptr)
        return;
    const auto& hostRange = parameter->getNormalisableRange();
    const auto range = LoudnessSliderRange::fromHostRange(hostRange.start, std::max(hostRange.start, hostRange.end),
                                                          hostRange.interval);
    if (range)
        setRange(range->start, range->end, range->interval);
}

double LoudnessGuiRanges::RangeSlider::roundToTenth(double value) noexcept
{
    // For example, -17.26 becomes -172.6, then -173, then -17.3.
    return std::round(value * 10.0) / 10.0;
}

LoudnessGuiRanges::RangeSlider::DragMode LoudnessGuiRanges::RangeSlider::findDragMode(int coordinate, int lower,
                                                                                      int upper, bool isVertical,
                                                                                      bool shiftOrCtrl) noexcept
{
    // Worked case, horizontal, lower at 100 and upper at 200: 94 to 105 takes the lower thumb, 106
    // to 194 the whole range, 195 to 206 the upper thumb, and anything outside is none. With fewer
    // than 12 pixels between the thumbs no whole-range zone is left.
    constexpr int grab = 6;
    const int lo = std::min(lower, upper);
    const int hi = std::max(lower, upper);
    // Shift or ctrl brings the whole range back for close thumbs: at 100 and 104, positions 94 to
    // 110 count as wholeRange, so a narrow range can still be widened. Coming first, it also wins
    // when both thumbs share a spot.
    if (shiftOrCtrl && hi - lo <= 2 * grab && coordinate >= lo - grab && coordinate <= hi + grab)
        return wholeRange;
    if (lower == upper && std::abs(coordinate - lower) <= grab)
        return bothOnOneSpot;
    // Vertical: the upper value is drawn on top, at the smaller coordinate.
    const int first = isVertical ? upper : lower;
    const int second = isVertical ? lower : upper;
    if (coordinate < first - grab)
        return none;
    if (coordinate < first + grab)
        return isVertical ? upperThumb : lowerThumb;
    if (coordinate <= second - grab)
        return wholeRange;
    if (coordinate <= second + grab)
        return isVertical ? lowerThumb : upperThumb;
    return none;
}

int LoudnessGuiRanges::RangeSlider::pixelOfValue(double value) const
{
    return static_cast<int>(getPositionOfValue(value));
}

LoudnessGuiRanges::RangeSlider::DragMode LoudnessGuiRanges::RangeSlider::findDragMode(
    const juce::MouseEvent& event) const
{
    const auto down = event.getMouseDownPosition();
    const auto& mods = event.mods;
    return findDragMode(vertical ? down.y : down.x, pixelOfValue(getMinValue()), pixelOfValue(getMaxValue()), vertical,
                        mods.isShiftDown() || mods.isCtrlDown());
}

double LoudnessGuiRanges::RangeSlider::proportionAlongAxis(juce::Point<int> position) const
{
    // The vertical axis runs upwards: at a height of 200, y 50 gives 0.75. A pointer outside the
    // slider gives less than 0 or more than 1.
    if (vertical)
        return getHeight() > 0 ? (getHeight() - position.y) / static_cast<double>(getHeight()) : 0.0;
    return getWidth() > 0 ? position.x / static_cast<double>(getWidth()) : 0.0;
}

void LoudnessGuiRanges::RangeSlider::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    fineDrag = event.mods.isCtrlDown();
    anchor = event.getMouseDownPosition();
    dragMode = findDragMode(event);
    lowerAtDown = getMinValue();
    upperAtDown = getMaxValue();
    // Clamped because proportionOfLengthToValue expects 0 to 1. Together with lowerAtDown it tells
    // mouseDrag how far from the lower value the pointer took hold.
    valueAtDown = proportionOfLengthToValue(juce::jlimit(0.0, 1.0, proportionAlongAxis(anchor)));
}

void LoudnessGuiRanges::RangeSlider::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    const double rangeMin = getMinimum();
    const double rangeMax = getMaximum();
    const auto position = event.getPosition();
    const auto down = event.getMouseDownPosition();

    double proportion = 0.0;
    int sideways = 0;
    if (event.mods.isCtrlDown())
    {
        // Ctrl pressed in mid-drag anchors at the pointer's current place. While it is held, the
        // position along the axis stays frozen there and only sideways motion counts; releasing it
        // clears fineDrag, so the next press anchors afresh.
        if (!fineDrag)
        {
            anchor = position;
            fineDrag = true;
        }
        proportion = proportionAlongAxis(anchor);
        sideways = vertical ? position.x - anchor.x : position.y - anchor.y;
    }
    else
    {
        fineDrag = false;
        proportion = proportionAlongAxis(position);
        sideways = vertical ? position.x - down.x : position.y - down.y;
    }

    // The grip is the distance from the lower value to the press, as a share of the length;
    // subtracting it keeps the range from jumping to the pointer. On a scale of -160 to 40 with
    // thumbs at -30 and -10, a press at -20 gives 0.05. Moving to proportion 0.75 then gives (0.75
    // - 0.05) * 200 - 160 = -20 for the lower value and 0 for the upper.
    const double grip = valueToProportionOfLength(valueAtDown) - valueToProportionOfLength(lowerAtDown);
    double newLower = roundToTenth((proportion - grip) * (rangeMax - rangeMin) + rangeMin);
    double newUpper = newLower + (upperAtDown - lowerAtDown);

    if (dragMode == bothOnOneSpot)
    {
        // Rightwards or upwards is positive.
        const int motion = vertical ? down.y - position.y : position.x - down.x;
        // Thumbs on one spot can only move apart, so the first motion picks the thumb that is free
        // to go that way, and dragMode keeps the choice until the next press.
        if (motion < 0)
            dragMode = lowerThumb;
        else if (motion > 0)
            dragMode = upperThumb;
        else
            return;
    }

    switch (dragMode)
    {
        // Without nudging a dragged thumb stops at the other one. That yields equal bounds, which
        // onSliderValueChanged then accepts or rejects by slot.
        case lowerThumb: setLower(*this, newLower, juce::sendNotificationAsync, false); break;
        case upperThumb: setUpper(*this, newUpper, juce::sendNotificationAsync, false); break;
        case none:
        case bothOnOneSpot: break;
        case wholeRange:
            if (event.mods.isShiftDown() || event.mods.isCtrlDown())
            {
                // Each sideways pixel moves the bounds by 0.1 in opposite directions: 15 pixels
                // down on a horizontal slider take 1.5 off the lower value and add 1.5 to the
                // upper one. Motion the other way narrows the range.
                newLower -= sideways * 0.1;
                newUpper += sideways * 0.1;
            }
            setLower(*this, newLower, juce::sendNotificationAsync, false);
            setUpper(*this, newUpper, juce::sendNotificationAsync, false);
            break;
    }
}

void LoudnessGuiRanges::RangeSlider::mouseUp(const juce::MouseEvent&)
{
    // The gesture's fields stay until the next mouse-down; the stock slider handling is not used.
}

void LoudnessGuiRanges::RangeSlider::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    switch (findDragMode(event))
    {
        case lowerThumb: setLower(*this, defaultLower, juce::sendNotificationAsync, false); break;
        case upperThumb: setUpper(*this, defaultUpper, juce::sendNotificationAsync, false); break;
        case bothOnOneSpot:
        case wholeRange:
            // Without nudging the slider clamps each value at the other: the order lets both land.
            if (defaultLower > getMaxValue())
            {
                // With defaults of -30 and -10 and thumbs at -60 and -40, the lower default lies
                // above the upper thumb, so the upper has to make room first.
                setUpper(*this, defaultUpper, juce::sendNotificationAsync, false);
                setLower(*this, defaultLower, juce::sendNotificationAsync, false);
            }
            else
            {
                // With thumbs at -5 and 0, the upper default lies below the lower thumb, so the
                // lower has to go first.
                setLower(*this, defaultLower, juce::sendNotificationAsync, false);
                setUpper(*this, defaultUpper, juce::sendNotificationAsync, false);
            }
            break;
        case none: break;
    }
}
