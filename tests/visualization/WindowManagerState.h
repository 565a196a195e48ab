#pragma once

// The state a window manager keeps on a top-level X window (its "WM_STATE" property), set as one
// sets it when the user minimises or restores the window: the private X server of the display
// checks runs no window manager. JUCE reads the property to tell whether a window is minimised.
// nativeHandle: the window's juce::ComponentPeer::getNativeHandle (). False when the display
// cannot be opened.
//
// JUCE looks the property's name up once, when it connects to the display, and does without it
// when no window manager has created it yet: linking this file creates it while the program
// starts, before JUCE connects.
bool setWindowMinimised(void* nativeHandle, bool minimised);
