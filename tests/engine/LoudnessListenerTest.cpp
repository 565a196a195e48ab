/*
 * Checks how a listener list delivers calls and how it behaves while a call is running. The list
 * works on the addresses it is given, and call hands each entry in turn to a function that picks
 * the hook. Small listeners record what reaches them, so the tests can compare order, duplicates
 * and removal. The last test covers locking, including a hook that throws.
 */
#include "qel_loudness/engine/LoudnessListener.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace
{
// Listeners in a test append to one shared log, so it shows the order of calls across them. The
// log is held by reference and must outlive them.
struct Tagged : LoudnessListener
{
    Tagged(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
    void refreshRequested() override { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(LoudnessListenerList, CallsInInsertionOrderWithDuplicates)
{
    std::vector<std::string> log;
    Tagged a(log, "a"), b(log, "b"), c(log, "c");
    LoudnessListenerList list;
    // b goes in before a, so that insertion order differs from name order.
    list.add(&b);
    list.add(&a);
    list.add(&b);
    list.add(&c);
    list.call([](LoudnessListener& l) { l.refreshRequested(); });
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "b", "c"}));

    log.clear();
    list.remove(&b); // one call removes both entries
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(list.contains(&b));
    list.call([](LoudnessListener& l) { l.refreshRequested(); });
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));

    Tagged stranger(log, "x");
    // Removing a listener that was never added leaves the list as it was.
    list.remove(&stranger);
    EXPECT_EQ(list.size(), 2u);
}

TEST(LoudnessListenerList, DefaultHooksDoNothing)
{
    // A plain instance compiles only while no hook is pure virtual.
    LoudnessListener plain;
    LoudnessListenerList list;
    list.add(&plain);
    list.call([](LoudnessListener& l) {
        l.aboutToReset(true, true, true);
        l.resetFinished(true, true, true);
        l.channelLayoutChanged(juce::AudioChannelSet::stereo());
        l.channelLayoutChanged(std::nullopt);
        l.latencyChanged(512);
        l.refreshRequested();
        l.rebuildRequested();
        l.prepared(2, 2, true, 48000.0);
        l.optimizationStateChanged(0, 3);
        l.playbackStateChanged(1, 2);
    });
    EXPECT_EQ(list.size(), 1u);
}

// A hook runs under the shared lock: reading the list from a hook works, and an exception
// releases the lock so the list can still be changed afterwards.
TEST(LoudnessListenerList, HooksRunUnderTheSharedLock)
{
    LoudnessListenerList list;
    // Holds the list it is registered in, so refreshRequested reads that list while call is still
    // going through it.
    struct Reader : LoudnessListener
    {
        explicit Reader(LoudnessListenerList& l) : list(l) {}
        void refreshRequested() override { sizeSeen = list.size(); }
        void rebuildRequested() override { throw std::runtime_error("listener failed"); }
        LoudnessListenerList& list;
        size_t sizeSeen = 0;
    } reader(list);
    list.add(&reader);

    list.call([](LoudnessListener& l) { l.refreshRequested(); });
    EXPECT_EQ(reader.sizeSeen, 1u);

    EXPECT_THROW(list.call([](LoudnessListener& l) { l.rebuildRequested(); }), std::runtime_error);
    list.remove(&reader); // would hang if the throw had left the shared lock held
    EXPECT_EQ(list.size(), 0u);
}
} // namespace
