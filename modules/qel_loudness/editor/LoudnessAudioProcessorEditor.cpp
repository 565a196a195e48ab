#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/tests/PluginTestGui.h"
#include "qel_common/tests/PluginUnitTestRegistry.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/tests/LoudnessTest.h"
#include "qel_loudness/visualization/LoudnessVisualizationHost.h"

namespace
{
// JUCE's resize limits need a maximum; this one is beyond any screen.
constexpr int noMaximum = LoudnessAudioProcessorEditor::maximumWidth;
} // namespace

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor(LoudnessAudioProcessor& owner, int width, int height)
    : juce::AudioProcessorEditor(owner), loudnessProcessor(owner)
{
    const bool unitTests = isUnitTestMode();
    if (unitTests)
    {
        testGui = std::make_unique<PluginTestGui>();
        content = testGui.get();
        addAndMakeVisible(*content);
        setEditorMinimumSize(testMinimumWidth, testMinimumHeight);
    }
    else
    {
        visualizationHost = std::make_unique<LoudnessVisualizationHost>(&owner.getEngine(), &owner);
        content = visualizationHost.get();
        addAndMakeVisible(*content);
        setEditorMinimumSize(defaultWidth, defaultHeight);
    }

    const bool sizeGiven = width != -1 && height != -1;
    const int minimumWidth = unitTests ? testMinimumWidth : defaultWidth;
    const int minimumHeight = unitTests ? testMinimumHeight : defaultHeight;
    if (sizeGiven)
        setSize(std::max(width, minimumWidth), std::max(height, minimumHeight));
    else
        setSize(minimumWidth, minimumHeight);

    if (visualizationHost != nullptr)
        visualizationHost->attachContext();

    if (unitTests)
    {
        // The run starts on the message thread; the registry only lives for this call, the posted
        // jobs go on running on the results table's pool.
        PluginUnitTestRegistry registry;
        registry.add(&LoudnessTest::startAllTests);
        registry.startAllTests(&testGui->getResults());
    }
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    // Destroying the test content waits for the run's remaining jobs; the display closes its
    // OpenGL context before its components go.
    content = nullptr;
    testGui.reset();
    visualizationHost.reset();
    loudnessProcessor.editorClosed(this);
}

void LoudnessAudioProcessorEditor::handleCommandMessage(int commandId)
{
    switch (commandId)
    {
        case pullChangedValues: syncPending.store(false); break;
        case rebuildPage: layoutPending.store(false); break;
        case refreshAll: repaint(); break;
        default: return;
    }
    ++handled[commandId];
}

int LoudnessAudioProcessorEditor::getHandledCount(int commandId) const
{
    return juce::isPositiveAndBelow(commandId, 4) ? handled[commandId] : 0;
}

void LoudnessAudioProcessorEditor::setEditorMinimumSize(int width, int height)
{
    // The standalone window has its own border to drag; a host gets the corner resizer.
    setResizable(true, ! juce::JUCEApplicationBase::isStandaloneApp());
    setResizeLimits(width, height, noMaximum, noMaximum);
}

void LoudnessAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void LoudnessAudioProcessorEditor::resized()
{
    if (content != nullptr)
        content->setBounds(getLocalBounds());

    static const bool testRun = hasCommandLineOption("--test");
    if (testRun)
        return;

    if (auto* peer = getPeer(); peer != nullptr && ! peer->isFullScreen())
    {
        loudnessProcessor.width = getWidth();
        loudnessProcessor.height = getHeight();
    }
}
