#pragma once

#include "qel_common/capture/PluginCaptureOutput.h"
#include "qel_loudness/editor/LoudnessCaptureOverlayRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class LoudnessAudioProcessorEditor;

// The editor's pictures for a capture run. Each requested frame is rendered by the editor's
// OpenGL frame and read back; because JUCE paints the widgets after the OpenGL frame, they are
// composed over it from a component image. The result is the normal picture (the capture window
// with its title bar) and, for each framed format that is on, the window picture placed on the
// format's background around its region of interest, under a drop shadow, faded in and out over
// a background frame sequence. The regions of interest are those the editor's controls record
// (it holds this object as its overlay record while this object exists). [message thread]
class LoudnessCaptureFrames : public LoudnessCaptureOverlayRecord
{
public:
    LoudnessCaptureFrames(LoudnessAudioProcessorEditor& editor, juce::DocumentWindow& window,
                          PluginCaptureOutput& output);
    ~LoudnessCaptureFrames() override;

    // Into the tracker, and the value, of every format that is on in the output.
    void addRegion(const juce::String& name, juce::Rectangle<float> area) override;
    void setOverlayValue(float value) override;
    float getOverlayValue(int type) const { return overlayValues[(size_t) juce::jlimit(0, 4, type)]; }

    // Waits (dispatching messages) until the editor's OpenGL context is attached and draws.
    bool waitUntilReady(int timeoutMs);
    // Renders one frame, reads it back and composes the pictures; false when the context is not
    // attached or no frame arrived in time (reported once).
    bool renderFrameAndWait();
    // The picture of a format; null when the format is off or nothing was composed yet.
    const juce::Image* getCaptureImage(int type) const;

    CaptureRegionTracker& getTracker(int type) { return trackers[(size_t) juce::jlimit(0, 4, type)]; }

    // Where the picture of the window (w0 x h0) lands in a framed picture of size target: the
    // focus rectangle (whole picture when empty) scaled to fit, its centre on the horizontal
    // middle and at `anchor` of the height.
    static juce::AffineTransform framingTransform(juce::Rectangle<float> focus, juce::Point<int> windowSize,
                                                  juce::Point<int> target, float anchor);
    static float anchorOf(int type) noexcept;

private:
    void compose(const juce::Image& frame);
    juce::Image backgroundFor(int type);

    LoudnessAudioProcessorEditor& editor;
    juce::DocumentWindow& window;
    PluginCaptureOutput& output;
    std::array<juce::Image, captureTypeCount> images;
    std::array<juce::Image, captureTypeCount> backgrounds;
    std::array<CaptureRegionTracker, captureTypeCount> trackers;
    std::array<float, captureTypeCount> overlayValues{};
    // To take this record back from the editor, unless the editor went first.
    juce::Component::SafePointer<juce::Component> recordingEditor;
    juce::DropShadow shadow{juce::Colours::black.withAlpha(0.2f), 2, {2, 2}};
    bool timeoutReported = false;
};
