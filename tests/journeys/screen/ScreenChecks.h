#pragma once

// What the screen journeys share: a group of checks runs against one run of the application
// (started once for the group, closed after it, its output searched for sanitizer reports), and
// the checks of what a user sees, as GoogleTest assertions.

#include "journeys/screen/ScreenHarness.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>

namespace screen
{
// Tolerances of the colour checks: the list's panel is a gentle gradient with a texture over its
// base colour; text is anti-aliased, so only its core pixels carry the text colour.
inline constexpr int panelTolerance = 40;
inline constexpr int textTolerance = 48;

// A group's run of the application. Traits: kind (Session::Kind), name (for folders and
// pictures) and options() (Session::Options).
template <typename Traits>
class Group : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        try
        {
            application = std::make_unique<Session>(Traits::kind, Traits::name, Traits::options());
            readyLayout = application->waitUntilReady();
        }
        catch (const std::exception& e)
        {
            startError = e.what();
        }
    }

    static void TearDownTestSuite()
    {
        if (application == nullptr)
            return;
        const int status = application->close();
        if (status != 0)
            ADD_FAILURE() << "the application ended with status " << status << "\n" << application->log();
        if (const auto report = application->sanitizerReport(); !report.empty())
            ADD_FAILURE() << "a sanitizer reported:\n" << report;
        application.reset();
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(startError.empty()) << startError;
        ASSERT_FALSE(readyLayout.empty()) << "the application did not show its editor\n" << application->log();
    }

    // A failed check keeps the screen as it was then, beside the pictures the check itself kept.
    void TearDown() override
    {
        if (!HasFailure() || application == nullptr)
            return;
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::cerr << "the screen when " << name << " failed: " << application->saveScreen(name + "-failed") << "\n";
    }

    static Session& session() { return *application; }

private:
    static inline std::unique_ptr<Session> application;
    static inline Layout readyLayout;
    static inline std::string startError;
};

// The drop-down list of a box: opens it with a click on the box, checks on the screen that the
// list is drawn where the layout record says (below or above the box, inside the screen, its
// entries' texts in the list's text colour over what was there before), hovers an entry other
// than the ticked one and checks that this entry lights up under the pointer, clicks it, and
// checks that the box (and its parameter, when it has one) then holds the entry that was drawn
// under the pointer. `tab` is the main tab that shows the box ("" for the current page). Returns
// the text picked (empty when a check failed).
enum class Pick
{
    plain,
    staged,        // the box's parameter is written with Apply, not by the pick
    nearScreenEdge // the list may be pushed aside by the screen's edge instead of lining up with its box
};
std::string pickFromList(Session& session, const std::string& tab, const std::string& boxId, Pick pick = Pick::plain);

// The entries of a list (a menu record) that show in full, top to bottom.
std::vector<const Widget*> listEntries(const Layout& layout, const Widget& list);

// Clicks on a box and waits for its list to open. A click that picks an entry instead of opening
// the list fails: on a busy machine a long list that opens under the pointer can take the click's
// own release as a pick (JUCE picks the entry under the pointer when it reads the release more
// than 250 ms after the list opened, and a frame that paints the list can hold its message
// thread that long).
bool openList(Session& session, const Widget& box);

// Checks that `list` (a menu record) is drawn in `open` over `closed`: inside the screen, its
// panel mostly in its background colour, every entry that shows in full with text pixels in the
// list's text colour that were not there before.
::testing::AssertionResult listIsDrawn(const Layout& layout, const Widget& list, const Picture& closed,
                                       const Picture& open, const Rect& screenArea);

// Waits until nothing of the kind is listed in the layout record any more (a window that closed).
bool waitUntilGone(Session& session, const std::string& kind, const std::string& id = {});

// Checks that `area`, uncovered when a window closed, shows again what it showed before the
// window opened: at most `share` of its pixels differ by more than a small tolerance.
::testing::AssertionResult redrawnAsBefore(const Picture& before, const Picture& after, const Rect& area,
                                           double share = 0.01);
} // namespace screen
