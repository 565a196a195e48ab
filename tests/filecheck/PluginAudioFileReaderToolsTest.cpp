#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginAudioFormats.h"

#include "support/AudioFileChecks.h"
#include "support/AudioFileReading.h"
#include "support/HostileAudioFiles.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Files as the programs people use write them (lame, oggenc, opusenc, flac, sox, ffmpeg, oggz),
// made at test time from generated audio into the build tree, read through the product's reader
// and compared with ffmpeg's decode of the same file: rate, channels and their speakers, frames and
// samples. ffmpeg is the reference of these tests only; the product never runs it to read a file.
//
// How the two decodes must agree, per codec (the delay rules):
// - PCM (integer, float, u-law, A-law) and FLAC: exactly, sample for sample, at the same length.
// - MS ADPCM and GSM 6.10: exactly, in whole blocks on both sides.
// - IMA ADPCM: within 256 steps of 16 bits. libsndfile (and sox's own decoder, which agrees with
//   it exactly) computes a nibble's difference in one multiplication, ffmpeg in the shifts and
//   adds of the IMA reference, which round differently.
// - MP3: libmpg123 here, ffmpeg's own decoder there, both in float: within -70 dB of the signal,
//   at the same length and place (both trim a LAME header's encoder delay and padding, neither
//   trims without one). At low MPEG-2 bitrates the two treat the bit reservoir of the first
//   frames differently (libmpg123 agrees with LAME's own decoder there at -84 dB): -40 dB.
//   Joined files are one stream to both, but ffmpeg decodes the second file's header frame as
//   1,152 frames of silence and keeps the first file's padding, where libmpg123 drops both: the
//   first part is aligned at the start, the second at the end. Of a cut download both decode
//   what the torn last frame holds: the same length and place.
// - Vorbis: libvorbis here, ffmpeg's own decoder there, within -70 dB. Our length is the source's,
//   as the encoder wrote it in its granule positions (and as oggdec decodes it); ffmpeg keeps or
//   drops up to a block at the end depending on the rate and channels, so the comparison runs
//   over the frames both have, at the lag where they match best.
// - Opus: libopus here, ffmpeg's own decoder there, both at 48 kHz with the pre-skip and the end
//   trimmed: within -90 dB, same length and place. For an 8 kHz source (SILK narrowband) ffmpeg's
//   decoder resamples SILK's output its own way: that row is compared with ffmpeg's libopus
//   decoder instead.
namespace
{
using sndfixtures::Channels;
using OpenStatus = PluginAudioFileOpenStatus;

// One file to make and how its decode must agree with ffmpeg's.
struct Row
{
    std::string name;
    // Writes the file from the folder's sources; false when a tool failed.
    std::function<bool(const juce::File& folder, const juce::File& target)> make;
    // Exact rows: the largest difference of a sample. Lossy rows: the largest error energy,
    // relative to the signal's, in dB.
    bool lossy = false;
    double tolerance = 0.0;
    // Our frames minus ffmpeg's, within the slack; and our frames, when the source fixes them.
    juce::int64 lengthDifference = 0;
    juce::int64 lengthSlack = 0;
    juce::int64 frames = -1;
    // Search the lag of ffmpeg's decode within +-lagSearch frames (and compare at it, over the
    // whole overlap); without, compare the start aligned and the end aligned, unless !alignEnds.
    int lagSearch = 0;
    bool alignEnds = true;
    // Arguments in front of the file on ffmpeg's command line (its decoder).
    juce::StringArray ffmpegDecoder;
    // Decoded by an ffmpeg run of its own: given other inputs beside it, ffmpeg decodes an Ogg
    // file with a skeleton stream differently (-35 dB from its own decode of the file alone).
    bool decodeAlone = false;
    // Refused with this sentence instead (nothing to compare).
    const char* refusal = nullptr;
};

const juce::File& toolFiles()
{
    static const juce::File folder(QEL_TOOL_FILES_DIR);
    return folder;
}

bool run(juce::StringArray command)
{
    return testsupport::runTool(command);
}

std::mutex sourceLock;

// The generated source of `channels` tones at `rate` for `seconds`, as a WAV of `bits`-bit
// integers (8: unsigned, as WAV has them; more than two channels: WAVE_FORMAT_EXTENSIBLE, as
// encoders want them), written once per run.
juce::File source(const juce::File& folder, int channels, int rate, double seconds = 0.5, int bits = 16)
{
    const std::scoped_lock lock(sourceLock);
    const auto file = folder.getChildFile("source-" + juce::String(channels) + "ch-" + juce::String(rate) + "-"
                                          + juce::String(bits) + "-" + juce::String(seconds) + ".wav");
    if (!file.existsAsFile())
    {
        const int subtype = bits == 8 ? SF_FORMAT_PCM_U8 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
        sndfixtures::write(file, (channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtype, rate,
                           testsupport::tones(channels, rate, seconds));
    }
    return file;
}

juce::int64 sourceFrames(int rate, double seconds = 0.5)
{
    return static_cast<juce::int64>(signals::framesOf(seconds, rate));
}

// A file made by one tool from a source: the tool's arguments around the input and output paths.
Row made(std::string name, int channels, int rate, juce::StringArray before, juce::StringArray after = {},
         int bits = 16, double seconds = 0.5)
{
    Row row;
    row.name = name;
    row.make = [=](const juce::File& folder, const juce::File& target) {
        juce::StringArray command = before;
        command.add(source(folder, channels, rate, seconds, bits).getFullPathName());
        command.addArray(after);
        command.add(target.getFullPathName());
        return run(command) && target.existsAsFile();
    };
    return row;
}

Row lossy(Row row, double toleranceDb)
{
    row.lossy = true;
    row.tolerance = toleranceDb;
    return row;
}

Row within(Row row, double largest)
{
    row.tolerance = largest;
    return row;
}

// The bytes of several made files, one after another (as "cat" joins them).
Row joinedFiles(std::string name, std::vector<Row> parts)
{
    Row row;
    row.name = name;
    row.make = [parts](const juce::File& folder, const juce::File& target) {
        juce::MemoryBlock whole;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            const auto part = folder.getChildFile("part-" + juce::String(static_cast<int>(i)) + "-" + parts[i].name);
            juce::MemoryBlock bytes;
            if (!parts[i].make(folder, part) || !part.loadFileAsData(bytes))
                return false;
            whole.append(bytes.getData(), bytes.getSize());
        }
        return target.replaceWithData(whole.getData(), whole.getSize());
    };
    return row;
}

// A made file changed afterwards: cut, or some bytes set.
Row changed(std::string name, Row base, std::function<void(juce::MemoryBlock&)> change)
{
    Row row = base;
    row.name = name;
    row.make = [base, change](const juce::File& folder, const juce::File& target) {
        const auto original = folder.getChildFile("original-" + juce::String(base.name));
        juce::MemoryBlock bytes;
        if (!base.make(folder, original) || !original.loadFileAsData(bytes))
            return false;
        change(bytes);
        return target.replaceWithData(bytes.getData(), bytes.getSize());
    };
    return row;
}

struct Decode
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    juce::AudioChannelSet layout;
};

// ffmpeg's decodes of the files, as 32-bit float WAVs with their speaker masks (one run of ffmpeg
// for all of them), read by JUCE's own WAV reader.
std::vector<std::optional<Decode>> ffmpegDecodes(const std::vector<juce::File>& inputs,
                                                 const std::vector<juce::StringArray>& decoders)
{
    juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        command.addArray(decoders[i]);
        command.addArray({"-i", inputs[i].getFullPathName()});
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        command.addArray({"-map", juce::String(static_cast<int>(i)) + ":a", "-c:a", "pcm_f32le", "-f", "wav",
                          inputs[i].withFileExtension(".ffmpeg.wav").getFullPathName()});
    std::vector<std::optional<Decode>> decodes(inputs.size());
    if (inputs.empty() || !run(command))
        return decodes;
    juce::WavAudioFormat wav;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(inputs[i].withFileExtension(".ffmpeg.wav").createInputStream().release(), true));
        if (reader == nullptr)
            continue;
        Decode decode;
        decode.rate = reader->sampleRate;
        decode.layout = reader->getChannelLayout();
        decode.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&decode.samples, 0, decode.samples.getNumSamples(), 0, true, true);
        decodes[i] = std::move(decode);
    }
    return decodes;
}

// For each of our channels, ffmpeg's channel of the same speaker (discrete channels in order).
std::vector<int> matchingChannels(const juce::AudioChannelSet& ours, const juce::AudioChannelSet& theirs)
{
    std::vector<int> match;
    int discreteOurs = 0;
    for (int c = 0; c < ours.size(); ++c)
    {
        const auto type = ours.getTypeOfChannel(c);
        if (type < juce::AudioChannelSet::discreteChannel0)
        {
            match.push_back(theirs.getChannelIndexForType(type));
            continue;
        }
        // The k-th channel without a speaker here is the k-th one there.
        int k = discreteOurs++;
        int found = -1;
        for (int t = 0; t < theirs.size() && found < 0; ++t)
            if (theirs.getTypeOfChannel(t) >= juce::AudioChannelSet::discreteChannel0 && k-- == 0)
                found = t;
        match.push_back(found);
    }
    return match;
}

// The largest difference (exact) or the error energy relative to the signal's in dB (lossy) of
// `frames` frames, ours from `oursFrom`, ffmpeg's from `theirsFrom`.
double difference(const float* ours, const float* theirs, juce::int64 oursFrom, juce::int64 theirsFrom,
                  juce::int64 frames, bool lossy)
{
    double largest = 0.0, error = 0.0, signal = 0.0;
    for (juce::int64 i = 0; i < frames; ++i)
    {
        const double a = ours[oursFrom + i], b = theirs[theirsFrom + i];
        largest = std::max(largest, std::abs(a - b));
        error += (a - b) * (a - b);
        signal += b * b;
    }
    if (!lossy)
        return largest;
    return signal > 0.0 ? 10.0 * std::log10(std::max(error, 1e-30) / signal) : -300.0;
}

// The lag (ours minus theirs, within +-range) at which ffmpeg's channel differs least from ours
// (the least error, not the largest correlation: the tones are periodic).
int bestLag(const float* ours, juce::int64 oursLength, const float* theirs, juce::int64 theirsLength, int range)
{
    const juce::int64 from = range, to = std::min(oursLength, theirsLength) - range;
    int best = 0;
    double bestError = -1.0;
    for (int lag = -range; lag <= range; ++lag)
    {
        double error = 0.0;
        for (juce::int64 i = from; i < to; ++i)
        {
            const double d = static_cast<double>(ours[i + lag]) - theirs[i];
            error += d * d;
        }
        if (bestError < 0.0 || error < bestError)
        {
            bestError = error;
            best = lag;
        }
    }
    return best;
}

class FilesFromOtherTools : public ::testing::Test
{
protected:
    // Makes every row's file (once per run, a few tools at a time) and checks each against
    // ffmpeg's decode.
    void check(const char* family, const std::vector<Row>& rows)
    {
        const auto folder = toolFiles().getChildFile(family);
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
        std::vector<juce::File> files;
        for (const auto& row : rows)
            files.push_back(folder.getChildFile(row.name));
        std::vector<char> madeOk(rows.size(), 0);
        {
            std::atomic<size_t> next{0};
            std::vector<std::thread> tools;
            for (int t = 0; t < 3; ++t)
                tools.emplace_back([&] {
                    for (size_t i; (i = next++) < rows.size();)
                        madeOk[i] = rows[i].make(folder, files[i]) ? 1 : 0;
                });
            for (auto& tool : tools)
                tool.join();
        }
        std::vector<juce::File> together;
        std::vector<juce::StringArray> decoders;
        for (size_t i = 0; i < rows.size(); ++i)
            if (madeOk[i] != 0 && rows[i].refusal == nullptr && !rows[i].decodeAlone)
            {
                together.push_back(files[i]);
                decoders.push_back(rows[i].ffmpegDecoder);
            }
        auto references = ffmpegDecodes(together, decoders);
        for (size_t i = 0, reference = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(madeOk[i] != 0) << "the tool made no file";
            auto opened = openAudioFile(files[i]);
            if (row.refusal != nullptr)
            {
                EXPECT_EQ(opened.reader, nullptr);
                EXPECT_EQ(opened.error, row.refusal);
                std::printf("%-36s refused: %s\n", row.name.c_str(), opened.error.toRawUTF8());
                continue;
            }
            const auto theirs = row.decodeAlone ? ffmpegDecodes({files[i]}, {row.ffmpegDecoder}).front()
                                                : std::move(references[reference++]);
            ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
            compare(row, *opened.reader, theirs);
        }
    }

    void compare(const Row& row, PluginAudioFileReader& reader, const std::optional<Decode>& theirs)
    {
        const auto ours = testsupport::readAll(reader);
        ASSERT_TRUE(ours.readOk) << reader.getReadError();
        ASSERT_TRUE(theirs.has_value()) << "ffmpeg decodes it";
        EXPECT_EQ(reader.sampleRate, theirs->rate);
        ASSERT_EQ(static_cast<int>(reader.numChannels), theirs->samples.getNumChannels());
        const auto layout = reader.getChannelLayout();
        const auto match = matchingChannels(layout, theirs->layout);
        const juce::int64 oursLength = ours.samples.getNumSamples();
        const juce::int64 theirsLength = theirs->samples.getNumSamples();
        EXPECT_LE(std::abs(oursLength - theirsLength - row.lengthDifference), row.lengthSlack)
            << "ours " << oursLength << ", ffmpeg's " << theirsLength;
        if (row.frames >= 0)
        {
            EXPECT_EQ(oursLength, row.frames);
        }
        for (size_t c = 0; c < match.size(); ++c)
            ASSERT_GE(match[c], 0) << "ffmpeg has no "
                                   << layout.getChannelTypeName(layout.getTypeOfChannel(static_cast<int>(c)));

        const int lag = row.lagSearch > 0
                            ? bestLag(ours.samples.getReadPointer(0), oursLength,
                                      theirs->samples.getReadPointer(match[0]), theirsLength, row.lagSearch)
                            : 0;
        const juce::int64 overlap = std::min(oursLength - std::max(lag, 0), theirsLength + std::min(lag, 0));
        const juce::int64 window = row.lagSearch > 0 || !row.alignEnds ? overlap
                                                                       : std::min(oursLength, theirsLength) * 2 / 5;
        double worst = row.lossy ? -300.0 : 0.0;
        for (size_t c = 0; c < match.size(); ++c)
        {
            const float* a = ours.samples.getReadPointer(static_cast<int>(c));
            const float* b = theirs->samples.getReadPointer(match[c]);
            worst = std::max(worst, difference(a, b, std::max(lag, 0), std::max(-lag, 0), window, row.lossy));
            if (row.alignEnds && row.lagSearch == 0)
                worst = std::max(worst,
                                 difference(a, b, oursLength - window, theirsLength - window, window, row.lossy));
        }
        EXPECT_LE(worst, row.tolerance) << (row.lossy ? "error relative to the signal, dB" : "largest difference");
        std::printf("%-36s %2u ch %6.0f Hz %6lld frames, ffmpeg %+5lld, lag %+4d, %s %.3g%s\n", row.name.c_str(),
                    reader.numChannels, reader.sampleRate, static_cast<long long>(oursLength),
                    static_cast<long long>(theirsLength - oursLength), lag, row.lossy ? "error" : "largest difference",
                    worst, row.lossy ? " dB" : "");
    }
};

constexpr double mp3Error = -70.0;
constexpr double vorbisError = -70.0;
constexpr double opusError = -90.0;
} // namespace

namespace
{
const juce::StringArray oggenc{"oggenc", "-Q", "-q", "4"};
const juce::StringArray opusenc{"opusenc", "--quiet"};
const juce::StringArray sox{"sox"};
const juce::StringArray ffmpegEncoder{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i"};

juce::StringArray withLame(juce::StringArray options)
{
    juce::StringArray command{"lame", "--quiet"};
    command.addArray(options);
    return command;
}

Row withSkeleton(std::string name, Row stream)
{
    Row row = stream;
    row.name = name;
    row.decodeAlone = true;
    row.make = [stream](const juce::File& folder, const juce::File& target) {
        const auto plain = folder.getChildFile("plain-" + juce::String(stream.name));
        return stream.make(folder, plain)
               && run({"oggz-chop", "-o", target.getFullPathName(), plain.getFullPathName()});
    };
    return row;
}

// Vorbis: our length is the source's; ffmpeg's decode is found where it matches best.
Row vorbisRow(std::string name, int channels, int rate)
{
    Row row = lossy(made(name, channels, rate, oggenc, {"-o"}), vorbisError);
    row.frames = sourceFrames(rate);
    row.lagSearch = 512;
    row.lengthSlack = 512;
    return row;
}
} // namespace

// lame: MPEG-1, -2 and -2.5, CBR and VBR, with and without its header, ID3 tags with padding,
// joined files, a cut download, a damaged frame header.
TEST_F(FilesFromOtherTools, Mp3)
{
    const auto vbr = made("vbr-44k.mp3", 2, 44100, withLame({"-V", "2"}));
    Row joined = lossy(joinedFiles("joined.mp3", {vbr, vbr}), mp3Error);
    joined.lengthDifference = -875 - 1152;
    joined.lengthSlack = 1152;
    Row cut = lossy(changed("download-cut-at-60-percent.mp3",
                            made("vbr-3s.mp3", 2, 44100, withLame({"-V", "2"}), {}, 16, 3.0),
                            [](juce::MemoryBlock& bytes) { bytes.setSize(bytes.getSize() * 6 / 10); }),
                    mp3Error);
    // A header in the middle whose rate bits name 48 kHz: ffmpeg drops that frame and part of the
    // next and moves the rest earlier; the reader reads silence in their place. Both ends agree.
    Row damaged = lossy(
        changed("frame-40-names-48k.mp3", made("vbr-2s.mp3", 2, 44100, withLame({"-V", "2"}), {}, 16, 2.0),
                [](juce::MemoryBlock& bytes) {
                    sndfixtures::Bytes file(static_cast<const unsigned char*>(bytes.getData()),
                                            static_cast<const unsigned char*>(bytes.getData()) + bytes.getSize());
                    const auto frames = hostileaudio::mpegFrames(file);
                    if (frames.size() > 40)
                        bytes[frames[40] + 2] = static_cast<char>((bytes[frames[40] + 2] & ~0x0c) | 0x04);
                }),
        mp3Error);
    damaged.lengthDifference = 1152;
    damaged.lengthSlack = 1152;
    check("mp3",
          {
              lossy(made("mpeg1-cbr-48k.mp3", 2, 48000, withLame({"-b", "192"})), mp3Error),
              lossy(made("mpeg1-cbr-44k-mono.mp3", 1, 44100, withLame({"-b", "96", "-m", "m"})), mp3Error),
              lossy(made("mpeg1-vbr-32k.mp3", 2, 32000, withLame({"-V", "4"})), mp3Error),
              lossy(vbr, mp3Error),
              lossy(made("mpeg2-cbr-24k.mp3", 2, 24000, withLame({"-b", "64"})), -40.0),
              lossy(made("mpeg2-vbr-22k.mp3", 2, 22050, withLame({"-V", "3"})), mp3Error),
              lossy(made("mpeg2-vbr-16k-mono.mp3", 1, 16000, withLame({"-V", "5", "-m", "m"})), mp3Error),
              lossy(made("mpeg25-cbr-12k.mp3", 2, 12000, withLame({"-b", "32"})), mp3Error),
              lossy(made("mpeg25-vbr-11k.mp3", 2, 11025, withLame({"-V", "6"})), mp3Error),
              lossy(made("mpeg25-cbr-8k-mono.mp3", 1, 8000, withLame({"-b", "16", "-m", "m"})), mp3Error),
              lossy(made("no-lame-header-cbr.mp3", 2, 44100, withLame({"-t", "-b", "128"})), mp3Error),
              lossy(made("no-lame-header-vbr.mp3", 2, 48000, withLame({"-t", "-V", "2"})), mp3Error),
              lossy(made("id3-padded.mp3", 2, 44100,
                         withLame({"-V", "2", "--add-id3v2", "--pad-id3v2-size", "3000", "--tt", "Title"})),
                    mp3Error),
              lossy(made("id3v1.mp3", 2, 44100, withLame({"-V", "2", "--id3v1-only", "--tt", "Title"})), mp3Error),
              joined,
              cut,
              damaged,
          });
}

// oggenc from 1 to 16 channels (beyond eight without speakers) and from 8 to 48 kHz.
TEST_F(FilesFromOtherTools, OggVorbis)
{
    std::vector<Row> rows;
    for (const int channels : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16})
        rows.push_back(vorbisRow("vorbis-" + std::to_string(channels) + "ch.ogg", channels, 48000));
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100})
        rows.push_back(vorbisRow("vorbis-" + std::to_string(rate) + ".ogg", 2, rate));
    check("vorbis", rows);
}

// opusenc from 1 to 16 channels and from sources of 8 to 48 kHz: decoded at 48 kHz, whatever
// rate the header says the source had.
TEST_F(FilesFromOtherTools, OggOpus)
{
    std::vector<Row> rows;
    for (const int channels : {1, 2, 3, 6, 8, 9, 16})
        rows.push_back(
            lossy(made("opus-" + std::to_string(channels) + "ch.opus", channels, 48000, opusenc), opusError));
    for (const int rate : {8000, 12000, 16000, 22050, 24000, 44100})
    {
        auto row = lossy(made("opus-" + std::to_string(rate) + ".opus", 2, rate, opusenc), opusError);
        if (rate == 8000)
            row.ffmpegDecoder = {"-c:a", "libopus"};
        rows.push_back(row);
    }
    check("opus", rows);
}

// Ogg files with a skeleton stream beside the audio (oggz-chop writes one) read as the audio;
// chained files (links joined with cat) are refused with the reader's sentence.
TEST_F(FilesFromOtherTools, OggContainers)
{
    const auto opus = made("link.opus", 2, 48000, opusenc);
    Row skeletonVorbis = withSkeleton("skeleton.ogg", vorbisRow("link.ogg", 2, 48000));
    Row chainedVorbis = joinedFiles("chained.ogg", {vorbisRow("link.ogg", 2, 48000), vorbisRow("mono.ogg", 1, 44100)});
    chainedVorbis.refusal = PluginAudioFileErrors::severalStreams;
    Row chainedOpus = joinedFiles("chained.opus", {opus, opus});
    chainedOpus.refusal = PluginAudioFileErrors::severalStreams;
    check("ogg", {skeletonVorbis, lossy(withSkeleton("skeleton.opus", opus), opusError), chainedVorbis, chainedOpus});
}

// Every name the Open dialog offers opens a file that a tool writes under it: ffmpeg picks the
// container and the codec by the name (a ".oga" is FLAC in Ogg, which is refused, so the dialog
// must not offer it); it knows no ".bwf" or ".rf64", which its WAV muxer writes.
TEST(OpenDialogNames, EveryOfferedNameOpensAsFfmpegWritesIt)
{
    juce::AudioFormatManager formats;
    registerPluginAudioFormats(formats);
    const auto offered = juce::StringArray::fromTokens(formats.getWildcardForAllFormats(), ";", "");
    ASSERT_GE(offered.size(), 8) << formats.getWildcardForAllFormats();
    const auto folder = toolFiles().getChildFile("dialog-names");
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    const auto input = source(folder, 2, 48000);
    for (const auto& pattern : offered)
    {
        SCOPED_TRACE(pattern.toStdString());
        ASSERT_TRUE(pattern.startsWith("*.")) << formats.getWildcardForAllFormats();
        const auto extension = pattern.substring(2);
        const auto target = folder.getChildFile("offered." + extension);
        juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input.getFullPathName()};
        if (extension == "bwf")
            command.addArray({"-f", "wav", "-write_bext", "1"});
        else if (extension == "rf64")
            command.addArray({"-f", "wav", "-rf64", "always"});
        command.add(target.getFullPathName());
        ASSERT_TRUE(run(command));
        auto opened = openAudioFile(target);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        const auto decoded = testsupport::readAll(*opened.reader);
        EXPECT_TRUE(decoded.readOk) << opened.reader->getReadError();
        EXPECT_GT(decoded.length, sourceFrames(48000) / 2);
    }
}

// flac from 8 to 24 bits and 1 to 8 channels, and from a stream that never learnt its length (no
// total in STREAMINFO).
TEST_F(FilesFromOtherTools, Flac)
{
    const juce::StringArray flac{"flac", "-s", "-f", "--channel-map=none"};
    Row noTotal;
    noTotal.name = "no-total.flac";
    noTotal.make = [](const juce::File& folder, const juce::File& target) {
        // Raw samples through a pipe: flac cannot know the length, nor go back to write it.
        const auto raw = folder.getChildFile("no-total.raw");
        return run({"sox", source(folder, 2, 48000).getFullPathName(), "-t", "raw", raw.getFullPathName()})
               && run({"sh", "-c",
                       "flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                       "--sample-rate=48000 -c - < '"
                           + raw.getFullPathName() + "' > '" + target.getFullPathName() + "' 2>/dev/null"});
    };
    check("flac", {
                      made("8-bit-mono.flac", 1, 44100, flac, {"-o"}, 8),
                      made("16-bit-stereo.flac", 2, 48000, flac, {"-o"}, 16),
                      made("24-bit-stereo-96k.flac", 2, 96000, flac, {"-o"}, 24),
                      made("16-bit-3ch.flac", 3, 48000, flac, {"-o"}, 16),
                      made("24-bit-5.1.flac", 6, 48000, flac, {"-o"}, 24),
                      made("24-bit-7ch.flac", 7, 44100, flac, {"-o"}, 24),
                      made("16-bit-7.1.flac", 8, 48000, flac, {"-o"}, 16),
                      noTotal,
                  });
}

// WAV in every encoding the reader takes, from sox and ffmpeg; sizes of 0 (a recorder that
// stopped before writing them) and of 0xFFFFFFFF (ffmpeg writing to a pipe); an extensible 7.1.
TEST_F(FilesFromOtherTools, Wav)
{
    const auto piped = [](std::string name, bool zeroSizes) {
        Row row;
        row.name = name;
        row.make = [zeroSizes](const juce::File& folder, const juce::File& target) {
            if (!run({"sh", "-c",
                      "ffmpeg -nostdin -v error -i '" + source(folder, 2, 48000).getFullPathName()
                          + "' -c:a pcm_s16le -f wav - > '" + target.getFullPathName() + "'"}))
                return false;
            if (!zeroSizes)
                return true;
            juce::MemoryBlock bytes;
            target.loadFileAsData(bytes);
            auto* b = static_cast<unsigned char*>(bytes.getData());
            std::fill_n(b + 4, 4, 0);
            for (size_t at = 12; at + 8 <= bytes.getSize();)
            {
                if (std::memcmp(b + at, "data", 4) == 0)
                {
                    std::fill_n(b + at + 4, 4, 0);
                    break;
                }
                const size_t size = size_t{b[at + 4]} | (size_t{b[at + 5]} << 8u) | (size_t{b[at + 6]} << 16u)
                                    | (size_t{b[at + 7]} << 24u);
                at += 8 + size + (size & 1);
            }
            return target.replaceWithData(bytes.getData(), bytes.getSize());
        };
        return row;
    };
    constexpr double imaSteps = 256.0 / 32768.0;
    check("wav", {
                     made("sox-u8.wav", 2, 48000, sox, {"-e", "unsigned-integer", "-b", "8"}),
                     made("sox-s16.wav", 2, 44100, sox, {"-e", "signed-integer", "-b", "16"}),
                     made("sox-s24.wav", 2, 96000, sox, {"-e", "signed-integer", "-b", "24"}),
                     made("sox-s32.wav", 2, 48000, sox, {"-e", "signed-integer", "-b", "32"}),
                     made("sox-f32.wav", 2, 48000, sox, {"-e", "floating-point", "-b", "32"}),
                     made("sox-f64.wav", 1, 48000, sox, {"-e", "floating-point", "-b", "64"}),
                     made("sox-ulaw.wav", 2, 8000, sox, {"-e", "u-law"}),
                     made("sox-alaw.wav", 1, 8000, sox, {"-e", "a-law"}),
                     within(made("sox-ima-adpcm.wav", 2, 22050, sox, {"-e", "ima-adpcm"}), imaSteps),
                     made("sox-ms-adpcm.wav", 2, 22050, sox, {"-e", "ms-adpcm"}),
                     made("sox-gsm.wav", 1, 8000, sox, {"-e", "gsm-full-rate"}),
                     within(made("ffmpeg-ima-adpcm.wav", 1, 16000, ffmpegEncoder, {"-c:a", "adpcm_ima_wav"}), imaSteps),
                     made("ffmpeg-ms-adpcm.wav", 2, 16000, ffmpegEncoder, {"-c:a", "adpcm_ms"}),
                     made("ffmpeg-gsm.wav", 1, 8000, ffmpegEncoder, {"-c:a", "gsm_ms"}),
                     made("ffmpeg-7.1-extensible.wav", 8, 48000, ffmpegEncoder,
                          {"-channel_layout", "7.1", "-c:a", "pcm_s24le"}),
                     piped("sizes-0xffffffff.wav", false),
                     piped("sizes-0.wav", true),
                 });
}

// AIFF and AIFF-C in every encoding the reader takes, from sox and ffmpeg.
TEST_F(FilesFromOtherTools, Aiff)
{
    check("aiff", {
                      made("sox-s16.aiff", 2, 44100, sox, {"-e", "signed-integer", "-b", "16"}),
                      made("sox-s24.aiff", 1, 48000, sox, {"-e", "signed-integer", "-b", "24"}),
                      made("sox-f32.aifc", 2, 48000, sox, {"-e", "floating-point", "-b", "32"}),
                      made("sox-f64.aifc", 2, 48000, sox, {"-e", "floating-point", "-b", "64"}),
                      made("ffmpeg-ulaw.aifc", 2, 8000, ffmpegEncoder, {"-c:a", "pcm_mulaw", "-f", "aiff"}),
                      made("ffmpeg-alaw.aifc", 1, 8000, ffmpegEncoder, {"-c:a", "pcm_alaw", "-f", "aiff"}),
                      within(made("ffmpeg-ima4.aifc", 2, 44100, ffmpegEncoder, {"-c:a", "adpcm_ima_qt", "-f", "aiff"}),
                             256.0 / 32768.0),
                      made("ffmpeg-sowt.aifc", 2, 48000, ffmpegEncoder, {"-c:a", "pcm_s16le", "-f", "aiff"}),
                  });
}
