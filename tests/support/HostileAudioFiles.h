#pragma once

#include "support/SndfileFixtures.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

// The damaged and odd audio files of every hostile-input finding, built in code: each with what
// opening and reading it must give. The tests read every one through the product's reader; the
// small ones are also kept as files in tests/fuzz/audio_file/regressions/ for the fuzz target.
namespace hostileaudio
{
enum class Outcome
{
    read,    // opens and reads `frames` frames (-1: any number above 0)
    opens,   // opens with a length of `frames` (too long to read in a test)
    refused, // no reader; the error starts with `error`
    safe     // either; if it opens, every read ends cleanly
};

struct Case
{
    std::string id;   // the finding and a short name, used as the file name
    std::string what; // how the file was made
    Outcome outcome = Outcome::safe;
    long long frames = -1;
    std::string error;
    // Writes the file; false when a fixture could not be made.
    std::function<bool(const juce::File&)> make;
    // Bytes written: small cases are kept as regression files.
    bool small = true;
};

// Every case; the fixtures they start from are written into `scratch`.
std::vector<Case> allCases(const juce::File& scratch);

// The offsets of the MPEG-1 layer III frames of an MP3 from its first frame on (after an ID3v2
// tag), as long as each header leads to the next.
std::vector<size_t> mpegFrames(const sndfixtures::Bytes& file);
// The offsets of the frames of a FLAC stream of one block size: frame headers after the metadata
// blocks whose CRC-8 holds and that repeat the first one's block size and rate codes.
std::vector<size_t> flacFrames(const sndfixtures::Bytes& file);
} // namespace hostileaudio
