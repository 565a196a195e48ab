/*
 * Drives the file-check dialog and its window on a real display, with generated audio files, and
 * reads back what a user would see: cell texts, colours, tooltips, the status line, saved reports
 * and screenshots. A check blocks inside checkFiles while a modal progress box is up; a replaced
 * measure function can hold a measurement open while timers on the message thread inspect the box,
 * press Cancel or destroy the window. Flags and counters shared between the two sides tell them
 * when to go on. Theme and files are declared before the dialog or window that uses them, so they
 * outlive it.
 */
#include "qel_common/base/PluginUtf8.h"
#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParams.h"
#include "qel_loudness/editor/LoudnessFileCheckDialog.h"
#include "qel_loudness/editor/LoudnessFileCheckWindow.h"
#include "qel_loudness/filecheck/LoudnessFileCheckCli.h"
#include "qel_loudness/filecheck/LoudnessFileCheckFormat.h"

#include "filecheck/FileCheckFixtures.h"
#include "kit/KitTestSupport.h"
#include "support/MessageLoop.h"
#include "support/Screenshots.h"
#include "support/HostileNames.h"
#include "support/Signals.h"
#include "support/StandaloneProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <unistd.h>

namespace
{
// Not a "--test" run: progress windows are shown, as a user sees them. The process runs as the
// standalone application does, so that JUCE installs its X error handlers.
const char* const processArguments[] = {"filecheckdialog_display_checks", nullptr};
// An initialiser at namespace scope, so the call is made at start-up, ahead of the tests. The
// count of 1 leaves out the closing null of the array.
const bool processRecorded = testsupport::runAsStandaloneProcess(1, processArguments);

using Check = LoudnessFileCheck;
using Dialog = LoudnessFileCheckDialog;

// ---- Audio files, generated --------------------------------------------------------------------
// Five-second stereo 1 kHz sines: a stereo sine at -23 dBFS reads -23.0 LUFS.
struct AudioFiles
{
    // Must stay the first member: the file members below call folder.file in their initialisers,
    // and members are initialised in the order they are declared.
    fixtures::TempFolder folder;
    juce::File target = folder.file("target.wav"); // -23 LUFS: within the default limits
    juce::File loud = folder.file("loud.wav");     // -18 LUFS: outside
    juce::File quiet = folder.file("quiet.flac");  // -30 LUFS: outside
    juce::File broken = folder.file("broken.wav"); // claims more audio than it holds

    // The writes use EXPECT because the ASSERT macros return from the function, which does not
    // compile in a constructor. A failed write is recorded and construction goes on.
    AudioFiles()
    {
        // A tone is 48000 * 5 = 240000 samples of one channel, copied to two. The level is the
        // sine's peak, so a -23 dB tone has an RMS of about -26 dBFS, which the RMS case of the
        // limits test relies on.
        const auto tone = [](double db) {
            return signals::duplicate(signals::sine(48000.0, 1000.0, signals::dbToGain(db), 48000 * 5), 2);
        };
        EXPECT_TRUE(fixtures::writeWav(target, tone(-23.0), {}));
        EXPECT_TRUE(fixtures::writeWav(loud, tone(-18.0), {}));
        EXPECT_TRUE(fixtures::writeFlac(quiet, tone(-30.0), 2, 48000.0));
        fixtures::WavSpec lying;
        // The product is ten seconds of 48 kHz stereo at four bytes a sample, 3,840,000 bytes,
        // while the tone written lasts five seconds. A reader therefore runs out of audio partway
        // through.
        lying.claimedDataBytes = 48000 * 2 * 4 * 10;
        EXPECT_TRUE(fixtures::writeWav(broken, tone(-23.0), lying));
    }

    // The list keeps the order of the arguments, and the tests count on that order for their row
    // numbers.
    juce::StringArray paths(std::initializer_list<const juce::File*> files) const
    {
        juce::StringArray list;
        for (const auto* file : files)
            list.add(file->getFullPathName());
        return list;
    }
};

// ---- Look and feel ------------------------------------------------------------------------------
struct Theme
{
    PluginParams params;
    PluginLookAndFeelManager manager;
    explicit Theme(bool dark = false)
    {
        kittest::applyTheme(manager, params, dark ? kittest::darkTheme() : kittest::lightTheme(), false);
    }
};

// A file-check window on the screen in the light theme, with the generated audio files.
struct ShownWindow
{
    // The order of the members matters: the window is built from theme.manager, dialog refers into
    // the window, and destruction in reverse order takes the window down before the temporary
    // files and the manager.
    Theme theme;
    AudioFiles files;
    LoudnessFileCheckWindow window{theme.manager};
    Dialog& dialog = window.getDialog();
    ShownWindow() { window.setVisible(true); }
};

// ---- Helpers ------------------------------------------------------------------------------------
using testsupport::dispatchUntil;

// A child found as a user (or a screen reader) finds it: by its accessible title or its text.
template <typename T>
T* find(juce::Component& root, const juce::String& name)
{
    // Searches depth first and returns the first match of type T, or null when there is none; the
    // root itself is not tested. Visibility is not looked at, so a hidden limit field is still
    // found and a test can ask it whether it is visible.
    for (auto* child : root.getChildren())
    {
        if (auto* typed = dynamic_cast<T*>(child))
        {
            if (child->getTitle() == name)
                return typed;
            // T need not be a button type, so the button text is reached through a cast of its
            // own. For a child that is no button the cast gives null and the title alone decides.
            if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == name)
                return typed;
        }
        if (auto* inner = find<T>(*child, name))
            return inner;
    }
    return nullptr;
}

// A text editor reports a change through a posted message, as it does for typing.
void settleTextChanges()
{
    // Runs the message loop for 30 ms and then returns. Code that reads state set by a posted
    // message, such as the validity of the limits after setText or the table's columns after a
    // width change, must call this first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
}

juce::TextEditor& limitEditor(Dialog& dialog, const char* title)
{
    auto* editor = find<juce::TextEditor>(dialog, title);
    // Throwing lets callers use the result without a null check: GoogleTest reports the exception
    // as a failure of the running test, and the message names the field that was not found.
    if (editor == nullptr)
        throw std::runtime_error(std::string("no limit editor ") + title);
    return *editor;
}

// Picks "Custom limits", the target box's last item, as a user does (the dialog starts on the
// first built-in profile).
void useCustomLimits(Dialog& dialog)
{
    auto* target = find<juce::ComboBox>(dialog, "Target");
    if (target == nullptr)
        throw std::runtime_error("no target box");
    // The synchronous notification makes the dialog switch before the call returns, so the mode
    // can be tested on the next line. Counting from the end keeps this right when an extra profile
    // makes the list one item longer.
    target->setSelectedItemIndex(target->getNumItems() - 1, juce::sendNotificationSync);
    if (!dialog.isCustomMode())
        throw std::runtime_error("the last target is not the custom limits");
}

// Measures as the dialog does and counts the files measured into `calls`.
void countMeasurements(Dialog& dialog, int& calls)
{
    // Replaces the dialog's own measurement, so it must be called before the check whose files are
    // to be counted. The counter is captured by reference and has to live as long as checks can
    // run.
    dialog.setMeasureFunction([&calls](const juce::File& file, std::function<bool(double)> progress) {
        ++calls;
        return Check::measure(file, progress);
    });
}

juce::Button& button(Dialog& dialog, const char* text)
{
    auto* found = find<juce::Button>(dialog, text);
    if (found == nullptr)
        throw std::runtime_error(std::string("no button ") + text);
    return *found;
}

// Returns null while no alert box is up, so a timer can call it on each tick and try again on the
// next. Other modal components are passed over.
juce::AlertWindow* modalAlertWindow()
{
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(modal->getModalComponent(i)))
            return box;
    return nullptr;
}

using displaycheck::cancelButtonOf;

// Runs fn on the message thread every few milliseconds while a modal loop runs.
struct Ticker : juce::Timer
{
    std::function<void()> tick;
    // The timer starts in the constructor, but its callbacks come from the message loop, so the
    // function runs only while something dispatches messages, such as the modal loop inside
    // checkFiles. A ticker must exist before checkFiles is called, and a function that should act
    // once needs a flag of its own.
    explicit Ticker(std::function<void()> fn) : tick(std::move(fn)) { startTimer(10); }
    void timerCallback() override { tick(); }
};

// Presses Cancel in the progress box as soon as one is up.
struct CancelPresser : Ticker
{
    // The function captures this and reads pressed, a member that is initialised after the Ticker
    // base. That works because no callback can come before the constructor has finished and
    // control is back in the message loop.
    CancelPresser()
        : Ticker([this] {
              if (pressed)
                  return;
              if (auto* box = modalAlertWindow())
                  if (auto* cancel = cancelButtonOf(*box))
                  {
                      // triggerClick posts the click instead of running it here, so the box can
                      // still be up on the next ticks; the flag keeps a second click from being
                      // sent.
                      cancel->triggerClick();
                      pressed = true;
                  }
          })
    {}
    bool pressed = false;
};

void writeScreenshot(juce::Component& component, const juce::String& name)
{
    // ASSERT_TRUE leaves this helper but not the calling test, which carries on after a failed
    // screenshot with the failure recorded.
    ASSERT_TRUE(displaycheck::writeScreenshot(component, "filecheck-" + name));
}

juce::Label* cellLabel(Dialog& dialog, int row, int column)
{
    // The table takes the column first, while the helpers here take the row first. The result is
    // null for a cell that is off the screen or does not hold a label, so callers need the row to
    // be in view.
    return dynamic_cast<juce::Label*>(dialog.getTable().getCellComponent(column, row));
}

// A fingerprint of a file: up to 4096 leading bytes in hexadecimal, followed by the full size.
// That is enough to notice a report written over audio, since the report's first bytes differ from
// those of a WAV or FLAC file.
juce::String fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return juce::String::toHexString(block.getData(), static_cast<int>(std::min<size_t>(block.getSize(), 4096)))
           + juce::String(static_cast<juce::int64>(block.getSize()));
}

// The metric columns follow the order of the enum, so a metric's number is its offset from the
// first of them. Reordering one without the other would make the tests read the wrong cells.
int columnOf(Check::Metric metric)
{
    return Dialog::firstMetricColumn + static_cast<int>(metric);
}
} // namespace

//==============================================================================
TEST(FileCheckDialog, startsOnTheFirstBuiltInProfileWithCustomLimitsLast)
{
    Theme theme;
    Dialog dialog(theme.manager);
    auto* target = find<juce::ComboBox>(dialog, "Target");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->getNumItems(), 3);
    EXPECT_EQ(target->getItemText(0), "Measure only");
    EXPECT_EQ(target->getItemText(1), "Audiobook chapter");
    EXPECT_EQ(target->getItemText(2), "Custom limits");
    EXPECT_FALSE(dialog.isCustomMode());
    EXPECT_EQ(dialog.getCurrentProfile().id, "measure-only");
    EXPECT_TRUE(dialog.getCurrentProfile().limits.empty());
    EXPECT_EQ(find<juce::TextEditor>(dialog, "Profile context")->getText(), dialog.getCurrentProfile().note);
    EXPECT_FALSE(limitEditor(dialog, "Minimum").isVisible());

    target->setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(dialog.getCurrentProfile().id, "acx-chapter");
    EXPECT_EQ(dialog.getCurrentProfile().limits.size(), 2u);
    EXPECT_EQ(find<juce::TextEditor>(dialog, "Profile context")->getText(), dialog.getCurrentProfile().note);
    writeScreenshot(dialog, "builtin-profile");

    // The custom limits start at their defaults.
    useCustomLimits(dialog);
    EXPECT_TRUE(dialog.areLimitsValid());

    // Taken after the switch to custom limits, since it refers to the profile that is current now.
    // Five fields give two limits: minimum and maximum share the integrated one, and the blank
    // sample peak and LRA fields add none.
    const auto& profile = dialog.getCurrentProfile();
    EXPECT_EQ(profile.id, "custom");
    ASSERT_EQ(profile.limits.size(), 2u);
    EXPECT_EQ(profile.limits[0].metric, Check::Metric::Integrated);
    EXPECT_EQ(profile.limits[0].minimum, -24.0);
    EXPECT_EQ(profile.limits[0].maximum, -22.0);
    EXPECT_EQ(profile.limits[1].metric, Check::Metric::TruePeak);
    EXPECT_EQ(profile.limits[1].maximum, -1.0);

    EXPECT_EQ(dialog.getStatusText(), "Add or drop WAV or FLAC files to check them.");
    EXPECT_EQ(limitEditor(dialog, "Minimum").getTooltip(), "Integrated minimum in LUFS. Leave blank for no limit.");
    EXPECT_EQ(limitEditor(dialog, "LRA max").getTooltip(), "LRA maximum in LU. Leave blank for no limit.");
    for (const char* name : {"Minimum", "Maximum", "True peak max", "Sample peak max", "LRA max"})
        EXPECT_TRUE(limitEditor(dialog, name).isVisible()) << name;

    // Nothing to recheck, remove or save yet; adding always works. Every button is themed.
    const std::pair<const char*, bool> buttons[] = {{"Add files ...", true},  {"Recheck all", false},
                                                    {"Remove", false},        {"Clear", false},
                                                    {"Save HTML ...", false}, {"Save CSV ...", false}};
    for (const auto& [text, enabled] : buttons)
    {
        EXPECT_EQ(button(dialog, text).isEnabled(), enabled) << text;
        EXPECT_TRUE(PluginProps::get(button(dialog, text), PluginProps::themed)) << text;
    }
}

TEST(FileCheckDialog, anExtraProfileComesFirstAndHidesTheLimitFields)
{
    Theme theme;
    Check::Profile delivery;
    delivery.id = "delivery";
    delivery.name = "Broadcast delivery";
    delivery.note = "Integrated -23 LUFS, true peak -1 dBTP.";
    delivery.limits = {{Check::Metric::Integrated, -24.0, -22.0}};
    Dialog dialog(theme.manager, delivery);

    auto* target = find<juce::ComboBox>(dialog, "Target");
    // The extra profile joins the three usual entries at the front, so the custom limits move from
    // index 2 to index 3.
    ASSERT_EQ(target->getNumItems(), 4);
    EXPECT_EQ(target->getItemText(0), "Broadcast delivery");
    EXPECT_EQ(target->getItemText(1), "Measure only");
    EXPECT_EQ(target->getItemText(3), "Custom limits");
    EXPECT_FALSE(dialog.isCustomMode());
    EXPECT_EQ(dialog.getCurrentProfile().id, "delivery");
    EXPECT_EQ(find<juce::TextEditor>(dialog, "Profile context")->getText(), delivery.note);
    EXPECT_FALSE(limitEditor(dialog, "Minimum").isVisible());
    // 228 is the position in custom mode, 282, less the 54 pixels of the limit block.
    EXPECT_EQ(button(dialog, "Add files ...").getY(), 228) << "the limit block takes no space";

    target->setSelectedItemIndex(3, juce::sendNotificationSync);
    EXPECT_TRUE(dialog.isCustomMode());
    EXPECT_EQ(dialog.getCurrentProfile().id, "custom");
    EXPECT_TRUE(limitEditor(dialog, "Minimum").isVisible());
    EXPECT_EQ(button(dialog, "Add files ...").getY(), 282);
}

//==============================================================================
// Four files measured behind the progress window: rows in order, verdict colours, the last row
// selected; while the box is up the dialog takes no drops and ignores a second check.
TEST(FileCheckDialog, checksFilesBehindTheProgressWindow)
{
    Theme theme;
    AudioFiles files;
    LoudnessFileCheckWindow window(theme.manager);
    window.setVisible(true);
    Dialog& dialog = window.getDialog();
    useCustomLimits(dialog);

    // Shared between the measurement, which sleeps below, and the timer, which has to keep ticking
    // meanwhile. The two run on different threads, so both variables are atomic.
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    dialog.setMeasureFunction([&](const juce::File& file, std::function<bool(double)> progress) {
        // Only the first file is held, which keeps the box at (1/4). The wait ends after 2000 x 5
        // ms = 10 seconds at the latest, so a box that does not appear fails the test instead of
        // hanging it.
        if (++calls == 1)
        {
            progress(0.5);
            for (int i = 0; i < 2000 && !release; ++i)
                juce::Thread::sleep(5);
        }
        return Check::measure(file, progress);
    });

    bool boxSeen = false, dropsRefused = false, secondCheckIgnored = false;
    juce::String boxStatus;
    juce::uint32 firstSeen = 0;
    Ticker watcher([&] {
        auto* box = modalAlertWindow();
        // Once release is set the ticks do nothing, so the checks and the screenshot below are
        // made a single time.
        if (box == nullptr || release)
            return;
        // The box takes the job's status on its own timer, and the bar moves on its own.
        if (!box->getDescription().endsWith("(1/4)"))
            return;
        // The 200 ms are counted from the first tick that finds the expected text, not from the
        // start of the check, so the time the box needs to come up does not use them up.
        if (firstSeen == 0)
            firstSeen = juce::Time::getMillisecondCounter();
        if (juce::Time::getMillisecondCounter() - firstSeen < 200)
            return;
        boxSeen = true;
        boxStatus = box->getDescription();
        dropsRefused = !dialog.isInterestedInFileDrag({files.loud.getFullPathName()});
        const int before = calls;
        // A nested call, made while the outer checkFiles is still on the stack. It must return at
        // once: the unchanged call count shows that nothing was measured, and isChecking shows
        // that the running check was not ended by it.
        dialog.checkFiles({files.loud.getFullPathName()});
        secondCheckIgnored = calls == before && dialog.isChecking();
        writeScreenshot(*box, "progress");
        release = true;
    });

    // Returns when the check is over and the progress box is gone, so the results can be read
    // straight after it.
    dialog.checkFiles(files.paths({&files.target, &files.loud, &files.quiet, &files.broken}));
    release = true;

    EXPECT_TRUE(boxSeen);
    // The description is the box's title, a full stop and a space, then the message. The title
    // itself ends in three dots, which makes four in a row.
    EXPECT_EQ(boxStatus, "Checking finished audio .... target.wav (1/4)");
    EXPECT_TRUE(dropsRefused);
    EXPECT_TRUE(secondCheckIgnored);
    EXPECT_FALSE(dialog.isChecking());
    EXPECT_TRUE(dialog.isInterestedInFileDrag({files.loud.getFullPathName()}));
    EXPECT_EQ(calls, 4);

    ASSERT_EQ(dialog.getResults().size(), 4u);
    struct Row
    {
        const char* file;
        const char* result;
        Check::Status verdict;
    };
    // Listed in the order in which the files were passed. The broken file shows its error as the
    // result and has no verdict, so its cell stays uncoloured and its description is empty.
    const Row rows[] = {
        {"target.wav", "Within range", Check::Status::WithinRange},
        {"loud.wav", "Outside range", Check::Status::OutsideRange},
        {"quiet.flac", "Outside range", Check::Status::OutsideRange},
        {"broken.wav", "Audio decoding failed; partial measurements were discarded.", Check::Status::NotEvaluated},
    };
    const juce::Colour clear = juce::Colours::transparentBlack;
    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE(rows[row].file);
        EXPECT_EQ(dialog.getCellText(row, Dialog::fileColumn), rows[row].file);
        EXPECT_EQ(dialog.getCellText(row, Dialog::resultColumn), rows[row].result);
        // getCellText asks the dialog, while the label is the component the table shows. Both are
        // read, because a table that was not refreshed would still show an old text.
        auto* result = cellLabel(dialog, row, Dialog::resultColumn);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->getText(), rows[row].result);
        EXPECT_EQ(result->getTitle(), "Result");
        const juce::Colour expected = rows[row].verdict == Check::Status::WithinRange    ? Dialog::withinRangeColour()
                                      : rows[row].verdict == Check::Status::OutsideRange ? Dialog::outsideRangeColour()
                                                                                         : clear;
        EXPECT_EQ(result->findColour(juce::Label::backgroundColourId), expected);
        EXPECT_EQ(result->getDescription(), rows[row].verdict == Check::Status::NotEvaluated
                                                ? juce::String()
                                                : Check::statusName(rows[row].verdict));
        // Both start as true, so the expectation below holds only when the label reports false for
        // each and the mouse passes through to the row.
        bool self = true, children = true;
        result->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children) << "tooltips belong to the row";
    }

    // Metric cells: the integrated value is judged, the unlimited LRA is not; the seconds column
    // is never coloured.
    EXPECT_EQ(cellLabel(dialog, 0, columnOf(Check::Metric::Integrated))->findColour(juce::Label::backgroundColourId),
              Dialog::withinRangeColour());
    // loud.wav reads about -18 LUFS, above the default maximum of -22, while target.wav at -23
    // lies between -24 and -22.
    EXPECT_EQ(cellLabel(dialog, 1, columnOf(Check::Metric::Integrated))->findColour(juce::Label::backgroundColourId),
              Dialog::outsideRangeColour());
    EXPECT_EQ(cellLabel(dialog, 0, columnOf(Check::Metric::Lra))->findColour(juce::Label::backgroundColourId), clear);
    EXPECT_EQ(cellLabel(dialog, 0, Dialog::secondsColumn)->findColour(juce::Label::backgroundColourId), clear);
    EXPECT_EQ(dialog.getCellText(0, Dialog::secondsColumn), "5.000");
    EXPECT_EQ(dialog.getCellText(0, columnOf(Check::Metric::Integrated)), "-23.00");
    EXPECT_EQ(dialog.getCellText(3, columnOf(Check::Metric::Integrated)), "Unavailable");

    // Index 3 is the last of the four files, the broken one: a row is selected after a check even
    // when its file could not be measured.
    EXPECT_EQ(dialog.getTable().getSelectedRow(), 3);
    EXPECT_EQ(dialog.getTable().getNumSelectedRows(), 1);
    EXPECT_EQ(dialog.getStatusText(), "4 file(s). Hover over a result or value for its limit and status.");
    EXPECT_TRUE(button(dialog, "Save HTML ...").isEnabled());
    EXPECT_TRUE(button(dialog, "Recheck all").isEnabled());

    dialog.getTable().selectRow(1);
    writeScreenshot(window, "window-light");
}

//==============================================================================
// Custom limits typed by the user: the verdicts follow, invalid texts block saving, and the
// measured values stay on screen whatever the limits.
TEST(FileCheckDialog, customLimitsAndInvalidLimits)
{
    Theme theme;
    AudioFiles files;
    LoudnessFileCheckWindow window(theme.manager);
    window.setVisible(true);
    Dialog& dialog = window.getDialog();
    useCustomLimits(dialog);
    dialog.checkFiles(files.paths({&files.target, &files.loud}));
    ASSERT_EQ(dialog.getResults().size(), 2u);

    struct LimitCase
    {
        const char* name;
        int loudnessId; // 1 Integrated, 2 Whole-file RMS
        std::array<const char*, 5> texts;
        bool valid;
        std::array<const char*, 2> resultTexts; // target.wav, loud.wav
    };
    const char* const invalid = "Invalid limits";
    // The five texts go with the five titles below, in the same order. With tones at -23 and -18,
    // a window of -19 to -17 takes in just the louder file, a sample-peak ceiling of -20 just the
    // quieter one, and an RMS window of -27 to -25 fits the quieter one's -26. Surrounding spaces
    // are accepted; a decimal comma or a unit is not. With no limits there is nothing to judge, so
    // the result is "Not evaluated" although the limits are valid.
    const LimitCase cases[] = {
        {"default limits", 1, {"-24", "-22", "-1", "", ""}, true, {"Within range", "Outside range"}},
        {"letters in the minimum", 1, {"abc", "-22", "-1", "", ""}, false, {invalid, invalid}},
        {"a decimal comma", 1, {"-24,5", "-22", "-1", "", ""}, false, {invalid, invalid}},
        {"minimum above maximum", 1, {"-18", "-23", "", "", ""}, false, {invalid, invalid}},
        {"negative LRA maximum", 1, {"", "", "", "", "-1"}, false, {invalid, invalid}},
        {"trailing junk in the true peak", 1, {"-24", "-22", "-1dB", "", ""}, false, {invalid, invalid}},
        {"a louder window", 1, {" -19 ", "-17", "", "", ""}, true, {"Outside range", "Within range"}},
        {"no limits at all", 1, {"", "", "", "", ""}, true, {"Not evaluated", "Not evaluated"}},
        {"a sample-peak ceiling", 1, {"", "", "", "-20", ""}, true, {"Within range", "Outside range"}},
        {"an RMS window", 2, {"-27", "-25", "", "", ""}, true, {"Within range", "Outside range"}},
    };
    const char* const titles[] = {"Minimum", "Maximum", "True peak max", "Sample peak max", "LRA max"};
    auto* loudness = find<juce::ComboBox>(dialog, "Loudness measurement");
    ASSERT_NE(loudness, nullptr);
    // Read before the first case runs, as the value that must still be there after each of them.
    const juce::String integratedOfLoud = dialog.getCellText(1, columnOf(Check::Metric::Integrated));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        loudness->setSelectedId(c.loudnessId, juce::sendNotificationSync);
        // All five fields are written in each case, blanks included, so that no limit of the case
        // before stays behind.
        for (std::size_t i = 0; i < 5; ++i)
            limitEditor(dialog, titles[i]).setText(c.texts[i], true);
        settleTextChanges();

        EXPECT_EQ(dialog.areLimitsValid(), c.valid);
        EXPECT_EQ(dialog.getStatusText(),
                  c.valid ? juce::String("2 file(s). Hover over a result or value for its limit and status.")
                          : juce::String("Enter finite numbers, minimum <= maximum, and a nonnegative LRA limit."));
        EXPECT_EQ(button(dialog, "Save HTML ...").isEnabled(), c.valid);
        EXPECT_EQ(button(dialog, "Save CSV ...").isEnabled(), c.valid);
        // Saving needs valid limits because a report holds verdicts; measuring does not, so this
        // button stays enabled either way.
        EXPECT_TRUE(button(dialog, "Recheck all").isEnabled());
        for (int row = 0; row < 2; ++row)
        {
            EXPECT_EQ(dialog.getCellText(row, Dialog::resultColumn), c.resultTexts[static_cast<std::size_t>(row)])
                << "row " << row;
            auto* label = cellLabel(dialog, row, Dialog::resultColumn);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getText(), c.resultTexts[static_cast<std::size_t>(row)]) << "the table shows it";
            if (c.valid)
                continue;
            // With invalid limits no colour may remain from the case before. The loop covers the
            // result column, the last metric column and the column ids between them.
            for (int column = Dialog::resultColumn; column < Dialog::firstMetricColumn + Check::metricCount; ++column)
            {
                EXPECT_EQ(cellLabel(dialog, row, column)->findColour(juce::Label::backgroundColourId),
                          juce::Colours::transparentBlack)
                    << "column " << column;
            }
        }
        EXPECT_EQ(dialog.getCellText(1, columnOf(Check::Metric::Integrated)), integratedOfLoud)
            << "values do not depend on the limits";

        // Compared as a string, since comparing two char pointers would compare addresses.
        // saveReport is called directly, past the disabled buttons, so it has to refuse invalid
        // limits by itself.
        if (std::string(c.name) == "letters in the minimum")
        {
            const juce::File report = files.folder.file("invalid.html");
            dialog.saveReport(Dialog::ReportForm::html, report);
            EXPECT_FALSE(report.exists()) << "nothing is saved with invalid limits";
            writeScreenshot(window, "window-invalid-limits");
        }
    }
    // The last case selected the RMS measurement, and the tooltip of the same field follows that
    // choice in both its name and its unit.
    EXPECT_EQ(limitEditor(dialog, "Minimum").getTooltip(), "Whole-file RMS minimum in dBFS. Leave blank for no limit.");
}

//==============================================================================
TEST(FileCheckDialog, savesReportsAndNeverOverAnInput)
{
    Theme theme;
    AudioFiles files;
    Dialog dialog(theme.manager);
    useCustomLimits(dialog);
    dialog.checkFiles(files.paths({&files.target, &files.loud}));
    ASSERT_EQ(dialog.getResults().size(), 2u);

    const juce::File html = files.folder.file("reports/check.html");
    const juce::File csv = files.folder.file("reports/check.csv");
    html.getParentDirectory().createDirectory();
    ASSERT_TRUE(csv.replaceWithText("an older report"));

    dialog.saveReport(Dialog::ReportForm::html, html);
    EXPECT_EQ(dialog.getStatusText(), "Saved " + html.getFullPathName());
    const juce::String page = html.loadFileAsString();
    EXPECT_TRUE(page.startsWith("<!doctype html>"));
    EXPECT_TRUE(page.contains("<h2>target.wav</h2>"));
    EXPECT_TRUE(page.contains("<h2>loud.wav</h2>"));
    EXPECT_TRUE(page.contains("class=\"outside\""));

    dialog.saveReport(Dialog::ReportForm::csv, csv);
    EXPECT_EQ(dialog.getStatusText(), "Saved " + csv.getFullPathName());
    juce::StringArray lines;
    // Splitting at the line feed alone keeps the carriage return at the end of a line for the
    // check below, and the empty piece after the last line end is dropped. Counting lines as rows
    // works because neither file name here holds a line feed.
    lines.addTokens(csv.loadFileAsString(), "\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), 3) << "a header and one line per file, replacing the older report";
    EXPECT_TRUE(lines[0].startsWith("File,Profile,Result,"));
    EXPECT_TRUE(lines[1].startsWith("\"" + files.target.getFullPathName() + "\",\"Custom limits\",\"Within range\""));
    for (const auto& line : lines)
        EXPECT_TRUE(line.endsWith("\r")) << "CR LF line ends";
    // Written through a temporary file and a rename: nothing else is left in the folder.
    EXPECT_EQ(html.getParentDirectory().getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              2);
    // The count above leaves hidden files out, so names that begin with a dot are counted
    // separately; a temporary file left behind would show up in one of the two.
    EXPECT_EQ(html.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0);

    // Every way of naming an input is refused, and the input stays as it was.
    const juce::File inputs = files.folder.file("inputs");
    ASSERT_TRUE(inputs.createDirectory());
    const juce::File symbolic = files.folder.file("link-to-loud.html");
    // The file on which the call is made becomes the link's target, and the argument is where the
    // link is created.
    ASSERT_TRUE(files.loud.createSymbolicLink(symbolic, true));
    const juce::File hard = files.folder.file("hard-link-to-target.csv");
    // A hard link is a second name for the same file, with no link to follow, so comparing
    // resolved paths would not reveal that it is an input.
    ASSERT_EQ(::link(files.target.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const juce::File folderLink = files.folder.file("same-folder");
    ASSERT_TRUE(files.folder.path().createSymbolicLink(folderLink, true));

    const std::pair<const char*, juce::File> refused[] = {
        {"the input itself", files.loud},
        {"another spelling of its path", inputs.getChildFile("../target.wav")},
        {"a symbolic link to an input", symbolic},
        {"a hard link to an input", hard},
        {"a linked folder holding an input", folderLink.getChildFile("loud.wav")},
    };
    // Read once before the ten attempts, five names in two forms, and compared after each of them,
    // so damage to either input shows at the attempt that caused it.
    const juce::String loudBefore = fileBytes(files.loud);
    const juce::String targetBefore = fileBytes(files.target);
    for (const auto& [name, report] : refused)
        for (const auto form : {Dialog::ReportForm::html, Dialog::ReportForm::csv})
        {
            SCOPED_TRACE(name);
            dialog.saveReport(form, report);
            EXPECT_EQ(dialog.getStatusText(), "A report cannot overwrite an input audio file.");
            EXPECT_EQ(fileBytes(files.loud), loudBefore);
            EXPECT_EQ(fileBytes(files.target), targetBefore);
        }
    // Replacing the link by a rename would leave the linked audio untouched, and the byte
    // comparison above would not notice it.
    EXPECT_TRUE(symbolic.isSymbolicLink()) << "the link itself is not replaced either";
    EXPECT_EQ(symbolic.getLinkedTarget(), files.loud);

    // A folder cannot be written over: the status says so.
    dialog.saveReport(Dialog::ReportForm::csv, inputs);
    EXPECT_EQ(dialog.getStatusText(), "Could not save " + inputs.getFullPathName());
    EXPECT_TRUE(inputs.isDirectory());
}

// The dialog and the command-line checker write the same bytes for the same rows: the report's
// own, a line feed inside a file name staying one line feed inside its quoted cell.
TEST(FileCheckDialog, savesTheSameBytesAsTheCommandLineChecker)
{
    Theme theme;
    AudioFiles files;
    const juce::File named = files.folder.file("line\nfeed.wav");
    // The line feed is part of the file name itself, which POSIX file systems allow. The copy
    // holds the same tone as target.wav.
    ASSERT_TRUE(files.target.copyFileTo(named));
    Dialog dialog(theme.manager);
    useCustomLimits(dialog);
    dialog.checkFiles(files.paths({&named, &files.loud}));
    ASSERT_EQ(dialog.getResults().size(), 2u);

    struct Form
    {
        Dialog::ReportForm form;
        const char* option;
        const char* name;
    };
    for (const auto& [form, option, name] : {Form{Dialog::ReportForm::csv, "--check-csv", "report.csv"},
                                             Form{Dialog::ReportForm::html, "--check-html", "report.html"}})
    {
        SCOPED_TRACE(name);
        const juce::File fromDialog = files.folder.file(juce::String("dialog-") + name);
        const juce::File fromChecker = files.folder.file(juce::String("checker-") + name);
        dialog.saveReport(form, fromDialog);
        ASSERT_EQ(dialog.getStatusText(), "Saved " + fromDialog.getFullPathName());
        // The option is used twice: joined to its path in the argument list, and alone as the name
        // handed to writeReport. The first argument stands for the program's name.
        const juce::ArgumentList args("checker",
                                      juce::StringArray{juce::String(option) + "=" + fromChecker.getFullPathName()});
        // form named in the capture: clang 14 (the sanitizer trees) cannot capture a structured binding.
        ASSERT_TRUE(LoudnessFileCheckCli::writeReport(args, option, [&, &form = form] {
            // Built from the dialog's own results and profile, so both files start from the same
            // rows, limits and measuring times.
            return form == Dialog::ReportForm::csv ? Check::csv(dialog.getResults(), dialog.getCurrentProfile())
                                                   : Check::html(dialog.getResults(), dialog.getCurrentProfile());
        }));
        juce::MemoryBlock dialogBytes, checkerBytes;
        ASSERT_TRUE(fromDialog.loadFileAsData(dialogBytes));
        ASSERT_TRUE(fromChecker.loadFileAsData(checkerBytes));
        EXPECT_TRUE(dialogBytes == checkerBytes);
        const auto text = dialogBytes.toString().toStdString();
        // Searched for in both forms. The CSV ends its lines with CR LF, and writing it must not
        // turn the line feed inside the name into one of those.
        EXPECT_NE(text.find("line\nfeed.wav"), std::string::npos);
        EXPECT_EQ(text.find("line\r\nfeed.wav"), std::string::npos);
    }
}

//==============================================================================
TEST(FileCheckDialog, cancelKeepsListedRowsAndSkipsTheRest)
{
    Theme theme;
    AudioFiles files;
    Dialog dialog(theme.manager);
    useCustomLimits(dialog);
    dialog.checkFiles(files.paths({&files.target, &files.loud}));
    ASSERT_EQ(dialog.getResults().size(), 2u);
    // A copy and not a reference, because the recheck below could replace the row it is read from.
    const juce::Time firstMeasured = dialog.getResults()[0].measuredAt;

    // The measurement of `stopAt` runs until the user presses Cancel.
    juce::String stopAt;
    juce::StringArray measured;
    dialog.setMeasureFunction([&](const juce::File& file, std::function<bool(double)> progress) {
        measured.add(file.getFileName());
        if (file.getFileName() == stopAt)
        {
            // progress returns false once Cancel has been pressed. Until then the loop waits, for
            // 10 seconds at most, so a Cancel that has no effect cannot hang the test.
            for (int i = 0; i < 2000 && progress(0.5); ++i)
                juce::Thread::sleep(5);
            juce::Thread::sleep(300); // winding down after the cancel, with Cancel shown pressed
        }
        return Check::measure(file, progress);
    });

    {
        SCOPED_TRACE("Cancel during a recheck");
        stopAt = "target.wav";
        CancelPresser presser;
        bool pressedLookSeen = false;
        juce::uint32 pressedAt = 0;
        Ticker watcher([&] {
            auto* box = modalAlertWindow();
            auto* cancel = box != nullptr ? cancelButtonOf(*box) : nullptr;
            // Waits until the button is down, then 150 ms more. That has to stay below the 300 ms
            // for which the measurement winds down, or the box would be gone before the screenshot
            // is taken.
            if (pressedLookSeen || cancel == nullptr || !cancel->isDown())
                return;
            if (pressedAt == 0)
                pressedAt = juce::Time::getMillisecondCounter();
            if (juce::Time::getMillisecondCounter() - pressedAt < 150) // the box's status timer
                return;
            pressedLookSeen = true;
            writeScreenshot(*box, "progress-cancelling");
        });
        dialog.checkFiles(files.paths({&files.target, &files.loud}));
        EXPECT_TRUE(presser.pressed);
        EXPECT_TRUE(pressedLookSeen);
        // The cancelled recheck leaves no trace in the list: the complete result of the first
        // check stays with its time of measurement, and loud.wav is not reached.
        EXPECT_EQ(measured, juce::StringArray("target.wav")) << "later files are not measured";
        ASSERT_EQ(dialog.getResults().size(), 2u);
        EXPECT_EQ(dialog.getResults()[0].state, Check::ScanState::Complete) << "the earlier row stays";
        EXPECT_EQ(dialog.getResults()[0].measuredAt, firstMeasured);
        EXPECT_EQ(dialog.getCellText(0, Dialog::resultColumn), "Within range");
    }
    {
        SCOPED_TRACE("Cancel while adding a new file");
        measured.clear();
        stopAt = "quiet.flac";
        // A new presser is needed, because the earlier one acts a single time and went away with
        // its block.
        CancelPresser presser;
        dialog.checkFiles(files.paths({&files.quiet, &files.broken}));
        EXPECT_EQ(measured, juce::StringArray("quiet.flac"));
        // Two earlier rows and the cancelled file make three. Unlike in the recheck there is no
        // earlier result to keep, so the cancelled file is listed as such; broken.wav was not
        // started and gets no row.
        ASSERT_EQ(dialog.getResults().size(), 3u);
        EXPECT_EQ(dialog.getResults()[2].state, Check::ScanState::Cancelled);
        EXPECT_EQ(dialog.getCellText(2, Dialog::resultColumn), "Cancelled");
        EXPECT_EQ(dialog.getCellText(2, columnOf(Check::Metric::TruePeak)), "Unavailable");
        EXPECT_EQ(dialog.getTable().getSelectedRow(), 2);
    }
}

//==============================================================================
TEST(FileCheckDialog, repeatedDropsRemoveAndClear)
{
    Theme theme;
    AudioFiles files;
    Dialog dialog(theme.manager);
    useCustomLimits(dialog);
    int calls = 0;
    countMeasurements(dialog, calls);

    EXPECT_FALSE(dialog.isInterestedInFileDrag({}));
    EXPECT_TRUE(dialog.isInterestedInFileDrag({"notes.txt"})) << "the measurement rejects what it cannot read";
    dialog.filesDropped(files.paths({&files.loud}), 10, 10);
    // The second drop measures the file again, and its result takes the place of the first instead
    // of adding a row.
    dialog.filesDropped(files.paths({&files.loud}), 10, 10);
    EXPECT_EQ(calls, 2) << "measured twice";
    ASSERT_EQ(dialog.getResults().size(), 1u) << "listed once";

    const juce::File text = files.folder.file("notes.txt");
    ASSERT_TRUE(text.replaceWithText("not audio"));
    // A file that cannot be measured still gets its row, in the order of the drop: after the
    // loud.wav already listed and before target.wav. Its result cell gives the reason.
    dialog.filesDropped({text.getFullPathName(), files.target.getFullPathName()}, 0, 0);
    ASSERT_EQ(dialog.getResults().size(), 3u);
    EXPECT_EQ(dialog.getCellText(1, Dialog::resultColumn), "Supported files: WAV and FLAC.");
    EXPECT_EQ(dialog.getCellText(1, Dialog::secondsColumn), "Unavailable");

    // A check leaves a row selected, so the selection has to be cleared before the case in which
    // none is.
    dialog.getTable().deselectAllRows();
    dialog.removeSelected();
    EXPECT_EQ(dialog.getResults().size(), 3u) << "no row selected: nothing removed";

    dialog.getTable().selectRow(1);
    dialog.removeSelected();
    ASSERT_EQ(dialog.getResults().size(), 2u);
    EXPECT_EQ(dialog.getCellText(0, Dialog::fileColumn), "loud.wav");
    EXPECT_EQ(dialog.getCellText(1, Dialog::fileColumn), "target.wav");
    // The selection does not pass to the row that moves up, so a second Remove would take nothing
    // away.
    EXPECT_EQ(dialog.getTable().getNumSelectedRows(), 0);

    dialog.clearResults();
    EXPECT_TRUE(dialog.getResults().empty());
    EXPECT_EQ(dialog.getStatusText(), "Add or drop WAV or FLAC files to check them.");
    EXPECT_FALSE(button(dialog, "Clear").isEnabled());
    EXPECT_FALSE(button(dialog, "Save CSV ...").isEnabled());
}

//==============================================================================
TEST(FileCheckDialog, aDroppedNameThatIsNotUtf8IsListedRepairedAndNotRead)
{
    Theme theme;
    AudioFiles files;
    Dialog dialog(theme.manager);
    int calls = 0;
    countMeasurements(dialog, calls);

    // Stray continuation bytes JUCE read as "./" (a juce::File walked the path past its end): JUCE
    // now makes the name well-formed, each byte a U+FFFD, and that name is no file.
    const auto dropped = hostileNames::rawString(files.folder.path().getFullPathName().toStdString()
                                                 + "/x\xae\xaf\xae\xaf.wav");
    // Both names reach the measurement, which is why two calls are expected. The first fails
    // there, and that does not keep loud.wav from being checked.
    dialog.filesDropped({dropped, files.loud.getFullPathName()}, 0, 0);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(dialog.getResults().size(), 2u);
    EXPECT_EQ(dialog.getCellText(0, Dialog::resultColumn), "Could not read the audio file.");
    // Each of the four stray bytes becomes U+FFFD, which is written as the three bytes EF BF BD in
    // UTF-8.
    EXPECT_EQ(dialog.getCellText(0, Dialog::fileColumn).toStdString(),
              "x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.wav")
        << "listed by its repaired name";
    EXPECT_TRUE(isValidUtf8Text(dialog.getResults()[0].file.getFullPathName()));
    EXPECT_EQ(dialog.getCellText(1, Dialog::fileColumn), "loud.wav");
}

// Goes from the file and format texts through the values and their limits to the same tooltips
// under an invalid limit. The default custom limits are in force until the Minimum field is
// changed near the end.
TEST(FileCheckDialog, tooltipsExplainValuesAndLimits)
{
    Theme theme;
    AudioFiles files;
    Dialog dialog(theme.manager);
    useCustomLimits(dialog);
    dialog.checkFiles(files.paths({&files.target}));
    ASSERT_EQ(dialog.getResults().size(), 1u);
    // Refers into the dialog's list, so no file may be checked, removed or cleared while it is
    // still in use.
    const auto& result = dialog.getResults()[0];

    EXPECT_EQ(dialog.getCellTooltip(0, Dialog::fileColumn),
              files.target.getFullPathName() + "\nMeasured " + fileCheckFormat::isoTime(result.measuredAt));
    EXPECT_EQ(dialog.getCellTooltip(0, Dialog::secondsColumn), "48000 Hz, 2 channel(s), Stereo");
    EXPECT_EQ(dialog.getCellTooltip(1, Dialog::fileColumn), "") << "a row outside the list";

    const juce::String integrated = dialog.getCellTooltip(0, columnOf(Check::Metric::Integrated));
    EXPECT_EQ(integrated, "Integrated: " + Check::valueText(result.values[0])
                              + " LUFS, within range (limit >= -24.00, <= -22.00 LUFS)\n"
                              + Check::metricDescription(Check::Metric::Integrated));
    const juce::String lra = dialog.getCellTooltip(0, columnOf(Check::Metric::Lra));
    EXPECT_TRUE(lra.startsWith("LRA: ")) << lra;
    EXPECT_TRUE(lra.contains(", no limit selected\n")) << lra;

    juce::StringArray resultLines;
    // One line holds the verdict and one more stands for each limit in force, here the integrated
    // range and the true peak. The blank sample peak and LRA fields add no line.
    resultLines.addLines(dialog.getCellTooltip(0, Dialog::resultColumn));
    ASSERT_EQ(resultLines.size(), 3);
    EXPECT_EQ(resultLines[0], "Within range");
    EXPECT_TRUE(resultLines[1].startsWith("Integrated: ")) << resultLines[1];
    EXPECT_TRUE(resultLines[2].startsWith("True peak: ")) << resultLines[2];
    EXPECT_TRUE(resultLines[2].endsWith(", within range (limit <= -1.00 dBTP)")) << resultLines[2];

    limitEditor(dialog, "Minimum").setText("x", true);
    settleTextChanges();
    EXPECT_EQ(dialog.getCellTooltip(0, Dialog::resultColumn), "Invalid limits");
    // The measured value stays in the tooltip; just the verdict on it gives way to the words about
    // the limits.
    EXPECT_TRUE(dialog.getCellTooltip(0, columnOf(Check::Metric::TruePeak)).contains(" dBTP, invalid limits\n"));
}

//==============================================================================
// Row backgrounds: the list colour, the text colour for the selected row, every odd row moved
// 3 % towards the other colour.
TEST(FileCheckDialog, rowBackgroundsAlternateAndShowTheSelection)
{
    Theme theme;
    Dialog dialog(theme.manager);
    useCustomLimits(dialog);
    const juce::Colour b = dialog.getTable().findColour(juce::ListBox::backgroundColourId);
    const juce::Colour t = dialog.getTable().findColour(juce::ListBox::textColourId);
    // Were the two colours equal, the four cases below would expect the same colour and could not
    // tell a selected or shifted row from a plain one.
    ASSERT_NE(b, t);
    struct RowCase
    {
        int row;
        bool selected;
        juce::Colour expected;
    };
    // Rows count from 0, so 1 and 3 are the shifted ones. The list is empty here: the row number
    // and the selection are handed to the paint call directly.
    const RowCase cases[] = {
        {0, false, b},
        {1, false, b.interpolatedWith(t, 0.03f)},
        {2, true, t},
        {3, true, t.interpolatedWith(b, 0.03f)},
    };
    // Compared with the expected colour filled the same way (the text colour is slightly
    // translucent, so the stored pixel is rounded through premultiplication).
    const auto filled = [](const std::function<void(juce::Graphics&)>& paint) {
        // The image starts cleared, so a translucent colour lands on transparent pixels in both
        // fills and is rounded in the same way.
        juce::Image image(juce::Image::ARGB, 8, 8, true);
        juce::Graphics g(image);
        paint(g);
        return image.getPixelAt(4, 4);
    };
    for (const auto& c : cases)
    {
        const juce::Colour painted = filled(
            [&](juce::Graphics& g) { dialog.paintRowBackground(g, c.row, 8, 8, c.selected); });
        const juce::Colour expected = filled([&](juce::Graphics& g) { g.fillAll(c.expected); });
        EXPECT_EQ(painted.getARGB(), expected.getARGB())
            << "row " << c.row << ": " << painted.toDisplayString(true) << " " << expected.toDisplayString(true);
    }
}

//==============================================================================
TEST(FileCheckDialog, theWindowHidesOnCloseAndOpensAgain)
{
    Theme theme(true);
    AudioFiles files;
    LoudnessFileCheckWindow window(theme.manager);
    EXPECT_EQ(window.getName(), "QEL File Check");
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_EQ(window.getContentComponent()->getWidth(), Dialog::initialWidth);
    EXPECT_EQ(window.getContentComponent()->getHeight(), Dialog::initialHeight);
    auto* limits = window.getConstrainer();
    ASSERT_NE(limits, nullptr);
    // The minimum is the size the window starts with, so within these limits it can grow up to
    // 2400 x 1600 but not shrink.
    EXPECT_EQ(limits->getMinimumWidth(), window.getWidth());
    EXPECT_EQ(limits->getMinimumHeight(), window.getHeight());
    EXPECT_EQ(limits->getMaximumWidth(), 2400);
    EXPECT_EQ(limits->getMaximumHeight(), 1600);
    EXPECT_EQ(&window.getLookAndFeel(), &theme.manager.getLookAndFeel(1));

    useCustomLimits(window.getDialog());
    // Nothing in this test has shown the window so far, so checkFiles has to do it.
    window.checkFiles(files.paths({&files.target, &files.loud, &files.quiet, &files.broken}));
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(window.getDialog().getResults().size(), 4u);
    writeScreenshot(window, "window-dark");

    // Larger: the table takes the room.
    window.setSize(1700, 900);
    // The layout keeps 20 pixels on either side of the table, which leaves 1660 of the 1700 before
    // the window's own border is taken off.
    EXPECT_GT(window.getDialog().getTable().getWidth(), 1600);
    writeScreenshot(window, "window-dark-wide");

    window.closeButtonPressed();
    EXPECT_FALSE(window.isVisible());
    // Opening again goes through checkFiles too: an empty list of paths adds no rows and still
    // shows the window.
    window.checkFiles({});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.getDialog().getResults().size(), 4u) << "the list survives closing";
}

//==============================================================================
// The progress box names the file being measured. It sizes itself to that line but wraps only at
// spaces and grows to at most 70 % of the screen: a long name must still be seen inside the box,
// with its start and its extension.
TEST(FileCheckDialog, longNamesFitTheProgressBox)
{
    ShownWindow page;
    const juce::String e = juce::String::fromUTF8("\xc3\xa9");
    const juce::String cjk = juce::String::fromUTF8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
    // The first three names have no space to wrap at: a very long one, one of wide letters, and
    // one of characters that take three bytes each. The last has spaces and could wrap. In UTF-8
    // the longest is 200 + 20 * 2 + 4 = 244 bytes, below the usual 255-byte limit for a file name.
    const juce::String names[] = {
        juce::String::repeatedString("L", 200) + juce::String::repeatedString(e, 20) + ".wav",
        juce::String::repeatedString("W", 60) + ".wav",
        juce::String::repeatedString(cjk, 20) + ".flac",
        juce::String::repeatedString("final mix v2 ", 15) + "master.wav",
    };
    constexpr int count = static_cast<int>(std::size(names));
    juce::StringArray paths;
    for (const auto& name : names)
    {
        const juce::File file = page.files.folder.file(name);
        // A .flac name gets a copy of the FLAC file and the others a copy of the WAV file, so that
        // content and extension agree.
        ASSERT_TRUE((name.endsWith(".flac") ? page.files.quiet : page.files.target).copyFileTo(file));
        paths.add(file.getFullPathName());
    }

    // Each measurement waits until the box has been seen showing its file.
    std::array<std::atomic<bool>, count> seen{};
    std::atomic<int> calls{0};
    page.dialog.setMeasureFunction([&](const juce::File& file, std::function<bool(double)> progress) {
        // The files are measured one after another in the order of the paths, so the call number
        // is also the index into names, and one less than the number the box shows.
        const int index = calls++;
        for (int i = 0; i < 2000 && !seen[static_cast<std::size_t>(index)]; ++i)
            juce::Thread::sleep(5);
        return Check::measure(file, progress);
    });

    const juce::String title = "Checking finished audio ...";
    struct Shown
    {
        juce::String text;
        float widestLine = 0.0f;
        int boxWidth = 0;
    };
    std::array<Shown, count> shown;
    Ticker watcher([&] {
        auto* box = modalAlertWindow();
        if (box == nullptr)
            return;
        const juce::String description = box->getDescription();
        for (int i = 0; i < count; ++i)
        {
            auto& row = shown[static_cast<std::size_t>(i)];
            // A file is recorded once, when the count at the end of the description is its own,
            // such as (2/4) for index 1. The name may be shown shortened, so it is not used to
            // tell the files apart.
            if (seen[static_cast<std::size_t>(i)]
                || !description.endsWith(" (" + juce::String(i + 1) + "/" + juce::String(count) + ")"))
                continue;
            row.text = description.fromFirstOccurrenceOf(title + ". ", false, false);
            const juce::Font font = box->getLookAndFeel().getAlertWindowMessageFont();
            // The text may be broken over several lines, so the widest of them decides whether it
            // fits the box.
            juce::StringArray lines;
            lines.addLines(row.text);
            for (const auto& line : lines)
                row.widestLine = std::max(row.widestLine, font.getStringWidthFloat(line));
            row.boxWidth = box->getWidth();
            if (i == 0)
                writeScreenshot(*box, "progress-long-name");
            // Set last, because it lets the measurement go on and the box move to the next file,
            // after which this row could no longer be read.
            seen[static_cast<std::size_t>(i)] = true;
        }
    });
    page.dialog.checkFiles(paths);

    for (int i = 0; i < count; ++i)
    {
        const auto& name = names[i];
        const auto& row = shown[static_cast<std::size_t>(i)];
        SCOPED_TRACE(name);
        ASSERT_TRUE(row.text.isNotEmpty()) << "the box showed the file";
        // Only the ends are compared, as the middle may be cut out: three characters at the start
        // and six before the count. For the first name those six are two accented letters and
        // .wav.
        EXPECT_TRUE(row.text.startsWith(name.substring(0, 3))) << row.text;
        EXPECT_TRUE(
            row.text.endsWith(name.getLastCharacters(6) + " (" + juce::String(i + 1) + "/" + juce::String(count) + ")"))
            << row.text;
        // The box's own margins are 10 pixels on either side.
        EXPECT_LE(row.widestLine, static_cast<float>(row.boxWidth - 20)) << row.text;
        EXPECT_EQ(page.dialog.getCellText(i, Dialog::fileColumn), name) << "the table keeps the whole name";
    }
}

//==============================================================================
// Rows enough to need the vertical scroll bar: the columns still fit beside it, so nothing of the
// last column hides under it and the table never scrolls sideways; after Clear they take the
// scroll bar's room back.
TEST(FileCheckDialog, manyRowsScrollOnlyUpAndDown)
{
    ShownWindow page;
    auto& table = page.dialog.getTable();
    // Measured while the list is empty and no vertical scroll bar takes room, as the width to
    // compare with below.
    const int fullWidth = table.getVisibleContentWidth();
    ASSERT_LE(table.getHeader().getTotalWidth(), fullWidth);

    juce::StringArray paths;
    for (int i = 0; i < 16; ++i)
    {
        const juce::File copy = page.files.folder.file("take " + juce::String(i + 1) + ".wav");
        ASSERT_TRUE(page.files.target.copyFileTo(copy));
        paths.add(copy.getFullPathName());
    }
    page.dialog.checkFiles(paths);
    ASSERT_EQ(page.dialog.getResults().size(), 16u);
    settleTextChanges(); // the header tells the table about new widths in a posted message

    ASSERT_TRUE(table.getVerticalScrollBar().isVisible()) << "more rows than the table shows";
    // The scroll bar takes its room from the visible content, so the columns have to shrink as
    // well or the table would scroll sideways.
    EXPECT_LT(table.getVisibleContentWidth(), fullWidth);
    EXPECT_LE(table.getHeader().getTotalWidth(), table.getVisibleContentWidth());
    EXPECT_FALSE(table.getHorizontalScrollBar().isVisible());
    writeScreenshot(page.window, "window-many-rows");

    page.dialog.clearResults();
    settleTextChanges();
    EXPECT_FALSE(table.getVerticalScrollBar().isVisible());
    // The columns need not fill the width to the pixel, but a gap as wide as the scroll bar would
    // mean that they kept their narrowed widths.
    EXPECT_GT(table.getHeader().getTotalWidth(), fullWidth - table.getViewport()->getScrollBarThickness())
        << "no gap where the scroll bar was";
    EXPECT_FALSE(table.getHorizontalScrollBar().isVisible());
}

//==============================================================================
// The window goes away while a check runs (its editor was closed): the check stops with it, the
// file being measured is given up and the rest are not measured for a list nobody sees.
TEST(FileCheckDialog, closingTheWindowDuringACheckStopsIt)
{
    Theme theme;
    AudioFiles files;
    // Held by pointer so that the timer can destroy the window in the middle of a check.
    auto window = std::make_unique<LoudnessFileCheckWindow>(theme.manager);
    window->setVisible(true);
    // Refers to an object that goes away with the window, so it may be used to set up and start
    // the check but not after checkFiles has returned.
    Dialog& dialog = window->getDialog();

    std::atomic<int> calls{0};
    std::atomic<bool> firstGaveUp{false};
    dialog.setMeasureFunction([&](const juce::File& file, std::function<bool(double)> progress) {
        if (++calls == 1)
        {
            // Polls until progress returns false, which here is the sign that the window is gone.
            // Without that sign the loop ends after 10 seconds, firstGaveUp stays false and the
            // test fails.
            for (int i = 0; i < 2000; ++i)
            {
                if (!progress(0.5))
                {
                    firstGaveUp = true;
                    break;
                }
                juce::Thread::sleep(5);
            }
        }
        return Check::measure(file, progress);
    });

    Ticker closer([&] {
        // Waits until the first measurement has begun, so that there is one to give up. The reset
        // destroys the dialog while its own checkFiles is still on the stack, so that call has to
        // return without touching the dialog's members. The test for null keeps later ticks from
        // acting again.
        if (window != nullptr && modalAlertWindow() != nullptr && calls > 0)
            window.reset();
    });
    dialog.checkFiles(files.paths({&files.target, &files.loud, &files.quiet}));

    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(firstGaveUp) << "the file being measured was given up";
    EXPECT_EQ(calls, 1) << "the remaining files were not measured";
    EXPECT_EQ(modalAlertWindow(), nullptr) << "no progress box is left on the screen";
}
