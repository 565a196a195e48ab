#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>
#include <limits>

// UTF-8 from outside (files, names, process arguments). JUCE 7.0.5 built a juce::String from a
// UTF-8 pointer by sizing the copy with a character walk and then copying the raw bytes up to the
// terminating zero: an overlong form (C0 80 decodes to U+0000, C1 81 to 'A' in two bytes) made
// the walk count fewer bytes than were copied, a heap write past the new string, and a
// juce::String kept malformed bytes as they were. JUCE is patched at build time
// (cmake/juce-patches/juce_core-utf8-strings.patch): every string it makes of UTF-8 is
// well-formed, each malformed part replaced by U+FFFD as below. These functions remain for bytes
// that must be refused rather than repaired (a process argument naming a file) and for texts
// written for others, which are repaired by the same rule. [any thread]

// The length of the well-formed sequence the lead byte starts and the allowed range of its second
// byte (RFC 3629, section 4: the ranges exclude overlong forms, surrogates U+D800-U+DFFF and code
// points above U+10FFFF); length 0 for a byte that starts none.
struct PluginUtf8Lead
{
    std::size_t length;
    unsigned char low, high;
};

constexpr PluginUtf8Lead utf8Lead(unsigned char lead) noexcept
{
    if (lead < 0x80)
        return {1, 0, 0};
    if (lead >= 0xc2 && lead <= 0xdf)
        return {2, 0x80, 0xbf};
    if (lead >= 0xe0 && lead <= 0xef)
        return {3, static_cast<unsigned char>(lead == 0xe0 ? 0xa0 : 0x80),
                static_cast<unsigned char>(lead == 0xed ? 0x9f : 0xbf)};
    if (lead >= 0xf0 && lead <= 0xf4)
        return {4, static_cast<unsigned char>(lead == 0xf0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xf4 ? 0x8f : 0xbf)};
    return {0, 0, 0};
}

// How many bytes at p (of `available`) form one well-formed character, or 0 when they do not.
// When they do not, `malformed` is the length of the maximal malformed part (the Unicode
// standard's "maximal subpart": the lead and the continuation bytes that could still have
// completed it), at least 1.
inline std::size_t utf8Character(const unsigned char* p, std::size_t available, std::size_t& malformed) noexcept
{
    const auto lead = utf8Lead(p[0]);
    malformed = 1;
    if (lead.length == 0)
        return 0;
    if (lead.length == 1)
        return 1;
    if (available < 2 || p[1] < lead.low || p[1] > lead.high)
        return 0;
    for (std::size_t k = 2; k < lead.length; ++k)
        if (k >= available || (p[k] & 0xc0) != 0x80)
        {
            malformed = k;
            return 0;
        }
    return lead.length;
}

// True when `size` bytes are well-formed UTF-8 as RFC 3629 defines it: no overlong form, no
// surrogate, nothing above U+10FFFF, no truncated sequence, no stray continuation byte. A zero
// byte is an ordinary character here; callers of zero-terminated text stop before it.
inline bool isWellFormedUtf8(const char* bytes, std::size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t malformed = 0;
    for (std::size_t i = 0; i < size;)
    {
        const auto length = utf8Character(p + i, size - i, malformed);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// The bytes (up to `size` or a zero byte) as a string, each maximal malformed part replaced by
// U+FFFD, as the Unicode standard recommends and most decoders do.
inline juce::String repairedUtf8(const char* bytes, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = static_cast<const unsigned char*>(std::memchr(p, 0, size));
    if (end != nullptr)
        size = static_cast<std::size_t>(end - p);
    static constexpr unsigned char replacement[] = {0xef, 0xbf, 0xbd};
    juce::MemoryOutputStream out(size + 16);
    std::size_t malformed = 0;
    for (std::size_t i = 0; i < size;)
    {
        const auto length = utf8Character(p + i, size - i, malformed);
        if (length > 0)
            out.write(p + i, length);
        else
            out.write(replacement, sizeof(replacement));
        i += length > 0 ? length : malformed;
    }
    return juce::String::fromUTF8(static_cast<const char*>(out.getData()), static_cast<int>(out.getDataSize()));
}

// A string's bytes repaired as above: the text others are given (reports) is always valid.
inline juce::String repairedUtf8(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return repairedUtf8(raw, std::strlen(raw));
}

// True when a string's bytes are well-formed UTF-8 of a length an int counts.
inline bool isValidUtf8Text(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    const auto rawBytes = std::strlen(raw);
    return rawBytes <= static_cast<size_t>(std::numeric_limits<int>::max()) && isWellFormedUtf8(raw, rawBytes);
}
