#pragma once

#include <juce_core/juce_core.h>

// JSON values kept in the global settings file, merged with the lists built into the module.

// Deepest nesting of a stored JSON value that is parsed (the built-in lists nest four levels).
// JUCE's parser recurses once per level and its writer indents every line by the depth, so a
// deeper text would overflow the stack or make writing it back quadratic.
inline constexpr int maxJsonSettingDepth = 64;

// Reads `key` from the settings and merges it with the embedded default text:
// - a stored text must hold an object or an array (an empty text is a void value) nested at most
//   maxJsonSettingDepth levels; a stored text that does not parse gives the embedded value;
// - a stored bare array (or, for an object store, an object without the outer key) is wrapped
//   under the key;
// - where both hold lists under the key, the result holds every embedded entry, then each
//   stored entry marked "user": true whose "name" is none of the embedded names;
// - otherwise the stored object when `objectStore` is set and both hold objects under the key,
//   else the embedded value.
// With an empty embedded text the stored value is the result. `storedTextFailed`, when given,
// is set when a non-empty stored text could not be parsed, or when it parsed but has the wrong
// shape for the store (no list under the key where the embedded value holds a list, no object
// where an object store holds one): the result then holds none of the stored entries, and the
// caller keeps a copy of the file so that the user's entries are never lost.
juce::var loadJsonSetting(const juce::PropertySet& settings, const juce::String& key, const juce::String& embeddedText,
                          bool objectStore, bool* storedTextFailed = nullptr);

// The names of the entries listed under `key` in an embedded text: stored entries of these names
// are not kept by loadJsonSetting (the built-in entry wins).
juce::StringArray embeddedEntryNames(const juce::String& embeddedText, const juce::String& key);

// Several instances edit the stored lists (presets, themes, channel-arrangement presets, the
// arrangement defaults per channel count) one entry at a time, and each writes its edits into the
// file as it is on disk then. This instance's edit of a stored value is what changed from `base`
// (the value as this instance last took it from the file, or wrote it) to `mine`; it is applied to
// `disk` (the value on disk now, merged with the built-in lists as a read merges it) as what it
// is, so that the entries other instances saved meanwhile stay:
// - a list held under one of `entryListKeys` (at any depth of objects) is edited entry by entry.
//   An entry is known by its "name" (a text), else its "channelCount", else its whole text (the
//   k-th entry of one name stands for the k-th on disk). An entry added or changed here is put in
//   the disk's list (in place of one of its name there); one removed here goes; one renamed here
//   (gone, and one of the same content under a new name added) takes its new name where it stands
//   on disk, with what another instance saved in it. An entry moved here (off the longest run of
//   entries that kept their order), added, or changed here but removed on disk, goes right after
//   the entry that precedes it in `mine` (or first); an entry this instance did not touch stays
//   where the disk has it, or stays away when another instance removed it;
// - an object is merged key by key (a key removed here goes);
// - every other value is one whole: `mine` when it differs from `base`, else the disk's.
// `mine` equal to `base` gives `disk`. Allocates; [message thread].
juce::var mergeJsonSettingEdits(const juce::var& base, const juce::var& mine, const juce::var& disk,
                                const juce::StringArray& entryListKeys);

// loadJsonSetting of a stored text.
juce::var loadJsonSettingText(const juce::String& key, const juce::String& storedText, const juce::String& embeddedText,
                              bool objectStore);

// Makes `value` an object when it is not one, then sets `key` to `content`.
void setJsonProperty(juce::var& value, const juce::Identifier& key, const juce::var& content);

// The text stored for a JSON value: empty for a void value, else the JSON over several lines
// with at most 15 decimal places.
juce::String toJsonSettingText(const juce::var& value);
