#pragma once

#include "qel_common/kit/PluginCatalogBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class LoudnessGuiStandard;

// The preset browser: the kit's catalog popup filled with one item per stored preset, with
// previous / next / "Full Reset" buttons in its header and the preset-loading options in its
// footer. Every load goes through the main GUI's preset box, so a preset loaded here behaves
// exactly like one chosen there. [message thread]
class LoudnessPresetBrowser : public PluginCatalogBrowser
{
public:
    explicit LoudnessPresetBrowser(LoudnessGuiStandard& owner);
    ~LoudnessPresetBrowser() override;

    // The catalog items of a "presets" list: id = position + 1 (the preset box's id), the name
    // (or "Preset n" when empty), category and group ("User" for the user's own entries), tags
    // (trimmed, without empties and repeats), description and order (-1000 for user entries,
    // else "categoryOrder" or 100000); current = the id currentId names.
    static std::vector<Item> buildItems(const juce::var& presets, int currentId);
    // The popup's area for a button at buttonBounds in a parent of width x height: below the
    // button when it fits, else above; kept 8 px inside the parent.
    static juce::Rectangle<int> popupAreaFor(juce::Rectangle<int> buttonBounds, int width, int height);

    // Covers the parent and puts the popup next to the button.
    void placeBelow(juce::Rectangle<int> buttonBounds, int width, int height);
    void showBrowser();
    void refreshItems();
    void loadPreviousPreset();
    void loadNextPreset();
    void loadFullReset();

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getFullResetButton() noexcept { return fullResetButton; }
    juce::ToggleButton& getResetOnLoadToggle() noexcept { return resetOnLoadToggle; }
    juce::ToggleButton& getLoadVisualsToggle() noexcept { return loadVisualsToggle; }
    juce::ToggleButton& getLoadRangesToggle() noexcept { return loadRangesToggle; }

    void resized() override;

private:
    std::vector<Item> currentItems() const;
    int currentId() const;
    void openId(const juce::String& id);
    void step(int delta);

    LoudnessGuiStandard& gui;
    juce::TextButton previousButton, nextButton, fullResetButton;
    juce::ToggleButton resetOnLoadToggle{"Reset on preset load"};
    juce::ToggleButton loadVisualsToggle{"Load preset visuals"};
    juce::ToggleButton loadRangesToggle{"Load preset ranges"};

    JUCE_DECLARE_NON_COPYABLE(LoudnessPresetBrowser)
};
