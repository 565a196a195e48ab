/*
 * Drives the engine with the fixture and compares what it measures with planted numbers or with
 * another run. The distribution case is one long chain on a single engine: analyse, plant source
 * bounds, derive distribution bounds, optimise twice, then read again for each loudness type with
 * a narrowed window. Its stages share the engine's parameters and range caches, so their order
 * matters. The analysis case keeps a copy of one run's timeline and holds two differently
 * configured runs against it.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_loudness/timeline/LoudnessRangeRows.h"

#include <array>
#include <cmath>
#include <string>

// Cases of the engine's whole-file analysis and of the distribution machinery on the pink-noise
// fixture. Both read the fixture through the whole-file analysis, which fills the Source spectra
// and not the loudness timeline: in this product their reads fail at the timeline's block count.

namespace
{
// Values of "distributionType" (0 Uniform and 1 Normal need no name here).
constexpr int referenceDistributionType = 2;
constexpr int sourceDistributionType = 3;

// Every pair of the two timelines, compared value by value; a NaN never equals.
bool sameCell(const float* a, const float* b)
{
    // A missing cell matches nothing, not even another missing cell, so a lookup that fails in
    // both timelines still counts as a difference.
    if (a == nullptr || b == nullptr)
        return false;
    // Equality here is that of float values: two infinities of the same sign match, and so do 0.0
    // and -0.0.
    for (int k = 0; k < LoudnessTimeline::fieldCount; ++k)
        if (!(a[k] == b[k]))
            return false;
    return true;
}

// Both timelines hold the same number of cells and every cell is equal value by value.
bool sameCells(const LoudnessTimeline& a, const LoudnessTimeline& b)
{
    // The loops below take their bounds from a alone, so this count is what notices extra cells in
    // b. Two timelines without blocks pass once their counts agree.
    if (a.getMeasurementCount() != b.getMeasurementCount())
        return false;
    for (int block = 0; block < a.getBlockCount(); ++block)
        for (int type : LoudnessTimeline::typeOrder)
            for (int channel = 0; channel < a.getChannelCount(type); ++channel)
                if (!sameCell(a.findCell(block, type, channel), b.findCell(block, type, channel)))
                    return false;
    return true;
}
} // namespace

// Picks the rows and the reader that belong to the bound, then applies both inside the
// editAnalysisRanges callback, whose float becomes the result.
float LoudnessTest::getCacheBound(CacheBound bound, int type)
{
    using Rows = LoudnessRangeRows::Rows LoudnessOptimizationState::*;
    struct Reading
    {
        Rows rows;
        float (*read)(const LoudnessRangeRows::Rows&, int, int);
    };
    // In the order of CacheBound.
    static constexpr std::array<Reading, 6> readings{{
        {&LoudnessOptimizationState::sourceRanges, &LoudnessRangeRows::minimum},
        {&LoudnessOptimizationState::sourceRanges, &LoudnessRangeRows::maximum},
        {&LoudnessOptimizationState::distributionRanges, &LoudnessRangeRows::minimum},
        {&LoudnessOptimizationState::distributionRanges, &LoudnessRangeRows::maximum},
        {&LoudnessOptimizationState::distributionCentres, &LoudnessRangeRows::minimum},
        {&LoudnessOptimizationState::distributionCentres, &LoudnessRangeRows::maximum},
    }};
    // The enum value is the index, so CacheBound and the table must keep the same order and
    // length. Value 3, for example, picks distributionRanges with the maximum reader.
    const Reading reading = readings[static_cast<std::size_t>(bound)];
    return editAnalysisRanges(
        [reading, type](LoudnessOptimizationState& r) { return reading.read(r.*(reading.rows), type, -1); });
}

int LoudnessTest::getSrcChannelCount(int type) const
{
    if (type != LOUDNESS_TYPE_CURRENT && PluginParams::isChannelLinked(type))
        return 1;
    return getPreparedInputCount();
}

bool LoudnessTest::loadReferenceDistribution([[maybe_unused]] const char* file)
{
    return false;
}

// distributionType decides whether the reference block runs and how the closing sweep judges the
// averages; distributionLoudness is used only in that sweep, as the centre of the window.
void LoudnessTest::runDistributionLoudnessTest(int distributionType, float distributionLoudness)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;
    constexpr int loudnessType = LOUDNESS_TYPE_MOMENTARY;
    constexpr float referenceTargetTolerance = 1.5f;
    constexpr float referenceOutputTolerance = 3.0f;
    constexpr float outputMaxErr = 0.25f;

    setFloat(F::sourceMinPercentile, 0.0f, false);
    setFloat(F::sourceMaxPercentile, 100.0f, false);

    LOUDNESS_EXPECT(readFile(pink_noise_5s, true, 12, 0.0f, 0, true, 0.0f, true));
    // The state can still read analyzing when the read has returned, so it is stopped before
    // isAnalyzed is asked.
    if (getOptimizationState() == LoudnessOptimizationState::analyzing)
        setStopped();
    LOUDNESS_EXPECT(isAnalyzed());

    setInt(I::distributionType, distributionType, false);
    setFloat(F::distributionSkew, 0.0f, false);
    setInt(I::ballisticsType, 3, false);

    if (distributionType == referenceDistributionType)
    {
        LOUDNESS_EXPECT_TEXT(loadReferenceDistribution(pink_noise_5s),
                             "Loudness::loadReferenceDistribution(pink_noise_5s)");
        LOUDNESS_EXPECT_TEXT(hasReferenceDistributionForAnalysis(), "Loudness::hasReferenceDistributionForAnalysis()");
        {
            // A second engine (the fixture's kind, which answers the same queries).
            LoudnessTest migratedLoudness(getGroupIndex());
            // This engine has loaded no reference itself, so a yes below has to come from what the
            // copy carried over.
            migratedLoudness.copyStateFrom(this, false);
            LOUDNESS_EXPECT(migratedLoudness.hasReferenceDistributionForAnalysis());

            const int type = getInt(I::loudnessTypeV2);
            const float distributionMinPrevious = getDistributionCacheMin(type);
            const float distributionRangePrevious = getDistributionCacheRange(type);
            const float sourceMinPercentile = getFloat(F::sourceMinPercentile);
            setFloat(F::sourceMinPercentile, std::min(sourceMinPercentile + 25.0f, 100.0f), false);
            const float distributionMin = getDistributionCacheMin(type);
            const float distributionRange = getDistributionCacheRange(type);
            // Cutting off the quiet end must lift the minimum and narrow the range, each by more
            // than LOUDNESS_INC_UI; a change of exactly that size fails.
            LOUDNESS_EXPECT(distributionMin > distributionMinPrevious + LOUDNESS_INC_UI);
            LOUDNESS_EXPECT(distributionRange < distributionRangePrevious - LOUDNESS_INC_UI);
            // Put back so that the later stages see the same percentile whether or not this block
            // ran.
            setFloat(F::sourceMinPercentile, sourceMinPercentile, false);
        }
    }

    setFloat(F::attack, 0.0f, false);
    setFloat(F::release, 0.0f, false);
    // The planted bounds go into channels 0 and 1, so both must exist.
    LOUDNESS_EXPECT(getSrcChannelCount(loudnessType) >= 2);

    // A known source cache: the distribution cache derived from it is fixed whatever the type.
    editAnalysisRanges([](LoudnessOptimizationState& ranges) {
        // Channel 0 spans -31 to -21 and channel 1 spans -27 to -11. The lowest minimum and the
        // highest maximum lie in different channels, so a reading that looked at one channel alone
        // could not pass both checks below.
        LoudnessRangeRows::setMinimum(ranges.sourceRanges, loudnessType, 0, -31.0f);
        LoudnessRangeRows::setMaximum(ranges.sourceRanges, loudnessType, 0, -21.0f);
        LoudnessRangeRows::setMinimum(ranges.sourceRanges, loudnessType, 1, -27.0f);
        LoudnessRangeRows::setMaximum(ranges.sourceRanges, loudnessType, 1, -11.0f);
    });
    LOUDNESS_EXPECT_TEXT(LoudnessParams::equal(getSourceCacheMin(loudnessType), -31.0f, LOUDNESS_INC),
                         "LoudnessParams::equal(Loudness::getSourceCacheMin(loudnessType), -31.0f, LOUDNESS_INC)");
    LOUDNESS_EXPECT_TEXT(LoudnessParams::equal(getSourceCacheMax(loudnessType), -11.0f, LOUDNESS_INC),
                         "LoudnessParams::equal(Loudness::getSourceCacheMax(loudnessType), -11.0f, LOUDNESS_INC)");

    // Derives the distribution cache from the source bounds just planted; without this step the
    // four checks after it would read older values.
    applyOptimizedRanges(0, -1);
    LOUDNESS_EXPECT_TEXT(
        LoudnessParams::equal(getDistributionCacheMin(loudnessType), -31.0f, LOUDNESS_INC),
        "LoudnessParams::equal(Loudness::getDistributionCacheMin(loudnessType), -31.0f, LOUDNESS_INC)");
    LOUDNESS_EXPECT_TEXT(
        LoudnessParams::equal(getDistributionCacheMax(loudnessType), -11.0f, LOUDNESS_INC),
        "LoudnessParams::equal(Loudness::getDistributionCacheMax(loudnessType), -11.0f, LOUDNESS_INC)");
    // -21 is the midpoint of -31 and -11, expected with the skew set to 0 above; the range check
    // after it expects their difference, -11 - (-31) = 20.
    LOUDNESS_EXPECT_TEXT(
        LoudnessParams::equal(getDistributionCacheLoudness(loudnessType), -21.0f, LOUDNESS_INC),
        "LoudnessParams::equal(Loudness::getDistributionCacheLoudness(loudnessType), -21.0f, LOUDNESS_INC)");
    LOUDNESS_EXPECT_TEXT(
        LoudnessParams::equal(getDistributionCacheRange(loudnessType), 20.0f, LOUDNESS_INC),
        "LoudnessParams::equal(Loudness::getDistributionCacheRange(loudnessType), 20.0f, LOUDNESS_INC)");

    // The normal and the parallel optimisation must give bit-identical timelines.
    const auto keepGoing = [](float) { return true; };
    startOptimizing(true, false, keepGoing);
    getGuardedVector();
    // Stored apart from the engine, because both results must exist side by side once the second
    // run has finished.
    const LoudnessTimeline timelineMeasurementsNormal = copyTimeline();
    waitForOptimization();
    setOptimizationState(OptimizationStates::stopped);
    startOptimizing(true, true, keepGoing);
    getGuardedVector();
    const LoudnessTimeline timelineMeasurementsParallel = copyTimeline();

    const int blockCount = timelineMeasurementsNormal.getBlockCount();
    LOUDNESS_EXPECT(blockCount == timelineMeasurementsParallel.getBlockCount());
    for (int block = 0; block < blockCount; ++block)
    {
        for (int type : LoudnessTimeline::typeOrder)
        {
            const int channelCount = timelineMeasurementsNormal.getChannelCount(type);
            LOUDNESS_EXPECT_TEXT(channelCount == timelineMeasurementsParallel.getChannelCount(type),
                                 "channelCount == timelineMeasurementsParallel.getChannelCount(loudnessType)");
            for (int channel = 0; channel < channelCount; ++channel)
                LOUDNESS_EXPECT_TEXT(sameCell(timelineMeasurementsNormal.findCell(block, type, channel),
                                              timelineMeasurementsParallel.findCell(block, type, channel)),
                                     "timelineMeasurementNormal == timelineMeasurementParallel");
        }
    }
    LOUDNESS_EXPECT_TEXT(sameCells(timelineMeasurementsNormal, timelineMeasurementsParallel),
                         "timelineMeasurementsNormal == timelineMeasurementsParallel");

    // A distribution narrowed to +-1 LU around distributionLoudness pulls target and output there.
    const float maxPercentErr = distributionType == sourceDistributionType ? 0.15f : 0.02f;
    const auto expectPercent = [](float percentErr, float maxErr) { LOUDNESS_EXPECT(percentErr <= maxErr); };
    for (int type : LoudnessTimeline::typeOrder)
    {
        setInt(I::loudnessTypeV2, type, false);
        // A distributionLoudness of -20 gives a window from -21 to -19. It is set before the read
        // so that the new measurements are made with it.
        editAnalysisRanges([distributionLoudness](LoudnessOptimizationState& ranges) {
            LoudnessRangeRows::fillMinima(ranges.distributionRanges, LOUDNESS_TYPE_CURRENT,
                                          distributionLoudness - 1.0f);
            LoudnessRangeRows::fillMaxima(ranges.distributionRanges, LOUDNESS_TYPE_CURRENT,
                                          distributionLoudness + 1.0f);
        });
        LOUDNESS_EXPECT(readFile(pink_noise_5s, false, 12));

        readTimeline([&](const LoudnessTimeline& engineTimeline) {
            const LoudnessTimeline measured = engineTimeline;
            averageMeasurementsByType(measured);
            const int channels = PluginParams::isPerChannelType(type) ? measured.getChannelCount(type) : 1;
            for (int channel = 0; channel < channels; ++channel)
            {
                const float source = inputMeasurements[type][channel];
                const float avgTarget = avgTargetMeasurements[type][channel];
                const float avgOutput = avgOutputMeasurements[type][channel];
                if (distributionType == referenceDistributionType)
                {
                    // The output check below is relative to avgTarget, and two infinities of the
                    // same sign would satisfy it, so infinities get checks of their own.
                    LOUDNESS_EXPECT(!std::isinf(avgTarget));
                    LOUDNESS_EXPECT(!std::isinf(avgOutput));
                    LOUDNESS_EXPECT(avgTarget >= distributionLoudness - referenceTargetTolerance
                                    && avgTarget <= distributionLoudness + referenceTargetTolerance);
                    // The limit follows the measured target, not distributionLoudness: with -20
                    // asked for, a target of -18.5 passes and then admits outputs up to -15.5.
                    LOUDNESS_EXPECT(avgOutput >= avgTarget - referenceOutputTolerance
                                    && avgOutput <= avgTarget + referenceOutputTolerance);
                }
                else
                {
                    // A source at -30 and a distributionLoudness of -20 give a distance of 10, so
                    // the target may miss by 0.2 (1.5 for the source type) and the output by 2.5.
                    // A source already at distributionLoudness makes the quotient infinite or NaN,
                    // and neither passes the <= in expectPercent.
                    const float distance = std::abs(source - distributionLoudness);
                    expectPercent(std::abs(distributionLoudness - avgTarget) / distance, maxPercentErr);
                    expectPercent(std::abs(distributionLoudness - avgOutput) / distance, outputMaxErr);
                }
            }
        });
    }
}

// Takes the timeline of one run as the reference, then repeats the read with its second and last
// arguments flipped, first with analyzeAll on and then off, which is also how the engine is left.
void LoudnessTest::runFastAnalyzeTest()
{
    const char* filename = pink_noise_5s;
    constexpr int loopCount = 6;

    LOUDNESS_EXPECT(readFile(filename, false, loopCount, 0.0f, 0, true, 0.0f, true, true, true));
    LOUDNESS_EXPECT(unchanged());
    getGuardedVector();
    const LoudnessTimeline normalLoudnessTimeline = copyTimeline();

    for (bool analyzeAll : {true, false})
    {
        setAnalyzeAll(analyzeAll);
        LOUDNESS_EXPECT(readFile(filename, true, loopCount, 0.0f, 0, true, 0.0f, true, true, false));
        LOUDNESS_EXPECT(unchanged());
        getGuardedVector();
        const LoudnessTimeline fastLoudnessTimeline = copyTimeline();
        // Type 13 compares all twelve loudness types.
        if (analyzeAll)
        {
            LOUDNESS_EXPECT_TEXT(
                fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_CURRENT, LOUDNESS_INC, true),
                "fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true)");
        }
        else
        {
            // With analyzeAll off some type has to differ, or the switch would have made no
            // difference; the check after this one still holds the selected type to LOUDNESS_INC.
            LOUDNESS_EXPECT_TEXT(
                !fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_CURRENT, LOUDNESS_INC, true),
                "!fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true)");
            LOUDNESS_EXPECT_TEXT(
                fastLoudnessTimeline.equal(normalLoudnessTimeline, getInt(PluginParamInt::loudnessTypeV2), LOUDNESS_INC,
                                           true),
                "fastLoudnessTimeline.equal(normalLoudnessTimeline, getLoudnessType(), LOUDNESS_INC, true)");
        }
    }
}
