#include "qel_loudness/visualization/LoudnessUncoveredScreen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The rule alone: after a window closed over the display, a frame is owed until the window shows
// one asked for after the closing, however many ticks that takes; until the display asks for
// one, it is owed and not asked for.
TEST(LoudnessUncoveredScreen, AFrameIsOwedUntilOneAskedAfterTheSignIsShown)
{
    // One tick: the context's counts then, and whether a sign came before it.
    struct Tick
    {
        std::uint64_t asked, shown;
        bool sign;
    };
    struct Case
    {
        const char* why;
        std::vector<Tick> ticks;
        const char* owes;    // one character per tick: 'o' owed after it, '.' not
        const char* unasked; // 'u' owed and no frame asked for since the sign, '.' not
    };
    const Case cases[] = {
        {"nothing closed: nothing owed", {{3, 3, false}, {4, 3, false}, {4, 4, false}}, "...", "..."},
        {"owed from the sign until the frame asked after it is shown",
         {{5, 5, true}, {6, 5, false}, {6, 5, false}, {6, 6, false}},
         "ooo.",
         "u..."},
        {"a frame asked before the sign may be drawn before the window went: it does not pay",
         {{6, 5, true}, {6, 6, false}, {7, 6, false}, {7, 7, false}},
         "ooo.",
         "uu.."},
        {"a slow frame: owed for as many ticks as it takes",
         {{2, 2, true}, {3, 2, false}, {3, 2, false}, {3, 2, false}, {3, 2, false}, {3, 2, false}, {3, 3, false}},
         "oooooo.",
         "u......"},
        {"a second sign while owing: only a frame asked after it pays",
         {{5, 5, true}, {6, 5, false}, {6, 5, true}, {6, 6, false}, {7, 6, false}, {7, 7, false}},
         "ooooo.",
         "u.uu.."},
        {"paid, then a new sign owes again",
         {{1, 1, true}, {2, 2, false}, {2, 2, true}, {3, 3, false}},
         "o.o.",
         "u.u."},
    };
    for (const auto& c : cases)
    {
        LoudnessUncoveredScreen::Debt debt;
        std::string owes, unasked;
        int signs = 0;
        for (const auto& tick : c.ticks)
        {
            if (tick.sign)
            {
                debt.sign(tick.asked);
                ++signs;
            }
            owes += debt.owes(tick.shown) ? 'o' : '.';
            unasked += debt.unasked(tick.asked) ? 'u' : '.';
        }
        EXPECT_EQ(owes, c.owes) << c.why;
        EXPECT_EQ(unasked, c.unasked) << c.why;
        EXPECT_EQ(debt.getSigns(), static_cast<std::uint64_t>(signs)) << c.why;
    }
}
