// The LoudnessFeatureRows set-up of the limiter pages' persistent buttons and the timing row of
// the feature layouts.
#include "qel_loudness/pages/LoudnessFeatureRows.h"

#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "qel_loudness/pages/LoudnessRowMetrics.h"

using namespace LoudnessRowMetrics;

using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

void LoudnessFeatureRows::setupLinkButton(juce::TextButton* button, int boolIndex, const char* onTag,
                                          const char* offTag)
{
    if (button == nullptr)
        return;
    button->setTooltip(juce::String::fromUTF8(PluginParams::getBoolDescription(boolIndex)));
    // The click reads the store when it happens. The button lives in the main content's component
    // manager and may outlive these rows (a detach deletes them); the engine outlives both.
    button->onClick = [store = &engine, boolIndex] { store->setBool(boolIndex, !store->getBool(boolIndex), false); };
    button->setButtonText(getIconGlyph(engine.getBool(boolIndex) ? onTag : offTag));
}

int LoudnessFeatureRows::setupPageLimiting()
{
    auto& standard = tab.getStandardTab();
    int enabledPosition = -1;
    for (int position = 0; position < limiterKindCount; ++position)
    {
        // Bank offsets of the kind: the float and bool banks list the six kinds in one order.
        const int kind = limiterTypeAt(position);
        const int channelLink = B::channelLinkMomentary + kind;
        const int thresholdLink = B::thresholdLinkMomentary + kind;
        setupLinkButton(standard.getBoolParamIconButton(channelLink, "<link_off>", "channel"), channelLink, "<link>",
                        "<link_off>");
        setupLinkButton(standard.getBoolParamIconButton(thresholdLink, "<sync_disabled>", "threshold"), thresholdLink,
                        "<sync>", "<sync_disabled>");

        const auto units = LoudnessParams::getLoudnessTypeUnitsStr(PluginParams::toLoudnessType(kind, false));
        for (const int floatIndex : {F::limiterThresholdMomentary + kind, F::limiterCeilingMomentary + kind})
            if (auto* slider = controls.getSlider(floatIndex))
                slider->setTextValueSuffix(units);
        if (auto* attack = controls.getSlider(F::limiterAttackMomentary + kind))
            attack->setTextValueSuffix(" ms");

        // Several kinds on: the last one in the tab order wins.
        if (engine.getBool(B::enableMomentary + kind))
            enabledPosition = position;
    }
    return enabledPosition;
}

void LoudnessFeatureRows::setupPageLimiter()
{
    setupLinkButton(tab.getStandardTab().getBoolParamIconButton(B::thresholdLink, "<sync_disabled>", ""),
                    B::thresholdLink, "<sync>", "<sync_disabled>");
}

juce::FlexBox& LoudnessFeatureRows::getRowTiming()
{
    auto& row = tab.pushRow();
    auto* timing = controls.getComboBox(I::timingModeV3);
    if (timing != nullptr)
    {
        timing->setVisible(true);
        row.items.add(juce::FlexItem(*timing).withHeight(rowHeight).withFlex(1.0f));
    }
    else
    {
        row.items.add(spacer());
    }
    row.items.add(empty(5.0f));
    // The tab's own toggles: a product without them keeps their room, so the columns line up
    // with rows that have them.
    if (auto* link = owned.linkToggle)
    {
        const bool linked = engine.getBool(B::channelLink);
        link->setToggleState(linked, juce::dontSendNotification);
        link->setButtonText(getIconGlyph(linked ? "<link>" : "<link_off>"));
        link->setVisible(true);
        row.items.add(juce::FlexItem(*link).withHeight(rowHeight).withWidth(timingToggleWidth));
    }
    else
    {
        row.items.add(empty(timingToggleWidth));
    }
    row.items.add(empty(5.0f));
    if (auto* lowLatency = owned.lowLatencyButton)
    {
        syncLowLatencyButton(*lowLatency, engine.getBool(B::timingLowLatency));
        lowLatency->setVisible(true);
        row.items.add(juce::FlexItem(*lowLatency).withHeight(rowHeight).withWidth(timingToggleWidth));
    }
    else
    {
        row.items.add(empty(timingToggleWidth));
    }
    return row;
}

juce::FlexBox& LoudnessFeatureRows::getSectionTiming()
{
    auto& column = tab.pushColumn();
    tab.addTitledSection(column, "Timing", juce::FlexItem(getRowTiming()), false);
    return column;
}
