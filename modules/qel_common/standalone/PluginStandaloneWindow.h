#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// JUCE's holder is used as it is, through its own header; its window cannot be handed a holder
// of another class, so the application has a window of its own.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

// The standalone application's plug-in holder: JUCE's holder (processor, audio device manager,
// audio player; settings "audioSetup", "shouldMuteInput", "filterState", "lastStateFile") that can
// keep a processor state across a rebuild of the plug-in. [message thread]
class PluginStandalonePluginHolder : public juce::StandalonePluginHolder
{
public:
    // The settings store is the application's and is not owned; no preferred device, no channel
    // configuration (the processor's main buses decide), MIDI inputs not opened automatically.
    explicit PluginStandalonePluginHolder(juce::PropertySet* settingsToUse);
    ~PluginStandalonePluginHolder() override;

    // JUCE's creation, then the pending state when one is kept.
    void createPlugin() override;

    // The next processor created gets this state.
    void keepStateForRebuild(juce::MemoryBlock state);

private:
    juce::MemoryBlock pendingState;
    bool restorePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginStandalonePluginHolder)
};

// The standalone application's main window: the processor's editor (JUCE's generic editor when
// the processor has none) under a title bar with an "Options" button and the minimise and close
// buttons, with a notice bar while the input is muted against a feedback loop. Keeps its position
// in "windowX" and "windowY"; when it grows it stays inside the work area of its display.
// [message thread]
class PluginStandaloneFilterWindow : public juce::DocumentWindow
{
public:
    PluginStandaloneFilterWindow(const juce::String& title, juce::Colour backgroundColour,
                                 std::unique_ptr<juce::StandalonePluginHolder> holder,
                                 std::function<void()> resetCallback, std::function<void()> closeCallback);
    ~PluginStandaloneFilterWindow() override;

    void resized() override;
    void closeButtonPressed() override;

    juce::StandalonePluginHolder* getPluginHolder() const noexcept { return pluginHolder.get(); }
    juce::AudioProcessor* getAudioProcessor() const noexcept;
    juce::TextButton& getOptionsButton() noexcept { return optionsButton; }

    // Stops the audio player, deletes the content (and with it the editor) and the processor,
    // forgets "filterState", creates the processor again, builds new content and starts playing.
    void resetToDefaultState();
    // Detaches the processor from the audio player and deletes the content (the editor).
    void detachPlugin();

    // "Audio/MIDI Settings...", "Save current state...", "Load a saved state...", "Reset to
    // defaults...", shown at the "Options" button.
    void showOptionsMenu();

    // "Save current state...": a chooser titled "Save current state" in save mode that warns
    // before it overwrites a file and starts at the last state file ("lastStateFile", else the
    // documents folder); the chosen file goes to saveChosenStateFile.
    void askUserToSaveState();
    // Remembers the file as "lastStateFile" and writes the processor's state into it
    // (saveStateFile); a failure is shown in a box ("Error whilst saving": "Couldn't write to the
    // specified file!" and the reason) and returned.
    juce::Result saveChosenStateFile(const juce::File& file);
    // Writes the processor's state through PluginStateFile::saveProcessorState: the file counts
    // only when every byte reached the disk, else the file that was there stays as it was.
    [[nodiscard]] juce::Result saveStateFile(const juce::File& file);

    // "Load a saved state...": a chooser titled "Load a saved state" that starts at the last state
    // file ("lastStateFile", else the documents folder); the chosen file is remembered and loaded
    // with loadStateFile, and a failure is shown ("Error whilst loading" and the reason).
    void askUserToLoadState();
    // Loads a state file into the processor through PluginStateFile::loadProcessorState: the size
    // cap before reading, and a state the processor refuses is a failure with its reason.
    [[nodiscard]] juce::Result loadStateFile(const juce::File& file);

    static constexpr int noticeHeight = 30;

    // Where a window at `window` goes so that it lies inside `area` (a display's work area): moved
    // left and up by as much as it reaches past the right and bottom edges, never past the left
    // and top ones, so a window larger than the area keeps its title bar and left side in it.
    static juce::Point<int> workAreaPosition(juce::Rectangle<int> window, juce::Rectangle<int> area);

private:
    class Content;

    // Where the state file choosers start: "lastStateFile", else the documents folder.
    juce::File lastStateFile() const;
    void updateContent();
    void placeOptionsButton();
    // A window that grew (a larger UI scale: the same size in units of a smaller screen, or a
    // larger editor) is moved back into the work area of the display it is on, instead of
    // reaching past the screen's edges with its close button and the editor's controls.
    void keepInsideWorkArea();

    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::function<void()> resetCallback;
    std::function<void()> closeCallback;
    juce::TextButton optionsButton{"Options"};
    std::unique_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginStandaloneFilterWindow)
};
