#include "qel_loudness/settings/LoudnessJsonSettings.h"

#include "engine/TestNames.h"

#include <gtest/gtest.h>

namespace
{
const char* embeddedPresets = R"({"presets": [{"name": "Full Reset"}, {"name": "Loud"}, {"name": ""}]})";

juce::StringArray names(const juce::var& store, const char* key)
{
    juce::StringArray n;
    if (const auto* list = store.getProperty(key, {}).getArray())
        for (const auto& e : *list)
            n.add(e.getProperty("name", {}).toString());
    return n;
}

struct MergeCase
{
    const char* name;
    const char* stored; // nullptr: key missing
    juce::StringArray expectedNames;
    bool expectFailure;
};

class MergeTable : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(MergeTable, FactoryEntriesFirstThenTheUsersOwn)
{
    const auto& c = GetParam();
    juce::PropertySet settings;
    if (c.stored != nullptr)
        settings.setValue("presets", c.stored);
    bool failed = false;
    const auto result = loadJsonSetting(settings, "presets", embeddedPresets, false, &failed);
    EXPECT_EQ(names(result, "presets"), c.expectedNames) << c.name;
    EXPECT_EQ(failed, c.expectFailure) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Presets, MergeTable,
    ::testing::Values(
        MergeCase{"missing key gives the factory list", nullptr, {"Full Reset", "Loud", ""}, false},
        MergeCase{"empty text gives the factory list", "", {"Full Reset", "Loud", ""}, false},
        MergeCase{"user entries follow, factory names and unmarked entries dropped",
                  R"({"presets": [{"name": "Mine", "user": true}, {"name": "Full Reset", "user": true},
                                  {"name": "NoFlag"}, {"name": "Flagged false", "user": false},
                                  {"name": "Loud"}, {"name": "Second", "user": true}]})",
                  {"Full Reset", "Loud", "", "Mine", "Second"},
                  false},
        MergeCase{"a bare array is taken as the list",
                  R"([{"name": "Bare", "user": true}])",
                  {"Full Reset", "Loud", "", "Bare"},
                  false},
        MergeCase{"empty names are not factory names",
                  R"({"presets": [{"name": "", "user": true}]})",
                  {"Full Reset", "Loud", "", ""},
                  false},
        MergeCase{"names compare case-sensitively",
                  R"({"presets": [{"name": "loud", "user": true}]})",
                  {"Full Reset", "Loud", "", "loud"},
                  false},
        MergeCase{"broken JSON gives the factory list and is reported",
                  R"({"presets": [{"name": "Mine", "user": tr)",
                  {"Full Reset", "Loud", ""},
                  true},
        MergeCase{"a scalar at the top is broken JSON", "42", {"Full Reset", "Loud", ""}, true}),
    ReadableRowName());

TEST(LoudnessJsonSettings, MergeKeepsTheStoredObjectsOtherKeys)
{
    juce::PropertySet settings;
    settings.setValue("presets", R"({"presets": [{"name": "Mine", "user": true}], "extra": 7})");
    const auto result = loadJsonSetting(settings, "presets", embeddedPresets, false);
    EXPECT_EQ((int) result.getProperty("extra", 0), 7);
    EXPECT_EQ(names(result, "presets").size(), 4);
}

TEST(LoudnessJsonSettings, ObjectStoresFollowTheObjectFlag)
{
    const char* embeddedDefaults = R"({"channelArrangementDefaults": {"counts": []}})";
    const char* embeddedMigration = R"({"paramsMigration": {"parametersInt": ["a"]}})";
    juce::PropertySet settings;

    // An object holding "counts" but not the outer key is taken as the value under the key.
    settings.setValue("channelArrangementDefaults", R"({"counts": [{"channelCount": 2}]})");
    const auto defaults = loadJsonSetting(settings, "channelArrangementDefaults", embeddedDefaults, true);
    const auto counts = defaults.getProperty("channelArrangementDefaults", {}).getProperty("counts", {});
    ASSERT_TRUE(counts.isArray());
    EXPECT_EQ(counts.size(), 1);

    // Without the flag the embedded object always wins.
    settings.setValue("paramsMigration", R"({"paramsMigration": {"parametersInt": ["changed"]}})");
    const auto migration = loadJsonSetting(settings, "paramsMigration", embeddedMigration, false);
    EXPECT_EQ(migration.getProperty("paramsMigration", {}).getProperty("parametersInt", {})[0].toString(), "a");
}

TEST(LoudnessJsonSettings, WithoutEmbeddedTextTheStoredValueIsTheResult)
{
    juce::PropertySet settings;
    EXPECT_TRUE(loadJsonSetting(settings, "defaultPreset", {}, false).isVoid());
    settings.setValue("defaultPreset", R"({"name": "Mine"})");
    EXPECT_EQ(loadJsonSetting(settings, "defaultPreset", {}, false).getProperty("name", {}).toString(), "Mine");
    settings.setValue("defaultPreset", "{broken");
    bool failed = false;
    EXPECT_TRUE(loadJsonSetting(settings, "defaultPreset", {}, false, &failed).isVoid());
    EXPECT_TRUE(failed);
}

TEST(LoudnessJsonSettings, WritingAndSettingProperties)
{
    EXPECT_EQ(toJsonSettingText({}), "");
    juce::var v = 3;
    setJsonProperty(v, "presets", juce::Array<juce::var>{});
    ASSERT_TRUE(v.isObject());
    const auto text = toJsonSettingText(v);
    EXPECT_TRUE(text.contains("\"presets\""));
    EXPECT_TRUE(text.containsChar('\n')) << "written over several lines";
    juce::var back;
    ASSERT_TRUE(juce::JSON::parse(text, back).wasOk());
    EXPECT_TRUE(back.getProperty("presets", {}).isArray());
}
} // namespace
