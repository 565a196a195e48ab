#pragma once

#include "qel_common/kit/PluginQuadBatch.h"
#include "qel_loudness/visualization/LoudnessShaderSet.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <vector>

// What the frame's parts draw with: the frame's vertex batch and how a batch reaches the screen.
// The frame implements it. [render thread]
class LoudnessFrameDrawing
{
public:
    virtual PluginQuadBatch& getQuadBatch() noexcept = 0;
    // Sets the uniforms every program shares for a target of width x height.
    virtual void setCommonUniforms(const LoudnessShaderUniforms& uniforms, int width, int height, bool noFill,
                                   float themeX) = 0;
    // Draws the quad batch with a program's attributes (the program in use).
    virtual void uploadAndDraw(const LoudnessShaderAttributes& attributes) = 0;
    // A framebuffer of the frame as the draw target: 0 to 2, or -1 for the screen.
    virtual void bindFramebufferForDrawing(int index) = 0;

    // Sets a uniform of the program in use; nothing where the program has none of that name.
    static void setUniform(const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Id id, float a, float b, float c,
                           float d)
    {
        if (auto* handle = u[id])
            handle->set(a, b, c, d);
    }
    static void setUniform(const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Id id, juce::Rectangle<float> r)
    {
        setUniform(u, id, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    }

protected:
    ~LoudnessFrameDrawing() = default;
};

// One raster quad (rectangles in framebuffer pixels, origin at the bottom left).
struct LoudnessRasterDrawItem
{
    juce::Rectangle<float> overscanRect; // the quad; also "rectOverscan"
    juce::Rectangle<float> innerRect;    // the plot area; "rectInner"
    juce::Rectangle<float> outerRect;    // the panel; "rectOuter" (innerRect when empty)
    juce::Colour colour;
    float bucketCount = 0.0f;       // buckets in the row = texels uploaded
    const float* rowData = nullptr; // RGBA float texels, not owned; null draws nothing
    bool rotate = false;            // program 13 + rotate
    bool noFill = false;            // "shaderParam" fill opacity 0
};

// The raster rows of one raster pass. Each item's texels are copied when it comes; at the pass's
// end all rows go up into the frame's buffer texture in one write, then each is drawn, in the
// order they came. A software rasterizer must finish every queued draw that reads the buffer
// before the buffer may change, which would cost a whole pass over its tiles for each row written
// between draws.
//
// A row is drawn as the strips its fill and trace can reach (LoudnessFrameGeometry::rasterStrips),
// each with a copy of the raster program made for its kind of draw (LoudnessRasterDrawKind): the
// uniforms such a draw sets to fixed values become constants the compiler folds. A software
// rasterizer runs both sides of a branch on a uniform, masked: every fill fragment would pay for
// the trace's distance tests, every fragment for both the bar and the line shape. The copies of a
// kind are built when a row first needs them; one that does not build falls back to the set's
// own program.
//
// [render thread] Allocates only while its lists grow.
class LoudnessRasterBatch
{
public:
    static constexpr int rowLimit = 64;

    // The sources of the programs the copies are made from; the old copies go (call with the
    // context current).
    void setSources(const LoudnessShaderSources& sources);
    void release();

    // A raster pass starts: no row yet, rows of `width` texels.
    void begin(int width) noexcept;
    // Queues an item's row; rows beyond rowLimit in one pass and items without data draw nothing.
    void add(const LoudnessRasterDrawItem& item);
    // Rows the pass was given, drawn or not.
    int getRowCount() const noexcept { return rowCount; }

    // What the rows of a pass are drawn with.
    struct Target
    {
        juce::uint32 buffer = 0;        // the buffer object behind the raster texture
        int width = 0, height = 0;      // the framebuffer's
        bool bars = false;              // bool "barMode"
        float edgeBorder = 0.2f;        // float "shaderParam3"
        const LoudnessShaderSet* set{}; // the frame's programs, the fallback
    };
    // Uploads the queued rows and draws each; the queue empties. True when a program was built
    // for it (a frame that says nothing of what the next ones cost).
    bool drawQueued(juce::OpenGLContext& context, LoudnessFrameDrawing& drawing, const Target& target);
    // Forgets the queued rows (the context's resources went).
    void clear() noexcept { queued.clear(); }

private:
    struct QueuedRow
    {
        LoudnessRasterDrawItem item; // rowData is null: the texels are in `texels`
        int row = 0, buckets = 0;
    };
    float* rowTexels(int row) noexcept;
    const LoudnessShaderSet::Slot* slotFor(juce::OpenGLContext& context, bool rotate,
                                           const LoudnessRasterDrawKind& kind, const LoudnessShaderSet& fallback);
    void drawRow(juce::OpenGLContext& context, LoudnessFrameDrawing& drawing, const Target& target,
                 const QueuedRow& queuedRow);

    int width = 0;
    int rowCount = 0;
    std::vector<float> texels; // the rows of this pass, `width` texels each; capacity kept
    std::vector<QueuedRow> queued;
    std::vector<juce::Rectangle<float>> strips;
    LoudnessShaderSources sources;
    std::array<LoudnessShaderSet, LoudnessRasterDrawKind::count> kindPrograms;
    std::array<bool, LoudnessRasterDrawKind::count> kindBuilt{};
    bool builtOne = false;
};
