#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <string>

// How this user wants every instance drawn: process-wide, shared by all instances and their
// message threads, stored in the global settings file under the field names below. The values
// here are also the ones used when the file lacks a key or cannot be read.
//
// Every reader and writer holds `mutex` for the whole access (one question, or all fields at
// once for the settings file).
struct LoudnessDisplaySettings
{
    std::mutex mutex;

    int renderBPP = 8;
    bool velocitySensitiveKnobs = false;
    bool resetOnPresetLoad = true;
    bool loadPresetVisuals = true;
    bool loadPresetRanges = false;
    juce::String scaleFactorAxis{"100%"};
    juce::String meterFilename;
    juce::String panelFilename;
    juce::String sliderFilename;
    juce::String backgroundFilename;
    bool meterExternal = false;
    bool panelExternal = false;
    bool sliderExternal = false;
    bool backgroundExternal = false;

    // The one record of the process.
    static LoudnessDisplaySettings& get();
};

// Two process-wide diagnostic tables (name -> value). At process exit every name of the first
// table whose value in the second table is non-zero is printed to standard output as
// "name: first, second"; with the tables empty nothing is printed.
struct LoudnessDiagnosticTables
{
    std::mutex mutex;
    std::map<std::string, float> first;
    std::map<std::string, float> second;

    ~LoudnessDiagnosticTables();

    static LoudnessDiagnosticTables& get();
};
