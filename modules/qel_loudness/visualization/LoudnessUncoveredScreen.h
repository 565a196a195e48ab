#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// Whether the screen under the display may have lost its picture. Where a window over the display
// closes (an alert, a chooser, another application's window), the X server leaves the area as
// the window left it and tells the windows under it to draw it again (an expose); the display
// draws only when what it shows changed, so an uncovered area has to count as a change, or the
// closed window stays painted there until the pointer or the audio asks for a frame.
//
// Two signs, each enough alone:
// - an expose of the editor's window or of the OpenGL context's own window inside it (JUCE calls
//   the peer's repaint listeners for both, X11 only);
// - one of this application's windows gone since the last tick. Its window is destroyed by a
//   request that reaches the X server only when the connection is next flushed: a frame drawn
//   before that is clipped by the window still there. The screen counts as changed for a short
//   while after, so that a frame falls after the X server has taken the window away.
//
// [message thread]
class LoudnessUncoveredScreen
{
public:
    // How long after a sign the screen counts as changed: a few frames at any rate the frame
    // scheduler allows.
    static constexpr std::uint32_t settleMs = 200;

    // display: the component whose window's exposes are listened to.
    explicit LoudnessUncoveredScreen(juce::Component& display);
    ~LoudnessUncoveredScreen();

    // Once per tick of the display's timer: true while the screen may still show a closed
    // window's picture over the display.
    bool tick();

private:
    // Repaint listeners of a peer are components JUCE calls with command 0 (as its OpenGL
    // contexts are called).
    struct ExposeListener : juce::Component
    {
        explicit ExposeListener(LoudnessUncoveredScreen& o) : owner(o) {}
        void handleCommandMessage(int commandId) override;
        LoudnessUncoveredScreen& owner;
    };

    void uncovered() noexcept;
    void follow(juce::ComponentPeer* peer);

    juce::Component& display;
    ExposeListener listener{*this};
    juce::ComponentPeer* listenedPeer = nullptr;
    void* listenedWindow = nullptr; // a new peer may reuse a closed one's address
    int peersSeen = 0;
    bool exposed = false;
    std::uint32_t changedUntilMs = 0;
};
