#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessVisualizationHost;
class PluginTestGui;

// The product's editor. In a built-in test run ("--unit-tests") its only content is the test
// window's results table, on which it starts the product's tests as the last step of its
// construction; no OpenGL context is attached then. Otherwise its content is the live display
// (LoudnessVisualizationHost: the OpenGL frame, the visualization and the peak meter) until the
// product's pages exist. It tells the processor when it closes and takes
// the processor's refresh commands. [message thread]
class LoudnessAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    LoudnessAudioProcessorEditor(LoudnessAudioProcessor& processor, int width, int height);
    ~LoudnessAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    // The content fills the editor; outside "--test" runs the size is remembered by the processor
    // while the editor sits on the desktop and is not full-screen.
    void resized() override;

    // The test content in a unit-test run, else null.
    PluginTestGui* getTestGui() const noexcept { return testGui.get(); }
    // The live display outside unit-test runs, else null.
    LoudnessVisualizationHost* getVisualizationHost() const noexcept { return visualizationHost.get(); }

    // Command messages posted by the processor (any thread) and handled here.
    enum Command
    {
        pullChangedValues = 0,
        rebuildPage = 1,
        refreshAll = 3,
        loadFiles = 4
    };
    void handleCommandMessage(int commandId) override;

    // Set by the processor when it posts command 0 or 1 and cleared when the command is handled,
    // so that a burst of requests queues at most one of each. [any thread]
    std::atomic<bool> syncPending {false};
    std::atomic<bool> layoutPending {false};

    // Commands 0, 1 and 3 handled so far; for tests and diagnostics.
    int getHandledCount(int commandId) const;

    static constexpr int defaultWidth = 1024;
    static constexpr int defaultHeight = 576;
    static constexpr int testMinimumWidth = 240;
    static constexpr int testMinimumHeight = 120;
    // The largest size a restored state may ask for.
    static constexpr int maximumWidth = 1 << 15;
    static constexpr int maximumHeight = 1 << 15;

private:
    void setEditorMinimumSize(int width, int height);

    LoudnessAudioProcessor& loudnessProcessor;
    std::unique_ptr<PluginTestGui> testGui;
    std::unique_ptr<LoudnessVisualizationHost> visualizationHost;
    juce::Component* content = nullptr;
    int handled[4] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessAudioProcessorEditor)
};
