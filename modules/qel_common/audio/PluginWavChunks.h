#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// What libsndfile is shown of a WAV or RF64 file: the file's own header, format and fact chunks
// and its audio, with a data size that is never more than the bytes present, and nothing else.
//
// The chunks between the format and the data (labels, cue points, broadcast and XML metadata)
// carry nothing the product reads, and libsndfile gives up on a file with a few thousand of them
// ("no data chunk"). A recorder that stopped before it wrote its sizes leaves the RIFF and data
// sizes 0: the data then runs to the end of the file, as every other reader takes it.

struct PluginWavView
{
    // One stretch of the view: `length` bytes taken from the file at `fileOffset`, or (when
    // `bytes` is not empty) the bytes written here in place of the file's.
    struct Piece
    {
        juce::int64 length = 0;
        juce::int64 fileOffset = 0; // the stream's own position
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Piece> pieces;
    juce::int64 length = 0;
    // The data chunk's size as the header declares it (-1 when it declares none: sizes of 0
    // from a recorder that stopped), and as the view shows it (the bytes present).
    juce::int64 declaredDataBytes = -1;
    juce::int64 dataBytes = 0;
    // The frames the data holds where libsndfile counts more (GSM 6.10), else -1.
    juce::int64 wholeBlockFrames = -1;
    // Why there is no view, as one sentence; empty when there is one.
    juce::String refusal;
};

// Most chunks walked before the data: thousands of labels are ordinary, millions are not.
inline constexpr int pluginWavMostChunks = 100000;

// [any thread] Walks the chunks of the WAV or RF64 file in `stream` from position `start` (the
// stream's position is left anywhere) and builds the view of it. Reads the chunk headers, the
// RF64 size chunk and nothing of the audio.
PluginWavView viewWavChunks(juce::InputStream& stream, juce::int64 start);

// [any thread] Copies up to `count` bytes of the view from `offset` into `destination` (reading
// the file's pieces from `stream`) and returns how many it copied.
juce::int64 readWavView(const PluginWavView& view, juce::InputStream& stream, juce::int64 offset, void* destination,
                        juce::int64 count);
