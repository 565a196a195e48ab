#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string>

// Settings files opened through juce::ApplicationProperties, guarded. JUCE's property file reader
// trusts the file it is given: it first tries a binary form whose counts it believes, then hands
// the whole text to its recursive XML parser (tens of thousands of nested elements overflow the
// stack on every start, of the application and of the plug-in inside a host), and it adds each
// key with a linear search for an existing one (50,000 keys take most of a minute). A settings
// file must never stop the product from starting, so the file is checked before JUCE reads it.

struct PluginSettingsFileLimits
{
    // The largest file read.
    juce::int64 maxBytes = 64 * 1024 * 1024;
    // Deepest element nesting: the root, a value, and a value's own XML (the standalone
    // application's audio device setup nests two levels).
    int maxDepth = 16;
    // Most elements: a key is one element (the product writes a few dozen keys).
    int maxElements = 4096;
    // Most work JUCE's reader may spend on the file, in bytes copied. Its XML reader grows an
    // attribute value or a text by exactly each piece it appends (the text between two entity
    // references, then the entity), so one value of length L with E references costs about E x L
    // bytes of copying: quadratic in the value's size (a JSON store holds a reference per quote
    // and per line). The default is about two seconds of reading here, which a store of some 800
    // presets reaches (300 take about 0.3 s); beyond it the file is treated as damaged rather than
    // let a crafted file of a few megabytes hold the start-up for hours.
    juce::int64 maxReadWork = 100'000'000'000;
};

// Ok for a file that does not exist. Fails with a reason for a file that is not a regular file,
// is larger than the limit, cannot be read, is not UTF-8 text that begins with markup, holds a
// document type declaration, an entity reference JUCE does not know or an instruction inside an
// element (xmlTextSafeToParse says why), nests or opens elements beyond
// the limits, or would cost JUCE's reader more work than allowed. Reads the file once; its own
// cost is linear in the file's size.
[[nodiscard]] juce::Result checkSettingsFile(const juce::File& file, const PluginSettingsFileLimits& limits = {});

// The estimate behind maxReadWork: over every quoted attribute value and every text between tags,
// the number of entity references times the value's length in bytes.
juce::int64 estimateXmlReadWork(const char* text, size_t size);

// "" when the settings folder of the options can be used; otherwise why not
// (malformedFolderMessage): it lies in a home folder whose name is not well-formed UTF-8, which
// JUCE would repair into the name of another folder.
std::string findSettingsFolderProblem(const juce::PropertiesFile::Options& options);

// The user settings file of a juce::ApplicationProperties, opened only after the file passed
// checkSettingsFile. A file that fails the check, or that JUCE then cannot read, is moved aside
// to a ".bak" sibling (a free name, so an earlier backup is never overwritten) before anything is
// written, the defaults are used and a log line says so: JUCE would read a damaged file as an
// empty set and write the defaults over it at the next save. When the file cannot be moved, the
// settings live in memory only and are never saved, so the file stays as it was. So do they, from
// the defaults, when the settings folder cannot be used (findSettingsFolderProblem): the process's
// log says so once.
// [message thread]
class PluginCheckedSettings
{
public:
    // `description` names the file in log lines, for example "the global settings file".
    explicit PluginCheckedSettings(juce::String description, PluginSettingsFileLimits limits = {});
    ~PluginCheckedSettings();

    // The user settings for the storage options `properties` holds now; null only when those
    // options name no file.
    juce::PropertiesFile* open(juce::ApplicationProperties& properties);

    // A file found damaged since construction (moved aside or left untouched).
    bool wasDamaged() const noexcept { return damaged; }
    // Where the damaged file was moved; empty when nothing was moved.
    juce::File getBackup() const { return backup; }
    // True when a damaged file could not be moved or the folder cannot be used: the settings in
    // use are never saved.
    bool isDetached() const noexcept { return detached != nullptr; }

private:
    bool setAside(const juce::File& file, const juce::String& reason);
    juce::PropertiesFile* detach(juce::ApplicationProperties& properties, const juce::String& reason);
    // Closes the file and uses an empty set without a file, which never saves.
    juce::PropertiesFile* inMemoryOnly(juce::ApplicationProperties& properties);

    const juce::String description;
    const PluginSettingsFileLimits limits;
    bool damaged = false;
    juce::File backup;
    std::unique_ptr<juce::PropertiesFile> detached;

    JUCE_DECLARE_NON_COPYABLE(PluginCheckedSettings)
};
