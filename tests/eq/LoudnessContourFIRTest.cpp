/*
 * Checks a contour filter from the loading of its kernels to the filtered samples. A test usually
 * sets a lookup for stored half kernels and a band override, prepares the filter for a channel
 * count and rate, and then compares its sizes, kernels, drawn response or output with values
 * worked out here. The lookup, phase mode and first override come before preparation, because that
 * step loads and builds the kernels. A later override takes effect in the next processing call.
 * Impulses and slow reference sums serve as the independent measure.
 */
#include "qel_loudness/eq/LoudnessContourFIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace
{
constexpr double kFirRate = 48000.0;

// A stored response in the documented layout: gain in dB, then the half kernel ending with its
// centre tap. The half kernel is a decaying sequence so that every tap is distinct.
std::vector<float> storedResponse(float gainDb, int halfLength)
{
    // Element 0 is the gain and the taps follow. A half length of 51 gives 52 values, with taps
    // from 0.01 up to 0.51 at the centre, and unfolds to 2 x 51 - 1 = 101 taps.
    std::vector<float> data{gainDb};
    for (int i = 0; i < halfLength; ++i)
        data.push_back(0.01f * static_cast<float>(i + 1));
    return data;
}

// Owns the sample data that the filter's lookup hands out. The records point into the vectors of
// byType, so those must not change once lookup() has run, and the store must stay alive while the
// filter can still call the lookup. The counter is atomic because loading tasks increment it.
struct Store
{
    std::map<int, std::vector<float>> byType; // set A of one level per type
    std::map<int, PrecomputedResponse> records;
    std::atomic<int> calls{0};

    LoudnessContourFIR::ResponseLookup lookup()
    {
        // Records are built before the lookup is handed over, so the loading tasks only read the
        // map. The size is in bytes, 4 for each float, and includes the leading gain.
        for (auto& [type, data] : byType)
            records[type] = {data.data(), static_cast<int>(data.size() * 4)};
        return [this](int type, int level, int, int set, double) -> const PrecomputedResponse* {
            // Misses are counted too, so the total is the number of requests, not of responses
            // found.
            ++calls;
            // find leaves the map untouched for an unknown type, whereas operator[] would insert
            // an entry while other tasks may be reading.
            auto it = records.find(type);
            return it != records.end() && set == 0 && level == 0 ? &it->second : nullptr;
        };
    }
};

// Unfolds a stored half kernel into the symmetric full one, leaving out the gain at index 0. With
// half = 51 the first loop copies indices 1 to 51 and the second goes back from 50 to 1. The
// centre tap is therefore not repeated, and the result has 101 taps.
std::vector<double> fullKernel(const std::vector<float>& stored)
{
    const int half = (int) stored.size() - 1;
    std::vector<double> k;
    for (int i = 0; i < half; ++i)
        k.push_back(stored[(std::size_t)(1 + i)]);
    for (int i = 0; i < half - 1; ++i)
        k.push_back(stored[(std::size_t)(half - 1 - i)]);
    return k;
}
} // namespace

TEST(ContourKernelStore, WithoutStoredResponsesOnlyTheFlatKernelRemains)
{
    LoudnessContourFIR fir;
    Store store;
    fir.setResponseLookup(store.lookup());
    // Element 1 is the contour weight and element 2 the output gain in dB, as the expected output
    // below shows.
    const float band[5] = {83.0f, 0.5f, -6.0f, 0.0f, 0.0f};
    fir.setBandTargetOverride(band);
    fir.prepareToPlay(2, kFirRate, std::nullopt);

    // Each loading task asks the lookup once, even though each answer is null.
    EXPECT_EQ(store.calls.load(), 78);
    EXPECT_EQ(fir.getLastLoadTaskCounts(), (std::array<int, 2>{78, 10}));
    EXPECT_EQ(fir.getTaps(), 1);
    // With a single tap, a transform of 2 yields 2 - 1 + 1 = 2 new samples per hop and 2 / 2 + 1 =
    // 2 bins.
    EXPECT_EQ(fir.getFftSize(), 2);
    EXPECT_EQ(fir.getHopSize(), 2);
    EXPECT_EQ(fir.getTailLength(), 0);
    EXPECT_EQ(fir.getLatency(), 0);
    EXPECT_EQ(fir.getBinCount(), 2);
    // A missing response leaves a kernel of zeros with 0 dB gain in slots 0 to 8. Slot 9 holds the
    // unit tap, so it alone carries the signal.
    for (int slot = 0; slot < 9; ++slot)
    {
        const auto& c = fir.getContour(slot);
        ASSERT_EQ((int) c.kernelsA.size(), LoudnessContourFIR::getLevelCount(slot)) << "slot " << slot;
        for (std::size_t k = 0; k < c.kernelsA.size(); ++k)
        {
            EXPECT_EQ(c.kernelsA[k][0], 0.0);
            EXPECT_EQ(c.gainsA[k], 0.0);
        }
    }
    EXPECT_EQ(fir.getContour(9).kernelsA[0][0], 1.0);

    // Output: input / scale x gain x (1 - weight).
    std::vector<float> in(300), out(300);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(0.01 * (double) i));
    for (int c = 0; c < 2; ++c)
        fir.processChannel(c, in.data(), out.data(), 300, 2.0);
    // The zero contour contributes nothing, so only the flat share 1 - 0.5 remains. With -6 dB
    // (about 0.501) and the scale of 2 this makes about 0.125. The output buffer is shared, so the
    // values compared are those of the last channel.
    const double g = std::pow(10.0, -6.0 / 20.0) * 0.5 / 2.0;
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i] * g, 1e-6) << "sample " << i;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < fir.getBinCount(); ++k)
        {
            const float v = fir.getResponse(c, 0)[k];
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f);
        }
}

// With the built-in responses, no contour (slot 0) is flat: whatever the weight, the output is
// the input times the output gain, and the drawn response is that gain on every bin.
TEST(ContourKernelStore, NoContourIsFlatAtEveryWeight)
{
    for (float weight : {0.0f, 0.5f, 1.0f, -0.5f, -1.0f})
    {
        SCOPED_TRACE(weight);
        // No lookup is set here, unlike in the test above, which is what selects the built-in
        // responses.
        LoudnessContourFIR fir;
        const float band[5] = {83.0f, weight, -6.0f, 0.0f, 0.0f};
        fir.setBandTargetOverride(band);
        fir.prepareToPlay(2, kFirRate, std::nullopt);
        EXPECT_EQ(fir.getTaps(), 1);
        ASSERT_EQ(fir.getContour(0).kernelsA.size(), 1u);
        // Both sets of slot 0 hold the same unit tap as the flat kernel. Mixing the two gives (1 -
        // w) + w = 1, so the weight cancels out and the -6 dB gain, about 0.501, is all that
        // remains.
        EXPECT_EQ(fir.getContour(0).kernelsA[0][0], 1.0);
        EXPECT_EQ(fir.getContour(0).kernelsB[0][0], 1.0);

        std::vector<float> in(300), out(300);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(0.01 * (double) i));
        const double g = std::pow(10.0, -6.0 / 20.0);
        for (int c = 0; c < 2; ++c)
        {
            fir.processChannel(c, in.data(), out.data(), 300, 1.0);
            for (std::size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR(out[i], in[i] * g, 1e-6) << "channel " << c << ", sample " << i;
            for (int k = 0; k < fir.getBinCount(); ++k)
                EXPECT_NEAR(fir.getResponse(c, 0)[k], g, 1e-6) << "bin " << k;
        }
    }
}

TEST(ContourKernelStore, FlatKernelPassesUnitGain)
{
    LoudnessContourFIR fir;
    const float band[5] = {83.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    fir.setBandTargetOverride(band);
    fir.prepareToPlay(1, kFirRate, std::nullopt);
    std::vector<double> in(1000), out(1000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.3 * (double) i) * 0.8;
    // This call uses double buffers, and the tolerance of 1e-12 would fail if samples passed
    // through float on the way. The 1000 samples also cross many hops, so a seam between hops
    // would show.
    fir.processChannel(0, in.data(), out.data(), 1000, 1.0);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-12);
}

TEST(ContourKernelStore, LoadingTaskExceptionIsRethrown)
{
    LoudnessContourFIR fir;
    std::atomic<int> calls{0};
    // A single request fails and the others report no response, which is not an error by itself,
    // so the exception can only come from the throw.
    fir.setResponseLookup([&](int type, int level, int, int set, double) -> const PrecomputedResponse* {
        ++calls;
        if (type == 4 && level == 3 && set == 1)
            throw std::runtime_error("damaged response");
        return nullptr;
    });
    EXPECT_THROW(fir.prepareToPlay(1, kFirRate, std::nullopt), std::runtime_error);
    // Waiting for all tasks matters because the lookup holds a reference to a local counter, which
    // a task still running after the test returned would outlive.
    EXPECT_EQ(calls.load(), 78) << "every task finishes before the rethrow";
}

TEST(ContourKernelStore, KernelsArePaddedToTheLongestAndCentred)
{
    Store store;
    store.byType[0] = storedResponse(0.0f, 51); // 101 taps
    store.byType[1] = storedResponse(1.5f, 31); // 61 taps
    LoudnessContourFIR fir;
    fir.setResponseLookup(store.lookup());
    const float band[5] = {83.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    fir.setBandTargetOverride(band);
    fir.prepareToPlay(1, kFirRate, std::nullopt);
    EXPECT_EQ(fir.getTaps(), 101);
    EXPECT_EQ(fir.getFftSize(), 256);
    // Only 256 - 101 + 1 = 156 output samples per transform are free of wrap-around. The latency
    // is the distance to the centre tap, (101 - 1) / 2 = 50.
    EXPECT_EQ(fir.getHopSize(), 156);
    EXPECT_EQ(fir.getLatency(), 50);

    const auto short61 = fullKernel(store.byType[1]);
    const double* buffer = fir.getContour(1).kernelsA[0].get();
    // The 61-tap kernel gets (101 - 61) / 2 = 20 zeros in front, which puts its centre at 20 + 30
    // = 50, the same as in the longest kernel. Without this, the contours would differ in delay.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(buffer[i], 0.0);
    // The taps match the stored ones unscaled although this response has a gain of 1.5 dB; the
    // gain is kept beside the kernel, not multiplied into it.
    for (int i = 0; i < 61; ++i)
        EXPECT_FLOAT_EQ((float) buffer[20 + i], (float) short61[(std::size_t) i]) << "tap " << i;
    EXPECT_DOUBLE_EQ(fir.getContour(1).gainsA[0], 1.5);

    // Weight 1 on slot 0: the impulse response is the stored kernel, over several hops.
    const auto kernel = fullKernel(store.byType[0]);
    std::vector<double> in(400, 0.0), out(400);
    // An impulse away from sample 0 shows that the output keeps its position in the block.
    in[3] = 1.0;
    fir.processChannel(0, in.data(), out.data(), 400, 1.0);
    for (int i = 0; i < 400; ++i)
    {
        // The kernel starts at the impulse itself, so hops add no delay of their own: samples 3 to
        // 103 carry the 101 taps and the centre lands at 3 + 50 = 53. The 400 samples run into a
        // third hop, where the output must stay zero.
        const double expected = i >= 3 && i < 104 ? kernel[(std::size_t)(i - 3)] : 0.0;
        ASSERT_NEAR(out[(std::size_t) i], expected, 1e-9) << "sample " << i;
    }

    LoudnessContourFIR minimum;
    minimum.setResponseLookup(store.lookup());
    // Phase mode 0 builds minimum-phase kernels from the same responses, which removes the
    // centre-tap delay. It is set before preparation because the kernels are made there.
    minimum.setPhaseMode(0);
    minimum.prepareToPlay(1, kFirRate, std::nullopt);
    EXPECT_EQ(minimum.getLatency(), 0);
}

TEST(ContourKernelStore, DesignRatesAndResampling)
{
    const struct
    {
        // A host rate a fraction of a hertz off still maps to its nominal design rate, and both
        // rates above 48000 use 192000.
        double host, design;
    } rows[] = {{44100.0005, 44100.0},
                {48000.0, 48000.0},
                {22050.0, 22050.0},
                {96000.0, 192000.0},
                {88200.0, 192000.0}};
    for (const auto& r : rows)
        EXPECT_EQ(LoudnessContourFIR::getDesignRate(r.host), r.design) << r.host;

    Store store;
    store.byType[2] = storedResponse(0.0f, 51);
    LoudnessContourFIR fir;
    fir.setResponseLookup(store.lookup());
    fir.prepareToPlay(1, 96000.0, std::nullopt);
    // The quotient is 50.5, which rounds up to 51. An odd count keeps a single centre tap.
    EXPECT_EQ(fir.getTaps(), 51); // ceil(101 x 96000 / 192000), made odd
    const auto original = fullKernel(store.byType[2]);
    // The sum of the taps is the gain at 0 Hz. Halving the rate leaves about half as many taps, so
    // their values must roughly double to keep that sum.
    const double before = std::accumulate(original.begin(), original.end(), 0.0);
    const double* resampled = fir.getContour(2).kernelsA[0].get();
    const double after = std::accumulate(resampled, resampled + fir.getTaps(), 0.0);
    EXPECT_NEAR(after / before, 1.0, 0.02) << "the DC gain survives resampling";
}

TEST(LoudnessContourFIR, SettingChangeCrossfadesLinearlyAndInChunks)
{
    // Without stored responses the weight scales the output (1 - weight), which shows the fade.
    LoudnessContourFIR fir;
    Store store;
    fir.setResponseLookup(store.lookup());
    float band[5] = {83.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    fir.setBandTargetOverride(band);
    fir.prepareToPlay(2, kFirRate, std::nullopt);
    std::vector<float> in(100, 1.0f), out(100);
    EXPECT_TRUE(fir.checkResponseChanged(0)) << "the curves are drawn at preparation";
    fir.processChannel(0, in.data(), out.data(), 100, 1.0);
    EXPECT_FALSE(fir.checkResponseChanged(0));

    // A change of 0.0005 counts as no change, so the filter keeps the kernel made for 0.5.
    band[1] = 0.5005f; // below the 0.001 tolerance: no new kernel
    fir.setBandTargetOverride(band);
    fir.processChannel(0, in.data(), out.data(), 100, 1.0);
    EXPECT_FALSE(fir.getChannelState(0)->crossfadePending);

    band[1] = 0.25f;
    fir.setBandTargetOverride(band);
    // 100 samples exceed the 2-value work buffers: the crossfade runs in chunks on one ramp.
    fir.processChannel(0, in.data(), out.data(), 100, 1.0);
    for (int j = 0; j < 100; ++j)
    {
        // The ramp covers the whole block, from 0.01 at the first sample to 1 at the last. Sample
        // 0 is 0.99 x 0.5 + 0.01 x 0.75 = 0.5025. The fade starts from 0.5, not 0.4995, which also
        // shows that the small change before it was not taken over. A ramp restarted in each chunk
        // would give a sawtooth.
        const double g = (j + 1) / 100.0;
        ASSERT_NEAR(out[(std::size_t) j], (1.0 - g) * 0.5 + g * 0.75, 1e-6) << "sample " << j;
    }
    EXPECT_FLOAT_EQ(out[99], 0.75f);
    // Asking clears the mark, so the second call returns false until the curve changes again.
    EXPECT_TRUE(fir.checkResponseChanged(0));
    EXPECT_FALSE(fir.checkResponseChanged(0));
    // Two channels were prepared, so -1 and 2 lie just outside the valid indices and report no
    // change.
    EXPECT_FALSE(fir.checkResponseChanged(-1));
    EXPECT_FALSE(fir.checkResponseChanged(2));
}

TEST(LoudnessContourFIR, AverageGainSkipsLfeButCountsIt)
{
    LoudnessContourFIR fir;
    const float band[5] = {83.0f, 0.0f, -6.0f, 0.0f, 0.0f};
    fir.setBandTargetOverride(band);
    // The channel set orders its members by channel type, not by insertion, and left comes before
    // LFE, so the LFE is channel 1.
    juce::AudioChannelSet layout;
    layout.addChannel(juce::AudioChannelSet::left);
    layout.addChannel(juce::AudioChannelSet::LFE);
    fir.prepareToPlay(2, kFirRate, layout);
    EXPECT_TRUE(fir.getChannelState(1)->isLFE);
    // The LFE adds 0 dB to the sum but still counts in the divisor: (-6 + 0) / 2 = -3.
    EXPECT_FLOAT_EQ(fir.getAverageGain(), -3.0f);
    EXPECT_EQ(fir.getDisplayRange(0), juce::Range<float>(-30.0f, 30.0f));
}

TEST(LoudnessContourFIR, NonFiniteInputAndBadChannels)
{
    LoudnessContourFIR fir;
    const float band[5] = {83.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    fir.setBandTargetOverride(band);
    fir.prepareToPlay(1, kFirRate, std::nullopt);
    // The 9 marks samples that were not written. One channel is prepared, so calls for channels 1
    // and -1 must return without touching the output.
    std::vector<float> in(16, 0.5f), out(16, 9.0f);
    fir.processChannel(1, in.data(), out.data(), 16, 1.0);
    fir.processChannel(-1, in.data(), out.data(), 16, 1.0);
    for (float v : out)
        EXPECT_EQ(v, 9.0f);
    in[4] = std::nanf("");
    in[9] = std::numeric_limits<float>::infinity();
    fir.processChannel(0, in.data(), out.data(), 16, 1.0);
    // Non-finite samples come out as 0. The neighbour at index 5 must stay exact, because a NaN
    // that entered a transform would spread to the other samples of that transform.
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[9], 0.0f);
    EXPECT_EQ(out[5], 0.5f);
    in[9] = 0.5f;
    in[4] = 0.5f;
    fir.processChannel(0, in.data(), out.data(), 16, 1.0);
    for (float v : out)
        EXPECT_EQ(v, 0.5f) << "a NaN sample must not outlive its block";
}

// The drawn response is the kernel's magnitude on the FFT grid, and the minimum-phase form of
// the same kernel filters with that magnitude and no latency.
TEST(LoudnessContourFIR, MagnitudeResponseMatchesTheKernel)
{
    // A windowed-sinc low-pass at a quarter of the rate, 101 taps, as a stored half kernel.
    std::vector<float> stored{0.0f};
    // Index 50 is the centre, so these 51 values are one half including the middle tap, in the
    // order the stored layout needs.
    for (int n = 0; n <= 50; ++n)
    {
        const double x = n - 50.0;
        // At the centre the quotient would be 0 / 0, so its limit 0.5 is used. The factor 0.5 in
        // the sine places the cut-off at 0.25 cycles per sample.
        const double sinc = x == 0.0 ? 0.5 : std::sin(0.5 * std::numbers::pi * x) / (std::numbers::pi * x);
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / 100.0);
        stored.push_back(static_cast<float>(sinc * hann));
    }
    const auto kernel = fullKernel(stored);
    // Sums the Fourier series directly at one frequency. It is slow but shares no code with the
    // filter's own transform, and it accepts frequencies between the FFT bins.
    auto magnitudeAt = [](const std::vector<double>& h, double cyclesPerSample) {
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::polar(1.0, -2.0 * std::numbers::pi * cyclesPerSample * static_cast<double>(n));
        return std::abs(sum);
    };

    // Mode 1 is the linear-phase form and mode 0 the minimum-phase one.
    for (int phaseMode : {1, 0})
    {
        Store store;
        store.byType[0] = stored;
        LoudnessContourFIR fir;
        fir.setResponseLookup(store.lookup());
        fir.setPhaseMode(phaseMode);
        const float band[5] = {83.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        fir.setBandTargetOverride(band);
        fir.prepareToPlay(1, kFirRate, std::nullopt);
        // The bin frequencies below divide by 256, so another transform size would compare the
        // wrong points. Bin 128 is then 0.5 cycles per sample, the highest frequency.
        ASSERT_EQ(fir.getFftSize(), 256);

        fir.updateResponses();
        const float* response = fir.getResponse(0, 0);
        // The minimum-phase conversion runs in single precision on a finite cepstrum: it keeps the
        // pass band to 0.1 %, the stop band to a few thousandths of full scale.
        for (int k = 0; k < fir.getBinCount(); ++k)
        {
            const double expected = magnitudeAt(kernel, k / 256.0);
            // In minimum phase a bin with magnitude 1 may deviate by 0.003 + 0.001 = 0.004, and
            // one near 0 by about 0.003.
            const double tolerance = phaseMode == 1 ? 1e-6 : 3e-3 + 1e-3 * expected;
            ASSERT_NEAR(response[k], expected, tolerance) << "phase mode " << phaseMode << ", bin " << k;
        }

        std::vector<double> in(1024, 0.0), out(1024);
        // The output for a unit impulse is the filter's impulse response, so its Fourier sum gives
        // the magnitude actually applied. Delay changes only the phase, so both modes can be held
        // to the same reference.
        in[0] = 1.0;
        fir.processChannel(0, in.data(), out.data(), 1024, 1.0);
        // Apart from 0, these frequencies fall between the bins (0.05 x 256 = 12.8), and they lie
        // on both sides of the cut-off at 0.25.
        for (double f : {0.0, 0.05, 0.15, 0.22, 0.3, 0.45})
        {
            const double expected = magnitudeAt(kernel, f);
            EXPECT_NEAR(magnitudeAt(out, f), expected, 3e-3 + 1e-3 * expected)
                << "phase mode " << phaseMode << " at " << f;
        }
        if (phaseMode == 0)
        {
            // The largest tap by absolute value sits at sample 50 in the linear-phase kernel; here
            // it must come within the first ten samples.
            const auto peak = std::max_element(out.begin(), out.end(),
                                               [](double a, double b) { return std::abs(a) < std::abs(b); });
            EXPECT_LT(peak - out.begin(), 10) << "minimum phase puts the energy first";
        }
    }
}
