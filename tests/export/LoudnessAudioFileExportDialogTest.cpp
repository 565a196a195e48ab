/*
 * Drives the export dialog through its buttons and text fields and checks what reaches the
 * settings object it was built on. Browse changes just the shown folder, OK writes folder and
 * pattern, Reset writes the default pattern at once, and Cancel writes nothing further. Clicks and
 * modal results arrive through the JUCE message loop, so the tests must run that loop before they
 * look at the outcome.
 */
#include "qel_loudness/editor/LoudnessAudioFileExportDialog.h"
#include "qel_loudness/settings/LoudnessGlobals.h"

#include <gtest/gtest.h>

namespace
{
using Dialog = LoudnessAudioFileExportDialog;

// A click as the user makes it (the button's click arrives through the message queue).
void click(juce::Button& button)
{
    button.triggerClick();
    // Runs the message loop for 30 ms. Without it the checks after a click would run before the
    // button's handler.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
}

struct ExportDialogTest : ::testing::Test
{
    ExportDialogTest()
    {
        settings.exportDirectory = "/music/exports";
        settings.exportPattern = "%filename%-mine";
    }

    // GoogleTest builds a new fixture for each test, so changes made here do not carry over from
    // one test to the next. Rows inside a single test do share it.
    LoudnessGlobals settings{nullptr};
};

TEST_F(ExportDialogTest, ShowsTheSettingsWithTheFolderReadOnly)
{
    Dialog dialog(settings);
    EXPECT_EQ(dialog.getWidth(), Dialog::defaultWidth);
    EXPECT_EQ(dialog.getHeight(), Dialog::defaultHeight);
    EXPECT_EQ(dialog.directoryEditor.getText(), "/music/exports");
    EXPECT_TRUE(dialog.directoryEditor.isReadOnly());
    EXPECT_EQ(dialog.patternEditor.getText(), "%filename%-mine");
    EXPECT_FALSE(dialog.patternEditor.isReadOnly());
    EXPECT_EQ(dialog.directoryLabel.getText(), "Export Directory:");
    EXPECT_EQ(dialog.patternLabel.getText(), "Filename Pattern:");
    EXPECT_EQ(dialog.noteLabel.getText(), "Note: Enter %filename% for input filename");
    for (auto* child : dialog.getChildren())
        EXPECT_TRUE(child->isVisible());
}

// Three 22-px rows 8 px apart from the top, the OK/Cancel row at the bottom, 10 px margins; the
// captions and buttons keep 120 px and the editors and the note take what is left.
TEST_F(ExportDialogTest, LaysTheRowsOutInsideTheMargins)
{
    Dialog dialog(settings);
    // The same dialog is resized twice, so the second size shows that the layout is worked out
    // again from the new bounds.
    for (const auto size : {juce::Point<int>(600, 140), juce::Point<int>(900, 220)})
    {
        SCOPED_TRACE(size.toString().toStdString());
        dialog.setSize(size.x, size.y);
        const int w = size.x;
        const int h = size.y;
        const int right = w - 10;
        // At a width of 600 this is 600 - 20 - 240 - 16 = 324. The editor starts at 10 + 120 + 8 =
        // 138 and ends at 462, 8 px before the button at 470.
        const int flexWidth = w - 20 - 2 * 120 - 2 * 8;
        const struct
        {
            juce::Component* component;
            juce::Rectangle<int> bounds;
        } rows[] = {
            {&dialog.directoryLabel, {10, 10, 120, 22}},
            {&dialog.directoryEditor, {138, 10, flexWidth, 22}},
            {&dialog.browseButton, {right - 120, 10, 120, 22}},
            {&dialog.patternLabel, {10, 40, 120, 22}},
            {&dialog.patternEditor, {138, 40, flexWidth, 22}},
            {&dialog.resetButton, {right - 120, 40, 120, 22}},
            {&dialog.noteLabel, {138, 70, flexWidth, 22}},
            {&dialog.okButton, {right - 248, h - 32, 120, 22}},
            {&dialog.cancelButton, {right - 120, h - 32, 120, 22}},
        };
        for (const auto& row : rows)
            EXPECT_EQ(row.component->getBounds(), row.bounds) << row.component->getName();
    }
}

TEST_F(ExportDialogTest, BrowseShowsTheFolderAndOkWritesBothSettings)
{
    Dialog dialog(settings);
    int asked = 0;
    // The callback replaces the folder chooser, which would otherwise wait for a user, and counts
    // how often it is asked.
    dialog.chooseFolder = [&asked] {
        ++asked;
        return juce::File("/data/bounces");
    };
    click(dialog.browseButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.directoryEditor.getText(), "/data/bounces");
    EXPECT_EQ(settings.exportDirectory, "/music/exports") << "browsing alone writes nothing";

    dialog.patternEditor.setText("%filename% (master)");
    click(dialog.okButton);
    EXPECT_EQ(settings.exportDirectory, "/data/bounces");
    EXPECT_EQ(settings.exportPattern, "%filename% (master)");
}

TEST_F(ExportDialogTest, CancelDropsWhatWasChosenButResetHasWrittenAlready)
{
    struct Row
    {
        const char* name;
        bool browse;
        bool reset;
        const char* pattern;
    };
    const Row rows[] = {
        {"browse, cancel", true, false, "%filename%-mine"},
        {"reset, cancel", false, true, "%filename%-optimized"},
        {"browse, reset, cancel", true, true, "%filename%-optimized"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Reset in an earlier row has written to the shared settings, so both are restored first.
        // The dialog must be built after that because it shows the settings it finds.
        settings.exportDirectory = "/music/exports";
        settings.exportPattern = "%filename%-mine";
        Dialog dialog(settings);
        dialog.chooseFolder = [] { return juce::File("/data/bounces"); };
        if (row.browse)
            click(dialog.browseButton);
        if (row.reset)
        {
            click(dialog.resetButton);
            EXPECT_EQ(dialog.patternEditor.getText(), "%filename%-optimized");
        }
        // This text differs from every expected pattern, so it would show up if Cancel wrote the
        // editor's content.
        dialog.patternEditor.setText("typed but cancelled");
        click(dialog.cancelButton);
        EXPECT_EQ(settings.exportDirectory, "/music/exports");
        EXPECT_EQ(settings.exportPattern, row.pattern);
    }
}

TEST_F(ExportDialogTest, ACancelledFolderChoiceKeepsTheShownFolder)
{
    Dialog dialog(settings);
    // An empty juce::File stands for a cancelled chooser. Taking it as an answer would blank the
    // shown folder.
    dialog.chooseFolder = [] { return juce::File(); };
    click(dialog.browseButton);
    EXPECT_EQ(dialog.directoryEditor.getText(), "/music/exports");
}

// OK and Cancel end the modal state of the dialog window the dialog sits in, with 1 and 0.
TEST_F(ExportDialogTest, OkAndCancelEndTheEnclosingDialogWindow)
{
    for (const bool ok : {true, false})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        juce::DialogWindow window(Dialog::title, juce::Colours::black, true, false);
        Dialog dialog(settings);
        // The window does not own the dialog, which lives on the stack, and it takes its size from
        // the dialog.
        window.setContentNonOwned(&dialog, true);
        int result = -1;
        // The last argument keeps JUCE from deleting the window when it is dismissed, as it is a
        // local variable too.
        window.enterModalState(false, juce::ModalCallbackFunction::create([&result](int r) { result = r; }), false);
        ASSERT_TRUE(window.isCurrentlyModal());
        click((ok ? dialog.okButton : dialog.cancelButton));
        EXPECT_FALSE(window.isCurrentlyModal());
        // The window stops being modal before the callback has necessarily run, so the loop is
        // pumped until a result replaces -1. The limit of 2 seconds turns a missing callback into
        // a failed check, not a hang.
        const auto until = juce::Time::getMillisecondCounter() + 2000;
        while (result < 0 && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_EQ(result, ok ? 1 : 0);
        // The dialog is declared after the window and is destroyed first, so it is detached while
        // both still exist.
        window.clearContentComponent();
    }
}
} // namespace
