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
#include <cstring>
#include <ctime>
#include <iterator>

using namespace juce::gl;

// Everything the frame creates on the context, released together.
struct LoudnessFrameRenderer::GLResources
{
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    GLsizeiptr vertexBytes = 0, indexBytes = 0;
    GLuint framebuffers[3]{}, framebufferTextures[3]{};
    // The static layer again, upside down and in the window's pixel format (showStaticLayer); made
    // on first use.
    GLuint staticCopy = 0, staticCopyTexture = 0;
    GLuint rasterBuffer = 0, rasterTexture = 0;
    juce::OpenGLTexture panel, meter; // the embedded textures, when there is no look-and-feel manager
    // The plain texture copy the cached layers are drawn with (drawCachedLayer); made on first use.
    std::unique_ptr<juce::OpenGLShaderProgram> layerCopy;
    std::unique_ptr<LoudnessShaderAttributes> layerCopyAttributes;
    bool layerCopyTried = false;
    int requestedBits = 0; // "renderBPP" the framebuffers were built for (8 after a fallback)
    bool built = false;
};

namespace
{
bool hasEntryPoints()
{
    // Everything the frame calls beyond OpenGL 1.1. JUCE loads these when the context starts;
    // a driver that lacks one leaves it null.
    const void* required[] = {
        (const void*) glBindBuffer,
        (const void*) glUseProgram,
        (const void*) glActiveTexture,
        (const void*) glBindFramebuffer,
        (const void*) glGenFramebuffers,
        (const void*) glFramebufferTexture2D,
        (const void*) glDeleteFramebuffers,
        (const void*) glDeleteBuffers,
        (const void*) glVertexAttribPointer,
        (const void*) glDisableVertexAttribArray,
        (const void*) glBufferData,
        (const void*) glBufferSubData,
        (const void*) glEnableVertexAttribArray,
        (const void*) glGenBuffers,
        (const void*) glGenVertexArrays,
        (const void*) glBindVertexArray,
        (const void*) glDeleteVertexArrays,
        (const void*) glTexBuffer,
        (const void*) glBlitFramebuffer,
        (const void*) glCheckFramebufferStatus,
        (const void*) glGetUniformLocation,
        (const void*) glGetAttribLocation,
    };
    return std::all_of(std::begin(required), std::end(required), [](const void* p) { return p != nullptr; });
}

int readRenderBits()
{
    auto& settings = LoudnessDisplaySettings::get();
    const std::lock_guard lock(settings.mutex);
    return settings.renderBPP == 16 || settings.renderBPP == 32 ? settings.renderBPP : 8;
}

void setUniform(const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Id id, float a, float b, float c, float d)
{
    if (auto* handle = u[id])
        handle->set(a, b, c, d);
}

void setUniform(const LoudnessShaderUniforms& u, LoudnessShaderUniforms::Id id, juce::Rectangle<float> r)
{
    setUniform(u, id, r.getX(), r.getY(), r.getWidth(), r.getHeight());
}
// The four bands of `outer` around `inner` (which lies inside it); some may be empty.
template <typename T>
std::array<juce::Rectangle<T>, 4> bandsAround(juce::Rectangle<T> outer, juce::Rectangle<T> inner)
{
    return {
        juce::Rectangle<T>(outer.getX(), outer.getY(), outer.getWidth(), inner.getY() - outer.getY()),
        juce::Rectangle<T>(outer.getX(), inner.getBottom(), outer.getWidth(), outer.getBottom() - inner.getBottom()),
        juce::Rectangle<T>(outer.getX(), inner.getY(), inner.getX() - outer.getX(), inner.getHeight()),
        juce::Rectangle<T>(inner.getRight(), inner.getY(), outer.getRight() - inner.getRight(), inner.getHeight())};
}

// Cuts `cut` out of the rectangles `parts`, which do not overlap: what lay inside it goes to
// `removed`, the rest stays in `parts` as bands. The rectangles still do not overlap.
void cutOut(std::vector<juce::Rectangle<int>>& parts, juce::Rectangle<int> cut,
            std::vector<juce::Rectangle<int>>& removed)
{
    for (size_t i = 0; i < parts.size();)
    {
        const auto part = parts[i];
        const auto inside = part.getIntersection(cut);
        if (inside.isEmpty())
        {
            ++i;
            continue;
        }
        removed.push_back(inside);
        parts.erase(parts.begin() + (std::ptrdiff_t) i);
        for (const auto& band : bandsAround(part, inside))
            if (!band.isEmpty())
                parts.push_back(band);
    }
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
    const auto owned = [renderer](const CachedLayer& layer) { return layer.owner == renderer; };
    for (const auto& layer : cachedLayers)
        if (owned(layer) && layer.texture != 0)
            retiredLayerTextures.push_back(layer.texture);
    cachedLayers.erase(std::remove_if(cachedLayers.begin(), cachedLayers.end(), owned), cachedLayers.end());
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
    if (!hasEntryPoints())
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
        framesSinceCostSample = costSampleInterval - 1;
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
        rasterPassSources = sources;
        rasterPassBuilt = {};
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

const LoudnessShaderSet::Slot* LoudnessFrameRenderer::rasterSlot(bool rotate, const LoudnessRasterDrawKind& kind)
{
    // A raster draw sets "traceParam" to (1, 0, 0, 0) for the strips inside the fill and to 0
    // for those the trace reaches, and "themeParam" to (1024, 576, 1 in bar mode else 0, 0). A
    // software rasterizer runs both sides of a branch on a uniform, masked: every fill fragment
    // would pay for the trace's distance tests, every fragment for both the bar and the line
    // shape. Each kind of draw gets a copy of the raster programs with those uniforms turned into
    // the constants it would set, which the compiler folds: the same picture without the dead
    // sides. The same goes for the trace's segments: a copy reads only the buckets whose
    // segments can reach a fragment and leaves out the bottom lines where none is near. The
    // copies of a kind are built when a frame first draws it; one that does not build falls back
    // to the set's own program.
    const auto index = (size_t) kind.index();
    auto& special = rasterPassPrograms[index];
    if (!rasterPassBuilt[index])
    {
        rasterPassBuilt[index] = true;
        rebuiltThisFrame = true;
        special.build(context, LoudnessShaderSources::forRasterDraw(rasterPassSources, kind));
    }
    const int program = LoudnessProgram::rasterProgram(rotate);
    if (special.has(program))
        return &special[program];
    return programs.has(program) ? &programs[program] : nullptr;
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
        for (auto& set : rasterPassPrograms)
            set.release();
        rasterPassBuilt = {};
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
    // With the widgets to paint JUCE holds the message thread for the whole frame (JUCE 7).
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool holdsMessageThread = messageManager != nullptr && messageManager->currentThreadHasLockedMessageManager();
    try
    {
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
            // counts. Waiting stalls a GPU's pipeline, so only every costSampleInterval-th frame
            // (the first one included) is measured. A frame that built programs, framebuffers or
            // textures says nothing of what the next ones cost: the frame after it is measured.
            const auto drawnBefore = framesDrawn.load(std::memory_order_relaxed);
            renderFrame();
            if (framesDrawn.load(std::memory_order_relaxed) != drawnBefore && !rebuiltThisFrame
                && ++framesSinceCostSample >= costSampleInterval)
            {
                glFinish();
                lastFrameMs.store(juce::Time::getMillisecondCounterHiRes() - start, std::memory_order_relaxed);
                costSamples.fetch_add(1, std::memory_order_relaxed);
                framesSinceCostSample = 0;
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
    const double scale = context.getRenderingScale();
    const int width = static_cast<int>(targetWidth.load(std::memory_order_relaxed) * scale);
    const int height = static_cast<int>(targetHeight.load(std::memory_order_relaxed) * scale);
    if (width <= 0 || height <= 0)
        return;
    std::vector<juce::uint8> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glReadBuffer(GL_BACK);

    juce::Image image(juce::Image::ARGB, width, height, false);
    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            // OpenGL rows run bottom-up.
            const auto* source = pixels.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
            for (int x = 0; x < width; ++x, source += 4)
                data.setPixelColour(x, y, juce::Colour(source[0], source[1], source[2], (juce::uint8) 255));
        }
    }
    const std::lock_guard lock(settingsMutex);
    readbackImage = image;
    readbackRequest.store(Readback::none, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Resources

void LoudnessFrameRenderer::releaseResources()
{
    if (gl == nullptr || !gl->built)
        return;
    auto& r = *gl;
    r.panel.release();
    r.meter.release();
    r.layerCopyAttributes.reset();
    r.layerCopy.reset();
    glDeleteFramebuffers(3, r.framebuffers);
    glDeleteTextures(3, r.framebufferTextures);
    glDeleteFramebuffers(1, &r.staticCopy);
    glDeleteTextures(1, &r.staticCopyTexture);
    glDeleteTextures(1, &r.rasterTexture);
    {
        const std::lock_guard lock(rendererMutex);
        deleteRetiredLayerTextures();
        for (auto& layer : cachedLayers)
        {
            if (layer.texture != 0)
                glDeleteTextures(1, &layer.texture);
            layer.texture = 0;
            layer.uploadedVersion = 0;
        }
    }
    staticLayerValid = false;
    glDeleteBuffers(1, &r.rasterBuffer);
    glDeleteBuffers(1, &r.vertexBuffer);
    glDeleteBuffers(1, &r.indexBuffer);
    glDeleteVertexArrays(1, &r.vertexArray);
    gl = std::make_unique<GLResources>();
    quadBatch.clear();
    queuedRows.clear();
}

bool LoudnessFrameRenderer::setupResources(Loudness&)
{
    const double scale = context.getRenderingScale();
    const int logicalWidth = targetWidth.load(std::memory_order_relaxed);
    const int logicalHeight = targetHeight.load(std::memory_order_relaxed);
    const int width = std::min(static_cast<int>(logicalWidth * scale), maxTextureSize);
    const int height = std::min(static_cast<int>(logicalHeight * scale), maxTextureSize);
    if (width <= 0 || height <= 0)
        return false;

    const int bits = readRenderBits();
    if (gl->built && width == framebufferWidth.load() && height == framebufferHeight.load()
        && bits == gl->requestedBits)
        return true;

    releaseResources();
    rebuiltThisFrame = true;
    auto& r = *gl;
    r.built = true;
    r.requestedBits = bits;

    glGenVertexArrays(1, &r.vertexArray);
    glBindVertexArray(r.vertexArray);
    glGenBuffers(1, &r.vertexBuffer);
    glGenBuffers(1, &r.indexBuffer);

    // The three colour buffers: float ones when asked for, 8-bit when the driver cannot render
    // into the float format (an incomplete framebuffer).
    const auto accent = frameColours.getAccent();
    const auto buildFramebuffers = [&](int depth) {
        const GLint internalFormat = depth == 16   ? (GLint) GL_RGB16F
                                     : depth == 32 ? (GLint) GL_RGB32F
                                                   : (GLint) GL_RGB8;
        const auto type = static_cast<GLenum>(depth == 8 ? GL_UNSIGNED_BYTE : GL_FLOAT);
        glGenTextures(3, r.framebufferTextures);
        glGenFramebuffers(3, r.framebuffers);
        bool complete = true;
        for (int i = 0; i < 3; ++i)
        {
            glBindTexture(GL_TEXTURE_2D, r.framebufferTextures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGB, type, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffers[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.framebufferTextures[i], 0);
            complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glClearColor(accent.getFloatRed(), accent.getFloatGreen(), accent.getFloatBlue(), 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!complete)
        {
            glDeleteFramebuffers(3, r.framebuffers);
            glDeleteTextures(3, r.framebufferTextures);
            std::fill(std::begin(r.framebuffers), std::end(r.framebuffers), 0u);
            std::fill(std::begin(r.framebufferTextures), std::end(r.framebufferTextures), 0u);
        }
        return complete;
    };
    int depth = bits;
    if (!buildFramebuffers(depth))
    {
        depth = 8;
        if (bits == 8 || !buildFramebuffers(depth))
        {
            setContextState(ContextState::unusable, "the OpenGL driver cannot render into the display's framebuffers");
            return false;
        }
    }
    framebufferBits.store(depth, std::memory_order_relaxed);
    framebufferWidth.store(width, std::memory_order_relaxed);
    framebufferHeight.store(height, std::memory_order_relaxed);
    quadBatch.width = width;
    quadBatch.height = height;

    // Raster rows: rasterRowLimit rows of `width` RGBA float texels in one buffer texture.
    glGenBuffers(1, &r.rasterBuffer);
    glBindBuffer(GL_TEXTURE_BUFFER, r.rasterBuffer);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(width) * rasterRowLimit * 16, nullptr, GL_DYNAMIC_DRAW);
    glGenTextures(1, &r.rasterTexture);
    glBindTexture(GL_TEXTURE_BUFFER, r.rasterTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, r.rasterBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);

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
    auto& r = *gl;
    glBindVertexArray(r.vertexArray);
    {
        const std::lock_guard lock(rendererMutex);
        for (auto& layer : cachedLayers)
            layer.set = false;
        for (auto* renderer : renderers)
            renderer->prepareFrame();
    }

    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    const double scale = context.getRenderingScale();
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
            showStaticLayer(screenWidth, screenHeight);
        });
        const auto hud = hudInTarget(screenWidth, screenHeight);
        const auto view = juce::Rectangle<float>(hud.getX(), (float) screenHeight - hud.getBottom(), hud.getWidth(),
                                                 hud.getHeight())
                              .getSmallestIntegerContainer();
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
    staticLayerValid = false; // framebuffer 2 is the composite buffer again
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
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, index < 0 ? 0 : gl->framebuffers[index]);
}

void LoudnessFrameRenderer::blit(int source, int targetIndex, int width, int height)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->framebuffers[source]);
    bindFramebufferForDrawing(targetIndex);
    glBlitFramebuffer(0, 0, framebufferWidth.load(), framebufferHeight.load(), 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (targetIndex >= 0)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void LoudnessFrameRenderer::drawBackgroundPass(Loudness& engine, int framebufferIndex, bool delta)
{
    auto& r = *gl;
    const int index = delta ? juce::jlimit(0, 5, engine.getInt(PluginParamInt::deltaFieldType))
                            : LoudnessProgram::nodelta;
    bindFramebufferForDrawing(framebufferIndex);
    bindMeterAndPanelTextures();
    glBindTexture(GL_TEXTURE_2D, r.framebufferTextures[1 - pingPong]);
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
    auto& r = *gl;
    bindFramebufferForDrawing(framebufferIndex);
    bindMeterAndPanelTextures();
    glBindTexture(GL_TEXTURE_BUFFER, r.rasterTexture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, framebufferWidth.load(), framebufferHeight.load());
    rasterRowCount = 0;
    {
        const std::lock_guard lock(rendererMutex);
        for (auto* renderer : renderers)
            renderer->drawRasterFX(static_cast<int>(meterTexture), static_cast<int>(r.rasterTexture));
    }
    drawQueuedRows();
    rasterRowsShown.store(std::min(rasterRowCount, rasterRowLimit), std::memory_order_relaxed);
    glDisable(GL_BLEND);
    glBindVertexArray(r.vertexArray);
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
    if (staticLayerValid && seed == staticLayerSignature)
        return;
    drawBackgroundPass(engine, 2, false);
    bindFramebufferForDrawing(2);
    drawPanelPass(width, height, PanelPart::outside);
    {
        // In the frame's order: nothing drawn between the background and the 2D pass covers
        // these cells.
        const std::lock_guard lock(rendererMutex);
        if (programs.has(LoudnessProgram::overlay))
            for (auto& layer : cachedLayers)
                if (layer.set && !layer.bakedCells.empty())
                    drawCachedLayer(layer, layer.bakedCells, 2, width, height);
    }
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    copyStaticLayer(width, height);
    staticLayerSignature = seed;
    staticLayerValid = true;
}

// A software rasterizer (Mesa's llvmpipe) copies a framebuffer onto the window as plain memory
// only when the two share a pixel format, nothing is scaled or filtered, and the rows run the
// same way in memory; otherwise it draws a textured quad, which at 1024 x 576 costs about forty
// times as much. Window rows are stored top first and texture rows bottom first, and the window
// holds B, G, R, A bytes. So the static layer is kept a second time in a texture of that format,
// upside down: the blit that shows it flips it back, and the two flips leave it in the window's
// own row order. A driver with a GPU draws either blit for next to nothing.
void LoudnessFrameRenderer::copyStaticLayer(int width, int height)
{
    auto& r = *gl;
    if (r.staticCopy == 0)
    {
        glGenTextures(1, &r.staticCopyTexture);
        glBindTexture(GL_TEXTURE_2D, r.staticCopyTexture);
        // Unsized, so that the driver picks the format of the pixels it is given: B, G, R, A.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &r.staticCopy);
        glBindFramebuffer(GL_FRAMEBUFFER, r.staticCopy);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.staticCopyTexture, 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete)
        {
            // showStaticLayer copies framebuffer 2 itself.
            glDeleteFramebuffers(1, &r.staticCopy);
            glDeleteTextures(1, &r.staticCopyTexture);
            r.staticCopy = r.staticCopyTexture = 0;
            return;
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, r.framebuffers[2]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.staticCopy);
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void LoudnessFrameRenderer::showStaticLayer(int width, int height)
{
    const auto source = gl->staticCopy;
    if (source == 0)
    {
        blit(2, -1, width, height);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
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
}

std::uint64_t LoudnessFrameRenderer::splitCachedLayers(bool baking, int width, int height)
{
    const std::lock_guard lock(rendererMutex);
    // A layer is baked once its picture has stayed the same for a few frames: a picture that
    // changes every frame (an axis range still moving) would rebuild the static layer each time.
    constexpr int framesBeforeBaking = 4;
    staticLayerCells.store(0, std::memory_order_relaxed);
    for (auto& layer : cachedLayers)
    {
        layer.framesUnchanged = layer.version == layer.lastSeenVersion
                                    ? std::min(layer.framesUnchanged + 1, framesBeforeBaking)
                                    : 0;
        layer.lastSeenVersion = layer.version;
        layer.bakedCells.clear();
        layer.frameCells = layer.cells;
    }
    // Between the static layer and the 2D pass, passes draw only inside the areas the renderers
    // name and the panel frame's ring.
    auto& covered = splitScratch.covered;
    covered.clear();
    baking = baking && !bakingHeld.load(std::memory_order_relaxed);
    for (auto* renderer : renderers)
        baking = baking && renderer->getPassAreas(covered);
    std::uint64_t seed = 0;
    if (!baking)
        return seed;
    const auto hud = hudInTarget(width, height);
    const juce::Rectangle<float> view(hud.getX(), (float) height - hud.getBottom(), hud.getWidth(), hud.getHeight());
    const auto interior = panelInterior(width, height);
    if (interior.isEmpty())
        return seed; // the ring pass covers the whole screen
    const auto ring = bandsAround(view, interior);
    covered.insert(covered.end(), ring.begin(), ring.end());
    const auto [sx, sy] = targetScale(width, height);
    // The pixels whose centres a rectangle holds, with a little to spare for rounding: two
    // rectangles that only touch share none, as their quads share no fragment.
    const auto pixels = [](juce::Rectangle<float> r) {
        constexpr float spare = 1.0f / 64.0f;
        const int x = (int) std::ceil(r.getX() - 0.5f - spare), y = (int) std::ceil(r.getY() - 0.5f - spare);
        const int right = (int) std::floor(r.getRight() - 0.5f + spare) + 1;
        const int bottom = (int) std::floor(r.getBottom() - 0.5f + spare) + 1;
        return juce::Rectangle<int>::leftTopRightBottom(x, y, right, bottom);
    };
    auto& coveredPixels = splitScratch.coveredPixels;
    coveredPixels.clear();
    for (const auto& area : covered)
        if (!area.isEmpty())
            coveredPixels.push_back(pixels(area));
    const auto mix = [&seed](std::uint64_t h) { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    auto& [coveredCells, parts, pieces, boxes, discarded] = splitScratch.cells;
    for (auto& layer : cachedLayers)
    {
        if (!layer.set || layer.framesUnchanged < framesBeforeBaking)
            continue;
        // The covered pixels in the picture's own pixels (rows top-down), widened to whole ones.
        const auto area = cachedLayerArea(layer, width, height);
        const int imageHeight = layer.image.getHeight();
        coveredCells.clear();
        for (const auto& c : coveredPixels)
        {
            // The scales are captured by copy: clang 14 captures no structured binding.
            const auto x = [&, sx = sx](int px) { return ((float) px - (float) area.getX()) / sx; };
            const auto y = [&, sy = sy](int py) {
                return (float) imageHeight - ((float) py - (float) area.getY()) / sy;
            };
            coveredCells.push_back(juce::Rectangle<int>::leftTopRightBottom(
                (int) std::floor(x(c.getX())), (int) std::floor(y(c.getBottom())), (int) std::ceil(x(c.getRight())),
                (int) std::ceil(y(c.getY()))));
        }
        // Each cell is cut into the parts clear of every covered area, baked, and the rest, drawn
        // every frame. The parts do not overlap: every pixel is still drawn once.
        layer.frameCells.clear();
        for (const auto& cell : layer.cells)
        {
            parts.assign(1, cell);
            for (const auto& c : coveredCells)
                cutOut(parts, c, layer.frameCells);
            layer.bakedCells.insert(layer.bakedCells.end(), parts.begin(), parts.end());
        }
        if (area.getWidth() == layer.image.getWidth() && area.getHeight() == layer.image.getHeight())
        {
            // Drawn at its own size a picture adds nothing where it is transparent, and a few
            // large quads cost a software rasterizer less than hundreds of thin ones (grid lines
            // cut at every crossing): what is drawn every frame becomes the box around it in each
            // covered area, the areas first made disjoint.
            pieces.clear();
            for (const auto& c : coveredCells)
            {
                parts.assign(1, c.getIntersection(layer.image.getBounds()));
                for (const auto& piece : pieces)
                    cutOut(parts, piece, discarded);
                pieces.insert(pieces.end(), parts.begin(), parts.end());
            }
            boxes.clear();
            for (const auto& piece : pieces)
            {
                juce::Rectangle<int> box;
                for (const auto& cell : layer.frameCells)
                {
                    const auto inside = cell.getIntersection(piece);
                    if (!inside.isEmpty())
                        box = box.isEmpty() ? inside : box.getUnion(inside);
                }
                if (!box.isEmpty())
                    boxes.push_back(box);
            }
            layer.frameCells.swap(boxes);
        }
        if (layer.bakedCells.empty())
            continue;
        staticLayerCells.fetch_add((int) layer.bakedCells.size(), std::memory_order_relaxed);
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

juce::Rectangle<float> LoudnessFrameRenderer::panelInterior(int width, int height) const
{
    const float w = (float) width, h = (float) height;
    const auto hud = hudInTarget(width, height);
    const float ex = 2.0f * w / 1024.0f + 1.0f, ey = 2.0f * h / 576.0f + 1.0f;
    const auto view = juce::Rectangle<float>(hud.getX(), h - hud.getBottom(), hud.getWidth(), hud.getHeight());
    return view.reduced(ex, ey).getIntersection({0.0f, 0.0f, w, h});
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
    const float w = (float) width, h = (float) height;
    const auto hud = hudInTarget(width, height);
    const juce::Rectangle<float> screen(0.0f, 0.0f, w, h);
    const auto view = juce::Rectangle<float>(hud.getX(), h - hud.getBottom(), hud.getWidth(), hud.getHeight());
    const auto interior = panelInterior(width, height);
    quadBatch.width = width;
    quadBatch.height = height;
    quadBatch.clear();
    const auto addBands = [this](juce::Rectangle<float> outer, juce::Rectangle<float> inner) {
        for (const auto& band : bandsAround(outer, inner))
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
    auto layer = std::find_if(cachedLayers.begin(), cachedLayers.end(),
                              [&owner](const CachedLayer& entry) { return entry.owner == &owner; });
    if (layer == cachedLayers.end())
    {
        cachedLayers.push_back({});
        layer = std::prev(cachedLayers.end());
        layer->owner = &owner;
    }
    layer->set = image.isValid();
    layer->origin = origin;
    if (version == layer->version && layer->image == image)
        return;
    layer->image = image;
    layer->version = version;
    layer->cells = cells;
}

void LoudnessFrameRenderer::deleteRetiredLayerTextures()
{
    if (!retiredLayerTextures.empty())
        glDeleteTextures((GLsizei) retiredLayerTextures.size(), retiredLayerTextures.data());
    retiredLayerTextures.clear();
}

void LoudnessFrameRenderer::drawCachedLayers(int framebufferIndex, int width, int height)
{
    const std::lock_guard lock(rendererMutex);
    deleteRetiredLayerTextures();
    if (!programs.has(LoudnessProgram::overlay))
        return;
    for (auto& layer : cachedLayers)
        if (layer.set && !layer.frameCells.empty())
            drawCachedLayer(layer, layer.frameCells, framebufferIndex, width, height);
}

juce::Rectangle<int> LoudnessFrameRenderer::cachedLayerArea(const CachedLayer& layer, int width, int height) const
{
    // The picture covers the renderer's part of the target, from its origin at the frame's scale.
    const auto [sx, sy] = targetScale(width, height);
    const int areaWidth = juce::roundToInt((float) layer.image.getWidth() * sx);
    const int areaHeight = juce::roundToInt((float) layer.image.getHeight() * sy);
    const int areaTop = juce::roundToInt(layer.origin.y * sy);
    return {juce::roundToInt(layer.origin.x * sx), height - areaTop - areaHeight, areaWidth, areaHeight};
}

void LoudnessFrameRenderer::drawCachedLayer(CachedLayer& layer, const std::vector<juce::Rectangle<int>>& cells,
                                            int framebufferIndex, int width, int height)
{
    const int imageWidth = layer.image.getWidth(), imageHeight = layer.image.getHeight();
    // The viewport is the picture's area, so the overlay program's position over the viewport is
    // the texture coordinate.
    const auto [sx, sy] = targetScale(width, height);
    const auto area = cachedLayerArea(layer, width, height);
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
        // Unsized, so that the driver keeps the bytes as they are given (see layerCopySlot).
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
    bindFramebufferForDrawing(framebufferIndex);
    glViewport(area.getX(), area.getY(), areaWidth, areaHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // premultiplied, as JUCE draws images
    const LoudnessShaderAttributes* attributes = nullptr;
    if (auto* copy = layerCopySlot())
    {
        copy->use();
        copy->setUniform("layerTexture", 1);
        attributes = gl->layerCopyAttributes.get();
    }
    else
    {
        const auto& slot = programs[LoudnessProgram::overlay];
        slot.program->use();
        setCommonUniforms(*slot.uniforms, areaWidth, areaHeight, false, 0.0f);
        attributes = slot.attributes.get();
    }
    quadBatch.width = areaWidth;
    quadBatch.height = areaHeight;
    quadBatch.clear();
    for (const auto& cell : cells)
        quadBatch.addQuad({(float) cell.getX() * sx, (float) (imageHeight - cell.getBottom()) * sy,
                           (float) cell.getWidth() * sx, (float) cell.getHeight() * sy},
                          juce::Colours::white);
    uploadAndDraw(*attributes);
    quadBatch.width = framebufferWidth.load(std::memory_order_relaxed);
    quadBatch.height = framebufferHeight.load(std::memory_order_relaxed);
    glDisable(GL_BLEND);
    glViewport(0, 0, width, height);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

juce::OpenGLShaderProgram* LoudnessFrameRenderer::layerCopySlot()
{
    // The overlay program of the embedded set samples the picture at fragment / viewport and
    // nothing else. The same sample with the coordinate handed over from the vertices is a shader
    // Mesa's software rasterizer recognises as a texture copy: premultiplied onto a window in the
    // same byte order, it blends whole rows with a few vector instructions instead of running a
    // shader for every block of pixels (the 2D pass then costs half). An edited overlay program
    // is kept: it may draw something else.
    if (!overlayCopiesTexture)
        return nullptr;
    auto& r = *gl;
    if (!r.layerCopyTried)
    {
        r.layerCopyTried = true;
        rebuiltThisFrame = true;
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
            r.layerCopyAttributes = std::make_unique<LoudnessShaderAttributes>(*program);
            r.layerCopy = std::move(program);
        }
    }
    return r.layerCopy.get();
}

void LoudnessFrameRenderer::paintRenderers(int framebufferIndex, int width, int height)
{
    drawCachedLayers(framebufferIndex, width, height);
    // The 2D layer is painted straight into the target with JUCE's OpenGL renderer: the same
    // picture as painting an image and blending it over in a full-screen pass, without the clear
    // and the pass. JUCE's renderer draws with the vertex array the context keeps for it.
    glBindVertexArray(hostVertexArray);
    {
        const auto framebuffer = framebufferIndex < 0 ? 0u : gl->framebuffers[framebufferIndex];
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
    glBindVertexArray(gl->vertexArray);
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
    if (item.rowData == nullptr || gl == nullptr)
        return;
    const int row = rasterRowCount++;
    if (row >= rasterRowLimit)
        return;
    const int fbWidth = framebufferWidth.load(std::memory_order_relaxed);
    // A row holds at most one texel per framebuffer column; more would run into the next row.
    const int buckets = std::clamp(static_cast<int>(item.bucketCount), 0, fbWidth);
    if (buckets == 0)
        return;
    // The texels go up with every value that is not finite replaced by -1e30, and a bottom that
    // is not finite marked absent, so the shader compares instead of classifying floats.
    const auto rowsSize = (size_t) (row + 1) * (size_t) fbWidth * 4;
    if (rasterScratch.size() < rowsSize)
        rasterScratch.resize(rowsSize);
    float* const texels = rowTexels(row);
    std::copy(item.rowData, item.rowData + 4 * buckets, texels);
    for (int b = 0; b < buckets; ++b)
    {
        float* texel = texels + 4 * b;
        if (!std::isfinite(texel[1]))
            texel[1] = -1.0e30f;
        if (!std::isfinite(texel[2]))
        {
            texel[2] = -1.0e30f;
            texel[3] = 0.0f;
        }
    }
    auto queued = item;
    queued.rowData = nullptr; // the texels are in rasterScratch now
    queuedRows.push_back({queued, row, buckets});
}

float* LoudnessFrameRenderer::rowTexels(int row) noexcept
{
    return rasterScratch.data() + (size_t) row * (size_t) framebufferWidth.load(std::memory_order_relaxed) * 4;
}

void LoudnessFrameRenderer::drawQueuedRows()
{
    if (queuedRows.empty())
        return;
    // All rows go up in one write before the first of them is drawn: a software rasterizer must
    // finish every queued draw that reads the buffer before the buffer may change, which costs a
    // whole pass over its tiles for each row written between draws.
    const int fbWidth = framebufferWidth.load(std::memory_order_relaxed);
    const int rows = queuedRows.back().row + 1;
    glBindBuffer(GL_TEXTURE_BUFFER, gl->rasterBuffer);
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(rows) * fbWidth * 16, rasterScratch.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    for (const auto& queued : queuedRows)
        drawRasterRow(queued.item, queued.row, queued.buckets);
    queuedRows.clear();
}

void LoudnessFrameRenderer::drawRasterRow(const RasterDrawItem& item, int row, int buckets)
{
    const int fbWidth = framebufferWidth.load(std::memory_order_relaxed);
    LoudnessRasterDrawKind kind;
    kind.bars = frameEngine != nullptr && frameEngine->getBool(PluginParamBool::barMode);
    // A segment between bucket centres d and d + 1 buckets from a fragment's own lies at least
    // (d - 0.5) buckets from it along the row (a bar edge d buckets): the shader reads the
    // buckets up to the first d whose segments stay beyond the reach, with a pixel to spare.
    const float bucketSize = (item.rotate ? item.overscanRect.getHeight() : item.overscanRect.getWidth())
                             / (float) buckets;
    const float reach = traceReach() + 1.0f;
    while (kind.bucketReach > 1 && ((float) kind.bucketReach - 1.5f) * bucketSize >= reach)
        --kind.bucketReach;
    const auto outer = item.outerRect.getWidth() > 0.0f && item.outerRect.getHeight() > 0.0f ? item.outerRect
                                                                                             : item.innerRect;
    // Three draws: the strips inside the fill (fill only), then those the trace can reach, with
    // and without the bottom lines. The strips do not overlap, so their order does not matter.
    for (const auto strips : {RasterStrips::fill, RasterStrips::traceNearBottoms, RasterStrips::traceAwayFromBottoms})
    {
        kind.fillOnly = strips == RasterStrips::fill;
        kind.bottomLines = strips != RasterStrips::traceAwayFromBottoms;
        const auto* slot = rasterSlot(item.rotate, kind);
        if (slot == nullptr)
            return;
        quadBatch.clear();
        addRasterQuads(item, row, buckets, strips);
        if (quadBatch.isEmpty())
            continue;
        slot->program->use();
        setCommonUniforms(*slot->uniforms, fbWidth, framebufferHeight.load(), item.noFill, kind.bars ? 1.0f : 0.0f);
        const auto& u = *slot->uniforms;
        setUniform(u, LoudnessShaderUniforms::rectOverscan, item.overscanRect);
        setUniform(u, LoudnessShaderUniforms::rectInner, item.innerRect);
        setUniform(u, LoudnessShaderUniforms::rectOuter, outer);
        setUniform(u, LoudnessShaderUniforms::bandBounds, 0.0f, 0.0f, 0.0f, 0.0f);
        setUniform(u, LoudnessShaderUniforms::bandColor, 0.0f, 0.0f, 0.0f, 0.0f);
        setUniform(u, LoudnessShaderUniforms::traceParam, kind.fillOnly ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
        uploadAndDraw(*slot->attributes);
    }
}

float LoudnessFrameRenderer::traceReach() const
{
    const float fbWidth = (float) framebufferWidth.load(std::memory_order_relaxed);
    const float fbHeight = (float) framebufferHeight.load(std::memory_order_relaxed);
    const float minScale = std::min(fbWidth / 1024.0f, fbHeight / 576.0f);
    const float t = std::max(1.0f, minScale);
    const float edgeBorder = (frameEngine != nullptr ? frameEngine->getFloat(PluginParamFloat::shaderParam3) : 0.2f)
                             * 15.0f * minScale;
    return std::max(2.0f * t, 1.25f * edgeBorder) + 0.7f * t;
}

void LoudnessFrameRenderer::addRasterQuads(const RasterDrawItem& item, int row, int buckets, RasterStrips strips)
{
    const bool fillOnly = strips == RasterStrips::fill;
    // The raster shader draws nothing more than its reach above the highest top (or bottom) of
    // the buckets within three of a fragment's own, and below the lowest top there, less the
    // reach, only fill. The row is drawn as strips of a few buckets: the part of each strip
    // inside the fill (fillOnly) and the part the trace can reach, each only as tall as it needs;
    // most of a spectrum panel lies above the trace, much of the rest inside the fill.
    const auto& r = item.overscanRect;
    const bool rotate = item.rotate;
    const float mainOrigin = rotate ? r.getY() : r.getX();
    const float mainExtent = rotate ? r.getHeight() : r.getWidth();
    const float crossOrigin = rotate ? r.getX() : r.getY();
    const float crossExtent = rotate ? r.getWidth() : r.getHeight();
    const auto addStrip = [&](float mainStart, float mainEnd, float crossStart, float crossEnd) {
        crossStart = juce::jlimit(crossOrigin, crossOrigin + crossExtent, crossStart);
        crossEnd = juce::jlimit(crossOrigin, crossOrigin + crossExtent, crossEnd);
        if (mainEnd <= mainStart || crossEnd <= crossStart)
            return;
        const auto strip = rotate ? juce::Rectangle<float>(crossStart, mainStart, crossEnd - crossStart,
                                                           mainEnd - mainStart)
                                  : juce::Rectangle<float>(mainStart, crossStart, mainEnd - mainStart,
                                                           crossEnd - crossStart);
        quadBatch.addQuad(strip, item.colour, static_cast<float>(row), static_cast<float>(buckets), 0.0f);
    };

    // A split edge across the value axis (stacked channels) runs along every strip: one quad.
    const auto& inner = item.innerRect;
    const auto outer = item.outerRect.isEmpty() ? inner : item.outerRect;
    const bool crossSplit = rotate
                                ? (inner.getX() > outer.getX() + 0.5f || inner.getRight() < outer.getRight() - 0.5f)
                                : (inner.getY() > outer.getY() + 0.5f || inner.getBottom() < outer.getBottom() - 0.5f);
    if (crossSplit || buckets < 1 || mainExtent <= 0.0f)
    {
        if (strips == RasterStrips::traceNearBottoms)
            quadBatch.addQuad(r, item.colour, static_cast<float>(row), static_cast<float>(buckets), 0.0f);
        return;
    }
    const bool splitAtStart = rotate ? inner.getY() > outer.getY() + 0.5f : inner.getX() > outer.getX() + 0.5f;
    const bool splitAtEnd = rotate ? inner.getBottom() < outer.getBottom() - 0.5f
                                   : inner.getRight() < outer.getRight() - 0.5f;

    // The shader's reach with a margin.
    const float reach = traceReach() + 2.0f;

    const float size = mainExtent / (float) buckets;
    const float* const texels = rowTexels(row);
    constexpr int stripBuckets = 8;
    constexpr float none = -1.0e29f;
    for (int first = 0; first < buckets; first += stripBuckets)
    {
        const int end = std::min(buckets, first + stripBuckets);
        float high = -std::numeric_limits<float>::infinity();
        float lowTop = std::numeric_limits<float>::infinity();
        float lowBottom = std::numeric_limits<float>::infinity();
        float highBottom = -std::numeric_limits<float>::infinity();
        bool fillable = true; // every bucket around has a top and no bottom inside the quad
        for (int b = std::max(0, first - 3); b < std::min(buckets, end + 3); ++b)
        {
            const float* texel = texels + 4 * b;
            const bool hasTop = texel[1] > none;
            const bool hasBottom = texel[3] > 0.0f && texel[2] > none;
            if (hasTop)
            {
                high = std::max(high, texel[1]);
                lowTop = std::min(lowTop, texel[1]);
            }
            if (hasBottom)
            {
                high = std::max(high, texel[2]);
                lowBottom = std::min(lowBottom, texel[2]);
                highBottom = std::max(highBottom, texel[2]);
            }
            fillable = fillable && hasTop && !(hasBottom && texel[2] > -0.5f);
        }
        const float mainStart = mainOrigin + size * (float) first;
        const float mainEnd = end == buckets ? mainOrigin + mainExtent : mainOrigin + size * (float) end;
        const bool fullHeight = (first == 0 && splitAtStart) || (end == buckets && splitAtEnd);
        const float fillEnd = fillable && !fullHeight ? crossOrigin + lowTop * crossExtent - reach : crossOrigin;
        if (fillOnly)
        {
            addStrip(mainStart, mainEnd, crossOrigin, fillEnd);
        }
        else
        {
            const float traceStart = std::max(crossOrigin, fillEnd);
            const float traceEnd = fullHeight    ? crossOrigin + crossExtent
                                   : high > none ? crossOrigin + high * crossExtent + reach
                                                 : crossOrigin;
            // A bottom line can reach the strip when the bottoms around it span into the strip
            // widened by the reach (the test the shader itself makes per fragment).
            const bool bottomsNear = crossOrigin + lowBottom * crossExtent <= traceEnd + reach
                                     && crossOrigin + highBottom * crossExtent >= traceStart - reach;
            if (bottomsNear == (strips == RasterStrips::traceNearBottoms))
                addStrip(mainStart, mainEnd, traceStart, traceEnd);
        }
    }
}

void LoudnessFrameRenderer::uploadAndDraw(const LoudnessShaderAttributes& attributes)
{
    if (quadBatch.isEmpty())
        return;
    auto& r = *gl;
    glBindVertexArray(r.vertexArray);
    // Buffers only grow: a larger batch reallocates, a smaller one overwrites the start.
    const auto upload = [](GLenum kind, GLuint buffer, const void* data, GLsizeiptr bytes, GLsizeiptr& allocated) {
        glBindBuffer(kind, buffer);
        if (bytes > allocated)
        {
            glBufferData(kind, bytes, data, GL_DYNAMIC_DRAW);
            allocated = bytes;
        }
        else
        {
            glBufferSubData(kind, 0, bytes, data);
        }
    };
    upload(GL_ARRAY_BUFFER, r.vertexBuffer, quadBatch.vertices.data(),
           static_cast<GLsizeiptr>(quadBatch.vertices.size() * sizeof(float)), r.vertexBytes);
    upload(GL_ELEMENT_ARRAY_BUFFER, r.indexBuffer, quadBatch.indices.data(),
           static_cast<GLsizeiptr>(quadBatch.indices.size() * sizeof(std::uint32_t)), r.indexBytes);
    for (int i = 0; i < LoudnessShaderAttributes::count; ++i)
        if (const auto* attribute = attributes.get(i))
        {
            const auto& layout = PluginQuadBatch::attributes[i];
            glVertexAttribPointer(attribute->attributeID, layout.components, GL_FLOAT, GL_FALSE,
                                  PluginQuadBatch::strideBytes,
                                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(layout.offsetBytes)));
            glEnableVertexAttribArray(attribute->attributeID);
        }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quadBatch.indices.size()), GL_UNSIGNED_INT, nullptr);
    for (int i = 0; i < LoudnessShaderAttributes::count; ++i)
        if (const auto* attribute = attributes.get(i))
            glDisableVertexAttribArray(attribute->attributeID);
}

std::pair<float, float> LoudnessFrameRenderer::targetScale(int width, int height) const
{
    return {(float) width / (float) std::max(1, targetWidth.load(std::memory_order_relaxed)),
            (float) height / (float) std::max(1, targetHeight.load(std::memory_order_relaxed))};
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
