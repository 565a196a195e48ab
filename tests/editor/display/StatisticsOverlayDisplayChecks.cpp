#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/meter/LoudnessMeter.h"
#include "qel_loudness/pages/LoudnessGuiTab.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/stats/LoudnessMeterStatistics.h"

#include "kit/KitTestSupport.h"
#include "support/DisplayCheckSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

// The statistics overlay as the statistics page would show it: the label with the page
// builder's size (220 x 264) on the page background, filled by the tab's timer from statistics
// of the product's own meter over generated noise, written as PNG at 100 % and 150 % for a
// person to look at. The checks are numbers: the lines, and that each fits the label.

namespace
{
using I = PluginParamInt;

struct StatisticsPage : LoudnessGuiTab
{
    void showStatisticsPage() { setLayoutId(statisticsLayoutId); }
    using LoudnessGuiTab::timerCallback;
};

// 12 s of stereo pink noise at -18 dB, then 4 s at -30 dB (fixed seeds), metered in blocks of
// 0.1 s; the statistics keep the newest 3 s as recent.
void meterRun(LoudnessMeterStatistics& statistics)
{
    constexpr double rate = 48000.0;
    constexpr int block = 4800;
    auto left = signals::pinkNoise(5, static_cast<std::size_t>(rate * 16.0), signals::dbToGain(-18.0));
    auto right = signals::pinkNoise(6, left.size(), signals::dbToGain(-18.0));
    for (std::size_t i = static_cast<std::size_t>(rate * 12.0); i < left.size(); ++i)
    {
        left[i] *= static_cast<float>(signals::dbToGain(-12.0));
        right[i] *= static_cast<float>(signals::dbToGain(-12.0));
    }
    LoudnessMeter meter;
    ASSERT_TRUE(meter.prepare(2, LOUDNESS_TYPE_AUTO, block, true, std::nullopt, rate, nullptr));
    meter.setLRAEnabled(true);
    for (std::size_t start = 0; start + block <= left.size(); start += block)
    {
        meter.process(0, left.data() + start, block);
        meter.process(1, right.data() + start, block);
        statistics.addReadouts(meter);
    }
}

TEST(StatisticsOverlay, MeterStatisticsAsSeenAtBothScales)
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    Loudness& engine = processor.getEngine();
    PluginLookAndFeelManager laf;
    kittest::applyTheme(laf, engine, kittest::darkTheme(), true);

    LoudnessMeterStatistics measured(30);
    meterRun(measured);
    ASSERT_GT(measured.getReadoutCount(), 100u);
    LoudnessMeterStatistics empty(30);

    struct Shot
    {
        const char* name;
        const LoudnessStatisticsSource* source;
        int loudnessType, meterType;
        int lines;     // types 0-7, the chosen peak ratio, the range
        int dashLines; // lines in the dash form
    };
    const Shot shots[] = {
        {"statistics-short-term", &measured, LOUDNESS_TYPE_SHORT_TERM, 9, 10, 0},
        {"statistics-true-peak-linked", &measured, LOUDNESS_TYPE_TRUE_PEAK_LINKED, 10, 10, 0},
        {"statistics-no-ratio", &measured, LOUDNESS_TYPE_RMS, 0, 9, 0},
        {"statistics-empty", &empty, LOUDNESS_TYPE_MOMENTARY, 8, 10, 10},
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.name);
        engine.setInt(I::loudnessTypeV2, shot.loudnessType, false);
        engine.setInt(I::meterTypeV2, shot.meterType, false);

        struct Page : juce::Component
        {
            juce::Colour background;
            void paint(juce::Graphics& g) override { g.fillAll(background); }
        } page;
        page.background = laf.getBackgroundColour();
        page.setSize(244, 288);
        StatisticsPage tab;
        tab.engine = &engine;
        tab.lookAndFeelManager = &laf;
        tab.setBounds(page.getLocalBounds());
        page.addAndMakeVisible(tab);
        tab.setStatisticsSource(shot.source);
        EXPECT_TRUE(tab.isTimerRunning());

        tab.timerCallback();
        EXPECT_EQ(tab.getNumLabels(), 0u) << "not on the statistics page: no overlay";
        tab.showStatisticsPage();
        tab.timerCallback();
        ASSERT_EQ(tab.getNumLabels(), 1u);
        auto* label = tab.getLabel("StatisticsOverlay", "");
        label->setBounds(12, 12, 220, 264);

        juce::StringArray lines;
        lines.addLines(label->getText());
        EXPECT_EQ(lines.size(), shot.lines) << label->getText();
        int dashes = 0;
        const auto font = label->getFont();
        const float room = static_cast<float>(
            label->getBorderSize().subtractedFrom(label->getLocalBounds()).getWidth());
        for (const auto& line : lines)
        {
            EXPECT_LE(font.getStringWidthFloat(line), room) << "cut off: " << line;
            if (line.contains("    -  "))
                ++dashes;
        }
        EXPECT_EQ(dashes, shot.dashLines) << label->getText();
        EXPECT_FLOAT_EQ(font.getStringWidthFloat("iiii"), font.getStringWidthFloat("MMMM"))
            << "the columns line up only in a monospaced font";

        for (const float scale : {1.0f, 1.5f})
            EXPECT_TRUE(
                displaycheck::writeScreenshot(page, juce::String(shot.name) + (scale > 1.0f ? "-150" : "-100"), scale));
        tab.setStatisticsSource(nullptr);
        EXPECT_FALSE(tab.isTimerRunning());
    }
}
} // namespace
