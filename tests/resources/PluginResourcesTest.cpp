/*
 * Checks the data built into the binary: that lookups by identifier hand out the right bytes and
 * file names, and that the documents, images and fonts among them have the content their readers
 * expect. Two constant tables give the expected identifiers, order and sizes, and several tests
 * walk them row by row. Tests of JSON content fetch the bytes as text, parse them and then index
 * into the parsed tree. A separate test covers the lookup of precomputed responses. The tests
 * share no state that changes, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include "qel_common/resources/PluginResources.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Pairs the identifier used for lookup with the file name reported for it. The row's position
// matters too, as it is compared with the same index of the generated name list.
struct ResourceRow
{
    const char* identifier;
    const char* fileName;
};

// Every resource in index order.
const ResourceRow kResources[] = {
    {"ASIOcompatiblelogoSteinbergTMBW_png", "ASIO-compatible-logo-Steinberg-TM-BW.png"},
    {"qel1024x1024noborder_png", "qel-1024x1024-no-border.png"},
    {"qel256x256_png", "qel-256x256.png"},
    {"qel512x512_png", "qel-512x512.png"},
    {"meter_jpg", "meter.jpg"},
    {"panel_jpg", "panel.jpg"},
    {"presets_json", "presets.json"},
    {"themes_json", "themes.json"},
    {"qel_ttf", "qel.ttf"},
    {"qelfancy_ttf", "qel-fancy.ttf"},
    {"qelsymbolic_ttf", "qel-symbolic.ttf"},
    {"paramsMigration_json", "paramsMigration.json"},
    {"sourceRanges_json", "sourceRanges.json"},
    {"targetRanges_json", "targetRanges.json"},
    {"visualRanges_json", "visualRanges.json"},
    {"shaders_json", "shaders.json"},
    {"background_jpg", "background.jpg"},
    {"slider_jpg", "slider.jpg"},
    {"splValues_json", "splValues.json"},
    {"channelArrangementPresets_json", "channelArrangementPresets.json"},
    {"channelArrangementDefaults_json", "channelArrangementDefaults.json"},
    {"qel48x48_png", "qel-48x48.png"},
    {"AudiowideRegular_ttf", "Audiowide-Regular.ttf"},
};

// The size is the exact byte count, line ends included, so any edit to a data file needs its row
// updated. A row that leaves out the last field expects one top-level key.
struct JsonRow
{
    const char* identifier;
    int size;
    const char* topKey;
    int topLevelProperties = 1;
};

// The data files other code parses; their sizes are fixed.
const JsonRow kJsonResources[] = {
    {"presets_json", 12826, "presets"},
    {"themes_json", 14271, "themes"},
    {"paramsMigration_json", 5132, "paramsMigration"},
    {"sourceRanges_json", 22, "source"},
    {"targetRanges_json", 841, "target", 2}, // "target" and the file check's "fileCheck" profiles
    {"visualRanges_json", 662, "visual"},
    {"splValues_json", 19, "spl"},
    {"channelArrangementPresets_json", 41, "channelArrangementPresets"},
    {"channelArrangementDefaults_json", 70, "channelArrangementDefaults"},
};

// The lookup hash: h = h * 31 + byte from 0, signed 32-bit wrapping, bytes as signed chars.
std::int32_t resourceHash(const std::string& name)
{
    // Unsigned arithmetic wraps on overflow, while the same overflow in a signed integer would be
    // undefined behaviour.
    std::uint32_t h = 0;
    // The casts extend the sign first: a byte of 0xFF adds -1 modulo 2^32, not 255. For plain
    // ASCII, "ab" gives 97 * 31 + 98 = 3105.
    for (char c : name)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return static_cast<std::int32_t>(h);
}

// A different name with the same hash: raising one character by 1 and lowering the next by 31
// leaves c1 * 31 + c2 unchanged.
std::string collidingName(const std::string& name)
{
    // Takes the first pair of neighbours that can be changed. For "presets_json" that is "pr",
    // which becomes "qS": 112 * 31 + 114 and 113 * 31 + 83 are both 3586, and the characters after
    // the pair then hash alike.
    for (size_t i = 0; i + 1 < name.size(); ++i)
    {
        const int next = static_cast<unsigned char>(name[i + 1]) - 31;
        // Raising 0x7f would turn it into a negative signed char and break the equal hash. The
        // lower bound keeps the second character printable and above the space, and so also keeps
        // a zero byte from cutting the name short.
        if (name[i] != '\x7f' && next >= 0x21)
        {
            std::string other = name;
            other[i] = static_cast<char>(other[i] + 1);
            other[i + 1] = static_cast<char>(next);
            return other;
        }
    }
    // A name of fewer than two characters, or one with no usable pair, gives an empty string,
    // which the caller must check for.
    return {};
}

// An unknown identifier gives an empty string, so callers that need the resource to exist have to
// test for emptiness.
std::string resourceText(const char* identifier)
{
    int size = 0;
    const char* data = findEmbeddedResource(identifier, size);
    // The copy goes by the reported size, not by a terminator, so zero bytes inside a resource
    // would be kept and counted.
    return data == nullptr ? std::string() : std::string(data, static_cast<size_t>(size));
}

juce::var parseResource(const char* identifier)
{
    const std::string text = resourceText(identifier);
    juce::var parsed;
    const juce::Result result = juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())),
                                                  parsed);
    // A fatal ASSERT needs a function returning void, so a parse error is recorded here and the
    // caller still gets a value back. Callers check its type before relying on it.
    EXPECT_TRUE(result.wasOk()) << identifier << ": " << result.getErrorMessage();
    return parsed;
}
} // namespace

TEST(PluginResources, EveryIdentifierFindsItsBytesAndFileNameInIndexOrder)
{
    // Stops the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(BinaryData::namedResourceListSize, static_cast<int>(std::size(kResources)));
    for (size_t i = 0; i < std::size(kResources); ++i)
    {
        const ResourceRow& row = kResources[i];
        SCOPED_TRACE(row.identifier);
        EXPECT_STREQ(BinaryData::namedResourceList[i], row.identifier);

        // Starts at a value no resource can have, so a lookup that leaves the size unset fails the
        // check for a positive size.
        int size = -1;
        const char* data = findEmbeddedResource(row.identifier, size);
        ASSERT_NE(data, nullptr);
        EXPECT_GT(size, 0);

        int directSize = 0;
        // Compares addresses, not contents: the lookup must return the embedded bytes themselves,
        // not a copy.
        EXPECT_EQ(data, BinaryData::getNamedResource(row.identifier, directSize));
        EXPECT_EQ(size, directSize);
        EXPECT_STREQ(findEmbeddedResourceFilename(row.identifier), row.fileName);
    }
}

TEST(PluginResources, UnknownNamesFindNothing)
{
    // Near misses and absent names; each must fail in both the data lookup and the file name
    // lookup.
    const char* unknown[] = {
        "",
        "presets.json", // a file name is not an identifier
        "qel48x48_PNG", // identifiers compare case-sensitively
        "presets_json ",
        "pink_noise_cal_band_limited_flac",
        "sine_1khz_cal_flac",
        "pink_noise_cal_flac",
        "headphones_calibration_male_header_fixed_optimized_flac",
        "headphones_calibration_female_header_fixed_optimized_flac",
    };
    for (const char* name : unknown)
    {
        SCOPED_TRACE(name);
        // A nonzero start shows that a failed lookup writes 0 to the size and does not merely
        // leave it alone.
        int size = 123;
        EXPECT_EQ(findEmbeddedResource(name, size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(findEmbeddedResourceFilename(name), nullptr);
    }

    // A null name must be handled like an unknown one, with the size cleared as well.
    int size = 123;
    EXPECT_EQ(findEmbeddedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(findEmbeddedResourceFilename(nullptr), nullptr);
}

TEST(PluginResources, NameWithTheHashOfAResourceFindsNothing)
{
    for (const ResourceRow& row : kResources)
    {
        const std::string other = collidingName(row.identifier);
        SCOPED_TRACE(row.identifier + std::string(" / ") + other);
        ASSERT_FALSE(other.empty());
        ASSERT_NE(other, row.identifier);
        // Proves the collision before the lookups are tried; without it, a null result could just
        // mean that the hash was unknown.
        ASSERT_EQ(resourceHash(other), resourceHash(row.identifier));

        // The generated hash switch alone would hand out the other resource's bytes.
        int hashOnlySize = 0;
        EXPECT_NE(BinaryData::getNamedResource(other.c_str(), hashOnlySize), nullptr);

        int size = 123;
        EXPECT_EQ(findEmbeddedResource(other.c_str(), size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(findEmbeddedResourceFilename(other.c_str()), nullptr);
    }
}

TEST(PluginResources, JsonResourcesHaveTheirExactSizesAndParse)
{
    for (const JsonRow& row : kJsonResources)
    {
        SCOPED_TRACE(row.identifier);
        const std::string text = resourceText(row.identifier);
        EXPECT_EQ(static_cast<int>(text.size()), row.size);
        // Calling front() or back() on an empty string is undefined, so a missing resource ends
        // the test here.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.front(), '{');
        EXPECT_EQ(text.back(), '}');

        // CR LF line ends only.
        for (size_t i = 0; i < text.size(); ++i)
        {
            // A line feed looks back and a carriage return looks ahead, so a lone one of either
            // kind is caught. The index tests come first to keep both looks inside the text.
            if (text[i] == '\n')
            {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
            }
            else if (text[i] == '\r')
            {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
            }
        }

        const juce::var parsed = parseResource(row.identifier);
        // For a value that is not an object, getDynamicObject() returns null, and the property
        // count below would dereference it.
        ASSERT_TRUE(parsed.isObject());
        EXPECT_TRUE(parsed.hasProperty(row.topKey));
        // Counting the keys catches an unexpected extra one, which looking up the known key would
        // miss.
        EXPECT_EQ(parsed.getDynamicObject()->getProperties().size(), row.topLevelProperties);
    }
}

TEST(PluginResources, SmallJsonResourcesHoldExactlyTheirDefaults)
{
    // The line ends count towards the sizes in the table above. For the first row, 1 + 2 + 4
    // characters open the document, 8 + 4 hold the quoted key, colon, space and brackets, and 2 +
    // 1 close it: 22 bytes.
    const std::pair<const char*, const char*> rows[] = {
        {"sourceRanges_json", "{\r\n    \"source\": []\r\n}"},
        {"splValues_json", "{\r\n    \"spl\": []\r\n}"},
        {"channelArrangementPresets_json", "{\r\n    \"channelArrangementPresets\": []\r\n}"},
        {"channelArrangementDefaults_json",
         "{\r\n    \"channelArrangementDefaults\": {\r\n        \"counts\": []\r\n    }\r\n}"},
    };
    for (const auto& [identifier, expected] : rows)
        EXPECT_EQ(resourceText(identifier), expected) << identifier;
}

TEST(PluginResources, TargetDocumentHoldsNoTargetRangesAndTheTwoFileCheckProfiles)
{
    const juce::var document = parseResource("targetRanges_json");
    // The type is checked first because size() is also 0 for a value that is no array, so the size
    // alone would not tell an empty list from a missing one.
    ASSERT_TRUE(document["target"].isArray());
    EXPECT_EQ(document["target"].size(), 0);
    const juce::var profiles = document["fileCheck"];
    ASSERT_TRUE(profiles.isArray());
    // Must hold before the profiles are indexed below.
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[0]["id"].toString(), "measure-only");
    EXPECT_EQ(profiles[0]["limits"].size(), 0);
    EXPECT_EQ(profiles[1]["id"].toString(), "acx-chapter");
    EXPECT_EQ(profiles[1]["limits"].size(), 2);
}

TEST(PluginResources, FactoryListsHoldTheirEntriesInOrder)
{
    const juce::var presets = parseResource("presets_json")["presets"];
    ASSERT_TRUE(presets.isArray());
    const char* presetNames[] = {
        "Full Reset",
        "Live Monitoring - Standard Reference",
        "Live Monitoring - Deep Range",
        "Live Monitoring - Full Range",
        "Live Monitoring - Auto Range",
        "Full Histogram - Standard Reference",
        "Full Histogram - Deep Range",
        "Full Histogram - Full Range",
        "Full Histogram - Auto Range",
        "Visualization - Spectrum (Spiral)",
        "Visualization - Spectrum (Swirl)",
        "Visualization - Spectrum (Polar)",
        "Visualization - Spectrum (Wave)",
    };
    // Fatal because the loop runs over the parsed list but also indexes the array of names; a
    // longer list would read past that array's end.
    ASSERT_EQ(presets.size(), static_cast<int>(std::size(presetNames)));
    for (int i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ(presets[i]["name"].toString(), presetNames[i]) << i;
        // A missing key yields a void value that converts to 0, so an absent version fails here
        // too.
        EXPECT_EQ(static_cast<int>(presets[i]["options"]["version"]), 2) << presetNames[i];
        EXPECT_TRUE(presets[i]["parametersInt"].isObject()) << presetNames[i];
        EXPECT_TRUE(presets[i]["parametersFloat"].isObject()) << presetNames[i];
        EXPECT_TRUE(presets[i]["parametersBool"].isObject()) << presetNames[i];
    }
    EXPECT_FALSE(presets[0].hasProperty("themeNameHint"));
    EXPECT_FALSE(parseResource("presets_json").hasProperty("factoryDefaultPreset"));
    // The last of the thirteen presets, used to spot-check stored values as well as names.
    const juce::var wave = presets[12];
    EXPECT_EQ(static_cast<int>(wave["parametersInt"]["deltaFieldType"]), 4);
    EXPECT_DOUBLE_EQ(static_cast<double>(wave["parametersFloat"]["deltaY"]), 11.919);
    EXPECT_EQ(wave["themeNameHint"].toString(), "QEL Green");

    const juce::var themes = parseResource("themes_json")["themes"];
    ASSERT_TRUE(themes.isArray());
    ASSERT_EQ(themes.size(), 25);
    EXPECT_EQ(themes[0]["name"].toString(), "QEL Default");
    EXPECT_EQ(themes[24]["name"].toString(), "QEL Crimson");
    const char* colourKeys[] = {"sourceR", "sourceG", "sourceB", "normalR", "normalG", "normalB",
                                "targetR", "targetG", "targetB", "outputR", "outputG", "outputB"};
    for (int i = 0; i < themes.size(); ++i)
    {
        const juce::var colours = themes[i]["parametersFloat"];
        // Together with the twelve required keys below, this count leaves no room for any other
        // entry.
        EXPECT_EQ(colours.getDynamicObject()->getProperties().size(), 12) << i;
        for (const char* key : colourKeys)
        {
            // Rejects a missing key as well as a number stored as text or as a floating-point
            // value.
            ASSERT_TRUE(colours[key].isInt()) << i << " " << key;
            EXPECT_TRUE(static_cast<int>(colours[key]) >= 0 && static_cast<int>(colours[key]) <= 255);
        }
        // Runs for each theme: this one component is the same in all of them.
        EXPECT_EQ(static_cast<int>(colours["normalG"]), 241);
    }
    EXPECT_EQ(static_cast<int>(themes[0]["parametersFloat"]["sourceG"]), 104);

    // These lists are checked by position as well as by length, so inserting or removing an entry
    // shifts the later ones and fails the test.
    const juce::var migration = parseResource("paramsMigration_json")["paramsMigration"];
    EXPECT_EQ(migration["parametersInt"].size(), 25);
    EXPECT_EQ(migration["parametersFloat"].size(), 103);
    EXPECT_EQ(migration["parametersBool"].size(), 36);
    EXPECT_EQ(migration["parametersInt"][2].toString(), "PLUGIN_PARAM_INT_RESERVED_01");
    EXPECT_EQ(migration["parametersFloat"][5].toString(), "lookaheadBudgetMs");
    EXPECT_EQ(migration["parametersFloat"][89].toString(), "limiterLookaheadTruePeak");
    // The same name is expected at index 89 and at 94, so a name does not identify a single
    // position in this list.
    EXPECT_EQ(migration["parametersFloat"][94].toString(), "limiterLookaheadTruePeak");
    EXPECT_EQ(migration["parametersBool"][35].toString(), "showParamContext");

    const juce::var visual = parseResource("visualRanges_json")["visual"];
    // Guards the fixed indices below, which go up to 5.
    ASSERT_EQ(visual.size(), 6);
    EXPECT_EQ(visual[2]["name"].toString(), "Standard Reference (>= -90)");
    EXPECT_DOUBLE_EQ(static_cast<double>(visual[3]["targetLUFS"]), -50.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(visual[3]["rangeLUFS"]), 70.0);
    // This entry has a single property, so it carries no target or range values like those of the
    // entry before it.
    EXPECT_EQ(visual[4].getDynamicObject()->getProperties().size(), 1);
    EXPECT_TRUE(static_cast<bool>(visual[5]["manual"]));
}

TEST(PluginResources, ShaderSetHasTheStructureTheRendererReads)
{
    const juce::var shaders = parseResource("shaders_json")["shaders"];
    ASSERT_TRUE(shaders.isObject());
    // Only the source text is examined; no shader is compiled here.
    for (const char* key :
         {"vertexShader", "nodeltaShader", "nullShader", "thresholdShader", "overlayShader", "panelShader"})
        EXPECT_TRUE(shaders[key].isString() && shaders[key].toString().contains("main")) << key;
    EXPECT_EQ(shaders["deltaShaders"].size(), 6);
    EXPECT_EQ(shaders["rasterShaders"].size(), 4);
}

TEST(PluginResources, TextFontsShareTheirBytes)
{
    int plainSize = 0, fancySize = 0;
    const char* plain = findEmbeddedResource("qel_ttf", plainSize);
    const char* fancy = findEmbeddedResource("qelfancy_ttf", fancySize);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(fancy, nullptr);
    // The comparison below reads the same number of bytes from both fonts, so unequal sizes would
    // run past the shorter one.
    ASSERT_EQ(plainSize, fancySize);
    EXPECT_EQ(std::memcmp(plain, fancy, static_cast<size_t>(plainSize)), 0);
}

TEST(PluginResources, ImagesAndFontsLoad)
{
    for (const ResourceRow& row : kResources)
    {
        const std::string fileName = row.fileName;
        int size = 0;
        const char* data = findEmbeddedResource(row.identifier, size);
        ASSERT_NE(data, nullptr) << row.identifier;
        // The file name's extension picks the decoder. JSON rows match neither branch and are only
        // checked for presence.
        if (fileName.ends_with(".png") || fileName.ends_with(".jpg"))
        {
            // The image format is recognised from the bytes, and data that cannot be decoded gives
            // an invalid image instead of an exception.
            const juce::Image image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
            EXPECT_TRUE(image.isValid()) << row.identifier;
        }
        else if (fileName.ends_with(".ttf"))
        {
            EXPECT_NE(juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size)), nullptr)
                << row.identifier;
        }
    }

    int size = 0;
    const char* data = findEmbeddedResource("qel48x48_png", size);
    const juce::Image icon = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
    EXPECT_EQ(icon.getWidth(), 48);
    EXPECT_EQ(icon.getHeight(), 48);
}

TEST(PluginResources, OnlyTheFlatResponseOfNoContourIsBuiltIn)
{
    // The loops try 9 * 3 * 2 * 5 = 270 combinations. Only type 0 at level 0 may be found, which
    // is 2 sets times 5 rates, or 10 of them; the other 260 must give null.
    for (int type = 0; type < 9; ++type)
        for (int level : {0, 3, 10})
            for (int set = 0; set < 2; ++set)
                for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
                {
                    SCOPED_TRACE(testing::Message()
                                 << "type " << type << ", level " << level << ", set " << set << ", rate " << rate);
                    // Both level arguments get the same value here; unequal levels are tried after
                    // the loops.
                    const PrecomputedResponse* response = findPrecomputedResponse(type, level, level, set, rate);
                    if (type != 0 || level != 0)
                    {
                        EXPECT_EQ(response, nullptr);
                        continue;
                    }
                    ASSERT_NE(response, nullptr);
                    // Eight bytes are two four-byte floats, so this must hold before the second
                    // one is read.
                    ASSERT_EQ(response->sizeInBytes, 8); // the gain and one centre tap
                    EXPECT_EQ(response->data[0], 0.0f);
                    EXPECT_EQ(response->data[1], 1.0f);
                }
    // The loops cover sets 0 and 1; the next number up must find nothing, even with the type and
    // levels that otherwise match.
    EXPECT_EQ(findPrecomputedResponse(0, 0, 0, 2, 48000.0), nullptr);
    // Both levels have to be 0: a match on the first alone is not enough.
    EXPECT_EQ(findPrecomputedResponse(0, 0, 1, 0, 48000.0), nullptr);
}
