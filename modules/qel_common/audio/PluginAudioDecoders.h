#pragma once

#include "qel_common/audio/PluginAudioDecoder.h"
#include "qel_common/audio/PluginAudioFileErrors.h"

#include <juce_core/juce_core.h>

// The decoders of PluginAudioDecoder.h, one opener per container. Each reads `stream` from its
// current position on (that position is the file's first byte) and keeps reading it through the
// decoder's life: the stream must outlive the decoder. Openers read the headers and, for Ogg,
// every page once; none allocates in proportion to a size the file declares. [any thread]

// WAV, RF64 (wave true) and AIFF/AIFF-C (wave false) through libsndfile.
PluginAudioDecoderOpening openSndfileDecoder(juce::InputStream& stream, bool wave);
// FLAC (native, after an ID3v2 tag too) through libFLAC.
PluginAudioDecoderOpening openFlacDecoder(juce::InputStream& stream);
// MPEG audio layers I-III (after ID3v2 tags and junk too) through libmpg123; firstFrame is the
// offset of the first frame header from the file's first byte (PluginAudioSignature.h).
PluginAudioDecoderOpening openMpegDecoder(juce::InputStream& stream, juce::int64 firstFrame);
// Ogg Vorbis through libvorbis and Ogg Opus through libopus, both over libogg.
PluginAudioDecoderOpening openOggDecoder(juce::InputStream& stream);
