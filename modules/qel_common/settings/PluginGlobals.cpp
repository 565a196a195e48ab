#include "qel_common/settings/PluginGlobals.h"

#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/settings/PluginSettingsLock.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace
{
juce::PropertiesFile::Options makeOptions(const juce::String& name, const juce::String& suffix,
                                          const juce::String& folder)
{
    juce::PropertiesFile::Options o;
    o.applicationName = name;
    o.filenameSuffix = suffix;
    o.folderName = folder;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}
} // namespace

juce::PropertiesFile::Options PluginGlobals::primaryOptions()
{
    return makeOptions(applicationName, filenameSuffix, folderName);
}

juce::PropertiesFile::Options PluginGlobals::fallbackOptions1()
{
    return makeOptions("QEL", "Prismeter.globals", {});
}

juce::PropertiesFile::Options PluginGlobals::fallbackOptions2()
{
    return makeOptions("QEL", {}, {});
}

PluginSettingsFileLimits PluginGlobals::fileLimits()
{
    PluginSettingsFileLimits limits;
    limits.maxBytes = maxSettingsFileBytes;
    limits.maxElements = maxSettingsElements;
    return limits;
}

void PluginGlobals::initialise()
{
    userSettings = nullptr;
    for (const auto& options : {primaryOptions(), fallbackOptions1(), fallbackOptions2()})
    {
        userSettings = checkedSettings.open(options);
        if (userSettings != nullptr)
            break;
    }
    if (userSettings == nullptr)
        return;

    uiScale.loadFromSettings(*userSettings);
    loadGlobals(*userSettings);
    noteUnreadValues();
    setBase(baseValues());
    lastSeen = diskIdentity();
}

void PluginGlobals::noteUnreadValues()
{
    for (const auto& key : unreadableKeys())
        unreadOnDisk[key] = userSettings->getValue(key);
}

void PluginGlobals::reload()
{
    if (userSettings == nullptr)
        return;
    uiScale.loadFromSettings(*userSettings);
    loadGlobals(*userSettings);
}

namespace
{
// A key this instance changed against its base: its new value, or none when it was removed.
struct SettingsChange
{
    juce::String key;
    std::optional<juce::String> value;
};

std::map<juce::String, juce::String> settingsMap(const juce::StringPairArray& values)
{
    std::map<juce::String, juce::String> map;
    for (int i = 0; i < values.size(); ++i)
        map.emplace(values.getAllKeys()[i], values.getAllValues()[i]);
    return map;
}

std::vector<SettingsChange> changesAgainstBase(const juce::StringPairArray& base, const juce::StringPairArray& current)
{
    auto before = settingsMap(base);
    std::vector<SettingsChange> changes;
    for (int i = 0; i < current.size(); ++i)
    {
        const auto& key = current.getAllKeys()[i];
        const auto& value = current.getAllValues()[i];
        const auto found = before.find(key);
        if (found == before.end() || found->second != value)
            changes.push_back({key, value});
        if (found != before.end())
            before.erase(found);
    }
    for (const auto& removed : before)
        changes.push_back({removed.first, std::nullopt});
    return changes;
}

// Applies the changes to the values; true when any value differs afterwards.
bool applySettingsChanges(juce::StringPairArray& values, const std::vector<SettingsChange>& changes)
{
    bool differs = false;
    for (const auto& change : changes)
    {
        const bool present = values.containsKey(change.key);
        if (change.value.has_value() && (!present || values[change.key] != *change.value))
        {
            values.set(change.key, *change.value);
            differs = true;
        }
        else if (!change.value.has_value() && present)
        {
            values.remove(juce::StringRef(change.key));
            differs = true;
        }
    }
    return differs;
}
} // namespace

namespace
{
// The base of the process-wide keys, per settings file, for every instance of the process.
struct ProcessWideBases
{
    std::mutex mutex;
    std::map<juce::String, std::map<juce::String, juce::String>> byFile;
};

ProcessWideBases& processWideBases()
{
    static ProcessWideBases bases;
    return bases;
}
} // namespace

juce::StringPairArray PluginGlobals::effectiveBase() const
{
    auto values = base;
    auto& shared = processWideBases();
    const std::lock_guard lock(shared.mutex);
    const auto& ofFile = shared.byFile[userSettings->getFile().getFullPathName()];
    for (const auto& key : processWideKeys())
    {
        if (const auto found = ofFile.find(key); found != ofFile.end())
            values.set(key, found->second);
        else
            values.remove(juce::StringRef(key));
    }
    return values;
}

void PluginGlobals::setBase(const juce::StringPairArray& values)
{
    base = values;
    auto& shared = processWideBases();
    const std::lock_guard lock(shared.mutex);
    auto& ofFile = shared.byFile[userSettings->getFile().getFullPathName()];
    for (const auto& key : processWideKeys())
    {
        if (values.containsKey(key))
            ofFile[key] = values[key];
        else
            ofFile.erase(key);
    }
}

juce::StringPairArray PluginGlobals::currentValues()
{
    // A set in memory only: it never saves, and its changes start no timer.
    auto options = primaryOptions();
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    PluginPropertiesFile scratch(juce::File(), options, fileLimits());
    {
        const juce::ScopedLock lock(userSettings->getLock());
        scratch.getAllProperties() = userSettings->getAllProperties();
    }
    uiScale.saveToSettings(scratch);
    saveGlobals(scratch);
    return scratch.getAllProperties();
}

juce::StringPairArray PluginGlobals::baseValues()
{
    auto values = currentValues();
    for (const auto& key : unreadableKeys())
        values.set(key, userSettings->getValue(key));
    return values;
}

void PluginGlobals::adopt(const juce::StringPairArray& values)
{
    {
        // Replaced in place: setValue would mark the set changed, and its timer would write it
        // whole, past the merge.
        const juce::ScopedLock lock(userSettings->getLock());
        userSettings->getAllProperties() = values;
    }
    userSettings->setNeedsToBeSaved(false);
}

PluginGlobals::DiskIdentity PluginGlobals::diskIdentity() const
{
    struct stat info = {};
    if (userSettings == nullptr || ::stat(userSettings->getFile().getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return {static_cast<juce::int64>(info.st_ino), static_cast<juce::int64>(info.st_size),
            static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool PluginGlobals::synchronise(bool write, int waitMs)
{
    const int wait = waitMs == instanceLockWait ? lockWaitMs : std::min(waitMs, lockWaitMs);
    saveProblem = juce::Result::ok();
    if (userSettings == nullptr)
    {
        saveProblem = juce::Result::fail("no settings file is open");
        return false;
    }
    // Settings without a file (a damaged file that could not be moved, an unusable folder) never
    // save and have nothing to take.
    if (checkedSettings.isDetached())
    {
        saveProblem = juce::Result::fail("the settings are kept in memory only, as the file found at start could not "
                                         "be read and stays untouched, or its folder cannot be used");
        return false;
    }

    // Nothing on disk to take, and (when writing) nothing of this instance's to write.
    const bool diskUnchanged = diskIdentity() == lastSeen;
    if (!write && diskUnchanged)
        return true;
    const auto current = currentValues();
    const auto previousBase = effectiveBase();
    const auto changes = changesAgainstBase(previousBase, current);
    if (changes.empty() && diskUnchanged)
        return true;

    // Reading alone needs no lock (a save replaces the file whole, by a rename), so an instance
    // that only looks touches nothing; writing, and moving a damaged file aside, take it.
    std::unique_ptr<PluginSettingsLock> lock;
    const bool writesChanges = write && !changes.empty();
    const auto readLocked = [&](juce::StringPairArray& values, bool& found) {
        lock = std::make_unique<PluginSettingsLock>(userSettings->getFile(), wait);
        if (lock->allowsWriting())
        {
            if (checkedSettings.readFromDisk(values, found))
                return true;
            saveProblem = juce::Result::fail(
                "the file on disk could not be read and could not be moved aside, so nothing was written over it");
            if (writesChanges)
                userSettings->setSaveFailure(saveProblem);
            return false;
        }
        juce::Logger::writeToLog("QEL Prismeter: the global settings were not " + juce::String(write ? "saved" : "read")
                                 + ": " + lock->getProblem() + ".");
        // A change that cannot be written is a save that failed, told as a full disk is.
        saveProblem = juce::Result::fail(lock->getProblem());
        if (writesChanges)
            userSettings->setSaveFailure(saveProblem);
        return false;
    };
    juce::StringPairArray merged(false);
    bool exists = false;
    if (write && !changes.empty())
    {
        if (!readLocked(merged, exists))
            return false;
    }
    else if (readSettingsFile(userSettings->getFile(), fileLimits(), merged).wasOk())
        exists = userSettings->getFile().existsAsFile();
    else if (!readLocked(merged, exists))
        return false;

    // Each change as it applies to the file now: a value this instance set replaces the disk's,
    // and a list's entries edited here are edited in the disk's list (the product's hook), whose
    // value as the hooks write it is what the change stays against while it is not on disk.
    const auto disk = merged;
    auto resolved = changes;
    juce::StringPairArray diskLists(false);
    if (exists)
        for (auto& change : resolved)
            if (change.value.has_value())
                if (const auto edits = mergeEntryEdits(change.key, previousBase[change.key], *change.value,
                                                       disk[change.key]))
                {
                    change.value = edits->merged;
                    diskLists.set(change.key, edits->disk);
                }

    // Without a file (none yet, or a damaged one just moved aside) there is nobody else's save to
    // keep: the whole set is written, as the first save always did, so that the file holds every
    // choice a first start made.
    const bool differs = exists ? applySettingsChanges(merged, resolved) : !changes.empty();
    if (!exists)
        merged = current;

    // Values this instance could not read are written over only once a copy of the file holding
    // them exists (one copy per damage: an earlier one with the same bytes counts).
    bool mayWrite = true;
    juce::StringArray overwritten;
    for (auto unread = unreadOnDisk.begin(); unread != unreadOnDisk.end();)
    {
        if (!exists || disk[unread->first] != unread->second)
        {
            unread = unreadOnDisk.erase(unread); // the file no longer holds it
            continue;
        }
        if (merged[unread->first] != unread->second)
            overwritten.add(unread->first);
        ++unread;
    }
    if (write && differs && !overwritten.isEmpty())
    {
        juce::String whyNot;
        if (copyDamagedSettingsFile(userSettings->getFile(), &whyNot) == juce::File())
        {
            mayWrite = false;
            const auto why = "it holds values that could not be read (" + overwritten.joinIntoString(", ")
                             + ") and no copy of it could be made (" + whyNot + "), so nothing was written over it";
            juce::Logger::writeToLog("QEL Prismeter: the global settings were not saved: " + why + ".");
            saveProblem = juce::Result::fail(why);
            userSettings->setSaveFailure(saveProblem);
        }
    }

    bool written = false;
    adopt(merged);
    if (write && differs && mayWrite)
    {
        written = userSettings->save();
        if (!written)
            saveProblem = userSettings->getSaveResult().failed() ? userSettings->getSaveResult()
                                                                 : juce::Result::fail("the file could not be written");
    }
    else if (writesChanges && !differs)
        userSettings->setSaveFailure(juce::Result::ok()); // the file already holds every change
    reload();
    noteUnreadValues();

    // A change the file does not hold yet (not written, or the write failed) stays a change
    // against the base, for the next save; one the file already held is settled. A list's change
    // stays against the disk's list, so that the next save applies the same edits to the list on
    // disk then.
    auto newBase = baseValues();
    if (!written)
        for (size_t i = 0; i < changes.size(); ++i)
        {
            const auto& change = resolved[i];
            const bool list = diskLists.containsKey(change.key);
            const bool held = exists
                              && (list ? diskLists[change.key] == *change.value
                                  : change.value.has_value()
                                      ? disk.containsKey(change.key) && disk[change.key] == *change.value
                                      : !disk.containsKey(change.key));
            if (held)
                continue;
            if (list)
                newBase.set(change.key, diskLists[change.key]);
            else if (previousBase.containsKey(change.key))
                newBase.set(change.key, previousBase[change.key]);
            else
                newBase.remove(juce::StringRef(change.key));
        }
    setBase(newBase);
    lastSeen = diskIdentity();
    return !write || !differs || written;
}

bool PluginGlobals::save(int waitMs)
{
    return synchronise(true, waitMs);
}

bool PluginGlobals::refresh()
{
    // The lock is taken only to move a damaged file aside; the editor refreshes its lists.
    return synchronise(false, editorLockWaitMs);
}

juce::Result PluginGlobals::saveChecked(int waitMs)
{
    // Settings without a file never save, by design (the user was told when they were opened).
    if (save(waitMs) || userSettings == nullptr || checkedSettings.isDetached())
        return juce::Result::ok();
    return juce::Result::fail("the settings file " + userSettings->getFile().getFullPathName()
                              + " could not be saved: " + saveProblem.getErrorMessage());
}

juce::Result PluginGlobals::checkValueFits(const juce::String& key, const juce::String& value) const
{
    if (userSettings == nullptr)
        return juce::Result::ok();
    auto candidate = [&] {
        const juce::ScopedLock lock(userSettings->getLock());
        return userSettings->getAllProperties();
    }();
    candidate.set(key, value);
    return checkSettingsValuesFit(candidate, fileLimits());
}

void PluginGlobals::setStorageParameters()
{
    checkedSettings.setStorageParameters(primaryOptions());
}

bool PluginGlobals::reopen()
{
    setStorageParameters();
    // A damaged file that could not be moved is never opened again; the in-memory set in use
    // does not save.
    if (!checkedSettings.isDetached())
        userSettings = checkedSettings.getUserSettings();
    return synchronise(true, instanceLockWait);
}

bool PluginGlobals::resetSettings()
{
    uiScale.reset();
    resetGlobals();
    return synchronise(true, instanceLockWait);
}
