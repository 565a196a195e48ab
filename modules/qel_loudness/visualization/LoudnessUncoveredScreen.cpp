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

void LoudnessUncoveredScreen::Debt::sign(std::uint64_t asked) noexcept
{
    owing = true;
    askedAtSign = asked;
    ++signs;
}

bool LoudnessUncoveredScreen::Debt::owes(std::uint64_t shown) noexcept
{
    if (owing && shown > askedAtSign)
        owing = false;
    return owing;
}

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
        owner.exposed = true;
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

bool LoudnessUncoveredScreen::tick(std::uint64_t asked, std::uint64_t shown)
{
    follow(display.getPeer());
    const int peers = juce::ComponentPeer::getNumPeers();
    const bool windowGone = peers < peersSeen;
    peersSeen = peers;
    if (std::exchange(exposed, false) || windowGone)
        debt.sign(asked);
    return debt.owes(shown);
}

bool LoudnessUncoveredScreen::isUnasked(std::uint64_t asked) const noexcept
{
    return exposed || juce::ComponentPeer::getNumPeers() < peersSeen || debt.unasked(asked);
}
