#include "qel_common/state/PluginValueTreeXml.h"

#include <gtest/gtest.h>

namespace
{
TEST(PluginValueTreeXml, BinaryPropertiesTravelAsPrefixedText)
{
    const unsigned char bytes[] = {0x00, 0x01, 0xfe, 0xff, 0x80};
    juce::ValueTree tree("Root");
    tree.setProperty("text", "base64 is just a word here", nullptr);
    tree.setProperty("number", 2.5, nullptr);
    tree.setProperty("blob", juce::var(bytes, sizeof(bytes)), nullptr);
    tree.appendChild(juce::ValueTree("Child").setProperty("empty", juce::var(juce::MemoryBlock()), nullptr), nullptr);

    const auto xml = valueTreeToXml(tree);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getAttributeName(2), "blob") << "the name stays as it is";
    EXPECT_EQ(xml->getStringAttribute("blob"), "base64:" + juce::MemoryBlock(bytes, sizeof(bytes)).toBase64Encoding());
    EXPECT_EQ(xml->getChildElement(0)->getStringAttribute("empty"), "base64:0.");

    juce::String error;
    const auto back = valueTreeFromXml(*juce::XmlDocument::parse(xml->toString()), {}, error);
    ASSERT_TRUE(back.isValid()) << error;
    EXPECT_TRUE(back.isEquivalentTo(tree.createCopy().setProperty("number", "2.5", nullptr)));
    ASSERT_NE(back.getProperty("blob").getBinaryData(), nullptr);
    EXPECT_EQ(*back.getProperty("blob").getBinaryData(), juce::MemoryBlock(bytes, sizeof(bytes)));
    EXPECT_EQ(back.getChild(0).getProperty("empty").getBinaryData()->getSize(), 0u);
}

TEST(PluginValueTreeXml, DecodingChecksTheCountBeforeAllocating)
{
    const auto good = juce::MemoryBlock("abcdefg", 7).toBase64Encoding(); // "7.<10 characters>"
    struct Row
    {
        juce::String text;
        bool ok;
    };
    const Row rows[] = {
        {good, true},
        {"0.", true},
        {"", false},
        {".", false},
        {"7", false},
        {"-7." + good.fromFirstOccurrenceOf(".", false, false), false},
        {"+7." + good.fromFirstOccurrenceOf(".", false, false), false},
        {" 7." + good.fromFirstOccurrenceOf(".", false, false), false},
        {"8." + good.fromFirstOccurrenceOf(".", false, false), false}, // count beyond its characters
        {"6." + good.fromFirstOccurrenceOf(".", false, false), false}, // characters beyond its count
        {"2000000000.AAAA", false},                                    // 2 GB claimed by four characters
        {"18446744073709551617." + good.fromFirstOccurrenceOf(".", false, false), false},
        {good + "=", false},
        {good.dropLastCharacters(1) + "*", false},
    };
    for (const auto& row : rows)
    {
        juce::MemoryBlock block("untouched", 9);
        EXPECT_EQ(decodeMemoryBlockText(row.text, 1 << 20, block), row.ok) << row.text;
        if (row.ok)
            EXPECT_EQ(block.toBase64Encoding(), row.text);
        else
            EXPECT_EQ(block, juce::MemoryBlock("untouched", 9)) << row.text;
    }

    juce::MemoryBlock block;
    EXPECT_FALSE(decodeMemoryBlockText(good, 6, block)) << "beyond the caller's limit";
    EXPECT_TRUE(decodeMemoryBlockText(good, 7, block));

    // A bad binary attribute makes the whole tree invalid, with a message.
    juce::String error;
    juce::XmlElement xml("Root");
    xml.setAttribute("blob", "base64:2000000000.AAAA");
    EXPECT_FALSE(valueTreeFromXml(xml, {}, error).isValid());
    EXPECT_TRUE(error.contains("blob"));
}

TEST(PluginValueTreeXml, NestingLimits)
{
    const auto nested = [](int depth) {
        return juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth);
    };
    EXPECT_TRUE(xmlTextSafeToParse(nested(8), 8));
    EXPECT_FALSE(xmlTextSafeToParse(nested(9), 8));
    EXPECT_TRUE(xmlTextSafeToParse("<?xml version=\"1.0\"?><a><b/><b x=\"/>\"/><c></c></a>", 2));
    EXPECT_TRUE(xmlTextSafeToParse(juce::String::repeatedString("<a/>", 1000), 1)) << "siblings do not nest";
    EXPECT_FALSE(xmlTextSafeToParse("<a><!-- </a></a></a> --><b><c>", 2)) << "closings inside a comment do not count";
    EXPECT_FALSE(xmlTextSafeToParse("<a><![CDATA[</a></a>]]><b><c>", 2));
    EXPECT_TRUE(xmlTextSafeToParse("<a><!-- unterminated <b><c><d>", 1));

    // JUCE 7.0.5's parser never returns from an instruction followed by text inside an element.
    EXPECT_FALSE(xmlTextSafeToParse("<a><?x?>b</a>", 8));
    EXPECT_TRUE(xmlTextSafeToParse("<?xml version=\"1.0\"?>\r\n<?other?><a/>", 8)) << "before the root is fine";
    EXPECT_TRUE(xmlTextSafeToParse("<a x=\"<?\"/>", 8)) << "inside a quoted value";
    // Nor from one that follows a character it cannot read as an attribute: it leaves the tag
    // there and reads the rest as the element's content (a fuzzed snapshot file).
    EXPECT_FALSE(xmlTextSafeToParse("<a x=\"1\" .b<?x?>c</a>", 8));
    EXPECT_FALSE(xmlTextSafeToParse("<a <b><c>", 8)) << "no tag inside a tag";
    // The parser takes an unknown reference's name up to the next ";", across quotes and tags.
    EXPECT_FALSE(xmlTextSafeToParse("<a x=\"&nbsp;\"/>", 8)) << "unknown in a value";
    EXPECT_FALSE(xmlTextSafeToParse("<a>&nbsp;</a>", 8)) << "unknown in a text";
    EXPECT_FALSE(xmlTextSafeToParse("<r><a x=\"&y=\";\"/><b><b><b>\"</b></b></b></r>", 2))
        << "nesting it hides in what these checks read as a quoted value";
    EXPECT_TRUE(xmlTextSafeToParse("<a x=\"&AMP;&quot;&#10;&#x41;\">&lt;&Gt;&apos;</a>", 8)) << "the known ones";
    EXPECT_TRUE(xmlTextSafeToParse("<a><![CDATA[&nbsp;]]><!-- &x --></a>", 8)) << "not read as references";

    // A document type declaration can define an entity that expands into itself, which the
    // parser follows recursively.
    EXPECT_FALSE(xmlTextSafeToParse("<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>", 8));
    EXPECT_FALSE(xmlTextSafeToParse("<a><!ELEMENT b ANY></a>", 8));

    // The element count caps siblings too (a property file's keys).
    EXPECT_TRUE(xmlTextSafeToParse("<r>" + juce::String::repeatedString("<a/>", 3) + "</r>", 2, 4));
    EXPECT_FALSE(xmlTextSafeToParse("<r>" + juce::String::repeatedString("<a/>", 4) + "</r>", 2, 4));

    // A string made from damaged bytes keeps them: a lead byte whose continuation is the end
    // must be refused before anything walks the text character by character.
    const char truncated[] = {'<', 'a', ' ', 'x', '=', '"', '\xf0', 0};
    EXPECT_FALSE(xmlTextSafeToParse(juce::String::fromUTF8(truncated, 7), 8));
    EXPECT_TRUE(xmlTextSafeToParse(juce::String::fromUTF8("<a x=\"\xc3\xa9\"/>"), 8)) << "valid multi-byte text";

    // The tree builder stops at its own limit too.
    const auto xml = juce::XmlDocument::parse(nested(10));
    ASSERT_NE(xml, nullptr);
    juce::String error;
    PluginValueTreeXmlLimits limits;
    limits.maxDepth = 9;
    EXPECT_FALSE(valueTreeFromXml(*xml, limits, error).isValid());
    limits.maxDepth = 10;
    EXPECT_TRUE(valueTreeFromXml(*xml, limits, error).isValid());
}

// An element's attributes up to the cap become properties; one more refuses the element before
// any is read (beyond the cap the reads would cost the square of the count).
TEST(PluginValueTreeXml, AttributesPerElementAreCapped)
{
    const auto elementWith = [](int attributes) {
        juce::String text("<Root>");
        text.preallocateBytes(static_cast<size_t>(attributes) * 12 + 32);
        text << "<Child";
        for (int i = 0; i < attributes; ++i)
            text << " a" << i << "=\"" << (i % 10) << "\"";
        text << "/></Root>";
        return juce::XmlDocument::parse(text);
    };
    const PluginValueTreeXmlLimits limits;
    struct Case
    {
        int attributes;
        bool accepted;
    };
    // 20000 took about 5 s when each attribute was reached by walking the list from its start.
    for (const auto c : {Case{limits.maxAttributes, true}, Case{limits.maxAttributes + 1, false}, Case{20000, false}})
    {
        const auto xml = elementWith(c.attributes);
        ASSERT_NE(xml, nullptr);
        juce::String error;
        const auto tree = valueTreeFromXml(*xml, limits, error);
        EXPECT_EQ(tree.isValid(), c.accepted) << c.attributes << " attributes";
        if (c.accepted)
            EXPECT_EQ(tree.getChild(0).getNumProperties(), c.attributes);
        else
            EXPECT_EQ(error, "The element \"Child\" has " + juce::String(c.attributes) + " attributes; at most "
                                 + juce::String(limits.maxAttributes) + " are read.");
    }
}

// The binary XML wrapping of processor states, read only within the limits: never deeper than
// allowed, and the outer element alone when only the root is asked for.
TEST(PluginValueTreeXml, BinaryXmlIsReadWithinItsLimits)
{
    const auto wrap = [](const std::string& text, int extraLengthBytes = 0, juce::uint32 magic = 0x21324356) {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(static_cast<int>(magic));
        out.writeInt(static_cast<int>(text.size()) + 1 + extraLengthBytes);
        out.write(text.data(), text.size());
        out.writeByte(0);
        return block;
    };
    const std::string deep = juce::String::repeatedString("<a>", 30000).toStdString();
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool parsed;
        int children; // of the root, when parsed in full
    } rows[] = {
        {"state", wrap("<Root x=\"1\"><A/><B><C/></B></Root>"), true, 2},
        {"length counts beyond the data", wrap("<Root><A/></Root>", 1000), true, 1},
        {"too deep", wrap("<Root>" + deep + "</Root>"), false, 0},
        {"other magic", wrap("<Root/>", 0, 0x12345678), false, 0},
        {"truncated UTF-8", wrap("<Root x=\"\xf0"), false, 0},
        {"instruction inside", wrap("<Root><?x?>y</Root>"), false, 0},
        {"empty text", wrap(""), false, 0},
    };
    for (const auto& row : rows)
    {
        const auto size = static_cast<int>(row.bytes.getSize());
        const auto full = xmlFromBinaryWithinLimits(row.bytes.getData(), size, 8);
        EXPECT_EQ(full != nullptr, row.parsed) << row.name;
        const auto outer = xmlFromBinaryWithinLimits(row.bytes.getData(), size, 8, 256, true);
        EXPECT_EQ(outer != nullptr, row.parsed) << row.name;
        if (full == nullptr || outer == nullptr)
            continue;
        EXPECT_EQ(full->getTagName(), "Root") << row.name;
        EXPECT_EQ(full->getNumChildElements(), row.children) << row.name;
        EXPECT_EQ(outer->getTagName(), "Root") << row.name;
        EXPECT_EQ(outer->getNumChildElements(), 0) << row.name;
    }
    EXPECT_EQ(xmlFromBinaryWithinLimits(nullptr, 100, 8), nullptr);
    const auto tooMany = wrap("<Root><A/><B/><C/></Root>");
    EXPECT_EQ(xmlFromBinaryWithinLimits(tooMany.getData(), static_cast<int>(tooMany.getSize()), 8, 3), nullptr);
    EXPECT_NE(xmlFromBinaryWithinLimits(tooMany.getData(), static_cast<int>(tooMany.getSize()), 8, 4), nullptr);
}
} // namespace
