#pragma once

#include "qel_common/settings/PluginUiScale.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PluginEditorState;

// [message thread] Editor window helpers that apply the scale (the scale itself is a setting of
// the process, qel_common/settings/PluginUiScale).

// Sets JUCE's desktop-wide scale factor, nudges the enclosing resizable window so that it lays
// itself out again at the new scale, and gives the editor the requested size at its old place.
void applyUiScale(juce::Component& editor, int width, int height, float scale);

// Makes the editor resizable (with JUCE's corner resizer unless running as a standalone app)
// with the given minimum size and no practical maximum.
void setEditorMinimumSize(juce::AudioProcessorEditor& editor, int minWidth, int minHeight);

// Stores the editor's current size into the record while the editor is on screen and its window
// is not full screen; otherwise leaves the record unchanged.
void rememberEditorSize(PluginEditorState& record, juce::Component& editor);
