#include "qel_loudness/visualization/LoudnessFrameRenderer.h"
#include "qel_loudness/visualization/LoudnessShaderSet.h"

#include <gtest/gtest.h>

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
    EXPECT_FALSE(sources.vertex.contains("#version"));
}

TEST(LoudnessShaderSet, RasterVariantsDifferOnlyInTheirConstants)
{
    const auto sources = LoudnessShaderSources::parse(LoudnessFrameRenderer::embeddedShaderSetText());
    const char* expected[4][2] = {{"ROTATE = false", "FLIP = false"},
                                  {"ROTATE = true", "FLIP = false"},
                                  {"ROTATE = false", "FLIP = true"},
                                  {"ROTATE = true", "FLIP = true"}};
    const auto body = [](const juce::String& text) { return text.fromFirstOccurrenceOf("const bool FLIP", false, false).fromFirstOccurrenceOf("\n", false, false); };
    for (int i = 0; i < 4; ++i)
    {
        const auto& text = sources.fragments[(size_t) (LoudnessProgram::rasterFirst + i)];
        EXPECT_TRUE(text.contains(expected[i][0]) && text.contains(expected[i][1])) << "raster " << i;
        EXPECT_EQ(body(text), body(sources.fragments[(size_t) LoudnessProgram::rasterFirst])) << "raster " << i;
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(sources.fragments[(size_t) i].startsWith("const int deltaType = " + juce::String(i) + ";"))
            << "delta " << i;
}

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
        for (int i = 0; i < LoudnessProgram::count; ++i)
        {
            const bool expected = std::find(row.present.begin(), row.present.end(), i) != row.present.end();
            EXPECT_EQ(sources.fragments[(size_t) i].isNotEmpty(), expected) << row.json << ", slot " << i;
        }
    }
}

TEST(LoudnessShaderSet, RasterQuadsUseTheFlippedPrograms)
{
    EXPECT_EQ(LoudnessProgram::rasterProgram(false), 13);
    EXPECT_EQ(LoudnessProgram::rasterProgram(true), 14);
}
