#include "qel_common/audio/PluginAudioFileReader.h"

#include "qel_common/state/PluginValueTreeXml.h"

#include <cstring>

namespace
{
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
            judgeChunk(position, static_cast<char*>(destination));
        return count;
    }

private:
    // `tag` was read at `position`; the chunk's 32-bit length follows it, then its body.
    void judgeChunk(juce::int64 position, char* tag)
    {
        const bool xmlChunk = sameTag(tag, "iXML") || sameTag(tag, "axml");
        // JUCE allocates the cue chunk's claimed length before reading it.
        const bool cueChunk = sameTag(tag, "cue ");
        const bool formatChunk = sameTag(tag, "fmt ");
        if (! xmlChunk && ! cueChunk && ! formatChunk)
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
                }
            }
            else if (static_cast<juce::int64>(length) > limits.maxMetadataBytes)
            {
                hide = true;
            }
            else if (xmlChunk)
            {
                hide = ! xmlChunkIsSafe(position + 8, length);
            }
        }
        source->setPosition(resume);

        if (hide)
        {
            std::memcpy(tag, "JUNK", 4);
            if (! formatChunk)
                ++skippedChunks;
        }
    }

    bool readUint32(juce::int64 position, juce::uint32& value)
    {
        char bytes[4] = {};
        if (! source->setPosition(position) || source->read(bytes, 4) != 4)
            return false;
        value = juce::ByteOrder::littleEndianInt(bytes);
        return true;
    }

    // The reader parses the chunk's bytes up to the first zero byte (writers pad with zeros) as
    // UTF-8 text: that text must be clean UTF-8 and pass the nesting and instruction check.
    bool xmlChunkIsSafe(juce::int64 position, juce::uint32 length)
    {
        juce::MemoryBlock body;
        if (! source->setPosition(position))
            return false;
        source->readIntoMemoryBlock(body, static_cast<ssize_t>(length));
        const auto* bytes = static_cast<const char*>(body.getData());
        const auto* end = bytes + body.getSize();
        const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, body.getSize()));
        const int textBytes = static_cast<int>((zero != nullptr ? zero : end) - bytes);
        if (textBytes == 0)
            return true;
        if (! juce::CharPointer_UTF8::isValidString(bytes, textBytes))
            return false;
        return xmlTextSafeToParse(juce::String::fromUTF8(bytes, textBytes), limits.maxMetadataDepth);
    }

    std::unique_ptr<juce::InputStream> source;
    const PluginAudioFileReaderLimits limits;
    bool riffWave = false;
    bool inspecting = true;
    int refusedChannels = 0;
    int skippedChunks = 0;
};
} // namespace

PluginAudioFileOpenResult openAudioFileReader(juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits)
{
    PluginAudioFileOpenResult result;
    if (stream == nullptr || formats.getNumKnownFormats() == 0)
        return result;

    // The formats are probed here rather than by the manager, so that the guard outlives a
    // failed probe and can tell why nothing opened.
    auto guarded = std::make_unique<GuardedAudioStream>(std::move(stream), limits);
    const auto start = guarded->getPosition();
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        reader.reset(formats.getKnownFormat(i)->createReaderFor(guarded.get(), false));
        if (reader == nullptr)
            guarded->setPosition(start);
    }

    if (reader == nullptr)
    {
        if (guarded->getRefusedChannelCount() > 0)
        {
            result.status = PluginAudioFileOpenStatus::tooManyChannels;
            result.declaredChannels = guarded->getRefusedChannelCount();
        }
        return result;
    }

    // The reader owns the guarded stream, and through it the caller's stream.
    auto* guard = guarded.release();
    guard->stopInspecting();
    result.skippedMetadataChunks = guard->getSkippedChunkCount();
    result.declaredChannels = static_cast<int>(reader->numChannels);
    if (result.declaredChannels > limits.maxChannels)
    {
        result.status = PluginAudioFileOpenStatus::tooManyChannels;
        return result;
    }
    result.status = PluginAudioFileOpenStatus::opened;
    result.reader = std::move(reader);
    return result;
}
