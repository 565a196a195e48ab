#include "qel_loudness/capture/LoudnessCaptureFrames.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

namespace
{
using Editor = LoudnessAudioProcessorEditor;

// A button the first page shows (it shows no slider), found the way a user would: visible up to
// the editor, with bounds inside it.
int shownBool(LoudnessGuiComponents& controls, juce::Component& editor)
{
    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        auto* button = controls.getButton(i);
        bool visible = button != nullptr && editor.isParentOf(button)
                       && editor.getLocalBounds().contains(
                           editor.getLocalArea(button->getParentComponent(), button->getBounds()))
                       && !button->getBounds().isEmpty();
        for (juce::Component* c = button; visible && c != &editor; c = c->getParentComponent())
            visible = c->isVisible();
        if (visible)
            return i;
    }
    return -1;
}

// A changed control becomes the region of interest of every framed format that is on, and the
// damped frame then settles around it: the framed picture zooms into that control, centred on the
// format's anchor, instead of showing the whole window.
TEST(LoudnessCaptureFrames, FramedFormatsFollowTheChangedControl)
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    auto editor = testsupport::openEditor(processor);
    ASSERT_NE(editor, nullptr);
    juce::DocumentWindow window("capture", juce::Colours::black, 0, false);
    PluginCaptureOutput output;
    output.formats = {false, false, false, true, true}; // square and vertical
    LoudnessCaptureFrames frames(*editor, window, output);
    EXPECT_TRUE(editor->isRecordingCaptureRegions());
    for (int type = 0; type < captureTypeCount; ++type)
        frames.getTracker(type).enabled = true;

    auto& controls = editor->getMainGui()->getStandard().getComponents();
    const int index = shownBool(controls, *editor);
    ASSERT_GE(index, 0);
    auto* button = controls.getButton(index);
    const auto control = editor->getLocalArea(button->getParentComponent(), button->getBounds()).toFloat();
    controls.recordBoolCaptureRegion(index);

    EXPECT_TRUE(frames.getTracker(0).framer.regions.empty()) << "the normal format is off";
    const auto editorBounds = editor->getLocalBounds().toFloat();
    const auto size = juce::Point<int>(editor->getWidth(), editor->getHeight());
    for (const int type : {3, 4})
    {
        auto& tracker = frames.getTracker(type);
        ASSERT_EQ(tracker.framer.regions.size(), 1u) << type;
        EXPECT_EQ(tracker.framer.regions[0].name, PluginParams::getBoolKey(index));
        // Ten seconds of frames: the region is refreshed while the control keeps changing.
        for (int frame = 0; frame < 600; ++frame)
        {
            if (frame % 60 == 0)
                controls.recordBoolCaptureRegion(index);
            tracker.update(1.0 / 60.0, editorBounds, static_cast<float>(size.x) / static_cast<float>(size.y));
        }
        const auto focus = tracker.current();
        EXPECT_TRUE(focus.expanded(1.0f).contains(control))
            << type << ": " << focus.toString() << " around " << control.toString();
        EXPECT_LT(focus.getWidth() * focus.getHeight(), 0.6f * editorBounds.getWidth() * editorBounds.getHeight())
            << type << ": zoomed in, " << focus.toString();

        const auto target = captureTypeSize(type);
        const auto transform = LoudnessCaptureFrames::framingTransform(focus, size, target,
                                                                       LoudnessCaptureFrames::anchorOf(type));
        const auto centre = focus.getCentre().transformedBy(transform);
        EXPECT_NEAR(centre.x, static_cast<float>(target.x) / 2.0f, 1.0f) << type;
        // The anchor is a height of the window picture's area, which keeps its size in the format.
        const float top = (static_cast<float>(target.y) - static_cast<float>(size.y)) / 2.0f;
        EXPECT_NEAR(centre.y, top + static_cast<float>(size.y) * LoudnessCaptureFrames::anchorOf(type), 1.0f) << type;
        const auto shown = control.transformedBy(transform);
        EXPECT_GT(shown.getWidth(), control.getWidth() * 1.5f) << type << ": the control is shown larger";
        EXPECT_TRUE(juce::Rectangle<float>(0.0f, 0.0f, (float) target.x, (float) target.y).contains(shown))
            << type << ": " << shown.toString();
    }
    // Without "autoPanZoom" nothing is recorded; regions expire after their hold time.
    auto& square = frames.getTracker(3);
    square.enabled = false;
    for (int frame = 0; frame < 180; ++frame)
        square.update(1.0 / 60.0, editorBounds, 16.0f / 9.0f);
    controls.recordBoolCaptureRegion(index);
    EXPECT_TRUE(square.framer.regions.empty());
}

TEST(LoudnessCaptureFrames, TheRecordIsTakenBackWithTheFrames)
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(processor.createEditor()));
    ASSERT_NE(editor, nullptr);
    juce::DocumentWindow window("capture", juce::Colours::black, 0, false);
    PluginCaptureOutput output;
    output.formats = {true, true, false, false, false};
    {
        LoudnessCaptureFrames frames(*editor, window, output);
        editor->setCaptureOverlayValue(0.5f);
        EXPECT_FLOAT_EQ(frames.getOverlayValue(0), 0.5f);
        EXPECT_FLOAT_EQ(frames.getOverlayValue(1), 0.5f);
        EXPECT_FLOAT_EQ(frames.getOverlayValue(2), 0.0f) << "off";
    }
    EXPECT_FALSE(editor->isRecordingCaptureRegions());
    // Frames that outlive their editor leave it alone.
    auto frames = std::make_unique<LoudnessCaptureFrames>(*editor, window, output);
    editor.reset();
    frames.reset();
}
} // namespace
