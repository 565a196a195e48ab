/*
 * Keeps one flat array of entries per loudness type, laid out channel after channel, and writes a
 * type's array out as CSV text. resize() sets the shape for all types at once and zeroes the
 * contents; setEntry(), getEntry() and toCsv() then work within that shape. Pointers from
 * getEntry() must not be kept across a resize().
 */
#include "qel_loudness/stats/LoudnessStatisticsTable.h"

#include "qel_common/params/PluginParams.h"
#include "qel_loudness/stats/LoudnessMeasurementCsv.h"

#include <algorithm>

void LoudnessStatisticsTable::resize(int channels, int rows)
{
    channelCount = std::max(channels, 0);
    rowCount = std::max(rows, 0);
    for (auto& table : entries)
        table.assign(static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(rowCount), Entry{});
}

bool LoudnessStatisticsTable::contains(int type, int channel, int row) const
{
    return type >= 0 && type < typeCount && channel >= 0 && channel < channelCount && row >= 0 && row < rowCount;
}

// Valid only for indices that passed contains(). With 10 rows per channel, channel 1, row 2 lands
// at 1 x 10 + 2 = 12.
std::size_t LoudnessStatisticsTable::offset(int channel, int row) const
{
    return static_cast<std::size_t>(channel) * static_cast<std::size_t>(rowCount) + static_cast<std::size_t>(row);
}

const LoudnessStatisticsTable::Entry* LoudnessStatisticsTable::getEntry(int type, int channel, int row) const
{
    return contains(type, channel, row) ? &entries[static_cast<std::size_t>(type)][offset(channel, row)] : nullptr;
}

void LoudnessStatisticsTable::setEntry(int type, int channel, int row, const Entry& entry)
{
    if (contains(type, channel, row))
        entries[static_cast<std::size_t>(type)][offset(channel, row)] = entry;
}

std::string LoudnessStatisticsTable::toCsv(int type) const
{
    std::string text;
    if (type < 0 || type >= typeCount)
        return text;
    const int blocks = PluginParams::isChannelLinked(type) ? std::min(channelCount, 1) : channelCount;
    for (int channel = 0; channel < blocks; ++channel)
        for (int row = 0; row < rowCount; ++row)
        {
            // The loop bounds lie inside contains(), so the pointer cannot be null here.
            const auto* e = getEntry(type, channel, row);
            appendMeasurementCsvRow(text, row, e->first, e->second, e->third);
        }
    return text;
}
