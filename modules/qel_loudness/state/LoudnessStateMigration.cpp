// Bringing a state tree of an older version to the current parameter set. Runs after the two
// base passes of readParameters, so a "current value" here is the value the tree just gave (or
// the running one when the tree lacked it). Each rule runs once per restore, in this order, and
// only when the parameter it guards is available. The legacy keys stay in the tree.

#include "qel_loudness/state/LoudnessStateSerialization.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/state/LoudnessStateValues.h"

#include <array>
#include <optional>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// 25/24 in single precision: a bucket count of the old fixed 1/24-octave grid becomes a size.
constexpr float bucketCountToSize = 1.0416666f;

// Meter kinds in the order the per-kind threshold rules run, with their key suffixes.
struct MeterKind
{
    int kind;
    const char* suffix;
};
constexpr std::array<MeterKind, 6> thresholdKinds{
    {{5, "Integrated"}, {1, "ShortTerm"}, {0, "Momentary"}, {2, "RMS"}, {4, "Peak"}, {3, "TruePeak"}}};

class LegacyTree
{
public:
    explicit LegacyTree(const juce::ValueTree& treeToRead) : tree(treeToRead) {}

    bool has(const char* key) const { return tree.hasProperty(juce::Identifier(key)); }
    bool lacks(const char* key) const { return !has(key); }
    // A present key whose text is no number counts as absent for the rules that copy its value.
    std::optional<int> intOf(const char* key) const { return readStateTruncatedInt(tree[juce::Identifier(key)]); }
    std::optional<float> floatOf(const char* key) const { return readStateFloat(tree[juce::Identifier(key)]); }
    std::optional<bool> boolOf(const char* key) const { return readStateFlag(tree[juce::Identifier(key)]); }

private:
    const juce::ValueTree& tree;
};
} // namespace

const juce::StringArray& loudnessLegacyStateKeys()
{
    static const juce::StringArray keys{"loudnessType",
                                        "meterType",
                                        "lookaheadMode",
                                        "timingMode",
                                        "timingModeV2",
                                        "lowLevelType",
                                        "lowLevelTypeV2",
                                        "sidechainMode",
                                        "trueGainMode",
                                        "IIRContourType",
                                        "bucketCount",
                                        "targetLoudness",
                                        "lookaheadMs",
                                        "attackLookaheadRatio",
                                        "releaseLookaheadRatio",
                                        "attackHoldLookaheadRatio",
                                        "releaseHoldLookaheadRatio"};
    return keys;
}

template <bool serializerVariant>
void LoudnessStateSerializationBase<serializerVariant>::migrateLegacyKeys(const juce::ValueTree& treeToRead,
                                                                          bool noUndo) const
{
    PluginParams& store = *this->engine;
    const LegacyTree tree(treeToRead);

    // A renamed int whose value coding did not change.
    const auto copyInt = [&](int index, const char* oldKey, const char* newKey) {
        if (hasIntParameter(index) && tree.lacks(newKey))
            if (const auto value = tree.intOf(oldKey))
                store.setInt(index, *value, noUndo);
    };
    // A renamed float, optionally rescaled.
    const auto copyFloat = [&](int index, const char* oldKey, const char* newKey, float scale) {
        if (hasFloatParameter(index) && tree.lacks(newKey))
            if (const auto value = tree.floatOf(oldKey))
                store.setFloat(index, *value * scale, noUndo);
    };

    // 1-3
    copyInt(I::loudnessTypeV2, "loudnessType", "loudnessTypeV2");
    copyInt(I::meterTypeV2, "meterType", "meterTypeV2");
    copyInt(I::lookaheadModeV2, "lookaheadMode", "lookaheadModeV2");

    // 4-6: "timingMode" 0-7 coded the mode and, from 4 on, low latency; "timingModeV2" 0-2 was
    // the mode one lower than today's.
    if (hasIntParameter(I::timingModeV3))
    {
        bool timingModeApplied = false;
        if (tree.lacks("timingModeV3"))
        {
            if (const auto old = tree.intOf("timingMode"))
            {
                store.setInt(I::timingModeV3, juce::isPositiveAndNotGreaterThan(*old, 7) ? *old % 4 + 1 : 1, noUndo);
                timingModeApplied = true;
            }
            if (!timingModeApplied)
                if (const auto v2 = tree.intOf("timingModeV2"))
                    store.setInt(I::timingModeV3, *v2 >= 1 && *v2 <= 3 ? *v2 + 1 : 1, noUndo);
        }
        if (tree.lacks("timingLowLatency"))
            if (const auto old = tree.intOf("timingMode"))
                store.setBool(B::timingLowLatency, *old >= 4 && *old <= 7, noUndo);
    }

    // 7: the V2 key wins over the first one; a negative value keeps the parameter.
    if (hasIntParameter(I::lowLevelTypeV3) && tree.lacks("lowLevelTypeV3"))
    {
        const auto old = tree.has("lowLevelTypeV2") ? tree.intOf("lowLevelTypeV2") : tree.intOf("lowLevelType");
        if (old && *old >= 0)
            store.setInt(I::lowLevelTypeV3, *old == 1 ? 2 : (*old == 2 ? 3 : 0), noUndo);
    }

    // 8
    copyInt(I::sidechainModeV2, "sidechainMode", "sidechainModeV2");

    // 9
    if (hasIntParameter(I::historyLengthUnitsV2) && tree.lacks("historyLengthUnitsV2"))
        if (const auto old = tree.intOf("historyLengthUnits"))
            store.setInt(I::historyLengthUnitsV2, *old == 1 ? 1 : (*old == 2 ? 3 : 0), noUndo);

    // 10
    copyInt(I::fftScaleTypeV2, "fftScaleType", "fftScaleTypeV2");

    // 11: before any true-gain mode existed, "applyGain" off meant mode 2.
    if (hasBoolParameter(B::applyGain) && tree.lacks("trueGainMode") && tree.lacks("trueGainModeV2"))
        if (const auto applyGain = tree.boolOf("applyGain"))
            store.setInt(I::trueGainModeV2, *applyGain ? 0 : 2, noUndo);

    // 12
    copyInt(I::trueGainModeV2, "trueGainMode", "trueGainModeV2");

    // 13: a contour type was inserted after "None".
    if (hasIntParameter(I::IIRContourTypeV2) && tree.lacks("IIRContourTypeV2"))
        if (const auto old = tree.intOf("IIRContourType"))
            store.setInt(I::IIRContourTypeV2, *old > 0 ? *old + 1 : *old, noUndo);

    // 14-20
    copyFloat(F::bucketSize, "bucketCount", "bucketSize", bucketCountToSize);
    copyFloat(F::targetLoudnessV2, "targetLoudness", "targetLoudnessV2", 1.0f);
    copyFloat(F::lookaheadMsV2, "lookaheadMs", "lookaheadMsV2", 1.0f);
    copyFloat(F::attackLookaheadPercent, "attackLookaheadRatio", "attackLookaheadPercent", 100.0f);
    copyFloat(F::releaseLookaheadPercent, "releaseLookaheadRatio", "releaseLookaheadPercent", 100.0f);
    copyFloat(F::attackHoldLookaheadPercent, "attackHoldLookaheadRatio", "attackHoldLookaheadPercent", 100.0f);
    copyFloat(F::releaseHoldLookaheadPercent, "releaseHoldLookaheadRatio", "releaseHoldLookaheadPercent", 100.0f);

    // 21-24: parameters that older trees lack get the defaults of the version that introduced
    // them, not whatever the running instance had.
    if (hasIntParameter(I::ballisticsType) && tree.lacks("ballisticsType"))
        store.setInt(I::ballisticsType, 3, noUndo);
    if (hasFloatParameter(F::rmsWindowMs) && tree.lacks("rmsWindowMs"))
        store.setFloat(F::rmsWindowMs, 300.0f, noUndo);
    if (hasFloatParameter(F::momentaryWindowMs) && tree.lacks("momentaryWindowMs"))
        store.setFloat(F::momentaryWindowMs, 400.0f, noUndo);
    if (hasFloatParameter(F::shortTermWindowMs) && tree.lacks("shortTermWindowMs"))
        store.setFloat(F::shortTermWindowMs, 3000.0f, noUndo);

    // 25-28: before the threshold existed it equalled the ceiling, linked.
    if (hasFloatParameter(F::limiterThreshold))
    {
        if (tree.lacks("limiterThreshold"))
            store.setFloat(F::limiterThreshold, store.getFloat(F::limiterCeiling), noUndo);
        if (tree.lacks("thresholdLink"))
            store.setBool(B::thresholdLink, true, noUndo);
    }
    for (const auto& [kind, suffix] : thresholdKinds)
    {
        const int threshold = F::limiterThresholdMomentary + kind;
        if (!hasFloatParameter(threshold))
            continue;
        if (tree.lacks((juce::String("limiterThreshold") + suffix).toRawUTF8()))
            store.setFloat(threshold, store.getFloat(F::limiterCeilingMomentary + kind), noUndo);
        if (tree.lacks((juce::String("thresholdLink") + suffix).toRawUTF8()))
            store.setBool(B::thresholdLinkMomentary + kind, true, noUndo);
    }

    // 29
    if (hasBoolParameter(B::showCompanion) && tree.lacks("showCompanion"))
        store.setBool(B::showCompanion, false, noUndo);
}

template void LoudnessStateSerializationBase<false>::migrateLegacyKeys(const juce::ValueTree&, bool) const;
template void LoudnessStateSerializationBase<true>::migrateLegacyKeys(const juce::ValueTree&, bool) const;
