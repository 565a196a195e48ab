#pragma once

#include "qel_common/fft/PluginSpectrumFft.h"
#include "qel_common/fft/PluginWindowPool.h"
#include "qel_loudness/spectrum/LoudnessSpectrumEventRing.h"
#include "qel_loudness/spectrum/LoudnessSpectrumSet.h"
#include "qel_common/dsp/LoudnessWindowedExtreme.h"
#include "qel_common/params/PluginParams.h"
#include "qel_loudness/stats/LoudnessRunningStatistics.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

// What a preparation of the history reads from the engine: lengths in samples at sampleRate.
struct LoudnessHistorySettings
{
    double sampleRate = 48000.0;
    int hop = 512;         // analysis hop, at least 32
    int historyLength = 0; // sliding spectrum window
    int guardLength = 0;   // window of the running statistics
    int channels = 0;
    int fftSize = 2048;
    int windowType = 0; // 0 rectangular, 1 Hann, 2 Hamming, 3 Blackman, 4 Kaiser
    double kaiserBeta = 0.0;
};

// Turns the analysis windows of Source (0), Target (2) and Output (3) into averaged magnitude
// spectra for the display. The audio thread copies windows into pool buffers and pushes stamped
// events; the render thread delivers due events: FFT, merging, summation, expiry and peak holds.
//
// Locks: the engine's history mutex guards every member. deliverDueEvents takes it itself, twice:
// once to take the due events out of the rings, once to add their spectra; the transforms run
// between, outside it, so the audio thread never waits on an FFT. A second mutex of the history,
// the delivery mutex, is held for the whole delivery; prepare needs it too (taken before the
// history mutex) so the sets, transforms and pools never change under a running transform.
// Every buffer a ring or a set drops goes back to its pool.
class LoudnessHistory : private LoudnessSpectrumEventSink
{
public:
    static constexpr int typeCount = 4;     // Source, Normal, Target, Output
    static constexpr int analysedCount = 3; // Source, Target, Output
    // Frames of each channel's window in each pool: a channel's copies live in its own window
    // (taken and released per channel), so the pools grow linearly with the channel count.
    static constexpr int buffersPerChannel = 128;

    explicit LoudnessHistory(std::mutex& historyMutex);
    ~LoudnessHistory() override;
    LoudnessHistory(const LoudnessHistory&) = delete;
    LoudnessHistory& operator=(const LoudnessHistory&) = delete;

    // [preparing thread; caller holds getDeliveryMutex () and then the history mutex, or uses
    // prepareLocked] Recomputes the window lengths and, when reconfigure, rebuilds the pools and
    // sets. now is the engine time in samples (the rings' new time base).
    void prepare(const LoudnessHistorySettings& settings, bool reconfigure, bool clear, double now);
    // Takes the delivery mutex and the history mutex, then prepares.
    void prepareLocked(const LoudnessHistorySettings& settings, bool reconfigure, bool clear, double now);

    // [under the history mutex] Drops every pending event (their buffers go back to the pools) and
    // restarts each ring's time base at now. Runs at every position discontinuity.
    void clear(double now);

    // [render thread; caller holds neither mutex] Delivers, ring by ring (Source, Target, Output)
    // and oldest first, every event stamped at or before now. Returns the number delivered.
    int deliverDueEvents(double now);
    // [render thread; caller holds neither mutex] The same, but returns -1 at once when a
    // preparation holds the delivery mutex (a rebuild can take as long as planning the FFTs).
    int tryDeliverDueEvents(double now);
    // The earliest stamp the last delivery left in a ring (infinity when it left none): events
    // pushed since then are not counted. Read without a lock. [any thread]
    double getNextEventTime() const noexcept { return nextEventTime.load(std::memory_order_relaxed); }

    // [under the history mutex] One event: transform in place (null: no spectrum), then
    // accumulate. Used when a full ring delivers on the audio thread.
    void deliverEvent(int channel, int type, float* window) override;

    // [audio thread, under the history mutex] The block path's per-hop step for one channel of an
    // analysed type: slides count samples (null: silence) into the pool's window, takes a copy
    // and pushes it as an event. Allocates nothing.
    void pushWindow(int channel, int type, const float* samples, int count, bool deliverIfFull, double now);
    // Pushes an event with an existing window; types other than 0, 2 and 3 are ignored.
    void pushSpectrumEvent(int channel, int type, float* window, bool deliverIfFull, double now);
    // Adds every ring's minimum interval to its last time (after each hop).
    void advanceRingTimes() noexcept;
    void pushOutputPeak(int channel, float decibels) noexcept { outputPeaks.push(channel, decibels); }
    // [under the history mutex] Empties the windowed output-peak trackers (the meter's reset).
    void clearOutputPeaks() noexcept { outputPeaks.clear(); }

    // [under the history mutex] Adds one transformed spectrum (or null) to the type's set;
    // direct adds to the sum only (whole-file analysis).
    void accumulateSpectrum(int channel, int type, float* spectrum, bool direct);
    // [under the history mutex] Adds a sum of `count` spectra of binCount magnitudes, made
    // elsewhere (whole-file analysis), to the channel's sum and count of the type, then updates
    // the peak hold. False, changing nothing, when the type's set has no such channel or its
    // transform has another bin count.
    bool addSpectrumSum(int channel, int type, const float* bins, int binCount, float count) noexcept;
    // Whether addSpectrumSum would take a sum of binCount magnitudes for the channel and type.
    bool acceptsSpectrumSum(int channel, int type, int binCount) const noexcept;
    void updateSpectrumPeak(int channel, int type, bool alternate) noexcept;
    void resetPeaks() noexcept;

    // [under the owner's lock] Feeds one meter value of a loudness type (13: all types) into the
    // holder's running statistics and its histograms' kind-1 distribution over the guard window.
    // A new type rebuilds both for this history's channels: the statistics with a window of
    // guardHops, the histograms with the type (or all twelve) and kind 1 over -160 .. 40 in
    // 0.01 bins.
    void pushStatistic(LoudnessStatisticsHolder& holder, int channel, int type, float x);
    // Twelve type flags and four kind flags: the type "loudnessTypeV2" selects and kind 0.
    static LoudnessHistograms::Mask currentTypeMask(const PluginParams& parameters);

    // Display settings the render thread reads: bool "histogramHold" and bool "showSpectrumPeak".
    std::atomic<bool> histogramHold{false};
    std::atomic<bool> showSpectrumPeak{false};

    // ---- Accessors for the display [under the history mutex] ----
    const PluginSpectrumFft* getSpectrumFft(int channel, int type, bool alternate) const noexcept;
    const float* getSpectrumSum(int channel, int type, bool alternate) const noexcept;
    const float* getSpectrumPeak(int channel, int type, bool alternate) const noexcept;
    float* getPendingSpectrum(int channel, int type, bool alternate) const noexcept;
    void setPendingSpectrum(int channel, int type, bool alternate, float* spectrum) noexcept;
    std::uint64_t getPushCount(int channel, int type, bool alternate) const noexcept;
    // Spectra the channel's sum holds (the divisor of the average); 0 when unknown.
    float getSpectrumCount(int channel, int type) const noexcept;
    std::vector<float>* getDisplayRows(int channel) noexcept;
    std::vector<float>& getDisplayScratch() noexcept { return displayScratch; }
    double getRingLastTime() const noexcept { return rings[0].lastTime; }
    double getRingNextTime() const noexcept;

    int getHistoryHops() const noexcept { return historyHops; }
    int getGuardHops() const noexcept { return guardHops; }
    int getMergeSize() const noexcept { return mergeSize; }
    const LoudnessWindowedMax& getOutputPeaks() const noexcept { return outputPeaks; }
    const LoudnessSpectrumEventRing& getRing(int ringIndex) const { return rings[static_cast<std::size_t>(ringIndex)]; }
    // Pool of an analysed type (0, 2, 3); null for others.
    PluginWindowPool* getPool(int type) noexcept;
    // Bytes the pools' frame buffers hold (buffers that were allocated).
    std::size_t getPoolBytes() const noexcept;
    // Bytes the pools' frame buffers take after a preparation for these channels and this FFT size,
    // computed without allocating (the memory budget of the history).
    static std::size_t poolBytesFor(int channels, int fftSize) noexcept;
    std::mutex& getDeliveryMutex() noexcept { return deliveryMutex; }

    // Test hook: called on the render thread just before each transform of a delivery.
    std::function<void()> onDeliveryTransform;

private:
    int deliverLocked(double now);
    static int ringIndexOf(int type) noexcept;
    LoudnessSpectrumSet* setOf(int type, bool alternate) noexcept;
    const LoudnessSpectrumSet* setOf(int type, bool alternate) const noexcept;
    void releaseToPool(int type, int channel, float* buffer) noexcept;
    void dropEvent(const LoudnessSpectrumEvent& event) noexcept override;

    std::mutex& historyMutex;
    std::mutex deliveryMutex;

    int historyHops = 64;
    int guardHops = 64;
    int mergeSize = 1;
    int peakChannels = 0;
    LoudnessWindowedMax outputPeaks;
    std::array<LoudnessSpectrumSet, typeCount> sets;
    LoudnessSpectrumSet altOutputSet;
    std::array<LoudnessSpectrumEventRing, analysedCount> rings;
    // Written under the history mutex by deliveries.
    std::atomic<double> nextEventTime{std::numeric_limits<double>::infinity()};
    std::array<PluginWindowPool, analysedCount> pools;
    std::vector<std::array<float, typeCount>> mergeCounters;
    std::vector<std::array<float, typeCount>> spectrumCounts;
    std::vector<std::vector<float>> displayRows;
    std::vector<float> displayScratch;

    // Render-thread side of a delivery: its own transforms (configured like the sets') so a ring
    // that delivers on the audio thread never shares FFT buffers with it, and the staged events.
    std::array<PluginSpectrumFft, typeCount> deliveryTransforms;
    std::vector<LoudnessSpectrumEvent> staged;
};
