#pragma once

#include "qel_loudness/meter/LoudnessMeterModeBits.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

// BS.1770 / EBU R 128 measurement of one group of channels, as a plain record handled by free
// functions that return integer result codes (the file check, the self-tests and the
// multi-channel meter drive it directly).
//
// ITU-R BS.1770-4 Annex 1: samples are weighted (K-weighting or one of four other contours),
// cut into 100 ms steps; every step records a 400 ms gating block (75 % overlap) and, once
// 3 s have passed, a 3 s short-term block for the loudness range (EBU Tech 3342). Integrated
// loudness gates at -70 LUFS absolute and -10 LU relative; the loudness range at -20 LU
// relative and takes the 10th to 95th percentile of the short-term loudness.
//
// Result codes of every operation that returns int:
//   0 success
//   1 out of memory; also an invalid channel count or rate in meterStateChangeParameters
//   2 invalid mode: the measurement is not enabled, the window asked for is longer than the
//     state keeps, or pooled states disagree on histogram storage
//   3 invalid channel index; also a refused dual-mono role
//   4 no change
// A query that fails leaves its output untouched.
//
// Thread: a state has no lock; one thread at a time adds to it or queries it (the caller's
// thread, for example the audio thread). With histogram storage (mode bit 0x40) and a nonzero
// block size, adding frames and querying never allocate after creation, for sessions of any
// length: the gating history is a fixed 10000-bin histogram (0.01 LU bins with their summed
// energy and their lowest and highest block, so the bin that holds the relative gate is split
// rather than kept or dropped whole: within 0.01 LU of the exact gated mean), the short-term
// history a fixed 1000-bin histogram (0.1 LU). List storage keeps every block and grows with
// the session unless bounded by meterStateSetMaxHistory (which reserves the bounded list up
// front).

// Mode bits. A measurement is enabled when every bit of its composite value is set.
inline constexpr int meterModeMomentary = MeterModeBits::momentary;
inline constexpr int meterModeShortTerm = MeterModeBits::momentary | MeterModeBits::shortTerm;
inline constexpr int meterModeIntegrated = MeterModeBits::momentary | MeterModeBits::integrated;
inline constexpr int meterModeLoudnessRange = MeterModeBits::momentary | MeterModeBits::shortTerm
                                              | MeterModeBits::loudnessRange;
inline constexpr int meterModeSamplePeak = MeterModeBits::momentary | MeterModeBits::samplePeak;
inline constexpr int meterModeTruePeak = MeterModeBits::momentary | MeterModeBits::samplePeak | MeterModeBits::truePeak;
inline constexpr int meterModeHistogram = MeterModeBits::histogram;
// The values callers and stored states know.
static_assert(meterModeMomentary == 0x01 && meterModeShortTerm == 0x03 && meterModeIntegrated == 0x05
              && meterModeLoudnessRange == 0x0B && meterModeSamplePeak == 0x11 && meterModeTruePeak == 0x31
              && meterModeHistogram == 0x40);

enum MeterStateResult : int
{
    meterStateSuccess = 0,
    meterStateOutOfMemory = 1,
    meterStateInvalidMode = 2,
    meterStateInvalidChannelIndex = 3,
    meterStateNoChange = 4
};

// Role of a channel in the block energy (BS.1770 channel weights). A struct around a plain
// enum, so the names stay scoped (libebur128's header has a global EBUR128_DUAL_MONO too) while
// the values remain ints.
struct MeterChannelRole
{
    enum : int
    {
        unused = 0, // not measured (the LFE position)
        left = 1,
        right = 2,
        centre = 3,
        leftSurround = 4,      // weight 1.41
        rightSurround = 5,     // weight 1.41
        EBUR128_DUAL_MONO = 6, // a mono channel counted twice (weight 2)
        // 7, 8: weight 1; 9, 10, 11, 12: weight 1.41; every other value: weight 1.
        // A channel without a loudspeaker position (a discrete channel) counts once, as
        // BS.1770 counts a channel it assigns no other weight to.
        unassigned = centre
    };
};

// Weight of a role in the block energy; 0 for a channel left out.
double meterChannelRoleWeight(int role);

// Limits of meterStateInit and meterStateChangeParameters.
inline constexpr std::uint32_t meterStateMaxChannels = 64;
inline constexpr std::uint64_t meterStateMinRate = 16;
inline constexpr std::uint64_t meterStateMaxRate = 2822400;

// "Default" window length for the windowed-loudness queries.
inline constexpr std::size_t meterStateDefaultWindow = std::numeric_limits<std::size_t>::max();

struct LoudnessMeterStateInternals;
class PluginRunningStatistics;

struct LoudnessMeterState
{
    // The owner may change these between add calls; every operation tests the mode bits as
    // they are when it runs (histogram storage is fixed at creation). contourIndex: 0
    // K-weighting, 1 ECMA-418, 2 ITU-R 468, 3 A-weighting, 4 C-weighting; the owner keeps it
    // within 0..4. unweighted: nonzero stores samples unfiltered (only divided by the scale).
    int mode = 0;
    std::uint32_t channels = 0;
    std::uint64_t sampleRate = 0;
    int contourIndex = 0;
    int unweighted = 0;
    std::unique_ptr<LoudnessMeterStateInternals> d;

    LoudnessMeterState();
    ~LoudnessMeterState();
    LoudnessMeterState(const LoudnessMeterState&) = delete;
    LoudnessMeterState& operator=(const LoudnessMeterState&) = delete;
};

// Creation [preparing thread: allocates]. blockSize: the frames per add call the owner will
// use; nonzero builds the four rolling windows (momentary and short-term readouts then cost
// one lookup), 0 computes windows from the sample history.
// meterStateInit returns null for channels outside 1..64 or a rate outside 16..2822400 Hz;
// all three return null for a mode without 0x01 or when memory runs out.
LoudnessMeterState* meterStateInit(std::uint32_t channels, std::uint64_t sampleRate, int mode, int blockSize);
LoudnessMeterState* meterStateCreate(std::uint32_t channels, std::uint64_t sampleRate, int mode, int blockSize);
LoudnessMeterState* meterStateCreateMono(std::uint64_t sampleRate, int mode, int blockSize);
void meterStateDestroy(LoudnessMeterState** state);

// Unique ownership of a state created by the functions above.
struct LoudnessMeterStateDeleter
{
    void operator()(LoudnessMeterState* state) const { meterStateDestroy(&state); }
};
using LoudnessMeterStatePtr = std::unique_ptr<LoudnessMeterState, LoudnessMeterStateDeleter>;

int meterStateSetChannel(LoudnessMeterState* state, std::uint32_t channel, int role);                        // 0, 3
int meterStateGetChannel(const LoudnessMeterState* state, std::uint32_t channel, int* role);                 // 0, 3
int meterStateChangeParameters(LoudnessMeterState* state, std::uint32_t channels, std::uint64_t sampleRate); // 0, 1, 4
int meterStateSetContourIndex(LoudnessMeterState* state, int contourIndex);                                  // 0
int meterStateSetUnweighted(LoudnessMeterState* state, int flag);                                            // 0
int meterStateSetMaxHistory(LoudnessMeterState* state, std::uint64_t historyMs);                             // 0, 4

// Adds interleaved frames (frames x channels floats), each sample divided by scale. 0 or 1.
int meterStateAddFrames(LoudnessMeterState* state, const float* src, std::size_t frames, double scale);
int meterStateAddFramesFloat(LoudnessMeterState* state, const float* src, std::size_t frames);

// Mean-square energy of the last `frames` frames (role-weighted over channels), from the given
// rolling window's running sums when there is one, else from the history. With out == null the
// energy is recorded as a gating block when it passes the absolute gate. 0 or 1.
int meterStateBlockEnergy(LoudnessMeterState* state, std::size_t frames, double* out, PluginRunningStatistics* window);

// Loudness (LUFS) of the last `frames` frames; minus infinity for silence. 0 or 2.
int meterStateLoudnessWindow(LoudnessMeterState* state, double* out, std::size_t frames = meterStateDefaultWindow);
int meterStateLoudnessShortTermWindow(LoudnessMeterState* state, double* out,
                                      std::size_t frames = meterStateDefaultWindow);
int meterStateLoudnessWindowChecked(LoudnessMeterState* state, std::size_t frames, double* out);
int meterStateLoudnessShortTermWindowChecked(LoudnessMeterState* state, std::size_t frames, double* out);
int meterStateLoudnessWindowDirect(LoudnessMeterState* state, std::size_t frames, double* out);

// Integrated (gated) loudness in LUFS; minus infinity when nothing passed the gates. 0 or 2.
int meterStateGatedLoudness(LoudnessMeterState* const* state, double* out);
int meterStateLoudnessGlobal(LoudnessMeterState* state, double* out);
int meterStateLoudnessGlobalMultiple(LoudnessMeterState* const* states, std::size_t count, double* out);
// Relative gate of the integrated measurement in LUFS (-70 when nothing passed). 0 or 2.
int meterStateRelativeThreshold(LoudnessMeterState* state, double* out);
// Loudness range in LU (0 when nothing passed the gates). 0, 1 or 2.
int meterStateLoudnessRange(LoudnessMeterState* state, double* out);
int meterStateLoudnessRangeMultiple(LoudnessMeterState* const* states, std::size_t count, double* out);

// +1 for every gating block recorded and when a shorter history drops gating blocks.
std::uint64_t meterStateBlockRevision(const LoudnessMeterState* state);
// Makes the momentary and short-term rolling sums cover just their newest `frames` values (0:
// the block size given at creation), for a reader that starts a window that is not yet full.
// The gating and range windows are left alone: they feed the stored blocks of the integrated
// loudness and the loudness range, which a restarted readout must not disturb, and a sum
// over more values than the reader divides by would read too loud.
void meterStateRefreshWindowSums(LoudnessMeterState* state, std::size_t frames = 0);
void meterStateGetVersion(int* major, int* minor, int* patch);

// Peaks: linear amplitudes of the unweighted input divided by the add call's scale.
// "Prev" peaks cover the last add call only. 0, 2 (not enabled) or 3 (channel).
int meterStateInitResampler(LoudnessMeterState* state); // 0 or 1
int meterStateSamplePeak(const LoudnessMeterState* state, std::uint32_t channel, double* out);
int meterStatePrevSamplePeak(const LoudnessMeterState* state, std::uint32_t channel, double* out);
int meterStatePrevSamplePeakMax(const LoudnessMeterState* state, double* out);
int meterStateTruePeak(const LoudnessMeterState* state, std::uint32_t channel, double* out);
int meterStatePrevTruePeak(const LoudnessMeterState* state, std::uint32_t channel, double* out);
int meterStatePrevTruePeakMax(const LoudnessMeterState* state, double* out);

// Read-only views for tests and diagnostics.
std::size_t meterStateHistoryFrames(const LoudnessMeterState* state);
std::size_t meterStateSamplesPer100ms(const LoudnessMeterState* state);
std::size_t meterStateGatingBlockCount(const LoudnessMeterState* state);
std::size_t meterStateShortTermBlockCount(const LoudnessMeterState* state);
std::uint64_t meterStateHistoryMs(const LoudnessMeterState* state);
const PluginRunningStatistics* meterStateMomentaryWindow(const LoudnessMeterState* state);
