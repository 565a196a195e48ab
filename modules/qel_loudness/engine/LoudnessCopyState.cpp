// Taking over the state of another engine (the distribution case copies its engine into a second
// one built on its stack).
#include "qel_loudness/engine/Loudness.h"

void Loudness::copyStateFrom(const Loudness* other, bool parametersOnly)
{
    // The values are written straight into the banks and the listeners then hear every one that
    // changed, latency-flagged parameters first, as after any bulk update of the store.
    PluginParams previous;
    previous.copyValuesFrom(*this);
    if (other != nullptr)
        copyValuesFrom(*other);
    notifyChangesFrom(other != nullptr ? &previous : nullptr, parametersOnly);

    auto& preset = static_cast<LoudnessPresets<PresetType::preset>&>(*this);
    if (other != nullptr)
    {
        const auto& source = static_cast<const LoudnessPresets<PresetType::preset>&>(*other);
        preset.setCurrentName(source.getCurrentName());
        preset.setForcesLoadPresetRanges(source.getForcesLoadPresetRanges());
    }
    else
    {
        preset.setCurrentName({});
        preset.setForcesLoadPresetRanges(false);
    }
    if (parametersOnly)
        return;

    if (other != nullptr && other != this)
    {
        copyArrangementFrom(*other);
        // The measurement results: timeline, reference distribution, statistics table and the
        // range rows, under both engines' analysis locks.
        std::scoped_lock lock(analysisMutex, other->analysisMutex);
        timeline = other->timeline;
        referenceDistribution = other->referenceDistribution;
        statisticsTable = other->statisticsTable;
        sourceRanges = other->sourceRanges;
        distributionRanges = other->distributionRanges;
        distributionCentres = other->distributionCentres;
    }
    // Taken over without a notice: the old value reported is already the other's.
    const Loudness& states = other != nullptr ? *other : *this;
    changePlaybackState(states.getPlaybackState(), &states);
    changeOptimizationState(states.getOptimizationState(), &states);
    broadcastRebuildRequested();
}
