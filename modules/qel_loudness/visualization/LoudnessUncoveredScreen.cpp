#include "qel_loudness/visualization/LoudnessUncoveredScreen.h"

#include <utility>

#if JUCE_LINUX
namespace juce
{
// JUCE's own hook for the OpenGL contexts of a peer (juce_gui_basics, X11): the listeners are
// called on an expose of the peer's window or of a context's window inside it.
void juce_LinuxAddRepaintListener(ComponentPeer* peer, Component* dummy);
void juce_LinuxRemoveRepaintListener(ComponentPeer* peer, Component* dummy);
} // namespace juce
#endif

LoudnessUncoveredScreen::LoudnessUncoveredScreen(juce::Component& displayComponent)
    : display(displayComponent), peersSeen(juce::ComponentPeer::getNumPeers())
{}

LoudnessUncoveredScreen::~LoudnessUncoveredScreen()
{
    follow(nullptr);
}

void LoudnessUncoveredScreen::ExposeListener::handleCommandMessage(int commandId)
{
    if (commandId == 0)
        owner.uncovered();
}

void LoudnessUncoveredScreen::uncovered() noexcept
{
    exposed = true;
    changedUntilMs = juce::Time::getMillisecondCounter() + settleMs;
}

void LoudnessUncoveredScreen::follow(juce::ComponentPeer* peer)
{
    void* window = peer != nullptr ? peer->getNativeHandle() : nullptr;
    if (peer == listenedPeer && window == listenedWindow)
        return;
#if JUCE_LINUX
    // A peer that is gone took its list of listeners with it.
    if (listenedPeer != nullptr && juce::ComponentPeer::isValidPeer(listenedPeer))
        juce::juce_LinuxRemoveRepaintListener(listenedPeer, &listener);
    if (peer != nullptr)
        juce::juce_LinuxAddRepaintListener(peer, &listener);
#endif
    listenedPeer = peer;
    listenedWindow = window;
}

bool LoudnessUncoveredScreen::tick()
{
    follow(display.getPeer());
    const int peers = juce::ComponentPeer::getNumPeers();
    if (peers < peersSeen)
        uncovered();
    peersSeen = peers;
    // Wrap-safe: the counter wraps after 49 days.
    const bool settling = static_cast<std::int32_t>(changedUntilMs - juce::Time::getMillisecondCounter()) > 0;
    return std::exchange(exposed, false) || settling;
}
