#pragma once

#include "qel_loudness/pages/LoudnessGuiTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class Loudness;
class PluginGlobals;
class PluginGuiParameterComponents;

// The controls of the main content that the rows place but do not own (the toolbar makes them).
// A null pointer leaves its item out of the row.
struct LoudnessPageControls
{
    juce::Component* presetBrowserButton = nullptr;
    juce::Component* presetManagerButton = nullptr;
    juce::Component* themeComboBox = nullptr;
    juce::Component* bitsPerPixelComboBox = nullptr;
    juce::Component* uiScaleComboBox = nullptr;
    juce::Component* axisScaleComboBox = nullptr;
    juce::Button* velocityToggle = nullptr;
    juce::Component* applyButton = nullptr;
    juce::Component* discardButton = nullptr;
    juce::Component* visualRangeComboBox = nullptr;
    // The two-thumb slider of "loudnessMin" / "loudnessMax".
    juce::Component* loudnessRangeSlider = nullptr;
    // Source, normal, target and output colour pickers.
    std::array<juce::Component*, 4> colourPickers{};
};

// How the module runs: it decides the monitoring toggles, the host-tempo toggle and the badge.
enum class LoudnessHostKind
{
    pluginFormat, // inside the VST or VST3 wrapper
    standalone,   // the standalone application
    other
};

// The rows and sections inside the groups of the shown pages (Spectrum, Visualization, Theme,
// Settings, Update, About). The page frame places the group boxes and lays the header out; the
// layoutSections* functions then fill the groups' content areas with rows of parameter controls
// and of the main content's own controls. Every build starts from fresh boxes of the tab's layout
// stack, and every choice that depends on a parameter (which unit row, which toggles, what is
// enabled) is made at build time, so a parameter change shows at the next layout refresh.
//
// Owns the channel combo box, the logo and the badge image (children of the main content).
//
// [message thread]
class LoudnessPageRows
{
public:
    LoudnessPageRows(LoudnessGuiTab& tab, PluginGuiParameterComponents& controls, Loudness& engine,
                     LoudnessHostKind hostKind);
    ~LoudnessPageRows();

    void setControls(const LoudnessPageControls& newControls) { owned = newControls; }
    LoudnessHostKind getHostKind() const noexcept { return hostKind; }

    // ---- Page sections: each lays out its rows in the content areas of the page's groups ----
    // "Channel mode" (the "Presets" section too when presetsSection) and the website row over the
    // "Spectrum" group's title band.
    void layoutSectionsSpectrum(bool presetsSection);
    void layoutSectionsVisualization();
    void layoutSectionsTheme();
    void layoutSectionsSettings();
    // The logo row, the centred "Check for updates .." button (its click runs check), the update
    // table (may be null) and the links row.
    void layoutSectionsUpdate(juce::Component* updateTable, std::function<void()> check);
    void layoutSectionsAbout();

    // ---- Actions of the persistent controls, installed once per attach ----
    // The theme row's "<edit>" button opens the theme manager.
    void setupPageTheme(std::function<void()> openThemeManager);
    // The velocity toggle stores "velocitySensitiveKnobs" and applies it to the rotary sliders;
    // the UI scale box stores the scale, saves the global settings and resizes the editor
    // (resizeEditor(true)); the axis scale box stores "scaleFactorAxis", saves and resizes
    // (resizeEditor(false)). Display settings are written under their mutex.
    void setupPageSettings(PluginGlobals& globals, std::function<void(bool newUiScale)> resizeEditor);

    // ---- Over the visualization ----
    // The right-aligned row in the title band of the named group: histogram hold (only with the
    // spectral histogram raster, not on the Visualization page), the visual range box, the FFT
    // scale box and the spectrum, snapshot (spectral histogram only) and visualization menu
    // buttons.
    void setupVisualizerButtons(const std::string& groupName, int pageLayoutId);
    // With the manual visual range or the Kaiser window: a strip (at most 26 px) cut off the top
    // of area, holding the range's ends and its two-thumb slider and/or the Kaiser beta slider.
    void setupVizRangeRow(juce::Rectangle<float>& area, bool manualRange);

    // ---- Rows ----
    juce::FlexBox& getRowPresets();
    juce::FlexBox& getRowChannelMode();
    // The website link and the monitoring toggles, laid out over the title band of the group.
    void getRowWebsiteLink(const std::string& groupName);
    juce::FlexBox& getRowVisualizerGeneral();
    juce::FlexBox& getRowBucketSize();
    juce::FlexBox& getRowDeltaField();
    juce::FlexBox& getRowShaderParams();
    juce::FlexBox& getRowPanelParams();
    juce::FlexBox& getRowVisualizerToggles();
    juce::FlexBox& getSectionVisualizer();
    juce::FlexBox& getRowHistory();
    juce::FlexBox& getRowTheme();
    juce::FlexBox& getRowColor(juce::Component* picker, int red, int green, int blue);
    juce::FlexBox& getSectionColors();
    juce::FlexBox& getRowBpm();
    juce::FlexBox& getRowSettingsGeneral();
    juce::FlexBox& getSectionSettingsGeneral();
    juce::FlexBox& getRowBlockSize();
    juce::FlexBox& getRowDelayCompensation();
    juce::FlexBox& getRowSettingsApply();
    juce::FlexBox& getSectionLatency();
    juce::FlexBox& getRowLogo();
    juce::FlexBox& getRowUpdateButtons(std::function<void()> check);
    juce::FlexBox& getRowAboutDescription();
    juce::FlexBox& getRowAboutNotice();
    juce::FlexBox& getRowAboutLogos();
    juce::FlexBox& getRowLinks();
    juce::FlexBox& getSectionAbout();

    // ---- Channel combo box ----
    // Items 1..n for the smaller of the prepared input and output counts, named after the
    // effective arrangement's channel types (the number when a type is 0), then a separator;
    // "channelIndex" (clamped to the last channel) selected without notification. An engine
    // that was never prepared (a standalone app started without an audio device) has no
    // channels yet: the box then holds the selected channel alone, by its number, so a restored
    // "Channel-select" still says which channel it selects.
    // While the engine measures channels of a layout other than the host's (a loaded file's, as
    // the measured-layout function gives it when it has n channels), the channels are named by
    // that layout's speakers instead, and a channel it names no speaker for by its number: the
    // arrangement follows the host's bus, not the file.
    void updateChannelComboBox();
    // The layout of the channels the engine measures when they are not the host's (none: they
    // are). Called by updateChannelComboBox.
    void setMeasuredLayout(std::function<std::optional<juce::AudioChannelSet>()> layoutOfMeasuredChannels)
    {
        measuredLayout = std::move(layoutOfMeasuredChannels);
    }
    juce::ComboBox& getChannelComboBox() noexcept { return channelComboBox; }

    // Turns velocity dragging on or off on every rotary float slider (other styles untouched).
    static void applyVelocitySensitiveKnobs(PluginGuiParameterComponents& controls, bool on);

    juce::ImageComponent& getLogo() noexcept { return logo; }
    // The badge of the host kind, null for "other".
    juce::ImageComponent* getBadge() noexcept;

    // "QEL Prismeter v6.0.3".
    static juce::String getAboutDescription();
    // The maker's notice: the copyright and the licence the product is distributed under.
    static juce::String getAboutNotice();
    // The generated pictures: the logo (256 x 256) and a badge (474 x 443) naming the format.
    static juce::Image makeLogoImage();
    static juce::Image makeBadgeImage(const juce::String& text);

private:
    juce::FlexItem item(juce::Component* component, float width) const;
    juce::FlexItem flexItem(juce::Component* component) const;
    juce::FlexItem captionItem(int floatIndex, const char* context = "");
    juce::FlexItem toggleItem(int boolIndex);
    juce::FlexBox& rowOfSliders(int captionFloat, std::initializer_list<int> floats);
    juce::FlexBox& unitRow(int unitsInt, float unitsWidth, std::initializer_list<std::initializer_list<int>> units,
                           int denominatorIndex, const char* denominatorContext);
    juce::FlexBox& centredLabelRow(const char* key, const juce::String& text);
    void layoutColumnIn(juce::FlexBox& column, juce::Rectangle<float> area);

    LoudnessGuiTab& tab;
    PluginGuiParameterComponents& controls;
    Loudness& engine;
    LoudnessHostKind hostKind;
    LoudnessPageControls owned;

    juce::ComboBox channelComboBox;
    std::function<std::optional<juce::AudioChannelSet>()> measuredLayout;
    juce::ImageComponent logo;
    juce::ImageComponent badge;

    JUCE_DECLARE_NON_COPYABLE(LoudnessPageRows)
};
