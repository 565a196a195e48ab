#pragma once

#include "qel_common/params/PluginParamsListener.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LoudnessAudioProcessor;
class PluginParams;

// The editor's two-thumb range sliders: each edits a pair of float parameters (lower and upper
// bound) and is kept in step with them. Seven are made: source and target ranges in LUFS and in
// dBFS (only the pair that matches the current loudness type follows the parameters), and the
// visualizer's loudness, delta and sample ranges. Pages place the ones they show.
//
// A pair is written only when its lower bound stays below the upper one (the target ranges also
// accept equal bounds); a rejected drag springs back to the stored values.
//
// It joins the store's listener list when attached; in capture runs its float hook records the
// track of the slider whose parameter changed as a region of interest. [message thread]
class LoudnessGuiRanges : public LoudnessInterfaceObserver, public PluginParamsListener
{
public:
    class RangeSlider;

    // The slots in the order of the table they are made from.
    enum Slot
    {
        sourceLufs,
        targetLufs,
        sourceDbfs,
        targetDbfs,
        loudness,
        delta,
        sample,
        sourcePercentile, // never filled in this product
        distribution,     // never filled in this product
        numSlots
    };

    struct SlotInfo
    {
        int lowerIndex;
        int upperIndex;
        float defaultLower;
        float defaultUpper;
        int lookAndFeelKey;
        bool acceptsEqualBounds;
    };
    // The table of the seven filled slots; sourcePercentile and distribution have lowerIndex -1.
    static const SlotInfo& getSlotInfo(int slot);

    // Makes the seven sliders as hidden children of owner (in the order source LUFS, source dBFS,
    // target LUFS, target dBFS, loudness, delta, sample). The processor's engine is the store
    // they follow until interface pointers arrive.
    LoudnessGuiRanges(LoudnessAudioProcessor& processor, juce::Component& owner);
    ~LoudnessGuiRanges() override;

    // Installs each slider's value-change callback.
    void managerAttached(LoudnessInterfaceManager* manager) override;
    // Gives every slider the host range of its lower parameter (when registered) and starts
    // listening to the store.
    void attach();
    // Each slider gets the look and feel of its key (source and visualizer ranges 0, target 2).
    void applyLookAndFeel();

    // One float parameter's new value: the slider that shows it moves, without notification.
    // Source and target keys apply only to the sliders of the current loudness type's unit.
    void setSliderValue(int floatIndex, float value);
    // The source and target sliders of the type's unit take their four parameters; 13 stands for
    // the current "loudnessTypeV2".
    void syncSourceTargetSliders(int loudnessType);

    // Capture runs: the track of the slider that shows the float parameter, under the
    // parameter's key, while a capture frames the editor (LoudnessCaptureOverlayRecord.h).
    // [any thread; only the message thread records]
    void recordCaptureRegion(int floatIndex);
    // PluginParamsListener: recordCaptureRegion in capture runs; elsewhere it returns at once.
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override;

    RangeSlider* getSlider(int slot) const;
    // The slider that shows a float parameter, or null.
    RangeSlider* findSliderForParameter(int floatIndex) const;

    // The pair as the value-change callback writes it; false when the slot rejects it.
    static bool acceptsPair(float lower, float upper, bool acceptsEqualBounds);

private:
    void onSliderValueChanged(int slot);
    int currentLoudnessType() const;
    PluginParams& store() const;

    LoudnessAudioProcessor& processor;
    PluginParams* listeningTo = nullptr;
    std::array<std::unique_ptr<RangeSlider>, numSlots> sliders;

    JUCE_DECLARE_NON_COPYABLE(LoudnessGuiRanges)
};

// A two-value slider with its own mouse handling: drag a thumb, both thumbs standing on one spot,
// or the whole range; with shift or ctrl a sideways motion widens or narrows the range
// symmetrically (ctrl keeps its position); a double click resets a thumb or the range to its
// defaults. Dragged values land on tenths.
class LoudnessGuiRanges::RangeSlider : public juce::Slider
{
public:
    enum DragMode
    {
        none = 0,
        lowerThumb = 1,
        bothOnOneSpot = 2,
        wholeRange = 3,
        upperThumb = 4
    };

    RangeSlider(juce::Component& owner, int lowerIndex, int upperIndex, float defaultLower, float defaultUpper,
                bool vertical);
    ~RangeSlider() override;

    // Sets the range to the registered host parameter's range of the lower index; otherwise the
    // slider keeps its range. A range without positive span is widened (see positiveSpan).
    void applyHostRange(LoudnessAudioProcessor& host);

    int getLowerIndex() const noexcept { return lowerIndex; }
    int getUpperIndex() const noexcept { return upperIndex; }
    float getDefaultLower() const noexcept { return defaultLower; }
    float getDefaultUpper() const noexcept { return defaultUpper; }

    // The hit test on pixel positions along the axis: coordinate of the mouse, positions of the
    // lower and upper value (truncated to whole pixels), orientation and whether shift or ctrl
    // is held.
    static DragMode findDragMode(int coordinate, int lowerPosition, int upperPosition, bool vertical,
                                 bool shiftOrCtrl) noexcept;
    // Ten times the value to the nearest whole number (halves away from zero), divided by ten.
    static double roundToTenth(double value) noexcept;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

private:
    DragMode findDragMode(const juce::MouseEvent& event) const;
    double proportionAlongAxis(juce::Point<int> position) const;
    int pixelOfValue(double value) const;

    juce::Component& owner;
    const int lowerIndex;
    const int upperIndex;
    const float defaultLower;
    const float defaultUpper;
    DragMode dragMode = none;
    double lowerAtDown = 0.0;
    double upperAtDown = 0.0;
    double valueAtDown = 0.0;
    const bool vertical;
    bool fineDrag = false;
    juce::Point<int> anchor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RangeSlider)
};
