/*
 * Checks the rectangles that layoutFileCheckDialog returns for given bounds and a flag for the
 * custom limits, without building a dialog. piecesOf turns a layout into named rectangles, so the
 * tests can look pieces up by name or compare them in pairs. Exact positions are pinned at 1152 x
 * 648, the layout without limit fields is compared with the one that has them, and a range of
 * sizes is held to rules that need no exact numbers. The width of the metric columns is checked on
 * its own.
 */
#include "qel_loudness/editor/LoudnessFileCheckDialog.h"

#include <gtest/gtest.h>

namespace
{
using Layout = LoudnessFileCheckDialogLayout;
using R = juce::Rectangle<int>;

// The overlap and bounds checks see just what is listed here, so a rectangle added to the layout
// must be added here as well. Array members get their index as a suffix, as in limitEditor4, and
// the expected table looks them up by those names.
std::vector<std::pair<std::string, R>> piecesOf(const Layout& layout)
{
    std::vector<std::pair<std::string, R>> pieces{{"title", layout.title},
                                                  {"subtitle", layout.subtitle},
                                                  {"targetLabel", layout.targetLabel},
                                                  {"targetBox", layout.targetBox},
                                                  {"note", layout.note},
                                                  {"loudnessLabel", layout.loudnessLabel},
                                                  {"loudnessBox", layout.loudnessBox},
                                                  {"table", layout.table},
                                                  {"status", layout.status}};
    for (std::size_t i = 0; i < layout.limitLabels.size(); ++i)
    {
        pieces.emplace_back("limitLabel" + std::to_string(i), layout.limitLabels[i]);
        pieces.emplace_back("limitEditor" + std::to_string(i), layout.limitEditors[i]);
    }
    for (std::size_t i = 0; i < layout.buttons.size(); ++i)
        pieces.emplace_back("button" + std::to_string(i), layout.buttons[i]);
    return pieces;
}
} // namespace

// The dialog at its initial size, with the custom limits shown.
TEST(FileCheckDialogLayout, customModeAtTheInitialSize)
{
    const Layout layout = layoutFileCheckDialog({0, 0, 1152, 648}, true);
    const std::vector<std::pair<std::string, R>> expected{
        {"title", {20, 20, 1112, 36}},         {"subtitle", {20, 56, 1112, 28}},
        {"targetLabel", {20, 94, 60, 30}},     {"targetBox", {80, 94, 390, 30}},
        {"note", {20, 132, 1112, 70}},         {"loudnessLabel", {20, 212, 175, 23}},
        {"loudnessBox", {20, 235, 175, 31}},   {"table", {20, 326, 1112, 266}},
        {"status", {20, 600, 1112, 28}},       {"limitLabel0", {205, 212, 185, 23}},
        {"limitEditor0", {205, 235, 185, 31}}, {"limitEditor4", {967, 235, 165, 31}},
        {"button0", {20, 282, 112, 32}},       {"button3", {380, 282, 112, 32}},
        {"button4", {892, 282, 116, 32}},      {"button5", {1016, 282, 116, 32}},
    };
    const auto pieces = piecesOf(layout);
    for (const auto& [name, rect] : expected)
    {
        // Named in the capture: clang 14 (the sanitizer trees) cannot capture a structured binding.
        const auto found = std::find_if(pieces.begin(), pieces.end(),
                                        [&name = name](const auto& p) { return p.first == name; });
        ASSERT_NE(found, pieces.end()) << name;
        EXPECT_EQ(found->second, rect) << name << ": " << found->second.toString();
    }

    // The five limit fields share what the loudness column leaves, 10 apart, up to the right edge.
    for (std::size_t i = 0; i < layout.limitEditors.size(); ++i)
    {
        const R& editor = layout.limitEditors[i];
        EXPECT_EQ(layout.limitLabels[i].getX(), editor.getX());
        EXPECT_EQ(layout.limitLabels[i].getWidth(), editor.getWidth());
        // Field 0 is measured from the loudness box, which ends at 20 + 175 = 195, so the field
        // starts at 205; a later field is measured from the one before it.
        const int previousRight = i == 0 ? layout.loudnessBox.getRight() : layout.limitEditors[i - 1].getRight();
        EXPECT_EQ(editor.getX() - previousRight, 10) << "field " << i;
        // From 205 to 1132 there are 927 pixels; four gaps of 10 leave 887 for five fields, which
        // does not divide evenly. The widths 185 and 165 in the table above already differ by the
        // full tolerance of 20.
        EXPECT_NEAR(editor.getWidth(), layout.limitEditors[0].getWidth(), 20) << "field " << i;
    }
    EXPECT_EQ(layout.limitEditors.back().getRight(), 1132);
}

// Without custom limits the block takes no space: everything below moves up by its 54 pixels.
TEST(FileCheckDialogLayout, profileModeLeavesTheLimitFieldsEmpty)
{
    const Layout custom = layoutFileCheckDialog({0, 0, 1152, 648}, true);
    const Layout profile = layoutFileCheckDialog({0, 0, 1152, 648}, false);
    EXPECT_TRUE(profile.loudnessLabel.isEmpty());
    EXPECT_TRUE(profile.loudnessBox.isEmpty());
    for (std::size_t i = 0; i < profile.limitEditors.size(); ++i)
    {
        EXPECT_TRUE(profile.limitLabels[i].isEmpty());
        EXPECT_TRUE(profile.limitEditors[i].isEmpty());
    }
    // 54 is the label's 23 pixels plus the box's 31, so the first button moves from y 282 to 228.
    for (std::size_t i = 0; i < profile.buttons.size(); ++i)
        EXPECT_EQ(profile.buttons[i], custom.buttons[i].translated(0, -54)) << "button " << i;
    // The table takes the freed room: its top rises from 326 to 272 while its bottom stays at 592,
    // so it grows from 266 to 320 pixels.
    EXPECT_EQ(profile.table.getY(), custom.table.getY() - 54);
    EXPECT_EQ(profile.table.getBottom(), custom.table.getBottom());
    EXPECT_EQ(profile.status, custom.status);
}

// Any size, however small: no piece has a negative size or leaves the dialog, and the visible
// pieces never overlap.
TEST(FileCheckDialogLayout, smallAndLargeSizesStayInside)
{
    // The smallest bounds have no room for the margins, where a plain subtraction goes negative:
    // 30 less two margins of 20 is -10. The last entry starts at (10, 30), so pieces placed from 0
    // instead of from the bounds' origin would fall outside.
    const R sizes[] = {{0, 0, 0, 0},      {0, 0, 30, 30},     {0, 0, 300, 200},   {0, 0, 640, 400},
                       {0, 0, 1152, 648}, {0, 0, 2400, 1600}, {10, 30, 1152, 648}};
    for (const R& bounds : sizes)
        for (const bool custom : {false, true})
        {
            SCOPED_TRACE(bounds.toString() + (custom ? " custom" : " profile"));
            const auto pieces = piecesOf(layoutFileCheckDialog(bounds, custom));
            for (const auto& [name, rect] : pieces)
            {
                EXPECT_GE(rect.getWidth(), 0) << name;
                EXPECT_GE(rect.getHeight(), 0) << name;
                if (!rect.isEmpty())
                {
                    EXPECT_TRUE(bounds.contains(rect)) << name << " " << rect.toString();
                }
            }
            for (std::size_t a = 0; a < pieces.size(); ++a)
                for (std::size_t b = a + 1; b < pieces.size(); ++b)
                    if (!pieces[a].second.isEmpty() && !pieces[b].second.isEmpty())
                    {
                        EXPECT_FALSE(pieces[a].second.intersects(pieces[b].second))
                            << pieces[a].first << " " << pieces[a].second.toString() << " and " << pieces[b].first
                            << " " << pieces[b].second.toString();
                    }
        }
}

TEST(FileCheckDialogLayout, metricColumnsFitTheirTitles)
{
    const std::pair<float, int> cases[] = {{0.0f, 80},  {40.0f, 80},   {68.0f, 80},
                                           {68.2f, 81}, {100.0f, 112}, {131.5f, 144}};
    for (const auto& [titleWidth, width] : cases)
        EXPECT_EQ(fileCheckMetricColumnWidth(titleWidth), width) << titleWidth;
}
