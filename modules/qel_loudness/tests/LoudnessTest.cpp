/*
 * Queues the loudness engine's test cases by group and holds the bodies of two of them. A group
 * number leads through one table to a start function, which either queues the matching rows of two
 * further tables or builds its cases in loops over parameter values. Each queued case creates its
 * own LoudnessTest when it runs, so it starts from the baseline parameters set by the constructor
 * and shares no fixture with other cases. startAllTests() chooses between a selection by name, the
 * null tests alone and a fixed default list.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginAudioFormats.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/tests/PluginTests.h"

#include <array>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <limits>

namespace
{
// The position is the group number, and startGroupByName() compares these texts exactly, so a new
// name belongs at the position of its enum value. Too few names would still compile: the remaining
// elements would be null pointers, which the comparison by name must not meet.
constexpr std::array<const char*, LoudnessTest::groupCount> groupNames{
    "Null test",                      // 0
    "EBUR128 Library",                // 1
    "LoudnessMeter",                  // 2
    "RampProcessor",                  // 3
    "Contour frequency response",     // 4
    "Equalizer contour",              // 5
    "Compression curve test",         // 6
    "Atmos test",                     // 7
    "Attack test (instant)",          // 8
    "Attack test (traditional)",      // 9
    "Attack test (beats)",            // 10
    "Attack test (lookahead)",        // 11
    "Release test (instant)",         // 12
    "Release test (traditional)",     // 13
    "Release test (beats)",           // 14
    "Release test (lookahead)",       // 15
    "Leveler gate ballistics",        // 16
    "Look-ahead (ms)",                // 17
    "Rate test",                      // 18
    "Blocksize test",                 // 19
    "Blocksize test (ms)",            // 20
    "Blocksize test (beats)",         // 21
    "Look-ahead budget test",         // 22
    "Look-ahead budget test (ms)",    // 23
    "Look-ahead budget test (beats)", // 24
    "Distribution LUFS",              // 25
    "Fast analyze",                   // 26
    "Pass-through",                   // 27
    "LoudnessTimeline",               // 28
    "Latency",                        // 29
    "Discontinuity",                  // 30
    "Soft Limiting",                  // 31
    "Export",                         // 32
    "ARA Audio Source",               // 33
    "ARA Playback Region",            // 34
    "ARA Region Sequence",            // 35
    "ARA Persistence",                // 36
    "Optimization",                   // 37
    "OptimizationStress",             // 38
    "AudioProcessorState",            // 39
    "Guard mode",                     // 40
    "True Peak Limiting",             // 41
};
} // namespace

// Sets the baseline before a case body runs, so a body has to set only the parameters it is about.
LoudnessTest::LoudnessTest(int group) : groupIndex(group)
{
    applyTestBaseline();
    registerPluginAudioFormats(formatManager);
}

// The engine's message-thread poll may be running a deferred reaction on this case's engine: it
// stops before this object's own parts go, not only in the engine's destructor.
LoudnessTest::~LoudnessTest()
{
    stopDeferredWork();
}

// The leading :: in the call selects the free function; without it the name would find this member
// again. A reader whose length cannot be settled counts as a failure, so the caller gets either
// null or a reader that passed that step.
std::unique_ptr<juce::AudioFormatReader> LoudnessTest::openAudioFile(const juce::File& file)
{
    // The fixtures are the build's own files: one more decoding pass of a compressed one is cheap.
    auto reader = ::openAudioFile(file).reader;
    if (reader == nullptr || !reader->settleLength())
        return nullptr;
    return reader;
}

// Gives every case the same starting point: 44100 Hz, all ranges opened to -160..40, and the
// millisecond attack and release at one sample. Since the constructor calls this, a case that
// needs other values sets them afterwards, and changing a value here changes the conditions of
// every case that relies on it.
void LoudnessTest::applyTestBaseline()
{
    using F = PluginParamFloat;
    using I = PluginParamInt;
    using B = PluginParamBool;

    setInt(I::dynamicsType, 0, false);
    setInt(I::distributionRangeType, 0, false);
    setSampleRate(44100.0f);
    setInt(I::loudnessTypeV2, LOUDNESS_TYPE_MOMENTARY, false);
    for (int type : LoudnessTimeline::typeOrder)
    {
        // Only the first type of each unit family changes the store; the rest repeat it.
        const bool peak = isPeakType(type);
        // The split between dBFS and LUFS is the one LoudnessTypeRanges::of() makes. With -160 and
        // 40 in the store, inSourceRange() accepts every finite level, so no measurement is
        // dropped for its range unless a case narrows it.
        setFloat(peak ? F::sourceMinDBFS : F::sourceMinLUFS, -160.0f, false);
        setFloat(peak ? F::sourceMaxDBFS : F::sourceMaxLUFS, 40.0f, false);
        setFloat(peak ? F::targetMinDBFS : F::targetMinLUFS, -160.0f, false);
        setFloat(peak ? F::targetMaxDBFS : F::targetMaxLUFS, 40.0f, false);
    }
    setFloat(F::distributionMin, -160.0f, false);
    setFloat(F::distributionMax, 40.0f, false);
    setFloat(F::blockSize, 1024.0f, false);
    setInt(I::blockSizeUnits, 0, false);
    // The six flags are reached by their offset from enableMomentary, so they must stay
    // consecutive in the enum. A flag inserted among them would be cleared here and would push the
    // last one out of the loop.
    for (int window = 0; window < 6; ++window)
        setBool(B::enableMomentary + window, false, false);
    // One sample in milliseconds at the baseline rate, in single precision.
    const float oneSampleMs = 1000.0f / 44100.0f;
    setInt(I::attackUnits, 0, false);
    setFloat(F::attack, 1.0f, false);
    // 1000 / 44100 is about 0.0227 ms. This is one sample at the baseline rate only, so a case
    // that changes the rate and still wants one-sample times must set attackMs and releaseMs
    // again.
    setFloat(F::attackMs, oneSampleMs, false);
    setInt(I::releaseUnits, 0, false);
    setFloat(F::release, 1.0f, false);
    setFloat(F::releaseMs, oneSampleMs, false);
    setFloat(F::lookaheadMsV2, 0.0f, false);
    setInt(I::lookaheadModeV2, 1, false);
    setPlaybackState(PlaybackStates::playing);
    setInt(I::meterTypeV2, METER_TYPE_SOURCE, false);
    setBool(B::learnSource, false, false);
    setBool(B::learnTarget, false, false);
    setInt(I::limiterMode, 0, false);
    setFloat(F::rmsWindowMs, 300.0f, false);
    setFloat(F::momentaryWindowMs, 400.0f, false);
    setFloat(F::shortTermWindowMs, 3000.0f, false);
    setInt(I::timingModeV3, 1, false);
    setInt(I::guardMode, 0, false);
    setInt(I::IIRContourTypeV2, 0, false);
}

// An unknown number gives an empty text and not null, so the result can be compared or put into a
// std::string without a check.
const char* LoudnessTest::getGroupName(int group)
{
    if (group < 0 || group >= groupCount)
        return "";
    return groupNames[static_cast<std::size_t>(group)];
}

// The fixture is created inside the queued function and not while queueing, so its life is exactly
// one run of the case. Group and body are captured by value because the caller's locals may be
// gone by then; a body must likewise not hold references to locals of a start function.
template <typename Body>
void LoudnessTest::queueCase(PluginTests* runner, int group, std::string name, Body body)
{
    runner->queueTest(getGroupName(group), std::move(name), [group, body] {
        LoudnessTest fixture(group);
        body(fixture);
    });
}

// std::type_identity_t keeps the trailing arguments out of template deduction, so Args comes from
// the member function's signature alone. A plain int passed for a float parameter is then
// converted, where deducing from both places would be a compile error. The converted values are
// copied into the queued function.
template <typename... Args>
void LoudnessTest::queueCall(PluginTests* runner, int group, std::string name, void (LoudnessTest::*run)(Args...),
                             std::type_identity_t<Args>... args)
{
    queueCase(runner, group, std::move(name), [run, args...](LoudnessTest& t) { (t.*run)(args...); });
}

namespace
{
// A case name from its parts, streamed in order (manipulators included) into one text.
template <typename... Parts>
std::string caseName(const Parts&... parts)
{
    // A manipulator affects the parts after it: with std::fixed and std::setprecision(2) in front,
    // a block size of 32 appears as 32.00, and without them as 32.
    std::ostringstream name;
    (name << ... << parts);
    return name.str();
}

using enum LoudnessTest::Group;

// The groups of one case each: the case name and the case function (none: a body without checks).
struct SingleCase
{
    int group;
    const char* name;
    // With a null pointer the case still creates and destroys a LoudnessTest, so it exercises
    // construction, the baseline and teardown.
    void (LoudnessTest::*run)();
};
// The order of groups does not matter, because queueTableRows() filters by number; several rows of
// one group would be queued in table order. A row alone is not enough for a new group: it also
// needs a start function and an entry in groupFunctions.
const SingleCase singleCases[] = {
    {groupNull, "Null", nullptr},
    {groupEbur, "Ebur128Test", &LoudnessTest::runEburTest},
    {groupContourFrequencyResponse, "Initial stereo response",
     &LoudnessTest::runContourFrequencyResponseInitializationTest},
    {groupAttackBeats, "Attack-beats", &LoudnessTest::runAttackBeatsTest},
    {groupAttackLookahead, "Attack-lookahead", &LoudnessTest::runAttackLookaheadTest},
    {groupReleaseBeats, "Release-beats", &LoudnessTest::runReleaseBeatsTest},
    {groupReleaseLookahead, "Release-lookahead", &LoudnessTest::runReleaseLookaheadTest},
    {groupLevelerGateBallistics, "Leveler-gate-ballistics", &LoudnessTest::runLevelerGateBallisticsTest},
    {groupFastAnalyze, "fastAnalyzeTest", &LoudnessTest::runFastAnalyzeTest},
    {groupBlocksize, "Blocksize-base", &LoudnessTest::runBlocksizeTest},
    {groupBlocksizeMs, "Blocksize-ms", &LoudnessTest::runBlocksizeMsTest},
    {groupBlocksizeBeats, "Blocksize-beats", &LoudnessTest::runBlocksizeBeatsTest},
    {groupLookaheadBudget, "LookaheadBudget-base", &LoudnessTest::runLookaheadBudgetTest},
    {groupLookaheadBudgetMs, "LookaheadBudget-ms", &LoudnessTest::runLookaheadBudgetMsTest},
    {groupLookaheadBudgetBeats, "LookaheadBudget-beats", &LoudnessTest::runLookaheadBudgetBeatsTest},
    {groupLoudnessTimeline, "LoudnessTimeline", &LoudnessTest::runLoudnessTimelineTest},
    {groupLatency, "Latency", &LoudnessTest::runLatencyTest},
    {groupDiscontinuity, "Discontinuity", &LoudnessTest::runDiscontinuityTest},
    {groupOptimizationStress, "OptimizationStress", &LoudnessTest::runOptimizationStressTest},
    {groupAudioProcessorState, "AudioProcessorState", &LoudnessTest::runAudioProcessorStateTest},
};

// The groups of ten cases, one per loudness type 0..9, named prefix + type + ")".
struct PerTypeGroup
{
    int group;
    const char* prefix;
    void (*run)(LoudnessTest&, int loudnessType);
};
// Lambdas without captures convert to the plain function pointer in the row, which lets a row fix
// further arguments. The instant attack and release rows share one test function this way and
// differ only in the last argument, 2.0 against 0.8.
const PerTypeGroup perTypeGroups[] = {
    {groupAttackInstant, "Attack-instant (loudnessTypeActive: ",
     [](LoudnessTest& t, int type) { t.runBallisticsTest(type, true, false, false, 2.0f); }},
    {groupAttackMs, "Attack-ms (loudnessTypeActive: ", [](LoudnessTest& t, int type) { t.runAttackMsTest(type); }},
    {groupReleaseInstant, "Release-instant (loudnessTypeActive: ",
     [](LoudnessTest& t, int type) { t.runBallisticsTest(type, true, false, false, 0.8f); }},
    {groupReleaseMs, "Release-ms (loudnessTypeActive: ", [](LoudnessTest& t, int type) { t.runReleaseMsTest(type); }},
    {groupRate, "Rate (loudnessTypeActive: ", [](LoudnessTest& t, int type) { t.runRateTest(type); }},
};

using GroupFunction = void (*)(PluginTests*);
// The group number is stored with the function and not implied by the position, so groups without
// cases can be left out of the table.
struct GroupEntry
{
    int group;
    GroupFunction start;
};
// Every group with cases and its function.
const GroupEntry groupFunctions[] = {
    {groupNull, &LoudnessTest::startNullTests},
    {groupEbur, &LoudnessTest::startEburTests},
    {groupLoudnessMeter, &LoudnessTest::startLoudnessMeterTests},
    {groupRampProcessor, &LoudnessTest::startRampProcessorTests},
    {groupContourFrequencyResponse, &LoudnessTest::startContourFrequencyResponseTests},
    {groupEqualizerContour, &LoudnessTest::startEqualizerContourTests},
    {groupCompressionCurve, &LoudnessTest::startCompressionCurveTests},
    {groupAtmos, &LoudnessTest::startAtmosTests},
    {groupAttackInstant, &LoudnessTest::startAttackInstantTests},
    {groupAttackMs, &LoudnessTest::startAttackMsTests},
    {groupAttackBeats, &LoudnessTest::startAttackBeatsTests},
    {groupAttackLookahead, &LoudnessTest::startAttackLookaheadTests},
    {groupReleaseInstant, &LoudnessTest::startReleaseInstantTests},
    {groupReleaseMs, &LoudnessTest::startReleaseMsTests},
    {groupReleaseBeats, &LoudnessTest::startReleaseBeatsTests},
    {groupReleaseLookahead, &LoudnessTest::startReleaseLookaheadTests},
    {groupLevelerGateBallistics, &LoudnessTest::startLevelerGateBallisticsTests},
    {groupLookahead, &LoudnessTest::startLookaheadTests},
    {groupRate, &LoudnessTest::startRateTests},
    {groupBlocksize, &LoudnessTest::startBlocksizeTests},
    {groupBlocksizeMs, &LoudnessTest::startBlocksizeMsTests},
    {groupBlocksizeBeats, &LoudnessTest::startBlocksizeBeatsTests},
    {groupLookaheadBudget, &LoudnessTest::startLookaheadBudgetTests},
    {groupLookaheadBudgetMs, &LoudnessTest::startLookaheadBudgetMsTests},
    {groupLookaheadBudgetBeats, &LoudnessTest::startLookaheadBudgetBeatsTests},
    {groupDistribution, &LoudnessTest::startDistributionLoudnessTests},
    {groupFastAnalyze, &LoudnessTest::startFastAnalyzeTests},
    {groupPassthrough, &LoudnessTest::startPassthroughTests},
    {groupLoudnessTimeline, &LoudnessTest::startLoudnessTimelineTests},
    {groupLatency, &LoudnessTest::startLatencyTests},
    {groupDiscontinuity, &LoudnessTest::startDiscontinuityTests},
    {groupSoftLimiting, &LoudnessTest::startSoftLimiting},
    {groupOptimization, &LoudnessTest::startOptimizationTests},
    {groupOptimizationStress, &LoudnessTest::startOptimizationStressTests},
    {groupAudioProcessorState, &LoudnessTest::startAudioProcessorStateTests},
    {groupGuardMode, &LoudnessTest::startGuardModeTests},
    {groupTruePeakLimiting, &LoudnessTest::startTruePeakLimitingTests},
};
} // namespace

// Searches both tables, so a group may have rows in either one. A group with rows in neither
// queues nothing and gives no sign of it.
void LoudnessTest::queueTableRows(PluginTests* runner, int group)
{
    // The function pointer is copied into the lambda by name, so the queued case does not depend
    // on the loop's row reference.
    for (const auto& row : singleCases)
        if (row.group == group)
            queueCase(runner, group, row.name, [run = row.run](LoudnessTest& t) {
                if (run != nullptr)
                    (t.*run)();
            });
    // A matching row becomes ten cases, for example "Rate (loudnessTypeActive: 0)" up to "Rate
    // (loudnessTypeActive: 9)". The type is captured by value, so each case keeps its own number
    // after the loop has moved on.
    for (const auto& row : perTypeGroups)
        if (row.group == group)
            for (int type = 0; type <= 9; ++type)
                queueCase(runner, group, row.prefix + std::to_string(type) + ")",
                          [type, run = row.run](LoudnessTest& t) { run(t, type); });
}

// The groups whose cases are rows of the tables above.
void LoudnessTest::startNullTests(PluginTests* runner)
{
    // This wrapper and the similar ones below fix the group number, since groupFunctions holds
    // functions that take nothing but the runner.
    queueTableRows(runner, groupNull);
}
void LoudnessTest::startEburTests(PluginTests* runner)
{
    queueTableRows(runner, groupEbur);
}
void LoudnessTest::startContourFrequencyResponseTests(PluginTests* runner)
{
    queueTableRows(runner, groupContourFrequencyResponse);
}
void LoudnessTest::startAttackInstantTests(PluginTests* runner)
{
    queueTableRows(runner, groupAttackInstant);
}
void LoudnessTest::startAttackMsTests(PluginTests* runner)
{
    queueTableRows(runner, groupAttackMs);
}
void LoudnessTest::startAttackBeatsTests(PluginTests* runner)
{
    queueTableRows(runner, groupAttackBeats);
}
void LoudnessTest::startAttackLookaheadTests(PluginTests* runner)
{
    queueTableRows(runner, groupAttackLookahead);
}
void LoudnessTest::startReleaseInstantTests(PluginTests* runner)
{
    queueTableRows(runner, groupReleaseInstant);
}
void LoudnessTest::startReleaseMsTests(PluginTests* runner)
{
    queueTableRows(runner, groupReleaseMs);
}
void LoudnessTest::startReleaseBeatsTests(PluginTests* runner)
{
    queueTableRows(runner, groupReleaseBeats);
}
void LoudnessTest::startReleaseLookaheadTests(PluginTests* runner)
{
    queueTableRows(runner, groupReleaseLookahead);
}
void LoudnessTest::startLevelerGateBallisticsTests(PluginTests* runner)
{
    queueTableRows(runner, groupLevelerGateBallistics);
}
void LoudnessTest::startRateTests(PluginTests* runner)
{
    queueTableRows(runner, groupRate);
}
void LoudnessTest::startBlocksizeTests(PluginTests* runner)
{
    queueTableRows(runner, groupBlocksize);
}
void LoudnessTest::startBlocksizeMsTests(PluginTests* runner)
{
    queueTableRows(runner, groupBlocksizeMs);
}
void LoudnessTest::startBlocksizeBeatsTests(PluginTests* runner)
{
    queueTableRows(runner, groupBlocksizeBeats);
}
void LoudnessTest::startLookaheadBudgetTests(PluginTests* runner)
{
    queueTableRows(runner, groupLookaheadBudget);
}
void LoudnessTest::startLookaheadBudgetMsTests(PluginTests* runner)
{
    queueTableRows(runner, groupLookaheadBudgetMs);
}
void LoudnessTest::startLookaheadBudgetBeatsTests(PluginTests* runner)
{
    queueTableRows(runner, groupLookaheadBudgetBeats);
}
void LoudnessTest::startFastAnalyzeTests(PluginTests* runner)
{
    queueTableRows(runner, groupFastAnalyze);
}
void LoudnessTest::startLoudnessTimelineTests(PluginTests* runner)
{
    queueTableRows(runner, groupLoudnessTimeline);
}
void LoudnessTest::startLatencyTests(PluginTests* runner)
{
    queueTableRows(runner, groupLatency);
}
void LoudnessTest::startDiscontinuityTests(PluginTests* runner)
{
    queueTableRows(runner, groupDiscontinuity);
}
void LoudnessTest::startOptimizationStressTests(PluginTests* runner)
{
    queueTableRows(runner, groupOptimizationStress);
}
void LoudnessTest::startAudioProcessorStateTests(PluginTests* runner)
{
    queueTableRows(runner, groupAudioProcessorState);
}

// True means that a start function was called, not that any case was queued or passed. Some named
// groups have no entry in the table, such as "Export" and the ARA groups, and give false.
bool LoudnessTest::startGroup(PluginTests* runner, int group)
{
    for (const auto& entry : groupFunctions)
    {
        if (entry.group == group)
        {
            entry.start(runner);
            return true;
        }
    }
    return false;
}

// The comparison is exact, including case and spaces. False can mean an unknown name or a known
// name whose group has no start function; the caller cannot tell the two apart.
bool LoudnessTest::startGroupByName(PluginTests* runner, const std::string& groupName)
{
    for (int group = 0; group < groupCount; ++group)
        if (groupName == getGroupName(group))
            return startGroup(runner, group);
    return false;
}

// The default list at the end is only part of groupFunctions. A group missing from it, such as the
// pass-through or look-ahead group, is reached by naming it in the selection, so adding a group to
// the table does not make it run by default.
void LoudnessTest::startAllTests(PluginTests* runner)
{
    // A developer's selection replaces the registration: exactly the named groups.
    if (!runner->getGroupSelection().empty())
    {
        // A name that starts nothing is reported on stderr and the loop goes on, so one misspelt
        // name does not cost the other groups.
        for (const auto& name : runner->getGroupSelection())
            if (!startGroupByName(runner, name))
                std::fprintf(stderr, "[LoudnessTest] no group named \"%s\"; nothing queued for it\n", name.c_str());
        // Leaving here also skips the null tests and the command line option below.
        return;
    }

    startNullTests(runner);

    // Being static, the option is looked up on the first call that gets this far, and later calls
    // reuse the answer.
    static const bool nullTestsOnly = hasCommandLineOption("--null-unit-tests");
    if (nullTestsOnly)
        return;

    PluginTest::queueCommonTests(runner);
    startLoudnessTimelineTests(runner);
    startBlocksizeTests(runner);
    startBlocksizeMsTests(runner);
    startBlocksizeBeatsTests(runner);
    startLatencyTests(runner);
    startDiscontinuityTests(runner);
    startAudioProcessorStateTests(runner);
}

void LoudnessTest::startLoudnessMeterTests(PluginTests* runner)
{
    // The two cases share a group but not a fixture, so the layout test cannot leave meter state
    // behind for the second one.
    queueCase(runner, groupLoudnessMeter, "LoudnessChannelLayoutTest",
              [](LoudnessTest& t) { t.runLoudnessChannelLayoutTest(); });
    queueCase(runner, groupLoudnessMeter, "LoudnessMeterTest", [](LoudnessTest& t) { t.runLoudnessMeterTest(); });
}

void LoudnessTest::startEqualizerContourTests(PluginTests* runner)
{
    for (const char* name : {"Equalizer contour", "Equalizer output-gain ballistics",
                             "Equalizer slow frequency automation", "Equalizer rapid automation stress"})
        queueCase(runner, groupEqualizerContour, name, [](LoudnessTest&) {});
}

void LoudnessTest::startCompressionCurveTests(PluginTests* runner)
{
    // The loop follows the timeline's own type list, so a type added to typeOrder gets a case here
    // without further change.
    for (int type : LoudnessTimeline::typeOrder)
    {
        queueCall(runner, groupCompressionCurve, caseName("Compression-curve (loudnessTypeActive: ", type, ")"),
                  &LoudnessTest::runCompressionCurveTest, type);
    }
}

void LoudnessTest::startGuardModeTests(PluginTests* runner)
{
    for (int mode : {1, 2, 3})
    {
        for (int timing : {0, 1, 3, 4})
        {
            std::ostringstream name;
            name << "GuardMode (mode: " << PluginParams::getGuardModeStr(mode)
                 << ", timingMode: " << PluginParams::getTimingModeStr(timing) << ")";
            queueCase(runner, groupGuardMode, name.str(), [](LoudnessTest&) {});
        }
    }
    for (const char* name :
         {"GuardMode (Percentile tail clamp)", "GuardMode (Percentile transient clamp)",
          "GuardMode (Percentile dual ordering)", "GuardMode (Percentile immediate release)",
          "GuardMode (Percentile tail suppression)", "GuardMode (Percentile fast histogram lifecycle)",
          "GuardMode (Percentile threshold changes preserve history)"})
        queueCase(runner, groupGuardMode, name, [](LoudnessTest&) {});
}

void LoudnessTest::startAtmosTests(PluginTests* runner)
{
    // Unlike the compression curve cases, this is a fixed range of ten types, so a new type number
    // has to be added by hand.
    for (int type = 0; type <= 9; ++type)
    {
        queueCall(runner, groupAtmos, caseName("Atmos (loudnessTypeActive: ", type, ")"), &LoudnessTest::runAtmosTest,
                  type);
    }
}

void LoudnessTest::startOptimizationTests(PluginTests* runner)
{
    // One flag selects both the case name and the argument, which keeps the two in step.
    for (const bool resample : {false, true})
        queueCase(runner, groupOptimization,
                  resample ? "Customer crash export suspension (resampled stereo, compensation)"
                           : "Customer crash export suspension (native mono)",
                  [resample](LoudnessTest& t) { t.runExportSuspensionTest(resample); });
    queueCase(runner, groupOptimization, "Customer crash table accessibility teardown",
              [](LoudnessTest& t) { t.runTableAccessibilityTeardownTest(); });
    queueCase(runner, groupOptimization, "Optimization playback loop",
              [](LoudnessTest& t) { t.runOptimizationPlaybackLoopTest(); });

    // Three fixtures, each with three distribution types (the reference distribution gets none).
    juce::AudioChannelSet sevenOne;
    // Built by hand because the set differs from juce::AudioChannelSet::create7point1(): that one
    // pairs the side surrounds with the rear ones, while this one pairs them with leftSurround and
    // rightSurround. The two sets do not compare equal.
    for (const auto type :
         {juce::AudioChannelSet::left, juce::AudioChannelSet::right, juce::AudioChannelSet::centre,
          juce::AudioChannelSet::LFE, juce::AudioChannelSet::leftSurround, juce::AudioChannelSet::rightSurround,
          juce::AudioChannelSet::leftSurroundSide, juce::AudioChannelSet::rightSurroundSide})
        sevenOne.addChannel(type);
    OptimizationTestArguments table;
    // These lists run in parallel: entry i of each belongs to the same audio file, and so does
    // entry i of the tags below. A new file therefore needs an entry in all of them, since the
    // loop takes its length from the paths alone.
    table.paths = {drum_loop_wav, white_noise_with_gain_ramp, atmos71_wav};
    table.windowTypes = {{0, 2}, {0, 2}, {0, 2}};
    table.channelSets = {juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), sevenOne};
    table.firstFlags = {true, false, true};
    table.secondFlags = {true, false, false};
    const char* const tags[] = {"drum_loop", "white_noise_with_gain_ramp", "atmos71"};
    // Three files times three distribution types give nine cases.
    for (std::size_t row = 0; row < table.paths.size(); ++row)
        for (const int type : {0, 1, 3})
        {
            std::ostringstream name;
            name << "Optimization (" << tags[row]
                 << ", distributionType: " << PluginParams::getDistributionTypeStr(type) << ")";
            OptimizationTestArguments arguments;
            copyOptimizationTestArguments(arguments, table);
            // Set after the table has been copied, so that the copy cannot overwrite them. Each
            // case carries the whole table and uses this index to pick its row when it runs.
            arguments.caseIndex = row;
            arguments.distributionType = type;
            queueCase(runner, groupOptimization, name.str(), [arguments](LoudnessTest& t) {
                const std::size_t i = arguments.caseIndex;
                t.runOptimizationTest(arguments.paths[i], arguments.windowTypes[i], arguments.channelSets[i],
                                      arguments.firstFlags[i], arguments.secondFlags[i], arguments.distributionType);
            });
        }
}

void LoudnessTest::startRampProcessorTests(PluginTests* runner)
{
    // 44 is the one size here that is not a power of two.
    for (int blockSize : {44, 32, 16384})
        queueCase(runner, groupRampProcessor, "RampProcessorTest (blockSize: " + std::to_string(blockSize) + ")",
                  [blockSize](LoudnessTest& t) { t.runRampProcessorTest(blockSize); });
}


void LoudnessTest::startLookaheadTests(PluginTests* runner)
{
    // 3 block counts, 9 modes, 3 triggers and 2 signs make 162 cases. The loops multiply, so one
    // more block count alone would add 54.
    for (int lookaheadBlocks : {3, 5, 7})
        for (int lookaheadMode = 0; lookaheadMode <= 8; ++lookaheadMode)
            for (int trigger : {-1, 0, 1})
                for (bool negativeLookahead : {false, true})
                    queueCall(runner, groupLookahead,
                              caseName("Lookahead (lookaheadBlocks: ", lookaheadBlocks, ", Lookahead-mode: ",
                                       PluginParams::getLookaheadModeStr(lookaheadMode), ", trigger: ", trigger,
                                       ", negativeLookahead: ", negativeLookahead ? "true" : "false", ")"),
                              &LoudnessTest::runLookaheadTest, lookaheadBlocks, lookaheadMode, trigger,
                              negativeLookahead);
}

void LoudnessTest::startPassthroughTests(PluginTests* runner)
{
    // A ratio of 1 means no change of level on either side of the threshold, so the threshold
    // should make no difference; it is tried at both ends of the -160..40 range. Each loudness
    // type gets four cases, two block sizes by two thresholds.
    for (float blockSize : {32.0f, 16384.0f})
        for (float threshold : {40.0f, -160.0f})
            for (float ratio : {1.0f})
                for (int loudnessType : LoudnessTimeline::typeOrder)
                    queueCall(runner, groupPassthrough,
                              caseName(std::fixed, std::setprecision(2), "Pass-through (blockSize: ", blockSize,
                                       ", threshold: ", threshold, ", ratio: ", ratio, ", loudnessType: ", loudnessType,
                                       ")"),
                              &LoudnessTest::runPassthroughTest, blockSize, threshold, ratio, loudnessType);
}

void LoudnessTest::startSoftLimiting(PluginTests* runner)
{
    // Two ballistics types by five attack times make ten cases. The attack is 0 first and then
    // rises in steps of ten from 1 ms to 1 s.
    for (int ballisticsType : {3, 2})
        for (float attackMs : {0.0f, 1.0f, 10.0f, 100.0f, 1000.0f})
            queueCall(runner, groupSoftLimiting,
                      caseName("Soft Limiting (ballisticsType: ", PluginParams::getBallisticsTypeStr(ballisticsType),
                               ", attackMs: ", attackMs, ")"),
                      &LoudnessTest::runSoftLimitingTest, ballisticsType, attackMs);
}

void LoudnessTest::startDistributionLoudnessTests(PluginTests* runner)
{
    // Type 2 is included here, although the Optimization cases leave it out. With two loudness
    // values for each type this makes eight cases.
    for (int distributionType : {0, 1, 2, 3})
        for (float distributionLoudness : {-20.0f, -28.0f})
            queueCall(runner, groupDistribution,
                      caseName("Distribution-Loudness (distributionType: ",
                               PluginParams::getDistributionTypeStr(distributionType),
                               ", distributionLoudness : ", static_cast<double>(distributionLoudness), ")"),
                      &LoudnessTest::runDistributionLoudnessTest, distributionType, distributionLoudness);
}

void LoudnessTest::startTruePeakLimitingTests(PluginTests* runner)
{
    // At the baseline rate 1 ms is 44.1 samples and 5 ms is 220.5, so neither block length is a
    // whole number of samples.
    for (float blockSizeMs : {1.0f, 5.0f})
        queueCall(runner, groupTruePeakLimiting,
                  caseName("True peak ceiling across block boundaries (blockSizeMs: ", blockSizeMs, ")"),
                  &LoudnessTest::runTruePeakLimitingTest, blockSizeMs);
    queueCase(runner, groupTruePeakLimiting, "Limiter lookahead follows the lookahead budget",
              [](LoudnessTest& t) { t.runLimiterLookaheadBudgetTest(); });
}

//==============================================================================
void LoudnessTest::runDiscontinuityTest()
{
    using LoudnessProduct::hasAnalysis;
    using LoudnessProduct::isOptimizer;
    // The expected answers depend on the product being built: a jump on reset is expected exactly
    // where there is no analysis, a jump on discontinuity exactly in the optimizer. Changing
    // either product flag changes what this case demands.
    LOUDNESS_EXPECT(Loudness::jumpOnReset() == !hasAnalysis);
    LOUDNESS_EXPECT(Loudness::jumpOnDiscontinuity() == (isOptimizer));
}

// Goes from refused sizes to an empty timeline, then fills and reads back every cell, and ends
// with the empty checks again. The last step relies on the cells having been filled, as it shows
// that a used timeline returns to the same empty state as a fresh one.
void LoudnessTest::runLoudnessTimelineTest()
{
    constexpr int channelCount = 4;
    constexpr int blockCount = 1024;
    constexpr int LOUDNESS_ALGORITHM_COUNT = LoudnessTimeline::algorithmCount;

    LoudnessTimeline invalidTimeline;
    LOUDNESS_EXPECT(!invalidTimeline.initialize(-1, 0));
    // Zero channels are refused here only together with blocks; the pair 0, 0 is accepted further
    // down.
    LOUDNESS_EXPECT(!invalidTimeline.initialize(0, blockCount));
    LOUDNESS_EXPECT(!invalidTimeline.initialize(channelCount, -1));
    // Each argument fits an int by itself, but a block holds several values for each channel, so
    // the total would not fit. The next check does the same with the block count.
    LOUDNESS_EXPECT(!invalidTimeline.initialize(std::numeric_limits<int>::max(), 1));
    LOUDNESS_EXPECT(!invalidTimeline.initialize(channelCount, std::numeric_limits<int>::max()));

    LoudnessTimeline timelineMeasurements;
    LOUDNESS_EXPECT(timelineMeasurements.initialize(0, 0));

    auto checkEmpty = [&timelineMeasurements] {
        // The reset is part of the check, so the expectations describe the state after reset(0)
        // whatever the timeline held before.
        timelineMeasurements.reset(0);
        LOUDNESS_EXPECT(timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY) == 0);
        // A linked type joins all channels into one value set, so it reports one channel even when
        // there are none, while a per-channel type reports 0.
        LOUDNESS_EXPECT(timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY_LINKED) == 1);
        LOUDNESS_EXPECT(timelineMeasurements.getBlockCount() == 0);
        LOUDNESS_EXPECT(timelineMeasurements.getMeasurementCount() == 0);
        LOUDNESS_EXPECT(timelineMeasurements.getStride() == LOUDNESS_ALGORITHM_COUNT);
    };
    checkEmpty();

    // Only the channel count is given here. The traversal still expects cell() to return storage
    // for blocks 0 to 1023.
    timelineMeasurements.reset(channelCount);

    // The same traversal writes a counter into every value and reads it back: every cell of
    // every block is addressed exactly once, per-channel types taking 24 cells, linked ones 6.
    auto traverse = [&timelineMeasurements](bool write) {
        // A float counts in steps of 1 exactly up to 16777216, which leaves room for 16384 values
        // in each of the 1024 blocks. Past that the counter would stop growing and neighbouring
        // cells could no longer be told apart.
        float fCurrent = 0.0f;
        for (int block = 0; block < blockCount; ++block)
        {
            for (int type : LoudnessTimeline::typeOrder)
            {
                const int channels = PluginParams::isPerChannelType(type) ? channelCount : 1;
                for (int channel = 0; channel < channels; ++channel)
                {
                    // The pointer leads to fieldCount consecutive floats, the values of one type
                    // and channel in one block.
                    float* measurement = timelineMeasurements.cell(block, type, channel);
                    LOUDNESS_EXPECT(measurement != nullptr);
                    for (int measurementType = 0; measurementType < LoudnessTimeline::fieldCount; ++measurementType)
                    {
                        if (write)
                            measurement[measurementType] = fCurrent;
                        else
                            LOUDNESS_EXPECT_TEXT(measurement[measurementType] == fCurrent,
                                                 "measurement.getMeasurement(measurementType) == fCurrent");
                        // The counter advances in both passes, so a cell is compared with the very
                        // number that was written to it.
                        fCurrent += 1.0f;
                    }
                }
            }
        }
    };
    // All writing is finished before reading begins. If two addresses shared a cell, the later
    // write would replace the earlier number and the second pass would find the wrong value;
    // reading each cell straight after writing it would miss that.
    traverse(true);
    traverse(false);

    // Now the timeline has held 1024 blocks of four channels, so this shows that reset(0) drops
    // the blocks as well as the channels.
    checkEmpty();
}
