#include "qel_common/update/PluginUpdateFeed.h"

#include "qel_common/base/PluginJsonText.h"

namespace
{
UpdateFeedResult failure(const char* error)
{
    UpdateFeedResult result;
    result.error = error;
    return result;
}
} // namespace

UpdateFeedResult parseUpdateFeed(const juce::String& json)
{
    if (json.getNumBytesAsUTF8() > static_cast<size_t>(maxUpdateFeedBytes)
        || !isJsonTextWithinLimits(json, maxUpdateFeedDepth, false))
        return failure(updateFeedInvalidDataError);

    juce::var document;
    // juce::var counts an array as an object too: ask for the property holder itself.
    if (juce::JSON::parse(json, document).failed() || document.getDynamicObject() == nullptr)
        return failure(updateFeedInvalidDataError);

    const juce::var& projects = document.getProperty("projects", {});
    const juce::Array<juce::var>* list = projects.getArray();
    if (list == nullptr)
        return failure(updateFeedNoProductListError);

    UpdateFeedResult result;
    for (const juce::var& project : *list)
    {
        // getProperty gives void for an element that is not an object (an array has no
        // properties), so such elements drop out
        // with the ones that lack a member or hold a number, bool or null in one.
        const juce::var& name = project.getProperty("name", {});
        const juce::var& version = project.getProperty("version", {});
        const juce::var& download = project.getProperty("download", {});
        if (name.isString() && version.isString() && download.isString())
            result.entries.push_back({name.toString(), version.toString(), download.toString()});
    }
    return result;
}
