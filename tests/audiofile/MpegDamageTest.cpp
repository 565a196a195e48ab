#include "fuzz/audio_file/AudioFileMutatorParts.h"

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileErrors.h"
#include "qel_common/audio/PluginAudioFileReader.h"
#include "support/AudioFileChecks.h"
#include "support/AudioFileReading.h"
#include "support/HostileAudioFiles.h"
#include "support/SndfileFixtures.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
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
        const auto decoded = ffmpegDecode(bytes);
        return decoded.has_value() ? static_cast<juce::int64>(decoded->size() / static_cast<size_t>(channels)) : -1;
    }

    // ffmpeg's decode of the bytes, interleaved.
    std::optional<std::vector<float>> ffmpegDecode(const Bytes& bytes)
    {
        const auto input = folder.getChildFile("oracle.mp3");
        const auto output = folder.getChildFile("oracle.raw");
        if (!input.replaceWithData(bytes.data(), bytes.size()))
            return std::nullopt;
        if (!testsupport::runTool({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", input.getFullPathName(), "-f",
                                   "f32le", output.getFullPathName()}))
            return std::nullopt;
        juce::MemoryBlock raw;
        if (!output.loadFileAsData(raw))
            return std::nullopt;
        std::vector<float> samples(raw.getSize() / sizeof(float));
        std::memcpy(samples.data(), raw.getData(), samples.size() * sizeof(float));
        return samples;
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

namespace
{
// The error of `frames` frames of `ours` from frame `from` on against `reference` from frame
// `referenceFrom` on, relative to the reference's energy, in dB (stereo, interleaved); +inf when
// either holds fewer frames.
double errorDb(const std::vector<float>& ours, juce::int64 from, const std::vector<float>& reference,
               juce::int64 referenceFrom, juce::int64 frames)
{
    const auto samples = static_cast<size_t>(frames * 2);
    const auto at = static_cast<size_t>(from * 2);
    const auto referenceAt = static_cast<size_t>(referenceFrom * 2);
    if (from < 0 || referenceFrom < 0 || frames <= 0 || at + samples > ours.size()
        || referenceAt + samples > reference.size())
        return INFINITY;
    double error = 0.0;
    double energy = 0.0;
    for (size_t i = 0; i < samples; ++i)
    {
        const double difference = static_cast<double>(ours[at + i]) - reference[referenceAt + i];
        error += difference * difference;
        energy += static_cast<double>(reference[referenceAt + i]) * reference[referenceAt + i];
    }
    return 10.0 * std::log10(error / energy + 1e-30);
}

// libmpg123 and ffmpeg decode the same frames within -110 dB of each other; damage that reaches
// a frame's audio is 0 dB or worse.
constexpr double sameAudioDb = -70.0;

juce::String junkSentence(juce::int64 bytes)
{
    return "The audio file is damaged: " + juce::String(bytes)
           + (bytes == 1 ? " byte of junk between its frames was skipped."
                         : " bytes of junk between its frames were skipped.");
}

// The bytes of frame `index` of a file of MPEG-1 layer III frames (hostileaudio::mpegFrames).
std::pair<size_t, size_t> frameSpan(const Bytes& file, size_t index)
{
    const auto frames = hostileaudio::mpegFrames(file);
    if (index + 1 >= frames.size())
        return {0, 0};
    return {frames[index], frames[index + 1] - frames[index]};
}

Bytes joinedBytes(Bytes front, const Bytes& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}
} // namespace

// Files as lame writes them, from generated audio at 44.1 kHz: CBR at 128 kbit/s, with its Info
// frame (the gapless header) and without (-t), three seconds of the tones; and one second of loud
// independent noise per channel, whose frames carry their audio in their own bytes (the tones'
// frames take theirs from the frames before them).
class MpegDamageOfLameFiles : public MpegDamage
{
protected:
    void SetUp() override
    {
        MpegDamage::SetUp();
        const auto tones = testsupport::tones(2, rate, 3.0);
        lameInfo = lame("lame-info.mp3", tones, {"-b", "128"});
        lamePlain = lame("lame-plain.mp3", tones, {"-t", "-b", "128"});
        const auto frames = signals::framesOf(1.0, rate);
        loud = lame("lame-loud.mp3", {signals::noise(3, frames, 0.7), signals::noise(4, frames, 0.7)},
                    {"-t", "-b", "128"});
        ASSERT_FALSE(lameInfo.empty());
        ASSERT_FALSE(lamePlain.empty());
        ASSERT_FALSE(loud.empty());
    }

    Bytes lame(const juce::String& name, const sndfixtures::Channels& audio, const juce::StringArray& options)
    {
        const auto source = folder.getChildFile(name + ".wav");
        const auto target = folder.getChildFile(name);
        if (!sndfixtures::write(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, audio))
            return {};
        juce::StringArray command{"lame", "--quiet"};
        command.addArray(options);
        command.addArray({source.getFullPathName(), target.getFullPathName()});
        return testsupport::runTool(command) ? sndfixtures::bytesOf(target) : Bytes{};
    }

    Bytes lameInfo;  // frame 0 lame's Info frame
    Bytes lamePlain; // the same audio without one
    Bytes loud;
};

// One stray byte near an MP3's start refused the whole file ("not a WAV, ... or MP3 file"): the
// opener wanted a second header exactly where the first frame ends, while the walk from frame to
// frame takes the same damage anywhere later. A file is an MP3 when a chain of frames stands within
// the search window, as the walk finds frames again after damage: a first frame that junk or its
// own padding bit tears from the next is skipped, as ffmpeg skips it, and said; an Info frame that
// junk follows is kept (it holds no audio, and its gapless trim still applies: the read is ffmpeg's
// decode of the undamaged file, sample for sample but for libmpg123's rounding); junk before the
// first frame or the first audio frame is skipped and said, zeros (a tag's padding) silently. Every
// path reads each alike, ffmpeg's length (ffmpeg takes the Info frame that 3 bytes of junk precede
// for a frame of audio: there the read is the undamaged file's), and the audio is ffmpeg's decode
// of the undamaged file from where the read starts.
TEST_F(MpegDamageOfLameFiles, AStrayByteOrJunkNearTheStartIsSkippedAndSaid)
{
    const auto undamagedInfo = ffmpegDecode(lameInfo);
    const auto undamagedPlain = ffmpegDecode(lamePlain);
    ASSERT_TRUE(undamagedInfo.has_value() && undamagedPlain.has_value());
    const size_t firstFrameBytes = frameSpan(lamePlain, 0).second;
    ASSERT_GT(firstFrameBytes, 400u);
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tag.resize(30, 0);

    struct Row
    {
        juce::String name;
        bool info;
        std::function<Bytes(const Bytes&)> damage;
        juce::int64 lostFrames; // of the undamaged file's audio, before where the read starts
        juce::int64 junk;       // bytes of junk said, 0 for none
        bool ffmpegsLength;     // ffmpeg's length of the damaged file is the reference
    };
    std::vector<Row> rows;
    for (const size_t bytes : {1u, 3u, 100u, 1000u})
        for (const bool random : {false, true})
        {
            const Bytes junk = random ? randomBytes(bytes, static_cast<std::uint32_t>(bytes)) : Bytes(bytes, 0);
            const juce::String what = juce::String(bytes) + (random ? " random" : " zero") + " byte(s)";
            const auto between = [junk](const Bytes& file) { return parts::withBytesBeforeMpegFrame(file, 1, junk); };
            rows.push_back({what + " between the first two frames", false, between, mpegFrame,
                            static_cast<juce::int64>(firstFrameBytes + bytes), true});
            rows.push_back(
                {what + " after the Info frame", true, between, 0, random ? static_cast<juce::int64>(bytes) : 0, true});
        }
    const auto padded = [](const Bytes& file) {
        Bytes damaged = file;
        damaged[2] |= 0x02;
        return damaged;
    };
    rows.push_back({"the first frame's padding bit set", false, padded, mpegFrame,
                    static_cast<juce::int64>(firstFrameBytes), true});
    const Bytes three = randomBytes(3, 33);
    const auto junkFirst = [three](const Bytes& file) { return joinedBytes(three, file); };
    rows.push_back({"3 junk bytes before the first frame", false, junkFirst, 0, 3, true});
    rows.push_back({"3 junk bytes before the Info frame", true, junkFirst, 0, 3, false});
    rows.push_back({"3 junk bytes after an ID3v2 tag", false,
                    [tag, three](const Bytes& file) { return joinedBytes(joinedBytes(tag, three), file); }, 0, 3,
                    true});

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Bytes damaged = row.damage(row.info ? lameInfo : lamePlain);
        const Outcome read = readOnEveryPath(damaged, true);
        ASSERT_TRUE(read.ok) << read;
        const auto& undamaged = row.info ? *undamagedInfo : *undamagedPlain;
        const auto undamagedLength = static_cast<juce::int64>(undamaged.size() / 2);
        if (row.ffmpegsLength)
            EXPECT_EQ(read.length, ffmpegFrames(damaged));
        EXPECT_EQ(read.length, undamagedLength - row.lostFrames);
        // The first two frames after a skipped frame take bits from before it: libmpg123 decodes
        // the first as silence, and the overlap reaches into the second.
        const juce::int64 settle = row.lostFrames > 0 ? 2 * mpegFrame : 0;
        EXPECT_LT(errorDb(read.samples, settle, undamaged, row.lostFrames + settle, read.length - settle), sameAudioDb);
        EXPECT_EQ(read.warning, row.junk > 0 ? junkSentence(row.junk) : juce::String());
    }
}

// A pair of sync words in other data, or one frame and its successor, is no MP3: random bytes,
// random bytes with a few hundred frame headers written over them, and random bytes with one frame
// and the next header where it ends stay refused, now that the whole search window is searched
// for a chain of frames in files without a tag too.
TEST_F(MpegDamageOfLameFiles, OtherBytesWithSyncWordsInThemAreNoMp3)
{
    const auto [first, bytes] = frameSpan(lamePlain, 10);
    ASSERT_GT(bytes, 0u);
    const Bytes header(lamePlain.begin() + static_cast<std::ptrdiff_t>(first),
                       lamePlain.begin() + static_cast<std::ptrdiff_t>(first + 4));
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE("seed " + juce::String(seed));
        Bytes sprayed = randomBytes(70000, seed);
        std::mt19937 random(seed);
        for (int i = 0; i < 300; ++i)
            std::copy(header.begin(), header.end(), sprayed.begin() + static_cast<std::ptrdiff_t>(random() % 69990));
        Bytes pair = randomBytes(70000, seed + 1000);
        const size_t at = 1000 + random() % 60000;
        std::copy(lamePlain.begin() + static_cast<std::ptrdiff_t>(first),
                  lamePlain.begin() + static_cast<std::ptrdiff_t>(first + bytes + 4),
                  pair.begin() + static_cast<std::ptrdiff_t>(at));
        for (const Bytes* file : {&sprayed, &pair})
        {
            Outcome outcome;
            EXPECT_EQ(opened(randomBytes(70000, seed + 2000), outcome), nullptr);
            EXPECT_EQ(opened(*file, outcome), nullptr);
            EXPECT_EQ(outcome.error, PluginAudioFileErrors::notAudio);
        }
    }
}

// Chained false frames with random data between two frames (header-shaped bytes whose side
// information no encoder writes) decoded as a frame of silence each, said nowhere: 2, 3 and 9 of
// them added 2,304, 3,456 and 10,368 frames, where ffmpeg decodes nothing of them. They are junk
// now, skipped and said; the read is ffmpeg's length and its decode of the undamaged file but for
// the frames next to the junk. Of random data, one frame in 20 or so has side information an
// encoder could write: both decode it (the last rows), and ffmpeg's length is still the reference.
// (In a file with an Info frame, ffmpeg's gapless trim counts the frames it decoded nothing of and
// leaves the encoder's padding at the end, 227 frames here: the reference there is its decode of
// the undamaged file.)
TEST_F(MpegDamageOfLameFiles, ChainedFalseFramesAreSkippedAndSaid)
{
    struct Row
    {
        bool info;
        size_t count;
        std::uint32_t seed;
        bool allFalse; // no frame's side information is one an encoder writes
    };
    const Row rows[] = {{false, 2, 1, true}, {false, 3, 1, true}, {false, 9, 1, true},  {true, 2, 1, true},
                        {true, 3, 1, true},  {true, 9, 4, true},  {false, 9, 2, false}, {false, 30, 3, false}};
    constexpr size_t before = 50;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String(row.count) + " false frames of seed " + juce::String(row.seed) + " before frame "
                     + juce::String(before) + (row.info ? " of a file with an Info frame" : ""));
        const Bytes& file = row.info ? lameInfo : lamePlain;
        const size_t bytes = frameSpan(file, before).second;
        ASSERT_GT(bytes, 0u);
        const Bytes damaged = parts::withFalseMpegFrames(file, before, row.count, row.seed);
        ASSERT_EQ(damaged.size(), file.size() + row.count * bytes);
        const Outcome read = readOnEveryPath(damaged, true);
        ASSERT_TRUE(read.ok) << read;
        if (!row.info)
            EXPECT_EQ(read.length, ffmpegFrames(damaged));
        EXPECT_EQ(read.silenced, 0);
        const auto undamaged = ffmpegDecode(file);
        ASSERT_TRUE(undamaged.has_value());
        const auto undamagedLength = static_cast<juce::int64>(undamaged->size() / 2);
        if (!row.allFalse)
        {
            EXPECT_GT(read.length, undamagedLength);
            EXPECT_TRUE(read.warning.endsWith(" bytes of junk between its frames were skipped.")) << read.warning;
            continue;
        }
        EXPECT_EQ(read.warning, junkSentence(static_cast<juce::int64>(row.count * bytes)));
        ASSERT_EQ(read.length, undamagedLength);
        // Output frames lag MPEG frames by the decoder's delay, less the gapless trim.
        const juce::int64 damage = static_cast<juce::int64>(before - 3) * mpegFrame;
        EXPECT_LT(errorDb(read.samples, 0, *undamaged, 0, damage), sameAudioDb);
        EXPECT_LT(errorDb(read.samples, damage + 6 * mpegFrame, *undamaged, damage + 6 * mpegFrame,
                          read.length - damage - 6 * mpegFrame),
                  sameAudioDb);
    }
}

// An MP3 cut off inside a frame (half a download) loaded one frame short of ffmpeg and said
// nothing; one whose Info frame declares its length and that ends short of it said nothing either,
// where a FLAC cut short says so. The frame the end cuts is read as far as the file holds it: a
// layer III granule whose data is whole is decoded, the rest is silence (said as such), as
// ffmpeg decodes what there is. The read is ffmpeg's length, ffmpeg's decode of the undamaged
// file up to the cut frame, and the sentence says the file ends partway through a frame or how far
// short of its header's length it ends. 1-3 bytes of a header at the end are no frame, to ffmpeg
// either.
TEST_F(MpegDamageOfLameFiles, AFileCutInsideAFrameReadsWhatItHoldsAndSaysSo)
{
    // A frame of the loud file whose granules' data ends in its own bytes, the first granule's
    // after its side information (36 bytes).
    constexpr size_t cutFrame = 3;
    const auto [firstEnds, secondEnds] = parts::mpegGranuleDataEnds(loud, cutFrame);
    ASSERT_GT(firstEnds, 36 + 10);
    ASSERT_LT(secondEnds + 2, static_cast<long long>(frameSpan(loud, cutFrame).second));
    const auto granule0 = static_cast<size_t>(firstEnds);
    const auto granule1 = static_cast<size_t>(secondEnds);

    struct Row
    {
        const char* name;
        const Bytes* file;
        size_t frame; // the frame cut
        size_t keep;  // of its bytes
        juce::int64 silenced;
        const char* ends; // the sentence's end, after "The audio file is damaged: "
    };
    const size_t infoFrames = hostileaudio::mpegFrames(lameInfo).size();
    const Row rows[] = {
        {"a file without an Info frame cut 200 bytes into frame 60", &lamePlain, 60, 200, 0,
         "it ends partway through a frame."},
        {"a file without an Info frame cut after 2 bytes of frame 60's header", &lamePlain, 60, 2, 0, nullptr},
        {"a file with an Info frame cut 200 bytes into frame 60", &lameInfo, 60, 200, 0, "short"},
        {"a file with an Info frame cut before its last frame", &lameInfo, infoFrames - 1, 0, 0, "short"},
        {"a file with an Info frame cut 200 bytes into its last frame", &lameInfo, infoFrames - 1, 200, 0,
         "it ends partway through a frame."},
        {"loud noise cut inside the first granule's data", &loud, cutFrame, granule0 - 10, 2 * 576,
         "it ends partway through a frame."},
        {"loud noise cut between the granules' data", &loud, cutFrame, granule0 + 2, 576,
         "it ends partway through a frame."},
        {"loud noise cut after the granules' data", &loud, cutFrame, granule1 + 2, 0,
         "it ends partway through a frame."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto frames = hostileaudio::mpegFrames(*row.file);
        ASSERT_LT(row.frame, frames.size());
        const Bytes cut(row.file->begin(),
                        row.file->begin() + static_cast<std::ptrdiff_t>(frames[row.frame] + row.keep));
        const Outcome read = readOnEveryPath(cut, true);
        ASSERT_TRUE(read.ok) << read;
        const auto theirs = ffmpegDecode(cut);
        const auto undamaged = ffmpegDecode(*row.file);
        ASSERT_TRUE(theirs.has_value() && undamaged.has_value());
        EXPECT_EQ(read.length, static_cast<juce::int64>(theirs->size() / 2));
        EXPECT_EQ(read.silenced, row.silenced);
        // The undamaged file's audio up to the cut frame, and of its granules that are kept.
        const juce::int64 whole = std::max<juce::int64>(
            0, std::min<juce::int64>(read.length, static_cast<juce::int64>(row.frame) * mpegFrame
                                                      + (row.keep > 4 ? mpegFrame - row.silenced : 0))
                   - (row.file == &lameInfo ? mpegFrame : 0));
        EXPECT_LT(errorDb(read.samples, 0, *undamaged, 0, whole), sameAudioDb);
        if (row.ends == nullptr)
            EXPECT_EQ(read.warning, "");
        else if (juce::String(row.ends) == "short")
        {
            const juce::int64 declared = static_cast<juce::int64>(undamaged->size() / 2);
            EXPECT_EQ(read.warning, "The audio file is damaged: it ends " + juce::String(declared - read.length)
                                        + " frames ("
                                        + juce::String(static_cast<double>(declared - read.length) / rate, 2)
                                        + " s) short of the " + juce::String(declared) + " its header declares.");
        }
        else
            EXPECT_EQ(read.warning,
                      juce::String("The audio file is damaged: ")
                          + (row.silenced > 0 ? juce::String(row.silenced) + " frames ("
                                                    + juce::String(static_cast<double>(row.silenced) / rate, 2)
                                                    + " s) could not be decoded and are read as "
                                                      "silence, and "
                                              : juce::String())
                          + row.ends);
    }
}
} // namespace mpegdamage
