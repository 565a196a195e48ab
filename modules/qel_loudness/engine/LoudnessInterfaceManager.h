#pragma once

#include "qel_common/params/PluginReaderWriterLock.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <cstddef>
#include <list>

// Hands one block of interface pointers to every registered LoudnessInterfaceObserver: it fills an
// observer's copy when the observer registers, refills every observer when the block changes and
// forgets the observer when it leaves. The processor and the editor are managers; observers must
// leave before their manager dies, because the manager's destructor tells nobody.
//
// observersLock guards the list only. Registration hooks run outside the lock; the broadcast runs
// each observer's two hooks under the shared lock, so a hook must not add or remove observers of
// the same manager. [the thread that builds and tears down the components; the message thread for
// the editor]
class LoudnessInterfaceManager : public LoudnessInterfaces<true, true, true, false>
{
public:
    // Fills the block (the look-and-feel manager from the engine; no GUI parts) and broadcasts to
    // the still empty list. Any pointer may be null.
    LoudnessInterfaceManager(Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                             LoudnessAudioProcessorEditor* editor);
    // Frees the list nodes without calling any hook.
    ~LoudnessInterfaceManager() override;

    virtual void observerAdded(LoudnessInterfaceObserver* /*observer*/) {}
    virtual void observerRemoved(LoudnessInterfaceObserver* /*observer*/) {}

    // The broadcast: under the shared lock, for every observer in list order its
    // interfacesChanging, the copy of the eight pointers, its interfacesChanged.
    void interfacesChanged() override;

    // This manager's interfacesChanging, the new block, this manager's interfacesChanged (for a
    // plain manager the broadcast).
    void setInterfaces(Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                       LoudnessAudioProcessorEditor* editor);

    // The observer's interfacesChanging, the copy, its interfacesChanged, then it joins the end of
    // the list, then its managerAttached and this manager's observerAdded. A failed allocation
    // throws std::bad_alloc with the observer filled but not in the list.
    void addObserver(LoudnessInterfaceObserver* observer);
    // This manager's observerRemoved, the observer's managerDetached, then every entry of the
    // observer leaves the list. The observer's copy is not cleared; it must not use it afterwards.
    void removeObserver(LoudnessInterfaceObserver* observer);

    std::size_t getNumObservers() const;
    bool hasObserver(const LoudnessInterfaceObserver* observer) const;

    // The look-and-feel manager that the engine uses, or null (also for a null engine).
    static PluginLookAndFeelManager* getLookAndFeelManagerOf(Loudness* engine);

protected:
    // Writes the block without any hook: the look-and-feel manager from the engine, null GUI
    // parts. A derived manager with GUI parts (the editor) writes those itself.
    void fillInterfaces(Loudness* engine, LoudnessAudioProcessor* processor, LoudnessAudioFile* audioFile,
                        LoudnessAudioProcessorEditor* editor);
    // Copies this manager's eight pointers into a block of the same form.
    void copyInterfacesTo(LoudnessInterfaces<true, true, true, false>& target) const;

private:
    mutable PluginReaderWriterLock observersLock;
    std::list<LoudnessInterfaceObserver*> observers; // not owned; registration order; duplicates allowed
};
