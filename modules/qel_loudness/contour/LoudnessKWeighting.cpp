#include "qel_loudness/contour/LoudnessKWeighting.h"

#include "qel_loudness/contour/LoudnessMeterContours.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Analogue prototype of the BS.1770 pre-filter: a high shelf around 1681.97 Hz, +4 dB at high
// frequencies (Vh), with Vb setting the shelf's mid gain.
constexpr double kShelfOmegaT = 5284.078578647628; // pi * 1681.974450955533 Hz
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfVh = 1.5848647011308556;
constexpr double kShelfVb = 1.2587209302325617;
// RLB weighting: second-order high-pass at 38.135 Hz.
constexpr double kHighPassOmegaT = 119.8061151453059; // pi * 38.13547087602444 Hz
constexpr double kHighPassQ = 0.5003270373238773;

} // namespace

std::array<LoudnessContourIIR::Section, 2> LoudnessKWeighting::designSections(double fs)
{
    std::array<LoudnessContourIIR::Section, 2> s{};

    // tan(pi f0 / fs) wraps once f0 reaches Nyquist (the shelf below 3364 Hz, the high-pass below
    // 77 Hz) and would give an unstable filter; there the corner is held at 0.49 fs.
    auto prewarp = [fs](double omegaT) { return std::tan(std::min(omegaT / fs, 0.49 * std::numbers::pi)); };

    double k = prewarp(kShelfOmegaT);
    double a0 = 1.0 + k / kShelfQ + k * k;
    s[0].b0 = (kShelfVh + kShelfVb * k / kShelfQ + k * k) / a0;
    s[0].b1 = 2.0 * (k * k - kShelfVh) / a0;
    s[0].b2 = (kShelfVh - kShelfVb * k / kShelfQ + k * k) / a0;
    s[0].a1 = 2.0 * (k * k - 1.0) / a0;
    s[0].a2 = (1.0 - k / kShelfQ + k * k) / a0;

    k = prewarp(kHighPassOmegaT);
    a0 = 1.0 + k / kHighPassQ + k * k;
    s[1].b0 = 1.0;
    s[1].b1 = -2.0;
    s[1].b2 = 1.0;
    s[1].a1 = 2.0 * (k * k - 1.0) / a0;
    s[1].a2 = (1.0 - k / kHighPassQ + k * k) / a0;
    return s;
}

void LoudnessKWeighting::prepare(int numChannels, bool unitGainAt1kHz, double rate)
{
    clear();
    if (numChannels <= 0 || !(rate > 0.0))
        return;

    auto sections = designSections(rate);
    const auto& p = sections[0];
    const auto& r = sections[1];
    b = {p.b0, p.b1 - 2.0 * p.b0, p.b0 - 2.0 * p.b1 + p.b2, p.b1 - 2.0 * p.b2, p.b2};
    a = {1.0, p.a1 + r.a1, r.a2 + p.a1 * r.a1 + p.a2, p.a1 * r.a2 + r.a1 * p.a2, p.a2 * r.a2};

    if (unitGainAt1kHz)
    {
        const double omega = referenceOmega(1000.0, rate);
        const double g = sections[0].magnitude(omega) * sections[1].magnitude(omega);
        for (auto& v : b)
            v /= g;
        sections[0].b0 /= g;
        sections[0].b1 /= g;
        sections[0].b2 /= g;
    }

    cascade.prepare(numChannels, {sections.begin(), sections.end()}, rate);
    channels = numChannels;
    sampleRate = rate;
}

void LoudnessKWeighting::reset()
{
    cascade.reset();
}

void LoudnessKWeighting::clear()
{
    cascade.clear();
    channels = 0;
    sampleRate = 0.0;
    b = {};
    a = {};
}

double LoudnessKWeighting::getMagnitude(double hz) const
{
    if (!(sampleRate > 0.0))
        return 1.0;
    return cascade.getMagnitude(hz);
}
