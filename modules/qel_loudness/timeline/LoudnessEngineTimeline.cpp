// The engine's timeline members, kept beside the timeline rather than in the block path.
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
    {
        std::lock_guard lock(owner.analysisMutex);
    }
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
