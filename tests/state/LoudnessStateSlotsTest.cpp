/*
 * Tests the three parameter slots A, B and C: storing and recalling them, switching between them,
 * and their form in the saved tree. Switching first puts the current parameters into the active
 * slot and then recalls the chosen one, so the engine, the active index and two slots change
 * together. Saving likewise refreshes the active slot before it writes. The last test damages a
 * saved tree in several ways and checks what a new LoudnessStateSlots makes of each.
 */
#include "state/StateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

struct Slots : ::testing::Test
{
    // Has a side effect beyond the returned tree: writeStateSlots also stores the engine's current
    // parameters in the active slot.
    juce::ValueTree savedTree()
    {
        juce::ValueTree tree("QELPrismeter");
        a.slots.writeStateSlots(tree, a.engine, a.processor);
        return tree;
    }

    AttachedEngine a;
};

// Goes through one slot's life: stored while another is active, switched to, then refused as a
// target because it is already active.
TEST_F(Slots, StoreRecallAndSwitching)
{
    a.engine.setFloat(F::bucketSize, 7.0f, true);
    a.engine.setInt(I::fftWindowSize, 3, true);
    a.engine.setBool(B::barMode, true, true);
    // Storing fills B but does not activate it; A stays active until switchToSlot below.
    a.slots.storeStateSlot(SLOT_B, a.engine, a.processor);
    const auto& b = a.slots.getSlot(SLOT_B);
    EXPECT_TRUE(b.hasState);
    EXPECT_EQ(b.floats[F::bucketSize], 7.0f);
    EXPECT_EQ(b.ints[I::fftWindowSize], 3);
    EXPECT_TRUE(b.bools[B::barMode]);
    // Unregistered parameters and the readouts stay zero.
    a.engine.setFloat(F::limiterCeiling, -1.0f, true);
    a.engine.setFloat(F::gainReduction, -6.0f, true);
    a.slots.storeStateSlot(SLOT_B, a.engine, a.processor);
    EXPECT_EQ(a.slots.getSlot(SLOT_B).floats[F::limiterCeiling], 0.0f);
    EXPECT_EQ(a.slots.getSlot(SLOT_B).floats[F::gainReduction], 0.0f);

    // Switching keeps the current parameters in the active slot and recalls the chosen one as
    // ordinary, undoable changes.
    struct Undoable : PluginParamsListener
    {
        void floatParamChanged(int, float, float, bool noUndo) override { allUndoable = allUndoable && !noUndo; }
        bool allUndoable = true;
    } undoable;
    // The engine now holds 2 and slot B holds 7. After the switch the engine has to show 7 and
    // slot A the 2.
    a.engine.setFloat(F::bucketSize, 2.0f, true);
    a.engine.addListener(&undoable);
    EXPECT_TRUE(a.slots.switchToSlot(SLOT_B, a.engine, a.processor));
    a.engine.removeListener(&undoable);
    EXPECT_TRUE(undoable.allUndoable);
    EXPECT_EQ(a.slots.getActiveState(), SLOT_B);
    EXPECT_EQ(a.engine.getFloat(F::bucketSize), 7.0f);
    EXPECT_EQ(a.engine.getFloat(F::gainReduction), -6.0f); // never recalled
    EXPECT_EQ(a.slots.getSlot(SLOT_A).floats[F::bucketSize], 2.0f);
    EXPECT_FALSE(a.slots.switchToSlot(SLOT_B, a.engine, a.processor)); // the active one
    EXPECT_FALSE(a.slots.switchToSlot(3, a.engine, a.processor));
    EXPECT_FALSE(a.slots.switchToSlot(-1, a.engine, a.processor));

    // An empty slot recalls nothing.
    a.engine.setFloat(F::bucketSize, 5.0f, true);
    // Slot C was never stored, so the recall has to leave the 5 in place instead of applying the
    // slot's zeros.
    a.slots.recallStateSlot(SLOT_C, a.engine, a.processor);
    EXPECT_EQ(a.engine.getFloat(F::bucketSize), 5.0f);
}

// Makes C active with 11 in the engine, so that both effects show: all three slots take the
// current parameters, and the active index returns to A.
TEST_F(Slots, AResetFillsAllThreeAndActivatesA)
{
    a.slots.storeStateSlot(SLOT_C, a.engine, a.processor);
    ASSERT_TRUE(a.slots.switchToSlot(SLOT_C, a.engine, a.processor));
    a.engine.setFloat(F::bucketSize, 11.0f, true);
    a.slots.resetFinished(a.engine, a.processor);
    EXPECT_EQ(a.slots.getActiveState(), SLOT_A);
    for (int s = 0; s < LoudnessStateSlots::numSlots; ++s)
    {
        EXPECT_TRUE(a.slots.getSlot(s).hasState);
        EXPECT_EQ(a.slots.getSlot(s).floats[F::bucketSize], 11.0f);
    }
}

// Checks the written child node in detail, then restores from damaged copies of it.
TEST_F(Slots, TheTreeFormAndItsDamagedVariants)
{
    a.engine.setFloat(F::bucketSize, 3.0f, true);
    // Slot A is stored with 3 and the engine then moved to 4; finding 4 after the save shows that
    // saving refreshed the active slot.
    a.slots.storeStateSlot(SLOT_A, a.engine, a.processor);
    a.engine.setFloat(F::bucketSize, 4.0f, true);
    auto tree = savedTree(); // refreshes the active slot A from the store
    EXPECT_EQ(a.slots.getSlot(SLOT_A).floats[F::bucketSize], 4.0f);

    const auto node = tree.getChildWithName("ABSlotsStringIDs");
    ASSERT_TRUE(node.isValid());
    EXPECT_EQ(tree.indexOf(node), tree.getNumChildren() - 1);
    EXPECT_EQ(static_cast<int>(node["activeSlot"]), SLOT_A);
    ASSERT_EQ(node.getNumChildren(), 3);
    const auto slotA = node.getChild(0);
    EXPECT_EQ(slotA.getType().toString(), "ABSlot");
    EXPECT_EQ(static_cast<int>(slotA["slot"]), 0);
    EXPECT_TRUE(static_cast<bool>(slotA["hasState"]));
    // Slot properties are the parameter key with a prefix for its kind: f_, i_ or b_.
    EXPECT_EQ(static_cast<double>(slotA["f_bucketSize"]), 4.0);
    EXPECT_TRUE(slotA.hasProperty("i_fftWindowSize"));
    EXPECT_TRUE(slotA.hasProperty("b_barMode"));
    EXPECT_FALSE(slotA.hasProperty("f_gainReduction"));
    EXPECT_FALSE(slotA.hasProperty("f_limiterCeiling"));
    // The two are slot and hasState; the others are the registered parameters, 81 in all. An empty
    // slot writes just those two.
    EXPECT_EQ(slotA.getNumProperties(), 2 + 37 + 15 + 27);
    EXPECT_FALSE(static_cast<bool>(node.getChild(1)["hasState"]));
    EXPECT_EQ(node.getChild(1).getNumProperties(), 2);

    // Saving twice replaces the child rather than adding one.
    a.slots.writeStateSlots(tree, a.engine, a.processor);
    EXPECT_EQ(tree.getNumChildren(), 1);

    struct Case
    {
        const char* name;
        // Receives the slots node, not the whole tree. A ValueTree is a handle to shared data, so
        // edits made through it reach the tree that is read afterwards.
        std::function<void(juce::ValueTree&)> damage;
        int expectedActive;
        std::array<bool, 3> expectedState;
        // Is 0 when slot A ends up empty, and also when it has state but its bucketSize key is
        // missing.
        float expectedBucketA;
    };
    // An active index out of range or not a number falls back to A, while 2 is accepted although C
    // is empty. A slot node whose number is 3 or absent is dropped; a missing number does not
    // count as 0.
    const Case cases[] = {
        {"as written", [](juce::ValueTree&) {}, SLOT_A, {true, false, false}, 4.0f},
        {"active 7",
         [](juce::ValueTree& n) { n.setProperty("activeSlot", 7, nullptr); },
         SLOT_A,
         {true, false, false},
         4.0f},
        {"active 2",
         [](juce::ValueTree& n) { n.setProperty("activeSlot", "2", nullptr); },
         SLOT_C,
         {true, false, false},
         4.0f},
        {"active text",
         [](juce::ValueTree& n) { n.setProperty("activeSlot", "x", nullptr); },
         SLOT_A,
         {true, false, false},
         4.0f},
        {"slot 3",
         [](juce::ValueTree& n) { n.getChild(0).setProperty("slot", 3, nullptr); },
         SLOT_A,
         {false, false, false},
         0.0f},
        {"slot absent",
         [](juce::ValueTree& n) { n.getChild(0).removeProperty("slot", nullptr); },
         SLOT_A,
         {false, false, false},
         0.0f},
        {"hasState false",
         [](juce::ValueTree& n) { n.getChild(0).setProperty("hasState", false, nullptr); },
         SLOT_A,
         {false, false, false},
         0.0f},
        {"key missing",
         [](juce::ValueTree& n) { n.getChild(0).removeProperty("f_bucketSize", nullptr); },
         SLOT_A,
         {true, false, false},
         0.0f},
        {"moved to C",
         [](juce::ValueTree& n) { n.getChild(0).setProperty("slot", 2, nullptr); },
         SLOT_A,
         {false, false, true},
         0.0f},
        {"node renamed",
         [](juce::ValueTree& n) {
             // Rebuilds the first slot node under another type name with the same properties. It
             // is still restored, so slots are recognised by their slot property and not by their
             // node type.
             auto renamed = n.getChild(0).createCopy();
             juce::ValueTree other("Other");
             other.copyPropertiesFrom(renamed, nullptr);
             n.removeChild(0, nullptr);
             n.addChild(other, 0, nullptr);
         },
         SLOT_A,
         {true, false, false},
         4.0f},
    };
    for (const auto& c : cases)
    {
        // A deep copy, so the damage of one case does not reach the next.
        auto copy = tree.createCopy();
        auto slotsNode = copy.getChildWithName("ABSlotsStringIDs");
        c.damage(slotsNode);
        LoudnessStateSlots restored;
        restored.storeStateSlot(SLOT_B, a.engine, a.processor); // to be cleared by the read
        restored.readStateSlots(copy, a.processor);
        EXPECT_EQ(restored.getActiveState(), c.expectedActive) << c.name;
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(restored.getSlot(s).hasState, c.expectedState[(size_t) s]) << c.name << " slot " << s;
        EXPECT_EQ(restored.getSlot(SLOT_A).floats[F::bucketSize], c.expectedBucketA) << c.name;
    }

    // A tree without the child leaves the slots and the active index alone.
    LoudnessStateSlots untouched;
    // B is stored before switching to it, so that both the active index and its state differ from
    // those of a new object and a reset by the read would show.
    untouched.storeStateSlot(SLOT_B, a.engine, a.processor);
    untouched.switchToSlot(SLOT_B, a.engine, a.processor);
    untouched.readStateSlots(juce::ValueTree("QELPrismeter"), a.processor);
    EXPECT_EQ(untouched.getActiveState(), SLOT_B);
    EXPECT_TRUE(untouched.getSlot(SLOT_B).hasState);
}
} // namespace
