#include "qel_common/settings/PluginSettingsDamage.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

juce::File freeSettingsBackupFile(const juce::File& file)
{
    return file.getSiblingFile(file.getFileName() + ".bak").getNonexistentSibling(false);
}

juce::File copyDamagedSettingsFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    const auto backup = freeSettingsBackupFile(file);
    return file.copyFileTo(backup) ? backup : juce::File();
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
} // namespace PluginSettingsNotices
