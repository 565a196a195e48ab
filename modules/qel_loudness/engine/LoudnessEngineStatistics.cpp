// The engine's level-distribution and statistics members, apart from the block path; the
// statistics helpers they use live in stats/.
#include "qel_loudness/engine/Loudness.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_loudness/stats/LoudnessHistograms.h"
#include "qel_loudness/stats/LoudnessMeasurementCsv.h"
#include "qel_loudness/stats/LoudnessTimelineStatistics.h"
#include "qel_loudness/stats/LoudnessTypeRanges.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <limits>

float Loudness::getDistributionRank(int type, float x) const
{
    if (type == LOUDNESS_TYPE_CURRENT)
        type = getInt(PluginParamInt::loudnessTypeV2);
    return referenceDistribution.rankOf(type, type, x);
}

float Loudness::rankInDistribution(int type, float x) const
{
    std::lock_guard lock(analysisMutex);
    return getDistributionRank(type, x);
}

void Loudness::deriveTargetHistograms(LoudnessHistograms& histograms, int channel, int type) const
{
    readReferenceDistribution([&](const LoudnessReferenceDistribution& distribution) {
        histograms.deriveTargetHistograms(*this, distribution, channel, type);
    });
}

bool Loudness::writeStatisticsCsv(const char* fileName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The name is reduced to a legal file name (no separators), so the file stays in the
    // working directory whatever the caller passes.
    const juce::String legal = juce::File::createLegalFileName(
        juce::String::fromUTF8(fileName != nullptr ? fileName : ""));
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

float Loudness::mapFraction(int type, float fraction, float low, float high) const
{
    std::lock_guard lock(analysisMutex);
    return referenceDistribution.mapFraction(type, getInt(PluginParamInt::loudnessTypeV2), fraction, low, high);
}

float Loudness::mapToTarget(float sourceValue, float rank) const
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    if (std::isinf(rank))
        return minusInfinity;
    const auto ranges = LoudnessTypeRanges::of(*this, 13);
    const float low = ranges.targetMin;
    const float width = ranges.targetMax - low;
    const int current = getInt(PluginParamInt::loudnessTypeV2);
    switch (getInt(PluginParamInt::distributionType))
    {
        case 2: // Reference
        {
            std::lock_guard lock(analysisMutex);
            if (referenceDistribution.hasDistribution(current, current))
                return low
                       + LoudnessReferenceDistribution::quantile(
                             referenceDistribution.normalised[static_cast<std::size_t>(current)], rank)
                             * width;
            break;
        }
        case 3: // Source
        {
            const float span = ranges.sourceMax - ranges.sourceMin;
            if (!std::isfinite(sourceValue) || !std::isfinite(span) || !std::isfinite(width))
                return minusInfinity;
            if (width <= 1e-6f)
                return low;
            if (span <= 1e-6f)
                return low + 0.5f * width;
            rank = (sourceValue - ranges.sourceMin) / span;
            break;
        }
        default: break;
    }
    return low + width * (std::isnan(rank) ? 0.0f : std::clamp(rank, 0.0f, 1.0f));
}

float Loudness::computeLookahead(const LoudnessTimeline& source, int block, int channel, int type, float holdOffset,
                                 float* statistic) const
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    const int blocks = source.getBlockCount();
    if (statistic != nullptr)
        *statistic = minusInfinity;
    if (blocks <= 0)
        return minusInfinity;
    type = LoudnessTypeRanges::resolve(*this, type);

    // The look-ahead in whole blocks: the look-ahead time in samples (rounded up) / block size.
    const double lookaheadSamples = std::ceil(static_cast<double>(getLookaheadMs()) * getSampleRate() / 1000.0);
    const auto offset = static_cast<int>(std::lround(lookaheadSamples / static_cast<double>(getBlockSizeSamples())));
    const bool forward = offset >= 0;
    std::vector<float> first, second;
    for (int i = 0; i <= std::abs(offset); ++i)
    {
        const int b = std::clamp(forward ? block + i : block - i, 0, blocks - 1);
        const float* cell = source.findCell(b, type, channel);
        first.push_back(cell != nullptr ? cell[0] : minusInfinity);
        second.push_back(cell != nullptr ? cell[2] : minusInfinity);
    }
    const int mode = getInt(PluginParamInt::lookaheadModeV2);
    const float s0 = LoudnessTimelineStatistics::lookaheadStatistic(mode, first, forward);
    const float s2 = LoudnessTimelineStatistics::lookaheadStatistic(mode, second, forward);
    const float s = mode == 3 ? std::max(s0, s2) : mode == 4 ? std::min(s0, s2) : s0;
    if (statistic != nullptr)
        *statistic = s;
    if (!std::isfinite(s))
        return minusInfinity;

    const auto r = LoudnessTypeRanges::of(*this, type);
    if (s > r.sourceMax)
        return r.targetMax + (s - r.sourceMax);
    if (s >= r.sourceMin)
    {
        const float span = r.sourceMax - r.sourceMin;
        return span > 1e-6f ? r.targetMin + (s - r.sourceMin) / span * (r.targetMax - r.targetMin)
                            : r.targetMin + 0.5f * (r.targetMax - r.targetMin);
    }
    switch (getInt(PluginParamInt::lowLevelTypeV3))
    {
        case 0: return r.targetMin - (r.sourceMin - s);
        case 1: return s + holdOffset;
        case 3: return s < -160.0f ? s : -160.0f;
        default: return s;
    }
}
