#include "qel_loudness/contour/LoudnessBiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
struct Trig
{
    double cosW, sinW;
};

Trig trigOf(double rate, double frequency)
{
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    return {std::cos(w), std::sin(w)};
}

double alphaOf(const Trig& t, float q)
{
    return t.sinW / std::max(2.0 * static_cast<double>(q), 2e-4);
}

void setNormalised(LoudnessBiquad& s, double b0, double b1, double b2, double a0, double a1, double a2)
{
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}

// Cookbook shelf alpha: sin(w)/2 * sqrt((A + 1/A)(1/S - 1) + 2), with S floored at 0.01 and
// limited to Smax, the slope at which the square root's argument is 0.0025.
double shelfAlpha(const Trig& t, double a, float slope)
{
    const double s = static_cast<double>(slope);
    double h = a + 1.0 / a;
    if (s < 0.01)
    {
        h *= 1.0 / static_cast<double>(0.01f) - 1.0;
    }
    else
    {
        const double sMax = h / (h - 2.0 + 0.0025);
        h *= s > sMax ? 1.0 / sMax - 1.0 : 1.0 / s - 1.0;
    }
    h += 2.0;
    return h > 0.0 ? (t.sinW / 2.0) * std::sqrt(h) : 0.0;
}

double shelfA(double gainDb)
{
    return std::pow(10.0, gainDb / 40.0);
}
} // namespace

void designFirstOrderLowPass(LoudnessBiquad& section, double rate, double frequency)
{
    const double k = std::tan(std::numbers::pi * frequency / rate);
    setNormalised(section, k, k, 0.0, k + 1.0, k - 1.0, 0.0);
}

void designFirstOrderHighPass(LoudnessBiquad& section, double rate, double frequency)
{
    const double k = std::tan(std::numbers::pi * frequency / rate);
    setNormalised(section, 1.0, -1.0, 0.0, k + 1.0, k - 1.0, 0.0);
}

void designLowPass(LoudnessBiquad& section, double rate, double frequency, float q)
{
    const Trig t = trigOf(rate, frequency);
    const double alpha = alphaOf(t, q);
    const double b = 1.0 - t.cosW;
    setNormalised(section, b / 2.0, b, b / 2.0, 1.0 + alpha, -2.0 * t.cosW, 1.0 - alpha);
}

void designHighPass(LoudnessBiquad& section, double rate, double frequency, float q)
{
    const Trig t = trigOf(rate, frequency);
    const double alpha = alphaOf(t, q);
    const double b = 1.0 + t.cosW;
    setNormalised(section, b / 2.0, -b, b / 2.0, 1.0 + alpha, -2.0 * t.cosW, 1.0 - alpha);
}

void designBandPass(LoudnessBiquad& section, double rate, double frequency, float q)
{
    const Trig t = trigOf(rate, frequency);
    const double alpha = alphaOf(t, q);
    setNormalised(section, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * t.cosW, 1.0 - alpha);
}

void designNotch(LoudnessBiquad& section, double rate, double frequency, float q)
{
    const Trig t = trigOf(rate, frequency);
    const double alpha = alphaOf(t, q);
    setNormalised(section, 1.0, -2.0 * t.cosW, 1.0, 1.0 + alpha, -2.0 * t.cosW, 1.0 - alpha);
}

void designPeak(LoudnessBiquad& section, double rate, double frequency, float q, double gainDb)
{
    const Trig t = trigOf(rate, frequency);
    const double alpha = alphaOf(t, q);
    const double a = shelfA(gainDb);
    setNormalised(section, 1.0 + alpha * a, -2.0 * t.cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * t.cosW,
                  1.0 - alpha / a);
}

void designLowShelf(LoudnessBiquad& section, double rate, double frequency, float slope, double gainDb)
{
    const Trig t = trigOf(rate, frequency);
    const double a = shelfA(gainDb);
    const double beta = 2.0 * std::sqrt(a) * shelfAlpha(t, a, slope);
    const double c = t.cosW;
    setNormalised(section, a * ((a + 1.0) - (a - 1.0) * c + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                  a * ((a + 1.0) - (a - 1.0) * c - beta), (a + 1.0) + (a - 1.0) * c + beta,
                  -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - beta);
}

void designHighShelf(LoudnessBiquad& section, double rate, double frequency, float slope, double gainDb)
{
    const Trig t = trigOf(rate, frequency);
    const double a = shelfA(gainDb);
    const double beta = 2.0 * std::sqrt(a) * shelfAlpha(t, a, slope);
    const double c = t.cosW;
    setNormalised(section, a * ((a + 1.0) + (a - 1.0) * c + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                  a * ((a + 1.0) + (a - 1.0) * c - beta), (a + 1.0) - (a - 1.0) * c + beta,
                  2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - beta);
}

void butterworthSectionQs(int order, ButterworthQs& qs, int& sectionCount, bool& firstOrder)
{
    qs.fill(0.0f);
    const int n = std::min(order, kMaxButterworthOrder);
    if (n <= 0)
    {
        sectionCount = 0;
        firstOrder = false;
        return;
    }
    sectionCount = n / 2;
    firstOrder = (n % 2) != 0;
    for (int k = 0; k < sectionCount; ++k)
    {
        // Pole angles from the real axis: (2k+1) pi / 2n for even orders, (k+1) pi / n for odd
        // orders (whose real pole is the first-order section).
        const double angle = firstOrder ? (k + 1) * std::numbers::pi / n : (2 * k + 1) * std::numbers::pi / (2.0 * n);
        qs[static_cast<size_t>(k)] = static_cast<float>(1.0 / (2.0 * std::cos(angle)));
    }
}

float proportionalQ(bool enabled, float q, float gainDb)
{
    const float qc = clampToRange(q, 0.2f, 20.0f);
    if (!enabled)
        return qc;
    const double bound = std::max(0.0, 26.0 * std::log10(20.0 / static_cast<double>(qc)));
    const double e = std::min(std::abs(static_cast<double>(gainDb)), bound);
    return clampToRange(static_cast<float>(static_cast<double>(qc) * std::pow(10.0, e / 26.0)), 0.2f, 20.0f);
}

float clampFrequency(float frequency, double rate, float fraction)
{
    if (!(rate > 0.0))
        return frequency;
    const float f = clampToRange(fraction, 0.0f, 0.999f);
    const auto top = static_cast<float>(static_cast<double>(f) * rate / 2.0);
    const float bottom = std::min(top, 20.0f);
    return clampToRange(frequency, bottom, top);
}

float clampToRange(float value, float low, float high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}
