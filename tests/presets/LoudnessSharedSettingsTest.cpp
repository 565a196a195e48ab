#include "settings/SettingsTestHome.h"
#include "support/FileSizeLimit.h"

#include "qel_common/settings/PluginSettingsLock.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include <unistd.h>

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

constexpr const char* otherProcessName = "QEL_OTHER_INSTANCE_PRESET";

// The other process of the tests below: saves a preset of the given name in an instance of its
// own. When told to stand still first, it takes the settings lock as an instance does while it
// saves, says so with its process id, and stops (SIGSTOP) holding it: an instance that hangs mid-save
// until the test lets it go on; then it lets go of the lock and saves.
void saveAPresetInTheOtherProcess(bool standStillFirst)
{
    const char* folderName = std::getenv(otherProcessFolder);
    const char* homeName = std::getenv(otherProcessHome);
    const char* presetName = std::getenv(otherProcessName);
    const bool asked = standStillFirst == (std::getenv("QEL_OTHER_INSTANCE_STANDS_STILL") != nullptr);
    if (folderName == nullptr || homeName == nullptr || presetName == nullptr || !asked)
        GTEST_SKIP() << "the other process of the tests of unsaved edits";
    const juce::File folder(folderName);
    ::setenv("HOME", homeName, 1);
    if (standStillFirst)
    {
        const juce::File settings(juce::String(homeName) + "/.config/QEL Prismeter.global.settings");
        PluginSettingsLock lock(settings);
        ASSERT_TRUE(lock.isLocked()) << lock.getProblem();
        ASSERT_TRUE(folder.getChildFile("locked.tmp").replaceWithText(juce::String((int) ::getpid())));
        ASSERT_TRUE(folder.getChildFile("locked.tmp").moveFileTo(folder.getChildFile("locked")));
        ::raise(SIGSTOP);
    }
    {
        Loudness engine;
        ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, presetName).wasOk());
    }
    PluginUiScale().reset();
}

TEST(SharedSettingsOtherProcess, SavesAPreset)
{
    saveAPresetInTheOtherProcess(false);
}

TEST(SharedSettingsOtherProcess, HoldsTheLockStoppedThenSavesAPreset)
{
    saveAPresetInTheOtherProcess(true);
}

// This test executable again, running one of the tests above in the shared home.
struct OtherProcess
{
    OtherProcess(const ScopedTestHome& home, const char* test, const char* presetName, bool standStill)
        : folder(home.getFolder().getChildFile("signals-" + juce::String(test)))
    {
        EXPECT_TRUE(folder.createDirectory().wasOk());
        ::setenv(otherProcessFolder, folder.getFullPathName().toRawUTF8(), 1);
        ::setenv(otherProcessHome, home.getFolder().getFullPathName().toRawUTF8(), 1);
        ::setenv(otherProcessName, presetName, 1);
        if (standStill)
            ::setenv("QEL_OTHER_INSTANCE_STANDS_STILL", "1", 1);
        started = process.start(
            juce::StringArray{juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
                              "--gtest_filter=SharedSettingsOtherProcess." + juce::String(test)});
        for (const char* name :
             {otherProcessFolder, otherProcessHome, otherProcessName, "QEL_OTHER_INSTANCE_STANDS_STILL"})
            ::unsetenv(name);
    }

    // Waits for the process to end: true when its test passed.
    ::testing::AssertionResult passed()
    {
        const auto output = process.readAllProcessOutput();
        if (process.getExitCode() == 0 && output.contains("[  PASSED  ] 1 test"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << output;
    }

    juce::File folder;
    juce::ChildProcess process;
    bool started = false;
};

// The state letter of a process ('T' when stopped), from /proc.
char processState(int pid)
{
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    const auto afterName = stat.fromLastOccurrenceOf(")", false, false).trimStart();
    return afterName.isEmpty() ? '?' : (char) afterName[0];
}

// The user's preset names, sorted, as one text.
juce::String sortedUserNames(const Loudness& engine)
{
    auto names = userNames(engine, PresetType::preset);
    names.sort(false);
    return names.joinIntoString(", ");
}

// Seen by use: a preset saved while the disk was full ("Save failed"), then space back, a preset
// saved in another process, then the first instance closed. Its unsaved preset is written then,
// beside the other process's, which it never deletes; the list it shows meanwhile holds both.
TEST_F(SharedSettingsTest, AnEntryTheFullDiskDidNotTakeIsSavedLaterBesideAnotherProcesssEntry)
{
    auto here = std::make_unique<Loudness>();
    ASSERT_TRUE(Storage::saveUserEntry(*here, PresetType::preset, "Before").wasOk());
    {
        testsupport::ScopedFileSizeLimit full(home.settingsFile().getSize());
        const auto saved = Storage::saveUserEntry(*here, PresetType::preset, "From A");
        ASSERT_TRUE(saved.failed());
        EXPECT_TRUE(saved.getErrorMessage().contains("File too large")) << saved.getErrorMessage();
    }
    static_cast<void>(takeUnsavedSettingsFiles());

    OtherProcess other(home, "SavesAPreset", "From B", false);
    ASSERT_TRUE(other.started);
    ASSERT_TRUE(other.passed());

    Storage::takeOtherInstancesSaves(*here, PresetType::preset);
    EXPECT_EQ(sortedUserNames(*here), "Before, From A, From B")
        << "the list shown takes the other's save and keeps the unsaved entry";
    here.reset();

    Loudness next;
    EXPECT_EQ(sortedUserNames(next), "Before, From A, From B");
}

// Seen by use: another instance stands still holding the settings lock mid-save (stopped); a save
// here fails; the other goes on and saves its preset; this instance closes. Its unsaved preset
// is written then, and the other's stays.
TEST_F(SharedSettingsTest, AnEntryALockHolderKeptOutIsSavedLaterBesideTheHoldersEntry)
{
    auto here = std::make_unique<Loudness>();
    OtherProcess other(home, "HoldsTheLockStoppedThenSavesAPreset", "From A", true);
    ASSERT_TRUE(other.started);
    const auto locked = other.folder.getChildFile("locked");
    while (!locked.existsAsFile() && other.process.isRunning())
        juce::Thread::sleep(5);
    ASSERT_TRUE(locked.existsAsFile()) << other.process.readAllProcessOutput();
    const int pid = locked.loadFileAsString().getIntValue();
    ASSERT_GT(pid, 0);
    while (processState(pid) != 'T')
        juce::Thread::sleep(5);

    const auto saved = Storage::saveUserEntry(*here, PresetType::preset, "From B");
    EXPECT_TRUE(saved.failed());
    EXPECT_TRUE(saved.getErrorMessage().contains("lock")) << saved.getErrorMessage();
    EXPECT_EQ(sortedUserNames(*here), "From B") << "the entry stays listed here";

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(other.passed());
    here.reset();

    Loudness next;
    EXPECT_EQ(sortedUserNames(next), "From A, From B");
}
} // namespace
