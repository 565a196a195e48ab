#include "qel_loudness/engine/LoudnessInterfaceManager.h"

#include "qel_loudness/engine/Loudness.h"

#include <mutex>
#include <shared_mutex>

LoudnessInterfaceObserver::LoudnessInterfaceObserver(Loudness* observedEngine, const char* observerName)
    : name(observerName)
{
    engine = observedEngine;
    lookAndFeelManager = LoudnessInterfaceManager::getLookAndFeelManagerOf(observedEngine);
}

PluginLookAndFeelManager* LoudnessInterfaceManager::getLookAndFeelManagerOf(Loudness* engine)
{
    // The engine keeps the look-and-feel manager it uses in the pointer block of its settings
    // base, where the GUI kit installs it; until then there is none.
    return engine != nullptr ? static_cast<LoudnessGlobals&>(*engine).lookAndFeelManager : nullptr;
}

LoudnessInterfaceManager::LoudnessInterfaceManager(Loudness* engineToUse, LoudnessAudioProcessor* processorToUse,
                                                   LoudnessAudioFile* audioFileToUse,
                                                   LoudnessAudioProcessorEditor* editorToUse)
{
    fillInterfaces(engineToUse, processorToUse, audioFileToUse, editorToUse);
    // Called from the constructor, so this is the broadcast of this class, to an empty list.
    LoudnessInterfaceManager::interfacesChanged();
}

LoudnessInterfaceManager::~LoudnessInterfaceManager() = default;

void LoudnessInterfaceManager::fillInterfaces(Loudness* engineToUse, LoudnessAudioProcessor* processorToUse,
                                              LoudnessAudioFile* audioFileToUse,
                                              LoudnessAudioProcessorEditor* editorToUse)
{
    engine = engineToUse;
    lookAndFeelManager = getLookAndFeelManagerOf(engineToUse);
    processor = processorToUse;
    audioFile = audioFileToUse;
    editor = editorToUse;
    guiStandard = nullptr;
    guiComponents = nullptr;
    guiRanges = nullptr;
}

void LoudnessInterfaceManager::copyInterfacesTo(LoudnessInterfaces<true, true, true, false>& target) const
{
    static_cast<loudness_interfaces_detail::AllPointers&>(
        target) = static_cast<const loudness_interfaces_detail::AllPointers&>(*this);
}

void LoudnessInterfaceManager::interfacesChanged()
{
    std::shared_lock lock(observersLock);
    for (auto* observer : observers)
    {
        observer->interfacesChanging();
        copyInterfacesTo(*observer);
        observer->interfacesChanged();
    }
}

void LoudnessInterfaceManager::setInterfaces(Loudness* engineToUse, LoudnessAudioProcessor* processorToUse,
                                             LoudnessAudioFile* audioFileToUse,
                                             LoudnessAudioProcessorEditor* editorToUse)
{
    interfacesChanging();
    fillInterfaces(engineToUse, processorToUse, audioFileToUse, editorToUse);
    interfacesChanged();
}

void LoudnessInterfaceManager::addObserver(LoudnessInterfaceObserver* observer)
{
    // The observer is filled before it joins the list, so no broadcast reaches it half-registered.
    observer->interfacesChanging();
    copyInterfacesTo(*observer);
    observer->interfacesChanged();
    {
        std::unique_lock lock(observersLock);
        observers.push_back(observer);
    }
    observer->managerAttached(this);
    observerAdded(observer);
}

void LoudnessInterfaceManager::removeObserver(LoudnessInterfaceObserver* observer)
{
    observerRemoved(observer);
    observer->managerDetached(this);
    std::list<LoudnessInterfaceObserver*> unlinked; // freed after the lock is released
    std::unique_lock lock(observersLock);
    for (auto it = observers.begin(); it != observers.end();)
    {
        const auto next = std::next(it);
        if (*it == observer)
            unlinked.splice(unlinked.end(), observers, it);
        it = next;
    }
}

std::size_t LoudnessInterfaceManager::getNumObservers() const
{
    std::shared_lock lock(observersLock);
    return observers.size();
}

bool LoudnessInterfaceManager::hasObserver(const LoudnessInterfaceObserver* observer) const
{
    std::shared_lock lock(observersLock);
    for (const auto* entry : observers)
        if (entry == observer)
            return true;
    return false;
}
