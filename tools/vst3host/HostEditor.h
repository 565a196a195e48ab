#pragma once

#include "HostOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The editor steps of a host run [message thread]. Both need a display (run under xvfb-run).
//  - showEditor: opens the plug-in's editor in a window titled "qel-vst3host: <name>" (a
//    screenshot tool finds it by that title), keeps it open for options.editorSeconds while the
//    message loop runs, prints "editor: <width>x<height>" and checks options.expectEditorSize.
//  - cycleEditor: processes blocks on an audio thread while the editor is opened and closed
//    options.editorCycles times, with a few messages delivered in between.
// Return 0 for success, 1 when a check failed, 2 when the plug-in has no editor.
int showEditor(juce::AudioPluginInstance& instance, const HostOptions& options);
int cycleEditor(juce::AudioPluginInstance& instance, const HostOptions& options);

// A plain window around the editor, as a host gives it: the editor is the content and decides
// the size. Its close button (or a window manager's close request) only marks it closed; the
// editor steps end their wait then.
struct HostEditorWindow : juce::DocumentWindow
{
    HostEditorWindow(const juce::String& title, juce::AudioProcessorEditor& editor);
    void closeButtonPressed() override { closed = true; }
    bool closed = false;
};
