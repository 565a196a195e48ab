/*
 * Tests the functions that read JSON settings from a property set, write them as text and merge
 * the edits of two instances. The first part stores a text, loads it against an embedded default
 * and checks the result and the failure flag. The second is a three-way merge, in which the edits
 * between an instance's old and new list are applied to the list others have saved since. The
 * values live in memory, so no settings file is involved. Random edits at the end hold the same
 * merge to two general rules.
 */
#include "qel_loudness/settings/LoudnessJsonSettings.h"

#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>

namespace
{
// The third entry has an empty name, which lets the table check that a user's nameless entry is
// not dropped as a factory duplicate.
const char* embeddedPresets = R"({"presets": [{"name": "Full Reset"}, {"name": "Loud"}, {"name": ""}]})";

// A missing or misshapen list gives an empty array, so a comparison fails with readable output
// instead of a crash.
juce::StringArray names(const juce::var& store, const char* key)
{
    juce::StringArray n;
    if (const auto* list = store.getProperty(key, {}).getArray())
        for (const auto& e : *list)
            n.add(e.getProperty("name", {}).toString());
    return n;
}

// One stored text and what loading it must give. The names are compared in order, which also fixes
// that the factory entries come first.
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
    // A missing key and an empty stored text are separate cases, so nothing is set when the row
    // has no text.
    if (c.stored)
        settings.setValue("presets", juce::String(*c.stored));
    bool failed = false;
    const auto result = loadJsonSetting(settings, "presets", embeddedPresets, false, &failed);
    EXPECT_EQ(names(result, "presets"), c.expectedNames) << c.name;
    EXPECT_EQ(failed, c.expectFailure) << c.name;
}

// The long row stores six entries and keeps two, Mine and Second; the others have a factory name,
// no flag or a false one. The last two rows lie on either side of the depth limit: the outer
// object, the list and the entry already make three levels, so 61 nested arrays reach 64 and are
// read, while 64 arrays reach 67 and are reported. In a reported row the factory list alone
// remains.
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
    // counts is an array here too, so the last check in the loop holds for the fallback as well as
    // for a usable stored value.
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

// The embedded object has no "extra", so the 7 can only come from the stored text; a 0 would mean
// it was lost. Three factory names plus Mine make four.
TEST(LoudnessJsonSettings, MergeKeepsTheStoredObjectsOtherKeys)
{
    juce::PropertySet settings;
    settings.setValue("presets", R"({"presets": [{"name": "Mine", "user": true}], "extra": 7})");
    const auto result = loadJsonSetting(settings, "presets", embeddedPresets, false);
    EXPECT_EQ((int) result.getProperty("extra", 0), 7);
    EXPECT_EQ(names(result, "presets").size(), 4);
}

// The fourth argument decides which side wins for a store that is an object and not a list: true
// takes a usable stored value, false the embedded one.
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

// With nothing embedded there is nothing to merge with or fall back to. A missing key gives void,
// a readable object comes back as stored, with no outer key around it, and a broken text gives
// void and sets the flag. The flag's pointer may be left out, as the first calls do.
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

// A void value is written as an empty text. setJsonProperty() turns a value that is no object,
// here the number 3, into one that holds the new member.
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
    // The first number is 2^63 - 1, the largest signed 64-bit integer. The second is ten times
    // that and the third lies below the smallest one, so neither fits. The 7 stays a 32-bit int.
    const auto parsed = juce::JSON::parse("[9223372036854775807, 92233720368547758070, -22222222222222222222, 7]");
    ASSERT_EQ(parsed.size(), 4);
    EXPECT_TRUE(parsed[0].isInt64());
    // The exact value matters: a double cannot hold 2^63 - 1 and would round it to 2^63.
    EXPECT_EQ(static_cast<juce::int64>(parsed[0]), std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE(parsed[1].isDouble());
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed[1]), 9.2233720368547758070e19);
    EXPECT_TRUE(parsed[2].isDouble());
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed[2]), -2.2222222222222222222e19);
    EXPECT_TRUE(parsed[3].isInt());
}

// Two instances edit one stored list; the edits of one (from the list it last took, `base`, to
// its own, `mine`) are applied to the list on disk, which holds the other's saves. Lists here are
// written as names; a name with a prime is that entry with other content; "B=b" is entry b renamed B.
namespace
{
// Builds a store from that notation: b' becomes name b with content b', and B=b' becomes name B
// with content b'. Content stands for whatever else an entry holds, so a changed entry can be told
// from a renamed one.
juce::var listStore(const juce::String& names)
{
    juce::Array<juce::var> entries;
    for (auto name : juce::StringArray::fromTokens(names, " ", ""))
    {
        if (name.isEmpty())
            continue;
        juce::var entry(new juce::DynamicObject());
        auto content = name;
        if (name.contains("="))
        {
            // Content is taken first, since the next line cuts name down to the part before the
            // equals sign.
            content = name.fromFirstOccurrenceOf("=", false, false);
            name = name.upToFirstOccurrenceOf("=", false, false);
        }
        entry.getDynamicObject()->setProperty("name", name.removeCharacters("'"));
        entry.getDynamicObject()->setProperty("user", true);
        entry.getDynamicObject()->setProperty("content", content);
        entries.add(entry);
    }
    juce::var store(new juce::DynamicObject());
    store.getDynamicObject()->setProperty("presets", entries);
    return store;
}

// The reverse of listStore(). Name b with content b' prints as b', because the content without its
// prime equals the name; name B with content b' prints as B=b'. Expected lists can therefore use
// the same notation.
juce::String namesWithContent(const juce::var& store)
{
    juce::StringArray out;
    if (const auto* list = store.getProperty("presets", {}).getArray())
        for (const auto& entry : *list)
        {
            const auto name = entry["name"].toString(), content = entry["content"].toString();
            out.add(content.removeCharacters("'") == name ? content : name + "=" + content);
        }
    return out.joinIntoString(" ");
}

// The lists use the notation of listStore(). The result is compared as text, so the order of the
// entries counts too.
struct ListEditCase
{
    const char* name;
    const char* base;
    const char* mine;
    const char* disk;
    const char* expected;
};

class ListEdits : public ::testing::TestWithParam<ListEditCase>
{};

TEST_P(ListEdits, AreAppliedToTheListOnDiskEntryByEntry)
{
    const auto& c = GetParam();
    // The last argument names the lists that are merged entry by entry.
    const auto merged = mergeJsonSettingEdits(listStore(c.base), listStore(c.mine), listStore(c.disk), {"presets"});
    EXPECT_EQ(namesWithContent(merged), juce::String(c.expected))
        << "base " << c.base << ", mine " << c.mine << ", disk " << c.disk;
}

// Where both sides touched an entry, this side's edit wins: an entry removed here goes although
// its content changed on disk, and one changed here comes back although it was removed there. A
// mere move does not bring a removed entry back. Moves from both sides combine: b a c d here and a
// b d c on disk give b a d c. A rename to B replaces a B saved by another, so the name stays
// single. With a and a' in one list, the name alone does not tell which was removed; the content
// does.
INSTANTIATE_TEST_SUITE_P(
    LoudnessJsonSettings, ListEdits,
    ::testing::Values(
        ListEditCase{"nothing changed here takes the disk", "a b", "a b", "a y b'", "a y b'"},
        ListEditCase{"added here and elsewhere", "a b", "a b x", "a b y", "a b x y"},
        ListEditCase{"added here after an entry removed elsewhere", "a b", "a b x", "a", "a x"},
        ListEditCase{"added first", "a b", "x a b", "a b y", "x a b y"},
        ListEditCase{"removed here beside one added elsewhere", "a b c", "a c", "a b c y", "a c y"},
        ListEditCase{"removed here and changed elsewhere", "a b", "a", "a b'", "a"},
        ListEditCase{"changed here where it stands on disk", "a b c", "a b' c", "y a b c", "y a b' c"},
        ListEditCase{"changed here and removed elsewhere comes back", "a b c", "a b' c", "a c", "a b' c"},
        ListEditCase{"renamed here takes what another saved in it", "a b", "a B=b", "a b' y", "a B=b' y"},
        ListEditCase{"renamed here and removed elsewhere is added", "a b", "a B=b", "a y", "a B=b y"},
        ListEditCase{"renamed here over a name another saved", "a b", "a B=b", "a b B", "a B=b"},
        ListEditCase{"moved up here", "a b c", "a c b", "a b c y", "a c b y"},
        ListEditCase{"moved to the start here", "a b c d", "d a b c", "a b x c d", "d a b x c"},
        ListEditCase{"moved here, and another moved elsewhere", "a b c d", "b a c d", "a b d c", "b a d c"},
        ListEditCase{"moved here and removed elsewhere stays away", "a b c", "a c b", "a c", "a c"},
        ListEditCase{"added here under a name another added too", "a", "a x", "a x'", "a x"},
        ListEditCase{"every entry removed here", "a b", "", "a b y", "y"},
        ListEditCase{"the second of two entries of one name removed", "a a' b", "a b", "a a' b y", "a b y"}),
    ReadableRowName());

// The channel-arrangement defaults: "all" is one value, "counts" a list known by channel count.
TEST(LoudnessJsonSettings, ArrangementDefaultsMergePerChannelCount)
{
    const auto parse = [](const char* text) { return juce::JSON::parse(juce::String(text)); };
    // The edits differ so that their source can be recognised: this instance adds count 6, while
    // the disk has a new "all", a changed count 2 and an added count 8.
    const auto base = parse(R"({"channelArrangementDefaults": {"all": "A0",
        "counts": [{"channelCount": 2, "arrangement": "two"}]}})");
    const auto mine = parse(R"({"channelArrangementDefaults": {"all": "A0",
        "counts": [{"channelCount": 2, "arrangement": "two"}, {"channelCount": 6, "arrangement": "six"}]}})");
    const auto disk = parse(R"({"channelArrangementDefaults": {"all": "A1",
        "counts": [{"channelCount": 2, "arrangement": "two'"}, {"channelCount": 8, "arrangement": "eight"}]}})");
    const auto merged = mergeJsonSettingEdits(base, mine, disk, {"counts"});
    const auto defaults = merged["channelArrangementDefaults"];
    EXPECT_EQ(defaults["all"].toString(), "A1") << "not changed here: the disk's";
    juce::StringArray counts;
    for (const auto& entry : *defaults["counts"].getArray())
        counts.add(entry["channelCount"].toString() + ":" + entry["arrangement"].toString());
    // Count 2 is untouched here, so the disk's content is taken. 6 was added here right behind 2
    // and keeps that place, ahead of the disk's 8.
    EXPECT_EQ(counts.joinIntoString(" "), "2:two' 6:six 8:eight");

    // "all" changed here is this instance's; a key removed here goes.
    auto allHere = parse(R"({"channelArrangementDefaults": {"all": "A2",
        "counts": [{"channelCount": 2, "arrangement": "two"}]}})");
    // Both sides changed the value, from A0 to A2 here and to A1 on disk, and this instance's
    // wins.
    EXPECT_EQ(mergeJsonSettingEdits(base, allHere, disk, {"counts"})["channelArrangementDefaults"]["all"].toString(),
              "A2");
    auto withoutAll = parse(
        R"({"channelArrangementDefaults": {"counts": [{"channelCount": 2, "arrangement": "two"}]}})");
    // The key itself has to be gone, although the disk still holds A1 under it.
    EXPECT_FALSE(
        mergeJsonSettingEdits(base, withoutAll, disk, {"counts"})["channelArrangementDefaults"].hasProperty("all"));
}

// Random edits of random lists (fixed seed): edits applied to a list nobody else changed give the
// edited list itself, and applied beside another instance's edits keep every entry either added.
TEST(LoudnessJsonSettings, RandomListEditsKeepEveryAddedEntry)
{
    std::mt19937 random(7);
    // Gives 0 to n - 1. n must be above zero, since a remainder by zero is undefined; the callers
    // below add one or check the list's size first.
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto entry = [](const juce::String& name, int content) {
        juce::var e(new juce::DynamicObject());
        e.getDynamicObject()->setProperty("name", name);
        e.getDynamicObject()->setProperty("content", content);
        return e;
    };
    const auto store = [](const juce::Array<juce::var>& list) {
        juce::var s(new juce::DynamicObject());
        s.getDynamicObject()->setProperty("presets", list);
        return s;
    };
    const auto holds = [](const juce::var& merged, const juce::var& wanted) {
        for (const auto& e : *merged["presets"].getArray())
            if (e["name"] == wanted["name"])
                return true;
        return false;
    };
    // Counts on through all rounds and both editors, so no two entries are created under one name
    // and holds() can go by the name alone.
    int names = 0;
    // Makes up to three random edits on its own copy of the list. The copied vars still point to
    // base's objects, so a change puts a new object in the slot; altering the old one would change
    // base as well.
    const auto edit = [&](juce::Array<juce::var> list, const juce::String& addedPrefix) {
        for (int edits = below(4); edits > 0; --edits)
        {
            const int kind = below(4);
            // The + 1 allows the position behind the last entry. Content is 9 for an added entry,
            // 0 to 2 for one from base and 5 to 7 for a changed one, so changing a base entry
            // gives it content it did not have there.
            if (kind == 0)
                list.insert(below(list.size() + 1), entry(addedPrefix + juce::String(names++), 9));
            else if (kind == 1 && !list.isEmpty())
                list.remove(below(list.size()));
            else if (kind == 2 && !list.isEmpty())
            {
                const int i = below(list.size());
                list.set(i, entry(list[i]["name"].toString(), 5 + below(3)));
            }
            else if (kind == 3 && list.size() > 1)
                list.move(below(list.size()), below(list.size()));
        }
        return list;
    };
    for (int round = 0; round < 2000; ++round)
    {
        SCOPED_TRACE(round);
        juce::Array<juce::var> base;
        for (int i = below(8); i > 0; --i)
            base.add(entry("e" + juce::String(names++), below(3)));
        const auto mine = edit(base, "mine"), others = edit(base, "other");
        // The disk still equals base here, so the merge must give exactly mine; comparing the JSON
        // text covers order and content.
        EXPECT_EQ(juce::JSON::toString(mergeJsonSettingEdits(store(base), store(mine), store(base), {"presets"})),
                  juce::JSON::toString(store(mine)));
        const auto merged = mergeJsonSettingEdits(store(base), store(mine), store(others), {"presets"});
        // Base names begin with e and added ones with mine or other, which picks out the added
        // entries. Base entries are not asked for, since either side may have removed them.
        for (const auto& list : {mine, others})
            for (const auto& e : list)
                if (!e["name"].toString().startsWith("e"))
                    EXPECT_TRUE(holds(merged, e)) << e["name"].toString();
        // EXPECT does not leave the loop, so this stops at the first failing round.
        if (HasFailure())
            break;
    }
}
} // namespace
