#include "qel_loudness/editor/LoudnessCaptureOverlayRecord.h"

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"

void recordControlCaptureRegion(juce::Component& control, juce::Rectangle<int> areaInParent, const juce::String& name)
{
    // Bounds of components may be read only on the message thread; a capture run changes its
    // parameters there.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    auto* editor = control.findParentComponentOfClass<LoudnessAudioProcessorEditor>();
    if (editor == nullptr || !editor->isRecordingCaptureRegions())
        return;
    // A control on a page that is not shown keeps old bounds: framing it would show nothing.
    for (auto* c = &control; c != editor; c = c->getParentComponent())
        if (!c->isVisible())
            return;
    // Pages park the controls they do not place outside the editor, with no size.
    const auto area = editor->getLocalArea(control.getParentComponent(), areaInParent).toFloat();
    if (!editor->getLocalBounds().toFloat().intersects(area))
        return;
    editor->addCaptureRegion(name, area.getPosition(), {area.getWidth(), area.getHeight()});
}

juce::Rectangle<int> sliderCaptureArea(juce::Slider& slider)
{
    const auto layout = slider.getLookAndFeel().getSliderLayout(slider);
    const auto area = layout.sliderBounds.getWidth() > 0 && layout.sliderBounds.getHeight() > 0 ? layout.sliderBounds
                                                                                                : layout.textBoxBounds;
    return area + slider.getPosition();
}

// The editor's capture entry points live beside the record they write to.
void LoudnessAudioProcessorEditor::addCaptureRegion(const juce::String& name, juce::Point<float> position,
                                                    juce::Point<float> size)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (captureOverlays != nullptr)
        captureOverlays->addRegion(name, {position.x, position.y, size.x, size.y});
}

void LoudnessAudioProcessorEditor::setCaptureOverlayValue(float value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (captureOverlays != nullptr)
        captureOverlays->setOverlayValue(value);
}
