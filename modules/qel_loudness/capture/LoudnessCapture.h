#pragma once

#include "qel_common/capture/PluginCapture.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LoudnessAudioProcessorEditor;
class LoudnessCaptureFrames;
class LoudnessTimeline;

// The product's capture run: a processor of its own (with a side-chain input) that renders the
// input file offline while the editor sits in the capture window, driven by the automation
// arguments, and writes the processed WAV file, the encoder videos, the screenshot and the
// measurements trace.
//
//   --capture | --captureName=<name>   make the process a capture run (name: the video files)
//   --referencePath=<path> --measurementsPath=<path>
//   --720p --rda-landscape --rda-square --rda-vertical [--normal]   picture formats
//   --nolimiting   --capturePreset=<name>
// plus the options of PluginCapture and the automation arguments; nothing else is taken, and no
// option but automation twice. [message thread]
class LoudnessCapture : public LoudnessAudioProcessor, public PluginCapture
{
public:
    explicit LoudnessCapture(const juce::StringArray& arguments);
    ~LoudnessCapture() override;

    // The whole run; 0 on success, 1 after a failure (one line on standard error was written).
    // Before anything is written the arguments are checked (findRunProblem) and the planned
    // outputs (checkRunOutputs). Every file written is named on standard output ("Capture wrote
    // <path>"); an output asked for and not made fails the run.
    int run();
    // The options of this class besides PluginCapture's (see the list above).
    static const std::vector<Option>& getProductOptions();
    // The first reason to refuse the run before it starts, as its one line (printable); "" when
    // there is none: a working folder whose name is not UTF-8, an argument problem
    // (PluginCapture::findArgumentProblem), a screenshot without frames ("--novideo"), a
    // measurements file without the optimisation that writes it (which this product does not
    // have), a special the run cannot carry out (findSpecialProblem), an export or a playback
    // without a load given before it and due by then, an export without --exportPath, and for a run that
    // writes videos a capture name that is no file name or a video folder (QEL_TEMP_RUN) whose
    // name is not UTF-8 or that is not there. Everything a run would otherwise find out only
    // after its output was opened.
    juce::String findRunProblem() const { return findRunProblem(*this); }
    // The same for any capture's arguments, read against a processor of this product
    // (PluginCapture::addAutomationParameters): what a run of them would refuse.
    static juce::String findRunProblem(const PluginCapture& run);
    // Why an automation range of a special cannot be carried out, or "": a capture view that is
    // unknown or unavailable, a loop count other than 1 (the inputs are read before any special
    // runs), an optimisation or a rewrite of the measurements (this product optimises no file).
    static juce::String findSpecialProblem(const PluginCaptureRange& range);

    bool processCaptureFile();
    bool processParameters(float time, bool specialsOn);
    bool handleSpecial(PluginCaptureRange& range, float time);
    // False (with one line on standard error) when no preset has the name.
    [[nodiscard]] bool applyCapturePreset(const juce::String& name);
    // What a capture view name selects (see the table in the .cpp): the editor page, a sub-page of
    // the leveler or limiter bar, the preset browser; or, for a name that is not shown, the line
    // that says so ("Unknown capture view: <name>", "Capture view is unavailable: <name>").
    struct CaptureView
    {
        juce::String problem;
        bool unavailable = false; // a view this product does not show (the problem says so)
        int page = 0;
        int levelerTab = -1;
        int limiterTab = -1;
        bool presets = false;
    };
    static CaptureView parseCaptureView(const juce::String& name);
    // Selects the editor page a capture view names; false, with its line, for one not shown.
    bool setCaptureView(const juce::String& name);
    [[nodiscard]] bool writeTraceFile();
    // The video, encoder log, screenshot, measurements and export files this run would write never
    // replace its input, side-chain or output file, and no two outputs (the output file among
    // them) name the same file, and a screenshot can be saved where it goes; false (with one line
    // on standard error) when one would not.
    bool checkRunOutputs() const;
    // Whether a special failed (its line was written); the run then ends with 1.
    bool hasFailed() const noexcept { return failed; }

    // The trace of a timeline: one line per block of the type's channel-0 cells,
    // "index,a,b,c,0.000000,0.000000" with the cell's floats 0, 2 and 3 as linear amplitudes.
    static std::string traceText(const LoudnessTimeline& timeline, int type);
    // "%d,%f,...\n" of an index and levels in dB (minus infinity and NaN become 0).
    static std::string traceLine(int index, const float* levels, int count);

    // The processor's per-block capture step runs after every processed block.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using LoudnessAudioProcessor::processBlock;

    PluginCaptureOutput& getCaptureOutput() noexcept { return captureOutput; }
    LoudnessAudioProcessorEditor* getCaptureEditor() const noexcept { return captureEditor; }
    const juce::String& getMeasurementsPath() const noexcept { return measurementsPath; }

protected:
    void sampleRateChanged(float newRate) override;

    // The file player's specials. load: the input file into the player (the question before a
    // file whose samples take more than 2 GB is answered yes: the load was asked for); export:
    // the loaded file, processed, to --exportPath (never onto a file of this run);
    // startPlayback: play from a file frame (-1: from where the player stands). A failure writes
    // one line, stops the rendering and makes the run end with 1, its output left as it was.
    [[nodiscard]] bool loadInputIntoPlayer();
    [[nodiscard]] bool exportLoadedFile();
    [[nodiscard]] bool startPlayerAt(float position);

private:
    // A path of the command line, relative ones from the working directory.
    static juce::File capturePath(const juce::String& path);
    // Writes the failure's line, marks the run as failed and returns false.
    bool failWith(const juce::String& message);
    // "Capture wrote <path>" on standard output.
    static void reportWritten(const juce::File& file);
    void captureStep();
    bool prepareVideo();

    juce::String referencePath, measurementsPath;
    juce::String captureName;
    bool traceWritten = false;
    bool measurementsWritten = false;
    bool failed = false;
    bool videoPrepared = false;
    LoudnessAudioProcessorEditor* captureEditor = nullptr;
    PluginCaptureOutput captureOutput;
    std::unique_ptr<LoudnessCaptureFrames> frames;
};

// Writes "Capture view is unavailable: <name>" (the name as the caller gave it, printable) on
// standard error and returns false: what a view that exists but that this product does not show
// gives. [message thread]
bool printCaptureViewUnavailable(const juce::String& name);
