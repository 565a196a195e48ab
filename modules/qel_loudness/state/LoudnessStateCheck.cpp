#include "qel_loudness/state/LoudnessStateCheck.h"

#include "qel_common/processor/PluginAudioParameterState.h"
#include "qel_common/state/PluginStateValues.h"
#include "qel_loudness/engine/LoudnessParamQueries.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"
#include "qel_loudness/state/LoudnessStateSerialization.h"
#include "qel_loudness/state/LoudnessStateValues.h"

#include <functional>
#include <vector>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// The keys of every parameter the writer always writes: each one the bridge holds, output values
// (meters the audio thread writes) left out.
void appendWrittenParameterKeys(std::vector<juce::Identifier>& names, const PluginAudioParameterState& bridge,
                                const std::array<juce::Identifier, F::Count>& floats,
                                const std::array<juce::Identifier, I::Count>& ints,
                                const std::array<juce::Identifier, B::Count>& bools)
{
    for (int i = 0; i < F::Count; ++i)
        if (!LoudnessParamQueries::isOutputValueParam(i) && bridge.getFloatParameter(i) != nullptr)
            names.push_back(floats[(size_t) i]);
    for (int i = 0; i < I::Count; ++i)
        if (bridge.getIntParameter(i) != nullptr)
            names.push_back(ints[(size_t) i]);
    for (int i = 0; i < B::Count; ++i)
        if (bridge.getBoolParameter(i) != nullptr)
            names.push_back(bools[(size_t) i]);
}

// How a value of a known name must read.
enum class Reading
{
    unknown, // a name this version does not read
    number,  // a finite number in single precision (a float parameter, a legacy key)
    whole,   // a number read as an int (an int parameter)
    size,    // a whole number above 0 (an editor dimension: 0 would keep the old one)
    flag,    // a number or "true" / "false" (a bool parameter, a stored option)
    text     // any text (a name, a JSON text whose reader falls back when it does not parse)
};

bool reads(Reading reading, const juce::var& value)
{
    switch (reading)
    {
        case Reading::number: return readStateFloat(value).has_value();
        case Reading::whole: return readStateTruncatedInt(value).has_value();
        case Reading::size:
        {
            int size = 0;
            return readStateInt(value, size) && size > 0;
        }
        case Reading::flag: return readStateFlag(value).has_value();
        case Reading::text: return true;
        case Reading::unknown: break;
    }
    return false;
}

// The parameter keys of the three banks, with or without the slot prefix.
Reading readingOfKey(const juce::Identifier& name, bool slotKeys)
{
    const auto& keys = loudnessStateKeys();
    const auto& floats = slotKeys ? keys.slotFloats : keys.floats;
    const auto& ints = slotKeys ? keys.slotInts : keys.ints;
    const auto& bools = slotKeys ? keys.slotBools : keys.bools;
    if (std::find(floats.begin(), floats.end(), name) != floats.end())
        return Reading::number;
    if (std::find(ints.begin(), ints.end(), name) != ints.end())
        return Reading::whole;
    if (std::find(bools.begin(), bools.end(), name) != bools.end())
        return Reading::flag;
    return Reading::unknown;
}

// Every value of the element reads as its name says, and the element is not one in which a damaged
// name both hides a value the writer always writes and stands as a name nobody reads.
juce::Result checkProperties(const juce::ValueTree& element,
                             const std::function<Reading(const juce::Identifier&)>& rule,
                             const std::vector<juce::Identifier>& alwaysWritten)
{
    juce::String unknown;
    for (int i = 0; i < element.getNumProperties(); ++i)
    {
        const auto name = element.getPropertyName(i);
        const auto reading = rule(name);
        if (reading == Reading::unknown)
            unknown = name.toString();
        else if (!reads(reading, element.getProperty(name)))
            return juce::Result::fail("The value of \"" + name.toString() + "\" in \"" + element.getType().toString()
                                      + "\" does not read.");
    }
    if (unknown.isNotEmpty())
        for (const auto& name : alwaysWritten)
            if (!element.hasProperty(name))
                return juce::Result::fail("\"" + element.getType().toString() + "\" lacks \"" + name.toString()
                                          + "\" and holds the unknown \"" + unknown + "\": a name is damaged.");
    return juce::Result::ok();
}

juce::Result checkSlots(const juce::ValueTree& slots, const PluginAudioParameterState& bridge)
{
    const juce::Identifier activeSlot("activeSlot"), slot("slot"), hasState("hasState");
    if (const auto checked = checkProperties(
            slots, [&](const juce::Identifier& name) { return name == activeSlot ? Reading::whole : Reading::unknown; },
            {activeSlot});
        checked.failed())
        return checked;

    // What a slot with a state always holds: every parameter the slots take part in.
    const auto& keys = loudnessStateKeys();
    std::vector<juce::Identifier> slotWritten{slot, hasState};
    appendWrittenParameterKeys(slotWritten, bridge, keys.slotFloats, keys.slotInts, keys.slotBools);

    // A slot's element name plays no part in reading it.
    for (const auto& node : slots)
    {
        const auto rule = [&](const juce::Identifier& name) {
            if (name == slot)
                return Reading::whole;
            if (name == hasState)
                return Reading::flag;
            return readingOfKey(name, true);
        };
        const bool withState = readStateFlag(node.getProperty(hasState)).value_or(false);
        if (node.getNumChildren() > 0)
            return juce::Result::fail("An A/B slot holds elements.");
        if (const auto checked = checkProperties(node, rule, withState ? slotWritten : std::vector{slot, hasState});
            checked.failed())
            return checked;
    }
    return juce::Result::ok();
}
} // namespace

juce::Result checkLoudnessStateTree(const juce::ValueTree& tree, const PluginAudioParameterState& bridge)
{
    const auto& keys = loudnessStateKeys();
    const juce::Identifier editorWidth("editorWidth"), editorHeight("editorHeight"), presetMatchHint("presetMatchHint"),
        forcesRanges("loadedPresetForcesLoadPresetRanges");
    const auto& legacy = loudnessLegacyStateKeys();

    std::vector<juce::Identifier> written{editorWidth, editorHeight, presetMatchHint, forcesRanges};
    appendWrittenParameterKeys(written, bridge, keys.floats, keys.ints, keys.bools);

    const auto rule = [&](const juce::Identifier& name) {
        if (const auto reading = readingOfKey(name, false); reading != Reading::unknown)
            return reading;
        if (legacy.contains(name.toString()))
            return Reading::number;
        if (name == editorWidth || name == editorHeight)
            return Reading::size;
        if (name == presetMatchHint || name.toString() == "channelArrangementOverride")
            return Reading::text;
        for (const auto* flagName :
             {"loadedPresetForcesLoadPresetRanges", "gainCorrection", "loadPresetVisuals", "loadPresetRanges"})
            if (name.toString() == flagName)
                return Reading::flag;
        return Reading::unknown;
    };
    if (const auto checked = checkProperties(tree, rule, written); checked.failed())
        return checked;

    for (const auto& child : tree)
    {
        if (child.hasType("ABSlotsStringIDs"))
        {
            if (const auto checked = checkSlots(child, bridge); checked.failed())
                return checked;
        }
        else if (child.hasType("Snapshots"))
        {
            if (const auto checked = LoudnessSnapshots::checkState(child); checked.failed())
                return checked;
        }
        else
            return juce::Result::fail("The state holds an element \"" + child.getType().toString()
                                      + "\" that no version writes.");
    }
    return juce::Result::ok();
}
