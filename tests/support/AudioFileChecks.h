#pragma once

// What the tests of audio file input share: files encoded by ffmpeg from a file of the test's own,
// and the loudness a file's samples measure.

#include "qel_loudness/meter/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>

namespace testsupport
{
// Runs a tool (an argument list, no shell) and waits for it; true when it exits with 0. Its
// standard output and error go to `output` when given.
inline bool runTool(const juce::StringArray& command, juce::String* output = nullptr)
{
    juce::ChildProcess tool;
    if (!tool.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = tool.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    return tool.waitForProcessToFinish(60000) && tool.getExitCode() == 0;
}

// Encodes `source` with ffmpeg's `codec` at `bitrate`; false when ffmpeg is missing or fails.
inline bool encodeWithFfmpeg(const juce::File& source, const juce::File& target, const char* codec, const char* bitrate)
{
    const juce::StringArray command{"ffmpeg", "-nostdin", "-hide_banner",           "-loglevel", "error",
                                    "-y",     "-i",       source.getFullPathName(), "-c:a",      codec,
                                    "-b:a",   bitrate,    target.getFullPathName()};
    return runTool(command) && target.existsAsFile();
}

// Integrated loudness (linked, LUFS) of `frames` samples of each channel at `rate`, fed to the
// meter in 100 ms blocks at 48 kHz.
inline float integratedLoudness(const float* const* channels, int numChannels, int frames, double rate)
{
    constexpr int chunk = 4800;
    LoudnessMeter meter;
    meter.prepare(numChannels, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, rate, nullptr);
    for (int at = 0; at < frames; at += chunk)
    {
        const int count = std::min(chunk, frames - at);
        for (int c = 0; c < numChannels; ++c)
            meter.process(c, channels[c] + at, count);
    }
    return meter.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
}

inline float integratedLoudness(const juce::AudioBuffer<float>& samples, double rate)
{
    return integratedLoudness(samples.getArrayOfReadPointers(), samples.getNumChannels(), samples.getNumSamples(),
                              rate);
}
} // namespace testsupport
