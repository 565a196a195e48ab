#pragma once

#include <cstdint>

// Names for the numbers that the parameters, the meter, the timeline, the engine, the processor
// and the display pass to each other as plain ints. The values are those of the parameters'
// choices and of saved states: they never change, only the names are added.

// ---- Loudness types ----
// The choices of int 10 "loudnessTypeV2" (and "loudnessType") and the meter's readouts. 12 Auto
// selects every type; 13 is no type of its own: as an argument it stands for the type that
// "loudnessTypeV2" currently selects. Where all twelve are walked the order is 0, 1, 10, 2, 3, 4,
// 5, 6, 11, 7, 8, 9 (LoudnessTimeline::typeOrder).
enum LoudnessType : int
{
    LOUDNESS_TYPE_MOMENTARY = 0,
    LOUDNESS_TYPE_SHORT_TERM = 1,
    LOUDNESS_TYPE_RMS = 2,
    LOUDNESS_TYPE_TRUE_PEAK = 3,
    LOUDNESS_TYPE_PEAK = 4,
    LOUDNESS_TYPE_MOMENTARY_LINKED = 5,
    LOUDNESS_TYPE_SHORT_TERM_LINKED = 6,
    LOUDNESS_TYPE_RMS_LINKED = 7,
    LOUDNESS_TYPE_TRUE_PEAK_LINKED = 8,
    LOUDNESS_TYPE_PEAK_LINKED = 9,
    LOUDNESS_TYPE_INTEGRATED = 10,
    LOUDNESS_TYPE_INTEGRATED_LINKED = 11,
    LOUDNESS_TYPE_AUTO = 12,
    LOUDNESS_TYPE_CURRENT = 13
};

// ---- Meter kinds ----
// The algorithm behind a loudness type, without its linking: the index of the meter's per-kind
// readouts.
enum MeterKind : int
{
    METER_KIND_MOMENTARY = 0,
    METER_KIND_SHORT_TERM = 1,
    METER_KIND_RMS = 2,
    METER_KIND_TRUE_PEAK = 3,
    METER_KIND_PEAK = 4,
    METER_KIND_INTEGRATED = 5
};

namespace LoudnessTypes
{
// The measured types 0 to 11.
inline constexpr int count = 12;
inline constexpr int meterKindCount = 6;

// Type masks: bit t stands for loudness type t.
inline constexpr std::uint32_t allMask = 0xFFF;        // 0 .. 11
inline constexpr std::uint32_t perChannelMask = 0x41F; // 0 .. 4 and 10: measured per channel
inline constexpr std::uint32_t linkedMask = 0xBE0;     // 5 .. 9 and 11: one value over all channels
inline constexpr std::uint32_t peakMask = 0x318;       // 3, 4, 8, 9: read in dBFS, not LUFS
inline constexpr std::uint32_t integratedMask = 0xC00; // 10, 11
inline constexpr std::uint32_t lufsMask = 0xC63;       // 0, 1, 5, 6, 10, 11: read in LUFS
// Types whose readouts need the weighted meter state (every type but RMS), per channel and linked.
inline constexpr std::uint32_t perChannelWeightedMask = 0x41B;
inline constexpr std::uint32_t linkedWeightedMask = 0xB60;

// The mask bit of a type; 0 for Auto, Current and anything outside 0 .. 11.
constexpr std::uint32_t bit(int type) noexcept
{
    return type >= 0 && type < count ? 1u << type : 0u;
}

// Per channel: 0 .. 4, 10, and 13 (the current type is asked for per channel).
constexpr bool isPerChannel(int type) noexcept
{
    return (bit(type) & perChannelMask) != 0 || type == LOUDNESS_TYPE_CURRENT;
}
constexpr bool isLinked(int type) noexcept
{
    return (bit(type) & linkedMask) != 0;
}
constexpr bool isPeak(int type) noexcept
{
    return (bit(type) & peakMask) != 0;
}
constexpr bool isIntegrated(int type) noexcept
{
    return (bit(type) & integratedMask) != 0;
}
constexpr bool isLufs(int type) noexcept
{
    return (bit(type) & lufsMask) != 0;
}

// The meter kind of a type: 0 and 5 give 0, 1 and 6 give 1, ... 4 and 9 give 4, 10 and 11 give
// 5; anything else gives 0.
constexpr int meterKind(int type) noexcept
{
    constexpr int kinds[count] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 5};
    return type >= 0 && type < count ? kinds[type] : 0;
}

// The type of a kind, split or linked; a kind outside 0 .. 5 gives Momentary (linked: 5).
constexpr int typeOf(int kind, bool linked) noexcept
{
    if (kind >= METER_KIND_SHORT_TERM && kind <= METER_KIND_PEAK)
        return linked ? LOUDNESS_TYPE_MOMENTARY_LINKED + kind : kind;
    if (kind == METER_KIND_INTEGRATED)
        return linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;
    return linked ? LOUDNESS_TYPE_MOMENTARY_LINKED : LOUDNESS_TYPE_MOMENTARY;
}

// A type argument with 13 replaced by the current selection of "loudnessTypeV2".
constexpr int resolve(int type, int currentType) noexcept
{
    return type == LOUDNESS_TYPE_CURRENT ? currentType : type;
}
} // namespace LoudnessTypes

// ---- Playback states ----
// Whether the host transport plays, as the processor's block entry sees it (PluginPlaybackState).
namespace PlaybackStates
{
enum Value : int
{
    notStarted = 0, // no block processed yet
    stopped = 1,
    playing = 2,
    playingFile = 3 // playing while the file player plays or fades, or while the host renders offline
};

constexpr bool isPlaying(int state) noexcept
{
    return state == playing || state == playingFile;
}
} // namespace PlaybackStates

// ---- Optimisation states ----
// Whether a whole-file analysis or an optimisation runs or has finished
// (LoudnessOptimizationState). The optimiser and the fast analysis poll the value without a lock
// (4 and 2 let them go on).
namespace OptimizationStates
{
enum Value : int
{
    idle = 0,     // no results kept
    reserved = 1, // settable, no meaning
    analyzing = 2,
    stopped = 3, // stopped or finished
    optimizing = 4,
    resultsWritten = 5
};
} // namespace OptimizationStates
