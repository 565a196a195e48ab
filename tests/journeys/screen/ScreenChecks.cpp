#include "journeys/screen/ScreenChecks.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace screen
{
namespace
{
int size(const Rect& r)
{
    return std::max(r.w, 0) * std::max(r.h, 0);
}
} // namespace

std::vector<const Widget*> listEntries(const Layout& layout, const Widget& list)
{
    auto entries = layout.inside("item", list.area);
    int tallest = 0;
    for (const auto* entry : entries)
        tallest = std::max(tallest, entry->area.h);
    // An entry cut by the list's edge is not shown in full.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Widget* e) { return e->area.h < tallest; }),
                  entries.end());
    std::sort(entries.begin(), entries.end(), [](const Widget* a, const Widget* b) {
        return a->area.y != b->area.y ? a->area.y < b->area.y : a->area.x < b->area.x;
    });
    return entries;
}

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
    auto entries = listEntries(layout, list);
    if (entries.empty())
        return ::testing::AssertionFailure() << "the list shows no entry in full";
    // A long list may scroll: JUCE then draws its scroll arrows over the entries at its edges.
    if (entries.size() > 6)
        entries = {entries.begin() + 1, entries.end() - 1};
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

bool openList(Session& session, const Widget& box)
{
    const auto changed = [&](const Layout& l) {
        const auto* now = l.find("combo", box.id);
        return l.find("menu") != nullptr || (now != nullptr && now->text != box.text);
    };
    const auto now = session.clickUntil(box, changed);
    if (now.empty())
        return false;
    if (now.find("menu") == nullptr)
    {
        ADD_FAILURE() << "a click on the box " << box.id << " picked \"" << now.find("combo", box.id)->text
                      << "\" instead of opening its list";
        return false;
    }
    return true;
}

std::string pickFromList(Session& session, const std::string& tab, const std::string& boxId, Pick pick)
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

    if (!openList(session, box))
    {
        ADD_FAILURE() << "the list of " << boxId << " did not open";
        return {};
    }
    auto open = session.settleAll();
    auto withList = session.layout();
    const auto* list = withList.find("menu");
    // A slow software renderer may show a frame of the list's panel before its entries are laid
    // out in it (at scale 2 a frame can take longer than the pause between two equal grabs): the
    // list has a few moments to be drawn in full.
    const auto drawnBy = elapsedMs() + scaled(5000);
    while (elapsedMs() < drawnBy && list != nullptr && !listIsDrawn(withList, *list, closed, open, x.bounds()))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        open = session.settleAll();
        withList = session.layout();
        list = withList.find("menu");
    }
    session.saveScreen(boxId + "-open");
    if (list == nullptr)
    {
        const auto* now = withList.find("combo", boxId);
        ADD_FAILURE() << "the list of " << boxId << " closed by itself; the box shows \""
                      << (now != nullptr ? now->text : std::string("(gone)")) << "\"";
        return {};
    }
    EXPECT_TRUE(listIsDrawn(withList, *list, closed, open, x.bounds()))
        << "the list of " << boxId << session.keep(boxId, {{"closed", &closed}, {"open", &open}});
    // Where the user clicked: right below the box, right above it when there is more room there,
    // or over it when the list is longer than the room on either side.
    constexpr int slack = 4;
    const bool below = std::abs(list->area.y - box.area.bottom()) <= slack;
    const bool above = std::abs(list->area.bottom() - box.area.y) <= slack;
    const bool over = list->area.y <= box.area.y && list->area.bottom() >= box.area.bottom();
    if (pick != Pick::nearScreenEdge)
    {
        EXPECT_TRUE(below || above || over)
            << "the list of " << boxId << " at " << toString(list->area) << ", its box at " << toString(box.area);
    }
    EXPECT_TRUE(list->area.x < box.area.right() && box.area.x < list->area.right())
        << "the list of " << boxId << " at " << toString(list->area) << " is not under its box at "
        << toString(box.area);

    // An entry other than the ticked one: the next, or the one before the last.
    const auto entries = listEntries(withList, *list);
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
    // The highlight is a gentle gradient (and an accent bar) over the panel. The menu follows the
    // pointer on a timer of its own (JUCE's menus poll it), after the application read the move:
    // the list is grabbed again until the entry lights up, for a while.
    auto hovered = session.settle(list->area);
    int lit = countDiffering(open, hovered, entry.area, 6);
    for (const auto until = elapsedMs() + scaled(5000); lit < size(entry.area) / 20 && elapsedMs() < until;)
    {
        sleepMs(50);
        hovered = session.settle(list->area);
        lit = countDiffering(open, hovered, entry.area, 6);
    }
    EXPECT_GE(lit, size(entry.area) / 20) << "the entry \"" << entry.text << "\" under the pointer does not light up"
                                          << session.keep(boxId, {{"open", &open}, {"hovered", &hovered}});

    const auto listClosed = [](const Layout& l) { return l.find("menu") == nullptr; };
    auto picked = session.clickUntil(entry.area.centreX(), entry.area.centreY(), listClosed, "the entry " + entry.text);
    // The box shows the pick at once; the parameter follows through the host's parameter path.
    const bool withParameter = pick != Pick::staged && !withList.param(boxId).empty();
    if (!picked.empty())
        picked = session.waitFor([&](const Layout& l) {
            const auto* b = l.find("combo", boxId);
            return b != nullptr && b->text == entry.text && (!withParameter || l.paramText(boxId) == entry.text);
        });
    if (picked.empty())
    {
        const auto now = session.layout();
        const auto* b = now.find("combo", boxId);
        ADD_FAILURE() << "after a click on \"" << entry.text << "\" the box " << boxId << " shows \""
                      << (b != nullptr ? b->text : std::string("(gone)")) << "\""
                      << (withParameter ? ", its parameter \"" + now.paramText(boxId) + "\"" : std::string())
                      << "; picture: " << session.saveScreen(boxId + "-after-pick");
        return {};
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
