#pragma once

#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessAudioProcessor;

// The editor's content in normal use: it embeds the main GUI proper (LoudnessGuiStandard, with
// the parameter controls and range sliders), which fills it, and registers it with the editor's
// interface manager when it is registered itself. [message thread]
class LoudnessGui : public LoudnessInterfaceObserver, public juce::Component
{
public:
    explicit LoudnessGui(LoudnessAudioProcessor& processor);
    ~LoudnessGui() override;

    LoudnessGuiStandard& getStandard() noexcept { return standard; }

    // Registers the standard GUI with the same manager, which builds it.
    void managerAttached(LoudnessInterfaceManager* manager) override;
    // Takes the standard GUI out of the manager again.
    void managerDetached(LoudnessInterfaceManager* manager) override;

    void resized() override;
    // The editor's sync (0) and layout (1) commands.
    void handleCommandMessage(int command) override;
    // After the processor reset its A/B slots: the dynamics tabs return to their defaults and the
    // page is laid out again.
    void refreshAfterSlotChange();

private:
    LoudnessGuiStandard standard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessGui)
};
