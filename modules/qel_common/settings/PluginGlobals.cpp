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

bool PluginGlobals::reopen()
{
    // A damaged file that could not be moved is never opened again; the in-memory set in use
    // does not save.
    if (!checkedSettings.isDetached())
        userSettings = checkedSettings.open(primaryOptions());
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
