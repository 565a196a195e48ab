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
    for (int type : LoudnessTimeline::typeOrder)
        rows.push_back({"CompressionCurve_" + std::to_string(type), 6,
                        [type](LoudnessTest& t) { t.runCompressionCurveTest(type); }, ""});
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
                            + " max null error 0.000000; processing must change the fixture for the bypass check to mean anything"});
    }
    for (int type : {0, 3, 5, 8})
    {
        // Block processing leaves the timeline without channels: the per-channel types fail at
        // the channel count, the linked ones compare two empty averages.
        rows.push_back({"Atmos_" + std::to_string(type), 7, [type](LoudnessTest& t) { t.runAtmosTest(type); },
                        PluginParams::isChannelLinked(type) ? ""
                                                            : "channelCount == (PluginParams::isChannelLinked(loudnessTypeActive) ? 1 : 8)"});
    }
    return rows;
}

class GroupCaseTest : public InFixtureFolder, public ::testing::WithParamInterface<GroupCase>
{
};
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
