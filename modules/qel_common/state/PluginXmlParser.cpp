#include "qel_common/state/PluginXmlParser.h"

#include "qel_common/base/PluginByteCounter.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr std::size_t binaryXmlHeaderBytes = 8;

// ---- Characters JUCE writes that XML cannot carry ----------------------------------------------
//
// juce::XmlElement writes every character outside a small ASCII set as a decimal reference, the
// control characters other than tab, line feed and carriage return and the non-characters U+FFFE
// and U+FFFF included ("&#1;"). XML 1.0 has no such characters and expat refuses the reference,
// although the toolkit's own reader took it: a settings value or a preset name that held one
// would make a file this system wrote unreadable. Before expat sees a text that holds such a
// reference, each of them becomes its stand-in, the code point 0xF0000 above it (in the
// supplementary private use area A), and the built tree holds the character itself again.
//
// A text may hold those code points itself (a preset name is anything the user typed), so in such
// a text every stand-in and the escape U+F0000 that the text holds, written as a character or as a
// reference, is put after the escape: the escape followed by a character is that character, a
// stand-in alone stands for its control character, and every text reads back as written. The swap
// cannot change the markup: a reference consists of "&#", digits and ";", which delimit nothing,
// and code points of this plane are no name characters, so expat reads the same tags, attributes
// and text either way. (Inside a comment, where nothing is read, or a CDATA section, which no
// writer of this system writes, the swap changes the text of the reference instead.)

constexpr juce::uint32 standInBase = 0xf0000;
constexpr juce::uint32 standInEscape = standInBase;

bool isWrittenButNotXml(juce::uint32 c) noexcept
{
    return (c >= 1 && c < 0x20 && c != 0x9 && c != 0xa && c != 0xd) || c == 0xfffe || c == 0xffff;
}

// A code point the swap gives a meaning: the escape and every stand-in.
bool isStandInOrEscape(juce::uint32 c) noexcept
{
    return c == standInEscape || (c > standInBase && isWrittenButNotXml(c - standInBase));
}

int digitValue(char c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character reference at text[at] ("&#" digits ";" or "&#x" hex digits ";"): its value
// (saturated above U+10FFFF) and the index after it; false when there is none.
bool readReference(const char* text, std::size_t size, std::size_t at, juce::uint32& value, std::size_t& end)
{
    std::size_t i = at + 1;
    if (i >= size || text[i] != '#')
        return false;
    const bool hex = ++i < size && text[i] == 'x';
    if (hex)
        ++i;
    const auto firstDigit = i;
    value = 0;
    for (int d = 0; i < size && (d = digitValue(text[i], hex)) >= 0; ++i)
        value = std::min<juce::uint32>(value * (hex ? 16u : 10u) + (juce::uint32) d, 0x110000); // saturates
    if (i == firstDigit || i >= size || text[i] != ';')
        return false;
    end = i + 1;
    return true;
}

// The code point of U+C0000 to U+FFFFF whose four UTF-8 bytes start at b (lead byte 0xF3).
juce::uint32 planeFifteenCodePoint(const unsigned char* b) noexcept
{
    return ((juce::uint32)(b[0] & 0x07) << 18) | ((juce::uint32)(b[1] & 0x3f) << 12)
           | ((juce::uint32)(b[2] & 0x3f) << 6) | (juce::uint32)(b[3] & 0x3f);
}

constexpr unsigned char planeFifteenLead = 0xf3; // the first byte of U+C0000 to U+FFFFF

void appendUtf8(std::string& out, juce::uint32 c)
{
    char encoded[4] = {};
    const auto bytes = juce::CharPointer_UTF8(encoded).getBytesRequiredFor((juce::juce_wchar) c);
    juce::CharPointer_UTF8(encoded).write((juce::juce_wchar) c);
    out.append(encoded, bytes);
}

bool holdsReferenceXmlCannotCarry(const char* text, std::size_t size)
{
    for (const char* at = text;
         (at = static_cast<const char*>(std::memchr(at, '&', size - (std::size_t)(at - text)))) != nullptr; ++at)
    {
        juce::uint32 value = 0;
        std::size_t end = 0;
        if (readReference(text, size, (std::size_t)(at - text), value, end) && isWrittenButNotXml(value))
            return true;
    }
    return false;
}

// A copy of the text with every reference to such a character replaced by its stand-in, and every
// stand-in or escape it holds put after the escape; false, and `out` untouched, when the text
// holds no such reference.
bool withStandIns(const char* text, std::size_t size, std::string& out)
{
    if (!holdsReferenceXmlCannotCarry(text, size))
        return false;
    out.clear();
    out.reserve(size + 64);
    for (std::size_t i = 0; i < size;)
    {
        juce::uint32 value = 0;
        std::size_t end = 0;
        if (text[i] == '&' && readReference(text, size, i, value, end)
            && (isWrittenButNotXml(value) || isStandInOrEscape(value)))
        {
            if (isStandInOrEscape(value))
                appendUtf8(out, standInEscape);
            appendUtf8(out, isWrittenButNotXml(value) ? standInBase + value : value);
            i = end;
            continue;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(text + i);
        if (b[0] == planeFifteenLead && i + 3 < size && isStandInOrEscape(planeFifteenCodePoint(b)))
        {
            appendUtf8(out, standInEscape);
            out.append(text + i, 4);
            i += 4;
            continue;
        }
        out += text[i++];
    }
    return true;
}

// Text from expat (well-formed UTF-8) as a juce::String, with stand-ins turned back into the
// characters they stand for, and escaped characters into themselves, when the text had any.
juce::String toJuceString(const char* utf8, std::size_t length, bool standIns)
{
    if (!standIns || std::memchr(utf8, planeFifteenLead, length) == nullptr)
        return juce::String::fromUTF8(utf8, (int) length);

    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length;)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(utf8 + i);
        if (b[0] == planeFifteenLead && i + 3 < length)
        {
            const auto c = planeFifteenCodePoint(b);
            if (c == standInEscape && i + 7 < length && b[4] == planeFifteenLead)
            {
                text.append(utf8 + i + 4, 4); // the character after the escape, as it is
                i += 8;
                continue;
            }
            if (c > standInBase && isWrittenButNotXml(c - standInBase))
            {
                appendUtf8(text, c - standInBase);
                i += 4;
                continue;
            }
        }
        text += utf8[i++];
    }
    return juce::String::fromUTF8(text.data(), (int) text.size());
}

juce::String toJuceString(const char* utf8, bool standIns)
{
    return toJuceString(utf8, std::strlen(utf8), standIns);
}

bool isXmlSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ---- Building the tree ---------------------------------------------------------------------------

// Builds the juce::XmlElement while expat parses. An element's children are gathered in order and
// given to it when it ends, each put in front of the ones after it: JUCE's append walks the whole
// list, which would cost the square of the number of children.
class XmlTreeBuilder
{
public:
    XmlTreeBuilder(const PluginXmlLimits& limitsToUse, bool standInsUsed) : limits(limitsToUse), standIns(standInsUsed)
    {}

    std::unique_ptr<juce::XmlElement> parse(const char* text, std::size_t size, juce::String& error)
    {
        if (size > (std::size_t) std::numeric_limits<int>::max())
        {
            error = "The XML is larger than 2 GB.";
            return nullptr;
        }
        parser = XML_ParserCreate("UTF-8"); // overrides whatever encoding the text declares
        if (parser == nullptr)
        {
            error = "The XML parser could not be created.";
            return nullptr;
        }
        XML_SetUserData(parser, this);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onText);
        XML_SetStartDoctypeDeclHandler(parser, onDoctype);
        if (limits.writerFormOnly)
        {
            XML_SetCommentHandler(parser, onComment);
            XML_SetProcessingInstructionHandler(parser, onInstruction);
            XML_SetStartCdataSectionHandler(parser, onCdata);
        }

        // One call with the whole text: expat re-reads an unfinished token at every further call,
        // which would make a long value fed in pieces cost the square of its length.
        const bool parsed = XML_Parse(parser, text, (int) size, XML_TRUE) == XML_STATUS_OK;
        if (!parsed && failure.isEmpty())
            failure = "The XML is not well-formed (line " + juce::String((juce::int64) XML_GetCurrentLineNumber(parser))
                      + ", column " + juce::String((juce::int64) XML_GetCurrentColumnNumber(parser))
                      + "): " + XML_ErrorString(XML_GetErrorCode(parser)) + ".";
        XML_ParserFree(parser);
        parser = nullptr;

        if (failure.isNotEmpty() || root == nullptr)
        {
            error = failure.isNotEmpty() ? failure : juce::String("The XML holds no element.");
            return nullptr;
        }
        return std::move(root);
    }

private:
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        std::string text;
    };

    static XmlTreeBuilder& of(void* userData) { return *static_cast<XmlTreeBuilder*>(userData); }

    // The first reason stops the parser; expat may still deliver a call it had begun, which the
    // handlers then ignore.
    void fail(const juce::String& reason)
    {
        if (failure.isEmpty())
            failure = reason;
        XML_StopParser(parser, XML_FALSE);
    }

    // The text gathered since the last tag, as a text element of the open element. Whitespace
    // alone is layout, as it was to JUCE's reader.
    bool flushText()
    {
        if (stack.empty() || stack.back().text.empty())
            return true;
        auto& open = stack.back();
        const bool blank = std::all_of(open.text.begin(), open.text.end(), isXmlSpace);
        if (!blank)
        {
            if (limits.writerFormOnly)
            {
                fail("The XML holds text between its elements.");
                return false;
            }
            open.children.emplace_back(
                juce::XmlElement::createTextElement(toJuceString(open.text.data(), open.text.size(), standIns)));
        }
        open.text.clear();
        return true;
    }

    static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = of(userData);
        if (self.failure.isNotEmpty() || !self.flushText())
            return;
        const auto& limits = self.limits;
        if ((int) self.stack.size() >= limits.maxDepth)
            return self.fail("The XML nests deeper than " + juce::String(limits.maxDepth) + " levels.");
        if (++self.elements > limits.maxElements)
            return self.fail("The XML holds more than " + juce::String(limits.maxElements) + " elements.");

        int count = 0;
        while (attributes[2 * count] != nullptr)
            ++count;
        const auto tag = juce::String::fromUTF8(name);
        if (count > limits.maxAttributes)
            return self.fail("The element \"" + tag + "\" has " + juce::String(count) + " attributes; at most "
                             + juce::String(limits.maxAttributes) + " are read.");
        self.attributes += count;
        if (self.attributes > limits.maxTotalAttributes)
            return self.fail("The XML holds more than " + juce::String(limits.maxTotalAttributes) + " attributes.");

        // expat has refused a name given twice, so no attribute replaces another.
        auto element = std::make_unique<juce::XmlElement>(tag);
        for (int i = 0; i < count; ++i)
            element->setAttribute(juce::Identifier(juce::String::fromUTF8(attributes[2 * i])),
                                  toJuceString(attributes[2 * i + 1], self.standIns));
        self.stack.push_back({std::move(element), {}, {}});
    }

    static void XMLCALL onEnd(void* userData, const XML_Char*)
    {
        auto& self = of(userData);
        if (self.failure.isNotEmpty() || self.stack.empty() || !self.flushText())
            return;
        auto open = std::move(self.stack.back());
        self.stack.pop_back();
        for (auto child = open.children.rbegin(); child != open.children.rend(); ++child)
            open.element->prependChildElement(child->release());
        if (self.stack.empty())
            self.root = std::move(open.element);
        else
            self.stack.back().children.push_back(std::move(open.element));
    }

    static void XMLCALL onText(void* userData, const XML_Char* text, int length)
    {
        auto& self = of(userData);
        if (self.failure.isEmpty() && !self.stack.empty())
            self.stack.back().text.append(text, (std::size_t) length);
    }

    static void XMLCALL onDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of(userData).fail("The XML declares a document type; no file of this system has one.");
    }

    static void XMLCALL onComment(void* userData, const XML_Char*) { of(userData).fail("The XML holds a comment."); }

    static void XMLCALL onInstruction(void* userData, const XML_Char*, const XML_Char*)
    {
        of(userData).fail("The XML holds a processing instruction.");
    }

    static void XMLCALL onCdata(void* userData) { of(userData).fail("The XML holds a CDATA section."); }

    const PluginXmlLimits& limits;
    const bool standIns;
    XML_Parser parser = nullptr;
    std::vector<OpenElement> stack;
    std::unique_ptr<juce::XmlElement> root;
    int elements = 0;
    int attributes = 0;
    juce::String failure;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlText(const char* utf8, std::size_t size, const PluginXmlLimits& limits,
                                               juce::String& error)
{
    if (utf8 == nullptr)
        size = 0;
    // Whitespace before the declaration means nothing; expat would refuse the declaration after it.
    while (size > 0 && isXmlSpace(*utf8))
        ++utf8, --size;

    std::string replaced;
    const bool standIns = size > 0 && withStandIns(utf8, size, replaced);
    XmlTreeBuilder builder(limits, standIns);
    return standIns ? builder.parse(replaced.data(), replaced.size(), error) : builder.parse(utf8, size, error);
}

std::unique_ptr<juce::XmlElement> parseXmlText(const juce::String& text, const PluginXmlLimits& limits,
                                               juce::String& error)
{
    return parseXmlText(text.toRawUTF8(), text.getNumBytesAsUTF8(), limits, error);
}

std::unique_ptr<juce::XmlElement> parseBinaryXml(const void* data, std::size_t size, const PluginXmlLimits& limits,
                                                 juce::String& error)
{
    if (data == nullptr || size <= binaryXmlHeaderBytes)
    {
        error = "The data is too short to be binary XML.";
        return nullptr;
    }
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != binaryXmlMagic)
    {
        error = "The data is not binary XML.";
        return nullptr;
    }
    const auto declared = (int) juce::ByteOrder::littleEndianInt(bytes + 4);
    if (declared <= 0)
    {
        error = "The binary XML holds no text.";
        return nullptr;
    }
    const auto* text = bytes + binaryXmlHeaderBytes;
    const auto available = std::min(size - binaryXmlHeaderBytes, (std::size_t) declared);
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, available));
    return parseXmlText(text, zero != nullptr ? (std::size_t)(zero - text) : available, limits, error);
}

juce::int64 xmlTextBytes(const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format)
{
    PluginByteCounter counter;
    xml.writeTo(counter, format);
    return counter.getCount();
}
