#pragma once

// What the journeys share: the display connection, audio files written by the tests themselves,
// the editor's parts as a user finds them, windows on the desktop and screenshots.

#include "audiofile/AudioFileFixtures.h"
#include "support/EditorFixture.h"
#include "support/Screenshots.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace journeys
{
using audiofilefixtures::TempFolder;
using testsupport::DisplayConnection;
using testsupport::findOnDesktop;
using testsupport::placed;
using testsupport::screenshot;
using testsupport::standardOf;
using testsupport::stateOf;
using testsupport::whenReady;

// The private X server is connected once for the executable, whichever journeys it holds.
inline const auto* const displayConnection = ::testing::AddGlobalTestEnvironment(new DisplayConnection);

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
} // namespace journeys
