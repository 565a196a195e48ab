#include "fuzz/support/FuzzTarget.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_common/resources/PluginResources.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/settings/LoudnessJsonSettings.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"
#include "support/StateTexts.h"

#include <cstring>
#include <tuple>


// The input is the text of an imported file, read as a preset file, a theme file and a snapshot
// file (the three imports of the editor). Every entry a preset or theme import keeps must carry a
// name the name check takes and "user": true; a snapshot file that parses is read into a store,
// whose rows must then be as long as they claim. One reading of a snapshot file: the tree it
// gave is written as a file again and read back, and must be the same tree.
//
// What the product writes of an import, it reads: the entries imported, exported again (the
// product's export text), import again as the same entries; the snapshot read into the store,
// exported again (the product's export of the type), reads back as the same rows. The seeds
// stand at the readers' limits: names at their length, objects at the member counts, nesting at
// the depth, the largest spectrum, every channel.
namespace
{
using qelFuzz::check;

juce::String jsonOf(const juce::Array<juce::var>& entries)
{
    return juce::JSON::toString(juce::var(entries), true, 15);
}

void checkExportedEntriesReadBack(const juce::Array<juce::var>& entries, PresetType mode,
                                  const juce::StringArray& builtInOfMode)
{
    qelFuzz::count("entries.exported");
    juce::String text;
    check(LoudnessPresetStorage::entryFileText(juce::var(entries), text).wasOk());
    juce::Array<juce::var> again;
    juce::StringArray skipped;
    check(LoudnessPresetStorage::readEntryFileText(text, mode, builtInOfMode, again, skipped).wasOk());
    check(skipped.isEmpty() && jsonOf(again) == jsonOf(entries));
}

bool sameRows(const LoudnessSnapshots& a, const LoudnessSnapshots& b, MeasurementType type)
{
    const auto& first = a.getData(type).stored;
    const auto& second = b.getData(type).stored;
    if (first.binCount != second.binCount || a.getChannelCount() != b.getChannelCount())
        return false;
    for (int channel = 0; channel < a.getChannelCount(); ++channel)
    {
        const auto* row = a.getRow(type, channel);
        const auto* other = b.getRow(type, channel);
        if ((row == nullptr) != (other == nullptr))
            return false;
        if (row != nullptr
            && (std::memcmp(row, other, sizeof(float) * static_cast<std::size_t>(first.binCount)) != 0
                || first.accumulators[static_cast<std::size_t>(channel)]
                       != second.accumulators[static_cast<std::size_t>(channel)]))
            return false;
    }
    return true;
}

// The store's export of the type (what LoudnessSnapshots::exportToFile writes), imported into a
// store of the same channels.
void checkExportedSnapshotReadsBack(const LoudnessSnapshots& store, MeasurementType type)
{
    const auto written = store.writeState(store.getChannelCount(), type);
    if (written.getNumChildren() == 0)
        return; // nothing is exported
    qelFuzz::count("snapshot.exported");
    juce::ValueTree tree;
    check(LoudnessSnapshots::parseFileText(LoudnessSnapshots::toFileText(written), LoudnessSnapshots::maxChannels, tree)
              .wasOk());
    LoudnessSnapshots again;
    again.setNumChannels(store.getChannelCount());
    check(again.readState(tree, type).wasOk());
    check(sameRows(store, again, type));
}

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
        checkExportedEntriesReadBack(entries, mode, builtInOfMode);
    }

    juce::ValueTree tree;
    if (LoudnessSnapshots::parseFileText(text, LoudnessSnapshots::maxChannels, tree).wasOk())
    {
        // The tree as a whole is never written by the product: past the file size once escaped
        // it is not read again here.
        const auto rewritten = LoudnessSnapshots::toFileText(tree);
        if (static_cast<juce::int64>(rewritten.getNumBytesAsUTF8()) <= LoudnessSnapshots::maxFileBytes)
        {
            juce::ValueTree again;
            check(LoudnessSnapshots::parseFileText(rewritten, LoudnessSnapshots::maxChannels, again).wasOk());
            check(again.isEquivalentTo(tree));
        }

        LoudnessSnapshots store;
        store.setNumChannels(LoudnessSnapshots::maxChannels);
        if (store.readState(tree, MEASUREMENT_TYPE_SOURCE).wasOk())
            checkExportedSnapshotReadsBack(store, MEASUREMENT_TYPE_SOURCE);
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

    // At the readers' limits: the longest names (one escaped into six bytes a character), an entry
    // of as many members as an object may hold with "user" still to be added, the members of a
    // whole file, the deepest nesting; the largest spectrum, and every channel.
    const auto entryOfMembers = [](const std::string& name, int members) {
        std::string entry = "{\"name\": \"" + name + "\"";
        for (int i = 1; i < members; ++i)
            entry += ", \"m" + std::to_string(i) + "\": " + std::to_string(i);
        return entry + "}";
    };
    made.seeds.push_back({"names-at-limit.preset", "[{\"name\": \"" + stateTexts::repeated("\xe2\x82\xac", 128)
                                                       + "\"}, {\"name\": \"" + std::string(128, 'n')
                                                       + "\", \"user\": true}]"});
    made.seeds.push_back({"depth-at-limit.preset", "[{\"name\": \"deep\", \"x\": " + stateTexts::repeated("[", 62)
                                                       + stateTexts::repeated("]", 62) + "}]"});
    made.regressions.push_back({"members-at-limit.preset", "[" + entryOfMembers("wide", 4096) + "]"});
    made.regressions.push_back({"members-in-all.preset", [&] {
                                    // As many members as a file may hold, each entry still
                                    // without "user" (small objects: the parser finds a member
                                    // by walking those before it).
                                    std::string text = "[";
                                    for (int i = 0; i < 64; ++i)
                                        text += (i > 0 ? ", " : "") + entryOfMembers("e" + std::to_string(i), 1024);
                                    return text + "]";
                                }()});
    for (const auto& [name, channels, bins] :
         {std::tuple{"snapshot-largest-spectrum.xml", 1, LoudnessSnapshots::maxBinCount},
          std::tuple{"snapshot-every-channel.xml", LoudnessSnapshots::maxChannels, 8}})
    {
        LoudnessSnapshots wide;
        wide.setNumChannels(channels);
        std::vector<float> row(static_cast<std::size_t>(bins));
        for (int channel = 0; channel < channels; ++channel)
        {
            for (std::size_t bin = 0; bin < row.size(); ++bin)
                row[bin] = -100.0f + static_cast<float>((bin * 7 + static_cast<std::size_t>(channel)) % 97);
            wide.store(MEASUREMENT_TYPE_SOURCE, channel, bins, row.data(), 3.0f);
        }
        made.seeds.push_back(
            {name, LoudnessSnapshots::toFileText(wide.writeState(channels, MEASUREMENT_TYPE_SOURCE)).toStdString()});
    }

    made.regressions.insert(
        made.regressions.end(),
        {
            {"names.preset", "[{\"name\": \"\"}, {\"name\": \"a\\u0007b\"}, {\"name\": \"two\\nlines\"}, "
                             "{\"name\": \"\\u202egnp.exe\"}, {\"parametersInt\": {}}, {\"name\": \""
                                 + std::string(100000, 'n') + "\"}]"},
            {"factory-names.theme", "[{\"name\": \"Default\"}, {\"name\": \"x\", \"parametersFloat\": []}]"},
            {"non-finite.xml",
             "<Snapshots channelCount=\"2\"><Momentary binCount=\"2\" accumulator=\"nan\"/></Snapshots>"},
            // JUCE 7.0.5 swallowed the quote after "&#x" and read what the check in front of it took
            // for a value as markup: 200,000 nested elements (a stack overflow), an instruction
            // followed by text (a loop that never ended).
            {"hidden-nesting.xml", "<Snapshots a=\"&#x\" b=\"" + stateTexts::repeated("<x>", 200000) + "\"/>"},
            {"hidden-instruction.xml", "<Snapshots a=\"&#x\" b=\"><?x?>b</Snapshots>\"/>"},
            // JUCE's reader copied a value once per reference.
            {"references.xml",
             "<Snapshots channelCount=\"1\" note=\"" + stateTexts::repeated("&amp;", 200000) + "\"/>"},
        });
    return made;
}
