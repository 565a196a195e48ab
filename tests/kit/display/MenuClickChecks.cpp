// How an open menu reads the mouse of a busy application: timelines of press, drag and release
// events handed to a window's peer as the X layer hands them over, with their own times, while
// the menu's own poll of the pointer runs in between (or not). The menu (JUCE's, as patched by
// cmake/juce-patches/juce_gui_basics-menu-release.patch) decides from the events' order and
// times, never from when they are handled.

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace
{
using testsupport::dispatchUntil;

// Records which entry a menu draws lit, as the user sees it.
class RecordingLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override
    {
        if (isHighlighted)
            lit = text;
        juce::LookAndFeel_V4::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                text, shortcutKeyText, icon, textColour);
    }

    juce::String lit;
};

// A bare window with a box that opens a menu of three entries on a press, as a combo box does,
// inside the window (the menu a child of the window's component, as the editor's menus are).
class MenuRig : public juce::Component
{
public:
    MenuRig()
    {
        setLookAndFeel(&lookAndFeel);
        box.setBounds(20, 20, 120, 24);
        box.onPress = [this] { open(); };
        addAndMakeVisible(box);
        setBounds(200, 200, 400, 300);
        addToDesktop(0);
        setVisible(true);
        // A menu closes when no window of the application has the focus (another application came
        // to the front): the X layer brings the window to the front at each press it hands over.
        toFront(true);
        dispatchUntil([this] { return juce::Process::isForegroundProcess() && getPeer()->isFocused(); }, 5000);
        // Only what the window reads reaches a listener here: a global listener would also hear
        // the desktop's own poll of the pointer, which knows of a move before the window has read
        // the event that brings it.
        addMouseListener(&moves, true);
    }

    ~MenuRig() override
    {
        removeMouseListener(&moves);
        juce::PopupMenu::dismissAllActiveMenus();
        dispatchUntil([this] { return !menuOpen(); }, 2000);
        setLookAndFeel(nullptr);
    }

    void open()
    {
        result.reset();
        lookAndFeel.lit.clear();
        juce::PopupMenu menu;
        menu.setLookAndFeel(&lookAndFeel);
        menu.addItem(1, "One");
        menu.addItem(2, "Two");
        menu.addItem(3, "Three");
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&box).withParentComponent(this),
                           [this](int chosen) { result = chosen; });
    }

    bool menuOpen() const
    {
        for (auto* child : getChildren())
            if (child->getName() == "menu" && child->isVisible())
                return true;
        return false;
    }

    // The menu is open and modal: nothing has been picked or dismissed.
    bool menuWaits() const
    {
        for (auto* child : getChildren())
            if (child->getName() == "menu" && child->isCurrentlyModal(false))
                return true;
        return false;
    }

    // Where an entry of the open menu is on the screen.
    std::optional<juce::Point<int>> entryOnScreen(const juce::String& text) const
    {
        for (auto* child : getChildren())
            if (child->getName() == "menu")
                for (auto* item : child->getChildren())
                    if (auto* handler = item->getAccessibilityHandler();
                        handler != nullptr && handler->getTitle() == text)
                        return item->getScreenBounds().getCentre();
        return {};
    }

    juce::Point<int> boxOnScreen() const { return box.getScreenBounds().getCentre(); }

    // A mouse event as the window system hands it over: the button state it leaves (also as the
    // process's current modifiers, which the X layer sets before it hands an event over), at a
    // point of the screen, with the event's own time.
    void send(juce::Point<int> at, bool buttonDown, juce::int64 time)
    {
        auto& mods = juce::ModifierKeys::currentModifiers;
        mods = buttonDown ? mods.withFlags(juce::ModifierKeys::leftButtonModifier) : mods.withoutMouseButtons();
        moves.last = at;
        getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                    getLocalPoint(nullptr, at).toFloat(), mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time);
    }

    // Puts the system's pointer there (the menu polls it) and waits until the window has read
    // the move, so that no later event is taken for it: read after a press sent here, the move
    // would be a drag.
    void movePointer(juce::Point<int> to)
    {
        juce::Desktop::setMousePosition(to);
        // The warp waits in the connection's buffer until something asks the server: this asks.
        juce::Desktop::getMousePosition();
        // Where the window last read the pointer already, the move's event changes nothing.
        if (moves.last != to)
        {
            EXPECT_TRUE(dispatchUntil([this, to] { return moves.last == to; }, 3000))
                << "the window never read the move";
        }
    }

    std::optional<int> result;
    RecordingLookAndFeel lookAndFeel;

private:
    struct Box : juce::Component
    {
        std::function<void()> onPress;
        void mouseDown(const juce::MouseEvent&) override { onPress(); }
    };

    // Where the window last read the pointer: the events sent to it, and the moves that reach
    // any of its components (the menu's included).
    struct Moves : juce::MouseListener
    {
        void mouseMove(const juce::MouseEvent& e) override { last = e.getScreenPosition(); }
        void mouseDrag(const juce::MouseEvent& e) override { mouseMove(e); }
        juce::Point<int> last;
    };

    Box box;
    Moves moves;
};

juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

class MenuClicks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Where "Two" lies when the menu is open: the pointer is put there before a timeline.
        rig.movePointer(rig.boxOnScreen() + juce::Point<int>(200, 0));
        rig.open();
        ASSERT_TRUE(dispatchUntil([this] { return rig.entryOnScreen("Two").has_value(); }));
        two = *rig.entryOnScreen("Two");
        juce::PopupMenu::dismissAllActiveMenus();
        // Its callback comes after the menu has gone.
        ASSERT_TRUE(dispatchUntil([this] { return !rig.menuOpen() && rig.result.has_value(); }));
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    }

    // Waits until the menu's own poll has drawn "Two" lit under the pointer (it read the pointer
    // and the button then) and the moment is more than 250 ms after the opening press.
    bool waitUntilTwoIsLitAfter(juce::int64 openedAt)
    {
        return dispatchUntil([&] { return rig.lookAndFeel.lit == "Two" && now() > openedAt + 300; });
    }

    MenuRig rig;
    juce::Point<int> two;
};

// A click on an entry whose press and release are read together (a click sent at once, or one
// made while the application was busy) picks the entry.
TEST_F(MenuClicks, APressAndReleaseOnAnEntryReadTogetherPickIt)
{
    const auto openedAt = now();
    rig.send(rig.boxOnScreen(), true, openedAt);
    rig.send(rig.boxOnScreen(), false, openedAt + 80);
    ASSERT_TRUE(rig.menuOpen());
    rig.movePointer(two);
    ASSERT_TRUE(waitUntilTwoIsLitAfter(openedAt));
    const auto pressedAt = now();
    rig.send(two, true, pressedAt);
    rig.send(two, false, pressedAt + 80);
    ASSERT_TRUE(dispatchUntil([this] { return rig.result.has_value(); })) << "the click was lost";
    EXPECT_EQ(*rig.result, 2);
}

// The click that opened the menu, its release read late: meanwhile the menu polled the pointer
// (over "Two", where the user moved it after the click) while the last event read still said
// the button was down. The release ends a plain click, not a drag: the next look at the pointer
// (the user's next move) picks nothing, and the menu waits for the user's next click.
TEST_F(MenuClicks, TheReleaseOfTheOpeningClickReadLatePicksNothing)
{
    rig.movePointer(two);
    const auto openedAt = now();
    rig.send(rig.boxOnScreen(), true, openedAt);
    ASSERT_TRUE(rig.menuOpen());
    ASSERT_TRUE(waitUntilTwoIsLitAfter(openedAt));
    rig.send(rig.boxOnScreen(), false, openedAt + 80);
    // A pick would end the menu's modal state at once.
    rig.send(two, false, now());
    EXPECT_TRUE(rig.menuWaits()) << "the opening click picked an entry";
    const auto pressedAt = now();
    rig.send(two, true, pressedAt);
    rig.send(two, false, pressedAt + 80);
    ASSERT_TRUE(dispatchUntil([this] { return rig.result.has_value(); }));
    EXPECT_EQ(*rig.result, 2);
}

// A press on the box dragged onto an entry and released there picks it.
TEST_F(MenuClicks, APressDraggedOntoAnEntryPicksItWhereReleased)
{
    const auto openedAt = now();
    rig.send(rig.boxOnScreen(), true, openedAt);
    ASSERT_TRUE(rig.menuOpen());
    for (int step = 1; step <= 4; ++step)
        rig.send(rig.boxOnScreen() + (two - rig.boxOnScreen()) * step / 4, true, openedAt + 50 * step);
    rig.movePointer(two);
    ASSERT_TRUE(waitUntilTwoIsLitAfter(openedAt));
    rig.send(two, false, now());
    ASSERT_TRUE(dispatchUntil([this] { return rig.result.has_value(); })) << "the drag picked nothing";
    EXPECT_EQ(*rig.result, 2);
}
} // namespace
