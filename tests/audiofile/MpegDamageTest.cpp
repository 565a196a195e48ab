#include "fuzz/audio_file/AudioFileMutatorParts.h"

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileErrors.h"
#include "qel_common/audio/PluginAudioFileReader.h"
#include "support/AudioFileChecks.h"
#include "support/AudioFileReading.h"
#include "support/SndfileFixtures.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

// Damaged MP3s as every path of the product reads them: the player (its whole-file read in hops),
// the capture and the host tool (a pass that settles the length, then reads in their blocks), and a
// plain sequential read in blocks of any size. Each must read the same frames, or fail with the
// same sentence, whatever the block size; what ffmpeg reads of the same file is the reference for
// the length where ffmpeg reads the file.
namespace mpegdamage
{
namespace
{
using audiomutator::Bytes;
namespace parts = audiomutator::parts;

constexpr int rate = 44100;
constexpr int mpegFrame = 1152;
// The rate index of 48 kHz in an MPEG-1 header (44.1 kHz is 0).
constexpr std::size_t rate48 = 1;

// What a read of a whole file gave.
struct Outcome
{
    bool ok = false;
    juce::String error;
    juce::int64 length = 0;
    std::vector<float> samples; // interleaved
    juce::int64 silenced = 0;
    juce::String warning;

    bool operator==(const Outcome& other) const
    {
        return ok == other.ok && error == other.error && length == other.length && samples == other.samples
               && silenced == other.silenced && warning == other.warning;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << (outcome.ok ? "read " : "failed ") << outcome.length << " frames, " << outcome.silenced
               << " silenced, \"" << (outcome.ok ? outcome.warning : outcome.error) << "\"";
}

std::unique_ptr<PluginAudioFileReader> opened(const Bytes& bytes, Outcome& outcome)
{
    auto result = openAudioFileReader(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), true));
    outcome.error = result.error;
    return std::move(result.reader);
}

void finish(Outcome& outcome, const PluginAudioFileReader& reader, bool ok)
{
    // A failed read is judged by its sentence alone.
    if (!ok)
    {
        outcome = {};
        outcome.error = reader.getReadError();
        return;
    }
    outcome.ok = true;
    outcome.error.clear();
    outcome.silenced = reader.getSilencedFrames();
    outcome.warning = reader.getDamageWarning();
}

// Reads of `request` frames from frame 0 to the reader's length (re-checked after each read), after
// a pass that settles the length when `settle` is set (as the capture and the host tool read).
Outcome readInBlocks(const Bytes& bytes, int request, bool settle)
{
    Outcome outcome;
    auto reader = opened(bytes, outcome);
    if (reader == nullptr)
        return outcome;
    const int channels = static_cast<int>(reader->numChannels);
    bool ok = !settle || reader->settleLength();
    juce::AudioBuffer<float> block(channels, request);
    for (juce::int64 at = 0; ok && at < reader->lengthInSamples; at += request)
    {
        ok = reader->read(&block, 0, request, at, true, true);
        const auto valid = std::min<juce::int64>(request, reader->lengthInSamples - at);
        for (int i = 0; ok && i < valid; ++i)
            for (int c = 0; c < channels; ++c)
                outcome.samples.push_back(block.getSample(c, i));
    }
    outcome.length = reader->lengthInSamples;
    finish(outcome, *reader, ok);
    return outcome;
}

// The player's read: the whole file into its buffer in hops of `hop` frames.
Outcome readAsPlayer(const Bytes& bytes, int hop)
{
    Outcome outcome;
    auto reader = opened(bytes, outcome);
    if (reader == nullptr)
        return outcome;
    PluginAudioFileData file;
    const bool ok = file.takeReaderFormat(*reader, hop) && file.readSamples(*reader, hop, 0, {});
    outcome.length = file.lengthInSamples;
    for (int i = 0; ok && i < file.lengthInSamples; ++i)
        for (int c = 0; c < file.samples.getNumChannels(); ++c)
            outcome.samples.push_back(file.samples.getSample(c, i));
    finish(outcome, *reader, ok);
    if (!ok)
        outcome.error = file.readError;
    return outcome;
}

// The file read by every path and at every request size; each must equal the first.
Outcome readOnEveryPath(const Bytes& bytes, bool quick = false)
{
    const Outcome first = readInBlocks(bytes, 4096, false);
    const std::vector<int> requests = quick ? std::vector<int>{1152} : std::vector<int>{1, 1152, 4096, 65536};
    for (const int request : requests)
    {
        EXPECT_EQ(readInBlocks(bytes, request, false), first) << "read in blocks of " << request;
        EXPECT_EQ(readInBlocks(bytes, request, true), first) << "settled, then read in blocks of " << request;
    }
    EXPECT_EQ(readAsPlayer(bytes, 1024), first) << "as the player reads";
    return first;
}

class MpegDamage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        withInfo = encoded("info.mp3");
        withoutInfo = encoded("plain.mp3", false);
        ASSERT_FALSE(withInfo.empty());
        ASSERT_FALSE(withoutInfo.empty());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Two seconds of tones at 44.1 kHz encoded by ffmpeg's LAME at 128 kbit/s (frame 0 the
    // encoder's Info frame unless `infoFrame` is false).
    Bytes encoded(const juce::String& name, bool infoFrame = true)
    {
        const auto source = folder.getChildFile(name + ".wav");
        const auto target = folder.getChildFile(name);
        if (!sndfixtures::write(source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, testsupport::tones(2, rate, 5.0)))
            return {};
        juce::StringArray command{"ffmpeg", "-nostdin",   "-v",   "error", "-y", "-i", source.getFullPathName(),
                                  "-c:a",   "libmp3lame", "-b:a", "128k"};
        if (!infoFrame)
            command.addArray({"-write_xing", "0"});
        command.add(target.getFullPathName());
        return testsupport::runTool(command) ? sndfixtures::bytesOf(target) : Bytes{};
    }

    // The frames ffmpeg decodes of the bytes (`ffmpeg -i f -f f32le`); -1 when it reads none.
    juce::int64 ffmpegFrames(const Bytes& bytes, int channels = 2)
    {
        const auto input = folder.getChildFile("oracle.mp3");
        const auto output = folder.getChildFile("oracle.raw");
        if (!input.replaceWithData(bytes.data(), bytes.size()))
            return -1;
        if (!testsupport::runTool({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", input.getFullPathName(), "-f",
                                   "f32le", output.getFullPathName()}))
            return -1;
        return output.getSize() / static_cast<juce::int64>(sizeof(float) * static_cast<size_t>(channels));
    }

    juce::File folder = testsupport::uniqueTempFolder("qel-mpeg-damage");
    Bytes withInfo;    // frame 0 the encoder's Info frame
    Bytes withoutInfo; // the same audio without one
};

// ffmpeg adds no frame for junk between frames, and drops the frame or few after it where its
// parser finds the stream again: its length is the reference within that. (Its gapless trim
// miscounts a file with an Info frame once junk is in it: the reference is taken of files without
// one.)
constexpr juce::int64 ffmpegDropsAfterJunk = 4 * mpegFrame;

void expectFfmpegsLength(juce::int64 ours, juce::int64 ffmpegs)
{
    EXPECT_GE(ours, ffmpegs);
    EXPECT_LE(ours, ffmpegs + ffmpegDropsAfterJunk) << "ffmpeg's length " << ffmpegs;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}
} // namespace

// A run of frames whose headers name another rate is damage while it holds at most 8 frames, and a
// part of its own beyond, on every path and at every request size alike: the run is counted in the
// frames libmpg123 decodes of it, not in what one request took (a run of exactly 8 was silenced by
// 1,152-frame requests and refused by others). A run at the very start is judged by the same rule:
// 2 or 8 damaged frames there are silence, where they named the whole file's rate and refused it.
// The damaged file keeps the undamaged one's length, which is ffmpeg's.
TEST_F(MpegDamage, RateRunsAreJudgedAlikeOnEveryPathAndRequestSize)
{
    const std::size_t frames = parts::mpegFrameCount(withInfo);
    ASSERT_GT(frames, 150u);

    const Outcome plain = readOnEveryPath(withInfo);
    ASSERT_TRUE(plain.ok) << plain;
    EXPECT_EQ(plain.length, ffmpegFrames(withInfo));
    const Outcome plainWithoutInfo = readInBlocks(withoutInfo, 4096, false);
    ASSERT_TRUE(plainWithoutInfo.ok) << plainWithoutInfo;
    EXPECT_EQ(plainWithoutInfo.length, ffmpegFrames(withoutInfo));

    struct Row
    {
        const char* name;
        bool info;
        std::size_t first, count;
    };
    const Row rows[] = {
        {"2 frames at the start, after the Info frame", true, 1, 2},
        {"2 frames at the very start", false, 0, 2},
        {"8 frames at the start", true, 1, 8},
        {"9 frames at the start", true, 1, 9},
        {"7 frames in the middle", true, 80, 7},
        {"8 frames in the middle", true, 80, 8},
        {"9 frames in the middle", true, 80, 9},
        {"the last 8 frames", true, frames - 8, 8},
        {"the last 9 frames", true, frames - 9, 9},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Bytes damaged = parts::withMpegRateRun(row.info ? withInfo : withoutInfo, row.first, row.count, rate48);
        const Outcome read = readOnEveryPath(damaged);
        if (row.count > 8)
        {
            EXPECT_FALSE(read.ok) << read;
            EXPECT_EQ(read.error, PluginAudioFileErrors::mpegFormatChange);
            continue;
        }
        ASSERT_TRUE(read.ok) << read;
        EXPECT_EQ(read.length, (row.info ? plain : plainWithoutInfo).length);
        EXPECT_GE(read.silenced, static_cast<juce::int64>(row.count - 1) * mpegFrame);
        EXPECT_LE(read.silenced, static_cast<juce::int64>(row.count) * mpegFrame);
        EXPECT_TRUE(read.warning.startsWith("The audio file is damaged: ")) << read.warning;
        EXPECT_GT(ffmpegFrames(damaged), 0) << "ffmpeg reads it";
    }
}

// Random bytes between two frames are skipped as junk, as ffmpeg skips them: the read is the
// undamaged file's, sample for sample but for the frames after the junk (which borrow bits from
// frames before it: libmpg123 decodes them as silence), ffmpeg's length within what it drops, and
// the warning says how many bytes were skipped. libmpg123 took a header found in junk for a frame
// without looking for the next one: 64 kB decoded as thousands of frames of noise, 1 MB as frames
// at other rates that refused the file.
TEST_F(MpegDamage, RandomBytesBetweenFramesAreSkippedAsJunk)
{
    const Outcome plain = readInBlocks(withInfo, 4096, false);
    const Outcome plainWithoutInfo = readInBlocks(withoutInfo, 4096, false);
    ASSERT_TRUE(plain.ok) << plain;
    ASSERT_TRUE(plainWithoutInfo.ok) << plainWithoutInfo;
    ASSERT_EQ(plainWithoutInfo.length, ffmpegFrames(withoutInfo));

    struct Row
    {
        bool info;
        std::size_t before, bytes;
        std::uint32_t seed;
    };
    const Row rows[] = {{false, 60, 4096, 1}, {false, 60, 65536, 2}, {false, 100, 65536, 3},
                        {false, 3, 65536, 4}, {true, 100, 65536, 5}, {false, 100, 1 << 20, 6}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String(row.bytes) + " bytes before frame " + juce::String(row.before)
                     + (row.info ? " of a file with an Info frame" : ""));
        const Bytes damaged = parts::withBytesBeforeMpegFrame(row.info ? withInfo : withoutInfo, row.before,
                                                              randomBytes(row.bytes, row.seed));
        const Outcome read = readOnEveryPath(damaged, row.bytes > 65536);
        ASSERT_TRUE(read.ok) << read;
        const Outcome& reference = row.info ? plain : plainWithoutInfo;
        ASSERT_EQ(read.length, reference.length);
        // Sample for sample but for the frames after the junk that borrow bits from before it.
        const auto frameAt = [&read](std::size_t frame) {
            return read.samples.begin() + static_cast<std::ptrdiff_t>(frame * mpegFrame * 2);
        };
        const auto referenceAt = [&reference](std::size_t frame) {
            return reference.samples.begin() + static_cast<std::ptrdiff_t>(frame * mpegFrame * 2);
        };
        EXPECT_TRUE(std::equal(read.samples.begin(), frameAt(row.before - 2), reference.samples.begin()));
        EXPECT_TRUE(std::equal(frameAt(row.before + 4), read.samples.end(), referenceAt(row.before + 4)));
        if (!row.info)
            expectFfmpegsLength(read.length, ffmpegFrames(damaged));
        EXPECT_EQ(read.silenced, 0);
        EXPECT_TRUE(read.warning.startsWith("The audio file is damaged: ")) << read.warning;
        EXPECT_TRUE(read.warning.endsWith(" bytes of junk between its frames were skipped.")) << read.warning;
    }
}

// The fuzz target's MPEG damage, made at every position of a file: rate runs of 7, 8 and 9 frames
// and random junk between frames. Every path reads each alike; a run of at most 8 frames of audio
// keeps the file's length, a longer one fails the read, and with junk the length is ffmpeg's (within
// what ffmpeg drops after junk).
TEST_F(MpegDamage, GeneratedDamageAtEveryPositionReadsAsFfmpegReadsIt)
{
    const Outcome plain = readInBlocks(withInfo, 4096, false);
    ASSERT_TRUE(plain.ok) << plain;
    const std::size_t frames = parts::mpegFrameCount(withInfo);
    for (std::size_t first = 0; first < frames; first += 17)
        for (const std::size_t count : {7u, 8u, 9u})
        {
            SCOPED_TRACE(juce::String(count) + " frames at 48 kHz from frame " + juce::String(first));
            const Outcome read = readOnEveryPath(parts::withMpegRateRun(withInfo, first, count, rate48), true);
            // The Info frame decodes to no audio, and a run cut by the file's end is shorter.
            const std::size_t audio = std::min(count, frames - first) - (first == 0 ? 1 : 0);
            if (audio > 8)
                EXPECT_EQ(read.error, PluginAudioFileErrors::mpegFormatChange) << read;
            else
                EXPECT_EQ(read.length, plain.length) << read;
        }
    for (std::size_t before = 1; before < frames; before += 23)
    {
        SCOPED_TRACE("junk before frame " + juce::String(before));
        const Bytes damaged = parts::withBytesBeforeMpegFrame(withoutInfo, before,
                                                              randomBytes(20000, static_cast<std::uint32_t>(before)));
        const Outcome read = readOnEveryPath(damaged, true);
        EXPECT_TRUE(read.ok) << read;
        expectFfmpegsLength(read.length, ffmpegFrames(damaged));
    }
}
} // namespace mpegdamage
