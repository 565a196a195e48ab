#pragma once

#include "qel_loudness/pages/LoudnessGuiTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class Loudness;
class PluginAudioParameterState;
class PluginGuiParameterComponents;

// Controls of the main content that the feature rows place but do not own (the toolbar and the
// range sliders make them). A null pointer leaves an empty item of the same size.
struct LoudnessFeatureControls
{
    juce::Component* sourceRangeComboBox = nullptr;
    juce::Component* targetRangeComboBox = nullptr;
    // Two-thumb range components of the side columns and the range rows.
    juce::Component* sourcePercentileRange = nullptr;
    juce::Component* distributionRange = nullptr;
    juce::Component* sourceLufsRange = nullptr;
    juce::Component* sourceDbfsRange = nullptr;
    juce::Component* targetLufsRange = nullptr;
    juce::Component* targetDbfsRange = nullptr;
    // Range-preset boxes of the reference and target SPL.
    juce::Component* referenceSplComboBox = nullptr;
    juce::Component* targetSplComboBox = nullptr;
    // The loudness-window page's own controls (the product never makes them): the meter-kind box
    // (items 1-6 for the six kinds), the link toggle, the low-latency button and the Normal,
    // Bypass and Delta output buttons.
    juce::ComboBox* meterKindComboBox = nullptr;
    juce::Button* linkToggle = nullptr;
    juce::Button* lowLatencyButton = nullptr;
    std::array<juce::Button*, 3> outputTypeButtons{};
    // The "Reset meters" action of the main content (meters and the display's held peaks); the
    // engine's meter reset alone when not given.
    std::function<void()> resetMeters;
    // Opens the slider and its caption as a popup anchored at target (the window-duration buttons).
    std::function<void(juce::Slider& slider, juce::Label& caption, const juce::String& suffix, juce::Component* target)>
        showSliderPopup;
};

// The rows, sections and side columns of the optional features (contour and limiter modes, the
// compensation button, dynamics, look-ahead, limiter, statistics, window durations and ranges).
// The product builds those features switched off, and none of its pages places these rows; the
// builders are kept complete so that a product with the features only has to call them.
//
// Like the rows of the shown pages, every builder takes fresh boxes from the tab's layout stack
// and decides texts, suffixes and enabled states from the parameters at build time; buttons keep
// their identity in the main content's component manager and get their actions again per build.
//
// [message thread]
class LoudnessFeatureRows
{
public:
    // bridge (may be null) gives the host ranges and defaults of the parameters.
    LoudnessFeatureRows(LoudnessGuiTab& tab, PluginGuiParameterComponents& controls, Loudness& engine,
                        const PluginAudioParameterState* bridge);
    ~LoudnessFeatureRows();

    void setControls(const LoudnessFeatureControls& newControls) { owned = newControls; }

    // ---- Rules of the mode buttons, as plain functions ----
    // Contour modes need an optimisation state below 3 and a LUFS loudness type.
    static bool isContourModeAvailable(int optimizationState, int loudnessType);
    // The next contour type in 0..4 (wrapping); a value outside gives 0, or 4 in reverse.
    static int stepContourType(int current, bool reverse);
    // "LUFS" for 0, "ECMA-418" for 1, the choice text of "IIRContourTypeV2" otherwise.
    static juce::String getContourModeText(int contourType);
    // Left clicks cycle off -> Peak -> True Peak -> off; right clicks the other way.
    static int stepLimiterMode(int current, bool reverse);
    // "True Peak" (1), "Peak" (2), else "OFF".
    static juce::String getLimiterModeText(int limiterMode);

    // ---- The compensation action button (Learn / Lock / Reset) ----
    // A stored delta of exactly 0 or below 0.01 dB in magnitude counts as none.
    static bool isCompensationNearZero(float storedDb);
    static juce::String getCompensationActionText(bool learning, float storedDb);
    static juce::String getCompensationActionTooltip(bool learning, float storedDb);
    static juce::String getCompensationDescription();
    // Lock while learning, reset a stored delta, else start learning (undoable writes).
    void runCompensationAction();
    // Text, tooltip and properties from the parameters; the click runs the action and sets the
    // button up again.
    void syncCompensationActionButton(juce::TextButton& button);

    // ---- Mode buttons and their sections ----
    juce::FlexBox& getRowContourMode();
    juce::FlexBox& getSectionContourMode();
    juce::FlexBox& getRowLimiterMode();
    juce::FlexBox& getSectionLimiterMode();

    // ---- Column sections of captioned sliders ----
    juce::FlexBox& getSectionRates();
    juce::FlexBox& getSectionLookahead();
    juce::FlexBox& getSectionKnee();
    juce::FlexBox& getSectionSkew();
    juce::FlexBox& getSectionDryWet();
    juce::FlexBox& getSectionGainSlider(int floatIndex);
    juce::FlexBox& getSectionAttackReleaseTime(bool attack);

    // ---- Captioned rows ----
    juce::FlexBox& getRowContourWeight();
    juce::FlexBox& getRowAttackRelease();
    juce::FlexBox& getRowOutputGain();
    juce::FlexBox& getRowLookahead();
    juce::FlexBox& getRowSplOffsetRange();
    juce::FlexBox& getRowLimiterThreshold();
    juce::FlexBox& getRowLimiterCeiling();
    juce::FlexBox& getRowLimiterLookahead();
    juce::FlexBox& getRowDither();

    // ---- Statistics ----
    juce::FlexBox& getRowStatistics();
    juce::FlexBox& getSectionStatisticsOverlay();

    // ---- Loudness type, window and integrated reset ----
    // The meter-kind box, the contour box (withContour, LUFS types, optimiser at most 2), the link
    // toggle, the window-duration button of the kind and, for Integrated, the reset button.
    juce::FlexBox& getRowLoudnessType(bool withContour);
    juce::FlexBox& getSectionLoudnessType();
    juce::FlexBox& getSectionLoudnessTypeRow();
    // The "<reset>" button (resets the meters), enabled only while the optimiser is idle.
    void setupIntegratedResetButton(juce::FlexBox& box, const char* name, bool enabled);
    // The reset button for Integrated, else the button's placeholder with keepSpace.
    void addWindowRowEnd(juce::FlexBox& box, int kind, bool enabled, bool keepSpace);
    void syncLowLatencyButton(juce::Button& button, bool state);
    // Writes "outputType" (undoable) and lights the matching output button.
    void setOutputType(int type);
    void syncModeButtons(int type);
    // With a host parameter for "lookaheadMsV2": its range, suffix " ms", enabled only with a
    // look-ahead budget and a look-ahead mode; nothing otherwise.
    void refreshLookaheadSlider();
    juce::FlexBox& getRowAdaptiveGeneral();
    juce::FlexBox& getRowAdaptiveThreshold();
    juce::FlexBox& getSectionAdaptive();

    // ---- Window durations ----
    // Kinds 0 momentary, 1 short term, 2 RMS get the "<timer>" button (short term and RMS share
    // one) after a 5-px gap, enabled only while the optimiser is idle whatever enabled says; other
    // kinds leave the same space with keepSpace, else nothing.
    void setupWindowDuration(juce::FlexBox& row, int algorithmType, bool enabled, bool keepSpace);

    // ---- Side columns ----
    // A strip of min(width, 108) px taken from the left or the right of area; returns where the
    // column is laid out (a left column starts 16 px left of the old edge).
    static juce::Rectangle<float> takeLeftStrip(juce::Rectangle<float>& area);
    static juce::Rectangle<float> takeRightStrip(juce::Rectangle<float>& area);
    juce::FlexBox& getColumnSourcePercentiles(juce::Rectangle<float>& area);
    juce::FlexBox& getColumnThreshold(juce::Rectangle<float>& area);
    juce::FlexBox& getColumnDistribution(juce::Rectangle<float>& area);
    juce::FlexBox& getColumnRatio(juce::Rectangle<float>& area);

    // ---- Feature rows and sections ----
    // hosted: the module runs as a plug-in (the side-chain toggle is shown).
    void getRowGroupHeaderLink(const std::string& groupName, bool withLink, bool hosted);
    // position: the selected entry of the limiter type order (5, 1, 0, 2, 4, 3).
    juce::FlexBox& getSectionLimiterType(int position);
    static int limiterTypeAt(int position);
    juce::FlexBox& getSectionAttackReleaseUnits(bool attack, bool gate);
    juce::FlexBox& getSectionGroupArrangement();
    juce::FlexBox& getSectionGainRows(bool withContourWeight, bool withReferenceSpl);
    // The true-gain column ("True gain" over its slider) and the slider's refresh: the range
    // follows "trueGainMin" .. "trueGainMax" (widened by 0.01 and disabled when they meet), the
    // value is the stored one clamped into it, 0 at the middle when the range spans 0.
    juce::FlexBox& getColumnTrueGain();
    void refreshTrueGainSlider();
    // "Reference SPL", its slider and the range-preset box; both disabled while a headphone
    // calibration dialog plays.
    juce::FlexBox& getRowReferenceSpl();
    void refreshReferenceSplRow();
    // The "Adaptive SPL" group as one item: at least 78 px high with a look-ahead budget, else 52.
    juce::FlexItem getItemAdaptiveSpl();
    // The true-gain column and the attack and release sections by "trueGainModeV2".
    juce::FlexBox& getSectionTrueGainGroups();
    // The reference SPL row, the target SPL row (modes 1 and 2) and the true-gain range row.
    juce::FlexBox& getSectionTrueGainRange();
    juce::FlexBox& getSectionLookaheadBudget();
    juce::FlexBox& getSectionLimiter();
    juce::FlexBox& getRowRange(int floatIndex, juce::Slider* minSlider, juce::Component* range, juce::Slider* maxSlider,
                               juce::Component* toggle, juce::Component* comboBox, const juce::String& suffix);
    juce::FlexBox& getRowSourceRange();
    juce::FlexBox& getRowTargetRange();
    juce::FlexBox& getSectionTargetRange();
    juce::FlexBox& getSectionRanges();

    // ---- Limiter pages' persistent buttons and the timing row ----
    // The limiter's six meter kinds, in the order of its tab bar (limiterTypeAt).
    static constexpr int limiterKindCount = 6;
    // Per kind: the channel-link and threshold-link buttons (tooltips, click actions that switch
    // their parameters, glyphs from the values) and the units of its threshold, ceiling and
    // attack sliders. Returns the tab position of the last kind whose "enable" parameter is on,
    // -1 when none is.
    int setupPageLimiting();
    // The "thresholdLink" button of the single limiter, the same way.
    void setupPageLimiter();
    // The "timingModeV3" box, the channel-link toggle and the low-latency toggle (each toggle's
    // room kept empty when the product has none).
    juce::FlexBox& getRowTiming();
    // The titled section "Timing" around getRowTiming.
    juce::FlexBox& getSectionTiming();

    // The unit suffix of the current "loudnessTypeV2" (" LUFS", " dBFS", " dBTP").
    juce::String getLoudnessTypeUnits() const;
    bool isPeakLoudnessType() const;

private:
    juce::FlexItem sliderItem(int floatIndex, const juce::String& suffix);
    // As sliderItem, as tall as the row it is in.
    juce::FlexItem stretchedSliderItem(int floatIndex, const juce::String& suffix);
    void showStoreValue(juce::Slider& slider, int floatIndex) const;
    // A caption label of the row height (context tells apart labels of the same text).
    juce::FlexItem captionItem(const char* text, float width, const char* context = "");
    juce::FlexItem centredCaptionItem(const char* text);
    juce::FlexBox& captionedRow(const char* caption, std::initializer_list<std::pair<int, int>> slidersAndMargins,
                                const juce::String& suffix);
    juce::FlexBox& captionedColumn(const char* caption, int floatIndex, const juce::String& suffix);
    // The choice box intIndex (when there is one) over a row of the sliders floatIndices that fills
    // the rest of the column.
    juce::FlexBox& choiceOverSlidersColumn(int intIndex, std::initializer_list<int> floatIndices,
                                           const juce::String& suffix);
    juce::FlexBox& sideColumn();
    // Adds a caption and under it the slider floatIndex, which takes the side column's free height
    // (up to maxHeight when one is given).
    void addCaptionedSideSlider(juce::FlexBox& column, const char* caption, int floatIndex, const juce::String& suffix,
                                float maxHeight = (float) juce::FlexItem::notAssigned);
    void applyHostRange(juce::Slider& slider, int floatIndex) const;
    // One button filling a row, with the int intIndex's description as its tooltip; each click
    // calls step, with reverse true when a right press started it (kept in the button's property
    // pressProperty between the press and the click).
    juce::FlexBox& stepButtonRow(juce::TextButton& button, int intIndex, const char* pressProperty,
                                 std::function<void(bool reverse)> step);
    // Tooltip from the bool's description, a click that switches it (undoable), the glyph of its
    // value; nothing for a null button.
    void setupLinkButton(juce::TextButton* button, int boolIndex, const char* onTag, const char* offTag);
    // The parameters and components of one signal's range row: the dBFS pair for the peak
    // types, else the LUFS pair with the signal's range-preset box.
    struct SignalRange
    {
        int minDbfs, maxDbfs, minLufs, maxLufs;
        int learn;
        juce::Component* dbfsRange;
        juce::Component* lufsRange;
        juce::Component* rangeComboBox;
    };
    juce::FlexBox& getRowSignalRange(const SignalRange& signal);

    LoudnessGuiTab& tab;
    PluginGuiParameterComponents& controls;
    Loudness& engine;
    const PluginAudioParameterState* bridge;
    LoudnessFeatureControls owned;

    JUCE_DECLARE_NON_COPYABLE(LoudnessFeatureRows)
};
