/*
 * Turns the pictures of a capture run into one encoded video per picture format and, on request, a
 * PNG screenshot. PluginCaptureOutput holds the run's state: prepare makes a pipe object per
 * enabled format, then captureFrames works out the due frames from the audio position and hands
 * each picture to its pipe. A pipe starts its encoder process with the first usable picture and
 * feeds it raw RGB bytes. closePipes must follow the last frame, and collectVideos comes after it,
 * because an encoder's result is known only once its process has ended.
 */
#include "qel_common/capture/PluginCaptureOutput.h"

#include "qel_common/base/PluginDurableFile.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The case numbers are the CaptureType values in order, here and in captureTypeSize, so a
// reordered or extended enum needs both switches changed with it.
juce::String captureTypeSuffix(int type)
{
    switch (type)
    {
        case 0: return {};
        case 1: return "-720p";
        case 2: return "-rda-landscape";
        case 3: return "-rda-square";
        case 4: return "-rda-vertical";
        default: return "-unknown";
    }
}

juce::Point<int> captureTypeSize(int type)
{
    switch (type)
    {
        case 1: return {1280, 720};
        case 2: return {1920, 1080};
        case 3: return {1080, 1080};
        case 4: return {1080, 1920};
        default: return {};
    }
}

// Works in frames at 60 per second: f = 210 lies halfway through the fade-in, t = 30 / 60 = 0.5,
// and gives 0.5. With n = 600 the picture is fully shown from 240 to 479, fades over 480 to 539
// and is hidden from 540 on.
float captureFadeAlpha(int frameIndex, int frameCount, int backgroundFrameCount)
{
    if (backgroundFrameCount == 0)
        return 1.0f;
    const auto smoothstep = [](float t) {
        t = juce::jlimit(0.0f, 1.0f, t);
        return t * t * (3.0f - 2.0f * t);
    };
    const int f = frameIndex, n = frameCount;
    if (f < 180)
        return 0.0f;
    if (f < 240)
        return smoothstep(static_cast<float>(f - 180) / 60.0f);
    if (f < n - 120)
        return 1.0f;
    if (f < n - 60)
        return 1.0f - smoothstep(static_cast<float>(f - (n - 120)) / 60.0f);
    return 0.0f;
}

void CaptureRegionTracker::setNamedRegion(const juce::String& name, float x, float y, float width, float height)
{
    // Written as !(width > 0) so that a NaN size is refused as well, which width <= 0 would let
    // through.
    if (!enabled || x < 0.0f || y < 0.0f || !(width > 0.0f) || !(height > 0.0f))
        return;
    const auto key = name.toStdString();
    for (auto& region : framer.regions)
        if (region.name == key)
        {
            region.area = {x, y, width, height};
            region.lifetimeSeconds = holdTime;
            return;
        }
    framer.regions.push_back({key, {x, y, width, height}, holdTime});
}

juce::File captureVideoDirectory(const juce::String& environmentValue, juce::String& note)
{
    const auto value = environmentValue.trim();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (value.isEmpty())
    {
        note = "QEL_TEMP_RUN is not set; videos are written to the working directory " + cwd.getFullPathName();
        return cwd;
    }
    note = {};
    return cwd.getChildFile(value);
}

bool isValidCaptureName(const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar('-') || name.containsChar('/'))
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

void writeCaptureError(const juce::String& line)
{
    writeErrorLine(line);
}

// ---- Encoder pipe ----

PluginCaptureVideoPipe::PluginCaptureVideoPipe(juce::File dir, juce::String name, juce::String sfx)
    : directory(std::move(dir)), captureName(std::move(name)), suffix(std::move(sfx))
{}

PluginCaptureVideoPipe::~PluginCaptureVideoPipe()
{
    close();
}

juce::String& PluginCaptureVideoPipe::encoderExecutable()
{
    // One string shared by every pipe; a change made through the reference counts from the next
    // open(), as a running encoder is not touched.
    static juce::String executable{"ffmpeg"};
    return executable;
}

// The options before "-i" describe the input, the later ones the output. Raw video carries no
// header, so rgb24 and the size must match the bytes writeFrame sends: for 1280 x 720 that is
// 2764800 bytes a frame, and any difference would shift every later picture.
juce::StringArray PluginCaptureVideoPipe::encoderArguments(int w, int h, const juce::String& outputPath)
{
    // "-nostats": the progress line, rewritten several times a second, would fill the log.
    return {"-nostats",
            "-y",
            "-r",
            "60",
            "-f",
            "rawvideo",
            "-pixel_format",
            "rgb24",
            "-video_size",
            juce::String(w) + "x" + juce::String(h),
            "-i",
            "-",
            "-c:v",
            "libx265",
            "-crf",
            "0",
            "-pix_fmt",
            "yuv420p",
            "-r",
            "60",
            outputPath};
}

// Static, so plannedFiles can name a file before any pipe exists, by the same rule the pipe itself
// uses.
juce::File PluginCaptureVideoPipe::outputFileFor(const juce::File& directory, const juce::String& captureName,
                                                 const juce::String& suffix)
{
    return directory.getChildFile("tmp." + captureName + suffix + ".mkv");
}

juce::File PluginCaptureVideoPipe::logFileFor(const juce::File& directory, const juce::String& captureName,
                                              const juce::String& suffix)
{
    return directory.getChildFile("tmp." + captureName + suffix + ".log");
}

// The first failure is the one reported; the flag keeps later ones silent, for example the bad
// exit status close() finds after a write has already failed.
void PluginCaptureVideoPipe::fail(const juce::String& message)
{
    if (!failed)
    {
        writeCaptureError(message);
        // What the encoder said last, from the end of its log (progress lines end in CR).
        juce::FileInputStream log(getLogFile());
        if (log.openedOk())
        {
            constexpr juce::int64 tailBytes = 4096;
            // A log shorter than the tail is read from its start; in a longer one the first line
            // read may be cut.
            log.setPosition(std::max<juce::int64>(0, log.getTotalLength() - tailBytes));
            juce::StringArray lines;
            lines.addTokens(log.readEntireStreamAsString(), "\r\n", "");
            lines.removeEmptyStrings();
            for (int i = std::max(0, lines.size() - logLinesShown); i < lines.size(); ++i)
                writeCaptureError("  encoder: " + printableText(lines[i]));
        }
    }
    failed = true;
}

bool PluginCaptureVideoPipe::open(int w, int h)
{
    if (isOpen())
        return true;
    if (failed || w < 2 || h < 2)
        return false;

    // The encoder's standard output and error; not a link someone placed there.
    const int logFd = ::open(getLogFile().getFullPathName().toRawUTF8(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (logFd < 0)
    {
        fail("Video encoder log could not be created (" + juce::String(std::strerror(errno))
             + "): " + getLogFile().getFullPathName());
        return false;
    }
    int fds[2];
    // Close-on-exec keeps the write end out of the other encoders started by this process. A copy
    // held there would keep the pipe open after close(), and this encoder would never see the end
    // of its input.
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        ::close(logFd);
        fail("Video encoder pipe could not be created: " + getOutputFile().getFullPathName());
        return false;
    }

    std::vector<std::string> args;
    args.push_back(encoderExecutable().toStdString());
    for (const auto& a : encoderArguments(w, h, getOutputFile().getFullPathName()))
        args.push_back(a.toStdString());
    // argv points into the strings of args, so it is filled only once args is complete: a later
    // push_back could move the strings and leave dangling pointers.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    // The encoder gets the default SIGPIPE even though this process ignores it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    // posix_spawnp returns the error number itself and need not set errno, hence strerror(error)
    // below.
    const int error = ::posix_spawnp(&child, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    ::close(logFd);
    if (error != 0)
    {
        ::close(fds[1]);
        fail("Video encoder could not be started (" + juce::String(std::strerror(error)) + "): " + args[0]);
        return false;
    }
    // This process has closed its read end by now, so once the encoder exits a write fails instead
    // of waiting on a full pipe.
    pid = child;
    fd = fds[1];
    width = w;
    height = h;
    frame.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3u, 0);
    return true;
}

void PluginCaptureVideoPipe::writeFrame(const juce::Image& image)
{
    if (failed || !image.isValid())
        return;
    // Clears the lowest bit: 1081 becomes 1080, and the last odd column or row is left out.
    const int w = image.getWidth() & ~1, h = image.getHeight() & ~1;
    if (isOpen() && (w != width || h != height))
        return;
    // The encoder starts with the first usable picture, whose size then holds until close(); a
    // format that gets no picture starts no process.
    if (!isOpen() && !open(w, h))
        return;

    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    auto* out = frame.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto c = data.getPixelColour(x, y);
            *out++ = c.getRed();
            *out++ = c.getGreen();
            *out++ = c.getBlue();
        }

    const auto* p = frame.data();
    size_t left = frame.size();
    // write may take only part of a frame, so p and left advance by what was accepted. The call
    // blocks while the pipe is full, which slows rendering to the encoder's pace instead of
    // dropping frames.
    while (left > 0)
    {
        const auto n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            fail("Video encoder stopped before the capture ended: " + getOutputFile().getFullPathName());
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ++framesWritten;
}

bool PluginCaptureVideoPipe::close()
{
    // Closing comes before waiting: the encoder finishes its file when its input ends, so waitpid
    // with the pipe still open would block for good.
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
    if (pid > 0)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {}
        pid = -1;
        // An encoder ended by a signal has no exit status and counts as failed too. It has stopped
        // writing its log by now, so fail() can quote its last words.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("Video encoder failed: " + getOutputFile().getFullPathName());
    }
    width = height = 0;
    frame.clear();
    frame.shrink_to_fit();
    return !failed;
}

// ---- Output state ----

PluginCaptureOutput::PluginCaptureOutput()
    : screenshotFile(juce::File::getCurrentWorkingDirectory().getChildFile("agents").getChildFile("Prismeter.png"))
{}

void PluginCaptureOutput::prepare(const juce::String& captureName, const std::function<juce::String(int)>& suffix,
                                  const juce::File& directory)
{
    // Videos only where frames are asked for as video: a screenshot alone ("--novideo
    // --screenshot") renders frames too, and must not start an encoder.
    if (!video || !videoWrite || !suffix)
        return;
    // Only makes the objects; no process starts yet. A pipe that exists is kept, so a second call
    // does not lose its frame count.
    for (int type = 0; type < captureTypeCount; ++type)
        if (formats[(size_t) type] && pipes[(size_t) type] == nullptr)
            pipes[(size_t) type] = std::make_unique<PluginCaptureVideoPipe>(directory, captureName, suffix(type));
}

void PluginCaptureOutput::captureFrames(std::uint64_t samplePosition, const FrameCallback& frameCallback,
                                        const ImageProvider& imageProvider, double sampleRate)
{
    if ((!video && !screenshot) || !(sampleRate > 0.0) || !frameCallback || !imageProvider)
        return;
    // Calculated from the index each time, so no rounding error adds up. At 48000 Hz a frame lasts
    // 800 samples: position 1600 makes frames 0, 1 and 2 due.
    const auto due = [&] { return static_cast<double>(frameIndex) * sampleRate / 60.0; };
    if (static_cast<double>(samplePosition) < due())
        return;
    do
    {
        frameCallback();
        const bool writeVideo = video && videoWrite;
        if (writeVideo || screenshot)
            for (int type = 0; type < captureTypeCount; ++type)
            {
                if (!formats[(size_t) type])
                    continue;
                // A missing picture skips this format for this frame only, and a pending
                // screenshot waits for the next valid one.
                const auto* image = imageProvider(type);
                if (image == nullptr || !image->isValid())
                    continue;
                if (writeVideo && pipes[(size_t) type] != nullptr)
                    pipes[(size_t) type]->writeFrame(*image);
                if (screenshot)
                {
                    // A failed screenshot does not stop the capture; the run reports it and fails.
                    screenshotSaved = saveScreenshot(*image);
                    screenshotFailed = !screenshotSaved;
                    if (screenshotFailed)
                        writeCaptureError("Capture screenshot could not be written: "
                                          + printableText(screenshotFile.getFullPathName()));
                    // Cleared after a failure too, so there is one attempt per request; the result
                    // stays in the two flags.
                    screenshot = false;
                }
            }
        ++frameIndex;
    } while (static_cast<double>(samplePosition) >= due());
}

bool PluginCaptureOutput::saveScreenshot(const juce::Image& image)
{
    // createDirectory answers true for a plain file in the folder's place too.
    if (!image.isValid() || !screenshotFile.getParentDirectory().createDirectory()
        || !screenshotFile.getParentDirectory().isDirectory())
        return false;
    PluginDurableFile durable(screenshotFile);
    const auto stream = durable.createStream();
    // commit comes only after the whole PNG was written, so a failed encoding leaves an existing
    // screenshot as it was.
    return juce::PNGImageFormat().writeImageToStream(image, *stream) && durable.commit().wasOk();
}

juce::String PluginCaptureOutput::findScreenshotProblem() const
{
    if (!screenshot)
        return {};
    if (screenshotFile.isDirectory())
        return "Capture screenshot is a folder: " + printableText(screenshotFile.getFullPathName());
    const auto folder = screenshotFile.getParentDirectory();
    if (folder.isDirectory())
    {
        // Permissions alone do not tell (root writes anywhere but on a read-only or immutable
        // folder): a save's temporary is made beside the screenshot, and removed again.
        const PluginDurableFile probe(screenshotFile);
        if (probe.getStatus().failed())
            return "Capture screenshot folder cannot be written: " + printableText(folder.getFullPathName());
        return {};
    }
    if (folder.exists())
        return "Capture screenshot folder is not a folder: " + printableText(folder.getFullPathName());
    auto nearest = folder.getParentDirectory();
    // Stops at the root, which is its own parent. For a folder a/b/c of which only a exists,
    // nearest ends at a.
    while (!nearest.exists() && nearest != nearest.getParentDirectory())
        nearest = nearest.getParentDirectory();
    // A plain file in the path also ends the search, and is refused here because no folder can be
    // made below it.
    if (!nearest.isDirectory() || !nearest.hasWriteAccess())
        return "Capture screenshot folder cannot be made: " + printableText(folder.getFullPathName());
    return {};
}

bool PluginCaptureOutput::closePipes()
{
    bool ok = true;
    // close() stands left of && so that it runs for every pipe; the other way round, one failure
    // would leave the later encoders unclosed.
    for (auto& pipe : pipes)
        if (pipe != nullptr)
            ok = pipe->close() && ok;
    return ok;
}

std::vector<std::pair<juce::String, juce::File>> PluginCaptureOutput::plannedFiles(
    const juce::String& captureName, const std::function<juce::String(int)>& suffix, const juce::File& directory) const
{
    std::vector<std::pair<juce::String, juce::File>> files;
    if (screenshot)
        files.emplace_back("screenshot", screenshotFile);
    // An empty name is let through although isValidCaptureName refuses it; the file name is then
    // "tmp.", the suffix and the extension.
    if (video && videoWrite && suffix && (captureName.isEmpty() || isValidCaptureName(captureName)))
        for (int type = 0; type < captureTypeCount; ++type)
            if (isFormatOn(type))
            {
                files.emplace_back("video",
                                   PluginCaptureVideoPipe::outputFileFor(directory, captureName, suffix(type)));
                files.emplace_back("encoder log",
                                   PluginCaptureVideoPipe::logFileFor(directory, captureName, suffix(type)));
            }
    return files;
}

bool PluginCaptureOutput::collectVideos(std::vector<juce::File>& written, bool report) const
{
    bool complete = true;
    for (const auto& pipe : pipes)
    {
        if (pipe == nullptr)
            continue;
        // Before closePipes a bad exit status is still unknown, and an unfinished video would be
        // listed here.
        if (!pipe->hasFailed() && pipe->getFramesWritten() > 0)
            written.push_back(pipe->getOutputFile());
        else
        {
            // A failed encoder has said why; a video without frames has not.
            if (report && !pipe->hasFailed())
                writeCaptureError("Capture video was not written (no frame was rendered): "
                                  + printableText(pipe->getOutputFile().getFullPathName()));
            complete = false;
        }
    }
    return complete;
}
