#pragma once

#include "qel_common/state/PluginValueTreeXml.h"
#include "qel_common/state/PluginXmlParser.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace snapshot_test
{
// The measurement types the tests store and read back.
inline constexpr auto Source = MEASUREMENT_TYPE_SOURCE;
inline constexpr auto Target = MEASUREMENT_TYPE_TARGET;
inline constexpr auto Output = MEASUREMENT_TYPE_OUTPUT;

// A recognisable spectrum: value k of (type, channel) is type * 1000 + channel * 100 + k / 8,
// exactly representable and different for every row.
inline std::vector<float> makeRow(int type, int channel, int binCount)
{
    std::vector<float> row((std::size_t) binCount);
    for (int k = 0; k < binCount; ++k)
        row[(std::size_t) k] = (float) (type * 1000 + channel * 100) + (float) k / 8.0f;
    return row;
}

inline void storeRow(LoudnessSnapshots& s, MeasurementType type, int channel, int binCount, float accumulator)
{
    const auto row = makeRow(type, channel, binCount);
    s.store(type, channel, binCount, row.data(), accumulator);
}

inline std::vector<float> rowOf(const LoudnessSnapshots& s, MeasurementType type, int channel)
{
    const float* row = s.getRow(type, channel);
    if (row == nullptr)
        return {};
    const int n = s.getData(type).stored.binCount;
    return std::vector<float>(row, row + n);
}

// Everything a reader could change, as text: channel count, every type's bin count, pending
// bits, accumulators and rows (through the state tree of all types).
inline std::string fingerprint(const LoudnessSnapshots& s)
{
    juce::String text = juce::String(s.getChannelCount()) + "|";
    for (int t = 0; t < LoudnessSnapshots::numMeasurementTypes; ++t)
    {
        const auto& d = s.getData((MeasurementType) t);
        text << d.stored.binCount << ":";
        for (bool bit : d.pending)
            text << (bit ? "1" : "0");
        for (float a : d.stored.accumulators)
            text << "," << a;
        text << "|";
    }
    if (const auto xml = valueTreeToXml(s.writeState(s.getChannelCount())))
        text << xml->toString();
    return text.toStdString();
}

// A folder of its own for the life of the object.
class ScopedTempFolder
{
public:
    ScopedTempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("qel-snapshots-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScopedTempFolder() { folder.deleteRecursively(); }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};
} // namespace snapshot_test
