/*
 * Checks how an interface manager hands its block of pointers to observers and which hooks it
 * calls on the way. The recording manager and observers write to one shared log, so each test can
 * compare the exact order of calls across both sides. The tests add, broadcast to and remove
 * observers, clearing the log between steps so that each comparison covers one step, and the last
 * ones cover a manager's destruction and an observer built with a null engine.
 */
#include <gtest/gtest.h>

#include "qel_loudness/engine/LoudnessInterfaceManager.h"

#include <string>
#include <vector>

namespace
{
// Plain addresses that stand for the parts; the registry never dereferences them.
template <typename T>
T* fake(std::uintptr_t address)
{
    return reinterpret_cast<T*>(address);
}

// Shared by reference between the manager and its observers, so it has to outlive them; the tests
// declare it first, which destroys it last.
struct Log
{
    std::vector<std::string> entries;
    void add(const std::string& entry) { entries.push_back(entry); }
};

struct RecordingObserver : LoudnessInterfaceObserver
{
    RecordingObserver(Log& logToUse, std::string tagToUse)
        : LoudnessInterfaceObserver("RecordingObserver"), log(logToUse), tag(std::move(tagToUse))
    {}
    void interfacesChanging() override { log.add(tag + ":changing"); }
    void interfacesChanged() override { log.add(tag + ":changed"); }
    void managerAttached(LoudnessInterfaceManager*) override { log.add(tag + ":attached"); }
    void managerDetached(LoudnessInterfaceManager*) override { log.add(tag + ":detached"); }
    Log& log;
    std::string tag;
};

struct RecordingManager : LoudnessInterfaceManager
{
    // Only the processor (0x30) and the audio file (0x40) are set; the null arguments let the
    // tests check that missing parts reach an observer as null.
    explicit RecordingManager(Log& logToUse)
        : LoudnessInterfaceManager(nullptr, fake<LoudnessAudioProcessor>(0x30), fake<LoudnessAudioFile>(0x40), nullptr),
          log(logToUse)
    {}
    void observerAdded(LoudnessInterfaceObserver*) override { log.add("manager:added"); }
    void observerRemoved(LoudnessInterfaceObserver*) override { log.add("manager:removed"); }
    Log& log;
};

// Compares addresses only. Observer and manager both convert to this base, so either can be
// passed.
bool sameBlock(const LoudnessInterfaces<true, true, true, false>& a,
               const LoudnessInterfaces<true, true, true, false>& b)
{
    return a.engine == b.engine && a.lookAndFeelManager == b.lookAndFeelManager && a.processor == b.processor
           && a.audioFile == b.audioFile && a.editor == b.editor && a.guiStandard == b.guiStandard
           && a.guiComponents == b.guiComponents && a.guiRanges == b.guiRanges;
}
} // namespace

TEST(LoudnessInterfaceManager, AddFillsTheObserverBeforeItJoinsAndRemoveCallsBothHooks)
{
    Log log;
    RecordingManager manager(log);
    RecordingObserver observer(log, "a");
    EXPECT_EQ(observer.processor, nullptr);

    manager.addObserver(&observer);
    // The pointers are announced and filled in before the attach hook, and the manager's own hook
    // comes last.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"a:changing", "a:changed", "a:attached", "manager:added"}));
    EXPECT_TRUE(sameBlock(observer, manager));
    EXPECT_EQ(observer.processor, fake<LoudnessAudioProcessor>(0x30));
    EXPECT_EQ(observer.editor, nullptr) << "a manager without an editor hands out no editor";
    EXPECT_EQ(observer.guiStandard, nullptr);
    EXPECT_EQ(observer.guiComponents, nullptr);
    EXPECT_EQ(observer.guiRanges, nullptr);

    log.entries.clear();
    manager.removeObserver(&observer);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"manager:removed", "a:detached"}));
    EXPECT_EQ(manager.getNumObservers(), 0u);
    EXPECT_EQ(observer.processor, fake<LoudnessAudioProcessor>(0x30)) << "the copy is left as it was";

    // Removing an observer that is not registered runs both hooks and changes nothing else.
    log.entries.clear();
    manager.removeObserver(&observer);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"manager:removed", "a:detached"}));
}

TEST(LoudnessInterfaceManager, BroadcastReachesObserversInOrderAndTwiceAddedOnesTwice)
{
    Log log;
    RecordingManager manager(log);
    RecordingObserver a(log, "a"), b(log, "b");
    manager.addObserver(&a);
    manager.addObserver(&b);
    manager.addObserver(&a);
    EXPECT_EQ(manager.getNumObservers(), 3u);

    log.entries.clear();
    manager.setInterfaces(nullptr, fake<LoudnessAudioProcessor>(0x31), nullptr, nullptr);
    // The registrations are a, b, a, so one broadcast gives three changing/changed pairs, six
    // entries. Each observer's pair completes before the next observer is called.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"a:changing", "a:changed", "b:changing", "b:changed", "a:changing",
                                                     "a:changed"}));
    EXPECT_TRUE(sameBlock(a, manager));
    EXPECT_TRUE(sameBlock(b, manager));
    EXPECT_EQ(b.processor, fake<LoudnessAudioProcessor>(0x31));
    // The audio file was 0x40 before: a null argument overwrites the old pointer instead of
    // keeping it.
    EXPECT_EQ(b.audioFile, nullptr);

    // One removal takes every entry of an observer.
    manager.removeObserver(&a);
    // Three entries less the two of a leave one.
    EXPECT_EQ(manager.getNumObservers(), 1u);
    EXPECT_FALSE(manager.hasObserver(&a));
    EXPECT_TRUE(manager.hasObserver(&b));
    log.entries.clear();
    manager.setInterfaces(nullptr, nullptr, nullptr, nullptr);
    // Setting everything to null is still broadcast, and a, now removed, hears nothing.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"b:changing", "b:changed"}));
    manager.removeObserver(&b);
}

TEST(LoudnessInterfaceManager, DestroyingAManagerCallsNoObserverHook)
{
    Log log;
    RecordingObserver observer(log, "a");
    {
        RecordingManager manager(log);
        manager.addObserver(&observer);
        // Drops the entries made by adding, so whatever is logged from here on comes from the
        // manager's destruction at the end of this scope.
        log.entries.clear();
    }
    // The recording manager's overrides no longer apply once the base destructor runs, so only
    // observer hooks could show up here.
    EXPECT_TRUE(log.entries.empty());
}

TEST(LoudnessInterfaceManager, ObserverBuiltWithoutEngineHasNoLookAndFeelManager)
{
    LoudnessInterfaceObserver observer(nullptr, "Plain");
    EXPECT_EQ(observer.engine, nullptr);
    EXPECT_EQ(observer.lookAndFeelManager, nullptr);
    // Compares the characters, since the name is a C string and a plain equality check would
    // compare addresses.
    EXPECT_STREQ(observer.name, "Plain");
}
