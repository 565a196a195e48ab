/*
 * Exercises the engine as its host and editor see it: construction and destruction, reset,
 * suspension, listener broadcasts, playback and optimisation states, and the sizing of its FIFOs
 * and per-channel rows. Many tests attach a listener that writes each hook to a log, make one call
 * and compare the log with the expected order. An optimisation run moves through 3 and 4 to 5; a
 * cancelled one remains in 4, and stopping or waiting leads back to 3. The engine's destructor
 * announces state changes too, so a listener declared after the engine must be removed before the
 * test ends.
 */
#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"

#include "support/LoudnessTestAccess.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Records every hook as one line, in order.
struct RecordingListener : LoudnessListener
{
    void aboutToReset(bool a, bool b, bool c) override { add("aboutToReset", a, b, c); }
    void resetFinished(bool a, bool b, bool c) override { add("resetFinished", a, b, c); }
    void optimizationStateChanged(int o, int n) override
    {
        log.push_back("opt " + std::to_string(o) + "->" + std::to_string(n));
    }
    void playbackStateChanged(int o, int n) override
    {
        log.push_back("play " + std::to_string(o) + "->" + std::to_string(n));
    }
    void add(const char* what, bool a, bool b, bool c)
    {
        // std::to_string turns each flag into 1 or 0, so a reset with true, true, false is logged
        // as "aboutToReset 110".
        log.push_back(std::string(what) + " " + std::to_string(a) + std::to_string(b) + std::to_string(c));
    }
    std::vector<std::string> log;
};

// Counts the parameter changes that reach the engine's own listener hooks.
struct CountingEngine : Loudness
{
    // The count replaces the engine's own reaction to a float change, as the override does not
    // call the base.
    void floatParamChanged(int, float, float, bool) override { ++floatChanges; }
    int floatChanges = 0;
};

// A timeline of 4 blocks on 2 channels with a finite Momentary value in every cell: something
// for the optimiser to rank, so that its progress callback is called.
void fillTimeline(Loudness& engine)
{
    // The timeline belongs to the stores guarded by the analysis mutex, so it is filled under that
    // lock like any other access.
    std::lock_guard lock(LoudnessTestAccess::analysisMutex(engine));
    auto& timeline = LoudnessTestAccess::timeline(engine);
    // initialize takes channels before blocks, while cell takes the block first and the channel
    // last; swapping them would address cells outside the 4 by 2 layout.
    timeline.initialize(2, 4);
    // Both channels get the same value per block, from -20 in block 0 down to -23 in block 3, so
    // the blocks differ and can be ranked.
    for (int block = 0; block < 4; ++block)
        for (int channel = 0; channel < 2; ++channel)
            timeline.cell(block, 0, channel)[0] = -20.0f - (float) block;
}

struct EngineTest : ::testing::Test
{
    ~EngineTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

TEST_F(EngineTest, ConstructionGivesTheDocumentedInitialState)
{
    {
        // The inner scope ends the engine's life before the settings file is examined, because the
        // file is written by the destructor.
        CountingEngine engine;
        EXPECT_TRUE(engine.isEditorOpen());
        EXPECT_FALSE(engine.isRepreparing());
        EXPECT_FALSE(engine.isOfflineProcessing());
        EXPECT_EQ(engine.getSuspendCount(), 0);
        EXPECT_EQ(engine.getReadouts().outputPeakDb, -INFINITY);
        EXPECT_EQ(engine.getReadouts().outputPeakHoldDb, -INFINITY);
        EXPECT_EQ(engine.getReadouts().gainReductionDb, 0.0f);
        EXPECT_EQ(engine.getReadouts().gainReductionReadout, 0.0f);
        EXPECT_EQ(engine.getReadouts().gainReductionHoldReadout, -INFINITY);
        EXPECT_EQ(engine.getMaxBlockSize(), 0);
        EXPECT_EQ(engine.getPlaybackState(), 0);
        EXPECT_EQ(engine.getOptimizationState(), 0);
        EXPECT_TRUE(engine.sourceRanges.empty());

        auto& state = LoudnessTestAccess::processState(engine);
        // The FIFO objects exist from construction on, with zero rows, so code may ask for their
        // row count before any preparation. The assertion stops the test before the dereference
        // below.
        ASSERT_NE(state.inputFifo, nullptr);
        EXPECT_EQ(state.inputFifo->getNumRows(), 0);
        EXPECT_EQ(state.outputFifoDouble->getNumRows(), 0);
        EXPECT_EQ(engine.getLoudnessListeners().size(), 0u);

        // Parameters hold their defaults, written before the engine listened to its store.
        EXPECT_EQ(engine.getFloat(PluginParamFloat::blockSize), 2048.0f);
        EXPECT_EQ(engine.getInt(PluginParamInt::blockSizeUnits), 1);
        EXPECT_EQ(engine.floatChanges, 0);
        engine.setFloat(PluginParamFloat::blockSize, 1024.0f, false);
        EXPECT_EQ(engine.floatChanges, 1) << "after construction the engine hears its own store";

        // The global settings were read: the factory presets are there.
        EXPECT_EQ(engine.getJsonStores().presets.getProperty("presets", {}).size(), 13);
        EXPECT_FALSE(home.settingsFile().exists()) << "construction only reads the settings";
        // The member is assigned directly, with no setter that could record a change; the
        // destructor must still write the new value.
        engine.exportPattern = "%filename%-changed";
    }
    EXPECT_TRUE(home.settingsFile().existsAsFile()) << "destruction saves the changed global settings";
    const auto xml = juce::parseXML(home.settingsFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(xml->getChildByAttribute("name", "scaleFactor"), nullptr);
    EXPECT_NE(xml->getChildByAttribute("name", "presets"), nullptr);
    ASSERT_NE(xml->getChildByAttribute("name", "exportPattern"), nullptr);
    EXPECT_EQ(xml->getChildByAttribute("name", "exportPattern")->getStringAttribute("val"), "%filename%-changed");
}

TEST_F(EngineTest, DestructionWaitsForTheOptimisationAndAnnouncesStateThree)
{
    // The listener, mutex, condition variable and flag are declared before the engine's scope so
    // that they outlive it: the destructor still announces states to the listener, and the task
    // still waits on the other three.
    RecordingListener listener;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    {
        Loudness engine;
        fillTimeline(engine);
        engine.addLoudnessListener(&listener);
        // The first argument is false, so the call returns while the run goes on. The callback
        // then blocks in its first progress report, which holds the run in state 4 until release
        // is set.
        engine.startOptimizing(false, true, [&](float) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
            return true;
        });
        EXPECT_EQ(engine.getOptimizationState(), 4);
        std::thread releaser([&] {
            // The pause gives this thread time to enter the engine's destructor, so that the
            // destructor really meets an unfinished run.
            std::this_thread::sleep_for(50ms);
            std::lock_guard lock(m);
            release = true;
            cv.notify_all();
        });
        releaser.detach();
        // The engine is destroyed here, while its task still waits for the releaser.
    }
    // The task ran to its end (it wrote its results: 4 -> 5) before the destructor stopped it.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"opt 0->3", "opt 3->4", "opt 4->5", "opt 5->3"}));
}

TEST_F(EngineTest, ResetAnnouncesItselfAroundTheParameterChanges)
{
    Loudness engine;
    // The block size is moved off its default of 2048 so that the reset has at least one parameter
    // to change and report.
    engine.setFloat(PluginParamFloat::blockSize, 512.0f, true);
    engine.rangePresetApplied = true;

    // Both listener types append to this one vector, which makes the order between reset hooks and
    // parameter changes visible.
    std::vector<std::string> log;
    struct LogListener : LoudnessListener
    {
        explicit LogListener(std::vector<std::string>& l) : log(l) {}
        void aboutToReset(bool a, bool b, bool c) override { log.push_back(flags("about", a, b, c)); }
        void resetFinished(bool a, bool b, bool c) override { log.push_back(flags("finished", a, b, c)); }
        static std::string flags(const char* w, bool a, bool b, bool c)
        {
            return std::string(w) + (a ? "1" : "0") + (b ? "1" : "0") + (c ? "1" : "0");
        }
        std::vector<std::string>& log;
    } first(log), second(log);
    struct ParamLog : PluginParamsListener
    {
        explicit ParamLog(std::vector<std::string>& l) : log(l) {}
        void floatParamChanged(int index, float, float, bool) override
        {
            log.push_back("float " + std::to_string(index));
        }
        std::vector<std::string>& log;
    } params(log);

    engine.addLoudnessListener(&first);
    engine.addLoudnessListener(&second);
    engine.addListener(&params);
    // The first three arguments reach the hooks unchanged, hence the "110" in the log. With a null
    // filter no parameter is held back from the reset.
    engine.reset(true, true, false, nullptr);
    engine.removeListener(&params);

    // Five entries are the least possible: two announcements, one parameter change and two closing
    // notices. A reset may report further parameters, so the closing notices are looked up from
    // the end.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "about110");
    EXPECT_EQ(log[1], "about110");
    EXPECT_EQ(log[2], "float 0") << "the changed block size is reported between the two notices";
    EXPECT_EQ(log[log.size() - 2], "finished110");
    EXPECT_EQ(log.back(), "finished110");
    EXPECT_EQ(engine.getFloat(PluginParamFloat::blockSize), 2048.0f);
    EXPECT_FALSE(engine.rangePresetApplied.load());
    EXPECT_EQ(engine.getSuspendCount(), 0);

    // A filter that keeps "rangeAuto" keeps the range-preset flag too.
    engine.rangePresetApplied = true;
    // The filter returns true for a parameter that is to keep its value. It picks out rangeAuto
    // alone, and the flag follows that choice.
    engine.reset(true, false, true, [](PluginHostParamKind kind, int index) {
        return kind == PluginHostParamKind::Bool && index == PluginParamBool::rangeAuto;
    });
    EXPECT_TRUE(engine.rangePresetApplied.load());

    engine.removeLoudnessListener(&first);
    engine.removeLoudnessListener(&second);
}

TEST_F(EngineTest, NoParameterNoticeWhileTheEngineStartsUp)
{
    Loudness engine;
    // The engine has only just been built, so this notice falls into the start-up quiet time and
    // is dropped: the index stays -1 and the opacity 0.
    engine.notifyParameterContext(LoudnessParameterContext::floatParam, 5);
    EXPECT_EQ(engine.getParameterContext().first, -1);
    EXPECT_EQ(engine.getParameterContextFade(), 0.0f);
    // The time is taken before the query, so the time that the query returns can only be equal or
    // later.
    const double t = engine.getEngineTimeMs();
    EXPECT_GE(engine.getParameterContext().second, t) << "the query also returns the engine time";
}

TEST_F(EngineTest, SuspensionCountNeverGoesNegative)
{
    Loudness engine;
    engine.suspend();
    engine.suspend();
    EXPECT_EQ(engine.getSuspendCount(), 2);
    engine.resume();
    engine.resume();
    EXPECT_EQ(engine.getSuspendCount(), 0);
    // A resume without a matching suspend must leave the count at 0. At -1, the next suspend would
    // only bring it back to 0 and the engine would not count as suspended.
    engine.resume();
    EXPECT_EQ(engine.getSuspendCount(), 0);
}

// Hooks run under the shared lock: two broadcasts are inside hooks at the same time, and adding
// a listener waits until both have left.
TEST_F(EngineTest, NotificationsRunUnderTheReadLock)
{
    Loudness engine;
    struct Gate : LoudnessListener
    {
        void refreshRequested() override
        {
            std::unique_lock lock(m);
            ++inside;
            cv.notify_all();
            // Waiting gives up the gate's own mutex, so a second broadcast can enter the hook
            // while the first is parked here. Neither leaves callListeners until open is set, so
            // both keep their share of the engine's listener lock.
            cv.wait(lock, [&] { return open; });
            --inside;
        }
        std::mutex m;
        std::condition_variable cv;
        int inside = 0;
        bool open = false;
    } gate;
    engine.addLoudnessListener(&gate);

    auto broadcast = [&] { engine.callListeners([](LoudnessListener& l) { l.refreshRequested(); }); };
    std::thread a(broadcast), b(broadcast);
    {
        std::unique_lock lock(gate.m);
        // If broadcasts excluded each other, the second would wait for the first, inside would
        // stay at 1 and this would time out after 5 s.
        ASSERT_TRUE(gate.cv.wait_for(lock, 5s, [&] { return gate.inside == 2; }))
            << "both broadcasts must be inside the hook at once";
    }

    std::atomic<bool> added{false};
    RecordingListener late;
    std::thread c([&] {
        engine.addLoudnessListener(&late);
        added = true;
    });
    // The pause lets thread c reach addLoudnessListener. If c is slow to start, the check below
    // still holds, so a busy machine cannot make it fail wrongly.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(added.load()) << "the list must not change while hooks run";
    {
        std::lock_guard lock(gate.m);
        gate.open = true;
        gate.cv.notify_all();
    }
    // Once the gate is open, the broadcasts leave their hooks and give up the lock, which lets c
    // add its listener. Joining all three makes the checks on the flag and the list size final.
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(engine.getLoudnessListeners().size(), 2u);
    engine.removeLoudnessListener(&gate);
    engine.removeLoudnessListener(&late);
}

// ---- Playback and optimisation states --------------------------------------------------------

struct StateCase
{
    const char* name;
    int initialOptimization;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // engine is passed in when the row runs.
    void (*action)(Loudness&);
    std::vector<std::string> expectedLog;
    int expectedState;
};

// A run the row starts is held in its first progress report until the row's checks are done:
// otherwise its worker may already have written its results (and announced that) when a loaded
// machine lets the checks run.
namespace
{
// The test thread sets this flag and the optimisation worker polls it, hence the atomic.
std::atomic<bool> runsHeld{false};
bool holdWhileChecked(float)
{
    while (runsHeld.load())
        std::this_thread::yield();
    return true;
}
void startHeld(Loudness& engine)
{
    // The run must be started without waiting. With true as the first argument the test thread
    // would wait for a worker that is itself held until this same thread clears runsHeld.
    engine.startOptimizing(false, true, holdWhileChecked);
}
} // namespace

class OptimizationStateTable : public EngineTest, public ::testing::WithParamInterface<StateCase>
{};

TEST_P(OptimizationStateTable, TransitionsAreAnnouncedOnce)
{
    const auto& c = GetParam();
    Loudness engine;
    // Something to analyse, so that a run reports progress (and can be held there).
    fillTimeline(engine);
    if (c.initialOptimization == 4)
    {
        // A cancelled run stays in state 4 until someone waits for it.
        ASSERT_FALSE(engine.startOptimizing(true, true, [](float) { return false; }));
        // State 4 is reached through a real run and not by setting the number, so the rows that
        // wait, clear or stop in 4 meet an engine in which a run has taken place.
        ASSERT_EQ(engine.getOptimizationState(), 4);
    }
    else
        engine.changeOptimizationState(c.initialOptimization);

    // The listener is attached after the starting state is in place, so the log holds only what
    // the row's action causes.
    RecordingListener listener;
    engine.addLoudnessListener(&listener);
    // The hold must be in force before the action, since a started worker may reach its first
    // progress report at once.
    runsHeld = true;
    c.action(engine);
    EXPECT_EQ(listener.log, c.expectedLog) << c.name;
    EXPECT_EQ(engine.getOptimizationState(), c.expectedState) << c.name;
    // The listener is removed before the hold is lifted, so it hears nothing of the results a
    // released run may still write. The hold in turn must end before the engine is destroyed,
    // because the destructor waits for the run.
    engine.removeLoudnessListener(&listener);
    runsHeld = false;
}

// A row gives a name, the starting state, the call, the expected announcements and the final
// state. Clearing reaches 0 only by way of 3: from 5 the run is stopped first, "opt 5->3", and
// then emptied, "opt 3->0", while from 3 the second step is enough. States 0 and 1 are left as
// they are, without an announcement. Starting works the same way round, through 3 and on to 4.
INSTANTIATE_TEST_SUITE_P(
    Transitions, OptimizationStateTable,
    ::testing::Values(
        StateCase{"clear in 3 empties and ends idle", 3, [](Loudness& e) { e.clearOptimization(); }, {"opt 3->0"}, 0},
        StateCase{"clear in 1 changes nothing", 1, [](Loudness& e) { e.clearOptimization(); }, {}, 1},
        StateCase{"clear in 0 changes nothing", 0, [](Loudness& e) { e.clearOptimization(); }, {}, 0},
        StateCase{"clear in 2 stops first", 2, [](Loudness& e) { e.clearOptimization(); }, {"opt 2->3", "opt 3->0"}, 0},
        StateCase{"clear in 4 waits first", 4, [](Loudness& e) { e.clearOptimization(); }, {"opt 4->3", "opt 3->0"}, 0},
        StateCase{"clear in 5 stops first", 5, [](Loudness& e) { e.clearOptimization(); }, {"opt 5->3", "opt 3->0"}, 0},
        StateCase{"start in 0", 0, startHeld, {"opt 0->3", "opt 3->4"}, 4},
        StateCase{"start in 3", 3, startHeld, {"opt 3->4"}, 4},
        StateCase{"wait outside 4 does nothing", 3, [](Loudness& e) { e.waitForOptimization(); }, {}, 3},
        StateCase{"wait in 0 does nothing", 0, [](Loudness& e) { e.waitForOptimization(); }, {}, 0},
        StateCase{"wait in 4 ends stopped", 4, [](Loudness& e) { e.waitForOptimization(); }, {"opt 4->3"}, 3},
        StateCase{"stop in 4", 4, [](Loudness& e) { e.stopOptimizing(); }, {"opt 4->3"}, 3},
        StateCase{"setting the same state is silent", 3, [](Loudness& e) { e.setOptimizationState(3); }, {}, 3}),
    ReadableRowName());

TEST_F(EngineTest, PlaybackStateIsAnnouncedOnlyWhenItChanges)
{
    Loudness engine;
    RecordingListener listener;
    engine.addLoudnessListener(&listener);
    // Seven calls give four announcements: the repeated 1 and the two repeated 2s change nothing
    // and are silent.
    for (int s : {1, 1, 2, 2, 2, 3, 1})
        engine.setPlaybackState(s);
    engine.PluginPlaybackState::setState(1); // through the base's setter: still the engine's
    EXPECT_EQ(listener.log, (std::vector<std::string>{"play 0->1", "play 1->2", "play 2->3", "play 3->1"}));
    EXPECT_FALSE(engine.isPlaying());
    engine.removeLoudnessListener(&listener);
}

TEST_F(EngineTest, StatesTakenOverFromAnotherEngineAreNotAnnounced)
{
    Loudness source, engine;
    source.changePlaybackState(2);
    source.changeOptimizationState(3);
    RecordingListener listener;
    engine.addLoudnessListener(&listener);
    // The second argument names the engine the state comes from. Both values differ from the 0
    // this engine starts with and a listener is attached, so the empty log shows that the hooks
    // were left out and not that nothing changed.
    engine.changePlaybackState(source.getPlaybackState(), &source);
    engine.changeOptimizationState(source.getOptimizationState(), &source);
    EXPECT_TRUE(listener.log.empty());
    EXPECT_EQ(engine.getPlaybackState(), 2);
    EXPECT_EQ(engine.getOptimizationState(), 3);
    engine.removeLoudnessListener(&listener);
}

TEST_F(EngineTest, StartOptimizingWithWaitReportsCancellation)
{
    Loudness engine;
    fillTimeline(engine);
    // With waiting switched on, the return value tells how the run ended: the callback's false
    // cancels it, and the call hands back false.
    EXPECT_FALSE(engine.startOptimizing(true, true, [](float) { return false; }));
    EXPECT_EQ(engine.getOptimizationState(), 4) << "a cancelled run writes nothing";
    // The state 4 left by the cancelled run does not block a new one; this run completes, returns
    // true and leaves its results in state 5.
    EXPECT_TRUE(engine.startOptimizing(true, false, [](float) { return true; }));
    EXPECT_EQ(engine.getOptimizationState(), 5);
    engine.stopOptimizing();
    EXPECT_EQ(engine.getOptimizationState(), 3);
}

TEST_F(EngineTest, ListenerExceptionLeavesTheNewStateInPlace)
{
    Loudness engine;
    struct Thrower : LoudnessListener
    {
        void playbackStateChanged(int, int) override { throw std::runtime_error("listener"); }
    } thrower;
    engine.addLoudnessListener(&thrower);
    // The state is stored before the listeners are called, so an exception from a hook reaches the
    // caller but does not undo the change to 2.
    EXPECT_THROW(engine.setPlaybackState(2), std::runtime_error);
    EXPECT_EQ(engine.getPlaybackState(), 2);
    engine.removeLoudnessListener(&thrower); // the read lock was released
}

TEST_F(EngineTest, ActivityIndicator)
{
    Loudness engine;
    EXPECT_EQ(engine.getActivityIndicator(0), 0);
    // Playback state 2 is combined with the optimisation state: with 2 the indicator is 1, with 5
    // it is 2. Offline processing forces 0 although neither state has changed.
    engine.changePlaybackState(2);
    engine.changeOptimizationState(2);
    EXPECT_EQ(engine.getActivityIndicator(0), 1);
    engine.changeOptimizationState(5);
    EXPECT_EQ(engine.getActivityIndicator(-1), 2);
    engine.setOfflineProcessing(true);
    EXPECT_EQ(engine.getActivityIndicator(0), 0);
    engine.setOfflineProcessing(false);
    engine.changePlaybackState(1);
    EXPECT_EQ(engine.getActivityIndicator(0), 0) << "not a --test run";
}

// ---- Processing state and FIFOs ---------------------------------------------------------------

TEST_F(EngineTest, SetupFifosPrefillsTheOutputDelay)
{
    Loudness engine;
    auto& state = LoudnessTestAccess::processState(engine);
    // setupFifos takes its sizes from this state and from the maximum block size, so they are
    // filled in first. Three inputs and two outputs differ on purpose: a mix-up of the two would
    // show in the row counts.
    state.numInputs = 3;
    state.numOutputs = 2;
    state.latency = 512;
    state.delay = 512;
    LoudnessTestAccess::setMaxBlockSize(engine, 256);
    LoudnessTestAccess::setupFifos(engine, 480, 48000.0);

    EXPECT_EQ(state.inputFifo->getNumRows(), 3);
    EXPECT_EQ(state.sidechainFifo->getNumRows(), 3);
    EXPECT_EQ(state.inputFifo->getHop(), 480);
    // Room is reserved for 256 + 512 = 768 samples on the input side and 480 + 256 + 512 = 1248 on
    // the output side, so a row can fill up to that without reallocating.
    EXPECT_GE(state.inputFifo->getRow(0).samples.capacity(), (size_t) (256 + 512));
    EXPECT_GE(state.outputFifo->getRow(0).samples.capacity(), (size_t) (480 + 256 + 512));
    ASSERT_EQ(state.outputFifo->getNumRows(), 2);
    ASSERT_EQ(state.outputFifoDouble->getNumRows(), 2);
    for (int row = 0; row < 2; ++row)
    {
        const auto& r = state.outputFifo->getRow(row);
        // The delay of 512 samples is already in each output row as silence, so 512 samples can be
        // read before any have been processed. The row records them as a single run with position
        // -1, and the double-precision FIFO holds the same amount.
        ASSERT_EQ(r.samples.size(), 512u);
        EXPECT_TRUE(std::all_of(r.samples.begin(), r.samples.end(), [](float s) { return s == 0.0f; }));
        ASSERT_EQ(r.runs.size(), 1u);
        EXPECT_EQ(r.runs[0].position, -1);
        EXPECT_EQ(r.runs[0].count, 512);
        EXPECT_EQ(r.total, 512.0f);
        EXPECT_EQ(state.outputFifoDouble->available(row), 512);
    }

    // Hop 0 keeps the current hop.
    LoudnessTestAccess::setupFifos(engine, 0, 48000.0);
    EXPECT_EQ(state.outputFifo->getHop(), 480);
}

TEST_F(EngineTest, RefreshingTheProcessStateSizesThePerChannelRows)
{
    Loudness engine;
    engine.refreshProcessState();
    EXPECT_TRUE(engine.sourceRanges.empty()) << "no channels yet: nothing to refresh";

    // Only the input count is set, with no call to prepare: the refresh alone must size the
    // ranges, the centres and the per-channel rows to 4.
    LoudnessTestAccess::processState(engine).numInputs = 4;
    engine.refreshProcessState();
    EXPECT_EQ(engine.sourceRanges.size(), 4u);
    EXPECT_EQ(engine.distributionCentres.size(), 4u);
    EXPECT_EQ(LoudnessTestAccess::processState(engine).perChannel.size(), 4u);
    // The last channel is checked, which shows that the default range was written to the newly
    // added rows and not just to the first.
    EXPECT_EQ(engine.sourceRanges[3][11], (std::pair<float, float>{-160.0f, 40.0f}));
    EXPECT_EQ(engine.getInputChannelCountFor(0), 4);
    EXPECT_EQ(engine.getInputChannelCountFor(5), 1) << "linked types have one channel";
    EXPECT_EQ(engine.getInputChannelCountFor(13), 4);
}
} // namespace
