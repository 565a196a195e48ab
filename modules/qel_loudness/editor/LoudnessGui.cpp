#include "qel_loudness/editor/LoudnessGui.h"

#include "qel_loudness/engine/LoudnessInterfaceManager.h"

LoudnessGui::LoudnessGui(LoudnessAudioProcessor& owningProcessor)
    : LoudnessInterfaceObserver("LoudnessGui"), standard(owningProcessor)
{
    standard.setSize(800, 420);
    addAndMakeVisible(standard);
    setSize(800, 420);
}

LoudnessGui::~LoudnessGui() = default;

void LoudnessGui::managerAttached(LoudnessInterfaceManager* manager)
{
    manager->addObserver(&standard);
}

void LoudnessGui::managerDetached(LoudnessInterfaceManager* manager)
{
    manager->removeObserver(&standard);
}

void LoudnessGui::resized()
{
    standard.setBounds(getLocalBounds());
}

void LoudnessGui::handleCommandMessage(int command)
{
    standard.handleCommandMessage(command);
}

void LoudnessGui::refreshAfterSlotChange()
{
    standard.resetDynamicsTabs();
}
