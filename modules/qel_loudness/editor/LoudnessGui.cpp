/*
 * Lays a header row over the standard page and switches between three parameter slots. The header
 * is built in interfacesChanged, once a look-and-feel manager is set; until then its pointers are
 * null, which is why the other methods test them. The labels and the row are owned here, while the
 * switch and the slot and A/B buttons are borrowed from the standard page. The active slot is kept
 * by the processor, and the buttons follow it.
 */
#include "qel_loudness/editor/LoudnessGui.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
// The arrows are UTF-8 bytes, so the strings go through fromUTF8. The space before the last letter
// also ends the hex escape; a B directly after it would be read as another hex digit.
const juce::String abForward = juce::String::fromUTF8("A \xe2\x80\xba B");
const juce::String abBackward = juce::String::fromUTF8("A \xe2\x80\xb9 B");
} // namespace

LoudnessGui::LoudnessGui(LoudnessAudioProcessor& owningProcessor)
    : LoudnessInterfaceObserver("LoudnessGui"), processor(owningProcessor), standard(owningProcessor)
{
    standard.setSize(800, 420);
    addAndMakeVisible(standard);
    // Runs resized() already here, before any header exists, so resized() and
    // updateHeaderVisibility have to cope with a null row and null labels.
    setSize(800, 420);
}

LoudnessGui::~LoudnessGui()
{
    headerRow.reset();
    targetLabel.reset();
    sourceLabel.reset();
    outputLabel.reset();
}

juce::Button* LoudnessGui::getSlotButton(int slot) const
{
    return juce::isPositiveAndBelow(slot, 3) ? slotButtons[static_cast<size_t>(slot)] : nullptr;
}

void LoudnessGui::interfacesChanged()
{
    if (lookAndFeelManager == nullptr)
        return;
    auto& manager = *lookAndFeelManager;
    const auto font = manager.getFont(13.0f);
    const auto makeLabel = [&](const char* labelName, const char* text, int colourKind) {
        auto label = std::make_unique<juce::Label>(labelName, text);
        label->setFont(font);
        label->setJustificationType(juce::Justification::centred);
        label->setBorderSize(juce::BorderSize<int>(0));
        label->setSize(50, 18);
        // This fixes the colour on the label itself, so a later palette change does not reach it
        // until recolourLabels sets it again.
        label->setColour(juce::Label::textColourId, manager.getColour(colourKind));
        return label;
    };
    // The row goes before the labels it points to.
    headerRow.reset();
    sourceLabel = makeLabel("Source label", "Source", PluginLookAndFeelManager::sourceKey);
    targetLabel = makeLabel("Target label", "Target", PluginLookAndFeelManager::targetKey);
    outputLabel = makeLabel("Output label", "Output", PluginLookAndFeelManager::outputKey);

    darkModeSwitch = standard.getComponents().getButton(PluginParamBool::preferDark);
    static const char* const slotTexts[] = {"A", "B", "C"};
    for (int slot = 0; slot < 3; ++slot)
        slotButtons[static_cast<size_t>(slot)] = standard.getTextButton(slotTexts[slot], "");
    abButton = standard.getTextButton(abForward.toRawUTF8(), "");
    // With no area the buttons are neither drawn nor clickable, yet their toggle states and text
    // still serve the slot methods below.
    for (auto* button : {slotButtons[0], slotButtons[1], slotButtons[2], abButton})
        button->setSize(0, 0);

    std::vector<juce::Component*> items;
    if (darkModeSwitch != nullptr)
    {
        items.push_back(darkModeSwitch);
        updateABButton();
        if (auto* toggle = dynamic_cast<juce::SettableTooltipClient*>(darkModeSwitch))
            toggle->setTooltip("switch between light/dark mode");
        darkModeSwitch->setSize(100, 18);
    }
    items.push_back(nullptr);
    items.push_back(sourceLabel.get());
    items.push_back(targetLabel.get());
    items.push_back(outputLabel.get());
    headerRow = std::make_unique<ButtonRow>(this, std::move(items));
    headerRow->addAll();
    // The header may be rebuilt while the visualization is maximised, so the new labels and row
    // must take the current visibility at once.
    updateHeaderVisibility();
    manager.applyKey(this, PluginLookAndFeelManager::normalKey);
}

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
    updateHeaderVisibility();
    if (headerRow != nullptr)
        headerRow->layout();
}

void LoudnessGui::updateABButton()
{
    if (abButton == nullptr)
        return;
    const int active = processor.getActiveState();
    if (active == 0)
        abButton->setButtonText(abForward);
    else if (active == 1)
        abButton->setButtonText(abBackward);
    // Slot 2 only disables the button: reached from slot 1, it still reads as it did for slot 1,
    // but greyed.
    abButton->setEnabled(active != 2);
}

void LoudnessGui::updateHeaderVisibility()
{
    standard.setVisible(true);
    const bool show = !standard.isVisualizationMaximised();
    for (auto* label : {sourceLabel.get(), targetLabel.get(), outputLabel.get()})
        if (label != nullptr)
            label->setVisible(show);
    if (headerRow != nullptr)
        headerRow->setVisible(show);
}

void LoudnessGui::buttonStateChanged(juce::Button* button)
{
    // Unbuilt slots are null and would match a null button, hence the separate null test.
    const auto found = std::find(slotButtons.begin(), slotButtons.end(), button);
    if (button == nullptr || found == slotButtons.end())
        return;
    // The states are read afresh because one switch can notify twice, for the button going on and
    // the one going off. From slot 0 to 1, with button 1 on first, the scan still finds 0, the
    // active slot, and returns; when button 0 goes off it finds 1 and switches. If button 0 goes
    // off first, nothing is on, chosen stays -1 and the call returns.
    int chosen = -1;
    for (int slot = 0; slot < 3 && chosen < 0; ++slot)
        if (slotButtons[static_cast<size_t>(slot)] != nullptr
            && slotButtons[static_cast<size_t>(slot)]->getToggleState())
            chosen = slot;
    const int active = processor.getActiveState();
    if (chosen < 0 || chosen == active)
        return;
    // Storing comes before recalling, or the recalled values would be saved into the slot being
    // left. The active slot is set before updateABButton, which reads it back.
    processor.storeStateSlot(active);
    processor.recallStateSlot(chosen);
    processor.getStateSlots().setActiveState(chosen);
    updateABButton();
}

void LoudnessGui::recolourLabels()
{
    if (lookAndFeelManager == nullptr)
        return;
    const std::pair<juce::Label*, int> labels[] = {{sourceLabel.get(), PluginLookAndFeelManager::sourceKey},
                                                   {targetLabel.get(), PluginLookAndFeelManager::targetKey},
                                                   {outputLabel.get(), PluginLookAndFeelManager::outputKey}};
    for (const auto& [label, kind] : labels)
        if (label != nullptr)
            label->setColour(juce::Label::textColourId, lookAndFeelManager->getColour(kind));
}

void LoudnessGui::handleCommandMessage(int command)
{
    recolourLabels();
    updateHeaderVisibility();
    standard.handleCommandMessage(command);
}

void LoudnessGui::refreshAfterSlotChange()
{
    const int active = processor.getActiveState();
    // The processor's slot has already changed, so the buttons only catch up with it, without
    // notifying listeners as a user's click would.
    for (int slot = 0; slot < 3; ++slot)
        if (auto* button = slotButtons[static_cast<size_t>(slot)])
            button->setToggleState(slot == active, juce::dontSendNotification);
    updateABButton();
    standard.resetDynamicsTabs();
}
