#include "SettingsTestHome.h"

#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/settings/PluginGlobals.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/settings/PluginSettingsLock.h"

#include "support/CapturingLogger.h"
#include "support/FileSizeLimit.h"
#include "support/StateTexts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace
{
struct ProductGlobals : PluginGlobals
{
    void loadGlobals(PluginPropertiesFile& s) override
    {
        ++loads;
        scaleSeenAtLoad = getUiScale().getScaleText();
        value = s.getValue("productKey", "default");
        other = s.getValue("otherKey", "default");
    }
    void saveGlobals(PluginPropertiesFile& s) override
    {
        s.setValue("productKey", value);
        s.setValue("otherKey", other);
    }
    void resetGlobals() override { value = "default", ++resets; }

    int loads = 0, resets = 0;
    juce::String scaleSeenAtLoad, value, other = "default";
};

// The files in the settings folder but the lock file, which stays beside the settings file.
int filesBesideTheLock(const juce::File& folder)
{
    int count = 0;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
        count += file.getFileExtension() == ".lock" ? 0 : 1;
    return count;
}

struct PluginGlobalsTest : ::testing::Test
{
    ~PluginGlobalsTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

TEST_F(PluginGlobalsTest, FileLivesInConfigUnderTheProductName)
{
    ProductGlobals g;
    g.initialise();
    ASSERT_NE(g.getSettings(), nullptr);
    EXPECT_EQ(g.getSettings()->getFile(), home.settingsFile());
    EXPECT_FALSE(home.settingsFile().exists()) << "opening alone writes nothing";
    EXPECT_EQ(g.loads, 1);
    EXPECT_EQ(g.value, "default");

    EXPECT_TRUE(g.save());
    EXPECT_FALSE(home.settingsFile().getParentDirectory().exists()) << "nothing changed, nothing is written";
    g.value = "changed";
    EXPECT_TRUE(g.save());
    EXPECT_TRUE(home.settingsFile().existsAsFile());
    const auto xml = juce::parseXML(home.settingsFile());
    ASSERT_NE(xml, nullptr) << "JUCE's property file in XML form";
    EXPECT_TRUE(xml->hasTagName("PROPERTIES"));
}

TEST_F(PluginGlobalsTest, RoundTripLoadsTheScaleBeforeTheProductHook)
{
    {
        ProductGlobals g;
        g.initialise();
        g.getUiScale().setScaleText("120%");
        g.value = "mine";
        EXPECT_TRUE(g.reopen());
    }
    PluginUiScale().reset();

    ProductGlobals g;
    g.initialise();
    EXPECT_EQ(g.scaleSeenAtLoad, "120%");
    EXPECT_EQ(g.value, "mine");

    // No temporary files are left next to the settings file after saving.
    EXPECT_EQ(filesBesideTheLock(home.settingsFile().getParentDirectory()), 1);
}

// A save writes a new file and renames it over the old one; it never truncates the old file in
// place (a crash mid-save would lose everything). A hard link to the old file keeps seeing the
// old content afterwards.
TEST_F(PluginGlobalsTest, SavingReplacesTheFileAtomically)
{
    ProductGlobals g;
    g.initialise();
    g.value = "first";
    ASSERT_TRUE(g.save());
    const auto link = home.getFolder().getChildFile("old-settings");
    ASSERT_EQ(::link(home.settingsFile().getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    g.value = "second";
    ASSERT_TRUE(g.save());
    EXPECT_TRUE(link.loadFileAsString().contains("first"));
    EXPECT_TRUE(home.settingsFile().loadFileAsString().contains("second"));
}

TEST_F(PluginGlobalsTest, ResetWithoutFileResetsButWritesNothing)
{
    ProductGlobals g;
    PluginUiScale().setScaleText("80%");
    EXPECT_FALSE(g.resetSettings());
    EXPECT_EQ(g.resets, 1);
    EXPECT_EQ(PluginUiScale().getScaleText(), "100%");
    EXPECT_FALSE(home.settingsFile().exists());

    g.initialise();
    g.value = "x";
    ASSERT_TRUE(g.save());
    EXPECT_TRUE(g.resetSettings());
    EXPECT_EQ(g.getSettings()->getValue("productKey"), "default");
    EXPECT_TRUE(home.settingsFile().loadFileAsString().contains("val=\"default\""));
}

TEST_F(PluginGlobalsTest, DamagedFileIsKeptAsideAndDefaultsAreUsed)
{
    const juce::String damaged =
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"presets\" val=\"{&quot;presets&quot;: [";
    home.settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(home.settingsFile().replaceWithText(damaged));

    {
        ProductGlobals g;
        g.initialise();
        EXPECT_TRUE(g.wasSettingsFileDamaged());
        EXPECT_EQ(g.value, "default");
        EXPECT_EQ(g.loads, 1);
        const auto backup = g.getDamagedFileBackup();
        EXPECT_EQ(backup.getFileName(), "QEL Prismeter.global.settings.bak");
        EXPECT_EQ(backup.loadFileAsString(), damaged) << "the damaged file is kept byte for byte";
        g.value = "new";
        EXPECT_TRUE(g.reopen());
    }
    EXPECT_EQ(home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak").loadFileAsString(), damaged);

    // A second damaged file does not overwrite the first backup.
    ASSERT_TRUE(home.settingsFile().replaceWithText("garbage"));
    ProductGlobals g;
    g.initialise();
    EXPECT_TRUE(g.wasSettingsFileDamaged());
    EXPECT_NE(g.getDamagedFileBackup().getFileName(), "QEL Prismeter.global.settings.bak");
    EXPECT_EQ(g.getDamagedFileBackup().loadFileAsString(), "garbage");
    EXPECT_EQ(home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak").loadFileAsString(), damaged);
}

using testsupport::CapturingLogger;

// A home folder whose name is not UTF-8 (an overlong zero): JUCE repairs it into the name of a
// sibling folder, where it would read nothing and write the settings. Neither happens: the
// defaults are used in memory, nothing is saved anywhere, and the log says why, once for the
// process however many settings files are opened.
TEST_F(PluginGlobalsTest, HomeFolderWhoseNameIsNotUtf8IsNeitherReadNorWritten)
{
    const std::string root = home.getFolder().getFullPathName().toStdString();
    const std::string malformed = root + "/h\xc0\x80";
    ASSERT_EQ(::mkdir(malformed.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((malformed + "/.config").c_str(), 0700), 0);
    // The user's own file, which only the raw name reaches.
    const std::string own = malformed + "/.config/QEL Prismeter.global.settings";
    const std::string ownText = "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"productKey\" val=\"mine\"/>\n"
                                "</PROPERTIES>\n";
    {
        std::FILE* f = std::fopen(own.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(ownText.data(), 1, ownText.size(), f);
        std::fclose(f);
    }
    const auto entries = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    };
    ::setenv("HOME", malformed.c_str(), 1);
    CapturingLogger log;
    for (int instance = 0; instance < 2; ++instance)
    {
        ProductGlobals g;
        g.initialise();
        ASSERT_NE(g.getSettings(), nullptr) << "an instance starts from the defaults";
        EXPECT_EQ(g.value, "default");
        g.value = "changed";
        g.getUiScale().setScaleText("120%");
        EXPECT_FALSE(g.save());
        EXPECT_FALSE(g.reopen());
        EXPECT_FALSE(g.resetSettings());
    }
    EXPECT_EQ(log.lines,
              juce::StringArray("QEL Prismeter: the home folder (HOME) is not valid UTF-8 text and is refused: \""
                                + juce::String(root)
                                + "/h\\xc0\\x80\"; the default settings are used, and no "
                                  "settings are saved."));
    EXPECT_EQ(entries(root), std::vector<std::string>{"h\xc0\x80"}) << "no sibling folder is made";
    EXPECT_EQ(entries(malformed), std::vector<std::string>{".config"});
    EXPECT_EQ(entries(malformed + "/.config"), std::vector<std::string>{"QEL Prismeter.global.settings"});
    std::ifstream in(own, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ownText) << "the user's file is untouched";
    // JUCE's recursive delete would walk the repaired name.
    std::filesystem::remove_all(malformed);
}

juce::MemoryBlock textBytes(const std::string& text)
{
    return juce::MemoryBlock(text.data(), text.size());
}

using stateTexts::repeated;

// Files that do not read: deep nesting, a self-expanding entity, a truncated UTF-8 sequence, tens
// of thousands of keys (each added with a search among the others), JUCE's binary form (whose
// counts its reader trusted) and texts on which JUCE's reader and the checks once in front of it
// read different markup. Each is kept aside byte for byte, the defaults are used, the log says so,
// and the next save writes a healthy file.
TEST_F(PluginGlobalsTest, FilesBeyondTheLimitsAreKeptAsideUnread)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    std::string manyKeys = head;
    for (int i = 0; i < 50000; ++i)
        manyKeys += "  <VALUE name=\"extra" + std::to_string(i) + "\" val=\"1\"/>\n";
    manyKeys += "</PROPERTIES>\n";
    std::string binary = "PROP";
    binary += std::string("\xff\xff\xff\x7f", 4);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } rows[] = {
        {"40,000 levels", textBytes(head + repeated("<a>", 40000))},
        {"100,000 levels, closed",
         textBytes(head + repeated("<a>", 100000) + repeated("</a>", 100000) + "</PROPERTIES>")},
        {"50,000 extra keys", textBytes(manyKeys)},

        {"self-expanding entity",
         textBytes(
             "<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]><PROPERTIES><VALUE name=\"a\" val=\"&a;\"/></PROPERTIES>")},
        {"truncated UTF-8", textBytes(head + "<VALUE name=\"productKey\" val=\"\xf0")},
        {"binary form with a huge count", textBytes(binary)},
        // JUCE read the name of an unknown reference up to the next ";" and went on inside the
        // value: the quote after it closed the value for JUCE but opened one for the checks, which
        // then saw none of the 40,000 levels JUCE's recursive reader went down.
        {"an unknown reference that hides 40,000 levels",
         textBytes(head + "<VALUE name=\"productKey\" val=\"&y=\";\"/>" + repeated("<a>", 40000) + "\"")},
        // JUCE 7.0.5 swallowed the quote after "&#x": 200,000 elements the checks read as a value
        // overflowed its stack, an instruction they read as a value made it loop for ever, at
        // every start of every instance.
        {"200,000 levels hidden behind \"&#x\"",
         textBytes("<PROPERTIES a=\"&#x\" b=\"" + repeated("<x>", 200000) + "\"/>")},
        {"an instruction hidden behind \"&#x\"", textBytes("<PROPERTIES a=\"&#x\" b=\"><?x?>b</PROPERTIES>\"/>")},
        // Read, the value was saved as six bytes a quote: a file past the size, set aside one
        // start after the save.
        {"11.2 million quotes, past the size once escaped",
         textBytes(head + "<VALUE name=\"productKey\" val='" + std::string(11200000, '"') + "'/></PROPERTIES>")},
    };
    for (const auto& row : rows)
    {
        home.settingsFile().getParentDirectory().createDirectory();
        for (const auto& old :
             home.settingsFile().getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.bak*"))
            old.deleteFile();
        ASSERT_TRUE(home.settingsFile().replaceWithData(row.bytes.getData(), row.bytes.getSize())) << row.name;

        CapturingLogger logger;
        ProductGlobals g;
        g.initialise();
        EXPECT_TRUE(g.wasSettingsFileDamaged()) << row.name;
        EXPECT_EQ(g.value, "default") << row.name;
        juce::MemoryBlock kept;
        ASSERT_TRUE(g.getDamagedFileBackup().loadFileAsData(kept)) << row.name;
        EXPECT_EQ(kept, row.bytes) << row.name << ": kept byte for byte";
        ASSERT_EQ(logger.lines.size(), 1) << row.name;
        EXPECT_TRUE(logger.lines[0].contains(home.settingsFile().getFullPathName())) << row.name;
        EXPECT_TRUE(logger.lines[0].contains(g.getDamagedFileBackup().getFullPathName())) << row.name;

        g.value = "new";
        EXPECT_TRUE(g.reopen()) << row.name;
        ProductGlobals again;
        again.initialise();
        EXPECT_FALSE(again.wasSettingsFileDamaged()) << row.name;
        EXPECT_EQ(again.value, "new") << row.name;
    }
}

// The limits leave room for every file the products write: thousands of keys, values that hold
// XML of their own (the standalone application's audio device setup), an instruction where JUCE's
// reader looped for ever, and long runs of escaped characters, read in time linear in their length
// (JUCE's reader copied the value once per reference: it refused, as damaged, a store of 1,000
// presets).
TEST_F(PluginGlobalsTest, FilesWithinTheLimitsAreRead)
{
    // Built as a std::string: juce::String grows by exactly what each append adds, and 4,000
    // appends to a megabyte took a minute.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                       "  <VALUE name=\"productKey\" val=\"kept\"/>\n"
                       "  <VALUE name=\"instruction\"><?x?>text</VALUE>\n"
                       "  <VALUE name=\"escaped\" val=\""
                       + repeated("&quot;x", 20000)
                       + "\"/>\n"
                         "  <VALUE name=\"many escaped\" val=\""
                       + repeated("&amp;", 200000)
                       + "\"/>\n"
                         "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\"><MIDIINPUT "
                         "name=\"x\"/></DEVICESETUP></VALUE>\n";
    for (int i = 0; i < 4000; ++i)
        text += "  <VALUE name=\"k" + std::to_string(i) + "\" val=\"v\"/>\n";
    text += "</PROPERTIES>\n";
    home.settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(home.settingsFile().replaceWithData(text.data(), text.size()));

    ProductGlobals g;
    g.initialise();
    EXPECT_FALSE(g.wasSettingsFileDamaged());
    EXPECT_EQ(g.value, "kept");
    ASSERT_NE(g.getSettings(), nullptr);
    EXPECT_EQ(g.getSettings()->getValue("k3999"), "v");
    EXPECT_EQ(g.getSettings()->getValue("escaped").length(), 40000);
    EXPECT_EQ(g.getSettings()->getValue("many escaped"), juce::String::repeatedString("&", 200000));
    EXPECT_EQ(g.getSettings()->getValue("instruction"), "text");
    EXPECT_TRUE(g.getSettings()->getXmlValue("audioSetup") != nullptr);
}

// A change that would take the file past what the reader reads at the next start is found
// before it is made: the candidate file is written aside and read as the start would read it.
TEST_F(PluginGlobalsTest, AValueThatWouldTakeTheFileBeyondItsLimitsDoesNotFit)
{
    ProductGlobals g;
    g.initialise();
    g.value = "kept";
    ASSERT_TRUE(g.save());
    EXPECT_TRUE(g.checkValueFits("productKey", "small").wasOk());
    const auto fits = g.checkValueFits(
        "productKey", juce::String::repeatedString("x", static_cast<int>(PluginGlobals::maxSettingsFileBytes)));
    EXPECT_TRUE(fits.failed());
    EXPECT_TRUE(fits.getErrorMessage().contains("larger than")) << fits.getErrorMessage();
    EXPECT_EQ(g.getSettings()->getValue("productKey"), "kept");
    EXPECT_EQ(filesBesideTheLock(home.settingsFile().getParentDirectory()), 1) << "the candidate is not left behind";
}

// Ways to make a damaged settings file impossible to move aside or to replace. Root ignores
// permission bits (and CI runs as root), so a read-only folder only holds for other users; an
// immutable file holds for root where the file system and the capability allow it; a path at the
// length limit, whose backup and temporary names are longer than any path may be, holds for
// everyone on every file system.
enum class Lock
{
    readOnlyFolder,
    immutableFile,
    pathAtTheLengthLimit
};

class LockedSettingsFile
{
public:
    LockedSettingsFile(Lock lockKind, const ScopedTestHome& testHome) : kind(lockKind), home(testHome) {}
    ~LockedSettingsFile() { unlock(); }

    // Writes the damaged file and locks it; a reason when this lock is not available here.
    juce::String lock(const juce::String& content)
    {
        if (kind == Lock::pathAtTheLengthLimit)
            moveHomeToTheLengthLimit();
        file = PluginGlobals::primaryOptions().getDefaultFile();
        const auto config = file.getParentDirectory();
        if (!config.createDirectory().wasOk())
            return "the settings folder cannot be created";
        {
            // Written in place: a temporary sibling would be longer than the path limit allows.
            juce::FileOutputStream out(file);
            if (!out.openedOk() || !out.setPosition(0) || !out.truncate().wasOk()
                || !out.writeText(content, false, false, nullptr))
                return "the damaged file cannot be written";
        }

        switch (kind)
        {
            case Lock::readOnlyFolder:
                locked = config.setReadOnly(true);
                if (config.getChildFile("probe").create().wasOk())
                    return "file permissions are not enforced for this user";
                return {};
            case Lock::immutableFile:
                locked = setImmutable(true);
                return locked ? juce::String()
                              : juce::String("the file system or this process cannot mark files immutable");
            case Lock::pathAtTheLengthLimit: locked = true; return {};
        }
        return "unknown lock";
    }

    void unlock()
    {
        if (!locked)
            return;
        if (kind == Lock::readOnlyFolder)
            file.getParentDirectory().setReadOnly(false);
        if (kind == Lock::immutableFile)
            setImmutable(false);
        if (kind == Lock::pathAtTheLengthLimit)
            setenv("HOME", home.getFolder().getFullPathName().toRawUTF8(), 1);
        locked = false;
    }

    juce::File getFile() const { return file; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    // HOME becomes a folder deep enough that the settings file's path is 4093 bytes long: the
    // file itself can be opened, but its ".bak" sibling (4097 bytes) and the temporary file of a
    // save are beyond PATH_MAX, so rename and create fail with ENAMETOOLONG.
    void moveHomeToTheLengthLimit()
    {
        const juce::String settingsTail = "/.config/" + PluginGlobals::primaryOptions().getDefaultFile().getFileName();
        const int homeLength = 4093 - settingsTail.length();
        juce::String deep = home.getFolder().getFullPathName();
        while (deep.length() < homeLength)
            deep << "/" << juce::String::repeatedString("d", std::min(200, homeLength - deep.length() - 1));
        juce::File(deep).createDirectory();
        setenv("HOME", deep.toRawUTF8(), 1);
    }

    const Lock kind;
    const ScopedTestHome& home;
    juce::File file;
    bool locked = false;
};

struct UnmovableCase
{
    Lock lock;
    const char* content;
};

class UnmovableDamagedFile : public ::testing::TestWithParam<UnmovableCase>
{
protected:
    ~UnmovableDamagedFile() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

// A damaged file that cannot be moved aside is never read by JUCE and never written over: the
// session runs on the defaults in memory, saving fails, and the file keeps its bytes.
TEST_P(UnmovableDamagedFile, IsNeverReadNorOverwritten)
{
    const auto& c = GetParam();
    LockedSettingsFile locked(c.lock, home);
    if (const auto reason = locked.lock(c.content); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    {
        ProductGlobals g;
        g.initialise();
        EXPECT_TRUE(g.wasSettingsFileDamaged());
        EXPECT_EQ(g.getDamagedFileBackup(), juce::File());
        ASSERT_NE(g.getSettings(), nullptr);
        EXPECT_EQ(g.value, "default");
        g.value = "changed";
        EXPECT_FALSE(g.save());
        EXPECT_FALSE(g.reopen());
    }
    const auto file = locked.getFile();
    locked.unlock();
    EXPECT_EQ(file.loadFileAsString(), c.content);
    EXPECT_EQ(filesBesideTheLock(file.getParentDirectory()), 1) << "no backup and no temporary file were left";
}

const std::string deepSettings = "<PROPERTIES>" + juce::String::repeatedString("<a>", 100000).toStdString();

std::string unmovableCaseName(const ::testing::TestParamInfo<UnmovableCase>& row)
{
    static const char* const names[] = {"ReadOnlyFolder", "ImmutableFile", "PathAtTheLengthLimit"};
    return names[static_cast<int>(row.param.lock)] + std::to_string(row.index);
}

INSTANTIATE_TEST_SUITE_P(PluginGlobals, UnmovableDamagedFile,
                         ::testing::Values(UnmovableCase{Lock::readOnlyFolder, "not xml at all"},
                                           UnmovableCase{Lock::immutableFile, "not xml at all"},
                                           UnmovableCase{Lock::pathAtTheLengthLimit, "not xml at all"},
                                           UnmovableCase{Lock::pathAtTheLengthLimit,
                                                         "<PROPERTIES><VALUE name=\"productKey\" val=\"x"},
                                           UnmovableCase{Lock::pathAtTheLengthLimit, deepSettings.c_str()}),
                         unmovableCaseName);
// The file as a later start reads it.
juce::StringPairArray valuesOnDisk(const juce::File& file)
{
    juce::StringPairArray values(false);
    EXPECT_TRUE(readSettingsFile(file, {}, values).wasOk());
    return values;
}

// What tells a write: another inode (a save renames a new file over the old), size and time.
std::string fileIdentity(const juce::File& file)
{
    struct stat info = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return "none";
    return std::to_string(info.st_ino) + "/" + std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec)
           + "." + std::to_string(info.st_mtim.tv_nsec);
}

// Two instances that read the file at start: each writes only what it changed, into the file as
// it stands, and takes what the other saved; one that changed nothing writes nothing.
TEST_F(PluginGlobalsTest, InstancesWriteOnlyWhatTheyChangedAndTakeWhatOthersSaved)
{
    ProductGlobals a, b;
    a.initialise();
    b.initialise();
    a.value = "from a";
    ASSERT_TRUE(a.save());
    const auto written = fileIdentity(home.settingsFile());

    EXPECT_TRUE(b.reopen()) << "nothing to write is no failure";
    EXPECT_EQ(fileIdentity(home.settingsFile()), written) << "an instance that changed nothing writes nothing";
    EXPECT_EQ(valuesOnDisk(home.settingsFile())["productKey"], "from a");

    b.other = "from b";
    ASSERT_TRUE(b.save());
    EXPECT_EQ(b.value, "from a") << "saving takes what the other instance saved";
    auto disk = valuesOnDisk(home.settingsFile());
    EXPECT_EQ(disk["productKey"], "from a");
    EXPECT_EQ(disk["otherKey"], "from b");

    // A change not yet saved survives taking the other's saves, and goes with the next save.
    a.value = "again";
    EXPECT_TRUE(a.refresh());
    EXPECT_EQ(a.other, "from b");
    EXPECT_EQ(a.value, "again");
    EXPECT_EQ(valuesOnDisk(home.settingsFile())["productKey"], "from a") << "refreshing writes nothing";
    ASSERT_TRUE(a.reopen());
    disk = valuesOnDisk(home.settingsFile());
    EXPECT_EQ(disk["productKey"], "again");
    EXPECT_EQ(disk["otherKey"], "from b");
}

// A file that another writer left damaged is not written over at the next save: it is kept
// aside, as at start, and the saving instance's settings take its place.
TEST_F(PluginGlobalsTest, AFileDamagedOnDiskWhenSavingIsKeptAside)
{
    ProductGlobals g;
    g.initialise();
    g.value = "first";
    ASSERT_TRUE(g.save());
    ASSERT_TRUE(home.settingsFile().replaceWithText("<PROPERTIES><VALUE name=\"productKey\" val=\"cut"));

    g.value = "second";
    EXPECT_TRUE(g.save());
    const auto backup = home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak");
    EXPECT_EQ(backup.loadFileAsString(), "<PROPERTIES><VALUE name=\"productKey\" val=\"cut");
    EXPECT_EQ(valuesOnDisk(home.settingsFile())["productKey"], "second");
    EXPECT_EQ(valuesOnDisk(home.settingsFile())["otherKey"], "default") << "the whole set is written";
}

// Two processes that save at once, each its own key, many times: every save reads the file under
// the lock, so neither loses the other's last value.
TEST_F(PluginGlobalsTest, TwoProcessesSavingAtOnceKeepEachOthersKeys)
{
    constexpr int saves = 100;
    ProductGlobals parent;
    parent.initialise();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ProductGlobals other;
        other.initialise();
        bool ok = true;
        for (int i = 0; i < saves; ++i)
        {
            other.other = "child " + juce::String(i);
            ok = other.save() && ok;
        }
        ::_exit(ok ? 0 : 1);
    }
    bool ok = true;
    for (int i = 0; i < saves; ++i)
    {
        parent.value = "parent " + juce::String(i);
        ok = parent.save() && ok;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every save of the other process succeeded";
    EXPECT_TRUE(ok);
    const auto disk = valuesOnDisk(home.settingsFile());
    EXPECT_EQ(disk["productKey"], "parent " + juce::String(saves - 1));
    EXPECT_EQ(disk["otherKey"], "child " + juce::String(saves - 1));
    EXPECT_TRUE(parent.refresh());
    EXPECT_EQ(parent.other, "child " + juce::String(saves - 1));
}

// The scale is one value per process. One instance of a process saves a new scale, another
// process then saves its own, and a second instance of the first process, open all along and never
// saving, closes: the scale it shares is no change of its own, so the other process's stays.
TEST_F(PluginGlobalsTest, AProcessWideSettingSavedElsewhereSurvivesTheLastInstanceOfAProcess)
{
    ProductGlobals a, b;
    a.initialise();
    b.initialise();
    a.getUiScale().setScaleText("120%");
    ASSERT_TRUE(a.save());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ProductGlobals other;
        other.initialise();
        other.getUiScale().setScaleText("80%");
        ::_exit(other.save() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(b.reopen());
    EXPECT_EQ(valuesOnDisk(home.settingsFile())[PluginUiScale::settingsKey], "80%");
}

// Storage options are given again without touching the file in use; reopen saves to it.
TEST_F(PluginGlobalsTest, StorageParametersKeepTheOpenFile)
{
    ProductGlobals g;
    g.initialise();
    auto* open = g.getSettings();
    g.setStorageParameters();
    EXPECT_EQ(g.getSettings(), open);
    g.value = "kept";
    EXPECT_TRUE(g.reopen());
    EXPECT_EQ(g.getSettings(), open);
    EXPECT_EQ(valuesOnDisk(home.settingsFile())["productKey"], "kept");
}
} // namespace

namespace
{
// An instance with a stored list that may no longer parse: like the product's lists, one it could
// not read counts as changed and is replaced by its default at the next save.
struct ListGlobals : PluginGlobals
{
    void loadGlobals(PluginPropertiesFile& s) override
    {
        const auto stored = s.getValue("list", "[]");
        listDamaged = !stored.startsWith("[");
        list = listDamaged ? "[]" : stored;
        value = s.getValue("productKey", "default");
    }
    void saveGlobals(PluginPropertiesFile& s) override
    {
        s.setValue("list", list);
        s.setValue("productKey", value);
    }
    juce::StringArray unreadableKeys() const override
    {
        return listDamaged ? juce::StringArray("list") : juce::StringArray();
    }

    bool listDamaged = false;
    juce::String list, value;
};

juce::MemoryBlock bytesOnDisk(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}
} // namespace

// A list that no longer parses is written over only once a whole copy of the file holding it is
// on the disk. On a disk that takes the new (smaller) file but not the copy, the save fails with
// the reason and the file keeps every byte; with room, the copy is made first and then the file
// is written.
TEST_F(PluginGlobalsTest, AnUnreadableListIsWrittenOverOnlyOnceItsFileIsCopied)
{
    juce::XmlElement document("PROPERTIES");
    auto* value = document.createNewChildElement("VALUE");
    value->setAttribute("name", "list");
    value->setAttribute("val", "{" + juce::String::repeatedString("x", 150000));
    ASSERT_TRUE(home.settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(document.writeTo(home.settingsFile(), {}));
    const auto damaged = bytesOnDisk(home.settingsFile());
    static_cast<void>(takeUnsavedSettingsFiles());

    ListGlobals g;
    g.initialise();
    ASSERT_TRUE(g.listDamaged);
    g.value = "changed";
    {
        testsupport::ScopedFileSizeLimit limit(100000);
        EXPECT_FALSE(g.save());
    }
    EXPECT_EQ(bytesOnDisk(home.settingsFile()), damaged) << "the damaged file is not written over";
    EXPECT_EQ(filesBesideTheLock(home.settingsFile().getParentDirectory()), 1) << "no cut copy is left";
    const auto why = g.getSettings()->getSaveResult().getErrorMessage();
    EXPECT_TRUE(why.contains("no copy of it could be made")) << why;
    EXPECT_EQ(takeUnsavedSettingsFiles(), juce::StringArray(home.settingsFile().getFullPathName()));

    ASSERT_TRUE(g.save());
    const auto backup = home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak");
    EXPECT_EQ(bytesOnDisk(backup), damaged);
    EXPECT_EQ(valuesOnDisk(home.settingsFile())["list"], "[]");
    EXPECT_EQ(valuesOnDisk(home.settingsFile())["productKey"], "changed");
}

// A settings file kept as a symbolic link into a dotfiles folder stays a link: saves go into the
// file it leads to, which the next start reads.
TEST_F(PluginGlobalsTest, ASettingsFileThatIsASymbolicLinkIsSavedThroughIt)
{
    const auto dotfiles = home.getFolder().getChildFile("dotfiles");
    ASSERT_TRUE(dotfiles.createDirectory().wasOk());
    const auto kept = dotfiles.getChildFile("prismeter.settings");
    ASSERT_TRUE(kept.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                     "  <VALUE name=\"productKey\" val=\"from dotfiles\"/>\n</PROPERTIES>\n"));
    ASSERT_TRUE(home.settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(kept.createSymbolicLink(home.settingsFile(), false));

    {
        ProductGlobals g;
        g.initialise();
        EXPECT_EQ(g.value, "from dotfiles");
        g.value = "saved";
        ASSERT_TRUE(g.save());
        g.other = "saved again";
        ASSERT_TRUE(g.reopen());
    }
    EXPECT_TRUE(home.settingsFile().isSymbolicLink()) << "the link stays";
    EXPECT_EQ(valuesOnDisk(kept)["productKey"], "saved");
    EXPECT_EQ(valuesOnDisk(kept)["otherKey"], "saved again");
    ProductGlobals next;
    next.initialise();
    EXPECT_EQ(next.value, "saved");
}

// What would go unnoticed is told once, on the screen and in the log: an empty settings file (the
// defaults take its place) and a folder where the lock file goes (no change can be saved).
TEST_F(PluginGlobalsTest, AnEmptyFileAndAFolderAtTheLockAreTold)
{
    PluginSettingsNotices::reset();
    ASSERT_TRUE(home.settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(home.settingsFile().create().wasOk());
    const auto lock = home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.lock");
    ASSERT_TRUE(lock.createDirectory().wasOk());

    CapturingLogger logger;
    for (int instance = 0; instance < 2; ++instance)
    {
        ProductGlobals g;
        g.initialise();
        EXPECT_EQ(g.value, "default");
    }
    const auto notices = PluginSettingsNotices::take();
    ASSERT_EQ(notices.size(), 2) << notices.joinIntoString("\n");
    EXPECT_EQ(notices[0], "The global settings file " + home.settingsFile().getFullPathName()
                              + " is empty (what is left of a save that was cut short), so the defaults are in use.");
    EXPECT_EQ(notices[1], "The lock file " + lock.getFullPathName()
                              + " is a folder, not a file, so no change to the global settings file can be saved "
                                "until it is removed.");
    EXPECT_EQ(logger.lines, juce::StringArray("QEL Prismeter: " + notices[0], "QEL Prismeter: " + notices[1]))
        << "the second instance of the process tells nothing again";
    PluginSettingsNotices::reset();
}

namespace
{
// Says when a file has been read: the reader closed it (inotify), so a test can act at that moment.
class ReadWatch
{
public:
    explicit ReadWatch(const juce::File& file)
        : descriptor(::inotify_init1(IN_CLOEXEC)),
          watch(descriptor >= 0 ? ::inotify_add_watch(descriptor, file.getFullPathName().toRawUTF8(), IN_CLOSE_NOWRITE)
                                : -1)
    {}
    ~ReadWatch()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    bool isWatching() const { return watch >= 0; }
    // Waits until the file was read (or a minute passed, which fails the test).
    bool waitForARead() const
    {
        pollfd ready = {descriptor, POLLIN, 0};
        if (::poll(&ready, 1, 60000) != 1)
            return false;
        char events[4096];
        return ::read(descriptor, events, sizeof(events)) > 0;
    }

private:
    const int descriptor;
    const int watch;
};
} // namespace

// An instance starting beside another finds the file damaged and, before it sets it aside, the
// other instance saves a good file in its place (or sets the damaged one aside itself). The
// starting instance judges the file again under the lock and moves only the file it judged: it
// takes the good file (nothing is set aside, nothing told), or finds none and saves normally.
// Driven at that moment: the test holds the lock while the instance reads, acts once the read is
// done, then lets the lock go.
TEST_F(PluginGlobalsTest, AStartSetsAsideOnlyTheDamagedFileItJudgedUnderTheLock)
{
    enum class Beside
    {
        savesAGoodFile,
        setsTheDamagedFileAside
    };
    for (const auto beside : {Beside::savesAGoodFile, Beside::setsTheDamagedFileAside})
    {
        SCOPED_TRACE(beside == Beside::savesAGoodFile ? "a good file saved" : "the damaged file set aside");
        const ScopedTestHome ownHome;
        const auto file = ownHome.settingsFile();
        const auto folder = file.getParentDirectory();
        ASSERT_TRUE(folder.createDirectory().wasOk());
        ASSERT_TRUE(file.replaceWithText("not xml at all"));
        PluginSettingsNotices::reset();

        auto held = std::make_unique<PluginSettingsLock>(file);
        ASSERT_TRUE(held->isLocked());
        const ReadWatch watch(file);
        ASSERT_TRUE(watch.isWatching());

        ProductGlobals starting;
        std::thread start([&starting] { starting.initialise(); });
        const bool read = watch.waitForARead();
        if (beside == Beside::savesAGoodFile)
        {
            const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                      "  <VALUE name=\"productKey\" val=\"saved beside\"/>\n</PROPERTIES>\n";
            EXPECT_TRUE(writeFileDurably(file, good.toRawUTF8(), good.getNumBytesAsUTF8()).wasOk());
        }
        else
        {
            EXPECT_TRUE(file.moveFileTo(file.getSiblingFile("QEL Prismeter.global.settings.bak")));
        }
        held.reset();
        start.join();
        ASSERT_TRUE(read) << "the starting instance read the file";

        EXPECT_FALSE(starting.wasSettingsFileDamaged()) << "it judged the file it found under the lock";
        EXPECT_EQ(starting.getDamagedFileBackup(), juce::File());
        EXPECT_TRUE(PluginSettingsNotices::take().isEmpty()) << "nothing to tell in this process";
        const auto backups = folder.findChildFiles(juce::File::findFiles, false, "*.bak");
        if (beside == Beside::savesAGoodFile)
        {
            EXPECT_EQ(starting.value, "saved beside") << "the good file is read";
            EXPECT_TRUE(backups.isEmpty()) << "the good file is not set aside";
        }
        else
        {
            EXPECT_EQ(backups.size(), 1) << "only the other instance's copy";
            starting.value = "saved after";
            EXPECT_TRUE(starting.save()) << "not detached: its saves are written";
            EXPECT_EQ(valuesOnDisk(file)["productKey"], "saved after");
        }
    }
}
