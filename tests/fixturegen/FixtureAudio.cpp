/*
 * Synthesises the audio fixtures as vectors of doubles, one per channel, and turns a fixture into
 * the bytes of a WAVE file. Noise starts at Random, whose integers become bipolar samples;
 * pinkNoise filters them, and drumLoopAt mixes them with a recursive sine. The builders return
 * unrounded doubles, and clipping and conversion to the sample format happen only in wavBytes.
 * Each generator starts from a fixed seed, so no state passes between fixtures, but the number and
 * order of draws within one decides its samples.
 */
#include "FixtureAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace fixtureaudio
{
namespace
{
// The five values belong to one rate and must be replaced together. Half of kickCoefficient and
// kickStart are the cosine and sine of the same angle; a mismatched pair would change the kick's
// amplitude.
struct RateConstants
{
    int rate;
    double kickCoefficient; // 2 cos(2 pi 55 / rate): the recursive oscillator's coefficient
    double kickStart;       // sin(2 pi 55 / rate): the oscillator's state before its first sample
    double kickDecay;       // per-sample factor of a 120 ms time constant
    double bedDecay;        // per-sample factor of a 30 ms time constant
};

// Decimal literals, so that no libm call decides a sample (see the header).
constexpr RateConstants rate44100{44100, 1.999938594720227, 0.007836091954589902, 0.999811053377983,
                                  0.9992444276899072};
constexpr RateConstants rate48000{48000, 1.9999481676660484, 0.00719942097003321, 0.9998264039584257,
                                  0.9993057966262922};

// 10^(-1/20): the pink-noise fixture's one peak sample.
constexpr double peakMinusOneDb = 0.8912509381337456;
// Scales the unit pink noise to an integrated loudness near -14 LUFS (two channels).
constexpr double pinkGain = 0.768;

std::int64_t framesOfMs(int rate, int ms)
{
    return static_cast<std::int64_t>(rate) * ms / 1000;
}

// Starts from a zero-filled file and writes only the bursts, so the gaps stay exactly 0.0. At
// 44100 Hz a bar is 26460 + 6615 = 33075 frames, and 16 bars make 529200.
AudioFile drumLoopAt(const RateConstants& k, const char* name, SampleFormat format, double width, std::uint64_t seed)
{
    AudioFile file;
    file.name = name;
    file.sampleRate = k.rate;
    file.channels = 2;
    file.format = format;

    const std::int64_t burst = framesOfMs(k.rate, drumBurstMs);
    const std::int64_t gap = framesOfMs(k.rate, drumGapMs);
    const std::int64_t frames = drumBars * (burst + gap);
    file.samples.assign(2, std::vector<double>(static_cast<std::size_t>(frames), 0.0));

    Random random(seed);
    for (int bar = 0; bar < drumBars; ++bar)
    {
        const std::int64_t start = bar * (burst + gap);
        // Every second bar carries a louder bed, a backbeat of sorts.
        const double bedPeak = (bar % 2 == 1) ? 0.45 : 0.25;
        const double kickPeak = (bar % 4 == 0) ? 0.8 : 0.6;

        // y[n] = c y[n-1] - y[n-2] with y[-1] = 0 and y[-2] = -sin(w) gives y[n] = sin((n + 1) w),
        // amplitude 1; the envelope below sets the level.
        double y1 = 0.0;
        double y2 = -k.kickStart;
        double kickEnvelope = kickPeak;
        double bedEnvelope = bedPeak;
        for (std::int64_t i = 0; i < burst; ++i)
        {
            const double y = k.kickCoefficient * y1 - y2;
            y2 = y1;
            y1 = y;
            // The decay applies before the first sample is scaled. The floors, 0.05 for the kick
            // and 0.02 for the bed, keep a burst from fading into the silence that follows it.
            kickEnvelope = std::max(kickEnvelope * k.kickDecay, 0.05);
            bedEnvelope = std::max(bedEnvelope * k.bedDecay, 0.02);
            const double kick = y * kickEnvelope;
            // Separate statements fix the order of the draws, left before right; within one
            // expression the compiler could choose the order and so swap the noise.
            const double left = random.bipolar() * bedEnvelope;
            const double right = random.bipolar() * bedEnvelope;
            const std::size_t at = static_cast<std::size_t>(start + i);
            file.samples[0][at] = kick + left * (1.0 - width) + right * width;
            file.samples[1][at] = kick + right * (1.0 - width) + left * width;
        }
    }
    return file;
}
} // namespace

std::uint64_t Random::next()
{
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Centres the top 24 bits, 0 to 16777215: 0 becomes -1, 8388608 becomes 0 and 16777215 becomes 1 -
// 2^-23. Each call uses up one step of the generator.
double Random::bipolar()
{
    const auto top = static_cast<std::int64_t>(next() >> 40); // 24 bits
    return static_cast<double>(top - (std::int64_t{1} << 23)) / static_cast<double>(std::int64_t{1} << 23);
}

// Draws one white value per frame; a negative count gives an empty vector. The filter memories
// start at zero, so the slow b0 section takes some hundreds of samples to build up.
std::vector<double> pinkNoise(std::uint64_t seed, std::int64_t frames)
{
    Random random(seed);
    std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)));
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& sample : out)
    {
        const double white = random.bipolar();
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        sample = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.11;
        // Set after the sum, so each sample gets the previous white value through b6; moving this
        // line up would change the output.
        b6 = white * 0.115926;
    }
    return out;
}

AudioFile pinkNoiseStereo()
{
    AudioFile file;
    file.name = "test/pink-noise-5s-stereo.wav";
    file.sampleRate = 44100;
    file.channels = 2;
    file.format = SampleFormat::float32;
    for (std::uint64_t seed : {0x5EED0001ull, 0x5EED0002ull})
    {
        auto channel = pinkNoise(seed, 220500);
        for (auto& sample : channel)
            sample *= pinkGain;
        file.samples.push_back(std::move(channel));
    }
    // Must run before the peak is written, since the >= test would trip on the peak itself. With
    // fixed seeds the outcome repeats on every run; a change to the seeds, the gain or the noise
    // code can alter it.
    for (const auto& channel : file.samples)
        for (double sample : channel)
            if (std::fabs(sample) >= peakMinusOneDb)
                throw std::logic_error("pink noise reaches the intended peak elsewhere");
    file.samples[0][110250] = peakMinusOneDb;
    return file;
}

AudioFile whiteNoiseWithGainRamp()
{
    AudioFile file;
    file.name = "test/white_noise_with_gain_ramp.wav";
    file.sampleRate = 44100;
    file.channels = 1;
    file.format = SampleFormat::float32;
    const std::int64_t frames = 6 * 44100;
    Random random(0x5EED0101ull);
    std::vector<double> channel(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // Dividing by frames - 1 lets the last sample reach the end of the ramp: i = 0 gives 0.02
        // and i = 264599 gives 0.02 + 0.68 = 0.7.
        const double gain = 0.02 + 0.68 * static_cast<double>(i) / static_cast<double>(frames - 1);
        channel[static_cast<std::size_t>(i)] = random.bipolar() * gain;
    }
    file.samples.push_back(std::move(channel));
    return file;
}

AudioFile drumLoop()
{
    return drumLoopAt(rate44100, "test/drum-loop.wav", SampleFormat::pcm16, 0.1, 0x5EED0201ull);
}

AudioFile drumLoopStereo48k()
{
    return drumLoopAt(rate48000, "test/drum-loop-stereo-48k.wav", SampleFormat::pcm24, 0.35, 0x5EED0301ull);
}

AudioFile atmos71()
{
    AudioFile file;
    file.name = "test/atmos71.wav";
    file.sampleRate = 48000;
    file.channels = 8;
    file.format = SampleFormat::float32;
    file.channelMask = 0x63F;
    const std::int64_t frames = 6 * 48000;
    // Gains of L R C LFE Ls Rs Lss Rss: fronts loudest, centre and surrounds lower.
    constexpr double gains[8] = {0.5, 0.5, 0.35, 0.7, 0.25, 0.25, 0.3, 0.3};
    for (int c = 0; c < 8; ++c)
    {
        auto channel = pinkNoise(std::uint64_t{0x5EED0401} + static_cast<std::uint64_t>(c), frames);
        if (c == 3)
        {
            // One-pole low-pass twice: about 100 Hz at 48 kHz.
            double s1 = 0.0, s2 = 0.0;
            for (auto& sample : channel)
            {
                // The second stage reads the s1 just updated. Each stage passes a steady level
                // unchanged, so the passband gain is 4 * 0.7 = 2.8 once gains[3] is applied.
                s1 += 0.013 * (sample - s1);
                s2 += 0.013 * (s1 - s2);
                sample = s2 * 4.0;
            }
        }
        for (auto& sample : channel)
            sample *= gains[c];
        file.samples.push_back(std::move(channel));
    }
    return file;
}

// Holds all the fixtures in memory at once, so a throw from pinkNoiseStereo ends the generator
// before it has written a file.
std::vector<AudioFile> allFixtures()
{
    std::vector<AudioFile> files;
    files.push_back(pinkNoiseStereo());
    files.push_back(whiteNoiseWithGainRamp());
    files.push_back(drumLoop());
    files.push_back(drumLoopStereo48k());
    files.push_back(atmos71());
    return files;
}

// Needs a vector in samples for each of file.channels, none shorter than the first: frames()
// measures only the first, and the loop indexes the others without a check.
std::vector<unsigned char> wavBytes(const AudioFile& file)
{
    const int bytesPerSample = file.format == SampleFormat::pcm16 ? 2 : file.format == SampleFormat::pcm24 ? 3 : 4;
    const bool isFloat = file.format == SampleFormat::float32;
    const bool extensible = file.channelMask != 0;
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(file.channels * bytesPerSample);
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(file.frames()) * blockAlign;
    const std::uint32_t fmtBytes = extensible ? 40 : (isFloat ? 18 : 16);

    std::vector<unsigned char> out;
    auto u16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<unsigned char>(v & 0xff));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    };
    auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    auto tag = [&out](const char* text) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(text[i]));
    };

    const bool needsFact = isFloat || extensible;
    // Counts everything after the size field itself, pad byte included. For the 16-bit drum loop
    // that is 4 + 24 + 0 + 8 + 2116800 = 2116836. The data size and frame count written below are
    // smaller, so this one check covers them too.
    const std::uint64_t riffBytes = 4 + (8 + fmtBytes) + (needsFact ? 12 : 0) + 8 + dataBytes + (dataBytes & 1);
    if (riffBytes > 0xFFFFFFFFull)
        throw std::length_error("fixture too large for RIFF");

    tag("RIFF");
    u32(static_cast<std::uint32_t>(riffBytes));
    tag("WAVE");
    tag("fmt ");
    u32(fmtBytes);
    u16(extensible ? 0xFFFE : (isFloat ? 3 : 1));
    u16(static_cast<std::uint32_t>(file.channels));
    u32(static_cast<std::uint32_t>(file.sampleRate));
    u32(static_cast<std::uint32_t>(file.sampleRate) * blockAlign);
    u16(blockAlign);
    u16(static_cast<std::uint32_t>(bytesPerSample * 8));
    if (extensible)
    {
        // Size of the extension: 2 bytes of valid bits, 4 of mask and 16 of GUID. With the 16
        // basic bytes and this 2-byte field the chunk comes to 40, as fmtBytes says.
        u16(22);
        u16(static_cast<std::uint32_t>(bytesPerSample * 8));
        u32(file.channelMask);
        // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: {0000000X-0000-0010-8000-00aa00389b71}
        u32(isFloat ? 3 : 1);
        u16(0x0000);
        u16(0x0010);
        constexpr unsigned char guidTail[] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        for (auto b : guidTail)
            out.push_back(b);
    }
    else if (isFloat)
    {
        u16(0);
    }
    if (needsFact)
    {
        tag("fact");
        u32(4);
        u32(static_cast<std::uint32_t>(file.frames()));
    }
    tag("data");
    u32(static_cast<std::uint32_t>(dataBytes));

    out.reserve(out.size() + static_cast<std::size_t>(dataBytes) + 1);
    for (std::int64_t i = 0; i < file.frames(); ++i)
    {
        for (int c = 0; c < file.channels; ++c)
        {
            const double x = std::clamp(file.samples[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)], -1.0,
                                        1.0);
            if (isFloat)
            {
                // Writing the bits through u32 gives little-endian bytes whatever the byte order
                // of the host.
                const float f = static_cast<float>(x);
                std::uint32_t bits = 0;
                static_assert(sizeof bits == sizeof f);
                std::memcpy(&bits, &f, sizeof f);
                u32(bits);
                continue;
            }
            const double fullScale = bytesPerSample == 2 ? 32767.0 : 8388607.0;
            // The scale is symmetric: -1 becomes -32767 in 16 bits, never -32768. Halves round
            // away from zero, so 0.5 gives 16383.5 and then 16384.
            const auto value = static_cast<std::int32_t>(std::lround(x * fullScale));
            const auto bits = static_cast<std::uint32_t>(value);
            out.push_back(static_cast<unsigned char>(bits & 0xff));
            out.push_back(static_cast<unsigned char>((bits >> 8) & 0xff));
            if (bytesPerSample == 3)
                out.push_back(static_cast<unsigned char>((bits >> 16) & 0xff));
        }
    }
    // RIFF chunks are padded to an even length. Only an odd number of 3-byte samples needs it, and
    // the size in the data header leaves the pad byte out.
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}
} // namespace fixtureaudio
