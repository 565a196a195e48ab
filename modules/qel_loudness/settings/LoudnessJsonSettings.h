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

// Makes `value` an object when it is not one, then sets `key` to `content`.
void setJsonProperty(juce::var& value, const juce::Identifier& key, const juce::var& content);

// The text stored for a JSON value: empty for a void value, else the JSON over several lines
// with at most 15 decimal places.
juce::String toJsonSettingText(const juce::var& value);
