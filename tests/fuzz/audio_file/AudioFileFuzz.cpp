#include "fuzz/support/FuzzTarget.h"
#include "support/HostileAudioFiles.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileReader.h"

#include <cmath>

// The bytes as an audio file of any format, taken as the player takes a file: opened by the
// product's reader and read whole, in hops, into the player's buffer. A read sample is never
// beyond the reader's bound, and a refusal always says why.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto opened = openAudioFileReader(std::make_unique<juce::MemoryInputStream>(data, size, false));
    qelFuzz::check(opened.reader != nullptr || opened.error.isNotEmpty());
    if (opened.reader == nullptr)
        return 0;
    PluginAudioFileData file;
    // More than this is refused with the player's sentence: a run's memory stays bounded without
    // hiding a buffer that a header sizes.
    file.memoryLimitBytes = 64 << 20;
    constexpr int hop = 1024;
    if (!file.takeReaderFormat(*opened.reader, hop) || !file.readSamples(*opened.reader, hop, 0, {}))
    {
        qelFuzz::check(file.readError.isNotEmpty());
        return 0;
    }
    for (int c = 0; c < file.samples.getNumChannels(); ++c)
        for (int i = 0; i < file.lengthInSamples; ++i)
        {
            const float sample = file.samples.getSample(c, i);
            qelFuzz::check(!std::isfinite(sample) || std::abs(sample) <= PluginAudioFileReader::sampleBound);
        }
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    const juce::TemporaryFile scratchFile;
    const juce::File scratch = scratchFile.getFile();
    scratch.createDirectory();
    const auto asInput = [&scratch](const std::string& name, const std::function<bool(const juce::File&)>& make) {
        const auto file = scratch.getChildFile(name);
        const auto bytes = make(file) ? sndfixtures::bytesOf(file) : sndfixtures::Bytes{};
        return Input{name, std::string(bytes.begin(), bytes.end())};
    };
    Inputs made;
    // Every format and a few layouts of each, short: a fuzzer mutates the headers and the first
    // packets, and long files only slow it down.
    const struct
    {
        const char* name;
        int format;
        int rate;
        int channels;
    } seeds[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2},
        {"float-5.1.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 48000, 6},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, 1},
        {"float.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 48000, 2},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 2},
        {"ulaw.aifc", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 8000, 1},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2},
        {"vorbis-5.1.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 6},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2},
        {"mpeg1.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
        {"mpeg2.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1},
        {"mpeg25.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 2},
    };
    for (const auto& seed : seeds)
        made.seeds.push_back(asInput(seed.name, [&seed](const juce::File& file) {
            sndfixtures::Channels channels;
            for (int c = 0; c < seed.channels; ++c)
                channels.push_back(signals::sine(seed.rate, 220.0 * (c + 1), 0.25, signals::framesOf(0.1, seed.rate)));
            return sndfixtures::write(file, seed.format, seed.rate, channels);
        }));
    for (const auto& hostile : hostileaudio::allCases(scratch))
        if (hostile.small)
            made.regressions.push_back(asInput(hostile.id, hostile.make));
    scratch.deleteRecursively();
    return made;
}
