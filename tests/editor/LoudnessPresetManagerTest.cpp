// The preset and theme manager's content (without its window) on a hosted processor, each test
// under a HOME of its own: what it saves, moves, renames, deletes, imports and exports survives
// the settings file being written and read back.

#include "settings/SettingsTestHome.h"

#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
using F = PluginParamFloat;
using B = PluginParamBool;
namespace Storage = LoudnessPresetStorage;

// Every test runs once for presets and once for themes. Rows are the manager's numbering and
// entries the storage's; they differ by getHiddenRows(), which a test has to add before it indexes
// the storage.
struct ManagerTest : ::testing::TestWithParam<PresetType>
{
    // The manager is built on the GUI that standard() reaches through the editor, so the editor
    // has to be opened first.
    ManagerTest()
    {
        editor = testsupport::openEditor(*processor);
        manager = std::make_unique<LoudnessPresetManager>(standard(), mode);
    }
    // Teardown runs against the order of construction, because the manager uses the editor's GUI
    // and the editor uses the processor. Members are destroyed after this body, so the test's HOME
    // still stands while all of this runs.
    ~ManagerTest() override
    {
        manager.reset();
        editor.reset();
        processor.reset();
        PluginUiScale().reset();
    }

    LoudnessGuiStandard& standard() { return editor->getMainGui()->getStandard(); }
    Loudness& store() { return processor->getEngine(); }
    juce::StringArray names()
    {
        juce::StringArray out;
        for (int row = 0; row < manager->getNumRows(); ++row)
            out.add(Storage::getEntries(store(), mode)[row + manager->getHiddenRows()]["name"].toString());
        return out;
    }
    juce::StringArray userNames()
    {
        juce::StringArray out;
        for (const auto& entry : *Storage::getEntries(store(), mode).getArray())
            if ((bool) entry["user"])
                out.add(entry["name"].toString());
        return out;
    }
    // The last argument of selectRow keeps the rows already selected, so the calls add up to a
    // multiple selection. That is why the old selection has to be cleared first.
    void select(std::initializer_list<int> rows)
    {
        manager->getList().deselectAllRows();
        for (int row : rows)
            manager->getList().selectRow(row, true, false);
    }
    juce::SparseSet<int> selected() { return manager->getList().getSelectedRows(); }
    // The user entries as a fresh engine reads them from the settings file.
    juce::StringArray userNamesOnDisk()
    {
        // A second engine shares no memory with the one under test, so a name found here must have
        // reached the file.
        Loudness fresh;
        juce::StringArray out;
        for (const auto& entry : *Storage::getEntries(fresh, mode).getArray())
            if ((bool) entry["user"])
                out.add(entry["name"].toString());
        return out;
    }

    const PresetType mode = GetParam();
    // Declared before the processor, so the HOME is in place when the engine is created and goes
    // away after it.
    ScopedTestHome home;
    std::unique_ptr<LoudnessAudioProcessor> processor = std::make_unique<LoudnessAudioProcessor>(
        QEL_PRODUCT_IDENTIFIER);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    std::unique_ptr<LoudnessPresetManager> manager;
};

TEST_P(ManagerTest, RowsHideFullResetOnlyInPresetMode)
{
    const int entries = Storage::getEntries(store(), mode).size();
    // Preset mode hides the first entry, so N entries give N - 1 rows, while themes show all N.
    EXPECT_EQ(manager->getNumRows(), entries - (mode == PresetType::preset ? 1 : 0));
    EXPECT_EQ(manager->getList().getRowContainingPosition(20, 5), 0) << "the list box shows the rows";
    if (mode == PresetType::preset)
    {
        EXPECT_FALSE(names().contains("Full Reset"));
    }
}

TEST_P(ManagerTest, SaveAppendsInsertsBelowTheSelectionAndReplacesByName)
{
    // The value 2 is what "First" is saved with; the later change to 5 tells a replaced entry from
    // one left alone.
    store().setFloat(F::deltaX, 2.0f, false);
    // With no row selected a new entry goes to the end of the list.
    manager->getList().deselectAllRows();
    ASSERT_TRUE(manager->saveEntryNamed("First").wasOk());
    const int last = manager->getNumRows() - 1;
    EXPECT_EQ(names()[last], "First");
    EXPECT_TRUE(manager->getList().isRowSelected(last));

    // With "First" selected the new entry lands one row below it, and the selection moves on to
    // the new row.
    select({last});
    ASSERT_TRUE(manager->saveEntryNamed("Second").wasOk());
    EXPECT_EQ(names()[last + 1], "Second");
    EXPECT_TRUE(manager->getList().isRowSelected(last + 1));

    // Same name: replaced where it stands, with the current values.
    store().setFloat(F::deltaX, 5.0f, false);
    // "Second" is selected here, yet the matching name decides the place: the entry is overwritten
    // in its old row and no third one appears below the selection.
    ASSERT_TRUE(manager->saveEntryNamed("First").wasOk());
    EXPECT_EQ(userNames(), juce::StringArray({"First", "Second"}));
    const auto first = Storage::getEntries(store(), mode)[last + manager->getHiddenRows()];
    EXPECT_NEAR((double) first["parametersFloat"]["deltaX"], 5.0, 1e-4);
    EXPECT_TRUE((bool) first["user"]);
    EXPECT_FALSE(first["parametersFloat"].hasProperty("gainReduction"));
    EXPECT_EQ(userNamesOnDisk(), juce::StringArray({"First", "Second"}));

    // A factory name: refused with the reason (the factory entry would replace it at the refresh).
    const auto factoryName = names()[0];
    // The row count and both name lists are compared after the refusal, so a save that failed but
    // still left an entry in memory or on disk would show.
    const int before = manager->getNumRows();
    const auto refused = manager->saveEntryNamed(factoryName);
    EXPECT_TRUE(refused.failed());
    EXPECT_TRUE(refused.getErrorMessage().contains("a built-in")) << refused.getErrorMessage();
    EXPECT_EQ(manager->getNumRows(), before);
    EXPECT_EQ(names()[0], factoryName);
    EXPECT_EQ(userNames(), juce::StringArray({"First", "Second"}));
    EXPECT_EQ(userNamesOnDisk(), juce::StringArray({"First", "Second"}));
}

TEST_P(ManagerTest, MoveUpAndDownFollowTheSelection)
{
    for (const char* name : {"X", "Y", "Z", "W"})
    {
        // Clearing the selection makes each save append, which gives the order X, Y, Z, W that the
        // moves below start from.
        manager->getList().deselectAllRows();
        ASSERT_TRUE(manager->saveEntryNamed(name).wasOk());
    }
    const int x = names().indexOf("X");
    ASSERT_GE(x, 1) << "factory rows come first";
    // The two rows move as a block: X, Y, Z, W becomes Y, Z, X, W. Their selection moves up by one
    // as well, to x and x + 1, so that pressing again would go on moving the same entries.
    select({x + 1, x + 2}); // Y, Z
    manager->moveSelectedUp();
    EXPECT_EQ(userNames(), juce::StringArray({"Y", "Z", "X", "W"}));
    EXPECT_TRUE(manager->getList().isRowSelected(x));
    EXPECT_TRUE(manager->getList().isRowSelected(x + 1));
    EXPECT_FALSE(manager->getList().isRowSelected(x + 2));
    EXPECT_EQ(userNamesOnDisk(), juce::StringArray({"Y", "Z", "X", "W"}));

    // X now stands at x + 2 and trades places with W, which leaves it selected in the last row, x
    // + 3.
    select({x + 2});
    manager->moveSelectedDown();
    EXPECT_EQ(userNames(), juce::StringArray({"Y", "Z", "W", "X"}));
    EXPECT_TRUE(manager->getList().isRowSelected(x + 3));
    // The last row is never the one moved down.
    manager->moveSelectedDown();
    EXPECT_EQ(userNames(), juce::StringArray({"Y", "Z", "W", "X"}));

    // Rows 0 and 1 selected (first user rows moved to the top would be undone by the refresh,
    // so this is told by the selection): only row 0 stays selected.
    select({0, 1});
    manager->moveSelectedUp();
    EXPECT_TRUE(manager->getList().isRowSelected(0));
    EXPECT_FALSE(manager->getList().isRowSelected(1));
}

TEST_P(ManagerTest, DeleteKeepsHiddenRowsAndFactoryEntriesComeBack)
{
    ASSERT_TRUE(manager->saveEntryNamed("Gone").wasOk());
    // Leaving out the entry just saved gives the number of factory rows, which is also the row of
    // "Gone", since it stands behind them.
    const int factoryRows = manager->getNumRows() - 1;
    // One factory row and one user row are deleted together. The user entry has to stay away,
    // while the factory entry returns with the refresh and brings the count back.
    select({0, factoryRows});
    manager->deleteSelected();
    EXPECT_TRUE(userNames().isEmpty());
    EXPECT_EQ(manager->getNumRows(), factoryRows) << "the factory entry is back after the refresh";
    EXPECT_TRUE(selected().isEmpty());
    if (mode == PresetType::preset)
    {
        // Row 0 is entry 1 in preset mode. A delete that left out the hidden row would have hit
        // the first entry here instead.
        EXPECT_EQ(Storage::getEntries(store(), PresetType::preset)[0]["name"].toString(), "Full Reset");
    }
    EXPECT_TRUE(userNamesOnDisk().isEmpty());
}

TEST_P(ManagerTest, RenamedEntryKeepsItsNameOnDisk)
{
    ASSERT_TRUE(manager->saveEntryNamed("Old name").wasOk());
    const int row = names().indexOf("Old name");
    // renameRow takes the manager's row as it is, without the hidden-row offset that indexing
    // getEntries needs. The call goes past the manager, so its lists are refreshed by hand
    // afterwards.
    ASSERT_TRUE(Storage::renameRow(store(), mode, row, "New name").wasOk());
    manager->refreshLists("The rename");
    EXPECT_EQ(names()[row], "New name");
    EXPECT_EQ(userNamesOnDisk(), juce::StringArray({"New name"}));
}

TEST_P(ManagerTest, ExportThenImportRoundTrips)
{
    ASSERT_TRUE(manager->saveEntryNamed("One").wasOk());
    // Saving "One" left it selected; with the selection cleared, "Two" is appended at the end and
    // the order One, Two is certain.
    manager->getList().deselectAllRows();
    ASSERT_TRUE(manager->saveEntryNamed("Two").wasOk());
    const auto file = home.getFolder().getChildFile(mode == PresetType::preset ? "two.preset" : "two.theme");

    select({names().indexOf("One"), names().indexOf("Two")});
    ASSERT_TRUE(manager->exportTo(file).wasOk());
    // A finished export leaves no ".tmp" file beside its target.
    EXPECT_FALSE(file.getSiblingFile(file.getFileName() + ".tmp").exists());
    const auto written = juce::JSON::parse(file);
    ASSERT_TRUE(written.isArray());
    ASSERT_EQ(written.size(), 2);
    // The user flag has to be in the file, because userNames() counts an imported entry only if it
    // carries the flag.
    EXPECT_TRUE((bool) written[1]["user"]);

    // Both entries are removed before the import, so the names found after it can only come from
    // the file.
    select({names().indexOf("One"), names().indexOf("Two")});
    manager->deleteSelected();
    ASSERT_TRUE(userNames().isEmpty());
    ASSERT_TRUE(manager->importFrom(file).wasOk());
    EXPECT_EQ(userNames(), juce::StringArray({"One", "Two"}));
    EXPECT_EQ(userNamesOnDisk(), juce::StringArray({"One", "Two"}));

    // Exporting needs a selection. Without one it fails before the target is created, so no empty
    // file is left behind.
    manager->getList().deselectAllRows();
    const auto other = home.getFolder().getChildFile("none.preset");
    EXPECT_TRUE(manager->exportTo(other).failed());
    EXPECT_FALSE(other.exists()) << "nothing selected, nothing written";
}

// A name typed without the mode's extension gets it: the import's chooser offers only files with
// it, so a file exported as "mine" was never shown again.
TEST_P(ManagerTest, AnExportNamedWithoutTheExtensionGetsIt)
{
    ASSERT_TRUE(manager->saveEntryNamed("Mine").wasOk());
    const auto pattern = Storage::getFilePattern(mode);
    // The second name has a dot of its own: "v2" must not pass for an extension, so the mode's
    // extension is added behind it.
    for (const juce::String typed : {"mine", "mine.v2"})
    {
        SCOPED_TRACE(typed);
        // The entry is deleted and imported again in each pass, so it has to be looked up and
        // selected anew.
        select({names().indexOf("Mine")});
        ASSERT_TRUE(manager->exportTo(home.getFolder().getChildFile(typed)).wasOk());
        EXPECT_FALSE(home.getFolder().getChildFile(typed).exists());
        // substring(1) drops the pattern's leading wildcard and leaves the extension, which is
        // added to the whole typed name.
        const auto written = home.getFolder().getChildFile(typed + pattern.substring(1));
        EXPECT_TRUE(written.existsAsFile());
        EXPECT_TRUE(written.getFileName().matchesWildcard(pattern, true)) << "the import's chooser shows it";
        select({names().indexOf("Mine")});
        manager->deleteSelected();
        ASSERT_TRUE(manager->importFrom(written).wasOk());
        EXPECT_EQ(userNames(), juce::StringArray({"Mine"}));
    }
}

TEST_P(ManagerTest, DamagedImportIsRefusedWithItsReasonAndChangesNothing)
{
    ASSERT_TRUE(manager->saveEntryNamed("Kept").wasOk());
    // The whole list is kept as JSON text, so a change to any entry, value or position shows in
    // one comparison.
    const auto before = juce::JSON::toString(Storage::getEntries(store(), mode));
    const auto folder = home.getFolder();
    struct Case
    {
        const char* file;
        const char* text;
        const char* reason;
    };
    // The first text parses as JSON but holds an object, so it has to be refused for its shape.
    // The second is cut off in the middle of a value, and the third has no content at all.
    const Case cases[] = {
        {"object.preset", "{\"name\": \"not a list\"}", "not a JSON array"},
        {"cut.preset", "[{\"name\": \"half\", \"user\": tr", ""},
        {"empty.preset", "", ""},
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile(c.file);
        ASSERT_TRUE(file.replaceWithText(c.text));
        const auto result = manager->importFrom(file);
        EXPECT_TRUE(result.failed()) << c.file;
        // The message has to name the full path, so that the user can tell which file was refused.
        EXPECT_TRUE(result.getErrorMessage().contains(file.getFullPathName())) << result.getErrorMessage();
        EXPECT_TRUE(result.getErrorMessage().contains(c.reason)) << result.getErrorMessage();
        EXPECT_EQ(juce::JSON::toString(Storage::getEntries(store(), mode)), before) << c.file;
    }
    EXPECT_TRUE(manager->importFrom(folder.getChildFile("missing.preset")).failed());
    // Larger than the cap: refused before it is read.
    const auto huge = folder.getChildFile("huge.preset");
    {
        // Writing one byte at offset maxEntryFileBytes + 1 makes the file two bytes larger than
        // the cap without filling it first. The block closes the stream, so the byte is on disk
        // before the import looks at the file.
        juce::FileOutputStream out(huge);
        ASSERT_TRUE(out.openedOk());
        out.setPosition(Storage::maxEntryFileBytes + 1);
        out.writeByte('x');
    }
    EXPECT_TRUE(manager->importFrom(huge).failed());
    EXPECT_EQ(juce::JSON::toString(Storage::getEntries(store(), mode)), before);
}

TEST_P(ManagerTest, EditRecordsChangesFromAnyThreadAndCommitStoresThem)
{
    ASSERT_TRUE(manager->saveEntryNamed("Edited").wasOk());
    const int row = names().indexOf("Edited");
    // An edit works on the selected row. While it is open the list is disabled, so the selection
    // that the commit writes to can't change, and Commit is offered in place of Load.
    select({row});
    manager->editSelected();
    ASSERT_TRUE(manager->isEditing());
    EXPECT_FALSE(manager->getList().isEnabled());
    EXPECT_TRUE(manager->getManagerButton("Commit")->isVisible());
    EXPECT_FALSE(manager->getManagerButton("Load")->isVisible());

    // The host's threads change parameters while the message thread reads the held entry.
    std::thread host([this] {
        // i % 10 keeps the values between 0 and 9. Which of them a read sees depends on timing, so
        // no value is checked while this loop runs.
        for (int i = 0; i < 200; ++i)
            store().setFloat(F::deltaX, static_cast<float>(i % 10), true);
    });
    for (int i = 0; i < 200; ++i)
        (void) manager->getHeldEntry();
    // The thread has to end before the next line, or one of its late writes could replace the 7
    // that is checked below.
    host.join();
    store().setFloat(F::deltaX, 7.0f, false);
    // Flipping the stored value makes this a real change whatever the switch started at.
    store().setBool(B::showAxis, !store().getBool(B::showAxis), false);
    EXPECT_NEAR((double) manager->getHeldEntry()["parametersFloat"]["deltaX"], 7.0, 1e-4);

    // Pasting is the commit: it stores the held entry in the selected row, ends the edit and
    // enables the list again.
    manager->pasteSelected();
    EXPECT_FALSE(manager->isEditing());
    EXPECT_TRUE(manager->getList().isEnabled());
    const auto stored = Storage::getEntries(store(), mode)[row + manager->getHiddenRows()];
    EXPECT_NEAR((double) stored["parametersFloat"]["deltaX"], 7.0, 1e-4);
    EXPECT_EQ((bool) stored["parametersBool"]["showAxis"], store().getBool(B::showAxis));
}

TEST_P(ManagerTest, CancelDropsTheEditAndRestoresTheEntry)
{
    // "Base" is saved with 1, and the edit moves the live value to 9. After the cancel a 9 in the
    // stored entry would mean that the edit had been written.
    store().setFloat(F::deltaX, 1.0f, false);
    ASSERT_TRUE(manager->saveEntryNamed("Base").wasOk());
    select({names().indexOf("Base")});
    manager->editSelected();
    store().setFloat(F::deltaX, 9.0f, false);
    manager->cancelEdit();
    EXPECT_FALSE(manager->isEditing());
    EXPECT_TRUE(manager->getList().isEnabled());
    const auto stored = Storage::getEntries(store(), mode)[names().indexOf("Base") + manager->getHiddenRows()];
    EXPECT_NEAR((double) stored["parametersFloat"]["deltaX"], 1.0, 1e-4);
    // The live value is checked for presets alone, where the cancel loads the entry again and
    // takes deltaX from 9 back to 1.
    if (mode == PresetType::preset)
    {
        EXPECT_NEAR(store().getFloat(F::deltaX), 1.0f, 1e-4f) << "loading the entry again restores it";
    }
}

TEST_P(ManagerTest, SaveAsDefaultServesBothModesAndFactoryResetClearsIt)
{
    manager->writeDefaultPreset();
    const auto stored = store().getJsonStores().defaultPreset;
    ASSERT_TRUE(stored.isObject());
    EXPECT_EQ(stored["name"].toString(), "default");
    // A theme default carries colours and nothing else: sourceR is there in both modes, while
    // deltaX and the switches are there for a preset only.
    const bool coloursOnly = mode == PresetType::theme;
    EXPECT_EQ(stored["parametersFloat"].hasProperty("deltaX"), !coloursOnly);
    EXPECT_TRUE(stored["parametersFloat"].hasProperty("sourceR"));
    // A missing "parametersBool" has no object behind it, so the pointer is tested before its
    // properties are counted. Missing and empty both count as no switches.
    EXPECT_EQ(stored["parametersBool"].getDynamicObject() != nullptr
                  && stored["parametersBool"].getDynamicObject()->getProperties().size() > 0,
              !coloursOnly);

    // The factory reset has two things to clear here, the stored default and this user entry.
    ASSERT_TRUE(manager->saveEntryNamed("Mine").wasOk());
    manager->resetToFactory();
    EXPECT_FALSE(store().getJsonStores().defaultPreset.isObject());
    EXPECT_TRUE(userNames().isEmpty());
}

// A saved entry holds the parameters the host sees, and nothing else: every registered host
// parameter of the three banks under its key ("gainReduction" and "gainChangeWrite" never), no
// store parameter without a host parameter. An older entry that holds more is still read whole.
TEST_P(ManagerTest, SavedEntriesHoldTheHostParametersOnly)
{
    ASSERT_TRUE(manager->saveEntryNamed("Mine").wasOk());
    juce::var saved;
    for (const auto& entry : *Storage::getEntries(store(), mode).getArray())
        if (entry["name"].toString() == "Mine")
            saved = entry;
    ASSERT_TRUE(saved.isObject());
    const auto& p = *processor;
    // One row per bank: its key in the entry, the number of indices to try, the test for a host
    // parameter that must be saved, and the function that turns an index into its JSON key.
    const struct
    {
        const char* bank;
        int count;
        std::function<bool(int)> registered;
        const char* (*keyOf)(int);
    } banks[] = {
        {"parametersFloat", PluginParameterState::numFloats,
         [&p](int i) { return p.getFloatParameter(i) != nullptr && i != F::gainReduction && i != F::gainChangeWrite; },
         &PluginParams::getFloatKey},
        {"parametersInt", PluginParameterState::numInts, [&p](int i) { return p.getIntParameter(i) != nullptr; },
         &PluginParams::getIntKey},
        {"parametersBool", PluginParameterState::numBools, [&p](int i) { return p.getBoolParameter(i) != nullptr; },
         &PluginParams::getBoolKey}};
    for (const auto& bank : banks)
    {
        auto* object = saved[bank.bank].getDynamicObject();
        ASSERT_NE(object, nullptr) << bank.bank;
        int expected = 0;
        for (int i = 0; i < bank.count; ++i)
        {
            const bool host = bank.registered(i);
            expected += host ? 1 : 0;
            // Equality checks both directions at once: a host parameter must have its key, and an
            // index without one must not.
            EXPECT_EQ(object->hasProperty(bank.keyOf(i)), host) << bank.bank << " " << bank.keyOf(i);
        }
        // The size catches what the loop can't see, such as a key in the saved object that belongs
        // to no index of the bank.
        EXPECT_EQ(object->getProperties().size(), expected) << bank.bank;
        // Without this a bank with no registered parameters would pass by comparing zero with
        // zero.
        EXPECT_GT(expected, 0) << bank.bank;
    }

    // An entry saved before, with a parameter the host does not see, still sets it.
    ASSERT_EQ(processor->getFloatParameter(F::limiterThresholdMomentary), nullptr);
    // Copies of a juce::var share the same object, so the entry is cloned deeply before it is
    // changed. Otherwise the new name and value would go into the saved entry too.
    auto older = saved.clone();
    older.getDynamicObject()->setProperty("name", "Older");
    older["parametersFloat"].getDynamicObject()->setProperty(PluginParams::getFloatKey(F::limiterThresholdMomentary),
                                                             -7.5);
    // Starting from 0 makes sure that the -7.5 found afterwards came from the loaded entry.
    store().setFloat(F::limiterThresholdMomentary, 0.0f, true);
    // The cast picks the preset side of the engine in both modes, so in the theme run an entry
    // from the theme list is loaded as a preset.
    static_cast<LoudnessPresets<PresetType::preset>&>(store()).loadPreset(older, false);
    EXPECT_FLOAT_EQ(store().getFloat(F::limiterThresholdMomentary), -7.5f);
}

// The function gives the two runs readable names in the test output in place of their indices.
INSTANTIATE_TEST_SUITE_P(PresetsAndThemes, ManagerTest, ::testing::Values(PresetType::preset, PresetType::theme),
                         [](const ::testing::TestParamInfo<PresetType>& param) {
                             return param.param == PresetType::preset ? "Presets" : "Themes";
                         });
} // namespace
