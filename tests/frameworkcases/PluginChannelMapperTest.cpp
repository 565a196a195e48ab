/*
 * Checks how a channel mapper turns a destination and a source layout into a list with one entry
 * per destination channel, and how playback state uses that mapper. Each table row runs through
 * two parameterized tests, one with a fresh mapper and one with a mapper that already holds a
 * longer map, so stale entries or a stale identity flag would show. Two further groups cover the
 * reuse of the map's storage and the preparation of playback state, which passes its layouts on to
 * the mapper, stores the rate and empties the sample buffer.
 */
#include "qel_common/audio/PluginAudioFilePlaybackState.h"
#include "qel_common/audio/PluginChannelMapper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using Layout = std::optional<juce::AudioChannelSet>;

struct MappingCase
{
    std::string name;
    Layout destination;
    Layout source;
    // Entry d gives the source channel that feeds destination channel d, or -1 where no source
    // channel matches. With a 5.1 source and a mono destination it is {2}, because the centre is
    // the third source channel. Stereo into mono is the one row that expects -2, which is no
    // source index.
    std::vector<int> expectedMap;
    // True in this table only where both layouts are equal. A map of {0, 1} is not enough: 5.1
    // into stereo gives those indices too, but the source has channels left over. An empty map is
    // not an identity either.
    bool expectedIdentity;
};

std::vector<MappingCase> mappingCases()
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1(); // L R C LFE Ls Rs
    const auto lcr = juce::AudioChannelSet::createLCR();
    // Files whose channels carry no roles: a WAV whose speaker mask is 0, Vorbis beyond eight
    // channels, Opus family 255.
    const auto discrete3 = juce::AudioChannelSet::discreteChannels(3);
    const auto discrete9 = juce::AudioChannelSet::discreteChannels(9);
    auto centreAndDiscrete = juce::AudioChannelSet::mono();
    // Channel 0 has a role (centre) and channel 1 has none. One role is enough to keep matching by
    // type, so in 5.1 the centre is fed from 0 and the discrete channel goes nowhere; playing in
    // order would have given {0, 1, -1, -1, -1, -1}.
    centreAndDiscrete.addChannel(juce::AudioChannelSet::discreteChannel0);
    return {
        {"stereo_to_stereo", stereo, stereo, {0, 1}, true},
        {"surround_to_surround", surround, surround, {0, 1, 2, 3, 4, 5}, true},
        {"mono_to_mono", mono, mono, {0}, true},
        {"mono_file_to_stereo", stereo, mono, {0, 0}, false},
        {"stereo_file_to_mono", mono, stereo, {-2}, false},
        {"stereo_file_to_surround", surround, stereo, {0, 1, -1, -1, -1, -1}, false},
        // The mono-to-stereo rule is for a stereo destination alone: elsewhere mono is the centre.
        {"mono_file_to_surround", surround, mono, {-1, -1, 0, -1, -1, -1}, false},
        {"mono_file_to_lcr", lcr, mono, {-1, -1, 0}, false},
        {"surround_file_to_stereo", stereo, surround, {0, 1}, false},
        {"surround_file_to_mono", mono, surround, {2}, false},
        {"lcr_file_to_stereo", stereo, lcr, {0, 1}, false},
        {"stereo_file_to_lcr", lcr, stereo, {0, 1, -1}, false},
        // Source indices count within the source layout's own order.
        {"surround_file_to_lcr", lcr, surround, {0, 1, 2}, false},
        {"no_destination", std::nullopt, stereo, {}, false},
        {"no_source", stereo, std::nullopt, {}, false},
        {"neither", std::nullopt, std::nullopt, {}, false},
        {"empty_destination", juce::AudioChannelSet::disabled(), stereo, {}, false},
        // Channels without roles match no speaker: they play on the output's channels in order.
        {"roleless_3_file_to_stereo", stereo, discrete3, {0, 1}, false},
        {"roleless_9_file_to_stereo", stereo, discrete9, {0, 1}, false},
        {"roleless_3_file_to_mono", mono, discrete3, {0}, false},
        {"roleless_3_file_to_surround", surround, discrete3, {0, 1, 2, -1, -1, -1}, false},
        {"roleless_9_file_to_surround", surround, discrete9, {0, 1, 2, 3, 4, 5}, false},
        // Discrete outputs match them by type, as before.
        {"roleless_3_file_to_roleless_4", juce::AudioChannelSet::discreteChannels(4), discrete3, {0, 1, 2, -1}, false},
        // A file with a role keeps the map of types.
        {"centre_and_roleless_file_to_surround", surround, centreAndDiscrete, {-1, -1, 0, -1, -1, -1}, false},
    };
}

// Holds no state of its own, so each test builds its own mapper. A row added to the table is run
// by both tests below.
class ChannelMapperMapping : public testing::TestWithParam<MappingCase>
{};

TEST_P(ChannelMapperMapping, MapsEveryDestinationChannel)
{
    const auto& c = GetParam();
    PluginChannelMapper mapper;
    mapper.update(c.destination, c.source);
    EXPECT_EQ(std::vector<int>(mapper.channelMap.begin(), mapper.channelMap.end()), c.expectedMap);
    EXPECT_EQ(mapper.isIdentity, c.expectedIdentity);
}

TEST_P(ChannelMapperMapping, RebuildReplacesAnEarlierMap)
{
    // A mapper that held a longer identity map before gives exactly the new map.
    const auto& c = GetParam();
    PluginChannelMapper mapper;
    // 7.1 has eight channels, more than any destination in the table, so entries that survive the
    // next update would make the map too long.
    mapper.update(juce::AudioChannelSet::create7point1(), juce::AudioChannelSet::create7point1());
    // The flag has to start as true, or the rows that expect false could not show that the second
    // update resets it.
    ASSERT_TRUE(mapper.isIdentity);
    mapper.update(c.destination, c.source);
    EXPECT_EQ(std::vector<int>(mapper.channelMap.begin(), mapper.channelMap.end()), c.expectedMap);
    EXPECT_EQ(mapper.isIdentity, c.expectedIdentity);
}

// gtest takes each row's name as a test name suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ChannelMapperMapping, testing::ValuesIn(mappingCases()),
                         [](const testing::TestParamInfo<MappingCase>& row) { return row.param.name; });

TEST(ChannelMapper, KeepsItsStorageWhenTheMapShrinks)
{
    PluginChannelMapper mapper;
    // The destination alone sets the map's length: eight entries here although the source is
    // stereo, then two, then none.
    mapper.update(juce::AudioChannelSet::create7point1(), juce::AudioChannelSet::stereo());
    // The address is compared as well as the capacity, since a new block of equal size would leave
    // the capacity unchanged.
    const auto* storage = mapper.channelMap.data();
    const auto capacity = mapper.channelMap.capacity();
    mapper.update(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono());
    EXPECT_EQ(mapper.channelMap.data(), storage);
    EXPECT_EQ(mapper.channelMap.capacity(), capacity);
    mapper.update(std::nullopt, juce::AudioChannelSet::mono());
    EXPECT_TRUE(mapper.channelMap.empty());
    EXPECT_EQ(mapper.channelMap.capacity(), capacity);
}

TEST(PlaybackStatePrepare, StoresLayoutAndRateEmptiesBufferAndMaps)
{
    PluginAudioFilePlaybackState state;
    // Sized beforehand so that the zero checks below prove that preparing empties the buffer.
    state.sampleBuffer.setSize(3, 512);
    state.prepareChannelMapping(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), 44100.0);
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(state.destinationLayout.has_value());
    EXPECT_EQ(*state.destinationLayout, juce::AudioChannelSet::stereo());
    EXPECT_EQ(state.playbackSampleRate, 44100.0);
    EXPECT_EQ(state.sampleBuffer.getNumChannels(), 0);
    EXPECT_EQ(state.sampleBuffer.getNumSamples(), 0);
    EXPECT_EQ(std::vector<int>(state.channelMapper.channelMap.begin(), state.channelMapper.channelMap.end()),
              (std::vector<int>{0, 0}));
    EXPECT_FALSE(state.channelMapper.isIdentity);
}

TEST(PlaybackStatePrepare, AbsentDestinationClearsLayoutButStoresRateAndEmptiesBuffer)
{
    PluginAudioFilePlaybackState state;
    // Fills the layout, the map and the identity flag first, so that the second call has something
    // to clear in each.
    state.prepareChannelMapping(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), 48000.0);
    ASSERT_TRUE(state.channelMapper.isIdentity);
    state.sampleBuffer.setSize(2, 64);

    state.prepareChannelMapping(std::nullopt, juce::AudioChannelSet::stereo(), 96000.0);
    EXPECT_FALSE(state.destinationLayout.has_value());
    // The rate is stored even when there is no destination to map to.
    EXPECT_EQ(state.playbackSampleRate, 96000.0);
    EXPECT_EQ(state.sampleBuffer.getNumChannels(), 0);
    EXPECT_EQ(state.sampleBuffer.getNumSamples(), 0);
    EXPECT_TRUE(state.channelMapper.channelMap.empty());
    EXPECT_FALSE(state.channelMapper.isIdentity);
}
} // namespace
