#pragma once

// Plain, non-owning interface pointers that a manager (the processor, the editor) hands to the
// components that need them, and withdraws before their targets die. The flags choose which
// prefix of the block a form carries; the fourth flag only tells the two serializer forms apart.
class Loudness;
class PluginLookAndFeelManager;
class LoudnessAudioProcessor;
class LoudnessAudioFile;
class LoudnessAudioProcessorEditor;
class LoudnessGuiStandard;
class LoudnessGuiComponents;
class LoudnessGuiRanges;
class LoudnessInterfaceManager;

namespace loudness_interfaces_detail
{
struct EnginePointers
{
    Loudness* engine = nullptr;
    PluginLookAndFeelManager* lookAndFeelManager = nullptr;
};

struct ProcessorPointers : EnginePointers
{
    LoudnessAudioProcessor* processor = nullptr;
};

struct AllPointers : ProcessorPointers
{
    LoudnessAudioFile* audioFile = nullptr;
    LoudnessAudioProcessorEditor* editor = nullptr;
    LoudnessGuiStandard* guiStandard = nullptr;
    LoudnessGuiComponents* guiComponents = nullptr;
    LoudnessGuiRanges* guiRanges = nullptr;
};

template <bool withProcessor, bool withEditor>
struct PointerBlock;
template <>
struct PointerBlock<false, false>
{
    using type = EnginePointers;
};
template <>
struct PointerBlock<true, false>
{
    using type = ProcessorPointers;
};
template <>
struct PointerBlock<true, true>
{
    using type = AllPointers;
};
} // namespace loudness_interfaces_detail

template <bool withProcessor, bool withAudioFile, bool withEditor, bool serializerVariant>
class LoudnessInterfaces
    : public loudness_interfaces_detail::PointerBlock<withProcessor, withAudioFile && withEditor>::type
{
public:
    // Called before the pointers are replaced (to quiesce users of the old ones) and after.
    virtual void interfacesChanging() {}
    virtual void interfacesChanged() {}
    virtual ~LoudnessInterfaces() = default;
};

// A component that receives the full pointer block from a LoudnessInterfaceManager.
class LoudnessInterfaceObserver : public LoudnessInterfaces<true, true, true, false>
{
public:
    // All eight pointers null.
    explicit LoudnessInterfaceObserver(const char* observerName) : name(observerName) {}
    // The engine and its look-and-feel manager set (both null for a null engine), the rest null.
    LoudnessInterfaceObserver(Loudness* observedEngine, const char* observerName);
    ~LoudnessInterfaceObserver() override = default;

    virtual void managerAttached(LoudnessInterfaceManager* /*manager*/) {}
    virtual void managerDetached(LoudnessInterfaceManager* /*manager*/) {}

    // The observing class's name, a constant string that is never freed.
    const char* const name;
};
