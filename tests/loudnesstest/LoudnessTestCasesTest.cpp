/*
 * Runs a table of LoudnessTest cases inside this process and checks what the registration
 * functions queue. The parameterised suite builds one LoudnessTest per table row, calls the row's
 * case on it and expects an empty failure text. The registration tests run no case: they hand a
 * QueueRecorder to startAllTests, startGroup or a group's own function and compare the recorded
 * pairs of group and case name with literal lists. Group numbers, group names, counts and queueing
 * order are pinned here, so a change to the registrations can mean a change to these tables.
 */
#include "LoudnessTestSupport.h"

#include "qel_common/tests/PluginTests.h"

#include <set>
#include <utility>
#include <vector>

// The product's registered cases, run in this process on the message thread (the standalone
// application runs them through the harness in CI): each must pass on a fresh fixture.
namespace
{
// One row of the table. It holds two pointers and a number, so GoogleTest can copy it freely into
// its parameter list.
struct RegisteredCase
{
    // Points at a string literal, which lives as long as the program, so copies of the row can
    // share it. caseName() turns it into the test's suffix.
    const char* name;
    int group;
    // A plain function pointer, so the lambdas in the table must stay without captures; whatever a
    // case needs has to come from the fixture passed in.
    void (*run)(LoudnessTest&);
};

// The empty body of "Null" leaves the fixture's construction and destruction as the whole test.
// The other seven names stand in the same order as in productTail below.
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

// Takes WithParamInterface rather than TestWithParam because InFixtureFolder already brings the
// ::testing::Test base, and a second one would make the class ambiguous.
class RegisteredCaseTest : public InFixtureFolder, public ::testing::WithParamInterface<RegisteredCase>
{};

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs the names
// to be distinct. "Blocksize-base" becomes "Blocksize_base"; two rows that differ only in
// punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<RegisteredCase>& info)
{
    std::string name;
    // The cast to unsigned char matters: std::isalnum is undefined for the negative values a plain
    // char can hold.
    for (const char* p = info.param.name; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
} // namespace

TEST_P(RegisteredCaseTest, PassesOnAFreshFixture)
{
    const auto& row = GetParam();
    // The fixture is built inside the callable, so a failure raised while constructing it lands in
    // the same text as one from the case itself.
    const std::string failure = failureOf([&row] {
        LoudnessTest fixture(row.group);
        row.run(fixture);
    });
    EXPECT_EQ(failure, "");
}

// ValuesIn copies the rows, and caseName supplies the last part of names such as
// Product/RegisteredCaseTest.PassesOnAFreshFixture/Latency.
INSTANTIATE_TEST_SUITE_P(Product, RegisteredCaseTest, ::testing::ValuesIn(registeredCases), caseName);

namespace
{
// Records what a registration queues; its pool is stopped first, so nothing runs.
class QueueRecorder : public PluginTests
{
public:
    // The base is constructed first, with its pool, and the pool is stopped before any caller can
    // queue something on the recorder.
    explicit QueueRecorder(const std::string& filter) : PluginTests(options(filter)) { stopJobs(); }
    // The destructor body runs before the members are destroyed, so the jobs are stopped while the
    // list still exists.
    ~QueueRecorder() override { stopJobs(); }

    // Stores the pair and does not pass it on to the base. It applies no filter of its own, so a
    // case missing from the list was dropped before this call. The result is the new length: 1 for
    // the first case, 2 for the second.
    int addTest(std::string group, std::string name) override
    {
        queued.emplace_back(std::move(group), std::move(name));
        return static_cast<int>(queued.size());
    }

    // Group name first, case name second, in the order of the calls; duplicates are kept.
    std::vector<std::pair<std::string, std::string>> queued;

private:
    // Must be static: it is evaluated to build the base's argument, when no PluginTests object
    // exists yet on which a member function could be called.
    static PluginTestOptions options(const std::string& filter)
    {
        PluginTestOptions o;
        o.threadCount = 1;
        o.testNameFilter = filter;
        return o;
    }
};
} // namespace

// Checks the two ends of the full queue and its length, but not the names of the framework's cases
// in between, which can change without touching this test as long as their number stays the same.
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
    // This has to be an ASSERT: with fewer than seven entries the subtraction below would step in
    // front of the vector's beginning, which is undefined.
    ASSERT_GE(recorder.queued.size(), 1 + productTail.size());
    EXPECT_EQ(recorder.queued.front(), std::make_pair(std::string("Null test"), std::string("Null")));
    // Takes the last seven entries; in a queue of sixteen these are the indices 9 to 15. The cast
    // keeps the offset signed, as iterator arithmetic expects.
    const std::vector<std::pair<std::string, std::string>> tail(
        recorder.queued.end() - static_cast<long>(productTail.size()), recorder.queued.end());
    EXPECT_EQ(tail, productTail);
    // Null, the framework's eight (SQLite runs at once on the queuing thread) and the product's
    // seven: the sixteen results of a full run.
    EXPECT_EQ(recorder.queued.size(), 16u);
}

// The filter is given to the recorder's options, yet it takes effect while the groups are being
// started, since the recorder itself keeps everything it receives.
TEST(LoudnessTestRegistration, NameFilterKeepsOnlyMatchingCases)
{
    QueueRecorder blocksize("Blocksize");
    // Null and Latency are started last and must leave no trace, so three entries remain of the
    // five groups.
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
    // A filter text and the case names it lets through, in queueing order.
    struct Filter
    {
        std::string filter;
        std::vector<std::string> names;
    };
    // The filter is matched against the case name: "distributionType" occurs in no group name
    // here. The first two filters select 2 and 9 (three fixtures times three types) of the 13
    // cases the table further down counts for this group; the third must select none.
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
    // The filter is fixed when a recorder is constructed, so each row needs a recorder of its own.
    for (const auto& [filter, names] : filters)
    {
        QueueRecorder recorder(filter);
        LoudnessTest::startOptimizationTests(&recorder);
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& name : names)
            expected.emplace_back("Optimization", name);
        // For the row without names both sides are empty, which is how the absence of the
        // reference distribution is checked.
        EXPECT_EQ(recorder.queued, expected) << filter;
    }
}

// Every group function by its name: the group it queues under, how many cases, the first and the
// last in queueing order. Registrations call these names, so each must queue its own group whole.
TEST(LoudnessTestRegistration, EachGroupFunctionQueuesItsGroupInOrder)
{
    // The expected outcome of one group function. Only the ends of the queue are spelled out,
    // because the longest group has 162 cases.
    struct Row
    {
        const char* function;
        // The start functions can be stored like this only because they are static members; a
        // non-static one would not convert to a plain function pointer.
        void (*start)(PluginTests*);
        int group;
        // Not to be derived from the two end names: Compression-curve goes from type 0 to type 9
        // but queues 12 cases.
        std::size_t count;
        const char* first;
        const char* last;
    };
    // Lists 37 groups, 0 to 31 and 37 to 41, each with at least one case.
    const Row rows[] = {
        {"startNullTests", &LoudnessTest::startNullTests, 0, 1, "Null", "Null"},
        {"startEburTests", &LoudnessTest::startEburTests, 1, 1, "Ebur128Test", "Ebur128Test"},
        {"startLoudnessMeterTests", &LoudnessTest::startLoudnessMeterTests, 2, 2, "LoudnessChannelLayoutTest",
         "LoudnessMeterTest"},
        {"startRampProcessorTests", &LoudnessTest::startRampProcessorTests, 3, 3, "RampProcessorTest (blockSize: 44)",
         "RampProcessorTest (blockSize: 16384)"},
        {"startContourFrequencyResponseTests", &LoudnessTest::startContourFrequencyResponseTests, 4, 1,
         "Initial stereo response", "Initial stereo response"},
        {"startEqualizerContourTests", &LoudnessTest::startEqualizerContourTests, 5, 4, "Equalizer contour",
         "Equalizer rapid automation stress"},
        {"startCompressionCurveTests", &LoudnessTest::startCompressionCurveTests, 6, 12,
         "Compression-curve (loudnessTypeActive: 0)", "Compression-curve (loudnessTypeActive: 9)"},
        {"startAtmosTests", &LoudnessTest::startAtmosTests, 7, 10, "Atmos (loudnessTypeActive: 0)",
         "Atmos (loudnessTypeActive: 9)"},
        {"startAttackInstantTests", &LoudnessTest::startAttackInstantTests, 8, 10,
         "Attack-instant (loudnessTypeActive: 0)", "Attack-instant (loudnessTypeActive: 9)"},
        {"startAttackMsTests", &LoudnessTest::startAttackMsTests, 9, 10, "Attack-ms (loudnessTypeActive: 0)",
         "Attack-ms (loudnessTypeActive: 9)"},
        {"startAttackBeatsTests", &LoudnessTest::startAttackBeatsTests, 10, 1, "Attack-beats", "Attack-beats"},
        {"startAttackLookaheadTests", &LoudnessTest::startAttackLookaheadTests, 11, 1, "Attack-lookahead",
         "Attack-lookahead"},
        {"startReleaseInstantTests", &LoudnessTest::startReleaseInstantTests, 12, 10,
         "Release-instant (loudnessTypeActive: 0)", "Release-instant (loudnessTypeActive: 9)"},
        {"startReleaseMsTests", &LoudnessTest::startReleaseMsTests, 13, 10, "Release-ms (loudnessTypeActive: 0)",
         "Release-ms (loudnessTypeActive: 9)"},
        {"startReleaseBeatsTests", &LoudnessTest::startReleaseBeatsTests, 14, 1, "Release-beats", "Release-beats"},
        {"startReleaseLookaheadTests", &LoudnessTest::startReleaseLookaheadTests, 15, 1, "Release-lookahead",
         "Release-lookahead"},
        {"startLevelerGateBallisticsTests", &LoudnessTest::startLevelerGateBallisticsTests, 16, 1,
         "Leveler-gate-ballistics", "Leveler-gate-ballistics"},
        {"startLookaheadTests", &LoudnessTest::startLookaheadTests, 17, 162,
         "Lookahead (lookaheadBlocks: 3, Lookahead-mode: Look-ahead: OFF, trigger: -1, negativeLookahead: false)",
         "Lookahead (lookaheadBlocks: 7, Lookahead-mode: Look-ahead: Trend, trigger: 1, negativeLookahead: true)"},
        {"startRateTests", &LoudnessTest::startRateTests, 18, 10, "Rate (loudnessTypeActive: 0)",
         "Rate (loudnessTypeActive: 9)"},
        {"startBlocksizeTests", &LoudnessTest::startBlocksizeTests, 19, 1, "Blocksize-base", "Blocksize-base"},
        {"startBlocksizeMsTests", &LoudnessTest::startBlocksizeMsTests, 20, 1, "Blocksize-ms", "Blocksize-ms"},
        {"startBlocksizeBeatsTests", &LoudnessTest::startBlocksizeBeatsTests, 21, 1, "Blocksize-beats",
         "Blocksize-beats"},
        {"startLookaheadBudgetTests", &LoudnessTest::startLookaheadBudgetTests, 22, 1, "LookaheadBudget-base",
         "LookaheadBudget-base"},
        {"startLookaheadBudgetMsTests", &LoudnessTest::startLookaheadBudgetMsTests, 23, 1, "LookaheadBudget-ms",
         "LookaheadBudget-ms"},
        {"startLookaheadBudgetBeatsTests", &LoudnessTest::startLookaheadBudgetBeatsTests, 24, 1,
         "LookaheadBudget-beats", "LookaheadBudget-beats"},
        {"startDistributionLoudnessTests", &LoudnessTest::startDistributionLoudnessTests, 25, 8,
         "Distribution-Loudness (distributionType: Uniform distribution, distributionLoudness : -20)",
         "Distribution-Loudness (distributionType: Source distribution, distributionLoudness : -28)"},
        {"startFastAnalyzeTests", &LoudnessTest::startFastAnalyzeTests, 26, 1, "fastAnalyzeTest", "fastAnalyzeTest"},
        {"startPassthroughTests", &LoudnessTest::startPassthroughTests, 27, 48,
         "Pass-through (blockSize: 32.00, threshold: 40.00, ratio: 1.00, loudnessType: 0)",
         "Pass-through (blockSize: 16384.00, threshold: -160.00, ratio: 1.00, loudnessType: 9)"},
        {"startLoudnessTimelineTests", &LoudnessTest::startLoudnessTimelineTests, 28, 1, "LoudnessTimeline",
         "LoudnessTimeline"},
        {"startLatencyTests", &LoudnessTest::startLatencyTests, 29, 1, "Latency", "Latency"},
        {"startDiscontinuityTests", &LoudnessTest::startDiscontinuityTests, 30, 1, "Discontinuity", "Discontinuity"},
        {"startSoftLimiting", &LoudnessTest::startSoftLimiting, 31, 10,
         "Soft Limiting (ballisticsType: Inertial: direct, attackMs: 0)",
         "Soft Limiting (ballisticsType: Inertial: dithered, attackMs: 1000)"},
        {"startOptimizationTests", &LoudnessTest::startOptimizationTests, 37, 13,
         "Customer crash export suspension (native mono)",
         "Optimization (atmos71, distributionType: Source distribution)"},
        {"startOptimizationStressTests", &LoudnessTest::startOptimizationStressTests, 38, 1, "OptimizationStress",
         "OptimizationStress"},
        {"startAudioProcessorStateTests", &LoudnessTest::startAudioProcessorStateTests, 39, 1, "AudioProcessorState",
         "AudioProcessorState"},
        {"startGuardModeTests", &LoudnessTest::startGuardModeTests, 40, 19,
         "GuardMode (mode: Tail Guard, timingMode: Tight (25ms))",
         "GuardMode (Percentile threshold changes preserve history)"},
        {"startTruePeakLimitingTests", &LoudnessTest::startTruePeakLimitingTests, 41, 3,
         "True peak ceiling across block boundaries (blockSizeMs: 1)",
         "Limiter lookahead follows the lookahead budget"},
    };
    // Collects the numbers seen, so a group listed twice in the table counts once and the size
    // check after the loop fails.
    std::set<int> groups;
    for (const auto& row : rows)
    {
        QueueRecorder recorder("");
        row.start(&recorder);
        // Stops the test on a wrong count, since front() and back() below are undefined on an
        // empty queue.
        ASSERT_EQ(recorder.queued.size(), row.count) << row.function;
        // Compares each entry, not only the ends, so one case queued under a foreign group is
        // reported by its name.
        for (const auto& [group, name] : recorder.queued)
            EXPECT_EQ(group, LoudnessTest::getGroupName(row.group)) << row.function << ": " << name;
        EXPECT_EQ(recorder.queued.front().second, row.first) << row.function;
        EXPECT_EQ(recorder.queued.back().second, row.last) << row.function;

        // The group's number reaches the same function.
        QueueRecorder byNumber("");
        // Both routes must give the same list from start to end. This covers the middle entries
        // too, which the table does not name.
        EXPECT_TRUE(LoudnessTest::startGroup(&byNumber, row.group)) << row.function;
        EXPECT_EQ(byNumber.queued, recorder.queued) << row.function;
        groups.insert(row.group);
    }
    // Every group but the five without cases (32 to 36) has its function.
    EXPECT_EQ(groups.size(), static_cast<std::size_t>(LoudnessTest::groupCount - 5));
    // These numbers are valid and do have names (32 is "Export" in the next test), but starting
    // them reports false and queues nothing.
    for (int group = 32; group <= 36; ++group)
    {
        QueueRecorder none("");
        EXPECT_FALSE(LoudnessTest::startGroup(&none, group)) << group;
        EXPECT_TRUE(none.queued.empty()) << group;
    }
}

// Samples both edges of the valid range: 0 and 41 have names, while -1, 42 and 1000 give an empty
// string instead of failing.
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

    // A recorded case carries its group only by name, so two groups with one name could not be
    // told apart. Such a pair would leave fewer than 42 entries in the set.
    std::set<std::string> distinct;
    for (int group = 0; group < LoudnessTest::groupCount; ++group)
        distinct.insert(LoudnessTest::getGroupName(group));
    EXPECT_EQ(distinct.size(), 42u) << "every group has a name of its own";
}
