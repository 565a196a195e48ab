#include <gtest/gtest.h>

#include "qel_common/params/PluginParams.h"

#include <cstdlib>
#include <new>

// The store is written from the audio thread: a set, a notification and the block-size query must
// never allocate. This executable counts the allocations of the thread that asks for it.
namespace
{
thread_local bool countAllocations = false;
thread_local int allocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (countAllocations)
        ++allocations;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
struct CountingListener : PluginParamsListener
{
    void floatParamChanged(int, float, float, bool) override { ++calls; }
    void intParamChanged(int, int, int, bool) override { ++calls; }
    void boolParamChanged(int, bool, bool, bool) override { ++calls; }
    int calls = 0;
};

struct ScopedAllocationCount
{
    ScopedAllocationCount()
    {
        allocations = 0;
        countAllocations = true;
    }
    ~ScopedAllocationCount() { countAllocations = false; }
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
        store.setFloatRaw(PluginParamFloat::bpm, 1000.0f);
        store.notifyChangesFrom(nullptr, true);
        store.notifyChangesFrom(&previous, true);
        store.notifyListeners();
        store.setBpm(120.0f);
        blockSize = store.getBlockSizeSamples();
        store.processedSamples += 512;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(listener.calls, 10);
    EXPECT_EQ(blockSize, 32);
    store.removeListener(&listener);

    // The counter itself works: building a choice list allocates.
    {
        ScopedAllocationCount counting;
        const auto choices = PluginParams::getIntChoices(PluginParamInt::loudnessTypeV2);
        EXPECT_EQ(choices.choices.size(), 12);
    }
    EXPECT_GT(allocations, 0);
}
