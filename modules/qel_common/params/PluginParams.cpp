/*
 * Keeps a plug-in's float, int and bool parameter values in three banks of atomics and tells
 * listeners and the host when one changes. A normal set clamps the value, compares it with the old
 * one, stores it, marks a host echo as due, runs the listener hooks under a shared lock, and sends
 * due echoes to the host mirror once that lock is released. Thread-local records say which stores
 * this thread is notifying, whether echoes are held back and which host write is under way. Flags,
 * ranges and echoes are looked up by index; flags and echoes share one flat slot numbering with
 * floats first, then ints, then bools. Raw setters and state copies skip clamping and hooks, so
 * notifyChangesFrom has to follow when listeners must learn of the result.
 */
#include "qel_common/params/PluginParams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

namespace
{
// Relaxed order makes each load or store atomic by itself but promises nothing about the order in
// which another thread sees two different parameters change.
constexpr auto relaxed = std::memory_order_relaxed;

bool inBank(int index, int count) noexcept
{
    return index >= 0 && index < count;
}

// Ordered comparison: NaN differs from everything, itself included.
bool sameFloat(float a, float b) noexcept
{
    // Because of this a NaN counts as a change every time it is set, while going from 0.0 to -0.0
    // counts as none.
    return a == b;
}

// The range stored for index, or nullptr when the index lies outside the bank or has no bounds.
template <typename Range, std::size_t N>
const Range* boundedRange(const std::array<Range, N>& ranges, int index) noexcept
{
    // The bank test comes first and short-circuits, so a negative index is never cast to a huge
    // unsigned one.
    return (inBank(index, (int) N) && ranges[(std::size_t) index].bounded) ? &ranges[(std::size_t) index] : nullptr;
}

// Bounds the range at index with what store writes into it; an index outside the bank is ignored.
template <typename Range, std::size_t N, typename Store>
void storeRange(std::array<Range, N>& ranges, int index, Store&& store)
{
    if (!inBank(index, (int) N))
        return;
    auto& range = ranges[(std::size_t) index];
    store(range);
    range.bounded = true;
}

// Hands the range at index to read and says whether there was one (see boundedRange).
template <typename Range, std::size_t N, typename Read>
bool readRange(const std::array<Range, N>& ranges, int index, Read&& read)
{
    const auto* range = boundedRange(ranges, index);
    if (range == nullptr)
        return false;
    // Runs just for a bounded range, so on false the caller's output variables keep what they
    // held.
    read(*range);
    return true;
}

// value clamped into a bounded numeric range; an empty or inverted range gives its minimum, and no
// range gives the value itself.
template <typename Range, typename T>
T clampToRange(const Range* range, T value) noexcept
{
    if (range == nullptr)
        return value;
    // With a range of 0 to 10, -3 gives 0 here and 12 falls through to std::min, which gives 10.
    // With 5 to 5 every value gives 5.
    if (range->min >= range->max || value < range->min)
        return range->min;
    return std::min(value, range->max);
}

// The stores whose listener hooks the calling thread is inside of, innermost last. A store's
// host echoes wait until its outermost notification on this thread has released the lock.
// Deeper nesting than the table holds is not tracked: such a change echoes at once.
struct NotifyingStores
{
    std::array<const PluginParams*, 16> stores{};
    int count = 0;

    bool contains(const PluginParams* store) const noexcept
    {
        // Searches just the first count entries, as those beyond are left over from finished
        // scopes. A store can be listed twice when a hook changes the same store again, and it
        // counts as notifying until the outer entry is gone too.
        return std::find(stores.begin(), stores.begin() + count, store) != stores.begin() + count;
    }
};
thread_local NotifyingStores notifyingStores;

class ScopedNotifying
{
public:
    explicit ScopedNotifying(const PluginParams* store) noexcept
    {
        auto& table = notifyingStores;
        // A full table is left alone and pushed stays false, so the destructor does not remove an
        // entry that belongs to an outer scope.
        if (table.count < static_cast<int>(table.stores.size()))
        {
            table.stores[(size_t) table.count++] = store;
            pushed = true;
        }
    }
    ~ScopedNotifying()
    {
        // Scopes on one thread end in reverse order of creation, so lowering the count drops this
        // object's own entry.
        if (pushed)
            --notifyingStores.count;
    }
    // A copy would lower the count a second time for a single entry.
    ScopedNotifying(const ScopedNotifying&) = delete;
    ScopedNotifying& operator=(const ScopedNotifying&) = delete;

private:
    bool pushed = false;
};
// ScopedEchoHold objects alive on this thread.
thread_local int echoHolds = 0;
} // namespace

PluginParams::ScopedEchoHold::ScopedEchoHold() noexcept
{
    // A count rather than a flag, so holds can nest. It belongs to the thread, not to a store:
    // while it is above zero, deliverDueEchoes returns early for every store on this thread.
    ++echoHolds;
}

PluginParams::ScopedEchoHold::~ScopedEchoHold()
{
    // Ending the last hold sends nothing by itself. Echoes marked meanwhile stay due until a later
    // deliverDueEchoes call on their store.
    --echoHolds;
}

namespace
{
// The host write in progress on this thread (ScopedHostWrite): store, flag-array slot, value.
struct HostWrite
{
    const PluginParams* store = nullptr;
    // -1 matches no parameter slot, and the null store matches no store, so the initial state
    // suppresses no echo.
    int slot = -1;
    // A double holds every float and every 32-bit int exactly, so markEchoDue can compare values
    // of all three banks with ==.
    double value = 0.0;
};
thread_local HostWrite hostWrite;
} // namespace

// The record in force before is saved in the object, so a host write started inside another one
// gives the outer record back when it ends.
PluginParams::ScopedHostWrite::ScopedHostWrite(const PluginParams& store, Bank bank, int index, double value) noexcept
    : previousStore(hostWrite.store), previousSlot(hostWrite.slot), previousValue(hostWrite.value)
{
    // Turns bank and index into the flat slot that markEchoDue receives, for example int index 2
    // into intFlagOffset + 2.
    const int offset = bank == Bank::floats ? 0 : bank == Bank::ints ? intFlagOffset : boolFlagOffset;
    hostWrite = {&store, offset + index, value};
}

PluginParams::ScopedHostWrite::~ScopedHostWrite()
{
    hostWrite = {previousStore, previousSlot, previousValue};
}

// ---- PluginParameterState ----

PluginParameterState::PluginParameterState() noexcept
{
    for (auto& v : floatValues)
        v.store(0.0f, relaxed);
    for (auto& v : intValues)
        v.store(0, relaxed);
    for (auto& v : boolValues)
        v.store(false, relaxed);
}

PluginParameterState::PluginParameterState(const PluginParameterState& other) noexcept
{
    // std::atomic cannot be copied, so copying a state has to go value by value.
    copyValuesFrom(other);
}

PluginParameterState& PluginParameterState::operator=(const PluginParameterState& other) noexcept
{
    if (this != &other)
        copyValuesFrom(other);
    return *this;
}

void PluginParameterState::copyValuesFrom(const PluginParameterState& other) noexcept
{
    // Values are moved one at a time without a lock: a write from another thread during the copy
    // can leave a mix of earlier and later values. Nothing is clamped and no listener is called.
    for (int i = 0; i < numFloats; ++i)
        floatValues[(size_t) i].store(other.floatValues[(size_t) i].load(relaxed), relaxed);
    for (int i = 0; i < numInts; ++i)
        intValues[(size_t) i].store(other.intValues[(size_t) i].load(relaxed), relaxed);
    for (int i = 0; i < numBools; ++i)
        boolValues[(size_t) i].store(other.boolValues[(size_t) i].load(relaxed), relaxed);
}

float PluginParameterState::getFloat(int index) const noexcept
{
    // An index outside the bank reads as zero, and the int and bool getters do likewise.
    return inBank(index, numFloats) ? floatValues[(size_t) index].load(relaxed) : 0.0f;
}

int PluginParameterState::getInt(int index) const noexcept
{
    return inBank(index, numInts) ? intValues[(size_t) index].load(relaxed) : 0;
}

bool PluginParameterState::getBool(int index) const noexcept
{
    return inBank(index, numBools) ? boolValues[(size_t) index].load(relaxed) : false;
}

// Stores the value as given, with no clamping, hook or host echo. An index outside the bank is
// ignored.
void PluginParameterState::setFloatRaw(int index, float value) noexcept
{
    if (inBank(index, numFloats))
        floatValues[(size_t) index].store(value, relaxed);
}

void PluginParameterState::setIntRaw(int index, int value) noexcept
{
    if (inBank(index, numInts))
        intValues[(size_t) index].store(value, relaxed);
}

void PluginParameterState::setBoolRaw(int index, bool value) noexcept
{
    if (inBank(index, numBools))
        boolValues[(size_t) index].store(value, relaxed);
}

// ---- PluginParams: construction and the virtual operations ----

PluginParams::PluginParams()
    : bpm(-std::numeric_limits<float>::infinity()), appliedBpm(-std::numeric_limits<float>::infinity())
{
    // The block-size and look-ahead budget groups, "phaseMode" and "delayCompensation" change the
    // latency. All but "phaseMode" are also deferred: a host change of them is applied only from
    // the state tree, never live.
    for (int i = PluginParamFloat::blockSize; i <= PluginParamFloat::lookaheadBudgetBeatsDen; ++i)
    {
        // Floats sit at offset 0 of the flat numbering, so the index is the slot. The loop takes
        // in both ends and everything between, so a parameter inserted between these two
        // enumerators gets both flags as well.
        latencyFlags[(size_t) i] = true;
        latencyDeferredFlags[(size_t) i] = true;
    }
    for (int i : {PluginParamInt::blockSizeUnits, PluginParamInt::lookaheadBudgetUnits})
    {
        latencyFlags[(size_t) (intFlagOffset + i)] = true;
        latencyDeferredFlags[(size_t) (intFlagOffset + i)] = true;
    }
    latencyFlags[(size_t) (intFlagOffset + PluginParamInt::phaseMode)] = true;
    latencyFlags[(size_t) (boolFlagOffset + PluginParamBool::delayCompensation)] = true;
    latencyDeferredFlags[(size_t) (boolFlagOffset + PluginParamBool::delayCompensation)] = true;
}

PluginParams::~PluginParams() = default;

void PluginParams::resetToDefaults(bool all, bool blockSize, bool noUndo)
{
    resetToDefaultsWithHook(all, blockSize, noUndo, nullptr);
}

// Goes over the parameters twice so that listeners hear of latency-changing ones before the rest.
// The flag puts a parameter in one pass or the other. With a null previous the comparison is
// against the store itself, which reports just values that clamping alters, and NaN floats.
void PluginParams::notifyChangesFrom(const PluginParams* previous, bool noUndo)
{
    notifyChangesPass(previous, noUndo, true);
    notifyChangesPass(previous, noUndo, false);
}

void PluginParams::notifyChangesPass(const PluginParams* previous, bool noUndo, bool latencyPass)
{
    for (int i = 0; i < numFloats; ++i)
    {
        if (latencyFlags[(size_t) i] != latencyPass)
            continue;
        const float current = floatValues[(size_t) i].load(relaxed);
        // The values may have been written raw, so the range is applied here. If previous holds 3,
        // this store 12 and the range ends at 10, then 10 is stored and the change reported is 3
        // to 10.
        const float newValue = clampFloat(i, current);
        const float oldValue = previous != nullptr ? previous->getFloat(i) : current;
        if (!sameFloat(oldValue, newValue))
        {
            floatValues[(size_t) i].store(newValue, relaxed);
            notifyFloatChanged(i, oldValue, newValue, noUndo);
        }
    }
    for (int i = 0; i < numInts; ++i)
        if (latencyFlags[(size_t) (intFlagOffset + i)] == latencyPass)
            setIntUnchecked(i, intValues[(size_t) i].load(relaxed), noUndo, previous);
    for (int i = 0; i < numBools; ++i)
        if (latencyFlags[(size_t) (boolFlagOffset + i)] == latencyPass)
            setBoolUnchecked(i, boolValues[(size_t) i].load(relaxed), noUndo, previous);
}

void PluginParams::notifyListeners()
{
    {
        // Declared before the lock and so destroyed after it: the store stays listed as notifying
        // for as long as this thread holds the lock.
        ScopedNotifying notifying(this);
        std::shared_lock lock(listenerLock);
        for (auto* listener : listeners)
            listener->paramsReset();
    }
    // A reset marks no echo of its own. This sends those that changes made inside the hooks left
    // due, now that the lock is released.
    deliverDueEchoes();
}

int PluginParams::getBlockSizeSamples() const
{
    // Single precision in this order of operations: the sizes must match what the engine's
    // block-size tests expect bit for bit (e.g. 1/64 beat at 128 BPM and 48 kHz = 351.5625 -> 352).
    const int units = getInt(PluginParamInt::blockSizeUnits);
    const float rate = getSampleRate();
    // The applied tempo counts here, so a tempo passed to setBpm alone leaves the block size as it
    // was.
    const float tempo = getAppliedBpm();
    float samples;
    switch (units)
    {
        // 10 ms at 48 kHz is 10 * 48 = 480 samples.
        case 1: samples = getFloat(PluginParamFloat::blockSizeMs) * (rate / 1000.0f); break;
        case 2:
        {
            // Without a known tempo a beat lasts as long as at 128 BPM.
            const float msPerBeat = std::isinf(tempo) ? 468.75f : 60000.0f / tempo;
            // At 120 BPM a beat is 500 ms, so 1/4 beat is 125 ms, and at 48 kHz that is 125 * 48 =
            // 6000 samples.
            samples = (getFloat(PluginParamFloat::blockSizeBeatsNum)
                       * (msPerBeat / getFloat(PluginParamFloat::blockSizeBeatsDen)))
                      * (rate / 1000.0f);
            break;
        }
        // With blockSize at 50 and a look-ahead of 20 ms the block lasts 10 ms, or 480 samples at
        // 48 kHz. The absolute value makes a negative setting act like the positive one.
        case 3:
            // The block size read as a percentage of the look-ahead time.
            samples = std::fabs(getFloat(PluginParamFloat::blockSize) * 0.01f * getLookaheadMs()) * (rate / 1000.0f);
            break;
        // Any other unit takes blockSize as a number of samples.
        default: samples = getFloat(PluginParamFloat::blockSize); break;
    }
    // Floats of 2^23 and more are integral already.
    if (std::fabs(samples) < 8388608.0f)
        samples = std::ceil(samples);
    constexpr int minimum = 32;
    // NaN needs its own test, since it would fail both comparisons and reach the conversion to
    // int, which is undefined for it. Negative sizes end up at the minimum as well.
    if (std::isnan(samples) || samples < (float) minimum)
        return minimum;
    // A size beyond int (a zero tempo gives infinity) saturates instead of overflowing the conversion.
    if (samples >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    return (int) samples;
}

bool PluginParams::getPreferDark() const
{
    return getBool(PluginParamBool::preferDark);
}

void PluginParams::setPreferDark(bool value)
{
    setBool(PluginParamBool::preferDark, value, false, nullptr);
}

float PluginParams::getSampleRate() const
{
    return sampleRate.load(relaxed);
}

void PluginParams::setSampleRate(float rate)
{
    sampleRate.store(rate >= 1.0f ? rate : 1.0f, relaxed); // NaN fails the test and stores 1.0
}

float PluginParams::getBpm() const
{
    return bpm.load(relaxed);
}

void PluginParams::setBpm(float value)
{
    // Records the tempo without applying it; getAppliedBpm keeps its value until setBpmAndApply is
    // called.
    bpm.store(value, relaxed);
}

float PluginParams::getAppliedBpm() const
{
    return appliedBpm.load(relaxed);
}

void PluginParams::setBpmAndApply(float value)
{
    bpm.store(value, relaxed);
    appliedBpm.store(value, relaxed);
}

float PluginParams::getLookaheadMs() const
{
    return getFloat(PluginParamFloat::lookaheadMsV2);
}

// ---- Values ----

void PluginParams::setFloat(int index, float value, bool noUndo, const PluginParams* compareWith)
{
    if (!inBank(index, numFloats))
        return;
    // Clamping comes before the comparison, so asking for 12 when the value already sits at a
    // maximum of 10 is no change and calls nobody.
    const float newValue = clampFloat(index, value);
    // When compareWith is given, its value serves as the old one both for the test and in what
    // listeners are told, whatever this store held.
    const float oldValue = compareWith != nullptr ? compareWith->getFloat(index)
                                                  : floatValues[(size_t) index].load(relaxed);
    if (sameFloat(oldValue, newValue))
        return;
    // Stored before the hooks run, so a listener that reads the parameter back gets the new value.
    floatValues[(size_t) index].store(newValue, relaxed);
    notifyFloatChanged(index, oldValue, newValue, noUndo);
}

void PluginParams::setInt(int index, int value, bool noUndo, const PluginParams* compareWith)
{
    if (inBank(index, numInts))
        setIntUnchecked(index, value, noUndo, compareWith);
}

void PluginParams::setBool(int index, bool value, bool noUndo, const PluginParams* compareWith)
{
    if (inBank(index, numBools))
        setBoolUnchecked(index, value, noUndo, compareWith);
}

// Relies on the caller for a valid index: setInt checks it, and notifyChangesPass stays within the
// bank by its loop.
void PluginParams::setIntUnchecked(int index, int value, bool noUndo, const PluginParams* compareWith)
{
    const int newValue = clampInt(index, value);
    const int oldValue = compareWith != nullptr ? compareWith->getInt(index) : intValues[(size_t) index].load(relaxed);
    if (oldValue == newValue)
        return;
    intValues[(size_t) index].store(newValue, relaxed);
    notifyIntChanged(index, oldValue, newValue, noUndo);
}

void PluginParams::setBoolUnchecked(int index, bool value, bool noUndo, const PluginParams* compareWith)
{
    const bool newValue = clampBool(index, value);
    const bool oldValue = compareWith != nullptr ? compareWith->getBool(index)
                                                 : boolValues[(size_t) index].load(relaxed);
    if (oldValue == newValue)
        return;
    boolValues[(size_t) index].store(newValue, relaxed);
    notifyBoolChanged(index, oldValue, newValue, noUndo);
}

void PluginParams::setFloatByIndex(int index, float value, bool noUndo)
{
    setFloat(index, value, noUndo, nullptr);
}

// Passes noUndo as true, as the int and bool versions do, whereas setFloatByIndex leaves that
// choice to the caller.
void PluginParams::setFloatAndNotify(int index, float value)
{
    setFloat(index, value, true, nullptr);
}

void PluginParams::setIntAndNotify(int index, int value)
{
    setInt(index, value, true, nullptr);
}

void PluginParams::setBoolAndNotify(int index, bool value)
{
    setBool(index, value, true, nullptr);
}

// The shared lock is scoped: a hook that throws leaves it released and the value stored, and the
// remaining listeners and the host mirror are not called (the echo stays due for the next change).
void PluginParams::notifyFloatChanged(int index, float oldValue, float newValue, bool noUndo)
{
    // Marking comes before the hooks, so the echo is already recorded if one of them throws or
    // changes the same parameter again.
    markEchoDue(index, newValue, noUndo);
    {
        ScopedNotifying notifying(this);
        std::shared_lock lock(listenerLock);
        for (auto* listener : listeners)
            listener->floatParamChanged(index, oldValue, newValue, noUndo);
    }
    // Outside the block, so the mirror is called after this notification's lock is released. If
    // this change was made from a hook of the same store, the call returns at once and the outer
    // notification delivers.
    deliverDueEchoes();
}

void PluginParams::notifyIntChanged(int index, int oldValue, int newValue, bool noUndo)
{
    markEchoDue(intFlagOffset + index, newValue, noUndo);
    {
        ScopedNotifying notifying(this);
        std::shared_lock lock(listenerLock);
        for (auto* listener : listeners)
            listener->intParamChanged(index, oldValue, newValue, noUndo);
    }
    deliverDueEchoes();
}

void PluginParams::notifyBoolChanged(int index, bool oldValue, bool newValue, bool noUndo)
{
    // Uses 1.0 and 0.0 so that the value can be compared with the double in a host write record.
    markEchoDue(boolFlagOffset + index, newValue ? 1.0 : 0.0, noUndo);
    {
        ScopedNotifying notifying(this);
        std::shared_lock lock(listenerLock);
        for (auto* listener : listeners)
            listener->boolParamChanged(index, oldValue, newValue, noUndo);
    }
    deliverDueEchoes();
}

void PluginParams::markEchoDue(int slot, double newValue, bool noUndo) noexcept
{
    if (hostMirror.load(std::memory_order_acquire) == nullptr)
        return;
    // The host already knows a value it wrote itself. The value must match as well as the slot: if
    // the host writes 12 and clamping stores 10, the echo goes out and tells the host about the
    // 10.
    if (hostWrite.store == this && hostWrite.slot == slot && hostWrite.value == newValue)
        return;
    const auto flags = static_cast<std::uint8_t>(echoDue | (noUndo ? echoNoUndo : 0));
    // The count rises only when the slot was not yet due, so repeated changes before delivery
    // merge into one echo. The flags are replaced, so the latest change decides noUndo.
    if ((pendingEchoes[(size_t) slot].exchange(flags, std::memory_order_acq_rel) & echoDue) == 0)
        pendingEchoCount.fetch_add(1, std::memory_order_release);
}

void PluginParams::deliverDueEchoes()
{
    // Leaves the echoes due, without losing them, while this thread holds echoes back or is inside
    // a hook of this store.
    if (pendingEchoCount.load(std::memory_order_acquire) == 0 || echoHolds > 0 || notifyingStores.contains(this))
        return;
    auto* mirror = hostMirror.load(std::memory_order_acquire);
    for (int slot = 0; slot < numParams && pendingEchoCount.load(std::memory_order_acquire) > 0; ++slot)
    {
        // Taking the flags and clearing them is one atomic step, so two threads delivering at once
        // cannot both send the same mark. Clearing before the value is read means that a later
        // change marks the slot afresh.
        const auto flags = pendingEchoes[(size_t) slot].exchange(0, std::memory_order_acq_rel);
        if ((flags & echoDue) == 0)
            continue;
        pendingEchoCount.fetch_sub(1, std::memory_order_acq_rel);
        // With the mirror gone the mark is dropped, already cleared and counted off, rather than
        // kept for a future mirror.
        if (mirror == nullptr)
            continue;
        const bool noUndo = (flags & echoNoUndo) != 0;
        if (slot < intFlagOffset)
        {
            const float value = floatValues[(size_t) slot].load(relaxed);
            // The mirror gets the value stored now as both old and new: after changes to 3 and
            // then 7 before delivery, it hears 7 once.
            mirror->floatParamChanged(slot, value, value, noUndo);
        }
        else if (slot < boolFlagOffset)
        {
            const int index = slot - intFlagOffset;
            const int value = intValues[(size_t) index].load(relaxed);
            mirror->intParamChanged(index, value, value, noUndo);
        }
        else
        {
            const int index = slot - boolFlagOffset;
            const bool value = boolValues[(size_t) index].load(relaxed);
            mirror->boolParamChanged(index, value, value, noUndo);
        }
    }
}

void PluginParams::setHostMirror(PluginParamsListener* mirror) noexcept
{
    // deliverDueEchoes loads this pointer once and calls it without listenerLock, so a mirror that
    // is being replaced has to outlive any delivery already running.
    hostMirror.store(mirror, std::memory_order_release);
}

// ---- Ranges ----

void PluginParams::setFloatRange(int index, float min, float max, float interval)
{
    // Bounds may come in either order: 10 and 0 are stored as 0 to 10.
    if (min > max)
        std::swap(min, max);
    storeRange(floatRanges, index, [&](FloatRange& range) {
        range.min = min;
        range.max = max;
        range.interval = interval > 0.0f ? interval : 0.0f; // negative and NaN give 0.0
    });
}

bool PluginParams::getFloatRange(int index, float& min, float& max, float& interval) const
{
    // Returns false and leaves min, max and interval untouched when the index has no range.
    return readRange(floatRanges, index, [&](const FloatRange& range) {
        min = range.min;
        max = range.max;
        interval = range.interval;
    });
}

float PluginParams::clampFloat(int index, float value) const
{
    // Infinities and NaN pass through unchanged even when a range is set, and the interval plays
    // no part in clamping.
    return std::isfinite(value) ? clampToRange(boundedRange(floatRanges, index), value) : value;
}

void PluginParams::setIntRange(int index, int a, int b)
{
    storeRange(intRanges, index, [&](IntRange& range) {
        range.min = std::min(a, b);
        range.max = std::max(a, b);
    });
}

bool PluginParams::getIntRange(int index, int& min, int& max) const
{
    return readRange(intRanges, index, [&](const IntRange& range) {
        min = range.min;
        max = range.max;
    });
}

int PluginParams::clampInt(int index, int value) const
{
    return clampToRange(boundedRange(intRanges, index), value);
}

void PluginParams::setBoolRange(int index, bool lo, bool hi)
{
    storeRange(boolRanges, index, [&](BoolRange& range) {
        // (true, false) would lock the value out of both states; store it as the full range instead.
        range.lo = (lo && !hi) ? false : lo;
        // Tests the arguments, not the fields, so the assignment to range.lo just above cannot
        // affect the result.
        range.hi = (lo && !hi) ? true : hi;
    });
}

bool PluginParams::getBoolRange(int index, bool& lo, bool& hi) const
{
    return readRange(boolRanges, index, [&](const BoolRange& range) {
        lo = range.lo;
        hi = range.hi;
    });
}

bool PluginParams::clampBool(int index, bool value) const
{
    const auto* range = boundedRange(boolRanges, index);
    // A bool range has an effect just when both ends agree: (true, true) forces true, while
    // (false, true) lets either value through.
    return (range != nullptr && range->lo == range->hi) ? range->lo : value;
}

// ---- Latency flags ----

bool PluginParams::isLatencyParamFloat(int index) const
{
    return inBank(index, numFloats) && latencyFlags[(size_t) index];
}

bool PluginParams::isLatencyParamInt(int index) const
{
    // The index is checked against its own bank before the offset is added. Otherwise an int index
    // past the end would read the flag of a bool.
    return inBank(index, numInts) && latencyFlags[(size_t) (intFlagOffset + index)];
}

bool PluginParams::isLatencyParamBool(int index) const
{
    return inBank(index, numBools) && latencyFlags[(size_t) (boolFlagOffset + index)];
}

bool PluginParams::isLatencyDeferredParamFloat(int index) const
{
    return inBank(index, numFloats) && latencyDeferredFlags[(size_t) index];
}

bool PluginParams::isLatencyDeferredParamInt(int index) const
{
    return inBank(index, numInts) && latencyDeferredFlags[(size_t) (intFlagOffset + index)];
}

bool PluginParams::isLatencyDeferredParamBool(int index) const
{
    return inBank(index, numBools) && latencyDeferredFlags[(size_t) (boolFlagOffset + index)];
}

void PluginParams::clearLatencyFlags()
{
    // With no flags left, notifyChangesFrom reports everything in its second pass, floats first,
    // then ints, then bools.
    latencyFlags.fill(false);
    latencyDeferredFlags.fill(false);
}

// ---- Listeners ----

void PluginParams::addListener(PluginParamsListener* listener)
{
    std::unique_lock lock(listenerLock);
    // Duplicates are not filtered: a listener added twice is called twice per change.
    listeners.push_back(listener);
}

void PluginParams::removeListener(PluginParamsListener* listener)
{
    // The exclusive lock waits for notifications in progress, so once this returns none of them is
    // still calling the listener. A hook of this store must not call it, since its thread already
    // holds the lock in shared mode.
    std::unique_lock lock(listenerLock);
    // Removes every entry for the listener, and does nothing if there is none.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// ---- Signal colours ----

std::array<PluginParams::Rgb, 4> PluginParams::getSignalColours() const
{
    // Truncate to an integer, then keep the low 8 bits (the value is not clamped to 0-255).
    auto channel = [this](int index) -> std::uint8_t {
        const float value = getFloat(index);
        const float limit = 2147483648.0f;
        // The limits keep the conversion defined; NaN, infinities and values beyond them give 0.
        const auto whole = (std::isfinite(value) && value > -limit && value < limit) ? (std::int64_t) value : 0;
        // For example 300.7 becomes 300 and then 44, and -1 becomes 255.
        return (std::uint8_t)(whole & 0xff);
    };
    std::array<Rgb, 4> colours;
    for (int signal = 0; signal < 4; ++signal)
    {
        // Relies on the colour floats lying in a row as red, green, blue for each signal: signal 2
        // reads sourceR + 6 to sourceR + 8.
        const int base = PluginParamFloat::sourceR + 3 * signal;
        colours[(size_t) signal] = {channel(base), channel(base + 1), channel(base + 2)};
    }
    return colours;
}

void PluginParams::applyThemeColours(const std::array<Rgb, 4>& colours, bool noUndo)
{
    int index = PluginParamFloat::sourceR;
    for (const auto& colour : colours)
    {
        // Walks the twelve floats in the order getSignalColours reads them. Each goes through the
        // normal set, so a channel that already has its value calls no listener.
        setFloatByIndex(index++, (float) colour.red, noUndo);
        setFloatByIndex(index++, (float) colour.green, noUndo);
        setFloatByIndex(index++, (float) colour.blue, noUndo);
    }
}
