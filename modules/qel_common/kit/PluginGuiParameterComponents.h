#pragma once

#include "qel_common/params/PluginParamIndices.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class PluginAudioParameterState;

// One optional control per parameter of the store (a slider per float, a combo box per int, a
// toggle button per bool) and its attachment to the host parameter that the bridge registered
// for the same index. Through an attachment the control and the host parameter follow each
// other with JUCE's own gestures; the host-to-store road of the bridge then carries a change on.
//
// The toggle buttons are made here; sliders and combo boxes come from the editor, which decides
// their style. Installing a control drops the index's attachment until the next
// createAttachments.
//
// Ownership: all controls and attachments are owned here. Destruction releases every attachment
// before any control, so no attachment outlives the control it listens to. [message thread]
class PluginGuiParameterComponents
{
public:
    static constexpr int numFloats = PluginParamFloat::Count;
    static constexpr int numInts = PluginParamInt::Count;
    static constexpr int numBools = PluginParamBool::Count;

    // What an attachment filter asks for one control.
    enum class AttachmentMode : int
    {
        skip = 0,   // build nothing: the control neither follows nor drives the parameter
        detach = 1, // build the attachment and drop it at once: the control keeps the range, the
                    // value texts, the double-click default and the value it set up
        attach = 2  // keep the attachment; the control shows the parameter's current value
    };
    using SliderFilter = std::function<AttachmentMode(int floatIndex, juce::Slider& slider)>;
    using ComboBoxFilter = std::function<AttachmentMode(int intIndex, juce::ComboBox& box)>;
    using ButtonFilter = std::function<AttachmentMode(int boolIndex)>;

    // Makes the 87 toggle buttons (text: the bool's short label, tooltip: its description, width
    // fitted to the text), visible children of parent when one is given. With a bridge and
    // attachNow, attaches every control that has a host parameter (createAttachments without
    // filters).
    explicit PluginGuiParameterComponents(PluginAudioParameterState* bridge = nullptr,
                                          juce::Component* parent = nullptr, bool attachNow = false);
    virtual ~PluginGuiParameterComponents();

    // Installs the slider as the control of a float (tooltip: the float's description), dropping
    // the index's attachment and the slider it replaces; a visible child of parent when one is
    // given. Returns the slider; null (and the slider destroyed) for an index outside the bank.
    juce::Slider* setSlider(int floatIndex, std::unique_ptr<juce::Slider> slider, juce::Component* parent);
    // The same for an int's combo box (tooltip: the int's description).
    juce::ComboBox* setComboBox(int intIndex, std::unique_ptr<juce::ComboBox> box, juce::Component* parent);

    // A new combo box: no name, mouse-wheel selection, read-only text justified left and centred
    // vertically, "default" while nothing is selected and "(no choices)" without items.
    static std::unique_ptr<juce::ComboBox> createComboBox();
    // One combo box per int parameter (74, in index order), installed with setComboBox: a new
    // combo box whose "default" text gives way to the parameter's own placeholder. Items are the
    // parameter's choice texts with ids 1, 2, ... (an empty text keeps its id) and a closing
    // separator; a parameter without choices but with a host range lists its integers.
    // Highlighted parameters get "highlight".
    void createIntComboBoxes(const PluginAudioParameterState& state, juce::Component* parent);

    // For the floats, then the ints, then the bools, index by index: drops the old attachment;
    // skips an index without control or without registered host parameter; otherwise builds
    // JUCE's attachment (no undo manager: the bridge keeps the history) unless the filter says
    // skip, and drops it again at once for detach. A missing filter means attach.
    void createAttachments(PluginAudioParameterState& bridge, const SliderFilter& sliderFilter = {},
                           const ComboBoxFilter& comboBoxFilter = {}, const ButtonFilter& buttonFilter = {});

    // Sends the host parameter's current value to the control again; nothing without attachment.
    void refreshSlider(int floatIndex);
    void refreshComboBox(int intIndex);

    // The controls and attachments by index; null outside the bank or where there is none.
    juce::Slider* getSlider(int floatIndex) const;
    juce::ComboBox* getComboBox(int intIndex) const;
    juce::ToggleButton* getButton(int boolIndex) const;
    bool hasSliderAttachment(int floatIndex) const;
    bool hasComboBoxAttachment(int intIndex) const;
    bool hasButtonAttachment(int boolIndex) const;

private:
    std::array<std::unique_ptr<juce::Slider>, numFloats> sliders;
    std::array<std::unique_ptr<juce::ComboBox>, numInts> comboBoxes;
    std::array<std::unique_ptr<juce::ToggleButton>, numBools> buttons;
    std::array<std::unique_ptr<juce::SliderParameterAttachment>, numFloats> sliderAttachments;
    std::array<std::unique_ptr<juce::ComboBoxParameterAttachment>, numInts> comboBoxAttachments;
    std::array<std::unique_ptr<juce::ButtonParameterAttachment>, numBools> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE(PluginGuiParameterComponents)
};
