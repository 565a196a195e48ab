/*
 * Runs LoudnessGlobals against real settings files in a test home and checks what ends up in its
 * stores and back on disk. A typical test writes a file, calls initialise(), compares the stores
 * with the built-in lists, then saves or reopens and reads the file again. Display settings and UI
 * scale are shared by the process, so the fixture puts them back around each test; otherwise
 * results would depend on test order. Parsing of old parameter names is checked last, without a
 * fixture.
 */
#include "SettingsTestHome.h"

#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/settings/LoudnessGlobals.h"

#include <gtest/gtest.h>

namespace
{
// Gives -1 when the key is missing or holds something other than an array, so a check can tell a
// void or misshapen store from an empty list, which gives 0.
int listSize(const juce::var& store, const char* key)
{
    const auto* list = store.getProperty(key, {}).getArray();
    return list != nullptr ? list->size() : -1;
}

// The key must hold an array and i must lie inside it: juce::var's index operator only asserts
// this in debug builds.
juce::String nameAt(const juce::var& store, const char* key, int i)
{
    return store.getProperty(key, {})[i].getProperty("name", {}).toString();
}

// Writes a settings file with the given properties, as an earlier session would have left it.
void writeSettingsFile(const ScopedTestHome& home, const juce::StringPairArray& values)
{
    juce::PropertiesFile file(home.settingsFile(), PluginGlobals::primaryOptions());
    for (const auto& key : values.getAllKeys())
        file.setValue(key, values[key]);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(file.save());
}

// home is built before the constructor body runs and destroyed after the destructor body, so it
// exists during both resets.
struct LoudnessGlobalsTest : ::testing::Test
{
    LoudnessGlobalsTest() { resetDisplaySettings(); }
    ~LoudnessGlobalsTest() override
    {
        resetDisplaySettings();
        PluginUiScale().reset();
    }
    // Static and callable halfway through a test, to stand in for a fresh process: a value found
    // afterwards must then have come from the file.
    static void resetDisplaySettings()
    {
        auto& d = LoudnessDisplaySettings::get();
        std::lock_guard lock(d.mutex);
        d.renderBPP = 8;
        d.resetOnPresetLoad = true;
        d.loadPresetVisuals = true;
        d.loadPresetRanges = false;
        d.scaleFactorAxis = "100%";
        d.meterExternal = false;
    }
    ScopedTestHome home;
};

// No file is written beforehand, so these counts are those of the embedded lists. Tests further
// down build on 13 presets and 25 themes, so a change to the embedded data has to be followed
// there too.
TEST_F(LoudnessGlobalsTest, FirstStartGivesTheEmbeddedDefaults)
{
    LoudnessGlobals g(nullptr);
    EXPECT_STREQ(g.name, "LoudnessGlobals");
    g.initialise();
    const auto& s = g.getJsonStores();
    EXPECT_EQ(listSize(s.presets, "presets"), 13);
    EXPECT_EQ(nameAt(s.presets, "presets", 0), "Full Reset");
    EXPECT_EQ(listSize(s.themes, "themes"), 25);
    EXPECT_EQ(listSize(s.channelArrangementPresets, "channelArrangementPresets"), 0);
    EXPECT_TRUE(
        s.channelArrangementDefaults.getProperty("channelArrangementDefaults", {}).getProperty("counts", {}).isArray());
    EXPECT_TRUE(s.defaultPreset.isVoid());
    EXPECT_TRUE(s.factoryDefaultPresetName.isEmpty());
    EXPECT_EQ(s.legacyIntNames.size(), 25);
    EXPECT_EQ(s.legacyFloatNames.size(), 103);
    EXPECT_EQ(s.legacyBoolNames.size(), 36);
    EXPECT_EQ(listSize(g.getRangeSlot(2).value, "visual"), 6);
    EXPECT_EQ(listSize(g.getRangeSlot(0).value, "source"), 0);
    EXPECT_EQ(g.exportPattern, "%filename%-optimized");
    EXPECT_EQ(g.exportDirectory, juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName());

    auto& d = LoudnessDisplaySettings::get();
    // Declared after g, so the mutex is released before g's destructor runs.
    std::lock_guard lock(d.mutex);
    EXPECT_TRUE(d.resetOnPresetLoad) << "no settings file at all";
    EXPECT_TRUE(d.loadPresetVisuals);
    EXPECT_FALSE(d.loadPresetRanges);
    EXPECT_EQ(d.renderBPP, 8);
    EXPECT_EQ(d.scaleFactorAxis, "100%");
}

TEST_F(LoudnessGlobalsTest, RoundTripKeepsTheUsersEntriesBehindTheFactoryList)
{
    {
        LoudnessGlobals g(nullptr);
        g.initialise();
        // Copies of a juce::var share one reference-counted array, so appending to this copy
        // changes the store that g holds.
        auto list = g.getJsonStores().presets.getProperty("presets", {});
        auto* entry = new juce::DynamicObject();
        entry->setProperty("name", "My Preset");
        // Without this mark the entry would be dropped when the file is next loaded.
        entry->setProperty("user", true);
        list.append(juce::var(entry));
        g.exportPattern = "%filename%-mine";
        {
            auto& d = LoudnessDisplaySettings::get();
            std::lock_guard lock(d.mutex);
            d.renderBPP = 10;
            d.meterExternal = true;
        }
        g.getUiScale().setScaleText("90%");
        EXPECT_TRUE(g.reopen());
    }
    // If the shared state were left alone, the 10 and the 90% checked below could come from memory
    // instead of the file.
    resetDisplaySettings();
    PluginUiScale().reset();

    const auto xml = home.settingsFile().loadFileAsString();
    EXPECT_TRUE(xml.contains("name=\"defaultPreset\" val=\"\"")) << "no default preset is written as the empty text";
    EXPECT_FALSE(xml.contains("name=\"shaders\"")) << "the shader set is never written";

    LoudnessGlobals g(nullptr);
    g.initialise();
    const auto& presets = g.getJsonStores().presets;
    // 13 factory entries plus one of the user's, which therefore stands at index 13. ASSERT stops
    // the test on a shorter list before nameAt() reads past its end.
    ASSERT_EQ(listSize(presets, "presets"), 14);
    EXPECT_EQ(nameAt(presets, "presets", 13), "My Preset");
    EXPECT_EQ(g.exportPattern, "%filename%-mine");
    EXPECT_EQ(g.getUiScale().getScaleText(), "90%");
    auto& d = LoudnessDisplaySettings::get();
    std::lock_guard lock(d.mutex);
    EXPECT_EQ(d.renderBPP, 10);
    EXPECT_TRUE(d.meterExternal);
    EXPECT_TRUE(d.resetOnPresetLoad) << "the first start's choice was saved";
}

// Of the three stored presets one is kept: "Full Reset" is a factory name and "Unmarked" lacks the
// user flag, so 13 + 1 = 14. The themes come to 25 + 1 = 26.
TEST_F(LoudnessGlobalsTest, MergeRuleDropsUnmarkedAndFactoryNamedEntries)
{
    juce::StringPairArray values;
    values.set("presets", R"({"presets": [{"name": "New One", "user": true},
                                          {"name": "Full Reset", "user": true},
                                          {"name": "Unmarked"}]})");
    values.set("themes", R"([{"name": "My Theme", "user": true}])");
    values.set("paramsMigration", R"({"paramsMigration": {"parametersInt": ["changed"]}})");
    writeSettingsFile(home, values);

    LoudnessGlobals g(nullptr);
    g.initialise();
    const auto& s = g.getJsonStores();
    ASSERT_EQ(listSize(s.presets, "presets"), 14);
    EXPECT_EQ(nameAt(s.presets, "presets", 0), "Full Reset");
    EXPECT_EQ(nameAt(s.presets, "presets", 13), "New One");
    ASSERT_EQ(listSize(s.themes, "themes"), 26) << "a bare array of user entries is accepted";
    EXPECT_EQ(nameAt(s.themes, "themes", 25), "My Theme");
    EXPECT_EQ(s.legacyIntNames[0], "blockSizeUnits") << "the module's legacy table always wins";
    {
        auto& d = LoudnessDisplaySettings::get();
        std::lock_guard lock(d.mutex);
        EXPECT_FALSE(d.resetOnPresetLoad) << "a file exists that lacks the key";
    }

    // Nothing was changed: the file stays as it is, and the module's table is still the one used.
    const auto before = home.settingsFile().loadFileAsString();
    // The text to compare with was read after initialise(), so this covers save() alone: it
    // reports success and leaves the file as it was.
    EXPECT_TRUE(g.save());
    EXPECT_EQ(home.settingsFile().loadFileAsString(), before);
    EXPECT_EQ(g.getJsonStores().legacyIntNames[0], "blockSizeUnits");
}

// The display settings are one record per process. One instance saves a change, another program
// then saves another value, and a second instance of this process, open all along, closes: the
// record it shares is no change of its own, so the other program's value stays.
TEST_F(LoudnessGlobalsTest, ADisplaySettingSavedByAnotherProgramSurvivesTheLastInstanceOfAProcess)
{
    // Both instances are initialised before the change, so what b read from the file is older than
    // a's save.
    LoudnessGlobals a(nullptr), b(nullptr);
    a.initialise();
    b.initialise();
    {
        auto& d = LoudnessDisplaySettings::get();
        std::lock_guard lock(d.mutex);
        d.velocitySensitiveKnobs = true;
    }
    ASSERT_TRUE(a.save());
    {
        // Another program's save.
        PluginPropertiesFile other(home.settingsFile(), PluginGlobals::primaryOptions());
        other.setValue("velocitySensitiveKnobs", false);
        ASSERT_TRUE(other.save());
    }
    EXPECT_TRUE(b.reopen());
    // A new object reads what is on disk. The fallback is true, so a missing key fails the check
    // just as a value written back by b would.
    PluginPropertiesFile after(home.settingsFile(), PluginGlobals::primaryOptions());
    EXPECT_FALSE(after.getBoolValue("velocitySensitiveKnobs", true));
}

// The preset text breaks off after its first entry. That store falls back to the 13 factory
// entries, while the complete old file is kept beside the settings file under a .bak name.
TEST_F(LoudnessGlobalsTest, BrokenListKeepsACopyOfTheFileAndUsesTheFactoryList)
{
    juce::StringPairArray values;
    values.set("presets", R"({"presets": [{"name": "Precious", "user": true}, )");
    values.set("exportPattern", "kept");
    writeSettingsFile(home, values);
    const auto before = home.settingsFile().loadFileAsString();

    LoudnessGlobals g(nullptr);
    g.initialise();
    EXPECT_EQ(listSize(g.getJsonStores().presets, "presets"), 13);
    EXPECT_EQ(g.exportPattern, "kept") << "the other settings are still read";
    const auto backup = home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak");
    ASSERT_TRUE(backup.existsAsFile());
    EXPECT_EQ(backup.loadFileAsString(), before);
    EXPECT_TRUE(backup.loadFileAsString().contains("Precious"));
}

// Stored JSON that JUCE's recursive parser or its indenting writer cannot take (100,000 nested
// arrays overflow the parser's stack, 50,000 overflow the writer's, 20,000 nested objects take
// most of a minute to write back) and a list of the wrong shape: the store starts from the
// built-in list, a copy of the file keeps the user's text, and the next save writes a healthy
// file.
TEST_F(LoudnessGlobalsTest, StoredJsonBeyondTheLimitsIsKeptAsideAndNotWrittenBack)
{
    // A depth of 2 gives {"a": {"a": "Precious"}}.
    const auto nestedObjects = [](int depth) {
        return juce::String::repeatedString("{\"a\": ", depth) + "\"Precious\""
               + juce::String::repeatedString("}", depth);
    };
    // Each stored text contains "Precious", so the file saved later can be searched for leftovers
    // of it.
    const struct
    {
        const char* name;
        const char* key;
        juce::String stored;
    } rows[] = {
        {"100,000 nested arrays", "presets",
         "[\"Precious\", " + juce::String::repeatedString("[", 100000) + juce::String::repeatedString("]", 100000)
             + "]"},
        {"50,000 nested arrays", "presets",
         "[\"Precious\", " + juce::String::repeatedString("[", 50000) + juce::String::repeatedString("]", 50000) + "]"},
        {"20,000 nested objects", "themes", nestedObjects(20000)},
        {"an object where the list belongs", "presets", R"({"presets": {"name": "Precious", "user": true}})"},
        // The parser takes single quotes around a value too: brackets behind a double quote in
        // single quotes are not inside a string.
        {"a deep list behind a quote in single quotes", "presets",
         "[\"Precious\", '\"', " + juce::String::repeatedString("[", 100000) + juce::String::repeatedString("]", 100000)
             + ", '\"']"},
        {"an object of 5,000 members", "themes",
         [] {
             // Each piece starts with a comma because it follows the name and user members. The
             // entry ends up with 5,002 members; its name and user flag alone would let it through
             // the merge.
             juce::String members;
             for (int i = 0; i < 5000; ++i)
                 members << ", \"k" << i << "\": 1";
             return "{\"themes\": [{\"name\": \"Precious\", \"user\": true" + members + "}]}";
         }()},
    };
    for (const auto& row : rows)
    {
        // Also removes the previous row's backup, which the comparison below could otherwise
        // mistake for this row's.
        home.settingsFile().getParentDirectory().deleteRecursively();
        juce::StringPairArray values;
        values.set(row.key, row.stored);
        values.set("exportPattern", "kept");
        writeSettingsFile(home, values);
        const auto before = home.settingsFile().loadFileAsString();

        {
            LoudnessGlobals g(nullptr);
            g.initialise();
            EXPECT_EQ(listSize(g.getJsonStores().presets, "presets"), 13) << row.name;
            EXPECT_EQ(listSize(g.getJsonStores().themes, "themes"), 25) << row.name;
            EXPECT_EQ(g.exportPattern, "kept") << row.name << ": the other settings are still read";
            // This save has to replace the unusable text; the scope then ends, so g is gone before
            // the file is read.
            EXPECT_TRUE(g.reopen()) << row.name;
        }
        const auto backup = home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak");
        EXPECT_EQ(backup.loadFileAsString(), before) << row.name;
        const auto after = home.settingsFile().loadFileAsString();
        EXPECT_FALSE(after.contains("Precious")) << row.name << ": the built-in list was saved";
        // The brackets of 100,000 nested arrays alone come to 200,000 characters, so the bound
        // catches such a text being written back.
        EXPECT_LT(after.length(), 200000) << row.name;
    }
}

// Here the file as a whole is unreadable, not just one value in it, so the instance reports the
// damage and names the copy it kept.
TEST_F(LoudnessGlobalsTest, DamagedFileStartsFromTheEmbeddedLists)
{
    home.settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(home.settingsFile().replaceWithText("\x01\x02 not a settings file"));
    LoudnessGlobals g(nullptr);
    g.initialise();
    EXPECT_TRUE(g.wasSettingsFileDamaged());
    EXPECT_EQ(listSize(g.getJsonStores().presets, "presets"), 13);
    EXPECT_TRUE(g.getDamagedFileBackup().existsAsFile());
}

// Range lists are not merged with embedded ones: the stored "spl" entry has no user flag and is
// kept all the same. Slots 3 and 4 read the same key, so one stored list gives size 1 in both. A
// broken or empty text does not bring back the 6 visual entries or the empty source array of a
// first start.
TEST_F(LoudnessGlobalsTest, RangeListsReplaceAndSplKindsShareTheirKey)
{
    juce::StringPairArray values;
    values.set("spl", R"({"spl": [{"name": "85 dB"}]})");
    values.set("visual", "{broken");
    values.set("source", "");
    writeSettingsFile(home, values);

    LoudnessGlobals g(nullptr);
    g.initialise();
    EXPECT_EQ(listSize(g.getRangeSlot(3).value, "spl"), 1);
    EXPECT_EQ(listSize(g.getRangeSlot(4).value, "spl"), 1);
    EXPECT_EQ(listSize(g.getRangeSlot(2).value, "visual"), -1) << "never loaded, a broken text keeps the void value";
    EXPECT_TRUE(g.getRangeSlot(0).value.isVoid()) << "an empty text empties the list";
}

TEST_F(LoudnessGlobalsTest, FactoryRestoreAndDefaultPreset)
{
    LoudnessGlobals g(nullptr);
    g.initialise();
    auto list = g.getJsonStores().presets.getProperty("presets", {});
    list.append(juce::var(new juce::DynamicObject()));
    ASSERT_EQ(listSize(g.getJsonStores().presets, "presets"), 14);
    EXPECT_TRUE(g.restoreFactoryList("presets"));
    EXPECT_EQ(listSize(g.getJsonStores().presets, "presets"), 13);
    // The legacy table is not a list this call can restore, so it returns false.
    EXPECT_FALSE(g.restoreFactoryList("paramsMigration"));

    auto* entry = new juce::DynamicObject();
    entry->setProperty("name", "Loud");
    EXPECT_TRUE(g.setDefaultPreset(juce::var(entry)).wasOk());
    // No save() comes in between: setDefaultPreset() writes the file itself.
    EXPECT_TRUE(home.settingsFile().loadFileAsString().contains("Loud")) << "setting the default saves";
    EXPECT_TRUE(g.clearDefaultPreset().wasOk());
    EXPECT_TRUE(g.getJsonStores().defaultPreset.isVoid());
}

// A key is replaced when its whole text is an index into the list, here 0 to 2. Other keys stay as
// they were: 3 is one past the end, "1x" has trailing text and 99999999999 does not fit in 32
// bits. The suite name must differ from the fixture's, since GoogleTest does not allow TEST and
// TEST_F in one suite.
TEST(LoudnessGlobals, LegacyParameterNamesParseStrictly)
{
    const juce::StringArray list{"blockSizeUnits", "lookaheadBudgetUnits", "reserved"};
    const struct
    {
        const char* key;
        bool replaced;
        const char* result;
    } rows[] = {{"0", true, "blockSizeUnits"},
                {"2", true, "reserved"},
                {"3", false, "3"},
                {"-1", false, "-1"},
                {"", false, ""},
                {"blockSize", false, "blockSize"},
                {"1x", false, "1x"},
                {"99999999999", false, "99999999999"}};
    for (const auto& r : rows)
    {
        // The function changes its argument in place, so each row gets its own copy.
        juce::String key = r.key;
        EXPECT_EQ(LoudnessGlobals::legacyParameterName(list, key), r.replaced) << '"' << r.key << '"';
        EXPECT_EQ(key, juce::String(r.result)) << '"' << r.key << '"';
    }
}
} // namespace
