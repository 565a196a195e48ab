/*
 * Hands out flex boxes from a pool and links them into a tree, and places rows of buttons at a
 * parent's right edge. Nested boxes and components are held by address, so they must outlive any
 * layout that uses them. addBoxItem asks contains before it links two boxes, which keeps the tree
 * free of cycles.
 */
#include "qel_common/kit/LayoutStack.h"

#include "qel_common/kit/GuiComponentManager.h"

LayoutStack::LayoutStack() : pool(poolSize) {}

juce::FlexBox& LayoutStack::pushGroup(int direction)
{
    // When the pool is used up, further calls share the last box, with its items and direction
    // kept.
    if (used >= pool.size())
        return pool.back();
    auto& box = pool[used++];
    box = juce::FlexBox(); // also releases the item storage of the previous build
    box.flexDirection = static_cast<juce::FlexBox::Direction>(direction);
    return box;
}

juce::FlexBox& LayoutStack::addItem(juce::Component* component)
{
    auto& box = pushGroup(static_cast<int>(juce::FlexBox::Direction::row));
    box.items.add(juce::FlexItem(*component).withFlex(1.0f));
    return box;
}

juce::FlexBox& LayoutStack::addGroupComponent(GuiComponentManager& manager, const std::string& title,
                                              const std::string& context)
{
    return addItem(manager.getGroup(title, context));
}

bool LayoutStack::contains(const juce::FlexBox& box, const juce::FlexBox* target)
{
    for (const auto& item : box.items)
    {
        if (item.associatedFlexBox == nullptr)
            continue;
        if (item.associatedFlexBox == target || contains(*item.associatedFlexBox, target))
            return true;
    }
    return false;
}

bool LayoutStack::addBoxItem(juce::FlexBox& parent, juce::FlexBox& child, const juce::FlexItem& layout)
{
    // A cycle would make contains and the flex layout recurse without end. If A already holds B,
    // adding A to B finds B inside A, returns false and leaves B unchanged.
    if (&parent == &child || contains(child, &parent))
        return false;
    auto item = layout;
    item.associatedFlexBox = &child;
    item.associatedComponent = nullptr;
    parent.items.add(item);
    return true;
}

//==============================================================================
ButtonRow::ButtonRow(juce::Component* parentComponent, std::vector<juce::Component*> components)
    : parent(parentComponent), buttons(std::move(components))
{}

int ButtonRow::getWidth() const
{
    int total = 0;
    for (const auto* button : buttons)
        total += (button != nullptr ? button->getWidth() : 0) + 4;
    return total;
}

void ButtonRow::layout()
{
    if (buttons.empty() || parent == nullptr)
        return;
    // Each entry is followed by 4 px, null ones included. Widths 60, null and 40 total 112, so in
    // a 400 px parent the buttons start at 288 and 356 and the last ends at 396. Hidden buttons
    // keep their place.
    int x = parent->getWidth() - getWidth();
    for (auto* button : buttons)
    {
        if (button != nullptr)
        {
            button->setBounds(x, 5, button->getWidth(), button->getHeight());
            button->toFront(false);
            x += button->getWidth();
        }
        x += 4;
    }
}

void ButtonRow::addAll()
{
    if (parent != nullptr)
        for (auto* button : buttons)
            if (button != nullptr)
                parent->addAndMakeVisible(button);
    layout();
}

void ButtonRow::setVisible(bool show)
{
    bool changed = false;
    for (auto* button : buttons)
    {
        if (button != nullptr && button->isVisible() != show)
        {
            button->setVisible(show);
            changed = true;
        }
    }
    if (!changed)
        return;
    layout();
    if (show)
        for (auto* button : buttons)
            if (button != nullptr)
                button->toFront(false);
}
