/*
 * Turns level and frequency ranges into axis labels and texts into placed boxes. levelLabels and
 * frequencyLabels fill a list with values and positions from 0 to 1, the two spacers turn away
 * labels that would run into each other, and labelText gives the wording. placeTextBlock sizes a
 * box, anchors it and, for anchor 10, moves it off obstacles. The free functions keep no state
 * between calls, but each spacer remembers the edge of the last label it admitted, so every pass
 * along an axis needs a fresh spacer and labels offered in order.
 */
#include "qel_loudness/visualization/LoudnessAxisLabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace LoudnessAxisLabels
{
juce::Range<float> paddedLevelRange(float lo, float hi) noexcept
{
    // For -60..0, d is 6 and the result is -66..6. If hi lies below lo, d is negative and the
    // upper end is raised to the lower one: 0..-10 gives 1..1, whose zero length makes levelLabels
    // return no labels.
    const float d = 0.1f * (hi - lo);
    return {lo - d, std::max(hi + d, lo - d)};
}

void levelLabels(float lo, float hi, float step, std::vector<Label>& labels)
{
    labels.clear();
    const auto padded = paddedLevelRange(lo, hi);
    const float span = padded.getLength();
    // The negated comparisons also turn away NaN, which a test such as span <= 0 would let through
    // to the divisions and integer casts below.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(span > 0.0f) || !std::isfinite(span) || !(step > 0.0f)
        || !std::isfinite(step))
        return;
    // Rounded to 0.01 dB so that float noise in the range never adds or drops a label.
    const float lo2 = std::floor(lo / 0.01f) * 0.01f;
    const float hi2 = std::ceil(std::max(lo2, hi) / 0.01f) * 0.01f;
    const float start = std::min(hi2, lo2);
    // Counting in whole steps avoids adding up float error. For -50..0 with step 12, i runs from
    // -5 to 0 and the padded range is -55..5: -60 falls outside and is skipped, -48 lands at 7/60
    // = 0.117 and 0 at 55/60 = 0.917.
    const auto first = (long) std::floor(start / step);
    const auto last = (long) std::ceil(hi2 / step);
    // The cap bounds the list when a tiny step meets a wide range.
    for (long i = first; i <= last && labels.size() < 4096; ++i)
    {
        const float v = (float) i * step;
        const float p = (v - padded.getStart()) / span;
        // The small tolerance keeps a value that sits on the edge but was rounded just past it;
        // the clamp below then brings its position back into 0..1.
        if (p < -0.0001f || p > 1.0001f)
            continue;
        labels.push_back({v, std::clamp(p, 0.0f, 1.0f), true});
    }
}

void frequencyLabels(PluginFrequencyRange range, int scaleType, std::vector<Label>& labels)
{
    labels.clear();
    // std::max returns its first argument when the second is NaN, so a NaN low end becomes 10 Hz
    // and a NaN high end becomes lo. What the finite check below still has to stop is positive
    // infinity, which would keep the linear loop from ending.
    const float lo = std::max(10.0f, range.low);
    const float hi = std::max(lo, range.high);
    const PluginFrequencyRange r{lo, hi};
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    // Only the linear scale offers values below lo, as it starts at 0 Hz; they are pinned to the
    // start of the axis instead of being converted. The other scales filter their values before
    // calling this.
    const auto add = [&](float f, bool major) {
        const float p = f < lo ? 0.0f : frequencyToPosition(r, scaleType, f);
        labels.push_back({f, std::clamp(p, 0.0f, 1.0f), major});
    };
    switch (scaleType)
    {
        case frequencyScaleLinear:
            // Multiples of 1000 are exact in a float at audio frequencies, so comparing the
            // remainder with 0 is reliable: 5000 and 10000 are major, 0 is not.
            for (float f = 0.0f; f <= hi; f += 1000.0f)
                add(f, f > 0.0f && std::fmod(f, 5000.0f) == 0.0f);
            break;
        case frequencyScaleLog10:
        {
            // For 20..20000 Hz the decades run from 1 to 4. The digits give 30 to 90, 100 to 900
            // and so on up to 20000; 20 itself is dropped by f > lo, and 100, 1000 and 10000 are
            // major.
            const int firstDecade = (int) std::floor(std::log10(lo));
            const int lastDecade = (int) std::floor(std::log10(hi));
            for (int decade = firstDecade; decade <= lastDecade; ++decade)
                for (int d = 1; d <= 9; ++d)
                {
                    const float f = (float) d * std::pow(10.0f, (float) decade);
                    if (f > lo && f <= hi)
                        add(f, d == 1 && decade != firstDecade);
                }
            break;
        }
        case frequencyScaleLog2:
        {
            // Works in MIDI note numbers, where 69 is 440 Hz and multiples of 12 are Cs. For
            // 20..20000 Hz the notes run from 16 to 135, so the labels are 24 (32.7 Hz) to 132
            // (about 16744 Hz).
            const int first = (int) std::ceil(12.0f * std::log2(lo / 440.0f) + 69.0f);
            const int last = (int) std::floor(12.0f * std::log2(hi / 440.0f) + 69.0f);
            for (int n = first; n <= last; ++n)
            {
                if (((n % 12) + 12) % 12 != 0)
                    continue;
                const float f = 440.0f * std::pow(2.0f, (float) (n - 69) / 12.0f);
                if (f >= lo && f <= hi)
                    add(f, true);
            }
            break;
        }
        case frequencyScaleMel:
        {
            const auto mel = [](float f) { return 2595.0f * std::log10(1.0f + f / 700.0f); };
            // k counts steps of 250 mel, and the loop inverts the mel formula to get back to Hz.
            // For 20..20000 Hz k runs from 1 to 15; k = 4 is 1000 mel, about 1000 Hz, and even, so
            // major.
            const int first = (int) std::ceil(mel(lo) / 250.0f);
            const int last = (int) std::floor(mel(hi) / 250.0f);
            for (int k = first; k <= last; ++k)
            {
                const float f = (std::pow(10.0f, (float) k * 250.0f / 2595.0f) - 1.0f) * 700.0f;
                if (f >= lo && f <= hi)
                    add(f, k % 2 == 0);
            }
            break;
        }
        default: break;
    }
}

bool BottomLabelSpacer::admit(float x, float boxWidth, float position) noexcept
{
    const float left = x - boxWidth / 2.0f, right = x + boxWidth / 2.0f;
    const bool fits = left >= area.getX() && right <= area.getRight();
    // The exact comparison works because the label functions clamp positions to 0..1, so an end
    // label can hold exactly 0 or 1.
    if (!fits && position != 0.0f && position != 1.0f)
        return false;
    // An end label is clamped into the area when drawn; it takes that room.
    float shift = 0.0f;
    if (left < area.getX())
        shift = area.getX() - left;
    else if (right > area.getRight())
        shift = area.getRight() - right;
    // Compares the box as it will be drawn. In an area from 0 to 300, a 40 wide end label at x = 0
    // is shifted to 0..40; one at x = 50 would start at 30 and is refused, one at x = 60 starts at
    // 40 and fits. A refused label leaves lastRight alone, so it takes no room.
    if (left + shift < lastRight)
        return false;
    lastRight = right + shift;
    return true;
}

bool SideLabelSpacer::admit(float y, float rowHeight) noexcept
{
    // y grows downwards, so each later label must end above the previous one's top. With rows of
    // 16, a label at 100 has its top at 92: the next may sit at 84 but not at 90. The 0.01 lets
    // rows that just touch pass despite rounding.
    if (y + rowHeight / 2.0f > lastTop + 0.01f)
        return false;
    lastTop = y - rowHeight / 2.0f;
    return true;
}

juce::String labelText(bool level, bool horizontal, int scaleType, float value)
{
    char text[32]{};
    if (level)
        std::snprintf(text, sizeof(text), horizontal ? " %1.02f " : " - %7.02f ", (double) value);
    else if (scaleType == frequencyScaleLog2)
    {
        // Rounding to the nearest note first absorbs float error in the frequency: 261.63 Hz gives
        // note 60, and 60 / 12 - 1 is octave 4.
        const int octave = (int) std::lround(12.0f * std::log2(value / 440.0f) + 69.0f) / 12 - 1;
        std::snprintf(text, sizeof(text), horizontal ? " C%d " : " - C%-2d     ", octave);
    }
    else if (value < 1000.0f)
        std::snprintf(text, sizeof(text), horizontal ? " %2.0f Hz " : " - %2.0f Hz  ", (double) value);
    else
        std::snprintf(text, sizeof(text), horizontal ? " %2.0f kHz " : " - %2.0f kHz  ", (double) value / 1000.0);
    return juce::String(text);
}

TextBlock placeTextBlock(const TextBlockRequest& r) noexcept
{
    TextBlock block;
    const int n = std::max(1, r.lineCount);
    const float spacing = n > 1 ? 2.0f : 0.0f;
    // Two lines of height 13 give 26 + 2 + 6 = 34, or 37 with a background.
    const float j = (float) n * r.fontHeight + (float) (n - 1) * spacing + 6.0f;
    const float w = r.background ? r.widestLine + 10.0f : r.widestLine + 6.0f;
    const float h = r.background ? j + 3.0f : j;
    // Set before the finite check, so a block that is not drawn still tells the caller how far to
    // step.
    block.anchorWidth = w;
    if (!std::isfinite(r.x) || !std::isfinite(r.y))
        return block;

    // Where (x, y) sits on the block.
    float x = r.x, y = r.y;
    const auto& area = r.area;
    // The cases turn the point into the block's left edge x and bottom edge y; the box is built
    // upwards from y below. Anchor 7 and unlisted values use the point as the bottom left corner.
    // Anchors 1, 5 and 8 also subtract half the area's width, so an x on the area's right edge
    // centres the block in the area.
    switch (r.anchor)
    {
        case 0: y = r.y + h; break;
        case 1:
            x = r.x - (w + area.getWidth()) / 2.0f;
            y = r.y + h;
            break;
        case 2:
            x = r.x - w / 2.0f;
            y = r.y + h;
            break;
        case 3:
            x = r.x - w;
            y = r.y - h;
            break;
        case 4: y = r.y - h / 2.0f; break;
        case 5:
            x = r.x - (w + area.getWidth()) / 2.0f;
            y = r.y + (area.getHeight() - h) / 2.0f;
            break;
        case 6:
            x = r.x - w;
            y = r.y + r.fontHeight / 2.0f + 6.0f;
            break;
        case 8:
            x = r.x - (w + area.getWidth()) / 2.0f;
            y = r.y + 2.5f * h;
            break;
        case 9: x = r.x - w; break;
        case 10:
            x = r.x - w / 2.0f;
            y = r.y - 10.0f;
            break;
        default: break;
    }
    // The box has the background's size even without a background, while the anchor offsets used w
    // and h. Before rounding and clamping, an anchor 0 block without a background therefore starts
    // 3 above r.y.
    const float boxW = r.widestLine + 10.0f, boxH = j + 3.0f;
    juce::Rectangle<float> box(std::round(x), std::round(y) - boxH, boxW, boxH);

    const auto clampInto = [&](juce::Rectangle<float> b) {
        if (!r.clamp)
            return b;
        // Shrinking comes first: a box larger than the area has no position that fits, and
        // std::clamp needs its lower bound not to exceed the upper one.
        b.setSize(std::min(b.getWidth(), area.getWidth()), std::min(b.getHeight(), area.getHeight()));
        b.setX(std::clamp(b.getX(), area.getX(), area.getX() + std::max(area.getWidth() - b.getWidth(), 0.0f)));
        b.setY(std::clamp(b.getY(), area.getY(), area.getY() + std::max(area.getHeight() - b.getHeight(), 0.0f)));
        return b;
    };
    box = clampInto(box);

    // What a candidate covers: the kept-clear rectangle and the boxes already drawn.
    const auto covered = [&](juce::Rectangle<float> b, juce::Rectangle<float> keepClear) {
        // Sums the overlap with each obstacle separately, so obstacles that overlap each other
        // count more than once. The sum serves to rank candidates, not as an exact area.
        float area2 = 0.0f;
        bool any = false;
        const auto add = [&](juce::Rectangle<float> o) {
            const auto common = b.getIntersection(o);
            if (!common.isEmpty())
            {
                any = true;
                area2 += common.getWidth() * common.getHeight();
            }
        };
        add(keepClear);
        for (int i = 0; i < r.drawnBoxCount && r.drawnBoxes != nullptr; ++i)
            add(r.drawnBoxes[i]);
        return std::pair(any, area2);
    };
    if (r.anchor == 10 && (!r.avoid.isEmpty() || r.drawnBoxCount > 0))
    {
        // Without a hovered item, a drawn box the block would cover is what it moves off.
        auto obstacle = r.avoid;
        for (int i = 0; obstacle.isEmpty() && i < r.drawnBoxCount && r.drawnBoxes != nullptr; ++i)
            if (r.drawnBoxes[i].intersects(box))
                obstacle = r.drawnBoxes[i];
        // Grows the obstacle by 12 on each side and clips it to the area. An obstacle too far
        // outside leaves nothing, and the box stays where it is.
        const auto keepClear = obstacle.isEmpty() ? obstacle : obstacle.expanded(12.0f).getIntersection(area);
        if (!keepClear.isEmpty() && !box.isEmpty() && covered(box, keepClear).first)
        {
            struct Candidate
            {
                juce::Rectangle<float> box;
                bool overlaps;
                float overlap;
                float distance;
            };
            const auto centre = box.getCentre();
            const auto score = [&](juce::Rectangle<float> b) {
                // Clamping comes before measuring because it can push a candidate back onto the
                // obstacle. The squared distance is enough for comparing.
                b = clampInto(b);
                const auto [overlaps, overlap] = covered(b, keepClear);
                const auto d = b.getCentre() - centre;
                return Candidate{b, overlaps, overlap, d.x * d.x + d.y * d.y};
            };
            // With keepClear from 100 to 200 and a box 50 wide, the right candidate starts at 212
            // and the left one at 38, before clamping. On a full tie the earlier entry wins, since
            // better is strict, so the order here is the order of preference.
            const Candidate candidates[] = {
                score(box),
                score(box.withX(keepClear.getRight() + 12.0f)),
                score(box.withX(keepClear.getX() - 12.0f - box.getWidth())),
                score(box.withY(keepClear.getBottom() + 12.0f)),
                score(box.withY(keepClear.getY() - 12.0f - box.getHeight())),
            };
            const auto better = [](const Candidate& a, const Candidate& b) {
                if (a.overlaps != b.overlaps)
                    return !a.overlaps;
                if (a.overlaps && a.overlap != b.overlap)
                    return a.overlap < b.overlap;
                return a.distance < b.distance;
            };
            const Candidate* best = &candidates[0];
            for (const auto& c : candidates)
                if (better(c, *best))
                    best = &c;
            box = best->box;
        }
    }
    block.box = box;
    block.drawn = true;
    return block;
}

namespace
{
// Fixed decimals, 0 included (juce::String's own form takes 0 as "as many as needed").
juce::String fixed(float value, int decimals)
{
    // A finite float has at most 39 digits before the point, so with a sign and the 6 decimals
    // used at most here the text fits.
    char text[64]{};
    std::snprintf(text, sizeof(text), "%.*f", decimals, (double) value);
    return juce::String(text);
}
} // namespace

juce::String noteName(int note)
{
    static const char* const names[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    // C++ remainders take the sign of the dividend, so 12 is added to keep the index in 0..11.
    // Note -1 gives index 11, and the floor below gives octave -2, hence "B-2".
    const int index = ((note % 12) + 12) % 12;
    const int octave = (int) std::floor((double) note / 12.0) - 1;
    return juce::String(names[index]) + juce::String(octave);
}

juce::String bucketHoverText(const juce::String& typeName, float lowHz, float highHz, float centreHz, float levelDb,
                             const juce::String& channelName)
{
    // The low bound picks the unit for both bounds, so a bucket from 990 to 1010 stays in Hz.
    const bool kilo = lowHz >= 1000.0f;
    const float divisor = kilo ? 1000.0f : 1.0f;
    const char* suffix = kilo ? " kHz" : " Hz";
    juce::String lo, hi;
    // 1000 to 1040 Hz reads 1.0 kHz at both ends with one decimal, so the loop goes on to 1.00 and
    // 1.04 kHz. Equal bounds run through to 6 decimals and stay equal.
    for (int decimals = kilo ? 1 : 0; decimals <= 6; ++decimals)
    {
        lo = fixed(lowHz / divisor, decimals) + suffix;
        hi = fixed(highHz / divisor, decimals) + suffix;
        if (lo != hi)
            break;
    }
    auto text = typeName + ": [" + lo + ", " + hi + ")";
    if (std::isfinite(levelDb))
        text << " = " << fixed(levelDb, 2) << " dB";
    // Names the nearest note: 1000 Hz is 83.2 on the note scale, which gives B5.
    if (std::isfinite(centreHz) && centreHz > 0.0f)
        text << " @ " << noteName((int) std::lround(12.0f * std::log2(centreHz / 440.0f) + 69.0f));
    if (channelName.isNotEmpty())
        text = channelName + " " + text;
    return text;
}

juce::String transferHoverText(float inputDb, float outputDb, const juce::String& unit)
{
    return "transfer function: " + fixed(inputDb, 2) + unit + " => " + fixed(outputDb, 2) + unit;
}
} // namespace LoudnessAxisLabels
