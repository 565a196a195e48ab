/*
 * Checks the conversions between decibel levels and linear values, in float and in double, through
 * one typed fixture. The first argument of a conversion picks dBFS (false) or LUFS (true); the two
 * differ in the 0.691 offset and in how a negative linear value is taken.
 */
#include "qel_loudness/meter/LevelConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
template <typename T>
class LevelConversionsTest : public ::testing::Test
{};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LevelConversionsTest, Precisions);

TYPED_TEST(LevelConversionsTest, DbfsValuesAndNoValue)
{
    using T = TypeParam;
    const T infinity = std::numeric_limits<T>::infinity();
    EXPECT_EQ(levelToLinear(false, T(0)), T(1));
    EXPECT_EQ(levelToLinear(false, -infinity), T(0));
    // NaN counts as no signal in both directions: linear 0 here, -infinity on the way back.
    EXPECT_EQ(levelToLinear(false, std::numeric_limits<T>::quiet_NaN()), T(0));
    EXPECT_NEAR(levelToLinear(false, T(-6.0206)), T(0.5), T(1e-5));
    EXPECT_EQ(linearToLevel(false, T(0)), -infinity);
    EXPECT_EQ(linearToLevel(false, T(-1)), -infinity);
    EXPECT_EQ(linearToLevel(false, std::numeric_limits<T>::quiet_NaN()), -infinity);
    EXPECT_NEAR(linearToLevel(false, T(0.1)), T(-20), T(1e-5));
}

TYPED_TEST(LevelConversionsTest, LufsOffsetAndInverse)
{
    using T = TypeParam;
    const T infinity = std::numeric_limits<T>::infinity();
    EXPECT_NEAR(levelToLinear(true, T(-0.691)), T(1), T(1e-6));
    EXPECT_NEAR(linearToLevel(true, T(1)), T(-0.691), T(1e-6));
    EXPECT_EQ(levelToLinear(true, -infinity), T(0));
    EXPECT_EQ(linearToLevel(true, T(0)), -infinity);
    // In LUFS the sign of the linear value drops out, so -1 reads -0.691 as 1 does; in dBFS -1 has
    // no level.
    EXPECT_EQ(linearToLevel(true, T(-1)), linearToLevel(true, T(1)));
    EXPECT_EQ(linearToLevel(true, std::numeric_limits<T>::quiet_NaN()), -infinity);
    for (T level : {T(-70), T(-23), T(-3.01), T(0), T(12)})
    {
        SCOPED_TRACE(level);
        EXPECT_NEAR(linearToLevel(true, levelToLinear(true, level)), level, T(1e-4));
        EXPECT_NEAR(linearToLevel(false, levelToLinear(false, level)), level, T(1e-4));
    }
}

TYPED_TEST(LevelConversionsTest, OffsetHelpers)
{
    using T = TypeParam;
    for (T v : {T(-23), T(0), T(5.5)})
    {
        EXPECT_EQ(applyLufsOffset(true, removeLufsOffset(true, v)), v);
        EXPECT_EQ(removeLufsOffset(false, v), v);
        EXPECT_EQ(applyLufsOffset(false, v), v);
    }
    // Removing the offset adds 0.691, so -23 becomes -22.309; applying it subtracts the same
    // amount.
    EXPECT_NEAR(removeLufsOffset(true, T(-23)), T(-22.309), T(1e-5));
}
} // namespace
