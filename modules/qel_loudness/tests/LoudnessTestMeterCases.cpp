/*
 * Checks the measuring side of the loudness code, from single filter sections up to the averages
 * and peak holds of whole meters. Most checks either feed a signal whose result can be worked out
 * by hand, or feed one signal to differently prepared meters and compare their readings. A meter
 * is prepared and switched first, then fed channel by channel in blocks, and read last. m_reader
 * is a shared member that belongs to the file opened last, so a part that uses it opens its file
 * beforehand.
 */
#include "qel_loudness/tests/LoudnessTest.h"
#include "qel_loudness/tests/LoudnessTestRangeCases.h"

#include "qel_loudness/contour/LoudnessContourIIR.h"
#include "qel_loudness/contour/LoudnessKWeighting.h"
#include "qel_loudness/contour/LoudnessMeterContours.h"
#include "qel_loudness/meter/LevelConversions.h"
#include "qel_loudness/meter/LoudnessMeter.h"
#include "qel_loudness/meter/LoudnessMeterState.h"

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The meter-library cases: the IIR sections and weighting contours, the measurement state with
// and without running-window sums, the multi-channel meter (conversions, window rules, a sine of
// known level), channel layouts, the 7.1 fixture through the engine and the peak holds.

void LoudnessTest::runEburTest()
{
    // 1. A hand-built section: H(z) = 1 / (1 - 0.5 z^-1).
    {
        LoudnessContourIIR filter;
        LoudnessContourIIR::Section section;
        section.b0 = 1.0;
        section.a1 = -0.5;
        filter.prepare(2, {section}, 48000.0);
        // At 0 Hz z^-1 is 1, so the gain is 1 / 0.5 = 2. At 24 kHz, half the sample rate, z^-1 is
        // -1 and the gain is 1 / 1.5 = 2/3.
        LOUDNESS_EXPECT(std::abs(filter.getMagnitude(0.0) - 2.0) < 0.000000000001);
        LOUDNESS_EXPECT(std::abs(filter.getMagnitude(24000.0) - (2.0 / 3.0)) < 0.000000000001);

        // The samples are interleaved, three frames of two channels. Each output is the input plus
        // half the previous output of the same channel: the first channel gives 1, 0.5, 0.25 and
        // the second 2, 1, 0.5, so mixed-up channel states would show.
        const float input[6] = {1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const double expected[6] = {1.0, 2.0, 0.5, 1.0, 0.25, 0.5};
        std::array<double, 6> output{};
        filter.process(input, output.data(), 3, 1.0);
        for (int i = 0; i < 6; ++i)
            LOUDNESS_EXPECT(std::abs(output[static_cast<std::size_t>(i)] - expected[i]) < 0.000000000001);
        // Without the reset the first channel would start from its last output 0.25 and give 1.125
        // instead of 1. After it the two runs must agree exactly, without tolerance.
        filter.reset();
        std::array<double, 6> resetOutput{};
        filter.process(input, resetOutput.data(), 3, 1.0);
        LOUDNESS_EXPECT(output == resetOutput);
    }

    // 2. Every weighting contour is finite and restarts exactly after a reset.
    LoudnessKWeighting kWeighting;
    // configure has to design the filter before anything is read from it. An impulse then drives
    // 128 samples, and the same input runs again after the reset, so any state left in the filter
    // shows up as a difference in the exact comparison.
    auto checkWeightingFilterStability = [](auto& weightingFilter, auto configure) {
        configure(weightingFilter);
        for (double frequency : {50.0, 1000.0, 10000.0})
            LOUDNESS_EXPECT(std::isfinite(weightingFilter.getMagnitude(frequency)));
        std::array<double, 128> impulse{};
        impulse[0] = 1.0;
        std::array<double, 128> firstOutput{};
        runChannel(weightingFilter, impulse.data(), firstOutput.data());
        for (double sample : firstOutput)
            LOUDNESS_EXPECT(std::isfinite(sample));
        weightingFilter.reset();
        std::array<double, 128> resetOutput{};
        runChannel(weightingFilter, impulse.data(), resetOutput.data());
        LOUDNESS_EXPECT(firstOutput == resetOutput);
    };
    {
        LoudnessContourIIR a, c, itu468, ecma418;
        checkWeightingFilterStability(a, [](LoudnessContourIIR& f) { designAWeighting(f, 1, 48000.0); });
        checkWeightingFilterStability(c, [](LoudnessContourIIR& f) { designCWeighting(f, 1, 48000.0); });
        checkWeightingFilterStability(itu468, [](LoudnessContourIIR& f) { designItu468Weighting(f, 1, 48000.0); });
        checkWeightingFilterStability(ecma418, [](LoudnessContourIIR& f) { designEcma418Weighting(f, 1, 48000.0); });
        checkWeightingFilterStability(kWeighting, [](LoudnessKWeighting& f) { f.prepare(1, false, 48000.0); });
    }

    // 3. The normalised K-weighting has unit gain at 1 kHz.
    kWeighting.prepare(1, true, 48000.0);
    // The object still carried the design of part 2, prepared with false, until it was prepared
    // again with true. The tight bound therefore also shows that nothing of the first scaling
    // remains.
    LOUDNESS_EXPECT(std::abs(kWeighting.getMagnitude(1000.0) - 1.0) < 0.000000000001);

    // 4. Loudness to mean-square energy and back.
    for (double loudness : {-23.0, -18.0, -13.0})
    {
        // 0.691 is the constant of the BS.1770 loudness formula, and dividing by ln 10 turns the
        // natural logarithm into a decimal one. For -23 the exponent is -2.2309 and the energy
        // 0.005876; the way back gives -22.309 - 0.691 = -23.
        const double energy = std::pow(10.0, (loudness + 0.691) / 10.0);
        const double outLoudness = std::log(energy) / 2.302585092994046 * 10.0 - 0.691;
        LOUDNESS_EXPECT(LoudnessParams::equal(loudness, outLoudness));
    }

    // 5. Momentary loudness from running-window sums equals the directly summed one, whatever
    //    the feeding block size.
    const int B = getBlocksize();
    // F is the number of samples pushed at a time, B the number the meter state takes at a time.
    // With 2 * B a push yields two readings; with half of an even B it takes two pushes to yield
    // one. Each F has its own baseline table, so readings are compared between passes that were
    // fed alike.
    for (int F : {B, 2 * B, B / 2})
    {
        m_reader.reset();
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(pink_noise_5s);
        m_reader = openAudioFile(file);
        LOUDNESS_EXPECT(m_reader != nullptr);
        const int L = static_cast<int>(m_reader->lengthInSamples);
        inputBuffer.setSize(static_cast<int>(m_reader->numChannels), L, false, true, false);
        m_reader->read(&inputBuffer, 0, L, 0, true, true);
        // Rounds the length up to whole pushes: 1000 samples with F = 480 become 3 * 480 = 1440.
        // The content is kept and the added samples are cleared, so the last push ends in silence.
        // The test for 0 keeps an empty file from growing to one push.
        if (L != 0)
            inputBuffer.setSize(inputBuffer.getNumChannels(), F * ((L - 1) / F + 1), true, true, false);

        std::map<int, double> baselineTable;
        // Pass 0 hands 0 to meterStateInit and stores its readings as the baseline; pass 1 hands
        // it F and compares. FIFO and state are made anew in each pass, so no samples or windows
        // carry over.
        for (int pass = 0; pass < 2; ++pass)
        {
            LoudnessSampleFifo<float> fifo;
            fifo.reset(B);
            LoudnessMeterStatePtr state(
                meterStateInit(1, static_cast<std::uint64_t>(m_reader->sampleRate), 31, pass == 0 ? 0 : F));
            LOUDNESS_EXPECT(state != nullptr);
            meterStateSetChannel(state.get(), 0, 1);
            for (int pos = 0; pos < inputBuffer.getNumSamples(); pos += F)
            {
                fifo.push(0, inputBuffer.getReadPointer(0, pos), pos, F, 1.0f);
                int consumed = 0;
                while (fifo.available(0) >= B)
                {
                    const int n = getBlocksize();
                    meterStateAddFramesFloat(state.get(), fifo.readPointer(0, n), static_cast<std::size_t>(n));
                    double value = 0.0;
                    meterStateLoudnessWindow(state.get(), &value, static_cast<std::size_t>(-1));
                    // Names a reading by its push and its place within that push, so both passes
                    // arrive at the same keys. With F = 2 * B the first push gives the keys 0 and
                    // B. A key missing from the table would be inserted and compared as 0.0.
                    const int key = pos + consumed;
                    if (pass == 0)
                    {
                        baselineTable[key] = value;
                    }
                    else
                    {
                        const double baseline = baselineTable[key];
                        const double result = value;
                        LOUDNESS_EXPECT(LoudnessParams::equalUI(baseline, result));
                    }
                    fifo.consume(0, B);
                    consumed += getBlocksize();
                }
            }
        }
    }

    // 6. A meter with running-window sums ("optimized") reads as one without; loudness range off
    //    changes nothing else.
    {
        // At 48 kHz a stretch lasts 20 s, the noise 80 s and the whole run 600 s, so the noise is
        // played seven and a half times. Its four stretches differ in level and one is pure
        // silence, which gives the gating of integrated loudness and loudness range something to
        // leave out.
        constexpr int stretch = 960000;
        constexpr int noiseLength = 4 * stretch;
        constexpr int total = 28800000;
        const float gains[4] = {0.5f, 0.001f, 0.0f, 0.05f};
        juce::Random random(3342);
        juce::AudioBuffer<float> noise(2, noiseLength);
        for (int i = 0; i < noiseLength; ++i)
        {
            const float g = gains[i / stretch];
            noise.setSample(0, i, (2.0f * random.nextFloat() - 1.0f) * g);
            noise.setSample(1, i, (2.0f * random.nextFloat() - 1.0f) * g);
        }

        LoudnessMeter unoptimized, optimized, withoutLRA;
        // The range is switched on or off before prepare. The third argument of prepare, 0 or
        // 4096, is what separates unoptimized from optimized, while withoutLRA differs from
        // unoptimized in the range alone.
        unoptimized.setLRAEnabled(true);
        optimized.setLRAEnabled(true);
        withoutLRA.setLRAEnabled(false);
        unoptimized.prepare(2, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, 48000.0, nullptr);
        optimized.prepare(2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, std::nullopt, 48000.0, nullptr);
        withoutLRA.prepare(2, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, 48000.0, nullptr);

        // The mixed sizes keep the chunks from lining up with the 4096 given to the optimized
        // meter. A chunk is also cut at the end of the noise buffer and at the end of the run, and
        // the three meters get the same chunks.
        const int cycle[4] = {997, 4096, 1500, 8192};
        int chunk = cycle[0];
        for (int pos = 0, k = 0; pos < total;)
        {
            const int offset = pos % noiseLength;
            const int n = std::min({chunk, total - pos, noiseLength - offset});
            for (int c = 0; c < 2; ++c)
                for (LoudnessMeter* meter : {&unoptimized, &optimized, &withoutLRA})
                    meter->process(c, noise.getReadPointer(c, offset), n);
            pos += n;
            chunk = cycle[++k % 4];
        }
        unoptimized.updateLRA();
        optimized.updateLRA();
        withoutLRA.updateLRA();
        const float integrated = unoptimized.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
        LOUDNESS_EXPECT(std::isfinite(integrated));
        LOUDNESS_EXPECT(std::abs(integrated - optimized.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false))
                        < 0.0001f);
        LOUDNESS_EXPECT(std::isfinite(optimized.getLRA()));
        LOUDNESS_EXPECT(std::abs(unoptimized.getLRA() - optimized.getLRA()) < 0.0001f);
        // unoptimized and withoutLRA are prepared alike, so their integrated loudness must agree
        // exactly; the optimized meter sums in another way and gets a tolerance of 0.0001. With
        // the range switched off, getLRA must not return a finite value.
        LOUDNESS_EXPECT(integrated == withoutLRA.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false));
        LOUDNESS_EXPECT(!std::isfinite(withoutLRA.getLRA()));
    }

    // 7. EBU Tech 3342 loudness range cases.
    constexpr int framesPerLevel = LoudnessTestRangeCases::framesPerLevel;
    for (const auto& rangeCase : LoudnessTestRangeCases::cases)
    {
        const auto expectedLra = static_cast<float>(rangeCase.expectedLra);
        const int N = static_cast<int>(rangeCase.levels.size()) * framesPerLevel;
        juce::AudioBuffer<float> tone(2, N);
        for (int i = 0; i < N; ++i)
        {
            // Each level holds for framesPerLevel samples. A level of -20 gives a gain of 0.1, and
            // -100 or less gives exactly 0, which is true silence. The carrier is 1000 Hz and the
            // same in both channels.
            const double level = rangeCase.levels[static_cast<std::size_t>(i / framesPerLevel)];
            const double gain = level > -100.0 ? std::pow(10.0, level * 0.05) : 0.0;
            const auto value = static_cast<float>(std::sin(i * 6283.185307179586 / 48000.0) * gain);
            tone.setSample(0, i, value);
            tone.setSample(1, i, value);
        }
        LoudnessMeter meter;
        meter.setLRAEnabled(true);
        meter.prepare(2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, juce::AudioChannelSet::stereo(), 48000.0,
                      nullptr);
        for (int pos = 0; pos < N; pos += 4096)
        {
            const int n = std::min(4096, N - pos);
            meter.process(0, tone.getReadPointer(0, pos), n);
            meter.process(1, tone.getReadPointer(1, pos), n);
        }
        meter.updateLRA();
        LOUDNESS_EXPECT(std::abs(meter.getLRA() - expectedLra) <= 1.0f);
    }
}

// Runs channel 0 of a filter over 128 samples, the length of the arrays in runEburTest; in and out
// must hold that many. The two filter families name their one-channel call differently. With if
// constexpr the branch not taken is dropped for each type, so a filter needs just the method its
// own branch calls, where a plain if would demand that both calls compile.
template <typename Filter>
void LoudnessTest::runChannel(Filter& filter, const double* in, double* out)
{
    if constexpr (std::is_same_v<Filter, LoudnessKWeighting>)
        filter.process(0, in, out, 128, 1.0);
    else
        filter.processChannel(0, in, out, 128, 1.0);
}

//==============================================================================
void LoudnessTest::runLoudnessMeterTest()
{
    using F = PluginParamFloat;
    using I = PluginParamInt;
    constexpr int InputChannelCount = 2;
    constexpr float contourlessTargetDb = -18.0f;

    // 1. Conversions.
    for (float g : {-60.0f, -50.0f, -40.0f, -30.0f, -20.0f, -10.0f, 0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f})
    {
        // g is a level in dB and gain its factor, 10^(g / 20), so -20 gives 0.1. Without the LUFS
        // flag the two conversions must undo each other; with it linearToLevel reads 0.691 lower,
        // so a gain of 1 gives -0.691.
        const float gain = std::pow(10.0f, 0.05f * g);
        const float loudness = g;
        for (bool lufs : {false, true})
        {
            const float gainCur = levelToLinear(lufs, g);
            const float loudnessCur = linearToLevel(lufs, gain);
            if (!lufs)
            {
                LOUDNESS_EXPECT(LoudnessParams::equal(gain, gainCur));
                LOUDNESS_EXPECT(LoudnessParams::equal(loudness, loudnessCur));
            }
            else
            {
                LOUDNESS_EXPECT(gain != gainCur);
                LOUDNESS_EXPECT(LoudnessParams::equal(loudness - loudnessCur, 0.691f));
            }
        }
        const float loudnessDb = linearToLevel(false, gain);
        const float loudnessLUFS = linearToLevel(true, gain);
        // The offset helpers must lead from one scale to the other in both directions: a gain of 1
        // is 0 dB, applyLufsOffset makes that -0.691, and removeLufsOffset brings it back to 0.
        const float loudnessDbLUFS = applyLufsOffset(true, loudnessDb);
        const float loudnessLUFSDb = removeLufsOffset(true, loudnessLUFS);
        LOUDNESS_EXPECT(LoudnessParams::equal(loudnessDb, loudnessLUFSDb));
        LOUDNESS_EXPECT(LoudnessParams::equal(loudnessLUFS, loudnessDbLUFS));
    }

    // 2. Silence.
    for (bool lufs : {false, true})
    {
        const float loudnessSilence = linearToLevel(lufs, 0.0f);
        // Exactly minus infinity and not some low floor, because the layout and 7.1 cases
        // recognise an unmeasured channel by std::isinf.
        LOUDNESS_EXPECT(loudnessSilence == -INFINITY);
    }

    // 3. The drum loop has two channels.
    readFile(drum_loop_wav);
    LOUDNESS_EXPECT(m_reader != nullptr);
    LOUDNESS_EXPECT(m_reader->numChannels == InputChannelCount);

    // 4. Window rules on the drum loop: only the meter whose windows restart at quiet blocks reads
    //    below -80 in the gaps, and it comes back above -20 with every burst.
    const std::array<int, 6> types{6, 5, 7, 1, 0, 2};
    for (int type : types)
    {
        const int channelCount = PluginParams::isChannelLinked(type) ? 1 : 2;
        setInt(I::loudnessTypeV2, type, false);
        setInt(I::dynamicsType, 5, false);
        setFloat(isPeakType(getInt(I::loudnessTypeV2)) ? F::thresholdDBFS : F::thresholdLUFS, -50.0f, false);
        setFloat(F::knee, 0.0f, false);
        setInt(I::blockSizeUnits, 1, false);
        setFloat(F::blockSizeMs, 1.0f, false);
        setInt(I::releaseUnits, 1, false);
        setFloat(F::releaseMs, 0.0f, false);
        setInt(I::attackUnits, 1, false);
        setFloat(F::attackMs, 0.0f, false);
        // Read after blockSizeMs has been set, since the meters and the callback below must work
        // with the block size that results from it.
        const int B = getBlocksize();

        std::array<LoudnessMeter, 3> meters;
        // Meter 0 is prepared with 0 and meter 1 with B, and both must stay high throughout. Meter
        // 2 is prepared like meter 1 but gets a gate at -80, and that gate is what makes its
        // readings drop in the gaps.
        for (int k = 0; k < 3; ++k)
        {
            auto& meter = meters[static_cast<std::size_t>(k)];
            meter.prepare(2, type, k == 0 ? 0 : B, true, std::nullopt, m_reader->sampleRate, nullptr);
            meter.setRmsWindowMs(getFloat(F::rmsWindowMs));
            meter.setMomentaryWindowMs(getFloat(F::momentaryWindowMs));
            meter.setShortTermWindowMs(getFloat(F::shortTermWindowMs));
        }
        meters[2].gateEnabled = true;
        meters[2].gateMode = 1;
        meters[2].gateThreshold = -80.0f;
        meters[2].setChannelOptionFlags(true);

        // One flag and one counter per meter, shared by both channels of an unlinked type, so a
        // crossing that both channels make in the same block counts once.
        std::array<bool, 3> isHigh{true, true, true};
        std::array<int, 3> flipCount{0, 0, 0};
        ReadFileArgs args;
        args.filename = drum_loop_wav;
        args.blockCallback = [&meters, &B, &channelCount, &type, &isHigh, &flipCount](int,
                                                                                      juce::AudioBuffer<float>& block) {
            // Both channels go into each meter before a reading is taken, since a linked reading
            // covers both.
            for (int c = 0; c < 2; ++c)
                for (auto& meter : meters)
                    meter.process(c, block.getReadPointer(c), B);
            for (int i = 0; i < channelCount; ++i)
            {
                for (std::size_t k = 0; k < 3; ++k)
                {
                    const float reading = meters[k].getMeasurement(i, type, false);
                    // Between -80 and -20 the state stays as it is, so a level that hovers near
                    // one limit adds no flips. Minus infinity counts as low.
                    if (isHigh[k] && reading < -80.0f)
                    {
                        isHigh[k] = false;
                        ++flipCount[k];
                    }
                    else if (!isHigh[k] && reading > -20.0f)
                    {
                        isHigh[k] = true;
                        ++flipCount[k];
                    }
                }
            }
        };
        LOUDNESS_EXPECT(readFile(std::move(args)));
        LOUDNESS_EXPECT(isHigh[0] == true);
        LOUDNESS_EXPECT(flipCount[0] == 0);
        LOUDNESS_EXPECT(isHigh[1] == true);
        LOUDNESS_EXPECT(flipCount[1] == 0);
        LOUDNESS_EXPECT(isHigh[2] == false);
        // The gated meter starts high and flips 31 times, an odd number, so it has to end low: 16
        // drops and 15 returns.
        LOUDNESS_EXPECT(flipCount[2] == 31);
    }

    // 5. A stereo 100 Hz sine whose RMS level is -18 dB.
    const float a = levelToLinear(false, -18.0f) * 1.4142135f;
    // The peak of a sine is its RMS times the square root of 2, here 0.1259 * 1.4142 = 0.178. The
    // buffer lasts 6 s at 48 kHz and holds whole periods of 480 samples.
    juce::AudioBuffer<float> sine(2, 288000);
    sine.setSample(0, 0, 0.0f);
    for (int n = 1; n < 288000; ++n)
        sine.setSample(0, n, static_cast<float>(std::sin(n * 628.3185307179587 / 48000)) * a);
    sine.copyFrom(1, 0, sine, 0, 0, 288000);

    struct MeterReadings
    {
        float rms0, rms1, integrated0, integrated1;
    };
    // Feeds the sine to a new meter and returns its RMS and integrated readings. The block size
    // has to divide 288000, as 480 and 960 do, or the last block would read past the buffer. For a
    // linked type the checks below use the readings at index 0.
    auto measure = [&sine](int type, int mode, int blockSize) {
        const bool linked = PluginParams::isChannelLinked(type);
        LoudnessMeter meter;
        meter.prepare(2, type, blockSize, true, std::nullopt, 48000.0, nullptr);
        meter.setChannelWeightingMode(mode);
        meter.enableMeasurement(linked ? LOUDNESS_TYPE_RMS_LINKED : LOUDNESS_TYPE_RMS);
        meter.enableMeasurement(linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED);
        meter.setContourType(3);
        meter.setRmsWindowMs(300.0f);
        meter.setMomentaryWindowMs(400.0f);
        meter.setShortTermWindowMs(3000.0f);
        meter.gateEnabled = false;
        for (int pos = 0; pos < 288000; pos += blockSize)
        {
            meter.process(0, sine.getReadPointer(0, pos), blockSize);
            meter.process(1, sine.getReadPointer(1, pos), blockSize);
        }
        const int rms = linked ? LOUDNESS_TYPE_RMS_LINKED : LOUDNESS_TYPE_RMS;
        const int integrated = linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;
        return MeterReadings{meter.getMeasurement(0, rms, false), meter.getMeasurement(1, rms, false),
                             meter.getMeasurement(0, integrated, false), meter.getMeasurement(1, integrated, false)};
    };
    auto measureAt480 = [&measure](int type, int mode) { return measure(type, mode, 480); };
    auto measureAt960 = [&measure](int type) { return measure(type, 1, 960); };

    const MeterReadings linked480 = measureAt480(7, 1);
    const MeterReadings linked960 = measureAt960(7);
    const MeterReadings split480 = measureAt480(2, 1);
    const MeterReadings split960 = measureAt960(2);
    const MeterReadings weightedLinked480 = measureAt480(11, 0);
    // Two equal channels read -18 in the linked meter, so the link does not add their energies,
    // which would give about -15. The offset of 0.691 is not part of the reading either, as it
    // would exceed the tolerance of 0.15.
    LOUDNESS_EXPECT(std::abs(linked480.rms0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT(std::abs(linked480.integrated0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT(std::abs(linked480.rms0 - linked480.integrated0) < 0.05f);
    LOUDNESS_EXPECT(std::abs(linked960.rms0 - linked480.rms0) < 0.01f);
    LOUDNESS_EXPECT(std::abs(linked960.integrated0 - linked480.integrated0) < 0.01f);
    LOUDNESS_EXPECT(std::abs(split480.rms0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT(std::abs(split480.rms1 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT(std::abs(split480.integrated0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT(std::abs(split480.integrated1 - contourlessTargetDb) < 0.15f);
    LOUDNESS_EXPECT(std::abs(split480.rms0 - split480.rms1) < 0.001f);
    LOUDNESS_EXPECT(std::abs(split480.integrated0 - split480.integrated1) < 0.001f);
    LOUDNESS_EXPECT(std::abs(split960.rms0 - split480.rms0) < 0.01f);
    LOUDNESS_EXPECT(std::abs(split960.integrated0 - split480.integrated0) < 0.01f);
    LOUDNESS_EXPECT(std::abs(weightedLinked480.rms0 - contourlessTargetDb) < 0.15f);
    // With type 11 the RMS reading stays at -18, while the integrated reading of the 100 Hz tone
    // must lie more than 5 dB below it.
    LOUDNESS_EXPECT(weightedLinked480.integrated0 < weightedLinked480.rms0 - 5.0f);
}

//==============================================================================
void LoudnessTest::runLoudnessChannelLayoutTest()
{
    using CT = juce::AudioChannelSet::ChannelType;
    const bool extraWindows = getEnableGainCorrection();

    // Plays 1 s of a 1 kHz sine on one channel, with silence on the others, and returns the
    // reading of the given type. The sample number n runs on across the 100 blocks, so the phase
    // does not jump at a block border. A linked type has its reading at index 0.
    auto buildLoudnessMeasurementsForTest = [extraWindows](const juce::AudioChannelSet& set, int type, int channel) {
        LoudnessMeter meter;
        meter.prepare(set.size(), type, 480, extraWindows, set, 48000.0, nullptr);
        meter.gateEnabled = false;
        juce::AudioBuffer<float> block(set.size(), 480);
        block.clear();
        const float a = 0.1f;
        for (int b = 0; b < 100; ++b)
        {
            for (int i = 0; i < 480; ++i)
            {
                const int n = 480 * b + i;
                block.setSample(channel, i, static_cast<float>(std::sin(n / 48000.0 * 6283.185307179586) * a));
            }
            for (int c = 0; c < set.size(); ++c)
                meter.process(c, block.getReadPointer(c), 480);
        }
        return meter.getMeasurement(PluginParams::isChannelLinked(type) ? 0 : channel, type, false);
    };

    // 1. The 7.1.4 layout's channels in JUCE's order.
    const auto channelSet714 = juce::AudioChannelSet::create7point1point4();
    // JUCE orders the channels of a set by their type values, which puts the rear surrounds after
    // the top channels. The size is compared before the loop asks for 12 channels.
    const std::array<CT, 12> expectedChannelTypes{CT::left,
                                                  CT::right,
                                                  CT::centre,
                                                  CT::LFE,
                                                  CT::leftSurroundSide,
                                                  CT::rightSurroundSide,
                                                  CT::topFrontLeft,
                                                  CT::topFrontRight,
                                                  CT::topRearLeft,
                                                  CT::topRearRight,
                                                  CT::leftSurroundRear,
                                                  CT::rightSurroundRear};
    LOUDNESS_EXPECT(channelSet714.size() == static_cast<int>(expectedChannelTypes.size()));
    for (int channel = 0; channel < 12; ++channel)
        LOUDNESS_EXPECT(channelSet714.getTypeOfChannel(channel) == expectedChannelTypes[static_cast<size_t>(channel)]);

    // 2. Both channels of a two-channel meter are measured whatever their types say.
    {
        // No layout is given here, just two types that say nothing. The array is declared before
        // the meter that gets its address, so it lives longer.
        const juce::Array<CT> unknownTypes{CT::unknown, CT::unknown};
        LoudnessMeter stereoMeter;
        stereoMeter.prepare(2, 0, 480, extraWindows, std::nullopt, 48000.0, &unknownTypes);
        LOUDNESS_EXPECT(stereoMeter.channelIsUsed(0));
        LOUDNESS_EXPECT(stereoMeter.channelIsUsed(1));
    }

    // 3. 7.1: side surrounds weigh 1.5 dB more than rear surrounds.
    {
        const auto set71 = juce::AudioChannelSet::create7point1();
        const int sideIndex = set71.getChannelIndexForType(CT::leftSurroundSide);
        const int rearIndex = set71.getChannelIndexForType(CT::leftSurroundRear);
        LoudnessMeter splitMeter;
        splitMeter.prepare(8, 0, 480, extraWindows, set71, 48000.0, nullptr);
        LOUDNESS_EXPECT(splitMeter.channelIsUsed(sideIndex));
        LOUDNESS_EXPECT(splitMeter.channelIsUsed(rearIndex));
        const float sideSplit = buildLoudnessMeasurementsForTest(set71, 0, sideIndex);
        const float rearSplit = buildLoudnessMeasurementsForTest(set71, 0, rearIndex);
        LOUDNESS_EXPECT(std::isfinite(sideSplit));
        LOUDNESS_EXPECT(std::isfinite(rearSplit));
        // Both readings come from the same sine, so their difference is the channel weight alone.
        // BS.1770 weighs side surrounds with 1.41, and 10 * log10(1.41) is 1.49 dB.
        LOUDNESS_EXPECT(std::abs((sideSplit - rearSplit) - 1.5f) < 0.25f);
    }

    // 4. 7.1.4: the LFE is not measured, top channels are, and alone they read as the link.
    {
        const int lfeIndex = channelSet714.getChannelIndexForType(CT::LFE);
        const int topFrontLeftIndex = channelSet714.getChannelIndexForType(CT::topFrontLeft);
        const int topRearLeftIndex = channelSet714.getChannelIndexForType(CT::topRearLeft);
        LoudnessMeter splitMeter;
        splitMeter.prepare(12, 0, 480, extraWindows, channelSet714, 48000.0, nullptr);
        LOUDNESS_EXPECT(!splitMeter.channelIsUsed(lfeIndex));
        LOUDNESS_EXPECT(splitMeter.channelIsUsed(topFrontLeftIndex));
        LOUDNESS_EXPECT(splitMeter.channelIsUsed(topRearLeftIndex));
        const float topFrontSplit = buildLoudnessMeasurementsForTest(channelSet714, 0, topFrontLeftIndex);
        const float topFrontLinked = buildLoudnessMeasurementsForTest(channelSet714, 5, topFrontLeftIndex);
        const float topRearSplit = buildLoudnessMeasurementsForTest(channelSet714, 0, topRearLeftIndex);
        const float topRearLinked = buildLoudnessMeasurementsForTest(channelSet714, 5, topRearLeftIndex);
        const float lfeSplit = buildLoudnessMeasurementsForTest(channelSet714, 0, lfeIndex);
        const float lfeLinked = buildLoudnessMeasurementsForTest(channelSet714, 5, lfeIndex);
        LOUDNESS_EXPECT(std::isfinite(topFrontSplit));
        LOUDNESS_EXPECT(std::isfinite(topFrontLinked));
        LOUDNESS_EXPECT(std::isfinite(topRearSplit));
        LOUDNESS_EXPECT(std::isfinite(topRearLinked));
        // With one channel sounding, the linked sum has a single term, so type 5 must read like
        // type 0 on that channel.
        LOUDNESS_EXPECT(std::abs(topFrontSplit - topFrontLinked) < 0.25f);
        LOUDNESS_EXPECT(std::abs(topRearSplit - topRearLinked) < 0.25f);
        // A sine on the LFE must leave no trace in either reading, split or linked.
        LOUDNESS_EXPECT(std::isinf(lfeSplit));
        LOUDNESS_EXPECT(std::isinf(lfeLinked));
    }
}

//==============================================================================
void LoudnessTest::runAtmosTest(int loudnessTypeActive)
{
    using F = PluginParamFloat;
    const bool peak = PluginParams::isPeakType(loudnessTypeActive);
    // Each target end lies 2 dB below its source end: -68 goes to -70 and 4 to 2 for peak types,
    // -158 to -160 and 38 to 36 for the others. Ranges of equal length make the mapping a plain
    // shift by -2 dB at any input level, and targetDlt is that shift.
    const float sourceMin = peak ? -68.0f : -158.0f;
    const float sourceMax = peak ? 4.0f : 38.0f;
    const float targetMin = peak ? -70.0f : -160.0f;
    const float targetMax = peak ? 2.0f : 36.0f;
    const float targetDlt = 2.0f;

    setBool(PluginParamBool::adaptiveStartup, false, false);
    setBool(PluginParamBool::adaptiveEdges, false, false);
    setFloat(F::attack, 0.0f, false);
    setFloat(F::release, 0.0f, false);
    setInt(PluginParamInt::loudnessTypeV2, loudnessTypeActive, false);
    const bool peakNow = isPeakType(getInt(PluginParamInt::loudnessTypeV2));
    setFloat(peakNow ? F::sourceMinDBFS : F::sourceMinLUFS, sourceMin, false);
    setFloat(peakNow ? F::sourceMaxDBFS : F::sourceMaxLUFS, sourceMax, false);
    setFloat(peakNow ? F::targetMinDBFS : F::targetMinLUFS, targetMin, false);
    setFloat(peakNow ? F::targetMaxDBFS : F::targetMaxLUFS, targetMax, false);
    setFloat(F::distributionMin, targetMin, false);
    setFloat(F::distributionMax, targetMax, false);

    LOUDNESS_EXPECT(readFile(atmos71_wav));

    // The averages are read under the timeline's lock, under which they are written.
    readTimeline([&](const LoudnessTimeline& measured) {
        const int channelCount = PluginParams::isPerChannelType(loudnessTypeActive)
                                     ? measured.getChannelCount(loudnessTypeActive)
                                     : 1;
        LOUDNESS_EXPECT(channelCount == (PluginParams::isChannelLinked(loudnessTypeActive) ? 1 : 8));
        for (int i = 0; i < channelCount; ++i)
        {
            const float avgSourceMeasurement = avgSourceMeasurements[loudnessTypeActive][i];
            const float avgTargetMeasurement = avgTargetMeasurements[loudnessTypeActive][i];
            const float avgOutputMeasurement = avgOutputMeasurements[loudnessTypeActive][i];
            // Index 3 is the LFE in JUCE's 7.1 order. It is not measured, so its averages are
            // infinite and a comparison by difference would mean nothing. A linked type has index
            // 0 alone and does not get here.
            if (i == 3)
            {
                LOUDNESS_EXPECT(std::isinf(avgSourceMeasurement));
                LOUDNESS_EXPECT(std::isinf(avgTargetMeasurement));
                LOUDNESS_EXPECT(std::isinf(avgOutputMeasurement));
            }
            else
            {
                LOUDNESS_EXPECT_TEXT(LoudnessParams::equal(avgSourceMeasurement - targetDlt, avgTargetMeasurement),
                                     "equal(avgSourceMeasurement - targetDlt, avgTargetMeasurement)");
                LOUDNESS_EXPECT_TEXT(LoudnessParams::equal(avgOutputMeasurement, avgTargetMeasurement),
                                     "equal(avgOutputMeasurement, avgTargetMeasurement)");
            }
        }
    });
}

//==============================================================================
void LoudnessTest::runMeterPeakRatioTest()
{
    constexpr float tolerance = 0.001f;
    // Both values must be finite, so two infinities do not pass as equal. The line number reported
    // from in here is the same for each call, so the text in what has to tell which check failed.
    auto expectWithinTolerance = [](const std::string& what, float actual, float expected) {
        if (std::isfinite(actual) && std::isfinite(expected) && std::abs(actual - expected) < tolerance)
            return;
        std::ostringstream text;
        text << what << " mismatch"
             << " (actual: " << static_cast<double>(actual) << ", expected: " << static_cast<double>(expected)
             << ", tolerance: " << static_cast<double>(tolerance) << ")";
        testExpect(false, text.str(), loudnessTestSource, __LINE__, __func__);
    };

    // Stage 1: the peak holds keep the loud block exactly as long as their windows.
    LoudnessMeter meter;
    // Blocks of 480 samples last 10 ms, so the RMS window of 300 ms holds 30 blocks and the
    // Short-Term window of 1200 ms holds 120. The counts fed below follow from these two numbers.
    meter.prepare(1, LOUDNESS_TYPE_SHORT_TERM, 480, true, std::nullopt, 48000.0, nullptr);
    for (int type : {LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_PEAK})
        meter.enableMeasurement(type);
    meter.setRmsWindowMs(300.0f);
    meter.setShortTermWindowMs(1200.0f);
    meter.setChannelOptionFlags(true);

    juce::AudioBuffer<float> block(1, 480);
    auto feed = [&meter, &block](float levelDb, int count) {
        for (int i = 0; i < count; ++i)
        {
            block.clear();
            juce::FloatVectorOperations::fill(block.getWritePointer(0), levelToLinear(false, levelDb), 480);
            meter.process(0, block.getReadPointer(0), 480);
        }
    };
    constexpr int truePeak = LOUDNESS_TYPE_TRUE_PEAK;
    constexpr int samplePeak = LOUDNESS_TYPE_PEAK;

    // The current true and sample peaks (index 0) after each feed are the references the held
    // peaks of the longer windows are compared with.
    feed(-6.0f, 1);
    // Index 1 is the hold over the Short-Term window, 2 the one over the RMS window and 3 the one
    // that lasts until a reset. The true peak is taken as measured and not assumed to be -6,
    // because interpolating a sudden step can overshoot the samples.
    const float measuredHighTruePeak = meter.getPeakValue(0, truePeak, 0);
    const float measuredHighSamplePeak = meter.getPeakValue(0, samplePeak, 0);
    LOUDNESS_EXPECT(std::isfinite(measuredHighTruePeak));
    LOUDNESS_EXPECT(std::isfinite(measuredHighSamplePeak));
    expectWithinTolerance("Short-Term true peak high", meter.getPeakValue(0, truePeak, 1), measuredHighTruePeak);
    expectWithinTolerance("RMS sample peak high", meter.getPeakValue(0, samplePeak, 2), measuredHighSamplePeak);
    expectWithinTolerance("Integrated reset true peak high", meter.getPeakValue(0, truePeak, 3), measuredHighTruePeak);

    feed(-30.0f, 1);
    const float measuredLowTruePeak = meter.getPeakValue(0, truePeak, 0);
    const float measuredLowSamplePeak = meter.getPeakValue(0, samplePeak, 0);
    LOUDNESS_EXPECT(std::isfinite(measuredLowTruePeak));
    LOUDNESS_EXPECT(std::isfinite(measuredLowSamplePeak));
    expectWithinTolerance("Short-Term true peak before expiry", meter.getPeakValue(0, truePeak, 1),
                          measuredHighTruePeak);
    expectWithinTolerance("RMS sample peak before expiry", meter.getPeakValue(0, samplePeak, 2),
                          measuredHighSamplePeak);

    // With the block before, these make 30 quiet blocks, a full RMS window, so the loud block has
    // just left it. The Short-Term window still contains it.
    feed(-30.0f, 29);
    expectWithinTolerance("RMS sample peak after expiry", meter.getPeakValue(0, samplePeak, 2), measuredLowSamplePeak);
    expectWithinTolerance("Short-Term true peak after RMS expiry", meter.getPeakValue(0, truePeak, 1),
                          measuredHighTruePeak);

    // Now 1 + 29 + 91 = 121 quiet blocks have passed, one more than the Short-Term window holds.
    // The hold is compared with a fresh reading, because measuredLowTruePeak dates from the block
    // right after the level change.
    feed(-30.0f, 91);
    expectWithinTolerance("Short-Term true peak after expiry", meter.getPeakValue(0, truePeak, 1),
                          meter.getPeakValue(0, truePeak, 0));
    expectWithinTolerance("Integrated reset true peak before reset", meter.getPeakValue(0, truePeak, 3),
                          measuredHighTruePeak);

    // This call ends the integrated hold: the loud peak was kept through 121 quiet blocks and must
    // be gone after one more.
    meter.setChannelOptionFlags(true);
    feed(-30.0f, 1);
    expectWithinTolerance("Integrated reset true peak after reset", meter.getPeakValue(0, truePeak, 3),
                          meter.getPeakValue(0, truePeak, 0));

    // Stage 2: the "PSR" peak-ratio meter and the engine meter it is read from.
    struct PeakRatioCase
    {
        int meterType;
        std::string compactName;
        std::string fullName;
        int peakLoudnessType;
        int levelLoudnessType;
    };
    const PeakRatioCase peakRatioCase{METER_TYPE_PSR, "PSR", "PSR (True Peak - Short-Term)",
                                      PluginParams::toLoudnessType(3, true), PluginParams::toLoudnessType(1, true)};
    const int loudnessType = peakRatioCase.levelLoudnessType;

    juce::AudioBuffer<float> signal(2, 288000);
    for (int i = 0; i < 288000; ++i)
    {
        const float t = static_cast<float>(i) / 48000.0f;
        // The burst starts at 244799, one sample before the block border 510 * 480 = 244800, so it
        // is spread over two engine blocks. It ends 0.89 s before the signal does, still inside
        // the Short-Term window of 1200 ms but outside the RMS window of 300 ms.
        const float g = (i >= 244799 && i < 244799 + 480) ? levelToLinear(false, -6.0f) : levelToLinear(false, -42.0f);
        signal.setSample(0, i, g * std::sin(6264.3359375f * t));
        signal.setSample(1, i, g * 0.83f * std::sin(8174.42431640625f * t + 0.37f));
    }

    LOUDNESS_EXPECT(LoudnessParams::isPeakRatioMeter(peakRatioCase.meterType));
    LOUDNESS_EXPECT(std::string(LoudnessParams::getMeterTypeStr(peakRatioCase.meterType, false))
                    == peakRatioCase.compactName);
    LOUDNESS_EXPECT(std::string(LoudnessParams::getMeterTypeStr(peakRatioCase.meterType, true))
                    == peakRatioCase.fullName);
    LOUDNESS_EXPECT(std::string(LoudnessParams::getMeterTypeUnitsStr(peakRatioCase.meterType, loudnessType)) == " dB");

    // A second engine, so that the settings of this object have no part in the result. Its
    // parameters and channel layout are stored before the two prepare calls, which use the same
    // 480 samples and 48 kHz as the block loop below.
    LoudnessTest ratioEngine(2);
    ratioEngine.setSampleRate(48000.0f);
    ratioEngine.setInt(PluginParamInt::blockSizeUnits, 0, false);
    ratioEngine.setFloat(PluginParamFloat::blockSize, 480.0f, false);
    ratioEngine.setFloat(PluginParamFloat::rmsWindowMs, 300.0f, false);
    ratioEngine.setFloat(PluginParamFloat::shortTermWindowMs, 1200.0f, false);
    ratioEngine.setInt(PluginParamInt::loudnessTypeV2, loudnessType, false);
    ratioEngine.setInt(PluginParamInt::meterTypeV2, peakRatioCase.meterType, false);
    for (int index : {PluginParamBool::showStats, PluginParamBool::adaptiveStartup, PluginParamBool::adaptiveEdges,
                      PluginParamBool::learnSource, PluginParamBool::learnTarget})
        ratioEngine.setBool(index, false, false);
    ratioEngine.setInt(PluginParamInt::limiterMode, 0, false);
    ratioEngine.setInt(PluginParamInt::lookaheadModeV2, 0, false);
    ratioEngine.setInt(PluginParamInt::lookaheadBudgetUnits, 1, false);
    ratioEngine.setFloat(PluginParamFloat::lookaheadBudgetMs, 0.0f, false);
    ratioEngine.setFloat(PluginParamFloat::lookaheadMsV2, 0.0f, false);
    ratioEngine.setInt(PluginParamInt::attackBudgetUnits, 1, false);
    ratioEngine.setFloat(PluginParamFloat::attackBudgetMs, 0.0f, false);
    ratioEngine.setInt(PluginParamInt::outputType, 0, false);
    ratioEngine.setFloat(PluginParamFloat::inputGainV2, 0.0f, false);
    ratioEngine.setFloat(PluginParamFloat::outputGainV2, 0.0f, false);
    ratioEngine.setFloat(PluginParamFloat::dryWet, 0.0f, false);
    ratioEngine.setBool(PluginParamBool::bypass, false, false);
    ratioEngine.setHostChannelLayout(juce::AudioChannelSet::stereo());
    ratioEngine.Loudness::prepare(480, 2, 2, 48000.0);
    ratioEngine.reprepare(2, 2, true, 48000.0);
    juce::AudioBuffer<float> engineBlock(2, 480);
    for (int p = 0; p + 480 <= 288000; p += 480)
    {
        engineBlock.copyFrom(0, 0, signal, 0, p, 480);
        engineBlock.copyFrom(1, 0, signal, 1, p, 480);
        ratioEngine.processBlock(2, 2, engineBlock, p);
    }

    // The engine of this product creates no meter for the ratio: say so instead of reading one.
    const auto actualMeter = ratioEngine.getSecondMeter();
    LOUDNESS_EXPECT_TEXT(actualMeter != nullptr, "actualMeter != nullptr (the engine holds no peak-ratio meter)");
    LOUDNESS_EXPECT(actualMeter->hasLoudnessType(peakRatioCase.peakLoudnessType));
    LOUDNESS_EXPECT(actualMeter->hasLoudnessType(peakRatioCase.levelLoudnessType));
    // Index 1 is the Short-Term hold and index 0 the current peak, as in stage 1.
    const float peakHold = actualMeter->getPeakValue(0, peakRatioCase.peakLoudnessType, 1);
    const float currentPeak = actualMeter->getPeakValue(0, peakRatioCase.peakLoudnessType, 0);
    const float level = actualMeter->getMeasurement(0, peakRatioCase.levelLoudnessType, false);
    LOUDNESS_EXPECT(std::isfinite(peakHold) && std::isfinite(currentPeak) && std::isfinite(level));
}
