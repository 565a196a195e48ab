#pragma once

#include "qel_common/kit/PluginQuadBatch.h"
#include "qel_loudness/visualization/LoudnessShaderSet.h"

#include <juce_opengl/juce_opengl.h>

// The objects the frame draws into and with: three colour framebuffers (the ping-pong background
// buffers 0 and 1, the composite buffer 2), the vertex array and buffers the quad batch goes up
// in, and the buffer texture of the raster rows. Built for one size and colour depth, released
// together. [render thread, the context current]
class LoudnessFrameBuffers
{
public:
    // Everything the frame calls beyond OpenGL 1.1 is there: JUCE loads the entry points when the
    // context starts, and a driver that lacks one leaves it null.
    static bool hasEntryPoints();

    // Builds the framebuffers of width x height with 16 or 32-bit float channels when `bits` asks
    // for them (8-bit ones when the driver cannot render into float: an incomplete framebuffer),
    // cleared to `clearColour`, and a raster buffer of `rasterRows` rows of `width` RGBA float
    // texels. Returns the bits per channel built, or 0 when not even 8-bit framebuffers complete.
    // Whatever was built before is released first.
    int build(int width, int height, int bits, int rasterRows, juce::Colour clearColour);
    void release();
    bool isBuilt() const noexcept { return built; }
    // The size and "renderBPP" the buffers were built for.
    bool isBuiltFor(int width, int height, int bits) const noexcept
    {
        return built && width == builtWidth && height == builtHeight && bits == requestedBits;
    }

    // A framebuffer as the draw target: 0 to 2, or -1 for the screen.
    void bindForDrawing(int index) const;
    // Copies framebuffer `source` (all of it) onto framebuffer `target` (-1: the screen) scaled to
    // width x height.
    void blit(int source, int target, int width, int height) const;
    // Uploads the batch (the buffers only grow) and draws it with a program's attributes.
    void uploadAndDraw(const PluginQuadBatch& batch, const LoudnessShaderAttributes& attributes);

    juce::uint32 getFramebuffer(int index) const noexcept { return index < 0 ? 0u : framebuffers[index]; }
    juce::uint32 getFramebufferTexture(int index) const noexcept { return framebufferTextures[index]; }
    juce::uint32 getVertexArray() const noexcept { return vertexArray; }
    juce::uint32 getRasterBuffer() const noexcept { return rasterBuffer; }
    juce::uint32 getRasterTexture() const noexcept { return rasterTexture; }

    // The picture on the screen's back buffer, width x height, rows top first, opaque.
    static juce::Image readScreen(int width, int height);

private:
    bool buildFramebuffers(int width, int height, int depth, juce::Colour clearColour);

    juce::uint32 vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    std::ptrdiff_t vertexBytes = 0, indexBytes = 0;
    juce::uint32 framebuffers[3]{}, framebufferTextures[3]{};
    juce::uint32 rasterBuffer = 0, rasterTexture = 0;
    int builtWidth = 0, builtHeight = 0;
    int requestedBits = 0; // "renderBPP" the framebuffers were built for (8 after a fallback)
    bool built = false;
};
