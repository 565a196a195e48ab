// The engine's level-distribution and statistics members: kept beside the statistics helpers
// they use, apart from the engine's block path.
#include "qel_loudness/engine/Loudness.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_loudness/stats/LoudnessMeasurementCsv.h"

#include <juce_core/juce_core.h>

float Loudness::getDistributionRank(int type, float x) const
{
    if (type == LOUDNESS_TYPE_CURRENT)
        type = getInt(PluginParamInt::loudnessTypeV2);
    return distributionLists.rank(type, x);
}

float Loudness::rankInDistribution(int type, float x) const
{
    std::lock_guard lock(analysisMutex);
    return getDistributionRank(type, x);
}

bool Loudness::writeStatisticsCsv(const char* fileName)
{
    // The name is reduced to a legal file name (no separators), so the file stays in the
    // working directory whatever the caller passes.
    const juce::String legal = juce::File::createLegalFileName(juce::String::fromUTF8(fileName != nullptr ? fileName : ""));
    if (legal.isEmpty() || legal == "." || legal == "..")
        return false;
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto target = folder.getChildFile(legal + ".csv");
    if (target.getParentDirectory() != folder)
        return false;

    // The table is copied out as text under the analysis mutex; the disk is touched after
    // releasing it, so a slow disk never holds up the analysis.
    std::string text;
    {
        std::lock_guard lock(analysisMutex);
        text = statisticsTable.toCsv(getInt(PluginParamInt::loudnessTypeV2));
    }

    return writeFileAtomically(target, text.data(), text.size());
}

void Loudness::broadcastRefreshRequested() const
{
    callListeners([](LoudnessListener& l) { l.refreshRequested(); });
}

void Loudness::broadcastRebuildRequested() const
{
    callListeners([](LoudnessListener& l) { l.rebuildRequested(); });
}
