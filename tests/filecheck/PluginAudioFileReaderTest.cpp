#include "qel_common/audio/PluginAudioDecoders.h"
#include "qel_common/audio/PluginAudioFileReader.h"

#include "FileCheckFixtures.h"

#include "support/AudioFileChecks.h"
#include "support/AudioFileReading.h"
#include "support/HostileAudioFiles.h"
#include "support/HostileAudioHeaders.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
using E = PluginAudioFileErrors;
using OpenStatus = PluginAudioFileOpenStatus;
using sndfixtures::Channels;

using testsupport::bestLag;
using testsupport::Decoded;
using testsupport::readAll;
using testsupport::rmsOf;
using testsupport::tones;

class AudioFileReader : public ::testing::Test
{
protected:
    juce::File file(const juce::String& name) const { return folder.file(name); }
    fixtures::TempFolder folder;
};
} // namespace

// Every format and encoding that is read opens at its rate and channel count and comes out at
// the source's length: lossless encodings sample for sample, lossy ones at the source's level
// and aligned with it within two frames (the encoders' delay and padding are trimmed). The rows
// include what the decoders before refused or mangled: 64-bit float WAV, AIFF-C u-law, A-law and
// 64-bit float, and MPEG-2 and MPEG-2.5 layer III at every rate they have.
TEST_F(AudioFileReader, EveryFormatIsReadAtTheSourcesLengthAndLevel)
{
    struct Row
    {
        const char* name;
        int format;
        int rate;
        int channels;
        double tolerance; // largest difference of a sample; negative: a lossy encoding
    };
    const Row rows[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0 / 32768.0},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, 1.0 / 8388608.0},
        {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 96000, 2, 1e-6},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 3, 0.0},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, 2, 0.0},
        {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 32000, 2, 1.0 / 32768.0},
        {"float.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 48000, 2, 0.0},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 1.0 / 32768.0},
        {"ulaw.aifc", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 8000, 1, 0.01},
        {"alaw.aifc", SF_FORMAT_AIFF | SF_FORMAT_ALAW, 8000, 2, 0.01},
        {"fl64.aifc", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 48000, 2, 0.0},
        {"ima4.aifc", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 48000, 2, 0.05},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.0 / 32768.0},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 6, 1.0 / 8388608.0},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, -1.0},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, -1.0},
        {"mpeg1-48k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 2, -1.0},
        {"mpeg1-44k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, -1.0},
        {"mpeg1-32k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 32000, 2, -1.0},
        {"mpeg2-24k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 24000, 2, -1.0},
        {"mpeg2-22k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 2, -1.0},
        {"mpeg2-16k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 16000, 1, -1.0},
        {"mpeg25-12k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 12000, 2, -1.0},
        {"mpeg25-11k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 11025, 2, -1.0},
        {"mpeg25-8k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1, -1.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto source = tones(row.channels, row.rate, 1.5);
        ASSERT_TRUE(sndfixtures::write(file(row.name), row.format, row.rate, source));
        auto opened = openAudioFile(file(row.name));
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        auto& reader = *opened.reader;
        EXPECT_EQ(reader.sampleRate, static_cast<double>(row.rate));
        ASSERT_EQ(static_cast<int>(reader.numChannels), row.channels);
        const auto decoded = readAll(reader);
        ASSERT_TRUE(decoded.readOk) << reader.getReadError();
        EXPECT_TRUE(reader.isLengthExact());
        EXPECT_FALSE(reader.endedEarly());
        ASSERT_EQ(decoded.length, static_cast<juce::int64>(source.front().size()));
        for (int c = 0; c < row.channels; ++c)
        {
            const float* out = decoded.samples.getReadPointer(c);
            const auto& in = source[static_cast<size_t>(c)];
            if (row.tolerance >= 0.0)
            {
                double worst = 0.0;
                for (size_t i = 0; i < in.size(); ++i)
                    worst = std::max(worst, std::abs(static_cast<double>(out[i]) - in[i]));
                EXPECT_LE(worst, row.tolerance) << "channel " << c;
                continue;
            }
            EXPECT_LE(std::abs(bestLag(out, decoded.samples.getNumSamples(), in, 64)), 2) << "channel " << c;
            const double level = 20.0 * std::log10(rmsOf(out, in.size()) / rmsOf(in.data(), in.size()));
            EXPECT_NEAR(level, 0.0, 0.5) << "channel " << c;
        }
    }
}

namespace
{
// Integrated loudness (LUFS, linked) of the samples with the channel roles of `layout`.
float loudnessOf(const juce::AudioBuffer<float>& samples, const juce::AudioChannelSet& layout, double rate)
{
    LoudnessMeter meter;
    meter.prepare(samples.getNumChannels(), LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, layout, rate, nullptr);
    constexpr int chunk = 4800;
    for (int at = 0; at < samples.getNumSamples(); at += chunk)
        for (int c = 0; c < samples.getNumChannels(); ++c)
            meter.process(c, samples.getReadPointer(c, at), std::min(chunk, samples.getNumSamples() - at));
    return meter.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
}

bool writeWavWithLayout(const juce::File& target, const Channels& channels, const juce::AudioChannelSet& layout,
                        double rate)
{
    target.deleteFile();
    auto stream = target.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        juce::WavAudioFormat().createWriterFor(stream.get(), rate, layout, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), static_cast<int>(channels.front().size()));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom(c, 0, channels[static_cast<size_t>(c)].data(), buffer.getNumSamples());
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}
} // namespace

// Ogg Vorbis and Opus store 5.1 in the Vorbis order (L C R Ls Rs LFE). Encoded by an independent
// encoder from a 5.1 WAV, each file comes out as that WAV's channels in JUCE's order, with the
// 5.1 layout, and measures like it (LFE left out, surrounds weighted).
TEST_F(AudioFileReader, SurroundOggFilesComeOutInTheOrderAndLoudnessOfTheirWav)
{
    constexpr double rate = 48000.0;
    const auto layout = juce::AudioChannelSet::create5point1();
    // A louder tone on the surrounds and the LFE than on the front: a channel read in the wrong
    // place, or weighted as another, changes the loudness.
    Channels source = tones(6, rate, 4.0);
    for (const int loud : {3, 4, 5})
        for (auto& sample : source[static_cast<size_t>(loud)])
            sample *= 2.0f;
    const auto wav = file("surround.wav");
    ASSERT_TRUE(writeWavWithLayout(wav, source, layout, rate));
    auto reference = openAudioFile(wav);
    ASSERT_EQ(reference.status, OpenStatus::opened) << reference.error;
    ASSERT_EQ(reference.reader->getChannelLayout(), layout);
    const auto wavSamples = readAll(*reference.reader).samples;
    const float expected = loudnessOf(wavSamples, layout, rate);
    ASSERT_TRUE(std::isfinite(expected));

    const std::pair<const char*, const char*> encodings[] = {{"surround.ogg", "libvorbis"},
                                                             {"surround.opus", "libopus"}};
    for (const auto& [name, codec] : encodings)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testsupport::encodeWithFfmpeg(wav, file(name), codec, "320k"));
        auto opened = openAudioFile(file(name));
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        EXPECT_EQ(opened.reader->getChannelLayout(), layout);
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk);
        for (int c = 0; c < 6; ++c)
        {
            // Each channel is closest to its own source channel.
            const float* out = decoded.samples.getReadPointer(c);
            const int n = std::min(decoded.samples.getNumSamples(), static_cast<int>(source.front().size()));
            int closest = -1;
            double best = 0.0;
            for (int s = 0; s < 6; ++s)
            {
                double dot = 0.0;
                for (int i = 0; i < n; ++i)
                    dot += static_cast<double>(out[i]) * source[static_cast<size_t>(s)][static_cast<size_t>(i)];
                if (closest < 0 || dot > best)
                {
                    best = dot;
                    closest = s;
                }
            }
            EXPECT_EQ(closest, c) << "channel " << layout.getChannelTypeName(layout.getTypeOfChannel(c));
        }
        EXPECT_NEAR(loudnessOf(decoded.samples, layout, rate), expected, 0.2f);
    }
}

// MP3 files from an independent encoder, with the gapless header it writes, come out at the
// source's length and aligned with it within two frames, MPEG-1, -2 and -2.5 alike.
TEST_F(AudioFileReader, GaplessMp3ComesOutAtTheSourcesLengthAndPlace)
{
    for (const int rate : {44100, 22050, 11025})
    {
        SCOPED_TRACE(rate);
        const auto source = tones(2, rate, 2.0);
        const auto wav = file("source.wav");
        ASSERT_TRUE(sndfixtures::write(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, source));
        const auto mp3 = file("gapless.mp3");
        mp3.deleteFile();
        ASSERT_TRUE(testsupport::encodeWithFfmpeg(wav, mp3, "libmp3lame", "128k"));
        auto opened = openAudioFile(mp3);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk);
        EXPECT_EQ(decoded.length, static_cast<juce::int64>(source.front().size()));
        EXPECT_LE(std::abs(bestLag(decoded.samples.getReadPointer(0), decoded.samples.getNumSamples(), source[0], 64)),
                  2);
    }
}

using testsupport::expectOneSentence;
using testsupport::expectSaneSamples;

namespace
{
// Every frame of the file as libsndfile's own float conversion gives it, one vector per channel
// in the file's order.
Channels libsndfileFloats(const juce::File& input)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(input.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return {};
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    const auto frames = static_cast<size_t>(sf_readf_float(handle, interleaved.data(), info.frames));
    sf_close(handle);
    Channels result(static_cast<size_t>(info.channels), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < result.size(); ++c)
            result[c][i] = interleaved[i * result.size() + c];
    return result;
}
} // namespace

// Integer PCM is decoded as integers and converted by the reader itself: every encoding, and
// channel counts whose interleave the reader handles three ways (1, 2, more), come out bit for bit
// as libsndfile's float conversion gives them, also when read in odd blocks into a buffer at an
// offset.
TEST_F(AudioFileReader, IntegerPcmComesOutAsLibsndfilesFloatsBitForBit)
{
    struct Row
    {
        const char* name;
        int format;
        int channels;
    };
    const Row rows[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2},      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 5},   {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2},    {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2}, {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1},
        {"pcm16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2},
    };
    constexpr int rate = 44100, block = 1000, offset = 7;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Full scale included: the extremes of every width must land where libsndfile puts them.
        auto source = tones(row.channels, rate, 0.5);
        for (auto& channel : source)
        {
            channel[100] = 1.0f;
            channel[101] = -1.0f;
        }
        ASSERT_TRUE(sndfixtures::write(file(row.name), row.format, rate, source));
        const auto expected = libsndfileFloats(file(row.name));
        ASSERT_EQ(expected.size(), static_cast<size_t>(row.channels));
        auto opened = openAudioFile(file(row.name));
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        auto& reader = *opened.reader;
        // A FLAC's length is the most its bytes hold until the decoder ends: the loop re-reads it.
        const auto frames = static_cast<juce::int64>(expected.front().size());
        juce::AudioBuffer<float> buffer(row.channels, offset + block);
        for (juce::int64 at = 0; at < reader.lengthInSamples; at += block)
        {
            const int n = static_cast<int>(std::min<juce::int64>(block, reader.lengthInSamples - at));
            ASSERT_TRUE(reader.read(&buffer, offset, n, at, true, true)) << reader.getReadError();
            const int valid = static_cast<int>(std::clamp<juce::int64>(frames - at, 0, n));
            for (int c = 0; c < row.channels; ++c)
                for (int i = 0; i < valid; ++i)
                    ASSERT_EQ(buffer.getSample(c, offset + i),
                              expected[static_cast<size_t>(c)][static_cast<size_t>(at + i)])
                        << "channel " << c << " frame " << at + i;
        }
        EXPECT_TRUE(reader.isLengthExact());
        EXPECT_EQ(reader.lengthInSamples, frames);
    }
}

// A decoded sample beyond the bound is damage: the read that meets it fails, names the sample
// and leaves that block silent, also when the sample lies in a channel the caller does not take;
// the bound itself, infinities and non-numbers are samples like any other (callers handle them).
TEST_F(AudioFileReader, ASampleBeyondTheBoundFailsTheReadThatMeetsIt)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        int format;
        int channels;
        int channel; // the file channel holding the sample
        float value;
        int taken;         // channels the caller reads (the others are null)
        const char* named; // in the error when the read fails, nullptr when it succeeds
    };
    const Row rows[] = {
        {"above", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1, 5000.0f, 2, "5000.0"},
        {"below", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 0, -3.0e38f, 1, "-3"},
        {"in a double WAV", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 0, 1.0e35f, 2, "1"},
        {"in a channel not taken", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 5, 4, 2000.0f, 1, "2000.0"},
        {"at the bound", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1, PluginAudioFileReader::sampleBound, 2, nullptr},
        {"infinite", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 0, -infinity, 2, nullptr},
        {"not a number", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 1, std::numeric_limits<float>::quiet_NaN(), 2, nullptr},
    };
    constexpr int rate = 48000, frames = 20000, at = 9000, block = 4096;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto source = tones(row.channels, rate, static_cast<double>(frames) / rate);
        source[static_cast<size_t>(row.channel)][at] = row.value;
        const auto input = file(juce::String(row.name).replaceCharacter(' ', '-') + ".wav");
        ASSERT_TRUE(sndfixtures::write(input, row.format, rate, source));
        auto opened = openAudioFile(input);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        auto& reader = *opened.reader;
        juce::AudioBuffer<float> buffer(row.channels, block);
        std::vector<int*> taken(static_cast<size_t>(row.channels), nullptr);
        for (int c = 0; c < row.taken; ++c)
            taken[static_cast<size_t>(c)] = reinterpret_cast<int*>(buffer.getWritePointer(c));
        bool failed = false;
        juce::int64 failedAt = -1;
        for (juce::int64 start = 0; start < reader.lengthInSamples && !failed; start += block)
        {
            buffer.clear();
            buffer.setSample(0, 0, 0.5f);
            failed = !reader.readSamples(taken.data(), row.channels, 0, start, block);
            if (failed)
            {
                failedAt = start;
                for (int c = 0; c < row.taken; ++c)
                    EXPECT_EQ(buffer.findMinMax(c, 0, block), juce::Range<float>()) << "channel " << c;
            }
        }
        if (row.named == nullptr)
        {
            EXPECT_FALSE(failed) << reader.getReadError();
            continue;
        }
        ASSERT_TRUE(failed);
        EXPECT_EQ(failedAt, at / block * block);
        expectOneSentence(reader.getReadError(), row.name);
        EXPECT_TRUE(reader.getReadError().contains(juce::String("sample of ") + row.named)) << reader.getReadError();
        EXPECT_FALSE(reader.readSamples(taken.data(), row.channels, 0, 0, block)) << "a later read";
    }
}

// A read that delivers a sample that is not a number or is infinite says so, so that the player
// silences them with a pass over the samples that it skips for every other file: a float file's
// such sample is noted whichever channel holds it, and integer PCM, which cannot hold one, never
// notes any.
TEST_F(AudioFileReader, ANonFiniteSampleIsNotedForTheCallerThatSilencesIt)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        int format;
        int channels;
        std::optional<float> value; // put into the last channel at frame 9000
        bool noted;
    } rows[] = {
        {"16-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, std::nullopt, false},
        {"24-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, std::nullopt, false},
        {"float without one", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, std::nullopt, false},
        {"float, not a number", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, notANumber, true},
        {"float, infinite", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, -infinity, true},
        {"double, not a number", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, notANumber, true},
        {"float AIFF, infinite", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, infinity, true},
    };
    constexpr int rate = 48000, frames = 20000;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto source = tones(row.channels, rate, static_cast<double>(frames) / rate);
        if (row.value.has_value())
            source.back()[9000] = *row.value;
        const auto input = file(juce::String(row.name).replaceCharacter(' ', '-').removeCharacters(",") + ".wav");
        ASSERT_TRUE(sndfixtures::write(input, row.format, rate, source));
        auto opened = openAudioFile(input);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        auto& reader = *opened.reader;
        EXPECT_FALSE(reader.hasDeliveredNonFiniteSamples()) << "before a read";
        juce::AudioBuffer<float> buffer(row.channels, frames);
        ASSERT_TRUE(reader.read(&buffer, 0, frames, 0, true, true)) << reader.getReadError();
        EXPECT_EQ(reader.hasDeliveredNonFiniteSamples(), row.noted);
    }
}

// libsndfile's Vorbis opener leaks what libvorbis allocated when the comment or setup header is
// missing or torn, and decodes on when libvorbis rejects one of them: every such file is refused
// before libsndfile sees it, with one sentence, and a whole file still opens. The first row is
// the shape the fuzzer found (the page holding the comment and setup headers fails its checksum).
TEST_F(AudioFileReader, AVorbisFileWithoutItsThreeWholeHeadersIsRefusedBeforeDecoding)
{
    const auto source = file("source.ogg");
    ASSERT_TRUE(sndfixtures::write(source, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, tones(2, 48000, 0.5)));
    const auto whole = sndfixtures::bytesOf(source);
    const auto pages = sndfixtures::oggPages(whole);
    ASSERT_GE(pages.size(), 3u);
    const size_t setup = sndfixtures::find(whole, std::string("\x05vorbis", 7));
    ASSERT_LT(setup, pages[1].start + pages[1].size) << "the fixture's headers end on its second page";
    const auto cut = [&whole](size_t size) {
        return sndfixtures::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    };
    // Bytes from `at` set to `values`, the page's checksum repaired when one is given.
    const auto changed = [&whole](size_t at, std::vector<unsigned char> values, const sndfixtures::OggPage* repaired) {
        auto bytes = whole;
        std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        if (repaired != nullptr)
            sndfixtures::refreshOggChecksum(bytes, *repaired);
        return bytes;
    };
    // The whole file behind bytes that are no page, or behind a first page that claims to be Opus
    // and fails its checksum: its one lacing value says its body runs on over the real first page,
    // so the reader's page scan takes the file for one Opus stream, where libogg skips the page and
    // libsndfile would open the Vorbis stream behind it.
    const auto behind = [&whole](sndfixtures::Bytes front) {
        front.insert(front.end(), whole.begin(), whole.end());
        return front;
    };
    auto fakeOpus = sndfixtures::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(pages[0].size));
    std::copy_n("OpusHead", 8, fakeOpus.begin() + static_cast<std::ptrdiff_t>(pages[0].size - 30));
    fakeOpus[27] = 255;
    struct Row
    {
        const char* name;
        sndfixtures::Bytes bytes;
        const char* error; // none: the file opens
    };
    const Row rows[] = {
        // libogg drops the page, and with it the comment and setup headers.
        {"the headers' page fails its checksum",
         changed(setup + 20, {static_cast<unsigned char>(whole[setup + 20] ^ 0x40)}, nullptr), E::damagedVorbisHeaders},
        {"cut after the identification page", cut(pages[1].start), E::damagedVorbisHeaders},
        {"cut inside the setup header", cut(setup + 40), E::damagedVorbisHeaders},
        // The identification header's block sizes (4 bits each): 0 is no size libvorbis decodes.
        {"identification header with block sizes of 0", changed(pages[0].start + pages[0].size - 2, {0}, &pages[0]),
         E::damagedVorbisHeaders},
        // The setup header's first codebook without its sync pattern "BCV" (after the count).
        {"setup header rejected by libvorbis", changed(setup + 8, {'X'}, &pages[1]), E::damagedVorbisHeaders},
        {"bytes that are no page before the first", behind({'O', 'g', 'g', 'S', 0, 'U', 0x97}), E::tornOggPages},
        {"behind a first page that fails its checksum and reads as Opus", behind(fakeOpus), E::tornOggPages},
        {"whole", whole, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto input = file("damaged.ogg");
        ASSERT_TRUE(sndfixtures::writeBytes(input, row.bytes));
        auto opened = openAudioFile(input);
        if (row.error == nullptr)
        {
            EXPECT_EQ(opened.status, OpenStatus::opened) << opened.error;
            continue;
        }
        EXPECT_EQ(opened.reader, nullptr);
        EXPECT_EQ(opened.status, OpenStatus::refused);
        EXPECT_EQ(opened.error, row.error);
    }
}

// The hostile files of every finding: refused with one sentence, or read to the audio they hold
// without a crash, a hang, an allocation their headers size, or a sample beyond the bound.
TEST_F(AudioFileReader, EveryHostileFileIsRefusedWithOneSentenceOrReadSafely)
{
    using hostileaudio::Outcome;
    const auto scratch = file("scratch");
    ASSERT_TRUE(scratch.createDirectory());
    for (const auto& c : hostileaudio::allCases(scratch))
    {
        const std::string row = c.id + " (" + c.what + ")";
        const auto input = file(c.id);
        ASSERT_TRUE(c.make(input)) << row;
        auto opened = openAudioFile(input);
        if (c.outcome == Outcome::refused)
        {
            EXPECT_EQ(opened.reader, nullptr) << row;
            EXPECT_NE(opened.status, OpenStatus::opened) << row;
            expectOneSentence(opened.error, row);
            EXPECT_TRUE(opened.error.startsWith(c.error)) << row << ": " << opened.error;
            continue;
        }
        if (opened.reader == nullptr)
        {
            EXPECT_EQ(c.outcome, Outcome::safe) << row << ": " << opened.error;
            expectOneSentence(opened.error, row);
            continue;
        }
        if (c.outcome == Outcome::opens)
        {
            EXPECT_EQ(opened.reader->lengthInSamples, c.frames) << row;
            continue;
        }
        const auto decoded = readAll(*opened.reader);
        expectSaneSamples(decoded.samples, row);
        if (c.outcome == Outcome::safe)
        {
            if (!decoded.readOk)
                expectOneSentence(opened.reader->getReadError(), row);
            continue;
        }
        EXPECT_TRUE(decoded.readOk) << row << ": " << opened.reader->getReadError();
        if (c.frames >= 0)
            EXPECT_EQ(decoded.length, c.frames) << row;
        else
            EXPECT_GT(decoded.length, 0) << row;
    }
}

// libvorbis divides by a codebook's dimension and a residue's partition size, and decodes with a
// codebook it refused to set up: no changed byte of a Vorbis setup header (page checksum
// repaired), and no changed byte of an MP3's frames, takes the process down while the file is
// opened and read, and nothing read lies beyond the sample bound.
TEST_F(AudioFileReader, NoChangedByteOfAVorbisSetupOrAnMp3FrameTakesTheProcessDown)
{
    const auto source = tones(2, 48000, 0.3);
    const auto ogg = file("source.ogg");
    const auto mp3 = file("source.mp3");
    ASSERT_TRUE(sndfixtures::write(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, source));
    ASSERT_TRUE(sndfixtures::write(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, source));
    const auto vorbis = sndfixtures::bytesOf(ogg);
    const auto mpeg = sndfixtures::bytesOf(mp3);
    const size_t setup = sndfixtures::find(vorbis, std::string("\x05vorbis", 7));
    ASSERT_LT(setup, vorbis.size());
    sndfixtures::OggPage setupPage;
    for (const auto& page : sndfixtures::oggPages(vorbis))
        if (page.start <= setup && setup < page.start + page.size)
            setupPage = page;
    ASSERT_GT(setupPage.size, 0u);

    struct Sweep
    {
        const char* name;
        const sndfixtures::Bytes& original;
        size_t from, to;
        bool ogg;
    };
    const Sweep sweeps[] = {{"vorbis setup", vorbis, setup + 7, setupPage.start + setupPage.size, true},
                            {"mp3 frames", mpeg, 0, mpeg.size(), false}};
    const auto damaged = file("damaged");
    int opened = 0;
    for (const auto& sweep : sweeps)
    {
        const size_t step = std::max<size_t>(1, (sweep.to - sweep.from) / 150);
        for (size_t at = sweep.from; at < sweep.to; at += step)
            for (const unsigned char change : std::initializer_list<unsigned char>{0x00, 0xff, 0x01, 0x80})
            {
                auto mutated = sweep.original;
                if (mutated[at] == change)
                    continue;
                mutated[at] = change;
                if (sweep.ogg)
                    sndfixtures::refreshOggChecksum(mutated, setupPage);
                ASSERT_TRUE(sndfixtures::writeBytes(damaged, mutated));
                auto result = openAudioFile(damaged);
                const std::string row = std::string(sweep.name) + " byte " + std::to_string(at);
                if (result.reader == nullptr)
                {
                    expectOneSentence(result.error, row);
                    continue;
                }
                ++opened;
                expectSaneSamples(readAll(*result.reader).samples, row);
            }
    }
    EXPECT_GT(opened, 0);
}

namespace
{
// A file whose read at one offset comes back empty once (an I/O error, a network file system's
// hiccup) and whole when tried again: its length says the bytes are there.
class OnceEmptyAtStream : public juce::InputStream
{
public:
    OnceEmptyAtStream(const sndfixtures::Bytes& bytesToUse, juce::int64 offset) : bytes(bytesToUse), emptyAt(offset) {}

    juce::int64 getTotalLength() override { return static_cast<juce::int64>(bytes.size()); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64>(0, getTotalLength(), newPosition);
        readStart = position;
        return true;
    }
    int read(void* destination, int wanted) override
    {
        if (!failed && readStart == emptyAt)
        {
            failed = true;
            return 0;
        }
        const auto n = static_cast<int>(std::min<juce::int64>(wanted, getTotalLength() - position));
        std::memcpy(destination, bytes.data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }

private:
    const sndfixtures::Bytes& bytes;
    const juce::int64 emptyAt;
    juce::int64 position = 0, readStart = -1;
    bool failed = false;
};
} // namespace

// A read that comes back short once, at any frame an MP3's walk looks at, fails or reads the file:
// it never takes a frame the file holds whole for one its end cuts off (whose copy holds one frame).
TEST_F(AudioFileReader, AnMp3ReadThatComesBackEmptyOnceAtAnyFrameIsNoCutFrame)
{
    const auto mp3 = file("source.mp3");
    ASSERT_TRUE(sndfixtures::write(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, tones(2, 48000, 8.0)));
    const auto bytes = sndfixtures::bytesOf(mp3);
    ASSERT_GT(bytes.size(), 100000u) << "the walk refills its window of 64 kB within the file";
    // The walk copies what is left of a frame the file's end cuts through a window of 64 kB: the
    // frames that far from the end.
    int rows = 0;
    for (size_t at = bytes.size() - 70000; at + 1 < bytes.size(); ++at)
    {
        if (bytes[at] != 0xff || (bytes[at + 1] & 0xe0) != 0xe0)
            continue;
        ++rows;
        const std::string row = "empty once at byte " + std::to_string(at);
        auto result = openAudioFileReader(std::make_unique<OnceEmptyAtStream>(bytes, static_cast<juce::int64>(at)));
        if (result.reader == nullptr)
        {
            expectOneSentence(result.error, row);
            continue;
        }
        const auto decoded = readAll(*result.reader);
        expectSaneSamples(decoded.samples, row);
        if (!decoded.readOk)
            expectOneSentence(result.reader->getReadError(), row);
    }
    EXPECT_GT(rows, 100);
}

namespace
{
// The file channel each decoded channel carries, found by its tone: the source channel it
// correlates with most.
int closestSource(const juce::AudioBuffer<float>& decoded, int channel, const Channels& source)
{
    const int n = std::min(decoded.getNumSamples(), static_cast<int>(source.front().size()));
    int closest = -1;
    double best = 0.0;
    for (size_t s = 0; s < source.size(); ++s)
    {
        double dot = 0.0;
        for (int i = 0; i < n; ++i)
            dot += static_cast<double>(decoded.getSample(channel, i)) * source[s][static_cast<size_t>(i)];
        if (closest < 0 || dot > best)
        {
            best = dot;
            closest = static_cast<int>(s);
        }
    }
    return closest;
}
} // namespace

// Vorbis and Opus files of more than eight channels name no speakers: they are read as discrete
// channels in the file's order (each comes out with its own tone), where an empty speaker list
// once sent the copy past the channel map and took the process down. A reader cannot be made
// with a map that leaves a channel out or names one twice.
TEST_F(AudioFileReader, OggFilesBeyondEightChannelsAreReadAsDiscreteChannels)
{
    const struct
    {
        const char* name;
        int format;
        int channels;
    } rows[] = {
        {"nine.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 9},
        {"sixteen.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 16},
        {"nine.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 9},
        {"sixteen.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 16},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto source = tones(row.channels, 48000, 0.5);
        ASSERT_TRUE(sndfixtures::write(file(row.name), row.format, 48000, source));
        auto opened = openAudioFile(file(row.name));
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        EXPECT_EQ(opened.reader->getChannelLayout(), juce::AudioChannelSet::discreteChannels(row.channels));
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk);
        for (int c = 0; c < row.channels; ++c)
            EXPECT_EQ(closestSource(decoded.samples, c, source), c) << "channel " << c;
    }

    ASSERT_TRUE(sndfixtures::write(file("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, tones(2, 48000, 0.1)));
    const struct
    {
        const char* name;
        std::vector<int> map;
        bool made;
    } maps[] = {{"one channel short", {0}, false},
                {"a channel twice", {1, 1}, false},
                {"beyond the channels", {0, 2}, false},
                {"swapped", {1, 0}, true}};
    for (const auto& row : maps)
    {
        auto stream = file("stereo.wav").createInputStream();
        auto opening = openSndfileDecoder(*stream, true);
        ASSERT_NE(opening.decoder, nullptr) << opening.refusal;
        const auto reader = PluginAudioFileReader::create(stream.get(), std::move(opening.decoder),
                                                          juce::AudioChannelSet::stereo(), row.map);
        EXPECT_EQ(reader != nullptr, row.made) << row.name;
        if (reader != nullptr)
            stream.release(); // the reader owns it now
    }
}

// A WAVE_FORMAT_EXTENSIBLE speaker mask that names fewer speakers than the file has channels
// (0x607: L R C, side L and R; a sixth channel named by nothing) keeps the roles it names: the
// side pair is weighted as surrounds and the sixth channel counts as a plain channel. The file
// measures what libebur128 measures with those weights; read as six plain channels it measured
// 0.38 LU low.
TEST_F(AudioFileReader, APartialSpeakerMaskKeepsTheRolesItNames)
{
    constexpr int rate = 48000;
    constexpr int channels = 6;
    const auto frames = signals::framesOf(6.0, rate);
    Channels source;
    for (int c = 0; c < channels; ++c)
        source.push_back(signals::noise(static_cast<std::uint32_t>(101 + c), frames, 0.3));
    hostile::Wav spec;
    spec.channels = channels;
    spec.sampleRate = rate;
    spec.bitsPerSample = 16;
    spec.extensible = true;
    spec.channelMask = 0x607;
    spec.samples = hostile::Bytes{};
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            hostile::putLittle(*spec.samples,
                               static_cast<std::uint16_t>(static_cast<std::int16_t>(
                                   std::lround(source[static_cast<size_t>(c)][i] * 32767.0f))),
                               2);
    const auto bytes = hostile::wav(spec);
    const auto input = file("partial-mask.wav");
    ASSERT_TRUE(input.replaceWithData(bytes.data(), bytes.size()));

    auto opened = openAudioFile(input);
    ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
    const auto layout = opened.reader->getChannelLayout();
    using T = juce::AudioChannelSet::ChannelType;
    juce::AudioChannelSet expectedLayout;
    for (const auto type :
         {T::left, T::right, T::centre, T::leftSurroundSide, T::rightSurroundSide, static_cast<T>(T::discreteChannel0)})
        expectedLayout.addChannel(type);
    EXPECT_EQ(layout, expectedLayout);
    const auto decoded = readAll(*opened.reader);
    ASSERT_TRUE(decoded.readOk);

    // The reference: libebur128 with the file's channels weighted by the roles the mask names.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> reference(ebur128_init(channels, rate, EBUR128_MODE_I),
                                                                       [](ebur128_state* s) { ebur128_destroy(&s); });
    const int roles[channels] = {EBUR128_LEFT,          EBUR128_RIGHT,          EBUR128_CENTER,
                                 EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND, EBUR128_LEFT};
    for (int c = 0; c < channels; ++c)
        ebur128_set_channel(reference.get(), static_cast<unsigned>(c), roles[c]);
    std::vector<float> interleaved(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[i * channels + static_cast<size_t>(c)] = static_cast<float>(
                                                                     static_cast<std::int16_t>(std::lround(
                                                                         source[static_cast<size_t>(c)][i] * 32767.0f)))
                                                                 / 32768.0f;
    ebur128_add_frames_float(reference.get(), interleaved.data(), frames);
    double expected = 0.0;
    ASSERT_EQ(ebur128_loudness_global(reference.get(), &expected), EBUR128_SUCCESS);
    EXPECT_NEAR(loudnessOf(decoded.samples, layout, rate), expected, 0.05);
}

// A lossy decoder overshoots full scale by a few dB on clipped audio, never by tens: files that
// decode beyond +12 dBFS (here an Opus file whose header raises the gain by 20 dB) are damage and
// fail their read, where the bound of 1,000 that suits float PCM let them be measured; square
// waves at full scale through each lossy encoder still read.
TEST_F(AudioFileReader, LossyAudioBeyondAFewDecibelsOverFullScaleIsDamage)
{
    constexpr int rate = 48000;
    const auto frames = signals::framesOf(1.0, rate);
    std::vector<float> square(frames);
    for (size_t i = 0; i < frames; ++i)
        square[i] = (i / 120) % 2 == 0 ? 1.0f : -1.0f;
    const struct
    {
        const char* name;
        int format;
        double quality;
    } hot[] = {{"square.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.0},
               {"square.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.0},
               {"square.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.0}};
    for (const auto& row : hot)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(sndfixtures::write(file(row.name), row.format, rate, {square, square}, row.quality));
        auto opened = openAudioFile(file(row.name));
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        EXPECT_EQ(opened.reader->getSampleBound(), PluginAudioFileReader::lossySampleBound);
        const auto decoded = readAll(*opened.reader);
        EXPECT_TRUE(decoded.readOk) << opened.reader->getReadError();
        const float peak = decoded.samples.getMagnitude(0, decoded.samples.getNumSamples());
        EXPECT_GT(peak, 0.9f);
        std::printf("%s peaks at %+.1f dBFS\n", row.name, 20.0 * std::log10(static_cast<double>(peak)));
    }

    const auto tone = signals::sine(rate, 1000.0, signals::dbToGain(-3.0), frames);
    ASSERT_TRUE(sndfixtures::write(file("raised.opus"), SF_FORMAT_OGG | SF_FORMAT_OPUS, rate, {tone}));
    auto bytes = sndfixtures::bytesOf(file("raised.opus"));
    const size_t head = sndfixtures::find(bytes, "OpusHead");
    ASSERT_LT(head + 19, bytes.size());
    constexpr std::int16_t twentyDecibels = 20 * 256;
    bytes[head + 16] = static_cast<unsigned char>(twentyDecibels & 0xff);
    bytes[head + 17] = static_cast<unsigned char>((twentyDecibels >> 8) & 0xff);
    sndfixtures::refreshOggChecksum(bytes, sndfixtures::oggPages(bytes).front());
    ASSERT_TRUE(sndfixtures::writeBytes(file("raised.opus"), bytes));
    auto opened = openAudioFile(file("raised.opus"));
    ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
    EXPECT_FALSE(readAll(*opened.reader).readOk);
    expectOneSentence(opened.reader->getReadError(), "raised.opus");
    EXPECT_TRUE(opened.reader->getReadError().contains("(+12 dBFS)")) << opened.reader->getReadError();
}

// Opening and reading Vorbis files whose headers are damaged in every way a changed byte can
// damage them (the comment and setup headers, their page's checksum repaired) gives back every
// byte it took, refused or read: the decoder before leaked libvorbis's header state on some.
TEST_F(AudioFileReader, DamagedVorbisHeadersLeaveNothingBehind)
{
    ASSERT_TRUE(
        sndfixtures::write(file("short.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, tones(1, 22050, 0.3), 0.5));
    const auto original = sndfixtures::bytesOf(file("short.ogg"));
    const auto pages = sndfixtures::oggPages(original);
    ASSERT_GE(pages.size(), 3u);
    const auto& headers = pages[1];
    const auto sweep = [&] {
        for (size_t at = headers.start + 27; at < headers.start + headers.size; at += 7)
            for (const unsigned char change : std::initializer_list<unsigned char>{0x00, 0xff, 0x01})
            {
                auto bytes = original;
                bytes[at] = change;
                sndfixtures::refreshOggChecksum(bytes, headers);
                auto opened = openAudioFileReader(
                    std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false));
                if (opened.reader != nullptr)
                    readAll(*opened.reader);
            }
    };
    sweep(); // the libraries' one-time allocations
    const auto before = mallinfo2().uordblks;
    sweep();
    const auto after = mallinfo2().uordblks;
    EXPECT_LE(after, before + 16 * 1024) << "bytes kept: " << after - before;
}
