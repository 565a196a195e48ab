#pragma once

#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class PluginLookAndFeelManager;

// Where the dialog's components go, computed from the dialog's size alone. Every piece is taken
// from what is left, so a small dialog gives small or empty pieces, never negative ones. Outside
// custom mode the loudness and limit fields get empty rectangles and take no space.
struct LoudnessFileCheckDialogLayout
{
    static constexpr int numLimitFields = 5;
    static constexpr int numButtons = 6; // Add, Recheck all, Remove, Clear, Save HTML, Save CSV

    juce::Rectangle<int> title, subtitle, targetLabel, targetBox, note, loudnessLabel, loudnessBox;
    std::array<juce::Rectangle<int>, numLimitFields> limitLabels, limitEditors;
    std::array<juce::Rectangle<int>, numButtons> buttons;
    juce::Rectangle<int> table, status;
};
LoudnessFileCheckDialogLayout layoutFileCheckDialog(juce::Rectangle<int> bounds, bool customMode);

// Width of a metric column: its title's width (in the limit editors' font) rounded up plus 12,
// and at least 80, so the unit in the title is never cut off.
int fileCheckMetricColumnWidth(float titleWidth);

// The page on which a user checks finished audio files: a delivery profile or custom limits,
// WAV and FLAC files added or dropped and measured behind the progress window, a table of values
// and verdicts with coloured cells and tooltips, and HTML or CSV reports.
//
// The measurement runs on the progress window's worker thread; it reads only its own copy of the
// paths and fills its own result list, which the dialog merges after the window has closed. A
// report never replaces one of the listed input files, whatever path leads to it (another
// spelling, a symbolic link, a hard link), and is written through a temporary file and a rename.
//
// [message thread]
class LoudnessFileCheckDialog : public juce::Component,
                                public juce::TableListBoxModel,
                                public juce::FileDragAndDropTarget
{
public:
    enum ColumnId
    {
        fileColumn = 1,
        resultColumn = 2,
        secondsColumn = 3,
        firstMetricColumn = 4 // then one column per metric, in metric order
    };
    enum class ReportForm
    {
        html,
        csv
    };
    // Measures one file; the progress callable returns false to cancel.
    using MeasureFunction = std::function<LoudnessFileCheck::Result(const juce::File&, std::function<bool(double)>)>;

    static constexpr int initialWidth = 1152;
    static constexpr int initialHeight = 648;

    LoudnessFileCheckDialog(PluginLookAndFeelManager& manager,
                            std::optional<LoudnessFileCheck::Profile> extraProfile = std::nullopt);
    ~LoudnessFileCheckDialog() override;

    // Measures the files (paths beginning with "/" or "~" as they are, others relative to the
    // current working directory) behind a modal progress window and merges the results: a new
    // file is appended, a listed one replaced, except by a cancelled measurement, which keeps the
    // listed result. Returns when the measurement has ended or was cancelled; ignored while a
    // check runs or for an empty list.
    void checkFiles(const juce::StringArray& paths);

    // Re-reads the target, the loudness metric and the limit texts after any change.
    void updateProfile();

    // The save chooser's answer: writes the report of all listed files against the current
    // profile, unless the target is one of the inputs. The outcome is in the status line.
    void saveReport(ReportForm form, const juce::File& target);
    // Opens the save chooser (valid limits and at least one result only).
    void chooseReportFile(ReportForm form);
    // Opens the chooser of files to add.
    void chooseFilesToAdd();
    // Removes the first selected row; clears the selection either way.
    void removeSelected();
    void clearResults();

    const std::vector<LoudnessFileCheck::Result>& getResults() const noexcept { return results; }
    const LoudnessFileCheck::Profile& getCurrentProfile() const noexcept { return currentProfile; }
    bool areLimitsValid() const noexcept { return limitsValid; }
    bool isCustomMode() const;
    bool isChecking() const noexcept { return checking; }
    juce::String getStatusText() const { return status.getText(); }
    juce::TableListBox& getTable() noexcept { return table; }
    // Tests hold a measurement at a chosen point; the dialog uses LoudnessFileCheck::measure.
    void setMeasureFunction(MeasureFunction function) { measure = std::move(function); }

    // The texts of a cell and of its tooltip (empty for a row outside the list).
    juce::String getCellText(int row, int columnId) const;
    // The verdict a cell is coloured by; NotEvaluated for uncoloured cells.
    LoudnessFileCheck::Status getCellVerdict(int row, int columnId) const;

    static juce::Colour withinRangeColour();
    static juce::Colour outsideRangeColour();

    // juce::Component
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell(int row, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;
    juce::String getCellTooltip(int row, int columnId) override;

private:
    bool isRowInList(int row) const noexcept;
    std::optional<LoudnessFileCheck::Metric> metricOfColumn(int columnId) const noexcept;
    juce::String metricLine(const LoudnessFileCheck::Result& result, LoudnessFileCheck::Metric metric) const;
    void mergeResults(const std::vector<LoudnessFileCheck::Result>& newResults);
    void setStatus(const juce::String& text);

    PluginLookAndFeelManager& manager;

    juce::Label title;
    juce::Label subtitle;
    juce::Label targetLabel;
    juce::ComboBox targetBox;
    juce::TextEditor noteEditor;
    juce::Label loudnessLabel;
    juce::ComboBox loudnessBox;
    std::array<juce::Label, LoudnessFileCheckDialogLayout::numLimitFields> limitLabels;
    std::array<juce::TextEditor, LoudnessFileCheckDialogLayout::numLimitFields> limitEditors;
    juce::TextButton addButton, recheckButton, removeButton, clearButton, saveHtmlButton, saveCsvButton;
    juce::TableListBox table;
    juce::Label status;

    std::vector<LoudnessFileCheck::Profile> profiles;
    LoudnessFileCheck::Profile currentProfile;
    std::vector<LoudnessFileCheck::Result> results;
    bool limitsValid = true;
    bool checking = false;

    MeasureFunction measure;
    PluginFileChooserHolder chooser;
    // The progress window of the check that runs, on checkFiles' stack; null otherwise.
    PluginProgressWindow* runningCheck = nullptr;

    JUCE_DECLARE_NON_COPYABLE(LoudnessFileCheckDialog)
};
