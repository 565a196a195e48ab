#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "qel_common/params/PluginParams.h"
#include "qel_common/params/PluginParamsListener.h"
#include "qel_common/processor/PluginAudioParameterState.h"
#include "qel_common/processor/PluginEditorState.h"

// The framework's product-independent audio processor: the editor size, the host parameter
// bridge, the store's host mirror that hands every store change to its host parameter, and the plug-in
// state. A bare PluginAudioProcessor drives its own store; a product overrides getParams to hand
// out its engine's store and overrides most host-facing operations.
class PluginAudioProcessor : public juce::AudioProcessor,
                             public PluginEditorState,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    // Where a processor's host parameters come from.
    enum class HostParameters
    {
        fromOwnStore, // registered from the own store by this constructor
        byProduct     // the product registers them from its own store once that exists
    };

    // A bare processor: stereo "Input" and "Output", host parameters from the own store.
    PluginAudioProcessor();
    // The base for a product, with its own buses. [message thread]
    PluginAudioProcessor(const BusesProperties& buses, HostParameters hostParameters);
    ~PluginAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock(juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    // The editor size and every host parameter as binary XML of the state tree, under the state
    // lock. [message thread, or the host's thread: a VST3 host on Linux calls it on its UI thread]
    void getStateInformation(juce::MemoryBlock& destination) override;
    // restoreStateInformation for the host, whose call has no answer: a refusal is written to
    // the log, once. [as getStateInformation]
    void setStateInformation(const void* data, int sizeInBytes) override;
    // Applies a chunk of the state tree's type, under the state lock; anything else changes no
    // parameter and fails with the reason, which callers that load a user's file report (a refused
    // file must never look loaded). A product overrides it with its own restore, which takes the
    // state lock before its own locks. [as getStateInformation]
    [[nodiscard]] virtual juce::Result restoreStateInformation(const void* data, int sizeInBytes);
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }

    // The store this processor drives: the own store here, the engine's in a product.
    virtual PluginParams& getParams();
    virtual const PluginParams& getParamsConst() const;

    // Host mirror hooks [any thread, no store lock held]: forward the change with its noUndo flag
    // to the host. A float that the host parameter's grid snaps leaves the store holding the
    // snapped value, the one the host shows.
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override;
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override;
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override;

    // With outputOnly one stereo "Output"; otherwise stereo "Input" and "Output" and, with
    // withSidechain, a stereo "Sidechain" input. Every bus enabled.
    static BusesProperties createBusesProperties(bool outputOnly, bool withSidechain);
    // Channels of the first input or output bus, 0 when there is none.
    int getMainInputChannelCount() const;
    int getMainOutputChannelCount() const;
    // True exactly on the first block after the transport started playing. [audio thread]
    bool updatePlaying(const juce::AudioPlayHead::PositionInfo& position);

    // Writes the parameter-traits file for this processor's store; false when it failed.
    [[nodiscard]] bool writeParamTraits(const juce::String& path);

    // The rate and block size the host gave, for every thread but the host's own: JUCE's
    // getSampleRate and getBlockSize are plain fields that a host writes on its thread without a
    // lock (a VST3 host on Linux, while JUCE serves the plug-in's messages on another thread).
    // They are noted at each prepareToPlay, and by whoever sets JUCE's without one. [any thread]
    double getHostRate() const noexcept { return hostRate.load(std::memory_order_acquire); }
    int getHostBlockSize() const noexcept { return hostBlockSize.load(std::memory_order_acquire); }
    void noteHostDetails(double rate, int blockSize) noexcept;
    // JUCE's fields and this processor's note at once, as a host without a prepareToPlay sets
    // them (a standalone before its audio device starts, a check that drives the processor).
    void setHostDetails(double rate, int blockSize) noexcept;

protected:
    // Host to store: writes the host parameter's plain value into getParams() with the bridge's
    // no-undo flag. [the thread that changed the host parameter]
    void onHostParameterChanged(int hostIndex, float newValue) override;
    // The host-to-store write: float, then int, then bool map; with deferLatencyParameters a
    // parameter flagged "latencyDeferred" in the store is skipped unless the bridge is applying
    // its state tree, and the host is then given the value in effect back (requestHostResync:
    // the owner's message-thread poll delivers it).
    void writeHostChangeToStore(int hostIndex, bool deferLatencyParameters);

    // A work buffer that a product sizes in its prepareToPlay; the base never uses it.
    juce::AudioBuffer<float> scratchBuffer;

private:
    bool wasPlaying = false;
    PluginParams ownParams;
    std::atomic<double> hostRate{0.0};
    std::atomic<int> hostBlockSize{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginAudioProcessor)
};

// The product's processor factory: the identifier goes to the processor as its name.
using PluginProcessorFactory = juce::AudioProcessor* (*) (const juce::String& productIdentifier);

// Calls the factory with the product identifier "QELPrismeter"; null for a null factory.
juce::AudioProcessor* createPluginWithProductId(PluginProcessorFactory factory);
