#pragma once

#include "qel_common/settings/PluginSettingsFile.h"
#include "qel_common/settings/PluginUiScale.h"

#include <juce_data_structures/juce_data_structures.h>

// The per-user global settings file, shared by every project and instance: a property file in
// JUCE's XML form, "QEL Prismeter.global.settings" in ~/.config. Keeps "scaleFactor" itself and
// lets the product's subclass read and write its own keys through three hooks.
//
// [message thread] Files are written through a temporary sibling and a rename, so a crash during
// a save never leaves a half-written settings file behind.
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

    static juce::PropertiesFile::Options primaryOptions();
    static juce::PropertiesFile::Options fallbackOptions1();
    static juce::PropertiesFile::Options fallbackOptions2();

    // Opens the settings file (fallback options only when the primary ones name no file), loads
    // the scale, then the product's settings. Called once by the engine's constructor.
    void initialise();

    // Loads the scale and the product's settings again from the open file.
    void reload();

    // Writes the scale and the product's settings and saves the file at once; false without a
    // file or when writing failed.
    bool save();

    // Whether the file, were `key` set to `value` (every other key as it stands), would still be
    // written and read at the next start: the document the save would write is built in memory
    // and checked with the limits the start-up check uses (checkSettingsValuesFit). Ok without an
    // open file; else the reason.
    [[nodiscard]] juce::Result checkValueFits(const juce::String& key, const juce::String& value) const;

    // save() on the primary file; called by the engine's destructor.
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
    static PluginSettingsFileLimits fileLimits();
    bool writeSettings();

    PluginCheckedSettings checkedSettings{"the global settings file", fileLimits()};
    PluginPropertiesFile* userSettings = nullptr; // owned by checkedSettings
    PluginUiScale uiScale;

    JUCE_DECLARE_NON_COPYABLE(PluginGlobals)
};
