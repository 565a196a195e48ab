#include "qel_loudness/state/LoudnessStateSerialization.h"

#include "qel_common/base/PluginJsonText.h"
#include "qel_common/state/PluginStateValues.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessParamQueries.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/settings/LoudnessJsonSettings.h"
#include "qel_loudness/state/LoudnessStateValues.h"

#include <cmath>
#include <mutex>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

const juce::Identifier presetMatchHintId("presetMatchHint");
const juce::Identifier forcesLoadPresetRangesId("loadedPresetForcesLoadPresetRanges");
const juce::Identifier channelArrangementOverrideId("channelArrangementOverride");
const juce::Identifier gainCorrectionId("gainCorrection");
const juce::Identifier loadPresetVisualsId("loadPresetVisuals");
const juce::Identifier loadPresetRangesId("loadPresetRanges");
const juce::Identifier parameterStateType("LoudnessParameterState");

float hostPlainValue(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getValue());
}

void setTreeProperty(juce::ValueTree& tree, const juce::Identifier& key, const juce::var& value,
                     juce::ValueTree::Listener* excludedListener, juce::UndoManager* undoManager)
{
    if (excludedListener != nullptr)
        tree.setPropertyExcludingListener(excludedListener, key, value, undoManager);
    else
        tree.setProperty(key, value, undoManager);
}

// A parameter index below count that the host bridge (when there is one) has a parameter for.
template <typename Getter>
bool hostHasParameter(const PluginAudioParameterState* bridge, int index, int count, Getter getter)
{
    return juce::isPositiveAndBelow(index, count) && (bridge == nullptr || (bridge->*getter)(index) != nullptr);
}
} // namespace

// ---- Serializer ------------------------------------------------------------------------------

template <bool serializerVariant>
LoudnessStateSerializationBase<serializerVariant>::LoudnessStateSerializationBase(Loudness* engineToUse)
{
    this->engine = engineToUse;
    if (engineToUse != nullptr)
    {
        this->lookAndFeelManager = engineToUse->lookAndFeelManager;
        this->processor = engineToUse->processor;
    }
}

template <bool serializerVariant>
const PluginAudioParameterState* LoudnessStateSerializationBase<serializerVariant>::getHostBridge() const
{
    return this->processor;
}

template <bool serializerVariant>
bool LoudnessStateSerializationBase<serializerVariant>::hasFloatParameter(int index) const
{
    return hostHasParameter(getHostBridge(), index, static_cast<int>(F::Count),
                            &PluginAudioParameterState::getFloatParameter);
}

template <bool serializerVariant>
bool LoudnessStateSerializationBase<serializerVariant>::hasIntParameter(int index) const
{
    return hostHasParameter(getHostBridge(), index, static_cast<int>(I::Count),
                            &PluginAudioParameterState::getIntParameter);
}

template <bool serializerVariant>
bool LoudnessStateSerializationBase<serializerVariant>::hasBoolParameter(int index) const
{
    return hostHasParameter(getHostBridge(), index, static_cast<int>(B::Count),
                            &PluginAudioParameterState::getBoolParameter);
}

template <bool serializerVariant>
void LoudnessStateSerializationBase<serializerVariant>::writeParameters(juce::ValueTree& tree, int mode,
                                                                        juce::ValueTree::Listener* excludedListener,
                                                                        juce::UndoManager* undoManager) const
{
    if (this->engine == nullptr)
        return;
    const PluginParams& store = *this->engine;
    const auto* host = mode == 1 ? getHostBridge() : nullptr;

    for (int i = 0; i < F::Count; ++i)
    {
        if (!hasFloatParameter(i))
            continue;
        const auto& key = loudnessStateKeys().floats[(size_t) i];
        if (LoudnessParamQueries::isOutputValueParam(i))
        {
            if (tree.hasProperty(key))
                tree.removeProperty(key, undoManager);
            continue;
        }
        const auto* parameter = host != nullptr ? host->getFloatParameter(i) : nullptr;
        // The host object's own plain value: going through its normalised value would move an
        // unsnapped value such as 0.4 by a bit, and the state would no longer equal the store.
        const float value = parameter != nullptr ? parameter->get() : store.getFloat(i);
        setTreeProperty(tree, key, static_cast<double>(value), excludedListener, undoManager);
    }

    for (int i = 0; i < I::Count; ++i)
    {
        if (!hasIntParameter(i))
            continue;
        const auto* parameter = host != nullptr ? host->getIntParameter(i) : nullptr;
        // Ties to even: the host object keeps a plain value on the integer grid anyway.
        const int value = parameter != nullptr ? static_cast<int>(std::nearbyint(hostPlainValue(*parameter)))
                                               : store.getInt(i);
        setTreeProperty(tree, loudnessStateKeys().ints[(size_t) i], value, excludedListener, undoManager);
    }

    for (int i = 0; i < B::Count; ++i)
    {
        if (!hasBoolParameter(i))
            continue;
        const auto* parameter = host != nullptr ? host->getBoolParameter(i) : nullptr;
        const bool value = parameter != nullptr ? hostPlainValue(*parameter) >= 0.5f : store.getBool(i);
        setTreeProperty(tree, loudnessStateKeys().bools[(size_t) i], value, excludedListener, undoManager);
    }
}

template <bool serializerVariant>
void LoudnessStateSerializationBase<serializerVariant>::readPass(const juce::ValueTree& tree, bool noUndo,
                                                                 bool latencyPass) const
{
    PluginParams& store = *this->engine;
    const auto& keys = loudnessStateKeys();

    for (int i = 0; i < F::Count; ++i)
    {
        if (!hasFloatParameter(i) || store.isLatencyParamFloat(i) != latencyPass)
            continue;
        if (LoudnessParamQueries::isOutputValueParam(i))
        {
            store.setFloat(i, 0.0f, true);
            continue;
        }
        store.setFloat(i, readStateFloatOr(tree[keys.floats[(size_t) i]], store.getFloat(i)), noUndo);
    }

    for (int i = 0; i < I::Count; ++i)
    {
        if (!hasIntParameter(i) || store.isLatencyParamInt(i) != latencyPass)
            continue;
        store.setInt(i, readStateIntOr(tree[keys.ints[(size_t) i]], store.getInt(i)), noUndo);
    }

    for (int i = 0; i < B::Count; ++i)
    {
        if (!hasBoolParameter(i) || store.isLatencyParamBool(i) != latencyPass)
            continue;
        store.setBool(i, readStateBoolOr(tree[keys.bools[(size_t) i]], store.getBool(i)), noUndo);
    }
}

template <bool serializerVariant>
void LoudnessStateSerializationBase<serializerVariant>::readParameters(const juce::ValueTree& tree, bool noUndo) const
{
    if (this->engine == nullptr)
        return;
    readPass(tree, noUndo, true);
    readPass(tree, noUndo, false);
    migrateLegacyKeys(tree, noUndo);
}

template <bool serializerVariant>
juce::ValueTree LoudnessStateSerializationBase<serializerVariant>::createState(int mode) const
{
    juce::ValueTree tree(parameterStateType);
    writeParameters(tree, mode, nullptr, nullptr);
    return tree;
}

template class LoudnessStateSerializationBase<false>;
template class LoudnessStateSerializationBase<true>;

// ---- Preset hints ----------------------------------------------------------------------------

void writePresetStateHints(juce::ValueTree& tree, Loudness& engine, juce::ValueTree::Listener* excludedListener)
{
    const LoudnessPresets<PresetType::preset>& presets = engine;
    tree.setPropertyExcludingListener(excludedListener, presetMatchHintId, presets.getCurrentName(), nullptr);
    tree.setPropertyExcludingListener(excludedListener, forcesLoadPresetRangesId, presets.getForcesLoadPresetRanges(),
                                      nullptr);

    const auto arrangement = LoudnessChannelArrangements::arrangementToJson(engine.getOverride());
    if (arrangement.isObject())
        tree.setPropertyExcludingListener(excludedListener, channelArrangementOverrideId,
                                          juce::JSON::toString(arrangement, false, 15), nullptr);
    else if (tree.hasProperty(channelArrangementOverrideId))
        tree.removeProperty(channelArrangementOverrideId, nullptr);
}

void readPresetStateHints(juce::ValueTree& tree, Loudness& engine)
{
    LoudnessPresets<PresetType::preset>& presets = engine;
    presets.setCurrentName(tree[presetMatchHintId].toString());
    presets.setForcesLoadPresetRanges(readStateBoolOr(tree[forcesLoadPresetRangesId], false));

    // JSON::parse fails for anything but a complete document, and the store rejects a parsed
    // value that is no arrangement: either way the override is cleared. The arrangement is
    // recomputed and the engine told in every case.
    juce::var arrangement;
    if (const auto& text = tree[channelArrangementOverrideId]; text.isString())
        if (!parseJsonWithinLimits(text.toString(), maxJsonSettingDepth, arrangement).wasOk())
            arrangement = juce::var();
    engine.setOverride(arrangement);

    // Versions before "enableGainCorrection" kept the setting as "gainCorrection"; a stored
    // "enableGainCorrection" wins, because the parameters are read after the hints.
    engine.setEnableGainCorrection(readStateBoolOr(tree[gainCorrectionId], false));

    // Older versions kept these two per project; they are global display settings now. Only the
    // non-default choice is taken over, so an old project cannot undo the user's choice.
    if (tree.hasProperty(loadPresetVisualsId))
    {
        if (!readStateBoolOr(tree[loadPresetVisualsId], true))
        {
            auto& display = LoudnessDisplaySettings::get();
            std::lock_guard lock(display.mutex);
            display.loadPresetVisuals = false;
        }
        tree.removeProperty(loadPresetVisualsId, nullptr);
    }
    if (tree.hasProperty(loadPresetRangesId))
    {
        if (readStateBoolOr(tree[loadPresetRangesId], false))
        {
            auto& display = LoudnessDisplaySettings::get();
            std::lock_guard lock(display.mutex);
            display.loadPresetRanges = true;
        }
        tree.removeProperty(loadPresetRangesId, nullptr);
    }
}
