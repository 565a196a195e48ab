#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <cstdio>

namespace
{
// Built when the module is loaded, before any instance exists; destroyed at process exit in the
// reverse order (the tables' exit report runs before the display record goes).
LoudnessDisplaySettings displaySettings;
LoudnessDiagnosticTables diagnosticTables;
} // namespace

LoudnessDisplaySettings& LoudnessDisplaySettings::get()
{
    return displaySettings;
}

LoudnessDiagnosticTables& LoudnessDiagnosticTables::get()
{
    return diagnosticTables;
}

LoudnessDiagnosticTables::~LoudnessDiagnosticTables()
{
    for (const auto& [name, value] : first)
    {
        const auto it = second.find(name);
        if (it != second.end() && it->second != 0.0f)
            std::printf("%s: %.04f, %.04f\n", name.c_str(), (double) value, (double) it->second);
    }
}
