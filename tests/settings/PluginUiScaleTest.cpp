#include "qel_common/processor/PluginEditorState.h"
#include "qel_common/kit/PluginUiScaleWidgets.h"
#include "qel_common/settings/PluginUiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct ScaleGuard
{
    ~ScaleGuard() { PluginUiScale().reset(); }
};

TEST(PluginUiScale, ParsesPercentTexts)
{
    const struct
    {
        const char* text;
        float factor;
    } rows[] = {{"85%", 0.85f}, {"85", 0.85f}, {"  150 %", 1.5f}, {"70%", 0.7f},  {"69%", 1.0f},
                {"151%", 1.0f}, {"abc", 1.0f}, {"", 1.0f},        {"100%", 1.0f}, {"120%abc", 1.2f}};
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(PluginUiScale::parseScaleFactor(r.text), r.factor) << '"' << r.text << '"';
}

TEST(PluginUiScale, NormalisesStoredTexts)
{
    ScaleGuard guard;
    PluginUiScale scale;
    const struct
    {
        const char* in;
        const char* stored;
        float factor;
        int comboId;
    } rows[] = {{"75 %", "75%", 0.75f, 4},   {"abc", "100%", 1.0f, 4},   {"", "100%", 1.0f, 4},
                {"149.6%", "150%", 1.5f, 9}, {"69.9%", "100%", 1.0f, 4}, {"70%", "70%", 0.7f, 1},
                {"110", "110%", 1.1f, 5}};
    for (const auto& r : rows)
    {
        scale.setScaleText(r.in);
        EXPECT_EQ(scale.getScaleText(), juce::String(r.stored)) << r.in;
        EXPECT_FLOAT_EQ(scale.getScaleFactor(), r.factor) << r.in;
        EXPECT_EQ(PluginUiScale::comboIdForText(scale.getScaleText()), r.comboId) << r.in;
    }
    // Every object shares the one process-wide text.
    scale.setScaleText("130%");
    EXPECT_EQ(PluginUiScale().getScaleText(), "130%");
}

TEST(PluginUiScale, ComboBoxItemsAndBinding)
{
    ScaleGuard guard;
    PluginUiScale scale;
    juce::ComboBox box;
    PluginUiScale::fillComboBox(box, "UI Scaling");
    ASSERT_EQ(box.getNumItems(), 9);
    EXPECT_EQ(box.getItemText(0), "70% UI Scaling");
    EXPECT_EQ(box.getItemText(8), "150% UI Scaling");
    EXPECT_EQ(box.getItemId(8), 9);

    EXPECT_EQ(PluginUiScale::textForComboId(box), "100%") << "nothing selected";

    scale.setScaleText("120%");
    int changed = 0;
    juce::String seen;
    scale.bindComboBox(box, [&] { ++changed, seen = scale.getScaleText(); });
    EXPECT_EQ(box.getSelectedId(), 6);
    EXPECT_EQ(changed, 0) << "binding must not call onChanged";

    box.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(seen, "80%") << "the new text is stored before onChanged runs";
}

TEST(PluginUiScale, SettingsRoundTrip)
{
    ScaleGuard guard;
    PluginUiScale scale;
    juce::PropertySet set;
    scale.loadFromSettings(set);
    EXPECT_EQ(scale.getScaleText(), "100%");
    set.setValue("scaleFactor", "90 %");
    scale.loadFromSettings(set);
    EXPECT_EQ(scale.getScaleText(), "90%");
    scale.setScaleText("140%");
    scale.saveToSettings(set);
    EXPECT_EQ(set.getValue("scaleFactor"), "140%");
}
} // namespace

namespace
{
TEST(PluginUiScaleEditor, ApplyScaleKeepsThePositionAndSetsTheSize)
{
    juce::Component editor;
    editor.setBounds(10, 20, 300, 200);
    applyUiScale(editor, 640, 360, 1.0f);
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(10, 20, 640, 360));
    EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}

TEST(PluginUiScaleEditor, OffScreenEditorKeepsTheRememberedSize)
{
    PluginEditorState record;
    juce::Component editor;
    editor.setSize(800, 500);
    rememberEditorSize(record, editor);
    EXPECT_EQ(record.width, 1024) << "not on screen: the record is unchanged";
    EXPECT_EQ(record.height, 576);
}
} // namespace
