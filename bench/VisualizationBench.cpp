// Cost of one display frame at 1024 x 576 on the render thread, against an empty frame (a clear)
// measured in the same run on the same context. Runs the product's editor on a (virtual) screen:
//     xvfb-run -a build/bench/VisualizationBench
// With Mesa's llvmpipe the GPU work is CPU work: besides the render thread's own CPU time the
// table shows the whole process's CPU time per frame, which includes llvmpipe's rasterizer
// threads. Audio for 1/60 s is processed on the render thread before each frame (not timed), so
// every frame delivers and draws fresh spectra: a sweep on the input, pink noise on the
// side-chain. The share is of one core at 60 frames per second.
//
// The pass table times the same frames again with every pass finishing its own drawing
// (glFinish) and shows each pass's process CPU per frame beside the empty frame's. The idle row
// leaves the editor open for 5 s with no new audio and counts the frames drawn and the process
// CPU they and the editor's timers cost.
//
// The playing rows run the editor as a user sees it while a file plays: audio processed at
// real-time pace on its own thread for 10 s, the file's row and the peak meter on screen, the
// message loop an application's. They print the frames the display's scheduler asked for and
// the frames drawn (goal: never more drawn than asked for), process CPU per second and the share
// of the wall time in which frames held the message thread (JUCE 7 holds it for a whole frame
// that paints the widgets; goal at 1600 x 900: under 25 %). The last row opens the editor on an
// instance that was never prepared, as a host may before any audio, and counts what the idle
// editor costs the host: the message thread's wake-ups and the process CPU, beside the same
// process without the editor. Run on a screen large enough for 1600 x 900:
//     xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/VisualizationBench

#include "audiofile/AudioFileFixtures.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "support/DisplayRig.h"
#include "support/Signals.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string_view>
#include <cstdio>
#include <ctime>
#include <vector>

namespace juce
{
// JUCE's own step of an application's message loop (declared in its message manager's source):
// dispatches one message, waiting for it when none is pending.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double wallSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 1.0e-3;
}

struct Cost
{
    double wall = 0.0, thread = 0.0, process = 0.0; // seconds per frame (medians for wall)
};

// Runs `frames` frames of `draw` on the render thread, each followed by glFinish so the
// rasterizer's work counts in the frame that caused it.
Cost measure(DisplayRig& rig, int frames, bool feedAudio, const std::function<void()>& draw)
{
    Cost cost;
    std::vector<double> walls;
    double threadTotal = 0.0, processTotal = 0.0;
    double audioDebt = 0.0;
    rig.frame().getContext().executeOnGLThread(
        [&](juce::OpenGLContext&) {
            for (int i = 0; i < frames; ++i)
            {
                if (feedAudio)
                {
                    audioDebt += DisplayRig::sampleRate / 60.0;
                    while (audioDebt >= DisplayRig::blockSize)
                    {
                        rig.processNextBlock();
                        audioDebt -= DisplayRig::blockSize;
                    }
                }
                const double w0 = wallSeconds(), t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID),
                             p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
                draw();
                juce::gl::glFinish();
                walls.push_back(wallSeconds() - w0);
                threadTotal += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
                processTotal += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
            }
        },
        true);
    std::sort(walls.begin(), walls.end());
    cost.wall = walls.empty() ? 0.0 : walls[walls.size() / 2];
    cost.thread = threadTotal / std::max(1, frames);
    cost.process = processTotal / std::max(1, frames);
    return cost;
}

void printPassTable(DisplayRig& rig, int frames, const Cost& empty)
{
    auto& frame = rig.frame();
    std::array<double, LoudnessFrameRenderer::passCount> seconds{};
    frame.getContext().executeOnGLThread(
        [&](juce::OpenGLContext&) {
            frame.setPassTiming(true);
            frame.takePassSeconds();
        },
        true);
    const auto timedFrames = measure(rig, frames, true, [&] { frame.renderOpenGL(); });
    frame.getContext().executeOnGLThread(
        [&](juce::OpenGLContext&) {
            seconds = frame.takePassSeconds();
            frame.setPassTiming(false);
        },
        true);
    const char* const names[] = {"background", "raster", "panel", "threshold", "2D layer", "overlay", "blit"};
    static_assert(std::size(names) == LoudnessFrameRenderer::passCount);
    std::printf("per pass (each pass waits for its drawing)  process/frame  vs empty frame\n");
    double sum = 0.0;
    for (int p = 0; p < LoudnessFrameRenderer::passCount; ++p)
    {
        const double perFrame = seconds[(size_t) p] / std::max(1, frames);
        sum += perFrame;
        std::printf("  %-40s %8.3f ms %8.1fx%s\n", names[p], perFrame * 1000.0,
                    empty.process > 0.0 ? perFrame / empty.process : 0.0,
                    p == (int) LoudnessFrameRenderer::Pass::overlay ? "   (no pass of the frame draws it)" : "");
    }
    std::printf("  %-40s %8.3f ms %8.1fx\n", "sum of the passes", sum * 1000.0,
                empty.process > 0.0 ? sum / empty.process : 0.0);
    std::printf("  %-40s %8.3f ms %8.1fx\n", "whole frame, passes waiting", timedFrames.process * 1000.0,
                empty.process > 0.0 ? timedFrames.process / empty.process : 0.0);
}

// The editor stays open with no new audio: frames drawn and process CPU over the period. Messages
// are dispatched as an application's message loop does, sleeping until the next event; the rig's
// pump polls every millisecond, which would cost more than the editor itself.
void printIdleRow(DisplayRig& rig, int milliseconds)
{
    DisplayRig::pump(1000); // frames asked for by the last changes land first
    // The rows above fed audio faster than real time: its spectra are stamped ahead of the clock
    // and fall due at the audio's own pace, each a frame. Idle starts once the last one is drawn.
    const auto& engine = rig.processor.getEngine();
    const double d0 = wallSeconds();
    DisplayRig::pumpUntil([&] { return !std::isfinite(engine.getNextSpectrumTime()); }, 60000);
    DisplayRig::pump(500);
    std::printf("spectra fed ahead of real time fell due over %.1f s\n", wallSeconds() - d0);
    auto& frame = rig.frame();
    const auto frames0 = frame.getFramesDrawn();
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), w0 = wallSeconds();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0, wall = wallSeconds() - w0;
    std::printf(
        "idle, editor open, no new audio, %.1f s: %llu frames drawn, process CPU %.1f ms = %.2f %% of one core\n", wall,
        (unsigned long long) (frame.getFramesDrawn() - frames0), cpu * 1000.0, wall > 0.0 ? 100.0 * cpu / wall : 0.0);
}

// Runs an application's message loop for a while: waits for the next message, dispatches it.
void runMessageLoop(int milliseconds)
{
    struct Alarm : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    } alarm; // wakes the loop at its end
    alarm.startTimer(milliseconds);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

void printPlayingRow(const juce::File& audioFile, int width, int height, int seconds)
{
    DisplayRig rig;
    rig.openEditor(width, height);
    auto& frame = rig.frame();
    if (!DisplayRig::pumpUntil([&] { return frame.getContextState() == LoudnessFrameRenderer::ContextState::ready; },
                               20000))
    {
        std::printf("playing, %d x %d: no usable OpenGL context\n", width, height);
        return;
    }
    rig.getEditor()->addPendingFiles(juce::StringArray(audioFile.getFullPathName()));
    if (!DisplayRig::pumpUntil([&] { return rig.processor.getAudioFile().getState() == AudioFileState::ready; }, 60000))
    {
        std::printf("playing, %d x %d: the file did not load\n", width, height);
        return;
    }
    rig.startAudio(true);
    rig.processor.seekAudioFile(-1);
    DisplayRig::pump(1500); // playing, the rate settled
    auto& visualization = rig.visualization();
    const auto* transport = rig.getEditor()->getMainGui()->getStandard().getFileTransport();
    const bool widgetsShown = transport != nullptr && transport->isShowing()
                              && visualization.getPeakMeter().isShowing();

    const auto drawn0 = frame.getFramesDrawn();
    const auto asked0 = visualization.getRepaintRequests();
    const auto held0 = frame.getMessageThreadHeldMs();
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), w0 = wallSeconds();
    runMessageLoop(seconds * 1000);
    const double wall = wallSeconds() - w0, cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
    const auto drawn = frame.getFramesDrawn() - drawn0;
    const auto asked = (std::uint64_t)(visualization.getRepaintRequests() - asked0);
    const double held = (frame.getMessageThreadHeldMs() - held0) / 1000.0;
    std::printf("playing, %4d x %3d, %.1f s%s: %llu frames asked for, %llu drawn%s, process CPU %.0f ms/s "
                "(%.1f %% of one core), message thread held by frames %.1f %% of the time, rate 1/%d\n",
                width, height, wall, widgetsShown ? "" : " (file row or meter not shown!)", (unsigned long long) asked,
                (unsigned long long) drawn, drawn > asked ? " (MORE than asked for)" : "", 1000.0 * cpu / wall,
                100.0 * cpu / wall, 100.0 * held / wall, visualization.getFrameScheduler().getDivisor());
    rig.stopAudio();
    rig.processor.closeAudioFile();
}

double messageThreadSwitches()
{
    const auto status = juce::File("/proc/thread-self/status").loadFileAsString();
    return (double) status.fromFirstOccurrenceOf("\nvoluntary_ctxt_switches:", false, false).trim().getLargeIntValue();
}

void printUnpreparedRow(int milliseconds)
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    const auto measure = [&](const char* what, LoudnessAudioProcessorEditor* editor) {
        const auto frames0 = editor != nullptr ? editor->getFrame().getFramesDrawn() : 0;
        const double s0 = messageThreadSwitches(), p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), w0 = wallSeconds();
        runMessageLoop(milliseconds);
        const double wall = wallSeconds() - w0;
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
        std::printf("never prepared, %-22s %.1f s: %llu frames, message thread woken %.0f times a second, "
                    "process CPU %.2f %% of one core\n",
                    what, wall,
                    (unsigned long long) (editor != nullptr ? editor->getFrame().getFramesDrawn() - frames0 : 0),
                    (messageThreadSwitches() - s0) / wall, 100.0 * cpu / wall);
    };
    measure("no editor,", nullptr);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor(
        dynamic_cast<LoudnessAudioProcessorEditor*>(processor.createEditor()));
    editor->setSize(1024, 576);
    editor->addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    editor->setVisible(true);
    DisplayRig::pumpUntil(
        [&] { return editor->getFrame().getContextState() == LoudnessFrameRenderer::ContextState::ready; }, 20000);
    DisplayRig::pump(2000); // the first frames and what the opening asked for
    measure("editor open, idle,", editor.get());
}

void printRow(const char* name, const Cost& cost, const Cost& reference)
{
    const auto ms = [](double s) { return s * 1000.0; };
    const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    std::printf("%-28s %8.3f ms %8.3f ms %8.3f ms %7.1f %% %7.1f %% %7.1fx %7.1fx\n", name, ms(cost.wall),
                ms(cost.thread), ms(cost.process), cost.thread * 60.0 * 100.0, cost.process * 60.0 * 100.0,
                ratio(cost.wall, reference.wall), ratio(cost.process, reference.process));
}

bool run(const char* title, int fftWindowSize, int frames)
{
    DisplayRig rig(fftWindowSize);
    rig.openEditor(1024, 576);
    auto& frame = rig.frame();
    if (!DisplayRig::pumpUntil([&] { return frame.getContextState() != LoudnessFrameRenderer::ContextState::none; },
                               20000)
        || frame.getContextState() != LoudnessFrameRenderer::ContextState::ready)
    {
        std::printf("%s: no usable OpenGL context (%s)\n", title, frame.getFailureText().toRawUTF8());
        return false;
    }
    // Let the history fill and the frame settle before timing.
    rig.startAudio(true);
    DisplayRig::pumpUntil([&] { return rig.visualization().getSpectrumReads() > 30; }, 20000);
    rig.stopAudio();

    const int fftSize = 128 << juce::jlimit(0, 9, rig.processor.getEngine().getInt(PluginParamInt::fftWindowSize));
    std::printf("\n%s: FFT size %d, framebuffer %d x %d, OpenGL %.1f, %d frames\n", title, fftSize,
                frame.getFramebufferWidth(), frame.getFramebufferHeight(), frame.getGLVersion() / 10.0, frames);
    std::printf("%-28s %11s %11s %11s %9s %9s %8s %8s\n", "", "wall", "render thr", "process", "thr@60Hz", "proc@60Hz",
                "wall/emp", "proc/emp");

    const auto empty = measure(rig, frames, false, [] {
        juce::gl::glBindFramebuffer(juce::gl::GL_FRAMEBUFFER, 0);
        juce::gl::glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        juce::gl::glClear(juce::gl::GL_COLOR_BUFFER_BIT);
    });
    const auto full = measure(rig, frames, true, [&] { frame.renderOpenGL(); });
    const int rows = frame.getRasterRowCount();
    printRow("empty frame (clear)", empty, empty);
    printRow("display frame", full, empty);
    printPassTable(rig, frames, empty);
    printIdleRow(rig, 5000);
    auto& e = rig.processor.getEngine();
    e.setInt(PluginParamInt::rasterType, 0, true);
    printRow("  without raster rows", measure(rig, frames, true, [&] { frame.renderOpenGL(); }), empty);
    e.setFloat(PluginParamFloat::panelParam1, 0.0f, true);
    printRow("  without rows, panel frame", measure(rig, frames, true, [&] { frame.renderOpenGL(); }), empty);
    std::printf("raster rows per frame (full frame): %d, frames that failed: %llu\n", rows,
                (unsigned long long) frame.getFramesFailed());
    return true;
}
} // namespace

// With the argument "unprepared", only the row of an editor on an instance never prepared.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DisplayRig::connectToDisplay();
    const auto home = juce::File::createTempFile("bench-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    if (argc > 1 && std::string_view(argv[1]) == "unprepared")
    {
        printUnpreparedRow(5000);
        home.deleteRecursively();
        return 0;
    }
    bool ok = run("defaults", -1, 240);
    ok = run("N = 65536", 9, 240) && ok;

    const auto audioFile = home.getChildFile("playing.wav");
    constexpr double rate = 48000.0;
    const auto frames = signals::framesOf(30.0, rate);
    if (audiofilefixtures::writeAudio(
            audioFile, audiofilefixtures::Format::wavFloat, rate,
            {signals::logSweep(rate, 50.0, 12000.0, frames, -30.0, -3.0), signals::pinkNoise(11u, frames, 0.2)}))
    {
        std::printf("\n");
        printPlayingRow(audioFile, 1024, 576, 10);
        printPlayingRow(audioFile, 1600, 900, 10);
    }
    printUnpreparedRow(5000);
    home.deleteRecursively();
    return ok ? 0 : 1;
}
