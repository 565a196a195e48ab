#pragma once

#include "qel_common/params/PluginParamIndices.h"

#include <atomic>
#include <bitset>
#include <mutex>

// The parameters whose controls are behind the store: three dirty sets (float, int and bool
// parameters) that the parameter hooks fill on any thread and the message thread empties when it
// pulls the values into the controls, and the request to throw staged edits away.
//
// Lock order. A parameter hook runs under the store's listener read lock and takes dirtyMutex;
// markDirty calls its onMarked (the engine's listener list, whose read lock comes next) while
// still holding it. So the order is: store listener lock, dirtyMutex, engine listener lock (the
// processor's editor list comes after those). pullDirty hands the bits out under dirtyMutex:
// its callback must take none of the locks that come before it.
//
// Allocates nothing.
class LoudnessControlRefresh
{
public:
    enum class Kind
    {
        floatParam,
        intParam,
        boolParam
    };
    static constexpr int numFloats = PluginParamFloat::Count;
    static constexpr int numInts = PluginParamInt::Count;
    static constexpr int numBools = PluginParamBool::Count;

    // Sets the bit of this parameter and calls onMarked() with the lock still held; an index
    // outside the kind's range changes nothing and calls nothing. [any thread]
    template <typename OnMarked>
    void markDirty(Kind kind, int index, OnMarked&& onMarked)
    {
        if (!isIndexOf(kind, index))
            return;
        std::lock_guard lock(dirtyMutex);
        setBit(kind, index);
        onMarked();
    }

    // Whether the bit is set (false outside the range). [any thread]
    bool isDirty(Kind kind, int index) const;

    // Calls pull(kind, index) for every set bit, floats first, then ints, then bools, each in
    // index order, and clears the three sets; all under dirtyMutex, so a bit set meanwhile waits
    // for the next pull. [message thread]
    template <typename Pull>
    void pullDirty(Pull&& pull)
    {
        std::lock_guard lock(dirtyMutex);
        for (int i = 0; i < numFloats; ++i)
            if (dirtyFloats.test(static_cast<size_t>(i)))
                pull(Kind::floatParam, i);
        for (int i = 0; i < numInts; ++i)
            if (dirtyInts.test(static_cast<size_t>(i)))
                pull(Kind::intParam, i);
        for (int i = 0; i < numBools; ++i)
            if (dirtyBools.test(static_cast<size_t>(i)))
                pull(Kind::boolParam, i);
        dirtyFloats.reset();
        dirtyInts.reset();
        dirtyBools.reset();
    }

    // A latency parameter changed: staged edits are stale. Only raises a flag, since the Discard
    // button belongs to the message thread. [any thread]
    void requestDiscard() noexcept { discardRequested.store(true); }
    // True once for every run of requests, clearing the flag. [message thread]
    [[nodiscard]] bool takeDiscardRequest() noexcept { return discardRequested.exchange(false); }

    static bool isIndexOf(Kind kind, int index) noexcept;

private:
    void setBit(Kind kind, int index);

    mutable std::mutex dirtyMutex;
    std::bitset<numFloats> dirtyFloats;
    std::bitset<numInts> dirtyInts;
    std::bitset<numBools> dirtyBools;
    std::atomic<bool> discardRequested{false};
};
