#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/TestNames.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// A processor whose undo clock the test moves by hand.
struct ClockedProcessor
{
    explicit ClockedProcessor(std::unique_ptr<PluginAudioProcessor> processorToUse)
        : processor(std::move(processorToUse))
    {
        processor->setMillisecondClock([this] { return now; });
    }

    // A host change as an automation lane or a generic editor makes it, on this thread.
    void hostSet(juce::RangedAudioParameter& parameter, float plain)
    {
        parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
    }

    int undoSteps() const { return processor->getUndoManager().getUndoDescriptions().size(); }

    std::unique_ptr<PluginAudioProcessor> processor;
    juce::uint32 now = 10000;
};

juce::MemoryBlock makeChunk(const juce::ValueTree& tree)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), chunk);
    return chunk;
}
} // namespace

TEST(HostBridgeFlow, StoreChangesReachTheHostSnappedAndClamped)
{
    PluginAudioProcessor processor;
    auto& store = processor.getParams();
    auto* bpm = processor.getFloatParameter(F::bpm);

    store.setFloat(F::bpm, 120.4f, true);
    EXPECT_FLOAT_EQ(bpm->get(), 120.0f);
    // The snapped value comes back into the store once and settles there.
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 120.0f);

    store.setFloat(F::bpm, 500.0f, true);
    EXPECT_FLOAT_EQ(bpm->get(), 200.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 200.0f);

    EXPECT_TRUE(processor.setHostFloat(F::bpm, 61.6f, true));
    EXPECT_FLOAT_EQ(bpm->get(), 62.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 62.0f);

    store.setInt(I::fftWindowSize, 8, true);
    EXPECT_EQ(processor.getIntParameter(I::fftWindowSize)->get(), 8);
    store.setBool(B::preferDark, false, true);
    EXPECT_FALSE(processor.getBoolParameter(B::preferDark)->get());

    for (const int index : {-1, static_cast<int>(F::gainReduction), static_cast<int>(F::Count)})
        EXPECT_FALSE(processor.setHostFloat(index, 1.0f, true)) << index;
    EXPECT_FALSE(processor.setHostInt(I::loudnessTypeV2, 1, true));
    EXPECT_FALSE(processor.setHostBool(B::bypass, true, true));

    // A NaN in the store leaves the host value alone.
    store.setFloat(F::bpm, std::nanf(""), true);
    EXPECT_FLOAT_EQ(bpm->get(), 62.0f);
}

TEST(HostBridgeFlow, HostChangesReachTheStore)
{
    PluginAudioProcessor processor;
    auto& store = processor.getParams();

    auto* deltaT = processor.getFloatParameter(F::deltaT);
    deltaT->setValueNotifyingHost(deltaT->convertTo0to1(-7.5f));
    EXPECT_NEAR(store.getFloat(F::deltaT), -7.5f, 1.0e-5f);

    auto* channelIndex = processor.getIntParameter(I::channelIndex);
    channelIndex->setValueNotifyingHost(channelIndex->convertTo0to1(99.0f));
    EXPECT_EQ(store.getInt(I::channelIndex), 99);

    auto* rangeAuto = processor.getBoolParameter(B::rangeAuto);
    rangeAuto->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(store.getBool(B::rangeAuto));
    rangeAuto->setValueNotifyingHost(0.0f);
    EXPECT_FALSE(store.getBool(B::rangeAuto));
}

TEST(HostBridgeFlow, OnlyUndoableMessageThreadChangesBecomeUndoSteps)
{
    ClockedProcessor clocked(std::make_unique<PluginAudioProcessor>());
    auto& processor = *clocked.processor;
    auto& store = processor.getParams();

    store.setFloat(F::bpm, 140.0f, true); // noUndo
    EXPECT_EQ(clocked.undoSteps(), 0);

    std::thread audioThread([&store] { store.setFloat(F::bpm, 150.0f, false); });
    audioThread.join();
    EXPECT_FLOAT_EQ(processor.getFloatParameter(F::bpm)->get(), 150.0f);
    EXPECT_EQ(clocked.undoSteps(), 0);

    processor.setUpdateInProgress(true);
    store.setFloat(F::bpm, 155.0f, false);
    processor.setUpdateInProgress(false);
    EXPECT_EQ(clocked.undoSteps(), 0);

    store.setFloat(F::bpm, 160.0f, false);
    ASSERT_EQ(clocked.undoSteps(), 1);
    EXPECT_EQ(processor.getUndoManager().getUndoDescription(), "BPM");
    EXPECT_TRUE(processor.getStateTree().hasProperty("bpm"));
    EXPECT_DOUBLE_EQ(static_cast<double>(processor.getStateTree()["bpm"]), 160.0);
    EXPECT_EQ(processor.getPendingChangeTime(), clocked.now);

    // Undo returns to the last value the history knows: changes that were not recorded (noUndo,
    // the audio thread, a state update) never entered the state tree.
    ASSERT_TRUE(processor.undo());
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 128.0f);
    EXPECT_EQ(processor.getPendingChangeTime(), 0u);
    EXPECT_FALSE(processor.undo());
}

TEST(HostBridgeFlow, ChangesLessThan500MsApartJoinOneUndoStep)
{
    ClockedProcessor clocked(std::make_unique<PluginAudioProcessor>());
    auto& processor = *clocked.processor;
    auto& store = processor.getParams();
    auto& bpm = *processor.getFloatParameter(F::bpm);
    auto& window = *processor.getIntParameter(I::fftWindowSize);

    // One series: each change 100 ms after the previous one, 800 ms in all, two parameters.
    for (const float value : {100.0f, 110.0f, 120.0f, 130.0f})
    {
        clocked.hostSet(bpm, value);
        clocked.now += 100;
        clocked.hostSet(window, 2.0f + value / 100.0f);
        clocked.now += 100;
    }
    EXPECT_EQ(clocked.undoSteps(), 1);

    // 500 ms after the last change still joins; 501 ms starts a new step.
    clocked.now += 400;
    clocked.hostSet(bpm, 140.0f);
    EXPECT_EQ(clocked.undoSteps(), 1);
    clocked.now += 501;
    clocked.hostSet(bpm, 150.0f);
    EXPECT_EQ(clocked.undoSteps(), 2);
    clocked.now += 600;
    clocked.hostSet(bpm, 160.0f);
    EXPECT_EQ(clocked.undoSteps(), 3);

    ASSERT_TRUE(processor.undo());
    EXPECT_FLOAT_EQ(bpm.get(), 150.0f);
    ASSERT_TRUE(processor.undo());
    EXPECT_FLOAT_EQ(bpm.get(), 140.0f);
    ASSERT_TRUE(processor.undo());
    // The whole first series is gone: the values before it, in the host and in the store.
    EXPECT_FLOAT_EQ(bpm.get(), 128.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 128.0f);
    EXPECT_EQ(window.get(), 6);
    EXPECT_EQ(store.getInt(I::fftWindowSize), 6);
    EXPECT_FALSE(processor.undo());

    // Redo replays the series without recording it again.
    ASSERT_TRUE(processor.redo());
    EXPECT_FLOAT_EQ(bpm.get(), 140.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 140.0f);
    EXPECT_EQ(store.getInt(I::fftWindowSize), 3);
    ASSERT_TRUE(processor.redo());
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 150.0f);
    EXPECT_EQ(processor.getUndoManager().getRedoDescriptions().size(), 1);
}

TEST(HostBridgeFlow, JoiningWorksAcrossTheCounterWrap)
{
    ClockedProcessor clocked(std::make_unique<PluginAudioProcessor>());
    auto& bpm = *clocked.processor->getFloatParameter(F::bpm);
    clocked.now = 0xfffffff0u;
    clocked.hostSet(bpm, 100.0f);
    clocked.now = 0x50u; // 96 ms later
    clocked.hostSet(bpm, 101.0f);
    EXPECT_EQ(clocked.undoSteps(), 1);
    clocked.now = 0x50u + 501u;
    clocked.hostSet(bpm, 102.0f);
    EXPECT_EQ(clocked.undoSteps(), 2);
}

TEST(HostBridgeFlow, LoadingAStateRecordsNothingAndClearsTheHistory)
{
    ClockedProcessor clocked(std::make_unique<PluginAudioProcessor>());
    auto& processor = *clocked.processor;
    auto& store = processor.getParams();
    store.setFloat(F::bpm, 90.0f, false);
    ASSERT_EQ(clocked.undoSteps(), 1);

    juce::ValueTree tree(QEL_PRODUCT_IDENTIFIER);
    tree.setProperty("bpm", "133.0", nullptr);
    tree.setProperty("fftWindowSize", "99", nullptr); // clamped to the range 0-9
    tree.setProperty("channelIndex", "-5", nullptr);  // clamped to 0 (already 0: no change)
    tree.setProperty("showAxis", "0", nullptr);
    tree.setProperty("milkMode", "true", nullptr);
    tree.setProperty("unknownKey", "1", nullptr);
    const auto chunk = makeChunk(tree);
    clocked.now += 100; // well within the join window of the last recorded change
    ASSERT_TRUE(processor.loadState(chunk.getData(), static_cast<int>(chunk.getSize())).wasOk());

    EXPECT_EQ(clocked.undoSteps(), 0);
    EXPECT_EQ(processor.getPendingChangeTime(), 0u);
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 133.0f);
    EXPECT_EQ(store.getInt(I::fftWindowSize), 9);
    EXPECT_EQ(processor.getIntParameter(I::fftWindowSize)->get(), 9);
    EXPECT_EQ(store.getInt(I::channelIndex), 0);
    EXPECT_FALSE(store.getBool(B::showAxis));
    EXPECT_TRUE(store.getBool(B::milkMode));
    EXPECT_FALSE(processor.isApplyInProgress());
}

TEST(HostBridgeFlow, AStateWithAValueThatDoesNotReadIsRefusedWhole)
{
    // A value that does not read would keep its parameter's value while the others change: the
    // state would be applied in part. Each row spoils one value of an otherwise good state.
    struct Row
    {
        const char* key;
        const char* value;
    };
    for (const auto& row : {Row{"deltaX", "4.5abc"}, Row{"loudnessMin", "nan"}, Row{"fftWindowSize", "9x"},
                            Row{"showAxis", "maybe"}, Row{"bpm", ""}})
    {
        SCOPED_TRACE(row.key);
        ClockedProcessor clocked(std::make_unique<PluginAudioProcessor>());
        auto& processor = *clocked.processor;
        auto& store = processor.getParams();
        store.setFloat(F::bpm, 90.0f, false);
        juce::MemoryBlock before;
        processor.getStateInformation(before);

        juce::ValueTree tree(QEL_PRODUCT_IDENTIFIER);
        tree.setProperty("bpm", "133.0", nullptr);
        tree.setProperty("milkMode", "true", nullptr);
        tree.setProperty(row.key, row.value, nullptr);
        const auto chunk = makeChunk(tree);
        EXPECT_TRUE(processor.loadState(chunk.getData(), static_cast<int>(chunk.getSize())).failed());

        EXPECT_EQ(clocked.undoSteps(), 1) << "the history stays";
        EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 90.0f);
        EXPECT_FALSE(store.getBool(B::milkMode));
        juce::MemoryBlock after;
        processor.getStateInformation(after);
        EXPECT_EQ(before, after);
    }
}

TEST(HostBridgeFlow, AChunkOfAnotherTypeOrGarbageChangesNothing)
{
    PluginAudioProcessor processor;
    auto& store = processor.getParams();
    store.setFloat(F::bpm, 90.0f, false);
    const auto stepsBefore = processor.getUndoManager().getUndoDescriptions().size();

    juce::ValueTree other("SomethingElse");
    other.setProperty("bpm", 150.0, nullptr);
    const auto chunk = makeChunk(other);
    (void) processor.loadState(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 90.0f);
    EXPECT_EQ(processor.getStateTree().getType().toString(), QEL_PRODUCT_IDENTIFIER);
    EXPECT_EQ(processor.getUndoManager().getUndoDescriptions().size(), stepsBefore);

    // Truncated and random chunks, a null pointer and a negative size.
    juce::Random random(0x7e57);
    juce::MemoryBlock good;
    processor.getStateInformation(good);
    for (int length = 0; length < static_cast<int>(good.getSize()); length += 7)
        (void) processor.loadState(good.getData(), length);
    for (int round = 0; round < 200; ++round)
    {
        juce::MemoryBlock noise(static_cast<size_t>(random.nextInt(256)));
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        (void) processor.loadState(noise.getData(), static_cast<int>(noise.getSize()));
    }
    (void) processor.loadState(nullptr, 100);
    (void) processor.loadState(good.getData(), -1);
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 90.0f);
}

TEST(HostBridgeFlow, ProductDefersLatencyParametersFromTheHost)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto& store = processor.getParams();
    auto* blockSize = processor.getFloatParameter(F::blockSize);
    auto* blockSizeUnits = processor.getIntParameter(I::blockSizeUnits);
    auto* delayCompensation = processor.getBoolParameter(B::delayCompensation);

    // Host automation of a latency-deferred parameter is not written into the store.
    blockSize->setValueNotifyingHost(blockSize->convertTo0to1(512.0f));
    blockSizeUnits->setValueNotifyingHost(blockSizeUnits->convertTo0to1(0.0f));
    delayCompensation->setValueNotifyingHost(0.0f);
    EXPECT_FLOAT_EQ(blockSize->get(), 512.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::blockSize), 2048.0f);
    EXPECT_EQ(store.getInt(I::blockSizeUnits), 1);
    EXPECT_TRUE(store.getBool(B::delayCompensation));

    // Other parameters pass.
    auto* bpm = processor.getFloatParameter(F::bpm);
    bpm->setValueNotifyingHost(bpm->convertTo0to1(100.0f));
    EXPECT_FLOAT_EQ(store.getFloat(F::bpm), 100.0f);

    // Applying a state is the road on which they do reach the store.
    juce::ValueTree tree(QEL_PRODUCT_IDENTIFIER);
    tree.setProperty("blockSize", 1024.0, nullptr);
    tree.setProperty("blockSizeUnits", 2, nullptr);
    const auto chunk = makeChunk(tree);
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_FLOAT_EQ(store.getFloat(F::blockSize), 1024.0f);
    EXPECT_EQ(store.getInt(I::blockSizeUnits), 2);

    // The store's own changes still reach the host.
    store.setFloat(F::blockSize, 256.0f, true);
    EXPECT_FLOAT_EQ(blockSize->get(), 256.0f);
}

TEST(HostBridgeFlow, ProductMarksGainReductionAndGainChangeWriteTransient)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    const int floatKind = static_cast<int>(PluginHostParamKind::Float);
    EXPECT_TRUE(processor.isTransientParam(floatKind, F::gainReduction));
    EXPECT_TRUE(processor.isTransientParam(floatKind, F::gainChangeWrite));
    EXPECT_FALSE(processor.isTransientParam(floatKind, F::bpm));
    EXPECT_FALSE(processor.isTransientParam(static_cast<int>(PluginHostParamKind::Int), F::gainReduction));
    EXPECT_FALSE(processor.isTransientParam(static_cast<int>(PluginHostParamKind::Bool), F::gainChangeWrite));
}

TEST(HostBridgeFlow, ProductStateTreeTakesTheProductName)
{
    LoudnessAudioProcessor processor("OtherProduct");
    EXPECT_EQ(processor.getStateTree().getType().toString(), "OtherProduct");
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "OtherProduct");
}

TEST(HostBridgeFlow, MeterAndTransientParametersNeverRecordUndo)
{
    // "gainReduction" is not a host parameter of this product; registered here it is both a
    // meter (its category) and, in the product, transient.
    for (const bool product : {false, true})
    {
        SCOPED_TRACE(product ? "product" : "bare");
        ClockedProcessor clocked(product ? std::unique_ptr<PluginAudioProcessor>(
                                     std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER))
                                         : std::make_unique<PluginAudioProcessor>());
        auto& processor = *clocked.processor;
        processor.addFloatParameter(processor.getParams(), F::gainReduction, false, false, -60.0f, 0.0f, 0.0f);
        processor.addFloatParameter(processor.getParams(), F::gainChangeWrite, false, false, -24.0f, 24.0f, 0.0f);
        auto& gainReduction = *processor.getFloatParameter(F::gainReduction);
        auto& gainChangeWrite = *processor.getFloatParameter(F::gainChangeWrite);
        ASSERT_TRUE(PluginAudioParameterState::isMeterCategory(gainReduction.getCategory()));

        clocked.hostSet(gainReduction, -6.0f);
        processor.getParams().setFloat(F::gainReduction, -3.0f, false);
        EXPECT_FLOAT_EQ(processor.getParams().getFloat(F::gainReduction), -3.0f);
        EXPECT_EQ(clocked.undoSteps(), 0);

        // A generic-category parameter: recorded by the bare processor, transient in the product.
        clocked.hostSet(gainChangeWrite, 5.0f);
        EXPECT_EQ(clocked.undoSteps(), product ? 0 : 1);

        // A transient parameter is not applied from the state tree either.
        EXPECT_TRUE(processor.setParameterFromState("gainChangeWrite", 7.0));
        EXPECT_FLOAT_EQ(gainChangeWrite.get(), product ? 5.0f : 7.0f);
        EXPECT_FALSE(processor.setParameterFromState("noSuchParameter", 1.0));
    }
}

namespace
{
// Parks the first thread other than the message thread that tells it of a change of the state
// tree, inside that listener call, until the message thread has had its turn; any listener call
// on the message thread meanwhile means that two threads wrote the tree at once.
class StateTreeGate : public juce::ValueTree::Listener
{
public:
    // Waits until a thread other than the message thread is parked in the gate.
    bool waitForParkedThread() { return parked.wait(parkLimitMilliseconds); }
    void release() { released.signal(); }
    bool messageThreadWroteMeanwhile() const { return overlapped.load(); }

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { heard(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { heard(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { heard(); }
    void valueTreeRedirected(juce::ValueTree&) override { heard(); }

private:
    static constexpr int parkLimitMilliseconds = 10000;

    void heard()
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            if (holding.load())
                overlapped.store(true);
            return;
        }
        if (used.exchange(true))
            return;
        holding.store(true);
        parked.signal();
        released.wait(parkLimitMilliseconds);
        holding.store(false);
    }

    juce::WaitableEvent parked, released;
    std::atomic<bool> used{false}, holding{false}, overlapped{false};
};

struct StateOnHostThreadCase
{
    const char* name;
    bool product;
    bool restore; // a restore of a saved chunk, else a save
};

class HostBridgeStateOnHostThread : public testing::TestWithParam<StateOnHostThreadCase>
{};
} // namespace

// A VST3 host on Linux saves and restores the state on its own UI thread while the plug-in's
// message thread runs on: the message thread's undo recording, undo and redo must not write the
// state tree or the undo history meanwhile. They skip while the host's thread is inside.
TEST_P(HostBridgeStateOnHostThread, MessageThreadLeavesTheTreeAlone)
{
    const auto& row = GetParam();
    ClockedProcessor clocked(row.product ? std::unique_ptr<PluginAudioProcessor>(
                                 std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER))
                                         : std::make_unique<PluginAudioProcessor>());
    auto& processor = *clocked.processor;
    auto& store = processor.getParams();
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const auto savedBpm = store.getFloat(F::bpm);
    // One recorded step to undo, and a value that only a save writes into the tree.
    store.setFloat(F::bpm, 140.0f, false);
    ASSERT_EQ(clocked.undoSteps(), 1);
    store.setFloat(F::deltaT, 3.0f, true);
    clocked.now += 1000;

    StateTreeGate gate;
    processor.getStateTree().addListener(&gate);
    std::thread host([&] {
        if (row.restore)
            processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        else
        {
            juce::MemoryBlock chunk;
            processor.getStateInformation(chunk);
        }
    });
    const bool parked = gate.waitForParkedThread();
    bool undone = false, redone = false;
    if (parked)
    {
        store.setFloat(F::bpm, 150.0f, false);
        undone = processor.undo();
        redone = processor.redo();
    }
    gate.release();
    host.join();
    processor.getStateTree().removeListener(&gate);
    ASSERT_TRUE(parked) << "the host's thread never changed the tree";

    EXPECT_FALSE(gate.messageThreadWroteMeanwhile());
    EXPECT_FALSE(undone);
    EXPECT_FALSE(redone);
    // The change itself reached the host (a restore then applied the saved value over it); only
    // its undo step was skipped.
    EXPECT_FLOAT_EQ(processor.getFloatParameter(F::bpm)->get(), row.restore ? savedBpm : 150.0f);

    // Once the host's thread is out, the message thread records and undoes again.
    clocked.now += 1000;
    const auto stepsBefore = clocked.undoSteps();
    store.setFloat(F::bpm, 160.0f, false);
    EXPECT_EQ(clocked.undoSteps(), stepsBefore + 1);
    EXPECT_TRUE(processor.undo());
}

INSTANTIATE_TEST_SUITE_P(HostBridgeFlow, HostBridgeStateOnHostThread,
                         testing::Values(StateOnHostThreadCase{"bare save", false, false},
                                         StateOnHostThreadCase{"bare restore", false, true},
                                         StateOnHostThreadCase{"product save", true, false},
                                         StateOnHostThreadCase{"product restore", true, true}),
                         ReadableRowName{});
