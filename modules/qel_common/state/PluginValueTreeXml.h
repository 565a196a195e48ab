#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <limits>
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

// Decodes the text after "base64:" into `block`. False, with `block` untouched, for a malformed
// or oversized count, a count that the characters cannot hold, or a character outside the
// encoding's alphabet.
bool decodeMemoryBlockText(juce::StringRef text, std::int64_t maxBytes, juce::MemoryBlock& block);

// Whether JUCE's XmlDocument can be given the text: false when the element nesting may exceed
// maxDepth, more than maxElements elements open, a processing instruction ("<?") stands inside an
// element, a start tag is not a name, attributes (name="value") and ">" or "/>", a document type
// declaration or an entity reference it does not know is present, or the text is not valid UTF-8.
// - XmlDocument parses nested elements recursively, so a text of a few megabytes of "<a>" would
//   exhaust the stack. The nesting is estimated without parsing: every "<" that opens a tag
//   counts one level down, "</" and "/>" one level up; comments and CDATA sections are skipped.
// - JUCE 7.0.5's XmlDocument loops for ever on a processing instruction followed by text inside
//   an element ("<a><?x?>b</a>"): its whitespace skipper steps over the instruction, the text
//   reader steps back and stops at it.
// - At the first character of a start tag it cannot read as an attribute, JUCE's parser leaves
//   the tag and reads what follows as the element's content, quotes and all: what it reads is no
//   longer what these checks saw (a fuzzed snapshot file hid an instruction that way).
// - A document type declaration may define entities that expand into themselves, which the
//   parser follows recursively; no file this system reads has one.
// - An entity reference other than the five predefined ones and character numbers ("&nbsp;")
//   makes the parser take everything up to the next ";" as its name, across quotes and tags, and
//   go on from there inside the same value: what it then reads is no longer the markup these
//   checks saw (a hidden run of references costs it seconds, hidden elements could nest beyond
//   the limit). This system writes none.
// Callers check this before parsing outside input.
bool xmlTextSafeToParse(const juce::String& text, int maxDepth, int maxElements = std::numeric_limits<int>::max());

// Whether the text is one whole document in the form this system's writers produce: an optional
// XML declaration, one element, and after it nothing but whitespace; every start tag read whole
// (as xmlTextSafeToParse reads one) with no attribute named twice and no "<" inside a value, every
// end tag naming the element it closes, nothing between elements but whitespace, and no comment,
// CDATA section, processing instruction or declaration; valid UTF-8; nesting at most maxDepth,
// elements at most maxElements.
// JUCE's parser hands back what it read up to the first thing it cannot read (an attribute whose
// quote is gone ends the element there, with its remaining attributes and children dropped),
// takes any end tag as the end of the element it is in, and ignores whatever follows the root; a
// chunk read through it alone can be applied in part. Readers of a state check this first.
bool isWholeXmlDocument(const juce::String& text, int maxDepth, int maxElements);

// The root element of a text in juce::AudioProcessor's binary XML wrapping (a magic number, the
// text length, the UTF-8 text), read like juce::AudioProcessor::getXmlFromBinary but only after
// isWholeXmlDocument passed with the limits; null for anything else. With outerElementOnly the
// element carries the root's tag and attributes without its children.
std::unique_ptr<juce::XmlElement> xmlFromBinaryWithinLimits(const void* data, int sizeInBytes, int maxDepth,
                                                            int maxElements = std::numeric_limits<int>::max(),
                                                            bool outerElementOnly = false);
