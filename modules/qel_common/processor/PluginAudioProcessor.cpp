#include "qel_common/processor/PluginAudioProcessor.h"

#include "qel_common/processor/PluginParamTraits.h"

#include <cmath>

namespace
{
// Copies a host parameter's value into the store as a host write of exactly that value (so the
// store's echo of it is not sent back to the host); nothing for a missing parameter or when the
// caller does not want the write (outside the store's bank, or a latency parameter deferred).
template <typename Parameter, typename Write>
void copyHostValueToStore(const PluginParams& store, PluginParams::ScopedHostWrite::Bank bank, int index, bool wanted,
                          Parameter* parameter, Write write)
{
    if (parameter == nullptr || !wanted)
        return;
    const auto value = parameter->get();
    const PluginParams::ScopedHostWrite scopedWrite(store, bank, index, static_cast<double>(value));
    write(value);
}
} // namespace

PluginAudioProcessor::PluginAudioProcessor()
    : PluginAudioProcessor(createBusesProperties(false, false), HostParameters::fromOwnStore)
{}

PluginAudioProcessor::PluginAudioProcessor(const BusesProperties& buses, HostParameters hostParameters)
    : juce::AudioProcessor(buses),
      PluginAudioParameterState(*this, PluginParamFloat::Count, PluginParamInt::Count, PluginParamBool::Count)
{
    setStateType(QEL_PRODUCT_IDENTIFIER);
    // Defaults first: every host parameter takes the store's value as its default.
    ownParams.resetToDefaultsWithHook(true, true, true, nullptr);
    if (hostParameters == HostParameters::fromOwnStore)
    {
        addParameters(ownParams);
        // Every parameter in the tree from the start: undoing a parameter's first recorded change
        // then restores its value instead of removing a property that undo cannot apply.
        writeParametersToState();
    }
    ownParams.setHostMirror(this);
}

// The own store dies first, with this processor still its host mirror: both go together.
PluginAudioProcessor::~PluginAudioProcessor() = default;

const juce::String PluginAudioProcessor::getName() const
{
    return QEL_PRODUCT_IDENTIFIER;
}

void PluginAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    noteHostDetails(sampleRate, maximumExpectedSamplesPerBlock);
}

void PluginAudioProcessor::noteHostDetails(double rate, int blockSize) noexcept
{
    hostBlockSize.store(blockSize, std::memory_order_release);
    hostRate.store(rate, std::memory_order_release);
}

void PluginAudioProcessor::setHostDetails(double rate, int blockSize) noexcept
{
    setRateAndBufferSizeDetails(rate, blockSize);
    noteHostDetails(rate, blockSize);
}

void PluginAudioProcessor::releaseResources() {}

void PluginAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

void PluginAudioProcessor::processBlock(juce::AudioBuffer<double>&, juce::MidiBuffer&) {}

PluginParams& PluginAudioProcessor::getParams()
{
    return ownParams;
}

const PluginParams& PluginAudioProcessor::getParamsConst() const
{
    return ownParams;
}

void PluginAudioProcessor::floatParamChanged(int index, float, float newValue, bool noUndo)
{
    setHostFloat(index, newValue, noUndo);
    // The host parameter keeps its value on its step grid (8.0 on a grid of 0.001 from -20 is
    // 8.0000019 there). When it held the snapped value already, the assignment called nobody back
    // and the store would keep a value that neither the host shows nor a saved state holds: the
    // store settles on the host's value here, as it does when the host parameter calls back.
    auto* parameter = getFloatParameter(index);
    if (parameter == nullptr || index >= PluginParamFloat::Count || !std::isfinite(newValue))
        return;
    if (const auto shown = parameter->get(); shown != newValue)
    {
        auto& store = getParams();
        const PluginParams::ScopedHostWrite scopedWrite(store, PluginParams::ScopedHostWrite::Bank::floats, index,
                                                        static_cast<double>(shown));
        store.setFloatByIndex(index, shown, noUndo);
    }
}

void PluginAudioProcessor::intParamChanged(int index, int, int newValue, bool noUndo)
{
    setHostInt(index, newValue, noUndo);
}

void PluginAudioProcessor::boolParamChanged(int index, bool, bool newValue, bool noUndo)
{
    setHostBool(index, newValue, noUndo);
}

void PluginAudioProcessor::onHostParameterChanged(int hostIndex, float)
{
    writeHostChangeToStore(hostIndex, false);
}

void PluginAudioProcessor::writeHostChangeToStore(int hostIndex, bool deferLatencyParameters)
{
    auto& store = getParams();
    const bool noUndo = isNoUndoActive();
    const bool defer = deferLatencyParameters && !isApplyInProgress();
    using Bank = PluginParams::ScopedHostWrite::Bank;
    bool deferred = false;
    if (const auto index = getFloatIndexForHost(hostIndex); index >= 0)
    {
        deferred = defer && store.isLatencyDeferredParamFloat(index);
        copyHostValueToStore(store, Bank::floats, index, index < PluginParamFloat::Count && !deferred,
                             getFloatParameter(index),
                             [&](float value) { store.setFloatByIndex(index, value, noUndo); });
    }
    else if (const auto intIndex = getIntIndexForHost(hostIndex); intIndex >= 0)
    {
        deferred = defer && store.isLatencyDeferredParamInt(intIndex);
        copyHostValueToStore(store, Bank::ints, intIndex, intIndex < PluginParamInt::Count && !deferred,
                             getIntParameter(intIndex),
                             [&](int value) { store.setIntUnchecked(intIndex, value, noUndo); });
    }
    else if (const auto boolIndex = getBoolIndexForHost(hostIndex); boolIndex >= 0)
    {
        deferred = defer && store.isLatencyDeferredParamBool(boolIndex);
        copyHostValueToStore(store, Bank::bools, boolIndex, boolIndex < PluginParamBool::Count && !deferred,
                             getBoolParameter(boolIndex),
                             [&](bool value) { store.setBoolUnchecked(boolIndex, value, noUndo); });
    }
    // A dropped change leaves the host showing a value the audio does not use: the host is given
    // the value in effect back, from the message thread (this may be the audio thread, or a
    // host's call during which the host would not listen).
    if (deferred && !hostShowsStoreValue(hostIndex, store))
        requestHostResync(hostIndex);
}

void PluginAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const std::lock_guard lock(getStateLock());
    writeToState(getStateTree(), this);
    writeParametersToState();
    if (const auto xml = getStateTree().createXml())
        copyXmlToBinary(*xml, destination);
}

void PluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The host's call has no result and a host has no dialog for it: a refused state leaves the
    // current one in place, and the log says so once.
    if (const auto restored = restoreStateInformation(data, sizeInBytes); restored.failed())
        juce::Logger::writeToLog("QEL Prismeter: the host's saved state is damaged or unreadable and was not "
                                 "applied; the plug-in keeps the state it had ("
                                 + restored.getErrorMessage() + ")");
}

juce::Result PluginAudioProcessor::restoreStateInformation(const void* data, int sizeInBytes)
{
    const std::lock_guard lock(getStateLock());
    const auto loaded = loadState(data, sizeInBytes);
    readFromState(getStateTree());
    // A chunk may lack parameters (an older version wrote it); the tree holds them all again.
    writeParametersToState();
    // Reactions to the loaded host parameters waited for their echoes (see ScopedEchoHold).
    getParams().deliverDueEchoes();
    return loaded;
}

juce::AudioProcessor::BusesProperties PluginAudioProcessor::createBusesProperties(bool outputOnly, bool withSidechain)
{
    if (outputOnly)
        return BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
    auto buses = BusesProperties()
                     .withInput("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput("Output", juce::AudioChannelSet::stereo(), true);
    if (withSidechain)
        buses = buses.withInput("Sidechain", juce::AudioChannelSet::stereo(), true);
    return buses;
}

int PluginAudioProcessor::getMainInputChannelCount() const
{
    return getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
}

int PluginAudioProcessor::getMainOutputChannelCount() const
{
    return getBusCount(false) > 0 ? getChannelCountOfBus(false, 0) : 0;
}

bool PluginAudioProcessor::updatePlaying(const juce::AudioPlayHead::PositionInfo& position)
{
    const bool playing = position.getIsPlaying();
    const bool started = playing && !wasPlaying;
    wasPlaying = playing;
    return started;
}

bool PluginAudioProcessor::writeParamTraits(const juce::String& path)
{
    return writeParamTraitsJson(*this, getParams(), path);
}

juce::AudioProcessor* createPluginWithProductId(PluginProcessorFactory factory)
{
    return factory != nullptr ? factory(QEL_PRODUCT_IDENTIFIER) : nullptr;
}
