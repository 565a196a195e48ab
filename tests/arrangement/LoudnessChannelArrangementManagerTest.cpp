/*
 * Runs the channel arrangement manager's content against a real processor's engine, without
 * opening a window. Tests act through the manager's methods or its row controls, then read the
 * outcome back from the engine, from the rows or from both. The engine holds the override, the
 * defaults and the presets, so tests that change its layout, override or state directly call
 * refresh() before they read the rows. The last part covers persistence, through the settings file
 * and through the host's saved state, and the row layout as plain arithmetic.
 */
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include "settings/SettingsTestHome.h"

#include <gtest/gtest.h>

namespace
{
using Manager = LoudnessChannelArrangementManager;
using Arrangement = LoudnessChannelArrangements::Arrangement;
using Entry = LoudnessChannelArrangements::ChannelEntry;

// A processor whose engine has a host layout, and a manager window's content on that engine,
// laid out at the window's size.
struct Instance
{
    // Members are destroyed in reverse order, so the manager goes before the engine and the
    // look-and-feel whose addresses it was given.
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    PluginLookAndFeelManager laf;
    std::unique_ptr<Manager> manager;

    // Passing std::nullopt leaves the engine without a host layout, which gives the case of zero
    // channels.
    explicit Instance(std::optional<juce::AudioChannelSet> layout = juce::AudioChannelSet::stereo())
    {
        // The override is cleared and the layout set before the manager exists, because no
        // refresh() follows here and tests read the rows straight away.
        engine().clearOverride();
        if (layout.has_value())
            engine().setHostChannelLayout(layout);
        manager = std::make_unique<Manager>(&engine(), &laf);
        // A JUCE list box creates components only for rows inside its visible area, so without a
        // size rowComponent() would find none.
        manager->setSize(Manager::defaultWidth, Manager::defaultHeight);
    }

    Loudness& engine() { return processor.getEngine(); }
    bool enabled(const char* button) { return manager->getActionButton(button)->isEnabled(); }
    // Null when the list has no component for the row at the moment, for instance because it is
    // scrolled out of view, or when the component is of another class.
    ChannelRowComponent* rowComponent(int row)
    {
        return dynamic_cast<ChannelRowComponent*>(manager->getChannelList()->getComponentForRowNumber(row));
    }
};

// Reduces an arrangement to its types in row order, for checks in which the three flags don't
// matter.
std::vector<int> types(const Arrangement& rows)
{
    std::vector<int> t;
    for (const auto& r : rows)
        t.push_back(r.type);
    return t;
}

TEST(ChannelArrangementManager, StereoHostWithoutOverrideOrDefault)
{
    Instance stereo;
    auto& m = *stereo.manager;
    EXPECT_EQ(m.getChannelCount(), 2);
    // Each entry reads type, enabled, solo, mute: {2, true, false, false} is the right channel,
    // processed, neither soloed nor muted.
    EXPECT_EQ(m.getRows(), (Arrangement{{1, true, false, false}, {2, true, false, false}}));
    EXPECT_EQ(m.rowLabel(0), "Channel 1 - Left");
    EXPECT_EQ(m.rowLabel(1), "Channel 2 - Right");
    auto* row = stereo.rowComponent(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label.getText(), "Channel 2 - Right");
    EXPECT_EQ(row->typeBox.getText(), "Right");
    EXPECT_TRUE(row->processButton.getToggleState());
    EXPECT_FALSE(row->soloButton.getToggleState());
    EXPECT_FALSE(row->muteButton.getToggleState());
    EXPECT_FALSE(stereo.enabled(Manager::clearOverrideText));
    EXPECT_TRUE(stereo.enabled(Manager::saveDefaultCountText));
    EXPECT_TRUE(stereo.enabled(Manager::saveDefaultAllText));
    EXPECT_TRUE(stereo.enabled(Manager::loadText));
}

TEST(ChannelArrangementManager, OneEditMakesTheWholeArrangementTheOverrideAndClearDropsIt)
{
    Instance stereo;
    auto& m = *stereo.manager;
    auto* row = stereo.rowComponent(1);
    ASSERT_NE(row, nullptr);
    // As a click does: the toggle flips, then the button's action runs.
    row->muteButton.setToggleState(true, juce::dontSendNotification);
    row->muteButton.onClick();
    // Only the second row was touched, yet the first is expected as well, with the values it was
    // showing.
    const Arrangement muted{{1, true, false, false}, {2, true, false, true}};
    ASSERT_TRUE(stereo.engine().getOverride().has_value());
    EXPECT_EQ(*stereo.engine().getOverride(), muted);
    EXPECT_FALSE(stereo.engine().getChannelFlags()[1].audible);
    EXPECT_TRUE(stereo.engine().getChannelFlags()[0].audible);
    EXPECT_TRUE(stereo.enabled(Manager::clearOverrideText));
    EXPECT_FALSE(stereo.rowComponent(0)->muteButton.getToggleState());

    // The type box: choosing "Auto" stores type 0, which keeps the host's type in effect.
    stereo.rowComponent(0)->typeBox.setSelectedId(1, juce::sendNotificationSync);
    // The override holds the 0 as chosen, while the effective table resolves it to 1, the left
    // channel of the stereo layout. The item id above was 1 because a JUCE combo box reserves id 0
    // for "nothing selected".
    EXPECT_EQ(stereo.engine().getOverride()->front().type, 0);
    EXPECT_EQ(stereo.engine().getEffectiveTable().front().type, 1);

    // Stale row indices are ignored.
    m.setRowSolo(2, true);
    // With two rows, index 2 is one past the end and -1 lies before the start. An index taken at
    // face value could grow the override, which the size check would show.
    m.setRowMute(-1, true);
    EXPECT_EQ(stereo.engine().getOverride()->size(), 2u);

    m.clearOverrideClicked();
    EXPECT_FALSE(stereo.engine().getOverride().has_value());
    EXPECT_EQ(m.getRows(), (Arrangement{{1, true, false, false}, {2, true, false, false}}));
    EXPECT_FALSE(stereo.rowComponent(1)->muteButton.getToggleState()) << "rows that keep their index refresh too";
    EXPECT_FALSE(stereo.enabled(Manager::clearOverrideText));
}

TEST(ChannelArrangementManager, LoadingALongerPresetShowsTheChannelsThereAre)
{
    Instance stereo;
    auto& m = *stereo.manager;
    const auto& presets = m.getPresetList();
    // A lower bound only, since stored user presets come after the four built-in ones.
    ASSERT_GE(presets.size(), 4);
    const char* builtIns[] = {"Stereo", "5.1 ITU", "7.1 ITU", "7.1.4 ITU"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m.getArrangementBox().getItemText(i), builtIns[i]);
        EXPECT_EQ(m.getArrangementBox().getItemId(i), i + 1);
    }
    EXPECT_EQ(m.getArrangementBox().getSelectedItemIndex(), 0);

    // Choosing without a notification leaves loadArrangementClicked() as the only cause of the
    // override checked next.
    m.getArrangementBox().setSelectedItemIndex(1, juce::dontSendNotification);
    m.loadArrangementClicked();
    ASSERT_TRUE(stereo.engine().getOverride().has_value());
    // The override keeps all six entries of the preset, while the rows below stop at the two
    // channels of the host. The numbers are JUCE's channel types: left 1, right 2, centre 3, LFE
    // 4, left surround 5, right surround 6.
    EXPECT_EQ(types(*stereo.engine().getOverride()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m.getRows().size(), 2u);
    EXPECT_EQ(types(m.getRows()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(stereo.enabled(Manager::clearOverrideText));
}

TEST(ChannelArrangementManager, ChannelsBeyondAShorterOverrideShowWhatTheEngineApplies)
{
    Instance surround(juce::AudioChannelSet::create5point1());
    auto& m = *surround.manager;
    ASSERT_EQ(m.getChannelCount(), 6);
    // Two entries for six channels, with left and right swapped: channels 3 to 6 have no entry of
    // their own.
    surround.engine().setOverrideChannels({{2, true, false, false}, {1, true, false, false}});
    m.refresh();
    const auto& effective = surround.engine().getEffectiveTable();
    ASSERT_EQ(effective.size(), 6u);
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ(m.getRows()[i], effective[i]) << i;
    EXPECT_FALSE(m.getRows()[3].enabled) << "the engine does not process channels past the override";

    // An edit of one row stores all six and leaves the others as the engine had them.
    const auto before = surround.engine().getChannelFlags();
    // Solo was off already, so this edit changes no value, but it still stores every row and the
    // override grows from 2 entries to 6. Had the manager filled rows 2 to 5 with plain defaults,
    // the flags compared below would change.
    m.setRowSolo(0, false);
    EXPECT_EQ(surround.engine().getOverride()->size(), 6u);
    const auto after = surround.engine().getChannelFlags();
    for (size_t i = 2; i < 6; ++i)
    {
        EXPECT_EQ(after[i].applyGain, before[i].applyGain) << i;
        EXPECT_EQ(after[i].audible, before[i].audible) << i;
    }
}

TEST(ChannelArrangementManager, TypeChoices)
{
    struct Case
    {
        int channels;
        int discrete;
    };
    // The number of discrete entries follows the channel count within 1 to 64: 0 and -3 give 1, 6
    // gives 6 and 70 gives 64.
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{6, 6}, Case{70, 64}})
    {
        SCOPED_TRACE(c.channels);
        const auto choices = Manager::buildTypeChoices(c.channels);
        ASSERT_FALSE(choices.empty());
        EXPECT_EQ(choices.front(), (Manager::TypeChoice{0, "Auto"}));
        int discrete = 0;
        for (const auto& [type, name] : choices)
        {
            EXPECT_NE(name, "Unknown");
            EXPECT_FALSE(name.isEmpty());
            // Discrete types start at 128 and their names count from 1, so 128 is "Discrete 1" and
            // 133 is "Discrete 6".
            if (type >= 128)
            {
                EXPECT_EQ(name, "Discrete " + juce::String(type - 127));
                ++discrete;
            }
            else
            {
                // Named types have to stay below the discrete range, or the test on 128 could not
                // tell the two kinds apart.
                EXPECT_LE(type, 99);
            }
        }
        EXPECT_EQ(discrete, c.discrete);
        // The discrete entries close the list: with 6 of them the last type is 128 + 6 - 1 = 133,
        // with 64 it is 191.
        EXPECT_EQ(choices.back().first, 128 + c.discrete - 1);
    }
    EXPECT_EQ(Manager::buildTypeChoices(2)[1], (Manager::TypeChoice{1, "Left"}));
}

TEST(ChannelArrangementManager, WithoutChannelsOrEngineNothingIsStored)
{
    Instance none(std::nullopt);
    EXPECT_EQ(none.manager->getChannelCount(), 0);
    EXPECT_EQ(none.manager->getNumRows(), 0);
    EXPECT_FALSE(none.enabled(Manager::saveDefaultCountText));
    EXPECT_FALSE(none.enabled(Manager::saveDefaultAllText));
    // Zero channels still offer one discrete type, the same lower limit as in buildTypeChoices(0).
    EXPECT_EQ(none.manager->getTypeChoices().back(), (Manager::TypeChoice{128, "Discrete 1"}));
    none.manager->storeDefaultClicked(false);
    // Looking up a count of 1 shows that the missing channels were not rounded up to one when
    // storing, as they are for the type choices.
    EXPECT_FALSE(none.engine().getDefaultArrangement(1).has_value());

    PluginLookAndFeelManager laf;
    Manager detached(nullptr, &laf);
    detached.setSize(Manager::defaultWidth, Manager::defaultHeight);
    // The engine pointer is null here, so each of these calls has to return without using it.
    detached.setRowMute(0, true);
    detached.loadArrangementClicked();
    detached.storeArrangementPreset("x");
    EXPECT_EQ(detached.getNumRows(), 0);
    EXPECT_FALSE(detached.getActionButton(Manager::clearOverrideText)->isEnabled());
}

TEST(ChannelArrangementManager, RefillingTheTypeBoxesIsNoEdit)
{
    Instance instance;
    // The row needs its component before the layout grows, so that refresh() has an existing type
    // box to refill.
    ASSERT_NE(instance.rowComponent(0), nullptr);
    instance.engine().setHostChannelLayout(juce::AudioChannelSet::create5point1());
    instance.manager->refresh();
    EXPECT_EQ(instance.manager->getNumRows(), 6);
    EXPECT_EQ(instance.rowComponent(0)->typeBox.getNumItems(),
              static_cast<int>(instance.manager->getTypeChoices().size()));
    // Refilling a box also sets its selection again. If that counted as a choice by the user, an
    // override would exist now.
    EXPECT_FALSE(instance.engine().getOverride().has_value());
}

TEST(ChannelArrangementManager, PresetsAndDefaultsAreStoredInTheSettingsFile)
{
    const ScopedTestHome home; // the settings file this test writes is its own
    {
        Instance stereo;
        auto& m = *stereo.manager;
        m.setRowMute(0, true);
        m.storeArrangementPreset("Stereo");
        m.setRowMute(1, true);
        m.storeArrangementPreset("Stereo"); // the same name again: replaced, not added
        m.storeArrangementPreset("");       // nothing
        const auto user = stereo.engine().getUserPresets();
        int named = 0;
        for (const auto& preset : user)
            named += preset.getProperty("name", {}).toString() == "Stereo" ? 1 : 0;
        // The built-in "Stereo" is not in the user list, so 1 means that the second save replaced
        // the first.
        EXPECT_EQ(named, 1);
        auto& box = m.getArrangementBox();
        EXPECT_EQ(box.getItemText(0), "Stereo");
        EXPECT_EQ(box.getItemText(box.getNumItems() - 1), "Stereo");
        EXPECT_EQ(box.getSelectedItemIndex(), 0) << "the first item of that name: the built-in one";

        // The argument false stores a default for the current count of 2, true one for all counts.
        // The solo set in between marks the second, so the checks below can tell which one a
        // lookup returned.
        m.storeDefaultClicked(false);
        m.setRowSolo(0, true);
        m.storeDefaultClicked(true);
    }
    // A new instance reads the stored list and defaults from the settings file.
    Instance other;
    const Arrangement bothMuted{{1, true, false, true}, {2, true, false, true}};
    // The default for exactly two channels wins over the one for all counts: its first row is not
    // soloed.
    const auto forTwo = other.engine().getDefaultArrangement(2);
    ASSERT_TRUE(forTwo.has_value());
    EXPECT_EQ(*forTwo, bothMuted);
    const auto forSix = other.engine().getDefaultArrangement(6);
    ASSERT_TRUE(forSix.has_value());
    EXPECT_TRUE(forSix->front().solo) << "the default for all counts";
    const auto& presets = other.manager->getPresetList();
    // User presets follow the built-in ones, so the last entry is the stored "Stereo". Both rows
    // muted proves that it holds the second save, as the first had only channel 1 muted.
    const auto stored = LoudnessChannelArrangements::fromJson(
        presets[presets.size() - 1].getProperty("arrangement", {}));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, bothMuted);
    EXPECT_EQ(other.manager->getRows(), bothMuted) << "without an override the default for the count shows";
    // A default that shows in the rows is not an override, so there is nothing to clear.
    EXPECT_FALSE(other.enabled(Manager::clearOverrideText));
}

TEST(ChannelArrangementManager, AnOverrideSurvivesTheHostsStateRoundTrip)
{
    juce::MemoryBlock state;
    Arrangement applied;
    {
        Instance source;
        source.processor.prepareToPlay(48000.0, 512);
        auto& m = *source.manager;
        // The manager was built before prepareToPlay(), so it reads the engine again before the
        // edits.
        m.refresh();
        m.setRowType(0, juce::AudioChannelSet::discreteChannel0); // "Discrete 1"
        m.setRowMute(1, true);
        // Row 1 ends up muted and not processed, so the state has to carry the two flags
        // separately.
        m.setRowEnabled(1, false);
        ASSERT_TRUE(source.engine().getOverride().has_value());
        applied = *source.engine().getOverride();
        EXPECT_EQ(applied, (Arrangement{{128, true, false, false}, {2, false, false, true}}));
        source.processor.getStateInformation(state);
    }
    Instance restored;
    restored.processor.prepareToPlay(48000.0, 512);
    restored.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_TRUE(restored.engine().getOverride().has_value());
    EXPECT_EQ(*restored.engine().getOverride(), applied);
    // This manager was also built before the state arrived and takes over the restored rows here.
    restored.manager->refresh();
    EXPECT_EQ(restored.manager->getRows(), applied);
    EXPECT_EQ(restored.manager->rowLabel(0), "Channel 1 - Discrete 1");
    EXPECT_TRUE(restored.enabled(Manager::clearOverrideText));
    EXPECT_EQ(restored.rowComponent(0)->typeBox.getText(), "Discrete 1");
}

TEST(ChannelArrangementManager, RowGeometry)
{
    const auto l = layoutChannelRow({0, 0, 900, 30});
    // Across the 900 pixels: margin 4, label to 174, gap 5, type box 179 to 754, gap 5, process to
    // 803, gap 5, solo to 852, gap 5, mute 857 to 896, margin 4. One pixel above and below leaves
    // a height of 28.
    EXPECT_EQ(l.label, juce::Rectangle<int>(4, 1, 170, 28));
    EXPECT_EQ(l.type, juce::Rectangle<int>(179, 1, 575, 28));
    EXPECT_EQ(l.type.getRight(), 900 - 8 - 138);
    EXPECT_EQ(l.process, juce::Rectangle<int>(759, 1, 44, 28));
    EXPECT_EQ(l.solo, juce::Rectangle<int>(808, 1, 44, 28));
    EXPECT_EQ(l.mute, juce::Rectangle<int>(857, 1, 39, 28));
    EXPECT_EQ(l.mute.getRight(), 896);
    // A row smaller than its own margins has to give sizes of zero, never negative ones.
    const auto tiny = layoutChannelRow({10, 5, 4, 1});
    EXPECT_EQ(tiny.label.getWidth(), 0);
    EXPECT_EQ(tiny.type.getWidth(), 0);
    EXPECT_EQ(tiny.label.getHeight(), 0);
}
} // namespace
