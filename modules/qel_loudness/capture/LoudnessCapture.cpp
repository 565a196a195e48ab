/*
 * Runs the plugin without a host: it checks the arguments, feeds an input file through the engine
 * block by block and writes audio, video, a screenshot and a measurements file as asked. run
 * drives everything: checks first, then defaults and preset, then the editor, and finally
 * processCaptureFile, whose block callback applies the automation due at that time. Timed actions
 * ("specials") such as load, optimize and export go through handleSpecial. Three flags carry
 * results between the steps: failed, traceWritten and measurementsWritten. A handler that returns
 * false stops the rendering, and run turns the flags and the outputs found into the exit code.
 */
#include "qel_loudness/capture/LoudnessCapture.h"

#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/cli/PluginProcessArguments.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/capture/LoudnessCaptureFrames.h"
#include "qel_loudness/engine/LoudnessFeatures.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/meter/LevelConversions.h"
#include "qel_loudness/timeline/LoudnessTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace
{
// Longest wait for the editor's OpenGL context, in milliseconds; when it runs out, the run is
// marked as failed and renders nothing.
constexpr int readyTimeoutMs = 10000;

// Null when there is no editor, or when the editor has no main GUI; callers then skip the GUI step
// instead of failing.
LoudnessGuiStandard* standardGuiOf(LoudnessAudioProcessorEditor* editor)
{
    // captureEditor is set only while run has an editor open, and its dynamic_cast can give null,
    // so both levels are tested here.
    if (editor == nullptr || editor->getMainGui() == nullptr)
        return nullptr;
    return &editor->getMainGui()->getStandard();
}

// The capture's file jobs run on the calling thread without a window, as the processor's own
// windowless jobs do. The one question a load asks, whether to load a file whose samples take
// more than 2 GB of memory, was answered on the command line: "--load=1" asks for the file to
// be loaded. Any other question has no answer there, and is declined.
class CaptureFileJobUi : public PluginInlineFileJobUi
{
public:
    // The answer depends on the title alone, so the text and the two button labels are ignored.
    bool askQuestion(const juce::String& title, const juce::String&, const char*, const char*) override
    {
        return title == LoudnessAudioFile::largeFileTitle;
    }
};

// Whether a load has run whenever the special at `index` runs. The specials due at a block run
// in argument order, and how many come due at one block depends on the block's length, which is
// known only once the input is read: so the load is given before it, due no later.
bool loadComesFirst(const std::vector<PluginCaptureRange>& ranges, size_t index)
{
    // Only the entries before `index` are searched. With a playback due at 1 s, a load given
    // earlier and due at 0 s or 1 s passes; one due at 2 s does not, nor does one due at 0 s but
    // given after the playback.
    return std::any_of(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(index), [&](const auto& range) {
        return range.kind == PluginCaptureRange::special && range.index == PluginCaptureParameters::load
               && range.start <= ranges[index].start;
    });
}

// The part of a view name after its first '.', with the hyphenated spellings the views also
// accept ("leveling.look-ahead", "limiter.true-peak") turned into their plain names.
juce::String subViewName(const juce::String& name)
{
    // Maps the hyphenated spelling to the plain one used in the lists of parseCaptureView:
    // "limiter.true-peak" becomes "truepeak". A hyphenated name without an entry here is returned
    // as it is and then matches no list.
    static const std::pair<const char*, const char*> spellings[] = {{"look-ahead", "lookahead"},
                                                                    {"low-level", "lowlevel"},
                                                                    {"short-term", "shortterm"},
                                                                    {"true-peak", "truepeak"}};
    // Everything after the first '.' is kept, later dots included; a name without any '.' gives an
    // empty string.
    const auto part = name.fromFirstOccurrenceOf(".", false, false);
    for (const auto& [hyphenated, plain] : spellings)
        if (part == hyphenated)
            return plain;
    return part;
}
} // namespace

// The settings a run needs before its checks are gathered here: paths, formats and output options.
// Nothing is opened for writing yet; run does that after the arguments have been checked.
LoudnessCapture::LoudnessCapture(const juce::StringArray& args)
    : LoudnessAudioProcessor("QELGainwarden", true), PluginCapture("QEL Prismeter", args)
{
    // Set before any special can load a file, so that a load's question is answered by
    // CaptureFileJobUi instead of waiting for a user.
    setFileJobUi(std::make_shared<CaptureFileJobUi>());
    sampleRateChanged(captureSampleRate);
    getEngine().changePlaybackState(3);
    addAutomationParameters(*this, {});

    referencePath = getCommandLineOptionValue(arguments, "--referencePath");
    measurementsPath = getCommandLineOptionValue(arguments, "--measurementsPath");
    captureName = getCommandLineOptionValue(arguments, "--captureName");

    static constexpr std::array<std::pair<const char*, CaptureType>, 4> formatOptions{
        {{"--720p", CaptureType::hd720},
         {"--rda-landscape", CaptureType::landscape},
         {"--rda-square", CaptureType::square},
         {"--rda-vertical", CaptureType::vertical}}};
    // The switches are not exclusive: each one given enables its format, so one run can capture
    // several.
    for (const auto& [option, type] : formatOptions)
        if (hasCommandLineOption(arguments, option))
            options.enableFormat(type);
    // Set after the loop, so formats[0] ends up on whatever the switches above did to it.
    if (hasCommandLineOption(arguments, "--normal"))
        options.formats[0] = true;

    // Comes after all format switches, so that captureOutput is set up from the complete
    // selection.
    options.configure(captureOutput);

    // A run without video renders no frames and therefore gets no native window.
    if (options.video)
        addToDesktop(getDesktopWindowStyleFlags());
}

LoudnessCapture::~LoudnessCapture()
{
    // frames was built with references to the editor, this object and captureOutput, so it goes
    // before the window and the pipes do. After a normal run it is already null and the reset does
    // nothing.
    frames.reset();
    closeCaptureWindow();
    captureOutput.closePipes();
}

void LoudnessCapture::sampleRateChanged(float newRate)
{
    // Rates of 1 or below, and NaN, become 1, so the engine is never given zero or a negative
    // rate; 48000 passes unchanged.
    getEngine().setSampleRate(newRate > 1.0f ? newRate : 1.0f);
}

const std::vector<PluginCapture::Option>& LoudnessCapture::getProductOptions()
{
    // The flag is true for the options whose value is read in this file, such as --captureName,
    // and false for plain switches. findRunProblem hands the list to findArgumentProblem.
    static const std::vector<Option> list{
        {"--capture", false}, {"--captureName", true},    {"--referencePath", true}, {"--measurementsPath", true},
        {"--720p", false},    {"--rda-landscape", false}, {"--rda-square", false},   {"--rda-vertical", false},
        {"--normal", false},  {"--nolimiting", false},    {"--capturePreset", true}};
    return list;
}

// Returns the first reason why the run cannot be carried out, as a message for the console, or an
// empty string when it can start. It looks at the arguments, the environment and the folders and
// changes nothing, so run can call it before any output is opened.
juce::String LoudnessCapture::findRunProblem(const PluginCapture& run)
{
    // Every path of the run is taken from the working folder: under a repaired name it would be
    // another folder ("input file not found" for a file that is there).
    if (const auto cwd = workingFolderBytes(); cwd.has_value())
        if (const auto problem = malformedFolderMessage("Capture working folder", *cwd); !problem.empty())
            return juce::String(problem);
    if (const auto problem = run.findArgumentProblem(getProductOptions()); problem.isNotEmpty())
        return problem;
    const auto& options = run.getOptions();
    const auto& arguments = run.getArguments();
    // Outputs that this run could not make are refused before anything is written.
    if (options.screenshot && !options.video)
        return "Capture option --screenshot needs the editor's frames, which --novideo turns off";
    // The measurements are written from a file optimised in the run.
    if (getCommandLineOptionValue(arguments, "--measurementsPath").isNotEmpty()
        && !(LoudnessProduct::isOptimizer && run.hasSpecial(PluginCaptureParameters::optimize)))
        return LoudnessProduct::isOptimizer
                   ? "Capture option --measurementsPath needs a file optimised in the run (--load=1 --optimize=1)"
                   : "Capture option --measurementsPath cannot be met: the measurements are written from an "
                     "optimised file, and this product optimises none";
    // Automation values the run cannot carry out, in argument order: checked here rather than
    // when they come due, which is after the output has been opened.
    const auto& ranges = run.getAutomation().getRanges();
    // The index is needed besides the range itself: loadComesFirst looks only at the arguments
    // given before this one.
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        const auto& range = ranges[i];
        if (const auto problem = findSpecialProblem(range); problem.isNotEmpty())
            return printableText(problem);
        // The player's specials work on the file a load has put there, and an export on its path.
        const bool exports = range.kind == PluginCaptureRange::special
                             && range.index == PluginCaptureParameters::exportFile;
        const bool plays = range.kind == PluginCaptureRange::special
                           && range.index == PluginCaptureParameters::startPlayback;
        // Tested before the export path, so an export lacking both a load and a path is reported
        // for the missing load first.
        if ((exports || plays) && !loadComesFirst(ranges, i))
            return printableText("Capture argument " + range.source + " cannot be met: it "
                                 + (exports ? "exports" : "plays")
                                 + " the loaded file, and no --load=1 given before it is due by then");
        if (exports && options.exportPath.isEmpty())
            return printableText("Capture argument " + range.source
                                 + " cannot be met: it writes the file --exportPath=<file> names, and none is given");
    }
    // The name and the folder matter only when video files are written, so a run without them is
    // not refused for a bad one.
    if (options.video && options.videoWrite)
    {
        const auto name = getCommandLineOptionValue(arguments, "--captureName");
        // An empty name is accepted here, as it is in prepareVideo; only a name that was given has
        // to be valid.
        if (name.isNotEmpty() && !isValidCaptureName(name))
            return printableText("Capture name must be one file name (no \"/\", no control characters, not starting "
                                 "with \"-\"): "
                                 + name);
        // The raw bytes of the variable are checked before the folder is looked up through a
        // juce::String below, because a malformed name could turn into a different path on
        // conversion.
        if (const auto named = environmentBytes("QEL_TEMP_RUN"); named.has_value())
            if (const auto problem = malformedFolderMessage("Capture video folder (QEL_TEMP_RUN)", *named);
                !problem.empty())
                return juce::String(problem);
        // The note is dropped here; prepareVideo looks the folder up again and prints it, so it
        // appears once.
        juce::String note;
        const auto folder = captureVideoDirectory(juce::SystemStats::getEnvironmentVariable("QEL_TEMP_RUN", {}), note);
        if (!folder.isDirectory())
            return printableText("Capture video folder (QEL_TEMP_RUN) "
                                 + juce::String(folder.exists() ? "is not a folder: " : "does not exist: ")
                                 + folder.getFullPathName());
    }
    return {};
}

// Reports a special that this product or a capture run cannot carry out, judged from the argument
// alone; rules that depend on other arguments are in findRunProblem. Plain parameter ranges give
// an empty string.
juce::String LoudnessCapture::findSpecialProblem(const PluginCaptureRange& range)
{
    if (range.kind != PluginCaptureRange::special)
        return {};
    const auto cannot = [&range](const char* why) {
        return "Capture argument " + range.source + " cannot be met: " + why;
    };
    switch (range.index)
    {
        // The same parser serves setCaptureView later, so a misspelt view is refused here before
        // the output is opened rather than in the middle of the rendering.
        case PluginCaptureParameters::captureView: return parseCaptureView(range.text).problem;
        case PluginCaptureParameters::loop:
            // The inputs are read before the first block, when no special has run yet: one pass is
            // all a run renders.
            return range.value == 1.0f ? juce::String()
                                       : cannot("the input is read before any automation runs, so it is rendered "
                                                "once");
        case PluginCaptureParameters::optimize:
            return LoudnessProduct::isOptimizer ? juce::String() : cannot("this product optimises no file");
        case PluginCaptureParameters::reference:
            return LoudnessProduct::isOptimizer
                       ? juce::String()
                       : cannot("it writes the measurements again, and this product writes none (it optimises no "
                                "file)");
        default: return {};
    }
}

// Returns 0 only when the rendering succeeded, nothing set failed and all requested outputs were
// made; otherwise 1. The order matters: both checks precede any change to the engine, and the
// reset to defaults precedes every setting made for the run.
int LoudnessCapture::run()
{
    if (const auto problem = findRunProblem(); problem.isNotEmpty())
    {
        writeCaptureError(problem);
        return 1;
    }
    // Second stage of the checks: findRunProblem judged the arguments, this one compares the files
    // the run would write.
    if (!checkRunOutputs())
        return 1;
    auto& loudness = getEngine();
    loudness.resetToDefaults(true, true, true);
    // The limiter is switched on unless --nolimiting is given or the product has no limiter mode
    // parameter.
    const bool limiting = hasIntParameter(PluginParamInt::limiterMode)
                          && !hasCommandLineOption(arguments, "--nolimiting");
    loudness.setInt(PluginParamInt::limiterMode, limiting ? 1 : 0, false);

    // Applied after the reset, which would otherwise undo it. An unknown preset name ends the run
    // before the editor is opened; applyCapturePreset has written the message.
    if (hasCommandLineOption(arguments, "--capturePreset")
        && !applyCapturePreset(getCommandLineOptionValue(arguments, "--capturePreset")))
        return 1;

    // Applies the plain parameter values due at time 0, so that the editor opens with them.
    // Specials are held back: they act on the editor or the player and run from the block
    // callback.
    processParameters(0.0f, false);

    // The three callbacks create the editor, set it up once it exists, and render while it is
    // open; the value of the last one is the result of the rendering.
    const bool ok = runWithEditor(
        [this]() -> juce::AudioProcessorEditor* {
            auto* created = createEditor();
            if (created == nullptr)
                writeCaptureError("Capture could not open the editor.");
            return created;
        },
        [this](juce::AudioProcessorEditor& created) {
            // Null if the editor is of another type; then no frames are made and the GUI specials
            // do nothing.
            captureEditor = dynamic_cast<LoudnessAudioProcessorEditor*>(&created);
            const int w = created.getWidth(), h = created.getHeight();
            const bool mini = getEngine().getBool(PluginParamBool::miniMode);
            // In mini mode minimum and maximum are both w x h, which fixes the size; otherwise the
            // opening size is only the lower limit.
            setResizeLimits(w, h, mini ? w : std::numeric_limits<int>::max(),
                            mini ? h : std::numeric_limits<int>::max());
            if (captureEditor != nullptr && options.video)
            {
                frames = std::make_unique<LoudnessCaptureFrames>(*captureEditor, *this, captureOutput);
                // Waits for the context before the first block. On a timeout, failed makes the
                // rendering callback below skip processCaptureFile altogether.
                if (!frames->waitUntilReady(readyTimeoutMs))
                {
                    writeCaptureError("Capture window has no OpenGL context; no frames are rendered.");
                    failed = true;
                }
            }
        },
        [this] {
            // A run that has failed already (no OpenGL context) renders nothing.
            const bool result = !failed && processCaptureFile();
            // Destroyed while the editor it refers to still exists.
            frames.reset();
            return result;
        });
    // Covers the paths on which the rendering callback was not reached; after a normal run the
    // pointer is already null.
    frames.reset();
    captureEditor = nullptr;
    // The pipes are closed before collectVideos looks for the files written through them. The
    // result is the starting value of outputsMade, which any missing output below sets to false.
    bool outputsMade = captureOutput.closePipes();
    if (ok)
        reportWritten(capturePath(options.outputPath));

    // Every output asked for is there, or the run fails with a line that says which is not (a
    // run that failed already has said why).
    const bool runOk = ok && !failed;
    std::vector<juce::File> videos;
    // collectVideos stands on the left of && so that it runs, and fills the list, even when
    // closing the pipes has failed.
    if (captureOutput.video && captureOutput.videoWrite)
        outputsMade = captureOutput.collectVideos(videos, runOk) && outputsMade;
    for (const auto& video : videos)
        reportWritten(video);
    if (captureOutput.screenshotSaved)
        reportWritten(captureOutput.screenshotFile);
    else if (options.screenshot)
    {
        // The line is left out when screenshotFailed is set, since its text blames a missing frame
        // and not a failed save; the run ends with 1 in either case.
        if (runOk && !captureOutput.screenshotFailed)
            writeCaptureError("Capture screenshot was not taken (no frame was rendered): "
                              + printableText(captureOutput.screenshotFile.getFullPathName()));
        outputsMade = false;
    }
    // measurementsWritten is set by writeTraceFile and stays set, so the file is reported here
    // once however often it was rewritten.
    if (measurementsWritten)
        reportWritten(capturePath(measurementsPath));
    else if (measurementsPath.isNotEmpty())
    {
        if (runOk)
            writeCaptureError("Capture measurements are not written (no file was optimised in this run): "
                              + printableText(measurementsPath));
        outputsMade = false;
    }
    return runOk && outputsMade ? 0 : 1;
}

void LoudnessCapture::reportWritten(const juce::File& file)
{
    writeConsole("Capture wrote " + printableText(file.getFullPathName()) + "\n", false);
}

// Makes sure that no output of this run overwrites another file of the run or a second output.
// False means that the run must not start.
bool LoudnessCapture::checkRunOutputs() const
{
    juce::String note;
    const auto directory = captureVideoDirectory(juce::SystemStats::getEnvironmentVariable("QEL_TEMP_RUN", {}), note);
    // Uses the same name, suffixes and folder as prepareVideo, so the files checked are the ones
    // written later; the two calls have to stay alike.
    auto files = captureOutput.plannedFiles(
        captureName, [](int type) { return captureTypeSuffix(type); }, directory);
    if (measurementsPath.isNotEmpty())
        files.emplace_back("measurements file", capturePath(measurementsPath));
    // An export path without an export special is never written to, so it is not counted as an
    // output.
    if (options.exportPath.isNotEmpty() && hasSpecial(PluginCaptureParameters::exportFile))
        files.emplace_back("export file", capturePath(options.exportPath));
    if (!checkAgainstRunFiles(files))
        return false;
    if (const auto problem = captureOutput.findScreenshotProblem(); problem.isNotEmpty())
    {
        writeCaptureError(problem);
        return false;
    }
    // One set of outputs: none may replace another.
    if (options.outputPath.isNotEmpty())
        files.insert(files.begin(), {"output", capturePath(options.outputPath)});
    return checkDistinctOutputs(files);
}

// Hands the engine to processFile as three callbacks: one when the input's format is known, one
// for each block and one at the end. False when the rendering was stopped or could not be
// completed.
bool LoudnessCapture::processCaptureFile()
{
    traceWritten = false;
    auto& loudness = getEngine();
    const auto onInput =
        [this, &loudness](
            const PluginCaptureAudioFile::InputInfo& info) -> std::optional<PluginCaptureAudioFile::ProcessingInfo> {
        // Video frames at 60 per second, rounded up so the last partial frame counts: 48000
        // samples at 48 kHz give 60, and 48001 give 61. Without a valid rate it is 0, which
        // captureStep takes as no limit.
        captureOutput.frameCount = info.sampleRate > 0.0 ? static_cast<int>(
                                       std::ceil(static_cast<double>(info.numSamples) / info.sampleRate * 60.0))
                                                         : 0;
        // The layout is set before the preparation, so that the engine is prepared with the right
        // channel roles.
        if (info.layout.has_value())
            loudness.setHostChannelLayout(info.layout);
        // Only the starting value for prepare: the block size is asked for again when the result
        // is returned, after the engine has been prepared at the input's rate.
        const int hop = loudness.getBlockSizeSamples();
        loudness.prepare(hop, info.numChannels, info.numChannels, info.sampleRate);
        loudness.reprepare(info.numChannels, info.numChannels, false, info.sampleRate);
        // With "delayCompensation" off (a preset or state may have switched it before this
        // preparation) the engine passes the audio undelayed: nothing is cut then.
        return PluginCaptureAudioFile::ProcessingInfo{loudness.getAppliedDelaySamples(),
                                                      loudness.getBlockSizeSamples()};
    };
    // False from a special reaches processFile through this value and stops the rendering.
    const auto onBlock = [this](const PluginCaptureAudioFile::BlockInfo& block) {
        return processParameters(block.time, true);
    };
    const auto onFinish = [this](const PluginCaptureAudioFile::InputInfo&,
                                 const PluginCaptureAudioFile::ProcessingInfo&) {
        // A special that failed has said why and stopped the rendering: the output stays as it
        // was.
        if (failed)
            return false;
        // A trace that cannot be written is reported by writeTraceFile; the audio is written.
        if (!traceWritten)
            (void) writeTraceFile();
        // When writing the trace fails, failWith sets failed, so the run still ends with 1
        // although the audio output is kept.
        return true;
    };
    return processFile(*this, onInput, onBlock, {}, onFinish);
}

// Applies the automation due at `time`; with specialsOn false the specials are left for a later
// call. Returns false when a special asks for the rendering to stop.
bool LoudnessCapture::processParameters(float time, bool specialsOn)
{
    return processAutomation(*this, time, specialsOn,
                             [this](PluginCaptureRange& range, float t) { return handleSpecial(range, t); });
}

// Carries out one special. True lets the rendering go on, false stops it. Apart from the text
// bubble, each special runs once.
bool LoudnessCapture::handleSpecial(PluginCaptureRange& range, float time)
{
    // The bubble lasts from start to end, so its range is not marked as done: it has to be handled
    // again later to clear the text.
    if (range.index == PluginCaptureParameters::textBubble)
    {
        // With start 2 and end 6, time 4 gives 0.5 and the text shows; time 6 gives 1.0 and an
        // empty text is sent, which removes it. The first condition keeps an empty range from
        // dividing by zero.
        const bool showing = range.end - range.start > 0.0f && (time - range.start) / (range.end - range.start) < 1.0f;
        if (captureEditor != nullptr)
            captureEditor->sendTextToRenderers(showing ? range.text.toStdString() : std::string());
        return true;
    }
    // Marked before the work is done, so a special that fails is not tried again at the next
    // block.
    range.kind = PluginCaptureRange::specialDone;
    switch (range.index)
    {
        case PluginCaptureParameters::zoom:
            if (auto* gui = standardGuiOf(captureEditor))
            {
                const bool zoomed = range.value > 0.5f;
                // The editor is synchronised and rebuilt only when the state really changes.
                if (gui->isVisualizationMaximised() != zoomed)
                {
                    gui->setVisualizationMaximised(zoomed);
                    captureEditor->requestCommand(LoudnessAudioProcessorEditor::syncCommand);
                    captureEditor->requestCommand(LoudnessAudioProcessorEditor::rebuildCommand);
                }
            }
            return true;
        // A player special that fails has written its line; the rendering stops there and the run
        // fails without an output.
        case PluginCaptureParameters::load: return loadInputIntoPlayer();
        // A new optimisation makes an already written trace out of date, so onFinish has to write
        // it again. A failed one does not stop the rendering.
        case PluginCaptureParameters::optimize:
            if (optimizeAudioFile())
                traceWritten = false;
            return true;
        case PluginCaptureParameters::exportFile:
            if (!exportLoadedFile())
                return false;
            // The trace is written right after the export. True keeps onFinish from writing it a
            // second time; false, for example when nothing has been optimised, leaves it to
            // onFinish.
            traceWritten = writeTraceFile();
            return true;
        case PluginCaptureParameters::startPlayback: return startPlayerAt(range.value);
        // Switches the trackers of the enabled formats only, and does nothing in a run without
        // frames.
        case PluginCaptureParameters::autoPanZoom:
            if (frames != nullptr)
                for (int type = 0; type < captureTypeCount; ++type)
                    if (captureOutput.isFormatOn(type))
                        frames->getTracker(type).enabled = range.value > 0.5f;
            return true;
        // Clearing the flag makes onFinish write the measurements again. Only the presence of
        // --referencePath counts here, not its content.
        case PluginCaptureParameters::reference:
            if (referencePath.isNotEmpty())
                traceWritten = false;
            return true;
        case PluginCaptureParameters::captureView:
            // The rendering stops at a view that cannot be shown, and the run fails.
            if (setCaptureView(range.text))
                return true;
            failed = true;
            return false;
        default: return true;
    }
}

// Relative paths are taken from the working folder, absolute ones stay as they are. An empty path
// would give the working folder itself, so test for that before calling.
juce::File LoudnessCapture::capturePath(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// Always returns false, so a handler can write `return failWith(...)`: that one statement reports
// the error, stops the rendering and makes run return 1.
bool LoudnessCapture::failWith(const juce::String& message)
{
    writeCaptureError(message);
    failed = true;
    return false;
}

// Puts the --inputPath file, the same one the run renders, into the player as well, where
// optimize, export and startPlayback find it.
bool LoudnessCapture::loadInputIntoPlayer()
{
    if (options.inputPath.isEmpty())
        return failWith("Capture special load needs an input file: --inputPath=<file>");
    const auto input = capturePath(options.inputPath);
    // Cleared even before the load is known to succeed: a trace written so far belongs to the
    // previous file.
    traceWritten = false;
    if (loadAudioFiles(juce::StringArray(input.getFullPathName())))
        return true;
    return failWith("Capture could not load the input file into the player: " + printableText(input.getFullPathName())
                    + " (" + printableText(LoudnessAudioProcessor::getAudioFile().getLastStatus()) + ")");
}

// Tests the target when the export is due, then exports. Both tests come before exportAudioFiles,
// so a refused target is left untouched.
bool LoudnessCapture::exportLoadedFile()
{
    if (options.exportPath.isEmpty())
        return failWith("Capture special export needs an output file: --exportPath=<file>");
    const auto destination = capturePath(options.exportPath);
    if (!PluginCaptureAudioFile::isReplaceableTarget(destination))
        return failWith("Capture export path is not a regular file: " + printableText(destination.getFullPathName()));
    // The export never replaces a file this run reads or writes.
    if (isFileOfThisRun(destination))
        return failWith("Capture export path is a file of this run: " + printableText(destination.getFullPathName()));
    if (exportAudioFiles(destination.getFullPathName(), true))
    {
        reportWritten(destination);
        return true;
    }
    return failWith("Capture export failed: " + printableText(getLastExportError()));
}

// Needs a file put there by an earlier load. The fraction of the position is dropped, so 1.9 seeks
// to 1.
bool LoudnessCapture::startPlayerAt(float position)
{
    if (!LoudnessAudioProcessor::getAudioFile().isFileLoaded())
        return failWith("Capture special startPlayback needs a loaded file (special load)");
    // Truncated; -1 plays on from where the player stands.
    seekAudioFile(static_cast<juce::int64>(position));
    return true;
}

// Loads the first preset whose name matches exactly, including case. Without a match, or when the
// entries are not an array, it writes an error and returns false, which ends the run.
bool LoudnessCapture::applyCapturePreset(const juce::String& name)
{
    // The cast selects the PresetType::preset instance of the template, so that the calls below
    // work on that kind of preset.
    auto& presets = static_cast<LoudnessPresets<PresetType::preset>&>(getEngine());
    const auto entries = presets.getEntries();
    if (const auto* list = entries.getArray())
        for (const auto& entry : *list)
            if (entry["name"].toString() == name)
            {
                // The reset comes first, so that loading does not build on values left over from
                // the settings before.
                presets.resetBeforeLoad(entry);
                presets.loadPreset(entry, true);
                return true;
            }
    writeCaptureError("Capture preset not found: " + name);
    return false;
}

// Turns a view name into a page and optional tabs without touching the GUI, so it can be used
// before an editor exists. The result has one of three forms: no problem text and a page; a
// problem text for an unknown name; or a problem text with unavailable set, for a known view that
// cannot be shown here. Case and surrounding spaces do not matter, but messages quote the name as
// given.
LoudnessCapture::CaptureView LoudnessCapture::parseCaptureView(const juce::String& givenName)
{
    const auto name = givenName.trim().toLowerCase();
    CaptureView view;
    // The three lambdas fill the shared view and return a copy of it, so each branch below can end
    // in a single return.
    const auto unavailable = [&] {
        view.problem = "Capture view is unavailable: " + givenName;
        view.unavailable = true;
        return view;
    };
    const auto unknown = [&] {
        view.problem = "Unknown capture view: " + givenName;
        return view;
    };
    const auto page = [&](int tab) {
        view.page = tab;
        return view;
    };

    // These names have no page or tab of their own and all open the first page. Names with a
    // selectable tab, such as "leveling.target", are handled further down.
    static const juce::StringArray firstPage{"dynamics",
                                             "meters",
                                             "compression",
                                             "optimization",
                                             "leveling",
                                             "limiting",
                                             "sync",
                                             "spectrum",
                                             "contour",
                                             "truegain",
                                             "equalizer",
                                             "lfosynth",
                                             "limiter",
                                             "limiting.ballistics",
                                             "limiting.compensation"};
    if (firstPage.contains(name))
        return page(LoudnessGuiStandard::spectrumTab);
    if (name == "loudness")
        return unavailable();
    if (name == "visualization")
        return page(LoudnessGuiStandard::visualizationTab);
    if (name == "theme")
        return page(LoudnessGuiStandard::themeTab);
    if (name == "settings")
        return page(LoudnessGuiStandard::settingsTab);
    if (name == "update")
        return page(LoudnessGuiStandard::updateTab);
    if (name == "presets")
    {
        // The popup opens next to its anchor, the "Presets ..." button of the first page.
        view.presets = true;
        return page(LoudnessGuiStandard::spectrumTab);
    }

    if (name.startsWith("leveling."))
    {
        // Two steps tell a misspelt name from a missing tab: a name not in `known` is unknown, one
        // in `known` but not in `available` is unavailable.
        const auto part = subViewName(name);
        static const juce::StringArray known{"target", "ballistics", "lookahead", "sidechain", "lowlevel"};
        if (!known.contains(part))
            return unknown();
        // The standalone application has no side-chain tab, so the tabs behind it move up:
        // "lowlevel" is index 3 there and 4 in a plugin. The order of both lists must match the
        // tab bar.
        const juce::StringArray available = juce::JUCEApplicationBase::isStandaloneApp()
                                                ? juce::StringArray{"target", "ballistics", "lookahead", "lowlevel"}
                                                : known;
        // "leveling.sidechain" gives -1 in the standalone application and is reported as
        // unavailable.
        view.levelerTab = available.indexOf(part);
        if (view.levelerTab < 0)
            return unavailable();
        return page(LoudnessGuiStandard::spectrumTab);
    }
    if (name.startsWith("limiter."))
    {
        // The position in this list is the tab index, so its order must match the limiter bar:
        // "limiter.true-peak" gives 5. A name not listed gives -1 and is reported as unknown.
        static const juce::StringArray order{"integrated", "shortterm", "momentary", "rms", "peak", "truepeak"};
        view.limiterTab = order.indexOf(subViewName(name));
        if (view.limiterTab < 0)
            return unknown();
        return page(LoudnessGuiStandard::spectrumTab);
    }
    return unknown();
}

// Shows the view in the open editor. False, after an error line, if the name cannot be used; true
// also when there is no GUI, in which case nothing is shown.
bool LoudnessCapture::setCaptureView(const juce::String& givenName)
{
    const auto view = parseCaptureView(givenName);
    if (view.unavailable)
        return printCaptureViewUnavailable(givenName);
    if (view.problem.isNotEmpty())
    {
        writeCaptureError(view.problem);
        return false;
    }
    if (auto* gui = standardGuiOf(captureEditor))
    {
        // The page is selected first, since the tabs and the preset browser below belong to it.
        gui->setMainTab(view.page);
        // The first page with one tab of its leveler or limiter bar selected.
        if (view.levelerTab >= 0)
            gui->setLevelerTab(view.levelerTab);
        if (view.limiterTab >= 0)
            gui->setLimiterTab(view.limiterTab);
        if (view.presets)
            gui->showPresetBrowser();
    }
    return true;
}

// Returns false so that setCaptureView can report the error and leave in one statement.
bool printCaptureViewUnavailable(const juce::String& name)
{
    writeCaptureError("Capture view is unavailable: " + name);
    return false;
}

// Builds one line of the measurements file: the index, then each level as a linear value with six
// decimals, separated by commas. A row of two values 0.5 and 1 at index 3 reads
// "3,0.500000,1.000000".
std::string LoudnessCapture::traceLine(int index, const float* levels, int count)
{
    // Reused for each number. The longest float printed with %f has 39 digits before the point,
    // which still fits with sign, comma and decimals.
    char text[64];
    std::snprintf(text, sizeof(text), "%d", index);
    std::string line = text;
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(text, sizeof(text), ",%f", static_cast<double>(levelToLinear(false, levels[i])));
        line += text;
    }
    return line + "\n";
}

// Writes one line for each block of the timeline, including blocks without data, so the line
// number always follows the block index.
std::string LoudnessCapture::traceText(const LoudnessTimeline& timeline, int type)
{
    constexpr float none = -std::numeric_limits<float>::infinity();
    std::string text;
    for (int block = 0; block < timeline.getBlockCount(); ++block)
    {
        // Each line has five values. Only the first three are ever filled, from cells 0, 2 and 3;
        // the last two stay at minus infinity, as do all five when the block has no cell.
        std::array<float, 5> levels{none, none, none, none, none};
        if (const float* cell = timeline.findCell(block, type, 0))
        {
            levels[0] = cell[0];
            levels[1] = cell[2];
            levels[2] = cell[3];
        }
        text += traceLine(block, levels.data(), static_cast<int>(levels.size()));
    }
    return text;
}

// Writes the measurements of the optimised file. Returns false without a message when no path was
// given or the optimisation state is 4 or lower, and through failWith when the file cannot be
// written, so only the second case fails the run by itself.
bool LoudnessCapture::writeTraceFile()
{
    auto& loudness = getEngine();
    if (measurementsPath.isEmpty() || loudness.getOptimizationState() <= 4)
        return false;
    const int type = loudness.getInt(PluginParamInt::loudnessTypeV2);
    // The text is built inside the callback, so the reference to the timeline is not used after
    // readTimeline returns.
    const auto text = loudness.readTimeline(
        [type](const LoudnessTimeline& timeline) { return traceText(timeline, type); });
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(measurementsPath);
    if (!writeFileAtomically(file, text.data(), text.size()))
        return failWith("Capture measurements could not be written: " + printableText(measurementsPath));
    measurementsWritten = true;
    return true;
}

// Sets up the video outputs once. False means that no video is to be written, which is no error by
// itself.
bool LoudnessCapture::prepareVideo()
{
    // Set before any test, so that a run without video, or one with a refused name, does not come
    // back here at every block.
    videoPrepared = true;
    // The name was checked with the arguments (findRunProblem); one that is no file name never
    // reaches the encoder's command line.
    if (!captureOutput.video || !captureOutput.videoWrite
        || (captureName.isNotEmpty() && !isValidCaptureName(captureName)))
        return false;
    juce::String note;
    const auto directory = captureVideoDirectory(juce::SystemStats::getEnvironmentVariable("QEL_TEMP_RUN", {}), note);
    if (note.isNotEmpty())
        writeCaptureError(note);
    // Must be given the same arguments as plannedFiles in checkRunOutputs, otherwise files that
    // were never checked would be written.
    captureOutput.prepare(
        captureName, [](int type) { return captureTypeSuffix(type); }, directory);
    return true;
}

// The block is processed before the video step, so that captureStep reads the engine's position
// after this audio. The video is prepared at the first block, when the run's checks are long past.
void LoudnessCapture::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (!videoPrepared)
        prepareVideo();
    LoudnessAudioProcessor::processBlock(buffer, midi);
    captureStep();
}

void LoudnessCapture::captureStep()
{
    // Frames can only be drawn with a renderer, an editor and an attached OpenGL context;
    // otherwise the block passes without video.
    if (frames == nullptr || captureEditor == nullptr || !captureEditor->getFrame().isAttached())
        return;
    // The padding behind the input (latency, whole blocks) is not part of the video: it holds as
    // many frames as the input lasts in 1/60 s, so the position stops at the last frame's time.
    auto position = static_cast<std::uint64_t>(getEngine().blockKey());
    const double rate = getSampleRate();
    // Caps the position at the start of the last frame: 60 frames at 48 kHz give ceil(59 * 48000 /
    // 60) = 47200, so later blocks add no frames beyond the input's length. The test for 0 also
    // keeps frameCount - 1 from going negative before the cast to unsigned.
    if (captureOutput.frameCount > 0)
        position = std::min(position,
                            static_cast<std::uint64_t>(std::ceil((captureOutput.frameCount - 1) * rate / 60.0)));
    // The first callback waits until the frame has been rendered, so the second one fetches the
    // image of that frame and not of the one before.
    captureOutput.captureFrames(
        position, [this] { frames->renderFrameAndWait(); }, [this](int type) { return frames->getCaptureImage(type); },
        rate);
}
