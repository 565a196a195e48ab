#include "qel_loudness/stats/LoudnessMeasurementCsv.h"

#include <algorithm>
#include <cstdio>

void appendMeasurementCsvRow(std::string& text, int index, float first, float second, float third)
{
    // Even three values of +-FLT_MAX print in under 180 characters with %f.
    char line[256];
    const int n = std::snprintf(line, sizeof(line), "%d,%f,%f,%f,%f,%f\n", index, static_cast<double>(first),
                                static_cast<double>(second), static_cast<double>(third), 0.0, 0.0);
    if (n > 0)
        text.append(line, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof(line)) - 1)));
}
