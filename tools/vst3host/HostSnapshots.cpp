#include "HostSession.h"

#include "HostEditor.h"
#include "HostStateChunk.h"
#include "HostText.h"

#include <iostream>

// --store-snapshots: what a user does to keep a spectrum. The plug-in's display stores a snapshot
// of every input channel of a type when the type's snapshot is turned on, from the spectra it
// shows; so the editor is open while the host processes, and the host reads the result where a
// host finds it, in the state the plug-in saves.
namespace
{
// The host names of the snapshot switches of the three types the display stores.
const char* const snapshotSwitches[] = {"Enable Source Snapshot", "Enable Target Snapshot", "Enable Output Snapshot"};
const char* const snapshotTypes[] = {"Source", "Target", "Output"};

void deliverMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Whether the state holds a snapshot of channels 0 .. inputs - 1 for each of the three types.
bool holdsEverySnapshot(const std::map<juce::String, std::vector<int>>& channels, int inputs)
{
    for (const auto* type : snapshotTypes)
    {
        const auto found = channels.find(type);
        if (found == channels.end() || static_cast<int>(found->second.size()) != inputs
            || (inputs > 0 && (found->second.front() != 0 || found->second.back() != inputs - 1)))
            return false;
    }
    return true;
}
} // namespace

std::map<juce::String, std::vector<int>> HostSession::savedSnapshotChannels(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state, component;
    instance.getStateInformation(state);
    if (!getComponentState(state, component))
        return {};
    return getSnapshotChannels(component);
}

HostSession::ExitCode HostSession::storeSnapshots(juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> source;
    double sampleRate = options.sampleRate;
    if (!loadSource(source, sampleRate))
        return unusable;
    juce::Array<juce::AudioProcessorParameter*> switches;
    for (const auto* name : snapshotSwitches)
    {
        auto* parameter = findParameter(instance, name);
        if (parameter == nullptr)
        {
            std::cerr << "error: no parameter " << quoted(name) << "\n";
            return unusable;
        }
        switches.add(parameter);
    }

    instance.setNonRealtime(true);
    prepareInstance(instance, sampleRate);
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << "error: the plug-in has no editor\n";
        return unusable;
    }
    auto window = std::make_unique<HostEditorWindow>("qel-vst3host: " + instance.getName(), *editor);

    const auto inputChannels = instance.getMainBusNumInputChannels();
    const auto bufferChannels = juce::jmax(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const auto frames = source.getNumSamples();
    juce::AudioBuffer<float> block(bufferChannels, options.blockSize);
    juce::MidiBuffer midi;
    // The signal plays in a loop. The switches go on halfway through its second pass, so that the
    // spectra the display stores have taken in whatever the first half of a pass holds (with
    // --non-finite, its NaN and infinities) after any re-preparation that settings made during
    // the first pass; a switch that is on already goes off for one block first, as a user's
    // second click would.
    const juce::int64 switchOnAt = frames + frames / 2;
    const juce::int64 checkEvery = static_cast<juce::int64>(sampleRate / 4);
    juce::int64 played = 0, nextCheck = 0;
    int position = 0;
    bool switchedOn = false, stored = false;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + HostOptions::snapshotTimeoutSeconds * 1000.0;
    std::map<juce::String, std::vector<int>> channels;
    while (!stored && !window->closed && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto length = processSourceBlock(instance, source, position, block, midi);
        position = position + length >= frames ? 0 : position + length;
        played += length;

        if (!switchedOn && played >= switchOnAt)
        {
            bool wasOn = false;
            for (auto* parameter : switches)
                if (parameter->getValue() >= 0.5f)
                {
                    parameter->setValueNotifyingHost(0.0f);
                    wasOn = true;
                }
            if (!wasOn)
            {
                for (auto* parameter : switches)
                    parameter->setValueNotifyingHost(1.0f);
                switchedOn = true;
                nextCheck = played + checkEvery;
            }
        }
        // The display draws from the message thread's timer: it runs between blocks.
        deliverMessages(1);
        if (switchedOn && played >= nextCheck)
        {
            nextCheck = played + checkEvery;
            channels = savedSnapshotChannels(instance);
            stored = holdsEverySnapshot(channels, inputChannels);
        }
    }
    window.reset();
    editor.reset();
    deliverMessages(50);
    instance.releaseResources();

    std::cout << "snapshots: " << describeSnapshotChannels(channels) << " stored after "
              << juce::String(static_cast<double>(played) / sampleRate, 2) << " s of audio, " << inputChannels
              << " input channels\n";
    if (!stored)
    {
        std::cerr << "check failed: the plug-in did not store a Source, Target and Output snapshot of each of its "
                  << inputChannels << " input channels within " << HostOptions::snapshotTimeoutSeconds << " s\n";
        return checkFailed;
    }
    return success;
}
