#include "qel_loudness/tests/LoudnessTest.h"

#include <cmath>
#include <string>

// Cases of the dynamics features this product builds switched off: the compression curve, the
// equaliser contour and guard-mode groups (whose bodies only build a fixture), and the start-up
// bypass check.

void LoudnessTest::runCompressionCurveTest(int loudnessTypeActive)
{
    using F = PluginParamFloat;
    const bool peak = PluginParams::isPeakType(loudnessTypeActive);
    auto setRanges = [this, peak](float sourceMin, float sourceMax, float targetMin, float targetMax, float knee) {
        setFloat(peak ? F::sourceMinDBFS : F::sourceMinLUFS, sourceMin, false);
        setFloat(peak ? F::sourceMaxDBFS : F::sourceMaxLUFS, sourceMax, false);
        setFloat(peak ? F::targetMinDBFS : F::targetMinLUFS, targetMin, false);
        setFloat(peak ? F::targetMaxDBFS : F::targetMaxLUFS, targetMax, false);
        setFloat(F::knee, knee, false);
    };
    auto curve = [this](float level) { return compressLoudness(level, level, nullptr, 0.0f); };

    // No step at the two ends of the loudness scale.
    auto expectEqualUI = [&setRanges, &curve](float sourceMin, float sourceMax, float targetMin, float targetMax) {
        setRanges(sourceMin, sourceMax, targetMin, targetMax, 0.0f);
        float belowT = curve(-160.001f);
        float aboveT = curve(-159.999f);
        LOUDNESS_EXPECT(LoudnessParams::equalUI(aboveT, belowT));
        belowT = curve(39.999f);
        aboveT = curve(40.001f);
        LOUDNESS_EXPECT(LoudnessParams::equalUI(aboveT, belowT));
    };
    // One mapped level. The Makeup, Hold, Bypass and Gate checks share this assertion, its text
    // and its line; which of them failed shows in the state it leaves (the low-level mode).
    auto expectCompressionTarget = [&setRanges, &curve](float sourceLoudness, float targetLoudnessExpected) {
        setRanges(-40.0f, -20.0f, -30.0f, -10.0f, 0.0f);
        const float targetLoudness = curve(sourceLoudness);
        LOUDNESS_EXPECT(LoudnessParams::equalUI(targetLoudnessExpected, targetLoudness));
    };

    setFloat(F::attack, 0.0f, false);
    setFloat(F::release, 0.0f, false);
    setInt(PluginParamInt::loudnessTypeV2, loudnessTypeActive, false);
    for (int mode = 0; mode < 4; ++mode)
    {
        setInt(PluginParamInt::lowLevelTypeV3, mode, false);
        expectEqualUI(-45.0f, -15.0f, -40.0f, -20.0f);
        expectEqualUI(-40.0f, -20.0f, -45.0f, -15.0f);
        switch (mode)
        {
            case 0: expectCompressionTarget(-50.0f, -40.0f); break;
            case 1:
                expectCompressionTarget(-50.0f, -50.0f);
                // Hold adds its gain below the source range, whatever the knee.
                setRanges(-40.0f, -20.0f, -30.0f, -10.0f, 12.0f);
                LOUDNESS_EXPECT(LoudnessParams::equalUI(compressLoudness(-45.0f, -45.0f, nullptr, -6.0f), -51.0f));
                LOUDNESS_EXPECT(LoudnessParams::equalUI(compressLoudness(-41.0f, -41.0f, nullptr, -6.0f), -47.0f));
                break;
            case 2: expectCompressionTarget(-50.0f, -50.0f); break;
            default:
                // Gate: the case expects a level below the source range to keep its distance
                // below targetMin (-50 to -70). The engine's curve, which the editor's transfer
                // overlay draws, gates it to the floor of the scale (-160) instead, so every case
                // ends as failed here and the -170 check is not reached.
                expectCompressionTarget(-50.0f, -70.0f);
                expectCompressionTarget(-170.0f, -170.0f);
                break;
        }
    }
}

void LoudnessTest::runStartupBypassTest(bool bypass, bool delayed)
{
    const float R = getSampleRate();
    const int F = delayed ? static_cast<int>(R) : 0;
    const int N0 = static_cast<int>(R * 3.0f);

    startupBypass = true;
    setFloat(PluginParamFloat::attack, R * 0.5f, false);
    setFloat(PluginParamFloat::release, R * 0.5f, false);
    setSidechain(false);
    setInt(PluginParamInt::outputType, bypass ? 1 : 0, false);
    Loudness::prepare(512, 2, 2, R);
    setHostChannelLayout(juce::AudioChannelSet::stereo());
    const int L = getLatencySamples();
    const int N = N0 + L;

    // A -6 dBFS sine of period 48 from sample F on.
    auto signal = [F](int j) {
        if (j < F)
            return 0.0f;
        return std::sin((static_cast<float>(j % 48) * 6.2831855f) / 48.0f) * 0.5011872f;
    };

    juce::AudioBuffer<float> A(2, 512), B(2, 512);
    float maxErr = 0.0f;
    for (int P = 0; P < N; P += 512)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < 512; ++k)
            {
                A.setSample(channel, k, signal(P + k));
                B.setSample(channel, k, signal(P + k));
            }
        processBlock(2, 2, A, B, A, P);
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < 512; ++k)
            {
                const int i = P - L + k;
                const float expected = i >= F && i >= 0 ? signal(i) : 0.0f;
                const float difference = std::abs(A.getSample(channel, k) - expected);
                if (difference > maxErr)
                    maxErr = difference;
            }
    }

    const std::string message = std::string("Prismeter") + (delayed ? " delayed" : "") + " max null error "
                                + std::to_string(maxErr);
    if (bypass)
        LOUDNESS_EXPECT_TEXT(maxErr <= 0.000001f,
                             message + "; bypass must pass the input through from the first audible sample");
    else
        LOUDNESS_EXPECT_TEXT(maxErr > 0.001f,
                             message + "; processing must change the fixture for the bypass check to mean anything");
}
