/*
 * Hosts a loudness visualisation inside a holder component that fills an outer one. The outer
 * component registers the holder with the interface manager, which supplies the pointers the
 * holder works with. createVisualization needs the editor pointer and layoutVisualization the
 * processor pointer; without it each returns having done nothing. Resizing and the editor's sync
 * command both end in layoutVisualization.
 */
#include "qel_loudness/editor/VisualizerGui.h"

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/featuremeters/GuardMeter.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

LoudnessVisualizationComponent* findPageVisualization(LoudnessGuiStandard* page)
{
    return page != nullptr ? page->getVisualizationComponent() : nullptr;
}

//==============================================================================

VisualizerGuiStandard::VisualizerGuiStandard() : LoudnessInterfaceObserver("VisualizerGuiStandard")
{
    setSize(800, 420);
}

VisualizerGuiStandard::~VisualizerGuiStandard()
{
    // The parent keeps a plain pointer to each mouse listener, so this one has to be taken out
    // before it is destroyed.
    if (listenedParent != nullptr)
        listenedParent->removeMouseListener(this);
    visualization.reset();
}

bool VisualizerGuiStandard::createVisualization()
{
    if (editor == nullptr)
        return false;
    // The listener moves only when the parent has changed, so repeated calls do not register it
    // twice. Passing true also delivers the mouse events of the parent's nested children.
    if (auto* parent = getParentComponent(); parent != nullptr && parent != listenedParent.getComponent())
    {
        if (listenedParent != nullptr)
            listenedParent->removeMouseListener(this);
        parent->addMouseListener(this, true);
        listenedParent = parent;
    }
    // The old one leaves the editor's renderer list before the new one joins it.
    visualization.reset();
    visualization = std::make_unique<LoudnessVisualizationComponent>(*editor, editor->getFrame());
    addAndMakeVisible(*visualization);
    visualization->setBounds(0, 0, std::max(0, getWidth()), std::max(0, getHeight()));
    visualization->setViewArea(
        {0.0f, 0.0f}, {static_cast<float>(visualization->getWidth()), static_cast<float>(visualization->getHeight())});
    // Sent behind its siblings so that it does not cover them.
    visualization->toBack();
    if (processor != nullptr)
        layoutVisualization();
    return true;
}

void VisualizerGuiStandard::layoutVisualization()
{
    if (processor == nullptr)
        return;
    const auto id = visualization != nullptr ? visualization->getComponentID()
                                             : juce::String("LoudnessVisualizationComponent");
    // This moves every child with the matching ID out of sight, the current visualisation
    // included, which the setBounds below brings back. Any other child with that ID stays away,
    // shifted another 10000 pixels by each call.
    for (auto* child : getChildren())
        if (child->getComponentID() == id)
            child->setTopLeftPosition(child->getX() - 10000, child->getY() - 10000);
    if (visualization != nullptr)
    {
        visualization->setBounds(0, 0, getWidth(), getHeight());
        visualization->setViewArea({0.0f, 0.0f}, {static_cast<float>(getWidth()), static_cast<float>(getHeight())});
    }
}

void VisualizerGuiStandard::handleCommandMessage(int commandId)
{
    if (commandId == LoudnessAudioProcessorEditor::syncCommand && processor != nullptr)
        layoutVisualization();
}

void VisualizerGuiStandard::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour::fromRGB(50, 62, 68));
}

void VisualizerGuiStandard::resized()
{
    layoutVisualization();
}

//==============================================================================

VisualizerGui::VisualizerGui() : LoudnessInterfaceObserver("VisualizerGui")
{
    standard.setSize(800, 420);
    addAndMakeVisible(standard);
    // Setting the size calls resized, which fits the holder to the same bounds.
    setSize(800, 420);
}

VisualizerGui::~VisualizerGui() = default;

void VisualizerGui::managerAttached(LoudnessInterfaceManager* manager)
{
    // The manager fills the inner holder's pointers as it registers it; the holder's own hooks
    // are empty.
    if (manager != nullptr)
        manager->addObserver(&standard);
}

void VisualizerGui::managerDetached(LoudnessInterfaceManager* manager)
{
    // The holder is a member of this object, so the manager must not keep a pointer to it after
    // detaching.
    if (manager != nullptr)
        manager->removeObserver(&standard);
}

void VisualizerGui::handleCommandMessage(int commandId)
{
    // A command message reaches only the component it was posted to, so one sent to the outer
    // component is passed on to the holder by a direct call.
    if (commandId == LoudnessAudioProcessorEditor::syncCommand && standard.processor != nullptr)
        standard.layoutVisualization();
}

void VisualizerGui::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour::fromRGB(80, 80, 80));
}

void VisualizerGui::resized()
{
    standard.setBounds(getLocalBounds());
}
