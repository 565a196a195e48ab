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

// Markup the writer never produces and the toolkit's parser must not see: a document type
// declaration can define entities that expand into themselves (unbounded recursion) or name
// files to read, comments or CDATA only hide text, and a processing instruction followed by
// text inside an element sends JUCE 7.0.5's parser into an endless loop. Only the XML
// declaration at the very start may use "<?". Every "<" counts as an element, so the parser's
// recursion stays within the element limit.
bool hasAcceptableMarkup(const unsigned char* text, size_t size, juce::String& error)
{
    int openings = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] != '<')
            continue;
        const auto next = i + 1 < size ? text[i + 1] : 0;
        if (next == '!' || (next == '?' && i > 0))
        {
            error = "The state holds a declaration, comment, CDATA section or processing instruction.";
            return false;
        }
        if (++openings > LoudnessStateChunkLimits::maxElements)
        {
            error = "The state holds more than " + juce::String(LoudnessStateChunkLimits::maxElements) + " elements.";
            return false;
        }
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
    if (!hasAcceptableMarkup(text, textLength, error))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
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
