#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Texts of hostile-input tests, built in code.
namespace stateTexts
{
// A processor state in JUCE's binary XML wrapping (magic number, text length, UTF-8 text,
// terminating zero) around the given bytes; `lengthDelta` moves the length field away from the
// text's true length.
inline juce::MemoryBlock binaryXml(const std::string& text, int lengthDelta = 0)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out(chunk, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()) + lengthDelta);
    out.write(text.data(), text.size());
    out.writeByte(0);
    out.flush();
    return chunk;
}

// `piece` written `count` times.
inline std::string repeated(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}
} // namespace stateTexts
