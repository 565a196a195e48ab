#include "qel_common/settings/PluginUiScale.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace juce
{
// JUCE's own step of an application's message loop (declared in its message manager's source):
// dispatches one message, waiting for it when none is pending.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using F = PluginParamFloat;
using B = PluginParamBool;
using Editor = LoudnessAudioProcessorEditor;

using testsupport::dispatchMessages;
using testsupport::openEditor;

struct EditorTest : ::testing::Test
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
};

TEST_F(EditorTest, PublishesTheInterfaceBlockAndWithdrawsItOnClose)
{
    const auto listenersBefore = processor.getEngine().getLoudnessListeners().size();
    auto editor = openEditor(processor);
    ASSERT_NE(editor, nullptr);
    auto* gui = editor->getMainGui();
    ASSERT_NE(gui, nullptr);
    auto& standard = gui->getStandard();
    EXPECT_EQ(editor->engine, &processor.getEngine());
    EXPECT_EQ(editor->LoudnessInterfaceManager::processor, &processor);
    EXPECT_EQ(editor->audioFile, &processor.getAudioFile());
    EXPECT_EQ(editor->editor, editor.get());
    EXPECT_EQ(editor->guiStandard, &standard);
    EXPECT_EQ(editor->guiComponents, &standard.getComponents());
    EXPECT_EQ(editor->guiRanges, &standard.getRanges());
    // Every GUI part holds the same block.
    for (const LoudnessInterfaceObserver* part :
         {static_cast<const LoudnessInterfaceObserver*>(gui), static_cast<const LoudnessInterfaceObserver*>(&standard),
          static_cast<const LoudnessInterfaceObserver*>(&standard.getComponents()),
          static_cast<const LoudnessInterfaceObserver*>(&standard.getRanges())})
    {
        EXPECT_TRUE(editor->hasObserver(part)) << part->name;
        EXPECT_EQ(part->editor, editor.get()) << part->name;
        EXPECT_EQ(part->guiStandard, &standard) << part->name;
    }
    EXPECT_TRUE(standard.isGuiBuilt());
    EXPECT_EQ(static_cast<LoudnessGlobals&>(processor.getEngine()).editor, editor.get());
    EXPECT_GT(processor.getEngine().getLoudnessListeners().size(), listenersBefore);

    editor.reset();
    EXPECT_EQ(processor.getNumOpenEditors(), 0);
    EXPECT_FALSE(processor.getEngine().isEditorOpen());
    EXPECT_EQ(static_cast<LoudnessGlobals&>(processor.getEngine()).editor, nullptr);
    EXPECT_EQ(processor.LoudnessInterfaceManager::editor, nullptr);
    EXPECT_EQ(processor.LoudnessInterfaceManager::guiStandard, nullptr);
    EXPECT_EQ(processor.getEngine().getLoudnessListeners().size(), listenersBefore)
        << "no listener of the closed GUI stays with the engine";
    // A change after closing reaches no dead component.
    processor.getEngine().setFloat(F::bpm, 111.0f, false);
    dispatchMessages();
}

TEST_F(EditorTest, EditorOpenFlagFollowsTheLastEditor)
{
    auto first = openEditor(processor);
    auto second = openEditor(processor);
    EXPECT_EQ(processor.getNumOpenEditors(), 2);
    second.reset();
    EXPECT_TRUE(processor.getEngine().isEditorOpen());
    EXPECT_EQ(static_cast<LoudnessGlobals&>(processor.getEngine()).editor, first.get());
    first.reset();
    EXPECT_FALSE(processor.getEngine().isEditorOpen());
}

TEST_F(EditorTest, OpensAtTheKeptSizeNeverBelowTheDefault)
{
    struct Case
    {
        int keptWidth, keptHeight, width, height;
    };
    const Case cases[] = {{1024, 576, 1024, 576}, {1300, 700, 1300, 700}, {800, 400, 1024, 576}};
    for (const auto& c : cases)
    {
        processor.width = c.keptWidth;
        processor.height = c.keptHeight;
        auto editor = openEditor(processor);
        EXPECT_EQ(editor->getWidth(), c.width) << c.keptWidth;
        EXPECT_EQ(editor->getHeight(), c.height) << c.keptHeight;
        ASSERT_NE(editor->getConstrainer(), nullptr);
        EXPECT_EQ(editor->getConstrainer()->getMinimumWidth(), 1024);
        EXPECT_EQ(editor->getConstrainer()->getMinimumHeight(), 576);
        EXPECT_EQ(editor->getMainGui()->getBounds(), editor->getLocalBounds()) << "the content fills the editor";
        EXPECT_FLOAT_EQ(editor->getUiScale(), 1.0f);
        // The same scale again changes nothing.
        editor->setEditorSize(-1, -1);
        EXPECT_EQ(editor->getWidth(), c.width);
    }
}

TEST_F(EditorTest, NewUiScaleReturnsTheWindowToItsDefaultSize)
{
    processor.width = 1300;
    processor.height = 700;
    auto editor = openEditor(processor);
    ASSERT_EQ(editor->getWidth(), 1300);
    PluginUiScale scale;
    scale.setScaleText("120%");
    editor->setEditorSize(-1, -1);
    EXPECT_FLOAT_EQ(editor->getUiScale(), 1.2f);
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 576);
    EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);
    // The same scale again changes nothing.
    editor->setSize(1111, 666);
    editor->setEditorSize(-1, -1);
    EXPECT_EQ(editor->getWidth(), 1111);
    scale.reset();
    editor->setEditorSize(-1, -1);
    EXPECT_FLOAT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}

TEST_F(EditorTest, KeyboardShortcuts)
{
    auto editor = openEditor(processor);
    auto& store = processor.getEngine();
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case
    {
        int key;
        int modifiers;
        int toggled; // bool index, -1 for none
        bool handled;
    };
    const Case cases[] = {
        {'1', ctrl, B::snapshotEnableSrc, true},
        {juce::KeyPress::numberPad1, ctrl, B::snapshotEnableSrc, true},
        {'1', ctrl | alt, B::snapshotFillSrc, true},
        {'1', ctrl | shift, B::snapshotShowSrc, true},
        {'2', ctrl, B::snapshotEnableTrg, true},
        {'2', ctrl | alt, B::snapshotFillTrg, true},
        {juce::KeyPress::numberPad2, ctrl | shift, B::snapshotShowTrg, true},
        {'3', ctrl, B::snapshotEnableOut, true},
        {'3', ctrl | alt, B::snapshotFillOut, true},
        {'3', ctrl | shift, B::snapshotShowOut, true},
        {'2', ctrl | shift | alt, -1, false},
        {'1', 0, -1, false},
        {'1', alt, -1, false},
        {'4', ctrl, -1, false},
        // A host keeps its undo keys (this test is not the standalone application).
        {'Z', ctrl, -1, false},
        {'Y', ctrl, -1, false},
    };
    for (const auto& c : cases)
    {
        std::array<bool, PluginGuiParameterComponents::numBools> before{};
        for (int i = 0; i < PluginGuiParameterComponents::numBools; ++i)
            before[static_cast<size_t>(i)] = store.getBool(i);
        const bool handled = editor->keyPressed(juce::KeyPress(c.key, juce::ModifierKeys(c.modifiers), 0));
        EXPECT_EQ(handled, c.handled) << c.key << " mods " << c.modifiers;
        for (int i = 0; i < PluginGuiParameterComponents::numBools; ++i)
            EXPECT_EQ(store.getBool(i), before[static_cast<size_t>(i)] != (i == c.toggled))
                << PluginParams::getBoolKey(i) << " after " << c.key << " mods " << c.modifiers;
    }
    // A toggle is an undoable change.
    const bool fill = store.getBool(B::snapshotFillTrg);
    processor.getUndoManager().beginNewTransaction();
    editor->keyPressed(juce::KeyPress('2', juce::ModifierKeys(ctrl | alt), 0));
    ASSERT_NE(store.getBool(B::snapshotFillTrg), fill);
    EXPECT_TRUE(processor.undo());
    EXPECT_EQ(store.getBool(B::snapshotFillTrg), fill);
}

TEST_F(EditorTest, BurstFromAnotherThreadPostsOneSyncPerEditor)
{
    auto first = openEditor(processor);
    auto second = openEditor(processor);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*first));
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*second));
    const int firstBefore = first->getHandledCount(Editor::syncCommand);
    const int secondBefore = second->getHandledCount(Editor::syncCommand);
    const int firstLayouts = first->getHandledCount(Editor::rebuildCommand);
    const int secondLayouts = second->getHandledCount(Editor::rebuildCommand);
    // The message loop stands still while the automation runs, as when a host's audio thread
    // automates between two message-thread turns.
    std::thread automation([this] {
        for (int i = 0; i < 2000; ++i)
            processor.getEngine().setFloat(F::bpm, 60.0f + static_cast<float>(i % 100), true);
    });
    automation.join();
    const float last = processor.getEngine().getFloat(F::bpm);
    // The editors' timers post what the automation asked for.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*first));
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*second));
    EXPECT_EQ(first->getHandledCount(Editor::syncCommand) - firstBefore, 1);
    EXPECT_EQ(second->getHandledCount(Editor::syncCommand) - secondBefore, 1);
    EXPECT_EQ(first->getHandledCount(Editor::rebuildCommand), firstLayouts) << "a tempo change rebuilds no page";
    EXPECT_EQ(second->getHandledCount(Editor::rebuildCommand), secondLayouts);
    for (auto* editor : {first.get(), second.get()})
    {
        auto* slider = editor->getMainGui()->getStandard().getComponents().getSlider(F::bpm);
        EXPECT_FLOAT_EQ(static_cast<float>(slider->getValue()), last) << "the control shows the last value";
        EXPECT_FALSE(editor->isSyncPending());
    }
}

TEST_F(EditorTest, TransientFloatsPostNothing)
{
    auto editor = openEditor(processor);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    const int before = editor->getHandledCount(Editor::syncCommand);
    processor.getEngine().setFloat(F::gainReduction, -3.0f, true);
    // Settled: a sync the change had asked for would have been handled.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_EQ(editor->getHandledCount(Editor::syncCommand), before);
    auto& standard = editor->getMainGui()->getStandard();
    EXPECT_TRUE(standard.isFloatDirty(F::gainReduction)) << "marked, pulled with the next sync";
    processor.getEngine().setFloat(F::bpm, 99.0f, false);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_FALSE(standard.isFloatDirty(F::gainReduction));
}

TEST_F(EditorTest, RebuildRequestsComeAsOneLayout)
{
    auto editor = openEditor(processor);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    const int syncs = editor->getHandledCount(Editor::syncCommand);
    const int layouts = editor->getHandledCount(Editor::rebuildCommand);
    processor.rebuildRequested();
    processor.rebuildRequested();
    EXPECT_TRUE(editor->isRebuildPending());
    EXPECT_TRUE(editor->isSyncPending());
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_EQ(editor->getHandledCount(Editor::rebuildCommand) - layouts, 1);
    EXPECT_EQ(editor->getHandledCount(Editor::syncCommand) - syncs, 1) << "the rebuild pulled the values once";
    EXPECT_FALSE(editor->isRebuildPending());
    EXPECT_FALSE(editor->isSyncPending());
}

TEST_F(EditorTest, ChangesDuringEveryRefreshLeaveTheMessageLoopATurnAndNoBacklog)
{
    // Automation flips a switch that rebuilds the page, faster than the page rebuilds, so every
    // refresh finds a change and asks for the next. However long that goes on, each turn of the
    // message loop runs one refresh at most (the loop returns between two), one refresh at most
    // is waiting when the changes stop, and the last value is shown.
    auto editor = openEditor(processor);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    constexpr int refreshesUnderAutomation = 30;
    const int layoutsBefore = editor->getHandledCount(Editor::rebuildCommand);
    std::atomic<bool> done{false};
    std::thread automation([&] {
        auto* axis = processor.getBoolParameter(B::showAxis);
        // Ends a run whose page stopped refreshing; the expectations below tell.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int i = 0; editor->getHandledCount(Editor::rebuildCommand) - layoutsBefore < refreshesUnderAutomation
                        && std::chrono::steady_clock::now() < giveUp;
             ++i)
            axis->setValueNotifyingHost(i % 2 == 0 ? 0.0f : 1.0f);
        done.store(true);
    });
    int mostInOneTurn = 0;
    while (!done.load())
    {
        const int before = editor->getHandledCount(Editor::rebuildCommand);
        dispatchMessages(1);
        mostInOneTurn = std::max(mostInOneTurn, editor->getHandledCount(Editor::rebuildCommand) - before);
    }
    automation.join();
    const int layoutsAtStop = editor->getHandledCount(Editor::rebuildCommand);
    const int syncsAtStop = editor->getHandledCount(Editor::syncCommand);
    ASSERT_GE(layoutsAtStop - layoutsBefore, refreshesUnderAutomation) << "the page kept up with the changes";
    EXPECT_LE(mostInOneTurn, 2);
    // The refresh still owed comes from the editor's timer; settled, nothing more is on its way.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_LE(editor->getHandledCount(Editor::rebuildCommand) - layoutsAtStop, 1);
    // The last change may still owe the engine's deferred reaction (applied by its own message
    // thread poll, which refreshes once more): two at most, never a backlog.
    EXPECT_LE(editor->getHandledCount(Editor::syncCommand) - syncsAtStop, 2);
    EXPECT_FALSE(editor->isSyncPending());
    auto* button = editor->getMainGui()->getStandard().getComponents().getButton(B::showAxis);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getToggleState(), processor.getEngine().getBool(B::showAxis));
}

TEST_F(EditorTest, SlotResetReturnsTheDynamicsTabs)
{
    auto editor = openEditor(processor);
    auto& standard = editor->getMainGui()->getStandard();
    standard.setLimiterTab(2);
    standard.setGateTab(0);
    processor.getEngine().resetToDefaults(true, true, true);
    dispatchMessages(50);
    EXPECT_EQ(editor->getHandledCount(Editor::slotsResetCommand), 1);
    EXPECT_EQ(standard.getLimiterTab(), 5);
    EXPECT_EQ(standard.getGateTab(), 1);
}

TEST_F(EditorTest, EveryCommandAskedForOnAnotherThreadIsHandledOnce)
{
    // Each command as a host's thread or a worker asks for it: the editor's timer posts it on the
    // message thread, however many times it was asked for meanwhile.
    struct Row
    {
        int command;
        const char* why;
    };
    const Row rows[] = {
        {Editor::syncCommand, "a pull of the values after automation"},
        {Editor::rebuildCommand, "a page rebuild (it counts as a pull too)"},
        {Editor::readTestModeCommand, "reading the test-run option"},
        {Editor::slotsResetCommand, "the A/B slots reset by the engine"},
        {Editor::loadFilesCommand, "files to load, asked for by a worker"},
    };
    static_assert(std::size(rows) == Editor::numCommands, "one row per command");
    auto editor = openEditor(processor);
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    for (const auto& row : rows)
    {
        const int before = editor->getHandledCount(row.command);
        std::thread worker([&] {
            editor->requestCommand(row.command);
            editor->requestCommand(row.command);
        });
        worker.join();
        ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor)) << row.why;
        EXPECT_EQ(editor->getHandledCount(row.command) - before, 1) << row.why;
    }
    // Asked for on the message thread, the command's message is posted at once: the editor counts
    // it as pending until it is handled, so that a wait for the editor to settle waits for it.
    for (const auto& row : rows)
    {
        const int before = editor->getHandledCount(row.command);
        editor->requestCommand(row.command);
        EXPECT_TRUE(editor->hasPendingRequests()) << row.why;
        ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor)) << row.why;
        EXPECT_EQ(editor->getHandledCount(row.command) - before, 1) << row.why;
    }
}

// The message thread's wake-ups per second (voluntary context switches) while it runs a host's
// message loop, which sleeps until the next message, for a while.
double messageThreadWakeupsPerSecond(int milliseconds)
{
    const auto switches = [] {
        const auto status = juce::File("/proc/thread-self/status").loadFileAsString();
        return status.fromFirstOccurrenceOf("\nvoluntary_ctxt_switches:", false, false).trim().getLargeIntValue();
    };
    struct Alarm : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    } alarm; // wakes the loop at its end
    alarm.startTimer(milliseconds);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto before = switches();
    while (juce::Time::getMillisecondCounterHiRes() < start + milliseconds)
        juce::dispatchNextMessageOnSystemQueue(false);
    return (double) (switches() - before) * 1000.0 / (juce::Time::getMillisecondCounterHiRes() - start);
}

TEST_F(EditorTest, AnIdleEditorOnAnInstanceNeverPreparedWakesTheHostRarely)
{
    // A host creates the instance and opens its editor before any audio, then waits in its
    // message loop. Whatever the editor's timers add to the wake-ups of that loop costs the host
    // CPU for nothing: a few slow polls at most.
    const double without = messageThreadWakeupsPerSecond(2000);
    auto editor = openEditor(processor);
    // What the opening asked for, then half a second of polls without requests, however long the
    // machine makes them take.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    ASSERT_TRUE(testsupport::dispatchUntil([&] { return editor->isPollingIdle(); }));
    const double with = messageThreadWakeupsPerSecond(3000);
    EXPECT_LT(with - without, 60.0) << with << " wake-ups a second with the editor open, " << without << " without";
    // A request still comes through.
    const int syncs = editor->getHandledCount(Editor::syncCommand);
    std::thread([&] { editor->requestSync(); }).join();
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_EQ(editor->getHandledCount(Editor::syncCommand), syncs + 1);
}

// Hosts open and close views while their audio thread keeps processing and automation arrives
// on other threads; the AddressSanitizer step runs it too. Under ThreadSanitizer a cycle takes 3 to
// 15 s on a free core and far longer on shared ones (the editor's construction is instrumented, and
// the audio thread never sleeps), so the CI's sanitizer step leaves it out and a build with the
// sanitizer runs 12 cycles when started by hand: each of the three dispatch lengths between
// opening and closing still comes four times.
#if defined(__SANITIZE_THREAD__)
constexpr int openCloseCycles = 12;
#else
constexpr int openCloseCycles = 100;
#endif

TEST_F(EditorTest, OpenAndCloseWhileProcessing)
{
    constexpr int blockSize = 256;
    processor.prepareToPlay(48000.0, blockSize);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(4, blockSize);
        juce::MidiBuffer midi;
        juce::Random random(5);
        while (!stop.load())
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(c, i, random.nextFloat() - 0.5f);
            processor.processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });
    std::thread automation([&] {
        juce::Random random(6);
        auto* bpm = processor.getFloatParameter(F::bpm);
        auto* axis = processor.getBoolParameter(B::showAxis);
        while (!stop.load())
        {
            bpm->setValueNotifyingHost(random.nextFloat());
            axis->setValueNotifyingHost(random.nextBool() ? 1.0f : 0.0f);
            processor.getEngine().setFloat(F::gainReduction, -random.nextFloat(), true);
            // Several changes per audio block, more than hosts deliver.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (int cycle = 0; cycle < openCloseCycles; ++cycle)
    {
        auto editor = openEditor(processor);
        dispatchMessages(2 + cycle % 3);
        editor.reset();
        dispatchMessages(1);
    }
    stop.store(true);
    audio.join();
    automation.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(processor.getNumOpenEditors(), 0);
    EXPECT_FALSE(processor.getEngine().isEditorOpen());
}
} // namespace
