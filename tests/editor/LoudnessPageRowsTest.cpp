/*
 * Checks where the loudness editor's pages put their controls, which controls show under a given
 * setting, and what some of them store. A typical test sets parameters, calls build() to lay out
 * one page at a window size, then asks isPlaced() or placedWidgets() where things landed, so
 * settings have to be in place before the build. Without makeRows() the pages are the main GUI's
 * own. After it, build() stacks the group boxes itself and lays out the test's rows in them.
 */
#include "qel_loudness/pages/LoudnessPageRows.h"
#include "qel_common/settings/PluginGlobals.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/editor/LoudnessGuiGeometry.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"
#include "support/EditorFixture.h"
#include "support/HostileAudioHeaders.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Editor = LoudnessAudioProcessorEditor;

using testsupport::dispatchMessages;

// One group box in the stack that build() makes when a test has rows of its own.
struct PageGroup
{
    const char* title;
    float minHeight;
    // Share of the spare height. At 0 the box keeps minHeight; above 0 it starts from minHeight
    // and grows.
    float flex;
};

// build() casts these to int for setMainTab(), so their order has to match the order of the main
// GUI's tabs.
enum class Page
{
    spectrum,
    visualization,
    theme,
    settings,
    update,
    about
};

// The group boxes of each page under the 27-px tab bar and its 8-px gap, as the page frame stacks
// them (the Spectrum page has its "Presets" / "Channel mode" row first).
std::vector<PageGroup> groupsOf(Page page)
{
    // Each page has one growing box, its first, which takes what the others leave. At a height of
    // 576 px the Spectrum page spends 35 + 56 + 8 px above the groups and 26 px on "Spectrum" with
    // its margins, so "Visualization" gets 447 px and 4 px of margin.
    switch (page)
    {
        case Page::spectrum: return {{"Visualization", 26.0f, 1.0f}, {"Spectrum", 22.0f, 0.0f}};
        case Page::visualization:
            return {{"Visualization", 0.0f, 1.0f}, {"Visualizer", 182.0f, 0.0f}, {"History", 52.0f, 0.0f}};
        case Page::theme: return {{"Visualization", 0.0f, 1.0f}, {"Colors", 169.0f, 0.0f}, {"Textures", 130.0f, 0.0f}};
        case Page::settings:
            return {{"Visualization", 0.0f, 1.0f}, {"General", 78.0f, 0.0f}, {"Latency", 110.5f, 0.0f}};
        case Page::update: return {{"Update", 0.0f, 1.0f}};
        case Page::about: return {{"About", 0.0f, 1.0f}};
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return {};
}

// Hosts the editor and reaches its pages in two ways: through the main GUI's own rows, or through
// rows made by makeRows(). rows() and build() switch over as soon as custom is set, so a test
// calls makeRows() before the first build it wants to measure.
struct PageRowsTest : ::testing::Test, testsupport::HostedEditor
{
    // The test's rows go before the stand-in table they may show.
    ~PageRowsTest() override { custom.reset(); }

    // Rows of their own beside the main GUI's (a host kind, a stand-in table, test actions); the
    // builds then lay out only those rows in a frame of the test's.
    void makeRows(LoudnessHostKind kind)
    {
        // Destroys the old rows before the new ones exist. Assignment alone would build the new
        // object first, and for a moment two sets would work on the same GUI and controls.
        custom.reset();
        custom = std::make_unique<LoudnessPageRows>(standard(), controls(), store, kind);
        // The Apply and Discard buttons belong to the main GUI; the new rows are handed pointers
        // to them so that they can place them.
        LoudnessPageControls owned;
        owned.applyButton = standard().getApplyButton();
        owned.discardButton = standard().getDiscardButton();
        custom->setControls(owned);
    }

    // The rows under test: the test's own once makeRows() has run, otherwise the main GUI's.
    LoudnessPageRows& rows() { return custom != nullptr ? *custom : *standard().getPageRows(); }

    // The main GUI's page of that tab at the window's size; with rows of the test's own, no page
    // of the main GUI but the page's groups stacked as the page frame does, then those rows.
    void build(Page page, juce::Rectangle<int> window = {0, 0, 1024, 576})
    {
        editor->setSize(window.getWidth(), window.getHeight());
        dispatchMessages(10);
        if (custom == nullptr)
        {
            // With no rows of the test's own, choosing the tab is the whole build; the code below
            // would lay out the same boxes a second time.
            standard().setMainTab(static_cast<int>(page));
            return;
        }
        // Takes the main GUI off its pages first, so that what is placed afterwards comes from the
        // test's rows.
        standard().setMainTab(noPage);
        // Boxes shown by an earlier build would stay visible, so all twelve are hidden and the
        // wanted ones shown again below.
        for (const char* title : {"Visualization", "Spectrum", "Visualizer", "History", "Colors", "Textures", "General",
                                  "Latency", "Update", "About", "Presets", "Channel mode"})
            standard().getGroup(title, {})->setVisible(false);

        juce::FlexBox column;
        column.flexDirection = juce::FlexBox::Direction::column;
        // The 27-px tab bar and its 8-px gap, 35 px in all.
        column.items.add(juce::FlexItem().withHeight(35.0f));
        // Declared outside the if because the column's item refers to this box until
        // performLayout() runs.
        juce::FlexBox presetRow;
        if (page == Page::spectrum)
        {
            for (const char* title : {"Presets", "Channel mode"})
            {
                auto* group = standard().getGroup(title, {});
                group->setVisible(true);
                presetRow.items.add(juce::FlexItem(*group).withMinHeight(52.0f).withFlex(1.0f));
            }
            column.items.add(juce::FlexItem(presetRow).withMinHeight(52.0f).withMargin(2.0f));
            column.items.add(juce::FlexItem().withHeight(8.0f));
        }
        for (const auto& group : groupsOf(page))
        {
            auto* box = standard().getGroup(group.title, {});
            // The "Visualization" and "Spectrum" boxes stay hidden but still get their bounds from
            // the layout, so positions can be measured against them.
            box->setVisible(juce::String(group.title) != "Visualization" && juce::String(group.title) != "Spectrum");
            auto item = juce::FlexItem(*box).withMinHeight(group.minHeight).withMargin(2.0f);
            column.items.add(group.flex > 0.0f ? item.withFlex(group.flex) : item);
        }
        // Has to come before the layoutSections calls: they fill the groups, whose bounds are set
        // here.
        column.performLayout(standard().getLocalBounds().toFloat());

        auto& tested = rows();
        switch (page)
        {
            case Page::spectrum: tested.layoutSectionsSpectrum(false); break;
            case Page::visualization: tested.layoutSectionsVisualization(); break;
            case Page::theme: tested.layoutSectionsTheme(); break;
            case Page::settings: tested.layoutSectionsSettings(); break;
            case Page::update: tested.layoutSectionsUpdate(&updateTable, [this] { ++checks; }); break;
            case Page::about: tested.layoutSectionsAbout(); break;
        }
    }

    // Visibility alone is not enough, as a widget can be visible yet parked outside the page or
    // have empty bounds. A null pointer counts as not placed, so a lookup that finds nothing can
    // be passed straight in.
    static bool isPlaced(const juce::Component* component)
    {
        return component != nullptr && component->isVisible()
               && !LoudnessGuiGeometry::isParked(component->getPosition()) && !component->getBounds().isEmpty();
    }

    // The widgets a page build placed: visible, not parked, not a group box or the display.
    std::vector<juce::Component*> placedWidgets()
    {
        std::vector<juce::Component*> placed;
        auto* visualization = standard().getVisualizationComponent();
        // Looks at direct children only; anything nested in another component is judged through
        // its parent.
        for (auto* child : standard().getChildren())
        {
            if (!isPlaced(child) || dynamic_cast<juce::GroupComponent*>(child) != nullptr
                || child == static_cast<juce::Component*>(visualization))
                continue;
            // The peak meter belongs to the display, so it is left out of the overlap check as the
            // display is.
            if (visualization != nullptr && child == &visualization->getPeakMeter())
                continue;
            placed.push_back(child);
        }
        return placed;
    }

    // An index that matches none of the pages, so setMainTab() leaves no main GUI page in the way
    // of the test's rows.
    static constexpr int noPage = 99;
    // Null until makeRows() is called. It is declared before updateTable, so implicit destruction
    // would take the table first; the destructor resets it by hand for that reason.
    std::unique_ptr<LoudnessPageRows> custom;
    juce::Component updateTable;
    // Clicks on the update button, summed over the builds of one test.
    int checks = 0;
};

// A page with the parameter indices that need a control on it, split by type because each type has
// its own lookup: slider, combo box or button.
struct PageCase
{
    Page page;
    const char* name;
    std::vector<int> floats, ints, bools;
};

// The parameters a user changes on the pages (the menus over the display hold the others).
const std::vector<PageCase>& pageCases()
{
    // Where a row changes with its unit, the list holds the slider of one unit: historyLengthSecs
    // stands for the history row, and the test selects that unit first. The block size row is
    // listed through its units box alone, since its sliders are covered by the unit test.
    static const std::vector<PageCase> cases = {
        {Page::spectrum, "Spectrum", {}, {I::channelMode}, {B::sidechain, B::resetOnPlay, B::liveMonitoring}},
        {Page::visualization,
         "Visualization",
         {F::bucketSize, F::deltaX, F::deltaY, F::deltaT, F::shaderParam1, F::shaderParam2, F::shaderParam3,
          F::panelParam1, F::panelParam2, F::panelParam3, F::historyLengthSecs},
         {I::deltaFieldType, I::historyLengthUnitsV2},
         {B::milkMode, B::barMode, B::histogramHold, B::deltaField}},
        {Page::theme,
         "Theme",
         {F::sourceR, F::sourceG, F::sourceB, F::normalR, F::normalG, F::normalB, F::targetR, F::targetG, F::targetB,
          F::outputR, F::outputG, F::outputB},
         {},
         {}},
        {Page::settings, "Settings", {F::bpm}, {I::blockSizeUnits}, {B::hostBPM, B::delayCompensation}},
    };
    return cases;
}

// Builds four pages at two window sizes and looks up each listed parameter's control. A control
// passes if it is placed and its bounds lie wholly within the GUI.
TEST_F(PageRowsTest, EveryPageParameterHasAVisibleControlInsideTheWindowAtEverySize)
{
    // Unit index 1 is seconds, the unit whose slider pageCases() lists; with another unit
    // historyLengthSecs would be hidden and the test would fail.
    store.setInt(I::historyLengthUnitsV2, 1, false);
    dispatchMessages();
    for (const auto window : {juce::Rectangle<int>(0, 0, 1024, 576), juce::Rectangle<int>(0, 0, 1600, 900)})
        for (const auto& c : pageCases())
        {
            build(c.page, window);
            const auto inside = [&](juce::Component* component) {
                return isPlaced(component) && standard().getLocalBounds().contains(component->getBounds());
            };
            for (int index : c.floats)
                EXPECT_TRUE(inside(controls().getSlider(index)))
                    << c.name << " float " << PluginParams::getFloatLabel(index) << " at " << window.toString();
            for (int index : c.ints)
                EXPECT_TRUE(inside(controls().getComboBox(index))) << c.name << " int " << index;
            for (int index : c.bools)
                EXPECT_TRUE(inside(controls().getButton(index)))
                    << c.name << " bool " << PluginParams::getBoolLabel(index) << " at " << window.toString();
        }
}

// Puts the rows into their fullest state, then compares the widgets of each page pair by pair.
// Widgets that merely touch pass, as rectangles sharing an edge do not intersect.
TEST_F(PageRowsTest, NoTwoWidgetsOfAPageOverlapAndAllStayInTheWindow)
{
    // The beats rows, the spectral histogram's buttons and both range-strip groups hold the most
    // items.
    store.setInt(I::rasterType, 1, false);
    // Window type 4 brings up the Kaiser slider and manualRange the two loudness limits, so both
    // parts of the strip over the display are present.
    store.setInt(I::fftWindowType, 4, false);
    store.manualRange = true;
    // Index 3 here and index 2 for the block size are the beats units, which show two sliders
    // instead of one. Channel mode 1 adds the channel box.
    store.setInt(I::historyLengthUnitsV2, 3, false);
    store.setInt(I::blockSizeUnits, 2, false);
    store.setInt(I::channelMode, 1, false);
    dispatchMessages();
    const juce::Rectangle<int> window(0, 0, 1024, 576);
    for (const Page page :
         {Page::spectrum, Page::visualization, Page::theme, Page::settings, Page::update, Page::about})
    {
        build(page, window);
        const auto placed = placedWidgets();
        // Keeps the test from passing on an empty page, where the loops below would have nothing
        // to check.
        EXPECT_GE(placed.size(), 2u) << static_cast<int>(page);
        for (std::size_t a = 0; a < placed.size(); ++a)
        {
            EXPECT_TRUE(standard().getLocalBounds().contains(placed[a]->getBounds()))
                << static_cast<int>(page) << " " << placed[a]->getName() << " " << placed[a]->getBounds().toString();
            // A squeezed flex layout can leave a widget a few pixels wide, which overlaps nothing
            // and would slip through the other checks.
            EXPECT_GE(placed[a]->getWidth(), 8) << static_cast<int>(page) << " " << placed[a]->getName();
            // Starts at a + 1, so each pair is compared once and no widget with itself.
            for (std::size_t b = a + 1; b < placed.size(); ++b)
                EXPECT_FALSE(placed[a]->getBounds().intersects(placed[b]->getBounds()))
                    << "page " << static_cast<int>(page) << ": " << placed[a]->getName() << " "
                    << placed[a]->getBounds().toString() << " / " << placed[b]->getName() << " "
                    << placed[b]->getBounds().toString();
        }
    }
}

TEST_F(PageRowsTest, ButtonsOverTheDisplayFollowRasterPageAndWindow)
{
    // hold and layers say whether that button is expected over the display for the page and raster
    // type.
    struct Case
    {
        Page page;
        int raster;
        bool hold, layers;
    };
    const Case cases[] = {
        {Page::spectrum, 0, false, false},
        {Page::spectrum, 1, true, true},
        {Page::visualization, 1, false, true}, // never the hold toggle on the Visualization page
        {Page::settings, 1, true, true},
    };
    auto& gui = standard();
    for (const auto& c : cases)
    {
        store.setInt(I::rasterType, c.raster, false);
        build(c.page);
        auto* hold = controls().getButton(B::histogramHold);
        // Being placed is not enough here, since the Visualization page has the same toggle in its
        // own rows. It counts as over the display only if its top is less than 20 px below the top
        // of the display's group.
        EXPECT_EQ(isPlaced(hold) && hold->getY() < gui.getGroup("Visualization", {})->getY() + 20, c.hold)
            << static_cast<int>(c.page) << " raster " << c.raster;
        EXPECT_EQ(isPlaced(gui.getTextButton("<layers>", "viz")), c.layers);
        // These three are expected in each case, whatever the raster type. The casts give the list
        // one element type.
        for (auto* always : {static_cast<juce::Component*>(gui.getTextButton("<graphic_eq>", "fft")),
                             static_cast<juce::Component*>(gui.getTextButton("<settings>", "viz")),
                             static_cast<juce::Component*>(controls().getComboBox(I::fftScaleTypeV2))})
        {
            // Stops the test here, because the position checks below mean nothing for a widget
            // that is not placed.
            ASSERT_TRUE(isPlaced(always)) << always->getName();
            // In the title band of the display's group, right of its middle.
            EXPECT_LT(always->getY(), gui.getGroup("Visualization", {})->getY() + 20);
            EXPECT_GT(always->getX(), gui.getWidth() / 2);
        }
    }
    // The last case left raster type 1, which shows the buttons on other pages, so their absence
    // here comes from the page.
    build(Page::about);
    EXPECT_FALSE(isPlaced(gui.getTextButton("<graphic_eq>", "fft"))) << "no display, no buttons";
}

// Covers the four combinations of manual range and Kaiser window through a page build, then calls
// setupVizRangeRow() directly to measure how much of the area it takes.
TEST_F(PageRowsTest, RangeStripTakesTheTopOfTheDisplayOnlyWhenAsked)
{
    struct Case
    {
        bool manual;
        int window;
        bool range, kaiser;
    };
    const Case cases[] = {{false, 0, false, false},
                          {false, 4, false, true},
                          {true, 0, true, false},
                          {true, 4, true, true}};
    for (const auto& c : cases)
    {
        store.manualRange = c.manual;
        store.setInt(I::fftWindowType, c.window, false);
        build(Page::spectrum);
        EXPECT_EQ(isPlaced(controls().getSlider(F::loudnessMin)), c.range);
        EXPECT_EQ(isPlaced(controls().getSlider(F::loudnessMax)), c.range);
        EXPECT_EQ(isPlaced(controls().getSlider(F::kaiserBeta)), c.kaiser);
        // With both groups in the strip, the range sliders come first and the Kaiser slider starts
        // to the right of them.
        if (c.range && c.kaiser)
        {
            EXPECT_LT(controls().getSlider(F::loudnessMax)->getRight(), controls().getSlider(F::kaiserBeta)->getX());
        }
    }

    // The strip leaves the area below it; a 20-px area gives all of itself.
    store.manualRange = false;
    store.setInt(I::fftWindowType, 0, false);
    // Passed by reference and cut down by the call. The first call leaves it as it was, so the
    // second starts from the same rectangle: the strip takes all 20 px, the top moves from 100 to
    // 120 and the height drops to 0.
    juce::Rectangle<float> area(10.0f, 100.0f, 300.0f, 20.0f);
    rows().setupVizRangeRow(area, false);
    EXPECT_EQ(area, juce::Rectangle<float>(10.0f, 100.0f, 300.0f, 20.0f)) << "neither asked: unchanged";
    store.setInt(I::fftWindowType, 4, false);
    rows().setupVizRangeRow(area, false);
    EXPECT_EQ(area, juce::Rectangle<float>(10.0f, 120.0f, 300.0f, 0.0f));
    // The old top was 100: 100 - 6 + 2 = 96.
    EXPECT_EQ(controls().getSlider(F::kaiserBeta)->getY(), 96) << "6 px above the old top, inside a 2-px margin";
}

// Selects a unit in the box, rebuilds, and checks that the unit's sliders are placed and others
// are not. Seconds, index 1 of the history row, is covered by the test of all page parameters.
TEST_F(PageRowsTest, UnitRowsShowTheSlidersOfTheSelectedUnit)
{
    struct Case
    {
        int unitsParam;
        int unit;
        Page page;
        // hidden names sliders of other units, not in each case all of them.
        std::vector<int> shown, hidden;
    };
    const Case cases[] = {
        {I::historyLengthUnitsV2,
         0,
         Page::visualization,
         {F::historyLength},
         {F::historyLengthSecs, F::historyLengthMins, F::historyLengthBeatsNum, F::historyLengthBeatsDen}},
        {I::historyLengthUnitsV2,
         2,
         Page::visualization,
         {F::historyLengthMins},
         {F::historyLength, F::historyLengthSecs}},
        {I::historyLengthUnitsV2,
         3,
         Page::visualization,
         {F::historyLengthBeatsNum, F::historyLengthBeatsDen},
         {F::historyLength, F::historyLengthMins}},
        {I::blockSizeUnits, 0, Page::settings, {F::blockSize}, {F::blockSizeMs, F::blockSizeBeatsNum}},
        {I::blockSizeUnits, 1, Page::settings, {F::blockSizeMs}, {F::blockSize, F::blockSizeBeatsDen}},
        {I::blockSizeUnits,
         2,
         Page::settings,
         {F::blockSizeBeatsNum, F::blockSizeBeatsDen},
         {F::blockSize, F::blockSizeMs}},
    };
    for (const auto& c : cases)
    {
        // Sets the box without notifying its listeners, so the row has to take its unit from the
        // box's selection when it is laid out.
        controls().getComboBox(c.unitsParam)->setSelectedItemIndex(c.unit, juce::dontSendNotification);
        build(c.page);
        for (int index : c.shown)
            EXPECT_TRUE(isPlaced(controls().getSlider(index))) << c.unitsParam << "/" << c.unit << " float " << index;
        for (int index : c.hidden)
            EXPECT_FALSE(isPlaced(controls().getSlider(index))) << c.unitsParam << "/" << c.unit << " float " << index;
        EXPECT_TRUE(isPlaced(controls().getComboBox(c.unitsParam)));
    }

    // No unit selected: the row holds only its units box, at its fixed width.
    controls().getComboBox(I::blockSizeUnits)->setSelectedId(0, juce::dontSendNotification);
    build(Page::settings);
    EXPECT_EQ(controls().getComboBox(I::blockSizeUnits)->getWidth(), 250);
    for (int index : {F::blockSize, F::blockSizeMs, F::blockSizeBeatsNum})
        EXPECT_FALSE(isPlaced(controls().getSlider(index)));
}

// The fraction is dropped, not rounded: 1023.9 reads "1023", where rounding would give "1024".
TEST_F(PageRowsTest, SampleBlockSizeIsShownWithoutItsFraction)
{
    // Index 0 is the unit whose row shows this slider.
    controls().getComboBox(I::blockSizeUnits)->setSelectedItemIndex(0, juce::dontSendNotification);
    build(Page::settings);
    auto* slider = controls().getSlider(F::blockSize);
    EXPECT_EQ(slider->getTextFromValue(1023.9), "1023");
    EXPECT_EQ(slider->getTextFromValue(32.0), "32");
}

// Toggles that need a host are left out for the standalone kind, and the badge for the other kind.
// Live monitoring is expected for all three, which shows that the row itself is still laid out.
TEST_F(PageRowsTest, HostKindDecidesTheHostOnlyTogglesAndTheBadge)
{
    struct Case
    {
        LoudnessHostKind kind;
        bool hostToggles;
        bool badge;
    };
    for (const Case c : {Case{LoudnessHostKind::pluginFormat, true, true},
                         Case{LoudnessHostKind::standalone, false, true}, Case{LoudnessHostKind::other, true, false}})
    {
        // The host kind is given at construction, so each case needs new rows.
        makeRows(c.kind);
        build(Page::settings);
        EXPECT_EQ(isPlaced(controls().getButton(B::hostBPM)), c.hostToggles);
        EXPECT_EQ(isPlaced(controls().getButton(B::delayCompensation)), c.hostToggles);
        build(Page::spectrum);
        EXPECT_EQ(isPlaced(controls().getButton(B::sidechain)), c.hostToggles);
        EXPECT_EQ(isPlaced(controls().getButton(B::resetOnPlay)), c.hostToggles);
        EXPECT_TRUE(isPlaced(controls().getButton(B::liveMonitoring)));
        build(Page::about);
        EXPECT_TRUE(isPlaced(&rows().getLogo()));
        // No badge object and a badge that is not placed both count as no badge.
        EXPECT_EQ(rows().getBadge() != nullptr && isPlaced(rows().getBadge()), c.badge);
    }
}

// The slider is locked while the host sets the tempo. Running true before false also shows that a
// later build enables it again.
TEST_F(PageRowsTest, HostTempoDisablesTheTempoSlider)
{
    for (const bool hostTempo : {true, false})
    {
        store.setBool(B::hostBPM, hostTempo, false);
        build(Page::settings);
        EXPECT_EQ(controls().getSlider(F::bpm)->isEnabled(), !hostTempo);
    }
}

// The buttons keep their 160-px width and sit at the right end of the "Latency" group, Discard to
// the left of Apply.
TEST_F(PageRowsTest, ApplyRowPushesDiscardThenApplyToTheRightEdge)
{
    build(Page::settings);
    auto* discard = standard().getDiscardButton();
    auto* apply = standard().getApplyButton();
    ASSERT_TRUE(isPlaced(discard) && isPlaced(apply));
    EXPECT_LT(discard->getRight(), apply->getX());
    const auto latency = standard().getGroupContentBoundsTall("Latency");
    // 2 px of row margin and 2 px of button margin make the 4; the 1-px tolerance allows for
    // rounding to whole pixels.
    EXPECT_NEAR(apply->getRight(), latency.getRight() - 4.0f, 1.0f); // row and button margins
    EXPECT_EQ(apply->getWidth(), 160);
    EXPECT_EQ(discard->getWidth(), 160);
}

// Item ids are the channel index plus 1, as JUCE keeps id 0 for no selection. The box clamps what
// it shows but leaves the stored index alone until the user picks an item.
TEST_F(PageRowsTest, ChannelBoxNamesChannelsAndWritesTheIndex)
{
    processor.setPlayConfigDetails(2, 2, 48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    store.setHostChannelLayout(juce::AudioChannelSet::stereo());
    // Past the end on purpose: with two channels, index 7 is shown as index 1, which is id 2.
    store.setInt(I::channelIndex, 7, false);
    rows().updateChannelComboBox();
    auto& box = rows().getChannelComboBox();
    ASSERT_EQ(box.getNumItems(), 2);
    EXPECT_EQ(box.getItemText(0), "Left");
    EXPECT_EQ(box.getItemText(1), "Right");
    EXPECT_EQ(box.getItemId(1), 2);
    EXPECT_EQ(box.getSelectedId(), 2) << "an index past the last channel selects the last";
    EXPECT_EQ(store.getInt(I::channelIndex), 7) << "showing never writes";

    // Starts from index 1, so that a stored 0 afterwards can only come from the box. The
    // synchronous notification makes the write happen before the next line reads it.
    store.setInt(I::channelIndex, 1, false);
    box.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(store.getInt(I::channelIndex), 0);
    processor.releaseResources();
}

// A loaded file re-prepares the engine for its own channels while the host's bus stays stereo:
// the box names the file's channels by the speakers its WAV mask names, a channel it names none
// for by its number, and after the file is closed the host's channels again.
TEST_F(PageRowsTest, ChannelBoxNamesTheSpeakersOfALoadedFile)
{
    PluginInlineFileJobUi ui;
    processor.setFileJobUi(&ui);
    processor.setPlayConfigDetails(2, 2, 48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
    store.setHostChannelLayout(juce::AudioChannelSet::stereo());
    const auto folder = testsupport::uniqueTempFolder("qel-channel-box");
    ASSERT_TRUE(folder.createDirectory());

    // A file to load and the item texts expected for it, in channel order. mask is the speaker
    // mask written to the WAV header, one bit for each named speaker.
    struct Row
    {
        const char* what;
        std::uint16_t channels;
        std::uint32_t mask;
        std::vector<juce::String> items;
    };
    // The third row is the mixed case: 0x37 has five bits set for six channels, so the first five
    // get names and the last its number, "6". A mask of 0 names none, and all sixteen are
    // numbered.
    const Row files[] = {
        {"7.1",
         8,
         0x63f,
         {"Left", "Right", "Centre", "LFE", "Left Surround", "Right Surround", "Left Surround Side",
          "Right Surround Side"}},
        {"5.1 with sides", 6, 0x60f, {"Left", "Right", "Centre", "LFE", "Left Surround Side", "Right Surround Side"}},
        {"six channels, five named", 6, 0x37, {"Left", "Right", "Centre", "Left Surround", "Right Surround", "6"}},
        {"sixteen unnamed channels",
         16,
         0x0,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
    };
    for (const auto& row : files)
    {
        hostile::Wav spec;
        spec.channels = row.channels;
        spec.extensible = true;
        spec.channelMask = row.mask;
        spec.frames = 4800;
        const auto bytes = hostile::wav(spec);
        // The mask is part of the name because two rows have six channels: they become
        // "6-1551.wav" and "6-55.wav", and neither overwrites the other.
        const auto file = folder.getChildFile(juce::String(row.channels) + "-" + juce::String(row.mask) + ".wav");
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        ASSERT_TRUE(processor.loadAudioFiles(juce::StringArray(file.getFullPathName()))) << row.what;
        // The box is filled right after the load returns, so the file has to be fully loaded by
        // then.
        rows().updateChannelComboBox();
        auto& box = rows().getChannelComboBox();
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add(box.getItemText(i));
        // Joined into one string, a wrong count, name or order all show up in a single readable
        // message.
        EXPECT_EQ(items.joinIntoString(", "),
                  juce::StringArray(row.items.data(), static_cast<int>(row.items.size())).joinIntoString(", "))
            << row.what;
    }
    processor.closeAudioFile();
    rows().updateChannelComboBox();
    auto& box = rows().getChannelComboBox();
    ASSERT_EQ(box.getNumItems(), 2) << "the host's channels again";
    EXPECT_EQ(box.getItemText(0), "Left");
    EXPECT_EQ(box.getItemText(1), "Right");

    // ui is a local and the processor outlives this test body, so the pointer is taken back before
    // ui goes.
    processor.setFileJobUi(nullptr);
    processor.releaseResources();
    folder.deleteRecursively();
}

// Mode 1 is the one that needs a channel to be picked; in mode 0 the box has to be gone while the
// mode box stays.
TEST_F(PageRowsTest, ChannelModeShowsTheChannelBoxOnlyForChannelSelect)
{
    for (const int mode : {0, 1})
    {
        store.setInt(I::channelMode, mode, false);
        build(Page::spectrum);
        EXPECT_TRUE(isPlaced(controls().getComboBox(I::channelMode)));
        EXPECT_EQ(isPlaced(&rows().getChannelComboBox()), mode == 1);
    }
}

// Sorts the sliders by style, switches velocity mode on and then off, and checks that the linear
// ones stay out of it.
TEST_F(PageRowsTest, VelocityModeReachesOnlyRotarySliders)
{
    std::vector<int> rotary, linear;
    // Not each float parameter has a slider, so a null lookup is skipped.
    for (int index = 0; index < F::Count; ++index)
        if (auto* slider = controls().getSlider(index))
            (slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag ? rotary : linear).push_back(index);
    // With either list empty, half of the checks below would pass without testing anything.
    ASSERT_FALSE(rotary.empty());
    ASSERT_FALSE(linear.empty());
    // Gives the linear sliders a known state, so that velocity mode found on one later must come
    // from the call under test.
    for (int index : linear)
        controls().getSlider(index)->setVelocityBasedMode(false);
    LoudnessPageRows::applyVelocitySensitiveKnobs(controls(), true);
    for (int index : rotary)
        EXPECT_TRUE(controls().getSlider(index)->getVelocityBasedMode()) << index;
    for (int index : linear)
        EXPECT_FALSE(controls().getSlider(index)->getVelocityBasedMode()) << index;
    LoudnessPageRows::applyVelocitySensitiveKnobs(controls(), false);
    for (int index : rotary)
        EXPECT_FALSE(controls().getSlider(index)->getVelocityBasedMode()) << index;
}

// The About page states the licence the product is distributed under (the LICENSE file), and
// the notice fits its 400-px label.
TEST_F(PageRowsTest, AboutNoticeStatesTheLicenceAndFits)
{
    const auto notice = LoudnessPageRows::getAboutNotice();
    EXPECT_EQ(notice, juce::String::fromUTF8("Copyright \xc2\xa9 QEL Software. Licensed under GPL-3.0-or-later."));
    EXPECT_FALSE(notice.containsIgnoreCase("all rights reserved"));
    build(Page::about, {0, 0, 1024, 576});
    auto* label = standard().getLabel("", "About:Copyright");
    ASSERT_TRUE(isPlaced(label));
    EXPECT_EQ(label->getText(), notice);
    // Measured with the font the label's look and feel would draw with, against the label's width
    // less its left and right border.
    const auto font = label->getLookAndFeel().getLabelFont(*label);
    EXPECT_LE(font.getStringWidthFloat(notice),
              static_cast<float>(label->getWidth() - label->getBorderSize().getLeftAndRight()))
        << "the notice is cut in its label";
}

// Runs at two widths, so that centring and the even split of the links are shown to follow the
// window and not to hold at one size by chance.
TEST_F(PageRowsTest, AboutPageCentresItsTextsAndSplitsTheLinks)
{
    EXPECT_EQ(LoudnessPageRows::getAboutDescription(), "QEL Prismeter v6.0.3");
    for (const int width : {1024, 1900})
    {
        build(Page::about, {0, 0, width, 576});
        const auto area = standard().getGroupContentBoundsInset("About", 3);
        auto* description = standard().getLabel("", "About:Description");
        auto* notice = standard().getLabel("", "About:Copyright");
        for (auto* label : {description, notice})
        {
            ASSERT_TRUE(isPlaced(label));
            EXPECT_EQ(label->getWidth(), 400);
            EXPECT_NEAR(label->getBounds().toFloat().getCentreX(), area.getCentreX(), 1.0f);
        }
        // The + 1 allows the two labels to touch: the bottom of the first may equal the top of the
        // second.
        EXPECT_LT(description->getBottom(), notice->getY() + 1);
        auto* website = standard().getHyperlink("https://www.qel-software.example/", "");
        auto* docs = standard().getHyperlink("https://www.qel-software.example/docs/prismeter/", "");
        ASSERT_TRUE(isPlaced(website) && isPlaced(docs));
        // 25-px spacers inside the row's 2-px margin, each with its own 2-px margins.
        EXPECT_NEAR(website->getX(), area.getX() + 33.0f, 1.0f);
        // From the edge inwards: 2 px of row margin, 2 + 25 + 2 for the spacer and 2 of the link's
        // own margin make 33.
        EXPECT_NEAR(docs->getRight(), area.getRight() - 33.0f, 1.0f);
        EXPECT_NEAR(website->getWidth(), docs->getWidth(), 1.0f);
        EXPECT_EQ(website->getY(), docs->getY());
        EXPECT_LT(docs->getBottom(), area.getBottom() - 8.0f);
        EXPECT_GT(docs->getBottom(), area.getBottom() - 24.0f);
        EXPECT_EQ(rows().getLogo().getHeight(), 200);
    }
}

TEST_F(PageRowsTest, UpdatePageStacksLogoButtonTableAndLinks)
{
    makeRows(LoudnessHostKind::pluginFormat);
    // Added as a child without being made visible, so it passes isPlaced() only if the layout
    // shows it.
    standard().addChildComponent(updateTable);
    for (const int width : {1024, 1500})
    {
        build(Page::update, {0, 0, width, 576});
        const auto area = standard().getGroupContentBoundsInset("Update", 3);
        auto& logo = rows().getLogo();
        auto* check = standard().getTextButton("Check for updates ..", "");
        EXPECT_EQ(logo.getWidth(), 125);
        EXPECT_EQ(logo.getHeight(), 125);
        EXPECT_NEAR(logo.getBounds().toFloat().getCentreX(), area.getCentreX(), 1.0f);
        ASSERT_TRUE(isPlaced(check));
        EXPECT_EQ(check->getWidth(), 180);
        EXPECT_NEAR(check->getBounds().toFloat().getCentreX(), area.getCentreX(), 1.0f);
        ASSERT_TRUE(isPlaced(&updateTable));
        EXPECT_LT(logo.getBottom(), check->getY());
        EXPECT_LT(check->getBottom(), updateTable.getY());
        EXPECT_GT(updateTable.getHeight(), 150) << "the table takes what the fixed rows leave";
        auto* docs = standard().getHyperlink("https://www.qel-software.example/docs/prismeter/", "");
        EXPECT_LT(updateTable.getBottom(), docs->getY());
        EXPECT_TRUE(area.contains(updateTable.getBounds().toFloat()));
        // triggerClick() works through the message queue, so the messages have to run before the
        // click is counted.
        check->triggerClick();
        dispatchMessages(10);
    }
    // One click at each of two widths. A build that added a second callback instead of replacing
    // the first would bring the count to 3.
    EXPECT_EQ(checks, 2) << "every build installs the check on the button";
}

// Drives the toggle and the axis scale box by hand and reads the result back from the shared
// display settings and a real knob.
TEST_F(PageRowsTest, SettingsControlsStoreTheDisplaySettings)
{
    juce::ToggleButton velocity("Velocity sensitive knobs");
    juce::ComboBox axisScale;
    PluginUiScale::fillComboBox(axisScale, "Axis Scaling");
    LoudnessPageControls owned;
    owned.velocityToggle = &velocity;
    owned.axisScaleComboBox = &axisScale;
    makeRows(LoudnessHostKind::pluginFormat);
    rows().setControls(owned);
    std::vector<bool> resizes;
    // Settings without a file: saving writes nothing that other test processes read.
    PluginGlobals fileless;
    // Installs the handlers on the controls passed in, so it has to follow setControls(). The
    // callback records each request to resize the window.
    rows().setupPageSettings(fileless, [&](bool newUiScale) { resizes.push_back(newUiScale); });

    // Any one rotary slider will do to show that the toggle reaches the knobs; the search stops at
    // the first.
    juce::Slider* rotary = nullptr;
    for (int index = 0; index < F::Count && rotary == nullptr; ++index)
        if (auto* slider = controls().getSlider(index))
            if (slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
                rotary = slider;
    ASSERT_NE(rotary, nullptr);
    for (const bool on : {true, false})
    {
        velocity.setToggleState(on, juce::dontSendNotification);
        // The state was set silently, so the handler runs once, from this call. It runs before the
        // lock below is taken, which leaves the mutex free for it.
        velocity.onClick();
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        EXPECT_EQ(settings.velocitySensitiveKnobs, on);
        EXPECT_EQ(rotary->getVelocityBasedMode(), on);
    }

    axisScale.setSelectedId(PluginUiScale::comboIdForText("120%"), juce::sendNotificationSync);
    {
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        EXPECT_EQ(settings.scaleFactorAxis, "120%");
    }
    EXPECT_EQ(resizes, std::vector<bool>{false}) << "the axis scale keeps the window's size";
    // The settings object outlives the test, so 120% would otherwise stay in force for whatever
    // runs next in this process.
    axisScale.setSelectedId(PluginUiScale::comboIdForText("100%"), juce::sendNotificationSync);
}

TEST_F(PageRowsTest, ThemeRowEditButtonOpensTheThemeWindow)
{
    int opened = 0;
    makeRows(LoudnessHostKind::pluginFormat);
    // Hands over the callback before the page is built and the button clicked.
    rows().setupPageTheme([&] { ++opened; });
    build(Page::theme);
    auto* edit = standard().getTextButton("<edit>", "theme");
    ASSERT_TRUE(isPlaced(edit));
    EXPECT_EQ(edit->getWidth(), 60);
    EXPECT_EQ(edit->getTooltip(), "Open Preset Manager");
    edit->triggerClick();
    dispatchMessages(10);
    EXPECT_EQ(opened, 1);
}
} // namespace
