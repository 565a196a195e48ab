#pragma once

#include <mutex>

class LoudnessGlobals;
class LoudnessParams;

// The engine as its stores see it. The global settings, the channel arrangements and the preset
// and theme catalogues are bases of the engine (Loudness derives from them and from this); they
// sit below the engine and cannot include it, so they reach the engine that owns them only
// through this interface, which the engine implements. A store built on its own (tests, tools)
// has no owner and works without one.
//
// The engine's bases are built before its members: a store never calls its owner from its
// constructor or destructor.
class LoudnessStoreOwner
{
public:
    // The parameters that presets and range presets write and compare.
    virtual LoudnessParams& getParameterStore() = 0;
    // The global settings whose JSON stores hold the presets, themes and channel arrangements.
    virtual LoudnessGlobals& getGlobalSettings() = 0;
    // [any thread] Input channels of the last preparation (0 before the first).
    virtual int getPreparedInputCount() const noexcept = 0;
    // The lock the block path holds while it reads the channel flags (the engine's processMutex).
    // The caller holds none of the engine's locks.
    virtual std::unique_lock<std::mutex> lockBlockPath() = 0;
    // Returns once a pass over the spectrum history in progress has finished.
    virtual void waitForHistoryPass() const = 0;
    // Sets the source percentile range of a loudness type (13: the current one) and waits for the
    // passes in progress that use it.
    virtual void setSourcePercentileRange(int loudnessType, double low, double high) = 0;

protected:
    ~LoudnessStoreOwner() = default;
};
