/*
 * Lets the user measure WAV and FLAC files, judge them against a profile of limits and save the
 * verdicts as a report. Files come from the chooser, a drop or a recheck, and all pass through
 * checkFiles, which measures them in a worker job and merges the outcome into one list.
 * Measurements and verdicts are kept apart: updateProfile sets currentProfile and limitsValid, and
 * cells, tooltips and reports are worked out from the list and that profile on demand, so a new
 * target needs no new measurement. After a change to the list, updateProfile must run to refresh
 * status, buttons and table.
 */
#include "qel_loudness/editor/LoudnessFileCheckDialog.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_common/cli/PluginInputPaths.h"
#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/filecheck/LoudnessFileCheckFormat.h"

#include <cmath>
#include <new>

namespace
{
using Check = LoudnessFileCheck;
using Layout = LoudnessFileCheckDialogLayout;

constexpr float titleFontHeight = 26.0f;
constexpr float limitFontHeight = 13.0f;
constexpr float cellFontHeight = 14.0f;
constexpr float noteFontHeight = 14.0f;
constexpr int rowHeight = 32;

// The position in this array identifies the field: updateProfile reads editor 0 as the minimum, 1
// as the maximum, 2 as true peak, 3 as sample peak and 4 as LRA. Titles, initial texts and that
// code must keep the same order.
const char* const limitTitles[Layout::numLimitFields] = {"Minimum", "Maximum", "True peak max", "Sample peak max",
                                                         "LRA max"};
const char* const initialLimitTexts[Layout::numLimitFields] = {"-24", "-22", "-1", "", ""};

const char* const invalidLimitsText = "Enter finite numbers, minimum <= maximum, and a nonnegative LRA limit.";
const char* const inputOverwriteText = "A report cannot overwrite an input audio file.";

juce::String metricTitle(Check::Metric metric)
{
    return Check::metricName(metric) + " (" + Check::metricUnit(metric) + ")";
}

// The progress box names the file being measured. It sizes itself to its text (JUCE's alert
// window: 300 pixels plus twice the square root of the text's width times the font's height, at
// most 70 % of the screen) and breaks lines only at spaces, so a name wider than about 440 pixels
// was clipped on both sides. A wider name keeps its start and its end (the extension) around
// "...".
constexpr float maximumProgressNameWidth = 400.0f;

// Returns the name unchanged if it fits; otherwise searches by halving for the longest shortened
// form that does.
juce::String fittedName(const juce::String& name, const juce::Font& font, float maximumWidth)
{
    if (font.getStringWidthFloat(name) <= maximumWidth)
        return name;
    // kept counts the characters of the name that survive, not the dots. The start gets the extra
    // one when the count is odd: with kept = 7, end is 3, so four leading and three trailing
    // characters remain.
    const auto shortened = [&name](int kept) {
        const int end = kept / 2;
        return name.substring(0, kept - end) + "..." + name.substring(name.length() - end);
    };
    // The most characters kept whose text still fits.
    int fits = 0;
    // The full length is a valid upper bound, because the whole name has just proved too wide and
    // the dots only add to it. The lower bound 0 is never measured, so a maximum narrower than the
    // dots still returns "...".
    int tooWide = name.length();
    while (tooWide - fits > 1)
    {
        // One bound moves onto the middle in each pass. For 40 characters the first probe keeps
        // 20; if that fits, the next one keeps 30. The loop ends when the bounds are neighbours.
        const int middle = (fits + tooWide) / 2;
        (font.getStringWidthFloat(shortened(middle)) <= maximumWidth ? fits : tooWide) = middle;
    }
    return shortened(fits);
}

// The failed result the job records itself when a measurement throws.
Check::Result failedResult(const juce::File& file, const char* text)
{
    Check::Result result;
    result.file = file;
    // The file column's tooltip prints this time for failed files too.
    result.measuredAt = juce::Time::getCurrentTime();
    result.error = text;
    return result;
}
} // namespace

// Cuts the dialog into strips from the top down, then lets the table take what is left. It touches
// no component, so the result depends on the arguments alone. Without custom mode the loudness and
// limit rectangles keep their default value, and updateProfile hides the controls that would use
// them.
LoudnessFileCheckDialogLayout layoutFileCheckDialog(juce::Rectangle<int> bounds, bool customMode)
{
    Layout layout;
    auto area = bounds.reduced(20);

    layout.title = area.removeFromTop(36);
    layout.subtitle = area.removeFromTop(28);
    area.removeFromTop(10);

    auto targetRow = area.removeFromTop(30);
    layout.targetLabel = targetRow.removeFromLeft(60);
    layout.targetBox = targetRow.removeFromLeft(390);

    area.removeFromTop(8);
    layout.note = area.removeFromTop(70);
    area.removeFromTop(10);

    if (customMode)
    {
        // This block pushes down all that follows. With bounds starting at y = 0 the button row
        // begins at 228 without it and at 282 with it, and the table loses those 54 pixels of
        // height.
        auto block = area.removeFromTop(54);
        auto loudness = block.removeFromLeft(175);
        layout.loudnessLabel = loudness.removeFromTop(23);
        layout.loudnessBox = loudness;
        for (int i = 0; i < Layout::numLimitFields; ++i)
        {
            block.removeFromLeft(10);
            // Dividing by the number of fields still to place makes the last column end exactly at
            // the right edge. Each gap is taken before its share is worked out, so the widths step
            // down: from 525 pixels they are 103, 100, 97, 92 and 83.
            auto column = block.removeFromLeft(block.getWidth() / (Layout::numLimitFields - i));
            layout.limitLabels[static_cast<std::size_t>(i)] = column.removeFromTop(23);
            layout.limitEditors[static_cast<std::size_t>(i)] = column;
        }
    }

    area.removeFromTop(16);
    auto buttonRow = area.removeFromTop(32);
    // The indexes follow the button order in the constructor and in resized. Buttons 0 to 3 are
    // laid from the left; 4 and 5 come from the right, so 5 has to be cut first to end up
    // outermost.
    for (std::size_t i = 0; i < 4; ++i)
    {
        layout.buttons[i] = buttonRow.removeFromLeft(112);
        buttonRow.removeFromLeft(8);
    }
    layout.buttons[5] = buttonRow.removeFromRight(116); // Save CSV at the right end
    buttonRow.removeFromRight(8);
    layout.buttons[4] = buttonRow.removeFromRight(116); // Save HTML to its left

    area.removeFromTop(12);
    // The status strip is taken from the bottom before the table gets the rest, so the table alone
    // absorbs a change of the window's height.
    layout.status = area.removeFromBottom(28);
    area.removeFromBottom(8);
    layout.table = area;
    return layout;
}

// Rounds the title's width up and adds 12 pixels, with a floor of 80. A title 90.4 pixels wide
// gives 91 + 12 = 103; one of 60.2 gives 73 and is raised to 80.
int fileCheckMetricColumnWidth(float titleWidth)
{
    return std::max(80, static_cast<int>(std::ceil(titleWidth)) + 12);
}

//==============================================================================
LoudnessFileCheckDialog::LoudnessFileCheckDialog(PluginLookAndFeelManager& managerToUse,
                                                 std::optional<LoudnessFileCheck::Profile> extraProfile)
    : manager(managerToUse), measure([](const juce::File& file, std::function<bool(double)> progress) {
          return Check::measure(file, std::move(progress));
      })
{
    title.setText("File Check", juce::dontSendNotification);
    title.setFont(manager.getFont(titleFontHeight));
    subtitle.setText("Check finished audio against selected limits. Drop WAV or FLAC files here.",
                     juce::dontSendNotification);
    targetLabel.setText("Target", juce::dontSendNotification);
    targetBox.setTitle("Target");
    targetBox.setTooltip("Reference target or custom limits used to evaluate each file");

    noteEditor.setMultiLine(true, true);
    noteEditor.setReadOnly(true);
    noteEditor.setCaretVisible(false);
    noteEditor.setFont(manager.getSecondaryFont(noteFontHeight));
    noteEditor.setTitle("Profile context");

    loudnessLabel.setText("Loudness", juce::dontSendNotification);
    loudnessBox.setTitle("Loudness measurement");
    loudnessBox.setTooltip("Measurement the minimum and maximum apply to");
    // The item id is the metric's enumeration value plus one, since a juce::ComboBox keeps id 0
    // for "nothing selected". updateProfile subtracts the one again, so these ids have to move
    // along if the enumeration is reordered.
    loudnessBox.addItem(metricTitle(Check::Metric::Integrated), 1);
    loudnessBox.addItem(metricTitle(Check::Metric::Rms), 2);

    for (std::size_t i = 0; i < limitEditors.size(); ++i)
    {
        limitLabels[i].setText(limitTitles[i], juce::dontSendNotification);
        limitEditors[i].setFont(manager.getFont(limitFontHeight));
        limitEditors[i].setJustification(juce::Justification::centredLeft);
        limitEditors[i].setText(initialLimitTexts[i], false);
        limitEditors[i].setTitle(limitTitles[i]);
    }

    const std::array<std::pair<juce::TextButton*, const char*>, Layout::numButtons> buttons{{
        {&addButton, "Add files ..."},
        {&recheckButton, "Recheck all"},
        {&removeButton, "Remove"},
        {&clearButton, "Clear"},
        {&saveHtmlButton, "Save HTML ..."},
        {&saveCsvButton, "Save CSV ..."},
    }};
    // Matched to the buttons above by index, so both lists have to change together.
    const char* const buttonTooltips[Layout::numButtons] = {
        "Add WAV or FLAC files and measure them",      "Measure every listed file again",
        "Remove the selected file from the list",      "Remove all files from the list",
        "Save a readable report for all listed files", "Save a spreadsheet summary of all listed files"};
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i].first->setButtonText(buttons[i].second);
        buttons[i].first->setTooltip(buttonTooltips[i]);
        PluginProps::set(*buttons[i].first, PluginProps::themed, true);
    }

    table.setTitle("File check results");
    table.setModel(this);
    table.setRowHeight(rowHeight);
    auto& header = table.getHeader();
    const int columnFlags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn("File", fileColumn, 235, 140, 1600, columnFlags);
    header.addColumn("Result", resultColumn, 150, 100, 400, columnFlags);
    header.addColumn("Seconds", secondsColumn, 80, 65, 150, columnFlags);
    const juce::Font columnFont = manager.getFont(limitFontHeight);
    for (const Check::Metric metric : Check::allMetrics)
    {
        const juce::String text = metricTitle(metric);
        const int width = fileCheckMetricColumnWidth(columnFont.getStringWidthFloat(text));
        // The column ids of the metrics run on from firstMetricColumn by enumeration value, and
        // metricOfColumn reverses this. The title's width serves as both the starting and the
        // minimum width, so the user can widen a column but not shrink it below its title.
        header.addColumn(text, firstMetricColumn + static_cast<int>(metric), width, width, 240, columnFlags);
    }
    header.setStretchToFitActive(true);

    // Built-in profiles, with the creator's extra profile in front; "Custom limits" is last.
    profiles = Check::getProfiles();
    if (extraProfile.has_value())
        profiles.insert(profiles.begin(), *extraProfile);
    // Ids start at 1 and follow the order of profiles, so the item at index i is profiles[i]. The
    // custom entry must stay last, because isCustomMode recognises it by the index
    // profiles.size().
    int itemId = 1;
    for (const auto& profile : profiles)
        targetBox.addItem(profile.name, itemId++);
    targetBox.addItem("Custom limits", itemId);
    // Item 1 is the extra profile if one was given, otherwise the first built-in one.
    targetBox.setSelectedId(1, juce::dontSendNotification);
    loudnessBox.setSelectedId(1, juce::dontSendNotification);

    // The callbacks are attached after the controls have received their initial values, so filling
    // them does not run updateProfile on a half-built dialog. The call at the end of the
    // constructor does that work once.
    targetBox.onChange = [this] { updateProfile(); };
    loudnessBox.onChange = [this] { updateProfile(); };
    for (auto& editor : limitEditors)
        editor.onTextChange = [this] { updateProfile(); };

    addButton.onClick = [this] { chooseFilesToAdd(); };
    recheckButton.onClick = [this] {
        // The paths are copied out of the list first, since checkFiles changes the list. Rechecked
        // files keep their rows, because mergeResults replaces them in place.
        juce::StringArray paths;
        for (const auto& result : results)
            paths.add(result.file.getFullPathName());
        checkFiles(paths);
    };
    removeButton.onClick = [this] { removeSelected(); };
    clearButton.onClick = [this] { clearResults(); };
    saveHtmlButton.onClick = [this] { chooseReportFile(ReportForm::html); };
    saveCsvButton.onClick = [this] { chooseReportFile(ReportForm::csv); };

    for (juce::Component* component : std::initializer_list<juce::Component*>{
             &title, &subtitle, &targetLabel, &targetBox, &noteEditor, &loudnessLabel, &loudnessBox})
        addAndMakeVisible(component);
    for (std::size_t i = 0; i < limitEditors.size(); ++i)
    {
        addAndMakeVisible(limitLabels[i]);
        addAndMakeVisible(limitEditors[i]);
    }
    for (const auto& button : buttons)
        addAndMakeVisible(button.first);
    addAndMakeVisible(table);
    addAndMakeVisible(status);

    manager.applyThemeLookAndFeel(this);
    setSize(initialWidth, initialHeight);
    // addAndMakeVisible has shown the custom controls too, so this call hides them unless the
    // custom entry is selected. It also loads the first profile and sets the buttons for an empty
    // list.
    updateProfile();
}

LoudnessFileCheckDialog::~LoudnessFileCheckDialog()
{
    // Closed while a check runs (the editor that owns the window went away): its results would
    // have no list to go to, so the job stops and its progress box closes.
    if (runningCheck != nullptr)
        runningCheck->cancel();
    // The table is a member and is destroyed after this body has run, so it must first let go of
    // the dialog as its model.
    table.setModel(nullptr);
    setLookAndFeel(nullptr);
}

//==============================================================================
bool LoudnessFileCheckDialog::isCustomMode() const
{
    // The custom entry follows the last profile: with seven profiles its index is 7. No selection
    // gives -1, which does not count as custom.
    return targetBox.getSelectedItemIndex() == static_cast<int>(profiles.size());
}

// Carries a change of target, limits or list into the rest of the dialog, without measuring
// anything. The order matters: currentProfile and limitsValid are settled first, because the
// status, the buttons and the table's cells all read them.
void LoudnessFileCheckDialog::updateProfile()
{
    const bool custom = isCustomMode();
    loudnessLabel.setVisible(custom);
    loudnessBox.setVisible(custom);
    for (std::size_t i = 0; i < limitEditors.size(); ++i)
    {
        limitLabels[i].setVisible(custom);
        limitEditors[i].setVisible(custom);
    }

    const auto loudnessMetric = static_cast<Check::Metric>(loudnessBox.getSelectedId() - 1);
    // In the order of limitEditors. The first two fields belong to whichever metric the loudness
    // box selects, so their tooltips change with it.
    const std::array<std::pair<Check::Metric, const char*>, Layout::numLimitFields> bounds{{
        {loudnessMetric, "minimum"},
        {loudnessMetric, "maximum"},
        {Check::Metric::TruePeak, "maximum"},
        {Check::Metric::SamplePeak, "maximum"},
        {Check::Metric::Lra, "maximum"},
    }};
    for (std::size_t i = 0; i < limitEditors.size(); ++i)
        limitEditors[i].setTooltip(Check::metricName(bounds[i].first) + " " + bounds[i].second + " in "
                                   + Check::metricUnit(bounds[i].first) + ". Leave blank for no limit.");

    limitsValid = true;
    if (custom)
    {
        Check::CustomLimits limits;
        limits.loudnessMetric = loudnessMetric;
        limits.minimum = limitEditors[0].getText();
        limits.maximum = limitEditors[1].getText();
        limits.truePeakMaximum = limitEditors[2].getText();
        limits.samplePeakMaximum = limitEditors[3].getText();
        limits.lraMaximum = limitEditors[4].getText();
        // Whatever currentProfile holds after a refusal, limitsValid keeps the cells, tooltips and
        // reports from judging by it; just its note is still shown.
        limitsValid = Check::customProfile(limits, currentProfile);
    }
    else if (const int index = targetBox.getSelectedItemIndex(); index >= 0)
    {
        // Without a selection the index is -1, this step is skipped and the previous profile stays
        // in force.
        currentProfile = profiles[static_cast<std::size_t>(index)];
    }

    noteEditor.setText(currentProfile.note, false);

    // Invalid limits take precedence over the messages about the list. Each pass here also
    // replaces an earlier message, such as the one saveReport leaves.
    if (!limitsValid)
        setStatus(invalidLimitsText);
    else if (results.empty())
        setStatus("Add or drop WAV or FLAC files to check them.");
    else
        setStatus(juce::String(results.size()) + " file(s). Hover over a result or value for its limit and status.");

    // Saving needs valid limits because the report contains verdicts. Rechecking, removing and
    // clearing do not use the profile, so a list is enough for them.
    const bool hasResults = !results.empty();
    saveHtmlButton.setEnabled(limitsValid && hasResults);
    saveCsvButton.setEnabled(limitsValid && hasResults);
    recheckButton.setEnabled(hasResults);
    removeButton.setEnabled(hasResults);
    clearButton.setEnabled(hasResults);

    // Has to come before the visible width is read: the table asks for the number of rows again
    // here, and that decides whether the scroll bar takes up width.
    table.updateContent();
    // The list's scroll bar comes and goes with the rows, but the header fits its columns only when
    // the table is resized: fit them to the width beside it, or the last column hides under the
    // bar and the table scrolls sideways.
    auto& header = table.getHeader();
    header.resizeAllColumnsToFit(table.getVisibleContentWidth());
    table.setMinimumContentWidth(header.getTotalWidth());
    table.repaint();
    // Entering or leaving custom mode moves the controls without changing the dialog's size, so
    // JUCE would not call this by itself.
    resized();
}

void LoudnessFileCheckDialog::setStatus(const juce::String& text)
{
    status.setText(text, juce::dontSendNotification);
}

//==============================================================================
void LoudnessFileCheckDialog::checkFiles(const juce::StringArray& paths)
{
    // Because the modal loop dispatches messages, a second request can arrive while a check runs.
    // It is dropped, not queued.
    if (paths.isEmpty() || checking)
        return;

    // The progress window's modal loop dispatches messages: the window that owns this dialog may
    // be deleted meanwhile. Nothing of the dialog is touched after the loop unless it still
    // exists, and the job below uses only what lives on this stack frame.
    juce::Component::SafePointer<LoudnessFileCheckDialog> self(this);
    // Marks the dialog as busy for the length of this function and clears the mark on any way out,
    // exceptions included. It goes through the safe pointer, since the dialog may be gone by the
    // time the destructor runs. It holds a reference to self, which is declared earlier and so
    // outlives it.
    struct CheckingFlag
    {
        juce::Component::SafePointer<LoudnessFileCheckDialog>& dialog;
        explicit CheckingFlag(juce::Component::SafePointer<LoudnessFileCheckDialog>& d) : dialog(d)
        {
            dialog->checking = true;
        }
        ~CheckingFlag()
        {
            if (dialog != nullptr)
            {
                dialog->checking = false;
                dialog->runningCheck = nullptr;
            }
        }
    } checkingFlag(self);

    PluginProgressWindow progress("Checking finished audio ...");
    manager.applyKey(progress.getAlertWindow(), PluginLookAndFeelManager::normalKey);
    // Points to a local of this stack frame so that the dialog's destructor can cancel the job.
    // checkingFlag sets it back to null when the function ends.
    runningCheck = &progress;

    // The names the box shows, fitted here with the box's own font (the job's thread draws
    // nothing); without a box no name is shown.
    juce::StringArray shownNames;
    if (const auto* box = progress.getAlertWindow())
    {
        const juce::Font font = box->getLookAndFeel().getAlertWindowMessageFont();
        // Adds one entry for each path, with an empty one for an unreadable name, so that index i
        // means the same file here and in jobPaths.
        for (const auto& path : paths)
            shownNames.add(isValidUtf8Text(path)
                               ? fittedName(resolveCommandLinePath(path).getFileName(), font, maximumProgressNameWidth)
                               : juce::String());
    }

    // The path list belongs to the caller and the measuring function to the dialog, and either
    // could vanish during the modal loop. The job therefore works on copies.
    const juce::StringArray jobPaths(paths);
    const MeasureFunction jobMeasure = measure;
    // Filled by the job alone while it runs, and read here after runJob has returned, so it needs
    // no lock.
    std::vector<Check::Result> newResults;
    // What the job did is in newResults and the cancel flag, not in its return value.
    static_cast<void>(progress.runJob([&progress, &jobPaths, &shownNames, &jobMeasure, &newResults] {
        const int count = jobPaths.size();
        for (int i = 0; i < count; ++i)
        {
            // A dropped name JUCE handed over as bytes that are not UTF-8 is listed by its repaired
            // name and never measured: as a juce::File it would be walked past its end.
            if (!isValidUtf8Text(jobPaths[i]))
            {
                // The name is repaired before a juce::File is made from it. A failed result still
                // gives the user a row in the list, and the batch goes on with the next path.
                newResults.push_back(failedResult(resolveCommandLinePath(repairedUtf8(jobPaths[i])),
                                                  "The file name is not valid UTF-8 text."));
                continue;
            }
            const juce::File file = resolveCommandLinePath(jobPaths[i]);
            // A juce::StringArray returns an empty string for an index out of range, so this line
            // also works when there was no box and shownNames stayed empty.
            progress.setStatusMessage(shownNames[i] + " (" + juce::String(i + 1) + "/" + juce::String(count) + ")");
            const auto report = [&progress, i, count](double fraction) {
                // Gives each file an equal slice of the bar. Half way through the second of four
                // files this is (1 + 0.5) / 4 = 0.375.
                progress.setProgress((static_cast<double>(i) + fraction) / static_cast<double>(count));
                // Turns false once the job has been told to stop, which is how a cancellation
                // reaches the measuring function.
                return !progress.threadShouldExit();
            };
            // An exception must not leave the worker thread (it would end the process).
            try
            {
                newResults.push_back(jobMeasure(file, report));
            }
            catch (const std::bad_alloc&)
            {
                // This handler has to stand before the one for std::exception, which is its base
                // class and would otherwise take the case with the more general message.
                newResults.push_back(failedResult(file, "Not enough memory to measure the file."));
            }
            catch (const std::exception&)
            {
                newResults.push_back(failedResult(file, "The file could not be measured."));
            }
            // The last entry exists, since either the measurement or a handler has just added one.
            // A cancellation ends the whole batch: files after it are not listed, while those
            // finished before it are kept and merged.
            if (newResults.back().state == Check::ScanState::Cancelled)
                break;
        }
        return true;
    }));

    if (self == nullptr)
        return;

    mergeResults(newResults);
    // Comes between merging and selecting, because the table learns of the new rows here and
    // cannot select a row it does not know about.
    updateProfile();
    if (!results.empty())
        table.selectRow(static_cast<int>(results.size()) - 1, false, true);
}

// Uses the full path as the key. A file already listed is replaced in place and keeps its row; a
// new one is appended, even if its scan was cancelled. A cancelled recheck leaves the earlier
// measurement standing. If a batch names the same file twice, the second result finds the row the
// first one added and replaces it, unless it was cancelled.
void LoudnessFileCheckDialog::mergeResults(const std::vector<LoudnessFileCheck::Result>& newResults)
{
    for (const auto& result : newResults)
    {
        const juce::String path = result.file.getFullPathName();
        const auto listed = std::find_if(results.begin(), results.end(),
                                         [&path](const Check::Result& r) { return r.file.getFullPathName() == path; });
        if (listed == results.end())
            results.push_back(result);
        else if (result.state != Check::ScanState::Cancelled)
            *listed = result;
    }
}

void LoudnessFileCheckDialog::chooseFilesToAdd()
{
    // The answer may arrive when the dialog no longer exists; the pointer is null by then and the
    // answer is ignored. An empty choice is turned away by checkFiles.
    juce::Component::SafePointer<LoudnessFileCheckDialog> self(this);
    launchFileChooser(
        chooser, "Check finished audio files", juce::File(), "*.wav;*.flac",
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::canSelectMultipleItems,
        [self](const juce::FileChooser& answer) {
            if (self != nullptr)
                self->checkFiles(chosenPaths(answer));
        },
        true, false, nullptr);
}

void LoudnessFileCheckDialog::removeSelected()
{
    // This is -1 when nothing is selected, which isRowInList rejects, so the click then removes
    // nothing.
    const int row = table.getSelectedRow();
    if (isRowInList(row))
        results.erase(results.begin() + row);
    // Without this the same index could stay selected and point at the file that moved up, so
    // another click would remove that one too.
    table.deselectAllRows();
    updateProfile();
}

// Empties just the list. The chosen target and the custom limits stay, and updateProfile disables
// the buttons that need rows.
void LoudnessFileCheckDialog::clearResults()
{
    results.clear();
    table.deselectAllRows();
    updateProfile();
}

//==============================================================================
void LoudnessFileCheckDialog::chooseReportFile(ReportForm form)
{
    if (!limitsValid || results.empty())
        return;
    const bool html = form == ReportForm::html;
    const juce::File start = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                                 .getChildFile(html ? "QEL File Check.html" : "QEL File Check.csv");
    juce::Component::SafePointer<LoudnessFileCheckDialog> self(this);
    launchFileChooser(
        chooser, "Save file-check report", start, html ? "*.html" : "*.csv",
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting,
        [self, form](const juce::FileChooser& answer) {
            // A cancelled chooser gives a default juce::File, which the test below filters out.
            const juce::File target = answer.getResult();
            if (self != nullptr && target != juce::File())
                self->saveReport(form, target);
        },
        true, false, nullptr);
}

void LoudnessFileCheckDialog::saveReport(ReportForm form, const juce::File& target)
{
    // Repeats the test of chooseReportFile, because the limits or the list may have changed while
    // the chooser was open.
    if (!limitsValid || results.empty())
        return;
    // The same identity test as the command-line checker's: equal paths, or the same device and
    // inode, so that a link to an input or another spelling of its path is refused too.
    for (const auto& result : results)
        if (refersToSameFile(target, result.file))
        {
            setStatus(inputOverwriteText);
            return;
        }

    // Reached after the target has been compared with all listed files, so nothing is written if
    // one of them matches. The report uses the same results and profile as the table, and its
    // verdicts follow the limits in force at this moment.
    const juce::String text = form == ReportForm::html ? Check::html(results, currentProfile)
                                                       : Check::csv(results, currentProfile);
    const bool saved = Check::writeReportFile(target, text);
    setStatus((saved ? "Saved " : "Could not save ") + target.getFullPathName());
}

//==============================================================================
void LoudnessFileCheckDialog::lookAndFeelChanged()
{
    // A juce::TextEditor stores the colour along with text already entered, so a change of theme
    // has to recolour it here. The placeholder carries its own colour and is set again for the
    // same reason.
    const juce::Colour text = findColour(juce::TextEditor::textColourId);
    noteEditor.applyColourToAllText(text, false);
    for (auto& editor : limitEditors)
    {
        editor.applyColourToAllText(text, false);
        editor.setTextToShowWhenEmpty("No limit", text.withMultipliedAlpha(0.5f));
    }
    // The cell labels hold fixed colours as well; this makes the table run refreshComponentForCell
    // on them again.
    table.updateContent();
    repaint();
}

void LoudnessFileCheckDialog::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void LoudnessFileCheckDialog::resized()
{
    const Layout layout = layoutFileCheckDialog(getLocalBounds(), isCustomMode());
    title.setBounds(layout.title);
    subtitle.setBounds(layout.subtitle);
    targetLabel.setBounds(layout.targetLabel);
    targetBox.setBounds(layout.targetBox);
    noteEditor.setBounds(layout.note);
    loudnessLabel.setBounds(layout.loudnessLabel);
    loudnessBox.setBounds(layout.loudnessBox);
    for (std::size_t i = 0; i < limitEditors.size(); ++i)
    {
        limitLabels[i].setBounds(layout.limitLabels[i]);
        limitEditors[i].setBounds(layout.limitEditors[i]);
    }
    // The same order as in the constructor and in layoutFileCheckDialog; a swap here would put a
    // button in another one's place.
    const std::array<juce::TextButton*, Layout::numButtons> buttons{&addButton,   &recheckButton,  &removeButton,
                                                                    &clearButton, &saveHtmlButton, &saveCsvButton};
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds(layout.buttons[i]);
    table.setBounds(layout.table);
    status.setBounds(layout.status);
}

//==============================================================================
bool LoudnessFileCheckDialog::isInterestedInFileDrag(const juce::StringArray& files)
{
    // File types are not tested here, so a dropped file of another kind goes to the measuring
    // function like the rest.
    return !files.isEmpty() && !checking;
}

void LoudnessFileCheckDialog::filesDropped(const juce::StringArray& files, int, int)
{
    checkFiles(files);
}

//==============================================================================
int LoudnessFileCheckDialog::getNumRows()
{
    return static_cast<int>(results.size());
}

// Guards the places that index the list by a row from the table, which may be -1 or, between a
// change to the list and the table's update, past the end.
bool LoudnessFileCheckDialog::isRowInList(int row) const noexcept
{
    return row >= 0 && row < static_cast<int>(results.size());
}

std::optional<LoudnessFileCheck::Metric> LoudnessFileCheckDialog::metricOfColumn(int columnId) const noexcept
{
    // Undoes the numbering from the constructor: firstMetricColumn + 2 gives the metric with value
    // 2. Ids outside that block give no metric, which callers take as "not a metric column".
    const int index = columnId - firstMetricColumn;
    if (index < 0 || index >= Check::metricCount)
        return std::nullopt;
    return static_cast<Check::Metric>(index);
}

// Works the text out at each call, so nothing stored goes stale when the target changes. Rows
// outside the list and unknown columns give an empty string.
juce::String LoudnessFileCheckDialog::getCellText(int row, int columnId) const
{
    if (!isRowInList(row))
        return {};
    const auto& result = results[static_cast<std::size_t>(row)];
    switch (columnId)
    {
        case fileColumn: return result.file.getFileName();
        case resultColumn:
            return limitsValid ? Check::resultText(result, currentProfile) : juce::String("Invalid limits");
        // The sample rate is tested first, so that no duration is asked of a result that has none.
        case secondsColumn:
            return result.sampleRate > 0.0 ? fileCheckFormat::fixed(result.durationSeconds(), 3)
                                           : juce::String("Unavailable");
        default: break;
    }
    if (const auto metric = metricOfColumn(columnId))
        return Check::valueText(result.value(*metric));
    return {};
}

LoudnessFileCheck::Status LoudnessFileCheckDialog::getCellVerdict(int row, int columnId) const
{
    // NotEvaluated also answers for invalid limits, rows outside the list and columns without a
    // verdict. The cell then stays without a tint.
    if (!limitsValid || !isRowInList(row))
        return Check::Status::NotEvaluated;
    const auto& result = results[static_cast<std::size_t>(row)];
    if (columnId == resultColumn)
        return result.summarize(currentProfile);
    if (const auto metric = metricOfColumn(columnId))
        return result.evaluate(currentProfile, *metric);
    return Check::Status::NotEvaluated;
}

juce::Colour LoudnessFileCheckDialog::withinRangeColour()
{
    // The low alpha lets the row's own background, striped or selected, show through the tint.
    return juce::Colour(0xff2f9e5f).withAlpha(0.35f);
}

juce::Colour LoudnessFileCheckDialog::outsideRangeColour()
{
    return juce::Colour(0xffd9483b).withAlpha(0.35f);
}

void LoudnessFileCheckDialog::paintRowBackground(juce::Graphics& g, int row, int, int, bool rowIsSelected)
{
    const juce::Colour background = table.findColour(juce::ListBox::backgroundColourId);
    const juce::Colour text = table.findColour(juce::ListBox::textColourId);
    // A selected row swaps the two colours: it is filled with the text colour, and
    // refreshComponentForCell draws its text in the background colour. Both places have to agree
    // or the text becomes unreadable.
    juce::Colour fill = rowIsSelected ? text : background;
    // Odd rows move 3 % towards the opposite colour, which gives faint stripes in both states.
    if (row % 2 == 1)
        fill = fill.interpolatedWith(rowIsSelected ? background : text, 0.03f);
    g.fillAll(fill);
}

// Stays empty because the labels from refreshComponentForCell draw the text and the tint.
void LoudnessFileCheckDialog::paintCell(juce::Graphics&, int, int, int, int, bool) {}

juce::Component* LoudnessFileCheckDialog::refreshComponentForCell(int row, int columnId, bool isRowSelected,
                                                                  juce::Component* existing)
{
    auto* label = dynamic_cast<juce::Label*>(existing);
    if (label == nullptr)
    {
        // Under JUCE's contract this method must delete a component it does not reuse. On the
        // first call for a cell the pointer is null, and deleting null does nothing.
        delete existing;
        label = new juce::Label();
    }

    // The table may hand back a label that served another row, so its text, colours and
    // description are set anew each time, including the neutral values for a cell without a
    // verdict.
    label->setText(getCellText(row, columnId), juce::dontSendNotification);
    label->setTitle(table.getHeader().getColumnName(columnId));
    label->setFont(manager.getFont(cellFontHeight));
    label->setColour(juce::Label::textColourId,
                     table.findColour(isRowSelected ? juce::ListBox::backgroundColourId : juce::ListBox::textColourId));

    juce::Colour fill = juce::Colours::transparentBlack;
    juce::String description;
    const bool judged = columnId == resultColumn || metricOfColumn(columnId).has_value();
    if (judged)
    {
        switch (getCellVerdict(row, columnId))
        {
            case Check::Status::WithinRange:
                fill = withinRangeColour();
                description = "Within range";
                break;
            case Check::Status::OutsideRange:
                fill = outsideRangeColour();
                description = "Outside range";
                break;
            case Check::Status::NotEvaluated: break;
        }
    }
    label->setColour(juce::Label::backgroundColourId, fill);
    // Gives assistive technology the verdict in words, since the tint alone cannot be read out.
    label->setDescription(description);
    label->setBorderSize(juce::BorderSize<int>(0, 8, 0, 8));
    // Clicks have to pass through to the table, which handles the selection of rows.
    label->setInterceptsMouseClicks(false, false);
    return label;
}

juce::String LoudnessFileCheckDialog::metricLine(const LoudnessFileCheck::Result& result,
                                                 LoudnessFileCheck::Metric metric) const
{
    const double value = result.value(metric);
    juce::String line = Check::metricName(metric) + ": " + Check::valueText(value);
    // NaN stands for a missing value, so no unit follows the text that valueText gives for it.
    if (!std::isnan(value))
        line << " " << Check::metricUnit(metric);
    // Tested before the profile is consulted, because currentProfile need not match the editors
    // while their content is refused.
    if (!limitsValid)
        line << ", invalid limits";
    else if (currentProfile.findLimit(metric).has_value())
        line << ", " << Check::statusName(result.evaluate(currentProfile, metric)).toLowerCase() << " (limit "
             << Check::limitText(currentProfile, metric) << ")";
    else
        line << ", no limit selected";
    return line;
}

juce::String LoudnessFileCheckDialog::getCellTooltip(int row, int columnId)
{
    if (!isRowInList(row))
        return {};
    const auto& result = results[static_cast<std::size_t>(row)];
    switch (columnId)
    {
        case fileColumn:
            return result.file.getFullPathName() + "\nMeasured " + fileCheckFormat::isoTime(result.measuredAt);
        case resultColumn:
        {
            juce::String text = getCellText(row, columnId);
            // A complete scan gets one line for each limit of the profile, so metrics without a
            // limit do not appear here. For other states the result text stands alone.
            if (limitsValid && result.state == Check::ScanState::Complete)
                for (const auto& limit : currentProfile.limits)
                    text << "\n" << metricLine(result, limit.metric);
            return text;
        }
        case secondsColumn:
            if (result.sampleRate > 0.0)
                return juce::String(result.sampleRate, 0) + " Hz, " + juce::String(result.channels) + " channel(s), "
                       + result.layout;
            return "Unavailable";
        default: break;
    }
    // Metric columns show their line whether or not the profile limits the metric; metricLine then
    // says that no limit is selected.
    if (const auto metric = metricOfColumn(columnId))
        return metricLine(result, *metric) + "\n" + Check::metricDescription(*metric);
    return {};
}
