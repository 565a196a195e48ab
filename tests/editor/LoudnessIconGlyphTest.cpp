#include "qel_loudness/pages/LoudnessIconGlyph.h"

#include <gtest/gtest.h>

namespace
{
struct TagCase
{
    const char* tag;
    juce::juce_wchar codePoint;
};

// Every tag the pages use, with the glyph of the symbol font it must show, written out here on
// purpose rather than read from the kit's table, so that a wrong entry there is caught.
constexpr TagCase tagTable[] = {
    {"<edit>", 0xE3C9},
    {"<settings>", 0xE8B8},
    {"<reset>", 0xF053},
    {"<open>", 0xEAF3},
    {"<close>", 0xE5CD},
    {"<play>", 0xE037},
    {"<pause>", 0xE034},
    {"<stop>", 0xE047},
    {"<back>", 0xE5C4},
    {"<next>", 0xE5C8},
    {"<optimize>", 0xE5C8},
    {"<export>", 0xE2C4},
    {"<link>", 0xE157},
    {"<link_off>", 0xE16F},
    {"<sync>", 0xE627},
    {"<sync_disabled>", 0xE628},
    {"<check_box>", 0xE834},
    {"<check_box_outline_blank>", 0xE835},
    {"<timer>", 0xE425},
    {"<last_page>", 0xE5DD},
    {"<restart>", 0xF053},
    {"<flash_on>", 0xE3E7},
    {"<flash_off>", 0xE3E6},
    {"<layers>", 0xE53B},
    {"<layers_clear>", 0xE53C},
    {"<tune>", 0xE429},
    {"<graphic_eq>", 0xE1B8},
    {"<fullscreen>", 0xE5D0},
    {"<fullscreen_exit>", 0xE5D1},
    {"<expand_less>", 0xE5CF},
    {"<expand_more>", 0xE5CE},
    {"<lock>", 0xE897},
    {"<lock_open>", 0xE898},
    {"<visibility>", 0xE8F4},
    {"<search>", 0xE8B6},
};

TEST(LoudnessIconGlyph, EveryTagGivesItsOneGlyph)
{
    ASSERT_EQ(std::size(tagTable), 35u);
    for (const auto& row : tagTable)
    {
        const auto glyph = getIconGlyph(row.tag);
        ASSERT_EQ(glyph.length(), 1) << row.tag;
        EXPECT_EQ(glyph[0], row.codePoint) << row.tag;
    }
}

TEST(LoudnessIconGlyph, OtherTextsPassThroughUnchanged)
{
    for (const char* text : {"<Link>", "<EDIT>", "edit", "<edit", "edit>", "", "<>", "<edit> ", "Open file ..."})
        EXPECT_EQ(getIconGlyph(text), juce::String(text)) << "'" << text << "'";
}

TEST(LoudnessIconGlyph, SharedAndCrossedGlyphs)
{
    EXPECT_EQ(getIconGlyph("<next>"), getIconGlyph("<optimize>"));
    EXPECT_EQ(getIconGlyph("<reset>"), getIconGlyph("<restart>"));
    // The expand tags show the chevron of the opposite name.
    EXPECT_EQ(getIconGlyph("<expand_less>")[0], 0xE5CF);
    EXPECT_EQ(getIconGlyph("<expand_more>")[0], 0xE5CE);
}
} // namespace
