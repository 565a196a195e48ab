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
// The holder only reads and writes one file, so a lock held longer than maxWaitMs means a process
// that hangs: the wait gives up and the caller leaves the file alone. A caller that must not wait
// that long (the editor, on the message thread) gives a shorter wait. [message thread]
class PluginSettingsLock
{
public:
    static constexpr int maxWaitMs = 5000;

    explicit PluginSettingsLock(const juce::File& settingsFile, int waitMs = maxWaitMs);
    ~PluginSettingsLock();

    // Whether the lock is held; when not, why.
    bool isLocked() const noexcept { return descriptor >= 0; }
    const juce::String& getProblem() const noexcept { return problem; }

    static juce::File lockFileFor(const juce::File& settingsFile);

private:
    int descriptor = -1;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE(PluginSettingsLock)
};
