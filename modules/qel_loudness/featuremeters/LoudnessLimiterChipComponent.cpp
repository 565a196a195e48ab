/*
 * Shows two rows of chips inside a rounded frame: section 0 holds meters that can be switched on
 * and off, section 1 two chips that can only be selected. A press passes hitTest, then mouseDown,
 * then handleClick, which either flips a meter in the engine or changes the selection. The meter
 * states are read from the engine whenever they are needed, while the selection, frame and section
 * rectangles are kept here. An empty frame or disabled chips stop both painting and mouse hits.
 */
#include "qel_loudness/featuremeters/LoudnessLimiterChipComponent.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/params/LoudnessSectionTitles.h"

#include <cmath>

namespace
{
constexpr int sectionCounts[2] = {6, 2};
// Maps chip position to item number, so chip 3 of section 0 is item 2. Items 0 to 5 are also the
// engine's meter kinds and go to it unconverted. The -1 entries are padding; the counts above keep
// lookups away from them and must change together with this table.
constexpr int sectionItems[2][6] = {{5, 1, 0, 2, 4, 3}, {6, 7, -1, -1, -1, -1}};
} // namespace

LoudnessLimiterChipComponent::LoudnessLimiterChipComponent(LoudnessInterfaceObserver* observer) : owner(observer)
{
    setInterceptsMouseClicks(true, true);
}

LoudnessLimiterChipComponent::~LoudnessLimiterChipComponent()
{
    onSelectionChanged = nullptr;
}

void LoudnessLimiterChipComponent::setArea(juce::Point<float> position, juce::Point<float> size)
{
    const juce::Rectangle<float> area(position.x, position.y, size.x, size.y);
    if (area == frame)
        return;
    frame = area;
    repaint();
}

void LoudnessLimiterChipComponent::setSectionRects(juce::Rectangle<float> section0, juce::Rectangle<float> section1)
{
    if (section0 == sections[0] && section1 == sections[1])
        return;
    sections[0] = section0;
    sections[1] = section1;
    repaint();
}

void LoudnessLimiterChipComponent::setChipsEnabled(bool enabled)
{
    if (enabled == chipsEnabled)
        return;
    chipsEnabled = enabled;
    repaint();
}

void LoudnessLimiterChipComponent::setSelectedItem(int item)
{
    // Numbers above 7 name no chip and count as no selection, so 9 becomes -1.
    const int normalised = item > 7 ? -1 : item;
    if (normalised == selected)
        return;
    selected = normalised;
    repaint();
}

int LoudnessLimiterChipComponent::getItemCount(int section) const
{
    // A count of 0 while the chips are disabled makes itemAt skip both sections.
    if (!chipsEnabled || (section != 0 && section != 1))
        return 0;
    return sectionCounts[section];
}

int LoudnessLimiterChipComponent::getItemForChip(int section, int chip)
{
    if ((section != 0 && section != 1) || chip < 0 || chip >= sectionCounts[section])
        return -1;
    return sectionItems[section][chip];
}

juce::String LoudnessLimiterChipComponent::getItemLabel(int item)
{
    return juce::String::fromUTF8(getMeterSectionTitleText(item));
}

int LoudnessLimiterChipComponent::itemAt(juce::Point<float> point, int* part) const
{
    // Cleared first so the caller gets a defined part even when no chip is hit.
    if (part != nullptr)
        *part = ChipGeometry::none;
    for (int section = 0; section < 2; ++section)
    {
        const int count = getItemCount(section);
        if (count == 0)
            continue;
        const int chip = ChipGeometry::chipHitTest(sections[section], count, section == 0, point, part);
        if (chip >= 0)
            return getItemForChip(section, chip);
    }
    return -1;
}

bool LoudnessLimiterChipComponent::isMeterEnabled(int kind) const
{
    if (kind < 0 || kind > 5 || owner == nullptr || owner->engine == nullptr)
        return false;
    return owner->engine->getMeterEnabled(kind);
}

// Items 0 to 5 follow their meter's switch. Item 7 is active while learning is on or the gain
// delta is at least 0.01 dB in either direction, so -0.02 counts and 0.004 does not. Item 6 falls
// through and is never active.
bool LoudnessLimiterChipComponent::isItemActive(int item) const
{
    if (item >= 0 && item <= 5)
        return isMeterEnabled(item);
    if (item == 7 && owner != nullptr && owner->engine != nullptr)
        return owner->engine->getBool(PluginParamBool::compensationLearn)
               || std::abs(owner->engine->getFloat(PluginParamFloat::compensationGainDeltaDb)) >= 0.01f;
    return false;
}

bool LoudnessLimiterChipComponent::setMeterEnabled(int kind, bool value)
{
    // An unchanged value ends here too, so repeating a setting does not trigger another rebuild of
    // the pages.
    if (kind < 0 || kind > 5 || owner == nullptr || owner->engine == nullptr || isMeterEnabled(kind) == value)
        return false;
    owner->engine->setMeterEnabled(kind, value);
    // The pages that show per-kind rows are laid out again.
    owner->engine->broadcastRebuildRequested();
    return true;
}

bool LoudnessLimiterChipComponent::handleClick(juce::Point<float> point)
{
    if (!chipsEnabled)
        return false;
    int part = ChipGeometry::none;
    const int chip = ChipGeometry::chipHitTest(sections[0], getItemCount(0), true, point, &part);
    int item = -1;
    if (chip >= 0)
    {
        item = getItemForChip(0, chip);
        // A press on the switch only toggles the meter and returns, leaving the selection as it
        // was.
        if (part == ChipGeometry::switchBox)
        {
            setMeterEnabled(item, !isMeterEnabled(item));
            repaint();
            return true;
        }
    }
    else
    {
        const int second = ChipGeometry::chipHitTest(sections[1], getItemCount(1), false, point, nullptr);
        if (second < 0)
            return false;
        item = getItemForChip(1, second);
    }
    // Pressing the selected chip again clears the selection.
    selectItem(item == selected ? -1 : item);
    repaint();
    return true;
}

void LoudnessLimiterChipComponent::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        return;
    handleClick(event.position);
}

// Accepts points up to 2 px around either section. Elsewhere, even inside the frame, the mouse
// passes through to whatever lies beneath.
bool LoudnessLimiterChipComponent::hitTest(int x, int y)
{
    if (frame.isEmpty() || !chipsEnabled)
        return false;
    const juce::Point<float> point(static_cast<float>(x), static_cast<float>(y));
    return sections[0].expanded(2.0f).contains(point) || sections[1].expanded(2.0f).contains(point);
}

juce::Colour LoudnessLimiterChipComponent::displayColour(int kind) const
{
    if (owner != nullptr && owner->lookAndFeelManager != nullptr)
        return owner->lookAndFeelManager->getColour(kind);
    return kind == 3 ? juce::Colour(0xff7fd0ff) : juce::Colour(0xff263238);
}

// Builds the chips even while they are disabled, unlike getItemCount; paint is what holds them
// back. Selection and active state are read at each call, so a repaint is enough to show a change.
std::vector<ChipItem> LoudnessLimiterChipComponent::buildChips(int section) const
{
    std::vector<ChipItem> chips;
    if (section != 0 && section != 1)
        return chips;
    for (int chip = 0; chip < sectionCounts[section]; ++chip)
    {
        const int item = getItemForChip(section, chip);
        chips.push_back({item, getItemLabel(item), item == selected, isItemActive(item), true, section == 0});
    }
    return chips;
}

void LoudnessLimiterChipComponent::paint(juce::Graphics& g)
{
    if (frame.isEmpty() || !chipsEnabled)
        return;
    g.setColour(displayColour(3).withAlpha(0.26f));
    g.drawRoundedRectangle(frame, 8.0f, 1.0f);
    paintChipRow(g, 0);
    paintChipRow(g, 1);
}
