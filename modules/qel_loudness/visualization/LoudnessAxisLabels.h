#pragma once

#include "qel_common/fft/PluginFrequencyScale.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>
#include <vector>

// What the axis strips and the text groups of the display's 2D layer show and where: label
// values and their positions on a level or frequency axis, the label texts, and the placement of
// text blocks (messages and hover texts). Plain functions of numbers; the 2D layer measures the
// texts with its font and draws them. [render thread; pure]
namespace LoudnessAxisLabels
{
struct Label
{
    float value = 0.0f;    // dB or Hz
    float position = 0.0f; // 0 .. 1 along the axis, from its start (left, or bottom)
    bool major = false;    // carries a text (minor values get grid lines only)
};

// The range a level axis places its labels in: (lo - d, max (hi + d, lo - d)), d = 10 % of the
// width, so that the extremes do not sit on the panel's edges.
juce::Range<float> paddedLevelRange(float lo, float hi) noexcept;

// The labels of a level axis showing (lo, hi) dB with the given step: every multiple of the step
// from the range rounded out to 0.01 dB, at its position in the padded range; values outside the
// padded range are left out. Nothing for an empty or non-finite range or step.
void levelLabels(float lo, float hi, float step, std::vector<Label>& labels);

// The labels of a frequency axis over range (at least 10 Hz at the low end) on a scale of
// int "fftScaleTypeV2": linear every 1 kHz (major every 5 kHz), log10 the digits of each decade
// (major at 1 x 10^n past the first decade), notes every C (all major), mel every 250 mel (major
// every 500).
void frequencyLabels(PluginFrequencyRange range, int scaleType, std::vector<Label>& labels);

// Which major labels a bottom axis draws: one that fits inside the label area (or sits at
// either end of the axis) and does not run into the label drawn before it. Labels are offered
// from left to right. (Octaves on a narrow panel, or mel labels, would otherwise overprint.)
class BottomLabelSpacer
{
public:
    explicit BottomLabelSpacer(juce::Rectangle<float> labelArea) : area(labelArea) {}
    // boxWidth: the text's width + 6; position: 0 .. 1 along the axis.
    bool admit(float x, float boxWidth, float position) noexcept;

private:
    juce::Rectangle<float> area;
    float lastRight = -std::numeric_limits<float>::infinity();
};

// Which labels a side axis draws, offered from the bottom up (rising values): one whose row
// would touch the label drawn below it is left out. The label step keeps them a row apart;
// only an axis shorter than three rows for more than 48 dB a label needs this.
class SideLabelSpacer
{
public:
    // y: the label's centre (component units, from the top); rowHeight: the label's row.
    bool admit(float y, float rowHeight) noexcept;

private:
    float lastTop = std::numeric_limits<float>::infinity();
};

// The text of a major label: level " 1.00 " (bottom axis) / " -    1.00 " (side axis), notes
// " C4 ", frequencies " 500 Hz " / " 2 kHz " (side axis with a leading " - ").
juce::String labelText(bool level, bool horizontal, int scaleType, float value);

// A text block: its box (component coordinates) and the width the next block of the same anchor
// steps by. A block at a non-finite point is not drawn (box empty, drawn false).
struct TextBlock
{
    juce::Rectangle<float> box;
    float anchorWidth = 0.0f;
    bool drawn = false;
};

struct TextBlockRequest
{
    juce::Rectangle<float> area; // the layer's text area
    int lineCount = 1;
    float widestLine = 0.0f; // the widest line's width in the font
    float fontHeight = 13.0f;
    int anchor = 0; // 0 .. 10: where (x, y) sits on the block (see the .cpp)
    bool background = false;
    float x = 0.0f, y = 0.0f;
    bool clamp = false;           // keep the box inside the area
    juce::Rectangle<float> avoid; // anchor 10: a rectangle the box moves off (empty: none)
    // Anchor 10: boxes already drawn (the message groups) that the box must not cover either.
    const juce::Rectangle<float>* drawnBoxes = nullptr;
    int drawnBoxCount = 0;
};

// Places one block. With anchor 10 and a rectangle to avoid, the box is moved right, left, below
// or above it (12 pixels clear) when it would cover it, whichever candidate is free and nearest;
// when none is free, the one overlapping least. Boxes already drawn count as covered too, so a
// hover text never hides a message.
TextBlock placeTextBlock(const TextBlockRequest& request) noexcept;

// The hover text of a histogram bucket: "<type>: [lo, hi) = <level> dB @ <note>", the bounds in
// Hz, or kHz from 1 kHz up, with as many decimals as make them differ (1 for kHz, 0 for Hz at
// least, 6 at most); the level only when finite, the note only for a centre frequency above 0.
// channelName (may be empty) is put in front.
juce::String bucketHoverText(const juce::String& typeName, float lowHz, float highHz, float centreHz, float levelDb,
                             const juce::String& channelName);

// The hover text of a transfer-function bucket: "transfer function: <input><unit> => <output><unit>",
// both levels with 2 decimals; unit as the loudness type spells it (" LUFS", " dBFS" ...).
juce::String transferHoverText(float inputDb, float outputDb, const juce::String& unit);

// Note name and octave of a MIDI note number ("C4" for 60, "Db-1" for 1).
juce::String noteName(int note);
} // namespace LoudnessAxisLabels
