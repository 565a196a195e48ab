#include "HostSession.h"

#include "AllocationHook.h"
#include "HostDelivery.h"
#include "HostEditor.h"
#include "HostStateChunk.h"
#include "HostText.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginFloatWavWriter.h"
#include "qel_common/base/PluginDurableFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// JUCE's VST3 wrapper exposes its own program selector under this id ('prst').
constexpr juce::uint32 vst3ProgramParameterId = 0x70727374u;

// Input files are capped before anything is allocated for them.
constexpr juce::int64 maxInputSamples = juce::int64(1) << 28; // all channels together, 1 GiB of floats

// The VST3 id that JUCE's wrapper derives from a parameter key: the key's 32-bit string hash
// with the top bit cleared (its Studio One compatible ids, on by default).
juce::String getWrapperParameterId(const juce::String& key)
{
    return juce::String(static_cast<juce::uint32>(key.hashCode()) & 0x7fffffffu);
}

juce::String describeChannelSet(const juce::AudioChannelSet& set)
{
    const auto description = set.getDescription();
    return description.isNotEmpty() ? description : juce::String(set.size()) + " channels";
}

// A deterministic test signal: a different sine per channel at about -12 dBFS with a little
// noise from a fixed seed, so that every run feeds the same samples. With nonFinite, every
// channel carries a NaN, a positive and a negative infinity at 1/8, 1/4 and 3/8 of its length.
juce::AudioBuffer<float> generateSignal(int channels, int frames, double sampleRate, bool nonFinite)
{
    juce::AudioBuffer<float> signal(channels, frames);
    juce::Random noise(0x51e1);
    for (int c = 0; c < channels; ++c)
    {
        const double frequency = 997.0 + 100.0 * c;
        auto* samples = signal.getWritePointer(c);
        for (int i = 0; i < frames; ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
            samples[i] = static_cast<float>(0.25 * std::sin(phase)) + (noise.nextFloat() - 0.5f) * 0.002f;
        }
        if (nonFinite)
        {
            samples[frames / 8] = std::numeric_limits<float>::quiet_NaN();
            samples[frames / 4] = std::numeric_limits<float>::infinity();
            samples[frames * 3 / 8] = -std::numeric_limits<float>::infinity();
        }
    }
    return signal;
}

// Two samples alike as audio that passed through untouched: equal within a float's last bits, or
// both NaN, or the same infinity.
bool samePassedSample(float out, float in)
{
    if (std::isnan(out) || std::isnan(in))
        return std::isnan(out) && std::isnan(in);
    if (std::isinf(out) || std::isinf(in))
        return out == in;
    return std::abs(out - in) <= 1.0e-6f;
}

// An N-channel set that JUCE's VST3 hosting can hand to a plug-in. A VST3 bus names its channels
// by the bits of a 64-bit loudspeaker mask, and the hosting turns each JUCE channel type into one
// bit: the types below, in the order of their bits (0 to 49), give N distinct bits for N up to
// 50, and bits 50 to 63, which name no loudspeaker, belong to JUCE's discrete channels 23 to 36
// (bit 19, the mono speaker, to discrete channel 0). Mono and stereo are the usual sets.
juce::AudioChannelSet channelSetForHost(int n)
{
    if (n == 1)
        return juce::AudioChannelSet::mono();
    using T = juce::AudioChannelSet;
    static const T::ChannelType named[] = {T::left,
                                           T::right,
                                           T::centre,
                                           T::LFE,
                                           T::leftSurround,
                                           T::rightSurround,
                                           T::leftCentre,
                                           T::rightCentre,
                                           T::centreSurround,
                                           T::leftSurroundSide,
                                           T::rightSurroundSide,
                                           T::topMiddle,
                                           T::topFrontLeft,
                                           T::topFrontCentre,
                                           T::topFrontRight,
                                           T::topRearLeft,
                                           T::topRearCentre,
                                           T::topRearRight,
                                           T::LFE2,
                                           T::discreteChannel0,
                                           T::ambisonicACN0,
                                           T::ambisonicACN1,
                                           T::ambisonicACN2,
                                           T::ambisonicACN3,
                                           T::topSideLeft,
                                           T::topSideRight,
                                           T::leftSurroundRear,
                                           T::rightSurroundRear,
                                           T::bottomFrontLeft,
                                           T::bottomFrontCentre,
                                           T::bottomFrontRight,
                                           T::proximityLeft,
                                           T::proximityRight,
                                           T::bottomSideLeft,
                                           T::bottomSideRight,
                                           T::bottomRearLeft,
                                           T::bottomRearCentre,
                                           T::bottomRearRight,
                                           T::ambisonicACN4,
                                           T::ambisonicACN5,
                                           T::ambisonicACN6,
                                           T::ambisonicACN7,
                                           T::ambisonicACN8,
                                           T::ambisonicACN9,
                                           T::ambisonicACN10,
                                           T::ambisonicACN11,
                                           T::ambisonicACN12,
                                           T::ambisonicACN13,
                                           T::ambisonicACN14,
                                           T::ambisonicACN15};
    constexpr int namedCount = static_cast<int>(std::size(named));
    juce::Array<T::ChannelType> types;
    for (int i = 0; i < n; ++i)
        types.add(i < namedCount ? named[i] : static_cast<T::ChannelType>(T::discreteChannel0 + 23 + (i - namedCount)));
    return T::channelSetWithChannels(types);
}

bool readWavFile(const juce::File& file, juce::AudioBuffer<float>& signal, double& sampleRate, juce::String& error)
{
    PluginAudioFileReaderLimits limits;
    limits.maxChannels = HostOptions::maxChannels;
    auto opened = openAudioFileReader(file.createInputStream(), limits);
    const std::unique_ptr<PluginAudioFileReader> reader = std::move(opened.reader);
    if (reader == nullptr && opened.status != PluginAudioFileOpenStatus::tooManyChannels)
    {
        error = "cannot read audio file " + file.getFullPathName();
        return false;
    }
    const auto channels = reader != nullptr ? static_cast<int>(reader->numChannels) : opened.declaredChannels;
    if (reader == nullptr || channels < 1 || channels > HostOptions::maxChannels)
    {
        error = "audio file has " + juce::String(channels) + " channels; 1 to 64 are supported";
        return false;
    }
    if (!(reader->sampleRate >= HostOptions::minSampleRate && reader->sampleRate <= HostOptions::maxSampleRate))
    {
        error = "audio file sample rate " + juce::String(reader->sampleRate) + " Hz is outside 8000 to 768000 Hz";
        return false;
    }
    // A compressed file's header may overstate its length: the decoder's end is counted first.
    if (!reader->settleLength())
    {
        error = "reading " + file.getFullPathName() + " failed: " + reader->getReadError();
        return false;
    }
    const auto frames = reader->lengthInSamples;
    if (frames < 1 || frames > maxInputSamples / channels
        || frames > static_cast<juce::int64>(reader->sampleRate * HostOptions::maxSeconds))
    {
        error = "audio file length of " + juce::String(frames) + " frames is empty or too long";
        return false;
    }
    signal.setSize(channels, static_cast<int>(frames));
    if (!reader->read(&signal, 0, static_cast<int>(frames), 0, true, true))
    {
        error = "reading " + file.getFullPathName() + " failed";
        return false;
    }
    sampleRate = reader->sampleRate;
    return true;
}

// Writes a 32-bit float WAV through a temporary file renamed over the target, so a failed run
// never leaves half a file behind. The file names the speakers of `layout`, the bus the signal
// came from (unnamed channels when it has another channel count).
bool writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& signal, double sampleRate,
                  const juce::AudioChannelSet& layout, juce::String& error)
{
    if (!file.getParentDirectory().createDirectory())
    {
        error = "cannot create folder " + file.getParentDirectory().getFullPathName();
        return false;
    }
    PluginDurableFile temporary(file);
    {
        auto stream = temporary.createStream();
        if (temporary.getStatus().failed())
        {
            error = "cannot write " + file.getFullPathName() + ": " + temporary.getStatus().getErrorMessage();
            return false;
        }
        auto writer = PluginFloatWavWriter::create(stream.get(), sampleRate,
                                                   PluginFloatWavWriter::layoutOf(layout, signal.getNumChannels()));
        if (writer == nullptr)
        {
            error = "cannot create a WAV writer for " + juce::String(signal.getNumChannels()) + " channels";
            return false;
        }
        stream.release(); // the writer owns the stream now
        if (!writer->writeFromAudioSampleBuffer(signal, 0, signal.getNumSamples()))
        {
            error = "writing " + file.getFullPathName() + " failed";
            return false;
        }
    }
    if (const auto moved = temporary.commit(); moved.failed())
    {
        error = "cannot write " + file.getFullPathName() + ": " + moved.getErrorMessage();
        return false;
    }
    return true;
}

} // namespace

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& key)
{
    const auto& parameters = instance.getParameters();
    int index = 0;
    if (parseStrictInt(key, index))
        return juce::isPositiveAndBelow(index, parameters.size()) ? parameters[index] : nullptr;
    for (auto* parameter : parameters)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
            hosted != nullptr && hosted->getParameterID() == key)
            return parameter;
    for (auto* parameter : parameters)
        if (parameter->getName(1024) == key)
            return parameter;
    return nullptr;
}

juce::String getParameterId(const juce::AudioProcessorParameter& parameter)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return {};
}
HostSession::HostSession(const HostOptions& optionsToUse) : options(optionsToUse)
{
    formats.addFormat(new juce::VST3PluginFormat());
}

HostSession::~HostSession() = default;

std::unique_ptr<juce::AudioPluginInstance> HostSession::createInstance(juce::String& error)
{
    auto instance = formats.createPluginInstance(description, options.sampleRate, options.blockSize, error);
    if (instance == nullptr || (options.busChannels <= 0 && options.sidechainChannels < 0))
        return instance;
    // The buses first, as a host sets them when it reopens a session, before any state.
    auto layout = instance->getBusesLayout();
    if (options.busChannels > 0)
    {
        const auto set = channelSetForHost(options.busChannels);
        if (!layout.inputBuses.isEmpty())
            layout.inputBuses.getReference(0) = set;
        if (!layout.outputBuses.isEmpty())
            layout.outputBuses.getReference(0) = set;
    }
    if (options.sidechainChannels >= 0)
    {
        if (layout.inputBuses.size() < 2)
        {
            error = "the plug-in has no side-chain input";
            return nullptr;
        }
        layout.inputBuses.getReference(1) = options.sidechainChannels == 0
                                                ? juce::AudioChannelSet::disabled()
                                                : channelSetForHost(options.sidechainChannels);
    }
    if (!instance->setBusesLayout(layout))
    {
        error = "the plug-in refuses the buses asked for (main " + juce::String(options.busChannels)
                + " channels, side-chain " + juce::String(options.sidechainChannels) + ")";
        return nullptr;
    }
    return instance;
}

juce::Array<juce::AudioProcessorParameter*> HostSession::getOwnParameters(juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    const auto* bypass = instance.getBypassParameter();
    for (auto* parameter : instance.getParameters())
        if (parameter != bypass && getParameterId(*parameter) != juce::String(vst3ProgramParameterId))
            own.add(parameter);
    return own;
}

std::vector<float> HostSession::readHostValues(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : getOwnParameters(instance))
        values.push_back(parameter->getValue());
    return values;
}

HostSession::ExitCode HostSession::run()
{
    // JUCE's VST3 format expects the bundle folder itself; resolve "..", links and relative paths.
    std::error_code pathError;
    const auto bundle = std::filesystem::weakly_canonical(options.bundlePath.toStdString(), pathError);
    const juce::File bundleFile(pathError ? options.bundlePath : juce::String(bundle.string()));
    if (!bundleFile.isDirectory() || !bundleFile.hasFileExtension(".vst3"))
    {
        std::cerr << "error: not a .vst3 bundle: " << bundleFile.getFullPathName() << "\n";
        return unusable;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile(found, bundleFile.getFullPathName());
    if (found.isEmpty())
    {
        std::cerr << "error: no VST3 plug-in found in " << bundleFile.getFullPathName() << "\n";
        return unusable;
    }
    description = *found[0];

    juce::String error;
    auto instance = createInstance(error);
    if (instance == nullptr)
    {
        std::cerr << "error: cannot create " << description.name << ": " << error << "\n";
        return unusable;
    }
    std::cout << "plugin: " << quoted(description.name) << " by " << quoted(description.manufacturerName)
              << ", version " << description.version << ", category " << quoted(description.category) << "\n";

    auto result = success;
    const auto keep = [&result](ExitCode step) {
        if (step > result)
            result = step;
        return step != unusable;
    };

    if (options.list || options.expectCount >= 0 || options.expectedParametersPath.isNotEmpty()
        || !options.expectStereoBuses.isEmpty())
        if (!keep(listInstance(*instance)))
            return result;
    if (!keep(applySettings(*instance)))
        return result;
    if (!keep(switchPrograms(*instance)))
        return result;
    if (options.process || options.stateRoundTrip || options.expectLatency >= 0)
        if (!keep(processAudio(*instance)))
            return result;
    if (!options.expectedValues.empty())
        if (!keep(checkExpectedValues(*instance)))
            return result;
    if (options.storeSnapshots)
        if (!keep(storeSnapshots(*instance)))
            return result;
    if (options.stateRoundTrip)
        if (!keep(roundTripState(*instance)))
            return result;
    if (!options.stateDamages.empty())
        if (!keep(checkDamagedStates(*instance)))
            return result;
    if (options.valuesOutPath.isNotEmpty())
        if (!keep(writeValues(*instance)))
            return result;
    if (options.stressBlocks > 0)
        keep(stressInstance(*instance));
    if (options.editorSeconds > 0.0)
        keep(static_cast<ExitCode>(showEditor(*instance, options)));
    if (options.editorCycles > 0)
        keep(static_cast<ExitCode>(cycleEditor(*instance, options)));

    std::cout << (result == success ? "result: ok" : "result: FAILED") << "\n";
    return result;
}

HostSession::ExitCode HostSession::listInstance(juce::AudioPluginInstance& instance)
{
    for (const bool isInput : {true, false})
        for (int b = 0; b < instance.getBusCount(isInput); ++b)
        {
            const auto* bus = instance.getBus(isInput, b);
            std::cout << "bus " << (isInput ? "input " : "output ") << b << " " << quoted(bus->getName()) << " "
                      << describeChannelSet(bus->getLastEnabledLayout()) << " "
                      << (bus->isEnabled() ? "enabled" : "disabled") << "\n";
        }
    std::cout << "latency: " << instance.getLatencySamples() << " samples\n";

    const auto own = getOwnParameters(instance);
    std::cout << "parameters: " << own.size() << "\n";
    const auto& all = instance.getParameters();
    for (auto* parameter : all)
    {
        const bool isOwn = own.contains(parameter);
        std::cout << (isOwn ? "param " : "wrapper-param ") << parameter->getParameterIndex()
                  << "\tid=" << getParameterId(*parameter) << "\tname=" << quoted(parameter->getName(1024))
                  << "\tmin=" << quoted(parameter->getText(0.0f, 1024))
                  << "\tmax=" << quoted(parameter->getText(1.0f, 1024)) << "\tdefault=" << parameter->getDefaultValue()
                  << " " << quoted(parameter->getText(parameter->getDefaultValue(), 1024))
                  << "\tsteps=" << parameter->getNumSteps() << "\tautomatable=" << (parameter->isAutomatable() ? 1 : 0)
                  << "\n";
    }

    auto result = checkBuses(instance);
    if (options.expectCount >= 0 && own.size() != options.expectCount)
    {
        std::cerr << "check failed: expected " << options.expectCount << " parameters, found " << own.size() << "\n";
        result = checkFailed;
    }
    if (options.expectedParametersPath.isNotEmpty())
    {
        const auto checked = checkExpectedParameters(own);
        if (checked > result)
            result = checked;
    }
    return result;
}

HostSession::ExitCode HostSession::checkExpectedParameters(
    const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    constexpr juce::int64 maxListBytes = 1 << 20;
    const juce::File listFile(options.expectedParametersPath);
    if (!listFile.existsAsFile() || listFile.getSize() > maxListBytes)
    {
        std::cerr << "error: cannot use parameter list " << listFile.getFullPathName() << "\n";
        return unusable;
    }

    struct Expected
    {
        juce::String key, name;
    };
    std::vector<Expected> expected;
    juce::StringArray lines;
    lines.addLines(listFile.loadFileAsString());
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty() || line.startsWithChar('#'))
            continue;
        const auto tab = line.indexOfChar('\t');
        if (tab <= 0)
        {
            std::cerr << "error: parameter list line is not 'key<TAB>name': " << line << "\n";
            return unusable;
        }
        expected.push_back({line.substring(0, tab), line.substring(tab + 1)});
    }

    int mismatches = 0;
    if (static_cast<int>(expected.size()) != parameters.size())
    {
        std::cerr << "check failed: expected " << static_cast<int>(expected.size()) << " parameters, found "
                  << parameters.size() << "\n";
        ++mismatches;
    }
    const auto common = juce::jmin(static_cast<int>(expected.size()), parameters.size());
    for (int i = 0; i < common; ++i)
    {
        const auto& want = expected[static_cast<size_t>(i)];
        const auto name = parameters[i]->getName(1024);
        const auto id = getParameterId(*parameters[i]);
        if (name != want.name || id != getWrapperParameterId(want.key))
        {
            std::cerr << "check failed: parameter " << i << " is " << quoted(name) << " id " << id << ", expected "
                      << quoted(want.name) << " (" << want.key << ", id " << getWrapperParameterId(want.key) << ")\n";
            ++mismatches;
        }
    }
    if (mismatches == 0)
        std::cout << "parameter order: " << common << " parameters as expected\n";
    return mismatches == 0 ? success : checkFailed;
}

HostSession::ExitCode HostSession::applySettings(juce::AudioPluginInstance& instance)
{
    for (const auto& setting : options.settings)
    {
        auto* parameter = findParameter(instance, setting.key);
        if (parameter == nullptr)
        {
            std::cerr << "error: no parameter " << quoted(setting.key) << "\n";
            return unusable;
        }
        double normalised = 0.0;
        if (setting.normalised)
            parseStrictDouble(setting.value, normalised); // checked while parsing the options
        else
            normalised = parameter->getValueForText(setting.value);
        if (!(normalised >= 0.0 && normalised <= 1.0))
        {
            std::cerr << "error: the plug-in turned " << quoted(setting.value) << " into " << normalised << "\n";
            return unusable;
        }
        parameter->setValueNotifyingHost(static_cast<float>(normalised));
        std::cout << "set " << parameter->getParameterIndex() << " " << quoted(parameter->getName(1024)) << " = "
                  << quoted(parameter->getCurrentValueAsText()) << " (normalised " << parameter->getValue() << ")\n";
    }
    return success;
}

HostSession::ExitCode HostSession::checkExpectedValues(juce::AudioPluginInstance& instance)
{
    struct Expected
    {
        juce::AudioProcessorParameter* parameter;
        juce::String text;
    };
    std::vector<Expected> expected;
    for (const auto& value : options.expectedValues)
    {
        auto* parameter = findParameter(instance, value.key);
        if (parameter == nullptr)
        {
            std::cerr << "error: no parameter " << quoted(value.key) << "\n";
            return unusable;
        }
        // Both sides in the plug-in's own text form, so a value the plug-in rounds reads alike.
        expected.push_back({parameter, parameter->getText(parameter->getValueForText(value.value), 1024)});
    }
    const auto allRead = [&expected] {
        return std::all_of(expected.begin(), expected.end(),
                           [](const Expected& e) { return e.parameter->getCurrentValueAsText() == e.text; });
    };
    // What the plug-in tells the host from its own message thread arrives while this thread waits.
    const auto waitStart = juce::Time::getMillisecondCounterHiRes();
    deliverUntil(allRead, HostOptions::deliverySeconds);
    std::cout << "expected values: waited " << juce::roundToInt(juce::Time::getMillisecondCounterHiRes() - waitStart)
              << " ms for the host's reads to settle\n";

    auto result = success;
    for (const auto& e : expected)
    {
        const auto read = e.parameter->getCurrentValueAsText();
        std::cout << "host reads " << quoted(e.parameter->getName(1024)) << " = " << quoted(read) << "\n";
        if (read != e.text)
        {
            std::cerr << "check failed: the host reads " << quoted(e.parameter->getName(1024)) << " as " << quoted(read)
                      << ", expected " << quoted(e.text) << "\n";
            result = checkFailed;
        }
    }
    return result;
}

std::unique_ptr<juce::AudioPluginInstance> HostSession::createRestoredInstance(const juce::MemoryBlock& state)
{
    juce::String error;
    auto restored = createInstance(error);
    if (restored == nullptr)
    {
        std::cerr << "error: cannot create a second instance: " << error << "\n";
        return nullptr;
    }
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return restored;
}

HostSession::ExitCode HostSession::writeValues(juce::AudioPluginInstance& instance)
{
    // The values as the plug-in's saved state gives them to a host: a second instance restored
    // from it, whose parameters the hosting reads back after the restore. They do not depend on
    // what the first instance told the host while it ran.
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    const auto restored = createRestoredInstance(state);
    if (restored == nullptr)
        return unusable;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    juce::String text;
    for (auto* parameter : getOwnParameters(*restored))
        text << parameter->getName(1024) << "\t" << juce::String(parameter->getValue(), 9) << "\n";
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.valuesOutPath);
    if (const auto written = writeFileDurably(file, text.toRawUTF8(), text.getNumBytesAsUTF8()); written.failed())
    {
        std::cerr << "error: cannot write " << file.getFullPathName() << ": " << written.getErrorMessage() << "\n";
        return unusable;
    }
    std::cout << "wrote the parameter values of the saved state to " << file.getFullPathName() << "\n";
    return success;
}

int HostSession::processSourceBlock(juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source,
                                    int start, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) const
{
    const auto length = juce::jmin(options.blockSize, source.getNumSamples() - start);
    block.setSize(block.getNumChannels(), length, false, false, true);
    block.clear();
    for (int c = 0; c < juce::jmin(instance.getMainBusNumInputChannels(), source.getNumChannels()); ++c)
        block.copyFrom(c, 0, source, c, start, length);
    instance.processBlock(block, midi);
    midi.clear();
    return length;
}

bool HostSession::loadSource(juce::AudioBuffer<float>& source, double& sampleRate)
{
    sampleRate = options.sampleRate;
    if (options.inputPath.isNotEmpty())
    {
        juce::String error;
        if (!readWavFile(juce::File::getCurrentWorkingDirectory().getChildFile(options.inputPath), source, sampleRate,
                         error))
        {
            std::cerr << "error: " << error << "\n";
            return false;
        }
        return true;
    }
    source = generateSignal(options.channels, static_cast<int>(std::ceil(options.seconds * sampleRate)), sampleRate,
                            options.nonFinite);
    return true;
}

HostSession::ExitCode HostSession::processAudio(juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> source;
    double sampleRate = options.sampleRate;
    juce::String error;
    if (!options.process)
        source.setSize(options.channels, options.blockSize); // one silent block delivers the settings
    else if (!loadSource(source, sampleRate))
        return unusable;
    if (!options.process)
        source.clear();

    instance.setNonRealtime(true);
    prepareInstance(instance, sampleRate);
    const auto latency = instance.getLatencySamples();
    auto latencyResult = success;
    if (options.expectLatency >= 0 && latency != options.expectLatency)
    {
        std::cerr << "check failed: the plug-in reports " << latency << " samples of latency, expected "
                  << options.expectLatency << "\n";
        latencyResult = checkFailed;
    }
    const auto inputChannels = instance.getMainBusNumInputChannels();
    const auto outputChannels = instance.getMainBusNumOutputChannels();
    const auto bufferChannels = juce::jmax(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const auto frames = source.getNumSamples();

    juce::AudioBuffer<float> output(outputChannels, frames);
    juce::AudioBuffer<float> block(bufferChannels, options.blockSize);
    juce::MidiBuffer midi;
    int blocks = 0;
    for (int start = 0; start < frames; start += options.blockSize, ++blocks)
    {
        const auto length = processSourceBlock(instance, source, start, block, midi);
        for (int c = 0; c < outputChannels; ++c)
            output.copyFrom(c, start, block, c, 0, length);
    }
    instance.releaseResources();
    if (!options.process)
        return latencyResult;

    // Output sample i + latency is input sample i. A non-finite output sample is the plug-in's
    // only where the input held a finite one (the host's NaN in is its NaN out).
    int nonFinite = 0;
    for (int c = 0; c < outputChannels; ++c)
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(output.getSample(c, i))
                && (i < latency || c >= source.getNumChannels() || std::isfinite(source.getSample(c, i - latency))))
                ++nonFinite;
    const auto peak = output.getMagnitude(0, frames);
    std::cout << "processed " << frames << " frames in " << blocks << " blocks at " << sampleRate << " Hz, "
              << inputChannels << " in / " << outputChannels << " out, latency " << latency << " samples, peak "
              << juce::Decibels::gainToDecibels(peak) << " dBFS\n";

    auto result = latencyResult;
    if (nonFinite > 0)
    {
        std::cerr << "check failed: " << nonFinite << " output samples are not finite where the input was\n";
        result = checkFailed;
    }
    if (options.expectPassthrough)
    {
        // The first latency samples are not compared; NaN and infinities must come back as they went in.
        float maxDifference = 0.0f;
        int unlike = 0, firstUnlike = frames, lastUnlike = -1;
        const auto channels = juce::jmin(outputChannels, inputChannels, source.getNumChannels());
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i + latency < frames; ++i)
            {
                const auto out = output.getSample(c, i + latency);
                const auto in = source.getSample(c, i);
                if (!samePassedSample(out, in))
                {
                    ++unlike;
                    firstUnlike = juce::jmin(firstUnlike, i + latency);
                    lastUnlike = juce::jmax(lastUnlike, i + latency);
                }
                else if (std::isfinite(in))
                    maxDifference = juce::jmax(maxDifference, std::abs(out - in));
            }
        std::cout << "passthrough: max difference " << maxDifference << " over " << channels << " channels\n";
        if (channels == 0 || unlike > 0)
        {
            std::cerr << "check failed: the output is not the input delayed by " << latency << " samples (" << unlike
                      << " samples differ";
            if (unlike > 0)
                std::cerr << ", output samples " << firstUnlike << " to " << lastUnlike << ", blocks "
                          << firstUnlike / options.blockSize << " to " << lastUnlike / options.blockSize;
            std::cerr << ")\n";
            result = checkFailed;
        }
    }

    if (options.outputPath.isNotEmpty())
    {
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(options.outputPath);
        if (options.inputPath.isNotEmpty()
            && target == juce::File::getCurrentWorkingDirectory().getChildFile(options.inputPath))
        {
            std::cerr << "error: the output would overwrite the input " << target.getFullPathName() << "\n";
            return unusable;
        }
        if (!writeWavFile(target, output, sampleRate, instance.getChannelLayoutOfBus(false, 0), error))
        {
            std::cerr << "error: " << error << "\n";
            return unusable;
        }
        std::cout << "wrote " << target.getFullPathName() << "\n";
    }
    return result;
}

HostSession::ExitCode HostSession::roundTripState(juce::AudioPluginInstance& instance)
{
    // The first instance's host must have read what its plug-in told it (values a program recall
    // changed, values in effect after a refused change) before it is compared.
    juce::MemoryBlock state;
    bool agreed = false;
    const auto second = waitForHostReads(instance, state, agreed);
    if (second == nullptr)
        return unusable;
    const auto own = getOwnParameters(instance);
    int changed = 0;
    for (auto* parameter : own)
        if (parameter->getValue() != parameter->getDefaultValue())
            ++changed;

    const auto restored = getOwnParameters(*second);
    int differences = 0;
    if (restored.size() != own.size())
    {
        std::cerr << "check failed: the second instance has " << restored.size() << " parameters, the first "
                  << own.size() << "\n";
        ++differences;
    }
    for (int i = 0; i < juce::jmin(own.size(), restored.size()); ++i)
        if (own[i]->getValue() != restored[i]->getValue())
        {
            std::cerr << "check failed: parameter " << i << " " << quoted(own[i]->getName(1024)) << " is "
                      << own[i]->getValue() << " " << quoted(own[i]->getCurrentValueAsText()) << " but restored as "
                      << restored[i]->getValue() << " " << quoted(restored[i]->getCurrentValueAsText()) << "\n";
            ++differences;
        }
    std::cout << "state round trip: " << static_cast<int>(state.getSize()) << " bytes, " << own.size()
              << " parameters compared, " << changed << " not at their default, " << differences << " differences\n";

    if (options.storeSnapshots)
    {
        // The snapshots the display stored come back: the restored instance saves them again.
        juce::MemoryBlock component;
        getComponentState(state, component);
        const auto saved = getSnapshotChannels(component);
        const auto reopened = savedSnapshotChannels(*second);
        std::cout << "state round trip: snapshots saved " << describeSnapshotChannels(saved) << ", restored "
                  << describeSnapshotChannels(reopened) << "\n";
        if (saved.empty() || reopened != saved)
        {
            std::cerr << "check failed: the restored instance does not hold the snapshots the first one saved\n";
            ++differences;
        }
    }

    if (options.expectSameState)
    {
        // The whole state (parameters, A/B slots, snapshots, editor size, preset hints) as the
        // second instance saves it again must be the first instance's.
        juce::MemoryBlock again;
        second->getStateInformation(again);
        const auto first = readBinaryXml(state);
        const auto resaved = readBinaryXml(again);
        if (first == nullptr || resaved == nullptr || !first->isEquivalentTo(resaved.get(), false))
        {
            std::cerr << "check failed: the restored instance saves a different state\n";
            juce::MemoryBlock firstComponent, restoredComponent;
            getComponentState(state, firstComponent);
            getComponentState(again, restoredComponent);
            for (const auto& line :
                 describeChunkDifferences(getChunkText(firstComponent), getChunkText(restoredComponent)))
                std::cerr << "  first | restored: " << line << "\n";
            if (firstComponent == restoredComponent)
                std::cerr << "  (the plug-in's chunks are the same: the host's own part of the state differs)\n";
            ++differences;
        }
        else
            std::cout << "state round trip: the restored instance saves the same state ("
                      << static_cast<int>(again.getSize()) << " bytes)\n";
    }

    auto result = differences == 0 ? success : checkFailed;
    if (options.expectChanged >= 0 && changed != options.expectChanged)
    {
        std::cerr << "check failed: expected " << options.expectChanged << " parameters away from their default, found "
                  << changed << "\n";
        result = checkFailed;
    }
    return result;
}

void HostSession::prepareInstance(juce::AudioPluginInstance& instance, double sampleRate)
{
    instance.prepareToPlay(sampleRate, options.blockSize);
    // JUCE's hosting reads the latency before it activates the plug-in, and the plug-in sets it
    // while it activates: the new value reaches the host with the plug-in's restart request.
    const auto arrived = deliverUntil(
        [&instance] {
            const auto reported = readPluginLatencySamples(instance);
            return reported < 0 || instance.getLatencySamples() == reported;
        },
        HostOptions::deliverySeconds);
    if (!arrived)
        std::cerr << "note: the plug-in reports " << readPluginLatencySamples(instance)
                  << " samples of latency, the host " << instance.getLatencySamples() << " after "
                  << HostOptions::deliverySeconds << " s\n";
}

HostSession::ExitCode HostSession::checkBuses(juce::AudioPluginInstance& instance)
{
    if (options.expectStereoBuses.isEmpty())
        return success;
    juce::StringArray found;
    bool allStereo = true;
    for (const bool isInput : {true, false})
        for (int b = 0; b < instance.getBusCount(isInput); ++b)
        {
            const auto* bus = instance.getBus(isInput, b);
            found.add(bus->getName());
            allStereo = allStereo && bus->isEnabled() && bus->getLastEnabledLayout() == juce::AudioChannelSet::stereo();
        }
    if (found != options.expectStereoBuses || !allStereo)
    {
        std::cerr << "check failed: expected the enabled stereo buses "
                  << options.expectStereoBuses.joinIntoString(", ") << ", found " << found.joinIntoString(", ")
                  << (allStereo ? "" : " (not all enabled stereo)") << "\n";
        return checkFailed;
    }
    std::cout << "buses: " << found.joinIntoString(", ") << ", all stereo\n";
    return success;
}

namespace
{
bool sameSavedState(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto first = readBinaryXml(a);
    const auto second = readBinaryXml(b);
    return first != nullptr && second != nullptr && first->isEquivalentTo(second.get(), false);
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> HostSession::waitForHostReads(juce::AudioPluginInstance& instance,
                                                                         juce::MemoryBlock& state, bool& agreed)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + HostOptions::deliverySeconds * 1000.0;
    for (;;)
    {
        instance.getStateInformation(state);
        auto restored = createRestoredInstance(state);
        if (restored == nullptr)
            return nullptr;
        const auto expected = readHostValues(*restored);
        const auto remaining = (deadline - juce::Time::getMillisecondCounterHiRes()) / 1000.0;
        agreed = deliverUntil([&] { return readHostValues(instance) == expected; }, juce::jmax(0.0, remaining));
        // JUCE's hosting hands what the plug-in announced back to it at its next flush (the state
        // save flushes too), so a value the plug-in held only for a moment while a recall ran may
        // have reached it again: the reads must agree with the state the plug-in holds now.
        juce::MemoryBlock again;
        instance.getStateInformation(again);
        if (!agreed || sameSavedState(state, again))
            return restored;
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            agreed = false; // the state never held still
            return restored;
        }
    }
}

HostSession::ExitCode HostSession::switchPrograms(juce::AudioPluginInstance& instance)
{
    juce::AudioProcessorParameter* selector = nullptr;
    for (auto* parameter : instance.getParameters())
        if (getParameterId(*parameter) == juce::String(vst3ProgramParameterId))
            selector = parameter;
    auto result = success;
    for (const auto& program : options.programs)
    {
        // What the plug-in itself holds is in its state; the host reads what the plug-in tells it.
        juce::MemoryBlock stateBefore, stateAfter;
        instance.getStateInformation(stateBefore);
        const auto before = instance.getCurrentProgram();
        instance.setCurrentProgram(program.index);
        // The plug-in takes the switch at once, on this thread; what it tells the host about it comes
        // from its own message thread: the values the recall changed, and for an index below the
        // list, which it refuses, the program still in effect (the host set the selector below its
        // range). The host must read it before anything is judged, and before the next switch:
        // JUCE's hosting hands a value the plug-in announced back to the plug-in at its next
        // flush, so an announcement still on its way would undo the next switch.
        bool agreed = true;
        if (program.index < 0 && selector != nullptr)
        {
            const auto inEffect = static_cast<float>(before)
                                  / static_cast<float>(juce::jmax(1, instance.getNumPrograms() - 1));
            agreed = deliverUntil([&] { return selector->getValue() == inEffect; }, HostOptions::deliverySeconds);
        }
        bool valuesAgreed = false;
        const auto restored = waitForHostReads(instance, stateAfter, valuesAgreed);
        if (restored == nullptr)
            return unusable;
        const auto now = instance.getCurrentProgram();
        const bool stateChanged = !sameSavedState(stateBefore, stateAfter);
        std::cout << "program " << program.index << " of " << instance.getNumPrograms() << ": was " << before
                  << ", now " << now << " " << quoted(instance.getProgramName(now)) << ", plug-in state "
                  << (stateChanged ? "changed" : "unchanged") << "\n";
        if (!agreed || !valuesAgreed)
        {
            const auto read = readHostValues(instance);
            const auto expected = readHostValues(*restored);
            int differing = 0;
            for (size_t i = 0; i < read.size() && i < expected.size(); ++i)
                differing += read[i] != expected[i] ? 1 : 0;
            std::cerr << "check failed: " << HostOptions::deliverySeconds << " s after switching to program "
                      << program.index << " the host reads program " << now << " and " << differing
                      << " values unlike an instance restored from the plug-in's state\n";
            result = checkFailed;
        }
        if (program.expectUnchanged && stateChanged)
        {
            std::cerr << "check failed: switching to program " << program.index << " changed the plug-in's state\n";
            result = checkFailed;
        }
        if (program.expectUnchanged && now != before)
        {
            std::cerr << "check failed: the plug-in refused program " << program.index
                      << ", but the host reads program " << now << " instead of " << before
                      << ", the one still in effect\n";
            result = checkFailed;
        }
        if (program.expected >= 0 && now != program.expected)
        {
            std::cerr << "check failed: after switching to program " << program.index << " the plug-in reports " << now
                      << ", expected " << program.expected << "\n";
            result = checkFailed;
        }
    }
    return result;
}

namespace
{
// Processing times of the stress run's blocks, in microseconds.
struct BlockTimes
{
    double median = 0.0, p99 = 0.0, maximum = 0.0;
    int overBudget = 0;
};

// The time the calling thread has waited for a CPU while it was ready to run, from the kernel's
// scheduler statistics of that thread (the second field of /proc/thread-self/schedstat), in
// nanoseconds; 0 where the kernel does not keep them. On a busy machine a block waits for a CPU
// whatever the plug-in does: the budget holds the plug-in to the rest of the block's time, which
// still counts every wait for a lock or another thread. Reads with plain system calls: the audio
// thread counts its allocations. Opened, read and closed on the one thread it measures.
class RunQueueWait
{
public:
    RunQueueWait() : file(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueWait()
    {
        if (file >= 0)
            ::close(file);
    }
    RunQueueWait(const RunQueueWait&) = delete;
    RunQueueWait& operator=(const RunQueueWait&) = delete;

    long long nanoseconds() const
    {
        char text[128];
        const auto length = file >= 0 ? ::pread(file, text, sizeof(text) - 1, 0) : -1;
        if (length <= 0)
            return 0;
        text[length] = '\0';
        char* end = nullptr;
        std::strtoull(text, &end, 10); // the time on a CPU
        const auto waited = std::strtoull(end, nullptr, 10);
        return static_cast<long long>(waited);
    }

private:
    int file;
};

BlockTimes summarise(std::vector<double> micros, double budgetMicros)
{
    BlockTimes times;
    if (micros.empty())
        return times;
    times.overBudget = static_cast<int>(
        std::count_if(micros.begin(), micros.end(), [budgetMicros](double t) { return t > budgetMicros; }));
    std::sort(micros.begin(), micros.end());
    const auto at = [&micros](double fraction) {
        return micros[std::min(micros.size() - 1,
                               static_cast<std::size_t>(fraction * static_cast<double>(micros.size())))];
    };
    times.median = at(0.5);
    times.p99 = at(0.99);
    times.maximum = micros.back();
    return times;
}
} // namespace

HostSession::ExitCode HostSession::stressInstance(juce::AudioPluginInstance& instance)
{
    // Real-time mode: the plug-in takes the road a live host drives.
    instance.setNonRealtime(false);
    prepareInstance(instance, options.sampleRate);
    const auto own = getOwnParameters(instance);
    juce::Array<juce::AudioProcessorParameter*> automated;
    for (auto* parameter : own)
        if (parameter->isAutomatable())
            automated.add(parameter);

    // The hook must see the plug-in's own allocations: a state save allocates inside it.
    const bool counting = allocationhook::available();
    bool hookSeesPlugin = false;
    if (counting)
    {
        const auto before = allocationhook::counted();
        allocationhook::countOnThisThread(true);
        juce::MemoryBlock probe;
        instance.getStateInformation(probe);
        allocationhook::countOnThisThread(false);
        hookSeesPlugin = allocationhook::counted() > before;
    }

    const auto channels = juce::jmax(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const auto outputChannels = instance.getMainBusNumOutputChannels();
    std::atomic<int> processed{0};
    std::atomic<bool> stop{false};
    std::atomic<long long> nonFinite{0};
    std::atomic<int> automation{0};
    std::vector<double> blockMicros(static_cast<std::size_t>(options.stressBlocks), 0.0);
    std::atomic<long long> runQueueNanos{0};
    std::vector<long long> blockAllocations(static_cast<std::size_t>(options.stressBlocks), 0);
    // The blocks after the first run without automation: what they allocate is the process call's
    // own cost (JUCE 7.0.5's VST3 wrapper copies each input bus's channel mapping, with its
    // vector, on every call), the baseline that automation must not raise.
    const int quietBlocks = std::min(16, options.stressBlocks - 1);
    // The audio thread waits at every stressStateEvery-th block until the message thread has begun
    // that block's state round trip, so the run makes exactly one round trip per interval while
    // the round trip itself still overlaps the blocks that follow.
    std::atomic<int> roundTripRequested{0}, roundTripStarted{0};

    // The first block carries a change of every automated parameter: what the host and the plug-in
    // set up once for a thread or once for a size of the change queue is set up there, as it
    // would be in the first automated block of a session.
    {
        juce::Random warmUp(options.seed + 2);
        for (auto* parameter : automated)
            parameter->setValueNotifyingHost(warmUp.nextFloat());
    }

    // The audio thread: a generated signal in, every output sample checked, every process call
    // timed and the allocations made on this thread counted per block.
    std::thread audio([&] {
        juce::AudioBuffer<float> block(channels, options.blockSize);
        juce::MidiBuffer midi;
        juce::Random noise(options.seed);
        const RunQueueWait runQueue;
        allocationhook::countOnThisThread(true);
        long long mark = allocationhook::counted();
        for (int b = 0; b < options.stressBlocks && !stop.load(); ++b)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < options.blockSize; ++i)
                    block.setSample(c, i, (noise.nextFloat() - 0.5f) * 0.5f);
            const auto waitedBefore = runQueue.nanoseconds();
            const auto start = std::chrono::steady_clock::now();
            instance.processBlock(block, midi);
            const auto end = std::chrono::steady_clock::now();
            const auto waited = runQueue.nanoseconds() - waitedBefore;
            runQueueNanos += waited;
            const auto wall = std::chrono::duration<double, std::micro>(end - start).count();
            blockMicros[static_cast<std::size_t>(b)] = std::max(0.0, wall - static_cast<double>(waited) / 1000.0);
            // Only this thread counts while the stress run goes on, so the difference is its own.
            const auto now = allocationhook::counted();
            blockAllocations[static_cast<std::size_t>(b)] = now - mark;
            mark = now;
            midi.clear();
            long long bad = 0;
            for (int c = 0; c < outputChannels; ++c)
                for (int i = 0; i < options.blockSize; ++i)
                    bad += std::isfinite(block.getSample(c, i)) ? 0 : 1;
            nonFinite += bad;
            processed.store(b + 1);
            if ((b + 1) % options.stressStateEvery == 0 && b + 1 < options.stressBlocks)
            {
                roundTripRequested.store(b + 1);
                while (roundTripStarted.load() < b + 1 && !stop.load())
                    std::this_thread::yield();
            }
        }
        allocationhook::countOnThisThread(false);
        stop.store(true);
    });

    // Host automation from a second thread, one change per processed block (catching up when the
    // blocks run ahead) and never in step with the audio thread: every automatable parameter in
    // turn (a new shuffled order each round) to a random value. JUCE's VST3 hosting queues each
    // change and hands it to the plug-in inside the next process call, as a host's automation
    // lane does.
    std::thread automator([&] {
        juce::Random random(options.seed + 1);
        juce::Array<juce::AudioProcessorParameter*> order;
        int seen = 0;
        while (!stop.load() && !automated.isEmpty())
        {
            if (const auto now = processed.load(); now != seen && now > quietBlocks)
            {
                for (seen = std::max(seen, quietBlocks); seen < now; ++seen)
                {
                    if (order.isEmpty())
                    {
                        order = automated;
                        for (int i = order.size() - 1; i > 0; --i)
                            order.swap(i, random.nextInt(i + 1));
                    }
                    order.removeAndReturn(order.size() - 1)->setValueNotifyingHost(random.nextFloat());
                    automation.fetch_add(1);
                }
            }
            else
                std::this_thread::yield();
        }
    });
    // The message thread: save and restore the state every stressStateEvery blocks, and deliver
    // what the plug-in hands to the message thread meanwhile.
    int roundTrips = 0;
    juce::MemoryBlock state;
    while (!stop.load())
    {
        if (const auto requested = roundTripRequested.load(); requested > roundTripStarted.load())
        {
            roundTripStarted.store(requested);
            state.reset();
            instance.getStateInformation(state);
            instance.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            ++roundTrips;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    audio.join();
    automator.join();
    instance.releaseResources();

    std::cout << "stress: " << processed.load() << " blocks of " << options.blockSize << ", " << automation.load()
              << " automation changes (" << automated.size() << " parameters), " << roundTrips << " state round trips, "
              << nonFinite.load() << " non-finite output samples\n";
    const double budgetMicros = 1.0e6 * options.blockSize / options.sampleRate;
    blockMicros.resize(static_cast<std::size_t>(processed.load()));
    const auto times = summarise(blockMicros, budgetMicros);
    std::cout << juce::String::formatted(
        "stress block times: median %.1f us, 99th percentile %.1f us, maximum %.1f us; "
        "%d of %d blocks over the budget of %.1f us (not counted: %.1f ms the audio thread waited for a CPU)",
        times.median, times.p99, times.maximum, times.overBudget, processed.load(), budgetMicros,
        static_cast<double>(runQueueNanos.load()) / 1.0e6)
              << "\n";
    // Allocations beyond the quiet blocks' baseline, in every block after the first.
    blockAllocations.resize(static_cast<std::size_t>(processed.load()));
    long long baseline = 0, beyondBaseline = 0;
    if (quietBlocks > 0 && blockAllocations.size() > static_cast<std::size_t>(quietBlocks))
        baseline = *std::min_element(blockAllocations.begin() + 1, blockAllocations.begin() + 1 + quietBlocks);
    for (std::size_t b = 1; b < blockAllocations.size(); ++b)
        beyondBaseline += std::max(0LL, blockAllocations[b] - baseline);
    if (counting)
        std::cout << "stress audio-thread allocations: " << (blockAllocations.empty() ? 0 : blockAllocations[0])
                  << " in the first block, " << baseline << " per block in " << quietBlocks
                  << " blocks without automation, " << beyondBaseline << " beyond that in the later blocks"
                  << (hookSeesPlugin ? "" : " (the hook does not see the plug-in)") << "\n";
    else
        std::cout << "stress audio-thread allocations: not counted in a sanitizer build\n";

    auto result = success;
    if (nonFinite.load() != 0 || processed.load() != options.stressBlocks)
    {
        std::cerr << "check failed: the stress run produced non-finite output or stopped early\n";
        result = checkFailed;
    }
    if (options.expectWithinBudget && times.overBudget > 0)
    {
        std::cerr << "check failed: " << times.overBudget << " blocks took longer than their own duration\n";
        result = checkFailed;
    }
    if (options.expectNoAudioAllocations && counting && (!hookSeesPlugin || beyondBaseline != 0))
    {
        std::cerr << "check failed: "
                  << (hookSeesPlugin ? juce::String(beyondBaseline)
                                           + " allocations on the audio thread beyond the process call's own"
                                     : juce::String("the allocation hook does not see the plug-in's allocations"))
                  << "\n";
        result = checkFailed;
    }
    return result;
}
