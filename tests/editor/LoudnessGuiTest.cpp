// The main GUI's frame as the plug-in opens it (a hosted processor, no standalone application):
// the header row, the tab bars, the settings boxes, preset stepping and the option menus.

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessGuiGeometry.h"
#include "qel_loudness/editor/LoudnessLevelerPages.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Editor = LoudnessAudioProcessorEditor;

using testsupport::dispatchMessages;

// gtest builds a fresh fixture for each TEST_F, so the editor, its processor and its parameter
// store start anew each time. What is reached through LoudnessDisplaySettings::get() lives outside
// the fixture, so a test that changes it must put it back if later tests depend on it.
struct MainGuiTest : ::testing::Test, testsupport::HostedEditor
{
    // The pixel positions expected below, such as 754 for the dark mode switch and 1024 for the
    // width of the tab bar, hold for this editor size. Changing it means recomputing them.
    MainGuiTest() : HostedEditor(1024, 576) {}

    PluginLookAndFeelManager& colours() { return *standard().getLookAndFeelManager(); }
};

// One menu level: item text -> item (sub-menus, ticks, enabled states, actions).
std::map<juce::String, juce::PopupMenu::Item> itemsOf(const juce::PopupMenu& menu)
{
    // The items are copies, sub-menus included, so they stay usable after a temporary menu is
    // gone. Of two items with the same text the first one wins. Looking up a text that is not
    // there with [] inserts an empty item, whose sub-menu is null and whose action cannot be
    // called, so texts must match exactly.
    std::map<juce::String, juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator)
            items.emplace(it.getItem().text, it.getItem());
    return items;
}

// Keeps the order and any duplicates, which itemsOf loses. A separator takes up a position as
// "---", so it counts when a test picks an entry by index.
juce::StringArray textsOf(const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.add(it.getItem().isSeparator ? juce::String("---") : it.getItem().text);
    return texts;
}

TEST_F(MainGuiTest, HeaderSitsAtTheTopRightInTheThemeColours)
{
    ASSERT_EQ(gui().getWidth(), 1024);
    ASSERT_NE(gui().getDarkModeSwitch(), nullptr);
    EXPECT_EQ(gui().getDarkModeSwitch()->getBounds(), juce::Rectangle<int>(754, 5, 100, 18));
    EXPECT_EQ(gui().getDarkModeSwitch()->getParentComponent(), &gui());
    // Each label is 50 wide with a gap of 4: 862 + 54 = 916, 916 + 54 = 970, and 970 + 50 = 1020
    // leaves 4 pixels to the right edge at 1024. The switch ends at 854, 8 pixels before the first
    // label.
    const std::tuple<juce::Label*, const char*, int, int> labels[] = {
        {gui().getSourceLabel(), "Source", 862, PluginLookAndFeelManager::sourceKey},
        {gui().getTargetLabel(), "Target", 916, PluginLookAndFeelManager::targetKey},
        {gui().getOutputLabel(), "Output", 970, PluginLookAndFeelManager::outputKey}};
    for (const auto& [label, text, x, kind] : labels)
    {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getText(), text);
        EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(x, 5, 50, 18)) << text;
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->findColour(juce::Label::textColourId), colours().getColour(kind)) << text;
    }
    // Wider: the row stays right-aligned.
    editor->setSize(1300, 576);
    // 54 is the label's width of 50 plus the margin of 4, so the label must now start at 1246.
    EXPECT_EQ(gui().getOutputLabel()->getX(), 1300 - 54);
}

TEST_F(MainGuiTest, ThemeColourChangeRecoloursTheLabelsAtTheNextRefresh)
{
    store.setFloat(F::sourceR, 10.0f, false);
    store.setFloat(F::sourceG, 200.0f, false);
    // The sync's rebuild is asked for inside a refresh: the editor's timer posts it.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    // The expected colour is read from the manager only after the messages have settled. Fetching
    // it before the dispatch would compare the label with the old theme.
    EXPECT_EQ(gui().getSourceLabel()->findColour(juce::Label::textColourId),
              colours().getColour(PluginLookAndFeelManager::sourceKey));
}

TEST_F(MainGuiTest, MaximisedVisualizationHidesTheHeader)
{
    standard().setVisualizationMaximised(true);
    // The visibility is read only after pending messages have run, so the test holds whether the
    // change is applied at once or posted. The same goes for the way back.
    dispatchMessages();
    EXPECT_FALSE(gui().getSourceLabel()->isVisible());
    EXPECT_FALSE(gui().getDarkModeSwitch()->isVisible());
    standard().setVisualizationMaximised(false);
    dispatchMessages();
    EXPECT_TRUE(gui().getSourceLabel()->isVisible());
    EXPECT_TRUE(gui().getDarkModeSwitch()->isVisible());
}

TEST_F(MainGuiTest, ABButtonFollowsTheActiveSlot)
{
    struct Case
    {
        int slot;
        const char* text;
        bool enabled;
    };
    // The escapes are the UTF-8 bytes of the single angle quotes, pointing right for slot 0 and
    // left otherwise. The space before B also ends the hex escape, which would otherwise swallow
    // the B as a digit. Slot 0 comes again at the end to show that the button is enabled once more
    // after slot 2 disabled it.
    const Case cases[] = {{0, "A \xe2\x80\xba B", true},
                          {1, "A \xe2\x80\xb9 B", true},
                          {2, "A \xe2\x80\xb9 B", false},
                          {0, "A \xe2\x80\xba B", true}};
    for (const auto& c : cases)
    {
        processor.getStateSlots().setActiveState(c.slot);
        // The slot is changed directly in the processor's state, so the test asks the button to
        // catch up itself.
        gui().updateABButton();
        EXPECT_EQ(gui().getABButton()->getButtonText(), juce::String::fromUTF8(c.text)) << c.slot;
        EXPECT_EQ(gui().getABButton()->isEnabled(), c.enabled) << c.slot;
    }
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(gui().getSlotButton(slot)->getWidth(), 0) << "no page places the slot buttons";
}

TEST_F(MainGuiTest, SlotButtonsStoreTheActiveSlotAndRecallTheChosenOne)
{
    processor.getStateSlots().setActiveState(0);
    store.setFloat(F::deltaX, 3.0f, false);
    // The toggle is set without notification and the handler then called by hand, so the slot
    // change happens at a known point. Going to slot 1 must save 3.0 in slot 0; the -4.0 written
    // next belongs to slot 1, and going back must bring 3.0 again.
    gui().getSlotButton(1)->setToggleState(true, juce::dontSendNotification);
    gui().buttonStateChanged(gui().getSlotButton(1));
    EXPECT_EQ(processor.getActiveState(), 1);
    store.setFloat(F::deltaX, -4.0f, false);
    // Button 1 goes off before button 0 goes on, so only one of the two is on when the handler
    // runs.
    gui().getSlotButton(1)->setToggleState(false, juce::dontSendNotification);
    gui().getSlotButton(0)->setToggleState(true, juce::dontSendNotification);
    gui().buttonStateChanged(gui().getSlotButton(0));
    EXPECT_EQ(processor.getActiveState(), 0);
    EXPECT_NEAR(store.getFloat(F::deltaX), 3.0f, 1e-4f) << "slot A gave back its value";
    EXPECT_EQ(gui().getABButton()->getButtonText(), juce::String::fromUTF8("A \xe2\x80\xba B"));
    // Another button changes nothing.
    gui().buttonStateChanged(standard().getApplyButton());
    EXPECT_EQ(processor.getActiveState(), 0);
}

TEST_F(MainGuiTest, MainTabsOpenOnSpectrumAndEachTabBuildsItsPage)
{
    auto* tabs = standard().getMainTabBar();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->getTabNames(),
              juce::StringArray({"Spectrum", "Visualization", "Theme", "Settings", "Update", "About"}));
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
    EXPECT_EQ(standard().getMainTab(), 0);
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_EQ(tabs->getBounds(), juce::Rectangle<int>(0, 0, 1024, 27));
    EXPECT_EQ(standard().getLayoutId(), 7);

    const int layoutIds[] = {7, 12, 13, 14, 15, 16};
    // The loop runs backwards because tab 0 is already open: selecting the current tab again does
    // nothing in JUCE, whereas starting from 5 makes each step a real change. The layout is read
    // without dispatching messages, so the page has to be in place when the call returns.
    for (int tab = 5; tab >= 0; --tab)
    {
        tabs->setCurrentTabIndex(tab, false);
        EXPECT_EQ(standard().getMainTab(), tab);
        EXPECT_EQ(standard().getLayoutId(), layoutIds[tab]) << tab;
    }
}

TEST_F(MainGuiTest, DynamicsTabBarsStartWhereTheirParametersSay)
{
    EXPECT_EQ(standard().getLimiterTabBar()->getCurrentTabName(), "True Peak");
    EXPECT_EQ(standard().getLimiterTab(), 5);
    struct Case
    {
        int attackMode, releaseMode;
        const char* gate;
        const char* ballistics;
    };
    // Either mode being non-zero is enough for the gate tab: attack 1 with release 0 and attack 0
    // with release 2 both give it, and only 0 with 0 gives the compressor tab.
    const Case cases[] = {{0, 0, "comp", "COMP"}, {1, 0, "gate", "GATE"}, {0, 2, "gate", "GATE"}};
    for (const auto& c : cases)
    {
        store.setInt(I::gateAttackMode, c.attackMode, true);
        store.setInt(I::gateReleaseMode, c.releaseMode, true);
        // The tabs are created again after the parameters are written, since the starting tab is
        // chosen from the values found at creation.
        standard().createGateTabs();
        standard().createBallisticsTabs();
        EXPECT_EQ(standard().getGateTabBar()->getCurrentTabName(), c.gate);
        EXPECT_EQ(standard().getBallisticsTabBar()->getCurrentTabName(), c.ballistics);
    }
    EXPECT_FALSE(standard().getLimiterTabBar()->isVisible()) << "no page of this product shows it";
    // Hosted: five leveler pages.
    EXPECT_EQ(standard().getLevelerTabBar()->getNumTabs(), 5);
}

TEST(LevelerPages, LookupsInBothWrappers)
{
    struct Case
    {
        // The same number is tried once as a page and once as a tab, so a row holds two
        // independent lookups. A result of -1 means there is no counterpart.
        bool standalone;
        int pageOrTab;
        int tabOfPage;
        int pageOfTab;
    };
    // Hosted, pages 0 to 4 map to the tab of the same number, and 5 and -1 are out of range.
    // Standalone, page 3 has no tab and page 4 moves up to tab 3, so tab 3 leads to page 4 and tab
    // 4 leads nowhere.
    const Case cases[] = {
        {false, 0, 0, 0},    {false, 3, 3, 3}, {false, 4, 4, 4}, {false, 5, -1, -1},
        {false, -1, -1, -1}, {true, 3, -1, 4}, {true, 4, 3, -1}, {true, 2, 2, 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(LoudnessLevelerPages::tabForPage(c.pageOrTab, c.standalone), c.tabOfPage)
            << c.standalone << " page " << c.pageOrTab;
        EXPECT_EQ(LoudnessLevelerPages::pageForTab(c.pageOrTab, c.standalone), c.pageOfTab)
            << c.standalone << " tab " << c.pageOrTab;
    }
}

TEST(VisualizationViewArea, CutsTheTitleBandAndTheFrame)
{
    struct Case
    {
        juce::Rectangle<float> group, view;
    };
    // The view starts 12 to the right and 25 below the group's corner and loses 24 in width and 30
    // in height: 4 + 12 = 16, 40 + 25 = 65, 1016 - 24 = 992, 400 - 30 = 370. Sizes stop at zero,
    // as in the last row where 10 - 24 would be negative, while the position is still shifted.
    const Case cases[] = {
        {{4, 40, 1016, 400}, {16, 65, 992, 370}},
        {{0, 0, 30, 30}, {12, 25, 6, 0}}, // the view keeps no height: 30 - 25 - 5
        {{0, 0, 10, 20}, {12, 25, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessGuiGeometry::visualizationViewArea(c.group), c.view) << c.group.toString();
}

TEST_F(MainGuiTest, PagesWithoutVisualizationEmptyItsViewArea)
{
    auto* visualization = standard().getVisualizationComponent();
    if (visualization == nullptr)
        GTEST_SKIP() << "no visualization in this run";
    // Tab 4 is left again for tab 0 to show that the emptied area is filled anew, not just cleared
    // once.
    standard().getMainTabBar()->setCurrentTabIndex(4, false);
    EXPECT_TRUE(visualization->getViewArea().isEmpty());
    standard().getMainTabBar()->setCurrentTabIndex(0, false);
    EXPECT_FALSE(visualization->getViewArea().isEmpty());
}

TEST_F(MainGuiTest, PresetRowOnTheSpectrumPage)
{
    auto* browserButton = standard().getPresetBrowserButton();
    auto* managerButton = standard().getPresetManagerButton();
    ASSERT_NE(browserButton, nullptr);
    EXPECT_EQ(browserButton->getHeight(), 22);
    EXPECT_EQ(managerButton->getWidth(), 60);
    EXPECT_EQ(managerButton->getX() - browserButton->getRight(), 5);
    EXPECT_GT(browserButton->getY(), 27) << "below the tab bar";
    // The combo box is hidden yet still holds the list and the selection; the visible button only
    // shows its text.
    EXPECT_FALSE(standard().getPresetComboBox()->isVisible());
    EXPECT_EQ(managerButton->getTooltip(), "Open Preset Manager");
    // The button names what the parameters match.
    const int selected = standard().getPresetComboBox()->getSelectedId();
    EXPECT_EQ(browserButton->getButtonText(),
              selected > 0 ? standard().getPresetComboBox()->getText() : juce::String("Custom Settings"));
}

TEST_F(MainGuiTest, PresetStepsWrapAtBothEnds)
{
    auto& box = *standard().getPresetComboBox();
    const int n = box.getNumItems();
    // With only two presets the last and the second would be the same item, and wrapping backwards
    // could not be told from stepping forwards.
    ASSERT_GT(n, 2);
    // Selection goes by item id while the checks go by position, so the position is translated
    // with getItemId first.
    standard().selectPresetById(box.getItemId(0));
    EXPECT_EQ(box.getSelectedItemIndex(), 0);

    auto* button = standard().getPresetBrowserButton();
    juce::MouseWheelDetails up{}, down{};
    up.deltaY = 0.5f;
    down.deltaY = -0.5f;
    const auto wheel = [&](const juce::MouseWheelDetails& details) {
        // The event names the browser button as both its event component and its original
        // component, so the handler sees the wheel as turned over that button. The handler is
        // called directly, and the mouse position plays no part.
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                     0.0f, button, button, juce::Time::getCurrentTime(), {},
                                     juce::Time::getCurrentTime(), 0, false);
        standard().mouseWheelMove(event, details);
    };
    wheel(up);
    EXPECT_EQ(box.getSelectedItemIndex(), n - 1) << "up from the first: the last";
    wheel(down);
    EXPECT_EQ(box.getSelectedItemIndex(), 0) << "down from the last: the first";
    EXPECT_TRUE(standard().keyPressed(juce::KeyPress(juce::KeyPress::downKey), button));
    EXPECT_EQ(box.getSelectedItemIndex(), 1);
    EXPECT_TRUE(standard().keyPressed(juce::KeyPress(juce::KeyPress::upKey), button));
    EXPECT_EQ(box.getSelectedItemIndex(), 0);
    // A key that is not taken must return false so that it can travel on to other handlers. That
    // covers an arrow with a modifier and a plain arrow pressed on another button; the index
    // checked afterwards shows that neither stepped.
    EXPECT_FALSE(
        standard().keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), button));
    EXPECT_FALSE(standard().keyPressed(juce::KeyPress(juce::KeyPress::downKey), standard().getPresetManagerButton()));
    EXPECT_EQ(box.getSelectedItemIndex(), 0);

    // What stepping loads is the preset itself: the parameters match it afterwards.
    standard().stepPreset(1);
    dispatchMessages();
    // The qualified call picks the preset list among the store's bases. It returns an id, so it is
    // compared with the selected id and not with the index.
    EXPECT_EQ(store.LoudnessPresets<PresetType::preset>::findMatchingPreset(), box.getSelectedId());
    EXPECT_EQ(standard().getPresetBrowserButton()->getButtonText(), box.getText());
}

TEST_F(MainGuiTest, MovingAParameterAwayFromThePresetShowsCustomSettings)
{
    auto& box = *standard().getPresetComboBox();
    standard().selectPresetById(box.getItemId(1));
    dispatchMessages();
    // Makes sure the button shows a preset name first; otherwise the final check would pass
    // without any change having happened.
    ASSERT_NE(standard().getPresetBrowserButton()->getButtonText(), "Custom Settings");
    // The step is relative to the loaded value, so it leaves the preset whatever number that
    // preset holds.
    store.setFloat(F::deltaX, store.getFloat(F::deltaX) + 1.5f, false);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_EQ(standard().getPresetBrowserButton()->getButtonText(), "Custom Settings");
}

TEST_F(MainGuiTest, SettingsBoxesAreMadeWithTheirTexts)
{
    for (int kind = 0; kind < RangePresetKinds::count; ++kind)
    {
        const auto& info = LoudnessGuiStandard::rangePresetBoxInfo(kind);
        auto* box = standard().getRangePresetComboBox(kind);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), info.componentName);
        EXPECT_EQ(box->getTextWhenNothingSelected(), info.emptyText);
        // A filled list carries the label as tooltip, an empty one its ".." text.
        EXPECT_EQ(box->getTooltip(), box->getNumItems() > 0 ? info.label : info.emptyText) << kind;
        EXPECT_EQ(box->getNumItems(), store.rangePresetCount(kind));
    }
    auto* reference = standard().getRangePresetComboBox(RangePresetKinds::referenceSpl);
    auto* target = standard().getRangePresetComboBox(RangePresetKinds::targetSpl);
    ASSERT_EQ(reference->getNumItems(), target->getNumItems());
    for (int i = 0; i < reference->getNumItems(); ++i)
        EXPECT_EQ(reference->getItemText(i), target->getItemText(i));

    auto& bpp = *standard().getBitsPerPixelComboBox();
    EXPECT_EQ(bpp.getNumItems(), 3);
    EXPECT_EQ(bpp.getItemText(1), "16-Bit Float");
    EXPECT_EQ(standard().getUiScaleComboBox()->getNumItems(), 9);
    EXPECT_EQ(standard().getAxisScaleComboBox()->getItemText(0), "70% Axis Scaling");
    auto& themes = *standard().getThemeComboBox();
    EXPECT_EQ(themes.getNumItems(), LoudnessPresetStorage::getEntries(store, PresetType::theme).size());
    for (int key = 0; key < 4; ++key)
        EXPECT_NE(standard().getColourPicker(key), nullptr);
}

TEST_F(MainGuiTest, RangePresetChoiceIsAppliedAndMatched)
{
    // Of the embedded lists only the visual one has entries.
    auto* box = standard().getRangePresetComboBox(RangePresetKinds::visual);
    ASSERT_GT(box->getNumItems(), 1);
    // The last entry is chosen before the first so that both choices are real changes: a JUCE
    // combo box does not notify when the selection stays the same. The synchronous notification
    // applies the ranges before the next line reads them.
    for (const int index : {box->getNumItems() - 1, 0})
    {
        box->setSelectedItemIndex(index, juce::sendNotificationSync);
        // Despite its name, the lookup's result is compared with the box's item id, not with a
        // zero-based position.
        EXPECT_EQ(store.findRangePresetIndex(RangePresetKinds::visual), box->getSelectedId()) << index;
    }
    EXPECT_EQ(standard().getRangePresetComboBox(RangePresetKinds::source)->getTooltip(), "Source ranges ..");
}

TEST_F(MainGuiTest, BitsPerPixelChoiceIsStored)
{
    // Ids 1, 2 and 3 stand for 8, 16 and 32 bits. Id 7 is not offered by the box and ends at 8.
    const std::pair<int, int> cases[] = {{2, 16}, {3, 32}, {1, 8}, {7, 8}};
    for (const auto& [id, bits] : cases)
    {
        standard().setRenderBitsPerPixel(id);
        auto& settings = LoudnessDisplaySettings::get();
        // The lock lasts only to the end of this pass. Holding it across the next
        // setRenderBitsPerPixel call could block if that call takes the same mutex.
        std::lock_guard lock(settings.mutex);
        EXPECT_EQ(settings.renderBPP, bits) << id;
    }
}

TEST_F(MainGuiTest, ColourPickerWritesOnlyItsThreeFloats)
{
    const float before = store.getFloat(F::normalR);
    // Theme colours are stored as floats on the 0 to 255 scale, so a red of 12 becomes 12.0 and
    // not a fraction of one.
    standard().writeThemeColour("target", juce::Colour(12, 34, 56));
    EXPECT_FLOAT_EQ(store.getFloat(F::targetR), 12.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::targetG), 34.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::targetB), 56.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::normalR), before);
    const float targetR = store.getFloat(F::targetR);
    standard().writeThemeColour("background", juce::Colour(99, 99, 99));
    EXPECT_FLOAT_EQ(store.getFloat(F::targetR), targetR) << "an unknown name writes nothing";
}

TEST_F(MainGuiTest, VisualizationMenuItemsTicksAndActions)
{
    // The peak display is switched off before the menu is built, because the enabled state of the
    // reset item depends on it at that moment.
    store.setBool(B::showSpectrumPeak, false, false);
    auto menu = standard().buildVisualizerMenu();
    EXPECT_EQ(textsOf(menu),
              juce::StringArray({"Source panel", "Target panel", "Output panel", "Raster type", "Raster orientation",
                                 "Show peak meter", "Show axis labels", "Show axis lines", "Show alt axis labels",
                                 "Show alt axis lines", "Show spectrum peak", "Reset spectrum peak"}));
    auto items = itemsOf(menu);
    EXPECT_FALSE(items["Reset spectrum peak"].isEnabled);
    EXPECT_FALSE(items["Reset spectrum peak"].isTicked);
    EXPECT_FALSE(items["Show spectrum peak"].isTicked);
    EXPECT_EQ(textsOf(*items["Source panel"].subMenu),
              juce::StringArray({"None", "Auto", "Source only", "Source over Target", "Source over Output"}));
    EXPECT_EQ(textsOf(*items["Raster orientation"].subMenu), juce::StringArray({"Vertical", "Horizontal"}));

    // A choice sets the int; ticks show the value as it was when the menu was built.
    const int before = store.getInt(I::layoutTargetMode);
    auto target = itemsOf(*items["Target panel"].subMenu);
    // The stored int doubles as the index into the choice texts, which gives the text of the item
    // that should be ticked.
    EXPECT_TRUE(target[PluginParams::getIntChoices(I::layoutTargetMode).choices[before]].isTicked);
    target["Target over Output"].action();
    EXPECT_EQ(store.getInt(I::layoutTargetMode), 4);

    items["Show spectrum peak"].action();
    EXPECT_TRUE(store.getBool(B::showSpectrumPeak));
    // Items already built keep their old state, so the new tick and the enabled reset item only
    // show in a menu built afresh.
    auto rebuilt = itemsOf(standard().buildVisualizerMenu());
    EXPECT_TRUE(rebuilt["Reset spectrum peak"].isEnabled);
    EXPECT_TRUE(rebuilt["Show spectrum peak"].isTicked);

    // Undoable like any other change.
    processor.getUndoManager().undo();
    EXPECT_FALSE(store.getBool(B::showSpectrumPeak));
}

TEST_F(MainGuiTest, FftMenuListsWindowTypesAndSizes)
{
    auto items = itemsOf(standard().buildFFTMenu());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(textsOf(*items["FFT window type"].subMenu),
              juce::StringArray({"Rect", "Hann", "Hamming", "Blackman", "Kaiser"}));
    auto sizes = textsOf(*items["FFT window size"].subMenu);
    ASSERT_EQ(sizes.size(), 10);
    EXPECT_EQ(sizes[0], "128");
    EXPECT_EQ(sizes[9], "65536");
    // The parameter holds the position in the list, not the size: 128 doubled five times is 4096,
    // hence 5.
    itemsOf(*items["FFT window size"].subMenu)["4096"].action();
    EXPECT_EQ(store.getInt(I::fftWindowSize), 5);
}

TEST_F(MainGuiTest, SnapshotMenuWritesTheOppositeOfWhatItSawWhenBuilt)
{
    // With the target's snapshot on, its first entry reads "Clear snapshot", where the source's
    // menu offers "Save snapshot". Both switches must be set before the menu is built.
    store.setBool(B::snapshotEnableTrg, true, false);
    store.setBool(B::snapshotFillSrc, false, false);
    auto menu = standard().buildSnapshotsMenu();
    auto kinds = itemsOf(menu);
    ASSERT_EQ(textsOf(menu), juce::StringArray({"Snapshot: Source", "Snapshot: Target", "Snapshot: Output"}));
    EXPECT_EQ(textsOf(*kinds["Snapshot: Source"].subMenu),
              juce::StringArray({"Save snapshot", "Fill snapshot", "Show snapshot", "Copy snapshot to target",
                                 "Copy snapshot to output", "---", "Import snapshot ...", "Export snapshot ..."}));
    // Positions 3 and 4 are the copy entries, which name the two other kinds; the separator
    // follows at 5.
    EXPECT_EQ(textsOf(*kinds["Snapshot: Output"].subMenu)[3], "Copy snapshot to source");
    EXPECT_EQ(textsOf(*kinds["Snapshot: Output"].subMenu)[4], "Copy snapshot to target");

    auto target = itemsOf(*kinds["Snapshot: Target"].subMenu);
    ASSERT_EQ(target.count("Clear snapshot"), 1u);
    // The switch went off after the menu was built: the item still writes "off".
    store.setBool(B::snapshotEnableTrg, false, false);
    target["Clear snapshot"].action();
    EXPECT_FALSE(store.getBool(B::snapshotEnableTrg));

    auto source = itemsOf(*kinds["Snapshot: Source"].subMenu);
    source["Fill snapshot"].action();
    EXPECT_TRUE(store.getBool(B::snapshotFillSrc));
    source["Fill snapshot"].action();
    EXPECT_TRUE(store.getBool(B::snapshotFillSrc)) << "built with the old value: on again";

    // A copy into a kind turns that kind's snapshot on.
    store.setBool(B::snapshotEnableOut, false, false);
    // The output's switch is turned off just before, so that finding it on can only come from the
    // copy.
    source["Copy snapshot to output"].action();
    EXPECT_TRUE(store.getBool(B::snapshotEnableOut));
}

TEST_F(MainGuiTest, RightClickOpensTheMenuOnlyInsideTheViewArea)
{
    struct Case
    {
        juce::Rectangle<float> view;
        juce::Point<int> at;
        bool inside;
    };
    // The right and bottom edges are exclusive: with edges at 110 and 71, the point 109, 70 is the
    // last one inside. An empty area contains no point, not even its own corner. Only the geometry
    // is tested, without sending a click.
    const Case cases[] = {
        {{10.4f, 20.6f, 100.0f, 50.0f}, {10, 21}, true}, // edges taken to whole pixels: 10, 21
        {{10.4f, 20.6f, 100.0f, 50.0f}, {10, 20}, false},
        {{10.4f, 20.6f, 100.0f, 50.0f}, {109, 70}, true}, // right 110.4 -> 110, bottom 70.6 -> 71
        {{10.4f, 20.6f, 100.0f, 50.0f}, {110, 70}, false},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessGuiGeometry::viewAreaForHitTest(c.view).contains(c.at), c.inside) << c.at.toString();
}
TEST_F(MainGuiTest, TextureRowsShowTheChosenFileOrBrowse)
{
    // The texture settings are shared beyond this fixture, so they are cleared before the page is
    // built, to start from empty rows, and again at the end for the tests that follow.
    const auto restore = [] {
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        settings.panelFilename = settings.backgroundFilename = {};
        settings.panelExternal = settings.backgroundExternal = false;
    };
    restore();
    standard().getMainTabBar()->setCurrentTabIndex(LoudnessGuiStandard::themeTab, false);
    // These pointers are kept through the layout changes below, so the test also relies on the
    // page reusing its named components instead of making new ones.
    auto* browsePanel = standard().getButton("browsePanelFilename", "", false);
    auto* closePanel = standard().getButton("closePanelTexture", "", false);
    auto* panelName = standard().getLabel("panelTexture", "");
    // Placed: inside the "Textures" group with a size; the other button of a row is not.
    const auto placed = [this](juce::Component* c) {
        // The size has to be checked as well, because an empty rectangle lying within the group
        // would count as contained.
        return !c->getBounds().isEmpty() && standard().getGroup("Textures", {})->getBounds().contains(c->getBounds());
    };
    EXPECT_EQ(browsePanel->getButtonText(), "Browse ...");
    EXPECT_EQ(browsePanel->getWidth(), 160);
    EXPECT_TRUE(panelName->getText().isEmpty());
    EXPECT_TRUE(placed(browsePanel));
    EXPECT_FALSE(placed(closePanel));

    // Row 0 is the panel and row 3 the background. The label shows only the file name, while the
    // settings keep the full path.
    standard().setTextureFile(0, juce::File("/a/b/sky.png"));
    EXPECT_EQ(panelName->getText(), "sky.png");
    EXPECT_EQ(closePanel->getButtonText(), "Close");
    EXPECT_TRUE(placed(closePanel));
    EXPECT_FALSE(placed(browsePanel));
    {
        auto& settings = LoudnessDisplaySettings::get();
        // The block releases the lock before the close handler runs, which may need the same mutex
        // to clear the settings.
        std::lock_guard lock(settings.mutex);
        EXPECT_EQ(settings.panelFilename, "/a/b/sky.png");
        EXPECT_TRUE(settings.panelExternal);
    }
    // Calling onClick directly runs the handler at once, whereas triggerClick would post a message
    // and need a dispatch.
    closePanel->onClick();
    EXPECT_TRUE(panelName->getText().isEmpty());
    EXPECT_TRUE(placed(browsePanel));
    EXPECT_FALSE(placed(closePanel));

    // The background row keeps what it showed until the page is built again.
    auto* backgroundName = standard().getLabel("backgroundTexture", "");
    standard().setTextureFile(3, juce::File("/x/wall.jpg"));
    EXPECT_TRUE(backgroundName->getText().isEmpty());
    // Building the page again reads the stored path, and the label takes up the name that the
    // previous call left only in the settings.
    standard().refreshLayout();
    EXPECT_EQ(backgroundName->getText(), "wall.jpg");
    restore();
}

} // namespace
