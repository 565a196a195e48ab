#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <vector>

// Writes a user's file so that it counts only when every byte reached the disk, and otherwise
// leaves the file that was there as it was. [any thread but the audio thread; one object per
// thread]
//
// JUCE's FileOutputStream buffers its writes and does not report a short write of that buffer:
// a full disk or a file-size limit cut a file at a multiple of the buffer, the cut temporary was
// renamed over the old file and the save reported success. Here the bytes go into a temporary
// sibling through plain system calls, each call's result checked (a short write is retried until
// the system refuses with a reason); then the temporary is flushed and synced, its size must equal
// the furthest byte written, it is renamed over the target and the folder is synced, so that
// after a power cut the folder names either the old file or the complete new one.
//
// The temporary is hidden and named after its target (temporaryPrefixFor, then eight hex digits
// and ".saving"). Its writer holds an exclusive flock on it from creation to the rename, which the
// system drops when the writer dies: removeAbandonedTemporaries tells a temporary of a killed save
// from one a live save (in this or another process) is writing by that lock alone, and every save
// removes those of its own target that were left by a killed save.
//
// A target that is a symbolic link stays one: the temporary goes beside the file the link leads
// to and replaces that file.
class PluginDurableFile
{
public:
    // Creates the temporary beside `target`. A failure (no folder, no permission, the target is a
    // folder) is kept in getStatus(); every later call then fails with it.
    explicit PluginDurableFile(const juce::File& target);
    // Removes the temporary unless it was committed.
    ~PluginDurableFile();

    // Appends bytes at the write position.
    bool write(const void* data, std::size_t size);

    // A seekable stream into the temporary for writers that stream (an audio file writer owns it
    // and seeks back to its header when it is done). It writes through this object, which must
    // outlive it; its writes and seeks report failures as JUCE's streams do, and any failure also
    // makes commit() fail. Its position is the write position of write().
    std::unique_ptr<juce::OutputStream> createStream();

    // Puts the complete temporary in the target's place (see the class comment). Fails with the
    // reason, the target untouched and the temporary removed, when any write failed or the bytes
    // on disk are not all the bytes written. Once only.
    juce::Result commit();

    // The first failure so far; ok while every call has succeeded.
    juce::Result getStatus() const { return status; }
    const juce::File& getTarget() const noexcept { return target; }
    // The file that is replaced: the target, or the file its symbolic links lead to.
    const juce::File& getDestination() const noexcept { return destination; }

    // The file that `file` names once its symbolic links are followed (itself when it is none, or
    // does not exist yet; a link may lead to a file that does not exist yet). juce::File() for a
    // link that cannot be read or leads round in a circle.
    static juce::File resolveLinks(const juce::File& file);

    // Beginning of the names of `target`'s temporaries: a full stop, then the target's name (its
    // first 200 bytes, so that the whole name stays legal), then a full stop.
    static juce::String temporaryPrefixFor(const juce::File& target);

private:
    class Stream;

    bool fail(const juce::String& what, int error);
    bool writeAt(juce::int64 offset, const void* data, std::size_t size);
    bool flushBuffer();
    bool writeThrough(juce::int64 offset, const char* data, std::size_t size);
    void removeTemporary();

    static constexpr int maxLinkHops = 40;

    juce::File target, destination, temporary;
    int descriptor = -1;
    juce::Result status = juce::Result::ok();
    std::vector<char> buffer;
    juce::int64 bufferOffset = 0; // where the buffered bytes go in the file
    juce::int64 position = 0;     // the write position (of write() and the stream)
    juce::int64 requestedEnd = 0; // one past the furthest byte asked to be written
    juce::int64 writtenEnd = 0;   // one past the furthest byte the system took
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE(PluginDurableFile)
};

// The whole file at once (PluginDurableFile): ok, or why the target was left as it was.
[[nodiscard]] juce::Result writeFileDurably(const juce::File& target, const void* data, std::size_t size);

// Removes the temporaries beside `target` (the file its links lead to) that no live save holds: this
// system's (named by PluginDurableFile::temporaryPrefixFor and not locked) and, with
// `alsoToolkits`, the toolkit's ("<name>_temp<hex><extension>", as JUCE's TemporaryFile names
// them, which older versions of the settings writer left) when they were last written more than a
// minute ago, longer than any save takes (that writer held no lock). Only a file no other program
// writes (the settings) asks for the toolkit's: beside a user's export, such a name may be another
// program's save in progress. Returns how many were removed. [message thread or any, never the
// audio thread]
int removeAbandonedTemporaries(const juce::File& target, bool alsoToolkits);
