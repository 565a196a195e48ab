#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/params/PluginParamsListener.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_common/params/PluginReaderWriterLock.h"

// The three value banks of the parameter store. Every value is its own relaxed atomic: any thread
// may read or write any single value at any time, and nothing orders one value against another.
// All values start at 0, 0.0 or false; a reset to defaults gives them their working values.
class PluginParameterState
{
public:
    static constexpr int numFloats = PluginParamFloat::Count;
    static constexpr int numInts = PluginParamInt::Count;
    static constexpr int numBools = PluginParamBool::Count;
    static constexpr int numParams = numFloats + numInts + numBools;

    PluginParameterState() noexcept;
    // Copies the values (each read relaxed); nothing is notified.
    PluginParameterState(const PluginParameterState& other) noexcept;
    PluginParameterState& operator=(const PluginParameterState& other) noexcept;
    void copyValuesFrom(const PluginParameterState& other) noexcept;

    // 0.0, 0 or false for an index outside the bank.
    float getFloat(int index) const noexcept;
    int getInt(int index) const noexcept;
    bool getBool(int index) const noexcept;

    // Writes a value straight into its bank: no range, no comparison, no listener. For bulk
    // writes that are followed by PluginParams::notifyChangesFrom. Ignores an index outside the bank.
    void setFloatRaw(int index, float value) noexcept;
    void setIntRaw(int index, int value) noexcept;
    void setBoolRaw(int index, bool value) noexcept;

protected:
    std::array<std::atomic<float>, numFloats> floatValues;
    std::array<std::atomic<int>, numInts> intValues;
    std::array<std::atomic<bool>, numBools> boolValues;
};

// The choice list of an int parameter for a choice box (see PluginParams::getIntChoices).
struct IntChoices
{
    juce::StringArray choices; // texts of values 0, 1, 2 ...; empty when the parameter is no choice
    juce::String placeholder;  // shown while nothing is selected; empty keeps the box's own text
    bool highlight = false;    // draw the box highlighted
};

// A naming function of a choice list: value -> constant UTF-8 text.
using PluginChoiceNameFunction = const char* (*) (int value);

// Appends prefix + name(i) for i = 0 .. count - 1. Texts are read as UTF-8.
void addIndexedNames(juce::StringArray& list, int count, PluginChoiceNameFunction name, const juce::String& prefix);

// The key of a parameter addressed by (kind, index) as the capture tool's automation files do; the
// key of index 0 for an index outside the bank, the empty string for another kind.
const char* getParamKey(PluginParamKeyKind kind, int index) noexcept;

// The parameter store: every setting of the module as a kind and an index. Keeps the values,
// an optional range per parameter (set only for parameters registered with the host), the
// latency flags, the sample rate, the tempo and the processed-sample count, and reports every
// change to its PluginParamsListener list on the thread that made the change.
//
// Texts returned as const char* are static constants in UTF-8 (some hold non-ASCII characters:
// wrap them with juce::String::fromUTF8 or juce::CharPointer_UTF8, never juce::String(const char*)).
class PluginParams : public PluginParameterState
{
public:
    // Reset skip hook: true keeps the current value of (kind, index).
    using SkipHook = bool (*)(PluginHostParamKind kind, int index);

    PluginParams();
    PluginParams(const PluginParams&) = delete;
    PluginParams& operator=(const PluginParams&) = delete;

    // Virtual operations, in this order; derived stores (LoudnessParams, the engine) rely on it.

    // Frees the listener list without locking or notifying.
    virtual ~PluginParams();
    // Writes the factory defaults (no skip hook). The engine overrides it with its own reset.
    virtual void resetToDefaults(bool all, bool blockSize, bool noUndo);
    // After values were written straight into the banks: re-clamps every value and reports what
    // differs from previous (or, with previous null, what the clamp changed). Latency-flagged
    // parameters are handled in a first pass, all others in a second.
    virtual void notifyChangesFrom(const PluginParams* previous, bool noUndo);
    // Calls PluginParamsListener::paramsReset on every listener.
    virtual void notifyListeners();
    // The analysis block size in samples from "blockSizeUnits", at least 32.
    virtual int getBlockSizeSamples() const;
    virtual bool getPreferDark() const;
    virtual void setPreferDark(bool value);
    // Hz, never below 1.0.
    virtual float getSampleRate() const;
    virtual void setSampleRate(float rate);
    // BPM; a non-finite value means that no tempo is known.
    virtual float getBpm() const;
    virtual void setBpm(float bpm);
    // The tempo latched for beat-based sizes; changes only through setBpmAndApply.
    virtual float getAppliedBpm() const;
    virtual void setBpmAndApply(float bpm);
    // "lookaheadMsV2" in ms.
    virtual float getLookaheadMs() const;

    // Same as getBlockSizeSamples (the name some callers use).
    int getBlocksize() const { return getBlockSizeSamples(); }

    // ---- Values ([any thread]) ----
    // Outside the bank: nothing. Otherwise clamp to the range, compare with the old value
    // (compareWith's value when given), store, and notify under the shared listener lock.
    // Equal values cost neither the lock nor a hook; NaN never equals, so it always notifies.
    void setFloat(int index, float value, bool noUndo, const PluginParams* compareWith = nullptr);
    void setInt(int index, int value, bool noUndo, const PluginParams* compareWith = nullptr);
    void setBool(int index, bool value, bool noUndo, const PluginParams* compareWith = nullptr);
    // The same without the index check: the caller passes a valid index.
    void setIntUnchecked(int index, int value, bool noUndo, const PluginParams* compareWith = nullptr);
    void setBoolUnchecked(int index, bool value, bool noUndo, const PluginParams* compareWith = nullptr);
    // The float set without a comparison store, for an index within the bank.
    void setFloatByIndex(int index, float value, bool noUndo);
    // noUndo true, no comparison store; for the reset-coverage test.
    void setFloatAndNotify(int index, float value);
    void setIntAndNotify(int index, int value);
    void setBoolAndNotify(int index, bool value);

    // ---- Ranges ([message thread], at host registration) ----
    // Bounds are swapped when min > max; a negative or NaN interval is stored as 0.0. The store
    // clamps but never snaps to the interval; snapping happens on the host side.
    void setFloatRange(int index, float min, float max, float interval);
    // Outputs written only when bounded.
    bool getFloatRange(int index, float& min, float& max, float& interval) const;
    // The value itself when the index is outside the bank, the value is not finite or unbounded.
    float clampFloat(int index, float value) const;
    void setIntRange(int index, int a, int b);
    bool getIntRange(int index, int& min, int& max) const;
    int clampInt(int index, int value) const;
    // (true, false) stores (false, true): both values stay settable.
    void setBoolRange(int index, bool lo, bool hi);
    bool getBoolRange(int index, bool& lo, bool& hi) const;
    // lo when bounded and lo equals hi, else the value.
    bool clampBool(int index, bool value) const;

    // ---- Latency flags ----
    // "latency": the value changes the processing latency; bulk updates apply these first.
    bool isLatencyParamFloat(int index) const;
    bool isLatencyParamInt(int index) const;
    bool isLatencyParamBool(int index) const;
    // "latencyDeferred": host changes are dropped unless the bridge applies its state tree.
    bool isLatencyDeferredParamFloat(int index) const;
    bool isLatencyDeferredParamInt(int index) const;
    bool isLatencyDeferredParamBool(int index) const;
    void clearLatencyFlags();

    // ---- Listeners ----
    // Both take the listener lock exclusively and throw std::system_error (EDEADLK) when the
    // calling thread already holds it exclusively. Adding twice gives two entries; remove drops all.
    void addListener(PluginParamsListener* listener);
    void removeListener(PluginParamsListener* listener);

    // ---- Host mirror ----
    // The one listener that hands every value change on to the host parameters. It is called
    // after the listener lock is released, on the thread that made the change, because a host
    // parameter holds its own listener lock while it writes the store (host automation): a mirror
    // called under the store's lock would take the two locks in both orders. A change made inside
    // a hook (a reaction that sets another parameter) is handed on when the outermost change of the
    // thread has released the lock; a change made under a ScopedEchoHold waits longer (below).
    // The mirror hears (index, value, value, noUndo) with the value
    // the store holds then; repeated changes of one value before that may reach it once. It never
    // hears paramsReset. Null removes it; the mirror must outlive every change in flight (the
    // processor that owns the store sets and clears it). [message thread]
    void setHostMirror(PluginParamsListener* mirror) noexcept;
    PluginParamsListener* getHostMirror() const noexcept { return hostMirror.load(std::memory_order_acquire); }

    // While one lives on a thread, no store hands echoes to its mirror from that thread: they stay
    // due. The host-to-store road holds one for the length of a host parameter's listener call,
    // because the host parameter keeps its own listener lock for that long: an echo to another
    // host parameter from there would take a second parameter's lock under the first, and two
    // threads doing that to the same two parameters in turn deadlock. What stays due goes out with
    // the next change made outside a hold, or through deliverDueEchoes. [any thread]
    class ScopedEchoHold
    {
    public:
        ScopedEchoHold() noexcept;
        ~ScopedEchoHold();
        ScopedEchoHold(const ScopedEchoHold&) = delete;
        ScopedEchoHold& operator=(const ScopedEchoHold&) = delete;
    };
    // Made by the host-to-store road around writing a host parameter's value into the store. When
    // the store then holds exactly that value, the change has no echo: the host parameter has it
    // already, and an echo handed on later from another thread could overwrite a newer value the
    // host has written meanwhile (automation). A clamped or rounded value still echoes. [any thread]
    class ScopedHostWrite
    {
    public:
        enum class Bank
        {
            floats,
            ints,
            bools
        };
        ScopedHostWrite(const PluginParams& store, Bank bank, int index, double value) noexcept;
        ~ScopedHostWrite();
        ScopedHostWrite(const ScopedHostWrite&) = delete;
        ScopedHostWrite& operator=(const ScopedHostWrite&) = delete;

    private:
        const PluginParams* previousStore;
        int previousSlot;
        double previousValue;
    };
    // True while some change waits to reach the mirror. [any thread, lock-free]
    bool hasDueEchoes() const noexcept { return pendingEchoCount.load(std::memory_order_acquire) > 0; }
    // Hands the due echoes to the mirror, unless this thread is inside a notification of this
    // store or holds a ScopedEchoHold. The owner of the mirror calls it from outside every host
    // parameter's listener call (a message-thread poll, the end of a state restore). [any thread]
    void deliverDueEchoes();

    // ---- Signal colours (floats 50-61: red, green, blue of source, normal, target, output) ----
    // Opaque colours; the look and feel turns them into juce::Colour (red, green, blue).
    struct Rgb
    {
        std::uint8_t red = 0, green = 0, blue = 0;
        friend bool operator==(const Rgb&, const Rgb&) = default;
    };
    std::array<Rgb, 4> getSignalColours() const;
    void applyThemeColours(const std::array<Rgb, 4>& colours, bool noUndo);

    // ---- Defaults ----
    // Writes the defaults through the ordinary setters: nothing when neither all nor blockSize;
    // the block-size group alone with blockSize only; every default with all (the block-size group
    // only when blockSize too). The hook is asked before each write; the snapshot bools 22-30 are
    // always written with noUndo false.
    void resetToDefaultsWithHook(bool all, bool blockSize, bool noUndo, SkipHook skip);
    // True when the process is the standalone application (a JUCE application instance factory
    // is installed); "hostBPM" defaults to false there.
    static bool isRunningAsStandaloneApplication();

    // ---- Catalogue: keys and display texts (outside the bank: index 0's text, except where noted) ----
    static const char* getFloatKey(int index);
    static const char* getFloatName(int index);
    static const char* getFloatLabel(int index);       // empty outside the bank
    static const char* getFloatDescription(int index); // empty outside the bank
    static const char* getIntKey(int index);
    static const char* getIntName(int index);
    static const char* getIntDescription(int index);
    static const char* getBoolKey(int index);
    static const char* getBoolName(int index);
    static const char* getBoolLabel(int index); // empty outside the bank
    static const char* getBoolDescription(int index);

    // ---- Loudness-type classifiers (LoudnessType values) ----
    static bool isLufsType(int type);
    static bool isIntegratedType(int type);
    static bool isPeakType(int type);
    static bool isChannelLinked(int type);
    static bool isPerChannelType(int type); // 13 (the current type) counts as per channel
    static int getMeterKind(int type);
    static int toUnlinkedType(int type);
    static int toLoudnessType(int kind, bool linked);

    // ---- Index functions ----
    static bool isThresholdParam(int floatIndex);
    static int getEqBandParam(int band, int baseIndex);
    static int getDetectorSlopeOrder(int slope);
    static int getUtilSlopeOrder(int slope);
    // The equaliser's band-type test: every type except 1 (low shelf) and 3 (notch).
    static bool isEqBandTypeNotLowShelfOrNotch(int bandType);
    // Conversions into LoudnessContourType values (0 none, 1 K-weighting, 2 ECMA-418,
    // 3 ISO 226:2003, 4 ISO 226:2023, 5 Fletcher-Munson, 6 ITU-R 468, 7 A-weighting, 8 C-weighting).
    static int iirContourToContourType(int iirContourType);
    static int splContourToContourType(int splContourType);
    static int splChoiceToContourType(int splChoice);

    // ---- Choice lists ----
    static IntChoices getIntChoices(int index);
    // Naming functions: a value outside the list gives the first text unless noted.
    static const char* getRateModeStr(int value);
    static const char* getLookaheadModeStr(int value);
    static const char* getLoudnessTypeStr(int value); // "Auto" outside 0-11
    static const char* getDistributionTypeStr(int value);
    static const char* getRasterTypeStr(int value);
    static const char* getDeltaFieldTypeStr(int value);
    static const char* getOutputTypeStr(int value);
    static const char* getDynamicsTypeStr(int value);
    static const char* getLowLevelTypeStr(int value);
    static const char* getLayoutSourceModeStr(int value);
    static const char* getLayoutTargetModeStr(int value);
    static const char* getLayoutOutputModeStr(int value);
    static const char* getAdaptiveTypeStr(int value);
    static const char* getBallisticsTypeStr(int value);
    static const char* getLimiterModeStr(int value);
    static const char* getDistributionRangeTypeStr(int value); // "Loudness/Range" for any value but 0
    static const char* getGateModeStr(int value);
    static const char* getFftWindowSizeStr(int value);
    static const char* getFftWindowTypeStr(int value);
    static const char* getFftScaleTypeStr(int value);
    static const char* getChannelModeStr(int value);
    static const char* getRasterOrientationStr(int value);
    static const char* getLoudnessContourTypeStr(int value); // "Unknown" outside 0-8
    static const char* getIIRContourTypeStr(int value);
    static const char* getSPLContourTypeStr(int value);
    static const char* getPhaseModeStr(int value);
    static const char* getCalibrationSignalTypeStr(int value);
    static const char* getTrueGainModeStr(int value);
    static const char* getGainChangeWriteModeStr(int value);
    static const char* getToleranceModeStr(int value);
    static const char* getSidechainModeStr(int value);
    static const char* getDetectorSlopeStr(int value);
    static const char* getDetectorEQMidBandShapeStr(int value);
    static const char* getDetectorEQMonitorModeStr(int value);
    static const char* getUtilSlopeStr(int value);
    static const char* getEqBandTypeStr(int value);
    static const char* getResponseModeStr(int value);
    static const char* getTimingModeStr(int value);
    static const char* getGuardModeStr(int value);
    static const char* getCompensationModeStr(int value);
    static const char* getOptimizerCompensationModeStr(int value);
    static const char* getSyncModeStr(int value);
    static const char* getSyncThresholdModeStr(int value);
    // The readout statistic of "meterType" / "meterTypeV2" (0-10); the peak ratios 8-10 in short
    // ("PSR") or full form; any other value "Integrated (LUFS)". Also LoudnessParams::getMeterTypeStr.
    static const char* getMeterTypeStr(int meterType, bool full);

    // Samples processed by the engine; the engine adds each block's count ([audio thread]).
    std::atomic<std::int64_t> processedSamples{0};

private:
    struct FloatRange
    {
        float min = 0.0f, max = 0.0f, interval = 0.0f;
        bool bounded = false;
    };
    struct IntRange
    {
        int min = 0, max = 0;
        bool bounded = false;
    };
    struct BoolRange
    {
        bool lo = false, hi = false;
        bool bounded = false;
    };

    // Flag arrays hold floats at i, ints at numFloats + i, bools at numFloats + numInts + i.
    static constexpr int intFlagOffset = numFloats;
    static constexpr int boolFlagOffset = numFloats + numInts;

    void notifyFloatChanged(int index, float oldValue, float newValue, bool noUndo);
    void notifyIntChanged(int index, int oldValue, int newValue, bool noUndo);
    void notifyBoolChanged(int index, bool oldValue, bool newValue, bool noUndo);
    void notifyChangesPass(const PluginParams* previous, bool noUndo, bool latencyPass);
    // Marks the echo of a flag-array slot as due for the host mirror (no mirror: nothing), unless
    // the change is a host write of exactly that value (ScopedHostWrite).
    void markEchoDue(int slot, double newValue, bool noUndo) noexcept;

    std::atomic<float> sampleRate{1.0f};
    std::atomic<float> bpm;
    std::atomic<float> appliedBpm;
    std::array<bool, numParams> latencyFlags{};
    std::array<bool, numParams> latencyDeferredFlags{};
    std::array<FloatRange, numFloats> floatRanges{};
    std::array<IntRange, numInts> intRanges{};
    std::array<BoolRange, numBools> boolRanges{};
    mutable PluginReaderWriterLock listenerLock;
    std::vector<PluginParamsListener*> listeners; // not owned; duplicates allowed
    std::atomic<PluginParamsListener*> hostMirror{nullptr};
    // Per flag-array slot: echoDue, plus echoNoUndo for the last change's flag.
    static constexpr std::uint8_t echoDue = 1, echoNoUndo = 2;
    std::array<std::atomic<std::uint8_t>, numParams> pendingEchoes{};
    std::atomic<int> pendingEchoCount{0};
};
