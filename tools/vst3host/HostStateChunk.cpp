/*
 * Unpacks, rewrites and damages the state bytes a host saves, and describes what they hold. The
 * bytes are nested: binary XML of the host, in it an element whose text encodes the component's
 * bytes, and in those a chunk with a short header, its XML text and trailing bytes. A damage check
 * takes the component out, damages it and puts it back into a copy of the host state. The
 * functions for snapshots and differences go one layer deeper and parse the chunk's text. Nothing
 * is kept between calls; failure shows as false, a null pointer or an error text.
 */
#include "HostStateChunk.h"

#include "qel_common/state/PluginValueTreeXml.h"
#include "qel_common/state/PluginXmlParser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
const char* const componentTag = "IComponent";
// juce::AudioProcessor::copyXmlToBinary's magic number, little-endian.
constexpr juce::uint32 chunkMagic = 0x21324356;
// Four bytes of magic number, then four bytes that give the text's length, both little-endian.
constexpr size_t chunkHeaderBytes = 8;

// Where the chunk's text lies in the component's bytes; false when they hold no whole chunk.
bool findChunkText(const juce::MemoryBlock& component, size_t& textStart, size_t& textBytes)
{
    // Must come first: both header reads below need these eight bytes.
    if (component.getSize() < chunkHeaderBytes)
        return false;
    const auto* bytes = static_cast<const char*>(component.getData());
    if (juce::ByteOrder::littleEndianInt(bytes) != chunkMagic)
        return false;
    textStart = chunkHeaderBytes;
    textBytes = juce::ByteOrder::littleEndianInt(bytes + 4);
    // The size check above keeps this subtraction from wrapping. A component of 108 bytes may
    // claim up to 100 bytes of text; a smaller claim is fine, since other data may follow the
    // text.
    return textBytes <= component.getSize() - chunkHeaderBytes;
}
} // namespace

bool getComponentState(const juce::MemoryBlock& hostState, juce::MemoryBlock& component)
{
    const auto xml = readBinaryXml(hostState);
    const auto* child = xml != nullptr ? xml->getChildByName(componentTag) : nullptr;
    // Through the checked decoder: JUCE's allocates whatever byte count the text starts with. The
    // component's bytes are never more than the host state's that encode them.
    return child != nullptr
           && decodeMemoryBlockText(child->getAllSubText(), static_cast<std::int64_t>(hostState.getSize()), component);
}

// Swaps just the text of the component's element; the rest of the host's XML is written back as
// parsed. On false, hostState is untouched.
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

// The parser's reason for a refusal is dropped here, so a null pointer is all the caller learns.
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

// Empty when the bytes hold no whole chunk, for instance after a cut that removed part of the
// text.
juce::String getChunkText(const juce::MemoryBlock& component)
{
    size_t start = 0, length = 0;
    if (!findChunkText(component, start, length))
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(component.getData()) + start, static_cast<int>(length));
}

// Returns an empty string on success, otherwise the reason; every error return comes before the
// first write, so the component is then unchanged.
juce::String damageComponentState(const HostOptions::StateDamage& damage, juce::MemoryBlock& component)
{
    using Kind = HostOptions::StateDamage::Kind;
    if (damage.kind == Kind::none)
        return {};
    if (damage.kind == Kind::cut)
    {
        // Multiplied before dividing, as the integer fraction alone would be 0: 1000 bytes at 1/3
        // keep 333. The share counts the whole component, header included, and the header's length
        // is not adjusted. The denominator must not be 0.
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
    // The first match counts, and its position is in bytes, not characters.
    const auto found = chunk.find(damage.find.toStdString());
    if (found == std::string::npos)
        return "the saved chunk holds no \"" + damage.find + "\"";

    if (damage.kind == Kind::replaceByte)
    {
        // Signed, so that a position before the text shows as negative instead of wrapping. With a
        // match at 10 and an offset of 3, byte 13 of the text changes, which is byte 21 of the
        // component.
        const auto at = static_cast<juce::int64>(found) + damage.offset;
        if (at < 0 || at >= static_cast<juce::int64>(length))
            return "the damaged byte lies outside the chunk's text";
        static_cast<juce::uint8*>(component.getData())[start + static_cast<size_t>(at)] = damage.byte;
        return {};
    }

    // A text damage: the chunk's text changes length, the header follows it, and what came after
    // the text (its zero and the wrapper's private data) stays as it was.
    auto changed = chunk;
    // The length must be in UTF-8 bytes, like the position; a character count would leave part of
    // a multi-byte character behind.
    changed.replace(found, static_cast<size_t>(damage.find.getNumBytesAsUTF8()), damage.replacement.toStdString());
    juce::MemoryBlock rebuilt;
    {
        // The stream trims the block to the bytes written when it is destroyed, so its scope has
        // to end before the block is copied.
        juce::MemoryOutputStream out(rebuilt, false);
        out.writeInt(static_cast<int>(chunkMagic));
        out.writeInt(static_cast<int>(changed.size()));
        out.write(changed.data(), changed.size());
        out.write(static_cast<const char*>(component.getData()) + start + length, component.getSize() - start - length);
    }
    component = rebuilt;
    return {};
}

std::map<juce::String, std::vector<int>> getSnapshotChannels(const juce::MemoryBlock& component)
{
    std::map<juce::String, std::vector<int>> channels;
    const auto xml = readXmlText(getChunkText(component));
    const auto* snapshots = xml != nullptr ? xml->getChildByName("Snapshots") : nullptr;
    if (snapshots == nullptr)
        return channels;
    for (const auto* type : snapshots->getChildIterator())
        for (int i = 0; i < type->getNumAttributes(); ++i)
        {
            const auto name = type->getAttributeName(i);
            // "channel_12_spectrum" gives "12"; a name whose middle part is no integer is skipped
            // below.
            const auto index = name.fromFirstOccurrenceOf("channel_", false, false)
                                   .upToFirstOccurrenceOf("_", false, false);
            int channel = 0;
            if (name.startsWith("channel_") && name.endsWith("_spectrum") && parseStrictInt(index, channel))
                channels[type->getTagName()].push_back(channel);
        }
    // Attributes come in the order they were written. Callers take front and back as the lowest
    // and highest channel, which holds only after sorting.
    for (auto& [type, list] : channels)
        std::sort(list.begin(), list.end());
    return channels;
}

juce::String describeSnapshotChannels(const std::map<juce::String, std::vector<int>>& channels)
{
    juce::StringArray parts;
    for (const auto* type : {"Source", "Normal", "Target", "Output"})
    {
        const auto found = channels.find(type);
        if (found == channels.end() || found->second.empty())
            continue;
        const auto& list = found->second;
        // Relies on the sorted list: 0, 1, 2 spans 3 and prints as "0-2", while 0, 2 spans 3 with
        // two entries and prints as "2 channels".
        const bool contiguous = list.back() - list.front() + 1 == static_cast<int>(list.size());
        parts.add(juce::String(type) + " "
                  + (contiguous ? juce::String(list.front()) + "-" + juce::String(list.back())
                                : juce::String(static_cast<int>(list.size())) + " channels"));
    }
    return parts.isEmpty() ? juce::String("none") : parts.joinIntoString(", ");
}

juce::StringArray describeChunkDifferences(const juce::String& a, const juce::String& b)
{
    juce::StringArray lines;
    const auto first = readXmlText(a);
    const auto second = readXmlText(b);
    if (first == nullptr || second == nullptr)
        return {"(a chunk is no XML)"};
    // A snapshot's spectrum is kilobytes of text: its start tells the values apart.
    const auto shown = [](const juce::String& value) {
        return value.length() > 60 ? value.substring(0, 60) + "... (" + juce::String(value.length()) + " characters)"
                                   : value;
    };
    // Declared before it is assigned, because the lambda calls itself through this variable.
    std::function<void(const juce::XmlElement&, const juce::XmlElement&, const juce::String&)> compare;
    compare = [&](const juce::XmlElement& x, const juce::XmlElement& y, const juce::String& path) {
        for (int i = 0; i < x.getNumAttributes(); ++i)
        {
            const auto name = x.getAttributeName(i);
            if (x.getAttributeValue(i) != y.getStringAttribute(name, "(none)"))
                lines.add(path + name + ": " + shown(x.getAttributeValue(i)) + " | "
                          + shown(y.getStringAttribute(name, "(none)")));
        }
        // The loop above has already reported attributes both elements have, so only those missing
        // from x are left.
        for (int i = 0; i < y.getNumAttributes(); ++i)
            if (!x.hasAttribute(y.getAttributeName(i)))
                lines.add(path + y.getAttributeName(i) + ": (none) | " + shown(y.getAttributeValue(i)));
        const auto tagsOf = [](const juce::XmlElement& element) {
            juce::StringArray tags;
            for (const auto* child : element.getChildIterator())
                tags.add(child->getTagName());
            return tags;
        };
        const auto xTags = tagsOf(x);
        const auto yTags = tagsOf(y);
        // Children are paired by index, which makes sense only when the tags match in order.
        // Otherwise the two lists are printed and the descent stops here.
        if (xTags != yTags)
        {
            lines.add(path + "children: " + xTags.joinIntoString(", ") + " | " + yTags.joinIntoString(", "));
            return;
        }
        // The index counts all children, not those of one tag: an attribute "gain" of a second
        // child "Output" is listed as "Output[1].gain".
        for (int i = 0; i < x.getNumChildElements(); ++i)
            compare(*x.getChildElement(i), *y.getChildElement(i),
                    path + x.getChildElement(i)->getTagName() + "[" + juce::String(i) + "].");
    };
    compare(*first, *second, {});
    return lines;
}
