#include "fuzz/support/FuzzTarget.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_common/capture/PluginCapture.h"
#include "qel_common/params/PluginParams.h"

#include <cmath>
#include <cstdlib>

// The input is a capture command line, arguments separated by zero bytes (malformed UTF-8 never
// gets this far: the process's arguments are checked first). The arguments go through the
// capture's option parser and its automation parser against the product's parameter table, and
// the ranges are then applied at a few times of a run, as the rendering loop applies them: no
// parameter may be set to a value that is not a number.
namespace
{
juce::String keyOf(int kind, int index)
{
    switch (kind)
    {
        case PluginCaptureRange::floatParam: return PluginParams::getFloatKey(index);
        case PluginCaptureRange::intParam: return PluginParams::getIntKey(index);
        case PluginCaptureRange::boolParam: return PluginParams::getBoolKey(index);
        default: return {};
    }
}

int countOf(int kind)
{
    switch (kind)
    {
        case PluginCaptureRange::floatParam: return PluginParams::numFloats;
        case PluginCaptureRange::intParam: return PluginParams::numInts;
        case PluginCaptureRange::boolParam: return PluginParams::numBools;
        default: return 0;
    }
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

    PluginCapture::Options options;
    options.parse(arguments);

    PluginCaptureParameters automation;
    juce::StringArray unhandled;
    automation.addParameters(
        arguments, [](int, int) { return true; }, keyOf, countOf,
        [&unhandled](const juce::String& argument) {
            unhandled.add(argument);
            return true;
        });

    std::map<std::pair<int, int>, float> values;
    const auto getter = [&values](int kind, int index) { return values[{kind, index}]; };
    const auto setter = [&values](int kind, int index, float value) {
        qelFuzz::check(std::isfinite(value));
        values[{kind, index}] = value;
    };
    const auto special = [](PluginCaptureRange&, float) { return true; };
    for (const float time : {0.0f, 0.5f, 1.0f, 60.0f, 3600.0f})
        if (!automation.processAutomation(true, getter, setter, special, time))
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
        {"automation",
         vector({"--capture", "--" + gain + "=0.5,1,2", "--" + gain + "=1,0:0:3,0:0:4", "--zoom=2,0,1",
                 "--terminate=1,5", "--captureView=spectrum,1", "--textBubble='a, b',2,3", "--special:3=1,2"})},
        {"formats",
         vector({"--captureName=demo", "--720p", "--rda-square", "--normal", "--screenshot", "--backgroundDir=bg",
                 "--backgroundFrameCount=30", "--sidechainPath=sc.wav", "--exportPath=export", "--novideo-write"})},
    };
    made.regressions = {
        {"not-numbers", vector({"--" + gain + "=abc", "--" + gain + "=", "--" + gain + "=0x10", "--" + gain + "=nan",
                                "--" + gain + "=inf", "--" + gain + "=1e999", "--" + gain + "=1,a:b:c"})},
        {"out-of-range", vector({"--load=-1", "--autoPanZoom=1e20", "--terminate=1,-5", "--bogusOption=1",
                                 "--inputPath=a.wav", "--inputPath=b.wav"})},
    };
    return made;
}
