#pragma once

#include <juce_core/juce_core.h>

// The three header packets of an Ogg Vorbis stream, checked by libvorbis before libsndfile opens
// the file. libsndfile's Vorbis opener returns early on a damaged identification header or a
// missing or torn comment or setup packet without freeing what libvorbis allocated for it (5.8 kB
// each time), and it ignores a comment or setup header that libvorbis rejects, and a decoder that
// libvorbis fails to build from them, and decodes on with the half-built codebooks. All are
// refused here instead, by the same library reading the same packets. So that both read the same
// pages, the first pages must follow one another whole: where bytes that are no page stand among
// them, the two may resume at different pages.

enum class PluginVorbisHeaders
{
    notVorbis, // the first packet is no Vorbis identification header: not for this check
    complete,  // the three headers are there, in order, libvorbis accepts each and builds a decoder
    damaged,   // a header is missing, torn, out of place or rejected, or no decoder is built
    tornPages, // bytes that are no whole page stand before or among the header pages
    tooLarge   // the headers run past pluginVorbisHeaderLimitBytes
};

// Most bytes of the stream read while looking for the three headers (pictures in the comment
// header make it large; nothing valid comes near this).
inline constexpr int pluginVorbisHeaderLimitBytes = 64 << 20;

// [any thread] Reads the Ogg stream in `stream` from its current position, which it restores,
// until the three Vorbis headers are read or found damaged. Memory grows with the headers, not
// with the file, and stops at the limit.
PluginVorbisHeaders checkVorbisHeaders(juce::InputStream& stream);
