#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

// Per-channel state of optional features that this product builds switched off. Their owners are
// absent, so only these operations exist; they allocate and run where their callers prepare
// (never on the audio thread).

// Five per-channel float vectors, grown (never shrunk) to the channel count; new entries 0.
struct LoudnessChannelVectors
{
    std::array<std::vector<float>, 5> vectors;
    void ensureChannels(int channels);
};

// One channel's hold record: a flag, a held level (minus infinity: none) and two values.
struct LoudnessHoldRecord
{
    bool flag = false;
    float level = -std::numeric_limits<float>::infinity();
    float first = 0.0f;
    float second = 0.0f;
};

// Per-channel hold state: a pair of held peaks and two hold records per channel.
struct LoudnessChannelHoldState
{
    std::vector<std::pair<float, float>> peaks;
    std::vector<LoudnessHoldRecord> attack, release;

    // Nothing when all three already hold n entries; otherwise n pairs of minus infinity and
    // n fresh records each (the held values start again).
    void prepare(int channels);
};

// A gain held per index: the gain that keeps a level at or under a threshold c.
class LoudnessGainHold
{
public:
    // Grows the values to index + 1 and stores index and c; clears the enabled flag.
    void set(int index, float threshold);
    void setEnabled(bool enabled) noexcept { flag = enabled; }
    // Entry index (when it exists) becomes 0.
    void clear(int index);
    // The values at least index + 1 long (new entries 0).
    void grow(int index);
    // With levels a and b (dB) and an offset d (counts only when negative):
    // e = max(c - a, 0, -d); with the flag, b' = c - b when b is finite and c - b > 0, else 0; the
    // new value is max(b', e) when |e| >= 0.001, else 0 when the old value is (near) 0, else
    // min(b', old); without the flag 0. Stores it; returns (new, old). An index outside the values
    // returns (0, 0) and stores nothing.
    std::pair<float, float> update(int index, float d, float a, float b);

    const std::vector<float>& values() const noexcept { return gains; }
    int getIndex() const noexcept { return heldIndex; }
    float getThreshold() const noexcept { return threshold; }
    bool isEnabled() const noexcept { return flag; }

private:
    std::vector<float> gains;
    int heldIndex = -1;
    float threshold = 0.0f;
    bool flag = false;
};

// The five calibration signals (FLAC), looked up by name in the module's embedded resources, and
// the per-channel play positions. None of them is embedded in this build, so prepare finds none
// and reports 0; the lookup keeps working should one be added.
class LoudnessCalibrationSignals
{
public:
    static constexpr int count = 5;
    // Resource identifiers in signal order (the order of "calibrationSignalTypeV2").
    static const std::array<const char*, count>& identifiers();

    // Forgets the signals and the positions; with channels > 0 and a rate above 0 looks the five
    // signals up and sets one position 0 per channel. Returns how many signals were found.
    int prepare(int channels, double sampleRate);

    // The encoded bytes of signal i (null and 0 when not looked up or not found).
    const char* getData(int i) const noexcept;
    int getSize(int i) const noexcept;
    const std::vector<std::int64_t>& getPositions() const noexcept { return positions; }

private:
    std::array<const char*, count> data{};
    std::array<int, count> sizes{};
    std::vector<std::int64_t> positions;
};
