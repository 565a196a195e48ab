#include "qel_loudness/visualization/LoudnessFrameRenderer.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace juce::gl;

namespace juce
{
// The frame counts of the context attached to a component (our JUCE patch
// juce_opengl-frame-counts); false when none is.
bool juce_getOpenGLFrameCounts(Component& target, uint64& asked, uint64& shown);
} // namespace juce

// Everything the frame creates on the context, released together.
struct LoudnessFrameRenderer::GLResources
{
    LoudnessFrameBuffers buffers;
    juce::OpenGLTexture panel, meter; // the embedded textures, when there is no look-and-feel manager
};

namespace
{
int readRenderBits()
{
    auto& settings = LoudnessDisplaySettings::get();
    const std::lock_guard lock(settings.mutex);
    return settings.renderBPP == 16 || settings.renderBPP == 32 ? settings.renderBPP : 8;
}

} // namespace

LoudnessFrameRenderer::LoudnessFrameRenderer(juce::Component& targetComponent,
                                             LoudnessInterfaces<true, true, true, false>& interfaceBlock,
                                             std::mutex& interfaceLock)
    : target(targetComponent), widgets(targetComponent), interfaces(interfaceBlock), interfaceMutex(interfaceLock),
      shaderSetText(embeddedShaderSetText())
{
    targetWidth = target.getWidth();
    targetHeight = target.getHeight();
    target.addComponentListener(this);
}

LoudnessFrameRenderer::~LoudnessFrameRenderer()
{
    detach();
    target.removeComponentListener(this);
}

LoudnessFrameRenderer::FrameCounts LoudnessFrameRenderer::getFrameCounts() const
{
    juce::uint64 asked = 0, shown = 0;
    if (!juce::juce_getOpenGLFrameCounts(target, asked, shown))
        return {};
    return {asked, shown};
}

juce::String LoudnessFrameRenderer::embeddedShaderSetText()
{
    return juce::String::fromUTF8(BinaryData::shaders_json, BinaryData::shaders_jsonSize);
}

void LoudnessFrameRenderer::setShaderSetText(const juce::String& json)
{
    const std::lock_guard lock(settingsMutex);
    shaderSetText = json;
}

void LoudnessFrameRenderer::attach()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (context.isAttached())
        return;
    {
        // The settings store belongs to the message thread; the render thread gets a copy.
        const std::lock_guard interfaceLock(interfaceMutex);
        if (auto* engine = interfaces.engine)
        {
            const auto shaders = engine->getJsonStores().shaders;
            if (shaders.isObject())
                setShaderSetText(juce::JSON::toString(shaders, true));
        }
    }
    context.setRenderer(this);
    context.setComponentPaintingEnabled(true);
    context.setContinuousRepainting(false);
    context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    // Nothing the frame or JUCE's 2D renderer draws uses depth or stencil. Without them the window
    // is a plain colour buffer, which Mesa's software rasterizer fills with its fast copy and blend
    // loops wherever a draw is a plain textured rectangle, and nothing clears buffers no one reads.
    context.setPixelFormat(juce::OpenGLPixelFormat(8, 8, 0, 0));
    context.attachTo(target);
}

void LoudnessFrameRenderer::detach()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (context.isAttached())
        context.detach();
}

void LoudnessFrameRenderer::addRenderer(Renderer* renderer)
{
    const std::lock_guard lock(rendererMutex);
    renderers.push_back(renderer);
}

void LoudnessFrameRenderer::removeRenderer(Renderer* renderer)
{
    const std::lock_guard lock(rendererMutex);
    renderers.remove(renderer);
    // Its cached layer goes with it; the texture waits for the render thread.
    layers.remove(renderer);
}

bool LoudnessFrameRenderer::hasRenderer(const Renderer* renderer) const
{
    const std::lock_guard lock(rendererMutex);
    return std::find(renderers.begin(), renderers.end(), renderer) != renderers.end();
}

void LoudnessFrameRenderer::sendTextToRenderers(const std::string& text)
{
    const std::lock_guard lock(rendererMutex);
    for (auto* renderer : renderers)
        renderer->setStatusText(text);
}

void LoudnessFrameRenderer::setViewArea(juce::Rectangle<float> area)
{
    const std::lock_guard lock(settingsMutex);
    viewArea = area;
}

juce::Rectangle<float> LoudnessFrameRenderer::getViewArea() const
{
    const std::lock_guard lock(settingsMutex);
    return viewArea;
}

void LoudnessFrameRenderer::setPointer(juce::Point<float> position) noexcept
{
    pointerX.store(position.x, std::memory_order_relaxed);
    pointerY.store(position.y, std::memory_order_relaxed);
}

juce::Rectangle<float> LoudnessFrameRenderer::getViewAreaInFramebuffer() const
{
    const auto area = getViewArea();
    const float fbWidth = (float) framebufferWidth.load(std::memory_order_relaxed);
    const float fbHeight = (float) framebufferHeight.load(std::memory_order_relaxed);
    const float sx = fbWidth / (float) std::max(1, targetWidth.load(std::memory_order_relaxed));
    const float sy = fbHeight / (float) std::max(1, targetHeight.load(std::memory_order_relaxed));
    return {area.getX() * sx, fbHeight - (area.getY() + area.getHeight()) * sy, area.getWidth() * sx,
            area.getHeight() * sy};
}

juce::String LoudnessFrameRenderer::getFailureText() const
{
    const std::lock_guard lock(settingsMutex);
    return failureText;
}

void LoudnessFrameRenderer::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (!wasResized)
        return;
    targetWidth.store(target.getWidth(), std::memory_order_relaxed);
    targetHeight.store(target.getHeight(), std::memory_order_relaxed);
}

void LoudnessFrameRenderer::setContextState(ContextState state, const juce::String& failure)
{
    {
        const std::lock_guard lock(settingsMutex);
        failureText = failure;
    }
    contextState.store(state, std::memory_order_release);
}

void LoudnessFrameRenderer::reportFrameFault(const char* what)
{
    framesFailed.fetch_add(1, std::memory_order_relaxed);
    if (!faultReported.exchange(true))
        juce::Logger::writeToLog(juce::String("QEL Prismeter: a display frame failed and was skipped (") + what
                                 + "); later failures are counted, not logged.");
}

int LoudnessFrameRenderer::parseGLVersion(const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    // GL_VERSION starts with "major.minor"; OpenGL ES prefixes "OpenGL ES ".
    while (*text != '\0' && !(*text >= '0' && *text <= '9'))
        ++text;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || value <= 0.0)
        return 0;
    return static_cast<int>(std::lround(value * 10.0));
}

bool LoudnessFrameRenderer::usesDirectPath(int fbWidth, int fbHeight, int screenWidth, int screenHeight, int bits,
                                           bool capture) noexcept
{
    return fbWidth <= screenWidth && fbHeight <= screenHeight && bits == 8 && !capture;
}

// ---------------------------------------------------------------------------------------------
// Context callbacks

bool LoudnessFrameRenderer::checkOpenGLVersion()
{
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const juce::String renderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    softwareRasterizer = renderer.containsIgnoreCase("llvmpipe") || renderer.containsIgnoreCase("softpipe")
                         || renderer.containsIgnoreCase("software rasterizer");
    const int version = parseGLVersion(text);
    glVersion.store(version, std::memory_order_relaxed);
    if (version < minimumGLVersion)
    {
        setContextState(ContextState::unusable, juce::String("OpenGL ") + (text != nullptr ? text : "(no version)")
                                                    + " is below the required 3.2");
        return false;
    }
    if (!LoudnessFrameBuffers::hasEntryPoints())
    {
        setContextState(ContextState::unusable, "the OpenGL driver lacks a required entry point");
        return false;
    }
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    maxTextureSize = std::max(1, static_cast<int>(size));
    return true;
}

void LoudnessFrameRenderer::newOpenGLContextCreated()
{
    try
    {
        faultReported = false;
        buildPending = false;
        clearedOnce = false;
        costSampler.restart();
        if (!checkOpenGLVersion())
            return;
        // The programs are built by the second frame: the first one only clears, so that the new
        // window shows the display's background and the widgets at once instead of black while a
        // software renderer compiles the shaders and uploads the textures (seconds on a busy
        // machine). A capture run reads its first frame back, so it builds at once.
        buildPending = true;
        if (isCaptureMode())
            buildPrograms();
    }
    catch (const std::exception& e)
    {
        setContextState(ContextState::unusable, juce::String("OpenGL set-up failed: ") + e.what());
    }
    catch (...)
    {
        setContextState(ContextState::unusable, "OpenGL set-up failed");
    }
}

void LoudnessFrameRenderer::buildPrograms()
{
    buildPending = false;
    rebuiltThisFrame = true;
    try
    {
        juce::String text;
        {
            const std::lock_guard lock(settingsMutex);
            text = shaderSetText;
        }
        const auto sources = LoudnessShaderSources::parse(text);
        const int built = programs.build(context, sources);
        programCount.store(built, std::memory_order_relaxed);
        const auto embedded = LoudnessShaderSources::parse(embeddedShaderSetText());
        overlayCopiesTexture = sources.vertex == embedded.vertex
                               && sources.fragments[LoudnessProgram::overlay]
                                      == embedded.fragments[LoudnessProgram::overlay];
        rasterBatch.setSources(sources);
        if (built < LoudnessProgram::count)
            juce::Logger::writeToLog("QEL Prismeter: display shaders not built:\n" + programs.describeFailures());
        gl = std::make_unique<GLResources>();
        setContextState(ContextState::ready, {});
    }
    catch (const std::exception& e)
    {
        setContextState(ContextState::unusable, juce::String("OpenGL set-up failed: ") + e.what());
    }
    catch (...)
    {
        setContextState(ContextState::unusable, "OpenGL set-up failed");
    }
}

void LoudnessFrameRenderer::openGLContextClosing()
{
    try
    {
        {
            const std::lock_guard interfaceLock(interfaceMutex);
            if (auto* manager = interfaces.lookAndFeelManager)
                manager->releaseThreadImages(); // this context's copies of the texture slots
        }
        {
            const std::lock_guard lock(rendererMutex);
            for (auto* renderer : renderers)
                renderer->releaseGLResources();
        }
        releaseResources();
        programs.release();
        rasterBatch.release();
        programCount = 0;
    }
    catch (...)
    {
        reportFrameFault("closing the context");
    }
    gl.reset();
    contextState.store(ContextState::none, std::memory_order_release);
}

void LoudnessFrameRenderer::renderOpenGL()
{
    // JUCE calls this from its render loop; anything thrown past it would end the host.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    rendersBegun.fetch_add(1, std::memory_order_acq_rel);
    // With the widgets to paint JUCE holds the message thread for the whole frame (JUCE 7).
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool holdsMessageThread = messageManager != nullptr && messageManager->currentThreadHasLockedMessageManager();
    try
    {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        const int logicalWidth = targetWidth.load(std::memory_order_relaxed);
        frameScale = viewport[2] > 0 && logicalWidth > 0 ? (double) viewport[2] / logicalWidth
                                                         : context.getRenderingScale();
        if (readbackRequest.load(std::memory_order_acquire) == Readback::composited)
            readScreen();
        // The first frame of the context (state still none) clears to the background; the
        // next builds.
        const bool build = buildPending && clearedOnce;
        clearedOnce = true;
        rebuiltThisFrame = false;
        if (build)
            buildPrograms();
        if (targetShowing.load(std::memory_order_relaxed) || isCaptureMode())
        {
            // The frame's cost is what decides its rate; a software rasterizer does most of the
            // work when the frame is flushed, so a measured frame waits for its passes before it
            // counts (LoudnessFrameCostSampler says which frames are measured).
            const auto drawnBefore = framesDrawn.load(std::memory_order_relaxed);
            renderFrame();
            const bool drawn = framesDrawn.load(std::memory_order_relaxed) != drawnBefore;
            if (drawn && rebuiltThisFrame)
                framesThatBuilt.fetch_add(1, std::memory_order_relaxed);
            if (costSampler.measures(drawn, rebuiltThisFrame))
            {
                glFinish();
                lastFrameMs.store(juce::Time::getMillisecondCounterHiRes() - start, std::memory_order_relaxed);
                costSamples.fetch_add(1, std::memory_order_relaxed);
            }
        }
        else if (getContextState() != ContextState::unusable)
        {
            // Hidden or minimised: none of the passes, and none of an earlier picture either. A
            // driver may show the back buffer's old contents when the window comes back.
            clearScreen(coloursSet.load(std::memory_order_acquire) ? takeDisplayColours().getAccent()
                                                                   : juce::Colours::black);
        }
        if (readbackRequest.load(std::memory_order_acquire) == Readback::frame)
            readScreen();
    }
    catch (const std::exception& e)
    {
        reportFrameFault(e.what());
    }
    catch (...)
    {
        reportFrameFault("unknown exception");
    }
    // Leave the state JUCE expects for painting the widgets on top.
    if (gl != nullptr)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(0);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_BLEND);
    }
    messageThreadHeldUntilMs = holdsMessageThread ? juce::Time::getMillisecondCounterHiRes() : 0.0;
    if (holdsMessageThread)
        addMessageThreadHeld(messageThreadHeldUntilMs - start);
    rendersEnded.fetch_add(1, std::memory_order_release);
}

void LoudnessFrameRenderer::widgetsPainted() noexcept
{
    // The editor's widgets are painted into the frame after renderOpenGL, still holding the
    // message thread; paints on the message thread itself (snapshots) are not the frame's.
    if (messageThreadHeldUntilMs <= 0.0 || juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    addMessageThreadHeld(now - messageThreadHeldUntilMs);
    messageThreadHeldUntilMs = now;
}

void LoudnessFrameRenderer::addMessageThreadHeld(double milliseconds) noexcept
{
    if (milliseconds > 0.0)
        messageThreadHeldMicroseconds.fetch_add((std::uint64_t)(milliseconds * 1000.0), std::memory_order_relaxed);
}

juce::Image LoudnessFrameRenderer::takeReadback()
{
    const std::lock_guard lock(settingsMutex);
    auto image = readbackImage;
    readbackImage = {};
    return image;
}

void LoudnessFrameRenderer::readScreen()
{
    const double scale = frameScale;
    const int width = static_cast<int>(targetWidth.load(std::memory_order_relaxed) * scale);
    const int height = static_cast<int>(targetHeight.load(std::memory_order_relaxed) * scale);
    if (width <= 0 || height <= 0)
        return;
    const auto image = LoudnessFrameBuffers::readScreen(width, height);
    const std::lock_guard lock(settingsMutex);
    readbackImage = image;
    readbackRequest.store(Readback::none, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Resources

void LoudnessFrameRenderer::releaseResources()
{
    if (gl == nullptr || !gl->buffers.isBuilt())
        return;
    auto& r = *gl;
    r.panel.release();
    r.meter.release();
    layers.release();
    r.buffers.release();
    gl = std::make_unique<GLResources>();
    quadBatch.clear();
    rasterBatch.clear();
}

bool LoudnessFrameRenderer::setupResources(Loudness&)
{
    const double scale = frameScale;
    const int logicalWidth = targetWidth.load(std::memory_order_relaxed);
    const int logicalHeight = targetHeight.load(std::memory_order_relaxed);
    const int width = std::min(static_cast<int>(logicalWidth * scale), maxTextureSize);
    const int height = std::min(static_cast<int>(logicalHeight * scale), maxTextureSize);
    if (width <= 0 || height <= 0)
        return false;

    const int bits = readRenderBits();
    if (gl->buffers.isBuiltFor(width, height, bits))
        return true;

    releaseResources();
    rebuiltThisFrame = true;
    // Float colour buffers when asked for, 8-bit ones when the driver cannot render into them.
    const int depth = gl->buffers.build(width, height, bits, rasterRowLimit, frameColours.getAccent());
    if (depth == 0)
    {
        setContextState(ContextState::unusable, "the OpenGL driver cannot render into the display's framebuffers");
        return false;
    }
    framebufferBits.store(depth, std::memory_order_relaxed);
    framebufferWidth.store(width, std::memory_order_relaxed);
    framebufferHeight.store(height, std::memory_order_relaxed);
    quadBatch.width = width;
    quadBatch.height = height;
    return true;
}

void LoudnessFrameRenderer::setDisplayColours(const LoudnessDisplayColours& colours) noexcept
{
    const auto words = colours.pack();
    for (size_t i = 0; i < words.size(); ++i)
        sharedColours[i].store(words[i], std::memory_order_relaxed);
    coloursSet.store(true, std::memory_order_release);
}

LoudnessDisplayColours LoudnessFrameRenderer::takeDisplayColours() const noexcept
{
    std::array<std::uint32_t, 5> words{};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = sharedColours[i].load(std::memory_order_relaxed);
    return LoudnessDisplayColours::unpack(words);
}

bool LoudnessFrameRenderer::updateTextures(PluginLookAndFeelManager* manager)
{
    auto& r = *gl;
    if (manager == nullptr)
    {
        // No manager (a bare host): the embedded panel and meter pictures.
        for (auto [texture, slot] : {std::pair(&r.panel, LoudnessDisplayTheme::panelTexture),
                                     std::pair(&r.meter, LoudnessDisplayTheme::meterTexture)})
            if (texture->getTextureID() == 0)
            {
                texture->loadImage(LoudnessDisplayTheme::loadTextureImage(slot));
                rebuiltThisFrame = true;
            }
        panelTexture = r.panel.getTextureID();
        meterTexture = r.meter.getTextureID();
        return panelTexture != 0 && meterTexture != 0;
    }

    // The manager's four texture slots from the user's files (when a slot's external flag is on)
    // or the embedded pictures; a slot rebuilds only when its file or this context's copy changed.
    const auto paths = LoudnessDisplayTheme::getTexturePaths();
    texturePathsHash = LoudnessDisplayTheme::texturePathsKey(paths);
    // JUCE draws the pictures into this context's copies with its own renderer and vertex array.
    glBindVertexArray(hostVertexArray);
    bool rebuilt = false;
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto texture = LoudnessDisplayTheme::getTextureDefault(slot);
        rebuilt = manager->updateTextureSlot(slot, paths[(size_t) slot], texture.width, texture.height, texture.data,
                                             texture.size)
                  || rebuilt;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const auto textureOf = [&](int slot) -> GLuint {
        const auto image = manager->getCachedImage(slot, true);
        const auto* framebuffer = image.isValid() ? juce::OpenGLImageType::getFrameBufferFrom(image) : nullptr;
        return framebuffer != nullptr ? framebuffer->getTextureID() : 0;
    };
    panelTexture = textureOf(LoudnessDisplayTheme::panelTexture);
    meterTexture = textureOf(LoudnessDisplayTheme::meterTexture);
    if (panelTexture == 0 || meterTexture == 0)
    {
        // Not ready for this context: start its copies again next frame.
        manager->releaseThreadImages();
        return false;
    }
    rebuiltThisFrame = rebuiltThisFrame || rebuilt;
    if (rebuilt && texturesRebuilt)
        texturesRebuilt();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The frame

// Adds the process CPU time of one pass to its total while pass timing is on; finishes the
// drawing queued before the pass first, so that it is not counted here.
class LoudnessFrameRenderer::ScopedPassTimer
{
public:
    ScopedPassTimer(LoudnessFrameRenderer& ownerFrame, Pass timedPass) : owner(ownerFrame), pass(timedPass)
    {
        if (!owner.passTiming)
            return;
        glFinish();
        start = processSeconds();
    }
    ~ScopedPassTimer()
    {
        if (!owner.passTiming)
            return;
        glFinish();
        owner.passSeconds[(size_t) pass] += processSeconds() - start;
    }
    ScopedPassTimer(const ScopedPassTimer&) = delete;
    ScopedPassTimer& operator=(const ScopedPassTimer&) = delete;

private:
    static double processSeconds() noexcept
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    LoudnessFrameRenderer& owner;
    Pass pass;
    double start = 0.0;
};

std::array<double, LoudnessFrameRenderer::passCount> LoudnessFrameRenderer::takePassSeconds() noexcept
{
    const auto seconds = passSeconds;
    passSeconds = {};
    return seconds;
}

void LoudnessFrameRenderer::clearScreen(juce::Colour colour)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void LoudnessFrameRenderer::renderFrame()
{
    const std::lock_guard interfaceLock(interfaceMutex);
    frameEngine = interfaces.engine;
    if (frameEngine != nullptr)
        frameColours = coloursSet.load(std::memory_order_acquire) ? takeDisplayColours()
                                                                  : LoudnessDisplayColours::fromParams(*frameEngine);
    if (frameEngine == nullptr || gl == nullptr || getContextState() != ContextState::ready)
    {
        // Nothing to draw with: the accent colour, or black without an engine to take it from.
        clearScreen(frameEngine != nullptr ? frameColours.getAccent() : juce::Colours::black);
        return;
    }
    auto& engine = *frameEngine;

    // JUCE binds its own vertex array for painting the widgets after the frame; keep it.
    GLint hostArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &hostArray);
    hostVertexArray = static_cast<GLuint>(hostArray);
    struct RestoreVertexArray
    {
        GLuint id;
        ~RestoreVertexArray()
        {
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindVertexArray(id);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
    } restore{hostVertexArray};

    if (!setupResources(engine) || !updateTextures(interfaces.lookAndFeelManager))
    {
        clearScreen(frameColours.getAccent());
        return;
    }
    glBindVertexArray(gl->buffers.getVertexArray());
    {
        const std::lock_guard lock(rendererMutex);
        layers.beginFrame();
        for (auto* renderer : renderers)
            renderer->prepareFrame();
    }

    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    const double scale = frameScale;
    const int screenWidth = static_cast<int>(targetWidth.load(std::memory_order_relaxed) * scale);
    const int screenHeight = static_cast<int>(targetHeight.load(std::memory_order_relaxed) * scale);
    const int fbWidth = framebufferWidth.load(std::memory_order_relaxed);
    const int fbHeight = framebufferHeight.load(std::memory_order_relaxed);

    const bool milk = engine.getBool(PluginParamBool::milkMode);
    const bool delta = engine.getBool(PluginParamBool::deltaField) || engine.getBool(PluginParamBool::vibeCheck);
    const bool panel = engine.getFloat(PluginParamFloat::panelParam1) > 0.0f;
    const bool direct = usesDirectPath(fbWidth, fbHeight, screenWidth, screenHeight, framebufferBits.load(),
                                       isCaptureMode());
    // Without feedback (no delta field, no milk) nothing reads the ping-pong buffer back: a direct
    // frame of the screen's size draws its background and rows straight onto the screen and
    // saves a full-screen blit.
    const bool straight = direct && !milk && !delta && fbWidth == screenWidth && fbHeight == screenHeight;

    const auto timed = [this](Pass pass, auto&& draw) {
        const ScopedPassTimer timer(*this, pass);
        draw();
    };
    const bool staticLayer = usesStaticLayer(engine, straight, screenWidth, screenHeight);
    const auto bakedLayers = splitCachedLayers(staticLayer, screenWidth, screenHeight);

    if (staticLayer)
    {
        // The background, the panel frame outside the view and the cached layers' cells clear of
        // every later pass change only with their inputs: they are drawn once into framebuffer 2
        // and copied onto the screen. The raster rows stay inside the view, where the panel frame
        // then draws only its inner ring over them.
        timed(Pass::background, [&] {
            updateStaticLayer(engine, screenWidth, screenHeight, bakedLayers);
            if (!layers.showStaticCopy(screenWidth, screenHeight, softwareRasterizer))
                blit(2, -1, screenWidth, screenHeight);
        });
        const auto view = viewInTarget(screenWidth, screenHeight).getSmallestIntegerContainer();
        glEnable(GL_SCISSOR_TEST);
        glScissor(view.getX(), view.getY(), view.getWidth(), view.getHeight());
        timed(Pass::raster, [&] { drawRasterPass(-1); });
        glDisable(GL_SCISSOR_TEST);
        timed(Pass::panel, [&] { drawPanelPass(screenWidth, screenHeight, PanelPart::ring); });
        timed(Pass::threshold, [&] { drawThresholdPass(screenWidth, screenHeight); });
        timed(Pass::graphics2D, [&] { paintRenderers(-1, screenWidth, screenHeight); });
        endFrame(false);
        return;
    }
    layers.invalidateStaticLayer(); // framebuffer 2 is the composite buffer again
    // Only here: the static layer's copy covers the whole screen, a clear before it would cost a
    // full-screen pass for nothing.
    clearScreen(frameColours.getAccent());
    if (milk)
        timed(Pass::raster, [&] { drawRasterPass(1 - pingPong); });
    timed(Pass::background, [&] { drawBackgroundPass(engine, straight ? -1 : pingPong, delta); });
    if (!milk)
        timed(Pass::raster, [&] { drawRasterPass(straight ? -1 : pingPong); });

    if (direct)
    {
        if (!straight)
            timed(Pass::blit, [&] { blit(pingPong, -1, screenWidth, screenHeight); });
        if (panel)
            timed(Pass::panel, [&] { drawPanelPass(screenWidth, screenHeight); });
        timed(Pass::threshold, [&] { drawThresholdPass(screenWidth, screenHeight); });
        timed(Pass::graphics2D, [&] { paintRenderers(-1, screenWidth, screenHeight); });
    }
    else
    {
        timed(Pass::blit, [&] { blit(pingPong, 2, fbWidth, fbHeight); });
        bindFramebufferForDrawing(2);
        if (panel)
            timed(Pass::panel, [&] { drawPanelPass(fbWidth, fbHeight); });
        bindFramebufferForDrawing(2);
        timed(Pass::threshold, [&] { drawThresholdPass(fbWidth, fbHeight); });
        timed(Pass::graphics2D, [&] { paintRenderers(2, fbWidth, fbHeight); });
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        timed(Pass::blit, [&] { blit(2, -1, screenWidth, screenHeight); });
    }

    endFrame(milk || delta);
}

void LoudnessFrameRenderer::endFrame(bool feedback)
{
    pingPong = 1 - pingPong;
    fade = std::min(1.0f, fade + 0.05f);
    // A feedback background (delta field, milk mode) changes with every frame it draws.
    animating.store(fade < 1.0f || feedback, std::memory_order_relaxed);
    framesDrawn.fetch_add(1, std::memory_order_relaxed);
}

void LoudnessFrameRenderer::bindMeterAndPanelTextures()
{
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, meterTexture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, panelTexture);
    glActiveTexture(GL_TEXTURE0);
}

void LoudnessFrameRenderer::bindFramebufferForDrawing(int index)
{
    gl->buffers.bindForDrawing(index);
}

void LoudnessFrameRenderer::blit(int source, int targetIndex, int width, int height)
{
    gl->buffers.blit(source, targetIndex, width, height);
}

void LoudnessFrameRenderer::drawBackgroundPass(Loudness& engine, int framebufferIndex, bool delta)
{
    const int index = delta ? juce::jlimit(0, 5, engine.getInt(PluginParamInt::deltaFieldType))
                            : LoudnessProgram::nodelta;
    bindFramebufferForDrawing(framebufferIndex);
    bindMeterAndPanelTextures();
    glBindTexture(GL_TEXTURE_2D, gl->buffers.getFramebufferTexture(1 - pingPong));
    glDisable(GL_BLEND);
    glViewport(0, 0, framebufferWidth.load(), framebufferHeight.load());
    if (programs.has(index))
    {
        const auto& slot = programs[index];
        slot.program->use();
        setCommonUniforms(*slot.uniforms, framebufferWidth.load(), framebufferHeight.load(), false, 0.0f);
        quadBatch.setFullScreenQuad();
        uploadAndDraw(*slot.attributes);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void LoudnessFrameRenderer::drawRasterPass(int framebufferIndex)
{
    const auto& buffers = gl->buffers;
    bindFramebufferForDrawing(framebufferIndex);
    bindMeterAndPanelTextures();
    glBindTexture(GL_TEXTURE_BUFFER, buffers.getRasterTexture());
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, framebufferWidth.load(), framebufferHeight.load());
    const int width = framebufferWidth.load(std::memory_order_relaxed);
    rasterBatch.begin(width);
    {
        const std::lock_guard lock(rendererMutex);
        for (auto* renderer : renderers)
            renderer->drawRasterFX(static_cast<int>(meterTexture), static_cast<int>(buffers.getRasterTexture()));
    }
    LoudnessRasterBatch::Target rows;
    rows.buffer = buffers.getRasterBuffer();
    rows.width = width;
    rows.height = framebufferHeight.load(std::memory_order_relaxed);
    rows.bars = frameEngine != nullptr && frameEngine->getBool(PluginParamBool::barMode);
    if (frameEngine != nullptr)
        rows.edgeBorder = frameEngine->getFloat(PluginParamFloat::shaderParam3);
    rows.set = &programs;
    if (rasterBatch.drawQueued(context, *this, rows))
        rebuiltThisFrame = true;
    rasterRowsShown.store(std::min(rasterBatch.getRowCount(), rasterRowLimit), std::memory_order_relaxed);
    glDisable(GL_BLEND);
    glBindVertexArray(buffers.getVertexArray());
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

bool LoudnessFrameRenderer::usesStaticLayer(Loudness& engine, bool straight, int width, int height) const
{
    // An opaque panel frame outside the view hides whatever lies under it there, so nothing the
    // raster rows might draw past the view's edge could show through.
    if (!straight || engine.getFloat(PluginParamFloat::panelParam1) < 1.0f || !programs.has(LoudnessProgram::nodelta)
        || !programs.has(LoudnessProgram::panel))
        return false;
    const auto hud = hudInTarget(width, height);
    const juce::Rectangle<float> screen(0.0f, 0.0f, (float) width, (float) height);
    return !hud.isEmpty() && !hud.contains(screen) && screen.contains(hud);
}

void LoudnessFrameRenderer::updateStaticLayer(Loudness& engine, int width, int height, std::uint64_t bakedLayers)
{
    std::uint64_t seed = 0;
    const auto mix = [&seed](std::uint64_t h) { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    const auto hud = hudInTarget(width, height);
    for (const float v :
         {hud.getX(), hud.getY(), hud.getWidth(), hud.getHeight(), engine.getFloat(PluginParamFloat::panelParam1),
          engine.getFloat(PluginParamFloat::panelParam2), engine.getFloat(PluginParamFloat::panelParam3)})
        mix(std::hash<float>{}(v));
    mix((std::uint64_t) width), mix((std::uint64_t) height);
    mix(engine.getBool(PluginParamBool::preferDark));
    for (const auto word : frameColours.pack())
        mix(word);
    mix(panelTexture), mix(meterTexture), mix(texturePathsHash), mix(bakedLayers);
    if (layers.isStaticLayerCurrent(seed))
        return;
    drawBackgroundPass(engine, 2, false);
    bindFramebufferForDrawing(2);
    drawPanelPass(width, height, PanelPart::outside);
    // In the frame's order: nothing drawn between the background and the 2D pass covers these
    // cells.
    drawLayerCells(true, 2, width, height);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    layers.keepStaticCopy(gl->buffers.getFramebuffer(2), width, height);
    layers.staticLayerDrawn(seed);
}

std::uint64_t LoudnessFrameRenderer::splitCachedLayers(bool baking, int width, int height)
{
    const std::lock_guard lock(rendererMutex);
    // Between the static layer and the 2D pass, passes draw only inside the areas the renderers
    // name and the panel frame's ring.
    coveredAreas.clear();
    for (auto* renderer : renderers)
        baking = baking && renderer->getPassAreas(coveredAreas);
    const auto view = viewInTarget(width, height);
    const auto interior = LoudnessFrameGeometry::panelInterior(view, width, height);
    if (interior.isEmpty())
        baking = false; // the ring pass covers the whole screen
    const auto ring = LoudnessFrameGeometry::bandsAround(view, interior);
    coveredAreas.insert(coveredAreas.end(), ring.begin(), ring.end());
    const auto [sx, sy] = targetScale(width, height);
    return layers.split(baking, coveredAreas, height, sx, sy);
}

void LoudnessFrameRenderer::drawPanelPass(int width, int height, PanelPart part)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, panelTexture);
    glActiveTexture(GL_TEXTURE0);
    if (!programs.has(LoudnessProgram::panel))
        return;
    const auto& slot = programs[LoudnessProgram::panel];
    slot.program->use();
    setCommonUniforms(*slot.uniforms, width, height, false, 0.0f);

    // The panel shader leaves the plot area's interior (more than one edge width inside the hud)
    // fully transparent: only the frame around it is drawn, as up to four bands.
    const auto hud = hudInTarget(width, height);
    const juce::Rectangle<float> screen(0.0f, 0.0f, (float) width, (float) height);
    const auto view = viewInTarget(width, height);
    const auto interior = LoudnessFrameGeometry::panelInterior(view, width, height);
    quadBatch.width = width;
    quadBatch.height = height;
    quadBatch.clear();
    const auto addBands = [this](juce::Rectangle<float> outer, juce::Rectangle<float> inner) {
        for (const auto& band : LoudnessFrameGeometry::bandsAround(outer, inner))
            quadBatch.addQuad(band, juce::Colours::white);
    };
    if (hud.isEmpty() || interior.isEmpty() || hud.contains(screen))
        quadBatch.setFullScreenQuad();
    else if (part == PanelPart::outside)
        addBands(screen, view);
    else if (part == PanelPart::ring)
        addBands(view, interior);
    else
        addBands(screen, interior);
    uploadAndDraw(*slot.attributes);
    quadBatch.width = framebufferWidth.load(std::memory_order_relaxed);
    quadBatch.height = framebufferHeight.load(std::memory_order_relaxed);
}

void LoudnessFrameRenderer::drawThresholdPass(int width, int height)
{
    bindMeterAndPanelTextures();
    glBindTexture(GL_TEXTURE_2D, meterTexture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);
    quadBatch.clear();
    const std::lock_guard lock(rendererMutex);
    for (auto* renderer : renderers)
        renderer->collectThresholdGeometry();
    if (!quadBatch.isEmpty() && programs.has(LoudnessProgram::threshold))
    {
        const auto& slot = programs[LoudnessProgram::threshold];
        slot.program->use();
        setCommonUniforms(*slot.uniforms, width, height, false, 0.0f);
        uploadAndDraw(*slot.attributes);
    }
    glDisable(GL_BLEND);
}

void LoudnessFrameRenderer::setCachedLayer(const Renderer& owner, juce::Point<float> origin, const juce::Image& image,
                                           std::uint64_t version, const std::vector<juce::Rectangle<int>>& cells)
{
    layers.set(&owner, origin, image, version, cells);
}

void LoudnessFrameRenderer::drawLayerCells(bool baked, int framebufferIndex, int width, int height)
{
    LoudnessFrameLayers::Target layerTarget;
    layerTarget.context = &context;
    layerTarget.drawing = this;
    layerTarget.set = &programs;
    layerTarget.overlayIsEmbedded = overlayCopiesTexture;
    layerTarget.framebufferWidth = framebufferWidth.load(std::memory_order_relaxed);
    layerTarget.framebufferHeight = framebufferHeight.load(std::memory_order_relaxed);
    const auto [sx, sy] = targetScale(width, height);
    layers.drawCells(layerTarget, baked, framebufferIndex, width, height, sx, sy);
    if (layers.takeProgramBuilt())
        rebuiltThisFrame = true;
}

void LoudnessFrameRenderer::paintRenderers(int framebufferIndex, int width, int height)
{
    layers.deleteRetired();
    drawLayerCells(false, framebufferIndex, width, height);
    // The 2D layer is painted straight into the target with JUCE's OpenGL renderer: the same
    // picture as painting an image and blending it over in a full-screen pass, without the clear
    // and the pass. JUCE's renderer draws with the vertex array the context keeps for it.
    glBindVertexArray(hostVertexArray);
    {
        const auto framebuffer = gl->buffers.getFramebuffer(framebufferIndex);
        auto renderer = juce::createOpenGLGraphicsContext(context, framebuffer, width, height);
        juce::Graphics g(*renderer);
        const float logicalWidth = (float) std::max(1, targetWidth.load(std::memory_order_relaxed));
        const float logicalHeight = (float) std::max(1, targetHeight.load(std::memory_order_relaxed));
        g.addTransform(juce::AffineTransform::scale((float) width / logicalWidth, (float) height / logicalHeight));
        const std::lock_guard lock(rendererMutex);
        for (auto* renderer2D : renderers)
        {
            juce::Graphics::ScopedSaveState state(g);
            renderer2D->renderGraphics(g);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glBindVertexArray(gl->buffers.getVertexArray());
}

void LoudnessFrameRenderer::drawBatchWithProgram(int programIndex)
{
    if (gl == nullptr || !programs.has(programIndex))
        return;
    const auto& slot = programs[programIndex];
    slot.program->use();
    setCommonUniforms(*slot.uniforms, framebufferWidth.load(), framebufferHeight.load(), false, 0.0f);
    uploadAndDraw(*slot.attributes);
}

void LoudnessFrameRenderer::drawRasterBatch(const RasterDrawItem& item)
{
    if (gl != nullptr)
        rasterBatch.add(item);
}

void LoudnessFrameRenderer::uploadAndDraw(const LoudnessShaderAttributes& attributes)
{
    gl->buffers.uploadAndDraw(quadBatch, attributes);
}

std::pair<float, float> LoudnessFrameRenderer::targetScale(int width, int height) const
{
    return {(float) width / (float) std::max(1, targetWidth.load(std::memory_order_relaxed)),
            (float) height / (float) std::max(1, targetHeight.load(std::memory_order_relaxed))};
}

juce::Rectangle<float> LoudnessFrameRenderer::viewInTarget(int width, int height) const
{
    const auto hud = hudInTarget(width, height);
    return LoudnessFrameGeometry::flipVertically(hud, (float) height);
}

juce::Rectangle<float> LoudnessFrameRenderer::hudInTarget(int width, int height) const
{
    // The view area (logical pixels of the target, top-left origin) in pixels of a target of
    // width x height.
    const auto area = getViewArea();
    const auto [sx, sy] = targetScale(width, height);
    return {area.getX() * sx, area.getY() * sy, area.getWidth() * sx, area.getHeight() * sy};
}

void LoudnessFrameRenderer::setCommonUniforms(const LoudnessShaderUniforms& u, int width, int height, bool noFill,
                                              float themeX)
{
    auto& engine = *frameEngine;
    using Id = LoudnessShaderUniforms;
    const float fbWidth = static_cast<float>(framebufferWidth.load(std::memory_order_relaxed));
    const float fbHeight = static_cast<float>(framebufferHeight.load(std::memory_order_relaxed));
    const float w = static_cast<float>(width), h = static_cast<float>(height);

    const double timeMs = engine.getEngineTimeMs();
    const float timeS = static_cast<float>(timeMs / 1000.0);
    setUniform(u, Id::resolution, w, h, std::sin(timeS / 3.0f), 0.5f + 0.5f * static_cast<float>(std::sin(timeMs)));

    const auto hud = hudInTarget(width, height);
    setUniform(u, Id::hud, hud);
    // The centre of the view in framebuffer pixels, measured like the fragments from the bottom
    // left (the delta fields turn and pull around it).
    const auto view = hudInTarget(framebufferWidth.load(std::memory_order_relaxed),
                                  framebufferHeight.load(std::memory_order_relaxed));
    if (auto* centre = u[Id::center])
        centre->set(view.getCentreX(), fbHeight - view.getCentreY());

    setUniform(u, Id::themeParam, 1024.0f, 576.0f, themeX, 0.0f);
    const auto accent = frameColours.getAccent();
    setUniform(u, Id::background, accent.getFloatRed(), accent.getFloatGreen(), accent.getFloatBlue(), 1.0f);

    const float panel1 = engine.getFloat(PluginParamFloat::panelParam1);
    const float panel2 = engine.getFloat(PluginParamFloat::panelParam2);
    const float panel3 = engine.getFloat(PluginParamFloat::panelParam3);
    const float mix = engine.getBool(PluginParamBool::preferDark) ? panel3 : 1.0f - panel3;
    const auto foreground = frameColours.getForeground(panel2, mix);
    setUniform(u, Id::foreground, foreground.getFloatRed(), foreground.getFloatGreen(), foreground.getFloatBlue(),
               1.0f);

    if (auto* s = u[Id::sourceTexture])
        s->set(0);
    if (auto* s = u[Id::panelTexture])
        s->set(1);
    if (auto* s = u[Id::meterTexture])
        s->set(2);

    const bool vibe = engine.getBool(PluginParamBool::vibeCheck);
    const bool delta = engine.getBool(PluginParamBool::deltaField) || vibe;
    if (auto* weight = u[Id::deltaFieldWeight])
        weight->set(delta ? fade : 0.0f);
    float strength = 1.0f;
    if (engine.getBool(PluginParamBool::breath) || vibe)
    {
        // "gainReduction" while "vibeCheck" is on, else the engine's own gain change.
        const float g = engine.getGainFieldReadout();
        strength = (vibe ? 0.25f : 10.0f) * g;
    }
    const float wobble = 1.0f + 0.25f * std::sin(timeS);
    setUniform(u, Id::deltaFieldParam, engine.getFloat(PluginParamFloat::deltaX) * wobble,
               engine.getFloat(PluginParamFloat::deltaY) * (1.0f + 0.25f * std::cos(timeS)),
               (fbWidth / std::max(1.0f, w)) * engine.getFloat(PluginParamFloat::deltaT) * wobble, strength);

    const bool milk = engine.getBool(PluginParamBool::milkMode);
    setUniform(u, Id::shaderParam, fade * engine.getFloat(PluginParamFloat::shaderParam1),
               noFill ? 0.0f : engine.getFloat(PluginParamFloat::shaderParam2),
               engine.getFloat(PluginParamFloat::shaderParam3), milk ? 1.0f : 0.0f);
    setUniform(u, Id::panelParam, panel1, panel2, mix, milk ? 1.0f : 0.0f);

    const float sx = fbWidth / (float) std::max(1, targetWidth.load(std::memory_order_relaxed));
    const float sy = fbHeight / (float) std::max(1, targetHeight.load(std::memory_order_relaxed));
    const float px = pointerX.load(std::memory_order_relaxed), py = pointerY.load(std::memory_order_relaxed);
    if (std::isfinite(px) && std::isfinite(py))
        setUniform(u, Id::mousePos, px * sx, fbHeight - py * sy, 0.0f, 0.0f);
    else
        setUniform(u, Id::mousePos, -1.0e6f, -1.0e6f, 0.0f, 0.0f); // far off the target: no pointer
}
