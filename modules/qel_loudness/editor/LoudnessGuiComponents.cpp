/*
 * Chooses a slider shape for each float parameter, builds the sliders, and connects the editor's
 * controls to the parameter store and the host. A style follows one path: index to SliderKind to a
 * row of sliderLooks. The constructor makes the controls and then joins the store as a listener;
 * initialiseControls comes later and fills in stored values, look-and-feel keys and attachments.
 * After that the store calls back through paramsReset and the three change hooks, which may run on
 * any thread. A reset that arrives off the message thread is handed over through the atomic flag
 * lookaheadDoubleClickStale.
 */
#include "qel_loudness/editor/LoudnessGuiComponents.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessCaptureOverlayRecord.h"
#include "qel_loudness/editor/LoudnessDragSnapSlider.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <mutex>

namespace
{
using F = PluginParamFloat;
using Kind = LoudnessGuiComponents::SliderKind;

// One exception to the horizontal default. The table is searched from the front, so if an index
// were listed twice its first entry would decide.
struct KindEntry
{
    int index;
    Kind kind;
};

// Every float that is not listed here is a plain horizontal slider.
constexpr KindEntry sliderKinds[] = {
    {F::attack, Kind::rotary},
    {F::attackMs, Kind::rotary},
    {F::attackBeatsNum, Kind::rotary},
    {F::attackBeatsDen, Kind::rotary},
    {F::attackLookaheadRatio, Kind::rotary},
    {F::attackLookaheadPercent, Kind::rotary},
    {F::release, Kind::rotary},
    {F::releaseMs, Kind::rotary},
    {F::releaseBeatsNum, Kind::rotary},
    {F::releaseBeatsDen, Kind::rotary},
    {F::releaseLookaheadRatio, Kind::rotary},
    {F::releaseLookaheadPercent, Kind::rotary},
    {F::knee, Kind::rotary},
    {F::attackRate, Kind::rotary},
    {F::releaseRate, Kind::rotary},
    {F::attackHold, Kind::rotary},
    {F::attackHoldMs, Kind::rotary},
    {F::attackHoldLookaheadRatio, Kind::rotary},
    {F::attackHoldLookaheadPercent, Kind::rotary},
    {F::releaseHold, Kind::rotary},
    {F::releaseHoldMs, Kind::rotary},
    {F::releaseHoldLookaheadRatio, Kind::rotary},
    {F::releaseHoldLookaheadPercent, Kind::rotary},
    {F::outputGainV2, Kind::rotary},
    {F::trueGain, Kind::rotary},
    {F::trueGainV2, Kind::rotary},
    {F::trueGainV3, Kind::rotary},
    {F::distributionSkew, Kind::rotary},
    {F::maxRangePositive, Kind::rotary},
    {F::maxRangeNegative, Kind::rotary},
    {F::gateAttackMs, Kind::rotary},
    {F::gateReleaseMs, Kind::rotary},
    {F::gateAttackHoldMs, Kind::rotary},
    {F::gateReleaseHoldMs, Kind::rotary},

    {F::dryWet, Kind::rotary},
    {F::ratioCompress, Kind::rotary},
    {F::ratioExpand, Kind::rotary},
    {F::distributionLoudness, Kind::rotary},
    {F::distributionRange, Kind::rotary},
    {F::eqUtilLpFreq, Kind::rotary},
    {F::eqUtilHpFreq, Kind::rotary},
    {F::eqUtilLpQ, Kind::rotary},
    {F::eqUtilHpQ, Kind::rotary},
    // The eight bands' frequency, gain and Q (three runs of eight indices) are added by range below.

    {F::targetLoudness, Kind::rotaryWide},
    {F::targetLoudnessV2, Kind::rotaryWide},
    {F::targetTolerance, Kind::rotaryWide},
    {F::secondaryLoudness, Kind::rotaryWide},
    {F::secondaryTolerance, Kind::rotaryWide},
    {F::syncOffset, Kind::rotaryWide},

    {F::inputGainV2, Kind::verticalTextBelow},
    {F::thresholdLUFS, Kind::verticalTextBelow},
    {F::thresholdDBFS, Kind::verticalTextBelow},
    {F::lowLevelThreshold, Kind::verticalTextBelow},
    {F::sidechainThreshold, Kind::verticalTextBelow},
    {F::lookaheadPercent, Kind::verticalTextBelow},

    {F::sourceMinPercentile, Kind::verticalTextAbove},
    {F::sourceMaxPercentile, Kind::verticalTextAbove},
    {F::distributionMin, Kind::verticalTextAbove},
    {F::distributionMax, Kind::verticalTextAbove},

    {F::sourceMinLUFS, Kind::textBoxOnly},
    {F::sourceMaxLUFS, Kind::textBoxOnly},
    {F::targetMinLUFS, Kind::textBoxOnly},
    {F::targetMaxLUFS, Kind::textBoxOnly},
    {F::sourceMinDBFS, Kind::textBoxOnly},
    {F::sourceMaxDBFS, Kind::textBoxOnly},
    {F::targetMinDBFS, Kind::textBoxOnly},
    {F::targetMaxDBFS, Kind::textBoxOnly},
    {F::loudnessMin, Kind::textBoxOnly},
    {F::loudnessMax, Kind::textBoxOnly},
    {F::deltaMin, Kind::textBoxOnly},
    {F::deltaMax, Kind::textBoxOnly},

    {F::lookaheadMs, Kind::horizontalTextBelow},
    {F::lookaheadMsV2, Kind::horizontalTextBelow},
    {F::syncAlignmentMs, Kind::horizontalTextRight},
};

// Relies on the 24 band indices being contiguous, from the first band's frequency to the eighth
// band's Q. A float inserted inside that run would become rotary as well.
bool isEqBandRotary(int index)
{
    return index >= F::eqBand1Freq && index <= F::eqBand8Q;
}

// Style and text box of each kind, in the order of SliderKind. Every text box is editable.
struct SliderLook
{
    juce::Slider::SliderStyle style;
    juce::Slider::TextEntryBoxPosition textBox;
    int textBoxWidth;
    // The height matters for the linear kinds alone: createRotarySlider sets its own 20, so
    // changing it in the two rotary rows has no effect.
    int textBoxHeight;
};

// Indexed by the enumerator's number, so a new kind needs its row at the same position. For
// example thresholdLUFS is verticalTextBelow, number 2, and gets the third row: linear vertical
// with a 90 x 22 box below.
constexpr SliderLook sliderLooks[] = {
    {juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 90, 20},
    {juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 110, 20},
    {juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 90, 22},
    {juce::Slider::LinearVertical, juce::Slider::TextBoxAbove, 90, 22},
    {juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 100, 22},
    {juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow, 90, 22},
    {juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 90, 22},
    {juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 90, 22},
};

const SliderLook& lookOf(Kind kind)
{
    return sliderLooks[static_cast<size_t>(kind)];
}
} // namespace

// Gives an answer for every index: the band range is tested first, then the table, and whatever is
// found in neither is horizontal. So knee is rotary through the table, while eqBand1Freq is rotary
// without being listed.
LoudnessGuiComponents::SliderKind LoudnessGuiComponents::getSliderKind(int floatIndex)
{
    if (isEqBandRotary(floatIndex))
        return Kind::rotary;
    for (const auto& entry : sliderKinds)
        if (entry.index == floatIndex)
            return entry.kind;
    return Kind::horizontal;
}

// Judges by the style in the look table and not by the kind's name. So rotaryWide gives 110, but
// verticalTextBelow gives 0 although its text box is 90 wide; createFloatSliders uses that 0 as
// the sign of a linear slider.
int LoudnessGuiComponents::getRotaryTextBoxWidth(SliderKind kind)
{
    const auto& look = lookOf(kind);
    return look.style == juce::Slider::RotaryHorizontalVerticalDrag ? look.textBoxWidth : 0;
}

LoudnessGuiComponents::LoudnessGuiComponents(LoudnessAudioProcessor& owningProcessor, juce::Component& parent)
    : LoudnessInterfaceObserver("LoudnessGuiComponents"),
      PluginGuiParameterComponents(&owningProcessor, &parent, false), processor(owningProcessor),
      listenedStore(owningProcessor.getParams())
{
    createFloatSliders(parent);
    createIntComboBoxes(owningProcessor, &parent);
    // The run mode is read (and cached) here, so the hooks never read it first on the audio thread.
    (void) isCaptureMode();
    // Joined last, because from here on another thread may call the hooks. By then the sliders and
    // combo boxes exist and the run mode is cached.
    listenedStore.addListener(this);
}

LoudnessGuiComponents::~LoudnessGuiComponents()
{
    // Must happen in the destructor's body: afterwards the members and then the base classes are
    // destroyed, and a hook arriving during that time would reach a partly destroyed object.
    listenedStore.removeListener(this);
}

std::unique_ptr<juce::Slider> LoudnessGuiComponents::createRotarySlider(int, int textBoxWidth, bool velocityDrag)
{
    auto slider = std::make_unique<LoudnessDragSnapSlider>();
    slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, textBoxWidth, 20);
    // In velocity mode the value follows how fast the mouse is dragged instead of how far it has
    // moved.
    slider->setVelocityBasedMode(velocityDrag);
    return slider;
}

void LoudnessGuiComponents::createFloatSliders(juce::Component& parent)
{
    auto& settings = LoudnessDisplaySettings::get();
    std::lock_guard lock(settings.mutex);
    // Read once under the lock, so all rotary sliders made in the loop share one drag mode.
    const bool velocityDrag = settings.velocitySensitiveKnobs;
    for (int i = 0; i < numFloats; ++i)
    {
        const auto kind = getSliderKind(i);
        std::unique_ptr<juce::Slider> slider;
        if (const int width = getRotaryTextBoxWidth(kind); width > 0)
            slider = createRotarySlider(i, width, velocityDrag);
        else
        {
            const auto& look = lookOf(kind);
            slider = std::make_unique<LoudnessDragSnapSlider>();
            slider->setSliderStyle(look.style);
            slider->setTextBoxStyle(look.textBox, false, look.textBoxWidth, look.textBoxHeight);
        }
        // Ownership is given away here, so the local pointer must not be used afterwards; the
        // properties below go through the returned one.
        auto* installed = setSlider(i, std::move(slider), &parent);
        // The style and text side are the same as a plain horizontal slider's, so the property
        // carries the distinction along with the component.
        if (kind == Kind::textBoxOnly)
            installed->getProperties().set("textboxOnly", true);
        // Does not depend on the kind: a threshold is marked whatever the shape of its slider.
        if (PluginParams::isThresholdParam(i))
            installed->getProperties().set("minRelative", true);
    }
}

void LoudnessGuiComponents::initialiseControls()
{
    const auto& store = processor.getParams();
    for (int i = 0; i < numFloats; ++i)
        if (auto* slider = getSlider(i))
        {
            // The value changes at once, while the slider's listeners are told later from the
            // message loop.
            slider->setValue(store.getFloat(i), juce::sendNotificationAsync);
            slider->setWantsKeyboardFocus(true);
            // Covers every float numbered from sourceR to outputB, so a parameter inserted between
            // them is marked as condensed too.
            if (i >= F::sourceR && i <= F::outputB)
                slider->getProperties().set("condensed", true);
        }
    for (int i = 0; i < numInts; ++i)
        if (auto* box = getComboBox(i))
        {
            applyKey(box, PluginLookAndFeelManager::outputKey);
            box->setWantsKeyboardFocus(true);
            // The stored int is a zero-based position in the list, not an item ID. A position
            // outside the list leaves nothing selected.
            box->setSelectedItemIndex(store.getInt(i), juce::sendNotificationAsync);
        }
    for (int i = 0; i < numBools; ++i)
        applyKey(getButton(i), PluginLookAndFeelManager::normalKey);
    for (int i = 0; i < numFloats; ++i)
        applyKey(getSlider(i), PluginLookAndFeelManager::sourceKey);
    updateParameterAttachments(processor, processor.getParams());
}

void LoudnessGuiComponents::applyKey(juce::Component* component, int key)
{
    PluginLookAndFeelManager::applyKey(lookAndFeelManager, component, key);
}

void LoudnessGuiComponents::updateParameterAttachments(LoudnessAudioProcessor& owningProcessor, PluginParams& store)
{
    using Mode = AttachmentMode;
    // A linked control would write each edit straight to its host parameter, which the
    // latency-deferred ones must not do before Apply. That is why none of the three callbacks
    // answers attach for them.
    createAttachments(
        owningProcessor,
        [&store](int index, juce::Slider&) {
            return store.isLatencyDeferredParamFloat(index) ? Mode::detach : Mode::attach;
        },
        [&store](int index, juce::ComboBox&) {
            return store.isLatencyDeferredParamInt(index) ? Mode::skip : Mode::attach;
        },
        [&store](int index) { return store.isLatencyDeferredParamBool(index) ? Mode::skip : Mode::attach; });
}

void LoudnessGuiComponents::updateLookaheadDoubleClickValue()
{
    // Cleared before the value is read. If another thread resets the parameters after this line,
    // it sets the flag again and the next sync repeats the update; clearing it at the end could
    // wipe out that newer request and keep an old value.
    lookaheadDoubleClickStale.store(false);
    if (auto* slider = getSlider(F::lookaheadMsV2))
        slider->setDoubleClickReturnValue(true, processor.getParams().getFloat(F::lookaheadMsV2),
                                          juce::ModifierKeys::altModifier);
}

void LoudnessGuiComponents::applyPendingLookaheadDoubleClickValue()
{
    // LoudnessGuiStandard::syncControls calls this on each pass, so with nothing pending the cost
    // is one atomic load.
    if (lookaheadDoubleClickStale.load())
        updateLookaheadDoubleClickValue();
}

void LoudnessGuiComponents::paramsReset()
{
    // existsAndIsCurrentThread also answers false when there is no message manager, and does not
    // create one. That case takes the flag path as well.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateLookaheadDoubleClickValue();
    else
        lookaheadDoubleClickStale.store(true);
}

void LoudnessGuiComponents::recordFloatCaptureRegion(int index)
{
    // A change from another thread is dropped here, not kept for later as in paramsReset, so that
    // change adds no region.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* slider = getSlider(index))
        recordControlCaptureRegion(*slider, sliderCaptureArea(*slider), PluginParams::getFloatKey(index));
}

void LoudnessGuiComponents::recordIntCaptureRegion(int index)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    // A parameter without a combo box records nothing.
    if (auto* box = getComboBox(index))
        recordControlCaptureRegion(*box, box->getBounds(), PluginParams::getIntKey(index));
}

void LoudnessGuiComponents::recordBoolCaptureRegion(int index)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (auto* button = getButton(index))
        recordControlCaptureRegion(*button, button->getBounds(), PluginParams::getBoolKey(index));
}

// Outside capture runs (every host) the hooks return at once: they also run on the audio thread.
void LoudnessGuiComponents::floatParamChanged(int index, float, float, bool)
{
    if (isCaptureMode())
        recordFloatCaptureRegion(index);
}

void LoudnessGuiComponents::intParamChanged(int index, int, int, bool)
{
    if (isCaptureMode())
        recordIntCaptureRegion(index);
}

void LoudnessGuiComponents::boolParamChanged(int index, bool, bool, bool)
{
    if (isCaptureMode())
        recordBoolCaptureRegion(index);
}
