#include "qel_loudness/settings/LoudnessGlobals.h"

#include "qel_common/base/PluginJsonText.h"
#include "qel_common/resources/PluginResources.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/settings/LoudnessJsonSettings.h"

namespace
{
juce::String embeddedText(const char* identifier)
{
    int size = 0;
    const char* data = findEmbeddedResource(identifier, size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::String::fromUTF8(data, size);
}

constexpr const char* exportDirectoryKey = "exportDirectory";
constexpr const char* exportPatternKey = "exportPattern";

// The keys of the JSON stores, in the order they are written.
constexpr const char* defaultPresetKey = "defaultPreset";
constexpr const char* presetsKey = "presets";
constexpr const char* themesKey = "themes";
constexpr const char* shadersKey = "shaders";
constexpr const char* paramsMigrationKey = "paramsMigration";
constexpr const char* channelArrangementPresetsKey = "channelArrangementPresets";
constexpr const char* channelArrangementDefaultsKey = "channelArrangementDefaults";

juce::StringArray toStringList(const juce::var& array)
{
    juce::StringArray list;
    if (const auto* a = array.getArray())
        for (const auto& v : *a)
            list.add(v.toString());
    return list;
}
} // namespace

LoudnessGlobals::LoudnessGlobals(LoudnessStoreOwner* owningEngine)
    : LoudnessInterfaceObserver("LoudnessGlobals"), rangeSlots{{{"source", embeddedText("sourceRanges_json"), {}},
                                                                {"target", embeddedText("targetRanges_json"), {}},
                                                                {"visual", embeddedText("visualRanges_json"), {}},
                                                                {"spl", embeddedText("splValues_json"), {}},
                                                                {"spl", embeddedText("splValues_json"), {}}}},
      owner(owningEngine)
{
    auto& s = jsonStores;
    s.presetsText = embeddedText("presets_json");
    s.themesText = embeddedText("themes_json");
    s.shadersText = embeddedText("shaders_json");
    s.paramsMigrationText = embeddedText("paramsMigration_json");
    s.channelArrangementPresetsText = embeddedText("channelArrangementPresets_json");
    s.channelArrangementDefaultsText = embeddedText("channelArrangementDefaults_json");
    s.factoryDefaultPresetName = juce::JSON::parse(s.presetsText).getProperty("factoryDefaultPreset", {}).toString();
    buildLegacyNames();
}

void LoudnessGlobals::loadGlobals(PluginPropertiesFile& settings)
{
    readDisplaySettings(settings, false);
    readJsonStores(settings);
    keepCopyOfDamagedFile(settings);
    readRangeSlots(settings);
    exportDirectory = settings.getValue(
        exportDirectoryKey, juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName());
    exportPattern = settings.getValue(exportPatternKey, defaultExportPattern);
}

void LoudnessGlobals::saveGlobals(PluginPropertiesFile& settings)
{
    settings.setValue(exportDirectoryKey, exportDirectory);
    settings.setValue(exportPatternKey, exportPattern);
    writeDisplaySettings(settings);
    writeJsonStores(settings);
}

juce::StringArray LoudnessGlobals::processWideKeys() const
{
    // The display settings are one record per process: their keys are those its writer writes,
    // the same keys every time.
    static const juce::StringArray displayKeys = [] {
        juce::PropertySet display(false);
        writeDisplaySettings(display);
        return display.getAllProperties().getAllKeys();
    }();
    auto keys = PluginGlobals::processWideKeys();
    keys.addArray(displayKeys);
    return keys;
}

std::optional<PluginGlobals::EntryEdits> LoudnessGlobals::mergeEntryEdits(const juce::String& key,
                                                                          const juce::String& base,
                                                                          const juce::String& mine,
                                                                          const juce::String& disk) const
{
    const auto& s = jsonStores;
    const juce::String* embedded = key == presetsKey                      ? &s.presetsText
                                   : key == themesKey                     ? &s.themesText
                                   : key == channelArrangementPresetsKey  ? &s.channelArrangementPresetsText
                                   : key == channelArrangementDefaultsKey ? &s.channelArrangementDefaultsText
                                                                          : nullptr;
    if (embedded == nullptr)
        return std::nullopt;
    // The disk's value as a read here takes it (merged with the built-in list), so that it is
    // in the form `base` and `mine` were written in.
    const auto onDisk = loadJsonSettingText(key, disk, *embedded, key == channelArrangementDefaultsKey);
    const auto parsed = [](const juce::String& text) {
        juce::var value;
        return parseJsonWithinLimits(text, maxJsonSettingDepth, value).wasOk() ? value : juce::var();
    };
    static const juce::StringArray entryLists{presetsKey, themesKey, channelArrangementPresetsKey, "counts"};
    const auto merged = mergeJsonSettingEdits(parsed(base), parsed(mine), onDisk, entryLists);
    return EntryEdits{toJsonSettingText(merged), toJsonSettingText(onDisk)};
}

void LoudnessGlobals::readDisplaySettings(const PluginPropertiesFile& settings, bool defaultLoadPresetRanges)
{
    // A first start (no file yet, no preset-loading choices made) resets before a preset loads;
    // anyone who already has settings keeps the older behaviour unless they chose otherwise.
    const bool firstStart = !settings.getFile().existsAsFile() && !settings.containsKey("loadPresetVisuals")
                            && !settings.containsKey("loadPresetRanges");

    auto& d = LoudnessDisplaySettings::get();
    std::lock_guard lock(d.mutex);
    d.renderBPP = settings.getIntValue("renderBPP", 8);
    d.velocitySensitiveKnobs = settings.getBoolValue("velocitySensitiveKnobs", false);
    d.resetOnPresetLoad = settings.getBoolValue("resetOnPresetLoad", firstStart);
    d.loadPresetVisuals = settings.getBoolValue("loadPresetVisuals", true);
    d.loadPresetRanges = settings.getBoolValue("loadPresetRanges", defaultLoadPresetRanges);
    d.scaleFactorAxis = settings.getValue("scaleFactorAxis", "100%");
    d.meterFilename = settings.getValue("meterFilename", {});
    d.panelFilename = settings.getValue("panelFilename", {});
    d.sliderFilename = settings.getValue("sliderFilename", {});
    d.backgroundFilename = settings.getValue("backgroundFilename", {});
    d.meterExternal = settings.getBoolValue("meterExternal", false);
    d.panelExternal = settings.getBoolValue("panelExternal", false);
    d.sliderExternal = settings.getBoolValue("sliderExternal", false);
    d.backgroundExternal = settings.getBoolValue("backgroundExternal", false);
}

void LoudnessGlobals::writeDisplaySettings(juce::PropertySet& settings)
{
    auto& d = LoudnessDisplaySettings::get();
    std::lock_guard lock(d.mutex);
    settings.setValue("renderBPP", d.renderBPP);
    settings.setValue("velocitySensitiveKnobs", d.velocitySensitiveKnobs);
    settings.setValue("resetOnPresetLoad", d.resetOnPresetLoad);
    settings.setValue("loadPresetVisuals", d.loadPresetVisuals);
    settings.setValue("loadPresetRanges", d.loadPresetRanges);
    settings.setValue("scaleFactorAxis", d.scaleFactorAxis);
    settings.setValue("meterFilename", d.meterFilename);
    settings.setValue("panelFilename", d.panelFilename);
    settings.setValue("sliderFilename", d.sliderFilename);
    settings.setValue("backgroundFilename", d.backgroundFilename);
    settings.setValue("meterExternal", d.meterExternal);
    settings.setValue("panelExternal", d.panelExternal);
    settings.setValue("sliderExternal", d.sliderExternal);
    settings.setValue("backgroundExternal", d.backgroundExternal);
}

void LoudnessGlobals::readJsonStores(const juce::PropertySet& settings)
{
    auto& s = jsonStores;
    damagedKeys.clear();
    const auto read = [&](const char* key, const juce::String& embedded, bool objectStore) {
        bool failed = false;
        auto value = loadJsonSetting(settings, key, embedded, objectStore, &failed);
        if (failed)
            damagedKeys.add(key);
        return value;
    };

    auto defaultPreset = read(defaultPresetKey, {}, false);
    auto presets = read(presetsKey, s.presetsText, false);
    auto themes = read(themesKey, s.themesText, false);
    {
        // The values replaced are freed after the lock is let go.
        const auto lock = lockPresetList();
        std::swap(s.defaultPreset, defaultPreset);
        std::swap(s.presets, presets);
        std::swap(s.themes, themes);
    }
    s.shaders = read(shadersKey, s.shadersText, false);
    // Always the module's table, from which the legacy-name lists were built.
    s.paramsMigration = read(paramsMigrationKey, s.paramsMigrationText, false);
    s.channelArrangementPresets = read(channelArrangementPresetsKey, s.channelArrangementPresetsText, false);
    auto defaults = read(channelArrangementDefaultsKey, s.channelArrangementDefaultsText, true);
    {
        const auto lock = lockArrangementDefaults();
        s.channelArrangementDefaults = std::move(defaults);
    }
}

void LoudnessGlobals::writeJsonStores(juce::PropertySet& settings) const
{
    const auto& s = jsonStores;
    settings.setValue(defaultPresetKey, toJsonSettingText(getStoredDefaultPreset()));
    settings.setValue(presetsKey, toJsonSettingText(getPresetStore(presetsKey)));
    settings.setValue(themesKey, toJsonSettingText(getPresetStore(themesKey)));
    settings.setValue(paramsMigrationKey, toJsonSettingText(s.paramsMigration));
    settings.setValue(channelArrangementPresetsKey, toJsonSettingText(s.channelArrangementPresets));
    settings.setValue(channelArrangementDefaultsKey, toJsonSettingText(s.channelArrangementDefaults));
}

// A stored list that no longer parses would be replaced by the factory list at the next save.
// Keep a copy of the file as it was, so that the user's entries can still be recovered, and tell
// the user where it is. Every instance in the process reads the same file: the first to find the
// damage keeps the copy and tells, and one that finds it again (another instance) neither copies
// nor tells again. The settings are read again whenever another instance may have saved, and a
// damaged text stays in the file until this list is saved: an instance looks once per damaged text.
void LoudnessGlobals::keepCopyOfDamagedFile(const PluginPropertiesFile& settings)
{
    juce::StringArray damage;
    for (const auto& key : damagedKeys)
        damage.add(key + ":" + juce::String(settings.getValue(key).hashCode64()));
    bool seen = true;
    for (const auto& text : damage)
        seen = seen && keptDamage.contains(text);
    if (seen)
        return;
    keptDamage.addArray(damage);
    const auto file = settings.getFile();
    if (!file.existsAsFile() || !PluginSettingsNotices::claim(damagedFileIdentity(file)))
        return;
    const auto backup = copyDamagedSettingsFile(file);
    const bool copied = backup != juce::File();
    juce::Logger::writeToLog("QEL Prismeter: the global settings " + damagedKeys.joinIntoString(", ")
                             + " could not be read and the built-in defaults are used; "
                             + (copied ? "the settings file was copied to " + backup.getFullPathName()
                                       : juce::String("the settings file could not be copied aside"))
                             + ".");
    PluginSettingsNotices::record(damagedListsText(damagedKeys, backup));
}

juce::String LoudnessGlobals::damagedListsText(const juce::StringArray& keys, const juce::File& backup)
{
    return "Saved lists in the global settings (" + keys.joinIntoString(", ")
           + ") could not be read, so the built-in ones are in use; "
           + (backup != juce::File() ? "a copy of the settings file was kept as " + backup.getFullPathName() + "."
                                     : juce::String("the settings file could not be copied aside."));
}

void LoudnessGlobals::readRangeSlots(const juce::PropertySet& settings)
{
    for (auto& slot : rangeSlots)
    {
        const auto text = settings.getValue(slot.key, slot.embeddedText);
        juce::var parsed;
        if (parseJsonWithinLimits(text, maxJsonSettingDepth, parsed).wasOk())
            slot.value = parsed; // an empty text parses as void: no entries
    }
}

void LoudnessGlobals::buildLegacyNames()
{
    // Reading the settings merges no stored table into the module's (see loadJsonSetting): the
    // lists built from it hold for every read.
    auto& s = jsonStores;
    const auto table = juce::JSON::parse(s.paramsMigrationText).getProperty(paramsMigrationKey, {});
    s.legacyIntNames = toStringList(table.getProperty("parametersInt", {}));
    s.legacyFloatNames = toStringList(table.getProperty("parametersFloat", {}));
    s.legacyBoolNames = toStringList(table.getProperty("parametersBool", {}));
}

bool LoudnessGlobals::restoreFactoryList(const juce::String& key)
{
    auto& s = jsonStores;
    const juce::String* text = key == presetsKey   ? &s.presetsText
                               : key == themesKey  ? &s.themesText
                               : key == shadersKey ? &s.shadersText
                                                   : nullptr;
    if (text == nullptr)
        return false;

    juce::var embedded;
    if (!juce::JSON::parse(*text, embedded).wasOk() || !embedded.isObject())
        return false;
    const juce::Identifier id(key);
    if (key == shadersKey)
        setJsonProperty(s.shaders, id, embedded.getProperty(id, {}));
    else
        setStoredList(id, embedded.getProperty(id, {}));
    return true;
}

juce::Result LoudnessGlobals::setDefaultPreset(const juce::var& entry)
{
    auto replaced = entry; // the default replaced is freed after the lock is let go
    {
        const auto lock = lockPresetList();
        std::swap(jsonStores.defaultPreset, replaced);
    }
    return saveChecked(editorLockWaitMs);
}

juce::Result LoudnessGlobals::clearDefaultPreset()
{
    juce::var cleared;
    {
        const auto lock = lockPresetList();
        std::swap(jsonStores.defaultPreset, cleared);
    }
    return saveChecked(editorLockWaitMs);
}

namespace
{
// The store of "presets" or "themes" in the stores; null for another key.
template <typename Stores>
auto* presetStoreOf(Stores& stores, const juce::Identifier& key)
{
    const auto name = key.toString();
    return name == presetsKey ? &stores.presets : name == themesKey ? &stores.themes : nullptr;
}

// A store object like `store` (its other keys shared) holding `list` under `key`.
juce::var withList(const juce::var& store, const juce::Identifier& key, const juce::var& list)
{
    auto* object = store.getDynamicObject();
    juce::var made(object != nullptr ? new juce::DynamicObject(*object) : new juce::DynamicObject());
    made.getDynamicObject()->setProperty(key, list);
    return made;
}
} // namespace

juce::var LoudnessGlobals::getPresetStore(const juce::Identifier& key) const
{
    const auto* store = presetStoreOf(jsonStores, key);
    if (store == nullptr)
        return {};
    const auto lock = lockPresetList();
    return *store;
}

juce::var LoudnessGlobals::getStoredList(const juce::Identifier& key) const
{
    return getPresetStore(key).getProperty(key, {});
}

juce::var LoudnessGlobals::getStoredDefaultPreset() const
{
    const auto lock = lockPresetList();
    return jsonStores.defaultPreset;
}

void LoudnessGlobals::setStoredList(const juce::Identifier& key, const juce::var& list)
{
    auto* store = presetStoreOf(jsonStores, key);
    if (store == nullptr)
        return;
    juce::var replaced; // freed after the lock is let go
    const auto lock = lockPresetList();
    replaced = std::exchange(*store, withList(*store, key, list));
}

bool LoudnessGlobals::replaceStoredEntry(const juce::var& original, const juce::var& replacement)
{
    const auto* object = original.getDynamicObject();
    if (object == nullptr)
        return false;
    juce::var replaced[3]; // freed after the lock is let go
    bool found = false;
    const auto lock = lockPresetList();
    if (jsonStores.defaultPreset.getDynamicObject() == object)
    {
        replaced[0] = std::exchange(jsonStores.defaultPreset, replacement);
        found = true;
    }
    int slot = 1;
    for (const juce::Identifier key : {presetsKey, themesKey})
    {
        auto& store = *presetStoreOf(jsonStores, key);
        const auto* list = store.getProperty(key, {}).getArray();
        if (list == nullptr)
            continue;
        juce::Array<juce::var> entries(*list);
        bool inList = false;
        for (auto& entry : entries)
            if (entry.getDynamicObject() == object)
            {
                entry = replacement;
                inList = true;
            }
        if (!inList)
            continue;
        replaced[slot++] = std::exchange(store, withList(store, key, entries));
        found = true;
    }
    return found;
}

bool LoudnessGlobals::legacyParameterName(const juce::StringArray& list, juce::String& key)
{
    // Strict decimal: "12" is a legacy key, "12a", "-1" or "" are not.
    if (key.isEmpty() || !key.containsOnly("0123456789") || key.length() > 9)
        return false;
    const auto n = (unsigned) key.getIntValue();
    if (n >= (unsigned) list.size())
        return false;
    key = list[(int) n];
    return true;
}
