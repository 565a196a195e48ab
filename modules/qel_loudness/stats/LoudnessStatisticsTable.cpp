#include "qel_loudness/stats/LoudnessStatisticsTable.h"

#include "qel_common/params/PluginParams.h"

#include <algorithm>
#include <cstdio>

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
    char line[256];
    for (int channel = 0; channel < blocks; ++channel)
        for (int row = 0; row < rowCount; ++row)
        {
            const auto* e = getEntry(type, channel, row);
            const int n = std::snprintf(line, sizeof(line), "%d,%f,%f,%f,%f,%f\n", row, static_cast<double>(e->first),
                                        static_cast<double>(e->second), static_cast<double>(e->third), 0.0, 0.0);
            if (n > 0)
                text.append(line, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof(line)) - 1)));
        }
    return text;
}
