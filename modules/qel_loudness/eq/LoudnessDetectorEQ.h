#pragma once

#include "qel_loudness/eq/LoudnessParameterRamp.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// The detector's equaliser: high-pass, one mid band (bell, shelves or band-pass) and low-pass in
// single precision, blended with the unfiltered signal by a mix and scaled by a trim. Eleven
// sections per channel: 0 first-order high-pass, 1-4 second-order high-pass, 5 first-order
// low-pass, 6-9 second-order low-pass, 10 the mid band; unused sections stay identity.
//
// Threads: prepare and reserve allocate (preparing thread); configure, design and process run on
// the audio thread once prepared for the block size.
class LoudnessDetectorEQ
{
public:
    struct Settings
    {
        bool lowPassEnabled = false;
        bool midEnabled = false;
        bool highPassEnabled = false;
        float lowPassFrequency = 20000.0f;
        float midFrequency = 1000.0f;
        float highPassFrequency = 90.0f;
        std::int32_t lowPassSlope = 1; // 0..5: 6 .. 48 dB/oct
        std::int32_t highPassSlope = 1;
        std::int32_t midShape = 0; // 0 Bell, 1 Low shelf, 2 High shelf, 3 Band-pass
        float midGain = 0.0f;      // dB
        float midQ = 0.707f;
        float trim = 0.0f; // dB after the mix
        float mix = 1.0f;  // 0 unfiltered .. 1 filtered
    };

    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    struct Smoother
    {
        Settings current;
        Settings lastTarget;
        DitherState dither;
        std::array<float, 7> steps{};
        bool started = false;
    };

    static constexpr int sectionCount = 11;
    using Channel = std::array<Section, sectionCount>;

    void prepare(int channels, int blockSize, double sampleRate);
    void reserve(int n);
    // (U, F): the trimmed input and the filtered signal; (x, x) when everything is off.
    std::pair<const float*, const float*> process(int channel, const float* x, int n);
    std::pair<const float*, const float*> processChecked(int channel, const float* x, int n);
    // (the detector's signal for the monitor mode, F).
    std::pair<const float*, const float*> processMonitored(int channel, const float* x, int n, int monitorMode);
    void configure(const Settings& settings);
    void design();
    float getMagnitudeDb(double frequency) const;

    static void resetSmoother(Smoother& smoother);
    static void smoothSettings(Settings& out, Smoother& smoother, const Settings& target, const RampTiming& timing,
                               std::intptr_t blockKey, float ditherStrength);

    const Settings& getSettings() const noexcept { return current; }
    bool isDirty() const noexcept { return dirty; }
    int getDesignCount() const noexcept { return designCount; }
    const Channel* getChannel(int channel) const;
    float getHighPassCorner() const noexcept { return highPassCorner; }
    float getLowPassCorner() const noexcept { return lowPassCorner; }

    friend void resetEqBandStates(LoudnessDetectorEQ& detector);

private:
    bool midActive() const;

    std::int32_t channelCount = 0;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    Settings current;
    Settings previous;
    bool dirty = true;
    float highPassCorner = 90.0f, lowPassCorner = 20000.0f, midFrequencyInUse = 1000.0f;
    std::int32_t highPassOrder = 0, lowPassOrder = 0, highPassSections = 0, lowPassSections = 0;
    bool highPassFirstOrder = false, lowPassFirstOrder = false;
    std::vector<Channel> channels;
    std::vector<float> unfiltered, filtered, mixed;
    int designCount = 0;
};

void resetEqBandStates(LoudnessDetectorEQ& detector);
float safeLog2(float x);
float exp2Value(float x);
