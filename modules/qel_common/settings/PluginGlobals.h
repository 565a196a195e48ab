#pragma once

#include "qel_common/settings/PluginSettingsFile.h"
#include "qel_common/settings/PluginSettingsLock.h"
#include "qel_common/settings/PluginUiScale.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <optional>

// The per-user global settings file, shared by every project and instance: a property file in
// JUCE's XML form, "QEL Prismeter.global.settings" in ~/.config. Keeps "scaleFactor" itself and
// lets the product's subclass read and write its own keys through three hooks.
//
// [message thread] Files are written through a temporary sibling and a rename, so a crash during
// a save never leaves a half-written settings file behind.
//
// Every instance of the product in every process (plug-ins in a session, the standalone
// application, a capture) shares the file, and each holds the values it read. So that no
// instance writes another's saves over with what it read earlier, an instance remembers its base:
// what it would write had it changed nothing, taken through the hooks (which re-serialise their
// stores) each time it takes the file's values. A save writes only the keys whose value differs
// from the base, into the file as it is on disk at that moment, under PluginSettingsLock, and then
// takes the file's values (the hooks load them again): an instance that changed nothing writes
// nothing. refresh() takes what others saved without writing, before a list is shown or edited.
// With no file yet, a save writes the whole set, as the first save always did.
//
// A key whose value is a list the instances edit one entry at a time (the product names them:
// mergeEntryEdits) is never written whole: this instance's change to it is applied, as the entries
// it added, changed, renamed, removed and moved, to the list as it is on disk. A change that could
// not be written (a full disk, the lock held by another) stays this instance's, in memory, and is
// applied so at every later refresh (the lists shown hold it beside what others saved) and save,
// until one writes it; the last is the engine's, when it closes.
//
// The file is read once through this system's XML parser within limits (size, nesting, element
// count: see PluginSettingsFile.h). A file that does not read is moved aside (".bak" sibling)
// before anything is written, so the user's lists survive for recovery; the session starts from
// the defaults and the log says so. When the damaged file cannot be moved aside, nothing is
// written over it.
class PluginGlobals
{
public:
    static constexpr const char* applicationName = "QEL Prismeter";
    static constexpr const char* filenameSuffix = "global.settings";
    static constexpr const char* folderName = "~/.config";
    // A larger file is treated as damaged.
    static constexpr juce::int64 maxSettingsFileBytes = 64 * 1024 * 1024;
    // A file with more elements (keys) is treated as damaged: each key is added with a search
    // among those before it.
    static constexpr int maxSettingsElements = 4096;

    PluginGlobals() = default;
    virtual ~PluginGlobals() = default;

    // Hooks of the product, called with the open settings file.
    virtual void loadGlobals(PluginPropertiesFile& /*settings*/) {}
    virtual void saveGlobals(PluginPropertiesFile& /*settings*/) {}
    virtual void resetGlobals() {}
    // Keys whose stored text the last load could not read (the product keeps a copy of the file
    // first). They count as changed, so the next save replaces them with what the hooks hold
    // instead of leaving them to be found damaged at every start.
    virtual juce::StringArray unreadableKeys() const { return {}; }
    // A key whose value holds lists of entries that instances edit one entry at a time: this
    // instance's change (`base` to `mine`, both as the hooks write them) applied to the value on
    // disk (`disk`, as stored, maybe by another version), entry by entry, as `merged`; and the
    // disk's value as the hooks would write it, as `disk`, against which the change stays while it
    // is not on disk. Nothing for a key whose value is one whole (the default): this instance's
    // value then replaces the disk's.
    struct EntryEdits
    {
        juce::String merged, disk;
    };
    virtual std::optional<EntryEdits> mergeEntryEdits(const juce::String& /*key*/, const juce::String& /*base*/,
                                                      const juce::String& /*mine*/, const juce::String& /*disk*/) const
    {
        return std::nullopt;
    }
    // Keys whose values live once per process, shared by its instances (the scale here, the
    // product's display settings): what the process last read or wrote is their base, so that an
    // instance that never saw the process's last save does not take the process's value for a
    // change of its own. A subclass adds its keys to these.
    virtual juce::StringArray processWideKeys() const { return {PluginUiScale::settingsKey}; }

    static juce::PropertiesFile::Options primaryOptions();
    static juce::PropertiesFile::Options fallbackOptions1();
    static juce::PropertiesFile::Options fallbackOptions2();

    // Opens the settings file (fallback options only when the primary ones name no file), loads
    // the scale, then the product's settings. Called once by the engine's constructor.
    void initialise();

    // Loads the scale and the product's settings again from the open file.
    void reload();

    // How long a save from the editor waits for another instance that holds the lock: the
    // message thread must never stand still for seconds behind a process that hangs. A change
    // not saved for it stays, and goes with the next save. A normal save holds the lock for the
    // time of reading and writing one file.
    static constexpr int editorLockWaitMs = 250;

    // Writes what this instance changed (the scale and the product's settings, against the base)
    // into the file as it is on disk, at once, then takes the file's other values and loads them
    // through the hooks. True when nothing needed writing; false without a file, when the lock
    // could not be taken within the wait, when a damaged file on disk could not be moved aside,
    // when values the last load could not read would be written over and no copy of the file could
    // be made, or when writing failed (the changes then stay in memory for the next save). A change
    // that was not written is a failed save of the file: saveChecked() and the settings file's
    // getSaveResult() say why and takeUnsavedSettingsFiles() names it. Where the file system takes
    // no locks at all, the save goes on without one. waitMs bounds the wait for another
    // instance's lock, never beyond this instance's bound (setLockWait), which instanceLockWait
    // takes.
    static constexpr int instanceLockWait = -1;
    bool save(int waitMs = instanceLockWait);
    // save(), for a caller that tells the user: fails, with a clause naming the file and the
    // reason (the lock another instance holds, a folder that cannot be written, a disk that did not
    // take every byte, no copy of a damaged file could be made: the file on disk is then as it
    // was). A set that never saves (no file, or one kept detached) is no failure here.
    [[nodiscard]] juce::Result saveChecked(int waitMs = instanceLockWait);

    // Takes the values other instances saved since this one last read or wrote the file: every
    // key this instance has not changed takes its value on disk, and the hooks load the result;
    // changes not yet saved stay. Writes nothing; cheap when the file did not change. False when
    // nothing could be read (no file open, the lock not taken, a damaged file left in place).
    bool refresh();

    // Whether the file, were `key` set to `value` (every other key as it stands), would still be
    // written and read at the next start: the document the save would write is built in memory
    // and checked with the limits the start-up check uses (checkSettingsValuesFit). Ok without an
    // open file; else the reason.
    [[nodiscard]] juce::Result checkValueFits(const juce::String& key, const juce::String& value) const;

    // The longest a save or a refresh of this instance waits for another instance's hold on the
    // settings lock (PluginSettingsLock: the bound counts per process); a save that cannot take
    // the lock fails.
    void setLockWait(int milliseconds) noexcept { lockWaitMs = milliseconds; }

    // Gives the settings object the primary storage options; a file already open stays open and
    // in use.
    void setStorageParameters();

    // setStorageParameters, then save() on the settings file; called by the engine's destructor.
    bool reopen();

    // Scale back to "100%", product settings to their defaults, then save() when a file is open.
    bool resetSettings();

    PluginPropertiesFile* getSettings() const { return userSettings; }
    PluginUiScale& getUiScale() { return uiScale; }

    // True when the file found at start-up was damaged or unreadable (see the class comment).
    bool wasSettingsFileDamaged() const { return checkedSettings.wasDamaged(); }
    // Where the damaged file was moved; empty when nothing was moved.
    juce::File getDamagedFileBackup() const { return checkedSettings.getBackup(); }

private:
    struct DiskIdentity
    {
        juce::int64 inode = -1, size = -1, modifiedNs = -1;
        bool operator==(const DiskIdentity& other) const
        {
            return inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
        }
    };

    static PluginSettingsFileLimits fileLimits();
    // What this instance would write now: the file's values with the scale and the hooks' keys.
    juce::StringPairArray currentValues();
    // currentValues as the base: what was just read, with the unreadable keys as stored.
    juce::StringPairArray baseValues();
    // Reads the file under the lock, applies this instance's changes, writes when `write` and the
    // file differs, then adopts the result and takes the new base.
    bool synchronise(bool write, int waitMs);
    void adopt(const juce::StringPairArray& values);
    // The base with the process-wide keys as the process last synchronised them, and the
    // other way: this instance's base handed to the process.
    juce::StringPairArray effectiveBase() const;
    void setBase(const juce::StringPairArray& values);
    DiskIdentity diskIdentity() const;
    // Keeps the texts of the keys the last load could not read: while the file holds them, they
    // are written over only once a copy of the file exists.
    void noteUnreadValues();

    PluginCheckedSettings checkedSettings{"the global settings file", fileLimits(), true};
    PluginPropertiesFile* userSettings = nullptr; // owned by checkedSettings
    PluginUiScale uiScale;
    juce::StringPairArray base{false};
    juce::Result saveProblem = juce::Result::ok(); // why the last save did not reach the file
    DiskIdentity lastSeen;                         // the file as this instance last read or wrote it
    int lockWaitMs = PluginSettingsLock::defaultWaitMs;
    std::map<juce::String, juce::String> unreadOnDisk; // key: the text it could not read

    JUCE_DECLARE_NON_COPYABLE(PluginGlobals)
};
