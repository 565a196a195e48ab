/*
 * Checks how a JSON text of shader sources becomes one vertex source and a numbered row of
 * fragment slots, and how that set is then specialised for one kind of raster draw. The tests
 * compare strings and numbers; no shader is compiled. Slots 0 to 5 take the delta shaders, 6 the
 * one without a delta, 10 the panel and 11 onward the raster variants. Programs are picked by slot
 * number, so the order of the sources within the JSON arrays matters.
 */
#include "qel_loudness/visualization/LoudnessFrameRenderer.h"
#include "qel_loudness/visualization/LoudnessShaderSet.h"

#include <gtest/gtest.h>

#include <set>

// A missing or misspelt key in the embedded text parses without an error and leaves its slot
// empty, so each slot is checked for content here.
TEST(LoudnessShaderSet, EmbeddedSetHasEverySource)
{
    const auto sources = LoudnessShaderSources::parse(LoudnessFrameRenderer::embeddedShaderSetText());
    ASSERT_TRUE(sources.vertex.isNotEmpty());
    for (int i = 0; i < LoudnessProgram::count; ++i)
    {
        const auto& text = sources.fragments[(size_t) i];
        ASSERT_TRUE(text.isNotEmpty()) << "slot " << i;
        // JUCE puts the #version line in front; a second one would not compile.
        EXPECT_FALSE(text.contains("#version")) << "slot " << i;
        EXPECT_TRUE(text.contains("void main()")) << "slot " << i;
        // The translation to GLSL 1.50 rewrites these words wherever they appear.
        EXPECT_FALSE(text.contains("attribute")) << "slot " << i;
    }
    // The vertex source is held to the version rule only; the word attribute is how older GLSL
    // declares vertex inputs.
    EXPECT_FALSE(sources.vertex.contains("#version"));
}

TEST(LoudnessShaderSet, RasterVariantsDifferOnlyInTheirConstants)
{
    const auto sources = LoudnessShaderSources::parse(LoudnessFrameRenderer::embeddedShaderSetText());
    // Bit 0 of the variant's number is ROTATE and bit 1 is FLIP: variant 2 is flipped but not
    // rotated.
    const char* expected[4][2] = {{"ROTATE = false", "FLIP = false"},
                                  {"ROTATE = true", "FLIP = false"},
                                  {"ROTATE = false", "FLIP = true"},
                                  {"ROTATE = true", "FLIP = true"}};
    // Keeps what follows the line that declares FLIP. ROTATE has to be declared before that point,
    // or its differing value would make the bodies unequal.
    const auto body = [](const juce::String& text) {
        return text.fromFirstOccurrenceOf("const bool FLIP", false, false).fromFirstOccurrenceOf("\n", false, false);
    };
    for (int i = 0; i < 4; ++i)
    {
        const auto& text = sources.fragments[(size_t) (LoudnessProgram::rasterFirst + i)];
        // Needed beside the body comparison: fromFirstOccurrenceOf returns an empty string when it
        // finds nothing, so sources without the constants would have equal, empty bodies.
        EXPECT_TRUE(text.contains(expected[i][0]) && text.contains(expected[i][1])) << "raster " << i;
        EXPECT_EQ(body(text), body(sources.fragments[(size_t) LoudnessProgram::rasterFirst])) << "raster " << i;
    }
    // The declaration has to be the very first text of the source, and its number has to match the
    // slot.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(sources.fragments[(size_t) i].startsWith("const int deltaType = " + juce::String(i) + ";"))
            << "delta " << i;
}

// Parsing reports no error: text that is not a JSON object gives an empty set, and a value of the
// wrong type leaves just its own slot empty. The keys may stand at the top level or inside
// "shaders". In the last row the 2 empties slot 1 without moving the later entries up, and the
// seventh entry is dropped instead of spilling into slot 6, which belongs to nodeltaShader.
TEST(LoudnessShaderSet, DocumentsParseWithMissingPartsEmpty)
{
    struct Row
    {
        const char* json;
        bool vertex;
        std::vector<int> present;
    };
    const Row rows[] = {
        {"not json", false, {}},
        {"[1, 2]", false, {}},
        {R"({"vertexShader": "v", "nodeltaShader": "n"})", true, {6}},
        {R"({"shaders": {"vertexShader": "v", "deltaShaders": ["a", "b"], "rasterShaders": ["r"]}})", true, {0, 1, 11}},
        {R"({"vertexShader": 5, "panelShader": "p", "deltaShaders": "not an array"})", false, {10}},
        {R"({"vertexShader": "v", "deltaShaders": ["a", 2, "c", "d", "e", "f", "g"]})", true, {0, 2, 3, 4, 5}},
    };
    for (const auto& row : rows)
    {
        const auto sources = LoudnessShaderSources::parse(row.json);
        EXPECT_EQ(sources.vertex.isNotEmpty(), row.vertex) << row.json;
        // Goes through the absent slots too, so a source that lands in the wrong slot fails as
        // well as one that is lost.
        for (int i = 0; i < LoudnessProgram::count; ++i)
        {
            const bool expected = std::find(row.present.begin(), row.present.end(), i) != row.present.end();
            EXPECT_EQ(sources.fragments[(size_t) i].isNotEmpty(), expected) << row.json << ", slot " << i;
        }
    }
}

// The argument asks for the rotated program. Counting from the first raster slot, 11, variant 2 is
// slot 13 (flipped) and variant 3 is slot 14 (flipped and rotated).
TEST(LoudnessShaderSet, RasterQuadsUseTheFlippedPrograms)
{
    EXPECT_EQ(LoudnessProgram::rasterProgram(false), 13);
    EXPECT_EQ(LoudnessProgram::rasterProgram(true), 14);
}

// The raster copies for one kind of draw: the uniforms that draw would set become constants of
// the same values; a source that does not declare them exactly once keeps them uniforms.
TEST(LoudnessShaderSet, RasterDrawKindsNumberTheirCopiesDensely)
{
    // Every trace kind gets its own copy; the fill-only draws share one per bar mode, whatever the
    // trace's fields say (their shader never reaches the trace).
    std::set<int> traceIndices;
    // Indices 0 and 1 belong to the fill-only draws and the rest to the traces. The loops visit 2
    // x widestBucketReach x 2 trace kinds, and each must get an index of its own.
    for (const bool bars : {false, true})
    {
        const int fill = LoudnessRasterDrawKind{true, bars}.index();
        // Another reach and no bottom lines, yet the same index, because a fill-only draw ignores
        // both fields.
        EXPECT_EQ(LoudnessRasterDrawKind({true, bars, 1, false}).index(), fill);
        EXPECT_TRUE(fill >= 0 && fill < 2);
        for (int reach = 1; reach <= LoudnessRasterDrawKind::widestBucketReach; ++reach)
            for (const bool bottomLines : {false, true})
            {
                const int index = LoudnessRasterDrawKind{false, bars, reach, bottomLines}.index();
                EXPECT_TRUE(index >= 2 && index < LoudnessRasterDrawKind::count) << index;
                // insert reports false in second when the index is already taken by another kind.
                EXPECT_TRUE(traceIndices.insert(index).second) << index;
            }
    }
    // The indices are distinct and lie in 2 .. count - 1, so count - 2 of them leave no gap in the
    // numbering.
    EXPECT_EQ((int) traceIndices.size(), LoudnessRasterDrawKind::count - 2);
}

TEST(LoudnessShaderSet, RasterDrawCopiesFixTheDrawsUniforms)
{
    const auto sources = LoudnessShaderSources::parse(LoudnessFrameRenderer::embeddedShaderSetText());
    // These two are already constants in the embedded source, with the values a kind has when it
    // leaves the fields out. Such a kind therefore keeps both lines as they are, and a kind with a
    // reach of 2 gets a rewritten one.
    const char* const reachDeclaration = "const int bucketReach = 3;";
    const char* const bottomDeclaration = "const bool bottomLines = true;";
    const struct
    {
        // Braces give fillOnly, bars, bucketReach and bottomLines in that order. fillOnly shows up
        // as the first component of traceParam and bars as the third of themeParam, 1.0 for true.
        LoudnessRasterDrawKind kind;
        const char *trace, *theme, *reach, *bottom;
    } kinds[] = {
        {{false, false},
         "const vec4 traceParam = vec4(0.0, 0.0, 0.0, 0.0);",
         "const vec4 themeParam = vec4(1024.0, 576.0, 0.0, 0.0);",
         reachDeclaration,
         bottomDeclaration},
        {{true, false},
         "const vec4 traceParam = vec4(1.0, 0.0, 0.0, 0.0);",
         "const vec4 themeParam = vec4(1024.0, 576.0, 0.0, 0.0);",
         reachDeclaration,
         bottomDeclaration},
        {{false, true},
         "const vec4 traceParam = vec4(0.0, 0.0, 0.0, 0.0);",
         "const vec4 themeParam = vec4(1024.0, 576.0, 1.0, 0.0);",
         reachDeclaration,
         bottomDeclaration},
        {{true, true},
         "const vec4 traceParam = vec4(1.0, 0.0, 0.0, 0.0);",
         "const vec4 themeParam = vec4(1024.0, 576.0, 1.0, 0.0);",
         reachDeclaration,
         bottomDeclaration},
        // Rows of wide buckets, parts of a row without bottom lines near.
        {{false, false, 2, false},
         "const vec4 traceParam = vec4(0.0, 0.0, 0.0, 0.0);",
         "const vec4 themeParam = vec4(1024.0, 576.0, 0.0, 0.0);",
         "const int bucketReach = 2;",
         "const bool bottomLines = false;"},
        {{false, true, 1, true},
         "const vec4 traceParam = vec4(0.0, 0.0, 0.0, 0.0);",
         "const vec4 themeParam = vec4(1024.0, 576.0, 1.0, 0.0);",
         "const int bucketReach = 1;",
         bottomDeclaration},
    };
    for (const auto& [kind, trace, theme, reach, bottom] : kinds)
    {
        SCOPED_TRACE(juce::String("fill only ") + (kind.fillOnly ? "yes" : "no") + ", bars "
                     + (kind.bars ? "yes" : "no") + ", bucket reach " + juce::String(kind.bucketReach)
                     + ", bottom lines " + (kind.bottomLines ? "yes" : "no"));
        const auto copy = LoudnessShaderSources::forRasterDraw(sources, kind);
        EXPECT_EQ(copy.vertex, sources.vertex);
        for (int i = 0; i < LoudnessProgram::count; ++i)
        {
            const auto& text = copy.fragments[(size_t) i];
            // A copy carries only the two flipped raster programs; its other slots must be empty,
            // although the full set has sources there.
            if (i != LoudnessProgram::rasterProgram(false) && i != LoudnessProgram::rasterProgram(true))
            {
                EXPECT_TRUE(text.isEmpty()) << "slot " << i;
                continue;
            }
            // Finding the new lines is not enough, so the comparison further down puts the old
            // declarations back and expects the source again, character for character.
            EXPECT_TRUE(text.contains(trace) && text.contains(theme) && text.contains(reach) && text.contains(bottom))
                << "slot " << i;
            EXPECT_FALSE(text.contains("uniform vec4 traceParam;") || text.contains("uniform vec4 themeParam;"))
                << "slot " << i;
            // Nothing else changes.
            EXPECT_EQ(text.replace(trace, "uniform vec4 traceParam;")
                          .replace(theme, "uniform vec4 themeParam;")
                          .replace(reach, reachDeclaration)
                          .replace(bottom, bottomDeclaration),
                      sources.fragments[(size_t) i])
                << "slot " << i;
        }
    }

    // A custom set that declares a uniform otherwise (or twice) keeps it.
    LoudnessShaderSources custom;
    const auto index = (size_t) LoudnessProgram::rasterProgram(false);
    // Neither uniform can be replaced: traceParam is declared twice, and the extra spaces keep
    // themeParam from matching the exact text.
    custom.fragments[index] =
        "uniform vec4 traceParam; // x\nuniform vec4 traceParam;\nuniform   vec4 themeParam;\nvoid main() {}\n";
    // Both flags are set, so a replacement made by mistake would write a 1.0 into the text and
    // show up in the comparison.
    const LoudnessRasterDrawKind fillBars{true, true};
    EXPECT_EQ(LoudnessShaderSources::forRasterDraw(custom, fillBars).fragments[index], custom.fragments[index]);
    // This slot has no source in the custom set, and the copy must leave it empty.
    EXPECT_TRUE(LoudnessShaderSources::forRasterDraw(custom, fillBars)
                    .fragments[(size_t) LoudnessProgram::rasterProgram(true)]
                    .isEmpty());
}
