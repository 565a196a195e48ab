#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

// Per channel, the maximum (minimum) of the last n values pushed and of every value since the
// last reset, by a monotonic queue of (value, push index) pairs: amortised O(1) per push, at most
// n pairs held. Not thread-safe: the owner guards it (the history's mutex for the output peaks).
template <bool isMaximum>
class LoudnessWindowedExtreme
{
public:
    struct Pair
    {
        float value = 0.0f;
        std::uint64_t index = 0;
    };

    struct Channel
    {
        boost::circular_buffer<Pair> queue; // values fall (rise for the minimum) oldest to newest
        std::uint64_t pushes = 0;
        std::uint64_t resetIndex = 0; // pairs below this index no longer count
        float allTime = 0.0f;         // extreme since the reset; the empty value after reset
    };

    // -inf for the maximum, +inf for the minimum: "no value".
    static constexpr float emptyValue = isMaximum ? -std::numeric_limits<float>::infinity()
                                                  : std::numeric_limits<float>::infinity();

    // [preparing thread] channels empty channels with window n.
    void reset(std::uint64_t n, std::uint64_t channelCount)
    {
        checkLength(n);
        channels.clear();
        channels.resize(static_cast<std::size_t>(channelCount));
        for (auto& state : channels)
        {
            state.queue.set_capacity(static_cast<std::size_t>(n));
            state.allTime = emptyValue;
        }
        windowLength = n;
    }

    // [preparing thread] Changes the window, keeping the pairs that still lie inside it.
    void setWindow(std::uint64_t n)
    {
        if (n == windowLength)
            return;
        checkLength(n);
        for (auto& state : channels)
        {
            if (n < windowLength)
                while (!state.queue.empty() && state.pushes - state.queue.front().index >= n)
                    state.queue.pop_front();
            state.queue.set_capacity(static_cast<std::size_t>(n)); // keeps the oldest pairs
        }
        windowLength = n;
    }

    // [audio thread] Empties every channel (push counter and reset index 0, all-time extreme the
    // empty value), keeping the window length, the channel count and the queue storage.
    void clear() noexcept
    {
        for (auto& state : channels)
        {
            state.queue.clear();
            state.pushes = 0;
            state.resetIndex = 0;
            state.allTime = emptyValue;
        }
    }

    // [audio thread] Adds a value; returns the number of pairs left in the channel's queue (0 for
    // an unknown channel).
    std::size_t push(int channelIndex, float x) noexcept
    {
        if (channelIndex < 0 || channelIndex >= static_cast<int>(channels.size()))
            return 0;
        auto& state = channels[static_cast<std::size_t>(channelIndex)];
        const auto i = ++state.pushes;
        if (isMaximum ? x >= state.allTime : x <= state.allTime)
            state.allTime = x;
        // Ties keep the newer pair.
        while (!state.queue.empty() && (isMaximum ? state.queue.back().value <= x : state.queue.back().value >= x))
            state.queue.pop_back();
        state.queue.push_back({x, i}); // overwrites the oldest only when full
        while (!state.queue.empty()
               && (state.queue.front().index < state.resetIndex || i - state.queue.front().index >= windowLength))
            state.queue.pop_front();
        return state.queue.size();
    }

    // The extreme over the last n pushes; the empty value when none.
    float current(int channelIndex) const noexcept
    {
        const auto& state = channel(channelIndex);
        return state.queue.empty() ? emptyValue : state.queue.front().value;
    }

    // A channel's state; outside the range a shared state whose fields are all zero.
    const Channel& channel(int channelIndex) const noexcept
    {
        if (channelIndex < 0 || channelIndex >= static_cast<int>(channels.size()))
            return outside();
        return channels[static_cast<std::size_t>(channelIndex)];
    }

    std::uint64_t getWindowLength() const noexcept { return windowLength; }
    int getChannelCount() const noexcept { return static_cast<int>(channels.size()); }

private:
    static void checkLength(std::uint64_t n)
    {
        if (n >= (std::uint64_t(1) << 60))
            throw std::length_error("circular_buffer");
    }

    static const Channel& outside() noexcept
    {
        static const Channel zero;
        return zero;
    }

    std::uint64_t windowLength = 0;
    std::vector<Channel> channels;
};

using LoudnessWindowedMax = LoudnessWindowedExtreme<true>;
using LoudnessWindowedMin = LoudnessWindowedExtreme<false>;
