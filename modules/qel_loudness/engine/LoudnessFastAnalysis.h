#pragma once

#include <cstdint>
#include <vector>

// How the whole-file analysis cuts a buffer into jobs. All positions are 64-bit sample indices:
// a file of more than 2^31 samples per channel must not wrap anywhere on the way.
//
// The buffer (length rounded up to a whole hop) is cut into segments of 30 s rounded up to a
// whole hop; each segment is one job. `warmup` (FFT size + hop, rounded up to a whole hop) is how
// far before a job's start a sliding analysis window would have to begin to be full at the job's
// first hop (the first job has nothing before it); the workers read every hop's window straight
// from the buffer, which holds those samples, so they need no warm-up hops.
struct LoudnessFastAnalysisPlan
{
    struct Job
    {
        std::int64_t start = 0;
        std::int64_t end = 0;
    };

    int hop = 0;
    int fftSize = 0;
    std::int64_t total = 0; // samples analysed: the length rounded up to a whole hop
    std::int64_t warmup = 0;
    std::int64_t segment = 0;
    std::vector<Job> jobs;

    // Samples of all jobs; the progress counter reaches it when every job has been analysed.
    std::int64_t queuedSamples() const;

    // hop at least 1, fftSize at least 1, length and rate at least 0 (below: nothing queued).
    static LoudnessFastAnalysisPlan make(std::int64_t length, double sampleRate, int hop, int fftSize);

    // Rounds n (>= 0) up to a multiple of step (>= 1).
    static std::int64_t roundUp(std::int64_t n, std::int64_t step);
};
