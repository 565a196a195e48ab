#include "qel_common/base/PluginMessageThreadPoll.h"

#include <juce_events/juce_events.h>

#include <mutex>

struct PluginMessageThreadPoll::Timer : juce::Timer
{
    explicit Timer(std::function<void()> c) : callback(std::move(c)) {}
    ~Timer() override { stopTimer(); }

    void timerCallback() override
    {
        std::lock_guard lock(gate);
        if (!callback)
            return;
        // Nothing may unwind into the message loop; the next tick tries again.
        try
        {
            callback();
        }
        catch (...)
        {
            jassertfalse;
        }
    }

    // [any thread but inside a callback] After this returns no callback runs.
    void detach()
    {
        stopTimer();
        std::function<void()> dropped;
        {
            std::lock_guard lock(gate);
            dropped.swap(callback);
        }
    }

    std::mutex gate;
    std::function<void()> callback; // under gate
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
