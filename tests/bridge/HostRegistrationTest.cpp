/*
 * Checks which parameters the processor registers with a host, in what order and with what ranges,
 * defaults and flags. The parameterised tests build a fresh bare or product processor and walk the
 * shared table of expected rows, comparing the host's list, the per-kind banks and the parameter
 * store row by row. The standalone variant opens its scope before building the processor, because
 * the parameter list is complete as soon as the constructor returns. The remaining tests cover
 * skew, meter categories and the answers given for indices that have no parameter.
 */
#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <memory>

namespace
{
using Kind = PluginHostParamKind;

enum class Wrapper
{
    bareProcessor,
    productProcessor
};

// Both branches return through the base type, so every parameterised test runs the same checks on
// the product's subclass as on the bare processor.
std::unique_ptr<PluginAudioProcessor> makeProcessor(Wrapper wrapper)
{
    if (wrapper == Wrapper::productProcessor)
        return std::make_unique<LoudnessAudioProcessor>(QEL_PRODUCT_IDENTIFIER);
    return std::make_unique<PluginAudioProcessor>();
}

// Picks the bank by kind, because the same index can occur in the float, int and bool banks. The
// final return covers a kind outside the three cases.
juce::RangedAudioParameter* getRegistered(const PluginAudioParameterState& bridge, Kind kind, int index)
{
    switch (kind)
    {
        case Kind::Float: return bridge.getFloatParameter(index);
        case Kind::Int: return bridge.getIntParameter(index);
        case Kind::Bool: return bridge.getBoolParameter(index);
    }
    return nullptr;
}

float plainOf(const juce::RangedAudioParameter& parameter, float normalised)
{
    return parameter.convertFrom0to1(normalised);
}

// Checks the processor's host parameters against the expected table, in order, skipping the rows
// that the standalone application does not register.
void expectRegistration(PluginAudioProcessor& processor, bool standalone)
{
    const auto& parameters = processor.getParameters();
    // Counts registered parameters only. In standalone mode it falls behind the table position by
    // one for each skipped row.
    int hostIndex = 0;
    for (const auto& row : getExpectedHostParameters())
    {
        SCOPED_TRACE(juce::String(row.key).toStdString());
        if (standalone && row.pluginHostOnly)
        {
            // A skipped row must be missing from its bank as well as from the host's list. The
            // continue leaves hostIndex alone, so the next row is compared with the same host
            // slot.
            EXPECT_EQ(getRegistered(processor, row.kind, row.index), nullptr);
            continue;
        }
        // Guards the subscript below. A failed ASSERT returns from this helper only, so the
        // calling test carries on after it.
        ASSERT_LT(hostIndex, parameters.size());
        // The host list holds base parameter pointers; the ID and the range need the ranged type.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[hostIndex]);
        ASSERT_NE(parameter, nullptr);
        // Compares pointers, so the bank and the host list must share one object rather than hold
        // two that look alike.
        EXPECT_EQ(parameter, getRegistered(processor, row.kind, row.index));
        EXPECT_EQ(parameter->getParameterID(), juce::String(row.key));
        EXPECT_EQ(parameter->getName(1024), juce::String(row.name));
        EXPECT_EQ(parameter->isAutomatable(), row.automatable);
        EXPECT_EQ(parameter->isMetaParameter(), row.meta);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, row.min);
        EXPECT_FLOAT_EQ(range.end, row.max);
        // For bool rows only the two ends of the range are compared, not the step.
        if (row.kind != Kind::Bool)
        {
            EXPECT_FLOAT_EQ(range.interval, row.step);
        }

        const bool isHostBpm = row.kind == Kind::Bool && row.index == PluginParamBool::hostBPM;
        // hostBPM is the one row whose default depends on the wrapper: standalone expects 0
        // whatever the table says.
        const float expectedDefault = isHostBpm && standalone ? 0.0f : row.defaultValue;
        // getDefaultValue() is normalised, so it is converted to plain units before it meets the
        // table value.
        EXPECT_FLOAT_EQ(plainOf(*parameter, parameter->getDefaultValue()), expectedDefault);

        // The host index maps back to exactly one bank.
        const auto& bridge = static_cast<const PluginAudioParameterState&>(processor);
        // For an int row with index 31 the int lookup must give 31, and the float and bool lookups
        // must both give -1.
        EXPECT_EQ(bridge.getFloatIndexForHost(hostIndex), row.kind == Kind::Float ? row.index : -1);
        EXPECT_EQ(bridge.getIntIndexForHost(hostIndex), row.kind == Kind::Int ? row.index : -1);
        EXPECT_EQ(bridge.getBoolIndexForHost(hostIndex), row.kind == Kind::Bool ? row.index : -1);
        ++hostIndex;
    }
    // Catches extra parameters: anything registered after the last table row leaves hostIndex
    // short of the list size.
    EXPECT_EQ(hostIndex, parameters.size());
}

// Carries nothing but the wrapper parameter. The plain TEST cases further down share the suite
// name but run once each, without a wrapper.
class HostRegistration : public ::testing::TestWithParam<Wrapper>
{};
} // namespace

TEST_P(HostRegistration, PluginHostSeesTheProductParametersInOrder)
{
    auto processor = makeProcessor(GetParam());
    // Must be an ASSERT: JUCE's array returns null for an index out of range, and the lines below
    // dereference entries up to 78. The names pin the first, the last and two inner positions
    // independently of the table.
    ASSERT_EQ(processor->getParameters().size(), 79);
    EXPECT_EQ(processor->getParameters()[0]->getName(100), "Blocksize Units");
    EXPECT_EQ(processor->getParameters()[15]->getName(100), "History time (samples)");
    EXPECT_EQ(processor->getParameters()[52]->getName(100), "Delta Field");
    EXPECT_EQ(processor->getParameters()[78]->getName(100), "Range Per Panel");
    expectRegistration(*processor, false);
}

TEST_P(HostRegistration, StandaloneApplicationHasNoSidechainDelayOrResetOnPlay)
{
    ScopedStandaloneApplication standalone;
    auto processor = makeProcessor(GetParam());
    // Three of the 79 plug-in parameters are left out here, which gives 76.
    ASSERT_EQ(processor->getParameters().size(), 76);
    auto* histogramHold = processor->getBoolParameter(PluginParamBool::histogramHold);
    ASSERT_NE(histogramHold, nullptr);
    EXPECT_EQ(histogramHold->getParameterIndex(), 73);
    // The changed default has to reach the store too, not just the host parameter.
    EXPECT_FALSE(processor->getParams().getBool(PluginParamBool::hostBPM));
    expectRegistration(*processor, true);
}

TEST_P(HostRegistration, EveryHostParameterRoundTripsBetweenPlainAndNormalised)
{
    auto processor = makeProcessor(GetParam());
    auto& store = processor->getParams();
    for (const auto& row : getExpectedHostParameters())
    {
        SCOPED_TRACE(juce::String(row.key).toStdString());
        auto* parameter = getRegistered(*processor, row.kind, row.index);
        ASSERT_NE(parameter, nullptr);

        // Ends, default and a point between them survive plain -> normalised -> plain.
        const float middle = row.kind == Kind::Bool
                                 ? 1.0f
                                 : row.min + row.step * std::floor((row.max - row.min) / (3.0f * row.step));
        // The middle value lies about a third of the way up, on a whole step, so that snapping
        // cannot move it. For a range of 32 to 2048 in steps of 1 it is 32 + floor(2016 / 3) =
        // 704. A bool has nothing between its ends and uses 1.
        for (const float plain : {row.min, row.max, row.defaultValue, middle})
        {
            const auto normalised = parameter->convertTo0to1(plain);
            EXPECT_GE(normalised, 0.0f);
            EXPECT_LE(normalised, 1.0f);
            // JUCE snaps in float (start + interval x steps), a few ulps off for fine intervals.
            EXPECT_NEAR(parameter->convertFrom0to1(normalised), plain, row.step * 1.0e-3f + std::abs(plain) * 1.0e-6f)
                << "plain " << plain;
        }
        // The ends are held to a tighter tolerance than the round trip above: they must map to 0
        // and 1 within float equality.
        EXPECT_FLOAT_EQ(parameter->convertTo0to1(row.min), 0.0f);
        EXPECT_FLOAT_EQ(parameter->convertTo0to1(row.max), 1.0f);

        // The store holds the same range, and its value is the host default.
        switch (row.kind)
        {
            case Kind::Float:
            {
                float min = 0, max = 0, interval = 0;
                ASSERT_TRUE(store.getFloatRange(row.index, min, max, interval));
                EXPECT_FLOAT_EQ(min, row.min);
                EXPECT_FLOAT_EQ(max, row.max);
                EXPECT_FLOAT_EQ(interval, row.step);
                // The fallback of -1000 would come back if no default were found, so a match with
                // the store shows that a real default was read.
                EXPECT_FLOAT_EQ(processor->getHostFloatDefault(row.index, -1000.0f), store.getFloat(row.index));
                break;
            }
            case Kind::Int:
            {
                int min = 0, max = 0;
                ASSERT_TRUE(store.getIntRange(row.index, min, max));
                EXPECT_EQ(min, static_cast<int>(row.min));
                EXPECT_EQ(max, static_cast<int>(row.max));
                EXPECT_EQ(processor->getHostIntDefault(row.index, -1), store.getInt(row.index));
                break;
            }
            case Kind::Bool:
            {
                // Both start at the opposite of the expected result, so a call that returns true
                // without writing them still fails.
                bool lo = true, hi = false;
                ASSERT_TRUE(store.getBoolRange(row.index, lo, hi));
                EXPECT_FALSE(lo);
                EXPECT_TRUE(hi);
                // The fallback is the inverse of the stored value; a lookup that merely returns
                // its fallback can therefore never pass.
                EXPECT_EQ(processor->getHostBoolDefault(row.index, !store.getBool(row.index)),
                          store.getBool(row.index));
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothProcessors, HostRegistration,
                         ::testing::Values(Wrapper::bareProcessor, Wrapper::productProcessor),
                         [](const ::testing::TestParamInfo<Wrapper>& row) {
                             // GoogleTest appends these names to each test name, so they must be
                             // unique and contain no spaces or punctuation.
                             return row.param == Wrapper::bareProcessor ? "BareProcessor" : "ProductProcessor";
                         });

TEST(HostRegistration, InputGainIsCentredWithSymmetricSkewAndItsCategory)
{
    PluginAudioProcessor processor;
    auto* inputGain = processor.getFloatParameter(PluginParamFloat::inputGainV2);
    ASSERT_NE(inputGain, nullptr);
    EXPECT_EQ(inputGain->getCategory(), juce::AudioProcessorParameter::inputGain);
    EXPECT_TRUE(inputGain->range.symmetricSkew);
    // With a range of -24 to 24, +6 dB lies at 0.625 linearly, a quarter of the way from the
    // centre to the end. JUCE raises that 0.25 to the power 0.5, so +6 dB lands at 0.75 and -6 dB
    // at 0.25, which gives small gains more travel.
    EXPECT_FLOAT_EQ(inputGain->range.skew, 0.5f);
    EXPECT_FLOAT_EQ(inputGain->convertFrom0to1(0.5f), 0.0f);
    // Symmetric skew: +6 dB and -6 dB lie equally far from the centre.
    EXPECT_NEAR(inputGain->convertTo0to1(6.0f) - 0.5f, 0.5f - inputGain->convertTo0to1(-6.0f), 1.0e-6f);

    // The tempo serves as the contrast: no special category, and a skew of 1, which is linear.
    EXPECT_EQ(processor.getFloatParameter(PluginParamFloat::bpm)->getCategory(),
              juce::AudioProcessorParameter::genericParameter);
    EXPECT_FLOAT_EQ(processor.getFloatParameter(PluginParamFloat::bpm)->range.skew, 1.0f);
}

TEST(HostRegistration, SkewCentreAndOutOfBankRegistrations)
{
    PluginAudioProcessor processor;
    // Used twice: to show that the two rejected calls add nothing, and as the host index that the
    // next accepted parameter must receive.
    const auto before = processor.getParameters().size();
    // An index beyond the bank registers nothing.
    processor.addFloatParameter(processor.getParams(), PluginParamFloat::Count, true, false, 0.0f, 1.0f, 0.0f);
    processor.addIntParameter(processor.getParams(), -1, 0, 1, true);
    EXPECT_EQ(processor.getParameters().size(), before);

    // A skew centre puts that value at the middle of the normalised range.
    processor.addFloatParameter(processor.getParams(), PluginParamFloat::detectorEQMidBandFreq, true, true, 20.0f,
                                20000.0f, 0.0f, 1000.0f);
    auto* frequency = processor.getFloatParameter(PluginParamFloat::detectorEQMidBandFreq);
    ASSERT_NE(frequency, nullptr);
    EXPECT_FALSE(frequency->range.symmetricSkew);
    // 1000 sits only 980 / 19980, about 0.049, up the linear range. Moving it to 0.5 takes a skew
    // of about 0.23.
    EXPECT_NEAR(frequency->convertFrom0to1(0.5f), 1000.0f, 0.01f);
    EXPECT_EQ(frequency->getParameterIndex(), before);
    EXPECT_EQ(processor.getFloatIndexForHost(before), PluginParamFloat::detectorEQMidBandFreq);
}

TEST(HostRegistration, MeterCategoriesAreTheSixMeterCodes)
{
    using P = juce::AudioProcessorParameter;
    for (const auto category : {P::inputMeter, P::outputMeter, P::compressorLimiterGainReductionMeter,
                                P::expanderGateGainReductionMeter, P::analysisMeter, P::otherMeter})
        EXPECT_TRUE(PluginAudioParameterState::isMeterCategory(category)) << category;
    // Includes the neighbours on both sides of the meter codes, 0x1ffff and 0x20006, so testing
    // the upper bits alone would not be enough. The two gain codes are not meters either.
    for (const int category : {0, 0x10000, 0x10001, 0x1ffff, 0x20006, -1})
        EXPECT_FALSE(PluginAudioParameterState::isMeterCategory(category)) << category;
}

TEST(HostRegistration, DefaultsAndQueriesOfUnregisteredIndices)
{
    PluginAudioProcessor processor;
    EXPECT_FLOAT_EQ(processor.getHostFloatDefault(PluginParamFloat::bucketSize, -1.0f), 4.0f);
    // Four ways to have no float parameter: below the bank, inside it but unregistered, one past
    // its end, and far outside. Each must return the caller's fallback unchanged.
    for (const int index :
         {-1, static_cast<int>(PluginParamFloat::gainReduction), static_cast<int>(PluginParamFloat::Count), 100000})
    {
        EXPECT_FLOAT_EQ(processor.getHostFloatDefault(index, 12.5f), 12.5f) << index;
        EXPECT_FALSE(processor.hasParameter(index)) << index;
        EXPECT_EQ(processor.getFloatParameter(index), nullptr) << index;
    }
    EXPECT_EQ(processor.getHostIntDefault(PluginParamInt::loudnessTypeV2, 42), 42);
    EXPECT_TRUE(processor.getHostBoolDefault(PluginParamBool::bypass, true));
    EXPECT_TRUE(processor.hasParameter(PluginParamFloat::bpm));
    EXPECT_EQ(processor.getFloatIndexForHost(-1), -1);
    // The host indices run from 0 to 78, so 79 is the first one past the end.
    EXPECT_EQ(processor.getBoolIndexForHost(79), -1);
}
