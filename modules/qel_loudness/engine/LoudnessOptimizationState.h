#pragma once

#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/timeline/LoudnessRangeRows.h"

#include <atomic>
#include <vector>

// Whether a whole-file analysis or an optimisation is in progress or has finished (the values
// are named in OptimizationStates, qel_common/params/PluginValueNames.h). The base stores values without telling anyone; the engine overrides the operations to wait
// for its tasks and to announce every change to its listeners.
class LoudnessOptimizationState
{
public:
    using enum OptimizationStates::Value;

    static constexpr int numLoudnessTypes = LoudnessTypes::count;
    static constexpr float defaultRangeMin = LoudnessRangeRows::defaultMinimum;
    static constexpr float defaultRangeMax = LoudnessRangeRows::defaultMaximum;

    // The per-channel rows below (see LoudnessRangeRows for their layout and operations).
    using RangeRow = LoudnessRangeRows::Row;

    virtual ~LoudnessOptimizationState() = default;

    virtual int getState() const { return state.load(std::memory_order_acquire); }
    void setState(int newState) { setOptimizationState(newState); }

    void setReserved() { setOptimizationState(reserved); }
    void setIdle() { setOptimizationState(idle); }
    void setAnalyzing() { setOptimizationState(analyzing); }
    void setStopped() { setOptimizationState(stopped); }
    void setResultsWritten() { setOptimizationState(resultsWritten); }

    virtual void clearOptimization() { setOptimizationState(idle); }
    virtual void startOptimizing() { setOptimizationState(optimizing); }
    virtual void waitForOptimization() { setOptimizationState(stopped); }
    virtual void stopOptimizing() { setOptimizationState(stopped); }

    // [message thread, under the engine's process mutex] One row per channel; new rows read
    // (-160, 40) for every type, surplus rows are dropped.
    void resize(int channels);

    static RangeRow defaultRow() { return LoudnessRangeRows::defaultRow(); }

    std::vector<RangeRow> sourceRanges;
    std::vector<RangeRow> distributionRanges;
    std::vector<RangeRow> distributionCentres;

protected:
    LoudnessOptimizationState() = default;

    virtual void setOptimizationState(int newState) { exchangeOptimizationState(newState); }

    int exchangeOptimizationState(int newState) { return state.exchange(newState, std::memory_order_acq_rel); }

private:
    std::atomic<int> state{idle};
};
