#pragma once

#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_common/params/PluginParamsListener.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <atomic>
#include <memory>

class LoudnessAudioProcessor;
class PluginParams;

// The editor's one control per parameter (a slider per float, a combo box per int, a toggle
// button per bool), made once when the main GUI is built; pages only place them. Every control
// with a host parameter is attached to it, except the latency-deferred ones: their edits are
// staged in the controls and written by the settings' Apply (LoudnessGuiStandard).
//
// [message thread], except the store hooks (any thread; see paramsReset).
class LoudnessGuiComponents : public LoudnessInterfaceObserver,
                              public PluginGuiParameterComponents,
                              public PluginParamsListener
{
public:
    // What kind of slider a float parameter gets.
    enum class SliderKind
    {
        rotary,            // rotary, text below 90 x 20, velocity drag from the setting
        rotaryWide,        // the same with a 110-px text box
        verticalTextBelow, // linear vertical, text below 90 x 22
        verticalTextAbove, // linear vertical, text above 90 x 22
        textBoxOnly,       // the number box at each end of a range slider: text left 100 x 22
        horizontalTextBelow,
        horizontalTextRight,
        horizontal // every other float: linear horizontal, text left 90 x 22
    };
    static SliderKind getSliderKind(int floatIndex);
    // The text box width of the rotary kinds, 0 for the others.
    static int getRotaryTextBoxWidth(SliderKind kind);

    // Makes the controls as children of parent (buttons visible, sliders and combo boxes
    // visible until a page build moves them) and joins the processor's store. [message thread]
    LoudnessGuiComponents(LoudnessAudioProcessor& processor, juce::Component& parent);
    // Leaves the store, then releases attachments before controls.
    ~LoudnessGuiComponents() override;

    // Once, when the main GUI is attached: every control shows its stored value, gets keyboard
    // focus and its look-and-feel key, then the attachments are built.
    void initialiseControls();
    // Attaches every control with a host parameter, in the mode its "latencyDeferred" trait asks
    // for: deferred sliders keep their host range and texts but stay unlinked, deferred combo
    // boxes and buttons are not touched; all others are linked both ways.
    void updateParameterAttachments(LoudnessAudioProcessor& processor, PluginParams& store);

    // The look-ahead slider's double click (or alt-click) returns to the value the look-ahead had
    // at the last parameter reset.
    void updateLookaheadDoubleClickValue();
    // Applies a double-click value that a reset on another thread left for the message thread.
    void applyPendingLookaheadDoubleClickValue();

    // PluginParamsListener: a reset after a preset or theme load. [any thread] On the message
    // thread it updates the look-ahead slider at once; elsewhere it leaves a flag for the next
    // control sync, as no other thread may touch a component.
    void paramsReset() override;

    // Capture runs: a parameter's control is recorded as a region of interest under the
    // parameter's key while a capture frames the editor (LoudnessCaptureOverlayRecord.h), so the
    // framed pictures follow the controls that change. The slider's track, or the combo box's or
    // button's bounds. [any thread; only the message thread records]
    virtual void recordFloatCaptureRegion(int index);
    virtual void recordIntCaptureRegion(int index);
    virtual void recordBoolCaptureRegion(int index);
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override;
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override;
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override;

    // Makes the 207 float sliders (every one a LoudnessDragSnapSlider of its kind) and installs
    // them; reads "velocitySensitiveKnobs" under the display settings' mutex.
    void createFloatSliders(juce::Component& parent);
    // A rotary slider with a text box of the given width.
    std::unique_ptr<juce::Slider> createRotarySlider(int floatIndex, int textBoxWidth, bool velocityDrag);

private:
    // The look and feel of a key (0 source, 1 normal, 3 output) from interface entry [1].
    void applyKey(juce::Component* component, int key);

    LoudnessAudioProcessor& processor;
    PluginParams& listenedStore;
    std::atomic<bool> lookaheadDoubleClickStale{false};

    JUCE_DECLARE_NON_COPYABLE(LoudnessGuiComponents)
};
