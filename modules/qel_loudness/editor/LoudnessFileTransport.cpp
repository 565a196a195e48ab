#include "qel_loudness/editor/LoudnessFileTransport.h"

#include "qel_common/kit/PluginScreenLayout.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int gap = 4;
constexpr int loopWidth = 58;
constexpr int barWidth = 120;
constexpr int timeWidth = 120;
constexpr int nameWidth = 170;
// Each text box draws its text 6 px in from either side; the measured width may round down.
constexpr int textPadding = 2 * 6 + 2;
} // namespace

LoudnessFileTransport::LoudnessFileTransport(LoudnessAudioProcessor& owner) : processor(owner)
{
    loopButton.setTooltip("Play the file again from its start when it ends");
    loopButton.onClick = [this] {
        processor.getEngine().setBool(PluginParamBool::playbackLoop, loopButton.getToggleState(), false);
    };
    positionBar.setTooltip("Play position: release to play from there");
    positionBar.setRange(0.0, 1.0);
    // One seek where the bar is let go, not one per step of a drag.
    positionBar.setChangeNotificationOnlyOnRelease(true);
    positionBar.onMove = [this] { refresh(); };
    positionBar.onRelease = [this] { seekToBar(); };
    addAndMakeVisible(loopButton);
    addAndMakeVisible(positionBar);
    setComponentID("fileTransport");
    positionBar.setComponentID("filePosition");
    startTimer(pollMs);
}

LoudnessFileTransport::~LoudnessFileTransport()
{
    stopTimer();
}

int LoudnessFileTransport::preferredWidth()
{
    static const int width = [] {
        const auto notice = static_cast<int>(std::ceil(createTextFont(13.0f).getStringWidthFloat(noOutputNotice)));
        return loopWidth + gap + std::max(nameWidth, notice + textPadding) + gap + barWidth + gap + timeWidth;
    }();
    return width;
}

void LoudnessFileTransport::PositionBar::mouseDown(const juce::MouseEvent& event)
{
    juce::Slider::mouseDown(event);
    if (onMove != nullptr)
        onMove();
}

void LoudnessFileTransport::PositionBar::mouseDrag(const juce::MouseEvent& event)
{
    juce::Slider::mouseDrag(event);
    if (onMove != nullptr)
        onMove();
}

void LoudnessFileTransport::PositionBar::valueChanged()
{
    if (onRelease != nullptr)
        onRelease();
}

juce::String LoudnessFileTransport::timeText(juce::int64 frames, double rate)
{
    if (!(rate > 0.0))
        return "-";
    const auto tenths = static_cast<juce::int64>(
        std::floor(static_cast<double>(std::max<juce::int64>(frames, 0)) * 10.0 / rate));
    const auto seconds = tenths / 10;
    const auto hours = seconds / 3600;
    const auto minutes = (seconds / 60) % 60;
    const auto secs = seconds % 60;
    const auto tenth = tenths % 10;
    const auto two = [](juce::int64 v) { return juce::String(v).paddedLeft('0', 2); };
    juce::String text;
    if (hours > 0)
        text << hours << ":" << two(minutes);
    else
        text << minutes;
    text << ":" << two(secs) << "." << tenth;
    return text;
}

void LoudnessFileTransport::refresh()
{
    // A load or export writes the file's fields on its job's thread meanwhile.
    if (processor.isFileJobRunning())
        return;
    auto& file = processor.getAudioFile();
    const bool ready = file.getState() == AudioFileState::ready;
    const juce::int64 length = ready ? file.lengthInSamples : 0;
    const double rate = ready ? file.sampleRate : 0.0;
    // A bar the user holds shows the user's position; the player's position runs on past the
    // file's end by the engine's latency.
    const bool held = positionBar.isMouseButtonDown();
    const auto position = !ready ? 0
                          : held ? static_cast<juce::int64>(positionBar.getValue() * rate)
                                 : processor.getPlaybackState().getCurrentPosition();
    const auto clamped = std::clamp<juce::int64>(position, 0, length);

    // The notice goes once an output is open, or with the file.
    if (shownNotice.isNotEmpty() && (!ready || processor.isAudioOutputOpen()))
        shownNotice.clear();
    const auto paths = ready ? file.paths : juce::StringArray();
    const auto name = nameText(paths);
    const auto time = ready ? timeText(clamped, rate) + " / " + timeText(length, rate) : juce::String();
    // The box's tooltip says what the box says, every loaded file by name.
    const auto tip = shownNotice.isNotEmpty() ? shownNotice : tipText(paths);
    if (name != shownName || time != shownTime || tip != getTooltip())
    {
        shownName = name;
        shownMore = moreText(paths);
        shownTime = time;
        setTooltip(tip);
        repaint();
    }
    const bool playing = ready && processor.getPlaybackState().isPlayingFlagSet();
    if (playButton != nullptr && playButton->getToggleState() != playing)
        playButton->setToggleState(playing, juce::dontSendNotification);

    loopButton.setToggleState(processor.getEngine().getBool(PluginParamBool::playbackLoop), juce::dontSendNotification);
    const double seconds = rate > 0.0 ? static_cast<double>(length) / rate : 0.0;
    if (seconds > 0.0 && positionBar.getMaximum() != seconds)
        positionBar.setRange(0.0, seconds);
    positionBar.setEnabled(ready && seconds > 0.0);
    if (!held && rate > 0.0)
        positionBar.setValue(static_cast<double>(clamped) / rate, juce::dontSendNotification);
}

juce::String LoudnessFileTransport::moreText(const juce::StringArray& paths)
{
    return paths.size() > 1 ? " + " + juce::String(paths.size() - 1) + " more" : juce::String();
}

juce::String LoudnessFileTransport::nameText(const juce::StringArray& paths)
{
    return paths.isEmpty() ? juce::String() : juce::File(paths[0]).getFileName() + moreText(paths);
}

juce::String LoudnessFileTransport::tipText(const juce::StringArray& paths)
{
    if (paths.size() < 2)
        return nameText(paths);
    juce::StringArray names;
    for (const auto& path : paths)
        names.add(juce::File(path).getFileName());
    names.set(0, names[0] + " (in the player)");
    return juce::String(paths.size()) + " audio files are loaded: " + names.joinIntoString(", ");
}

void LoudnessFileTransport::play()
{
    if (processor.isFileJobRunning() || processor.getAudioFile().getState() != AudioFileState::ready)
        return;
    if (!processor.isAudioOutputOpen())
    {
        showNotice();
        return;
    }
    processor.seekAudioFile(-1);
    refresh();
}

void LoudnessFileTransport::showNotice()
{
    shownNotice = noOutputNotice;
    refresh();
    repaint();
}

void LoudnessFileTransport::setPlayButton(juce::Button* button)
{
    playButton = button;
    if (button == nullptr)
        return;
    // Pressed while playing; a click asks to play and never toggles it by itself.
    button->setClickingTogglesState(false);
    button->setToggleable(true);
    refresh();
}

void LoudnessFileTransport::seekToBar()
{
    auto& file = processor.getAudioFile();
    if (processor.isFileJobRunning() || file.getState() != AudioFileState::ready || !(file.sampleRate > 0.0))
        return;
    // A seek plays: without an output it is refused as play is, and the bar goes back to where
    // the player stands.
    if (!processor.isAudioOutputOpen())
    {
        showNotice();
        return;
    }
    const auto frame = static_cast<juce::int64>(positionBar.getValue() * file.sampleRate);
    processor.seekAudioFile(std::clamp<juce::int64>(frame, 0, file.lengthInSamples));
    refresh();
}

void LoudnessFileTransport::addScreenRecords(juce::StringArray& lines) const
{
    const auto& named = shownNotice.isNotEmpty() ? shownNotice : shownName;
    // The text's width as the screen draws it: a part of the box that wide, placed.
    const auto width = PluginScreenLayout::place(
        *this, nameArea.toFloat().withWidth(textFont.getStringWidthFloat(named)).translated(6.0f, 0.0f));
    auto name = PluginScreenLayout::placedFields("filename", "-", PluginScreenLayout::place(*this, nameArea.toFloat()),
                                                 named);
    name.add("textWidth=" + juce::String(width.area.getWidth()));
    name.add("textColour=" + PluginScreenLayout::hex(getLookAndFeel().findColour(juce::Label::textColourId)));
    lines.add(PluginScreenLayout::record(name));
    lines.add(PluginScreenLayout::record(PluginScreenLayout::placedFields(
        "filetime", "-", PluginScreenLayout::place(*this, timeArea.toFloat()), shownTime)));
}

void LoudnessFileTransport::paint(juce::Graphics& g)
{
    // The texts sit over the display, whose palette may differ from the widgets': a backing in
    // the widgets' own background keeps them readable on either.
    const auto backing = getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId).withAlpha(0.7f);
    g.setColour(backing);
    for (const auto& area : {nameArea, timeArea})
        if (!area.isEmpty())
            g.fillRoundedRectangle(area.toFloat(), 4.0f);
    g.setColour(getLookAndFeel().findColour(juce::Label::textColourId));
    g.setFont(textFont);
    auto area = nameArea.reduced(6, 0);
    if (shownNotice.isEmpty() && shownMore.isNotEmpty())
    {
        // How many more files are loaded stays readable: a long name gives way to it.
        const auto name = shownName.dropLastCharacters(shownMore.length());
        const int more = static_cast<int>(std::ceil(textFont.getStringWidthFloat(shownMore)));
        const int room = std::max(0, area.getWidth() - more);
        const int width = std::min(static_cast<int>(std::ceil(textFont.getStringWidthFloat(name))), room);
        g.drawText(name, area.removeFromLeft(width), juce::Justification::centredLeft, true);
        g.drawText(shownMore, area, juce::Justification::centredLeft, false);
    }
    else
    {
        g.drawText(shownNotice.isNotEmpty() ? shownNotice : shownName, area, juce::Justification::centredLeft, true);
    }
    g.drawText(shownTime, timeArea.reduced(6, 0), juce::Justification::centredRight, false);
}

void LoudnessFileTransport::resized()
{
    auto area = getLocalBounds();
    loopButton.setBounds(area.removeFromLeft(loopWidth));
    area.removeFromLeft(gap);
    timeArea = area.removeFromRight(timeWidth);
    area.removeFromRight(gap);
    positionBar.setBounds(area.removeFromRight(std::min(barWidth, area.getWidth() / 2)));
    area.removeFromRight(gap);
    nameArea = area;
}
