#pragma once

#include "qel_common/params/PluginReaderWriterLock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <list>
#include <optional>
#include <mutex>
#include <shared_mutex>

// The engine's notification interface. Every hook has an empty body, so an implementer
// overrides only what it needs. Hooks run synchronously on the thread that caused the event
// (playbackStateChanged also on the audio thread: it must not block), in list order, under the
// engine's listener read lock: a hook may call back into the engine but must not add or remove
// listeners of the same engine.
class LoudnessListener
{
public:
    virtual ~LoudnessListener() = default;

    virtual void aboutToReset(bool /*all*/, bool /*blockSize*/, bool /*noUndo*/) {}
    virtual void resetFinished(bool /*all*/, bool /*blockSize*/, bool /*noUndo*/) {}
    virtual void channelLayoutChanged(const std::optional<juce::AudioChannelSet>& /*hostLayout*/) {}
    virtual void latencyChanged(int /*samples*/) {}
    virtual void refreshRequested() {}
    virtual void rebuildRequested() {}
    virtual void prepared(int /*numInputs*/, int /*numOutputs*/, bool /*force*/, double /*sampleRate*/) {}
    virtual void optimizationStateChanged(int /*oldState*/, int /*newState*/) {}
    virtual void playbackStateChanged(int /*oldState*/, int /*newState*/) {}
};

// The engine's listener list: not owned pointers in insertion order (duplicates allowed),
// changed under the exclusive lock, walked under the shared lock. A shared lock that reports
// EAGAIN is retried; a thread that already holds the lock exclusively gets std::system_error
// (EDEADLK) instead of hanging, the rule for every observer list of the module.
class LoudnessListenerList
{
public:
    // [message thread] Appends the pointer; a listener added twice hears everything twice.
    void add(LoudnessListener* listener)
    {
        std::unique_lock lock(listenerLock);
        listeners.push_back(listener);
    }

    // [message thread] Unlinks every entry equal to the pointer; the nodes are freed after the
    // lock is released. An unknown pointer leaves the list unchanged.
    void remove(LoudnessListener* listener)
    {
        std::list<LoudnessListener*> unlinked;
        {
            std::unique_lock lock(listenerLock);
            for (auto it = listeners.begin(); it != listeners.end();)
            {
                auto next = std::next(it);
                if (*it == listener)
                    unlinked.splice(unlinked.end(), listeners, it);
                it = next;
            }
        }
    }

    // Calls fn(listener) on every entry in list order under the shared lock. An exception from
    // a listener releases the lock and propagates; the remaining listeners are not called.
    template <typename Fn>
    void call(Fn&& fn) const
    {
        std::shared_lock lock(listenerLock);
        for (auto* l : listeners)
            fn(*l);
    }

    size_t size() const
    {
        std::shared_lock lock(listenerLock);
        return listeners.size();
    }

    bool contains(const LoudnessListener* listener) const
    {
        std::shared_lock lock(listenerLock);
        return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
    }

private:
    mutable PluginReaderWriterLock listenerLock;
    std::list<LoudnessListener*> listeners;
};
