#pragma once

#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/UniqueFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Audio files written by the tests themselves and a processor that plays them.
namespace audiofilefixtures
{
using B = PluginParamBool;
using I = PluginParamInt;
using F = PluginParamFloat;

constexpr int hop = 512;
constexpr int hostBlock = 512;

// A folder of its own per test, removed afterwards.
struct TempFolder
{
    TempFolder()
    {
        folder = testsupport::uniqueTempFolder("qel-audiofile-test");
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    juce::File folder;
};

enum class Format
{
    wavFloat,
    wav16,
    flac24,
    ogg
};

// Writes channels x frames (one vector per channel) at a rate; false when the writer refused.
inline bool writeAudio(const juce::File& file, Format format, double rate,
                       const std::vector<std::vector<float>>& channels)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> audioFormat;
    int bits = 16;
    int quality = 0;
    switch (format)
    {
        case Format::wavFloat:
            audioFormat = std::make_unique<juce::WavAudioFormat>();
            bits = 32;
            break;
        case Format::wav16:
            audioFormat = std::make_unique<juce::WavAudioFormat>();
            bits = 16;
            break;
        case Format::flac24:
            audioFormat = std::make_unique<juce::FlacAudioFormat>();
            bits = 24;
            break;
        case Format::ogg:
            audioFormat = std::make_unique<juce::OggVorbisAudioFormat>();
            bits = 16;
            quality = 8;
            break;
    }
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        audioFormat->createWriterFor(stream.get(), rate, static_cast<unsigned>(channels.size()), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release();
    const int frames = static_cast<int>(channels.front().size());
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), frames);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom(c, 0, channels[static_cast<std::size_t>(c)].data(), frames);
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

inline std::vector<float> constant(float value, int frames)
{
    return std::vector<float>(static_cast<std::size_t>(frames), value);
}

// A processor prepared like a host would prepare it, with the analysis hop at 512 samples.
struct FileProcessor
{
    explicit FileProcessor(double hostRate = 48000.0)
    {
        engine().setInt(I::blockSizeUnits, 0, false);
        engine().setFloat(F::blockSize, static_cast<float>(hop), false);
        processor.setHostDetails(hostRate, hostBlock);
        processor.prepareToPlay(hostRate, hostBlock);
        processor.setFileJobUi(&ui);
    }
    ~FileProcessor() { processor.setFileJobUi(nullptr); }

    Loudness& engine() { return processor.getEngine(); }
    LoudnessAudioFile& file() { return processor.getAudioFile(); }
    LoudnessAudioFilePlaybackState& player() { return processor.getPlaybackState(); }

    // One host block (the stereo buses of the processor: input 0-1, side-chain 2-3).
    juce::AudioBuffer<float> block()
    {
        juce::AudioBuffer<float> buffer(
            juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlock; ++i)
                buffer.setSample(c, i, 0.25f); // host input, which a playing file replaces
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        return buffer;
    }

    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    PluginInlineFileJobUi ui;
};

// A job UI whose user answers every question the same way, as the alert would: confirming is
// possible only where there is a confirm button.
struct AnsweringUi : PluginInlineFileJobUi
{
    bool askQuestion(const juce::String& title, const juce::String& message, const char* confirmText,
                     const char* cancelText) override
    {
        asked.add(title + ": " + message);
        buttons = (confirmText != nullptr ? 1 : 0) + (cancelText != nullptr ? 1 : 0);
        return userConfirms && confirmText != nullptr;
    }

    bool userConfirms = false;
    juce::StringArray asked;
    int buttons = 0;
};

// The display parameters that loading switches, set to values loading changes.
inline void setUserDisplayParameters(Loudness& engine)
{
    engine.setBool(B::liveMonitoring, true, false);
    engine.setBool(B::showStats, false, false);
    engine.setBool(B::histogramHold, false, false);
    engine.setInt(I::rasterType, 0, false);
}

inline void expectUserDisplayParameters(Loudness& engine, const std::string& what)
{
    EXPECT_TRUE(engine.getBool(B::liveMonitoring)) << what;
    EXPECT_FALSE(engine.getBool(B::showStats)) << what;
    EXPECT_FALSE(engine.getBool(B::histogramHold)) << what;
    EXPECT_EQ(engine.getInt(I::rasterType), 0) << what;
}

inline float rms(const float* samples, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return n > 0 ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
}
// Loads a file of channels x frames at a rate into a processor run at hostRate.
struct LoadedFile
{
    LoadedFile(double fileRate, double hostRate, std::vector<std::vector<float>> channels,
               Format format = Format::wavFloat)
        : p(hostRate), content(std::move(channels))
    {
        path = temp.file("played.wav");
        loaded = writeAudio(path, format, fileRate, content)
                 && p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName()));
    }

    // Output channel 0 of n host blocks appended to `out`; returns the number of blocks played.
    int run(int blocks, std::vector<float>* out = nullptr, std::vector<float>* right = nullptr)
    {
        int playing = 0;
        for (int b = 0; b < blocks; ++b)
        {
            playing += p.player().isPlaying() ? 1 : 0;
            const auto buffer = p.block();
            if (out != nullptr)
                out->insert(out->end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + hostBlock);
            if (right != nullptr)
                right->insert(right->end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + hostBlock);
        }
        return playing;
    }

    TempFolder temp;
    FileProcessor p;
    std::vector<std::vector<float>> content;
    juce::File path;
    bool loaded = false;
};

inline int zeroCrossings(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        count += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    return count;
}
} // namespace audiofilefixtures
