/*
 * Builds quads in a vertex and an index vector, converting pixel positions to clip space with the
 * width and height held at the time of each addQuad call, so the target size must be set before
 * quads are added.
 */
#include "qel_common/kit/PluginQuadBatch.h"

#include <algorithm>

void PluginQuadBatch::clear() noexcept
{
    vertices.clear();
    indices.clear();
}

void PluginQuadBatch::addQuad(juce::Rectangle<float> rect, juce::Colour colour, float row, float bucketCount,
                              float bucketOffset)
{
    const float x = rect.getX(), y = rect.getY();
    const float right = x + rect.getWidth(), bottom = y + rect.getHeight();
    // A size of zero or less counts as 1, which keeps the divisions below finite.
    const float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
    const float r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue(),
                a = colour.getFloatAlpha();

    // Read before the pushes grow the vector: with one quad already stored, n is 4 and the indices
    // appended are 4, 5, 6, 4, 6, 7.
    const auto n = static_cast<std::uint32_t>(getNumVertices());
    const auto push = [&](float px, float py, float u, float v) {
        const float vertex[floatsPerVertex] = {
            2.0f * px / w - 1.0f, 2.0f * py / h - 1.0f, r, g, b, a, u, v, x, y, right, bottom, row,
            bucketCount,          bucketOffset};
        vertices.insert(vertices.end(), std::begin(vertex), std::end(vertex));
    };
    push(x, bottom, 1.0f, 1.0f);
    push(right, bottom, 0.0f, 1.0f);
    push(right, y, 0.0f, 0.0f);
    push(x, y, 1.0f, 0.0f);
    indices.insert(indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
}

void PluginQuadBatch::setFullScreenQuad()
{
    clear();
    const float corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    for (const auto& corner : corners)
    {
        // Six floats are given; aggregate initialisation zeroes the other nine.
        const float vertex[floatsPerVertex] = {corner[0], corner[1], 1.0f, 1.0f, 1.0f, 1.0f};
        vertices.insert(vertices.end(), std::begin(vertex), std::end(vertex));
    }
    indices.assign({0, 1, 2, 0, 2, 3});
}
