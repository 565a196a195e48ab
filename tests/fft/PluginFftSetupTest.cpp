/*
 * Tests the power-of-two real FFT in float and double against a slow direct DFT, known signals and
 * its own inverse. The transform tests create a setup for a size, fill buffers with seeded noise
 * or a hand-made spectrum, transform them and compare the results. Ordered spectra hold DC at
 * index 0, Nyquist at index 1 and the real and imaginary parts of bin k at 2k and 2k + 1. Neither
 * direction scales, so a forward and a backward pass together multiply the input by N. The last
 * test shares one setup between threads that also create their own.
 */
#include "FftTestSignals.h"

#include "qel_common/fft/PluginFftSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace
{
using fft_test::DirectDft;

// Helpers for the suite, which runs once per sample type. The typed tests reach them through
// TestFixture because the base class depends on TypeParam.
template <typename Sample>
class PluginFftSetupTest : public ::testing::Test
{
protected:
    using Buffer = PluginAlignedArray<Sample>;

    // Takes the length from getBufferLength and not from N, since N samples alone would leave no
    // room for the extra values a transform may write.
    static Buffer buffer(int size)
    {
        return allocateAlignedArray<Sample>(static_cast<std::size_t>(PluginFftSetup<Sample>::getBufferLength(size)));
    }

    // Input rounded to the tested precision: the reference then measures only the transform's error.
    static std::vector<double> roundedNoise(int size, std::uint32_t seed)
    {
        // For float, 0.1 becomes 0.10000000149, and the direct DFT is then fed that same value.
        // For double the casts change nothing.
        auto values = fft_test::noise(size, seed);
        for (auto& v : values)
            v = static_cast<double>(static_cast<Sample>(v));
        return values;
    }

    // Worst error a correct transform may show for an input of this L2 norm: a few ulps per stage.
    static double tolerance(int size, double norm)
    {
        // The log2 factor is the number of radix-2 stages. For N = 1024 in double the bound is 4 *
        // 2.2e-16 * 10, about 8.9e-15 times the norm.
        return 4.0 * std::numeric_limits<Sample>::epsilon() * std::log2(static_cast<double>(size)) * norm;
    }
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PluginFftSetupTest, SampleTypes);

TYPED_TEST(PluginFftSetupTest, RefusesSizesThatAreNotPowersOfTwoFromTwo)
{
    // 1 is a power of two but below the smallest size of 2, 48 is a multiple of 16 yet no power of
    // two, and 65537 lies just past a valid size. A refused size must give a null setup.
    for (int size : {-8, 0, 1, 3, 6, 48, 1000, 65537})
    {
        EXPECT_FALSE(PluginFftSetup<TypeParam>::isSupportedSize(size)) << size;
        EXPECT_EQ(PluginFftSetup<TypeParam>::create(size), nullptr) << size;
    }
}

TYPED_TEST(PluginFftSetupTest, BufferLengthLeavesRoomForFftwOutput)
{
    for (int size = 2; size <= 65536; size *= 2)
    {
        const auto length = PluginFftSetup<TypeParam>::getBufferLength(size);
        // FFTW's real transform writes N / 2 + 1 complex bins, which is N + 2 reals: 18 for N =
        // 16.
        EXPECT_GE(length, size + 2) << size;
        // 32 samples fill whole 64-byte lines in both precisions, 128 bytes in float and 256 in
        // double.
        EXPECT_EQ(length % 32, 0) << size;
    }
}

// Every power of two from 2 to 65536 against a direct DFT: all bins up to 4096 points, above that
// DC, Nyquist, the bins next to them and a spread of others (a full direct DFT of 65536 points
// would take minutes). In-place and out-of-place transforms run different FFTW plans; both are checked.
TYPED_TEST(PluginFftSetupTest, ForwardMatchesDirectDftForEveryPowerOfTwo)
{
    for (int size = 2; size <= 65536; size *= 2)
    {
        SCOPED_TRACE("N = " + std::to_string(size));
        auto setup = PluginFftSetup<TypeParam>::create(size);
        ASSERT_NE(setup, nullptr);
        EXPECT_EQ(setup->getSize(), size);

        // The seed changes with N, so each size gets its own noise.
        const auto x = TestFixture::roundedNoise(size, 0x1234u + static_cast<std::uint32_t>(size));
        auto input = TestFixture::buffer(size);
        auto output = TestFixture::buffer(size);
        auto inPlace = TestFixture::buffer(size);
        std::copy(x.begin(), x.end(), input.get());
        std::copy(x.begin(), x.end(), inPlace.get());

        // Out of place first, then in place on a second copy of x, so neither run depends on the
        // other's result.
        setup->transformOrdered(input.get(), output.get(), PluginFftDirection::forward);
        setup->transformOrdered(inPlace.get(), inPlace.get(), PluginFftDirection::forward);

        // The out-of-place forward transform leaves its input untouched.
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(input.get()[i], static_cast<TypeParam>(x[static_cast<std::size_t>(i)]))
                << "input changed at " << i;

        // Bins run from 0 to N / 2. The upper half of a real signal's spectrum is the mirrored
        // conjugate and has no place in the layout.
        std::vector<int> bins;
        if (size <= 4096)
            for (int k = 0; k <= size / 2; ++k)
                bins.push_back(k);
        else
        {
            bins = {0, 1, 2, size / 2 - 1, size / 2};
            // At N = 65536 the step is 32768 / 61 + 7 = 544, which adds 61 bins from 3 to 32643 to
            // the five fixed ones.
            for (int k = 3; k < size / 2 - 1; k += size / 2 / 61 + 7)
                bins.push_back(k);
        }

        // The twiddle tables are built once per size and serve all the bins checked below.
        const DirectDft dft(size);
        const auto limit = TestFixture::tolerance(size, fft_test::l2Norm(x));
        for (int k : bins)
        {
            const auto expected = dft.bin(x, k);
            for (const auto* spectrum : {output.get(), inPlace.get()})
            {
                std::complex<double> actual;
                // Bins 0 and N / 2 are purely real for real input, so index 1 is free to hold the
                // Nyquist value. At N = 2 these two are the whole spectrum.
                if (k == 0)
                    actual = {spectrum[0], 0.0};
                else if (k == size / 2)
                    actual = {spectrum[1], 0.0};
                else
                    actual = {spectrum[2 * k], spectrum[2 * k + 1]};
                // The distance is taken between complex values, so a wrong sign or phase fails as
                // well as a wrong magnitude.
                ASSERT_LE(std::abs(actual - expected), limit)
                    << "bin " << k << (spectrum == inPlace.get() ? ", in place" : ", out of place");
            }
        }
    }
}

// Backward of forward gives N times the input (neither direction normalises), in place and out of
// place, and a backward transform leaves an out-of-place input unchanged.
TYPED_TEST(PluginFftSetupTest, RoundTripGivesNTimesTheInput)
{
    for (int size = 2; size <= 65536; size *= 2)
    {
        SCOPED_TRACE("N = " + std::to_string(size));
        auto setup = PluginFftSetup<TypeParam>::create(size);
        ASSERT_NE(setup, nullptr);

        const auto x = TestFixture::roundedNoise(size, 0xbeefu + static_cast<std::uint32_t>(size));
        auto spectrum = TestFixture::buffer(size);
        auto restored = TestFixture::buffer(size);
        auto inPlace = TestFixture::buffer(size);
        std::copy(x.begin(), x.end(), inPlace.get());
        // This buffer serves twice: first as the forward input, then as the target of the backward
        // transform.
        std::copy(x.begin(), x.end(), restored.get());

        setup->transformOrdered(restored.get(), spectrum.get(), PluginFftDirection::forward);
        // FFTW's complex-to-real transforms may overwrite their input unless told not to, so a
        // copy is kept to compare with after the backward pass.
        std::vector<TypeParam> spectrumCopy(spectrum.get(), spectrum.get() + size);
        setup->transformOrdered(spectrum.get(), restored.get(), PluginFftDirection::backward);
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(spectrum.get()[i], spectrumCopy[static_cast<std::size_t>(i)]) << "spectrum changed at " << i;

        setup->transformOrdered(inPlace.get(), inPlace.get(), PluginFftDirection::forward);
        setup->transformOrdered(inPlace.get(), inPlace.get(), PluginFftDirection::backward);

        // The result is N times the input, and its error bound grows by the same factor.
        const auto limit = size * TestFixture::tolerance(size, fft_test::l2Norm(x));
        for (int i = 0; i < size; ++i)
        {
            const auto expected = size * x[static_cast<std::size_t>(i)];
            ASSERT_NEAR(restored.get()[i], expected, limit) << "sample " << i;
            ASSERT_NEAR(inPlace.get()[i], expected, limit) << "in place, sample " << i;
        }
    }
}

// The backward transform reads the ordered layout: a spectrum with only the Nyquist value set is
// the alternating sequence, only DC the constant, one bin a cosine.
TYPED_TEST(PluginFftSetupTest, BackwardReadsDcNyquistAndBinPairs)
{
    constexpr int size = 16;
    auto setup = PluginFftSetup<TypeParam>::create(size);
    ASSERT_NE(setup, nullptr);
    auto spectrum = TestFixture::buffer(size);
    auto signal = TestFixture::buffer(size);

    // Clears the whole spectrum before setting one value, because a value left from the previous
    // call would add its own wave to the signal.
    const auto run = [&](int index, TypeParam value) {
        std::fill_n(spectrum.get(), size, TypeParam(0));
        spectrum.get()[index] = value;
        setup->transformOrdered(spectrum.get(), signal.get(), PluginFftDirection::backward);
    };

    // DC has no mirror bin and nothing divides by N, so a value of 2 gives 2 at each sample.
    run(0, 2);
    for (int i = 0; i < size; ++i)
        EXPECT_NEAR(signal.get()[i], 2.0, 1e-5) << "DC, sample " << i;
    // Index 1 is Nyquist, which follows cos(pi i): 3 at even samples and -3 at odd ones.
    run(1, 3);
    for (int i = 0; i < size; ++i)
        EXPECT_NEAR(signal.get()[i], i % 2 == 0 ? 3.0 : -3.0, 1e-5) << "Nyquist, sample " << i;
    run(2 * 3, 1); // bin 3, real part 1: 2 cos(2 pi 3 i / N) (the bin and its mirror)
    for (int i = 0; i < size; ++i)
        EXPECT_NEAR(signal.get()[i], 2.0 * std::cos(2.0 * std::numbers::pi * 3 * i / size), 1e-5)
            << "bin 3, sample " << i;
}

// Buffers that are not 64-byte aligned take the unaligned plans and give the same numbers.
TYPED_TEST(PluginFftSetupTest, UnalignedBuffersGiveTheSameResult)
{
    for (int size : {2, 32, 1024, 8192})
    {
        SCOPED_TRACE("N = " + std::to_string(size));
        auto setup = PluginFftSetup<TypeParam>::create(size);
        ASSERT_NE(setup, nullptr);
        const auto x = TestFixture::roundedNoise(size, 77u);
        // One extra sample, so that a buffer used from its second sample still has the full buffer
        // length behind that start.
        const auto length = static_cast<std::size_t>(setup->getBufferLength() + 1);

        auto alignedIn = allocateAlignedArray<TypeParam>(length);
        auto alignedOut = allocateAlignedArray<TypeParam>(length);
        auto shiftedIn = allocateAlignedArray<TypeParam>(length);
        auto shiftedOut = allocateAlignedArray<TypeParam>(length);
        std::copy(x.begin(), x.end(), alignedIn.get());
        std::copy(x.begin(), x.end(), shiftedIn.get() + 1);

        setup->transformOrdered(alignedIn.get(), alignedOut.get(), PluginFftDirection::forward);
        // One sample past a 64-byte boundary is 4 bytes off in float and 8 bytes off in double.
        setup->transformOrdered(shiftedIn.get() + 1, shiftedOut.get() + 1, PluginFftDirection::forward);
        // Compared within the rounding bound and not exactly, as different plans may add the same
        // terms in a different order.
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(shiftedOut.get()[i + 1], alignedOut.get()[i], TestFixture::tolerance(size, fft_test::l2Norm(x)))
                << "forward " << i;

        auto shiftedInPlace = allocateAlignedArray<TypeParam>(length);
        std::copy(x.begin(), x.end(), shiftedInPlace.get() + 1);
        setup->transformOrdered(shiftedInPlace.get() + 1, shiftedInPlace.get() + 1, PluginFftDirection::forward);
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(shiftedInPlace.get()[i + 1], alignedOut.get()[i],
                        TestFixture::tolerance(size, fft_test::l2Norm(x)))
                << "forward in place " << i;

        setup->transformOrdered(alignedOut.get(), alignedIn.get(), PluginFftDirection::backward);
        // This overwrites the shifted spectrum in place, so the forward comparison has to come
        // before it.
        setup->transformOrdered(shiftedOut.get() + 1, shiftedOut.get() + 1, PluginFftDirection::backward);
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(shiftedOut.get()[i + 1], alignedIn.get()[i],
                        size * TestFixture::tolerance(size, fft_test::l2Norm(x)))
                << "backward " << i;
    }
}

// Spectra multiplied bin by bin and transformed back give the circular convolution times N.
TYPED_TEST(PluginFftSetupTest, ConvolveGivesCircularConvolution)
{
    constexpr int size = 64;
    auto setup = PluginFftSetup<TypeParam>::create(size);
    ASSERT_NE(setup, nullptr);
    const auto a = TestFixture::roundedNoise(size, 11u);
    const auto b = TestFixture::roundedNoise(size, 12u);

    auto fa = TestFixture::buffer(size);
    auto fb = TestFixture::buffer(size);
    auto product = TestFixture::buffer(size);
    auto accumulated = TestFixture::buffer(size);
    std::copy(a.begin(), a.end(), fa.get());
    std::copy(b.begin(), b.end(), fb.get());
    // convolve takes the spectra in the order transform leaves them, and the backward transform
    // below reads that same order, so no reordering is needed in between.
    setup->transform(fa.get(), fa.get(), PluginFftDirection::forward);
    setup->transform(fb.get(), fb.get(), PluginFftDirection::forward);

    // The round trip without scaling would give 64 times the convolution; 1 / 64 cancels that.
    const TypeParam scaling = TypeParam(1) / size;
    setup->convolve(fa.get(), fb.get(), product.get(), scaling);
    // The accumulator starts as a copy of the product, so adding the product again must give twice
    // the convolution. An overwrite would give it only once.
    std::copy_n(product.get(), size, accumulated.get());
    setup->convolveAccumulate(fa.get(), fb.get(), accumulated.get(), scaling);
    setup->transform(product.get(), product.get(), PluginFftDirection::backward);
    setup->transform(accumulated.get(), accumulated.get(), PluginFftDirection::backward);

    for (int i = 0; i < size; ++i)
    {
        double expected = 0.0;
        // Adding size before the remainder keeps the index from going negative: i = 0 and j = 1
        // give 63, the wrap of a circular convolution.
        for (int j = 0; j < size; ++j)
            expected += a[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>((i - j + size) % size)];
        const auto tolerance = std::is_same_v<TypeParam, float> ? 1e-4 : 1e-12;
        ASSERT_NEAR(product.get()[i], expected, tolerance) << "sample " << i;
        ASSERT_NEAR(accumulated.get()[i], 2.0 * expected, 2.0 * tolerance) << "accumulated, sample " << i;
    }
}

// The target must match the source value for value, with nothing moved or scaled.
TYPED_TEST(PluginFftSetupTest, ReorderCopiesTheOrderedLayout)
{
    constexpr int size = 32;
    auto setup = PluginFftSetup<TypeParam>::create(size);
    ASSERT_NE(setup, nullptr);
    const auto x = TestFixture::roundedNoise(size, 5u);
    auto source = TestFixture::buffer(size);
    auto target = TestFixture::buffer(size);
    std::copy(x.begin(), x.end(), source.get());
    setup->reorder(source.get(), target.get());
    EXPECT_TRUE(std::equal(source.get(), source.get() + size, target.get()));
}

// Plans are made and destroyed on several threads at once while others transform: the planner
// mutex keeps FFTW's planner consistent and execution needs no lock.
TYPED_TEST(PluginFftSetupTest, PlanningAndTransformingOnSeveralThreads)
{
    constexpr int size = 4096;
    auto shared = PluginFftSetup<TypeParam>::create(size);
    ASSERT_NE(shared, nullptr);
    const auto x = TestFixture::roundedNoise(size, 99u);
    auto reference = TestFixture::buffer(size);
    auto input = TestFixture::buffer(size);
    std::copy(x.begin(), x.end(), input.get());
    // Computed before the threads start, so that they only read it.
    shared->transformOrdered(input.get(), reference.get(), PluginFftDirection::forward);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread owns its input and output. The setup, x, the reference and the failure
            // counter are shared.
            auto in = TestFixture::buffer(size);
            auto out = TestFixture::buffer(size);
            std::copy(x.begin(), x.end(), in.get());
            for (int round = 0; round < 40; ++round)
            {
                // Sizes run from 64 to 64 << 5 = 2048, and the offset t makes the threads ask for
                // different ones in the same round: 64, 128, 256 and 512 in round 0. The setup is
                // destroyed at the end of the round, while other threads may be planning or
                // transforming.
                auto own = PluginFftSetup<TypeParam>::create(64 << ((round + t) % 6));
                if (own == nullptr)
                    ++failures;
                shared->transformOrdered(in.get(), out.get(), PluginFftDirection::forward);
                // Exact equality is expected here: the same setup, the same input and buffers of
                // the same alignment.
                if (!std::equal(out.get(), out.get() + size, reference.get()))
                    ++failures;
            }
        });
    // The lambdas hold references to this test's locals, so all threads must finish before the
    // count is read and those locals are destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}
} // namespace
