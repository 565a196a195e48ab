#include "settings/SettingsTestHome.h"

#include "qel_common/base/PluginJsonText.h"
#include "qel_common/settings/PluginSettingsLock.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/presets/LoudnessRangePresets.h"
#include "support/FileSizeLimit.h"
#include "support/LoudnessTestAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
namespace Storage = LoudnessPresetStorage;

struct StorageTest : ::testing::Test
{
    ~StorageTest() override { PluginUiScale().reset(); }

    juce::File file(const juce::String& name) const { return home.getFolder().getChildFile(name); }
    int count(PresetType mode) const { return Storage::getEntries(engine, mode).size(); }
    static juce::var parse(const char* json) { return juce::JSON::parse(juce::String(json)); }

    ScopedTestHome home;
    Loudness engine;
};

TEST_F(StorageTest, UserEntriesExportAndImportAcrossKindsAndSurviveTheRefresh)
{
    engine.setFloatRange(F::deltaX, -20.0f, 20.0f, 0.0f);
    engine.setFloatRange(F::gainReduction, -60.0f, 0.0f, 0.0f);
    engine.setFloat(F::deltaX, 7.0f, false);
    ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, "Mine").wasOk());
    ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, "Mine too").wasOk());
    ASSERT_EQ(count(PresetType::preset), 15);
    const auto saved = Storage::getEntries(engine, PresetType::preset)[13];
    EXPECT_TRUE((bool) saved["user"]);
    EXPECT_DOUBLE_EQ((double) saved["parametersFloat"]["deltaX"], 7.0);
    EXPECT_FALSE(saved["parametersFloat"].hasProperty("gainReduction")) << "output values are never stored";
    EXPECT_FALSE(saved.hasProperty("options"));

    juce::SparseSet<int> rows;
    rows.addRange({12, 14}); // rows 12 and 13 are entries 13 and 14
    const auto chosen = Storage::selectedEntries(engine, PresetType::preset, rows);
    ASSERT_EQ(chosen.size(), 2);
    const auto exported = file("mine.preset");
    ASSERT_TRUE(Storage::exportEntries(exported, chosen).wasOk());

    ASSERT_TRUE(Storage::importFile(engine, PresetType::theme, exported).wasOk());
    EXPECT_EQ(count(PresetType::theme), 27);
    EXPECT_EQ(Storage::getEntries(engine, PresetType::theme)[26]["name"].toString(), "Mine too");

    // The lists were saved: a new engine reads them back.
    ASSERT_TRUE(Storage::deleteRows(engine, PresetType::preset, rows).wasOk());
    EXPECT_EQ(count(PresetType::preset), 13);
    EXPECT_EQ(Storage::getEntries(engine, PresetType::preset)[0]["name"].toString(), "Full Reset");
}

TEST_F(StorageTest, FactoryExportsVanishAndDeletedFactoryEntriesReturnAtTheRefresh)
{
    juce::SparseSet<int> rows;
    rows.addRange({0, 2});
    ASSERT_TRUE(Storage::exportEntries(file("factory.theme"), Storage::selectedEntries(engine, PresetType::theme, rows))
                    .wasOk());
    // The built-in entries would be dropped again at the next read: the import says so.
    const auto refused = Storage::importFile(engine, PresetType::theme, file("factory.theme"));
    EXPECT_TRUE(refused.failed());
    EXPECT_TRUE(refused.getErrorMessage().contains("a built-in theme is named")) << refused.getErrorMessage();
    EXPECT_EQ(count(PresetType::theme), 25);

    ASSERT_TRUE(Storage::deleteRows(engine, PresetType::theme, rows).wasOk());
    EXPECT_EQ(count(PresetType::theme), 25);
    EXPECT_EQ(Storage::getEntries(engine, PresetType::theme)[0]["name"].toString(), "QEL Default");

    EXPECT_TRUE(Storage::renameRow(engine, PresetType::preset, 12, "x").failed()) << "row 12 is past the last preset";
    ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, "Old name").wasOk());
    EXPECT_TRUE(Storage::renameRow(engine, PresetType::preset, 12, "New name").wasOk());
    EXPECT_EQ(Storage::getEntries(engine, PresetType::preset)[13]["name"].toString(), "New name");

    ASSERT_TRUE(Storage::saveAsDefault(engine, PresetType::theme).wasOk());
    EXPECT_EQ(engine.getJsonStores().defaultPreset["name"].toString(), "default");
    ASSERT_TRUE(Storage::factoryReset(engine, PresetType::preset).wasOk());
    EXPECT_TRUE(engine.getJsonStores().defaultPreset.isVoid());
    EXPECT_EQ(count(PresetType::preset), 13);
}

// A saved entry must come back at the next read, and a box must be able to show it: a name the
// read would drop (a built-in entry's) or that no box item can show (an empty one) is refused with
// the reason, and the lists, on disk too, stay as they were.
// A disk that does not take the settings file whole: every change of a list says that it was not
// saved and why, and the file on disk keeps the lists it had; the change stays made here.
TEST_F(StorageTest, AListChangeTheDiskDoesNotTakeSaysSoAndKeepsTheFile)
{
    ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, "Mine").wasOk());
    const auto settingsFile = home.settingsFile();
    const auto saved = settingsFile.loadFileAsString();
    ASSERT_TRUE(saved.contains("Mine"));
    std::vector<std::pair<const char*, std::function<Storage::EditResult()>>> changes{
        {"save", [this] { return Storage::saveUserEntry(engine, PresetType::theme, "Also mine"); }},
        {"rename",
         [this] {
             return Storage::renameRow(engine, PresetType::preset, count(PresetType::preset) - 2,
                                       "Renamed with a much longer name");
         }},
        {"import", [this] {
             const auto imported = file("imported.theme");
             EXPECT_TRUE(imported.replaceWithText(R"([{"name": "Imported"}])"));
             return Storage::importFile(engine, PresetType::theme, imported);
         }}};
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        auto result = Storage::EditResult::saved();
        {
            testsupport::ScopedFileSizeLimit limit(settingsFile.getSize());
            result = change();
        }
        // Saving checks the new list in a scratch copy first, which the disk does not take either.
        EXPECT_TRUE(result.getErrorMessage().contains("File too large")) << result.getErrorMessage();
        EXPECT_TRUE(result.isUnsaved()) << "made here, kept for the next save, not refused";
        EXPECT_EQ(settingsFile.loadFileAsString(), saved);
    }
    static_cast<void>(takeUnsavedSettingsFiles());
}

// A save that the settings folder or another instance's lock keeps from the file: the entry stays
// listed, unsaved, and the result (which the "Save failed" box shows) gives the reason itself.
TEST(StorageSaveKeptOut, TheReasonIsGivenAndTheEntryStaysListed)
{
    struct Row
    {
        const char* name;
        std::function<void(const juce::File& config)> before;
        const char* reason;
        bool rootIgnoresIt;
    };
    std::unique_ptr<PluginSettingsLock> otherInstance;
    const std::vector<Row> rows{
        {"~/.config is a file", [](const juce::File& config) { ASSERT_TRUE(config.replaceWithText("x")); },
         "Not a directory", false},
        {"~/.config is read-only",
         [](const juce::File& config) {
             ASSERT_TRUE(config.createDirectory().wasOk());
             ASSERT_TRUE(config.setReadOnly(true));
         },
         "Permission denied", true},
        {"another instance holds the lock",
         [&otherInstance](const juce::File& config) {
             otherInstance = std::make_unique<PluginSettingsLock>(config.getChildFile("QEL Prismeter.global.settings"));
             ASSERT_TRUE(otherInstance->isLocked());
         },
         "another instance has held it for", false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.rootIgnoresIt && ::geteuid() == 0)
        {
            std::cout << "skipped: " << row.name << " (the superuser writes into any folder)\n";
            continue;
        }
        ScopedTestHome home;
        const auto config = home.getFolder().getChildFile(".config");
        row.before(config);
        {
            Loudness engine;
            const auto saved = Storage::saveUserEntry(engine, PresetType::preset, "Mine");
            EXPECT_TRUE(saved.failed());
            EXPECT_TRUE(saved.getErrorMessage().contains(row.reason)) << saved.getErrorMessage();
            EXPECT_GE(Storage::rowOfName(engine, PresetType::preset, "Mine"), 0) << "the entry stays listed";
            otherInstance.reset();
        }
        config.setReadOnly(false);
        static_cast<void>(takeUnsavedSettingsFiles());
    }
}

TEST_F(StorageTest, SavingUnderANameTheListsCannotKeepIsRefusedWithTheReason)
{
    struct Row
    {
        PresetType mode;
        const char* name;
        const char* reason; // empty: saved
        const char* why;
    };
    const Row rows[] = {
        {PresetType::preset, "Full Reset", "a built-in preset is named \"Full Reset\"", "the reserved first preset"},
        {PresetType::preset, "Live Monitoring - Deep Range", "a built-in preset is named", "a factory preset"},
        {PresetType::theme, "QEL Red", "a built-in theme is named \"QEL Red\"", "a factory theme"},
        {PresetType::theme, "Full Reset", "reserved", "a theme of this name would reset every parameter"},
        {PresetType::preset, "", "the name is empty", "no preset box item shows it"},
        {PresetType::theme, "", "the name is empty", "no theme box item shows it"},
        {PresetType::preset, "two\nlines", "control character", "a name is one line, as on import"},
        {PresetType::preset, "QEL Red", "", "a theme's name is free for a preset"},
        {PresetType::theme, "Live Monitoring - Deep Range", "", "a preset's name is free for a theme"},
        {PresetType::preset, "live monitoring - deep range", "", "names compare with their case"},
    };
    for (const auto& row : rows)
    {
        const auto before = juce::JSON::toString(Storage::getEntries(engine, row.mode));
        const auto saved = Storage::saveUserEntry(engine, row.mode, row.name);
        Loudness next;
        const int rowOnDisk = Storage::rowOfName(next, row.mode, row.name);
        if (juce::String(row.reason).isEmpty())
        {
            EXPECT_TRUE(saved.wasOk()) << row.why << ": " << saved.getErrorMessage();
            ASSERT_GE(rowOnDisk, 0) << row.why;
            const auto entry = Storage::getEntries(next, row.mode)[rowOnDisk + Storage::rowOffset(row.mode)];
            EXPECT_TRUE((bool) entry["user"]) << row.why;
            continue;
        }
        EXPECT_TRUE(saved.failed()) << row.why;
        EXPECT_TRUE(saved.getErrorMessage().contains(row.reason)) << row.why << ": " << saved.getErrorMessage();
        EXPECT_EQ(juce::JSON::toString(Storage::getEntries(engine, row.mode)), before) << row.why;
        EXPECT_EQ(juce::JSON::toString(Storage::getEntries(next, row.mode)), before) << row.why;
    }
}

// Hand-written entries and exports of other tools rarely carry "user": true, which the settings
// reader needs to keep an entry. Imported entries become user entries: they survive the refresh

// A rename is kept only if the next start reads the entry back under its new name: the names a
// save refuses are refused for a rename too, and so is renaming a built-in entry (the read
// restores it under its built-in name and drops the renamed copy). A refused rename changes
// nothing, on disk neither.
TEST_F(StorageTest, RenamingToANameTheListsCannotKeepIsRefusedWithTheReason)
{
    struct Row
    {
        PresetType mode;
        const char* from; // "Mine": a user entry saved for the row
        const char* to;
        const char* reason; // empty: renamed
        const char* why;
    };
    const Row rows[] = {
        {PresetType::preset, "Mine", "Live Monitoring - Deep Range", "a built-in preset is named", "a factory preset"},
        {PresetType::theme, "Mine", "QEL Red", "a built-in theme is named \"QEL Red\"", "a factory theme"},
        {PresetType::preset, "Mine", "Full Reset", "a built-in preset is named", "the reserved first preset"},
        {PresetType::theme, "Mine", "Full Reset", "reserved", "a theme of this name would reset every parameter"},
        {PresetType::preset, "Mine", "", "the name is empty", "no preset box item shows it"},
        {PresetType::preset, "Mine", "two\nlines", "control character", "a name is one line"},
        {PresetType::theme, "QEL Red", "My red", "built-in", "the read restores the factory theme's name"},
        {PresetType::preset, "Mine", "Yours", "", "a free name"},
        {PresetType::theme, "Mine", "Live Monitoring - Deep Range", "", "a preset's name is free for a theme"},
    };
    for (const auto& row : rows)
    {
        if (juce::String(row.from) == "Mine")
        {
            ASSERT_TRUE(Storage::saveUserEntry(engine, row.mode, row.from).wasOk()) << row.why;
        }
        const int at = Storage::rowOfName(engine, row.mode, row.from);
        ASSERT_GE(at, 0) << row.why;
        const auto before = juce::JSON::toString(Storage::getEntries(engine, row.mode));
        const auto renamed = Storage::renameRow(engine, row.mode, at, row.to);
        Loudness next;
        if (juce::String(row.reason).isEmpty())
        {
            EXPECT_TRUE(renamed.wasOk()) << row.why << ": " << renamed.getErrorMessage();
            EXPECT_EQ(Storage::rowOfName(next, row.mode, row.to), at) << row.why;
            juce::SparseSet<int> renamedRow;
            renamedRow.addRange({at, at + 1});
            ASSERT_TRUE(Storage::deleteRows(engine, row.mode, renamedRow).wasOk());
            continue;
        }
        EXPECT_TRUE(renamed.failed()) << row.why;
        EXPECT_TRUE(renamed.getErrorMessage().contains(row.reason)) << row.why << ": " << renamed.getErrorMessage();
        EXPECT_EQ(juce::JSON::toString(Storage::getEntries(engine, row.mode)), before) << row.why;
        EXPECT_EQ(juce::JSON::toString(Storage::getEntries(next, row.mode)), before) << row.why;
    }
}
// and a new engine reads them back from the settings file.
TEST_F(StorageTest, ImportedEntriesWithoutTheUserFlagBecomeUserEntries)
{
    for (const auto mode : {PresetType::preset, PresetType::theme})
    {
        const int before = count(mode);
        const auto f = file("hand-written" + Storage::getFilePattern(mode).substring(1));
        f.replaceWithText(R"([{"name": "Plain one", "parametersFloat": {"deltaX": 3}},
                              {"name": "Plain two", "user": false}])");
        ASSERT_TRUE(Storage::importFile(engine, mode, f).wasOk()) << static_cast<int>(mode);
        ASSERT_EQ(count(mode), before + 2) << static_cast<int>(mode);
        for (int i = before; i < before + 2; ++i)
            EXPECT_TRUE((bool) Storage::getEntries(engine, mode)[i]["user"]) << static_cast<int>(mode);

        Loudness next;
        EXPECT_EQ(Storage::getEntries(next, mode)[before + 1]["name"].toString(), "Plain two")
            << static_cast<int>(mode);
    }
}

// What an import saves is read back at the next start. The most presets a preset file may hold
// within the JSON reader's member limit bring escaped quotes and line ends into one long settings
// value; JUCE's reader copied the value once per reference, and the cap on that cost refused the
// import. The settings reader takes them in time linear in the value's length.
TEST_F(StorageTest, TheLargestImportIsSavedAndReadBack)
{
    ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, "Keep me").wasOk());
    const int before = count(PresetType::preset);

    juce::var preset(new juce::DynamicObject());
    Storage::captureParameters(engine, preset, false);
    int membersPerPreset = 2; // the name, the entry object itself
    for (const auto* bank : {"parametersInt", "parametersFloat", "parametersBool"})
        membersPerPreset += 1 + preset[bank].getDynamicObject()->getProperties().size();
    juce::Array<juce::var> presets;
    for (int i = 0; i < 60000 / membersPerPreset; ++i)
    {
        juce::var copy(preset.getDynamicObject()->clone().get());
        copy.getDynamicObject()->setProperty("name", "Preset " + juce::String(i));
        presets.add(copy);
    }
    const auto f = file("many.preset");
    ASSERT_TRUE(Storage::exportEntries(f, presets).wasOk());
    const auto result = Storage::importFile(engine, PresetType::preset, f);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(count(PresetType::preset), before + presets.size());

    Loudness next;
    EXPECT_FALSE(next.wasSettingsFileDamaged());
    EXPECT_EQ(Storage::getEntries(next, PresetType::preset).size(), before + presets.size());
}

// What an import keeps exports and imports again: an entry that "user", added by the import,
// would take past the member limit is refused when imported, and an export past the size an
// import reads is refused with the reason, writing nothing.
TEST_F(StorageTest, WhatIsImportedExportsAndImportsAgain)
{
    const auto entryOfMembers = [](int members) {
        std::string text = "[{\"name\": \"Wide\"";
        for (int i = 1; i < members; ++i)
            text += ", \"m" + std::to_string(i) + "\": 1";
        return juce::String(text + "}]");
    };
    const int before = count(PresetType::preset);
    const auto wide = file("wide.preset");
    ASSERT_TRUE(wide.replaceWithText(entryOfMembers(maxJsonMembersPerObject)));
    const auto refused = Storage::importFile(engine, PresetType::preset, wide);
    EXPECT_TRUE(refused.failed());
    EXPECT_TRUE(refused.getErrorMessage().contains("exported again")) << refused.getErrorMessage();
    EXPECT_EQ(count(PresetType::preset), before);

    ASSERT_TRUE(wide.replaceWithText(entryOfMembers(maxJsonMembersPerObject - 1)));
    ASSERT_TRUE(Storage::importFile(engine, PresetType::preset, wide).wasOk());
    juce::SparseSet<int> rows;
    rows.addRange({before - 1, before});
    const auto again = file("again.preset");
    ASSERT_TRUE(Storage::exportEntries(again, Storage::selectedEntries(engine, PresetType::preset, rows)).wasOk());
    Loudness other;
    const auto imported = Storage::importFile(other, PresetType::theme, again);
    EXPECT_TRUE(imported.wasOk()) << imported.getErrorMessage();

    // Three million characters beyond ASCII, written as "\u20ac" each: 18 MB.
    juce::var entry(new juce::DynamicObject());
    entry.getDynamicObject()->setProperty("name", "Long");
    entry.getDynamicObject()->setProperty(
        "note", juce::String::repeatedString(juce::String(juce::CharPointer_UTF8("\xe2\x82\xac")), 3000000));
    const auto large = file("large.preset");
    const auto exported = Storage::exportEntries(large, juce::Array<juce::var>{entry});
    EXPECT_TRUE(exported.failed());
    EXPECT_TRUE(exported.getErrorMessage().contains("an import reads")) << exported.getErrorMessage();
    EXPECT_FALSE(large.exists());
}

TEST_F(StorageTest, BrokenAndHostileFilesChangeNothingAndNameTheFile)
{
    ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, "Keep me").wasOk());
    const int before = count(PresetType::preset);

    struct Case
    {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"bad.preset", "[{\"name\": \"x\""},
        {"object.preset", "{\"name\": \"x\"}"},
        {"empty.preset", ""},
        {"garbage.preset", "\xff\xfe\x00 not json"},
    };
    for (const auto& c : cases)
    {
        const auto f = file(c.name);
        f.replaceWithText(c.text);
        const auto result = Storage::importFile(engine, PresetType::preset, f);
        EXPECT_TRUE(result.failed()) << c.name;
        EXPECT_TRUE(result.getErrorMessage().contains(c.name)) << result.getErrorMessage();
        EXPECT_EQ(count(PresetType::preset), before) << c.name;
    }

    const auto missing = Storage::importFile(engine, PresetType::preset, file("missing.preset"));
    EXPECT_TRUE(missing.failed());

    const auto huge = file("huge.preset");
    huge.create();
    std::filesystem::resize_file(huge.getFullPathName().toStdString(), (std::uintmax_t) Storage::maxEntryFileBytes + 1);
    EXPECT_TRUE(Storage::importFile(engine, PresetType::preset, huge).failed());
    EXPECT_EQ(count(PresetType::preset), before);

    // Elements of the wrong type are skipped; good ones with unknown keys and huge numbers stay.
    file("mixed.preset").replaceWithText(R"([1, "text", {"name": 5}, {"name": "bad", "parametersFloat": []},
        {"name": "Good", "user": true, "unknown": {"a": 1}, "parametersInt": {"deltaFieldType": 1e300, "nothing": 1}}])");
    EXPECT_TRUE(Storage::importFile(engine, PresetType::preset, file("mixed.preset")).wasOk());
    ASSERT_EQ(count(PresetType::preset), before + 1);
    const auto good = Storage::getEntries(engine, PresetType::preset)[before];
    EXPECT_EQ(good["name"].toString(), "Good");
    LoudnessPresets<PresetType::preset>& presets = engine;
    presets.loadPreset(good, true);
    EXPECT_LT(engine.getInt(I::deltaFieldType), PluginParams::getIntChoices(I::deltaFieldType).choices.size());

    // Export to a folder that cannot be written reports it and leaves nothing half-written.
    EXPECT_TRUE(Storage::exportEntries(juce::File("/proc/qel-no-such/x.preset"), juce::Array<juce::var>()).failed());
}

// Imported names are shown in the preset box, the browser and the manager's rows: names that are
// empty, too long for any of them, span lines, hold control characters or reorder the text around
// them are refused with the reason; the rest of the file is imported.
TEST_F(StorageTest, ImportedNamesAreBoundedAndRefusedWithTheReason)
{
    const struct
    {
        const char* what;
        juce::String name;
        const char* reason;
    } rows[] = {
        {"empty", "", "the name is empty"},
        {"blank", "  \t ", "the name is empty"},
        {"100,000 characters", juce::String::repeatedString("n", 100000), "longer than 128 characters"},
        {"a BEL",
         "a\x07"
         "b",
         "control character"},
        {"a line feed", "two\nlines", "control character"},
        {"a C1 control (U+0085)", juce::String::fromUTF8("next\xc2\x85line"), "control character"},
        {"a line separator (U+2028)", juce::String::fromUTF8("line\xe2\x80\xa8sep"), "control character"},
        {"a right-to-left override (U+202E)", juce::String::fromUTF8("\xe2\x80\xaegnp.exe"), "bidirectional"},
        {"a first-strong isolate (U+2068)", juce::String::fromUTF8("iso\xe2\x81\xa8late"), "bidirectional"},
    };
    juce::Array<juce::var> entries;
    for (const auto& row : rows)
    {
        juce::var entry(new juce::DynamicObject());
        entry.getDynamicObject()->setProperty("name", row.name);
        entries.add(entry);
    }
    entries.add(parse(R"({"parametersInt": {}})")); // no name at all
    const auto accepted = juce::String::fromUTF8("M\xc3\xbc"
                                                 "de \xe9\x9f\xb3 ")
                          + juce::String::repeatedString("x", 120);
    juce::var good(new juce::DynamicObject());
    good.getDynamicObject()->setProperty("name", accepted);
    entries.add(good);

    const int before = count(PresetType::preset);
    juce::Array<juce::var> imported;
    juce::StringArray skipped;
    ASSERT_TRUE(
        Storage::readEntryFileText(juce::JSON::toString(entries), PresetType::preset, {}, imported, skipped).wasOk());
    ASSERT_EQ(skipped.size(), static_cast<int>(std::size(rows)) + 1) << skipped.joinIntoString("\n");
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i)
        EXPECT_TRUE(skipped[i].startsWith("element " + juce::String(i) + ": ") && skipped[i].contains(rows[i].reason))
            << rows[i].what << ": " << skipped[i];
    EXPECT_TRUE(skipped[static_cast<int>(std::size(rows))].contains("no name")) << skipped.joinIntoString("\n");
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0]["name"].toString(), accepted);

    // The same file through the manager's import: only the good entry is added.
    const auto f = file("names.preset");
    ASSERT_TRUE(Storage::exportEntries(f, entries).wasOk());
    ASSERT_TRUE(Storage::importFile(engine, PresetType::preset, f).wasOk());
    ASSERT_EQ(count(PresetType::preset), before + 1);
    EXPECT_EQ(Storage::getEntries(engine, PresetType::preset)[before]["name"].toString(), accepted);
    for (const auto* name : {"Hostile", "", "\t"})
        EXPECT_TRUE(Storage::nameTextProblem(name).isNotEmpty() == (juce::String(name).trim().isEmpty())) << name;
}

TEST_F(StorageTest, CaptureInThemeModeWritesOnlyTheColours)
{
    // Every float registered as a host parameter would be (a range each); the editor's manager
    // test checks a saved entry against the real host parameters.
    for (int i = 0; i < PluginParameterState::numFloats; ++i)
        engine.setFloatRange(i, -1000.0f, 1000.0f, 0.0f);
    engine.setIntRange(I::deltaFieldType, 0, 5);
    juce::var entry;
    Storage::captureParameters(engine, entry, true);
    EXPECT_EQ(entry["parametersFloat"].getDynamicObject()->getProperties().size(), 12);
    EXPECT_EQ(entry["parametersInt"].getDynamicObject()->getProperties().size(), 0);
    juce::var full;
    Storage::captureParameters(engine, full, false);
    EXPECT_EQ(full["parametersFloat"].getDynamicObject()->getProperties().size(), PluginParameterState::numFloats - 2);
    EXPECT_TRUE(full["parametersInt"].hasProperty("deltaFieldType"));
}

//==============================================================================
TEST_F(StorageTest, VisualRangePresetsApplyAndMatch)
{
    ASSERT_EQ(engine.rangePresetCount(2), 6);
    struct Row
    {
        int entry;
        float min, max;
    };
    for (const Row row : {Row{2, -90.0f, 20.0f}, Row{3, -120.0f, 20.0f}, Row{4, -160.0f, 40.0f}})
    {
        engine.applyRangePreset(engine.rangePresetEntry(2, row.entry), 2);
        EXPECT_FALSE(engine.getBool(B::rangeAuto));
        EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMin), row.min) << row.entry;
        EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMax), row.max) << row.entry;
        EXPECT_EQ(engine.findRangePresetIndex(2), row.entry + 1);
    }
    engine.setFloat(F::loudnessMin, -100.0f, false);
    engine.setFloat(F::loudnessMax, 30.0f, false);
    EXPECT_EQ(engine.findRangePresetIndex(2), 3) << "centre -35";

    engine.applyRangePreset(engine.rangePresetEntry(2, 1), 2);
    EXPECT_TRUE(engine.getBool(B::rangeAuto));
    EXPECT_TRUE(engine.getBool(B::rangePerPanel));
    EXPECT_EQ(engine.findRangePresetIndex(2), 2);

    engine.applyRangePreset(engine.rangePresetEntry(2, 5), 2);
    EXPECT_TRUE(engine.manualRange);
    EXPECT_EQ(engine.findRangePresetIndex(2), 6);
    engine.reset(true, true, true, nullptr);
    EXPECT_FALSE(engine.manualRange);
}

TEST_F(StorageTest, RangePresetsFromTheSettingsUseThePairOfTheLoudnessType)
{
    engine.getRangeSlot(1).value = parse(R"({"target": [{"name": "Loud", "targetLUFS": -10.0, "rangeLUFS": 2.0}]})");
    engine.setInt(I::loudnessTypeV2, LOUDNESS_TYPE_TRUE_PEAK, false);
    engine.applyRangePreset(engine.rangePresetEntry(1, 0), 1);
    EXPECT_FLOAT_EQ(engine.getFloat(F::targetMinDBFS), -12.0f);
    EXPECT_FLOAT_EQ(engine.getFloat(F::targetMaxDBFS), -8.0f);
    EXPECT_EQ(engine.findRangePresetIndex(1), 1);

    engine.getRangeSlot(3).value = parse(R"({"spl": [{"name": "Film", "spl": 85.0}, {"name": "No level"}]})");
    engine.applyRangePreset(engine.rangePresetEntry(3, 1), 3);
    EXPECT_FLOAT_EQ(engine.getFloat(F::referenceSPL), 83.0f);
    EXPECT_EQ(engine.findRangePresetIndex(3), 2);
    EXPECT_EQ(engine.rangePresetEntry(3, 2).isVoid(), true);
    EXPECT_EQ(engine.findRangePresetIndex(0), 0) << "empty source list";

    // Percentile entries write both percentiles and leave no engine mutex held, for either type.
    engine.getRangeSlot(0).value = parse(
        R"({"source": [{"name": "P", "sourceMinPercentile": 0.1, "sourceMaxPercentile": 0.9}]})");
    for (int type : {LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED})
    {
        engine.setInt(I::loudnessTypeV2, type, false);
        engine.applyRangePreset(engine.rangePresetEntry(0, 0), 0);
        EXPECT_EQ(engine.findRangePresetIndex(0), 0) << "percentiles are never matched";
        for (auto* mutex : {&LoudnessTestAccess::analysisMutex(engine), &LoudnessTestAccess::historyMutex(engine)})
        {
            EXPECT_TRUE(mutex->try_lock());
            mutex->unlock();
        }
    }
    EXPECT_FLOAT_EQ(engine.getFloat(F::sourceMinPercentile), 10.0f);
    EXPECT_FLOAT_EQ(engine.getFloat(F::sourceMaxPercentile), 90.0f);

    const auto spl = parseSplPresets(R"({"spl": [{"name": "A", "spl": 79}, {"name": ""}, {"name": "B", "spl": "x"}]})");
    ASSERT_EQ(spl.size(), 2u);
    EXPECT_DOUBLE_EQ(spl[1].spl, 83.0);
    EXPECT_TRUE(parseSplPresets("not json").empty());
}
} // namespace
