#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/state/LoudnessStateSerialization.h"

#include <array>
#include <vector>
#include <utility>
#include <cmath>

LoudnessAudioProcessor::LoudnessAudioProcessor(const char* productId)
    : LoudnessAudioProcessor(productId, !PluginParams::isRunningAsStandaloneApplication())
{}

LoudnessAudioProcessor::LoudnessAudioProcessor(const char* productId, bool withSidechainBus)
    : PluginAudioProcessor(createBusesProperties(false, withSidechainBus), HostParameters::byProduct),
      LoudnessInterfaceManager(nullptr, nullptr, nullptr, nullptr), playbackState(this)
{
    // Attach to the engine: the block now names the engine, this processor and its audio file;
    // interfacesChanged makes this object the store's host mirror and an engine listener. The engine's
    // own observer copy and the audio file's pointer pair are filled from the same block.
    interfacesChanging();
    fillInterfaces(&engine, this, &audioFile, nullptr);
    interfacesChanged();
    copyInterfacesTo(static_cast<LoudnessGlobals&>(engine));
    audioFile.engine = &engine;
    // A reset holds engineMutex before it calls the listeners and the reset step below.
    engine.setOwnerLock(&engineMutex);
    // A preset, a program change or a full reset ends the file's session: live input is measured
    // at once, so the engine must not stay at the file's rate, channels and latency until the host
    // happens to prepare the plug-in again. Closing gives back the parameters the file took over,
    // which is why this is the reset's step and not an aboutToReset hook (see Loudness.h).
    engine.setOwnerResetStep([this] {
        std::lock_guard lock(engineMutex);
        closeFileForHost();
    });
    audioFile.lookAndFeelManager = LoudnessInterfaceManager::lookAndFeelManager;

    setStateType(juce::Identifier(productId));
    addParameters(engine);
    // The reset writes every default through the store, which this processor mirrors into the
    // host parameters it just registered; resetFinished fills the A/B slots.
    engine.resetToDefaults(true, true, true);
    engine.LoudnessPresets<PresetType::preset>::restoreDefaultName();
    engine.setEditorOpen(false);
    // Every parameter in the tree from the start (an undo of a first change restores a value).
    updateStateTree(false);
    getUndoManager().clearUndoHistory();

    // A poll rather than a posted message: posting may allocate, the audio thread only sets a flag.
    messageThreadPoll = std::make_unique<PluginMessageThreadPoll>(40, [this] {
        // Echoes held back inside host parameters' listener calls (automation, attachments).
        if (engine.hasDueEchoes())
            engine.deliverDueEchoes();
        // Values the host must hear from this thread (see requestHostResync), and then which
        // program a recall on another thread made current.
        if (hasHostResyncsDue())
            resyncHostParameters(engine);
        if (programChangeDue.exchange(false, std::memory_order_acq_rel))
            updateHostDisplay(ChangeDetails().withProgramChanged(true));
        applyPendingMeterReset();
        serviceFilePlayback();
    });
}

void LoudnessAudioProcessor::applyPendingMeterReset()
{
    if (meterResetPending.exchange(false, std::memory_order_acq_rel))
        engine.resetMeters();
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    messageThreadPoll->stop();
    // The engine's deferred reactions call this processor's listener hooks: none may run while
    // its parts go (a host may destroy the plug-in on any thread while the message loop runs).
    engine.stopDeferredWork();
    {
        std::lock_guard lock(engineMutex);
        if (audioFile.getState() != AudioFileState::none)
            audioFile.close(&playbackState, true);
    }
    // engineMutex dies before the engine (member order): the engine no longer takes it.
    engine.setOwnerLock(nullptr);
    // The engine dies before the bases, taking its listener lists (with this processor in them)
    // along; nothing is detached first.
}

//==============================================================================
// Host interface

void LoudnessAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    noteHostDetails(sampleRate, maximumExpectedSamplesPerBlock);
    const int scratchChannels = juce::jmax(getTotalNumInputChannels(), getTotalNumOutputChannels());
    scratchFrames = juce::jmax(0, maximumExpectedSamplesPerBlock);
    scratchBuffer.setSize(scratchChannels, scratchFrames, false, false, true);
    audioOutputOpen.store(true, std::memory_order_release);
    // engineMutex before the engine's listener lock (the lock order in Loudness.h): the
    // preparation tells the listeners the channel layout, and this processor's listener takes
    // engineMutex to restart a loaded file's player. Blocks are silent meanwhile.
    std::lock_guard lock(engineMutex);
    // A loaded file owns the engine's preparation; its player restarts for the new rate.
    if (audioFile.getState() != AudioFileState::none)
        return;
    prepareEngineForHost(sampleRate, maximumExpectedSamplesPerBlock);
}

void LoudnessAudioProcessor::prepareEngineForHost(double sampleRate, int maximumBlockSize)
{
    engine.prepare(maximumBlockSize, getMainInputChannelCount(), getMainOutputChannelCount(), sampleRate);
    // The engine arranges its channels after the main input's layout, or the output's without one.
    const bool useInput = getBusCount(true) > 0 && getChannelLayoutOfBus(true, 0).size() > 0;
    if (useInput || getBusCount(false) > 0)
        engine.setHostChannelLayout(getChannelLayoutOfBus(useInput, 0));
    engine.broadcastRefreshRequested();
    engine.broadcastRebuildRequested();
}

void LoudnessAudioProcessor::releaseResources()
{
    audioOutputOpen.store(false, std::memory_order_release);
    scratchBuffer.setSize(0, 0);
    scratchFrames = 0;
}

void LoudnessAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl(buffer, midi, -1, false, false);
}

void LoudnessAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl(buffer, midi, -1, true, false);
}

void LoudnessAudioProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl(buffer, midi, -1, false, false);
}

void LoudnessAudioProcessor::processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl(buffer, midi, -1, true, false);
}

bool LoudnessAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet() && in.size() > 0;
}

//==============================================================================
// Block path

namespace
{
// The host position as the block path reads it; all false or zero without a play head or position.
struct HostPosition
{
    juce::AudioPlayHead::PositionInfo info;
    bool hasTimeInSamples = false;
    bool isPlaying = false;
    bool hasBpm = false;
    double bpm = 0.0;
    std::int64_t timeInSamples = 0;
};

HostPosition readHostPosition(juce::AudioPlayHead* playHead)
{
    HostPosition position;
    if (playHead == nullptr)
        return position;
    if (const auto info = playHead->getPosition())
    {
        position.info = *info;
        position.isPlaying = info->getIsPlaying();
        if (const auto samples = info->getTimeInSamples())
        {
            position.hasTimeInSamples = true;
            position.timeInSamples = *samples;
        }
        if (const auto bpm = info->getBpm())
        {
            position.hasBpm = true;
            position.bpm = *bpm;
        }
    }
    return position;
}
} // namespace

template <typename T>
void LoudnessAudioProcessor::outputSilence(juce::AudioBuffer<T>& buffer)
{
    // clear() skips a buffer that is already marked clear and marks it clear.
    buffer.clear();
}

template <typename T>
void LoudnessAudioProcessor::processBlockImpl(juce::AudioBuffer<T>& buffer, juce::MidiBuffer&, std::int64_t position,
                                              bool /*bypassed: a bypassed block is processed like any other*/,
                                              bool filePlaying)
{
    juce::ScopedNoDenormals noDenormals;

    const bool filePlayingForm = isNonRealtime() || filePlaying || playbackState.getState() != AudioFadeState::steady;
    const auto host = readHostPosition(getPlayHead());

    // A tempo that the host does not know leaves the "bpm" parameter in charge.
    engine.setBpm(engine.getHostBPM() && host.hasBpm ? static_cast<float>(host.bpm)
                                                     : engine.getFloat(PluginParamFloat::bpm));

    auto pos = position;
    if (host.hasTimeInSamples && host.isPlaying)
        pos = host.timeInSamples;

    const int playingState = filePlayingForm ? PlaybackStates::playingFile : PlaybackStates::playing;
    // A file the player plays counts as a playing transport even when the host's is stopped (the
    // standalone application has none): loading switches live monitoring off, and a stopped
    // transport would then keep the engine from analysing the file the user hears.
    const bool playerPlays = audioFile.getState() == AudioFileState::ready && playbackState.isPlaying();
    if (PluginParams::isRunningAsStandaloneApplication())
        engine.setPlaybackState(pos != -1 || playerPlays ? playingState : PlaybackStates::stopped);
    else
    {
        const bool started = updatePlaying(host.info);
        if (audioFile.getState() == AudioFileState::none && started && engine.getResetOnPlay())
        {
            // Restarting the history allocates: a real-time block leaves it to the message thread.
            if (isNonRealtime())
                engine.resetMeters();
            else
                meterResetPending.store(true, std::memory_order_release);
        }
        engine.setPlaybackState((host.hasTimeInSamples && host.isPlaying) || pos != -1 || playerPlays
                                    ? playingState
                                    : PlaybackStates::stopped);
    }

    if (audioFile.getState() == AudioFileState::ready)
    {
        // The loaded file owns the engine: the host's input is not used.
        if (engineMutex.try_lock())
        {
            std::lock_guard lock(engineMutex, std::adopt_lock);
            try
            {
                renderFileBlock(buffer);
            }
            catch (...)
            {
                faultCount.fetch_add(1, std::memory_order_relaxed);
                outputSilence(buffer);
            }
            return;
        }
        outputSilence(buffer);
        return;
    }

    if (audioFile.getState() < AudioFileState::ready && engineMutex.try_lock())
    {
        std::lock_guard lock(engineMutex, std::adopt_lock);
        try
        {
            // Views into the host buffer: no copy, and no allocation for up to 31 channels.
            const int n = buffer.getNumSamples();
            std::array<T*, 1> none{};
            const auto busView = [&](bool isInput, int bus) {
                if (bus < getBusCount(isInput))
                    return getBusBuffer(buffer, isInput, bus);
                return juce::AudioBuffer<T>(none.data(), 0, n);
            };
            auto mainIn = busView(true, 0);
            auto mainOut = busView(false, 0);
            auto sideChain = busView(true, engine.getSidechain() ? 1 : 0);
            const int numIn = juce::jmin(mainIn.getNumChannels(), engine.getPreparedInputCount());
            const int numOut = juce::jmin(mainOut.getNumChannels(), engine.getPreparedOutputCount());
            engine.processBlock(numIn, numOut, mainIn, sideChain, mainOut, pos);
        }
        catch (...)
        {
            // Nothing may cross the plug-in boundary: the block comes out silent and is counted.
            faultCount.fetch_add(1, std::memory_order_relaxed);
            outputSilence(buffer);
        }
        return;
    }
    // The engine is busy (a state operation, a file operation, a reset) or a loaded file owns it.
    outputSilence(buffer);
}

template <typename T>
void LoudnessAudioProcessor::renderFileBlock(juce::AudioBuffer<T>& buffer)
{
    const int n = buffer.getNumSamples();
    const bool active = playbackState.isPlaying();
    const int firstOutput = getBusCount(false) > 0 ? getChannelIndexInProcessBlockBuffer(false, 0, 0) : 0;
    // A caller's buffer may hold fewer channels than the bus (the built-in cases pass one).
    const int outputChannels = getBusCount(false) > 0
                                   ? juce::jlimit(0, juce::jmax(0, buffer.getNumChannels() - firstOutput),
                                                  getBus(false, 0)->getNumberOfChannels())
                                   : 0;
    // Every channel outside the main output (inputs, side-chain) is silent.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (c < firstOutput || c >= firstOutput + outputChannels)
            buffer.clear(c, 0, n);
    if (outputChannels <= 0 || !active)
    {
        outputSilence(buffer);
        return;
    }

    if constexpr (std::is_same_v<T, float>)
    {
        // A view of the main output's channels: no copy, no allocation up to 32 channels.
        juce::AudioBuffer<float> mainOut(buffer.getArrayOfWritePointers() + firstOutput, outputChannels, n);
        audioFile.renderPlaybackBlock(playbackState, mainOut, true);
    }
    else
    {
        // Rendered in float pieces of the prepared block size, then widened.
        const int piece = juce::jmax(1, scratchFrames);
        if (scratchFrames <= 0 || scratchBuffer.getNumChannels() < outputChannels)
        {
            outputSilence(buffer);
            return;
        }
        for (int offset = 0; offset < n; offset += piece)
        {
            const int count = juce::jmin(piece, n - offset);
            juce::AudioBuffer<float> part(scratchBuffer.getArrayOfWritePointers(), outputChannels, count);
            audioFile.renderPlaybackBlock(playbackState, part, true);
            for (int c = 0; c < outputChannels; ++c)
            {
                auto* out = buffer.getWritePointer(firstOutput + c, offset);
                const auto* in = part.getReadPointer(c);
                for (int i = 0; i < count; ++i)
                    out[i] = static_cast<T>(in[i]);
            }
        }
    }
}

template void LoudnessAudioProcessor::processBlockImpl<float>(juce::AudioBuffer<float>&, juce::MidiBuffer&,
                                                              std::int64_t, bool, bool);
template void LoudnessAudioProcessor::processBlockImpl<double>(juce::AudioBuffer<double>&, juce::MidiBuffer&,
                                                               std::int64_t, bool, bool);

//==============================================================================
// Editor

juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    auto* created = new LoudnessAudioProcessorEditor(*this, width, height);
    {
        std::lock_guard lock(editorsLock);
        openEditors.insert(created);
    }
    engine.setEditorOpen(true);
    static_cast<LoudnessGlobals&>(engine).editor = created;
    return created;
}

void LoudnessAudioProcessor::removeEditor(LoudnessAudioProcessorEditor* closed)
{
    LoudnessAudioProcessorEditor* remaining = nullptr;
    {
        std::lock_guard lock(editorsLock);
        openEditors.erase(closed);
        if (!openEditors.empty())
            remaining = *openEditors.begin();
    }
    engine.setEditorOpen(remaining != nullptr);
    auto& globals = static_cast<LoudnessGlobals&>(engine);
    if (globals.editor == closed)
        globals.editor = remaining;
}

void LoudnessAudioProcessor::updateInterfaces(Loudness* newEngine, LoudnessAudioProcessor* newProcessor,
                                              LoudnessAudioFile* newAudioFile, LoudnessAudioProcessorEditor* newEditor)
{
    interfacesChanging();
    fillInterfaces(newEngine, newProcessor, newAudioFile, newEditor);
    if (newEditor != nullptr)
    {
        // The editor's block names its GUI parts; the processor's copy follows it.
        guiStandard = newEditor->guiStandard;
        guiComponents = newEditor->guiComponents;
        guiRanges = newEditor->guiRanges;
    }
    interfacesChanged();
}

int LoudnessAudioProcessor::getNumOpenEditors() const
{
    std::lock_guard lock(editorsLock);
    return static_cast<int>(openEditors.size());
}

template <typename Fn>
void LoudnessAudioProcessor::forEachOpenEditor(Fn&& fn)
{
    std::lock_guard lock(editorsLock);
    for (auto* open : openEditors)
        fn(*open);
}

void LoudnessAudioProcessor::postToOpenEditors(int commandId)
{
    forEachOpenEditor([commandId](LoudnessAudioProcessorEditor& open) { open.requestCommand(commandId); });
}

//==============================================================================
// Programs: the engine's preset list

int LoudnessAudioProcessor::getNumPrograms()
{
    // Hosts expect at least one program, even with an empty preset list.
    return juce::jmax(1, LoudnessPrograms::getNumPrograms(engine));
}

int LoudnessAudioProcessor::getCurrentProgram()
{
    return LoudnessPrograms::getCurrentProgram(engine);
}

void LoudnessAudioProcessor::setCurrentProgram(int index)
{
    recallPreset(LoudnessPrograms::getProgram(engine, index));
}

void LoudnessAudioProcessor::recallPreset(const juce::var& entry)
{
    // A host switches programs on a thread of its own: what the recall changes then reaches the
    // host only with the next process call, and JUCE's VST3 hosting never shows it. The values
    // before the recall tell which parameters the message thread must announce afterwards.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto& parameters = getParameters();
    std::vector<float> before;
    if (!onMessageThread)
        for (auto* parameter : parameters)
            before.push_back(parameter->getValue());
    // A recall that resets the engine ends a loaded file's session (the reset closes it, as
    // every reset does); the user is told, since the file then simply disappears.
    juce::String openFile;
    {
        // As a state restore: the audio thread stays silent meanwhile instead of meeting half a
        // preset, and the engine's deferred reactions wait for the end.
        std::lock_guard lock(engineMutex);
        if (audioFile.getState() != AudioFileState::none && !audioFile.paths.isEmpty())
            openFile = juce::File(audioFile.paths[0]).getFileName();
        LoudnessPrograms::recallPreset(engine, entry);
        if (audioFile.getState() != AudioFileState::none)
            openFile.clear();
    }
    if (openFile.isNotEmpty())
        holdFileJobUi()->tellUser("Preset loaded", "Loading the preset \"" + entry["name"].toString()
                                                       + "\" reset the plug-in, which closes a loaded file: \""
                                                       + openFile + "\" was closed and the input is measured again.");
    for (size_t i = 0; i < before.size(); ++i)
        if (parameters[static_cast<int>(i)]->getValue() != before[i])
            requestHostResync(static_cast<int>(i));
    // The host learns which program is current now: the matched one, or the unchanged one when
    // there was nothing to recall. A VST3 host then reads every parameter again, from the values
    // the wrapper keeps for it, which only the message thread brings up to date: off that thread
    // the poll tells the host after the values it announces.
    if (onMessageThread || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    else
        programChangeDue.store(true, std::memory_order_release);
}

const juce::String LoudnessAudioProcessor::getProgramName(int index)
{
    return LoudnessPrograms::getProgramName(engine, index);
}

void LoudnessAudioProcessor::changeProgramName(int index, const juce::String& newName)
{
    LoudnessPrograms::changeProgramName(engine, index, newName);
}

//==============================================================================
// State

LoudnessProcessorStateParts LoudnessAudioProcessor::getStateParts()
{
    return {engine,
            *this,
            *this,
            stateSlots,
            [this] { pushParametersToHost(); },
            [this] {
                // Before the host prepared the processor there is nothing to re-prepare.
                if (getHostRate() > 0.0)
                    engine.reprepare(engine.getPreparedInputCount(), engine.getPreparedOutputCount(), true,
                                     getHostRate());
            },
            {}}; // no file session to end: a save leaves it open, a restore sets its own
}

void LoudnessAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The state lock before engineMutex: an undo step on the message thread holds the state lock
    // while its reactions may wait for engineMutex; the message thread never waits for the state
    // lock.
    const std::lock_guard state(getStateLock());
    std::lock_guard lock(engineMutex);
    saveLoudnessProcessorState(getStateParts(), destData);
}

juce::Result LoudnessAudioProcessor::restoreStateInformation(const void* data, int sizeInBytes)
{
    bool fileClosed = false;
    {
        const std::lock_guard state(getStateLock());
        std::lock_guard lock(engineMutex);
        auto parts = getStateParts();
        // A restored state is the host's session, as after a reset: a loaded file closes first
        // (with its saved display parameters back), then the chunk's parameters go over them.
        parts.endFileSession = [this, &fileClosed] { fileClosed = closeFileForHost(); };
        // A chunk that does not check out whole changes nothing at all.
        juce::String error;
        if (!restoreLoudnessProcessorState(parts, data, sizeInBytes, &error))
            return juce::Result::fail(error);
        // A chunk's editor size is outside input: the editor can show nothing smaller than its
        // default and nothing beyond its maximum.
        width = juce::jlimit(LoudnessAudioProcessorEditor::defaultWidth, LoudnessAudioProcessorEditor::maximumWidth,
                             width);
        height = juce::jlimit(LoudnessAudioProcessorEditor::defaultHeight, LoudnessAudioProcessorEditor::maximumHeight,
                              height);
    }
    // Reactions to the restored host parameters waited for their echoes: the host sees the whole
    // restored state when the restore returns.
    engine.deliverDueEchoes();
    // The editors drop the closed file's row.
    if (fileClosed)
        engine.broadcastRebuildRequested();
    return juce::Result::ok();
}

namespace
{
// Raised on the thread that pushes the store to the host parameters. The host parameter comes back
// through onHostParameterChanged with its value taken through the normalised range in single
// precision (4.0 returns as 4.0000019): written into the store, that echo would move a restored
// value away from the saved one. Other threads (host automation meanwhile) are not affected.
thread_local bool pushingParametersToHost = false;
} // namespace

void LoudnessAudioProcessor::pushParametersToHost()
{
    const juce::ScopedValueSetter<bool> pushing(pushingParametersToHost, true);
    const auto& store = engine;
    for (const bool latencyPass : {true, false})
    {
        for (int i = 0; i < PluginParamFloat::Count; ++i)
            // A host parameter that already holds the value keeps it exactly (the normalised road
            // would move an unsnapped value by a bit).
            if (auto* parameter = getFloatParameter(i); parameter != nullptr
                                                        && store.isLatencyParamFloat(i) == latencyPass
                                                        && parameter->get() != store.getFloat(i))
                parameter->setValueNotifyingHost(parameter->convertTo0to1(store.getFloat(i)));
        for (int i = 0; i < PluginParamInt::Count; ++i)
            if (auto* parameter = getIntParameter(i); parameter != nullptr && store.isLatencyParamInt(i) == latencyPass)
                parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(store.getInt(i))));
        for (int i = 0; i < PluginParamBool::Count; ++i)
            if (auto* parameter = getBoolParameter(i);
                parameter != nullptr && store.isLatencyParamBool(i) == latencyPass)
                parameter->setValueNotifyingHost(store.getBool(i) ? 1.0f : 0.0f);
    }
}

//==============================================================================
// Host parameters to the store

bool LoudnessAudioProcessor::isTransientParam(int kind, int index) const
{
    return kind == static_cast<int>(PluginHostParamKind::Float)
           && (index == PluginParamFloat::gainReduction || index == PluginParamFloat::gainChangeWrite);
}

void LoudnessAudioProcessor::onHostParameterChanged(int hostIndex, float)
{
    if (hostIndex >= 0 && !pushingParametersToHost)
        writeHostChangeToStore(hostIndex, true);
}

void LoudnessAudioProcessor::afterHostParameterChanged(int hostIndex, float)
{
    // The echo of a store change (noUndo raised by the store-to-host road) was seen by the editors
    // already; meters and readouts change too often to be worth a refresh.
    if (isNoUndoActive())
        return;
    const auto* parameter = juce::isPositiveAndBelow(hostIndex, getParameters().size()) ? getParameters()[hostIndex]
                                                                                        : nullptr;
    if (parameter == nullptr || isMeterCategory(parameter->getCategory()))
        return;
    if (isTransientParam(static_cast<int>(PluginHostParamKind::Float), getFloatIndexForHost(hostIndex)))
        return;
    engine.broadcastRefreshRequested();
}

//==============================================================================
// Interface manager hooks

void LoudnessAudioProcessor::detachFromEngine()
{
    // The engine of the pointer block, which is the member engine once attached.
    auto* attached = LoudnessInterfaceManager::engine;
    if (attached == nullptr)
        return;
    attached->removeLoudnessListener(this);
    attached->setHostMirror(nullptr);
}

void LoudnessAudioProcessor::interfacesChanging()
{
    detachFromEngine();
}

void LoudnessAudioProcessor::interfacesChanged()
{
    // No broadcast: this processor's observers take the block when they register.
    auto* attached = LoudnessInterfaceManager::engine;
    if (attached == nullptr)
        return;
    attached->setHostMirror(this);
    attached->addLoudnessListener(this);
}

void LoudnessAudioProcessor::updateStateTree(bool withUndo)
{
    LoudnessStateSerializationBase<false>(&engine).writeParameters(getStateTree(), 1, this,
                                                                   withUndo ? &getUndoManager() : nullptr);
}

void LoudnessAudioProcessor::observerRemoved(LoudnessInterfaceObserver*)
{
    detachFromEngine();
}

//==============================================================================
// Engine events

void LoudnessAudioProcessor::resetFinished(bool, bool, bool)
{
    // Slot A active and all three slots holding the reset parameters.
    stateSlots.resetFinished(engine, *this);
    postToOpenEditors(LoudnessAudioProcessorEditor::slotsResetCommand);
}

void LoudnessAudioProcessor::channelLayoutChanged(const std::optional<juce::AudioChannelSet>& hostLayout)
{
    if (hostLayout.has_value())
    {
        if (getBusCount(true) > 0)
            setChannelLayoutOfBus(true, 0, *hostLayout);
        else if (getBusCount(false) > 0)
            setChannelLayoutOfBus(false, 0, *hostLayout);
    }
    const auto restartPlayer = [this, &hostLayout] {
        playbackState.start(&audioFile, hostLayout, audioFile.layout, audioFile.numChannels, audioFile.lengthInSamples,
                            getHostRate(), audioFile.sampleRate, getHostBlockSize());
    };
    // During a file job the message thread holds engineMutex for the job's thread, which calls
    // this; waiting for the mutex there would never end.
    if (fileJobRunning.load(std::memory_order_acquire))
        restartPlayer();
    else
    {
        std::lock_guard lock(engineMutex);
        restartPlayer();
    }
}

//==============================================================================
// The loaded file

namespace
{
// Raises the file-job flag for a scope.
// Made with engineMutex held, around a job that may run on a thread of its own while this thread
// waits: the job's engine calls must not wait for the lock this thread holds for them, so the
// engine's owner lock is lent (unset) for the job's length.
struct FileJobScope
{
    FileJobScope(std::atomic<bool>& f, Loudness& e, std::recursive_mutex& owner) : flag(f), engine(e), ownerLock(owner)
    {
        flag.store(true, std::memory_order_release);
        engine.setOwnerLock(nullptr);
    }
    ~FileJobScope()
    {
        engine.setOwnerLock(&ownerLock);
        flag.store(false, std::memory_order_release);
    }
    FileJobScope(const FileJobScope&) = delete;
    FileJobScope& operator=(const FileJobScope&) = delete;
    std::atomic<bool>& flag;
    Loudness& engine;
    std::recursive_mutex& ownerLock;
};
} // namespace

void LoudnessAudioProcessor::setFileJobUi(std::shared_ptr<PluginFileJobUi> ui)
{
    std::shared_ptr<PluginFileJobUi> previous;
    {
        const std::lock_guard lock(fileJobUiLock);
        previous = std::exchange(fileJobUi, std::move(ui));
    }
    // The last reference may be the old UI's: it goes outside the lock.
}

void LoudnessAudioProcessor::setFileJobUi(PluginFileJobUi* ui)
{
    setFileJobUi(std::shared_ptr<PluginFileJobUi>(std::shared_ptr<void>(), ui));
}

void LoudnessAudioProcessor::releaseFileJobUi(const PluginFileJobUi* ui)
{
    std::shared_ptr<PluginFileJobUi> released;
    {
        const std::lock_guard lock(fileJobUiLock);
        if (ui != nullptr && fileJobUi.get() == ui)
            released = std::exchange(fileJobUi, nullptr);
    }
}

bool LoudnessAudioProcessor::hasFileJobUi() const
{
    const std::lock_guard lock(fileJobUiLock);
    return fileJobUi != nullptr;
}

std::shared_ptr<PluginFileJobUi> LoudnessAudioProcessor::holdFileJobUi() const
{
    {
        const std::lock_guard lock(fileJobUiLock);
        if (fileJobUi != nullptr)
            return fileJobUi;
    }
    return std::shared_ptr<PluginFileJobUi>(std::shared_ptr<void>(), &inlineJobUi);
}

bool LoudnessAudioProcessor::loadAudioFiles(const juce::StringArray& paths)
{
    bool loaded = false;
    {
        std::lock_guard lock(engineMutex);
        const FileJobScope running(fileJobRunning, engine, engineMutex);
        const auto ui = holdFileJobUi();
        loaded = audioFile.loadFiles(playbackState, paths, true, *ui);
    }
    if (audioFile.getState() < AudioFileState::ready)
    {
        closeAudioFile();
        return false;
    }
    engine.broadcastRebuildRequested();
    return loaded;
}

bool LoudnessAudioProcessor::loadAudioFile(const juce::String& path)
{
    const bool loaded = loadAudioFiles(juce::StringArray(path));
    optimizeAudioFile();
    return loaded;
}

bool LoudnessAudioProcessor::optimizeAudioFile()
{
    std::lock_guard lock(engineMutex);
    const auto ui = holdFileJobUi();
    return audioFile.optimize(*ui);
}

bool LoudnessAudioProcessor::closeFileForHost()
{
    if (audioFile.getState() == AudioFileState::none)
        return false;
    audioFile.close(&playbackState, true);
    holdFileJobUi()->setWindowTitle(LoudnessAudioFile::windowTitleFor({}));
    // The engine ran at the file's rate and channel count.
    if (getHostRate() > 0.0)
        prepareEngineForHost(getHostRate(), getHostBlockSize());
    return true;
}

void LoudnessAudioProcessor::closeAudioFile()
{
    {
        std::lock_guard lock(engineMutex);
        if (!closeFileForHost())
            return;
    }
    engine.resetMeters();
    engine.broadcastRebuildRequested();
}

void LoudnessAudioProcessor::playAudioFile()
{
    std::lock_guard lock(engineMutex);
    if (audioFile.getState() == AudioFileState::ready)
        audioFile.restartPlayback(playbackState);
}

void LoudnessAudioProcessor::seekAudioFile(juce::int64 filePosition)
{
    std::lock_guard lock(engineMutex);
    if (audioFile.getState() == AudioFileState::ready)
        audioFile.seekPlayback(playbackState, filePosition);
}

void LoudnessAudioProcessor::stopAudioFile()
{
    // Without engineMutex: a fade-out needs the audio thread meanwhile.
    if (audioFile.getState() == AudioFileState::ready)
        audioFile.stopPlayback(playbackState, false);
}

bool LoudnessAudioProcessor::readPlaybackBlock(const juce::AudioChannelSet& layout) const
{
    const auto& playing = playbackState.getOutputLayout();
    if (audioFile.getState() < AudioFileState::ready || !playing.has_value())
        return false;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    if ((*playing == mono && layout == stereo) || (*playing == stereo && layout == mono))
        return true;
    for (const auto type : playing->getChannelTypes())
        if (layout.getChannelIndexForType(type) >= 0)
            return true;
    return false;
}

LoudnessExportResult LoudnessAudioProcessor::exportAudioFile(const juce::File& destination, juce::String& error)
{
    std::lock_guard lock(engineMutex);
    const FileJobScope running(fileJobRunning, engine, engineMutex);
    const auto kept = engine.getHostLayout();
    const auto ui = holdFileJobUi();
    // The host's layout and the player come back also when a listener's exception ends the export.
    const auto restore = [&] {
        if (audioFile.getState() == AudioFileState::ready)
            playbackState.start(&audioFile, kept, audioFile.layout, audioFile.numChannels, audioFile.lengthInSamples,
                                getHostRate(), audioFile.sampleRate, getHostBlockSize());
        engine.setHostChannelLayout(kept);
    };
    LoudnessExportResult result = LoudnessExportResult::Kind::failed;
    try
    {
        result = audioFile.exportFile(playbackState, destination, *ui, error);
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
    return result;
}

LoudnessExportResult LoudnessAudioProcessor::exportAudioFiles(const juce::String& path, bool resetList)
{
    using Outcome = LoudnessExportResult::Kind;
    lastExportError.clear();
    auto& exported = audioFile.getExportedFiles();
    if (path.isEmpty())
    {
        if (!resetList)
        {
            lastExportError = "No export file was given.";
            return Outcome::failed;
        }
        LoudnessExportResult result = Outcome::failed;
        if (audioFile.paths.size() != 1)
            result = exportBatch();
        else if (const juce::File chosen = exportUi != nullptr ? exportUi->chooseExportFile() : juce::File();
                 chosen == juce::File())
        {
            lastExportError = LoudnessAudioFile::exportCancelledText;
            return Outcome::cancelled;
        }
        else
        {
            exported.clear();
            result = exportListed(chosen);
        }
        // The user asked in a dialog and waited behind a progress window: the end is told, with
        // where the files went (a failure is the caller's to tell, with its reason).
        if (result && !exported.isEmpty())
            holdFileJobUi()->tellUser(exportedTitle, LoudnessAudioFile::exportedText(exported));
        return result;
    }
    // A relative path would be resolved against whatever the current folder happens to be.
    if (!juce::File::isAbsolutePath(path))
    {
        lastExportError = "The export file must be given with its full path.";
        return Outcome::failed;
    }
    if (resetList)
        exported.clear();
    else
        exported.removeString(path);
    return exportListed(juce::File(path));
}

LoudnessExportResult LoudnessAudioProcessor::exportListed(const juce::File& destination)
{
    // Suspended before engineMutex is taken: the audio thread holds the callback lock while it
    // tries that mutex.
    const bool wasSuspended = isSuspended();
    suspendProcessing(true);
    juce::String error;
    LoudnessExportResult result = LoudnessExportResult::Kind::failed;
    try
    {
        result = exportAudioFile(destination, error);
    }
    catch (...)
    {
        lastExportError = error;
        suspendProcessing(wasSuspended);
        throw;
    }
    if (result)
        audioFile.getExportedFiles().addIfNotAlreadyThere(destination.getFullPathName());
    else
        lastExportError = error;
    suspendProcessing(wasSuspended);
    return result;
}

LoudnessExportResult LoudnessAudioProcessor::exportBatch()
{
    using Outcome = LoudnessExportResult::Kind;
    if (exportUi == nullptr || !exportUi->confirmBatchExport(engine))
    {
        lastExportError = LoudnessAudioFile::exportCancelledText;
        return Outcome::cancelled;
    }
    const juce::String directory = engine.exportDirectory;
    const juce::String pattern = engine.exportPattern;
    // Refused before the first file is written: a refusal changes nothing, the loaded files and
    // the list of exported files stay.
    if (const auto refusal = LoudnessAudioFile::batchExportRefusal(directory, pattern, audioFile.paths);
        refusal.isNotEmpty())
    {
        lastExportError = refusal;
        return Outcome::failed;
    }
    audioFile.getExportedFiles().clear();

    LoudnessExportResult result = Outcome::done;
    // The count is read again after each file.
    for (int i = 0; result && i < audioFile.paths.size(); ++i)
    {
        const juce::String input = audioFile.paths[i];
        const juce::File output = LoudnessAudioFile::exportFileIn(juce::File(directory), pattern, input);
        output.getParentDirectory().createDirectory();
        if (i > 0)
        {
            // Each further file is loaded and written as it is: the offline loudness search that
            // would optimise it first is not part of this product, and its job always reports
            // failure, which would end every batch after its first file.
            bool loaded = false;
            {
                std::lock_guard lock(engineMutex);
                const FileJobScope running(fileJobRunning, engine, engineMutex);
                const auto ui = holdFileJobUi();
                // The file written goes before the next is read: a load keeps what it would
                // replace until it is read whole, which here would hold two files for nothing (a
                // batch that fails ends with no file loaded anyway).
                closeFileForHost();
                loaded = audioFile.loadFiles(playbackState, juce::StringArray(input), false, *ui);
            }
            engine.broadcastRebuildRequested();
            if (!loaded)
            {
                engine.resetMeters(); // the batch ends with no file, its meters cleared as a close clears them
                lastExportError = "The audio file could not be loaded: " + input;
                result = Outcome::failed;
                break;
            }
        }
        result = exportListed(output);
    }
    if (!result)
    {
        closeAudioFile();
        return result;
    }
    // The last file stays loaded: it goes first, so that the file row names it and the next batch
    // writes each file under its own name (two files simply swap places).
    if (audioFile.paths.size() > 1)
        audioFile.paths.move(audioFile.paths.size() - 1, 0);
    return Outcome::done;
}

void LoudnessAudioProcessor::serviceFilePlayback()
{
    if (fileJobRunning.load(std::memory_order_acquire) || audioFile.getState() != AudioFileState::ready)
        return;
    std::lock_guard lock(engineMutex);
    audioFile.serviceFromMessageThread(playbackState, getHostRate(), getHostBlockSize());
}

void LoudnessAudioProcessor::latencyChanged(int samples)
{
    if (samples != getLatencySamples())
        setLatencySamples(samples);
}

void LoudnessAudioProcessor::refreshRequested()
{
    forEachOpenEditor([](LoudnessAudioProcessorEditor& open) { open.requestSync(); });
}

void LoudnessAudioProcessor::rebuildRequested()
{
    forEachOpenEditor([](LoudnessAudioProcessorEditor& open) { open.requestRefresh(); });
}
