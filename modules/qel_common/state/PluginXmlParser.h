#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// XML from outside: host state chunks, state and preset files, snapshot files, settings files
// and the host tool's chunks. Every such text is parsed here, once, and only here; the element
// handed back is what every later check judges and what the caller applies.
//
// expat (a parser made for XML and fuzzed upstream) reads the bytes: it keeps its own stack, so
// nesting costs no recursion; it reads references in linear time; it refuses whatever is not
// well-formed XML 1.0 (a quote swallowed by a damaged reference, an unknown entity, a "<" inside
// a value, an end tag that closes another element, text after the root) rather than handing back
// what it read up to there. JUCE 7.0.5's XmlDocument is never given outside text: it recursed once
// per level, looped for ever on an instruction followed by text, copied quadratically around
// character references, swallowed the quote after "&#x" and read anything after a root as
// nothing.
//
// What this adds on top of expat, as it builds the juce::XmlElement:
// - limits, checked while parsing so that nothing beyond them is built: nesting depth, elements,
//   attributes on one element (counted before any is kept: JUCE finds an attribute by walking its
//   list) and attributes in the document;
// - no document type declaration: no file this system reads has one, and its entities are the
//   only way to make a small text expand;
// - text, comments and instructions are read as JUCE's reader read them in files it could read:
//   text that is not all whitespace becomes a text element, comments and instructions are
//   dropped; with writerFormOnly any of them refuses the document (the form a state is written
//   in has none of them);
// - JUCE's writer writes a character XML 1.0 cannot carry (a control character, U+FFFE, U+FFFF)
//   as a decimal reference ("&#1;"), which expat refuses; such a reference is read as the
//   character it names, so that every file the toolkit wrote still reads (see the .cpp).
//
// The text is UTF-8, whatever its declaration names. [any thread] Allocates; no shared state
// beyond JUCE's pool of identifiers.
struct PluginXmlLimits
{
    // Deepest nesting accepted; the root is depth 1.
    int maxDepth = 64;
    // Most elements in the document (each is built: a text of a few megabytes of "<a/>" would
    // otherwise become millions of them).
    int maxElements = 65536;
    // Most attributes on one element.
    int maxAttributes = 4096;
    // Most attributes in the whole document.
    int maxTotalAttributes = 1 << 16;
    // Refuse text, comments, CDATA sections and processing instructions inside the document: a
    // state chunk holds elements and attributes only.
    bool writerFormOnly = false;
};

// The root element of a whole document in `size` bytes of UTF-8 (no terminating zero needed),
// or null with the reason in `error`.
std::unique_ptr<juce::XmlElement> parseXmlText(const char* utf8, std::size_t size, const PluginXmlLimits& limits,
                                               juce::String& error);
std::unique_ptr<juce::XmlElement> parseXmlText(const juce::String& text, const PluginXmlLimits& limits,
                                               juce::String& error);

// The root element of a text in juce::AudioProcessor's binary XML wrapping (the magic number
// 0x21324356, the text length, the UTF-8 text), read as juce::AudioProcessor::getXmlFromBinary
// finds the text (a length beyond the data reads the bytes present; the text ends at a zero
// byte), then parsed as above. Null with the reason for anything else.
std::unique_ptr<juce::XmlElement> parseBinaryXml(const void* data, std::size_t size, const PluginXmlLimits& limits,
                                                 juce::String& error);

// The bytes the toolkit's writer writes for `xml` in `format` (juce::XmlElement::writeTo), counted
// without keeping them: what a writer checks against its reader's size limit before it writes.
// Linear in the bytes counted, with indentation counted at once. [any thread]
juce::int64 xmlTextBytes(const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format);
