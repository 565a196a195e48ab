#include "qel_common/fft/PluginFftSetup.h"

#include "qel_common/fft/PluginAlignedMemory.h"

#include <algorithm>

namespace
{
std::mutex fftwPlannerMutex;

// The planner, executor and destroyer of one FFTW precision; the complex side is FFTW's
// interleaved complex type over the same sample buffer.
template <typename Sample, typename PlanType, typename Complex, PlanType (*planR2c)(int, Sample*, Complex*, unsigned),
          PlanType (*planC2r)(int, Complex*, Sample*, unsigned), void (*executeR2c)(PlanType, Sample*, Complex*),
          void (*executeC2r)(PlanType, Complex*, Sample*), void (*destroyPlan)(PlanType)>
struct FftwApi
{
    using Plan = PlanType;
    static Plan planForward(int n, Sample* in, Sample* out, unsigned flags)
    {
        return planR2c(n, in, reinterpret_cast<Complex*>(out), flags);
    }
    static Plan planBackward(int n, Sample* in, Sample* out, unsigned flags)
    {
        return planC2r(n, reinterpret_cast<Complex*>(in), out, flags);
    }
    static void executeForward(Plan plan, Sample* in, Sample* out) noexcept
    {
        executeR2c(plan, in, reinterpret_cast<Complex*>(out));
    }
    static void executeBackward(Plan plan, Sample* in, Sample* out) noexcept
    {
        executeC2r(plan, reinterpret_cast<Complex*>(in), out);
    }
    static void destroy(Plan plan) { destroyPlan(plan); }
};

template <typename Sample>
struct Fftw;

template <>
struct Fftw<float> : FftwApi<float, fftwf_plan, fftwf_complex, fftwf_plan_dft_r2c_1d, fftwf_plan_dft_c2r_1d,
                             fftwf_execute_dft_r2c, fftwf_execute_dft_c2r, fftwf_destroy_plan>
{};

template <>
struct Fftw<double> : FftwApi<double, fftw_plan, fftw_complex, fftw_plan_dft_r2c_1d, fftw_plan_dft_c2r_1d,
                              fftw_execute_dft_r2c, fftw_execute_dft_c2r, fftw_destroy_plan>
{};

constexpr int maximumSize = 1 << 30;
} // namespace

std::mutex& getFftwPlannerMutex() noexcept
{
    return fftwPlannerMutex;
}

template <typename Sample>
bool PluginFftSetup<Sample>::isSupportedSize(int size) noexcept
{
    return size >= 2 && size <= maximumSize && (size & (size - 1)) == 0;
}

template <typename Sample>
int PluginFftSetup<Sample>::getBufferLength(int size) noexcept
{
    if (size <= 0 || size > maximumSize)
        return 0;
    return (size + 2 + 31) & ~31;
}

template <typename Sample>
std::unique_ptr<PluginFftSetup<Sample>> PluginFftSetup<Sample>::create(int size)
{
    if (!isSupportedSize(size))
        return {};

    // FFTW_ESTIMATE reads and writes neither array while planning; they only fix the alignment
    // and the in-place-ness that the plans are valid for.
    const auto length = static_cast<std::size_t>(getBufferLength(size));
    auto first = allocateAlignedArray<Sample>(length);
    auto second = allocateAlignedArray<Sample>(length);
    if (first == nullptr || second == nullptr)
        return {};

    std::unique_ptr<PluginFftSetup> setup(new PluginFftSetup(size));
    bool planned = false;
    {
        const std::lock_guard lock(fftwPlannerMutex);
        const auto makePlans = [&](Plans& plans, unsigned flags) {
            plans.forwardOutOfPlace = Fftw<Sample>::planForward(size, first.get(), second.get(), flags);
            plans.forwardInPlace = Fftw<Sample>::planForward(size, first.get(), first.get(), flags);
            plans.backwardInPlace = Fftw<Sample>::planBackward(size, first.get(), first.get(), flags);
            return plans.forwardOutOfPlace != nullptr && plans.forwardInPlace != nullptr
                   && plans.backwardInPlace != nullptr;
        };
        planned = makePlans(setup->alignedPlans, FFTW_ESTIMATE)
                  && makePlans(setup->unalignedPlans, FFTW_ESTIMATE | FFTW_UNALIGNED);
    }
    if (!planned)
        return {}; // the destructor takes the mutex again to destroy what was planned
    return setup;
}

template <typename Sample>
PluginFftSetup<Sample>::~PluginFftSetup()
{
    const std::lock_guard lock(fftwPlannerMutex);
    for (auto* plans : {&alignedPlans, &unalignedPlans})
        for (auto plan : {plans->forwardOutOfPlace, plans->forwardInPlace, plans->backwardInPlace})
            if (plan != nullptr)
                Fftw<Sample>::destroy(plan);
}

template <typename Sample>
void PluginFftSetup<Sample>::transformOrdered(const Sample* input, Sample* output,
                                              PluginFftDirection direction) const noexcept
{
    const auto& plans = isAligned(input) && isAligned(output) ? alignedPlans : unalignedPlans;
    const auto n = size;

    if (direction == PluginFftDirection::forward)
    {
        // FFTW writes bin k at [2k, 2k + 1]: DC at 0 (imaginary 0 at 1), the Nyquist bin at N
        // (imaginary 0 at N + 1), bins 1 to N/2 - 1 already where the ordered layout wants them.
        if (input == output)
            Fftw<Sample>::executeForward(plans.forwardInPlace, output, output);
        else // an out-of-place real-to-complex plan preserves its input
            Fftw<Sample>::executeForward(plans.forwardOutOfPlace, const_cast<Sample*>(input), output);
        output[1] = output[n];
        return;
    }

    // Unpack the ordered spectrum into FFTW's layout in the output buffer, then transform there.
    const auto nyquist = input[1];
    if (input != output)
    {
        output[0] = input[0];
        std::copy(input + 2, input + n, output + 2);
    }
    output[1] = Sample(0);
    output[n] = nyquist;
    output[n + 1] = Sample(0);
    Fftw<Sample>::executeBackward(plans.backwardInPlace, output, output);
}

template <typename Sample>
void PluginFftSetup<Sample>::reorder(const Sample* unordered, Sample* ordered) const noexcept
{
    if (unordered != ordered)
        std::copy(unordered, unordered + size, ordered);
}

template <typename Sample>
template <typename Operation>
void PluginFftSetup<Sample>::multiplySpectra(const Sample* a, const Sample* b, Sample* ab, Sample scaling,
                                             Operation store) const noexcept
{
    store(ab[0], a[0] * b[0] * scaling);
    store(ab[1], a[1] * b[1] * scaling);
    for (int i = 2; i < size; i += 2)
    {
        const auto ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
        store(ab[i], (ar * br - ai * bi) * scaling);
        store(ab[i + 1], (ar * bi + ai * br) * scaling);
    }
}

template <typename Sample>
void PluginFftSetup<Sample>::convolve(const Sample* a, const Sample* b, Sample* ab, Sample scaling) const noexcept
{
    multiplySpectra(a, b, ab, scaling, [](Sample& target, Sample value) { target = value; });
}

template <typename Sample>
void PluginFftSetup<Sample>::convolveAccumulate(const Sample* a, const Sample* b, Sample* ab,
                                                Sample scaling) const noexcept
{
    multiplySpectra(a, b, ab, scaling, [](Sample& target, Sample value) { target += value; });
}

template class PluginFftSetup<float>;
template class PluginFftSetup<double>;
