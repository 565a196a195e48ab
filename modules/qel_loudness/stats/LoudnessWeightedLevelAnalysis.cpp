/*
 * Measures how the weighted level of a programme spreads over time, and converts the result to
 * JSON and back. After a successful prepare(), process() sends each block through the contour
 * filter and, unweighted, through a separate meter; the weighted energy then enters a running
 * window whose mean is read every hop. Levels that pass the gate collect in one list. getResult()
 * works on a copy of that list, so it can be called between blocks without disturbing the
 * measurement.
 */
#include "qel_loudness/stats/LoudnessWeightedLevelAnalysis.h"

#include "qel_loudness/params/LoudnessParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
// The largest int as a double. prepare() compares lengths with it before casting, because casting
// a larger double to int is undefined.
constexpr double largestSampleCount = 2147483647.0;

constexpr const char* algorithmName = "qel-weighted-level-analysis";
constexpr int algorithmVersion = 1;

// The index is the contour number and the text is what documents store, so changing the order or
// spelling changes the meaning of saved results.
constexpr std::array<const char*, 5> contourNames{"k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting"};

// Keys in document order.
constexpr const char* keyAlgorithm = "algorithm";
constexpr const char* keyVersion = "version";
constexpr const char* keyContour = "contour";
constexpr const char* keyWindowSeconds = "windowSeconds";
constexpr const char* keyHopSeconds = "hopSeconds";
constexpr const char* keyLowerPercentile = "lowerPercentile";
constexpr const char* keyUpperPercentile = "upperPercentile";
constexpr const char* keyAbsoluteGate = "absoluteGateDb";
constexpr const char* keyDistributionLevel = "distributionLevelDb";
constexpr const char* keyLowerLevel = "lowerPercentileLevelDb";
constexpr const char* keyUpperLevel = "upperPercentileLevelDb";
constexpr const char* keyIntegrated = "integratedLufs";
constexpr const char* keyWindowCount = "momentaryMeasurementCount";

// Booleans and numeric text are refused, although juce::var would convert them to a number on
// request.
bool isNumber(const juce::var& v)
{
    return v.isDouble() || v.isInt() || v.isInt64();
}

// A whole number that fits an int (JSON writers may give 3 or 3.0).
bool readInt(const juce::var& v, int& out)
{
    if (!isNumber(v))
        return false;
    const double d = static_cast<double>(v);
    // Negating the whole condition also refuses NaN, since comparisons with it are false. 3.0
    // gives 3, while 3.5 and 3e9 are refused.
    if (!(std::floor(d) == d && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
        return false;
    out = static_cast<int>(d);
    return true;
}
} // namespace

// ---- Result ----

juce::var LoudnessWeightedLevelResult::toJson(const LoudnessWeightedLevelResult& r)
{
    // The juce::var returned at the end takes shared ownership, so nothing here deletes the
    // object.
    auto* object = new juce::DynamicObject();
    object->setProperty(keyAlgorithm, algorithmName);
    object->setProperty(keyVersion, algorithmVersion);
    object->setProperty(keyContour, LoudnessWeightedLevelAnalysis::contourName(r.contour));
    object->setProperty(keyWindowSeconds, r.windowSeconds);
    object->setProperty(keyHopSeconds, r.hopSeconds);
    object->setProperty(keyLowerPercentile, r.lowerPercentile);
    object->setProperty(keyUpperPercentile, r.upperPercentile);
    object->setProperty(keyAbsoluteGate, r.absoluteGate);
    object->setProperty(keyDistributionLevel, r.distributionLevel);
    object->setProperty(keyLowerLevel, r.lowerPercentileLevel);
    object->setProperty(keyUpperLevel, r.upperPercentileLevel);
    // The key is left out when there is no finite value, and fromJson() reads its absence back as
    // minus infinity.
    if (std::isfinite(r.integratedLoudness))
        object->setProperty(keyIntegrated, r.integratedLoudness);
    object->setProperty(keyWindowCount, r.windowCount);
    return juce::var(object);
}

bool LoudnessWeightedLevelResult::fromJson(const juce::var& json, LoudnessWeightedLevelResult& result,
                                           juce::String& error)
{
    const auto* object = json.getDynamicObject();
    // Each test guards the next: the pointer before its properties, the type before the
    // conversion. A foreign document is therefore reported as unsupported before its missing keys
    // are noticed.
    if (object == nullptr || !object->hasProperty(keyAlgorithm) || !object->hasProperty(keyVersion)
        || !object->getProperty(keyAlgorithm).isString()
        || object->getProperty(keyAlgorithm).toString() != algorithmName || !isNumber(object->getProperty(keyVersion))
        || static_cast<double>(object->getProperty(keyVersion)) != algorithmVersion)
    {
        error = "Unsupported loudness distribution analysis";
        return false;
    }

    // The integrated loudness is not in this list because toJson() may omit it.
    for (const char* key : {keyContour, keyWindowSeconds, keyHopSeconds, keyLowerPercentile, keyUpperPercentile,
                            keyAbsoluteGate, keyDistributionLevel, keyLowerLevel, keyUpperLevel, keyWindowCount})
    {
        if (!object->hasProperty(key))
        {
            error = "Incomplete loudness distribution analysis";
            return false;
        }
    }

    // Values are collected here and copied to the caller only after the last check.
    LoudnessWeightedLevelResult candidate;
    const auto& contourValue = object->getProperty(keyContour);
    if (!contourValue.isString()
        || !LoudnessWeightedLevelAnalysis::contourFromName(contourValue.toString(), candidate.contour))
    {
        error = "Unsupported loudness contour";
        return false;
    }

    // A value of the wrong type (text, list, null) is read as invalid, never converted.
    bool wellTyped = true;
    // A call can only clear the shared flag, so a single test after all the reads covers every
    // field.
    auto readDouble = [&](const char* key, double& out) {
        const auto& v = object->getProperty(key);
        if (isNumber(v))
            out = static_cast<double>(v);
        else
            wellTyped = false;
    };
    readDouble(keyWindowSeconds, candidate.windowSeconds);
    readDouble(keyHopSeconds, candidate.hopSeconds);
    readDouble(keyLowerPercentile, candidate.lowerPercentile);
    readDouble(keyUpperPercentile, candidate.upperPercentile);
    readDouble(keyAbsoluteGate, candidate.absoluteGate);
    readDouble(keyDistributionLevel, candidate.distributionLevel);
    readDouble(keyLowerLevel, candidate.lowerPercentileLevel);
    readDouble(keyUpperLevel, candidate.upperPercentileLevel);
    candidate.integratedLoudness = minusInfinity;
    bool integratedOk = true;
    if (object->hasProperty(keyIntegrated))
    {
        readDouble(keyIntegrated, candidate.integratedLoudness);
        // isValid() does not look at this field, so a value that is present but not finite has to
        // be caught here.
        integratedOk = std::isfinite(candidate.integratedLoudness);
    }
    wellTyped = readInt(object->getProperty(keyWindowCount), candidate.windowCount) && wellTyped;

    if (!wellTyped || !integratedOk || !isValid(candidate))
    {
        error = "Invalid loudness distribution analysis";
        return false;
    }
    result = candidate;
    error = {};
    return true;
}

// The cast to unsigned lets one comparison cover both ends: -1 becomes a huge number and fails
// just as 5 does. A result without kept windows is not valid, as its levels are still minus
// infinity.
bool LoudnessWeightedLevelResult::isValid(const LoudnessWeightedLevelResult& r)
{
    return static_cast<unsigned>(r.contour) < contourNames.size() && r.windowSeconds > 0.0 && r.hopSeconds > 0.0
           && 0.0 <= r.lowerPercentile && r.lowerPercentile <= r.upperPercentile && r.upperPercentile <= 1.0
           && std::isfinite(r.absoluteGate) && std::isfinite(r.distributionLevel)
           && std::isfinite(r.lowerPercentileLevel) && std::isfinite(r.upperPercentileLevel)
           && r.lowerPercentileLevel <= r.distributionLevel && r.distributionLevel <= r.upperPercentileLevel
           && r.windowCount > 0;
}

// ---- Analysis ----

double LoudnessWeightedLevelAnalysis::channelWeight(int channelCount, int channel)
{
    if (channel < 0)
        return 0.0;
    // With four channels, index 3 is a surround; the 5.1 table below would silence it as the LFE.
    if (channelCount == 4)
    {
        constexpr std::array<double, 4> quad{1.0, 1.0, 1.41, 1.41};
        return channel < 4 ? quad[static_cast<std::size_t>(channel)] : 0.0;
    }
    if (channelCount == 5)
    {
        constexpr std::array<double, 5> five{1.0, 1.0, 1.0, 1.41, 1.41};
        return channel < 5 ? five[static_cast<std::size_t>(channel)] : 0.0;
    }
    // Mono and stereo also end up here and use the leading ones.
    constexpr std::array<double, 6> fivePointOne{1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
    return channel < 6 ? fivePointOne[static_cast<std::size_t>(channel)] : 0.0;
}

juce::String LoudnessWeightedLevelAnalysis::contourName(int contour)
{
    if (contour < 0 || contour >= static_cast<int>(contourNames.size()))
        return {};
    return contourNames[static_cast<std::size_t>(contour)];
}

bool LoudnessWeightedLevelAnalysis::contourFromName(const juce::String& name, int& contour)
{
    for (std::size_t i = 0; i < contourNames.size(); ++i)
    {
        if (name == contourNames[i])
        {
            contour = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// The fraction becomes a position between 0 and size - 1. For -30, -20, -10 and 0.1 the position
// is 0.2, so the result is -30 + 0.2 * 10 = -28. At fraction 1 both indices are the last one, so
// nothing is read past the end.
double LoudnessWeightedLevelAnalysis::percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return minusInfinity;
    // A NaN would otherwise reach the cast to an index, which is undefined for it.
    const double p = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const double x = p * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(x));
    const auto j = static_cast<std::size_t>(std::ceil(x));
    return sorted[i] + (x - static_cast<double>(i)) * (sorted[j] - sorted[i]);
}

double LoudnessWeightedLevelAnalysis::levelDifference(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b) ? b - a : 0.0;
}

// An energy of 1 gives -0.691. Zero would give minus infinity, so process() tests the mean first.
double LoudnessWeightedLevelAnalysis::energyToLufs(double meanEnergy)
{
    return 10.0 * std::log10(meanEnergy) - 0.691;
}

void LoudnessWeightedLevelAnalysis::prepareMeter()
{
    // The meter gives the integrated loudness only: K-weighted whatever the analysis contour,
    // no loudness range.
    meter.setLRAEnabled(false);
    meter.prepare(channelCount, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, sampleRate, nullptr);
}

bool LoudnessWeightedLevelAnalysis::prepare(int channels, const LoudnessWeightedLevelSettings& s, double rate)
{
    // Clearing comes before validation, so a refused call leaves an unprepared object and not one
    // still running on its previous settings.
    contourFilter.clear();
    meter.release();
    settings = s;
    sampleRate = 0.0;
    channelCount = 0;
    windowSamples = 0;
    hopSamples = 0;
    sampleCounter = 0;
    keptLevels.clear();
    weighted.setSize(0, 0);

    auto finitePositive = [](double v) { return std::isfinite(v) && v > 0.0; };
    // The length limits are tested on the double products, where a product that overflows to
    // infinity fails as well.
    if (channels <= 0 || !finitePositive(rate) || !finitePositive(s.windowSeconds) || !finitePositive(s.hopSeconds)
        || !std::isfinite(s.lowerPercentile) || !std::isfinite(s.upperPercentile) || !(0.0 <= s.lowerPercentile)
        || !(s.lowerPercentile <= s.upperPercentile) || !(s.upperPercentile <= 1.0) || !std::isfinite(s.absoluteGate)
        || !(s.windowSeconds * rate <= largestSampleCount) || !(s.hopSeconds * rate <= largestSampleCount))
        return false;

    const auto window = static_cast<int>(std::round(s.windowSeconds * rate));
    const auto hop = static_cast<int>(std::round(s.hopSeconds * rate));
    // A positive length can still round to 0: 0.00001 s at 44100 Hz is 0.441 samples. process()
    // divides by both numbers.
    if (window <= 0 || hop <= 0)
        return false;

    try
    {
        windowStatistics.configure(static_cast<std::uint64_t>(window), 1);
    }
    catch (const std::length_error&)
    {
        return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // This is the last step that can fail, because isPrepared() judges by the filter alone.
    if (!contourFilter.prepare(channels, s.contour, false, rate))
        return false;

    channelCount = channels;
    sampleRate = rate;
    windowSamples = window;
    hopSamples = hop;
    prepareMeter();
    return true;
}

void LoudnessWeightedLevelAnalysis::reset()
{
    contourFilter.reset();
    if (isPrepared())
        prepareMeter();
    windowStatistics.reset();
    keptLevels.clear();
    sampleCounter = 0;
}

bool LoudnessWeightedLevelAnalysis::process(const juce::AudioBuffer<float>& block, int start, int count)
{
    // The end is tested by subtraction because start + count could overflow an int.
    if (!isPrepared() || channelCount <= 0 || sampleRate <= 0.0 || windowSamples <= 0 || hopSamples <= 0 || count < 1
        || start < 0 || block.getNumChannels() < channelCount || block.getNumSamples() - count < start)
        return false;

    weighted.setSize(channelCount, count, false, false, true);
    for (int c = 0; c < channelCount; ++c)
    {
        // The meter gets the input and not the filtered signal, as it applies its own K-weighting.
        const float* in = block.getReadPointer(c, start);
        contourFilter.processChannel(c, in, weighted.getWritePointer(c), count, 1.0);
        meter.process(c, in, count);
    }

    const auto window = static_cast<std::int64_t>(windowSamples);
    const auto hop = static_cast<std::int64_t>(hopSamples);
    for (int i = 0; i < count; ++i)
    {
        double energy = 0.0;
        for (int c = 0; c < channelCount; ++c)
        {
            const double y = weighted.getReadPointer(c)[i];
            energy += channelWeight(channelCount, c) * y * y;
        }
        windowStatistics.push(0, energy);
        ++sampleCounter;
        // The first reading waits for a full window. At 44100 Hz with 0.4 s and 0.1 s, readings
        // fall at samples 17640, 22050, 26460 and so on. The counter runs on across calls, so the
        // block size does not shift them.
        if (sampleCounter >= window && (sampleCounter - window) % hop == 0)
        {
            const double mean = windowStatistics.sum(0) / static_cast<double>(windowSamples);
            // A silent window has no finite level and is dropped whatever the gate.
            if (mean > 0.0)
            {
                const double level = energyToLufs(mean);
                if (level >= settings.absoluteGate)
                    keptLevels.push_back(level);
            }
        }
    }
    return true;
}

LoudnessWeightedLevelResult LoudnessWeightedLevelAnalysis::getResult() const
{
    LoudnessWeightedLevelResult r;
    static_cast<LoudnessWeightedLevelSettings&>(r) = settings;
    r.integratedLoudness = meter.getNumChannels() > 0
                               ? static_cast<double>(meter.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false))
                               : minusInfinity;
    // Without kept windows the levels stay at minus infinity, but the integrated loudness is still
    // reported.
    if (keptLevels.empty())
        return r;

    std::vector<double> sorted = keptLevels;
    std::sort(sorted.begin(), sorted.end());
    r.windowCount = static_cast<int>(sorted.size());
    r.lowerPercentileLevel = percentile(sorted, settings.lowerPercentile);
    r.upperPercentileLevel = percentile(sorted, settings.upperPercentile);
    // The midpoint of the two percentiles, not an average over windows: -30 and -20 give -25.
    r.distributionLevel = (r.lowerPercentileLevel + r.upperPercentileLevel) / 2.0;
    return r;
}
