#pragma once

#include "qel_loudness/visualization/LoudnessFrameGeometry.h"
#include "qel_loudness/visualization/LoudnessRasterBatch.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The frame's cached layers and its static layer.
//
// Cached layers: a picture per renderer that the 2D layer starts with (axis labels and grid
// lines), premultiplied ARGB in the target's logical pixels, drawn only over its cells (the parts
// that hold any pixel). The frame keeps a texture of each picture and uploads it again only when
// its version changes: a few textured rectangles cost a software rasterizer far less than a
// whole picture blended over the frame.
//
// Static layer: what changes only with its inputs (the background, the panel frame outside the
// view and the cells of the cached layers that no later pass covers) is drawn once into a
// framebuffer of the frame and copied onto the screen each frame. A picture is baked into it once
// it has stayed the same for a few frames: one that changes every frame (an axis range still
// moving) would rebuild the static layer each time.
//
// Threads: `remove` on the message thread, everything else on the render thread. The pictures
// and their split are guarded by a mutex of this class (`remove` against a frame), which a frame
// holds while it splits or draws the pictures' cells; it is taken after the renderer's own mutex,
// never before. The static layer is the render thread's alone.
class LoudnessFrameLayers
{
public:
    // ---- Pictures ----
    // Sets the picture of an owner for the frame in progress (see LoudnessFrameRenderer::
    // setCachedLayer); a new version or image replaces the kept one.
    void set(const void* owner, juce::Point<float> origin, const juce::Image& image, std::uint64_t version,
             const std::vector<juce::Rectangle<int>>& cells);
    // Drops an owner's picture; its texture waits for the render thread (deleteRetired).
    void remove(const void* owner);
    // A frame starts: no picture is set for it yet.
    void beginFrame();

    // Splits each picture's cells into those baked into the static layer and those drawn every
    // frame. `covered`: the areas of a target `height` pixels tall (bottom-left) that passes
    // between the static layer and the 2D layer may draw; sx, sy: target pixels per logical pixel. With
    // `baking` off, or held, every cell is drawn every frame. Returns a hash of what the static
    // layer then holds.
    std::uint64_t split(bool baking, const std::vector<juce::Rectangle<float>>& covered, int height, float sx,
                        float sy);
    // While held, nothing is baked (display checks that need a picture drawn before baking).
    void holdBaking(bool held) noexcept { bakingHeld.store(held, std::memory_order_relaxed); }
    // Cells the last split baked.
    int getStaticLayerCells() const noexcept { return staticCells.load(std::memory_order_relaxed); }

    // What the pictures are drawn with: the set's overlay program, or the built-in copy (see
    // drawCells) while the set's overlay program is the embedded one.
    struct Target
    {
        juce::OpenGLContext* context = nullptr;
        LoudnessFrameDrawing* drawing = nullptr;
        const LoudnessShaderSet* set = nullptr;
        bool overlayIsEmbedded = false;
        int framebufferWidth = 0, framebufferHeight = 0;
    };
    // Draws the baked cells (`baked`) or the cells drawn every frame into framebuffer
    // `framebufferIndex` (-1: the screen) of width x height. Nothing without an overlay program.
    void drawCells(const Target& target, bool baked, int framebufferIndex, int width, int height, float sx, float sy);
    // Whether drawCells built a program since the last call (a frame that says nothing of what
    // frames cost).
    bool takeProgramBuilt() noexcept { return std::exchange(programBuilt, false); }

    // ---- The static layer ----
    bool isStaticLayerCurrent(std::uint64_t signature) const noexcept
    {
        return staticValid && signature == staticSignature;
    }
    void staticLayerDrawn(std::uint64_t signature) noexcept;
    void invalidateStaticLayer() noexcept { staticValid = false; }
    // Keeps the static layer, drawn into `framebuffer`, a second time in the form the window takes
    // fastest (see the source), and copies that onto the screen. False when the driver cannot
    // render into that form: the caller copies the framebuffer itself.
    void keepStaticCopy(juce::uint32 framebuffer, int width, int height);
    bool showStaticCopy(int width, int height, bool softwareRasterizer);

    // Deletes the textures of removed pictures (context current).
    void deleteRetired();
    // The context's resources go: every texture, the copy, the programs (context current).
    void release();

private:
    struct Layer
    {
        const void* owner = nullptr;
        juce::Point<float> origin;
        juce::Image image;
        std::uint64_t version = 0, uploadedVersion = 0;
        std::uint64_t lastSeenVersion = 0; // by split
        int framesUnchanged = 0;           // frames since the picture last changed
        std::vector<juce::Rectangle<int>> cells;
        // This frame's split of the cells: drawn into the static layer, drawn by the 2D pass.
        std::vector<juce::Rectangle<int>> bakedCells, frameCells;
        juce::uint32 texture = 0;
        bool set = false; // by the current frame
    };
    juce::OpenGLShaderProgram* copyProgram(juce::OpenGLContext& context);
    void deleteRetiredLocked();
    void drawLayer(const Target& target, Layer& layer, const std::vector<juce::Rectangle<int>>& cells,
                   int framebufferIndex, int width, int height, float sx, float sy);

    std::mutex mutex; // the pictures: layers, retired
    std::vector<Layer> layers;
    std::vector<juce::uint32> retired;
    // The lists split works with, kept so that a frame allocates nothing for them.
    std::vector<juce::Rectangle<int>> coveredPixels, coveredCells;
    LoudnessFrameGeometry::SplitScratch scratch;
    std::atomic<int> staticCells{0};
    std::atomic<bool> bakingHeld{false};

    std::unique_ptr<juce::OpenGLShaderProgram> copy;
    std::unique_ptr<LoudnessShaderAttributes> copyAttributes;
    bool copyTried = false, programBuilt = false;

    std::uint64_t staticSignature = 0;
    bool staticValid = false;
    juce::uint32 staticCopy = 0, staticCopyTexture = 0;
};
