/*
 * Checks how the bare processor behaves towards a host: its fixed answers, audio pass-through,
 * saved state, playback detection, bus layouts and creation through a factory. The state tests
 * share two helpers that turn a binary chunk into XML and back, so a test can save a valid state,
 * alter single attributes and load the result. Most tests build a fresh processor, which makes the
 * default editor size of 1024 by 576 and the default parameter values the reference for what a
 * load changed or left alone.
 */
#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "qel_common/processor/PluginAudioProcessor.h"

namespace
{
// The returned XML is parsed out of the chunk and owns its content, so it outlives the local
// memory block. It is null if the chunk is not in JUCE's binary XML format.
std::unique_ptr<juce::XmlElement> getStateXml(PluginAudioProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
}

// The reverse of getStateXml. setStateInformation returns nothing, so callers judge the outcome by
// the processor's members and parameters.
void restore(PluginAudioProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(xml, chunk);
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
}

// Only the playing flag is set; tempo, time and the other optional fields stay empty.
juce::AudioPlayHead::PositionInfo transport(bool playing)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying(playing);
    return position;
}
} // namespace

TEST(PluginAudioProcessor, BareProcessorIsAPassThroughWithOneProgram)
{
    PluginAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "QELPrismeter");
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");
    // There is a single program, and an index outside the range still gets its name.
    EXPECT_EQ(processor.getProgramName(7), "Default");
    EXPECT_FALSE(processor.hasEditor());
    EXPECT_EQ(processor.createEditor(), nullptr);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ(processor.getMainInputChannelCount(), 2);
    EXPECT_EQ(processor.getMainOutputChannelCount(), 2);
    EXPECT_EQ(processor.getBusCount(true), 1);
    EXPECT_EQ(processor.width, 1024);
    EXPECT_EQ(processor.height, 576);

    // Follows the order a host uses: prepare, process, release.
    processor.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample(0, i, static_cast<float>(i) / 64.0f);
        // The right channel falls to -63/32, about -1.97, so clipping to the range -1 to 1 would
        // show up as a difference.
        buffer.setSample(1, i, -static_cast<float>(i) / 32.0f);
    }
    // processBlock works in place, so the input has to be copied first to have something to
    // compare with.
    juce::AudioBuffer<float> original(buffer);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(buffer.getSample(c, i), original.getSample(c, i));
    processor.releaseResources();
}

TEST(PluginAudioProcessor, StateChunkHoldsEditorSizeAndEveryHostParameter)
{
    PluginAudioProcessor processor;
    const auto xml = getStateXml(processor);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QELPrismeter");
    EXPECT_EQ(xml->getIntAttribute("editorWidth"), 1024);
    EXPECT_EQ(xml->getIntAttribute("editorHeight"), 576);
    // One attribute for each of the 79 host parameters plus the editor's width and height. The
    // exact count also rules out any further attribute.
    EXPECT_EQ(xml->getNumAttributes(), 79 + 2);
    for (const auto& row : getExpectedHostParameters())
        EXPECT_TRUE(xml->hasAttribute(row.key)) << row.key;
    // The text form depends on the kind: floats keep a decimal point, ints have none, and a true
    // bool is written as 1.
    EXPECT_EQ(xml->getStringAttribute("bpm"), "128.0");
    EXPECT_EQ(xml->getStringAttribute("fftWindowSize"), "6");
    EXPECT_EQ(xml->getStringAttribute("preferDark"), "1");

    // Opened only now, after the plug-in state has been checked, so that it affects the second
    // processor and not the first. Its three missing parameters are missing from the state as
    // well.
    ScopedStandaloneApplication standalone;
    PluginAudioProcessor standaloneProcessor;
    EXPECT_EQ(getStateXml(standaloneProcessor)->getNumAttributes(), 76 + 2);
}

TEST(PluginAudioProcessor, StateRoundTripsIntoASecondProcessor)
{
    PluginAudioProcessor first;
    auto& store = first.getParams();
    store.setFloat(PluginParamFloat::bpm, 141.0f, true);
    store.setFloat(PluginParamFloat::historyLengthSecs, 2.37f, true);
    store.setInt(PluginParamInt::fftWindowType, 4, true);
    store.setBool(PluginParamBool::showAxis, false, true);
    // Only the height is changed; it must travel with the parameters although it is not one
    // itself.
    first.height = 700;
    juce::MemoryBlock chunk;
    first.getStateInformation(chunk);

    PluginAudioProcessor second;
    second.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_EQ(second.height, 700);
    // Normalised values are compared exactly, so the text in the state must carry enough digits to
    // restore the same float.
    for (int i = 0; i < first.getParameters().size(); ++i)
        EXPECT_EQ(first.getParameters()[i]->getValue(), second.getParameters()[i]->getValue())
            << first.getParameters()[i]->getName(100);
    EXPECT_FLOAT_EQ(second.getParams().getFloat(PluginParamFloat::historyLengthSecs), 2.37f);
    EXPECT_EQ(second.getParams().getInt(PluginParamInt::fftWindowType), 4);
    EXPECT_FALSE(second.getParams().getBool(PluginParamBool::showAxis));
}

TEST(PluginAudioProcessor, EditorSizeReadsKeepWhatIsMissingZeroOrNotANumber)
{
    struct Case
    {
        const char* width;
        const char* height;
        int expectedWidth, expectedHeight;
    };
    // Zero, empty and non-numeric sizes each leave the current value in place, independently for
    // width and height. "600x" counts as non-numeric in spite of its leading digits, so the height
    // stays 576 and does not become 600.
    const Case cases[] = {
        {"0", "700", 1024, 700}, {"800", "0", 800, 576},     {"wide", "600x", 1024, 576},
        {"", "", 1024, 576},     {"1280", "720", 1280, 720},
    };
    for (const auto& c : cases)
    {
        // A new processor for each row, so that a kept size is the default and not one left by the
        // row before.
        PluginAudioProcessor processor;
        auto xml = getStateXml(processor);
        xml->setAttribute("editorWidth", c.width);
        xml->setAttribute("editorHeight", c.height);
        restore(processor, *xml);
        EXPECT_EQ(processor.width, c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(processor.height, c.expectedHeight) << c.width << " x " << c.height;
    }

    PluginEditorState editor;
    juce::ValueTree tree("T");
    editor.width = 640;
    editor.writeToState(tree, nullptr);
    EXPECT_EQ(static_cast<int>(tree["editorWidth"]), 640);
    // Removing the property tests a missing value instead of an invalid one. The height set
    // afterwards must survive the read, which shows that the value kept is the current one, not
    // the default or the one written earlier.
    tree.removeProperty("editorHeight", nullptr);
    editor.height = 480;
    editor.readFromState(tree);
    EXPECT_EQ(editor.height, 480);
}

TEST(PluginAudioProcessor, ChunkWithAnotherRootChangesNoParameter)
{
    PluginAudioProcessor processor;
    auto xml = getStateXml(processor);
    // A wrong root tag rejects the whole chunk, so the valid editor height in it is ignored along
    // with the tempo.
    xml->setTagName("SomeOtherPlugin");
    xml->setAttribute("bpm", 77.0);
    xml->setAttribute("editorHeight", 900);
    restore(processor, *xml);
    EXPECT_FLOAT_EQ(processor.getParams().getFloat(PluginParamFloat::bpm), 128.0f);
    EXPECT_EQ(processor.height, 576);
}

// JUCE's own XML form of a tree names a binary property "base64:<name>"; its reader allocated
// whatever byte count such a value starts with (std::bad_alloc for "-1" and 4294967295). The
// count is checked against the characters now: a value that does not decode stays text, and the
// rest of the state applies; one that decodes is a block, as before.
TEST(PluginAudioProcessor, BinaryPropertiesAreDecodedOnlyWhenTheirCountFitsTheirCharacters)
{
    // The number before the dot is the byte count. Four characters of six bits hold 24 bits, which
    // is 3 bytes, so only the last row fits; 100000000 is a plausible size but far more than the
    // characters can supply.
    const struct
    {
        const char* value;
        bool block;
    } rows[] = {{"-1.AAAA", false}, {"4294967295.AAAA", false}, {"100000000.AAAA", false}, {"3.AAAA", true}};
    for (const auto& row : rows)
    {
        PluginAudioProcessor processor;
        auto xml = getStateXml(processor);
        xml->setAttribute("base64:blob", row.value);
        xml->setAttribute("editorHeight", 700);
        // Built by hand instead of through restore(), because this test needs the result that
        // restoreStateInformation returns.
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
        EXPECT_TRUE(processor.restoreStateInformation(chunk.getData(), static_cast<int>(chunk.getSize())).wasOk())
            << row.value;
        EXPECT_EQ(processor.height, 700) << row.value;
        const auto& tree = processor.getStateTree();
        if (row.block)
        {
            // A decoded block is stored under the bare name, without the base64: prefix. The
            // undecoded text below keeps the full attribute name.
            ASSERT_NE(tree["blob"].getBinaryData(), nullptr) << row.value;
            EXPECT_EQ(tree["blob"].getBinaryData()->getSize(), 3u);
        }
        else
        {
            EXPECT_EQ(tree["base64:blob"].toString(), row.value);
        }
    }
}

TEST(PluginAudioProcessor, UpdatePlayingReportsOnlyTheStartOfPlayback)
{
    PluginAudioProcessor processor;
    // The processor starts out as not playing, so a stopped transport on the first call is no
    // change.
    EXPECT_FALSE(processor.updatePlaying(transport(false)));
    EXPECT_TRUE(processor.updatePlaying(transport(true)));
    EXPECT_FALSE(processor.updatePlaying(transport(true)));
    EXPECT_FALSE(processor.updatePlaying(transport(false)));
    // The stop in between re-arms the detection; without it the third playing report would count
    // as a continuation.
    EXPECT_TRUE(processor.updatePlaying(transport(true)));
}

TEST(PluginAudioProcessor, BusesProperties)
{
    // The first flag removes all inputs and outweighs the second: no sidechain appears even though
    // it is requested.
    const auto outputOnly = PluginAudioProcessor::createBusesProperties(true, true);
    EXPECT_EQ(outputOnly.inputLayouts.size(), 0);
    ASSERT_EQ(outputOnly.outputLayouts.size(), 1);
    EXPECT_EQ(outputOnly.outputLayouts[0].busName, "Output");

    const auto withSidechain = PluginAudioProcessor::createBusesProperties(false, true);
    ASSERT_EQ(withSidechain.inputLayouts.size(), 2);
    ASSERT_EQ(withSidechain.outputLayouts.size(), 1);
    EXPECT_EQ(withSidechain.inputLayouts[0].busName, "Input");
    EXPECT_EQ(withSidechain.inputLayouts[1].busName, "Sidechain");
    EXPECT_EQ(withSidechain.outputLayouts[0].busName, "Output");
    for (const auto& bus :
         {withSidechain.inputLayouts[0], withSidechain.inputLayouts[1], withSidechain.outputLayouts[0]})
    {
        EXPECT_EQ(bus.defaultLayout, juce::AudioChannelSet::stereo()) << bus.busName;
        EXPECT_TRUE(bus.isActivatedByDefault) << bus.busName;
    }
    // With both flags off only the main input remains.
    EXPECT_EQ(PluginAudioProcessor::createBusesProperties(false, false).inputLayouts.size(), 1);
}

TEST(PluginAudioProcessor, CreatePluginWithProductIdPassesTheIdentifier)
{
    // Static, so that the lambda can write to it without a capture.
    static juce::String seen;
    const PluginProcessorFactory factory = [](const juce::String& identifier) -> juce::AudioProcessor* {
        seen = identifier;
        return new PluginAudioProcessor();
    };
    // The factory returns a raw pointer that the caller owns, hence the unique_ptr around it.
    std::unique_ptr<juce::AudioProcessor> created(createPluginWithProductId(factory));
    EXPECT_NE(created, nullptr);
    EXPECT_EQ(seen, "QELPrismeter");
    // A null factory must give a null processor instead of being called.
    EXPECT_EQ(createPluginWithProductId(nullptr), nullptr);
}
