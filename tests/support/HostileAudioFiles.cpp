/*
 * Builds audio files that are damaged, lie in their headers or are merely unusual, and pairs each
 * with the outcome expected of a reader. allCases returns the table; a case holds a function
 * rather than bytes, so encoding and patching wait until that function is given a file to write.
 * Compressed fixtures come from libsndfile by way of the scratch folder, and small helpers then
 * patch, cut or join their bytes in memory. mpegFrames and flacFrames find frame starts, so that
 * damage lands in a chosen frame. Random damage uses fixed seeds to stay repeatable.
 */
#include "support/HostileAudioFiles.h"

#include "support/HostileAudioHeaders.h"
#include "qel_common/audio/PluginAudioFileReader.h"
#include "support/Signals.h"
#include "support/VorbisSetupFixtures.h"

#include <unistd.h>

#include <cstring>
#include <random>

namespace hostileaudio
{
namespace
{
using sndfixtures::Bytes;

// The WAV and AIFF builders fill another byte container than the helpers that patch and write
// files, so their result is copied over element by element.
Bytes toBytes(const hostile::Bytes& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// Turns a recipe for bytes into a case's writer. An empty result means that the recipe could not
// be carried out: the writer then returns false and leaves the file alone, so a failed fixture
// does not pass for an empty audio file.
std::function<bool(const juce::File&)> bytes(std::function<Bytes()> build)
{
    // The recipe is captured by value because the writer outlives the call that made it. It runs
    // again at each write.
    return [build](const juce::File& file) {
        const auto content = build();
        return !content.empty() && sndfixtures::writeBytes(file, content);
    };
}

// A valid file written by libsndfile into the scratch folder, as bytes.
struct Fixtures
{
    // Fixtures pass through this folder under fixed names: both links of a chained Vorbis file are
    // encoded as fixture.ogg, one after the other. Writers that share a folder must therefore not
    // run at the same time.
    juce::File scratch;

    // Encodes sines of a different pitch in each channel: 330 Hz in the first, 440 Hz in the
    // second, 880 Hz in the sixth. Returns no bytes when libsndfile cannot write the format, which
    // the callers pass on as a failed case.
    Bytes encoded(const char* name, int format, int rate, int channels, double seconds) const
    {
        sndfixtures::Channels source;
        const auto frames = signals::framesOf(seconds, rate);
        for (int c = 0; c < channels; ++c)
            source.push_back(signals::sine(rate, 330.0 + 110.0 * c, 0.25, frames));
        const auto file = scratch.getChildFile(name);
        if (!sndfixtures::write(file, format, rate, source, 0.5))
            return {};
        return sndfixtures::bytesOf(file);
    }
    // Half a second, so 24,000 frames at 48 kHz, the length that the case with an added codebook
    // of 65,536 entries expects. The serial number is set here so that the links of a chained file
    // can be told apart, or given the same number on purpose.
    Bytes vorbis(int channels, int rate, std::uint32_t serial) const
    {
        auto file = encoded("fixture.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, channels, 0.5);
        sndfixtures::setOggSerial(file, serial);
        return file;
    }
    // The rate is fixed at 48 kHz, at which Opus counts its positions; the header's input rate is
    // a separate field that withOpusInputRate changes.
    Bytes opus(int channels, std::uint32_t serial) const
    {
        auto file = encoded("fixture.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, channels, 0.5);
        sndfixtures::setOggSerial(file, serial);
        return file;
    }
    Bytes mp3(double seconds) const
    {
        return encoded("fixture.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 2, seconds);
    }
    // One second, hence the 48,000 frames that the FLAC cases expect whatever their STREAMINFO
    // says.
    Bytes flac() const { return encoded("fixture.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 1.0); }
};

// Gives nothing when either part is empty: a fixture that failed would otherwise leave a plain,
// valid file where a chained one was meant, and the case would test something else.
Bytes joined(Bytes first, const Bytes& second)
{
    if (first.empty() || second.empty())
        return {};
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One byte of a Vorbis setup header changed (page checksum repaired): its codebooks no longer
// form whole Huffman trees or declare sizes of zero.
Bytes damagedSetup(Bytes file)
{
    // The packet type and signature take seven bytes, the codebook count one and the first
    // codebook's sync pattern three, so that codebook's 16-bit dimension lies at offsets 11 and
    // 12.
    const size_t setup = sndfixtures::find(file, std::string("\x05vorbis", 7));
    if (setup + 24 >= file.size())
        return {};
    file[setup + 11] = 0; // the first codebook's dimension, low byte
    file[setup + 12] = 0;
    // Without a matching page checksum a reader would drop the page as corrupt, and the altered
    // setup header would not get as far as the codebook parser.
    for (const auto& page : sndfixtures::oggPages(file))
        if (page.start <= setup && setup < page.start + page.size)
            sndfixtures::refreshOggChecksum(file, page);
    return file;
}

// The Vorbis file with `books` added after its setup header's codebooks (pages made anew).
Bytes vorbisWithCodebooks(const Bytes& file, const std::vector<vorbisfixtures::Codebook>& books)
{
    return vorbisfixtures::withSetup(file, vorbisfixtures::withCodebooks(vorbisfixtures::setupOf(file), books));
}

// The MP3 with the rate bits of the headers of `count` frames from frame `first` on set to
// `rateBits` (the rest kept).
Bytes withFrameRate(Bytes file, size_t first, unsigned rateBits, size_t count = 1)
{
    // Frame positions are taken before the first change: a changed rate gives a header another
    // frame length, and a walk over the patched file would go astray there.
    const auto frames = mpegFrames(file);
    if (first + count > frames.size())
        return {};
    for (size_t index = first; index < first + count; ++index)
    {
        // Bits 2 and 3 of a header's third byte are the rate code; bit rate and padding stay. With
        // code 1 a byte 0x90 (128 kbit/s at 44.1 kHz) becomes 0x94 (48 kHz). The frame still has
        // its 417 bytes, but its header now implies 384, so a reader that trusts it looks for the
        // next frame 33 bytes too early.
        auto& byte = file[frames[index] + 2];
        byte = static_cast<unsigned char>((byte & ~0x0cu) | (rateBits << 2));
    }
    return file;
}

// The MP3 with `size` random bytes (of a fixed seed) before its frame `index`.
Bytes withJunkBeforeFrame(Bytes file, size_t index, size_t size)
{
    // Frame 0 starts behind an ID3v2 tag if there is one, so junk before it lies between the tag
    // and the audio. The frames themselves are not altered, which is why the cases can expect the
    // full length.
    const auto frames = mpegFrames(file);
    if (index >= frames.size())
        return {};
    // A fixed seed makes the same junk on each run, so a failure can be repeated.
    std::minstd_rand random(88);
    Bytes junk(size);
    for (auto& byte : junk)
        byte = static_cast<unsigned char>(random());
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(frames[index]), junk.begin(), junk.end());
    return file;
}

// The MP3 with `count` false frames (frame `index`'s header, random data of a fixed seed) before
// its frame `index`.
Bytes withFalseFramesBefore(Bytes file, size_t index, size_t count)
{
    // The frame after `index` has to exist, because its start gives the length of frame `index`.
    const auto frames = mpegFrames(file);
    if (index + 1 >= frames.size())
        return {};
    std::minstd_rand random(4);
    Bytes chain;
    // A false frame is as long as the real one whose four header bytes it copies, so the headers
    // chain: each leads to the next, and the last to the real frame. If that frame has 417 bytes,
    // nine false ones add 3,753. Looking for a few headers in a row is thus not enough to tell
    // them from audio.
    for (size_t i = 0; i < count; ++i)
        for (size_t b = frames[index]; b < frames[index + 1]; ++b)
            chain.push_back(b < frames[index] + 4 ? file[b] : static_cast<unsigned char>(random()));
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(frames[index]), chain.begin(), chain.end());
    return file;
}

// An ID3v2.3 tag whose header declares `declared` bytes, followed by 20 zeros.
Bytes lyingId3Tag(std::uint32_t declared)
{
    // The size is stored seven bits to a byte with the top bit clear, so it cannot exceed 2^28 -
    // 1. 200,000,000 becomes 5f 2f 04 00.
    Bytes tag{'I', 'D', '3', 3, 0, 0};
    for (const int shift : {21, 14, 7, 0})
        tag.push_back(static_cast<unsigned char>((declared >> shift) & 0x7f));
    // The tag really takes 30 bytes, its ten-byte header and these zeros. A reader that skips by
    // the declared size jumps far beyond the end of the file and loses the second MP3.
    tag.resize(tag.size() + 20, 0);
    return tag;
}

// A byte in the middle of the FLAC's frame `index` changed (its header kept).
Bytes withDamagedFlacFrame(Bytes file, size_t index)
{
    // Frame headers keep their bytes, so this can be applied twice in a row: the second call finds
    // the same frame starts as the first.
    const auto frames = flacFrames(file);
    if (index + 1 >= frames.size())
        return {};
    // Halfway between two starts is well inside the audio: starts at 100 and 1100 give byte 600.
    // An exclusive or with a nonzero value is sure to change the byte, so the frame's CRC-16 no
    // longer matches while its header's CRC-8 still does.
    file[(frames[index] + frames[index + 1]) / 2] ^= 0x5a;
    return file;
}

// A byte of the FLAC's last frame changed, 16 bytes before the end: in its audio, before its
// CRC-16 (the last frame, shorter than the others, is not among flacFrames).
Bytes withDamagedLastFlacFrame(Bytes file)
{
    // With blocks of 4,096 samples, 48,000 samples make eleven full frames and a last one of
    // 2,944. That is the part the case without a total takes off its expected length, since
    // nothing in such a file says that more audio should follow.
    if (file.size() < 64)
        return {};
    file[file.size() - 16] ^= 0x5a;
    return file;
}

// A beginning-of-stream page of a skeleton ("fishead") stream under its own serial number.
Bytes skeletonPage()
{
    // The copy below takes eight bytes, so the signature includes its terminating zero.
    Bytes body(64, 0);
    std::memcpy(body.data(), "fishead", 8);
    // The capture pattern, stream structure version 0, and the flag 0x02 that marks the beginning
    // of a stream.
    Bytes page = {'O', 'g', 'g', 'S', 0, 0x02};
    page.insert(page.end(), 8, 0);                     // granule position
    page.insert(page.end(), {0xed, 0x5e, 0x00, 0x00}); // serial number
    page.insert(page.end(), 4, 0);                     // sequence number
    page.insert(page.end(), 4, 0);                     // checksum
    page.push_back(1);                                 // one lacing value
    // One lacing value is enough because 64 is below 255: it gives the packet's length and ends it
    // in this page.
    page.push_back(static_cast<unsigned char>(body.size()));
    page.insert(page.end(), body.begin(), body.end());
    // The checksum covers the whole page of 92 bytes (27 of fixed header, one lacing value and the
    // body), so it comes after everything else is in place.
    sndfixtures::refreshOggChecksum(page, {0, page.size()});
    return page;
}

// A FLAC file whose STREAMINFO total says `total` frames.
Bytes withFlacTotal(Bytes file, std::uint64_t total)
{
    // The last byte written is body byte 17, at offset 25 of the file, so 26 bytes are the least
    // that will do.
    if (file.size() < 26)
        return {};
    // STREAMINFO follows "fLaC" and its four-byte block header; its 36-bit total sample count
    // takes the low four bits of body byte 13 and bytes 14 to 17.
    auto* body = file.data() + 8;
    // The high four bits of this byte belong to the sample size and must survive. A total of
    // 100,000,000 is 0x05f5e100: zero goes into the low four bits here, and 05 f5 e1 00 into the
    // next four bytes. A total of 0 means that the length is unknown.
    body[13] = static_cast<unsigned char>((body[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        body[14 + i] = static_cast<unsigned char>((total >> (24 - 8 * i)) & 0xff);
    return file;
}

// An MP3 whose Xing header says `frames` MPEG frames.
Bytes withXingFrames(Bytes file, std::uint32_t frames)
{
    // Four flag bytes follow the tag, and the lowest bit of the last one says that a frame count
    // is present. Without that bit the four bytes at offset 8 would mean something else, so the
    // file is given up.
    const size_t xing = sndfixtures::find(file, "Xing");
    if (xing + 12 > file.size() || (file[xing + 7] & 1) == 0)
        return {};
    // Big-endian: 122,000 is written as 00 01 dc 90. At 1,152 samples a frame that claims
    // 140,544,000 samples, or 2,928 s at 48 kHz, for one second of audio.
    for (int i = 0; i < 4; ++i)
        file[xing + 8 + static_cast<size_t>(i)] = static_cast<unsigned char>((frames >> (24 - 8 * i)) & 0xff);
    return file;
}

// An MP3 with MPEG sync words written over its frames at fixed-seed places.
Bytes withSyncWords(Bytes file)
{
    if (file.size() < 2048)
        return {};
    juce::Random random(0x5eed);
    for (int i = 0; i < 200; ++i)
    {
        // Leaves the first 512 bytes alone, and so the start of the stream, and keeps both bytes
        // inside the file: for 2,048 bytes the positions run from 512 to 2,039.
        const auto at = static_cast<size_t>(512 + random.nextInt(static_cast<int>(file.size()) - 520));
        // 0xff 0xfb is how an MPEG-1 Layer III header without a CRC begins, so a decoder that
        // searches for a frame finds many false starts.
        file[at] = 0xff;
        file[at + 1] = 0xfb;
    }
    return file;
}

// An MP3 with random bytes of its frames changed (the first frames, headers and side information
// included): damaged intensity-stereo scale factors sent the decoder before past its arrays.
Bytes withChangedFrameBytes(Bytes file)
{
    if (file.size() < 2048)
        return {};
    juce::Random random(0x17);
    // The value is between 1 and 255, so a step does change its byte. A place may be drawn twice,
    // so fewer than 400 bytes can differ in the end.
    for (int i = 0; i < 400; ++i)
        file[static_cast<size_t>(random.nextInt(static_cast<int>(file.size())))] ^= static_cast<unsigned char>(
            1 + random.nextInt(255));
    return file;
}

// An Opus file whose identification header asks for `gain` (Q7.8 dB) of output gain.
Bytes withOpusGain(Bytes file, std::int16_t gain)
{
    // The identification header has 19 bytes at least: the signature in the first eight, the
    // output gain at offsets 16 and 17, and the channel mapping family at 18.
    const size_t head = sndfixtures::find(file, "OpusHead");
    if (head + 19 > file.size())
        return {};
    // Little-endian, in 1/256 dB: 0x7fff is 32767 / 256, which rounds to the 128.0 dB named in the
    // expected message, and 20 * 256 is 20 dB.
    file[head + 16] = static_cast<unsigned char>(gain & 0xff);
    file[head + 17] = static_cast<unsigned char>((gain >> 8) & 0xff);
    for (const auto& page : sndfixtures::oggPages(file))
        if (page.start <= head && head < page.start + page.size)
            sndfixtures::refreshOggChecksum(file, page);
    return file;
}

// The Ogg file with its last page's granule position set to `granule`.
Bytes withLastGranule(Bytes file, std::int64_t granule)
{
    // The last page's granule position says where the stream ends, so changing it changes the
    // length that the file claims without touching the audio.
    const auto pages = sndfixtures::oggPages(file);
    if (pages.empty())
        return {};
    // The granule position takes bytes 6 to 13 of a page, lowest byte first. The checksum has to
    // be renewed afterwards, or the page would be dropped along with its claim.
    for (int i = 0; i < 8; ++i)
        file[pages.back().start + 6 + static_cast<size_t>(i)] = static_cast<unsigned char>((granule >> (8 * i)) & 0xff);
    sndfixtures::refreshOggChecksum(file, pages.back());
    return file;
}

// An Opus file whose identification header says `rate` in its informational input-rate field.
Bytes withOpusInputRate(Bytes file, std::uint32_t rate)
{
    const size_t head = sndfixtures::find(file, "OpusHead");
    if (head + 19 > file.size())
        return {};
    // The input rate is at offsets 12 to 15, lowest byte first. It records the rate before
    // encoding and does not affect decoding, so the case with 0 still expects the file to be read.
    for (int i = 0; i < 4; ++i)
        file[head + 12 + static_cast<size_t>(i)] = static_cast<unsigned char>((rate >> (8 * i)) & 0xff);
    // The identification header is in the first page of a file that holds a single stream, so that
    // page's checksum is the one to renew.
    sndfixtures::refreshOggChecksum(file, sndfixtures::oggPages(file).front());
    return file;
}

// The Ogg file with its first page's beginning-of-stream flag cleared.
Bytes withoutBeginningFlag(Bytes file)
{
    const auto pages = sndfixtures::oggPages(file);
    if (pages.empty())
        return {};
    // Byte 5 holds the page's flags, and the others are kept. A second link without this flag does
    // not announce itself, so a reader has to notice it by other means, such as its serial number.
    file[pages.front().start + 5] &= static_cast<unsigned char>(~0x02);
    sndfixtures::refreshOggChecksum(file, pages.front());
    return file;
}

// Sets the format and leaves the other fields as the struct starts them, the frame count among
// them: the cases that expect 480 frames rely on that starting value.
hostile::Wav wavOf(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    hostile::Wav spec;
    spec.channels = channels;
    spec.sampleRate = rate;
    spec.bitsPerSample = bits;
    return spec;
}

// The sample size is passed unsigned although AIFF stores it signed, so 0xffff arrives in the file
// as -1 bits.
hostile::Aiff aiffOf(std::uint16_t channels, std::uint16_t bits, bool withData)
{
    hostile::Aiff spec;
    spec.channels = channels;
    spec.bitsPerSample = bits;
    spec.withData = withData;
    return spec;
}

// A WAV whose RIFF size field says `size`.
Bytes withRiffSize(Bytes file, std::uint32_t size)
{
    // Bytes 4 to 7, lowest byte first. There is no length check: the argument must be a WAV with
    // its RIFF header.
    for (int i = 0; i < 4; ++i)
        file[4 + static_cast<size_t>(i)] = static_cast<unsigned char>((size >> (8 * i)) & 0xff);
    return file;
}

// An AIFF with a marker or comment chunk that declares `count` entries in a few bytes.
Bytes aiffWithCountChunk(const char* tag)
{
    auto file = hostile::aiff(aiffOf(2, 16, true));
    hostile::Bytes chunk;
    hostile::putTag(chunk, tag);
    // The chunk's size is honest: a two-byte count and 16 bytes of filler. The count alone lies,
    // so a reader that reserves or loops by it asks for 65,535 entries out of 16 bytes.
    hostile::putBig(chunk, 18, 4);
    hostile::putBig(chunk, 65535, 2);
    chunk.insert(chunk.end(), 16, 'x');
    // Offset 12 is right behind the FORM header and its type, so the chunk is met before COMM and
    // the samples.
    file.insert(file.begin() + 12, chunk.begin(), chunk.end());
    // The FORM size must grow by the 26 bytes put in, or the chunks at the end would lie outside
    // the form and the case would test a wrong size as well.
    const auto form = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + static_cast<size_t>(i)] = static_cast<char>((form >> (24 - 8 * i)) & 0xff);
    return toBytes(file);
}

// The body is taken as it is, so a LIST chunk's body has to start with its list type, as the one
// from labels does.
Bytes wavWithChunk(const std::string& tag, const std::string& body)
{
    auto spec = wavOf(2, 48000, 16);
    spec.chunks = {{tag, body}};
    return toBytes(hostile::wav(spec));
}

// A count and then 24 bytes for each point: 174,000 points make 4,176,004 bytes. Identifiers and
// sample positions both count up from 0, so no two points are alike.
std::string cuePoints(std::uint32_t count)
{
    hostile::Bytes body;
    hostile::putLittle(body, count, 4);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        hostile::putLittle(body, i, 4);
        hostile::putLittle(body, i, 4);
        hostile::putTag(body, "data");
        hostile::putLittle(body, 0, 4);
        hostile::putLittle(body, 0, 4);
        hostile::putLittle(body, i, 4);
    }
    return std::string(body.begin(), body.end());
}

// Each label takes 14 bytes: an eight-byte header, a four-byte identifier, and the text "a" with
// its terminating zero. The size of 6 is even, so no padding byte is needed. 200,000 labels make
// 2,800,004 bytes.
std::string labels(std::uint32_t count)
{
    hostile::Bytes body;
    hostile::putTag(body, "adtl");
    for (std::uint32_t i = 0; i < count; ++i)
    {
        hostile::putTag(body, "labl");
        hostile::putLittle(body, 6, 4);
        hostile::putLittle(body, i, 4);
        body.push_back('a');
        body.push_back(0);
    }
    return std::string(body.begin(), body.end());
}
} // namespace

// Builds the table in three parts: the hostile files, the ordinary or mildly damaged ones, and
// last the large ones, which are marked as not small. Nothing is encoded or written here, so the
// call itself is cheap; `scratch` must exist by the time the writers run.
std::vector<Case> allCases(const juce::File& scratch)
{
    // Copied into the recipes, which are still in use after this function has returned.
    const Fixtures fx{scratch};
    // The outer call takes a copy of the description and the recipe keeps it, so a variable
    // changed afterwards does not change a case already made.
    const auto wav = [](hostile::Wav spec) { return [spec] { return toBytes(hostile::wav(spec)); }; };
    const auto aiff = [](hostile::Aiff spec) { return [spec] { return toBytes(hostile::aiff(spec)); }; };
    const auto rate = [&](std::uint32_t hz) { return wav(wavOf(2, hz, 16)); };

    // With the samples ahead of COMM a reader meets the audio before it knows the format, and here
    // the format then says 0 bits.
    hostile::Aiff dataFirst = aiffOf(1, 0, true);
    dataFirst.dataFirst = true;
    hostile::Aiff claims = aiffOf(2, 16, false);
    claims.frames = 100000000;
    // The fields contradict each other: two channels of 65 bits, rounded up to nine bytes, at 2 Hz
    // make 36 bytes a second, not 2^30. A length worked out from one of them disagrees with a
    // length worked out from the others.
    hostile::Wav slow = wavOf(2, 2, 65);
    slow.byteRate = 1u << 30;
    // 480 frames of four bytes are 1,920 bytes; with bit 24 set the header claims 16,779,136, or
    // 4,194,784 frames. The case still expects 480.
    hostile::Wav flipped = wavOf(2, 48000, 16);
    flipped.claimedDataBytes = 1920 + (1 << 24);
    hostile::Wav rf64 = wavOf(2, 48000, 16);
    rf64.rf64 = true;
    rf64.claimedDataBytes = 400000000;
    // Starts from the RF64 above and raises the claim to 256 short of 2^63: adding an offset of
    // 256 or more to it overflows a signed 64-bit integer.
    hostile::Wav rf64Huge = rf64;
    rf64Huge.claimedDataBytes = 0x7fffffffffffff00LL;
    hostile::Wav masked = wavOf(2, 48000, 16);
    masked.extensible = true;
    masked.channelMask = 0x80000000u;
    // Taken from the masked WAV to stay extensible, but with the usual left and right mask, so
    // that the sub-format is the one odd thing about it.
    hostile::Wav unknownGuid = masked;
    unknownGuid.channelMask = 0x3;
    unknownGuid.format = 0x1234;
    // 0x607 has five bits set (0, 1, 2, 9 and 10), so one of the six channels has no speaker.
    hostile::Wav partialMask = wavOf(6, 48000, 16);
    partialMask.extensible = true;
    partialMask.channelMask = 0x607;
    hostile::Wav unfinished = wavOf(2, 48000, 16);
    unfinished.frames = 4800;
    hostile::Wav float16 = wavOf(2, 48000, 16);
    float16.format = 3;
    hostile::Wav empty = wavOf(2, 48000, 16);
    empty.frames = 0;
    // One channel of 32-bit floats, so the five values below are five frames, the number the case
    // expects. Finite values at both ends show whether the audio around the others survives.
    hostile::Wav nan = wavOf(1, 48000, 32);
    nan.format = 3;
    nan.samples = hostile::Bytes{};
    for (const float value : {0.5f, std::nanf(""), INFINITY, -INFINITY, -0.25f})
    {
        // Copied as raw bytes to keep NaN and the infinities exact. They go in with the machine's
        // byte order, which on a little-endian one is what a WAV holds.
        char raw[4];
        std::memcpy(raw, &value, 4);
        nan.samples->insert(nan.samples->end(), raw, raw + 4);
    }

    // A case for a file that must be turned down. The error text may be left empty or hold a part
    // of the message: several of the texts below stop in mid-sentence. There is no length to
    // state, hence -1.
    const auto refused = [](std::string id, std::string what, std::function<Bytes()> build, std::string error = {}) {
        return Case{std::move(id), std::move(what), Outcome::refused, -1, std::move(error), bytes(std::move(build))};
    };
    // A case for a file that must open. The length is in frames, and -1 is given where the case
    // does not commit to one, as for cut MP3s or those with encoder padding.
    const auto read = [](std::string id, std::string what, std::function<Bytes()> build, long long frames) {
        return Case{std::move(id), std::move(what), Outcome::read, frames, {}, bytes(std::move(build))};
    };
    // A case that states neither a length nor a message, for files where the table does not settle
    // whether they are read or refused.
    const auto safe = [](std::string id, std::string what, std::function<Bytes()> build) {
        return Case{std::move(id), std::move(what), Outcome::safe, -1, {}, bytes(std::move(build))};
    };
    const std::string notAudio = PluginAudioFileErrors::notAudio;
    const std::string streams = PluginAudioFileErrors::severalStreams;
    // The serial number is the same at each call, so joining two of these gives a chain whose
    // links cannot be told apart by it.
    const auto vorbis = [fx] { return fx.vorbis(2, 48000, 0x1111); };
    // A second of 44.1 kHz stereo MP3 from libsndfile's encoder.
    const auto mp3 = [fx] {
        return fx.encoded("fixture-44k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 1.0);
    };
    constexpr long long mp3JoinedFrames = -1;

    // Where a header lies about the length, the number given is what the file really holds: 48,000
    // for the FLAC that claims 10^8, and 480 for the RF64 that claims 400 MB.
    std::vector<Case> cases{
        refused("F1-aiff-65535-channels", "an AIFF whose COMM declares 65,535 channels", aiff(aiffOf(65535, 16, true))),
        refused("F4-aiff-0-bits-no-data", "an AIFF of 0 bits per sample without SSND", aiff(aiffOf(1, 0, false))),
        refused("F4-aiff-0-bits-data-first", "an AIFF of 0 bits per sample, SSND before COMM", aiff(dataFirst)),
        refused("F5-aiff-negative-bits", "an AIFF of -1 bits per sample", aiff(aiffOf(2, 0xffff, true))),
        refused("F5-aiff-2x32767-bits", "an AIFF of two channels of 32,767 bits", aiff(aiffOf(2, 32767, true))),
        refused("F5-wav-2-hz-huge-frames", "a WAV at 2 Hz with 65-bit samples and a byte rate of 2^30", wav(slow)),
        safe("F7-aiff-claims-100m-frames", "an AIFF whose COMM says 100 M frames, without SSND", aiff(claims)),
        safe("F3-vorbis-damaged-codebook", "a Vorbis file with one setup-header byte changed (checksum repaired)",
             [vorbis] { return damagedSetup(vorbis()); }),
        read("F6-wav-24-channels-20-ms", "a valid 24-channel WAV of 20 ms", wav(wavOf(24, 48000, 16)), 480),
        read(
            "F7-flac-claims-1e8-frames", "a FLAC of 48,000 frames whose STREAMINFO says 10^8",
            [fx] { return withFlacTotal(fx.flac(), 100000000); }, 48000),
        read("F7-rf64-ds64-400mb", "an RF64 of 480 frames whose ds64 says 400 MB", wav(rf64), 480),
        read("F7-wav-flipped-size", "a WAV of 480 frames whose data size has a flipped bit", wav(flipped), 480),
        safe("F9-wav-12-bits", "a WAV of 12 bits per sample", wav(wavOf(2, 48000, 12))),
        safe("F9-wav-20-bits", "a WAV of 20 bits per sample", wav(wavOf(2, 48000, 20))),
        safe("F9-wav-7-bits", "a WAV of 7 bits per sample", wav(wavOf(2, 48000, 7))),
        safe("F9-wav-1-bit", "a WAV of 8 channels of 1 bit", wav(wavOf(8, 48000, 1))),
        safe("F9-wav-64-bits", "a WAV of 64-bit integer samples", wav(wavOf(1, 48000, 64))),
        safe("F9-aiff-12-bits", "an AIFF of 12 bits per sample", aiff(aiffOf(2, 12, true))),
        refused("F14-wav-1-hz", "a WAV at 1 Hz", rate(1), "The sample rate 1 Hz is outside 16 Hz-2.8224 MHz."),
        refused("F14-wav-15-hz", "a WAV at 15 Hz", rate(15), "The sample rate 15 Hz is outside"),
        refused("F14-wav-2822401-hz", "a WAV at 2,822,401 Hz", rate(2822401), "The sample rate 2822401 Hz is outside"),
        refused("F14-wav-5644800-hz", "a WAV at 5.6448 MHz", rate(5644800), "The sample rate 5644800 Hz is outside"),
        refused("F14-wav-1-ghz", "a WAV at 1 GHz", rate(1000000000), "The sample rate 1000000000 Hz is outside"),
        read("F17-float-wav-non-finite", "a float WAV holding NaN and infinities", wav(nan), 5),
        read("F18-wav-no-frames", "a WAV of no frames", wav(empty), 0),
        read("F20-wav-mask-top-bit", "a WAVE_FORMAT_EXTENSIBLE WAV with channel mask 0x80000000", wav(masked), 480),
        refused(
            "G1-vorbis-behind-zero-byte", "a damaged-codebook Vorbis file behind one zero byte",
            [vorbis] { return joined(Bytes{0}, damagedSetup(vorbis())); }, notAudio),
        refused(
            "G1-vorbis-behind-id3", "a damaged-codebook Vorbis file behind a 10-byte ID3v2 header",
            [vorbis] {
                // The tag's declared size is 0, so the Vorbis stream starts right behind these ten
                // bytes.
                return joined(Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, damagedSetup(vorbis()));
            },
            notAudio),
        // The skeleton is passed by: the Vorbis stream behind it is read as F3's is.
        safe("G1-vorbis-behind-skeleton", "a damaged-codebook Vorbis file behind a skeleton BOS page",
             [vorbis] { return joined(skeletonPage(), damagedSetup(vorbis())); }),
        refused(
            "G2-chained-vorbis-damaged-second", "a Vorbis stream chained with a damaged-codebook one",
            [fx] { return joined(fx.vorbis(2, 48000, 1), damagedSetup(fx.vorbis(2, 48000, 2))); }, streams),
        refused(
            "G3-chained-vorbis-6-then-1", "a 6-channel Vorbis stream chained with a mono one",
            [fx] { return joined(fx.vorbis(6, 48000, 1), fx.vorbis(1, 48000, 2)); }, streams),
        refused(
            "G3-vorbis-twice", "one Vorbis file twice (cat a.ogg a.ogg)",
            [vorbis] { return joined(vorbis(), vorbis()); }, streams),
        // Its frames hold 48,000 frames of audio and the encoder's padding, which a header that lies
        // about the length no longer trims.
        read(
            "G4-mp3-xing-claims-122000-frames", "an MP3 whose Xing header says 122,000 frames",
            [fx] { return withXingFrames(fx.mp3(1.0), 122000); }, -1),
        read(
            "G4-flac-claims-1e8-frames", "a FLAC whose STREAMINFO says 10^8 frames",
            [fx] { return withFlacTotal(fx.flac(), 100000000); }, 48000),
        read(
            "G5-mp3-cut-short", "a 5 s MP3 cut at two thirds of its bytes",
            [fx] {
                auto file = fx.mp3(5.0);
                // Two thirds of the bytes, wherever that falls: the cut does not look for a frame
                // boundary, so the last frame may be incomplete.
                file.resize(file.size() * 2 / 3);
                return file;
            },
            -1),
        read(
            "G6-wav-riff-size-0", "a 0.1 s WAV whose RIFF size is 0",
            [] {
                auto spec = wavOf(2, 48000, 16);
                spec.frames = 4800;
                return withRiffSize(toBytes(hostile::wav(spec)), 0);
            },
            4800),
        read(
            "G6-wav-riff-size-before-fmt", "a WAV whose RIFF size ends before its format chunk",
            [] { return withRiffSize(toBytes(hostile::wav(wavOf(2, 48000, 16))), 4); }, 480),
        safe("G6-wav-unknown-subformat", "a WAVE_FORMAT_EXTENSIBLE WAV with a sub-format nobody knows",
             wav(unknownGuid)),
        refused(
            "G6-random-bytes", "random bytes",
            [] {
                juce::Random random(66);
                Bytes file(4096);
                for (auto& b : file)
                    b = static_cast<unsigned char>(random.nextInt(256));
                return file;
            },
            notAudio),
        refused(
            "G6-png", "the start of a PNG picture",
            [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}; },
            notAudio),
        refused(
            "G6-caf", "a CAF file",
            [fx] { return fx.encoded("fixture.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, 2, 0.1); }, notAudio),
        refused(
            "G7-chained-opus-2-then-6", "a stereo Opus stream chained with a 6-channel one",
            [fx] { return joined(fx.opus(2, 1), fx.opus(6, 2)); }, streams),
        refused(
            "G7-chained-vorbis-48k-then-44k", "a 48 kHz Vorbis stream chained with a 44.1 kHz one",
            [fx] { return joined(fx.vorbis(2, 48000, 1), fx.vorbis(2, 44100, 2)); }, streams),
        safe("G8-mp3-sprayed-sync-words", "an MP3 with sync words written over its frames",
             [fx] { return withSyncWords(fx.mp3(2.0)); }),
        safe("G17-mp3-changed-frame-bytes", "a joint-stereo MP3 with 400 random bytes of its frames changed",
             [fx] { return withChangedFrameBytes(fx.mp3(2.0)); }),
        refused(
            "G8-opus-gain-raised", "an Opus file whose header raises the output gain by 128 dB",
            [fx] { return withOpusGain(fx.opus(2, 1), 0x7fff); }, "The Opus file's output gain of 128.0 dB"),
        refused("G8-wav-float-16-bits", "a WAV of format 3 (float) with 16 bits per sample", wav(float16)),
        safe("G10-aiff-marks-65535", "an AIFF whose MARK chunk declares 65,535 markers",
             [] { return aiffWithCountChunk("MARK"); }),
        safe("G10-aiff-comments-65535", "an AIFF whose COMT chunk declares 65,535 comments",
             [] { return aiffWithCountChunk("COMT"); }),
        read("G11-rf64-ds64-near-2-63", "an RF64 of 480 frames whose ds64 data size is near 2^63", wav(rf64Huge), 480),
        read(
            "G13-wav-float64", "a 64-bit float WAV",
            [fx] { return fx.encoded("fixture.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, 2, 0.01); }, 480),
        read(
            "G13-aifc-fl64", "a 64-bit float AIFF-C",
            [fx] { return fx.encoded("fixture.aifc", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 48000, 2, 0.01); }, 480),
        read(
            "X-wav-bext-4-gib", "a valid WAV followed by a bext header that declares 0xfffffff0 bytes",
            [] {
                auto file = toBytes(hostile::wav(wavOf(2, 48000, 16)));
                // 0xfffffff0 with its lowest byte first. The file ends right after these eight
                // bytes and the RIFF size is not adjusted, so a reader that goes on to the chunk
                // is sent almost 4 GiB beyond the end.
                const unsigned char bext[] = {'b', 'e', 'x', 't', 0xf0, 0xff, 0xff, 0xff};
                file.insert(file.end(), bext, bext + sizeof(bext));
                return file;
            },
            480),
    };

    // Files other programs write, and damage inside checksummed pages: read whole or refused with
    // the reader's sentence.
    const std::vector<Case> ordinary{
        read(
            "ogg-vorbis-9-channels", "a 9-channel Vorbis file (no speaker order beyond eight)",
            [fx] { return fx.vorbis(9, 48000, 0x99); }, -1),
        read(
            "ogg-opus-16-channels", "a 16-channel Opus file (mapping family 255)", [fx] { return fx.opus(16, 0x16); },
            -1),
        read(
            "flac-total-understated", "a FLAC of 48,000 frames whose STREAMINFO says 1,000",
            [fx] { return withFlacTotal(fx.flac(), 1000); }, 48000),
        read(
            "ogg-vorbis-last-granule-1", "a Vorbis file whose last page's granule position is 1",
            [vorbis] { return withLastGranule(vorbis(), 1); }, -1),
        read(
            "mp3-joined", "two MP3 files joined with cat", [fx] { return joined(fx.mp3(0.5), fx.mp3(0.5)); }, -1),
        read(
            "opus-input-rate-0", "an Opus file whose informational input rate is 0",
            [fx] { return withOpusInputRate(fx.opus(2, 7), 0); }, -1),
        refused(
            "ogg-chained-second-without-bos", "two Vorbis links, the second one's first page without its flag",
            [fx] { return joined(fx.vorbis(2, 48000, 1), withoutBeginningFlag(fx.vorbis(2, 48000, 2))); }, streams),
        read(
            "ogg-vorbis-behind-skeleton", "a Vorbis file behind a skeleton stream's first page",
            [vorbis] { return joined(skeletonPage(), vorbis()); }, -1),
        read(
            "wav-sizes-0", "a WAV of 4,800 frames whose RIFF and data sizes are 0",
            [unfinished] {
                auto file = toBytes(hostile::wav(unfinished));
                // Offset 4 is the RIFF size and offset 40 the data size. This holds for the plain
                // 44-byte header (12 bytes of RIFF, 24 of format chunk, 8 of data chunk header);
                // an extra chunk before the data would move the second one.
                std::fill_n(file.begin() + 4, 4, 0);
                std::fill_n(file.begin() + 40, 4, 0);
                return file;
            },
            4800),
        read(
            "mp3-zeros-after-id3", "an MP3 behind an ID3 tag and 2,000 zero bytes",
            [fx] {
                // The tag declares ten bytes, which the resize below adds together with 2,000
                // zeros that belong to neither the tag nor the audio. The first frame is therefore
                // not where the tag's size says, but 2,020 bytes into the file.
                Bytes tag{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10};
                tag.resize(tag.size() + 10 + 2000, 0);
                return joined(tag, fx.mp3(0.5));
            },
            -1),
        safe("opus-gain-raised-20-db", "an Opus file whose header raises the output gain by 20 dB",
             [fx] { return withOpusGain(fx.opus(2, 1), 20 * 256); }),
        refused(
            "wav-g721", "a G.721 ADPCM WAV",
            [fx] { return fx.encoded("fixture-g721.wav", SF_FORMAT_WAV | SF_FORMAT_G721_32, 8000, 1, 0.1); },
            "The WAV file's audio is G.721 ADPCM"),
        read("wav-extensible-mask-0x607", "a 6-channel extensible WAV whose speaker mask names five", wav(partialMask),
             480),
        refused(
            "J1-vorbis-codebook-8m-entries", "a Vorbis file whose setup gains an ordered codebook of 2^23 - 1 entries",
            [vorbis] { return vorbisWithCodebooks(vorbis(), {vorbisfixtures::orderedCodebook((1u << 23) - 1, 1, 0)}); },
            "The Ogg Vorbis file's setup header declares a codebook of 8388607 entries"),
        refused(
            "J1-vorbis-60-lattice-codebooks",
            "a Vorbis file whose setup gains 60 lattice codebooks of 2^19 - 1 entries x 31 dimensions",
            [vorbis] {
                // A codebook of 524,287 entries in 31 dimensions unfolds to 16,252,897 values, and
                // there are 60 of them, while the ordered form takes little room in the file. The
                // refusal has to come before they are unfolded.
                return vorbisWithCodebooks(vorbis(), std::vector<vorbisfixtures::Codebook>(
                                                         60, vorbisfixtures::orderedCodebook((1u << 19) - 1, 31, 1)));
            },
            "The Ogg Vorbis file's setup header declares a codebook of 524287 entries"),
        refused(
            "J1-vorbis-lattice-codebook-without-dimensions",
            "a Vorbis file whose setup gains a lattice codebook of no dimensions (libvorbis looped for ever)",
            [vorbis] { return vorbisWithCodebooks(vorbis(), {vorbisfixtures::orderedCodebook(2, 0, 1)}); },
            PluginAudioFileErrors::damagedVorbisHeaders),
        refused(
            "J1-vorbis-62-residue-maps",
            "a Vorbis file whose setup gains 62 residues over one codebook of 65,536 entries x 16 dimensions "
            "(400 MB of partition maps from 10 kB)",
            [vorbis] {
                // Encoded once and kept, because both the setup header and the pages it goes back
                // into come from the same file.
                const auto file = vorbis();
                return vorbisfixtures::withSetup(
                    file, vorbisfixtures::withResidueMaps(vorbisfixtures::setupOf(file),
                                                          vorbisfixtures::orderedCodebook(65536, 16, 0), 62, 2));
            },
            "The Ogg Vorbis file's setup header declares codebooks and residue partition maps of "),
        read(
            "J1-vorbis-codebook-65536-entries", "a Vorbis file whose setup gains a codebook of 65,536 entries",
            [vorbis] { return vorbisWithCodebooks(vorbis(), {vorbisfixtures::orderedCodebook(65536, 1, 0)}); }, 24000),
        read(
            "J6-mp3-frame-header-names-48k", "a 44.1 kHz MP3 whose 20th frame header names 48 kHz",
            [mp3] { return withFrameRate(mp3(), 20, 1); }, 44100),
        read(
            "J6-mp3-8-frame-headers-name-48k", "a 44.1 kHz MP3 whose frames 10 to 17 name 48 kHz",
            [mp3] { return withFrameRate(mp3(), 10, 1, 8); }, 44100),
        read(
            "J6-mp3-64-kb-of-random-bytes-between-frames", "a 44.1 kHz MP3 with 64 kB of random bytes before frame 20",
            [mp3] { return withJunkBeforeFrame(mp3(), 20, 65536); }, 44100),
        read(
            "J7-mp3s-joined-across-70-kb-of-zeros", "two MP3s joined with 70 kB of zeros between them",
            [fx] { return joined(joined(fx.mp3(0.5), Bytes(70000, 0)), fx.mp3(0.5)); }, mp3JoinedFrames),
        read(
            "J7-mp3s-joined-across-a-200-mb-id3-tag", "two MP3s joined with an ID3v2 tag that declares 200 MB",
            [fx] { return joined(joined(fx.mp3(0.5), lyingId3Tag(200000000)), fx.mp3(0.5)); }, mp3JoinedFrames),
        read(
            "K1-mp3-stray-byte-after-its-first-frame", "a 44.1 kHz MP3 with a random byte between its first two frames",
            [mp3] { return withJunkBeforeFrame(mp3(), 1, 1); }, 44100),
        read(
            "K1-mp3-stray-byte-before-its-first-frame", "a 44.1 kHz MP3 with a random byte before its first frame",
            [mp3] { return withJunkBeforeFrame(mp3(), 0, 1); }, 44100),
        read(
            "K3-mp3-9-false-frames", "a 44.1 kHz MP3 with 9 false frames (a header, random data) before frame 20",
            [mp3] { return withFalseFramesBefore(mp3(), 20, 9); }, 44100),
        read(
            "K3-mp3-cut-inside-a-frame", "a 44.1 kHz MP3 cut 100 bytes into its frame 20",
            [mp3] {
                auto file = mp3();
                const auto frames = mpegFrames(file);
                // A second at 44.1 kHz has about 38 frames, so frame 20 is there. If it were not,
                // the size of 0 would make the writer report failure instead of passing on an
                // uncut file.
                file.resize(frames.size() > 20 ? frames[20] + 100 : 0);
                return file;
            },
            -1),
        read(
            "J9-flac-frame-damaged", "a FLAC of 48,000 frames with a byte of its 5th frame's audio changed",
            [fx] { return withDamagedFlacFrame(fx.flac(), 4); }, 48000),
        read(
            "flac-first-frame-damaged", "a FLAC of 48,000 frames with a byte of its first frame's audio changed",
            [fx] { return withDamagedFlacFrame(fx.flac(), 0); }, 48000),
        read(
            "flac-last-frame-damaged", "a FLAC of 48,000 frames with a byte of its last frame's audio changed",
            [fx] { return withDamagedLastFlacFrame(fx.flac()); }, 48000),
        read(
            "flac-no-total-first-frames-damaged",
            "a FLAC of 48,000 frames without a total with a byte of its first two frames' audio changed",
            [fx] { return withFlacTotal(withDamagedFlacFrame(withDamagedFlacFrame(fx.flac(), 0), 1), 0); }, 48000),
        read(
            "flac-no-total-last-frame-damaged",
            "a FLAC of 48,000 frames without a total with a byte of its last frame's audio changed",
            [fx] { return withFlacTotal(withDamagedLastFlacFrame(fx.flac()), 0); }, 48000 - 2944),
    };
    cases.insert(cases.end(), ordinary.begin(), ordinary.end());

    // Large ones: built for the test, not kept as regression files.
    Case cues = safe("G10-wav-174000-cues", "a WAV with 174,000 cue points",
                     [] { return wavWithChunk("cue ", cuePoints(174000)); });
    // The labels come without the cue points they refer to, so this exercises the list alone.
    Case marks = safe("G10-wav-200000-labels", "a WAV with a LIST/adtl chunk of 200,000 labels",
                      [] { return wavWithChunk("LIST", labels(200000)); });
    Case zeros = read(
        "G14-wav-64-mb-zero-tail", "a 0.2 s WAV followed by 64 MB of zeros",
        [] {
            auto spec = wavOf(2, 48000, 16);
            spec.frames = 9600;
            auto file = toBytes(hostile::wav(spec));
            // 67,108,864 zeros behind the data chunk, whose size still says 38,400 bytes. The
            // expected 9,600 frames leave the tail out; zeros read as chunk headers have size 0,
            // so a reader that walks them moves on by just eight bytes at a time.
            file.resize(file.size() + (64u << 20), 0);
            return file;
        },
        9600);
    // A RIFF data size cannot say more than 0xffffffff: the data runs to the end of the file.
    Case sparse{"G14-sparse-5-gb-wav",
                "a sparse 5 GB WAV whose data size is 0xffffffff",
                Outcome::opens,
                ((5LL << 30) - 44) / 4,
                {},
                [](const juce::File& file) {
                    // Written directly rather than through bytes, so that 5 GB are not built in
                    // memory. The header and 16 frames go to disk, and truncate then extends the
                    // file with a hole that takes up next to no space. The expected length is all
                    // behind the 44-byte header, in frames of four bytes: 1,342,177,269.
                    auto spec = wavOf(2, 48000, 16);
                    spec.frames = 16;
                    spec.claimedDataBytes = 0xffffffffLL;
                    const auto head = toBytes(hostile::wav(spec));
                    return sndfixtures::writeBytes(file, head)
                           && ::truncate(file.getFullPathName().toRawUTF8(), 5LL << 30) == 0;
                }};
    for (Case* big : {&cues, &marks, &zeros, &sparse})
    {
        // Set before the copy goes into the table, since a change afterwards would not reach it.
        big->small = false;
        cases.push_back(*big);
    }
    return cases;
}

// Offsets of the MPEG-1 Layer III frames, found by stepping from header to header by the length
// each implies. The walk stops at the first place without a valid header, so it does not see
// beyond junk, zeros or a second tag. The last frame found may be cut short by the end of the
// file.
std::vector<size_t> mpegFrames(const Bytes& file)
{
    // Indexed by the header's four-bit bit-rate code and, below, its two-bit rate code. A zero
    // marks a code that gives no frame length, and it ends the walk.
    static constexpr int kbits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int rates[] = {44100, 48000, 32000, 0};
    size_t at = 0;
    // Steps over a leading ID3v2 tag: ten header bytes plus a size stored seven bits to a byte,
    // the coding that lyingId3Tag writes.
    if (file.size() > 10 && std::memcmp(file.data(), "ID3", 3) == 0)
        at = 10 + ((file[6] & 0x7fu) << 21 | (file[7] & 0x7fu) << 14 | (file[8] & 0x7fu) << 7 | (file[9] & 0x7fu));
    std::vector<size_t> frames;
    while (at + 4 <= file.size() && file[at] == 0xff && (file[at + 1] & 0xfe) == 0xfa)
    {
        const int kbit = kbits[file[at + 2] >> 4];
        const int frameRate = rates[(file[at + 2] >> 2) & 3];
        if (kbit == 0 || frameRate == 0)
            break;
        frames.push_back(at);
        // 1,152 samples at 1000 * kbit bits a second make 144000 * kbit / rate bytes, rounded
        // down, plus one when the padding bit is set. 128 kbit/s at 44.1 kHz gives 417 or 418
        // bytes, and at 48 kHz 384.
        at += static_cast<size_t>(144000 * kbit / frameRate + ((file[at + 2] >> 1) & 1));
    }
    return frames;
}

// Offsets of the FLAC frames that share the first one's block size and rate codes. FLAC frames do
// not state their length, so the bytes behind the metadata are searched for headers, and the
// header checksum sorts out chance matches.
std::vector<size_t> flacFrames(const Bytes& file)
{
    size_t at = 4;
    // Steps over the metadata blocks. The top bit of a block's first byte marks the last one, and
    // the next three bytes are its length without the four-byte header: a STREAMINFO of 34 bytes
    // moves the position from 4 to 42.
    for (bool last = false; !last && at + 4 <= file.size();)
    {
        last = (file[at] & 0x80) != 0;
        at += 4 + (static_cast<size_t>(file[at + 1]) << 16 | static_cast<size_t>(file[at + 2]) << 8 | file[at + 3]);
    }
    // A frame header: sync, block size and rate codes, channels and sample size, the frame number
    // in UTF-8's coding, the block size or rate where their codes say they follow, and a CRC-8.
    const auto headerAt = [&file](size_t i) {
        // The mask lets both 0xf8 and 0xf9 through, for fixed and variable block sizes. Six bytes
        // are the shortest header there is: four fixed, one of frame number and the CRC-8.
        if (i + 6 > file.size() || file[i] != 0xff || (file[i + 1] & 0xfe) != 0xf8)
            return false;
        size_t end = i + 4;
        const unsigned lead = file[end];
        // The first byte of the frame number tells how many bytes it takes: frame 5 is the single
        // byte 0x05, and frame 200 is c3 88, two bytes.
        end += lead < 0x80    ? 1
               : lead >= 0xfe ? 7
               : lead >= 0xfc ? 6
               : lead >= 0xf8 ? 5
               : lead >= 0xf0 ? 4
               : lead >= 0xe0 ? 3
                              : 2;
        const unsigned blockCode = file[i + 2] >> 4, rateCode = file[i + 2] & 15;
        // Block code 6 puts one more byte into the header and code 7 two; rate code 12 adds one,
        // and codes 13 and 14 two. They must be counted, or the checksum would be looked for in
        // the wrong place.
        end += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
        end += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
        // `end` is now where the CRC-8 is, so that byte has to be inside the file too.
        if (end >= file.size())
            return false;
        // CRC-8 with polynomial 0x07, starting from 0 and taking the highest bit first, over the
        // header from its sync code up to the checksum.
        unsigned crc = 0;
        for (size_t b = i; b < end; ++b)
        {
            crc ^= file[b];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80u) != 0 ? ((crc << 1) ^ 0x07u) & 0xffu : (crc << 1) & 0xffu;
        }
        return crc == file[end];
    };
    std::vector<size_t> frames;
    // Audio can hold a sync code whose CRC-8 fits by chance, about one in 256, so a header must
    // also agree with the first one in its block size and rate byte. This drops a shorter last
    // frame as well: a FLAC of 48,000 samples in blocks of 4,096 gives eleven offsets, not twelve.
    for (size_t i = at; i + 4 <= file.size(); ++i)
        if (headerAt(i) && (frames.empty() || file[i + 2] == file[frames.front() + 2]))
            frames.push_back(i);
    return frames;
}
} // namespace hostileaudio
