#include "qel_common/processor/PluginFileJobUi.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

bool PluginFileJobProgress::runOnMessageThread(const std::function<void()>& action)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr)
        return false;
    if (messages->isThisTheMessageThread())
    {
        action();
        return true;
    }

    // Shared with the posted message, which may outlive this call when it is given up.
    struct Call
    {
        enum class Stage
        {
            waiting,
            running,
            done,
            givenUp
        };
        std::mutex lock;
        std::condition_variable changed;
        Stage stage = Stage::waiting;
        const std::function<void()>* action = nullptr;
        std::exception_ptr thrown;
    };
    auto call = std::make_shared<Call>();
    call->action = &action;
    const bool posted = juce::MessageManager::callAsync([call] {
        {
            const std::lock_guard guard(call->lock);
            if (call->stage != Call::Stage::waiting)
                return;
            call->stage = Call::Stage::running;
        }
        try
        {
            (*call->action)();
        }
        catch (...)
        {
            call->thrown = std::current_exception();
        }
        {
            const std::lock_guard guard(call->lock);
            call->stage = Call::Stage::done;
        }
        call->changed.notify_all();
    });
    // After a quit nothing is posted any more.
    if (!posted)
        return false;

    std::unique_lock guard(call->lock);
    while (call->stage != Call::Stage::done)
    {
        if (call->stage == Call::Stage::waiting && (threadShouldExit() || messages->hasStopMessageBeenSent()))
        {
            call->stage = Call::Stage::givenUp;
            return false;
        }
        call->changed.wait_for(guard, std::chrono::milliseconds(5));
    }
    if (call->thrown != nullptr)
        std::rethrow_exception(call->thrown);
    return true;
}
