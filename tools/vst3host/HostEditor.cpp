/*
 * Opens a plug-in's editor in a host window, either once for a set time or again and again while a
 * second thread processes audio. Both steps run on the message thread and turn its loop
 * themselves, since the editor needs messages to appear and to close. The editor belongs to the
 * step, not to the window, so in both the window goes first, then the editor, then some messages
 * are delivered for what the closing left behind.
 */
#include "HostEditor.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

HostEditorWindow::HostEditorWindow(const juce::String& title, juce::AudioProcessorEditor& editor)
    : juce::DocumentWindow(title, juce::Colours::black, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar(false);
    // Non-owned: the caller deletes the editor, and must do so after the window. The true makes
    // the window follow the editor's size.
    setContentNonOwned(&editor, true);
    setTopLeftPosition(40, 40);
    setVisible(true);
}

namespace
{
// A terminate request (a test harness ending the run) closes the editor as the window's close
// button does, so the plug-in's editor and the host shut down in order.
volatile std::sig_atomic_t terminateRequested = 0;

void requestTermination(int)
{
    // A signal handler may do very little; setting this flag is allowed, and the wait loop in
    // showEditor looks at it between turns of at most about 20 ms.
    terminateRequested = 1;
}

void deliverMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace

int showEditor(juce::AudioPluginInstance& instance, const HostOptions& options)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << "error: the plug-in has no editor\n";
        return 2;
    }
    // The plug-in hears the scale through the view's content scale interface, before it is shown.
    if (options.editorScale != 1.0)
        editor->setScaleFactor(static_cast<float>(options.editorScale));
    auto window = std::make_unique<HostEditorWindow>("qel-vst3host: " + instance.getName(), *editor);
    // The view is embedded and sized while messages flow.
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(options.editorSeconds * 1000.0);
    const auto previous = std::signal(SIGTERM, &requestTermination);
    while (juce::Time::getMillisecondCounter() < until && !window->closed && terminateRequested == 0)
        deliverMessages(20);
    std::signal(SIGTERM, previous);
    // Read while the editor still exists; the check that uses the size comes after the shutdown,
    // so a failed check closes everything in the same order.
    const auto width = editor->getWidth();
    const auto height = editor->getHeight();
    std::cout << "editor: " << width << "x" << height << "\n";
    window.reset();
    editor.reset();
    deliverMessages(50);
    if (options.expectEditorWidth > 0 && (width != options.expectEditorWidth || height != options.expectEditorHeight))
    {
        std::cerr << "check failed: the editor is " << width << "x" << height << ", expected "
                  << options.expectEditorWidth << "x" << options.expectEditorHeight << "\n";
        return 1;
    }
    return 0;
}

int cycleEditor(juce::AudioPluginInstance& instance, const HostOptions& options)
{
    instance.setNonRealtime(false);
    instance.prepareToPlay(options.sampleRate, options.blockSize);
    deliverMessages(50);

    const auto channels = juce::jmax(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // The audio thread runs for the whole cycle, as a host keeps processing while views come and go.
    std::thread audio([&] {
        juce::AudioBuffer<float> block(channels, options.blockSize);
        juce::MidiBuffer midi;
        juce::Random noise(options.seed);
        while (!stop.load())
        {
            // Noise from -0.25 up to 0.25, written anew for each block because processBlock
            // replaces the buffer's content with its output.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < options.blockSize; ++i)
                    block.setSample(c, i, (noise.nextFloat() - 0.5f) * 0.5f);
            instance.processBlock(block, midi);
            midi.clear();
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    int opened = 0;
    for (int cycle = 0; cycle < options.editorCycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
        // Leaves the loop instead of returning: the audio thread must be stopped and joined below,
        // as destroying a joinable std::thread ends the program.
        if (editor == nullptr)
            break;
        auto window = std::make_unique<HostEditorWindow>("qel-vst3host: " + instance.getName(), *editor);
        // The open time runs through 20, 30 and 40 ms, so closing meets the audio thread at
        // varying moments.
        deliverMessages(20 + cycle % 3 * 10);
        window.reset();
        editor.reset();
        deliverMessages(5);
        ++opened;
    }
    stop.store(true);
    audio.join();
    // Only after the join, when no processBlock call can still be running.
    instance.releaseResources();
    std::cout << "editor cycles: " << opened << " opened and closed while " << blocks.load()
              << " blocks were processed\n";
    return opened == options.editorCycles ? 0 : 2;
}
