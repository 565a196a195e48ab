#include "qel_common/state/PluginValueTreeXml.h"

#include "qel_common/base/PluginUtf8.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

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

namespace
{
// True when the "&" at p starts a reference JUCE's XmlDocument reads in a few characters: the five
// predefined entities (in any case, as it compares them) or a character number. It takes the name
// of any other as everything up to the next ";" anywhere in the text, quotes and tags included.
bool startsKnownXmlReference(juce::CharPointer_UTF8 p)
{
    ++p;
    if (*p == '#')
        return true;
    for (const char* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        if (p.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(name), (int) std::strlen(name)) == 0)
            return true;
    return false;
}

bool isXmlSpace(juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The ASCII characters JUCE's parser takes into a tag or attribute name. It takes letters and
// digits of other scripts too; a name holding one is refused here (this system writes none).
bool isXmlNameChar(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// What a strict read of a start tag learns besides its shape: its name and its attributes' names.
struct StartTag
{
    juce::String name;
    // Sorted: a hostile chunk may put many thousands of attributes on one tag, and the check for
    // a name given twice must not cost a pass over all the others for each one.
    std::set<juce::String> attributes;
};

// Reads the start tag whose "<" is at p as JUCE's parser reads one: a name, attributes (a name,
// "=", a quoted value) and ">" or "/>", with whitespace between. Leaves p on the tag's last
// character. False for anything else: at the first character it cannot read, JUCE's parser stops
// reading the tag and takes the rest as content, which a walk that thought itself still inside the
// tag (or inside a quoted value) would never have looked at. With `tag` the names are collected,
// and a "<" inside a value (which XML forbids and no writer of this system leaves unescaped) or a
// name given twice fails too.
bool readWholeTag(juce::CharPointer_UTF8& p, bool& selfClosing, StartTag* tag = nullptr)
{
    const auto skipSpace = [&p] {
        while (isXmlSpace(*p))
            ++p;
    };
    const auto readName = [&p](juce::String* name) {
        const auto start = p;
        while (isXmlNameChar(*p))
            ++p;
        if (name != nullptr)
            *name = juce::String(start, p);
        return p != start;
    };
    ++p;
    if (!readName(tag != nullptr ? &tag->name : nullptr))
        return false;
    for (;;)
    {
        skipSpace();
        if (*p == '>')
        {
            selfClosing = false;
            return true;
        }
        if (*p == '/' && p[1] == '>')
        {
            ++p;
            selfClosing = true;
            return true;
        }
        juce::String attribute;
        if (!readName(tag != nullptr ? &attribute : nullptr))
            return false;
        if (tag != nullptr && !tag->attributes.insert(attribute).second)
            return false;
        skipSpace();
        if (*p != '=')
            return false;
        ++p;
        skipSpace();
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        for (++p; *p != quote; ++p)
            if (*p == 0 || (*p == '&' && !startsKnownXmlReference(p)) || (tag != nullptr && *p == '<'))
                return false;
        ++p;
    }
}
} // namespace

bool xmlTextSafeToParse(const juce::String& text, int maxDepth, int maxElements)
{
    if (!isValidUtf8Text(text))
        return false;

    // A closing tag inside a comment or CDATA section must not lower the count, so those two are
    // skipped whole; the count never goes below 0.
    int depth = 0;
    int elements = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '&' && !startsKnownXmlReference(p))
            return false;
        if (c != '<')
            continue;

        const auto skipPast = [&p](const char* opening, const char* closing) {
            if (p.compareUpTo(juce::CharPointer_ASCII(opening), (int) std::strlen(opening)) != 0)
                return false;
            const int end = p.indexOf(juce::CharPointer_ASCII(closing));
            if (end < 0)
                p = p.findTerminatingNull() - 1; // unterminated: nothing after it can open a tag
            else
                p += end + (int) std::strlen(closing) - 1;
            return true;
        };
        if (skipPast("<!--", "-->") || skipPast("<![CDATA[", "]]>"))
            continue;

        const auto next = p[1];
        if (next == '?')
        {
            if (depth > 0)
                return false;
            continue;
        }
        if (next == '/')
        {
            depth = std::max(0, depth - 1);
            continue;
        }
        bool selfClosing = false;
        if (!readWholeTag(p, selfClosing) || ++depth > maxDepth || ++elements > maxElements)
            return false;
        if (selfClosing)
            --depth;
    }
    return true;
}

bool isWholeXmlDocument(const juce::String& text, int maxDepth, int maxElements)
{
    if (!isValidUtf8Text(text))
        return false;
    auto p = text.getCharPointer();
    const auto skipSpace = [&p] {
        while (isXmlSpace(*p))
            ++p;
    };
    skipSpace();
    // The XML declaration, only at the start.
    if (p.compareUpTo(juce::CharPointer_ASCII("<?xml"), 5) == 0)
    {
        const int end = p.indexOf(juce::CharPointer_ASCII("?>"));
        if (end < 0)
            return false;
        p += end + 2;
    }

    std::vector<juce::String> open;
    bool rootClosed = false;
    int elements = 0;
    for (skipSpace(); !p.isEmpty(); skipSpace())
    {
        // Text between elements, a second root or anything after the root: this system writes
        // none of them.
        if (*p != '<' || rootClosed)
            return false;
        if (p[1] == '/')
        {
            p += 2;
            const auto start = p;
            while (isXmlNameChar(*p))
                ++p;
            if (open.empty() || juce::String(start, p) != open.back())
                return false;
            skipSpace();
            if (*p != '>')
                return false;
            ++p;
            open.pop_back();
            rootClosed = open.empty();
            continue;
        }
        // Comments, CDATA sections, declarations and instructions.
        if (p[1] == '!' || p[1] == '?')
            return false;
        StartTag tag;
        bool selfClosing = false;
        if (!readWholeTag(p, selfClosing, &tag) || ++elements > maxElements
            || static_cast<int>(open.size()) >= maxDepth)
            return false;
        ++p;
        if (selfClosing)
            rootClosed = open.empty();
        else
            open.push_back(tag.name);
    }
    return rootClosed;
}

std::unique_ptr<juce::XmlElement> xmlFromBinaryWithinLimits(const void* data, int sizeInBytes, int maxDepth,
                                                            int maxElements, bool outerElementOnly)
{
    // The layout juce::AudioProcessor::copyXmlToBinary writes and getXmlFromBinary reads.
    constexpr juce::uint32 magic = 0x21324356;
    constexpr int headerBytes = 8;
    if (data == nullptr || sizeInBytes <= headerBytes)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return nullptr;
    const auto textLength = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (textLength <= 0)
        return nullptr;

    const auto available = std::min(sizeInBytes - headerBytes, textLength);
    const auto* text = bytes + headerBytes;
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(available)));
    const int textBytes = zero != nullptr ? static_cast<int>(zero - text) : available;
    // Checked on the bytes first: a string made from malformed bytes keeps them.
    if (textBytes == 0 || !juce::CharPointer_UTF8::isValidString(text, textBytes))
        return nullptr;
    const auto document = juce::String::fromUTF8(text, textBytes);
    if (!isWholeXmlDocument(document, maxDepth, maxElements))
        return nullptr;
    return juce::XmlDocument(document).getDocumentElement(outerElementOnly);
}
