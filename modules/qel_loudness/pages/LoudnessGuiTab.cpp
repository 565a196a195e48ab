/*
 * Gives the settings pages their layout tools, widget lookups, popup menu anchoring and update
 * table. Page builders take rows and columns from the shared layout stack, fill them with widgets
 * fetched through getStandardTab, and lay them out in rectangles computed from the current bounds
 * of named groups, so a group must have its bounds before its content is placed. The table model
 * callbacks hold no rows of their own but pass each call on to the model from getUpdateRowsModel.
 * Apart from page building, a 10 Hz timer rewrites the statistics label while a source is set and
 * the statistics page is current.
 */
#include "qel_loudness/pages/LoudnessGuiTab.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"
#include "qel_common/params/PluginParams.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/stats/LoudnessMeterStatistics.h"
#include "qel_loudness/stats/LoudnessStatisticsText.h"

#include <algorithm>

juce::Font LoudnessGuiComponentManager::getFont()
{
    return lookAndFeelManager != nullptr ? lookAndFeelManager->getFont(13.0f) : GuiComponentManager::getFont();
}

void LoudnessGuiComponentManager::styleComponent(juce::Component& control, int kind)
{
    // Without a manager there are no keys or colours to apply, so the widget stays as it was
    // created.
    if (lookAndFeelManager == nullptr)
        return;
    auto& manager = *lookAndFeelManager;
    const auto applyKey = [&manager, &control](int key) { manager.applyKey(&control, key); };
    switch (kind)
    {
        // Groups share the text editor's case below.
        case groupStyle:
        case textEditorStyle: applyKey(PluginLookAndFeelManager::normalKey); break;
        case listBoxStyle:
            if (auto* list = dynamic_cast<juce::ListBox*>(&control))
            {
                // The colours are copied into the list box as they are now. A later colour change
                // in the manager reaches these three ids only when the control is styled again.
                const auto output = manager.getColour(PluginLookAndFeelManager::outputKey);
                list->setColour(juce::ListBox::outlineColourId, output);
                list->setColour(juce::ListBox::textColourId, output);
                list->setColour(juce::ListBox::backgroundColourId,
                                manager.getColour(PluginLookAndFeelManager::normalKey).withAlpha(0.6f));
            }
            // Outside the cast on purpose: a control passed with this kind that is no
            // juce::ListBox still gets the key, just not the three colours.
            applyKey(PluginLookAndFeelManager::outputKey);
            break;
        case hyperlinkStyle: applyKey(PluginLookAndFeelManager::outputKey); break;
        default: break;
    }
}

//==============================================================================

const std::array<juce::FlexItem::Margin, LoudnessGuiTab::numMarginPresets>& LoudnessGuiTab::getMarginPresetTable()
{
    // top, right, bottom, left
    static const std::array<juce::FlexItem::Margin, numMarginPresets> presets{{
        {2.0f, 2.0f, 2.0f, 2.0f},
        {0.0f, 2.0f, 0.0f, 2.0f},
        {2.0f, 2.0f, 0.0f, 2.0f},
        {2.0f, 0.0f, 0.0f, 2.0f},
        {2.0f, 3.0f, 0.0f, 0.0f},
        {2.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f, 0.0f, 2.0f},
        {3.0f, 2.0f, 0.0f, 2.0f},
        {0.0f, 2.0f, 0.0f, 2.0f},
    }};
    return presets;
}

LoudnessGuiTab::Insets LoudnessGuiTab::getInsets(int kind) noexcept
{
    switch (kind)
    {
        // The values follow the order of the Insets fields, left, right, top, bottom, which
        // differs from the top, right, bottom, left of the margin table above.
        case 1: return {8.0f, 8.0f, 16.0f, -16.0f};
        case 2: return {8.0f, 8.0f, 20.0f, -12.0f};
        case 3: return {8.0f, 8.0f, 16.0f, 0.0f};
        case 4: return {8.0f, 8.0f, 16.0f, 8.0f};
        default: return {8.0f, 8.0f, 16.0f, -8.0f};
    }
}

juce::Rectangle<float> LoudnessGuiTab::insetContentBounds(juce::Rectangle<float> group, int kind) noexcept
{
    const auto insets = getInsets(kind);
    // Each subtraction is clamped separately, so a group too small for its left or top inset
    // counts as zero before the second inset applies. With the default kind, a height of 50 gives
    // 50 - 16 + 8 = 42, while a height of 10 gives 0 + 8 = 8, not 2.
    const float width = std::max(0.0f, std::max(0.0f, group.getWidth() - insets.left) - insets.right);
    const float height = std::max(0.0f, std::max(0.0f, group.getHeight() - insets.top) - insets.bottom);
    return {group.getX() + insets.left, group.getY() + insets.top, width, height};
}

juce::Rectangle<float> LoudnessGuiTab::groupContentBounds(juce::Rectangle<float> group, bool tall) noexcept
{
    const float width = std::max(0.0f, std::max(0.0f, group.getWidth() - 8.0f) - 8.0f);
    // The extra height is added after the clamp, so the result is at least 8 (short) or 16 (tall).
    // A 50-px group gives 42 or 50. The short form matches the default inset kind and the tall
    // form matches kind 1.
    const float height = std::max(0.0f, group.getHeight() - 16.0f) + (tall ? 16.0f : 8.0f);
    return {group.getX() + 8.0f, group.getY() + 16.0f, width, height};
}

juce::Rectangle<float> LoudnessGuiTab::offsetGroupBounds(juce::Rectangle<float> group, float offset) noexcept
{
    // For a height of 50 and an offset of -7 this is 57 - 7 = 50. The height stays the same only
    // while the offset is no larger than it: a 10-px group moved by 12 comes out 12 px high.
    return {group.getX(), group.getY() + offset, group.getWidth(),
            std::max(0.0f, std::max(0.0f, group.getHeight() - offset) + offset)};
}

LoudnessGuiTab::UpdateTable::UpdateTable() : juce::TableListBox({}, nullptr) {}

LoudnessGuiTab::UpdateTable::~UpdateTable()
{
    // Without a model the list box drops its rows (and their cell components) at once, while
    // everything they may call back into is still alive.
    setModel(nullptr);
}

LoudnessGuiTab::LoudnessGuiTab() = default;

LoudnessGuiTab::~LoudnessGuiTab()
{
    // The subclass part is already destroyed here, so a model call made while the table goes
    // reaches this class's getUpdateRowsModel, which returns null, and finds no rows.
    stopTimer();
    updateTable.reset();
}

LoudnessGuiTab::UpdateTable* LoudnessGuiTab::setUpdateTable(std::unique_ptr<UpdateTable> table)
{
    // The new table is in place before the old one goes, so nothing that runs while the old one
    // is destroyed finds the tab without a table.
    std::swap(updateTable, table);
    // After the swap the parameter holds the previous table, or null on the first installation.
    // Deleting it here invalidates any pointer to it obtained earlier from getUpdateTable.
    table.reset();
    return updateTable.get();
}

void LoudnessGuiTab::setStatisticsSource(const LoudnessStatisticsSource* source)
{
    // The tab only borrows the source, so pass null before deleting it. Doing so stops the
    // refreshes but leaves the last text in the label.
    statisticsSource = source;
    if (source != nullptr)
        startTimerHz(10);
    else
        stopTimer();
}

void LoudnessGuiTab::timerCallback()
{
    // The timer ticks on whatever page is current, and this test keeps it from fetching and
    // formatting statistics for the others.
    if (layoutId == statisticsLayoutId)
        refreshStatisticsOverlay();
}

juce::Font LoudnessGuiTab::getStatisticsFont()
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
}

void LoudnessGuiTab::refreshStatisticsOverlay()
{
    if (engine == nullptr || statisticsSource == nullptr)
        return;
    // Read once and used for the statistics, the range and the formatting, so one text never mixes
    // two loudness types.
    const int loudnessType = engine->getInt(PluginParamInt::loudnessTypeV2);
    const auto text = LoudnessStatisticsText::format(statisticsSource->getStatistics(loudnessType),
                                                     statisticsSource->getLoudnessRange(loudnessType),
                                                     engine->getInt(PluginParamInt::meterTypeV2), loudnessType);
    getStatisticsLabel()->setText(text, juce::dontSendNotification);
}

juce::Label* LoudnessGuiTab::getStatisticsLabel()
{
    // The styling below is applied on each call, hence on each refresh too, so a different font or
    // alignment set on this label lasts only until the next one.
    auto* label = getStandardTab().getLabel("StatisticsOverlay", "");
    label->setFont(getStatisticsFont());
    label->setJustificationType(juce::Justification::centredLeft);
    label->setMinimumHorizontalScale(1.0f);
    label->getProperties().set(PluginProps::multiline, true);
    return label;
}

int LoudnessGuiTab::getNumRows()
{
    // The model is asked for anew in each callback and never stored, so a subclass may start or
    // stop supplying one at any time between calls.
    auto* rows = getUpdateRowsModel();
    return rows != nullptr ? rows->getNumRows() : 0;
}

void LoudnessGuiTab::paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    if (auto* rows = getUpdateRowsModel())
        rows->paintRowBackground(g, rowNumber, width, height, rowIsSelected);
}

void LoudnessGuiTab::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                               bool rowIsSelected)
{
    if (auto* rows = getUpdateRowsModel())
        rows->paintCell(g, rowNumber, columnId, width, height, rowIsSelected);
}

int LoudnessGuiTab::getColumnAutoSizeWidth(int columnId)
{
    auto* rows = getUpdateRowsModel();
    return rows != nullptr ? rows->getColumnAutoSizeWidth(columnId) : 50 + 8;
}

void LoudnessGuiTab::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    if (auto* rows = getUpdateRowsModel())
        rows->sortOrderChanged(newSortColumnId, isForwards);
}

juce::Component* LoudnessGuiTab::refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                                         juce::Component* existingComponentToUpdate)
{
    // Responsibility for the existing component passes to the rows model with this call: it must
    // return that component or delete it.
    if (auto* rows = getUpdateRowsModel())
        return rows->refreshComponentForCell(rowNumber, columnId, isRowSelected, existingComponentToUpdate);
    // The table hands an existing component over to this call; one not returned must go.
    delete existingComponentToUpdate;
    return nullptr;
}

const juce::FlexItem::Margin& LoudnessGuiTab::marginPreset(int preset) const
{
    // Out-of-range numbers are clamped, not rejected: -1 gives preset 0 and 12 gives preset 8.
    return getMarginPresetTable()[static_cast<size_t>(juce::jlimit(0, numMarginPresets - 1, preset))];
}

LoudnessGuiTab& LoudnessGuiTab::getStandardTab()
{
    // Falls back to this tab both when the entry is null and when asGuiTab finds no tab behind it,
    // so callers can use the result without a check.
    if (guiStandard != nullptr)
        if (auto* tab = asGuiTab(guiStandard))
            return *tab;
    return *this;
}

void LoudnessGuiTab::resetLayout() noexcept
{
    // Boxes are reused at the same addresses, so a reference kept from an earlier build may now
    // refer to a different row or column. Fetch new ones after each reset.
    layoutStack.reset();
    layoutId = 0;
}

juce::Rectangle<float> LoudnessGuiTab::getGroupContentBounds(const std::string& groupName)
{
    auto* group = getStandardTab().getGroup(groupName, {});
    return groupContentBounds(group->getBounds().toFloat(), false);
}

juce::Rectangle<float> LoudnessGuiTab::getGroupContentBoundsTall(const std::string& groupName)
{
    auto* group = getStandardTab().getGroup(groupName, {});
    return groupContentBounds(group->getBounds().toFloat(), true);
}

juce::Rectangle<float> LoudnessGuiTab::getGroupContentBoundsInset(const std::string& groupName, int insetKind)
{
    auto* group = getStandardTab().getGroup(groupName, {});
    return insetContentBounds(group->getBounds().toFloat(), insetKind);
}

juce::Rectangle<float> LoudnessGuiTab::getGroupBoundsOffset(const std::string& groupName, float offset)
{
    auto* group = getStandardTab().getGroup(groupName, {});
    return offsetGroupBounds(group->getBounds().toFloat(), offset);
}

juce::FlexBox& LoudnessGuiTab::pushRow()
{
    // A FlexItem made from this box refers to it instead of copying it, as when the timing row is
    // nested in its section's column. The box must therefore stay in place until the outer box has
    // been laid out.
    return layoutStack.pushGroup(static_cast<int>(juce::FlexBox::Direction::row));
}

juce::FlexBox& LoudnessGuiTab::pushColumn()
{
    return layoutStack.pushGroup(static_cast<int>(juce::FlexBox::Direction::column));
}

void LoudnessGuiTab::addButtonPlaceholder(juce::FlexBox& row)
{
    row.items.add(juce::FlexItem().withHeight(22.0f).withWidth(5.0f));
    row.items.add(juce::FlexItem().withHeight(22.0f).withWidth(60.0f));
}

void LoudnessGuiTab::addTitledSection(juce::FlexBox& box, const std::string& title, const juce::FlexItem& item,
                                      bool layOutNow)
{
    // Anything already in the box is discarded, so further items have to be added after this call.
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.clear();
    // Works on a copy of the item, replacing the height and margin the caller gave it.
    box.items.add(juce::FlexItem(item).withHeight(22.0f).withMargin(marginPreset(0)));
    // The title serves only to find the group here. Without layOutNow it is not used, and the
    // caller has to lay the box out, as for the column from getSectionTiming.
    if (layOutNow)
        box.performLayout(getGroupContentBoundsInset(title, 0));
}

juce::FlexBox& LoudnessGuiTab::getRowGroupHeader(const std::string& groupName)
{
    auto& row = pushRow();
    row.items.add(juce::FlexItem().withHeight(22.0f).withFlex(1.0f));
    getStandardTab().getGroup(groupName, {})->toBack();
    // A group at y 100 with height 80 gives a row from 93 to 173. Only the empty item is placed by
    // this layout, so items that a caller adds to the returned row need another performLayout.
    row.performLayout(getGroupBoundsOffset(groupName, -7.0f));
    return row;
}

juce::Component* LoudnessGuiTab::findPopupParent(juce::Component* component)
{
    if (component == nullptr || component->getParentComponent() == nullptr)
        return this;
    // The search begins at the parent, so a component that is itself a manager is not its own
    // popup parent.
    for (auto* ancestor = component->getParentComponent(); ancestor != nullptr;
         ancestor = ancestor->getParentComponent())
        if (auto* manager = dynamic_cast<LoudnessGuiComponentManager*>(ancestor))
            return manager;
    return component->getParentComponent();
}

juce::PopupMenu::Options LoudnessGuiTab::makePopupMenuOptions(juce::Component* target)
{
    auto options = juce::PopupMenu::Options();
    if (target == nullptr)
        return options.withMousePosition().withParentComponent(&getStandardTab());
    // The with... methods return a changed copy, so the result has to be assigned or the target is
    // lost.
    options = options.withTargetComponent(target);
    // A target without a parent is caught here and gets the standard tab. Passed to
    // findPopupParent, it would get this tab instead.
    return options.withParentComponent(target->getParentComponent() != nullptr ? findPopupParent(target)
                                                                               : &getStandardTab());
}

juce::Label& LoudnessGuiTab::styleLabelNoShadow(juce::Label& label, juce::Justification justification)
{
    label.setJustificationType(justification);
    PluginProps::set(label, PluginProps::noshadow, true);
    return label;
}

juce::Label* LoudnessGuiTab::getFloatParamLabel(int floatIndex, const char* context)
{
    return getStandardTab().getLabel(PluginParams::getFloatLabel(floatIndex), context);
}

juce::FlexItem LoudnessGuiTab::getFloatParamLabelItem(int floatIndex, const char* context, float width)
{
    return getStandardTab().labelItem(PluginParams::getFloatLabel(floatIndex), context, width);
}

juce::TextButton* LoudnessGuiTab::getBoolParamTextButton(int boolIndex, const char* context)
{
    return getStandardTab().getTextButton(PluginParams::getBoolLabel(boolIndex), context);
}

juce::TextButton* LoudnessGuiTab::getBoolParamIconButton(int boolIndex, const char* iconTag, const char* context)
{
    // The lookup uses the label text, not the index, so parameters with equal short labels need
    // different contexts to get separate buttons. The limiting page passes "channel" and
    // "threshold" for its two kinds of link.
    return getStandardTab().getIconButton(PluginParams::getBoolLabel(boolIndex), iconTag, context);
}

juce::FlexItem LoudnessGuiTab::makeTextWidthItem(juce::Component& component, TextMeasure measure)
{
    // Stays 0 when the component's class does not fit the measure, which gives an item of zero
    // width.
    int width = 0;
    switch (measure)
    {
        case TextMeasure::label:
            if (auto* label = dynamic_cast<juce::Label*>(&component))
                width = measureLabelTextWidth(*label);
            break;
        case TextMeasure::button:
        case TextMeasure::symbolicButton:
            if (auto* button = dynamic_cast<juce::Button*>(&component))
                width = measure == TextMeasure::button ? measureButtonTextWidth(*button)
                                                       : measureSymbolicButtonWidth(*button);
            break;
        case TextMeasure::comboBox:
            if (auto* box = dynamic_cast<juce::ComboBox*>(&component))
                width = measureComboTextWidth(*box);
            break;
    }
    // The width is fixed from the text as it is now, so set the caption and font before calling.
    // The height is left for the caller to set.
    return juce::FlexItem(component).withWidth(static_cast<float>(width));
}
