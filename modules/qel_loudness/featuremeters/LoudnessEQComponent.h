#pragma once

#include "qel_common/fft/PluginFrequencyScale.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/featuremeters/LoudnessChipRow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The editing component of the parametric equaliser: chips for its ten filters (section 0: "HP",
// bands "1" .. "8", "LP", each with an on/off switch; section 1: "WT", "A/R", "OUT") and, over
// a curve area, a handle per filter. Dragging a band moves its frequency (x) and gain (y);
// dragging the high- or low-pass moves its frequency (x) and Q (y). It edits the equaliser's
// parameters in the engine's store directly (undoable; writes that change nothing are skipped).
//
// paint draws only the chips; the curve area's frame, 0 dB line, bandwidth shade and handles are
// drawn by paintHandles, which the owner calls over the response curve it draws
// (LoudnessEQCurveView).
//
// Items: 0 high-pass, 1-8 bands 1-8, 9 low-pass, 10 "WT", 13 "A/R", 14 "OUT", -1 none.
// Bands in the band accessors count 0-7.
//
// [message thread]
class LoudnessEQComponent : public LoudnessChipStrip
{
public:
    explicit LoudnessEQComponent(LoudnessInterfaceObserver* owner);
    ~LoudnessEQComponent() override;

    // After a drag or a band's wheel step changed a parameter.
    std::function<void()> onChange;

    // ---- Set-up (no repaint) ----
    void setArea(juce::Point<float> position, juce::Point<float> size);
    void setSectionRects(juce::Point<float> position0, juce::Point<float> size0, juce::Point<float> position1,
                         juce::Point<float> size1);
    void setColourKind(int kind) { colourKind = kind; }
    void setChipsEnabled(bool enabled) { chipsEnabled = enabled; }
    void setSelectedItem(int item) override;

    juce::Rectangle<float> getArea() const noexcept { return area; }
    int getItemCount(int section) const;
    int getHoveredItem() const noexcept { return hovered; }
    int getDragMode() const noexcept { return dragMode; }
    int getDragItem() const noexcept { return dragItem; }

    static bool isValidItem(int item);
    // The item of chip `chip` of a section; -1 past the section's end.
    static int getItemId(int section, int chip);
    static juce::String getItemLabel(int item);

    // ---- Parameters ----
    float getBandFrequency(int band) const;
    float getBandGain(int band) const;
    float getBandQ(int band) const;
    bool isBandEnabled(int band) const;
    float getFilterFrequency(int item) const;
    float getFilterQ(int item) const;
    bool isFilterEnabled(int item) const;
    int getFilterSlope(int item) const;
    bool isItemEnabled(int item) const;

    // Compared writers: clamp, skip a change below the tolerance, return whether they wrote.
    bool setBandFrequency(int band, float hz);
    bool setBandGain(int band, float db);
    bool setBandQ(int band, float q);
    bool setFilterFrequency(int item, float hz);
    bool setFilterQ(int item, float q);
    bool setItemEnabled(int item, bool enabled);
    // Writers that always write (clamped).
    void setBandFrequencyClamped(int band, float hz);
    void setBandGainClamped(int band, float db);
    void setBandQClamped(int band, float q);
    void setFilterFrequencyClamped(int item, float hz);
    void setFilterQClamped(int item, float q);
    void setBandEnabled(int band, bool enabled);
    void setFilterEnabled(int item, bool enabled);
    void setFilterSlope(int item, int slope);

    // Host defaults of frequency, gain and Q (current values without a processor).
    void resetBand(int band);
    void resetFilter(int item);

    // ---- Scales of the curve area ----
    PluginFrequencyRange getFrequencyRange() const;
    float frequencyToX(float hz) const;
    float positionToBandFrequency(float position) const;
    float xToFrequency(float x) const;
    // -30 .. +30 dB over the area's height; gains are limited to +-15 dB.
    float gainToY(float db) const;
    float yToGain(float y) const;
    // Q 0.707 at the centre, 20 at the top, 0.2 at the bottom (logarithmic each way).
    float qToY(float q) const;
    float yToQ(float y) const;

    juce::Point<float> itemHandlePosition(int item) const;
    juce::Point<float> filterHandlePosition(int item) const;
    // The handle under point: high- and low-pass within 12 px first, then the nearest band within
    // 10 px (the lower band on a tie); -1 for none or an empty area.
    int handleAt(juce::Point<float> point) const;
    int itemAt(juce::Point<float> point, int* part = nullptr) const;
    // The chip steps of a press; whether the click was used.
    bool handleClick(juce::Point<float> point);

    std::vector<ChipItem> buildChips(int section) const override;
    // The curve area's frame and 0 dB line, the bandwidth shade of the hovered (else selected)
    // band, and the handles.
    void paintHandles(juce::Graphics& g);
    // The octave span p of the bandwidth shade of a band (frequency / 2^p .. frequency x 2^p).
    static float bandWidthOctaves(float proportionalQValue);

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;

protected:
    // The host parameter of a float index, null when it is not registered (the processor's
    // table; the product registers none of the equaliser's parameters).
    virtual const juce::AudioParameterFloat* findHostFloat(int floatIndex) const;

private:
    Loudness* engine() const;
    juce::Colour displayColour(int kind) const override;
    float hostDefault(int floatIndex) const;
    void captureDragStart(juce::Point<float> position);
    void drawBandWidth(juce::Graphics& g, int band);
    void drawFilterHandle(juce::Graphics& g, int item);
    void drawBandHandle(juce::Graphics& g, int band);

    LoudnessInterfaceObserver* owner;
    juce::Rectangle<float> area;
    int colourKind = 3;
    int hovered = -1;
    int dragMode = 0;
    int dragItem = -1;
    juce::Point<float> dragStart;
    bool fineMode = false;
    float startFrequency = 1000.0f;
    float startGain = 0.0f;
    float startQ = 0.707f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessEQComponent)
};
