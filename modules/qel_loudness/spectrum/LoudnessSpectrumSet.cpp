#include "qel_loudness/spectrum/LoudnessSpectrumSet.h"

#include "qel_loudness/stats/LoudnessLevelHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

LoudnessSpectrumSet::Channel* LoudnessSpectrumSet::getChannel(int channel) noexcept
{
    if (channel < 0 || channel >= getChannelCount())
        return nullptr;
    return &channels[static_cast<std::size_t>(channel)];
}

const LoudnessSpectrumSet::Channel* LoudnessSpectrumSet::getChannel(int channel) const noexcept
{
    if (channel < 0 || channel >= getChannelCount())
        return nullptr;
    return &channels[static_cast<std::size_t>(channel)];
}

void LoudnessSpectrumSet::emptyChannel(Channel& channel) noexcept
{
    channel.entries.clear();
    channel.pushCount = 0;
    channel.pending = nullptr;
    const auto n = static_cast<std::size_t>(fft.getSize());
    if (channel.sum != nullptr)
        std::fill_n(channel.sum.get(), n, 0.0f);
    if (channel.peak != nullptr)
        std::fill_n(channel.peak.get(), n, loudness_helpers::minusInfinity);
}

void LoudnessSpectrumSet::configure(int channelCount, int window, int fftSize, int windowType, double beta)
{
    if (window < 0)
        throw std::length_error("circular_buffer");
    channelCount = std::max(channelCount, 0);

    const bool sameShape = fftSize == fft.getSize() && channelCount == getChannelCount()
                           && std::all_of(channels.begin(), channels.end(), [window](const Channel& c) {
                                  return c.entries.capacity() == static_cast<std::size_t>(window) && c.sum != nullptr
                                         && c.peak != nullptr;
                              });
    fft.configure(fftSize, windowType, beta);
    if (sameShape)
    {
        for (auto& channel : channels)
            emptyChannel(channel);
        return;
    }

    channels.clear();
    channels.resize(static_cast<std::size_t>(channelCount));
    const auto length = static_cast<std::size_t>(std::max(fft.getPaddedSize(), 1));
    for (auto& channel : channels)
    {
        channel.entries.set_capacity(static_cast<std::size_t>(window));
        channel.sum = allocateAlignedArray<float>(length);
        channel.peak = allocateAlignedArray<float>(length);
        emptyChannel(channel);
    }
}

void LoudnessSpectrumSet::resizeChannelWindow(int channelIndex, int window, bool clear)
{
    auto* channel = getChannel(channelIndex);
    if (channel == nullptr)
        return;
    if (window < 0)
        throw std::length_error("circular_buffer");
    auto& entries = channel->entries;
    const auto target = static_cast<std::size_t>(window);
    if (entries.size() < target)
    {
        entries.set_capacity(std::max(entries.capacity(), target));
        while (entries.size() < target)
            entries.push_front(Entry{});
    }
    else
    {
        while (entries.size() > target)
            entries.pop_front();
    }
    entries.set_capacity(target);
    if (clear && channel->sum != nullptr)
        std::fill_n(channel->sum.get(), static_cast<std::size_t>(fft.getSize()), 0.0f);
}

void LoudnessSpectrumSet::pushEntry(int channelIndex, float* spectrum, int count)
{
    if (auto* channel = getChannel(channelIndex))
    {
        channel->entries.push_back(Entry{spectrum, count});
        ++channel->pushCount;
    }
}

LoudnessSpectrumSet::Entry LoudnessSpectrumSet::popEntry(int channelIndex)
{
    auto* channel = getChannel(channelIndex);
    if (channel == nullptr || channel->entries.empty())
        return {};
    const auto entry = channel->entries.front();
    channel->entries.pop_front();
    return entry;
}

void LoudnessSpectrumSet::updatePeak(int channelIndex, const float* values, float divisor) noexcept
{
    auto* channel = getChannel(channelIndex);
    const auto bins = fft.getBinCount();
    if (channel == nullptr || channel->peak == nullptr || bins <= 0 || values == nullptr || !(divisor > 0.0f))
        return;
    auto* peak = channel->peak.get();
    for (int k = 0; k < bins; ++k)
    {
        const auto quotient = values[k] / divisor;
        if (std::isfinite(quotient))
            peak[k] = std::max(peak[k], quotient);
    }
}

void LoudnessSpectrumSet::resetPeaks(int channelIndex) noexcept
{
    const auto n = static_cast<std::size_t>(fft.getSize());
    for (int c = 0; c < getChannelCount(); ++c)
        if ((channelIndex < 0 || c == channelIndex) && channels[static_cast<std::size_t>(c)].peak != nullptr)
            std::fill_n(channels[static_cast<std::size_t>(c)].peak.get(), n, loudness_helpers::minusInfinity);
}

void LoudnessSpectrumSet::release() noexcept
{
    channels.clear();
    channels.shrink_to_fit();
    fft.configure(0, 0, 0.0);
}
