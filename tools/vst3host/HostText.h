#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

// Small helpers the host tool's steps share for finding parameters and printing what they saw.

inline juce::String quoted(const juce::String& text)
{
    return "\"" + text + "\"";
}

inline std::ostream& operator<<(std::ostream& stream, const juce::String& text)
{
    return stream << text.toRawUTF8();
}

// A parameter by host index, parameter id or name (in that order of lookup); null when none.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& key);

// The hosted parameter's id, empty for a parameter without one.
juce::String getParameterId(const juce::AudioProcessorParameter& parameter);
