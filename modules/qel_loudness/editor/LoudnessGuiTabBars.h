#pragma once

// The main GUI's tab bars, nested in LoudnessGuiStandard. Tab bars only: every tab is added
// without a content component, and the pages are built by the layouts. [message thread]

#include "qel_loudness/editor/LoudnessGuiStandard.h"

// A tab bar without content components (the pages are built by the layouts): every change of
// its selection, with or without notification, hands the new index to one of the tab setters.
class LoudnessGuiStandard::TabBar : public juce::TabbedComponent
{
public:
    using Setter = void (LoudnessGuiStandard::*)(int);
    TabBar(LoudnessGuiStandard& owner, juce::TabbedButtonBar::Orientation orientation, Setter setter, int tabBarDepth);
    // Adds one tab per title, in order, without content components.
    void addTabs(const juce::StringArray& titles);
    void currentTabChanged(int newIndex, const juce::String& name) override;

private:
    LoudnessGuiStandard& gui;
    Setter setter;
};
