/*
 * Drives one refresh object through its public calls: marks set bits in separate float, int and
 * bool sets and run a callback, and a pull hands the set bits out in order and clears them. The
 * tests cover index bounds, marks from several threads at once, the lock held around the callback,
 * and a discard request that is taken separately from the sets. Each test builds its own object,
 * so no marks carry over between them.
 */
#include "qel_loudness/editor/LoudnessControlRefresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using RefreshKind = LoudnessControlRefresh::Kind;
using Pulled = std::vector<std::pair<RefreshKind, int>>;

// Pulling is destructive: a second call returns just what was marked since the first. The vector
// keeps the order in which the callback was called, which the tests compare as well as the
// content.
Pulled pullAll(LoudnessControlRefresh& refresh)
{
    Pulled pulled;
    refresh.pullDirty([&](RefreshKind kind, int index) { pulled.emplace_back(kind, index); });
    return pulled;
}
} // namespace

TEST(LoudnessControlRefresh, PullHandsOutEveryMarkedBitOnceInKindAndIndexOrder)
{
    LoudnessControlRefresh refresh;
    int calls = 0;
    const auto count = [&] { ++calls; };
    refresh.markDirty(RefreshKind::boolParam, 3, count);
    refresh.markDirty(RefreshKind::floatParam, LoudnessControlRefresh::numFloats - 1, count);
    refresh.markDirty(RefreshKind::intParam, 0, count);
    refresh.markDirty(RefreshKind::floatParam, 2, count);
    refresh.markDirty(RefreshKind::floatParam, 2, count); // twice: one bit
    // Five marks set four bits, because index 2 was marked twice. The callback runs per accepted
    // mark, not per newly set bit.
    EXPECT_EQ(calls, 5) << "every valid mark asks for a refresh";
    EXPECT_TRUE(refresh.isDirty(RefreshKind::floatParam, 2));
    EXPECT_FALSE(refresh.isDirty(RefreshKind::intParam, 2)) << "the kinds are separate sets";

    const Pulled expected{{RefreshKind::floatParam, 2},
                          {RefreshKind::floatParam, LoudnessControlRefresh::numFloats - 1},
                          {RefreshKind::intParam, 0},
                          {RefreshKind::boolParam, 3}};
    EXPECT_EQ(pullAll(refresh), expected);
    EXPECT_TRUE(pullAll(refresh).empty()) << "a pull clears the sets";
    EXPECT_FALSE(refresh.isDirty(RefreshKind::floatParam, 2));
}

TEST(LoudnessControlRefresh, IndexOutsideItsKindMarksNothingAndAsksForNothing)
{
    LoudnessControlRefresh refresh;
    int calls = 0;
    // -1 and the three counts are the nearest invalid indices on either side; 1 << 20 is far
    // beyond them.
    const std::pair<RefreshKind, int> outside[] = {{RefreshKind::floatParam, -1},
                                                   {RefreshKind::floatParam, LoudnessControlRefresh::numFloats},
                                                   {RefreshKind::intParam, LoudnessControlRefresh::numInts},
                                                   {RefreshKind::boolParam, LoudnessControlRefresh::numBools},
                                                   {RefreshKind::boolParam, 1 << 20}};
    for (const auto& [kind, index] : outside)
    {
        refresh.markDirty(kind, index, [&] { ++calls; });
        EXPECT_FALSE(refresh.isDirty(kind, index)) << index;
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(pullAll(refresh).empty());
}

TEST(LoudnessControlRefresh, MarksFromManyThreadsAreAllPulled)
{
    LoudnessControlRefresh refresh;
    constexpr int threads = 4;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&refresh, t] {
            // Thread t takes t, t + 4, t + 8 and so on, so each index is marked by exactly one
            // thread and a lost mark shows up as a missing entry.
            for (int i = t; i < LoudnessControlRefresh::numInts; i += threads)
                refresh.markDirty(RefreshKind::intParam, i, [] {});
        });
    for (auto& worker : workers)
        worker.join();
    const auto pulled = pullAll(refresh);
    ASSERT_EQ(static_cast<int>(pulled.size()), LoudnessControlRefresh::numInts);
    for (int i = 0; i < LoudnessControlRefresh::numInts; ++i)
        EXPECT_EQ(pulled[static_cast<size_t>(i)], std::make_pair(RefreshKind::intParam, i));
}

// The lock order of the refresh path depends on onMarked running inside the dirty lock: a reader
// of the sets on another thread waits until onMarked has returned.
TEST(LoudnessControlRefresh, OnMarkedRunsUnderTheDirtyLock)
{
    LoudnessControlRefresh refresh;
    std::atomic<bool> readerDone{false};
    std::thread reader;
    bool doneWhileMarking = true;
    refresh.markDirty(RefreshKind::boolParam, 1, [&] {
        reader = std::thread([&] {
            (void) refresh.isDirty(RefreshKind::boolParam, 1);
            readerDone.store(true);
        });
        // Gives the reader time to reach the lock. Without the lock it would finish in this pause
        // and the flag would read true.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        doneWhileMarking = readerDone.load();
    });
    // The join has to wait until markDirty has returned: inside the callback it would deadlock, as
    // the reader is waiting for the lock held there.
    reader.join();
    EXPECT_FALSE(doneWhileMarking);
    EXPECT_TRUE(readerDone.load());
}

TEST(LoudnessControlRefresh, DiscardRequestIsTakenOnce)
{
    LoudnessControlRefresh refresh;
    EXPECT_FALSE(refresh.takeDiscardRequest());
    refresh.requestDiscard();
    std::thread other([&] { refresh.requestDiscard(); });
    other.join();
    EXPECT_TRUE(refresh.takeDiscardRequest());
    EXPECT_FALSE(refresh.takeDiscardRequest()) << "two requests before a take are one";
}
