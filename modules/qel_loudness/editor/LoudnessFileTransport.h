#pragma once

#include "qel_common/kit/PluginFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LoudnessAudioProcessor;

// The loaded file's strip in the visualization area, beside "Close file" and the play and stop
// buttons: a "Loop" toggle (the bool parameter "playbackLoop"), a position bar that seeks where it
// is released (a seek plays from there, as the player's seek does), and the file's name (with how
// many more files are loaded) with the play position and the length; while the bar is held the
// time shows the bar's position. The
// player is polled by a timer while a file is ready; the position comes from the player's
// atomics, so nothing here waits for the audio thread; while a load or export runs its job (the
// file's fields are written on the job's thread) nothing is read. The play button it is given
// shows whether the file plays.
//
// [message thread]
class LoudnessFileTransport : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr int pollMs = 100;
    // Shown in place of the file's name while play waits for an audio output.
    static constexpr const char* noOutputNotice = "No output device is open: the file cannot play";

    explicit LoudnessFileTransport(LoudnessAudioProcessor& processor);
    ~LoudnessFileTransport() override;

    // Reads the player and the parameter again and repaints what changed; the timer calls it.
    void refresh();
    // Play from where the player stands, as the play button asks. Without an audio output nothing
    // would play and the display would lose the whole file's picture for nothing: the strip says
    // so instead and the player and the display stay as they are. A release of the bar without
    // an output is refused the same way.
    void play();
    // The button shown pressed while the file plays (null: none); it may go before the strip.
    void setPlayButton(juce::Button* button);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // "m:ss.s", with hours "h:mm:ss.s", of frames at a rate (tenths cut, not rounded, so the
    // position never reads past the length); "-" without a rate.
    static juce::String timeText(juce::int64 frames, double rate);
    // What the name box says of the loaded files (the player holds the first): its name, and with
    // several how many more are loaded ("take 1.wav + 2 more"); empty for none. Its tooltip names
    // them all ("3 audio files are loaded: take 1.wav (in the player), take 2.wav, take 3.wav").
    static juce::String nameText(const juce::StringArray& paths);
    static juce::String tipText(const juce::StringArray& paths);
    // The strip's width: the name box holds the whole notice, in the strip's own text face.
    static int preferredWidth();

    juce::ToggleButton& getLoopButton() noexcept { return loopButton; }
    juce::Slider& getPositionBar() noexcept { return positionBar; }
    // The name and the time as painted, and where.
    const juce::String& getShownName() const noexcept { return shownName; }
    const juce::String& getShownTime() const noexcept { return shownTime; }
    const juce::String& getShownNotice() const noexcept { return shownNotice; }
    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }
    juce::Rectangle<int> getTimeArea() const noexcept { return timeArea; }
    // Records of the name box and the time box for the tests that read the X screen: where
    // each is, what it says, and for the name box how wide its whole text is and its colour.
    void addScreenRecords(juce::StringArray& lines) const;

private:
    // The bar tells the strip while it is held and where it is let go. The slider's change
    // message reaches onValueChange only asynchronously after the release, when the timer may
    // already have put the player's old position back into the bar; valueChanged runs within
    // the release itself.
    class PositionBar : public juce::Slider
    {
    public:
        PositionBar() : juce::Slider(juce::Slider::LinearBar, juce::Slider::NoTextBox) {}
        std::function<void()> onMove, onRelease;

    private:
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void valueChanged() override;
    };

    void timerCallback() override { refresh(); }
    void seekToBar();
    void showNotice();

    LoudnessAudioProcessor& processor;
    juce::ToggleButton loopButton{"Loop"};
    PositionBar positionBar;
    static juce::String moreText(const juce::StringArray& paths);

    juce::String shownName, shownTime, shownNotice;
    juce::String shownMore; // the part of the shown name that counts the other files
    juce::Component::SafePointer<juce::Button> playButton;
    juce::Rectangle<int> nameArea, timeArea;
    // The kit's text face, as the widgets beside it draw theirs; made once, not per paint.
    const juce::Font textFont = createTextFont(13.0f);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessFileTransport)
};
