#pragma once

#include <juce_core/juce_core.h>

// libvorbis divides by sizes taken from an Ogg Vorbis file's setup header without checking them:
// a codebook of dimension 0 used by a residue, or a residue whose partition size reads as 0 from a
// header that ends too early, stops the process with SIGFPE while audio is decoded or a position
// is sought. A codebook whose codeword lengths do not form a whole Huffman tree ends the same way:
// libvorbis refuses it when it sets up decoding, leaves it zeroed, and on its next attempt decodes
// with it. The setup header is therefore read here first, field by field as the Vorbis I bit
// stream lays it out, up to and including the residues.
enum class PluginVorbisSetup
{
    notVorbis, // the stream does not start with an Ogg page carrying a Vorbis identification header
    sound,     // the codebooks and residues carry no size libvorbis could divide by as zero
    damaged    // a zero size, a broken codebook, a field past the packet's end, or a header too large to check
};

// [any thread] Reads the first logical stream's identification, comment and setup packets from
// `stream`'s current position, which it restores. Reads at most `maxHeaderBytes` of the stream;
// allocates at most that much.
PluginVorbisSetup checkVorbisSetup(juce::InputStream& stream, juce::int64 maxHeaderBytes = 8 * 1024 * 1024);
