#pragma once

#include <array>
#include <atomic>
#include <utility>
#include <vector>

// Whether a whole-file analysis or an optimisation is in progress or has finished:
//   0 idle (no results kept), 1 reserved (settable, no meaning), 2 whole-file analysis running,
//   3 stopped / finished, 4 optimisation tasks running, 5 results written into the timeline.
// The optimiser and the fast analysis poll the value without a lock (4 and 2 let them go on).
// The base stores values without telling anyone; the engine overrides the operations to wait
// for its tasks and to announce every change to its listeners.
class LoudnessOptimizationState
{
public:
    enum : int
    {
        idle = 0,
        reserved = 1,
        analyzing = 2,
        stopped = 3,
        optimizing = 4,
        resultsWritten = 5
    };

    static constexpr int numLoudnessTypes = 12;
    static constexpr float defaultRangeMin = -160.0f;
    static constexpr float defaultRangeMax = 40.0f;

    // One pair per loudness type 0-11: (minimum, maximum) or, for the centres, (centre, width).
    using RangeRow = std::array<std::pair<float, float>, numLoudnessTypes>;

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

    static RangeRow defaultRow();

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
