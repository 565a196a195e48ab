#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"
#include "support/LoudnessTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace
{
using Arrangements = LoudnessChannelArrangements;
using Entry = Arrangements::ChannelEntry;
using Arrangement = Arrangements::Arrangement;

juce::var parse(const char* json)
{
    return juce::JSON::parse(juce::String(json));
}

std::vector<int> typesOf(const Arrangement& a)
{
    std::vector<int> types;
    for (const auto& e : a)
        types.push_back(e.type);
    return types;
}

// Counts the change hook and lets a test set the host layout alone.
struct CountingEngine : Loudness
{
    void arrangementChanged() override
    {
        ++changes;
        Loudness::arrangementChanged();
    }
    int changes = 0;
};

struct ChannelArrangementsTest : ::testing::Test
{
    ~ChannelArrangementsTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

//==============================================================================
TEST(ChannelArrangementJson, FromJsonTable)
{
    struct Row
    {
        const char* json;
        std::optional<Arrangement> expected;
    };
    const Row rows[] = {
        {"{\"channels\": []}", std::nullopt},
        {"{\"channels\": {}}", std::nullopt},
        {"{\"channels\": [1, \"x\", []]}", std::nullopt},
        {"[{\"type\": 1}]", std::nullopt},
        {"{\"other\": [{\"type\": 1}]}", std::nullopt},
        {"{\"channels\": [{\"type\": \"3\"}]}", Arrangement{{3, true, false, false}}},
        {"{\"channels\": [{}]}", Arrangement{{0, true, false, false}}},
        {"{\"channels\": [7, {\"type\": 2.9, \"enabled\": false, \"solo\": true, \"mute\": true}]}",
         Arrangement{{2, false, true, true}}},
        // Types outside the toolkit's named speakers and 64 discrete channels (0..191) and texts
        // that are no decimal number follow the host.
        {"{\"channels\": [{\"type\": 192}, {\"type\": -1}, {\"type\": 127}, {\"type\": 1e300}, {\"type\": \"3x\"},"
         " {\"type\": \"\"}, {\"type\": true}, {\"type\": \"99999999999999999999\"}, {\"type\": 4294967297},"
         " {\"type\": 128}, {\"type\": \"191\"}]}",
         Arrangement{{0, true, false, false},
                     {0, true, false, false},
                     {127, true, false, false},
                     {0, true, false, false},
                     {0, true, false, false},
                     {0, true, false, false},
                     {0, true, false, false},
                     {0, true, false, false},
                     {0, true, false, false},
                     {128, true, false, false},
                     {191, true, false, false}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Arrangements::fromJson(parse(row.json)), row.expected) << row.json;

    EXPECT_FALSE(Arrangements::fromJson(juce::var()).has_value());
    EXPECT_FALSE(Arrangements::fromJson("text").has_value());
}

TEST(ChannelArrangementJson, RoundTripAndKeyOrder)
{
    const Arrangement a{{1, true, false, false}, {2, false, true, false}, {0, true, false, true}};
    const auto json = Arrangements::toJson(a);
    EXPECT_EQ(juce::JSON::toString(json, true),
              "{\"channels\": [{\"type\": 1, \"enabled\": true, \"solo\": false, \"mute\": false}, "
              "{\"type\": 2, \"enabled\": false, \"solo\": true, \"mute\": false}, "
              "{\"type\": 0, \"enabled\": true, \"solo\": false, \"mute\": true}]}");
    EXPECT_EQ(Arrangements::fromJson(json), a);
    EXPECT_EQ(Arrangements::fromJson(juce::JSON::parse(juce::JSON::toString(json, false, 15))), a)
        << "through the text that the state tree stores";
    EXPECT_TRUE(Arrangements::arrangementToJson(std::nullopt).isVoid());
}

TEST(ChannelArrangementJson, LongArrangementsAreCut)
{
    juce::Array<juce::var> channels;
    for (int i = 0; i < 10000; ++i)
        channels.add(Arrangements::toJson({{1, true, false, false}})["channels"][0]);
    auto* object = new juce::DynamicObject();
    object->setProperty("channels", channels);
    const auto a = Arrangements::fromJson(juce::var(object));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ((int) a->size(), Arrangements::maxEntries);
}

TEST(ChannelArrangementMerge, HostShapedByTheArrangement)
{
    const Arrangement host51{{1}, {2}, {3}, {4}, {5}, {6}};
    const Arrangement two{{0, true, true, false}, {11, false, false, true}};
    const auto merged = Arrangements::mergeArrangement(host51, two);
    ASSERT_EQ(merged.size(), 6u);
    EXPECT_EQ(merged[0], (Entry{1, true, true, false})) << "type 0 keeps the host's type";
    EXPECT_EQ(merged[1], (Entry{11, false, false, true}));
    for (std::size_t i = 2; i < 6; ++i)
        EXPECT_EQ(merged[i], (Entry{(int) i + 1, false, false, false})) << i;

    EXPECT_EQ(Arrangements::mergeArrangement(host51, std::nullopt), host51);
    EXPECT_EQ(Arrangements::mergeArrangement({}, two), two);
    const Arrangement longer{{3}, {4}, {5}};
    EXPECT_EQ(typesOf(Arrangements::mergeArrangement({{1}, {2}}, longer)), (std::vector<int>{3, 4}));
}

//==============================================================================
TEST_F(ChannelArrangementsTest, PrecedenceOverrideThenDefaultThenHost)
{
    CountingEngine engine;
    struct Recorder : LoudnessListener
    {
        void channelLayoutChanged(const std::optional<juce::AudioChannelSet>& layout) override
        {
            layouts.push_back(layout);
        }
        std::vector<std::optional<juce::AudioChannelSet>> layouts;
    } recorder;
    engine.addLoudnessListener(&recorder);

    engine.setHostChannelLayout(juce::AudioChannelSet::create5point1());
    EXPECT_EQ(engine.changes, 1);
    ASSERT_EQ(recorder.layouts.size(), 1u);
    EXPECT_EQ(recorder.layouts[0], juce::AudioChannelSet::create5point1());
    EXPECT_EQ(engine.getEffectiveTypes(), (std::vector<int>{1, 2, 3, 4, 5, 6})) << "the host layout unchanged";
    EXPECT_EQ(engine.channelTypeName(2), "Centre");
    EXPECT_EQ(engine.channelTypeName(6), "");

    // "all" applies to any count; a "counts" entry for 6 wins over it.
    engine.setDefaultArrangement({{0, true, false, true}}, 0, true);
    engine.updateArrangement(false);
    EXPECT_EQ(engine.getEffectiveTable()[0], (Entry{1, true, false, true}));
    EXPECT_FALSE(engine.getEffectiveTable()[1].enabled);
    engine.setDefaultArrangement({{0}, {0}, {0}, {0}, {0, false, false, false}, {0}}, 6, false);
    engine.updateArrangement(false);
    EXPECT_TRUE(engine.getEffectiveTable()[1].enabled);
    EXPECT_FALSE(engine.getEffectiveTable()[4].enabled);

    // On an 8-channel host "all" applies again.
    engine.setHostChannelLayout(juce::AudioChannelSet::create7point1());
    EXPECT_TRUE(engine.getEffectiveTable()[0].mute);
    EXPECT_FALSE(engine.getEffectiveTable()[1].enabled);

    // The override wins over both, and clearing it falls back to the default.
    engine.setOverride(Arrangements::toJson({{3, true, false, false}, {0, true, false, false}}));
    EXPECT_EQ(engine.getEffectiveTypes()[0], 3);
    EXPECT_TRUE(engine.getEffectiveTable()[1].enabled);
    engine.clearOverride();
    EXPECT_TRUE(engine.getEffectiveTable()[0].mute);
    EXPECT_FALSE(engine.getOverride().has_value());

    // A value that is no arrangement clears the override; no host layout falls back to the
    // engine's input count, none here.
    engine.setOverrideChannels({{2}});
    EXPECT_TRUE(engine.getOverride().has_value());
    engine.setOverride(parse("{\"channels\": []}"));
    EXPECT_FALSE(engine.getOverride().has_value());
    engine.setHostChannelLayout(std::nullopt);
    EXPECT_TRUE(engine.hostLayoutChannels().empty());
    EXPECT_EQ(recorder.layouts.back(), std::nullopt);
    engine.removeLoudnessListener(&recorder);
}

TEST_F(ChannelArrangementsTest, SoloMuteAndEnableGiveTheFlagPairs)
{
    Loudness engine;
    engine.setHostChannelLayout(juce::AudioChannelSet::quadraphonic());
    engine.setOverrideChannels(
        {{0, true, false, false}, {0, false, true, false}, {0, true, false, true}, {0, true, true, true}});
    EXPECT_TRUE(engine.hasAnySolo());
    const auto& flags = engine.getChannelFlags();
    ASSERT_EQ(flags.size(), 4u);
    struct Row
    {
        bool processed, audible;
    };
    const Row expected[] = {{false, false}, {false, true}, {false, false}, {true, false}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(flags[i].applyGain, expected[i].processed) << i;
        EXPECT_EQ(flags[i].audible, expected[i].audible) << i;
    }

    engine.setOverrideChannels({{0, false, false, false}, {0, true, false, true}});
    EXPECT_FALSE(engine.hasAnySolo());
    EXPECT_FALSE(engine.getChannelFlags()[0].applyGain);
    EXPECT_TRUE(engine.getChannelFlags()[0].audible);
    EXPECT_TRUE(engine.getChannelFlags()[1].applyGain);
    EXPECT_FALSE(engine.getChannelFlags()[1].audible);
    EXPECT_FALSE(engine.getChannelFlags()[2].applyGain) << "beyond the override: disabled";
    EXPECT_TRUE(engine.getChannelFlags()[2].audible);
}

TEST_F(ChannelArrangementsTest, DefaultsStoreReplacesAndSkipsBrokenEntries)
{
    Loudness engine;
    const Arrangement stereo{{1}, {2}};
    const Arrangement swapped{{2}, {1}};
    engine.setDefaultArrangement(stereo, 2, false);
    engine.setDefaultArrangement(swapped, 2, false);
    const auto& store = engine.getJsonStores().channelArrangementDefaults;
    const auto* counts = store["channelArrangementDefaults"]["counts"].getArray();
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->size(), 1) << "a second store for 2 channels replaces the first";
    EXPECT_EQ(engine.getDefaultArrangement(2), swapped);
    EXPECT_FALSE(engine.getDefaultArrangement(0).has_value());
    EXPECT_FALSE(engine.getDefaultArrangement(3).has_value());

    // An entry of the right count that does not parse is passed over.
    engine.getJsonStores().channelArrangementDefaults = parse(
        "{\"channelArrangementDefaults\": {\"counts\": [{\"channelCount\": 2, \"arrangement\": {\"channels\": []}},"
        " \"junk\", {\"channelCount\": \"2\", \"arrangement\": {\"channels\": [{\"type\": 5}]}}],"
        " \"all\": {\"channels\": [{\"type\": 6}]}}}");
    EXPECT_EQ(typesOf(*engine.getDefaultArrangement(2)), (std::vector<int>{5}));
    EXPECT_EQ(typesOf(*engine.getDefaultArrangement(9)), (std::vector<int>{6}));

    // A store that is no object becomes one.
    engine.getJsonStores().channelArrangementDefaults = juce::var("broken");
    engine.setDefaultArrangement(stereo, 0, true);
    EXPECT_EQ(engine.getDefaultArrangement(4), stereo);
}

TEST_F(ChannelArrangementsTest, PresetListStartsWithTheBuiltIns)
{
    Loudness engine;
    auto stored = parse("{\"channelArrangementPresets\": [{\"name\": \"Mine\", \"user\": true,"
                        " \"arrangement\": {\"channels\": [{\"type\": 3}]}}, 42]}");
    engine.getJsonStores().channelArrangementPresets = stored;
    const auto presets = engine.builtInPresets();
    ASSERT_TRUE(presets.isArray());
    ASSERT_EQ(presets.size(), 6);
    const char* names[] = {"Stereo", "5.1 ITU", "7.1 ITU", "7.1.4 ITU", "Mine"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(presets[i]["name"].toString(), names[i]) << i;
    EXPECT_EQ((int) presets[5], 42) << "stored elements are listed unchanged";
    EXPECT_FALSE((bool) presets[0]["user"]);
    EXPECT_EQ(typesOf(*Arrangements::fromJson(presets[3]["arrangement"])),
              (std::vector<int>{1, 2, 3, 4, 10, 11, 20, 21, 13, 15, 16, 18}));
    EXPECT_EQ(typesOf(*Arrangements::fromJson(presets[2]["arrangement"])),
              (std::vector<int>{1, 2, 3, 4, 10, 11, 20, 21}));
    const auto fiveOne = *Arrangements::fromJson(presets[1]["arrangement"]);
    EXPECT_EQ(typesOf(fiveOne), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (const auto& e : fiveOne)
        EXPECT_TRUE(e.enabled && !e.solo && !e.mute);
    EXPECT_EQ(
        juce::JSON::toString(presets[0], true),
        "{\"name\": \"Stereo\", \"user\": false, \"arrangement\": {\"channels\": [{\"type\": 1, \"enabled\": true, "
        "\"solo\": false, \"mute\": false}, {\"type\": 2, \"enabled\": true, \"solo\": false, \"mute\": false}]}}");
}

TEST_F(ChannelArrangementsTest, CopyTakesOverrideAndHostLayoutWithoutNotice)
{
    CountingEngine a, b;
    a.setHostChannelLayout(juce::AudioChannelSet::stereo());
    a.setOverrideChannels({{0, true, false, true}});
    const int before = b.changes;
    b.copyArrangementFrom(a);
    EXPECT_EQ(b.changes, before);
    EXPECT_EQ(b.getOverride(), a.getOverride());
    EXPECT_EQ(b.getHostLayout(), a.getHostLayout());
    EXPECT_EQ(b.getEffectiveTable(), a.getEffectiveTable());

    CountingEngine empty;
    b.copyArrangementFrom(empty);
    EXPECT_FALSE(b.getOverride().has_value());
    EXPECT_FALSE(b.getHostLayout().has_value());
}
TEST_F(ChannelArrangementsTest, NewFlagsArePublishedUnderTheProcessMutex)
{
    // The audio thread reads the flag pairs while it holds processMutex; a recomputation must wait
    // for it instead of reallocating the vectors under the reader.
    Loudness engine;
    engine.setHostChannelLayout(juce::AudioChannelSet::stereo());
    std::unique_lock block(LoudnessTestAccess::processMutex(engine));
    auto update = std::async(std::launch::async, [&engine] { engine.setOverrideChannels({{0, false, false, false}}); });
    EXPECT_EQ(update.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_TRUE(engine.getChannelFlags()[0].applyGain) << "unchanged while the block runs";
    block.unlock();
    update.get();
    EXPECT_FALSE(engine.getChannelFlags()[0].applyGain);
}
TEST_F(ChannelArrangementsTest, ReadersOnAnotherThreadSeeOneWholeTableWhileTheLayoutChanges)
{
    // A file job re-arranges the channels on its own thread (the file's layout, then the host's
    // again) while the editor reads the table and the channel names on the message thread: every
    // read is one whole table, the one before a change or the one after it.
    Loudness engine;
    const std::vector<int> stereo{1, 2}, surround{1, 2, 3, 4, 5, 6};
    const juce::String lastSurroundName = juce::AudioChannelSet::getChannelTypeName(
        juce::AudioChannelSet::rightSurround);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    auto writer = std::async(std::launch::async, [&] {
        // At least 200 changes, and on until the reader has read beside them however the two threads
        // are scheduled (on a busy machine the writer can finish before the reader starts); the
        // last change is always back to stereo.
        for (int i = 0; i < 200 || reads < 100 || i % 2 == 1; ++i)
            engine.setHostChannelLayout(i % 2 == 0 ? juce::AudioChannelSet::create5point1()
                                                   : juce::AudioChannelSet::stereo());
        done = true;
    });

    std::vector<std::vector<int>> torn;
    std::vector<juce::String> wrongNames;
    while (!done)
    {
        const auto types = typesOf(engine.getEffectiveTable());
        if (!types.empty() && types != stereo && types != surround)
            torn.push_back(types);
        if (const auto name = engine.channelTypeName(5); name.isNotEmpty() && name != lastSurroundName)
            wrongNames.push_back(name);
        ++reads;
    }
    writer.get();
    EXPECT_GE(reads.load(), 100);
    EXPECT_TRUE(torn.empty()) << torn.size() << " reads saw a table that was never published";
    EXPECT_TRUE(wrongNames.empty()) << "channel 6 read as " << wrongNames.front();
    EXPECT_EQ(typesOf(engine.getEffectiveTable()), stereo);
}

TEST_F(ChannelArrangementsTest, DefaultsStoredWhileAnotherThreadArranges)
{
    // A host prepares the engine on its own thread, which looks up the stored default for its
    // channel count, while the arrangement page stores defaults and the settings file is read
    // again on the message thread. Run under ThreadSanitizer, which reports the race if the
    // lookup reads the store without the lock its writers hold.
    Loudness engine;
    const Arrangement firstMuted{{1, true, false, true}, {2}, {3}, {4}, {5}, {6}};
    // Each side goes on until both have made 200 changes, so that they overlap.
    std::atomic<int> arranged{0}, stored{0};
    auto host = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200 || stored.load() < 200; ++i, ++arranged)
            engine.setHostChannelLayout(i % 2 == 0 ? juce::AudioChannelSet::create5point1()
                                                   : juce::AudioChannelSet::stereo());
    });
    juce::PropertySet reloaded;
    for (int i = 0; i < 200 || arranged.load() < 200; ++i, ++stored)
    {
        engine.setDefaultArrangement(firstMuted, 6, i % 2 == 0);
        if (i % 8 == 7)
            engine.readJsonStores(reloaded);
    }
    host.get();
    engine.setDefaultArrangement(firstMuted, 6, false);
    engine.setHostChannelLayout(juce::AudioChannelSet::create5point1());
    EXPECT_EQ(engine.getEffectiveTable(), firstMuted) << "the 5.1 host takes the stored default for 6 channels";
    EXPECT_FALSE(engine.getChannelFlags()[0].audible);
}
} // namespace
