#pragma once

#include <atomic>
#include <functional>
#include <memory>

// A callback polled on the message thread that any thread may start and stop. Real-time code
// leaves work for the message thread by setting an atomic and lets a poll pick it up: posting a
// message may allocate, setting a flag does not.
//
// A VST3 host on Linux builds and destroys the plug-in on a thread of its own while JUCE runs the
// message loop on another, so the poll cannot rely on being made or stopped on the message
// thread. juce::Timer::stopTimer is safe from any thread but does not wait for a callback that the
// timer thread has already handed to the message thread; stop() therefore also drops the callback
// and waits until no call of it is running, and a timer stopped off the message thread is deleted
// on the message thread, after any callback already picked for it; stopped on the message thread
// while its callback is further up the stack (a nested message loop), it is deleted when that
// callback returns. No lock of the poll is held
// while the callback runs, so the callback may take its owner's locks whatever the owner holds
// around a nested message loop.
class PluginMessageThreadPoll
{
public:
    // [any thread] Polls every intervalMs milliseconds when a message manager exists, whatever
    // thread this is; without one the callback never runs and isActive() is false. An exception
    // thrown by the callback ends that call only.
    PluginMessageThreadPoll(int intervalMs, std::function<void()> callback);
    // [any thread] stop().
    ~PluginMessageThreadPoll();

    PluginMessageThreadPoll(const PluginMessageThreadPoll&) = delete;
    PluginMessageThreadPoll& operator=(const PluginMessageThreadPoll&) = delete;

    // [any thread but never from inside the callback] Once this returns the callback is not
    // running and never runs again; the objects it captured are destroyed. Waits for a running
    // callback to finish.
    void stop();

    // [any thread] True from construction with a message manager until stop().
    bool isActive() const noexcept { return active.load(std::memory_order_acquire); }

private:
    struct Timer;
    // Shared so that a timer stopped off the message thread can be handed to the message thread
    // for deletion. Created and released only by the constructor and stop().
    std::shared_ptr<Timer> timer;
    std::atomic<bool> active{false};
};
