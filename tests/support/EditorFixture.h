#pragma once

// The product's editor as the editor's tests open it. Headless: a processor with its editor
// created as a host creates it, not on a desktop. On a (virtual) screen: the display rig's editor,
// with what the checks on it share (the display connection, its parts as a user finds them,
// windows on the desktop, screenshots, and acting from inside a modal loop). [message thread]

#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/DisplayRig.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport
{
// Nothing asked of the editor, or left by its engine for the message thread, is still waiting:
// every refresh and command asked for so far, on any thread, has been handled, and the engine's
// deferred reactions and held-back echoes (which may ask for more) have run.
inline bool isSettled(const LoudnessAudioProcessorEditor& editor)
{
    const auto& engine = editor.getProcessor().getEngine();
    return !editor.hasPendingRequests() && !engine.hasDeferredWork() && !engine.hasDueEchoes();
}

// Dispatches until the editor is settled: the wait for what another thread or a timer hands to
// the message thread, however slowly they run. False on time-out.
inline bool dispatchUntilSettled(const LoudnessAudioProcessorEditor& editor, int timeoutMs = 10000)
{
    return dispatchUntil([&] { return isSettled(editor); }, timeoutMs);
}

// The processor's editor as a host creates it, once the messages its opening posts have run.
// What they ask for in turn may still wait for a timer: a test that counts from here settles
// first (dispatchUntilSettled).
inline std::unique_ptr<LoudnessAudioProcessorEditor> openEditor(LoudnessAudioProcessor& processor)
{
    std::unique_ptr<LoudnessAudioProcessorEditor> editor(
        dynamic_cast<LoudnessAudioProcessorEditor*>(processor.createEditor()));
    dispatchMessages();
    return editor;
}

// A hosted processor with its editor open and settled; a test fixture derives from
// ::testing::Test (or TestWithParam) and from this. The editor closes before the processor goes.
struct HostedEditor
{
    // At width x height (0: the size the editor opens at).
    explicit HostedEditor(int width = 0, int height = 0)
    {
        editor.reset(dynamic_cast<LoudnessAudioProcessorEditor*>(processor.createEditor()));
        if (width > 0 && height > 0)
            editor->setSize(width, height);
        dispatchMessages();
        if (!dispatchUntilSettled(*editor))
            ADD_FAILURE() << "the editor's opening left requests that were never handled";
    }

    LoudnessGui& gui() { return *editor->getMainGui(); }
    LoudnessGuiStandard& standard() { return gui().getStandard(); }
    LoudnessGuiComponents& controls() { return standard().getComponents(); }

    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    Loudness& store = processor.getEngine();
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
};

// Connects once per process to the private X server, as the standalone application would.
class DisplayConnection : public ::testing::Environment
{
public:
    void SetUp() override { DisplayRig::connectToDisplay(); }
};

inline AudioFileState stateOf(DisplayRig& rig)
{
    return rig.processor.getAudioFile().getState();
}

inline LoudnessGuiStandard& standardOf(DisplayRig& rig)
{
    return rig.getEditor()->getMainGui()->getStandard();
}

// The open editor has caught up with the loaded files: no file job runs, the player's row names
// what is loaded (its timer reads the player only between jobs) and the editor is settled, so the
// page is laid out for the file too.
inline bool fileRowCaughtUp(DisplayRig& rig)
{
    auto* editor = rig.getEditor();
    if (editor == nullptr || rig.processor.isFileJobRunning() || !isSettled(*editor))
        return false;
    auto& file = rig.processor.getAudioFile();
    const auto expected = file.getState() == AudioFileState::ready ? LoudnessFileTransport::nameText(file.paths)
                                                                   : juce::String();
    auto* transport = editor->getMainGui()->getStandard().getFileTransport();
    return transport == nullptr ? expected.isEmpty() : transport->getShownName() == expected;
}

// Dispatches until fileRowCaughtUp; false on time-out.
inline bool waitForFileRow(DisplayRig& rig, int timeoutMs = 10000)
{
    return dispatchUntil([&] { return fileRowCaughtUp(rig); }, timeoutMs);
}

// Laid out on the page: widgets a page does not place are parked outside it.
inline bool placed(const juce::Component* component)
{
    return component != nullptr && component->isVisible() && component->getParentComponent() != nullptr
           && component->getParentComponent()->getLocalBounds().contains(component->getBounds());
}

// The first window on the desktop, or a component inside one, that the test accepts.
template <typename Type>
Type* findOnDesktop(const std::function<bool(Type&)>& accept = [](Type&) { return true; })
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        std::vector<juce::Component*> pending{desktop.getComponent(i)};
        while (!pending.empty())
        {
            auto* component = pending.back();
            pending.pop_back();
            if (auto* found = dynamic_cast<Type*>(component); found != nullptr && accept(*found))
                return found;
            for (auto* child : component->getChildren())
                pending.push_back(child);
        }
    }
    return nullptr;
}

// The editor as the screen shows it (the OpenGL frame with the widgets over it), or the
// widgets alone when no frame comes, written to build/screenshots/<name>.png after settleMs of
// messages.
inline void screenshot(DisplayRig& rig, const juce::String& name, int settleMs = 600)
{
    dispatchMessages(settleMs);
    auto image = rig.captureFrame();
    if (!image.isValid())
        image = rig.getEditor()->createComponentSnapshot(rig.getEditor()->getLocalBounds(), true, 1.0f);
    DisplayRig::writeScreenshot(image, name);
}

// Runs `act` from the message loop once `ready` holds (polled every 50 ms, for timeoutMs at
// most), also inside a modal loop that the test's own call has entered; when it never holds, the
// test fails with `what`.
inline void whenReady(std::function<bool()> ready, std::function<void()> act,
                      const char* what = "what the test waited for never came", int timeoutMs = 5000)
{
    auto attempts = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    const int most = std::max(1, timeoutMs / 50);
    *poll = [ready, act, attempts, poll, what, most] {
        if (!ready() && ++*attempts < most)
        {
            juce::Timer::callAfterDelay(50, *poll);
            return;
        }
        // The function holds itself: emptied here, so nothing is left behind (a leak checker
        // would count it). The copy that runs keeps what this call still uses.
        const auto done = ready();
        *poll = nullptr;
        if (done)
            act();
        else
            ADD_FAILURE() << what;
    };
    juce::Timer::callAfterDelay(50, *poll);
}
} // namespace testsupport
