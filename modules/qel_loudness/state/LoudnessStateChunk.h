#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

// The container of the host chunk: a state tree as XML text (memory blocks as "base64:"
// followed by juce::MemoryBlock::toBase64Encoding) inside juce::AudioProcessor's binary XML
// wrapping (a magic number, the text length, the UTF-8 text, a terminating zero).
struct LoudnessStateChunkLimits
{
    // The largest chunk read. The biggest real state holds snapshots of four measurement types
    // for 64 channels of 32769 bins (about 45 MB of text).
    static constexpr int maxChunkBytes = 128 * 1024 * 1024;
    // The most elements (and levels) a chunk may hold. A state tree has at most a root,
    // "Snapshots" with four types and "ABSlotsStringIDs" with three slots.
    static constexpr int maxElements = 256;
    // The largest memory block of one property: one snapshot row of 32769 floats, with room.
    static constexpr std::int64_t maxBinaryBytes = 4 * 1024 * 1024;
};

// The tree (a deep copy is the caller's) as the host chunk. Deterministic: the same tree gives
// the same bytes.
void writeStateChunk(const juce::ValueTree& tree, juce::MemoryBlock& destination);

// The size of the chunk writeStateChunk writes for the tree, counted without writing it.
juce::int64 stateChunkBytes(const juce::ValueTree& tree);

// The tree of a host chunk, parsed once and checked whole: an invalid tree and a reason in `error`
// when the chunk is empty, oversized, truncated, not binary XML, not one well-formed document of
// elements and attributes in UTF-8 (parseXmlText in the writer's form: a damaged tag, attribute,
// quote or reference, an end tag that closes another element, text, a comment, an instruction or
// a declaration, anything after the root, or too many elements or levels), is of another root
// type than `expectedType`, holds a "base64:" value that does not decode within the limit, or
// would be written back (writeStateChunk) larger than maxChunkBytes: what is read is saved so
// that it reads again.
juce::ValueTree readStateChunk(const void* data, int sizeInBytes, const juce::Identifier& expectedType,
                               juce::String& error);
