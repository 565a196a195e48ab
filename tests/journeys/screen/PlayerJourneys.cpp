#include "journeys/screen/ScreenChecks.h"

// The loaded file's row and the display's own message as a user sees them in the standalone
// application, checked on the X screen: a drag of the position bar and play without an audio
// device, and the message of an OpenGL driver too old for the display.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace
{
using screen::Layout;
using screen::Picture;
using screen::Rect;
using screen::Session;
using screen::Widget;

constexpr const char* noOutputNotice = "No output device is open: the file cannot play";

// Four seconds of stereo 16-bit PCM at 44.1 kHz, written here (the harness has no audio
// library): noise on the left, a rising sweep on the right, from a fixed seed. The display's
// whole-file spectrum of it fills the plot from the lowest to the highest band.
bool writeMusic(const std::string& path)
{
    constexpr std::uint32_t rate = 44100, frames = rate * 4, bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    std::mt19937 noise(17u);
    std::uniform_real_distribution<double> uniform(-0.3, 0.3);
    double phase = 0.0;
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const double frequency = 50.0 * std::exp(std::log(12000.0 / 50.0) * i / frames);
        phase += 2.0 * M_PI * frequency / rate;
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(uniform(noise) * 32767.0)));
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(0.25 * std::sin(phase) * 32767.0)));
    }
    return static_cast<bool>(out);
}

// Half a second of 7.1 at 48 kHz as a WAV names it (WAVE_FORMAT_EXTENSIBLE, mask 0x63F: front
// left, right, centre, LFE, back pair, side pair), 16-bit PCM, a quiet ramp on every channel.
bool writeSevenOne(const std::string& path)
{
    constexpr std::uint32_t rate = 48000, frames = rate / 2, channels = 8, bytes = frames * channels * 2;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(4 + 8 + 40 + 8 + bytes);
    out.write("WAVEfmt ", 8);
    u32(40);
    u16(0xfffe);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    u16(22);
    u16(16);
    u32(0x63f);
    const unsigned char pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    out.write(reinterpret_cast<const char*>(pcm), sizeof(pcm));
    out.write("data", 4);
    u32(bytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>((i % 400) * 8 + c * 100)));
    return static_cast<bool>(out);
}

// Opens a file that is alone in its folder as a user does: "Open file ...", the folder typed
// into the chooser's folder box, then the one entry the list shows, picked with a click and
// Return (the chooser takes several files, so its file box cannot be typed into); with
// `everyFile`, every file of the folder, selected with Ctrl+A after the click. The layout once
// the file row shows `shown`.
Layout openFile(Session& session, const std::string& folder, const std::string& shown, bool everyFile = false)
{
    auto& x = session.screen();
    const auto start = session.layout();
    const auto* open = start.findText("button", "Open file ...");
    if (open == nullptr)
        return {};
    session.click(*open);
    const auto chooser = session.waitFor([](const Layout& l) { return l.find("files") != nullptr; });
    const auto* files = chooser.find("files");
    const auto* path = chooser.find("combo", "path");
    const auto boxes = files != nullptr ? chooser.inside("text", files->area) : std::vector<const Widget*>();
    if (path == nullptr || boxes.empty())
        return {};
    // The folder box edits its text on a click left of its arrow, all of it selected.
    x.click(path->area.x + path->area.w / 4, path->area.centreY());
    x.type(folder);
    x.key("Return");
    // The list lies between the folder box and the file box; its one entry is the top row with
    // light (text and icon) pixels, once the pointer is off it. The chooser is a window of its
    // own, drawn without the OpenGL context: the list is read until the entry shows.
    const Rect list{files->area.x, path->area.bottom() + 2, files->area.w,
                    boxes.front()->area.y - path->area.bottom() - 4};
    x.moveTo(list.centreX(), path->area.centreY());
    const auto entryRow = [&](const Picture& listed) {
        for (int y = list.y; y < list.bottom(); ++y)
        {
            int light = 0;
            for (int px = list.x; px < list.x + list.w / 2; ++px)
            {
                const auto c = listed.at(px, y);
                light += std::min({c.r, c.g, c.b}) > 150 ? 1 : 0;
            }
            if (light >= 3)
                return y;
        }
        return -1;
    };
    int row = entryRow(session.settle(list));
    for (const auto until = screen::elapsedMs() + screen::scaled(20000); row < 0 && screen::elapsedMs() < until;)
    {
        screen::sleepMs(100);
        row = entryRow(x.grab(list));
    }
    session.saveScreen("chooser-folder");
    if (row < 0)
    {
        const auto listed = x.grab(list);
        ADD_FAILURE() << "the chooser's list shows no entry in " << screen::toString(list)
                      << session.keep("chooser", {{"list", &listed}});
        return {};
    }
    x.click(list.x + list.w / 4, row + 4);
    if (everyFile)
        x.chord("Control_L", "a");
    x.key("Return");
    return session.waitFor(
        [&](const Layout& l) {
            const auto* shownName = l.find("filename");
            return l.find("files") == nullptr && shownName != nullptr && shownName->text == shown;
        },
        60000);
}

// The play button: an icon, found by its tooltip.
const Widget* playButton(const Layout& layout)
{
    for (const auto* button : layout.all("button"))
        if (button->get("tip") == "Play audio file")
            return button;
    return nullptr;
}

// The columns of a box in which the text colour shows: the left and right end of the text
// as drawn (an empty range when none).
std::pair<int, int> inkColumns(const Picture& picture, const Rect& box, screen::Rgb text)
{
    int left = box.right(), right = box.x - 1;
    for (int x = box.x; x < box.right(); ++x)
        for (int y = box.y; y < box.bottom(); ++y)
            if (screen::distance(picture.at(x, y), text) <= screen::textTolerance)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                break;
            }
    return {left, right};
}

// The notice stands in the file-name box, drawn whole: its text reaches as far as the whole
// sentence is wide, inside the box, and the box's tooltip says the same.
::testing::AssertionResult noticeDrawnWhole(const Layout& layout, const Picture& picture)
{
    const auto* name = layout.find("filename");
    if (name == nullptr)
        return ::testing::AssertionFailure() << "no file-name box";
    auto result = ::testing::AssertionSuccess();
    bool failed = false;
    const auto fail = [&]() -> ::testing::AssertionResult& {
        if (!failed)
            result = ::testing::AssertionFailure();
        failed = true;
        return result;
    };
    if (name->text != noOutputNotice)
        fail() << "the file-name box says \"" << name->text << "\"; ";
    const int whole = std::atoi(name->get("textWidth").c_str());
    const auto [left, right] = inkColumns(picture, name->area, screen::parseColour(name->get("textColour")));
    // The last glyph's side bearing and anti-aliasing: a few pixels either way.
    if (right - left + 1 < whole - 6 || right - left + 1 > whole + 4)
        fail() << "the text in the box " << screen::toString(name->area) << " spans " << (right - left + 1)
               << " px, the whole text is " << whole << " px; ";
    const auto* strip = layout.find("component", "fileTransport");
    if (strip == nullptr || strip->get("tip") != noOutputNotice)
        fail() << "its tooltip says \"" << (strip != nullptr ? strip->get("tip") : "") << "\"";
    return result;
}

// No audio device at all: ALSA reads an empty configuration, so it offers none, whatever the
// machine has.
struct StandaloneWithoutDevice
{
    static constexpr auto kind = Session::Kind::standalone;
    static constexpr const char* name = "player-standalone";
    static Session::Options options()
    {
        Session::Options options;
        options.environment = {{"ALSA_CONFIG_PATH", "/dev/null"}};
        return options;
    }
};

using PlayerInTheStandalone = screen::Group<StandaloneWithoutDevice>;

// Chooses "Channel-select" on the Spectrum page, while "Channel-linked" is chosen: the keyboard
// picks the entry after the ticked one in the open list. The layout once the channel box shows,
// or an empty one.
Layout chooseChannelSelect(Session& run)
{
    const auto page = run.showTab("Spectrum");
    const auto* mode = page.find("combo", "channelMode");
    if (mode == nullptr)
        return {};
    auto& x = run.screen();
    x.click(mode->area.centreX(), mode->area.centreY());
    if (run.waitFor([](const Layout& l) { return l.find("menu") != nullptr; }).empty())
        return {};
    x.key("Down");
    x.key("Return");
    return run.waitFor([](const Layout& l) {
        const auto* m = l.find("combo", "channelMode");
        return l.find("menu") == nullptr && m != nullptr && m->text == "Channel-select"
               && l.find("combo", "Channel combo box") != nullptr;
    });
}

// "Channel-select" without a device and before a file: the engine has no channels to list (a
// loaded file gives it the file's), and the channel box still says on the screen which channel
// it selects (the first, as nothing chose another). First in the group, before a file loads.
TEST_F(PlayerInTheStandalone, WithoutADeviceTheChannelBoxNamesTheSelectedChannel)
{
    auto& run = session();
    auto& x = run.screen();
    const auto chosen = chooseChannelSelect(run);
    ASSERT_FALSE(chosen.empty()) << "\"Channel-select\" was not chosen\n" << run.layout().raw();
    const auto* box = chosen.find("combo", "Channel combo box");
    EXPECT_EQ(box->text, "1");
    x.moveTo(box->area.centreX(), box->area.bottom() + 60);
    // The box's text, left of its arrow: pixels far from the box's own colour (its most common).
    const Rect text{box->area.x + 2, box->area.y + 2, box->area.w * 3 / 4, box->area.h - 4};
    const auto picture = run.settle(text);
    run.saveScreen("channel-select");
    std::map<std::uint32_t, int> colours;
    for (int y = text.y; y < text.bottom(); ++y)
        for (int px = text.x; px < text.right(); ++px)
        {
            const auto c = picture.at(px, y);
            ++colours[(std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b];
        }
    const auto common = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    const screen::Rgb background{static_cast<std::uint8_t>(common >> 16), static_cast<std::uint8_t>(common >> 8),
                                 static_cast<std::uint8_t>(common)};
    int ink = 0;
    for (int y = text.y; y < text.bottom(); ++y)
        for (int px = text.x; px < text.right(); ++px)
            ink += screen::distance(picture.at(px, y), background) > screen::textTolerance ? 1 : 0;
    EXPECT_GT(ink, 8) << "the channel box at " << screen::toString(box->area) << " shows no text"
                      << run.keep("channel-box", {{"box", &picture}});
}

// A file loaded, no device: the time follows a drag of the position bar while it is held; the
// release, and then play, are refused: the display keeps the whole file's spectrum, the play
// button stays dark, and the file-name box says why in a whole sentence.
TEST_F(PlayerInTheStandalone, WithoutADeviceTheBarAndPlayAreRefusedAndTheDisplayStays)
{
    auto& run = session();
    auto& x = run.screen();
    const auto folder = run.home() + "/music";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeMusic(folder + "/drum and sweep.wav"));
    const auto loaded = openFile(run, folder, "drum and sweep.wav");
    ASSERT_FALSE(loaded.empty()) << "the file did not load\n" << run.log();
    const auto* view = loaded.find("view");
    const auto* bar = loaded.find("slider", "filePosition");
    const auto* time = loaded.find("filetime");
    const auto* play = playButton(loaded);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(time, nullptr);
    ASSERT_NE(play, nullptr);
    // The pointer rests below the file row, away from the display's hover texts and from the
    // tooltips of the row's widgets, which would cover what is checked.
    const auto pointerAway = [&] { x.moveTo(bar->area.centreX(), bar->area.bottom() + 40); };
    pointerAway();
    const auto shown = run.settleAll();
    run.saveScreen("file-loaded");

    // Held at about 60 % of the bar: the time shows that position, not the start.
    x.moveTo(bar->area.x + 3, bar->area.centreY());
    x.press();
    for (int step = 1; step <= 8; ++step)
        x.moveTo(bar->area.x + 3 + (bar->area.w * 6 / 10 - 3) * step / 8, bar->area.centreY());
    const auto held = run.waitFor([&](const Layout& l) {
        const auto* t = l.find("filetime");
        return t != nullptr && t->text != time->text;
    });
    const auto during = run.settle(time->area);
    run.saveScreen("bar-held");
    EXPECT_FALSE(held.empty()) << "the time box still says \"" << time->text << "\" while the bar is held";
    EXPECT_GT(screen::countDiffering(shown, during, time->area, screen::textTolerance), 10)
        << "the time drawn on the screen does not follow the drag"
        << run.keep("bar-held", {{"before", &shown}, {"held", &during}});

    // Let go: refused, with the notice.
    x.release();
    pointerAway();
    auto refused = run.waitFor([](const Layout& l) {
        const auto* n = l.find("filename");
        return n != nullptr && n->text == noOutputNotice;
    });
    EXPECT_FALSE(refused.empty()) << "no notice after the release";
    auto after = run.settleAll();
    run.saveScreen("bar-released");
    refused = run.layout();
    const auto released = [&] { return run.keep("bar-released", {{"before", &shown}, {"after", &after}}); };
    EXPECT_TRUE(screen::redrawnAsBefore(shown, after, view->area)) << "the display after the release" << released();
    EXPECT_TRUE(screen::redrawnAsBefore(shown, after, play->area)) << "the play button after the release" << released();
    const auto* button = playButton(refused);
    EXPECT_TRUE(button != nullptr && !button->flag("on"));
    EXPECT_TRUE(noticeDrawnWhole(refused, after)) << "after the release" << released();

    // Play: the same. The pointer moves away after the click: once the application has read the
    // move, it has read the click before it.
    run.click(*play);
    pointerAway();
    after = run.settleAll();
    run.saveScreen("play-refused");
    refused = run.layout();
    const auto played = [&] { return run.keep("play-refused", {{"before", &shown}, {"after", &after}}); };
    EXPECT_TRUE(screen::redrawnAsBefore(shown, after, view->area)) << "the display after play" << played();
    button = playButton(refused);
    EXPECT_TRUE(button != nullptr && !button->flag("on"));
    EXPECT_TRUE(noticeDrawnWhole(refused, after)) << "after play" << played();
}

// Three files opened at once: the file row names the one the player holds and says how many more
// are loaded, drawn whole, and its tooltip names them all. Their export (the batch dialog, into
// the folder it offers) ends with a box that says so.
TEST_F(PlayerInTheStandalone, SeveralFilesOpenedAtOnceAreCountedAndTheirExportIsTold)
{
    auto& run = session();
    auto& x = run.screen();
    const auto folder = run.home() + "/takes";
    std::filesystem::create_directories(folder);
    for (const char* name : {"take 1.wav", "take 2.wav", "take 3.wav"})
        ASSERT_TRUE(writeMusic(folder + "/" + name));
    // The file of the journey before is closed first: "Open file ..." shows only without one.
    const auto before = run.layout();
    if (const auto* close = before.findText("button", "Close file"))
    {
        const auto closed = run.clickUntil(
            *close, [](const Layout& l) { return l.findText("button", "Open file ...") != nullptr; });
        ASSERT_FALSE(closed.empty()) << "the loaded file did not close";
    }
    const auto loaded = openFile(run, folder, "take 1.wav + 2 more", true);
    if (loaded.empty())
    {
        const auto after = run.layout();
        const auto* row = after.find("filename");
        FAIL() << "the three files did not load; the file row says \"" << (row != nullptr ? row->text : "(none)")
               << "\"";
    }
    const auto* bar = loaded.find("slider", "filePosition");
    ASSERT_NE(bar, nullptr);
    x.moveTo(bar->area.centreX(), bar->area.bottom() + 40);
    const auto picture = run.settleAll();
    run.saveScreen("three-files-loaded");
    const auto now = run.layout();
    const auto* name = now.find("filename");
    ASSERT_NE(name, nullptr);
    const int whole = std::atoi(name->get("textWidth").c_str());
    const auto [left, right] = inkColumns(picture, name->area, screen::parseColour(name->get("textColour")));
    EXPECT_GE(right - left + 1, whole - 6)
        << "the file row's text is cut: " << (right - left + 1) << " of " << whole << " px drawn";
    const auto* strip = now.find("component", "fileTransport");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->get("tip"), "3 audio files are loaded: take 1.wav (in the player), take 2.wav, take 3.wav");

    const Widget* exportButton = nullptr;
    for (const auto* button : now.all("button"))
        if (button->get("tip") == "Export the loaded file as WAV ...")
            exportButton = button;
    ASSERT_NE(exportButton, nullptr);
    const auto dialog = run.clickUntil(*exportButton,
                                       [](const Layout& l) { return l.findText("button", "OK") != nullptr; });
    ASSERT_FALSE(dialog.empty()) << "the export opened no dialog";
    run.saveScreen("batch-export-dialog");
    const auto told = run.clickUntil(
        *dialog.findText("button", "OK"),
        [](const Layout& l) { return l.findText("alert", "Export audio file") != nullptr; }, 60000);
    ASSERT_FALSE(told.empty()) << "the export ended without a word";
    run.settleAll();
    run.saveScreen("export-told");
    x.key("Return");
    EXPECT_TRUE(screen::waitUntilGone(run, "alert"));
}

// A 7.1 file loaded while the standalone's bus is stereo: the open channel list names the file's
// eight channels by their speakers, not "Left, Right, 3, 4 ...".
TEST_F(PlayerInTheStandalone, TheChannelListNamesTheSpeakersOfALoadedFile)
{
    auto& run = session();
    auto& x = run.screen();
    const auto folder = run.home() + "/surround";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeSevenOne(folder + "/mix 7.1.wav"));
    // After the group's stereo file: closed first, as the row then offers "Open file ..." again.
    if (const auto* close = run.layout().findText("button", "Close file"))
    {
        run.click(*close);
        ASSERT_FALSE(
            run.waitFor([](const Layout& l) { return l.findText("button", "Open file ...") != nullptr; }).empty());
    }
    ASSERT_FALSE(openFile(run, folder, "mix 7.1.wav").empty()) << "the file did not load\n" << run.log();
    auto page = run.showTab("Spectrum");
    // Alone (not after the group's first case), the mode is still "Channel-linked".
    if (page.find("combo", "Channel combo box") == nullptr)
        page = chooseChannelSelect(run);
    ASSERT_FALSE(page.empty()) << "\"Channel-select\" was not chosen\n" << run.layout().raw();
    const auto* box = page.find("combo", "Channel combo box");
    const auto open = run.clickUntil(*box, [](const Layout& l) { return l.all("item").size() >= 8; });
    ASSERT_FALSE(open.empty()) << "the channel list did not open\n" << run.layout().raw();
    auto items = open.all("item");
    std::sort(items.begin(), items.end(), [](const Widget* a, const Widget* b) { return a->area.y < b->area.y; });
    std::string names;
    for (const auto* item : items)
        names += (names.empty() ? "" : ", ") + item->text;
    run.settleAll();
    run.saveScreen("channel-list-7.1");
    EXPECT_EQ(names,
              "Left, Right, Centre, LFE, Left Surround, Right Surround, Left Surround Side, Right Surround Side");
    x.key("Escape");
    EXPECT_FALSE(run.waitFor([](const Layout& l) { return l.find("menu") == nullptr; }).empty());
}

// Mesa offers OpenGL 2.1 only: the display cannot draw, and says so.
struct StandaloneWithOldOpenGL
{
    static constexpr auto kind = Session::Kind::standalone;
    static constexpr const char* name = "gl-fallback-standalone";
    static Session::Options options()
    {
        Session::Options options;
        options.environment = {{"MESA_GL_VERSION_OVERRIDE", "2.1"}, {"MESA_GLSL_VERSION_OVERRIDE", "120"}};
        return options;
    }
};

using OldOpenGLInTheStandalone = screen::Group<StandaloneWithOldOpenGL>;

// The message stands in the display's area, centred across it, clear of every widget, on the
// pages whose buttons lie over the display and around it.
TEST_F(OldOpenGLInTheStandalone, TheMessageStandsInTheDisplayClearOfTheWidgets)
{
    auto& run = session();
    for (const char* tab : {"Spectrum", "Visualization"})
    {
        SCOPED_TRACE(std::string("the tab ") + tab);
        const auto layout = run.showTab(tab);
        const auto* view = layout.find("view");
        const auto* window = layout.find("window");
        ASSERT_TRUE(view != nullptr && window != nullptr) << layout.raw();
        const auto picture = run.settleAll();
        run.saveScreen(std::string("message-") + tab);
        // The first line is drawn in red, which nothing else below the tabs is: its box.
        int tabsBottom = window->area.y;
        for (const auto* tabWidget : layout.all("tab"))
            tabsBottom = std::max(tabsBottom, tabWidget->area.bottom());
        const Rect below{window->area.x, tabsBottom, window->area.w, window->area.bottom() - tabsBottom};
        constexpr screen::Rgb red{242, 48, 48};
        int left = below.right(), top = below.bottom(), right = below.x - 1, bottom = below.y - 1, count = 0;
        for (int y = below.y; y < below.bottom(); ++y)
            for (int x = below.x; x < below.right(); ++x)
                if (screen::distance(picture.at(x, y), red) <= screen::textTolerance)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    ++count;
                }
        ASSERT_GT(count, 50) << "no message on the screen"
                             << run.keep(std::string("message-") + tab, {{"page", &picture}});
        const Rect message{left, top, right - left + 1, bottom - top + 1};
        EXPECT_TRUE(view->area.contains(message))
            << "the message at " << screen::toString(message) << ", the display at " << screen::toString(view->area);
        EXPECT_LE(std::abs(message.centreX() - view->area.centreX()), view->area.w / 20)
            << "the message at " << screen::toString(message) << ", the display at " << screen::toString(view->area);
        for (const auto* kind : {"button", "combo", "slider", "label", "text", "component"})
            for (const auto* widget : layout.all(kind))
            {
                // The display's own layers span the whole editor.
                if (widget->area.contains(view->area))
                    continue;
                EXPECT_TRUE(widget->area.intersection(message).empty())
                    << "the message at " << screen::toString(message) << " runs under the " << kind << " " << widget->id
                    << " \"" << widget->text << "\" at " << screen::toString(widget->area);
            }
    }
}
} // namespace
