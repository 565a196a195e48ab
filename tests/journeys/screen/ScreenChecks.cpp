#include "journeys/screen/ScreenChecks.h"

#include <algorithm>
#include <cstdlib>

namespace screen
{
namespace
{
int size(const Rect& r)
{
    return std::max(r.w, 0) * std::max(r.h, 0);
}

// The entries of a list that show in full, top to bottom.
std::vector<const Widget*> entriesOf(const Layout& layout, const Widget& list)
{
    auto entries = layout.inside("item", list.area);
    std::sort(entries.begin(), entries.end(), [](const Widget* a, const Widget* b) {
        return a->area.y != b->area.y ? a->area.y < b->area.y : a->area.x < b->area.x;
    });
    return entries;
}
} // namespace

::testing::AssertionResult listIsDrawn(const Layout& layout, const Widget& list, const Picture& closed,
                                       const Picture& open, const Rect& screenArea)
{
    if (!screenArea.contains(list.area))
        return ::testing::AssertionFailure()
               << "the list at " << toString(list.area) << " reaches out of the screen " << toString(screenArea);
    const auto background = parseColour(list.get("background"));
    const auto text = parseColour(list.get("text"));
    const int panel = countNear(open, list.area, background, panelTolerance);
    if (panel < size(list.area) / 2)
        return ::testing::AssertionFailure()
               << "only " << panel << " of " << size(list.area) << " pixels of the list's area show its background "
               << toString(background);
    const auto entries = entriesOf(layout, list);
    if (entries.empty())
        return ::testing::AssertionFailure() << "the list shows no entry in full";
    for (const auto* entry : entries)
    {
        // Text pixels that the closed picture did not have there: the entry's own.
        const int written = countBecameNear(closed, open, entry->area, text, textTolerance);
        if (written < 5)
            return ::testing::AssertionFailure()
                   << "the entry \"" << entry->text << "\" at " << toString(entry->area) << " shows no text in "
                   << toString(text) << " (" << written << " pixels)";
    }
    return ::testing::AssertionSuccess();
}

std::string pickFromList(Session& session, const std::string& tab, const std::string& boxId)
{
    auto layout = tab.empty() ? session.layout() : session.showTab(tab);
    const auto* found = layout.find("combo", boxId);
    if (found == nullptr)
    {
        ADD_FAILURE() << "no box " << boxId << " on the page " << tab;
        return {};
    }
    const Widget box = *found;
    auto& x = session.screen();
    const auto closed = session.settleAll();

    x.click(box.area.centreX(), box.area.centreY());
    if (session.waitFor([](const Layout& l) { return l.find("menu") != nullptr; }).empty())
    {
        ADD_FAILURE() << "the list of " << boxId << " did not open";
        return {};
    }
    const auto open = session.settleAll();
    const auto withList = session.layout();
    session.saveScreen(boxId + "-open");
    const auto* list = withList.find("menu");
    if (list == nullptr)
    {
        ADD_FAILURE() << "the list of " << boxId << " closed by itself";
        return {};
    }
    EXPECT_TRUE(listIsDrawn(withList, *list, closed, open, x.bounds())) << "the list of " << boxId;
    // Where the user clicked: right below the box, or right above it when there is more room there.
    constexpr int slack = 4;
    const bool below = std::abs(list->area.y - box.area.bottom()) <= slack;
    const bool above = std::abs(list->area.bottom() - box.area.y) <= slack;
    EXPECT_TRUE(below || above) << "the list of " << boxId << " at " << toString(list->area) << ", its box at "
                                << toString(box.area);
    EXPECT_TRUE(list->area.x < box.area.right() && box.area.x < list->area.right())
        << "the list of " << boxId << " at " << toString(list->area) << " is not under its box at "
        << toString(box.area);

    // An entry other than the ticked one: the next, or the one before the last.
    const auto entries = entriesOf(withList, *list);
    if (entries.size() < 2)
    {
        ADD_FAILURE() << "the list of " << boxId << " shows fewer than two entries";
        x.key("Escape");
        return {};
    }
    size_t ticked = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->flag("ticked"))
            ticked = i;
    const Widget entry = *entries[ticked + 1 < entries.size() ? ticked + 1 : ticked - 1];

    x.moveTo(entry.area.centreX(), entry.area.centreY());
    const auto hovered = session.settle(list->area);
    EXPECT_GE(countDiffering(open, hovered, entry.area, 16), size(entry.area) / 10)
        << "the entry \"" << entry.text << "\" under the pointer does not light up";

    x.press();
    x.release();
    const auto picked = session.waitFor([&](const Layout& l) {
        const auto* b = l.find("combo", boxId);
        return l.find("menu") == nullptr && b != nullptr && b->text == entry.text;
    });
    if (picked.empty())
    {
        const auto now = session.layout();
        const auto* b = now.find("combo", boxId);
        ADD_FAILURE() << "after a click on \"" << entry.text << "\" the box " << boxId << " shows \""
                      << (b != nullptr ? b->text : std::string("(gone)")) << "\"";
        return {};
    }
    if (!picked.param(boxId).empty())
    {
        EXPECT_EQ(picked.paramText(boxId), entry.text) << "the parameter " << boxId;
    }
    return entry.text;
}

bool waitUntilGone(Session& session, const std::string& kind, const std::string& id)
{
    return !session.waitFor([&](const Layout& l) { return l.find(kind, id) == nullptr; }).empty();
}

::testing::AssertionResult redrawnAsBefore(const Picture& before, const Picture& after, const Rect& area, double share)
{
    const int differing = countDiffering(before, after, area, 12);
    if (differing > static_cast<int>(share * size(area)))
        return ::testing::AssertionFailure() << differing << " of " << size(area) << " pixels of " << toString(area)
                                             << " differ from the picture before the window opened";
    return ::testing::AssertionSuccess();
}
} // namespace screen
