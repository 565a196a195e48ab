#pragma once

#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/state/LoudnessProcessorState.h"
#include "qel_loudness/state/LoudnessStateSlots.h"

#include <random>

// An engine attached to a processor whose host bridge decides which parameters take part, as in
// the plug-in, with the A/B slots and the processor steps that the state restore calls.
struct AttachedEngine
{
    AttachedEngine() { engine.processor = &processor; }
    ~AttachedEngine() { engine.processor = nullptr; }

    // Every registered parameter's store value into its host object, as the processor does.
    void pushParametersToHost()
    {
        for (int i = 0; i < PluginParamFloat::Count; ++i)
            processor.setHostFloat(i, engine.getFloat(i), true);
        for (int i = 0; i < PluginParamInt::Count; ++i)
            processor.setHostInt(i, engine.getInt(i), true);
        for (int i = 0; i < PluginParamBool::Count; ++i)
            processor.setHostBool(i, engine.getBool(i), true);
    }

    LoudnessProcessorStateParts parts()
    {
        // No file is open here: no session to end.
        return {engine, processor, processor, slots, [this] { pushParametersToHost(); }, [this] { ++reprepares; }, {}};
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock chunk;
        saveLoudnessProcessorState(parts(), chunk);
        return chunk;
    }

    bool restore(const juce::MemoryBlock& chunk)
    {
        return restoreLoudnessProcessorState(parts(), chunk.getData(), static_cast<int>(chunk.getSize()));
    }

    // Gives every registered parameter a value within its host range (snapped to its step by
    // the host object), different from the default where the range allows.
    void randomiseRegistered(std::mt19937& random)
    {
        for (int i = 0; i < PluginParamFloat::Count; ++i)
            if (auto* p = processor.getFloatParameter(i))
                engine.setFloat(i, p->range.convertFrom0to1(std::uniform_real_distribution<float>(0.0f, 1.0f)(random)),
                                true);
        for (int i = 0; i < PluginParamInt::Count; ++i)
            if (auto* p = processor.getIntParameter(i))
                engine.setInt(
                    i, std::uniform_int_distribution<int>(p->getRange().getStart(), p->getRange().getEnd())(random),
                    true);
        for (int i = 0; i < PluginParamBool::Count; ++i)
            if (processor.getBoolParameter(i) != nullptr)
                engine.setBool(i, (random() & 1) != 0, true);
        pushParametersToHost();
        // The store keeps what the host objects hold (snapped to their steps).
        for (int i = 0; i < PluginParamFloat::Count; ++i)
            if (auto* p = processor.getFloatParameter(i))
                engine.setFloat(i, p->get(), true);
    }

    ScopedTestHome home;
    LoudnessAudioProcessor processor{"QELPrismeter"};
    Loudness engine;
    LoudnessStateSlots slots;
    int reprepares = 0;
};
