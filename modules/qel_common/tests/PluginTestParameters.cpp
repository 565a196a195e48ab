// The framework's parameter cases: the reset skip hook, and the mirror between the parameter
// store and the host parameters of a bare processor (ranges, clamping, full reset).

#include "qel_common/tests/PluginTest.h"

#include "qel_common/params/PluginParams.h"
#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_common/tests/PluginTestExpect.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int floatCount = PluginParameterState::numFloats;
constexpr int intCount = PluginParameterState::numInts;
constexpr int boolCount = PluginParameterState::numBools;
// Two neighbouring float indices for the exclusion test: the hook holds back the first, and the
// second is the control that must still be reset.
constexpr int sourceRIndex = 50;
constexpr int sourceGIndex = 51;

bool within(float value, float expected, float tolerance)
{
    // The equality test comes first for infinite limits: infinity minus infinity is NaN, which is
    // below no tolerance, so two equal infinities would otherwise count as different.
    return value == expected || std::abs(value - expected) < tolerance;
}

bool isFiniteFloat(float value)
{
    return std::abs(value) <= std::numeric_limits<float>::max(); // false for NaN too
}

// Records which parameters a reset reported; indices outside the banks are ignored.
class ResetCoverageListener final : public PluginParamsListener
{
public:
    void floatParamChanged(int index, float, float, bool) override
    {
        // The lower bound matters as much as the upper one, because a negative index cast to
        // size_t would become a huge offset.
        if (index >= 0 && index < floatCount)
            floatNotified[(std::size_t) index] = 1;
    }
    void intParamChanged(int index, int, int, bool) override
    {
        if (index >= 0 && index < intCount)
            intNotified[(std::size_t) index] = 1;
    }
    void boolParamChanged(int index, bool, bool, bool) override
    {
        if (index >= 0 && index < boolCount)
            boolNotified[(std::size_t) index] = 1;
    }

    // One byte per parameter index, 0 until the first notification; only the fact of a report is
    // kept, not its values.
    std::array<std::uint8_t, floatCount> floatNotified{};
    std::array<std::uint8_t, intCount> intNotified{};
    std::array<std::uint8_t, boolCount> boolNotified{};
};

// Keeps a listener in a store for one scope; removal drops every entry of it, also when the
// scope is left by an exception, so the store never keeps a pointer to a dead listener.
class ScopedStoreListener
{
public:
    // Holds references only, so both the store and the listener must outlive this object; declare
    // the listener before it.
    ScopedStoreListener(PluginParams& storeToUse, PluginParamsListener& listenerToAdd)
        : store(storeToUse), listener(listenerToAdd)
    {
        store.addListener(&listener);
    }
    ~ScopedStoreListener() { store.removeListener(&listener); }
    // A copy would remove the listener when it dies, while the first object's scope is still
    // running.
    ScopedStoreListener(const ScopedStoreListener&) = delete;
    ScopedStoreListener& operator=(const ScopedStoreListener&) = delete;

private:
    PluginParams& store;
    PluginParamsListener& listener;
};

// One failure text naming every offender, one per line.
std::string offenderText(const char* prefix, const char* suffix, const std::vector<std::string>& offenders)
{
    // Two offenders with the prefix "could not dirty " read "could not dirty 2", then the suffix,
    // then two indented lines.
    std::string text = prefix + std::to_string(offenders.size()) + suffix;
    for (const auto& offender : offenders)
        text += "\n  " + offender;
    return text;
}

// Which parameters the coverage test moved away from their reset values.
struct Dirtied
{
    // Flags are indexed like the store's banks. A parameter that was skipped or is stuck keeps 0,
    // so the coverage check does not expect a report for it.
    std::array<std::uint8_t, floatCount> floats{};
    std::array<std::uint8_t, intCount> ints{};
    std::array<std::uint8_t, boolCount> bools{};
    int count = 0;
    std::vector<std::string> stuck;

    // Counts a parameter that moved away from its reset value, or lists it as stuck.
    void record(std::uint8_t& flag, bool moved, std::string entry)
    {
        if (moved)
        {
            flag = 1;
            ++count;
        }
        else
            stuck.push_back(std::move(entry));
    }
};

// Checks the mirrored range and both clamps of each registered float, then leaves the parameter at
// an end of its range away from its starting value. Indices without a host parameter are passed
// over.
void dirtyFloats(PluginAudioProcessor& processor, PluginParams& params, Dirtied& dirtied)
{
    for (int i = 0; i < floatCount; ++i)
    {
        const auto* host = processor.getFloatParameter(i);
        if (host == nullptr)
            continue;
        // Must be read before the clamp checks, which overwrite the value; the final move is
        // judged against it.
        const float old = params.getFloat(i);
        const auto& hostRange = host->getNormalisableRange();
        const std::string key = PluginParams::getFloatKey(i);
        float min = 0.0f, max = 0.0f, interval = 0.0f;
        expectCondition(params.getFloatRange(i, min, max, interval), "expected mirrored float range for " + key);
        expectCondition(within(hostRange.start, min, 0.001f) && within(hostRange.end, max, 0.001f)
                            && within(hostRange.interval, interval, 0.001f),
                        "expected matching float range for " + key);
        // An unbounded or empty range has no span to overshoot by and no far end to move to, so
        // such a parameter counts neither as dirtied nor as stuck.
        if (!isFiniteFloat(min) || !isFiniteFloat(max) || !(min < max))
            continue;

        const float span = max - min;
        // One whole span outside the range: for 0 to 1 the writes are -1 here and 2 below.
        params.setFloatAndNotify(i, min - span);
        expectCondition(within(params.getFloat(i), hostRange.snapToLegalValue(min), 0.001f),
                        "expected lower float clamping for " + key);
        params.setFloatAndNotify(i, max + span);
        // The expected value is the snapped limit, because an end need not lie on the step grid:
        // with range 0 to 1 and interval 0.3, the upper end snaps to 0.9.
        expectCondition(within(params.getFloat(i), hostRange.snapToLegalValue(max), 0.001f),
                        "expected upper float clamping for " + key);

        // Picks the end that differs from the old value: in a range of 0 to 1, an old 0 goes to 1,
        // while 0.4 or 1 goes to 0.
        params.setFloatAndNotify(i, within(old, min, 0.001f) ? max : min);
        dirtied.record(dirtied.floats[(std::size_t) i], !within(params.getFloat(i), old, 0.001f), "float " + key);
    }
}

// The integer counterpart of dirtyFloats; values are compared exactly, with no tolerance or
// snapping.
void dirtyInts(PluginAudioProcessor& processor, PluginParams& params, Dirtied& dirtied)
{
    for (int j = 0; j < intCount; ++j)
    {
        const auto* host = processor.getIntParameter(j);
        if (host == nullptr)
            continue;
        const int old = params.getInt(j);
        const int start = static_cast<int>(host->getNormalisableRange().start);
        // An end below the start is raised to the start, which makes a one-value range that the
        // min < max test then skips.
        const int end = std::max(start, static_cast<int>(host->getNormalisableRange().end));
        const std::string key = PluginParams::getIntKey(j);
        int min = 0, max = 0;
        expectCondition(params.getIntRange(j, min, max), "expected mirrored int range for " + key);
        expectCondition(min == start && max == end, "expected matching int range for " + key);
        if (!(min < max))
            continue;

        // At the smallest int, min - 1 would be signed overflow, which is undefined, and no lower
        // value exists to test with; the upper limit is guarded likewise.
        if (min != std::numeric_limits<int>::min())
        {
            params.setIntAndNotify(j, min - 1);
            expectCondition(params.getInt(j) == min, "expected lower int clamping for " + key);
        }
        if (max != std::numeric_limits<int>::max())
        {
            params.setIntAndNotify(j, max + 1);
            expectCondition(params.getInt(j) == max, "expected upper int clamping for " + key);
        }

        // With a range of 0 to 4, an old 0 becomes 4 and an old 3 becomes 0, so the value changes
        // either way.
        params.setIntAndNotify(j, old == min ? max : min);
        dirtied.record(dirtied.ints[(std::size_t) j], params.getInt(j) != old, "int " + key);
    }
}

void dirtyBools(PluginAudioProcessor& processor, PluginParams& params, Dirtied& dirtied)
{
    for (int k = 0; k < boolCount; ++k)
    {
        if (processor.getBoolParameter(k) == nullptr)
            continue;
        const bool old = params.getBool(k);
        const std::string key = PluginParams::getBoolKey(k);
        bool lo = false, hi = false;
        expectCondition(params.getBoolRange(k, lo, hi), "expected mirrored bool range for " + key);
        expectCondition(!lo && hi, "expected standard bool range for " + key);

        // Equal limits force their value whatever is written.
        params.setBoolRange(k, true, true);
        // Writes the value that the limits forbid; reading true back shows that the range was
        // applied.
        params.setBoolAndNotify(k, false);
        expectCondition(params.getBool(k), "expected bool clamping for " + key);

        // The full range has to return before the final write; with both limits still true, an old
        // value of true could not be flipped and would be listed as stuck.
        params.setBoolRange(k, false, true);
        params.setBoolAndNotify(k, !old);
        dirtied.record(dirtied.bools[(std::size_t) k], params.getBool(k) != old, "bool " + key);
    }
}
} // namespace

bool isResetExcludedForTest(PluginHostParamKind kind, int index)
{
    // Checks the kind as well as the index, because the int and bool banks count from 0 too and
    // may use the same number.
    return kind == PluginHostParamKind::Float && index == sourceRIndex;
}

void PluginTest::runParameterResetExclusionsTest()
{
    PluginParams params; // nothing registered with a host: no range is bounded
    params.resetToDefaultsWithHook(true, true, true, nullptr);

    // Taken right after a full reset, so these are the values that a later reset should bring
    // back.
    const float a = params.getFloat(sourceRIndex);
    const float b = params.getFloat(sourceGIndex);
    // Moves the value by 1 towards or past zero, or up from zero: 0.5 becomes -0.5 and 0 becomes
    // 1. Without bounded ranges, neither is clamped.
    const float a2 = a > 0.0f ? a - 1.0f : a + 1.0f;
    const float b2 = b > 0.0f ? b - 1.0f : b + 1.0f;
    params.setFloatByIndex(sourceRIndex, a2, false);
    params.setFloatByIndex(sourceGIndex, b2, false);

    params.resetToDefaultsWithHook(true, false, true, &isResetExcludedForTest);
    // Both halves are needed: the first alone would also pass if the reset did nothing at all, the
    // second alone if the hook were ignored.
    expectCondition(params.getFloat(sourceRIndex) == a2, "expected reset exclusions to preserve excluded parameters");
    expectCondition(params.getFloat(sourceGIndex) == b, "expected reset exclusions not to suppress other parameters");
}

void PluginTest::runParameterResetCoverageTest()
{
    PluginAudioProcessor processor;
    PluginParams& params = processor.getParams();
    // The dirty helpers measure movement from the current value, so that value must be the reset
    // value first; otherwise a "moved" parameter could land exactly on its default.
    params.resetToDefaultsWithHook(true, true, true, nullptr);

    Dirtied dirtied;
    dirtyFloats(processor, params, dirtied);
    dirtyInts(processor, params, dirtied);
    dirtyBools(processor, params, dirtied);
    // With nothing dirtied, the loops below would find nothing missed and the test would pass
    // without checking anything.
    expectCondition(dirtied.count > 0, "expected at least one registered parameter to be dirtied");
    if (!dirtied.stuck.empty())
        throw std::runtime_error(
            offenderText("reset coverage test could not dirty ", " registered parameter(s):", dirtied.stuck));

    // Attached only after the dirtying is done, so that the helpers' own writes cannot be mistaken
    // for reports from the reset.
    ResetCoverageListener listener;
    {
        const ScopedStoreListener scoped(params, listener);
        params.resetToDefaultsWithHook(true, true, true, nullptr);
    }

    // A parameter is missed when its dirty flag is 1 and its notified flag is 0. All three banks
    // are gathered before throwing, so one failure names every gap.
    std::vector<std::string> missed;
    for (int i = 0; i < floatCount; ++i)
        if (dirtied.floats[(std::size_t) i] != 0 && listener.floatNotified[(std::size_t) i] == 0)
            missed.push_back(std::string("float ") + PluginParams::getFloatKey(i));
    for (int j = 0; j < intCount; ++j)
        if (dirtied.ints[(std::size_t) j] != 0 && listener.intNotified[(std::size_t) j] == 0)
            missed.push_back(std::string("int ") + PluginParams::getIntKey(j));
    for (int k = 0; k < boolCount; ++k)
        if (dirtied.bools[(std::size_t) k] != 0 && listener.boolNotified[(std::size_t) k] == 0)
            missed.push_back(std::string("bool ") + PluginParams::getBoolKey(k));
    if (!missed.empty())
        throw std::runtime_error(offenderText("resetParams did not reset ", " dirty registered parameter(s):", missed));
}
