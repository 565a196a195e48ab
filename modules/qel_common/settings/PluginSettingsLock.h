#pragma once

#include <juce_core/juce_core.h>

// An exclusive lock shared by every process (and every instance within one) that reads, merges
// and writes one settings file: flock on a sibling "<file>.lock". Never the settings file itself,
// which a save replaces by a rename (a lock on the old inode would guard nothing). The lock file is
// created when missing and left in place: removing it would let two processes lock two inodes.
//
// flock locks belong to the open file, not the process, so two engines of one process exclude
// each other as two processes do; the descriptor is close-on-exec, so a program the product starts
// never inherits the lock. Released by the destructor (or when the process dies).
//
// What the caller does when the lock is not held:
// - The file system refuses locks (ENOLCK: NFS without a lock daemon; EOPNOTSUPP, ENOSYS): there is
//   nobody to exclude by a lock, and the product saved there before the lock existed, so the
//   caller writes unlocked (allowsWriting()); the log says so once per file and process.
// - Anything else (the lock file is a folder, a socket, a symbolic link or cannot be opened; a
//   holder that does not let go) is a save that failed, with getProblem() as its reason.
//
// The holder only reads and writes one file, so a lock held for seconds means a process that hangs
// (or was stopped). The wait is polled and bounded, and the bound counts per process: a waiter
// gives up at its bound counted from when this process first found the lock held, so that many
// instances closing one after the other beside a hung holder wait about one bound in all, not one
// each. Taking the lock starts the count afresh, and so does finding it held after a pause longer
// than the waiter's bound in which nobody in the process looked (the holder given up on may have
// let go meanwhile). [any thread; blocks for at most the bound]
class PluginSettingsLock
{
public:
    static constexpr int defaultWaitMs = 5000;
    // However long the process has already waited, each waiter tries this long: a holder that
    // writes one file lets go within it.
    static constexpr int minimumWaitMs = 100;

    // Takes the lock, waiting at most maxWaitMs (see the class comment; 0 tries once).
    explicit PluginSettingsLock(const juce::File& settingsFile, int maxWaitMs = defaultWaitMs);
    ~PluginSettingsLock();

    // Whether the lock is held.
    bool isLocked() const noexcept { return descriptor >= 0; }
    // Whether the caller may read, merge and write: the lock is held, or the file system has no
    // locks to take.
    bool allowsWriting() const noexcept { return isLocked() || unsupported; }
    // When writing is not allowed, why: "the lock file <path> ...".
    const juce::String& getProblem() const noexcept { return problem; }

    static juce::File lockFileFor(const juce::File& settingsFile);

    // Why the lock of this settings file can never be taken as it stands (something other than a
    // regular file at the lock's path); empty when it can. For a notice at start-up.
    static juce::String findLockFileProblem(const juce::File& settingsFile);

private:
    int descriptor = -1;
    bool unsupported = false;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE(PluginSettingsLock)
};
