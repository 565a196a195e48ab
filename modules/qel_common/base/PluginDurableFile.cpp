#include "qel_common/base/PluginDurableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Bytes gathered before one system call: text writers (XML, JSON) hand over a few bytes at a time.
constexpr std::size_t bufferBytes = 64 * 1024;
// The longest part of the target's name in a temporary's name: with the prefix's and the suffix's
// characters the whole name stays within the 255 bytes a name may have.
constexpr int maxNameBytesInTemporary = 200;
constexpr const char* temporarySuffix = ".saving";
constexpr int hexDigitsInTemporary = 8;
// A toolkit temporary unchanged this long belongs to a save that ended: a save takes milliseconds.
constexpr juce::int64 toolkitTemporaryAgeMs = 60 * 1000;

juce::String systemReason(int error)
{
    return juce::String::fromUTF8(std::strerror(error));
}

// The first `maxBytes` bytes of the text's UTF-8, never cutting a character.
juce::String firstUtf8Bytes(const juce::String& text, int maxBytes)
{
    if (static_cast<int>(text.getNumBytesAsUTF8()) <= maxBytes)
        return text;
    juce::String cut;
    int bytes = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        bytes += static_cast<int>(juce::CharPointer_UTF8::getBytesRequiredFor(*p));
        if (bytes > maxBytes)
            break;
        cut += *p;
    }
    return cut;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isHexText(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789abcdefABCDEF");
}

// Removes the file at `path` when nobody holds its lock and it is still the file that was looked
// at. A live writer holds the lock until its rename; a writer that died dropped it.
bool removeUnlocked(const juce::File& file, const struct stat& seen)
{
    const auto path = file.getFullPathName().toRawUTF8();
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened = {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && sameFile(opened, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        struct stat now = {};
        removed = ::lstat(path, &now) == 0 && sameFile(now, opened) && ::unlink(path) == 0;
    }
    ::close(fd);
    return removed;
}
} // namespace

// ---- the stream --------------------------------------------------------------------------------

class PluginDurableFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream(PluginDurableFile& ownerToUse) : owner(ownerToUse) {}

    void flush() override { owner.flushBuffer(); }
    bool setPosition(juce::int64 newPosition) override
    {
        if (newPosition < 0 || owner.status.failed())
            return false;
        owner.position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return owner.position; }
    bool write(const void* data, std::size_t size) override { return owner.write(data, size); }

private:
    PluginDurableFile& owner;
};

// ---- PluginDurableFile -------------------------------------------------------------------------

juce::String PluginDurableFile::temporaryPrefixFor(const juce::File& target)
{
    return "." + firstUtf8Bytes(target.getFileName(), maxNameBytesInTemporary) + ".";
}

juce::File PluginDurableFile::resolveLinks(const juce::File& file)
{
    auto resolved = file;
    for (int hop = 0; hop < maxLinkHops; ++hop)
    {
        const auto path = resolved.getFullPathName();
        struct stat info = {};
        if (::lstat(path.toRawUTF8(), &info) != 0 || !S_ISLNK(info.st_mode))
            return resolved;
        std::vector<char> text(static_cast<size_t>(std::max<off_t>(info.st_size, 255)) + 2);
        const auto length = ::readlink(path.toRawUTF8(), text.data(), text.size() - 1);
        if (length < 0 || static_cast<size_t>(length) >= text.size() - 1)
            return {};
        const auto linked = juce::String::fromUTF8(text.data(), static_cast<int>(length));
        // A relative link is relative to the folder that holds it.
        resolved = resolved.getParentDirectory().getChildFile(linked);
    }
    return {};
}

PluginDurableFile::PluginDurableFile(const juce::File& targetToUse) : target(targetToUse)
{
    // A file kept as a link (a dotfiles folder) stays one: the new content replaces the file the
    // link names, as editors and version control write through links.
    destination = target == juce::File() ? juce::File() : resolveLinks(target);
    if (target != juce::File() && destination == juce::File())
    {
        status = juce::Result::fail("it is a symbolic link that does not lead to a file");
        return;
    }
    if (destination == juce::File() || destination.isDirectory())
    {
        status = juce::Result::fail("it is a folder");
        return;
    }
    // A save killed here before left its temporary beside the file; this save removes it.
    removeAbandonedTemporaries(destination, false);
    const auto folder = destination.getParentDirectory();
    const auto prefix = temporaryPrefixFor(destination);
    juce::Random random;
    int error = EEXIST;
    // A name another save took, or a temporary a cleaner took for abandoned between its creation
    // and its lock, is given up for another name.
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt)
    {
        const auto candidate = folder.getChildFile(
            prefix + juce::String::toHexString(random.nextInt()).paddedLeft('0', hexDigitsInTemporary)
            + temporarySuffix);
        const auto path = candidate.getFullPathName().toRawUTF8();
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            error = errno;
            if (error == EEXIST || error == EINTR)
                continue;
            break;
        }
        struct stat opened = {}, named = {};
        // A file system without locks (some network and user-space ones) refuses every lock, the
        // cleaners' too, so its temporaries are written unlocked and never taken for abandoned.
        const bool lockedOrUnlockable = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (lockedOrUnlockable && ::fstat(fd, &opened) == 0 && ::lstat(path, &named) == 0 && sameFile(opened, named))
        {
            descriptor = fd;
            temporary = candidate;
        }
        else
        {
            ::close(fd);
        }
    }
    if (descriptor < 0)
    {
        fail("a temporary file could not be created beside it", error);
        return;
    }
    // The new file keeps the permissions the old one had (a settings file only its owner reads).
    struct stat old = {};
    if (::stat(destination.getFullPathName().toRawUTF8(), &old) == 0 && S_ISREG(old.st_mode))
        (void) ::fchmod(descriptor, old.st_mode & 07777);
    buffer.reserve(bufferBytes);
}

PluginDurableFile::~PluginDurableFile()
{
    if (!committed)
        removeTemporary();
}

bool PluginDurableFile::fail(const juce::String& what, int error)
{
    if (status.wasOk())
        status = juce::Result::fail(what + " (" + systemReason(error) + ")");
    return false;
}

void PluginDurableFile::removeTemporary()
{
    if (descriptor < 0)
        return;
    // Removed while still locked, so no cleaner ever sees it unlocked.
    ::unlink(temporary.getFullPathName().toRawUTF8());
    ::close(descriptor);
    descriptor = -1;
}

bool PluginDurableFile::write(const void* data, std::size_t size)
{
    if (!writeAt(position, data, size))
        return false;
    position += static_cast<juce::int64>(size);
    return true;
}

std::unique_ptr<juce::OutputStream> PluginDurableFile::createStream()
{
    return std::make_unique<Stream>(*this);
}

bool PluginDurableFile::writeAt(juce::int64 offset, const void* data, std::size_t size)
{
    if (status.failed() || descriptor < 0)
        return false;
    if (size == 0)
        return true;
    requestedEnd = std::max(requestedEnd, offset + static_cast<juce::int64>(size));
    const auto bufferEnd = bufferOffset + static_cast<juce::int64>(buffer.size());
    if (!buffer.empty() && (offset != bufferEnd || buffer.size() + size > bufferBytes) && !flushBuffer())
        return false;
    if (size >= bufferBytes)
        return writeThrough(offset, static_cast<const char*>(data), size);
    if (buffer.empty())
        bufferOffset = offset;
    buffer.insert(buffer.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
    return true;
}

bool PluginDurableFile::flushBuffer()
{
    if (buffer.empty())
        return status.wasOk();
    const bool ok = writeThrough(bufferOffset, buffer.data(), buffer.size());
    buffer.clear();
    return ok;
}

bool PluginDurableFile::writeThrough(juce::int64 offset, const char* data, std::size_t size)
{
    if (status.failed())
        return false;
    // A short write is not an error yet: the next call either takes the rest or says why not
    // (a full disk, a file-size limit).
    while (size > 0)
    {
        const auto written = ::pwrite(descriptor, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail("the disk did not take every byte", errno);
        if (written == 0)
            return fail("the disk did not take every byte", ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
        writtenEnd = std::max(writtenEnd, static_cast<juce::int64>(offset));
    }
    return true;
}

juce::Result PluginDurableFile::commit()
{
    if (committed)
        return juce::Result::fail("it was already written");
    flushBuffer();
    if (status.wasOk() && ::fsync(descriptor) != 0)
        fail("the written bytes could not be flushed to the disk", errno);
    struct stat written = {};
    if (status.wasOk() && ::fstat(descriptor, &written) != 0)
        fail("the written file could not be checked", errno);
    if (status.wasOk() && (writtenEnd != requestedEnd || static_cast<juce::int64>(written.st_size) != requestedEnd))
        status = juce::Result::fail("only " + juce::String(static_cast<juce::int64>(written.st_size)) + " of "
                                    + juce::String(requestedEnd) + " bytes reached the disk");
    if (status.wasOk()
        && ::rename(temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        fail("the written file could not take the old one's place", errno);
    if (status.failed())
    {
        removeTemporary();
        return status;
    }
    committed = true;
    // The rename lives in the folder: synced, it survives a power cut too. Some file systems
    // refuse to sync a folder; the file itself is complete and in place either way.
    const int folder = ::open(destination.getParentDirectory().getFullPathName().toRawUTF8(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        (void) ::fsync(folder);
        ::close(folder);
    }
    ::close(descriptor);
    descriptor = -1;
    return status;
}

juce::Result writeFileDurably(const juce::File& target, const void* data, std::size_t size)
{
    PluginDurableFile file(target);
    file.write(data, size);
    return file.commit();
}

int removeAbandonedTemporaries(const juce::File& target, bool alsoToolkits)
{
    const auto file = PluginDurableFile::resolveLinks(target);
    if (file == juce::File())
        return 0;
    const auto folder = file.getParentDirectory();
    const auto ours = PluginDurableFile::temporaryPrefixFor(file);
    const auto toolkits = file.getFileNameWithoutExtension() + "_temp";
    const auto extension = file.getFileExtension();
    const auto now = juce::Time::getCurrentTime().toMilliseconds();
    // Every save looks, so the folder (an export folder may hold thousands of files) is walked by
    // name alone; only a name of a temporary is looked at further.
    DIR* listing = ::opendir(folder.getFullPathName().toRawUTF8());
    if (listing == nullptr)
        return 0;
    juce::StringArray candidates;
    while (const auto* entry = ::readdir(listing))
    {
        const auto name = juce::String::fromUTF8(entry->d_name);
        const bool isOurs = name.startsWith(ours) && name.endsWith(temporarySuffix)
                            && name.length()
                                   == ours.length() + hexDigitsInTemporary
                                          + static_cast<int>(std::strlen(temporarySuffix))
                            && isHexText(name.substring(ours.length(), ours.length() + hexDigitsInTemporary));
        const bool mayBeToolkits = alsoToolkits && name.startsWith(toolkits) && name.endsWith(extension)
                                   && isHexText(name.substring(toolkits.length(), name.length() - extension.length()));
        if (isOurs || mayBeToolkits)
            candidates.add(name);
    }
    ::closedir(listing);

    int removed = 0;
    for (const auto& name : candidates)
    {
        const auto candidate = folder.getChildFile(name);
        struct stat seen = {};
        if (::lstat(candidate.getFullPathName().toRawUTF8(), &seen) != 0 || !S_ISREG(seen.st_mode))
            continue;
        const bool isToolkits = !name.startsWith(ours)
                                && now - static_cast<juce::int64>(seen.st_mtime) * 1000 > toolkitTemporaryAgeMs;
        if ((name.startsWith(ours) || isToolkits) && removeUnlocked(candidate, seen))
            ++removed;
    }
    return removed;
}
