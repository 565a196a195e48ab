#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include "kit/KitTestSupport.h"
#include "settings/SettingsTestHome.h"
#include "support/DisplayCheckSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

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

        std::unique_ptr<LoudnessChannelArrangementManagerHolder> slot;
        slot = std::make_unique<LoudnessChannelArrangementManagerHolder>(&engine, &laf, [&slot] { slot.reset(); });
        auto* manager = slot->getManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(slot->getName(), "Channel Arrangement");
        EXPECT_TRUE(slot->isOnDesktop());
        EXPECT_TRUE(slot->isAlwaysOnTop());
        EXPECT_EQ(manager->getWidth(), Manager::defaultWidth);
        EXPECT_EQ(manager->getHeight(), Manager::defaultHeight);

        manager->setRowMute(1, true);
        manager->setRowEnabled(3, false);
        manager->setRowSolo(4, true);
        manager->getChannelList()->selectRow(2);

        // Every control inside the window and not overlapping its neighbours in its row.
        const auto area = manager->getLocalBounds();
        for (const char* text : {Manager::loadText, Manager::savePresetText, Manager::clearOverrideText,
                                 Manager::saveDefaultCountText, Manager::saveDefaultAllText})
        {
            auto* button = manager->getActionButton(text);
            EXPECT_TRUE(area.contains(button->getBounds())) << text;
            EXPECT_GT(button->getWidth(), 0) << text;
        }
        EXPECT_FALSE(manager->getActionButton(Manager::saveDefaultCountText)
                         ->getBounds()
                         .intersects(manager->getActionButton(Manager::saveDefaultAllText)->getBounds()));
        const auto list = manager->getChannelList()->getBounds();
        EXPECT_TRUE(area.contains(list));
        EXPECT_GE(list.getHeight(), 6 * Manager::rowHeight) << "all six rows show";
        EXPECT_TRUE(manager->getActionButton(Manager::clearOverrideText)->isEnabled());

        displaycheck::writeScreenshot(*slot, dark ? "channel-arrangement-dark" : "channel-arrangement-light");

        // The close button empties the slot, which destroys the window.
        slot->closeButtonPressed();
        EXPECT_EQ(slot, nullptr);
    }
}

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
    ScopedTestHome home;
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& engine = processor.getEngine();
    engine.setHostChannelLayout(juce::AudioChannelSet::stereo());
    PluginLookAndFeelManager laf;
    LoudnessAudioProcessor beside(QEL_PRODUCT_IDENTIFIER);
    beside.getEngine().setHostChannelLayout(juce::AudioChannelSet::stereo());
    Manager besideManager(&beside.getEngine(), &laf);
    besideManager.storeArrangementPreset("Saved beside");

    std::unique_ptr<LoudnessChannelArrangementManagerHolder> slot;
    slot = std::make_unique<LoudnessChannelArrangementManagerHolder>(&engine, &laf, [&slot] { slot.reset(); });
    auto* manager = slot->getManager();
    ASSERT_NE(manager, nullptr);
    auto& box = manager->getArrangementBox();
    EXPECT_TRUE(itemsOf(box).contains("Saved beside")) << itemsOf(box).joinIntoString(", ");
    box.setSelectedItemIndex(itemsOf(box).indexOf("Saved beside"), juce::dontSendNotification);

    besideManager.storeArrangementPreset("Saved later");
    box.showPopup();
    testsupport::dispatchMessages(200);
    EXPECT_TRUE(itemsOf(box).contains("Saved later")) << itemsOf(box).joinIntoString(", ");
    EXPECT_EQ(box.getText(), "Saved beside") << "the choice stays";
    displaycheck::writeScreenshot(*slot, "channel-arrangement-list-saved-beside");
    box.hidePopup();
    slot->closeButtonPressed();
}
} // namespace
