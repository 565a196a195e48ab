// The main GUI on a (virtual) screen with audio running: each tab in both palettes, the preset
// browser and the preset and theme manager windows are written as PNG into build/screenshots for
// a person to look at; the checks here are numbers (header places, tab selection, pages built).
#include "qel_common/kit/PluginLookAndFeel.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/editor/LoudnessPresetBrowser.h"
#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "settings/SettingsTestHome.h"
#include "support/DisplayRig.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
class DisplayConnection : public ::testing::Environment
{
public:
    void SetUp() override { DisplayRig::connectToDisplay(); }
};
const auto* const displayConnection = ::testing::AddGlobalTestEnvironment(new DisplayConnection);

const char* const tabNames[] = {"spectrum", "visualization", "theme", "settings", "update", "about"};

juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

TEST(MainGuiOnScreen, EveryTabInBothPalettes)
{
    DisplayRig rig;
    rig.startAudio(true);
    rig.openEditor();
    auto& gui = *rig.getEditor()->getMainGui();
    auto& standard = gui.getStandard();
    auto& tabs = *standard.getMainTabBar();
    ASSERT_EQ(tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ(gui.getDarkModeSwitch()->getBounds(), juce::Rectangle<int>(754, 5, 100, 18));

    auto& store = rig.processor.getEngine();
    const int layoutIds[] = {7, 12, 13, 14, 15, 16};
    for (const bool dark : {true, false})
    {
        store.setBool(PluginParamBool::preferDark, dark, false);
        DisplayRig::pump(300);
        for (int tab = 0; tab < 6; ++tab)
        {
            tabs.setCurrentTabIndex(tab, true);
            DisplayRig::pump(400);
            EXPECT_EQ(standard.getMainTab(), tab);
            EXPECT_EQ(standard.getLayoutId(), layoutIds[tab]);
            EXPECT_EQ(gui.getSourceLabel()->getBounds(), juce::Rectangle<int>(862, 5, 50, 18));
            auto image = rig.captureFrame();
            if (!image.isValid())
                image = snapshotOf(*rig.getEditor());
            DisplayRig::writeScreenshot(image, juce::String("main-gui-") + (dark ? "dark-" : "light-") + tabNames[tab]);
        }
    }
    rig.stopAudio();
}

// Every visible horizontal bar slider under component, the wide ones first.
void collectWideSliders(juce::Component& component, int minWidth, std::vector<juce::Slider*>& found)
{
    for (auto* child : component.getChildren())
    {
        if (!child->isShowing())
            continue;
        if (auto* slider = dynamic_cast<juce::Slider*>(child))
        {
            const auto style = slider->getSliderStyle();
            if ((style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar)
                && slider->getWidth() >= minWidth)
                found.push_back(slider);
        }
        collectWideSliders(*child, minWidth, found);
    }
}

// The dark look lays the slider texture over each slider's channel. The picture is far smaller
// than a slider is wide only when it is drawn unscaled, and then the channel changes tone where
// the picture ends: along the channel's middle row, right of the thumb, no 24-px stretch may
// differ in mean brightness from the next by more than the channel's own shading does.
TEST(MainGuiOnScreen, VisualizationPageSlidersHaveNoTextureStepInTheDarkPalette)
{
    DisplayRig rig;
    rig.openEditor();
    auto& editor = *rig.getEditor();
    auto& standard = editor.getMainGui()->getStandard();
    rig.processor.getEngine().setBool(PluginParamBool::preferDark, true, false);
    DisplayRig::pump(300);
    standard.getMainTabBar()->setCurrentTabIndex(LoudnessGuiStandard::visualizationTab, true);
    DisplayRig::pump(400);

    std::vector<juce::Slider*> sliders;
    collectWideSliders(standard, 300, sliders);
    ASSERT_FALSE(sliders.empty()) << "the Visualization page has wide sliders";
    // The thumb at the left end, so that the channel right of it shows only the channel.
    for (auto* slider : sliders)
        slider->setValue(slider->getMinimum(), juce::dontSendNotification);
    DisplayRig::pump(300);
    // The frame as the OpenGL surface shows it, widgets included: a component snapshot paints
    // what the surface may not show.
    const auto image = rig.captureFrame();
    ASSERT_TRUE(image.isValid()) << "the display's frame could not be read back";
    DisplayRig::writeScreenshot(image, "main-gui-dark-visualization-sliders");
    const double scale = (double) image.getWidth() / editor.getWidth();

    constexpr int window = 24;
    int measured = 0;
    for (auto* slider : sliders)
    {
        const auto layout = slider->getLookAndFeel().getSliderLayout(*slider);
        const auto b = layout.sliderBounds;
        const auto geo = PluginLookAndFeel::linearSliderGeometry(b.getX(), b.getY(), b.getWidth(), b.getHeight(), true);
        if (!geo.drawn)
            continue;
        const auto origin = editor.getLocalPoint(slider, juce::Point<int>());
        const auto channel = geo.channel.translated((float) origin.x, (float) origin.y);
        const auto thumb = geo.thumbAt((float) slider->getPositionOfValue(slider->getMinimum()));
        const int y = juce::roundToInt(channel.getCentreY() * scale);
        const int from = juce::roundToInt((static_cast<float>(origin.x) + thumb.getRight() + 8.0f) * scale);
        const int to = juce::roundToInt((channel.getRight() - 8.0f) * scale);
        std::vector<double> means;
        for (int x = from; x + window <= to; x += window)
        {
            double sum = 0.0;
            for (int i = 0; i < window; ++i)
                sum += image.getPixelAt(x + i, y).getBrightness();
            means.push_back(sum / window);
        }
        juce::String profile;
        for (const auto mean : means)
            profile << juce::String(mean, 3) << " ";
        for (size_t i = 1; i < means.size(); ++i)
            EXPECT_LT(std::abs(means[i] - means[i - 1]), 0.05)
                << slider->getName() << " at x " << from + (int) i * window << ": " << profile;
        measured += means.size() > 10 ? 1 : 0;
    }
    EXPECT_GT(measured, 0) << "at least one channel long enough to measure";
}

// A texture file chosen while the editor is open: the frame rebuilds that texture and the editor
// refreshes its page, so the widgets show the new picture without waiting for another repaint.
TEST(MainGuiOnScreen, ARebuiltTextureRefreshesTheEditor)
{
    DisplayRig rig;
    rig.startAudio(true);
    rig.openEditor();
    auto& editor = *rig.getEditor();
    auto& manager = *editor.getMainGui()->getStandard().getLookAndFeelManager();
    const auto generation = manager.getTextureGeneration(PluginLookAndFeelManager::backgroundSlot);
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] { return manager.getTextureGeneration(PluginLookAndFeelManager::backgroundSlot) > generation; }, 10000))
        << "the first frame builds the textures";
    DisplayRig::pump(500);

    juce::Image picture(juce::Image::RGB, 64, 64, true);
    picture.clear(picture.getBounds(), juce::Colours::darkorange);
    const auto file = juce::File::createTempFile(".png");
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(picture, out);
    }
    const int refreshes = editor.getHandledCount(LoudnessAudioProcessorEditor::rebuildCommand);
    {
        auto& settings = LoudnessDisplaySettings::get();
        const std::lock_guard lock(settings.mutex);
        settings.backgroundFilename = file.getFullPathName();
        settings.backgroundExternal = true;
    }
    EXPECT_TRUE(DisplayRig::pumpUntil(
        [&] { return manager.getTextureLabel(PluginLookAndFeelManager::backgroundSlot) == file.getFullPathName(); },
        10000))
        << "the next frame loads the chosen file";
    EXPECT_TRUE(DisplayRig::pumpUntil(
        [&] { return editor.getHandledCount(LoudnessAudioProcessorEditor::rebuildCommand) > refreshes; }, 5000))
        << "the rebuilt texture asks for a refresh";
    {
        auto& settings = LoudnessDisplaySettings::get();
        const std::lock_guard lock(settings.mutex);
        settings.backgroundFilename = {};
        settings.backgroundExternal = false;
    }
    rig.stopAudio();
    rig.closeEditor();
    file.deleteFile();
}

// The layouts of the optional features, which no tab leads to, in the dark palette: written as
// PNG for a person to look at; the checks are the layout built and its groups inside the editor.
TEST(MainGuiOnScreen, FeatureLayoutsInTheDarkPalette)
{
    DisplayRig rig;
    rig.startAudio(true);
    rig.openEditor();
    auto& standard = rig.getEditor()->getMainGui()->getStandard();
    rig.processor.getEngine().setBool(PluginParamBool::preferDark, true, false);
    DisplayRig::pump(300);
    for (const int id : LoudnessGuiStandard::featureLayoutIds())
    {
        standard.showFeatureLayout(id);
        DisplayRig::pump(400);
        EXPECT_EQ(standard.getLayoutId(), id);
        const auto view = standard.getGroup("Visualization", {})->getBounds();
        EXPECT_TRUE(standard.getLocalBounds().contains(view)) << "layout " << id;
        auto image = rig.captureFrame();
        if (!image.isValid())
            image = snapshotOf(*rig.getEditor());
        DisplayRig::writeScreenshot(image, "feature-layout-" + juce::String(id));
    }
    standard.showFeatureLayout(0);
    DisplayRig::pump(200);
    EXPECT_EQ(standard.getLayoutId(), 7);
    rig.stopAudio();
}

TEST(MainGuiOnScreen, PresetBrowserAndManagers)
{
    DisplayRig rig;
    rig.openEditor();
    auto& standard = rig.getEditor()->getMainGui()->getStandard();
    standard.getPresetBrowserButton()->triggerClick();
    DisplayRig::pump(400);
    auto& browser = *standard.getPresetBrowser();
    ASSERT_TRUE(browser.isVisible());
    EXPECT_TRUE(standard.getLocalBounds().contains(browser.getPanelBounds()));
    DisplayRig::writeScreenshot(snapshotOf(*rig.getEditor()), "main-gui-preset-browser");
    browser.close();

    for (const auto mode : {PresetType::preset, PresetType::theme})
    {
        if (mode == PresetType::preset)
            standard.getPresetManagerButton()->triggerClick();
        else
            standard.openThemeManager();
        DisplayRig::pump(400);
        auto* window = standard.getManagerWindow(mode);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), mode == PresetType::preset ? "Preset Manager" : "Theme Manager");
        EXPECT_GE(window->getContentComponent()->getWidth(), 800);
        auto& manager = window->getManager();
        manager.getList().selectRow(0);
        DisplayRig::pump(200);
        EXPECT_EQ(manager.getList().getRowContainingPosition(20, 5), 0) << "rows are shown";
        DisplayRig::writeScreenshot(snapshotOf(*window),
                                    mode == PresetType::preset ? "preset-manager" : "theme-manager");
        window->closeButtonPressed();
        EXPECT_EQ(standard.getManagerWindow(mode), nullptr);
    }
}
// A list change the disk does not take whole: the manager says so in a box, with the reason and
// what becomes of the change (kept here, saved with the next save); the settings file keeps the
// list it had until then.
TEST(MainGuiOnScreen, AListChangeTheDiskDoesNotTakeIsToldInABox)
{
    ScopedTestHome home;
    DisplayRig rig;
    rig.openEditor();
    auto& standard = rig.getEditor()->getMainGui()->getStandard();
    standard.openPresetManager();
    DisplayRig::pump(400);
    auto* window = standard.getManagerWindow(PresetType::preset);
    ASSERT_NE(window, nullptr);
    auto& manager = window->getManager();
    ASSERT_TRUE(manager.saveEntryNamed("Kept").wasOk());
    const auto saved = home.settingsFile().loadFileAsString();
    ASSERT_TRUE(saved.contains("Kept"));
    manager.getList().selectRow(manager.getNumRows() - 1);
    {
        testsupport::ScopedFileSizeLimit limit(1000);
        manager.deleteSelected();
    }
    juce::AlertWindow* box = nullptr;
    for (int attempt = 0; attempt < 50 && box == nullptr; ++attempt)
    {
        DisplayRig::pump(100);
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && box == nullptr; ++i)
            box = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i));
    }
    ASSERT_NE(box, nullptr) << "a box tells the user";
    EXPECT_EQ(box->getName(), "Save failed");
    const auto message = box->getDescription();
    // The box's description is its title, then its message.
    EXPECT_EQ(
        message,
        "Save failed. The removal from the preset list is kept in this session only for now, since the settings file "
            + home.settingsFile().getFullPathName()
            + " could not be saved: the disk did not take every byte (File too large). It is saved with "
              "the next change saved here or when this instance closes, and other instances see it from "
              "then on; should the file still not take it then, it is lost.");
    DisplayRig::writeScreenshot(snapshotOf(*box), "preset-manager-save-failed");
    box->exitModalState(0);
    DisplayRig::pump(200);
    EXPECT_EQ(home.settingsFile().loadFileAsString(), saved);
    EXPECT_EQ(LoudnessPresetStorage::rowOfName(rig.processor.getEngine(), PresetType::preset, "Kept"), -1)
        << "the entry is gone here, as the box says";

    // Space back: the next change saved takes the removal with it.
    ASSERT_TRUE(manager.saveEntryNamed("Later").wasOk());
    const auto later = home.settingsFile().loadFileAsString();
    EXPECT_TRUE(later.contains("Later"));
    EXPECT_FALSE(later.contains("Kept"));
    window->closeButtonPressed();
    static_cast<void>(takeUnsavedSettingsFiles());
}

TEST(MainGuiOnScreen, ColourPickerAsksToLeaveDarkModeFirst)
{
    DisplayRig rig;
    rig.openEditor();
    auto& standard = rig.getEditor()->getMainGui()->getStandard();
    auto& store = rig.processor.getEngine();
    auto& colours = *standard.getLookAndFeelManager();
    store.setBool(PluginParamBool::preferDark, true, false);
    DisplayRig::pump(200);
    const auto shownTarget = colours.getColour(PluginLookAndFeelManager::targetKey);

    auto* picker = standard.getColourPicker(PluginLookAndFeelManager::targetKey);
    picker->setBounds(100, 300, 60, 22);
    standard.editThemeColour(picker, PluginLookAndFeelManager::targetKey, "target");
    DisplayRig::pump(300);
    auto* question = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(question, nullptr) << "dark mode on: the user is asked first";
    EXPECT_EQ(question->getName(), "Dark mode warning");
    DisplayRig::writeScreenshot(snapshotOf(*question), "main-gui-dark-mode-question");
    question->exitModalState(1); // "Ok"
    DisplayRig::pump(400);

    EXPECT_FALSE(store.getBool(PluginParamBool::preferDark));
    // The colours on screen stay: the theme floats now hold the dark colours.
    EXPECT_EQ(juce::Colour((juce::uint8) store.getFloat(PluginParamFloat::targetR),
                           (juce::uint8) store.getFloat(PluginParamFloat::targetG),
                           (juce::uint8) store.getFloat(PluginParamFloat::targetB)),
              shownTarget.withAlpha(1.0f));
    juce::CallOutBox* box = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && box == nullptr; ++i)
        box = dynamic_cast<juce::CallOutBox*>(juce::Desktop::getInstance().getComponent(i));
    ASSERT_NE(box, nullptr) << "the selector opens after Ok";
    DisplayRig::writeScreenshot(snapshotOf(*box), "main-gui-colour-selector");
    box->dismiss();
    DisplayRig::pump(200);
}
// Manager windows still open when the editor closes go with it, leaving nothing registered.
TEST(MainGuiOnScreen, OpenManagerWindowsCloseWithTheEditor)
{
    DisplayRig rig;
    rig.openEditor();
    auto& standard = rig.getEditor()->getMainGui()->getStandard();
    standard.openPresetManager();
    standard.openThemeManager();
    standard.openPresetManager(); // again: replaces the first window
    DisplayRig::pump(200);
    ASSERT_NE(standard.getManagerWindow(PresetType::preset), nullptr);
    ASSERT_NE(standard.getManagerWindow(PresetType::theme), nullptr);
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    rig.closeEditor();
    DisplayRig::pump(200);
    EXPECT_LE(juce::Desktop::getInstance().getNumComponents(), windowsBefore - 3);
    // The engine's parameter listeners of the windows are gone: a change reaches no dead object.
    rig.processor.getEngine().setFloat(PluginParamFloat::deltaX, 2.0f, false);
}
} // namespace
