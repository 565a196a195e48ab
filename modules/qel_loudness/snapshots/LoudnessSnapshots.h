#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The analysed signals and the snapshot slots. Their texts ("Source", "Normal", "Target",
// "Output") are LoudnessParams::getSignalStr's and name the children of a "Snapshots" tree.
enum MeasurementType : int
{
    MEASUREMENT_TYPE_SOURCE = 0, // main input
    MEASUREMENT_TYPE_NORMAL = 1,
    MEASUREMENT_TYPE_TARGET = 2, // side-chain
    MEASUREMENT_TYPE_OUTPUT = 3  // processed input
};

// The engine's spectrum snapshots: per measurement type and channel one frozen spectrum sum (as
// the history keeps it, divided by its accumulator for display) that the visualization draws
// beside the live spectrum. Saved with the plug-in state as the "Snapshots" child of the state
// tree and exchanged as snapshot XML files of one type.
//
// Not thread-safe: every operation runs under the engine's snapshotMutex, which its callers take
// (the render thread after historyMutex, the message thread alone).
class LoudnessSnapshots
{
public:
    static constexpr int numMeasurementTypes = 4;
    // Outside input is capped to these before anything is sized, and the store keeps no more:
    // the channels of a VST3 bus (a 64-bit loudspeaker mask) and of the files the reader takes,
    // and the bins of the largest FFT (65536 points). An engine prepared wider by a host in the
    // same process keeps the snapshots of its first maxChannels channels. The writer, the check
    // and the readers all take this one limit, so that whatever is written reads back.
    static constexpr int maxChannels = 64;
    static constexpr int maxBinCount = 65536 / 2 + 1;
    // A snapshot file of 64 channels of the largest spectrum is about 11 MB of text.
    static constexpr std::int64_t maxFileBytes = 32 * 1024 * 1024;

    struct MeasurementData
    {
        struct Snapshot
        {
            std::vector<const float*> rows;  // one per channel; null = no spectrum
            std::vector<float> accumulators; // spectra summed into each row (the divisor of its average)
            std::int32_t binCount = 0;       // values per row
        };

        std::vector<std::vector<float>> copies; // owned storage of the stored rows, one per channel
        Snapshot live;                          // sized with the channels; nothing in this product fills it
        Snapshot stored;
        std::vector<bool> pending; // set for every channel when the type is enabled, cleared by a store
    };

    LoudnessSnapshots() = default;
    virtual ~LoudnessSnapshots() = default;

    // Copies binCount values of row as the channel's snapshot of the type with its accumulator and
    // clears the channel's pending bit; a NaN or an infinity in either is stored as 0, the
    // silence it stands for, so that no stored snapshot holds one. One type has one bin count: rows of the type's other
    // channels whose length differs from binCount are dropped, so that no reader walks past the
    // end of an older, shorter row. Ignored for an unknown type or channel, a null row or a
    // binCount outside 1..maxBinCount.
    void store(MeasurementType type, int channel, int binCount, const float* row, float accumulator);

    // Every stored row of `from` (below the channel count) into `to`; nothing when from == to.
    void copyRows(MeasurementType from, MeasurementType to);

    // The reaction to the type's enable switch. Off empties the type's rows, accumulators, bin
    // count and copies; then every pending bit of the type becomes `on`.
    void setEnabled(MeasurementType type, bool on);

    // Resizes every type to n channels (negative as 0, at most maxChannels): new pending bits
    // false, new rows null, new accumulators 0. Rows of the channels that remain are kept.
    void setNumChannels(int n);

    // Empties every type's rows, accumulators, bin counts and copies and clears every pending bit;
    // the channel count stays.
    void clear();

    // The store's channel count (the length of the Source pending vector).
    int getChannelCount() const noexcept { return (int) data[0].pending.size(); }
    const MeasurementData& getData(MeasurementType type) const { return data[index(type)]; }
    // The channel's stored row, or null.
    const float* getRow(MeasurementType type, int channel) const noexcept;
    bool hasAnySnapshot(MeasurementType type) const noexcept;
    // A count that changes whenever a stored row may have changed (stored, emptied, resized):
    // the display compares it to know that it must draw again. The one member read without the
    // lock. [any thread]
    std::uint64_t getGeneration() const noexcept { return generation.load(std::memory_order_relaxed); }

    // The "Snapshots" tree: "channelCount" := channelCount (at most maxChannels); per type (all four in type order, or
    // only `type` with "measurementType" := its name) a child with "binCount" and, per channel
    // below channelCount that holds a row, "channel_<i>_spectrum" (binCount little-endian
    // float32 values) and "channel_<i>_accum" (double). A child is appended only when it holds at
    // least one channel.
    juce::ValueTree writeState(int channelCount, std::optional<MeasurementType> type = std::nullopt) const;

    // Without a type (state restore): resizes the store to the tree's "channelCount" and reads
    // every type child. With a type (import): reads the tree's first child, whatever its name,
    // into that type, for the channels below the smaller of "channelCount" and the store's
    // channel count; the store is not resized and channels not read keep their rows.
    // Counts are capped ("channelCount" at maxChannels, "binCount" at maxBinCount, negative and
    // unreadable as 0); a spectrum that is missing, not binary, or not exactly binCount x 4 bytes
    // is skipped, and only then is its accumulator read. Non-finite values read as 0 (store).
    // Fails and changes nothing when the tree is not a "Snapshots" tree, and, with a type, when
    // it holds no spectrum that would be read.
    juce::Result readState(const juce::ValueTree& tree, std::optional<MeasurementType> type = std::nullopt);

    // Whether a "Snapshots" tree of a saved state reads whole, without touching any store:
    // "channelCount" a whole number of at least 0 (above maxChannels read as maxChannels), and
    // only children named after the four types, each with a "binCount" within 1..maxBinCount
    // and, for channels below the channel count, spectra of exactly binCount float32 values
    // (NaN and infinities read as 0: earlier versions saved them) and accumulators that read as
    // numbers. Anything else (an unknown name, a spectrum readState would skip) fails with the
    // reason, where readState would skip it and restore the rest. Accepts every tree writeState
    // writes.
    static juce::Result checkState(const juce::ValueTree& tree);

    // A snapshot file into a tree, checked as readState with a type would read it, without
    // touching any store: the file is at most maxFileBytes, XML, shallow, a "Snapshots" tree with
    // at least one spectrum that fits `channelCapacity` channels. The engine checks an import
    // this way before it turns the type's snapshot on.
    static juce::Result loadFile(const juce::File& file, int channelCapacity, juce::ValueTree& tree);
    // The same checks on the file's text.
    static juce::Result parseFileText(const juce::String& text, int channelCapacity, juce::ValueTree& tree);

    // loadFile, then readState with the type. On failure nothing changes.
    juce::Result readFromFile(MeasurementType type, const juce::File& file);

    // writeState for the type with the store's channel count; when it holds a child, its XML
    // (declaration with UTF-8, line length 60, CR LF) goes to the file through a temporary file and
    // an atomic rename. Fails without writing when the type holds no snapshot, and when the file
    // cannot be written.
    juce::Result exportToFile(MeasurementType type, const juce::File& file) const;

    // The XML text of a tree in the snapshot file format.
    static juce::String toFileText(const juce::ValueTree& tree);

private:
    static std::size_t index(MeasurementType type) noexcept { return (std::size_t) type; }
    static bool isValidType(int type) noexcept { return type >= 0 && type < numMeasurementTypes; }
    // The channel count readState uses: capped, unreadable as 0.
    static int readChannelCount(const juce::ValueTree& tree);
    static int readBinCount(const juce::ValueTree& child);
    // Rows of the child that readState would store for channels below n, as (channel, block).
    static int countReadableChannels(const juce::ValueTree& child, int n);
    void readChild(MeasurementType type, const juce::ValueTree& child, int n);
    void emptyType(MeasurementType type);

    std::array<MeasurementData, numMeasurementTypes> data;
    std::atomic<std::uint64_t> generation{0};
};
