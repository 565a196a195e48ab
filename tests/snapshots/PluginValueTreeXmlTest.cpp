/*
 * Tests the route between a JUCE ValueTree and XML in both directions, and the limits on what is
 * read back. valueTreeToXml() writes binary properties as prefixed text, parseXmlText() turns text
 * into an element, and valueTreeFromXml() builds a tree from that element or returns an invalid
 * one with a message. The block text is also tested on its own through decodeMemoryBlockText(),
 * and the binary wrapping through xmlFromBinaryWithinLimits(). Several limits are tested on both
 * sides, with the largest accepted value and the first refused one.
 */
#include "qel_common/state/PluginValueTreeXml.h"
#include "qel_common/state/PluginXmlParser.h"

#include <gtest/gtest.h>

namespace
{
TEST(PluginValueTreeXml, BinaryPropertiesTravelAsPrefixedText)
{
    const unsigned char bytes[] = {0x00, 0x01, 0xfe, 0xff, 0x80};
    juce::ValueTree tree("Root");
    // The word is not followed by a colon, so this value lacks the "base64:" prefix and has to
    // come back as plain text.
    tree.setProperty("text", "base64 is just a word here", nullptr);
    tree.setProperty("number", 2.5, nullptr);
    tree.setProperty("blob", juce::var(bytes, sizeof(bytes)), nullptr);
    // An empty block is written as a count of zero with no characters after it, so that it comes
    // back as binary data of size 0 and not as an empty string.
    tree.appendChild(juce::ValueTree("Child").setProperty("empty", juce::var(juce::MemoryBlock()), nullptr), nullptr);

    const auto xml = valueTreeToXml(tree);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getAttributeName(2), "blob") << "the name stays as it is";
    EXPECT_EQ(xml->getStringAttribute("blob"), "base64:" + juce::MemoryBlock(bytes, sizeof(bytes)).toBase64Encoding());
    EXPECT_EQ(xml->getChildElement(0)->getStringAttribute("empty"), "base64:0.");

    juce::String error;
    const auto back = valueTreeFromXml(*parseXmlText(xml->toString(), {}, error), {}, error);
    ASSERT_TRUE(back.isValid()) << error;
    // An XML attribute holds only text, so the number returns as the string "2.5". The expected
    // value is set on a copy because a ValueTree is a handle to shared data, and setting it on
    // tree would change the original.
    EXPECT_TRUE(back.isEquivalentTo(tree.createCopy().setProperty("number", "2.5", nullptr)));
    ASSERT_NE(back.getProperty("blob").getBinaryData(), nullptr);
    EXPECT_EQ(*back.getProperty("blob").getBinaryData(), juce::MemoryBlock(bytes, sizeof(bytes)));
    EXPECT_EQ(back.getChild(0).getProperty("empty").getBinaryData()->getSize(), 0u);
}

TEST(PluginValueTreeXml, DecodingChecksTheCountBeforeAllocating)
{
    // Seven bytes are 56 bits, which at six bits a character take ten characters. The rows below
    // put other counts in front of these same ten.
    const auto good = juce::MemoryBlock("abcdefg", 7).toBase64Encoding(); // "7.<10 characters>"
    struct Row
    {
        juce::String text;
        bool ok;
    };
    // A count must be bare digits followed by a dot, and must fit the characters exactly: 8 bytes
    // would need eleven characters and 6 bytes only eight, so ten are wrong for both.
    // 18446744073709551617 is 2^64 + 1, which would wrap round to 1 in 64-bit arithmetic. The "*"
    // row keeps the right length, so only the check of the characters themselves can refuse it.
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
        // The block starts with known content, so that a refused text can be shown to leave the
        // caller's block alone.
        juce::MemoryBlock block("untouched", 9);
        EXPECT_EQ(decodeMemoryBlockText(row.text, 1 << 20, block), row.ok) << row.text;
        // Encoding the result again must give the same text, which checks both the bytes and the
        // size of the decoded block.
        if (row.ok)
            EXPECT_EQ(block.toBase64Encoding(), row.text);
        else
            EXPECT_EQ(block, juce::MemoryBlock("untouched", 9)) << row.text;
    }

    // The limit is inclusive: seven bytes are refused at a limit of 6 and accepted at 7.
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

// The tree builder keeps its own depth limit, whatever parsed the element.
TEST(PluginValueTreeXml, NestingLimits)
{
    // nested(2) gives "<a><a></a></a>", so depth is the number of elements on the path, the root
    // included.
    const auto nested = [](int depth) {
        return juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth);
    };
    juce::String parseError;
    const auto xml = parseXmlText(nested(10), {}, parseError);
    ASSERT_NE(xml, nullptr);
    juce::String error;
    PluginValueTreeXmlLimits limits;
    limits.maxDepth = 9;
    // The same ten-level element is refused at 9 and accepted at 10, so the root counts as the
    // first level.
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
        // Twelve bytes an attribute are enough here: the longest one, a space followed by
        // a19999="9", takes eleven. The extra 32 cover the 21 bytes of the surrounding tags.
        text.preallocateBytes(static_cast<size_t>(attributes) * 12 + 32);
        text << "<Child";
        for (int i = 0; i < attributes; ++i)
            text << " a" << i << "=\"" << (i % 10) << "\"";
        text << "/></Root>";
        // The parser's own cap is lifted, so that the tree builder's is the one tested.
        PluginXmlLimits lifted;
        lifted.maxAttributes = lifted.maxTotalAttributes = 100000;
        juce::String error;
        return parseXmlText(text, lifted, error);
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
        // The parser has to accept the text in each case, or the refusal below would not come from
        // the tree builder.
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

// The binary XML wrapping of processor states, read only within the limits and in the form a
// state is written in: never deeper than allowed, and the outer element alone when only the root
// is asked for.
TEST(PluginValueTreeXml, BinaryXmlIsReadWithinItsLimits)
{
    // Writes the magic number, the length and the text with a closing zero byte, which the length
    // includes: "<Root/>" has 7 characters and gets a length of 8. extraLengthBytes makes the
    // length claim more than is there, and such a block must still be read.
    const auto wrap = [](const std::string& text, int extraLengthBytes = 0, juce::uint32 magic = 0x21324356) {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(static_cast<int>(magic));
        out.writeInt(static_cast<int>(text.size()) + 1 + extraLengthBytes);
        out.write(text.data(), text.size());
        out.writeByte(0);
        return block;
    };
    // The tags are never closed. One row uses them as real nesting, another places them inside a
    // quoted attribute value, where a reader that loses the quote would take them for markup.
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
        {"a quote swallowed by \"&#x\"", wrap("<Root a=\"&#x\" b=\"" + deep + "\"/>"), false, 0},
        {"empty text", wrap(""), false, 0},
    };
    for (const auto& row : rows)
    {
        const auto size = static_cast<int>(row.bytes.getSize());
        const auto full = xmlFromBinaryWithinLimits(row.bytes.getData(), size, 8);
        EXPECT_EQ(full != nullptr, row.parsed) << row.name;
        // Reading only the root must accept and refuse the same blocks as a full read, so it is no
        // way past the checks on the content.
        const auto outer = xmlFromBinaryWithinLimits(row.bytes.getData(), size, 8, 256, true);
        EXPECT_EQ(outer != nullptr, row.parsed) << row.name;
        // The expectations above do not stop the test, so a null result has to be skipped before
        // it is used.
        if (full == nullptr || outer == nullptr)
            continue;
        EXPECT_EQ(full->getTagName(), "Root") << row.name;
        EXPECT_EQ(full->getNumChildElements(), row.children) << row.name;
        EXPECT_EQ(outer->getTagName(), "Root") << row.name;
        EXPECT_EQ(outer->getNumChildElements(), 0) << row.name;
    }
    EXPECT_EQ(xmlFromBinaryWithinLimits(nullptr, 100, 8), nullptr);
    // Root, A, B and C make four elements, so a cap of 3 refuses the block and a cap of 4 lets it
    // through: the root is counted too.
    const auto tooMany = wrap("<Root><A/><B/><C/></Root>");
    EXPECT_EQ(xmlFromBinaryWithinLimits(tooMany.getData(), static_cast<int>(tooMany.getSize()), 8, 3), nullptr);
    EXPECT_NE(xmlFromBinaryWithinLimits(tooMany.getData(), static_cast<int>(tooMany.getSize()), 8, 4), nullptr);
}
} // namespace
