/*
 * Asks the user where exported audio should go: a modal dialog for a batch, the native save
 * chooser for a single file. The dialog's constructor copies the settings into its text fields,
 * the button handler writes edits back into the same settings object, and closeWith passes a
 * number to the modal loop in runModal, which confirmBatchExport turns into a yes or no. Where
 * modal loops are not permitted, no window opens and both questions are answered as if cancelled.
 */
#include "qel_loudness/editor/LoudnessAudioFileExportDialog.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/settings/LoudnessGlobals.h"

namespace
{
// An item without a component, so it only reserves width for a gap or an unused column.
juce::FlexItem empty(float width)
{
    return juce::FlexItem().withWidth(width);
}

juce::FlexItem fixed(juce::Component& component, float width)
{
    return juce::FlexItem(component).withWidth(width);
}
} // namespace

LoudnessAudioFileExportDialog::LoudnessAudioFileExportDialog(LoudnessGlobals& globalSettings) : settings(globalSettings)
{
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&directoryLabel, &patternLabel, &directoryEditor, &patternEditor,
                                                 &noteLabel, &browseButton, &resetButton, &okButton, &cancelButton})
        addAndMakeVisible(child);
    for (auto* button : {&browseButton, &resetButton, &okButton, &cancelButton})
        button->addListener(this);
    // Read-only stops typing, so the folder shown is either the stored setting or one picked
    // through the chooser.
    directoryEditor.setReadOnly(true);
    directoryEditor.setText(settings.exportDirectory, false);
    patternEditor.setText(settings.exportPattern, false);
    // Replaceable after construction, so a click can be answered without opening a native window.
    chooseFolder = &LoudnessAudioFileExportDialog::chooseFolderNatively;
    // Setting the size calls resized(), which places the children, and gives the enclosing dialog
    // window its content size.
    setSize(defaultWidth, defaultHeight);
}

LoudnessAudioFileExportDialog::~LoudnessAudioFileExportDialog()
{
    // The buttons are members and still exist here; they are destroyed after this body.
    for (auto* button : {&browseButton, &resetButton, &okButton, &cancelButton})
        button->removeListener(this);
}

void LoudnessAudioFileExportDialog::resized()
{
    // At the default 600 x 140, the margins leave 580 x 120. Four rows of 22 and two gaps of 8
    // take 104, so the stretching spacer above the buttons gets 16. The text fields get 580 - 120
    // - 120 - 2 * 8 = 324. The lower limit of 0 keeps a very small dialog from producing a
    // negative size.
    auto area = getLocalBounds();
    area = area.withSizeKeepingCentre(std::max(0, area.getWidth() - 2 * margin),
                                      std::max(0, area.getHeight() - 2 * margin));
    const auto g = static_cast<float>(gap);
    const auto caption = static_cast<float>(captionWidth);
    const auto button = static_cast<float>(buttonWidth);

    juce::FlexBox directoryRow;
    directoryRow.items = {fixed(directoryLabel, caption), empty(g), juce::FlexItem(directoryEditor).withFlex(1.0f),
                          empty(g), fixed(browseButton, button)};
    juce::FlexBox patternRow;
    patternRow.items = {fixed(patternLabel, caption), empty(g), juce::FlexItem(patternEditor).withFlex(1.0f), empty(g),
                        fixed(resetButton, button)};
    juce::FlexBox noteRow;
    // Blank caption and button columns line the note up with the text fields above.
    noteRow.items = {empty(caption), empty(g), juce::FlexItem(noteLabel).withFlex(1.0f), empty(g), empty(button)};
    juce::FlexBox buttonRow;
    // The stretching first item pushes both buttons to the right edge.
    buttonRow.items = {juce::FlexItem().withFlex(1.0f), fixed(okButton, button), empty(g), fixed(cancelButton, button)};

    const auto h = static_cast<float>(rowHeight);
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    // Items refer to the row boxes instead of copying them, so the rows must stay alive until
    // performLayout has run.
    column.items = {juce::FlexItem(directoryRow).withHeight(h), juce::FlexItem().withHeight(g),
                    juce::FlexItem(patternRow).withHeight(h),   juce::FlexItem().withHeight(g),
                    juce::FlexItem(noteRow).withHeight(h),      juce::FlexItem().withFlex(1.0f),
                    juce::FlexItem(buttonRow).withHeight(h)};
    column.performLayout(area);
}

void LoudnessAudioFileExportDialog::buttonClicked(juce::Button* button)
{
    if (button == &browseButton)
    {
        // An unset function counts as a cancelled choice, and the shown folder stays.
        const juce::File folder = chooseFolder ? chooseFolder() : juce::File();
        // The setting itself is written only by "OK".
        if (folder != juce::File())
            directoryEditor.setText(folder.getFullPathName(), true);
    }
    else if (button == &resetButton)
    {
        // Cancelling afterwards does not bring the previous pattern back.
        settings.exportPattern = LoudnessGlobals::defaultExportPattern;
        patternEditor.setText(settings.exportPattern, true);
    }
    else if (button == &okButton)
    {
        // Both settings are stored before the modal state ends, so the caller finds them up to
        // date when runModal returns.
        settings.exportDirectory = directoryEditor.getText();
        settings.exportPattern = patternEditor.getText();
        closeWith(1);
    }
    else if (button == &cancelButton)
        closeWith(0);
}

void LoudnessAudioFileExportDialog::closeWith(int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(result);
}

juce::File LoudnessAudioFileExportDialog::chooseFolderNatively()
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::FileChooser chooser(folderChooserTitle, juce::File::getSpecialLocation(juce::File::userHomeDirectory), "*");
    if (chooser.browseForDirectory())
        return chooser.getResult();
#endif
    return {};
}

int LoudnessAudioFileExportDialog::runModal(LoudnessGlobals& settings, PluginLookAndFeelManager* lookAndFeelManager,
                                            juce::Component* editor)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    auto dialog = std::make_unique<LoudnessAudioFileExportDialog>(settings);
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyThemeLookAndFeel(dialog.get());

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    // The theme's background, as under the editor: on the palette's normal display colour the
    // dark theme's buttons vanished.
    options.dialogBackgroundColour = lookAndFeelManager != nullptr
                                         ? lookAndFeelManager->getBackgroundColour()
                                         : juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                                             juce::ResizableWindow::backgroundColourId);
    // Ownership passes to the window, which deletes the dialog along with itself.
    options.content.setOwned(dialog.release());
    // Hosted there is no such window: the dialog is centred on the screen.
    options.componentToCentreAround = editor != nullptr ? editor->findParentComponentOfClass<juce::DocumentWindow>()
                                                        : nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    // The window itself (its title bar) in the theme too; it deletes itself when dismissed.
    auto* window = options.create();
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->applyThemeLookAndFeel(window);
    window->enterModalState(true, nullptr, true);
    // Blocks while still dispatching messages, until closeWith or a dismissal ends the modal
    // state.
    return window->runModalLoop();
#else
    juce::ignoreUnused(settings, lookAndFeelManager, editor);
    return 0;
#endif
}

LoudnessEditorExportUi::LoudnessEditorExportUi(juce::Component* owningEditor, PluginLookAndFeelManager* lookAndFeel)
    : editor(owningEditor), lookAndFeelManager(lookAndFeel)
{}

juce::File LoudnessEditorExportUi::chooseExportFile()
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::FileChooser chooser(saveChooserTitle, {}, "*.wav");
    if (chooser.browseForFileToSave(true))
        return chooser.getResult();
#endif
    return {};
}

bool LoudnessEditorExportUi::confirmBatchExport(LoudnessGlobals& settings)
{
    // The safe pointer yields null once the editor is gone, and the dialog is then centred on the
    // screen.
    return LoudnessAudioFileExportDialog::runModal(settings, lookAndFeelManager, editor.getComponent()) == 1;
}
