#include "qel_loudness/visualization/LoudnessFrameLayers.h"

#include <algorithm>
#include <cstring>

using namespace juce::gl;

void LoudnessFrameLayers::set(const void* owner, juce::Point<float> origin, const juce::Image& image,
                              std::uint64_t version, const std::vector<juce::Rectangle<int>>& cells)
{
    const std::lock_guard lock(mutex);
    auto layer = std::find_if(layers.begin(), layers.end(),
                              [owner](const Layer& entry) { return entry.owner == owner; });
    if (layer == layers.end())
    {
        layers.push_back({});
        layer = std::prev(layers.end());
        layer->owner = owner;
    }
    layer->set = image.isValid();
    layer->origin = origin;
    if (version == layer->version && layer->image == image)
        return;
    layer->image = image;
    layer->version = version;
    layer->cells = cells;
}

void LoudnessFrameLayers::remove(const void* owner)
{
    const std::lock_guard lock(mutex);
    const auto owned = [owner](const Layer& layer) { return layer.owner == owner; };
    for (const auto& layer : layers)
        if (owned(layer) && layer.texture != 0)
            retired.push_back(layer.texture);
    layers.erase(std::remove_if(layers.begin(), layers.end(), owned), layers.end());
}

void LoudnessFrameLayers::beginFrame()
{
    const std::lock_guard lock(mutex);
    for (auto& layer : layers)
        layer.set = false;
}

std::uint64_t LoudnessFrameLayers::split(bool baking, const std::vector<juce::Rectangle<float>>& covered, int height,
                                         float sx, float sy)
{
    constexpr int framesBeforeBaking = 4;
    const std::lock_guard lock(mutex);
    staticCells.store(0, std::memory_order_relaxed);
    for (auto& layer : layers)
    {
        layer.framesUnchanged = layer.version == layer.lastSeenVersion
                                    ? std::min(layer.framesUnchanged + 1, framesBeforeBaking)
                                    : 0;
        layer.lastSeenVersion = layer.version;
        layer.bakedCells.clear();
        layer.frameCells = layer.cells;
    }
    std::uint64_t seed = 0;
    if (!baking || bakingHeld.load(std::memory_order_relaxed))
        return seed;
    coveredPixels.clear();
    for (const auto& area : covered)
        if (!area.isEmpty())
            coveredPixels.push_back(LoudnessFrameGeometry::pixelsWithCentresIn(area));
    const auto mix = [&seed](std::uint64_t h) { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    for (auto& layer : layers)
    {
        if (!layer.set || layer.framesUnchanged < framesBeforeBaking)
            continue;
        const int imageWidth = layer.image.getWidth(), imageHeight = layer.image.getHeight();
        const auto area = LoudnessFrameGeometry::pictureArea(layer.origin, imageWidth, imageHeight, sx, sy, height);
        coveredCells.clear();
        for (const auto& pixels : coveredPixels)
            coveredCells.push_back(LoudnessFrameGeometry::pictureCellsOver(pixels, area, imageHeight, sx, sy));
        const bool ownSize = area.getWidth() == imageWidth && area.getHeight() == imageHeight;
        LoudnessFrameGeometry::splitCells(layer.cells, coveredCells, layer.image.getBounds(), ownSize, layer.bakedCells,
                                          layer.frameCells, scratch);
        if (layer.bakedCells.empty())
            continue;
        staticCells.fetch_add((int) layer.bakedCells.size(), std::memory_order_relaxed);
        mix((std::uint64_t) reinterpret_cast<std::uintptr_t>(layer.owner)), mix(layer.version);
        mix((std::uint64_t) area.getX() << 32 | (std::uint32_t) area.getY());
        mix((std::uint64_t) area.getWidth() << 32 | (std::uint32_t) area.getHeight());
        for (const auto& cell : layer.bakedCells)
        {
            mix((std::uint64_t) cell.getX() << 32 | (std::uint32_t) cell.getY());
            mix((std::uint64_t) cell.getWidth() << 32 | (std::uint32_t) cell.getHeight());
        }
    }
    return seed;
}

void LoudnessFrameLayers::drawCells(const Target& target, bool baked, int framebufferIndex, int width, int height,
                                    float sx, float sy)
{
    if (!target.set->has(LoudnessProgram::overlay))
        return;
    const std::lock_guard lock(mutex);
    for (auto& layer : layers)
    {
        const auto& cells = baked ? layer.bakedCells : layer.frameCells;
        if (layer.set && !cells.empty())
            drawLayer(target, layer, cells, framebufferIndex, width, height, sx, sy);
    }
}

void LoudnessFrameLayers::drawLayer(const Target& target, Layer& layer, const std::vector<juce::Rectangle<int>>& cells,
                                    int framebufferIndex, int width, int height, float sx, float sy)
{
    const int imageWidth = layer.image.getWidth(), imageHeight = layer.image.getHeight();
    // The viewport is the picture's area, so the overlay program's position over the viewport is
    // the texture coordinate.
    const auto area = LoudnessFrameGeometry::pictureArea(layer.origin, imageWidth, imageHeight, sx, sy, height);
    const int areaWidth = area.getWidth(), areaHeight = area.getHeight();
    if (layer.texture == 0)
        glGenTextures(1, &layer.texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    if (layer.uploadedVersion != layer.version)
    {
        // Rows bottom-up, as the fragments count them; JUCE keeps ARGB as B, G, R, A bytes.
        std::vector<juce::uint8> pixels((size_t) imageWidth * (size_t) imageHeight * 4);
        const juce::Image::BitmapData data(layer.image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < imageHeight; ++y)
        {
            auto* row = pixels.data() + (size_t) (imageHeight - 1 - y) * (size_t) imageWidth * 4;
            for (int x = 0; x < imageWidth; ++x, row += 4)
                std::memcpy(row, data.getPixelPointer(x, y), 4);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Unsized, so that the driver keeps the bytes as they are given (see copyProgram).
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, imageWidth, imageHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        layer.uploadedVersion = layer.version;
    }
    // Drawn at its own size, every fragment samples a texel at its centre, where linear filtering
    // gives that texel alone: nearest filtering draws the same picture for less work in a
    // software rasterizer. Scaled (another interface scale), the picture is filtered linearly.
    const GLint filter = areaWidth == imageWidth && areaHeight == imageHeight ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glActiveTexture(GL_TEXTURE0);
    auto& drawing = *target.drawing;
    drawing.bindFramebufferForDrawing(framebufferIndex);
    glViewport(area.getX(), area.getY(), areaWidth, areaHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // premultiplied, as JUCE draws images
    const LoudnessShaderAttributes* attributes = nullptr;
    if (auto* program = target.overlayIsEmbedded ? copyProgram(*target.context) : nullptr)
    {
        program->use();
        program->setUniform("layerTexture", 1);
        attributes = copyAttributes.get();
    }
    else
    {
        const auto& slot = (*target.set)[LoudnessProgram::overlay];
        slot.program->use();
        drawing.setCommonUniforms(*slot.uniforms, areaWidth, areaHeight, false, 0.0f);
        attributes = slot.attributes.get();
    }
    auto& batch = drawing.getQuadBatch();
    batch.width = areaWidth;
    batch.height = areaHeight;
    batch.clear();
    for (const auto& cell : cells)
        batch.addQuad({(float) cell.getX() * sx, (float) (imageHeight - cell.getBottom()) * sy,
                       (float) cell.getWidth() * sx, (float) cell.getHeight() * sy},
                      juce::Colours::white);
    drawing.uploadAndDraw(*attributes);
    batch.width = target.framebufferWidth;
    batch.height = target.framebufferHeight;
    glDisable(GL_BLEND);
    glViewport(0, 0, width, height);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

juce::OpenGLShaderProgram* LoudnessFrameLayers::copyProgram(juce::OpenGLContext& context)
{
    // The overlay program of the embedded set samples the picture at fragment / viewport and
    // nothing else. The same sample with the coordinate handed over from the vertices is a shader
    // Mesa's software rasterizer recognises as a texture copy: premultiplied onto a window in the
    // same byte order, it blends whole rows with a few vector instructions instead of running a
    // shader for every block of pixels (the 2D pass then costs half). An edited overlay program
    // is kept: it may draw something else.
    if (!copyTried)
    {
        copyTried = true;
        programBuilt = true;
        static constexpr const char* vertex = "attribute vec2 position;\n"
                                              "varying vec2 layerPosition;\n"
                                              "void main()\n"
                                              "{\n"
                                              "    layerPosition = position * 0.5 + 0.5;\n"
                                              "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                              "}\n";
        static constexpr const char* fragment = "uniform sampler2D layerTexture;\n"
                                                "varying vec2 layerPosition;\n"
                                                "void main()\n"
                                                "{\n"
                                                "    gl_FragColor = texture2D(layerTexture, layerPosition);\n"
                                                "}\n";
        auto program = std::make_unique<juce::OpenGLShaderProgram>(context);
        if (program->addVertexShader(juce::OpenGLHelpers::translateVertexShaderToV3(vertex))
            && program->addFragmentShader(juce::OpenGLHelpers::translateFragmentShaderToV3(fragment))
            && program->link())
        {
            copyAttributes = std::make_unique<LoudnessShaderAttributes>(*program);
            copy = std::move(program);
        }
    }
    return copy.get();
}

void LoudnessFrameLayers::staticLayerDrawn(std::uint64_t signature) noexcept
{
    staticSignature = signature;
    staticValid = true;
}

// A software rasterizer (Mesa's llvmpipe) copies a framebuffer onto the window as plain memory
// only when the two share a pixel format, nothing is scaled or filtered, and the rows run the
// same way in memory; otherwise it draws a textured quad, which at 1024 x 576 costs about forty
// times as much. Window rows are stored top first and texture rows bottom first, and the window
// holds B, G, R, A bytes. So the static layer is kept a second time in a texture of that format,
// upside down: the blit that shows it flips it back, and the two flips leave it in the window's
// own row order. A driver with a GPU draws either blit for next to nothing.
void LoudnessFrameLayers::keepStaticCopy(juce::uint32 framebuffer, int width, int height)
{
    if (staticCopy == 0)
    {
        glGenTextures(1, &staticCopyTexture);
        glBindTexture(GL_TEXTURE_2D, staticCopyTexture);
        // Unsized, so that the driver picks the format of the pixels it is given: B, G, R, A.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &staticCopy);
        glBindFramebuffer(GL_FRAMEBUFFER, staticCopy);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, staticCopyTexture, 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete)
        {
            // showStaticCopy says so; the framebuffer itself is copied then.
            glDeleteFramebuffers(1, &staticCopy);
            glDeleteTextures(1, &staticCopyTexture);
            staticCopy = staticCopyTexture = 0;
            return;
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, staticCopy);
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

bool LoudnessFrameLayers::showStaticCopy(int width, int height, bool softwareRasterizer)
{
    if (staticCopy == 0)
        return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, staticCopy);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The software rasterizer makes this copy with the CPU at once, while drawing into the window
    // from before may still be queued for its threads: landing after the copy, it would cover
    // parts of the static layer (axis labels were once seen missing from the screen this way).
    // Waiting for it first costs next to nothing at 60 Hz, the frame before being long done. A GPU
    // orders the blit with its drawing itself.
    if (softwareRasterizer)
        glFinish();
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

void LoudnessFrameLayers::deleteRetired()
{
    const std::lock_guard lock(mutex);
    deleteRetiredLocked();
}

void LoudnessFrameLayers::deleteRetiredLocked()
{
    if (!retired.empty())
        glDeleteTextures((GLsizei) retired.size(), retired.data());
    retired.clear();
}

void LoudnessFrameLayers::release()
{
    copyAttributes.reset();
    copy.reset();
    copyTried = false;
    glDeleteFramebuffers(1, &staticCopy);
    glDeleteTextures(1, &staticCopyTexture);
    staticCopy = staticCopyTexture = 0;
    const std::lock_guard lock(mutex);
    deleteRetiredLocked();
    for (auto& layer : layers)
    {
        if (layer.texture != 0)
            glDeleteTextures(1, &layer.texture);
        layer.texture = 0;
        layer.uploadedVersion = 0;
    }
    staticValid = false;
}
