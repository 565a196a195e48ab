/*
 * Opens the manager in its real desktop window and checks what needs a display and a running
 * message loop: window state, control bounds, screenshots, the popup list and the alert after a
 * failed save. The window lives in a unique_ptr that its own close callback resets, so closing it
 * destroys it. The two later tests let several instances share one settings file in a test home of
 * their own. Popups and alerts appear asynchronously, so those tests dispatch messages between an
 * action and its check.
 */
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include "kit/KitTestSupport.h"
#include "settings/SettingsTestHome.h"
#include "support/DisplayCheckSupport.h"
#include "support/FileSizeLimit.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Manager = LoudnessChannelArrangementManager;

// The window as a caller opens it, on a 5.1 instance with an override (channel 2 muted, the LFE
// not processed, channel 5 soloed), light and dark; the screenshots show the window's content.
TEST(ChannelArrangementWindow, OpensAsAWindowAndShowsTheOverride)
{
    for (const bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
        auto& engine = processor.getEngine();
        PluginParams params;
        PluginLookAndFeelManager laf;
        kittest::applyTheme(laf, params, dark ? kittest::darkTheme() : kittest::lightTheme(), dark);
        engine.setHostChannelLayout(juce::AudioChannelSet::create5point1());

        // The close callback refers to this slot and empties it, so the window is destroyed from
        // within its own close call and the manager pointer taken below is invalid from then on.
        // The slot comes after the engine and the look-and-feel, so it is also destroyed before
        // them if an assertion ends the test early.
        std::unique_ptr<LoudnessChannelArrangementManagerHolder> slot;
        slot = std::make_unique<LoudnessChannelArrangementManagerHolder>(&engine, &laf, [&slot] { slot.reset(); });
        auto* manager = slot->getManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(slot->getName(), "Channel Arrangement");
        EXPECT_TRUE(slot->isOnDesktop());
        EXPECT_TRUE(slot->isAlwaysOnTop());
        EXPECT_EQ(manager->getWidth(), Manager::defaultWidth);
        EXPECT_EQ(manager->getHeight(), Manager::defaultHeight);

        // Rows count from 0: row 1 is channel 2, row 3 the LFE in JUCE's 5.1 order, row 4 channel
        // 5.
        manager->setRowMute(1, true);
        manager->setRowEnabled(3, false);
        manager->setRowSolo(4, true);
        // The selected row is one without an edit, so the screenshot shows the selection apart
        // from the changed flags.
        manager->getChannelList()->selectRow(2);

        // Every control inside the window and not overlapping its neighbours in its row.
        const auto area = manager->getLocalBounds();
        for (const char* text : {Manager::loadText, Manager::savePresetText, Manager::clearOverrideText,
                                 Manager::saveDefaultCountText, Manager::saveDefaultAllText})
        {
            auto* button = manager->getActionButton(text);
            EXPECT_TRUE(area.contains(button->getBounds())) << text;
            // A button of zero width could lie inside the window and overlap nothing, so the
            // bounds checks alone would let it pass.
            EXPECT_GT(button->getWidth(), 0) << text;
        }
        EXPECT_FALSE(manager->getActionButton(Manager::saveDefaultCountText)
                         ->getBounds()
                         .intersects(manager->getActionButton(Manager::saveDefaultAllText)->getBounds()));
        const auto list = manager->getChannelList()->getBounds();
        EXPECT_TRUE(area.contains(list));
        // Six rows have to fit without scrolling, otherwise the screenshot would miss some of the
        // edited channels.
        EXPECT_GE(list.getHeight(), 6 * Manager::rowHeight) << "all six rows show";
        EXPECT_TRUE(manager->getActionButton(Manager::clearOverrideText)->isEnabled());

        displaycheck::writeScreenshot(*slot, dark ? "channel-arrangement-dark" : "channel-arrangement-light");

        // The close button empties the slot, which destroys the window.
        slot->closeButtonPressed();
        EXPECT_EQ(slot, nullptr);
    }
}

// Texts in item order, so a position found in the array is also the item index in the box; a text
// that is missing gives -1.
juce::StringArray itemsOf(const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add(box.getItemText(i));
    return items;
}

// Another instance saves arrangement presets while this one runs: the manager shows them when it
// opens, and its box shows a later one when its list opens, keeping the preset chosen.
TEST(ChannelArrangementWindow, ItsListShowsWhatAnotherInstanceSaved)
{
    // Declared first, so that the home outlives both processors that use its settings file.
    ScopedTestHome home;
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& engine = processor.getEngine();
    engine.setHostChannelLayout(juce::AudioChannelSet::stereo());
    PluginLookAndFeelManager laf;
    LoudnessAudioProcessor beside(QEL_PRODUCT_IDENTIFIER);
    beside.getEngine().setHostChannelLayout(juce::AudioChannelSet::stereo());
    Manager besideManager(&beside.getEngine(), &laf);
    // Saved before the window is created, so this preset has to be in the box without its list
    // being opened.
    besideManager.storeArrangementPreset("Saved beside");

    std::unique_ptr<LoudnessChannelArrangementManagerHolder> slot;
    slot = std::make_unique<LoudnessChannelArrangementManagerHolder>(&engine, &laf, [&slot] { slot.reset(); });
    auto* manager = slot->getManager();
    ASSERT_NE(manager, nullptr);
    auto& box = manager->getArrangementBox();
    EXPECT_TRUE(itemsOf(box).contains("Saved beside")) << itemsOf(box).joinIntoString(", ");
    box.setSelectedItemIndex(itemsOf(box).indexOf("Saved beside"), juce::dontSendNotification);

    // The window is open and its box already filled; this preset can show up only if the box reads
    // the list again.
    besideManager.storeArrangementPreset("Saved later");
    box.showPopup();
    // JUCE shows a combo box's menu asynchronously, so the message loop has to run before the
    // items are checked.
    testsupport::dispatchMessages(200);
    EXPECT_TRUE(itemsOf(box).contains("Saved later")) << itemsOf(box).joinIntoString(", ");
    // Refilling a box can drop its selection, so the preset chosen before the popup opened is
    // checked by its text.
    EXPECT_EQ(box.getText(), "Saved beside") << "the choice stays";
    displaycheck::writeScreenshot(*slot, "channel-arrangement-list-saved-beside");
    // The popup belongs to the box, so it is closed before the window that owns the box is
    // destroyed.
    box.hidePopup();
    slot->closeButtonPressed();
}

// A manager on an engine with a host layout.
struct Instance
{
    explicit Instance(const juce::AudioChannelSet& layout)
    {
        // The layout comes first, so that the manager finds the channels when it is built.
        processor.getEngine().setHostChannelLayout(layout);
        manager = std::make_unique<Manager>(&processor.getEngine(), &laf);
        manager->setSize(Manager::defaultWidth, Manager::defaultHeight);
    }

    // Declared before the manager, which holds pointers to both and therefore has to be destroyed
    // first.
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    PluginLookAndFeelManager laf;
    std::unique_ptr<Manager> manager;
};

// The first alert on screen, or null when there is none. The pointer holds only until the box is
// dismissed, so callers look it up again for each alert.
juce::AlertWindow* shownAlert()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (alert->isShowing())
                return alert;
    return nullptr;
}

// An arrangement preset and a default for a channel count that a full disk kept out of the file:
// a box says so, why, and what becomes of them; they stay in their instance and go into the file
// when it closes, beside the preset and the default another instance saved meanwhile, which they
// never replace.
TEST(ChannelArrangementWindow, ArrangementsTheDiskDidNotTakeAreToldAndSavedLaterBesideAnotherInstances)
{
    const ScopedTestHome home;
    // Held by pointer, so that the test can close this instance midway, which is when the unsaved
    // items get their last chance to be written.
    auto stereo = std::make_unique<Instance>(juce::AudioChannelSet::stereo());
    // This save creates the file, whose size then serves as the limit for the failing saves.
    stereo->manager->storeArrangementPreset("Saved here");
    ASSERT_TRUE(home.settingsFile().existsAsFile());
    // The mute marks this instance's default, so that it can be recognised after the last reload.
    stereo->manager->setRowMute(0, true);
    {
        // With the limit at the file's present size, a save that needs even one more byte fails.
        // The limit ends with the block.
        testsupport::ScopedFileSizeLimit full(home.settingsFile().getSize());
        stereo->manager->storeArrangementPreset("Not saved yet");
    }
    static_cast<void>(takeUnsavedSettingsFiles());
    // The alert comes up through the message loop. Asserting here also stops the test before a
    // null box is used.
    ASSERT_TRUE(testsupport::dispatchUntil([] { return shownAlert() != nullptr; }));
    auto* box = shownAlert();
    EXPECT_EQ(box->getName(), "Save failed");
    EXPECT_EQ(box->getDescription(),
              "Save failed. The arrangement preset \"Not saved yet\" is kept in this session only for now, since the "
              "settings file "
                  + home.settingsFile().getFullPathName()
                  + " could not be saved: the disk did not take every byte (File too large). It is saved with the "
                    "next change saved here or when this instance closes, and other instances see it from then on; "
                    "should the file still not take it then, it is lost.");
    displaycheck::writeScreenshot(*box, "channel-arrangement-save-failed");
    // Dismissed and its messages handled, so that the next shownAlert() can't find this box again.
    box->exitModalState(0);
    testsupport::dispatchMessages();
    {
        // The failed save added nothing to the file, so the limit is measured afresh and the
        // default has no room either.
        testsupport::ScopedFileSizeLimit full(home.settingsFile().getSize());
        stereo->manager->storeDefaultClicked(false);
    }
    static_cast<void>(takeUnsavedSettingsFiles());
    ASSERT_TRUE(testsupport::dispatchUntil([] { return shownAlert() != nullptr; }));
    EXPECT_TRUE(shownAlert()->getDescription().contains("The default arrangement for 2 channels is kept"));
    shownAlert()->exitModalState(0);
    testsupport::dispatchMessages();
    // The second failed save must not have carried the waiting preset into the file.
    EXPECT_FALSE(home.settingsFile().loadFileAsString().contains("Not saved yet"));

    {
        // The limit is gone, so this instance can write while the first still holds its unsaved
        // preset and default in memory.
        Instance surround(juce::AudioChannelSet::create5point1());
        // The solo marks the six-channel default, as the mute does the two-channel one.
        surround.manager->setRowSolo(0, true);
        surround.manager->storeArrangementPreset("Saved elsewhere");
        surround.manager->storeDefaultClicked(false);
        EXPECT_EQ(shownAlert(), nullptr) << "the other instance saves";
    }
    // Closing comes after the other instance's saves on purpose: writing now has to add to the
    // newer file and not put back the older contents.
    stereo.reset();

    Instance next(juce::AudioChannelSet::stereo());
    juce::StringArray names;
    for (const auto& preset : next.processor.getEngine().getUserPresets())
        names.add(preset.getProperty("name", {}).toString());
    // Sorted, because the order in which the presets reached the file is not what is checked.
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(", "), "Not saved yet, Saved elsewhere, Saved here");
    const auto forTwo = next.processor.getEngine().getDefaultArrangement(2);
    ASSERT_TRUE(forTwo.has_value()) << "the default kept out of the file";
    // The mute set before the failed saves shows that this default is the one kept in memory until
    // closing.
    EXPECT_TRUE(forTwo->front().mute);
    const auto forSix = next.processor.getEngine().getDefaultArrangement(6);
    ASSERT_TRUE(forSix.has_value()) << "the default saved elsewhere";
    EXPECT_TRUE(forSix->front().solo);
}
} // namespace
