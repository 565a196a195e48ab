#include "SettingsTestHome.h"
#include "support/FileSizeLimit.h"
#include "support/StubProcessor.h"

#include "qel_common/audio/PluginFloatWavWriter.h"
#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/processor/PluginStateFile.h"
#include "qel_common/settings/PluginGlobals.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/settings/PluginSettingsFile.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        names.add(entry.getFile().getFileName());
    names.sort(false);
    return names;
}

juce::String filler(int length, juce::juce_wchar first)
{
    juce::String text;
    for (int i = 0; i < length; ++i)
        text += static_cast<juce::juce_wchar>(first + i % 26);
    return text;
}

juce::PropertiesFile::Options testOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "durable-test";
    options.millisecondsBeforeSaving = -1;
    return options;
}

// One writer of a user's file: writes its new content to the file, true when it says it did.
struct Writer
{
    const char* name;
    const char* fileName;
    std::function<bool(const juce::File&)> write;
};

std::vector<Writer> writers()
{
    std::vector<Writer> table;
    table.push_back({"settings file", "a.settings", [](const juce::File& file) {
                         PluginPropertiesFile settings(file, testOptions());
                         for (int key = 0; key < 24; ++key)
                             settings.setValue("key" + juce::String(key), filler(1000, 'a' + key % 3));
                         const bool saved = settings.save();
                         EXPECT_EQ(saved, settings.getSaveResult().wasOk()) << "the reason is kept";
                         return saved;
                     }});
    table.push_back({"state file", "a.preset", [](const juce::File& file) {
                         const auto text = filler(6582, 'a');
                         return PluginStateFile::writeStateFile(
                                    file, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()))
                             .wasOk();
                     }});
    table.push_back({"the standalone window's \"Save current state...\"", "b.preset", [](const juce::File& file) {
                         // The menu item writes what the window's processor holds, as this does.
                         struct StateOfItsOwn : StubProcessor
                         {
                             void getStateInformation(juce::MemoryBlock& state) override
                             {
                                 const auto text = filler(9000, 's');
                                 state.replaceAll(text.toRawUTF8(), text.getNumBytesAsUTF8());
                             }
                         } processor;
                         return PluginStateFile::saveProcessorState(processor, file).wasOk();
                     }});
    table.push_back({"preset or theme export", "a.theme", [](const juce::File& file) {
                         juce::Array<juce::var> entries;
                         for (int i = 0; i < 40; ++i)
                         {
                             auto* entry = new juce::DynamicObject();
                             entry->setProperty("name", "Theme " + juce::String(i));
                             entry->setProperty("note", filler(150, 'a'));
                             entries.add(juce::var(entry));
                         }
                         return LoudnessPresetStorage::exportEntries(file, entries).wasOk();
                     }});
    table.push_back({"snapshot export", "a.xml", [](const juce::File& file) {
                         LoudnessSnapshots snapshots;
                         snapshots.setNumChannels(2);
                         std::vector<float> row(2048);
                         for (size_t i = 0; i < row.size(); ++i)
                             row[i] = static_cast<float>(i) * 0.25f;
                         snapshots.store(MEASUREMENT_TYPE_TARGET, 0, static_cast<int>(row.size()), row.data(), 1.0f);
                         return snapshots.exportToFile(MEASUREMENT_TYPE_TARGET, file).wasOk();
                     }});
    table.push_back({"streamed audio file", "a.wav", [](const juce::File& file) {
                         PluginDurableFile durable(file);
                         {
                             auto stream = durable.createStream();
                             auto writer = PluginFloatWavWriter::create(stream.get(), 48000.0,
                                                                        juce::AudioChannelSet::stereo());
                             if (writer == nullptr)
                                 return false;
                             stream.release(); // the writer owns it
                             juce::AudioBuffer<float> signal(2, 12000);
                             signal.clear();
                             for (int i = 0; i < signal.getNumSamples(); ++i)
                                 signal.setSample(i % 2, i, static_cast<float>(i % 100) / 100.0f);
                             writer->writeFromAudioSampleBuffer(signal, 0, signal.getNumSamples());
                         }
                         return durable.commit().wasOk();
                     }});
    return table;
}

// Every writer of a user's file, on a disk that takes all but the last byte of the new file:
// the call says it failed, the old file keeps every byte and no temporary is left beside it.
TEST(DurableFile, AWriteThatDoesNotReachTheDiskWholeKeepsTheOldFile)
{
    ScopedTestHome home;
    for (const auto& writer : writers())
    {
        SCOPED_TRACE(writer.name);
        const auto folder = home.getFolder().getChildFile(writer.fileName + juce::String(".folder"));
        ASSERT_TRUE(folder.createDirectory().wasOk());
        const auto measure = folder.getChildFile("measure");
        ASSERT_TRUE(writer.write(measure));
        const auto newSize = measure.getSize();
        ASSERT_GT(newSize, 1);

        const auto target = folder.getChildFile(writer.fileName);
        const auto old = filler(3000, 'o');
        ASSERT_TRUE(target.replaceWithText(old));
        bool written = true;
        {
            testsupport::ScopedFileSizeLimit limit(newSize - 1);
            written = writer.write(target);
        }
        EXPECT_FALSE(written) << "a cut file is not reported as written";
        EXPECT_EQ(target.loadFileAsString(), old) << "the old file keeps every byte";
        EXPECT_EQ(namesIn(folder), juce::StringArray({writer.fileName, "measure"})) << "no temporary is left";

        // With room for every byte, the same write takes the old file's place.
        ASSERT_TRUE(writer.write(target));
        EXPECT_EQ(bytesOf(target), bytesOf(measure));
    }
}

// A failed save of a settings file is named for the command that exits, until a later save of
// the same file succeeds.
TEST(DurableFile, AFailedSettingsSaveIsKeptForTheCommandUntilASaveSucceeds)
{
    ScopedTestHome home;
    static_cast<void>(takeUnsavedSettingsFiles());
    const auto file = home.getFolder().getChildFile("b.settings");
    PluginPropertiesFile settings(file, testOptions());
    settings.setValue("key", filler(5000, 'a'));
    ASSERT_TRUE(settings.save());
    const auto saved = bytesOf(file);

    settings.setValue("key", filler(6000, 'b'));
    {
        testsupport::ScopedFileSizeLimit limit(4096);
        EXPECT_FALSE(settings.save());
    }
    EXPECT_TRUE(settings.getSaveResult().failed());
    EXPECT_TRUE(settings.getSaveResult().getErrorMessage().contains("File too large"))
        << settings.getSaveResult().getErrorMessage();
    EXPECT_EQ(bytesOf(file), saved);
    EXPECT_EQ(takeUnsavedSettingsFiles(), juce::StringArray(file.getFullPathName()));
    EXPECT_TRUE(takeUnsavedSettingsFiles().isEmpty()) << "each failure is handed on once";

    {
        testsupport::ScopedFileSizeLimit limit(4096);
        EXPECT_FALSE(settings.save());
    }
    ASSERT_TRUE(settings.save());
    EXPECT_TRUE(settings.getSaveResult().wasOk());
    EXPECT_TRUE(takeUnsavedSettingsFiles().isEmpty()) << "the file on disk is the one in use";
}

// A save of the file in a real process killed (SIGKILL) while it writes: what it leaves behind is
// what a crash or a power cut leaves. True when the save had started.
bool killASave(const juce::File& target)
{
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    const pid_t writer = fork();
    if (writer == 0)
    {
        // The child starts the save, says so, and waits to be killed.
        PluginDurableFile save(target);
        const auto text = filler(100000, 'a');
        const char report = save.write(text.toRawUTF8(), text.getNumBytesAsUTF8()) ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &report, 1));
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char report = 0;
    const bool told = writer > 0 && ::read(ready[0], &report, 1) == 1;
    ::close(ready[0]);
    if (writer > 0)
    {
        ::kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    return told && report == 'y';
}

// The temporaries beside the global settings file, by their names.
juce::StringArray temporariesBeside(const juce::File& settingsFile)
{
    juce::StringArray names = namesIn(settingsFile.getParentDirectory());
    names.removeString(settingsFile.getFileName());
    return names;
}

// A save killed halfway (a real process killed while it writes) leaves its temporary, as do
// saves of older versions (the toolkit's temporaries); the next open removes those, and only
// those: a temporary a live save holds stays, and so does every other file.
TEST(DurableFile, OpeningTheSettingsRemovesTheTemporariesOfKilledSavesOnly)
{
    ScopedTestHome home;
    const auto settingsFile = home.settingsFile();
    ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(settingsFile.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES/>\n"));
    const auto folder = settingsFile.getParentDirectory();

    ASSERT_TRUE(killASave(settingsFile));
    const auto killed = temporariesBeside(settingsFile);
    ASSERT_EQ(killed.size(), 1);
    EXPECT_TRUE(killed[0].startsWith(PluginDurableFile::temporaryPrefixFor(settingsFile))) << killed[0];

    // An older version's temporaries: one of a save long over, one that may be being written.
    const auto oldSave = folder.getChildFile("QEL Prismeter.global_temp1a2b3c4d.settings");
    const auto recentSave = folder.getChildFile("QEL Prismeter.global_tempdeadbeef.settings");
    for (const auto& file : {oldSave, recentSave})
        ASSERT_TRUE(file.replaceWithText(filler(44032, 'a')));
    ASSERT_TRUE(oldSave.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::minutes(5)));
    // Files that are no temporary of this file.
    const juce::StringArray others{"QEL Prismeter.global.settings.bak", ".QEL Prismeter.settings.0123abcd.saving",
                                   "QEL Prismeter.settings", ".QEL Prismeter.global.settings.0123abcd.saved"};
    for (const auto& name : others)
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText("keep"));

    // A save in progress in this process holds its temporary.
    PluginDurableFile live(settingsFile);
    const auto liveText = juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                       "  <VALUE name=\"scaleFactor\" val=\"110%\"/>\n</PROPERTIES>\n");
    ASSERT_TRUE(live.write(liveText.toRawUTF8(), liveText.getNumBytesAsUTF8()));
    auto liveTemporaries = temporariesBeside(settingsFile);
    for (const auto& name : killed)
        liveTemporaries.removeString(name);
    for (const auto& name : others)
        liveTemporaries.removeString(name);
    liveTemporaries.removeString(oldSave.getFileName());
    liveTemporaries.removeString(recentSave.getFileName());
    ASSERT_EQ(liveTemporaries.size(), 1);

    PluginCheckedSettings checked("the global settings file");
    ASSERT_NE(checked.open(PluginGlobals::primaryOptions()), nullptr);
    EXPECT_FALSE(checked.wasDamaged());

    auto expected = others;
    expected.add(recentSave.getFileName());
    expected.add(liveTemporaries[0]);
    expected.sort(false);
    EXPECT_EQ(temporariesBeside(settingsFile), expected);

    // The live save is whole after the open.
    ASSERT_TRUE(live.commit().wasOk());
    EXPECT_EQ(settingsFile.loadFileAsString(), liveText);
}

// The backup of a damaged settings file counts only when every byte reached the disk: a copy the
// disk cuts is no backup (a plain copy was cut at 100,000 bytes and reported as made). One damage
// makes one backup, however often it is found; another damage makes another.
TEST(DurableFile, ASettingsBackupIsWholeAndMadeOncePerDamage)
{
    ScopedTestHome home;
    const auto file = home.getFolder().getChildFile("x.settings");
    const auto damaged = "<PROPERTIES><VALUE name=\"themes\" val=\"{" + filler(150000, 'a');
    ASSERT_TRUE(file.replaceWithData(damaged.toRawUTF8(), damaged.getNumBytesAsUTF8()));

    juce::String whyNot;
    {
        testsupport::ScopedFileSizeLimit limit(100000);
        EXPECT_EQ(copyDamagedSettingsFile(file, &whyNot), juce::File()) << "no backup is reported";
    }
    EXPECT_TRUE(whyNot.contains("File too large")) << whyNot;
    EXPECT_EQ(namesIn(home.getFolder()), juce::StringArray("x.settings")) << "no cut copy is left";

    const auto backup = copyDamagedSettingsFile(file);
    ASSERT_EQ(backup, file.getSiblingFile("x.settings.bak"));
    EXPECT_EQ(bytesOf(backup), bytesOf(file));
    for (int again = 0; again < 4; ++again)
        EXPECT_EQ(copyDamagedSettingsFile(file), backup) << "the same damage is kept once";
    EXPECT_EQ(namesIn(home.getFolder()), juce::StringArray({"x.settings", "x.settings.bak"}));

    ASSERT_TRUE(file.appendText("more"));
    const auto second = copyDamagedSettingsFile(file);
    EXPECT_NE(second, backup) << "another damage gets a copy of its own";
    EXPECT_EQ(bytesOf(second), bytesOf(file));
    EXPECT_EQ(copyDamagedSettingsFile(file), second);
    EXPECT_EQ(namesIn(home.getFolder()).size(), 3);
}

// A file kept as a symbolic link (to a dotfiles folder, relative or through a second link) stays a
// link: the new content goes into the file it leads to, the temporary beside that file. A link
// that leads nowhere is written through too (its file is made); one that leads round in a circle
// is refused.
TEST(DurableFile, ATargetThatIsASymbolicLinkIsWrittenThroughTheLink)
{
    ScopedTestHome home;
    const auto dotfiles = home.getFolder().getChildFile("dotfiles");
    const auto config = home.getFolder().getChildFile("config");
    ASSERT_TRUE(dotfiles.createDirectory().wasOk());
    ASSERT_TRUE(config.createDirectory().wasOk());
    const auto kept = dotfiles.getChildFile("kept.settings");
    ASSERT_TRUE(kept.replaceWithText("old"));

    const auto direct = config.getChildFile("direct.settings");
    ASSERT_EQ(::symlink("../dotfiles/kept.settings", direct.getFullPathName().toRawUTF8()), 0);
    const auto chained = config.getChildFile("chained.settings");
    ASSERT_TRUE(direct.createSymbolicLink(chained, false));
    for (const auto& link : {direct, chained})
    {
        SCOPED_TRACE(link.getFileName());
        const auto text = "through " + link.getFileName();
        ASSERT_TRUE(writeFileDurably(link, text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk());
        EXPECT_TRUE(link.isSymbolicLink()) << "the link stays";
        EXPECT_EQ(kept.loadFileAsString(), text) << "the file it leads to has the new content";
        EXPECT_EQ(namesIn(dotfiles), juce::StringArray("kept.settings")) << "no temporary is left";
    }

    const auto dangling = config.getChildFile("new.settings");
    ASSERT_TRUE(dotfiles.getChildFile("new.settings").createSymbolicLink(dangling, false));
    ASSERT_TRUE(writeFileDurably(dangling, "made", 4).wasOk());
    EXPECT_TRUE(dangling.isSymbolicLink());
    EXPECT_EQ(dotfiles.getChildFile("new.settings").loadFileAsString(), "made");

    const auto circle = config.getChildFile("circle.settings");
    ASSERT_TRUE(circle.createSymbolicLink(circle, false));
    EXPECT_TRUE(writeFileDurably(circle, "x", 1).failed());
    EXPECT_TRUE(circle.isSymbolicLink());
}

// A save of a preset, state or export that was killed left its hidden temporary, as large as the
// file, beside it for good; the next save of that file removes it (and no live save's, nor any
// other file).
TEST(DurableFile, TheNextSaveOfAFileRemovesTheTemporaryOfAKilledSave)
{
    ScopedTestHome home;
    const auto target = home.getFolder().getChildFile("mix.preset");
    ASSERT_TRUE(target.replaceWithText("old"));

    ASSERT_TRUE(killASave(target));
    ASSERT_EQ(namesIn(home.getFolder()).size(), 2) << "the killed save left its temporary";

    // Beside a user's file, a name the toolkit gives its temporaries may be another program's
    // save in progress, however old it looks: it stays.
    const auto anotherProgramsSave = target.getSiblingFile("mix_temp1a2b3c4d.preset");
    ASSERT_TRUE(anotherProgramsSave.replaceWithText("theirs"));
    ASSERT_TRUE(
        anotherProgramsSave.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1)));

    PluginDurableFile live(target.getSiblingFile("other.preset"));
    ASSERT_TRUE(live.write("live", 4));
    ASSERT_TRUE(writeFileDurably(target, "new", 3).wasOk());
    ASSERT_TRUE(live.commit().wasOk());
    EXPECT_EQ(namesIn(home.getFolder()), juce::StringArray({"mix.preset", "mix_temp1a2b3c4d.preset", "other.preset"}));
    EXPECT_EQ(target.loadFileAsString(), "new");
}

// A streaming writer may seek back (an audio file writer completes its header last): the file
// holds every byte where it was written, the furthest byte deciding its size.
TEST(DurableFile, AStreamWritesWhereItWasPositioned)
{
    ScopedTestHome home;
    const auto file = home.getFolder().getChildFile("seek.bin");
    PluginDurableFile durable(file);
    {
        auto stream = durable.createStream();
        const auto body = filler(100000, 'a');
        ASSERT_TRUE(stream->write("0000", 4));
        ASSERT_TRUE(stream->write(body.toRawUTF8(), body.getNumBytesAsUTF8()));
        ASSERT_TRUE(stream->setPosition(0));
        ASSERT_TRUE(stream->write("HEAD", 4));
        EXPECT_EQ(stream->getPosition(), 4);
    }
    ASSERT_TRUE(durable.commit().wasOk());
    const auto text = file.loadFileAsString();
    EXPECT_EQ(text.length(), 100004);
    EXPECT_TRUE(text.startsWith("HEADabcd"));
    EXPECT_EQ(namesIn(home.getFolder()), juce::StringArray("seek.bin"));
}

// A name may have 255 bytes; its temporary's name must stay legal too.
TEST(DurableFile, ATargetWithTheLongestLegalNameIsWritten)
{
    ScopedTestHome home;
    const auto name = juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 126) + "abc";
    ASSERT_EQ(name.getNumBytesAsUTF8(), 255u);
    const auto file = home.getFolder().getChildFile(name);
    ASSERT_TRUE(writeFileDurably(file, "long", 4).wasOk());
    EXPECT_EQ(file.loadFileAsString(), "long");
    EXPECT_EQ(namesIn(home.getFolder()), juce::StringArray(name));
}

} // namespace
