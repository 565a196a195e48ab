#include "fuzz/support/FuzzTarget.h"
#include "support/StateTexts.h"

#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/state/LoudnessStateChunk.h"

#include <memory>

// The input is a state chunk as a host hands it to the plug-in (and as a state file holds it). It
// is read by the checked chunk reader and restored into the product's processor, which either
// refuses it, changing nothing, or takes it: a state it took must then be saved and restored again
// (what the product writes, it reads back).
//
// One reading: a tree the chunk reader takes is written again by the product's writer and read
// back, and must be the same tree (parse, check, write, parse again: equal). Were the checks and
// the parser to read different markup, the two trees would differ. The seeds stand at each limit
// of the reader (elements, depth, attributes on one element and in all, the largest binary
// property, text the writer escapes into more bytes), so that what the product writes at those
// limits is read back too.
namespace
{
LoudnessAudioProcessor& processor()
{
    static const auto instance = std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
    return *instance;
}

juce::MemoryBlock stateOf(LoudnessAudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return state;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(LoudnessStateChunkLimits::maxChunkBytes))
        return 0;
    juce::String error;
    if (const auto tree = readStateChunk(data, static_cast<int>(size), QEL_PRODUCT_IDENTIFIER, error); tree.isValid())
    {
        qelFuzz::count("chunk.read");
        juce::MemoryBlock written;
        writeStateChunk(tree, written);
        const auto again = readStateChunk(written.getData(), static_cast<int>(written.getSize()),
                                          QEL_PRODUCT_IDENTIFIER, error);
        qelFuzz::check(again.isEquivalentTo(tree));
    }

    auto& p = processor();
    const auto before = stateOf(p);
    if (p.restoreStateInformation(data, static_cast<int>(size)).failed())
    {
        qelFuzz::check(stateOf(p) == before); // a refused state changes nothing
        return 0;
    }
    qelFuzz::count("state.restored");
    const auto saved = stateOf(p);
    qelFuzz::check(p.restoreStateInformation(saved.getData(), static_cast<int>(saved.getSize())).wasOk());
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    const auto defaultState = stateOf(processor());
    Inputs made;
    made.seeds.push_back({"default.state", qelFuzz::bytesOf(defaultState.getData(), defaultState.getSize())});

    const auto chunk = [](const std::string& text) {
        const auto block = stateTexts::binaryXml(text);
        return qelFuzz::bytesOf(block.getData(), block.getSize());
    };
    const std::string root = QEL_PRODUCT_IDENTIFIER;
    made.seeds.push_back({"small.state", chunk("<" + root + " editorWidth=\"1100\" editorHeight=\"700\"/>")});
    const auto attributesOf = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=\"" + std::to_string(i % 10) + "\"";
        return text;
    };
    const auto maxElements = LoudnessStateChunkLimits::maxElements;
    made.seeds.push_back({"elements-at-limit.state",
                          chunk("<" + root + ">" + stateTexts::repeated("<a/>", maxElements - 1) + "</" + root + ">")});
    made.seeds.push_back(
        {"depth-at-limit.state", chunk("<" + root + ">" + stateTexts::repeated("<a>", maxElements - 1)
                                       + stateTexts::repeated("</a>", maxElements - 1) + "</" + root + ">")});
    // The most on one element. (The most in all, 16 such elements, costs the toolkit seconds: it
    // finds an attribute by walking its list.)
    made.seeds.push_back({"attributes-at-limit.state", chunk("<" + root + attributesOf(4096) + "/>")});
    made.seeds.push_back(
        {"binary-at-limit.state", [&] {
             juce::MemoryBlock block(static_cast<std::size_t>(LoudnessStateChunkLimits::maxBinaryBytes));
             for (std::size_t i = 0; i < block.getSize(); ++i)
                 block[i] = static_cast<char>(i * 31);
             return chunk("<" + root + " s=\"base64:" + block.toBase64Encoding().toStdString() + "\"/>");
         }()});
    // Characters the toolkit's writer escapes into more bytes than they took: quotes, characters
    // beyond ASCII, line breaks and tabs.
    made.seeds.push_back(
        {"escapes.state", chunk("<" + root + " presetMatchHint='" + stateTexts::repeated("\"\xe2\x82\xac>", 2000)
                                + "&#10;&#9;&#13;'/>")});

    made.regressions = {
        // A text of quotes within the size, which the writer escaped into six bytes each: the
        // chunk written back was past the size, and the host's next load refused it.
        {"quotes.state", chunk("<" + root + " presetMatchHint='"
                               + std::string(LoudnessStateChunkLimits::maxChunkBytes / 6 + 1000, '"') + "'/>")},
        {"many-attributes.state", chunk("<" + root + " " +
                                        [] {
                                            std::string attributes;
                                            for (int i = 0; i < 100000; ++i)
                                                attributes += "a" + std::to_string(i) + "=\"1\" ";
                                            return attributes;
                                        }()
                                        + "/>")},
        {"deep.state", chunk(stateTexts::repeated("<a>", 20000))},
        {"elements.state", chunk("<" + root + ">" + stateTexts::repeated("<a/>", 300) + "</" + root + ">")},
        {"unclosed.state", chunk("<" + root + " editorWidth=\"1300\">")},
        {"bad-block.state", chunk("<" + root + " s=\"base64:12.@@@@\"/>")},
        {"length-past-end.state",
         [&] {
             const auto block = stateTexts::binaryXml("<" + root + "/>", 1000);
             return qelFuzz::bytesOf(block.getData(), block.getSize());
         }()},
        {"overlong-zero.state", chunk("<" + root
                                      + " editorWidth=\"1\xc0\x80"
                                        "0\"/>")},
        // What a host handed back damaged: the quote opening a value turned into "<" (the XML
        // reader stops there and hands back the element read so far), and a closing tag that
        // does not match its element with text after the root (both read without complaint).
        {"value-quote-damaged.state",
         [&] {
             auto bytes = qelFuzz::bytesOf(defaultState.getData(), defaultState.getSize());
             if (const auto at = bytes.find(" deltaX=\""); at != std::string::npos)
                 bytes[at + 8] = '<';
             return bytes;
         }()},
        {"mismatched-end.state", chunk("<" + root + " editorWidth=\"1300\"><ABSlots></ABSlot></" + root + ">tail")},
        // JUCE 7.0.5 swallowed the quote after "&#x": the check read every saved value (bpm 140),
        // JUCE read "presetMatchHint" and bpm 99 from what the check took for a value.
        {"hidden-bpm.state",
         [&] {
             auto text = qelFuzz::bytesOf(defaultState.getData(), defaultState.getSize()).substr(8);
             text = text.substr(0, text.find('\0'));
             if (const auto at = text.find(" presetMatchHint=\""); at != std::string::npos)
                 text.erase(at, text.find('"', at + 18) + 1 - at);
             if (const auto at = text.find("<" + root + " "); at != std::string::npos)
                 text.insert(at + root.size() + 1, " presetMatchHint=\"&#x\" zz=\" bpm='99.0'/>\"");
             return chunk(text);
         }()},
        {"hidden-nesting.state", chunk("<" + root + " a=\"&#x\" b=\"" + stateTexts::repeated("<x>", 200000) + "\"/>")},
        {"hidden-instruction.state", chunk("<" + root + " a=\"&#x\" b=\"><?x?>b</" + root + ">\"/>")},
        // JUCE's reader copied a value once per reference: 200,000 of them took it 17-22 s.
        {"references.state",
         chunk("<" + root + " presetMatchHint=\"" + stateTexts::repeated("&amp;", 200000) + "\"/>")},
        // JUCE's writer writes a control character as a reference XML forbids.
        {"control-character.state", chunk("<" + root + " presetMatchHint=\"a&#1;b&#65535;\"/>")},
        // Private-use characters beside such a reference read as control characters.
        {"private-use-beside-control.state",
         chunk("<" + root + " presetMatchHint=\"\xf3\xb0\x80\x81&#1;&#xF0001;&#983040;\xf3\xbf\xbf\xbf\"/>")},
    };
    return made;
}
