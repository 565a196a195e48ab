// The framework's processor-state case: a bare processor's host parameters survive the state
// blob a host saves and restores, and a state file loaded into a second processor.

#include "qel_common/tests/PluginTest.h"

#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_common/processor/PluginStateFile.h"
#include "qel_common/tests/PluginTestExpect.h"

#include <cmath>
#include <vector>

namespace
{
// Deletes the state file on every way out of the case once it has been chosen.
struct ScopedStateFile
{
    juce::File file;
    ~ScopedStateFile() { file.deleteFile(); }
};

// Normalised values lie between 0 and 1 whatever the parameter's own range, so one tolerance suits
// them all. The result keeps the order of the list, and callers pair entries by index.
std::vector<float> normalisedValues(const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<float> values;
    values.reserve((std::size_t) parameters.size());
    for (const auto* parameter : parameters)
        values.push_back(parameter->getValue());
    return values;
}
} // namespace

// Saves the state, disturbs the parameters and restores them from memory, then writes the restored
// state to a file and loads it into a second processor. Both restores are compared with the same
// baseline.
void PluginTest::runProcessorStateTest()
{
    PluginAudioProcessor first;
    juce::MemoryBlock blob;
    // The blob and the baseline must describe the same state, so both are taken before any
    // parameter is touched.
    first.getStateInformation(blob);

    const auto parameters = first.getParameters();
    const std::vector<float> baseline = normalisedValues(parameters);

    // Probe: push every parameter to the far end of its range from where it sits.
    int changed = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // 0.3 goes to 1 and 0.8 goes to 0, so the requested move is at least half the range,
        // enough to flip a two-state parameter.
        parameter->setValueNotifyingHost(baseline[(std::size_t) i] < 0.5f ? 1.0f : 0.0f);
        if (std::abs(parameter->getValue() - baseline[(std::size_t) i]) > 0.000001f)
            ++changed;
    }
    // Shows that the restore below has something to undo; one moved parameter is enough.
    expectCondition(changed > 0, "expected generic processor parameters to accept probe values");

    first.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    for (int i = 0; i < parameters.size(); ++i)
        expectCondition(std::abs(parameters[i]->getValue() - baseline[(std::size_t) i]) < 0.00001f,
                        "expected in-memory processor state to restore every registered parameter");

    // The name is chosen so that it matches no existing file, which keeps both the write and the
    // later deletion away from other files.
    const ScopedStateFile stateFile{juce::File::getSpecialLocation(juce::File::tempDirectory)
                                        .getNonexistentChildFile("qel-common-audio-processor-state", ".preset", true)};

    juce::MemoryBlock saved;
    // Taken after the in-memory restore, so the file should hold the baseline and not the probe
    // values.
    first.getStateInformation(saved);
    expectCondition(PluginStateFile::writeStateFile(stateFile.file, saved).wasOk(),
                    "expected processor state file save to succeed");

    juce::MemoryBlock readBack;
    expectCondition(PluginStateFile::readStateFile(stateFile.file, readBack).wasOk(),
                    "expected processor state file read to succeed");
    // Checked apart from the load below, so that an empty file is told from a state that fails to
    // apply.
    expectCondition(readBack.getSize() != 0, "expected processor state file to contain a state blob");

    PluginAudioProcessor second;
    expectCondition(PluginStateFile::loadProcessorState(second, stateFile.file).wasOk(),
                    "expected processor state file load to succeed");

    const auto reloaded = second.getParameters();
    expectCondition(reloaded.size() == parameters.size(),
                    "expected reloaded processor to register the same parameter count");
    // The smaller count keeps the index inside both lists, and inside baseline, which has one
    // entry per parameter of the first processor.
    for (int i = 0; i < std::min(reloaded.size(), parameters.size()); ++i)
        expectCondition(std::abs(reloaded[i]->getValue() - baseline[(std::size_t) i]) < 0.00001f,
                        "expected file-backed processor state to restore every registered parameter");
}
