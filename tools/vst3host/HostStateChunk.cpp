#include "HostStateChunk.h"

#include "qel_common/state/PluginXmlParser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace
{
const char* const componentTag = "IComponent";
// juce::AudioProcessor::copyXmlToBinary's magic number, little-endian.
constexpr juce::uint32 chunkMagic = 0x21324356;
constexpr size_t chunkHeaderBytes = 8;

// Where the chunk's text lies in the component's bytes; false when they hold no whole chunk.
bool findChunkText(const juce::MemoryBlock& component, size_t& textStart, size_t& textBytes)
{
    if (component.getSize() < chunkHeaderBytes)
        return false;
    const auto* bytes = static_cast<const char*>(component.getData());
    if (juce::ByteOrder::littleEndianInt(bytes) != chunkMagic)
        return false;
    textStart = chunkHeaderBytes;
    textBytes = juce::ByteOrder::littleEndianInt(bytes + 4);
    return textBytes <= component.getSize() - chunkHeaderBytes;
}
} // namespace

bool getComponentState(const juce::MemoryBlock& hostState, juce::MemoryBlock& component)
{
    const auto xml = readBinaryXml(hostState);
    const auto* child = xml != nullptr ? xml->getChildByName(componentTag) : nullptr;
    return child != nullptr && component.fromBase64Encoding(child->getAllSubText());
}

bool replaceComponentState(juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    const auto xml = readBinaryXml(hostState);
    auto* child = xml != nullptr ? xml->getChildByName(componentTag) : nullptr;
    if (child == nullptr)
        return false;
    child->deleteAllChildElements();
    child->addTextElement(component.toBase64Encoding());
    hostState.reset();
    juce::AudioProcessor::copyXmlToBinary(*xml, hostState);
    return true;
}

std::unique_ptr<juce::XmlElement> readBinaryXml(const juce::MemoryBlock& bytes)
{
    juce::String error;
    return parseBinaryXml(bytes.getData(), bytes.getSize(), {}, error);
}

std::unique_ptr<juce::XmlElement> readXmlText(const juce::String& text)
{
    juce::String error;
    return parseXmlText(text, {}, error);
}

juce::String getChunkText(const juce::MemoryBlock& component)
{
    size_t start = 0, length = 0;
    if (!findChunkText(component, start, length))
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(component.getData()) + start, static_cast<int>(length));
}

juce::String damageComponentState(const HostOptions::StateDamage& damage, juce::MemoryBlock& component)
{
    using Kind = HostOptions::StateDamage::Kind;
    if (damage.kind == Kind::none)
        return {};
    if (damage.kind == Kind::cut)
    {
        const auto kept = component.getSize() * static_cast<size_t>(damage.numerator)
                          / static_cast<size_t>(damage.denominator);
        component.setSize(kept);
        return {};
    }

    size_t start = 0, length = 0;
    if (!findChunkText(component, start, length))
        return "the saved state holds no processor chunk";
    const auto* text = static_cast<const char*>(component.getData()) + start;
    const std::string chunk(text, length);
    const auto found = chunk.find(damage.find.toStdString());
    if (found == std::string::npos)
        return "the saved chunk holds no \"" + damage.find + "\"";

    if (damage.kind == Kind::replaceByte)
    {
        const auto at = static_cast<juce::int64>(found) + damage.offset;
        if (at < 0 || at >= static_cast<juce::int64>(length))
            return "the damaged byte lies outside the chunk's text";
        static_cast<juce::uint8*>(component.getData())[start + static_cast<size_t>(at)] = damage.byte;
        return {};
    }

    // A text damage: the chunk's text changes length, the header follows it, and what came after
    // the text (its zero and the wrapper's private data) stays as it was.
    auto changed = chunk;
    changed.replace(found, static_cast<size_t>(damage.find.getNumBytesAsUTF8()), damage.replacement.toStdString());
    juce::MemoryBlock rebuilt;
    {
        juce::MemoryOutputStream out(rebuilt, false);
        out.writeInt(static_cast<int>(chunkMagic));
        out.writeInt(static_cast<int>(changed.size()));
        out.write(changed.data(), changed.size());
        out.write(static_cast<const char*>(component.getData()) + start + length, component.getSize() - start - length);
    }
    component = rebuilt;
    return {};
}
