#include "fuzz/audio_file/AudioFileMutator.h"
#include "fuzz/audio_file/AudioFileMutatorParts.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginVorbisSetup.h"
#include "support/HostileAudioFiles.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"
#include "support/UniqueFolder.h"
#include "support/VorbisSetupFixtures.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

// The audio_file fuzz target's mutator, checked by the libraries behind the product's reader:
// what it makes of an Ogg or FLAC file must pass libogg's page checksums and libFLAC's frame
// checksums, and mostly still open, or the fuzzer tests the checksum checks and nothing behind
// them; its Vorbis setups must reach the codebook bounds, and its MP3s keep their sync.

namespace
{
using audiomutator::Bytes;

constexpr int mutants = 300;

// A stand-in for libFuzzer's byte mutation: a few bytes changed, or one inserted or erased.
std::size_t mutateSomeBytes(audiomutator::Random& random, std::uint8_t* data, std::size_t size, std::size_t maxSize)
{
    switch (random() % 3)
    {
        case 0:
            if (size < maxSize)
            {
                const std::size_t at = random() % (size + 1);
                std::memmove(data + at + 1, data + at, size - at);
                data[at] = static_cast<std::uint8_t>(random());
                return size + 1;
            }
            break;
        case 1:
            if (size > 1)
            {
                const std::size_t at = random() % size;
                std::memmove(data + at, data + at + 1, size - at - 1);
                return size - 1;
            }
            break;
        default: break;
    }
    for (std::size_t i = 0, n = 1 + random() % 4; i < n; ++i)
        data[random() % size] ^= static_cast<std::uint8_t>(1 + random() % 255);
    return size;
}

struct OggPages
{
    long skippedBytes = 0; // bytes libogg found in no page whose checksum holds
    std::set<long> serials;
};

OggPages readOggPages(const Bytes& file)
{
    OggPages result;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_page page;
    for (long got; (got = ogg_sync_pageseek(&sync, &page)) != 0;)
    {
        if (got < 0)
            result.skippedBytes -= got;
        else
            result.serials.insert(ogg_page_serialno(&page));
    }
    result.skippedBytes += sync.fill - sync.returned; // a torn page at the end
    ogg_sync_clear(&sync);
    return result;
}

struct FlacFrames
{
    int frames = 0;
    int errors = 0; // a header or subframe libFLAC cannot read, lost sync, a checksum that fails
};

// libFLAC's walk over the frames: each is read, subframes and checksums, but not decoded (a
// decoded sample beyond the frame's bit depth is reported as a checksum failure, too).
FlacFrames readFlacFrames(const Bytes& file)
{
    struct Reading
    {
        const Bytes& file;
        std::size_t at = 0;
        FlacFrames result;
    } reading{file, 0, {}};
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes, void* user) {
        auto& r = *static_cast<Reading*>(user);
        *bytes = std::min(*bytes, r.file.size() - r.at);
        std::memcpy(buffer, r.file.data() + r.at, *bytes);
        r.at += *bytes;
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
        ++static_cast<Reading*>(user)->result.errors;
    };
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                         &reading)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_metadata(decoder))
        while (FLAC__stream_decoder_get_state(decoder) != FLAC__STREAM_DECODER_END_OF_STREAM
               && FLAC__stream_decoder_skip_single_frame(decoder))
            ++reading.result.frames;
    FLAC__stream_decoder_delete(decoder);
    return reading.result;
}

Bytes fileOf(int format, int rate, int channels, std::uint32_t serial = 0)
{
    const auto folder = testsupport::uniqueTempFolder("qel-mutator-test");
    folder.createDirectory();
    const auto file = folder.getChildFile("seed");
    // Tones, which FLAC codes with predictors and Rice-coded residuals, where a changed bit moves
    // the end of the frame.
    sndfixtures::Channels samples;
    for (int c = 0; c < channels; ++c)
        samples.push_back(
            signals::multiTone(rate, {{110.0 * (c + 1), 0.3}, {1234.0, 0.05}}, signals::framesOf(0.3, rate)));
    auto bytes = sndfixtures::write(file, format, rate, samples) ? sndfixtures::bytesOf(file) : sndfixtures::Bytes{};
    folder.deleteRecursively();
    if (serial != 0 && !bytes.empty())
        sndfixtures::setOggSerial(bytes, serial);
    return Bytes(bytes.begin(), bytes.end());
}

bool opens(const Bytes& file)
{
    return openAudioFileReader(std::make_unique<juce::MemoryInputStream>(file.data(), file.size(), false)).reader
           != nullptr;
}

struct Case
{
    const char* name;
    int format;
    int rate;
    int channels;
};

const Case mutatedFiles[] = {
    {"Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
    {"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2},
    {"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
    {"FLAC 24-bit 5.1", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 6},
    {"FLAC 8-bit mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 8000, 1},
};

TEST(AudioFileMutatorTest, MutantsKeepTheirChecksumsAndMostStillOpen)
{
    for (const auto& c : mutatedFiles)
    {
        SCOPED_TRACE(c.name);
        const Bytes seed = fileOf(c.format, c.rate, c.channels);
        ASSERT_FALSE(seed.empty());
        const bool ogg = audiomutator::containerOf(seed) == audiomutator::Container::ogg;
        audiomutator::Random random(7);
        const auto mutateBytes = [&random](std::uint8_t* data, std::size_t size, std::size_t maxSize) {
            return mutateSomeBytes(random, data, size, maxSize);
        };
        int made = 0;
        int intact = 0;
        int opened = 0;
        for (int i = 0; i < mutants; ++i)
        {
            Bytes mutant = seed;
            if (!audiomutator::mutateInside(mutant, seed.size() * 2, random, mutateBytes))
                continue;
            ++made;
            EXPECT_LE(mutant.size(), seed.size() * 2);
            intact += ogg ? readOggPages(mutant).skippedBytes == 0 : readFlacFrames(mutant).errors == 0;
            opened += opens(mutant);
        }
        EXPECT_GE(made, mutants * 9 / 10);
        // Some mutations cut the file, put bytes between its pages, or give a FLAC frame a header
        // field or subframe no decoder reads, on purpose, and one FLAC mutation in six damages
        // frames with their checksums left failing (75 % of the other five sixths). A checksum
        // written wrong fails nearly every Ogg mutant; one written where the frame used to end,
        // instead of where its mutated subframes end, fails about half of the FLAC mutants.
        EXPECT_GE(intact, made * (ogg ? 85 : 62) / 100) << intact << " of " << made;
        EXPECT_GE(opened, made / (ogg ? 3 : 2)) << opened << " of " << made;
    }
}

// The FLAC frames the mutator damages on purpose are those, and only those, whose checksums
// libFLAC finds failing; a stream it renumbers by samples (variable block size) keeps every
// checksum and every frame.
TEST(AudioFileMutatorTest, FlacFramesDamagedOnPurposeFailAloneAndRenumberedOnesHold)
{
    const Bytes seed = fileOf(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2);
    const std::size_t count = audiomutator::parts::flacFrameCount(seed);
    ASSERT_GE(count, 4u);
    const auto intact = readFlacFrames(seed);
    ASSERT_EQ(intact.errors, 0);
    std::vector<std::pair<std::size_t, std::size_t>> picks;
    for (std::size_t frame = 0; frame < count; ++frame)
        picks.emplace_back(0, frame);
    const Bytes renumbered = audiomutator::parts::flacOfFrames({seed}, picks);
    const auto frames = readFlacFrames(renumbered);
    EXPECT_EQ(frames.errors, 0);
    EXPECT_EQ(frames.frames, intact.frames);
    for (const bool header : {false, true})
    {
        SCOPED_TRACE(header ? "headers" : "subframes");
        // Each damaged frame is one failure at least, and the frames around them still read.
        const auto damaged = readFlacFrames(audiomutator::parts::withDamagedFlacFrames(seed, {0, 2}, header));
        EXPECT_GE(damaged.errors, 2);
        EXPECT_EQ(damaged.frames, intact.frames - 2);
    }
}

TEST(AudioFileMutatorTest, CrossedOggFilesHoldBothStreamsInWholePages)
{
    const Bytes vorbis = fileOf(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, 0x1111);
    const Bytes opus = fileOf(SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 0x2222);
    audiomutator::Random random(11);
    int whole = 0;
    int twoStreams = 0;
    for (int i = 0; i < mutants; ++i)
    {
        const Bytes crossed = audiomutator::crossOver(vorbis, opus, 1 << 20, random);
        const auto pages = readOggPages(crossed);
        whole += pages.skippedBytes == 0;
        twoStreams += pages.skippedBytes == 0 && pages.serials.size() == 2;
    }
    EXPECT_GE(whole, mutants * 8 / 10);
    EXPECT_GE(twoStreams, mutants / 3);
}

TEST(AudioFileMutatorTest, CrossedFlacFilesKeepTheirFrameChecksums)
{
    const Bytes first = fileOf(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2);
    const Bytes second = fileOf(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2);
    audiomutator::Random random(13);
    int intact = 0;
    for (int i = 0; i < mutants; ++i)
        intact += readFlacFrames(audiomutator::crossOver(first, second, 1 << 20, random)).errors == 0;
    EXPECT_GE(intact, mutants * 8 / 10);
}

// Generated codebooks make setups that libvorbis builds tables from (the file opens with more books
// than its encoder wrote) and setups beyond each of the reader's bounds, all in whole pages; so do
// residues whose partition maps are large, read whole or beyond the bounds.
TEST(AudioFileMutatorTest, GeneratedVorbisSetupsReachEveryCodebookBound)
{
    const Bytes seed = fileOf(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2);
    const auto seedSetup = vorbisfixtures::setupOf(sndfixtures::Bytes(seed.begin(), seed.end()));
    const auto seedCost = measureVorbisSetup(seedSetup.data(), seedSetup.size());
    const int seedBooks = seedCost.books;
    audiomutator::Random random(17);
    const auto mutateBytes = [&random](std::uint8_t* data, std::size_t size, std::size_t maxSize) {
        return mutateSomeBytes(random, data, size, maxSize);
    };
    int grownAndOpened = 0, largeMapsOpened = 0;
    std::map<std::string, int> bounds;
    for (int i = 0; i < 3000; ++i)
    {
        Bytes mutant = seed;
        if (!audiomutator::mutateInside(mutant, 1 << 20, random, mutateBytes) || readOggPages(mutant).skippedBytes != 0)
            continue;
        const auto setup = vorbisfixtures::setupOf(sndfixtures::Bytes(mutant.begin(), mutant.end()));
        const auto cost = measureVorbisSetup(setup.data(), setup.size());
        for (const char* bound :
             {"a codebook of ", " entries in all", " entries x dimensions in all", "residue partition maps of "})
            bounds[bound] += cost.refusal.contains(bound) ? 1 : 0;
        const bool opened = cost.parsed && cost.books > seedBooks && opens(mutant);
        grownAndOpened += opened ? 1 : 0;
        largeMapsOpened += opened && cost.residueRows >= seedCost.residueRows + 4096 ? 1 : 0;
    }
    for (const auto& [bound, count] : bounds)
        EXPECT_GT(count, 0) << bound;
    EXPECT_GT(grownAndOpened, 20);
    EXPECT_GT(largeMapsOpened, 5);
}

// An MP3's mutants keep a frame header where the file starts (the sync and sizes that lead from
// one frame to the next are what byte mutations break), and most of them still open. Some are
// damaged near the start, where the opener looks for the stream (a stray byte, junk, a padding bit
// or false frames that tear the first frame from the next): most of those open too.
TEST(AudioFileMutatorTest, MpegMutantsKeepTheirSyncAndMostStillOpen)
{
    const Bytes seed = fileOf(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2);
    ASSERT_EQ(audiomutator::containerOf(seed), audiomutator::Container::mpeg);
    audiomutator::Random random(19);
    const auto mutateBytes = [&random](std::uint8_t* data, std::size_t size, std::size_t maxSize) {
        return mutateSomeBytes(random, data, size, maxSize);
    };
    int made = 0;
    int inSync = 0;
    int opened = 0;
    int tornStart = 0;
    int tornStartOpened = 0;
    for (int i = 0; i < mutants; ++i)
    {
        Bytes mutant = seed;
        if (!audiomutator::mutateInside(mutant, seed.size() * 4, random, mutateBytes))
            continue;
        ++made;
        inSync += audiomutator::containerOf(mutant) == audiomutator::Container::mpeg ? 1 : 0;
        const bool opensNow = opens(mutant);
        opened += opensNow ? 1 : 0;
        // The first two frames no longer follow one another in a file that still holds most.
        if (hostileaudio::mpegFrames(mutant).size() < 2 && mutant.size() > seed.size() / 2)
        {
            ++tornStart;
            tornStartOpened += opensNow ? 1 : 0;
        }
    }
    EXPECT_GE(made, mutants * 9 / 10);
    EXPECT_GE(inSync, made * 8 / 10) << inSync << " of " << made;
    EXPECT_GE(opened, made / 2) << opened << " of " << made;
    EXPECT_GE(tornStart, made / 50) << tornStart << " of " << made;
    EXPECT_GE(tornStartOpened, tornStart * 8 / 10) << tornStartOpened << " of " << tornStart;
}
} // namespace
