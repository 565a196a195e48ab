#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Per loudness type (0..11) a sorted list of normalised values in [0, 1] and whether it is
// available; the engine ranks a value against the list of the current type.
// Thread: no locks inside; the owner serialises writes and reads.
struct LoudnessDistributionLists
{
    static constexpr int typeCount = 12;

    struct List
    {
        std::vector<float> values; // ascending
        bool available = false;
    };

    std::array<List, typeCount> lists;

    // [owner thread, allocates] Stores the finite values sorted; marks the list available.
    void set(int type, std::vector<float> values)
    {
        if (type < 0 || type >= typeCount)
            return;
        values.erase(std::remove_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); }), values.end());
        std::sort(values.begin(), values.end());
        lists[static_cast<std::size_t>(type)] = {std::move(values), true};
    }

    // Every list emptied and unavailable: the state of a new engine.
    void reset() { lists = {}; }

    void clear(int type)
    {
        if (type >= 0 && type < typeCount)
            lists[static_cast<std::size_t>(type)] = {};
    }

    // The fraction of the type's values below p = clamp(x, 0, 1); p itself when the type is
    // outside 0..11, not available or empty.
    float rank(int type, float x) const
    {
        const float p = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
        if (type < 0 || type >= typeCount)
            return p;
        const auto& list = lists[static_cast<std::size_t>(type)];
        if (!list.available || list.values.empty())
            return p;
        const auto below = std::lower_bound(list.values.begin(), list.values.end(), p) - list.values.begin();
        return static_cast<float>(below) / static_cast<float>(list.values.size());
    }
};
