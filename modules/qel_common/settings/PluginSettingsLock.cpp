#include "qel_common/settings/PluginSettingsLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

juce::File PluginSettingsLock::lockFileFor(const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile(settingsFile.getFileName() + ".lock");
}

PluginSettingsLock::PluginSettingsLock(const juce::File& settingsFile, int waitMs)
{
    // The first save of a first start makes the folder too.
    settingsFile.getParentDirectory().createDirectory();
    const auto path = lockFileFor(settingsFile).getFullPathName();
    const int fd = ::open(path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        problem = "the lock file " + path + " cannot be opened (" + juce::String(std::strerror(errno)) + ")";
        return;
    }
    // Polled rather than blocking, so that a hung holder cannot stop the caller's thread for good.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jlimit(0, maxWaitMs, waitMs);
    for (int pause = 1;; pause = std::min(pause * 2, 50))
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            descriptor = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            errno = EWOULDBLOCK;
            break;
        }
        juce::Thread::sleep(pause);
    }
    problem = "the lock file " + path + " cannot be locked ("
              + (errno == EWOULDBLOCK ? juce::String("another instance holds it") : juce::String(std::strerror(errno)))
              + ")";
    ::close(fd);
}

PluginSettingsLock::~PluginSettingsLock()
{
    if (descriptor >= 0)
        ::close(descriptor); // closing the last descriptor of the open file releases the lock
}
