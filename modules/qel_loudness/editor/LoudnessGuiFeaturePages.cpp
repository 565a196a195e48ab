// The page frames of the optional features' layouts (dynamics, targets, statistics, contour,
// loudness window, limiter) and the set-up of their persistent buttons. No tab of this product
// leads to them; a chosen feature layout replaces the tab's page at the next layout refresh, the
// way the checks that look at them build them. Each frame follows the shown pages' protocol: set
// the layout id, build the header, append the group boxes, lay the header out, fill the groups
// with the feature rows, then place the visualization. [message thread]

#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessFeatureRows.h"
#include "qel_loudness/pages/LoudnessPageRows.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>

namespace
{
using I = PluginParamInt;
using B = PluginParamBool;

// Room of the statistics row laid over the view: the group's title band and the overlay.
constexpr float statisticsRowHeight = 330.0f;
// The content inset that ends 8 px above the group's bottom edge.
constexpr int insideInset = 4;
} // namespace

// numFeatureLayouts has to match this list. With one id too few the array would be filled up with
// 0, the value featureLayout uses for no feature layout, and isFeatureLayout(0) would become true.
// Each id also needs its case in buildFeatureLayout.
const std::array<int, LoudnessGuiStandard::numFeatureLayouts>& LoudnessGuiStandard::featureLayoutIds() noexcept
{
    static constexpr std::array<int, numFeatureLayouts> ids{
        dynamicsLayout,        targetsLayout,        visualizationOnlyLayout, statisticsLayout,    contourLayout,
        contourDynamicsLayout, loudnessWindowLayout, limiterLayout,           contourChannelLayout};
    return ids;
}

bool LoudnessGuiStandard::isFeatureLayout(int id) noexcept
{
    const auto& ids = featureLayoutIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void LoudnessGuiStandard::createFeatureRows()
{
    featureRows = std::make_unique<LoudnessFeatureRows>(*this, components, processor.getEngine(),
                                                        static_cast<const PluginAudioParameterState*>(&processor));
    LoudnessFeatureControls owned;
    owned.sourceRangeComboBox = getRangePresetComboBox(RangePresetKinds::source);
    owned.targetRangeComboBox = getRangePresetComboBox(RangePresetKinds::target);
    owned.referenceSplComboBox = getRangePresetComboBox(RangePresetKinds::referenceSpl);
    owned.targetSplComboBox = getRangePresetComboBox(RangePresetKinds::targetSpl);
    owned.sourceLufsRange = ranges.getSlider(LoudnessGuiRanges::sourceLufs);
    owned.sourceDbfsRange = ranges.getSlider(LoudnessGuiRanges::sourceDbfs);
    owned.targetLufsRange = ranges.getSlider(LoudnessGuiRanges::targetLufs);
    owned.targetDbfsRange = ranges.getSlider(LoudnessGuiRanges::targetDbfs);
    // Both callbacks capture this object, so the rows may call them only while it exists;
    // featureRows is its member.
    owned.resetMeters = [this] { resetMetersAndPeaks(); };
    owned.showSliderPopup = [this](juce::Slider& slider, juce::Label& caption, const juce::String& suffix,
                                   juce::Component* target) { showSliderPopup(slider, caption, suffix, target); };
    featureRows->setControls(owned);

    // The limiter tab follows the enabled meter kind; the bar takes the index at the next sync.
    const int enabledPosition = featureRows->setupPageLimiting();
    // A negative position means no tab to follow, and the remembered one stays.
    if (enabledPosition >= 0)
        limiterTab = enabledPosition;
    featureRows->setupPageLimiter();
}

// The choice stays in force for later layout refreshes until this is called again. An id that is
// not a feature layout, 0 included, clears it and brings the tab's own page back.
void LoudnessGuiStandard::showFeatureLayout(int chosenLayoutId)
{
    featureLayout = isFeatureLayout(chosenLayoutId) ? chosenLayoutId : 0;
    refreshLayout();
}

// Returns true when it has laid out a page, and false when there is no feature page to show. A
// layout chosen by showFeatureLayout wins over the one that the main tab stands for.
bool LoudnessGuiStandard::buildFeatureLayout()
{
    // The main tab index -1 stands for the loudness-window page.
    const int chosen = featureLayout != 0 ? featureLayout : mainTab == loudnessWindowTab ? loudnessWindowLayout : 0;
    // The page methods below use featureRows without testing it, so this check has to stay ahead
    // of them.
    if (chosen == 0 || featureRows == nullptr)
        return false;
    switch (chosen)
    {
        // The look-ahead budget is read at each layout, and the look-ahead section is included
        // only while it is above zero.
        case dynamicsLayout: layoutPageDynamics(processor.getEngine().getLookaheadBudget() > 0); break;
        case targetsLayout: layoutPageTargets(); break;
        case visualizationOnlyLayout: layoutPageVisualizationOnly(); break;
        case statisticsLayout: layoutPageStatistics(); break;
        case contourLayout: layoutPageContour(); break;
        case contourDynamicsLayout: layoutPageContourDynamics(); break;
        case loudnessWindowLayout: layoutPageLoudnessWindow(); break;
        case limiterLayout: layoutPageLimiter(); break;
        case contourChannelLayout: layoutPageContourChannel(); break;
        default: return false;
    }
    return true;
}

// Stacks the groups from top to bottom under the header. A flex of 0 keeps a group at its minimum
// height, and a flex of 1 lets it take the height left over, which in these pages goes to the
// view.
juce::FlexBox& LoudnessGuiStandard::layoutFeatureFrame(int pageLayoutId, bool withPresetRow,
                                                       std::initializer_list<PageGroup> pageGroups)
{
    setLayoutId(pageLayoutId);
    auto& header = setupHeader(withPresetRow);
    for (const auto& group : pageGroups)
    {
        // A group without a title is a gap of its minimum height.
        if (group.title == nullptr)
        {
            // The null title must be dealt with first, as the code below turns the title into a
            // string.
            header.items.add(juce::FlexItem().withHeight(group.minHeight));
            continue;
        }
        addPageGroup(header, group.title, group.minHeight, group.flex);
        // "Visualization" only gives the view its place; its box is never drawn.
        if (juce::String(group.title) != "Visualization")
            getGroup(group.title, {})->setVisible(true);
    }
    // The groups get their bounds here. Callers may ask for a group's content bounds only after
    // this method has returned.
    header.performLayout(getLocalBounds().toFloat());
    return header;
}

// Needs the header to be laid out with its preset row, since it reads the bounds of the boxes
// there. The frames without that row do not call it.
void LoudnessGuiStandard::layoutPresetSections(bool channelMode)
{
    // Both buttons must exist, or the presets section is left out altogether.
    if (presetBrowserButton != nullptr && presetManagerButton != nullptr)
    {
        auto& presets = pushColumn();
        addTitledSection(presets, "Presets", juce::FlexItem(getRowPresets()), false);
        presets.performLayout(getGroupContentBounds("Presets"));
    }
    if (channelMode && pageRows != nullptr)
    {
        // The combo box is brought up to date before the row that holds it is placed.
        pageRows->updateChannelComboBox();
        auto& column = pushColumn();
        addTitledSection(column, "Channel mode", juce::FlexItem(pageRows->getRowChannelMode()), false);
        column.performLayout(getGroupContentBounds("Channel mode"));
    }
}

void LoudnessGuiStandard::syncOutputTypeButtons()
{
    // The type comes from the engine at each layout, so the buttons show the current one whenever
    // a page is built.
    featureRows->syncModeButtons(processor.getEngine().getInt(I::outputType));
}

// The group is 199 high with look-ahead and 147 without. The difference of 52 is the height of the
// look-ahead section added below, so the two must change together.
void LoudnessGuiStandard::layoutPageDynamics(bool withLookahead)
{
    syncOutputTypeButtons();
    layoutFeatureFrame(dynamicsLayout, true,
                       {{"Visualization", 26.0f, 1.0f}, {"Dynamics", withLookahead ? 199.0f : 147.0f, 0.0f}});
    layoutPresetSections(true);

    auto& rows = *featureRows;
    auto& column = pushColumn();
    auto& loudnessType = pushColumn();
    addTitledSection(loudnessType, "Loudness type", juce::FlexItem(rows.getRowLoudnessType(false)), false);
    LayoutStack::addBoxItem(column, loudnessType, juce::FlexItem().withHeight(26.0f));
    auto& sections = pushRow();
    // The four sections share the width equally, each with a flex of 1.
    for (auto* section : {&rows.getSectionRates(), &rows.getSectionKnee(), &rows.getSectionDryWet(),
                          &rows.getSectionGainRows(false, false)})
        LayoutStack::addBoxItem(sections, *section, juce::FlexItem().withFlex(1.0f).withMargin(marginPreset(0)));
    // Takes what the fixed rows leave. Before title and inset that is 199 - 26 - 52 = 121 with
    // look-ahead and 147 - 26 = 121 without, so the sections keep their height in both cases.
    LayoutStack::addBoxItem(column, sections, juce::FlexItem().withFlex(1.0f));
    if (withLookahead)
        LayoutStack::addBoxItem(column, rows.getSectionLookahead(), juce::FlexItem().withHeight(52.0f));
    // The group stands at the editor's bottom: its rows stay inside it.
    column.performLayout(getGroupContentBoundsInset("Dynamics", insideInset));
    setupVizRect();
}

void LoudnessGuiStandard::layoutPageTargets()
{
    syncOutputTypeButtons();
    // The target section needs a group of its own to stand in: "Targets" under the view.
    layoutFeatureFrame(targetsLayout, true, {{"Visualization", 0.0f, 1.0f}, {"Targets", 52.0f, 0.0f}});
    // Presets without the channel mode: the other pages with a preset row show both.
    layoutPresetSections(false);
    featureRows->getSectionTargetRange().performLayout(getGroupContentBounds("Targets"));
    setupVizRect();
}

void LoudnessGuiStandard::layoutPageVisualizationOnly()
{
    syncOutputTypeButtons();
    // The view is the only group here, so no other group takes height from it.
    layoutFeatureFrame(visualizationOnlyLayout, false, {{"Visualization", 0.0f, 1.0f}});
    setupVizRect();
}

void LoudnessGuiStandard::layoutPageStatistics()
{
    syncOutputTypeButtons();
    layoutFeatureFrame(statisticsLayout, true,
                       {{"Visualization", 26.0f, 1.0f}, {nullptr, 8.0f, 0.0f}, {"Dynamics", 50.0f, 0.0f}});
    layoutPresetSections(true);
    auto& loudnessType = featureRows->getSectionLoudnessType();
    loudnessType.performLayout(getGroupContentBoundsTall("Dynamics"));
    // The view is placed before the statistics, because the rectangle it returns is where their
    // row goes.
    const auto view = setupVizRect();
    // The row starts at the view's top and never reaches below it: a view 500 high gives it 330,
    // one 200 high gives it 200.
    featureRows->getRowStatistics().performLayout(view.withHeight(std::min(view.getHeight(), statisticsRowHeight)));
    // The switch is read at layout time. showStats is among the bools that ask for a rebuild, so
    // toggling it leads back here.
    if (processor.getEngine().getBool(B::showStats))
        featureRows->getSectionStatisticsOverlay().performLayout(getGroupContentBoundsTall("Statistics"));
}

void LoudnessGuiStandard::layoutPageContour()
{
    syncOutputTypeButtons();
    layoutFeatureFrame(contourLayout, true,
                       {{"Visualization", 26.0f, 1.0f}, {nullptr, 8.0f, 0.0f}, {"Contour", 74.0f, 0.0f}});
    layoutPresetSections(true);
    featureRows->getSectionContourMode().performLayout(getGroupContentBoundsTall("Contour"));
    // Without pageRows the page is still complete except for this row.
    if (pageRows != nullptr)
        pageRows->getRowWebsiteLink("Contour");
    setupVizRect();
}

// Sets its groups side by side, which layoutFeatureFrame cannot do as it stacks them in the
// header. It therefore repeats that method's steps, and a change to their order there has to be
// made here too.
void LoudnessGuiStandard::layoutPageContourDynamics()
{
    syncOutputTypeButtons();
    setLayoutId(contourDynamicsLayout);
    auto& header = setupHeader(true);
    auto& groupRow = pushRow();
    for (const char* title : {"Visualization", "Contour", "Dynamics"})
    {
        auto& group = layoutStack.addGroupComponent(*this, title, {});
        if (juce::String(title) != "Visualization")
            getGroup(title, {})->setVisible(true);
        // Equal flex gives each of the three groups a third of the width, before margins.
        LayoutStack::addBoxItem(groupRow, group, juce::FlexItem().withFlex(1.0f).withMargin(marginPreset(0)));
    }
    // The row of groups gets all the height that the header's own rows leave.
    LayoutStack::addBoxItem(header, groupRow, juce::FlexItem().withFlex(1.0f));
    // As in layoutFeatureFrame, the group bounds read below exist only after this call.
    header.performLayout(getLocalBounds().toFloat());
    layoutPresetSections(true);
    featureRows->getSectionTrueGainRange().performLayout(getGroupContentBoundsInset("Contour", insideInset));
    featureRows->getSectionTrueGainGroups().performLayout(getGroupContentBoundsInset("Dynamics", insideInset));
    if (pageRows != nullptr)
        pageRows->getRowWebsiteLink("Contour");
    setupVizRect();
}

// Reached by a chosen layout or by the main tab index -1. The two lower groups take 52 + 78 = 130
// of the height and the view gets the rest.
void LoudnessGuiStandard::layoutPageLoudnessWindow()
{
    // The slider is refreshed before the frame is built and its section is placed.
    featureRows->refreshLookaheadSlider();
    layoutFeatureFrame(
        loudnessWindowLayout, false,
        {{"Visualization", 0.0f, 1.0f}, {"Loudness window", 52.0f, 0.0f}, {"Adaptive window", 78.0f, 0.0f}});
    featureRows->getSectionLoudnessTypeRow().performLayout(getGroupContentBoundsTall("Loudness window"));
    featureRows->getSectionAdaptive().performLayout(getGroupContentBoundsTall("Adaptive window"));
    setupVizRect();
}

void LoudnessGuiStandard::layoutPageLimiter()
{
    layoutFeatureFrame(limiterLayout, false, {{"Visualization", 0.0f, 1.0f}, {"Limiter", 117.0f, 0.0f}});
    // Uses an inset of 2 where the dynamics pages use insideInset, which is 4.
    featureRows->getSectionLimiter().performLayout(getGroupContentBoundsInset("Limiter", 2));
    setupVizRect();
}

void LoudnessGuiStandard::layoutPageContourChannel()
{
    syncOutputTypeButtons();
    // The contour group is 22 high here, against 74 in layoutPageContour, because it holds no
    // contour mode section.
    layoutFeatureFrame(contourChannelLayout, true,
                       {{"Visualization", 26.0f, 1.0f}, {nullptr, 8.0f, 0.0f}, {"Contour", 22.0f, 0.0f}});
    layoutPresetSections(true);
    if (pageRows != nullptr)
        pageRows->getRowWebsiteLink("Contour");
    setupVizRect();
}
