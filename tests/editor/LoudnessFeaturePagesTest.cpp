/*
 * Builds a real processor and editor, then checks the feature pages through them. Tests write
 * parameters to the engine's store, run a page set-up or show a feature layout, and read back
 * button glyphs, slider suffixes and group bounds. The store has to be written before the set-up
 * or layout call, since the checks read what that call produced. The editor is created from the
 * processor and has to be destroyed before it.
 */
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/pages/LoudnessFeatureRows.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The layouts of the optional features and their set-up: built through the main GUI as a chosen
// feature layout, measured by their group boxes and rows.
namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Editor = LoudnessAudioProcessorEditor;
using Standard = LoudnessGuiStandard;

// JUCE delivers posted messages and timer callbacks only while the message loop runs, so the
// fixture runs it briefly after creating the editor.
void dispatchMessages(int milliseconds = 40)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

struct FeaturePagesTest : ::testing::Test
{
    // createEditor hands ownership to the caller, so the pointer goes straight into the
    // unique_ptr. The cast gives null for another editor type, and the accessors below do not test
    // for that.
    FeaturePagesTest()
    {
        editor.reset(dynamic_cast<Editor*>(processor.createEditor()));
        dispatchMessages();
    }

    ~FeaturePagesTest() override { editor.reset(); }

    Standard& standard() { return editor->getMainGui()->getStandard(); }
    LoudnessFeatureRows& rows() { return *standard().getFeatureRows(); }
    juce::Rectangle<int> groupBounds(const char* title) { return standard().getGroup(title, {})->getBounds(); }

    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    // A reference into the processor, so it must stay declared after it: members are initialised
    // in declaration order.
    Loudness& store = processor.getEngine();
    std::unique_ptr<Editor> editor;
};

// Every kind the limiting set-up can choose from. The order here is not the tab order, so the
// expected positions below cannot be read off this array.
constexpr int enableKinds[] = {B::enableMomentary, B::enableShortTerm, B::enableRMS,
                               B::enableTruePeak,  B::enablePeak,      B::enableIntegrated};

TEST_F(FeaturePagesTest, LimitingSetupSelectsTheLastEnabledKindInTabOrder)
{
    // Tab order: Integrated, Short term, Momentary, RMS, Peak, True Peak.
    const struct
    {
        const char* name;
        std::vector<int> enabled;
        // Zero-based place in the tab order, or -1 when no kind is enabled. RMS (3) with Short
        // term (1) gives 3, whatever order they were enabled in.
        int position;
    } cases[] = {{"none", {}, -1},
                 {"Momentary", {B::enableMomentary}, 2},
                 {"Integrated and Peak", {B::enableIntegrated, B::enablePeak}, 4},
                 {"Short term and RMS", {B::enableRMS, B::enableShortTerm}, 3},
                 {"all six", {std::begin(enableKinds), std::end(enableKinds)}, 5}};
    for (const auto& c : cases)
    {
        // The cases share one store, so the switches of the previous case, or the defaults before
        // the first, are cleared here.
        for (const int kind : enableKinds)
            store.setBool(kind, false, true);
        for (const int kind : c.enabled)
            store.setBool(kind, true, true);
        EXPECT_EQ(rows().setupPageLimiting(), c.position) << c.name;
    }
}

TEST_F(FeaturePagesTest, LimitingSetupLabelsTheSlidersAndLinksTheButtons)
{
    store.setBool(B::channelLinkShortTerm, false, true);
    store.setBool(B::thresholdLinkTruePeak, true, true);
    rows().setupPageLimiting();
    auto& gui = standard();
    auto* channel = gui.getBoolParamIconButton(B::channelLinkShortTerm, "<link_off>", "channel");
    auto* threshold = gui.getBoolParamIconButton(B::thresholdLinkTruePeak, "<sync_disabled>", "threshold");
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(threshold, nullptr);
    // The glyph follows the stored value, not the name passed to the getter: the threshold link is
    // on and shows "<sync>" although "<sync_disabled>" was asked for.
    EXPECT_EQ(channel->getButtonText(), getIconGlyph("<link_off>"));
    EXPECT_EQ(threshold->getButtonText(), getIconGlyph("<sync>"));
    EXPECT_EQ(channel->getTooltip(), juce::String::fromUTF8(PluginParams::getBoolDescription(B::channelLinkShortTerm)));
    // Calling onClick directly runs the handler at once, with no mouse event or message loop. Each
    // call flips the stored value.
    channel->onClick();
    EXPECT_TRUE(store.getBool(B::channelLinkShortTerm));
    channel->onClick();
    EXPECT_FALSE(store.getBool(B::channelLinkShortTerm));
    threshold->onClick();
    EXPECT_FALSE(store.getBool(B::thresholdLinkTruePeak));

    // Units of the kind's own loudness type; the attack in milliseconds.
    const struct
    {
        int floatIndex;
        const char* suffix;
    } sliders[] = {{F::limiterThresholdTruePeak, " dBTP"}, {F::limiterCeilingPeak, " dBFS"},
                   {F::limiterCeilingIntegrated, " LUFS"}, {F::limiterAttackRMS, " ms"}};
    // A slider the product does not create comes back null and is skipped.
    for (const auto& s : sliders)
        if (auto* slider = gui.getComponents().getSlider(s.floatIndex))
            EXPECT_EQ(slider->getTextValueSuffix(), s.suffix) << PluginParams::getFloatKey(s.floatIndex);

    store.setBool(B::thresholdLink, false, true);
    rows().setupPageLimiter();
    auto* single = gui.getBoolParamIconButton(B::thresholdLink, "<sync_disabled>", "");
    EXPECT_EQ(single->getButtonText(), getIconGlyph("<sync_disabled>"));
    single->onClick();
    EXPECT_TRUE(store.getBool(B::thresholdLink));
}

TEST_F(FeaturePagesTest, TimingRowKeepsTheRoomOfTheAbsentToggles)
{
    // This product has neither toggle: the box takes what their two 60-px places and the two
    // 5-px gaps leave.
    auto& row = rows().getRowTiming();
    ASSERT_EQ(row.items.size(), 5);
    // 400 - 2 * 60 - 2 * 5 leaves 270 for the box, which starts at the row's own x of 10.
    row.performLayout(juce::Rectangle<float>(10.0f, 0.0f, 400.0f, 22.0f));
    auto* box = standard().getComponents().getComboBox(I::timingModeV3);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(10, 0, 270, 22));
    auto& section = rows().getSectionTiming();
    EXPECT_EQ(section.flexDirection, juce::FlexBox::Direction::column);
    ASSERT_EQ(section.items.size(), 1);
    EXPECT_EQ(section.items[0].height, 22.0f);
}

TEST_F(FeaturePagesTest, EveryFeatureLayoutPlacesItsGroups)
{
    // The editor's main GUI is 1024 x 576; each row names a group the layout places and its
    // height (0: only that it is placed), or its width share for the three side-by-side groups.
    struct Group
    {
        const char* title;
        int height;
    };
    const struct
    {
        int layoutId;
        std::vector<Group> groups;
    } cases[] = {{Standard::dynamicsLayout, {{"Presets", 52}, {"Channel mode", 52}, {"Dynamics", 147}}},
                 {Standard::targetsLayout, {{"Presets", 52}, {"Targets", 52}}},
                 {Standard::visualizationOnlyLayout, {}},
                 {Standard::statisticsLayout, {{"Presets", 52}, {"Dynamics", 50}, {"Statistics", 0}}},
                 {Standard::contourLayout, {{"Presets", 52}, {"Channel mode", 52}, {"Contour", 74}}},
                 {Standard::contourDynamicsLayout, {{"Contour", 0}, {"Dynamics", 0}}},
                 {Standard::loudnessWindowLayout, {{"Loudness window", 52}, {"Adaptive window", 78}}},
                 {Standard::limiterLayout, {{"Limiter", 117}}},
                 {Standard::contourChannelLayout, {{"Presets", 52}, {"Channel mode", 52}, {"Contour", 22}}}};
    auto& gui = standard();
    const auto area = gui.getLocalBounds();
    for (const auto& c : cases)
    {
        SCOPED_TRACE("layout " + std::to_string(c.layoutId));
        // The groups are measured right after this call, so the layout has to be complete when it
        // returns, without a run of the message loop.
        gui.showFeatureLayout(c.layoutId);
        EXPECT_EQ(gui.getLayoutId(), c.layoutId);
        EXPECT_EQ(gui.getFeatureLayout(), c.layoutId);
        // The view lies in the "Visualization" group, below the tab bar.
        const auto view = groupBounds("Visualization");
        EXPECT_GE(view.getY(), 27);
        EXPECT_GT(view.getHeight(), 100);
        for (const auto& group : c.groups)
        {
            const auto bounds = groupBounds(group.title);
            EXPECT_TRUE(standard().getGroup(group.title, {})->isVisible()) << group.title;
            EXPECT_TRUE(area.contains(bounds)) << group.title << " " << bounds.toString();
            // One pixel of slack, because flex layout computes in floats while component bounds
            // are whole pixels.
            if (group.height > 0)
                EXPECT_NEAR(bounds.getHeight(), group.height, 1) << group.title;
        }
    }
    // Side by side, the three groups share the width below the preset row equally.
    gui.showFeatureLayout(Standard::contourDynamicsLayout);
    EXPECT_NEAR(groupBounds("Contour").getWidth(), groupBounds("Dynamics").getWidth(), 1);
    EXPECT_NEAR(groupBounds("Contour").getWidth(), groupBounds("Visualization").getWidth(), 1);
    EXPECT_EQ(groupBounds("Contour").getY(), groupBounds("Dynamics").getY());

    // The limiter's rows stand inside its group.
    gui.showFeatureLayout(Standard::limiterLayout);
    // Only the centre has to lie inside, so this checks which group the slider stands in, not its
    // margins.
    if (auto* ceiling = gui.getComponents().getSlider(F::limiterCeiling))
        EXPECT_TRUE(groupBounds("Limiter").contains(ceiling->getBounds().getCentre())) << ceiling->getBounds().toString();

    // No feature layout: the tab's page again.
    gui.showFeatureLayout(0);
    // With a feature layout shown both ids were equal. Now the feature id is 0 while the layout id
    // is 7, that of the current tab's page.
    EXPECT_EQ(gui.getFeatureLayout(), 0);
    EXPECT_EQ(gui.getLayoutId(), 7);
    gui.showFeatureLayout(3);
    EXPECT_EQ(gui.getFeatureLayout(), 0) << "3 is no feature layout";
}

TEST_F(FeaturePagesTest, DynamicsLayoutGrowsByTheLookAheadSectionWithABudget)
{
    auto& gui = standard();
    const struct
    {
        float budget;
        int height;
    } cases[] = {{0.0f, 147}, {512.0f, 199}};
    for (const auto& c : cases)
    {
        store.setInt(I::lookaheadBudgetUnits, 0, true);
        store.setFloat(F::lookaheadBudget, c.budget, true);
        ASSERT_EQ(store.getLookaheadBudget() > 0, c.budget > 0.0f) << c.budget;
        // Both passes show the same layout id, so the call must lay out again even when the id has
        // not changed; otherwise the second height would stay at 147 instead of growing by 52 to
        // 199.
        gui.showFeatureLayout(Standard::dynamicsLayout);
        EXPECT_NEAR(groupBounds("Dynamics").getHeight(), c.height, 1) << c.budget;
    }
}
} // namespace
