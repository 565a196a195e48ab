#include "LoudnessTestSupport.h"

#include "qel_common/tests/PluginTests.h"

#include <set>
#include <utility>
#include <vector>

// The product's registered cases, run in this process on the message thread (the standalone
// application runs them through the harness in CI): each must pass on a fresh fixture.
namespace
{
struct RegisteredCase
{
    const char* name;
    int group;
    void (*run)(LoudnessTest&);
};

const RegisteredCase registeredCases[] = {
    {"Null", 0, [](LoudnessTest&) {}},
    {"LoudnessTimeline", 28, [](LoudnessTest& t) { t.runLoudnessTimelineTest(); }},
    {"Blocksize-base", 19, [](LoudnessTest& t) { t.runBlocksizeTest(); }},
    {"Blocksize-ms", 20, [](LoudnessTest& t) { t.runBlocksizeMsTest(); }},
    {"Blocksize-beats", 21, [](LoudnessTest& t) { t.runBlocksizeBeatsTest(); }},
    {"Latency", 29, [](LoudnessTest& t) { t.runLatencyTest(); }},
    {"Discontinuity", 30, [](LoudnessTest& t) { t.runDiscontinuityTest(); }},
    {"AudioProcessorState", 39, [](LoudnessTest& t) { t.runAudioProcessorStateTest(); }},
};

class RegisteredCaseTest : public InFixtureFolder, public ::testing::WithParamInterface<RegisteredCase>
{};

std::string caseName(const ::testing::TestParamInfo<RegisteredCase>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
} // namespace

TEST_P(RegisteredCaseTest, PassesOnAFreshFixture)
{
    const auto& row = GetParam();
    const std::string failure = failureOf([&row] {
        LoudnessTest fixture(row.group);
        row.run(fixture);
    });
    EXPECT_EQ(failure, "");
}

INSTANTIATE_TEST_SUITE_P(Product, RegisteredCaseTest, ::testing::ValuesIn(registeredCases), caseName);

namespace
{
// Records what a registration queues; its pool is stopped first, so nothing runs.
class QueueRecorder : public PluginTests
{
public:
    explicit QueueRecorder(const std::string& filter) : PluginTests(options(filter)) { stopJobs(); }
    ~QueueRecorder() override { stopJobs(); }

    int addTest(std::string group, std::string name) override
    {
        queued.emplace_back(std::move(group), std::move(name));
        return static_cast<int>(queued.size());
    }

    std::vector<std::pair<std::string, std::string>> queued;

private:
    static PluginTestOptions options(const std::string& filter)
    {
        PluginTestOptions o;
        o.threadCount = 1;
        o.testNameFilter = filter;
        return o;
    }
};
} // namespace

TEST(LoudnessTestRegistration, QueuesTheProductGroupsAfterTheFrameworkInOrder)
{
    QueueRecorder recorder("");
    LoudnessTest::startAllTests(&recorder);

    // The framework's cases come right after "Null"; the product's follow in this order.
    const std::vector<std::pair<std::string, std::string>> productTail{{"LoudnessTimeline", "LoudnessTimeline"},
                                                                       {"Blocksize test", "Blocksize-base"},
                                                                       {"Blocksize test (ms)", "Blocksize-ms"},
                                                                       {"Blocksize test (beats)", "Blocksize-beats"},
                                                                       {"Latency", "Latency"},
                                                                       {"Discontinuity", "Discontinuity"},
                                                                       {"AudioProcessorState", "AudioProcessorState"}};
    ASSERT_GE(recorder.queued.size(), 1 + productTail.size());
    EXPECT_EQ(recorder.queued.front(), std::make_pair(std::string("Null test"), std::string("Null")));
    const std::vector<std::pair<std::string, std::string>> tail(
        recorder.queued.end() - static_cast<long>(productTail.size()), recorder.queued.end());
    EXPECT_EQ(tail, productTail);
    // Null, the framework's eight (SQLite runs at once on the queuing thread) and the product's
    // seven: the sixteen results of a full run.
    EXPECT_EQ(recorder.queued.size(), 16u);
}

TEST(LoudnessTestRegistration, NameFilterKeepsOnlyMatchingCases)
{
    QueueRecorder blocksize("Blocksize");
    for (const int group : {LoudnessTest::groupBlocksize, LoudnessTest::groupBlocksizeMs,
                            LoudnessTest::groupBlocksizeBeats, LoudnessTest::groupNull, LoudnessTest::groupLatency})
        LoudnessTest::startGroup(&blocksize, group);
    const std::vector<std::pair<std::string, std::string>> expected{{"Blocksize test", "Blocksize-base"},
                                                                    {"Blocksize test (ms)", "Blocksize-ms"},
                                                                    {"Blocksize test (beats)", "Blocksize-beats"}};
    EXPECT_EQ(blocksize.queued, expected);
}

// The optimisation group: the two export cases by their layout, the nine optimisation cases by
// fixture (outer) and distribution type (inner), the reference distribution left out.
TEST(LoudnessTestRegistration, OptimizationGroupQueuesItsCasesInOrder)
{
    struct Filter
    {
        std::string filter;
        std::vector<std::string> names;
    };
    const std::vector<Filter> filters{
        {"Customer crash export",
         {"Customer crash export suspension (native mono)",
          "Customer crash export suspension (resampled stereo, compensation)"}},
        {"distributionType",
         {"Optimization (drum_loop, distributionType: Uniform distribution)",
          "Optimization (drum_loop, distributionType: Normal distribution)",
          "Optimization (drum_loop, distributionType: Source distribution)",
          "Optimization (white_noise_with_gain_ramp, distributionType: Uniform distribution)",
          "Optimization (white_noise_with_gain_ramp, distributionType: Normal distribution)",
          "Optimization (white_noise_with_gain_ramp, distributionType: Source distribution)",
          "Optimization (atmos71, distributionType: Uniform distribution)",
          "Optimization (atmos71, distributionType: Normal distribution)",
          "Optimization (atmos71, distributionType: Source distribution)"}},
        {"Reference distribution", {}},
    };
    for (const auto& [filter, names] : filters)
    {
        QueueRecorder recorder(filter);
        LoudnessTest::startOptimizationTests(&recorder);
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& name : names)
            expected.emplace_back("Optimization", name);
        EXPECT_EQ(recorder.queued, expected) << filter;
    }
}

TEST(LoudnessTestRegistration, GroupNamesCoverExactlyZeroToFortyOne)
{
    const std::vector<std::pair<int, std::string>> rows{{-1, ""},
                                                        {0, "Null test"},
                                                        {19, "Blocksize test"},
                                                        {29, "Latency"},
                                                        {32, "Export"},
                                                        {39, "AudioProcessorState"},
                                                        {41, "True Peak Limiting"},
                                                        {42, ""},
                                                        {1000, ""}};
    for (const auto& [group, name] : rows)
        EXPECT_EQ(std::string(LoudnessTest::getGroupName(group)), name) << "group " << group;

    std::set<std::string> distinct;
    for (int group = 0; group < LoudnessTest::groupCount; ++group)
        distinct.insert(LoudnessTest::getGroupName(group));
    EXPECT_EQ(distinct.size(), 42u) << "every group has a name of its own";
}
