#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The maker's update feed: a JSON object whose "projects" array lists products, each an object
// with the strings "name", "version" and "download" (the address of its download page). The
// texts are shown as they are; versions are never compared.

// One product of the feed, one row of the Update page's table.
struct UpdateFeedEntry
{
    juce::String name;
    juce::String version;
    juce::String download;
};

// What one fetch or parse gives: the entries in feed order and an error text that is empty on
// success. A failed result holds no entries.
struct UpdateFeedResult
{
    std::vector<UpdateFeedEntry> entries;
    juce::String error;
};

// The feed is a few hundred bytes; anything above this is not the feed. The fetch reads at most
// one byte more, so that an oversized body is recognised without holding more of it.
inline constexpr int maxUpdateFeedBytes = 1024 * 1024;
// The feed nests three levels (object, array, object); deeper text is not the feed.
inline constexpr int maxUpdateFeedDepth = 16;

inline constexpr const char* updateFeedInvalidDataError = "The update service returned invalid data.";
inline constexpr const char* updateFeedNoProductListError = "The update service did not return a product list.";

// [any thread] Pure: no network, no state, never throws. Text that is not one JSON object (not
// JSON, an array or a scalar at the top level, text after the object, more than
// maxUpdateFeedBytes of UTF-8 or nesting deeper than maxUpdateFeedDepth) gives
// updateFeedInvalidDataError; an object whose "projects" is not an array gives
// updateFeedNoProductListError. Otherwise every element whose "name", "version" and "download"
// are all JSON strings becomes an entry, in array order; other elements are skipped without an
// error, so an empty or wholly malformed list is a success with no entries.
UpdateFeedResult parseUpdateFeed(const juce::String& json);
