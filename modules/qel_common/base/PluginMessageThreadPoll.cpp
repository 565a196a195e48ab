#include "qel_common/base/PluginMessageThreadPoll.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <mutex>

struct PluginMessageThreadPoll::Timer : juce::Timer, std::enable_shared_from_this<PluginMessageThreadPoll::Timer>
{
    explicit Timer(std::function<void()> c) : callback(std::make_shared<const std::function<void()>>(std::move(c))) {}
    ~Timer() override { stopTimer(); }

    // The callback runs outside the gate: it takes its owner's locks, and its owner may hold those
    // around a nested message loop (a file job's progress window) in which this timer ticks again.
    // Held across the call, the gate and the owner's lock would be taken in both orders.
    //
    // The callback may run a nested message loop in which the poll is stopped on this thread, and
    // stop() lets go of the timer then: the timer keeps itself alive until this call has left its
    // members, and goes when it returns (JUCE allows a timer to be deleted in its own callback).
    void timerCallback() override
    {
        const auto self = weak_from_this().lock();
        if (self == nullptr)
            return;
        std::shared_ptr<const std::function<void()>> held;
        {
            std::lock_guard lock(gate);
            if (callback == nullptr)
                return;
            held = callback;
            ++runningCalls;
        }
        // Nothing may unwind into the message loop; the next tick tries again.
        try
        {
            (*held)();
        }
        catch (...)
        {
            jassertfalse;
        }
        // Released before the count drops: once detach() sees no call running, its own reference
        // is the last and the captures go with it.
        held.reset();
        std::lock_guard lock(gate);
        --runningCalls;
        callEnded.notify_all();
    }

    // [any thread but inside a callback] After this returns no callback runs, and none is running
    // on another thread.
    void detach()
    {
        stopTimer();
        std::shared_ptr<const std::function<void()>> dropped;
        std::unique_lock lock(gate);
        dropped.swap(callback);
        // On the message thread a running call can only be further up this thread's stack (a
        // nested message loop); waiting for it would never end, and it holds its own reference.
        if (!juce::MessageManager::existsAndIsCurrentThread())
            callEnded.wait(lock, [this] { return runningCalls == 0; });
        lock.unlock();
    }

    std::mutex gate;
    std::condition_variable callEnded;
    std::shared_ptr<const std::function<void()>> callback; // under gate
    int runningCalls = 0;                                  // under gate
};

PluginMessageThreadPoll::PluginMessageThreadPoll(int intervalMs, std::function<void()> callback)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    timer = std::make_shared<Timer>(std::move(callback));
    timer->startTimer(intervalMs);
    active.store(true, std::memory_order_release);
}

PluginMessageThreadPoll::~PluginMessageThreadPoll()
{
    stop();
}

void PluginMessageThreadPoll::stop()
{
    if (timer == nullptr)
        return;
    active.store(false, std::memory_order_release);
    timer->detach();
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && !messageManager->isThisTheMessageThread())
    {
        // The timer thread may still hold the object for a callback that now finds nothing to
        // do; the message thread deletes it after that. Without a running message loop the
        // message is dropped at shutdown and the object goes with it.
        juce::MessageManager::callAsync([held = std::move(timer)] {});
    }
    timer.reset();
}
