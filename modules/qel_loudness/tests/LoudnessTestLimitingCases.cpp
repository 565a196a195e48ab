/*
 * Drives the loudness engine with built signals or a noise file and checks the level, true peak or
 * frequency response that results. The cases that run audio store their parameters first, then let
 * the engine work, and last read what it left in members such as outputBuffer, so the order of
 * these steps matters. Output comes late by the engine's latency, and the look-ahead and limiting
 * cases skip that many samples or blocks before they measure. The budget and contour cases process
 * no audio: one asks a processor of its own, the other hands this engine to a FIR object.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_loudness/eq/LoudnessContourFIR.h"
#include "qel_loudness/meter/LevelConversions.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/timeline/LoudnessRangeRows.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

// Cases of the engine's output path: where a side-chain burst reduces the gain with look-ahead,
// a neutral mapping that must leave the level unchanged, soft and true-peak limiting, the
// limiter's look-ahead inside its budget, and the FIR contour's response right after it is set
// up. The gain stages themselves are switched off in this product.

void LoudnessTest::runLookaheadTest(int lookaheadBlocks, int lookaheadMode, int trigger, bool negativeLookahead)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;

    // The scene is counted in blocks: the signal lasts L blocks of B samples, S samples together.
    // With B = 100 and L = 4, S is 400 and the burst can start at sample 0, 200 or 300. The
    // measured blocks 0, L / 2 and L - 1 are distinct from L = 3 on.
    const int B = getBlockSizeSamples();
    const int L = lookaheadBlocks;
    const int S = L * B;
    // 44.1 samples make a millisecond, so 441 samples give 10 ms. The added 0.001 ms is about 0.04
    // of a sample and lifts the value just past S, so that a small rounding error does not leave
    // it below whole blocks.
    float lookaheadMs = static_cast<float>(static_cast<double>(S) / 44.1) + 0.001f;
    if (negativeLookahead)
        lookaheadMs = -lookaheadMs;

    setFloat(F::attack, 0.0f, false);
    setFloat(F::release, 0.0f, false);
    setInt(I::loudnessTypeV2, LOUDNESS_TYPE_PEAK, false);
    setFloat(F::knee, 0.0f, false);
    setFloat(isPeakType(getInt(I::loudnessTypeV2)) ? F::sourceMinDBFS : F::sourceMinLUFS, -6.0f, false);
    setFloat(isPeakType(getInt(I::loudnessTypeV2)) ? F::sourceMaxDBFS : F::sourceMaxLUFS, 0.0f, false);
    setFloat(F::sourceMinPercentile, 0.0f, false);
    setFloat(F::sourceMaxPercentile, 100.0f, false);
    // Puts -6 into both ends of the current type's distribution range. It runs again after the
    // analysing pass, so that the optimizing pass starts from -6 whatever the first one stored.
    auto fillDistributionCache = [this] {
        editAnalysisRanges([](LoudnessOptimizationState& results) {
            LoudnessRangeRows::fillMinima(results.distributionRanges, LOUDNESS_TYPE_CURRENT, -6.0f);
            LoudnessRangeRows::fillMaxima(results.distributionRanges, LOUDNESS_TYPE_CURRENT, -6.0f);
        });
    };
    fillDistributionCache();
    setInt(I::distributionType, 0, false);
    setInt(I::lookaheadModeV2, lookaheadMode, false);
    setFloat(F::lookaheadMsV2, lookaheadMs, false);
    setInt(I::lookaheadBudgetUnits, 0, false);
    setFloat(F::lookaheadBudget, static_cast<float>(S), false);

    Loudness::prepare(B, 2, 2, 44100.0);
    reprepare(2, 2, true, 44100.0);

    // k0 is the output block in which the first input block comes out. The signal fills the first
    // S samples, and S + latency samples of silence push it out. The pass copies full blocks, so
    // the latency has to be a multiple of B. With B = 100, L = 4 and a latency of 400, k0 is 4 and
    // N is 1200.
    const int latency = getLatencySamples();
    const int k0 = B > 0 ? latency / B : 0;
    const int N = 2 * S + latency;
    int T = 0;
    if (L != 0)
    {
        if (trigger == 0)
            T = (L / 2) * B;
        else if (trigger == 1)
            T = (L - 1) * B;
    }

    // A square wave of period B and amplitude 1, counted from the first sample written.
    auto sq = [B](int m) {
        return std::sin((static_cast<float>(m) / static_cast<float>(B)) * 2.0f * 3.1415927f) > 0.0f ? 1.0f : -1.0f;
    };
    inputBuffer.setSize(2, N, false, true, false);
    clearAllChannels(inputBuffer);
    sidechainBuffer.makeCopyOf(inputBuffer);
    for (int c = 0; c < 2; ++c)
    {
        for (int m = 0; m < S; ++m)
            inputBuffer.setSample(c, m, sq(m));
        // The side chain holds one block of burst at T and silence elsewhere, while the main input
        // stays at full scale for S samples, so a quieter output block shows where the burst takes
        // effect.
        for (int m = 0; m < B; ++m)
            sidechainBuffer.setSample(c, T + m, sq(m));
    }

    juce::AudioBuffer<float> inputBlock(2, B), sidechainBlock(2, B), outputBlock(2, B);
    std::vector<float> peaks;
    auto pass = [&](bool measure) {
        for (int p = 0; p < N; p += B)
        {
            for (int c = 0; c < 2; ++c)
            {
                inputBlock.copyFrom(c, 0, inputBuffer, c, p, B);
                sidechainBlock.copyFrom(c, 0, sidechainBuffer, c, p, B);
            }
            if (!outputBlock.hasBeenCleared())
                clearAllChannels(outputBlock);
            processBlock(2, 2, inputBlock, sidechainBlock, outputBlock, p);
            if (measure)
                peaks.push_back(outputBlock.getMagnitude(0, B));
        }
    };

    // The output of the analysing pass is ignored. The source range is then overwritten with -6 to
    // 0, so the measured pass does not depend on what the analysis found.
    setAnalyzing();
    pass(false);
    editAnalysisRanges([](LoudnessOptimizationState& results) {
        LoudnessRangeRows::fillMinima(results.sourceRanges, LOUDNESS_TYPE_CURRENT, -6.0f);
        LoudnessRangeRows::fillMaxima(results.sourceRanges, LOUDNESS_TYPE_CURRENT, 0.0f);
    });
    fillDistributionCache();
    startOptimizing(true, true, [](float) { return true; });
    pass(true);

    // Cuts to two decimals, so that a 6 dB reduction can be compared with 0.5 exactly: 10^(-6/20)
    // is 0.5012 and becomes 0.50. Unity has no room below it: 0.9999 becomes 0.99 and fails.
    auto q = [](float x) { return std::trunc(100.0f * x) / 100.0f; };
    // An index outside the collected peaks gives 0, which is neither 1 nor 0.5, so the check fails
    // instead of reading past the vector.
    auto peakAt = [&peaks, &q](int index) {
        return index >= 0 && index < static_cast<int>(peaks.size()) ? q(peaks[static_cast<std::size_t>(index)]) : 0.0f;
    };
    const float peak0 = peakAt(k0);
    const float peak1 = peakAt(k0 + L / 2);
    const float peak2 = peakAt(k0 + L - 1);
    const float peakGain = 1.0f;

    // Expected factors of the three measured blocks: 1 unity, 0.5 the burst's 6 dB reduction.
    auto expect = [&](float e0, float e1, float e2) {
        if (e0 == 1.0f)
            LOUDNESS_EXPECT(peak0 == peakGain * 1.0f);
        else
            LOUDNESS_EXPECT(peak0 == peakGain * 0.5f);
        if (e1 == 1.0f)
            LOUDNESS_EXPECT(peak1 == peakGain * 1.0f);
        else
            LOUDNESS_EXPECT(peak1 == peakGain * 0.5f);
        if (e2 == 1.0f)
            LOUDNESS_EXPECT(peak2 == peakGain * 1.0f);
        else
            LOUDNESS_EXPECT(peak2 == peakGain * 0.5f);
    };
    // The factors for a trigger of -1, 0 and 1 (no check for any other trigger).
    using Factors = std::array<float, 3>;
    auto expectByTrigger = [&](const std::array<Factors, 3>& byTrigger) {
        if (trigger >= -1 && trigger <= 1)
        {
            const Factors& factors = byTrigger[static_cast<std::size_t>(trigger + 1)];
            expect(factors[0], factors[1], factors[2]);
        }
    };
    switch (lookaheadMode)
    {
        case 0:
            // Only the burst's own block, for either sign.
            expectByTrigger({{{0.5f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f}, {1.0f, 1.0f, 0.5f}}});
            break;
        case 1:
            // Only a negative look-ahead with the burst in the first block reduces anything.
            if (negativeLookahead && trigger == -1)
                expect(0.5f, 0.5f, 0.5f);
            else if (trigger >= -1 && trigger <= 1)
                expect(1.0f, 1.0f, 1.0f);
            break;
        // Differs from mode 1 in one result: with a negative look-ahead and the burst in the first
        // block, the reduction stays in that block.
        case 4:
            if (negativeLookahead && trigger == -1)
                expect(0.5f, 1.0f, 1.0f);
            else
                expect(1.0f, 1.0f, 1.0f);
            break;
        // With L = 4 and trigger 0 the burst sits in block 2. A positive look-ahead then expects
        // 0.5 in blocks 0 and 2 and unity in block 3, a negative one unity in block 0 and 0.5 in
        // blocks 2 and 3.
        case 2:
        case 3:
        case 5:
        case 6:
        case 7:
        case 8:
            // A positive look-ahead reduces the burst's block and the blocks before it, a
            // negative one the burst's block and the blocks after it.
            if (!negativeLookahead)
                expectByTrigger({{{0.5f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f}}});
            else
                expectByTrigger({{{0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 0.5f}}});
            break;
        default: break;
    }
}

//==============================================================================
void LoudnessTest::runPassthroughTest(float blockSize, float threshold, float ratio, int loudnessType)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;

    setFloat(F::blockSize, blockSize, false);
    setInt(I::loudnessTypeV2, loudnessType, false);
    const bool peak = isPeakType(getInt(I::loudnessTypeV2));
    setFloat(peak ? F::sourceMinDBFS : F::sourceMinLUFS, threshold, false);
    setFloat(peak ? F::sourceMaxDBFS : F::sourceMaxLUFS, 0.0f, false);
    setFloat(peak ? F::targetMinDBFS : F::targetMinLUFS, threshold, false);
    // The target range is 1 / ratio as long as the source range: a threshold of -20 with a ratio
    // of 4 gives a maximum of -15, so 20 dB of source meet 5 dB of target. The ratio must not be
    // 0.
    setFloat(peak ? F::targetMaxDBFS : F::targetMaxLUFS, threshold - threshold / ratio, false);
    setFloat(F::distributionMin, threshold, false);
    setFloat(F::distributionMax, threshold, false);

    LOUDNESS_EXPECT_TEXT(readFile(pink_noise_5s, false, 1, 0.0f, 0, true, 0.0f, false, true, true),
                         "readFileUnchanged(pink_noise_5s)");
    LOUDNESS_EXPECT(unchanged());
}

//==============================================================================
void LoudnessTest::runSoftLimitingTest(int ballisticsType, float attackMs)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;
    const float thresholdDb = -12.0f;

    setInt(I::ballisticsType, ballisticsType, false);
    setInt(I::loudnessTypeV2, LOUDNESS_TYPE_PEAK, false);
    setInt(I::dynamicsType, 5, false); // "Soft Limiting"
    setFloat(isPeakType(getInt(I::loudnessTypeV2)) ? F::thresholdDBFS : F::thresholdLUFS, thresholdDb, false);
    setInt(I::blockSizeUnits, 1, false);
    setFloat(F::blockSizeMs, 1.0f, false);
    setInt(I::attackUnits, 1, false);
    setFloat(F::attackMs, attackMs, false);
    setInt(I::releaseUnits, 1, false);
    setFloat(F::releaseMs, attackMs, false);
    setInt(I::lookaheadModeV2, 3, false); // "Look-ahead: Peak"
    // Look-ahead and budget are both the attack plus 1 ms, the length of one block, so the one
    // fits into the other. An attack of 5 ms gives 6 ms.
    setFloat(F::lookaheadBudgetMs, attackMs + 1.0f, false);
    setInt(I::lookaheadBudgetUnits, 1, false);
    setFloat(F::lookaheadMsV2, attackMs + 1.0f, false);

    LOUDNESS_EXPECT(readFile(pink_noise_5s, false, 1, 0.0f, getLookahead(), true, 0.0f, false, false));

    // Every output sample past the latency, in dBFS; the running maximum starts at the threshold.
    const int L = getLatencySamples();
    float peakDb = thresholdDb;
    for (int c = 0; c < outputBuffer.getNumChannels(); ++c)
    {
        const float* samples = outputBuffer.getReadPointer(c);
        for (int i = L; i < outputBuffer.getNumSamples(); ++i)
            peakDb = std::max(peakDb, linearToLevel(false, std::abs(samples[i])));
    }
    LOUDNESS_EXPECT(peakDb <= thresholdDb + 0.1f);
}

//==============================================================================
void LoudnessTest::runTruePeakLimitingTest(float blockSizeMs)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;
    const int fileRate = 48000; // the store has a sampleRate of its own
    const float ceilingDb = -1.0f;

    setInt(I::blockSizeUnits, 1, false);
    setFloat(F::blockSizeMs, blockSizeMs, false);
    setInt(I::limiterMode, 1, false); // "Limiter: True Peak"
    setFloat(F::limiterThreshold, -1.0f, false);
    setFloat(F::limiterCeiling, -1.0f, false);
    setFloat(F::limiterLookaheadMs, 3.0f, false);

    // One burst per position inside a block: bursts c + 1 samples apart, c a multiple of the block.
    // Each burst is a quarter-rate sine under a squared-cosine window, sampled halfway between its
    // crests: samples at most -3.02 dBFS, inter-sample peaks near 0 dBTP.
    const int n = static_cast<int>(std::nearbyint(blockSizeMs * 48000.0f / 1000.0f));
    // The smallest multiple of n that is at least 4800 samples: 4800 for n = 48, 5120 for n = 512.
    // The division needs n to be 1 or more, so blockSizeMs must not round to zero samples.
    const int c = n * (4799 / n + 1);
    juce::AudioBuffer<float> source(2, (n + 1) * c);
    source.clear();
    for (int i = 0; i < n; ++i)
    {
        // c is a multiple of n, so the centre modulo n is i and each burst falls one sample later
        // inside its block. For n = 48 the centres are 4800, 9601, 14402 and so on up to 230447,
        // in a buffer of 235200 samples.
        const int centre = c + i * (c + 1);
        for (int k = -33; k <= 33; ++k)
        {
            // The half-sample shift puts the crest between k = 0 and k = 1. Both samples are about
            // 0.707, while the wave between them reaches 1. The samples thus stay below the
            // threshold of -1 dB, and a limiter that looked at sample values alone would find
            // nothing to reduce.
            const double f = k - 0.5;
            const double window = std::cos(juce::MathConstants<double>::pi * f / 67.0);
            const double x = window * window
                             * std::sin(juce::MathConstants<double>::halfPi + f * juce::MathConstants<double>::halfPi);
            for (int channel = 0; channel < 2; ++channel)
                source.setSample(channel, centre + k, static_cast<float>(x));
        }
    }

    juce::TemporaryFile input(".wav");
    LOUDNESS_EXPECT_TEXT(writeFileCheckFixture(input.getFile(), source, fileRate, false),
                         "writeFileCheckFixture(input.getFile(), source, sampleRate, false)");
    const juce::String inputPath = input.getFile().getFullPathName();
    LOUDNESS_EXPECT_TEXT(readFile(inputPath.toRawUTF8(), false, 1, 0.0f, fileRate / 10, true, 0.0f, false, false),
                         "readFile(inputPath.toRawUTF8(), false, 1, 0.0f, sampleRate / 10, true, 0.0f, false, false)");
    // The source must measure above -0.5 dBTP, or a limiter that does nothing could pass the check
    // at the end.
    LOUDNESS_EXPECT_TEXT(
        LoudnessFileCheck::measure(input.getFile()).value(LoudnessFileCheck::Metric::TruePeak) > ceilingDb + 0.5,
        "LoudnessFileCheck::measure(input.getFile()).values[LoudnessFileCheck::TruePeak] > ceilingDb + 0.5");

    // The engine's output without its delay, lined up with the source.
    const int L = getLatencySamples();
    juce::AudioBuffer<float> output(outputBuffer.getNumChannels(), source.getNumSamples());
    output.clear();
    // Skipping the first L samples removes the delay. The length is clamped, so that an output
    // shorter than the source plus L leaves silence at the end instead of reading past it.
    if (!outputBuffer.hasBeenCleared())
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            output.copyFrom(channel, 0, outputBuffer, channel, L,
                            std::max(0, std::min(output.getNumSamples(), outputBuffer.getNumSamples() - L)));

    juce::TemporaryFile limited(".wav");
    LOUDNESS_EXPECT_TEXT(writeFileCheckFixture(limited.getFile(), output, fileRate, false),
                         "writeFileCheckFixture(limited.getFile(), output, sampleRate, false)");
    const double truePeakDb = LoudnessFileCheck::measure(limited.getFile()).value(LoudnessFileCheck::Metric::TruePeak);
    // The upper bound is the ceiling without tolerance; the lower one rejects a limiter that takes
    // the bursts down to -1.5 dBTP or less.
    LOUDNESS_EXPECT(truePeakDb <= ceilingDb);
    LOUDNESS_EXPECT(truePeakDb > ceilingDb - 0.5);
}

// Checks that the limiter's look-ahead, as the engine returns it, is held inside the overall
// budget. limiterLookaheadMs is set to 3 ms once and left alone, so the step from 3 ms under a
// budget of 100 ms to about 0 under a budget of 0 has to come from the budget.
void LoudnessTest::runLimiterLookaheadBudgetTest()
{
    using F = PluginParamFloat;
    using I = PluginParamInt;

    LoudnessAudioProcessor budgetProcessor("Prismeter");
    budgetProcessor.setHostDetails(48000.0, 480);
    budgetProcessor.prepareToPlay(48000.0, 480);
    // The resources go back also when a check fails.
    struct Release
    {
        LoudnessAudioProcessor& released;
        ~Release() { released.releaseResources(); }
    } release{budgetProcessor};

    Loudness& loudness = *budgetProcessor.getLoudness();
    loudness.setInt(I::lookaheadBudgetUnits, 1, false);
    loudness.setFloat(F::lookaheadBudgetMs, 100.0f, false);
    loudness.setFloat(F::limiterLookaheadMs, 3.0f, false);
    LOUDNESS_EXPECT(LoudnessParams::equal(loudness.getLimiterLookaheadMs(), 3.0f, LOUDNESS_INC_UI));

    loudness.setInt(I::lookaheadBudgetUnits, 1, false);
    loudness.setFloat(F::lookaheadBudgetMs, 0.0f, false);
    LOUDNESS_EXPECT(loudness.getLimiterLookaheadMs() <= LOUDNESS_INC_UI);
}

//==============================================================================
void LoudnessTest::runContourFrequencyResponseInitializationTest()
{
    using F = PluginParamFloat;
    using I = PluginParamInt;

    setSampleRate(48000.0f);
    setFloat(F::blockSize, 512.0f, false);
    setInt(I::loudnessTypeV2, LOUDNESS_TYPE_MOMENTARY_LINKED, false);
    setInt(I::loudnessContourType, 3, false); // "ISO 226:2003 (Modern)"
    setFloat(F::referenceSPL, 83.0f, false);
    setFloat(F::contourWeight, 100.0f, false);

    LoudnessContourFIR fir;
    // Parameters and engine pointer are in place before prepareToPlay because no block is
    // processed afterwards: the response read below is the one that preparing left.
    fir.engine = this;
    fir.prepareToPlay(2, 48000.0, juce::AudioChannelSet::stereo());

    const int binCount = fir.getBinCount();
    // Tested before the casts, since a negative count would turn into a huge vector size.
    LOUDNESS_EXPECT(binCount > 0);
    std::vector<float> left(static_cast<std::size_t>(binCount)), right(static_cast<std::size_t>(binCount));
    fir.copyResponse(0, left.data(), 0);
    fir.copyResponse(1, right.data(), 0);

    float maxMagnitude = 0.0f;
    float maxDiff = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const float magnitude0 = left[i];
        const float magnitude1 = right[i];
        // Finiteness is checked before std::max, where a NaN could slip by because comparisons
        // with it are false.
        LOUDNESS_EXPECT(std::isfinite(magnitude0) && magnitude0 >= 0.0f);
        LOUDNESS_EXPECT(std::isfinite(magnitude1) && magnitude1 >= 0.0f);
        maxMagnitude = std::max({maxMagnitude, magnitude0, magnitude1});
        maxDiff = std::max(maxDiff, std::abs(magnitude0 - magnitude1));
    }
    LOUDNESS_EXPECT(maxMagnitude > 0.01f);
    LOUDNESS_EXPECT(maxDiff < 1.0e-6f);
}
