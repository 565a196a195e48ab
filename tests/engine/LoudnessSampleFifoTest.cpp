/*
 * Tests a FIFO that stores samples per row together with a list of runs, each holding a start
 * position and a sample count. After resize or reset has set up the rows, push appends samples and
 * extends or starts a run, readPointer exposes unread samples, and consume or discard moves past
 * them. A position of -1 marks samples without a place on the timeline. Read samples and finished
 * runs stay in storage until a compaction drops them, so several tests look at the row's internals
 * as well as at its public results.
 */
#include "qel_loudness/engine/LoudnessSampleFifo.h"

#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
using FloatRun = LoudnessSampleFifo<float>::Run;

// Finished runs can remain at the front of the list until it is compacted, so the copy starts at
// runIndex. Comparing the whole list would also bring in runs that were already consumed.
template <typename T>
std::vector<typename LoudnessSampleFifo<T>::Run> pendingRuns(const LoudnessSampleFifo<T>& fifo, int row)
{
    const auto& r = fifo.getRow(row);
    return {r.runs.begin() + (std::ptrdiff_t) r.runIndex, r.runs.end()};
}

// Sample values equal their index plus start, so a value read back reveals which sample it was.
std::vector<float> ramp(int n, float start = 0.0f)
{
    std::vector<float> v((size_t) n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// One step of a scripted session: push (count samples at a position) or consume (count; 0 = hop).
struct Step
{
    enum Kind
    {
        push,
        consume
    } kind;
    // Used by push only; consume steps carry a 0 here that is never read.
    int64_t position;
    int count;
};

struct RunCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<FloatRun> expectedRuns;
    int expectedAvailable;
};

class FifoRunTable : public ::testing::TestWithParam<RunCase>
{};

TEST_P(FifoRunTable, RunsAndAvailableSamplesFollowTheScript)
{
    const auto& c = GetParam();
    LoudnessSampleFifo<float> fifo;
    // The hop of 64 is the amount a consume step with count 0 takes.
    fifo.resize(1, 64, 1024);
    for (const auto& s : c.steps)
    {
        // A null source is enough because this table checks positions and counts, not sample
        // values.
        if (s.kind == Step::push)
            fifo.push(0, nullptr, s.position, s.count, 1.0f);
        else
            fifo.consume(0, s.count);
    }
    EXPECT_EQ(pendingRuns(fifo, 0), c.expectedRuns) << c.name;
    EXPECT_EQ(fifo.available(0), c.expectedAvailable) << c.name;

    // Invariant: the unconsumed runs describe exactly the unread samples.
    int sum = 0;
    for (const auto& r : pendingRuns(fifo, 0))
        sum += r.count;
    EXPECT_EQ(sum, fifo.available(0)) << c.name;
}

// A push merges only if it starts where the last run ends, or if both have no position. In the
// case that consumes across runs, 150 samples use up the 100 at position 0 and 50 of those at 500,
// leaving 50 at 550 and the untouched run at 900. A run at -1 loses samples but keeps its -1, as
// there is no position to advance.
INSTANTIATE_TEST_SUITE_P(
    Runs, FifoRunTable,
    ::testing::Values(
        RunCase{"contiguous blocks merge",
                {{Step::push, 0, 100}, {Step::push, 100, 100}, {Step::push, 200, 100}},
                {{0, 300}},
                300},
        RunCase{"a jump starts a new run",
                {{Step::push, 0, 100}, {Step::push, 100, 100}, {Step::push, 200, 100}, {Step::push, 1000, 100}},
                {{0, 300}, {1000, 100}},
                400},
        RunCase{"positionless after positionless merge", {{Step::push, -1, 10}, {Step::push, -1, 20}}, {{-1, 30}}, 30},
        RunCase{"positionless after positioned starts a run",
                {{Step::push, 0, 10}, {Step::push, -1, 20}},
                {{0, 10}, {-1, 20}},
                30},
        RunCase{"positioned after positionless starts a run",
                {{Step::push, -1, 10}, {Step::push, -1, 5}, {Step::push, 7, 20}},
                {{-1, 15}, {7, 20}},
                35},
        RunCase{"partial consume advances the run", {{Step::push, 0, 300}, {Step::consume, 0, 150}}, {{150, 150}}, 150},
        RunCase{"partial consume of a positionless run keeps -1",
                {{Step::push, -1, 300}, {Step::consume, 0, 100}},
                {{-1, 200}},
                200},
        RunCase{"consume across runs",
                {{Step::push, 0, 100}, {Step::push, 500, 100}, {Step::push, 900, 100}, {Step::consume, 0, 150}},
                {{550, 50}, {900, 100}},
                150},
        RunCase{"consume more than available empties the row",
                {{Step::push, 0, 100}, {Step::push, 500, 50}, {Step::consume, 0, 1000}},
                {},
                0},
        RunCase{"consume 0 takes one hop", {{Step::push, 0, 200}, {Step::consume, 0, 0}}, {{64, 136}}, 136},
        RunCase{"after full consumption a push starts fresh",
                {{Step::push, 0, 100}, {Step::consume, 0, 100}, {Step::push, 100, 10}},
                {{100, 10}},
                10}),
    ReadableRowName());

// Waiting until half the row is read bounds the cost: a move never copies more samples than have
// been read since the previous one.
TEST(LoudnessSampleFifo, ConsumeCompactsOnlyOnceHalfTheRowIsRead)
{
    LoudnessSampleFifo<float> fifo;
    fifo.resize(1, 64, 1024);
    const auto data = ramp(300);
    fifo.push(0, data.data(), 0, 300, 1.0f);

    // 100 < 300 / 2: no move, the read position advances.
    fifo.consume(0, 100);
    EXPECT_EQ(fifo.getRow(0).readPosition, 100u);
    EXPECT_EQ(fifo.getRow(0).samples.size(), 300u);
    ASSERT_NE(fifo.readPointer(0, 200), nullptr);
    EXPECT_EQ(fifo.readPointer(0, 200)[0], 100.0f);

    // 150 >= 300 / 2: unread samples move to the front.
    fifo.consume(0, 50);
    EXPECT_EQ(fifo.getRow(0).readPosition, 0u);
    EXPECT_EQ(fifo.getRow(0).samples.size(), 150u);
    EXPECT_EQ(fifo.getRow(0).samples.front(), 150.0f);
    EXPECT_EQ(fifo.getRow(0).samples.back(), 299.0f);
    EXPECT_EQ(pendingRuns(fifo, 0), (std::vector<FloatRun>{{150, 150}}));
}

// Applies the same half-way rule to the run list, which is compacted by its own count of runs and
// not by the samples they cover.
TEST(LoudnessSampleFifo, RunListIsCompactedOnceHalfItsRunsAreConsumed)
{
    LoudnessSampleFifo<float> fifo;
    fifo.resize(1, 10, 0);
    for (int i = 0; i < 4; ++i)
        fifo.push(0, nullptr, 1000 * i, 10, 1.0f); // four separate runs

    fifo.consume(0, 10); // one of four consumed: kept in place
    EXPECT_EQ(fifo.getRow(0).runIndex, 1u);
    EXPECT_EQ(fifo.getRow(0).runs.size(), 4u);

    fifo.consume(0, 10); // two of four: dropped from the front
    EXPECT_EQ(fifo.getRow(0).runIndex, 0u);
    EXPECT_EQ(fifo.getRow(0).runs, (std::vector<FloatRun>{{2000, 10}, {3000, 10}}));
}

TEST(LoudnessSampleFifo, GainIsExactAndNullSourceAppendsZeros)
{
    LoudnessSampleFifo<float> fifo;
    fifo.resize(1, 0, 0);
    // The values include 1.0e-38, which is below the smallest normal float and would be lost if
    // subnormals were flushed to zero, and a NaN, which has to pass through both gains.
    const std::vector<float> src{0.1f, -0.3f, 1.0e-38f, 3.0f, std::numeric_limits<float>::quiet_NaN()};

    fifo.push(0, src.data(), 0, 5, 1.0f);
    fifo.push(0, src.data(), 5, 5, 0.5f);
    fifo.push(0, nullptr, 10, 5, 0.5f);
    // Zero times NaN is NaN, so the zeros expected below show that the gain is not applied when
    // the source is null.
    fifo.push(0, nullptr, 15, 5, std::numeric_limits<float>::quiet_NaN());

    const float* p = fifo.readPointer(0, 20);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        // NaN compares unequal to itself, so it needs its own check before the equality tests.
        if (std::isnan(src[(size_t) i]))
        {
            EXPECT_TRUE(std::isnan(p[i]));
            EXPECT_TRUE(std::isnan(p[5 + i]));
            continue;
        }
        EXPECT_EQ(std::memcmp(&p[i], &src[(size_t) i], sizeof(float)), 0) << "copy must be bit-exact at " << i;
        EXPECT_EQ(p[5 + i], src[(size_t) i] * 0.5f) << i;
    }
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(p[i], 0.0f) << "null source must append zeros whatever the gain, at " << i;

    EXPECT_EQ(fifo.getRow(0).total, 20.0f);
    // The four pushes start at 0, 5, 10 and 15, each where the previous one ended, so they form a
    // single run of 20.
    EXPECT_EQ(pendingRuns(fifo, 0), (std::vector<FloatRun>{{0, 20}}));
}

TEST(LoudnessSampleFifo, DoubleFifoFormsTheGainProductInDouble)
{
    LoudnessSampleFifo<double> fifo;
    fifo.resize(2, 32, 64);
    const std::vector<double> src{0.1, 1.0 / 3.0};
    fifo.push(1, src.data(), 0, 2, 0.1f);
    const double* p = fifo.readPointer(1, 2);
    ASSERT_NE(p, nullptr);
    // 0.1f widened to double differs from 0.1, hence the cast in the expected value. A product
    // formed or stored in float would lose digits and fail this exact comparison.
    EXPECT_EQ(p[0], 0.1 * (double) 0.1f);
    EXPECT_EQ(p[1], (1.0 / 3.0) * (double) 0.1f);
    // Only row 1 was pushed to, so row 0 has to stay empty.
    EXPECT_EQ(fifo.available(0), 0);
}

TEST(LoudnessSampleFifo, ReadPointerNeedsEnoughSamples)
{
    LoudnessSampleFifo<float> fifo;
    fifo.resize(1, 16, 0);
    fifo.push(0, nullptr, 0, 15, 1.0f);
    // The request is all or nothing: with 15 samples unread, asking for 16 gives null and not a
    // shorter block.
    EXPECT_EQ(fifo.readPointer(0, 16), nullptr);
    EXPECT_NE(fifo.readPointer(0, 15), nullptr);
}

TEST(LoudnessSampleFifo, ResizeAndResetReplaceTheRows)
{
    LoudnessSampleFifo<float> fifo;
    fifo.resize(3, 128, 0);
    EXPECT_EQ(fifo.getNumRows(), 3);
    EXPECT_EQ(fifo.getHop(), 128);
    EXPECT_GE(fifo.getRow(2).samples.capacity(), 128u) << "capacity <= 0 reserves one hop";
    EXPECT_GE(fifo.getRow(2).runs.capacity(), 16u);

    fifo.resize(2, 64, 1000);
    EXPECT_GE(fifo.getRow(0).samples.capacity(), 1000u);

    fifo.push(0, nullptr, 5, 10, 1.0f);
    // Set by hand to something other than -1, so the check after reset shows that the field is
    // really restored.
    fifo.getRow(0).expectedPosition = 42;
    // Reset goes down to one row although two existed, and takes the new hop of 256.
    fifo.reset(256);
    ASSERT_EQ(fifo.getNumRows(), 1);
    EXPECT_EQ(fifo.getHop(), 256);
    const auto& row = fifo.getRow(0);
    EXPECT_TRUE(row.samples.empty());
    EXPECT_TRUE(row.runs.empty());
    EXPECT_EQ(row.readPosition, 0u);
    EXPECT_EQ(row.runIndex, 0u);
    EXPECT_EQ(row.expectedPosition, -1);
    EXPECT_EQ(row.total, 0.0f);

    fifo.resize(0, 64, 0);
    EXPECT_EQ(fifo.getNumRows(), 0);
}

TEST(LoudnessSampleFifo, InvalidRowsAndCountsAreIgnored)
{
    LoudnessSampleFifo<float> fifo;
    fifo.resize(1, 16, 0);
    // Row 1 is one past the end of a FIFO with a single row, the nearest index that must be
    // rejected.
    fifo.push(1, nullptr, 0, 10, 1.0f);
    fifo.push(-1, nullptr, 0, 10, 1.0f);
    fifo.push(0, nullptr, 0, -5, 1.0f);
    fifo.consume(3, 10);
    fifo.consume(0, -4);
    EXPECT_EQ(fifo.available(0), 0);
    EXPECT_EQ(fifo.available(7), 0);
    // Asking for 0 samples does not excuse a bad row: the result is still null.
    EXPECT_EQ(fifo.readPointer(7, 0), nullptr);
}

// A long session of uneven host blocks against hop-sized reads: the FIFO must hand out the
// same sample stream it was given, with positions that stay in step.
TEST(LoudnessSampleFifo, StreamSurvivesUnevenBlocksAndHops)
{
    LoudnessSampleFifo<float> fifo;
    constexpr int hop = 480;
    fifo.resize(1, hop, 4096);
    const int blocks[] = {1, 511, 64, 2048, 333, 1000, 7, 480, 960};

    int64_t written = 0;
    int64_t read = 0;
    for (int round = 0; round < 50; ++round)
    {
        for (int b : blocks)
        {
            std::vector<float> data((size_t) b);
            // Values number the stream from its start. A float holds whole numbers exactly up to
            // 16777216, so the wrap at 1000000 keeps the equality check below exact.
            for (int i = 0; i < b; ++i)
                data[(size_t) i] = (float) ((written + i) % 1000000);
            fifo.push(0, data.data(), written, b, 1.0f);
            written += b;
            // One block can complete several hops, as the 2048 block does, so reading goes on
            // until less than a hop is left.
            while (fifo.available(0) >= hop)
            {
                const float* p = fifo.readPointer(0, hop);
                ASSERT_NE(p, nullptr);
                // Discarding a hop must advance the front run by 480 as well, or the position
                // would drift away from the samples.
                ASSERT_EQ(pendingRuns(fifo, 0).front().position, read);
                ASSERT_EQ(p[0], (float) (read % 1000000)) << "at read " << read;
                fifo.discard(0);
                read += hop;
            }
        }
    }
    EXPECT_EQ(written - read, fifo.available(0));
    EXPECT_EQ(pendingRuns(fifo, 0).size(), 1u) << "a steadily playing transport keeps one run";
    // After a consume, the row holds at most twice its unread samples, and these never exceed 479
    // left over plus a block of 2048. Without compaction the row would have grown to the full
    // 270200 samples pushed.
    EXPECT_LE(fifo.getRow(0).samples.size(), (size_t) (2 * (2048 + hop)));
}
} // namespace
