/*
 * Runs the registered benchmarks through a reporter that keeps each median run, then passes that
 * reporter to the stored summary function, if one was set. A BenchSummary at namespace scope
 * stores the function before main starts, and a later one would replace it.
 */
#include "BenchReport.h"

#include <algorithm>

namespace
{
std::function<void(const BenchReporter&)>& summary()
{
    // Function-local, so it is constructed on first use even when a BenchSummary in another source
    // file is initialised first.
    static std::function<void(const BenchReporter&)> print;
    return print;
}
} // namespace

void BenchReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const auto& run : runs)
        if (run.aggregate_name == "median")
        {
            // The full run name would also carry settings such as iterations and repeats; this
            // shorter key lets a summary look a case up by its plain name.
            const auto& name = run.run_name;
            medians[name.args.empty() ? name.function_name : name.function_name + "/" + name.args] = run;
        }
    ConsoleReporter::ReportRuns(runs);
}

const BenchReporter::Run* BenchReporter::findMedian(const std::string& name) const
{
    const auto found = medians.find(name);
    return found != medians.end() ? &found->second : nullptr;
}

BenchSummary::BenchSummary(std::function<void(const BenchReporter&)> print)
{
    summary() = std::move(print);
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (summary())
        summary()(reporter);
    benchmark::Shutdown();
    return 0;
}
