#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class PluginParams;

// Small helpers of the engine's level distributions and of its processing features (leveler,
// guard, low-level handling). Levels are in dB (or LU) on a scale from -160 dB (the silence
// floor) to +40 dB; every helper computes in single precision unless noted. A finite value is
// neither infinite nor NaN. All are real-time safe (no allocation, no locks) except where noted.
namespace loudness_helpers
{
inline constexpr float levelFloor = -160.0f;
inline constexpr float levelCeiling = 40.0f;
inline constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// t x t x (3 - 2t) for t in [0, 1] (t is clamped).
float smoothstep(float t);

// ---- Trackers and per-index settings ----

struct DeltaTrackerEntry
{
    bool active = false;
    float last = minusInfinity;
    float meanDelta = 0.0f;     // smoothed change between successive values
    float varianceDelta = 0.0f; // smoothed squared deviation of that change

    void reset() { *this = DeltaTrackerEntry{}; }
};

// Per-index trend trackers of a value series (one entry per index) and of a second, paired
// series that is reset together with it.
class DeltaTracker
{
public:
    void resize(std::size_t count);

    // Feeds x to the entry: the first finite value starts it; each further one moves the mean
    // change by 0.1 of its deviation and the variance by 0.1 towards the squared deviation.
    // A non-finite x resets the entry. Returns the entry's variance (0 for an invalid index).
    float update(int index, float x);

    // The value `steps` updates ahead: type 0 the last value; otherwise last + steps x mean
    // change, type 3 plus and type 4 minus k standard deviations scaled by sqrt(steps), the
    // change limited to +-limit when limit is finite and positive. False (value minus
    // infinity) for an inactive or invalid entry.
    bool predict(int index, int steps, int type, float k, float limit, float& value) const;

    // Resets the entry of both series, when the index is valid in both.
    void resetEntry(int index);
    void resetAll();

    std::vector<DeltaTrackerEntry> entries; // the series update and predict work on
    std::vector<DeltaTrackerEntry> paired;  // the second series
};

// Its own (min, max) pair, one pair per index and two delta series.
struct MinMaxTracker
{
    std::pair<float, float> range{minusInfinity, minusInfinity};
    std::vector<std::pair<float, float>> ranges;
    DeltaTracker deltas;

    // Every pair to minus infinity, every delta entry reset.
    void reset();
};

// A pair of values per index with a default pair for index -1 and indices out of range.
template <typename T>
class IndexedSetting
{
public:
    std::vector<std::pair<T, T>> values;
    std::pair<T, T> defaults{};

    T getFirst(int index) const
    {
        return inRange(index) ? values[static_cast<std::size_t>(index)].first : defaults.first;
    }
    T getSecond(int index) const
    {
        return inRange(index) ? values[static_cast<std::size_t>(index)].second : defaults.second;
    }
    // index < 0 sets the default, an index in range the element; other indices do nothing.
    void setFirst(int index, T value)
    {
        if (index < 0)
            defaults.first = value;
        else if (inRange(index))
            values[static_cast<std::size_t>(index)].first = value;
    }
    void setSecond(int index, T value)
    {
        if (index < 0)
            defaults.second = value;
        else if (inRange(index))
            values[static_cast<std::size_t>(index)].second = value;
    }

private:
    bool inRange(int index) const { return index >= 0 && static_cast<std::size_t>(index) < values.size(); }
};

// The largest value seen, and an output that shows it only while selected.
struct HeldMaximum
{
    float held = 0.0f;
    float output = 0.0f;

    void update(float x) { held = x > held ? x : held; }
    void clear() { held = 0.0f; }
    void select(bool on) { output = on ? held : 0.0f; }
    float addTo(float x) const { return x + held; }
};

// ---- Curves ----

// Weight of a level against a gate: 1 at or above the threshold, rising with a smoothstep over
// the knee below it (a hard step without a knee); invert gives 1 - w. A non-finite level weighs
// 1 only when both flags are set, else 0.
float gateWeight(bool invert, bool nonFiniteValue, float level, float threshold, float knee);
// How far x exceeds a reference, as the fraction 1 - reference / x in [0, 1].
float excessFraction(float x, float reference);
// Blend of a knee of the given width: amount (0..1) rises over the width, and the remainder
// follows a smoothstep over the next width.
float kneeBlend(float x, float width, float amount);
// Gain (dB) that brings a finite level down to the -160 dB floor; 0 otherwise.
float floorGain(float level);

// ---- Low-level handling ----

// Handling of quiet passages: mode 0 Makeup, 1 Hold, 2 Bypass, 3 Gate ("lowLevelTypeV3"), and the
// internal modes 4 and 5. The level ranges (centre, half width) cover the whole scale whenever
// the checked forms are used (the callers guarantee it).
struct LowLevelSettings
{
    std::int32_t mode = 0;
    float threshold = -60.0f; // dB, "lowLevelThreshold"
    float knee = 0.0f;        // dB, "lowLevelKnee"
    std::pair<float, float> firstRange{-60.0f, 100.0f};
    std::pair<float, float> secondRange{-60.0f, 100.0f};
    float makeupOffset = 0.0f; // dB

    // Modes 1 and 4: 0 below and 1 above the knee (0 for a non-finite x); modes 2 and 5 the
    // mirror image (1 for a non-finite x); other modes 1.
    float lowLevelWeight(float x) const;
    // How much of the low-level handling applies (0..1): mode 1 a hard step below the
    // threshold; modes 2 to 4 falling across the knee; other modes 0. A non-finite x counts 1
    // with keepNonFinite, else 0.
    float lowLevelAmount(bool keepNonFinite, float x) const;
    // The gain (dB) after low-level handling; *active tells whether it applied.
    float applyLowLevel(bool keepNonFinite, bool* active, float gain, float level, float holdGain) const;
    float applyLowLevelNoHold(bool keepNonFinite, bool* active, float gain, float level) const;
    // As applyLowLevel, and mode 4 gives the faded gain; *weight := 1 - amount for modes 3 and
    // 4, 1 otherwise.
    float applyLowLevelChecked(bool keepNonFinite, bool* active, float gain, float level, float holdGain,
                               float* weight) const;
    // *out := the value (the level in mode 3); returns the makeup offset for a finite value, else 0.
    float lowLevelOffset(float* out, float level, float value) const;
    // value + makeup offset (the level in mode 3); a non-finite value unchanged.
    float lowLevelShift(float level, float value) const;
};

// ---- Guard settings ----

struct GuardSettings
{
    bool tailGuard = false;
    bool transientGuard = false;
    float windowMs = 0.0f;
    float tailPercentile = 0.0f;        // 0..100
    float transientPercentile = 100.0f; // 0..100
    float tailSuppressionDb = 0.0f;
};

// From "guardMode" (1 "Tail Guard", 2 "Transient Guard", 3 "Dual Guard"; another value leaves
// the default), "guardWindowMs", "tailPercentile", "transientPercentile", "tailSuppressionDb".
void readGuardSettings(const PluginParams& params, GuardSettings& out);

// A short and a long window (ms) from one duration; 20 and 200 when ms is not positive.
void deriveWindowPair(float ms, float* shortMs, float* longMs);

// The gain (dB) that maps a level into the target range [low - width, low + width]; type 1 maps
// linearly through the index's (centre, span) setting, type 2 bends towards low with a knee
// whose curvature follows the index's second setting; other types only lift into the range.
float mapToRange(const IndexedSetting<float>& settings, int type, int index, float level, float shift, float low,
                 float width);

// ---- Conversions ----

// Rounded to nearest (ties to even), clamped to 0..127 / 1..16; NaN gives the lowest value.
int toMidiValue(float x);
int toMidiChannel(float x);

// Sets the flag and returns its old value.
inline bool testAndSet(std::atomic<bool>& flag)
{
    return flag.exchange(true);
}
inline bool testAndSet(bool& flag)
{
    return std::exchange(flag, true);
}

// A switch fade of the visualization: `remainingSteps` steps of `step` towards 1.
struct FadeRamp
{
    float value = 0.0f;
    std::int32_t remainingSteps = 0;
    float step = 0.0f;
    float* output = nullptr;

    // Advances count times and writes each value to output[i] (when there is an output): each
    // step adds `step`, the last one lands exactly on 1; outputs are clamped to [0, 1].
    void fill(int count);
};
// ---- Records of the processing features' buffers and their resets ----

// A ring of stored values with a flag, a position (-1: none) and two counters.
struct ValueRingRecord
{
    std::uint8_t flag = 0;
    std::int32_t position = -1;
    std::uint32_t counters[2] = {0, 0};
    std::vector<float> values;
};
// Flag 0, position -1, both counters 0 and every stored value 0 (the ring keeps its size).
void resetRing(ValueRingRecord& ring);

// A band's byte buffer with its size fields and whether a fresh buffer is to be zeroed.
struct BandBuffer
{
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
};
// The five bands and the list of bands in use.
struct BandBuffers
{
    static constexpr std::size_t freshBytes = 48;
    BandBuffer bands[5];
    std::vector<int> inUse;
};
// Every band whose size fields are not both 0 gets a fresh, zeroed 48-byte buffer, size 0 and
// capacity 48; the list is emptied.
void resetBandBuffers(BandBuffers& buffers);

// Empties the buffer and makes room for count three-byte elements; a buffer that has to grow
// gets exactly count x 3 bytes of room. A negative count counts as 0.
void sizeByteTriplets(std::vector<std::uint8_t>& buffer, int count);

// A counter with two flag bytes.
struct FlagRecord
{
    std::int32_t counter = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};
// 0 when the counter is not positive; otherwise the first flag byte when it is set, else the
// second.
std::uint8_t selectFlag(const FlagRecord& record);
} // namespace loudness_helpers
