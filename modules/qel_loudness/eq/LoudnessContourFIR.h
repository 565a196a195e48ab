#pragma once

#include "qel_common/fft/PluginAlignedMemory.h"
#include "qel_common/fft/PluginRealFft.h"
#include "qel_common/fft/PluginSpectrumFft.h"
#include "qel_common/resources/PluginResources.h"
#include "qel_loudness/eq/LoudnessContour.h"
#include "qel_loudness/eq/LoudnessParameterRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// Contour processor that filters each channel with an FIR kernel: a level-blended pair of stored
// contour kernels, mixed with a flat kernel by the contour weight and scaled by the output gain,
// applied by double-precision FFT overlap-add. A settings change is designed into the second
// filter set and the next call crosses over linearly. Linear phase adds (taps - 1) / 2 samples of
// latency; minimum phase adds none.
//
// Threads: prepare (which loads the kernel store on 78 + 10 short-lived threads and blocks until
// they finish) and clear on the preparing thread; processChannel on the audio thread, no
// allocation, no locks.
class LoudnessContourFIR : public LoudnessContour
{
public:
    static constexpr int contourSlotCount = 10; // types 0 to 8, then the flat kernel
    static constexpr int flatSlot = 9;

    // Stored-response lookup: (type, level, level, set, design rate) -> response or null.
    using ResponseLookup = std::function<const PrecomputedResponse*(int, int, int, int, double)>;

    struct ContourState
    {
        std::vector<PluginAlignedArray<double>> kernelsA,
            kernelsB;                       // fftSize values each, kernel centred in the first taps
        std::vector<double> gainsA, gainsB; // dB per level
    };

    struct ContourSettings
    {
        std::int32_t contourSlot = 0;
        float level = -std::numeric_limits<float>::infinity(); // phon
        float weight = 0.0f;
        float gainDb = 0.0f;
        float trueGain = 0.0f;
        bool normalise = false;
        bool flat = false;
    };

    struct FilterSetState
    {
        std::vector<double> tail;
        std::int32_t tailPos = 0;
        PluginAlignedArray<double> spectrum;
    };

    struct ChannelState
    {
        std::array<FilterSetState, 2> sets;
        std::int32_t activeSet = 0;
        bool crossfadePending = false;
        bool inactiveTailValid = true;
        bool isLFE = false;
        bool responseRenewed = false;
        PluginAlignedArray<double> displaySpectrum;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> crossfadeDelay;
        float bandTarget[contourBandValueCount]{};
        float bandCurrent[contourBandValueCount]{};
        ContourBandSmoothing bandSmoothing;
        ContourSettings settingsTarget;
        ContourSettings settingsCurrent;
    };

    LoudnessContourFIR();
    ~LoudnessContourFIR() override;

    float getAverageGain() override;
    bool checkResponseChanged(int channel) override;
    void processChannel(int channel, const float* in, float* out, int numSamples, double scale) override;
    void processChannel(int channel, const float* in, double* out, int numSamples, double scale) override;
    void processChannel(int channel, const double* in, float* out, int numSamples, double scale) override;
    void processChannel(int channel, const double* in, double* out, int numSamples, double scale) override;
    void processInterleaved(const float*, float*, int, double) override {}
    void processInterleaved(const float*, double*, int, double) override {}
    void processInterleaved(const double*, float*, int, double) override {}
    void processInterleaved(const double*, double*, int, double) override {}
    void prepare() override;
    void updateResponses() override;
    void clear() override;

    // [preparing thread] Fills the kernel store; a loading task's exception is rethrown.
    void loadFilters();
    void updateFilters(bool initial);
    void applyContour(int channel);

    static int getLevelCount(int type);
    static int getFftSize(int taps);
    // The nominal rate that the host rate lies within 0.001 of, else 192000.
    static double getDesignRate(double hostRate);
    static bool settingsEqual(const ContourSettings& a, const ContourSettings& b);

    // Tests: the lookup of stored responses (findPrecomputedResponse by default), the phase
    // mode used when no engine is set, and the numbers of tasks the last load started.
    void setResponseLookup(ResponseLookup lookup);
    void setPhaseMode(int mode) { phaseMode = mode; }
    std::array<int, 2> getLastLoadTaskCounts() const { return {firstWaveTasks.load(), secondWaveTasks.load()}; }
    // Tests without an engine: contour band target (reference SPL, weight fraction, gain dB, true gain).
    void setBandTargetOverride(const float* values);

    int getTaps() const noexcept { return taps; }
    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return hopSize; }
    int getTailLength() const noexcept { return tailLength; }
    int getPhaseMode() const noexcept { return phaseMode; }
    const ContourState& getContour(int slot) const { return contours[(std::size_t) slot]; }
    const ChannelState* getChannelState(int channel) const;

private:
    template <typename In, typename Out>
    void processOne(int channel, const In* in, Out* out, int n, double scale);
    template <typename In, typename Out>
    void convolve(int channel, int set, const In* in, Out* out, int numSamples, double scale);
    void updateResponse(int channel);

    PluginSpectrumFft spectrumFft;
    PluginRealFft minPhaseFft;
    std::int32_t phaseMode = 1; // 1 linear phase, 0 minimum phase
    std::array<ContourState, contourSlotCount> contours;
    std::int32_t fftSize = 0;
    std::int32_t taps = 0;
    std::int32_t tailLength = 0;
    std::int32_t hopSize = 0;
    std::array<PluginAlignedArray<double>, 8> work;
    std::int32_t workLength = 0; // values in buffers 6 and 7
    std::vector<ChannelState> channels;

    ResponseLookup lookup;
    std::atomic<int> firstWaveTasks{0};
    std::atomic<int> secondWaveTasks{0};
    bool hasBandOverride = false;
    float bandOverride[contourBandValueCount]{};
    std::intptr_t blockKey = 0;
};
