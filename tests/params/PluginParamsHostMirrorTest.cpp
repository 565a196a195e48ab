#include <gtest/gtest.h>

#include "params/RecordingListener.h"
#include "qel_common/params/PluginParams.h"

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// True when another thread can take the store's listener lock exclusively (add and remove a
// listener) within a few seconds, i.e. nobody holds it shared now.
bool listenerLockIsFree(PluginParams& store)
{
    static PluginParamsListener probe;
    auto adding = std::async(std::launch::async, [&store] {
        store.addListener(&probe);
        store.removeListener(&probe);
    });
    return adding.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Records what it hears and whether the listener lock was free at that moment.
struct ProbingMirror : RecordingListener
{
    explicit ProbingMirror(PluginParams& storeToProbe) : store(storeToProbe) {}
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override
    {
        lockFree.push_back(listenerLockIsFree(store));
        RecordingListener::floatParamChanged(index, oldValue, newValue, noUndo);
    }
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override
    {
        lockFree.push_back(listenerLockIsFree(store));
        RecordingListener::intParamChanged(index, oldValue, newValue, noUndo);
    }
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override
    {
        lockFree.push_back(listenerLockIsFree(store));
        RecordingListener::boolParamChanged(index, oldValue, newValue, noUndo);
    }
    PluginParams& store;
    std::vector<bool> lockFree;
};

// A reaction: a change of "fftWindowSize" sets "kaiserBeta" and "barMode" from inside its hook.
struct ReactingListener : PluginParamsListener
{
    explicit ReactingListener(PluginParams& storeToChange) : store(storeToChange) {}
    void intParamChanged(int index, int, int newValue, bool noUndo) override
    {
        if (index != I::fftWindowSize)
            return;
        store.setFloat(F::kaiserBeta, static_cast<float>(newValue), noUndo);
        store.setBool(B::barMode, newValue % 2 == 1, noUndo);
    }
    PluginParams& store;
};
} // namespace

TEST(PluginParamsHostMirror, HearsEveryKindAfterTheListenerLockIsReleased)
{
    PluginParams store;
    ProbingMirror mirror(store);
    store.setHostMirror(&mirror);

    store.setFloat(F::kaiserBeta, 3.5f, false);
    store.setInt(I::fftWindowSize, 4, true);
    store.setBool(B::barMode, true, false);

    const std::vector<Event> expected{{Event::Float, F::kaiserBeta, 3.5, 3.5, false},
                                      {Event::Int, I::fftWindowSize, 4, 4, true},
                                      {Event::Bool, B::barMode, 1, 1, false}};
    EXPECT_EQ(mirror.events, expected);
    EXPECT_EQ(mirror.lockFree, std::vector<bool>(3, true));
    store.setHostMirror(nullptr);
}

TEST(PluginParamsHostMirror, ChangesMadeInsideAHookEchoOnceTheOutermostChangeIsDone)
{
    PluginParams store;
    ReactingListener reaction(store);
    ProbingMirror mirror(store);
    store.addListener(&reaction);
    store.setHostMirror(&mirror);

    store.setInt(I::fftWindowSize, 3, true);

    // Every echo comes with the lock free, with the values and flags of the changes, in bank order.
    const std::vector<Event> expected{{Event::Float, F::kaiserBeta, 3, 3, true},
                                      {Event::Int, I::fftWindowSize, 3, 3, true},
                                      {Event::Bool, B::barMode, 1, 1, true}};
    EXPECT_EQ(mirror.events, expected);
    EXPECT_EQ(mirror.lockFree, std::vector<bool>(3, true));
    store.setHostMirror(nullptr);
    store.removeListener(&reaction);
}

TEST(PluginParamsHostMirror, OrdinaryListenersStillHearEveryChangeInOrderAndUnsetMirrorHearsNothing)
{
    PluginParams store;
    ReactingListener reaction(store);
    RecordingListener listener;
    RecordingListener mirror;
    store.addListener(&reaction);
    store.addListener(&listener);

    store.setInt(I::fftWindowSize, 2, false); // no mirror yet: nothing becomes due
    store.setHostMirror(&mirror);
    store.setHostMirror(nullptr);
    store.setInt(I::fftWindowSize, 5, false);

    const std::vector<Event> expected{{Event::Float, F::kaiserBeta, 0, 2, false},
                                      {Event::Int, I::fftWindowSize, 0, 2, false},
                                      {Event::Float, F::kaiserBeta, 2, 5, false},
                                      {Event::Bool, B::barMode, 0, 1, false},
                                      {Event::Int, I::fftWindowSize, 2, 5, false}};
    EXPECT_EQ(listener.events, expected);
    EXPECT_TRUE(mirror.events.empty());
    store.removeListener(&listener);
    store.removeListener(&reaction);
}

TEST(PluginParamsHostMirror, AThrowingListenerLeavesTheEchoDueForTheNextChange)
{
    struct Thrower : PluginParamsListener
    {
        void floatParamChanged(int index, float, float, bool) override
        {
            if (index == F::kaiserBeta)
                throw std::runtime_error("hook failed");
        }
    } thrower;
    PluginParams store;
    RecordingListener mirror;
    store.addListener(&thrower);
    store.setHostMirror(&mirror);

    EXPECT_THROW(store.setFloat(F::kaiserBeta, 2.0f, false), std::runtime_error);
    EXPECT_TRUE(mirror.events.empty());
    store.setBool(B::barMode, true, true);

    const std::vector<Event> expected{{Event::Float, F::kaiserBeta, 2, 2, false},
                                      {Event::Bool, B::barMode, 1, 1, true}};
    EXPECT_EQ(mirror.events, expected);
    store.setHostMirror(nullptr);
    store.removeListener(&thrower);
}

// Inside a host parameter's listener call the road holds the echoes: neither the change itself,
// its reactions nor what another change left due reach the mirror from that thread. They go out
// with the next change made outside a hold, or when the owner delivers them.
TEST(PluginParamsHostMirror, HeldEchoesWaitForTheNextChangeOrDeliveryOutsideTheHold)
{
    PluginParams store;
    ReactingListener reaction(store);
    RecordingListener mirror;
    store.addListener(&reaction);
    store.setHostMirror(&mirror);

    {
        const PluginParams::ScopedEchoHold hold;
        store.setInt(I::fftWindowSize, 3, true);
        {
            const PluginParams::ScopedEchoHold nested;
            store.setFloat(F::bpm, 90.0f, false);
        }
        store.deliverDueEchoes();
        EXPECT_TRUE(mirror.events.empty()) << "nothing leaves a thread that holds the echoes";
        EXPECT_TRUE(store.hasDueEchoes());
    }
    store.setBool(B::barMode, false, false);

    // The last change of a value gives the flag; the bar mode's echo carries the later change's.
    const std::vector<Event> afterChange{{Event::Float, F::bpm, 90, 90, false},
                                         {Event::Float, F::kaiserBeta, 3, 3, true},
                                         {Event::Int, I::fftWindowSize, 3, 3, true},
                                         {Event::Bool, B::barMode, 0, 0, false}};
    EXPECT_EQ(mirror.events, afterChange);
    EXPECT_FALSE(store.hasDueEchoes());

    mirror.events.clear();
    {
        const PluginParams::ScopedEchoHold hold;
        store.setInt(I::fftWindowSize, 4, false);
    }
    store.deliverDueEchoes();
    const std::vector<Event> afterDelivery{{Event::Float, F::kaiserBeta, 4, 4, false},
                                           {Event::Int, I::fftWindowSize, 4, 4, false}};
    EXPECT_EQ(mirror.events, afterDelivery);
    EXPECT_FALSE(store.hasDueEchoes());
    store.deliverDueEchoes();
    EXPECT_EQ(mirror.events.size(), afterDelivery.size()) << "a second delivery has nothing left";

    store.setHostMirror(nullptr);
    store.removeListener(&reaction);
}

// A host write of exactly the value the store then holds has no echo, so a delivery from another
// thread cannot later overwrite a newer host value with it; a changed value (clamped into the
// store's range) and the reactions to the write still echo.
TEST(PluginParamsHostMirror, AHostWriteEchoesOnlyWhatTheStoreChangedOrReactedWith)
{
    PluginParams store;
    ReactingListener reaction(store);
    RecordingListener mirror;
    store.addListener(&reaction);
    store.setHostMirror(&mirror);
    store.setFloatRange(F::bpm, 20.0f, 300.0f, 0.0f);
    using Write = PluginParams::ScopedHostWrite;

    {
        const Write write(store, Write::Bank::ints, I::fftWindowSize, 3);
        store.setInt(I::fftWindowSize, 3, false);
    }
    {
        const Write write(store, Write::Bank::floats, F::bpm, 500.0);
        store.setFloat(F::bpm, 500.0f, false);
    }
    {
        const Write write(store, Write::Bank::bools, B::barMode, 0.0);
        store.setBool(B::barMode, false, false);
    }

    const std::vector<Event> expected{{Event::Float, F::kaiserBeta, 3, 3, false},
                                      {Event::Bool, B::barMode, 1, 1, false},
                                      {Event::Float, F::bpm, 300, 300, false}};
    EXPECT_EQ(mirror.events, expected);
    EXPECT_FALSE(store.hasDueEchoes());
    store.setHostMirror(nullptr);
    store.removeListener(&reaction);
}
