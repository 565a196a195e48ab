#include "qel_loudness/eq/LoudnessContourFIR.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessParamQueries.h"
#include "qel_loudness/meter/LevelConversions.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <stdexcept>

namespace
{
struct ContourCache
{
    std::vector<std::vector<double>> kernelsA, kernelsB;
    std::vector<float> gainsA, gainsB;
};

double dbToLinear(double db)
{
    return levelToLinear(false, db);
}

// Resamples a kernel from the design rate to the host rate (linear phase, 32-bit quality) and
// keeps its gain: every output value is scaled by designRate / hostRate.
std::vector<double> resampleKernel(const std::vector<double>& kernel, double designRate, double hostRate)
{
    const auto outLength = static_cast<std::size_t>(
        std::ceil(static_cast<double>(kernel.size()) * hostRate / designRate));
    std::vector<double> out(outLength, 0.0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    std::size_t done = 0;
    const soxr_error_t error = soxr_oneshot(designRate, hostRate, 1, kernel.data(), kernel.size(), nullptr, out.data(),
                                            out.size(), &done, &io, &quality, nullptr);
    if (error != nullptr)
        throw std::runtime_error(std::string("contour kernel resampling failed: ") + error);
    const double scale = designRate / hostRate;
    for (auto& v : out)
        v *= scale;
    return out;
}

bool ratesMatch(double a, double b)
{
    return std::abs(a - b) < 0.001;
}
} // namespace

LoudnessContourFIR::LoudnessContourFIR() : lookup(findPrecomputedResponse) {}

LoudnessContourFIR::~LoudnessContourFIR()
{
    clear();
}

void LoudnessContourFIR::setResponseLookup(ResponseLookup newLookup)
{
    lookup = newLookup ? std::move(newLookup) : ResponseLookup(findPrecomputedResponse);
}

void LoudnessContourFIR::setBandTargetOverride(const float* values)
{
    hasBandOverride = values != nullptr;
    if (values != nullptr)
        std::copy(values, values + contourBandValueCount, bandOverride);
}

int LoudnessContourFIR::getLevelCount(int type)
{
    if (type >= 3 && type <= 5)
        return 11;
    return type >= 0 && type <= 8 ? 1 : 0;
}

int LoudnessContourFIR::getFftSize(int kernelTaps)
{
    std::int64_t size = 1;
    while (size < 2 * static_cast<std::int64_t>(kernelTaps))
        size *= 2;
    return static_cast<int>(size);
}

double LoudnessContourFIR::getDesignRate(double hostRate)
{
    for (double nominal : {22050.0, 32000.0, 44100.0, 48000.0})
        if (ratesMatch(hostRate, nominal))
            return nominal;
    return 192000.0;
}

bool LoudnessContourFIR::settingsEqual(const ContourSettings& a, const ContourSettings& b)
{
    auto near = [](float x, float y) { return x == y || std::abs(x - y) < 0.001f; };
    return a.contourSlot == b.contourSlot && a.normalise == b.normalise && a.flat == b.flat && near(a.level, b.level)
           && near(a.weight, b.weight) && near(a.gainDb, b.gainDb) && near(a.trueGain, b.trueGain);
}

const LoudnessContourFIR::ChannelState* LoudnessContourFIR::getChannelState(int channel) const
{
    return channel >= 0 && channel < (int) channels.size() ? &channels[(std::size_t) channel] : nullptr;
}

// ---- kernel store ----

void LoudnessContourFIR::loadFilters()
{
    const double designRate = getDesignRate(sampleRate);
    const bool resample = !ratesMatch(sampleRate, designRate);
    taps = 0;
    std::atomic<int> maxTaps{0};
    firstWaveTasks = 0;
    secondWaveTasks = 0;

    std::array<ContourCache, contourSlotCount - 1> caches;
    for (int t = 0; t < (int) caches.size(); ++t)
    {
        const auto levels = static_cast<std::size_t>(getLevelCount(t));
        auto& c = caches[(std::size_t) t];
        c.kernelsA.resize(levels);
        c.kernelsB.resize(levels);
        c.gainsA.resize(levels);
        c.gainsB.resize(levels);
    }

    auto loadOne = [&](int type, int level, int set) {
        auto& cache = caches[(std::size_t) type];
        auto& kernel = (set == 0 ? cache.kernelsA : cache.kernelsB)[(std::size_t) level];
        auto& gain = (set == 0 ? cache.gainsA : cache.gainsB)[(std::size_t) level];
        const PrecomputedResponse* response = lookup(type, level, level, set, designRate);
        const int floats = response != nullptr && response->data != nullptr ? response->sizeInBytes / 4 : 0;
        if (floats < 2)
        {
            gain = 0.0f;
            kernel.clear();
            return;
        }
        // Gain, then the first half of a symmetric kernel ending with its centre tap.
        gain = response->data[0];
        const int half = floats - 1;
        std::vector<double> full(static_cast<std::size_t>(2 * half - 1));
        for (int i = 0; i < half; ++i)
            full[(std::size_t) i] = response->data[1 + i];
        for (int i = 0; i < half - 1; ++i)
            full[(std::size_t)(half + i)] = response->data[half - 1 - i];
        if (resample)
            full = resampleKernel(full, designRate, sampleRate);
        kernel = std::move(full);
        const int length = (int) kernel.size();
        int seen = maxTaps.load();
        while (seen < length && !maxTaps.compare_exchange_weak(seen, length))
        {}
    };

    // Every future is waited for before the first exception is rethrown, so no task outlives
    // the caches it writes.
    auto waitAll = [](std::vector<std::future<void>>& futures) {
        std::exception_ptr failure;
        for (auto& f : futures)
        {
            try
            {
                f.get();
            }
            catch (...)
            {
                if (failure == nullptr)
                    failure = std::current_exception();
            }
        }
        if (failure != nullptr)
            std::rethrow_exception(failure);
    };

    {
        std::vector<std::future<void>> futures;
        for (int t = 0; t < (int) caches.size(); ++t)
            for (int k = 0; k < getLevelCount(t); ++k)
                for (int set = 0; set < 2; ++set)
                {
                    futures.push_back(std::async(std::launch::async, loadOne, t, k, set));
                    ++firstWaveTasks;
                }
        waitAll(futures);
    }

    const int longest = maxTaps.load();
    taps = longest == 0 ? 1 : (longest % 2 == 0 ? longest + 1 : longest);
    ContourCache flat;
    flat.kernelsA.assign(1, std::vector<double>((std::size_t) taps, 0.0));
    flat.kernelsA[0][(std::size_t)(taps / 2)] = 1.0;
    flat.kernelsB = flat.kernelsA;
    flat.gainsA.assign(1, 0.0f);
    flat.gainsB.assign(1, 0.0f);

    fftSize = getFftSize(taps);
    spectrumFft.prepare(fftSize, 0, 0.0);
    minPhaseFft.prepare(taps);

    auto fillSlot = [this](const ContourCache& cache, ContourState& slot, int levels) {
        const auto count = static_cast<std::size_t>(levels);
        slot.kernelsA.clear();
        slot.kernelsB.clear();
        slot.kernelsA.resize(count);
        slot.kernelsB.resize(count);
        slot.gainsA.assign(count, 0.0);
        slot.gainsB.assign(count, 0.0);
        for (std::size_t k = 0; k < count; ++k)
        {
            for (int set = 0; set < 2; ++set)
            {
                auto& buffer = (set == 0 ? slot.kernelsA : slot.kernelsB)[k];
                buffer = allocateAlignedArray<double>((std::size_t) fftSize);
                if (buffer == nullptr)
                    throw std::bad_alloc();
                const auto& kernel = (set == 0 ? cache.kernelsA : cache.kernelsB)[k];
                const int length = std::min((int) kernel.size(), taps);
                const int offset = length < taps ? (taps - length) / 2 : 0;
                std::copy(kernel.begin(), kernel.begin() + length, buffer.get() + offset);
            }
            slot.gainsA[k] = cache.gainsA[k];
            slot.gainsB[k] = cache.gainsB[k];
        }
    };

    std::vector<std::future<void>> futures;
    for (int slot = 0; slot < flatSlot; ++slot)
    {
        futures.push_back(std::async(std::launch::async, fillSlot, std::cref(caches[(std::size_t) slot]),
                                     std::ref(contours[(std::size_t) slot]), getLevelCount(slot)));
        ++secondWaveTasks;
    }
    futures.push_back(std::async(std::launch::async, fillSlot, std::cref(flat), std::ref(contours[flatSlot]), 1));
    ++secondWaveTasks;
    waitAll(futures);
}

// ---- lifecycle ----

void LoudnessContourFIR::clear()
{
    for (auto& buffer : work)
        buffer.reset();
    workLength = 0;
    for (auto& slot : contours)
        slot = ContourState{};
    channels.clear();
    spectrumFft.prepare(0, 0, 0.0);
    minPhaseFft.prepare(0);
    fftSize = 0;
    taps = 0;
}

void LoudnessContourFIR::prepare()
{
    if (channelCount == 0)
        return;
    if (engine != nullptr)
        phaseMode = engine->getInt(PluginParamInt::phaseMode);
    loadFilters();

    tailLength = taps - 1;
    latency = phaseMode == 1 && taps > 0 ? (taps - 1) / 2 : 0;
    hopSize = fftSize - tailLength;
    binCount = fftSize / 2 + 1;

    const int bufferLength = PluginFftSetup<double>::getBufferLength(fftSize);
    workLength = std::max(fftSize, blockSize);
    for (std::size_t i = 0; i < work.size(); ++i)
    {
        work[i] = allocateAlignedArray<double>(
            (std::size_t)(i >= 6 ? std::max(workLength, bufferLength) : bufferLength));
        if (work[i] == nullptr)
            throw std::bad_alloc();
    }

    channels.clear();
    channels.resize((std::size_t) channelCount);
    for (int c = 0; c < channelCount; ++c)
    {
        auto& ch = channels[(std::size_t) c];
        for (auto& set : ch.sets)
        {
            set.tail.assign((std::size_t) tailLength, 0.0);
            set.tailPos = 0;
            set.spectrum = allocateAlignedArray<double>((std::size_t) bufferLength);
        }
        ch.displaySpectrum = allocateAlignedArray<double>((std::size_t) bufferLength);
        if (ch.sets[0].spectrum == nullptr || ch.sets[1].spectrum == nullptr || ch.displaySpectrum == nullptr)
            throw std::bad_alloc();
        ch.crossfadeDelay.setMaximumDelayInSamples(std::max(latency, 1));
        ch.crossfadeDelay.prepare({sampleRate > 0.0 ? sampleRate : 48000.0, (juce::uint32) std::max(blockSize, 1), 1});
        ch.crossfadeDelay.setDelay(static_cast<float>(latency));
        ch.crossfadeDelay.reset();

        int type = -1;
        if (channelTypes != nullptr && c < (int) channelTypes->size())
            type = (*channelTypes)[(std::size_t) c];
        else if (channelLayout.has_value())
            type = channelLayout->getTypeOfChannel(c);
        ch.isLFE = type == juce::AudioChannelSet::LFE || type == juce::AudioChannelSet::LFE2;
        const float fresh[contourBandValueCount] = {-std::numeric_limits<float>::infinity(), 0, 0, 0, 0};
        std::copy(std::begin(fresh), std::end(fresh), ch.bandTarget);
        std::copy(std::begin(fresh), std::end(fresh), ch.bandCurrent);
    }

    updateFilters(true);
    for (auto& ch : channels)
    {
        std::copy(std::begin(ch.bandTarget), std::end(ch.bandTarget), ch.bandCurrent);
        ch.settingsCurrent = ch.settingsTarget;
    }
    for (int c = 0; c < channelCount; ++c)
    {
        auto& ch = channels[(std::size_t) c];
        if (c == 0 || !settingsEqual(ch.settingsCurrent, channels[0].settingsCurrent))
        {
            applyContour(c);
            for (auto& set : ch.sets)
                std::copy_n(work[1].get(), fftSize, set.spectrum.get());
        }
        else
        {
            for (std::size_t s = 0; s < 2; ++s)
                std::copy_n(channels[0].sets[s].spectrum.get(), fftSize, ch.sets[s].spectrum.get());
            std::copy_n(channels[0].displaySpectrum.get(), fftSize, ch.displaySpectrum.get());
        }
    }
}

// ---- settings ----

void LoudnessContourFIR::updateFilters(bool initial)
{
    if (channels.empty())
        return;
    // Without an engine the filter counts its own blocks.
    blockKey = engine != nullptr ? engine->blockKey() : blockKey + 1;
    float target[contourBandValueCount] = {0, 0, 0, 0, 0};
    float dither = 0.0f;
    bool normalise = false;
    RampTiming timing;
    timing.blockLength = blockSize;
    if (hasBandOverride)
        std::copy(bandOverride, bandOverride + contourBandValueCount, target);
    if (engine != nullptr)
    {
        const PluginParams& p = *engine;
        if (!hasBandOverride)
        {
            target[0] = p.getFloat(PluginParamFloat::referenceSPL);
            target[1] = p.getFloat(PluginParamFloat::contourWeight) / 100.0f;
            target[2] = p.getFloat(PluginParamFloat::outputGainV2);
            const float lo = p.getFloat(PluginParamFloat::trueGainMin);
            const float hi = p.getFloat(PluginParamFloat::trueGainMax);
            const float value = p.getFloat(PluginParamFloat::trueGainV3);
            const float trueGain = lo > value ? lo : std::min(value, hi);
            target[3] = std::abs(trueGain) < 0.01f ? 0.0f : trueGain;
        }
        timing = makeRampTiming(p, blockSize);
        dither = p.getFloat(PluginParamFloat::ditherStrength);
        normalise = p.getBool(PluginParamBool::enableMakeupGain);
    }
    target[4] = 0.0f;

    for (auto& ch : channels)
    {
        std::copy(std::begin(target), std::end(target), ch.bandTarget);
        updateContourBandState(ch.bandCurrent, ch.bandTarget, ch.bandSmoothing, {timing, blockKey, 0, dither},
                               &channels[0].bandSmoothing.dither);
    }
    auto& first = channels[0];
    first.settingsTarget = {
        0, first.bandCurrent[0], first.bandCurrent[1], first.bandCurrent[2], first.bandCurrent[3], normalise, false};
    for (auto& ch : channels)
        ch.settingsTarget = first.settingsTarget;
    if (initial)
        return;

    for (int c = 0; c < (int) channels.size(); ++c)
    {
        auto& ch = channels[(std::size_t) c];
        if (settingsEqual(ch.settingsCurrent, ch.settingsTarget))
        {
            resetContourBandState(ch.bandSmoothing);
            continue;
        }
        auto& active = ch.sets[(std::size_t) ch.activeSet];
        auto& inactive = ch.sets[(std::size_t)(1 - ch.activeSet)];
        if (!ch.inactiveTailValid)
        {
            inactive.tail = active.tail; // same length: no allocation
            inactive.tailPos = active.tailPos;
        }
        ch.settingsCurrent = ch.settingsTarget;
        if (c != 0 && settingsEqual(ch.settingsCurrent, channels[0].settingsCurrent))
        {
            std::copy_n(channels[0].sets[(std::size_t)(1 - ch.activeSet)].spectrum.get(), fftSize,
                        inactive.spectrum.get());
            std::copy_n(channels[0].displaySpectrum.get(), fftSize, ch.displaySpectrum.get());
        }
        else
        {
            applyContour(c);
            std::copy_n(work[1].get(), fftSize, inactive.spectrum.get());
        }
        updateResponse(c);
        ch.crossfadePending = true;
    }
}

void LoudnessContourFIR::applyContour(int channel)
{
    if (channelCount == 0 || taps == 0 || channel < 0 || channel >= (int) channels.size())
        return;
    const auto& s = channels[(std::size_t) channel].settingsCurrent;
    const int m = taps;
    double* out = work[0].get();
    double* reference = work[4].get();
    const auto& flat = contours[flatSlot];
    std::fill(out, out + PluginFftSetup<double>::getBufferLength(fftSize), 0.0);

    if (s.flat)
    {
        const double g = dbToLinear(s.gainDb);
        for (int i = 0; i < m; ++i)
            out[i] = flat.kernelsA[0][(std::size_t) i] * g;
    }
    else
    {
        const auto& slot = contours[(std::size_t) std::clamp(s.contourSlot, 0, contourSlotCount - 1)];
        int lower = 0, upper = 0;
        float fraction = 0.0f;
        if (slot.kernelsA.size() > 1)
        {
            if (s.level < 20.0f)
                lower = upper = 0;
            else if (s.level >= 120.0f)
                lower = upper = 10;
            else
            {
                const int a = static_cast<int>(std::floor(s.level / 10.0f));
                lower = a - 2;
                upper = a - 1;
                fraction = (s.level - 10.0f * static_cast<float>(a)) / 10.0f;
            }
        }
        const double refGain = dbToLinear(s.gainDb + (s.normalise ? flat.gainsA[0] : 0.0));
        for (int i = 0; i < m; ++i)
            reference[i] = flat.kernelsA[0][(std::size_t) i] * refGain;
        const float w = s.weight;
        if (w == 0.0f || std::abs(w) < 0.001f || slot.kernelsA.empty())
        {
            std::copy_n(reference, m, out);
        }
        else
        {
            const bool useA = w > 0.0f;
            const auto& kernels = useA ? slot.kernelsA : slot.kernelsB;
            const auto& gains = useA ? slot.gainsA : slot.gainsB;
            const double gl = dbToLinear(s.gainDb + (s.normalise ? gains[(std::size_t) lower] : 0.0));
            const double gu = dbToLinear(s.gainDb + (s.normalise ? gains[(std::size_t) upper] : 0.0));
            const double* kl = kernels[(std::size_t) lower].get();
            const double* ku = kernels[(std::size_t) upper].get();
            const double mixW = useA ? w : -w;
            const double mixRef = useA ? 1.0 - w : 1.0 + w;
            for (int i = 0; i < m; ++i)
            {
                const double blended = kl[i] * gl * (1.0 - fraction) + ku[i] * gu * fraction;
                out[i] = mixW * blended + mixRef * reference[i];
            }
        }
    }
    if (phaseMode == 0)
        minPhaseFft.toMinimumPhase(out, m, sampleRate, 1000.0);
    spectrumFft.getSetup()->transform(out, work[1].get(), PluginFftDirection::forward);
    spectrumFft.reorder(work[1].get(), channels[(std::size_t) channel].displaySpectrum.get());
}

// ---- processing ----

template <typename In, typename Out>
void LoudnessContourFIR::convolve(int channel, int setIndex, const In* in, Out* out, int numSamples, double scale)
{
    auto& set = channels[(std::size_t) channel].sets[(std::size_t) setIndex];
    const auto* setup = spectrumFft.getSetup();
    double* w2 = work[2].get();
    double* w3 = work[3].get();
    double* w5 = work[5].get();
    const double inverse = 1.0 / static_cast<double>(fftSize);
    for (int start = 0; start < numSamples; start += hopSize)
    {
        const int k = std::min(hopSize, numSamples - start);
        std::fill(w2, w2 + fftSize, 0.0);
        // A non-finite sample would spread over a whole chunk and a kernel length of tail:
        // it enters as silence instead.
        for (int i = 0; i < k; ++i)
        {
            const double x = static_cast<double>(in[start + i]) / scale;
            w2[i] = std::isfinite(x) ? x : 0.0;
        }
        setup->transform(w2, w3, PluginFftDirection::forward);
        setup->convolve(w3, set.spectrum.get(), w5, 1.0);
        setup->transform(w5, w2, PluginFftDirection::backward);
        for (int i = 0; i < fftSize; ++i)
            w2[i] *= inverse;
        if (tailLength == 0)
        {
            if (out != nullptr)
                for (int i = 0; i < k; ++i)
                    out[start + i] = static_cast<Out>(w2[i]);
            continue;
        }
        for (int i = 0; i < k; ++i)
        {
            auto& t = set.tail[(std::size_t) set.tailPos];
            if (out != nullptr)
                out[start + i] = static_cast<Out>(w2[i] + t);
            t = 0.0;
            set.tailPos = (set.tailPos + 1) % tailLength;
        }
        for (int i = 0; i < tailLength; ++i)
            set.tail[(std::size_t)((set.tailPos + i) % tailLength)] += w2[k + i];
    }
}

template <typename In, typename Out>
void LoudnessContourFIR::processOne(int channel, const In* in, Out* out, int n, double scale)
{
    if (channel == 0)
        updateFilters(false);
    // A bad channel index, a missing input or a failed preparation does nothing.
    if (channel < 0 || channel >= channelCount || channel >= (int) channels.size() || in == nullptr || taps == 0
        || work[6] == nullptr || n <= 0)
        return;
    auto& ch = channels[(std::size_t) channel];
    if (!ch.crossfadePending)
    {
        convolve(channel, ch.activeSet, in, out, n, scale);
        ch.inactiveTailValid = false;
        for (int i = 0; i < n; ++i)
        {
            ch.crossfadeDelay.pushSample(0, static_cast<float>(ch.activeSet));
            ch.crossfadeDelay.popSample(0);
        }
        return;
    }
    // Longer calls than the work buffers hold are crossfaded in chunks along one ramp over n.
    double* a = work[6].get();
    double* b = work[7].get();
    for (int start = 0; start < n; start += workLength)
    {
        const int k = std::min(workLength, n - start);
        convolve(channel, 0, in + start, a, k, scale);
        convolve(channel, 1, in + start, b, k, scale);
        for (int j = 0; j < k; ++j)
        {
            const float g = std::clamp(static_cast<float>(start + j + 1) / static_cast<float>(n), 0.0f, 1.0f);
            ch.crossfadeDelay.pushSample(0, ch.activeSet == 0 ? g : 1.0f - g);
            const double x = ch.crossfadeDelay.popSample(0);
            if (out != nullptr)
                out[start + j] = static_cast<Out>((1.0 - x) * a[j] + x * b[j]);
        }
    }
    ch.activeSet = 1 - ch.activeSet;
    ch.crossfadePending = false;
    ch.inactiveTailValid = true;
}

void LoudnessContourFIR::processChannel(int channel, const float* in, float* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}
void LoudnessContourFIR::processChannel(int channel, const float* in, double* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}
void LoudnessContourFIR::processChannel(int channel, const double* in, float* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}
void LoudnessContourFIR::processChannel(int channel, const double* in, double* out, int n, double scale)
{
    processOne(channel, in, out, n, scale);
}

// ---- readouts ----

float LoudnessContourFIR::getAverageGain()
{
    if (channelCount == 0)
        return 0.0f;
    float sum = 0.0f;
    for (const auto& ch : channels)
        if (!ch.isLFE && std::isfinite(ch.settingsCurrent.gainDb))
            sum += ch.settingsCurrent.gainDb;
    return sum / static_cast<float>(channelCount);
}

bool LoudnessContourFIR::checkResponseChanged(int channel)
{
    if (channel < 0 || channel >= channelCount || channel >= (int) channels.size())
        return false;
    auto& ch = channels[(std::size_t) channel];
    const bool renewed = ch.responseRenewed;
    ch.responseRenewed = false;
    return renewed;
}

void LoudnessContourFIR::updateResponse(int channel)
{
    auto& row = responses[(std::size_t) channel];
    if ((int) row.size() < binCount || channels[(std::size_t) channel].displaySpectrum == nullptr)
        return;
    spectrumFft.getMagnitudes(channels[(std::size_t) channel].displaySpectrum.get(), row.data(), false);
    channels[(std::size_t) channel].responseRenewed = true;
}

void LoudnessContourFIR::updateResponses()
{
    if (channelCount == 0 || taps == 0)
        return;
    for (int c = 0; c < channelCount && c < (int) channels.size() && c < (int) responses.size(); ++c)
        updateResponse(c);
}
