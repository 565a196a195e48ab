#include "qel_loudness/state/LoudnessStateChunk.h"

#include "qel_common/state/PluginValueTreeXml.h"
#include "qel_common/state/PluginXmlParser.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The first word of juce::AudioProcessor's binary XML wrapping; the second is the text length.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr int headerBytes = 8;
} // namespace

void writeStateChunk(const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    destination.reset();
    if (const auto xml = valueTreeToXml(tree))
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

juce::int64 stateChunkBytes(const juce::ValueTree& tree)
{
    const auto xml = valueTreeToXml(tree);
    // copyXmlToBinary: the header words, the text in one line with its declaration, a zero.
    return xml != nullptr ? headerBytes + xmlTextBytes(*xml, juce::XmlElement::TextFormat().singleLine()) + 1 : 0;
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
    // Parsed once, in the form a state is written in (elements and attributes only): what the
    // checks below and the restore's checks judge is this tree, and it is the tree applied. A
    // text that is not that whole (a damaged tag, attribute or quote, an end tag that closes
    // another element, text or anything after the root) is refused, never read up to the damage.
    PluginXmlLimits xmlLimits;
    xmlLimits.maxDepth = LoudnessStateChunkLimits::maxElements;
    xmlLimits.maxElements = LoudnessStateChunkLimits::maxElements;
    xmlLimits.writerFormOnly = true;
    juce::String parseError;
    const auto xml = parseXmlText(reinterpret_cast<const char*>(text), textLength, xmlLimits, parseError);
    if (xml == nullptr)
    {
        error = "The state's XML does not read whole: " + parseError;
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
    auto tree = valueTreeFromXml(*xml, limits, error);
    // The tree is taken only when the chunk the product writes of it reads again: the toolkit's
    // writer escapes a quote as six bytes and a character beyond ASCII as a reference, so a chunk
    // within the size can be written back past it, and the host would hand back a state that no
    // longer loads.
    if (tree.isValid() && stateChunkBytes(tree) > LoudnessStateChunkLimits::maxChunkBytes)
    {
        error = "The state would be larger than " + juce::String(LoudnessStateChunkLimits::maxChunkBytes)
                + " bytes once written again.";
        return {};
    }
    return tree;
}
