#pragma once

#include "qel_common/kit/LayoutStack.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LoudnessAudioProcessor;

// The editor's content in normal use: it embeds the main GUI proper (LoudnessGuiStandard, with
// the parameter controls and range sliders), which fills it, and draws a header row at its top
// right over it: the dark-mode switch and the labels "Source", "Target" and "Output" in the
// current display colours. It also makes the three comparison-slot buttons and the A/B button,
// which no page of this product places. [message thread]
class LoudnessGui : public LoudnessInterfaceObserver, public juce::Component, public juce::Button::Listener
{
public:
    explicit LoudnessGui(LoudnessAudioProcessor& processor);
    ~LoudnessGui() override;

    LoudnessGuiStandard& getStandard() noexcept { return standard; }

    // Builds the header (nothing while no look-and-feel manager is set).
    void interfacesChanged() override;
    // Registers the standard GUI with the same manager, which builds it.
    void managerAttached(LoudnessInterfaceManager* manager) override;
    // Takes the standard GUI out of the manager again.
    void managerDetached(LoudnessInterfaceManager* manager) override;

    void resized() override;
    // The editor's sync (0) and layout (1) commands, after the labels took their colours again.
    void handleCommandMessage(int command) override;
    // After the processor reset its A/B slots: the slot buttons show the active slot, the dynamics
    // tabs return to their defaults and the page is laid out again.
    void refreshAfterSlotChange();

    // "A › B" for slot 0, "A ‹ B" for slot 1 (other slots keep the text); enabled unless slot 2.
    void updateABButton();
    // The labels and the header row are hidden while the visualization is maximised.
    void updateHeaderVisibility();
    // Slot switching by the three slot buttons: the first one that is on names the slot; a slot
    // other than the active one stores the current parameters into the active slot and recalls
    // the chosen one.
    void buttonStateChanged(juce::Button* button) override;
    void buttonClicked(juce::Button*) override {}

    // The header's parts (null before the header is built).
    juce::Label* getSourceLabel() const noexcept { return sourceLabel.get(); }
    juce::Label* getTargetLabel() const noexcept { return targetLabel.get(); }
    juce::Label* getOutputLabel() const noexcept { return outputLabel.get(); }
    juce::Component* getDarkModeSwitch() const noexcept { return darkModeSwitch; }
    juce::Button* getABButton() const noexcept { return abButton; }
    juce::Button* getSlotButton(int slot) const;

private:
    void recolourLabels();

    LoudnessAudioProcessor& processor;
    LoudnessGuiStandard standard;
    std::unique_ptr<juce::Label> outputLabel;
    std::unique_ptr<juce::Label> sourceLabel;
    std::unique_ptr<juce::Label> targetLabel;
    std::unique_ptr<ButtonRow> headerRow;
    juce::Component* darkModeSwitch = nullptr;
    juce::Button* abButton = nullptr;
    std::array<juce::Button*, 3> slotButtons{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessGui)
};
