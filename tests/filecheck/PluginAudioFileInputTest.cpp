#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include "FileCheckFixtures.h"

#include "support/AudioFileChecks.h"
#include "support/AudioFileReading.h"
#include "support/HostileAudioFiles.h"
#include "support/HostileAudioHeaders.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>

// Files as other programs write them and as they reach a user: lengths declared too short or not
// at all, joined files, metadata streams and chunks, damaged pages, and what the reader says when
// it refuses one.
namespace
{
using OpenStatus = PluginAudioFileOpenStatus;
using sndfixtures::Bytes;
using sndfixtures::Channels;
using testsupport::readAll;
using testsupport::tones;
using E = PluginAudioFileErrors;

// A stream over bytes that counts what its readers take.
class CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream(const Bytes& bytes) : data(bytes.data(), bytes.size(), true) {}
    juce::int64 getTotalLength() override { return data.getTotalLength(); }
    bool isExhausted() override { return data.isExhausted(); }
    int read(void* destination, int bytes) override
    {
        const int got = data.read(destination, bytes);
        *counted += std::max(got, 0);
        ++*calls;
        return got;
    }
    juce::int64 getPosition() override { return data.getPosition(); }
    bool setPosition(juce::int64 position) override { return data.setPosition(position); }

    std::shared_ptr<juce::int64> counted = std::make_shared<juce::int64>(0);
    std::shared_ptr<juce::int64> calls = std::make_shared<juce::int64>(0);

private:
    juce::MemoryInputStream data;
};

PluginAudioFileOpenResult openBytes(const Bytes& bytes)
{
    return openAudioFileReader(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), true));
}

Bytes joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The pages of an Ogg file as byte strings.
std::vector<Bytes> pagesOf(const Bytes& file)
{
    std::vector<Bytes> pages;
    for (const auto& page : sndfixtures::oggPages(file))
        pages.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(page.start),
                           file.begin() + static_cast<std::ptrdiff_t>(page.start + page.size));
    return pages;
}

// Pages of one logical stream with the given packets, each packet flushed onto its own page.
std::vector<Bytes> streamPages(std::uint32_t serial, const std::vector<Bytes>& packets)
{
    ogg_stream_state stream{};
    ogg_stream_init(&stream, static_cast<int>(serial));
    std::vector<Bytes> pages;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(packets[i].data());
        packet.bytes = static_cast<long>(packets[i].size());
        packet.b_o_s = i == 0 ? 1 : 0;
        packet.e_o_s = i + 1 == packets.size() ? 1 : 0;
        packet.packetno = static_cast<ogg_int64_t>(i);
        ogg_stream_packetin(&stream, &packet);
        ogg_page page{};
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            Bytes bytes(page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
            pages.push_back(std::move(bytes));
        }
    }
    ogg_stream_clear(&stream);
    return pages;
}

// A skeleton stream (Ogg Skeleton 3.0): its head, one bone for the stream `described`, its end.
std::vector<Bytes> skeletonPages(std::uint32_t serial, std::uint32_t described)
{
    Bytes head(64, 0);
    std::memcpy(head.data(), "fishead", 8);
    head[8] = 3; // version 3.0
    Bytes bone(52, 0);
    std::memcpy(bone.data(), "fisbone", 8);
    bone[8] = 44; // offset of the message headers
    for (int i = 0; i < 4; ++i)
        bone[12 + static_cast<size_t>(i)] = static_cast<unsigned char>((described >> (8 * i)) & 0xff);
    bone[16] = 3; // header packets
    const std::string type = "Content-Type: audio/vorbis\r\n";
    bone.insert(bone.end(), type.begin(), type.end());
    return streamPages(serial, {head, bone, Bytes{}});
}

// A skeleton beside the stream of an Ogg file, as muxers lay them out: the skeleton's first page,
// the stream's first page, the rest of the skeleton, then the rest of the stream.
Bytes withSkeleton(const Bytes& file, std::uint32_t skeletonSerial)
{
    const auto pages = pagesOf(file);
    const auto skeleton = skeletonPages(skeletonSerial, 0);
    Bytes out = skeleton[0];
    out.insert(out.end(), pages[0].begin(), pages[0].end());
    for (size_t i = 1; i < skeleton.size(); ++i)
        out.insert(out.end(), skeleton[i].begin(), skeleton[i].end());
    for (size_t i = 1; i < pages.size(); ++i)
        out.insert(out.end(), pages[i].begin(), pages[i].end());
    return out;
}

// The bytes with their last Ogg page's granule position set to `granule` (checksum repaired).
Bytes withLastGranule(Bytes file, std::int64_t granule)
{
    const auto last = sndfixtures::oggPages(file).back();
    for (int i = 0; i < 8; ++i)
        file[last.start + 6 + static_cast<size_t>(i)] = static_cast<unsigned char>((granule >> (8 * i)) & 0xff);
    sndfixtures::refreshOggChecksum(file, last);
    return file;
}

// A FLAC whose STREAMINFO total says `total` frames (0: none).
Bytes withFlacTotal(Bytes file, std::uint64_t total)
{
    auto* body = file.data() + 8;
    body[13] = static_cast<unsigned char>((body[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        body[14 + i] = static_cast<unsigned char>((total >> (24 - 8 * i)) & 0xff);
    return file;
}

// An ID3v2.3 tag of `size` bytes of zeros after its header.
Bytes id3Tag(std::uint32_t size)
{
    Bytes tag{'I', 'D', '3', 3, 0, 0};
    for (int shift : {21, 14, 7, 0})
        tag.push_back(static_cast<unsigned char>((size >> shift) & 0x7f));
    tag.resize(tag.size() + size, 0);
    return tag;
}

class AudioFileInput : public ::testing::Test
{
protected:
    juce::File file(const juce::String& name) const { return folder.file(name); }

    // The source written as a float WAV and encoded by ffmpeg with `arguments` (after the input).
    Bytes encodedByFfmpeg(const juce::String& name, const Channels& source, int rate, juce::StringArray arguments)
    {
        const auto wav = file(name + ".source.wav");
        if (!sndfixtures::write(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, source))
            return {};
        juce::StringArray command{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                  "error",  "-y",       "-i",           wav.getFullPathName()};
        command.addArray(arguments);
        command.add(file(name).getFullPathName());
        return testsupport::runTool(command) ? sndfixtures::bytesOf(file(name)) : Bytes{};
    }
    Bytes written(const juce::String& name, int format, int rate, const Channels& source, double quality = 0.8)
    {
        return sndfixtures::write(file(name), format, rate, source, quality) ? sndfixtures::bytesOf(file(name))
                                                                             : Bytes{};
    }

    fixtures::TempFolder folder;
};

double rms(const juce::AudioBuffer<float>& samples, int channel, int from, int to)
{
    return testsupport::rmsOf(samples.getReadPointer(channel) + from, static_cast<size_t>(std::max(0, to - from)));
}
} // namespace

// A header that declares fewer frames than the file holds no longer cuts the audio: MP3s joined
// with cat read whole (both parts, each with its own encoder delay, as one stream), and a FLAC
// total, an Ogg granule position or a missing Xing header stop nothing. An MP3 whose second part
// has another rate cannot be one stream: its read fails with a sentence instead of stopping at the
// first part as if the file ended there.
TEST_F(AudioFileInput, AHeaderThatUnderstatesTheLengthCutsNothing)
{
    constexpr int rate = 44100;
    const auto source = tones(2, rate, 1.0);
    const auto frames = static_cast<juce::int64>(source.front().size());
    const auto vbr = encodedByFfmpeg("vbr.mp3", source, rate, {"-c:a", "libmp3lame", "-q:a", "2"});
    const auto mono = encodedByFfmpeg("mono.mp3", {source.front()}, rate, {"-c:a", "libmp3lame", "-q:a", "2"});
    const auto lowRate = encodedByFfmpeg("22k.mp3", tones(2, 22050, 1.0), 22050, {"-c:a", "libmp3lame", "-q:a", "2"});
    const auto noXing = encodedByFfmpeg("noxing.mp3", source, rate,
                                        {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"});
    const auto flac = written("total.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, source);
    const auto vorbis = written("granule.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, tones(2, 48000, 1.0));
    const auto opus = written("granule.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, tones(2, 48000, 1.0));
    for (const auto* bytes : {&vbr, &mono, &lowRate, &noXing, &flac, &vorbis, &opus})
        ASSERT_FALSE(bytes->empty());

    // An MPEG frame holds 1,152 frames; the second part of a joined file brings its own encoder
    // delay and padding (libmpg123 trims only the first part's).
    constexpr juce::int64 mpegFrame = 1152;
    struct Row
    {
        const char* name;
        Bytes bytes;
        juce::int64 least, most; // frames read
        int channels;
        const char* error; // the read fails with this, or nullptr
    };
    const Row rows[] = {
        {"two VBR MP3s joined", joined(vbr, vbr), 2 * frames, 2 * frames + 4 * mpegFrame, 2, nullptr},
        {"a stereo MP3 joined with a mono one", joined(vbr, mono), 2 * frames, 2 * frames + 4 * mpegFrame, 2, nullptr},
        {"a VBR MP3 without a Xing header", noXing, frames, frames + 3 * mpegFrame, 2, nullptr},
        {"an MP3 joined with one at half the rate", joined(vbr, lowRate), 0, frames + mpegFrame, 2,
         E::mpegFormatChange},
        {"a FLAC whose total says 1,000 frames", withFlacTotal(flac, 1000), frames, frames, 2, nullptr},
        {"a FLAC that states no total", withFlacTotal(flac, 0), frames, frames, 2, nullptr},
        // libvorbis and the Opus end trim drop at most the last packet for a wrong granule.
        {"a Vorbis file whose last granule position is 1", withLastGranule(vorbis, 1), 48000 - 2048, 48000, 2, nullptr},
        {"an Opus file whose last granule position is 1", withLastGranule(opus, 1), 48000 - 960, 48000, 2, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto opened = openBytes(row.bytes);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        auto& reader = *opened.reader;
        EXPECT_EQ(static_cast<int>(reader.numChannels), row.channels);
        const auto decoded = readAll(reader);
        if (row.error != nullptr)
        {
            EXPECT_FALSE(decoded.readOk);
            EXPECT_EQ(reader.getReadError(), row.error);
            continue;
        }
        ASSERT_TRUE(decoded.readOk) << reader.getReadError();
        EXPECT_TRUE(reader.isLengthExact());
        EXPECT_GE(decoded.length, row.least);
        EXPECT_LE(decoded.length, row.most);
        // The last part of the file holds audio at the source's level.
        const int end = decoded.samples.getNumSamples();
        const double level = 20.0
                             * std::log10(rms(decoded.samples, 0, end - 40000, end - 4000)
                                          / testsupport::rmsOf(source[0].data() + 4000, 36000));
        EXPECT_NEAR(level, 0.0, 1.0);
    }
}

// Opus is 48 kHz audio: whatever rate the header's informational input-rate field names (0, 1,
// just below 8 kHz, the rates of other codecs, the largest number it holds), the file decodes at
// 48 kHz, every frame and every tone of it; the readers before decoded it at 8 kHz and lost
// everything above 4 kHz.
TEST_F(AudioFileInput, OpusDecodesAt48kHzWhateverItsInputRateFieldSays)
{
    constexpr int rate = 48000;
    const auto frames = signals::framesOf(1.0, rate);
    const Channels source{signals::multiTone(rate, {{1000.0, 0.2}, {12000.0, 0.2}}, frames)};
    const auto opus = written("rate.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, rate, source);
    ASSERT_FALSE(opus.empty());
    const size_t head = sndfixtures::find(opus, "OpusHead");
    ASSERT_LT(head + 19, opus.size());
    const auto sourceLevel = testsupport::rmsOf(source[0].data(), frames);
    for (const std::uint32_t field : {0u, 1u, 7999u, 8000u, 16000u, 22050u, 44100u, 96000u, 0xffffffffu})
    {
        SCOPED_TRACE(field);
        auto bytes = opus;
        for (int i = 0; i < 4; ++i)
            bytes[head + 12 + static_cast<size_t>(i)] = static_cast<unsigned char>((field >> (8 * i)) & 0xff);
        sndfixtures::refreshOggChecksum(bytes, sndfixtures::oggPages(bytes).front());
        auto opened = openBytes(bytes);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        EXPECT_EQ(opened.reader->sampleRate, 48000.0);
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk);
        EXPECT_EQ(decoded.length, static_cast<juce::int64>(frames));
        const double level = rms(decoded.samples, 0, 0, decoded.samples.getNumSamples()) / sourceLevel;
        EXPECT_NEAR(20.0 * std::log10(level), 0.0, 0.5) << "the 12 kHz tone is kept";
    }
}

// Chained Ogg files are refused whatever hides the second link from a page walk that trusts what
// a page header claims: a damaged page in front of it that claims 51,000 bytes, a first page whose
// beginning-of-stream flag was cleared (under its own serial number or the first link's), or a
// torn page at the end of the first link. Each would otherwise be read as its first link alone.
TEST_F(AudioFileInput, AChainedOggFileIsRefusedWhateverHidesItsSecondLink)
{
    const auto first = written("first.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, tones(2, 48000, 1.0));
    auto second = written("second.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, tones(2, 48000, 6.0));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    Bytes firstBytes = first;
    sndfixtures::setOggSerial(firstBytes, 0x1111);
    sndfixtures::setOggSerial(second, 0x2222);
    ASSERT_GT(second.size(), 60000u) << "the second link is longer than the damaged page claims";

    // A page header whose checksum is wrong and whose 200 lacing values of 255 claim 51,000 bytes.
    Bytes liar{'O', 'g', 'g', 'S', 0, 0};
    liar.resize(26, 0x5a);
    liar.push_back(200);
    liar.insert(liar.end(), 200, 255);
    liar.insert(liar.end(), 100, 0x33);

    const auto withoutBeginning = [](Bytes link, std::uint32_t serial) {
        sndfixtures::setOggSerial(link, serial);
        const auto page = sndfixtures::oggPages(link).front();
        link[page.start + 5] &= static_cast<unsigned char>(~0x02);
        sndfixtures::refreshOggChecksum(link, page);
        return link;
    };
    struct Row
    {
        const char* name;
        Bytes bytes;
    };
    const Row rows[] = {
        {"plain", joined(firstBytes, second)},
        {"behind a damaged page that claims 51,000 bytes", joined(joined(firstBytes, liar), second)},
        {"second link without its beginning flag", joined(firstBytes, withoutBeginning(second, 0x2222))},
        {"second link under the first's serial number, without its flag",
         joined(firstBytes, withoutBeginning(second, 0x1111))},
        {"second link under the first's serial number", joined(firstBytes,
                                                               [&] {
                                                                   auto link = second;
                                                                   sndfixtures::setOggSerial(link, 0x1111);
                                                                   return link;
                                                               }())},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto opened = openBytes(row.bytes);
        EXPECT_EQ(opened.reader, nullptr);
        EXPECT_EQ(opened.error, E::severalStreams);
    }
}

// A page walk reads each byte of an Ogg file once: megabytes of false capture patterns ("OggS"
// with another version, or pages whose checksums fail) cost one pass, not one window per pattern
// (which held the open for minutes on the message thread), and a file made mostly of pages that
// claim whole bodies they fail the checksum of is refused.
TEST_F(AudioFileInput, AnOggPageWalkReadsEachByteOnce)
{
    const auto vorbis = written("walk.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, tones(2, 48000, 0.5));
    ASSERT_FALSE(vorbis.empty());
    Bytes versions;
    while (versions.size() < (1u << 20))
        versions.insert(versions.end(), {'O', 'g', 'g', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes bodies;
    while (bodies.size() < (4u << 20))
    {
        bodies.insert(bodies.end(), {'O', 'g', 'g', 'S', 0, 0});
        bodies.resize(bodies.size() + 20, 0);
        bodies.push_back(255);
        bodies.insert(bodies.end(), 255, 255);
    }
    const auto withJunk = [&vorbis](const Bytes& junk) {
        const auto pages = sndfixtures::oggPages(vorbis);
        const auto split = static_cast<std::ptrdiff_t>(pages[2].start);
        Bytes bytes(vorbis.begin(), vorbis.begin() + split);
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        bytes.insert(bytes.end(), vorbis.begin() + split, vorbis.end());
        return bytes;
    };
    struct Row
    {
        const char* name;
        Bytes bytes;
        const char* error; // nullptr: opens
    };
    const Row rows[] = {
        {"a megabyte of capture patterns of version 1 among the pages", withJunk(versions), nullptr},
        {"four megabytes of pages that fail their checksums", withJunk(bodies), E::damagedOggPages},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto stream = std::make_unique<CountingStream>(row.bytes);
        const auto counted = stream->counted;
        const auto opened = openAudioFileReader(std::move(stream));
        EXPECT_LE(*counted, 2 * static_cast<juce::int64>(row.bytes.size()) + (1 << 20));
        if (row.error != nullptr)
            EXPECT_EQ(opened.error, row.error);
        else
            EXPECT_EQ(opened.status, OpenStatus::opened) << opened.error;
    }
}

// Files that ffmpeg and sox read whole are read whole: an Ogg Vorbis file with a skeleton stream
// beside it (metadata), an MP3 with zeros or other bytes between its ID3 tag and its first frame,
// a LAME VBR MP3 cut short (a broken download: the frames that are there), a WAV whose RIFF and
// data sizes are both 0 (a recorder stopped before it wrote them: the data runs to the end) and
// WAV files with thousands of label chunks before their data.
TEST_F(AudioFileInput, OrdinaryFilesOfOtherProgramsAreReadWhole)
{
    const auto source = tones(2, 48000, 1.0);
    const auto frames = static_cast<juce::int64>(source.front().size());
    const auto vorbis = written("plain.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, source);
    const auto mp3 = encodedByFfmpeg("plain.mp3", source, 48000, {"-c:a", "libmp3lame", "-q:a", "2"});
    const auto longMp3 = encodedByFfmpeg("long.mp3", tones(2, 48000, 10.0), 48000, {"-c:a", "libmp3lame", "-q:a", "2"});
    ASSERT_FALSE(vorbis.empty());
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(longMp3.empty());

    hostile::Wav unfinished;
    unfinished.frames = 4800;
    auto unfinishedBytes = hostile::wav(unfinished);
    for (const size_t size : {size_t{4}, size_t{40}})
        std::fill_n(unfinishedBytes.begin() + static_cast<std::ptrdiff_t>(size), 4, 0);
    const auto labelChunks = [](int chunks, int labelsEach) {
        hostile::Wav spec;
        spec.frames = 4800;
        for (int c = 0; c < chunks; ++c)
        {
            hostile::Bytes body;
            hostile::putTag(body, "adtl");
            for (int l = 0; l < labelsEach; ++l)
            {
                hostile::putTag(body, "labl");
                hostile::putLittle(body, 6, 4);
                hostile::putLittle(body, static_cast<std::uint64_t>(l), 4);
                body.push_back('a');
                body.push_back(0);
            }
            spec.chunks.emplace_back("LIST", std::string(body.begin(), body.end()));
        }
        return hostile::wav(spec);
    };
    const auto asBytes = [](const hostile::Bytes& bytes) { return Bytes(bytes.begin(), bytes.end()); };
    Bytes junk(1000);
    juce::Random random(5);
    for (auto& b : junk)
        b = static_cast<unsigned char>(random.nextInt(256) & 0x7f);

    juce::int64 mp3Frames = 0;
    {
        auto plain = openBytes(mp3);
        ASSERT_NE(plain.reader, nullptr) << plain.error;
        mp3Frames = readAll(*plain.reader).length;
    }
    juce::int64 longFrames = 0;
    {
        auto plain = openBytes(longMp3);
        ASSERT_NE(plain.reader, nullptr) << plain.error;
        longFrames = readAll(*plain.reader).length;
    }
    const auto cut = Bytes(longMp3.begin(), longMp3.begin() + static_cast<std::ptrdiff_t>(longMp3.size() * 7 / 100));
    struct Row
    {
        const char* name;
        Bytes bytes;
        juce::int64 least, most;
    };
    const Row rows[] = {
        {"Ogg Vorbis with a skeleton", withSkeleton(vorbis, 0x5e1e), frames, frames},
        {"MP3 with zeros between its ID3 tag and its first frame", joined(joined(id3Tag(100), Bytes(3000, 0)), mp3),
         mp3Frames, mp3Frames},
        {"MP3 with other bytes between its ID3 tag and its first frame", joined(joined(id3Tag(100), junk), mp3),
         mp3Frames, mp3Frames},
        {"LAME VBR MP3 cut at 7 %", cut, longFrames * 4 / 100, longFrames * 10 / 100},
        {"WAV whose RIFF and data sizes are 0", asBytes(unfinishedBytes), 4800, 4800},
        {"WAV with 3,000 label chunks before its data", asBytes(labelChunks(3000, 1)), 4800, 4800},
        {"WAV with a label chunk of 20,000 labels", asBytes(labelChunks(1, 20000)), 4800, 4800},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto opened = openBytes(row.bytes);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk) << opened.reader->getReadError();
        EXPECT_GE(decoded.length, row.least);
        EXPECT_LE(decoded.length, row.most);
    }
}

// Opening reads headers, not audio: a FLAC that states no total, or one whose total is wrong, is
// decoded by the reads that follow (behind the player's progress window, cancellable), never
// inside the open, which runs on the message thread with the engine locked.
TEST_F(AudioFileInput, OpeningAFlacDecodesNothing)
{
    Channels noise;
    for (std::uint32_t c = 0; c < 2; ++c)
        noise.push_back(signals::noise(3 + c, signals::framesOf(5.0, 48000), 0.5));
    const auto flac = written("long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, noise);
    ASSERT_GT(flac.size(), 1u << 20);
    for (const std::uint64_t total : {std::uint64_t{0}, std::uint64_t{1000}})
    {
        SCOPED_TRACE(total);
        auto stream = std::make_unique<CountingStream>(withFlacTotal(flac, total));
        const auto counted = stream->counted;
        auto opened = openAudioFileReader(std::move(stream));
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        EXPECT_LE(*counted, 256 * 1024);
        EXPECT_FALSE(opened.reader->isLengthExact());
        EXPECT_EQ(readAll(*opened.reader).length, static_cast<juce::int64>(noise.front().size()));
    }
}

namespace
{
// Whether a sentence is this product's: one sentence, none of the phrases libsndfile and the
// codec libraries report with.
void expectOurSentence(const juce::String& sentence, const std::string& row)
{
    testsupport::expectOneSentence(sentence, row);
    EXPECT_TRUE(sentence.startsWith("The ")) << row << ": " << sentence;
    for (const char* theirs : {"Error in", "Internal error", "internal error", "File does not exist", "SF_INFO",
                               "marker", "malformed", "libsndfile", "mpg123", "Unspecified", "pipe"})
        EXPECT_FALSE(sentence.contains(theirs)) << row << ": " << sentence;
}

// Runs `body` with the process's standard error sent to a file and returns what was written.
std::string standardErrorOf(const std::function<void()>& body)
{
    char path[] = "/tmp/qel-stderr-XXXXXX";
    const int capture = mkstemp(path);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(capture, 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written;
    char buffer[4096];
    lseek(capture, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(capture, buffer, sizeof(buffer))) > 0;)
        written.append(buffer, static_cast<size_t>(got));
    close(capture);
    unlink(path);
    return written;
}
} // namespace

// Every refusal and every failed read of a damaged file speaks this product's sentence, never a
// library's ("Error in WAV file. No 'data' chunk marker.", "Internal error : SF_INFO struct
// incomplete", "File does not exist or is not a regular file (possibly a pipe?)"), and the
// libraries print nothing while they decode: inside a host their diagnostics would land in the
// host's log. The files: each format cut at several places and with header bytes changed, Ogg
// files of other codecs, WAV and AIFF files in the encodings that are not read.
TEST_F(AudioFileInput, RefusalsAreOurSentencesAndTheDecodersStayQuiet)
{
    const auto source = tones(2, 48000, 0.5);
    std::vector<std::pair<std::string, Bytes>> originals{
        {"wav", written("a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, source)},
        {"aiff", written("a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, source)},
        {"flac", written("a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, source)},
        {"vorbis", written("a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, source)},
        {"opus", written("a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, source)},
        {"mp3", encodedByFfmpeg("a.mp3", source, 48000, {"-c:a", "libmp3lame", "-q:a", "2"})},
        {"ogg flac", encodedByFfmpeg("a.oga", source, 48000, {"-c:a", "flac"})},
    };
    std::vector<std::pair<std::string, Bytes>> damaged;
    for (const auto& [name, bytes] : originals)
    {
        ASSERT_FALSE(bytes.empty()) << name;
        for (const size_t cut : {size_t{8}, size_t{30}, size_t{60}, bytes.size() / 3, bytes.size() - 5})
            damaged.emplace_back(name + " cut at " + std::to_string(cut),
                                 Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        for (size_t at = 4; at < 120; at += 3)
        {
            auto changed = bytes;
            changed[at] ^= 0xa5;
            damaged.emplace_back(name + " byte " + std::to_string(at) + " changed", changed);
        }
    }
    const struct
    {
        const char* name;
        int format;
    } refusedEncodings[] = {
        {"G.721 WAV", SF_FORMAT_WAV | SF_FORMAT_G721_32},
        {"NMS ADPCM WAV", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_32},
        {"DWVW AIFF", SF_FORMAT_AIFF | SF_FORMAT_DWVW_16},
    };
    for (const auto& encoding : refusedEncodings)
    {
        const auto bytes = written(juce::String(encoding.name).replaceCharacter(' ', '-'), encoding.format, 8000,
                                   {source.front()});
        ASSERT_FALSE(bytes.empty()) << encoding.name;
        damaged.emplace_back(encoding.name, bytes);
    }
    damaged.emplace_back("MP3 in a WAV", encodedByFfmpeg("mp3-in.wav", source, 48000, {"-c:a", "libmp3lame"}));

    int refused = 0;
    const auto printed = standardErrorOf([&] {
        for (const auto& [name, bytes] : damaged)
        {
            auto opened = openBytes(bytes);
            if (opened.reader == nullptr)
            {
                ++refused;
                expectOurSentence(opened.error, name);
                continue;
            }
            const auto decoded = readAll(*opened.reader);
            if (!decoded.readOk)
                expectOurSentence(opened.reader->getReadError(), name);
        }
    });
    EXPECT_EQ(printed, "");
    EXPECT_GT(refused, 0);
}

// libsndfile decodes more encodings inside WAV and AIFF than any common program writes: those
// are refused, naming the encoding, and the ones that are read (u-law, A-law, IMA and MS ADPCM
// here; integer PCM and float elsewhere) come out as libsndfile decodes them, at the file's
// length. GSM 6.10 is compared with ffmpeg's decoder in the table of files from other programs.
TEST_F(AudioFileInput, WavAndAiffEncodingsAreReadOrRefusedByName)
{
    const auto source = tones(1, 8000, 0.5);
    struct Row
    {
        const char* name;
        int format;            // written by libsndfile; 0: by ffmpeg, as MP3 inside a WAV
        const char* refusedAs; // nullptr: read
    };
    const Row rows[] = {
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, nullptr},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, nullptr},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, nullptr},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, nullptr},
        {"ima4.aifc", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, nullptr},
        {"g721.wav", SF_FORMAT_WAV | SF_FORMAT_G721_32, "G.721 ADPCM"},
        {"nms.wav", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_16, "NMS ADPCM"},
        {"dwvw.aiff", SF_FORMAT_AIFF | SF_FORMAT_DWVW_24, "DWVW"},
        {"mpeg.wav", 0, "MPEG audio"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.format != 0)
            ASSERT_TRUE(sndfixtures::write(file(row.name), row.format, 8000, source)) << "libsndfile writes it";
        else
            ASSERT_FALSE(encodedByFfmpeg(row.name, source, 8000, {"-c:a", "libmp3lame"}).empty());
        auto opened = openAudioFile(file(row.name));
        if (row.refusedAs != nullptr)
        {
            EXPECT_EQ(opened.reader, nullptr);
            EXPECT_TRUE(opened.error.contains(row.refusedAs)) << opened.error;
            continue;
        }
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        SF_INFO info{};
        SNDFILE* reference = sf_open(file(row.name).getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE(reference, nullptr);
        std::vector<float> expected(static_cast<size_t>(info.frames));
        sf_readf_float(reference, expected.data(), info.frames);
        sf_close(reference);
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk);
        ASSERT_EQ(decoded.length, info.frames);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(decoded.samples.getSample(0, static_cast<int>(i)), expected[i]) << "frame " << i;
    }
}

namespace
{
Bytes without(const Bytes& file, size_t from, size_t to)
{
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(from));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(to), file.end());
    return out;
}

// An ID3v2.3 tag whose header declares `declared` bytes, followed by `present` zeros.
Bytes id3TagDeclaring(std::uint32_t declared, size_t present)
{
    Bytes tag = id3Tag(0);
    for (int i = 0; i < 4; ++i)
        tag[6 + static_cast<size_t>(i)] = static_cast<unsigned char>((declared >> (21 - 7 * i)) & 0x7f);
    tag.resize(tag.size() + present, 0);
    return tag;
}

// The first channel of a decode, from `from` for `count` frames, equals the reference's there.
bool sameFrames(const juce::AudioBuffer<float>& ours, const juce::AudioBuffer<float>& reference, int from, int count)
{
    if (count <= 0)
        return true;
    for (int c = 0; c < ours.getNumChannels(); ++c)
        if (std::memcmp(ours.getReadPointer(c, from), reference.getReadPointer(c, from),
                        static_cast<size_t>(count) * sizeof(float))
            != 0)
            return false;
    return true;
}

// ffmpeg's decode of `input` as floats, through the WAV `output`; empty when ffmpeg fails.
juce::AudioBuffer<float> decodedByFfmpeg(const juce::File& input, const juce::File& output)
{
    juce::AudioBuffer<float> samples;
    if (!testsupport::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input.getFullPathName(), "-c:a",
                               "pcm_f32le", output.getFullPathName()}))
        return samples;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(output.createInputStream().release(), true));
    if (reader == nullptr)
        return samples;
    samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&samples, 0, samples.getNumSamples(), 0, true, true);
    return samples;
}
} // namespace

// Damage between the frames of an MP3 ends nothing and moves nothing, where it stopped the read or
// refused the whole file: a frame header whose rate bits were flipped (44.1 to 48 kHz) decodes as
// silence of what libmpg123 put out at that rate, with the audio before and after it as in the
// undamaged file (ffmpeg drops 1,262 frames there and moves the rest earlier); 70 kB and 4 MB of
// zeros, an ID3v2 tag that declares 200 MB, and a true tag of 100 kB between two joined files read
// as the two files joined without them.
TEST_F(AudioFileInput, DamageBetweenMp3FramesEndsNothingAndMovesNothing)
{
    constexpr int rate = 44100;
    const auto mp3 = encodedByFfmpeg("vbr.mp3", tones(2, rate, 2.0), rate, {"-c:a", "libmp3lame", "-q:a", "2"});
    ASSERT_FALSE(mp3.empty());
    const auto frames = hostileaudio::mpegFrames(mp3);
    ASSERT_GT(frames.size(), 70u);
    // libmpg123 looks for a frame a byte at a time: the stream is asked for blocks, not bytes (a
    // file's stream makes a system call of each: 100 MB of zeros took two minutes).
    const auto decode = [](const Bytes& bytes, juce::String& warning) {
        auto stream = std::make_unique<CountingStream>(bytes);
        const auto calls = stream->calls;
        auto opened = openAudioFileReader(std::move(stream));
        EXPECT_EQ(opened.status, OpenStatus::opened) << opened.error;
        if (opened.reader == nullptr)
            return testsupport::Decoded{};
        auto decoded = readAll(*opened.reader);
        EXPECT_TRUE(decoded.readOk) << opened.reader->getReadError();
        EXPECT_LE(*calls, static_cast<juce::int64>(bytes.size() / 1024 + 1000));
        warning = opened.reader->getDamageWarning();
        return decoded;
    };
    juce::String warning;
    const auto plain = decode(mp3, warning);
    ASSERT_GT(plain.length, 80000);
    EXPECT_EQ(warning, "");
    const auto plainJoin = decode(joined(mp3, mp3), warning);

    const auto withRate48 = [&mp3, &frames](std::initializer_list<size_t> damaged) {
        auto bytes = mp3;
        for (const size_t frame : damaged)
            bytes[frames[frame] + 2] = static_cast<unsigned char>((bytes[frames[frame] + 2] & ~0x0cu) | 0x04u);
        return bytes;
    };
    struct Row
    {
        const char* name;
        Bytes bytes;
        // The first and last damaged frame (read with silence in their place); 0: read as the
        // plain join.
        int firstDamaged, lastDamaged;
    };
    const Row rows[] = {
        {"frame 40's header names 48 kHz", withRate48({40}), 40, 40},
        {"frames 20 and 50 name 48 kHz", withRate48({20, 50}), 20, 50},
        {"70 kB of zeros between two files", joined(joined(mp3, Bytes(70000, 0)), mp3), 0, 0},
        {"an ID3v2 tag declaring 200 MB between two files", joined(joined(mp3, id3TagDeclaring(200000000, 20)), mp3), 0,
         0},
        {"a true ID3v2 tag of 100 kB between two files", joined(joined(mp3, id3Tag(100000)), mp3), 0, 0},
        {"4 MB of zeros between two files", joined(joined(mp3, Bytes(4 << 20, 0)), mp3), 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto decoded = decode(row.bytes, warning);
        const auto& reference = row.firstDamaged > 0 ? plain : plainJoin;
        ASSERT_EQ(decoded.length, reference.length);
        const int length = static_cast<int>(reference.length);
        if (row.firstDamaged == 0)
        {
            EXPECT_TRUE(sameFrames(decoded.samples, reference.samples, 0, length));
            EXPECT_EQ(warning, "");
            continue;
        }
        // Sample for sample before the first damaged frame and from a few frames after the last
        // (the frames after damage lose the bits they borrow from it); silence said between.
        constexpr int mpegFrame = 1152;
        const int before = (row.firstDamaged - 3) * mpegFrame;
        const int after = (row.lastDamaged + 4) * mpegFrame;
        EXPECT_TRUE(sameFrames(decoded.samples, reference.samples, 0, before));
        EXPECT_TRUE(sameFrames(decoded.samples, reference.samples, after, length - after));
        EXPECT_TRUE(warning.startsWith("The audio file is damaged: ")) << warning;
        EXPECT_TRUE(warning.endsWith(" could not be decoded and are read as silence.")) << warning;
    }
}

// A FLAC frame that fails its checksum, or that is lost, is silence in its place, and every good
// frame keeps its own: the decode is ffmpeg's of the undamaged file with the lost frames silent
// (libFLAC places each frame by the sample number in its header and sends silence for the frames
// it lost; the reader kept only the last frame of each of its calls, and a frame after damage
// arrived where the damaged one belonged). The frame after the damage is the file's too: libFLAC
// 1.4.2 clears it as it writes silence for the gap before it (so `flac -d -F` silences it, and
// one damaged frame of 4,096 was 8,192 frames of silence). The silence is said, and the file check
// measures none of it.
TEST_F(AudioFileInput, DamagedFlacFramesAreSilenceInTheirPlace)
{
    constexpr int rate = 44100;
    const auto source = file("source.wav");
    ASSERT_TRUE(sndfixtures::write(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, tones(2, rate, 32768.0 / rate)));
    const auto encoded = file("source.flac");
    ASSERT_TRUE(testsupport::runTool(
        {"flac", "-s", "-f", "-b", "4096", "--no-padding", "-o", encoded.getFullPathName(), source.getFullPathName()}));
    const auto flac = sndfixtures::bytesOf(encoded);
    const auto frames = hostileaudio::flacFrames(flac);
    ASSERT_EQ(frames.size(), 8u);
    const auto changed = [&flac](size_t at) {
        auto bytes = flac;
        bytes[at] ^= 0x5a;
        return bytes;
    };
    const auto undamaged = decodedByFfmpeg(encoded, file("source.flac.wav"));
    ASSERT_EQ(undamaged.getNumSamples(), 32768);
    struct Row
    {
        const char* name;
        Bytes bytes;
        int silentFrom, silentTo; // the frames lost
    };
    const Row rows[] = {
        {"a byte of frame 3's audio changed", changed((frames[2] + frames[3]) / 2), 8192, 12288},
        {"frame 3's checksum changed", changed(frames[3] - 1), 8192, 12288},
        {"frame 4 removed", without(flac, frames[3], frames[4]), 12288, 16384},
        {"frames 3 to 5 removed", without(flac, frames[2], frames[5]), 8192, 20480},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto damaged = file("damaged.flac");
        ASSERT_TRUE(sndfixtures::writeBytes(damaged, row.bytes));
        juce::AudioBuffer<float> expected(undamaged);
        expected.clear(row.silentFrom, row.silentTo - row.silentFrom);

        auto opened = openAudioFile(damaged);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk) << opened.reader->getReadError();
        ASSERT_EQ(decoded.length, expected.getNumSamples());
        EXPECT_TRUE(sameFrames(decoded.samples, expected, 0, expected.getNumSamples()));
        EXPECT_EQ(opened.reader->getSilencedFrames(), row.silentTo - row.silentFrom);
        EXPECT_TRUE(opened.reader->getDamageWarning().startsWith("The audio file is damaged: "));
        const auto checked = LoudnessFileCheck::measure(damaged);
        EXPECT_EQ(checked.state, LoudnessFileCheck::ScanState::Failed);
        EXPECT_EQ(checked.error, "Audio decoding failed; partial measurements were discarded.");
    }
}

// libFLAC places a frame by the one before it: it drops a first frame whose checksum fails without
// silence for it, and the file started 4,096 frames early although STREAMINFO declares 96,000 and
// the next frame's number says 4,096; it drops a last one too, and the file ended short, neither
// said. Such a frame is now silence in its place, said, and every other frame is ffmpeg's decode of
// the undamaged file, at its length. (ffmpeg itself checks no checksum: it decodes a damaged frame
// that still parses as the wrong audio in its place, and drops one that does not, so the file
// starts early or ends short.) A file cut off ends where its audio does, as ffmpeg's decode of it
// does, and says how far short of its declared total.
TEST_F(AudioFileInput, DamageAtTheEdgesOfAFlacKeepsItsPlaceAndItsLength)
{
    constexpr int rate = 48000;
    constexpr int total = 96000;
    const auto source = file("edges.wav");
    ASSERT_TRUE(sndfixtures::write(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, tones(2, rate, 2.0)));
    const auto encoded = file("edges.flac");
    ASSERT_TRUE(testsupport::runTool(
        {"flac", "-s", "-f", "-b", "4096", "--no-padding", "-o", encoded.getFullPathName(), source.getFullPathName()}));
    const auto flac = sndfixtures::bytesOf(encoded);
    // 23 frames of 4,096 and a last one of 1,792, whose header (frame number 23) the helper,
    // which lists frames of one block size, leaves out.
    auto frames = hostileaudio::flacFrames(flac);
    ASSERT_EQ(frames.size(), 23u);
    for (size_t at = frames.back() + 1; at + 5 < flac.size(); ++at)
        if (flac[at] == 0xff && flac[at + 1] == 0xf8 && flac[at + 4] == 23)
            frames.push_back(at);
    ASSERT_EQ(frames.size(), 24u);
    const auto changed = [&flac](size_t at) {
        auto bytes = flac;
        bytes[at] ^= 0x5a;
        return bytes;
    };
    const auto decodedByFfmpeg = [this](const juce::File& input) {
        return ::decodedByFfmpeg(input, file(input.getFileName() + ".ffmpeg.wav"));
    };
    const auto undamaged = decodedByFfmpeg(encoded);
    ASSERT_EQ(undamaged.getNumSamples(), total);

    const size_t last = frames.size() - 1;
    struct Row
    {
        const char* name;
        Bytes bytes;
        // Silence between these frames; the rest is ffmpeg's decode of the undamaged file.
        int silentFrom, silentTo;
        // The length of ffmpeg's decode of the damaged file, not of the undamaged one.
        bool lengthOfDamaged;
        const char* warning;
    };
    const Row rows[] = {
        {"a byte of the first frame's audio changed", changed((frames[0] + frames[1]) / 2), 0, 4096, false,
         "The audio file is damaged: 4096 frames (0.09 s) could not be decoded and are read as silence."},
        {"the first frame's checksum changed", changed(frames[1] - 1), 0, 4096, false,
         "The audio file is damaged: 4096 frames (0.09 s) could not be decoded and are read as silence."},
        {"the first frame removed", without(flac, frames[0], frames[1]), 0, 4096, false,
         "The audio file is damaged: 4096 frames (0.09 s) could not be decoded and are read as silence."},
        {"a byte of the last frame's audio changed", changed((frames[last] + flac.size()) / 2), 94208, total, false,
         "The audio file is damaged: 1792 frames (0.04 s) could not be decoded and are read as silence."},
        {"the last frame's checksum changed", changed(flac.size() - 1), 94208, total, false,
         "The audio file is damaged: 1792 frames (0.04 s) could not be decoded and are read as silence."},
        {"cut inside frame 21", Bytes(flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(frames[20] + 100)), 0, 0,
         true, "The audio file is damaged: it ends 14080 frames (0.29 s) short of the 96000 its header declares."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto damaged = file("damaged-edges.flac");
        ASSERT_TRUE(sndfixtures::writeBytes(damaged, row.bytes));
        const int length = row.lengthOfDamaged ? decodedByFfmpeg(damaged).getNumSamples() : total;
        ASSERT_GT(length, 0);

        auto opened = openAudioFile(damaged);
        ASSERT_EQ(opened.status, OpenStatus::opened) << opened.error;
        const auto decoded = readAll(*opened.reader);
        ASSERT_TRUE(decoded.readOk) << opened.reader->getReadError();
        ASSERT_EQ(decoded.length, length);
        EXPECT_TRUE(sameFrames(decoded.samples, undamaged, 0, std::min(row.silentFrom, length)));
        EXPECT_TRUE(sameFrames(decoded.samples, undamaged, row.silentTo, length - row.silentTo));
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(decoded.samples.getMagnitude(c, row.silentFrom, row.silentTo - row.silentFrom), 0.0f);
        EXPECT_EQ(opened.reader->getDamageWarning(), row.warning);
        const auto checked = LoudnessFileCheck::measure(damaged);
        EXPECT_EQ(checked.state, LoudnessFileCheck::ScanState::Failed);
    }
}
