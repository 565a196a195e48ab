#include "qel_common/dsp/PluginRunningStatistics.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>

namespace
{
void pushAll(PluginRunningStatistics& s, std::initializer_list<double> values)
{
    for (double v : values)
        s.push(0, v);
}

TEST(PluginRunningStatistics, SlidingSumMeanTotalCount)
{
    PluginRunningStatistics s;
    s.configure(4, 1);
    pushAll(s, {1, 2, 3, 4, 5});
    EXPECT_EQ(s.sum(0), 14.0);
    EXPECT_EQ(s.mean(0), 3.5);
    EXPECT_EQ(s.getTotal(0), 15.0);
    EXPECT_EQ(s.getCount(0), 5.0);

    s.reset();
    pushAll(s, {10, 20, 30, 40});
    EXPECT_EQ(s.sum(0), 100.0) << "the first N pushes only add";
    s.push(0, 1);
    EXPECT_EQ(s.sum(0), 91.0) << "push N+1 takes the first value out";
}

TEST(PluginRunningStatistics, InfinityCheckedAndUnchecked)
{
    const double infinity = std::numeric_limits<double>::infinity();
    PluginRunningStatistics s;
    s.configure(2, 2);
    s.pushChecked(0, 1.0);
    s.pushChecked(0, infinity);
    EXPECT_EQ(s.sum(0), 1.0);
    EXPECT_EQ(s.getTotal(0), 1.0);
    s.pushChecked(0, 2.0); // expires 1
    s.pushChecked(0, 3.0); // expires +inf: nothing subtracted
    EXPECT_EQ(s.sum(0), 5.0);

    s.push(1, infinity);
    EXPECT_TRUE(std::isinf(s.sum(1)));
}

TEST(PluginRunningStatistics, UpdateSumsCoversNewestValues)
{
    PluginRunningStatistics s;
    s.configure(4, 1);
    pushAll(s, {1, 2, 3, 4});
    s.updateSums(2);
    EXPECT_EQ(s.sum(0), 7.0);
    EXPECT_EQ(s.getCountdown(0), 2);
    EXPECT_EQ(s.getTotal(0), 7.0);
    EXPECT_EQ(s.getCount(0), 2.0);
    s.push(0, 0);
    s.push(0, 0);
    EXPECT_EQ(s.sum(0), 7.0);
    s.push(0, 0);
    EXPECT_EQ(s.sum(0), 4.0);
}

TEST(PluginRunningStatistics, SetWindowLengthKeepsNewest)
{
    PluginRunningStatistics shrink;
    shrink.configure(4, 1);
    pushAll(shrink, {1, 2, 3, 4});
    shrink.setWindowLength(2);
    EXPECT_EQ(shrink.sum(0), 7.0);
    EXPECT_EQ(shrink.getHeld(0), 2u);
    shrink.push(0, 10);
    EXPECT_EQ(shrink.sum(0), 14.0);

    PluginRunningStatistics grow;
    grow.configure(4, 1);
    pushAll(grow, {1, 2, 3, 4});
    grow.setWindowLength(8);
    EXPECT_EQ(grow.sum(0), 10.0);
    EXPECT_EQ(grow.getCountdown(0), 4);
    EXPECT_EQ(grow.getHeld(0), 4u);
}

TEST(PluginRunningStatistics, HugeWindowFailsWithLengthError)
{
    PluginRunningStatistics s;
    EXPECT_THROW(s.configure(std::numeric_limits<std::uint64_t>::max() / 2, 1), std::length_error);
}

// Random input through several window changes, against a naive sum over the same window.
TEST(PluginRunningStatistics, MatchesNaiveSumOverRandomInputAndWindowChanges)
{
    const auto values = signals::noise(2105, 20000, 1.0);
    PluginRunningStatistics s;
    s.configure(64, 3);
    std::deque<double> naive[3];
    std::size_t window = 64;
    const std::size_t changes[] = {17, 300, 1, 1000, 64};
    std::size_t next = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (i % 3000 == 2999 && next < std::size(changes))
        {
            window = changes[next++];
            s.setWindowLength(window);
            for (auto& d : naive)
                while (d.size() > window)
                    d.pop_front();
        }
        for (std::size_t c = 0; c < 3; ++c)
        {
            const double x = static_cast<double>(values[i]) * static_cast<double>(c + 1);
            s.push(c, x * x);
            naive[c].push_back(x * x);
            if (naive[c].size() > window)
                naive[c].pop_front();
            double expected = 0.0;
            for (double v : naive[c])
                expected += v;
            ASSERT_NEAR(s.sum(c), expected, 1e-9 * (1.0 + expected)) << "sample " << i << " stream " << c;
        }
    }
}
} // namespace
