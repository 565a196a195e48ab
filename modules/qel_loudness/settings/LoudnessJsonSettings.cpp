#include "qel_loudness/settings/LoudnessJsonSettings.h"

#include "qel_common/base/PluginJsonText.h"

namespace
{
bool parseJson(const juce::String& text, juce::var& result)
{
    return parseJsonWithinLimits(text, maxJsonSettingDepth, result).wasOk();
}

juce::var wrapUnder(const juce::String& key, const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty(key, value);
    return juce::var(object);
}

juce::StringArray namesOf(const juce::Array<juce::var>& entries)
{
    juce::StringArray names;
    for (const auto& entry : entries)
    {
        const auto name = entry.getProperty("name", {}).toString();
        if (name.isNotEmpty())
            names.add(name);
    }
    return names;
}

// Embedded entries first, then the user's own entries whose names are not factory names.
juce::Array<juce::var> mergeLists(const juce::Array<juce::var>& embedded, const juce::Array<juce::var>& stored)
{
    const auto factoryNames = namesOf(embedded);
    juce::Array<juce::var> merged(embedded);
    for (const auto& entry : stored)
    {
        const bool user = (bool) entry.getProperty("user", false);
        if (user && !factoryNames.contains(entry.getProperty("name", {}).toString()))
            merged.add(entry);
    }
    return merged;
}
} // namespace

juce::var loadJsonSetting(const juce::PropertySet& settings, const juce::String& key, const juce::String& embeddedText,
                          bool objectStore, bool* storedTextFailed)
{
    const auto storedText = settings.getValue(key);
    juce::var stored;
    const bool storedOk = parseJson(storedText, stored);
    if (storedTextFailed != nullptr)
        *storedTextFailed = !storedOk;
    if (!storedOk)
        stored = juce::var();

    if (embeddedText.isEmpty())
        return stored;

    juce::var embedded;
    if (!parseJson(embeddedText, embedded))
        return stored;
    if (!storedOk)
        return embedded;

    const juce::Identifier id(key);
    const auto embeddedUnder = embedded.getProperty(id, {});

    if ((embeddedUnder.isArray() && stored.isArray())
        || (embeddedUnder.isObject() && stored.isObject() && !stored.hasProperty(id)))
        stored = wrapUnder(key, stored);

    const auto storedUnder = stored.getProperty(id, {});
    if (embedded.isObject() && stored.isObject() && embeddedUnder.isArray() && storedUnder.isArray())
    {
        // Replace the list in a copy: the stored object's other keys stay.
        juce::var result(stored.getDynamicObject()->clone().get());
        result.getDynamicObject()->setProperty(id, mergeLists(*embeddedUnder.getArray(), *storedUnder.getArray()));
        return result;
    }

    if (objectStore && embeddedUnder.isObject() && storedUnder.isObject())
        return stored;

    // A stored value that the store would use, had it the right shape, is dropped here: report it.
    const bool wrongShape = (embeddedUnder.isArray() && !storedUnder.isArray())
                            || (objectStore && embeddedUnder.isObject() && !storedUnder.isObject());
    if (wrongShape && !stored.isVoid() && storedTextFailed != nullptr)
        *storedTextFailed = true;
    return embedded;
}

juce::StringArray embeddedEntryNames(const juce::String& embeddedText, const juce::String& key)
{
    juce::var embedded;
    if (!parseJson(embeddedText, embedded))
        return {};
    const auto* list = embedded.getProperty(juce::Identifier(key), {}).getArray();
    return list != nullptr ? namesOf(*list) : juce::StringArray();
}

void setJsonProperty(juce::var& value, const juce::Identifier& key, const juce::var& content)
{
    if (!value.isObject())
        value = juce::var(new juce::DynamicObject());
    value.getDynamicObject()->setProperty(key, content);
}

juce::String toJsonSettingText(const juce::var& value)
{
    if (value.isVoid())
        return {};
    return juce::JSON::toString(value, false, 15);
}
