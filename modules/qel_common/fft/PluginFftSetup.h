#pragma once

#include <fftw3.h>

#include <memory>
#include <mutex>
#include <type_traits>

enum class PluginFftDirection
{
    forward,
    backward
};

// A real FFT of N points (N a power of two, 2 or more) in single or double precision, shaped like
// a PFFFT real setup and carried out by FFTW3.
//
// Layout of a spectrum ("ordered"): element 0 the DC real part, element 1 the Nyquist real part,
// then the real and imaginary parts of bins 1 to N/2 - 1. Neither direction normalises: a forward
// then backward transform multiplies by N. This backend's internal order is the ordered layout, so
// transform and transformOrdered agree and reorder is a copy; callers written against the
// unordered-transform-then-reorder pattern still work unchanged.
//
// Buffers: FFTW's real-to-complex step writes N/2 + 1 complex values, so every output buffer (and
// an in-place buffer) must hold getBufferLength (N) values, not just N; the two values past N are
// scratch. Inputs of an out-of-place forward transform need only N values.
//
// Alignment: the plans are made for 64-byte aligned arrays (alignedMalloc), which is what every
// buffer of the framework is. A transform on other addresses stays correct: it runs plans made
// with FFTW_UNALIGNED instead (slower on some sizes).
//
// Threads: create and the destructor call FFTW's planner, which is not thread-safe; they serialise
// on one process-wide mutex (getFftwPlannerMutex) and belong on a preparing thread, never the
// audio thread. The transforms take no lock and allocate nothing: any thread, several at once.
template <typename Sample>
class PluginFftSetup
{
    static_assert(std::is_same_v<Sample, float> || std::is_same_v<Sample, double>);

public:
    // [preparing thread] Null when the size is not supported or FFTW cannot plan it.
    static std::unique_ptr<PluginFftSetup> create(int size);

    // [preparing thread]
    ~PluginFftSetup();

    PluginFftSetup(const PluginFftSetup&) = delete;
    PluginFftSetup& operator=(const PluginFftSetup&) = delete;

    // Powers of two from 2 to 2^30.
    static bool isSupportedSize(int size) noexcept;

    // Values that an output (or in-place) buffer must hold: N + 2 rounded up to a multiple of 32.
    static int getBufferLength(int size) noexcept;

    int getSize() const noexcept { return size; }
    int getBufferLength() const noexcept { return getBufferLength(size); }

    // [any thread] Forward: N real samples in, ordered spectrum out. Backward: ordered spectrum
    // in, N real samples out. input may equal output; partly overlapping buffers are not allowed.
    void transformOrdered(const Sample* input, Sample* output, PluginFftDirection direction) const noexcept;
    void transform(const Sample* input, Sample* output, PluginFftDirection direction) const noexcept
    {
        transformOrdered(input, output, direction);
    }

    // [any thread] Internal order to ordered layout (here the same: a copy of N values).
    void reorder(const Sample* unordered, Sample* ordered) const noexcept;

    // [any thread] Bin-wise complex product of two spectra times scaling: convolve writes it to
    // ab, convolveAccumulate adds it to ab. ab may be a or b.
    void convolve(const Sample* a, const Sample* b, Sample* ab, Sample scaling) const noexcept;
    void convolveAccumulate(const Sample* a, const Sample* b, Sample* ab, Sample scaling) const noexcept;

private:
    using Plan = std::conditional_t<std::is_same_v<Sample, float>, fftwf_plan, fftw_plan>;

    // One set per alignment case. Forward needs an in-place and an out-of-place plan (FFTW's
    // new-array execute keeps the plan's in-place-ness); backward always runs in place on the
    // output, because the ordered spectrum has to be unpacked into FFTW's layout first.
    struct Plans
    {
        Plan forwardOutOfPlace = nullptr;
        Plan forwardInPlace = nullptr;
        Plan backwardInPlace = nullptr;
    };

    explicit PluginFftSetup(int fftSize) noexcept : size(fftSize) {}

    template <typename Operation>
    void multiplySpectra(const Sample* a, const Sample* b, Sample* ab, Sample scaling, Operation store) const noexcept;

    int size;
    Plans alignedPlans;
    Plans unalignedPlans;
};

// The mutex that every FFTW planner call of the process holds (plan creation and destruction, in
// both precisions). Code that plans FFTW directly must take it too.
std::mutex& getFftwPlannerMutex() noexcept;

extern template class PluginFftSetup<float>;
extern template class PluginFftSetup<double>;
