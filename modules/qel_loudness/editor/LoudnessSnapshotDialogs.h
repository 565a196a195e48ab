#pragma once

#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Loudness;

// The snapshot menu's export and import: one asynchronous "*.xml" file chooser at a time
// (launching another replaces it, and only the last one's answer is acted on), the file work done
// by the engine, a failure shown in a message box. A dismissed chooser does nothing. The chooser
// dies with this object, so an answer never reaches an engine that is gone. [message thread]
class LoudnessSnapshotDialogs
{
public:
    explicit LoudnessSnapshotDialogs(Loudness& engineToUse) : engine(engineToUse) {}

    void exportSnapshot(MeasurementType type, juce::Component* parent);
    void importSnapshot(MeasurementType type, juce::Component* parent);

private:
    void launch(const juce::String& title, int flags, juce::Component* parent,
                std::function<void(const juce::File&)> work);

    Loudness& engine;
    PluginFileChooserHolder chooser;

    JUCE_DECLARE_NON_COPYABLE(LoudnessSnapshotDialogs)
};
