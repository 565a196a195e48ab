// The optimiser: an offline pass over the loudness timeline that ranks every block of every
// selected type and channel among all blocks and writes the ranks back, and the operations that
// turn analysis results into the displayed distribution ranges.
#include "qel_loudness/engine/Loudness.h"
#include "qel_common/params/PluginValueNames.h"

#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/stats/LoudnessTimelineStatistics.h"
#include "qel_loudness/stats/LoudnessTypeRanges.h"

#include <chrono>
#include <future>
#include <thread>

// One run's shared state. It belongs to the run (the top task holds it through a shared
// pointer), not to the caller's frame: the default start does not wait.
struct Loudness::OptimizationTask
{
    Loudness* engine = nullptr;
    bool parallel = true;
    ProgressCallback progress;
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> progressCounter{0};

    LoudnessTimeline copy;
    LoudnessTimelineStatistics::RankWindow window;
    int chunk = 0;
};

namespace
{
// The types a run or a write-back visits: all twelve with "analyzeAll", else the current one.
std::vector<int> selectedTypes(const PluginParams& p)
{
    if (p.getBool(PluginParamBool::analyzeAll))
        return {LoudnessTimeline::typeOrder.begin(), LoudnessTimeline::typeOrder.end()};
    return {p.getInt(PluginParamInt::loudnessTypeV2)};
}

// Runs fn on a thread of its own; when no thread can be had, runs it here and returns an empty
// future, so no task is ever left waiting for a thread that never comes.
template <typename Fn>
std::future<void> launchOrRun(const Fn& fn)
{
    try
    {
        return std::async(std::launch::async, fn);
    }
    catch (const std::system_error&)
    {
        fn();
        return {};
    }
}
} // namespace

void Loudness::startOptimizing()
{
    startOptimizing(false, true, [](float) { return true; });
}

bool Loudness::startOptimizing(bool wait, bool parallel, ProgressCallback progress)
{
    waitForOptimization();
    setStopped();
    changeOptimizationState(optimizing);

    auto task = std::make_shared<OptimizationTask>();
    task->engine = this;
    task->parallel = parallel;
    task->progress = std::move(progress);

    std::shared_future<void> future;
    bool refused = false;
    {
        std::lock_guard lock(analysisMutex);
        try
        {
            optimizationFuture = std::async(std::launch::async, [task] { runOptimizationTask(*task); }).share();
            future = optimizationFuture;
        }
        catch (const std::system_error&)
        {
            refused = true;
        }
    }
    if (refused)
    {
        // No thread for the run: refused at once rather than left waiting (a deferred run would
        // only start when someone waits for it).
        changeOptimizationState(stopped);
        return false;
    }

    if (!wait)
        return true;
    future.wait();
    return !task->cancelled.load();
}

void Loudness::computePercentileRanks(OptimizationTask& task, int type, int channel, int start, int end) const
{
    const auto ranges = LoudnessTypeRanges::of(*this, type);
    LoudnessTimelineStatistics::percentileRanks(task.copy, LoudnessTypeRanges::resolve(*this, type), channel, start,
                                                end, task.window, ranges.sourceMin, ranges.sourceMax, task.cancelled,
                                                task.progressCounter);
}

void Loudness::rankPair(OptimizationTask& task, int type, int channel) const
{
    const int n = task.window.blocks;
    for (int start = 0; start < n;)
    {
        const int end = std::min(start + task.chunk, n);
        computePercentileRanks(task, type, channel, start, end);
        if (getOptimizationState() != optimizing)
            break;
        start = end;
    }
}

void Loudness::runOptimizationTask(OptimizationTask& task)
{
    const juce::ScopedNoDenormals noDenormals;
    Loudness& engine = *task.engine;
    {
        std::lock_guard lock(engine.analysisMutex);
        task.copy = engine.timeline;
    }
    task.window = LoudnessTimelineStatistics::rankWindow(task.copy.getBlockCount());
    task.chunk = task.window.width; // one chunk per pair: the window covers the whole timeline

    std::vector<std::future<void>> pairs;
    if (task.window.blocks > 0)
        for (const int type : selectedTypes(engine))
            for (int channel = 0; channel < task.copy.getChannelCount(type); ++channel)
            {
                if (task.parallel)
                    pairs.push_back(
                        launchOrRun([&task, &engine, type, channel] { engine.rankPair(task, type, channel); }));
                else
                    engine.rankPair(task, type, channel);
            }

    // Poll while ranking runs (at least once when there is any): the callback may cancel.
    if (!pairs.empty())
    {
        const double total = static_cast<double>(task.window.blocks) * static_cast<double>(pairs.size());
        bool running = true;
        while (running)
        {
            if (task.progress
                && !task.progress(static_cast<float>(static_cast<double>(task.progressCounter.load()) / total)))
                task.cancelled = true;
            running = false;
            for (auto& f : pairs)
                if (f.valid() && f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                    running = true;
            if (running)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int previous = -1;
    {
        std::lock_guard analysis(engine.analysisMutex);
        if (engine.getOptimizationState() != optimizing || task.cancelled.load())
            return; // interrupted or cancelled: the engine's timeline stays as it was
        std::lock_guard history(engine.historyMutex);
        const int n = task.window.blocks;
        for (const int type : selectedTypes(engine))
            for (int channel = 0; channel < task.copy.getChannelCount(type); ++channel)
                for (int block = 0; block < n; ++block)
                    if (const float* cell = task.copy.findCell(block, type, channel))
                        engine.timeline.setValues(block, type, channel, cell);
        task.progressCounter = 0;
        previous = engine.exchangeOptimizationState(resultsWritten);
    }
    // Announced once the locks are released: a listener may read the timeline it was told about.
    if (previous != resultsWritten)
        engine.listeners.call(
            [previous](LoudnessListener& l) { l.optimizationStateChanged(previous, resultsWritten); });
}

bool Loudness::mayDeriveRanges() const
{
    auto& settings = LoudnessDisplaySettings::get();
    bool fromPresets = false;
    {
        std::lock_guard lock(settings.mutex);
        fromPresets = settings.loadPresetRanges;
    }
    return !fromPresets && !LoudnessPresets<PresetType::preset>::getForcesLoadPresetRanges();
}

namespace
{
bool derivesRanges(int state)
{
    return state == LoudnessOptimizationState::stopped || state == LoudnessOptimizationState::optimizing;
}

void setDistributionRow(std::vector<LoudnessOptimizationState::RangeRow>& ranges,
                        std::vector<LoudnessOptimizationState::RangeRow>& centres, int type, float low, float high)
{
    const auto t = static_cast<std::size_t>(type);
    for (auto& row : ranges)
        row[t] = {low, high};
    for (auto& row : centres)
        row[t] = {(low + high) / 2.0f, high - low};
}
} // namespace

void Loudness::applyOptimizedRanges(int type, int channel)
{
    if (!mayDeriveRanges() || !derivesRanges(getOptimizationState()))
        return;
    std::lock_guard lock(analysisMutex);
    const int engineChannels = processState.numInputs.load(std::memory_order_relaxed);
    for (const int t : LoudnessTimeline::typeOrder)
    {
        if (type != LOUDNESS_TYPE_CURRENT && type != t)
            continue;
        std::vector<int> selected;
        if (channel == -1)
            for (int c = 0; c < (isChannelLinked(t) ? 1 : engineChannels); ++c)
                selected.push_back(c);
        else
            selected.push_back(channel);
        float low = defaultRangeMax;
        float high = defaultRangeMin;
        for (const int c : selected)
        {
            const bool hasRow = c >= 0 && static_cast<std::size_t>(c) < sourceRanges.size();
            const auto pair = hasRow ? sourceRanges[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)]
                                     : std::pair{defaultRangeMin, defaultRangeMax};
            low = std::min(low, pair.first);
            high = std::max(high, pair.second);
        }
        setDistributionRow(distributionRanges, distributionCentres, t, low, high);
    }
}

void Loudness::applyDistributionRanges(int type)
{
    if (!mayDeriveRanges() || !derivesRanges(getOptimizationState()))
        return;
    std::lock_guard lock(analysisMutex);
    for (const int t : LoudnessTimeline::typeOrder)
    {
        if (type != LOUDNESS_TYPE_CURRENT && type != t)
            continue;
        float low = 0.0f, high = 0.0f;
        if (referenceDistribution.getRange(t, t, &low, &high))
            setDistributionRow(distributionRanges, distributionCentres, t, low, high);
    }
}
