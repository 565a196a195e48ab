#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class PluginAudioProcessor;
class PluginParams;

// The parameter-traits file: one line of JSON describing every parameter of a store and the host
// parameter registered for it (key, texts, range, flags, category, cached, default and current
// values), for tooling that checks or documents the host interface.

// Writes the traits of the processor's host bridge and the given store to path: empty means
// "QELPrismeter-param-traits.json" in the working directory, a path starting with "/" or "~" is
// taken as it is, any other path relative to the working directory. Creates a missing folder.
// Logs the outcome; false when the folder or the file could not be written. [message thread]
[[nodiscard]] bool writeParamTraitsJson(PluginAudioProcessor& processor, const PluginParams& store,
                                        const juce::String& path);

// The document writeParamTraitsJson writes, without the line end.
juce::String createParamTraitsJson(PluginAudioProcessor& processor, const PluginParams& store);

// JUCE's name of a parameter category code ("genericParameter", "inputGain", ... "otherMeter"),
// "unknown" for any other code.
juce::String getParameterCategoryName(int category);

// A number as JSON text with at most 15 decimal places; NaN and the infinities, which JSON cannot
// hold, as the strings "nan", "inf" and "-inf" (quotes included).
juce::String toJsonNumber(double value);

// Builds the processor whose traits the standalone application writes.
using PluginTraitsProcessorFactory = std::function<std::unique_ptr<PluginAudioProcessor>()>;

// The standalone application's "--dump-param-traits" option: when the arguments hold it, builds
// a processor (a bare PluginAudioProcessor without a factory), writes its traits through
// PluginAudioProcessor::writeParamTraits to the value of "--dump-param-traits-path=<path>" (empty
// when absent; a path given as a separate argument is not read), sets exitCode to 0 on success
// and 1 on failure, destroys the processor and returns true; without the option returns false
// and changes nothing. [message thread]
bool handleDumpParamTraitsOption(const juce::StringArray& arguments, int& exitCode,
                                 const PluginTraitsProcessorFactory& factory = nullptr);
