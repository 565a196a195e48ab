#include <gtest/gtest.h>

#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "AudioFileFixtures.h"
#include "qel_loudness/spectrum/LoudnessHistory.h"
#include "support/AudioFileChecks.h"
#include "support/HostileAudioFiles.h"
#include "support/HostileAudioHeaders.h"
#include "support/HostileNames.h"
#include "support/LongAudioFiles.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

using namespace audiofilefixtures;

//==============================================================================
// Loading

TEST(LoudnessAudioFile, filesOfEveryFormatLoadPaddedToWholeHopsAtTheirOwnRateAndCloseBackToTheHost)
{
    struct Row
    {
        const char* what;
        Format format;
        const char* name;
        double rate;
        int channels;
        float tolerance; // of the format's precision against what was written
    };
    const Row rows[] = {
        {"WAV float, stereo 44.1 kHz", Format::wavFloat, "a.wav", 44100.0, 2, 0.0f},
        {"FLAC 24 bits, mono 96 kHz", Format::flac24, "b.flac", 96000.0, 1, 1.0e-6f},
        {"Ogg Vorbis, stereo 44.1 kHz", Format::ogg, "c.ogg", 44100.0, 2, 0.05f},
    };
    for (const auto& row : rows)
    {
        TempFolder temp;
        const auto path = temp.file(row.name);
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < row.channels; ++c)
            channels.push_back(signals::sine(row.rate, 1000.0 + 500.0 * c, 0.5, 1000, 0.0, 0.0));
        ASSERT_TRUE(writeAudio(path, row.format, row.rate, channels)) << row.what;

        FileProcessor p;
        setUserDisplayParameters(p.engine());
        ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName()))) << row.what;

        auto& file = p.file();
        EXPECT_EQ(file.getState(), AudioFileState::ready) << row.what;
        EXPECT_EQ(file.lengthInSamples, 1000) << row.what;
        EXPECT_EQ(file.samples.getNumSamples(), 1024) << row.what;
        EXPECT_EQ(file.samples.getNumChannels(), row.channels) << row.what;
        for (int c = 0; c < row.channels; ++c)
        {
            for (int i = 1000; i < 1024; ++i)
                ASSERT_EQ(file.samples.getSample(c, i), 0.0f) << row.what << " padding frame " << i;
            if (row.format == Format::ogg) // a lossy codec keeps the level, not the samples
            {
                const auto written = rms(channels[static_cast<std::size_t>(c)].data(), 1000);
                EXPECT_NEAR(rms(file.samples.getReadPointer(c), 1000) / written, 1.0f, row.tolerance) << row.what;
                continue;
            }
            for (int i = 0; i < 1000; ++i)
                ASSERT_NEAR(file.samples.getSample(c, i),
                            channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)], row.tolerance + 1.0e-7f)
                    << row.what << " frame " << i;
        }
        EXPECT_EQ(p.engine().getSampleRate(), static_cast<float>(row.rate)) << row.what;
        EXPECT_EQ(p.engine().getPreparedInputCount(), row.channels) << row.what;
        EXPECT_EQ(p.engine().getOptimizationState(), 3) << row.what << ": analysed";
        EXPECT_FALSE(p.engine().getBool(B::liveMonitoring)) << row.what;
        EXPECT_TRUE(p.engine().getBool(B::showStats)) << row.what;
        EXPECT_TRUE(p.engine().getBool(B::histogramHold)) << row.what;
        EXPECT_EQ(p.engine().getInt(I::rasterType), 1) << row.what;
        EXPECT_EQ(p.ui.statuses,
                  juce::StringArray(LoudnessAudioFile::readingStatus, LoudnessAudioFile::analyzingStatus))
            << row.what;
        EXPECT_EQ(p.ui.lastTitle, LoudnessAudioFile::loadingTitle) << row.what;
        EXPECT_EQ(p.ui.windowTitle, row.name) << row.what;

        p.processor.closeAudioFile();
        EXPECT_EQ(file.getState(), AudioFileState::none) << row.what;
        EXPECT_EQ(file.samples.getNumSamples(), 0) << row.what;
        expectUserDisplayParameters(p.engine(), std::string(row.what) + ", closed");
        EXPECT_EQ(p.engine().getSampleRate(), 48000.0f) << row.what << ": the host's rate again";
        EXPECT_EQ(p.engine().getPreparedInputCount(), 2) << row.what;
        EXPECT_EQ(p.ui.windowTitle, LoudnessAudioFile::productName) << row.what;
    }
}

namespace
{
// Runs jobs on the calling thread and asks them to stop once they show the analysis status, as
// a user's Cancel during "analyzing spectrum ..." does.
class CancelWhileAnalysing : public PluginFileJobUi, private PluginFileJobProgress
{
public:
    bool runJob(const juce::String&, const Job& job) override { return job ? job(*this) : false; }
    juce::StringArray chooseFilesToOpen(const juce::String&, const juce::String&) override { return {}; }
    void setWindowTitle(const juce::String& title) override { windowTitle = title; }

    bool cancelled = false;
    juce::String windowTitle;

private:
    bool hasWindow() const override { return true; }
    void setStatusMessage(const juce::String& message) override
    {
        cancelled = cancelled || message == LoudnessAudioFile::analyzingStatus;
    }
    void setProgress(double) override {}
    bool threadShouldExit() const override { return cancelled; }
};
} // namespace

// A cancel while the next file is analysed (it has replaced the loaded one by then) keeps the
// loaded file: its samples and path, the engine at its rate and channels with its analysis, the
// display parameters as the user had set them for it, its window title, and closing it writes
// back what was there before it.
TEST(LoudnessAudioFile, aCancelDuringTheAnalysisKeepsTheLoadedFile)
{
    TempFolder temp;
    const auto first = temp.file("first.wav");
    const auto second = temp.file("second.wav");
    const auto left = signals::sine(44100.0, 1000.0, 0.5, 20000, 0.0, 0.0);
    const auto right = signals::noise(3u, 20000, 0.2);
    ASSERT_TRUE(writeAudio(first, Format::wavFloat, 44100.0, {left, right}));
    ASSERT_TRUE(writeAudio(second, Format::wavFloat, 96000.0, {constant(0.25f, 30000)}));

    FileProcessor p;
    setUserDisplayParameters(p.engine());
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(first.getFullPathName())));
    // How the user has the file shown.
    p.engine().setBool(B::showStats, false, false);

    CancelWhileAnalysing user;
    p.processor.setFileJobUi(&user);
    EXPECT_FALSE(p.processor.loadAudioFiles(juce::StringArray(second.getFullPathName())));
    p.processor.setFileJobUi(&p.ui);
    ASSERT_TRUE(user.cancelled) << "the analysis was reached";

    auto& file = p.file();
    EXPECT_EQ(file.getState(), AudioFileState::ready);
    EXPECT_EQ(file.paths, juce::StringArray(first.getFullPathName()));
    EXPECT_EQ(file.getLastStatus(), LoudnessAudioFile::cancelledStatus);
    ASSERT_EQ(file.lengthInSamples, 20000);
    ASSERT_EQ(file.numChannels, 2);
    EXPECT_EQ(file.sampleRate, 44100.0);
    for (int i = 0; i < 20000; ++i)
    {
        ASSERT_EQ(file.samples.getSample(0, i), left[static_cast<std::size_t>(i)]) << "frame " << i;
        ASSERT_EQ(file.samples.getSample(1, i), right[static_cast<std::size_t>(i)]) << "frame " << i;
    }
    EXPECT_EQ(p.engine().getSampleRate(), 44100.0f);
    EXPECT_EQ(p.engine().getPreparedInputCount(), 2);
    EXPECT_EQ(p.engine().getOptimizationState(), 3) << "analysed";
    EXPECT_FALSE(p.engine().getBool(B::showStats)) << "shown as the user had it";
    EXPECT_TRUE(p.engine().getBool(B::histogramHold));
    EXPECT_EQ(p.engine().getInt(I::rasterType), 1);
    EXPECT_EQ(user.windowTitle, "first.wav");

    // It plays, and closing it writes back the parameters from before it was loaded.
    p.processor.playAudioFile();
    float peak = 0.0f;
    for (int b = 0; b < 16; ++b)
        peak = std::max(peak, p.block().getMagnitude(0, 0, hostBlock));
    EXPECT_GT(peak, 0.4f) << "the kept file's sine plays (the host's input is 0.25)";
    p.processor.closeAudioFile();
    expectUserDisplayParameters(p.engine(), "closed after the cancel");
}

namespace
{
// The progress box of a load as its user works it, for jobs run on the calling thread: a click on
// Cancel and a close from outside (quitting the application closes every box) at chosen moments
// of the analyses. The box offers Cancel until the job withdraws it; a click after that finds no
// button. A close during the loaded file's analysis after a Cancel holds that analysis until the
// job has looked at the close (the analysis of a short file would otherwise be over first).
class BoxUser : public PluginFileJobUi, private PluginFileJobProgress, private LoudnessListener
{
public:
    enum class Moment
    {
        never,
        firstAnalysisBegins,  // the dropped file's
        firstAnalysisEnds,    // its workers are done; the box is still up
        secondAnalysisBegins, // the loaded file's, after a Cancel
        cancelWithdrawn
    };

    BoxUser(Loudness& e, Moment cancelMoment, Moment closeMoment)
        : engine(e), cancelAt(cancelMoment), closeAt(closeMoment)
    {
        engine.addLoudnessListener(this);
        engine.onFastAnalysisWorkerStart = [this] {
            std::unique_lock lock(closeLock);
            closeLooked.wait_for(lock, std::chrono::seconds(10),
                                 [this] { return analysesBegun < 2 || !closed || closeSeen; });
        };
    }
    ~BoxUser() override
    {
        engine.onFastAnalysisWorkerStart = nullptr;
        engine.removeLoudnessListener(this);
    }

    bool runJob(const juce::String&, const Job& job) override { return job ? job(*this) : false; }
    juce::StringArray chooseFilesToOpen(const juce::String&, const juce::String&) override { return {}; }
    void setWindowTitle(const juce::String& title) override { windowTitle = title; }

    juce::String windowTitle;
    juce::String titleDuringTheAnalysis; // as the first analysis began
    bool cancelOffered = true;
    std::atomic<int> analysesBegun{0};

private:
    bool hasWindow() const override { return true; }
    void setStatusMessage(const juce::String&) override {}
    void setProgress(double) override {}
    bool threadShouldExit() const override { return cancelled || closed; }
    bool closedFromOutside() const override
    {
        {
            const std::lock_guard lock(closeLock);
            closeSeen = closeSeen || closed;
        }
        closeLooked.notify_all();
        return closed;
    }
    bool withdrawCancel() override
    {
        if (threadShouldExit())
            return false;
        cancelOffered = false;
        reach(Moment::cancelWithdrawn);
        return true;
    }

    // [the job's thread]
    void optimizationStateChanged(int oldState, int newState) override
    {
        if (newState == LoudnessOptimizationState::analyzing)
        {
            if (++analysesBegun == 1)
                titleDuringTheAnalysis = windowTitle;
            reach(analysesBegun == 1 ? Moment::firstAnalysisBegins : Moment::secondAnalysisBegins);
        }
        else if (oldState == LoudnessOptimizationState::analyzing && analysesBegun == 1)
            reach(Moment::firstAnalysisEnds);
    }

    void reach(Moment moment)
    {
        if (moment == cancelAt && cancelOffered)
            cancelled = true;
        if (moment == closeAt)
        {
            const std::lock_guard lock(closeLock);
            closed = true;
        }
    }

    Loudness& engine;
    Moment cancelAt, closeAt;
    std::atomic<bool> cancelled{false}, closed{false};
    mutable std::mutex closeLock;
    mutable std::condition_variable closeLooked;
    mutable bool closeSeen = false;
};
} // namespace

// A file that replaces a loaded one, and the user's Cancel and close (the application quitting)
// during its analysis. A Cancel the box still offers takes effect, also once the analysis is done:
// the loaded file comes back. Once the new file stays the box no longer offers Cancel. Meanwhile
// the window's title names the loaded file, as the player's row does, and the new one only once it
// has replaced it. A close ends the loaded file's analysis again as well: it is not started, or
// cut short (it takes as long as the file's first one; the application waited for it whole).
TEST(LoudnessAudioFile, aCancelTheBoxOffersTakesEffectAndACloseEndsTheLoadedFilesAnalysisToo)
{
    using M = BoxUser::Moment;
    const struct
    {
        const char* what;
        M cancelAt, closeAt;
        const char* loaded; // null: none, the load ended for the close
        int analyses;       // begun in all
        bool firstLoaded = true;
    } rows[] = {
        {"nothing clicked", M::never, M::never, "second.wav", 1},
        {"Cancel as the analysis ends, the box still offering it", M::firstAnalysisEnds, M::never, "first.wav", 2},
        {"Cancel as the analysis of the first file loaded ends", M::firstAnalysisEnds, M::never, nullptr, 1, false},
        {"Cancel clicked where the box offered it no longer", M::cancelWithdrawn, M::never, "second.wav", 1},
        {"the window closed during the analysis", M::never, M::firstAnalysisBegins, nullptr, 1},
        {"Cancel, then the window closed during the loaded file's analysis", M::firstAnalysisBegins,
         M::secondAnalysisBegins, nullptr, 2},
    };
    for (const auto& row : rows)
    {
        TempFolder temp;
        const auto first = temp.file("first.wav");
        const auto second = temp.file("second.wav");
        ASSERT_TRUE(
            writeAudio(first, Format::wavFloat, 44100.0, {signals::sine(44100.0, 1000.0, 0.5, 20000, 0.0, 0.0)}));
        ASSERT_TRUE(writeAudio(second, Format::wavFloat, 96000.0, {constant(0.25f, 30000)}));
        FileProcessor p;
        if (row.firstLoaded)
            ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(first.getFullPathName()))) << row.what;

        {
            BoxUser user(p.engine(), row.cancelAt, row.closeAt);
            user.windowTitle = p.ui.windowTitle;
            p.processor.setFileJobUi(&user);
            const bool loaded = p.processor.loadAudioFiles(juce::StringArray(second.getFullPathName()));
            p.processor.setFileJobUi(&p.ui);

            const juce::String expected = row.loaded != nullptr ? row.loaded : "";
            EXPECT_EQ(loaded, expected == "second.wav") << row.what;
            auto& file = p.file();
            const auto loadedNow = file.getState() == AudioFileState::ready ? juce::File(file.paths[0]).getFileName()
                                                                            : juce::String();
            EXPECT_EQ(loadedNow, expected) << row.what;
            EXPECT_EQ(user.analysesBegun, row.analyses) << row.what;
            EXPECT_EQ(user.titleDuringTheAnalysis, row.firstLoaded ? "first.wav" : "") << row.what;
            if (row.loaded != nullptr)
                EXPECT_EQ(user.windowTitle, expected) << row.what;
            if (!row.firstLoaded)
                EXPECT_EQ(p.engine().getSampleRate(), 48000.0f) << row.what << ": back at the host's rate";
            EXPECT_EQ(user.cancelOffered, expected != "second.wav") << row.what << ": Cancel withdrawn";
            if (expected == "first.wav")
            {
                EXPECT_EQ(file.sampleRate, 44100.0) << row.what;
                EXPECT_EQ(p.engine().getSampleRate(), 44100.0f) << row.what;
                EXPECT_EQ(p.engine().getOptimizationState(), 3) << row.what << ": analysed again";
            }
        }
    }
}

// A preset, a host program change and a full reset each close the loaded file. Live input is
// measured right after them, so the engine is back at the host's rate, channels, block size and
// latency at once (a mono file left the right channel neither measured nor delayed), and the
// window title no longer names the file.
TEST(LoudnessAudioFile, aResetWithAFileLoadedReturnsTheEngineToTheHost)
{
    struct Row
    {
        const char* what;
        std::function<void(LoudnessAudioProcessor&)> reset;
    };
    const Row rows[] = {
        {"full reset", [](LoudnessAudioProcessor& p) { p.getEngine().resetToDefaults(true, true, true); }},
        {"host program change", [](LoudnessAudioProcessor& p) { p.setCurrentProgram(2); }},
        {"preset picked",
         [](LoudnessAudioProcessor& p) {
             // As the editor's preset box applies a pick: reset first, then the entry.
             auto& presets = static_cast<LoudnessPresets<PresetType::preset>&>(p.getEngine());
             const auto entry = presets.getEntries()[3];
             presets.resetBeforeLoad(entry);
             presets.loadPreset(entry, true);
         }},
    };
    for (const auto& row : rows)
    {
        TempFolder temp;
        const auto path = temp.file("mono tone.wav");
        ASSERT_TRUE(writeAudio(path, Format::wavFloat, 44100.0, {constant(0.5f, 44100)}));
        FileProcessor p;
        FileProcessor neverLoaded;
        ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName()))) << row.what;
        ASSERT_EQ(p.engine().getSampleRate(), 44100.0f) << row.what;
        ASSERT_EQ(p.engine().getPreparedInputCount(), 1) << row.what;
        ASSERT_EQ(p.ui.windowTitle, "mono tone.wav") << row.what;

        row.reset(p.processor);
        row.reset(neverLoaded.processor);
        EXPECT_EQ(p.file().getState(), AudioFileState::none) << row.what;
        EXPECT_EQ(p.engine().getSampleRate(), 48000.0f) << row.what;
        EXPECT_EQ(p.engine().getPreparedInputCount(), 2) << row.what;
        EXPECT_EQ(p.engine().getMaxBlockSize(), hostBlock) << row.what;
        EXPECT_EQ(p.processor.getLatencySamples(), neverLoaded.processor.getLatencySamples()) << row.what;
        EXPECT_EQ(p.engine().getLatencySamples(), neverLoaded.engine().getLatencySamples()) << row.what;
        EXPECT_EQ(p.ui.windowTitle, LoudnessAudioFile::productName) << row.what;
    }
}

// A host restores a saved state while a file is loaded (a project reopened, an undo in the host):
// the restored session is the host's, as after a reset, so the file closes first. The engine is
// then at the host's rate and channel count for the live input, the display parameters are the
// restored ones, and nothing that closes later writes the file's saved values over them. A chunk
// that is refused changes nothing: the file stays loaded.
TEST(LoudnessAudioFile, aHostStateRestoredWithAFileLoadedReturnsTheEngineToTheHostWithTheRestoredParameters)
{
    TempFolder temp;
    const auto path = temp.file("mono tone.wav");
    ASSERT_TRUE(writeAudio(path, Format::wavFloat, 44100.0, {constant(0.5f, 44100)}));
    FileProcessor p;
    FileProcessor neverLoaded;

    // The saved state: display values that differ from the user's.
    p.engine().setBool(B::liveMonitoring, false, false);
    p.engine().setBool(B::histogramHold, true, false);
    p.engine().setInt(I::rasterType, 1, false);
    p.engine().setFloat(F::loudnessMin, -84.0f, false);
    juce::MemoryBlock saved;
    p.processor.getStateInformation(saved);
    neverLoaded.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // Three of the four display parameters a load switches are host parameters, which the state
    // carries ("showStats" is not).
    const auto expectRestoredIn = [](Loudness& engine, const std::string& when) {
        EXPECT_FALSE(engine.getBool(B::liveMonitoring)) << when;
        EXPECT_TRUE(engine.getBool(B::histogramHold)) << when;
        EXPECT_EQ(engine.getInt(I::rasterType), 1) << when;
        EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMin), -84.0f) << when;
    };
    expectRestoredIn(neverLoaded.engine(), "restored where no file was loaded");

    setUserDisplayParameters(p.engine());
    p.engine().setFloat(F::loudnessMin, -60.0f, false);
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));
    ASSERT_EQ(p.engine().getSampleRate(), 44100.0f);

    const char damaged[] = "not a state chunk";
    EXPECT_FALSE(p.processor.restoreStateInformation(damaged, sizeof(damaged)).wasOk());
    EXPECT_EQ(p.file().getState(), AudioFileState::ready) << "a refused chunk keeps the file";
    EXPECT_EQ(p.engine().getSampleRate(), 44100.0f) << "a refused chunk keeps the file's engine";

    p.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    expectRestoredIn(p.engine(), "after the restore");
    EXPECT_EQ(p.file().getState(), AudioFileState::none);
    EXPECT_EQ(p.engine().getSampleRate(), 48000.0f);
    EXPECT_EQ(p.engine().getPreparedInputCount(), 2);
    EXPECT_EQ(p.engine().getPreparedOutputCount(), 2);
    EXPECT_EQ(p.engine().getMaxBlockSize(), hostBlock);
    EXPECT_EQ(p.processor.getLatencySamples(), neverLoaded.processor.getLatencySamples());
    EXPECT_EQ(p.engine().getLatencySamples(), neverLoaded.engine().getLatencySamples());
    EXPECT_EQ(p.ui.windowTitle, LoudnessAudioFile::productName);

    // The host's input passes again, and a close afterwards changes nothing.
    const auto block = p.block();
    EXPECT_FALSE(block.hasBeenCleared());
    p.processor.closeAudioFile();
    expectRestoredIn(p.engine(), "after a later close");
}

namespace
{
// Caps this process's address space a few GiB above what it uses now, so that a buffer larger
// than that fails to allocate on any machine (with overcommit a large enough machine would hand
// it out and then run out while it is filled).
class ScopedAddressSpaceLimit
{
public:
    ScopedAddressSpaceLimit()
    {
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        getrlimit(RLIMIT_AS, &previous);
        rlimit limited = previous;
        limited.rlim_cur = static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE))
                                               + (4ull << 30));
        active = pages > 0 && setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~ScopedAddressSpaceLimit()
    {
        if (active)
            setrlimit(RLIMIT_AS, &previous);
    }
    bool active = false;

private:
    rlimit previous{};
};
} // namespace

namespace
{
using testsupport::encodeWithFfmpeg;

// Integrated loudness (linked, LUFS) of the loaded file's samples at its own rate.
float loadedIntegratedLoudness(LoudnessAudioFile& file)
{
    return testsupport::integratedLoudness(file.samples.getArrayOfReadPointers(), file.numChannels,
                                           file.lengthInSamples, file.sampleRate);
}
} // namespace

// MP3 and Opus files load in the player and measure as the WAV file
// they were encoded from: lossy codecs keep the loudness of a steady signal within 0.5 LU.
TEST(LoudnessAudioFile, mp3AndOpusFilesLoadAndMeasureAsTheirSource)
{
    TempFolder temp;
    const auto wav = temp.file("tone.wav");
    constexpr double rate = 48000.0;
    const auto frames = signals::framesOf(6.0, rate);
    ASSERT_TRUE(writeAudio(
        wav, Format::wavFloat, rate,
        {signals::sine(rate, 997.0, 0.25, frames), signals::multiTone(rate, {{440.0, 0.1}, {3000.0, 0.05}}, frames)}));

    FileProcessor reference;
    ASSERT_TRUE(reference.processor.loadAudioFiles(juce::StringArray(wav.getFullPathName())));
    const float expected = loadedIntegratedLoudness(reference.file());
    ASSERT_TRUE(std::isfinite(expected));

    const struct
    {
        const char* name;
        const char* codec;
        const char* bitrate;
    } rows[] = {{"tone.mp3", "libmp3lame", "192k"}, {"tone.opus", "libopus", "128k"}};
    for (const auto& row : rows)
    {
        const auto encoded = temp.file(row.name);
        ASSERT_TRUE(encodeWithFfmpeg(wav, encoded, row.codec, row.bitrate)) << row.name;

        FileProcessor p;
        ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(encoded.getFullPathName())))
            << row.name << ": " << p.ui.statuses.joinIntoString(" | ");
        auto& file = p.file();
        EXPECT_EQ(file.getState(), AudioFileState::ready) << row.name;
        EXPECT_EQ(file.numChannels, 2) << row.name;
        EXPECT_EQ(file.sampleRate, rate) << row.name;
        // Encoders add a little silence for their delay and their last frame.
        EXPECT_GE(file.lengthInSamples, static_cast<int>(frames) - 2048) << row.name;
        EXPECT_LE(file.lengthInSamples, static_cast<int>(frames) + 4096) << row.name;
        EXPECT_NEAR(loadedIntegratedLoudness(file), expected, 0.5f) << row.name;
    }
    EXPECT_TRUE(reference.file().getWildcard().contains("*.mp3")) << reference.file().getWildcard();
    EXPECT_TRUE(reference.file().getWildcard().contains("*.opus")) << reference.file().getWildcard();
}

// A FLAC frame whose checksum fails is silence in its place: the file loads at its whole length,
// and the user is told how much was silenced, once the load is done. A FLAC cut off loads the
// audio it holds, and the user is told how far short of its declared length it ends. An
// undamaged file tells nothing.
TEST(LoudnessAudioFile, aDamagedFileLoadsWithItsSilenceTold)
{
    TempFolder temp;
    const auto clean = temp.file("clean.flac");
    const int frames = 48000;
    ASSERT_TRUE(writeAudio(clean, Format::flac24, 48000.0, {signals::sine(48000.0, 440.0, 0.5, frames, 0.0, 0.0)}));
    auto bytes = sndfixtures::bytesOf(clean);
    const auto offsets = hostileaudio::flacFrames(bytes);
    ASSERT_GE(offsets.size(), 3u);
    bytes[(offsets[1] + offsets[2]) / 2] ^= 0x5a;
    const auto damaged = temp.file("damaged.flac");
    ASSERT_TRUE(sndfixtures::writeBytes(damaged, bytes));

    FileProcessor p;
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(clean.getFullPathName())));
    EXPECT_TRUE(p.ui.told.isEmpty()) << p.ui.told.joinIntoString("\n");

    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(damaged.getFullPathName())));
    EXPECT_EQ(p.file().getState(), AudioFileState::ready);
    EXPECT_EQ(p.file().lengthInSamples, frames);
    ASSERT_EQ(p.ui.told.size(), 1) << p.ui.told.joinIntoString("\n");
    EXPECT_TRUE(p.ui.told[0].startsWith("The audio file is damaged: ")) << p.ui.told[0];

    const auto cut = temp.file("cut.flac");
    const auto whole = sndfixtures::bytesOf(clean);
    ASSERT_TRUE(sndfixtures::writeBytes(
        cut, sndfixtures::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(offsets[2] + 10))));
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(cut.getFullPathName())));
    EXPECT_EQ(p.file().getState(), AudioFileState::ready);
    ASSERT_EQ(p.ui.told.size(), 2) << p.ui.told.joinIntoString("\n");
    EXPECT_TRUE(p.ui.told[1].startsWith("The audio file is damaged: it ends ")) << p.ui.told[1];
    EXPECT_TRUE(p.ui.told[1].endsWith(" short of the 48000 its header declares.")) << p.ui.told[1];

    // Without a total nothing says how long the file was: it loads the audio it holds, and the
    // user is told where the frames that could not be decoded begin.
    const auto cutWithoutTotal = temp.file("cut without a total.flac");
    ASSERT_TRUE(cut.copyFileTo(cutWithoutTotal) && testsupport::zeroFlacTotal(cutWithoutTotal));
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(cutWithoutTotal.getFullPathName())));
    EXPECT_EQ(p.file().getState(), AudioFileState::ready);
    const auto held = p.file().lengthInSamples;
    EXPECT_GT(held, 0);
    EXPECT_LT(held, frames);
    ASSERT_EQ(p.ui.told.size(), 3) << p.ui.told.joinIntoString("\n");
    EXPECT_EQ(p.ui.told[2], "The audio file is damaged: the frames after " + juce::String(held) + " ("
                                + juce::String(static_cast<double>(held) / 48000.0, 2)
                                + " s) could not be decoded and are left out.");
}

TEST(LoudnessAudioFile, aFileThatCannotBeLoadedReportsAnErrorAndLeavesWhatWasThere)
{
    struct Row
    {
        const char* what;
        std::function<juce::File(TempFolder&)> make;       // the file to load
        std::function<void(LoudnessAudioFile&)> configure; // set before the load
        const char* status;                                // the status, or its start after "Error: "
    };
    const auto bytes = [](const char* name, juce::MemoryBlock data) {
        return [name, data](TempFolder& t) {
            auto f = t.file(name);
            f.replaceWithData(data.getData(), data.getSize());
            return f;
        };
    };
    juce::MemoryBlock validWav;
    {
        TempFolder t;
        writeAudio(t.file("v.wav"), Format::wav16, 48000.0, {constant(0.1f, 4800)});
        t.file("v.wav").loadFileAsData(validWav);
    }
    juce::MemoryBlock truncatedHeader(validWav.getData(), 20);
    juce::MemoryBlock garbage(4096);
    std::mt19937 random(7);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char>(random() & 0xff);
    juce::MemoryBlock emptyWav;
    {
        TempFolder t;
        writeAudio(t.file("e.wav"), Format::wav16, 48000.0, {std::vector<float>()});
        t.file("e.wav").loadFileAsData(emptyWav);
    }

    // WAV files whose data chunks claim gigabytes that are there, as holes of a sparse file.
    const auto sparse = [](const char* name, std::uint16_t channels, std::uint16_t bits, std::int64_t dataBytes) {
        return [=](TempFolder& t) {
            hostile::Wav spec;
            spec.channels = channels;
            spec.bitsPerSample = bits;
            spec.frames = 16;
            spec.claimedDataBytes = dataBytes;
            const auto header = hostile::wav(spec);
            auto f = t.file(name);
            f.replaceWithData(header.data(), header.size());
            EXPECT_EQ(::truncate(f.getFullPathName().toRawUTF8(), static_cast<off_t>(dataBytes + 64)), 0);
            return f;
        };
    };
    const auto memoryLimit = [](juce::int64 limit) {
        return [limit](LoudnessAudioFile& file) { file.memoryLimitBytes = limit; };
    };
    const auto header = [&bytes](const char* name, const hostile::Bytes& data) {
        return bytes(name, juce::MemoryBlock(data.data(), data.size()));
    };
    hostile::Wav slow;
    slow.sampleRate = 1;
    hostile::Wav sixtyFourBits;
    sixtyFourBits.bitsPerSample = 64;
    const Row rows[] = {
        {"missing file", [](TempFolder& t) { return t.file("missing.wav"); }, {}, LoudnessAudioFile::unreadableStatus},
        {"a FIFO",
         [](TempFolder& t) {
             auto f = t.file("fifo.wav");
             mkfifo(f.getFullPathName().toRawUTF8(), 0600);
             return f;
         },
         {},
         "Error: The audio file is not a regular file."},
        {"a rate of 1 Hz",
         header("slow.wav", hostile::wav(slow)),
         {},
         "Error: The sample rate 1 Hz is outside 16 Hz-2.8224 MHz."},
        {"64-bit integer samples",
         header("sixty-four.wav", hostile::wav(sixtyFourBits)),
         {},
         "Error: The WAV file could not be read: "},
        {"empty file", bytes("empty.wav", {}), {}, LoudnessAudioFile::unreadableStatus},
        {"random bytes", bytes("noise.wav", garbage), {}, LoudnessAudioFile::unreadableStatus},
        {"header cut short", bytes("cut.wav", truncatedHeader), {}, "Error: The WAV file could not be read: "},
        {"no frames", bytes("none.wav", emptyWav), {}, "Error: The audio file has no channels or no length."},
        {"longer than a buffer holds", sparse("long.wav", 1, 8, 0xffffffffLL), {}, "Error: The audio file is too long"},
        {"more memory than a loaded file may use", sparse("big.wav", 2, 16, 100 << 20), memoryLimit(64 << 20),
         "Error: The audio file needs 200 MB of memory, more than the 64 MB a loaded file may use."},
        {"a FLAC without a total whose audio passes the memory limit",
         [](TempFolder& t) {
             auto f = t.file("no total.flac");
             const auto tone = signals::sine(48000.0, 440.0, 0.1, 480000);
             EXPECT_TRUE(writeAudio(f, Format::flac24, 48000.0, {tone, tone}) && testsupport::zeroFlacTotal(f));
             return f;
         },
         // With a file loaded the sentence names the two together (the next test).
         memoryLimit(1 << 20), "Error: The audio file needs more than "},
        {"more memory than there is", sparse("huge.wav", 8, 8, 0xffffffffLL),
         [](LoudnessAudioFile& file) {
             file.memoryLimitBytes = std::numeric_limits<juce::int64>::max();
             file.confirmAboveBytes = std::numeric_limits<juce::int64>::max();
         },
         "Error: Not enough memory to load the audio file."},
    };

    for (const bool withLoadedFile : {false, true})
        for (const auto& row : rows)
        {
            const std::string what = std::string(row.what) + (withLoadedFile ? ", a file loaded before" : "");
            TempFolder temp;
            const auto previous = temp.file("previous.wav");
            ASSERT_TRUE(writeAudio(previous, Format::wav16, 44100.0, {constant(0.2f, 3000), constant(0.1f, 3000)}));
            const auto path = row.make(temp);

            FileProcessor p;
            setUserDisplayParameters(p.engine());
            if (withLoadedFile)
            {
                ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(previous.getFullPathName()))) << what;
            }
            if (row.configure)
                row.configure(p.file());
            p.ui.statuses.clear();

            {
                const ScopedAddressSpaceLimit limit;
                ASSERT_TRUE(limit.active);
                EXPECT_FALSE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName()))) << what;
            }
            ASSERT_FALSE(p.ui.statuses.isEmpty()) << what;
            EXPECT_TRUE(p.ui.statuses[p.ui.statuses.size() - 1].startsWith(row.status))
                << what << ": " << p.ui.statuses.joinIntoString(" | ");

            if (withLoadedFile)
            {
                EXPECT_EQ(p.file().getState(), AudioFileState::ready) << what << ": the loaded file stays";
                EXPECT_EQ(p.file().paths[0], previous.getFullPathName()) << what;
                EXPECT_EQ(p.file().lengthInSamples, 3000) << what;
                EXPECT_EQ(p.engine().getSampleRate(), 44100.0f) << what;
            }
            else
            {
                EXPECT_EQ(p.file().getState(), AudioFileState::none) << what;
                expectUserDisplayParameters(p.engine(), what);
                EXPECT_EQ(p.engine().getSampleRate(), 48000.0f) << what << ": the host's rate";
                // The host's input is used again.
                const auto out = p.block();
                EXPECT_EQ(p.processor.getFaultCount(), 0u) << what;
                juce::ignoreUnused(out);
            }
        }
}

TEST(LoudnessAudioFile, aDroppedPathThatIsNotUtf8IsRefusedAndLeavesTheLoadedFile)
{
    // JUCE makes a string of the bytes the file manager sent, each malformed part replaced by
    // U+FFFD: the path names no file there, and nothing of the loaded one changes.
    const struct
    {
        const char* what;
        const char* name;
    } rows[] = {
        {"stray continuation bytes JUCE reads as \"./\" (its path walk ran past the string)", "x\xae\xaf\xae\xaf.wav"},
        {"an overlong zero (JUCE's copy of it would run past the string)", "a\xc0\x80"
                                                                           "b.wav"},
        {"bytes that are never UTF-8", "a\xff\xfe.wav"},
    };
    for (const auto& row : rows)
    {
        TempFolder temp;
        const auto previous = temp.file("previous.wav");
        ASSERT_TRUE(writeAudio(previous, Format::wav16, 44100.0, {constant(0.2f, 3000)}));
        FileProcessor p;
        ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(previous.getFullPathName()))) << row.what;
        p.ui.statuses.clear();

        const auto dropped = hostileNames::rawString(temp.folder.getFullPathName().toStdString() + "/" + row.name);
        EXPECT_FALSE(p.processor.loadAudioFiles(juce::StringArray(dropped))) << row.what;
        ASSERT_FALSE(p.ui.statuses.isEmpty()) << row.what;
        EXPECT_TRUE(dropped.contains(juce::String::charToString(0xfffd))) << row.what;
        EXPECT_EQ(p.ui.statuses[p.ui.statuses.size() - 1], LoudnessAudioFile::unreadableStatus) << row.what;
        EXPECT_EQ(p.file().getState(), AudioFileState::ready) << row.what << ": the loaded file stays";
        EXPECT_EQ(p.file().paths, juce::StringArray(previous.getFullPathName())) << row.what;
    }
}

TEST(LoudnessAudioFile, anEmptyListAsksForFilesAndACancelledChoiceClosesTheLoadedFile)
{
    struct CancellingUi : PluginInlineFileJobUi
    {
        juce::StringArray chooseFilesToOpen(const juce::String& title, const juce::String& wildcard) override
        {
            askedTitle = title;
            askedWildcard = wildcard;
            return {};
        }
        juce::String askedTitle, askedWildcard;
    };
    TempFolder temp;
    const auto path = temp.file("x.wav");
    ASSERT_TRUE(writeAudio(path, Format::wav16, 48000.0, {constant(0.1f, 2000)}));
    FileProcessor p;
    CancellingUi ui;
    p.processor.setFileJobUi(&ui);
    setUserDisplayParameters(p.engine());
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));

    EXPECT_FALSE(p.processor.loadAudioFiles({}));
    EXPECT_EQ(ui.askedTitle, LoudnessAudioFile::openDialogTitle);
    for (const char* pattern : {"*.wav", "*.aiff", "*.flac", "*.ogg"})
        EXPECT_TRUE(ui.askedWildcard.contains(pattern)) << pattern;
    EXPECT_EQ(p.file().getState(), AudioFileState::none);
    expectUserDisplayParameters(p.engine(), "after the cancelled choice");
    p.processor.setFileJobUi(nullptr);
}

TEST(LoudnessAudioFile, theWindowTitleShowsNamesUpTo75CharactersWholeAndCutsLongerOnesTo72)
{
    const juce::String name75 = juce::String::repeatedString("n", 71) + ".wav";
    const juce::String name76 = juce::String::repeatedString("n", 72) + ".wav";
    struct Row
    {
        juce::String name;
        juce::String title;
    };
    const Row rows[] = {
        {"", "QEL Prismeter"},
        {"a.wav", "a.wav"},
        {name75, name75},
        {name76, juce::String::repeatedString("n", 72) + "..."},
        {name76 + "xyz", juce::String::repeatedString("n", 72) + "..."},
    };
    for (const auto& row : rows)
    {
        const auto title = LoudnessAudioFile::windowTitleFor(row.name);
        EXPECT_EQ(title, row.title) << row.name;
    }

    // A load shows it through the job UI.
    TempFolder temp;
    const auto path = temp.file(name76);
    ASSERT_TRUE(writeAudio(path, Format::wav16, 48000.0, {constant(0.1f, 2000)}));
    FileProcessor p;
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));
    EXPECT_EQ(p.ui.windowTitle.length(), 75);
    EXPECT_TRUE(p.ui.windowTitle.endsWith("..."));
}

//==============================================================================
// Playback


TEST(LoudnessAudioFilePlayback, aFileAtAnotherRateThanTheHostsPlaysAtTheHostsRateWithItsLevelAndPitch)
{
    // One second of a 1 kHz sine at 44.1 kHz on both channels, played by a 48 kHz host.
    const auto sine = signals::sine(44100.0, 1000.0, 0.5, 44100, 0.0, 0.0);
    LoadedFile f(44100.0, 48000.0, {sine, sine});
    ASSERT_TRUE(f.loaded);
    auto& player = f.p.player();
    ASSERT_TRUE(player.isResampling());
    EXPECT_EQ(player.getResampledPosition(22050), 24000);

    std::vector<float> host;
    EXPECT_TRUE(f.run(1, &host) == 0 && std::all_of(host.begin(), host.end(), [](float v) { return v == 0.0f; }))
        << "a loaded file that does not play is silence, not the host's input";

    f.p.processor.playAudioFile();
    std::vector<float> left, right;
    const int played = f.run(200, &left, &right);
    // The engine's output trails the file by its latency; both are converted to 48 kHz.
    const auto expectedFrames = R8brainPositionableAudioSource::toOutputFrames(44100 + f.p.engine().getLatencySamples(),
                                                                               44100.0, 48000.0);
    EXPECT_NEAR(played, std::ceil(static_cast<double>(expectedFrames) / hostBlock), 1.0);
    EXPECT_FALSE(player.isPlaying()) << "stopped at the end";

    // Level and pitch in the middle of the played second.
    const auto latency = static_cast<std::size_t>(
        R8brainPositionableAudioSource::toOutputFrames(f.p.engine().getLatencySamples(), 44100.0, 48000.0));
    const std::size_t from = latency + 12000, to = latency + 36000;
    ASSERT_GT(left.size(), to);
    const float level = rms(left.data() + from, static_cast<int>(to - from));
    EXPECT_NEAR(20.0 * std::log10(level / (0.5 / std::sqrt(2.0))), 0.0, 0.02) << "level in dB against the file's";
    EXPECT_NEAR(zeroCrossings(left, from, to), 1000, 2) << "a 1 kHz sine over 0.5 s at 48 kHz";
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], right[i]) << "frame " << i;
    for (std::size_t i = static_cast<std::size_t>(played) * hostBlock; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f) << "after the end, frame " << i;
}

TEST(LoudnessAudioFilePlayback, theChannelMapFeedsTheOutputLayoutFromTheFilesChannels)
{
    struct Row
    {
        const char* what;
        int fileChannels;
        juce::AudioChannelSet output;
        // Expected output channel from the file's channels at one frame.
        std::function<std::vector<float>(const std::vector<float>&)> expected;
    };
    const Row rows[] = {
        {"mono file, stereo output", 1, juce::AudioChannelSet::stereo(),
         [](const std::vector<float>& in) {
             return std::vector<float>{in[0], in[0]};
         }},
        {"stereo file, mono output", 2, juce::AudioChannelSet::mono(),
         [](const std::vector<float>& in) { return std::vector<float>{(in[0] + in[1]) * 0.5f}; }},
        {"stereo file, stereo output", 2, juce::AudioChannelSet::stereo(),
         [](const std::vector<float>& in) {
             return std::vector<float>{in[0], in[1]};
         }},
    };
    for (const auto& row : rows)
    {
        std::vector<std::vector<float>> content;
        for (int c = 0; c < row.fileChannels; ++c)
            content.push_back(signals::sine(48000.0, 700.0 + 300.0 * c, 0.5 - 0.2 * c, 8000, 0.0, 0.0));
        LoadedFile f(48000.0, 48000.0, content);
        ASSERT_TRUE(f.loaded) << row.what;
        f.p.engine().setHostChannelLayout(row.output);
        auto& player = f.p.player();
        ASSERT_EQ(player.getOutputLayout(), std::optional<juce::AudioChannelSet>(row.output)) << row.what;
        f.p.processor.playAudioFile();

        const int latency = f.p.engine().getLatencySamples();
        const int channels = row.output.size();
        juce::AudioBuffer<float> out(channels, hostBlock);
        std::vector<std::vector<float>> got(static_cast<std::size_t>(channels));
        for (int b = 0; b < 10; ++b)
        {
            f.p.file().renderPlaybackBlock(player, out, true);
            for (int c = 0; c < channels; ++c)
                got[static_cast<std::size_t>(c)].insert(got[static_cast<std::size_t>(c)].end(), out.getReadPointer(c),
                                                        out.getReadPointer(c) + hostBlock);
        }
        for (int i = latency; i < 10 * hostBlock; ++i)
        {
            std::vector<float> frame;
            for (const auto& channel : f.content)
                frame.push_back(channel[static_cast<std::size_t>(i - latency)]);
            const auto expected = row.expected(frame);
            for (int c = 0; c < channels; ++c)
                ASSERT_NEAR(got[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)],
                            expected[static_cast<std::size_t>(c)], 1.0e-6f)
                    << row.what << ", channel " << c << ", frame " << i;
        }
    }
}

// A file whose channels carry no loudspeaker roles (here WAVs whose speaker mask is 0) matched no
// channel of a stereo output and played silent; its first two channels play on left and right.
TEST(LoudnessAudioFilePlayback, aFileWhoseChannelsHaveNoRolesPlaysItsFirstChannelsOnAStereoOutput)
{
    constexpr int frames = 3000;
    for (const int channels : {3, 9})
    {
        const std::string what = std::to_string(channels) + " channels, speaker mask 0";
        // Each channel its own level, with a ramp: a channel in the wrong place or a frame out of
        // order is found.
        const auto sampleOf = [](int channel, int frame) { return 2000 * (channel + 1) + frame % 700; };
        hostile::Bytes samples;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                hostile::putLittle(samples, static_cast<std::uint16_t>(sampleOf(c, i)), 2);
        TempFolder temp;
        const auto path = temp.file("no roles.wav");
        hostile::Wav spec;
        spec.channels = static_cast<std::uint16_t>(channels);
        spec.extensible = true;
        spec.channelMask = 0;
        spec.frames = frames;
        spec.samples = samples;
        const auto bytes = hostile::wav(spec);
        ASSERT_TRUE(path.replaceWithData(bytes.data(), bytes.size())) << what;

        FileProcessor p;
        ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName()))) << what;
        ASSERT_EQ(p.file().numChannels, channels) << what;
        EXPECT_TRUE(p.file().layout.has_value() && p.file().layout->isDiscreteLayout()) << what;
        p.engine().setBool(B::playbackLoop, false, false);
        const int delay = p.engine().getReportedLatency();
        p.processor.playAudioFile();

        std::vector<std::vector<float>> out(2);
        for (int b = 0; b < (frames + delay) / hostBlock + 2; ++b)
        {
            const auto buffer = p.block();
            for (int c = 0; c < 2; ++c)
                out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(),
                                                        buffer.getReadPointer(c), buffer.getReadPointer(c) + hostBlock);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i + delay)],
                          static_cast<float>(sampleOf(c, i)) / 32768.0f)
                    << what << ", output channel " << c << ", file frame " << i;
    }
}

TEST(LoudnessAudioFilePlayback, fadesLast7200FramesAt48kHzAroundStartsStopsAndSeeks)
{
    EXPECT_EQ(LoudnessAudioFilePlaybackState::fadeLengthFor(48000.0), 7200);
    EXPECT_EQ(LoudnessAudioFilePlaybackState::fadeLengthFor(44100.0), 6615);

    // The samples straight from the file (no engine delay): the gain is the output over 0.5.
    LoadedFile f(48000.0, 48000.0, {constant(0.5f, 4 * 48000)});
    ASSERT_TRUE(f.loaded);
    auto& file = f.p.file();
    auto& player = f.p.player();
    file.directRead = true;
    file.fadesEnabled = true;

    // A start fades in over 7200 frames: full gain after 15 blocks of 512, not after 14.
    f.p.processor.playAudioFile();
    EXPECT_EQ(player.getState(), AudioFadeState::fadingIn);
    std::vector<float> out;
    f.run(14, &out);
    EXPECT_EQ(player.getState(), AudioFadeState::fadingIn) << "after 14 blocks";
    f.run(1, &out);
    EXPECT_EQ(player.getState(), AudioFadeState::steady) << "after 15 blocks";
    for (int i : {0, 1, 3600, 7199})
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], 0.5f * static_cast<float>(i) / 7200.0f, 1.0e-6f)
            << "fade-in frame " << i;
    for (std::size_t i = 7200; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.5f) << "full gain, frame " << i;

    // A seek while playing fades out, then moves and fades in again.
    const int before = player.readPosition.load();
    f.p.processor.seekAudioFile(20000);
    EXPECT_EQ(player.getState(), AudioFadeState::fadingOut);
    EXPECT_EQ(player.getCurrentPosition(), 19968) << "rounded down to whole hops of 512";
    out.clear();
    f.run(15, &out);
    EXPECT_EQ(player.readPosition.load(), before + 15 * hostBlock) << "no move during the fade-out";
    EXPECT_EQ(player.getState(), AudioFadeState::fadingIn);
    for (int i : {0, 3600, 7167})
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], 0.5f * (1.0f - static_cast<float>(i) / 7200.0f), 1.0e-6f)
            << "fade-out frame " << i;
    // The block in which the fade-out ends is silent as a whole.
    for (std::size_t i = 14 * hostBlock; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "after the fade-out, frame " << i;
    f.run(1);
    EXPECT_EQ(player.readPosition.load(), 19968 + hostBlock) << "moved once the fade-out ended";

    // A stop fades out while the audio thread keeps running, then leaves silence.
    f.run(15);
    ASSERT_EQ(player.getState(), AudioFadeState::steady);
    auto stopped = std::async(std::launch::async, [&] { f.p.processor.stopAudioFile(); });
    out.clear();
    while (stopped.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    {
        f.run(1, &out);
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // paced like an audio thread
    }
    stopped.get();
    EXPECT_FALSE(player.isPlaying());
    const auto firstDown = std::find_if(out.begin(), out.end(), [](float v) { return v < 0.5f; });
    ASSERT_NE(firstDown, out.end());
    const auto start = static_cast<std::size_t>(firstDown - out.begin());
    ASSERT_GE(out.size(), start + 7200 + hostBlock) << "the fade-out ran within the 150 ms stop";
    EXPECT_NEAR(out[start + 3600], 0.25f, 0.5f / 512.0f)
        << "fade-out from frame " << start << " of " << out.size() << ": " << out[start] << " " << out[start + 1] << " "
        << out[start + 512];
    for (std::size_t i = start + 7200; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "silent after the fade-out, frame " << i - start;
}

TEST(LoudnessAudioFilePlayback, theEndOfTheFileLoopsToFrameZeroOrStopsWithTheNextStartAtZero)
{
    for (const bool loop : {true, false})
    {
        const std::string what = loop ? "loop on" : "loop off";
        LoadedFile f(48000.0, 48000.0, {constant(0.3f, 3000)});
        ASSERT_TRUE(f.loaded) << what;
        auto& player = f.p.player();
        f.p.engine().setBool(B::playbackLoop, loop, false);
        f.p.processor.playAudioFile();
        const juce::int64 total = player.getTotalLength();
        EXPECT_EQ(total, 3000 + f.p.engine().getLatencySamples()) << what;

        const int blocksToEnd = static_cast<int>((total + hostBlock - 1) / hostBlock);
        f.run(blocksToEnd);
        EXPECT_EQ(player.readPosition.load(), blocksToEnd * hostBlock) << what;
        if (loop)
        {
            EXPECT_TRUE(player.isPlaying()) << what;
            EXPECT_EQ(player.getCurrentPosition(), 0) << what << ": the next block starts at 0";
            f.run(1);
            EXPECT_EQ(player.readPosition.load(), hostBlock) << what;
            EXPECT_TRUE(player.isPlaying()) << what;
        }
        else
        {
            EXPECT_FALSE(player.isPlaying()) << what;
            std::vector<float> out;
            f.run(2, &out);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; })) << what;
            EXPECT_EQ(player.getCurrentPosition(), 0) << what;
            f.p.processor.playAudioFile();
            f.run(1);
            EXPECT_EQ(player.readPosition.load(), hostBlock) << what << ": the restart began at 0";
        }
    }
}

// The player plays until the last file frame has come out of the engine: the delay the engine
// applies after the file's length, no more. With "Delay Compensation" off that delay is none, and
// a length that still added the latency played a hop of silence after the file.
TEST(LoudnessAudioFilePlayback, playsTheFileDelayedByTheAppliedDelayAndEndsWithItsLastFrame)
{
    constexpr int frames = 3000;
    std::vector<float> ramp(frames);
    for (int i = 0; i < frames; ++i)
        ramp[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i + 1) / frames;
    for (const bool delayCompensation : {true, false})
    {
        const std::string what = delayCompensation ? "delay compensation on" : "delay compensation off";
        LoadedFile f(48000.0, 48000.0, {ramp});
        ASSERT_TRUE(f.loaded) << what;
        f.p.engine().setBool(B::delayCompensation, delayCompensation, false);
        f.p.engine().setBool(B::playbackLoop, false, false);
        const int delay = f.p.engine().getReportedLatency();
        ASSERT_EQ(delay == 0, !delayCompensation) << what;
        f.p.processor.playAudioFile();
        EXPECT_EQ(f.p.player().getTotalLength(), frames + delay) << what;

        std::vector<float> out;
        const int played = f.run(20, &out);
        EXPECT_EQ(played, (frames + delay + hostBlock - 1) / hostBlock) << what;
        ASSERT_GE(out.size(), static_cast<std::size_t>(frames + delay)) << what;
        for (int i = 0; i < static_cast<int>(out.size()); ++i)
        {
            const int source = i - delay;
            const float expected = source >= 0 && source < frames ? ramp[static_cast<std::size_t>(source)] : 0.0f;
            ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << what << ", frame " << i;
        }
    }
}

//==============================================================================
// Export

// With "Delay Compensation" off the engine passes its input undelayed: an export that still cut
// the latency from the front lost the file's first hop and ended in as much silence.
TEST(LoudnessAudioFileExport, anExportedFileLoadsBackAsTheSourceAndNothingElseIsLeftBehind)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> amplitude(-0.9f, 0.9f);
    std::vector<std::vector<float>> content(2, std::vector<float>(3001));
    for (auto& channel : content)
        for (auto& v : channel)
            v = amplitude(random);
    for (const bool delayCompensation : {true, false})
    {
        const std::string what = delayCompensation ? "delay compensation on" : "delay compensation off";
        LoadedFile f(44100.0, 48000.0, content);
        ASSERT_TRUE(f.loaded) << what;
        f.p.engine().setBool(B::delayCompensation, delayCompensation, false);
        ASSERT_EQ(f.p.engine().getReportedLatency() == 0, !delayCompensation) << what;
        f.p.processor.playAudioFile();
        f.run(3);

        const auto exported = f.temp.file("song-optimized.wav");
        juce::String error;
        ASSERT_TRUE(f.p.processor.exportAudioFile(exported, error)) << what << ": " << error;
        EXPECT_TRUE(error.isEmpty()) << what;
        EXPECT_EQ(f.p.file().getState(), AudioFileState::ready) << what;
        EXPECT_FALSE(f.p.player().isPlaying()) << what;
        EXPECT_EQ(f.p.ui.lastTitle, LoudnessAudioFile::savingTitle) << what;
        EXPECT_TRUE(f.p.player().isResampling()) << what << ": the player is started for the host again";

        const auto files = f.temp.folder.findChildFiles(juce::File::findFiles, false, "*",
                                                        juce::File::FollowSymlinks::no);
        EXPECT_EQ(files.size(), 2) << what << ": the loaded file and the export, no temporary file";

        FileProcessor second;
        ASSERT_TRUE(second.processor.loadAudioFiles(juce::StringArray(exported.getFullPathName()))) << what;
        const auto& back = second.file();
        EXPECT_EQ(back.sampleRate, 44100.0) << what;
        ASSERT_EQ(back.lengthInSamples, 3001) << what;
        ASSERT_EQ(back.numChannels, 2) << what;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 3001; ++i)
                ASSERT_NEAR(back.samples.getSample(c, i),
                            content[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)], 1.0e-6f)
                    << what << ", channel " << c << ", frame " << i;
    }
}

TEST(LoudnessAudioFileExport, aFailedOrCancelledExportReportsItAndLeavesNoFileUnderTheName)
{
    struct CancellingUi : PluginFileJobUi, PluginFileJobProgress
    {
        bool runJob(const juce::String&, const Job& job) override { return job(*this); }
        juce::StringArray chooseFilesToOpen(const juce::String&, const juce::String&) override { return {}; }
        void setWindowTitle(const juce::String&) override {}
        bool hasWindow() const override { return true; }
        void setStatusMessage(const juce::String&) override {}
        void setProgress(double) override {}
        bool threadShouldExit() const override { return true; }
    };
    struct Row
    {
        const char* what;
        std::function<juce::File(LoadedFile&)> destination;
        bool cancel;
    };
    const Row rows[] = {
        {"over the loaded file", [](LoadedFile& f) { return f.path; }, false},
        {"into a missing folder", [](LoadedFile& f) { return f.temp.file("missing").getChildFile("out.wav"); }, false},
        {"cancelled", [](LoadedFile& f) { return f.temp.file("out.wav"); }, true},
    };
    for (const auto& row : rows)
    {
        LoadedFile f(48000.0, 48000.0, {constant(0.25f, 4000)});
        ASSERT_TRUE(f.loaded) << row.what;
        juce::MemoryBlock before;
        f.path.loadFileAsData(before);
        CancellingUi cancelling;
        if (row.cancel)
            f.p.processor.setFileJobUi(&cancelling);
        const auto destination = row.destination(f);
        juce::String error;
        EXPECT_EQ(f.p.processor.exportAudioFile(destination, error).getKind(),
                  row.cancel ? LoudnessExportResult::Kind::cancelled : LoudnessExportResult::Kind::failed)
            << row.what;
        EXPECT_TRUE(error.isNotEmpty()) << row.what;
        f.p.processor.setFileJobUi(&f.p.ui);

        juce::MemoryBlock after;
        f.path.loadFileAsData(after);
        EXPECT_EQ(before, after) << row.what << ": the loaded file is untouched";
        if (destination != f.path)
        {
            EXPECT_FALSE(destination.exists()) << row.what;
        }
        const auto files = f.temp.folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*",
                                                        juce::File::FollowSymlinks::no);
        EXPECT_EQ(files.size(), 1) << row.what << ": only the loaded file";
        EXPECT_EQ(f.p.file().getState(), AudioFileState::ready) << row.what;
    }
}

TEST(LoudnessAudioFileExport, exportNamesComeFromThePatternAndStayInsideTheFolder)
{
    struct Row
    {
        const char* pattern;
        const char* input;
        const char* name;
    };
    const Row rows[] = {
        {"%filename%-optimized", "/music/set/song.flac", "song-optimized.wav"},
        {"%filename%", "/music/no-extension", "no-extension.wav"},
        {"%filename%", "/music/two.dots.wav", "two.dots.wav"},
        {"../%filename%", "/music/song.wav", "_song.wav"},
        {"sub/%filename%", "/music/song.wav", "sub_song.wav"},
        {"..\\..\\%filename%", "/music/song.wav", "__song.wav"},
        {"%filename%", "/music/....wav", "export.wav"},
        {"", "/music/song.wav", "export.wav"},
        {"%FILENAME%", "/music/song.wav", "%FILENAME%.wav"},
        {".%filename%", "/music/song.wav", "song.wav"},
        {"%filename%-optimized", "/music/take 1.flac", "take 1-optimized.wav"},
        {"%filename%-%filename%", "/music/take.flac", "take-take.wav"},
        {"%filename%-optimized", "/music/take", "take-optimized.wav"},
        {"%filename%-optimized", "/music/mix.2/take", "take-optimized.wav"},
        {"mix", "/music/take.flac", "mix.wav"},
        {"~%filename%", "/music/song.wav", "song.wav"},
        {"~/%filename%", "/music/song.wav", "_song.wav"},
        {"~root", "/music/song.wav", "root.wav"},
    };
    const juce::File folder("/tmp/exports");
    for (const auto& row : rows)
    {
        EXPECT_EQ(LoudnessAudioFile::exportFileName(row.pattern, row.input), row.name)
            << row.pattern << " " << row.input;
        // The file a batch writes is that name directly inside its folder, whatever the pattern.
        const juce::File output = LoudnessAudioFile::exportFileIn(folder, row.pattern, row.input);
        EXPECT_EQ(output.getParentDirectory(), folder) << row.pattern;
        EXPECT_EQ(output.getFileName(), row.name) << row.pattern;
    }
}

//==============================================================================
// Bad samples

TEST(LoudnessAudioFile, nonFiniteSamplesInAFileReachNeitherTheSpectraNorTheReadoutsAsNaN)
{
    auto content = signals::sine(48000.0, 1000.0, 0.5, 48000, 0.0, 0.0);
    for (int i = 10000; i < 10100; ++i)
        content[static_cast<std::size_t>(i)] = std::numeric_limits<float>::quiet_NaN();
    content[20000] = std::numeric_limits<float>::infinity();
    content[20001] = -std::numeric_limits<float>::infinity();
    LoadedFile f(48000.0, 48000.0, {content, content});
    ASSERT_TRUE(f.loaded);

    const auto check = [&](const char* when) {
        const int notNumbers = f.p.engine().readHistory([](const LoudnessHistory& history) {
            int count = 0;
            const int bins = history.getSpectrumFft(0, 0, false)->getBinCount();
            for (int c = 0; c < 2; ++c)
            {
                const float* sum = history.getSpectrumSum(c, 0, false);
                const float* peak = history.getSpectrumPeak(c, 0, false);
                for (int k = 0; k < bins; ++k)
                    count += (std::isnan(sum[k]) ? 1 : 0) + (std::isnan(peak[k]) ? 1 : 0);
            }
            return count;
        });
        EXPECT_EQ(notNumbers, 0) << when;
    };
    check("after loading");
    f.p.processor.playAudioFile();
    std::vector<float> out;
    f.run(60, &out);
    const auto readouts = f.p.engine().getReadouts();
    EXPECT_FALSE(std::isnan(readouts.outputPeakDb));
    EXPECT_FALSE(std::isnan(readouts.outputPeakHoldDb));
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_FALSE(std::isnan(out[i])) << "output frame " << i;
}

namespace
{
struct RecordingProgress : PluginFileJobProgress
{
    bool hasWindow() const override { return true; }
    void setStatusMessage(const juce::String& message) override { status = message; }
    void setProgress(double) override {}
    bool threadShouldExit() const override { return false; }
    juce::String status;
};
} // namespace

// The question dialog runs its action only when the user confirms, returns the action's result,
// and leaves its status on the progress box whatever the answer.
TEST(LoudnessAudioFile, theWarningDialogRunsItsActionOnlyWhenConfirmed)
{
    const struct
    {
        const char* what;
        const char* confirm;
        const char* cancel;
        bool userConfirms;
        bool actionResult;
        bool expected;
        bool actionRuns;
        int buttons;
    } rows[] = {
        {"confirmed, the action succeeds", "Overwrite", "Cancel", true, true, true, true, 2},
        {"confirmed, the action fails", "Overwrite", "Cancel", true, false, false, true, 2},
        {"cancelled", "Overwrite", "Cancel", false, true, false, false, 2},
        {"only a cancel button", nullptr, "Close", true, true, false, false, 1},
    };
    for (const auto& row : rows)
    {
        AnsweringUi ui;
        ui.userConfirms = row.userConfirms;
        RecordingProgress progress;
        int calls = 0;
        const bool result = LoudnessAudioFile::showWarningDialog(ui, progress, "checking file ...", "Warning",
                                                                 "Replace it?", row.confirm, row.cancel, [&] {
                                                                     ++calls;
                                                                     return row.actionResult;
                                                                 });
        EXPECT_EQ(result, row.expected) << row.what;
        EXPECT_EQ(calls, row.actionRuns ? 1 : 0) << row.what;
        EXPECT_EQ(ui.asked, juce::StringArray("Warning: Replace it?")) << row.what;
        EXPECT_EQ(ui.buttons, row.buttons) << row.what;
        EXPECT_EQ(progress.status, "checking file ...") << row.what;
    }

    // Without a window nobody answers: false, and the action never runs.
    PluginInlineFileJobUi inlineUi;
    RecordingProgress progress;
    bool called = false;
    EXPECT_FALSE(LoudnessAudioFile::showWarningDialog(inlineUi, progress, "s", "t", "m", "OK", "Cancel", [&] {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);

    // From another thread the question is asked on the message thread while the caller waits.
    AnsweringUi ui;
    ui.userConfirms = true;
    std::thread::id actionThread;
    auto answer = std::async(std::launch::async, [&] {
        return LoudnessAudioFile::showWarningDialog(ui, progress, "s", "t", "m", "OK", nullptr, [&] {
            actionThread = std::this_thread::get_id();
            return true;
        });
    });
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(actionThread, std::this_thread::get_id()) << "the action runs on the message thread";
}

// A load reads the new file while the loaded one stays (a refusal keeps it), so for a while both
// are held: the memory limit and the large-file question judge the two together. Files of 4 MB
// each, against a limit or a question at 6 MB: alone each passes, together they do not.
TEST(LoudnessAudioFile, theMemoryLimitAndTheQuestionCountTheLoadedFileBesideTheNewOne)
{
    constexpr juce::int64 mebibyte = 1 << 20;
    constexpr int frames = 524288; // 4 MB in stereo floats, whole hops
    TempFolder temp;
    const auto previous = temp.file("previous.wav");
    const auto wav = temp.file("next.wav");
    const auto flacWithoutTotal = temp.file("next.flac");
    const auto tone = [](double frequency) { return signals::sine(48000.0, frequency, 0.1, frames); };
    ASSERT_TRUE(writeAudio(previous, Format::wav16, 48000.0, {tone(330.0), tone(330.0)}));
    ASSERT_TRUE(writeAudio(wav, Format::wav16, 48000.0, {tone(440.0), tone(550.0)}));
    ASSERT_TRUE(writeAudio(flacWithoutTotal, Format::flac24, 48000.0, {tone(440.0), tone(550.0)})
                && testsupport::zeroFlacTotal(flacWithoutTotal));
    const juce::String together = " of memory, and the loaded file holds 4 MB until it is replaced: together more "
                                  "than the 6 MB loaded audio may use. Close the loaded file to load this one.";
    struct Row
    {
        const char* what;
        juce::File path;
        bool limit;            // a memory limit at 6 MB, else a question above 6 MB
        juce::String refusal;  // the status that refuses it with a file loaded
        juce::String question; // how the question begins with a file loaded
    };
    const Row rows[] = {
        {"WAV, limit", wav, true, "Error: The audio file needs 4 MB" + together, {}},
        {"FLAC without a total, limit",
         flacWithoutTotal,
         true,
         "Error: The audio file needs more than 2 MB" + together,
         {}},
        {"WAV, question",
         wav,
         false,
         {},
         "Loading this audio file takes 4 MB of memory (8 MB with the loaded file, until it is replaced): it holds "
         "10 seconds of audio"},
        // Asked when the audio passes the 2 MB left beside the loaded file.
        {"FLAC without a total, question",
         flacWithoutTotal,
         false,
         {},
         "Loading this audio file takes more than 2 MB of memory (more than 6 MB with the loaded file, until it is "
         "replaced): it holds more than 5 seconds of audio"},
    };
    for (const bool withLoadedFile : {true, false})
        for (const auto& row : rows)
        {
            const std::string what = std::string(row.what) + (withLoadedFile ? ", a file loaded" : ", none loaded");
            FileProcessor p;
            AnsweringUi ui;
            p.processor.setFileJobUi(&ui);
            if (withLoadedFile)
            {
                ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(previous.getFullPathName()))) << what;
                ASSERT_EQ(p.file().sampleBytes(), 4 * mebibyte) << what;
            }
            (row.limit ? p.file().memoryLimitBytes : p.file().confirmAboveBytes) = 6 * mebibyte;
            ui.statuses.clear();

            const bool loaded = p.processor.loadAudioFiles(juce::StringArray(row.path.getFullPathName()));
            EXPECT_EQ(loaded, !withLoadedFile) << what << ": " << ui.statuses.joinIntoString(" | ");
            if (!withLoadedFile)
            {
                EXPECT_TRUE(ui.asked.isEmpty()) << what << ": " << ui.asked.joinIntoString(" | ");
                EXPECT_EQ(p.file().lengthInSamples, frames) << what;
                p.processor.setFileJobUi(&p.ui);
                continue;
            }
            if (row.limit)
            {
                ASSERT_FALSE(ui.statuses.isEmpty()) << what;
                EXPECT_EQ(ui.statuses[ui.statuses.size() - 1], row.refusal) << what;
                EXPECT_TRUE(ui.asked.isEmpty()) << what;
            }
            else
            {
                ASSERT_EQ(ui.asked.size(), 1) << what;
                EXPECT_TRUE(
                    ui.asked[0].startsWith(juce::String(LoudnessAudioFile::largeFileTitle) + ": " + row.question))
                    << what << ": " << ui.asked[0];
            }
            EXPECT_EQ(p.file().getState(), AudioFileState::ready) << what << ": the loaded file stays";
            EXPECT_EQ(p.file().paths, juce::StringArray(previous.getFullPathName())) << what;
            EXPECT_NEAR(p.file().samples.getSample(0, 100), tone(330.0)[100], 1e-4f) << what;
            p.processor.setFileJobUi(&p.ui);
        }
}

// A few kilobytes of compressed audio can hold hours (a FLAC of silence packs thousands of
// frames into a byte, and one that states no total says nothing of its length). The player asks
// before a file's samples take more than its limit of memory, naming the length: a file of known
// length before anything changes, a FLAC when its decoded audio passes the limit (behind the
// progress box, never inside the open), with the total its header declares or, without one, the
// audio decoded so far. Declining leaves a loaded file loaded and says why nothing loaded;
// confirming loads the file whole.
TEST(LoudnessAudioFile, aFileBeyondTheMemoryLimitIsLoadedOnlyWhenTheUserSaysSo)
{
    TempFolder temp;
    const auto previous = temp.file("previous.wav");
    ASSERT_TRUE(writeAudio(previous, Format::wav16, 48000.0, {constant(0.2f, 3000)}));
    const auto wav = temp.file("long.wav");
    const auto flac = temp.file("long.flac");
    const auto flacWithoutTotal = temp.file("no total.flac");
    const std::vector<std::vector<float>> content{signals::sine(48000.0, 440.0, 0.1, 480000),
                                                  signals::sine(48000.0, 550.0, 0.1, 480000)};
    ASSERT_TRUE(writeAudio(wav, Format::wav16, 48000.0, content));
    ASSERT_TRUE(writeAudio(flac, Format::flac24, 48000.0, content));
    ASSERT_TRUE(flac.copyFileTo(flacWithoutTotal));
    ASSERT_TRUE(testsupport::zeroFlacTotal(flacWithoutTotal));
    struct Row
    {
        const char* what;
        juce::File path;
        bool userConfirms;
        const char* question;  // how the question begins
        const char* notLoaded; // the reason a declined load leaves
    };
    // 1 MB holds 131,072 stereo frames, 3,072 of them the file loaded before (mono): the FLAC
    // without a total asks once more than 2 seconds of it are decoded, naming the two together.
    const char* withLoaded = "Loading this audio file takes more than 1016 kB of memory (more than 1 MB with the "
                             "loaded file, until it is replaced): it holds more than 2 seconds of audio";
    const Row rows[] = {
        {"WAV, declined", wav, false, "Loading this audio file takes 4 MB of memory: it holds 10 seconds of audio",
         "Not loaded: the audio file takes 4 MB of memory, and loading it was not confirmed."},
        {"WAV, confirmed", wav, true, "Loading this audio file takes 4 MB of memory: it holds 10 seconds of audio", ""},
        {"FLAC, declined", flac, false, "Loading this audio file takes 4 MB of memory: it holds 10 seconds of audio",
         "Not loaded: the audio file takes 4 MB of memory, and loading it was not confirmed."},
        {"FLAC, confirmed", flac, true, "Loading this audio file takes 4 MB of memory: it holds 10 seconds of audio",
         ""},
        {"FLAC without a total, declined", flacWithoutTotal, false, withLoaded,
         "Not loaded: the audio file takes more than 1016 kB of memory, and loading it was not confirmed."},
        {"FLAC without a total, confirmed", flacWithoutTotal, true, withLoaded, ""},
    };
    for (const auto& row : rows)
    {
        FileProcessor p;
        AnsweringUi ui;
        ui.userConfirms = row.userConfirms;
        p.processor.setFileJobUi(&ui);
        ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(previous.getFullPathName()))) << row.what;
        p.file().confirmAboveBytes = 1 << 20;
        ui.asked.clear();

        const bool loaded = p.processor.loadAudioFiles(juce::StringArray(row.path.getFullPathName()));
        EXPECT_EQ(loaded, row.userConfirms) << row.what;
        ASSERT_EQ(ui.asked.size(), 1) << row.what;
        EXPECT_TRUE(ui.asked[0].startsWith(juce::String(LoudnessAudioFile::largeFileTitle) + ": " + row.question))
            << row.what << ": " << ui.asked[0];
        EXPECT_TRUE(ui.asked[0].endsWith("(48.0 kHz, 2 channels). Load it anyway?")) << row.what << ": " << ui.asked[0];
        if (row.userConfirms)
        {
            EXPECT_EQ(p.file().lengthInSamples, 480000) << row.what;
            EXPECT_EQ(p.file().getState(), AudioFileState::ready) << row.what;
        }
        else
        {
            EXPECT_EQ(p.file().lengthInSamples, 3000) << row.what << ": the loaded file stays";
            EXPECT_EQ(p.file().paths, juce::StringArray(previous.getFullPathName())) << row.what;
            EXPECT_EQ(p.file().getState(), AudioFileState::ready) << row.what;
            EXPECT_EQ(p.file().getLastStatus(), row.notLoaded) << row.what;
        }
        for (const auto& status : ui.statuses)
            EXPECT_FALSE(status.startsWith("Error")) << row.what << ": " << status;
        p.processor.setFileJobUi(&p.ui);
    }
}
