#pragma once

#include <string>

// The plain CSV form shared by the engine's measurement dumps (statistics table, loudness
// timeline): no header, no channel label, one row per block.
// [any thread but the audio thread; allocates]

// Appends "%d,%f,%f,%f,%f,%f\n": the row index, the three values and two columns that are always
// 0.000000. A missing value (minus infinity) prints as "-inf".
void appendMeasurementCsvRow(std::string& text, int index, float first, float second, float third);
