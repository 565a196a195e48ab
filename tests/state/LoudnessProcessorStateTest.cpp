/*
 * Checks that a processor's state survives being saved to a binary chunk and read back, and that a
 * chunk which cannot be taken whole is refused without changing anything. The tests share one
 * pattern: set up an AttachedEngine, save it, then restore the chunk into the same or a second
 * instance and compare. Refusals are judged by a text of the whole instance, taken before the
 * restore and again after it, so a partly applied chunk shows as a difference. Bad input comes
 * from small helpers that put arbitrary text behind a chunk header or change one spot in a saved
 * chunk. The random generators have fixed seeds, so a failure can be repeated.
 */
#include "state/StateTestSupport.h"

#include "qel_common/state/PluginValueTreeXml.h"
#include "qel_loudness/state/LoudnessStateChunk.h"
#include "support/LoudnessTestAccess.h"
#include "support/StateTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// A tree that yields no XML gives an empty text instead of a null dereference, so it can still be
// compared.
juce::String treeText(const juce::ValueTree& tree)
{
    const auto xml = valueTreeToXml(tree);
    return xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : juce::String();
}

// Everything a restore may change, as one comparable text.
juce::String fingerprint(AttachedEngine& a)
{
    juce::String text;
    text << treeText(a.processor.getStateTree()) << "|";
    // The engine, the state tree and the host parameters are read separately, because a faulty
    // restore could change one of them and leave the others. The comma after each number keeps
    // neighbours apart: 1 and 23 give "1,23,", while 12 and 3 give "12,3,".
    for (int i = 0; i < F::Count; ++i)
        text << a.engine.getFloat(i) << ",";
    for (int i = 0; i < I::Count; ++i)
        text << a.engine.getInt(i) << ",";
    // No separator is needed here, since each flag is exactly one digit.
    for (int i = 0; i < B::Count; ++i)
        text << (int) a.engine.getBool(i);
    text << "|" << a.processor.width << "x" << a.processor.height << "|" << a.slots.getActiveState();
    // The base is named explicitly so that the name and the flag below are those of
    // PresetType::preset.
    const LoudnessPresets<PresetType::preset>& presets = a.engine;
    text << "|" << presets.getCurrentName() << (int) presets.getForcesLoadPresetRanges();
    for (int s = 0; s < LoudnessStateSlots::numSlots; ++s)
    {
        const auto& slot = a.slots.getSlot(s);
        text << "|" << (int) slot.hasState;
        for (auto v : slot.floats)
            text << v << ",";
        for (auto v : slot.ints)
            text << v << ",";
        for (auto v : slot.bools)
            text << (int) v;
    }
    // getValue() is the normalised value the host sees, so a change that reached only the host's
    // side is caught too.
    for (int i = 0; i < a.processor.getParameters().size(); ++i)
        text << "|" << a.processor.getParameters()[i]->getValue();
    return text;
}

// Fills two slots, makes a third active and changes the live values once more, so that slots and
// live state hold different data and a mix-up between them cannot go unnoticed. The chunk then
// goes into a fresh instance, which is compared field by field and finally saved again.
TEST(ProcessorState, EveryParameterSlotAndTheEditorSizeSurviveSaveAndRestore)
{
    std::mt19937 random(11);
    AttachedEngine source;
    // Randomising again between the two stores gives slots A and B different contents.
    source.randomiseRegistered(random);
    source.slots.storeStateSlot(SLOT_A, source.engine, source.processor);
    source.randomiseRegistered(random);
    source.slots.storeStateSlot(SLOT_B, source.engine, source.processor);
    source.randomiseRegistered(random);
    ASSERT_TRUE(source.slots.switchToSlot(SLOT_C, source.engine, source.processor));
    source.randomiseRegistered(random);
    // Comes after the last randomising and before the save, because the host parameters are
    // compared below as well as the engine values.
    source.pushParametersToHost();
    source.processor.width = 1300;
    source.processor.height = 777;
    // Markup in a text value is escaped by the writer and must not trip the reader's checks.
    const auto presetName = juce::String::fromUTF8("<!-- \"M\xc3\xa4ster\" & <b> -->");
    static_cast<LoudnessPresets<PresetType::preset>&>(source.engine).setCurrentName(presetName);
    const auto chunk = source.save();

    AttachedEngine restored;
    ASSERT_TRUE(restored.restore(chunk));
    // A successful restore prepares the engine again exactly once, however many values it changed.
    // Refused chunks must leave this counter at 0.
    EXPECT_EQ(restored.reprepares, 1);
    EXPECT_EQ(restored.slots.getActiveState(), SLOT_C);
    EXPECT_EQ(restored.processor.width, 1300);
    EXPECT_EQ(restored.processor.height, 777);
    EXPECT_EQ(static_cast<LoudnessPresets<PresetType::preset>&>(restored.engine).getCurrentName(), presetName);
    // Indices without a registered host parameter are skipped, as they have a null parameter here.
    // The comparison is exact, so writing a float as text and reading it back must return the same
    // value, with no tolerance.
    for (int i = 0; i < F::Count; ++i)
        if (source.processor.getFloatParameter(i) != nullptr)
        {
            EXPECT_EQ(restored.engine.getFloat(i), source.engine.getFloat(i)) << PluginParams::getFloatKey(i);
            EXPECT_EQ(restored.processor.getFloatParameter(i)->get(), source.processor.getFloatParameter(i)->get());
        }
    for (int i = 0; i < I::Count; ++i)
    {
        if (source.processor.getIntParameter(i) != nullptr)
        {
            EXPECT_EQ(restored.engine.getInt(i), source.engine.getInt(i)) << PluginParams::getIntKey(i);
        }
    }
    for (int i = 0; i < B::Count; ++i)
    {
        if (source.processor.getBoolParameter(i) != nullptr)
        {
            EXPECT_EQ(restored.engine.getBool(i), source.engine.getBool(i)) << PluginParams::getBoolKey(i);
        }
    }
    for (int s = 0; s < LoudnessStateSlots::numSlots; ++s)
    {
        const auto& a = source.slots.getSlot(s);
        const auto& b = restored.slots.getSlot(s);
        // Slot C was never stored explicitly, only switched to, yet it too must arrive with a
        // state.
        EXPECT_TRUE(b.hasState);
        EXPECT_EQ(a.floats, b.floats) << "slot " << s;
        EXPECT_EQ(a.ints, b.ints) << "slot " << s;
        EXPECT_EQ(a.bools, b.bools) << "slot " << s;
    }
    // A restore is not an edit by the user: it must leave no undo step and no change waiting to be
    // handled.
    EXPECT_FALSE(restored.processor.getUndoManager().canUndo());
    EXPECT_EQ(restored.processor.getPendingChangeTime(), 0u);

    // A restored processor saves what it was given.
    EXPECT_EQ(restored.save(), chunk);
}

// Three saves, not two, so that a save which itself alters the state is caught even if the effect
// shows only from the second one on.
TEST(ProcessorState, RepeatedSavesOfAnUnchangedProcessorAreByteIdentical)
{
    AttachedEngine a;
    const auto first = a.save();
    const auto second = a.save();
    const auto third = a.save();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second, third);
}

TEST(ProcessorState, TheChunkIsTheToolkitsBinaryXmlOfTheStateTree)
{
    AttachedEngine a;
    const auto chunk = a.save();
    // Read with JUCE's own function and not with the project's reader, so the test fails if the
    // two formats drift apart.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QELPrismeter");
    EXPECT_TRUE(xml->hasAttribute("editorWidth"));
    EXPECT_TRUE(xml->hasAttribute("presetMatchHint"));
    EXPECT_TRUE(xml->hasAttribute("loadedPresetForcesLoadPresetRanges"));
    // Properties that do not apply to a fresh processor are left out altogether, not written
    // empty.
    EXPECT_FALSE(xml->hasAttribute("channelArrangementOverride"));
    EXPECT_FALSE(xml->hasAttribute("gainReduction"));
    EXPECT_EQ(xml->getChildByName("Snapshots"), nullptr); // no snapshot stored
    ASSERT_NE(xml->getChildByName("ABSlotsStringIDs"), nullptr);
    // The slots element has to be the last child. The snapshot test further down checks the same
    // order when a "Snapshots" element is present.
    EXPECT_EQ(xml->getChildElement(xml->getNumChildElements() - 1)->getTagName(), "ABSlotsStringIDs");
}

TEST(ProcessorState, AMemoryBlockIsWrittenAsBase64PrefixedText)
{
    juce::ValueTree tree("QELPrismeter");
    const float values[] = {1.0f, -2.5f, 3.25f};
    // Three floats make 12 bytes. JUCE's own base64 form starts with the byte count and a dot, so
    // the attribute begins with "base64:12." and the reader can tell the block's size from it.
    tree.setProperty("blob", juce::var(juce::MemoryBlock(values, sizeof(values))), nullptr);
    juce::MemoryBlock chunk;
    writeStateChunk(tree, chunk);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("blob"),
              "base64:" + juce::MemoryBlock(values, sizeof(values)).toBase64Encoding());

    juce::String error;
    const auto back = readStateChunk(chunk.getData(), (int) chunk.getSize(), "QELPrismeter", error);
    ASSERT_TRUE(back.isValid()) << error;
    // The property must come back as binary data. Had the reader left it as text, getBinaryData()
    // would return null.
    ASSERT_NE(back["blob"].getBinaryData(), nullptr);
    EXPECT_EQ(*back["blob"].getBinaryData(), juce::MemoryBlock(values, sizeof(values)));
}

// The reader takes a chunk only when the chunk written of it is within the size: the size it
// judges is the size written, to the byte, escapes included.
TEST(ProcessorState, TheSizeJudgedIsTheSizeWritten)
{
    AttachedEngine a;
    const auto saved = a.save();
    juce::String error;
    auto tree = readStateChunk(saved.getData(), (int) saved.getSize(), "QELPrismeter", error);
    ASSERT_TRUE(tree.isValid()) << error;
    // A tree that was read back from a chunk must measure the same as the chunk it came from.
    EXPECT_EQ(stateChunkBytes(tree), static_cast<juce::int64>(saved.getSize()));
    // Each of these characters can take more than one byte in the chunk: a quote becomes "&quot;",
    // six bytes for one, and the last two characters are three and four bytes long in UTF-8. A
    // size counted in characters would come out too small.
    tree.setProperty("presetMatchHint",
                     "\"<&>' \t\r\n" + juce::String(juce::CharPointer_UTF8("\xe2\x82\xac\xf0\x9f\x8e\xb5")), nullptr);
    juce::MemoryBlock chunk;
    writeStateChunk(tree, chunk);
    EXPECT_EQ(stateChunkBytes(tree), static_cast<juce::int64>(chunk.getSize()));
}

// ---- Outside input ----

juce::MemoryBlock wrap(const juce::String& text)
{
    // The text is not checked here, so callers can pass text that is not XML at all and still get
    // past the header to the parser.
    return stateTexts::binaryXml(text.toStdString());
}

// All cases run against one instance that is never reset, so damage from any of them would also
// show in the cases after it. The instance holds random values, a stored slot and an unusual
// width, so a fallback to defaults would be noticed.
TEST(ProcessorState, DamagedChunksAreRejectedAndChangeNothing)
{
    AttachedEngine a;
    std::mt19937 random(3);
    a.randomiseRegistered(random);
    a.slots.storeStateSlot(SLOT_B, a.engine, a.processor);
    a.processor.width = 900;
    const auto good = a.save();
    const auto before = fingerprint(a);

    struct Case
    {
        std::string name;
        juce::MemoryBlock chunk;
    };
    std::vector<Case> cases;
    cases.push_back(Case{"empty", juce::MemoryBlock()});
    // Eight bytes are the magic number and the length, so the length promises text that is not
    // there.
    cases.push_back(Case{"header only", juce::MemoryBlock(good.getData(), 8)});
    cases.push_back(Case{"truncated", juce::MemoryBlock(good.getData(), good.getSize() / 2)});
    // A chunk ends with a zero after its text. Removing one byte would cost only that zero, so two
    // are removed to lose the last character of the text.
    cases.push_back(Case{"one byte short", juce::MemoryBlock(good.getData(), good.getSize() - 2)});
    {
        auto wrongMagic = good;
        static_cast<char*>(wrongMagic.getData())[0] ^= 1;
        cases.push_back(Case{"wrong magic", wrongMagic});
    }
    {
        auto longerThanData = good;
        // The second 32-bit word is the text length. 0x7fffffff is the largest positive 32-bit
        // signed value, so adding the header size to it in an int would overflow.
        static_cast<juce::uint32*>(longerThanData.getData())[1] = 0x7fffffff;
        cases.push_back(Case{"length beyond the data", longerThanData});
    }
    cases.push_back(Case{"another product", wrap("<QELGainwarden editorWidth=\"3\"/>")});
    cases.push_back(Case{"tag case differs", wrap("<qelprismeter editorWidth=\"3\"/>")});
    cases.push_back(Case{"not xml", wrap("QELPrismeter editorWidth=3")});
    {
        auto invalidUtf8 = wrap("<QELPrismeter editorWidth=\"3\" a=\"xy\"/>");
        // Counted from the end, the fifth byte is the "y" if a zero closes the chunk and the "x"
        // if not. Either way the byte after it cannot continue the four-byte sequence that 0xf0
        // announces.
        static_cast<unsigned char*>(
            invalidUtf8.getData())[invalidUtf8.getSize() - 5] = 0xf0; // lead byte, no continuation
        cases.push_back(Case{"invalid utf-8", invalidUtf8});
    }
    // The entity's value refers to itself, so expanding it would never come to an end.
    cases.push_back(Case{"self-expanding entity",
                         wrap("<!DOCTYPE QELPrismeter [<!ENTITY a \"&a;\">]><QELPrismeter editorWidth=\"&a;\"/>")});
    cases.push_back(Case{"processing instruction before text",
                         wrap("<QELPrismeter editorWidth=\"3\"><a><?x?>b</a></QELPrismeter>")});
    cases.push_back(Case{"comment", wrap("<QELPrismeter editorWidth=\"3\"><!-- x --></QELPrismeter>")});
    {
        // 100000 open tags and no closing one: a parser that recurses once per level could run out
        // of stack before it notices the missing ends.
        std::string deep = "<QELPrismeter>";
        for (int i = 0; i < 100000; ++i)
            deep += "<a>";
        cases.push_back(Case{"deep nesting", wrap(juce::String(deep))});
    }
    // The number before the dot is the decoded size. Two characters of data claim 2000000000 bytes
    // here, so the size has to be judged before memory is reserved for it.
    cases.push_back(Case{"huge memory block", wrap("<QELPrismeter editorWidth=\"3\" s=\"base64:2000000000.AB\"/>")});
    cases.push_back(Case{"negative memory block", wrap("<QELPrismeter editorWidth=\"3\" s=\"base64:-5.AB\"/>")});
    {
        // Reading 20000 attributes took about 5 s (100000: minutes); the cap refuses at once.
        std::string many = "<QELPrismeter editorWidth=\"3\"";
        for (int i = 0; i < 20000; ++i)
            many += " a" + std::to_string(i) + "=\"1\"";
        cases.push_back(Case{"20000 attributes on the root", wrap(juce::String(many + "/>"))});
    }

    for (const auto& c : cases)
    {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy the
        // check for this one.
        juce::String error;
        EXPECT_FALSE(
            restoreLoudnessProcessorState(a.parts(), c.chunk.getData(), static_cast<int>(c.chunk.getSize()), &error))
            << c.name;
        EXPECT_TRUE(error.isNotEmpty()) << c.name << ": the reason reaches the caller";
        EXPECT_EQ(fingerprint(a), before) << c.name;
    }
    // Counts over the whole loop: not one of the refused chunks may have led to a new prepare.
    EXPECT_EQ(a.reprepares, 0);
    EXPECT_EQ(a.save(), good);
}

// The chunk's text with its first `find` (after `from`) changed: the byte `offset` bytes into it
// becomes `byte`, or, with `replacement`, the whole of it becomes that text.
juce::MemoryBlock damagedChunk(const juce::MemoryBlock& good, const std::string& find, int offset, char byte,
                               const char* replacement = nullptr, const std::string& from = {})
{
    // A chunk is a four-byte magic number, the text length as four little-endian bytes, then the
    // text from byte 8.
    const auto* bytes = static_cast<const char*>(good.getData());
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    std::string text(bytes + 8, length);
    // `from` moves the search forward to a later element. With slot="1" the first "f_deltaX" found
    // after it belongs to slot B, not to an earlier slot.
    const auto start = from.empty() ? 0 : text.find(from);
    const auto at = text.find(find, start == std::string::npos ? 0 : start);
    // An empty block tells the caller that the text was not found. Callers should check for it, or
    // the chunk would be refused for being empty and the intended damage never tested.
    if (at == std::string::npos)
        return {};
    if (replacement != nullptr)
        text.replace(at, find.size(), replacement);
    else
        text[at + static_cast<size_t>(offset)] = byte;
    // Wrapped anew because a replacement can change the text's length. With the old length in the
    // header the chunk could be refused for that reason alone.
    return wrap(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

TEST(ProcessorState, AChunkThatWouldBeAppliedInPartIsRefusedWhole)
{
    // The toolkit's parser hands back an element cut short at a damaged byte, takes any end tag as
    // the end of its element and ignores what follows the root; the restore keeps a parameter
    // whose value does not read, and a slot value that does not read becomes 0. Each of these
    // would have left the instance part old, part new.
    AttachedEngine a;
    std::mt19937 random(5);
    a.randomiseRegistered(random);
    a.slots.storeStateSlot(SLOT_B, a.engine, a.processor);
    // Matches the two channels given to the snapshots below.
    LoudnessTestAccess::processState(a.engine).numInputs = 2;
    // Four values make the saved spectrum carry binCount="4". One of the cases raises that to 5
    // while the data still holds four.
    const std::vector<float> row{0.5f, -1.25f, 3.0f, 1.0f};
    LoudnessTestAccess::editSnapshots(a.engine, [&row](LoudnessSnapshots& snapshots) {
        snapshots.setNumChannels(2);
        snapshots.store(MEASUREMENT_TYPE_TARGET, 1, (int) row.size(), row.data(), 17.0f);
    });
    const auto good = a.save();

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
    };
    const std::string root = "<QELPrismeter ", slotB = "slot=\"1\"";
    // Offsets count from the start of the searched text. In ` deltaX="` the space is 0 and the
    // opening quote 8, so 9 is the first character of the value. In ` preferDark="` the quote is
    // 12 and the one-digit value 13, which puts the closing quote at 14. A changed search text
    // needs its offset counted again.
    const Case cases[] = {
        {"a root value's opening quote", damagedChunk(good, " deltaX=\"", 8, '<')},
        {"a slot value's opening quote", damagedChunk(good, "f_deltaX=\"", 9, '<', nullptr, slotB)},
        {"a root value's closing quote", damagedChunk(good, " preferDark=\"", 14, 'x')},
        {"a letter in a value", damagedChunk(good, " deltaX=\"", 9, 'x')},
        {"a comma in a value", damagedChunk(good, " bpm=\"", 7, ',')},
        {"a letter in a slot value", damagedChunk(good, "f_bpm=\"", 7, 'x', nullptr, slotB)},
        {"a letter in an attribute name", damagedChunk(good, " deltaX=", 2, 'Q')},
        {"a letter in a slot attribute name", damagedChunk(good, "f_deltaX=", 3, 'Q', nullptr, slotB)},
        {"a letter in \"hasState\"", damagedChunk(good, "hasState", 2, 'Q', nullptr, slotB)},
        {"a letter in a tag name", damagedChunk(good, "<ABSlotsStringIDs", 3, 'x')},
        {"a letter in the snapshots' tag", damagedChunk(good, "<Snapshots", 3, 'x')},
        {"the slash of a closing tag", damagedChunk(good, "</ABSlotsStringIDs>", 1, 'x')},
        {"the space before the root", damagedChunk(good, " <QELPrismeter", 0, 'x')},
        {"a name given twice", damagedChunk(good, root, 0, 0, "<QELPrismeter bpm=\"1\" ")},
        {"text between elements", damagedChunk(good, "<ABSlotsStringIDs", 0, 0, "x<ABSlotsStringIDs")},
        {"a second root", damagedChunk(good, "</QELPrismeter>", 0, 0, "</QELPrismeter><QELPrismeter/>")},
        {"an element no version writes", damagedChunk(good, "<ABSlotsStringIDs", 0, 0, "<Extra/><ABSlotsStringIDs")},
        {"a snapshot spectrum of the wrong size", damagedChunk(good, "binCount=\"4\"", 0, 0, "binCount=\"5\"")},
        {"a snapshot accumulator that does not read", damagedChunk(good, "_accum=\"", 8, 'x')},
    };

    const auto before = fingerprint(a);
    for (const auto& c : cases)
    {
        // Fails if a search text no longer occurs in what is saved, for instance after a key was
        // renamed.
        ASSERT_GT(c.chunk.getSize(), 0u) << c.name << ": the damage finds its place";
        juce::String error;
        EXPECT_FALSE(
            restoreLoudnessProcessorState(a.parts(), c.chunk.getData(), static_cast<int>(c.chunk.getSize()), &error))
            << c.name;
        EXPECT_TRUE(error.isNotEmpty()) << c.name;
        EXPECT_EQ(fingerprint(a), before) << c.name;
    }
    EXPECT_EQ(a.save(), good);

    // Chunks of other versions still restore: an earlier one that kept a parameter under its
    // old key and lacked another, and a later one with a name this version does not know.
    const Case others[] = {
        {"an earlier key", damagedChunk(good, " bucketSize=", 0, 0, " bucketCount=")},
        {"a later name", damagedChunk(good, root, 0, 0, "<QELPrismeter laterSetting=\"2\" ")},
    };
    for (const auto& c : others)
    {
        // A new instance for each chunk, so neither result depends on the other or on the values
        // in `a`.
        AttachedEngine b;
        EXPECT_TRUE(b.restore(c.chunk)) << c.name;
    }
}

// JUCE 7.0.5's reader swallowed the quote after "&#x". The check in front of it read every value
// of this chunk, bpm 140 among them; JUCE read "presetMatchHint", then bpm 99 from what the check
// took for a value, and ended the root there: the restore applied bpm 99 and kept everything else
// as it was. Now the chunk has one reading, and it is refused whole.
TEST(ProcessorState, AReferenceThatSwallowsAQuoteIsRefusedWhole)
{
    AttachedEngine a;
    // A value other than the hidden 99, so the two readings of the chunk can be told apart at the
    // end.
    a.engine.setFloat(F::bpm, 140.0f, true);
    a.pushParametersToHost();
    a.processor.width = 900;
    const auto good = a.save();
    const auto* bytes = static_cast<const char*>(good.getData());
    std::string text(bytes + 8, juce::ByteOrder::littleEndianInt(bytes + 4));
    ASSERT_NE(text.find(" bpm=\"140"), std::string::npos);
    const auto hint = text.find(" presetMatchHint=\"");
    ASSERT_NE(hint, std::string::npos);
    // ` presetMatchHint="` is 18 characters long, so the search for the closing quote starts at
    // the first character of the value. The attribute has to go because the text inserted below
    // brings its own, and a name given twice would be refused for that reason instead.
    text.erase(hint, text.find('"', hint + 18) + 1 - hint);
    // "<QELPrismeter" is 13 characters, so this is the position of the space after the tag name.
    // The inserted text starts with a space of its own and stays separated on both sides.
    const auto root = text.find("<QELPrismeter ") + 13;
    // Read strictly, this is presetMatchHint with the value `&#x`, then zz with the value `
    // bpm='99.0'/>`. If the quote after `&#x` is swallowed, the first value runs on to the quote
    // that opens zz, and what follows is a real bpm='99.0' and the end of the root.
    text.insert(root, " presetMatchHint=\"&#x\" zz=\" bpm='99.0'/>\"");
    const auto hidden = wrap(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));

    const auto before = fingerprint(a);
    juce::String error;
    EXPECT_FALSE(
        restoreLoudnessProcessorState(a.parts(), hidden.getData(), static_cast<int>(hidden.getSize()), &error));
    // Pins the reason, so that a refusal on other grounds does not pass for this one.
    EXPECT_TRUE(error.contains("not well-formed")) << error;
    EXPECT_EQ(fingerprint(a), before);
    EXPECT_EQ(a.engine.getFloat(F::bpm), 140.0f);
}

// What the product writes stays far within the attribute cap of the reader, on every element.
TEST(ProcessorState, EveryElementWrittenHoldsFarFewerAttributesThanTheReaderAccepts)
{
    AttachedEngine a;
    std::mt19937 random(5);
    a.randomiseRegistered(random);
    a.slots.storeStateSlot(SLOT_B, a.engine, a.processor);
    const auto chunk = a.save();
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_NE(xml, nullptr);
    int most = 0;
    // A std::function, because the lambda has to call itself for the children. `most` ends up as
    // the highest attribute count found on any element of the tree.
    std::function<void(const juce::XmlElement&)> visit = [&](const juce::XmlElement& element) {
        most = std::max(most, element.getNumAttributes());
        for (const auto* child : element.getChildIterator())
            visit(*child);
    };
    visit(*xml);
    // The lower bound shows that the walk reached an element full of parameters; without it an
    // almost empty tree would pass. The upper bound keeps an eightfold reserve: with 100
    // attributes on one element the cap would have to be above 800.
    EXPECT_GT(most, 50);
    EXPECT_LT(most * 8, PluginValueTreeXmlLimits{}.maxAttributes) << most << " attributes on one element";
}

// Writers other than the toolkit count the terminating zero in the text length.
TEST(ProcessorState, AChunkWhoseLengthCountsTheTerminatingZeroIsRead)
{
    AttachedEngine a;
    a.processor.width = 1234;
    auto chunk = a.save();
    auto* words = static_cast<juce::uint32*>(chunk.getData());
    // Eight bytes of header, the text and one closing zero: a text of 1000 bytes makes a chunk of
    // 1009. Raising the length to 1001 makes it include the zero, while the chunk itself stays the
    // same size.
    ASSERT_EQ(words[1] + 9, chunk.getSize());
    words[1] += 1;

    AttachedEngine b;
    ASSERT_TRUE(b.restore(chunk));
    EXPECT_EQ(b.processor.width, 1234);
}

TEST(ProcessorState, AnOversizedChunkIsRejectedBeforeItIsRead)
{
    AttachedEngine a;
    const auto before = fingerprint(a);
    // One byte over the limit and filled with zeros. A short chunk is copied to the front, so the
    // header and the text look ordinary and the total size is what stands out.
    juce::MemoryBlock huge((size_t) LoudnessStateChunkLimits::maxChunkBytes + 1, true);
    const auto start = wrap("<QELPrismeter editorWidth=\"3\"/>");
    huge.copyFrom(start.getData(), 0, start.getSize());
    EXPECT_FALSE(a.restore(huge));
    EXPECT_EQ(fingerprint(a), before);
}

// Truncations, random bytes and mutations of a real chunk over the whole restore path: never a
// crash, and a rejected chunk leaves everything as it was. Fixed seed, bounded work.
TEST(ProcessorState, RandomisedChunksNeverCrashAndRejectionsChangeNothing)
{
    AttachedEngine a;
    std::mt19937 random(20261213);
    a.randomiseRegistered(random);
    a.slots.resetFinished(a.engine, a.processor);
    const auto good = a.save();
    const auto* goodBytes = static_cast<const unsigned char*>(good.getData());

    int accepted = 0, rejected = 0;
    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        juce::MemoryBlock chunk;
        // Of the 1500 iterations 300 truncate, 300 use random bytes and the other 900 change a
        // real chunk, since changed chunks get furthest into the restore.
        switch (iteration % 5)
        {
            case 0: // truncated anywhere
                // The upper bound is included, so the complete chunk can come up as well as an
                // empty one.
                chunk = juce::MemoryBlock(goodBytes, std::uniform_int_distribution<size_t>(0, good.getSize())(random));
                break;
            case 1: // random bytes, sometimes behind a valid header
            {
                chunk.setSize(std::uniform_int_distribution<size_t>(0, 4096)(random));
                for (size_t i = 0; i < chunk.getSize(); ++i)
                    static_cast<unsigned char*>(chunk.getData())[i] = (unsigned char) random();
                // Purely random bytes would almost always fail at the first word. About half of
                // the blocks longer than eight bytes therefore get a matching header, so that the
                // text behind it is looked at too.
                if (chunk.getSize() > 8 && (random() & 1) != 0)
                {
                    static_cast<juce::uint32*>(chunk.getData())[0] = 0x21324356;
                    static_cast<juce::uint32*>(chunk.getData())[1] = (juce::uint32)(chunk.getSize() - 8);
                }
                break;
            }
            default: // a few bytes of a real chunk changed, copied or removed
            {
                chunk = good;
                auto* bytes = static_cast<unsigned char*>(chunk.getData());
                const int edits = std::uniform_int_distribution<int>(1, 8)(random);
                for (int e = 0; e < edits; ++e)
                {
                    const auto at = std::uniform_int_distribution<size_t>(0, chunk.getSize() - 1)(random);
                    // Characters that matter to XML, numbers or the base64 prefix, so an edit hits
                    // the syntax more often than a random byte would. The "- 1" below leaves out
                    // the string's closing zero.
                    const char interesting[] = "<>\"&;/!.=-0123456789eE base64:";
                    bytes[at] = (random() & 1) != 0 ? (unsigned char) random()
                                                    : (unsigned char) interesting[random() % (sizeof(interesting) - 1)];
                }
                break;
            }
        }

        // Taken afresh each time, because an accepted chunk and the restore after it may have
        // changed the instance since the last iteration.
        const auto before = fingerprint(a);
        if (a.restore(chunk))
        {
            ++accepted;
            ASSERT_TRUE(a.restore(good)); // back to the known state for the next case
        }
        else
        {
            ++rejected;
            ASSERT_EQ(fingerprint(a), before) << "iteration " << iteration;
        }
    }
    // Both outcomes must occur. If everything were refused, or everything accepted, one of the two
    // branches above would never have been tested.
    EXPECT_GT(rejected, 0);
    EXPECT_GT(accepted, 0);
}
} // namespace

namespace
{
// Looks at a fresh processor first, which must write no "Snapshots" element, and then stores one
// row and follows it through the chunk into a second instance.
TEST(ProcessorState, SnapshotsTravelWithTheStateOnlyWhenThereAreAny)
{
    AttachedEngine source;
    {
        const auto chunk = source.save();
        const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getChildByName("Snapshots"), nullptr);
    }

    LoudnessTestAccess::processState(source.engine).numInputs = 2;
    // The very small last value would easily be lost in rounded text. The row is compared exactly
    // after the restore, so its bits have to survive.
    const std::vector<float> row{0.5f, -1.25f, 3.0f, 1.0e-30f};
    LoudnessTestAccess::editSnapshots(source.engine, [&row](LoudnessSnapshots& snapshots) {
        snapshots.setNumChannels(2);
        snapshots.store(MEASUREMENT_TYPE_TARGET, 1, (int) row.size(), row.data(), 17.0f);
    });
    const auto chunk = source.save();
    EXPECT_EQ(source.save(), chunk);
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int) chunk.getSize());
        ASSERT_NE(xml, nullptr);
        const auto* snapshots = xml->getChildByName("Snapshots");
        ASSERT_NE(snapshots, nullptr);
        EXPECT_EQ(xml->getChildElement(xml->getNumChildElements() - 1)->getTagName(), "ABSlotsStringIDs");
        ASSERT_NE(snapshots->getChildByName("Target"), nullptr);
        EXPECT_TRUE(
            snapshots->getChildByName("Target")->getStringAttribute("channel_1_spectrum").startsWith("base64:"));
    }

    AttachedEngine restored;
    ASSERT_TRUE(restored.restore(chunk));
    restored.engine.readSnapshots([&row](const LoudnessSnapshots& snapshots) {
        EXPECT_EQ(snapshots.getChannelCount(), 2);
        const float* back = snapshots.getRow(MEASUREMENT_TYPE_TARGET, 1);
        // Inside a lambda an ASSERT leaves only the lambda, which is enough to keep the comparison
        // below from reading through a null pointer.
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), back));
        // Only channel 1 was stored. Channel 0 must stay absent and not come back as a row of
        // zeros.
        EXPECT_EQ(snapshots.getRow(MEASUREMENT_TYPE_TARGET, 0), nullptr);
    });
}

// Moves one instance through override, none, override and none again, to show that a restore
// replaces the current override instead of keeping it when the chunk has nothing usable.
TEST(ProcessorState, TheArrangementOverrideIsSavedOnlyWhileThereIsOne)
{
    AttachedEngine source;
    source.engine.setOverride(
        juce::JSON::parse(R"({"channels": [{"type": 2, "enabled": true, "solo": true, "mute": false},
                                                                   {"type": 1, "enabled": false, "solo": false, "mute": true}]})"));
    ASSERT_TRUE(source.engine.getOverride().has_value());
    const auto withOverride = source.save();

    AttachedEngine restored;
    ASSERT_TRUE(restored.restore(withOverride));
    ASSERT_TRUE(restored.engine.getOverride().has_value());
    EXPECT_EQ(*restored.engine.getOverride(), *source.engine.getOverride());

    // A state without the property clears a current override; so does one whose text is no JSON.
    AttachedEngine plain;
    ASSERT_TRUE(restored.restore(plain.save()));
    EXPECT_FALSE(restored.engine.getOverride().has_value());
    EXPECT_FALSE(restored.processor.getStateTree().hasProperty("channelArrangementOverride"));
    // Brings the override back, so that the next step has something to clear.
    ASSERT_TRUE(restored.restore(withOverride));
    ASSERT_TRUE(restored.engine.getOverride().has_value());
    // A ValueTree shares its data with its copies, so without createCopy() the edit below would
    // change the processor's live state.
    auto tree = restored.processor.getStateTree().createCopy();
    // The JSON text is cut short, but the chunk around it is well-formed. The restore therefore
    // succeeds and only the override is dropped, unlike a parameter value that does not read,
    // which refuses the whole chunk.
    tree.setProperty("channelArrangementOverride", "{\"channels\": [", nullptr);
    juce::MemoryBlock damaged;
    writeStateChunk(tree, damaged);
    ASSERT_TRUE(restored.restore(damaged));
    EXPECT_FALSE(restored.engine.getOverride().has_value());
}
} // namespace
