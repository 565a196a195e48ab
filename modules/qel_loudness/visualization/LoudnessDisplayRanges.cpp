/*
 * Works out which level and delta ranges the display shows and eases them from frame to frame.
 * updateAutoRange takes one frame's inputs and runs smoothRange on pairs of table entries, a shown
 * range and the target it moves towards. Ranges per meter type come first, then the ranges per
 * panel type, which are joined from table entries, so the order of the loops matters. The table
 * and lastMs carry the state between calls, and differ tells whether two tables are visibly apart.
 */
#include "qel_loudness/visualization/LoudnessDisplayRanges.h"

#include <algorithm>
#include <cmath>

namespace LoudnessDisplayRanges
{
int labelRoom(float length, float unit) noexcept
{
    // The negated test also catches a NaN unit. Below, the quotient is capped before the cast,
    // because a float too large for an int cannot be converted safely.
    if (!(unit > 0.0f) || !std::isfinite(length))
        return 1;
    return std::max(1, (int) std::floor(std::min(length / unit, 1.0e6f)));
}

float tickStep(float width, int room) noexcept
{
    // In smoothRange a step of minus infinity is exceeded by every finite difference, so the
    // target then follows each new range at once.
    if (room < 1)
        return -inf;
    static constexpr float steps[] = {0.1f, 0.5f, 1.0f, 2.0f, 3.0f, 6.0f, 12.0f, 18.0f, 24.0f, 30.0f, 36.0f, 48.0f};
    // Takes the first step whose labels fit the room: a width of 60 with room for 6 needs at least
    // 10 dB a label and gets 12. An infinite or NaN width passes no test and gets 60.
    for (const float step : steps)
        if ((float) room >= width / step)
            return step;
    return 60.0f;
}

namespace
{
void clampShown(Range& r, bool delta) noexcept
{
    const float lo = delta ? -70.0f : -160.0f;
    const float hi = delta ? 70.0f : 40.0f;
    // NaN ends count as the far ends.
    r.low = std::isnan(r.low) ? lo : std::clamp(r.low, lo, hi);
    r.high = std::isnan(r.high) ? hi : std::clamp(r.high, lo, hi);
    // Keeps low from ending above high. An empty level range {inf, -inf} is first clamped to {40,
    // -160} and then becomes {-160, -160}.
    r.low = std::min(r.low, r.high);
}

float approach(float shown, float target, float factor) noexcept
{
    return shown * factor + target * (1.0f - factor);
}
} // namespace

void smoothRange(Range& shown, Range& target, float newLow, float newHigh, bool delta, const Smoothing& s) noexcept
{
    if (!s.smoothing)
    {
        target = {std::min(newLow, newHigh), newHigh};
        clampShown(target, delta);
        shown = target;
        return;
    }

    // Keep the target still while the new range stays within a label step and inside its pad, so
    // that the labels do not shiver with every frame's spectrum.
    const float width = target.high - target.low;
    const float step = tickStep(width, s.labelRoom);
    const float pad = 0.1f * width;
    float low = target.low;
    // With a target of -60..0 and room for 6 labels, the step is 12 and the pad 6. A new low of
    // -65 or -50 leaves the target alone; -67 passes the pad and -47 the step, so the target takes
    // them over.
    if (!std::isfinite(low) || std::abs(newLow - low) > step || newLow < low - pad)
        low = newLow;
    float high = std::max(low, target.high);
    if (!std::isfinite(high) || std::abs(newHigh - high) > step || newHigh > high + pad)
        high = newHigh;
    // If the ends cross, the range collapses onto its high end. An empty input {inf, -inf}
    // therefore gives a target of minus infinity at both ends.
    target = high < low ? Range{high, high} : Range{low, high};

    // Without a finite previous time there is nothing to ease from, so the branch below copies the
    // target. While held, the target still moves but the shown range does not.
    if (std::isfinite(s.lastMs) && !s.hold)
    {
        const double dt = (s.nowMs - s.lastMs) / 1000.0;
        // The ranges widen quickly and narrow slowly. After 30 ms an end moving outwards has
        // covered 63 % of the way, exp(-1) being 0.37, and one moving inwards about 10 %.
        const auto fast = (float) std::exp(-dt / 0.03);
        const auto slow = (float) std::exp(-dt / 0.3);
        const float nextLow = approach(shown.low, target.low, target.low < shown.low ? fast : slow);
        const float nextHigh = approach(shown.high, target.high, target.high > shown.high ? fast : slow);
        // An infinite target, as an empty range produces, gives a non-finite result here and
        // leaves the shown end where it was.
        if (std::isfinite(nextLow))
            shown.low = nextLow;
        if (std::isfinite(nextHigh))
            shown.high = nextHigh;
        shown.high = std::max(shown.high, shown.low);
    }
    else if (!s.hold)
    {
        shown = target;
    }
    clampShown(shown, delta);
}

PanelTypes typesDrawn(const LoudnessRasterRows::Layout& layout) noexcept
{
    PanelTypes drawn{};
    for (int p = 0; p < layout.count && p < 3; ++p)
    {
        const auto& panel = layout.panels[(size_t) p];
        for (int k = 0; k < panel.kindCount; ++k)
        {
            const int type = panel.kinds[(size_t) k];
            if (type < 0 || type > 3)
                continue;
            drawn[(size_t) panel.type][(size_t) type] = true;
            // Row 1 gathers the types of all panels; updateAutoRange reads it to ask whether a
            // type is drawn anywhere.
            drawn[1][(size_t) type] = true;
        }
    }
    return drawn;
}

namespace
{
Range unite(Range a, Range b) noexcept
{
    // {inf, -inf} is the neutral element: uniting it with a range gives that range back.
    return {std::min(a.low, b.low), std::max(a.high, b.high)};
}
} // namespace

void updateAutoRange(Table& table, double& lastMs, const AutoRangeInputs& in) noexcept
{
    Smoothing s;
    s.smoothing = in.autoRange;
    s.hold = in.autoRange && in.hold;
    s.nowMs = in.nowMs;
    s.lastMs = lastMs;
    s.labelRoom = in.labelRoom;
    const auto drawn = typesDrawn(in.layout);
    const auto smooth = [&](int shown, int target, Range next, bool delta) {
        smoothRange(table[(size_t) shown], table[(size_t) target], next.low, next.high, delta, s);
    };

    for (const int k : {0, 2, 3})
    {
        Range next{in.loudnessMin, in.loudnessMax};
        if (in.perChannel)
        {
            next = drawn[1][(size_t) k] ? in.spectrumLevels[(size_t) k] : Range{inf, -inf};
            const float span = next.high - next.low;
            if (std::isfinite(span))
            {
                // Widens a narrow span to 3 dB and a larger one by 10 % on each side: -20..-20
                // becomes -21.5..-18.5, and -60..-20 becomes -64..-16.
                const float widen = span < 3.0f ? (3.0f - span) / 2.0f : 0.1f * span;
                next.low -= widen;
                next.high += widen;
            }
        }
        smooth(levelShown(k), levelTarget(k), next, false);
    }
    // Must run before the panel loop, which reads the shown delta ranges from entries 6 and 7.
    for (const int k : {2, 3})
        smooth(4 + k, 12 + k, {in.deltaMin, in.deltaMax}, true);

    for (int t = 0; t < 4; ++t)
    {
        const auto& types = drawn[(size_t) t];
        Range level = types[0] ? table[0] : Range{inf, -inf};
        if (types[2])
            level = unite(level, table[2]);
        if (types[3])
            level = unite(level, table[3]);
        // A range of -200..-20 becomes -140..-20, and -300..-130 becomes -240..-120.
        if (in.autoRange)
        {
            // At most 120 dB deep; a range that lies entirely below -120 dB shows its top 120 dB
            // down to -240 at the most.
            if (level.high < -120.0f)
            {
                level.low = std::max(level.low, -240.0f);
                level.high = -120.0f;
            }
            else
            {
                level.low = std::max(level.low, level.high - 120.0f);
            }
        }
        smooth(panelLevelShown(t), panelLevelTarget(t), level, false);

        Range deltaRange = types[2] ? table[6] : Range{inf, -inf};
        if (types[3])
            deltaRange = unite(deltaRange, table[7]);
        smooth(panelDeltaShown(t), panelDeltaTarget(t), deltaRange, true);
    }
    // Written last, so all ranges of this call used the same elapsed time. It also advances during
    // a hold, so the time held does not count as one big step afterwards.
    lastMs = in.nowMs;
}
} // namespace LoudnessDisplayRanges

bool LoudnessDisplayRanges::differ(const Table& a, const Table& b) noexcept
{
    constexpr float step = 0.001f;
    // Subtracting equal infinities would give NaN, so non-finite values are compared directly: two
    // equal infinities count as unmoved, a NaN as moved.
    const auto moved = [](float x, float y) {
        if (std::isfinite(x) != std::isfinite(y))
            return true;
        return std::isfinite(x) ? std::abs(x - y) > step : x != y;
    };
    for (size_t i = 0; i < a.size(); ++i)
        if (moved(a[i].low, b[i].low) || moved(a[i].high, b[i].high))
            return true;
    return false;
}
