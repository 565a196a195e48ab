/*
 * Drives a LoudnessAudioProcessor with the calls a host makes and checks what comes back in its
 * audio buffers, host parameters, saved state, presets, latency notices and editors. The
 * processor's parameter store is its engine: a value set there reaches the host parameters, a
 * value set by the host reaches the store, and both end up in the saved state. Part of that
 * traffic waits for the message thread, so tests that depend on it run the message loop before
 * they look. Audio is processed in place, so a test that needs the input afterwards keeps a copy
 * or builds the same block again. Every test works on processors of its own, either built in its
 * body or supplied by the fixture.
 */
#include <gtest/gtest.h>

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"
#include "support/LockHolder.h"
#include "support/MessageLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// Used both as the prepared block size and as the length of the host buffers, so the two always
// agree.
constexpr int blockSize = 512;

// Host buffer of the three stereo buses (input, side-chain, output share channels 0-1; side-chain
// is 2-3) filled with a different ramp per channel.
template <typename T>
juce::AudioBuffer<T> makeHostBlock(int channels = 4)
{
    juce::AudioBuffer<T> buffer(channels, blockSize);
    // No sample is zero, the smallest being 0.1 at channel 0, sample 0, so a block that passes
    // isSilent must have been silenced by the processor. Sample 10 of channel 2 is 0.1 * 3 +
    // 0.0001 * 10 = 0.301. The values depend on nothing but the indices, so a second call gives an
    // identical block to compare with.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, static_cast<T>(0.1 * (c + 1) + 0.0001 * i));
    return buffer;
}

template <typename T>
bool isSilent(const juce::AudioBuffer<T>& buffer)
{
    // The comparison is exact, so a tiny residue counts as sound, and so does a NaN, which is
    // unequal to zero. A buffer without channels or samples counts as silent.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample(c, i) != T(0))
                return false;
    return true;
}

using testsupport::dispatchMessages;

struct ProcessorTest : ::testing::Test
{
    // Members are initialised before the constructor body runs, so the processor is complete when
    // it is prepared. GoogleTest builds a new fixture for each test, so no audio or parameter
    // state carries over.
    ProcessorTest() { processor.prepareToPlay(48000.0, blockSize); }

    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    juce::MidiBuffer midi;
};

// Counts the latency notices the processor gives its listeners.
struct LatencyWatcher : juce::AudioProcessorListener
{
    // The base class declares this pure virtual, so it needs a body even though parameter changes
    // are of no interest here.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Other kinds of change arrive through the same callback, so only those flagged as a
        // latency change are counted.
        latencyNotices += details.latencyChanged ? 1 : 0;
    }
    int latencyNotices = 0;
};
} // namespace

TEST(LoudnessAudioProcessor, HasTheProductBuses)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    // The counts are asserted because getBus returns null for an index past the end and the lines
    // below dereference its result.
    ASSERT_EQ(processor.getBusCount(true), 2);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabled());
    EXPECT_TRUE(processor.getBus(true, 1)->isEnabled());
    EXPECT_EQ(processor.getName(), "QELPrismeter");
}

TEST(LoudnessAudioProcessor, ConstructionDrivesTheEngineStoreAndFillsTheStateTree)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    // The cast applies the conversion to the base class, so equal addresses mean that the
    // processor hands out the engine's own store and not a second one that would need syncing.
    EXPECT_EQ(&processor.getParams(), static_cast<PluginParams*>(&processor.getEngine()));
    EXPECT_EQ(&processor.getParamsConst(), &processor.getParams());
    EXPECT_TRUE(processor.hasEditor());

    const auto& tree = processor.getStateTree();
    EXPECT_TRUE(tree.hasType("QELPrismeter"));
    for (auto* parameter : processor.getParameters())
    {
        // A dynamic_cast to a reference throws when it fails, so a parameter without an ID fails
        // the test instead of being passed over.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*parameter).getParameterID();
        EXPECT_TRUE(tree.hasProperty(id)) << id;
    }
    // Filling the tree during construction must leave no undo step, or the user's first undo would
    // take back the setup.
    EXPECT_FALSE(processor.getUndoManager().canUndo());
    EXPECT_FALSE(processor.getEngine().isEditorOpen());

    // Registered with its engine twice, and the engine's own observer copy names this processor.
    auto& engine = processor.getEngine();
    EXPECT_TRUE(engine.getLoudnessListeners().contains(&processor));
    EXPECT_EQ(static_cast<LoudnessGlobals&>(engine).processor, &processor);
    EXPECT_EQ(static_cast<LoudnessGlobals&>(engine).engine, &engine);
    EXPECT_EQ(processor.getAudioFile().engine, &engine);
}

// An instance in a home folder whose name is not UTF-8 (an overlong zero) writes its settings
// nowhere: JUCE would repair the name into a sibling folder and create it there when the instance
// goes. The instance runs from the defaults.
TEST(LoudnessAudioProcessor, HomeFolderWhoseNameIsNotUtf8GetsNoSettingsWritten)
{
    // The random part of the name keeps runs at the same time out of each other's folder, which
    // matters because the whole folder is listed and removed at the end.
    const auto root = std::filesystem::temp_directory_path() / ("qel-home-" + juce::Uuid().toString().toStdString());
    const auto malformed = root / "h\xc0\x80";
    ASSERT_TRUE(std::filesystem::create_directories(malformed));
    // Copied into a string because the pointer getenv returns may no longer be valid once setenv
    // changes the variable.
    const std::string previous = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", malformed.c_str(), 1);
    {
        // The processor lives in an inner scope so that its destructor, which is when a sibling
        // folder could be created, still runs with HOME pointing at the malformed folder.
        LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
        ASSERT_NE(processor.getEngine().getSettings(), nullptr);
        // Changes a setting, so that the instance has something it could want to write.
        processor.getEngine().getUiScale().setScaleText("120%");
    }
    ::setenv("HOME", previous.c_str(), 1);
    // The iterator does not list root itself, so the one entry expected is the malformed folder. A
    // settings file inside it or a repaired sibling beside it would each add an entry and break
    // the equality.
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        made.push_back(entry.path());
    EXPECT_EQ(made, std::vector<std::filesystem::path>{malformed}) << "nothing is written, no sibling folder made";
    std::filesystem::remove_all(root);
    PluginUiScale().reset();
}

TEST(LoudnessAudioProcessor, ProductIdentifierIsTheSavedRootTag)
{
    // Uses a literal identifier in place of QEL_PRODUCT_IDENTIFIER, which shows that the tag comes
    // from the constructor argument.
    LoudnessAudioProcessor processor("QELGainwarden");
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    // getXmlFromBinary gives null when the chunk is not in JUCE's XML format, so this has to hold
    // before the tag name is read.
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QELGainwarden");
}

TEST_F(ProcessorTest, StoreAndHostParametersFollowEachOther)
{
    auto& engine = processor.getEngine();
    // The store is written directly and the host parameter is read without running the message
    // loop, so this direction has to work within the call.
    engine.setFloat(F::bpm, 140.0f, false);
    EXPECT_FLOAT_EQ(processor.getFloatParameter(F::bpm)->get(), 140.0f);

    auto* bpm = processor.getFloatParameter(F::bpm);
    // Hosts speak in normalised values from 0 to 1, so the 90 is converted by the parameter's own
    // range first. The store has to end up with the plain 90 again.
    bpm->setValueNotifyingHost(bpm->convertTo0to1(90.0f));
    EXPECT_FLOAT_EQ(engine.getFloat(F::bpm), 90.0f);

    // Bools switch at one half of the host's range.
    auto* axis = processor.getBoolParameter(B::showAxis);
    // From the second row on, the expected value is the opposite of the one before, so a parameter
    // that ignored the host would fail. 0.49 and 0.5 sit on either side of the switch, and 0.5
    // itself already counts as on.
    for (const auto& [value, expected] : {std::pair{0.49f, false}, {0.5f, true}, {0.2f, false}, {1.0f, true}})
    {
        axis->setValueNotifyingHost(value);
        EXPECT_EQ(engine.getBool(B::showAxis), expected) << value;
    }

    // Host automation of a parameter that changes the latency waits for a state restore.
    auto* blockSizeMs = processor.getFloatParameter(F::blockSizeMs);
    ASSERT_NE(blockSizeMs, nullptr);
    ASSERT_TRUE(engine.isLatencyDeferredParamFloat(F::blockSizeMs));
    // Read before the host's change, because the expectation is that the store still holds this
    // value afterwards, although the host asked for 5 more.
    const float before = engine.getFloat(F::blockSizeMs);
    blockSizeMs->setValueNotifyingHost(blockSizeMs->convertTo0to1(before + 5.0f));
    EXPECT_FLOAT_EQ(engine.getFloat(F::blockSizeMs), before);

    EXPECT_TRUE(processor.isTransientParam(1, F::gainReduction));
    EXPECT_TRUE(processor.isTransientParam(1, F::gainChangeWrite));
    // The first argument matters as much as the index: gainReduction is transient with 1 but not
    // with 0.
    EXPECT_FALSE(processor.isTransientParam(0, F::gainReduction));
    EXPECT_FALSE(processor.isTransientParam(1, F::bpm));
}

TEST_F(ProcessorTest, BlockWhileAnotherThreadHoldsTheEngineMutexIsSilent)
{
    // Free mutex: the side-chain channels are input only and come back as they went in.
    auto free = makeHostBlock<float>();
    processor.processBlock(free, midi);
    // processBlock has worked in place on the buffer, so the comparison is with a newly built
    // block, whose sample there is 0.301 again.
    EXPECT_EQ(free.getSample(2, 10), makeHostBlock<float>().getSample(2, 10));

    // The mutex stays held up to holder.stop(), so the three calls between, normal, bypassed and
    // double precision, each find it taken.
    LockHolder holder(processor.getEngineMutex());

    // Taken before the blocks, so that an unchanged count afterwards shows that none of them
    // reached the engine. Silence alone would not show it, as an engine can be run and its output
    // cleared.
    const auto processed = processor.getEngine().processedSamples.load();
    auto single = makeHostBlock<float>();
    processor.processBlock(single, midi);
    auto bypassed = makeHostBlock<float>();
    processor.processBlockBypassed(bypassed, midi);
    auto wide = makeHostBlock<double>();
    processor.processBlock(wide, midi);
    holder.stop();

    EXPECT_TRUE(isSilent(single)) << "every channel, the side-chain included";
    EXPECT_TRUE(isSilent(bypassed));
    EXPECT_TRUE(isSilent(wide));
    // JUCE sets this flag when the whole buffer is cleared and drops it when samples are written,
    // so the silence has to come from a clear and not from zeros written one at a time.
    EXPECT_TRUE(single.hasBeenCleared());
    EXPECT_EQ(processor.getEngine().processedSamples.load(), processed) << "the engine was not entered";
}

TEST(LoudnessAudioProcessor, BypassedBlocksProcessLikeNormalBlocks)
{
    // Processing carries state from block to block, so two processors are fed the same input in
    // step instead of one being run twice.
    LoudnessAudioProcessor normal(QEL_PRODUCT_IDENTIFIER), bypassed(QEL_PRODUCT_IDENTIFIER);
    normal.prepareToPlay(48000.0, blockSize);
    bypassed.prepareToPlay(48000.0, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        auto a = makeHostBlock<float>();
        auto b = makeHostBlock<float>();
        normal.processBlock(a, midi);
        bypassed.processBlockBypassed(b, midi);
        // All four channels are compared sample by sample without tolerance, the side-chain
        // included. The assertion ends the test at the first difference, where a plain expectation
        // could report thousands.
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << "block " << block << " channel " << c;
    }
    // Equal audio is not enough, because the bypassed calls must have advanced the engine by as
    // many samples as the normal ones.
    EXPECT_EQ(normal.getEngine().processedSamples.load(), bypassed.getEngine().processedSamples.load());
}

TEST(LoudnessAudioProcessor, BusLayoutsNeedEqualMainInputAndOutput)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto disabled = juce::AudioChannelSet::disabled();
    struct Row
    {
        juce::AudioChannelSet in, sidechain, out;
        bool accepted;
        const char* what;
    };
    // The rows vary one condition at a time. The side-chain may be stereo, mono or off, while the
    // main input and output have to match, and the last row shows that matching is not enough when
    // both are disabled.
    const Row rows[] = {
        {stereo, stereo, stereo, true, "stereo with side-chain"},
        {stereo, disabled, stereo, true, "stereo without side-chain"},
        {stereo, mono, stereo, true, "any side-chain layout"},
        {mono, stereo, mono, true, "mono in and out"},
        {juce::AudioChannelSet::create5point1(), stereo, juce::AudioChannelSet::create5point1(), true, "5.1"},
        {mono, stereo, stereo, false, "mono in, stereo out"},
        {disabled, stereo, disabled, false, "disabled main bus"},
    };
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        // The order of the two add calls decides the bus index: the main input is bus 0 and the
        // side-chain bus 1, as the processor declares them.
        layout.inputBuses.add(row.in);
        layout.inputBuses.add(row.sidechain);
        layout.outputBuses.add(row.out);
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), row.accepted) << row.what;
    }
}

TEST(LoudnessAudioProcessor, ProgramsAreTheEnginePresetsAndIgnoreIndicesOutsideTheList)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& engine = processor.getEngine();
    const int count = processor.getNumPrograms();
    ASSERT_EQ(count, LoudnessPrograms::getNumPrograms(engine));
    // Program 2 is selected below, so the list has to hold at least three.
    ASSERT_GT(count, 2);

    processor.setCurrentProgram(2);
    EXPECT_EQ(processor.getCurrentProgram(), 2);
    EXPECT_EQ(processor.getProgramName(2), LoudnessPrograms::getProgramName(engine, 2));
    // The host parameters follow the preset.
    EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMin), -120.0f);
    EXPECT_FLOAT_EQ(processor.getFloatParameter(F::loudnessMin)->get(), -120.0f);

    // The complete saved state is kept, so the comparison after the loop notices any saved value
    // that a bad index changed, not just the program number.
    juce::MemoryBlock before;
    processor.getStateInformation(before);
    // Covers one below the first index, one past the last, and both ends of int, where arithmetic
    // on the index before a range check would overflow.
    for (int index : {-1, count, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    {
        processor.setCurrentProgram(index);
        EXPECT_EQ(processor.getCurrentProgram(), 2) << index;
        EXPECT_EQ(processor.getProgramName(index), "") << index;
        processor.changeProgramName(index, "ignored");
    }
    juce::MemoryBlock after;
    processor.getStateInformation(after);
    EXPECT_EQ(before, after) << "no parameter moved";

    // Program 2 is still current, so a program can be renamed without being selected.
    processor.changeProgramName(1, "Renamed");
    EXPECT_EQ(processor.getProgramName(1), "Renamed");
}

TEST(LoudnessAudioProcessor, StateRestoresIntoAFreshProcessor)
{
    LoudnessAudioProcessor first(QEL_PRODUCT_IDENTIFIER);
    auto& engine = first.getEngine();
    engine.setFloat(F::bpm, 133.0f, false);
    engine.setFloat(F::inputGainV2, -6.5f, false);
    engine.setInt(I::fftWindowSize, 3, false);
    // Toggled instead of set to a fixed value, so it differs from what a new processor starts with
    // whatever the default is. The restore therefore has to carry it over.
    engine.setBool(B::preferDark, !engine.getBool(B::preferDark), false);
    engine.setBool(B::showAxis, !engine.getBool(B::showAxis), false);
    first.width = 1400;
    first.height = 900;
    // Slot A keeps these values; slot C becomes active with a different tempo.
    ASSERT_TRUE(first.getStateSlots().switchToSlot(SLOT_C, engine, first));
    engine.setFloat(F::bpm, 71.0f, false);
    juce::MemoryBlock state;
    first.getStateInformation(state);

    LoudnessAudioProcessor second(QEL_PRODUCT_IDENTIFIER);
    second.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto& a = first.getParameters();
    const auto& b = second.getParameters();
    // The loop below reads both arrays with one index, so unequal lengths must stop the test here.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i]->getValue(), b[i]->getValue()) << a[i]->getName(100);
    for (int i = 0; i < PluginParamFloat::Count; ++i)
    {
        // Store entries that have no host parameter are left out, since this comparison covers
        // only values a host can see.
        if (first.getFloatParameter(i) != nullptr)
        {
            EXPECT_FLOAT_EQ(engine.getFloat(i), second.getEngine().getFloat(i)) << PluginParams::getFloatKey(i);
        }
    }
    // The editor size is kept in members of the processor, not in parameters, so the comparisons
    // above would not notice its loss.
    EXPECT_EQ(second.width, 1400);
    EXPECT_EQ(second.height, 900);
    EXPECT_FALSE(second.getUndoManager().canUndo());

    EXPECT_EQ(second.getActiveState(), SLOT_C);
    for (int slot = SLOT_A; slot <= SLOT_C; ++slot)
    {
        const auto& before = first.getStateSlots().getSlot(slot);
        const auto& after = second.getStateSlots().getSlot(slot);
        EXPECT_EQ(before.hasState, after.hasState) << "slot " << slot;
        EXPECT_EQ(before.floats, after.floats) << "slot " << slot;
        EXPECT_EQ(before.ints, after.ints) << "slot " << slot;
        EXPECT_EQ(before.bools, after.bools) << "slot " << slot;
    }
    // The two tempos show that the slots stayed apart: 133 was set before the switch and belongs
    // to slot A, while 71 was set afterwards and is the live value of slot C.
    EXPECT_FLOAT_EQ(second.getStateSlots().getSlot(SLOT_A).floats[F::bpm], 133.0f);
    EXPECT_FLOAT_EQ(second.getEngine().getFloat(F::bpm), 71.0f);

    // The restored processor saves exactly what it was given.
    juce::MemoryBlock again;
    second.getStateInformation(again);
    // The chunks are compared byte for byte, so a value rounded or a field dropped on the way in
    // or out shows up here.
    EXPECT_EQ(state, again);
}

// What a session saves, it reopens, as a host in the same process drives it. A processor of 1 or
// 65 inputs (one more than the snapshot store keeps; the host tool's runs take 64 through VST3)
// whose input once held a NaN and infinities stores the snapshots of every
// channel the store keeps (the display's next frame after the user turns them on) and saves the
// session. A new processor given that state before its host activates it (as a host reopening a
// session does, or one that saves it again with the plug-in switched off) takes it whole, keeps
// the snapshots through the reactions the restore sets off, and saves them again; activated, it
// still holds them. The audio passes through with its NaN and infinities where they came.
TEST(LoudnessAudioProcessor, ASessionWithSnapshotsReopensWhole)
{
    for (const int inputs : {1, 65})
    {
        SCOPED_TRACE(std::to_string(inputs) + " inputs");
        // Main input and output share one set, because unequal ones would be refused. The
        // side-chain stays stereo in both runs.
        const auto layout = [inputs] {
            const auto main = inputs == 1 ? juce::AudioChannelSet::mono()
                                          : juce::AudioChannelSet::discreteChannels(inputs);
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add(main);
            buses.inputBuses.add(juce::AudioChannelSet::stereo());
            buses.outputBuses.add(main);
            return buses;
        }();
        // With one input this is 1. With 65 it is the store's limit, so the last input has no
        // snapshot and the checks below stop one channel short of it.
        const int kept = std::min(inputs, LoudnessSnapshots::maxChannels);
        // Saves the processor and returns the Snapshots element as text, so two processors can be
        // compared on their snapshots alone. Both a chunk that cannot be read and one without the
        // element give an empty string, which is why the first result is also checked for content.
        const auto snapshotsOf = [](juce::AudioProcessor& processor) {
            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
            const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int) saved.getSize());
            const auto* snapshots = xml != nullptr ? xml->getChildByName("Snapshots") : nullptr;
            return snapshots != nullptr ? snapshots->toString() : juce::String();
        };

        LoudnessAudioProcessor first(QEL_PRODUCT_IDENTIFIER);
        ASSERT_TRUE(first.setBusesLayout(layout));
        first.prepareToPlay(48000.0, blockSize);
        auto& engine = first.getEngine();
        // No editor is created here. The engine is only told that one is open.
        engine.setEditorOpen(true);
        // Includes the two side-chain channels: 3 for one input and 67 for 65. The host buffer
        // needs them all, while the loops over inputs touch just the main bus.
        const int channels = first.getTotalNumInputChannels();
        juce::MidiBuffer midi;
        int nonFiniteOut = 0;
        // The last odd value goes in at sample 3 * 512 + 30 = 1566 and the run ends after 24 * 512
        // = 12288 samples. It therefore still comes out with a delay of up to 10721 samples. With
        // a longer delay the count below would fall short.
        for (int block = 0; block < 24; ++block)
        {
            auto buffer = makeHostBlock<float>(channels);
            if (block == 3)
                for (int c = 0; c < inputs; ++c)
                {
                    buffer.setSample(c, 10, std::numeric_limits<float>::quiet_NaN());
                    buffer.setSample(c, 20, std::numeric_limits<float>::infinity());
                    buffer.setSample(c, 30, -std::numeric_limits<float>::infinity());
                }
            first.processBlock(buffer, midi);
            for (int c = 0; c < inputs; ++c)
                for (int i = 0; i < blockSize; ++i)
                    nonFiniteOut += std::isfinite(buffer.getSample(c, i)) ? 0 : 1;
        }
        // Three odd values went into each input, so the totals are 3 and 195. More would mean that
        // they had spread to neighbouring samples, fewer that they were replaced.
        EXPECT_EQ(nonFiniteOut, 3 * inputs) << "the audio passes through as it came";
        for (const auto flag : {B::snapshotEnableSrc, B::snapshotEnableTrg, B::snapshotEnableOut})
            engine.setBool(flag, true, false);
        LoudnessSpectrumCopies copies;
        // This read plays the part of the display's next frame, so it has to come after the flags
        // are turned on and before the state is saved.
        ASSERT_TRUE(LoudnessSpectrumAccess::readSpectra(engine, 0, inputs, copies));
        const auto saved = snapshotsOf(first);
        for (const auto* type : {"Source", "Target", "Output"})
            EXPECT_TRUE(saved.contains("<" + juce::String(type))) << type;
        // Looks for the highest channel that should be stored, for instance channel_0_spectrum
        // with one input, so a store that stops early is noticed.
        EXPECT_TRUE(saved.contains("channel_" + juce::String(kept - 1) + "_spectrum"));
        engine.readSnapshots([kept](const LoudnessSnapshots& snapshots) {
            for (const auto type : {MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT})
                for (int c = 0; c < kept; ++c)
                {
                    const float* row = snapshots.getRow(type, c);
                    // An assertion inside a lambda leaves just the lambda, so after a missing row
                    // the test goes on to the restore. It must still come before the row is
                    // dereferenced.
                    ASSERT_NE(row, nullptr) << "type " << type << ", channel " << c;
                    // Only the first binCount values of a row are examined, the length the stored
                    // data gives for itself.
                    const int bins = snapshots.getData(type).stored.binCount;
                    EXPECT_TRUE(std::all_of(row, row + bins, [](float x) { return std::isfinite(x); }))
                        << "type " << type << ", channel " << c;
                }
        });
        juce::MemoryBlock state;
        first.getStateInformation(state);

        // A VST3 host on Linux restores on its own thread; the reactions the restore sets off run
        // on the plug-in's message thread after it.
        LoudnessAudioProcessor reopened(QEL_PRODUCT_IDENTIFIER);
        ASSERT_TRUE(reopened.setBusesLayout(layout));
        // Makes the rate and block size known without preparing the processor, since prepareToPlay
        // must not come before the restore here.
        reopened.setHostDetails(48000.0, blockSize);
        bool restored = false;
        std::thread host(
            [&] { restored = reopened.restoreStateInformation(state.getData(), (int) state.getSize()).wasOk(); });
        // Joining before the message loop runs puts the whole restore ahead of its reactions, and
        // it also makes the plain bool written by the other thread readable here.
        host.join();
        ASSERT_TRUE(restored);
        // Waits for the engine to report nothing left to do, because a comparison made earlier
        // could miss a reaction that drops the snapshots.
        ASSERT_TRUE(testsupport::dispatchUntil([&] { return !reopened.getEngine().hasDeferredWork(); }));
        EXPECT_EQ(snapshotsOf(reopened), saved) << "saved again before the host activates it";
        reopened.prepareToPlay(48000.0, blockSize);
        // What the activation leaves for the engine's poll has run, not merely had time to.
        dispatchMessages();
        ASSERT_TRUE(testsupport::dispatchUntil([&] { return !reopened.getEngine().hasDeferredWork(); }));
        EXPECT_EQ(snapshotsOf(reopened), saved) << "and once it is active";
    }
}

TEST(LoudnessAudioProcessor, HostileStatesChangeNothingOrAreClamped)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    // The marker value: 150 must survive every chunk below that cannot be used.
    processor.getEngine().setFloat(F::bpm, 150.0f, false);
    juce::MemoryBlock reference;
    processor.getStateInformation(reference);

    // Another root tag, random bytes, truncation and nothing at all leave every parameter.
    juce::XmlElement other("SomeOtherPlugin");
    // A real attribute name with another tempo, so a restore that skipped the check of the root
    // tag would show up as 61.
    other.setAttribute("bpm", 61.0);
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary(other, foreign);
    juce::MemoryBlock random(4096);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random rng(7);
    rng.fillBitsRandomly(random.getData(), random.getSize());
    // Half of a valid chunk starts with a correct header, so unlike the random bytes it gets past
    // a check of the first bytes alone.
    const juce::MemoryBlock truncated(reference.getData(), reference.getSize() / 2);
    for (const juce::MemoryBlock* chunk :
         std::initializer_list<const juce::MemoryBlock*>{&foreign, &random, &truncated})
    {
        processor.setStateInformation(chunk->getData(), static_cast<int>(chunk->getSize()));
        EXPECT_FLOAT_EQ(processor.getEngine().getFloat(F::bpm), 150.0f);
        EXPECT_TRUE(processor.getStateTree().hasType("QELPrismeter"));
    }
    processor.setStateInformation(nullptr, 0);
    EXPECT_FLOAT_EQ(processor.getEngine().getFloat(F::bpm), 150.0f);

    // Editor sizes from a chunk stay within what the editor can show.
    struct Size
    {
        // Held as text, because an attribute can contain something that is not a number at all.
        const char *width, *height;
        int expectedWidth, expectedHeight;
    };
    // The order of the rows matters. -5 by 100 is raised to 1024 by 576, and oversized values are
    // lowered to 32768. 1300 by 700 is in range and kept. The last row, a word and a zero, gives
    // no usable size, so the 1300 by 700 of the row before it has to remain.
    for (const auto& size : {Size{"-5", "100", 1024, 576}, Size{"99999999", "70000", 32768, 32768},
                             Size{"1300", "700", 1300, 700}, Size{"abc", "0", 1300, 700}})
    {
        // Parsed anew for each row, so everything except the two size attributes is as in the
        // reference state.
        auto xml = juce::AudioProcessor::getXmlFromBinary(reference.getData(), static_cast<int>(reference.getSize()));
        ASSERT_NE(xml, nullptr);
        xml->setAttribute("editorWidth", size.width);
        xml->setAttribute("editorHeight", size.height);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        EXPECT_EQ(processor.width, size.expectedWidth) << size.width;
        EXPECT_EQ(processor.height, size.expectedHeight) << size.height;
    }
}

TEST(LoudnessAudioProcessor, LatencyIsToldToTheHostOnlyWhenItChanges)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    LatencyWatcher watcher;
    processor.addListener(&watcher);
    processor.latencyChanged(1440);
    EXPECT_EQ(processor.getLatencySamples(), 1440);
    processor.latencyChanged(1440);
    processor.latencyChanged(1440);
    // Three calls but one notice: the first moves the latency to 1440, and the other two repeat a
    // value that already stands.
    EXPECT_EQ(watcher.latencyNotices, 1);
    // The watcher is declared after the processor and so is destroyed first. It has to be taken
    // off the list before that.
    processor.removeListener(&watcher);
}

namespace
{
// A reaction inside the store: a tempo change sets the Kaiser beta.
struct TempoSetsBeta : PluginParamsListener
{
    TempoSetsBeta(PluginParams& storeToChange, float betaToSet) : store(storeToChange), beta(betaToSet) {}
    // The index test also ends the chain: a notice for the beta set here does not match bpm and
    // sets nothing further. noUndo is passed on, so the reaction is treated for undo like the
    // change that caused it.
    void floatParamChanged(int index, float, float, bool noUndo) override
    {
        if (index == F::bpm)
            store.setFloat(F::kaiserBeta, beta, noUndo);
    }
    PluginParams& store;
    float beta;
};

// Counts a host parameter's notices, and those that came while the test was setting another one.
struct NestingProbe : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override
    {
        ++heard;
        if (settingAnother)
            ++heardInside;
    }
    void parameterGestureChanged(int, bool) override {}
    // Raised by the test around a single host call, which lets the probe tell a notice sent during
    // that call from one sent later.
    bool settingAnother = false;
    int heard = 0, heardInside = 0;
};
} // namespace

// A host parameter holds its listener lock while it writes the store: the store's reactions reach
// the other host parameters after that call returns (from the message thread's poll, or at the end
// of a state restore), never inside it, where two threads could take two parameters' locks in turn.
TEST(LoudnessAudioProcessor, ReactionsToAHostChangeReachTheHostAfterItsCallReturns)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& store = processor.getEngine();
    // Saved before anything changes, to serve as the state restored at the end.
    juce::MemoryBlock defaults;
    processor.getStateInformation(defaults);
    auto* tempo = processor.getFloatParameter(F::bpm);
    auto* beta = processor.getFloatParameter(F::kaiserBeta);
    ASSERT_TRUE(tempo != nullptr && beta != nullptr);
    // Snapped to a value the range allows, so it can be compared exactly after a trip through the
    // host parameter. If a quarter of the range happens to be the current value, three quarters is
    // taken, because setting an equal value would be no change to report.
    auto newBeta = beta->range.snapToLegalValue(beta->range.convertFrom0to1(0.25f));
    if (newBeta == beta->get())
        newBeta = beta->range.snapToLegalValue(beta->range.convertFrom0to1(0.75f));
    TempoSetsBeta reaction(store, newBeta);
    NestingProbe probe;
    // The qualified call picks the listener list of PluginParams, whatever else the engine class
    // declares under that name.
    store.PluginParams::addListener(&reaction);
    beta->addListener(&probe);

    probe.settingAnother = true;
    tempo->setValueNotifyingHost(tempo->convertTo0to1(100.0f));
    probe.settingAnother = false;
    // The reaction has already run in the store when the call returns. What is still owed is the
    // notice to the host parameter, which hasDueEchoes reports.
    EXPECT_EQ(store.getFloat(F::kaiserBeta), newBeta);
    EXPECT_EQ(probe.heardInside, 0);
    EXPECT_TRUE(store.hasDueEchoes());

    // The result is not checked, because a wait that ran out shows up in the next expectation with
    // a message that says more.
    testsupport::dispatchUntil([&] { return beta->get() == newBeta; });
    EXPECT_EQ(beta->get(), newBeta) << "the message thread's poll hands the reaction to the host";
    EXPECT_EQ(probe.heard, 1);
    EXPECT_FALSE(store.hasDueEchoes());

    // A restore sets the tempo back through its host parameter; the host hears everything the
    // store holds by the time the restore returns.
    ASSERT_TRUE(processor.restoreStateInformation(defaults.getData(), static_cast<int>(defaults.getSize())).wasOk());
    EXPECT_FALSE(store.hasDueEchoes());
    EXPECT_EQ(beta->get(), store.getFloat(F::kaiserBeta));
    EXPECT_EQ(tempo->get(), store.getFloat(F::bpm));

    // The probe and the reaction are destroyed before the processor, so both are unregistered
    // first.
    beta->removeListener(&probe);
    store.PluginParams::removeListener(&reaction);
}

TEST(LoudnessAudioProcessor, EditorsTakeCollapsedRefreshCommands)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    // The caller owns what createEditor returns. The editor pointer below only borrows it and must
    // not be used after created.reset().
    std::unique_ptr<juce::AudioProcessorEditor> created(processor.createEditor());
    auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*>(created.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(processor.getNumOpenEditors(), 1);
    EXPECT_TRUE(processor.getEngine().isEditorOpen());
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 576);

    for (int i = 0; i < 10; ++i)
        processor.refreshRequested();
    processor.rebuildRequested();
    dispatchMessages();
    // The counts are kept per command number and add up over the editor's life, which is why
    // command 0 is expected at 1, then 2, then 3 in the checks that follow.
    EXPECT_EQ(editor->getHandledCount(0), 1) << "ten refreshes queue one command 0";
    EXPECT_EQ(editor->getHandledCount(1), 1);
    EXPECT_FALSE(editor->isSyncPending());

    // A store change and a host change each refresh the editors once (the store change's echo
    // from the host parameter adds nothing).
    processor.getEngine().setFloat(F::bpm, 100.0f, true);
    dispatchMessages();
    EXPECT_EQ(editor->getHandledCount(0), 2);
    auto* bpm = processor.getFloatParameter(F::bpm);
    bpm->setValueNotifyingHost(bpm->convertTo0to1(120.0f));
    dispatchMessages();
    EXPECT_EQ(editor->getHandledCount(0), 3);

    // An engine reset fills all three A/B slots with the reset parameters, makes slot A active and
    // tells every editor to refresh completely.
    processor.getStateSlots().switchToSlot(SLOT_B, processor.getEngine(), processor);
    // Slot B is active at this point, so finding slot A active afterwards shows that the reset
    // switched back.
    processor.getEngine().resetToDefaults(true, true, true);
    dispatchMessages();
    EXPECT_EQ(editor->getHandledCount(3), 1);
    EXPECT_EQ(processor.getActiveState(), SLOT_A);
    for (int slot = SLOT_A; slot <= SLOT_C; ++slot)
    {
        EXPECT_TRUE(processor.getStateSlots().getSlot(slot).hasState) << slot;
        EXPECT_FLOAT_EQ(processor.getStateSlots().getSlot(slot).floats[F::bpm], processor.getEngine().getFloat(F::bpm));
    }

    // Deleting the editor is all that happens here, so its destruction alone has to lower the
    // count and tell the engine that no editor is open.
    created.reset();
    EXPECT_EQ(processor.getNumOpenEditors(), 0);
    EXPECT_FALSE(processor.getEngine().isEditorOpen());
}

namespace
{
// A play head whose answer the test sets; no position at all when `present` is false.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!present)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        // A field that is not set stays empty in PositionInfo, which is how a host that knows no
        // time or tempo appears to the processor.
        if (withTime)
            info.setTimeInSamples(time);
        if (withBpm)
            info.setBpm(bpm);
        return info;
    }
    bool present = true, playing = false, withTime = true, withBpm = false;
    juce::int64 time = 0;
    double bpm = 120.0;
};

// Expects a processor that is prepared but has processed nothing yet, since the first samples out
// must be silence. Channels beyond the first two stay silent and are not compared.
template <typename T>
void expectDelayedByLatency(LoudnessAudioProcessor& processor, int channels)
{
    const int latency = processor.getLatencySamples();
    ASSERT_GT(latency, 0) << "the engine reports its delay";
    juce::MidiBuffer midi;
    // Leaves more than five blocks to compare after the delay. With a latency of 1440, for
    // example, 1440 / 512 gives 2, plus 6 makes 8 blocks or 4096 samples, of which 2656 can be
    // matched with input.
    const int blocks = latency / blockSize + 6;
    std::vector<std::vector<T>> in(2), out(2);
    // Noise makes an error of a single sample visible, which a constant or slowly changing signal
    // could hide. The seed is fixed so that runs repeat.
    juce::Random rng(99);
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<T> buffer(channels, blockSize);
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = static_cast<T>(rng.nextFloat() - 0.5f);
                buffer.setSample(c, i, x);
                // Stored before processBlock overwrites the buffer, and after the conversion to T,
                // so the later comparison can be exact.
                in[(size_t) c].push_back(x);
            }
        processor.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                out[(size_t) c].push_back(buffer.getSample(c, i));
    }
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < latency; ++i)
            ASSERT_EQ(out[(size_t) c][(size_t) i], T(0)) << "channel " << c << " sample " << i;
        // Output sample i + latency is matched with input sample i. The bound drops the last
        // inputs, which are still inside the delay when the run ends.
        for (size_t i = 0; i + (size_t) latency < out[(size_t) c].size(); ++i)
            ASSERT_EQ(out[(size_t) c][i + (size_t) latency], in[(size_t) c][i]) << "channel " << c << " sample " << i;
    }
}
} // namespace

TEST_F(ProcessorTest, OutputIsTheInputDelayedByTheReportedLatencyInBothPrecisions)
{
    EXPECT_EQ(processor.getLatencySamples(), processor.getEngine().getReportedLatency());
    expectDelayedByLatency<float>(processor, 4);

    // A second processor is needed because the first still holds the float run in its delay, and
    // the double run expects silence at its start.
    LoudnessAudioProcessor wide(QEL_PRODUCT_IDENTIFIER);
    wide.prepareToPlay(48000.0, blockSize);
    expectDelayedByLatency<double>(wide, 4);
}

TEST_F(ProcessorTest, TransportSetsPlaybackStateTempoAndAskedMeterResets)
{
    FakePlayHead head;
    processor.setPlayHead(&head);
    auto& engine = processor.getEngine();
    struct Row
    {
        bool present, playing, withTime, nonRealtime;
        int expectedState;
        const char* what;
    };
    // The expected states are 1 for not playing, 2 for playing and 3 for playing offline. The last
    // row shows that a host which says it plays but gives no time is treated as stopped.
    const Row rows[] = {
        {false, false, false, false, 1, "no position"},
        {true, false, true, false, 1, "stopped"},
        {true, true, true, false, 2, "playing"},
        {true, true, true, true, 3, "playing in an offline render"},
        {true, true, false, false, 1, "playing without a time"},
    };
    for (const auto& row : rows)
    {
        head.present = row.present;
        head.playing = row.playing;
        head.withTime = row.withTime;
        processor.setNonRealtime(row.nonRealtime);
        auto buffer = makeHostBlock<float>();
        processor.processBlock(buffer, midi);
        EXPECT_EQ(engine.getPlaybackState(), row.expectedState) << row.what;
    }
    processor.setNonRealtime(false);

    // "hostBPM": the host's tempo when it has one, else the "bpm" parameter.
    engine.setBool(B::hostBPM, true, true);
    engine.setFloat(F::bpm, 97.0f, true);
    head.withBpm = false;
    auto buffer = makeHostBlock<float>();
    processor.processBlock(buffer, midi);
    // getBpm gives the tempo the engine works with, which can differ from the stored parameter: it
    // falls back to 97 here and follows the host's 123.5 below.
    EXPECT_FLOAT_EQ(engine.getBpm(), 97.0f);
    head.withBpm = true;
    head.bpm = 123.5;
    processor.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(engine.getBpm(), 123.5f);

    // A stop-to-play transition with "resetOnPlay" asks once for a meter reset, which the
    // message thread runs; a block that keeps playing asks nothing.
    engine.setBool(B::resetOnPlay, true, true);
    // The table left the head playing, so one stopped block is needed to make the next one a
    // transition. The head also still reports no time, so the request expected below cannot depend
    // on one.
    head.playing = false;
    processor.processBlock(buffer, midi);
    EXPECT_FALSE(processor.isMeterResetPending());
    head.playing = true;
    processor.processBlock(buffer, midi);
    EXPECT_TRUE(processor.isMeterResetPending());
    // Does the message thread's part by hand. Without it the earlier request would still be
    // pending, and the next check could not tell whether the continuing block had asked again.
    processor.applyPendingMeterReset();
    processor.processBlock(buffer, midi);
    EXPECT_FALSE(processor.isMeterResetPending());
    processor.setPlayHead(nullptr);
}

TEST_F(ProcessorTest, ALoadedFileOwnsTheEngineSilencesTheHostAndKeepsThePreparation)
{
    auto& engine = processor.getEngine();
    // Sets the state alone, without loading a file, which is enough to make the processor treat
    // the engine as taken.
    processor.getAudioFile().setState(AudioFileState::ready);
    // Rate and block size both differ from the fixture's 48000 and 512, so a preparation that got
    // through would change the rate checked next.
    processor.prepareToPlay(44100.0, 64);
    EXPECT_FLOAT_EQ(engine.getSampleRate(), 48000.0f) << "the file's preparation stays";

    const auto processed = engine.processedSamples.load();
    for (int block = 0; block < 4; ++block)
    {
        auto buffer = makeHostBlock<float>();
        processor.processBlock(buffer, midi);
        // The block goes in with no zero sample, so the silence is the processor's doing, and the
        // unchanged sample count below shows that the engine did not run.
        EXPECT_TRUE(isSilent(buffer)) << "block " << block;
    }
    EXPECT_EQ(engine.processedSamples.load(), processed);

    // An engine reset closes the file first (under the engine mutex).
    engine.resetToDefaults(true, true, true);
    EXPECT_EQ(processor.getAudioFile().getState(), AudioFileState::none);
}

namespace
{
TEST(LoudnessAudioProcessor, UpdateStateTreeRewritesEveryParameterWithOrWithoutUndo)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& tree = processor.getStateTree();
    const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*processor.getParameters()[0]).getParameterID();
    const auto value = tree.getProperty(id);
    // A missing property reads as void. Without this check the comparisons below could succeed by
    // matching one void value with another.
    ASSERT_FALSE(value.isVoid());

    // Passing no undo manager keeps the removal out of the undo history, so whatever is found
    // there later was recorded by updateStateTree.
    tree.removeProperty(id, nullptr);
    processor.updateStateTree(false);
    EXPECT_EQ(tree.getProperty(id), value);
    EXPECT_FALSE(processor.getUndoManager().canUndo());

    tree.removeProperty(id, nullptr);
    processor.updateStateTree(true);
    EXPECT_EQ(tree.getProperty(id), value);
    ASSERT_TRUE(processor.getUndoManager().canUndo());
    // Takes back just the rewrite. As the removal before it was not recorded, the tree returns to
    // the state in which the property is absent.
    processor.getUndoManager().undo();
    EXPECT_FALSE(tree.hasProperty(id)) << "the rewrite was recorded for undo";
}
} // namespace
