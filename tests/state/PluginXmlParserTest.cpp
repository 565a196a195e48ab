#include "qel_common/state/PluginXmlParser.h"

#include "support/StateTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using stateTexts::repeated;

std::unique_ptr<juce::XmlElement> parse(const juce::String& text)
{
    juce::String error;
    return parseXmlText(text, {}, error);
}

juce::String refusal(const std::string& text, const PluginXmlLimits& limits = {})
{
    juce::String error;
    const auto xml = parseXmlText(text.data(), text.size(), limits, error);
    return xml == nullptr ? error : juce::String("(parsed)");
}

PluginXmlLimits writerForm()
{
    PluginXmlLimits limits;
    limits.writerFormOnly = true;
    return limits;
}

// One reading of every text: well-formed XML 1.0 parses whole; anything else is refused whole,
// never read up to the damage. The rows are the texts on which JUCE's reader and the checks that
// walked the text in front of it once disagreed.
TEST(PluginXmlParser, ReadsWellFormedXmlAndRefusesTheRest)
{
    const struct
    {
        const char* name;
        std::string text;
        bool parses;
    } rows[] = {
        {"declaration, siblings, a \"/>\" inside a value", R"(<?xml version="1.0"?><a><b/><b x="/>"/><c></c></a>)",
         true},
        {"whitespace before the declaration", " \r\n<?xml version=\"1.0\"?><a/>", true},
        {"instructions before the root", "<?xml version=\"1.0\"?>\r\n<?other?><a/>", true},
        {"the predefined entities and character references", R"(<a x="&amp;&quot;&#10;&#x41;&lt;">&lt;&gt;&apos;</a>)",
         true},
        {"references not read inside CDATA and comments", "<a><![CDATA[&nbsp;]]><!-- &x --></a>", true},
        {"valid multi-byte text", "<a x=\"\xc3\xa9\"/>", true},
        // "&#x" followed by a quote: JUCE 7.0.5 swallowed the quote, and read what a walk took for
        // the next value as markup (200,000 nested elements, an instruction that never ends).
        {"a quote swallowed by \"&#x\", hiding elements", "<r a=\"&#x\" b=\"" + repeated("<x>", 1000) + "\"/>", false},
        {"a quote swallowed by \"&#x\", hiding an instruction", "<r a=\"&#x\" b=\"><?x?>b</r>\"/>", false},
        {"an unknown entity in a value", "<a x=\"&nbsp;\"/>", false},
        {"an unknown entity in a text", "<a>&nbsp;</a>", false},
        {"an unknown entity whose name runs past a quote", "<r><a x=\"&y=\";\"/><b><b><b>\"</b></b></b></r>", false},
        {"entities are case-sensitive", "<a x=\"&AMP;\"/>", false},
        {"\"<\" inside a value", "<a x=\"<?\"/>", false},
        {"a character a tag cannot hold", "<a x=\"1\" .b<?x?>c</a>", false},
        {"a tag inside a tag", "<a <b><c>", false},
        {"an end tag that closes another element", "<a><b></a></b>", false},
        {"an unclosed root", "<a><b/>", false},
        {"an unterminated comment", "<a><!-- unterminated <b><c><d>", false},
        {"text after the root", "<a/>tail", false},
        {"a second root", "<a/><a/>", false},
        {"a name given twice", "<a x=\"1\" x=\"2\"/>", false},
        {"a self-expanding entity", "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>", false},
        {"any document type declaration", "<!DOCTYPE a><a/>", false},
        {"a declaration inside an element", "<a><!ELEMENT b ANY></a>", false},
        {"a lead byte without its continuation", "<a x=\"\xf0\"/>", false},
        {"an overlong zero", "<a x=\"\xc0\x80\"/>", false},
        {"a zero byte", std::string("<a x=\"1\0\"/>", 11), false},
        {"nothing", "", false},
        {"not XML", "QELPrismeter editorWidth=3", false},
    };
    for (const auto& row : rows)
    {
        juce::String error;
        const auto xml = parseXmlText(row.text.data(), row.text.size(), {}, error);
        EXPECT_EQ(xml != nullptr, row.parses) << row.name << ": " << error;
        EXPECT_EQ(error.isEmpty(), row.parses) << row.name << ": a refusal says why";
    }
}

// The tree is what JUCE's reader made of the files it could read: attributes in order, text that
// is not only whitespace as text elements (character data, references and CDATA joined), comments
// and instructions dropped.
TEST(PluginXmlParser, BuildsTheTreeJuceBuiltFromTheSameFile)
{
    const auto xml = parse(juce::String::fromUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                                  "<root b=\"2\" a=\"&#x3C;1&gt;\">\n"
                                                  "  <!-- a comment --><?instruction?>\n"
                                                  "  <first/>text &amp; <![CDATA[<raw>]]> more"
                                                  "<second x=\"\xe2\x82\xac\"><third/></second>\n"
                                                  "</root>"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "root");
    ASSERT_EQ(xml->getNumAttributes(), 2);
    EXPECT_EQ(xml->getAttributeName(0), "b");
    EXPECT_EQ(xml->getAttributeName(1), "a");
    EXPECT_EQ(xml->getAttributeValue(1), "<1>");
    ASSERT_EQ(xml->getNumChildElements(), 3);
    EXPECT_EQ(xml->getChildElement(0)->getTagName(), "first");
    EXPECT_TRUE(xml->getChildElement(1)->isTextElement());
    EXPECT_EQ(xml->getChildElement(1)->getText(), "text & <raw> more");
    EXPECT_EQ(xml->getChildElement(2)->getStringAttribute("x"), juce::String(juce::CharPointer_UTF8("\xe2\x82\xac")))
        << "the text is UTF-8 whatever its declaration names";
    EXPECT_EQ(xml->getChildElement(2)->getChildElement(0)->getTagName(), "third");

    // What JUCE's writer writes of a tree reads back as that tree.
    juce::XmlElement written("State");
    written.setAttribute("name", "a \"quoted\" <name> & 'more'\r\n\ttabbed");
    written.setAttribute("number", 2.5);
    for (int i = 0; i < 300; ++i)
        written.createNewChildElement("Child")->setAttribute("index", i);
    written.getChildElement(7)->addTextElement("some text");
    for (const auto& format : {juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine()})
    {
        const auto back = parse(written.toString(format));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->isEquivalentTo(&written, false)) << back->toString();
    }
}

// JUCE's writer writes a control character, U+FFFE or U+FFFF as a decimal reference that XML 1.0
// forbids ("&#1;"). A settings value or a preset name holding one must still read back.
TEST(PluginXmlParser, ReadsTheReferencesJucesWriterWritesForCharactersXmlCannotCarry)
{
    juce::String value;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        value += juce::String::charToString(c);
    value += juce::String::charToString(0xfffe) + juce::String::charToString(0xffff);
    value += juce::String::charToString(0xf0001); // the stand-in of U+0001, written literally
    juce::XmlElement written("a");
    written.setAttribute("v", value);
    written.addTextElement("x" + juce::String::charToString(7) + "y");
    const auto text = written.toString();
    ASSERT_TRUE(text.contains("&#1;") && text.contains("&#65535;"));

    const auto back = parse(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getStringAttribute("v"), value) << "U+F0001 stays itself beside the references";
    EXPECT_EQ(back->getAllSubText(), "x" + juce::String::charToString(7) + "y");

    // Private-use characters that the reading uses for itself, held by a text that also needs
    // the references: written as characters (JUCE's writer writes them as references) or as
    // references, in an attribute and in a text, each reads back as itself.
    const auto character = [](juce::juce_wchar c) { return juce::String::charToString(c); };
    const juce::juce_wchar privateUse[] = {0xf0000, 0xf0001, 0xf0008, 0xf001f, 0xf0020, 0xffffe, 0xfffff, 0xf0009};
    for (const auto c : privateUse)
    {
        SCOPED_TRACE(juce::String::toHexString((int) c).toStdString());
        const auto held = character(c) + character(1) + character(c) + character(0xf0000) + character(c)
                          + character(0xffff);
        juce::XmlElement element("a");
        element.setAttribute("v", held);
        element.addTextElement(held);
        const auto read = parse(element.toString());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getStringAttribute("v"), held);
        EXPECT_EQ(read->getAllSubText(), held);

        const juce::String raw = "<a v=\"" + character(c) + "&#1;\">" + character(c) + "&#x"
                                 + juce::String::toHexString((int) c) + ";&#2;</a>";
        const auto literal = parse(raw);
        ASSERT_NE(literal, nullptr);
        EXPECT_EQ(literal->getStringAttribute("v"), character(c) + character(1));
        EXPECT_EQ(literal->getAllSubText(), character(c) + character(c) + character(2));
    }

    const auto literal = parse(juce::String::fromUTF8("<a v=\"\xf3\xb0\x80\x81&#x41;\"/>"));
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->getStringAttribute("v"), juce::String::charToString(0xf0001) + "A")
        << "without such a reference the text is read as it stands";
    EXPECT_TRUE(refusal("<a v=\"&#0;\"/>").contains("not well-formed")) << "no character stands for zero";
}

// The state is written as elements and attributes only; in that form nothing else is read.
TEST(PluginXmlParser, TheWriterFormRefusesWhatTheWriterNeverWrites)
{
    const struct
    {
        const char* text;
        const char* reason; // empty: parses
    } rows[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<a x=\"1\">\r\n  <b/>\r\n</a>\r\n", ""},
        {"<a><?x?>b</a>", "processing instruction"},
        {"<a><?x?><b/></a>", "processing instruction"},
        {"<?other?><a/>", "processing instruction"},
        {"<a><!-- x --></a>", "comment"},
        {"<a><![CDATA[x]]></a>", "CDATA"},
        {"<a>x<b/></a>", "text between its elements"},
        {"<a><b/>x</a>", "text between its elements"},
    };
    for (const auto& row : rows)
    {
        const auto result = refusal(row.text, writerForm());
        if (*row.reason == 0)
            EXPECT_EQ(result, "(parsed)") << row.text;
        else
            EXPECT_TRUE(result.contains(row.reason)) << row.text << ": " << result;
        EXPECT_EQ(refusal(row.text), "(parsed)") << row.text << ": read whole, instructions dropped, outside that form";
    }
    const auto lenient = parse(juce::String("<a><?x?>b</a>"));
    ASSERT_NE(lenient, nullptr);
    EXPECT_EQ(lenient->getAllSubText(), "b");
}

// Limits are checked while parsing, before anything beyond them is built: nesting as deep as a
// recursive reader's stack allows, elements, attributes of one element (JUCE walks its list for
// each) and of the document.
TEST(PluginXmlParser, LimitsAreCheckedWhileParsing)
{
    const auto nested = [](int depth) { return repeated("<a>", depth) + repeated("</a>", depth); };
    const auto elementWith = [](int attributes) {
        std::string text = "<a";
        for (int i = 0; i < attributes; ++i)
            text += " a" + std::to_string(i) + "=\"1\"";
        return text + "/>";
    };
    PluginXmlLimits depth8;
    depth8.maxDepth = 8;
    PluginXmlLimits elements4;
    elements4.maxElements = 4;
    PluginXmlLimits attributes10;
    attributes10.maxAttributes = 10;
    attributes10.maxTotalAttributes = 25;
    const struct
    {
        const char* name;
        std::string text;
        const PluginXmlLimits& limits;
        const char* reason; // empty: parses
    } rows[] = {
        {"8 levels", nested(8), depth8, ""},
        {"9 levels", nested(9), depth8, "deeper than 8 levels"},
        {"200,000 levels", nested(200000), depth8, "deeper than 8 levels"},
        {"200,000 levels, never closed", repeated("<a>", 200000), depth8, "deeper than 8 levels"},
        {"1,000 siblings", "<r>" + repeated("<a/>", 1000) + "</r>", depth8, ""},
        {"closings inside a comment", "<a><!-- </a></a> -->" + nested(7) + "</a>", depth8, ""},
        {"closings inside a comment, one level more", "<a><!-- </a></a> -->" + nested(8) + "</a>", depth8,
         "deeper than 8 levels"},
        {"4 elements", "<r>" + repeated("<a/>", 3) + "</r>", elements4, ""},
        {"5 elements", "<r>" + repeated("<a/>", 4) + "</r>", elements4, "more than 4 elements"},
        {"10 attributes", elementWith(10), attributes10, ""},
        {"11 attributes", elementWith(11), attributes10, "has 11 attributes; at most 10 are read"},
        {"100,000 attributes", elementWith(100000), attributes10, "has 100000 attributes"},
        {"25 in the document", "<r>" + repeated(elementWith(5), 5) + "</r>", attributes10, ""},
        {"26 in the document", "<r>" + repeated(elementWith(5), 5) + elementWith(1) + "</r>", attributes10,
         "more than 25 attributes"},
    };
    for (const auto& row : rows)
    {
        const auto result = refusal(row.text, row.limits);
        if (*row.reason == 0)
            EXPECT_EQ(result, "(parsed)") << row.name;
        else
            EXPECT_TRUE(result.contains(row.reason)) << row.name << ": " << result;
    }
}

// juce::AudioProcessor's binary XML wrapping, read as getXmlFromBinary finds the text.
TEST(PluginXmlParser, BinaryXmlIsUnwrappedAsTheToolkitWrapsIt)
{
    const auto withMagic = [](const std::string& text, juce::uint32 magic, int length) {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(static_cast<int>(magic));
        out.writeInt(length);
        out.write(text.data(), text.size());
        out.flush();
        return block;
    };
    const std::string root = "<Root x=\"1\"/>";
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool parses;
    } rows[] = {
        {"as the toolkit writes it", stateTexts::binaryXml(root), true},
        {"a length that counts the zero", stateTexts::binaryXml(root, 1), true},
        {"a length beyond the data", stateTexts::binaryXml(root, 1000), true},
        {"text after a zero byte", withMagic(root + std::string(1, '\0') + "junk", 0x21324356, 100), true},
        {"a length that cuts the text", stateTexts::binaryXml(root, -2), false},
        {"a negative length", stateTexts::binaryXml(root, -100), false},
        {"another magic number", withMagic(root, 0x12345678, (int) root.size()), false},
        {"the header alone", withMagic("", 0x21324356, 0), false},
    };
    for (const auto& row : rows)
    {
        juce::String error;
        const auto xml = parseBinaryXml(row.bytes.getData(), row.bytes.getSize(), {}, error);
        EXPECT_EQ(xml != nullptr, row.parses) << row.name << ": " << error;
        if (xml != nullptr)
        {
            EXPECT_EQ(xml->getStringAttribute("x"), "1") << row.name;
        }
    }
    juce::String error;
    EXPECT_EQ(parseBinaryXml(nullptr, 100, {}, error), nullptr);
}
} // namespace
