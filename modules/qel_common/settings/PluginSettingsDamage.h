#pragma once

#include <juce_core/juce_core.h>

// What happens to settings found damaged: the damaged file is kept under a free name beside it,
// and the user is told once, on the screen, where it went.
//
// A process may hold several instances (plug-ins in one session, each with an engine that reads
// the global settings when it starts) and the user may open and close editors many times. So the
// notices belong to the process, not to an instance: whichever instance finds a damage records
// it, the first editor on the screen afterwards shows it, and no other editor shows it again. A
// damage that several instances find (a file they all read before any of them saved) is kept and
// told once: its finders claim it by an identity of the damaged file, and only the first claim
// wins.
//
// [any thread] Hosts build instances on threads of their own: every function here takes the
// registry's lock, a leaf lock held only to read or edit the list.

// "<name>.bak" beside the file, or a numbered sibling of it when that is taken, so an earlier
// backup is never overwritten.
juce::File freeSettingsBackupFile(const juce::File& file);

// Copies a settings file whose contents this system cannot use whole to a free backup name
// (freeSettingsBackupFile), through writeFileDurably: the copy counts only when every byte reached
// the disk. A backup beside it that already holds the same bytes is that copy (one damage, one
// backup, however often it is found). The backup, or juce::File() when no copy exists; then
// `whyNot` (when given) says why.
juce::File copyDamagedSettingsFile(const juce::File& file, juce::String* whyNot = nullptr);

// An identity of a file's present contents (its path, size and a hash of its bytes): two
// instances that find the same damage in the same file claim the same identity.
juce::String damagedFileIdentity(const juce::File& file);

namespace PluginSettingsNotices
{
// The title of the box the editor shows them in.
inline constexpr const char* title = "Settings not read";

// True the first time `identity` is claimed in this process, false ever after: the caller that
// wins keeps the damaged file and records the notice.
bool claim(const juce::String& identity);

// Adds a notice for the next editor on the screen.
void record(const juce::String& text);

// Whether a notice waits; a lock-free read, cheap enough for an editor's timer.
bool hasPending() noexcept;

// The notices waiting, oldest first, each handed out once.
juce::StringArray take();

// Forgets every claim and notice (tests that start over in one process).
void reset();

// The notice texts, each one sentence naming the file kept.
// A settings file that could not be read at all and was moved to `backup`.
juce::String unreadableFileText(const juce::String& description, const juce::File& backup);
// ... that could not be moved either, and is left as it is and never written.
juce::String unreadableFileLeftText(const juce::String& description, const juce::File& file);
// A settings file that is empty (the defaults are used).
juce::String emptyFileText(const juce::String& description, const juce::File& file);
// A lock file that can never be taken (`problem` from PluginSettingsLock::findLockFileProblem).
juce::String unusableLockText(const juce::String& description, const juce::String& problem);
} // namespace PluginSettingsNotices
