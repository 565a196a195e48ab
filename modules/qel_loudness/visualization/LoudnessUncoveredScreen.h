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
// - one of this application's windows gone since the last tick (JUCE destroys a window and waits
//   for the X server to have done so).
// After a sign the screen counts as changed until a frame asked for after it is on the window:
// however long the frames take on a busy machine, the screen is never taken for drawn before.
//
// [message thread]
class LoudnessUncoveredScreen
{
public:
    // The rule alone, without a clock or a window: the counts are the OpenGL context's requests
    // for a frame and how many of them the window shows (LoudnessFrameRenderer::FrameCounts).
    // Tests drive it with numbers.
    class Debt
    {
    public:
        // A sign, when the context had been asked for `asked` frames.
        void sign(std::uint64_t asked) noexcept;
        // Whether a frame is still owed, the window showing `shown` of the requests: a request
        // made before the sign may be drawn before the window went away, so only one made after
        // it pays.
        bool owes(std::uint64_t shown) noexcept;
        // Owed, and not asked for yet: the context's requests, `asked`, are none made since the
        // sign.
        bool unasked(std::uint64_t asked) const noexcept { return owing && asked <= askedAtSign; }
        // Signs so far.
        std::uint64_t getSigns() const noexcept { return signs; }

    private:
        bool owing = false;
        std::uint64_t askedAtSign = 0;
        std::uint64_t signs = 0;
    };

    // display: the component whose window's exposes are listened to.
    explicit LoudnessUncoveredScreen(juce::Component& display);
    ~LoudnessUncoveredScreen();

    // Once per tick of the display's timer, with the context's counts now: true while the screen
    // may still show a closed window's picture over the display.
    bool tick(std::uint64_t asked, std::uint64_t shown);
    // Whether the screen waits for a frame that nobody asked the context for yet (the context
    // having been asked for `asked`): a sign heard since the last tick, or one whose frame the
    // display has not asked for since. A frame asked for and not yet shown shows in the
    // context's counts instead.
    bool isUnasked(std::uint64_t asked) const noexcept;
    // Signs heard so far (an expose of another application's window closing is one).
    std::uint64_t getSigns() const noexcept { return debt.getSigns(); }
    // This application's windows as the last tick counted them.
    int getWindowsSeen() const noexcept { return peersSeen; }

private:
    // Repaint listeners of a peer are components JUCE calls with command 0 (as its OpenGL
    // contexts are called).
    struct ExposeListener : juce::Component
    {
        explicit ExposeListener(LoudnessUncoveredScreen& o) : owner(o) {}
        void handleCommandMessage(int commandId) override;
        LoudnessUncoveredScreen& owner;
    };

    void follow(juce::ComponentPeer* peer);

    juce::Component& display;
    ExposeListener listener{*this};
    juce::ComponentPeer* listenedPeer = nullptr;
    void* listenedWindow = nullptr; // a new peer may reuse a closed one's address
    int peersSeen = 0;
    bool exposed = false;
    Debt debt;
};
