#pragma once

#include "qel_common/params/PluginValueNames.h"

#include <atomic>

// Whether the host transport plays, as the processor's block entry sees it (the values are named
// in PlaybackStates, qel_common/params/PluginValueNames.h). A single atomic integer; the engine
// overrides setPlaybackState to announce real changes.
class PluginPlaybackState
{
public:
    virtual ~PluginPlaybackState() = default;

    virtual int getState() const { return state.load(std::memory_order_relaxed); }

    // [audio thread, every block] Routed through the overridable setter below.
    void setState(int newState) { setPlaybackState(newState); }

    virtual bool isPlaying() const { return PlaybackStates::isPlaying(getState()); }
    virtual bool isState3() const { return getState() == PlaybackStates::playingFile; }

protected:
    PluginPlaybackState() = default;

    // The base only stores the value; the engine notifies its listeners on a change.
    virtual void setPlaybackState(int newState) { exchangePlaybackState(newState); }

    int exchangePlaybackState(int newState) { return state.exchange(newState, std::memory_order_acq_rel); }

private:
    std::atomic<int> state{0};
};
