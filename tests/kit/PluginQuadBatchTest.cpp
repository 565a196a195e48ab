/*
 * Checks the vertex and index data that a quad batch builds in memory, without a graphics context.
 * A quad becomes four records of 15 floats and six indices, and the tests read those public arrays
 * back directly. The float positions they expect have to agree with the batch's attribute table,
 * so a change to the record's order touches both.
 */
#include "qel_common/kit/PluginQuadBatch.h"

#include <gtest/gtest.h>

namespace
{
// One vertex of the batch as its 15 floats.
std::vector<float> vertexAt(const PluginQuadBatch& batch, int index)
{
    // The index counts vertices, not floats: vertex 2 starts at float 30. It must be below
    // getNumVertices() for both iterators to stay inside the array.
    const auto begin = batch.vertices.begin() + index * PluginQuadBatch::floatsPerVertex;
    return {begin, begin + PluginQuadBatch::floatsPerVertex};
}
} // namespace

TEST(PluginQuadBatch, AttributeLayoutTilesTheVertexRecord)
{
    // Every attribute starts where the previous one ends and the last ends at the stride: a gap or
    // overlap would feed the shaders the wrong floats.
    int offset = 0;
    for (const auto& attribute : PluginQuadBatch::attributes)
    {
        EXPECT_EQ(attribute.offsetBytes, offset) << attribute.name;
        offset += attribute.components * static_cast<int>(sizeof(float));
    }
    EXPECT_EQ(offset, PluginQuadBatch::strideBytes);
    EXPECT_EQ(PluginQuadBatch::strideBytes, 60);
}

TEST(PluginQuadBatch, QuadCornersCarryClipPositionsTexcoordsAndTheRectangle)
{
    PluginQuadBatch batch;
    batch.width = 200;
    batch.height = 100;
    // Pixels map to clip space as 2 * x / width - 1: 50 of 200 gives -0.5 and 150 gives 0.5. y is
    // not flipped, so the bottom edge, 75 of 100, lands on +0.5.
    batch.addQuad({50.0f, 25.0f, 100.0f, 50.0f}, juce::Colour::fromFloatRGBA(0.25f, 0.5f, 0.75f, 1.0f), 3.0f, 128.0f,
                  0.5f);
    ASSERT_EQ(batch.getNumVertices(), 4);
    // (x, bottom), (right, bottom), (right, y), (x, y) with uv (1,1), (0,1), (0,0), (1,0).
    const struct
    {
        float clipX, clipY, u, v;
    } corners[] = {{-0.5f, 0.5f, 1.0f, 1.0f},
                   {0.5f, 0.5f, 0.0f, 1.0f},
                   {0.5f, -0.5f, 0.0f, 0.0f},
                   {-0.5f, -0.5f, 1.0f, 0.0f}};
    for (int i = 0; i < 4; ++i)
    {
        const auto v = vertexAt(batch, i);
        EXPECT_FLOAT_EQ(v[0], corners[i].clipX) << "vertex " << i;
        EXPECT_FLOAT_EQ(v[1], corners[i].clipY) << "vertex " << i;
        // juce::Colour keeps 8 bits per channel, so 0.25 comes back as a neighbouring multiple of
        // 1/255 and not exactly.
        EXPECT_NEAR(v[2], 0.25f, 1.0f / 255.0f);
        EXPECT_NEAR(v[4], 0.75f, 1.0f / 255.0f);
        EXPECT_FLOAT_EQ(v[6], corners[i].u) << "vertex " << i;
        EXPECT_FLOAT_EQ(v[7], corners[i].v) << "vertex " << i;
        EXPECT_EQ((std::vector<float>{v[8], v[9], v[10], v[11]}), (std::vector<float>{50.0f, 25.0f, 150.0f, 75.0f}));
        EXPECT_EQ((std::vector<float>{v[12], v[13], v[14]}), (std::vector<float>{3.0f, 128.0f, 0.5f}));
    }
}

TEST(PluginQuadBatch, IndicesOfLaterQuadsStartAfterTheEarlierVertices)
{
    PluginQuadBatch batch;
    batch.addQuad({0, 0, 1, 1}, juce::Colours::white);
    batch.addQuad({0, 0, 1, 1}, juce::Colours::white);
    // Two triangles share the diagonal from corner 0 to corner 2; the second quad repeats the
    // pattern with 4 added.
    EXPECT_EQ(batch.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    batch.clear();
    EXPECT_TRUE(batch.isEmpty());
    batch.addQuad({0, 0, 1, 1}, juce::Colours::white);
    EXPECT_EQ(batch.indices.front(), 0u) << "a cleared batch starts again at vertex 0";
}

TEST(PluginQuadBatch, FullScreenQuadCoversClipSpaceWithWhite)
{
    PluginQuadBatch batch;
    batch.addQuad({1, 2, 3, 4}, juce::Colours::red); // replaced, not appended to
    batch.setFullScreenQuad();
    ASSERT_EQ(batch.getNumVertices(), 4);
    EXPECT_EQ(batch.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // The corners run in the same order as addQuad's, so the same six indices fit.
    const float positions[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        const auto v = vertexAt(batch, i);
        EXPECT_EQ(v[0], positions[i][0]);
        EXPECT_EQ(v[1], positions[i][1]);
        EXPECT_EQ((std::vector<float>{v[2], v[3], v[4], v[5]}), (std::vector<float>{1, 1, 1, 1}));
        for (int k = 6; k < PluginQuadBatch::floatsPerVertex; ++k)
            EXPECT_EQ(v[(size_t) k], 0.0f) << "vertex " << i << " float " << k;
    }
}
