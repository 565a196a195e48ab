#pragma once

#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/kit/PluginViewFramer.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <utility>
#include <vector>

// The picture formats of a capture: the capture window itself, and four framed formats of fixed
// size (1280 x 720, 1920 x 1080, 1080 x 1080, 1080 x 1920). The order is the index of a format's
// picture in a capture's arrays, the normal format first; no value is stored.
enum class CaptureType : int
{
    normal,
    hd720,
    landscape,
    square,
    vertical
};
inline constexpr int captureTypeCount = 5;

// File-name suffix of a format: "", "-720p", "-rda-landscape", "-rda-square", "-rda-vertical";
// "-unknown" for any other value.
juce::String captureTypeSuffix(int type);
// Picture size of a framed format (types 1..4); 0 x 0 for the normal format and other values.
juce::Point<int> captureTypeSize(int type);

// Opacity of the editor picture over a background frame sequence at frame f of N: hidden for
// 3 s, faded in over 1 s, shown, faded out over the 1 s that ends 1 s before the end. Always 1
// without a background sequence. The fade-in rule wins where the two overlap (short captures).
float captureFadeAlpha(int frameIndex, int frameCount, int backgroundFrameCount);

// One picture format's region of interest: named rectangles (editor coordinates) that the
// editor's overlays record while the "autoPanZoom" automation has it enabled, each held for a
// while, followed by a damped frame (20 px margin, at least 256 px wide, zoom at most 2,
// 1 Hz spring with damping 0.9). An empty frame means the whole picture. [message thread]
struct CaptureRegionTracker
{
    bool enabled = false;
    double holdTime = 2.0; // seconds a recorded or refreshed region lives
    PluginViewFramer framer;

    // Ignored while disabled, for a negative x or y, or an empty rectangle. A name seen before
    // (exact comparison) gets the new rectangle and the full hold time again.
    void setNamedRegion(const juce::String& name, float x, float y, float width, float height);
    void update(double dt, juce::Rectangle<float> editorBounds, float aspect)
    {
        framer.update(dt, editorBounds, aspect);
    }
    juce::Rectangle<float> current() const noexcept { return framer.frame; }
};

// Where the encoder's files go: the trimmed value of QEL_TEMP_RUN, a relative value taken against
// the working directory. Empty or unset means the working directory, and `note` then says so;
// the file-system root is never used by default.
juce::File captureVideoDirectory(const juce::String& environmentValue, juce::String& note);

// A capture name is one file-name component: not empty, no "/", no control character, not
// starting with "-" (ffmpeg would read it as an option).
bool isValidCaptureName(const juce::String& name);

// Writes one line to standard error, printable (writeErrorLine): whatever a message quotes (an
// argument, a path, a reader's or the encoder's words) stays on its line.
void writeCaptureError(const juce::String& line);

// One encoder process of a picture format: ffmpeg started without a shell (argument vector,
// PATH lookup) with a pipe to its standard input, fed raw RGB frames. The frame size is the
// first frame's size rounded down to even numbers (the encoder's 4:2:0 output needs them);
// frames of another size are dropped. The encoder's own output (banner, stream notes, errors)
// goes to a log beside the video, never to the terminal. An encoder that cannot be started or
// that stops reading is reported once on standard error, with the last lines of its log, and the
// pipe stays failed; SIGPIPE must be ignored by the process (PluginCapture does that) so a write
// to a closed pipe returns EPIPE. [message thread]
class PluginCaptureVideoPipe
{
public:
    PluginCaptureVideoPipe(juce::File directory, juce::String captureName, juce::String suffix);
    ~PluginCaptureVideoPipe();

    // The encoder's arguments after the executable name.
    static juce::StringArray encoderArguments(int width, int height, const juce::String& outputPath);
    // "tmp." + captureName + suffix + ".mkv" in the directory.
    juce::File getOutputFile() const { return outputFileFor(directory, captureName, suffix); }
    static juce::File outputFileFor(const juce::File& directory, const juce::String& captureName,
                                    const juce::String& suffix);
    // The encoder's log: the video's name with ".log" in place of ".mkv".
    juce::File getLogFile() const { return logFileFor(directory, captureName, suffix); }
    static juce::File logFileFor(const juce::File& directory, const juce::String& captureName,
                                 const juce::String& suffix);
    // How many of the log's last lines a failure prints.
    static constexpr int logLinesShown = 8;

    [[nodiscard]] bool open(int width, int height);
    void writeFrame(const juce::Image& image);
    // Closes the pipe and waits for the encoder; false when it failed (now or before).
    bool close();

    bool isOpen() const noexcept { return fd >= 0; }
    bool hasFailed() const noexcept { return failed; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    std::int64_t getFramesWritten() const noexcept { return framesWritten; }

    // The executable started (a name looked up on PATH); tests may point it elsewhere.
    static juce::String& encoderExecutable();

private:
    void fail(const juce::String& message);

    juce::File directory;
    juce::String captureName, suffix;
    pid_t pid = -1;
    int fd = -1;
    std::vector<std::uint8_t> frame;
    int width = 0, height = 0;
    bool failed = false;
    std::int64_t framesWritten = 0;

    JUCE_DECLARE_NON_COPYABLE(PluginCaptureVideoPipe)
};

// What a capture run produces and how far it got: the frame counter against the audio position,
// which formats are on, the screenshot request, the background sequence of the framed formats
// and the encoder pipes. [message thread; the processor's block path calls captureFrames on the
// thread that renders, which in a capture run is the message thread]
struct PluginCaptureOutput
{
    int frameIndex = 0;
    int frameCount = 0;
    bool video = true;
    bool videoWrite = true;
    std::array<bool, captureTypeCount> formats{true, false, false, false, false};
    bool screenshot = false;
    juce::String backgroundDir;
    int backgroundFrameCount = 0;
    std::array<std::unique_ptr<PluginCaptureVideoPipe>, captureTypeCount> pipes;
    // Where a screenshot goes: "agents/Prismeter.png" under the working directory.
    juce::File screenshotFile;
    // The pending screenshot was saved, or its saving failed (reported on standard error).
    bool screenshotSaved = false;
    bool screenshotFailed = false;

    using FrameCallback = std::function<void()>;
    using ImageProvider = std::function<const juce::Image*(int type)>;

    PluginCaptureOutput();

    // Creates a pipe for every format that is on and has none yet (only with video and videoWrite).
    void prepare(const juce::String& captureName, const std::function<juce::String(int)>& suffix,
                 const juce::File& directory);
    // Renders every frame whose time (frameIndex / 60 s) the sample position has reached, feeding
    // the pipes and the pending screenshot. Frame k belongs to sample k x rate / 60. A screenshot
    // that cannot be saved is reported on standard error once.
    void captureFrames(std::uint64_t samplePosition, const FrameCallback& frameCallback,
                       const ImageProvider& imageProvider, double sampleRate);
    // PNG through a temporary file and a rename; creates the folder. False on any failure.
    [[nodiscard]] bool saveScreenshot(const juce::Image& image);
    // Why a pending screenshot could not be saved where it goes, found before the run writes
    // anything (empty when it can): its folder is something else than a folder, takes no new
    // file, or cannot be made (the nearest folder that exists takes no new entries), or its own
    // name is a folder.
    juce::String findScreenshotProblem() const;
    // Closes every pipe; false when an encoder failed.
    bool closePipes();
    // The files a run with this state writes besides its audio, each with what it is: the
    // screenshot when one is pending, and the video and the encoder log of every format that is
    // on when videos are written (none for a capture name that is refused).
    std::vector<std::pair<juce::String, juce::File>> plannedFiles(const juce::String& captureName,
                                                                  const std::function<juce::String(int)>& suffix,
                                                                  const juce::File& directory) const;
    bool isFormatOn(int type) const { return type >= 0 && type < captureTypeCount && formats[(size_t) type]; }
    // After closePipes: the videos an encoder finished with frames in them; every other pipe that
    // was asked for makes this false, and with report a video without frames is reported on
    // standard error (a failed encoder has reported itself).
    bool collectVideos(std::vector<juce::File>& written, bool report) const;
};
