/*
 * Checks where axis labels go, what they say and where text blocks are placed. The label functions
 * refill a vector owned by the caller with values and positions, which are fractions of the axis
 * from 0 to 1. The tests scale these to pixels and offer them in list order to a spacer that
 * remembers what it admitted, so each axis needs a fresh one. A text block is described by a
 * request and comes back as a box that must stay in the area and clear of the hovered item and of
 * boxes already drawn.
 */
#include "qel_loudness/visualization/LoudnessAxisLabels.h"
#include "qel_loudness/visualization/LoudnessDisplayRanges.h"
#include "qel_loudness/visualization/LoudnessDisplayTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// The tests keep the namespace they use to themselves: the sources of a folder compile in batches.
namespace axis_labels_test
{
using namespace LoudnessAxisLabels;

TEST(LoudnessAxisLabels, LevelLabelsSitAtTheirPlaceInThePaddedRange)
{
    std::vector<Label> labels;
    levelLabels(-60.0f, 0.0f, 6.0f, labels);
    ASSERT_EQ(labels.size(), 11u) << "-60 .. 0 dB every 6 dB";
    EXPECT_EQ(labels.front().value, -60.0f);
    EXPECT_EQ(labels.back().value, 0.0f);
    // Padded by 6 dB on either side: (-66, 6).
    EXPECT_NEAR(labels.front().position, 6.0f / 72.0f, 1e-6f);
    EXPECT_NEAR(labels.back().position, 66.0f / 72.0f, 1e-6f);

    struct Empty
    {
        float lo, hi, step;
    };
    // The vector still holds the eleven labels from above when the first row runs, so a call that
    // returned early without clearing it would fail. The rows cover a range of no width, ends that
    // are not finite, the step tickStep gives when there is no room, and a step that would never
    // advance.
    const Empty empty[] = {{0.0f, 0.0f, 1.0f},
                           {NAN, 0.0f, 1.0f},
                           {-LoudnessDisplayRanges::inf, 0.0f, 1.0f},
                           {-60.0f, 0.0f, -LoudnessDisplayRanges::inf},
                           {-60.0f, 0.0f, 0.0f}};
    for (const auto& e : empty)
    {
        levelLabels(e.lo, e.hi, e.step, labels);
        EXPECT_TRUE(labels.empty()) << e.lo << " .. " << e.hi << " step " << e.step;
    }
}

TEST(LoudnessAxisLabels, SideLevelLabelsNeverOverlap)
{
    // Whatever the range and the room, the chosen step keeps neighbouring labels at least a row
    // apart on a side axis (and within the axis).
    std::mt19937 random(30);
    std::uniform_real_distribution<float> level(-150.0f, 30.0f), width(0.2f, 200.0f), height(40.0f, 1200.0f);
    for (const float rowHeight : {19.0f, 25.5f}) // 13 pt labels at 100 % and 150 %
        for (int i = 0; i < 500; ++i)
        {
            const float lo = level(random);
            const float hi = lo + width(random);
            const float axisHeight = height(random);
            const auto padded = paddedLevelRange(lo, hi);
            const int room = LoudnessDisplayRanges::labelRoom(axisHeight, rowHeight);
            // The step has to come from the padded length, because label positions are fractions
            // of that. With room for 10 labels, -60 .. 0 dB would get 6 dB from its own 60 dB, but
            // the padded 72 dB would then need 12 rows, so the step must be 12 dB.
            const float step = LoudnessDisplayRanges::tickStep(padded.getLength(), room);
            std::vector<Label> labels;
            levelLabels(lo, hi, step, labels);
            // A step longer than the padded range can miss it altogether, so an empty list is an
            // error only for steps up to that length.
            if (step <= padded.getLength())
            {
                ASSERT_FALSE(labels.empty()) << lo << " .. " << hi << " step " << step;
            }
            // The step alone keeps the labels a row apart wherever it can; on the shortest axes
            // the spacer leaves out what would still touch, but keeps the first.
            SideLabelSpacer spacer;
            float lastY = 1.0e9f;
            int drawn = 0;
            for (size_t k = 0; k < labels.size(); ++k)
            {
                // Position 0 is the bottom of the axis while pixels count downwards, so y falls
                // from one label to the next and the distance is lastY - y.
                const float y = (1.0f - labels[k].position) * axisHeight;
                if (!spacer.admit(y, rowHeight))
                {
                    // Steps end at 60 dB, so a long range on a short axis can still ask for too
                    // many rows: 240 dB with room for 2 gives 240 / 60 = 4. Anywhere else a
                    // refused label means that the step was chosen too small.
                    ASSERT_GT(padded.getLength() / step, (float) room)
                        << "only a step beyond the room leaves labels out: " << lo << " .. " << hi;
                    continue;
                }
                ASSERT_GE(lastY - y, rowHeight - 0.01f)
                    << lo << " .. " << hi << " on " << axisHeight << " px, step " << step << ", label " << k;
                lastY = y;
                ++drawn;
            }
            if (!labels.empty())
            {
                ASSERT_GE(drawn, 1);
            }
            for (const auto& label : labels)
                ASSERT_TRUE(label.position >= 0.0f && label.position <= 1.0f);
        }
}

TEST(LoudnessAxisLabels, FrequencyLabelsByScale)
{
    const PluginFrequencyRange range{10.0f, 0.49f * 48000.0f};
    std::vector<Label> labels;
    const auto majors = [&] {
        std::vector<float> values;
        for (const auto& l : labels)
            if (l.major)
                values.push_back(l.value);
        return values;
    };

    frequencyLabels(range, frequencyScaleLinear, labels);
    EXPECT_EQ(labels.size(), 24u) << "0 Hz and every kHz up to 23 kHz";
    EXPECT_EQ(labels.front().position, 0.0f) << "0 Hz sits at the start";
    EXPECT_EQ(majors(), (std::vector<float>{5000.0f, 10000.0f, 15000.0f, 20000.0f}));

    frequencyLabels(range, frequencyScaleLog10, labels);
    EXPECT_EQ(majors(), (std::vector<float>{100.0f, 1000.0f, 10000.0f})) << "decades after the first";
    EXPECT_EQ(labels.front().value, 20.0f) << "10 Hz itself is the range's start, not above it";

    frequencyLabels(range, frequencyScaleLog2, labels);
    ASSERT_FALSE(labels.empty());
    for (const auto& l : labels)
    {
        // Counts semitones with A4 = 440 Hz as note 69, which makes every C a multiple of 12:
        // 261.63 Hz gives 12 * log2(0.5946) + 69 = 60.
        const float note = 12.0f * std::log2(l.value / 440.0f) + 69.0f;
        EXPECT_NEAR(std::fmod(note, 12.0f), 0.0f, 1e-3f) << l.value << " Hz is a C";
    }
    const auto middleC = std::find_if(labels.begin(), labels.end(),
                                      [](const Label& l) { return std::abs(l.value - 261.63f) < 0.05f; });
    ASSERT_NE(middleC, labels.end());
    EXPECT_EQ(labelText(false, true, frequencyScaleLog2, middleC->value), " C4 ");

    frequencyLabels(range, frequencyScaleMel, labels);
    ASSERT_GE(labels.size(), 2u);
    // The inverse mel formula puts 250 mel at about 174 Hz. The range starts near 16 mel, so this
    // is the first multiple of 250 in it, and the next, 500 mel, is the first major one.
    EXPECT_NEAR(labels.front().value, 700.0f * (std::pow(10.0f, 250.0f / 2595.0f) - 1.0f), 0.01f);
    EXPECT_FALSE(labels.front().major) << "250 mel is odd";
    EXPECT_TRUE(labels[1].major);

    for (const int scale : {0, 1, 2, 3})
    {
        frequencyLabels(range, scale, labels);
        for (size_t k = 1; k < labels.size(); ++k)
            EXPECT_GE(labels[k].position, labels[k - 1].position) << "scale " << scale << " in order";
    }
}

TEST(LoudnessAxisLabels, BottomFrequencyLabelsFitWithoutOverlap)
{
    // The 2D layer draws a bottom label only when it fits inside the label area (or sits at an
    // end); the labels it draws must not overlap at 100 % and 150 % in a small and a large panel.
    for (const float scale : {1.0f, 1.5f})
        for (const float width : {300.0f, 1000.0f})
            for (const int scaleType : {0, 1, 2, 3})
            {
                const auto font = LoudnessDisplayTheme::getLabelFont(13.0f * scale);
                std::vector<Label> labels;
                frequencyLabels({10.0f, 0.49f * 48000.0f}, scaleType, labels);
                BottomLabelSpacer spacer({0.0f, 0.0f, width, 40.0f});
                float lastRight = -1.0e9f;
                int drawn = 0;
                for (const auto& l : labels)
                {
                    if (!l.major)
                        continue;
                    const auto text = labelText(false, true, scaleType, l.value);
                    const float boxWidth = font.getStringWidthFloat(text) + 6.0f;
                    const float x = l.position * width;
                    if (!spacer.admit(x, boxWidth, l.position))
                        continue;
                    ++drawn;
                    EXPECT_GE(x - boxWidth / 2.0f, lastRight)
                        << text << " at scale " << scale << ", width " << width << ", type " << scaleType;
                    lastRight = x + boxWidth / 2.0f;
                }
                // Without this, a spacer that refused every label would pass the overlap check.
                EXPECT_GE(drawn, 2) << "scale " << scale << ", width " << width << ", type " << scaleType;
            }
}

TEST(LoudnessAxisLabels, LabelTexts)
{
    struct Case
    {
        bool level, horizontal;
        int scale;
        float value;
        const char* text;
    };
    // Spaces are part of the expected texts. The side axis rows start with a dash and are 11
    // characters long whether they show a level, a frequency or a note.
    const Case cases[] = {
        {true, true, 1, -12.5f, " -12.50 "},        {true, false, 1, -12.5f, " -  -12.50 "},
        {false, true, 1, 500.0f, " 500 Hz "},       {false, true, 1, 2000.0f, "  2 kHz "}, // "%2.0f": a two-digit field
        {false, false, 1, 10000.0f, " - 10 kHz  "}, {false, true, 2, 261.63f, " C4 "},
        {false, false, 2, 32.70f, " - C1      "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labelText(c.level, c.horizontal, c.scale, c.value), juce::String(c.text)) << c.text;
}

namespace
{
// One 100-unit line of 13-unit text with a background, kept inside a 400 x 300 area.
TextBlockRequest boxedRequest()
{
    TextBlockRequest r;
    r.area = {0.0f, 0.0f, 400.0f, 300.0f};
    r.widestLine = 100.0f;
    r.fontHeight = 13.0f;
    r.background = true;
    r.clamp = true;
    return r;
}
} // namespace

TEST(LoudnessAxisLabels, TextBlocksAnchorClampAndAvoid)
{
    auto r = boxedRequest();

    // Anchor 2: centred horizontally on x, above y.
    r.anchor = 2;
    r.x = 200.0f;
    r.y = 100.0f;
    auto block = placeTextBlock(r);
    EXPECT_EQ(block.box, juce::Rectangle<float>(145.0f, 100.0f, 110.0f, 22.0f)) << "22 = one 13 px line + 9";
    EXPECT_EQ(block.anchorWidth, 110.0f);

    // Clamped into the area at its corner.
    r.x = 395.0f;
    r.y = 2.0f;
    r.anchor = 10;
    // Unclamped, the box would span 340 to 450 across and start at 2 - 32 = -30, past the right
    // and the top edge of the area.
    block = placeTextBlock(r);
    EXPECT_TRUE(r.area.contains(block.box)) << block.box.toString();

    // Not drawn at a point that is not finite.
    r.x = NAN;
    EXPECT_FALSE(placeTextBlock(r).drawn);

    // Anchor 10 above the pointer; a hovered item under the box moves it to the nearest free side.
    struct Avoid
    {
        juce::Rectangle<float> item;
        const char* side;
    };
    // Unmoved, the box spans 145 to 255 across and 78 to 100 down, and 12 px around the item must
    // stay free. In the first row moving down to 102 is a shift of 24, moving up to 26 one of 52.
    // The tall items fill the height of the area, so only sideways moves are left: in the second
    // row 47 px to the right against 127 to the left, in the third the reverse.
    const Avoid cases[] = {
        {{150.0f, 60.0f, 100.0f, 30.0f}, "below"}, // the item covers the box, there is room below
        {{140.0f, 0.0f, 40.0f, 300.0f}, "right"},  // a tall item at the box's left: move right
        {{220.0f, 0.0f, 40.0f, 300.0f}, "left"},
    };
    for (const auto& c : cases)
    {
        r.x = 200.0f;
        r.y = 110.0f;
        r.drawnBoxes = nullptr;
        r.drawnBoxCount = 0;
        r.avoid = c.item;
        // The same request without an item to avoid, filled in by position, so the values must
        // follow the order of the members.
        const auto unmoved = placeTextBlock({r.area, 1, 100.0f, 13.0f, 10, true, 200.0f, 110.0f, true, {}}).box;
        const auto placed = placeTextBlock(r).box;
        EXPECT_FALSE(placed.intersects(c.item.expanded(12.0f))) << c.side << ": " << placed.toString();
        const std::string side = c.side;
        if (side == "below")
        {
            EXPECT_GE(placed.getY(), c.item.getBottom() + 12.0f);
        }
        if (side == "right")
        {
            EXPECT_GT(placed.getX(), unmoved.getX());
        }
        if (side == "left")
        {
            EXPECT_LT(placed.getX(), unmoved.getX());
        }
    }
}

TEST(LoudnessAxisLabels, BucketHoverTexts)
{
    struct Case
    {
        float low, high, centre, level;
        const char* channel;
        const char* text;
    };
    const float inf = LoudnessDisplayRanges::inf;
    // Both ends get as many decimals as it takes to tell them apart, three for 1.000 and 1.004
    // kHz; equal ends run to six. A level of -inf is left out, and so is the note when the centre
    // is 0. The note is the nearest one: 1002 Hz is 83.25 on the scale where A4 is 69, hence B5.
    const Case cases[] = {
        {1000.0f, 1100.0f, 1050.0f, -12.345f, "", "source: [1.0 kHz, 1.1 kHz) = -12.35 dB @ C6"},
        {1000.0f, 1004.0f, 1002.0f, -3.0f, "", "source: [1.000 kHz, 1.004 kHz) = -3.00 dB @ B5"},
        {100.0f, 100.4f, 100.2f, -inf, "", "source: [100.0 Hz, 100.4 Hz) @ G2"},
        {439.0f, 441.0f, 440.0f, 0.0f, "Left", "Left source: [439 Hz, 441 Hz) = 0.00 dB @ A4"},
        {10.0f, 10.0f, 0.0f, -20.0f, "", "source: [10.000000 Hz, 10.000000 Hz) = -20.00 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bucketHoverText("source", c.low, c.high, c.centre, c.level, c.channel), juce::String(c.text));
}

TEST(LoudnessAxisLabels, HoverTextsKeepClearOfDrawnMessages)
{
    auto r = boxedRequest();
    r.anchor = 10;
    r.x = 200.0f;
    r.y = 110.0f;                                                        // the box would be (145, 78, 110, 22)
    const juce::Rectangle<float> hovered(150.0f, 100.0f, 100.0f, 30.0f); // under the pointer
    const juce::Rectangle<float> messages[] = {{120.0f, 60.0f, 160.0f, 22.0f}, {0.0f, 0.0f, 50.0f, 20.0f}};

    struct Case
    {
        const char* name;
        juce::Rectangle<float> avoid;
        int drawn;
    };
    // In the second row the margin around the hovered item starts at 88. Moving up would put the
    // box at 66 to 88, into the message that ends at 82, so the nearest way out is blocked and
    // another side has to be found. In the third row that place is free.
    const Case cases[] = {
        {"a message where the box would go", {}, 2},
        {"the hovered item, and above it a message", hovered, 2},
        {"the hovered item only", hovered, 0},
    };
    for (const auto& c : cases)
    {
        r.avoid = c.avoid;
        r.drawnBoxes = messages;
        r.drawnBoxCount = c.drawn;
        const auto box = placeTextBlock(r).box;
        for (int i = 0; i < c.drawn; ++i)
            EXPECT_FALSE(box.intersects(messages[i])) << c.name << ": " << box.toString();
        // An empty rectangle expanded by 12 would become a 24 px square around the origin, so it
        // must not be checked.
        if (!c.avoid.isEmpty())
        {
            EXPECT_FALSE(box.intersects(c.avoid.expanded(12.0f))) << c.name << ": " << box.toString();
        }
        EXPECT_TRUE(r.area.contains(box)) << c.name;
    }
}

} // namespace axis_labels_test
