#pragma once

#include <array>
#include <cstdint>
#include <vector>

class LoudnessMeter;

// What the statistics overlay shows, per loudness type 0..11: eleven values, one per readout
// statistic of "meterTypeV2" (0 integrated, 1..3 average, highest and lowest of the recent
// readouts, 4..6 the same since the start, 7 the current readout, 8..10 the peak ratios PSR,
// PLR and crest factor), and the loudness range. Values 1..7 are in the unit of the loudness
// type (LUFS for loudness, dBFS / dBTP for RMS and peaks), 0 in LUFS, 8..10 and the range in dB
// / LU. A value that does not exist (yet) is minus infinity or NaN.
class LoudnessStatisticsSource
{
public:
    static constexpr int valueCount = 11;
    using Values = std::array<float, valueCount>;

    virtual ~LoudnessStatisticsSource() = default;
    // loudnessType outside 0..11: every value NaN.
    virtual Values getStatistics(int loudnessType) const = 0;
    virtual float getLoudnessRange(int loudnessType) const = 0;
};

// Statistics gathered from a LoudnessMeter: after each block the owner hands the meter over
// and every loudness type's current readout is added (per-channel types read channel 0; the
// linked types the linked record). "Recent" means the newest historyLength readouts.
//
// Readouts that are not finite (silence, a window not yet full) do not enter averages and
// extremes. The peak ratios per loudness type's family (per channel or linked): PSR = current
// true peak - current short-term loudness, PLR = highest true peak so far - integrated
// loudness, crest = highest sample peak so far - average RMS so far.
//
// Thread: no locks; the thread that feeds the meter adds the readouts, and readers must be
// serialised with it by the owner. Nothing allocates after construction.
class LoudnessMeterStatistics : public LoudnessStatisticsSource
{
public:
    // historyLength: at least 1.
    explicit LoudnessMeterStatistics(int historyLength);

    // Reads the meter's current readouts of all twelve types and its loudness range.
    void addReadouts(LoudnessMeter& meter);
    // Forgets everything: every value NaN or minus infinity until the next readouts.
    void reset();
    std::uint64_t getReadoutCount() const noexcept { return readouts; }

    Values getStatistics(int loudnessType) const override;
    float getLoudnessRange(int loudnessType) const override;

private:
    struct Track
    {
        std::vector<float> recent; // ring of the newest finite readouts
        std::size_t next = 0;
        std::size_t filled = 0;
        double sum = 0.0;
        std::uint64_t count = 0;
        float highest;
        float lowest;
        float current;
    };
    void add(Track& track, float value);

    std::array<Track, 12> tracks;
    std::array<float, 2> integrated{}; // [0] per channel (channel 0), [1] linked
    float loudnessRange;
    std::uint64_t readouts = 0;
};
