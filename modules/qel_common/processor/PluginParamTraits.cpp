#include "qel_common/processor/PluginParamTraits.h"

#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/processor/PluginAudioProcessor.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// The file is written by hand rather than through juce::JSON: JUCE 7 prints doubles with up to
// 20 decimal places and escapes every non-ASCII character, while the format fixes at most 15
// decimal places and UTF-8 text. The layout is JUCE's single-line style: {"a": 1, "b": [2, 3]}.
class JsonObject
{
public:
    JsonObject& add(const char* key, juce::String jsonValue)
    {
        members.emplace_back(key, std::move(jsonValue));
        return *this;
    }
    JsonObject& add(const char* key, bool value) { return add(key, juce::String(value ? "true" : "false")); }
    JsonObject& add(const char* key, int value) { return add(key, juce::String(value)); }
    JsonObject& addNumber(const char* key, double value) { return add(key, toJsonNumber(value)); }
    JsonObject& addText(const char* key, const juce::String& text);

    juce::String toString() const
    {
        juce::String text("{");
        for (size_t i = 0; i < members.size(); ++i)
            text << (i > 0 ? ", " : "") << "\"" << members[i].first << "\": " << members[i].second;
        return text + "}";
    }

private:
    std::vector<std::pair<juce::String, juce::String>> members;
};

juce::String quoteJson(const juce::String& text)
{
    juce::String quoted("\"");
    for (auto character : text)
    {
        switch (character)
        {
            case '"': quoted << "\\\""; break;
            case '\\': quoted << "\\\\"; break;
            case '\n': quoted << "\\n"; break;
            case '\r': quoted << "\\r"; break;
            case '\t': quoted << "\\t"; break;
            case '\b': quoted << "\\b"; break;
            case '\f': quoted << "\\f"; break;
            default:
                if (character < 0x20)
                    quoted << "\\u" << juce::String::toHexString(static_cast<int>(character)).paddedLeft('0', 4);
                else
                    quoted << juce::String::charToString(character);
        }
    }
    return quoted + "\"";
}

JsonObject& JsonObject::addText(const char* key, const juce::String& text)
{
    return add(key, quoteJson(text));
}

juce::String joinArray(const std::vector<juce::String>& items)
{
    juce::String text("[");
    for (size_t i = 0; i < items.size(); ++i)
        text << (i > 0 ? ", " : "") << items[i];
    return text + "]";
}

// Cuts trailing zeros of the fraction, keeping one digit after the point ("2.500" -> "2.5",
// "3.000" -> "3.0").
juce::String trimFraction(const juce::String& number)
{
    if (!number.containsChar('.'))
        return number;
    auto trimmed = number.trimCharactersAtEnd("0");
    return trimmed.endsWithChar('.') ? trimmed + "0" : trimmed;
}

juce::String fromUtf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// The current logger, or without one the standard error stream with a line feed.
void logTraitsMessage(const juce::String& message)
{
    juce::Logger::writeToLog(printableText(message));
}

// JUCE's parameter classes hide these behind the base class.
float getDefaultOf(const juce::AudioProcessorParameter& parameter)
{
    return parameter.getDefaultValue();
}

float getValueOf(const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}

juce::File resolveTraitsFile(const juce::String& path)
{
    if (path.isEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile(QEL_PRODUCT_IDENTIFIER "-param-traits.json");
    if (path.startsWithChar('/') || path.startsWithChar('~'))
        return juce::File(path); // JUCE expands a leading "~" to the home folder
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The fields every entry has, then the stored value; for a parameter the host has, its own fields
// (added by addDetails). supported tells the caller whether the host has the parameter.
template <typename Parameter, typename AddCached, typename AddDetails>
juce::String describeEntry(int index, const Parameter* parameter, bool latency, bool latencyDeferred, bool& supported,
                           AddCached addCached, AddDetails addDetails)
{
    supported = parameter != nullptr;
    JsonObject entry;
    entry.add("index", index)
        .add("supported", supported)
        .add("latency", latency)
        .add("latencyDeferred", latencyDeferred);
    addCached(entry);
    if (parameter != nullptr)
        addDetails(entry, *parameter);
    return entry.toString();
}

juce::String describeFloat(const PluginAudioParameterState& bridge, const PluginParams& store, int index,
                           bool& supported)
{
    return describeEntry(
        index, bridge.getFloatParameter(index), store.isLatencyParamFloat(index),
        store.isLatencyDeferredParamFloat(index), supported,
        [&](JsonObject& entry) { entry.addNumber("cachedValue", store.getFloat(index)); },
        [index](JsonObject& entry, const juce::AudioParameterFloat& parameter) {
            const auto& range = parameter.range;
            const auto category = static_cast<int>(parameter.getCategory());
            entry.addText("id", fromUtf8(PluginParams::getFloatKey(index)))
                .addText("name", fromUtf8(PluginParams::getFloatName(index)))
                .addText("label", fromUtf8(PluginParams::getFloatLabel(index)))
                .addText("description", fromUtf8(PluginParams::getFloatDescription(index)))
                .addNumber("defaultValue", parameter.convertFrom0to1(getDefaultOf(parameter)))
                .addNumber("currentValue", parameter.get())
                .addNumber("parameterMin", range.start)
                .addNumber("parameterMax", range.end)
                .addNumber("parameterInterval", range.interval)
                .addNumber("parameterSkew", range.skew)
                .add("parameterSymmetricSkew", range.symmetricSkew)
                .add("parameterAutomatable", parameter.isAutomatable())
                .add("parameterMeta", parameter.isMetaParameter())
                .add("parameterCategory", category)
                .addText("parameterCategoryName", getParameterCategoryName(category))
                .add("parameterMeterCategory", PluginAudioParameterState::isMeterCategory(category));
        });
}

juce::String describeInt(const PluginAudioParameterState& bridge, const PluginParams& store, int index, bool& supported)
{
    return describeEntry(
        index, bridge.getIntParameter(index), store.isLatencyParamInt(index), store.isLatencyDeferredParamInt(index),
        supported, [&](JsonObject& entry) { entry.add("cachedValue", store.getInt(index)); },
        [index](JsonObject& entry, const juce::AudioParameterInt& parameter) {
            const auto& range = parameter.getNormalisableRange();
            const auto start = juce::roundToInt(range.start);
            entry.addText("id", fromUtf8(PluginParams::getIntKey(index)))
                .addText("name", fromUtf8(PluginParams::getIntName(index)))
                .addText("description", fromUtf8(PluginParams::getIntDescription(index)))
                .add("defaultValue", juce::roundToInt(parameter.convertFrom0to1(getDefaultOf(parameter))))
                .add("currentValue", parameter.get())
                .add("parameterMin", start)
                .add("parameterMax", juce::jmax(start, juce::roundToInt(range.end)))
                .add("parameterAutomatable", parameter.isAutomatable())
                .add("parameterMeta", parameter.isMetaParameter());
        });
}

juce::String describeBool(const PluginAudioParameterState& bridge, const PluginParams& store, int index,
                          bool& supported)
{
    return describeEntry(
        index, bridge.getBoolParameter(index), store.isLatencyParamBool(index), store.isLatencyDeferredParamBool(index),
        supported, [&](JsonObject& entry) { entry.add("cachedValue", store.getBool(index)); },
        [index](JsonObject& entry, const juce::AudioParameterBool& parameter) {
            entry.addText("id", fromUtf8(PluginParams::getBoolKey(index)))
                .addText("name", fromUtf8(PluginParams::getBoolName(index)))
                .addText("label", fromUtf8(PluginParams::getBoolLabel(index)))
                .addText("description", fromUtf8(PluginParams::getBoolDescription(index)))
                .add("defaultValue", getDefaultOf(parameter) > 0.5f)
                .add("currentValue", getValueOf(parameter) >= 0.5f)
                .add("parameterAutomatable", parameter.isAutomatable())
                .add("parameterMeta", parameter.isMetaParameter());
        });
}

// One bank: "<kind>EnumCount", "<kind>SupportedCount" and "<kind>Params" in that order.
template <typename Describe>
void addBank(JsonObject& root, const char* countKey, const char* supportedKey, const char* paramsKey, int count,
             Describe describe)
{
    std::vector<juce::String> entries;
    entries.reserve(static_cast<size_t>(count));
    int supported = 0;
    for (int index = 0; index < count; ++index)
    {
        bool isSupported = false;
        entries.push_back(describe(index, isSupported));
        supported += isSupported ? 1 : 0;
    }
    root.add(countKey, count).add(supportedKey, supported).add(paramsKey, joinArray(entries));
}
} // namespace

juce::String toJsonNumber(double value)
{
    if (std::isnan(value))
        return "\"nan\"";
    if (std::isinf(value))
        return value > 0.0 ? "\"inf\"" : "\"-inf\"";

    const auto magnitude = std::abs(value);
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        // Scientific: "1.0e6", "-3.7e-27"; zero reads "0.0".
        const auto text = juce::String(value, 15, true);
        const auto mantissa = trimFraction(text.upToFirstOccurrenceOf("e", false, true));
        auto exponent = text.fromFirstOccurrenceOf("e", false, true);
        const bool negativeExponent = exponent.startsWithChar('-');
        exponent = exponent.trimCharactersAtStart("+-").trimCharactersAtStart("0");
        return exponent.isEmpty() ? mantissa : mantissa + "e" + (negativeExponent ? "-" : "") + exponent;
    }
    if (static_cast<double>(static_cast<int>(value)) == value)
        return juce::String(value, 1);

    // Sixteen significant digits, never more than 15 decimal places.
    const int decimalPlaces = magnitude < 10.0     ? 15
                              : magnitude < 100.0  ? 14
                              : magnitude < 1000.0 ? 13
                              : magnitude < 1.0e4  ? 12
                              : magnitude < 1.0e5  ? 11
                                                   : 10;
    return trimFraction(juce::String(value, decimalPlaces));
}

juce::String getParameterCategoryName(int category)
{
    using P = juce::AudioProcessorParameter;
    switch (category)
    {
        case P::genericParameter: return "genericParameter";
        case P::inputGain: return "inputGain";
        case P::outputGain: return "outputGain";
        case P::inputMeter: return "inputMeter";
        case P::outputMeter: return "outputMeter";
        case P::compressorLimiterGainReductionMeter: return "compressorLimiterGainReductionMeter";
        case P::expanderGateGainReductionMeter: return "expanderGateGainReductionMeter";
        case P::analysisMeter: return "analysisMeter";
        case P::otherMeter: return "otherMeter";
        default: return "unknown";
    }
}

juce::String createParamTraitsJson(PluginAudioProcessor& processor, const PluginParams& store)
{
    const PluginAudioParameterState& bridge = processor;
    JsonObject root;
    root.add("version", 1)
        .addText("pluginName", JucePlugin_Name)
        .addText("pluginShortName", QEL_PRODUCT_IDENTIFIER)
        .addText("generatedAtUtc", juce::Time::getCurrentTime().toISO8601(true));
    addBank(root, "floatEnumCount", "floatSupportedCount", "floatParams", PluginParamFloat::Count,
            [&](int index, bool& supported) { return describeFloat(bridge, store, index, supported); });
    addBank(root, "intEnumCount", "intSupportedCount", "intParams", PluginParamInt::Count,
            [&](int index, bool& supported) { return describeInt(bridge, store, index, supported); });
    addBank(root, "boolEnumCount", "boolSupportedCount", "boolParams", PluginParamBool::Count,
            [&](int index, bool& supported) { return describeBool(bridge, store, index, supported); });
    return root.toString();
}

bool writeParamTraitsJson(PluginAudioProcessor& processor, const PluginParams& store, const juce::String& path)
{
    const auto target = resolveTraitsFile(path);
    const auto folder = target.getParentDirectory();
    if (folder.getFullPathName().isNotEmpty() && !folder.isDirectory())
    {
        if (const auto result = folder.createDirectory(); result.failed())
        {
            logTraitsMessage("Failed to create parameter trait output directory: " + folder.getFullPathName());
            logTraitsMessage(result.getErrorMessage());
            return false;
        }
    }

    const auto text = createParamTraitsJson(processor, store) + "\r\n";
    const auto written = writeFileDurably(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
    logTraitsMessage(written.wasOk() ? "Wrote parameter traits to file: " + target.getFullPathName()
                                     : "Failed to write parameter traits to file: " + target.getFullPathName() + ": "
                                           + written.getErrorMessage());
    return written.wasOk();
}

bool handleDumpParamTraitsOption(const juce::StringArray& arguments, int& exitCode,
                                 const PluginTraitsProcessorFactory& factory)
{
    // The command line's grammar: an option matches with or without "=value", and its value is
    // only what follows the "=" in the same argument.
    const juce::ArgumentList list(juce::String(), arguments);
    if (!list.containsOption("--dump-param-traits"))
        return false;
    const juce::String path = list.getValueForOption("--dump-param-traits-path");

    auto processor = factory ? factory() : std::make_unique<PluginAudioProcessor>();
    exitCode = processor != nullptr && processor->writeParamTraits(path) ? 0 : 1;
    return true;
}
