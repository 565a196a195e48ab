// The LoudnessFeatureRows builders of the loudness-window page and of the feature layouts:
// loudness-type and window rows, window-duration buttons, side columns, limiter, range, gain and
// true-gain sections.
#include "qel_loudness/pages/LoudnessFeatureRows.h"

#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_common/params/PluginValueText.h"
#include "qel_common/processor/PluginAudioParameterState.h"
#include "qel_common/update/PluginWebAddresses.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "qel_loudness/pages/LoudnessRowMetrics.h"

#include <cmath>

using namespace LoudnessRowMetrics;

using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

namespace
{
// Limiter type keys by meter kind (0 momentary .. 5 integrated): the float and bool banks list
// the six kinds in this order.
struct LimiterKeys
{
    // The first three index the float bank and the last two the bool bank. Being plain ints they
    // are interchangeable to the compiler, so a key must go to the getter of its own bank.
    int threshold, ceiling, attack, enable, thresholdLink;
};

// Adds the kind to the momentary key of each group, so kind 2 gives the third threshold, ceiling,
// attack, enable and link key. This holds while each group stays contiguous and in the same order.
// A kind outside the range is clamped to the nearest end: -1 reads the momentary keys.
LimiterKeys limiterKeysOf(int kind)
{
    const int k = juce::jlimit(0, LoudnessTypes::meterKindCount - 1, kind);
    return {F::limiterThresholdMomentary + k, F::limiterCeilingMomentary + k, F::limiterAttackMomentary + k,
            B::enableMomentary + k, B::thresholdLinkMomentary + k};
}
} // namespace

//==============================================================================
// Loudness type, window and integrated reset

juce::FlexBox& LoudnessFeatureRows::getRowLoudnessType(bool withContour)
{
    auto& row = tab.pushRow();
    // One stored integer carries both the meter kind and the channel link, and the two helpers
    // below take it apart.
    const int type = engine.getInt(I::loudnessTypeV2);
    const int kind = PluginParams::getMeterKind(type);
    const bool linked = PluginParams::isChannelLinked(type);
    if (auto* box = owned.meterKindComboBox)
    {
        // Item ids are the kind plus one, because a JUCE combo box keeps id 0 for "nothing
        // selected". Kind 0 is therefore id 1. The selection is made without a notification, so
        // building the row does not look like a choice by the user.
        box->setSelectedId(kind + 1, juce::dontSendNotification);
        box->setEnabled(true);
        box->setVisible(true);
        row.items.add(juce::FlexItem(*box).withHeight(rowHeight).withFlex(1.0f));
    }
    // The contour list needs both the caller's request and a type and optimisation state that
    // allow it. Otherwise it gets no place in the row, and the flexible meter kind box takes the
    // width.
    if (withContour && isContourModeAvailable(engine.getOptimizationState(), type))
        if (auto* contour = controls.getComboBox(I::IIRContourTypeV2))
        {
            contour->setVisible(true);
            row.items.add(empty(5.0f));
            row.items.add(juce::FlexItem(*contour).withHeight(rowHeight).withWidth(captionWidth));
        }
    if (auto* link = owned.linkToggle)
    {
        // The toggle shows the stored type, so its state is set silently, and the glyph is chosen
        // from the same flag to keep picture and state in step.
        link->setToggleState(linked, juce::dontSendNotification);
        link->setButtonText(getIconGlyph(linked ? "<link>" : "<link_off>"));
        link->setEnabled(true);
        link->setVisible(true);
        row.items.add(empty(5.0f));
        row.items.add(juce::FlexItem(*link).withHeight(rowHeight).withWidth(iconButtonWidth));
    }
    // keepSpace is false here, so for the integrated kind this call adds nothing and the reset
    // button below takes the place that the timer button has for the windowed kinds.
    setupWindowDuration(row, kind, true, false);
    if (kind == METER_KIND_INTEGRATED)
        setupIntegratedResetButton(row, "integratedReset", true);
    return row;
}

// The titled variant, built without the contour list.
juce::FlexBox& LoudnessFeatureRows::getSectionLoudnessType()
{
    auto& column = tab.pushColumn();
    tab.addTitledSection(column, "Loudness type", juce::FlexItem(getRowLoudnessType(false)), false);
    return column;
}

// The untitled variant, which asks for the contour list as well and gives the row a fixed height
// itself.
juce::FlexBox& LoudnessFeatureRows::getSectionLoudnessTypeRow()
{
    auto& column = tab.pushColumn();
    column.items.add(juce::FlexItem(getRowLoudnessType(true)).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    return column;
}

// Adds a small gap and the reset button to the end of a row that the caller has already filled.
// Both getRowLoudnessType and addWindowRowEnd end an integrated row this way.
void LoudnessFeatureRows::setupIntegratedResetButton(juce::FlexBox& box, const char* name, bool enabled)
{
    auto* button = tab.getStandardTab().getTextButton("<reset>", name);
    button->setTooltip("Reset integrated loudness");
    // The owner's callback goes first when it is set, and the engine is called directly only
    // without one. The handler captures this, so the button must not be clicked after this object
    // is gone. Building the row again simply replaces the handler.
    button->onClick = [this] {
        if (owned.resetMeters)
            owned.resetMeters();
        else
            engine.resetMeters();
    };
    // The caller's flag cannot override a running optimisation: the button is usable only when
    // both conditions hold.
    button->setEnabled(enabled && engine.getOptimizationState() == OptimizationStates::idle);
    button->setVisible(true);
    box.items.add(empty(5.0f));
    box.items.add(juce::FlexItem(*button).withHeight(rowHeight).withWidth(iconButtonWidth));
}

// Ends a window row with the reset button for the integrated kind. Other kinds get a placeholder
// if keepSpace is set, so that rows of different kinds line up, and nothing otherwise.
void LoudnessFeatureRows::addWindowRowEnd(juce::FlexBox& box, int kind, bool enabled, bool keepSpace)
{
    if (kind == METER_KIND_INTEGRATED)
        setupIntegratedResetButton(box, "integratedReset", enabled);
    else if (keepSpace)
        LoudnessGuiTab::addButtonPlaceholder(box);
}

void LoudnessFeatureRows::syncLowLatencyButton(juce::Button& button, bool state)
{
    button.setButtonText(PluginParams::getBoolLabel(B::timingLowLatency));
    // A click must not flip the button by itself. The state shown comes from the argument, so
    // whoever handles the click has to call this again with the new value.
    button.setClickingTogglesState(false);
    button.setToggleState(state, juce::dontSendNotification);
    button.getProperties().set("levelerLimiterMode", true);
    // The state is held twice, as the toggle state and as a component property. Both come from the
    // same argument and have to change together.
    button.getProperties().set("levelerLimiterActive", state);
    button.setTooltip(PluginParams::getBoolDescription(B::timingLowLatency));
}

// Stores the type, then sets the buttons from the value read back and not from the argument, so
// they show what the engine holds.
void LoudnessFeatureRows::setOutputType(int type)
{
    engine.setInt(I::outputType, type, false);
    syncModeButtons(engine.getInt(I::outputType));
}

// The position of a button in the array is the output type it stands for. With type 1 the middle
// button is on and the others off; a type outside 0 to 2 turns all three off.
void LoudnessFeatureRows::syncModeButtons(int type)
{
    const auto& buttons = owned.outputTypeButtons;
    // The three buttons are treated as one set: if one of them has not been created, none is
    // touched.
    if (buttons[0] == nullptr || buttons[1] == nullptr || buttons[2] == nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        buttons[(size_t) i]->setToggleState(type == i, juce::dontSendNotification);
}

// Brings the slider into line with the host parameter and the engine without rebuilding its row.
// It does nothing until the slider, the bridge and the host parameter all exist.
void LoudnessFeatureRows::refreshLookaheadSlider()
{
    auto* slider = controls.getSlider(F::lookaheadMsV2);
    if (slider == nullptr || bridge == nullptr || bridge->getFloatParameter(F::lookaheadMsV2) == nullptr)
        return;
    // The range goes before the refresh, because a JUCE slider clamps a new value to the range it
    // has at that moment. In the other order a value could be cut to the old limits.
    applyHostRange(*slider, F::lookaheadMsV2);
    controls.refreshSlider(F::lookaheadMsV2);
    // Two conditions must hold: there is a lookahead budget to spend, and the lookahead mode is
    // not off.
    slider->setEnabled(engine.getLookaheadBudget() > 0 && engine.getInt(I::lookaheadModeV2) != LookaheadModes::off);
    slider->setTextValueSuffix(" ms");
}

juce::FlexBox& LoudnessFeatureRows::getRowAdaptiveGeneral()
{
    auto& row = tab.pushRow();
    const auto margin = tab.marginPreset(0);
    row.items.add(captionItem("General", captionWidth, "adaptive"));
    // A toggle that has not been created is skipped without leaving a gap. The others are as wide
    // as their text needs, so a longer label moves what follows it.
    for (int index : {B::adaptiveStartup, B::adaptiveEdges})
        if (auto* toggle = controls.getButton(index))
        {
            toggle->setVisible(true);
            row.items.add(LoudnessGuiTab::makeTextWidthItem(*toggle, LoudnessGuiTab::TextMeasure::button)
                              .withHeight(rowHeight)
                              .withMargin(margin));
        }
    row.items.add(spacer().withMargin(margin));
    if (auto* box = controls.getComboBox(I::adaptiveType))
    {
        box->setVisible(true);
        row.items.add(juce::FlexItem(*box).withHeight(rowHeight).withWidth(160.0f).withMargin(margin));
    }
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getRowAdaptiveThreshold()
{
    auto& row = tab.pushRow();
    const auto margin = tab.marginPreset(0);
    row.items.add(captionItem("Threshold", captionWidth, "adaptive"));
    auto item = sliderItem(F::adaptiveThreshold, " dB").withMargin(margin);
    // The threshold can be edited for every adaptive type except silence. The slider keeps its
    // place in the row and is only disabled, so the layout does not jump when the type changes.
    if (auto* slider = controls.getSlider(F::adaptiveThreshold))
        slider->setEnabled(engine.getInt(I::adaptiveType) != AdaptiveTypes::silence);
    row.items.add(item);
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getSectionAdaptive()
{
    auto& column = tab.pushColumn();
    // Both rows are built before the loop uses the first one, and the loop holds their addresses.
    // A row must therefore stay where it is in memory when the tab pushes another one.
    for (auto* row : {&getRowAdaptiveGeneral(), &getRowAdaptiveThreshold()})
        column.items.add(juce::FlexItem(*row).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    return column;
}

//==============================================================================
// Window durations

void LoudnessFeatureRows::setupWindowDuration(juce::FlexBox& row, int algorithmType, bool /*enabled*/, bool keepSpace)
{
    // What differs between the timer buttons: the component name, the tooltip and the float
    // parameter that the popup edits.
    struct Duration
    {
        const char* name;
        const char* tooltip;
        int floatIndex;
    };
    // Indexed directly by meter kind, so the order of the entries must match the kind constants,
    // and the range check below must admit no kind without an entry.
    static const Duration durations[] = {
        {"momentaryTimer", "Set momentary window duration", F::momentaryWindowMs},
        {"rmsTimer", "Set short-term window duration", F::shortTermWindowMs},
        {"rmsTimer", "Set RMS window duration", F::rmsWindowMs},
    };
    // The meter kinds with a window length of their own: momentary, short term and RMS.
    if (algorithmType < METER_KIND_MOMENTARY || algorithmType > METER_KIND_RMS)
    {
        // The blank takes the same width as the gap and button added at the end of this method, so
        // a row without a timer still lines up with rows that have one.
        if (keepSpace)
        {
            row.items.add(empty(5.0f));
            row.items.add(empty(iconButtonWidth));
        }
        return;
    }
    const auto& duration = durations[algorithmType];
    auto& standard = tab.getStandardTab();
    // For the windowed kinds the button is fetched by glyph and name, and its tooltip, handler and
    // state are set again each time the row is built.
    auto* button = standard.getTextButton("<timer>", duration.name);
    button->setTooltip(duration.tooltip);
    // The parameter index is copied into the handler, while the slider and caption are looked up
    // at the click. The popup opens only if the slider exists and the owner has supplied a
    // callback to show it.
    button->onClick = [this, button, index = duration.floatIndex] {
        auto* slider = controls.getSlider(index);
        auto* caption = tab.getStandardTab().getLabel(PluginParams::getFloatLabel(index), "");
        if (slider != nullptr && owned.showSliderPopup)
            owned.showSliderPopup(*slider, *caption, " ms", button);
    };
    // Window lengths may only change while no optimisation runs over the current ones.
    button->setEnabled(engine.getOptimizationState() == OptimizationStates::idle);
    button->setVisible(true);
    row.items.add(empty(5.0f));
    row.items.add(juce::FlexItem(*button).withHeight(rowHeight).withWidth(iconButtonWidth));
}

//==============================================================================
// Side columns

juce::Rectangle<float> LoudnessFeatureRows::takeLeftStrip(juce::Rectangle<float>& area)
{
    // The strip takes the whole area if that is narrower than sideStripMax, which leaves the area
    // with zero width.
    const float strip = std::min(area.getWidth(), sideStripMax);
    // The strip is shifted 16 to the left while the area is cut by the unshifted width, so a gap
    // of 16 stays between them. With an area from 20 to 320 and a strip of 100, the column gets 4
    // to 104 and the area becomes 120 to 320.
    const juce::Rectangle<float> layout(area.getX() - 16.0f, area.getY(), strip, area.getHeight());
    area.setLeft(area.getX() + strip);
    return layout;
}

// The counterpart on the right, without the shift, so the column touches the remaining area. With
// an area from 20 to 320 and a strip of 100, the column gets 220 to 320 and the area keeps 20 to
// 220.
juce::Rectangle<float> LoudnessFeatureRows::takeRightStrip(juce::Rectangle<float>& area)
{
    const float strip = std::min(area.getWidth(), sideStripMax);
    // The right edge has to be read before the width is reduced in the next step, since it moves
    // with the width.
    const juce::Rectangle<float> layout(area.getRight() - strip, area.getY(), strip, area.getHeight());
    area.setWidth(area.getWidth() - strip);
    return layout;
}

juce::FlexBox& LoudnessFeatureRows::sideColumn()
{
    auto& column = tab.pushColumn();
    // Items sit against the right edge and are not stretched across the column, so each one has to
    // bring its own width.
    column.alignItems = juce::FlexBox::AlignItems::flexEnd;
    return column;
}

// Cuts a strip off the caller's area and lays the column out in it at once. The caller must use
// the area as it is afterwards, and the order of such calls decides which column lies further out.
juce::FlexBox& LoudnessFeatureRows::getColumnSourcePercentiles(juce::Rectangle<float>& area)
{
    const auto bounds = takeLeftStrip(area);
    auto& column = sideColumn();
    // A null component still yields an item of the given size, so it can serve as a spacer and an
    // absent control leaves its place empty. A negative margin number means no margin at all.
    const auto add = [&](juce::Component* component, float height, float flex, int margin) {
        auto item = component != nullptr ? juce::FlexItem(*component) : juce::FlexItem();
        if (component != nullptr)
            component->setVisible(true);
        item = item.withWidth(sideItemWidth).withHeight(height).withFlex(flex);
        column.items.add(margin >= 0 ? item.withMargin(tab.marginPreset(margin)) : item);
    };
    for (int index : {F::sourceMaxPercentile, F::sourceMinPercentile})
        if (auto* slider = controls.getSlider(index))
            slider->setTextValueSuffix("%");
    add(owned.sourceRangeComboBox, rowHeight, 0.0f, -1);
    add(nullptr, 4.0f, 0.0f, -1);
    add(controls.getSlider(F::sourceMaxPercentile), rowHeight, 0.0f, -1);
    // With zero height and a flex of 1, the range control takes whatever height the fixed items
    // leave. That puts it between the maximum slider above and the minimum slider below.
    add(owned.sourcePercentileRange, 0.0f, 1.0f, 7);
    add(controls.getSlider(F::sourceMinPercentile), rowHeight, 0.0f, -1);
    add(nullptr, 4.0f, 0.0f, -1);
    column.performLayout(bounds);
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getColumnThreshold(juce::Rectangle<float>& area)
{
    const auto bounds = takeLeftStrip(area);
    auto& column = sideColumn();
    // Peak types and the other types have separate threshold parameters, so switching type shows
    // another stored value and does not convert the first one.
    const int index = isPeakLoudnessType() ? F::thresholdDBFS : F::thresholdLUFS;
    addCaptionedSideSlider(column, "Threshold", index, getLoudnessTypeUnits());
    column.performLayout(bounds);
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getColumnDistribution(juce::Rectangle<float>& area)
{
    // The strip is taken before the range type is known. For a type that neither branch handles
    // the column stays empty, but the area shrinks all the same and the rest of the page keeps its
    // position.
    const auto bounds = takeRightStrip(area);
    auto& column = sideColumn();
    const auto units = getLoudnessTypeUnits();
    const int type = engine.getInt(I::distributionRangeType);
    if (type == DistributionRangeTypes::minMax)
    {
        column.items.add(sliderItem(F::distributionMax, units).withFlex(0.0f).withWidth(sideItemWidth));
        auto range = owned.distributionRange != nullptr ? juce::FlexItem(*owned.distributionRange) : juce::FlexItem();
        if (owned.distributionRange != nullptr)
            owned.distributionRange->setVisible(true);
        // The range control grows to fill the height between the two sliders. If it does not
        // exist, an empty flexible item keeps the sliders at the top and bottom.
        column.items.add(range.withWidth(sideItemWidth).withFlex(1.0f).withMargin(tab.marginPreset(7)));
        column.items.add(sliderItem(F::distributionMin, units).withFlex(0.0f).withWidth(sideItemWidth));
    }
    else if (type == DistributionRangeTypes::loudnessRange)
    {
        // The explicit int conversions give both pairs the same type, which the braced list needs
        // in order to be deduced.
        for (const auto& [caption, index] :
             {std::pair{"Loudness", int(F::distributionLoudness)}, std::pair{"Range", int(F::distributionRange)}})
            addCaptionedSideSlider(column, caption, index, units, sideSliderMaxHeight);
    }
    column.performLayout(bounds);
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getColumnRatio(juce::Rectangle<float>& area)
{
    const auto bounds = takeRightStrip(area);
    auto& column = sideColumn();
    const int type = engine.getInt(I::dynamicsType);
    using namespace DynamicsTypes;
    // The test relies on the four compression and expansion types being consecutive values, with
    // compressionDownward first and expansionUpward last. A new type placed between them would be
    // given ratio sliders too. Outside this range the column is empty, though its strip is still
    // taken.
    if (type >= compressionDownward && type <= expansionUpward)
    {
        const bool compression = type == compressionDownward || type == compressionUpward;
        const int ratioIndex = compression ? F::ratioCompress : F::ratioExpand;
        // Downward types pull the level down and so use the negative limit; upward types raise it
        // and use the positive one. Upward expansion, for example, pairs ratioExpand with
        // maxRangePositive.
        const int rangeIndex = (type == compressionDownward || type == expansionDownward) ? F::maxRangeNegative
                                                                                          : F::maxRangePositive;
        if (auto* ratio = controls.getSlider(ratioIndex))
        {
            if (compression)
            {
                // The two functions must be changed as a pair, since the text that one writes is
                // what the other has to read back when the user edits it.
                ratio->textFromValueFunction = [](double value) { return formatRatioToOne(value); };
                ratio->valueFromTextFunction = [](const juce::String& text) { return parseRatioToOne(text); };
            }
            else
            {
                ratio->textFromValueFunction = [](double value) { return formatOneToRatio(value); };
                ratio->valueFromTextFunction = [](const juce::String& text) { return parseOneToRatio(text); };
            }
            // Assigning the functions does not redraw the text box, so without this call the old
            // text would stay until the value next changes.
            ratio->updateText();
        }
        column.items.add(empty(sideItemWidth, 4.0f));
        addCaptionedSideSlider(column, "Ratio", ratioIndex, {}, sideSliderMaxHeight);
        addCaptionedSideSlider(column, "Max Range", rangeIndex, getLoudnessTypeUnits(), sideSliderMaxHeight);
    }
    column.performLayout(bounds);
    return column;
}

//==============================================================================
// Feature rows and sections

void LoudnessFeatureRows::getRowGroupHeaderLink(const std::string& groupName, bool withLink, bool hosted)
{
    // This row is laid out here and not returned, because it sits over the header of an existing
    // group and not inside a section.
    auto& row = tab.pushRow();
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    auto& standard = tab.getStandardTab();
    if (withLink)
    {
        auto* link = standard.getHyperlink(PluginWebAddresses::website, PluginWebAddresses::website);
        link->setVisible(true);
        row.items.add(empty(8.0f));
        row.items.add(juce::FlexItem(*link).withHeight(rowHeight).withWidth(240.0f));
    }
    row.items.add(spacer());
    if (hosted)
    {
        if (auto* toggle = controls.getButton(B::sidechain))
        {
            toggle->setVisible(true);
            row.items.add(
                LoudnessGuiTab::makeTextWidthItem(*toggle, LoudnessGuiTab::TextMeasure::button).withHeight(rowHeight));
        }
        // The gap belongs to the hosted layout and is added even when the toggle does not exist.
        row.items.add(empty(8.0f));
    }
    // The group shares its area with this row, so it is moved behind its siblings to keep it from
    // covering the controls.
    if (auto* group = standard.getGroup(groupName, {}))
        group->toBack();
    row.performLayout(tab.getGroupBoundsOffset(groupName, -7.0f));
}

// Turns a position on the page into a meter kind. Position 0 is the integrated kind (5) and
// position 2 the momentary kind (0). A position beyond the end is clamped, so 9 gives the last
// entry, 3. The table holds each kind once, and the limit 5 must follow its length.
int LoudnessFeatureRows::limiterTypeAt(int position)
{
    static constexpr int order[] = {5, 1, 0, 2, 4, 3};
    return order[juce::jlimit(0, 5, position)];
}

juce::FlexBox& LoudnessFeatureRows::getSectionLimiterType(int position)
{
    const int kind = limiterTypeAt(position);
    const auto keys = limiterKeysOf(kind);
    // The name is made from the unlinked form of the type, so the captions do not change with the
    // channel link.
    const auto typeName = juce::String::fromUTF8(
        PluginParams::getLoudnessTypeStr(PluginParams::toLoudnessType(kind, false)));
    // A limiter that is switched off is only dimmed. Its sliders are enabled by separate rules, so
    // its values can be set before it is switched on.
    const float alpha = engine.getBool(keys.enable) ? 1.0f : 0.25f;

    auto& column = tab.pushColumn();
    // Adds one captioned slider row with a gap of 6 above it. The caption and slider share the
    // same alpha, while only the slider takes the enabled flag.
    const auto addRow = [&](int floatIndex, bool enabled) {
        auto& row = tab.pushRow();
        auto caption = tab.getFloatParamLabelItem(floatIndex, typeName.toRawUTF8(), sideItemWidth);
        if (caption.associatedComponent != nullptr)
        {
            caption.associatedComponent->setAlpha(alpha);
            caption.associatedComponent->setVisible(true);
        }
        row.items.add(caption.withHeight(rowHeight));
        row.items.add(empty(4.0f));
        if (auto* slider = controls.getSlider(floatIndex))
        {
            slider->setEnabled(enabled);
            slider->setAlpha(alpha);
        }
        row.items.add(sliderItem(floatIndex, {}));
        column.items.add(empty(0.0f, 6.0f));
        column.items.add(juce::FlexItem(row).withHeight(rowHeight));
    };
    if (auto* attack = controls.getSlider(keys.attack))
    {
        showStoreValue(*attack, keys.attack);
        applyHostRange(*attack, keys.attack);
    }
    addRow(keys.threshold, true);
    // While the threshold link is on, the ceiling slider cannot be edited on its own.
    addRow(keys.ceiling, !engine.getBool(keys.thresholdLink));
    // An attack time needs samples to work with, so the slider is disabled when the attack budget
    // is zero.
    addRow(keys.attack, LoudnessTimeQuantities::attackBudgetSamples(engine) > 0);
    return column;
}

// Serves four cases, attack or release and gate or dynamics, with one layout: the mode box on top
// and a pair of sliders below it.
juce::FlexBox& LoudnessFeatureRows::getSectionAttackReleaseUnits(bool attack, bool gate)
{
    auto& column = tab.pushColumn();
    auto& row = tab.pushRow();
    const auto addPair = [&](int first, int second, const juce::String& suffix) {
        row.items.add(sliderItem(first, suffix));
        row.items.add(empty(4.0f));
        row.items.add(sliderItem(second, suffix));
    };
    // The gate has its own mode parameters, with values from GateModes, while the others use
    // TimeUnits. The number read below therefore has to be interpreted according to the gate flag.
    const int modeIndex = gate ? (attack ? I::gateAttackMode : I::gateReleaseMode)
                               : (attack ? I::attackUnits : I::releaseUnits);
    if (auto* box = controls.getComboBox(modeIndex))
    {
        box->setVisible(true);
        column.items.add(juce::FlexItem(*box).withHeight(rowHeight));
    }
    const int mode = engine.getInt(modeIndex);
    if (gate)
    {
        const int first = attack ? F::gateAttackMs : F::gateReleaseMs;
        const int second = attack ? F::gateAttackHoldMs : F::gateReleaseHoldMs;
        addPair(first, second, " ms");
        // The gate shows the same two millisecond sliders in every mode and only disables them
        // outside the two millisecond modes.
        for (int index : {first, second})
            if (auto* slider = controls.getSlider(index))
                slider->setEnabled(mode == GateModes::ms || mode == GateModes::msSoft);
    }
    else
    {
        // Attack and release keys run parallel in the float bank.
        const int offset = attack ? 0 : F::release - F::attack;
        // Hold keys get their own offset because they need not be as far apart as the main ones.
        // If release stood 8 places after attack, the release key in milliseconds would be
        // attackMs + 8, so every unit must keep the spacing of the first one.
        const int holdOffset = attack ? 0 : F::releaseHold - F::attackHold;
        switch (mode)
        {
            case TimeUnits::samples: addPair(F::attack + offset, F::attackHold + holdOffset, " smp"); break;
            case TimeUnits::ms: addPair(F::attackMs + offset, F::attackHoldMs + holdOffset, " ms"); break;
            // The second slider of this pair is the other half of the beat value and not a hold
            // time, so it moves by offset and not by holdOffset.
            case TimeUnits::beats: addPair(F::attackBeatsNum + offset, F::attackBeatsDen + offset, {}); break;
            case TimeUnits::lookahead:
                addPair(F::attackLookaheadPercent + offset, F::attackHoldLookaheadPercent + holdOffset, "%");
                break;
            default: break;
        }
    }
    // The row is added even if the mode matched no case, so the section keeps its height with an
    // empty line under the mode box.
    column.items.add(juce::FlexItem(row).withHeight(rowHeight));
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getSectionGroupArrangement()
{
    auto& standard = tab.getStandardTab();
    // Fetching a group also makes it visible, so a group is shown here only when the current mode
    // gives it a place.
    const auto group = [&](const char* title) {
        auto* box = standard.getGroup(title, {});
        box->setVisible(true);
        return juce::FlexItem(*box).withMargin(tab.marginPreset(0));
    };
    auto& outer = tab.pushColumn();
    const int mode = engine.getInt(I::trueGainModeV2);
    // When steering by gain, Dynamics runs down the full height on the right, and Contour shares
    // the left column with Visualization.
    if (TrueGainModes::steersByGain(mode))
    {
        auto& row = tab.pushRow();
        auto& left = tab.pushColumn();
        left.items.add(group("Visualization").withFlex(1.0f));
        left.items.add(juce::FlexItem().withHeight(8.0f));
        left.items.add(group("Contour").withMinHeight(74.0f));
        row.items.add(juce::FlexItem(left).withFlex(1.0f).withMargin(tab.marginPreset(0)));
        row.items.add(group("Dynamics").withWidth(108.0f));
        outer.items.add(juce::FlexItem(row).withFlex(1.0f));
    }
    else if (TrueGainModes::steersBySpl(mode))
    {
        auto& top = tab.pushRow();
        top.items.add(group("Visualization").withFlex(1.0f));
        top.items.add(group("Dynamics").withWidth(108.0f));
        outer.items.add(juce::FlexItem(top).withFlex(1.0f).withMargin(tab.marginPreset(0)));
        outer.items.add(juce::FlexItem().withHeight(8.0f));
        outer.items.add(group("Contour").withMinHeight(100.0f));
    }
    return outer;
}

juce::FlexBox& LoudnessFeatureRows::getSectionGainRows(bool withContourWeight, bool withReferenceSpl)
{
    auto& column = tab.pushColumn();
    // Rows appear in the order in which they are added, so leaving out an optional row moves the
    // later ones up.
    const auto add = [&](juce::FlexBox& row) {
        column.items.add(juce::FlexItem(row).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    };
    if (withContourWeight)
        add(getRowContourWeight());
    if (withReferenceSpl)
        add(getRowReferenceSpl());
    add(getRowOutputGain());
    add(getRowAttackRelease());
    return column;
}

//==============================================================================
// True gain and reference SPL

juce::FlexBox& LoudnessFeatureRows::getColumnTrueGain()
{
    auto& column = tab.pushColumn();
    auto& captionRow = tab.pushRow();
    auto& sliderRow = tab.pushRow();
    auto* caption = tab.getStandardTab().getLabel(PluginParams::getFloatLabel(F::trueGainV3), "");
    caption->setJustificationType(juce::Justification::centred);
    caption->setVisible(true);
    // The range, value and enabled state are settled here, before the slider is placed.
    refreshTrueGainSlider();
    captionRow.items.add(juce::FlexItem(*caption).withHeight(rowHeight).withFlex(1.0f));
    if (auto* slider = controls.getSlider(F::trueGainV3))
    {
        slider->setVisible(true);
        sliderRow.items.add(juce::FlexItem(*slider).withFlex(1.0f));
    }
    column.items.add(juce::FlexItem(captionRow).withHeight(rowHeight));
    column.items.add(juce::FlexItem(sliderRow).withFlex(1.0f));
    return column;
}

// Fits the slider to the limits stored in the engine and moves its value inside them. It needs no
// layout, so it can also run on its own when a limit or the gain changes.
void LoudnessFeatureRows::refreshTrueGainSlider()
{
    auto* slider = controls.getSlider(F::trueGainV3);
    if (slider == nullptr)
        return;
    slider->setTextValueSuffix(" dB");
    const float value = engine.getFloat(F::trueGainV3);
    const float lo = engine.getFloat(F::trueGainMin);
    const float hi = engine.getFloat(F::trueGainMax);
    // The lower limit is tested first, then the upper one. With limits -6 and 6, a stored 8
    // becomes 6.
    float target = value < lo ? lo : std::min(hi, value);
    // Values within a hundredth of zero become exactly zero, so 0.006 is shown as 0.
    if (std::abs(target) < 0.01f)
        target = 0.0f;
    // The step is the single-precision 0.01, as the host parameter's.
    const double step = static_cast<double>(0.01f);
    double start = lo, end = hi;
    // When the limits meet there is nothing to choose, yet the slider still needs a range of some
    // width. Limits of -3 and -3 become -3.01 to -2.99, and the slider is disabled.
    const bool collapsed = lo == hi || std::abs(lo - hi) < 0.01f;
    if (collapsed)
    {
        start = lo - 0.01f;
        end = hi + 0.01f;
    }
    slider->setRange(start, end, step);
    slider->setEnabled(!collapsed);
    // Zero can be the midpoint only if it lies strictly inside the range. For -20 to 10 this puts
    // 0 dB in the middle of the travel; a range on one side of zero goes back to linear, which
    // also clears a skew set earlier.
    if (start < 0.0 && end > 0.0)
        slider->setSkewFactorFromMidPoint(0.0);
    else
        slider->setSkewFactor(1.0, false);
    // Clamped a second time because snapping to zero can leave the range. With limits 0.005 and 6
    // and a value of 0.005, the target snaps to 0 and is brought back to 0.005 here.
    const double shown = target < start ? start : std::min(static_cast<double>(target), end);
    // Listeners are told at once, but only if the value differs in single precision, the precision
    // the engine returns. Comparing doubles would report rounding differences as changes.
    if (static_cast<float>(slider->getValue()) != static_cast<float>(shown))
        slider->setValue(shown, juce::sendNotificationSync);
    controls.refreshSlider(F::trueGainV3);
}

juce::FlexBox& LoudnessFeatureRows::getRowReferenceSpl()
{
    auto& row = tab.pushRow();
    auto* slider = controls.getSlider(F::referenceSPL);
    if (slider != nullptr)
    {
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::TextBoxLeft, false, 90, 22);
        // With velocity mode off, dragging follows the position of the pointer and not its speed.
        slider->setVelocityBasedMode(false);
        showStoreValue(*slider, F::referenceSPL);
    }
    // Sets the suffix and the enabled state of both controls, so those rules live in one place for
    // building and for later updates.
    refreshReferenceSplRow();
    row.items.add(captionItem(PluginParams::getFloatLabel(F::referenceSPL), captionWidth));
    if (slider != nullptr)
    {
        slider->setVisible(true);
        row.items.add(juce::FlexItem(*slider).withHeight(rowHeight).withFlex(1.0f).withMargin(tab.marginPreset(2)));
    }
    if (owned.referenceSplComboBox != nullptr)
    {
        owned.referenceSplComboBox->setVisible(true);
        row.items.add(juce::FlexItem(*owned.referenceSplComboBox)
                          .withHeight(rowHeight)
                          .withWidth(250.0f)
                          .withMargin(tab.marginPreset(0)));
    }
    return row;
}

// Touches only the suffix and the enabled state, not the layout, so it can run when playback of
// the calibration signal starts or stops without rebuilding the row.
void LoudnessFeatureRows::refreshReferenceSplRow()
{
    const int signal = engine.getInt(I::calibrationSignalTypeV2);
    // A headphone dialog plays at the level it was made for: the reference cannot change under it.
    const bool enabled = CalibrationSignalTypes::isHeadphoneDialog(signal) ? !engine.getPlayCalibrationSignal() : true;
    if (auto* slider = controls.getSlider(F::referenceSPL))
    {
        slider->setTextValueSuffix(" dB");
        slider->setEnabled(enabled);
    }
    if (owned.referenceSplComboBox != nullptr)
        owned.referenceSplComboBox->setEnabled(enabled);
}

juce::FlexItem LoudnessFeatureRows::getItemAdaptiveSpl()
{
    auto& box = tab.pushRow();
    auto* group = tab.getStandardTab().getGroup("Adaptive SPL", {});
    group->setVisible(true);
    box.items.add(juce::FlexItem(*group).withFlex(1.0f));
    // The budget adds 26 to the height. getSectionLookaheadBudget uses the same test to add its
    // lookahead row, so the two conditions should change together.
    const float height = engine.getLookaheadBudget() > 0 ? 78.0f : 52.0f;
    return juce::FlexItem(box).withMinHeight(height).withMargin(tab.marginPreset(0));
}

// Stacks the thin groups and the time sections from top to bottom. The order of the calls is the
// order on the page, and the mode decides what comes before and after the two time sections.
juce::FlexBox& LoudnessFeatureRows::getSectionTrueGainGroups()
{
    auto& column = tab.pushColumn();
    column.alignItems = juce::FlexBox::AlignItems::flexEnd;
    const auto margin = tab.marginPreset(0);
    const auto item = [&](juce::FlexItem content) { return content.withWidth(sideItemWidth).withMargin(margin); };
    // An item without height, so that only its margin takes up room.
    const auto gap = [&] { column.items.add(item(juce::FlexItem().withHeight(0.0f))); };
    const auto group = [&](const char* name) {
        // These thin group boxes belong to the tab that builds the section.
        auto* box = tab.getGroup(name, {});
        box->setVisible(true);
        column.items.add(item(juce::FlexItem(*box).withHeight(8.0f)));
    };
    const int mode = engine.getInt(I::trueGainModeV2);
    if (TrueGainModes::steersByGain(mode))
    {
        // When steering by gain, the true gain column shares the flexible height equally with the
        // two time sections, a third each. In the other modes the time sections get half each.
        column.items.add(item(juce::FlexItem(getColumnTrueGain()).withFlex(1.0f)));
        group("trueGainRight0");
    }
    else if (TrueGainModes::steersBySpl(mode))
    {
        gap();
        group("trueGainRight0");
    }
    gap();
    column.items.add(item(juce::FlexItem(getSectionAttackReleaseTime(true)).withFlex(1.0f)));
    group("trueGainRight1");
    gap();
    column.items.add(item(juce::FlexItem(getSectionAttackReleaseTime(false)).withFlex(1.0f)));
    // Only steering by SPL closes the column with a third thin group, matching the gap and group
    // it opened with.
    if (TrueGainModes::steersBySpl(mode))
    {
        group("trueGainRight2");
        gap();
    }
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getSectionTrueGainRange()
{
    auto& column = tab.pushColumn();
    const auto add = [&](juce::FlexBox& row) {
        column.items.add(juce::FlexItem(row).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    };
    add(getRowReferenceSpl());
    const int mode = engine.getInt(I::trueGainModeV2);
    // The target row exists only when steering by SPL, so the range row moves up one place in the
    // other modes.
    if (TrueGainModes::steersBySpl(mode))
    {
        auto& target = tab.pushRow();
        target.items.add(captionItem("Target SPL", captionWidth));
        if (auto* slider = controls.getSlider(F::targetSPL))
        {
            slider->setTextBoxStyle(juce::Slider::TextBoxLeft, false, 90, 22);
            target.items.add(sliderItem(F::targetSPL, " dB").withMargin(tab.marginPreset(2)));
        }
        if (owned.targetSplComboBox != nullptr)
        {
            owned.targetSplComboBox->setVisible(true);
            target.items.add(juce::FlexItem(*owned.targetSplComboBox).withHeight(rowHeight).withWidth(250.0f));
        }
        add(target);
    }
    // These two parameters are the limits that refreshTrueGainSlider reads, so after an edit here
    // the true gain slider needs a refresh.
    add(captionedRow("TrueGain range", {{F::trueGainMin, 2}, {F::trueGainMax, 2}}, " dB"));
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getSectionLookaheadBudget()
{
    auto& column = tab.pushColumn();
    // Without a lookahead budget the lookahead row is left out altogether, and the offset range
    // becomes the first row.
    if (engine.getLookaheadBudget() > 0)
        column.items.add(juce::FlexItem(getRowLookahead()).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    column.items.add(juce::FlexItem(getRowSplOffsetRange()).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getSectionLimiter()
{
    auto& column = tab.pushColumn();
    // As in getSectionAdaptive, the rows are all built before the first is used, so their
    // addresses must stay valid while the tab pushes more.
    for (auto* row : {&getRowLimiterThreshold(), &getRowLimiterCeiling(), &getRowLimiterLookahead()})
        column.items.add(juce::FlexItem(*row).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    return column;
}

// Builds the common range row: caption, minimum, range control, maximum, then an optional toggle
// and combo box. Each component pointer may be null.
juce::FlexBox& LoudnessFeatureRows::getRowRange(int floatIndex, juce::Slider* minSlider, juce::Component* range,
                                                juce::Slider* maxSlider, juce::Component* toggle,
                                                juce::Component* comboBox, const juce::String& suffix)
{
    auto& row = tab.pushRow();
    row.items.add(
        tab.getFloatParamLabelItem(floatIndex, "", 110.0f).withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    row.items.add(empty(4.0f).withMargin(tab.marginPreset(0)));
    const auto textBoxItem = [&](juce::Slider* slider, int margin) {
        // An absent slider becomes an item of zero width, so the rest of the row closes up.
        if (slider == nullptr)
            return empty(0.0f);
        slider->setTextValueSuffix(suffix);
        slider->setVisible(true);
        return juce::FlexItem(*slider)
            .withHeight(rowHeight)
            .withWidth(static_cast<float>(slider->getTextBoxWidth()))
            .withMargin(tab.marginPreset(margin));
    };
    row.items.add(textBoxItem(minSlider, 3));
    // The middle item is added even without a range control. Being flexible, it keeps the maximum
    // and all that follows at the right end.
    auto middle = range != nullptr ? juce::FlexItem(*range) : juce::FlexItem();
    if (range != nullptr)
        range->setVisible(true);
    row.items.add(middle.withHeight(rowHeight).withFlex(1.0f).withMargin(tab.marginPreset(4)));
    row.items.add(textBoxItem(maxSlider, 5));
    if (toggle != nullptr)
    {
        toggle->setVisible(true);
        row.items.add(juce::FlexItem(*toggle).withHeight(rowHeight).withWidth(70.0f).withMargin(tab.marginPreset(0)));
        row.items.add(empty(4.0f).withMargin(tab.marginPreset(0)));
    }
    if (comboBox != nullptr)
    {
        comboBox->setVisible(true);
        row.items.add(
            juce::FlexItem(*comboBox).withHeight(rowHeight).withWidth(250.0f).withMargin(tab.marginPreset(0)));
    }
    return row;
}

// Chooses between the two parameter sets of a signal by the current loudness type. The learn
// toggle is shared, while the range combo box appears only for types that are not peak types.
juce::FlexBox& LoudnessFeatureRows::getRowSignalRange(const SignalRange& signal)
{
    const auto units = getLoudnessTypeUnits();
    if (isPeakLoudnessType())
        return getRowRange(signal.minDbfs, controls.getSlider(signal.minDbfs), signal.dbfsRange,
                           controls.getSlider(signal.maxDbfs), controls.getButton(signal.learn), nullptr, units);
    return getRowRange(signal.minLufs, controls.getSlider(signal.minLufs), signal.lufsRange,
                       controls.getSlider(signal.maxLufs), controls.getButton(signal.learn), signal.rangeComboBox,
                       units);
}

juce::FlexBox& LoudnessFeatureRows::getRowSourceRange()
{
    // The source range matters only for source-to-target dynamics. Other types get an empty row
    // and not a null, so callers can place the result without a check.
    if (engine.getInt(I::dynamicsType) != DynamicsTypes::sourceToTarget)
        return tab.pushRow();
    // The members are filled by position: minimum before maximum, dBFS before LUFS, then the learn
    // key and the controls. The keys are all integers, so a swapped pair would compile and edit
    // the wrong parameter.
    return getRowSignalRange({F::sourceMinDBFS, F::sourceMaxDBFS, F::sourceMinLUFS, F::sourceMaxLUFS, B::learnSource,
                              owned.sourceDbfsRange, owned.sourceLufsRange, owned.sourceRangeComboBox});
}

juce::FlexBox& LoudnessFeatureRows::getRowTargetRange()
{
    // Follows the same order as the source row, but has no check of the dynamics type, so the
    // target range is shown for all of them.
    return getRowSignalRange({F::targetMinDBFS, F::targetMaxDBFS, F::targetMinLUFS, F::targetMaxLUFS, B::learnTarget,
                              owned.targetDbfsRange, owned.targetLufsRange, owned.targetRangeComboBox});
}

juce::FlexBox& LoudnessFeatureRows::getSectionTargetRange()
{
    auto& column = tab.pushColumn();
    column.items.add(juce::FlexItem(getRowTargetRange()).withHeight(26.0f));
    return column;
}

juce::FlexBox& LoudnessFeatureRows::getSectionRanges()
{
    auto& column = tab.pushColumn();
    // The source row keeps its height of 26 even when it is empty, so the target row stays in the
    // same place whatever the dynamics type.
    column.items.add(juce::FlexItem(getRowSourceRange()).withHeight(26.0f));
    column.items.add(juce::FlexItem(getRowTargetRange()).withHeight(26.0f));
    return column;
}

juce::String LoudnessFeatureRows::getLoudnessTypeUnits() const
{
    // Read from the engine at each call, so a label built after a type change gets the new units.
    return LoudnessParams::getLoudnessTypeUnitsStr(engine.getInt(I::loudnessTypeV2));
}

// Decides between the dBFS and LUFS parameters for the threshold column and the signal range rows,
// which therefore switch together.
bool LoudnessFeatureRows::isPeakLoudnessType() const
{
    return PluginParams::isPeakType(engine.getInt(I::loudnessTypeV2));
}
