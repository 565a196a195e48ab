/*
 * Builds flex-box rows and columns around controls that live elsewhere, and turns clicks on the
 * mode and compensation buttons into parameter writes. A builder takes a box from the tab, looks
 * up its components, sets text, suffix, visibility or enabled state from the engine's current
 * values and returns the box for the caller to place. Sliders mostly go through sliderItem, and
 * callers then adjust the returned item's size for a row or a column. The static rule functions
 * are shared by the building code and the click handlers, so what a button shows and what it does
 * follow the same tests. Settings made on a component last beyond the box, so builders that place
 * the same slider set its suffix again.
 */
#include "qel_loudness/pages/LoudnessFeatureRows.h"

#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_common/processor/PluginAudioParameterState.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "qel_loudness/pages/LoudnessRowMetrics.h"

#include <cmath>

using namespace LoudnessRowMetrics;

using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

namespace
{
// Modifier state of the press that started a click: a right press steps a mode backwards.
bool rightButtonDownNow()
{
    // Asks for the live button state instead of the state stored with the last event. The answer
    // is only useful while the button is still held, so stepButtonRow calls this on the press and
    // not in the click.
    return juce::ModifierKeys::getCurrentModifiersRealtime().isRightButtonDown();
}
} // namespace

// Keeps references and a raw pointer and owns none of them, so the tab, controls and engine must
// outlive this object. The bridge may be null, and applyHostRange tests for that before using it.
LoudnessFeatureRows::LoudnessFeatureRows(LoudnessGuiTab& owner, PluginGuiParameterComponents& parameterControls,
                                         Loudness& loudness, const PluginAudioParameterState* parameterBridge)
    : tab(owner), controls(parameterControls), engine(loudness), bridge(parameterBridge)
{}

LoudnessFeatureRows::~LoudnessFeatureRows() = default;

//==============================================================================
// Rules

bool LoudnessFeatureRows::isContourModeAvailable(int optimizationState, int loudnessType)
{
    // This is an ordered comparison, so it depends on the numeric order of the optimisation
    // states: a state numbered at or above stopped makes the modes unavailable whatever the
    // loudness type.
    return optimizationState < OptimizationStates::stopped && PluginParams::isLufsType(loudnessType);
}

int LoudnessFeatureRows::stepContourType(int current, bool reverse)
{
    constexpr int count = IirContourTypes::count;
    // Values outside the range are caught before the modulo, because a remainder keeps the sign of
    // a negative number in C++: with five types, -3 stepped forward would otherwise give -2.
    if (current < 0 || current >= count)
        return reverse ? count - 1 : 0;
    // Going back adds count - 1 instead of subtracting 1, so the sum stays non-negative. With five
    // types, 0 in reverse gives (0 + 4) % 5 = 4, and 4 going forward gives 5 % 5 = 0.
    return reverse ? (current + count - 1) % count : (current + 1) % count;
}

juce::String LoudnessFeatureRows::getContourModeText(int contourType)
{
    // These two types get fixed button texts; the choice text of the others is read as UTF-8 so
    // that non-ASCII characters survive.
    if (contourType == IirContourTypes::kWeighting)
        return "LUFS";
    if (contourType == IirContourTypes::ecma418)
        return "ECMA-418";
    return juce::String::fromUTF8(PluginParams::getIIRContourTypeStr(contourType));
}

int LoudnessFeatureRows::stepLimiterMode(int current, bool reverse)
{
    using namespace LimiterModes;
    // The click order differs from the numeric order of the modes (True Peak is 1, Peak is 2), so
    // the steps are spelled out instead of computed.
    switch (current)
    {
        case truePeak: return reverse ? peak : disabled;
        case peak: return reverse ? disabled : truePeak;
        // Takes the disabled mode and unknown values alike: both step as if the limiter were off,
        // to Peak on a left click and to True Peak on a right click.
        default: return reverse ? truePeak : peak;
    }
}

juce::String LoudnessFeatureRows::getLimiterModeText(int limiterMode)
{
    return limiterMode == LimiterModes::truePeak ? "True Peak" : limiterMode == LimiterModes::peak ? "Peak" : "OFF";
}

bool LoudnessFeatureRows::isCompensationNearZero(float storedDb)
{
    // The limit itself counts as a stored value: 0.004 and -0.009 are near zero, while a magnitude
    // of 0.01f is not. A NaN fails both tests and so also counts as stored, which leads to Reset.
    return storedDb == 0.0f || std::abs(storedDb) < 0.01f;
}

juce::String LoudnessFeatureRows::getCompensationActionText(bool learning, float storedDb)
{
    // Learning is tested before the stored value, in the same order as in runCompensationAction
    // and the tooltip. The three must stay in step, or the button would announce a different
    // action from the one it runs.
    if (learning)
        return "Lock";
    return isCompensationNearZero(storedDb) ? "Learn" : "Reset";
}

juce::String LoudnessFeatureRows::getCompensationActionTooltip(bool learning, float storedDb)
{
    if (learning)
        return "Lock and store the current learned compensation";
    return isCompensationNearZero(storedDb) ? "Start learning compensation from the selected output meter"
                                            : "Reset stored compensation to 0.00 dB";
}

juce::String LoudnessFeatureRows::getCompensationDescription()
{
    return "Compensation gain correction. Applies an additive gain delta on top of the Leveler's normal rolling "
           "gain result. Learn uses the selected compensation mode output meter.";
}

void LoudnessFeatureRows::runCompensationAction()
{
    // One click does one step. With 1.5 dB stored and learning off, the first click writes 0 and
    // does not start learning; the next click finds nothing stored and starts it; a click during
    // learning only switches the flag off and leaves the delta untouched here.
    const bool learning = engine.getBool(B::compensationLearn);
    if (learning)
        engine.setBool(B::compensationLearn, false, false);
    else if (!isCompensationNearZero(engine.getFloat(F::compensationGainDeltaDb)))
        engine.setFloat(F::compensationGainDeltaDb, 0.0f, false);
    else
        engine.setBool(B::compensationLearn, true, false);
}

void LoudnessFeatureRows::syncCompensationActionButton(juce::TextButton& button)
{
    // The button's look follows the parameters, so a click must not flip its own toggle state as
    // well.
    button.setClickingTogglesState(false);
    const bool learning = engine.getBool(B::compensationLearn);
    const float stored = engine.getFloat(F::compensationGainDeltaDb);
    button.setButtonText(getCompensationActionText(learning, stored));
    button.setTooltip(getCompensationActionTooltip(learning, stored));
    auto& properties = button.getProperties();
    properties.set("levelerCompensationAction", true);
    // Marks the button active whenever the next click would lock or reset, so it is inactive only
    // while it offers Learn.
    properties.set("levelerCompensationActionActive", learning || !isCompensationNearZero(stored));
    // The action writes parameters, which may lead to the button being deleted before it returns.
    // The weak pointer turns null in that case and the refresh is skipped. The handler also uses
    // this object, which must therefore live as long as the button can be clicked.
    button.onClick = [this, target = juce::Component::SafePointer<juce::TextButton>(&button)] {
        runCompensationAction();
        if (target != nullptr)
            syncCompensationActionButton(*target);
    };
}

//==============================================================================
// Items

juce::FlexItem LoudnessFeatureRows::sliderItem(int floatIndex, const juce::String& suffix)
{
    auto* slider = controls.getSlider(floatIndex);
    // Without a slider, a flexible blank takes its place, so the other items of the row keep their
    // share of the width.
    if (slider == nullptr)
        return empty(0.0f).withFlex(1.0f);
    showStoreValue(*slider, floatIndex);
    slider->setTextValueSuffix(suffix);
    slider->setVisible(true);
    // The flex of 1 works along the main axis of the box: it is width in a row and height in a
    // column. Callers that put the item in a column therefore replace the fixed height with 0 and
    // let the flex grow it.
    return juce::FlexItem(*slider).withHeight(rowHeight).withFlex(1.0f);
}

juce::FlexItem LoudnessFeatureRows::stretchedSliderItem(int floatIndex, const juce::String& suffix)
{
    auto item = sliderItem(floatIndex, suffix);
    // Clearing the height lets the row's default stretch alignment size the slider; with a fixed
    // height it would stay at rowHeight in a taller row.
    item.height = juce::FlexItem::notAssigned;
    return item;
}

void LoudnessFeatureRows::showStoreValue(juce::Slider& slider, int floatIndex) const
{
    // The features' parameters have no host parameter in this product, so their sliders have no
    // attachment to give them a range and a value: show the store's, without writing it back.
    if (controls.hasSliderAttachment(floatIndex))
        return;
    const float value = engine.getFloat(floatIndex);
    float min = 0.0f, max = 0.0f, interval = 0.0f;
    // The range must be set before the value, since the slider clamps a value to its current
    // range. An interval of 0 means continuous. Without a usable range from the engine, the
    // slider's own is widened just enough: with 0 to 10 and a value of 12 it becomes 0 to 12. The
    // finite test keeps NaN and infinity out of the limits.
    if (engine.getFloatRange(floatIndex, min, max, interval) && max > min)
        slider.setRange(min, max, interval > 0.0f ? interval : 0.0);
    else if (std::isfinite(value) && (value < slider.getMinimum() || value > slider.getMaximum()))
        slider.setRange(std::min(slider.getMinimum(), static_cast<double>(value)),
                        std::max(slider.getMaximum(), static_cast<double>(value)), slider.getInterval());
    // Comes after the range, because setRange works out the number of decimals from the interval.
    slider.setNumDecimalPlacesToDisplay(2);
    // Sends no notification, so showing the value does not trigger the slider's listeners and come
    // back as an edit.
    slider.setValue(value, juce::dontSendNotification);
}

juce::FlexItem LoudnessFeatureRows::captionItem(const char* text, float width, const char* context)
{
    auto item = tab.getStandardTab().labelItem(text, context, width);
    if (item.associatedComponent != nullptr)
        item.associatedComponent->setVisible(true);
    return item.withHeight(rowHeight).withMargin(tab.marginPreset(0));
}

juce::FlexItem LoudnessFeatureRows::centredCaptionItem(const char* text)
{
    // The context is empty, so captions made here are told apart by their text alone; two places
    // that need separate labels with the same text cannot both use this.
    auto* label = tab.getStandardTab().getLabel(text, "");
    label->setJustificationType(juce::Justification::centred);
    label->setVisible(true);
    return juce::FlexItem(*label).withHeight(rowHeight);
}

// A caption, then each slider with its margin preset, one suffix for all.
juce::FlexBox& LoudnessFeatureRows::captionedRow(const char* caption,
                                                 std::initializer_list<std::pair<int, int>> slidersAndMargins,
                                                 const juce::String& suffix)
{
    auto& row = tab.pushRow();
    row.items.add(captionItem(caption, captionWidth));
    // In each pair the first number is the float parameter index and the second is the margin
    // preset, not a pixel size.
    for (const auto& [index, margin] : slidersAndMargins)
        row.items.add(sliderItem(index, suffix).withMargin(tab.marginPreset(margin)));
    return row;
}

void LoudnessFeatureRows::addCaptionedSideSlider(juce::FlexBox& column, const char* caption, int floatIndex,
                                                 const juce::String& suffix, float maxHeight)
{
    column.items.add(centredCaptionItem(caption).withWidth(sideItemWidth).withMargin(tab.marginPreset(0)));
    // The slider starts from height 0 and grows through the flex set in sliderItem, so it takes
    // what the caption leaves free. With a maximum of 100 and 180 px free it stops at 100; the
    // default maximum sets no cap.
    column.items.add(sliderItem(floatIndex, suffix)
                         .withHeight(0.0f)
                         .withMaxHeight(maxHeight)
                         .withWidth(sideItemWidth)
                         .withMargin(tab.marginPreset(0)));
}

juce::FlexBox& LoudnessFeatureRows::captionedColumn(const char* caption, int floatIndex, const juce::String& suffix)
{
    auto& column = tab.pushColumn();
    column.items.add(centredCaptionItem(caption));
    // Height 0 replaces the fixed row height as the starting size, so the slider fills the column
    // below the caption.
    column.items.add(sliderItem(floatIndex, suffix).withHeight(0.0f));
    return column;
}

void LoudnessFeatureRows::applyHostRange(juce::Slider& slider, int floatIndex) const
{
    if (bridge == nullptr)
        return;
    if (auto* parameter = bridge->getFloatParameter(floatIndex))
    {
        const auto& range = parameter->range;
        // The upper end is raised to the start if it lies below it, so the slider never gets a
        // reversed range: 5 to 3 becomes 5 to 5.
        slider.setRange(range.start, std::max(range.start, range.end), range.interval);
    }
}

juce::FlexBox& LoudnessFeatureRows::stepButtonRow(juce::TextButton& button, int intIndex, const char* pressProperty,
                                                  std::function<void(bool reverse)> step)
{
    auto& row = tab.pushRow();
    button.setClickingTogglesState(false);
    // Tooltip and handlers are assigned and not added, so building the row again for the same
    // button replaces them and one click still makes one step.
    button.setTooltip(PluginParams::getIntDescription(intIndex));
    // The click comes after the release, when the mouse buttons no longer say which one pressed.
    button.onStateChange = [target = &button, pressProperty] {
        // State changes also arrive for hovering and releasing; only the change to pressed may
        // record the mouse button, or the release would overwrite the answer.
        if (target->getState() == juce::Button::buttonDown)
            target->getProperties().set(pressProperty, rightButtonDownNow());
    };
    button.onClick = [target = &button, pressProperty, step = std::move(step)] {
        auto& properties = target->getProperties();
        // A click without a recorded press counts as a forward step.
        const bool reverse = static_cast<bool>(properties.getWithDefault(pressProperty, false));
        // Cleared before the step runs, so a right press cannot turn a later click around as well.
        properties.set(pressProperty, false);
        step(reverse);
    };
    button.setVisible(true);
    row.items.add(juce::FlexItem(button).withHeight(rowHeight).withFlex(1.0f));
    return row;
}

//==============================================================================
// Mode buttons

juce::FlexBox& LoudnessFeatureRows::getRowContourMode()
{
    // The lookup uses the same text and context on every build, whatever the mode; the text shown
    // is set separately on the next line.
    auto* button = tab.getStandardTab().getTextButton("LUFS", "contourMode");
    button->setButtonText(getContourModeText(engine.getInt(I::IIRContourTypeV2)));
    button->setEnabled(isContourModeAvailable(engine.getOptimizationState(), engine.getInt(I::loudnessTypeV2)));
    button->getProperties().set("levelerContourMode", true);
    return stepButtonRow(*button, I::IIRContourTypeV2, "levelerContourPopupPress", [this](bool reverse) {
        // The enabled state was decided when the row was built, and the optimiser or the loudness
        // type may have changed since, so the rule is tested again at the click. The current type
        // is also read at the click, so repeated clicks keep advancing without a rebuild.
        if (!isContourModeAvailable(engine.getOptimizationState(), engine.getInt(I::loudnessTypeV2)))
            return;
        engine.setInt(I::IIRContourTypeV2, stepContourType(engine.getInt(I::IIRContourTypeV2), reverse), false);
    });
}

juce::FlexBox& LoudnessFeatureRows::getSectionContourMode()
{
    auto& column = tab.pushColumn();
    // The flex item refers to the row's box and does not copy it, so the box has to stay alive
    // until the layout has been performed.
    tab.addTitledSection(column, "Contour", juce::FlexItem(getRowContourMode()), false);
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getRowLimiterMode()
{
    auto* button = tab.getStandardTab().getTextButton("OFF", "limiterMode");
    const int mode = engine.getInt(I::limiterMode);
    button->setButtonText(getLimiterModeText(mode));
    // Lists both active modes instead of testing for "not disabled", so an unknown value stays
    // unlit and agrees with the OFF text.
    button->getProperties().set("levelerLimiterActive", mode == LimiterModes::truePeak || mode == LimiterModes::peak);
    button->getProperties().set("levelerLimiterMode", true);
    return stepButtonRow(*button, I::limiterMode, "levelerLimiterPopupPress", [this](bool reverse) {
        engine.setInt(I::limiterMode, stepLimiterMode(engine.getInt(I::limiterMode), reverse), false);
    });
}

juce::FlexBox& LoudnessFeatureRows::getSectionLimiterMode()
{
    auto& column = tab.pushColumn();
    tab.addTitledSection(column, "Limiter", juce::FlexItem(getRowLimiterMode()), false);
    return column;
}

//==============================================================================
// Column sections

juce::FlexBox& LoudnessFeatureRows::choiceOverSlidersColumn(int intIndex, std::initializer_list<int> floatIndices,
                                                            const juce::String& suffix)
{
    auto& column = tab.pushColumn();
    if (auto* box = controls.getComboBox(intIndex))
    {
        box->setVisible(true);
        // The box keeps a fixed height and the slider row below takes the rest; without a box the
        // slider row fills the whole column.
        column.items.add(juce::FlexItem(*box).withHeight(rowHeight));
    }
    auto& row = tab.pushRow();
    for (const int floatIndex : floatIndices)
    {
        // The gap goes in only when something is already in the row, so it stands between sliders
        // and not at the edges: two sliders give slider, gap, slider.
        if (!row.items.isEmpty())
            row.items.add(juce::FlexItem().withWidth(sliderGap));
        row.items.add(stretchedSliderItem(floatIndex, suffix));
    }
    column.items.add(juce::FlexItem(row).withFlex(1.0f));
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getSectionRates()
{
    return choiceOverSlidersColumn(I::rateMode, {F::attackRate, F::releaseRate}, " dB/s");
}

juce::FlexBox& LoudnessFeatureRows::getSectionLookahead()
{
    // Places the same slider as getRowLookahead but without a unit, so the builder that ran last
    // decides the suffix.
    return choiceOverSlidersColumn(I::lookaheadModeV2, {F::lookaheadMsV2}, {});
}

juce::FlexBox& LoudnessFeatureRows::getSectionKnee()
{
    return captionedColumn("Knee size", F::knee, getLoudnessTypeUnits());
}

juce::FlexBox& LoudnessFeatureRows::getSectionSkew()
{
    auto& column = captionedColumn("Skew", F::distributionSkew, {});
    // The slider is looked up again because captionedColumn accepts a missing one and returns only
    // the column. The text box below the knob is 80 by 20 px and stays editable.
    if (auto* slider = controls.getSlider(F::distributionSkew))
    {
        slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 20);
    }
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getSectionDryWet()
{
    return captionedColumn("Dry/Wet", F::dryWet, "%");
}

juce::FlexBox& LoudnessFeatureRows::getSectionGainSlider(int floatIndex)
{
    return captionedColumn(PluginParams::getFloatLabel(floatIndex), floatIndex, " dB");
}

juce::FlexBox& LoudnessFeatureRows::getSectionAttackReleaseTime(bool attack)
{
    auto& column = tab.pushColumn();
    column.items.add(centredCaptionItem(attack ? "Attack time" : "Release time"));
    auto& row = tab.pushRow();
    row.items.add(stretchedSliderItem(attack ? F::attackMs : F::releaseMs, " ms"));
    column.items.add(juce::FlexItem(row).withFlex(1.0f));
    return column;
}

//==============================================================================
// Captioned rows

juce::FlexBox& LoudnessFeatureRows::getRowContourWeight()
{
    return captionedRow("Contour weight", {{F::contourWeight, 2}}, "%");
}

juce::FlexBox& LoudnessFeatureRows::getRowAttackRelease()
{
    // Built by hand because captionedRow puts one caption in front of all its sliders, and here
    // each slider needs its own.
    auto& row = tab.pushRow();
    row.items.add(captionItem("Attack", captionWidth));
    row.items.add(sliderItem(F::attackMs, " ms").withMargin(tab.marginPreset(2)));
    row.items.add(captionItem("Release", captionWidth));
    row.items.add(sliderItem(F::releaseMs, " ms").withMargin(tab.marginPreset(2)));
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getRowOutputGain()
{
    return captionedRow("Output", {{F::outputGainV2, 2}}, " dB");
}

juce::FlexBox& LoudnessFeatureRows::getRowLookahead()
{
    return captionedRow("Look-ahead", {{F::lookaheadMsV2, 0}}, " ms");
}

juce::FlexBox& LoudnessFeatureRows::getRowSplOffsetRange()
{
    return captionedRow("SPL offset range", {{F::referenceOffsetMin, 2}, {F::referenceOffsetMax, 2}}, " dB");
}

juce::FlexBox& LoudnessFeatureRows::getRowLimiterThreshold()
{
    const int mode = engine.getInt(I::limiterMode);
    // Only Peak shows dBFS; True Peak and the disabled mode both show dBTP. The slider stays
    // visible when the limiter is off and is merely disabled.
    auto& row = captionedRow("Limiter threshold", {{F::limiterThreshold, 0}},
                             mode == LimiterModes::peak ? " dBFS" : " dBTP");
    if (auto* slider = controls.getSlider(F::limiterThreshold))
        slider->setEnabled(mode != LimiterModes::disabled);
    if (auto* box = controls.getComboBox(I::limiterMode))
    {
        box->setVisible(true);
        row.items.add(juce::FlexItem(*box).withHeight(rowHeight).withWidth(250.0f).withMargin(tab.marginPreset(0)));
    }
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getRowLimiterCeiling()
{
    const int mode = engine.getInt(I::limiterMode);
    const bool linked = engine.getBool(B::thresholdLink);
    auto& row = tab.pushRow();
    row.items.add(tab.getFloatParamLabelItem(F::limiterCeiling, "", captionWidth)
                      .withHeight(rowHeight)
                      .withMargin(tab.marginPreset(0)));
    auto* slider = controls.getSlider(F::limiterCeiling);
    if (slider != nullptr)
    {
        showStoreValue(*slider, F::limiterCeiling);
        slider->setTextValueSuffix(mode == LimiterModes::peak ? " dBFS" : " dBTP");
        // Hidden when the limiter is off or the ceiling is linked to the threshold. The item is
        // still added, and an invisible component keeps its space in the layout, so the link
        // button does not move when the link is switched.
        slider->setVisible(mode != LimiterModes::disabled && !linked);
        row.items.add(juce::FlexItem(*slider).withHeight(rowHeight).withFlex(1.0f).withMargin(tab.marginPreset(0)));
    }
    auto* link = tab.getStandardTab().getBoolParamIconButton(B::thresholdLink, "<sync_disabled>", "");
    if (link != nullptr)
    {
        // The button is always looked up with the unlinked tag, so both states share one button;
        // the glyph for the current state is put on afterwards.
        link->setButtonText(getIconGlyph(linked ? "<sync>" : "<sync_disabled>"));
        link->setVisible(mode != LimiterModes::disabled);
        row.items.add(juce::FlexItem(*link).withHeight(rowHeight).withWidth(250.0f).withMargin(tab.marginPreset(0)));
    }
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getRowLimiterLookahead()
{
    auto& row = tab.pushRow();
    row.items.add(tab.getFloatParamLabelItem(F::limiterLookaheadMs, "", captionWidth)
                      .withHeight(rowHeight)
                      .withMargin(tab.marginPreset(0)));
    if (auto* slider = controls.getSlider(F::limiterLookaheadMs))
    {
        showStoreValue(*slider, F::limiterLookaheadMs);
        // Follows showStoreValue so that the host parameter's range, when there is one, replaces
        // the engine's.
        applyHostRange(*slider, F::limiterLookaheadMs);
        slider->setTextValueSuffix(" ms");
        slider->setEnabled(engine.getInt(I::limiterMode) != LimiterModes::disabled);
        // Double-click returns to 3 ms, limited to the slider's range: 0 to 10 gives 3, while 0 to
        // 2 gives 2. It must come after the range is settled. Without a look-ahead budget the
        // existing double-click setting is left alone.
        if (engine.getLookaheadBudget() > 0)
            slider->setDoubleClickReturnValue(true, juce::jlimit(slider->getMinimum(), slider->getMaximum(), 3.0));
        slider->setVisible(true);
        row.items.add(juce::FlexItem(*slider).withHeight(rowHeight).withFlex(1.0f).withMargin(tab.marginPreset(0)));
    }
    // Reserves the width that the mode box and the link button take in the threshold and ceiling
    // rows, so the three sliders line up.
    row.items.add(empty(250.0f).withMargin(tab.marginPreset(0)));
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getRowDither()
{
    return captionedRow("Dither", {{F::ditherStrength, 2}}, {});
}

//==============================================================================
// Statistics

juce::FlexBox& LoudnessFeatureRows::getRowStatistics()
{
    auto& row = tab.pushRow();
    if (auto* group = tab.getStandardTab().getGroup("Statistics", {}))
    {
        group->setVisible(true);
        row.items.add(juce::FlexItem(*group).withMinHeight(26.0f).withWidth(250.0f));
    }
    // Takes the rest of the width and repeats the minimum height, so the row keeps its 26 px even
    // without the group.
    row.items.add(juce::FlexItem().withMinHeight(26.0f).withFlex(1.0f));
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getSectionStatisticsOverlay()
{
    auto& column = tab.pushColumn();
    // Centres the 220 px items across the column.
    column.alignItems = juce::FlexBox::AlignItems::center;
    const auto margin = tab.marginPreset(1);
    column.items.add(juce::FlexItem().withHeight(rowHeight).withWidth(220.0f).withMargin(margin));
    auto* label = tab.getStatisticsLabel();
    label->setVisible(true);
    column.items.add(juce::FlexItem(*label).withHeight(264.0f).withWidth(220.0f).withMargin(margin));
    // The only item that grows: it takes all spare height, so the label stays directly below the
    // top spacer at its fixed 264 px, and the last spacer keeps one row free at the bottom.
    column.items.add(juce::FlexItem().withWidth(220.0f).withFlex(1.0f).withMargin(margin));
    column.items.add(juce::FlexItem().withHeight(rowHeight).withWidth(220.0f).withMargin(margin));
    return column;
}
