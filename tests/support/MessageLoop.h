#pragma once

// Running the message loop from a test, which stands where an application's loop would.
// [message thread]

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>

namespace testsupport
{
// The instrumented trees run the same checks many times slower (ThreadSanitizer, with Mesa's
// software rasteriser beside it); their scripts set QEL_TEST_TIME_SCALE (at least 1) so that a
// wait meant as "long enough for this to happen" still is. Counts and orders are never scaled.
inline int scaledMilliseconds(int milliseconds)
{
    static const double scale = [] {
        const char* text = std::getenv("QEL_TEST_TIME_SCALE");
        const double value = text != nullptr ? std::strtod(text, nullptr) : 1.0;
        return value > 1.0 && value <= 100.0 ? value : 1.0;
    }();
    return static_cast<int>(milliseconds * scale);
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
