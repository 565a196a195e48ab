#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Command line of qel-vst3host. Every number is parsed strictly and range-checked here, so the
// session never sizes a buffer from an unchecked value.
struct HostOptions
{
    // A parameter assignment: key is a host index, a parameter id or a parameter name; value is a
    // plain value in the plug-in's own text form, or a normalised 0..1 value.
    struct Setting
    {
        juce::String key;
        juce::String value;
        bool normalised = false;
    };

    juce::String bundlePath;

    bool list = false;
    std::vector<Setting> settings;

    bool process = false;
    juce::String inputPath;  // empty: a generated test signal
    juce::String outputPath; // empty: processed audio is not written
    double seconds = 1.0;    // length of the generated signal
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2; // channels of the generated signal
    // A NaN, a positive and a negative infinity in every channel of the generated signal, as a
    // plug-in ahead in the chain may leave them: the audio must pass through as it came, the
    // analysis must not keep them.
    bool nonFinite = false;

    // The channels the host asks of the main input and output buses (0: the plug-in's own
    // layout) and of the side-chain input (-1: its own layout, 0: disabled). Every instance the
    // run creates gets them before anything else, as a host reopening a session sets its buses.
    int busChannels = 0;
    int sidechainChannels = -1;

    // With an editor (needs a display): processes the generated signal while the editor is open,
    // turns the Source, Target and Output snapshots on, as a user clicks them, and waits until the
    // plug-in's saved state holds a snapshot of every input channel of each.
    bool storeSnapshots = false;

    bool stateRoundTrip = false;

    // Host reads to check once the run's changes have settled (after processing, when asked):
    // the parameter, found as for --set, must read back as the value in the plug-in's text form.
    std::vector<Setting> expectedValues;
    // Where to write every parameter of the plug-in's own as "name<TAB>normalised value" lines,
    // as a host reads them from an instance restored from the run's final state (empty: not
    // written).
    juce::String valuesOutPath;

    // A damaged copy of the state chunk, handed to two more instances: one whose parameters the
    // host moved away from their defaults and a fresh one. Both must keep their state byte for
    // byte, or both take the chunk whole (and end equal).
    struct StateDamage
    {
        enum class Kind
        {
            none,        // the chunk as saved
            replaceByte, // the byte `offset` bytes after the first `find` in the chunk's text
            replaceText, // the first `find` in the chunk's text replaced by `replacement`
            cut          // the saved bytes cut to numerator / denominator of their length
        };
        Kind kind = Kind::none;
        juce::String find, replacement;
        int offset = 0;
        juce::uint8 byte = 0;
        int numerator = 0, denominator = 1;
        juce::String text; // as given on the command line
    };
    std::vector<StateDamage> stateDamages;

    // Program switches in order: the index handed to the host's program call and, when given,
    // the program the plug-in must report afterwards (-1: not checked), or that no parameter of
    // the plug-in may change (an index the plug-in ignores).
    struct ProgramSwitch
    {
        int index = 0;
        int expected = -1;
        bool expectUnchanged = false;
    };
    std::vector<ProgramSwitch> programs;

    // Stress run: blocks processed on an audio thread while a second thread automates every
    // parameter in turn (random order and values; the first 16 blocks after the first run without
    // automation) and the main thread saves and restores the state every stressStateEvery blocks.
    int stressBlocks = 0;
    int stressStateEvery = 100;
    juce::int64 seed = 1;

    // Editor: shown for editorSeconds (0: not opened), or opened and closed editorCycles times
    // while an audio thread processes.
    double editorSeconds = 0.0;
    int editorCycles = 0;
    // The content scale the host tells the editor (a host on a high-density screen says 2).
    double editorScale = 1.0;

    // Checks that turn the run into a test; -1 / empty: not checked.
    int expectCount = -1;
    juce::String expectedParametersPath;
    int expectChanged = -1;
    bool expectPassthrough = false;
    int expectLatency = -1;
    juce::StringArray expectStereoBuses; // bus names in host order, inputs then outputs
    bool expectSameState = false;
    int expectEditorWidth = -1;
    int expectEditorHeight = -1;
    // With a stress run: no block may take longer than its own duration (less the time the audio
    // thread waited for a CPU, which is the machine's), and no block after the first may allocate
    // more on the audio thread than the blocks without automation that open the run.
    bool expectWithinBudget = false;
    bool expectNoAudioAllocations = false;

    static constexpr double maxSeconds = 3600.0;
    static constexpr int maxChannels = 64;
    // A VST3 bus names its loudspeakers in a 64-bit mask: no bus carries more channels.
    static constexpr int maxBusChannels = 64;
    // How long --store-snapshots waits for the display to store them before it fails.
    static constexpr double snapshotTimeoutSeconds = 120.0;
    // How long a check waits for what the plug-in tells the host from its own message thread
    // before it fails (HostDelivery.h): the wait ends when the delivery arrives, so only a
    // delivery that never comes costs this.
    static constexpr double deliverySeconds = 60.0;
    static constexpr int maxBlockSize = 65536;
    static constexpr int maxStressBlocks = 10000000;
    static constexpr int maxEditorCycles = 100000;
    static constexpr double maxEditorSeconds = 600.0;
    static constexpr double minEditorScale = 1.0;
    static constexpr double maxEditorScale = 4.0;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
};

// Fills options from the arguments after the program name; returns an error text, empty on success.
juce::String parseHostOptions(const juce::StringArray& arguments, HostOptions& options);

// The usage text printed for --help and after an option error.
juce::String getHostUsage();

// Reads one --damage-state value: "none", "byte:OFFSET:HEX:FIND" (the byte OFFSET bytes after the
// first FIND becomes the two-digit hex value), "text:FIND:REPLACEMENT" (FIND holds no ':') or
// "cut:K:N" (the first K/N of the bytes, 0 < K < N <= 1000). Returns an error text, empty on success.
juce::String parseStateDamage(const juce::String& text, HostOptions::StateDamage& damage);

// Strict number parsing: the whole text must be the number, finite, nothing before or after.
bool parseStrictInt(const juce::String& text, int& result);
bool parseStrictDouble(const juce::String& text, double& result);
