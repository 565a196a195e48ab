/*
 * Holds one constant row of display texts per parameter and hands out single columns of it by
 * index. Three tables cover the float, int and bool banks, each numbered from 0, with a
 * parameter's row at the position of its key. The getters at the end go through two small helpers
 * that share one range check: one falls back to the first row, the other to an empty text. Nothing
 * here changes at run time, so the getters need no set-up and no order of calls.
 */
#include "qel_common/params/PluginParams.h"

// Display texts of every parameter, indexed like the keys: the host-visible name, the short label
// next to the control (floats and bools) and the description used as tooltip and in the
// parameter-traits file. Texts are UTF-8.
//
// Some rows keep historic forms on purpose: float 20 and 41 lack their closing parenthesis, and the
// names of superseded parameters end in V1 or V2.

namespace
{
// One row of a text table, filled by position inside the braces. The three fields have the same
// type, so two swapped strings still compile and a new row should be compared with its neighbours.
// A row with only two strings compiles as well and leaves the description null. BoolTexts below is
// a second name for this type and not a separate one, so a field added, removed or reordered here
// changes the bool table too.
struct FloatTexts
{
    // The name has to tell related rows apart without help from the layout around a control.
    // Floats 0, 1 and 2 share the label "Blocksize" but are named "Blocksize (samples)",
    // "Blocksize (ms)" and "Blocksize (beats numerator)", with the unit or the part of the
    // fraction in brackets. When a parameter is replaced, the old row takes the version mark and
    // the new one the plain name, as in "Input gain V1" at 72 and "Input gain" at 73.
    const char* name;
    // Labels repeat, so they cannot serve to find a parameter: "Gain" stands in the eight rows 175
    // to 182, and "/ " in beat denominator rows such as 3, 7 and 16, where it reads as the stroke
    // of the fraction. Float row 143 ends in two hex escapes that form one UTF-8 character. A hex
    // escape swallows each hex digit that follows it, so text added there that starts with a digit
    // or a letter from a to f has to go into a separate string literal.
    const char* label;
    // Limits and units named in a description are plain text. The "(0-255)" in the colour rows 50
    // to 61 restricts nothing here, so if a range or a unit changes where it is enforced, the
    // sentence has to be changed by hand. Many rows open with a short title followed by the
    // effect, as in "Knee size. Width of the soft transition around the threshold in decibels.",
    // and superseded rows start with the word "Legacy".
    const char* description;
};

// Rows of the int bank have no label, so textOrEmpty with a label column cannot be used on them
// and there is no int counterpart to getFloatLabel in this group of getters. The meaning of a
// two-string row depends on the table it stands in: here the second string is the description,
// while in a float or bool row it would be the label. A row copied from one kind of table to
// another needs its middle string added or removed.
struct IntTexts
{
    // Int names are written in title case, "Attack Units", where the float names mostly use
    // sentence case, "Attack (samples)". Some do not resemble their key: row 71,
    // optimizerCompensationMode, is called "Compensation", row 72, syncMode, is "Relationship",
    // and row 73, syncThresholdMode, is "Threshold Mode". Search for an int by its key or its
    // index, since the name may lead to a neighbour, such as "Compensation Mode" at row 70.
    const char* name;
    // Tells what the choice decides but does not map numbers to choices, so a value such as 1
    // cannot be explained from this table. Some sentences do list the options in words: rows 0, 1
    // and 28 speak of samples, time or beats, and row 3 of samples, seconds, minutes or beats. If
    // a unit is added to or taken from such a parameter, these sentences have to follow.
    const char* description;
};

using BoolTexts = FloatTexts;

// clang-format off
constexpr std::array<FloatTexts, 207> floatTexts {{
    /*   0 blockSize */ {"Blocksize (samples)", "Blocksize", "Analysis block size in samples."},
    /*   1 blockSizeMs */ {"Blocksize (ms)", "Blocksize", "Analysis block size in milliseconds."},
    /*   2 blockSizeBeatsNum */ {"Blocksize (beats numerator)", "Blocksize", "Analysis block size in beats: numerator of the beat fraction."},
    /*   3 blockSizeBeatsDen */ {"Blocksize (beats denominator)", "/ ", "Analysis block size in beats: denominator of the beat fraction."},
    /*   4 lookaheadBudget */ {"Look-ahead budget (samples)", "Look-ahead", "Look-ahead budget in samples."},
    /*   5 lookaheadBudgetMs */ {"Look-ahead budget (ms)", "Look-ahead", "Look-ahead budget in milliseconds"},
    /*   6 lookaheadBudgetBeatsNum */ {"Look-ahead budget (beats numerator)", "Look-ahead", "Look-ahead budget in beats: numerator of the beat fraction."},
    /*   7 lookaheadBudgetBeatsDen */ {"Look-ahead budget (beats denominator)", "/ ", "Look-ahead budget in beats: denominator of the beat fraction."},
    /*   8 ditherStrength */ {"Dither strength", "Dither", "Dither strength. Determines the strength of dither applied to dither ballistics modes."},
    /*   9 limiterLookaheadMs */ {"Limiter look-ahead (ms)", "Limiter look-ahead", "Limiter look-ahead time in milliseconds."},
    /*  10 limiterThreshold */ {"Limiter threshold (dBFS)", "Limiter threshold", "Limiter threshold. Level above which the limiter reduces the gain."},
    /*  11 limiterCeiling */ {"Limiter ceiling (dBFS)", "Limiter ceiling", "Limiter ceiling. Highest level the limiter lets through."},
    /*  12 historyLength */ {"History time (samples)", "History time", "Length of the visualized history in samples."},
    /*  13 historyLengthSecs */ {"History time (seconds)", "History time", "Length of the visualized history in seconds."},
    /*  14 historyLengthMins */ {"History time (minutes)", "History time", "Length of the visualized history in minutes."},
    /*  15 historyLengthBeatsNum */ {"History time (beats numerator)", "History time", "Length of the visualized history in beats: numerator of the beat fraction."},
    /*  16 historyLengthBeatsDen */ {"History time (beats denominator)", "/ ", "Length of the visualized history in beats: denominator of the beat fraction."},
    /*  17 attack */ {"Attack (samples)", "Attack time", "Attack time in samples."},
    /*  18 attackMs */ {"Attack (ms)", "Attack time", "Attack time in milliseconds."},
    /*  19 attackBeatsNum */ {"Attack (beats numerator)", "Attack time", "Attack time in beats: numerator of the beat fraction."},
    /*  20 attackBeatsDen */ {"Attack (beats denominator", "/ ", "Attack time in beats: denominator of the beat fraction."},
    /*  21 attackLookaheadRatio */ {"Attack look-ahead V1", "Attack time", "Legacy attack time as a ratio of the look-ahead time."},
    /*  22 attackLookaheadPercent */ {"Attack look-ahead (%)", "Attack time", "Attack time as a percentage of the look-ahead time."},
    /*  23 release */ {"Release (samples)", "Release time", "Release time in samples."},
    /*  24 releaseMs */ {"Release (ms)", "Release time", "Release time in milliseconds."},
    /*  25 releaseBeatsNum */ {"Release (beats numerator)", "Release time", "Release time in beats: numerator of the beat fraction."},
    /*  26 releaseBeatsDen */ {"Release (beats denominator)", "/ ", "Release time in beats: denominator of the beat fraction."},
    /*  27 releaseLookaheadRatio */ {"Release look-ahead V1", "Release time", "Legacy release time as a ratio of the look-ahead time."},
    /*  28 releaseLookaheadPercent */ {"Release look-ahead (%)", "Release time", "Release time as a percentage of the look-ahead time."},
    /*  29 sourceMinLUFS */ {"Source range min (LUFS)", "Source range", "Lower end of the expected source loudness range."},
    /*  30 sourceMaxLUFS */ {"Source range max (LUFS)", "Source range", "Upper end of the expected source loudness range."},
    /*  31 targetMinLUFS */ {"Target range min (LUFS)", "Target range", "Lower end of the target loudness range."},
    /*  32 targetMaxLUFS */ {"Target range max (LUFS)", "Target range", "Upper end of the target loudness range."},
    /*  33 sourceMinDBFS */ {"Source range min (dBFS)", "Source range", ""},
    /*  34 sourceMaxDBFS */ {"Source range max (dBFS)", "Source range", ""},
    /*  35 targetMinDBFS */ {"Target range min (dBFS)", "Target range", ""},
    /*  36 targetMaxDBFS */ {"Target range max (dBFS)", "Target range", ""},
    /*  37 knee */ {"Knee (dB)", "Knee size", "Knee size. Width of the soft transition around the threshold in decibels."},
    /*  38 lookaheadMs */ {"Lookahead V1 (ms)", "Look-ahead", "Legacy look-ahead time in milliseconds."},
    /*  39 lookaheadMsV2 */ {"Look-ahead (ms)", "Look-ahead", "Look-ahead time in milliseconds."},
    /*  40 attackRate */ {"Attack Rate (dB/s)", "Attack rate", "Attack rate. Speed of gain reduction in decibels per second in the linear rate modes."},
    /*  41 releaseRate */ {"Release Rate (dB/s", "Release rate", "Release rate. Speed of gain recovery in decibels per second in the linear rate modes."},
    /*  42 attackHold */ {"Attack hold (samples)", "Attack hold", "Attack hold time in samples."},
    /*  43 attackHoldMs */ {"Attack hold (ms)", "Attack hold", "Attack hold time in milliseconds."},
    /*  44 attackHoldLookaheadRatio */ {"Attack hold look-ahead V1", "Attack hold", "Legacy attack hold time as a ratio of the look-ahead time."},
    /*  45 attackHoldLookaheadPercent */ {"Attack hold look-ahead (%)", "Attack hold", "Attack hold time as a percentage of the look-ahead time."},
    /*  46 releaseHold */ {"Release hold (samples)", "Release hold", "Release hold time in samples."},
    /*  47 releaseHoldMs */ {"Release hold (ms)", "Release hold", "Release hold time in milliseconds."},
    /*  48 releaseHoldLookaheadRatio */ {"Release hold look-ahead V1", "Release hold", "Legacy release hold time as a ratio of the look-ahead time."},
    /*  49 releaseHoldLookaheadPercent */ {"Release hold look-ahead (%)", "Release hold", "Release hold time as a percentage of the look-ahead time."},
    /*  50 sourceR */ {"Source Red color", "Source R", "Red component of the source signal color (0-255)."},
    /*  51 sourceG */ {"Source Green color", "Source G", "Green component of the source signal color (0-255)."},
    /*  52 sourceB */ {"Source Blue color", "Source B", "Blue component of the source signal color (0-255)."},
    /*  53 normalR */ {"Normal Red color", "Normal R", "Red component of the normal signal color (0-255)."},
    /*  54 normalG */ {"Normal Green color", "Normal G", "Green component of the normal signal color (0-255)."},
    /*  55 normalB */ {"Normal Blue color", "Normal B", "Blue component of the normal signal color (0-255)."},
    /*  56 targetR */ {"Target Red color", "Target R", "Red component of the target signal color (0-255)."},
    /*  57 targetG */ {"Target Green color", "Target G", "Green component of the target signal color (0-255)."},
    /*  58 targetB */ {"Target Blue color", "Target B", "Blue component of the target signal color (0-255)."},
    /*  59 outputR */ {"Output Red color", "Output R", "Red component of the output signal color (0-255)."},
    /*  60 outputG */ {"Output Green color", "Output G", "Green component of the output signal color (0-255)."},
    /*  61 outputB */ {"Output Blue color", "Output B", "Blue component of the output signal color (0-255)."},
    /*  62 loudnessMin */ {"Visualizer loudness range min", "Loudness range", "Lower end of the loudness range shown by the visualizer."},
    /*  63 loudnessMax */ {"Visualizer loudness range max", "Loudness range", "Upper end of the loudness range shown by the visualizer."},
    /*  64 deltaMin */ {"Visualizer delta range min (LU)", "Delta range", "Lower end of the loudness difference range shown by the visualizer."},
    /*  65 deltaMax */ {"Visualizer delta range max (LU)", "Delta range", "Upper end of the loudness difference range shown by the visualizer."},
    /*  66 sampleMin */ {"Visualizer sample range min (dBFS)", "Sample range", "Lower end of the sample level range shown by the visualizer."},
    /*  67 sampleMax */ {"Visualizer sample range max (dBFS)", "Sample range", "Upper end of the sample level range shown by the visualizer."},
    /*  68 bucketCount */ {"Visualizer bucket count", "Bucket count", "Number of histogram buckets of the visualizer."},
    /*  69 deltaX */ {"Visualizer delta field parameter X", "Delta X,Y,T", "Delta field parameter X. Shapes the delta field of the visualizer."},
    /*  70 deltaY */ {"Visualizer delta field parameter Y", "Delta field Y", "Delta field parameter Y. Shapes the delta field of the visualizer."},
    /*  71 deltaT */ {"Visualizer delta field parameter T", "Delta field T", "Delta field parameter T. Shapes the delta field of the visualizer over time."},
    /*  72 inputGain */ {"Input gain V1", "Input", "Legacy input gain in decibels."},
    /*  73 inputGainV2 */ {"Input gain", "Input", "Input gain in decibels."},
    /*  74 outputGain */ {"Output gain V1", "Output", "Legacy output gain in decibels."},
    /*  75 outputGainV2 */ {"Output gain", "Output", "Output gain in decibels."},
    /*  76 chordGain */ {"Chord gain (dB)", "Chord gain", "Chord gain in decibels."},
    /*  77 trueGain */ {"True gain V1", "True gain", "Legacy true gain in decibels."},
    /*  78 trueGainV2 */ {"True gain V2", "True gain", "Legacy true gain in decibels."},
    /*  79 trueGainV3 */ {"True gain (dB)", "True gain", "True gain. Gain of the true gain control in decibels."},
    /*  80 trueGainMin */ {"True gain min (dB)", "True gain range", "Lower limit of the true gain in decibels."},
    /*  81 trueGainMax */ {"True gain max (dB)", "True gain range", "Upper limit of the true gain in decibels."},
    /*  82 referenceOffsetMin */ {"Reference offset min (dB)", "Reference offset", "Lower limit of the reference offset in decibels."},
    /*  83 referenceOffsetMax */ {"Reference offset max (dB)", "Reference offset", "Upper limit of the reference offset in decibels."},
    /*  84 dryWet */ {"Dry/Wet (%)", "Dry/Wet", "Dry/wet mix. Share of the processed signal in the output."},
    /*  85 thresholdLUFS */ {"Threshold (LUFS)", "Threshold", "Threshold for the LUFS loudness types."},
    /*  86 thresholdDBFS */ {"Threshold (dBFS)", "Threshold", "Threshold for the RMS and peak level types."},
    /*  87 ratioCompress */ {"Compression ratio", "Ratio", "Compression ratio, written as n:1."},
    /*  88 ratioExpand */ {"Expansion ratio", "Ratio", "Expansion ratio, written as 1:n."},
    /*  89 bpm */ {"BPM", "BPM", "Tempo in beats per minute, used when the host tempo is off or unknown."},
    /*  90 bucketSize */ {"Visualizer bucket size", "Bucket size", "Width of a histogram bucket of the visualizer."},
    /*  91 shaderParam1 */ {"Shader param 1", "Shader params", "Shader parameter 1 of the visualizer."},
    /*  92 shaderParam2 */ {"Shader param 2", "Shader params", "Shader parameter 2 of the visualizer."},
    /*  93 shaderParam3 */ {"Shader param 3", "Shader params", "Shader parameter 3 of the visualizer."},
    /*  94 panelParam1 */ {"Panel param 1", "Panel params", "Panel parameter 1 of the visualizer."},
    /*  95 panelParam2 */ {"Panel param 2", "Panel params", "Panel parameter 2 of the visualizer."},
    /*  96 panelParam3 */ {"Panel param 3", "Panel params", "Panel parameter 3 of the visualizer."},
    /*  97 adaptiveThreshold */ {"Adaptive threshold (LUFS)", "Adaptive threshold", "Adaptive threshold. Level that the adaptive mode compares the input with."},
    /*  98 sourceMinPercentile */ {"Source range min percentile (%)", "Source range", "Percentile of the source loudness taken as the lower end of the source range."},
    /*  99 sourceMaxPercentile */ {"Source range max percentile (%)", "Source range", "Percentile of the source loudness taken as the upper end of the source range."},
    /* 100 distributionSkew */ {"Distribution skew", "Skew", "Skew of the target distribution."},
    /* 101 gainReduction */ {"Gain reduction (dB)", "Gain reduction", "Current gain reduction in decibels, reported to the host."},
    /* 102 maxRangePositive */ {"Max range positive (dB)", "Max range", "Largest positive gain change in decibels."},
    /* 103 maxRangeNegative */ {"Max range negative (dB)", "Max range", "Largest negative gain change in decibels."},
    /* 104 rmsWindowMs */ {"RMS window (ms)", "RMS window duration", "Duration of the RMS window in milliseconds."},
    /* 105 momentaryWindowMs */ {"Momentary window (ms)", "Momentary window duration", "Duration of the Momentary loudness window in milliseconds."},
    /* 106 shortTermWindowMs */ {"Short-term window (ms)", "Short-term window duration", "Duration of the Short-term loudness window in milliseconds."},
    /* 107 distributionMin */ {"Distribution min (LUFS)", "Distribution range", "Lower end of the distribution range."},
    /* 108 distributionMax */ {"Distribution max (LUFS)", "Distribution range", "Upper end of the distribution range."},
    /* 109 distributionLoudness */ {"Distribution loudness (LUFS)", "Distribution", "Center loudness of the distribution."},
    /* 110 distributionRange */ {"Distribution range (LU)", "Distribution", "Width of the distribution."},
    /* 111 limiterLookaheadMomentary */ {"Limiter look-ahead Momentary (ms)", "Look-ahead", "Limiter look-ahead time for the Momentary loudness in milliseconds."},
    /* 112 limiterLookaheadShortTerm */ {"Limiter look-ahead Short-term (ms)", "Look-ahead", "Limiter look-ahead time for the Short-term loudness in milliseconds."},
    /* 113 limiterLookaheadRMS */ {"Limiter look-ahead RMS (ms)", "Look-ahead", "Limiter look-ahead time for the RMS level in milliseconds."},
    /* 114 limiterLookaheadTruePeak */ {"Limiter look-ahead True Peak (ms)", "Look-ahead", "Limiter look-ahead time for the true peak level in milliseconds."},
    /* 115 limiterLookaheadPeak */ {"Limiter look-ahead Peak (ms)", "Look-ahead", "Limiter look-ahead time for the peak level in milliseconds."},
    /* 116 limiterLookaheadIntegrated */ {"Limiter look-ahead Integrated (ms)", "Look-ahead", "Limiter look-ahead time for the Integrated loudness in milliseconds."},
    /* 117 limiterAttackMomentary */ {"Limiter attack Momentary (ms)", "Attack", "Limiter attack time for the Momentary loudness in milliseconds."},
    /* 118 limiterAttackShortTerm */ {"Limiter attack Short-term (ms)", "Attack", "Limiter attack time for the Short-term loudness in milliseconds."},
    /* 119 limiterAttackRMS */ {"Limiter attack RMS (ms)", "Attack", "Limiter attack time for the RMS level in milliseconds."},
    /* 120 limiterAttackTruePeak */ {"Limiter attack True Peak (ms)", "Attack", "Limiter attack time for the true peak level in milliseconds."},
    /* 121 limiterAttackPeak */ {"Limiter attack Peak (ms)", "Attack", "Limiter attack time for the peak level in milliseconds."},
    /* 122 limiterAttackIntegrated */ {"Limiter attack Integrated (ms)", "Attack", "Limiter attack time for the Integrated loudness in milliseconds."},
    /* 123 limiterThresholdMomentary */ {"Limiter threshold Momentary (LUFS)", "Threshold", "Limiter threshold for the Momentary loudness."},
    /* 124 limiterThresholdShortTerm */ {"Limiter threshold Short-term (LUFS)", "Threshold", "Limiter threshold for the Short-term loudness."},
    /* 125 limiterThresholdRMS */ {"Limiter threshold RMS (dBFS)", "Threshold", "Limiter threshold for the RMS level."},
    /* 126 limiterThresholdTruePeak */ {"Limiter threshold True Peak (dBTP)", "Threshold", "Limiter threshold for the true peak level."},
    /* 127 limiterThresholdPeak */ {"Limiter threshold Peak (dBFS)", "Threshold", "Limiter threshold for the peak level."},
    /* 128 limiterThresholdIntegrated */ {"Limiter threshold Integrated (LUFS)", "Threshold", "Limiter threshold for the Integrated loudness."},
    /* 129 limiterCeilingMomentary */ {"Limiter ceiling Momentary (LUFS)", "Ceiling", "Limiter ceiling for the Momentary loudness."},
    /* 130 limiterCeilingShortTerm */ {"Limiter ceiling Short-term (LUFS)", "Ceiling", "Limiter ceiling for the Short-term loudness."},
    /* 131 limiterCeilingRMS */ {"Limiter ceiling RMS (dBFS)", "Ceiling", "Limiter ceiling for the RMS level."},
    /* 132 limiterCeilingTruePeak */ {"Limiter ceiling True Peak (dBTP)", "Ceiling", "Limiter ceiling for the true peak level."},
    /* 133 limiterCeilingPeak */ {"Limiter ceiling Peak (dBFS)", "Ceiling", "Limiter ceiling for the peak level."},
    /* 134 limiterCeilingIntegrated */ {"Limiter ceiling Integrated (LUFS)", "Ceiling", "Limiter ceiling for the Integrated loudness."},
    /* 135 attackBudget */ {"Attack budget (samples)", "Attack budget", "Attack budget in samples."},
    /* 136 attackBudgetMs */ {"Attack budget (ms)", "Attack budget", "Attack budget in milliseconds."},
    /* 137 attackBudgetBeatsNum */ {"Attack budget (beats numerator)", "Attack budget", "Attack budget in beats: numerator of the beat fraction."},
    /* 138 attackBudgetBeatsDen */ {"Attack budget (beats denominator)", "/ ", "Attack budget in beats: denominator of the beat fraction."},
    /* 139 gateAttackMs */ {"Gate attack (ms)", "Gate attack", "Attack time of the gate in milliseconds."},
    /* 140 gateReleaseMs */ {"Gate release (ms)", "Gate release", "Release time of the gate in milliseconds."},
    /* 141 gateAttackHoldMs */ {"Gate attack hold (ms)", "Gate attack hold", "Attack hold time of the gate in milliseconds."},
    /* 142 gateReleaseHoldMs */ {"Gate release hold (ms)", "Gate release hold", "Release hold time of the gate in milliseconds."},
    /* 143 kaiserBeta */ {"Kaiser beta", "Kaiser \xCE\xB2", "Kaiser window beta. Shapes the Kaiser window of the spectrum analysis."},
    /* 144 referenceSPL */ {"Reference SPL (dB SPL)", "Reference SPL", "Reference sound pressure level of the listening setup."},
    /* 145 targetSPL */ {"Target SPL (dB SPL)", "Target SPL", "Target sound pressure level of the equal-loudness contour."},
    /* 146 contourWeight */ {"Contour weight (%)", "Contour weight", "Contour weight. Strength of the loudness contour."},
    /* 147 calibrationOffset */ {"Calibration offset (dB)", "Calibration offset", "Calibration offset between the digital level and the sound pressure level."},
    /* 148 targetLoudness */ {"Target loudness V1", "Target loudness", "Legacy target loudness."},
    /* 149 targetLoudnessV2 */ {"Target loudness (LUFS)", "Target loudness", "Target loudness in LUFS."},
    /* 150 targetTolerance */ {"Target tolerance (LU)", "Tolerance", "Tolerance around the target loudness in LU."},
    /* 151 lowLevelThreshold */ {"Low-level threshold (LUFS)", "Low-level threshold", "Low-level threshold. Level below which the low-level handling takes over."},
    /* 152 lowLevelKnee */ {"Low-level knee (dB)", "Low-level knee", "Width of the soft transition around the low-level threshold in decibels."},
    /* 153 sidechainThreshold */ {"Sidechain threshold (LUFS)", "Sidechain threshold", "Sidechain threshold. Level of the sidechain signal at which the sidechain mode acts."},
    /* 154 sidechainKnee */ {"Sidechain knee (dB)", "Sidechain knee", "Width of the soft transition around the sidechain threshold in decibels."},
    /* 155 detectorEQLowPassFreq */ {"Detector EQ low-pass frequency (Hz)", "Low-pass", "Cutoff frequency of the detector equalizer's low-pass filter."},
    /* 156 detectorEQMidBandFreq */ {"Detector EQ mid band frequency (Hz)", "Mid band", "Center frequency of the detector equalizer's mid band."},
    /* 157 detectorEQHighPassFreq */ {"Detector EQ high-pass frequency (Hz)", "High-pass", "Cutoff frequency of the detector equalizer's high-pass filter."},
    /* 158 detectorEQMidBandGain */ {"Detector EQ mid band gain (dB)", "Mid band gain", "Gain of the detector equalizer's mid band in decibels."},
    /* 159 detectorEQMidBandQ */ {"Detector EQ mid band Q", "Mid band Q", "Q of the detector equalizer's mid band."},
    /* 160 detectorEQTrim */ {"Detector EQ trim (dB)", "Trim", "Level trim of the detector equalizer in decibels."},
    /* 161 detectorEQMix */ {"Detector EQ mix (%)", "Mix", "Share of the equalized signal in the detector signal."},
    /* 162 EQWeight */ {"Equalizer weight", "EQ weight", "Equalizer weight. Scales the largest boost and cut of the equalizer bands."},
    /* 163 eqUtilLpFreq */ {"Equalizer low-pass frequency (Hz)", "Low-pass", "Cutoff frequency of the equalizer's low-pass filter."},
    /* 164 eqUtilHpFreq */ {"Equalizer high-pass frequency (Hz)", "High-pass", "Cutoff frequency of the equalizer's high-pass filter."},
    /* 165 eqUtilLpQ */ {"Equalizer low-pass Q", "Low-pass Q", "Q of the equalizer's low-pass filter."},
    /* 166 eqUtilHpQ */ {"Equalizer high-pass Q", "High-pass Q", "Q of the equalizer's high-pass filter."},
    /* 167 eqBand1Freq */ {"Equalizer band 1 frequency (Hz)", "Band 1", "Frequency of equalizer band 1."},
    /* 168 eqBand2Freq */ {"Equalizer band 2 frequency (Hz)", "Band 2", "Frequency of equalizer band 2."},
    /* 169 eqBand3Freq */ {"Equalizer band 3 frequency (Hz)", "Band 3", "Frequency of equalizer band 3."},
    /* 170 eqBand4Freq */ {"Equalizer band 4 frequency (Hz)", "Band 4", "Frequency of equalizer band 4."},
    /* 171 eqBand5Freq */ {"Equalizer band 5 frequency (Hz)", "Band 5", "Frequency of equalizer band 5."},
    /* 172 eqBand6Freq */ {"Equalizer band 6 frequency (Hz)", "Band 6", "Frequency of equalizer band 6."},
    /* 173 eqBand7Freq */ {"Equalizer band 7 frequency (Hz)", "Band 7", "Frequency of equalizer band 7."},
    /* 174 eqBand8Freq */ {"Equalizer band 8 frequency (Hz)", "Band 8", "Frequency of equalizer band 8."},
    /* 175 eqBand1Gain */ {"Equalizer band 1 gain (dB)", "Gain", "Gain of equalizer band 1 in decibels."},
    /* 176 eqBand2Gain */ {"Equalizer band 2 gain (dB)", "Gain", "Gain of equalizer band 2 in decibels."},
    /* 177 eqBand3Gain */ {"Equalizer band 3 gain (dB)", "Gain", "Gain of equalizer band 3 in decibels."},
    /* 178 eqBand4Gain */ {"Equalizer band 4 gain (dB)", "Gain", "Gain of equalizer band 4 in decibels."},
    /* 179 eqBand5Gain */ {"Equalizer band 5 gain (dB)", "Gain", "Gain of equalizer band 5 in decibels."},
    /* 180 eqBand6Gain */ {"Equalizer band 6 gain (dB)", "Gain", "Gain of equalizer band 6 in decibels."},
    /* 181 eqBand7Gain */ {"Equalizer band 7 gain (dB)", "Gain", "Gain of equalizer band 7 in decibels."},
    /* 182 eqBand8Gain */ {"Equalizer band 8 gain (dB)", "Gain", "Gain of equalizer band 8 in decibels."},
    /* 183 eqBand1Q */ {"Equalizer band 1 Q", "Q", "Q of equalizer band 1."},
    /* 184 eqBand2Q */ {"Equalizer band 2 Q", "Q", "Q of equalizer band 2."},
    /* 185 eqBand3Q */ {"Equalizer band 3 Q", "Q", "Q of equalizer band 3."},
    /* 186 eqBand4Q */ {"Equalizer band 4 Q", "Q", "Q of equalizer band 4."},
    /* 187 eqBand5Q */ {"Equalizer band 5 Q", "Q", "Q of equalizer band 5."},
    /* 188 eqBand6Q */ {"Equalizer band 6 Q", "Q", "Q of equalizer band 6."},
    /* 189 eqBand7Q */ {"Equalizer band 7 Q", "Q", "Q of equalizer band 7."},
    /* 190 eqBand8Q */ {"Equalizer band 8 Q", "Q", "Q of equalizer band 8."},
    /* 191 lookaheadPercent */ {"Look-ahead (%)", "Look-ahead", "Look-ahead as a percentage of the look-ahead budget."},
    /* 192 tailPercentile */ {"Tail percentile (%)", "Tail percentile", "Percentile of the loudness distribution that the tail guard works from."},
    /* 193 transientPercentile */ {"Transient percentile (%)", "Transient percentile", "Percentile of the loudness distribution that the transient guard works from."},
    /* 194 guardWindowMs */ {"Guard window (ms)", "Guard window", "Analysis window of the guard modes in milliseconds."},
    /* 195 tailSuppressionDb */ {"Tail suppression (dB)", "Tail suppression", "Suppression of the tail by the tail guard in decibels."},
    /* 196 gainChangeWrite */ {"Gain change write (dB)", "Gain change", "Gain change written to the host, in decibels."},
    /* 197 compensationGainDeltaDb */ {"Compensation gain delta (dB)", "Compensation gain", "Gain difference applied by the loudness compensation in decibels."},
    /* 198 compensationTargetLoudness */ {"Compensation target loudness (LUFS)", "Compensation target", "Target loudness of the loudness compensation."},
    /* 199 secondaryLoudness */ {"Secondary loudness (LUFS)", "Secondary loudness", "Secondary target loudness."},
    /* 200 secondaryTolerance */ {"Secondary tolerance (LU)", "Secondary tolerance", "Tolerance around the secondary target loudness in LU."},
    /* 201 programChangeProgram */ {"Program change program", "Program", "Program number of the program change."},
    /* 202 programChangeBankMSB */ {"Program change bank MSB", "Bank MSB", "Bank select MSB of the program change."},
    /* 203 programChangeBankLSB */ {"Program change bank LSB", "Bank LSB", "Bank select LSB of the program change."},
    /* 204 programChangeChannel */ {"Program change channel", "Channel", "MIDI channel of the program change."},
    /* 205 syncOffset */ {"Sync offset (dB)", "Sync offset", "Level offset between synchronized instances in decibels."},
    /* 206 syncAlignmentMs */ {"Sync alignment (ms)", "Sync alignment", "Time alignment between synchronized instances in milliseconds."},
}};

// Row n belongs to int parameter n. The number and key in front of each row are a comment that the
// compiler ignores, so they have to be kept right by hand. A row inserted in one place and another
// removed elsewhere leaves the length at 74 and the build passes, yet the rows between the two
// places describe the wrong parameters. A family may take up more than two rows: lowLevelType
// stands at 18, 19 and 20, and only the last of them has the plain name "Low-Level Type".
constexpr std::array<IntTexts, 74> intTexts {{
    /*  0 blockSizeUnits */ {"Blocksize Units", "Blocksize units. Determines whether the analysis block size is given in samples, time or beats."},
    /*  1 lookaheadBudgetUnits */ {"Look-ahead Budget Units", "Look-ahead budget units. Determines whether the look-ahead budget is given in samples, time or beats."},
    /*  2 historyLengthUnits */ {"History Time Units V1", "Legacy history time units."},
    /*  3 historyLengthUnitsV2 */ {"History Time Units", "History time units. Determines whether the history length is given in samples, seconds, minutes or beats."},
    /*  4 attackUnits */ {"Attack Units", "Attack units. Determines how the attack time is given."},
    /*  5 releaseUnits */ {"Release Units", "Release units. Determines how the release time is given."},
    /*  6 rateMode */ {"Rate Mode", "Rate mode. Determines whether attack and release follow a linear rate."},
    /*  7 lookaheadMode */ {"Look-ahead Mode V1", "Legacy look-ahead mode."},
    /*  8 lookaheadModeV2 */ {"Look-ahead Mode", "Look-ahead mode. Determines how the look-ahead window is evaluated."},
    /*  9 loudnessType */ {"Loudness Type V1", "Legacy loudness type."},
    /* 10 loudnessTypeV2 */ {"Loudness Type", "Loudness type. Determines the loudness measurement used for analysis and display."},
    /* 11 distributionType */ {"Distribution Type", "Distribution type. Determines the target loudness distribution."},
    /* 12 rasterType */ {"Raster Type", "Raster type. Determines what the spectrum raster shows."},
    /* 13 deltaFieldType */ {"Delta Field Type", "Delta field type. Determines the shape of the delta field of the visualizer."},
    /* 14 meterType */ {"Meter Type V1", "Legacy meter type."},
    /* 15 meterTypeV2 */ {"Meter Type", "Meter type. Determines the statistic shown by the meter."},
    /* 16 outputType */ {"Output Type", "Output type. Determines which signal is sent to the output."},
    /* 17 dynamicsType */ {"Dynamics Type", "Dynamics type. Determines how the source loudness is mapped to the target loudness."},
    /* 18 lowLevelType */ {"Low-Level Type V1", "Legacy low-level type."},
    /* 19 lowLevelTypeV2 */ {"Low-Level Type V2", "Legacy low-level type."},
    /* 20 lowLevelTypeV3 */ {"Low-Level Type", "Low-level type. Determines the handling of signals below the low-level threshold."},
    /* 21 layoutSourceMode */ {"Layout Source Mode", "Layout source mode. Determines how the source signal is laid out in the visualizer."},
    /* 22 layoutTargetMode */ {"Layout Target Mode", "Layout target mode. Determines how the target signal is laid out in the visualizer."},
    /* 23 layoutOutputMode */ {"Layout Output Mode", "Layout output mode. Determines how the output signal is laid out in the visualizer."},
    /* 24 adaptiveType */ {"Adaptive Type", "Adaptive type. Determines what the adaptive mode reacts to."},
    /* 25 ballisticsType */ {"Ballistics Type", "Ballistics type. Determines how gain changes are smoothed."},
    /* 26 limiterMode */ {"Limiter Mode", "Limiter mode. Determines the behavior of the limiter."},
    /* 27 distributionRangeType */ {"Distribution Range Type", "Distribution range type. Determines whether the distribution range is given as min and max or as loudness and range."},
    /* 28 attackBudgetUnits */ {"Attack Budget Units", "Attack budget units. Determines whether the attack budget is given in samples, time or beats."},
    /* 29 gateAttackMode */ {"Gate Attack Mode", "Gate attack mode. Determines how the attack time of the gate is set."},
    /* 30 gateReleaseMode */ {"Gate Release Mode", "Gate release mode. Determines how the release time of the gate is set."},
    /* 31 fftWindowSize */ {"FFT Window Size", "FFT window size. Determines the length of the spectrum analysis window."},
    /* 32 fftWindowType */ {"FFT Window Type", "FFT window type. Determines the window function of the spectrum analysis."},
    /* 33 fftScaleTypeV2 */ {"FFT Scale Type", "FFT scale type. Determines the frequency scale of the spectrum display."},
    /* 34 channelMode */ {"Channel Mode", "Channel mode. Determines whether the channels are shown linked or one at a time."},
    /* 35 channelIndex */ {"Channel Index", "Channel index. Determines the index of the channel to visualize."},
    /* 36 rasterOrientation */ {"Raster Orientation", "Raster orientation. Determines the direction in which the spectrum raster runs."},
    /* 37 loudnessContourType */ {"Loudness Contour Type", "Loudness contour type. Determines the weighting contour used for loudness."},
    /* 38 IIRContourType */ {"IIR Contour Type V1", "Legacy IIR contour type."},
    /* 39 IIRContourTypeV2 */ {"IIR Contour Type", "IIR contour type. Determines the type of IIR filter used for loudness contour."},
    /* 40 SPLContourType */ {"SPL Contour Type", "SPL contour type. Determines the equal-loudness contour used at the target SPL."},
    /* 41 phaseMode */ {"Phase Mode", "Phase mode. Determines whether the contour filters are minimum phase or linear phase."},
    /* 42 calibrationSignalType */ {"Calibration Signal Type V1", "Legacy calibration signal type."},
    /* 43 calibrationSignalTypeV2 */ {"Calibration Signal Type", "Calibration signal type. Determines the signal played for calibration."},
    /* 44 trueGainMode */ {"TrueGain Mode V1", "Legacy true gain mode."},
    /* 45 trueGainModeV2 */ {"TrueGain Mode", "True gain mode. Determines how the true gain control works."},
    /* 46 gainChangeWriteMode */ {"Gain Change Write Mode", "Gain change write mode. Determines how gain changes are written to the host."},
    /* 47 toleranceMode */ {"Tolerance Mode", "Tolerance mode. Determines how the target tolerance is applied."},
    /* 48 sidechainMode */ {"Sidechain Mode V1", "Legacy sidechain mode."},
    /* 49 sidechainModeV2 */ {"Sidechain Mode", "Sidechain mode. Determines how the sidechain signal controls the processing."},
    /* 50 detectorEQLowPassSlope */ {"Detector EQ Low-Pass Slope", "Detector EQ low-pass slope. Determines the steepness of the detector equalizer's low-pass filter."},
    /* 51 detectorEQMidBandShape */ {"Detector EQ Mid Band Shape", "Detector EQ mid band shape. Determines the filter shape of the detector equalizer's mid band."},
    /* 52 detectorEQHighPassSlope */ {"Detector EQ High-Pass Slope", "Detector EQ high-pass slope. Determines the steepness of the detector equalizer's high-pass filter."},
    /* 53 detectorEQMonitorMode */ {"Detector EQ Monitor Mode", "Detector EQ monitor mode. Determines which signal of the detector equalizer is monitored."},
    /* 54 eqUtilLpSlope */ {"Equalizer Low-Pass Slope", "Equalizer low-pass slope. Determines the steepness of the equalizer's low-pass filter."},
    /* 55 eqUtilHpSlope */ {"Equalizer High-Pass Slope", "Equalizer high-pass slope. Determines the steepness of the equalizer's high-pass filter."},
    /* 56 eqBand1Type */ {"Equalizer Band 1 Type", "Equalizer band 1 type. Determines the filter shape of band 1."},
    /* 57 eqBand2Type */ {"Equalizer Band 2 Type", "Equalizer band 2 type. Determines the filter shape of band 2."},
    /* 58 eqBand3Type */ {"Equalizer Band 3 Type", "Equalizer band 3 type. Determines the filter shape of band 3."},
    /* 59 eqBand4Type */ {"Equalizer Band 4 Type", "Equalizer band 4 type. Determines the filter shape of band 4."},
    /* 60 eqBand5Type */ {"Equalizer Band 5 Type", "Equalizer band 5 type. Determines the filter shape of band 5."},
    /* 61 eqBand6Type */ {"Equalizer Band 6 Type", "Equalizer band 6 type. Determines the filter shape of band 6."},
    /* 62 eqBand7Type */ {"Equalizer Band 7 Type", "Equalizer band 7 type. Determines the filter shape of band 7."},
    /* 63 eqBand8Type */ {"Equalizer Band 8 Type", "Equalizer band 8 type. Determines the filter shape of band 8."},
    /* 64 responseMode */ {"Response Mode", "Response mode. Determines whether the response is set automatically or manually."},
    /* 65 timingMode */ {"Timing Mode V1", "Legacy timing mode."},
    /* 66 timingModeV2 */ {"Timing Mode V2", "Legacy timing mode."},
    /* 67 timingModeV3 */ {"Timing Mode", "Timing mode. Determines the loudness window that sets the timing."},
    /* 68 guardMode */ {"Guard Mode", "Guard mode. Determines which parts of the signal the guard protects."},
    /* 69 fftScaleType */ {"FFT Scale Type V1", "Legacy FFT scale type."},
    /* 70 compensationMode */ {"Compensation Mode", "Compensation mode. Determines the loudness measure that the compensation follows."},
    /* 71 optimizerCompensationMode */ {"Compensation", "Optimizer compensation mode. Determines the compensation used by the optimizer."},
    /* 72 syncMode */ {"Relationship", "Sync mode. Determines how the levels of synchronized instances relate."},
    /* 73 syncThresholdMode */ {"Threshold Mode", "Sync threshold mode. Determines which signals the sync threshold applies to."},
}};

// Rows 22 to 30 form a block of three by three: enable, fill and show, each for source, target and
// output. Fill for the target is thus 22 + 3 + 1 = 26. Their labels are single words like "fill"
// and "show" that make sense only beside their group, so use the name where a switch stands alone.
// The reset to defaults treats the block as one index range, so another bool must not be placed
// inside it.
constexpr std::array<BoolTexts, 87> boolTexts {{
    /*  0 sidechain */ {"Sidechain", "Sidechain", "Sidechain enable/disable"},
    /*  1 bypass */ {"Bypass", "Bypass", "Bypass enable/disable"},
    /*  2 delayCompensation */ {"Delay Compensation", "Delay compensation", "Delay compensation enable/disable"},
    /*  3 deltaField */ {"Delta Field", "Delta field", "Delta field enable/disable"},
    /*  4 histogramHold */ {"Histogram Hold", "Histogram hold", "Histogram hold enable/disable"},
    /*  5 rangeAuto */ {"Auto Range", "Auto range", "Auto range. If enabled, display ranges follow the measured levels."},
    /*  6 rangePerPanel */ {"Range Per Panel", "Range per panel", "Range per panel. If enabled, each panel keeps its own display range."},
    /*  7 preferDark */ {"Dark Mode", "Dark mode", "Dark mode enable/disable"},
    /*  8 miniMode */ {"Mini Mode", "Mini mode", "Mini mode enable/disable"},
    /*  9 breath */ {"Breath", "Breath", "Breath enable/disable"},
    /* 10 showThresholds */ {"Show Thresholds", "Show thresholds", "Show thresholds. If enabled, visualizations will include threshold lines."},
    /* 11 showMeter */ {"Show Meter", "Show meter", "Show meter enable/disable"},
    /* 12 showTransfer */ {"Show Transfer", "Show transfer", "Show transfer curve. If enabled, visualizations will include the transfer curve."},
    /* 13 showContour */ {"Show Contour", "Show contour", "Show contour. If enabled, visualizations will include the loudness contour."},
    /* 14 showStats */ {"Show Stats", "Show stats", "Show statistics. If enabled, visualizations will include statistics."},
    /* 15 showAxis */ {"Show Axis", "Show axis", "Show axis labels. If enabled, visualizations will include axis labels."},
    /* 16 showAxisLines */ {"Show Axis Lines", "Show axis lines", "Show axis lines. If enabled, visualizations will include axis lines."},
    /* 17 showAltAxis */ {"Show Alt Axis", "Show alt axis", "Show alternate axis labels. If enabled, visualizations will include labels on the alternate axis."},
    /* 18 showAltAxisLines */ {"Show Alt Axis Lines", "Show alt axis lines", "Show alternate axis lines. If enabled, visualizations will include lines on the alternate axis."},
    /* 19 showPeakMeter */ {"Show Peak Meter", "Show peak meter", "Show peak meter enable/disable"},
    /* 20 showParamContext */ {"Show Param Context", "Show parameter context", "Show parameter context. If enabled, changed parameters are shown with their context."},
    /* 21 vibeCheck */ {"Vibe Check", "Vibe check", "Vibe check enable/disable"},
    /* 22 snapshotEnableSrc */ {"Enable Source Snapshot", "source", "Source snapshot enable/disable"},
    /* 23 snapshotEnableTrg */ {"Enable Target Snapshot", "target", "Target snapshot enable/disable"},
    /* 24 snapshotEnableOut */ {"Enable Output Snapshot", "output", "Output snapshot enable/disable"},
    /* 25 snapshotFillSrc */ {"Fill Source Snapshot", "fill", "Source snapshot fill enable/disable"},
    /* 26 snapshotFillTrg */ {"Fill Target Snapshot", "fill", "Target snapshot fill enable/disable"},
    /* 27 snapshotFillOut */ {"Fill Output Snapshot", "fill", "Output snapshot fill enable/disable"},
    /* 28 snapshotShowSrc */ {"Show Source Snapshot", "show", "Source snapshot display enable/disable"},
    /* 29 snapshotShowTrg */ {"Show Target Snapshot", "show", "Target snapshot display enable/disable"},
    /* 30 snapshotShowOut */ {"Show Output Snapshot", "show", "Output snapshot display enable/disable"},
    /* 31 learnSource */ {"Learn Source", "Learn source", "Learn source. If enabled, the source range is learned from the input."},
    /* 32 learnTarget */ {"Learn Target", "Learn target", "Learn target. If enabled, the target range is learned from the input."},
    /* 33 hostBPM */ {"Host BPM", "Host BPM", "Host BPM. If enabled, the tempo follows the host."},
    /* 34 milkMode */ {"Milk Mode", "Milk mode", "Milk mode enable/disable"},
    /* 35 adaptiveStartup */ {"Adaptive Startup", "Adaptive startup", "Adaptive startup enable/disable"},
    /* 36 adaptiveEdges */ {"Adaptive Edges", "Adaptive edges", "Adaptive edges enable/disable"},
    /* 37 liveMonitoring */ {"Live Monitoring", "Live monitoring", "Live monitoring. If enabled, the input is analyzed while the editor is closed."},
    /* 38 resetOnPlay */ {"Reset on Play", "Reset on play", "Reset on play. If enabled, measurements are reset when host playback starts."},
    /* 39 playbackLoop */ {"Playback Loop", "Playback loop", "Playback loop enable/disable"},
    /* 40 timingLowLatency */ {"Timing Low Latency", "LL", "Low-latency timing. If enabled, timing uses the selected loudness window with no real look-ahead budget."},
    /* 41 channelLink */ {"Channel-Link", "Channel link", "Channel-link enable/disable"},
    /* 42 channelLinkMomentary */ {"Channel-Link (Momentary)", "Momentary link", "Channel-link of Momentary enable/disable"},
    /* 43 channelLinkShortTerm */ {"Channel-Link (Short Term)", "Short term link", "Channel-link of Short term enable/disable"},
    /* 44 channelLinkRMS */ {"Channel-Link (RMS)", "RMS link", "Channel-link of RMS enable/disable"},
    /* 45 channelLinkTruePeak */ {"Channel-Link (True Peak)", "True Peak link", "Channel-link of True Peak enable/disable"},
    /* 46 channelLinkPeak */ {"Channel-Link (Peak)", "Peak link", "Channel-link of Peak enable/disable"},
    /* 47 channelLinkIntegrated */ {"Channel-Link (Integrated)", "Integrated link", "Channel-link of Integrated enable/disable"},
    /* 48 thresholdLinkMomentary */ {"Threshold-Link (Momentary)", "Momentary threshold link", "Threshold-link of Momentary enable/disable"},
    /* 49 thresholdLinkShortTerm */ {"Threshold-Link (Short Term)", "Short term threshold link", "Threshold-link of Short term enable/disable"},
    /* 50 thresholdLinkRMS */ {"Threshold-Link (RMS)", "RMS threshold link", "Threshold-link of RMS enable/disable"},
    /* 51 thresholdLinkTruePeak */ {"Threshold-Link (True Peak)", "True Peak threshold link", "Threshold-link of True Peak enable/disable"},
    /* 52 thresholdLinkPeak */ {"Threshold-Link (Peak)", "Peak threshold link", "Threshold-link of Peak enable/disable"},
    /* 53 thresholdLinkIntegrated */ {"Threshold-Link (Integrated)", "Integrated threshold link", "Threshold-link of Integrated enable/disable"},
    /* 54 enableMomentary */ {"Enable Momentary", "Momentary", "Momentary meter enable/disable"},
    /* 55 enableShortTerm */ {"Enable Short Term", "Short term", "Short term meter enable/disable"},
    /* 56 enableRMS */ {"Enable RMS", "RMS", "RMS meter enable/disable"},
    /* 57 enableTruePeak */ {"Enable True Peak", "True Peak", "True Peak meter enable/disable"},
    /* 58 enablePeak */ {"Enable Peak", "Peak", "Peak meter enable/disable"},
    /* 59 enableIntegrated */ {"Enable Integrated", "Integrated", "Integrated meter enable/disable"},
    /* 60 enableGainCorrection */ {"Enable Gain Correction", "Gain correction", "Gain correction enable/disable"},
    /* 61 enableMakeupGain */ {"Enable Makeup Gain", "Makeup gain", "Makeup gain enable/disable"},
    /* 62 applyGain */ {"Apply Gain", "Apply gain", "Apply gain enable/disable"},
    /* 63 thresholdLink */ {"Threshold-Link", "Threshold link", "Threshold-link enable/disable"},
    /* 64 analyzeAll */ {"Analyze All", "Analyze all", "Analyze all enable/disable"},
    /* 65 playCalibrationSignal */ {"Play Calibration Signal", "Play calibration signal", "Play calibration signal enable/disable"},
    /* 66 adaptiveSPL */ {"Adaptive SPL", "Adaptive SPL", "Adaptive SPL enable/disable"},
    /* 67 barMode */ {"Bar Mode", "Bar mode", "Bar mode enable/disable"},
    /* 68 detectorEQLowPassEnabled */ {"Detector EQ Low-Pass Enabled", "", "Detector EQ low-pass enable/disable"},
    /* 69 detectorEQMidBandEnabled */ {"Detector EQ Mid Band Enabled", "", "Detector EQ mid band enable/disable"},
    /* 70 detectorEQHighPassEnabled */ {"Detector EQ High-Pass Enabled", "", "Detector EQ high-pass enable/disable"},
    /* 71 eqUtilLpEnabled */ {"Equalizer Low-Pass Enabled", "", "Equalizer low-pass enable/disable"},
    /* 72 eqUtilHpEnabled */ {"Equalizer High-Pass Enabled", "", "Equalizer high-pass enable/disable"},
    /* 73 eqAdaptiveQ */ {"Equalizer Adaptive Q", "Adaptive Q", "Adaptive Q. If enabled, the Q of the equalizer bands follows their gain."},
    /* 74 eqBand1Enabled */ {"Equalizer Band 1 Enabled", "", "Equalizer band 1 enable/disable"},
    /* 75 eqBand2Enabled */ {"Equalizer Band 2 Enabled", "", "Equalizer band 2 enable/disable"},
    /* 76 eqBand3Enabled */ {"Equalizer Band 3 Enabled", "", "Equalizer band 3 enable/disable"},
    /* 77 eqBand4Enabled */ {"Equalizer Band 4 Enabled", "", "Equalizer band 4 enable/disable"},
    /* 78 eqBand5Enabled */ {"Equalizer Band 5 Enabled", "", "Equalizer band 5 enable/disable"},
    /* 79 eqBand6Enabled */ {"Equalizer Band 6 Enabled", "", "Equalizer band 6 enable/disable"},
    /* 80 eqBand7Enabled */ {"Equalizer Band 7 Enabled", "", "Equalizer band 7 enable/disable"},
    /* 81 eqBand8Enabled */ {"Equalizer Band 8 Enabled", "", "Equalizer band 8 enable/disable"},
    /* 82 showDetectorEQ */ {"Show Detector EQ", "Show detector EQ", "Show detector EQ enable/disable"},
    /* 83 showHistoryPeak */ {"Show History Peak", "Show history peak", "Show history peak enable/disable"},
    /* 84 showSpectrumPeak */ {"Show Spectrum Peak", "Show spectrum peak", "Show spectrum peak enable/disable"},
    /* 85 showCompanion */ {"Show Companion", "Show companion", "Show companion enable/disable"},
    /* 86 compensationLearn */ {"Compensation Learn", "Compensation learn", "Compensation learn. If enabled, the compensation gain is learned from the input."},
}};
// clang-format on

static_assert(floatTexts.size() == PluginParameterState::numFloats);
// The key tables are held to the same constants, so the keys and the texts of a bank must have the
// same declared length, 74 for the ints. What is compared is the length in the array's type. Rows
// left out at the end are still counted by size() and would hold null pointers, so after raising
// the number, check that the last row is filled and that its leading comment shows the length
// minus one.
static_assert(intTexts.size() == PluginParameterState::numInts);
// A new bool touches several places that have to agree: numBools, the length and contents of the
// key table, the length and contents of this table, and one of the two default lists if a reset is
// to set it. Forgetting a length stops the build here or at the matching check of the keys.
// Forgetting the default list does not, because those lists are not compared with the bank size.
static_assert(boolTexts.size() == PluginParameterState::numBools);

// The one place where an index is checked against a text table. The row type and the length N are
// both deduced from the array passed in, so the same code serves 207, 74 and 87 rows and follows a
// table that grows. A null result means that the index lies outside the table, and each of the two
// helpers below turns that into its own fallback, so no getter has to deal with a null row.
template <typename Row, size_t N>
const Row* rowOf(const std::array<Row, N>& table, int index) noexcept
{
    // The sign is tested first, so the cast to size_t sees only values from 0 up, and the
    // comparison with N is between two unsigned numbers. For the int table N is 74: index 73
    // yields the address of the last row, while 74 and -1 yield nullptr. Using index <= N would
    // let 74 through and read one row past the end. The address points into the constant table
    // itself, so nothing is copied.
    return (index >= 0 && (size_t) index < N) ? &table[(size_t) index] : nullptr;
}

// Names and the int and bool descriptions read index 0's text outside the bank; labels and the
// float descriptions read the empty string.
template <typename Row, size_t N>
const Row& rowOrFirst(const std::array<Row, N>& table, int index) noexcept
{
    // Returns a whole row, and the getter picks the field from it. Since the result is a
    // reference, the caller can read the field at once without a null check, which is what lets
    // the getters below be a single expression.
    const Row* row = rowOf(table, index);
    // Row 0 stands in for a bad index, so the table must have at least one row, which the three
    // tables here do. The result gives no sign that the fallback was used: a request for float 500
    // and a request for float 0 both end at the row of blockSize. Code that loops over a bank
    // therefore needs its own end condition and cannot wait for a special return value.
    return row != nullptr ? *row : table[0];
}

// Reads one column of one row, with the column given as a pointer to a member, so labels and
// descriptions can share the code. Row is deduced from the table and from the member pointer, and
// the two must agree, so a column of IntTexts together with floatTexts does not compile. BoolTexts
// and FloatTexts are the same type, however, so the compiler cannot notice when the table of one
// bank is passed in a getter of the other.
template <typename Row, size_t N>
const char* textOrEmpty(const std::array<Row, N>& table, int index, const char* Row::*text) noexcept
{
    // Goes through rowOf and not rowOrFirst, because here a bad index must not pick up the text of
    // row 0. A control with a wrong label would look right, while a control without one stands
    // out.
    const Row* row = rowOf(table, index);
    // The operator ->* applies the chosen column to the row that was found: with index 9 and the
    // label column the float table gives "Limiter look-ahead". For a bad index the result is a
    // string literal and not a null pointer, so the caller can measure or copy it without a test.
    // Both branches yield pointers to static text, which the caller must not free and which stay
    // valid as long as the module is loaded.
    return row != nullptr ? row->*text : "";
}
} // namespace

// The index is the one getFloatKey takes, from 0 to 206. Display names may be reworded without
// harm to the keys, so anything that has to be found again later should be stored under the key
// and not under this text.
const char* PluginParams::getFloatName(int index)
{
    // Index 39 gives "Look-ahead (ms)", the current parameter, and 38 gives "Lookahead V1 (ms)",
    // the one it replaced. Index -1 or 207 gives "Blocksize (samples)" from row 0.
    return rowOrFirst(floatTexts, index).name;
}

// Meant for the space next to a control, where the unit or the part of a fraction is clear from
// the surroundings. Floats 17, 18 and 19 all give "Attack time" for samples, milliseconds and
// beats, so a list built from labels alone would show the same entry three times.
const char* PluginParams::getFloatLabel(int index)
{
    // Index 8 gives "Dither" where the name is "Dither strength". An index of 207 gives an empty
    // text and not "Blocksize", so the fallback differs from that of getFloatName for the same bad
    // index. Code that shows name and label together should check the index first, or it would
    // pair the name of row 0 with no label.
    return textOrEmpty(floatTexts, index, &FloatTexts::label);
}

// Follows the label getter in its treatment of a bad index, not the name getter. It also differs
// from getIntDescription and getBoolDescription, which fall back to row 0, so the three
// description getters cannot be swapped for one another where an index may be out of range.
const char* PluginParams::getFloatDescription(int index)
{
    // Index 104 gives "Duration of the RMS window in milliseconds." The column is the only
    // difference from the call in getFloatLabel. Passing &FloatTexts::label here by mistake would
    // compile and show the short label as a tooltip, so check the column when copying one of these
    // getters.
    return textOrEmpty(floatTexts, index, &FloatTexts::description);
}

// Expects an index of the int bank, 0 to 73. A float index passed by mistake is not noticed while
// it is below 74: 12 means historyLength among the floats but "Raster Type" here.
const char* PluginParams::getIntName(int index)
{
    // Index 10 gives "Loudness Type" and 9 gives "Loudness Type V1". Index 74, one past the end,
    // gives "Blocksize Units".
    return rowOrFirst(intTexts, index).name;
}

// Uses the same fallback as getIntName, so for a bad index the name and the description at least
// belong to the same parameter, blockSizeUnits. A tooltip built from both is then consistent in
// itself although it describes another control, which makes a wrong index hard to spot on screen.
const char* PluginParams::getIntDescription(int index)
{
    // Index 32 gives "FFT window type. Determines the window function of the spectrum analysis."
    // The field is read directly from the returned row, as the reference is valid for any index.
    return rowOrFirst(intTexts, index).description;
}

// Expects an index of the bool bank, 0 to 86. Names spell out what the short labels leave open:
// 25, 26 and 27 are "Fill Source Snapshot", "Fill Target Snapshot" and "Fill Output Snapshot",
// while the label of each is "fill".
const char* PluginParams::getBoolName(int index)
{
    // Index 33 gives "Host BPM". Index 87, one past the end, gives "Sidechain", the name of row 0.
    return rowOrFirst(boolTexts, index).name;
}

// Bools have labels like the floats, and a bad index is handled the same way as there, with an
// empty text. Wording can differ a good deal from the name: row 40 is labelled "LL" but named
// "Timing Low Latency", so a search box or a list should go by the name.
const char* PluginParams::getBoolLabel(int index)
{
    // &BoolTexts::label and &FloatTexts::label are the same member, since one type is an alias of
    // the other. The table argument alone decides which bank is read, so it is the part to check
    // when this line is copied.
    return textOrEmpty(boolTexts, index, &BoolTexts::label);
}

// Pairs with getBoolName in its fallback and not with getBoolLabel. For index 87 the name and this
// text both come from the sidechain row, while the label is empty.
const char* PluginParams::getBoolDescription(int index)
{
    // Index 33 gives "Host BPM. If enabled, the tempo follows the host." Many other rows only
    // repeat the name with "enable/disable", so this text does not explain each switch, and a row
    // whose behaviour needs explaining should use the longer "If enabled" form.
    return rowOrFirst(boolTexts, index).description;
}
