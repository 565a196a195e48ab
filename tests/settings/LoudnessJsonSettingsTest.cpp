#include "qel_loudness/settings/LoudnessJsonSettings.h"

#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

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
    std::optional<std::string> stored; // none: key missing
    juce::StringArray expectedNames;
    bool expectFailure;
};

class MergeTable : public ::testing::TestWithParam<MergeCase>
{};

TEST_P(MergeTable, FactoryEntriesFirstThenTheUsersOwn)
{
    const auto& c = GetParam();
    juce::PropertySet settings;
    if (c.stored)
        settings.setValue("presets", juce::String(*c.stored));
    bool failed = false;
    const auto result = loadJsonSetting(settings, "presets", embeddedPresets, false, &failed);
    EXPECT_EQ(names(result, "presets"), c.expectedNames) << c.name;
    EXPECT_EQ(failed, c.expectFailure) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Presets, MergeTable,
    ::testing::Values(MergeCase{"missing key gives the factory list", std::nullopt, {"Full Reset", "Loud", ""}, false},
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
                      MergeCase{"a scalar at the top is broken JSON", "42", {"Full Reset", "Loud", ""}, true},
                      MergeCase{"an object where the list belongs is reported",
                                R"({"presets": {"name": "Mine", "user": true}})",
                                {"Full Reset", "Loud", ""},
                                true},
                      MergeCase{"an object without the list is reported",
                                R"({"themes": [{"name": "Mine", "user": true}]})",
                                {"Full Reset", "Loud", ""},
                                true},
                      MergeCase{"a list nested beyond the depth limit is reported",
                                R"({"presets": [{"name": "Deep", "user": true, "x": )" + std::string(64, '[')
                                    + std::string(64, ']') + "}]}",
                                {"Full Reset", "Loud", ""},
                                true},
                      MergeCase{"a list at the depth limit is read",
                                R"({"presets": [{"name": "Deep", "user": true, "x": )" + std::string(61, '[')
                                    + std::string(61, ']') + "}]}",
                                {"Full Reset", "Loud", "", "Deep"},
                                false}),
    ReadableRowName());

// An object store reports a stored value it cannot use; 100,000 nested arrays never reach the
// recursive parser.
TEST(LoudnessJsonSettings, ObjectStoresReportValuesOfTheWrongShape)
{
    const char* embeddedDefaults = R"({"channelArrangementDefaults": {"counts": []}})";
    const struct
    {
        const char* name;
        std::string stored;
        bool failed;
    } rows[] = {
        {"object under the key", R"({"channelArrangementDefaults": {"counts": [{"channelCount": 2}]}})", false},
        {"text under the key", R"({"channelArrangementDefaults": "text"})", true},
        {"deep arrays", std::string(100000, '[') + std::string(100000, ']'), true},
    };
    for (const auto& row : rows)
    {
        juce::PropertySet settings;
        settings.setValue("channelArrangementDefaults", juce::String(row.stored));
        bool failed = false;
        const auto value = loadJsonSetting(settings, "channelArrangementDefaults", embeddedDefaults, true, &failed);
        EXPECT_EQ(failed, row.failed) << row.name;
        EXPECT_TRUE(value.getProperty("channelArrangementDefaults", {}).getProperty("counts", {}).isArray())
            << row.name;
    }
}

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

// The stores are read by JUCE's JSON parser, which multiplied a whole number of more than 18
// digits past 64 bits (undefined behaviour; a fuzzed settings file). Such a number is read as a
// double, as one with a fraction is; every smaller one stays an integer.
TEST(LoudnessJsonSettings, NumbersBeyondA64BitIntegerAreReadAsDoubles)
{
    const auto parsed = juce::JSON::parse("[9223372036854775807, 92233720368547758070, -22222222222222222222, 7]");
    ASSERT_EQ(parsed.size(), 4);
    EXPECT_TRUE(parsed[0].isInt64());
    EXPECT_EQ(static_cast<juce::int64>(parsed[0]), std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE(parsed[1].isDouble());
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed[1]), 9.2233720368547758070e19);
    EXPECT_TRUE(parsed[2].isDouble());
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed[2]), -2.2222222222222222222e19);
    EXPECT_TRUE(parsed[3].isInt());
}
