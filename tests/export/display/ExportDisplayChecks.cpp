// The batch export dialog and the channel-arrangement window as a user meets them, opened from a
// real editor on a (virtual) screen in both palettes; screenshots go to build/screenshots for a
// person to look at, the checks are numbers (sizes, places, texts that fit).
#include "qel_loudness/editor/LoudnessAudioFileExportDialog.h"
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "support/EditorFixture.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

namespace
{
// Registration happens in this variable's initialiser, during static initialisation, so the
// environment is in place before any test runs. GoogleTest takes ownership of the object and
// deletes it; the pointer must not be deleted here.
const auto* const displayConnection = ::testing::AddGlobalTestEnvironment(new testsupport::DisplayConnection);

// Walks JUCE's list of desktop components and returns the first visible one of the given type with
// exactly this name, or nullptr. The caller gets a borrowed pointer, which dangles once the window
// closes.
template <typename WindowType>
WindowType* findWindowNamed(const juce::String& name)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<WindowType*>(desktop.getComponent(i)))
            if (window->getName() == name && window->isVisible())
                return window;
    return nullptr;
}

// A label's text is shown whole when it fits between the label's borders in its font.
void expectTextFits(const juce::Label& label)
{
    const auto border = label.getBorderSize();
    const float room = static_cast<float>(label.getWidth() - border.getLeftAndRight());
    // Asks the look-and-feel for the font, since it may answer with another one than the label's
    // own. The cast is there because getLabelFont takes a non-const label; nothing is changed
    // through it.
    const juce::Font font = label.getLookAndFeel().getLabelFont(const_cast<juce::Label&>(label));
    EXPECT_LE(font.getStringWidthFloat(label.getText()), room) << label.getText();
}

void setDark(DisplayRig& rig, bool dark)
{
    // The parameter is set first and the pump follows, so the open editor has time to take up the
    // palette before sizes are read or a screenshot is made.
    rig.processor.getEngine().setBool(PluginParamBool::preferDark, dark, false);
    DisplayRig::pump(300);
}

// The batch dialog's window while it shows, or nullptr.
juce::DialogWindow* batchDialogWindow()
{
    // The title alone is not enough: the content must also be the export dialog. A window without
    // content fails the cast too, so callers may dereference the content of a non-null result.
    auto* window = findWindowNamed<juce::DialogWindow>(LoudnessAudioFileExportDialog::title);
    return window != nullptr && dynamic_cast<LoudnessAudioFileExportDialog*>(window->getContentComponent()) != nullptr
               ? window
               : nullptr;
}

// While the dialog's modal loop runs, a timer finds its window, checks it and hands it to
// `act`, which ends the loop.
void whenTheDialogShows(std::function<void(juce::DialogWindow&, LoudnessAudioFileExportDialog&)> act)
{
    // This must be called before the dialog is opened, because the opening call blocks in its
    // modal loop. `act` is captured by copy, since the callback runs after this function has
    // returned.
    testsupport::whenReady([] { return batchDialogWindow() != nullptr; },
                           [act] {
                               auto* window = batchDialogWindow();
                               act(*window,
                                   *dynamic_cast<LoudnessAudioFileExportDialog*>(window->getContentComponent()));
                           },
                           "the batch dialog never showed");
}

TEST(ExportDialogOnScreen, TheEditorsBatchDialogInBothPalettes)
{
    for (const bool dark : {true, false})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        DisplayRig rig;
        rig.openEditor();
        setDark(rig, dark);
        auto* ui = rig.processor.getExportUi();
        ASSERT_NE(ui, nullptr) << "the open editor answers the export's questions";
        // A reference to the processor's own settings, not a copy, so the values checked after the
        // dialog closes are the ones the processor holds.
        auto& settings = static_cast<LoudnessGlobals&>(rig.processor.getEngine());
        settings.exportDirectory = "/home/user/Music/Exports/Session 2026-12-14";
        settings.exportPattern = LoudnessGlobals::defaultExportPattern;

        whenTheDialogShows([dark](juce::DialogWindow& window, LoudnessAudioFileExportDialog& dialog) {
            EXPECT_FALSE(window.isResizable());
            EXPECT_FALSE(window.isUsingNativeTitleBar());
            EXPECT_EQ(dialog.getWidth(), LoudnessAudioFileExportDialog::defaultWidth);
            EXPECT_EQ(dialog.getHeight(), LoudnessAudioFileExportDialog::defaultHeight);
            const auto area = dialog.getLocalBounds().reduced(LoudnessAudioFileExportDialog::margin);
            for (auto* child : dialog.getChildren())
            {
                EXPECT_TRUE(area.contains(child->getBounds())) << child->getBounds().toString();
                // Compares each child with all the others, so a pair is tested in both directions.
                // Rectangles that merely share an edge do not intersect.
                for (auto* other : dialog.getChildren())
                {
                    if (other != child)
                    {
                        EXPECT_FALSE(child->getBounds().intersects(other->getBounds()));
                    }
                }
            }
            for (auto* label : {&dialog.directoryLabel, &dialog.patternLabel, &dialog.noteLabel})
                expectTextFits(*label);
            // Taken before the pattern is edited, so the picture shows the default pattern.
            EXPECT_TRUE(displaycheck::writeScreenshot(window, dark ? "batch-export-dark" : "batch-export-light"));
            dialog.patternEditor.setText("%filename%-final");
            // triggerClick posts the click as a message, so this callback returns before the
            // button acts and the modal loop ends.
            dialog.okButton.triggerClick();
        });
        // Returns once the callback above has clicked OK; the edited pattern is then in the
        // settings, while the untouched directory stays as it was.
        EXPECT_TRUE(ui->confirmBatchExport(settings));
        EXPECT_EQ(settings.exportPattern, "%filename%-final");
        EXPECT_EQ(settings.exportDirectory, "/home/user/Music/Exports/Session 2026-12-14");
        EXPECT_EQ(findWindowNamed<juce::DialogWindow>(LoudnessAudioFileExportDialog::title), nullptr);

        // Escape closes it as Cancel does: nothing written.
        whenTheDialogShows([](juce::DialogWindow& window, LoudnessAudioFileExportDialog& dialog) {
            // A text that differs from the stored pattern, so a cancel that still wrote its fields
            // would show in the check below.
            dialog.patternEditor.setText("dropped");
            EXPECT_TRUE(window.escapeKeyPressed());
        });
        EXPECT_FALSE(ui->confirmBatchExport(settings));
        EXPECT_EQ(settings.exportPattern, "%filename%-final");
        rig.closeEditor();
        EXPECT_EQ(rig.processor.getExportUi(), nullptr) << "a closed editor answers nothing";
    }
}

// Nothing of the pages opens the channel-arrangement window; opened in the main GUI's slot, it
// shows the instance's channels, closes with its close button and goes with the editor.
TEST(ChannelArrangementOnScreen, OpensInTheMainGuisSlotInBothPalettes)
{
    for (const bool dark : {true, false})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        DisplayRig rig;
        rig.openEditor();
        setDark(rig, dark);
        // Belongs to the editor's GUI, so it must not be used after closeEditor; the last check
        // therefore searches the desktop instead.
        auto& standard = rig.getEditor()->getMainGui()->getStandard();
        EXPECT_EQ(standard.getChannelArrangementWindow(), nullptr);

        standard.openChannelArrangementWindow();
        standard.openChannelArrangementWindow();
        DisplayRig::pump(400);
        auto* window = standard.getChannelArrangementWindow();
        ASSERT_NE(window, nullptr);
        int shown = 0;
        // Counts hidden windows too, unlike findWindowNamed, so a first window that was hidden
        // rather than removed would make this 2.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            shown += juce::Desktop::getInstance().getComponent(i)->getName() == "Channel Arrangement" ? 1 : 0;
        EXPECT_EQ(shown, 1) << "opening again replaces the window";
        auto* manager = window->getManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->getNumRows(), 2);
        EXPECT_EQ(manager->rowLabel(0), "Channel 1 - Left");
        EXPECT_GE(window->getWidth(), LoudnessChannelArrangementManager::defaultWidth);
        // Rows count from zero, so this mutes the second channel, and the screenshot shows a muted
        // row.
        manager->setRowMute(1, true);
        DisplayRig::pump(200);
        EXPECT_TRUE(displaycheck::writeScreenshot(*window, dark ? "channel-arrangement-editor-dark"
                                                                : "channel-arrangement-editor-light"));

        window->closeButtonPressed();
        // No pump comes between the close and this check: the slot must be empty as soon as
        // closeButtonPressed returns, and `window` is not used again.
        EXPECT_EQ(standard.getChannelArrangementWindow(), nullptr);

        // Opened once more so that the editor closes while the window is still showing.
        standard.openChannelArrangementWindow();
        DisplayRig::pump(200);
        rig.closeEditor();
        DisplayRig::pump(200);
        EXPECT_EQ(findWindowNamed<juce::DocumentWindow>("Channel Arrangement"), nullptr);
    }
}
} // namespace
