#include "qel_common/settings/PluginGlobals.h"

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

void PluginGlobals::setStorageParameters()
{
    properties.setStorageParameters(primaryOptions());
}

void PluginGlobals::takeUserSettings()
{
    // JUCE reads the whole file into memory: a file far beyond any real settings file is set
    // aside before it is read.
    const auto file = properties.getStorageParameters().getDefaultFile();
    if (file.existsAsFile() && file.getSize() > maxSettingsFileBytes && !setAsideDamagedFile(file))
    {
        keepDamagedFileUntouched();
        return;
    }

    userSettings = properties.getUserSettings();
    if (userSettings != nullptr && !userSettings->isValidFile())
    {
        const auto damaged = userSettings->getFile();
        properties.closeFiles(); // nothing was changed yet, so nothing is written
        userSettings = nullptr;
        if (setAsideDamagedFile(damaged))
            userSettings = properties.getUserSettings();
        else
            keepDamagedFileUntouched();
    }
}

// JUCE reads a damaged file as an empty property set and would overwrite it at the next save,
// wiping the user's presets, themes and arrangements. Move it out of the way first.
bool PluginGlobals::setAsideDamagedFile(const juce::File& file)
{
    settingsFileDamaged = true;
    const auto backup = file.getSiblingFile(file.getFileName() + ".bak").getNonexistentSibling(false);
    if (!file.moveFileTo(backup))
        return false;

    damagedFileBackup = backup;
    juce::Logger::writeToLog("QEL Prismeter: the global settings file " + file.getFullPathName() +
                             " could not be read; it was kept as " + backup.getFullPathName() +
                             " and the default settings are used.");
    return true;
}

// The damaged file could not be moved: open it with saving switched off, so that neither a
// save nor JUCE's deferred save nor the file object's destructor writes the defaults over it.
void PluginGlobals::keepDamagedFileUntouched()
{
    auto options = properties.getStorageParameters();
    options.doNotSave = true;
    properties.setStorageParameters(options);
    properties.closeFiles();
    userSettings = properties.getUserSettings();
    juce::Logger::writeToLog("QEL Prismeter: the global settings file " + options.getDefaultFile().getFullPathName() +
                             " could not be read and could not be moved aside; the default settings are used"
                             " and the file is left untouched.");
}

void PluginGlobals::initialise()
{
    userSettings = nullptr;
    properties.setStorageParameters(primaryOptions());
    takeUserSettings();
    if (userSettings == nullptr)
    {
        properties.setStorageParameters(fallbackOptions1());
        takeUserSettings();
    }
    if (userSettings == nullptr)
    {
        properties.setStorageParameters(fallbackOptions2());
        takeUserSettings();
    }
    if (userSettings == nullptr)
        return;

    uiScale.loadFromSettings(*userSettings);
    loadGlobals(*userSettings);
}

void PluginGlobals::reload()
{
    if (userSettings == nullptr)
        return;
    uiScale.loadFromSettings(*userSettings);
    loadGlobals(*userSettings);
}

bool PluginGlobals::writeSettings()
{
    uiScale.saveToSettings(*userSettings);
    saveGlobals(*userSettings);
    return userSettings->save();
}

bool PluginGlobals::save()
{
    if (userSettings == nullptr)
        return false;
    return writeSettings();
}

bool PluginGlobals::reopen()
{
    setStorageParameters();
    userSettings = properties.getUserSettings();
    if (userSettings == nullptr)
        return false;
    return writeSettings();
}

bool PluginGlobals::resetSettings()
{
    uiScale.reset();
    resetGlobals();
    if (userSettings == nullptr)
        return false;
    return writeSettings();
}
