#include "qel_common/processor/PluginAudioParameterState.h"

#include "qel_common/state/PluginStateValues.h"
#include "qel_common/state/PluginValueTreeXml.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
using Kind = PluginHostParamKind;

juce::String fromUtf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

bool isOneOf(int index, std::initializer_list<int> indices)
{
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

bool isInRange(int index, int first, int last)
{
    return index >= first && index <= last;
}

// Float parameters that JUCE should mark as meta parameters (superseded forms and parameters that
// drive others).
bool isMetaFloat(int index)
{
    return isInRange(index, 4, 7) || isOneOf(index, {21, 27, 38, 44, 48, 72, 74, 77, 78, 98, 99})
           || isInRange(index, 107, 110) || isInRange(index, 123, 128) || isInRange(index, 135, 138)
           || isOneOf(index, {147, 148});
}

bool isMetaInt(int index)
{
    return isOneOf(index, {1, 2, 7, 14, 18, 19, 27, 28, 38, 42, 43, 44, 48, 65, 66, 67, 69});
}

bool isMetaBool(int index)
{
    return isOneOf(index, {PluginParamBool::timingLowLatency, PluginParamBool::compensationLearn});
}

juce::AudioProcessorParameter::Category getFloatCategory(int index)
{
    switch (index)
    {
        case PluginParamFloat::inputGainV2: return juce::AudioProcessorParameter::inputGain;
        case PluginParamFloat::outputGainV2: return juce::AudioProcessorParameter::outputGain;
        case PluginParamFloat::gainReduction: return juce::AudioProcessorParameter::compressorLimiterGainReductionMeter;
        default: return juce::AudioProcessorParameter::genericParameter;
    }
}

// One row of the host registration. The row order is the host order; it is part of every host
// project that automates the plug-in and must never change.
struct Registration
{
    Kind kind;
    int index;
    float min, max, step;
    bool automatable = true;
    bool symmetricSkew = false;
    bool pluginHostOnly = false; // skipped in the standalone application
};

constexpr Registration floatRow(int index, float min, float max, float step)
{
    return {Kind::Float, index, min, max, step};
}

constexpr Registration intRow(int index, int max)
{
    return {Kind::Int, index, 0.0f, static_cast<float>(max), 1.0f};
}

constexpr Registration boolRow(int index)
{
    return {Kind::Bool, index, 0.0f, 1.0f, 1.0f};
}

constexpr Registration notAutomatable(Registration row)
{
    row.automatable = false;
    return row;
}

constexpr Registration pluginHostOnly(Registration row)
{
    row.pluginHostOnly = true;
    return row;
}

constexpr Registration symmetric(Registration row)
{
    row.symmetricSkew = true;
    return row;
}

using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

constexpr Registration registrations[] = {
    notAutomatable(intRow(I::blockSizeUnits, 2)),
    intRow(I::historyLengthUnits, 2),
    intRow(I::historyLengthUnitsV2, 3),
    intRow(I::deltaFieldType, 5),
    intRow(I::layoutSourceMode, 4),
    intRow(I::layoutTargetMode, 4),
    intRow(I::layoutOutputMode, 4),
    intRow(I::rasterOrientation, 1),
    intRow(I::rasterType, 1),
    intRow(I::fftWindowSize, 9),
    intRow(I::fftWindowType, 4),
    intRow(I::fftScaleType, 2),
    intRow(I::fftScaleTypeV2, 3),
    intRow(I::channelMode, 1),
    intRow(I::channelIndex, 127),
    floatRow(F::historyLength, 128.0f, 441000.0f, 1.0f),
    floatRow(F::historyLengthSecs, 0.01f, 10.0f, 0.01f),
    floatRow(F::historyLengthMins, 0.01f, 20.0f, 0.01f),
    floatRow(F::historyLengthBeatsNum, 1.0f, 16.0f, 0.01f),
    floatRow(F::historyLengthBeatsDen, 1.0f, 16.0f, 0.01f),
    floatRow(F::sourceR, 0.0f, 255.0f, 1.0f),
    floatRow(F::sourceG, 0.0f, 255.0f, 1.0f),
    floatRow(F::sourceB, 0.0f, 255.0f, 1.0f),
    floatRow(F::normalR, 0.0f, 255.0f, 1.0f),
    floatRow(F::normalG, 0.0f, 255.0f, 1.0f),
    floatRow(F::normalB, 0.0f, 255.0f, 1.0f),
    floatRow(F::targetR, 0.0f, 255.0f, 1.0f),
    floatRow(F::targetG, 0.0f, 255.0f, 1.0f),
    floatRow(F::targetB, 0.0f, 255.0f, 1.0f),
    floatRow(F::outputR, 0.0f, 255.0f, 1.0f),
    floatRow(F::outputG, 0.0f, 255.0f, 1.0f),
    floatRow(F::outputB, 0.0f, 255.0f, 1.0f),
    floatRow(F::bucketSize, 1.0f, 64.0f, 0.01f),
    floatRow(F::deltaX, -20.0f, 20.0f, 0.001f),
    floatRow(F::deltaY, -20.0f, 20.0f, 0.001f),
    floatRow(F::deltaT, -20.0f, 20.0f, 0.001f),
    floatRow(F::shaderParam1, 0.0f, 1.0f, 0.001f),
    floatRow(F::shaderParam2, 0.0f, 1.0f, 0.001f),
    floatRow(F::shaderParam3, 0.0f, 1.0f, 0.001f),
    floatRow(F::panelParam1, 0.0f, 1.0f, 0.001f),
    floatRow(F::panelParam2, 0.0f, 1.0f, 0.001f),
    floatRow(F::panelParam3, 0.0f, 1.0f, 0.001f),
    floatRow(F::bpm, 60.0f, 200.0f, 1.0f),
    notAutomatable(floatRow(F::blockSize, 32.0f, 2048.0f, 1.0f)),
    notAutomatable(floatRow(F::blockSizeMs, 0.1f, 40.0f, 0.01f)),
    notAutomatable(floatRow(F::blockSizeBeatsNum, 1.0f, 64.0f, 0.01f)),
    notAutomatable(floatRow(F::blockSizeBeatsDen, 1.0f, 64.0f, 0.01f)),
    floatRow(F::loudnessMin, -160.0f, 40.0f, 0.01f),
    floatRow(F::loudnessMax, -160.0f, 40.0f, 0.01f),
    floatRow(F::kaiserBeta, 0.0f, 14.0f, 0.01f),
    floatRow(F::inputGain, -24.0f, 24.0f, 0.01f),
    symmetric(floatRow(F::inputGainV2, -24.0f, 24.0f, 0.01f)),
    boolRow(B::deltaField),
    boolRow(B::barMode),
    boolRow(B::preferDark),
    boolRow(B::showAxis),
    boolRow(B::showAxisLines),
    boolRow(B::hostBPM),
    boolRow(B::showAltAxis),
    boolRow(B::showAltAxisLines),
    boolRow(B::showSpectrumPeak),
    pluginHostOnly(notAutomatable(boolRow(B::delayCompensation))),
    boolRow(B::showPeakMeter),
    boolRow(B::snapshotEnableSrc),
    boolRow(B::snapshotEnableTrg),
    boolRow(B::snapshotEnableOut),
    boolRow(B::snapshotFillSrc),
    boolRow(B::snapshotFillTrg),
    boolRow(B::snapshotFillOut),
    boolRow(B::snapshotShowSrc),
    boolRow(B::snapshotShowTrg),
    boolRow(B::snapshotShowOut),
    boolRow(B::milkMode),
    pluginHostOnly(boolRow(B::sidechain)),
    boolRow(B::liveMonitoring),
    pluginHostOnly(boolRow(B::resetOnPlay)),
    boolRow(B::histogramHold),
    boolRow(B::rangeAuto),
    boolRow(B::rangePerPanel),
};

// Restores an atomic flag on every exit of a scope, exceptions included.
class ScopedFlag
{
public:
    ScopedFlag(std::atomic<bool>& flagToSet, bool value)
        : flag(flagToSet), previous(flagToSet.exchange(value, std::memory_order_relaxed))
    {}
    ~ScopedFlag() { flag.store(previous, std::memory_order_relaxed); }

private:
    std::atomic<bool>& flag;
    const bool previous;
    JUCE_DECLARE_NON_COPYABLE(ScopedFlag)
};

// False for an index without a slot of its kind; otherwise true, after mirroring the range into
// the store when the store has the index too (setRange).
template <typename SetRange>
bool claimSlot(int index, int slotCount, int storeCount, SetRange setRange)
{
    if (!juce::isPositiveAndBelow(index, slotCount))
        return false;
    if (juce::isPositiveAndBelow(index, storeCount))
        setRange();
    return true;
}

// Writes a value to a registered host parameter (false, nothing written, for none) with the
// no-undo flag held at noUndo for the write's notifications.
template <typename Parameter, typename Value>
bool assignHostValue(Parameter* parameter, Value value, std::atomic<bool>& noUndoFlag, bool noUndo)
{
    if (parameter == nullptr)
        return false;
    ScopedFlag scopedNoUndo(noUndoFlag, noUndo);
    *parameter = value;
    return true;
}

template <typename Parameter>
Parameter* getRegistered(const std::vector<Parameter*>& parameters, int index)
{
    return juce::isPositiveAndBelow(index, static_cast<int>(parameters.size())) ? parameters[static_cast<size_t>(index)]
                                                                                : nullptr;
}

int getMapped(const std::vector<int>& map, int hostIndex)
{
    return juce::isPositiveAndBelow(hostIndex, static_cast<int>(map.size())) ? map[static_cast<size_t>(hostIndex)] : -1;
}

float getPlainDefault(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

// A host parameter's plain value; JUCE keeps it snapped to the range.
float getPlainValue(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getValue());
}

int roundHalfEven(float value)
{
    return static_cast<int>(std::nearbyint(value));
}
} // namespace

PluginAudioParameterState::PluginAudioParameterState(juce::AudioProcessor& processorToUse, int floatCount, int intCount,
                                                     int boolCount)
    : processor(processorToUse), floatParameters(static_cast<size_t>(juce::jmax(0, floatCount)), nullptr),
      intParameters(static_cast<size_t>(juce::jmax(0, intCount)), nullptr),
      boolParameters(static_cast<size_t>(juce::jmax(0, boolCount)), nullptr),
      valueTreeState(processorToUse, &undoManager),
      resyncSlots(juce::jmax(0, floatCount) + juce::jmax(0, intCount) + juce::jmax(0, boolCount)),
      hostResyncs(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(resyncSlots)))
{}

PluginAudioParameterState::~PluginAudioParameterState()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
    if (getStateTree().isValid())
        getStateTree().removeListener(this);
}

void PluginAudioParameterState::setStateType(const juce::Identifier& type)
{
    auto& tree = getStateTree();
    if (tree.isValid())
        tree.removeListener(this);
    tree = juce::ValueTree(type);
    tree.addListener(this);
}

void PluginAudioParameterState::setMillisecondClock(std::function<juce::uint32()> clock)
{
    millisecondClock = std::move(clock);
}

// ---- Registration ----------------------------------------------------------------------------

void PluginAudioParameterState::registerParameter(juce::RangedAudioParameter* parameter, std::vector<int>& hostMap,
                                                  int index)
{
    processor.addParameter(parameter); // the processor owns it from here on
    parameter->addListener(this);
    const auto hostIndex = parameter->getParameterIndex();
    for (auto* map : {&hostToFloat, &hostToInt, &hostToBool})
        if (static_cast<int>(map->size()) <= hostIndex)
            map->resize(static_cast<size_t>(hostIndex) + 1, -1);
    hostMap[static_cast<size_t>(hostIndex)] = index;
}

void PluginAudioParameterState::addFloatParameter(PluginParams& store, int index, bool automatable, bool symmetricSkew,
                                                  float min, float max, float interval, float skewCentre)
{
    if (!claimSlot(index, getNumFloatSlots(), PluginParamFloat::Count,
                   [&] { store.setFloatRange(index, min, max, interval); }))
        return;

    juce::NormalisableRange<float> range(min, max, interval, symmetricSkew ? 0.5f : 1.0f, symmetricSkew);
    if (std::isfinite(skewCentre))
    {
        range.setSkewForCentre(skewCentre); // leaves the symmetric flag as it was
        range.symmetricSkew = false;
    }

    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withAutomatable(automatable)
                                .withMeta(isMetaFloat(index))
                                .withCategory(getFloatCategory(index));
    auto* parameter = new juce::AudioParameterFloat(juce::ParameterID(PluginParams::getFloatKey(index), 1),
                                                    fromUtf8(PluginParams::getFloatName(index)), range,
                                                    store.getFloat(index), attributes);
    floatParameters[static_cast<size_t>(index)] = parameter;
    registerParameter(parameter, hostToFloat, index);
}

void PluginAudioParameterState::addIntParameter(PluginParams& store, int index, int min, int max, bool automatable)
{
    if (!claimSlot(index, getNumIntSlots(), PluginParamInt::Count, [&] { store.setIntRange(index, min, max); }))
        return;

    const auto attributes = juce::AudioParameterIntAttributes().withAutomatable(automatable).withMeta(isMetaInt(index));
    auto* parameter = new juce::AudioParameterInt(juce::ParameterID(PluginParams::getIntKey(index), 1),
                                                  fromUtf8(PluginParams::getIntName(index)), min, max,
                                                  store.getInt(index), attributes);
    intParameters[static_cast<size_t>(index)] = parameter;
    registerParameter(parameter, hostToInt, index);
}

void PluginAudioParameterState::addBoolParameter(PluginParams& store, int index, bool automatable)
{
    if (!claimSlot(index, getNumBoolSlots(), PluginParamBool::Count, [&] { store.setBoolRange(index, false, true); }))
        return;

    const auto attributes =
        juce::AudioParameterBoolAttributes().withAutomatable(automatable).withMeta(isMetaBool(index));
    auto* parameter = new juce::AudioParameterBool(juce::ParameterID(PluginParams::getBoolKey(index), 1),
                                                   fromUtf8(PluginParams::getBoolName(index)), store.getBool(index),
                                                   attributes);
    boolParameters[static_cast<size_t>(index)] = parameter;
    registerParameter(parameter, hostToBool, index);
}

void PluginAudioParameterState::addParameters(PluginParams& store)
{
    const bool standalone = PluginParams::isRunningAsStandaloneApplication();
    for (const auto& row : registrations)
    {
        if (row.pluginHostOnly && standalone)
            continue;
        switch (row.kind)
        {
            case Kind::Float:
                addFloatParameter(store, row.index, row.automatable, row.symmetricSkew, row.min, row.max, row.step);
                break;
            case Kind::Int:
                addIntParameter(store, row.index, static_cast<int>(row.min), static_cast<int>(row.max),
                                row.automatable);
                break;
            case Kind::Bool: addBoolParameter(store, row.index, row.automatable); break;
        }
    }
}

// ---- Store to host ---------------------------------------------------------------------------

float PluginAudioParameterState::snapToRange(const juce::NormalisableRange<float>& range, float value)
{
    if (range.interval > 0.0f)
        value = range.start + range.interval * std::floor((value - range.start) / range.interval + 0.5f);
    if (!(range.start < range.end))
        return range.start;
    return value < range.start ? range.start : (range.end < value ? range.end : value);
}

bool PluginAudioParameterState::setHostFloat(int index, float value, bool noUndo)
{
    auto* parameter = getFloatParameter(index);
    if (parameter == nullptr)
        return false;
    ScopedFlag scopedNoUndo(noUndoFlag, noUndo);
    const auto snapped = snapToRange(parameter->range, value);
    // A NaN in the store must not reach the host, whose automation would record it.
    if (!std::isnan(snapped))
        *parameter = snapped;
    return true;
}

bool PluginAudioParameterState::setHostInt(int index, int value, bool noUndo)
{
    return assignHostValue(getIntParameter(index), value, noUndoFlag, noUndo);
}

bool PluginAudioParameterState::setHostBool(int index, bool value, bool noUndo)
{
    return assignHostValue(getBoolParameter(index), value, noUndoFlag, noUndo);
}

// ---- The host told from the message thread ------------------------------------------------------

void PluginAudioParameterState::requestHostResync(int hostIndex) noexcept
{
    if (!juce::isPositiveAndBelow(hostIndex, resyncSlots))
        return;
    hostResyncs[static_cast<size_t>(hostIndex)].store(true, std::memory_order_release);
    hostResyncsDue.store(true, std::memory_order_release);
}

bool PluginAudioParameterState::hostShowsStoreValue(int hostIndex, const PluginParams& store) const
{
    const auto lookup = lookUpHostIndex(hostIndex);
    if (lookup.parameter == nullptr)
        return false;
    switch (lookup.kind)
    {
        case Kind::Float:
        {
            const auto shown = snapToRange(lookup.parameter->getNormalisableRange(), store.getFloat(lookup.index));
            return std::isnan(shown) || getPlainValue(*lookup.parameter) == shown;
        }
        case Kind::Int: return roundHalfEven(getPlainValue(*lookup.parameter)) == store.getInt(lookup.index);
        case Kind::Bool: return (lookup.parameter->getValue() >= 0.5f) == store.getBool(lookup.index);
    }
    return false;
}

void PluginAudioParameterState::resyncHostParameters(const PluginParams& store)
{
    if (!hostResyncsDue.exchange(false, std::memory_order_acq_rel))
        return;
    for (int hostIndex = 0; hostIndex < resyncSlots; ++hostIndex)
    {
        if (!hostResyncs[static_cast<size_t>(hostIndex)].exchange(false, std::memory_order_acq_rel))
            continue;
        const auto lookup = lookUpHostIndex(hostIndex);
        if (lookup.parameter == nullptr)
            continue;
        if (!hostShowsStoreValue(hostIndex, store))
        {
            switch (lookup.kind)
            {
                case Kind::Float: setHostFloat(lookup.index, store.getFloat(lookup.index), true); break;
                case Kind::Int: setHostInt(lookup.index, store.getInt(lookup.index), true); break;
                case Kind::Bool: setHostBool(lookup.index, store.getBool(lookup.index), true); break;
            }
            continue;
        }
        // The parameter holds the value, so setting it would tell nobody: its listeners (the
        // plug-in wrapper among them, which tells the host) hear it again instead.
        ScopedFlag scopedNoUndo(noUndoFlag, true);
        lookup.parameter->sendValueChangedMessageToListeners(lookup.parameter->getValue());
    }
}

// ---- Queries ---------------------------------------------------------------------------------

float PluginAudioParameterState::getHostFloatDefault(int index, float fallback) const
{
    const auto* parameter = getFloatParameter(index);
    return parameter != nullptr ? getPlainDefault(*parameter) : fallback;
}

int PluginAudioParameterState::getHostIntDefault(int index, int fallback) const
{
    const auto* parameter = getIntParameter(index);
    return parameter != nullptr ? juce::roundToInt(getPlainDefault(*parameter)) : fallback;
}

bool PluginAudioParameterState::getHostBoolDefault(int index, bool fallback) const
{
    const auto* parameter = getBoolParameter(index);
    return parameter != nullptr ? static_cast<const juce::AudioProcessorParameter&>(*parameter).getDefaultValue() > 0.5f
                                : fallback;
}

bool PluginAudioParameterState::hasParameter(int index) const
{
    return getFloatParameter(index) != nullptr;
}

bool PluginAudioParameterState::isMeterCategory(int category)
{
    return category >= juce::AudioProcessorParameter::inputMeter
           && category <= juce::AudioProcessorParameter::otherMeter;
}

juce::AudioParameterFloat* PluginAudioParameterState::getFloatParameter(int index) const
{
    return getRegistered(floatParameters, index);
}

juce::AudioParameterInt* PluginAudioParameterState::getIntParameter(int index) const
{
    return getRegistered(intParameters, index);
}

juce::AudioParameterBool* PluginAudioParameterState::getBoolParameter(int index) const
{
    return getRegistered(boolParameters, index);
}

int PluginAudioParameterState::getFloatIndexForHost(int hostIndex) const
{
    return getMapped(hostToFloat, hostIndex);
}

int PluginAudioParameterState::getIntIndexForHost(int hostIndex) const
{
    return getMapped(hostToInt, hostIndex);
}

int PluginAudioParameterState::getBoolIndexForHost(int hostIndex) const
{
    return getMapped(hostToBool, hostIndex);
}

PluginAudioParameterState::Lookup PluginAudioParameterState::lookUpHostIndex(int hostIndex) const
{
    if (auto* parameter = getFloatParameter(getFloatIndexForHost(hostIndex)))
        return {parameter, Kind::Float, getFloatIndexForHost(hostIndex)};
    if (auto* parameter = getIntParameter(getIntIndexForHost(hostIndex)))
        return {parameter, Kind::Int, getIntIndexForHost(hostIndex)};
    if (auto* parameter = getBoolParameter(getBoolIndexForHost(hostIndex)))
        return {parameter, Kind::Bool, getBoolIndexForHost(hostIndex)};
    return {};
}

// ---- Host to store ---------------------------------------------------------------------------

void PluginAudioParameterState::onHostParameterChanged(int, float) {}

void PluginAudioParameterState::afterHostParameterChanged(int, float) {}

bool PluginAudioParameterState::isTransientParam(int, int) const
{
    return false;
}

void PluginAudioParameterState::parameterValueChanged(int hostIndex, float newValue)
{
    // The host parameter holds its listener lock around this call: the store's echoes to other
    // host parameters (reactions to this change, or changes another thread left due) wait for the
    // owner's next delivery instead of taking their locks under this one.
    const PluginParams::ScopedEchoHold echoHold;
    onHostParameterChanged(hostIndex, newValue);

    const auto lookup = lookUpHostIndex(hostIndex);
    const bool transient = lookup.parameter != nullptr && isTransientParam(static_cast<int>(lookup.kind), lookup.index);

    // Only message-thread changes become undo steps: the host's automation and the audio thread
    // never record, and neither do state loading, the product's state save and restore, undo and
    // redo themselves, meter parameters and transient parameters.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
    {
        if (lookup.parameter != nullptr && messageManager->isThisTheMessageThread() && !isNoUndoActive()
            && !isUpdateInProgress() && !isApplyInProgress() && !undoManager.isPerformingUndoRedo()
            && !isMeterCategory(lookup.parameter->getCategory()) && !transient
            && lookup.parameter->getParameterID().isNotEmpty())
            recordChange(lookup);
    }

    afterHostParameterChanged(hostIndex, newValue);
}

juce::var PluginAudioParameterState::getPlainStateValue(const Lookup& lookup)
{
    const auto plain = getPlainValue(*lookup.parameter);
    switch (lookup.kind)
    {
        case Kind::Float: return static_cast<double>(plain);
        case Kind::Int: return roundHalfEven(plain);
        case Kind::Bool: return lookup.parameter->getValue() >= 0.5f;
    }
    return {};
}

void PluginAudioParameterState::recordChange(const Lookup& lookup)
{
    // Only tried: this runs under the host parameter's listener lock, and a state restore on a
    // host's thread sets host parameters with the state lock held, so waiting here would take the
    // two locks in both orders. A change skipped meanwhile is lost to undo only; a restore clears
    // the history anyway.
    const std::unique_lock lock(stateLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const auto now = millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
    // Unsigned difference: correct across the counter's wrap.
    const bool joins = pendingChangeTime != 0 && now - pendingChangeTime <= undoJoinMilliseconds;
    if (!joins)
        undoManager.beginNewTransaction(lookup.parameter->getName(maxTransactionNameLength));
    pendingChangeTime = now;

    // Set through the undo manager with this bridge listening: while recording the listener
    // ignores the change (no undo or redo is running), and JUCE replays a redo with the same
    // excluded listener as the original set, so excluding the bridge here would lose every redo.
    getStateTree().setProperty(lookup.parameter->getParameterID(), getPlainStateValue(lookup), &undoManager);
}

// ---- State tree ------------------------------------------------------------------------------

void PluginAudioParameterState::writeParametersToState()
{
    const std::lock_guard lock(stateLock);
    ScopedFlag scopedUpdate(updateInProgress, true);
    auto& tree = getStateTree();
    const auto write = [&](juce::RangedAudioParameter* parameter, Kind kind) {
        if (parameter != nullptr)
            tree.setPropertyExcludingListener(this, parameter->getParameterID(),
                                              getPlainStateValue({parameter, kind, 0}), nullptr);
    };
    for (auto* parameter : floatParameters)
        write(parameter, Kind::Float);
    for (auto* parameter : intParameters)
        write(parameter, Kind::Int);
    for (auto* parameter : boolParameters)
        write(parameter, Kind::Bool);
}

bool PluginAudioParameterState::setParameterFromState(const juce::String& name, const juce::var& value)
{
    int hostIndex = -1;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
            withId != nullptr && withId->getParameterID() == name)
        {
            hostIndex = parameter->getParameterIndex();
            break;
        }
    const auto lookup = lookUpHostIndex(hostIndex);
    if (lookup.parameter == nullptr)
        return false;
    if (isTransientParam(static_cast<int>(lookup.kind), lookup.index))
        return true;

    // A value that is void or does not read as a number keeps the current one: a damaged chunk
    // never moves a parameter to 0.
    auto& parameter = *lookup.parameter;
    const auto currentPlain = getPlainValue(parameter);
    float newPlain = currentPlain;
    bool differs = false;
    switch (lookup.kind)
    {
        case Kind::Float:
        {
            double number = 0.0;
            if (readStateDouble(value, number))
                newPlain = snapToRange(parameter.getNormalisableRange(), static_cast<float>(number));
            differs = !(newPlain == currentPlain);
            break;
        }
        case Kind::Int:
        {
            int number = 0;
            const auto& range = parameter.getNormalisableRange();
            const auto current = roundHalfEven(currentPlain);
            const auto target = readStateInt(value, number)
                                    ? juce::jlimit(static_cast<int>(range.start), static_cast<int>(range.end), number)
                                    : current;
            newPlain = static_cast<float>(target);
            differs = target != current;
            break;
        }
        case Kind::Bool:
        {
            const bool current = parameter.getValue() >= 0.5f;
            bool target = current;
            (void) readStateBool(value, target); // an unreadable value keeps the current one
            newPlain = target ? 1.0f : 0.0f;
            differs = target != current;
            break;
        }
    }

    if (differs)
    {
        ScopedFlag scopedApply(applyInProgress, true);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(newPlain));
    }
    return true;
}

juce::Result PluginAudioParameterState::loadState(const void* data, int sizeInBytes)
{
    const std::lock_guard lock(stateLock);
    if (data == nullptr || sizeInBytes <= 0)
        return juce::Result::fail("The state is empty.");
    const auto xml = xmlFromBinaryWithinLimits(data, sizeInBytes, maxStateDepth);
    if (xml == nullptr)
        return juce::Result::fail("The state is not binary XML within the limits.");
    // No block of a state can be larger than the state that encodes it.
    const auto tree = valueTreeFromToolkitXml(*xml, sizeInBytes);
    if (!tree.isValid() || !tree.hasType(getStateTree().getType()))
        return juce::Result::fail("The state belongs to \"" + xml->getTagName() + "\", not \""
                                  + getStateTree().getType().toString() + "\".");
    // A value of a host parameter that does not read would keep the parameter's current value:
    // the state would be applied in part. It is refused whole instead.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (const auto& value = tree[juce::Identifier(withId->getParameterID())]; !value.isVoid())
            {
                double number = 0.0;
                bool flag = false;
                if (!readStateDouble(value, number) && !readStateBool(value, flag))
                    return juce::Result::fail("The value of \"" + withId->getParameterID() + "\" does not read.");
            }

    valueTreeState.replaceState(tree); // clears the undo history; valueTreeRedirected clears the stamp
    const auto& state = getStateTree();
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName(i);
        setParameterFromState(name.toString(), state[name]);
    }
    return juce::Result::ok();
}

void PluginAudioParameterState::saveState(juce::MemoryBlock& destination)
{
    const std::lock_guard lock(stateLock);
    writeParametersToState();
    if (const auto xml = getStateTree().createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

// ---- Undo ------------------------------------------------------------------------------------

bool PluginAudioParameterState::undo()
{
    const std::unique_lock lock(stateLock, std::try_to_lock);
    if (!lock.owns_lock() || !undoManager.canUndo() || !undoManager.undo())
        return false;
    pendingChangeTime = 0;
    return true;
}

bool PluginAudioParameterState::redo()
{
    const std::unique_lock lock(stateLock, std::try_to_lock);
    if (!lock.owns_lock() || !undoManager.canRedo() || !undoManager.redo())
        return false;
    pendingChangeTime = 0;
    return true;
}

void PluginAudioParameterState::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (!isUpdateInProgress() && tree == getStateTree() && undoManager.isPerformingUndoRedo())
        setParameterFromState(property.toString(), tree[property]);
}

void PluginAudioParameterState::valueTreeRedirected(juce::ValueTree& tree)
{
    if (tree == getStateTree())
        pendingChangeTime = 0;
}
