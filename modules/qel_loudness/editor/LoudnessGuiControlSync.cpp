// The main GUI's refresh path: the parameter hooks (any thread) mark the changed parameters, and
// the message thread's sync pulls them into the controls and decides what asks for a rebuild.

#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessSliderRange.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/params/LoudnessParamGroups.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// Bools after whose change the page is built again (the page layouts read them).
bool boolAsksForRebuild(int index)
{
    // The cases are single bools and the default covers one contiguous run, both ends included. A
    // bool added between timingLowLatency and enableIntegrated therefore asks for a rebuild
    // without being listed.
    switch (index)
    {
        case B::delayCompensation:
        case B::miniMode:
        case B::showThresholds:
        case B::showStats:
        case B::showAxis:
        case B::showAltAxis:
        case B::showPeakMeter:
        case B::learnSource:
        case B::learnTarget:
        case B::hostBPM:
        case B::applyGain:
        case B::thresholdLink:
        case B::playCalibrationSignal:
        case B::showHistoryPeak:
        case B::showSpectrumPeak:
        case B::showCompanion: return true;
        default: return index >= B::timingLowLatency && index <= B::enableIntegrated;
    }
}

// The eight band switches must stay contiguous and in band order; updateEqControlStates also
// reaches them by adding the band number to the first.
bool isEqEnableBool(int index)
{
    return index == B::eqUtilLpEnabled || index == B::eqUtilHpEnabled
           || (index >= B::eqBand1Enabled && index <= B::eqBand8Enabled);
}

// Takes null so that callers can pass a looked-up control directly, whether or not the parameter
// has one.
void enableIf(juce::Component* component, bool enabled)
{
    if (component != nullptr)
        component->setEnabled(enabled);
}
} // namespace

//==============================================================================
// Parameter hooks

void LoudnessGuiStandard::markDirty(LoudnessControlRefresh::Kind kind, int index, bool sync)
{
    // A mark holds the kind and the index but no value; syncControls reads the value from the
    // store when it pulls the mark. With sync false the callback does nothing, and the mark waits
    // for a sync that something else brings about.
    dirty.markDirty(kind, index, [this, sync] {
        if (sync && listeningTo != nullptr)
            listeningTo->callListeners([](LoudnessListener& listener) { listener.refreshRequested(); });
    });
}

// The discard is only noted here and is carried out by handleCommandMessage. It is noted before
// the parameter is marked, so a sync set off by the mark already finds it and drops the staged
// edits first.
void LoudnessGuiStandard::floatParamChanged(int index, float, float, bool)
{
    // Staged latency edits are stale now; the button belongs to the message thread.
    if (listeningTo != nullptr && listeningTo->isLatencyParamFloat(index))
        dirty.requestDiscard();
    // The transient floats change with every block: their sliders catch up with the next sync.
    markDirty(LoudnessControlRefresh::Kind::floatParam, index,
              index != F::gainReduction && index != F::gainChangeWrite);
}

void LoudnessGuiStandard::intParamChanged(int index, int, int, bool)
{
    markDirty(LoudnessControlRefresh::Kind::intParam, index, true);
}

void LoudnessGuiStandard::boolParamChanged(int index, bool, bool, bool)
{
    markDirty(LoudnessControlRefresh::Kind::boolParam, index, true);
}

void LoudnessGuiStandard::optimizationStateChanged(int, int)
{
    // Nothing is marked dirty, since no parameter has changed; the listeners are just asked for a
    // refresh.
    if (listeningTo != nullptr)
        listeningTo->callListeners([](LoudnessListener& listener) { listener.refreshRequested(); });
}

void LoudnessGuiStandard::requestRebuild()
{
    // While pullingForLayout is set the request is dropped, not queued, so whoever sets the flag
    // must see to the layout itself.
    if (listeningTo != nullptr && !pullingForLayout)
        listeningTo->callListeners([](LoudnessListener& listener) { listener.rebuildRequested(); });
}

void LoudnessGuiStandard::requestEditorRebuild()
{
    // Goes straight to the editor, so unlike requestRebuild it is not held back by
    // pullingForLayout.
    if (editor != nullptr)
        editor->requestRefresh();
}

//==============================================================================
// Control synchronisation

void LoudnessGuiStandard::syncFloatControl(int index, float value)
{
    auto* parameter = processor.getFloatParameter(index);
    auto* slider = components.getSlider(index);
    // The true-gain sliders take neither range nor value from the block below, but their value
    // still reaches ranges further down.
    const bool trueGain = index == F::trueGain || index == F::trueGainV2 || index == F::trueGainV3;
    if (parameter != nullptr && slider != nullptr && !trueGain)
    {
        const auto& host = parameter->getNormalisableRange();
        if (const auto range = LoudnessSliderRange::fromHostRange(host.start, host.end, host.interval))
        {
            // The range must be set before the value, because a slider clamps to the range it has.
            // With an old range of 0 to 10, a value of 20 set first would end up as 10.
            slider->setRange(range->start, range->end, range->interval);
            // A NaN or infinite value is not shown; the slider keeps what it had. Setting it
            // without notification keeps the sync from being taken for a user's edit and written
            // back.
            if (std::isfinite(value))
                slider->setValue(value, juce::dontSendNotification);
            if (range->fixed)
                slider->setEnabled(false);
        }
    }
    // Stands outside the block above, so it also runs for floats that have no host parameter or no
    // slider.
    ranges.setSliderValue(index, value);
    if (inGroup(LoudnessParamGroups::themeColourFloats, index) && lookAndFeelManager != nullptr)
    {
        for (int key = 0; key < PluginLookAndFeelManager::numKeys; ++key)
            lookAndFeelManager->refreshLookAndFeel(key);
        // Colours reach beyond the current page, so the editor is asked for a refresh here, not
        // just the page.
        requestEditorRebuild();
    }
}

void LoudnessGuiStandard::syncIntControl(int index, int value)
{
    // The source and target sliders are switched to the new type before the rebuild is requested
    // below.
    if (index == I::loudnessTypeV2)
        ranges.syncSourceTargetSliders(value);
    if (auto* box = components.getComboBox(index))
        box->setSelectedItemIndex(value, juce::dontSendNotification);
    // updateRateModeControls ends with its own rebuild request, so either way an int change asks
    // for exactly one.
    if (index == I::rateMode)
        updateRateModeControls(value);
    else
        requestRebuild();
}

void LoudnessGuiStandard::syncBoolControl(int index, bool value)
{
    auto* button = components.getButton(index);
    // Automatic ranges lock the manual ones: with value true, the three range sliders and the
    // floats behind them are disabled, and with false they are enabled again.
    if (index == B::rangeAuto)
    {
        for (const int slot : {LoudnessGuiRanges::loudness, LoudnessGuiRanges::delta, LoudnessGuiRanges::sample})
            enableIf(ranges.getSlider(slot), !value);
        if (button != nullptr)
            button->setToggleState(value, juce::dontSendNotification);
        // Walks the indices in numeric order, so every float between loudnessMin and sampleMax is
        // affected.
        for (int i = F::loudnessMin; i <= F::sampleMax; ++i)
            enableIf(components.getSlider(i), !value);
        requestRebuild();
        return;
    }
    if (button != nullptr)
        button->setToggleState(value, juce::dontSendNotification);
    if (isEqEnableBool(index))
    {
        // The value is not passed on: the method reads all the switches from the store again.
        updateEqControlStates();
        requestRebuild();
    }
    else if (index == B::compensationLearn)
    {
        enableIf(components.getSlider(F::compensationGainDeltaDb), !value);
        requestRebuild();
    }
    else if (boolAsksForRebuild(index))
        requestRebuild();
}

// Sets the state of both utility filters and all eight bands, whichever switch changed. Repeating
// it is harmless, as the result depends on the store alone.
void LoudnessGuiStandard::updateEqControlStates()
{
    const auto& store = processor.getParams();
    const bool lowPass = store.getBool(B::eqUtilLpEnabled);
    enableIf(components.getSlider(F::eqUtilLpFreq), lowPass);
    enableIf(components.getSlider(F::eqUtilLpQ), lowPass);
    enableIf(components.getComboBox(I::eqUtilLpSlope), lowPass);
    const bool highPass = store.getBool(B::eqUtilHpEnabled);
    enableIf(components.getSlider(F::eqUtilHpFreq), highPass);
    enableIf(components.getSlider(F::eqUtilHpQ), highPass);
    enableIf(components.getComboBox(I::eqUtilHpSlope), highPass);
    for (int band = 0; band < 8; ++band)
    {
        // The band counts from 0 and is added to the first band's index in each run: band 2 reads
        // the third switch and sets the third type, frequency, gain and Q. Every run must keep the
        // same band order.
        const bool on = store.getBool(B::eqBand1Enabled + band);
        enableIf(components.getComboBox(I::eqBand1Type + band), on);
        enableIf(components.getSlider(F::eqBand1Freq + band), on);
        enableIf(components.getSlider(F::eqBand1Gain + band), on);
        enableIf(components.getSlider(F::eqBand1Q + band), on);
    }
}

// With RateModes::fixed the time controls are disabled and the rates enabled; with RateModes::off
// it is the other way round. For any other mode both sets are enabled.
void LoudnessGuiStandard::updateRateModeControls(int rateMode)
{
    static constexpr int timedFloats[] = {F::attack,
                                          F::attackMs,
                                          F::attackBeatsNum,
                                          F::attackBeatsDen,
                                          F::attackLookaheadPercent,
                                          F::release,
                                          F::releaseMs,
                                          F::releaseBeatsNum,
                                          F::releaseBeatsDen,
                                          F::releaseLookaheadPercent,
                                          F::attackHold,
                                          F::attackHoldMs,
                                          F::attackHoldLookaheadPercent,
                                          F::releaseHold,
                                          F::releaseHoldMs,
                                          F::releaseHoldLookaheadPercent};
    // A fixed rate replaces the attack and release times; without a rate limit there is no rate.
    const bool timed = rateMode != RateModes::fixed;
    const bool rated = rateMode != RateModes::off;
    for (const int index : timedFloats)
        enableIf(components.getSlider(index), timed);
    enableIf(components.getComboBox(I::attackUnits), timed);
    enableIf(components.getComboBox(I::releaseUnits), timed);
    enableIf(components.getSlider(F::attackRate), rated);
    enableIf(components.getSlider(F::releaseRate), rated);
    requestRebuild();
}

//==============================================================================
// Refresh

void LoudnessGuiStandard::handleCommandMessage(int command)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (dirty.takeDiscardRequest())
        staged.pressDiscard();
    // The discard above runs first and for any command, so a sync or rebuild starts with the
    // staged edits already dropped.
    if (command == LoudnessAudioProcessorEditor::syncCommand)
        syncControls();
    else if (command == LoudnessAudioProcessorEditor::rebuildCommand)
        refreshLayout();
}

// Does nothing until the GUI is built. As it returns before pulling, the marks made until then are
// kept for a later sync.
void LoudnessGuiStandard::syncControls()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!guiBuilt)
        return;
    // A bar showing another tab than the remembered one selects it again (its hook stores the same
    // index and lays the page out, which syncs again and finds the bars equal).
    const std::pair<TabBar*, int> bars[] = {{mainTabBar.get(), mainTab},
                                            {limiterTabBar.get(), limiterTab},
                                            {gateTabBar.get(), gateTab},
                                            {levelerTabBar.get(), levelerTab},
                                            {ballisticsTabBar.get(), ballisticsTab}};
    // A remembered index the bar does not have is skipped. So a mainTab of -1, which stands for
    // the loudness-window page, leaves the main bar as it is.
    for (const auto& [bar, remembered] : bars)
        if (bar != nullptr && bar->getCurrentTabIndex() != remembered
            && juce::isPositiveAndBelow(remembered, bar->getNumTabs()))
            bar->setCurrentTabIndex(remembered, true);
    components.applyPendingLookaheadDoubleClickValue();

    const auto& store = processor.getParams();
    // Values are read at this moment, so several changes to one parameter between two syncs show
    // up as its latest value.
    dirty.pullDirty([&](LoudnessControlRefresh::Kind kind, int i) {
        switch (kind)
        {
            case LoudnessControlRefresh::Kind::floatParam: syncFloatControl(i, store.getFloat(i)); break;
            case LoudnessControlRefresh::Kind::intParam: syncIntControl(i, store.getInt(i)); break;
            case LoudnessControlRefresh::Kind::boolParam: syncBoolControl(i, store.getBool(i)); break;
        }
    });
    // From here on the work is done on every sync, even if no parameter was marked.
    presetTheme.updatePresetComboBox(false);
    presetTheme.updateThemeComboBox(false);
    for (int kind = 0; kind < RangePresetKinds::count; ++kind)
        presetTheme.applyRangePreset(kind);
}
