#pragma once

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The product's editor on a (virtual) screen with a processor that generated audio runs through:
// an exponential sweep rising in level on the main input, pink noise on the side-chain, stereo at
// 48 kHz in 512-sample blocks. Used by the display checks under xvfb-run and by the display
// benchmark. [message thread, except the audio thread it starts]
class DisplayRig
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    // The main input's sweep, looped (until setMainInput replaces it).
    static constexpr double sweepSeconds = 12.0;

    // Connects to the X server once per process as a standalone application would, so that JUCE
    // installs its X error handlers (a bare X server without a window manager lacks atoms that
    // windows set), then stops posing as one, so that processors take the plug-in's bus layout
    // with the side-chain. Call after JUCE is initialised and before any window exists.
    static void connectToDisplay();

    // fftWindowSize: the int parameter's index (-1 keeps the default); the target panel is shown
    // beside the source panel.
    explicit DisplayRig(int fftWindowSize = -1);
    ~DisplayRig();

    // Opens the editor at the size on the desktop (nothing when one is open).
    void openEditor(int width = 1024, int height = 576);
    void closeEditor();
    LoudnessAudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    // The open editor's OpenGL frame and visualization.
    LoudnessFrameRenderer& frame() const { return editor->getFrame(); }
    LoudnessVisualizationComponent& visualization() const
    {
        return *editor->getMainGui()->getStandard().getVisualizationComponent();
    }

    // One block of the generated signals through processBlock, on the calling thread.
    void processNextBlock();
    // Replaces the main input's two channels (equally long, looped) from the next block on.
    // [while no audio thread runs]
    void setMainInput(std::vector<float> left, std::vector<float> right);
    // A thread that processes blocks, paced at real time or as fast as it can.
    void startAudio(bool realTime);
    void stopAudio();
    std::uint64_t getBlocksProcessed() const noexcept { return blocks.load(); }

    // Dispatches messages until done () or the time-out; false on time-out.
    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
    static void pump(int milliseconds);
    // Asks the open editor's context for one frame and dispatches until a render begun after the
    // request has ended: every frame asked for before it has been rendered then, and none of them
    // can land later, however slowly the render thread runs. False on time-out (no context).
    bool waitForFramesAsked(int timeoutMs = 20000);
    // The display is still: its scheduler reports nothing pending and nothing changed over its
    // quiet count of ticks, and every frame asked for before has been rendered. From here on a
    // frame comes only with a change. False on time-out.
    bool waitUntilStill(int timeoutMs = 20000);

    // The next frame's own picture with the widgets composed over it from a component image, as
    // the capture path composes them; invalid on time-out.
    juce::Image captureFrame(int timeoutMs = 5000);
    // A picture of the frame's own passes with the widgets composed over it, as captureFrame does.
    juce::Image withWidgets(juce::Image frameImage);
    // The screen as last shown (the OpenGL front buffer, widgets drawn by JUCE included).
    juce::Image captureScreen(int timeoutMs = 5000);
    // Writes an image as PNG into the build tree's screenshot folder; returns the file.
    static juce::File writeScreenshot(const juce::Image& image, const juce::String& name);
    // The mean red, green and blue (0..255) of an image's area: pictures compared in numbers.
    static std::array<double, 3> meanColour(const juce::Image& image, juce::Rectangle<int> area);

private:
    // On the heap, never in the check's stack frame. ThreadSanitizer knows a mutex by its address
    // and hears of none destroyed (std::mutex's destructor does nothing): the processors of the
    // checks of one process, built one after another a few bytes apart on the stack, would read to
    // it as one set of mutexes whose roles move from check to check, their lock orders joined into
    // cycles no processor has. A freed block takes its mutexes with it.
    std::unique_ptr<LoudnessAudioProcessor> ownedProcessor = std::make_unique<LoudnessAudioProcessor>(
        QEL_PRODUCT_IDENTIFIER);

public:
    LoudnessAudioProcessor& processor = *ownedProcessor;

private:
    juce::Image readBack(LoudnessFrameRenderer::Readback kind, int timeoutMs);

    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    std::vector<float> left, right, pink;
    std::size_t position = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::thread audio;
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> blocks{0};
};
