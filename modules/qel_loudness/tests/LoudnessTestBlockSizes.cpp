/*
 * Checks how the engine turns block size and lookahead settings into sample counts, and that the
 * block size changes neither the audio nor the measurements. The sweep functions list parameter
 * combinations and hand each one, with an independently computed expected count, to a callback.
 * The two duration checks use such callbacks to set the parameters and compare one engine reading.
 * The fixture is itself the engine under test, so parameters set by one combination stay in force
 * until overwritten, and each callback sets everything its reading depends on before taking it.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include <array>
#include <cmath>

// Sample counts from times and tempos: single precision, in the order written, rounded up, the
// same operations as the engine's conversions, so that the results compare exactly.

void LoudnessTest::sweepMsCases(const std::function<void(float sampleRate, float ms, int expectedSamples)>& fn)
{
    const std::array<float, 2> sampleRates{44100.0f, 22050.0f};
    const std::array<float, 3> times{5.0f, 10.0f, 100.0f};
    // At 22050 Hz, 5 ms is 22.05 * 5 = 110.25 samples, so the expected count is 111: a started
    // sample counts as a whole one.
    for (float sampleRate : sampleRates)
        for (float ms : times)
            fn(sampleRate, ms, static_cast<int>(std::ceil((sampleRate / 1000.0f) * ms)));
}

// Runs 54 combinations. Numerator and denominator draw on the same three values, so lengths run
// from 1/16 of a beat to 16 beats and include fractions that are equal to 1.
void LoudnessTest::sweepBeatsCases(
    const std::function<void(float sampleRate, float bpm, float beatsNum, float beatsDen, int expectedSamples)>& fn)
{
    const std::array<float, 2> sampleRates{44100.0f, 22050.0f};
    const std::array<float, 3> tempos{128.0f, 128.5f, 256.0f};
    const std::array<float, 3> fractions{1.0f, 2.5f, 16.0f};
    for (float sampleRate : sampleRates)
        for (float bpm : tempos)
            for (float beatsNum : fractions)
                for (float beatsDen : fractions)
                {
                    // Milliseconds per beat, scaled by the fraction, then by samples per
                    // millisecond. One beat at 128 bpm and 44100 Hz is 468.75 ms, or 20671.875
                    // samples, which becomes 20672. Regrouping the factors could change the last
                    // float bit and move the ceiling by one.
                    const float samples = ((60000.0f / bpm) / beatsDen) * beatsNum * (sampleRate / 1000.0f);
                    // The minimum of one sample does not take effect with these values: the
                    // shortest length, 1/16 beat at 256 bpm and 22050 Hz, is already 323 samples.
                    fn(sampleRate, bpm, beatsNum, beatsDen, std::max(1, static_cast<int>(std::ceil(samples))));
                }
}

void LoudnessTest::sweepLookaheadCases(
    const std::function<void(float sampleRate, float lookaheadMs, float percent, int expectedSamples)>& fn)
{
    const std::array<float, 2> sampleRates{44100.0f, 22050.0f};
    const std::array<float, 4> times{0.0f, 100.0f, 200.0f, -200.0f};
    const std::array<float, 4> percentages{0.0f, 50.0f, 100.0f, 200.0f};
    for (float sampleRate : sampleRates)
        for (float lookaheadMs : times)
            for (float percent : percentages)
            {
                // The ceiling of the signed product, then the magnitude of the int.
                const float samples = 0.01f * percent * lookaheadMs * (sampleRate / 1000.0f);
                // The ceiling moves a negative product towards zero, so the order matters: 1102.5
                // (100 ms, 50 percent, 22050 Hz) gives 1103, whereas -1102.5 would give 1102.
                fn(sampleRate, lookaheadMs, percent, std::abs(static_cast<int>(std::ceil(samples))));
            }
}

//==============================================================================
void LoudnessTest::runBlocksizeTest()
{
    LOUDNESS_EXPECT(readFileUnchanged(pink_noise_5s));
    LOUDNESS_EXPECT(unchanged());

    // The reference readings compare per timeline channel, and block processing leaves the
    // engine's timeline without channels: the sample check below is what shows that the audio
    // passed unchanged.
    LOUDNESS_EXPECT(outputIsDelayedInput());

    // Each pass doubles the size the last one left, so a starting size b is compared with 2b, and
    // then 2b with 4b.
    for (int pass = 0; pass < 2; ++pass)
    {
        const int b = getBlocksize();
        // Has to be copied before the file is read again at the new size, since it is the
        // reference for this pass.
        LoudnessTimeline previous = copyTimeline();
        setFloat(PluginParamFloat::blockSize, static_cast<float>(2 * b), false);

        LOUDNESS_EXPECT(readFileUnchanged(pink_noise_5s));
        LOUDNESS_EXPECT(unchanged());
        LOUDNESS_EXPECT(outputIsDelayedInput());

        LoudnessTimeline current = copyTimeline();

        // Block i at twice the size ends at the same sample as block 2i + 1 at the single size:
        // the measurements there must be identical, not merely close.
        auto checkTimelineConsistency = [&current, &previous](int type) {
            // Peak types are left out of the comparison, so a difference in them does not show
            // here.
            if (PluginParams::isPeakType(type))
                return;
            for (int i = 0; i < current.getBlockCount(); ++i)
            {
                const int channelCountCurr = current.getChannelCount(type);
                const int channelCountPrev = previous.getChannelCount(type);
                LOUDNESS_EXPECT(channelCountCurr == channelCountPrev);
                for (int c = 0; c < channelCountCurr; ++c)
                {
                    const float* curr = current.cell(i, type, c);
                    // Block 3 at the double size ends after 4 * 2b samples, as does block 7 at the
                    // single size, after 8 * b.
                    const float* prev = previous.cell(2 * i + 1, type, c);
                    // Must come before the cells are read through these pointers. It carries the
                    // text of the comparison below, so a missing cell is reported in the same
                    // words as a differing one.
                    LOUDNESS_EXPECT_TEXT(curr != nullptr && prev != nullptr, "measurementCurr == measurementPrev");
                    LoudnessTimeline::Cell measurementCurr{curr[0], curr[1], curr[2], curr[3]};
                    LoudnessTimeline::Cell measurementPrev{prev[0], prev[1], prev[2], prev[3]};
                    LOUDNESS_EXPECT(measurementCurr == measurementPrev);
                }
            }
        };
        for (int type : LoudnessTimeline::typeOrder)
            checkTimelineConsistency(type);
    }
}

// True when the output is the input shifted by the latency, bit for bit, with silence before it.
// With a latency of 3 and 10 input samples, out[0] to out[2] must be 0 and out[3] to out[9] must
// equal in[0] to in[6]; the last 3 input samples are not compared. The output may be longer than
// the input, but not shorter.
bool LoudnessTest::outputIsDelayedInput() const
{
    const int tail = getLatencySamples();
    const int size = inputBuffer.getNumSamples();
    if (outputBuffer.getNumChannels() != inputBuffer.getNumChannels() || outputBuffer.getNumSamples() < size)
        return false;
    for (int c = 0; c < inputBuffer.getNumChannels(); ++c)
    {
        const float* in = inputBuffer.getReadPointer(c);
        const float* out = outputBuffer.getReadPointer(c);
        for (int i = 0; i < tail && i < size; ++i)
            if (out[i] != 0.0f)
                return false;
        for (int i = 0; i + tail < size; ++i)
            if (out[i + tail] != in[i])
                return false;
    }
    return true;
}

// The units parameter selects which value counts: 0 for samples, 1 for milliseconds, 2 for beats.
// The reading is passed as a member pointer, so one check serves both block size and lookahead
// budget.
void LoudnessTest::checkMsDuration(int unitsParam, int msParam, DurationReading read, const char* text)
{
    sweepMsCases([=, this](float rate, float ms, int expected) {
        setInt(unitsParam, 1, false);
        setFloat(msParam, ms, false);
        setSampleRate(std::max(rate, 1.0f));
        LOUDNESS_EXPECT_TEXT((this->*read)() == expected, text);
    });
}

void LoudnessTest::checkBeatsDuration(int unitsParam, int numeratorParam, int denominatorParam, DurationReading read,
                                      const char* text)
{
    sweepBeatsCases([=, this](float rate, float tempo, float beatsNum, float beatsDen, int expected) {
        setInt(unitsParam, 2, false);
        setSampleRate(std::max(rate, 1.0f));
        setBpmAndApply(tempo);
        setFloat(numeratorParam, beatsNum, false);
        setFloat(denominatorParam, beatsDen, false);
        LOUDNESS_EXPECT_TEXT((this->*read)() == expected, text);
    });
}

void LoudnessTest::runBlocksizeMsTest()
{
    checkMsDuration(PluginParamInt::blockSizeUnits, PluginParamFloat::blockSizeMs, &PluginParams::getBlocksize,
                    "getBlocksize() == expected");
}

void LoudnessTest::runBlocksizeBeatsTest()
{
    checkBeatsDuration(PluginParamInt::blockSizeUnits, PluginParamFloat::blockSizeBeatsNum,
                       PluginParamFloat::blockSizeBeatsDen, &PluginParams::getBlocksize, "getBlocksize() == expected");
}

//==============================================================================
void LoudnessTest::runLatencyTest()
{
    const double rate = 44100.0;
    const float amplitude = 0.5f;

    // Finds the latency by sending a single impulse through the engine in host buffers of L
    // samples and comparing the position where it emerges with the reported latency.
    auto sweepLatencyCases = [this, &rate, &amplitude](const std::function<void()>& hook) {
        for (int K : {65, 66, 71})
        {
            for (int L : {1, 2, 7})
            {
                // The block size is set before both preparation calls, and the latency is read
                // only after them, so that it belongs to this K and L.
                setFloat(PluginParamFloat::blockSize, static_cast<float>(K), false);
                Loudness::prepare(L, 1, 1, rate);
                reprepare(1, 1, true, rate);
                const int latencySamples = getLatencySamples();

                const int m = std::max(K, L);
                // Rounds 2 * (K + L) up to a multiple of the larger size. For K = 65 and L = 7,
                // 144 becomes 195.
                const int N = m * ((2 * (K + L) + m - 1) / m);
                inputBuffer.setSize(1, N, false, true, false);
                inputBuffer.clear();
                inputBuffer.setSample(0, 0, amplitude);

                juce::AudioBuffer<float> scratch(1, L);
                // Stays at -1 if the impulse never emerges, which then fails the comparison with
                // the latency.
                int detectedSample = -1;
                for (int Q = 0; Q < N; Q += L)
                {
                    // The last buffer may reach past the signal: silence there.
                    scratch.clear();
                    // With N = 195 and L = 7 the last buffer starts at 189 and receives 6 samples,
                    // leaving one silent.
                    scratch.copyFrom(0, 0, inputBuffer, 0, Q, std::min(L, N - Q));
                    if (hook)
                        hook();
                    if (!shouldSkipProcessing(1, 1, scratch, scratch))
                        processBlock(1, 1, scratch, scratch, scratch, Q);
                    const float* out = scratch.getReadPointer(0);
                    for (int i = 0; i < L; ++i)
                    {
                        // An exact match: an impulse whose level was changed, however slightly,
                        // counts as not found.
                        if (out[i] == amplitude)
                        {
                            detectedSample = Q + i;
                            break;
                        }
                    }
                    if (detectedSample >= 0)
                        break;
                }
                LOUDNESS_EXPECT(detectedSample == latencySamples);
            }
        }
    };
    sweepLatencyCases({});
}

//==============================================================================
void LoudnessTest::runLookaheadBudgetTest()
{
    for (float lookaheadBudget : {1024.0f, 2.0f, 2048.0f})
    {
        setInt(PluginParamInt::lookaheadBudgetUnits, 0, false);
        setFloat(PluginParamFloat::lookaheadBudget, lookaheadBudget, false);
        // The counts are compared as floats (the conversion is spelled out for the warnings); the
        // texts are the comparisons as the case's report names them.
        LOUDNESS_EXPECT_TEXT(static_cast<float>(Loudness::getLookaheadBudget()) == lookaheadBudget,
                             "Loudness::getLookaheadBudget() == lookaheadBudget");
        // The lookahead time that equals the budget in samples; a budget of 1024 at 44100 Hz gives
        // about 23.22 ms.
        const float ms = (1000.0f * lookaheadBudget) / getSampleRate();
        setFloat(PluginParamFloat::lookaheadMsV2, ms, false);
        LOUDNESS_EXPECT_TEXT(static_cast<float>(Loudness::getLookahead()) == lookaheadBudget,
                             "Loudness::getLookahead() == lookaheadBudget");
        setFloat(PluginParamFloat::lookaheadMsV2, 0.5f * ms, false);
        LOUDNESS_EXPECT_TEXT(static_cast<float>(Loudness::getLookahead()) == lookaheadBudget / 2.0f,
                             "Loudness::getLookahead() == lookaheadBudget / 2.0f");
        // The budget is not a cap on the lookahead: with a budget of 1024, a reading of 2048 is
        // expected. Doubling and halving a float are exact here, so neither adds rounding of its
        // own.
        setFloat(PluginParamFloat::lookaheadMsV2, ms + ms, false);
        LOUDNESS_EXPECT_TEXT(static_cast<float>(Loudness::getLookahead()) == lookaheadBudget * 2.0f,
                             "Loudness::getLookahead() == lookaheadBudget * 2.0f");
    }
}

void LoudnessTest::runLookaheadBudgetMsTest()
{
    // Uses the same sweep as the block size, so both conversions must agree on every expected
    // count.
    checkMsDuration(PluginParamInt::lookaheadBudgetUnits, PluginParamFloat::lookaheadBudgetMs,
                    &Loudness::getLookaheadBudget, "getLookaheadBudget() == expected");
}

void LoudnessTest::runLookaheadBudgetBeatsTest()
{
    checkBeatsDuration(PluginParamInt::lookaheadBudgetUnits, PluginParamFloat::lookaheadBudgetBeatsNum,
                       PluginParamFloat::lookaheadBudgetBeatsDen, &Loudness::getLookaheadBudget,
                       "getLookaheadBudget() == expected");
}
