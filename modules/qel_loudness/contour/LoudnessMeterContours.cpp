#include "qel_loudness/contour/LoudnessMeterContours.h"

#include "qel_loudness/contour/LoudnessMeterContourData.h"

#include <array>
#include <complex>
#include <numbers>

namespace
{
using Section = LoudnessContourIIR::Section;
using Complex = std::complex<double>;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Omega (rad/s) of the IEC 61672 weighting poles.
constexpr double kAPole1 = 129.42731529303637; // 20.598997 Hz, double
constexpr double kAPole2 = 676.4015487589464;  // 107.65265 Hz
constexpr double kAPole3 = 4636.125122258764;  // 737.86223 Hz
constexpr double kAPole4 = 76618.52508695953;  // 12194.217 Hz, double
constexpr double kCPole1 = 129.4336173278995;  // 20.6 Hz, double
constexpr double kCPole4 = 76654.86074759095;  // 12200 Hz, double

// ITU-R 468: +12.2 dB at 6300 Hz.
constexpr double kItu468GainAt6300 = 4.073802778041127;
constexpr double kItu468ReferenceHz = 6300.0;

// Designs need channels and a rate; otherwise the target is left empty.
bool canDesign(LoudnessContourIIR& target, int channels, double sampleRate)
{
    if (channels >= 1 && sampleRate > 0.0)
        return true;
    target.clear();
    return false;
}

// Scales the first section so that the whole cascade reads gain 1 at 1000 Hz; the first
// section of both IEC weightings has the numerator 1, -2, 1.
void normaliseAt1kHz(std::vector<Section>& sections, double fs)
{
    const double omega = referenceOmega(1000.0, fs);
    double product = 1.0;
    for (const auto& s : sections)
        product *= s.magnitude(omega);
    const double g = 1.0 / product;
    sections[0].b0 = g;
    sections[0].b1 = -2.0 * g;
    sections[0].b2 = g;
}

// Coefficients (c1, c2) of z^2 + c1 z + c2 with the roots r1, r2 (a conjugate pair or two
// real roots, so the coefficients are real).
std::pair<double, double> polynomialOf(Complex r1, Complex r2)
{
    return {-(r1.real() + r2.real()), (r1 * r2).real()};
}
} // namespace

std::string_view getMeterContourId(int contourIndex)
{
    static constexpr std::string_view ids[kNumMeterContours] = {"k-weighting", "ecma-418", "itu-468", "a-weighting",
                                                                "c-weighting"};
    if (contourIndex < 0 || contourIndex >= kNumMeterContours)
        return {};
    return ids[contourIndex];
}

int nearestDesignRateIndex(double sampleRate)
{
    // A later (higher) rate wins only when strictly nearer, so ties go to the lower rate.
    int best = 0;
    double bestDistance = std::abs(sampleRate - kMeterContourDesignRates[0]);
    for (int i = 1; i < 8; ++i)
    {
        const double distance = std::abs(sampleRate - kMeterContourDesignRates[i]);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

double referenceOmega(double referenceHz, double sampleRate)
{
    const double hz = referenceHz < sampleRate / 2.0 ? referenceHz : sampleRate / 4.0;
    return kTwoPi * hz / sampleRate;
}

void designEcma418Weighting(LoudnessContourIIR& target, int channels, double sampleRate)
{
    if (!canDesign(target, channels, sampleRate))
        return;
    const auto& stored = kEcma418Cascades[static_cast<size_t>(nearestDesignRateIndex(sampleRate))];
    std::vector<Section> sections(kEcma418SectionCount);
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const double* c = stored.data() + 5 * i;
        sections[i] = {c[0], c[1], c[2], c[3], c[4]};
    }
    target.prepare(channels, sections, sampleRate);
}

void designItu468Weighting(LoudnessContourIIR& target, int channels, double sampleRate)
{
    if (!canDesign(target, channels, sampleRate))
        return;
    const auto& d = kItu468Prototypes[static_cast<size_t>(nearestDesignRateIndex(sampleRate))];

    // Analogue poles in order: d0; d1 +- j d2; d3 +- j d4; d5 +- j d6; d7 +- j d8; d9. Real parts
    // are kept in the left half-plane and imaginary parts away from 0, so every pole is strictly
    // stable and every pair is a conjugate pair.
    auto realPart = [](double v) { return std::min(v, -1e-9); };
    auto imagPart = [](double v) { return std::max(1e-9, std::abs(v)); };
    std::array<Complex, 10> poles{};
    poles[0] = {realPart(d[0]), 0.0};
    for (size_t pair = 0; pair < 4; ++pair)
    {
        const double re = realPart(d[1 + 2 * pair]);
        const double im = imagPart(d[2 + 2 * pair]);
        poles[1 + 2 * pair] = {re, im};
        poles[2 + 2 * pair] = {re, -im};
    }
    poles[9] = {realPart(d[9]), 0.0};

    // Bilinear transform, T = 2 fs. The analogue zero at DC maps to z = 1; the nine further
    // zeros at z = -1 make the numerator degree equal to the ten poles.
    const double t = 2.0 * sampleRate;
    std::array<Complex, 10> zPoles{};
    for (size_t i = 0; i < poles.size(); ++i)
        zPoles[i] = (t + poles[i]) / (t - poles[i]);
    std::array<Complex, 10> zZeros{};
    zZeros.fill(-1.0);
    zZeros[0] = 1.0;

    const Complex e = std::polar(1.0, referenceOmega(kItu468ReferenceHz, sampleRate));
    Complex n = 1.0, dd = 1.0;
    for (const auto& z : zZeros)
        n *= e - z;
    for (const auto& p : zPoles)
        dd *= e - p;
    const double k = kItu468GainAt6300 / (std::abs(n / dd) + 1e-30);

    // Pole groups: {first, last}, then the conjugate pairs in order; zero groups: pairs in order.
    std::vector<Section> sections(5);
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto [pc1, pc2] = i == 0 ? polynomialOf(zPoles[0], zPoles[9])
                                       : polynomialOf(zPoles[2 * i - 1], zPoles[2 * i]);
        const auto [zc1, zc2] = polynomialOf(zZeros[2 * i], zZeros[2 * i + 1]);
        const double gain = i == 0 ? k : 1.0;
        sections[i] = {gain, gain * zc1, gain * zc2, pc1, pc2};
    }
    target.prepare(channels, sections, sampleRate);
}

namespace
{
// A and C weighting by matched poles, normalised to 0 dB at 1 kHz: a double pole low with the
// double zero at DC, then (A only) the two middle poles with two more zeros at DC, then a double
// pole high.
void designMatchedWeighting(LoudnessContourIIR& target, int channels, double sampleRate, double lowPole,
                            const double* middlePoles, double highPole)
{
    if (!canDesign(target, channels, sampleRate))
        return;
    const double fs = sampleRate;
    const double low = matchedPole(lowPole, fs);
    std::vector<Section> sections = {{1.0, -2.0, 1.0, -2.0 * low, low * low}};
    if (middlePoles != nullptr)
    {
        const double p2 = matchedPole(middlePoles[0], fs);
        const double p3 = matchedPole(middlePoles[1], fs);
        sections.push_back({1.0, -2.0, 1.0, -(p2 + p3), p2 * p3});
    }
    const double high = matchedPole(highPole, fs);
    sections.push_back({1.0, 0.0, 0.0, -2.0 * high, high * high});
    normaliseAt1kHz(sections, fs);
    target.prepare(channels, sections, fs);
}
} // namespace

void designAWeighting(LoudnessContourIIR& target, int channels, double sampleRate)
{
    static constexpr double middlePoles[] = {kAPole2, kAPole3};
    designMatchedWeighting(target, channels, sampleRate, kAPole1, middlePoles, kAPole4);
}

void designCWeighting(LoudnessContourIIR& target, int channels, double sampleRate)
{
    designMatchedWeighting(target, channels, sampleRate, kCPole1, nullptr, kCPole4);
}
