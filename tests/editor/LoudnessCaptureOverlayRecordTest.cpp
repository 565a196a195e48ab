#include "qel_loudness/editor/LoudnessCaptureOverlayRecord.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
using Editor = LoudnessAudioProcessorEditor;

// What a capture's frames would be told.
struct RecordedRegions : LoudnessCaptureOverlayRecord
{
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> regions;
    std::vector<float> values;
    void addRegion(const juce::String& name, juce::Rectangle<float> area) override { regions.emplace_back(name, area); }
    void setOverlayValue(float value) override { values.push_back(value); }
};

// Visible up to the editor and inside it: pages park the controls they do not place outside the
// editor, with no size.
bool visibleInEditor(juce::Component& control, juce::Component& editor)
{
    for (auto* c = &control; c != nullptr && c != &editor; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return editor.isParentOf(&control)
           && editor.getLocalBounds().intersects(
               editor.getLocalArea(control.getParentComponent(), control.getBounds()));
}

struct CaptureRegions : ::testing::Test, testsupport::HostedEditor
{
    // The first control of a bank that a page places (trying the pages in order; that page stays
    // shown), and one that page hides.
    std::pair<int, int> shownAndHidden(int count, const std::function<juce::Component*(int)>& get)
    {
        for (int tab = LoudnessGuiStandard::spectrumTab; tab <= LoudnessGuiStandard::updateTab; ++tab)
        {
            standard().setMainTab(tab);
            testsupport::dispatchMessages(30);
            int shown = -1, hidden = -1;
            for (int i = 0; i < count; ++i)
                if (auto* c = get(i))
                {
                    const bool visible = visibleInEditor(*c, *editor);
                    if (visible && shown < 0)
                        shown = i;
                    else if (!visible && hidden < 0)
                        hidden = i;
                }
            if (shown >= 0 && hidden >= 0)
                return {shown, hidden};
        }
        return {-1, -1};
    }

    RecordedRegions record;
};

// Each recorder names the control of a changed parameter by its key, with its area in editor
// coordinates: the slider's track, the combo box's and the button's bounds. Hidden controls,
// calls from other threads and an editor no capture frames record nothing.
TEST_F(CaptureRegions, ControlsRecordTheirAreaUnderTheParameterKey)
{
    ASSERT_NE(editor, nullptr);
    auto& controls = standard().getComponents();
    struct Bank
    {
        const char* what;
        std::function<juce::Component*(int)> control;
        std::function<juce::Rectangle<int>(juce::Component&)> area;
        std::function<void(int)> recordRegion;
        std::function<const char*(int)> key;
        int count;
    };
    const Bank banks[] = {
        {"float", [&](int i) -> juce::Component* { return controls.getSlider(i); },
         [](juce::Component& c) { return sliderCaptureArea(dynamic_cast<juce::Slider&>(c)); },
         [&](int i) { controls.recordFloatCaptureRegion(i); }, PluginParams::getFloatKey, PluginParams::numFloats},
        {"int", [&](int i) -> juce::Component* { return controls.getComboBox(i); },
         [](juce::Component& c) { return c.getBounds(); }, [&](int i) { controls.recordIntCaptureRegion(i); },
         PluginParams::getIntKey, PluginParams::numInts},
        {"bool", [&](int i) -> juce::Component* { return controls.getButton(i); },
         [](juce::Component& c) { return c.getBounds(); }, [&](int i) { controls.recordBoolCaptureRegion(i); },
         PluginParams::getBoolKey, PluginParams::numBools},
    };
    for (const auto& bank : banks)
    {
        const auto [shown, hidden] = shownAndHidden(bank.count, bank.control);
        ASSERT_GE(shown, 0) << bank.what << ": a page shows one";
        ASSERT_GE(hidden, 0) << bank.what << ": that page hides one";

        bank.recordRegion(shown); // no record lent yet
        editor->setCaptureOverlayRecord(&record);
        std::thread([&bank, shownIndex = shown] { bank.recordRegion(shownIndex); }).join();
        bank.recordRegion(hidden);
        EXPECT_TRUE(record.regions.empty()) << bank.what;

        bank.recordRegion(shown);
        ASSERT_EQ(record.regions.size(), 1u) << bank.what;
        auto& control = *bank.control(shown);
        const auto expected = editor->getLocalArea(control.getParentComponent(), bank.area(control)).toFloat();
        EXPECT_EQ(record.regions[0].first, juce::String(bank.key(shown))) << bank.what;
        EXPECT_EQ(record.regions[0].second, expected) << bank.what;
        EXPECT_FALSE(expected.isEmpty()) << bank.what;
        EXPECT_TRUE(editor->getLocalBounds().toFloat().intersects(expected))
            << bank.what << " " << bank.key(shown) << ": " << expected.toString();
        std::cout << bank.what << " shown on page " << standard().getMainTab() << ": " << bank.key(shown) << " at "
                  << expected.toString() << "\n";
        record.regions.clear();
        editor->setCaptureOverlayRecord(nullptr);
    }
}

// The range sliders record the track of the slider of either bound's key, once a page places it
// (the pages of this product place none, so the test does).
TEST_F(CaptureRegions, RangeSlidersRecordTheirTrack)
{
    ASSERT_NE(editor, nullptr);
    editor->setCaptureOverlayRecord(&record);
    auto& ranges = standard().getRanges();
    auto* slider = ranges.getSlider(LoudnessGuiRanges::loudness);
    ASSERT_NE(slider, nullptr);
    ranges.recordCaptureRegion(PluginParamFloat::loudnessMax);
    EXPECT_TRUE(record.regions.empty()) << "not placed";

    ASSERT_NE(slider->getParentComponent(), nullptr);
    slider->setBounds(40, 300, 320, 22);
    slider->setVisible(true);
    ranges.recordCaptureRegion(PluginParamFloat::loudnessMax);
    ranges.recordCaptureRegion(PluginParamFloat::loudnessMin);
    ranges.recordCaptureRegion(PluginParamFloat::deltaMin); // its slider is not placed
    const auto track = editor->getLocalArea(slider->getParentComponent(), sliderCaptureArea(*slider)).toFloat();
    ASSERT_EQ(record.regions.size(), 2u);
    EXPECT_EQ(record.regions[0].first, "loudnessMax");
    EXPECT_EQ(record.regions[1].first, "loudnessMin");
    EXPECT_EQ(record.regions[0].second, track);
    EXPECT_FALSE(track.isEmpty());
    EXPECT_TRUE(editor->getLocalArea(slider->getParentComponent(), slider->getBounds()).toFloat().contains(track));
    editor->setCaptureOverlayRecord(nullptr);
}

TEST_F(CaptureRegions, OverlayValueAndNamedRegionsReachTheRecord)
{
    ASSERT_NE(editor, nullptr);
    editor->addCaptureRegion("none", {1.0f, 2.0f}, {3.0f, 4.0f});
    editor->setCaptureOverlayValue(1.0f);
    editor->setCaptureOverlayRecord(&record);
    editor->addCaptureRegion("meter", {10.0f, 20.0f}, {30.0f, 40.0f});
    editor->setCaptureOverlayValue(0.25f);
    ASSERT_EQ(record.regions.size(), 1u);
    EXPECT_EQ(record.regions[0].first, "meter");
    EXPECT_EQ(record.regions[0].second, juce::Rectangle<float>(10.0f, 20.0f, 30.0f, 40.0f));
    EXPECT_EQ(record.values, std::vector<float>{0.25f});
    editor->setCaptureOverlayRecord(nullptr);
}
} // namespace
