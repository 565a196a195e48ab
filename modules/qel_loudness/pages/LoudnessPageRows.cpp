/*
 * Arranges the controls of the plug-in's pages in flex rows and columns and sets their bounds. Row
 * and section builders take a box from the tab, fill it and hand it back; the layoutSections
 * methods nest these boxes in columns and lay them out inside named groups. Putting a control in a
 * row also makes it visible, so several builders must hide what the current host, mode or
 * histogram type leaves out. Parameters are read while a row is built, so a changed mode or unit
 * takes effect at the next layout. The setupPage methods lay nothing out: they install tooltips,
 * start values and actions.
 */
#include "qel_loudness/pages/LoudnessPageRows.h"

#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/settings/PluginGlobals.h"
#include "qel_common/update/PluginWebAddresses.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessPageLayout.h"
#include "qel_loudness/pages/LoudnessRowMetrics.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <mutex>

using namespace LoudnessRowMetrics;

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// The selected index of a units box, -1 without a box or a selection.
int selectedIndexOf(juce::ComboBox* box)
{
    return box != nullptr ? box->getSelectedItemIndex() : -1;
}
} // namespace

// The channel box, logo and badge live in this object and join the standard tab as hidden
// children; the row that uses one of them shows it. Everything else placed by the rows comes from
// the tab, the parameter components or the owned pointers.
LoudnessPageRows::LoudnessPageRows(LoudnessGuiTab& owner, PluginGuiParameterComponents& parameterControls,
                                   Loudness& loudness, LoudnessHostKind kind)
    : tab(owner), controls(parameterControls), engine(loudness), hostKind(kind)
{
    auto& parent = tab.getStandardTab();
    channelComboBox.setName("Channel combo box");
    channelComboBox.setTooltip(PluginParams::getIntDescription(I::channelIndex));
    // A ComboBox reserves id 0 for "nothing selected", so the items use the channel index plus
    // one. Picking the item with id 3 stores channel index 2; id 0 stores nothing.
    channelComboBox.onChange = [this] {
        const int id = channelComboBox.getSelectedId();
        if (id > 0)
            engine.setInt(I::channelIndex, id - 1, false);
    };
    parent.addChildComponent(channelComboBox);

    // With no stretch flag the image keeps its proportions when it is fitted to its component, so
    // the Update and About pages can give the same logo quite different sizes.
    const auto placement = juce::RectanglePlacement(juce::RectanglePlacement::xMid);
    logo.setImage(makeLogoImage(), placement);
    logo.setAlpha(0.6f);
    parent.addChildComponent(logo);
    // getBadge tests the same condition: for LoudnessHostKind::other the badge has neither an
    // image nor a parent, and getBadge keeps it off the About page. Change the two together.
    if (hostKind != LoudnessHostKind::other)
    {
        badge.setImage(makeBadgeImage(hostKind == LoudnessHostKind::pluginFormat ? "VST3 plug-in" : "Standalone"),
                       placement);
        badge.setAlpha(0.6f);
        parent.addChildComponent(badge);
    }
    // Runs last because it fills the box built above. It copes with an unset measuredLayout and
    // with an engine that reports no channels yet.
    updateChannelComboBox();
}

LoudnessPageRows::~LoudnessPageRows()
{
    // The parent is looked up for each child, not taken to be the standard tab, because the badge
    // has none when the host kind is other.
    for (juce::Component* child : {static_cast<juce::Component*>(&channelComboBox),
                                   static_cast<juce::Component*>(&logo), static_cast<juce::Component*>(&badge)})
        if (auto* parent = child->getParentComponent())
            parent->removeChildComponent(child);
}

juce::ImageComponent* LoudnessPageRows::getBadge() noexcept
{
    // A null result makes getRowAboutLogos drop both the badge and the gap before it.
    return hostKind == LoudnessHostKind::other ? nullptr : &badge;
}

//==============================================================================
// Items

juce::FlexItem LoudnessPageRows::item(juce::Component* component, float width) const
{
    // A missing control becomes a zero-width item, so callers can pass the result of a lookup
    // straight in and the rest of the row still lays out.
    if (component == nullptr)
        return empty(0.0f);
    component->setVisible(true);
    return juce::FlexItem(*component).withHeight(rowHeight).withWidth(width);
}

// Like item, but the width is a share of what the fixed-width items leave over. Two flexItems in
// one row get equal parts, whatever their contents.
juce::FlexItem LoudnessPageRows::flexItem(juce::Component* component) const
{
    if (component == nullptr)
        return empty(0.0f);
    component->setVisible(true);
    return juce::FlexItem(*component).withHeight(rowHeight).withFlex(1.0f);
}

juce::FlexItem LoudnessPageRows::captionItem(int floatIndex, const char* context)
{
    // The item may come back without a label component, hence the test. Its width is set here by
    // captionWidth, which lines up the sliders of rows stacked in one column.
    auto captionLabel = tab.getFloatParamLabelItem(floatIndex, context, captionWidth);
    if (captionLabel.associatedComponent != nullptr)
        captionLabel.associatedComponent->setVisible(true);
    return captionLabel.withHeight(rowHeight).withMargin(tab.marginPreset(0));
}

// The width follows the button's text, so toggles with short and long names can stand side by
// side. The margin is a default that a caller may replace, as getRowWebsiteLink does.
juce::FlexItem LoudnessPageRows::toggleItem(int boolIndex)
{
    auto* toggle = controls.getButton(boolIndex);
    if (toggle == nullptr)
        return empty(0.0f);
    toggle->setVisible(true);
    return LoudnessGuiTab::makeTextWidthItem(*toggle, LoudnessGuiTab::TextMeasure::button)
        .withHeight(rowHeight)
        .withMargin(tab.marginPreset(0));
}

// Builds one caption followed by sliders of equal width. The caption belongs to captionFloat alone
// and heads the whole row: getRowDeltaField shows the label of deltaX once, before the sliders for
// deltaX, deltaY and deltaT.
juce::FlexBox& LoudnessPageRows::rowOfSliders(int captionFloat, std::initializer_list<int> floats)
{
    auto& row = tab.pushRow();
    row.items.add(captionItem(captionFloat));
    for (int index : floats)
        row.items.add(flexItem(controls.getSlider(index)).withMargin(tab.marginPreset(2)));
    return row;
}

// A row of the unit-dependent controls: by the units box's selection, the caption and slider of
// that unit (two pairs for beats: numerator, then the denominator's short caption), then the box.
juce::FlexBox& LoudnessPageRows::unitRow(int unitsInt, float unitsWidth,
                                         std::initializer_list<std::initializer_list<int>> units, int denominatorIndex,
                                         const char* denominatorContext)
{
    auto& row = tab.pushRow();
    auto* unitsBox = controls.getComboBox(unitsInt);
    // The index is read at layout time, so after the user picks another unit the row has to be
    // built again to show the matching slider.
    const int selected = selectedIndexOf(unitsBox);
    // Without a box or a selection the index is -1 and no slider is added; the units box alone
    // remains in the row. An index past the end of the list is handled the same way.
    if (selected >= 0 && selected < static_cast<int>(units.size()))
    {
        // The order of the lists must match the order of the box's items. In getRowHistory index 1
        // picks historyLengthSecs, and index 3 picks the two beats sliders.
        const auto& floats = *(units.begin() + selected);
        for (int index : floats)
        {
            // The denominator gets a label as wide as its text item plus 4 px instead of the full
            // caption column, so that both beats sliders fit in one row.
            if (index == denominatorIndex)
            {
                auto denominator = tab.getStandardTab().labelItem(PluginParams::getFloatLabel(index),
                                                                  denominatorContext, 0.0f);
                if (denominator.associatedComponent != nullptr)
                    denominator.associatedComponent->setVisible(true);
                row.items.add(denominator.withWidth(denominator.width + 4.0f)
                                  .withHeight(rowHeight)
                                  .withMargin(tab.marginPreset(0)));
            }
            else
            {
                row.items.add(captionItem(index));
            }
            row.items.add(flexItem(controls.getSlider(index)).withMargin(tab.marginPreset(2)));
        }
    }
    // Added last and with a fixed width, so the box keeps its size while the one or two sliders
    // before it share the rest.
    row.items.add(item(unitsBox, unitsWidth).withMargin(tab.marginPreset(0)));
    return row;
}

// performLayout works down through nested boxes and sets the bounds of the components in them.
// Call it once the column is complete: items added later would get no bounds.
void LoudnessPageRows::layoutColumnIn(juce::FlexBox& column, juce::Rectangle<float> area)
{
    column.performLayout(area);
}

//==============================================================================
// Spectrum page

juce::FlexBox& LoudnessPageRows::getRowPresets()
{
    // The browser button stretches over what the 5 px gap and the icon-wide manager button leave.
    auto& row = tab.pushRow();
    row.items.add(flexItem(owned.presetBrowserButton));
    row.items.add(empty(5.0f));
    row.items.add(item(owned.presetManagerButton, iconButtonWidth));
    return row;
}

// Rebuilds the channel list from the engine's prepared channel counts. It changes what the box
// shows and leaves the stored channelIndex parameter as it is.
void LoudnessPageRows::updateChannelComboBox()
{
    // A channel is listed when it exists on both sides: 6 inputs and 2 outputs give 2 entries.
    const int count = std::max(0, std::min(engine.getPreparedInputCount(), engine.getPreparedOutputCount()));
    const auto measured = measuredLayout ? measuredLayout() : std::nullopt;
    // Names from the measured layout are used when its size equals the count. With another size,
    // position n in the layout need not be channel n of the list, so the engine's own names are
    // used.
    const bool named = measured.has_value() && measured->size() == count;
    // Silent on purpose, as is the selection below: a notification would run onChange and write
    // the index of a merely displayed item to the parameter.
    channelComboBox.clear(juce::dontSendNotification);
    for (int channel = 0; channel < count; ++channel)
    {
        juce::String name;
        if (named)
        {
            // A discrete channel of the measured layout has no speaker: it keeps its number.
            const auto type = measured->getTypeOfChannel(channel);
            if (type > juce::AudioChannelSet::unknown && type < juce::AudioChannelSet::discreteChannel0)
                name = juce::AudioChannelSet::getChannelTypeName(type);
        }
        else
        {
            name = engine.channelTypeName(channel);
        }
        // An empty name falls back to the channel's number counted from 1, so the third unnamed
        // channel reads "3" and has id 3.
        channelComboBox.addItem(name.isNotEmpty() ? name : juce::String(channel + 1), channel + 1);
    }
    const int selected = engine.getInt(I::channelIndex);
    // With no channels prepared the stored choice still gets an item: index 4 appears as "5" with
    // id 5. Without it setSelectedId below would have nothing to select.
    if (count == 0 && selected >= 0)
        channelComboBox.addItem(juce::String(selected + 1), selected + 1);
    channelComboBox.addSeparator();
    // Limits the shown index to the listed channels. With 2 channels and a stored index of 5 the
    // box shows the second channel while the parameter stays 5, so the choice returns once enough
    // channels exist. A negative index with an empty list selects nothing.
    const int index = count > 0 ? juce::jlimit(0, count - 1, selected) : selected;
    if (index >= 0)
        channelComboBox.setSelectedId(index + 1, juce::dontSendNotification);
}

juce::FlexBox& LoudnessPageRows::getRowChannelMode()
{
    auto& row = tab.pushRow();
    row.items.add(flexItem(controls.getComboBox(I::channelMode)));
    // A single channel can be picked in select mode alone. There the two boxes share the row
    // equally; otherwise the mode box has the full width.
    if (engine.getInt(I::channelMode) == ChannelModes::select)
    {
        row.items.add(empty(5.0f));
        row.items.add(flexItem(&channelComboBox));
    }
    else
    {
        // The box is a lasting child of the tab, so it would stay on screen from an earlier layout
        // in select mode.
        channelComboBox.setVisible(false);
    }
    return row;
}

// Unlike the row builders that return their box, this one lays the row out itself, because the row
// lies over the group's frame and not in a column.
void LoudnessPageRows::getRowWebsiteLink(const std::string& groupName)
{
    auto& row = tab.pushRow();
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    auto& standard = tab.getStandardTab();
    auto* link = standard.getHyperlink(PluginWebAddresses::website, PluginWebAddresses::website);
    link->setJustificationType(juce::Justification::centredLeft);
    row.items.add(empty(8.0f));
    row.items.add(item(link, 240.0f));
    row.items.add(spacer());
    const auto addToggle = [&](int boolIndex) {
        row.items.add(empty(8.0f));
        // The empty margin replaces the one set by toggleItem, so the 8 px items alone set the
        // spacing.
        row.items.add(toggleItem(boolIndex).withMargin({}));
    };
    // Sidechain input and reset on play depend on a host, so the standalone program leaves both
    // toggles out.
    if (hostKind != LoudnessHostKind::standalone)
    {
        addToggle(B::sidechain);
        addToggle(B::resetOnPlay);
    }
    else
    {
        // They may already be children of the tab, so leaving them out of the row is not enough to
        // remove them from view.
        for (int hidden : {B::sidechain, B::resetOnPlay})
            if (auto* toggle = controls.getButton(hidden))
                toggle->setVisible(false);
    }
    addToggle(B::liveMonitoring);
    row.items.add(empty(8.0f));
    // The group covers the same area as this row; at the back it neither paints over the link and
    // toggles nor takes their clicks.
    if (auto* group = standard.getGroup(groupName, {}))
        group->toBack();
    row.performLayout(tab.getGroupBoundsOffset(groupName, -6.0f));
}

void LoudnessPageRows::layoutSectionsSpectrum(bool presetsSection)
{
    // Comes first because the engine's channel counts may have changed since the last layout, and
    // getRowChannelMode places the box as it finds it.
    updateChannelComboBox();
    if (presetsSection)
    {
        auto& presets = tab.pushColumn();
        // The FlexItem keeps a pointer to the row, not a copy, so the row must stay alive until
        // layoutColumnIn has run. The title is also the key for the group's content bounds in the
        // next statement.
        tab.addTitledSection(presets, "Presets", juce::FlexItem(getRowPresets()), false);
        layoutColumnIn(presets, tab.getGroupContentBounds("Presets"));
    }
    auto& channelMode = tab.pushColumn();
    tab.addTitledSection(channelMode, "Channel mode", juce::FlexItem(getRowChannelMode()), false);
    layoutColumnIn(channelMode, tab.getGroupContentBounds("Channel mode"));
    getRowWebsiteLink("Spectrum");
}

//==============================================================================
// Over the visualization

void LoudnessPageRows::setupVisualizerButtons(const std::string& groupName, int pageLayoutId)
{
    // Lays a right-aligned strip of controls over the group's frame: the hold toggle, the two
    // combo boxes, then the icon buttons for the popup menus.
    auto& row = tab.pushRow();
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    row.items.add(spacer());
    // Decides about two controls below, the hold toggle and the snapshot button, which are shown
    // for this raster type.
    const bool spectralHistogram = engine.getInt(I::rasterType) == RasterTypes::spectralHistogram;
    const auto textWidth = [&](juce::Component* component, LoudnessGuiTab::TextMeasure measure) {
        if (component == nullptr)
            return;
        component->setVisible(true);
        row.items.add(LoudnessGuiTab::makeTextWidthItem(*component, measure).withHeight(rowHeight));
        row.items.add(empty(8.0f));
    };
    // On the visualization page the hold toggle belongs to getRowVisualizerToggles, so here it is
    // neither added nor hidden. Hiding it would undo that row if this method ran after it.
    if (pageLayoutId != PageLayout::visualization && spectralHistogram)
        textWidth(controls.getButton(B::histogramHold), LoudnessGuiTab::TextMeasure::button);
    else if (auto* hold = controls.getButton(B::histogramHold);
             hold != nullptr && pageLayoutId != PageLayout::visualization)
        hold->setVisible(false);
    textWidth(owned.visualRangeComboBox, LoudnessGuiTab::TextMeasure::comboBox);
    textWidth(controls.getComboBox(I::fftScaleTypeV2), LoudnessGuiTab::TextMeasure::comboBox);

    auto& standard = tab.getStandardTab();
    struct MenuButton
    {
        const char* icon;
        const char* name;
        const char* tooltip;
        // A pointer to a member function lets one loop serve the three menus. The click handler
        // copies it, because the table is gone when this method returns.
        void (LoudnessGuiTab::*trigger)(juce::Component*);
        bool shown;
    };
    // Two entries share the name "viz" and differ in their icon, so both strings are needed to ask
    // for the right button.
    const MenuButton buttons[] = {
        {"<graphic_eq>", "fft", "Spectrum settings", &LoudnessGuiTab::triggerFFTPopupMenu, true},
        {"<layers>", "viz", "Snapshot settings", &LoudnessGuiTab::triggerSnapshotsPopupMenu, spectralHistogram},
        {"<settings>", "viz", "Visualization settings", &LoudnessGuiTab::triggerVisualizerPopupMenu, true},
    };
    for (const auto& menu : buttons)
    {
        auto* button = standard.getTextButton(menu.icon, menu.name);
        if (!menu.shown)
        {
            // The button is fetched even when it is not wanted, since it may be visible from a
            // layout with another raster type.
            button->setVisible(false);
            continue;
        }
        button->setTooltip(menu.tooltip);
        // Without a target the menu opens at the mouse.
        button->onClick = [this, trigger = menu.trigger] { (tab.*trigger)(nullptr); };
        row.items.add(item(button, iconButtonWidth));
        row.items.add(empty(8.0f));
    }
    if (auto* group = standard.getGroup(groupName, {}))
        group->toBack();
    row.performLayout(tab.getGroupBoundsOffset(groupName, -6.0f));
}

// Cuts a strip off the top of area for the manual range and the Kaiser controls. The caller's
// rectangle shrinks, so whatever it lays out in area afterwards starts below the strip.
void LoudnessPageRows::setupVizRangeRow(juce::Rectangle<float>& area, bool manualRange)
{
    const bool kaiser = engine.getInt(I::fftWindowType) == FftWindowTypes::kaiser;
    auto* label = tab.getStandardTab().getLabel("Kaiser \xce\xb2", "");
    // With neither part to show, area stays untouched and the display keeps its full height.
    if (!manualRange && !kaiser)
    {
        label->setVisible(false);
        return;
    }
    // An area at y 100 with height 300 gives a strip of 26: the row spans y 94 to 120 and area
    // becomes y 126 with height 274. An area only 10 high gives up all 10.
    const float strip = std::min(area.getHeight(), 26.0f);
    const juce::Rectangle<float> bounds(area.getX(), area.getY() - 6.0f, std::max(0.0f, area.getWidth()), strip);
    area.setTop(area.getY() + strip); // the bottom stays: the height shrinks by the strip

    auto& row = tab.pushRow();
    if (manualRange)
    {
        const auto textBoxItem = [&](int floatIndex, int margin) {
            auto* slider = controls.getSlider(floatIndex);
            if (slider == nullptr)
                return;
            slider->setTextValueSuffix(" dB");
            slider->setVisible(true);
            // The slider is made just as wide as its text box, so it serves as a number field; the
            // range slider between the two fields does the dragging.
            row.items.add(juce::FlexItem(*slider)
                              .withWidth(static_cast<float>(slider->getTextBoxWidth()))
                              .withMargin(tab.marginPreset(margin)));
        };
        // The fields stand on either side of the range slider, minimum on the left and maximum on
        // the right. A missing slider is skipped and its neighbours move up.
        textBoxItem(F::loudnessMin, 3);
        if (owned.loudnessRangeSlider != nullptr)
        {
            owned.loudnessRangeSlider->setVisible(true);
            row.items.add(juce::FlexItem(*owned.loudnessRangeSlider).withFlex(1.0f).withMargin(tab.marginPreset(4)));
        }
        textBoxItem(F::loudnessMax, 5);
    }
    // Can share the strip with the manual range. The range slider and the beta slider then split
    // equally what the two number fields and the 80 px label leave.
    if (kaiser)
    {
        label->setJustificationType(juce::Justification::centred);
        label->setVisible(true);
        row.items.add(juce::FlexItem(*label).withWidth(80.0f).withMargin(tab.marginPreset(0)));
        if (auto* beta = controls.getSlider(F::kaiserBeta))
        {
            beta->setVisible(true);
            row.items.add(juce::FlexItem(*beta).withFlex(1.0f).withMargin(tab.marginPreset(0)));
        }
    }
    else
    {
        // Reached with a manual range and another window type: the strip exists, but the label
        // from an earlier layout must go.
        label->setVisible(false);
    }
    row.performLayout(bounds);
}

//==============================================================================
// Visualization page

juce::FlexBox& LoudnessPageRows::getRowVisualizerGeneral()
{
    auto& row = tab.pushRow();
    // "General" is plain text and no parameter's label, so captionItem cannot supply it. The same
    // captionWidth keeps it in line with the captions of the rows below.
    auto general = tab.getStandardTab().labelItem("General", "", captionWidth);
    if (general.associatedComponent != nullptr)
        general.associatedComponent->setVisible(true);
    row.items.add(general.withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    row.items.add(flexItem(controls.getComboBox(I::deltaFieldType)).withMargin(tab.marginPreset(0)));
    row.items.add(flexItem(owned.bitsPerPixelComboBox).withMargin(tab.marginPreset(0)));
    return row;
}

juce::FlexBox& LoudnessPageRows::getRowBucketSize()
{
    return rowOfSliders(F::bucketSize, {F::bucketSize});
}

juce::FlexBox& LoudnessPageRows::getRowDeltaField()
{
    return rowOfSliders(F::deltaX, {F::deltaX, F::deltaY, F::deltaT});
}

juce::FlexBox& LoudnessPageRows::getRowShaderParams()
{
    return rowOfSliders(F::shaderParam1, {F::shaderParam1, F::shaderParam2, F::shaderParam3});
}

juce::FlexBox& LoudnessPageRows::getRowPanelParams()
{
    return rowOfSliders(F::panelParam1, {F::panelParam1, F::panelParam2, F::panelParam3});
}

juce::FlexBox& LoudnessPageRows::getRowVisualizerToggles()
{
    auto& row = tab.pushRow();
    row.items.add(spacer().withMargin(tab.marginPreset(0)));
    // This is the place of the histogramHold toggle on the visualization page;
    // setupVisualizerButtons leaves it alone there.
    for (int index : {B::milkMode, B::barMode, B::histogramHold, B::deltaField})
        row.items.add(toggleItem(index));
    return row;
}

juce::FlexBox& LoudnessPageRows::getSectionVisualizer()
{
    auto& column = tab.pushColumn();
    // The braced list is evaluated from left to right, so the rows are built in the order shown.
    // Pointers to the first rows are held while later calls push more, so the tab must not move
    // existing boxes when it adds one.
    for (auto* row : {&getRowVisualizerGeneral(), &getRowBucketSize(), &getRowDeltaField(), &getRowShaderParams(),
                      &getRowPanelParams(), &getRowVisualizerToggles()})
        LayoutStack::addBoxItem(column, *row, juce::FlexItem().withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    return column;
}

juce::FlexBox& LoudnessPageRows::getRowHistory()
{
    struct UnitSuffix
    {
        int index;
        const char* suffix;
    };
    // The beats sliders are missing because they hold the two parts of a fraction and carry no
    // unit of their own.
    const UnitSuffix suffixes[] = {{F::historyLength, " smp"},
                                   {F::historyLengthSecs, " secs"},
                                   {F::historyLengthMins, " mins"}};
    for (const auto& unit : suffixes)
        if (auto* slider = controls.getSlider(unit.index))
            slider->setTextValueSuffix(unit.suffix);
    // The lists follow the items of the units box: samples, seconds, minutes, beats. A new unit
    // needs an entry at the same position in both.
    return unitRow(I::historyLengthUnitsV2, 160.0f,
                   {{F::historyLength},
                    {F::historyLengthSecs},
                    {F::historyLengthMins},
                    {F::historyLengthBeatsNum, F::historyLengthBeatsDen}},
                   F::historyLengthBeatsDen, "history");
}

void LoudnessPageRows::layoutSectionsVisualization()
{
    // History and Visualizer are separate groups, so each has its own column and is laid out on
    // its own.
    auto& history = tab.pushColumn();
    LayoutStack::addBoxItem(history, getRowHistory(),
                            juce::FlexItem().withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    layoutColumnIn(history, tab.getGroupContentBoundsTall("History"));
    layoutColumnIn(getSectionVisualizer(), tab.getGroupContentBoundsTall("Visualizer"));
}

//==============================================================================
// Theme page

juce::FlexBox& LoudnessPageRows::getRowTheme()
{
    auto& row = tab.pushRow();
    row.items.add(flexItem(owned.themeComboBox).withMargin(tab.marginPreset(0)));
    // The same text and name as in setupPageTheme, which gives this button its click action.
    // Change the pair in both places.
    row.items.add(
        item(tab.getStandardTab().getTextButton("<edit>", "theme"), iconButtonWidth).withMargin(tab.marginPreset(0)));
    return row;
}

// One key colour: a 24 px picker, then a caption and a slider for each component. The captions
// have a fixed 75 px, so the sliders line up across the four colour rows.
juce::FlexBox& LoudnessPageRows::getRowColor(juce::Component* picker, int red, int green, int blue)
{
    auto& row = tab.pushRow();
    row.items.add(item(picker, 24.0f).withMargin(tab.marginPreset(0)));
    for (int index : {red, green, blue})
    {
        auto caption = tab.getFloatParamLabelItem(index, "", 75.0f);
        if (caption.associatedComponent != nullptr)
            caption.associatedComponent->setVisible(true);
        row.items.add(caption.withHeight(rowHeight).withMargin(tab.marginPreset(0)));
        row.items.add(flexItem(controls.getSlider(index)).withMargin(tab.marginPreset(2)));
    }
    return row;
}

juce::FlexBox& LoudnessPageRows::getSectionColors()
{
    auto& column = tab.pushColumn();
    const auto rowItem = [this] { return juce::FlexItem().withHeight(rowHeight).withMargin(tab.marginPreset(0)); };
    LayoutStack::addBoxItem(column, getRowTheme(), rowItem());
    column.items.add(juce::FlexItem().withHeight(4.0f));
    // The row order has to match owned.colourPickers: index 0 goes with the source colour, 3 with
    // the output colour. Swapping rows in one place would put a picker beside another colour's
    // sliders.
    const int rgb[4][3] = {{F::sourceR, F::sourceG, F::sourceB},
                           {F::normalR, F::normalG, F::normalB},
                           {F::targetR, F::targetG, F::targetB},
                           {F::outputR, F::outputG, F::outputB}};
    for (int key = 0; key < 4; ++key)
        LayoutStack::addBoxItem(
            column,
            getRowColor(owned.colourPickers[static_cast<std::size_t>(key)], rgb[key][0], rgb[key][1], rgb[key][2]),
            rowItem());
    return column;
}

void LoudnessPageRows::layoutSectionsTheme()
{
    layoutColumnIn(getSectionColors(), tab.getGroupContentBoundsTall("Colors"));
}

//==============================================================================
// Settings page

juce::FlexBox& LoudnessPageRows::getRowBpm()
{
    auto& row = tab.pushRow();
    row.items.add(captionItem(F::bpm));
    if (auto* slider = controls.getSlider(F::bpm))
    {
        slider->setTextValueSuffix(" bpm");
        // With the host's tempo in use the slider cannot be edited. The state is read here, so
        // switching hostBPM needs a new layout or another update to show on the slider.
        slider->setEnabled(!engine.getBool(B::hostBPM));
    }
    row.items.add(flexItem(controls.getSlider(F::bpm)).withMargin(tab.marginPreset(2)));
    // A standalone program has no host to take a tempo from, so the toggle is hidden and the
    // slider gets its 250 px.
    if (hostKind != LoudnessHostKind::standalone)
        row.items.add(item(controls.getButton(B::hostBPM), 250.0f).withMargin(tab.marginPreset(0)));
    else if (auto* toggle = controls.getButton(B::hostBPM))
        toggle->setVisible(false);
    return row;
}

juce::FlexBox& LoudnessPageRows::getRowSettingsGeneral()
{
    auto& row = tab.pushRow();
    row.items.add(spacer().withMargin(tab.marginPreset(0)));
    if (owned.velocityToggle != nullptr)
    {
        owned.velocityToggle->setVisible(true);
        row.items.add(LoudnessGuiTab::makeTextWidthItem(*owned.velocityToggle, LoudnessGuiTab::TextMeasure::button)
                          .withHeight(rowHeight)
                          .withMargin(tab.marginPreset(0)));
    }
    // Both boxes are as wide as their text needs. A missing one is skipped without leaving a gap,
    // and the leading spacer stays in front of the group.
    for (auto* box : {owned.uiScaleComboBox, owned.axisScaleComboBox})
    {
        if (box == nullptr)
            continue;
        box->setVisible(true);
        row.items.add(LoudnessGuiTab::makeTextWidthItem(*box, LoudnessGuiTab::TextMeasure::comboBox)
                          .withHeight(rowHeight)
                          .withMargin(tab.marginPreset(0)));
    }
    return row;
}

juce::FlexBox& LoudnessPageRows::getSectionSettingsGeneral()
{
    auto& column = tab.pushColumn();
    for (auto* row : {&getRowBpm(), &getRowSettingsGeneral()})
        LayoutStack::addBoxItem(column, *row, juce::FlexItem().withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    return column;
}

juce::FlexBox& LoudnessPageRows::getRowBlockSize()
{
    if (auto* samples = controls.getSlider(F::blockSize))
    {
        // Whole samples: the fraction is cut off, never rounded up.
        samples->textFromValueFunction = [](double value) {
            // A value of 511.9 reads "511".
            return juce::String(static_cast<long long>(std::trunc(value)));
        };
        // Assigning the function does not touch text already on display; this call formats the
        // current value anew.
        samples->updateText();
    }
    if (auto* ms = controls.getSlider(F::blockSizeMs))
        ms->setTextValueSuffix(" ms");
    // Index 0 shows samples, 1 milliseconds and 2 the beats fraction with its two sliders.
    return unitRow(I::blockSizeUnits, 250.0f,
                   {{F::blockSize}, {F::blockSizeMs}, {F::blockSizeBeatsNum, F::blockSizeBeatsDen}},
                   F::blockSizeBeatsDen, "blockSize");
}

juce::FlexBox& LoudnessPageRows::getRowDelayCompensation()
{
    auto& row = tab.pushRow();
    row.items.add(spacer().withMargin(tab.marginPreset(0)));
    // Without a host there is nobody to report a delay to, so the toggle is hidden. The row is
    // still returned, and the discard and apply buttons below stay at the same height in both
    // cases.
    if (hostKind != LoudnessHostKind::standalone)
    {
        row.items.add(empty(160.0f).withMargin(tab.marginPreset(0)));
        row.items.add(toggleItem(B::delayCompensation));
    }
    else if (auto* toggle = controls.getButton(B::delayCompensation))
    {
        toggle->setVisible(false);
    }
    return row;
}

juce::FlexBox& LoudnessPageRows::getRowSettingsApply()
{
    auto& row = tab.pushRow();
    row.alignContent = juce::FlexBox::AlignContent::flexEnd;
    row.items.add(spacer().withMargin(tab.marginPreset(0)));
    // A fixed 160 px for each button; the spacer before them takes no part in their size.
    row.items.add(item(owned.discardButton, 160.0f).withMargin(tab.marginPreset(0)));
    row.items.add(item(owned.applyButton, 160.0f).withMargin(tab.marginPreset(0)));
    return row;
}

juce::FlexBox& LoudnessPageRows::getSectionLatency()
{
    auto& column = tab.pushColumn();
    for (auto* row : {&getRowBlockSize(), &getRowDelayCompensation(), &getRowSettingsApply()})
        LayoutStack::addBoxItem(column, *row, juce::FlexItem().withHeight(rowHeight).withMargin(tab.marginPreset(0)));
    return column;
}

void LoudnessPageRows::layoutSectionsSettings()
{
    layoutColumnIn(getSectionSettingsGeneral(), tab.getGroupContentBoundsTall("General"));
    layoutColumnIn(getSectionLatency(), tab.getGroupContentBoundsTall("Latency"));
}

//==============================================================================
// Update and About pages

juce::FlexBox& LoudnessPageRows::getRowLogo()
{
    // Equal flexible items on both sides centre the 125 px logo. The About page places the same
    // component, so one page at a time can show it.
    auto& row = tab.pushRow();
    logo.setVisible(true);
    row.items.add(juce::FlexItem().withFlex(1.0f));
    row.items.add(juce::FlexItem(logo).withWidth(125.0f));
    row.items.add(juce::FlexItem().withFlex(1.0f));
    return row;
}

juce::FlexBox& LoudnessPageRows::getRowUpdateButtons(std::function<void()> check)
{
    auto& row = tab.pushRow();
    auto* button = tab.getStandardTab().getTextButton("Check for updates ..", "");
    // Replaces the handler of the previous layout, so the button runs the callback passed most
    // recently. An empty function leaves the button without an action.
    button->onClick = std::move(check);
    button->setVisible(true);
    row.items.add(juce::FlexItem().withFlex(1.0f));
    row.items.add(juce::FlexItem(*button).withWidth(180.0f));
    row.items.add(juce::FlexItem().withFlex(1.0f));
    return row;
}

// Stacks the logo, the check button, the table and the links with 8 px gaps. The fixed rows take
// their heights first and the table gets what is left.
void LoudnessPageRows::layoutSectionsUpdate(juce::Component* updateTable, std::function<void()> check)
{
    auto& column = tab.pushColumn();
    const auto margin = tab.marginPreset(0);
    const auto gap = [&] { column.items.add(juce::FlexItem().withHeight(8.0f).withMargin(margin)); };
    gap();
    LayoutStack::addBoxItem(column, getRowLogo(), juce::FlexItem().withHeight(125.0f).withMargin(margin));
    gap();
    // The callback is handed on by move and is used nowhere else in this method; check must not be
    // read after this point.
    LayoutStack::addBoxItem(column, getRowUpdateButtons(std::move(check)),
                            juce::FlexItem().withHeight(26.0f).withMargin(margin));
    gap();
    if (updateTable != nullptr)
    {
        updateTable->setVisible(true);
        column.items.add(juce::FlexItem(*updateTable).withFlex(1.0f).withMargin(margin));
    }
    else
    {
        // An empty stretching item takes the table's place, so the links stay at the bottom of the
        // page.
        column.items.add(juce::FlexItem().withFlex(1.0f).withMargin(margin));
    }
    gap();
    LayoutStack::addBoxItem(column, getRowLinks(), juce::FlexItem().withHeight(rowHeight).withMargin(margin));
    gap();
    layoutColumnIn(column, tab.getGroupContentBoundsInset("Update", 3));
}

juce::String LoudnessPageRows::getAboutDescription()
{
    static const juce::String description = juce::String("QEL Prismeter") + " v6.0.3";
    return description;
}

juce::String LoudnessPageRows::getAboutNotice()
{
    return juce::String::fromUTF8("Copyright \xc2\xa9 QEL Software. Licensed under GPL-3.0-or-later.");
}

// A label of the given key showing text, centred in a 400-px item in the middle of a row.
juce::FlexBox& LoudnessPageRows::centredLabelRow(const char* key, const juce::String& text)
{
    auto& row = tab.pushRow();
    // The key, not the text, tells the labels apart: the description and the notice each have
    // their own, and a new layout sets the text again.
    auto* label = tab.getStandardTab().getLabel("", key);
    label->setText(text, juce::dontSendNotification);
    label->setJustificationType(juce::Justification::centred);
    label->setVisible(true);
    row.items.add(juce::FlexItem().withFlex(1.0f));
    row.items.add(juce::FlexItem(*label).withWidth(400.0f));
    row.items.add(juce::FlexItem().withFlex(1.0f));
    return row;
}

juce::FlexBox& LoudnessPageRows::getRowAboutDescription()
{
    return centredLabelRow("About:Description", getAboutDescription());
}

juce::FlexBox& LoudnessPageRows::getRowAboutNotice()
{
    return centredLabelRow("About:Copyright", getAboutNotice());
}

juce::FlexBox& LoudnessPageRows::getRowAboutLogos()
{
    auto& row = tab.pushRow();
    const auto logoItem = [this](juce::Component& image) {
        image.setVisible(true);
        return juce::FlexItem(image).withHeight(200.0f).withFlex(1.0f).withMargin(tab.marginPreset(0));
    };
    // A flex above 0 wins and the width is ignored; with flex 0 the width counts. So (0, 1)
    // stretches and (10, 0) is a fixed 10 px gap.
    const auto gapItem = [this](float width, float flex) {
        auto spacing = juce::FlexItem().withHeight(200.0f).withMargin(tab.marginPreset(0));
        return flex > 0.0f ? spacing.withFlex(flex) : spacing.withWidth(width);
    };
    row.items.add(gapItem(0.0f, 1.0f));
    row.items.add(logoItem(logo));
    // Without a badge the logo and the two outer gaps take a third of the width each. With one,
    // four items share what the 10 px gap leaves, a quarter each, and the pair stays centred.
    if (auto* shown = getBadge())
    {
        row.items.add(gapItem(10.0f, 0.0f));
        row.items.add(logoItem(*shown));
    }
    row.items.add(gapItem(0.0f, 1.0f));
    return row;
}

juce::FlexBox& LoudnessPageRows::getRowLinks()
{
    auto& row = tab.pushRow();
    auto& standard = tab.getStandardTab();
    auto* website = standard.getHyperlink(PluginWebAddresses::website, PluginWebAddresses::website);
    auto* documentation = standard.getHyperlink(PluginWebAddresses::documentation, PluginWebAddresses::documentation);
    // Left and right alignment push the two links to opposite sides, 25 px in from the edges. It
    // is set at every layout because getRowWebsiteLink asks for the website link with the same
    // arguments.
    website->setJustificationType(juce::Justification::centredLeft);
    documentation->setJustificationType(juce::Justification::centredRight);
    row.items.add(empty(25.0f).withMargin(tab.marginPreset(0)));
    row.items.add(flexItem(website).withMargin(tab.marginPreset(0)));
    row.items.add(flexItem(documentation).withMargin(tab.marginPreset(0)));
    row.items.add(empty(25.0f).withMargin(tab.marginPreset(0)));
    return row;
}

juce::FlexBox& LoudnessPageRows::getSectionAbout()
{
    auto& column = tab.pushColumn();
    const auto box = [&](juce::FlexBox& row, float height) {
        LayoutStack::addBoxItem(column, row, juce::FlexItem().withHeight(height).withMargin(tab.marginPreset(0)));
    };
    // Takes either a fixed height or a flex share, as gapItem does for widths; a flex above 0
    // makes the height irrelevant.
    const auto gap = [&](float height, float flex) {
        auto spacing = juce::FlexItem().withMargin(tab.marginPreset(0));
        column.items.add(flex > 0.0f ? spacing.withFlex(flex) : spacing.withHeight(height));
    };
    gap(8.0f, 0.0f);
    box(getRowAboutDescription(), rowHeight);
    box(getRowAboutNotice(), rowHeight);
    // This stretching gap and the one after the logos are equal, so the logos float midway between
    // the notice and the links as the page height changes.
    gap(0.0f, 1.0f);
    box(getRowAboutLogos(), 200.0f);
    gap(0.0f, 1.0f);
    box(getRowLinks(), rowHeight);
    gap(8.0f, 0.0f);
    return column;
}

void LoudnessPageRows::layoutSectionsAbout()
{
    layoutColumnIn(getSectionAbout(), tab.getGroupContentBoundsInset("About", 3));
}

//==============================================================================

void LoudnessPageRows::applyVelocitySensitiveKnobs(PluginGuiParameterComponents& parameterControls, bool on)
{
    // Goes through the whole float parameter range; indices without a slider are skipped. Sliders
    // of other styles, such as linear ones, keep their own drag mode.
    for (int index = 0; index < F::Count; ++index)
        if (auto* slider = parameterControls.getSlider(index))
            if (slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
                slider->setVelocityBasedMode(on);
}

juce::Image LoudnessPageRows::makeLogoImage()
{
    // A prism splitting a white beam into a spectrum, drawn once.
    juce::Image image(juce::Image::ARGB, 256, 256, true);
    juce::Graphics g(image);
    juce::Path prism;
    // The apex is at (128, 36) and the base runs along y 204. The beam and the spectrum lines
    // below are placed by these edges, so move them together.
    prism.addTriangle(128.0f, 36.0f, 40.0f, 204.0f, 216.0f, 204.0f);
    g.setColour(juce::Colour(0xff2a3140));
    g.fillPath(prism);
    // A mid grey outline and beam read on the light and the dark palette alike.
    g.setColour(juce::Colour(0xff8a94a6));
    g.strokePath(prism, juce::PathStrokeType(6.0f, juce::PathStrokeType::curved));
    // The left face is near x 80 at this height, so the beam ends a little inside the prism.
    g.drawLine(0.0f, 150.0f, 96.0f, 128.0f, 5.0f);
    const juce::Colour spectrum[] = {juce::Colour(0xffe53935), juce::Colour(0xfffb8c00), juce::Colour(0xfffdd835),
                                     juce::Colour(0xff43a047), juce::Colour(0xff1e88e5), juce::Colour(0xff8e24aa)};
    for (int band = 0; band < 6; ++band)
    {
        g.setColour(spectrum[band]);
        // The bands start 4.5 px apart at the right face and end 18 px apart at the image edge.
        // The last one, with offset 45, runs from y 142.5 to y 186.
        const float offset = static_cast<float>(band) * 9.0f;
        g.drawLine(164.0f, 120.0f + offset * 0.5f, 256.0f, 96.0f + offset * 2.0f, 5.0f);
    }
    return image;
}

juce::Image LoudnessPageRows::makeBadgeImage(const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 474, 443, true);
    juce::Graphics g(image);
    // The 10 px outline is centred on this rectangle's edge and reaches 5 px outward, so the 12 px
    // inset keeps it from being cut off.
    const auto bounds = image.getBounds().toFloat().reduced(12.0f);
    g.setColour(juce::Colour(0xff2a3140));
    g.fillRoundedRectangle(bounds, 40.0f);
    g.setColour(juce::Colours::white);
    g.drawRoundedRectangle(bounds, 40.0f, 10.0f);
    g.setFont(juce::Font(64.0f, juce::Font::bold));
    // Wraps to at most two lines and squeezes the text if needed, so a longer badge text still
    // fits inside the outline.
    g.drawFittedText(text, bounds.reduced(30.0f).toNearestInt(), juce::Justification::centred, 2);
    return image;
}

//==============================================================================
// Set-up of the persistent controls' actions (once per attach)

void LoudnessPageRows::setupPageTheme(std::function<void()> openThemeManager)
{
    auto* edit = tab.getStandardTab().getTextButton("<edit>", "theme");
    edit->setTooltip("Open Preset Manager");
    edit->onClick = std::move(openThemeManager);
}

// Loads the stored display settings into the controls and installs their handlers. The handlers
// keep a reference to globals, so globals must outlive the controls or at least their last use.
void LoudnessPageRows::setupPageSettings(PluginGlobals& globals, std::function<void(bool newUiScale)> resizeEditor)
{
    if (auto* toggle = owned.velocityToggle)
    {
        toggle->setTooltip("Enable/disable velocity-sensitive knobs, saved with user scope");
        {
            // The inner block frees the mutex as soon as the value is read. The toggle is set
            // without a notification, so loading the setting does not count as a click.
            auto& settings = LoudnessDisplaySettings::get();
            std::lock_guard lock(settings.mutex);
            toggle->setToggleState(settings.velocitySensitiveKnobs, juce::dontSendNotification);
        }
        toggle->onClick = [this, toggle] {
            // The lock is held while the knobs are updated too, so the stored flag cannot change
            // between the write and its use.
            auto& settings = LoudnessDisplaySettings::get();
            std::lock_guard lock(settings.mutex);
            settings.velocitySensitiveKnobs = toggle->getToggleState();
            applyVelocitySensitiveKnobs(controls, settings.velocitySensitiveKnobs);
        };
    }
    // The owned pointer has a more general type. The cast gives null for a missing control as well
    // as for one that is no combo box, so one test covers both.
    if (auto* uiScale = dynamic_cast<juce::ComboBox*>(owned.uiScaleComboBox))
        globals.getUiScale().bindComboBox(*uiScale, [&globals, resizeEditor] {
            // A change not saved stays, for the next save; the log says why.
            globals.save(PluginGlobals::editorLockWaitMs);
            // The callback may be empty. Its argument tells the editor which scale changed: true
            // for the UI scale here, false for the axis scale below.
            if (resizeEditor)
                resizeEditor(true);
        });
    if (auto* axisScale = dynamic_cast<juce::ComboBox*>(owned.axisScaleComboBox))
    {
        {
            auto& settings = LoudnessDisplaySettings::get();
            std::lock_guard lock(settings.mutex);
            axisScale->setSelectedId(PluginUiScale::comboIdForText(settings.scaleFactorAxis),
                                     juce::dontSendNotification);
        }
        // The order matters: the new scale is stored first, then saved, then the editor is told,
        // so both later steps find the new value. The inner block ends the lock before them, since
        // saving may wait and neither step should run with the mutex held.
        axisScale->onChange = [axisScale, &globals, resizeEditor] {
            {
                auto& settings = LoudnessDisplaySettings::get();
                std::lock_guard lock(settings.mutex);
                settings.scaleFactorAxis = PluginUiScale::textForComboId(*axisScale);
            }
            // A change not saved stays, for the next save; the log says why.
            globals.save(PluginGlobals::editorLockWaitMs);
            if (resizeEditor)
                resizeEditor(false);
        };
    }
}
