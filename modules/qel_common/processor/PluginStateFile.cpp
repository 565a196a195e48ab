#include "qel_common/processor/PluginStateFile.h"

#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/cli/PluginInputPaths.h"
#include "qel_common/processor/PluginAudioProcessor.h"

#include <limits>

namespace PluginStateFile
{
juce::Result readStateFile(const juce::File& file, juce::MemoryBlock& bytes)
{
    const juce::String path = file.getFullPathName();
    if (!file.existsAsFile())
        return juce::Result::fail("State file does not exist: " + path);

    // A FIFO or device would block or never end; an oversized file is refused before allocating.
    const juce::int64 size = file.getSize();
    if (!isRegularFile(file) || size > maxStateFileBytes)
        return juce::Result::fail("Failed to read state file: " + path);

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return juce::Result::fail("Failed to read state file: " + path);

    juce::MemoryBlock data;
    // Reads at most the cap plus one byte, so a file that grew after the size check is caught.
    const auto read = in.readIntoMemoryBlock(data, maxStateFileBytes + 1);
    if (in.getStatus().failed() || (juce::int64) read > maxStateFileBytes)
        return juce::Result::fail("Failed to read state file: " + path);
    if (data.getSize() == 0)
        return juce::Result::fail("State file is empty: " + path);

    bytes = std::move(data);
    return juce::Result::ok();
}

juce::Result writeStateFile(const juce::File& file, const juce::MemoryBlock& bytes)
{
    const juce::String path = file.getFullPathName();
    if (bytes.getSize() == 0)
        return juce::Result::fail("Refusing to write an empty state file: " + path);

    const juce::File parent = file.getParentDirectory();
    if (!parent.isDirectory())
        return juce::Result::fail("State file directory does not exist: " + parent.getFullPathName());

    if (const auto written = writeFileDurably(file, bytes.getData(), bytes.getSize()); written.failed())
        return juce::Result::fail("Failed to write state file: " + path + ": " + written.getErrorMessage());
    return juce::Result::ok();
}

juce::Result applyProcessorState(juce::AudioProcessor& processor, const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return juce::Result::fail("the state is larger than a processor takes");
    if (auto* framework = dynamic_cast<PluginAudioProcessor*>(&processor))
        return framework->restoreStateInformation(bytes.getData(), (int) bytes.getSize());
    processor.setStateInformation(bytes.getData(), (int) bytes.getSize());
    return juce::Result::ok();
}

juce::Result loadProcessorState(juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    const auto read = readStateFile(file, bytes);
    if (read.failed())
        return read;

    if (const auto applied = applyProcessorState(processor, bytes); applied.failed())
        return juce::Result::fail("State file could not be loaded: " + file.getFullPathName() + ": "
                                  + applied.getErrorMessage());
    return juce::Result::ok();
}

juce::Result saveProcessorState(juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    return writeStateFile(file, bytes);
}
} // namespace PluginStateFile
