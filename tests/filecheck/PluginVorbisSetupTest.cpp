#include "qel_common/audio/PluginVorbisSetup.h"

#include "qel_common/audio/PluginAudioFileReader.h"

#include "FileCheckFixtures.h"

#include "support/AudioFileChecks.h"
#include "support/AudioFileReading.h"
#include "support/SndfileFixtures.h"
#include "support/VorbisSetupFixtures.h"

#include <gtest/gtest.h>

// A Vorbis setup header states its codebooks' sizes in a few bytes, and libvorbis builds tables of
// those sizes when the file is opened: the codebooks are measured first, and a setup beyond what
// any encoder writes is refused with a sentence, before libvorbis sees it.
namespace
{
using sndfixtures::Bytes;
using vorbisfixtures::Codebook;
using vorbisfixtures::orderedCodebook;
using Cost = PluginVorbisSetupCost;

PluginAudioFileOpenResult openOggBytes(const Bytes& bytes)
{
    return openAudioFileReader(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), true));
}

// A lattice book (lookup type 1) of values^dimensions entries, coded one length per entry.
Codebook lattice(std::uint32_t values, std::uint32_t dimensions)
{
    Codebook book;
    book.dimensions = dimensions;
    book.entries = 1;
    for (std::uint32_t i = 0; i < dimensions; ++i)
        book.entries *= values;
    book.ordered = false;
    book.lookup = 1;
    return book;
}

// The Ogg Vorbis file with its setup header replaced is refused with one sentence holding
// `refusal`, or (nullptr) read whole to `frames` frames.
void expectOpenedAs(const Bytes& original, const Bytes& setup, const char* name, const char* refusal,
                    juce::int64 frames)
{
    ASSERT_FALSE(setup.empty());
    const auto bytes = vorbisfixtures::withSetup(original, setup);
    ASSERT_FALSE(bytes.empty());
    auto opened = openOggBytes(bytes);
    if (refusal != nullptr)
    {
        EXPECT_EQ(opened.reader, nullptr);
        EXPECT_EQ(opened.status, PluginAudioFileOpenStatus::refused);
        testsupport::expectOneSentence(opened.error, name);
        EXPECT_TRUE(opened.error.startsWith("The Ogg Vorbis file's ")) << opened.error;
        EXPECT_TRUE(opened.error.contains(refusal)) << opened.error;
        return;
    }
    ASSERT_NE(opened.reader, nullptr) << opened.error;
    const auto decoded = testsupport::readAll(*opened.reader);
    EXPECT_TRUE(decoded.readOk) << opened.reader->getReadError();
    EXPECT_EQ(decoded.length, frames);
}

std::vector<Codebook> times(int count, const Codebook& book)
{
    return std::vector<Codebook>(static_cast<size_t>(count), book);
}
} // namespace

// The table's first rows crashed every reader at open (100 MB on the stack) or took half a minute
// and 4 GB: they are refused, naming what the header declares. The last rows stay just within
// every bound and are read whole, as the file was before its setup grew.
TEST(VorbisSetup, CodebooksBeyondWhatEncodersWriteAreRefusedBeforeLibvorbisBuildsThem)
{
    fixtures::TempFolder folder;
    const auto ogg = folder.file("source.ogg");
    ASSERT_TRUE(sndfixtures::write(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, testsupport::tones(2, 48000, 0.5)));
    const auto original = sndfixtures::bytesOf(ogg);
    const auto setup = vorbisfixtures::setupOf(original);
    const auto before = measureVorbisSetup(setup.data(), setup.size());
    ASSERT_TRUE(before.parsed);
    juce::int64 frames = 0;
    {
        auto opened = openOggBytes(original);
        ASSERT_NE(opened.reader, nullptr) << opened.error;
        frames = testsupport::readAll(*opened.reader).length;
        ASSERT_GT(frames, 0);
    }
    // What the file's own books leave of each bound.
    const auto entriesLeft = static_cast<std::uint32_t>(Cost::mostEntries - before.entries);
    const auto valuesLeft = Cost::mostValues - before.values;

    Codebook sparse = orderedCodebook(60000);
    sparse.ordered = false;
    sparse.sparse = true;
    struct Row
    {
        const char* name;
        std::vector<Codebook> books;
        const char* refusal; // the sentence names this; nullptr: read whole
    };
    const Row rows[] = {
        {"one ordered book of 2^23 - 1 entries (70 bytes)",
         {orderedCodebook((1u << 23) - 1)},
         "declares a codebook of 8388607 entries, more than the 65536 that are read."},
        {"60 lattice books of 2^19 - 1 entries x 31 dimensions", times(60, orderedCodebook((1u << 19) - 1, 31, 1)),
         "declares a codebook of 524287 entries, more than the 65536 that are read."},
        {"one book more than 65,536 entries", {orderedCodebook(65537)}, "a codebook of 65537 entries"},
        {"17 books of 65,536 entries", times(17, orderedCodebook(65536)), "entries in all, more than the 1048576"},
        {"70 books of 4,096 entries x 16 dimensions", times(70, orderedCodebook(4096, 16)),
         "entries x dimensions in all, more than the 4194304"},
        {"a sparse book of 60,000 entries, then one of 2^23",
         {sparse, orderedCodebook(1u << 23)},
         "a codebook of 8388608 entries"},
        {"a lattice book of no dimensions (libvorbis searched its values for ever)",
         {lattice(2, 0)},
         "headers are damaged or missing."},
        {"one book of 65,536 entries", {orderedCodebook(65536)}, nullptr},
        {"books of 65,536 entries up to the bound of entries in all",
         [&] {
             auto books = times(static_cast<int>(entriesLeft / 65536), orderedCodebook(65536));
             if (entriesLeft % 65536 > 1)
                 books.push_back(orderedCodebook(entriesLeft % 65536));
             return books;
         }(),
         nullptr},
        {"lattice books up to the bound of entries x dimensions in all",
         times(static_cast<int>(valuesLeft / (4096 * 12)), lattice(2, 12)), nullptr},
        {"a sparse book of 60,000 entries and a lattice of 3^8", {sparse, lattice(3, 8)}, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        expectOpenedAs(original, vorbisfixtures::withCodebooks(setup, row.books), row.name, row.refusal, frames);
    }
}

// libvorbis builds a partition map for every residue from its classification book, and up to 64
// residues may name one book: a setup whose books were within every bound took 400 MB at open,
// from a 10 kB file. The maps count with the books; a few maps of a large book are still read.
TEST(VorbisSetup, ResiduePartitionMapsCountWithTheCodebooks)
{
    fixtures::TempFolder folder;
    const auto ogg = folder.file("source.ogg");
    ASSERT_TRUE(sndfixtures::write(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, testsupport::tones(2, 48000, 0.5)));
    const auto original = sndfixtures::bytesOf(ogg);
    const auto setup = vorbisfixtures::setupOf(original);
    juce::int64 frames = 0;
    {
        auto opened = openOggBytes(original);
        ASSERT_NE(opened.reader, nullptr) << opened.error;
        frames = testsupport::readAll(*opened.reader).length;
    }
    struct Row
    {
        const char* name;
        Codebook book;
        int residues, classifications;
        const char* refusal; // nullptr: read whole
    };
    const Row rows[] = {
        {"62 maps of 65,536 rows x 16 over one book of 65,536 entries x 16 dimensions", orderedCodebook(65536, 16), 62,
         2, "residue partition maps of "},
        {"16 maps of 65,536 rows x 4 over one book of 65,536 entries x 4 dimensions", orderedCodebook(65536, 4), 16, 16,
         "residue partition maps of "},
        {"62 maps of 64 rows over one book of 65,536 entries", orderedCodebook(65536, 1), 62, 64, nullptr},
        {"two maps of 65,536 rows x 16 over one book", orderedCodebook(65536, 16), 2, 2, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto grown = vorbisfixtures::withResidueMaps(setup, row.book, row.residues, row.classifications);
        const auto cost = measureVorbisSetup(grown.data(), grown.size());
        if (row.refusal == nullptr)
        {
            EXPECT_GT(cost.residuesTo, cost.residuesFrom);
            EXPECT_LE(cost.values, Cost::mostValues);
        }
        expectOpenedAs(original, grown, row.name, row.refusal, frames);
    }
}

// The codebooks of what encoders write are read whole (the walk keeps step with libvorbis to the
// last book), and stay far within every bound: libvorbis's encoder at every quality from -1 to
// 10, 1 to 8 channels, 8 to 96 kHz, and ffmpeg's own encoder.
TEST(VorbisSetup, EncodersSetupsAreReadWholeAndFarWithinTheBounds)
{
    fixtures::TempFolder folder;
    struct Made
    {
        juce::String name;
        int channels, rate;
        juce::StringArray command; // then the target's path and the source's; empty: ffmpeg's encoder
    };
    std::vector<Made> made;
    for (const int quality : {-1, 2, 6, 10})
        for (const int channels : {1, 2, 6, 8})
            for (const int rate : {8000, 48000, 96000})
                made.push_back({"oggenc q" + juce::String(quality) + " " + juce::String(channels) + " ch "
                                    + juce::String(rate) + " Hz",
                                channels,
                                rate,
                                {"oggenc", "-Q", "-q", juce::String(quality), "-o"}});
    made.push_back({"ffmpeg's vorbis encoder", 2, 44100, {}});
    juce::int64 largestBook = 0, entries = 0, values = 0;
    int index = 0;
    for (const auto& file : made)
    {
        SCOPED_TRACE(file.name.toStdString());
        const auto source = folder.file("source-" + juce::String(index) + ".wav");
        const auto target = folder.file("encoded-" + juce::String(index++) + ".ogg");
        ASSERT_TRUE(sndfixtures::write(source, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, file.rate,
                                       testsupport::tones(file.channels, file.rate, 0.1)));
        juce::StringArray command = file.command;
        if (command.isEmpty())
            command = {"ffmpeg",
                       "-nostdin",
                       "-v",
                       "error",
                       "-y",
                       "-i",
                       source.getFullPathName(),
                       "-c:a",
                       "vorbis",
                       "-strict",
                       "-2",
                       target.getFullPathName()};
        else
            command.addArray({target.getFullPathName(), source.getFullPathName()});
        ASSERT_TRUE(testsupport::runTool(command)) << command.joinIntoString(" ");
        const auto bytes = sndfixtures::bytesOf(target);
        const auto setup = vorbisfixtures::setupOf(bytes);
        const auto cost = measureVorbisSetup(setup.data(), setup.size());
        EXPECT_TRUE(cost.parsed);
        // The walk keeps step with libvorbis through the floors to the residues' end.
        EXPECT_GT(cost.residuesTo, cost.residuesFrom);
        EXPECT_GT(cost.residueRows, 0);
        EXPECT_TRUE(cost.refusal.isEmpty()) << cost.refusal;
        largestBook = std::max(largestBook, cost.largestBook);
        entries = std::max(entries, cost.entries);
        values = std::max(values, cost.values);
        auto opened = openOggBytes(bytes);
        ASSERT_NE(opened.reader, nullptr) << opened.error;
        EXPECT_TRUE(testsupport::readAll(*opened.reader).readOk);
    }
    std::printf("largest book %lld entries, at most %lld entries and %lld entries x dimensions a setup\n",
                static_cast<long long>(largestBook), static_cast<long long>(entries), static_cast<long long>(values));
    EXPECT_LE(largestBook * 8, Cost::mostBookEntries);
    EXPECT_LE(entries * 8, Cost::mostEntries);
    EXPECT_LE(values * 8, Cost::mostValues);
}
