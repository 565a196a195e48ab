// The page frames of the main tabs: the header column with the tab bar (and the preset row on the
// Spectrum page), the group boxes of each page and the visualization's view area. What stands
// inside a page's groups is laid out by its layoutSections* function, which runs after the frame
// has placed the groups, so rows can be added there without touching the frame. [message thread]

#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessGuiGeometry.h"

#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "qel_loudness/pages/LoudnessPageRows.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

namespace
{
using B = PluginParamBool;

// Makes the flex item for a group box. The minimum height holds in both cases; a positive flex
// also lets the group grow into the height left over. With flex 0 the group stays at its minimum,
// as "Spectrum" does at 22 px.
juce::FlexItem groupItem(float minHeight, float flex)
{
    auto item = juce::FlexItem().withMinHeight(minHeight);
    return flex > 0.0f ? item.withFlex(flex) : item;
}

// An item with no component behind it. It works as a spacer by itself and as the size template for
// a box added through addBoxItem(), as the tab row (27 px) and the file row (22 px) do.
juce::FlexItem verticalGap(float height)
{
    return juce::FlexItem().withHeight(height);
}
} // namespace

// Picks the layout method by the current tab. A tab value without a case runs no layout method, so
// a new tab needs its case here as well as its page method.
void LoudnessGuiStandard::buildPage()
{
    switch (mainTab)
    {
        case spectrumTab: layoutPageSpectrum(); break;
        case visualizationTab: layoutPageVisualization(); break;
        case themeTab: layoutPageTheme(); break;
        case settingsTab: layoutPageSettings(); break;
        case updateTab: layoutPageUpdate(); break;
        case aboutTab: layoutPageAbout(); break;
        default: break;
    }
}

// Starts the page's outer column and returns it unfinished: the caller appends its groups and then
// calls performLayout(). Without the preset row the header takes 27 + 8 = 35 px; with it, 52 + 8
// px more, 95 px plus the row's margin. With no tab bar the 27 px row is left out and the 8 px gap
// stays.
juce::FlexBox& LoudnessGuiStandard::setupHeader(bool withPresetRow)
{
    // This reference is still used after more boxes have been pushed, here and in the callers, so
    // the stack must keep its boxes at fixed addresses.
    auto& column = pushColumn();
    if (mainTabBar != nullptr)
    {
        mainTabBar->setVisible(true);
        auto& tabRow = layoutStack.addItem(mainTabBar.get());
        LayoutStack::addBoxItem(column, tabRow, verticalGap(27.0f));
    }
    column.items.add(verticalGap(8.0f));
    if (withPresetRow)
    {
        auto& row = pushRow();
        // Both groups have flex 1 and so share the row's width equally.
        for (const char* title : {"Presets", "Channel mode"})
        {
            auto& group = layoutStack.addGroupComponent(*this, title, {});
            getGroup(title, {})->setVisible(true);
            LayoutStack::addBoxItem(row, group, groupItem(52.0f, 1.0f));
        }
        LayoutStack::addBoxItem(column, row, juce::FlexItem().withMinHeight(52.0f).withMargin(marginPreset(0)));
        column.items.add(verticalGap(8.0f));
    }
    return column;
}

// Appends a titled group to a page column. The group has no bounds yet: they come with
// performLayout() on the column, so nothing may read them before that.
juce::FlexBox& LoudnessGuiStandard::addPageGroup(juce::FlexBox& column, const char* title, float minHeight, float flex)
{
    auto& group = layoutStack.addGroupComponent(*this, title, {});
    LayoutStack::addBoxItem(column, group, groupItem(minHeight, flex).withMargin(marginPreset(0)));
    return group;
}

// Places the visualization and the button row under it, and returns the area of the display. It
// reads the bounds of the "Visualization" group, so the page's frame must have been laid out
// first. A group at (10, 100) of 600 x 400 px gives the view (22, 125) of 576 x 370 px.
juce::Rectangle<float> LoudnessGuiStandard::setupVizRect()
{
    auto* group = getGroup("Visualization", {});
    auto view = LoudnessGuiGeometry::visualizationViewArea(group->getBounds().toFloat());
    if (pageRows != nullptr)
    {
        pageRows->setupVisualizerButtons("Visualization", getLayoutId());
        pageRows->setupVizRangeRow(view, processor.getEngine().manualRange);
    }

    auto& column = pushColumn();
    // The area laid out below is as high as the row, 22 px, so the growing item above the row gets
    // no height. In a taller area it would keep the row at the bottom edge.
    column.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    column.items.add(juce::FlexItem().withFlex(1.0f));
    auto& row = pushRow();
    row.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
    // The glyph is taken from the engine's setting at the time of the layout, so it is right after
    // a rebuild whoever changed the setting.
    if (analyzeAllButton != nullptr)
        analyzeAllButton->setButtonText(
            getIconGlyph(processor.getEngine().getBool(B::analyzeAll) ? "<layers>" : "<layers_clear>"));
    // Fixed-width item. The pointer is dereferenced at once, so the button must exist when the row
    // is built.
    const auto button = [](juce::Component* component, float width) {
        return juce::FlexItem(*component).withHeight(22.0f).withWidth(width);
    };
    const auto flexible = [] { return juce::FlexItem().withHeight(22.0f).withFlex(1.0f); };
    // A state other than none is enough for the file's row. This is a wider question than
    // isFileLoaded(), which createPageRows() asks before it reads the file's layout.
    const bool fileRow = processor.getAudioFile().getState() != AudioFileState::none;
    if (!fileRow)
    {
        // Assigning onClick replaces the action of an earlier layout, so repeated layouts do not
        // make one click act several times.
        resetButton->onClick = [this] { resetMetersAndPeaks(); };
        resetButton->setTooltip("Reset meters");
        openFileButton->onClick = [this] { openAudioFile(); };
        openFileButton->setTooltip("Open audio file");
        // Four flexible items share what the fixed 200 + 140 + 5 px leave. In a row 745 px wide
        // each gets 100 px: the reset button stands at 100 to 300 and the open button at 500 to
        // 640. The two neighbouring spacers make the middle gap twice as wide as the one at the
        // left.
        row.items.add(flexible());
        row.items.add(button(resetButton, 200.0f));
        row.items.add(flexible());
        row.items.add(flexible());
        row.items.add(button(openFileButton, 140.0f));
        row.items.add(juce::FlexItem().withHeight(22.0f).withWidth(5.0f));
        row.items.add(flexible());
    }
    else
    {
        closeFileButton->onClick = [this] { closeAudioFile(); };
        closeFileButton->setTooltip("Close audio file");
        // One flexible item at either end centres the close button and the transport together. The
        // items that addFileTransport() adds between them have fixed widths.
        row.items.add(flexible());
        row.items.add(button(closeFileButton, 200.0f));
        addFileTransport(row);
        row.items.add(flexible());
    }
    LayoutStack::addBoxItem(column, row, verticalGap(22.0f));

    // The visualization lays out its peak meter at the right of the view area itself. Either row
    // is wide: over the display it would cover the plot, the frequency labels under it and the
    // level labels a panel draws at its own right edge, so the display ends above the row.
    auto display = view;
    // In the example above, the view's 370 px shrink to a display of 338 px that ends at y = 463.
    // The row then runs from 469 to 491: 6 px under the display and 4 px above the view's bottom
    // at 495.
    display.removeFromBottom(LoudnessGuiGeometry::fileRowRoom);
    placeVisualization(display.toNearestInt());
    // The row follows the area the visualization reports after it has been placed, not the one
    // asked for, so the two stay aligned if they differ. Without a visualization the computed
    // display serves instead.
    const auto shown = visualization != nullptr ? visualization->getViewArea() : display;
    column.performLayout(LoudnessGuiGeometry::fileRowArea(shown));
    return shown;
}

// Counterpart of setupVizRect() for pages without a view: the visualization is shared by the pages
// and would otherwise keep the area of the page shown before.
void LoudnessGuiStandard::clearViewArea()
{
    if (visualization == nullptr)
        return;
    visualization->setViewArea({0.0f, 0.0f}, {0.0f, 0.0f});
    // The meter belongs to the view: with no view it goes too (the next view shows it again).
    visualization->getPeakMeter().setVisible(false);
}

//==============================================================================
// Pages

void LoudnessGuiStandard::layoutPageSpectrum()
{
    // Set before the rest, because setupVizRect() passes getLayoutId() on to the visualizer's
    // buttons.
    setLayoutId(PageLayout::spectrum);
    auto& header = setupHeader(true);
    // The one growing item of this column. With the tab bar and a height of 600 px, the others
    // take 95 + 8 + 22 = 125 px, which leaves 475 px for the view's group, less the margins.
    addPageGroup(header, "Visualization", 26.0f, 1.0f);
    header.items.add(verticalGap(8.0f));
    addPageGroup(header, "Spectrum", 22.0f, 0.0f);
    // Gives the groups their bounds. The sections and the view below are placed inside these
    // bounds, so both calls must stay after this one.
    header.performLayout(getLocalBounds().toFloat());
    layoutSectionsSpectrum();
    setupVizRect();
}

// Common course of the pages other than Spectrum: first the frame with its groups, then the given
// section method on this object, then the view. withView may be true only if pageGroups holds a
// "Visualization" group, since setupVizRect() reads that group's bounds.
void LoudnessGuiStandard::layoutPageWithGroups(int pageLayoutId, std::initializer_list<PageGroup> pageGroups,
                                               void (LoudnessGuiStandard::*layoutSections)(), bool withView)
{
    layoutFeatureFrame(pageLayoutId, false, pageGroups);
    (this->*layoutSections)();
    if (withView)
        setupVizRect();
    else
        clearViewArea();
}

void LoudnessGuiStandard::layoutPageVisualization()
{
    layoutPageWithGroups(PageLayout::visualization,
                         {{"Visualization", 0.0f, 1.0f}, {"Visualizer", 182.0f, 0.0f}, {"History", 52.0f, 0.0f}},
                         &LoudnessGuiStandard::layoutSectionsVisualization, true);
}

void LoudnessGuiStandard::layoutPageTheme()
{
    // The "Textures" group must hold the rows of getSectionTextures(): four of 26 px make 104 of
    // its 130 px. A further texture row needs a higher group.
    layoutPageWithGroups(PageLayout::theme,
                         {{"Visualization", 0.0f, 1.0f}, {"Colors", 169.0f, 0.0f}, {"Textures", 130.0f, 0.0f}},
                         &LoudnessGuiStandard::layoutSectionsTheme, true);
}

void LoudnessGuiStandard::layoutPageSettings()
{
    layoutPageWithGroups(PageLayout::settings,
                         {{"Visualization", 0.0f, 1.0f}, {"General", 78.0f, 0.0f}, {"Latency", 110.5f, 0.0f}},
                         &LoudnessGuiStandard::layoutSectionsSettings, true);
}

void LoudnessGuiStandard::layoutPageUpdate()
{
    // No "Visualization" group here, hence false: the view is cleared rather than placed.
    layoutPageWithGroups(PageLayout::update, {{"Update", 0.0f, 1.0f}}, &LoudnessGuiStandard::layoutSectionsUpdate,
                         false);
}

void LoudnessGuiStandard::layoutPageAbout()
{
    layoutPageWithGroups(PageLayout::about, {{"About", 0.0f, 1.0f}}, &LoudnessGuiStandard::layoutSectionsAbout, false);
}

//==============================================================================
// Sections inside the page groups

juce::FlexBox& LoudnessGuiStandard::getRowPresets()
{
    // Needs both preset buttons; layoutSectionsSpectrum() checks them before the call. The manager
    // button and the gap take 65 px and the browser button the rest, 235 px of a 300 px row.
    auto& row = pushRow();
    row.items.add(juce::FlexItem(*presetBrowserButton).withHeight(22.0f).withFlex(1.0f));
    row.items.add(juce::FlexItem().withHeight(22.0f).withWidth(5.0f));
    row.items.add(juce::FlexItem(*presetManagerButton).withHeight(22.0f).withWidth(60.0f));
    return row;
}

void LoudnessGuiStandard::layoutSectionsSpectrum()
{
    if (presetBrowserButton != nullptr && presetManagerButton != nullptr)
    {
        auto& presets = pushColumn();
        // A FlexItem refers to the box it is given and does not copy it, so the row must live on
        // the layout stack until performLayout() has run.
        addTitledSection(presets, "Presets", juce::FlexItem(getRowPresets()), false);
        presets.performLayout(getGroupContentBounds("Presets"));
    }
    if (pageRows != nullptr)
        pageRows->layoutSectionsSpectrum(false);
}

void LoudnessGuiStandard::layoutSectionsVisualization()
{
    if (pageRows != nullptr)
        pageRows->layoutSectionsVisualization();
}

void LoudnessGuiStandard::layoutSectionsTheme()
{
    // The texture rows belong to this class and are laid out even without page rows; the page's
    // other rows come from pageRows.
    getSectionTextures().performLayout(getGroupContentBoundsTall("Textures"));
    if (pageRows != nullptr)
        pageRows->layoutSectionsTheme();
}

void LoudnessGuiStandard::layoutSectionsSettings()
{
    if (pageRows != nullptr)
        pageRows->layoutSectionsSettings();
}

void LoudnessGuiStandard::layoutSectionsUpdate()
{
    // The rows get the table and the check as an action, so the checker and its modal progress box
    // stay on this class's side, in checkForUpdates().
    if (pageRows != nullptr)
        pageRows->layoutSectionsUpdate(getUpdateTable(), [this] { checkForUpdates(); });
}

void LoudnessGuiStandard::layoutSectionsAbout()
{
    if (pageRows != nullptr)
        pageRows->layoutSectionsAbout();
}

// launchAsync() returns at once, so the chooser is kept in a member: a local one would be
// destroyed before the user has answered.
void LoudnessGuiStandard::openAudioFile()
{
    // Asynchronous, so that no modal dialog runs while the loader holds the engine mutex: the
    // chosen files reach the loader as dropped ones do, through the editor's pending files.
    audioFileChooser = std::make_unique<juce::FileChooser>(LoudnessAudioFile::openDialogTitle, juce::File(),
                                                           processor.getAudioFile().getWildcard());
    // The GUI may be deleted while the dialog is open. The safe pointer is null then, and the
    // choice is dropped.
    juce::Component::SafePointer<LoudnessGuiStandard> self(this);
    audioFileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::canSelectMultipleItems,
                                  [self](const juce::FileChooser& chooser) {
                                      if (self != nullptr)
                                          self->loadChosenAudioFiles(chosenPaths(chooser));
                                  });
}

// Adds play, stop, export and the transport to the file's row. If one of the three buttons is
// missing, the row goes without the whole set.
void LoudnessGuiStandard::addFileTransport(juce::FlexBox& row)
{
    if (playButton == nullptr || stopButton == nullptr || exportFileButton == nullptr)
        return;
    // Made at the first layout with a file and kept for later ones, while the actions and tooltips
    // below are set again at each layout.
    if (fileTransport == nullptr)
    {
        fileTransport = std::make_unique<LoudnessFileTransport>(processor);
        addAndMakeVisible(*fileTransport);
    }
    // The row lies over the display and follows the playback: it repaints with the display's
    // frames.
    if (visualization != nullptr)
        visualization->getFrame().getWidgets().add(*fileTransport);
    // Play goes on from where the player stands (from the start after the file has ended).
    playButton->onClick = [this] {
        // Tested at the time of the click, which may come long after this layout.
        if (fileTransport != nullptr)
            fileTransport->play();
    };
    // The transport can outlive a rebuild of the buttons, so it is handed the current play button
    // at each layout.
    fileTransport->setPlayButton(playButton);
    playButton->setTooltip("Play audio file");
    stopButton->onClick = [this] { processor.stopAudioFile(); };
    stopButton->setTooltip("Stop audio file");
    // The export asks for its destination in a modal dialog: started after the click has been
    // handled, so a layout rebuilt meanwhile never deletes the button inside its own callback.
    // A failure is told here, the end of an export by the processor (where the files went); a
    // cancelled dialog is not. A GUI closed before the message arrives exports nothing (the
    // processor may be going too).
    exportFileButton->onClick = [this] {
        juce::MessageManager::callAsync([self = juce::Component::SafePointer<LoudnessGuiStandard>(this)] {
            if (self == nullptr)
                return;
            // Taken before the export, whose modal dialog may outlast this GUI: the lines after it
            // use the processor and no longer touch self.
            auto& owner = self->processor;
            const auto result = owner.exportAudioFiles({}, true);
            if (result || result.wasCancelled())
                return;
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                   LoudnessAudioProcessor::exportedTitle, owner.getLastExportError());
        });
    };
    exportFileButton->setTooltip("Export the loaded file as WAV ...");
    fileTransport->refresh();
    const auto item = [](juce::Component& component, float width) {
        return juce::FlexItem(component).withHeight(22.0f).withWidth(width);
    };
    const auto space = [](float width) { return juce::FlexItem().withHeight(22.0f).withWidth(width); };
    // Fixed widths throughout: 8 + 4 + 4 + 8 = 24 px of gaps, three buttons and the transport's
    // preferred width.
    row.items.add(space(8.0f));
    row.items.add(item(*playButton, fileButtonWidth));
    row.items.add(space(4.0f));
    row.items.add(item(*stopButton, fileButtonWidth));
    row.items.add(space(4.0f));
    row.items.add(item(*exportFileButton, fileButtonWidth));
    row.items.add(space(8.0f));
    row.items.add(item(*fileTransport, static_cast<float>(LoudnessFileTransport::preferredWidth())));
}

// Takes the chooser's answer, where an empty list means cancelled. With an editor the paths join
// its pending files; without one there is no such list, and the processor loads them directly.
void LoudnessGuiStandard::loadChosenAudioFiles(const juce::StringArray& paths)
{
    // Cancelled: the button is only there while no file is open, so there is nothing to close.
    if (paths.isEmpty())
    {
        refreshLayout();
        return;
    }
    if (editor != nullptr)
        editor->addPendingFiles(paths);
    else
        processor.loadAudioFiles(paths);
}

//==============================================================================
// Texture rows of the Theme page

namespace
{
// Describes one texture row as data, so that building, browsing and closing share one piece of
// code for the different kinds.
struct TextureRow
{
    const char* caption;
    const char* fileLabel;
    const char* browseName;
    const char* browseTip;
    const char* closeName;
    const char* closeTip;
    // Pointers to members: they name a field of LoudnessDisplaySettings and are applied to the
    // settings object where it is used, under its mutex.
    juce::String LoudnessDisplaySettings::*path;
    // Tells whether a file is chosen. It decides which button the row shows, Close (true) or
    // Browse (false), and is written together with the path.
    bool LoudnessDisplaySettings::*external;
    // Whether setTextureFile() lays the page out again after a change, which updates the file name
    // and the button.
    bool rebuildsPage;
};

// Indexed by kind, so the order here is also the order of the rows on the page. An added kind
// needs its entry: a missing one would be zero-initialized, with null member pointers.
const TextureRow textureRows[LoudnessGuiStandard::numTextureKinds] = {
    {"Panel texture", "panelTexture", "browsePanelFilename", "Browse for panel texture file, saved with user scope",
     "closePanelTexture", "Close panel texture file, saved with user scope", &LoudnessDisplaySettings::panelFilename,
     &LoudnessDisplaySettings::panelExternal, true},
    {"Meter texture", "meterTexture", "browseMeterFilename", "Browse for meter texture file, saved with user scope",
     "closeMeterTexture", "Close meter texture file, saved with user scope", &LoudnessDisplaySettings::meterFilename,
     &LoudnessDisplaySettings::meterExternal, true},
    {"Slider texture", "sliderTexture", "browseSliderFilename", "Browse for slider texture file, saved with user scope",
     "closeSliderTexture", "Close slider texture file, saved with user scope", &LoudnessDisplaySettings::sliderFilename,
     &LoudnessDisplaySettings::sliderExternal, true},
    // The background row shows a new choice only at the next rebuild of the page.
    {"Background texture", "backgroundTexture", "browseBackgroundFilename",
     "Browse for background texture file, saved with user scope", "closeBackgroundTexture",
     "Close background texture file, saved with user scope", &LoudnessDisplaySettings::backgroundFilename,
     &LoudnessDisplaySettings::backgroundExternal, false},
};
} // namespace

// Gives the part after the last "/": "/textures/wood.png" becomes "wood.png". A path without "/"
// comes back whole, and an empty one stays empty, which leaves the label blank.
juce::String LoudnessGuiStandard::textureFileName(const juce::String& path)
{
    return path.fromLastOccurrenceOf("/", false, false);
}

juce::FlexBox& LoudnessGuiStandard::getRowTexture(int kind)
{
    // A kind out of range is clamped to the first or last row here, whereas setTextureFile()
    // ignores it.
    const auto& info = textureRows[juce::jlimit(0, numTextureKinds - 1, kind)];
    auto& settings = LoudnessDisplaySettings::get();
    // Held to the end of the method, so path and flag are read as one state. The click actions set
    // below run later, after the lock has gone, and can take it themselves.
    std::lock_guard lock(settings.mutex);
    auto& row = pushRow();
    auto* browse = getButton(info.browseName, "Browse ...", false);
    browse->setTooltip(info.browseTip);
    browse->onClick = [this, kind] { browseTexture(kind); };
    auto* close = getButton(info.closeName, "Close", false);
    close->setTooltip(info.closeTip);
    // An empty file stands for closing.
    close->onClick = [this, kind] { setTextureFile(kind, {}); };
    auto* fileName = getLabel(info.fileLabel, "");
    fileName->setText(textureFileName(settings.*(info.path)), juce::dontSendNotification);
    fileName->setVisible(true);
    const auto margin = marginPreset(0);
    row.items.add(labelItem(info.caption, "", 130.0f).withHeight(22.0f).withMargin(margin));
    row.items.add(juce::FlexItem(*fileName).withHeight(22.0f).withFlex(1.0f).withMargin(margin));
    // Both buttons have been given their actions, but one of them gets the place in the row.
    auto* shown = settings.*(info.external) ? close : browse;
    row.items.add(juce::FlexItem(*shown).withHeight(22.0f).withWidth(160.0f).withMargin(margin));
    return row;
}

juce::FlexBox& LoudnessGuiStandard::getSectionTextures()
{
    auto& column = pushColumn();
    // Rows of 26 px around controls of 22 px.
    for (int kind = 0; kind < numTextureKinds; ++kind)
        LayoutStack::addBoxItem(column, getRowTexture(kind), juce::FlexItem().withHeight(26.0f));
    return column;
}

// Stores or clears the file of one kind. With an empty file the flag becomes false and the path
// empty, so the row offers Browse again after its next layout.
void LoudnessGuiStandard::setTextureFile(int kind, const juce::File& file)
{
    // Must come before the table is indexed: kind -1 or numTextureKinds would read outside it.
    if (!juce::isPositiveAndBelow(kind, numTextureKinds))
        return;
    const auto& info = textureRows[kind];
    {
        auto& settings = LoudnessDisplaySettings::get();
        // The inner block ends the lock before refreshLayout(). A rebuild of the Theme page
        // reaches getRowTexture(), which locks the same mutex on this thread.
        std::lock_guard lock(settings.mutex);
        settings.*(info.external) = file != juce::File();
        settings.*(info.path) = file != juce::File() ? file.getFullPathName() : juce::String();
    }
    if (info.rebuildsPage)
        refreshLayout();
}

void LoudnessGuiStandard::browseTexture(int kind)
{
    // A member of its own, apart from audioFileChooser, so starting one dialog does not destroy
    // the other's chooser. Setting it replaces an earlier texture chooser.
    textureChooser = std::make_unique<juce::FileChooser>("Select an image file...", juce::File(),
                                                         "*.jpg;*.jpeg;*.png;*.gif;*.bmp");
    juce::Component::SafePointer<LoudnessGuiStandard> self(this);
    textureChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [self, kind](const juce::FileChooser& chooser) {
                                    const auto file = chooser.getResult();
                                    // Cancelled: nothing changes.
                                    if (self != nullptr && file != juce::File())
                                        self->setTextureFile(kind, file);
                                });
}
