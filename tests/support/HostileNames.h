#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// File names as they can reach the product: any bytes but '/' and zero, UTF-8 or not, as long as
// JUCE can hold them in a string. For the report writers' tests and their fuzz target.
namespace hostileNames
{
// The bytes as JUCE makes a string of them, from a start and an end. JUCE is patched at build time
// (cmake/juce-patches/juce_core-utf8-strings.patch): each malformed part arrives as U+FFFD, as a
// name that is not UTF-8 reaches the product from any source.
inline juce::String rawString(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}

// True when JUCE's own decoding counts the bytes as they are (zero-terminated). Unpatched JUCE
// sized a string's copy by decoding and copied the raw bytes: where a malformed sequence decodes
// to zero (an overlong C0 80, a lead byte before a byte that continues nothing) or to a character
// of another length (C1 81 is 'A' in two bytes), the copy ran past the string. Names that fail
// this come to the reports only as code points (hostileNames::asCodePoints).
inline bool juceCopiesExactly(const std::string& bytes)
{
    auto text = juce::CharPointer_UTF8(bytes.c_str());
    std::size_t counted = 0;
    while (auto c = text.getAndAdvance())
        counted += juce::CharPointer_UTF8::getBytesRequiredFor(c);
    return counted == bytes.size();
}

// True when, besides, JUCE's two ways of stepping over a character agree everywhere: decoding
// (getAndAdvance) stops at a byte that continues nothing, skipping (operator++) trusts the lead
// byte. Where they differ, JUCE's searches and index arithmetic on the string disagree with each
// other (a search loop in File::getChildFile never ended on such a name).
inline bool juceWalksConsistently(const std::string& bytes)
{
    if (!juceCopiesExactly(bytes))
        return false;
    for (auto text = juce::CharPointer_UTF8(bytes.c_str()); !text.isEmpty();)
    {
        auto skipped = text;
        ++skipped;
        text.getAndAdvance();
        if (text != skipped)
            return false;
    }
    return true;
}

// The bytes as code points, three bytes each (up to U+1FFFFF: surrogates and values beyond
// Unicode included), written by JUCE's own encoder, as its parsers write what they decode.
inline juce::String asCodePoints(const std::string& bytes)
{
    juce::String text;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    {
        const auto value = (static_cast<juce::juce_wchar>(static_cast<unsigned char>(bytes[i])) << 16
                            | static_cast<juce::juce_wchar>(static_cast<unsigned char>(bytes[i + 1])) << 8
                            | static_cast<unsigned char>(bytes[i + 2]))
                           & 0x1fffff;
        if (value != 0)
            text += value;
    }
    return text;
}

struct Name
{
    const char* what;
    std::string bytes;
};

inline std::vector<Name> names()
{
    return {
        {"an HTML element after a byte that starts no character",
         "\xe7x<ab onfocus=alert(1) autofocus tabindex=1>.wav"},
        {"a quote, a comma and a formula after a cut sequence", "\xe2\x82\",=2+3.wav"},
        {"a BEL control character", "a\x07"
                                    "b.wav"},
        {"two bytes that are never UTF-8 before the rest of the name", "a\xff\xfe rest.wav"},
        {"an overlong zero (C0 80)", "a\xc0\x80"
                                     "b.wav"},
        {"a line feed and a carriage return", "line\nfeed\r.wav"},
        {"a surrogate half (ED A0 80)", "half\xed\xa0\x80.wav"},
        {"a sequence cut at the end", "cut\xe2\x82"},
        {"a bidi override and a zero-width joiner", "\xe2\x80\xaegnp.exe\xe2\x80\x8d.wav"},
        {"well-formed text of several scripts", "m\xc3\xbc"
                                                "de \xe9\x9f\xb3 \xf0\x9f\x8e\xb5.wav"},
        {"every HTML and CSV special", "=<&>\"'\t,;.wav"},
    };
}
} // namespace hostileNames
