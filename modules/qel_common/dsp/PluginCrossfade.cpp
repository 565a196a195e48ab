#include "qel_common/dsp/PluginCrossfade.h"

#include <algorithm>

float PluginCrossfade::limitRatio(float r) noexcept
{
    if (!(r > 0.0f)) // also NaN
        return 0.0f;
    return r > 1.0f ? 1.0f : r;
}

void PluginCrossfade::applyConstant(const float* a, const float* b, float* out, int n, float q) noexcept
{
    const float r = limitRatio(q);
    const float keep = 1.0f - r;
    for (int i = 0; i < n; ++i)
        out[i] = keep * a[i] + r * b[i];
    currentRatio = r;
}

void PluginCrossfade::applyRamp(const float* a, const float* b, float* out, int n, float s, float d) noexcept
{
    if (d == 0.0f)
    {
        applyConstant(a, b, out, n, std::min(1.0f, s));
        return;
    }
    if (n <= 0)
    {
        currentRatio = s;
        return;
    }

    const float t = limitRatio(static_cast<float>(n) * d + s);
    const float first = s + d;
    float r = s;
    for (int i = 0; i < n; ++i)
    {
        const float ramp = static_cast<float>(i) * d + first;
        r = limitRatio(d > 0.0f ? std::min(t, ramp) : std::max(t, ramp));
        out[i] = (1.0f - r) * a[i] + r * b[i];
    }
    currentRatio = r;
}
