#pragma once

#include <juce_core/juce_core.h>

class LoudnessGlobals;

// What an export without a destination asks the user: the one file to write, or the folder and
// name pattern of a batch. The editor provides the dialogs; without one (capture and test runs)
// nothing is asked and such an export does not start. [message thread]
class LoudnessExportUi
{
public:
    virtual ~LoudnessExportUi() = default;
    // The WAV file to write the loaded file to; juce::File() when the user cancelled.
    virtual juce::File chooseExportFile() = 0;
    // Shows the batch dialog on the settings' "exportDirectory" and "exportPattern"; true when the
    // user confirmed (the dialog has written both settings), false when cancelled.
    virtual bool confirmBatchExport(LoudnessGlobals& settings) = 0;
};
