#include "qel_loudness/spectrum/LoudnessSpectrumEventRing.h"

LoudnessSpectrumEventRing::LoudnessSpectrumEventRing(LoudnessSpectrumEventSink* ownerToUse, std::size_t capacityToUse)
    : owner(ownerToUse), events(capacityToUse)
{}

void LoudnessSpectrumEventRing::push(int channel, float* window, int type, bool deliverIfFull, double now)
{
    const LoudnessSpectrumEvent payload{0.0, channel, window, type};
    if (events.capacity() == 0)
    {
        if (owner != nullptr)
            owner->dropEvent(payload);
        return;
    }
    if (events.full())
        flush(deliverIfFull, now);

    if (now > lastTime + minInterval)
        lastTime = now;
    auto event = payload;
    event.time = lastTime;
    events.push_back(event);
}

void LoudnessSpectrumEventRing::flush(bool deliver, double now)
{
    while (!events.empty())
    {
        const auto event = events.front();
        events.pop_front();
        if (owner == nullptr)
            continue;
        if (deliver)
            owner->deliverEvent(event.channel, event.type, event.window);
        else
            owner->dropEvent(event);
    }
    lastTime = now;
}
