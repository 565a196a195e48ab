#include "qel_loudness/engine/Loudness.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/dsp/PluginFiniteSamples.h"
#include "qel_loudness/meter/LevelConversions.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

// The engine's block path. Host blocks of any length are appended to per-channel FIFOs; every
// complete hop is analysed (side-chain -> Target, input -> Source, processed output -> Output) and
// moved to the output FIFO, which started with `delay` zeros, so the host gets its input back
// exactly `delay` samples later whatever the block sizes.
//
// Real-time rules on this path: processMutex is only try-locked (the message thread holds it
// while it rebuilds the FIFOs; a busy lock gives one block of silence), the analysis and history
// locks are try-locked too (a busy lock costs the display one hop, never the audio), nothing is
// allocated once prepared (FIFO rows reserve twice their steady-state need and host blocks longer
// than the announced maximum are cut into chunks of that size), and nothing escapes: any
// exception silences the block.

namespace
{

// The output peak meter's value of a hop: a NaN or an infinity in the audio counts as silence
// (PluginFiniteSamples.h), so that the windowed peak and its hold stay levels.
template <typename T>
float peakDecibels(const T* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return -std::numeric_limits<float>::infinity();
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(finiteOrSilence(static_cast<float>(samples[i]))));
    return peak > 0.0f ? 20.0f * std::log10(peak) : -std::numeric_limits<float>::infinity();
}
} // namespace

// Offline renders and test runs run their blocks and parameter changes on threads that may wait:
// they lock, and their reactions run at once. Any other thread but the message thread is taken
// as a host's real-time thread (audio, automation).
bool Loudness::isRealtimeCaller() const
{
    static const bool offlineRun = isCaptureMode() || isTestMode() || isUnitTestMode();
    return !offlineRun && !offlineProcessing.load(std::memory_order_relaxed)
           && !juce::MessageManager::existsAndIsCurrentThread();
}

template <typename T>
struct Loudness::FifoSet
{
    LoudnessSampleFifo<T>& input;
    LoudnessSampleFifo<T>& sidechain;
    LoudnessSampleFifo<T>& output;
};

//==============================================================================
bool Loudness::shouldSkipAnalysis() const
{
    static const bool neverSkips = isCaptureMode() || isTestMode() || isUnitTestMode();
    if (neverSkips)
        return false;
    if (!editorOpen.load(std::memory_order_relaxed))
        return true;
    const int playback = getPlaybackState();
    return !getBool(PluginParamBool::liveMonitoring) && !PlaybackStates::isPlaying(playback);
}

template <typename T>
bool Loudness::shouldSkipProcessingImpl(juce::AudioBuffer<T>& output)
{
    if (!repreparing.load(std::memory_order_acquire))
        return false;
    output.clear();
    return true;
}

bool Loudness::shouldSkipProcessing(int, int, const juce::AudioBuffer<float>&, juce::AudioBuffer<float>& output)
{
    return shouldSkipProcessingImpl(output);
}

bool Loudness::shouldSkipProcessing(int, int, const juce::AudioBuffer<double>&, juce::AudioBuffer<double>& output)
{
    return shouldSkipProcessingImpl(output);
}

//==============================================================================
void Loudness::processBlock(int numInputs, int numOutputs, const juce::AudioBuffer<float>& input,
                            const juce::AudioBuffer<float>& sidechain, juce::AudioBuffer<float>& output,
                            std::int64_t position)
{
    processBlockImpl(numInputs, numOutputs, input, sidechain, output, position);
}

void Loudness::processBlock(int numInputs, int numOutputs, const juce::AudioBuffer<double>& input,
                            const juce::AudioBuffer<double>& sidechain, juce::AudioBuffer<double>& output,
                            std::int64_t position)
{
    processBlockImpl(numInputs, numOutputs, input, sidechain, output, position);
}

void Loudness::processBlock(int numInputs, int numOutputs, juce::AudioBuffer<float>& buffer, std::int64_t position)
{
    processBlockImpl(numInputs, numOutputs, buffer, buffer, buffer, position);
}

void Loudness::processBlock(int numInputs, int numOutputs, juce::AudioBuffer<double>& buffer, std::int64_t position)
{
    processBlockImpl(numInputs, numOutputs, buffer, buffer, buffer, position);
}

template <typename T>
void Loudness::processBlockImpl(int numInputs, int numOutputs, const juce::AudioBuffer<T>& input,
                                const juce::AudioBuffer<T>& sidechain, juce::AudioBuffer<T>& output,
                                std::int64_t position)
{
    // A block of no samples has nothing to give back and takes nothing from the delay line.
    const int n = std::min(input.getNumSamples(), output.getNumSamples());
    if (n <= 0)
        return;

    if (shouldSkipProcessing(numInputs, numOutputs, input, output))
        return;

    try
    {
        std::unique_lock process(processMutex, std::try_to_lock);
        if (!process.owns_lock())
        {
            output.clear();
            silencedBlocks.fetch_add(1, std::memory_order_relaxed);
            return;
        }

        auto& state = processState;
        FifoSet<T> fifos = [&] {
            if constexpr (std::is_same_v<T, float>)
                return FifoSet<T>{*state.inputFifo, *state.sidechainFifo, *state.outputFifo};
            else
                return FifoSet<T>{*state.inputFifoDouble, *state.sidechainFifoDouble, *state.outputFifoDouble};
        }();

        const bool analyse = !shouldSkipAnalysis();
        numInputs = std::clamp(numInputs, 0, fifos.input.getNumRows());
        numOutputs = std::clamp(numOutputs, 0, fifos.output.getNumRows());

        // The FIFO rows reserve room for blocks of up to maxBlockSize: longer host blocks go
        // through in chunks, which leaves the output unchanged (the delay line does not care
        // how the samples arrive).
        const int chunk = fifoBlockSize > 0 ? fifoBlockSize : n;
        bool historyCleared = false;
        for (int offset = 0; offset < n; offset += chunk)
        {
            const int count = std::min(chunk, n - offset);
            const auto chunkPosition = position == -1 ? std::int64_t(-1) : position + offset;
            processChunk(fifos, numInputs, numOutputs, input, sidechain, output, offset, count, chunkPosition, analyse,
                         historyCleared);
        }
    }
    catch (...)
    {
        // Nothing crosses the plug-in boundary: this block is silence. A step that failed half
        // way may have left the input and side-chain rows out of step, which would shift the
        // output against the reported latency: the delay line is rebuilt, off this thread.
        output.clear();
        silencedBlocks.fetch_add(1, std::memory_order_relaxed);
        deferredWork.fetch_or(deferredReprepare | deferredReprepareForced, std::memory_order_acq_rel);
    }
}

template <typename T>
void Loudness::feedAnalyzer(int channel, int type, const T* samples, int count)
{
    auto* pool = history.getPool(type);
    if (pool == nullptr)
        return;
    if constexpr (std::is_same_v<T, float>)
    {
        pool->pushSamples(channel, samples, samples == nullptr ? 0 : count);
    }
    else
    {
        // The windows are single precision; the scratch holds one hop (sized at preparation).
        if (samples == nullptr || count > (int) analysisScratch.size())
        {
            pool->pushSamples(channel, nullptr, 0);
            return;
        }
        std::transform(samples, samples + count, analysisScratch.begin(), [](double v) { return (float) v; });
        pool->pushSamples(channel, analysisScratch.data(), count);
    }
}

template <typename T>
void Loudness::passThrough(const juce::AudioBuffer<T>& input, juce::AudioBuffer<T>& output, int channel, int offset,
                           int count, const ChannelFlags& flag) const noexcept
{
    if (!flag.audible || channel >= input.getNumChannels())
    {
        output.clear(channel, offset, count);
        return;
    }
    if (&input != &output)
        output.copyFrom(channel, offset, input, channel, offset, count);
    // The same products, in the same order, as the input FIFO and the output FIFO form them.
    const auto scale = [&](float gain) {
        if (gain != 1.0f)
            juce::FloatVectorOperations::multiply(output.getWritePointer(channel, offset), (T) gain, count);
    };
    scale(levelToLinear(false, getFloat(PluginParamFloat::inputGainV2)));
    if (flag.applyGain)
        scale(levelToLinear(false, getFloat(PluginParamFloat::outputGainV2)));
}

template <typename T>
void Loudness::processChunk(FifoSet<T> fifos, int numInputs, int numOutputs, const juce::AudioBuffer<T>& input,
                            const juce::AudioBuffer<T>& sidechain, juce::AudioBuffer<T>& output, int offset, int n,
                            std::int64_t position, bool analyse, bool& historyCleared)
{
    auto& state = processState;
    // The prepared hop, not the parameter: a hop change waiting for its re-preparation must not
    // take hops of another size from FIFOs built for this one.
    const int hop = fifos.input.getHop();
    const bool sidechainOn = getBool(PluginParamBool::sidechain);
    const bool filePlaying = getPlaybackState() == PlaybackStates::playingFile;
    const float inputGain = levelToLinear(false, getFloat(PluginParamFloat::inputGainV2));

    const bool sidechainUsable = sidechain.getNumSamples() >= offset + n;
    for (int c = 0; c < numInputs; ++c)
    {
        const T* in = c < input.getNumChannels() ? input.getReadPointer(c, offset) : nullptr;
        const T* side = c < sidechain.getNumChannels() && sidechainUsable ? sidechain.getReadPointer(c, offset)
                                                                          : nullptr;
        fifos.input.push(c, in, position, n, inputGain);
        fifos.sidechain.push(c, side, position, n, inputGain);
    }

    // A real-time thread only tries the analysis locks; an offline render or a test waits for
    // them, so that its analysis never depends on the render thread's timing.
    std::unique_lock<std::mutex> analysisLock, historyLock;
    if (analyse && isRealtimeCaller())
    {
        analysisLock = std::unique_lock(analysisMutex, std::try_to_lock);
        if (analysisLock.owns_lock())
            historyLock = std::unique_lock(historyMutex, std::try_to_lock);
    }
    else if (analyse)
    {
        analysisLock = std::unique_lock(analysisMutex);
        historyLock = std::unique_lock(historyMutex);
    }
    const bool analysing = analyse && historyLock.owns_lock();

    const int latency = state.latency.load(std::memory_order_relaxed);
    const int needed = latency > 0 ? latency : hop;
    const int written = std::min(numInputs, numOutputs);
    const auto& flags = getChannelFlags();

    while (hop > 0 && fifos.sidechain.getNumRows() > 0 && fifos.sidechain.available(0) >= hop)
    {
        if (analysing)
        {
            // A hop that does not continue where the previous one ended (a transport jump, or
            // samples without a position) restarts the display's time base, once per block.
            bool discontinuous = false;
            for (int c = 0; c < numInputs; ++c)
            {
                auto& row = fifos.sidechain.getRow(c);
                if (row.runIndex >= row.runs.size())
                    continue;
                const auto& run = row.runs[row.runIndex];
                if (run.position != row.expectedPosition || run.count < hop)
                    discontinuous = true;
                row.expectedPosition = run.position == -1 ? -1 : run.position + hop;
            }
            if (discontinuous && !historyCleared)
            {
                history.clear(getEngineTime().first);
                historyCleared = true;
            }

            for (int c = 0; c < numInputs; ++c)
            {
                const T* side = sidechainOn ? fifos.sidechain.readPointer(c, hop) : nullptr;
                feedAnalyzer(c, MEASUREMENT_TYPE_TARGET, side, hop);
                if (auto* pool = history.getPool(MEASUREMENT_TYPE_TARGET))
                    history.pushSpectrumEvent(c, MEASUREMENT_TYPE_TARGET, pool->popAlignedWindow(c, true), filePlaying,
                                              getEngineTime().first);
            }
        }
        else if (analyse)
        {
            droppedAnalysisHops.fetch_add(1, std::memory_order_relaxed);
        }
        for (int c = 0; c < numInputs; ++c)
            fifos.sidechain.consume(c, hop);

        if (fifos.input.available(0) >= needed)
        {
            for (int c = 0; c < numInputs; ++c)
            {
                auto& row = fifos.input.getRow(c);
                if (row.runIndex < row.runs.size())
                {
                    const auto& run = row.runs[row.runIndex];
                    row.expectedPosition = run.position == -1 ? -1 : run.position + hop;
                }
            }

            const float outputGain = levelToLinear(false, getFloat(PluginParamFloat::outputGainV2));
            for (int c = 0; c < numInputs; ++c)
            {
                const T* s = fifos.input.readPointer(c, hop);
                if (analysing)
                    feedAnalyzer(c, MEASUREMENT_TYPE_SOURCE, s, hop);
                if (c >= written)
                {
                    // No output channel: its Output window is silence.
                    if (analysing)
                        feedAnalyzer<T>(c, MEASUREMENT_TYPE_OUTPUT, nullptr, hop);
                    continue;
                }

                const auto flag = c < (int) flags.size() ? flags[(size_t) c] : ChannelFlags{};
                const bool usable = flag.audible && s != nullptr;
                fifos.output.push(c, usable ? s : nullptr, -1, hop, usable && flag.applyGain ? outputGain : 1.0f);
                const T* o = fifos.output.readPointer(c, 0) + fifos.output.available(c) - hop;
                if (analysing)
                {
                    feedAnalyzer(c, MEASUREMENT_TYPE_OUTPUT, o, hop);
                    history.pushOutputPeak(c, peakDecibels(o, hop));
                }
            }

            for (int c = 0; c < numInputs; ++c)
                fifos.input.consume(c, hop);

            if (analysing)
            {
                auto* sourcePool = history.getPool(MEASUREMENT_TYPE_SOURCE);
                auto* outputPool = history.getPool(MEASUREMENT_TYPE_OUTPUT);
                for (int c = 0; c < numInputs; ++c)
                {
                    if (sourcePool != nullptr)
                        history.pushSpectrumEvent(c, MEASUREMENT_TYPE_SOURCE, sourcePool->popAlignedWindow(c, true),
                                                  filePlaying, getEngineTime().first);
                    if (outputPool != nullptr)
                        history.pushSpectrumEvent(c, MEASUREMENT_TYPE_OUTPUT, outputPool->popAlignedWindow(c, true),
                                                  filePlaying, getEngineTime().first);
                }
                history.advanceRingTimes();
            }
        }

        // Capture runs time their frames by this count: it follows the audio, not the locks.
        if (analyse)
            processedSamples.fetch_add(hop, std::memory_order_relaxed);
    }
    // What waits for the next hop (the look-ahead included), for the display's buffer line.
    state.inputAvailable.store(fifos.input.getNumRows() > 0 ? fifos.input.available(0) : 0, std::memory_order_relaxed);

    // Write-back: the output rows never run short once prepared (they start with the delay and
    // receive a hop for every hop taken from the input), so each channel gets its input exactly
    // `delay` samples later. Output channels without an input channel carry silence.
    // With "Delay Compensation" off the host is told of no latency, so the audio is not delayed
    // either: each channel passes straight through with the gain and muting of the delayed path,
    // which still runs for the analysis of the output.
    const bool undelayed = getAppliedDelaySamples() == 0;
    auto& outFifo = fifos.output;
    if (outFifo.getNumRows() > 0 && outFifo.available(0) >= n)
    {
        float newest = -std::numeric_limits<float>::infinity();
        float held = -std::numeric_limits<float>::infinity();
        const auto& peaks = history.getOutputPeaks();
        for (int c = 0; c < written; ++c)
        {
            if (outFifo.available(c) < n)
            {
                output.clear(c, offset, n);
                continue;
            }
            if (undelayed)
                passThrough(input, output, c, offset, n, c < (int) flags.size() ? flags[(size_t) c] : ChannelFlags{});
            else
                output.copyFrom(c, offset, outFifo.readPointer(c, n), n);
            outFifo.consume(c, n);
            if (analysing)
            {
                const auto& peakState = peaks.channel(c);
                if (!peakState.queue.empty())
                    newest = std::max(newest, peakState.queue.back().value);
                held = std::max(held, peaks.current(c));
            }
        }
        for (int c = written; c < std::min(numOutputs, output.getNumChannels()); ++c)
            output.clear(c, offset, n);
        if (analysing)
        {
            outputPeakDb.store(newest, std::memory_order_relaxed);
            outputPeakHoldDb.store(held, std::memory_order_relaxed);
        }
    }
    else
    {
        output.clear(offset, n);
        outputPeakDb.store(-std::numeric_limits<float>::infinity(), std::memory_order_relaxed);
        outputPeakHoldDb.store(-std::numeric_limits<float>::infinity(), std::memory_order_relaxed);
    }
}

void clearAllChannels(juce::AudioBuffer<float>& buffer)
{
    buffer.setNotClear();
    buffer.clear();
}
