#include "qel_loudness/snapshots/LoudnessSnapshots.h"

#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/dsp/PluginFiniteSamples.h"
#include "qel_common/state/PluginStateValues.h"
#include "qel_common/state/PluginValueTreeXml.h"
#include "qel_common/state/PluginXmlParser.h"
#include "qel_loudness/params/LoudnessParams.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier snapshotsTag("Snapshots");
const juce::Identifier channelCountKey("channelCount");
const juce::Identifier measurementTypeKey("measurementType");
const juce::Identifier binCountKey("binCount");

juce::Identifier spectrumKey(int channel)
{
    return "channel_" + juce::String(channel) + "_spectrum";
}

juce::Identifier accumKey(int channel)
{
    return "channel_" + juce::String(channel) + "_accum";
}

// The spectrum of a channel when it is a binary block of exactly binCount float32 values. A NaN
// or an infinity in it reads as the silence it stands for (store() takes it as 0): earlier
// versions saved the spectrum of a channel whose input once held a NaN that way, and a state
// check that refused it would refuse the whole state it came with.
const juce::MemoryBlock* spectrumOfSize(const juce::ValueTree& child, int channel, int binCount)
{
    const auto* block = child.getProperty(spectrumKey(channel)).getBinaryData();
    if (block == nullptr || (std::int64_t) block->getSize() != (std::int64_t) binCount * 4)
        return nullptr;
    return block;
}

bool holdsOnlyFiniteValues(const juce::MemoryBlock& block)
{
    const auto count = block.getSize() / sizeof(float);
    for (size_t i = 0; i < count; ++i)
    {
        float value;
        std::memcpy(&value, static_cast<const char*>(block.getData()) + i * sizeof(float), sizeof(float));
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

float readAccumulator(const juce::ValueTree& child, int channel)
{
    double value = 0.0;
    if (!readStateDouble(child.getProperty(accumKey(channel)), value))
        return 0.0f;
    // Converting a double beyond the float range is undefined; such a count only comes from a
    // damaged file.
    return (float) std::clamp(value, (double) -FLT_MAX, (double) FLT_MAX);
}

// A copy of a row to store: a NaN or an infinity becomes 0, so that no stored row, and no state
// or file written from one, holds a value a reader would refuse or a display would spread.
void copyFiniteRow(std::vector<float>& copy, const float* row, int binCount)
{
    copy.resize((std::size_t) binCount);
    copyFiniteSamples(row, copy.data(), (std::size_t) binCount);
}

int readCappedInt(const juce::var& value, int cap)
{
    int result = 0;
    if (!readStateInt(value, result))
        return 0;
    return std::clamp(result, 0, cap);
}
} // namespace

//==============================================================================
void LoudnessSnapshots::store(MeasurementType type, int channel, int binCount, const float* row, float accumulator)
{
    if (!isValidType(type) || row == nullptr || binCount < 1 || binCount > maxBinCount)
        return;
    auto& d = data[index(type)];
    if (channel < 0 || channel >= (int) d.copies.size() || channel >= (int) d.stored.rows.size())
        return;

    if (binCount != d.stored.binCount)
    {
        for (std::size_t i = 0; i < d.stored.rows.size(); ++i)
        {
            if ((int) i != channel && d.stored.rows[i] != nullptr && (int) d.copies[i].size() != binCount)
            {
                d.stored.rows[i] = nullptr;
                d.stored.accumulators[i] = 0.0f;
            }
        }
    }

    auto& copy = d.copies[(std::size_t) channel];
    copyFiniteRow(copy, row, binCount);
    d.stored.rows[(std::size_t) channel] = copy.data();
    d.stored.accumulators[(std::size_t) channel] = finiteOrSilence(accumulator);
    d.stored.binCount = binCount;
    d.pending[(std::size_t) channel] = false;
    generation.fetch_add(1, std::memory_order_relaxed);
}

void LoudnessSnapshots::copyRows(MeasurementType from, MeasurementType to)
{
    if (from == to || !isValidType(from) || !isValidType(to))
        return;
    const auto& source = data[index(from)].stored;
    for (int i = 0; i < getChannelCount(); ++i)
    {
        // The source row is copied before `to` changes; the two types own separate storage.
        if (i < (int) source.rows.size() && source.rows[(std::size_t) i] != nullptr)
            store(to, i, source.binCount, source.rows[(std::size_t) i], source.accumulators[(std::size_t) i]);
    }
}

void LoudnessSnapshots::emptyType(MeasurementType type)
{
    auto& d = data[index(type)];
    std::fill(d.stored.rows.begin(), d.stored.rows.end(), nullptr);
    std::fill(d.stored.accumulators.begin(), d.stored.accumulators.end(), 0.0f);
    d.stored.binCount = 0;
    for (auto& copy : d.copies)
        copy.clear();
    generation.fetch_add(1, std::memory_order_relaxed);
}

void LoudnessSnapshots::setEnabled(MeasurementType type, bool on)
{
    if (!isValidType(type))
        return;
    if (!on)
        emptyType(type);
    auto& pending = data[index(type)].pending;
    std::fill(pending.begin(), pending.end(), on);
}

void LoudnessSnapshots::setNumChannels(int n)
{
    const auto count = (std::size_t) std::clamp(n, 0, maxChannels);
    for (auto& d : data)
    {
        // Moving the inner vectors keeps their buffers, so the rows of remaining channels stay valid.
        d.pending.resize(count, false);
        d.copies.resize(count);
        for (auto* snapshot : {&d.live, &d.stored})
        {
            snapshot->rows.resize(count, nullptr);
            snapshot->accumulators.resize(count, 0.0f);
        }
    }
    generation.fetch_add(1, std::memory_order_relaxed);
}

void LoudnessSnapshots::clear()
{
    for (int type = 0; type < numMeasurementTypes; ++type)
    {
        emptyType((MeasurementType) type);
        auto& pending = data[(std::size_t) type].pending;
        std::fill(pending.begin(), pending.end(), false);
    }
}

const float* LoudnessSnapshots::getRow(MeasurementType type, int channel) const noexcept
{
    if (!isValidType(type))
        return nullptr;
    const auto& rows = data[index(type)].stored.rows;
    return channel >= 0 && channel < (int) rows.size() ? rows[(std::size_t) channel] : nullptr;
}

bool LoudnessSnapshots::hasAnySnapshot(MeasurementType type) const noexcept
{
    if (!isValidType(type))
        return false;
    const auto& rows = data[index(type)].stored.rows;
    return std::any_of(rows.begin(), rows.end(), [](const float* row) { return row != nullptr; });
}

//==============================================================================
juce::ValueTree LoudnessSnapshots::writeState(int channelCount, std::optional<MeasurementType> type) const
{
    // The store holds at most maxChannels channels, and the readers take no more: a wider engine
    // writes the channels its store holds.
    channelCount = std::clamp(channelCount, 0, maxChannels);
    juce::ValueTree tree(snapshotsTag);
    tree.setProperty(channelCountKey, channelCount, nullptr);

    for (int t = 0; t < numMeasurementTypes; ++t)
    {
        if (type.has_value() && *type != t)
            continue;
        const auto& stored = data[(std::size_t) t].stored;
        juce::ValueTree child(LoudnessParams::getSignalStr(t));
        child.setProperty(binCountKey, (int) stored.binCount, nullptr);
        for (int i = 0; i < channelCount && i < (int) stored.rows.size(); ++i)
        {
            const float* row = stored.rows[(std::size_t) i];
            if (row == nullptr)
                continue;
            // The file format is little-endian float32, which is this platform's own layout.
            static_assert(sizeof(float) == 4);
            child.setProperty(spectrumKey(i), juce::var(row, (size_t) stored.binCount * sizeof(float)), nullptr);
            child.setProperty(accumKey(i), (double) stored.accumulators[(std::size_t) i], nullptr);
        }
        if (child.getNumProperties() > 1)
            tree.appendChild(child, nullptr);
    }

    if (type.has_value())
        tree.setProperty(measurementTypeKey, LoudnessParams::getSignalStr(*type), nullptr);
    return tree;
}

int LoudnessSnapshots::readChannelCount(const juce::ValueTree& tree)
{
    return readCappedInt(tree.getProperty(channelCountKey), maxChannels);
}

int LoudnessSnapshots::readBinCount(const juce::ValueTree& child)
{
    return readCappedInt(child.getProperty(binCountKey), maxBinCount);
}

int LoudnessSnapshots::countReadableChannels(const juce::ValueTree& child, int n)
{
    const int binCount = readBinCount(child);
    if (binCount <= 0)
        return 0;
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (spectrumOfSize(child, i, binCount) != nullptr)
            ++count;
    return count;
}

void LoudnessSnapshots::readChild(MeasurementType type, const juce::ValueTree& child, int n)
{
    const int binCount = readBinCount(child);
    if (binCount <= 0)
        return;
    std::vector<float> row((std::size_t) binCount);
    for (int i = 0; i < n; ++i)
    {
        const auto* block = spectrumOfSize(child, i, binCount);
        if (block == nullptr)
            continue;
        std::memcpy(row.data(), block->getData(), (size_t) binCount * sizeof(float));
        store(type, i, binCount, row.data(), readAccumulator(child, i));
    }
}

juce::Result LoudnessSnapshots::checkState(const juce::ValueTree& tree)
{
    if (!tree.isValid() || !tree.hasType(snapshotsTag))
        return juce::Result::fail("The data is not a snapshot tree.");
    // A count above maxChannels reads as maxChannels, as readState caps it: earlier versions
    // wrote the engine's input count, which may be higher, with the store's channels below it.
    int channelCount = 0;
    if (tree.getNumProperties() != 1 || !readStateInt(tree.getProperty(channelCountKey), channelCount)
        || channelCount < 0)
        return juce::Result::fail("The snapshots' channel count does not read.");
    channelCount = std::min(channelCount, maxChannels);

    for (const auto& child : tree)
    {
        bool known = false;
        for (int t = 0; t < numMeasurementTypes; ++t)
            known = known || child.hasType(LoudnessParams::getSignalStr(t));
        int binCount = 0;
        if (!known || child.getNumChildren() > 0 || !readStateInt(child.getProperty(binCountKey), binCount)
            || binCount < 1 || binCount > maxBinCount)
            return juce::Result::fail("The snapshot \"" + child.getType().toString() + "\" does not read.");
        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName(i);
            if (name == binCountKey)
                continue;
            bool read = false;
            double accumulator = 0.0;
            for (int channel = 0; channel < channelCount && !read; ++channel)
                read = (name == spectrumKey(channel) && spectrumOfSize(child, channel, binCount) != nullptr)
                       || (name == accumKey(channel) && readStateDouble(child.getProperty(name), accumulator));
            if (!read)
                return juce::Result::fail("The snapshot value \"" + name.toString() + "\" does not read.");
        }
    }
    return juce::Result::ok();
}

juce::Result LoudnessSnapshots::readState(const juce::ValueTree& tree, std::optional<MeasurementType> type)
{
    if (!tree.isValid() || !tree.hasType(snapshotsTag))
        return juce::Result::fail("The data is not a snapshot tree.");
    const int channelCount = readChannelCount(tree);

    if (type.has_value())
    {
        if (!isValidType(*type))
            return juce::Result::fail("Unknown measurement type.");
        const auto child = tree.getChild(0);
        const int n = std::min(channelCount, getChannelCount());
        if (!child.isValid() || countReadableChannels(child, n) == 0)
            return juce::Result::fail("The snapshot holds no spectrum that fits the current channels.");
        readChild(*type, child, n);
        return juce::Result::ok();
    }

    setNumChannels(channelCount);
    for (int t = 0; t < numMeasurementTypes; ++t)
    {
        const auto child = tree.getChildWithName(LoudnessParams::getSignalStr(t));
        if (child.isValid() && channelCount > 0)
            readChild((MeasurementType) t, child, channelCount);
    }
    return juce::Result::ok();
}

juce::Result LoudnessSnapshots::loadFile(const juce::File& file, int channelCapacity, juce::ValueTree& tree)
{
    if (!file.existsAsFile())
        return juce::Result::fail("The snapshot file does not exist: " + file.getFullPathName());
    if (file.getSize() > maxFileBytes)
        return juce::Result::fail("The snapshot file is too large to be a snapshot (" + juce::String(file.getSize())
                                  + " bytes).");

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || (std::int64_t) bytes.getSize() > maxFileBytes)
        return juce::Result::fail("The snapshot file could not be read: " + file.getFullPathName());
    return parseFileText(juce::String::createStringFromData(bytes.getData(), (int) bytes.getSize()), channelCapacity,
                         tree);
}

juce::Result LoudnessSnapshots::parseFileText(const juce::String& text, int channelCapacity, juce::ValueTree& tree)
{
    // Parsed once; the checks below judge the tree that is then read. A snapshot file nests two
    // levels and holds a root and one child.
    PluginXmlLimits xmlLimits;
    xmlLimits.maxDepth = 8;
    xmlLimits.maxElements = 256;
    juce::String parseError;
    const auto xml = parseXmlText(text, xmlLimits, parseError);
    if (xml == nullptr)
        return juce::Result::fail("The snapshot file is not valid XML: " + parseError);
    if (!xml->hasTagName(snapshotsTag.toString()))
        return juce::Result::fail("The file is not a snapshot file (its root element is \"" + xml->getTagName()
                                  + "\", not \"Snapshots\").");

    PluginValueTreeXmlLimits limits;
    limits.maxBinaryBytes = (std::int64_t) maxBinCount * 4;
    limits.maxDepth = 8;
    juce::String error;
    auto candidate = valueTreeFromXml(*xml, limits, error);
    if (!candidate.isValid())
        return juce::Result::fail("The snapshot file is damaged: " + error);

    const int n = std::min(readChannelCount(candidate), std::clamp(channelCapacity, 0, maxChannels));
    const auto child = candidate.getChild(0);
    const int binCount = child.isValid() ? readBinCount(child) : 0;
    for (int i = 0; i < n; ++i)
        if (const auto* block = spectrumOfSize(child, i, binCount); block != nullptr && !holdsOnlyFiniteValues(*block))
            return juce::Result::fail("The snapshot file is damaged: the spectrum of channel " + juce::String(i + 1)
                                      + " holds a value that is not a finite number.");
    if (!child.isValid() || countReadableChannels(child, n) == 0)
        return juce::Result::fail("The snapshot file holds no spectrum that fits the current channels.");

    tree = std::move(candidate);
    return juce::Result::ok();
}

juce::Result LoudnessSnapshots::readFromFile(MeasurementType type, const juce::File& file)
{
    if (!isValidType(type))
        return juce::Result::fail("Unknown measurement type.");
    juce::ValueTree tree;
    auto result = loadFile(file, getChannelCount(), tree);
    if (result.failed())
        return result;
    return readState(tree, type);
}

juce::String LoudnessSnapshots::toFileText(const juce::ValueTree& tree)
{
    const auto xml = valueTreeToXml(tree);
    // The default format: an XML declaration with the UTF-8 encoding, line length 60, CR LF.
    return xml != nullptr ? xml->toString() : juce::String();
}

juce::Result LoudnessSnapshots::exportToFile(MeasurementType type, const juce::File& file) const
{
    if (!isValidType(type))
        return juce::Result::fail("Unknown measurement type.");
    const auto tree = writeState(getChannelCount(), type);
    if (tree.getNumChildren() == 0)
        return juce::Result::fail(juce::String("There is no ") + LoudnessParams::getSignalStr(type)
                                  + " snapshot to export.");
    if (!writeTextFileAtomically(file, toFileText(tree)))
        return juce::Result::fail("The snapshot file could not be written: " + file.getFullPathName());
    return juce::Result::ok();
}
