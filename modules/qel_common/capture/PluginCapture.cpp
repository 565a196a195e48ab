/*
 * Turns the arguments of a capture run into options and automation, and renders the input file
 * through the processor while an editor may sit in a window moved off the screen. The constructor
 * parses the plain options; addAutomationParameters then registers parameter keys and checks
 * values, and findArgumentProblem relies on both its keys and its recorded problems. During a
 * render the block callbacks are the caller's: processAutomation is meant to be called from them,
 * and its false result ends the run when the callback passes it on. The loop count is taken when a
 * file render starts, so the loop special has to be handled before that.
 */
#include "qel_common/capture/PluginCapture.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/processor/PluginAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

// findArgumentProblem accepts the names listed here, while Options::parse looks them up by its own
// literals: a new option must be added in both places, or it is accepted and has no effect.
// "--captureName", which processEditorFile reads, is not in the list, so a product that uses it
// has to name it among its own options.
const std::vector<PluginCapture::Option>& PluginCapture::getOptionList()
{
    // Built on the first call and shared by reference afterwards; findArgumentProblem copies it
    // before adding the product's options.
    static const std::vector<Option> list{
        {"--inputPath", true},  {"--sidechainPath", true},  {"--outputPath", true},
        {"--exportPath", true}, {"--backgroundDir", true},  {"--backgroundFrameCount", true},
        {"--novideo", false},   {"--novideo-write", false}, {"--screenshot", false}};
    return list;
}

void PluginCapture::Options::parse(const juce::StringArray& args)
{
    // Back to the defaults first, so that parsing a second list keeps nothing of the first.
    reset();
    // The list's first parameter is the executable's name, empty here because args holds arguments
    // alone.
    const juce::ArgumentList list(juce::String(), args);
    const auto text = [&](const char* option, juce::String& field) {
        if (list.containsOption(option))
            field = list.getValueForOption(option);
    };
    text("--inputPath", inputPath);
    text("--sidechainPath", sidechainPath);
    text("--outputPath", outputPath);
    text("--exportPath", exportPath);
    text("--backgroundDir", backgroundDir);
    // getIntValue reads leading digits and gives 0 for text without any. The strict test, a whole
    // number from 0 to 1000000, is made by findArgumentProblem and not here.
    if (list.containsOption("--backgroundFrameCount"))
        backgroundFrameCount = list.getValueForOption("--backgroundFrameCount").getIntValue();
    // These two are on by default and the arguments switch them off, hence the negation; the
    // screenshot is off until asked for.
    video = !list.containsOption("--novideo");
    videoWrite = !list.containsOption("--novideo-write");
    screenshot = list.containsOption("--screenshot");
}

void PluginCapture::Options::enableFormat(CaptureType type)
{
    // The normal format's flag is cleared before the given one is set, so enabling type 0 itself
    // leaves it on. Calls add up: types 2 and 3 give {false, false, true, true, false}. The type
    // is used as an index unchecked and must be below captureTypeCount.
    formats[0] = false;
    formats[(size_t) type] = true;
}

// Leaves the frame count alone, since it follows from the input's length and is known only once
// the input is open.
void PluginCapture::Options::configure(PluginCaptureOutput& output) const
{
    output.backgroundDir = backgroundDir;
    output.backgroundFrameCount = backgroundFrameCount;
    output.video = video;
    output.videoWrite = videoWrite;
    output.formats = formats;
    output.screenshot = screenshot;
}

// The last base argument keeps the window off the desktop until showEditor makes it visible. Bad
// arguments raise no error here; they are reported by findArgumentProblem.
PluginCapture::PluginCapture(const juce::String& title, const juce::StringArray& args)
    : juce::DocumentWindow(
        title, juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::closeButton, false),
      arguments(args)
{
    options.parse(arguments);
}

PluginCapture::~PluginCapture()
{
    // Deletes an editor that a direct showEditor call left in the window; after runWithEditor the
    // window is already empty.
    closeCaptureWindow();
}

// Hook for a derived class, called when a sampleRate special is handled. The new rate is already
// stored by then, and the base does nothing, so an override need not call it.
void PluginCapture::sampleRateChanged(float) {}

// Takes ownership of the editor: the window deletes it when its content is cleared, and the
// returned pointer is good until then. A null editor leaves the window untouched and gives null.
juce::AudioProcessorEditor* PluginCapture::showEditor(juce::AudioProcessorEditor* editor)
{
    if (editor == nullptr)
        return nullptr;
    // The size is read before the editor becomes the window's content, because the window resizes
    // its content from then on.
    const int w = editor->getWidth(), h = editor->getHeight();
    setResizable(true, false);
    // The editor's own size is the lower limit and there is no real upper one, so the editor can
    // grow but not shrink below what it asked for.
    setResizeLimits(w, h, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    setBounds(50, 50, w, h);
    setContentOwned(editor, false);
    // The bounds set above include the title bar and the borders. This sizes the window around the
    // content instead, so the editor gets exactly w by h.
    setContentComponentSize(w, h);
    setVisible(true);
    // Off the screen, still painted and rendered.
    setTopLeftPosition(-getWidth(), -getHeight());
    return editor;
}

// May be called repeatedly: with no content it just takes the window off the desktop. References
// to the editor are invalid afterwards.
void PluginCapture::closeCaptureWindow()
{
    if (getContentComponent() != nullptr)
    {
        setVisible(false);
        clearContentComponent();
    }
    removeFromDesktop();
}

// A missing createEditor, or one that gives null, ends in false before editorCreated and work are
// called. A missing work also gives false, but after the editor has been shown and closed.
bool PluginCapture::runWithEditor(const std::function<juce::AudioProcessorEditor*()>& createEditor,
                                  const std::function<void(juce::AudioProcessorEditor&)>& editorCreated,
                                  const std::function<bool()>& work)
{
    auto* editor = createEditor ? createEditor() : nullptr;
    if (showEditor(editor) == nullptr)
        return false;
    if (editorCreated)
        editorCreated(*editor);
    // The result is kept while the window closes, so the editor goes away whether the work
    // succeeded or not. The work must not leave references to the editor behind.
    const bool result = work ? work() : false;
    closeCaptureWindow();
    return result;
}

void PluginCapture::addAutomationParameters(PluginAudioProcessor& processor,
                                            const PluginCaptureParameters::Handler& handler)
{
    // Asks this processor for the parameter, while keyOf and countOf use the static tables of
    // PluginParams. A key in the tables can thus belong to a parameter this processor lacks.
    const auto hasParameter = [&processor](int kind, int index) {
        switch (kind)
        {
            case PluginCaptureRange::floatParam: return processor.getFloatParameter(index) != nullptr;
            case PluginCaptureRange::intParam: return processor.getIntParameter(index) != nullptr;
            case PluginCaptureRange::boolParam: return processor.getBoolParameter(index) != nullptr;
            default: return false;
        }
    };
    const auto keyOf = [](int kind, int index) -> juce::String {
        switch (kind)
        {
            case PluginCaptureRange::floatParam: return PluginParams::getFloatKey(index);
            case PluginCaptureRange::intParam: return PluginParams::getIntKey(index);
            case PluginCaptureRange::boolParam: return PluginParams::getBoolKey(index);
            default: return {};
        }
    };
    const auto countOf = [](int kind) {
        switch (kind)
        {
            case PluginCaptureRange::floatParam: return PluginParams::numFloats;
            case PluginCaptureRange::intParam: return PluginParams::numInts;
            case PluginCaptureRange::boolParam: return PluginParams::numBools;
            default: return 0;
        }
    };
    automation.addParameters(arguments, hasParameter, keyOf, countOf, handler);

    const auto& params = processor.getParamsConst();
    // findArgumentProblem compares the part of an argument before "=" with these keys; until they
    // are added, parameter automation would be refused there as an unknown option.
    for (const auto& [kind, index] : automation.getRegistered())
        automationKeys.add("--" + keyOf(kind, index));
    // The store would clamp a value outside its parameter's range: refused instead, so that
    // what a run does is what its arguments say.
    for (const auto& range : automation.getRanges())
    {
        float low = 0.0f, high = 0.0f, interval = 0.0f;
        int lowInt = 0, highInt = 0;
        // Stays false for specials and for parameters whose range cannot be read, and those values
        // are not checked below.
        bool bounded = false;
        if (range.kind == PluginCaptureRange::floatParam)
            bounded = params.getFloatRange(range.index, low, high, interval);
        else if (range.kind == PluginCaptureRange::intParam && params.getIntRange(range.index, lowInt, highInt))
        {
            bounded = true;
            low = static_cast<float>(lowInt);
            high = static_cast<float>(highInt);
        }
        else if (range.kind == PluginCaptureRange::boolParam)
        {
            // A switch takes 0 to 1, with low left at its initial 0. The value is rounded before
            // the comparison, so 1.4 becomes 1 and passes, while 1.5 becomes 2 and is refused.
            bounded = true;
            high = 1.0f;
        }
        // Whole-number parameters take the value rounded, as applyAutomationValue sets it.
        const float value = range.kind == PluginCaptureRange::floatParam
                                ? range.value
                                : static_cast<float>(std::round(static_cast<double>(range.value)));
        // The problem is stored under the argument's own text, by which findArgumentProblem and
        // the removal below find it again.
        if (bounded && (value < low || value > high))
            automation.addProblem(range.source, "Capture argument " + range.source
                                                    + " is out of range: " + keyOf(range.kind, range.index) + " takes "
                                                    + juce::String(low) + " to " + juce::String(high));
    }
    // Ranges of a refused argument are dropped, so they are not applied even if the caller goes
    // on. Everything that came from the same argument goes together, and the rest keeps its order.
    auto& ranges = automation.getRanges();
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                [this](const auto& r) { return automation.getProblem(r.source).isNotEmpty(); }),
                 ranges.end());
}

// A special that has already acted still counts, so the answer stays the same once the rendering
// has marked it done.
bool PluginCapture::hasSpecial(int number) const
{
    for (const auto& range : automation.getRanges())
        if ((range.kind == PluginCaptureRange::special || range.kind == PluginCaptureRange::specialDone)
            && range.index == number)
            return true;
    return false;
}

// Goes through the arguments in the order given and returns at the first problem. It prints
// nothing; the caller writes the line.
juce::String PluginCapture::findArgumentProblem(const std::vector<Option>& productOptions) const
{
    std::vector<Option> known = getOptionList();
    known.insert(known.end(), productOptions.begin(), productOptions.end());
    juce::StringArray seen;
    for (const auto& argument : arguments)
    {
        // The printable form goes into messages; comparisons use the argument as it was given.
        const auto text = printableText(argument);
        // Kept apart from the value because "--novideo=" has an empty value just as "--novideo"
        // does, yet must be refused. The split is at the first "=", so "--outputPath=a=b.wav"
        // gives the value "a=b.wav".
        const bool hasValue = argument.containsChar('=');
        const auto name = argument.upToFirstOccurrenceOf("=", false, false);
        const auto value = argument.fromFirstOccurrenceOf("=", false, false);

        // Asked first, because the automation's own message says more than the general ones below.
        if (const auto problem = automation.getProblem(argument); problem.isNotEmpty())
            return printableText(problem);
        // An automation name is a registered parameter key, "--special:" with a number, or the
        // name of a special.
        bool automationName = automationKeys.contains(name) || name.startsWith("--special:");
        for (int n = 0; n < PluginCaptureParameters::specialCount && !automationName; ++n)
            automationName = name == "--" + juce::String(PluginCaptureParameters::specialName(n));
        if (automationName)
        {
            if (!hasValue)
                return "Capture argument " + text + " needs a value: " + text + "=<value>[,<start>[,<end>]]";
            const auto number = name.fromFirstOccurrenceOf("--special:", false, false);
            // Turning the number back into text refuses "01", which would come back as "1", and
            // digits too many for an int. The empty case needs its own test, since containsOnly is
            // true for an empty string.
            if (name.startsWith("--special:")
                && (!number.containsOnly("0123456789") || number.isEmpty()
                    || juce::String(number.getIntValue()) != number
                    || number.getIntValue() >= PluginCaptureParameters::specialCount))
                return "Capture argument " + text + " is not an option of a capture run (--help lists them)";
            // Skips the check for repeats below, because automation may be given several times.
            continue;
        }

        // The class's own options come first in the list, so they win over a product option of the
        // same name.
        const auto option = std::find_if(known.begin(), known.end(),
                                         [&name](const Option& o) { return name == o.name; });
        if (option == known.end())
            return "Capture argument " + text + " is not an option of a capture run (--help lists them)";
        // Options::parse would take one of the two values and drop the other without a word.
        if (seen.contains(name))
            return "Capture option " + printableText(name) + " is given twice";
        seen.add(name);
        // Covers both "--inputPath" and "--inputPath=".
        if (option->takesValue && value.isEmpty())
            return "Capture option " + printableText(name) + " needs a value: " + printableText(name) + "=<value>";
        if (!option->takesValue && hasValue)
            return "Capture option " + printableText(name) + " takes no value: " + text;
        if (name == "--backgroundFrameCount")
        {
            // The missing number is tested first, as the other tests read it. For 2.5 the floor is
            // 2, which differs, so it is refused; 1000000 itself passes.
            const auto count = PluginCaptureParameters::parseNumber(value);
            if (!count || *count < 0.0f || *count > 1.0e6f || std::floor(*count) != *count)
                return "Capture argument " + text + " is out of range: a whole number from 0 to 1000000";
        }
    }
    return {};
}

bool PluginCapture::isSameTarget(const juce::File& a, const juce::File& b)
{
    // Settles files that exist, including two hard links with different paths, which the path
    // comparison below cannot see.
    if (PluginCaptureAudioFile::isSameFile(a, b))
        return true;
    std::error_code error;
    // Resolves links in the part of the path that exists and keeps the rest. With "link" pointing
    // to "real", link/a.wav and real/a.wav compare equal before a.wav exists. The error argument
    // avoids an exception; a path that cannot be resolved counts as different.
    const auto canonicalA = std::filesystem::weakly_canonical(a.getFullPathName().toStdString(), error);
    if (error)
        return false;
    const auto canonicalB = std::filesystem::weakly_canonical(b.getFullPathName().toStdString(), error);
    return !error && canonicalA == canonicalB;
}

bool PluginCapture::checkDistinctOutputs(const std::vector<std::pair<juce::String, juce::File>>& outputs)
{
    // The inner loop starts after i, so each pair is compared once: three outputs take three
    // comparisons. The run's inputs are not looked at here; checkAgainstRunFiles does that.
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (isSameTarget(outputs[i].second, outputs[j].second))
            {
                writeCaptureError("Capture " + outputs[i].first + " and " + outputs[j].first
                                  + " name the same file: " + printableText(outputs[j].second.getFullPathName()));
                return false;
            }
    return true;
}

// Whole numbers and switches are given as floats, a switch as 1 or 0, so that automation handles
// one type. A special or an index outside the tables reads as 0.
float PluginCapture::readAutomationValue(PluginAudioProcessor& processor, int kind, int index)
{
    const auto& params = processor.getParamsConst();
    if (kind == PluginCaptureRange::floatParam && index >= 0 && index < PluginParams::numFloats)
        return params.getFloat(index);
    if (kind == PluginCaptureRange::intParam && index >= 0 && index < PluginParams::numInts)
        return static_cast<float>(params.getInt(index));
    if (kind == PluginCaptureRange::boolParam && index >= 0 && index < PluginParams::numBools)
        return params.getBool(index) ? 1.0f : 0.0f;
    return 0.0f;
}

void PluginCapture::applyAutomationValue(PluginAudioProcessor& processor, int kind, int index, float value)
{
    auto& params = processor.getParams();
    // The parameter keeps its value; converting such a number to an int would be undefined.
    if (!std::isfinite(value))
        return;
    const auto rounded = std::round(static_cast<double>(value)); // halves away from zero
    // The limits are applied in double because a float cannot hold 2147483647: it would become
    // 2147483648 and no longer fit an int. Rounding turns 2.5 into 3 and -2.5 into -3.
    if (kind == PluginCaptureRange::intParam && index >= 0 && index < PluginParams::numInts)
        params.setIntUnchecked(index, static_cast<int>(juce::jlimit(-2147483648.0, 2147483647.0, rounded)), false);
    else if (kind == PluginCaptureRange::boolParam && index >= 0 && index < PluginParams::numBools)
        params.setBoolUnchecked(index, rounded != 0.0, false);
    else if (kind == PluginCaptureRange::floatParam && index >= 0 && index < PluginParams::numFloats)
        params.setFloatByIndex(index, value, false);
}

bool PluginCapture::handleBuiltInSpecial(PluginCaptureRange& range,
                                         const PluginCaptureParameters::SpecialHandler& handler, float time)
{
    // Marking a range as done makes a built-in special act once. Specials that are not built in,
    // and ranges already done, go on to the handler, which has to mark its own; without a handler
    // the run continues.
    if (range.kind == PluginCaptureRange::special)
        switch (range.index)
        {
            case PluginCaptureParameters::terminate: range.kind = PluginCaptureRange::specialDone; return false;
            case PluginCaptureParameters::sampleRate:
                range.kind = PluginCaptureRange::specialDone;
                // Stored before the hook is called, so an override that asks getCaptureSampleRate
                // gets the new rate.
                captureSampleRate = range.value;
                sampleRateChanged(range.value);
                return true;
            case PluginCaptureParameters::loop:
                range.kind = PluginCaptureRange::specialDone;
                // The limits keep the conversion to int in range, and a fraction is cut off: 2.9
                // gives 2. A negative count is accepted here and treated as 0 passes when the
                // input is opened.
                loopCount = static_cast<int>(juce::jlimit(-1.0e6f, 1.0e6f, range.value));
                return true;
            default: break;
        }
    return handler ? handler(range, time) : true;
}

bool PluginCapture::processAutomation(PluginAudioProcessor& processor, float time, bool specialsOn,
                                      const PluginCaptureParameters::SpecialHandler& handler)
{
    // The callbacks bind the processor and handler for this call alone. Specials pass through
    // handleBuiltInSpecial first, so the caller's handler never gets a loop, terminate or
    // sampleRate range that is still due.
    return automation.processAutomation(
        specialsOn, [&processor](int kind, int index) { return readAutomationValue(processor, kind, index); },
        [&processor](int kind, int index, float value) { applyAutomationValue(processor, kind, index, value); },
        [this, &handler](PluginCaptureRange& range, float t) { return handleBuiltInSpecial(range, handler, t); }, time);
}

bool PluginCapture::processFile(juce::AudioProcessor& processor, const PluginCaptureAudioFile::OnInput& onInput,
                                const PluginCaptureAudioFile::OnBlock& onBlock,
                                const PluginCaptureAudioFile::AfterBlock& afterBlock,
                                const PluginCaptureAudioFile::OnFinish& onFinish)
{
    return audioFile.processFile(processor, {options.inputPath, options.sidechainPath, options.outputPath}, loopCount,
                                 onInput, onBlock, afterBlock, onFinish);
}

bool PluginCapture::isFileOfThisRun(const juce::File& file) const
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // An empty path is skipped because it would resolve to the working folder itself.
    for (const auto* used : {&options.inputPath, &options.sidechainPath, &options.outputPath})
        if (used->isNotEmpty() && PluginCaptureAudioFile::isSameFile(file, cwd.getChildFile(*used)))
            return true;
    return false;
}

bool PluginCapture::checkAgainstRunFiles(const std::vector<std::pair<juce::String, juce::File>>& files) const
{
    for (const auto& [what, file] : files)
        if (isFileOfThisRun(file))
        {
            writeCaptureError("Capture " + what
                              + " would overwrite a file of this run: " + printableText(file.getFullPathName()));
            return false;
        }
    return true;
}

bool PluginCapture::processEditorFile(juce::AudioProcessor& processor, juce::Component& editor,
                                      const PluginCaptureAudioFile::OnInput& onInput,
                                      const PluginCaptureAudioFile::OnBlock& onBlock,
                                      const PluginCaptureAudioFile::AfterBlock& afterBlock,
                                      const PluginCaptureAudioFile::OnFinish& onFinish)
{
    // One picture, the editor's, so one format: framed formats would be the same picture under
    // the same file name.
    PluginCaptureOutput output;
    // Every check down to prepare is made before any output is opened, so a refused run changes no
    // file.
    options.configure(output);
    output.formats = {true, false, false, false, false};
    const auto captureName = getCommandLineOptionValue(arguments, "--captureName");
    // The name matters just for a video that is written, so a bad one is ignored when there is
    // none. An empty name is not refused here.
    if (output.video && output.videoWrite && captureName.isNotEmpty() && !isValidCaptureName(captureName))
    {
        writeCaptureError("Capture name must be one file name (no \"/\", no control characters, not starting with "
                          "\"-\"): "
                          + printableText(captureName));
        return false;
    }
    juce::String note;
    const auto directory = captureVideoDirectory(juce::SystemStats::getEnvironmentVariable("QEL_TEMP_RUN", {}), note);
    const auto noSuffix = [](int) { return juce::String(); };
    // The planned files are worked out from the same name, suffix and folder that prepare gets
    // below; change them together, or the files checked are not the ones written.
    if (!checkAgainstRunFiles(output.plannedFiles(captureName, noSuffix, directory)))
        return false;
    if (const auto problem = output.findScreenshotProblem(); problem.isNotEmpty())
    {
        writeCaptureError(problem);
        return false;
    }
    // The note is held back until the checks have passed, so a refused run prints its one error
    // alone.
    if (output.video && output.videoWrite && note.isNotEmpty())
        writeCaptureError(note);
    output.prepare(captureName, noSuffix, directory);

    // Shared by the two callbacks below: input fills the rate and block size before the first
    // block is rendered, and after reads them for every block. The picture lives out here because
    // it is also checked when the run is over.
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::Image picture;
    const auto input = [&](const PluginCaptureAudioFile::InputInfo& info) {
        // Without onInput the answer is empty, which makes the audio file refuse the run.
        auto processing = onInput ? onInput(info) : std::nullopt;
        if (processing.has_value())
        {
            sampleRate = info.sampleRate;
            blockSize = processing->blockSize;
            // One frame per 1/60 s, rounded up so that the tail gets a picture: 44100 samples at
            // 44100 Hz give 60 frames, 44101 give 61. The count includes repeated passes but not
            // the latency.
            output.frameCount = static_cast<int>(
                std::ceil(static_cast<double>(info.numSamples) / info.sampleRate * 60.0));
        }
        return processing;
    };
    const auto after = [&](const PluginCaptureAudioFile::BlockInfo& block) {
        // The caller's step comes first, so what it changes in the editor shows in this block's
        // picture.
        if (afterBlock)
            afterBlock(block);
        // The position passed is the end of the block: one starting at 512 with 512 samples gives
        // 1024. The snapshot is taken inside a callback, so a block for which no picture is asked
        // costs no painting.
        output.captureFrames(
            static_cast<std::uint64_t>(block.position + blockSize),
            [&] { picture = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f); },
            [&](int) { return picture.isValid() ? &picture : nullptr; }, sampleRate);
    };
    const bool processed = audioFile.processFile(processor,
                                                 {options.inputPath, options.sidechainPath, options.outputPath},
                                                 loopCount, input, onBlock, after, onFinish);
    // Called after a failed rendering too, so that the pipes do not stay open.
    const bool encoders = output.closePipes();
    // Asked only of a run that was processed, so a failed one gets no second message. A run with
    // "--novideo-write" still needs a picture, as the test uses video and not videoWrite.
    if (processed && (options.video || options.screenshot) && !picture.isValid())
    {
        writeCaptureError("Capture rendered no picture of the editor.");
        return false;
    }
    // A screenshot that could not be saved has been reported by the output.
    return processed && encoders && (!options.screenshot || output.screenshotSaved);
}
