/*
 * Exercises the gain stage from three sides: the ramp processor on plain buffers, the conversion
 * of attack and release settings into durations, and full reads of the fixture judged against the
 * transfer curve. runBallisticsTest is the core of the last group; the millisecond tests run it
 * before they check the conversion, and the rate test runs it three times under different rate
 * settings. The runs set engine parameters and do not restore them, so each starts from what the
 * one before left.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_loudness/eq/LoudnessRampProcessor.h"
#include "qel_loudness/meter/LevelConversions.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Cases of the gain stage this product builds switched off: the gain ramp, attack and release
// times in every unit, the ballistics runs against the transfer curve, the leveler gate and the
// rate limit. The time conversions and the ramp pass; the ballistics runs need a gain stage.

void LoudnessTest::runRampProcessorTest(int blockSize)
{
    LoudnessRampProcessor ramp;
    // The slopes change the level by 0, -1, -0.5, -0.25, -2 and -4 over one block: with 512
    // samples h is -1/512, and 2h over 512 samples makes -2.
    const float h = -1.0f / static_cast<float>(blockSize);
    const float slopes[] = {0.0f, h, 0.5f * h, 0.25f * h, 2.0f * h, 4.0f * h};

    for (int repetition = 0; repetition < 100; ++repetition)
    {
        // A negative size fails here with the library's length error.
        std::vector<float> src(static_cast<std::size_t>(blockSize), 1.0f);
        // The output starts at minus infinity, so a sample the ramp leaves unwritten cannot equal
        // the 1.0 of the source.
        std::vector<float> rmp(static_cast<std::size_t>(blockSize), -std::numeric_limits<float>::infinity());

        // Standing still at full scale passes the signal through bit for bit.
        for (bool scale : {false, true})
        {
            const float zeroLoudness = linearToLevel(scale, 1.0f);
            ramp.process(scale, src.data(), rmp.data(), blockSize, zeroLoudness, 0.0f, zeroLoudness);
            const float rmpActual = ramp.getCurrentLevel();
            LOUDNESS_EXPECT(rmpActual == zeroLoudness);
            for (std::size_t i = 0; i < src.size(); ++i)
                LOUDNESS_EXPECT(src[i] == rmp[i]);
        }

        // A falling ramp lands exactly on its target after one block.
        for (bool scale : {false, true})
        {
            const float zeroLoudness = linearToLevel(scale, 1.0f);
            for (float slope : slopes)
            {
                // Computed from the very slope that is passed in, so start, slope and target
                // agree. Only the returned end level is compared here, not the samples.
                const float targetLoud = static_cast<float>(blockSize) * slope + zeroLoudness;
                const float rmpOutLoudness = ramp.process(scale, src.data(), rmp.data(), blockSize, zeroLoudness, slope,
                                                          targetLoud);
                LOUDNESS_EXPECT(rmpOutLoudness == targetLoud);
            }
        }
    }
}

//==============================================================================
void LoudnessTest::runBallisticsTest(int loudnessType, bool instant, bool throwOnFailure, bool keepRateMode,
                                     float ratio)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;

    // With throwOnFailure the first failed check leaves the run by exception, even from inside the
    // readTimeline callback; runRateTest relies on this to recognise a run that had to fail.
    auto failWithMessage = [&throwOnFailure](bool ok, const std::string& message) {
        if (ok)
            return;
        if (throwOnFailure)
            throw BallisticsFailure{};
        LOUDNESS_EXPECT_TEXT(false, message);
    };

    const int type = loudnessType == LOUDNESS_TYPE_CURRENT ? getInt(I::loudnessTypeV2) : loudnessType;
    const bool peakType = PluginParams::isPeakType(type);
    // The source range -40 to 0 maps onto -40 to this ceiling: ratio 2 gives -20, ratio 0.8 gives
    // 10. A ratio of 1 makes both ranges equal and leaves no correction to measure.
    const float targetCeiling = 40.0f / ratio - 40.0f;

    // The loudness window in ms and the 400 ms blocks it spans.
    float windowMs = 0.0f;
    switch (type)
    {
        case 0:
        case 5: windowMs = 400.0f; break;
        case 1:
        case 6:
        case 10:
        case 11: windowMs = 3000.0f; break;
        case 2:
        case 7: windowMs = 300.0f; break;
        default: windowMs = static_cast<float>(getBlockSizeSamples()) * 1000.0f / getSampleRate(); break;
    }
    // 3000 ms spans 7.5 blocks, rounded up to 8; 400 ms and 300 ms both give 1.
    const float blocks = std::ceil(windowMs / 400.0f);

    // Timed: the whole run (blocks x 30 s of fixture) less one window, in the acting direction;
    // the other direction never moves.
    if (!keepRateMode)
        setInt(I::rateMode, 0, false);
    if (instant)
    {
        setInt(I::attackUnits, 0, false);
        setFloat(F::attack, 0.0f, false);
        setInt(I::releaseUnits, 0, false);
        setFloat(F::release, 0.0f, false);
    }
    else
    {
        // A 400 ms window gives 30000 - 400 = 29600 ms; a 3000 ms window gives 8 x 30000 - 3000 =
        // 237000 ms.
        const float runMs = 30000.0f * blocks - windowMs;
        const bool compressing = ratio > 1.0f;
        setInt(I::attackUnits, 1, false);
        setFloat(F::attackMs, compressing ? runMs : std::numeric_limits<float>::infinity(), false);
        setInt(I::releaseUnits, 1, false);
        setFloat(F::releaseMs, compressing ? std::numeric_limits<float>::infinity() : runMs, false);
        if (peakType)
        {
            setFloat(F::blockSizeMs, 400.0f, false);
            setInt(I::blockSizeUnits, 1, false);
        }
    }

    // The expected values come from the engine's own curve, so the run judges how the measurements
    // follow it, not whether its shape is right.
    auto curve = [this](float level) { return compressLoudness(level, level, nullptr, 0.0f); };

    for (int ballisticsType = 0; ballisticsType < 4; ++ballisticsType)
    {
        setInt(I::ballisticsType, ballisticsType, false);
        setInt(I::loudnessTypeV2, type, false);
        const bool peakRanges = PluginParams::isPeakType(getInt(I::loudnessTypeV2));
        setFloat(peakRanges ? F::sourceMinDBFS : F::sourceMinLUFS, -40.0f, false);
        setFloat(peakRanges ? F::sourceMaxDBFS : F::sourceMaxLUFS, 0.0f, false);
        setFloat(peakRanges ? F::targetMinDBFS : F::targetMinLUFS, -40.0f, false);
        setFloat(peakRanges ? F::targetMaxDBFS : F::targetMaxLUFS, targetCeiling, false);

        // Six passes of the five-second fixture make the 30 s per block that runMs counts on: 6
        // passes for one block, 48 for eight.
        const bool read = readFile(pink_noise_5s, false, static_cast<int>(6.0f * blocks), 0.0f, 0, true, 0.0f, false,
                                   true, false);
        failWithMessage(read, "readFile completed");

        readTimeline([&](const LoudnessTimeline& timelineMeasurements) {
            // The reference readings of every channel the engine measured: inM is the metered
            // input, the curve's correction is measured against it.
            auto expectRelativeError = [&failWithMessage](float inM, float a, float b, float tolerance) {
                // The error is a share of the correction from inM to the expected value a: inM at
                // -20 and a at -30 make 10, so a tolerance of 0.01 admits misses below 0.1.
                // Written as tolerance > error, the check also fails on NaN.
                failWithMessage(tolerance > std::abs(a - b) / std::abs(inM - a), "value");
            };
            const int n = PluginParams::isPerChannelType(type) ? timelineMeasurements.getChannelCount(type) : 1;
            for (int c = 0; c < n; ++c)
            {
                const float src = avgSourceMeasurements[type][c];
                const float tgt = avgTargetMeasurements[type][c];
                const float out = avgOutputMeasurements[type][c];
                const float inM = inputMeasurements[type][c];
                const float outM = outputMeasurements[type][c];

                // A correction of more than 3 is demanded first, because the relative errors
                // divide by a distance of this kind and would swell if it were small.
                failWithMessage(std::abs(curve(inM) - inM) > 3.0f, "value");
                expectRelativeError(inM, curve(src), tgt, 0.01f);
                if (instant)
                {
                    expectRelativeError(inM, curve(src), out, 0.01f);
                    expectRelativeError(inM, curve(inM), outM, 0.01f);
                }
                else if (!peakType)
                {
                    // The gain is meant to move from none to the full correction over the run, so
                    // its average lies about halfway: src at -20 and tgt at -30 give -25. Timed
                    // peak types skip this and have only their target checked.
                    const float mid = src + (tgt - src) * 0.5f;
                    const float tolerance = ballisticsType < 2 ? 0.3f : 0.2f;
                    expectRelativeError(inM, mid, out, tolerance);
                    expectRelativeError(inM, mid, outM, tolerance);
                }
            }
        });
    }
}

void LoudnessTest::runAttackMsTest(int loudnessType)
{
    runBallisticsTest(loudnessType, false, false, false, 2.0f);
    checkMsDuration(PluginParamInt::attackUnits, PluginParamFloat::attackMs, &Loudness::getAttack,
                    "getAttack() == expected");
}

void LoudnessTest::runReleaseMsTest(int loudnessType)
{
    // Ratio 0.8 puts the target ceiling at 10, above the source's 0, so the gain rises and the
    // release is the timed direction; the attack test uses 2 for the opposite.
    runBallisticsTest(loudnessType, false, false, false, 0.8f);
    checkMsDuration(PluginParamInt::releaseUnits, PluginParamFloat::releaseMs, &Loudness::getRelease,
                    "getRelease() == expected");
}

void LoudnessTest::runAttackBeatsTest()
{
    checkBeatsDuration(PluginParamInt::attackUnits, PluginParamFloat::attackBeatsNum, PluginParamFloat::attackBeatsDen,
                       &Loudness::getAttack, "getAttack() == expected");
}

void LoudnessTest::runReleaseBeatsTest()
{
    checkBeatsDuration(PluginParamInt::releaseUnits, PluginParamFloat::releaseBeatsNum,
                       PluginParamFloat::releaseBeatsDen, &Loudness::getRelease, "getRelease() == expected");
}

// Writes each swept case through the given parameter ids and compares the duration read back; read
// is a member pointer, so one sweep serves attack and release alike.
void LoudnessTest::checkLookaheadDuration(int unitsParam, int percentParam, DurationReading read, const char* text)
{
    sweepLookaheadCases([=, this](float rate, float lookaheadMs, float percent, int expected) {
        setInt(unitsParam, 3, false);
        setSampleRate(std::max(rate, 1.0f));
        setFloat(percentParam, percent, false);
        setInt(PluginParamInt::lookaheadBudgetUnits, 1, false);
        setFloat(PluginParamFloat::lookaheadBudgetMs, lookaheadMs, false);
        setFloat(PluginParamFloat::lookaheadMsV2, lookaheadMs, false);
        LOUDNESS_EXPECT_TEXT((this->*read)() == expected, text);
    });
}

void LoudnessTest::runAttackLookaheadTest()
{
    checkLookaheadDuration(PluginParamInt::attackUnits, PluginParamFloat::attackLookaheadPercent, &Loudness::getAttack,
                           "getAttack() == expected");
}

void LoudnessTest::runReleaseLookaheadTest()
{
    checkLookaheadDuration(PluginParamInt::releaseUnits, PluginParamFloat::releaseLookaheadPercent,
                           &Loudness::getRelease, "getRelease() == expected");
}

void LoudnessTest::runLevelerGateBallisticsTest()
{
    // The leveler's gate has no ballistics to check in any product yet.
    LOUDNESS_EXPECT(false);
}

void LoudnessTest::runRateTest(int loudnessType)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;

    setInt(I::responseMode, 1, false);
    // With rateMode 0 these zero rates must have no effect, so the first run is expected to follow
    // the curve.
    setFloat(F::attackRate, 0.0f, false);
    setFloat(F::releaseRate, 0.0f, false);
    setInt(I::rateMode, 0, false);
    // keepRateMode is true in all three runs, because runBallisticsTest would otherwise set
    // rateMode back to 0.
    runBallisticsTest(loudnessType, true, false, true, 2.0f);
    clearOptimization();

    // A fixed rate of 0 must keep the gain from following the curve: the run has to fail, and
    // only a failed check of the run counts as that.
    setInt(I::rateMode, 2, false);
    bool threw = false;
    try
    {
        runBallisticsTest(loudnessType, true, true, true, 2.0f);
    }
    catch (const BallisticsFailure&)
    {
        threw = true;
    }
    LOUDNESS_EXPECT_TEXT(threw, "throw failure");

    // rateMode stays at 2 while the rates go from 0 to infinity, so this run must follow the curve
    // again, which ties the failure before it to the rate itself. The clearing comes first because
    // the previous run may have been left midway.
    clearOptimization();
    setFloat(F::attackRate, std::numeric_limits<float>::infinity(), false);
    setFloat(F::releaseRate, std::numeric_limits<float>::infinity(), false);
    runBallisticsTest(loudnessType, true, false, true, 2.0f);
}
