#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>

// XML form of a value tree in which a binary property is an attribute whose text is "base64:"
// followed by juce::MemoryBlock::toBase64Encoding () ("<byte count>.<characters>"). JUCE 7's own
// ValueTree::createXml puts the prefix on the attribute name instead and its reader trusts the
// byte count in the text, allocating whatever it says before reading a character; these two
// functions write the prefixed text and read it back with the count checked first.

// The tree's type as the tag, every property as an attribute in property order (numbers in JUCE's
// text form, a binary block as "base64:..."), the children in order. Null for an invalid tree.
std::unique_ptr<juce::XmlElement> valueTreeToXml(const juce::ValueTree& tree);

struct PluginValueTreeXmlLimits
{
    // Largest binary property accepted, in bytes.
    std::int64_t maxBinaryBytes = 64 * 1024 * 1024;
    // Deepest element nesting accepted (the root is depth 1).
    int maxDepth = 64;
    // Most attributes accepted on one element. The product's largest element, a state's root,
    // holds one per parameter and state value (about 110); the cap leaves a wide margin for
    // versions to come. Beyond it the work per attribute would grow with the count (the toolkit
    // keeps attributes in a list reached by index and finds a tree property by searching).
    int maxAttributes = 4096;
};

// Builds the tree of an element: attributes become text properties, except a "base64:" text
// that decodes completely (a byte count the characters can hold and no stray character), which
// becomes a binary block. Fails (invalid tree, error in `error`) for a tree deeper than the
// limit, an element with more attributes than the limit (counted before any is read), or a
// "base64:" text whose count is malformed or larger than the limit or than its characters can
// hold; nothing is allocated for such a count.
juce::ValueTree valueTreeFromXml(const juce::XmlElement& xml, const PluginValueTreeXmlLimits& limits,
                                 juce::String& error);

// A tree in JUCE's own XML form (ValueTree::createXml: a binary property is an attribute named
// "base64:<name>" whose text is the block's toBase64Encoding), read as ValueTree::fromXml reads
// it, except that such a text is decoded only when decodeMemoryBlockText takes it within
// maxBinaryBytes (JUCE's reader allocates whatever count the text starts with); one that does not
// decode stays a text under the attribute's whole name, as JUCE keeps a text it cannot decode.
// Text elements are skipped. The element's nesting is the caller's to bound (the parser's limit).
juce::ValueTree valueTreeFromToolkitXml(const juce::XmlElement& xml, std::int64_t maxBinaryBytes);

// Decodes the text after "base64:" into `block`. False, with `block` untouched, for a malformed
// or oversized count, a count that the characters cannot hold, or a character outside the
// encoding's alphabet.
bool decodeMemoryBlockText(juce::StringRef text, std::int64_t maxBytes, juce::MemoryBlock& block);

// The root element of a processor state in juce::AudioProcessor's binary XML wrapping, parsed once
// (parseBinaryXml) in the form a state is written in: elements and attributes only, nesting at
// most maxDepth, elements at most maxElements; null for anything else. With outerElementOnly the
// element carries the root's tag and attributes without its children.
std::unique_ptr<juce::XmlElement> xmlFromBinaryWithinLimits(const void* data, int sizeInBytes, int maxDepth,
                                                            int maxElements = 4096, bool outerElementOnly = false);
