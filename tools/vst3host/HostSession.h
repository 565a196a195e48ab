#pragma once

#include "HostOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

// One run of the host tool [message thread]: loads the bundle through JUCE's VST3 hosting and
// performs the requested steps in a fixed order: list, set, programs, process, expected values,
// snapshots, state round trip, damaged states, stress.
// Every step prints what it saw; the expectations of the options turn findings into failures.
class HostSession
{
public:
    enum ExitCode
    {
        success = 0,
        checkFailed = 1, // the plug-in loaded but an expectation did not hold
        unusable = 2     // the bundle, an input file or an option could not be used
    };

    explicit HostSession(const HostOptions& options);
    ~HostSession();

    ExitCode run();

private:
    std::unique_ptr<juce::AudioPluginInstance> createInstance(juce::String& error);
    // A second instance given a saved state, as a host restores a session (nullptr, with the
    // reason printed, when it cannot be created).
    std::unique_ptr<juce::AudioPluginInstance> createRestoredInstance(const juce::MemoryBlock& state);
    ExitCode listInstance(juce::AudioPluginInstance& instance);
    ExitCode checkExpectedParameters(const juce::Array<juce::AudioProcessorParameter*>& parameters);
    ExitCode applySettings(juce::AudioPluginInstance& instance);
    // The generated signal, or the --input file and its rate; false (with the reason printed)
    // when the file cannot be read.
    bool loadSource(juce::AudioBuffer<float>& source, double& sampleRate);
    // Hands the instance the block of the source from `start` (at most the block size; the
    // source's channels into its main input, every other channel of `block` silent) and returns
    // its length. `block` has the instance's channels; the processed block stays in it.
    int processSourceBlock(juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source, int start,
                           juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) const;
    ExitCode processAudio(juce::AudioPluginInstance& instance);
    // --store-snapshots (HostSnapshots.cpp).
    ExitCode storeSnapshots(juce::AudioPluginInstance& instance);
    // The snapshot channels per measurement type in the state the instance saves now.
    static std::map<juce::String, std::vector<int>> savedSnapshotChannels(juce::AudioPluginInstance& instance);
    ExitCode roundTripState(juce::AudioPluginInstance& instance);
    ExitCode switchPrograms(juce::AudioPluginInstance& instance);
    // Waits until the host reads every parameter of the plug-in's own, of the instance, as it reads
    // it of a second instance restored from the instance's state (what the plug-in tells the host
    // comes from its own message thread, HostDelivery.h). The state is taken again once the reads
    // agree, and the wait starts anew from it while it changes. Returns the restored instance
    // (nullptr, with the reason printed, when it cannot be created) and leaves the state it was
    // restored from in `state`; `agreed` is false when the limit passed before the reads agreed.
    // (The program is not compared: the plug-in's state names the preset applied last, and a
    // restored instance reports the program its host selector starts at.)
    std::unique_ptr<juce::AudioPluginInstance> waitForHostReads(juce::AudioPluginInstance& instance,
                                                                juce::MemoryBlock& state, bool& agreed);
    ExitCode stressInstance(juce::AudioPluginInstance& instance);
    // The --expect-value checks, once what the plug-in announced has had time to arrive.
    ExitCode checkExpectedValues(juce::AudioPluginInstance& instance);
    // --values-out: the values a host reads from an instance restored from this one's state.
    ExitCode writeValues(juce::AudioPluginInstance& instance);
    // The --damage-state checks (HostStateChecks.cpp).
    ExitCode checkDamagedStates(juce::AudioPluginInstance& instance);
    ExitCode checkBuses(juce::AudioPluginInstance& instance);
    // Prepares the instance and waits until the host reads the latency the plug-in reports (a VST3
    // plug-in reports a new latency through a restart request).
    void prepareInstance(juce::AudioPluginInstance& instance, double sampleRate);

    // The plug-in's own parameters in host order, without the parameters that JUCE's VST3
    // wrapper adds on its behalf (the bypass switch and the program selector).
    static juce::Array<juce::AudioProcessorParameter*> getOwnParameters(juce::AudioPluginInstance& instance);
    // What the host reads of the instance's own parameters, in host order.
    static std::vector<float> readHostValues(juce::AudioPluginInstance& instance);

    const HostOptions& options;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};
