#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string>

// Settings files in the form of JUCE's property files (XML: a "PROPERTIES" root holding one
// "VALUE" element per key with its text in "val", or, for a value that is XML itself, as the
// element's child), read and written by this system.
//
// JUCE's PropertiesFile reads its file with the toolkit's XML reader as soon as it is made, first
// trying a binary form whose counts it believes, and its writer parses every value as XML again
// to decide how to store it; ApplicationProperties makes one with no chance to look first. A
// settings file must never stop the product from starting (each instance reads the global file
// at start), so neither reads here: the file is read once through PluginXmlParser within the
// limits, and what a value holds is decided by the same parser. Files that JUCE's property file
// wrote read the same (the product's and the standalone application's settings of every earlier
// version), and the files written here are the ones it wrote.
//
// What is written reads again: the writer builds the whole document and checks it against the
// reader's limits before anything reaches the disk, and the reader takes only files whose values
// the writer can write back within them. The toolkit's writer escapes a quote as six bytes and
// every character beyond ASCII as a reference, so a file read can hold values that grow when
// written again; such a file is refused when read (and set aside, with the user's values kept in
// the backup), not one start after it was saved.

struct PluginSettingsFileLimits
{
    // The largest file read.
    juce::int64 maxBytes = 64 * 1024 * 1024;
    // Deepest element nesting: the root, a value, and a value's own XML (the standalone
    // application's audio device setup nests two levels).
    int maxDepth = 16;
    // Most elements: a key is one element (the product writes a few dozen keys). Each key is
    // added to the set with a search among those before it.
    int maxElements = 4096;
    // Most attributes on one element, and in the whole file: a value stored as text takes two
    // ("name" and "val"), one stored as XML one and those of its own elements.
    int maxAttributes = 4096;
    int maxTotalAttributes = 1 << 16;
};

// Reads a settings file into `values` (key, text), as JUCE's property file read one it could
// read: a missing or empty file is an empty set. Fails with a reason (and `values` untouched) for
// a file that is not a regular file, is larger than the limit, cannot be read, does not parse
// (PluginXmlParser: not well-formed UTF-8 XML, a document type declaration, nesting, elements or
// attributes beyond the limits), whose root is not "PROPERTIES", or whose values
// buildSettingsDocument could not write back within the limits (quotes or characters beyond
// ASCII that the toolkit's writer escapes into more bytes than the file held). Its cost is linear
// in the file's size.
[[nodiscard]] juce::Result readSettingsFile(const juce::File& file, const PluginSettingsFileLimits& limits,
                                            juce::StringPairArray& values);

// readSettingsFile without keeping the values.
[[nodiscard]] juce::Result checkSettingsFile(const juce::File& file, const PluginSettingsFileLimits& limits = {});

// The document PluginPropertiesFile::save writes for `values`, built into `document` (an empty
// "PROPERTIES" element) as JUCE's writer stored them: one "VALUE" per key, a value that is XML as
// its element (when this system's parser reads it, within the depth left inside the file, and it
// is the text the reader makes of that element again), anything else as "val" text. Checked
// against the reader's limits as the toolkit's default text format writes it (escapes, line
// breaks and indentation counted): when the XML values as elements would take the file past the
// elements, attributes or bytes it may hold, the values that weigh most are stored as text (which
// reads back as the same value, here and in JUCE); when even that cannot fit (more keys than the
// file holds, text larger than the byte limit once escaped), fails with the reason and leaves
// `document` empty. Never drops a value.
[[nodiscard]] juce::Result buildSettingsDocument(const juce::StringPairArray& values,
                                                 const PluginSettingsFileLimits& limits, juce::XmlElement& document);

// Whether buildSettingsDocument would write `values` (the same reason when not), without keeping
// the document.
[[nodiscard]] juce::Result checkSettingsValuesFit(const juce::StringPairArray& values,
                                                  const PluginSettingsFileLimits& limits);

// JUCE code that reads a value as XML (PropertySet::getXmlValue: JUCE's standalone holder reads
// "audioSetup" so) hands its text to the toolkit's own XML reader, which this system does not let
// read outside text. The value under `key` is kept only as JUCE's writer writes the element this
// system's parser reads from it, when that element is small (at most maxToolkitXmlValueBytes,
// eight levels, ASCII names) and that text reads back as the same element: text the toolkit wrote
// itself, which its reader reads as written.
// Anything else is removed from the set, without marking it changed; the reader then finds no
// value and uses its defaults. [message thread]
void keepXmlValueForToolkitReader(juce::PropertySet& settings, const juce::String& key);
inline constexpr int maxToolkitXmlValueBytes = 64 * 1024;

// The property set of one settings file. [message thread] Like JUCE's, it saves a change once
// millisecondsBeforeSaving have passed (at once for 0, never for less), when it is destroyed, and
// on save(); always in the XML form, through a temporary sibling and a rename, so a crash during a
// save or a full disk never leaves half a file. options.processLock is not used (this system passes none).
class PluginPropertiesFile : public juce::PropertySet, private juce::Timer
{
public:
    // Reads the file (readSettingsFile). A file that does not read leaves the set empty,
    // isValidFile() false and the reason in getReadResult(); nothing is written until a value
    // changes. With juce::File() the set lives in memory only and never saves.
    PluginPropertiesFile(const juce::File& file, const juce::PropertiesFile::Options& options,
                         const PluginSettingsFileLimits& limits = {});
    ~PluginPropertiesFile() override;

    const juce::File& getFile() const noexcept { return file; }
    bool isValidFile() const noexcept { return readResult.wasOk(); }
    juce::Result getReadResult() const { return readResult; }

    // Writes the file now; false when the options forbid saving, there is no file, the values do
    // not fit a file the reader takes (buildSettingsDocument) or the write failed. A write counts
    // only when every byte reached the disk (writeFileDurably). Unless the options forbid saving
    // or there is no file, a save that fails leaves the file on disk as it was, getSaveResult()
    // says why and takeUnsavedSettingsFiles() names the file; a set that does not fit and a failed
    // write are logged.
    bool save();
    // Ok until a write of the file failed; then the reason of the last write.
    juce::Result getSaveResult() const { return saveResult; }
    // A save of this file that failed before anything was written (its lock could not be taken,
    // no copy of a damaged file could be made), or ok for one that found nothing to write: kept as
    // getSaveResult() and named by takeUnsavedSettingsFiles() as a failed write is. The caller
    // logs it.
    void setSaveFailure(const juce::Result& why);
    // From now on every save() fails with `why` and writes nothing: a damaged file of which no
    // copy could be made must not be written over.
    void keepFileAsItIs(const juce::Result& why);
    bool saveIfNeeded();
    bool needsToBeSaved() const;
    void setNeedsToBeSaved(bool needsToBeSaved);

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;

    const juce::File file;
    const juce::PropertiesFile::Options options;
    const PluginSettingsFileLimits limits;
    juce::Result readResult = juce::Result::ok();
    juce::Result saveResult = juce::Result::ok();
    juce::Result keptAsItIs = juce::Result::ok();
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE(PluginPropertiesFile)
};

// The settings files whose last write in this process failed (each failure was logged with its
// reason when it happened); the list is then empty. A save at the end of an engine's life has no
// caller that could tell the user: a command exits non-zero when this is not empty. [any thread]
juce::StringArray takeUnsavedSettingsFiles();

// "" when the settings folder of the options can be used; otherwise why not
// (malformedFolderMessage): it lies in a home folder whose name is not well-formed UTF-8, which
// JUCE would repair into the name of another folder.
std::string findSettingsFolderProblem(const juce::PropertiesFile::Options& options);

// The user settings file that storage options name, opened only through readSettingsFile. A file
// that does not read is moved aside to a ".bak" sibling (a free name, so an earlier backup is
// never overwritten) before anything is written, the defaults are used, and a log line and the
// first editor on the screen (PluginSettingsNotices) say so. The file is judged again just before
// it is moved (under the lock, for a file shared under one), and only the file judged is moved:
// one another instance saved or moved meanwhile is taken as it is then. An empty file is told
// the same way (its settings are gone), and so is a lock file that can never be taken.
// When the file cannot be moved, the settings live in memory only and are never saved, so the
// file stays as it was. So do they, from the defaults, when the settings folder cannot be used
// (findSettingsFolderProblem): the process's log says so once. Temporaries of the file that no
// live save holds (left by a save that was killed) are removed before it is read
// (removeAbandonedTemporaries). [message thread]
class PluginCheckedSettings
{
public:
    // `description` names the file in log lines, for example "the global settings file".
    // `sharedUnderLock`: every writer of the file takes its PluginSettingsLock, so a damaged file is
    // set aside under it too, and a lock file that can never be taken is told at opening.
    explicit PluginCheckedSettings(juce::String description, PluginSettingsFileLimits limits = {},
                                   bool sharedUnderLock = false);
    ~PluginCheckedSettings();

    // The settings of the file the options name, read on the first call; later calls hand back
    // the file already open. Null only while no options naming a file (an application name) were
    // given.
    PluginPropertiesFile* open(const juce::PropertiesFile::Options& options);
    PluginPropertiesFile* get() const noexcept { return settings.get(); }

    // As JUCE's ApplicationProperties: the options the next getUserSettings opens with. Only the
    // options are replaced; a file already open stays open and in use.
    void setStorageParameters(const juce::PropertiesFile::Options& options);
    // open() with the options last given; null while none were given.
    PluginPropertiesFile* getUserSettings();

    // The open file as it is on disk now, into `values`, read as open() reads it; `exists` tells
    // whether there is a file. A file that no longer reads is moved aside as open() does (and then
    // reads as absent); false, with nothing read, when it could not be moved: it must not be
    // written over. Also false while the settings are detached or no file is open.
    bool readFromDisk(juce::StringPairArray& values, bool& exists);

    // A file found damaged when it was opened (moved aside or left untouched).
    bool wasDamaged() const noexcept { return damaged; }
    // Where the damaged file was moved; empty when nothing was moved.
    juce::File getBackup() const { return backup; }
    // True when a damaged file could not be moved or the folder cannot be used: the settings in
    // use are never saved.
    bool isDetached() const noexcept { return detached; }

private:
    // When the damage was found: at opening the defaults take the file's place, and the editor
    // tells the user; at a save this instance's settings take it.
    enum class FoundAt
    {
        opening,
        saving
    };
    bool setAside(const juce::File& file, const juce::String& reason, FoundAt foundAt = FoundAt::opening);
    // Tells once per process what would otherwise go unnoticed: an empty file (the defaults are
    // used) and a lock file that can never be taken (nothing is saved).
    void noticeUnusableParts(const juce::File& file);

    const juce::String description;
    const PluginSettingsFileLimits limits;
    const bool underLock;
    juce::PropertiesFile::Options storageOptions;
    bool damaged = false;
    bool detached = false;
    juce::File backup;
    std::unique_ptr<PluginPropertiesFile> settings;

    JUCE_DECLARE_NON_COPYABLE(PluginCheckedSettings)
};
