#include <gtest/gtest.h>

#include "qel_common/base/PluginMessageThreadPoll.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// Runs the test's message loop (the test's main thread is the message thread) until done() holds
// or about five seconds have passed.
template <typename Done>
bool runMessageLoopUntil(Done&& done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}
} // namespace

// A poll made and stopped on a host's thread calls back on the message thread only, and once
// stop() has returned it never calls again and has let go of what its callback held.
TEST(PluginMessageThreadPoll, MadeOnAnotherThreadCallsOnTheMessageThreadUntilStopped)
{
    const auto messageThread = std::this_thread::get_id();
    std::atomic<int> calls{0}, callsOffTheMessageThread{0};
    auto token = std::make_shared<int>(0);
    std::unique_ptr<PluginMessageThreadPoll> poll;
    std::thread([&] {
        poll = std::make_unique<PluginMessageThreadPoll>(5, [&, token] {
            calls.fetch_add(1);
            if (std::this_thread::get_id() != messageThread)
                callsOffTheMessageThread.fetch_add(1);
        });
    }).join();
    EXPECT_TRUE(poll->isActive());
    ASSERT_TRUE(runMessageLoopUntil([&] { return calls.load() >= 3; }));
    EXPECT_EQ(callsOffTheMessageThread.load(), 0);

    std::thread([&] { poll->stop(); }).join();
    EXPECT_FALSE(poll->isActive());
    EXPECT_EQ(token.use_count(), 1) << "the callback's captures outlived stop()";
    const int callsAtStop = calls.load();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(calls.load(), callsAtStop);
    poll.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// stop() on another thread while the callback runs on the message thread waits for the callback
// to end: a host destroying the plug-in on its own thread must not free what the callback uses.
TEST(PluginMessageThreadPoll, StopOnAnotherThreadWaitsForARunningCallback)
{
    std::atomic<bool> entered{false}, stopCalled{false}, stopReturned{false}, stopReturnedInsideCallback{false};
    std::atomic<int> calls{0};
    PluginMessageThreadPoll poll(5, [&] {
        calls.fetch_add(1);
        entered.store(true);
        for (int i = 0; i < 5000 && !stopCalled.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Long enough for the other thread's stop() to reach the callback's gate.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (stopReturned.load())
            stopReturnedInsideCallback.store(true);
    });
    std::thread stopper([&] {
        while (!entered.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopCalled.store(true);
        poll.stop();
        stopReturned.store(true);
    });
    ASSERT_TRUE(runMessageLoopUntil([&] { return stopReturned.load(); }));
    stopper.join();
    EXPECT_FALSE(stopReturnedInsideCallback.load()) << "stop() returned while the callback ran";
    const int callsAtStop = calls.load();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(calls.load(), callsAtStop);
}

// The processor's poll takes the processor's lock, and the processor holds that lock around a
// file job whose progress window runs a nested message loop, in which the poll ticks again. The
// poll must not hold a lock of its own across its callback: with it, the two locks are taken in
// both orders on the message thread, which the thread build reports as a lock-order inversion.
TEST(PluginMessageThreadPoll, TicksInsideANestedLoopRunWhileTheOwnerHoldsItsLock)
{
    std::recursive_mutex ownerLock;
    std::atomic<int> calls{0};
    PluginMessageThreadPoll poll(5, [&] {
        std::lock_guard lock(ownerLock);
        calls.fetch_add(1);
    });
    ASSERT_TRUE(runMessageLoopUntil([&] { return calls.load() >= 1; }));
    {
        std::lock_guard lock(ownerLock);
        const int before = calls.load();
        EXPECT_TRUE(runMessageLoopUntil([&] { return calls.load() >= before + 2; }))
            << "the poll did not run inside the nested loop";
    }
    poll.stop();
}

// The owner goes away on the message thread while its poll's callback is further up the stack:
// the callback runs a nested message loop (a progress window's), and in it the poll is stopped and
// destroyed. The callback's return must not touch what stop() let go of (AddressSanitizer
// reports a heap-use-after-free there otherwise), and the poll never calls again.
TEST(PluginMessageThreadPoll, DestroyedInANestedLoopOfItsOwnCallback)
{
    std::unique_ptr<PluginMessageThreadPoll> poll;
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    poll = std::make_unique<PluginMessageThreadPoll>(5, [&] {
        if (calls.fetch_add(1) > 0)
            return;
        juce::MessageManager::callAsync([&] {
            poll.reset();
            destroyed.store(true);
        });
        runMessageLoopUntil([&] { return destroyed.load(); });
    });
    ASSERT_TRUE(runMessageLoopUntil([&] { return destroyed.load(); }));
    const int callsAfter = calls.load();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(calls.load(), callsAfter);
}
