#include "qel_loudness/state/LoudnessStateChunk.h"

#include "qel_common/state/PluginValueTreeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The first word of juce::AudioProcessor's binary XML wrapping; the second is the text length.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr int headerBytes = 8;

// Structural UTF-8 check of outside bytes: every lead byte has its continuation bytes inside
// the range, no NUL. The toolkit's UTF-8 reader trusts its input and reads past a truncated
// sequence at the end of a buffer.
bool isCleanUtf8(const unsigned char* text, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = text[i];
        if (lead == 0)
            return false;
        size_t extra = 0;
        if (lead < 0x80)
            extra = 0;
        else if ((lead & 0xe0) == 0xc0 && lead >= 0xc2)
            extra = 1;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2;
        else if ((lead & 0xf8) == 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;
        if (extra > size - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

void writeStateChunk(const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    destination.reset();
    if (const auto xml = valueTreeToXml(tree))
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

juce::ValueTree readStateChunk(const void* data, int sizeInBytes, const juce::Identifier& expectedType,
                               juce::String& error)
{
    if (data == nullptr || sizeInBytes <= headerBytes)
    {
        error = "The state is empty or too short.";
        return {};
    }
    if (sizeInBytes > LoudnessStateChunkLimits::maxChunkBytes)
    {
        error = "The state is larger than " + juce::String(LoudnessStateChunkLimits::maxChunkBytes) + " bytes.";
        return {};
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != binaryXmlMagic)
    {
        error = "The state is not in the binary XML form.";
        return {};
    }
    auto textLength = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (textLength == 0 || textLength > static_cast<juce::uint32>(sizeInBytes - headerBytes))
    {
        error = "The state is truncated.";
        return {};
    }
    const auto* text = bytes + headerBytes;
    // The toolkit's writer leaves the terminating zero out of the count; other writers count it.
    while (textLength > 0 && text[textLength - 1] == 0)
        --textLength;
    if (textLength == 0)
    {
        error = "The state is truncated.";
        return {};
    }
    if (!isCleanUtf8(text, textLength))
    {
        error = "The state's text is not valid UTF-8.";
        return {};
    }
    // The whole text must be markup as the writer leaves it (see isWholeXmlDocument): JUCE's
    // parser alone would hand back an element cut short at a damaged byte, and the chunk would be
    // applied in part. Every "<" is an element at most, so the parser's recursion stays within
    // the element limit.
    const auto document = juce::String::fromUTF8(reinterpret_cast<const char*>(text), static_cast<int>(textLength));
    if (!isWholeXmlDocument(document, LoudnessStateChunkLimits::maxElements, LoudnessStateChunkLimits::maxElements))
    {
        error = "The state's XML does not read whole: it is damaged or holds markup the writer never writes.";
        return {};
    }
    const auto xml = juce::XmlDocument(document).getDocumentElement();
    if (xml == nullptr)
    {
        error = "The state's XML does not parse.";
        return {};
    }
    if (xml->getTagName() != expectedType.toString())
    {
        error = "The state belongs to \"" + xml->getTagName() + "\", not \"" + expectedType.toString() + "\".";
        return {};
    }

    PluginValueTreeXmlLimits limits;
    limits.maxBinaryBytes = LoudnessStateChunkLimits::maxBinaryBytes;
    limits.maxDepth = LoudnessStateChunkLimits::maxElements;
    return valueTreeFromXml(*xml, limits, error);
}
