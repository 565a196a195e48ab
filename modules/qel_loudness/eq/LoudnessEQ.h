#pragma once

#include "qel_loudness/eq/LoudnessContour.h"
#include "qel_loudness/eq/LoudnessParameterRamp.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

// Eight-band parametric equaliser with utility high- and low-pass, output gain and an overall
// weight; bell bands can be corrected by an equal-loudness contour. Settings are read once per
// block, smoothed per channel, and a change is designed into the inactive of two filter sets and
// crossfaded linearly over the next block, so coefficients never change inside a block. All
// coefficients and states are double; processing never allocates.
//
// Threads: processing and the block update run on the audio thread; prepare/clear on the
// preparing thread; checkResponseChanged/updateResponses on the drawing side.
class LoudnessEQ : public LoudnessContour
{
public:
    enum BandType : std::int32_t
    {
        Bell = 0,
        LowShelf = 1,
        HighShelf = 2,
        Notch = 3,
        Tilt = 4
    };

    static constexpr int bandCount = 8;
    static constexpr int maxSections = 24;
    // The Q range and the band gain limit (dB, either way) that smoothing and design clamp to; the
    // editor's Q and gain scales span the same.
    static constexpr float minQ = 0.2f;
    static constexpr float maxQ = 20.0f;
    static constexpr float maxBandGain = 15.0f;

    struct BandSettings
    {
        bool enabled = true;
        std::int32_t type = Bell;
        float frequency = 1000.0f; // Hz
        float gain = 0.0f;         // dB
        float q = 0.707f;          // Q, or shelf slope for shelves and tilts
    };

    struct Settings
    {
        std::int32_t contourType = 3; // LoudnessContourType of the equal-loudness correction
        bool lowPassEnabled = false;
        bool highPassEnabled = false;
        bool adaptiveQ = true;
        std::int32_t lowPassSlope = 0; // 0..4: 12 .. 48 dB/oct
        std::int32_t highPassSlope = 0;
        float lowPassFrequency = 20000.0f;
        float highPassFrequency = 20.0f;
        float lowPassQ = 0.707f;
        float highPassQ = 0.707f;
        float outputGain = 0.0f;      // dB
        float referenceLevel = 83.0f; // dB SPL
        float eqWeight = 1.0f;
        float contourWeight = 0.0f;
        std::array<BandSettings, bandCount> bands{};
    };

    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        bool blend = false; // output x + (y - x) * mix instead of y
        double mix = 1.0;
    };

    struct Cascade
    {
        std::array<Section, maxSections> sections{};
        std::int32_t count = 0;
    };

    struct SectionState
    {
        double s1 = 0.0, s2 = 0.0;
    };

    struct FilterSet
    {
        Cascade processing; // bells carry the equal-loudness correction
        Cascade plain;      // the same without it; drawn, never run on audio
        Settings settings;
        double gain = 1.0; // linear output gain
        std::array<SectionState, maxSections> state{};
    };

    struct SettingsSmoother
    {
        Settings current;
        std::array<float, 32> steps{};
        DitherState dither;
        bool started = false;
    };

    struct ChannelState
    {
        std::array<FilterSet, 2> sets{};
        std::int32_t active = 0;
        Settings target;
        Settings designed;
        SettingsSmoother smoother;
        bool hasDesign = false;
        bool crossfadePending = false;
        bool responseStale = true;
    };

    LoudnessEQ() = default;
    ~LoudnessEQ() override;

    float getAverageGain() override;
    juce::Range<float> getDisplayRange(int channel) override;
    bool checkResponseChanged(int channel) override;

    void processChannel(int channel, const float* in, float* out, int numSamples, double scale) override;
    void processChannel(int channel, const float* in, double* out, int numSamples, double scale) override;
    void processChannel(int channel, const double* in, float* out, int numSamples, double scale) override;
    void processChannel(int channel, const double* in, double* out, int numSamples, double scale) override;
    void processInterleaved(const float* in, float* out, int numFrames, double scale) override;
    void processInterleaved(const float* in, double* out, int numFrames, double scale) override;
    void processInterleaved(const double* in, float* out, int numFrames, double scale) override;
    void processInterleaved(const double* in, double* out, int numFrames, double scale) override;

    void prepare() override;
    void updateResponses() override;
    // 1: plain response, 2: boost envelope, 3: cut envelope, otherwise the processing response.
    const float* getResponse(int channel, int curve) override;
    void clear() override;

    // The current parameters of the engine's store (default settings without an engine).
    Settings readSettings() const;
    // [audio thread] Once-per-block update; acts only for channel 0.
    void updateFilters(int channel);
    // Tests and owners without an engine: use these settings instead of the store's.
    void setSettingsOverride(const Settings* settings);
    void prepareChannel(int channel, const Settings& snapshot);
    static void resetChannel(ChannelState& state);

    // Filter design (coefficients at sampleRate).
    void designFilterSet(FilterSet& set, const Settings& p) const;
    void addPassFilter(Cascade& cascade, bool highPass, int slopeIndex, float frequency, float q) const;
    void addPassFilterIfEnabled(Cascade& cascade, bool highPass, bool enabled, int slopeIndex, float frequency,
                                float q) const;
    void addBand(Cascade& cascade, const Settings& p, const BandSettings& band, bool compensate) const;
    static float tiltShelfGain(const Settings& p, bool compensate, bool allow, float gain, float frequency);
    static float gainLimit(const Settings& p);
    static float compensatedGain(const Settings& p, float gain, float frequency);
    static float contourCompensation(const Settings& p, float gain, float frequency);
    static void appendSection(Cascade& cascade, const Section& section);

    static double processBiquadCascade(FilterSet& set, double x);
    void computeMagnitudeResponse(int channel, const Cascade& cascade, std::vector<std::vector<float>>& curves) const;
    bool isEnvelopeCacheValid(const Settings& p) const;

    // Response grid and curves [drawing side]. prepareGrid rebuilds the grid for binCount and
    // the sample rate (empty below 2 points) and invalidates the envelope cache.
    void prepareGrid();
    // Curves 0..3 of the channel from an explicit set; no flag is touched.
    void refreshChannelFrom(int channel, const FilterSet& set);
    // Copies the boost and cut envelopes for p into the channel's curves 2 and 3 (nothing for a
    // bad channel, an empty grid or a rate <= 0).
    void updateEnvelope(int channel, const Settings& p);
    // Recomputes the cached envelopes unless the cache already holds them for p.
    void computeEnvelope(const Settings& p);
    const std::vector<float>& getGridFrequencies() const { return gridFrequencies; }

    static bool settingsEqual(const Settings& a, const Settings& b);
    static bool settingsEqualWithGain(const Settings& a, const Settings& b);
    static bool sameStructure(const FilterSet& a, const FilterSet& b, const Settings& sa, const Settings& sb);

    static void resetFilterSet(FilterSet& set);
    static void copyFilterSet(FilterSet& dst, const FilterSet& src);
    static void clearFilterState(FilterSet& set);
    void invalidateEnvelopeCache();

    const ChannelState* getChannelState(int channel) const;

private:
    template <typename In, typename Out>
    void processOne(int channel, const In* in, Out* out, int n, double scale);
    template <typename In, typename Out>
    void processFrames(const In* in, Out* out, int frames, double scale);
    // Empties the frequency grid and the curve caches built on it, then the envelope cache.
    void clearGrid();
    void refreshCurves(int channel);
    RampTiming buildTiming() const;

    std::vector<ChannelState> channels;
    std::vector<std::vector<float>> plainResponses;
    std::vector<std::vector<float>> boostEnvelope;
    std::vector<std::vector<float>> cutEnvelope;
    std::vector<std::complex<double>> gridZ1;
    std::vector<std::complex<double>> gridZ2;
    std::vector<float> gridFrequencies;
    std::vector<float> boostCache;
    std::vector<float> cutCache;
    std::int32_t cachedContourType = 0;
    float cachedReferenceLevel = -std::numeric_limits<float>::infinity();
    float cachedContourWeight = 0.0f;
    float cachedEqWeight = 0.0f;
    bool cacheValid = false;

    const Settings* settingsOverride = nullptr;
    // Block key of the dither sequences, taken once per block update (Loudness::blockKey).
    std::intptr_t blockKey = 0;
};

// One update of an equaliser channel's smoothed settings; the result is also written to out.
void smoothEqSettings(LoudnessEQ::Settings& out, LoudnessEQ::SettingsSmoother& smoother,
                      const LoudnessEQ::Settings& target, const RampUpdate& update, double sampleRate);

void initEqState(LoudnessEQ::SettingsSmoother& smoother);
