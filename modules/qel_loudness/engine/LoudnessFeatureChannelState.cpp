#include "qel_loudness/engine/LoudnessFeatureChannelState.h"

#include "qel_common/resources/PluginResources.h"

#include <algorithm>
#include <cmath>

void LoudnessChannelVectors::ensureChannels(int channels)
{
    const auto wanted = static_cast<size_t>(std::max(channels, 0));
    for (auto& vector : vectors)
        if (vector.size() < wanted)
            vector.resize(wanted, 0.0f);
}

void LoudnessChannelHoldState::prepare(int channels)
{
    const auto n = static_cast<size_t>(std::max(channels, 0));
    if (peaks.size() == n && attack.size() == n && release.size() == n)
        return;
    const float none = -std::numeric_limits<float>::infinity();
    peaks.assign(n, {none, none});
    attack.assign(n, LoudnessHoldRecord{});
    release.assign(n, LoudnessHoldRecord{});
}

void LoudnessGainHold::grow(int index)
{
    if (index >= 0 && gains.size() < static_cast<size_t>(index) + 1)
        gains.resize(static_cast<size_t>(index) + 1, 0.0f);
}

void LoudnessGainHold::set(int index, float newThreshold)
{
    grow(index);
    heldIndex = index;
    threshold = newThreshold;
    flag = false;
}

void LoudnessGainHold::clear(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < gains.size())
        gains[static_cast<size_t>(index)] = 0.0f;
}

std::pair<float, float> LoudnessGainHold::update(int index, float d, float a, float b)
{
    if (index < 0 || static_cast<size_t>(index) >= gains.size())
        return {0.0f, 0.0f};
    float& entry = gains[static_cast<size_t>(index)];
    const float old = entry;
    const float c = threshold;
    const float e = std::max({c - a, 0.0f, -d});
    float value = 0.0f;
    if (flag)
    {
        const float headroom = c - b;
        const float held = std::isfinite(b) && headroom > 0.0f ? headroom : 0.0f;
        if (std::abs(e) >= 0.001f)
            value = std::max(held, e);
        else if (old == 0.0f || std::abs(old) < 0.001f)
            value = 0.0f;
        else
            value = std::min(held, old);
    }
    entry = value;
    return {value, old};
}

const std::array<const char*, LoudnessCalibrationSignals::count>& LoudnessCalibrationSignals::identifiers()
{
    static const std::array<const char*, count> names{
        "pink_noise_cal_band_limited_flac",
        "sine_1khz_cal_flac",
        "pink_noise_cal_flac",
        "headphones_calibration_male_header_fixed_optimized_flac",
        "headphones_calibration_female_header_fixed_optimized_flac",
    };
    return names;
}

int LoudnessCalibrationSignals::prepare(int channels, double sampleRate)
{
    data.fill(nullptr);
    sizes.fill(0);
    positions.clear();
    if (channels <= 0 || !(sampleRate > 0.0))
        return 0;
    int found = 0;
    for (int i = 0; i < count; ++i)
    {
        int size = 0;
        data[static_cast<size_t>(i)] = findEmbeddedResource(identifiers()[static_cast<size_t>(i)], size);
        sizes[static_cast<size_t>(i)] = data[static_cast<size_t>(i)] != nullptr ? size : 0;
        found += data[static_cast<size_t>(i)] != nullptr ? 1 : 0;
    }
    positions.assign(static_cast<size_t>(channels), 0);
    return found;
}

const char* LoudnessCalibrationSignals::getData(int i) const noexcept
{
    return i >= 0 && i < count ? data[static_cast<size_t>(i)] : nullptr;
}

int LoudnessCalibrationSignals::getSize(int i) const noexcept
{
    return i >= 0 && i < count ? sizes[static_cast<size_t>(i)] : 0;
}
