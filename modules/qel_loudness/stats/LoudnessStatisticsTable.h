#pragma once

#include "qel_common/params/PluginValueNames.h"

#include <array>
#include <string>
#include <vector>

// The engine's per-window statistics: for every loudness type (0..11) and channel a table of
// rows, each holding three stored values, written as CSV for offline inspection. Linked types
// (5..9, 11) keep one block (channel 0).
//
// Thread: no locks inside; the engine guards it with its analysis mutex.
class LoudnessStatisticsTable
{
public:
    static constexpr int typeCount = LoudnessTypes::count;

    struct Entry
    {
        float first = 0.0f;
        float second = 0.0f;
        float third = 0.0f;
    };

    // [preparing thread, allocates] channels x rows zeroed entries for every type.
    void resize(int channels, int rows);
    // Ignored outside the table.
    void setEntry(int type, int channel, int row, const Entry& entry);
    const Entry* getEntry(int type, int channel, int row) const;

    int getNumChannels() const { return channelCount; }
    int getNumRows() const { return rowCount; }

    // One line "%d,%f,%f,%f,%f,%f\n" per row (row index, the three values, 0, 0): one block per
    // channel for a per-channel type, one block for a linked type; empty for another type.
    std::string toCsv(int type) const;

private:
    bool contains(int type, int channel, int row) const;
    std::size_t offset(int channel, int row) const;

    // [type][channel x rows + row]
    std::array<std::vector<Entry>, typeCount> entries;
    int channelCount = 0;
    int rowCount = 0;
};
