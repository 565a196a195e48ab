#pragma once

#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/meter/LoudnessMeterState.h"
#include "qel_loudness/meter/LoudnessPeakHold.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The reference multi-channel meter: momentary, short-term and integrated loudness (LUFS),
// RMS (dBFS), true peak (dBTP) and sample peak (dBFS), each per channel and linked over all
// channels, and the loudness range (LU). Minus infinity means "no value" everywhere.
//
// Loudness types (LoudnessType): 0 momentary, 1 short term, 2 RMS, 3 true peak, 4 peak, 5..9
// the same linked, 10 integrated, 11 integrated linked, 12 Auto. Meter kinds (index of every
// per-kind array): 0 momentary, 1 short term, 2 RMS, 3 true peak, 4 peak, 5 integrated.
//
// Per channel the meter keeps a contour-weighted state (roles, peaks) and an unweighted state
// (RMS), plus one linked pair over all channels. Blocks are fed one channel at a time, channel
// 0 first; the linked measurement advances on the last channel of each cycle.
//
// Thread: no locks and no threads; one thread (or the owner's lock) serialises every call.
// prepare() allocates; with a maximum block size given to prepare(), process() never allocates
// for blocks up to that size (a longer block grows the scratch buffers once).
class LoudnessMeter
{
public:
    static constexpr int kindCount = 6;
    enum Kind
    {
        kindMomentary = 0,
        kindShortTerm = 1,
        kindRms = 2,
        kindTruePeak = 3,
        kindPeak = 4,
        kindIntegrated = 5
    };

    struct Channel
    {
        LoudnessMeterStatePtr full;       // contour-weighted, roles, sample and true peaks
        LoudnessMeterStatePtr unweighted; // unfiltered, every channel weight 1, no peaks
        std::array<float, kindCount> current{};
        std::array<float, kindCount> sum{};
        std::array<float, kindCount> maximum{};
        std::array<float, kindCount> count{};
        std::array<float, kindCount> blockLevel{};
        std::array<LoudnessPeakHold, kindCount> peakHold{};
        std::array<bool, kindCount> gated{};
        std::array<int, kindCount> filled{};
        std::array<int, kindCount> window{}; // samples the current readout covers; 0 = not set
        const LoudnessMeterState* cacheState = nullptr;
        float cacheValue = 0.0f;
        std::uint64_t cacheRevision = 0;
        bool cacheValid = false;

        Channel();
    };

    LoudnessMeter() = default;
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // [preparing thread] Builds the states from scratch. channels 0..64; the rate, truncated to
    // whole Hz, 16..2822400. Outside those limits the meter keeps no states and reads minus
    // infinity everywhere (returns false). channelSet and channelTypes (caller-owned, must
    // outlive the meter's use) give the channel roles.
    bool prepare(int channels, int loudnessType, int maximumBlockSize, bool stored,
                 std::optional<juce::AudioChannelSet> channelSet, double sampleRate,
                 const juce::Array<juce::AudioChannelSet::ChannelType>* channelTypes);

    // [caller thread] One block of one channel; null samples mean silence, and so does a NaN or
    // an infinity among them (levels never become NaN). A channel outside the meter's channels
    // is ignored.
    void process(int channel, const float* samples, int count);
    void process(int channel, const double* samples, int count);
    void process(int channel, std::nullptr_t, int count)
    {
        process(channel, static_cast<const float*>(nullptr), count);
    }

    // Readouts. Per-channel types throw std::out_of_range for a channel outside the meter's
    // channels; linked types and Auto read the linked record and ignore the channel.
    // averaged: peak types give the highest block peak so far, others the mean of the finite
    // readouts (minus infinity before the first).
    float getMeasurement(int channel, int loudnessType, bool averaged) const;
    float getPeakValue(int channel, int loudnessType, int holdKind) const;
    float getBlockLevel(int channel, int loudnessType) const;
    float getMeasurementCount(int channel, int loudnessType) const;
    bool channelIsUsed(int channel) const;

    float getLRA(); // LU; brings the range up to date first
    void updateLRA();

    bool hasLoudnessType(int loudnessType) const;
    void enableMeasurement(int loudnessType);
    void setMeasurement(int loudnessType, int peakMode);
    void clearMeasurements();

    void setContourType(int contour); // 0 K, 1 ECMA-418, 2 ITU-R 468, 3 A, 4 C; at the next block
    void applyContour();
    void setChannelWeightingMode(int mode); // 0 contour-weighted, 1 unweighted gated power
    void setLRAEnabled(bool enabled);       // state modes follow at the next prepare()
    void setRmsWindowMs(float ms);
    void setShortTermWindowMs(float ms);
    void setMomentaryWindowMs(float ms);
    void setChannelOptionFlags(bool gated); // restarts every windowed readout

    void setWindowLength(Channel& record, int kind, int length);
    int getWindowLength(const Channel& record, int kind) const;
    LoudnessMeterState* stateForKind(const Channel& record, int kind) const;
    float finishLevel(int result, int kind, int channelCount) const;
    float finishLinearLevel(int result, bool isLoudness, bool convert) const;

    // [preparing thread] Destroys every state; the meter measures nothing until prepared.
    void release();

    // Channel roles from the channel information (types list first, else the channel set).
    int roleForChannelType(int channelType) const; // top positions depend on the layout
    int getChannelType(int index) const;
    bool hasChannelType(int channelType) const;
    bool hasChannelTypes(std::initializer_list<int> channelTypes) const;
    static int getChannelRole(const LoudnessMeterState* state, int channel);
    void assignChannelRole(LoudnessMeterState* state, int stateChannel, int infoIndex, bool perChannelRule);

    int getNumChannels() const { return static_cast<int>(channels.size()); }
    double getSampleRate() const { return sampleRate; }
    int getContourType() const { return contour; }
    const Channel& getLinked() const { return linked; }
    const Channel& getChannel(int channel) const { return channels.at(static_cast<std::size_t>(channel)); }

    // Gate of the windowed readouts, set by the owner before feeding: mode 0 restarts after
    // silence, mode 1 when the block level crosses the threshold (in the kind's unit).
    bool gateEnabled = false;
    int gateMode = 0;
    float gateThreshold = -std::numeric_limits<float>::infinity();

private:
    void feedRecord(Channel& record, const float* src, int frames, int channelCount, bool linkedBits,
                    bool alwaysFeedFull);
    bool gateRestarts(Channel& record, int kind, float blockLevel);
    void windowedReadout(Channel& record, int kind, LoudnessMeterState* state, int n, int window, int channelCount);
    void integratedReadout(Channel& record, int n, int channelCount);
    void peakReadout(Channel& record, int kind, int n);
    void accumulate(Channel& record, int kind);
    bool buildStates(int channelCount, std::uint64_t rate, int blockSize);
    void rewindowPeakHolds();
    bool surroundPair() const;
    const Channel& recordFor(int channel, int loudnessType) const;

    std::vector<Channel> channels;
    Channel linked;
    std::vector<float> silence;
    std::vector<float> interleaved;
    std::vector<float> conversion;
    int contour = 0;
    bool contourChanged = true;
    bool stored = true;
    double sampleRate = 0.0;
    std::uint32_t enabledTypes = LoudnessTypes::allMask;
    float loudnessRange = -std::numeric_limits<float>::infinity();
    float rangeCount = 0.0f;
    bool stale = true;
    bool rangeEnabled = true;
    int rmsWindow = 0;
    int momentaryWindow = 0;
    int shortTermWindow = 0;
    double scratch = 0.0;
    int weightingMode = 0;
    std::optional<juce::AudioChannelSet> channelSet;
    const juce::Array<juce::AudioChannelSet::ChannelType>* channelTypes = nullptr;
};
