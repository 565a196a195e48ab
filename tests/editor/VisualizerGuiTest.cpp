#include "qel_loudness/editor/VisualizerGui.h"
#include "qel_loudness/featuremeters/GuardMeter.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

namespace
{
int countVisualizations(const juce::Component& holder)
{
    int count = 0;
    for (auto* child : holder.getChildren())
        count += child->getComponentID() == "LoudnessVisualizationComponent" ? 1 : 0;
    return count;
}

struct VisualizerHosts : ::testing::Test, testsupport::HostedEditor
{};
} // namespace

TEST_F(VisualizerHosts, AttachingRegistersTheInnerHolderWithTheManagersPointers)
{
    VisualizerGui gui;
    EXPECT_EQ(gui.getWidth(), 800);
    EXPECT_EQ(gui.getStandard().getBounds(), juce::Rectangle<int>(0, 0, 800, 420));
    editor->addObserver(&gui);
    auto& inner = gui.getStandard();
    EXPECT_TRUE(editor->hasObserver(&inner));
    EXPECT_EQ(inner.engine, &processor.getEngine());
    EXPECT_EQ(inner.processor, &processor);
    EXPECT_EQ(inner.editor, editor.get());

    // A second visualization replaces the first; it covers the holder, behind everything else.
    gui.setSize(640, 300);
    ASSERT_TRUE(inner.createVisualization());
    juce::Component::SafePointer<juce::Component> first(inner.getVisualization());
    ASSERT_TRUE(inner.createVisualization());
    EXPECT_EQ(first.getComponent(), nullptr) << "the first one is destroyed";
    EXPECT_NE(inner.getVisualization(), nullptr);
    EXPECT_EQ(countVisualizations(inner), 1);
    EXPECT_EQ(inner.getVisualization()->getBounds(), juce::Rectangle<int>(0, 0, 640, 300));
    EXPECT_EQ(inner.getVisualization()->getViewArea(), juce::Rectangle<float>(0, 0, 640, 300));
    EXPECT_EQ(inner.getIndexOfChildComponent(inner.getVisualization()), 0);

    // Command 0 lays it out again after it was moved.
    inner.getVisualization()->setTopLeftPosition(30, 30);
    gui.handleCommandMessage(0);
    EXPECT_EQ(inner.getVisualization()->getPosition(), juce::Point<int>(0, 0));

    editor->removeObserver(&gui);
    EXPECT_FALSE(editor->hasObserver(&inner));
}

TEST_F(VisualizerHosts, WithoutProcessorCommandZeroChangesNothing)
{
    VisualizerGuiStandard holder;
    EXPECT_FALSE(holder.createVisualization()); // no editor pointer yet
    holder.editor = editor.get();
    ASSERT_TRUE(holder.createVisualization());
    auto* shown = holder.getVisualization();
    shown->setTopLeftPosition(40, 50);
    holder.handleCommandMessage(0);
    holder.setSize(500, 200); // resized: the layout also needs a processor
    EXPECT_EQ(shown->getPosition(), juce::Point<int>(40, 50));
    EXPECT_EQ(shown->getWidth(), 800);
}

// The holder listens to its parent's mouse events; a parent that goes first is simply forgotten.
TEST_F(VisualizerHosts, HolderOutlivesTheParentItListensTo)
{
    VisualizerGuiStandard holder;
    holder.editor = editor.get();
    {
        juce::Component parent;
        parent.addAndMakeVisible(holder);
        ASSERT_TRUE(holder.createVisualization());
    }
    EXPECT_EQ(holder.getParentComponent(), nullptr);
    ASSERT_TRUE(holder.createVisualization()); // without a parent: nothing to listen to
}

namespace
{
// A guard meter whose thresholds have host parameters (the product registers none).
struct HostedGuardMeter : GuardMeter
{
    using GuardMeter::GuardMeter;
    std::unique_ptr<juce::AudioParameterFloat> tail = std::make_unique<juce::AudioParameterFloat>(
        "tailPercentile", "Tail", juce::NormalisableRange<float>(0.0f, 100.0f, 0.5f), 10.0f);
    const juce::AudioParameterFloat* findHostFloat(int index) const override
    {
        return index == PluginParamFloat::tailPercentile ? tail.get() : nullptr;
    }
};
} // namespace

// The guard meter's hover text goes to the display the page keeps, and is cleared on leaving.
TEST_F(VisualizerHosts, GuardMeterHoverReachesThePageDisplay)
{
    auto* display = editor->getMainGui()->getStandard().getVisualizationComponent();
    ASSERT_NE(display, nullptr);
    auto& engine = processor.getEngine();
    engine.setInt(PluginParamInt::guardMode, 1, false);
    engine.setFloat(PluginParamFloat::tailPercentile, 25.0f, false);
    HostedGuardMeter meter(*editor);
    editor->addAndMakeVisible(meter);
    meter.setBounds(10, 60, 60, 300);
    const juce::Point<float> handle(10.0f, float(meter.percentToY(25.0f)));
    meter.updateHover(handle);
    EXPECT_EQ(meter.getHoveredHandle(), 1);
    EXPECT_EQ(display->getHoverInfo().text, "tail threshold: 25.00%");
    meter.updateHover({30.0f, float(meter.percentToY(80.0f))});
    EXPECT_EQ(meter.getHoveredHandle(), 0);
    EXPECT_TRUE(display->getHoverInfo().text.isEmpty());
    editor->removeChildComponent(&meter);
}
