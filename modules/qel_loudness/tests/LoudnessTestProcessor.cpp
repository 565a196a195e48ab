/*
 * Runs complete processors without a host: helpers push silent, bypassed blocks through one and
 * either discard or collect the output, while others measure a peak, edit analysis range tables or
 * strip an XML attribute. The state test fills three slots with probe values, serialises the
 * processor, and restores the bytes into fresh processors, once from memory and once through a
 * file. Expected values are read back from the engine when the slots are filled, and the later
 * checks compare against those. The order of the sections matters, because they share one
 * processor and the later ones overwrite slot A and change live parameters.
 */
#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_common/processor/PluginStateFile.h"
#include "qel_common/state/PluginXmlParser.h"
#include "qel_loudness/meter/LevelConversions.h"
#include "qel_loudness/meter/LoudnessMeter.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/tests/LoudnessTestDriving.h"
#include "qel_loudness/timeline/LoudnessRangeRows.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
// Both the rounding in renderLength and the block loops use this size, so total / renderBlock
// divides without remainder.
constexpr int renderBlock = 1024;

// Samples of a render: the loaded file's length rounded up to whole blocks (0 without a file).
int renderLength(const LoudnessTest::RenderContext& context)
{
    // A missing file counts as length 0, which the render functions take as nothing to do.
    const int length = context.audioFile != nullptr ? context.audioFile->lengthInSamples : 0;
    // Subtracting one first keeps an exact multiple from gaining a block: 1024 gives 1024, 1025
    // gives 2048. Zero needs its own branch, since (0 - 1) / 1024 truncates to 0 and would yield
    // one full block.
    return length <= 0 ? 0 : ((length - 1) / renderBlock) * renderBlock + renderBlock;
}

// One silent block through the processor's block path, bypassed, as a host would send it.
void renderBlockThrough(LoudnessAudioProcessor& processor, juce::AudioBuffer<float>& work)
{
    // The callers reuse one buffer, so what the previous block left in it has to be wiped or it
    // would become this block's input.
    clearAllChannels(work);
    LoudnessTestDriving::processBlockWaiting(processor, work, true, false);
}
} // namespace

// Sets the three probe parameters and returns what the engine then reports, not what was asked
// for, so a caller can use the result as its expectation even if the engine adjusts a value. The
// processor must not be null.
LoudnessTest::ProbeValues LoudnessTest::applyProbeParameters(LoudnessAudioProcessor* processor,
                                                             const ProbeValues& probe)
{
    Loudness* engine = processor->getLoudness();
    engine->setFloat(PluginParamFloat::panelParam1, probe.floatValue, false);
    engine->setInt(PluginParamInt::layoutSourceMode, probe.intValue, false);
    engine->setBool(PluginParamBool::barMode, probe.boolValue, false);
    return {engine->getFloat(PluginParamFloat::panelParam1), engine->getInt(PluginParamInt::layoutSourceMode),
            engine->getBool(PluginParamBool::barMode)};
}

void LoudnessTest::copyOptimizationTestArguments(OptimizationTestArguments& destination,
                                                 const OptimizationTestArguments& source)
{
    // Built aside first (the implicit copy goes member by member in field order): a failed
    // allocation leaves the destination as it was.
    OptimizationTestArguments copy(source);
    // The source is fully copied by now, so passing the same object as source and destination also
    // works.
    destination = std::move(copy);
}

// Runs the processor for the length of the loaded file and drops the output; what remains is the
// effect on the processor itself. The file sets the number of blocks, for example 2500 samples
// give three, but its samples are not fed in here. Without a file or a processor it returns at
// once.
void LoudnessTest::renderFileThroughProcessor(const RenderContext& context, int channels)
{
    const int total = renderLength(context);
    if (total == 0 || context.processor == nullptr)
        return;
    juce::AudioBuffer<float> work(channels, renderBlock);
    for (int b = 0; b < total / renderBlock; ++b)
        renderBlockThrough(*context.processor, work);
}

// Same block loop as renderFileThroughProcessor, but the output is kept. The result is as long as
// the file rounded up to whole blocks, and has the requested channels with zero samples when there
// is no processor or no file.
juce::AudioBuffer<float> LoudnessTest::renderFileToBuffer(const RenderContext& context, int channels)
{
    const int total = context.processor != nullptr ? renderLength(context) : 0;
    juce::AudioBuffer<float> rendered(channels, total);
    rendered.clear();
    juce::AudioBuffer<float> work(channels, renderBlock);
    for (int b = 0; b < total / renderBlock; ++b)
    {
        renderBlockThrough(*context.processor, work);
        // Copied out before the next pass clears the work buffer. Block 2, for instance, lands at
        // samples 2048 to 3071.
        for (int c = 0; c < channels; ++c)
            rendered.copyFrom(c, b * renderBlock, work, c, 0, renderBlock);
    }
    return rendered;
}

// Takes the largest absolute sample over the counted channels and converts it to a level once at
// the end, so the comparison between channels is done on linear values.
float LoudnessTest::peakOfRender(const juce::AudioBuffer<float>& rendered, const LoudnessMeter* meter)
{
    // Without a meter (the engine creates none in this product) every channel counts.
    float peak = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < rendered.getNumChannels(); ++c)
    {
        // The index test comes first, so the meter is not asked about a channel beyond its own
        // count; such extra channels are left out of the peak.
        if (meter != nullptr && (c >= meter->getNumChannels() || !meter->channelIsUsed(c)))
            continue;
        if (rendered.getNumSamples() > 0)
            peak = std::max(peak, rendered.getMagnitude(c, 0, rendered.getNumSamples()));
    }
    // A silent render passes 0 to the conversion, but one without samples or without a counted
    // channel still passes the initial minus infinity.
    return linearToLevel(false, peak);
}

// Gives the source table a wide span from -160 to 40 and leaves the distribution table alone.
void LoudnessTest::resetSourceRanges(Loudness& engine)
{
    fillRangeTable(engine, RangeTable::source, -160.0f, 40.0f);
}

// Writes the minima and maxima of one table within a single edit of the engine's ranges. The
// arguments are not compared, so the caller must pass a minimum that is not above the maximum.
void LoudnessTest::fillRangeTable(Loudness& engine, RangeTable table, float minimum, float maximum)
{
    engine.editAnalysisRanges([table, minimum, maximum](LoudnessOptimizationState& results) {
        // Has to stay a reference: filling a copy would leave the engine's table unchanged. A
        // table value other than source selects the distribution ranges.
        auto& rows = table == RangeTable::source ? results.sourceRanges : results.distributionRanges;
        LoudnessRangeRows::fillMinima(rows, LOUDNESS_TYPE_CURRENT, minimum);
        LoudnessRangeRows::fillMaxima(rows, LOUDNESS_TYPE_CURRENT, maximum);
    });
}

// Strips the attribute from the element and, by recursion, from its whole subtree, so the caller
// need not know at which depth it is stored. Elements that lack it are left as they are.
void LoudnessTest::removeAttributeEverywhere(juce::XmlElement& element, const char* attributeName)
{
    element.removeAttribute(juce::Identifier(attributeName));
    for (auto* child : element.getChildIterator())
        removeAttributeEverywhere(*child, attributeName);
}

//==============================================================================
void LoudnessTest::runAudioProcessorStateTest()
{
    // These are compile-time constants, which lets the lambdas below use them without capturing
    // them.
    constexpr int probeFloatParam = PluginParamFloat::panelParam1;
    constexpr int probeIntParam = PluginParamInt::layoutSourceMode;
    constexpr int probeBoolParam = PluginParamBool::barMode;
    constexpr int transientMeterFloatParam = PluginParamFloat::gainReduction;
    constexpr int transientOutputFloatParam = PluginParamFloat::gainChangeWrite;
    constexpr int transientOutputModeIntParam = PluginParamInt::gainChangeWriteMode;
    // Must differ from 0, the value section 12 sets before its recall, or a mode that was not
    // recalled would go unnoticed.
    constexpr int GAIN_CHANGE_WRITE_MODE_COMPATIBILITY = 2;

    // Reads the probe back from a processor's engine (currentLoudness there).
    auto checkProbeParameters = [](LoudnessAudioProcessor* restored, const ProbeValues& expected) {
        Loudness* currentLoudness = restored->getLoudness();
        // The float has to come back within LOUDNESS_INC, while the int and the bool must match
        // exactly.
        LOUDNESS_EXPECT(std::abs(currentLoudness->getFloat(probeFloatParam) - expected.floatValue) < LOUDNESS_INC);
        LOUDNESS_EXPECT(currentLoudness->getInt(probeIntParam) == expected.intValue);
        LOUDNESS_EXPECT(currentLoudness->getBool(probeBoolParam) == expected.boolValue);
    };

    // 1. Changing the side-chain mode never changes the main input.
    {
        LoudnessAudioProcessor sidechainProcessor("QELTest");
        // Read before a mode is set, as the baseline for the loop. The modes are then set one
        // after another on the same processor, so each check also follows a change from the mode
        // before.
        const int mainInputChannelCount = sidechainProcessor.getMainInputChannelCount();
        LOUDNESS_EXPECT(mainInputChannelCount == 2);
        for (int mode = 1; mode <= 5; ++mode)
        {
            sidechainProcessor.getLoudness()->setInt(PluginParamInt::sidechainModeV2, mode, false);
            const int inputChannelCount = sidechainProcessor.getMainInputChannelCount();
            // The message carries the mode and both counts, since the bare expression would not
            // tell which pass of the loop failed.
            LOUDNESS_EXPECT_TEXT(inputChannelCount == mainInputChannelCount,
                                 std::string("inputChannelCount == mainInputChannelCount")
                                     + " (sidechainMode: " + PluginParams::getSidechainModeStr(mode)
                                     + ", inputChannelCount: " + std::to_string(inputChannelCount)
                                     + ", mainInputChannelCount: " + std::to_string(mainInputChannelCount) + ")");
        }
    }

    // Probes that are not registered as host parameters would make the slot and restore checks
    // meaningless, so each processor is asked for them before its values are compared.
    auto hasProbeHostParameters = [](const LoudnessAudioProcessor& p) {
        return p.hasFloatParameter(probeFloatParam) && p.hasIntParameter(probeIntParam)
               && p.hasBoolParameter(probeBoolParam);
    };

    // 2. - 4. The processor under test, its three slots filled with probes, slot C active.
    LoudnessAudioProcessor processorUnderTest("QELTest");
    Loudness* currentLoudness = processorUnderTest.getLoudness();
    const bool hasProbeParams = hasProbeHostParameters(processorUnderTest);
    LOUDNESS_EXPECT(hasProbeParams);
    // Unlike the probes, these parameters are optional: where they are absent, sections 11 and 12
    // are skipped instead of failing.
    const bool hasTransientMeter = processorUnderTest.hasFloatParameter(transientMeterFloatParam);
    const bool hasTransientOutput = processorUnderTest.hasFloatParameter(transientOutputFloatParam)
                                    && processorUnderTest.hasIntParameter(transientOutputModeIntParam);

    // Each slot has its own float and int, so a recall that fetches the wrong slot is noticed.
    const std::array<ProbeValues, 3> stored{ProbeValues{0.15f, 1, false}, ProbeValues{0.25f, 2, true},
                                            ProbeValues{0.75f, 3, false}};
    std::array<ProbeValues, 3> expectedSlots{};
    for (int slot = SLOT_A; slot <= SLOT_C; ++slot)
    {
        // The slot number doubles as array index, so SLOT_A to SLOT_C have to be 0 to 2.
        expectedSlots[static_cast<std::size_t>(slot)] = applyProbeParameters(&processorUnderTest,
                                                                             stored[static_cast<std::size_t>(slot)]);
        // Storing takes the engine's present values, so it has to follow the probe for this slot
        // and precede the next one.
        processorUnderTest.storeStateSlot(slot);
    }
    processorUnderTest.setActiveState(SLOT_C);

    // Newer values are set before each recall, so a passing check shows the slot's own values.
    auto recallSlotsOver = [&](LoudnessAudioProcessor& restored, const std::array<ProbeValues, 3>& overwrites) {
        for (int slot = SLOT_A; slot <= SLOT_C; ++slot)
        {
            applyProbeParameters(&restored, overwrites[static_cast<std::size_t>(slot)]);
            restored.recallStateSlot(slot);
            checkProbeParameters(&restored, expectedSlots[static_cast<std::size_t>(slot)]);
        }
    };

    // 5. - 6. In memory.
    juce::MemoryBlock persistedState;
    // Taken once, before the later sections change anything. The file section compares its bytes
    // with this block, so no parameter or slot of processorUnderTest may change in between.
    processorUnderTest.getStateInformation(persistedState);
    {
        LoudnessAudioProcessor reloadedProcessor("QELTest");
        const bool hasReloadedProbeParams = hasProbeHostParameters(reloadedProcessor);
        LOUDNESS_EXPECT(hasReloadedProbeParams);
        reloadedProcessor.setStateInformation(persistedState.getData(), static_cast<int>(persistedState.getSize()));
        // Checked ahead of the recalls, so it shows the active slot as the restore alone left it.
        LOUDNESS_EXPECT(reloadedProcessor.getActiveState() == SLOT_C);
        // All three fields differ from the slot's own: slot A is overwritten with 0.91, 4, true
        // and must return to about 0.15, 1, false.
        recallSlotsOver(reloadedProcessor,
                        {ProbeValues{0.91f, 4, true}, ProbeValues{0.92f, 0, false}, ProbeValues{0.93f, 1, true}});
    }

    // 7. - 10. Through a state file, removed on every way out of this scope.
    {
        // Picking a name that does not exist yet keeps the clean-up below from deleting a file
        // that was there before.
        const juce::File presetFile = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                          .getNonexistentChildFile("qel-audioprocessor-state", ".preset", true);
        struct RemoveOnExit
        {
            // A reference is enough here: presetFile is declared first and therefore destroyed
            // after this guard.
            const juce::File& file;
            ~RemoveOnExit() { file.deleteFile(); }
        } removeOnExit{presetFile};

        LOUDNESS_EXPECT_TEXT(PluginStateFile::saveProcessorState(processorUnderTest, presetFile).wasOk(),
                             "PluginStateFile::saveProcessorState(processor, presetFile).wasOk()");
        juce::MemoryBlock filePersistedState;
        const juce::Result readPresetResult = PluginStateFile::readStateFile(presetFile, filePersistedState);
        LOUDNESS_EXPECT(readPresetResult.wasOk());
        // Saving and reading back must reproduce the in-memory state byte for byte, not merely an
        // equivalent one.
        LOUDNESS_EXPECT(filePersistedState == persistedState);

        LoudnessAudioProcessor fileReloadedProcessor("QELTest");
        const bool hasFileReloadedProbeParams = hasProbeHostParameters(fileReloadedProcessor);
        LOUDNESS_EXPECT(hasFileReloadedProbeParams);
        LOUDNESS_EXPECT(PluginStateFile::loadProcessorState(fileReloadedProcessor, presetFile).wasOk());
        LOUDNESS_EXPECT(fileReloadedProcessor.getActiveState() == SLOT_C);
        // Uses floats other than those of the in-memory pass, again differing from the stored
        // slots in all three fields.
        recallSlotsOver(fileReloadedProcessor,
                        {ProbeValues{0.61f, 4, true}, ProbeValues{0.62f, 0, false}, ProbeValues{0.63f, 1, true}});
    }

    // Captures by reference, so each call serialises the processor as it is at that moment, unlike
    // the earlier persistedState snapshot.
    auto callGetStateInformation = [&processorUnderTest] {
        juce::MemoryBlock state;
        processorUnderTest.getStateInformation(state);
        return state;
    };

    // 11. A meter readout is neither kept in a slot nor restored from a state.
    if (hasTransientMeter)
    {
        auto& transientMeterParameter = *processorUnderTest.getFloatParameter(transientMeterFloatParam);
        LOUDNESS_EXPECT(!transientMeterParameter.isAutomatable());
        LOUDNESS_EXPECT(PluginAudioParameterState::isMeterCategory(transientMeterParameter.getCategory()));
        LOUDNESS_EXPECT(currentLoudness->isTransientParamFloat(transientMeterFloatParam));
        currentLoudness->setFloat(transientMeterFloatParam, 12.0f, false);
        // Replaces the probe stored in slot A, so checks against expectedSlots on this processor
        // have to come before this point.
        processorUnderTest.storeStateSlot(SLOT_A);
        currentLoudness->setFloat(transientMeterFloatParam, -9.0f, false);
        processorUnderTest.recallStateSlot(SLOT_A);
        // The slot was stored at 12 and the readout then moved to -9. Still reading -9 shows that
        // the recall left it untouched; a kept value would have brought back 12.
        LOUDNESS_EXPECT(std::abs(currentLoudness->getFloat(transientMeterFloatParam) - (-9.0f)) < LOUDNESS_INC);
        const auto state = callGetStateInformation();
        LoudnessAudioProcessor transientReloadedProcessor("QELTest");
        LOUDNESS_EXPECT(transientReloadedProcessor.hasFloatParameter(transientMeterFloatParam));
        transientReloadedProcessor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        // The state was saved while the readout stood at -9, yet the new processor must read 0.
        LOUDNESS_EXPECT(std::abs(transientReloadedProcessor.getLoudness()->getFloat(transientMeterFloatParam))
                        < LOUDNESS_INC);
    }

    // 12. The transient output value reads 0 after a recall and a restore; its mode is kept.
    if (hasTransientOutput)
    {
        auto& transientOutputParameter = *processorUnderTest.getFloatParameter(transientOutputFloatParam);
        LOUDNESS_EXPECT(transientOutputParameter.isAutomatable());
        LOUDNESS_EXPECT(!PluginAudioParameterState::isMeterCategory(transientOutputParameter.getCategory()));
        LOUDNESS_EXPECT(currentLoudness->isTransientParamFloat(transientOutputFloatParam));
        currentLoudness->setInt(transientOutputModeIntParam, GAIN_CHANGE_WRITE_MODE_COMPATIBILITY, false);
        currentLoudness->setFloat(transientOutputFloatParam, 12.0f, false);
        processorUnderTest.storeStateSlot(SLOT_A);
        currentLoudness->setFloat(transientOutputFloatParam, -9.0f, false);
        // Moves the mode away from the stored 2, so that finding 2 after the recall proves it came
        // from the slot.
        currentLoudness->setInt(transientOutputModeIntParam, 0, false);
        processorUnderTest.recallStateSlot(SLOT_A);
        // Neither the stored 12 nor the live -9 may survive. This differs from the meter readout
        // above, which keeps its live value through a recall.
        LOUDNESS_EXPECT(std::abs(currentLoudness->getFloat(transientOutputFloatParam)) < LOUDNESS_INC);
        LOUDNESS_EXPECT(currentLoudness->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
        const auto state = callGetStateInformation();
        LoudnessAudioProcessor transientReloadedProcessor("QELTest");
        LOUDNESS_EXPECT(transientReloadedProcessor.hasFloatParameter(transientOutputFloatParam));
        LOUDNESS_EXPECT(transientReloadedProcessor.hasIntParameter(transientOutputModeIntParam));
        transientReloadedProcessor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        LOUDNESS_EXPECT(std::abs(transientReloadedProcessor.getLoudness()->getFloat(transientOutputFloatParam))
                        < LOUDNESS_INC);
        // Value and mode part ways on a restore too: the value reads 0 while the mode arrives as
        // 2.
        LOUDNESS_EXPECT(transientReloadedProcessor.getLoudness()->getInt(transientOutputModeIntParam)
                        == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
    }

    // 13. A state written before "showCompanion" existed restores it as false.
    if (processorUnderTest.hasBoolParameter(PluginParamBool::showCompanion))
    {
        // Restores into a new processor each time, so no earlier setting can leak into the answer.
        auto reloadShowCompanion = [](const juce::MemoryBlock& state) {
            LoudnessAudioProcessor reloaded("QELTest");
            reloaded.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            return reloaded.getLoudness()->getShowCompanion();
        };
        // A new processor starts with true. That makes the false expected at the end
        // distinguishable from a default that was simply left in place.
        LOUDNESS_EXPECT(LoudnessAudioProcessor("QELTest").getLoudness()->getShowCompanion());
        currentLoudness->setShowCompanion(true);
        LOUDNESS_EXPECT(reloadShowCompanion(callGetStateInformation()));
        currentLoudness->setShowCompanion(false);
        LOUDNESS_EXPECT(!reloadShowCompanion(callGetStateInformation()));
        // Back to true before serialising, since a state saved as false would make the final check
        // pass without showing anything.
        currentLoudness->setShowCompanion(true);
        const auto current = callGetStateInformation();
        juce::String parseError;
        // Unpacks the binary state into XML so that one attribute can be taken out, leaving the
        // rest of a current state intact.
        const auto legacyXml = parseBinaryXml(current.getData(), current.getSize(), {}, parseError);
        LOUDNESS_EXPECT(legacyXml != nullptr);
        removeAttributeEverywhere(*legacyXml, PluginParams::getBoolKey(PluginParamBool::showCompanion));
        juce::MemoryBlock legacyState;
        // Packs the edited tree into JUCE's binary form again, so it enters through
        // setStateInformation like an ordinary saved state.
        juce::AudioProcessor::copyXmlToBinary(*legacyXml, legacyState);
        // Both the saved value and the default were true, so false here can come only from how a
        // missing attribute is handled.
        LOUDNESS_EXPECT(!reloadShowCompanion(legacyState));
    }
}
