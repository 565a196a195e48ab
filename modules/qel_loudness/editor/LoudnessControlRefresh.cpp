/*
 * Range check and bit access for the three dirty sets, kept apart so that each public entry
 * rejects a bad index before touching a bitset.
 */
#include "qel_loudness/editor/LoudnessControlRefresh.h"

bool LoudnessControlRefresh::isIndexOf(Kind kind, int index) noexcept
{
    switch (kind)
    {
        case Kind::floatParam: return index >= 0 && index < numFloats;
        case Kind::intParam: return index >= 0 && index < numInts;
        case Kind::boolParam: return index >= 0 && index < numBools;
    }
    return false;
}

// Neither locks nor checks: the caller must hold dirtyMutex and have passed isIndexOf, as
// markDirty does.
void LoudnessControlRefresh::setBit(Kind kind, int index)
{
    const auto bit = static_cast<size_t>(index);
    switch (kind)
    {
        case Kind::floatParam: dirtyFloats.set(bit); break;
        case Kind::intParam: dirtyInts.set(bit); break;
        case Kind::boolParam: dirtyBools.set(bit); break;
    }
}

bool LoudnessControlRefresh::isDirty(Kind kind, int index) const
{
    if (!isIndexOf(kind, index))
        return false;
    // The range check must precede this cast: -1 would become a huge size_t, and test throws
    // std::out_of_range.
    const auto bit = static_cast<size_t>(index);
    std::lock_guard lock(dirtyMutex);
    switch (kind)
    {
        case Kind::floatParam: return dirtyFloats.test(bit);
        case Kind::intParam: return dirtyInts.test(bit);
        case Kind::boolParam: return dirtyBools.test(bit);
    }
    return false;
}
