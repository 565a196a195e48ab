#include <gtest/gtest.h>

#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/LoudnessTestAccess.h"
#include "support/UniqueFolder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <random>
#include <thread>
#include <vector>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
constexpr int audioBlockSize = 256;

// Ends the process when the guarded work has not finished in time: a deadlock fails the run with
// a message instead of hanging it until ctest's timeout.
class Watchdog
{
public:
    Watchdog(std::chrono::seconds limit, const char* what)
        : thread([this, limit, what] {
              std::unique_lock lock(mutex);
              if (!finishedCondition.wait_for(lock, limit, [this] { return finished; }))
              {
                  std::fprintf(stderr, "watchdog: %s has not finished after %lld s: deadlock\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {}

    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        finishedCondition.notify_all();
        thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable finishedCondition;
    bool finished = false;
    std::thread thread; // last: starts once the members above exist
};

struct CountingParamsListener : PluginParamsListener
{
    void floatParamChanged(int, float, float, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void intParamChanged(int, int, int, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void boolParamChanged(int, bool, bool, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void paramsReset() override { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> calls{0};
};

struct CountingEngineListener : LoudnessListener
{
    void aboutToReset(bool, bool, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void resetFinished(bool, bool, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void latencyChanged(int) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void prepared(int, int, bool, double) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void playbackStateChanged(int, int) override { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> calls{0};
};

juce::AudioBuffer<float> makeNoiseBlock(std::uint32_t seed)
{
    juce::AudioBuffer<float> buffer(4, audioBlockSize);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < audioBlockSize; ++i)
            buffer.setSample(c, i, sample(random));
    return buffer;
}
} // namespace

// Three threads a host runs at once: one adds and removes store and engine listeners (editors
// opening and closing), one automates random host parameters between blocks (the audio thread's
// process call), and the message thread restores and saves the state. Every lock these roads take
// must come in one order; a cycle ends in a deadlock the watchdog turns into a failure.
TEST(LoudnessProcessorConcurrency, ListenerChurnAutomationAndStateRestoresFinish)
{
    constexpr int listenerRounds = 3000;
    constexpr int automationSteps = 3000;

    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    processor.prepareToPlay(48000.0, audioBlockSize);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    auto& engine = processor.getEngine();
    const auto parameters = processor.getParameters();
    ASSERT_FALSE(parameters.isEmpty());

    Watchdog watchdog(std::chrono::seconds(600), "listener churn, automation and state restores");
    std::atomic<int> running{2};
    CountingParamsListener storeListener;
    CountingEngineListener engineListener;

    std::thread churn([&] {
        for (int i = 0; i < listenerRounds; ++i)
        {
            engine.PluginParams::addListener(&storeListener);
            engine.addLoudnessListener(&engineListener);
            std::this_thread::yield();
            engine.removeLoudnessListener(&engineListener);
            engine.PluginParams::removeListener(&storeListener);
        }
        running.fetch_sub(1);
    });

    std::thread automation([&] {
        std::mt19937 random(20261214);
        std::uniform_int_distribution<int> pick(0, parameters.size() - 1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        auto block = makeNoiseBlock(7);
        juce::MidiBuffer midi;
        for (int step = 0; step < automationSteps; ++step)
        {
            parameters[pick(random)]->setValueNotifyingHost(value(random));
            if (step % 4 == 0)
                processor.processBlock(block, midi);
        }
        running.fetch_sub(1);
    });

    int restores = 0;
    while (running.load() > 0 || restores == 0)
    {
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        if (++restores % 8 == 0)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
        }
    }
    churn.join();
    automation.join();

    EXPECT_GT(restores, 0);
    EXPECT_FALSE(engine.PluginParams::getHostMirror() == nullptr);
    // The processor is still whole: a restore and a block after the storm behave.
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    auto block = makeNoiseBlock(9);
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
    EXPECT_EQ(processor.getFaultCount(), 0u);
}

//==============================================================================
// Inside a VST3 host the plug-in is built, prepared and destroyed on the host's thread, not on
// JUCE's message thread, and automation arrives on the audio thread inside the process call.
namespace
{
// Runs fn on a thread of its own, as a host's thread would, and waits for it.
template <typename Fn>
void onHostThread(Fn&& fn)
{
    std::thread host(std::forward<Fn>(fn));
    host.join();
}

// The threads on which the engine carried out heavy reactions.
struct ReactionThreads
{
    void record()
    {
        std::lock_guard lock(mutex);
        ids.insert(std::this_thread::get_id());
    }
    std::set<std::thread::id> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(ids, {});
    }
    std::mutex mutex;
    std::set<std::thread::id> ids;
};

// The engine's mutexes held by the test's message thread, as a long rebuild would hold them: a
// block path or a reaction that waited for one of them would not come back while they are held.
struct HeldEngineLocks
{
    explicit HeldEngineLocks(Loudness& engine)
        : process(LoudnessTestAccess::processMutex(engine)), analysis(LoudnessTestAccess::analysisMutex(engine)),
          history(LoudnessTestAccess::historyMutex(engine)), snapshot(LoudnessTestAccess::snapshotMutex(engine))
    {}
    void release()
    {
        snapshot.unlock();
        history.unlock();
        analysis.unlock();
        process.unlock();
    }
    std::unique_lock<std::mutex> process, analysis, history, snapshot;
};

// Lets the message loop run until the engine has nothing pending (at most about ten seconds).
bool runMessageLoopUntilIdle(const Loudness& engine)
{
    for (int i = 0; i < 200 && engine.hasDeferredWork(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return !engine.hasDeferredWork();
}

struct HeavyParameter
{
    const char* key; // a host parameter's id, or the key of a parameter only the store has
    PluginHostParamKind kind;
    int index;
    // Written to the store (a bool is toggled) when there is no host parameter, or when its host
    // parameter never writes the store (latency parameters stay with the state and the editor).
    float storeValue;
};

bool reachesStoreFromHost(const Loudness& engine, const HeavyParameter& row)
{
    switch (row.kind)
    {
        case PluginHostParamKind::Float: return !engine.isLatencyDeferredParamFloat(row.index);
        case PluginHostParamKind::Int: return !engine.isLatencyDeferredParamInt(row.index);
        case PluginHostParamKind::Bool: return !engine.isLatencyDeferredParamBool(row.index);
    }
    return false;
}

juce::AudioProcessorParameter* findHostParameter(LoudnessAudioProcessor& processor, const char* key)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
            withId != nullptr && withId->getParameterID() == key)
            return parameter;
    return nullptr;
}
} // namespace

// Every parameter whose reaction rebuilds something (the preparation, the history and its
// windows, the snapshots, the distribution ranges, the look and feel), changed on the audio
// thread of a processor that a host built off the message thread: the blocks keep coming while
// the message thread holds every engine mutex, the reaction waits, and the message thread
// carries it out.
TEST(LoudnessProcessorThreading, HeavyReactionsFromTheAudioThreadRunOnTheMessageThread)
{
    constexpr auto kFloat = PluginHostParamKind::Float;
    constexpr auto kInt = PluginHostParamKind::Int;
    constexpr auto kBool = PluginHostParamKind::Bool;
    const HeavyParameter heavy[] = {
        {"blockSize", kFloat, F::blockSize, 1000.0f},
        {"blockSizeMs", kFloat, F::blockSizeMs, 40.0f},
        {"blockSizeUnits", kInt, I::blockSizeUnits, 0.0f},
        {"historyLengthSecs", kFloat, F::historyLengthSecs, 0.0f},
        {"historyLengthUnitsV2", kInt, I::historyLengthUnitsV2, 0.0f},
        {"historyLengthUnits", kInt, I::historyLengthUnits, 0.0f},
        {"fftWindowSize", kInt, I::fftWindowSize, 0.0f},
        {"fftWindowType", kInt, I::fftWindowType, 0.0f},
        {"kaiserBeta", kFloat, F::kaiserBeta, 0.0f},
        {"histogramHold", kBool, B::histogramHold, 0.0f},
        {"delayCompensation", kBool, B::delayCompensation, 0.0f},
        {"snapshotEnableSrc", kBool, B::snapshotEnableSrc, 0.0f},
        {"snapshotEnableTrg", kBool, B::snapshotEnableTrg, 0.0f},
        {"snapshotEnableOut", kBool, B::snapshotEnableOut, 0.0f},
        {"sourceR", kFloat, F::sourceR, 0.0f},
        {"preferDark", kBool, B::preferDark, 0.0f},
        {"distributionMin", kFloat, F::distributionMin, -40.0f},
        {"distributionLoudness", kFloat, F::distributionLoudness, -18.0f},
        {"loudnessTypeV2", kInt, I::loudnessTypeV2, 3.0f},
        {"channelLink", kBool, B::channelLink, 1.0f},
        {"phaseMode", kInt, I::phaseMode, 1.0f},
        {"timingModeV3", kInt, I::timingModeV3, 3.0f},
    };

    std::unique_ptr<LoudnessAudioProcessor> processor;
    onHostThread([&] {
        processor = std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
        processor->setNonRealtime(false);
        processor->prepareToPlay(48000.0, audioBlockSize);
    });
    auto& engine = processor->getEngine();
    ASSERT_TRUE(runMessageLoopUntilIdle(engine));
    ReactionThreads reactions;
    engine.onHeavyReaction = [&reactions] { reactions.record(); };
    const auto messageThread = std::this_thread::get_id();

    for (const auto& row : heavy)
    {
        SCOPED_TRACE(row.key);
        auto* hostParameter = reachesStoreFromHost(engine, row) ? findHostParameter(*processor, row.key) : nullptr;
        std::thread::id audioThread;
        std::future<void> audio;
        {
            HeldEngineLocks held(engine);
            audio = std::async(std::launch::async, [&] {
                audioThread = std::this_thread::get_id();
                auto block = makeNoiseBlock(11);
                juce::MidiBuffer midi;
                processor->processBlock(block, midi);
                // As the VST3 wrapper delivers automation: inside the process call.
                if (hostParameter != nullptr)
                    hostParameter->setValueNotifyingHost(hostParameter->getValue() < 0.5f ? 0.75f : 0.25f);
                else if (row.kind == kFloat)
                    engine.setFloat(row.index, row.storeValue, false);
                else if (row.kind == kInt)
                    engine.setInt(row.index, static_cast<int>(row.storeValue), false);
                else
                    engine.setBool(row.index, !engine.getBool(row.index), false);
                for (int b = 0; b < 4; ++b)
                    processor->processBlock(block, midi);
            });
            const bool returned = audio.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            held.release();
            audio.wait();
            ASSERT_TRUE(returned) << "the audio thread waited for a lock the message thread held";
        }
        EXPECT_TRUE(engine.hasDeferredWork()) << "the reaction was left for the message thread";
        EXPECT_EQ(reactions.take().count(audioThread), 0u) << "a heavy reaction ran on the audio thread";

        ASSERT_TRUE(runMessageLoopUntilIdle(engine));
        EXPECT_EQ(reactions.take(), std::set<std::thread::id>{messageThread});
    }

    // The reactions left every part in step: the block path runs the hop the parameters ask for.
    EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->getHop(), engine.getBlockSizeSamples());
    auto block = makeNoiseBlock(12);
    juce::MidiBuffer midi;
    processor->processBlock(block, midi);
    EXPECT_EQ(processor->getFaultCount(), 0u);
    engine.onHeavyReaction = nullptr;
    onHostThread([&] { processor.reset(); });
}

// A host activates the plug-in on a thread of its own, and its blocks follow at once. The
// preparation recolours the look and feel, which only the message thread may do, so that part is
// left to the message thread; a block that comes while it runs must pass through like any other.
// (The audio thread only try-locks the processor's lock: a block turned away there comes out
// silent, and the output lags the input by those blocks until one latency later.)
TEST(LoudnessProcessorThreading, BlocksBesideTheLookAndFeelUpdateOfAnActivationPassThrough)
{
    std::unique_ptr<LoudnessAudioProcessor> processor;
    onHostThread([&] {
        processor = std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
        processor->setNonRealtime(false);
    });
    auto& engine = processor->getEngine();
    ASSERT_TRUE(runMessageLoopUntilIdle(engine));
    onHostThread([&] { processor->prepareToPlay(48000.0, audioBlockSize); });
    const int latency = processor->getLatencySamples();
    ASSERT_GT(latency, 0);

    const int blocks = latency / audioBlockSize + 4;
    std::vector<juce::AudioBuffer<float>> inputs, outputs;
    for (int b = 0; b < blocks; ++b)
        inputs.push_back(makeNoiseBlock(static_cast<std::uint32_t>(100 + b)));
    const auto processNext = [&] {
        auto block = inputs[outputs.size()];
        juce::MidiBuffer midi;
        processor->processBlock(block, midi);
        outputs.push_back(block);
    };
    // The first block comes while the message thread carries out what the activation left it.
    bool besideTheUpdate = false;
    engine.onHeavyReaction = [&] {
        if (!besideTheUpdate)
            std::thread(processNext).join();
        besideTheUpdate = true;
    };
    ASSERT_TRUE(runMessageLoopUntilIdle(engine));
    engine.onHeavyReaction = nullptr;
    ASSERT_TRUE(besideTheUpdate) << "the activation left the message thread nothing to do";
    onHostThread([&] {
        while (static_cast<int>(outputs.size()) < blocks)
            processNext();
    });

    // The main output (channels 0 and 1) is the main input delayed by the latency.
    int unlike = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < blocks * audioBlockSize; ++i)
        {
            const auto out = outputs[static_cast<size_t>(i / audioBlockSize)].getSample(c, i % audioBlockSize);
            const auto in = inputs[static_cast<size_t>((i - latency) / audioBlockSize)].getSample(
                c, (i - latency) % audioBlockSize);
            unlike += std::abs(out - in) <= 1.0e-6f ? 0 : 1;
        }
    EXPECT_EQ(unlike, 0) << "samples of the main output that are not the input delayed by " << latency;
    onHostThread([&] { processor.reset(); });
}

// A state restore and a program change that a host makes on its own thread while the audio
// thread runs: the audio thread does none of the rebuilding and never waits; once the message
// thread has run what was left to it, the preparation matches the restored parameters.
TEST(LoudnessProcessorThreading, StateRestoreAndProgramChangeOnAHostThreadKeepTheAudioThreadFree)
{
    std::unique_ptr<LoudnessAudioProcessor> processor;
    juce::MemoryBlock defaults, changed;
    onHostThread([&] {
        processor = std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
        processor->setNonRealtime(false);
        processor->prepareToPlay(48000.0, audioBlockSize);
        processor->getStateInformation(defaults);
    });
    auto& engine = processor->getEngine();
    ASSERT_TRUE(runMessageLoopUntilIdle(engine));
    // A state with another hop, FFT size and history length, made on the message thread.
    engine.setFloat(PluginParamFloat::blockSize, 1024.0f, false);
    engine.setInt(PluginParamInt::blockSizeUnits, 0, false);
    engine.setInt(PluginParamInt::fftWindowSize, engine.getInt(PluginParamInt::fftWindowSize) == 2 ? 3 : 2, false);
    engine.setFloat(PluginParamFloat::historyLengthSecs, 7.0f, false);
    processor->getStateInformation(changed);
    onHostThread([&] { processor->setStateInformation(defaults.getData(), static_cast<int>(defaults.getSize())); });
    ASSERT_TRUE(runMessageLoopUntilIdle(engine));
    const int defaultHop = engine.getBlockSizeSamples();
    ASSERT_NE(defaultHop, 1024);

    ReactionThreads reactions;
    engine.onHeavyReaction = [&reactions] { reactions.record(); };
    Watchdog watchdog(std::chrono::seconds(300), "state restores and program changes beside the audio thread");
    std::atomic<bool> hostDone{false};
    std::atomic<std::uint64_t> nonFinite{0};
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        auto block = makeNoiseBlock(13);
        juce::MidiBuffer midi;
        while (!hostDone.load())
        {
            processor->processBlock(block, midi);
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    nonFinite += std::isfinite(block.getSample(c, i)) ? 0 : 1;
        }
    });
    std::thread host([&] {
        for (int round = 0; round < 5; ++round)
        {
            const auto& state = round % 2 == 0 ? changed : defaults;
            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            if (processor->getNumPrograms() > 1)
                processor->setCurrentProgram(round % processor->getNumPrograms());
            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
        hostDone.store(true);
    });
    // The message thread keeps running its loop meanwhile, as it does in a host.
    while (!hostDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    host.join();
    audio.join();
    ASSERT_TRUE(runMessageLoopUntilIdle(engine));

    EXPECT_EQ(reactions.take().count(audioThread), 0u) << "a heavy reaction ran on the audio thread";
    EXPECT_EQ(nonFinite.load(), 0u);
    // The last round restored the changed state.
    EXPECT_EQ(engine.getBlockSizeSamples(), 1024);
    EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->getHop(), 1024);
    EXPECT_EQ(LoudnessTestAccess::history(engine).getHistoryHops() > 0, true);
    EXPECT_EQ(processor->getFaultCount(), 0u);
    engine.onHeavyReaction = nullptr;
    onHostThread([&] { processor.reset(); });
}

namespace
{
// The host's transport as the audio thread reads it in every block.
struct HostTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing.load());
        info.setTimeInSamples(0);
        return info;
    }
    std::atomic<bool> playing{false};
};
} // namespace

namespace
{
// A 32-bit float WAV of a quiet sine on every channel.
bool writeToneFile(const juce::File& path, double rate, int channels, int frames)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(path.createOutputStream().release(), rate, static_cast<unsigned>(channels), 32, {}, 0));
    if (writer == nullptr)
        return false;
    juce::AudioBuffer<float> tone(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            tone.setSample(c, i, 0.25f * std::sin(0.05f * static_cast<float>(i)));
    return writer->writeFromAudioSampleBuffer(tone, 0, frames);
}
} // namespace

// A job UI that blocks in setWindowTitle until released. What it reports lives outside it: after
// it has been freed, the blocked call must touch nothing of its own.
struct TitleProbe
{
    std::atomic<bool> armed{false};
    std::atomic<bool> inCall{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedDuringCall{false};
    std::promise<void> entered;
    std::promise<void> release;
};

struct BlockingTitleUi : PluginInlineFileJobUi
{
    explicit BlockingTitleUi(TitleProbe& p) : probe(&p) {}
    ~BlockingTitleUi() override
    {
        probe->destroyedDuringCall = probe->inCall.load();
        probe->destroyed = true;
    }
    void setWindowTitle(const juce::String& title) override
    {
        auto* const p = probe;
        if (!p->armed.exchange(false))
        {
            PluginInlineFileJobUi::setWindowTitle(title);
            return;
        }
        p->inCall = true;
        p->entered.set_value();
        p->release.get_future().wait();
        p->inCall = false;
    }
    TitleProbe* probe;
};

// A host's program change closes a loaded file on the host's thread and retitles the window
// through the editor's job UI, while the editor may be closing on the message thread: the UI
// the closing editor withdraws stays alive until the call that uses it has returned.
TEST(LoudnessProcessorThreading, AClosingEditorCannotFreeTheJobUiAHostThreadIsUsing)
{
    const auto folder = juce::File::createTempFile("qel-job-ui");
    folder.createDirectory();
    const auto path = folder.getChildFile("tone.wav");
    ASSERT_TRUE(writeToneFile(path, 48000.0, 2, 4800));
    TitleProbe probe;
    {
        LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
        processor.setHostDetails(48000.0, audioBlockSize);
        processor.prepareToPlay(48000.0, audioBlockSize);
        auto editorsUi = std::make_shared<BlockingTitleUi>(probe);
        processor.setFileJobUi(editorsUi);
        ASSERT_TRUE(processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));

        const Watchdog watchdog(std::chrono::seconds(60), "the program change");
        probe.armed = true;
        std::thread host([&processor] { processor.setCurrentProgram(2); });
        probe.entered.get_future().wait();
        // The editor's destructor: its UI leaves the processor, then the editor's own reference goes.
        processor.releaseFileJobUi(editorsUi.get());
        editorsUi.reset();
        EXPECT_FALSE(probe.destroyed) << "freed while the host thread is inside it";
        probe.release.set_value();
        host.join();
        EXPECT_FALSE(probe.destroyedDuringCall);
        EXPECT_TRUE(probe.destroyed) << "freed once the call has returned";
        EXPECT_EQ(processor.getAudioFile().getState(), AudioFileState::none);
    }
    folder.deleteRecursively();
}

// The user sets a block size in the editor while a file is loaded (the store, on the message
// thread), the host switches the program on its own thread, and the user sets another block size.
// A block size change re-prepares the engine from inside the store's announcement, and the engine
// tells its own listeners. The program's reset ends the file's session, which gives back the
// display parameters the file took over: the store announces them, so the reset must not do that
// while it tells the engine's listeners, or the two listener locks are taken in both orders (the
// thread build's lock-order check sees the two roads in one run). What the user and the host see:
// the user's block size runs at the file's rate while the file is loaded; afterwards the engine
// measures the host's input at the host's rate and channels, and the host is told the latency of
// a processor that never had a file.
TEST(LoudnessProcessorThreading, AProgramChangeBetweenBlockSizeChangesEndsTheFileSessionLikeNoFileWasLoaded)
{
    const auto folder = testsupport::uniqueTempFolder("qel-program-change");
    ASSERT_TRUE(folder.createDirectory());
    const auto path = folder.getChildFile("mono tone.wav");
    ASSERT_TRUE(writeToneFile(path, 44100.0, 1, 44100));
    {
        LoudnessAudioProcessor withFile(QEL_PRODUCT_IDENTIFIER);
        LoudnessAudioProcessor neverLoaded(QEL_PRODUCT_IDENTIFIER);
        const auto both = {&withFile, &neverLoaded};
        const auto setBlockSizeInEditor = [&both](float samples) {
            for (auto* processor : both)
            {
                processor->getEngine().setInt(I::blockSizeUnits, 0, false);
                processor->getEngine().setFloat(F::blockSize, samples, false);
            }
        };
        for (auto* processor : both)
        {
            processor->setHostDetails(48000.0, audioBlockSize);
            processor->prepareToPlay(48000.0, audioBlockSize);
        }
        auto& engine = withFile.getEngine();
        ASSERT_TRUE(withFile.loadAudioFiles(juce::StringArray(path.getFullPathName())));

        setBlockSizeInEditor(1024.0f);
        EXPECT_EQ(engine.getSampleRate(), 44100.0f);
        EXPECT_EQ(engine.getPreparedInputCount(), 1);
        EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->getHop(), 1024);

        for (auto* processor : both)
        {
            onHostThread([processor] { processor->setCurrentProgram(2); });
            ASSERT_TRUE(runMessageLoopUntilIdle(processor->getEngine()));
        }
        EXPECT_EQ(withFile.getAudioFile().getState(), AudioFileState::none);
        for (const int index : {B::liveMonitoring, B::showStats, B::histogramHold})
            EXPECT_EQ(engine.getBool(index), neverLoaded.getEngine().getBool(index)) << "bool " << index;
        EXPECT_EQ(engine.getInt(I::rasterType), neverLoaded.getEngine().getInt(I::rasterType));

        setBlockSizeInEditor(2048.0f);
        EXPECT_EQ(engine.getSampleRate(), 48000.0f);
        EXPECT_EQ(engine.getPreparedInputCount(), 2);
        EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->getHop(), 2048);
        EXPECT_EQ(engine.getLatencySamples(), neverLoaded.getEngine().getLatencySamples());
        EXPECT_EQ(withFile.getLatencySamples(), neverLoaded.getLatencySamples());
        EXPECT_EQ(withFile.getFaultCount(), 0u);
    }
    folder.deleteRecursively();
}

// "resetOnPlay" in a processor that a host built and destroys on its own thread: the transport
// start on the audio thread only asks for the reset, and the message thread carries it out (the
// meters start again from no value) while the loop runs, as it does inside a host.
TEST(LoudnessProcessorThreading, MeterResetOnPlayRunsOnTheMessageThreadOfAHostBuiltProcessor)
{
    HostTransport transport;
    std::unique_ptr<LoudnessAudioProcessor> processor;
    onHostThread([&] {
        processor = std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
        processor->setNonRealtime(false);
        processor->prepareToPlay(48000.0, audioBlockSize);
        processor->setPlayHead(&transport);
    });
    auto& engine = processor->getEngine();
    ASSERT_TRUE(runMessageLoopUntilIdle(engine));
    engine.setBool(PluginParamBool::resetOnPlay, true, true);
    // The meters analyse only while an editor shows them.
    engine.setEditorOpen(true);

    const auto runBlocks = [&](int count) {
        std::async(std::launch::async, [&] {
            auto block = makeNoiseBlock(14);
            juce::MidiBuffer midi;
            for (int b = 0; b < count; ++b)
                processor->processBlock(block, midi);
        }).wait();
    };
    const auto runMessageLoopWhileResetPending = [&] {
        for (int i = 0; i < 200 && processor->isMeterResetPending(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return !processor->isMeterResetPending();
    };
    // The first start asks for a reset; the playing blocks after it raise the output peak once
    // the delayed noise comes out; stopping keeps it.
    transport.playing.store(true);
    runBlocks(1);
    EXPECT_TRUE(processor->isMeterResetPending());
    ASSERT_TRUE(runMessageLoopWhileResetPending()) << "nothing on the message thread picked up the reset";
    runBlocks(processor->getLatencySamples() / audioBlockSize + 4);
    transport.playing.store(false);
    runBlocks(1);
    ASSERT_GT(engine.getReadouts().outputPeakDb, -100.0f);
    EXPECT_FALSE(processor->isMeterResetPending());

    // The next start: the audio thread only asks.
    transport.playing.store(true);
    runBlocks(1);
    EXPECT_TRUE(processor->isMeterResetPending()) << "the audio thread reset the meters itself";
    EXPECT_GT(engine.getReadouts().outputPeakDb, -100.0f);

    ASSERT_TRUE(runMessageLoopWhileResetPending()) << "nothing on the message thread picked up the reset";
    EXPECT_EQ(engine.getReadouts().outputPeakDb, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(processor->getFaultCount(), 0u);

    onHostThread([&] {
        processor->setPlayHead(nullptr);
        processor.reset();
    });
    // The poll stopped on the host thread is deleted on the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// A host reads its programs (their count and names) on a thread of its own while the message
// thread reloads the settings, which replaces the preset list (as taking another instance's saves
// does): the host reads whole lists, never one being replaced.
TEST(LoudnessProcessorThreading, AHostReadsItsProgramsWhileTheMessageThreadReplacesThePresetList)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& engine = processor.getEngine();
    const int programs = processor.getNumPrograms();
    ASSERT_GT(programs, 1);
    Watchdog watchdog(std::chrono::seconds(300), "program reads beside preset list reloads");
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, wrongCounts{0}, unnamed{0};
    std::thread host([&] {
        while (!done.load())
        {
            wrongCounts += processor.getNumPrograms() == programs ? 0 : 1;
            for (int i = 0; i < programs; ++i)
                unnamed += processor.getProgramName(i).isEmpty() ? 1 : 0;
            ++reads;
        }
    });
    for (int reloads = 0; reloads < 100 || reads.load() < 20; ++reloads)
        engine.reload();
    done.store(true);
    host.join();
    EXPECT_EQ(wrongCounts.load(), 0);
    EXPECT_EQ(unnamed.load(), 0);
}

// A host changes and renames its programs on a thread of its own (reading their count and names
// as it goes) while the message thread reloads the settings, renames an entry in the manager,
// takes another instance's saves and matches the parameters against the lists as the editor's
// boxes do: each reload and each take replaces the preset and theme stores with a new read. The
// list holds a preset in the legacy form, whose hint names a theme in the legacy form, so every
// program change to it after a reload migrates both on the host's thread. The host reads whole
// stores and entries, never ones being replaced or changed, and the migrated forms take the
// entries' places.
TEST(LoudnessProcessorThreading, AHostChangesAndRenamesProgramsWhileTheMessageThreadReplacesTheStores)
{
    namespace Storage = LoudnessPresetStorage;
    const auto parse = [](const char* json) { return juce::JSON::parse(juce::String(json)); };
    const auto withEntry = [](const juce::var& list, const juce::var& entry) {
        juce::Array<juce::var> entries;
        if (const auto* existing = list.getArray())
            entries = *existing;
        entries.add(entry);
        return entries;
    };

    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& engine = processor.getEngine();
    Storage::setEntries(
        engine, PresetType::theme,
        withEntry(Storage::getEntries(engine, PresetType::theme), parse(R"({"name": "Legacy theme", "user": true,
                                            "parametersFloat": {"sourceR": 200.0, "sourceG": 20.0}})")));
    Storage::setEntries(engine, PresetType::preset,
                        withEntry(Storage::getEntries(engine, PresetType::preset),
                                  parse(R"({"name": "Legacy", "user": true, "themeNameHint": "Legacy theme",
                                            "parametersFloat": {"5": 12.0, "deltaX": 1.5}})")));
    ASSERT_TRUE(Storage::refresh(engine).wasOk());
    ASSERT_TRUE(Storage::saveUserEntry(engine, PresetType::preset, "Mine").wasOk());
    Loudness other; // another instance on the same settings file
    ASSERT_TRUE(Storage::saveUserEntry(other, PresetType::preset, "Beside").wasOk());
    ASSERT_TRUE(engine.refresh());
    const int programs = processor.getNumPrograms();
    const int legacy = Storage::rowOfName(engine, PresetType::preset, "Legacy") + 1;
    ASSERT_GT(legacy, 1);

    Watchdog watchdog(std::chrono::seconds(600), "program changes and renames beside store replacements");
    std::atomic<bool> done{false};
    std::atomic<int> recalls{0}, wrongCounts{0}, unnamed{0};
    std::thread host([&] {
        for (int round = 0; !done.load(); ++round)
        {
            // The built-in programs, each after the legacy one; the user's entries behind it are
            // the message thread's to rename.
            for (int i = 0; i < legacy && !done.load(); ++i)
            {
                processor.setCurrentProgram(legacy);
                processor.setCurrentProgram(i);
                recalls += 2;
                wrongCounts += processor.getNumPrograms() == programs ? 0 : 1;
                for (int j = 0; j < programs; ++j)
                    unnamed += processor.getProgramName(j).isEmpty() ? 1 : 0;
                // Not "Full Reset": a reload gives the built-in entries back their names.
                if (i > 0)
                    processor.changeProgramName(i, "Host " + juce::String(round % 3));
            }
        }
    });
    juce::String mine = "Mine";
    for (int round = 0; round < 24 || recalls.load() < 48; ++round)
    {
        engine.reload();
        const juce::String renamed = round % 2 == 0 ? "Mine again" : "Mine";
        const int row = Storage::rowOfName(engine, PresetType::preset, mine);
        const auto renaming = Storage::renameRow(engine, PresetType::preset, row, renamed);
        EXPECT_TRUE(renaming.wasOk()) << renaming.getErrorMessage();
        mine = renamed;
        other.setFloat(PluginParamFloat::deltaX, 0.1f * (float) round, false);
        EXPECT_TRUE(Storage::saveUserEntry(other, PresetType::preset, "Beside").wasOk());
        EXPECT_TRUE(engine.refresh());
        engine.LoudnessPresets<PresetType::preset>::findMatchingPreset();
        engine.LoudnessPresets<PresetType::theme>::findMatchingPreset();
    }
    done.store(true);
    host.join();
    EXPECT_EQ(wrongCounts.load(), 0);
    EXPECT_EQ(unnamed.load(), 0);

    // What the host sees of the legacy program once everything is still: the migrated forms,
    // in the lists the settings are saved from.
    engine.reload();
    processor.setCurrentProgram(legacy);
    EXPECT_FLOAT_EQ(engine.getFloat(PluginParamFloat::lookaheadBudgetMs), 12.0f);
    EXPECT_FLOAT_EQ(engine.getFloat(PluginParamFloat::sourceR), 200.0f);
    const auto preset = LoudnessPrograms::getProgram(engine, legacy);
    EXPECT_EQ((int) preset["options"]["version"], 2);
    EXPECT_TRUE(preset["parametersFloat"].hasProperty("lookaheadBudgetMs"));
    const auto theme = findThemeByName(engine, "Legacy theme");
    EXPECT_EQ((int) theme["options"]["version"], 2);
    EXPECT_EQ(processor.getFaultCount(), 0u);
}

// A VST3 host sets the rate and block size on its own thread when it sets up processing, and
// prepares later, if at all; on Linux JUCE's message thread meanwhile serves the plug-in, whose
// player of a loaded file reads the host's rate there. JUCE keeps them in plain fields: the
// message thread reads what the processor noted at its preparation instead.
TEST(LoudnessProcessorThreading, AHostSettingUpProcessingOnItsThreadBesideTheLoadedFilesPlayer)
{
    const auto folder = testsupport::uniqueTempFolder("qel-host-details");
    ASSERT_TRUE(folder.createDirectory());
    const auto path = folder.getChildFile("tone.wav");
    ASSERT_TRUE(writeToneFile(path, 48000.0, 2, 48000));
    {
        LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
        processor.setHostDetails(48000.0, audioBlockSize);
        processor.prepareToPlay(48000.0, audioBlockSize);
        ASSERT_TRUE(processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));
        ASSERT_EQ(processor.getAudioFile().getState(), AudioFileState::ready);

        std::atomic<int> serviced{0};
        std::atomic<bool> setUp{false};
        std::thread host([&] {
            // The wrapper's setupProcessing: JUCE's fields only, no prepareToPlay, until the
            // message thread has serviced the player often enough beside it.
            while (serviced.load() < 200)
            {
                processor.setRateAndBufferSizeDetails(48000.0, audioBlockSize);
                setUp = true;
            }
        });
        while (!setUp.load())
            std::this_thread::yield();
        for (; serviced.load() < 200; ++serviced)
            processor.serviceFilePlayback();
        host.join();
        EXPECT_EQ(processor.getHostRate(), 48000.0);
        EXPECT_EQ(processor.getHostBlockSize(), audioBlockSize);
        EXPECT_EQ(processor.getAudioFile().getState(), AudioFileState::ready);
    }
    folder.deleteRecursively();
}
