#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class GuiComponentManager;

// A pool of flex boxes for page builds: a page asks for hundreds of nested boxes, which are taken
// from the front of one pool sized once (1024 boxes) instead of being allocated per build. The
// owner calls reset() before each build. A box handed out stays valid until the next build.
//
// An exhausted pool is not reported: every further request returns the last box unchanged, and
// addItem keeps appending to it. The layout of such a build is wrong, so builds must stay within
// the pool; addBoxItem refuses to nest a box inside itself (FlexBox would recurse without end).
//
// [message thread]
class LayoutStack
{
public:
    static constexpr std::size_t poolSize = 1024;

    LayoutStack();

    // The next box, reset to a default flex box with the given direction (juce::FlexBox::Direction
    // as int: 0 row, 1 row reverse, 2 column, 3 column reverse). When the pool is used up: the
    // last box, unchanged.
    juce::FlexBox& pushGroup(int direction);
    // The next box as pushGroup(row), plus one item for the component with flex-grow 1.
    juce::FlexBox& addItem(juce::Component* component);
    // addItem of the manager's titled group.
    juce::FlexBox& addGroupComponent(GuiComponentManager& manager, const std::string& title,
                                     const std::string& context);

    // Appends child as an item of parent. Refused (false, nothing added) when that would put a box
    // inside itself, directly or through its own items: what an exhausted pool would otherwise do.
    static bool addBoxItem(juce::FlexBox& parent, juce::FlexBox& child, const juce::FlexItem& layout = {});
    // Whether box holds target among its items, at any depth.
    static bool contains(const juce::FlexBox& box, const juce::FlexBox* target);

    void reset() noexcept { used = 0; }
    std::size_t getUsed() const noexcept { return used; }
    bool isExhausted() const noexcept { return used >= pool.size(); }
    const juce::FlexBox& getBox(std::size_t index) const { return pool.at(index); }

private:
    std::vector<juce::FlexBox> pool;
    std::size_t used = 0;
};

// A right-aligned row of components at the top of a parent: 4 px between them and after the last
// one, 5 px below the parent's top. A null entry is an empty slot of 4 px. The row does not own
// its components. [message thread]
class ButtonRow
{
public:
    ButtonRow() = default;
    ButtonRow(juce::Component* parentComponent, std::vector<juce::Component*> components);

    juce::Component* parent = nullptr;
    std::vector<juce::Component*> buttons;

    // Places the components (nothing for an empty row or without a parent).
    void layout();
    // Adds every component to the parent as a visible child, then lays the row out.
    void addAll();
    // Changes the visibility of the components that differ from show; when any changed, lays the
    // row out and, when showing, brings every component to the front without focus.
    void setVisible(bool show);
    // Sum of (width + 4) over the row, 4 for a null entry.
    int getWidth() const;
};
