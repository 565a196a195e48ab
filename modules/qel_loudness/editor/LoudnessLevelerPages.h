#pragma once

// The leveler's pages as its tab bar lists them: ids 0 "TARGET", 1 "ATTACK / RELEASE",
// 2 "LOOK-AHEAD", 3 "SIDECHAIN", 4 "LOW-LEVEL"; the standalone application has no side-chain
// page, so a tab index and a page id differ there. [message thread]

#include <juce_core/juce_core.h>

#include <vector>

namespace LoudnessLevelerPages
{
inline constexpr int pageCount = 5;

inline std::vector<int> pageIds(bool standalone)
{
    if (standalone)
        return {0, 1, 2, 4};
    return {0, 1, 2, 3, 4};
}

inline juce::String pageName(int pageId)
{
    static const char* const names[pageCount] = {"TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "SIDECHAIN", "LOW-LEVEL"};
    return juce::isPositiveAndBelow(pageId, pageCount) ? names[pageId] : "";
}

// Position of a page id in the list, -1 when it is not there.
inline int tabForPage(int pageId, bool standalone)
{
    const auto ids = pageIds(standalone);
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == pageId)
            return static_cast<int>(i);
    return -1;
}

// The page id at a tab index, -1 outside the list.
inline int pageForTab(int tabIndex, bool standalone)
{
    const auto ids = pageIds(standalone);
    return juce::isPositiveAndBelow(tabIndex, static_cast<int>(ids.size())) ? ids[static_cast<size_t>(tabIndex)] : -1;
}
} // namespace LoudnessLevelerPages
