#include "SettingsTestHome.h"
#include "support/FileSizeLimit.h"

#include "qel_common/audio/PluginFloatWavWriter.h"
#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/processor/PluginStateFile.h"
#include "qel_common/settings/PluginGlobals.h"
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

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        // The child starts a save of the settings file, says so, and waits to be killed.
        PluginDurableFile save(settingsFile);
        const auto text = filler(100000, 'a');
        const bool wrote = save.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        const char report = wrote ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &report, 1));
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char report = 0;
    ASSERT_EQ(::read(ready[0], &report, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_EQ(report, 'y');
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
