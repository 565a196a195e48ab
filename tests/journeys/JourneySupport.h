#pragma once

// What the journeys share: the display connection, audio files written by the tests themselves,
// the editor's parts as a user finds them, windows on the desktop and screenshots.

#include "audiofile/AudioFileFixtures.h"
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "support/DisplayRig.h"
#include "support/Screenshots.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace journeys
{
// Connects once per process to the private X server, as the standalone application would.
class DisplayConnection : public ::testing::Environment
{
public:
    void SetUp() override { DisplayRig::connectToDisplay(); }
};

using audiofilefixtures::TempFolder;

// Writes one vector per channel (equally long) as a 32-bit float WAV; false when refused.
inline bool writeWav(const juce::File& file, double rate, const std::vector<std::vector<float>>& channels)
{
    return audiofilefixtures::writeAudio(file, audiofilefixtures::Format::wavFloat, rate, channels);
}

// The whole file, or an empty buffer when it cannot be read.
inline juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

inline AudioFileState stateOf(DisplayRig& rig)
{
    return rig.processor.getAudioFile().getState();
}

inline LoudnessGuiStandard& standardOf(DisplayRig& rig)
{
    return rig.getEditor()->getMainGui()->getStandard();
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
// widgets alone when no frame comes, written to build/screenshots/<name>.png.
inline void screenshot(DisplayRig& rig, const juce::String& name)
{
    DisplayRig::pump(600);
    auto image = rig.captureFrame();
    if (!image.isValid())
        image = rig.getEditor()->createComponentSnapshot(rig.getEditor()->getLocalBounds(), true, 1.0f);
    DisplayRig::writeScreenshot(image, name);
}

// Runs `act` from the message loop once `ready` holds (polled every 50 ms, 5 s at most), also
// inside a modal loop that the test's own call has entered.
inline void whenReady(std::function<bool()> ready, std::function<void()> act)
{
    auto attempts = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [ready, act, attempts, poll] {
        if (!ready() && ++*attempts < 100)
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
            ADD_FAILURE() << "what the journey waited for never came";
    };
    juce::Timer::callAfterDelay(50, *poll);
}
} // namespace journeys
