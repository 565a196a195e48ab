#include "qel_common/audio/PluginAudioFileReader.h"

#include "qel_common/audio/PluginPcmHeader.h"
#include "qel_common/audio/PluginVorbisSetupCheck.h"
#include "qel_common/state/PluginValueTreeXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

namespace
{
// WAVE_FORMAT_EXTENSIBLE names speaker positions with bits 0 to 17; the others are reserved.
constexpr juce::uint32 namedSpeakerBits = 0x3ffffu;
// Offset of the channel mask in an extensible format chunk's body, and the body's least size.
constexpr juce::int64 channelMaskOffset = 20;
constexpr juce::uint32 extensibleFormatBytes = 40;
constexpr juce::uint16 extensibleFormatTag = 0xfffe;
// The largest sample JUCE's WAV and AIFF readers decode is 8 bytes wide; a frame is at most that
// for every channel a caller takes (JUCE's read buffer of 5,760 bytes holds several such frames).
constexpr juce::int64 largestSampleBytes = 8;
// No codec read here packs more frames into one byte of file: a FLAC frame of at least 8 bytes
// holds at most 65,535 frames, a Vorbis or Opus packet and its lacing byte hold at most a few
// thousand, an MP3 frame of at least 24 bytes 1,152. A longer declared length is a lie.
constexpr juce::int64 mostFramesPerFileByte = 8192;
bool sameTag(const char* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, 4) == 0;
}

// The stream a reader is built on. While `inspecting`, a four-byte read that returns the tag of
// a chunk JUCE's WAV reader would hand to a parser is judged by peeking at the chunk behind it,
// and a chunk that must not reach the reader reads as "JUNK". JUCE reads every chunk tag with
// InputStream::readInt, a single four-byte read; once the reader exists, sample reads pass
// through untouched (a four-byte audio frame can hold any bytes).
class GuardedAudioStream final : public juce::InputStream
{
public:
    GuardedAudioStream(std::unique_ptr<juce::InputStream> sourceStream, const PluginAudioFileReaderLimits& readerLimits)
        : source(std::move(sourceStream)), limits(readerLimits)
    {
        // Only RIFF and RF64 WAVE files are guarded; any other stream is read as it is.
        const auto start = source->getPosition();
        char header[12] = {};
        if (source->read(header, sizeof(header)) == static_cast<int>(sizeof(header)))
            riffWave = (sameTag(header, "RIFF") || sameTag(header, "RF64")) && sameTag(header + 8, "WAVE");
        source->setPosition(start);
    }

    void stopInspecting() noexcept { inspecting = false; }
    int getRefusedChannelCount() const noexcept { return refusedChannels; }
    int getSkippedChunkCount() const noexcept { return skippedChunks; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return source->setPosition(newPosition); }

    int read(void* destination, int bytes) override
    {
        const auto position = source->getPosition();
        const int count = source->read(destination, bytes);
        if (inspecting && riffWave && bytes == 4 && count == 4)
        {
            if (position == channelMaskPosition)
                clearUnnamedSpeakers(static_cast<char*>(destination));
            else
                judgeChunk(position, static_cast<char*>(destination));
        }
        return count;
    }

private:
    static void clearUnnamedSpeakers(char* mask)
    {
        const juce::uint32 named = juce::ByteOrder::littleEndianInt(mask) & namedSpeakerBits;
        for (int i = 0; i < 4; ++i)
            mask[i] = static_cast<char>((named >> (8 * i)) & 0xffu);
    }

    // `tag` was read at `position`; the chunk's 32-bit length follows it, then its body.
    void judgeChunk(juce::int64 position, char* tag)
    {
        const bool xmlChunk = sameTag(tag, "iXML") || sameTag(tag, "axml");
        // JUCE allocates the cue chunk's claimed length before reading it.
        const bool cueChunk = sameTag(tag, "cue ");
        const bool formatChunk = sameTag(tag, "fmt ");
        if (!xmlChunk && !cueChunk && !formatChunk)
            return;

        const auto resume = source->getPosition();
        bool hide = false;
        juce::uint32 length = 0;
        if (readUint32(position + 4, length))
        {
            if (formatChunk)
            {
                // Format tag (16 bits), then the channel count (16 bits).
                juce::uint32 formatAndChannels = 0;
                if (readUint32(position + 8, formatAndChannels))
                {
                    const int channels = static_cast<int>(formatAndChannels >> 16);
                    if (channels > limits.maxChannels)
                    {
                        refusedChannels = channels;
                        hide = true;
                    }
                    if ((formatAndChannels & 0xffffu) == extensibleFormatTag && length >= extensibleFormatBytes)
                        channelMaskPosition = position + 8 + channelMaskOffset;
                }
            }
            else if (static_cast<juce::int64>(length) > limits.maxMetadataBytes)
            {
                hide = true;
            }
            else if (xmlChunk)
            {
                hide = !xmlChunkIsSafe(position + 8, length);
            }
        }
        source->setPosition(resume);

        if (hide)
        {
            std::memcpy(tag, "JUNK", 4);
            if (!formatChunk)
                ++skippedChunks;
        }
    }

    bool readUint32(juce::int64 position, juce::uint32& value)
    {
        char bytes[4] = {};
        if (!source->setPosition(position) || source->read(bytes, 4) != 4)
            return false;
        value = juce::ByteOrder::littleEndianInt(bytes);
        return true;
    }

    // The reader parses the chunk's bytes up to the first zero byte (writers pad with zeros) as
    // UTF-8 text: that text must be clean UTF-8 and pass the nesting and instruction check.
    bool xmlChunkIsSafe(juce::int64 position, juce::uint32 length)
    {
        juce::MemoryBlock body;
        if (!source->setPosition(position))
            return false;
        source->readIntoMemoryBlock(body, static_cast<ssize_t>(length));
        const auto* bytes = static_cast<const char*>(body.getData());
        const auto* end = bytes + body.getSize();
        const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, body.getSize()));
        const int textBytes = static_cast<int>((zero != nullptr ? zero : end) - bytes);
        if (textBytes == 0)
            return true;
        if (!juce::CharPointer_UTF8::isValidString(bytes, textBytes))
            return false;
        return xmlTextSafeToParse(juce::String::fromUTF8(bytes, textBytes), limits.maxMetadataDepth);
    }

    std::unique_ptr<juce::InputStream> source;
    const PluginAudioFileReaderLimits limits;
    bool riffWave = false;
    bool inspecting = true;
    juce::int64 channelMaskPosition = -1;
    int refusedChannels = 0;
    int skippedChunks = 0;
};

juce::String rateText(double rate)
{
    return rate == std::floor(rate) ? juce::String(static_cast<juce::int64>(rate)) : juce::String(rate, 3);
}

PluginAudioFileOpenResult refusal(PluginAudioFileOpenStatus status, const juce::String& error,
                                  juce::uint64 channels = 0)
{
    PluginAudioFileOpenResult result;
    result.status = status;
    result.error = error;
    result.declaredChannels = static_cast<int>(
        std::min<juce::uint64>(channels, static_cast<juce::uint64>(std::numeric_limits<int>::max())));
    return result;
}

// The checks every reader's format passes, whatever the file type. The count is taken as the
// unsigned value JUCE holds: a 16-bit count of 65,535 read as signed and widened is 2^32 - 1,
// which as an int would be -1 and pass any upper limit.
std::optional<PluginAudioFileOpenResult> refuseFormat(juce::uint64 channels, double rate,
                                                      const PluginAudioFileReaderLimits& limits)
{
    using Status = PluginAudioFileOpenStatus;
    if (channels == 0)
        return refusal(Status::refused, PluginAudioFileErrors::noChannels);
    if (channels > static_cast<juce::uint64>(juce::jmax(limits.maxChannels, 0)))
        return refusal(Status::tooManyChannels,
                       "The audio file declares " + juce::String(static_cast<juce::int64>(channels))
                           + " channels, more than the " + juce::String(limits.maxChannels) + " that are read.",
                       channels);
    if (!(rate >= pluginAudioFileMinimumRate && rate <= pluginAudioFileMaximumRate))
        return refusal(Status::refused, "The sample rate " + rateText(rate) + " Hz is outside 16 Hz-2.8224 MHz.",
                       channels);
    return std::nullopt;
}

// A WAV or AIFF header that JUCE's reader would decode unsafely, before that reader is built.
std::optional<PluginAudioFileOpenResult> refusePcmHeader(const PluginPcmHeader& header,
                                                         const PluginAudioFileReaderLimits& limits)
{
    using Status = PluginAudioFileOpenStatus;
    // Without a format chunk no reader opens the file.
    if (header.kind == PluginPcmHeader::Kind::other || !header.hasFormat)
        return std::nullopt;
    if (auto refused = refuseFormat(header.channels, header.sampleRate, limits))
        return refused;
    if (header.frameBytes < 1 || header.frameBytes > largestSampleBytes * limits.maxChannels)
        return refusal(Status::refused,
                       "The audio file's frames of " + juce::String(header.frameBytes) + " bytes cannot be decoded.",
                       header.channels);
    const juce::uint32 bits = header.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refusal(Status::refused,
                       "The audio file's " + juce::String(static_cast<juce::int32>(bits))
                           + " bits per sample cannot be decoded.",
                       header.channels);
    if (!header.hasData)
        return refusal(Status::refused, PluginAudioFileErrors::noData, header.channels);
    return std::nullopt;
}

// Tries the formats in their registration order; without a reader, says why.
PluginAudioFileOpenResult probeFormats(juce::AudioFormatManager& formats, GuardedAudioStream& guarded,
                                       const PluginAudioFileReaderLimits& limits,
                                       std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto start = guarded.getPosition();
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        reader.reset(formats.getKnownFormat(i)->createReaderFor(&guarded, false));
        if (reader == nullptr)
            guarded.setPosition(start);
    }
    if (reader != nullptr)
        return {};
    if (guarded.getRefusedChannelCount() > 0)
        return *refuseFormat(static_cast<juce::uint64>(guarded.getRefusedChannelCount()), pluginAudioFileMinimumRate,
                             limits);
    return refusal(PluginAudioFileOpenStatus::unreadable, PluginAudioFileErrors::unreadable);
}
} // namespace

PluginAudioFileOpenResult openAudioFileReader(juce::AudioFormatManager& formats,
                                              std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits)
{
    using Status = PluginAudioFileOpenStatus;
    if (stream == nullptr || formats.getNumKnownFormats() == 0)
        return refusal(Status::unreadable, PluginAudioFileErrors::unreadable);

    const juce::int64 streamBytes = stream->getTotalLength();
    const PluginPcmHeader header = readPcmHeader(*stream);
    if (auto refused = refusePcmHeader(header, limits))
        return std::move(*refused);
    if (checkVorbisSetup(*stream) == PluginVorbisSetup::damaged)
        return refusal(Status::refused, PluginAudioFileErrors::badVorbisSetup);

    // The formats are probed here rather than by the manager, so that the guard outlives a
    // failed probe and can tell why nothing opened; without a reader it deletes the stream.
    auto guarded = std::make_unique<GuardedAudioStream>(std::move(stream), limits);
    std::unique_ptr<juce::AudioFormatReader> reader;
    auto failed = probeFormats(formats, *guarded, limits, reader);
    if (reader == nullptr)
        return failed;

    // The reader owns the guarded stream, and through it the caller's stream.
    auto* guard = guarded.release();
    guard->stopInspecting();

    const juce::uint64 channels = reader->numChannels;
    if (auto refused = refuseFormat(channels, reader->sampleRate, limits))
        return std::move(*refused);
    if (reader->lengthInSamples < 0)
        return refusal(Status::refused, PluginAudioFileErrors::unreadable, channels);

    PluginAudioFileOpenResult result;
    result.skippedMetadataChunks = guard->getSkippedChunkCount();
    result.declaredChannels = static_cast<int>(channels);
    if (header.kind != PluginPcmHeader::Kind::other)
    {
        // The header's own arithmetic says what the data chunk holds; the rest is not played.
        const juce::int64 present = header.framesPresent();
        if (limits.cutLengthToData && reader->lengthInSamples > present)
        {
            result.clampedFrames = reader->lengthInSamples - present;
            reader->lengthInSamples = present;
        }
    }
    else if (streamBytes >= 0 && reader->lengthInSamples / mostFramesPerFileByte > streamBytes)
    {
        return refusal(Status::refused, PluginAudioFileErrors::tooLong, channels);
    }
    result.status = Status::opened;
    result.reader = std::move(reader);
    return result;
}

PluginAudioFileOpenResult openAudioFile(juce::AudioFormatManager& formats, const juce::File& file,
                                        const PluginAudioFileReaderLimits& limits)
{
    using Status = PluginAudioFileOpenStatus;
    std::error_code error;
    const auto type = std::filesystem::status(file.getFullPathName().toStdString(), error).type();
    if (type == std::filesystem::file_type::not_found || (error && type == std::filesystem::file_type::none))
        return refusal(Status::unreadable, PluginAudioFileErrors::notFound);
    if (type != std::filesystem::file_type::regular)
        return refusal(Status::refused, PluginAudioFileErrors::notRegular);
    return openAudioFileReader(formats, file.createInputStream(), limits);
}
