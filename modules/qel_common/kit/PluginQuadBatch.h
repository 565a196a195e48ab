#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// The vertices and indices every pass of the OpenGL frame draws from: textured quads given in
// target pixels (origin at the bottom left) and converted to clip space for a target of
// width x height pixels. No OpenGL here; the frame uploads the vectors. [render thread]
//
// A vertex is 15 floats (60 bytes, the stride of every attribute):
//   0-1   "position"      clip x = 2 x / width - 1, clip y = 2 y / height - 1
//   2-5   "colorAttr"     red, green, blue, alpha, each 0..1
//   6-7   "texcoord"      u, v
//   8-11  "rect"          the quad's pixel rectangle: left, top, right, bottom
//   12    "textureRow"    row of the raster buffer texture
//   13    "bucketCount"   buckets of that row
//   14    "bucketOffset"  offset of the first bucket, a fraction of the row
class PluginQuadBatch
{
public:
    static constexpr int floatsPerVertex = 15;
    static constexpr int strideBytes = floatsPerVertex * static_cast<int>(sizeof(float));

    struct Attribute
    {
        const char* name;
        int components;
        int offsetBytes;
    };
    // In vertex order; the offsets are those of the table above.
    static constexpr Attribute attributes[] = {
        {"position", 2, 0},    {"colorAttr", 4, 8},    {"texcoord", 2, 24},     {"rect", 4, 32},
        {"textureRow", 1, 48}, {"bucketCount", 1, 52}, {"bucketOffset", 1, 56},
    };

    // The target size used to convert pixel positions.
    int width = 1;
    int height = 1;

    std::vector<float> vertices; // floatsPerVertex per vertex
    std::vector<std::uint32_t> indices;

    // Empties both vectors, keeping their capacity.
    void clear() noexcept;
    bool isEmpty() const noexcept { return indices.empty(); }
    int getNumVertices() const noexcept { return static_cast<int>(vertices.size()) / floatsPerVertex; }

    // Appends one quad over rect (x, y, w, h in target pixels) with four vertices, all carrying
    // the rect attribute (x, y, x + w, y + h), the row, bucket count and offset:
    // (x, bottom) uv (1, 1), (right, bottom) (0, 1), (right, y) (0, 0), (x, y) (1, 0);
    // indices n, n+1, n+2, n, n+2, n+3 where n is the vertex count before the call.
    void addQuad(juce::Rectangle<float> rect, juce::Colour colour, float row = 0.0f, float bucketCount = 0.0f,
                 float bucketOffset = 0.0f);

    // One quad over the whole clip space, (-1, 1), (1, 1), (1, -1), (-1, -1) with white colour and
    // every other float 0, indices 0, 1, 2, 0, 2, 3. Replaces the contents.
    void setFullScreenQuad();
};
