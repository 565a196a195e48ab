// What an export of the loaded file tells the engine's listeners, and what it puts back: every
// notice arrives while processing is suspended and the processor's callback lock is free; the
// host's layout, the player and the suspension come back also when a listener throws.
#include "audiofile/AudioFileFixtures.h"
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace
{
using namespace audiofilefixtures;

// Whether another thread can take the processor's callback lock within a second.
bool callbackLockIsFree(const LoudnessAudioProcessor& processor)
{
    return std::async(std::launch::async,
                      [&processor] {
                          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                          while (!processor.getCallbackLock().tryEnter())
                              if (std::chrono::steady_clock::now() >= deadline)
                                  return false;
                          processor.getCallbackLock().exit();
                          return true;
                      })
        .get();
}

// A layout as a failure message shows it.
std::string nameOf(const std::optional<juce::AudioChannelSet>& layout)
{
    return layout.has_value() ? layout->getDescription().toStdString() : "(no layout)";
}

struct Notice
{
    bool layoutNotice = false; // else a playback-state notice
    bool saving = false;
    bool suspended = false;
    bool lockFree = false;
    std::optional<juce::AudioChannelSet> layout;
};

// Records every layout and playback-state notice; `thrower` may throw from one.
struct NoticeRecorder : LoudnessListener
{
    explicit NoticeRecorder(FileProcessor& p) : rig(p) { rig.engine().addLoudnessListener(this); }
    ~NoticeRecorder() override { rig.engine().removeLoudnessListener(this); }

    void channelLayoutChanged(const std::optional<juce::AudioChannelSet>& layout) override { record(true, layout); }
    void playbackStateChanged(int, int) override { record(false, {}); }

    void record(bool layoutNotice, const std::optional<juce::AudioChannelSet>& layout)
    {
        notices.push_back({layoutNotice, rig.file().isFileSaving(), rig.processor.isSuspended(),
                           callbackLockIsFree(rig.processor), layout});
        if (thrower)
            thrower(notices.back());
    }

    FileProcessor& rig;
    std::vector<Notice> notices;
    std::function<void(const Notice&)> thrower;
};

struct ListenerFault : std::exception
{};

// A mono file at 44.1 kHz loaded into a stereo processor at 48 kHz: the export's layout and rate
// differ from the player's.
struct NoticeRig
{
    NoticeRig()
    {
        input = temp.file("mono.wav");
        writeAudio(input, Format::wavFloat, 44100.0, {constant(0.2f, 6000)});
        output = temp.file("out.wav");
    }
    bool load() { return p.processor.loadAudioFiles(juce::StringArray(input.getFullPathName())); }
    bool exportTo(const juce::File& file)
    {
        return p.file().exportFile(p.player(), file.getFullPathName().toRawUTF8(), false);
    }
    juce::Array<juce::File> filesInFolder() const
    {
        return temp.folder.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    }

    TempFolder temp;
    FileProcessor p;
    juce::File input, output;
};

TEST(LoudnessExportNotices, ArriveWhileSuspendedWithTheCallbackLockFreeAndTheHostLayoutComesBack)
{
    NoticeRig rig;
    ASSERT_TRUE(rig.load());
    const auto hostLayout = rig.p.engine().getHostLayout();
    ASSERT_EQ(nameOf(hostLayout), nameOf(juce::AudioChannelSet::stereo()));
    ASSERT_EQ(nameOf(rig.p.file().getPlaybackChannelSet(rig.p.player())), nameOf(hostLayout));
    const double playerRate = rig.p.player().getSampleRate();
    ASSERT_EQ(playerRate, 48000.0);
    const int playbackState = rig.p.engine().getPlaybackState();

    NoticeRecorder recorder(rig.p);
    ASSERT_TRUE(rig.exportTo(rig.output)) << rig.p.processor.getLastExportError();
    EXPECT_TRUE(rig.p.file().getExportedFiles().contains(rig.output.getFullPathName()));

    int savingLayouts = 0;
    int savingPlayback = 0;
    for (const auto& notice : recorder.notices)
    {
        EXPECT_TRUE(notice.suspended);
        EXPECT_TRUE(notice.lockFree);
        if (notice.saving)
            (notice.layoutNotice ? savingLayouts : savingPlayback)++;
        if (notice.saving && notice.layoutNotice)
        {
            EXPECT_EQ(nameOf(notice.layout), nameOf(juce::AudioChannelSet::mono()))
                << "the render runs in the file's layout";
        }
    }
    EXPECT_GT(savingLayouts, 0);
    EXPECT_GT(savingPlayback, 0);
    ASSERT_FALSE(recorder.notices.empty());
    const Notice& last = recorder.notices.back();
    EXPECT_TRUE(last.layoutNotice && !last.saving) << "the host's layout is told last, after saving";
    EXPECT_EQ(nameOf(last.layout), nameOf(hostLayout));

    EXPECT_FALSE(rig.p.processor.isSuspended());
    EXPECT_FALSE(rig.p.file().isFileSaving());
    EXPECT_TRUE(rig.p.file().isFileLoaded());
    EXPECT_FALSE(rig.p.file().isPlaying(rig.p.player()));
    EXPECT_EQ(nameOf(rig.p.engine().getHostLayout()), nameOf(hostLayout));
    EXPECT_EQ(nameOf(rig.p.file().getPlaybackChannelSet(rig.p.player())), nameOf(hostLayout));
    EXPECT_EQ(rig.p.player().getSampleRate(), playerRate);
    EXPECT_EQ(rig.p.engine().getPlaybackState(), playbackState);

    auto written = LoudnessFileCheck::measure(rig.output);
    EXPECT_EQ(written.state, LoudnessFileCheck::ScanState::Complete);
}

// A listener that throws during the render ends the export with its own exception, after the
// suspension, the host's layout, the player and the engine's playback state are put back; the
// path leaves the list although an earlier export to it succeeded, and no file is left behind.
TEST(LoudnessExportNotices, AListenersExceptionEndsTheExportWithEverythingPutBack)
{
    struct Case
    {
        const char* name;
        bool throwAtLayout; // else at the playback-state notice
        bool suspendedBefore;
    };
    const Case cases[] = {
        {"playback notice", false, false},
        {"playback notice, caller suspended", false, true},
        {"layout notice", true, false},
        {"layout notice, caller suspended", true, true},
    };
    for (const auto& c : cases)
    {
        NoticeRig rig;
        ASSERT_TRUE(rig.load()) << c.name;
        ASSERT_TRUE(rig.exportTo(rig.output)) << c.name;
        juce::MemoryBlock firstExport;
        ASSERT_TRUE(rig.output.loadFileAsData(firstExport)) << c.name;
        const auto filesBefore = rig.filesInFolder().size();
        const auto hostLayout = rig.p.engine().getHostLayout();
        const int playbackState = rig.p.engine().getPlaybackState();

        NoticeRecorder recorder(rig.p);
        recorder.thrower = [&c](const Notice& notice) {
            if (notice.saving && notice.layoutNotice == c.throwAtLayout)
                throw ListenerFault();
        };
        rig.p.processor.suspendProcessing(c.suspendedBefore);
        EXPECT_THROW(rig.exportTo(rig.output), ListenerFault) << c.name;
        recorder.thrower = nullptr;

        EXPECT_EQ(rig.p.processor.isSuspended(), c.suspendedBefore) << c.name;
        EXPECT_FALSE(rig.p.file().isFileSaving()) << c.name;
        EXPECT_TRUE(rig.p.file().isFileLoaded()) << c.name;
        EXPECT_FALSE(rig.p.file().getExportedFiles().contains(rig.output.getFullPathName())) << c.name;
        juce::MemoryBlock afterwards;
        EXPECT_TRUE(rig.output.loadFileAsData(afterwards) && afterwards == firstExport)
            << c.name << ": the earlier export stays whole";
        EXPECT_EQ(rig.filesInFolder().size(), filesBefore) << c.name << ": no partial file is left";
        EXPECT_EQ(nameOf(rig.p.engine().getHostLayout()), nameOf(hostLayout)) << c.name;
        EXPECT_EQ(nameOf(rig.p.file().getPlaybackChannelSet(rig.p.player())), nameOf(hostLayout)) << c.name;
        EXPECT_EQ(rig.p.player().getSampleRate(), 48000.0) << c.name;
        EXPECT_EQ(rig.p.engine().getPlaybackState(), playbackState) << c.name;

        rig.p.processor.suspendProcessing(false);
        EXPECT_TRUE(rig.exportTo(rig.output)) << c.name << ": the next export works";
        EXPECT_TRUE(rig.p.file().getExportedFiles().contains(rig.output.getFullPathName())) << c.name;
    }
}

// Whether the loaded file can play in a layout, against the player's stereo layout.
TEST(LoudnessPlaybackLayout, ALayoutPlaysWhenItSharesAChannelOrIsTheOtherOfMonoAndStereo)
{
    NoticeRig rig;
    struct Case
    {
        const char* name;
        juce::AudioChannelSet layout;
        bool plays;
    };
    const Case cases[] = {
        {"stereo", juce::AudioChannelSet::stereo(), true},
        {"mono", juce::AudioChannelSet::mono(), true},
        {"LCR", juce::AudioChannelSet::createLCR(), true},
        {"7.1", juce::AudioChannelSet::create7point1(), true},
        {"discrete 2", juce::AudioChannelSet::discreteChannels(2), false},
        {"none", juce::AudioChannelSet::disabled(), false},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(rig.p.processor.readPlaybackBlock(c.layout)) << c.name << ": nothing is loaded";
    ASSERT_TRUE(rig.load());
    for (const auto& c : cases)
        EXPECT_EQ(rig.p.processor.readPlaybackBlock(c.layout), c.plays) << c.name;
}
} // namespace
