#pragma once

#include "qel_common/capture/PluginCaptureAudioFile.h"
#include "qel_common/capture/PluginCaptureAutomation.h"
#include "qel_common/capture/PluginCaptureOutput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class PluginAudioProcessor;

// The capture tool's window and run: the editor sits in an off-screen document window while the
// input file is rendered offline through the processor; automation arguments drive parameters
// and specials before every block. The product derives from this and from its processor.
//
// Options (a value only after "=" in the same argument):
//   --inputPath --sidechainPath --outputPath --exportPath --backgroundDir --backgroundFrameCount
//   --novideo --novideo-write --screenshot
// [message thread]
class PluginCapture : public juce::DocumentWindow
{
public:
    // A plain option of a capture run (not automation): its name and whether it takes a value
    // ("--inputPath=<path>") or stands alone ("--novideo").
    struct Option
    {
        const char* name;
        bool takesValue;
    };
    // The options of this class, in the order of the list above.
    static const std::vector<Option>& getOptionList();

    struct Options
    {
        juce::String inputPath, sidechainPath, outputPath, exportPath, backgroundDir;
        int backgroundFrameCount = 0;
        bool video = true;
        bool videoWrite = true;
        bool screenshot = false;
        std::array<bool, captureTypeCount> formats{true, false, false, false, false};

        void reset() { *this = Options{}; }
        void parse(const juce::StringArray& arguments);
        // Clears the normal format and sets the given one (several may be on).
        void enableFormat(CaptureType type);
        // The output state takes the background, video, screenshot and format options.
        void configure(PluginCaptureOutput& output) const;
    };

    PluginCapture(const juce::String& title, const juce::StringArray& arguments);
    ~PluginCapture() override;

    // Shows the created editor in the window, hands it to editorCreated, runs the work, then
    // removes the editor and the window; false when no editor could be shown.
    bool runWithEditor(const std::function<juce::AudioProcessorEditor*()>& createEditor,
                       const std::function<void(juce::AudioProcessorEditor&)>& editorCreated,
                       const std::function<bool()>& work);
    juce::AudioProcessorEditor* showEditor(juce::AudioProcessorEditor* editor);
    void closeCaptureWindow();

    // Registers the processor's host parameters and reads the automation arguments; a parameter
    // value outside the parameter's range is kept as a problem of its argument.
    void addAutomationParameters(PluginAudioProcessor& processor, const PluginCaptureParameters::Handler& handler);
    // Applies the ranges due at `time`; the built-in specials (loop, terminate, sampleRate) are
    // handled here, the others go to the handler. False stops the rendering.
    bool processAutomation(PluginAudioProcessor& processor, float time, bool specialsOn,
                           const PluginCaptureParameters::SpecialHandler& handler);

    // Loads the inputs (repeated loop-count times), opens the output and renders.
    bool processFile(juce::AudioProcessor& processor, const PluginCaptureAudioFile::OnInput& onInput,
                     const PluginCaptureAudioFile::OnBlock& onBlock,
                     const PluginCaptureAudioFile::AfterBlock& afterBlock,
                     const PluginCaptureAudioFile::OnFinish& onFinish);
    // processFile for a processor without a capture step of its own: after every block the
    // frames due are pictures of the whole editor (a component snapshot at scale 1), written as
    // the normal format's video ("--captureName", one picture per 1/60 s of audio) and as the
    // screenshot. A run that renders frames fails when no picture of the editor came out.
    bool processEditorFile(juce::AudioProcessor& processor, juce::Component& editor,
                           const PluginCaptureAudioFile::OnInput& onInput,
                           const PluginCaptureAudioFile::OnBlock& onBlock,
                           const PluginCaptureAudioFile::AfterBlock& afterBlock,
                           const PluginCaptureAudioFile::OnFinish& onFinish);

    // The first problem of the run's arguments as the one line to print, or "" when there is none:
    // an argument that is neither one of the options (this class's and the product's) nor
    // automation, a plain option given twice, a value missing where the option takes one or given
    // where it takes none, automation without a value, a value that is no number or out of range
    // (a parameter's value outside the parameter's range, a special's outside the special's, a
    // negative time), and a "--backgroundFrameCount" that is no whole number from 0 to 1000000.
    // Automation may be given several times. Call after addAutomationParameters.
    juce::String findArgumentProblem(const std::vector<Option>& productOptions) const;
    // Whether the arguments hold automation for the special.
    bool hasSpecial(int number) const;

    // The files a run writes, each with what it is: every pair naming the same file (the same
    // path after links, or the same device and inode) is refused before anything is written, with
    // one line on standard error; false then.
    static bool checkDistinctOutputs(const std::vector<std::pair<juce::String, juce::File>>& outputs);
    // Whether two paths name one file, also when neither exists yet (their folders are compared
    // after resolving links).
    static bool isSameTarget(const juce::File& a, const juce::File& b);

    // True when `file` is the run's input, side-chain or output file: the same path, or the same
    // device and inode.
    bool isFileOfThisRun(const juce::File& file) const;
    // False, with one line on standard error, when one of the files (each with what it is) is a
    // file of this run.
    bool checkAgainstRunFiles(const std::vector<std::pair<juce::String, juce::File>>& files) const;

    static float readAutomationValue(PluginAudioProcessor& processor, int kind, int index);
    static void applyAutomationValue(PluginAudioProcessor& processor, int kind, int index, float value);

    const Options& getOptions() const noexcept { return options; }
    const juce::StringArray& getArguments() const noexcept { return arguments; }
    PluginCaptureParameters& getAutomation() noexcept { return automation; }
    const PluginCaptureParameters& getAutomation() const noexcept { return automation; }
    PluginCaptureAudioFile& getAudioFile() noexcept { return audioFile; }
    float getCaptureSampleRate() const noexcept { return captureSampleRate; }
    int getLoopCount() const noexcept { return loopCount; }

    void closeButtonPressed() override {}

protected:
    virtual void sampleRateChanged(float newRate);
    bool handleBuiltInSpecial(PluginCaptureRange& range, const PluginCaptureParameters::SpecialHandler& handler,
                              float time);

    juce::StringArray arguments;
    juce::StringArray automationKeys; // "--key" of every registered parameter
    Options options;
    PluginCaptureAudioFile audioFile;
    PluginCaptureParameters automation;
    float captureSampleRate = 44100.0f;
    int loopCount = 1;
};
