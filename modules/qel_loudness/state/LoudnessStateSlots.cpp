/*
 * Copies the registered parameters from the store into a slot, applies a slot back to the store,
 * and moves the slots to and from the saved state tree. The takesPart checks decide which indexes
 * count, and storing, recalling, writing and reading use the same checks, so the four agree as
 * long as the bridge is the same. The store is the live copy: edits made there do not reach the
 * active slot until a switch, a save or another store call refreshes it.
 */
#include "qel_loudness/state/LoudnessStateSlots.h"

#include "qel_common/params/PluginParams.h"
#include "qel_common/processor/PluginAudioParameterState.h"
#include "qel_loudness/engine/LoudnessParamQueries.h"
#include "qel_loudness/state/LoudnessStateValues.h"

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

const juce::Identifier slotsType("ABSlotsStringIDs");
const juce::Identifier slotType("ABSlot");
const juce::Identifier activeSlotId("activeSlot");
const juce::Identifier slotId("slot");
const juce::Identifier hasStateId("hasState");

// Negative indexes fail as well, so a slot that passes may be cast to size_t and used to index the
// array.
bool isValidSlot(int slot)
{
    return juce::isPositiveAndBelow(slot, LoudnessStateSlots::numSlots);
}

// The output values of the running engine are no settings: a slot leaves them out.
bool takesPartFloat(const PluginAudioParameterState& bridge, int index)
{
    return !LoudnessParamQueries::isOutputValueParam(index) && bridge.getFloatParameter(index) != nullptr;
}

bool takesPartInt(const PluginAudioParameterState& bridge, int index)
{
    return bridge.getIntParameter(index) != nullptr;
}

bool takesPartBool(const PluginAudioParameterState& bridge, int index)
{
    return bridge.getBoolParameter(index) != nullptr;
}
} // namespace

void LoudnessStateSlots::storeStateSlot(int slot, const PluginParams& store, const PluginAudioParameterState& bridge)
{
    if (!isValidSlot(slot))
        return;
    auto& target = slots[static_cast<size_t>(slot)];
    // Clearing first leaves zeros at the indexes that take no part, instead of values from an
    // earlier store.
    target = Slot{};
    target.hasState = true;
    for (int i = 0; i < F::Count; ++i)
        if (takesPartFloat(bridge, i))
            target.floats[(size_t) i] = store.getFloat(i);
    for (int i = 0; i < I::Count; ++i)
        if (takesPartInt(bridge, i))
            target.ints[(size_t) i] = store.getInt(i);
    for (int i = 0; i < B::Count; ++i)
        if (takesPartBool(bridge, i))
            target.bools[(size_t) i] = store.getBool(i);
}

void LoudnessStateSlots::recallStateSlot(int slot, PluginParams& store, const PluginAudioParameterState& bridge) const
{
    if (!isValidSlot(slot) || !slots[static_cast<size_t>(slot)].hasState)
        return;
    const auto& source = slots[static_cast<size_t>(slot)];
    // The last argument is false so that the changes stay undoable. A parameter that is registered
    // now but was not when the slot was filled receives the slot's zero.
    for (int i = 0; i < F::Count; ++i)
        if (takesPartFloat(bridge, i))
            store.setFloat(i, source.floats[(size_t) i], false);
    for (int i = 0; i < I::Count; ++i)
        if (takesPartInt(bridge, i))
            store.setInt(i, source.ints[(size_t) i], false);
    for (int i = 0; i < B::Count; ++i)
        if (takesPartBool(bridge, i))
            store.setBool(i, source.bools[(size_t) i], false);
}

void LoudnessStateSlots::resetFinished(const PluginParams& store, const PluginAudioParameterState& bridge)
{
    activeSlot = SLOT_A;
    // With three equal slots, switching changes no value until a parameter has been edited.
    for (int slot = 0; slot < numSlots; ++slot)
        storeStateSlot(slot, store, bridge);
}

bool LoudnessStateSlots::switchToSlot(int slot, PluginParams& store, const PluginAudioParameterState& bridge)
{
    if (!isValidSlot(slot) || slot == activeSlot)
        return false;
    // The order matters: recalling overwrites the store, so the current values must be in the
    // active slot before that. If the chosen slot has no state, the recall does nothing and the
    // current values simply carry on under the new active index.
    storeStateSlot(activeSlot, store, bridge);
    recallStateSlot(slot, store, bridge);
    activeSlot = slot;
    return true;
}

// Does not look at hasState. The caller must ask first, or an empty slot would be saved as a full
// set of zeros.
void LoudnessStateSlots::writeSlotParameters(juce::ValueTree& node, int slot,
                                             const PluginAudioParameterState& bridge) const
{
    if (!isValidSlot(slot))
        return;
    const auto& source = slots[static_cast<size_t>(slot)];
    const auto& keys = loudnessStateKeys();
    for (int i = 0; i < F::Count; ++i)
        if (takesPartFloat(bridge, i))
            node.setProperty(keys.slotFloats[(size_t) i], static_cast<double>(source.floats[(size_t) i]), nullptr);
    for (int i = 0; i < I::Count; ++i)
        if (takesPartInt(bridge, i))
            node.setProperty(keys.slotInts[(size_t) i], source.ints[(size_t) i], nullptr);
    for (int i = 0; i < B::Count; ++i)
        if (takesPartBool(bridge, i))
            node.setProperty(keys.slotBools[(size_t) i], source.bools[(size_t) i], nullptr);
}

void LoudnessStateSlots::writeStateSlots(juce::ValueTree& tree, const PluginParams& store,
                                         const PluginAudioParameterState& bridge)
{
    // The saved active slot always equals the saved parameters.
    storeStateSlot(activeSlot, store, bridge);

    // A tree that was saved before already has this child. Without the removal the tree would hold
    // two of them, and readStateSlots, which takes the first match, would restore the old one.
    if (auto old = tree.getChildWithName(slotsType); old.isValid())
        tree.removeChild(old, nullptr);

    juce::ValueTree slotsNode(slotsType);
    slotsNode.setProperty(activeSlotId, activeSlot, nullptr);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        juce::ValueTree node(slotType);
        node.setProperty(slotId, slot, nullptr);
        // An empty slot still gets its node, but with hasState false and no values, so a restore
        // leaves it empty.
        node.setProperty(hasStateId, slots[static_cast<size_t>(slot)].hasState, nullptr);
        if (slots[static_cast<size_t>(slot)].hasState)
            writeSlotParameters(node, slot, bridge);
        slotsNode.appendChild(node, nullptr);
    }
    tree.appendChild(slotsNode, nullptr);
}

void LoudnessStateSlots::readSlotParameters(const juce::ValueTree& node, int slot,
                                            const PluginAudioParameterState& bridge)
{
    if (!isValidSlot(slot))
        return;
    auto& target = slots[static_cast<size_t>(slot)];
    // The whole slot is replaced, so nothing of its former content survives a node that holds only
    // some of the keys.
    target = Slot{};
    target.hasState = true;
    // A value that is absent, or whose text is no number, keeps the zero of the cleared slot.
    const auto& keys = loudnessStateKeys();
    for (int i = 0; i < F::Count; ++i)
        if (takesPartFloat(bridge, i))
            target.floats[(size_t) i] = readStateFloatOr(node[keys.slotFloats[(size_t) i]], 0.0f);
    for (int i = 0; i < I::Count; ++i)
        if (takesPartInt(bridge, i))
            target.ints[(size_t) i] = readStateIntOr(node[keys.slotInts[(size_t) i]], 0);
    for (int i = 0; i < B::Count; ++i)
        if (takesPartBool(bridge, i))
            target.bools[(size_t) i] = readStateBoolOr(node[keys.slotBools[(size_t) i]], false);
}

void LoudnessStateSlots::readStateSlots(const juce::ValueTree& tree, const PluginAudioParameterState& bridge)
{
    const auto slotsNode = tree.getChildWithName(slotsType);
    if (!slotsNode.isValid())
        return;

    // Clearing the flag is enough to empty a slot: recallStateSlot checks it before it touches the
    // values. A slot that has no node in the tree therefore ends up empty.
    for (auto& slot : slots)
        slot.hasState = false;
    const int active = readStateIntOr(slotsNode[activeSlotId], SLOT_A);
    activeSlot = isValidSlot(active) ? active : SLOT_A;

    // The node's name plays no part; its "slot" property says where it goes.
    for (const auto& node : slotsNode)
    {
        // The fallback -1 is no valid slot, so a node without a readable number is skipped. When
        // two nodes with state name the same slot, the later one wins.
        const int slot = readStateIntOr(node[slotId], -1);
        if (isValidSlot(slot) && readStateBoolOr(node[hasStateId], false))
            readSlotParameters(node, slot, bridge);
    }
}
