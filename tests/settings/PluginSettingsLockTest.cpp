#include "SettingsTestHome.h"

#include "qel_common/settings/PluginGlobals.h"
#include "qel_common/settings/PluginSettingsLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// An instance with one setting of its own.
struct LockingGlobals : PluginGlobals
{
    void loadGlobals(PluginPropertiesFile& s) override { value = s.getValue("productKey", "default"); }
    void saveGlobals(PluginPropertiesFile& s) override { s.setValue("productKey", value); }
    juce::String value = "default";
};

const juce::String settingsBefore = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                    "  <VALUE name=\"productKey\" val=\"before\"/>\n</PROPERTIES>\n";

bool writeSettingsBefore(const juce::File& settingsFile)
{
    return settingsFile.getParentDirectory().createDirectory().wasOk()
           && settingsFile.replaceWithData(settingsBefore.toRawUTF8(), settingsBefore.getNumBytesAsUTF8());
}

// What one instance saw when it saved a change in a process of its own.
struct SaveReport
{
    bool saved = false;
    juce::String reason;       // the settings file's save result
    juce::String told;         // saveChecked's sentence
    juce::StringArray unsaved; // takeUnsavedSettingsFiles at the end
};

// Runs the save in a child process (as an unprivileged user when `unprivileged` and this process
// is root, who opens every file), so that each case starts with a process that never waited.
SaveReport saveInAChildProcess(bool unprivileged, int lockWaitMs)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channel[0]);
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        // Only this child's own saves count (it was forked with the parent's list).
        static_cast<void>(takeUnsavedSettingsFiles());
        LockingGlobals globals;
        globals.setLockWait(lockWaitMs);
        globals.initialise();
        globals.value = "changed";
        const bool saved = globals.save();
        const auto told = globals.saveChecked();
        const auto report = juce::String(saved ? "1" : "0") + "\n"
                            + globals.getSettings()->getSaveResult().getErrorMessage() + "\n" + told.getErrorMessage()
                            + "\n" + takeUnsavedSettingsFiles().joinIntoString("|");
        const auto bytes = report.toStdString();
        const bool sent = ::write(channel[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        received.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ran to its end";
    const auto lines = juce::StringArray::fromLines(juce::String(received));
    SaveReport report;
    report.saved = lines[0] == "1";
    report.reason = lines[1];
    report.told = lines[2];
    report.unsaved = juce::StringArray::fromTokens(lines[3], "|", "");
    report.unsaved.removeEmptyStrings();
    return report;
}

// A process that takes the lock and then stops, as an instance stopped in a debugger or by
// SIGSTOP mid-save does; ended by the destructor.
class StoppedHolder
{
public:
    explicit StoppedHolder(const juce::File& settingsFile)
    {
        pid = ::fork();
        if (pid == 0)
        {
            const PluginSettingsLock lock(settingsFile);
            if (!lock.isLocked())
                ::_exit(1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        int status = 0;
        stopped = ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
    }
    ~StoppedHolder()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    bool isHolding() const { return stopped; }

private:
    pid_t pid = -1;
    bool stopped = false;
};

// Another process that takes the lock, holds it for `holdMs` as a save of a large file does, and
// lets go; the constructor returns once it holds the lock.
class BriefHolder
{
public:
    BriefHolder(const juce::File& settingsFile, int holdMs)
    {
        int channel[2];
        if (::pipe(channel) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close(channel[0]);
            const PluginSettingsLock lock(settingsFile);
            const char taken = lock.isLocked() ? '1' : '0';
            if (::write(channel[1], &taken, 1) != 1 || taken != '1')
                ::_exit(1);
            ::usleep(static_cast<useconds_t>(holdMs) * 1000);
            ::_exit(0);
        }
        ::close(channel[1]);
        char taken = 0;
        holding = pid > 0 && ::read(channel[0], &taken, 1) == 1 && taken == '1';
        ::close(channel[0]);
    }
    ~BriefHolder()
    {
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
    bool hasTakenIt() const { return holding; }

private:
    pid_t pid = -1;
    bool holding = false;
};

struct LockCase
{
    const char* name;
    // Puts something at the lock's path; a reason when it cannot be made here.
    std::function<juce::String(const juce::File& lockFile)> make;
    bool unprivileged;
    const char* problem; // what the reason says after "the lock file <path> "
};

// A lock that cannot be taken is a save that failed: the file keeps its bytes, the reason names
// the lock file, and the file is named for the command's exit code, as a full disk's is. (Until
// now the save was lost with one log line, and the command exited 0.)
TEST(SettingsLock, ALockThatCannotBeTakenIsAFailedSaveWithItsReason)
{
    const LockCase cases[] = {
        {"a folder", [](const juce::File& lock) { return lock.createDirectory().wasOk() ? "" : "no folder"; }, false,
         "is a folder, not a file"},
        {"a socket",
         [](const juce::File& lock) -> juce::String {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             const auto path = lock.getFullPathName().toStdString();
             if (fd < 0 || path.size() >= sizeof(address.sun_path))
                 return "no socket here";
             path.copy(address.sun_path, path.size());
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
             ::close(fd);
             return bound ? "" : "the socket cannot be bound";
         },
         false, "is a socket, not a file"},
        {"a symbolic link",
         [](const juce::File& lock) -> juce::String {
             const auto elsewhere = lock.getSiblingFile("elsewhere.lock");
             return elsewhere.create().wasOk() && elsewhere.createSymbolicLink(lock, false) ? "" : "no link";
         },
         false, "is a symbolic link, not a file"},
        {"a named pipe",
         [](const juce::File& lock) -> juce::String {
             return ::mkfifo(lock.getFullPathName().toRawUTF8(), 0600) == 0 ? "" : "no pipe";
         },
         false, "is a named pipe, not a file"},
        {"a file this user may not read",
         [](const juce::File& lock) -> juce::String {
             // The user the child runs as may write the folder, not the lock file.
             if (!lock.create().wasOk() || ::chmod(lock.getFullPathName().toRawUTF8(), 0) != 0)
                 return "no file";
             for (const auto& folder : {lock.getParentDirectory(), lock.getParentDirectory().getParentDirectory()})
                 ::chmod(folder.getFullPathName().toRawUTF8(), 0777);
             ::chmod(lock.getSiblingFile("QEL Prismeter.global.settings").getFullPathName().toRawUTF8(), 0666);
             return {};
         },
         true, "cannot be opened (Permission denied)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedTestHome home;
        const auto settingsFile = home.settingsFile();
        ASSERT_TRUE(writeSettingsBefore(settingsFile));
        const auto lockFile = PluginSettingsLock::lockFileFor(settingsFile);
        const auto made = c.make(lockFile);
        ASSERT_TRUE(made.isEmpty()) << made;

        const auto report = saveInAChildProcess(c.unprivileged, PluginSettingsLock::defaultWaitMs);
        EXPECT_FALSE(report.saved);
        const auto problem = "the lock file " + lockFile.getFullPathName() + " " + c.problem;
        EXPECT_EQ(report.reason, problem);
        EXPECT_EQ(report.told,
                  "the settings file " + settingsFile.getFullPathName() + " could not be saved: " + problem);
        EXPECT_EQ(report.unsaved, juce::StringArray(settingsFile.getFullPathName())) << "the command exits non-zero";
        EXPECT_EQ(settingsFile.loadFileAsString(), settingsBefore);
    }
}

// A holder that stopped while it held the lock: the save gives up after its wait and fails with
// the reason, and the file keeps its bytes.
TEST(SettingsLock, ALockHeldByAStoppedInstanceIsAFailedSave)
{
    ScopedTestHome home;
    const auto settingsFile = home.settingsFile();
    ASSERT_TRUE(writeSettingsBefore(settingsFile));
    const StoppedHolder holder(settingsFile);
    ASSERT_TRUE(holder.isHolding());

    const auto report = saveInAChildProcess(false, 300);
    EXPECT_FALSE(report.saved);
    const auto problem = "the lock file " + PluginSettingsLock::lockFileFor(settingsFile).getFullPathName()
                         + " cannot be locked (another instance has held it for ";
    EXPECT_TRUE(report.reason.startsWith(problem)) << report.reason;
    EXPECT_TRUE(report.told.contains(problem)) << report.told;
    EXPECT_EQ(report.unsaved, juce::StringArray(settingsFile.getFullPathName()));
    EXPECT_EQ(settingsFile.loadFileAsString(), settingsBefore);
}

// Instances of one process closing one after the other beside a hung holder: the first waits its
// bound, the next ones, whose bound counts from when the process first found the lock held, give up
// after a short try instead of waiting a bound each. Once the holder lets go, the lock is taken
// again at once.
TEST(SettingsLock, TheWaitBesideAHungHolderIsBoundedPerProcess)
{
    ScopedTestHome home;
    const auto settingsFile = home.settingsFile();
    ASSERT_TRUE(writeSettingsBefore(settingsFile));
    LockingGlobals first, second, third;
    for (auto* instance : {&first, &second, &third})
    {
        instance->initialise();
        instance->value = "changed";
    }

    {
        const StoppedHolder holder(settingsFile);
        ASSERT_TRUE(holder.isHolding());
        // Each would wait its bound in full; the second's counts from the first's start.
        constexpr int bound = 4000;
        first.setLockWait(bound);
        second.setLockWait(bound);
        EXPECT_FALSE(first.save());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(second.save());
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_LT(waited, std::chrono::milliseconds(bound / 2)) << "the second instance did not wait a bound again";
        EXPECT_EQ(settingsFile.loadFileAsString(), settingsBefore);
    }

    third.setLockWait(PluginSettingsLock::defaultWaitMs);
    EXPECT_TRUE(third.save()) << "the holder is gone: the lock is taken again";
    EXPECT_TRUE(settingsFile.loadFileAsString().contains("changed"));
    static_cast<void>(takeUnsavedSettingsFiles());
}

// A hung holder this process gave up on once tells nothing about a later holder: long after, with
// nobody in the process looking at the lock meanwhile, an instance that finds it held for a moment
// (another instance saving a large file) waits its own bound for it, as if the hung one had never
// been. (The process counted the bound from when it had first found the hung holder, so the later
// wait gave up at once, blaming a hold of minutes or hours.)
TEST(SettingsLock, AHungHolderGivenUpOnLongAgoDoesNotCutALaterWaitShort)
{
    ScopedTestHome home;
    const auto settingsFile = home.settingsFile();
    ASSERT_TRUE(writeSettingsBefore(settingsFile));
    {
        const StoppedHolder hung(settingsFile);
        ASSERT_TRUE(hung.isHolding());
        const PluginSettingsLock gaveUp(settingsFile, 200);
        ASSERT_FALSE(gaveUp.isLocked());
    }
    // Longer than the next wait's bound, and nobody looks at the lock meanwhile.
    constexpr int bound = 2000;
    std::this_thread::sleep_for(std::chrono::milliseconds(bound + 200));

    const BriefHolder saving(settingsFile, 500);
    ASSERT_TRUE(saving.hasTakenIt());
    const PluginSettingsLock waiter(settingsFile, bound);
    EXPECT_TRUE(waiter.isLocked()) << waiter.getProblem();
}
} // namespace
