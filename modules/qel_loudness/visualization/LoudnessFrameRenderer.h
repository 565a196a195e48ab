#pragma once

#include "qel_common/kit/PluginQuadBatch.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/visualization/LoudnessDisplayTheme.h"
#include "qel_loudness/visualization/LoudnessFrameBuffers.h"
#include "qel_loudness/visualization/LoudnessFrameCostSampler.h"
#include "qel_loudness/visualization/LoudnessFrameLayers.h"
#include "qel_loudness/visualization/LoudnessFrameWidgets.h"
#include "qel_loudness/visualization/LoudnessRasterBatch.h"
#include "qel_loudness/visualization/LoudnessShaderSet.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The OpenGL frame of the editor: the renderer of one juce::OpenGLContext attached to the editor
// (or to any component that hosts the display). It owns the programs, the three framebuffers
// (ping-pong background and composite), the raster buffer texture, the vertex batch and the 2D
// layer, runs the frame passes and calls the components that draw into the frame through the
// Renderer interface.
//
// Pass order of a frame: the renderers' prepareFrame (no drawing), then background (delta field
// or plain) into the ping-pong buffer, raster rows (before the background in milk mode, so they
// feed back), then onto the screen or the composite buffer: panel, threshold geometry, the 2D
// layer painted by the renderers with JUCE's OpenGL renderer, blit. JUCE 7 paints the editor's
// widgets after renderOpenGL returns, so they land on top of every pass. The capture path
// composes them from a component image instead.
//
// Threads: the three juce::OpenGLRenderer callbacks run on the context's render thread (the
// closing one on the message thread while the context detaches); attach, detach, the renderer
// list and the view area are written on the message thread. A frame holds interfaceMutex (the
// host's lock of its interface pointers) for its whole length and rendererMutex while it calls
// the renderers. No exception leaves a callback: a failing frame is skipped and reported once.
class LoudnessFrameRenderer : public juce::OpenGLRenderer, private juce::ComponentListener, private LoudnessFrameDrawing
{
public:
    // Components that draw into the frame. All calls but the destructor and setStatusText come
    // from the render thread with rendererMutex held; a renderer must not add or remove renderers
    // from inside them.
    class Renderer
    {
    public:
        virtual ~Renderer() = default;
        // First in every frame that draws, before any pass: read what the frame shows, lay it
        // out and set the cached layer (setCachedLayer), so that the frame knows them before
        // the background.
        virtual void prepareFrame() {}
        // After prepareFrame: adds the rectangles (framebuffer pixels, origin at the bottom left)
        // that this frame's raster rows and threshold geometry of this renderer may cover.
        // False when it cannot say: they may cover anything.
        virtual bool getPassAreas(std::vector<juce::Rectangle<float>>& areas)
        {
            juce::ignoreUnused(areas);
            return false;
        }
        // The raster pass: upload and draw this component's raster rows with drawRasterBatch.
        virtual void drawRasterFX(int meterTexture, int bufferTexture) = 0;
        // The threshold pass: add this frame's threshold quads to getQuadBatch().
        virtual void collectThresholdGeometry() = 0;
        // One quad over the whole framebuffer with the overlay program; no pass calls it.
        virtual void drawOverlay() = 0;
        // The 2D layer: paint into the frame's layer image (logical pixels of the target).
        virtual void renderGraphics(juce::Graphics& g) = 0;
        // The context closes: drop images and handles that belong to it.
        virtual void releaseGLResources() {}
        // [message thread] One line of text shown with the frame's debug lines.
        virtual void setStatusText(const std::string& text) = 0;
    };

    using RasterDrawItem = LoudnessRasterDrawItem;

    enum class ContextState : int
    {
        none,    // no context created yet (or it closed)
        ready,   // programs and framebuffers built: frames are drawn
        unusable // the context lacks what the frame needs; getFailureText says what
    };

    static constexpr int rasterRowLimit = LoudnessRasterBatch::rowLimit;
    // The lowest OpenGL version (x 10) the frame accepts: texture buffers, framebuffer blits and
    // GLSL 1.50 come with 3.2, and the context asks for a 3.2 core profile.
    static constexpr int minimumGLVersion = 32;
    // What the display shows in place of the visualization when the context is unusable.
    static constexpr const char* incompatibleText = "Error: Incompatible OpenGL. Unable to draw visualization";

    // target: the component the context attaches to (its size is the frame's logical size);
    // interfaces: the host's interface block, read under interfaceMutex. [message thread]
    LoudnessFrameRenderer(juce::Component& target, LoudnessInterfaces<true, true, true, false>& interfaces,
                          std::mutex& interfaceMutex);
    ~LoudnessFrameRenderer() override;

    // [message thread] Copies the shader set from the engine's settings (the embedded set when
    // there is no engine) and attaches the context: OpenGL 3.2 core, component painting on,
    // continuous repainting off. detach () closes it (openGLContextClosing runs on this thread).
    void attach();
    void detach();
    bool isAttached() const { return context.isAttached(); }
    juce::OpenGLContext& getContext() noexcept { return context; }
    // [message thread] Asks for one frame.
    void triggerRepaint() { context.triggerRepaint(); }
    // [message thread] The context's requests for a frame (anyone's: this frame's, a widget's
    // repaint, an expose) and how many of them the window shows: a frame swapped to the window
    // holds every request made before it began. Both 0 while the context is not attached.
    struct FrameCounts
    {
        std::uint64_t asked = 0, shown = 0;
        bool allShown() const noexcept { return shown >= asked; }
    };
    FrameCounts getFrameCounts() const;
    // [message thread, before attach] Called on the render thread when a frame rebuilt any of the
    // look-and-feel manager's texture images (a changed texture setting, or the first frame of a
    // new context): the widgets drawn with them need repainting. Must be safe on any thread.
    void setTexturesRebuiltCallback(std::function<void()> callback) { texturesRebuilt = std::move(callback); }
    // [message thread] Whether the target is on screen (not hidden, not minimised). While it is
    // not, a frame that the widgets ask for draws none of the passes (capture runs excepted) and
    // clears the screen.
    void setTargetShowing(bool showing) noexcept { targetShowing.store(showing, std::memory_order_relaxed); }
    // [message thread] The widgets over the frame whose repaints wait for the frames the
    // display's scheduler asks for.
    LoudnessFrameWidgets& getWidgets() noexcept { return widgets; }

    // The shader set used when the context is next created (JSON text of the document).
    void setShaderSetText(const juce::String& json);
    static juce::String embeddedShaderSetText();

    // ---- Renderer list [message thread] ----
    void addRenderer(Renderer* renderer);
    // Removes every occurrence.
    void removeRenderer(Renderer* renderer);
    bool hasRenderer(const Renderer* renderer) const;
    // setStatusText on every renderer, under rendererMutex.
    void sendTextToRenderers(const std::string& text);

    // ---- View and pointer [message thread] ----
    // The visualization rectangle in the target's logical coordinates (top-left origin); the frame
    // turns it into the "hud" and "center" uniforms. An empty rectangle means none.
    void setViewArea(juce::Rectangle<float> area);
    juce::Rectangle<float> getViewArea() const;
    // The view area in framebuffer pixels with the origin at the bottom left. [render thread]
    juce::Rectangle<float> getViewAreaInFramebuffer() const;
    juce::Component& getTarget() noexcept { return target; }
    // The pointer in the target's logical coordinates; a non-finite position means none.
    void setPointer(juce::Point<float> position) noexcept;

    // [any thread, the visualization's timer on the message thread] The colours the next frames
    // draw with; until the first call they come from the engine's theme parameters.
    void setDisplayColours(const LoudnessDisplayColours& colours) noexcept;

    // ---- State readable from any thread ----
    ContextState getContextState() const noexcept { return contextState.load(std::memory_order_acquire); }
    juce::String getFailureText() const;
    int getGLVersion() const noexcept { return glVersion.load(std::memory_order_relaxed); }
    int getFramebufferWidth() const noexcept { return framebufferWidth.load(std::memory_order_relaxed); }
    int getFramebufferHeight() const noexcept { return framebufferHeight.load(std::memory_order_relaxed); }
    int getFramebufferBits() const noexcept { return framebufferBits.load(std::memory_order_relaxed); }
    int getProgramCount() const noexcept { return programCount.load(std::memory_order_relaxed); }
    std::uint64_t getFramesDrawn() const noexcept { return framesDrawn.load(std::memory_order_relaxed); }
    std::uint64_t getFramesFailed() const noexcept { return framesFailed.load(std::memory_order_relaxed); }
    // Render callbacks begun and ended, whether they drew the display or only cleared the screen.
    // One render thread runs them one after another: once a callback begun after a request for a
    // frame has ended, every frame asked for before that request has been rendered. For tests
    // and diagnostics that wait for the frames asked for instead of for a while.
    std::uint64_t getRendersBegun() const noexcept { return rendersBegun.load(std::memory_order_acquire); }
    std::uint64_t getRendersEnded() const noexcept { return rendersEnded.load(std::memory_order_acquire); }
    // Wall time of the last measured frame, from its start until the renderer finished its
    // passes, and how many frames were measured: one in costSampleInterval of those that built
    // nothing (LoudnessFrameCostSampler).
    static constexpr int costSampleInterval = 8;
    double getLastFrameMs() const noexcept { return lastFrameMs.load(std::memory_order_relaxed); }
    std::uint64_t getCostSamples() const noexcept { return costSamples.load(std::memory_order_relaxed); }
    // Frames drawn that built programs, framebuffers or textures (never measured).
    std::uint64_t getFramesThatBuilt() const noexcept { return framesThatBuilt.load(std::memory_order_relaxed); }
    // How long frames held the message thread, in total: JUCE 7 holds it for a frame that paints
    // widgets (any frame asked for through the context), from the start of the frame's passes
    // until the widgets are painted. The host's interface cannot respond meanwhile.
    double getMessageThreadHeldMs() const noexcept
    {
        return (double) messageThreadHeldMicroseconds.load(std::memory_order_relaxed) / 1000.0;
    }
    // [render thread] The editor calls this when JUCE has painted its widgets into a frame.
    void widgetsPainted() noexcept;
    // The last frame shows a running animation (the fade-in, a feedback background): the next
    // frame would differ even if nothing else changed.
    bool isAnimating() const noexcept { return animating.load(std::memory_order_relaxed); }
    // Cells of the cached layers that the last frame took from its static layer instead of
    // drawing them itself.
    int getStaticLayerCells() const noexcept { return layers.getStaticLayerCells(); }
    // While held, no cached layer is baked into the static layer: every frame draws them all
    // itself (display checks that need a picture drawn before baking).
    void holdBaking(bool held) noexcept { layers.holdBaking(held); }
    // Rows that the last raster pass uploaded.
    int getRasterRowCount() const noexcept { return rasterRowsShown.load(std::memory_order_relaxed); }

    // ---- Cost of the passes (the display benchmark) [render thread] ----
    enum class Pass : int
    {
        background,
        raster,
        panel,
        threshold,
        graphics2D, // the 2D layer painted by the renderers
        overlay,    // drawOverlay: no pass of the frame calls it, so it stays 0
        blit,
        count
    };
    static constexpr int passCount = static_cast<int>(Pass::count);
    // While on, each pass waits for its own drawing (glFinish) and adds the process CPU time it
    // took to its total: a software rasterizer's threads then count in the pass that gave them
    // the work. Off by default: frames never wait for the rasterizer.
    void setPassTiming(bool on) noexcept { passTiming = on; }
    // Seconds of process CPU per pass since the last call; the totals restart at 0.
    std::array<double, passCount> takePassSeconds() noexcept;

    // ---- Render-thread helpers for renderers ----
    // Draws the item's row with a raster program: its texels are copied at once, and the raster
    // pass uploads the rows of all its items and then draws them, in the order they came. Rows
    // beyond rasterRowLimit in one pass and items without data draw nothing.
    void drawRasterBatch(const RasterDrawItem& item);
    PluginQuadBatch& getQuadBatch() noexcept override { return quadBatch; }
    // A picture that the 2D layer of this frame starts with, one for each renderer: premultiplied
    // ARGB in the target's logical pixels, its top-left corner at `origin` (the renderer's
    // position in the target), drawn only over `cells` (rectangles of the picture holding every
    // pixel that is not transparent). The frame keeps a texture of each renderer's picture and
    // uploads it again only when that renderer's `version` changes. For layers that rarely change
    // (axis labels and grid lines): a few textured rectangles cost a software rasterizer far less
    // than the whole picture blended over the frame. Set for one frame at a time, from
    // prepareFrame; removeRenderer drops the renderer's picture. Where the frame keeps a static
    // layer, the cells that no later pass covers are drawn into it once instead of every frame.
    void setCachedLayer(const Renderer& owner, juce::Point<float> origin, const juce::Image& image,
                        std::uint64_t version, const std::vector<juce::Rectangle<int>>& cells);
    // Uses a program, sets its common uniforms and draws the batch with it (threshold and
    // overlay quads). Nothing when the program slot is empty.
    void drawBatchWithProgram(int programIndex);
    // The engine the current frame runs for (under interfaceMutex), or null.
    Loudness* getFrameEngine() const noexcept { return frameEngine; }
    const LoudnessDisplayColours& getFrameColours() const noexcept { return frameColours; }

    // ---- Read-back of the picture [message thread asks, render thread reads] ----
    enum class Readback : int
    {
        none,
        frame,     // the frame's own passes, read at the end of the next frame (no widgets)
        composited // the picture last swapped to the screen, widgets included, read at the start of
                   // the next frame: only where the driver keeps the back buffer through a swap
                   // (Mesa's software rasterizers do), otherwise undefined
    };
    void requestReadback(Readback kind) noexcept { readbackRequest.store(kind, std::memory_order_release); }
    // The picture read for the last request (physical pixels), once; invalid while none is ready.
    juce::Image takeReadback();

    // Pure helpers, exposed for tests.
    // GL_VERSION text to version x 10, rounded ("3.3 Mesa" gives 33; "4.5 (Core Profile)" 45);
    // 0 for null or text without a leading number.
    static int parseGLVersion(const char* text) noexcept;
    // Which composite path a frame takes: the direct one draws straight to the screen; it needs
    // framebuffers no larger than the screen in 8-bit colour.
    static bool usesDirectPath(int fbWidth, int fbHeight, int screenWidth, int screenHeight, int bits,
                               bool capture) noexcept;

    // juce::OpenGLRenderer
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    struct GLResources;

    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void setContextState(ContextState state, const juce::String& failure);
    void reportFrameFault(const char* what);
    void addMessageThreadHeld(double milliseconds) noexcept;

    // Frame steps (render thread).
    bool checkOpenGLVersion();
    void buildPrograms();
    bool setupResources(Loudness& engine);
    bool updateTextures(PluginLookAndFeelManager* manager);
    LoudnessDisplayColours takeDisplayColours() const noexcept;
    void releaseResources();
    void renderFrame();
    void endFrame(bool feedback);
    void drawRasterPass(int framebufferIndex);
    void drawBackgroundPass(Loudness& engine, int framebufferIndex, bool delta);
    // Which part of the panel frame a panel pass draws: all of it, the part outside the view
    // (the static layer) or the ring inside the view's edge that the raster rows may reach.
    enum class PanelPart
    {
        all,
        outside,
        ring
    };
    void drawPanelPass(int width, int height, PanelPart part = PanelPart::all);
    bool usesStaticLayer(Loudness& engine, bool straight, int width, int height) const;
    void updateStaticLayer(Loudness& engine, int width, int height, std::uint64_t bakedLayers);
    void drawThresholdPass(int width, int height);
    void paintRenderers(int framebufferIndex, int width, int height);
    // Splits the cached layers' cells into those the static layer holds and those drawn every
    // frame; with `baking` off every cell is drawn every frame. Returns a hash of what the static
    // layer then holds.
    std::uint64_t splitCachedLayers(bool baking, int width, int height);
    // Draws the cached layers' baked cells, or those drawn every frame.
    void drawLayerCells(bool baked, int framebufferIndex, int width, int height);
    // LoudnessFrameDrawing
    void setCommonUniforms(const LoudnessShaderUniforms& uniforms, int width, int height, bool noFill,
                           float themeX) override;
    void uploadAndDraw(const LoudnessShaderAttributes& attributes) override;
    void bindFramebufferForDrawing(int index) override;

    // The view area in pixels of a target of width x height: with the origin at the top left
    // (hud), or at the bottom left as the fragments count (view).
    juce::Rectangle<float> hudInTarget(int width, int height) const;
    juce::Rectangle<float> viewInTarget(int width, int height) const;
    // Pixels of a target of width x height per logical pixel of the frame's target, along x and y.
    std::pair<float, float> targetScale(int width, int height) const;
    // Meter texture on unit 2, panel texture on unit 1, where the pass shaders read them;
    // unit 0 is left active for the pass's own source.
    void bindMeterAndPanelTextures();
    void blit(int source, int target, int width, int height);
    void clearScreen(juce::Colour colour);
    void readScreen();

    juce::Component& target;
    LoudnessFrameWidgets widgets;
    std::function<void()> texturesRebuilt;
    LoudnessInterfaces<true, true, true, false>& interfaces;
    std::mutex& interfaceMutex;
    juce::OpenGLContext context;

    mutable std::mutex rendererMutex;
    std::list<Renderer*> renderers; // not owned; registration order

    mutable std::mutex settingsMutex; // the shader text, the view area, the failure text
    juce::String shaderSetText;
    juce::Rectangle<float> viewArea;
    juce::String failureText;

    std::atomic<int> targetWidth{0}, targetHeight{0};
    std::atomic<float> pointerX{std::numeric_limits<float>::infinity()};
    std::atomic<float> pointerY{std::numeric_limits<float>::infinity()};

    std::atomic<ContextState> contextState{ContextState::none};
    std::atomic<int> glVersion{0};
    std::atomic<int> framebufferWidth{0}, framebufferHeight{0}, framebufferBits{8};
    std::atomic<int> programCount{0};
    std::atomic<int> rasterRowsShown{0};
    std::atomic<std::uint64_t> framesDrawn{0}, framesFailed{0};
    std::atomic<std::uint64_t> rendersBegun{0}, rendersEnded{0};
    std::atomic<double> lastFrameMs{0.0};
    std::atomic<std::uint64_t> costSamples{0}, framesThatBuilt{0};
    std::atomic<std::uint64_t> messageThreadHeldMicroseconds{0};
    std::atomic<bool> animating{false};
    std::atomic<bool> targetShowing{true};
    std::atomic<bool> faultReported{false};
    std::array<std::atomic<std::uint32_t>, 5> sharedColours{};
    std::atomic<bool> coloursSet{false};
    std::atomic<Readback> readbackRequest{Readback::none};
    juce::Image readbackImage; // under settingsMutex

    // Render thread only.
    bool buildPending = false;             // the context is new and its programs are not built yet
    bool softwareRasterizer = false;       // the context draws with Mesa's llvmpipe or softpipe
    bool overlayCopiesTexture = false;     // the set's overlay program is the embedded one
    bool clearedOnce = false;              // a frame of the current context has been shown
    bool rebuiltThisFrame = false;         // built programs, framebuffers or textures
    double messageThreadHeldUntilMs = 0.0; // the last frame held the message thread until then
    // Pixels of the frame per unit of the target, taken from the viewport JUCE sets before each frame:
    // it counts a host's content scale (a transform on the editor), which the context's rendering
    // scale leaves out; sized by that scale alone, the frame would fill only a corner of its
    // window and leave the rest showing whatever was there before.
    double frameScale = 1.0;
    LoudnessFrameCostSampler costSampler{costSampleInterval};
    std::unique_ptr<GLResources> gl;
    LoudnessShaderSet programs;
    PluginQuadBatch quadBatch;
    LoudnessRasterBatch rasterBatch;
    LoudnessDisplayColours frameColours;
    Loudness* frameEngine = nullptr;
    int maxTextureSize = 0;
    juce::uint32 hostVertexArray = 0;                // JUCE's own, bound while JUCE paints
    juce::uint32 panelTexture = 0, meterTexture = 0; // this frame's texture slots 1 and 2
    int pingPong = 0;
    float fade = 0.0f;
    bool passTiming = false;
    // The cached layers and the static layer. The static layer lives in framebuffer 2, which only
    // the composite path uses otherwise, while a frame takes the straight path. removeRenderer
    // (message thread) drops a renderer's picture; the layers guard their pictures themselves.
    LoudnessFrameLayers layers;
    std::vector<juce::Rectangle<float>> coveredAreas; // by splitCachedLayers; capacity kept
    std::uint64_t texturePathsHash = 0;
    std::array<double, passCount> passSeconds{};
    class ScopedPassTimer;

    JUCE_DECLARE_NON_COPYABLE(LoudnessFrameRenderer)
};
