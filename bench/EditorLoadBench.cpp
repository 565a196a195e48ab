// What a user waits for when a long file is dropped on the standalone application's editor, each
// stage against ffmpeg decoding the same file in the same run. The real application runs on a
// (virtual) screen, its window, editor, display and progress box included:
//     xvfb-run -a build/bench/EditorLoadBench
// and beside one busy process per core (stress-ng, started and stopped by the benchmark):
//     QEL_BENCH_STRESS=1 xvfb-run -a build/bench/EditorLoadBench
// One file only: --benchmark_filter=mp3 (or wav); QEL_BENCH_REPETITIONS=5 for five runs of each
// instead of three.
//
// Two files, made at the start of the run in the temporary folder and removed at its end:
//   mp3 : 25 minutes of 44.1 kHz stereo, a 128 kbit/s CBR MP3 made by lame -t (no Xing frame, so
//         nothing declares its length) from ten seconds of a tone over noise, joined with cat;
//   wav : 3 hours of 48 kHz stereo 16-bit PCM (2 GB; 4 GB of samples once loaded).
//
// Each repetition drops the file on the editor and runs the message loop as the application does,
// then runs ffmpeg on the same file, so that both see the same machine. Stages:
//   read     : from the drop to the switch-over (the load's job opens the file, reads it whole
//              behind the progress box, and the new file replaces the loaded one): the moment the
//              first analysis worker starts;
//   analysis : from there to the end of the load ("analyzing spectrum ...", then the player
//              started for the file);
//   ffmpeg   : ffmpeg decoding the file to 32-bit floats into /dev/null (a process; its start-up
//              is a few milliseconds).
// The file is closed between repetitions; the large-file question is answered beforehand (it is
// the user's time, not the load's). Peak memory is the rise of the process's resident high-water
// mark (reset before each drop) over its resident set at the drop, against the bytes of the
// samples the loaded file holds. The process's system and user CPU time and page faults during the
// read (every thread of it) show what the kernel did for the read. Every run is printed (the first
// of a process is its first load, as a user's is), then the medians; the load average at the
// start and at the end.

#include "BenchHome.h"
#include "BenchProcess.h"
#include "BenchReport.h"
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"
#include "support/LongAudioFiles.h"
#include "support/StandaloneProcess.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

namespace
{
// This process runs as the standalone application does, set before main: JUCE then installs its X
// error handlers (a bare X server lacks atoms that windows set) and the processor takes the
// standalone bus layout.
const bool runsAsStandaloneApplication = [] {
    juce::JUCEApplicationBase::createInstance = &testsupport::noApplication;
    return true;
}();

constexpr double megabyte = 1024.0 * 1024.0;
// QEL_BENCH_REPETITIONS sets another count.
const int repetitions = [] {
    const char* given = std::getenv("QEL_BENCH_REPETITIONS");
    return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 3;
}();

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One busy process per core for the whole run when QEL_BENCH_STRESS is set.
struct Stress
{
    Stress()
    {
        if (std::getenv("QEL_BENCH_STRESS") == nullptr)
            return;
        pid = spawnQuietly({"stress-ng", "--cpu", std::to_string(std::thread::hardware_concurrency())});
        if (pid < 0)
            std::fprintf(stderr, "stress-ng could not be started (scripts/setup installs it)\n");
        else
            sleep(2); // its workers are up
    }
    ~Stress()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Stress(const Stress&) = delete;
    Stress& operator=(const Stress&) = delete;
    pid_t pid = -1;
};

// The two files, made once per process and removed at its end; a file is empty when its tool
// failed.
struct Files
{
    Files()
    {
        folder.createDirectory();
        if (!testsupport::makeJoinedMp3(folder, mp3, 25 * 60))
            mp3.deleteFile();
        if (!testsupport::writeLongWav(wav, 48000.0, 2, 3.0 * 3600.0))
            wav.deleteFile();
    }
    ~Files() { folder.deleteRecursively(); }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("qel-editor-load-bench", "", false);
    juce::File mp3 = folder.getChildFile("podcast.mp3");
    juce::File wav = folder.getChildFile("three hours.wav");
};

// The application with its window, made once: its settings in a temporary home.
struct Application
{
    Application()
    {
        const juce::ArgumentList none{juce::String(), juce::StringArray()};
        if (!app.openMainWindow(none).wasOk())
            return;
        app.showMainWindow(none);
        // A user drops a file on an editor that has been on the screen a while: its first frames
        // (textures, fonts) are drawn before.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2000);
        processor = dynamic_cast<LoudnessAudioProcessor*>(app.getProcessor());
        if (processor != nullptr)
            target = dynamic_cast<juce::FileDragAndDropTarget*>(processor->getActiveEditor());
    }
    ~Application() { app.shutdown(); }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    LoudnessStandaloneFilterApp app;
    LoudnessAudioProcessor* processor = nullptr;
    juce::FileDragAndDropTarget* target = nullptr;
};

Application& application()
{
    static Application made;
    return made;
}

const Files& files()
{
    static const Files made;
    return made;
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

struct Usage
{
    BenchClock::time_point when;
    rusage use{};
    static Usage now()
    {
        Usage u;
        u.when = BenchClock::now();
        getrusage(RUSAGE_SELF, &u.use);
        return u;
    }
};

struct Load
{
    double readSeconds = 0.0, analysisSeconds = 0.0;
    double readSystemSeconds = 0.0, readUserSeconds = 0.0, readFaults = 0.0;
    double peakBytes = 0.0, sampleBytes = 0.0;
    double ffmpegSeconds = 0.0, ffmpegPeakBytes = 0.0;
    bool loaded = false;
};

// Every run of each case, in order, for the summary.
std::map<std::string, std::vector<Load>>& runsOf()
{
    static std::map<std::string, std::vector<Load>> runs;
    return runs;
}

// Drops the file on the editor and runs the message loop until the load has ended.
Load dropAndWait(Application& a, const juce::File& file)
{
    Load result;
    auto& audioFile = a.processor->getAudioFile();
    auto& engine = a.processor->getEngine();
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = statusKilobytes("VmRSS:");

    // Set by the first analysis worker; read once the load has joined the workers.
    std::atomic<bool> analysing{false};
    Usage switchOver;
    engine.onFastAnalysisWorkerStart = [&] {
        if (!analysing.exchange(true))
            switchOver = Usage::now();
    };
    const Usage dropped = Usage::now();
    a.target->filesDropped(juce::StringArray(file.getFullPathName()), 20, 20);
    auto* messages = juce::MessageManager::getInstance();
    bool started = false;
    while (true)
    {
        messages->runDispatchLoopUntil(1);
        started = started || a.processor->isFileJobRunning() || audioFile.getState() != AudioFileState::none;
        if (started && !a.processor->isFileJobRunning())
            break;
    }
    const Usage ended = Usage::now();
    engine.onFastAnalysisWorkerStart = nullptr;

    result.loaded = analysing && audioFile.getState() == AudioFileState::ready;
    if (!result.loaded)
        return result;
    result.readSeconds = std::chrono::duration<double>(switchOver.when - dropped.when).count();
    result.analysisSeconds = std::chrono::duration<double>(ended.when - switchOver.when).count();
    result.readSystemSeconds = seconds(switchOver.use.ru_stime) - seconds(dropped.use.ru_stime);
    result.readUserSeconds = seconds(switchOver.use.ru_utime) - seconds(dropped.use.ru_utime);
    result.readFaults = static_cast<double>(switchOver.use.ru_minflt - dropped.use.ru_minflt);
    result.peakBytes = static_cast<double>(statusKilobytes("VmHWM:") - before) * 1024.0;
    result.sampleBytes = static_cast<double>(audioFile.sampleBytes());
    return result;
}

void editorLoad(benchmark::State& state, const juce::File Files::*which, const char* name)
{
    const juce::File& file = files().*which;
    auto& a = application();
    static const Stress stress;
    if (file.getSize() == 0)
    {
        state.SkipWithError("the file could not be made (lame missing?)");
        return;
    }
    if (a.target == nullptr)
    {
        state.SkipWithError("the application's window did not open (run under xvfb-run -a)");
        return;
    }
    a.processor->getAudioFile().confirmAboveBytes = std::numeric_limits<juce::int64>::max() / 2;
    auto& runs = runsOf()[name];
    for (auto _ : state)
    {
        a.processor->closeAudioFile();
        Load load = dropAndWait(a, file);
        if (!load.loaded)
        {
            // Kept: the error is referred to until the table is printed.
            static std::string why;
            why = ("the editor did not load the file: " + a.processor->getAudioFile().getLastStatus()).toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        a.processor->closeAudioFile();
        const auto start = BenchClock::now();
        long ffmpegPeakKb = 0;
        if (runQuietly({"ffmpeg", "-nostdin", "-v", "error", "-i", file.getFullPathName().toStdString(), "-f", "f32le",
                        "-y", "/dev/null"},
                       &ffmpegPeakKb)
            != 0)
        {
            state.SkipWithError("ffmpeg could not decode the file");
            return;
        }
        load.ffmpegSeconds = secondsSince(start);
        load.ffmpegPeakBytes = static_cast<double>(ffmpegPeakKb) * 1024.0;
        state.SetIterationTime(load.readSeconds + load.analysisSeconds);
        state.counters["readS"] = load.readSeconds;
        state.counters["analysisS"] = load.analysisSeconds;
        state.counters["ffmpegS"] = load.ffmpegSeconds;
        state.counters["readRatio"] = load.readSeconds / load.ffmpegSeconds;
        state.counters["peakRatio"] = load.peakBytes / load.sampleBytes;
        runs.push_back(load);
    }
}

const std::string loadAtStart = loadAverage();

BENCHMARK_CAPTURE(editorLoad, mp3, &Files::mp3, "mp3")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->UseManualTime();
BENCHMARK_CAPTURE(editorLoad, wav, &Files::wav, "wav")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->UseManualTime();

double median(const std::vector<Load>& runs, double Load::*field)
{
    std::vector<double> values;
    for (const auto& run : runs)
        values.push_back(run.*field);
    return medianOf(values);
}

const BenchSummary summary([](const BenchReporter&) {
    std::printf("\nThe editor's load of a long file, each stage against ffmpeg's decode of the same file%s\n",
                std::getenv("QEL_BENCH_STRESS") != nullptr ? ", beside stress-ng --cpu <cores>" : "");
    std::printf("load average at the start %s, at the end %s (%u cores)\n", loadAtStart.c_str(), loadAverage().c_str(),
                std::thread::hardware_concurrency());
    const struct
    {
        const char* name;
        const char* what;
    } rows[] = {{"mp3", "25-min 44.1 kHz stereo MP3 without a Xing frame"}, {"wav", "3-hour 48 kHz stereo 16-bit WAV"}};
    for (const auto& row : rows)
    {
        const auto found = runsOf().find(row.name);
        if (found == runsOf().end() || found->second.empty())
            continue;
        const auto& runs = found->second;
        std::printf("\n%s: each run, read (drop to switch-over) and analysis against ffmpeg to f32\n", row.what);
        for (const auto& r : runs)
            std::printf("  read %7.3f s (%.2f)  analysis %7.3f s (%.2f)  ffmpeg %6.3f s  | read's CPU: system %.2f s, "
                        "user %.2f s, %.0f page faults | peak %.1f MB for %.1f MB of samples (%.3f)\n",
                        r.readSeconds, r.readSeconds / r.ffmpegSeconds, r.analysisSeconds,
                        r.analysisSeconds / r.ffmpegSeconds, r.ffmpegSeconds, r.readSystemSeconds, r.readUserSeconds,
                        r.readFaults, r.peakBytes / megabyte, r.sampleBytes / megabyte, r.peakBytes / r.sampleBytes);
        const double ffmpegSeconds = median(runs, &Load::ffmpegSeconds);
        const double read = median(runs, &Load::readSeconds);
        const double analysis = median(runs, &Load::analysisSeconds);
        double worstRead = 0.0, worstPeak = 0.0;
        for (const auto& r : runs)
        {
            worstRead = std::max(worstRead, r.readSeconds / r.ffmpegSeconds);
            worstPeak = std::max(worstPeak, r.peakBytes / r.sampleBytes);
        }
        std::printf("  medians: read %.3f s, analysis %.3f s, ffmpeg %.3f s; read / ffmpeg %.2f (slowest run %.2f), "
                    "analysis / ffmpeg %.2f; peak / samples %.3f (largest %.3f; ffmpeg's peak %.1f MB)\n",
                    read, analysis, ffmpegSeconds, read / ffmpegSeconds, worstRead, analysis / ffmpegSeconds,
                    median(runs, &Load::peakBytes) / median(runs, &Load::sampleBytes), worstPeak,
                    median(runs, &Load::ffmpegPeakBytes) / megabyte);
    }
});
} // namespace
