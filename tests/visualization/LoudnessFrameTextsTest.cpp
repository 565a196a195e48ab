/*
 * Checks two short texts shown with the frame, each built from plain numbers by a function that
 * returns an empty string when there is nothing to show. The buffer line depends on sizes in
 * samples and the sample rate, the channel name on a mode and a JUCE channel type.
 */
#include "qel_loudness/visualization/LoudnessFrameTexts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

TEST(LoudnessFrameTexts, BufferLineShowsWhenBothPartsReachFourTenthsOfASecond)
{
    struct Case
    {
        const char* name;
        int latency, backlog, block;
        double rate;
        const char* text;
    };
    // At 48 kHz the line needs 19200 samples on both sides.
    const Case cases[] = {
        {"no latency", 0, 0, 19200, 48000.0, ""},
        {"block just enough, latency holds more", 48000, 0, 19200, 48000.0, "buffer 40.00% ..."},
        {"block one short", 48000, 0, 19199, 48000.0, ""},
        {"latency beyond the block one short", 38399, 0, 19200, 48000.0, ""},
        {"latency beyond the block just enough", 38400, 0, 19200, 48000.0, "buffer 50.00% ..."},
        {"the backlog counts with the block", 84000, 1000, 20000, 48000.0, "buffer 25.00% ..."},
        {"a block counts at least 32 samples", 48000, 19168, 10, 48000.0, "buffer 40.00% ..."},
        {"negative latency", -48000, 0, 19200, 48000.0, ""},
        {"44.1 kHz: 17640 samples", 35280, 0, 17640, 44100.0, "buffer 50.00% ..."},
        {"44.1 kHz: one short", 35279, 0, 17640, 44100.0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessFrameTexts::bufferLine(c.latency, c.backlog, c.block, c.rate), juce::String(c.text))
            << c.name;
}

TEST(LoudnessFrameTexts, SelectedChannelNameOnlyInChannelSelectMode)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        int mode, type;
        const char* name;
    };
    // Only mode 1 gives a name. Discrete channels are named from 1, so discreteChannel0 + 2 is
    // "Discrete 3".
    const Case cases[] = {
        {1, Set::left, "Left"}, {1, Set::right, "Right"},
        {1, Set::LFE, "LFE"},   {1, Set::discreteChannel0 + 2, "Discrete 3"},
        {1, Set::unknown, ""}, // no particular speaker
        {0, Set::left, ""},    // channel-linked
        {2, Set::left, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessFrameTexts::selectedChannelName(c.mode, c.type), juce::String(c.name))
            << c.mode << " " << c.type;
}
