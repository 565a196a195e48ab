#pragma once

// The maker's web addresses the product shows or fetches. They are fixed at build time, on a
// reserved placeholder domain, and never read from settings, presets or the update feed: nothing
// from outside can point the update check or the pages' links somewhere else.
namespace PluginWebAddresses
{
inline constexpr const char* updateHost = "updates.qel-software.example";
inline constexpr const char* updateFeedPath = "/update/latest.json";
inline constexpr const char* updateFeedUrl = "https://updates.qel-software.example/update/latest.json";
inline constexpr const char* website = "https://www.qel-software.example/";
inline constexpr const char* documentation = "https://www.qel-software.example/docs/prismeter/";
} // namespace PluginWebAddresses
