#pragma once

#include "qel_common/tests/PluginTest.h"
#include "qel_common/tests/PluginTestExpect.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class PluginTests;
class LoudnessAudioProcessor;
class LoudnessMeter;

// The source label that every failure text of the product's cases names (with the line and the
// function), whatever file of this folder the case lives in.
inline constexpr const char* loudnessTestSource = "modules/qel_loudness/LoudnessTest/LoudnessTest";
// The label of the file-check cases.
inline constexpr const char* loudnessFileCheckTestSource = "modules/qel_loudness/LoudnessTest/LoudnessTest_FileCheck";

// The assertion of the product's cases: the failure text carries the expression as written, the
// source label, the line and the enclosing function ("operator()" inside a lambda).
#define LOUDNESS_EXPECT(condition) QEL_TEST_EXPECT_AT(condition, #condition, loudnessTestSource)
// The same with a text of its own (a composed message, or an expression the code spells
// differently).
#define LOUDNESS_EXPECT_TEXT(condition, text) QEL_TEST_EXPECT_AT(condition, text, loudnessTestSource)
// The same two for the file-check cases.
#define LOUDNESS_FILECHECK_EXPECT(condition) QEL_TEST_EXPECT_AT(condition, #condition, loudnessFileCheckTestSource)
#define LOUDNESS_FILECHECK_EXPECT_TEXT(condition, text) QEL_TEST_EXPECT_AT(condition, text, loudnessFileCheckTestSource)

// The fixture files the cases read, relative to the working directory of the run.
inline constexpr const char* pink_noise_5s = "test/pink-noise-5s-stereo.wav";
inline constexpr const char* white_noise_with_gain_ramp = "test/white_noise_with_gain_ramp.wav";
inline constexpr const char* drum_loop_wav = "test/drum-loop.wav";
inline constexpr const char* drum_loop_stereo_wav = "test/drum-loop-stereo-48k.wav";
inline constexpr const char* atmos71_wav = "test/atmos71.wav";

// The fixture of the product's built-in cases: a complete engine in a fixed test baseline, built
// on the stack of one test job and destroyed when its case ends, so no two cases share an engine.
// Also the product's test registration and the group functions that queue the cases.
//
// Threads: a fixture belongs to the job thread that built it. Cases run concurrently, each on its
// own fixture; they share only the harness's runner mutex and the fixture files (read only).
class LoudnessTest : public Loudness, public PluginTest
{
public:
    static constexpr int groupCount = 42;
    // The groups' numbers: their display names, in this order, are in LoudnessTest.cpp (32-36 name
    // groups that are not the product's).
    enum Group : int
    {
        groupNull = 0,
        groupEbur,
        groupLoudnessMeter,
        groupRampProcessor,
        groupContourFrequencyResponse,
        groupEqualizerContour,
        groupCompressionCurve,
        groupAtmos,
        groupAttackInstant,
        groupAttackMs,
        groupAttackBeats,
        groupAttackLookahead,
        groupReleaseInstant,
        groupReleaseMs,
        groupReleaseBeats,
        groupReleaseLookahead,
        groupLevelerGateBallistics,
        groupLookahead,
        groupRate,
        groupBlocksize,
        groupBlocksizeMs,
        groupBlocksizeBeats,
        groupLookaheadBudget,
        groupLookaheadBudgetMs,
        groupLookaheadBudgetBeats,
        groupDistribution,
        groupFastAnalyze,
        groupPassthrough,
        groupLoudnessTimeline,
        groupLatency,
        groupDiscontinuity,
        groupSoftLimiting,
        groupOptimization = 37,
        groupOptimizationStress,
        groupAudioProcessorState,
        groupGuardMode,
        groupTruePeakLimiting,
    };
    static_assert(groupSoftLimiting == 31 && groupTruePeakLimiting == groupCount - 1);

    // Builds the engine, the members and the test baseline (parameters, sample rate 44100,
    // playback state 2), then registers JUCE's basic audio formats. Does not prepare the engine.
    explicit LoudnessTest(int groupIndex);
    ~LoudnessTest() override;

    // Both answer startupBypass (the engine's own answer is false).
    bool getStartupBypass() const override { return startupBypass; }
    bool getStartupBypassMirror() const override { return startupBypass; }

    // ---- Groups and registration [message thread] ----
    // Display name of a group 0..41; "" for any other value. Static text.
    static const char* getGroupName(int group);

    // The product's registration for PluginUnitTestRegistry: the null case; with
    // "--null-unit-tests" on the command line (read once) nothing else; otherwise the framework's
    // cases, then LoudnessTimeline, the three block-size groups, Latency, Discontinuity and
    // AudioProcessorState. Only queues: it neither waits nor declares the queue complete.
    static void startAllTests(PluginTests* runner);

    // The group functions, one per group with cases: each queues its group's cases under the
    // group's name, in the group's order. Groups of one case, or of one case per loudness type
    // 0..9, queue the rows of the tables in LoudnessTest.cpp.
    static void startNullTests(PluginTests* runner);                     // 0 the fixture alone
    static void startEburTests(PluginTests* runner);                     // 1
    static void startLoudnessMeterTests(PluginTests* runner);            // 2 channel layout, meter
    static void startRampProcessorTests(PluginTests* runner);            // 3 blocks of 44, 32, 16384
    static void startContourFrequencyResponseTests(PluginTests* runner); // 4
    static void startEqualizerContourTests(PluginTests* runner);         // 5 four bodies without checks
    static void startCompressionCurveTests(PluginTests* runner);         // 6 twelve loudness types
    static void startAtmosTests(PluginTests* runner);                    // 7 ten loudness types
    static void startAttackInstantTests(PluginTests* runner);            // 8 ten loudness types
    static void startAttackMsTests(PluginTests* runner);                 // 9 ten loudness types
    static void startAttackBeatsTests(PluginTests* runner);              // 10
    static void startAttackLookaheadTests(PluginTests* runner);          // 11
    static void startReleaseInstantTests(PluginTests* runner);           // 12 ten loudness types
    static void startReleaseMsTests(PluginTests* runner);                // 13 ten loudness types
    static void startReleaseBeatsTests(PluginTests* runner);             // 14
    static void startReleaseLookaheadTests(PluginTests* runner);         // 15
    static void startLevelerGateBallisticsTests(PluginTests* runner);    // 16
    static void startLookaheadTests(PluginTests* runner);                // 17 162 look-ahead cases
    static void startRateTests(PluginTests* runner);                     // 18 ten loudness types
    static void startBlocksizeTests(PluginTests* runner);                // 19
    static void startBlocksizeMsTests(PluginTests* runner);              // 20
    static void startBlocksizeBeatsTests(PluginTests* runner);           // 21
    static void startLookaheadBudgetTests(PluginTests* runner);          // 22
    static void startLookaheadBudgetMsTests(PluginTests* runner);        // 23
    static void startLookaheadBudgetBeatsTests(PluginTests* runner);     // 24
    static void startDistributionLoudnessTests(PluginTests* runner);     // 25 four types x two loudnesses
    static void startFastAnalyzeTests(PluginTests* runner);              // 26
    static void startPassthroughTests(PluginTests* runner);              // 27 48 cases
    static void startLoudnessTimelineTests(PluginTests* runner);         // 28
    static void startLatencyTests(PluginTests* runner);                  // 29
    static void startDiscontinuityTests(PluginTests* runner);            // 30
    static void startSoftLimiting(PluginTests* runner);                  // 31 ten cases
    static void startOptimizationTests(PluginTests* runner);        // 37 export suspension, playback loop, optimisation
    static void startOptimizationStressTests(PluginTests* runner);  // 38
    static void startAudioProcessorStateTests(PluginTests* runner); // 39
    static void startGuardModeTests(PluginTests* runner);           // 40 nineteen bodies without checks
    static void startTruePeakLimitingTests(PluginTests* runner);    // 41 two ceilings, limiter budget

    // Every group, by its number, through its group function. False (nothing queued) for a number
    // without cases.
    static bool startGroup(PluginTests* runner, int group);

    // Developer runs ("--test-groups"): queues the group of that display name through startGroup;
    // false (nothing queued) for a name without cases.
    static bool startGroupByName(PluginTests* runner, const std::string& groupName);

    // ---- Fixture reading and engine driving ----
    struct ReadFileArgs
    {
        const char* filename = nullptr; // relative to the working directory unless absolute
        bool fastAnalyze = false;       // the engine's offline analysis instead of blocks
        int loopCount = 1;              // the file placed this many times in a row
        float gainStepDb = 0.0f;        // pass i scaled by i x gainStepDb dB
        int lookaheadSamples = 0;       // look-ahead budget written into the parameters
        bool prepare = true;            // prepare the engine for the file
        float gainDb = 0.0f;            // gain applied to the whole input
        bool resetOptimization = false; // clear results, enter analysing; with "analyzeAll" all types
        bool markTail = true;           // raise the tail flag past the repeated file
        bool spareFlag = false;         // carried, never consulted
        std::function<void(int, juce::AudioBuffer<float>&)> blockCallback; // (block start, block)
    };

    // Reads the fixture, runs it through the engine block by block with the same buffer as
    // input, side-chain and output (with fastAnalyze: through the engine's whole-file analysis
    // of a copy, without a latency tail), keeps the output in outputBuffer, measures input and
    // output with fresh reference meters per loudness type and averages the engine's timeline.
    // False (nothing else changed but the released reader) when no reader opens the file.
    // [job thread]
    bool readFile(ReadFileArgs&& args);
    bool readFile(const char* filename, bool fastAnalyze = false, int loopCount = 1, float gainStepDb = 0.0f,
                  int lookaheadSamples = 0, bool prepare = true, float gainDb = 0.0f, bool resetOptimization = false,
                  bool markTail = true, bool spareFlag = false);
    // readFile with every field at its default except spareFlag.
    bool readFileUnchanged(const char* filename);

    // ---- Measurement utilities ----
    // Means of the finite Source, Target and Output values of the timeline per loudness type and
    // channel (minus infinity when none). The caller holds the timeline's lock or owns a copy.
    void averageMeasurementsByType(const LoudnessTimeline& measurements);
    // Under the engine's timeline lock: for the active loudness type, per timeline channel,
    // |output - input - offset| <= tolerance of the reference readings of the last read.
    bool unchanged(float tolerance = 0.0f, float offset = 0.0f);
    // ---- Readouts of the engine's analysis results (LoudnessTestAnalysisCases.cpp) ----
    // Under the engine's analysis lock, over every channel row: the smallest minimum and the
    // largest maximum of a type in the source rows and in the distribution rows, the smallest
    // centre and the largest width in the distribution centres; -160 (minimum, centre) and 40
    // (maximum, width) when there is no row or no finite value.
    enum class CacheBound
    {
        sourceMin,
        sourceMax,
        distributionMin,
        distributionMax,
        distributionLoudness,
        distributionRange
    };
    float getCacheBound(CacheBound bound, int type);
    float getSourceCacheMin(int type) { return getCacheBound(CacheBound::sourceMin, type); }
    float getSourceCacheMax(int type) { return getCacheBound(CacheBound::sourceMax, type); }
    float getDistributionCacheMin(int type) { return getCacheBound(CacheBound::distributionMin, type); }
    float getDistributionCacheMax(int type) { return getCacheBound(CacheBound::distributionMax, type); }
    float getDistributionCacheLoudness(int type) { return getCacheBound(CacheBound::distributionLoudness, type); }
    float getDistributionCacheRange(int type) { return getCacheBound(CacheBound::distributionRange, type); }
    // Channels of a type's source measurement: 1 for a linked type, else the prepared input count.
    int getSrcChannelCount(int type) const;
    // An analysis or an optimisation has finished or runs (optimisation state above 2).
    bool isAnalyzed() const { return getOptimizationState() > OptimizationStates::analyzing; }
    // A reference distribution measured from an audio file, for the analysis to map through. The
    // engine's whole-file analysis fills no timeline to build one from, so nothing is loaded
    // (false, nothing changes) and the analysis holds none.
    bool loadReferenceDistribution(const char* file);
    bool hasReferenceDistributionForAnalysis() const { return false; }

    // After a read: outputBuffer is inputBuffer delayed by exactly the engine's latency, sample
    // for sample, with silence before it.
    bool outputIsDelayedInput() const;

    // ---- Parameter sweeps: the case function is called once per combination ----
    // Rates 44100, 22050 x 5, 10, 100 ms: expected ceil(rate / 1000 x ms).
    static void sweepMsCases(const std::function<void(float sampleRate, float ms, int expectedSamples)>& fn);
    // Rates 44100, 22050 x 128, 128.5, 256 BPM x numerators and denominators 1, 2.5, 16:
    // expected max(1, ceil((60000 / bpm) / den x num x rate / 1000)).
    static void sweepBeatsCases(const std::function<void(float sampleRate, float bpm, float beatsNum, float beatsDen,
                                                         int expectedSamples)>& fn);
    // Rates 44100, 22050 x look-ahead 0, 100, 200, -200 ms x 0, 50, 100, 200 %:
    // expected |int(ceil(0.01 x percent x ms x rate / 1000))|.
    static void sweepLookaheadCases(
        const std::function<void(float sampleRate, float lookaheadMs, float percent, int expectedSamples)>& fn);

    // One duration parameter through a sweep: written in milliseconds (units 1) or in beats (units
    // 2, numerator and denominator, at the swept tempo) at each swept rate, then read back in
    // samples by read, which must give the expected count; text is the check's failure text.
    using DurationReading = int (Loudness::*)() const;
    void checkMsDuration(int unitsParam, int msParam, DurationReading read, const char* text);
    void checkBeatsDuration(int unitsParam, int numeratorParam, int denominatorParam, DurationReading read,
                            const char* text);
    // The same for a share of the look-ahead (units 3: the percentage of a swept look-ahead in
    // milliseconds, the look-ahead budget set to it).
    void checkLookaheadDuration(int unitsParam, int percentParam, DurationReading read, const char* text);

    // ---- Cases ----
    void runDiscontinuityTest();
    void runLoudnessTimelineTest();
    void runBlocksizeTest();
    void runBlocksizeMsTest();
    void runBlocksizeBeatsTest();
    void runLatencyTest();
    void runLookaheadBudgetTest();
    void runLookaheadBudgetMsTest();
    void runLookaheadBudgetBeatsTest();
    void runAudioProcessorStateTest();
    void runEburTest();
    void runLoudnessMeterTest();
    void runLoudnessChannelLayoutTest();
    void runAtmosTest(int loudnessTypeActive);
    // Queued by no group: the peak holds of the meter and the peak-ratio meter's set-up.
    void runMeterPeakRatioTest();
    void runCompressionCurveTest(int loudnessTypeActive);
    // Queued by no group: output type Bypass (or Normal) from the first block after preparation.
    void runStartupBypassTest(bool bypass, bool delayed);
    void runRampProcessorTest(int blockSize);
    void runContourFrequencyResponseInitializationTest();
    // The distribution machinery on the pink-noise fixture read through the whole-file analysis:
    // the analysed state, the caches derived from a known source cache, normal against parallel
    // optimisation, and target and output pulled towards distributionLoudness for every type.
    void runDistributionLoudnessTest(int distributionType, float distributionLoudness);
    // The whole-file analysis must fill the timeline as the block-by-block read does: all types
    // with "analyzeAll", only the selected one without.
    void runFastAnalyzeTest();

    // ---- Dynamics cases ----
    // What a ballistics run throws in place of reporting when its caller expects it to fail: an
    // exception with no failure text, of a type of its own so that the caller's guard catches it
    // and nothing else (an allocation failure or a system error still fails the case).
    struct BallisticsFailure : std::exception
    {};
    // One ballistics run per ballistics type 0..3 over the pink-noise fixture with a curve of the
    // given ratio (2 compresses, 0.8 expands): the engine's averaged target and output against
    // the curve, the reference readings against the curve (instant) or against the midpoint of
    // source and target (timed). With throwOnFailure a failed check throws BallisticsFailure;
    // with keepRateMode "rateMode" stays as the caller set it.
    void runBallisticsTest(int loudnessType, bool instant, bool throwOnFailure, bool keepRateMode, float ratio);
    void runAttackMsTest(int loudnessType);
    void runReleaseMsTest(int loudnessType);
    void runAttackBeatsTest();
    void runReleaseBeatsTest();
    void runAttackLookaheadTest();
    void runReleaseLookaheadTest();
    void runLevelerGateBallisticsTest();
    void runLookaheadTest(int lookaheadBlocks, int lookaheadMode, int trigger, bool negativeLookahead);
    void runRateTest(int loudnessType);
    void runPassthroughTest(float blockSize, float threshold, float ratio, int loudnessType);
    void runSoftLimitingTest(int ballisticsType, float attackMs);
    void runTruePeakLimitingTest(float blockSizeMs);
    // Works on a processor of its own; the fixture is not used.
    void runLimiterLookaheadBudgetTest();
    // A processor of their own plays and loads fixture files (loads and closes on the message
    // thread, blocks on the calling thread); the fixture gives only its format manager.
    void runOptimizationPlaybackLoopTest();
    void runOptimizationStressTest();
    // A processor of its own with the fixture loaded, through the limiter, layout, rate,
    // block-size, target, export, distribution and seek phases (see
    // LoudnessTestOptimizationCases.cpp). windowTypes: the loudness types the target phases
    // check; skipOutputChecks leaves out the checks of the output against the distribution; the
    // fifth argument is carried and not read.
    void runOptimizationTest(const char* file, const std::vector<int>& windowTypes, juce::AudioChannelSet channelSet,
                             bool skipOutputChecks, bool, int distributionType);
    // Writes every channel and sample of buffer as a 32-bit float WAV at rate, replacing the file.
    static void writeWavFileAtRate(const juce::File& file, const juce::AudioBuffer<float>& buffer, float rate);
    // Root mean square of one channel (summed in double precision); 0 for a buffer marked clear,
    // without samples or without that channel.
    static float rmsOf(const juce::AudioBuffer<float>& buffer, int channel);
    // Exports the loaded drum loop through a processor of its own while its callbacks are
    // suspended (mono at the file's rate; with resample stereo at 96 kHz with compensation on).
    void runExportSuspensionTest(bool resample);

    // ---- File-check cases (queued by no group) ----
    // Writes samples (every frame, every channel) as a 24-bit WAV or FLAC file; with a layout the
    // file carries its channel count and mask. True when a writer was made and the whole buffer
    // written; the file is complete and closed on return. Callers pass a fresh temporary file.
    static bool writeFileCheckFixture(const juce::File& file, const juce::AudioBuffer<float>& samples, int sampleRate,
                                      bool flac, const juce::AudioChannelSet& layout = juce::AudioChannelSet());
    // Writes samples as a 32-bit float WAV named fileName + ".wav" in the working directory, at the
    // engine's current sample rate, replacing a file of that name. Only a plain file name is
    // taken: a name that is empty, names a folder ("." or ".."), holds a path separator or any
    // character that is not legal in a file name writes nothing. Reports nothing.
    void writeTestWavFile(const char* fileName, const juce::AudioBuffer<float>& samples);
    // A copy of the built-in profile with that id; fails the running case when there is none.
    static LoudnessFileCheck::Profile getFileCheckProfile(const juce::String& id);
    void runFileCheckProfileTest();
    void runFileCheckMeasurementTest();
    void runFileCheckReferenceTest();
    void runFileCheckFailureTest();
    void runFileCheckLayoutTest();

    // ---- Processor-level pieces ----
    // The probe the processor-state case stores and expects: float 94 "panelParam1", int 21
    // "layoutSourceMode", bool 67 "barMode".
    struct ProbeValues
    {
        float floatValue = 0.0f;
        int intValue = 0;
        bool boolValue = false;
    };
    // Sets the three probe parameters of the processor's engine (ordinary changes) and returns
    // them as stored, after any clamping.
    static ProbeValues applyProbeParameters(LoudnessAudioProcessor* processor, const ProbeValues& probe);

    // The arguments of one optimisation case; the body reads entry caseIndex of the lists.
    struct OptimizationTestArguments
    {
        std::vector<const char*> paths;
        std::size_t caseIndex = 0;
        std::vector<std::vector<int>> windowTypes; // loudness types per entry
        std::vector<juce::AudioChannelSet> channelSets;
        std::vector<bool> firstFlags;
        std::vector<bool> secondFlags;
        int distributionType = 0;
    };
    // A deep, member-wise copy in field order (the path texts themselves are shared).
    static void copyOptimizationTestArguments(OptimizationTestArguments& destination,
                                              const OptimizationTestArguments& source);

    // What the render routines work on: the processor and its file player.
    struct RenderContext
    {
        LoudnessAudioProcessor* processor = nullptr;
        LoudnessAudioFile* audioFile = nullptr;
    };
    // Pushes ceil(file length / 1024) silent 1024-sample blocks of n channels through the
    // processor's block path (bypassed), dropping or collecting the output. Nothing, or an
    // empty buffer, without a loaded file. [job thread]
    static void renderFileThroughProcessor(const RenderContext& context, int channels);
    static juce::AudioBuffer<float> renderFileToBuffer(const RenderContext& context, int channels);
    // dBFS of the largest magnitude over the channels of a render that the engine's meter counts
    // (every channel while the engine holds no meter); minus infinity for an empty render.
    static float peakOfRender(const juce::AudioBuffer<float>& rendered, const LoudnessMeter* meter);
    // Sets the minimum and the maximum of every type in every row of the engine's source range
    // table to -160 and 40, the reset before an optimisation's reload.
    static void resetSourceRanges(Loudness& engine);
    // Sets the minimum and the maximum of every type in every row of one of the engine's range
    // tables (a NaN leaves its value as it was).
    enum class RangeTable
    {
        source,
        distribution
    };
    static void fillRangeTable(Loudness& engine, RangeTable table, float minimum, float maximum);

    // Removes an attribute from an element and every element below it.
    static void removeAttributeEverywhere(juce::XmlElement& element, const char* attributeName);

    // Opens an audio file through the reader every decoder of files from outside uses, its length
    // made exact (the cases size their buffers by it); null when the file is missing, unreadable
    // or declares more channels than allowed.
    std::unique_ptr<juce::AudioFormatReader> openAudioFile(const juce::File& file);

    // ---- Members, in construction order ----
    juce::AudioFormatManager formatManager;
    std::unique_ptr<juce::AudioFormatReader> m_reader; // the fixture last opened
    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<float> sidechainBuffer;
    juce::AudioBuffer<float> outputBuffer;
    // Loudness type, then channel (0 for a linked type), to a value.
    using Measurements = std::map<int, std::map<int, float>>;
    Measurements inputMeasurements;
    Measurements outputMeasurements;
    Measurements avgSourceMeasurements;
    Measurements avgTargetMeasurements;
    Measurements avgOutputMeasurements;
    bool startupBypass = false;

    int getGroupIndex() const noexcept { return groupIndex; }

    // The observer of the export-suspension case: forwards the engine's channel-layout and
    // playback-state notices to two callbacks (their arguments are not passed on). A notice that
    // arrives while its callback is empty throws std::bad_function_call, like any empty
    // std::function. Registered and removed by the case; destroyed playback callback first.
    class ExportObserver : public LoudnessListener
    {
    public:
        std::function<void()> layoutCallback;
        std::function<void()> playbackCallback;

        void channelLayoutChanged(const std::optional<juce::AudioChannelSet>&) override { layoutCallback(); }
        void playbackStateChanged(int, int) override { playbackCallback(); }
    };

    // The table-teardown case: on the message thread, a cell of a tab's update table takes the
    // accessibility focus, the table is replaced while it holds it, a cell of the new table takes
    // it, and the tab is deleted with it; both tables must have had a focused cell. Needs a display.
    class AccessibilityTable;
    void runTableAccessibilityTeardownTest();

private:
    // Queues one case of a group: its test lambda builds LoudnessTest(group) on the job's stack,
    // runs the body on it and destroys it, also when the body throws.
    template <typename Body>
    static void queueCase(PluginTests* runner, int group, std::string name, Body body);
    // queueCase with a body that calls one case function with these arguments.
    template <typename... Args>
    static void queueCall(PluginTests* runner, int group, std::string name, void (LoudnessTest::*run)(Args...),
                          std::type_identity_t<Args>... args);
    // The rows of the one-case and per-loudness-type tables that belong to the group.
    static void queueTableRows(PluginTests* runner, int group);

    void applyTestBaseline();
    // One channel of a weighting filter over 128 samples (the contours' and K-weighting's calls).
    template <typename Filter>
    static void runChannel(Filter& filter, const double* in, double* out);

    int groupIndex;
};
