#include "qel_common/state/PluginValueTreeXml.h"

#include "qel_common/state/PluginXmlParser.h"


namespace
{
constexpr const char* binaryPrefix = "base64:";
constexpr int binaryPrefixLength = 7;

bool isEncodingCharacter(juce::juce_wchar c) noexcept
{
    // The alphabet of MemoryBlock::toBase64Encoding: '.', 'A'-'Z', 'a'-'z', '0'-'9', '+'.
    return c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

juce::ValueTree fromXmlAtDepth(const juce::XmlElement& xml, const PluginValueTreeXmlLimits& limits, int depth,
                               juce::String& error)
{
    if (depth > limits.maxDepth)
    {
        error = "The XML is nested deeper than " + juce::String(limits.maxDepth) + " levels.";
        return {};
    }

    // Counting walks the attribute list once; the reads by index below stay within the cap.
    const int attributes = xml.getNumAttributes();
    if (attributes > limits.maxAttributes)
    {
        error = "The element \"" + xml.getTagName() + "\" has " + juce::String(attributes) + " attributes; at most "
                + juce::String(limits.maxAttributes) + " are read.";
        return {};
    }

    juce::ValueTree tree(xml.getTagName());
    for (int i = 0; i < attributes; ++i)
    {
        const juce::Identifier name(xml.getAttributeName(i));
        const juce::String& text = xml.getAttributeValue(i);
        if (text.startsWith(binaryPrefix))
        {
            juce::MemoryBlock block;
            if (!decodeMemoryBlockText(text.getCharPointer() + binaryPrefixLength, limits.maxBinaryBytes, block))
            {
                error = "The attribute \"" + name.toString() + "\" holds no valid binary data.";
                return {};
            }
            tree.setProperty(name, juce::var(std::move(block)), nullptr);
        }
        else
        {
            tree.setProperty(name, text, nullptr);
        }
    }

    for (const auto* child : xml.getChildIterator())
    {
        // Text and comment nodes have no place in a value tree.
        if (child->isTextElement())
            continue;
        auto childTree = fromXmlAtDepth(*child, limits, depth + 1, error);
        if (!childTree.isValid())
            return {};
        tree.appendChild(childTree, nullptr);
    }
    return tree;
}
} // namespace

std::unique_ptr<juce::XmlElement> valueTreeToXml(const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return nullptr;

    auto xml = std::make_unique<juce::XmlElement>(tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        const auto& value = tree.getProperty(name);
        if (const auto* block = value.getBinaryData())
            xml->setAttribute(name, binaryPrefix + block->toBase64Encoding());
        else
            xml->setAttribute(name, value.toString());
    }
    for (const auto& child : tree)
        xml->addChildElement(valueTreeToXml(child).release());
    return xml;
}

juce::ValueTree valueTreeFromXml(const juce::XmlElement& xml, const PluginValueTreeXmlLimits& limits,
                                 juce::String& error)
{
    return fromXmlAtDepth(xml, limits, 1, error);
}

juce::ValueTree valueTreeFromToolkitXml(const juce::XmlElement& xml, std::int64_t maxBinaryBytes)
{
    juce::ValueTree tree(xml.getTagName());
    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto& name = xml.getAttributeName(i);
        const auto& text = xml.getAttributeValue(i);
        juce::MemoryBlock block;
        if (name.startsWith(binaryPrefix) && decodeMemoryBlockText(text, maxBinaryBytes, block))
            tree.setProperty(name.substring(binaryPrefixLength), juce::var(std::move(block)), nullptr);
        else
            tree.setProperty(name, text, nullptr);
    }
    for (const auto* child : xml.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild(valueTreeFromToolkitXml(*child, maxBinaryBytes), nullptr);
    return tree;
}

bool decodeMemoryBlockText(juce::StringRef text, std::int64_t maxBytes, juce::MemoryBlock& block)
{
    // "<byte count>.<characters>": the count in decimal digits only, at most 18 of them so that
    // the arithmetic below cannot overflow 64 bits.
    auto p = text.text;
    std::int64_t count = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9')
    {
        if (++digits > 18)
            return false;
        count = count * 10 + (std::int64_t)(*p - '0');
        ++p;
    }
    if (digits == 0 || *p != '.' || count > maxBytes)
        return false;
    ++p;

    // The writer emits exactly ceil (8 x count / 6) characters.
    const std::int64_t expectedCharacters = (count * 8 + 5) / 6;
    std::int64_t characters = 0;
    for (auto q = p; !q.isEmpty(); ++q)
    {
        if (!isEncodingCharacter(*q) || ++characters > expectedCharacters)
            return false;
    }
    if (characters != expectedCharacters)
        return false;

    juce::MemoryBlock decoded;
    if (!decoded.fromBase64Encoding(text))
        return false;
    block = std::move(decoded);
    return true;
}

std::unique_ptr<juce::XmlElement> xmlFromBinaryWithinLimits(const void* data, int sizeInBytes, int maxDepth,
                                                            int maxElements, bool outerElementOnly)
{
    PluginXmlLimits limits;
    limits.maxDepth = maxDepth;
    limits.maxElements = maxElements;
    limits.writerFormOnly = true;
    juce::String error;
    auto xml = parseBinaryXml(data, sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0, limits, error);
    if (xml != nullptr && outerElementOnly)
        xml->deleteAllChildElements();
    return xml;
}
