/*
 * Runs the plugin processor and its editor on a display, so that checks can feed audio and look at
 * the pixels drawn. Audio blocks come from looped buffers, either one call at a time or from a
 * thread of the rig, while the calling thread dispatches messages until a condition holds or time
 * runs out. Images are requested from the frame renderer and polled for in the same way, then
 * measured or written as PNG.
 */
#include "support/DisplayRig.h"

#include "qel_common/params/PluginParamIndices.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"
#include "support/StandaloneProcess.h"

#include <chrono>

#ifndef QEL_SCREENSHOT_DIR
#define QEL_SCREENSHOT_DIR "screenshots"
#endif

void DisplayRig::connectToDisplay()
{
    // JUCE takes the process for a standalone application while createInstance is set, and that
    // has to be so when the desktop first connects to the display. It is cleared afterwards so
    // that later code finds no application to create.
    juce::JUCEApplicationBase::createInstance = &testsupport::noApplication;
    juce::Desktop::getInstance().getDisplays();
    juce::JUCEApplicationBase::createInstance = nullptr;
}

DisplayRig::DisplayRig(int fftWindowSize)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    processor.setBusesLayout(layout);
    auto& engine = processor.getEngine();
    engine.setBool(PluginParamBool::sidechain, true, true);
    engine.setInt(PluginParamInt::layoutTargetMode, 2, true);
    if (fftWindowSize >= 0)
        engine.setInt(PluginParamInt::fftWindowSize, fftWindowSize, true);
    // As a host does: the processor knows its rate and block size before it is prepared.
    processor.setHostDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    // 12 s of material, looped: the sweep climbs from 40 Hz at -36 dBFS to 16 kHz at -3 dBFS.
    const auto frames = signals::framesOf(sweepSeconds, sampleRate);
    left = signals::logSweep(sampleRate, 40.0, 16000.0, frames, -36.0, -3.0);
    right = left;
    pink = signals::pinkNoise(2024, frames, signals::dbToGain(-12.0));
    // Processing happens in place, so the buffer needs the larger of the two counts: four inputs
    // against two outputs in this layout.
    buffer.setSize(juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
}

DisplayRig::~DisplayRig()
{
    // The audio thread uses the processor, so it has to end before members are destroyed. The
    // editor goes next, as JUCE requires it to be deleted before its processor.
    stopAudio();
    closeEditor();
}

void DisplayRig::openEditor(int width, int height)
{
    if (editor != nullptr)
        return;
    editor.reset(dynamic_cast<LoudnessAudioProcessorEditor*>(processor.createEditor()));
    editor->setSize(width, height);
    editor->addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    editor->setTopLeftPosition(0, 0);
    editor->setVisible(true);
}

void DisplayRig::closeEditor()
{
    editor.reset();
}

void DisplayRig::setMainInput(std::vector<float> newLeft, std::vector<float> newRight)
{
    // Blocks wrap at the length of left and read right at the same index, so left must not be
    // empty nor right shorter. Nothing locks these vectors; replace them while the audio thread is
    // stopped.
    left = std::move(newLeft);
    right = std::move(newRight);
    position = 0;
}

void DisplayRig::processNextBlock()
{
    buffer.clear();
    for (int i = 0; i < blockSize; ++i)
    {
        const auto k = (position + (std::size_t) i) % left.size();
        buffer.setSample(0, i, left[k]);
        buffer.setSample(1, i, right[k]);
        // Sidechain channels get the pink noise, wrapped by its own length because setMainInput
        // can change that of left.
        for (int c = 2; c < juce::jmin(4, buffer.getNumChannels()); ++c)
            buffer.setSample(c, i, pink[k % pink.size()]);
    }
    position = (position + blockSize) % left.size();
    processor.processBlock(buffer, midi);
    blocks.fetch_add(1);
}

void DisplayRig::startAudio(bool realTime)
{
    // Joins an earlier thread first, as assigning to a std::thread that is still joinable
    // terminates the program.
    stopAudio();
    running = true;
    audio = std::thread([this, realTime] {
        using namespace std::chrono;
        const auto period = duration<double>(blockSize / sampleRate);
        auto next = steady_clock::now();
        while (running.load())
        {
            processNextBlock();
            if (realTime)
            {
                // Deadlines add up from the start time instead of from each wake-up, so late
                // wake-ups do not accumulate as drift.
                next += duration_cast<steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        }
    });
}

void DisplayRig::stopAudio()
{
    running = false;
    if (audio.joinable())
        audio.join();
}

bool DisplayRig::pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return testsupport::dispatchUntil(done, timeoutMs);
}

void DisplayRig::pump(int milliseconds)
{
    testsupport::dispatchMessages(milliseconds);
}

bool DisplayRig::waitForFramesAsked(int timeoutMs)
{
    auto& renderer = frame();
    // Read before the request: a render that began before it may have missed what it draws.
    const auto begun = renderer.getRendersBegun();
    renderer.triggerRepaint();
    // If 7 renders had begun, the seventh may still be running and ends as number 7; only an
    // eighth, begun after the count was read, satisfies this.
    return pumpUntil([&] { return renderer.getRendersEnded() > begun; }, timeoutMs);
}

bool DisplayRig::waitUntilStill(int timeoutMs)
{
    // Each of the two waits has its own timeout, so the call can take up to twice timeoutMs.
    return pumpUntil([&] { return visualization().getFrameScheduler().isQuiet(); }, timeoutMs)
           && waitForFramesAsked(timeoutMs);
}

juce::Image DisplayRig::readBack(LoudnessFrameRenderer::Readback kind, int timeoutMs)
{
    auto& renderer = frame();
    // Throws away an image left from an earlier request, which would otherwise be returned as the
    // answer to this one.
    renderer.takeReadback();
    renderer.requestReadback(kind);
    juce::Image image;
    pumpUntil(
        [&] {
            renderer.triggerRepaint();
            image = renderer.takeReadback();
            return image.isValid();
        },
        timeoutMs);
    return image;
}

juce::Image DisplayRig::captureFrame(int timeoutMs)
{
    return withWidgets(readBack(LoudnessFrameRenderer::Readback::frame, timeoutMs));
}

juce::Image DisplayRig::withWidgets(juce::Image image)
{
    if (!image.isValid())
        return image;
    // The widgets from a component image: the visualization is an opaque hole in it.
    // A component image of the context's own component: painting it directly
    // bypasses the context's cached image, which would leave its area empty in a snapshot of an
    // ancestor.
    auto& target = frame().getTarget();
    // Matches the widgets to the pixels of the image: 1600 pixels for a component 800 wide gives a
    // scale of 2.
    const auto scale = (float) image.getWidth() / (float) juce::jmax(1, target.getWidth());
    const auto widgets = target.createComponentSnapshot(target.getLocalBounds(), true, scale);
    juce::Graphics g(image);
    g.drawImageAt(widgets, 0, 0);
    return image;
}

juce::Image DisplayRig::captureScreen(int timeoutMs)
{
    return readBack(LoudnessFrameRenderer::Readback::composited, timeoutMs);
}

std::array<double, 3> DisplayRig::meanColour(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    std::array<double, 3> sum{};
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            sum[0] += c.getRed(), sum[1] += c.getGreen(), sum[2] += c.getBlue();
        }
    // An area wholly outside the image is empty after clipping; dividing by at least 1 then gives
    // zeros.
    for (auto& v : sum)
        v /= std::max(1, area.getWidth() * area.getHeight());
    return sum;
}

juce::File DisplayRig::writeScreenshot(const juce::Image& image, const juce::String& name)
{
    const juce::File folder(QEL_SCREENSHOT_DIR);
    folder.createDirectory();
    auto file = folder.getChildFile(name + ".png");
    // A FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(image, stream);
    return file;
}
