#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace juce
{
class File;
}
class Loudness;

// Per-block loudness measurements: one row of cells per engine block (one hop of the block path),
// with a cell for every meter kind and channel. A cell holds four floats, one per measurement
// type (Source, Normal, Target, Output); in the engine's use float 0 is the block's measured level
// (LUFS, or dBFS for the peak types), float 1 its percentile rank (0..1) in the analysis window,
// float 2 a dynamics result and float 3 a further result. Minus infinity means "no value"; every
// new cell holds it in all four floats, and the writers below store any other non-finite value as
// minus infinity, so no NaN or plus infinity ever sits in a cell.
//
// Row layout for loudness type t (0..11, and 13 = the current type, which counts as per channel
// with the Momentary kind) and channel c, with k the meter kind of t (0 Momentary, 1 Short term,
// 2 RMS, 3 True Peak, 4 Peak, 5 Integrated): per-channel types use the cell k x channelCount + c
// of the row, linked types the cell 6 x channelCount + k (the linked cells follow the
// per-channel ones); the row is block x stride cells into the table.
//
// Threads: no lock inside. The engine's instance is read and written under its analysisMutex,
// structural changes also under historyMutex; a copy private to one task needs no lock. Nothing
// here runs on the audio thread: growing the table allocates.
class LoudnessTimeline
{
public:
    // Meter kinds per channel, and the stride of a timeline without channels.
    static constexpr int algorithmCount = 6;
    // One float per measurement type.
    static constexpr int fieldCount = 4;
    // The table never holds this many cells or more (block x stride must fit a signed 32-bit int).
    static constexpr std::int64_t cellLimit = std::int64_t{1} << 31;
    // Room that reset keeps, so a long measurement grows without reallocating (16 MiB of cells).
    static constexpr std::size_t reservedCells = std::size_t{1} << 20;
    // Where all twelve loudness types are visited (type 13 in the comparison), this is the order.
    static constexpr std::array<int, 12> typeOrder{0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9};

    using Cell = std::array<float, fieldCount>;

    // ---- Allocation ----
    // False, changing nothing, for a negative argument or for zero channels with blocks; otherwise
    // allocate. (0, 0) gives an empty timeline with stride 6.
    bool initialize(int channelCount, int blockCount);
    // Replaces the table with blockCount rows of fresh cells for channelCount channels. Refuses
    // (false, nothing changed) a negative argument, 357,913,941 channels or more (the stride would
    // overflow), blockCount x stride of 2^31 cells or more, and a failed allocation.
    bool allocate(int channelCount, int blockCount);
    // An empty table for channelCount channels with room for reservedCells cells; a refused size
    // (negative channels, too many) or a failed reservation leaves an empty table without storage.
    void reset(int channelCount);
    // Frees the cells; blockCount 0. The channel count and the stride stay.
    void release();
    void swap(LoudnessTimeline& other) noexcept;

    // ---- Shape ----
    // channelCount for a per-channel type (0..4, 10, 13), 1 for a linked type (5..9, 11), 0 for a
    // value that is no loudness type.
    int getChannelCount(int type) const;
    int getBlockCount() const { return blockCount; }
    // Cells held: blockCount x stride.
    std::size_t getMeasurementCount() const { return cells.size(); }
    int getStride() const { return stride; }

    // ---- Cells ----
    // Flat index of (block, type, channel) whether or not the row exists yet; -1 for a negative
    // block, a value that is no loudness type, or a channel outside 0..channelCount-1 of a
    // per-channel type (the channel of a linked type is ignored).
    std::int64_t cellIndex(int block, int type, int channel) const;
    // The cell's four floats. A block at or beyond blockCount first grows the table to block + 1
    // rows of fresh cells. nullptr where cellIndex is -1 or the growth is refused (cellLimit) or
    // fails; the table is unchanged then.
    float* cell(int block, int type, int channel);
    // The cell at a flat index, growing to row flatIndex / stride + 1 first; nullptr for a negative
    // index or a refused growth.
    float* cellAt(std::int64_t flatIndex);
    // cell (block, Peak, channel).
    float* peakCell(int block, int channel);
    // The cell without growing; nullptr outside the table.
    const float* findCell(int block, int type, int channel) const;
    // The cell without growing. Throws std::out_of_range: for an index at or beyond the number of
    // cells with the message "vector::_M_range_check: __n (which is N) >= this->size() (which is
    // M)", and for an index of -1 (see cellIndex).
    Cell& boundedCell(int block, int type, int channel);
    const Cell& boundedCell(int block, int type, int channel) const;

    // ---- Writing ----
    // Stores source[index] (index 0..3) into that float of the cell, growing the table as cell
    // does; a non-finite value is stored as minus infinity. Nothing for block -1 (samples without
    // a timeline position), a null source, an index outside 0..3 or a cell that cannot be had.
    // onlyInfinite marks writers that only ever clear a result; their values are stored the same.
    void setValue(int block, int type, int channel, const float* source, int index, bool onlyInfinite);
    // The same for all four floats of the cell.
    void setValues(int block, int type, int channel, const float* source);
    // Sets float index (0..3) of every cell of the type in every block to minus infinity: every
    // channel of a per-channel type, the one linked cell of a linked type.
    void clearField(int type, int index);

    // ---- Table operations ----
    // Keeps count blocks starting at block first, in a new table of count x stride cells; blocks
    // of that range outside the old table come out as fresh cells. Throws std::length_error
    // ("cannot create std::vector larger than max_size()") for a negative count; false, nothing
    // changed, when count x stride reaches cellLimit or the allocation fails.
    bool crop(int first, int count);
    // Removes count blocks starting at first (clipped to the table), moving the later rows down.
    void erase(int first, int count);

    // ---- Comparison ----
    // True when both timelines have the same block count and every cell of the type matches
    // value by value (cellValuesEqual), over channelCount rows for a per-channel type (none:
    // true) or the linked cell; type 13 compares all twelve types in typeOrder. A cell missing in
    // either table (different channel counts) is a mismatch, not an exception; a value that is no
    // loudness type compares unequal.
    bool equal(const LoudnessTimeline& other, int type, float tolerance, bool floors) const;
    // The four values of two cells, Source to Output. With floors, a value that is not finite or
    // lies below the type's floor (-70 dBFS for peak types, -160 otherwise) counts as minus
    // infinity. Two values match when equal or less than tolerance apart; NaN never matches.
    static bool cellValuesEqual(const float* a, const float* b, int type, bool floors, float tolerance);
    // Same length and every element equal (a NaN never is).
    static bool vectorsIdentical(const std::vector<float>& a, const std::vector<float>& b);

    // ---- CSV ----
    // The CSV text of a type: per-channel types channel after channel (all blocks of channel 0,
    // then channel 1, ...; nothing without channels), linked types the linked cells once. One
    // line "%d,%f,%f,%f,%f,%f\n" per block: block index, floats 0, 2 and 3, then 0 and 0; no
    // header, no channel label. Empty for a value that is no loudness type.
    std::string toCsv(int type) const;
    // [message thread or worker] Replaces the file at path with toCsv(type), through a temporary
    // file and an atomic rename. False, leaving the file as it was, when it cannot be written or
    // the type is no loudness type.
    bool writeCsv(const juce::File& path, int type) const;

    // ---- Engine access ----
    // Replaces this timeline with a copy of the engine's, taken under the engine's analysisMutex.
    // Defined with the engine (engine/LoudnessEngineTimeline.cpp): the timeline sits below it.
    // [not the audio thread; allocates]
    void copyFromEngine(Loudness& engine);

private:
    static bool isLoudnessType(int type);
    // Grows to at least rows rows of fresh cells; false when refused or failed.
    bool growTo(std::int64_t rows);

    int stride = algorithmCount;
    int channelCount = 0;
    int blockCount = 0;
    std::vector<Cell> cells;
};
