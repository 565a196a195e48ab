#pragma once

#include "qel_common/dsp/PluginRunningStatistics.h"
#include "qel_loudness/contour/LoudnessContourFilter.h"
#include "qel_loudness/meter/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <vector>

// What to measure: the meter contour (0 K-weighting, 1 ECMA-418, 2 ITU-R 468, 3 A-weighting,
// 4 C-weighting), the window and its hop (seconds), the two percentiles (fractions 0..1) and the
// absolute gate (LUFS) below which windows are not kept.
struct LoudnessWeightedLevelSettings
{
    int contour = 0;
    double windowSeconds = 0.4;
    double hopSeconds = 0.1;
    double lowerPercentile = 0.1;
    double upperPercentile = 0.95;
    double absoluteGate = -70.0;
};

// The settings the programme was measured with, then what was measured.
struct LoudnessWeightedLevelResult : LoudnessWeightedLevelSettings
{
    double distributionLevel = -std::numeric_limits<double>::infinity();    // LUFS
    double lowerPercentileLevel = -std::numeric_limits<double>::infinity(); // LUFS
    double upperPercentileLevel = -std::numeric_limits<double>::infinity(); // LUFS
    double integratedLoudness = -std::numeric_limits<double>::infinity();   // LUFS; -inf: not available
    int windowCount = 0;                                                    // kept windows

    // The exchange form: a JSON object tagged "qel-weighted-level-analysis", version 1.
    static juce::var toJson(const LoudnessWeightedLevelResult& result);
    // Validates a document; on failure leaves `result` unchanged, sets `error` to one of
    // "Unsupported loudness distribution analysis", "Incomplete loudness distribution analysis",
    // "Unsupported loudness contour", "Invalid loudness distribution analysis". Never throws.
    static bool fromJson(const juce::var& json, LoudnessWeightedLevelResult& result, juce::String& error);
    // Complete and consistent (levels finite and ordered, at least one window); the integrated
    // loudness is not part of it.
    static bool isValid(const LoudnessWeightedLevelResult& result);
};

// How the weighted level of a programme is distributed over time: the audio is weighted with a
// meter contour, the energy of a sliding window (channel weights of BS.1770 by channel count)
// is read every hop, windows at or above the absolute gate are kept, and two percentiles of the
// kept levels, their midpoint and the integrated loudness of an embedded K-weighted meter form
// the result.
//
// The window energy is a running sum: each sample costs one push, each hop one mean, whatever
// the window length. The weighted buffer grows only when a longer block arrives.
//
// Thread: none inside; one thread uses an object at a time. prepare() allocates (the window ring
// holds window-seconds x rate doubles), process() allocates only for a block longer than any
// before, and the kept levels grow by one double per hop.
class LoudnessWeightedLevelAnalysis
{
public:
    // Refuses (false, unprepared) invalid settings, a rate or window the ring cannot hold, and
    // a contour the filter cannot be designed for.
    bool prepare(int channels, const LoudnessWeightedLevelSettings& settings, double sampleRate);
    // Restarts the measurement with the same settings.
    void reset();
    // Measures samples [start, start + count) of every analysis channel of the block. Refuses
    // (false, nothing measured) when unprepared, count < 1, start < 0, or the block has too few
    // channels or samples.
    bool process(const juce::AudioBuffer<float>& block, int start, int count);
    LoudnessWeightedLevelResult getResult() const;

    bool isPrepared() const { return !contourFilter.isEmpty() && contourFilter.getSampleRate() > 0.0; }
    const LoudnessWeightedLevelSettings& getSettings() const { return settings; }
    int getWindowSamples() const { return windowSamples; }
    int getHopSamples() const { return hopSamples; }
    std::int64_t getSampleCounter() const { return sampleCounter; }
    const std::vector<double>& getKeptLevels() const { return keptLevels; }

    // Weight of a channel's energy by the analysis' channel count: 4 channels 1, 1, 1.41, 1.41;
    // 5 channels 1, 1, 1, 1.41, 1.41; otherwise the 5.1 order 1, 1, 1, 0 (LFE), 1.41, 1.41 and 0
    // from index 6 on.
    static double channelWeight(int channelCount, int channel);
    // "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting" for 0..4, else "".
    static juce::String contourName(int contour);
    // Exact comparison with the five names.
    static bool contourFromName(const juce::String& name, int& contour);
    // Linear interpolation in an ascending vector; p clamped to 0..1; -inf when empty.
    static double percentile(const std::vector<double>& sorted, double fraction);
    // b - a when both are finite, else 0.
    static double levelDifference(double a, double b);
    // 10 log10(energy) - 0.691.
    static double energyToLufs(double meanEnergy);

private:
    void prepareMeter();

    LoudnessWeightedLevelSettings settings;
    LoudnessContourFilter contourFilter;
    LoudnessMeter meter;
    juce::AudioBuffer<double> weighted;
    PluginRunningStatistics windowStatistics;
    std::vector<double> keptLevels;
    std::int64_t sampleCounter = 0;
    double sampleRate = 0.0;
    int channelCount = 0;
    int windowSamples = 0;
    int hopSamples = 0;
};
