#include "qel_common/settings/PluginSettingsLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// One hold of a lock file as this process sees it: since when its waiters have found it held
// without taking it, and when one last looked.
struct Hold
{
    Clock::time_point since, lastLook;
};

// Per lock file: the hold this process's waiters meet, and whether the log has said that its file
// system takes no locks.
struct Waits
{
    std::mutex mutex;
    std::map<std::string, Hold> holds;
    std::set<std::string> toldUnsupported;
};

Waits& waits()
{
    static Waits instance;
    return instance;
}

juce::String kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "no regular file";
}

juce::String systemReason(int error)
{
    return juce::String::fromUTF8(std::strerror(error));
}

// Errors of a file system that has no locks at all, as opposed to a lock it refuses now.
bool meansNoLocks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}
} // namespace

juce::File PluginSettingsLock::lockFileFor(const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile(settingsFile.getFileName() + ".lock");
}

juce::String PluginSettingsLock::findLockFileProblem(const juce::File& settingsFile)
{
    const auto path = lockFileFor(settingsFile).getFullPathName();
    struct stat info = {};
    if (::lstat(path.toRawUTF8(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    return "the lock file " + path + " is " + kindOf(info.st_mode) + ", not a file";
}

PluginSettingsLock::PluginSettingsLock(const juce::File& settingsFile, int maxWaitMs)
{
    // The first save of a first start makes the folder too.
    settingsFile.getParentDirectory().createDirectory();
    const auto path = lockFileFor(settingsFile).getFullPathName();
    const std::string key = path.toStdString();

    // Read-only is enough for flock (a lock file the user may not write locks as well); a link is
    // not followed, and a named pipe cannot block the open.
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
    {
        const int error = errno;
        if (const auto kind = findLockFileProblem(settingsFile); kind.isNotEmpty())
            problem = kind;
        else
            problem = "the lock file " + path + " cannot be opened (" + systemReason(error) + ")";
        return;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        problem = "the lock file " + path + " is " + kindOf(opened.st_mode) + ", not a file";
        ::close(fd);
        return;
    }

    auto& w = waits();
    const auto start = Clock::now();
    const auto ownBound = std::chrono::milliseconds(std::max(0, maxWaitMs));
    std::optional<Clock::time_point> deadline;
    for (int pause = 1;; pause = std::min(pause * 2, 50))
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            const std::lock_guard guard(w.mutex);
            w.holds.erase(key);
            descriptor = fd;
            return;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (meansNoLocks(error))
        {
            ::close(fd);
            unsupported = true;
            const std::lock_guard guard(w.mutex);
            if (w.toldUnsupported.insert(key).second)
                juce::Logger::writeToLog("QEL Prismeter: the file system of " + path + " takes no locks ("
                                         + systemReason(error) + "); the settings are saved without the lock.");
            return;
        }
        if (error != EWOULDBLOCK)
        {
            problem = "the lock file " + path + " cannot be locked (" + systemReason(error) + ")";
            ::close(fd);
            return;
        }

        const auto now = Clock::now();
        Clock::time_point heldSince;
        {
            const std::lock_guard guard(w.mutex);
            auto [hold, first] = w.holds.try_emplace(key, Hold{now, now});
            // Nobody here looked for longer than this waiter waits: the holder given up on then
            // may have let go since, and this is a hold of its own.
            if (!first && now - hold->second.lastLook > ownBound)
                hold->second.since = now;
            hold->second.lastLook = now;
            heldSince = hold->second.since;
        }
        if (!deadline.has_value())
        {
            // The bound counts from when this process first found the lock held, but each waiter
            // gets the short minimum, and never more than its own bound.
            const auto shortest = std::min(ownBound, std::chrono::milliseconds(minimumWaitMs));
            deadline = std::min(start + ownBound, std::max(heldSince + ownBound, start + shortest));
        }
        if (now >= *deadline)
        {
            const auto held = std::chrono::duration<double>(now - heldSince).count();
            problem = "the lock file " + path + " cannot be locked (another instance has held it for "
                      + juce::String(held, 1) + " s)";
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::min(std::chrono::milliseconds(pause),
                                             std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now)
                                                 + std::chrono::milliseconds(1)));
    }
}

PluginSettingsLock::~PluginSettingsLock()
{
    if (descriptor >= 0)
        ::close(descriptor); // closing the last descriptor of the open file releases the lock
}
