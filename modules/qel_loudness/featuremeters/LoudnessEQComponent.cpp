/*
 * Edits eight equaliser bands and two filters through handles on a frequency plane and through two
 * rows of chips. Values are not cached: the getters read the engine's parameters, the scale
 * functions turn them into pixels, and the mouse methods turn pixels back into values and write
 * them through the setters. Item ids tie it together: 0 is the high pass, 9 the low pass, 1 to 8
 * are the bands, and band indices are the item minus one. area and both section rectangles share
 * the component's coordinates and must be set before anything can be hit or drawn.
 */
#include "qel_loudness/featuremeters/LoudnessEQComponent.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/contour/LoudnessBiquadDesign.h"
#include "qel_loudness/eq/LoudnessEQ.h"
#include "qel_loudness/eq/LoudnessEqChipItems.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// The Q at the vertical middle of the plane, where the two logarithmic halves of the Q scale meet;
// also the Q reported without an engine.
constexpr float centreQ = 0.707f;
// ln(20 / 0.707) and ln(0.707 / 0.2): the Q scale's two halves.
constexpr float upperQSpan = 3.3424568f;
constexpr float lowerQSpan = 1.2627133f;

float clampQ(float q)
{
    return juce::jlimit(LoudnessEQ::minQ, LoudnessEQ::maxQ, q);
}

float clampBandGain(float db)
{
    return juce::jlimit(-LoudnessEQ::maxBandGain, LoudnessEQ::maxBandGain, db);
}

bool isFilter(int item)
{
    return item == EqChipItems::highPass || item == EqChipItems::lowPass;
}

bool isBandItem(int item)
{
    return item >= EqChipItems::firstBand && item <= EqChipItems::lastBand;
}

int bandFloat(int band, int base)
{
    return PluginParams::getEqBandParam(band, base);
}

// Relies on the eight enable flags having consecutive indices. A band outside 0..7 falls back to
// the first band's flag.
int bandBool(int band)
{
    return band >= 0 && band <= 7 ? B::eqBand1Enabled + band : B::eqBand1Enabled;
}

float squaredDistance(juce::Point<float> a, juce::Point<float> b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
} // namespace

LoudnessEQComponent::LoudnessEQComponent(LoudnessInterfaceObserver* observer) : owner(observer)
{
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);
}

LoudnessEQComponent::~LoudnessEQComponent()
{
    onChange = nullptr;
    onSelectionChanged = nullptr;
}

// Read from the owner at each use, so a pointer filled in or cleared later is noticed. Every
// caller has to cope with null: getters then give neutral values such as 1000 Hz, 0 dB and "off",
// setters do nothing.
Loudness* LoudnessEQComponent::engine() const
{
    return owner != nullptr ? owner->engine : nullptr;
}

juce::Colour LoudnessEQComponent::displayColour(int kind) const
{
    if (owner != nullptr && owner->lookAndFeelManager != nullptr)
        return owner->lookAndFeelManager->getColour(kind);
    return kind == 1 ? juce::Colour(0xff263238) : juce::Colour(0xff7fd0ff);
}

//==============================================================================
// Set-up

void LoudnessEQComponent::setArea(juce::Point<float> position, juce::Point<float> size)
{
    area = {position.x, position.y, size.x, size.y};
}

void LoudnessEQComponent::setSectionRects(juce::Point<float> position0, juce::Point<float> size0,
                                          juce::Point<float> position1, juce::Point<float> size1)
{
    const juce::Rectangle<float> first(position0.x, position0.y, size0.x, size0.y);
    const juce::Rectangle<float> second(position1.x, position1.y, size1.x, size1.y);
    if (first != sections[0] || second != sections[1])
    {
        sections[0] = first;
        sections[1] = second;
    }
}

bool LoudnessEQComponent::isValidItem(int item)
{
    return EqChipItems::isShownExtended(item);
}

void LoudnessEQComponent::setSelectedItem(int item)
{
    // A rejected item clears the selection instead of keeping the previous one.
    selected = isValidItem(item) ? item : -1;
}

int LoudnessEQComponent::getItemCount(int section) const
{
    // Zero chips makes the hit test fail for the section, so disabled chips cannot be clicked even
    // if their rectangles are still set.
    if (!chipsEnabled)
        return 0;
    return section == 0 ? 10 : section == 1 ? 3 : 0;
}

int LoudnessEQComponent::getItemId(int section, int chip)
{
    // Section 0 needs no table because its chip positions 0..9 equal the item ids; section 1 maps
    // its three positions through this one. The -1 past the end is what stops the loop in
    // buildChips.
    static constexpr int second[] = {EqChipItems::weighting, EqChipItems::attackRelease, EqChipItems::output};
    if (section == 0)
        return chip >= 0 && chip < 10 ? chip : -1;
    if (section == 1)
        return chip >= 0 && chip < 3 ? second[chip] : -1;
    return -1;
}

juce::String LoudnessEQComponent::getItemLabel(int item)
{
    switch (item)
    {
        case EqChipItems::highPass: return "HP";
        case EqChipItems::lowPass: return "LP";
        case EqChipItems::weighting: return "WT";
        case EqChipItems::spl: return "SPL";
        case EqChipItems::adaptive: return "ADP";
        case EqChipItems::attackRelease: return "A/R";
        case EqChipItems::output: return "OUT";
        default: return isBandItem(item) ? juce::String(item) : juce::String();
    }
}

//==============================================================================
// Parameters

float LoudnessEQComponent::getBandFrequency(int band) const
{
    return engine() != nullptr ? engine()->getFloat(bandFloat(band, F::eqBand1Freq)) : 1000.0f;
}

float LoudnessEQComponent::getBandGain(int band) const
{
    return engine() != nullptr ? engine()->getFloat(bandFloat(band, F::eqBand1Gain)) : 0.0f;
}

float LoudnessEQComponent::getBandQ(int band) const
{
    return engine() != nullptr ? engine()->getFloat(bandFloat(band, F::eqBand1Q)) : centreQ;
}

bool LoudnessEQComponent::isBandEnabled(int band) const
{
    return engine() != nullptr && engine()->getBool(bandBool(band));
}

float LoudnessEQComponent::getFilterFrequency(int item) const
{
    if (!isFilter(item) || engine() == nullptr)
        return 1000.0f;
    return engine()->getFloat(item == 0 ? F::eqUtilHpFreq : F::eqUtilLpFreq);
}

float LoudnessEQComponent::getFilterQ(int item) const
{
    if (!isFilter(item) || engine() == nullptr)
        return centreQ;
    return engine()->getFloat(item == 0 ? F::eqUtilHpQ : F::eqUtilLpQ);
}

bool LoudnessEQComponent::isFilterEnabled(int item) const
{
    return isFilter(item) && engine() != nullptr
           && engine()->getBool(item == 0 ? B::eqUtilHpEnabled : B::eqUtilLpEnabled);
}

int LoudnessEQComponent::getFilterSlope(int item) const
{
    if (!isFilter(item) || engine() == nullptr)
        return 0;
    return engine()->getInt(item == 0 ? I::eqUtilHpSlope : I::eqUtilLpSlope);
}

bool LoudnessEQComponent::isItemEnabled(int item) const
{
    // Only filters and bands have an enable flag here; the chips of section 1 are reported as off.
    if (isFilter(item))
        return isFilterEnabled(item);
    if (isBandItem(item))
        return isBandEnabled(item - 1);
    return false;
}

namespace
{
// Writes a float (undoable) unless it lies within tolerance of the stored value.
bool writeCompared(Loudness* engine, int index, float value, float tolerance)
{
    // The result tells the mouse methods whether anything really changed, which decides if
    // onChange runs. With a tolerance of 0.01, a move from 1000 to 1000.005 Hz is dropped and adds
    // no undoable write.
    if (engine == nullptr || std::abs(engine->getFloat(index) - value) < tolerance)
        return false;
    engine->setFloat(index, value, false);
    return true;
}
} // namespace

bool LoudnessEQComponent::setBandFrequency(int band, float hz)
{
    // The value is clamped before it is compared, so dragging on past the end of the range writes
    // the limit once and then nothing more.
    const auto range = getFrequencyRange();
    return writeCompared(engine(), bandFloat(band, F::eqBand1Freq), juce::jlimit(range.low, range.high, hz), 0.01f);
}

bool LoudnessEQComponent::setBandGain(int band, float db)
{
    return writeCompared(engine(), bandFloat(band, F::eqBand1Gain), clampBandGain(db), 0.001f);
}

bool LoudnessEQComponent::setBandQ(int band, float q)
{
    return writeCompared(engine(), bandFloat(band, F::eqBand1Q), clampQ(q), 0.001f);
}

bool LoudnessEQComponent::setFilterFrequency(int item, float hz)
{
    if (!isFilter(item))
        return false;
    const auto range = getFrequencyRange();
    return writeCompared(engine(), item == 0 ? F::eqUtilHpFreq : F::eqUtilLpFreq,
                         juce::jlimit(range.low, range.high, hz), 0.01f);
}

bool LoudnessEQComponent::setFilterQ(int item, float q)
{
    if (!isFilter(item))
        return false;
    return writeCompared(engine(), item == 0 ? F::eqUtilHpQ : F::eqUtilLpQ, clampQ(q), 0.001f);
}

bool LoudnessEQComponent::setItemEnabled(int item, bool enabled)
{
    // Returns true only for a real switch, so pressing a handle that is already on causes no
    // write. Items without an enable flag are refused here, before the band index is formed from
    // item - 1.
    if (engine() == nullptr || !(isFilter(item) || isBandItem(item)) || isItemEnabled(item) == enabled)
        return false;
    if (isFilter(item))
        setFilterEnabled(item, enabled);
    else
        setBandEnabled(item - 1, enabled);
    return true;
}

// Unlike setBandFrequency, this and the other Clamped setters write even when the value is
// unchanged and report nothing back.
void LoudnessEQComponent::setBandFrequencyClamped(int band, float hz)
{
    const auto range = getFrequencyRange();
    if (engine() != nullptr)
        engine()->setFloat(bandFloat(band, F::eqBand1Freq), juce::jlimit(range.low, range.high, hz), false);
}

void LoudnessEQComponent::setBandGainClamped(int band, float db)
{
    if (engine() != nullptr)
        engine()->setFloat(bandFloat(band, F::eqBand1Gain), clampBandGain(db), false);
}

void LoudnessEQComponent::setBandQClamped(int band, float q)
{
    if (engine() != nullptr)
        engine()->setFloat(bandFloat(band, F::eqBand1Q), clampQ(q), false);
}

void LoudnessEQComponent::setFilterFrequencyClamped(int item, float hz)
{
    const auto range = getFrequencyRange();
    if (engine() != nullptr && isFilter(item))
        engine()->setFloat(item == 0 ? F::eqUtilHpFreq : F::eqUtilLpFreq, juce::jlimit(range.low, range.high, hz),
                           false);
}

void LoudnessEQComponent::setFilterQClamped(int item, float q)
{
    if (engine() != nullptr && isFilter(item))
        engine()->setFloat(item == 0 ? F::eqUtilHpQ : F::eqUtilLpQ, clampQ(q), false);
}

void LoudnessEQComponent::setBandEnabled(int band, bool enabled)
{
    if (engine() != nullptr)
        engine()->setBool(bandBool(band), enabled, false);
}

void LoudnessEQComponent::setFilterEnabled(int item, bool enabled)
{
    if (engine() != nullptr && isFilter(item))
        engine()->setBool(item == 0 ? B::eqUtilHpEnabled : B::eqUtilLpEnabled, enabled, false);
}

void LoudnessEQComponent::setFilterSlope(int item, int slope)
{
    if (engine() != nullptr && isFilter(item))
        engine()->setInt(item == 0 ? I::eqUtilHpSlope : I::eqUtilLpSlope, juce::jlimit(0, 4, slope), false);
}

// The host parameter keeps its default normalised to 0..1, so its range converts it to real units;
// the cast reaches getDefaultValue through the base class, where it is public. Without a
// registered parameter the current value comes back, so a reset then writes nothing unless
// clamping moves that value.
float LoudnessEQComponent::hostDefault(int floatIndex) const
{
    const float current = engine() != nullptr ? engine()->getFloat(floatIndex) : 0.0f;
    const auto* parameter = findHostFloat(floatIndex);
    return parameter != nullptr ? parameter->range.convertFrom0to1(
               static_cast<const juce::AudioProcessorParameter*>(parameter)->getDefaultValue())
                                : current;
}

const juce::AudioParameterFloat* LoudnessEQComponent::findHostFloat(int floatIndex) const
{
    if (owner == nullptr || owner->processor == nullptr)
        return nullptr;
    return static_cast<const PluginAudioParameterState*>(owner->processor)->getFloatParameter(floatIndex);
}

// Goes through the comparing setters, so values already at their default are not written again.
// The enable flag is left alone; mouseDoubleClick switches the item off itself.
void LoudnessEQComponent::resetBand(int band)
{
    setBandFrequency(band, hostDefault(bandFloat(band, F::eqBand1Freq)));
    setBandGain(band, hostDefault(bandFloat(band, F::eqBand1Gain)));
    setBandQ(band, hostDefault(bandFloat(band, F::eqBand1Q)));
}

void LoudnessEQComponent::resetFilter(int item)
{
    if (!isFilter(item))
        return;
    setFilterFrequency(item, hostDefault(item == 0 ? F::eqUtilHpFreq : F::eqUtilLpFreq));
    setFilterQ(item, hostDefault(item == 0 ? F::eqUtilHpQ : F::eqUtilLpQ));
}

//==============================================================================
// Scales

PluginFrequencyRange LoudnessEQComponent::getFrequencyRange() const
{
    // Asked for anew at each call with the engine's sample rate (0 without an engine), so the
    // clamps and both frequency scales always work on the same range.
    return getDefaultFrequencyRange(engine() != nullptr ? engine()->getSampleRate() : 0.0f);
}

float LoudnessEQComponent::frequencyToX(float hz) const
{
    const auto range = getFrequencyRange();
    // positionToBandFrequency reads the same scale setting. Both directions must use the same one,
    // or a dragged handle would not stay under the pointer.
    const int scale = engine() != nullptr ? engine()->getInt(I::fftScaleTypeV2) : 1;
    const float position = frequencyToPosition(range, scale, juce::jlimit(range.low, range.high, hz));
    return area.getX() + position * area.getWidth();
}

float LoudnessEQComponent::positionToBandFrequency(float position) const
{
    const auto range = getFrequencyRange();
    const int scale = engine() != nullptr ? engine()->getInt(I::fftScaleTypeV2) : 1;
    return juce::jlimit(range.low, range.high, positionToFrequency(range, scale, juce::jlimit(0.0f, 1.0f, position)));
}

float LoudnessEQComponent::xToFrequency(float x) const
{
    // An area without width maps to the middle of the scale instead of dividing by zero.
    const float position = area.getWidth() > 0.0f ? (x - area.getX()) / area.getWidth() : 0.5f;
    return positionToBandFrequency(position);
}

float LoudnessEQComponent::gainToY(float db) const
{
    // The plane spans -30 to +30 dB with 0 dB in the middle. In an area 200 px high starting at y
    // = 0, +15 dB gives p = 0.75 and y = 50.
    const float p = juce::jlimit(0.0f, 1.0f, (db + 30.0f) / 60.0f);
    return area.getY() + area.getHeight() - p * area.getHeight();
}

float LoudnessEQComponent::yToGain(float y) const
{
    if (area.getHeight() <= 0.0f)
        return 0.0f;
    // The inverse of gainToY: y = 50 of 200 gives p = 0.75 and 15 dB before the clamp. Points
    // above or below the area go straight to the band gain limits, so a drag may leave the area.
    const float p = (area.getBottom() - y) / area.getHeight();
    if (p < 0.0f)
        return -LoudnessEQ::maxBandGain;
    if (p > 1.0f)
        return LoudnessEQ::maxBandGain;
    return clampBandGain(p * 60.0f - 30.0f);
}

// Logarithmic in two halves, so that 0.707 sits in the middle although the range is not symmetric
// around it. In an area 200 px high from y = 0, Q 2 gives ln(2 / 0.707) / 3.342 = 0.311 and y =
// 68.9; Q 0.4 gives 0.451 of the lower half and y = 145.1.
float LoudnessEQComponent::qToY(float q) const
{
    const float centre = area.getY() + area.getHeight() / 2.0f;
    const float half = area.getHeight() / 2.0f;
    if (q < LoudnessEQ::minQ)
        return area.getBottom();
    if (q > LoudnessEQ::maxQ)
        return area.getY();
    if (q >= centreQ)
        return centre - half * juce::jlimit(0.0f, 1.0f, std::log(q / centreQ) / upperQSpan);
    return centre + half * juce::jlimit(0.0f, 1.0f, std::log(centreQ / q) / lowerQSpan);
}

// The inverse of qToY: the bases are 20 / 0.707 and 0.2 / 0.707, so f = 1 reaches either end of
// the scale. At y = 50 of 200, f is 0.5 and Q is 3.76; at y = 150 it is 0.376. Both constants must
// change together with upperQSpan and lowerQSpan.
float LoudnessEQComponent::yToQ(float y) const
{
    const float centre = area.getY() + area.getHeight() / 2.0f;
    float q = centreQ;
    if (y < centre)
    {
        const float f = centre > area.getY() ? juce::jlimit(0.0f, 1.0f, (centre - y) / (centre - area.getY())) : 0.0f;
        q = centreQ * std::pow(28.288542f, f);
    }
    else
    {
        const float f = area.getBottom() > centre ? juce::jlimit(0.0f, 1.0f, (y - centre) / (area.getBottom() - centre))
                                                  : 0.0f;
        q = centreQ * std::pow(0.28288543f, f);
    }
    return clampQ(q);
}

juce::Point<float> LoudnessEQComponent::filterHandlePosition(int item) const
{
    return {frequencyToX(getFilterFrequency(item)), qToY(getFilterQ(item))};
}

juce::Point<float> LoudnessEQComponent::itemHandlePosition(int item) const
{
    if (isBandItem(item))
        return {frequencyToX(getBandFrequency(item - 1)), gainToY(getBandGain(item - 1))};
    if (isFilter(item))
        return filterHandlePosition(item);
    return area.getCentre();
}

int LoudnessEQComponent::handleAt(juce::Point<float> point) const
{
    if (area.isEmpty() || !area.contains(point))
        return -1;
    // Distances are compared squared: filters catch within 12 px, bands within 10. The filters are
    // tried first and win even when a band handle is nearer. Handles that are switched off can be
    // hit too, which is how a press turns them back on.
    for (int filter : {0, 9})
        if (squaredDistance(point, filterHandlePosition(filter)) <= 144.0f)
            return filter;
    int best = -1;
    float bestDistance = 100.0f;
    for (int item = 1; item <= 8; ++item)
    {
        const float distance = squaredDistance(point, itemHandlePosition(item));
        // The nearest band wins and a tie keeps the lower number. The best < 0 case lets in a
        // first hit at exactly 10 px, which is not below the starting distance.
        if (distance <= 100.0f && (best < 0 || distance < bestDistance))
        {
            best = item;
            bestDistance = distance;
        }
    }
    return best;
}

int LoudnessEQComponent::itemAt(juce::Point<float> point, int* part) const
{
    if (part != nullptr)
        *part = ChipGeometry::none;
    if (!chipsEnabled)
        return -1;
    for (int section = 0; section < 2; ++section)
    {
        // Each call resets part before testing, so after a hit it describes the section that was
        // hit. Only section 0 has switches; a hit in section 1 therefore reports the chip's body.
        const int chip = ChipGeometry::chipHitTest(sections[section], getItemCount(section), section == 0, point, part);
        if (chip >= 0)
            return getItemId(section, chip);
    }
    return -1;
}

bool LoudnessEQComponent::handleClick(juce::Point<float> point)
{
    int part = ChipGeometry::none;
    const int item = itemAt(point, &part);
    if (item < 0)
        return false;
    // The switch box changes the enable flag and leaves the selection alone. A click on the body
    // selects the item, or clears the selection when it was already selected.
    if (part == ChipGeometry::switchBox)
        setItemEnabled(item, !isItemEnabled(item));
    else
        selectItem(item == selected ? -1 : item);
    repaint();
    return true;
}

//==============================================================================
// Mouse

void LoudnessEQComponent::mouseMove(const juce::MouseEvent& event)
{
    hovered = handleAt(event.position);
}

void LoudnessEQComponent::mouseExit(const juce::MouseEvent&)
{
    // hitTest accepts only handles and chips, so moving off a handle onto the empty plane also
    // counts as leaving the component and clears the highlight.
    if (hovered != -1)
        hovered = -1;
}

// Stores the values that relative and fine dragging start from. dragItem must be set before the
// call, since it decides which values are read; startGain is left untouched for a filter.
void LoudnessEQComponent::captureDragStart(juce::Point<float> position)
{
    dragStart = position;
    if (isFilter(dragItem))
    {
        startFrequency = getFilterFrequency(dragItem);
        startQ = getFilterQ(dragItem);
    }
    else if (isBandItem(dragItem))
    {
        startFrequency = getBandFrequency(dragItem - 1);
        startGain = getBandGain(dragItem - 1);
        startQ = getBandQ(dragItem - 1);
    }
}

void LoudnessEQComponent::mouseDown(const juce::MouseEvent& event)
{
    if (!(area.getWidth() > 0.0f && area.getHeight() > 0.0f) || event.mods.isRightButtonDown())
        return;
    // Chips come before handles, so a handle lying under a chip cannot be grabbed there.
    if (handleClick(event.position))
        return;
    dragMode = 0;
    dragItem = -1;
    dragStart = event.position;
    fineMode = event.mods.isAltDown();
    const int item = handleAt(event.position);
    if (item < 0)
        return;
    if (isShowing())
        grabKeyboardFocus();
    // Pressing a handle switches its item on and selects it, even if no drag follows. Both happen
    // before the start values are captured for the drag.
    setItemEnabled(item, true);
    selectItem(item);
    dragItem = item;
    captureDragStart(event.position);
    // Mode 1 drags a filter, 2 a band freely and 3 a band's Q only. Mode 3 is fixed by the command
    // key at the press and lasts for the whole drag, while in mode 2 the modifiers are read again
    // at each move.
    dragMode = isFilter(item) ? 1 : (event.mods.isCommandDown() ? 3 : 2);
}

void LoudnessEQComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (dragItem < 0 || area.isEmpty())
        return;
    const bool alt = event.mods.isAltDown();
    if (alt && !fineMode)
    {
        // Alt pressed during the drag re-anchors it, so the slower motion starts from here.
        fineMode = true;
        captureDragStart(event.position);
    }
    float k = 1.0f;
    if (alt)
        k = 0.25f;
    else
        fineMode = false;

    // Q follows the pointer relative to the drag's start: 120 px up doubles it and 60 px up
    // multiplies it by 1.41. With Alt, k is 0.25 and doubling takes 480 px.
    const float v = std::pow(2.0f, k * (dragStart.y - event.position.y) / 120.0f);
    const float frequency = xToFrequency(event.position.x);
    // In fine mode the value covers a quarter of the way from its start: from 1000 Hz with the
    // pointer at 2000 Hz it becomes 1250. Otherwise frequency and gain follow the pointer
    // directly.
    const auto fine = [&](float start, float value) { return fineMode ? start + (value - start) * k : value; };
    bool wrote = false;
    if (dragMode == 2 && isBandItem(dragItem))
    {
        const int band = dragItem - 1;
        if (event.mods.isCommandDown())
        {
            wrote = setBandQ(band, startQ * v);
        }
        else if (event.mods.isShiftDown())
        {
            wrote = setBandFrequency(band, fine(startFrequency, frequency));
            // The setter stands left of the || so that it runs even when the frequency was already
            // written; swapped round, the second value would be skipped.
            wrote = setBandQ(band, startQ * v) || wrote;
        }
        else
        {
            wrote = setBandFrequency(band, fine(startFrequency, frequency));
            wrote = setBandGain(band, fine(startGain, yToGain(event.position.y))) || wrote;
        }
    }
    else if (dragMode == 3 && isBandItem(dragItem))
    {
        wrote = setBandQ(dragItem - 1, startQ * v);
    }
    else if (dragMode == 1 && isFilter(dragItem))
    {
        float q = yToQ(event.position.y);
        // Slows Q down by ratio rather than by difference, to match the logarithmic scale: from Q
        // 1 with the pointer at Q 16 it gives 16^0.25 = 2. The lower bound on startQ avoids a
        // division by zero.
        if (fineMode)
            q = startQ * std::pow(q / std::max(startQ, LoudnessEQ::minQ), k);
        wrote = setFilterFrequency(dragItem, fine(startFrequency, frequency));
        wrote = setFilterQ(dragItem, q) || wrote;
    }
    // One notification per mouse event, even when two parameters were written.
    if (wrote && onChange)
        onChange();
}

void LoudnessEQComponent::mouseUp(const juce::MouseEvent&)
{
    dragMode = 0;
    dragItem = -1;
}

void LoudnessEQComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    const int item = handleAt(event.position);
    if (item < 0)
        return;
    if (isFilter(item))
        resetFilter(item);
    else
        resetBand(item - 1);
    // The presses of the double click have already switched the item on and selected it, so both
    // are undone here, after the values went back to their defaults. Any selection is cleared, not
    // just that of this item.
    setItemEnabled(item, false);
    if (selected != -1)
    {
        selected = -1;
        if (onSelectionChanged)
            onSelectionChanged(-1);
    }
}

void LoudnessEQComponent::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const int item = handleAt(event.position);
    if (item < 0)
        return;
    // Takes the stronger axis, since some platforms deliver a wheel turned with Shift as
    // horizontal motion. Only the sign is used afterwards, so each event is one step however large
    // its delta is.
    const float delta = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    const bool up = delta > 0.0f;
    // Down is the exact reciprocal of up, so one step each way returns to the same Q unless a
    // limit cut in between. The frequency step of 1.015 below works alike: 1000 Hz becomes 1015
    // Hz.
    const float qFactor = up ? 1.08f : 1.0f / 1.08f;
    if (isFilter(item))
    {
        if (event.mods.isCommandDown())
        {
            setFilterQ(item, getFilterQ(item) * qFactor);
        }
        else
        {
            // Without the command key the wheel moves a filter's slope by one step in 0..4, and
            // nothing is written at either end.
            const int current = getFilterSlope(item);
            const int next = juce::jlimit(0, 4, current + (up ? 1 : -1));
            if (next != current)
                setFilterSlope(item, next);
        }
        return;
    }
    const int band = item - 1;
    selectItem(item);
    bool wrote = false;
    if (event.mods.isShiftDown())
        wrote = setBandGain(band, getBandGain(band) + (up ? 0.5f : -0.5f));
    else if (event.mods.isCommandDown())
        wrote = setBandFrequency(band, getBandFrequency(band) * (up ? 1.015f : 1.0f / 1.015f));
    else
        wrote = setBandQ(band, getBandQ(band) * qFactor);
    if (wrote && onChange)
        onChange();
}

// Claims the mouse only on the chip rows, with a 2 px margin, and on the handles; elsewhere it
// passes to whatever lies behind. JUCE keeps sending a drag to the component that was pressed, so
// a drag goes on outside these spots. An empty area turns the chips off for the mouse as well.
bool LoudnessEQComponent::hitTest(int x, int y)
{
    if (area.isEmpty())
        return false;
    const juce::Point<float> point(static_cast<float>(x), static_cast<float>(y));
    if (chipsEnabled && (sections[0].expanded(2.0f).contains(point) || sections[1].expanded(2.0f).contains(point)))
        return true;
    return handleAt(point) >= 0;
}

//==============================================================================
// Painting

std::vector<ChipItem> LoudnessEQComponent::buildChips(int section) const
{
    std::vector<ChipItem> chips;
    // Runs until getItemId returns -1, giving ten chips for section 0 and three for section 1. It
    // does not look at chipsEnabled; paintChipRow does that before asking for the chips.
    for (int chip = 0;; ++chip)
    {
        const int item = getItemId(section, chip);
        if (item < 0)
            break;
        chips.push_back({item, getItemLabel(item), item == selected, isItemEnabled(item), true, section == 0});
    }
    return chips;
}

void LoudnessEQComponent::paint(juce::Graphics& g)
{
    // Draws the chips only; the frame and the handles are painted by paintHandles.
    paintChipRow(g, 0);
    paintChipRow(g, 1);
}

// Half the width of a band in octaves, used on each side of its centre and kept within 0.06..2.
// The limits join the curve almost without a step: 0.5 / q is 2 at q = 0.25 and 0.06 at q = 8.33.
// NaN fails the first comparison and gives the widest value.
float LoudnessEQComponent::bandWidthOctaves(float q)
{
    if (!(q > LoudnessEQ::minQ))
        return 2.0f;
    const float inverse = 1.0f / q;
    if (inverse < 0.12f)
        return 0.06f;
    if (inverse > 4.0f)
        return 2.0f;
    return 0.5f / q;
}

void LoudnessEQComponent::drawBandWidth(juce::Graphics& g, int band)
{
    if (!isBandEnabled(band) || engine() == nullptr)
        return;
    // The stored Q passes through proportionalQ together with the adaptive setting and the gain,
    // so the shaded width can differ from the Q that the handle was set to.
    const float q = proportionalQ(engine()->getBool(B::eqAdaptiveQ), getBandQ(band), getBandGain(band));
    const float p = bandWidthOctaves(q);
    const float frequency = getBandFrequency(band);
    // Q 1 gives p = 0.5, so a band at 1000 Hz is shaded from about 707 to 1414 Hz. frequencyToX
    // clamps both edges, which keeps the strip inside the area.
    const float left = frequencyToX(frequency / std::exp2(p));
    const float right = frequencyToX(frequency * std::exp2(p));
    g.setColour(displayColour(3).withAlpha(0.08f));
    g.fillRect(juce::Rectangle<float>(left, area.getY(), right - left, area.getHeight()));
}

void LoudnessEQComponent::drawFilterHandle(juce::Graphics& g, int item)
{
    const auto o = displayColour(3);
    const auto p = filterHandlePosition(item);
    juce::Path triangle;
    // The tip marks the exact frequency and Q, and the body hangs 10 px below it. The hit circle
    // in handleAt is centred on the tip, not on the triangle's middle.
    triangle.addTriangle(p.x, p.y, p.x - 8.0f, p.y + 10.0f, p.x + 8.0f, p.y + 10.0f);
    g.setColour(o.withAlpha(isFilterEnabled(item) ? 0.8f : 0.3f));
    g.fillPath(triangle);
    if (item == selected || item == hovered)
    {
        g.setColour(o.withAlpha(0.3f));
        g.strokePath(triangle, juce::PathStrokeType(1.4f));
    }
}

void LoudnessEQComponent::drawBandHandle(juce::Graphics& g, int band)
{
    const int item = band + 1;
    const auto o = displayColour(3);
    const bool enabled = isBandEnabled(band);
    const auto p = itemHandlePosition(item);
    float radius = 6.0f;
    float ring = 0.0f;
    float alpha = enabled ? 0.8f : 0.32f;
    // Being selected takes precedence over being hovered: it enlarges the dot and widens the ring,
    // while hovering adds only a ring.
    if (item == selected)
    {
        radius = 7.0f;
        ring = 10.0f;
        alpha = enabled ? 0.95f : 0.5f;
    }
    else if (item == hovered)
    {
        ring = 9.0f;
        alpha = enabled ? 0.95f : 0.5f;
    }
    const auto circle = juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(p);
    g.setColour(o.withAlpha(alpha));
    g.fillEllipse(circle);
    if (ring > 0.0f)
    {
        g.setColour(o.withAlpha(enabled ? 0.35f : 0.2f));
        g.drawEllipse(juce::Rectangle<float>(2.0f * ring, 2.0f * ring).withCentre(p), 1.0f);
    }
    g.setColour(juce::Colours::black.withAlpha(enabled ? 0.55f : 0.4f));
    g.setFont(juce::Font(11.0f));
    g.drawText(juce::String(item), circle.toNearestInt(), juce::Justification::centred, false);
}

void LoudnessEQComponent::paintHandles(juce::Graphics& g)
{
    if (!isVisible() || area.isEmpty())
        return;
    const auto frame = displayColour(colourKind);
    g.setColour(frame.withAlpha(0.32f));
    g.drawRoundedRectangle(area, 8.0f, 1.2f);
    g.setColour(frame.withAlpha(0.22f));
    // The middle line stands for 0 dB on the gain scale of the bands and for Q 0.707 on the scale
    // of the filters.
    g.drawLine(area.getX(), area.getCentreY(), area.getRight(), area.getCentreY(), 1.0f);
    // A hovered band is shaded in preference to the selected one; with no band hovered, or a
    // filter under the pointer, the selected band is used. The strip is drawn before the handles
    // so that they stay on top of it.
    const int shaded = isBandItem(hovered) ? hovered : selected;
    if (isBandItem(shaded))
        drawBandWidth(g, shaded - 1);
    drawFilterHandle(g, 0);
    drawFilterHandle(g, 9);
    for (int band = 0; band < 8; ++band)
        drawBandHandle(g, band);
}
