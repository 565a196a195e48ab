#include <gtest/gtest.h>

#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "support/MessageLoop.h"
#include "support/SndfileFixtures.h"

#include <atomic>
#include <thread>
#include <vector>

// What a VST3 host sees of the processor's parameters. JUCE's VST3 wrapper hands a parameter
// change to the host at once only when it is made on the plug-in's message thread, and not while
// the host's own change of a parameter is being delivered; a change made on any other thread
// waits for the next process call, which JUCE's own VST3 hosting never takes into the values it
// shows. These tests stand where the wrapper stands.
namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// The values a host shows: each parameter's value at the start, then whatever the wrapper would
// have passed on (message thread, outside the host's own call).
struct HostView : juce::AudioProcessorListener
{
    explicit HostView(juce::AudioProcessor& processorToWatch) : processor(processorToWatch)
    {
        for (auto* parameter : processor.getParameters())
            shown.push_back(parameter->getValue());
        processor.addListener(this);
    }
    ~HostView() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (juce::MessageManager::existsAndIsCurrentThread() && !inHostCall.load()
            && juce::isPositiveAndBelow(index, static_cast<int>(shown.size())))
            shown[static_cast<size_t>(index)] = value;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // The indices at which the host shows another value than the plug-in's parameter holds.
    std::vector<int> stale() const
    {
        std::vector<int> indices;
        for (int i = 0; i < processor.getParameters().size(); ++i)
            if (shown[static_cast<size_t>(i)] != processor.getParameters()[i]->getValue())
                indices.push_back(i);
        return indices;
    }

    juce::AudioProcessor& processor;
    std::vector<float> shown;
    std::atomic<bool> inHostCall{false};
};

std::string describe(const juce::AudioProcessor& processor, const std::vector<int>& indices)
{
    std::string text;
    for (const int i : indices)
        text += processor.getParameters()[i]->getName(64).toStdString() + "; ";
    return text;
}

// The registered parameters whose host object and store hold different values: a saved state
// (written from the host objects) would then hold another value than the plug-in uses.
std::string disagreeing(LoudnessAudioProcessor& processor)
{
    const auto& store = processor.getEngine();
    std::string text;
    for (int i = 0; i < F::Count; ++i)
        if (auto* parameter = processor.getFloatParameter(i);
            parameter != nullptr && parameter->get() != store.getFloat(i))
            text += parameter->getName(64).toStdString() + "; ";
    for (int i = 0; i < I::Count; ++i)
        if (auto* parameter = processor.getIntParameter(i); parameter != nullptr && parameter->get() != store.getInt(i))
            text += parameter->getName(64).toStdString() + "; ";
    for (int i = 0; i < B::Count; ++i)
        if (auto* parameter = processor.getBoolParameter(i);
            parameter != nullptr && parameter->get() != store.getBool(i))
            text += parameter->getName(64).toStdString() + "; ";
    return text;
}
} // namespace

TEST(HostView, EveryValueARecallChangesReachesTheHostOnEitherRoad)
{
    // The host's program call comes on a thread of the host's own; the editor's preset box on the
    // message thread. Programs 9 and 12 hold values off their parameters' grids (3.846 on a grid
    // of 0.001 from -20), which the host parameters snap.
    for (const bool hostThread : {true, false})
        for (const int program : {2, 5, 9, 12})
        {
            SCOPED_TRACE((hostThread ? "host's program call, program " : "preset box, program ")
                         + std::to_string(program));
            LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
            HostView host(processor);
            if (hostThread)
                std::thread([&processor, program] { processor.setCurrentProgram(program); }).join();
            else
                processor.recallPreset(LoudnessPrograms::getProgram(processor.getEngine(), program));
            EXPECT_EQ(processor.getCurrentProgram(), program);

            testsupport::dispatchUntil([&host] { return host.stale().empty(); }, 2000);
            EXPECT_EQ(describe(processor, host.stale()), "") << "the host shows every value the recall set";
            EXPECT_EQ(disagreeing(processor), "") << "the store holds what the host parameters show";
        }
}

TEST(HostView, AHostChangeThatIsDroppedGivesTheHostTheValueInEffect)
{
    // Every parameter flagged "latencyDeferred" that the host sees, each set by the host away from
    // its value in effect: inside the host's call on the message thread (during which the wrapper
    // does not listen), and from the audio thread's process call.
    struct Row
    {
        PluginHostParamKind kind;
        int index;
        float plain;
    };
    const Row rows[] = {{PluginHostParamKind::Float, F::blockSize, 512.0f},
                        {PluginHostParamKind::Float, F::blockSizeMs, 10.0f},
                        {PluginHostParamKind::Float, F::blockSizeBeatsNum, 2.0f},
                        {PluginHostParamKind::Float, F::blockSizeBeatsDen, 32.0f},
                        {PluginHostParamKind::Int, I::blockSizeUnits, 0.0f},
                        {PluginHostParamKind::Bool, B::delayCompensation, 0.0f}};
    for (const bool audioThread : {false, true})
        for (const auto& row : rows)
        {
            LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
            juce::RangedAudioParameter* parameter = nullptr;
            switch (row.kind)
            {
                case PluginHostParamKind::Float: parameter = processor.getFloatParameter(row.index); break;
                case PluginHostParamKind::Int: parameter = processor.getIntParameter(row.index); break;
                case PluginHostParamKind::Bool: parameter = processor.getBoolParameter(row.index); break;
            }
            ASSERT_NE(parameter, nullptr);
            SCOPED_TRACE(parameter->getName(64).toStdString() + (audioThread ? ", audio thread" : ", host's call"));
            juce::MemoryBlock before;
            processor.getStateInformation(before);
            const auto inEffect = parameter->getValue();

            HostView host(processor);
            const auto set = [&] {
                host.inHostCall = true;
                parameter->setValueNotifyingHost(parameter->convertTo0to1(row.plain));
                host.inHostCall = false;
            };
            if (audioThread)
                std::thread(set).join();
            else
                set();
            ASSERT_NE(parameter->getValue(), inEffect) << "the host's value arrived";

            testsupport::dispatchUntil([&] { return parameter->getValue() == inEffect && host.stale().empty(); }, 2000);
            EXPECT_EQ(parameter->getValue(), inEffect) << "the parameter reads the value in effect again";
            EXPECT_EQ(describe(processor, host.stale()), "") << "and the host was told";
            juce::MemoryBlock after;
            processor.getStateInformation(after);
            EXPECT_EQ(before, after) << "the saved state holds what the audio uses";
        }
}

TEST(HostView, ARefusedStateIsLoggedOnceAndAGoodOneNotAtAll)
{
    struct CountingLogger : juce::Logger
    {
        void logMessage(const juce::String& message) override { messages.add(message); }
        juce::StringArray messages;
    };
    CountingLogger logger;
    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger(&logger);

    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    juce::MemoryBlock good;
    processor.getStateInformation(good);
    auto damaged = good;
    static_cast<char*>(damaged.getData())[damaged.getSize() / 2] = '<';

    processor.setStateInformation(good.getData(), static_cast<int>(good.getSize()));
    EXPECT_EQ(logger.messages.size(), 0);
    processor.setStateInformation(damaged.getData(), static_cast<int>(damaged.getSize()));
    ASSERT_EQ(logger.messages.size(), 1) << logger.messages.joinIntoString("\n");
    EXPECT_TRUE(logger.messages[0].startsWith("QEL Prismeter: "));
    EXPECT_TRUE(logger.messages[0].contains("keeps the state it had"));

    juce::Logger::setCurrentLogger(previous);
}

TEST(HostView, APresetThatResetsThePlugInClosesALoadedFileAndSaysSo)
{
    // A recall resets the engine before the preset when "resetOnPresetLoad" is on (and always for
    // "Full Reset"), and a reset ends a loaded file's session. Without the reset the file stays.
    const auto folder = juce::File::createTempFile("preset-file");
    ASSERT_TRUE(folder.createDirectory());
    const auto path = folder.getChildFile("tone.wav");
    ASSERT_TRUE(sndfixtures::write(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                                   {std::vector<float>(4800, 0.25f), std::vector<float>(4800, -0.25f)}));
    struct Row
    {
        int program;
        bool resetOnPresetLoad;
        bool closes;
    };
    for (const auto& row : {Row{2, true, true}, Row{0, true, true}, Row{2, false, false}, Row{0, false, true}})
    {
        SCOPED_TRACE("program " + std::to_string(row.program) + (row.resetOnPresetLoad ? ", reset on" : ", reset off"));
        LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
        {
            // After the construction, which reads the global settings.
            auto& display = LoudnessDisplaySettings::get();
            const std::lock_guard lock(display.mutex);
            display.resetOnPresetLoad = row.resetOnPresetLoad;
        }
        processor.setHostDetails(48000.0, 480);
        processor.prepareToPlay(48000.0, 480);
        PluginInlineFileJobUi ui;
        processor.setFileJobUi(&ui);
        ASSERT_TRUE(processor.loadAudioFiles(juce::StringArray(path.getFullPathName())));

        processor.setCurrentProgram(row.program);
        EXPECT_EQ(processor.getAudioFile().getState() == AudioFileState::none, row.closes);
        if (row.closes)
        {
            ASSERT_EQ(ui.told.size(), 1);
            EXPECT_TRUE(ui.told[0].contains("tone.wav")) << ui.told[0];
            EXPECT_TRUE(ui.told[0].contains(processor.getProgramName(row.program))) << ui.told[0];
        }
        else
            EXPECT_TRUE(ui.told.isEmpty()) << ui.told.joinIntoString("\n");
        processor.releaseFileJobUi(&ui);
    }
    {
        auto& display = LoudnessDisplaySettings::get();
        const std::lock_guard lock(display.mutex);
        display.resetOnPresetLoad = true;
    }
    folder.deleteRecursively();
}
