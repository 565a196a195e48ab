#pragma once

#include <cmath>
#include <vector>

// A cascade of second-order sections (direct form II, a0 = 1) for several channels, each
// channel with its own filter memory. The meter weightings (LoudnessMeterContours.h) and the
// equaliser's biquad designers (LoudnessBiquadDesign.h) build on it.
//
// Threads: prepare/clear allocate and belong to the preparing thread; reset, process and
// processChannel never allocate and may run on the audio thread; getMagnitude is const and
// may run on any thread that does not race a prepare.
//
// Denormals are flushed while a call filters: after a signal stops, the recursive memory decays
// through the subnormal range, which would cost the audio thread a hundredfold per operation.
//
// Non-finite values: a sample whose result is not finite (NaN or infinite input, or a scale
// that makes it so) would poison the recursive memory of that channel for good. The channel's
// memory is then cleared and the sample filters to 0, so the stream recovers at the next
// finite sample.
class LoudnessContourIIR
{
public:
    // One biquad: y = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        // Linear magnitude at omega (rad/sample); 0 when the denominator vanishes there.
        double magnitude(double omega) const;
    };

    struct State
    {
        double w1 = 0.0, w2 = 0.0;
    };

    // Empties the filter; with channels > 0 and sampleRate > 0 keeps a copy of the sections
    // and one zeroed state per section and channel, otherwise it stays empty.
    void prepare(int channels, const std::vector<Section>& sections, double sampleRate);
    // Zeroes every state of every channel; the sections stay.
    void reset();
    // Frees sections and states; channels and rate := 0.
    void clear();

    // Linear magnitude at hz (limited to 0 .. rate/2); 1 for an empty filter or no sections.
    double getMagnitude(double hz) const;

    // Filters one channel: out[i] = H(in[i] / scale). Nothing happens (output untouched) for
    // a channel outside 0 .. channels - 1, a null buffer, count <= 0 or scale == 0.
    void processChannel(int channel, const float* in, float* out, int count, double scale);
    void processChannel(int channel, const float* in, double* out, int count, double scale);
    void processChannel(int channel, const double* in, float* out, int count, double scale);
    void processChannel(int channel, const double* in, double* out, int count, double scale);

    // Filters interleaved frames (channels values per frame); same guards, plus channels <= 0.
    void process(const float* in, float* out, int frames, double scale);
    void process(const float* in, double* out, int frames, double scale);
    void process(const double* in, float* out, int frames, double scale);
    void process(const double* in, double* out, int frames, double scale);

    int getNumChannels() const { return channels; }
    double getSampleRate() const { return sampleRate; }
    const std::vector<Section>& getSections() const { return sections; }
    bool isEmpty() const { return channels <= 0; }

    // Runs x through one section with the given memory (direct form II).
    static inline double tick(const Section& s, State& m, double x)
    {
        const double w = x - s.a1 * m.w1 - s.a2 * m.w2;
        const double y = s.b0 * w + s.b1 * m.w1 + s.b2 * m.w2;
        m.w2 = m.w1;
        m.w1 = w;
        return y;
    }

private:
    template <typename In, typename Out>
    void runChannel(int channel, const In* in, Out* out, int count, int stride, double scale);
    template <typename In, typename Out>
    void runCheckedChannel(int channel, const In* in, Out* out, int count, double scale);
    template <typename In, typename Out>
    void runInterleaved(const In* in, Out* out, int frames, double scale);

    int channels = 0;
    double sampleRate = 0.0;
    std::vector<Section> sections;
    std::vector<std::vector<State>> states; // [channel][section]
};

// Matched-z pole radius of an analogue pole at omega (rad/s): exp(-omega / rate).
double matchedPole(double omega, double rate);

// Section with real poles p1, p2 and zeros z1, z2, numerator scaled by gain.
LoudnessContourIIR::Section makeSectionFromRoots(double p1, double p2, double z1, double z2, double gain);
