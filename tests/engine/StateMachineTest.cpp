/*
 * Exercises three small state holders. The first part drives a state machine through real and
 * repeated changes and compares what its listeners logged. The second part writes plain integer
 * states and checks which ones count as playing. The last part runs a table of setters on one
 * shared object, where row order matters, then grows and shrinks its per-channel range tables. The
 * probe structs add nothing to their bases, so the results are those of the bases alone.
 */
#include "qel_common/state/PluginPlaybackState.h"
#include "qel_common/state/StateMachine.h"
#include "qel_loudness/engine/LoudnessOptimizationState.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
enum class FadeState
{
    steady = 0,
    fadingIn = 1,
    fadingOut = 2
};

// Keeps each notification as an (old, new) pair and also asks the machine for its state during the
// callback. It neither registers nor removes itself, so the test decides how often it listens. It
// holds a reference, so the machine must be declared before it.
struct TransitionRecorder : StateMachine<FadeState>::StateMachineListener
{
    explicit TransitionRecorder(StateMachine<FadeState>& m) : machine(m) {}
    void stateChanged(FadeState oldState, FadeState newState) override
    {
        calls.emplace_back(oldState, newState);
        seenInHook.push_back(machine.getState());
    }
    StateMachine<FadeState>& machine;
    std::vector<std::pair<FadeState, FadeState>> calls;
    std::vector<FadeState> seenInHook;
};

TEST(StateMachine, NotifiesRealChangesOnlyAndResetReturnsToZero)
{
    StateMachine<FadeState> machine;
    TransitionRecorder a(machine), b(machine);
    machine.addStateListener(&a);
    machine.addStateListener(&b);

    EXPECT_EQ(machine.getState(), FadeState::steady);
    // Setting the state already held returns false and reaches no listener. Of the six calls here,
    // three change the state: to fadingIn, to fadingOut and back to steady by the reset.
    EXPECT_FALSE(machine.setState(FadeState::steady));
    EXPECT_TRUE(machine.setState(FadeState::fadingIn));
    EXPECT_FALSE(machine.setState(FadeState::fadingIn));
    EXPECT_TRUE(machine.setState(FadeState::fadingOut));
    EXPECT_TRUE(machine.resetState());
    EXPECT_FALSE(machine.resetState());

    // The reset appears as an ordinary change in the last pair, with the state it left as the old
    // value. The second reset adds nothing.
    const std::vector<std::pair<FadeState, FadeState>> expected{{FadeState::steady, FadeState::fadingIn},
                                                                {FadeState::fadingIn, FadeState::fadingOut},
                                                                {FadeState::fadingOut, FadeState::steady}};
    EXPECT_EQ(a.calls, expected);
    EXPECT_EQ(b.calls, expected);
    // The new state is stored before the listeners hear of it.
    EXPECT_EQ(a.seenInHook, (std::vector<FadeState>{FadeState::fadingIn, FadeState::fadingOut, FadeState::steady}));
}

TEST(StateMachine, DuplicateListenersHearTwiceAndLeaveTogether)
{
    StateMachine<FadeState> machine;
    TransitionRecorder a(machine), stranger(machine);
    machine.addStateListener(&a);
    machine.addStateListener(&a);
    machine.setState(FadeState::fadingIn);
    // One change yields two entries because the same pointer was added twice; registration does
    // not filter duplicates.
    EXPECT_EQ(a.calls.size(), 2u);

    // Removing a listener that was never added leaves the others in place. The next line removes
    // both registrations of the recorder in one call; if one remained, the following change would
    // bring the count to 3.
    machine.removeStateListener(&stranger);
    machine.removeStateListener(&a);
    machine.setState(FadeState::fadingOut);
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_TRUE(stranger.calls.empty());
}

struct PlaybackProbe : PluginPlaybackState
{};

TEST(PluginPlaybackState, PlayingMeansStateTwoOrThree)
{
    PlaybackProbe p;
    // States 2 and 3 both count as playing, while the narrower check holds for 3 alone, so state 3
    // satisfies both.
    const struct
    {
        int state;
        bool playing, state3;
    } rows[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, true, true}};
    for (const auto& r : rows)
    {
        p.setState(r.state);
        EXPECT_EQ(p.getState(), r.state);
        EXPECT_EQ(p.isPlaying(), r.playing) << "state " << r.state;
        EXPECT_EQ(p.isState3(), r.state3) << "state " << r.state;
    }
}

struct OptimizationProbe : LoudnessOptimizationState
{};

TEST(LoudnessOptimizationState, BaseSettersStoreTheirFixedStates)
{
    // One object passes through all rows, and each expected state differs from the one before it,
    // so a setter that did nothing would fail. Keep that property when adding or reordering rows.
    OptimizationProbe s;
    EXPECT_EQ(s.getState(), 0);
    const struct
    {
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*op)(LoudnessOptimizationState&);
        int expected;
        const char* name;
    } rows[] = {
        {[](LoudnessOptimizationState& x) { x.setReserved(); }, 1, "setReserved"},
        {[](LoudnessOptimizationState& x) { x.setAnalyzing(); }, 2, "setAnalyzing"},
        {[](LoudnessOptimizationState& x) { x.setStopped(); }, 3, "setStopped"},
        {[](LoudnessOptimizationState& x) { x.startOptimizing(); }, 4, "startOptimizing"},
        {[](LoudnessOptimizationState& x) { x.setResultsWritten(); }, 5, "setResultsWritten"},
        {[](LoudnessOptimizationState& x) { x.waitForOptimization(); }, 3, "waitForOptimization"},
        {[](LoudnessOptimizationState& x) { x.clearOptimization(); }, 0, "clearOptimization"},
        {[](LoudnessOptimizationState& x) { x.setState(4); }, 4, "setState"},
        {[](LoudnessOptimizationState& x) { x.stopOptimizing(); }, 3, "stopOptimizing"},
        {[](LoudnessOptimizationState& x) { x.setIdle(); }, 0, "setIdle"},
    };
    for (const auto& r : rows)
    {
        r.op(s);
        EXPECT_EQ(s.getState(), r.expected) << r.name;
    }
}

TEST(LoudnessOptimizationState, NewRangeRowsReadTheFullRange)
{
    OptimizationProbe s;
    s.resize(2);
    // This entry is set before the table grows, so the later check can tell kept rows from rows
    // that were filled again.
    s.sourceRanges[1][5] = {-20.0f, -10.0f};
    s.resize(4);
    ASSERT_EQ(s.sourceRanges.size(), 4u);
    ASSERT_EQ(s.distributionRanges.size(), 4u);
    ASSERT_EQ(s.distributionCentres.size(), 4u);
    EXPECT_EQ(s.sourceRanges[1][5], (std::pair<float, float>{-20.0f, -10.0f})) << "existing rows are kept";
    // Growing from 2 to 4 adds rows 2 and 3. Each of their twelve entries must start at the full
    // range, not at the zero pair that a value-initialised pair would give.
    for (int ch = 2; ch < 4; ++ch)
        for (int t = 0; t < 12; ++t)
        {
            EXPECT_EQ(s.sourceRanges[(size_t) ch][(size_t) t], (std::pair<float, float>{-160.0f, 40.0f}));
            EXPECT_EQ(s.distributionCentres[(size_t) ch][(size_t) t], (std::pair<float, float>{-160.0f, 40.0f}));
        }
    s.resize(1);
    EXPECT_EQ(s.distributionRanges.size(), 1u);
    // A negative channel count acts as zero and empties the table; converted to an unsigned size
    // unchecked, it would be huge.
    s.resize(-3);
    EXPECT_TRUE(s.sourceRanges.empty());
}
} // namespace
