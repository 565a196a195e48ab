/*
 * Checks the named accessors of LoudnessParams against the indexed parameter store beneath them,
 * then the static functions that turn type numbers into units and texts. The accessor tests pair a
 * store index with member-function pointers: a write goes through the named setter and is read
 * back by index, so a pair wired to the wrong parameter fails. Those tests share a fixture that
 * records change events. Many tables include numbers just outside the valid range, because the
 * fallback result is checked too.
 */
#include <gtest/gtest.h>

#include "params/RecordingListener.h"
#include "qel_loudness/params/LoudnessParams.h"

namespace
{
using Getter = bool (LoudnessParams::*)() const;
using Setter = void (LoudnessParams::*)(bool);

struct PairRow
{
    int index;
    Getter get;
    Setter set;
};

// Token pasting builds the accessor names, so QEL_PAIR(Bypass, bypass) becomes
// {PluginParamBool::bypass, &LoudnessParams::getBypass, &LoudnessParams::setBypass}. Both
// spellings are passed because the preprocessor cannot change the case of a letter.
#define QEL_PAIR(Name, key)                                                                                            \
    PairRow                                                                                                            \
    {                                                                                                                  \
        PluginParamBool::key, &LoudnessParams::get##Name, &LoudnessParams::set##Name                                   \
    }

const PairRow plainPairs[]{
    QEL_PAIR(Sidechain, sidechain),
    QEL_PAIR(Bypass, bypass),
    QEL_PAIR(DelayCompensation, delayCompensation),
    QEL_PAIR(DeltaField, deltaField),
    QEL_PAIR(HistogramHold, histogramHold),
    QEL_PAIR(RangeAuto, rangeAuto),
    QEL_PAIR(RangePerPanel, rangePerPanel),
    QEL_PAIR(MiniMode, miniMode),
    QEL_PAIR(Breath, breath),
    QEL_PAIR(DetectorEQLowPassEnabled, detectorEQLowPassEnabled),
    QEL_PAIR(DetectorEQMidBandEnabled, detectorEQMidBandEnabled),
    QEL_PAIR(DetectorEQHighPassEnabled, detectorEQHighPassEnabled),
    QEL_PAIR(ShowThresholds, showThresholds),
    QEL_PAIR(ShowTransfer, showTransfer),
    QEL_PAIR(ShowDetectorEQ, showDetectorEQ),
    QEL_PAIR(ShowContour, showContour),
    QEL_PAIR(ShowPeakMeter, showPeakMeter),
    QEL_PAIR(ShowHistoryPeak, showHistoryPeak),
    QEL_PAIR(ShowSpectrumPeak, showSpectrumPeak),
    QEL_PAIR(ShowCompanion, showCompanion),
    QEL_PAIR(PlaybackLoop, playbackLoop),
    QEL_PAIR(AnalyzeAll, analyzeAll),
    QEL_PAIR(PlayCalibrationSignal, playCalibrationSignal),
    QEL_PAIR(AdaptiveSPL, adaptiveSPL),
    QEL_PAIR(LearnSource, learnSource),
    QEL_PAIR(LearnTarget, learnTarget),
    QEL_PAIR(ShowStats, showStats),
    QEL_PAIR(CompensationLearn, compensationLearn),
    QEL_PAIR(ShowAxis, showAxis),
    QEL_PAIR(ShowAxisLines, showAxisLines),
    QEL_PAIR(ShowAltAxis, showAltAxis),
    QEL_PAIR(ShowAltAxisLines, showAltAxisLines),
    QEL_PAIR(ShowParamContext, showParamContext),
    QEL_PAIR(VibeCheck, vibeCheck),
    QEL_PAIR(MilkMode, milkMode),
    QEL_PAIR(BarMode, barMode),
    QEL_PAIR(HostBPM, hostBPM),
    QEL_PAIR(AdaptiveStartup, adaptiveStartup),
    QEL_PAIR(AdaptiveEdges, adaptiveEdges),
    QEL_PAIR(LiveMonitoring, liveMonitoring),
    QEL_PAIR(ResetOnPlay, resetOnPlay),
    QEL_PAIR(ThresholdLink, thresholdLink),
    QEL_PAIR(EnableGainCorrection, enableGainCorrection),
    QEL_PAIR(EnableMakeupGain, enableMakeupGain),
    QEL_PAIR(ApplyGain, applyGain),
};
#undef QEL_PAIR

// Registers the recording listener for the length of one test. The destructor body runs before the
// members are destroyed, and listener goes before params, so without removeListener params would
// still hold a pointer to a dead object.
struct ListenedLoudnessParams : ::testing::Test
{
    ListenedLoudnessParams() { params.addListener(&listener); }
    ~ListenedLoudnessParams() override { params.removeListener(&listener); }

    LoudnessParams params;
    RecordingListener listener;
};
} // namespace

TEST_F(ListenedLoudnessParams, PlainPairsAddressTheirBoolAsUndoableChanges)
{
    for (const auto& row : plainPairs)
    {
        // Events of the previous row, including any from its setBoolRaw, must go first, since the
        // size check below expects exactly one.
        listener.events.clear();
        (params.*row.set)(true);
        EXPECT_TRUE(params.getBool(row.index)) << PluginParams::getBoolKey(row.index);
        EXPECT_TRUE((params.*row.get)()) << PluginParams::getBoolKey(row.index);
        // An ASSERT, because the next line indexes events[0] and an empty list must end the test
        // first.
        ASSERT_EQ(listener.events.size(), 1u) << PluginParams::getBoolKey(row.index);
        EXPECT_EQ(listener.events[0], (Event{Event::Bool, row.index, 0, 1, false}));
        // Puts the bool back to false to see the getter follow the store both ways; a getter that
        // returned a constant true would pass the checks above.
        params.setBoolRaw(row.index, false);
        EXPECT_FALSE((params.*row.get)()) << PluginParams::getBoolKey(row.index);
    }
}

TEST_F(ListenedLoudnessParams, SnapshotPairsTakeASignal)
{
    using SignalGetter = bool (LoudnessParams::*)(int) const;
    using SignalSetter = void (LoudnessParams::*)(int, bool);
    struct Row
    {
        int firstIndex;
        SignalGetter get;
        SignalSetter set;
    };
    const Row rows[]{
        {PluginParamBool::snapshotEnableSrc, &LoudnessParams::getSnapshotEnable, &LoudnessParams::setSnapshotEnable},
        {PluginParamBool::snapshotFillSrc, &LoudnessParams::getSnapshotFill, &LoudnessParams::setSnapshotFill},
        {PluginParamBool::snapshotShowSrc, &LoudnessParams::getSnapshotShow, &LoudnessParams::setSnapshotShow},
    };
    for (const auto& row : rows)
    {
        struct SignalRow
        {
            int signal, index;
        };
        // Signal numbers skip 1 while the bools are consecutive, so signals 0, 2 and 3 map to
        // offsets 0, 1 and 2: signal 3 of the fill row is snapshotFillSrc + 2.
        for (const auto& s :
             {SignalRow{0, row.firstIndex}, SignalRow{2, row.firstIndex + 1}, SignalRow{3, row.firstIndex + 2}})
        {
            (params.*row.set)(s.signal, true);
            EXPECT_TRUE(params.getBool(s.index)) << s.index;
            EXPECT_TRUE((params.*row.get)(s.signal)) << s.index;
        }
        // The normal signal and unknown ones have no snapshot.
        listener.events.clear();
        // The loop above left the row's three bools true. A false that landed on one of them would
        // be a real change and show up as an event, and a getter reading one of them would return
        // true.
        for (int signal : {1, -1, 4})
        {
            (params.*row.set)(signal, false);
            EXPECT_FALSE((params.*row.get)(signal)) << signal;
        }
        EXPECT_TRUE(listener.events.empty());
    }
}

TEST_F(ListenedLoudnessParams, KindPairsFallBackToMomentary)
{
    using KindGetter = bool (LoudnessParams::*)(int) const;
    using KindSetter = void (LoudnessParams::*)(int, bool);
    struct Row
    {
        int momentaryIndex;
        KindGetter get;
        KindSetter set;
    };
    const Row rows[]{
        {PluginParamBool::channelLinkMomentary, &LoudnessParams::getChannelLink, &LoudnessParams::setChannelLink},
        {PluginParamBool::thresholdLinkMomentary, &LoudnessParams::getThresholdLinkFor,
         &LoudnessParams::setThresholdLinkFor},
        {PluginParamBool::enableMomentary, &LoudnessParams::getMeterEnabled, &LoudnessParams::setMeterEnabled},
    };
    for (const auto& row : rows)
    {
        for (int kind = -1; kind <= 9; ++kind)
        {
            // Kinds 1 to 5 are offsets from the Momentary bool, and other numbers use that bool
            // itself: kind 3 gives momentaryIndex + 3, while -1, 0 and 6 to 9 give momentaryIndex.
            const int index = (kind >= 1 && kind <= 5) ? row.momentaryIndex + kind : row.momentaryIndex;
            // Clearing the whole store lets the check after the setter demand that exactly one
            // bool is true, which catches a write to a neighbouring index as well as a missing
            // one.
            for (int i = 0; i < PluginParams::numBools; ++i)
                params.setBoolRaw(i, false);
            (params.*row.set)(kind, true);
            for (int i = 0; i < PluginParams::numBools; ++i)
                ASSERT_EQ(params.getBool(i), i == index) << "kind " << kind << " bool " << i;
            EXPECT_TRUE((params.*row.get)(kind));
        }
    }
    // The last pass left enableMomentary as the single true bool, so channelLinkMomentary and
    // enableTruePeak both start out false here.
    params.setBoolRaw(PluginParamBool::channelLinkMomentary, true);
    EXPECT_TRUE(params.getChannelLinkFor(0));
    EXPECT_TRUE(params.getChannelLinkFor(9));
    params.setEnableFor(3, true);
    EXPECT_TRUE(params.getBool(PluginParamBool::enableTruePeak));
}

TEST(LoudnessParams, LookaheadAndInheritedBehaviour)
{
    LoudnessParams params;
    params.setFloat(PluginParamFloat::lookaheadMsV2, 25.0f, true);
    const PluginParams& base = params;
    EXPECT_EQ(base.getLookaheadMs(), 25.0f);
    params.resetToDefaults(true, true, true);
    EXPECT_TRUE(params.getShowCompanion());
    // 0.03 of a sample is raised to the minimum block size of 32. At 48000 Hz the same 30 ms gives
    // 0.03 * 48000 = 1440, with no further reset needed.
    EXPECT_EQ(params.getBlockSizeSamples(), 32); // 30 ms at the initial rate of 1 Hz
    params.setSampleRate(48000.0f);
    EXPECT_EQ(params.getBlockSizeSamples(), 1440);
}

TEST(LoudnessParams, Units)
{
    for (int type = -1; type <= 13; ++type)
    {
        const char* expected = " LUFS";
        if (type == 2 || type == 4 || type == 7 || type == 9)
            expected = " dBFS";
        else if (type == 3 || type == 8)
            expected = " dBTP";
        EXPECT_STREQ(LoudnessParams::getLoudnessTypeUnitsStr(type), expected) << type;
        // Differences drop the reference: type 3 is absolute in dBTP but its delta is in dB, while
        // type 5 pairs LUFS with LU. Types -1, 12 and 13 also end up with LUFS and LU.
        const bool db = (type >= 2 && type <= 4) || (type >= 7 && type <= 9);
        EXPECT_STREQ(LoudnessParams::getLoudnessTypeDeltaUnitsStr(type), db ? " dB" : " LU") << type;
    }
    EXPECT_STREQ(LoudnessParams::getDbUnitsStr(), " dB");

    struct Row
    {
        int meterType, loudnessType;
        const char* expected;
    };
    // Meter types 1 and 7 take the unit of the loudness type passed with them, while 8 to 10 give
    // dB. Meter types 0, 11 and -1 are paired with type 3 to show that they stay at LUFS instead
    // of turning into dBTP.
    const Row rows[]{
        {1, 3, " dBTP"}, {8, 3, " dB"},  {0, 3, " LUFS"},  {7, 2, " dBFS"},  {4, 0, " LUFS"},
        {9, 0, " dB"},   {10, 4, " dB"}, {11, 3, " LUFS"}, {-1, 3, " LUFS"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(LoudnessParams::getMeterTypeUnitsStr(row.meterType, row.loudnessType), row.expected)
            << row.meterType << "/" << row.loudnessType;

    for (int meterType = -1; meterType <= 11; ++meterType)
        EXPECT_EQ(LoudnessParams::isPeakRatioMeter(meterType), meterType >= 8 && meterType <= 10) << meterType;
}

TEST(LoudnessParams, Texts)
{
    struct Row
    {
        const char* text;
        const char* expected;
    };
    // The texts are all fetched before the first is compared, so each returned pointer must stay
    // valid and unchanged across the later calls. Several rows step past the last entry: signal 4
    // reads as signal 0.
    const Row rows[]{
        {LoudnessParams::getSignalStr(0), "Source"},
        {LoudnessParams::getSignalStr(1), "Normal"},
        {LoudnessParams::getSignalStr(3), "Output"},
        {LoudnessParams::getSignalStr(4), "Source"},
        {LoudnessParams::getMeterTypeStr(0, false), "Integrated (LUFS)"},
        {LoudnessParams::getMeterTypeStr(9, false), "PLR"},
        {LoudnessParams::getMeterTypeStr(9, true), "PLR (True Peak - Integrated)"},
        {LoudnessParams::getVisualTypeStr(0), "None"},
        {LoudnessParams::getVisualTypeStr(4), "History: delta"},
        {LoudnessParams::getVisualTypeStr(6), "Combined: delta"},
        {LoudnessParams::getVisualTypeStr(7), "None"},
        {LoudnessParams::getKeyVisualStr(1), "Key Probability"},
        {LoudnessParams::getKeyVisualStr(2), "None"},
        {LoudnessParams::getMeterKindStr(1), "LUFS Short-Term"},
        {LoudnessParams::getMeterKindStr(5), "LUFS Integrated"},
        {LoudnessParams::getMeterKindStr(6), "LUFS Momentary"},
        {LoudnessParams::getLowLevelStateStr(4), "Low-Level: Target"},
        {LoudnessParams::getLowLevelStateStr(5), "Low-Level: Disabled"},
        {LoudnessParams::getSPLContourStr(3), "ISO 226:2023 (Refined)"},
        {LoudnessParams::getSPLContourStr(4), "None (Flat)"},
        {LoudnessParams::getCalibrationHintStr(3),
         "adjust trim until dialog volume matches a normal conversation in a quiet room at a distance of about 3 feet"},
        {LoudnessParams::getCalibrationHintStr(2),
         "adjust reference SPL slider and/or speaker volume to match SPL meter reading (C-weighted, slow)"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(row.text, row.expected);
    EXPECT_STREQ(LoudnessParams::getCalibrationHintStr(4), LoudnessParams::getCalibrationHintStr(3));
}

TEST(LoudnessParams, NamedLoudnessTypes)
{
    // Other tests write loudness types as bare numbers, so these values must not drift. Linked
    // Momentary is the unlinked type plus 5, but Integrated has 10 and 11 side by side.
    EXPECT_EQ(LOUDNESS_TYPE_MOMENTARY, 0);
    EXPECT_EQ(LOUDNESS_TYPE_MOMENTARY_LINKED, 5);
    EXPECT_EQ(LOUDNESS_TYPE_INTEGRATED_LINKED, 11);
    EXPECT_EQ(LOUDNESS_TYPE_AUTO, 12);
    EXPECT_STREQ(PluginParams::getLoudnessTypeStr(LOUDNESS_TYPE_TRUE_PEAK_LINKED), "True Peak (Linked)");
}
