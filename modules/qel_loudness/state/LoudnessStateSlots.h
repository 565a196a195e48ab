#pragma once

#include "qel_common/params/PluginParamIndices.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

class PluginParams;
class PluginAudioParameterState;

// The A/B comparison slots: three complete parameter sets and the index of the active one.
enum LoudnessStateSlotIndex : int
{
    SLOT_A = 0,
    SLOT_B = 1,
    SLOT_C = 2
};

// The processor's three A/B slots. Only parameters that the host bridge registered take part
// (floats 101 "gainReduction" and 196 "gainChangeWrite", which are readouts, never do). The
// slots are saved in the state tree as the child "ABSlotsStringIDs" with one "ABSlot" node per
// slot; the values there are "f_", "i_" or "b_" followed by the parameter's key.
//
// [message thread] No lock of its own: store, recall and switching run on the message thread,
// the tree reader and writer inside the state save and restore (under the engine mutex), and
// resetFinished on the thread that finished an engine reset.
class LoudnessStateSlots
{
public:
    static constexpr int numSlots = 3;

    struct Slot
    {
        std::array<float, PluginParamFloat::Count> floats{};
        std::array<int, PluginParamInt::Count> ints{};
        std::array<bool, PluginParamBool::Count> bools{};
        bool hasState = false;
    };

    // Slot n := the store's current values (zeros for unregistered parameters), with state.
    // An index outside 0..2 does nothing.
    void storeStateSlot(int slot, const PluginParams& store, const PluginAudioParameterState& bridge);
    // Applies slot n as ordinary undoable changes that listeners and the host hear of. A slot
    // without state, or an index outside 0..2, changes nothing.
    void recallStateSlot(int slot, PluginParams& store, const PluginAudioParameterState& bridge) const;
    // After an engine reset: slot A becomes active and all three slots hold the reset values.
    void resetFinished(const PluginParams& store, const PluginAudioParameterState& bridge);
    // The editor's slot buttons: keeps the current parameters in the active slot, recalls the
    // chosen one and makes it active. False (nothing changed) for the active slot or an index
    // outside 0..2.
    bool switchToSlot(int slot, PluginParams& store, const PluginAudioParameterState& bridge);

    // Part of every save: refreshes the active slot from the store, then replaces the child
    // "ABSlotsStringIDs" at the end of the tree. No undo manager.
    void writeStateSlots(juce::ValueTree& tree, const PluginParams& store, const PluginAudioParameterState& bridge);
    void writeSlotParameters(juce::ValueTree& node, int slot, const PluginAudioParameterState& bridge) const;
    // Part of every restore: a tree with "ABSlotsStringIDs" replaces all three slots and the
    // active index (outside 0..2 gives SLOT_A); a tree without it leaves them as they are.
    // Changes no parameter.
    void readStateSlots(const juce::ValueTree& tree, const PluginAudioParameterState& bridge);
    void readSlotParameters(const juce::ValueTree& node, int slot, const PluginAudioParameterState& bridge);

    int getActiveState() const { return activeSlot; }
    // Marks a slot active without storing or recalling anything; an index outside 0..2 is ignored.
    void setActiveState(int slot)
    {
        if (slot >= 0 && slot < numSlots)
            activeSlot = slot;
    }
    // The slot at an index clamped into 0..2.
    const Slot& getSlot(int slot) const { return slots[static_cast<size_t>(juce::jlimit(0, numSlots - 1, slot))]; }

private:
    std::array<Slot, numSlots> slots{};
    int activeSlot = SLOT_A;
};
