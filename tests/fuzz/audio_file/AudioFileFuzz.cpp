#include "fuzz/audio_file/AudioFileMutator.h"
#include "fuzz/support/FuzzTarget.h"
#include "support/HostileAudioFiles.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileErrors.h"
#include "qel_common/audio/PluginAudioFileReader.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

// The bytes as an audio file of any format, taken as the player takes a file: opened by the
// product's reader and read whole, in hops, into the player's buffer. Beyond "no crash, no leak"
// it checks what a user would see as wrong:
// - a refusal speaks one of the product's sentences, never a library's;
// - every channel has a place in the layout, and a WAV speaker mask's named channels keep their
//   roles;
// - an accepted Ogg file holds one stream of audio (a skeleton stream beside it is metadata), as
//   libogg itself counts the pages whose checksums hold, and Opus comes out at 48 kHz;
// - a compressed file read to the end has been decoded to its end: when the decoder stops at the
//   length a header declares, nearly all of the file's bytes must have been consumed (a header
//   that understates the audio cuts it silently);
// - samples stay within the reader's bound, and a lossy decoder's within a few dB of full scale;
// - the player's buffer is bounded by a multiple of the file's bytes: beyond it the player asks
//   before it allocates (and the target declines), so no header sizes an allocation;
// - frames that damage silenced were read (as silence), and the warning that says so is ours.
// Inputs are counted by how far they get (opened, decoded), per container, for scripts/fuzz.

namespace
{
using Container = audiomutator::Container;

const char* prefixOf(Container container)
{
    switch (container)
    {
        case Container::ogg: return "ogg";
        case Container::flac: return "flac";
        case Container::mpeg: return "mpeg";
        case Container::other: break;
    }
    return "other";
}

void countAs(Container container, const char* stage)
{
    qelFuzz::count((std::string(prefixOf(container)) + "." + stage).c_str());
}

// With QEL_FUZZ_VERBOSE set, each input's outcome is printed, to sort findings by hand.
bool verbose()
{
    static const bool wanted = std::getenv("QEL_FUZZ_VERBOSE") != nullptr;
    return wanted;
}

void tell(const juce::String& line)
{
    if (verbose())
        std::fprintf(stderr, "%s\n", line.toRawUTF8());
}

// ---- The product's sentences ----

// A sentence matches a form when it is the form with each '#' standing for one word or number (no
// spaces) and each '*' for any text.
bool matchesForm(const char* sentence, const char* form)
{
    if (*form == '\0')
        return *sentence == '\0';
    if (*form == '#' || *form == '*')
    {
        for (const char* end = sentence + 1; end[-1] != '\0' && (*form == '*' || end[-1] != ' '); ++end)
            if (matchesForm(end, form + 1))
                return true;
        return false;
    }
    return *sentence == *form && matchesForm(sentence + 1, form + 1);
}

// Every sentence the reader and the player refuse or fail a file with. A new sentence of the
// product's fails this check until it is added here: the list is how the check tells the product's
// words from a library's. The player's refusal for memory is left out on purpose: the target asks
// it to put its question far below its memory limit, so a refusal means it never asked.
bool isProductSentence(const juce::String& sentence)
{
    using Errors = PluginAudioFileErrors;
    static const char* const forms[] = {
        Errors::unreadable,
        Errors::notAudio,
        Errors::notFound,
        Errors::notRegular,
        Errors::noChannels,
        Errors::moreThanItsBytes,
        Errors::severalStreams,
        Errors::wrongOggCodec,
        Errors::damagedVorbisHeaders,
        Errors::damagedOpusHeaders,
        Errors::tornOggPages,
        Errors::damagedOggPages,
        Errors::mpegFormatChange,
        Errors::flacFormatChange,
        "The Ogg Vorbis file's setup header declares * that are read.",
        PluginAudioFileData::tooLongText,
        PluginAudioFileData::outOfMemoryText,
        PluginAudioFileData::readFailedText,
        PluginAudioFileData::badFormatText,
        "The audio file declares # channels, more than the # that are read.",
        "The sample rate # Hz is outside 16 Hz-2.8224 MHz.",
        "The audio file is damaged: it decodes to a sample of #, beyond +-# (+# dBFS).",
        "The audio file could not be read from frame #.",
        "Not enough memory to read the # file.",
        "The # file could not be read.",
        "The FLAC file's stream information is damaged or missing.",
        "The MP3 file's first frames could not be decoded.",
        "The MP3 file is damaged: its frames could not be decoded.",
        "The Opus file's channel mapping (family #) is not one that is read.",
        "The Opus file's output gain of # dB is outside +-24 dB.",
        "The # file could not be read: its header is damaged or describes audio that is not read.",
        "The file starts like a # file but is not one.",
        "The # file's audio is *, which is not read; PCM, float, u-law, A-law, IMA and MS ADPCM and GSM 6.10 are.",
        "The WAV file could not be read: it ends inside its header.",
        "The WAV file could not be read: it holds more than # chunks before its audio.",
        "The WAV file could not be read: its format chunk is damaged.",
        "The WAV file could not be read: it has no format chunk.",
        "The WAV file could not be read: it has no data chunk.",
    };
    const std::string text = sentence.toStdString();
    return std::any_of(std::begin(forms), std::end(forms),
                       [&text](const char* form) { return matchesForm(text.c_str(), form); });
}

// The damage warning: empty without damage, else one sentence of what was silenced, skipped, lost
// short of a declared total (or else that the end cut a frame) and lost at an end no total
// declares, in that order, joined by ", and ".
bool isDamageWarning(const juce::String& warning, bool silenced, bool skipped, bool endsShort, bool endsInsideFrame,
                     bool lostAtEnd)
{
    juce::StringArray parts;
    if (silenced)
        parts.add("# frames (# s) could not be decoded and are read as silence");
    if (skipped)
        parts.add("# # of junk between its frames # skipped");
    if (endsShort)
        parts.add("it ends # frames (# s) short of the # its header declares");
    else if (endsInsideFrame)
        parts.add("it ends partway through a frame");
    if (lostAtEnd)
        parts.add("the frames after # (# s) could not be decoded and are left out");
    const auto form = parts.isEmpty() ? juce::String()
                                      : "The audio file is damaged: " + parts.joinIntoString(", and ") + ".";
    return matchesForm(warning.toRawUTF8(), form.toRawUTF8());
}

// ---- An MP3 or a FLAC read in other blocks ----

// Whether the bytes, opened again, settled and read in blocks of one MPEG frame's length, give
// the player's read: the same frames and damage, or the same failure.
bool readsAlike(const std::uint8_t* data, std::size_t size, const PluginAudioFileData& played, bool playedOk)
{
    auto again = openAudioFileReader(std::make_unique<juce::MemoryInputStream>(data, size, false));
    if (again.reader == nullptr)
        return false;
    auto& reader = *again.reader;
    constexpr int request = 1152;
    juce::AudioBuffer<float> block(static_cast<int>(reader.numChannels), request);
    bool ok = reader.settleLength();
    for (juce::int64 at = 0; ok && at < reader.lengthInSamples; at += request)
    {
        ok = reader.read(&block, 0, request, at, true, true);
        const int valid = static_cast<int>(std::min<juce::int64>(request, reader.lengthInSamples - at));
        for (int c = 0; ok && c < block.getNumChannels() && at + valid <= played.samples.getNumSamples(); ++c)
            if (std::memcmp(block.getReadPointer(c), played.samples.getReadPointer(c, static_cast<int>(at)),
                            static_cast<std::size_t>(valid) * sizeof(float))
                != 0)
                return false;
    }
    if (!ok || !playedOk)
        return ok == playedOk && reader.getReadError() == played.readError;
    return reader.lengthInSamples == played.lengthInSamples;
}

// ---- An Ogg file as libogg sees it ----

struct OggView
{
    int audioStreams = 0; // serial numbers of version-0 pages whose checksums hold, a skeleton's aside
    bool opus = false;    // the first audio stream starts with an Opus identification header
};

OggView oggView(const std::uint8_t* data, std::size_t size)
{
    OggView view;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    if (char* buffer = ogg_sync_buffer(&sync, static_cast<long>(size)))
    {
        std::memcpy(buffer, data, size);
        ogg_sync_wrote(&sync, static_cast<long>(size));
    }
    std::vector<long> audio;
    std::vector<long> skeletons;
    ogg_page page;
    for (long got; (got = ogg_sync_pageseek(&sync, &page)) != 0;)
    {
        // A page of another version than 0 is no Ogg page: libogg's sync layer returns it, its
        // streams (and so the reader) take none, and a mutated false capture pattern makes one.
        if (got < 0 || ogg_page_version(&page) != 0)
            continue;
        const long serial = ogg_page_serialno(&page);
        if (std::find(audio.begin(), audio.end(), serial) != audio.end()
            || std::find(skeletons.begin(), skeletons.end(), serial) != skeletons.end())
            continue;
        const auto startsWith = [&page](const char* tag, long bytes) {
            return page.body_len >= bytes && std::memcmp(page.body, tag, static_cast<std::size_t>(bytes)) == 0;
        };
        if (ogg_page_bos(&page) != 0 && startsWith("fishead", 8))
        {
            skeletons.push_back(serial);
            continue;
        }
        if (audio.empty())
            view.opus = ogg_page_bos(&page) != 0 && startsWith("OpusHead", 8);
        audio.push_back(serial);
    }
    ogg_sync_clear(&sync);
    view.audioStreams = static_cast<int>(audio.size());
    return view;
}

// ---- A WAV file's speaker mask ----

// The loudspeakers a WAVE_FORMAT_EXTENSIBLE header names for the file's first channels (as many
// as it has channels, at most): 0 without such a header.
int speakersNamed(const std::uint8_t* data, std::size_t size)
{
    const auto little = [data](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | data[at + static_cast<std::size_t>(i)];
        return value;
    };
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return 0;
    for (std::size_t at = 12; size - at >= 8;)
    {
        const std::uint32_t length = little(at + 4, 4);
        if (std::memcmp(data + at, "fmt ", 4) == 0)
        {
            if (length < 24 || size - at - 8 < 24 || little(at + 8, 2) != 0xfffe)
                return 0;
            // The 18 speaker positions of the mask; higher bits name none.
            const int named = std::popcount(little(at + 28, 4) & 0x3ffffu);
            return std::min(named, static_cast<int>(little(at + 10, 2)));
        }
        if (length > size - at - 8)
            return 0;
        at += 8 + length + (length & 1);
    }
    return 0;
}

// ---- Bounds ----

// What a decoder reads ahead of the frame it delivers, and the share of a file that may be
// neither audio nor read (tags and padding at its end).
constexpr std::size_t readAheadBytes = 4 << 10;
constexpr double unreadShare = 0.1;

// Before the player's buffer grows past this many bytes for each byte of the file (beyond the first
// buffer it takes for a compressed file), it asks, and the target declines: a header can make it
// ask, never make it allocate. More than any codec packs ordinary audio, less than a FLAC of
// silence.
constexpr juce::int64 bufferBytesPerFileByte = 1024;
// The player's first buffer for a compressed file: a million frames a channel, and a hop.
constexpr juce::int64 firstBufferBytesPerChannel = ((juce::int64{1} << 20) + 1024) * 4;
// A net below the question, for what asks nobody.
constexpr juce::int64 memoryLimitBytes = juce::int64{1} << 30;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Container container = audiomutator::containerOf(
        audiomutator::Bytes(data, data + std::min<std::size_t>(size, 1 << 16)));
    countAs(container, "inputs");
    auto opened = openAudioFileReader(std::make_unique<juce::MemoryInputStream>(data, size, false));
    if (opened.reader == nullptr)
    {
        tell("refused: " + opened.error);
        qelFuzz::check(isProductSentence(opened.error));
        return 0;
    }
    countAs(container, "opened");
    auto& reader = *opened.reader;
    // Every channel has a place in the layout, and those a WAV speaker mask names keep their roles
    // (a channel it names none for is a discrete one).
    const auto layout = reader.getChannelLayout();
    qelFuzz::check(layout.size() == static_cast<int>(reader.numChannels));
    int roles = 0;
    for (const auto type : layout.getChannelTypes())
        roles += type < juce::AudioChannelSet::discreteChannel0 ? 1 : 0;
    qelFuzz::check(roles >= speakersNamed(data, size));
    const bool ogg = reader.getFormatName() == "Ogg file";
    const bool lossy = ogg || reader.getFormatName() == "MP3 file";
    if (ogg)
    {
        const OggView view = oggView(data, size);
        qelFuzz::check(view.audioStreams == 1);
        qelFuzz::check(!view.opus || reader.sampleRate == 48000.0);
    }
    qelFuzz::check(!lossy || reader.getSampleBound() <= PluginAudioFileReader::lossySampleBound);

    PluginAudioFileData file;
    file.memoryLimitBytes = memoryLimitBytes;
    file.confirmAboveBytes = static_cast<juce::int64>(size) * bufferBytesPerFileByte
                             + firstBufferBytesPerChannel * static_cast<juce::int64>(reader.numChannels);
    bool asked = false;
    file.confirmLargeBuffer = [&asked](juce::int64, juce::int64, bool) {
        asked = true;
        return false;
    };
    constexpr int hop = 1024;
    const bool read = file.takeReaderFormat(reader, hop) && file.readSamples(reader, hop, 0, {});
    qelFuzz::check(file.samples.getNumChannels() * static_cast<juce::int64>(file.samples.getNumSamples())
                       * static_cast<juce::int64>(sizeof(float))
                   <= file.confirmAboveBytes);
    // An MP3 or a FLAC read as the capture and the host tool read it (a pass that settles the
    // length, then reads of one MPEG frame's length) gives what the player's hops gave, frame for
    // frame, or fails with the same sentence: what damage is silenced or refused does not depend on
    // the reads, nor on a decoder that took its reading back over damage.
    const bool playersOwnRefusal = file.readError == PluginAudioFileData::tooLongText
                                   || file.readError == PluginAudioFileData::outOfMemoryText;
    if ((reader.getFormatName() == "MP3 file" || reader.getFormatName() == "FLAC file") && !asked && !playersOwnRefusal)
        qelFuzz::check(readsAlike(data, size, file, read));
    if (!read)
    {
        tell(asked ? juce::String("declined: the player asked to grow its buffer") : "failed: " + file.readError);
        // Declined, the read ends as a cancelled one does, without a sentence.
        qelFuzz::check(asked ? file.readError.isEmpty() : isProductSentence(file.readError));
        return 0;
    }
    if (file.lengthInSamples > 0)
        countAs(container, "decoded");
    // What damage silenced was read, as silence, and it, the junk skipped and audio lost at the end
    // of a file whose header counts what was written are said in one of the product's sentences.
    qelFuzz::check(reader.getSilencedFrames() <= file.lengthInSamples);
    qelFuzz::check(isDamageWarning(reader.getDamageWarning(), reader.getSilencedFrames() > 0,
                                   reader.getSkippedJunkBytes() > 0, reader.getMissingFrames() > 0,
                                   reader.endsInsideFrame(), reader.lostFramesAtEnd()));
    if (reader.getSilencedFrames() > 0)
        countAs(container, "silenced");
    if (reader.lostFramesAtEnd())
        countAs(container, "lost-at-end");
    if (reader.getDeclaredLength() < 0)
        countAs(container, "no-total");
    if (verbose())
    {
        float peak = 0.0f;
        for (int c = 0; c < file.samples.getNumChannels(); ++c)
            peak = std::max(peak, file.samples.getMagnitude(c, 0, file.lengthInSamples));
        tell("read: " + juce::String(file.lengthInSamples) + " frames, " + juce::String(reader.sampleRate) + " Hz, "
             + layout.getDescription() + ", peak " + juce::String(peak, 3) + ", "
             + juce::String(juce::roundToInt(reader.getByteProgress() * 100.0)) + " % of the bytes decoded, "
             + juce::String(reader.getDeclaredLength()) + " frames declared");
    }

    // A decoder that stopped where the header said, with much of the file never read: the header
    // understates the audio. A decoder that found no more frames before or after that length has
    // read what audio there is: the bytes it left (junk, another format's pages) hide none. FLAC
    // is not asked: libFLAC decodes to the end of the stream whatever STREAMINFO's total says,
    // and the reader never ends a FLAC there (a total that understates reads every frame, as the
    // input tests show), so a FLAC read that ends at its total ended where libFLAC found no more.
    if (lossy && file.lengthInSamples == reader.getDeclaredLength())
    {
        const auto consumed = static_cast<std::size_t>(reader.getByteProgress() * static_cast<double>(size));
        qelFuzz::check(size - std::min(size, consumed)
                       <= readAheadBytes + static_cast<std::size_t>(unreadShare * static_cast<double>(size)));
    }

    // A lossy decoder's overshoot on full-scale audio stays within a few dB; beyond, the reader
    // fails the read.
    const float bound = lossy ? PluginAudioFileReader::lossySampleBound : PluginAudioFileReader::sampleBound;
    // Through the channel's pointer: a call per sample (getSample, its coverage hooks) took a
    // quarter of the time of a long file's execution.
    for (int c = 0; c < file.samples.getNumChannels(); ++c)
    {
        const float* channel = file.samples.getReadPointer(c);
        qelFuzz::check(std::none_of(channel, channel + file.lengthInSamples, [bound](float sample) {
            return std::isfinite(sample) && std::abs(sample) > bound;
        }));
    }
    return 0;
}

// Ogg, FLAC and MPEG files are mutated inside their pages and frames (checksums recomputed, a
// Vorbis setup given generated codebooks, an MPEG frame's header changed with its sync kept, junk
// and tags put between frames) three times in four; otherwise (and for every other file) libFuzzer
// mutates the bytes as they stand, which also reaches the checks of damaged pages and frames.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed)
{
    audiomutator::Random random(seed);
    if (random() % 4 != 0)
    {
        audiomutator::Bytes file(data, data + size);
        if (audiomutator::mutateInside(file, maxSize, random, LLVMFuzzerMutate))
        {
            std::copy(file.begin(), file.end(), data);
            return file.size();
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2, std::uint8_t* out,
                                                 std::size_t maxOutSize, unsigned int seed)
{
    audiomutator::Random random(seed);
    const auto made = audiomutator::crossOver(audiomutator::Bytes(data1, data1 + size1),
                                              audiomutator::Bytes(data2, data2 + size2), maxOutSize, random);
    std::copy(made.begin(), made.end(), out);
    return made.size();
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
    // Every format and a few layouts of each, and every codec libsndfile decodes inside WAV and
    // AIFF, short: a fuzzer mutates the headers and the first packets, and long files only slow
    // it down. The seeds/ folder adds what other tools write.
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
        {"ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 8000, 2},
        {"ms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 8000, 2},
        {"gsm610.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1},
        {"g721.wav", SF_FORMAT_WAV | SF_FORMAT_G721_32, 8000, 1},
        {"nms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_32, 8000, 1},
        {"ima4.aifc", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 8000, 2},
        {"gsm610.aifc", SF_FORMAT_AIFF | SF_FORMAT_GSM610, 8000, 1},
        {"dwvw24.aiff", SF_FORMAT_AIFF | SF_FORMAT_DWVW_24, 8000, 1},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8000, 1},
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
    // An Ogg file followed by 500 kB of capture patterns with a version other than 0: a page walk
    // that reread its window after each took minutes.
    Input falseCaptures = *std::find_if(made.seeds.begin(), made.seeds.end(),
                                        [](const Input& seed) { return seed.name == "vorbis.ogg"; });
    falseCaptures.name = "ogg-false-capture-patterns";
    for (int i = 0; i < 100000; ++i)
        falseCaptures.bytes += std::string("OggS\x01", 5);
    made.regressions.push_back(std::move(falseCaptures));
    scratch.deleteRecursively();
    return made;
}
