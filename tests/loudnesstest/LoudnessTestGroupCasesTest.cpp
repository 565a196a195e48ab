#include "LoudnessTestSupport.h"

#include <sstream>

// The cases of the groups the product's registration does not queue (developer runs and CI queue
// them by name). Each row states the expected outcome: a pass, or the expression at which the
// case must fail in this product and why.
namespace
{
struct GroupCase
{
    std::string name;
    int group;
    std::function<void(LoudnessTest&)> run;
    std::string failsAt; // empty: passes
};

std::vector<GroupCase> groupCases()
{
    std::vector<GroupCase> rows{
        {"Ebur128Test", 1, [](LoudnessTest& t) { t.runEburTest(); }, ""},
        {"LoudnessChannelLayoutTest", 2, [](LoudnessTest& t) { t.runLoudnessChannelLayoutTest(); }, ""},
        {"LoudnessMeterTest", 2, [](LoudnessTest& t) { t.runLoudnessMeterTest(); }, ""},
        // No group queues it; the engine holds no meter for the ratio display.
        {"MeterPeakRatio", 2, [](LoudnessTest& t) { t.runMeterPeakRatioTest(); },
         "actualMeter != nullptr (the engine holds no peak-ratio meter)"},
    };
    // One per-channel and one linked type of each unit family here; the standalone group run
    // covers all ten.
    rows.push_back({"LookaheadBudgetBase", 22, [](LoudnessTest& t) { t.runLookaheadBudgetTest(); }, ""});
    rows.push_back({"LookaheadBudgetMs", 23, [](LoudnessTest& t) { t.runLookaheadBudgetMsTest(); }, ""});
    rows.push_back({"LookaheadBudgetBeats", 24, [](LoudnessTest& t) { t.runLookaheadBudgetBeatsTest(); }, ""});
    // Queued by no group. This engine does not read "outputType": the output is the delayed input
    // in both variants, so the Normal variant fails at its own check.
    for (bool delayed : {false, true})
    {
        const std::string word = delayed ? " delayed" : "";
        rows.push_back({std::string("StartupBypass") + (delayed ? "Delayed" : ""), 0,
                        [delayed](LoudnessTest& t) { t.runStartupBypassTest(true, delayed); }, ""});
        rows.push_back({std::string("StartupNormal") + (delayed ? "Delayed" : ""), 0,
                        [delayed](LoudnessTest& t) { t.runStartupBypassTest(false, delayed); },
                        "Prismeter" + word
                            + " max null error 0.000000; processing must change the fixture for the bypass check to "
                              "mean anything"});
    }
    for (int type : {0, 3, 5, 8})
    {
        // Block processing leaves the timeline without channels: the per-channel types fail at
        // the channel count, the linked ones compare two empty averages.
        rows.push_back({"Atmos_" + std::to_string(type), 7, [type](LoudnessTest& t) { t.runAtmosTest(type); },
                        PluginParams::isChannelLinked(type)
                            ? ""
                            : "channelCount == (PluginParams::isChannelLinked(loudnessTypeActive) ? 1 : 8)"});
    }
    // The gain ramp and the time conversions of every unit pass; the leveler gate has nothing to
    // check yet and fails at its constant.
    for (int blockSize : {44, 32, 16384})
        rows.push_back({"RampProcessor_" + std::to_string(blockSize), 3,
                        [blockSize](LoudnessTest& t) { t.runRampProcessorTest(blockSize); }, ""});
    rows.push_back({"AttackBeats", 10, [](LoudnessTest& t) { t.runAttackBeatsTest(); }, ""});
    rows.push_back({"AttackLookahead", 11, [](LoudnessTest& t) { t.runAttackLookaheadTest(); }, ""});
    rows.push_back({"ReleaseBeats", 14, [](LoudnessTest& t) { t.runReleaseBeatsTest(); }, ""});
    rows.push_back({"ReleaseLookahead", 15, [](LoudnessTest& t) { t.runReleaseLookaheadTest(); }, ""});
    rows.push_back({"LevelerGateBallistics", 16, [](LoudnessTest& t) { t.runLevelerGateBallisticsTest(); }, "false"});
    rows.push_back(
        {"ContourResponse", 4, [](LoudnessTest& t) { t.runContourFrequencyResponseInitializationTest(); }, ""});
    rows.push_back({"LimiterLookaheadBudget", 41, [](LoudnessTest& t) { t.runLimiterLookaheadBudgetTest(); }, ""});

    // The neutral mapping leaves every loudness type's level exactly as it was.
    for (int type : {0, 3, 5, 11})
        rows.push_back({"Passthrough_" + std::to_string(type), 27,
                        [type](LoudnessTest& t) { t.runPassthroughTest(32.0f, -160.0f, 1.0f, type); }, ""});

    // No gain stage: the blocks the look-ahead should reduce come out at unity; Offset and Floor
    // with a positive look-ahead expect nothing reduced and pass.
    rows.push_back({"Lookahead_Off", 17, [](LoudnessTest& t) { t.runLookaheadTest(3, 0, -1, false); },
                    "peak0 == peakGain * 0.5f"});
    rows.push_back({"Lookahead_Offset", 17, [](LoudnessTest& t) { t.runLookaheadTest(5, 1, 0, false); }, ""});
    rows.push_back({"Lookahead_FloorNegative", 17, [](LoudnessTest& t) { t.runLookaheadTest(3, 4, -1, true); },
                    "peak0 == peakGain * 0.5f"});
    rows.push_back({"Lookahead_TrendNegative", 17, [](LoudnessTest& t) { t.runLookaheadTest(7, 8, 0, true); },
                    "peak1 == peakGain * 0.5f"});
    rows.push_back(
        {"SoftLimiting", 31, [](LoudnessTest& t) { t.runSoftLimitingTest(3, 10.0f); }, "peakDb <= thresholdDb + 0.1f"});
    rows.push_back(
        {"TruePeakLimiting", 41, [](LoudnessTest& t) { t.runTruePeakLimitingTest(1.0f); }, "truePeakDb <= ceilingDb"});
    // The per-channel types compare no timeline channel (the timeline has none) and pass; the
    // linked ones compare the empty averages of channel 0 and fail at the first relative check.
    rows.push_back(
        {"AttackInstant_0", 8, [](LoudnessTest& t) { t.runBallisticsTest(0, true, false, false, 2.0f); }, ""});
    rows.push_back(
        {"AttackInstant_5", 8, [](LoudnessTest& t) { t.runBallisticsTest(5, true, false, false, 2.0f); }, "value"});
    rows.push_back({"ReleaseMs_4", 13, [](LoudnessTest& t) { t.runReleaseMsTest(4); }, ""});
    // The rate limit: the guarded run cannot fail without a gain stage.
    rows.push_back({"Rate_2", 18, [](LoudnessTest& t) { t.runRateTest(2); }, "throw failure"});
    rows.push_back({"Rate_7", 18, [](LoudnessTest& t) { t.runRateTest(7); }, "value"});

    // The whole-file analysis fills the Source spectra, not the loudness timeline: every read
    // through it fails at the timeline's block count, before anything else is checked. So the
    // distribution cases end earlier than their own design: the Reference distribution (type 2)
    // would fail at loading its reference distribution, which this engine has none of, and the
    // Uniform, Normal and Source distributions would go on to the cache and timeline checks; here
    // all of them fail at the first read, inside readFile, and none of those checks runs.
    const std::string blockCountCheck =
        "blockCount == roundUp(lengthInSamples * args.loopCount, blockSize) / blockSize";
    for (int type : {0, 2, 3})
        rows.push_back({"Distribution_" + std::to_string(type), 25,
                        [type](LoudnessTest& t) { t.runDistributionLoudnessTest(type, -20.0f); }, blockCountCheck});
    rows.push_back({"FastAnalyze", 26, [](LoudnessTest& t) { t.runFastAnalyzeTest(); }, blockCountCheck});

    // A processor of their own: the export while suspended passes in both forms; the
    // optimisation case fails at its first limited render (no sample-peak limiter).
    for (bool resample : {false, true})
        rows.push_back({resample ? "ExportSuspensionResampled" : "ExportSuspensionNative", 37,
                        [resample](LoudnessTest& t) { t.runExportSuspensionTest(resample); }, ""});
    rows.push_back({"OptimizationDrumLoop", 37,
                    [](LoudnessTest& t) {
                        t.runOptimizationTest(drum_loop_wav, {0, 2}, juce::AudioChannelSet::mono(), true, true, 0);
                    },
                    "peakLimited <= ceilingLoudness"});

    // The file-check cases (no group queues them).
    rows.push_back({"FileCheckProfile", 0, [](LoudnessTest& t) { t.runFileCheckProfileTest(); }, ""});
    rows.push_back({"FileCheckMeasurement", 0, [](LoudnessTest& t) { t.runFileCheckMeasurementTest(); }, ""});
    rows.push_back({"FileCheckReference", 0, [](LoudnessTest& t) { t.runFileCheckReferenceTest(); }, ""});
    rows.push_back({"FileCheckFailure", 0, [](LoudnessTest& t) { t.runFileCheckFailureTest(); }, ""});
    rows.push_back({"FileCheckLayout", 0, [](LoudnessTest& t) { t.runFileCheckLayoutTest(); }, ""});
    return rows;
}

class GroupCaseTest : public InFixtureFolder, public ::testing::WithParamInterface<GroupCase>
{};
} // namespace

TEST_P(GroupCaseTest, EndsAsExpected)
{
    const auto& row = GetParam();
    const std::string failure = failureOf([&row] {
        LoudnessTest fixture(row.group);
        row.run(fixture);
    });
    if (row.failsAt.empty())
        EXPECT_EQ(failure, "");
    else
        EXPECT_EQ(failure.rfind("Test failure: " + row.failsAt + "\n", 0), 0u) << failure;
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupCaseTest, ::testing::ValuesIn(groupCases()),
                         [](const ::testing::TestParamInfo<GroupCase>& param) { return param.param.name; });

// Makeup, Hold and Bypass hold for every loudness type; the Gate check expects -50 to map to -70,
// and the engine's curve gates it to -160, so each case fails there. The four checks share one
// assertion and so one text and line: the state the failure leaves tells which one it was (the
// Gate mode, the ranges and knee the checks set rather than those of the Hold assertions, and a
// curve that fails the first Gate check there, since the first failure ends the case).
class CompressionCurveCaseTest : public InFixtureFolder, public ::testing::WithParamInterface<int>
{};

TEST_P(CompressionCurveCaseTest, FailsAtTheFirstGateCheck)
{
    using F = PluginParamFloat;
    const int type = GetParam();
    LoudnessTest fixture(6);
    const std::string failure = failureOf([&fixture, type] { fixture.runCompressionCurveTest(type); });
    EXPECT_EQ(failure.rfind("Test failure: LoudnessParams::equalUI(targetLoudnessExpected, targetLoudness)\n"
                            "  File: modules/qel_loudness/LoudnessTest/LoudnessTest\n",
                            0),
              0u)
        << failure;
    EXPECT_NE(failure.find("  Func: operator()\n"), std::string::npos) << failure;

    EXPECT_EQ(fixture.getInt(PluginParamInt::lowLevelTypeV3), 3);
    const bool peak = PluginParams::isPeakType(type);
    EXPECT_EQ(fixture.getFloat(peak ? F::sourceMinDBFS : F::sourceMinLUFS), -40.0f);
    EXPECT_EQ(fixture.getFloat(peak ? F::sourceMaxDBFS : F::sourceMaxLUFS), -20.0f);
    EXPECT_EQ(fixture.getFloat(peak ? F::targetMinDBFS : F::targetMinLUFS), -30.0f);
    EXPECT_EQ(fixture.getFloat(peak ? F::targetMaxDBFS : F::targetMaxLUFS), -10.0f);
    EXPECT_EQ(fixture.getFloat(F::knee), 0.0f);
    const float gated = fixture.compressLoudness(-50.0f, -50.0f, nullptr, 0.0f);
    EXPECT_FALSE(LoudnessParams::equalUI(-70.0f, gated)) << gated;
}

INSTANTIATE_TEST_SUITE_P(Groups, CompressionCurveCaseTest, ::testing::ValuesIn(LoudnessTimeline::typeOrder),
                         [](const ::testing::TestParamInfo<int>& param) { return std::to_string(param.param); });
