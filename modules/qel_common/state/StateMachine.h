#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

// A small state machine over an enumeration whose value 0 is the idle state (the audio file's
// load state, the player's fade state, the update check). Setting a state that differs from the
// current one stores it and tells every listener (old, new); resetState returns to 0 the same way.
//
// Listeners run on the thread that changes the state, with the machine's mutex held: a hook may
// read the state (an atomic load) but must not set it or change the listener list.
template <typename State>
class StateMachine
{
public:
    class StateMachineListener
    {
    public:
        virtual ~StateMachineListener() = default;
        virtual void stateChanged(State /*oldState*/, State /*newState*/) {}
    };

    StateMachine() = default;
    virtual ~StateMachine() = default;

    State getState() const { return state.load(std::memory_order_acquire); }

    // [any thread] Returns true when the state changed (and the listeners were told).
    bool setState(State newState)
    {
        std::lock_guard lock(mutex);
        const State old = state.load(std::memory_order_relaxed);
        if (old == newState)
            return false;
        state.store(newState, std::memory_order_release);
        for (auto* l : listeners)
            l->stateChanged(old, newState);
        return true;
    }

    // [any thread] Back to state 0; listeners hear (old, 0) when the state was not 0.
    bool resetState() { return setState(State{}); }

    // Listeners are not owned; a listener added twice hears every change twice.
    void addStateListener(StateMachineListener* l)
    {
        std::lock_guard lock(mutex);
        listeners.push_back(l);
    }

    // Removes every entry of the listener; unknown listeners leave the list unchanged.
    void removeStateListener(StateMachineListener* l)
    {
        std::lock_guard lock(mutex);
        listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
    }

private:
    std::mutex mutex;
    std::atomic<State> state{State{}};
    std::vector<StateMachineListener*> listeners;

    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;
};
