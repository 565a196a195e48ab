/*
 * Splits an area into equal chips, draws them, and finds which chip and which part of it lies
 * under a point. chipRect and chipSwitchRect serve both drawChipRow and chipHitTest, so what is
 * drawn and what reacts to a click share one geometry. The 40 px limit below which a chip loses
 * its switch box is written out in the label, hit-test and drawing code and must stay equal in all
 * three. LoudnessChipStrip keeps the selection and passes the chips that buildChips makes for a
 * section on to drawChipRow.
 */
#include "qel_loudness/featuremeters/LoudnessChipRow.h"

#include <algorithm>
#include <cmath>

namespace ChipGeometry
{
juce::Rectangle<float> chipRect(juce::Rectangle<float> area, int i, int n)
{
    if (n <= 0)
        return {};
    // With an area 300 px wide at x = 0 and three chips the share is 100, so chip 1 starts at 101
    // and is 98 wide. The negated test below also turns away a NaN width.
    const float share = area.getWidth() / static_cast<float>(n);
    if (!(share > 0.0f))
        return {};
    return {area.getX() + static_cast<float>(i) * share + 1.0f, area.getY() + 1.0f, std::max(share - 2.0f, 0.0f),
            std::max(area.getHeight() - 2.0f, 0.0f)};
}

juce::Rectangle<float> chipSwitchRect(juce::Rectangle<float> chip)
{
    if (chip.getWidth() <= 0.0f || chip.getHeight() <= 0.0f)
        return {};
    // A 98 x 22 chip gives a = 30 and 0.92 h = 20.24, so the box is 20.24 wide; at a height of 18
    // the product 16.56 is raised to 18. A 40 px wide chip gives a = 15.2, which is kept whatever
    // the height.
    const float a = std::min(0.38f * chip.getWidth(), 30.0f);
    float b = a;
    if (a >= 18.0f)
        b = 0.92f * chip.getHeight() < 18.0f ? 18.0f : std::min(a, 0.92f * chip.getHeight());
    return {chip.getX(), chip.getY(), b, chip.getHeight()};
}

juce::Rectangle<float> chipLabelRect(juce::Rectangle<float> chip, bool hasSwitch)
{
    if (!hasSwitch || chip.getWidth() < 40.0f)
        return chip;
    const float b = chipSwitchRect(chip).getWidth();
    return {chip.getX() + b, chip.getY(), std::max(chip.getWidth() - b, 0.0f), chip.getHeight()};
}

int chipIndexAt(juce::Rectangle<float> area, int n, juce::Point<float> point)
{
    if (n <= 0 || !area.contains(point))
        return -1;
    const float share = area.getWidth() / static_cast<float>(n);
    if (!(share > 0.0f))
        return -1;
    // The clamp catches a point just inside the right edge whose division rounds up to n, which
    // would otherwise index past the last chip.
    return juce::jlimit(0, n - 1, static_cast<int>(std::floor((point.x - area.getX()) / share)));
}

int chipHitTest(juce::Rectangle<float> area, int n, bool hasSwitch, juce::Point<float> point, int* part)
{
    if (part != nullptr)
        *part = none;
    const int index = chipIndexAt(area, n, point);
    if (index < 0)
        return -1;
    const auto chip = chipRect(area, index, n);
    // The index covers the whole share, gaps included, so the point is tested again against the
    // inset chip.
    if (!chip.contains(point))
        return -1;
    if (part != nullptr)
        *part = hasSwitch && chip.getWidth() >= 40.0f && chipSwitchRect(chip).contains(point) ? switchBox : body;
    return index;
}
} // namespace ChipGeometry

// Paints each chip from back to front: shadow, gradient body, tint, outline, selection ring,
// switch box, label. The order matters because the layers are translucent and overlap.
void drawChipRow(juce::Graphics& g, juce::Rectangle<float> area, const std::vector<ChipItem>& chips, juce::Colour base,
                 juce::Colour accent)
{
    if (area.isEmpty() || chips.empty())
        return;
    const int n = static_cast<int>(chips.size());
    // At full amount, contrasting gives plain black or white, whichever stands out from the base
    // colour.
    const auto ink = base.contrasting(1.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto& chip = chips[static_cast<size_t>(i)];
        const auto r = ChipGeometry::chipRect(area, i, n);
        if (r.isEmpty())
            continue;
        const float o = chip.enabled ? 1.0f : 0.38f;
        // Dims a switched-off chip on top of the disabled factor o, but only in its body and
        // label; chips without a switch stay at full strength.
        const float q = chip.hasSwitch && !chip.active ? 0.68f : 1.0f;
        const bool switchShown = chip.hasSwitch && r.getWidth() >= 40.0f;

        juce::Colour fill;
        if (chip.active)
            fill = base.interpolatedWith(ink, 0.15f).interpolatedWith(accent, chip.selected ? 0.18f : 0.08f);
        else if (chip.selected)
            fill = base.interpolatedWith(ink, 0.1f).interpolatedWith(accent, 0.18f);
        else if (chip.hasSwitch)
            fill = base.interpolatedWith(ink, 0.1f).interpolatedWith(juce::Colours::black, 0.08f);
        else
            fill = base.interpolatedWith(ink, 0.1f);

        g.setColour(juce::Colours::black.withAlpha(0.18f * o));
        g.fillRoundedRectangle(r.translated(0.0f, 1.0f), 6.0f);

        const float bodyAlpha = 0.98f * o * q;
        juce::ColourGradient gradient(fill.interpolatedWith(ink, 0.05f).withAlpha(bodyAlpha), 0.0f, r.getY(),
                                      fill.interpolatedWith(juce::Colours::black, 0.07f).withAlpha(bodyAlpha), 0.0f,
                                      r.getBottom(), false);
        g.setGradientFill(gradient);
        g.fillRoundedRectangle(r, 6.0f);

        g.setColour(ink.withAlpha((chip.active ? 0.12f : 0.06f) * o));
        g.fillRoundedRectangle(r, 6.0f);

        // contrasting returns an opaque blend, so a smaller o moves the outline towards the base
        // colour instead of making it transparent.
        g.setColour(base.contrasting((chip.active || chip.selected ? 0.34f : 0.22f) * o));
        g.drawRoundedRectangle(r, 6.0f, 1.0f);

        if (chip.selected)
        {
            // The 1.2 px stroke is inset by half its width, so its outer edge meets the chip's
            // edge; the radius shrinks by the same 0.6 to 5.4.
            g.setColour(accent.withAlpha(0.62f * o));
            g.drawRoundedRectangle({r.getX() + 0.6f, r.getY() + 0.6f, std::max(r.getWidth() - 1.2f, 0.0f),
                                    std::max(r.getHeight() - 1.2f, 0.0f)},
                                   5.4f, 1.2f);
        }

        auto labelArea = r;
        if (switchShown)
        {
            const auto s = ChipGeometry::chipSwitchRect(r);
            labelArea = {r.getX() + s.getWidth() + 1.0f, r.getY(), std::max(r.getWidth() - s.getWidth() - 2.0f, 0.0f),
                         r.getHeight()};
            g.setColour(chip.active ? accent.interpolatedWith(fill, 0.22f).withAlpha(0.3f * o)
                                    : base.interpolatedWith(ink, 0.1f).withAlpha(0.12f * o));
            g.fillRoundedRectangle({s.getX() + 2.0f, s.getY() + 2.0f, std::max(s.getWidth() - 4.0f, 0.0f),
                                    std::max(s.getHeight() - 4.0f, 0.0f)},
                                   4.0f);
            g.setColour(base.contrasting((chip.active ? 0.34f : 0.18f) * o));
            const float dividerX = std::round(s.getRight());
            g.drawLine(dividerX, r.getY() + 4.0f, dividerX, r.getBottom() - 4.0f);

            // The circle's diameter stays within 6..9 px: a 20 px high box gives 8.4, a 22 px one
            // 9.24, cut to 9.
            float d = 0.42f * s.getHeight();
            if (d >= 9.0f)
                d = 9.0f;
            else if (d <= 6.0f)
                d = 6.0f;
            const auto circle = juce::Rectangle<float>(d, d).withCentre(s.getCentre());
            if (chip.active)
            {
                // A filled circle and a short stroke into it: a power symbol.
                g.setColour(
                    accent.interpolatedWith(juce::Colours::white, chip.selected ? 0.32f : 0.18f).withAlpha(0.88f * o));
                g.fillEllipse(circle);
                g.setColour(base.contrasting(0.7f * o));
                g.drawLine(circle.getCentreX(), circle.getY() - 2.0f, circle.getCentreX(), circle.getCentreY(), 1.1f);
            }
            else
            {
                g.setColour(fill.contrasting(0.34f).withAlpha(0.42f * o));
                g.drawEllipse(circle, 1.2f);
            }
        }

        g.setColour(fill.contrasting((chip.active || chip.selected ? 0.9f : 0.66f) * o * q));
        g.setFont(juce::Font(12.0f));
        g.drawText(chip.label, labelArea.toNearestInt(), juce::Justification::centred, false);
    }
}

// Compares the stored selection rather than the argument, since the strip's rule may turn item
// into something else. The callback runs after the new selection is in place, so it can read it
// back.
void LoudnessChipStrip::selectItem(int item)
{
    const int before = selected;
    setSelectedItem(item);
    if (selected != before && onSelectionChanged)
        onSelectionChanged(selected);
}

juce::Rectangle<float> LoudnessChipStrip::getSectionRect(int section) const
{
    return section == 0 || section == 1 ? sections[section] : juce::Rectangle<float>();
}

void LoudnessChipStrip::paintChipRow(juce::Graphics& g, int section)
{
    if (!chipsEnabled || (section != 0 && section != 1))
        return;
    const auto area = sections[section];
    // Written as a negated comparison so that NaN sizes are turned away as well.
    if (!(area.getWidth() > 0.0f && area.getHeight() > 0.0f))
        return;
    drawChipRow(g, area, buildChips(section), displayColour(1), displayColour(3));
}
