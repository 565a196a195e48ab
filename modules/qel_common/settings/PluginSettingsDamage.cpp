#include "qel_common/settings/PluginSettingsDamage.h"

#include "qel_common/base/PluginDurableFile.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

juce::File freeSettingsBackupFile(const juce::File& file)
{
    return file.getSiblingFile(file.getFileName() + ".bak").getNonexistentSibling(false);
}

namespace
{
// Whether `name` is one freeSettingsBackupFile gives for a file named `fileName`: "<name>.bak", or
// the numbered siblings JUCE's getNonexistentSibling makes of it ("<name>2.bak", "<name>_2.bak").
bool isBackupName(const juce::String& name, const juce::String& fileName)
{
    if (!name.startsWith(fileName) || !name.endsWith(".bak"))
        return false;
    auto number = name.substring(fileName.length(), name.length() - 4);
    if (number.startsWithChar('_'))
        number = number.substring(1);
    return number.isEmpty() || number.containsOnly("0123456789");
}

// A backup beside the file that already holds exactly these bytes.
juce::File existingBackupOf(const juce::File& file, const juce::MemoryBlock& bytes)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator(file.getParentDirectory(), false, "*.bak", juce::File::findFiles))
    {
        const auto& candidate = entry.getFile();
        if (!isBackupName(candidate.getFileName(), file.getFileName())
            || entry.getFileSize() != (juce::int64) bytes.getSize())
            continue;
        juce::MemoryBlock kept;
        if (candidate.loadFileAsData(kept) && kept == bytes)
            return candidate;
    }
    return {};
}
} // namespace

juce::File copyDamagedSettingsFile(const juce::File& file, juce::String* whyNot)
{
    const auto fail = [whyNot](const juce::String& why) {
        if (whyNot != nullptr)
            *whyNot = why;
        return juce::File();
    };
    if (!file.existsAsFile())
        return fail("there is no file");
    // Read only when a damage was found: a settings file is at most a few hundred megabytes.
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || (juce::int64) bytes.getSize() != file.getSize())
        return fail("it could not be read");
    // One damage, one backup: a file found damaged again (at every start, or at every preset
    // command while the save that would mend it fails) is not copied again.
    if (const auto kept = existingBackupOf(file, bytes); kept != juce::File())
        return kept;
    const auto backup = freeSettingsBackupFile(file);
    if (const auto written = writeFileDurably(backup, bytes.getData(), bytes.getSize()); written.failed())
        return fail(written.getErrorMessage());
    return backup;
}

juce::String damagedFileIdentity(const juce::File& file)
{
    // Read only when a damage was found: a settings file is at most a few megabytes.
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ static_cast<std::uint8_t>(bytes[i])) * 1099511628211ull;
    return file.getFullPathName() + "|" + juce::String(bytes.getSize()) + "|"
           + juce::String::toHexString((juce::int64) hash);
}

namespace
{
struct Registry
{
    std::mutex lock;
    std::set<juce::String> claimed;
    juce::StringArray pending;
    std::atomic<bool> hasPending{false};
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

juce::String sentenceStart(const juce::String& description)
{
    return description.substring(0, 1).toUpperCase() + description.substring(1);
}
} // namespace

namespace PluginSettingsNotices
{
bool claim(const juce::String& identity)
{
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    return r.claimed.insert(identity).second;
}

void record(const juce::String& text)
{
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    r.pending.add(text);
    r.hasPending.store(true, std::memory_order_relaxed);
}

bool hasPending() noexcept
{
    return registry().hasPending.load(std::memory_order_relaxed);
}

juce::StringArray take()
{
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    juce::StringArray taken;
    taken.swapWith(r.pending);
    r.hasPending.store(false, std::memory_order_relaxed);
    return taken;
}

void reset()
{
    auto& r = registry();
    const std::lock_guard guard(r.lock);
    r.claimed.clear();
    r.pending.clear();
    r.hasPending.store(false, std::memory_order_relaxed);
}

juce::String unreadableFileText(const juce::String& description, const juce::File& backup)
{
    return sentenceStart(description) + " could not be read, so the defaults are in use; the damaged file was kept as "
           + backup.getFullPathName() + ".";
}

juce::String unreadableFileLeftText(const juce::String& description, const juce::File& file)
{
    return sentenceStart(description) + " " + file.getFullPathName()
           + " could not be read, so the defaults are in use; it was left as it is and nothing is saved over it.";
}

juce::String emptyFileText(const juce::String& description, const juce::File& file)
{
    return sentenceStart(description) + " " + file.getFullPathName()
           + " is empty (what is left of a save that was cut short), so the defaults are in use.";
}

juce::String unusableLockText(const juce::String& description, const juce::String& problem)
{
    return sentenceStart(problem) + ", so no change to " + description + " can be saved until it is removed.";
}
} // namespace PluginSettingsNotices
