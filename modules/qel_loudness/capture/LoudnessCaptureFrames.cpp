#include "qel_loudness/capture/LoudnessCaptureFrames.h"

#include "qel_common/image/PluginImageFile.h"

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"

namespace
{
constexpr int frameTimeoutMs = 10000;
const juce::Colour backgroundFill{0xff14181c};

juce::Image loadImage(const juce::File& file)
{
    return file.existsAsFile() ? loadUserImageFile(file) : juce::Image();
}
} // namespace

LoudnessCaptureFrames::LoudnessCaptureFrames(LoudnessAudioProcessorEditor& e, juce::DocumentWindow& w,
                                             PluginCaptureOutput& o)
    : editor(e), window(w), output(o), recordingEditor(&e)
{
    editor.setCaptureOverlayRecord(this);
}

LoudnessCaptureFrames::~LoudnessCaptureFrames()
{
    if (recordingEditor != nullptr)
        editor.setCaptureOverlayRecord(nullptr);
}

void LoudnessCaptureFrames::addRegion(const juce::String& name, juce::Rectangle<float> area)
{
    for (int type = 0; type < captureTypeCount; ++type)
        if (output.isFormatOn(type))
            trackers[(size_t) type].setNamedRegion(name, area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

void LoudnessCaptureFrames::setOverlayValue(float value)
{
    for (int type = 0; type < captureTypeCount; ++type)
        if (output.isFormatOn(type))
            overlayValues[(size_t) type] = value;
}

float LoudnessCaptureFrames::anchorOf(int type) noexcept
{
    switch (type)
    {
        case 1: return 0.5f;
        case 2: return 0.48f;
        case 3: return 0.46f;
        case 4: return 0.40f;
        default: return 0.5f;
    }
}

juce::AffineTransform LoudnessCaptureFrames::framingTransform(juce::Rectangle<float> focus, juce::Point<int> windowSize,
                                                              juce::Point<int> target, float anchor)
{
    const auto e = static_cast<float>(windowSize.x), d = static_cast<float>(windowSize.y);
    if (focus.getWidth() < 1.0f || focus.getHeight() < 1.0f)
        focus = {0.0f, 0.0f, e, d};
    // The window picture keeps its size inside the format (shrunk only when it is larger); the
    // focus is then zoomed to fill that area.
    const float fit = juce::jmin(1.0f, static_cast<float>(target.x) / e, static_cast<float>(target.y) / d);
    const float pe = e * fit, pd = d * fit;
    const float left = (static_cast<float>(target.x) - pe) / 2.0f, top = (static_cast<float>(target.y) - pd) / 2.0f;
    const float zoom = juce::jmin(pd / focus.getHeight(), pe / focus.getWidth());
    return juce::AffineTransform::scale(zoom).translated(
        pe / 2.0f + left - (focus.getWidth() / 2.0f + focus.getX()) * zoom,
        pd * anchor + top - (focus.getHeight() / 2.0f + focus.getY()) * zoom);
}

bool LoudnessCaptureFrames::waitUntilReady(int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!editor.getFrame().isAttached())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

bool LoudnessCaptureFrames::renderFrameAndWait()
{
    auto& frame = editor.getFrame();
    if (!frame.isAttached())
        return false;
    frame.takeReadback();
    frame.requestReadback(LoudnessFrameRenderer::Readback::frame);
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(frameTimeoutMs);
    while (juce::Time::getMillisecondCounter() <= end)
    {
        frame.triggerRepaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        const auto image = frame.takeReadback();
        if (image.isValid())
        {
            compose(image);
            return true;
        }
    }
    frame.requestReadback(LoudnessFrameRenderer::Readback::none);
    if (!timeoutReported)
        writeCaptureError("Capture frame was not rendered in time; the video misses frames.");
    timeoutReported = true;
    return false;
}

const juce::Image* LoudnessCaptureFrames::getCaptureImage(int type) const
{
    if (!output.isFormatOn(type) && type != 0)
        return nullptr;
    const auto& image = images[(size_t) type];
    return image.isValid() ? &image : nullptr;
}

juce::Image LoudnessCaptureFrames::backgroundFor(int type)
{
    auto& base = backgrounds[0];
    if (output.backgroundFrameCount != 0)
    {
        // One picture of the sequence per frame: 000001.png first.
        const int n = output.frameIndex % output.backgroundFrameCount + 1;
        const auto file = juce::File::getCurrentWorkingDirectory()
                              .getChildFile(output.backgroundDir)
                              .getChildFile(juce::String(n).paddedLeft('0', 6) + ".png");
        auto picture = loadImage(file);
        if (picture.isValid())
            return picture;
    }
    if (!base.isValid())
    {
        base = juce::Image(juce::Image::ARGB, 2048, 2048, true);
        juce::Graphics g(base);
        g.fillAll(backgroundFill);
        const auto picture = loadImage(
            juce::File::getCurrentWorkingDirectory().getChildFile("images/capture-background.png"));
        if (picture.isValid())
            g.drawImage(picture, base.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    }
    auto& scaled = backgrounds[(size_t) type];
    const auto size = captureTypeSize(type);
    if (!scaled.isValid() && size.x > 0)
    {
        scaled = juce::Image(juce::Image::ARGB, size.x, size.y, true);
        juce::Graphics g(scaled);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(base, scaled.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    }
    return scaled;
}

void LoudnessCaptureFrames::compose(const juce::Image& frame)
{
    // The editor: the OpenGL frame with the widgets from a component image (the visualization
    // leaves a hole in it). The read-back is in physical pixels.
    auto& target = editor.getFrame().getTarget();
    const float scale = static_cast<float>(frame.getWidth()) / static_cast<float>(juce::jmax(1, target.getWidth()));
    juce::Image editorPicture = frame.createCopy();
    {
        const auto widgets = target.createComponentSnapshot(target.getLocalBounds(), true, scale);
        juce::Graphics g(editorPicture);
        g.drawImageAt(widgets, 0, 0);
    }

    // The normal picture: the window with its title bar, the editor inside its border. Drawing
    // through juce::Graphics clips the editor picture to the window picture.
    const auto border = window.getContentComponentBorder();
    const int w0 = static_cast<int>(static_cast<float>(window.getWidth()) * scale);
    const int h0 = static_cast<int>(static_cast<float>(window.getHeight()) * scale);
    auto& normal = images[0];
    if (!normal.isValid() || normal.getWidth() != w0 || normal.getHeight() != h0)
        normal = juce::Image(juce::Image::ARGB, juce::jmax(1, w0), juce::jmax(1, h0), true);
    {
        juce::Graphics g(normal);
        g.addTransform(juce::AffineTransform::scale(scale));
        window.paint(g);
        // The title bar's children (its buttons); the content is the editor picture below.
        for (auto* child : window.getChildren())
            if (child->isVisible() && child->getY() < border.getTop())
            {
                juce::Graphics::ScopedSaveState state(g);
                g.setOrigin(child->getPosition());
                child->paintEntireComponent(g, true);
            }
    }
    {
        juce::Graphics g(normal);
        g.drawImageAt(editorPicture, static_cast<int>(static_cast<float>(border.getLeft()) * scale),
                      static_cast<int>(static_cast<float>(border.getTop()) * scale));
    }

    const float alpha = captureFadeAlpha(output.frameIndex, output.frameCount, output.backgroundFrameCount);
    const auto editorBounds = window.getLocalArea(&editor, editor.getLocalBounds()).toFloat();
    for (int type = 1; type < captureTypeCount; ++type)
    {
        if (!output.isFormatOn(type))
            continue;
        const auto size = captureTypeSize(type);
        auto& tracker = trackers[(size_t) type];
        // The focus keeps the window picture's aspect: it is zoomed into that picture's area.
        tracker.update(1.0 / 60.0, editor.getLocalBounds().toFloat(),
                       static_cast<float>(w0) / static_cast<float>(juce::jmax(1, h0)));
        auto& picture = images[(size_t) type];
        if (!picture.isValid())
            picture = juce::Image(juce::Image::ARGB, size.x, size.y, true);
        juce::Graphics g(picture);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImageAt(backgroundFor(type), 0, 0);
        if (alpha <= 0.0f)
            continue;
        auto focus = tracker.enabled ? tracker.current() : juce::Rectangle<float>();
        if (!focus.isEmpty())
            focus = focus.translated(editorBounds.getX(), editorBounds.getY()) * scale;
        const auto transform = framingTransform(focus, {w0, h0}, size, anchorOf(type));
        g.setOpacity(alpha);
        {
            juce::Graphics::ScopedSaveState state(g);
            g.addTransform(transform);
            juce::Path outline;
            outline.addRectangle(0.0f, 0.0f, static_cast<float>(w0), static_cast<float>(h0));
            shadow.drawForPath(g, outline);
        }
        g.drawImageTransformed(normal, transform);
    }
}
