#include "settings/SettingsTestHome.h"

#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Instances of the product share one global settings file: plug-ins in a session, the standalone
// application beside them, a capture. What one saves survives the others, whenever they close.
namespace
{
namespace Storage = LoudnessPresetStorage;

juce::StringArray userNames(const Loudness& engine, PresetType mode)
{
    juce::StringArray names;
    if (const auto* list = Storage::getEntries(engine, mode).getArray())
        for (const auto& entry : *list)
            if ((bool) entry["user"])
                names.add(entry["name"].toString());
    return names;
}

struct SharedSettingsTest : ::testing::Test
{
    ~SharedSettingsTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

// Seen by use: an instance open with nothing touched, a preset and a theme saved in another one
// beside it, then the first closed.
TEST_F(SharedSettingsTest, AnInstanceClosingAfterAnotherSavedKeepsThePresetAndTheme)
{
    auto idle = std::make_unique<Loudness>();
    {
        Loudness saver;
        ASSERT_TRUE(Storage::saveUserEntry(saver, PresetType::preset, "Beside").wasOk());
        ASSERT_TRUE(Storage::saveUserEntry(saver, PresetType::theme, "Beside theme").wasOk());
    }
    idle.reset();

    Loudness next;
    EXPECT_EQ(userNames(next, PresetType::preset), juce::StringArray("Beside"));
    EXPECT_EQ(userNames(next, PresetType::theme), juce::StringArray("Beside theme"));
}

// Both open instances save, delete and rename entries: each edit starts from the list as every
// instance saved it, and acts on the entry the user chose even when it moved meanwhile.
TEST_F(SharedSettingsTest, EditsInTwoOpenInstancesKeepEachOthersEntries)
{
    Loudness a, b;
    ASSERT_TRUE(Storage::saveUserEntry(a, PresetType::preset, "From A").wasOk());
    ASSERT_TRUE(Storage::saveUserEntry(b, PresetType::preset, "From B").wasOk());
    EXPECT_EQ(userNames(b, PresetType::preset), juce::StringArray({"From A", "From B"}));

    EXPECT_TRUE(Storage::takeOtherInstancesSaves(a, PresetType::preset)) << "a list shown in A takes B's save";
    EXPECT_EQ(userNames(a, PresetType::preset), juce::StringArray({"From A", "From B"}));

    // B deletes A's entry by the row it shows, and A, not having looked since, B's entry by the
    // row it shows, after a save of its own.
    const auto rowOf = [](const Loudness& engine, const char* name) {
        juce::SparseSet<int> rows;
        const int row = Storage::rowOfName(engine, PresetType::preset, name);
        rows.addRange({row, row + 1});
        return rows;
    };
    const auto rowOfAInB = rowOf(b, "From A"), rowOfBInA = rowOf(a, "From B");
    ASSERT_TRUE(Storage::saveUserEntry(a, PresetType::preset, "Kept").wasOk());
    ASSERT_TRUE(Storage::deleteRows(b, PresetType::preset, rowOfAInB).wasOk());
    ASSERT_TRUE(Storage::deleteRows(a, PresetType::preset, rowOfBInA).wasOk());
    EXPECT_EQ(userNames(a, PresetType::preset), juce::StringArray("Kept"));

    // B still shows "Kept" below "From B": renaming it by that row renames "Kept".
    const int keptInB = Storage::rowOfName(b, PresetType::preset, "Kept");
    ASSERT_TRUE(Storage::renameRow(b, PresetType::preset, keptInB, "Renamed").wasOk());
    Loudness next;
    EXPECT_EQ(userNames(next, PresetType::preset), juce::StringArray("Renamed"));
}

// Files that say where the other process stands; waited for while it runs.
bool waitForFile(const juce::File& file, const std::function<bool()>& stillWorthWaiting)
{
    while (!file.exists())
    {
        if (!stillWorthWaiting())
            return file.exists();
        juce::Thread::sleep(5);
    }
    return true;
}

constexpr const char* otherProcessFolder = "QEL_OTHER_INSTANCE_FOLDER";
constexpr const char* otherProcessHome = "QEL_OTHER_INSTANCE_HOME";

// The other process of the test below (this executable started again): opens an engine on the
// shared home folder, says so, and closes it when told.
TEST(SharedSettingsOtherProcess, HoldsAnInstanceOpenUntilTold)
{
    const char* folderName = std::getenv(otherProcessFolder);
    const char* homeName = std::getenv(otherProcessHome);
    if (folderName == nullptr || homeName == nullptr)
        GTEST_SKIP() << "the other process of AnInstanceInAnotherProcessClosingAfterASaveKeepsThePreset";
    const juce::File folder(folderName);
    ::setenv("HOME", homeName, 1);
    {
        Loudness engine;
        ASSERT_TRUE(folder.getChildFile("opened").create().wasOk());
        // The test that started this process ends it should the word never come.
        waitForFile(folder.getChildFile("close"), [] { return true; });
    }
    PluginUiScale().reset();
}

TEST_F(SharedSettingsTest, AnInstanceInAnotherProcessClosingAfterASaveKeepsThePreset)
{
    const auto folder = home.getFolder().getChildFile("signals");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    ::setenv(otherProcessFolder, folder.getFullPathName().toRawUTF8(), 1);
    ::setenv(otherProcessHome, home.getFolder().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess other;
    const bool started = other.start(
        juce::StringArray{juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                          "--gtest_filter=SharedSettingsOtherProcess.*"});
    ::unsetenv(otherProcessFolder);
    ::unsetenv(otherProcessHome);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForFile(folder.getChildFile("opened"), [&] { return other.isRunning(); }))
        << other.readAllProcessOutput();

    {
        Loudness here;
        ASSERT_TRUE(Storage::saveUserEntry(here, PresetType::preset, "Beside").wasOk());
    }
    ASSERT_TRUE(folder.getChildFile("close").create().wasOk());
    const auto output = other.readAllProcessOutput();
    EXPECT_EQ(other.getExitCode(), 0u) << output;
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;

    Loudness next;
    EXPECT_EQ(userNames(next, PresetType::preset), juce::StringArray("Beside"));
}
} // namespace
