#pragma once

#include "qel_common/params/PluginValueNames.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

class Loudness;
class LoudnessTimeline;
class PluginParams;
namespace juce
{
class AudioFormatManager;
}

// A level distribution per loudness type (0..11): the measured values of a piece of audio, sorted,
// and a normalised copy of the values between a lower and an upper percentile, mapped to [0, 1].
// The dynamics side maps ranks through it ("Reference distribution") and it can set the displayed
// distribution ranges. Type 13 stands for the current type, which the caller passes.
//
// A plain record: the engine's instance lives under the engine's analysisMutex; a local one is the
// caller's. Nothing here locks, except the two members that take an engine: build() from an
// engine's timeline, read through its entry point, and loadFromFile(), which runs a private
// engine. Those two are defined with the engine (engine/LoudnessReferenceDistributionFile.cpp),
// which sits above this class.
class LoudnessReferenceDistribution
{
public:
    static constexpr int typeCount = LoudnessTypes::count;
    static constexpr float emptyMinimum = -160.0f;
    static constexpr float emptyMaximum = 40.0f;

    std::array<std::vector<float>, typeCount> values;     // accepted measured values, ascending
    std::array<std::vector<float>, typeCount> normalised; // the percentile slice mapped to [0, 1], ascending
    std::array<bool, typeCount> valid{};                  // the type has a distribution
    std::array<float, typeCount> minimum{};               // value at the lower percentile
    std::array<float, typeCount> maximum{};               // value at the upper percentile
    juce::String filePath, fileName;                      // of a distribution loaded from a file
    std::vector<float> scratch;

    // Every list empty, no flag, minima -160, maxima 40, no strings.
    LoudnessReferenceDistribution();
    LoudnessReferenceDistribution(const LoudnessReferenceDistribution&) = default;
    LoudnessReferenceDistribution& operator=(const LoudnessReferenceDistribution&) = default;
    // Moves the lists, copies flags, minima and maxima, swaps the strings, empties the scratch.
    LoudnessReferenceDistribution(LoudnessReferenceDistribution&& other) noexcept;
    LoudnessReferenceDistribution& operator=(LoudnessReferenceDistribution&& other) noexcept;

    void clear();

    // Type 13 resolves to currentType; true for 0..11 with its flag set and values held.
    bool hasDistribution(int type, int currentType) const;
    // Every type has a distribution.
    bool hasAllDistributions() const;
    // Copies the type's minimum and maximum when it has a distribution (the outputs stay
    // untouched otherwise); true when both are finite and maximum >= minimum.
    bool getRange(int type, int currentType, float* lowest, float* highest) const;

    // Rebuilds from a timeline with the types and percentiles of parameters: all twelve types when
    // "analyzeAll" is on, else "loudnessTypeV2"; float 0 of every block and channel that is
    // finite; the slice from "sourceMinPercentile" to "sourceMaxPercentile". Cleared first; false
    // when the timeline has no blocks, a type has no channels or no value, or its range is
    // unusable.
    bool build(const PluginParams& parameters, const LoudnessTimeline& timeline);
    // The same from the timeline of timelineEngine, read under its analysisMutex.
    bool build(const PluginParams& parameters, const Loudness& timelineEngine);

    // The percentile range of a sorted list: minimum and maximum are the quantiles at the smaller
    // and the larger fraction (each clamped to [0, 1]); out receives the entries from position
    // floor(lo x (n - 1)) to ceil(hi x (n - 1)) mapped to [0, 1] (all 0.5 when the range is
    // narrower than 1e-6), sorted. False for an empty list or a non-finite or inverted range.
    static bool setPercentileRange(const std::vector<float>& sorted, float* lowest, float* highest,
                                   std::vector<float>& out, float lowerFraction, float upperFraction);

    // Recomputes ranges and normalised lists from the held values for all types (in the order
    // 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9) or one; true when every one succeeded.
    bool rebuild(bool all, int type, float lowerFraction, float upperFraction);

    // Reads an audio file hop by hop into memory (progress 0 .. 0.5), measures it on a private
    // engine set up like `engine` with the whole-file analysis (0.5 .. 1) and builds the
    // distribution from that engine's timeline. Replaces this distribution only on complete
    // success. A missing file, an unreadable one, a cancel (progress returned false) or a failed
    // build gives false. progress must be callable unless the path is rejected at once.
    [[nodiscard]] bool loadFromFile(const juce::String& path, Loudness& engine, juce::AudioFormatManager& formats,
                                    const std::function<bool(double)>& progress);

    // Linear interpolation in a sorted list at a fraction (clamped to [0, 1]); 0.5 for an empty
    // list, the entry of a one-entry list.
    static float quantile(const std::vector<float>& sorted, float fraction);
    // The share of the type's normalised list below the value clamped to [0, 1]; without a
    // distribution the clamped value itself.
    float rankOf(int type, int currentType, float value) const;
    // low + (high - low) x the quantile of the type's normalised list at fraction; without a
    // distribution low + (high - low) x the fraction clamped to [0, 1].
    float mapFraction(int type, int currentType, float fraction, float low, float high) const;

    // Types visited where all twelve are: 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9.
    static const std::array<int, typeCount>& typeOrder();

private:
    // The type index (13 resolved) or -1.
    static int resolve(int type, int currentType);
    // Whether the type's normalised list can be used for ranks and quantiles.
    bool hasNormalised(int type) const;
};
