// The preset browser's items and placement, and loading through it on a hosted processor.

#include "qel_loudness/editor/LoudnessPresetBrowser.h"
#include "qel_loudness/engine/Loudness.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

namespace
{
using Item = PluginCatalogBrowser::Item;

// An entry's id is its one-based position in the list, so the first entry becomes "1". The seven
// entries cover one rule each: the user flag, missing or empty fields, stray spaces and values of
// the wrong type.
TEST(LoudnessPresetBrowser, ItemsFromEntries)
{
    const auto presets = juce::JSON::parse(R"([
        {"name": "Full Reset", "category": "Utility", "categoryOrder": 1},
        {"name": "Mine", "user": true, "category": " Mixing ", "categoryOrder": 5},
        {"name": "Mine too", "user": true},
        {"name": "", "category": "Metering", "categoryOrder": "20 steps"},
        {"name": "Plain"},
        {"name": "Tagged", "tags": ["loud", " loud ", "", "soft"], "description": "  two tags  ",
         "categoryOrder": 7.9},
        {"name": "Odd order", "categoryOrder": "none", "tags": "not a list"}
    ])");
    struct Expected
    {
        const char* id;
        const char* title;
        const char* category;
        const char* subtitle;
        const char* tags;
        int order;
        bool current;
    };
    // A user entry goes into "User" with order -1000, whatever order it names, and its own
    // category moves, trimmed, to the subtitle. An empty name is built from the position, as in
    // "Preset 4". The order "20 steps" counts as 20, 7.9 is cut to 7, "none" gives 0 and a missing
    // order gives 100000. Tags are trimmed and lose blanks and repeats, and tags that are no list
    // give an empty text.
    const Expected expected[] = {
        {"1", "Full Reset", "Utility", "Utility", "", 1, false},
        {"2", "Mine", "User", "Mixing", "", -1000, true},
        {"3", "Mine too", "User", "User", "", -1000, false},
        {"4", "Preset 4", "Metering", "Metering", "", 20, false},
        {"5", "Plain", "Uncategorized", "Uncategorized", "", 100000, false},
        {"6", "Tagged", "Uncategorized", "Uncategorized", "loud, soft", 7, false},
        {"7", "Odd order", "Uncategorized", "Uncategorized", "", 0, false},
    };
    // The 2 is the id to mark as current, so "Mine" at index 1 is the one expected with the flag
    // set.
    const auto items = LoudnessPresetBrowser::buildItems(presets, 2);
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ(items[i].id, e.id);
        EXPECT_EQ(items[i].title, e.title) << e.id;
        EXPECT_EQ(items[i].category, e.category) << e.id;
        EXPECT_EQ(items[i].subtitle, e.subtitle) << e.id;
        EXPECT_EQ(items[i].tags, e.tags) << e.id;
        EXPECT_EQ(items[i].order, e.order) << e.id;
        EXPECT_EQ(items[i].current, e.current) << e.id;
    }
    EXPECT_EQ(items[5].description, "two tags");
    EXPECT_TRUE(LoudnessPresetBrowser::buildItems(juce::var(), 1).empty());
}

TEST(LoudnessPresetBrowser, PopupGoesBelowTheButtonOrAboveAndStaysInside)
{
    struct Case
    {
        juce::Rectangle<int> button;
        int width, height;
        juce::Rectangle<int> popup;
    };
    // The popup keeps 4 px from the button and 8 px from the editor's edges. Below gives 40 + 22 +
    // 4 = 66; above gives 440 - 4 - 390 = 46, as 466 + 390 would pass the bottom. At the right, x
    // becomes 1024 - 8 - 620 = 396, and a 300 x 200 editor leaves 284 x 184.
    const Case cases[] = {
        {{10, 440, 300, 22}, 1024, 576, {10, 46, 620, 390}},  // no room below: above
        {{10, 40, 300, 22}, 1024, 576, {10, 66, 620, 390}},   // below
        {{700, 40, 300, 22}, 1024, 576, {396, 66, 620, 390}}, // pulled in from the right edge
        {{10, 100, 200, 22}, 300, 200, {8, 8, 284, 184}},     // small editor: clamped to 8
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessPresetBrowser::popupAreaFor(c.button, c.width, c.height), c.popup) << c.button.toString();
}

struct BrowserTest : ::testing::Test, testsupport::HostedEditor
{
    BrowserTest() : HostedEditor(1024, 576) {}
};

TEST_F(BrowserTest, OpensUnderTheButtonAndLoadsThroughThePresetBox)
{
    auto& browser = *standard().getPresetBrowser();
    EXPECT_FALSE(browser.isVisible());
    standard().getPresetBrowserButton()->triggerClick();
    // triggerClick posts the click as a message, so the browser opens only once the message loop
    // has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    ASSERT_TRUE(browser.isVisible());
    EXPECT_EQ(browser.getBounds(), standard().getLocalBounds());
    EXPECT_EQ(browser.getOptions().title, "Presets");
    EXPECT_EQ(browser.getItems().size(), static_cast<size_t>(standard().getPresetComboBox()->getNumItems()));
    EXPECT_FALSE(browser.getLoadRangesToggle().isVisible());
    EXPECT_TRUE(browser.getResetOnLoadToggle().isVisible());

    auto& box = *standard().getPresetComboBox();
    // Stepping starts from the box's selection, so the first item is picked to make index 1 the
    // known result of one step.
    standard().selectPresetById(box.getItemId(0));
    browser.loadNextPreset();
    EXPECT_EQ(box.getSelectedItemIndex(), 1);
    EXPECT_TRUE(browser.isVisible()) << "next leaves it open";
    // The full reset is the entry with id 1, and unlike a step to the next preset it closes the
    // browser.
    browser.loadFullReset();
    EXPECT_EQ(box.getSelectedId(), 1);
    EXPECT_FALSE(browser.isVisible());
}
} // namespace
