#include "HostSession.h"

#include "HostStateChunk.h"
#include "HostText.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
// What a host can tell of an instance's state: the bytes its component saves and the values its
// parameters read.
struct Observed
{
    juce::MemoryBlock component;
    std::vector<float> values;

    bool operator==(const Observed& other) const { return component == other.component && values == other.values; }
};

// Two numbers a state writes apart only by the last bits of a float: the same value reached by two
// roads through the host's normalised range.
bool nearlyEqual(double a, double b)
{
    return a == b || std::abs(a - b) <= 1.0e-6 * juce::jmax(1.0, std::abs(a), std::abs(b));
}

bool sameValueText(const juce::String& a, const juce::String& b)
{
    if (a == b)
        return true;
    double x = 0.0, y = 0.0;
    return parseStrictDouble(a, x) && parseStrictDouble(b, y) && nearlyEqual(x, y);
}

bool sameElements(const juce::XmlElement& x, const juce::XmlElement& y)
{
    if (x.getTagName() != y.getTagName() || x.getNumAttributes() != y.getNumAttributes()
        || x.getNumChildElements() != y.getNumChildElements())
        return false;
    for (int i = 0; i < x.getNumAttributes(); ++i)
        if (!y.hasAttribute(x.getAttributeName(i))
            || !sameValueText(x.getAttributeValue(i), y.getStringAttribute(x.getAttributeName(i))))
            return false;
    for (int i = 0; i < x.getNumChildElements(); ++i)
        if (!sameElements(*x.getChildElement(i), *y.getChildElement(i)))
            return false;
    return true;
}

// The same state up to the last bits of its floats: chunks of the same shape whose values read
// alike, and parameters the host reads alike.
bool sameState(const Observed& a, const Observed& b)
{
    if (a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (!nearlyEqual(a.values[i], b.values[i]))
            return false;
    const auto first = readXmlText(getChunkText(a.component));
    const auto second = readXmlText(getChunkText(b.component));
    return first != nullptr && second != nullptr && sameElements(*first, *second);
}

void settle()
{
    // What the plug-in tells the host from its own message thread arrives meanwhile.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}

} // namespace

HostSession::ExitCode HostSession::checkDamagedStates(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock saved, component;
    instance.getStateInformation(saved);
    if (!getComponentState(saved, component))
    {
        std::cerr << "error: the host state holds no component state\n";
        return unusable;
    }

    const auto observe = [](juce::AudioPluginInstance& plugin) {
        Observed seen;
        juce::MemoryBlock state;
        plugin.getStateInformation(state);
        getComponentState(state, seen.component);
        for (auto* parameter : getOwnParameters(plugin))
            seen.values.push_back(parameter->getValue());
        return seen;
    };

    // The state of an instance whose every parameter the host moved away from its default, so
    // that a chunk applied in part leaves it apart from a fresh instance wherever it fell short.
    // It reaches the first instance of each pair as a state, whose restore the host reads back
    // whole (values the host set directly would read as the host sent them, not as the plug-in
    // took them); the changes it refused come back first.
    juce::MemoryBlock movedState;
    {
        juce::String error;
        auto mover = createInstance(error);
        if (mover == nullptr)
        {
            std::cerr << "error: cannot create an instance: " << error << "\n";
            return unusable;
        }
        for (auto* parameter : getOwnParameters(*mover))
            parameter->setValueNotifyingHost(parameter->getDefaultValue() < 0.5f ? 0.75f : 0.25f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
        mover->getStateInformation(movedState);
    }

    auto result = success;
    for (const auto& damage : options.stateDamages)
    {
        auto damaged = component;
        if (const auto error = damageComponentState(damage, damaged); error.isNotEmpty())
        {
            std::cerr << "error: --damage-state " << damage.text << ": " << error << "\n";
            return unusable;
        }
        auto hostState = saved;
        replaceComponentState(hostState, damaged);

        juce::String error;
        auto moved = createInstance(error);
        auto fresh = createInstance(error);
        if (moved == nullptr || fresh == nullptr)
        {
            std::cerr << "error: cannot create the instances for the damaged state: " << error << "\n";
            return unusable;
        }
        moved->setStateInformation(movedState.getData(), static_cast<int>(movedState.getSize()));
        settle();
        const auto movedBefore = observe(*moved);
        const auto freshBefore = observe(*fresh);

        moved->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
        fresh->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
        settle();
        const auto movedAfter = observe(*moved);
        const auto freshAfter = observe(*fresh);

        // Kept: neither instance changed in any byte or any value. Whole: both ended in the same
        // state, which for two different starting points means nothing of either survived. (Two
        // roads through the host's normalised range may leave a float a few bits apart.)
        const bool kept = movedAfter == movedBefore && freshAfter == freshBefore;
        const bool whole = sameState(movedAfter, freshAfter) && !sameState(movedAfter, movedBefore);
        std::cout << "damaged state " << damage.text << ": "
                  << (kept    ? "refused, both instances kept their state"
                      : whole ? "applied whole, both instances hold the same state"
                              : "MIXED")
                  << "\n";
        if (!kept && !whole)
        {
            std::cerr << "check failed: the damaged state " << damage.text
                      << " left the two instances neither as they were nor equal\n";
            const auto movedChunk = getChunkText(movedAfter.component);
            for (const auto& line : describeChunkDifferences(movedChunk, getChunkText(freshAfter.component)))
                std::cerr << "  moved | fresh: " << line << "\n";
            for (const auto& line : describeChunkDifferences(getChunkText(movedBefore.component), movedChunk))
                std::cerr << "  moved before | after: " << line << "\n";
            for (size_t i = 0; i < movedBefore.values.size() && i < movedAfter.values.size(); ++i)
                if (movedBefore.values[i] != movedAfter.values[i])
                    std::cerr << "  moved before | after: host value " << static_cast<int>(i) << ": "
                              << movedBefore.values[i] << " | " << movedAfter.values[i] << "\n";
            if (movedBefore.component != movedAfter.component)
                std::cerr << "  moved before | after: the saved bytes differ\n";
            result = checkFailed;
        }
    }
    return result;
}
