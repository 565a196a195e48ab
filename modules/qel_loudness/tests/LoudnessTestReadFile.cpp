/*
 * Plays an audio file through the loudness engine and keeps the readings a test compares. The main
 * readFile builds a repeated, gain-stepped signal padded to whole blocks, then either hands it to
 * the whole-file analysis or feeds it block by block to processBlock. Afterwards separate meters
 * measure the signal sent in and the signal that came out, shifted by the latency, and the
 * engine's own timeline cells are averaged per type and channel. The results stay in member
 * arrays, so unchanged is meaningful only after a readFile call that measured the current type.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_loudness/meter/LoudnessMeter.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
// Stands for "no finite reading" in the averages.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// Blocks of n samples that cover count samples: ceil(count / n), 0 for 0.
std::int64_t roundUpBlocks(std::int64_t count, std::int64_t n)
{
    // With n = 512, 1000 samples give (1000 + 511) / 512 = 2 blocks, and 1024 samples also give 2.
    return count <= 0 ? 0 : (count + n - 1) / n;
}
} // namespace

// One pass at unity gain with no look-ahead: the engine is prepared again, but its optimisation is
// not cleared, so whatever it holds from earlier applies to this run.
bool LoudnessTest::readFileUnchanged(const char* filename)
{
    return readFile(filename, false, 1, 0.0f, 0, true, 0.0f, false, true, true);
}

bool LoudnessTest::readFile(const char* filename, bool fastAnalyze, int loopCount, float gainStepDb,
                            int lookaheadSamples, bool prepare, float gainDb, bool resetOptimization, bool markTail,
                            bool spareFlag)
{
    ReadFileArgs args;
    args.filename = filename;
    args.fastAnalyze = fastAnalyze;
    args.loopCount = loopCount;
    args.gainStepDb = gainStepDb;
    args.lookaheadSamples = lookaheadSamples;
    args.prepare = prepare;
    args.gainDb = gainDb;
    args.resetOptimization = resetOptimization;
    args.markTail = markTail;
    args.spareFlag = spareFlag;
    return readFile(std::move(args));
}

bool LoudnessTest::readFile(ReadFileArgs&& args)
{
    using F = PluginParamFloat;
    using I = PluginParamInt;
    using B = PluginParamBool;

    // Dropped first, so that a call that fails leaves no reader from an earlier file behind.
    m_reader.reset();
    if (args.filename == nullptr)
        return false;
    // getChildFile keeps a path that starts with "/" or "~" absolute.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(
        juce::String::fromUTF8(args.filename));
    m_reader = openAudioFile(file);
    if (m_reader == nullptr)
        return false;

    const double rate = m_reader->sampleRate;
    const int channels = static_cast<int>(m_reader->numChannels);
    // Buffer positions are int, so a longer file cannot be addressed. This throws, whereas a
    // missing or unreadable file returns false.
    if (m_reader->lengthInSamples < 0 || m_reader->lengthInSamples > std::numeric_limits<int>::max())
        throw std::length_error("readFile: fixture length outside the int range");
    const int length = static_cast<int>(m_reader->lengthInSamples);
    // A negative count acts as 0: no file audio is read and only the latency's worth of silence is
    // played.
    const int loopCount = std::max(args.loopCount, 0);

    // The look-ahead always describes lookaheadSamples afterwards (0 by default).
    const auto lookaheadMs = static_cast<float>(static_cast<double>(args.lookaheadSamples) / (rate / 1000.0));
    // For example, 480 samples at 48 kHz are 480 / 48 = 10 ms. These parameters are written before
    // the engine is prepared and before its latency is read below.
    setFloat(F::lookaheadBudgetMs, lookaheadMs, false);
    setInt(I::lookaheadBudgetUnits, 1, false);
    setFloat(F::lookaheadMsV2, lookaheadMs, false);

    if (args.prepare)
    {
        // Without this step the engine runs with its earlier preparation, which must then already
        // suit this file's channels and rate.
        setHostChannelLayout(m_reader->getChannelLayout());
        Loudness::prepare(getBlocksize(), channels, channels, rate);
        reprepare(channels, channels, false, rate);
    }

    if (args.resetOptimization)
    {
        // The old result is cleared before the state changes to analyzing, so the run starts from
        // an empty optimisation.
        clearOptimization();
        changeOptimizationState(LoudnessOptimizationState::analyzing);
    }

    // The whole-file analysis delays nothing: no tail to wait for.
    const int tail = args.fastAnalyze ? 0 : getLatencySamples();
    const int blockSize = getBlocksize();

    const std::int64_t repeated = static_cast<std::int64_t>(loopCount) * length;
    // The tail gives the delayed end of the signal room to come out. With 1000 samples, a latency
    // of 100 and blocks of 512, 1100 samples round up to 3 blocks, or 1536 samples.
    const std::int64_t padded = roundUpBlocks(repeated + tail, blockSize) * blockSize;
    // The extra block is counted because outputBuffer is made one block longer than size.
    if (padded + blockSize > std::numeric_limits<int>::max())
        throw std::length_error("readFile: repeated fixture too long for one buffer");
    const int size = static_cast<int>(padded);

    inputBuffer.setSize(channels, size, false, true, false);
    inputBuffer.clear();
    for (int pass = 0; pass < loopCount; ++pass)
    {
        // The product stays inside int, because the padded total, which is at least loopCount *
        // length, was checked above.
        const int start = pass * length;
        m_reader->read(&inputBuffer, start, length, 0, true, true);
        // The step grows with the pass: at 6 dB the passes get 0, 6 and 12 dB, or factors of 1,
        // about 2 and about 3.98.
        const auto passGain = static_cast<float>(std::pow(10.0, static_cast<double>(pass) * args.gainStepDb / 20.0));
        if (passGain != 1.0f)
            inputBuffer.applyGain(start, length, passGain);
    }

    // The spare silent block lets the output meter read a full block from any latency-shifted
    // position below size.
    outputBuffer.setSize(channels, size + blockSize, false, true, false);
    outputBuffer.clear();
    for (int c = 0; c < channels; ++c)
        outputBuffer.copyFrom(c, 0, inputBuffer, c, 0, size);

    // gainDb goes into this copy only. inputBuffer keeps the signal without it, while both the
    // engine and the input meter get it.
    juce::AudioBuffer<float> work(inputBuffer);
    const auto gain = static_cast<float>(std::pow(10.0, static_cast<double>(args.gainDb) / 20.0));
    if (gain != 1.0f)
        work.applyGain(gain);

    if (args.fastAnalyze)
    {
        // The analysis reads its own copy; the output is that copy as the analysis leaves it.
        juce::AudioBuffer<float> analysed(work);
        fastAnalyze(analysed);
        for (int c = 0; c < channels; ++c)
            outputBuffer.copyFrom(c, 0, analysed, c, 0, size);
    }

    juce::AudioBuffer<float> block(channels, blockSize);
    for (int pos = 0; !args.fastAnalyze && pos < size; pos += blockSize)
    {
        for (int c = 0; c < channels; ++c)
            block.copyFrom(c, 0, work, c, pos, blockSize);
        // Set per block by its start: with 1000 signal samples and blocks of 512, the blocks at 0
        // and 512 are not tail, and the one at 1024 is. A block that still holds the signal's end
        // therefore counts as signal.
        if (args.markTail)
            tailFlag.exchange(pos >= repeated);
        // Runs before processBlock, with the tail flag already set for this block.
        if (args.blockCallback)
            args.blockCallback(pos, block);
        processBlock(channels, channels, block, pos);
        for (int c = 0; c < channels; ++c)
            outputBuffer.copyFrom(c, pos, block, c, 0, blockSize);
    }
    // Cleared so that the flag does not carry over into whatever the engine processes next.
    if (!args.fastAnalyze)
        tailFlag.exchange(false);

    const float rmsWindowMs = getFloat(F::rmsWindowMs);
    const float momentaryWindowMs = getFloat(F::momentaryWindowMs);
    const float shortTermWindowMs = getFloat(F::shortTermWindowMs);
    const bool adaptiveStartup = getBool(B::adaptiveStartup);
    const bool adaptiveEdges = getBool(B::adaptiveEdges);
    const int adaptiveType = getInt(I::adaptiveType);
    const float adaptiveThreshold = getFloat(F::adaptiveThreshold);
    const bool gainCorrection = getBool(B::enableGainCorrection);
    const auto layout = getHostLayout();

    // Measures one type with two fresh meters that share the same settings, so that a difference
    // between the readings comes from the audio and not from the setup.
    auto measureType = [&](const LoudnessTimeline& measured, int type) {
        LoudnessMeter input, output;
        for (LoudnessMeter* meter : {&input, &output})
        {
            meter->prepare(channels, type, 0, gainCorrection, layout, rate, nullptr);
            meter->setRmsWindowMs(rmsWindowMs);
            meter->setMomentaryWindowMs(momentaryWindowMs);
            meter->setShortTermWindowMs(shortTermWindowMs);
            meter->gateMode = adaptiveType;
            meter->gateEnabled = adaptiveEdges;
            meter->gateThreshold = adaptiveThreshold;
            if (adaptiveStartup)
                meter->setChannelOptionFlags(true);
        }

        // Only without latency does the block count follow from the signal alone; a tail adds
        // blocks of its own.
        if (tail == 0)
        {
            const std::int64_t blockCount = measured.getBlockCount();
            LOUDNESS_EXPECT_TEXT(blockCount == roundUpBlocks(repeated, blockSize),
                                 "blockCount == roundUp(lengthInSamples * args.loopCount, blockSize) / blockSize");
        }

        // Output sample tail + off belongs to input sample off. With size 1536, tail 100 and
        // blocks of 512, off runs over 0, 512 and 1024, and the last output read covers 1124 to
        // 1635, ending in the spare block.
        for (int off = 0; tail < size && off < size - tail; off += blockSize)
        {
            for (int c = 0; c < channels; ++c)
            {
                input.process(c, work.getReadPointer(c, off), blockSize);
                output.process(c, outputBuffer.getReadPointer(c, tail + off), blockSize);
            }
        }

        // A linked type has a single reading, kept at channel 0.
        const int n = PluginParams::isPerChannelType(type) ? measured.getChannelCount(type) : 1;
        for (int c = 0; c < n && c < channels; ++c)
        {
            inputMeasurements[type][c] = input.getMeasurement(c, type, true);
            outputMeasurements[type][c] = output.getMeasurement(c, type, true);
        }
    };

    readTimeline([&](const LoudnessTimeline& measured) {
        // In the other case only the current type is measured, and the input and output readings
        // of other types keep their values from earlier calls.
        if (args.resetOptimization && getBool(B::analyzeAll))
        {
            for (int type : LoudnessTimeline::typeOrder)
                measureType(measured, type);
        }
        else
        {
            measureType(measured, getInt(I::loudnessTypeV2));
        }
        averageMeasurementsByType(measured);
    });
    // True means that the file was opened and played; judging the readings is left to the caller.
    return true;
}

// Takes the plain mean of the stored values, not of their energy: -20 and -30 give -25. Infinite
// and NaN values are left out of both sum and count.
void LoudnessTest::averageMeasurementsByType(const LoudnessTimeline& measurements)
{
    // Value 0 Source, 2 Target, 3 Output of every cell.
    constexpr int source = 0, target = 2, output = 3;
    for (int type : LoudnessTimeline::typeOrder)
    {
        const int n = PluginParams::isPerChannelType(type) ? measurements.getChannelCount(type) : 1;
        for (int c = 0; c < n; ++c)
        {
            // Indexed by a value's position in the cell, so slot 1 stays unused.
            float sums[4] = {};
            int counts[4] = {};
            for (int b = 0; b < measurements.getBlockCount(); ++b)
            {
                const float* cell = measurements.findCell(b, type, c);
                if (cell == nullptr)
                    continue;
                for (int k : {source, target, output})
                {
                    if (std::isinf(cell[k]) || std::isnan(cell[k]))
                        continue;
                    sums[k] = counts[k] == 0 ? cell[k] : sums[k] + cell[k];
                    ++counts[k];
                }
            }
            auto average = [&](int k) {
                // Avoids 0 / 0 when no block had a finite value.
                return counts[k] == 0 ? minusInfinity : sums[k] / static_cast<float>(counts[k]);
            };
            avgSourceMeasurements[type][c] = average(source);
            avgTargetMeasurements[type][c] = average(target);
            avgOutputMeasurements[type][c] = average(output);
        }
    }
}

// offset is the level change the test expects. With an input of -23, an output of -17.1 and an
// offset of 6, the error is 0.1. One infinite reading against a finite one fails.
bool LoudnessTest::unchanged(float tolerance, float offset)
{
    const int type = getInt(PluginParamInt::loudnessTypeV2);
    const int n = PluginParams::isPerChannelType(type) ? readTimeline(
                      [type](const LoudnessTimeline& measured) { return measured.getChannelCount(type); })
                                                       : 1;
    for (int c = 0; c < n; ++c)
    {
        const float out = outputMeasurements[type][c];
        const float in = inputMeasurements[type][c];
        // Two minus-infinity readings count as identical: their difference is NaN, and the
        // comparison with it fails.
        if (std::abs(out - in - offset) > tolerance)
            return false;
    }
    return true;
}
