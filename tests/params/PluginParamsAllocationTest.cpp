/*
 * Runs the store's setters, change notifications and block-size query inside a
 * ScopedAllocationCount scope and expects a count of zero. Setup that may allocate, such as adding
 * the listener, comes before the scope, and the checks come after it. The listener's call count
 * proves that the hooks ran, and a second scope around a call that does allocate proves that the
 * counter registers.
 */
#include <gtest/gtest.h>

#include "qel_common/params/PluginParams.h"

#include "support/AllocationCounter.h"

// The store is written from the audio thread: a set, a notification and the block-size query must
// never allocate.
namespace
{
// It only increments a number, so the hooks add no allocation of their own to the measured
// section.
struct CountingListener : PluginParamsListener
{
    void floatParamChanged(int, float, float, bool) override { ++calls; }
    void intParamChanged(int, int, int, bool) override { ++calls; }
    void boolParamChanged(int, bool, bool, bool) override { ++calls; }
    int calls = 0;
};
} // namespace

TEST(PluginParamsAllocation, SettersNotificationsAndQueriesDoNotAllocate)
{
    PluginParams store;
    PluginParams previous;
    CountingListener listener;
    store.addListener(&listener);
    store.setFloatRange(PluginParamFloat::bpm, 60.0f, 200.0f, 1.0f);
    previous.setFloatRaw(PluginParamFloat::knee, 3.0f);
    int blockSize = 0;
    {
        ScopedAllocationCount counting;
        for (int round = 0; round < 3; ++round)
        {
            store.setFloat(PluginParamFloat::gainReduction, (float) round, true);
            store.setFloat(PluginParamFloat::bpm, 500.0f, false);
            store.setInt(PluginParamInt::loudnessTypeV2, round, false);
            store.setBool(PluginParamBool::bypass, round % 2 == 0, false);
            store.setFloatByIndex(PluginParamFloat::outputGainV2, (float) -round, false);
        }
        // The raw write leaves 1000 in place despite the 60 to 200 range, so the pass without a
        // previous store has a value to clamp and report.
        store.setFloatRaw(PluginParamFloat::bpm, 1000.0f);
        store.notifyChangesFrom(nullptr, true);
        store.notifyChangesFrom(&previous, true);
        store.notifyListeners();
        store.setBpm(120.0f);
        blockSize = store.getBlockSizeSamples();
        store.processedSamples += 512;
    }
    EXPECT_EQ(ScopedAllocationCount::count(), 0);
    EXPECT_GT(listener.calls, 10);
    EXPECT_EQ(blockSize, 32);
    store.removeListener(&listener);

    // The counter itself works: building a choice list allocates.
    {
        ScopedAllocationCount counting;
        const auto choices = PluginParams::getIntChoices(PluginParamInt::loudnessTypeV2);
        EXPECT_EQ(choices.choices.size(), 12);
    }
    EXPECT_GT(ScopedAllocationCount::count(), 0);
}
