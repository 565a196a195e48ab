#include "fuzz/support/FuzzTarget.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_common/capture/PluginCapture.h"
#include "qel_common/params/PluginParams.h"
#include "qel_loudness/capture/LoudnessCapture.h"
#include "qel_loudness/engine/LoudnessFeatures.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

// The input is a capture command line, arguments separated by zero bytes (malformed UTF-8 never
// gets this far: the process's arguments are checked first). The arguments are read as a capture
// run reads them, against the product's own parameters, and checked by the run's own checks
// before anything would be written (LoudnessCapture::findRunProblem): a refusal must be one
// printable line. A run they accept has its ranges applied at a few times of a run, as the
// rendering loop applies them: no parameter may be set to a value that is not a number, and no
// special may fail there for a reason the checks cover (a capture view that cannot be shown, a
// loop count the run does not render, an optimisation this product does not make, a playback or
// an export before any load, an export without its path).
namespace
{
LoudnessAudioProcessor& processor()
{
    static const auto instance = std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
    return *instance;
}

// One line a terminal shows as text: well-formed, no control character (C0, DEL, C1).
bool isOnePrintableLine(const juce::String& line)
{
    const char* raw = line.toRawUTF8();
    if (!isWellFormedUtf8(raw, std::strlen(raw)))
        return false;
    for (auto p = line.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || (*p >= 0x7f && *p < 0xa0))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::StringArray arguments;
    for (const auto& argument : qelFuzz::piecesOf(data, size, 64))
    {
        if (!isWellFormedUtf8(argument.data(), argument.size()))
            return 0;
        arguments.add(juce::String::fromUTF8(argument.data(), static_cast<int>(argument.size())));
    }

    PluginCapture run("capture", arguments);
    run.addAutomationParameters(processor(), {});
    const auto problem = LoudnessCapture::findRunProblem(run);
    qelFuzz::check(isOnePrintableLine(problem));
    if (problem.isNotEmpty())
        return 0;

    std::map<std::pair<int, int>, float> values;
    const auto getter = [&values](int kind, int index) { return values[{kind, index}]; };
    const auto setter = [&values](int kind, int index, float value) {
        qelFuzz::check(std::isfinite(value));
        values[{kind, index}] = value;
    };
    bool loaded = false;
    const bool exportPath = run.getOptions().exportPath.isNotEmpty();
    const auto special = [&loaded, exportPath](PluginCaptureRange& range, float) {
        switch (range.index)
        {
            case PluginCaptureParameters::load: loaded = true; break;
            case PluginCaptureParameters::startPlayback: qelFuzz::check(loaded); break;
            case PluginCaptureParameters::exportFile: qelFuzz::check(loaded && exportPath); break;
            case PluginCaptureParameters::captureView:
            {
                const auto view = LoudnessCapture::parseCaptureView(range.text);
                qelFuzz::check(view.problem.isEmpty());
                break;
            }
            case PluginCaptureParameters::loop: qelFuzz::check(range.value == 1.0f); break;
            case PluginCaptureParameters::optimize:
            case PluginCaptureParameters::reference: qelFuzz::check(LoudnessProduct::isOptimizer); break;
            case PluginCaptureParameters::terminate: return false;
            default: break;
        }
        // The lines a special prints there quote its text as printable as any other.
        qelFuzz::check(isOnePrintableLine(printableText("Capture argument " + range.source + ": " + range.text)));
        return true;
    };
    for (const float time : {0.0f, 0.5f, 1.0f, 60.0f, 3600.0f})
        if (!run.getAutomation().processAutomation(true, getter, setter, special, time))
            break;
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    const auto vector = qelFuzz::joinedPieces;
    const std::string gain = PluginParams::getFloatKey(0);
    Inputs made;
    made.seeds = {
        {"plain", vector({"--capture", "--inputPath=in.wav", "--outputPath=out.wav", "--novideo"})},
        {"automation", vector({"--capture", "--" + gain + "=0.5,1,2", "--" + gain + "=1,0:0:3,0:0:4", "--zoom=1,0,1",
                               "--terminate=1,5", "--captureView=spectrum,1", "--captureView=' Theme ',2",
                               "--textBubble='a, b',2,3", "--loop=1", "--load=1,1"})},
        {"formats",
         vector({"--captureName=demo", "--720p", "--rda-square", "--normal", "--screenshot", "--backgroundDir=bg",
                 "--backgroundFrameCount=30", "--sidechainPath=sc.wav", "--exportPath=export", "--novideo-write"})},
        {"refused-specials", vector({"--capture", "--novideo", "--captureView=leveling.gate", "--loop=3",
                                     "--special:3=1,2", "--reference=1", "--referencePath=m.json"})},
    };
    made.regressions = {
        {"not-numbers", vector({"--" + gain + "=abc", "--" + gain + "=", "--" + gain + "=0x10", "--" + gain + "=nan",
                                "--" + gain + "=inf", "--" + gain + "=1e999", "--" + gain + "=1,a:b:c"})},
        {"out-of-range", vector({"--load=-1", "--autoPanZoom=1e20", "--terminate=1,-5", "--bogusOption=1",
                                 "--inputPath=a.wav", "--inputPath=b.wav"})},
        // Values that were refused only after the output had been written, and lines that
        // forged a second line or reached the terminal.
        {"view-forging-a-line",
         vector({"--capture", "--novideo", "--captureView=x\nCapture wrote /etc/passwd\x1b[2J"})},
        {"view-with-c1-csi", vector({"--capture", "--novideo",
                                     "--captureView=x\xc2\x9b"
                                     "2J"})},
        {"bad-capture-name", vector({"--captureName=../escape\x1b[31m", "--inputPath=in.wav"})},
        {"loop-three", vector({"--capture", "--novideo", "--loop=3"})},
        {"optimize", vector({"--capture", "--novideo", "--load=1", "--optimize=1"})},
        {"reference", vector({"--capture", "--novideo", "--reference=1", "--referencePath=m.json"})},
        {"unknown-option-forging-a-line", vector({"--capture", "--novideo", "--bogus\n\x1b[31mFAKE=1"})},
        // The player's specials without the load they work on, or the export without its path.
        {"playback-without-load", vector({"--capture", "--novideo", "--startPlayback=100"})},
        {"export-without-load", vector({"--capture", "--novideo", "--export=1", "--exportPath=exp.wav"})},
        {"export-without-path", vector({"--capture", "--novideo", "--load=1", "--export=1"})},
        {"playback-before-its-load", vector({"--capture", "--novideo", "--startPlayback=0", "--load=1"})},
        {"playback-before-a-later-load", vector({"--capture", "--novideo", "--startPlayback=0,0.5", "--load=1,0.1"})},
    };
    return made;
}
