/*
 * Checks the string keys that identify parameters in saved states and presets. Keys are reached in
 * two ways, through one function per bank and through getParamKey with a kind, and the tests hold
 * both to the same answer. allKinds, bankSize and memberKey let one loop walk the float, int and
 * bool banks together. On top of the listed keys the tests check uniqueness across the banks, the
 * chain of V2 and V3 names, the fallback for bad indices, and the two numberings of the kinds.
 */
#include <gtest/gtest.h>

#include "qel_common/params/PluginParams.h"

#include <cstring>
#include <map>
#include <string>

namespace
{
// index comes from a named constant and key is spelled out, so a row ties the constant, the table
// position and the stored text together. Changing the text of a key would cut it off from states
// that were saved under the old one.
struct KeyRow
{
    PluginParamKeyKind kind;
    int index;
    const char* key;
};

// Keys stored in saved states and presets; checked through the index constants too, so that a
// shifted table or constant shows up here.
const KeyRow listedKeys[]{
    {PluginParamKeyKind::Float, PluginParamFloat::blockSize, "blockSize"},
    {PluginParamKeyKind::Float, PluginParamFloat::lookaheadBudgetBeatsDen, "lookaheadBudgetBeatsDen"},
    {PluginParamKeyKind::Float, PluginParamFloat::ditherStrength, "ditherStrength"},
    {PluginParamKeyKind::Float, PluginParamFloat::sourceMinLUFS, "sourceMinLUFS"},
    {PluginParamKeyKind::Float, PluginParamFloat::lookaheadMsV2, "lookaheadMsV2"},
    {PluginParamKeyKind::Float, PluginParamFloat::sourceR, "sourceR"},
    {PluginParamKeyKind::Float, PluginParamFloat::outputB, "outputB"},
    {PluginParamKeyKind::Float, PluginParamFloat::inputGainV2, "inputGainV2"},
    {PluginParamKeyKind::Float, PluginParamFloat::trueGainV3, "trueGainV3"},
    {PluginParamKeyKind::Float, PluginParamFloat::bpm, "bpm"},
    {PluginParamKeyKind::Float, PluginParamFloat::gainReduction, "gainReduction"},
    {PluginParamKeyKind::Float, PluginParamFloat::limiterCeilingIntegrated, "limiterCeilingIntegrated"},
    {PluginParamKeyKind::Float, PluginParamFloat::kaiserBeta, "kaiserBeta"},
    {PluginParamKeyKind::Float, PluginParamFloat::targetLoudnessV2, "targetLoudnessV2"},
    {PluginParamKeyKind::Float, PluginParamFloat::EQWeight, "EQWeight"},
    {PluginParamKeyKind::Float, PluginParamFloat::eqBand8Q, "eqBand8Q"},
    {PluginParamKeyKind::Float, PluginParamFloat::gainChangeWrite, "gainChangeWrite"},
    {PluginParamKeyKind::Float, PluginParamFloat::syncAlignmentMs, "syncAlignmentMs"},
    {PluginParamKeyKind::Int, PluginParamInt::blockSizeUnits, "blockSizeUnits"},
    {PluginParamKeyKind::Int, PluginParamInt::historyLengthUnitsV2, "historyLengthUnitsV2"},
    {PluginParamKeyKind::Int, PluginParamInt::loudnessTypeV2, "loudnessTypeV2"},
    {PluginParamKeyKind::Int, PluginParamInt::meterTypeV2, "meterTypeV2"},
    {PluginParamKeyKind::Int, PluginParamInt::lowLevelTypeV3, "lowLevelTypeV3"},
    {PluginParamKeyKind::Int, PluginParamInt::fftScaleTypeV2, "fftScaleTypeV2"},
    {PluginParamKeyKind::Int, PluginParamInt::channelIndex, "channelIndex"},
    {PluginParamKeyKind::Int, PluginParamInt::IIRContourTypeV2, "IIRContourTypeV2"},
    {PluginParamKeyKind::Int, PluginParamInt::SPLContourType, "SPLContourType"},
    {PluginParamKeyKind::Int, PluginParamInt::phaseMode, "phaseMode"},
    {PluginParamKeyKind::Int, PluginParamInt::calibrationSignalTypeV2, "calibrationSignalTypeV2"},
    {PluginParamKeyKind::Int, PluginParamInt::eqBand8Type, "eqBand8Type"},
    {PluginParamKeyKind::Int, PluginParamInt::timingModeV3, "timingModeV3"},
    {PluginParamKeyKind::Int, PluginParamInt::fftScaleType, "fftScaleType"},
    {PluginParamKeyKind::Int, PluginParamInt::syncThresholdMode, "syncThresholdMode"},
    {PluginParamKeyKind::Bool, PluginParamBool::sidechain, "sidechain"},
    {PluginParamKeyKind::Bool, PluginParamBool::delayCompensation, "delayCompensation"},
    {PluginParamKeyKind::Bool, PluginParamBool::preferDark, "preferDark"},
    {PluginParamKeyKind::Bool, PluginParamBool::snapshotEnableSrc, "snapshotEnableSrc"},
    {PluginParamKeyKind::Bool, PluginParamBool::snapshotShowOut, "snapshotShowOut"},
    {PluginParamKeyKind::Bool, PluginParamBool::hostBPM, "hostBPM"},
    {PluginParamKeyKind::Bool, PluginParamBool::channelLinkMomentary, "channelLinkMomentary"},
    {PluginParamKeyKind::Bool, PluginParamBool::thresholdLinkIntegrated, "thresholdLinkIntegrated"},
    {PluginParamKeyKind::Bool, PluginParamBool::enableIntegrated, "enableIntegrated"},
    {PluginParamKeyKind::Bool, PluginParamBool::adaptiveSPL, "adaptiveSPL"},
    {PluginParamKeyKind::Bool, PluginParamBool::eqBand8Enabled, "eqBand8Enabled"},
    {PluginParamKeyKind::Bool, PluginParamBool::compensationLearn, "compensationLearn"},
};

// Gives the loop limit for a bank. With no default label, a compiler can warn when a new kind is
// not handled; the 0 after the switch makes a loop over an unknown kind do nothing.
int bankSize(PluginParamKeyKind kind)
{
    switch (kind)
    {
        case PluginParamKeyKind::Float: return PluginParams::numFloats;
        case PluginParamKeyKind::Int: return PluginParams::numInts;
        case PluginParamKeyKind::Bool: return PluginParams::numBools;
    }
    return 0;
}

// Goes through the per-bank functions on purpose, so that its result can be compared with
// getParamKey. The null for an unknown kind is caught by the ASSERT_NE in the uniqueness test.
const char* memberKey(PluginParamKeyKind kind, int index)
{
    switch (kind)
    {
        case PluginParamKeyKind::Float: return PluginParams::getFloatKey(index);
        case PluginParamKeyKind::Int: return PluginParams::getIntKey(index);
        case PluginParamKeyKind::Bool: return PluginParams::getBoolKey(index);
    }
    return nullptr;
}

// The loops below see just the kinds in this array, so a new bank has to be added here as well as
// to the two switches above.
constexpr PluginParamKeyKind allKinds[]{PluginParamKeyKind::Float, PluginParamKeyKind::Int, PluginParamKeyKind::Bool};
} // namespace

TEST(PluginParamKeys, BanksHaveTheirSizes)
{
    EXPECT_EQ(PluginParams::numFloats, 207);
    EXPECT_EQ(PluginParams::numInts, 74);
    EXPECT_EQ(PluginParams::numBools, 87);
}

// Every key names one property of the saved state, across all three banks.
TEST(PluginParamKeys, EveryKeyIsAUniqueIdentifier)
{
    // Maps each key to the place where it was first seen, which lets a duplicate be reported with
    // both positions. The map is shared by the three banks, so a float and a bool may not have the
    // same key either.
    std::map<std::string, std::string> seen;
    for (auto kind : allKinds)
    {
        for (int index = 0; index < bankSize(kind); ++index)
        {
            const char* key = memberKey(kind, index);
            const std::string where = "kind " + std::to_string((int) kind) + " index " + std::to_string(index);
            // Must come before strlen and emplace, which cannot take a null pointer. A failed
            // assertion leaves the test at once.
            ASSERT_NE(key, nullptr) << where;
            EXPECT_STREQ(getParamKey(kind, index), key) << where;
            ASSERT_GT(std::strlen(key), 0u) << where;
            // Keys may hold letters and digits only, with no spaces, dots or underscores. The cast
            // matters because isalnum is undefined for negative values, which a plain char can
            // have.
            for (const char* c = key; *c != 0; ++c)
                EXPECT_TRUE(std::isalnum((unsigned char) *c)) << where << " '" << key << "'";
            // emplace leaves an existing entry alone, so on a duplicate the iterator points to the
            // first holder of the key and inserted is false.
            const auto [it, inserted] = seen.emplace(key, where);
            EXPECT_TRUE(inserted) << "'" << key << "' at " << where << " and " << it->second;
        }
    }
    // 207 + 74 + 87 = 368; a key used twice would make the map smaller.
    EXPECT_EQ(seen.size(), 368u);
}

TEST(PluginParamKeys, ListedKeys)
{
    for (const auto& row : listedKeys)
        EXPECT_STREQ(getParamKey(row.kind, row.index), row.key) << row.index;
}

TEST(PluginParamKeys, SupersededKeysKeepTheirForms)
{
    // A V2 or V3 key has its unsuffixed (or previous) form in the same bank (not necessarily at a
    // lower index: "fftScaleType" was added after "fftScaleTypeV2").
    for (auto kind : allKinds)
    {
        std::map<std::string, int> keys;
        // The map is filled for the whole bank before the search starts, so the older form may
        // stand before or after the newer one.
        for (int index = 0; index < bankSize(kind); ++index)
            keys.emplace(memberKey(kind, index), index);
        for (const auto& entry : keys)
        {
            const std::string& key = entry.first;
            const auto n = key.size();
            // The length test runs first because n is unsigned: for a shorter key n - 2 could wrap
            // around to a huge index. It also makes sure that something is left in front of the
            // suffix.
            if (n > 2 && key[n - 2] == 'V' && (key[n - 1] == '2' || key[n - 1] == '3'))
            {
                const std::string base = key.substr(0, n - 2);
                // A V3 key asks for its V2 form and a V2 key for the bare name. So "trueGainV3"
                // requires "trueGainV2", and that key in turn requires "trueGain" when its own
                // entry is reached.
                const std::string previous = key[n - 1] == '3' ? base + "V2" : base;
                EXPECT_TRUE(keys.count(previous) == 1) << key;
            }
        }
    }
}

TEST(PluginParamKeys, OutOfRangeLookups)
{
    // A bad index gives the key of index 0 in the same bank, not an empty text. 207, 74 and 87 are
    // the bank sizes, and so the first invalid index of each bank.
    EXPECT_STREQ(PluginParams::getFloatKey(-1), "blockSize");
    EXPECT_STREQ(PluginParams::getFloatKey(207), "blockSize");
    EXPECT_STREQ(PluginParams::getFloatKey(500), "blockSize");
    EXPECT_STREQ(PluginParams::getIntKey(74), "blockSizeUnits");
    EXPECT_STREQ(PluginParams::getBoolKey(87), "sidechain");
    EXPECT_STREQ(getParamKey(PluginParamKeyKind::Int, 0), "blockSizeUnits");
    EXPECT_STREQ(getParamKey(PluginParamKeyKind::Bool, -5), "sidechain");
    // An unknown kind has no bank to fall back to, so the answer is an empty string and not null.
    // Casting 3 or -1 is well defined because a scoped enum has a fixed underlying type.
    EXPECT_STREQ(getParamKey(static_cast<PluginParamKeyKind>(3), 0), "");
    EXPECT_STREQ(getParamKey(static_cast<PluginParamKeyKind>(-1), 0), "");
}

TEST(PluginParamKeys, TheTwoKindConventionsDiffer)
{
    // Reset hook and host bridge: 0 int, 1 float, 2 bool; keys and automation: 0 float, 1 int, 2 bool.
    EXPECT_EQ((int) PluginHostParamKind::Int, 0);
    // Float and Int trade places between the two enums while Bool is 2 in both. A raw number
    // passed across would therefore mix up ints and floats but look right for bools.
    EXPECT_EQ((int) PluginHostParamKind::Float, 1);
    EXPECT_EQ((int) PluginHostParamKind::Bool, 2);
    EXPECT_EQ((int) PluginParamKeyKind::Float, 0);
    EXPECT_EQ((int) PluginParamKeyKind::Int, 1);
    EXPECT_EQ((int) PluginParamKeyKind::Bool, 2);
    // Checked while compiling: one kind cannot turn into the other, nor a key kind into an int,
    // without a cast. Making either enum unscoped could break this.
    static_assert(!std::is_convertible_v<PluginHostParamKind, PluginParamKeyKind>);
    static_assert(!std::is_convertible_v<PluginParamKeyKind, int>);
}
