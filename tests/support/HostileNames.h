#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// File names as a folder listing or a command line hands them to the product: any bytes but '/'
// and zero, UTF-8 or not. For the report writers' tests and their fuzz target.
namespace hostileNames
{
// The bytes as a juce::String keeps them, malformed sequences included, made the one safe way:
// from a start and an end, which copies the bytes (a string made from a zero-terminated pointer is
// sized by decoding and would be written past its end by some of these).
inline juce::String rawString(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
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
        {"a quote, a comma and a formula after byte F0", "\xf0\",=2+3.wav"},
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
