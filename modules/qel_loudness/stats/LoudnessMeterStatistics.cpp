/*
 * Turns a meter's successive readouts into running statistics. Each addReadouts call feeds the
 * current readout of every loudness type into its own track, which holds a ring of recent values
 * plus totals since the last reset, and copies integrated loudness and loudness range straight
 * from the meter. getStatistics works from that stored state alone and does not touch the meter.
 */
#include "qel_loudness/stats/LoudnessMeterStatistics.h"

#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/meter/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

LoudnessMeterStatistics::LoudnessMeterStatistics(int historyLength)
{
    for (auto& track : tracks)
        track.recent.assign(static_cast<std::size_t>(std::max(1, historyLength)), 0.0f);
    // highest, lowest, current and loudnessRange have no initialisers, so they are indeterminate
    // until this call.
    reset();
}

void LoudnessMeterStatistics::reset()
{
    for (auto& track : tracks)
    {
        // Old ring values stay in memory; filled at 0 keeps getStatistics from reading them.
        track.next = 0;
        track.filled = 0;
        track.sum = 0.0;
        track.count = 0;
        track.highest = -infinity;
        track.lowest = infinity;
        track.current = -infinity;
    }
    integrated = {-infinity, -infinity};
    loudnessRange = notANumber;
    readouts = 0;
}

void LoudnessMeterStatistics::add(Track& track, float value)
{
    // Stored before the finite check, so the current readout can drop to minus infinity in silence
    // while averages and extremes keep their last values.
    track.current = value;
    if (!std::isfinite(value))
        return;
    track.recent[track.next] = value;
    // The ring is at least one long, so this never divides by zero. With a length of 3, the fourth
    // finite readout overwrites slot 0.
    track.next = (track.next + 1) % track.recent.size();
    track.filled = std::min(track.filled + 1, track.recent.size());
    track.sum += value;
    ++track.count;
    track.highest = std::max(track.highest, value);
    track.lowest = std::min(track.lowest, value);
}

void LoudnessMeterStatistics::addReadouts(LoudnessMeter& meter)
{
    // Per-channel types read channel 0: a meter without channels has nothing to read.
    if (meter.getNumChannels() == 0)
        return;
    for (int type = 0; type < LoudnessTypes::count; ++type)
        add(tracks[static_cast<std::size_t>(type)], meter.getMeasurement(0, type, false));
    integrated[0] = meter.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED, false);
    integrated[1] = meter.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    loudnessRange = meter.getLRA();
    ++readouts;
}

LoudnessStatisticsSource::Values LoudnessMeterStatistics::getStatistics(int loudnessType) const
{
    Values values;
    values.fill(notANumber);
    if (loudnessType < 0 || loudnessType >= LoudnessTypes::count)
        return values;

    const auto trackOf = [this](int type) -> const Track& { return tracks[static_cast<std::size_t>(type)]; };
    const auto average = [](const Track& track) {
        return track.count > 0 ? static_cast<float>(track.sum / static_cast<double>(track.count)) : notANumber;
    };
    const Track& track = trackOf(loudnessType);
    const bool linked = LoudnessTypes::isLinked(loudnessType);
    const float integratedLoudness = integrated[linked ? 1 : 0];

    values[0] = integratedLoudness;
    if (track.filled > 0)
    {
        // Until the ring wraps, only the first filled slots hold readouts. Slot order does not
        // matter here: -20 and -22 in a ring of 4 give -21, -20 and -22.
        const auto begin = track.recent.begin();
        const auto end = begin + static_cast<std::ptrdiff_t>(track.filled);
        double sum = 0.0;
        for (auto it = begin; it != end; ++it)
            sum += *it;
        values[1] = static_cast<float>(sum / static_cast<double>(track.filled));
        values[2] = *std::max_element(begin, end);
        values[3] = *std::min_element(begin, end);
    }
    values[4] = average(track);
    values[5] = track.highest;
    values[6] = track.lowest;
    values[7] = track.current;

    const Track& truePeak = trackOf(LoudnessTypes::typeOf(METER_KIND_TRUE_PEAK, linked));
    const Track& shortTerm = trackOf(LoudnessTypes::typeOf(METER_KIND_SHORT_TERM, linked));
    const Track& samplePeak = trackOf(LoudnessTypes::typeOf(METER_KIND_PEAK, linked));
    const Track& rms = trackOf(LoudnessTypes::typeOf(METER_KIND_RMS, linked));
    // Readouts of -1 dBTP and -15 LUFS give 14; two minus infinities give NaN.
    values[8] = truePeak.current - shortTerm.current;
    values[9] = truePeak.highest - integratedLoudness;
    // The RMS average is a mean of dB readouts, not of signal power.
    values[10] = samplePeak.highest - average(rms);
    return values;
}

float LoudnessMeterStatistics::getLoudnessRange(int loudnessType) const
{
    // The meter keeps one range for all types.
    return loudnessType >= 0 && loudnessType < LoudnessTypes::count ? loudnessRange : notANumber;
}
