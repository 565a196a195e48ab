/*
 * Tests the spectrum analysis record, which turns N samples into N / 2 + 1 magnitudes. prepare
 * sets up a double-precision transform, its buffers and an optional window. The signal is
 * multiplied by the window and transformed into the ordered layout, then the magnitudes are
 * divided by the window sum and doubled between DC and Nyquist. The tests follow this path step by
 * step and check the one-call versions against it bit for bit. They also cover running sums, to
 * which spectra are added and from which they are subtracted.
 */
#include "FftTestSignals.h"

#include "qel_common/fft/PluginSpectrumFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
// The engine's analysis path: window, ordered forward transform in place, normalised magnitudes.
std::vector<float> analyse(const PluginSpectrumFft& fft, const std::vector<double>& signal)
{
    // Works in the record's own input buffer, so a second call overwrites the first spectrum; the
    // magnitudes go to a separate vector. The signal needs at least getSize() samples.
    auto* input = fft.getInputBuffer();
    const auto* window = fft.getWindowTable();
    // A null table means no window, and the factor is then 1.
    for (int i = 0; i < fft.getSize(); ++i)
        input[i] = signal[static_cast<std::size_t>(i)] * (window != nullptr ? window[i] : 1.0);
    fft.getSetup()->transformOrdered(input, input, PluginFftDirection::forward);
    std::vector<float> magnitudes(static_cast<std::size_t>(fft.getBinCount()));
    fft.getMagnitudes(input, magnitudes.data(), true);
    return magnitudes;
}

TEST(PluginSpectrumFft, PrepareSetsSizesAndZeroedAlignedBuffers)
{
    PluginSpectrumFft fft;
    fft.prepare(64, FftWindowTypes::rect, 0.0);
    EXPECT_EQ(fft.getSize(), 64);
    EXPECT_EQ(fft.getPaddedSize(), 64);
    EXPECT_EQ(fft.getBinCount(), 33);
    // Without a window each sample has weight 1, so the sum is N.
    EXPECT_DOUBLE_EQ(fft.getWindowSum(), 64.0);
    EXPECT_EQ(fft.getWindowTable(), nullptr);
    ASSERT_NE(fft.getSetup(), nullptr);
    // 33 complex bins take 66 reals, two more than the 64 samples.
    ASSERT_GE(fft.getBufferLength(), 66);
    for (auto* buffer : {fft.getInputBuffer(), fft.getOutputBuffer()})
    {
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(isAligned(buffer));
        for (int i = 0; i < fft.getBufferLength(); ++i)
            ASSERT_EQ(buffer[i], 0.0) << i;
    }

    fft.prepare(2, FftWindowTypes::rect, 0.0);
    // The padded size is 32 although N is 2, while the bin count still follows N: 2 / 2 + 1 = 2.
    EXPECT_EQ(fft.getPaddedSize(), 32);
    EXPECT_EQ(fft.getBinCount(), 2);
}

TEST(PluginSpectrumFft, UnsupportedSizeLeavesAnEmptyRecord)
{
    PluginSpectrumFft fft;
    for (int size : {0, 1, -32, 100})
    {
        fft.prepare(size, FftWindowTypes::hann, 0.0);
        EXPECT_EQ(fft.getSize(), 0) << size;
        EXPECT_EQ(fft.getBinCount(), 0) << size;
        EXPECT_EQ(fft.getSetup(), nullptr) << size;
        EXPECT_EQ(fft.getInputBuffer(), nullptr) << size;
        EXPECT_EQ(fft.getWindowTable(), nullptr) << size;
        // The 7 is a marker: an empty record has no bins, so the null spectrum is not read and the
        // marker must survive.
        float out = 7.0f;
        fft.getMagnitudes(nullptr, &out, true); // nothing to read or write
        EXPECT_EQ(out, 7.0f);
    }
}

// No window, N = 32, input all ones: DC 32, and the normalised magnitudes 1 at bin 0, 0 elsewhere.
TEST(PluginSpectrumFft, ConstantInputWithoutWindow)
{
    PluginSpectrumFft fft;
    fft.prepare(32, FftWindowTypes::rect, 0.0);
    const std::vector<double> ones(32, 1.0);
    auto* input = fft.getInputBuffer();
    std::copy(ones.begin(), ones.end(), input);
    fft.getSetup()->transformOrdered(input, fft.getOutputBuffer(), PluginFftDirection::forward);
    // The forward transform does not scale, so DC is the plain sum of 32 ones.
    EXPECT_NEAR(fft.getOutputBuffer()[0], 32.0, 1e-12);

    const auto magnitudes = analyse(fft, ones);
    ASSERT_EQ(magnitudes.size(), 17u);
    EXPECT_NEAR(magnitudes[0], 1.0f, 1e-6f);
    for (std::size_t k = 1; k < magnitudes.size(); ++k)
        EXPECT_NEAR(magnitudes[k], 0.0f, 1e-6f) << "bin " << k;
}

// Types 1-3 are normalised to sum N; Kaiser is not normalised and follows I0(beta sqrt(1 - r^2)) / I0(beta).
TEST(PluginSpectrumFft, WindowTablesAndSums)
{
    for (int size : {32, 1024, 4096})
    {
        for (int type : {FftWindowTypes::hann, FftWindowTypes::hamming, FftWindowTypes::blackman})
        {
            SCOPED_TRACE("N = " + std::to_string(size) + ", type " + std::to_string(type));
            PluginSpectrumFft fft;
            fft.prepare(size, type, 0.0);
            ASSERT_NE(fft.getWindowTable(), nullptr);
            EXPECT_NEAR(fft.getWindowSum(), size, 1e-9 * size);
            double sum = 0.0;
            for (int i = 0; i < size; ++i)
                sum += fft.getWindowTable()[i];
            // Compared exactly: the reported sum must be that of the stored table, added from
            // first to last, and not the nominal N.
            EXPECT_EQ(fft.getWindowSum(), sum);
        }

        // Hann's shape: 0.5 - 0.5 cos(2 pi i / (N - 1)), scaled to sum N.
        PluginSpectrumFft hann;
        hann.prepare(size, FftWindowTypes::hann, 0.0);
        // Over i = 0 to N - 1 the cosines add up to 1, because the end point repeats the start.
        // The raw window therefore sums to (N - 1) / 2, and for N = 32 the scale is 32 / 15.5 =
        // 2.065.
        const auto scale = size / ((size - 1) * 0.5);
        for (int i = 0; i < size; i += size / 16)
            EXPECT_NEAR(hann.getWindowTable()[i],
                        scale * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (size - 1))), 1e-9)
                << "Hann, N = " << size << ", i = " << i;

        // A beta of 0 gives I0(0) / I0(0) = 1 throughout, a flat window that still has a table.
        for (double beta : {0.0, 6.0, 12.0})
        {
            SCOPED_TRACE("Kaiser, N = " + std::to_string(size) + ", beta " + std::to_string(beta));
            PluginSpectrumFft kaiser;
            kaiser.prepare(size, FftWindowTypes::kaiser, beta);
            ASSERT_NE(kaiser.getWindowTable(), nullptr);
            EXPECT_EQ(kaiser.getWindowParameter(), beta);
            double expectedSum = 0.0;
            const auto half = 0.5 * (size - 1);
            for (int i = 0; i < size; ++i)
            {
                // r runs from -1 at the first sample to 1 at the last, so the root reaches 0 at
                // both ends and the window falls to 1 / I0(beta) there.
                const auto r = (i - half) / half;
                const auto expected = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r))
                                      / std::cyl_bessel_i(0.0, beta);
                ASSERT_NEAR(kaiser.getWindowTable()[i], expected, 1e-8) << i; // JUCE's I0 is a truncated series
                expectedSum += expected;
            }
            // Each of the N entries may be off by 1e-8, so the sum may be off by N times that.
            EXPECT_NEAR(kaiser.getWindowSum(), expectedSum, 1e-8 * size);
        }
    }
}

TEST(PluginSpectrumFft, SetWindowOnlyOnARecordWithoutOne)
{
    PluginSpectrumFft fft;
    // The parameter 8 is kept although a rectangular window has no use for it; the Kaiser call
    // below picks it up.
    fft.prepare(256, FftWindowTypes::rect, 8.0);
    fft.setWindow(FftWindowTypes::rect);
    EXPECT_EQ(fft.getWindowTable(), nullptr);
    EXPECT_EQ(fft.getWindowSum(), 256.0);

    fft.setWindow(FftWindowTypes::kaiser); // the stored parameter is the beta
    ASSERT_NE(fft.getWindowTable(), nullptr);
    const auto kaiserSum = fft.getWindowSum();
    // Kaiser values are at most 1 and are not rescaled, so their sum stays below N.
    EXPECT_LT(kaiserSum, 256.0);

    fft.setWindow(FftWindowTypes::hann); // already has a table: unchanged
    EXPECT_EQ(fft.getWindowSum(), kaiserSum);

    // prepare starts afresh and drops the table that setWindow would have kept.
    fft.prepare(256, 17, 0.0); // unknown types count as no window
    EXPECT_EQ(fft.getWindowTable(), nullptr);
    EXPECT_EQ(fft.getWindowSum(), 256.0);
}

// A sine centred on a bin reads its peak amplitude with the rectangular and the normalised windows.
TEST(PluginSpectrumFft, CentredSineReadsItsAmplitude)
{
    constexpr int size = 1024, bin = 100;
    constexpr double amplitude = 0.5;
    std::vector<double> sine(size);
    // Exactly 100 cycles fit in the 1024 samples, so without a window all the energy falls in bin
    // 100. The phase of 0.3 spreads it over the real and imaginary parts.
    for (int i = 0; i < size; ++i)
        sine[static_cast<std::size_t>(i)] = amplitude * std::sin(2.0 * std::numbers::pi * bin * i / size + 0.3);

    for (int type : {FftWindowTypes::rect, FftWindowTypes::hann, FftWindowTypes::hamming, FftWindowTypes::blackman})
    {
        PluginSpectrumFft fft;
        fft.prepare(size, type, 0.0);
        // Without a window the bin's magnitude is 0.5 * 1024 / 2 = 256, and the scale 2 / 1024
        // turns it back into 0.5.
        const auto magnitudes = analyse(fft, sine);
        // Periodic use of a symmetric window leaks a little; the centre bin stays within 0.2 %.
        EXPECT_NEAR(magnitudes[bin], amplitude, amplitude * 2e-3) << "window type " << type;
        // Ten bins away is outside the main lobe of each of these windows, so only leakage is
        // left.
        EXPECT_LT(magnitudes[bin + 10], 5e-3f) << "window type " << type;
    }
}

TEST(PluginSpectrumFft, MagnitudesReadTheOrderedLayout)
{
    PluginSpectrumFft fft;
    fft.prepare(8, FftWindowTypes::rect, 0.0);
    // DC is -3 and Nyquist -4, followed by the pairs (3, 4), (0, -2) and (6, 8) for bins 1 to 3.
    const double spectrum[8] = {-3.0, -4.0, 3.0, 4.0, 0.0, -2.0, 6.0, 8.0};
    float raw[5], normalised[5];
    fft.getMagnitudes(spectrum, raw, false);
    fft.getMagnitudes(spectrum, normalised, true);
    // Nyquist moves from index 1 to the last place, and both real values lose their sign.
    const float expected[5] = {3.0f, 5.0f, 2.0f, 10.0f, 4.0f};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_FLOAT_EQ(raw[k], expected[k]) << "bin " << k;
        // Bins 1 to 3 also stand for their mirror bins and get twice the scale: 5 * 2 / 8 = 1.25.
        // DC and Nyquist have no mirror, so Nyquist gives 4 / 8 = 0.5.
        const auto scale = (k == 0 || k == 4) ? 1.0f / 8.0f : 2.0f / 8.0f;
        EXPECT_FLOAT_EQ(normalised[k], expected[k] * scale) << "bin " << k;
    }
}

// The hop analysis (analyse) and the whole-file analysis's accumulation (addAnalysis) give the
// magnitudes that plain scalar arithmetic gives, bit for bit, for every window type: the loops
// are built for several vector units and must not round differently on any of them.
TEST(PluginSpectrumFft, AnalyseAndAddAnalysisMatchScalarArithmeticExactly)
{
    for (int windowType = 0; windowType <= 4; ++windowType)
    {
        // Size 8 has just three bins between DC and Nyquist, too few to fill four vector lanes,
        // while 2048 has 1023.
        for (int size : {8, 2048})
        {
            SCOPED_TRACE("window type " + std::to_string(windowType) + ", size " + std::to_string(size));
            PluginSpectrumFft fft;
            // The 5.0 serves as beta when the type is Kaiser.
            fft.prepare(size, windowType, 5.0);
            const auto signal = fft_test::noise(size, 77u + static_cast<std::uint32_t>(windowType));
            // Narrowed to float because analyse and addAnalysis take float samples; the reference
            // then starts from the same rounded values.
            std::vector<float> window(signal.begin(), signal.end());

            // Scalar reference: window in double, the record's own in-place transform, magnitudes.
            auto* input = fft.getInputBuffer();
            const auto* table = fft.getWindowTable();
            // Each sample is widened before the product, so the multiplication rounds in double
            // and not in float.
            for (int i = 0; i < size; ++i)
                input[i] = static_cast<double>(window[static_cast<std::size_t>(i)])
                           * (table != nullptr ? table[i] : 1.0);
            fft.getSetup()->transformOrdered(input, input, PluginFftDirection::forward);
            const double sum = fft.getWindowSum();
            std::vector<float> expected(static_cast<std::size_t>(fft.getBinCount()));
            // The reciprocal is formed first and then multiplied. Dividing by the sum directly can
            // differ in the last bit, which the exact comparisons below would report.
            expected.front() = static_cast<float>(std::abs(input[0]) * (1.0 / sum));
            expected.back() = static_cast<float>(std::abs(input[1]) * (1.0 / sum));
            for (int k = 1; k < size / 2; ++k)
            {
                // Root and scale are computed in double, and the value is rounded to float once,
                // at the end.
                const double re = input[2 * k], im = input[2 * k + 1];
                expected[static_cast<std::size_t>(k)] = static_cast<float>(std::sqrt(re * re + im * im) * (2.0 / sum));
            }

            // Starting from 0.25 shows that addAnalysis adds to the sums and does not overwrite
            // them.
            std::vector<float> sums(expected.size(), 0.25f);
            fft.addAnalysis(window.data(), sums.data());
            for (std::size_t k = 0; k < expected.size(); ++k)
                ASSERT_EQ(sums[k], 0.25f + expected[k]) << "bin " << k;
            for (int i = 0; i < size; ++i)
                ASSERT_EQ(window[static_cast<std::size_t>(i)], static_cast<float>(signal[static_cast<std::size_t>(i)]))
                    << "addAnalysis leaves its input alone";

            // analyse works in place: N samples go in, and the first N / 2 + 1 floats come back as
            // magnitudes. The copy keeps the original samples intact.
            std::vector<float> analysed = window;
            fft.analyse(analysed.data());
            for (std::size_t k = 0; k < expected.size(); ++k)
                ASSERT_EQ(analysed[k], expected[k]) << "bin " << k;
        }
    }
}

TEST(PluginSpectrumFft, AddAndSubtractBins)
{
    PluginSpectrumFft fft;
    fft.prepare(4, FftWindowTypes::rect, 0.0); // three bins
    float sum[4] = {1.0f, 2.0f, 3.0f, 99.0f};
    const float more[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    fft.addBins(sum, more);
    EXPECT_EQ(sum[0], 1.5f);
    EXPECT_EQ(sum[1], 2.25f);
    EXPECT_EQ(sum[2], 4.0f);
    EXPECT_EQ(sum[3], 99.0f); // past the bin count: untouched

    // -0.5 becomes 0; 5e-7 decays by 1 dB; 1.0 stays exact.
    float destination[3] = {1.0f, 1e-6f, 3.0f};
    // The differences are -0.5, about 5e-7 and 1.0, one for each of the three cases.
    const float source[3] = {1.5f, 1e-6f - 5e-7f, 2.0f};
    fft.subtractBins(destination, source);
    EXPECT_EQ(destination[0], 0.0f);
    // The factor 0.8912509 is 10^(-1/20). The expected value repeats the float subtractions,
    // because their results are themselves rounded.
    EXPECT_FLOAT_EQ(destination[1], (1e-6f - (1e-6f - 5e-7f)) * 0.8912509f);
    EXPECT_EQ(destination[2], 1.0f);

    // A tiny remainder decays even when nothing is subtracted, so rounding residue in a running
    // sum fades over repeated calls.
    float small[3] = {5e-7f, 0.0f, 0.0f};
    const float zeros[3] = {};
    fft.subtractBins(small, zeros);
    EXPECT_FLOAT_EQ(small[0], 5e-7f * 0.8912509f);

    // A sum that overflowed to infinity, less the infinite spectrum that made it, restarts from 0
    // instead of staying NaN for good; so does a NaN. Less a finite spectrum it stays infinite.
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // The differences are infinity - infinity = NaN, NaN - 1 = NaN and infinity - 2 = infinity,
    // and only the two NaN results are reset.
    float overflowed[3] = {infinity, std::numeric_limits<float>::quiet_NaN(), infinity};
    const float leaving[3] = {infinity, 1.0f, 2.0f};
    fft.subtractBins(overflowed, leaving);
    EXPECT_EQ(overflowed[0], 0.0f);
    EXPECT_EQ(overflowed[1], 0.0f);
    EXPECT_EQ(overflowed[2], infinity);
}

TEST(PluginSpectrumFft, ReorderAndBinMapping)
{
    PluginSpectrumFft fft;
    fft.prepare(1024, FftWindowTypes::rect, 0.0);
    double unordered[1024], ordered[1024];
    // The values are all distinct, so a sample in the wrong place would show.
    for (int i = 0; i < 1024; ++i)
        unordered[i] = i * 0.5;
    fft.reorder(unordered, ordered);
    EXPECT_TRUE(std::equal(unordered, unordered + 1024, ordered));

    // The record supplies N and the bin count itself: 24000 * 1024 / 48000 = 512, the last bin.
    EXPECT_EQ(fft.binFromFrequency(48000.0f, 24000.0f), 512.0f);
    EXPECT_EQ(fft.binFromFrequency(48000.0f, -5.0f), 0.0f);
    EXPECT_EQ(fft.frequencyFromBin(48000.0f, 512.0f), 24000.0f);
}
} // namespace
