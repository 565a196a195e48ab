#pragma once

// Running the message loop from a test, which stands where an application's loop would.
// [message thread]

#include "support/TimeScale.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace testsupport
{
// Counts and orders are never scaled: only waits.
inline int scaledMilliseconds(int milliseconds)
{
    return static_cast<int>(milliseconds * timeScale());
}

// Dispatches messages for a while: long enough for what a change posts (async updates,
// commands, short timers) to run.
inline void dispatchMessages(int milliseconds = 40)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(scaledMilliseconds(milliseconds));
}

// Dispatches messages until done() or the time-out; false on time-out.
inline bool dispatchUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(scaledMilliseconds(timeoutMs));
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}
} // namespace testsupport
