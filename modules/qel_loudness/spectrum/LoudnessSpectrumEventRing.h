#pragma once

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <cstdint>

// One analysis window on its way from the audio thread to the display.
struct LoudnessSpectrumEvent
{
    double time = 0.0; // engine time in samples
    std::int32_t channel = 0;
    float* window = nullptr; // pool buffer with the channel's newest N samples; null: no spectrum
    std::int32_t type = 0;   // measurement type: 0 Source, 2 Target, 3 Output
};

// What a ring hands its events to when it flushes: delivered events are analysed; dropped events
// only give their buffer back to its pool, so no buffer is ever lost.
class LoudnessSpectrumEventSink
{
public:
    virtual ~LoudnessSpectrumEventSink() = default;
    virtual void deliverEvent(int channel, int type, float* window) = 0;
    virtual void dropEvent(const LoudnessSpectrumEvent& event) noexcept = 0;
};

// Fixed-capacity ring of time-stamped events. Storage is allocated once at construction and never
// grows, so push allocates nothing. Not thread-safe: used under the history mutex only.
class LoudnessSpectrumEventRing
{
public:
    static constexpr std::size_t defaultCapacity = 16384;

    explicit LoudnessSpectrumEventRing(LoudnessSpectrumEventSink* owner, std::size_t capacity = defaultCapacity);

    // [audio thread] Stamps and stores one event. A full ring is first flushed (delivering its
    // events when deliverIfFull, otherwise dropping them); a ring without storage drops the event.
    void push(int channel, float* window, int type, bool deliverIfFull, double now);

    // Delivers (when deliver) or drops every stored event oldest first, empties the ring and
    // restarts its time base at now.
    void flush(bool deliver, double now);

    // Oldest event; the ring must not be empty.
    const LoudnessSpectrumEvent& front() const { return events.front(); }
    void popFront() { events.pop_front(); }
    bool empty() const noexcept { return events.empty(); }
    std::size_t size() const noexcept { return events.size(); }
    std::size_t capacity() const noexcept { return events.capacity(); }

    double lastTime = 0.0;    // samples: the last stamp
    double minInterval = 0.0; // samples: the hop

private:
    LoudnessSpectrumEventSink* owner;
    boost::circular_buffer<LoudnessSpectrumEvent> events;
};
