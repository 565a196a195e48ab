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
    TabBar(LoudnessGuiStandard& owner, juce::TabbedButtonBar::Orientation orientation, Setter setter);
    void currentTabChanged(int newIndex, const juce::String& name) override;

private:
    LoudnessGuiStandard& gui;
    Setter setter;
};
// "Spectrum" .. "About", 27 px, top.
class LoudnessGuiStandard::TabbedComponentMain : public LoudnessGuiStandard::TabBar
{
public:
    explicit TabbedComponentMain(LoudnessGuiStandard& owner);
};
// The six meter kinds of the limiter, 24 px, top.
class LoudnessGuiStandard::TabbedComponentLimiter : public LoudnessGuiStandard::TabBar
{
public:
    explicit TabbedComponentLimiter(LoudnessGuiStandard& owner);
};
class LoudnessGuiStandard::TabbedComponentGate : public LoudnessGuiStandard::TabBar
{
public:
    explicit TabbedComponentGate(LoudnessGuiStandard& owner);
};
class LoudnessGuiStandard::TabbedComponentLeveler : public LoudnessGuiStandard::TabBar
{
public:
    explicit TabbedComponentLeveler(LoudnessGuiStandard& owner);
};
class LoudnessGuiStandard::TabbedComponentLevelerBallistics : public LoudnessGuiStandard::TabBar
{
public:
    explicit TabbedComponentLevelerBallistics(LoudnessGuiStandard& owner);
};
