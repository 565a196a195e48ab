#include "fuzz/support/FuzzTarget.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_common/resources/PluginResources.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/settings/LoudnessJsonSettings.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"
#include "support/StateTexts.h"


// The input is the text of an imported file, read as a preset file, a theme file and a snapshot
// file (the three imports of the editor). Every entry a preset or theme import keeps must carry a
// name the name check takes and "user": true; a snapshot file that parses is read into a store,
// whose rows must then be as long as they claim. One reading of a snapshot file: the tree it
// gave is written as a file again and read back, and must be the same tree.
namespace
{
using qelFuzz::check;

juce::String embeddedText(const char* identifier)
{
    int size = 0;
    const char* data = findEmbeddedResource(identifier, size);
    return data != nullptr && size > 0 ? juce::String::fromUTF8(data, size) : juce::String();
}

// The text as the import reads a file: JUCE's stream reader decodes the bytes (a byte-order mark
// chooses UTF-16). Bytes that are not well-formed UTF-8 are repaired here so that only the
// readers' own checks are fuzzed, not the toolkit's string construction.
juce::String textOf(const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    const auto text = in.readEntireStreamAsString();
    return isValidUtf8Text(text) ? text : repairedUtf8(text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const juce::StringArray builtIn[] = {embeddedEntryNames(embeddedText("presets_json"), "presets"),
                                                embeddedEntryNames(embeddedText("themes_json"), "themes")};
    const auto text = textOf(data, size);
    for (const auto mode : {PresetType::preset, PresetType::theme})
    {
        const auto& builtInOfMode = builtIn[static_cast<int>(mode)];
        juce::Array<juce::var> entries;
        juce::StringArray skipped;
        if (LoudnessPresetStorage::readEntryFileText(text, mode, builtInOfMode, entries, skipped).failed())
            continue;
        for (const auto& entry : entries)
        {
            check(LoudnessPresetStorage::nameTextProblem(entry["name"].toString()).isEmpty());
            check(!builtInOfMode.contains(entry["name"].toString()));
            check(static_cast<bool>(entry["user"]));
        }
    }

    juce::ValueTree tree;
    if (LoudnessSnapshots::parseFileText(text, LoudnessSnapshots::maxChannels, tree).wasOk())
    {
        juce::ValueTree again;
        check(
            LoudnessSnapshots::parseFileText(LoudnessSnapshots::toFileText(tree), LoudnessSnapshots::maxChannels, again)
                .wasOk());
        check(again.isEquivalentTo(tree));

        LoudnessSnapshots store;
        store.setNumChannels(2);
        (void) store.readState(tree, MEASUREMENT_TYPE_SOURCE);
        for (int channel = 0; channel < store.getChannelCount(); ++channel)
            if (const auto* row = store.getRow(MEASUREMENT_TYPE_SOURCE, channel))
                for (int bin = 0; bin < store.getData(MEASUREMENT_TYPE_SOURCE).stored.binCount; ++bin)
                    (void) row[bin]; // every stored row is as long as its bin count
    }
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    Inputs made;
    const auto presets = embeddedText("presets_json");
    const auto themes = embeddedText("themes_json");
    juce::var presetList = juce::JSON::parse(presets)["presets"];
    juce::var themeList = juce::JSON::parse(themes)["themes"];
    // An export holds user entries: the built-in ones renamed.
    for (auto* list : {&presetList, &themeList})
        if (auto* array = list->getArray())
            for (auto& entry : *array)
                if (auto* object = entry.getDynamicObject())
                {
                    object->setProperty("name", "My " + entry["name"].toString());
                    object->setProperty("user", true);
                }
    made.seeds.push_back({"presets.preset", juce::JSON::toString(presetList, false, 15).toStdString()});
    made.seeds.push_back({"themes.theme", juce::JSON::toString(themeList, false, 15).toStdString()});

    LoudnessSnapshots snapshots;
    snapshots.setNumChannels(2);
    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<float> row(64);
        for (std::size_t bin = 0; bin < row.size(); ++bin)
            row[bin] = -20.0f - static_cast<float>(bin) * 0.5f - static_cast<float>(channel);
        snapshots.store(MEASUREMENT_TYPE_SOURCE, channel, static_cast<int>(row.size()), row.data(), 1.0f);
    }
    made.seeds.push_back(
        {"snapshot.xml",
         LoudnessSnapshots::toFileText(snapshots.writeState(2, MEASUREMENT_TYPE_SOURCE)).toStdString()});

    made.regressions = {
        {"names.preset", "[{\"name\": \"\"}, {\"name\": \"a\\u0007b\"}, {\"name\": \"two\\nlines\"}, "
                         "{\"name\": \"\\u202egnp.exe\"}, {\"parametersInt\": {}}, {\"name\": \""
                             + std::string(100000, 'n') + "\"}]"},
        {"factory-names.theme", "[{\"name\": \"Default\"}, {\"name\": \"x\", \"parametersFloat\": []}]"},
        {"non-finite.xml", "<Snapshots channelCount=\"2\"><Momentary binCount=\"2\" accumulator=\"nan\"/></Snapshots>"},
        // JUCE 7.0.5 swallowed the quote after "&#x" and read what the check in front of it took
        // for a value as markup: 200,000 nested elements (a stack overflow), an instruction
        // followed by text (a loop that never ended).
        {"hidden-nesting.xml", "<Snapshots a=\"&#x\" b=\"" + stateTexts::repeated("<x>", 200000) + "\"/>"},
        {"hidden-instruction.xml", "<Snapshots a=\"&#x\" b=\"><?x?>b</Snapshots>\"/>"},
        // JUCE's reader copied a value once per reference.
        {"references.xml", "<Snapshots channelCount=\"1\" note=\"" + stateTexts::repeated("&amp;", 200000) + "\"/>"},
    };
    return made;
}
