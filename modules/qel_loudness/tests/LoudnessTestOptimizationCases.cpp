/*
 * Checks the level timeline that a processor's engine builds while one fixture file is loaded,
 * played, exported and sought in. The member runOptimizationTest passes the fixture to a free
 * function of the same name, whose lambdas wrap the prepare, load, rewind and render steps. Data
 * runs from the file through the block routine into the timeline; a copy of it is compared cell by
 * cell, or averaged by the fixture into its three tables and checked there. Engine parameters
 * carry over from phase to phase, so the phases depend on their order and on the resets between
 * them. The two helpers at the end write a render to a WAV file and measure its RMS.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_loudness/meter/LoudnessMeter.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/tests/LoudnessTestDriving.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

// The optimisation case: a whole processor with a loaded fixture, driven through a fixed sequence
// of phases (limiter sweep; playback layouts, rates and block sizes; loudness targets on the
// loaded file and on processed playback; an export with output gain; the distribution targets
// against a re-read export; seeks with a moving distribution). Each phase sets engine
// parameters, loads or rewinds the file (on the message thread), renders it through the
// processor's block routine on the case's thread and compares what the engine measured.
//
// Exports go to a folder made for the run and removed with it: nothing is written beside the
// fixtures, and nothing outside that folder is deleted.

// The case's checks name the case in their failure texts, also inside its helper lambdas.
#define OPTIMIZATION_EXPECT_TEXT(condition, text)                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!static_cast<bool>(condition))                                                                             \
            ::testExpect(false, (text), loudnessTestSource, __LINE__, "runOptimizationTest");                          \
    } while (false)
// The # operator takes the condition as it is spelled at the call, before any macro in it is
// expanded, so the names of locals become part of the failure text. Renaming a local used in a
// check changes that text.
#define OPTIMIZATION_EXPECT(condition) OPTIMIZATION_EXPECT_TEXT(condition, #condition)

namespace
{
using namespace LoudnessTestDriving;
using F = PluginParamFloat;
using I = PluginParamInt;

// The nine cases share the fixture files and the export names: one runs at a time.
std::mutex optimizationCaseMutex;

// Stands in for the level of a timeline cell that does not exist.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
// The lowest level the engine measures (the failure text names it LOUDNESS_MIN).
constexpr float loudnessFloor = -160.0f;
// Must stay equal to the value given to F::blockSize below: the seek phase divides sample
// positions by this constant to find timeline block indexes.
constexpr int renderBlock = 1024;

// The export folder of one run.
struct RunFolder
{
    // The name is picked as one not yet present in the temporary directory, which is what allows
    // the destructor to delete the whole folder.
    RunFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("qel-optimization-export", "", false))
    {
        folder.createDirectory();
    }
    ~RunFolder() { folder.deleteRecursively(); }
    const juce::File folder;
};

// Two copies of a timeline compare equal when they hold as many cells and every float of every
// cell is equal under == (a NaN never is); the channel and block counts take no part.
bool sameCells(LoudnessTimeline& a, LoudnessTimeline& b)
{
    // Comparing the counts first keeps the loop below within both timelines, since it indexes b
    // with a count taken from a.
    if (a.getMeasurementCount() != b.getMeasurementCount())
        return false;
    const auto count = static_cast<std::int64_t>(a.getMeasurementCount());
    for (std::int64_t i = 0; i < count; ++i)
    {
        const float* x = a.cellAt(i);
        const float* y = b.cellAt(i);
        // Cells are compared exactly, without a tolerance. Minus infinity equals itself, so silent
        // cells in both copies still match.
        for (int f = 0; f < LoudnessTimeline::fieldCount; ++f)
            if (!(x[f] == y[f]))
                return false;
    }
    return true;
}

// Channels visited for a type: every channel of a per-channel type, channel 0 of a linked one.
int visitedChannels(const LoudnessTimeline& timeline, int type)
{
    // A linked type is read through channel 0 alone, so loops written with this count work for
    // both kinds of type.
    return PluginParams::isPerChannelType(type) ? timeline.getChannelCount(type) : 1;
}

// The 64 seek positions: 0, the last frame, the middle, then 61 draws of a 48-bit linear
// congruential generator starting at 0.
std::vector<int> seekPositions(int length)
{
    // Needs a length of at least 1, since 0 would give -1 as the last frame. A length of 48000
    // starts the list with 0, 47999 and 24000.
    std::vector<int> positions{0, length - 1, length / 2};
    std::uint64_t state = 0;
    constexpr std::uint64_t mask = (std::uint64_t{1} << 48) - 1;
    while (positions.size() < 64)
    {
        // The unsigned product may wrap at 64 bits, but the mask keeps only the low 48, which
        // wrapping leaves exact. The sequence is therefore the same on every run and platform.
        state = (state * 25214903917ull + 11ull) & mask;
        const auto high = static_cast<double>(state >> 16);
        // The upper 32 bits divided by 2^32 give a fraction below 1, so the position stays below
        // length. The first state is 11, whose upper bits are 0, so the first draw is position 0
        // again; the second has upper bits 4232237, which for a length of 48000 gives 47.
        // Duplicate positions are allowed.
        positions.push_back(static_cast<int>(std::floor(static_cast<double>(length) * high / 4294967296.0)));
    }
    return positions;
}
} // namespace

namespace LoudnessTestCases
{
// The case's body, outside the fixture's scope so that its locals carry the names its failure
// texts give them (the fixture has engine members of the same names).
static void runOptimizationTest(LoudnessTest& fixture, const char* file, const std::vector<int>& windowTypes,
                                juce::AudioChannelSet channelSet, bool skipOutputChecks, int distributionType)
{
    using RenderContext = LoudnessTest::RenderContext;
    using RangeTable = LoudnessTest::RangeTable;
    // These three tables belong to the fixture and are overwritten by each averaging call, so they
    // describe only the timeline averaged last. Check them before averaging another.
    auto& avgSourceMeasurements = fixture.avgSourceMeasurements;
    auto& avgTargetMeasurements = fixture.avgTargetMeasurements;
    auto& avgOutputMeasurements = fixture.avgOutputMeasurements;

    const std::lock_guard serialised(optimizationCaseMutex);
    // Declared after the lock and before the processor. Destruction runs in reverse, so the folder
    // is removed once the processor is gone and while the lock still keeps other cases out.
    const RunFolder exports;

    LoudnessAudioProcessor processor("QELTest");
    Loudness* loudness = &processor.getEngine();
    LoudnessAudioFile* audioFile = &processor.getAudioFile();
    LoudnessAudioFilePlaybackState& playbackState = processor.getPlaybackState();
    const RenderContext context{&processor, audioFile};
    // One timeline block then spans 1024 samples, the same as renderBlock, on which the block
    // arithmetic in the later phases rests.
    loudness->setFloat(F::blockSize, 1024.0f, false);
    loudness->setInt(I::blockSizeUnits, 0, false);
    OPTIMIZATION_EXPECT(audioFile->isFileClosed());

    // From here the parameters are set one by one to a known start, with attack, release, knee and
    // lookahead at zero, so the phases need not rely on a new engine's defaults.
    loudness->setInt(I::distributionRangeType, 0, false);
    loudness->setInt(I::rateMode, 0, false);
    loudness->setInt(I::attackUnits, 0, false);
    loudness->setFloat(F::attack, 0.0f, false);
    loudness->setInt(I::releaseUnits, 0, false);
    loudness->setFloat(F::release, 0.0f, false);
    // The source range has one pair of parameters for peak types in dBFS and another for the rest
    // in LUFS. Only the pair belonging to the currently selected type is set here.
    if (PluginParams::isPeakType(loudness->getInt(I::loudnessTypeV2)))
    {
        loudness->setFloat(F::sourceMinDBFS, -160.0f, false);
        loudness->setFloat(F::sourceMaxDBFS, 40.0f, false);
    }
    else
    {
        loudness->setFloat(F::sourceMinLUFS, -160.0f, false);
        loudness->setFloat(F::sourceMaxLUFS, 40.0f, false);
    }
    loudness->setFloat(F::sourceMinPercentile, 0.0f, false);
    loudness->setFloat(F::sourceMaxPercentile, 100.0f, false);
    loudness->setFloat(F::knee, 0.0f, false);
    loudness->setInt(I::lowLevelTypeV3, 0, false);
    loudness->setInt(I::distributionType, distributionType, false);
    loudness->setFloat(F::lookaheadMsV2, 0.0f, false);
    loudness->setInt(I::lookaheadBudgetUnits, 0, false);
    loudness->setFloat(F::lookaheadBudget, 0.0f, false);
    loudness->setInt(I::limiterMode, 0, false);
    // The measuring windows are taken from the fixture's engine, because phase 6 compares levels
    // measured by the two engines and different windows would give different levels.
    for (const auto window : {F::rmsWindowMs, F::momentaryWindowMs, F::shortTermWindowMs})
        loudness->setFloat(window, fixture.getFloat(window), false);

    // Serves only to name the export. A type outside 0 to 3 falls back to 0; type 2 turns "a.wav"
    // into "a.wav.2.export.wav".
    const int digit = distributionType >= 0 && distributionType <= 3 ? distributionType : 0;
    // A relative name is resolved against the current working directory, so the run has to start
    // where the fixture paths hold.
    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(file);
    const juce::File exportFile = exports.folder.getChildFile(inputFile.getFileName() + "." + juce::String(digit)
                                                              + ".export.wav");
    // Kept as a named string because the raw UTF-8 pointers passed to the export and to the
    // fixture's reader point into it and would dangle if it were a temporary.
    const juce::String exportPath = exportFile.getFullPathName();
    const auto reader = fixture.openAudioFile(inputFile);
    OPTIMIZATION_EXPECT(reader != nullptr);
    // The reader supplies only the file's rate and channel count. The processor opens the file by
    // itself in loadAudioFile.
    const float fileRate = static_cast<float>(reader->sampleRate);
    const int fileChannels = static_cast<int>(reader->numChannels);

    // Whatever the case leaves loaded is closed on the message thread on every way out.
    const CloseFileOnExit closeOnExit{processor};

    // Fades are turned off after each prepare, so the exact comparisons of renders and timelines
    // below run without them.
    const auto prepareTestEngineAt1024 = [&](const juce::AudioChannelSet& set, float rate) {
        prepareProcessor(processor, set, renderBlock, rate);
        audioFile->fadesEnabled = false;
    };
    const auto load = [&](const juce::File& loaded) {
        onMessageThread([&] { processor.loadAudioFile(loaded.getFullPathName()); });
    };
    const auto close = [&] { onMessageThread([&] { processor.closeAudioFile(); }); };
    // The engine mutex guards the playback state while it is moved. Phases 4, 6 and 7 call this
    // directly on the case's thread, while rewind runs it on the message thread.
    const auto restartPlayback = [&] {
        const std::lock_guard lock(processor.getEngineMutex());
        audioFile->restartPlayback(playbackState);
    };
    const auto rewind = [&] { onMessageThread(restartPlayback); };
    const auto seekPlayback = [&](int position) {
        const std::lock_guard lock(processor.getEngineMutex());
        audioFile->seekPlayback(playbackState, position);
    };
    // Without a meter every channel counts as measured. With one, the index is tested against the
    // channel count before the meter is asked whether the channel is used.
    const auto isMeasured = [&](int channel) {
        const auto meter = loudness->getFirstMeter();
        return meter == nullptr || (channel < meter->getNumChannels() && meter->channelIsUsed(channel));
    };
    // Rewinds first, so each call renders the same stretch of file from the start and two results
    // can be compared directly.
    const auto renderPeakLevel = [&] {
        rewind();
        const auto rendered = LoudnessTest::renderFileToBuffer(context, channelSet.size());
        return LoudnessTest::peakOfRender(rendered, loudness->getFirstMeter().get());
    };
    // The fixture does the averaging, but on a copy of the processor's timeline and not its own.
    // The results land in the three tables aliased above.
    const auto averagedMeasurements = [&] { fixture.averageMeasurementsByType(loudness->copyTimeline()); };
    const auto setSourceRanges = [&](float minimum, float maximum) {
        LoudnessTest::fillRangeTable(*loudness, RangeTable::source, minimum, maximum);
    };
    const auto setDistributionRanges = [&](float minimum, float maximum) {
        LoudnessTest::fillRangeTable(*loudness, RangeTable::distribution, minimum, maximum);
    };
    // The averaged measurements of every window type and visited channel: the given checks for a
    // channel the meter counts; source, target and output at minus infinity for one it does not.
    const auto checkAverages = [&](const LoudnessTimeline& measured, const auto& measuredChecks) {
        for (const int type : windowTypes)
            for (int c = 0; c < visitedChannels(measured, type); ++c)
            {
                // These are copies of the table entries, handed to the callback in the order
                // source, target, output; a caller that ignores one leaves its parameter unnamed.
                const float sourceLoudness = avgSourceMeasurements[type][c];
                const float targetLoudness = avgTargetMeasurements[type][c];
                const float outputLoudness = avgOutputMeasurements[type][c];
                if (isMeasured(c))
                    measuredChecks(sourceLoudness, targetLoudness, outputLoudness);
                else
                {
                    OPTIMIZATION_EXPECT(LoudnessParams::equal(sourceLoudness, -INFINITY));
                    OPTIMIZATION_EXPECT(LoudnessParams::equal(targetLoudness, -INFINITY));
                    OPTIMIZATION_EXPECT(LoudnessParams::equal(outputLoudness, -INFINITY));
                }
            }
    };

    // Set-up.
    prepareTestEngineAt1024(channelSet, fileRate);
    // The text is passed explicitly because the condition calls getHostLayout while the failure
    // message says getChannelSet.
    OPTIMIZATION_EXPECT_TEXT(loudness->getHostLayout() == channelSet, "loudness->getChannelSet() == channelSet");
    load(inputFile);
    OPTIMIZATION_EXPECT(audioFile->isFileLoaded());
    // The layout is checked on both sides of the load because loading a file must not change the
    // layout the processor was prepared with.
    OPTIMIZATION_EXPECT_TEXT(loudness->getHostLayout() == channelSet, "loudness->getChannelSet() == channelSet");
    OPTIMIZATION_EXPECT(audioFile->getPlaybackChannelSet(playbackState) == channelSet);
    // A source range whose two ends are both 40, together with low level type 2, is the setting
    // under which phase 4 expects the output level to equal the source level.
    setSourceRanges(40.0f, 40.0f);
    loudness->setInt(I::lowLevelTypeV3, 2, false);
    loudness->setFloat(F::attack, 1024.0f, false);
    loudness->setFloat(F::release, 1024.0f, false);
    loudness->setFloat(F::ditherStrength, 1.0f, false);
    loudness->setThresholdLink(false);

    // 1. Limiter sweep: limited renders stay under the ceiling; with the limiter off its
    // parameters change nothing.
    for (const int loudnessType : {0, 5})
    {
        loudness->setInt(I::loudnessTypeV2, loudnessType, false);
        // The limiter has to be off before the reference peak is taken, since the ceilings and the
        // limiter-off comparisons below are derived from that peak.
        loudness->setInt(I::limiterMode, 0, false);
        loudness->setInt(I::ballisticsType, 3, false);
        // Each type costs this reference render and 16 more: two lookaheads, two margins, two
        // ballistics and two limiter modes.
        const float peakUnlimited = renderPeakLevel();
        for (const float lookahead : {0.0f, 100.0f})
        {
            loudness->setFloat(F::limiterLookaheadMs, lookahead, false);
            for (const float margin : {3.0f, 12.0f})
            {
                // The ceiling is set relative to the measured peak so the limiter has work to do
                // whatever the file's level. A peak of -1 gives ceilings of -4 and -13.
                const float ceilingLoudness = peakUnlimited - margin;
                loudness->setFloat(F::limiterCeiling, ceilingLoudness, false);
                for (const int ballistics : {3, 2})
                {
                    loudness->setInt(I::ballisticsType, ballistics, false);
                    for (const int mode : {2, 0})
                    {
                        // Mode 0 follows mode 2 under the same settings, so the limiter-off render
                        // also shows whether anything from the limited one lingers. The inner loop
                        // thus ends with the limiter off.
                        loudness->setInt(I::limiterMode, mode, false);
                        // The limiter-off peak is compared exactly, so two renders after a rewind
                        // must reach the very same peak even with dither at full strength.
                        const float peakLimited = renderPeakLevel();
                        if (mode == 2)
                            OPTIMIZATION_EXPECT(peakLimited <= ceilingLoudness);
                        else
                            OPTIMIZATION_EXPECT(peakLimited == peakUnlimited);
                    }
                }
            }
        }
    }
    // Undoes the sweep's settings, since the phases after it build on whatever values are left
    // here.
    loudness->setFloat(F::ditherStrength, 0.1f, false);
    loudness->setInt(I::limiterMode, 0, false);
    loudness->setFloat(F::attack, 0.0f, false);
    loudness->setFloat(F::release, 0.0f, false);

    // 2. Playback layouts, rates and block sizes.
    for (const auto& playbackChannelSet : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        for (const double playbackSampleRate : {22050.0, 96000.0})
        {
            // The first half of each round runs at the file's own rate; playbackSampleRate comes
            // in only for the re-read export further down.
            prepareTestEngineAt1024(playbackChannelSet, fileRate);
            OPTIMIZATION_EXPECT_TEXT(loudness->getHostLayout() == playbackChannelSet,
                                     "loudness->getChannelSet() == playbackChannelSet");
            load(inputFile);
            OPTIMIZATION_EXPECT(audioFile->isFileLoaded());
            OPTIMIZATION_EXPECT_TEXT(loudness->getHostLayout() == playbackChannelSet,
                                     "loudness->getChannelSet() == playbackChannelSet");
            OPTIMIZATION_EXPECT(audioFile->getPlaybackChannelSet(playbackState) == playbackChannelSet);
            setSourceRanges(40.0f, 40.0f);
            loudness->setInt(I::lowLevelTypeV3, 2, false);

            const auto output = LoudnessTest::renderFileToBuffer(context, playbackChannelSet.size());
            // The reference timeline, taken from one render after a fresh load. Each block size
            // below must reproduce it cell for cell.
            auto measurementsBaseline = loudness->copyTimeline();
            for (const int blockSize : {16, 64, 480, 1024})
            {
                rewind();
                const int length = audioFile->lengthInSamples;
                // Rounds the length up to whole render blocks, with an empty file giving 0. A
                // length of 100000 gives 98 blocks, or 100352 samples.
                const int whole = length <= 0 ? 0 : ((length - 1) / renderBlock + 1) * renderBlock;
                // Rounds up again to whole host blocks, so the last samples are not dropped. With
                // blocks of 480, 100352 becomes 100800; with blocks of 64 it is already a multiple
                // and stays.
                const int total = (whole + blockSize - 1) / blockSize * blockSize;
                juce::AudioBuffer<float> block(playbackChannelSet.size(), blockSize);
                for (int done = 0; done < total; done += blockSize)
                {
                    // The same buffer is used for every block, so without clearing it the previous
                    // output would go in as the next input.
                    block.clear();
                    processBlockWaiting(processor, block, false, true);
                }
                auto measurementsBlocksize = loudness->copyTimeline();
                // The second rounding can push playback past the reference's end, so extra blocks
                // are allowed and cropped before the exact comparison. Fewer blocks than the
                // reference is a failure.
                OPTIMIZATION_EXPECT(measurementsBlocksize.getBlockCount() >= measurementsBaseline.getBlockCount());
                if (measurementsBlocksize.getBlockCount() > measurementsBaseline.getBlockCount())
                    measurementsBlocksize.crop(0, measurementsBaseline.getBlockCount());
                OPTIMIZATION_EXPECT_TEXT(sameCells(measurementsBlocksize, measurementsBaseline),
                                         "measurementsBlocksize == measurementsBaseline");
            }

            // When the processor can provide playback for this layout, the render is written out
            // and read back at the other rate. Otherwise the render must have been silent.
            if (processor.readPlaybackBlock(playbackChannelSet))
            {
                // The processor is prepared at the playback rate while the file is written at the
                // file's rate, so the load has to cope with two different rates.
                prepareTestEngineAt1024(playbackChannelSet, static_cast<float>(playbackSampleRate));
                LoudnessTest::writeWavFileAtRate(exportFile, output, fileRate);
                load(exportFile);
                OPTIMIZATION_EXPECT(audioFile->isFileLoaded());
                OPTIMIZATION_EXPECT_TEXT(loudness->getHostLayout() == playbackChannelSet,
                                         "loudness->getChannelSet() == playbackChannelSet");
                // Nothing is rendered between the load and this call: the levels come from the
                // measurement made while loading.
                averagedMeasurements();
                const auto measured = loudness->copyTimeline();
                for (const int type : windowTypes)
                    for (int c = 0; c < visitedChannels(measured, type); ++c)
                        if (isMeasured(c))
                        {
                            const float baseline = avgSourceMeasurements[type][c];
                            OPTIMIZATION_EXPECT_TEXT(baseline > loudnessFloor, "baseline > LOUDNESS_MIN");
                        }
                // Lets go of the export, which the next round deletes and writes again under the
                // same name.
                close();
                OPTIMIZATION_EXPECT(audioFile->isFileClosed());
            }
            else
            {
                const float rms = output.getNumChannels() > 0 ? LoudnessTest::rmsOf(output, 0) : 0.0f;
                OPTIMIZATION_EXPECT(rms == 0.0f);
            }
        }
    }
    // Puts the source range back to its full span, since the processing phases that follow do not
    // want the 40 to 40 range used above.
    setSourceRanges(-160.0f, 40.0f);

    // 3. Loudness targets on the loaded file.
    loudness->setInt(I::lowLevelTypeV3, 0, false);
    // The previous phase left the processor in a mono or stereo layout, perhaps at another rate,
    // so it is prepared again for the case's own layout before loading.
    prepareTestEngineAt1024(channelSet, fileRate);
    load(inputFile);
    OPTIMIZATION_EXPECT(audioFile->isFileLoaded());
    OPTIMIZATION_EXPECT_TEXT(loudness->getHostLayout() == channelSet, "loudness->getChannelSet() == channelSet");
    const std::vector<float> distributionTargets{-60.0f, -68.0f};
    for (const float distributionLoudness : distributionTargets)
    {
        // For -60 the range is -61 to -59. No playback follows, so the timeline's target levels
        // must answer to the parameter change alone, including the move from -60 to -68.
        setDistributionRanges(distributionLoudness - 1.0f, distributionLoudness + 1.0f);
        averagedMeasurements();
        checkAverages(loudness->copyTimeline(), [&](float, float targetLoudness, float) {
            OPTIMIZATION_EXPECT(LoudnessParams::equal(targetLoudness, distributionLoudness, 1.0f));
        });
    }

    // 4. Loudness targets on processed playback; the output follows the source block by block.
    for (const float distributionLoudness : distributionTargets)
    {
        setDistributionRanges(distributionLoudness - 1.0f, distributionLoudness + 1.0f);
        setSourceRanges(40.0f, 40.0f);
        loudness->setInt(I::lowLevelTypeV3, 2, false);
        for (const int type : windowTypes)
        {
            // The file is played once for each window type with that type selected, and the
            // averages for all types are taken together after the last pass.
            loudness->setInt(I::loudnessTypeV2, type, false);
            restartPlayback();
            LoudnessTest::renderFileThroughProcessor(context, fileChannels);
        }
        averagedMeasurements();
        auto playback = loudness->copyTimeline();
        checkAverages(playback, [&](float sourceLoudness, float targetLoudness, float outputLoudness) {
            OPTIMIZATION_EXPECT(LoudnessParams::equal(targetLoudness, distributionLoudness, 1.0f));
            OPTIMIZATION_EXPECT(LoudnessParams::equal(outputLoudness, sourceLoudness, 1.0f));
        });
        for (int j = 0; j < playback.getBlockCount(); ++j)
            for (const int type : windowTypes)
                for (int c = 0; c < visitedChannels(playback, type); ++c)
                {
                    // A cell holds the source level at index 0 and the output level at index 3. A
                    // missing cell gives minus infinity for both, so it counts as a match.
                    const float* cell = playback.cell(j, type, c);
                    const float sourcePlayback = cell != nullptr ? cell[0] : minusInfinity;
                    const float outputPlayback = cell != nullptr ? cell[3] : minusInfinity;
                    OPTIMIZATION_EXPECT(LoudnessParams::equal(sourcePlayback, outputPlayback));
                }
    }

    // 5. An export made with an output gain carries it; the loaded input keeps its own peak.
    float avgPeakSource = 0.0f;
    // Filled in by reference inside the message-thread call and read straight after it, so that
    // call has to finish before it returns.
    float gainDb = 0.0f;
    float avgPeakOutputA = 0.0f;
    float avgPeakOutputB = 0.0f;
    onMessageThread([&] {
        loudness->setInt(I::loudnessTypeV2, 4, false);
        processor.loadAudioFile(inputFile.getFullPathName());
        avgPeakSource = loudness->getTimelinePeak();
        // Picks the gain that lifts the peak to 12: a source peak of -6 gives a gain of 18.
        gainDb = 12.0f - avgPeakSource;
        setSourceRanges(40.0f, 40.0f);
        loudness->setInt(I::lowLevelTypeV3, 2, false);
        loudness->setFloat(F::outputGainV2, gainDb, false);
        audioFile->exportFile(playbackState, exportPath.toRawUTF8(), true);
        // Loading the export replaces the input's timeline, so the peak read next is that of the
        // written file.
        processor.loadAudioFile(exportFile.getFullPathName());
        avgPeakOutputA = loudness->getTimelinePeak();
        // The gain is cleared before the input is loaded again, so the last peak shows the input
        // alone, and the later phases start without gain.
        loudness->setFloat(F::outputGainV2, 0.0f, false);
        processor.loadAudioFile(inputFile.getFullPathName());
        avgPeakOutputB = loudness->getTimelinePeak();
    });
    OPTIMIZATION_EXPECT(audioFile->isFileLoaded());
    OPTIMIZATION_EXPECT(LoudnessParams::equalUI(avgPeakOutputA, avgPeakSource + gainDb));
    // The exported peak is meant to lie near 12, so this confirms that levels above 0 survive the
    // trip through the file.
    OPTIMIZATION_EXPECT(avgPeakOutputA > 0.0f);
    OPTIMIZATION_EXPECT(LoudnessParams::equal(avgPeakOutputB, avgPeakSource));

    // 6. Distribution targets: playback measures the target, and each window type's export, read
    // back through this fixture's own engine, measures what playback did.
    onMessageThread([&] {
        setSourceRanges(-160.0f, 40.0f);
        processor.loadAudioFile(inputFile.getFullPathName());
    });
    // Dither stays at zero from here on, through the comparison of playback with export and of
    // full playback with seeks.
    loudness->setFloat(F::ditherStrength, 0.0f, false);
    for (const float distributionLoudness : distributionTargets)
    {
        for (const int type : windowTypes)
        {
            // The type is selected before its pass because the export for that type, made further
            // down with the same selection, is compared with these cells.
            loudness->setInt(I::loudnessTypeV2, type, false);
            setDistributionRanges(distributionLoudness - 1.0f, distributionLoudness + 1.0f);
            loudness->setInt(I::lowLevelTypeV3, 0, false);
            restartPlayback();
            LoudnessTest::renderFileThroughProcessor(context, fileChannels);
        }
        averagedMeasurements();
        auto playback = loudness->copyTimeline();
        checkAverages(playback, [&](float, float targetLoudness, float outputLoudness) {
            OPTIMIZATION_EXPECT(LoudnessParams::equal(targetLoudness, distributionLoudness, 1.0f));
            // skipOutputChecks drops the comparisons of output level with the distribution target.
            // Target levels and the block-by-block match with the export are still checked.
            if (!skipOutputChecks)
                OPTIMIZATION_EXPECT(LoudnessParams::equal(outputLoudness, distributionLoudness, 2.0f));
        });

        for (const int type : windowTypes)
        {
            onMessageThread([&] {
                loudness->setInt(I::loudnessTypeV2, type, false);
                audioFile->exportFile(playbackState, exportPath.toRawUTF8(), true);
            });
            // Exporting must leave the input loaded, because the next export and the seeks below
            // go on using it.
            OPTIMIZATION_EXPECT(audioFile->isFileLoaded());
            // The fixture's engine needs the processor's block size, type and distribution type,
            // or block j of the two timelines would not describe the same stretch of audio.
            fixture.setFloat(F::blockSize, 1024.0f, false);
            fixture.setInt(I::loudnessTypeV2, type, false);
            LoudnessTest::resetSourceRanges(fixture);
            fixture.setInt(I::lowLevelTypeV3, 0, false);
            fixture.setInt(I::distributionType, distributionType, false);
            LoudnessTest::ReadFileArgs args;
            args.filename = exportPath.toRawUTF8();
            fixture.readFile(std::move(args));
            auto exported = fixture.copyTimeline();
            // This overwrites the playback averages. From here the source table holds the level of
            // the exported file, which should equal what playback produced as output.
            fixture.averageMeasurementsByType(exported);
            for (int c = 0; c < visitedChannels(playback, type); ++c)
            {
                const float sourceLoudness = avgSourceMeasurements[type][c];
                if (isMeasured(c))
                {
                    if (!skipOutputChecks)
                        OPTIMIZATION_EXPECT(LoudnessParams::equal(sourceLoudness, distributionLoudness, 2.0f));
                }
                else
                    OPTIMIZATION_EXPECT(LoudnessParams::equal(sourceLoudness, -INFINITY));
            }
            for (int j = 0; j < playback.getBlockCount(); ++j)
                for (int c = 0; c < visitedChannels(playback, type); ++c)
                {
                    // Compares the output level of playback with the source level of the export.
                    // Unlike in phase 4, a missing cell on either side fails the check.
                    const float* played = playback.cell(j, type, c);
                    const float* written = exported.cell(j, type, c);
                    OPTIMIZATION_EXPECT_TEXT(played != nullptr && written != nullptr
                                                 && LoudnessParams::equalUI(played[3], written[0]),
                                             "LoudnessParams::equalUI(playback, exported)");
                }
        }

        // 7. Seeks with the distribution moved by 0.1 dB per seek change only the blocks a seek
        // processed, and only by that seek's offset.
        loudness->setInt(I::loudnessTypeV2, 4, false);
        setDistributionRanges(distributionLoudness - 1.0f, distributionLoudness + 1.0f);
        loudness->setInt(I::lowLevelTypeV3, 0, false);
        // A full pass with the distribution at its unshifted position gives the reference that the
        // seeks are measured against.
        restartPlayback();
        LoudnessTest::renderFileThroughProcessor(context, fileChannels);
        auto play = loudness->copyTimeline();
        std::map<int, float> offsets;
        juce::AudioBuffer<float> block(fileChannels, renderBlock);
        // Sized from the file still loaded, which is the input and not one of the exports.
        const auto positions = seekPositions(audioFile->lengthInSamples);
        for (int k = 0; k < 64; ++k)
        {
            // Runs from 0 at the first seek to 6.3 at the last, so a target of -60 ends at -53.7.
            const float offset = static_cast<float>(k) * 0.1f;
            setDistributionRanges((distributionLoudness + offset) - 1.0f, (distributionLoudness + offset) + 1.0f);
            const int position = positions[static_cast<std::size_t>(k)];
            seekPlayback(position);
            block.clear();
            processBlockWaiting(processor, block, false, true);
            // A block of 1024 samples started inside a timeline block reaches into the next:
            // position 1500 touches blocks 1 and 2. When a later seek hits the same block, its
            // offset replaces the earlier one.
            offsets[position / renderBlock] = offset;
            offsets[position / renderBlock + 1] = offset;
        }
        auto seek = loudness->copyTimeline();
        for (int b = 0; b < play.getBlockCount(); ++b)
            for (int c = 0; c < play.getChannelCount(4); ++c)
            {
                const float* p = play.peakCell(b, c);
                const float* s = seek.peakCell(b, c);
                // Cells missing from either timeline are skipped, so this comparison covers only
                // the blocks present in both.
                if (p == nullptr || s == nullptr)
                    continue;
                const float sourcePlay = p[0], sourceSeek = s[0];
                const float normalPlay = p[1], normalSeek = s[1];
                // Source and normal levels do not depend on the distribution, so they must agree
                // in every compared block, whether a seek reached it or not.
                OPTIMIZATION_EXPECT(LoudnessParams::equal(sourcePlay, sourceSeek));
                OPTIMIZATION_EXPECT(LoudnessParams::equal(normalPlay, normalSeek));
                const auto found = offsets.find(b);
                if (found != offsets.end())
                {
                    const float outputSeek = s[3];
                    // The output should move exactly as far as the distribution did: a block at
                    // -60.2 revisited with an offset of 1.5 is expected at -58.7.
                    const float expectedLoudness = p[3] + found->second;
                    if (!skipOutputChecks)
                        OPTIMIZATION_EXPECT(LoudnessParams::equal(outputSeek, expectedLoudness));
                }
                else
                {
                    // The distribution has moved by up to 6.3 since the full pass, yet blocks that
                    // no seek reached must still hold the target and output levels of that pass.
                    const float targetPlay = p[2], targetSeek = s[2];
                    const float outputPlay = p[3], outputSeek = s[3];
                    OPTIMIZATION_EXPECT(LoudnessParams::equal(targetPlay, targetSeek));
                    OPTIMIZATION_EXPECT(LoudnessParams::equal(outputPlay, outputSeek));
                }
            }
    }

    OPTIMIZATION_EXPECT(audioFile->isFileLoaded());
    // Closes explicitly so that the closed state can be checked; the exit guard covers the paths
    // that leave before this point.
    close();
    OPTIMIZATION_EXPECT(audioFile->isFileClosed());
}
} // namespace LoudnessTestCases

void LoudnessTest::runOptimizationTest(const char* file, const std::vector<int>& windowTypes,
                                       juce::AudioChannelSet channelSet, bool skipOutputChecks, bool,
                                       int distributionType)
{
    // Passes the fixture by reference, as the free function fills its average tables and reads
    // exports back through its engine.
    LoudnessTestCases::runOptimizationTest(*this, file, windowTypes, channelSet, skipOutputChecks, distributionType);
}

// Writes the whole buffer as a 32-bit WAV labelled with the given rate, without resampling.
// Failures return silently, so the caller has to notice them when the file does not load.
void LoudnessTest::writeWavFileAtRate(const juce::File& file, const juce::AudioBuffer<float>& buffer, float rate)
{
    // A JUCE file output stream opens an existing file at its end, so without the delete a second
    // export would be appended to the first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file, 16384);
    if (stream->failedToOpen())
        return;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return;
    // Ownership passes only when a writer was created. On the null return above, the unique_ptr
    // still owns the stream and frees it.
    stream.release(); // the writer owns it now
    // The writer completes the WAV header when it is destroyed at the end of this function, so the
    // file should be read only after the return.
    writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// Gives the root mean square of one channel as a linear value, not in decibels: samples 0.6 and
// 0.8 give the root of 0.5, about 0.707.
float LoudnessTest::rmsOf(const juce::AudioBuffer<float>& buffer, int channel)
{
    // A buffer flagged as cleared is known to be silent and needs no scan. The sample count test
    // also prevents a division by zero; a channel past the end counts as silence.
    if (buffer.hasBeenCleared() || buffer.getNumSamples() == 0 || channel >= buffer.getNumChannels())
        return 0.0f;
    // Summing in double keeps small squares from being lost against a large running total in a
    // long render.
    double sum = 0.0;
    const float* samples = buffer.getReadPointer(channel);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        sum += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
    return static_cast<float>(std::sqrt(sum / buffer.getNumSamples()));
}
