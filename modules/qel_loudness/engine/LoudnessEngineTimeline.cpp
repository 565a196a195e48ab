// The engine's timeline members: maxima over the timeline, guarded reads and copies (also the
// timeline's own copy from an engine), the switched-off dynamics meters, and the percentile range
// the timeline picks up on its next pass.
#include "qel_loudness/engine/Loudness.h"

#include <cmath>
#include <limits>

float Loudness::getTimelineMax(int type, int index)
{
    float result = -std::numeric_limits<float>::infinity();
    if (index < 0 || index >= LoudnessTimeline::fieldCount)
        return result;

    std::lock_guard lock(analysisMutex);
    const int channels = timeline.getChannelCount(type);
    for (int channel = 0; channel < channels; ++channel)
        for (int block = 0; block < timeline.getBlockCount(); ++block)
            if (const float* cell = timeline.findCell(block, type, channel))
            {
                const float value = cell[index];
                if (std::isfinite(value) && (std::isinf(result) || value > result))
                    result = value;
            }
    return result;
}

float Loudness::getTimelinePeak()
{
    return getTimelineMax(LOUDNESS_TYPE_PEAK, 0);
}

const LoudnessTimeline& Loudness::getGuardedVector(Loudness* other)
{
    Loudness& owner = other != nullptr ? *other : *this;
    owner.waitForAnalysisPass();
    return owner.timeline;
}

LoudnessTimeline Loudness::copyTimeline() const
{
    return readTimeline([](const LoudnessTimeline& t) { return t; });
}

void LoudnessTimeline::copyFromEngine(Loudness& engine)
{
    engine.readTimeline([this](const LoudnessTimeline& t) { *this = t; });
}

std::shared_ptr<const LoudnessMeter> Loudness::getFirstMeter() const
{
    std::lock_guard lock(processMutex);
    return firstMeter;
}

std::shared_ptr<const LoudnessMeter> Loudness::getSecondMeter() const
{
    std::lock_guard lock(processMutex);
    return secondMeter;
}

void Loudness::setSourcePercentileRange(int loudnessType, double low, double high)
{
    setFloat(PluginParamFloat::sourceMaxPercentile, (float) (100.0 * high), false);
    setFloat(PluginParamFloat::sourceMinPercentile, (float) (100.0 * low), false);

    // The timeline picks the new percentiles up on its next pass; here the engine only waits
    // for a pass in progress, of the analysis and, for a linked type, of the history.
    const int type = loudnessType == LOUDNESS_TYPE_CURRENT ? getInt(PluginParamInt::loudnessTypeV2) : loudnessType;
    waitForAnalysisPass();
    if (!PluginParams::isPerChannelType(type))
        waitForHistoryPass();
}
