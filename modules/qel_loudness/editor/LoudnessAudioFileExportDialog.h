#pragma once

#include "qel_common/kit/PluginPlainTextEditor.h"
#include "qel_loudness/processor/LoudnessExportUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LoudnessGlobals;
class PluginLookAndFeelManager;

// The batch export's question: the folder the files go to (chosen with "Browse...", shown
// read-only) and the name pattern ("%filename%" stands for each input's name). "OK" writes both
// into the settings in memory (they reach the settings file with its next save) and ends the
// enclosing dialog window's modal state with 1; "Cancel" ends it with 0 and writes nothing, so a
// folder picked meanwhile is dropped. "Reset" writes the default pattern at once. [message thread]
class LoudnessAudioFileExportDialog : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr const char* title = "Batch Export";
    static constexpr const char* folderChooserTitle = "Select export directory...";
    static constexpr int defaultWidth = 600;
    static constexpr int defaultHeight = 140;
    static constexpr int captionWidth = 120;
    static constexpr int buttonWidth = 120;
    static constexpr int gap = 8;
    static constexpr int rowHeight = 22;
    static constexpr int margin = 10;

    explicit LoudnessAudioFileExportDialog(LoudnessGlobals& settings);
    ~LoudnessAudioFileExportDialog() override;

    void resized() override;
    void buttonClicked(juce::Button* button) override;

    // "Browse..." asks this for a folder; juce::File() when the user cancelled. By default the
    // native folder chooser, modal, starting in the home folder.
    std::function<juce::File()> chooseFolder;

    // Shows the dialog modally in a window titled "Batch Export" (theme look and feel, the
    // theme's background, centred on the window that holds `editor` when
    // there is one, Escape closes it, not resizable) and returns 1 for "OK", 0 otherwise.
    static int runModal(LoudnessGlobals& settings, PluginLookAndFeelManager* lookAndFeelManager,
                        juce::Component* editor);

    juce::Label directoryLabel{{}, "Export Directory:"};
    juce::Label patternLabel{{}, "Filename Pattern:"};
    PluginPlainTextEditor directoryEditor;
    PluginPlainTextEditor patternEditor;
    juce::Label noteLabel{{}, "Note: Enter %filename% for input filename"};
    juce::TextButton browseButton{"Browse..."};
    juce::TextButton resetButton{"Reset"};
    juce::TextButton okButton{"OK"};
    juce::TextButton cancelButton{"Cancel"};

private:
    // Ends the modal state of the nearest enclosing dialog window (none: nothing).
    void closeWith(int result);
    static juce::File chooseFolderNatively();

    LoudnessGlobals& settings;

    JUCE_DECLARE_NON_COPYABLE(LoudnessAudioFileExportDialog)
};

// The editor's answers to an export without a destination: the native save chooser for one
// file ("Select an audio file", "*.wav", asks before overwriting) and the batch dialog.
// [message thread]
class LoudnessEditorExportUi : public LoudnessExportUi
{
public:
    // Neither is owned; the look-and-feel manager (may be null) must outlive this object.
    LoudnessEditorExportUi(juce::Component* editor, PluginLookAndFeelManager* lookAndFeelManager);

    juce::File chooseExportFile() override;
    bool confirmBatchExport(LoudnessGlobals& settings) override;

    static constexpr const char* saveChooserTitle = "Select an audio file";

private:
    juce::Component::SafePointer<juce::Component> editor;
    PluginLookAndFeelManager* lookAndFeelManager;
};
