#pragma once

#include "qel_common/settings/PluginGlobals.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <array>
#include <atomic>
#include <mutex>

class LoudnessStoreOwner;

// The product's global settings, a base of the engine: the display settings (process-wide, see
// LoudnessDisplaySettings), the export folder and file-name pattern, the range-preset lists and
// the JSON stores (default preset, presets, themes, shaders, legacy-key table, channel
// arrangements), each merged on every read with the list built into the module.
//
// [message thread] The JSON stores, range slots and export texts belong to the message thread, but
// for the channel-arrangement defaults (lockArrangementDefaults) and the preset and theme stores
// with the stored default preset, which a host reads and changes on threads of its own
// (lockPresetList).
class LoudnessGlobals : public PluginGlobals, public LoudnessInterfaceObserver
{
public:
    // The export name pattern until the user sets one ("%filename%" is the input's name).
    static constexpr const char* defaultExportPattern = "%filename%-optimized";
    // The range-preset kinds; 3 (reference level) and 4 (target level) share the key "spl".
    static constexpr int numRangeKinds = 5;

    struct RangeSlot
    {
        const char* key;
        juce::String embeddedText;
        juce::var value; // void until loaded
    };

    struct JsonStores
    {
        juce::String presetsText, themesText, shadersText, paramsMigrationText, channelArrangementPresetsText,
            channelArrangementDefaultsText;
        juce::String factoryDefaultPresetName;

        // defaultPreset, presets and themes are published values (see lockPresetList): off the
        // message thread, read them through getPresetStore, getStoredList, getStoredDefaultPreset.
        juce::var defaultPreset; // the stored default entry itself, or void
        juce::var presets, themes, shaders, paramsMigration, channelArrangementPresets, channelArrangementDefaults;

        // Legacy numeric parameter keys by bank, from the legacy-key table. The table is always the
        // module's, so the lists are built once, with the globals, and read on any thread.
        juce::StringArray legacyIntNames, legacyFloatNames, legacyBoolNames;
    };

    // owningEngine (may be null) holds the parameters the range presets write; without one a range
    // preset applies nothing and matches nothing.
    explicit LoudnessGlobals(LoudnessStoreOwner* owningEngine);
    ~LoudnessGlobals() override = default;

    void loadGlobals(PluginPropertiesFile& settings) override;
    void saveGlobals(PluginPropertiesFile& settings) override;
    juce::StringArray unreadableKeys() const override { return damagedKeys; }
    juce::StringArray processWideKeys() const override;
    // The presets, themes, channel-arrangement presets and arrangement defaults per channel count
    // are lists edited one entry at a time (mergeJsonSettingEdits).
    std::optional<EntryEdits> mergeEntryEdits(const juce::String& key, const juce::String& base,
                                              const juce::String& mine, const juce::String& disk) const override;

    // Both under the display settings' mutex.
    static void readDisplaySettings(const PluginPropertiesFile& settings, bool defaultLoadPresetRanges);
    static void writeDisplaySettings(juce::PropertySet& settings);

    void readJsonStores(const juce::PropertySet& settings);
    void writeJsonStores(juce::PropertySet& settings) const;

    // Replaces the store under "presets", "themes" or "shaders" by the module's own list
    // (dropping the user's entries from memory); false for another key or a broken embedded text.
    bool restoreFactoryList(const juce::String& key);

    // Each saves (PluginGlobals::saveChecked, with the editor's wait for the lock): its result.
    [[nodiscard]] juce::Result setDefaultPreset(const juce::var& entry);
    [[nodiscard]] juce::Result clearDefaultPreset();

    // The notice the editor shows when stored lists (keys) did not parse and the settings file was
    // copied to `backup` (juce::File() when it could not be copied).
    static juce::String damagedListsText(const juce::StringArray& keys, const juce::File& backup);

    // A legacy numeric key n below the list's length becomes row n (true); otherwise unchanged.
    static bool legacyParameterName(const juce::StringArray& list, juce::String& key);

    // ---- Range presets (message thread) ----
    // Applies one entry of a kind's list (void: nothing); matching stores and returns the 1-based
    // index of the first matching entry (0 none).
    void applyRangePreset(const juce::var& entry, int kind);
    int findRangePresetIndex(int kind);
    juce::var rangePresetEntry(int kind, int index) const;
    int rangePresetCount(int kind) const;

    // The channel-arrangement defaults are read on any thread (a host's thread that prepares the
    // engine looks up the default for its channel count) while the arrangement page and a reload
    // of the settings write them on the message thread: such a read, and every write, holds this
    // lock. A leaf lock, held only to read, edit or replace the value. [any thread]
    std::unique_lock<std::mutex> lockArrangementDefaults() const
    {
        return std::unique_lock<std::mutex>(arrangementDefaultsMutex);
    }

    // The preset store, the theme store and the stored default preset are read on any thread (a
    // host reads its programs, recalls one, which reads the hinted theme and may apply the stored
    // default, and renames one, each on a thread of its own) while the message thread replaces
    // them (a reload, another instance's saves taken, an edit). What is published there is never
    // changed in place: a change (an edit of a list, a rename, the migration of a legacy entry)
    // builds new values, which share what they keep, and publishes them under this lock. Readers
    // take shared copies under it (the functions below) and read them without it. A leaf lock,
    // like the one above, held only to copy or swap a value. [any thread]
    std::unique_lock<std::mutex> lockPresetList() const { return std::unique_lock<std::mutex>(presetListMutex); }
    // The store of "presets" or "themes" (the object holding the list under that key), its list
    // (void when none) and the stored default entry (void when none), as published. [any thread]
    juce::var getPresetStore(const juce::Identifier& key) const;
    juce::var getStoredList(const juce::Identifier& key) const;
    juce::var getStoredDefaultPreset() const;
    // Publishes a new store of "presets" or "themes" with this list (the store's other keys kept).
    // [any thread]
    void setStoredList(const juce::Identifier& key, const juce::var& list);
    // Publishes `replacement` wherever the preset list, the theme list or the default holds the
    // object `original` is (a rename, a migrated entry); false when none holds it. [any thread]
    bool replaceStoredEntry(const juce::var& original, const juce::var& replacement);

    JsonStores& getJsonStores() { return jsonStores; }
    const JsonStores& getJsonStores() const { return jsonStores; }
    RangeSlot& getRangeSlot(int kind) { return rangeSlots[(size_t) kind]; }

    juce::String exportDirectory;
    juce::String exportPattern;

    // 1-based index of the matching range preset per kind (0 none) and the manual-range flag.
    std::array<int, numRangeKinds> rangePresetIndices{};
    bool manualRange = false;

    // Set when a range preset was applied; the engine's reset clears it.
    std::atomic<bool> rangePresetApplied{false};

private:
    void readRangeSlots(const juce::PropertySet& settings);
    void buildLegacyNames();
    void keepCopyOfDamagedFile(const PluginPropertiesFile& settings);

    std::array<RangeSlot, numRangeKinds> rangeSlots;
    JsonStores jsonStores;
    mutable std::mutex arrangementDefaultsMutex;
    mutable std::mutex presetListMutex;
    LoudnessStoreOwner* const owner;
    juce::StringArray damagedKeys; // stored texts of the last read that did not parse
    juce::StringArray keptDamage;  // "key:hash" of each damaged text already copied aside
};
