#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/tests/PluginTests.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <limits>

namespace
{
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

enum Group : int
{
    groupNull = 0,
    groupEbur = 1,
    groupLoudnessMeter = 2,
    groupEqualizerContour = 5,
    groupCompressionCurve = 6,
    groupAtmos = 7,
    groupBlocksize = 19,
    groupBlocksizeMs = 20,
    groupBlocksizeBeats = 21,
    groupLookaheadBudget = 22,
    groupLookaheadBudgetMs = 23,
    groupLookaheadBudgetBeats = 24,
    groupLoudnessTimeline = 28,
    groupLatency = 29,
    groupDiscontinuity = 30,
    groupAudioProcessorState = 39,
    groupGuardMode = 40,
};
} // namespace

LoudnessTest::LoudnessTest(int group)
    : groupIndex(group)
{
    applyTestBaseline();
    formatManager.registerBasicFormats();
}

LoudnessTest::~LoudnessTest() = default;

std::unique_ptr<juce::AudioFormatReader> LoudnessTest::openAudioFile(const juce::File& file)
{
    return openAudioFileReader(formatManager, file.createInputStream()).reader;
}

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
        setFloat(peak ? F::sourceMinDBFS : F::sourceMinLUFS, -160.0f, false);
        setFloat(peak ? F::sourceMaxDBFS : F::sourceMaxLUFS, 40.0f, false);
        setFloat(peak ? F::targetMinDBFS : F::targetMinLUFS, -160.0f, false);
        setFloat(peak ? F::targetMaxDBFS : F::targetMaxLUFS, 40.0f, false);
    }
    setFloat(F::distributionMin, -160.0f, false);
    setFloat(F::distributionMax, 40.0f, false);
    setFloat(F::blockSize, 1024.0f, false);
    setInt(I::blockSizeUnits, 0, false);
    for (int window = 0; window < 6; ++window)
        setBool(B::enableMomentary + window, false, false);
    // One sample in milliseconds at the baseline rate, in single precision.
    const float oneSampleMs = 1000.0f / 44100.0f;
    setInt(I::attackUnits, 0, false);
    setFloat(F::attack, 1.0f, false);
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

const char* LoudnessTest::getGroupName(int group)
{
    if (group < 0 || group >= groupCount)
        return "";
    return groupNames[static_cast<std::size_t>(group)];
}

template <typename Body>
void LoudnessTest::queueCase(PluginTests* runner, int group, std::string name, Body body)
{
    runner->queueTest(getGroupName(group), std::move(name), [group, body] {
        LoudnessTest fixture(group);
        body(fixture);
    });
}

namespace
{
using GroupFunction = void (*)(PluginTests*);
struct GroupEntry
{
    int group;
    GroupFunction start;
};
// Every group function, for developer runs that name groups.
const GroupEntry groupFunctions[] = {
    {groupNull, &LoudnessTest::startNullTests},
    {groupEbur, &LoudnessTest::startEburTests},
    {groupLoudnessMeter, &LoudnessTest::startLoudnessMeterTests},
    {groupEqualizerContour, &LoudnessTest::startEqualizerContourTests},
    {groupCompressionCurve, &LoudnessTest::startCompressionCurveTests},
    {groupAtmos, &LoudnessTest::startAtmosTests},
    {groupGuardMode, &LoudnessTest::startGuardModeTests},
    {groupBlocksize, &LoudnessTest::startBlocksizeTests},
    {groupBlocksizeMs, &LoudnessTest::startBlocksizeMsTests},
    {groupBlocksizeBeats, &LoudnessTest::startBlocksizeBeatsTests},
    {groupLookaheadBudget, &LoudnessTest::startLookaheadBudgetTests},
    {groupLookaheadBudgetMs, &LoudnessTest::startLookaheadBudgetMsTests},
    {groupLookaheadBudgetBeats, &LoudnessTest::startLookaheadBudgetBeatsTests},
    {groupLoudnessTimeline, &LoudnessTest::startLoudnessTimelineTests},
    {groupLatency, &LoudnessTest::startLatencyTests},
    {groupDiscontinuity, &LoudnessTest::startDiscontinuityTests},
    {groupAudioProcessorState, &LoudnessTest::startAudioProcessorStateTests},
};
} // namespace

bool LoudnessTest::startGroupByName(PluginTests* runner, const std::string& groupName)
{
    for (const auto& entry : groupFunctions)
    {
        if (groupName == getGroupName(entry.group))
        {
            entry.start(runner);
            return true;
        }
    }
    return false;
}

void LoudnessTest::startAllTests(PluginTests* runner)
{
    // A developer's selection replaces the registration: exactly the named groups.
    if (!runner->getGroupSelection().empty())
    {
        for (const auto& name : runner->getGroupSelection())
            if (!startGroupByName(runner, name))
                std::fprintf(stderr, "[LoudnessTest] no group named \"%s\"; nothing queued for it\n", name.c_str());
        return;
    }

    startNullTests(runner);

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

void LoudnessTest::startNullTests(PluginTests* runner)
{
    queueCase(runner, groupNull, "Null", [](LoudnessTest&) {});
}

void LoudnessTest::startEburTests(PluginTests* runner)
{
    queueCase(runner, groupEbur, "Ebur128Test", [](LoudnessTest& t) { t.runEburTest(); });
}

void LoudnessTest::startLoudnessMeterTests(PluginTests* runner)
{
    queueCase(runner, groupLoudnessMeter, "LoudnessChannelLayoutTest",
              [](LoudnessTest& t) { t.runLoudnessChannelLayoutTest(); });
    queueCase(runner, groupLoudnessMeter, "LoudnessMeterTest", [](LoudnessTest& t) { t.runLoudnessMeterTest(); });
}

void LoudnessTest::startEqualizerContourTests(PluginTests* runner)
{
    for (const char* name : {"Equalizer contour", "Equalizer output-gain ballistics", "Equalizer slow frequency automation",
                             "Equalizer rapid automation stress"})
        queueCase(runner, groupEqualizerContour, name, [](LoudnessTest&) {});
}

void LoudnessTest::startCompressionCurveTests(PluginTests* runner)
{
    for (int type : LoudnessTimeline::typeOrder)
    {
        std::ostringstream name;
        name << "Compression-curve (loudnessTypeActive: " << type << ")";
        queueCase(runner, groupCompressionCurve, name.str(), [type](LoudnessTest& t) { t.runCompressionCurveTest(type); });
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
    for (const char* name : {"GuardMode (Percentile tail clamp)", "GuardMode (Percentile transient clamp)",
                             "GuardMode (Percentile dual ordering)", "GuardMode (Percentile immediate release)",
                             "GuardMode (Percentile tail suppression)", "GuardMode (Percentile fast histogram lifecycle)",
                             "GuardMode (Percentile threshold changes preserve history)"})
        queueCase(runner, groupGuardMode, name, [](LoudnessTest&) {});
}

void LoudnessTest::startAtmosTests(PluginTests* runner)
{
    for (int type = 0; type <= 9; ++type)
    {
        std::ostringstream name;
        name << "Atmos (loudnessTypeActive: " << type << ")";
        queueCase(runner, groupAtmos, name.str(), [type](LoudnessTest& t) { t.runAtmosTest(type); });
    }
}

void LoudnessTest::startBlocksizeTests(PluginTests* runner)
{
    queueCase(runner, groupBlocksize, "Blocksize-base", [](LoudnessTest& t) { t.runBlocksizeTest(); });
}

void LoudnessTest::startBlocksizeMsTests(PluginTests* runner)
{
    queueCase(runner, groupBlocksizeMs, "Blocksize-ms", [](LoudnessTest& t) { t.runBlocksizeMsTest(); });
}

void LoudnessTest::startBlocksizeBeatsTests(PluginTests* runner)
{
    queueCase(runner, groupBlocksizeBeats, "Blocksize-beats", [](LoudnessTest& t) { t.runBlocksizeBeatsTest(); });
}

void LoudnessTest::startLookaheadBudgetTests(PluginTests* runner)
{
    queueCase(runner, groupLookaheadBudget, "LookaheadBudget-base", [](LoudnessTest& t) { t.runLookaheadBudgetTest(); });
}

void LoudnessTest::startLookaheadBudgetMsTests(PluginTests* runner)
{
    queueCase(runner, groupLookaheadBudgetMs, "LookaheadBudget-ms", [](LoudnessTest& t) { t.runLookaheadBudgetMsTest(); });
}

void LoudnessTest::startLookaheadBudgetBeatsTests(PluginTests* runner)
{
    queueCase(runner, groupLookaheadBudgetBeats, "LookaheadBudget-beats",
              [](LoudnessTest& t) { t.runLookaheadBudgetBeatsTest(); });
}

void LoudnessTest::startLoudnessTimelineTests(PluginTests* runner)
{
    queueCase(runner, groupLoudnessTimeline, "LoudnessTimeline", [](LoudnessTest& t) { t.runLoudnessTimelineTest(); });
}

void LoudnessTest::startLatencyTests(PluginTests* runner)
{
    queueCase(runner, groupLatency, "Latency", [](LoudnessTest& t) { t.runLatencyTest(); });
}

void LoudnessTest::startDiscontinuityTests(PluginTests* runner)
{
    queueCase(runner, groupDiscontinuity, "Discontinuity", [](LoudnessTest& t) { t.runDiscontinuityTest(); });
}

void LoudnessTest::startAudioProcessorStateTests(PluginTests* runner)
{
    queueCase(runner, groupAudioProcessorState, "AudioProcessorState",
              [](LoudnessTest& t) { t.runAudioProcessorStateTest(); });
}

//==============================================================================
void LoudnessTest::runDiscontinuityTest()
{
    using LoudnessProduct::hasAnalysis;
    using LoudnessProduct::isOptimizer;
    LOUDNESS_EXPECT(Loudness::jumpOnReset() == !hasAnalysis);
    LOUDNESS_EXPECT(Loudness::jumpOnDiscontinuity() == (isOptimizer));
}

void LoudnessTest::runLoudnessTimelineTest()
{
    constexpr int channelCount = 4;
    constexpr int blockCount = 1024;
    constexpr int LOUDNESS_ALGORITHM_COUNT = LoudnessTimeline::algorithmCount;

    LoudnessTimeline invalidTimeline;
    LOUDNESS_EXPECT(!invalidTimeline.initialize(-1, 0));
    LOUDNESS_EXPECT(!invalidTimeline.initialize(0, blockCount));
    LOUDNESS_EXPECT(!invalidTimeline.initialize(channelCount, -1));
    LOUDNESS_EXPECT(!invalidTimeline.initialize(std::numeric_limits<int>::max(), 1));
    LOUDNESS_EXPECT(!invalidTimeline.initialize(channelCount, std::numeric_limits<int>::max()));

    LoudnessTimeline timelineMeasurements;
    LOUDNESS_EXPECT(timelineMeasurements.initialize(0, 0));

    auto checkEmpty = [&timelineMeasurements] {
        timelineMeasurements.reset(0);
        LOUDNESS_EXPECT(timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY) == 0);
        LOUDNESS_EXPECT(timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY_LINKED) == 1);
        LOUDNESS_EXPECT(timelineMeasurements.getBlockCount() == 0);
        LOUDNESS_EXPECT(timelineMeasurements.getMeasurementCount() == 0);
        LOUDNESS_EXPECT(timelineMeasurements.getStride() == LOUDNESS_ALGORITHM_COUNT);
    };
    checkEmpty();

    timelineMeasurements.reset(channelCount);

    // The same traversal writes a counter into every value and reads it back: every cell of
    // every block is addressed exactly once, per-channel types taking 24 cells, linked ones 6.
    auto traverse = [&timelineMeasurements](bool write) {
        float fCurrent = 0.0f;
        for (int block = 0; block < blockCount; ++block)
        {
            for (int type : LoudnessTimeline::typeOrder)
            {
                const int channels = PluginParams::isPerChannelType(type) ? channelCount : 1;
                for (int channel = 0; channel < channels; ++channel)
                {
                    float* measurement = timelineMeasurements.cell(block, type, channel);
                    LOUDNESS_EXPECT(measurement != nullptr);
                    for (int measurementType = 0; measurementType < LoudnessTimeline::fieldCount; ++measurementType)
                    {
                        if (write)
                            measurement[measurementType] = fCurrent;
                        else
                            LOUDNESS_EXPECT_TEXT(measurement[measurementType] == fCurrent,
                                                 "measurement.getMeasurement(measurementType) == fCurrent");
                        fCurrent += 1.0f;
                    }
                }
            }
        }
    };
    traverse(true);
    traverse(false);

    checkEmpty();
}
