#pragma once

// What every benchmark executable shares: Google Benchmark's console table, the medians of the
// cases run with repetitions kept for a summary, and main(), which prints the summary after the
// last case. A benchmark registers its cases as usual and, when it prints figures of its own
// (ratios against the reference measured in the same run), one BenchSummary.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The console table as usual, and the median run of every case run with repetitions, named as
// the table names the case without its aggregate: "function" or "function/args".
class BenchReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // The median run of a case, or nullptr when none was reported.
    const Run* findMedian(const std::string& name) const;
    const std::map<std::string, Run>& getMedians() const noexcept { return medians; }

private:
    std::map<std::string, Run> medians;
};

// The figures a benchmark prints after its last case from the reporter's medians; one object of
// this type at namespace scope, at most one per executable.
struct BenchSummary
{
    explicit BenchSummary(std::function<void(const BenchReporter&)> print);
};

using BenchClock = std::chrono::steady_clock;

inline double secondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// The middle value (the upper one of an even count); 0 for none.
double medianOf(std::vector<double> values);
