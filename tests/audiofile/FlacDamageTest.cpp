#include "fuzz/audio_file/AudioFileMutatorParts.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_loudness/filecheck/LoudnessFileCheck.h"
#include "support/AudioFileChecks.h"
#include "support/AudioFileReading.h"
#include "support/HostileAudioFiles.h"
#include "support/SndfileFixtures.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

// Damaged frames of FLAC streams made by flac, of a fixed block size and of a variable one (frames
// of two encodings of the same audio at 4,096 and 1,024 frames a block, numbered by their samples),
// with and without the total STREAMINFO declares. Whatever the damage, every frame that decodes
// keeps its place, and the frames lost are silence where the next good frame's number says they
// stood; what no frame after them says (the end of a stream without a total) is left out and said.
// The reference is ffmpeg's decode of the undamaged stream with the lost frames as silence (ffmpeg
// checks no checksum, so its decode of a damaged stream is no reference).
namespace flacdamage
{
namespace
{
using audiomutator::Bytes;
namespace parts = audiomutator::parts;

constexpr int rate = 48000;
constexpr int frames = 65536;

class FlacDamage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testsupport::uniqueTempFolder("qel-flac-damage");
        ASSERT_TRUE(folder.createDirectory());
        source = folder.getChildFile("source.wav");
        ASSERT_TRUE(sndfixtures::write(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate,
                                       testsupport::tones(2, rate, static_cast<double>(frames) / rate)));
    }
    void TearDown() override { folder.deleteRecursively(); }

    // The source encoded by flac in blocks of `block` frames.
    Bytes encoded(int block) const
    {
        const auto flac = folder.getChildFile("block " + juce::String(block) + ".flac");
        if (!testsupport::runTool({"flac", "-s", "-f", "-b", juce::String(block), "--no-padding", "-o",
                                   flac.getFullPathName(), source.getFullPathName()}))
            return {};
        return sndfixtures::bytesOf(flac);
    }

    // ffmpeg's decode of a stream, as floats.
    juce::AudioBuffer<float> decodedByFfmpeg(const Bytes& bytes) const
    {
        const auto input = folder.getChildFile("input.flac");
        const auto output = folder.getChildFile("ffmpeg.wav");
        juce::AudioBuffer<float> samples;
        if (!sndfixtures::writeBytes(input, bytes)
            || !testsupport::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input.getFullPathName(), "-c:a",
                                      "pcm_f32le", output.getFullPathName()}))
            return samples;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(output.createInputStream().release(), true));
        if (reader == nullptr)
            return samples;
        samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples;
    }

    juce::File folder;
    juce::File source;
};

// STREAMINFO's total set to 0, "unknown", as an encoder writing to a pipe leaves it.
Bytes withoutTotal(Bytes file)
{
    file[8 + 13] &= 0xf0;
    std::fill_n(file.begin() + 8 + 14, 4, 0);
    return file;
}

// What one read of a whole stream gave, and what the reader said of it.
struct Read
{
    testsupport::Decoded decoded;
    juce::int64 silenced = 0;
    juce::String warning;
};

// The stream read from frame 0 in blocks of 4,096, after a pass that settles its length first
// when `settle` is set (as the capture and the host tool read, which decodes the damage twice).
Read readThrough(const Bytes& bytes, bool settle)
{
    Read read;
    auto opened = openAudioFileReader(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), true));
    if (opened.reader == nullptr)
    {
        read.decoded.readOk = false;
        read.warning = opened.error;
        return read;
    }
    if (settle && !opened.reader->settleLength())
    {
        read.decoded.readOk = false;
        return read;
    }
    read.decoded = testsupport::readAll(*opened.reader);
    read.silenced = opened.reader->getSilencedFrames();
    read.warning = opened.reader->getDamageWarning();
    return read;
}

bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c),
                        static_cast<size_t>(a.getNumSamples()) * sizeof(float))
            != 0)
            return false;
    return true;
}
} // namespace

// Without a total, two or three damaged first frames vanished and the audio started 8,192 or
// 12,288 frames early, unsaid (the frames before the first good one were taken for a live stream's
// start), and a damaged last frame vanished unsaid. One damaged frame in the middle silenced the
// good frame after it too, with a total or without: libFLAC 1.4.2 clears that frame's samples when
// it writes silence for the gap before it. The same held for variable block sizes.
TEST_F(FlacDamage, LostFramesAreSilenceWhereTheNextFrameSaysAndAnUnknownEndIsSaid)
{
    const Bytes fixed = encoded(4096);
    const Bytes small = encoded(1024);
    ASSERT_EQ(parts::flacFrameCount(fixed), 16u);
    ASSERT_EQ(parts::flacFrameCount(small), 64u);
    // Even blocks of 4,096 frames from the first encoding, odd ones as four of 1,024 from the
    // second: frames of 4,096 at indices 0, 5, 10, ..., 35, the rest of 1,024, 40 in all.
    std::vector<std::pair<std::size_t, std::size_t>> picks;
    for (std::size_t block = 0; block < 16; ++block)
        if (block % 2 == 0)
            picks.emplace_back(0, block);
        else
            for (std::size_t i = 0; i < 4; ++i)
                picks.emplace_back(1, block * 4 + i);
    const Bytes variable = parts::flacOfFrames({fixed, small}, picks);
    ASSERT_EQ(parts::flacFrameCount(variable), 40u);

    const auto undamaged = decodedByFfmpeg(fixed);
    ASSERT_EQ(undamaged.getNumSamples(), frames);
    ASSERT_TRUE(sameSamples(decodedByFfmpeg(variable), undamaged));

    struct Row
    {
        const char* name;
        Bytes bytes;
        // Silence between these frames, and the length; the rest is ffmpeg's decode of the
        // undamaged stream.
        int silentFrom, silentTo, length;
        const char* warning;
    };
    const auto damaged = [](const Bytes& stream, std::vector<std::size_t> indices, bool header) {
        return parts::withDamagedFlacFrames(stream, indices, header);
    };
    const Bytes fixed0 = withoutTotal(fixed);
    const Bytes variable0 = withoutTotal(variable);
    const Row rows[] = {
        {"no total: the first two frames' audio", damaged(fixed0, {0, 1}, false), 0, 8192, frames,
         "The audio file is damaged: 8192 frames (0.17 s) could not be decoded and are read as silence."},
        {"no total: the first three frames' audio", damaged(fixed0, {0, 1, 2}, false), 0, 12288, frames,
         "The audio file is damaged: 12288 frames (0.26 s) could not be decoded and are read as silence."},
        {"no total: the first two frames' headers", damaged(fixed0, {0, 1}, true), 0, 8192, frames,
         "The audio file is damaged: 8192 frames (0.17 s) could not be decoded and are read as silence."},
        {"no total: the last frame's audio", damaged(fixed0, {15}, false), 0, 0, 61440,
         "The audio file is damaged: the frames after 61440 (1.28 s) could not be decoded and are left out."},
        {"no total: the last frame's header", damaged(fixed0, {15}, true), 0, 0, 61440,
         "The audio file is damaged: the frames after 61440 (1.28 s) could not be decoded and are left out."},
        {"no total: a middle frame's audio", damaged(fixed0, {7}, false), 28672, 32768, frames,
         "The audio file is damaged: 4096 frames (0.09 s) could not be decoded and are read as silence."},
        {"a total: a middle frame's audio", damaged(fixed, {7}, false), 28672, 32768, frames,
         "The audio file is damaged: 4096 frames (0.09 s) could not be decoded and are read as silence."},
        {"a total: a middle frame's header", damaged(fixed, {7}, true), 28672, 32768, frames,
         "The audio file is damaged: 4096 frames (0.09 s) could not be decoded and are read as silence."},
        {"variable, no total: the first two frames' audio", damaged(variable0, {0, 1}, false), 0, 5120, frames,
         "The audio file is damaged: 5120 frames (0.11 s) could not be decoded and are read as silence."},
        {"variable, no total: the first three frames' headers", damaged(variable0, {0, 1, 2}, true), 0, 6144, frames,
         "The audio file is damaged: 6144 frames (0.13 s) could not be decoded and are read as silence."},
        {"variable, no total: the last frame's audio", damaged(variable0, {39}, false), 0, 0, 64512,
         "The audio file is damaged: the frames after 64512 (1.34 s) could not be decoded and are left out."},
        {"variable, no total: a middle frame of 4,096", damaged(variable0, {5}, false), 8192, 12288, frames,
         "The audio file is damaged: 4096 frames (0.09 s) could not be decoded and are read as silence."},
        {"variable, no total: two middle frames of 1,024", damaged(variable0, {7, 8}, false), 13312, 15360, frames,
         "The audio file is damaged: 2048 frames (0.04 s) could not be decoded and are read as silence."},
        {"variable, a total: a middle frame of 1,024", damaged(variable, {7}, false), 13312, 14336, frames,
         "The audio file is damaged: 1024 frames (0.02 s) could not be decoded and are read as silence."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.empty());
        juce::AudioBuffer<float> expected(2, row.length);
        for (int c = 0; c < 2; ++c)
            expected.copyFrom(c, 0, undamaged, c, 0, row.length);
        expected.clear(row.silentFrom, row.silentTo - row.silentFrom);

        for (const bool settle : {false, true})
        {
            SCOPED_TRACE(settle ? "length settled first" : "read straight through");
            const Read read = readThrough(row.bytes, settle);
            ASSERT_TRUE(read.decoded.readOk) << read.warning;
            EXPECT_EQ(read.decoded.length, row.length);
            EXPECT_TRUE(sameSamples(read.decoded.samples, expected));
            EXPECT_EQ(read.silenced, row.silentTo - row.silentFrom);
            EXPECT_EQ(read.warning.toStdString(), row.warning);
        }
        // The file check measures none of it.
        const auto file = folder.getChildFile("damaged.flac");
        ASSERT_TRUE(sndfixtures::writeBytes(file, row.bytes));
        EXPECT_EQ(LoudnessFileCheck::measure(file).state, LoudnessFileCheck::ScanState::Failed);
    }
}

// A stream without a total whose first frame is numbered beyond 0 and follows no damage starts
// where the stream began (a capture of a live stream numbers its frames from there): nothing is
// put before it, and nothing is said. Nor is anything said of bytes after the last frame that are
// no frame (a tag).
TEST_F(FlacDamage, AStreamThatStartsCleanlyLateOrEndsInATagIsNotDamaged)
{
    const Bytes fixed = encoded(4096);
    const auto offsets = hostileaudio::flacFrames(fixed);
    ASSERT_EQ(offsets.size(), 16u);
    const auto undamaged = decodedByFfmpeg(fixed);
    ASSERT_EQ(undamaged.getNumSamples(), frames);

    Bytes late(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(offsets[0]));
    late.insert(late.end(), fixed.begin() + static_cast<std::ptrdiff_t>(offsets[3]), fixed.end());
    Bytes tagged = fixed;
    const char tag[] = "TAG and thirty characters of a title";
    tagged.insert(tagged.end(), tag, tag + sizeof(tag));
    const struct
    {
        const char* name;
        Bytes bytes;
        int from;
    } rows[] = {{"the first three frames cut off", withoutTotal(late), 12288},
                {"a tag after the last frame", withoutTotal(tagged), 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        juce::AudioBuffer<float> expected(2, frames - row.from);
        for (int c = 0; c < 2; ++c)
            expected.copyFrom(c, 0, undamaged, c, row.from, frames - row.from);
        const Read read = readThrough(row.bytes, false);
        ASSERT_TRUE(read.decoded.readOk);
        EXPECT_TRUE(sameSamples(read.decoded.samples, expected));
        EXPECT_EQ(read.silenced, 0);
        EXPECT_EQ(read.warning.toStdString(), "");
    }
}
// A Vorbis comment block whose count of comments is damaged. libFLAC 1.4.2 lost its place in one
// that claims more than 100,000: it read on as metadata from inside the block and ended the stream,
// and the file loaded no audio (ffmpeg reads it whole). With bytes after the count, it ends the
// block by failing the call and searching for frames: the opening read the file whole, but a second
// pass (the capture's and the host tool's reads settle the length first; any read before where
// the last one ended starts again) read nothing, the failed call taken for the end. Both read whole
// on every pass now (the first without its comments).
TEST_F(FlacDamage, AFileWithADamagedCommentBlockReadsWholeOnEveryPass)
{
    const Bytes flac = encoded(4096);
    const auto undamaged = decodedByFfmpeg(flac);
    ASSERT_EQ(undamaged.getNumSamples(), frames);
    // The metadata blocks after "fLaC": a flag and type byte, a 24-bit length, the body. A Vorbis
    // comment's body: the vendor string's length (32 bits, little-endian), the string, then the
    // count of comments; `extra` bytes are added to the block after them.
    const auto withCommentCount = [&flac](std::uint32_t count, size_t extra) {
        Bytes bytes = flac;
        for (size_t at = 4; at + 8 < bytes.size();)
        {
            const size_t length = size_t{bytes[at + 1]} << 16 | size_t{bytes[at + 2]} << 8 | bytes[at + 3];
            if ((bytes[at] & 0x7f) == 4)
            {
                const size_t countAt = at + 8 + (bytes[at + 4] | size_t{bytes[at + 5]} << 8);
                for (size_t i = 0; i < 4; ++i)
                    bytes[countAt + i] = static_cast<std::uint8_t>(count >> (8 * i));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length), extra, 0x55);
                bytes[at + 1] = static_cast<std::uint8_t>((length + extra) >> 16);
                bytes[at + 2] = static_cast<std::uint8_t>((length + extra) >> 8);
                bytes[at + 3] = static_cast<std::uint8_t>(length + extra);
                return bytes;
            }
            if ((bytes[at] & 0x80) != 0)
                break;
            at += 4 + length;
        }
        return Bytes{};
    };
    const struct
    {
        const char* name;
        Bytes bytes;
    } rows[] = {{"a count beyond 100,000", withCommentCount(3195853093u, 0)},
                {"a count beyond 100,000, and bytes after it", withCommentCount(3195853093u, 34)}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.empty());
        for (const bool settle : {false, true})
        {
            SCOPED_TRACE(settle ? "length settled first" : "read straight through");
            const Read read = readThrough(row.bytes, settle);
            ASSERT_TRUE(read.decoded.readOk);
            EXPECT_EQ(read.decoded.length, frames);
            EXPECT_TRUE(sameSamples(read.decoded.samples, undamaged));
            EXPECT_EQ(read.warning.toStdString(), "");
        }
    }
}
} // namespace flacdamage
