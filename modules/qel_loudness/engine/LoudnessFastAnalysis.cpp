// The engine's whole-file analysis: the Source spectra of a loaded buffer, computed on one
// worker per hardware thread instead of in real time.
#include "qel_loudness/engine/LoudnessFastAnalysis.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

std::int64_t LoudnessFastAnalysisPlan::roundUp(std::int64_t n, std::int64_t step)
{
    return n % step == 0 ? n : n + (step - n % step);
}

std::int64_t LoudnessFastAnalysisPlan::queuedSamples() const
{
    std::int64_t n = 0;
    for (const Job& job : jobs)
        n += job.end - job.start;
    return n;
}

LoudnessFastAnalysisPlan LoudnessFastAnalysisPlan::make(std::int64_t length, double sampleRate, int hopSize, int fft)
{
    LoudnessFastAnalysisPlan plan;
    plan.hop = std::max(hopSize, 1);
    plan.fftSize = std::max(fft, 1);
    plan.total = roundUp(std::max<std::int64_t>(length, 0), plan.hop);
    plan.warmup = roundUp(std::int64_t{plan.fftSize} + plan.hop, plan.hop);
    const double thirtySeconds = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate * 30.0 : 0.0;
    plan.segment = std::max<std::int64_t>(roundUp(static_cast<std::int64_t>(std::min(thirtySeconds, 1e15)), plan.hop),
                                          plan.hop);
    for (std::int64_t start = 0; start < plan.total; start += plan.segment)
        plan.jobs.push_back({start, std::min(start + plan.segment, plan.total)});
    return plan;
}

namespace
{
using Clock = std::chrono::steady_clock;

// Workers yield to the audio thread and to the message thread: they run ten nice steps below
// the thread that starts them (on Linux the nice value is a per-thread attribute).
constexpr int workerNiceSteps = 10;

void lowerThisThreadsPriority()
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, tid, std::min(current + workerNiceSteps, 19));
}

// What one call shares between its caller and its workers; it lives on the caller's frame,
// which joins every worker before it returns.
struct FastRun
{
    FastRun(const juce::AudioBuffer<float>& b, Loudness& e) : buffer(b), engine(e) {}

    const juce::AudioBuffer<float>& buffer;
    Loudness& engine;
    LoudnessFastAnalysisPlan plan;
    int channels = 0;
    int windowType = 0;
    double kaiserBeta = 0.0;

    std::mutex queueMutex;
    std::deque<LoudnessFastAnalysisPlan::Job> queue;

    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> interrupted{false}; // the optimisation state left "analysing"
    std::atomic<bool> failed{false};
    std::atomic<std::int64_t> doneSamples{0};

    std::mutex finishMutex;
    std::condition_variable finishCondition;
    int finishedWorkers = 0;
};

// One worker's private result: per channel the sum of its hops' magnitude spectra.
struct WorkerSums
{
    std::vector<std::vector<float>> sums;
    std::int64_t hops = 0;
    int binCount = 0;
};

// The window of a hop is read straight from the buffer: after the hop at `index` the sliding
// window of the live analysis holds the N samples that end at index + hop (zeros before the
// buffer's start), and nothing at all (a zeroed window) when the hop runs past the buffer's end
// or the buffer lacks the channel. A zeroed window has a zero spectrum, so such a hop only
// counts. Reading the window in place replaces the sliding copy per hop; the warm-up that fills
// a sliding window before a job's first hop is not needed.
void analyseJobs(FastRun& run, WorkerSums& out)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto& plan = run.plan;
    PluginSpectrumFft fft;
    fft.configure(plan.fftSize, run.windowType, run.kaiserBeta);
    out.binCount = fft.getBinCount();
    out.sums.assign(static_cast<std::size_t>(run.channels),
                    std::vector<float>(static_cast<std::size_t>(out.binCount), 0.0f));
    if (out.binCount == 0)
    {
        run.failed = true;
        return;
    }
    // Hops whose window reaches before the buffer's start: the window is zero-padded here.
    std::vector<float> padded(static_cast<std::size_t>(plan.fftSize), 0.0f);

    const std::int64_t available = run.buffer.getNumSamples();
    const std::int64_t windowLength = plan.fftSize;
    const int bufferChannels = run.buffer.getNumChannels();
    while (!run.stop.load(std::memory_order_acquire))
    {
        LoudnessFastAnalysisPlan::Job job;
        {
            std::lock_guard lock(run.queueMutex);
            if (run.queue.empty())
                return;
            job = run.queue.front();
            run.queue.pop_front();
        }

        for (std::int64_t index = job.start; index < job.end; index += plan.hop)
        {
            if (run.engine.getOptimizationState() != LoudnessOptimizationState::analyzing)
            {
                run.interrupted = true;
                return;
            }
            if (run.cancelled.load(std::memory_order_relaxed))
                break;
            const std::int64_t windowEnd = index + plan.hop;
            if (windowEnd <= available)
            {
                const std::int64_t first = windowEnd - windowLength;
                for (int c = 0; c < run.channels && c < bufferChannels; ++c)
                {
                    const float* samples = run.buffer.getReadPointer(c);
                    const float* window = samples + first;
                    if (first < 0)
                    {
                        const auto lead = static_cast<std::size_t>(-first);
                        std::fill(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(lead), 0.0f);
                        std::copy(samples, samples + windowEnd, padded.begin() + static_cast<std::ptrdiff_t>(lead));
                        window = padded.data();
                    }
                    fft.addAnalysis(window, out.sums[static_cast<std::size_t>(c)].data());
                }
            }
            ++out.hops;
            run.doneSamples.fetch_add(plan.hop, std::memory_order_relaxed);
        }
    }
}

void workerMain(FastRun& run, WorkerSums& out, bool ownThread)
{
    if (ownThread)
        lowerThisThreadsPriority();
    try
    {
        if (run.engine.onFastAnalysisWorkerStart)
            run.engine.onFastAnalysisWorkerStart();
        analyseJobs(run, out);
    }
    catch (...)
    {
        run.failed = true;
    }
    {
        std::lock_guard lock(run.finishMutex);
        ++run.finishedWorkers;
    }
    run.finishCondition.notify_all();
}
} // namespace

bool Loudness::fastAnalyze(const juce::AudioBuffer<float>& buffer, const ProgressCallback& progress, int workers)
{
    setAnalyzing();

    FastRun run(buffer, *this);
    run.plan = LoudnessFastAnalysisPlan::make(buffer.getNumSamples(), getSampleRate(), getBlockSizeSamples(),
                                              LoudnessTimeQuantities::fftSize(*this));
    run.channels = std::max(processState.numInputs.load(), 0);
    run.windowType = getInt(PluginParamInt::fftWindowType);
    run.kaiserBeta = getFloat(PluginParamFloat::kaiserBeta);
    if (run.plan.jobs.empty() || run.channels == 0)
        return true;
    run.queue.assign(run.plan.jobs.begin(), run.plan.jobs.end());
    const std::int64_t queued = run.plan.queuedSamples();

    // One worker per hardware thread, never more than there are jobs.
    const int wanted = workers > 0 ? workers : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int count = static_cast<int>(std::min<std::int64_t>(wanted, static_cast<std::int64_t>(run.plan.jobs.size())));
    std::vector<WorkerSums> results(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int w = 0; w < count; ++w)
    {
        try
        {
            threads.emplace_back(workerMain, std::ref(run), std::ref(results[static_cast<std::size_t>(w)]), true);
        }
        catch (const std::system_error&)
        {
            break; // the workers that did start take every job
        }
    }
    if (threads.empty())
    {
        // No thread could be made: the caller does the work itself rather than wait for nobody.
        results.resize(1);
        workerMain(run, results[0], false);
    }

    // Poll every 10 ms until every worker has finished (the queue ran dry, or the optimisation
    // state left "analysing"), or the callback cancels.
    {
        std::unique_lock lock(run.finishMutex);
        const int started = static_cast<int>(std::max<std::size_t>(threads.size(), 1));
        while (run.finishedWorkers < started)
        {
            if (progress)
            {
                lock.unlock();
                const bool goOn = progress(static_cast<float>(run.doneSamples.load()) / static_cast<float>(queued));
                lock.lock();
                if (!goOn)
                {
                    run.cancelled = true;
                    break;
                }
            }
            run.finishCondition.wait_for(lock, std::chrono::milliseconds(10),
                                         [&] { return run.finishedWorkers >= started; });
        }
    }
    run.stop = true;
    for (auto& t : threads)
        t.join();

    // Nothing reaches the history unless every hop was analysed: a cancelled or interrupted run
    // leaves the engine's spectra as they were.
    if (run.cancelled || run.interrupted || run.failed || run.doneSamples.load() != queued)
        return false;

    // The history must still be laid out as the workers assumed (a re-preparation meanwhile
    // may have changed the FFT size or the channels): all or nothing.
    std::scoped_lock lock(analysisMutex, historyMutex);
    for (int c = 0; c < run.channels; ++c)
        for (const WorkerSums& r : results)
            if (r.hops > 0 && !history.acceptsSpectrumSum(c, 0, r.binCount))
                return false;
    for (const WorkerSums& r : results)
        if (r.hops > 0)
            for (int c = 0; c < run.channels; ++c)
                history.addSpectrumSum(c, 0, r.sums[static_cast<std::size_t>(c)].data(), r.binCount,
                                       static_cast<float>(r.hops));
    return true;
}
