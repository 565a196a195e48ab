#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "qel_common/params/PluginParams.h"

// The bridge between the parameter store and the host. Creates one JUCE parameter object per
// store parameter that the product exposes, keeps both directions of change in step, records
// message-thread changes in an undo history (joining changes less than 500 ms apart into one
// step) and owns the state tree into which the processor writes its state.
//
// Roads:
//  - host to store: the JUCE parameter calls parameterValueChanged on the thread that changed it;
//    onHostParameterChanged writes the value into the store (PluginAudioProcessor).
//  - store to host: the store's host mirror calls setHostFloat / setHostInt / setHostBool with the
//    change's noUndo flag; the JUCE parameter notifies the host, then comes back through the road
//    above, where the store's equality check ends the round trip.
//  - undo and redo replay the state tree, which sets the host parameter, which sets the store.
//  - the host told from the message thread: a VST3 host hears a parameter change at once only
//    when it is made on the plug-in's message thread; made on another thread (a host's own thread
//    switching programs, the audio thread) it waits for the next process call, and JUCE's VST3
//    hosting never takes it from there into the values it shows. A change that the host must see
//    (what a program recalled on the host's thread changed, the value in effect after a host
//    change was refused) is marked with requestHostResync on whatever thread made it; the owner's
//    message-thread poll calls resyncHostParameters, which sets each marked host parameter to the
//    store's value, or, when it holds that value already, tells the host the value again.
//
// Threads of the state tree and the undo history: the message thread records changes and runs
// undo and redo; the host's state save and restore may come on a thread of the host's own (a
// VST3 host on Linux calls them on its UI thread while the plug-in's message thread runs on
// beside it). Both write the tree and the history under the state lock. The message thread only
// ever tries the lock: what it would have done while a save or restore holds it is skipped.
//
// Kind codes of isTransientParam: 0 int, 1 float, 2 bool (PluginHostParamKind).
class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener, public juce::ValueTree::Listener
{
public:
    // Undo joins changes whose millisecond stamps lie at most this far apart.
    static constexpr juce::uint32 undoJoinMilliseconds = 500;
    // Transaction names are cut to this length.
    static constexpr int maxTransactionNameLength = 64;
    // No skew centre: the range's own skew applies.
    static constexpr float noSkewCentre = std::numeric_limits<float>::infinity();

    // Vectors of the given sizes (207, 74 and 87 in this module), all unregistered. [message thread]
    PluginAudioParameterState(juce::AudioProcessor& processor, int floatCount, int intCount, int boolCount);
    ~PluginAudioParameterState() override;

    // Makes the state tree a new empty tree of this type and listens to it. [message thread]
    void setStateType(const juce::Identifier& type);

    // ---- Registration [message thread, from the owning processor's constructor] ----
    // Each creates a host parameter whose default is the store's current value, stores the range
    // in the store (within the bank), hands the parameter to the processor and listens to it.
    void addFloatParameter(PluginParams& store, int index, bool automatable, bool symmetricSkew, float min, float max,
                           float interval, float skewCentre = noSkewCentre);
    void addIntParameter(PluginParams& store, int index, int min, int max, bool automatable);
    void addBoolParameter(PluginParams& store, int index, bool automatable);
    // Registers this product's host parameters in host order: 79 in a plug-in host, 76 in the
    // standalone application (which has no "delayCompensation", "sidechain" or "resetOnPlay").
    void addParameters(PluginParams& store);

    // ---- Store to host [any thread, the audio thread included] ----
    // False for an index that is not registered. A float is snapped to the host range's interval
    // and clamped; a NaN is not handed to the host. The host hears of it only when it changes.
    bool setHostFloat(int index, float value, bool noUndo);
    bool setHostInt(int index, int value, bool noUndo);
    bool setHostBool(int index, bool value, bool noUndo);

    // ---- The host told from the message thread ----
    // Marks the host parameter for the next resyncHostParameters. [any thread, the audio thread
    // included: lock-free, allocates nothing] An index that is not registered is ignored.
    void requestHostResync(int hostIndex) noexcept;
    bool hasHostResyncsDue() const noexcept { return hostResyncsDue.load(std::memory_order_acquire); }
    // For every marked parameter: the host parameter takes the store's value with the host told,
    // or, when it shows that value already, its listeners hear the value again. Neither is
    // recorded for undo nor asks the editors for a refresh. [message thread]
    void resyncHostParameters(const PluginParams& store);
    // Whether the host parameter shows the store's value (a float as its range snaps it). False
    // for an index that is not registered. [any thread]
    bool hostShowsStoreValue(int hostIndex, const PluginParams& store) const;

    // ---- Queries ----
    // The registered parameter's default in plain units, or the fallback.
    float getHostFloatDefault(int index, float fallback) const;
    int getHostIntDefault(int index, int fallback) const;
    bool getHostBoolDefault(int index, bool fallback) const;
    // A float parameter is registered at the index.
    bool hasParameter(int index) const;
    // The category is one of JUCE's six meter categories (0x20000-0x20005).
    static bool isMeterCategory(int category);

    // The host parameter of a bank index, null when not registered.
    juce::AudioParameterFloat* getFloatParameter(int index) const;
    juce::AudioParameterInt* getIntParameter(int index) const;
    juce::AudioParameterBool* getBoolParameter(int index) const;
    // The bank index of a host index, -1 when the host parameter is of another kind.
    int getFloatIndexForHost(int hostIndex) const;
    int getIntIndexForHost(int hostIndex) const;
    int getBoolIndexForHost(int hostIndex) const;
    int getNumFloatSlots() const { return static_cast<int>(floatParameters.size()); }
    int getNumIntSlots() const { return static_cast<int>(intParameters.size()); }
    int getNumBoolSlots() const { return static_cast<int>(boolParameters.size()); }

    // ---- State tree [message thread, or a host's thread for a state save or restore] ----
    // Guards the state tree and the undo history. The state save and restore (below, and a
    // product's own, which takes it before its other locks) hold it; the message thread's
    // recording, undo and redo only try it. Recursive.
    std::recursive_mutex& getStateLock() { return stateLock; }
    juce::ValueTree& getStateTree() { return valueTreeState.state; }
    juce::AudioProcessorValueTreeState& getValueTreeState() { return valueTreeState; }
    juce::UndoManager& getUndoManager() { return undoManager; }
    // Every registered parameter's host value under its key (floats, ints, bools in index order),
    // without undo and without this bridge hearing of it. Holds the state lock.
    void writeParametersToState();
    // Applies one state-tree value to the host parameter whose id is name. False when none is.
    bool setParameterFromState(const juce::String& name, const juce::var& value);
    // Reads a chunk of JUCE's binary XML: a tree of the state tree's type replaces it (clearing the
    // undo history) and its properties are applied; anything else changes nothing and fails with
    // the reason. The chunk is outside input: it is parsed once (xmlFromBinaryWithinLimits: one
    // well-formed document of elements and attributes, nesting at most maxStateDepth), and every
    // value of a host parameter in that tree must read, so a chunk is applied whole or not at all.
    // Holds the state lock.
    [[nodiscard]] juce::Result loadState(const void* data, int sizeInBytes);
    static constexpr int maxStateDepth = 64;
    // writeParametersToState, then the tree as binary XML. Holds the state lock.
    void saveState(juce::MemoryBlock& destination);

    // ---- Undo [message thread] ----
    // False when there is nothing to undo or redo, and while a state save or restore on another
    // thread holds the state lock (the message thread does not wait for it).
    bool undo();
    bool redo();

    // ---- Flags (read on the thread that runs the road that sets them) ----
    bool isNoUndoActive() const { return noUndoFlag.load(std::memory_order_relaxed); }
    bool isUpdateInProgress() const { return updateInProgress.load(std::memory_order_relaxed); }
    // The product raises it for the whole of its state save and restore.
    void setUpdateInProgress(bool inProgress) { updateInProgress.store(inProgress, std::memory_order_relaxed); }
    bool isApplyInProgress() const { return applyInProgress.load(std::memory_order_relaxed); }
    // Millisecond stamp of the last change recorded in the undo history; 0 when none is pending.
    // A change the message thread makes while a state save or restore on another thread holds the
    // state lock is not recorded.
    juce::uint32 getPendingChangeTime() const { return pendingChangeTime; }

    // The millisecond counter used to join undo steps (monotonic, wrapping 32-bit); tests give a
    // fake one. Null restores juce::Time::getMillisecondCounter.
    void setMillisecondClock(std::function<juce::uint32()> clock);

    // ---- juce::AudioProcessorParameter::Listener ----
    void parameterValueChanged(int hostIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

protected:
    // Writes a host change into the store; PluginAudioProcessor overrides it.
    virtual void onHostParameterChanged(int hostIndex, float newValue);
    // Runs after every host change; the product overrides it.
    virtual void afterHostParameterChanged(int hostIndex, float newValue);
    // A transient parameter is never recorded for undo nor applied from the state tree.
    virtual bool isTransientParam(int kind, int index) const;

    // ---- juce::ValueTree::Listener ----
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

private:
    // The registered host parameter of a host index with its kind and bank index.
    struct Lookup
    {
        juce::RangedAudioParameter* parameter = nullptr;
        PluginHostParamKind kind = PluginHostParamKind::Float;
        int index = -1;
    };
    Lookup lookUpHostIndex(int hostIndex) const;
    void registerParameter(juce::RangedAudioParameter* parameter, std::vector<int>& hostMap, int index);
    void recordChange(const Lookup& lookup);
    static juce::var getPlainStateValue(const Lookup& lookup);
    static float snapToRange(const juce::NormalisableRange<float>& range, float value);

    juce::AudioProcessor& processor;
    std::vector<juce::AudioParameterFloat*> floatParameters;
    std::vector<juce::AudioParameterInt*> intParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;
    std::vector<int> hostToFloat;
    std::vector<int> hostToInt;
    std::vector<int> hostToBool;
    juce::UndoManager undoManager{30000, 30};
    juce::AudioProcessorValueTreeState valueTreeState;
    // Plain flags in the design; atomics here so that the audio thread's store-to-host road and
    // the message thread never race on them. Each is saved and restored around its road.
    std::atomic<bool> noUndoFlag{false};
    std::atomic<bool> updateInProgress{false};
    std::atomic<bool> applyInProgress{false};
    // Guards the state tree, the undo history and pendingChangeTime.
    std::recursive_mutex stateLock;
    juce::uint32 pendingChangeTime = 0;
    // One mark per possible host index (at most one host parameter per store slot), and whether
    // any is set.
    const int resyncSlots;
    std::unique_ptr<std::atomic<bool>[]> hostResyncs;
    std::atomic<bool> hostResyncsDue{false};
    std::function<juce::uint32()> millisecondClock;

    JUCE_DECLARE_NON_COPYABLE(PluginAudioParameterState)
};
