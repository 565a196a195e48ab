/*
 * Stores loudness values per block in one flat vector of four-value cells. Each block is a row of
 * stride cells: first the per-channel types, grouped by meter kind, then one cell per kind for the
 * linked types. cellIndex turns block, type and channel into a position. Writing through cell or
 * cellAt grows the table as needed, whereas findCell and boundedCell never do. Channel count,
 * stride and cells must always change together, and nothing here locks, so shared use needs a
 * guard outside.
 */
#include "qel_loudness/timeline/LoudnessTimeline.h"

#include "qel_common/params/PluginParams.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_loudness/stats/LoudnessMeasurementCsv.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace
{
// Marks a value that was never measured; new cells hold it in all four places.
constexpr float noValue = -std::numeric_limits<float>::infinity();
constexpr LoudnessTimeline::Cell freshCell{noValue, noValue, noValue, noValue};
// 6 x channels + 6 must stay below 2^31.
constexpr int channelLimit = 357913941;

// NaN and both infinities become the one marker, so readers need to test for a single kind of
// missing value.
float stored(float value)
{
    return std::isfinite(value) ? value : noValue;
}

// Two channels give 6 x 2 + 6 = 18 cells per block.
std::int64_t strideFor(int channels)
{
    return LoudnessTimeline::algorithmCount * (std::int64_t) channels + LoudnessTimeline::algorithmCount;
}
} // namespace

bool LoudnessTimeline::isLoudnessType(int type)
{
    return LoudnessTypes::bit(type) != 0 || type == LOUDNESS_TYPE_CURRENT;
}

//==============================================================================
bool LoudnessTimeline::initialize(int newChannelCount, int newBlockCount)
{
    // Blocks without channels are refused here, although allocate alone would accept them.
    if (newChannelCount < 0 || newBlockCount < 0 || (newChannelCount == 0 && newBlockCount > 0))
        return false;
    return allocate(newChannelCount, newBlockCount);
}

bool LoudnessTimeline::allocate(int newChannelCount, int newBlockCount)
{
    if (newChannelCount < 0 || newBlockCount < 0 || newChannelCount >= channelLimit)
        return false;
    const std::int64_t newStride = strideFor(newChannelCount);
    // Computed in 64 bits, since the product of two ints can exceed the int range before the limit
    // is tested.
    const std::int64_t total = (std::int64_t) newBlockCount * newStride;
    if (total >= cellLimit)
        return false;
    try
    {
        // assign keeps the storage when it is large enough, and leaves the table as it was when
        // the allocation fails.
        cells.assign((std::size_t) total, freshCell);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    catch (const std::length_error&)
    {
        return false;
    }
    // The sizes are updated only after the storage is in place, so a failed call leaves the old
    // table usable.
    stride = (int) newStride;
    channelCount = newChannelCount;
    blockCount = newBlockCount;
    return true;
}

// Empties the table for a new channel count and reserves room, so that rows can be added up to
// reservedCells without moving the storage. A negative count or a failed allocation ends in
// release.
void LoudnessTimeline::reset(int newChannelCount)
{
    if (newChannelCount >= 0 && allocate(newChannelCount, 0))
    {
        try
        {
            if (cells.capacity() < reservedCells)
                cells.reserve(reservedCells);
            return;
        }
        catch (const std::bad_alloc&)
        {}
    }
    release();
}

void LoudnessTimeline::release()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do. Stride and
    // channel count stay, so a later write can grow the table again.
    std::vector<Cell>().swap(cells);
    blockCount = 0;
}

// Cell positions depend on stride and channel count, so these travel with the cells.
void LoudnessTimeline::swap(LoudnessTimeline& other) noexcept
{
    std::swap(stride, other.stride);
    std::swap(channelCount, other.channelCount);
    std::swap(blockCount, other.blockCount);
    cells.swap(other.cells);
}

int LoudnessTimeline::getChannelCount(int type) const
{
    if (!isLoudnessType(type))
        return 0;
    return PluginParams::isChannelLinked(type) ? 1 : channelCount;
}

//==============================================================================
std::int64_t LoudnessTimeline::cellIndex(int block, int type, int channel) const
{
    // A block beyond the table still gets an index; callers either grow the table or check the
    // bound themselves.
    if (block < 0 || !isLoudnessType(type))
        return -1;
    const std::int64_t row = (std::int64_t) block * stride;
    const int kind = PluginParams::getMeterKind(type);
    if (PluginParams::isPerChannelType(type))
    {
        if (channel < 0 || channel >= channelCount)
            return -1;
        // With 2 channels, block 3, kind 4 and channel 1 lie at 3 x 18 + 4 x 2 + 1 = 63.
        return row + (std::int64_t) kind * channelCount + channel;
    }
    // Linked cells follow the per-channel ones and ignore the channel: with 2 channels, block 3
    // and kind 2 lie at 54 + 12 + 2 = 68.
    return row + (std::int64_t) algorithmCount * channelCount + kind;
}

// Makes the table at least rows blocks long and never shortens it. Skipped blocks hold fresh
// cells: writing block 5 of a 2-block table creates blocks 2 to 5. On failure the table is
// unchanged.
bool LoudnessTimeline::growTo(std::int64_t rows)
{
    if (rows <= blockCount)
        return true;
    // The row count is checked first, so that the product below cannot overflow.
    if (rows > INT_MAX || rows * stride >= cellLimit)
        return false;
    try
    {
        cells.resize((std::size_t)(rows * stride), freshCell);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    catch (const std::length_error&)
    {
        return false;
    }
    blockCount = (int) rows;
    return true;
}

// The pointer holds only until the table next grows or is replaced, since that may move the
// storage. It is nullptr for an invalid position or when growth fails.
float* LoudnessTimeline::cell(int block, int type, int channel)
{
    const std::int64_t index = cellIndex(block, type, channel);
    if (index < 0 || !growTo((std::int64_t) block + 1))
        return nullptr;
    return cells[(std::size_t) index].data();
}

float* LoudnessTimeline::cellAt(std::int64_t flatIndex)
{
    // The division finds the block: with a stride of 18, index 63 is in block 3, so 4 rows are
    // needed.
    if (flatIndex < 0 || !growTo(flatIndex / stride + 1))
        return nullptr;
    return cells[(std::size_t) flatIndex].data();
}

float* LoudnessTimeline::peakCell(int block, int channel)
{
    return cell(block, 4, channel);
}

// A pure lookup that returns nullptr where cell would add blocks, so it also suits a const table.
const float* LoudnessTimeline::findCell(int block, int type, int channel) const
{
    const std::int64_t index = cellIndex(block, type, channel);
    if (index < 0 || (std::uint64_t) index >= cells.size())
        return nullptr;
    return cells[(std::size_t) index].data();
}

const LoudnessTimeline::Cell& LoudnessTimeline::boundedCell(int block, int type, int channel) const
{
    const std::int64_t index = cellIndex(block, type, channel);
    if (index < 0)
        throw std::out_of_range("LoudnessTimeline: no cell for that block, type and channel");
    // at() raises the library's own range message for an index beyond the table.
    return cells.at((std::size_t) index);
}

LoudnessTimeline::Cell& LoudnessTimeline::boundedCell(int block, int type, int channel)
{
    // The cast is valid because this overload runs only on a non-const table.
    return const_cast<Cell&>(std::as_const(*this).boundedCell(block, type, channel));
}

//==============================================================================
void LoudnessTimeline::setValue(int block, int type, int channel, const float* source, int index, bool /*onlyInfinite*/)
{
    // source points to a whole cell's values, not to a single one: the value is read from the same
    // position it is written to.
    if (block == -1 || source == nullptr || index < 0 || index >= fieldCount)
        return;
    // If the table cannot grow, the value is dropped without a report.
    if (float* target = cell(block, type, channel))
        target[index] = stored(source[index]);
}

void LoudnessTimeline::setValues(int block, int type, int channel, const float* source)
{
    if (block == -1 || source == nullptr)
        return;
    if (float* target = cell(block, type, channel))
        for (int i = 0; i < fieldCount; ++i)
            target[i] = stored(source[i]);
}

// Resets one of the four values in every existing block of the type; the other three stay, and no
// blocks are added.
void LoudnessTimeline::clearField(int type, int index)
{
    if (index < 0 || index >= fieldCount)
        return;
    const int channels = getChannelCount(type);
    for (int block = 0; block < blockCount; ++block)
        for (int channel = 0; channel < channels; ++channel)
        {
            const std::int64_t i = cellIndex(block, type, channel);
            if (i >= 0)
                cells[(std::size_t) i][(std::size_t) index] = noValue;
        }
}

//==============================================================================
bool LoudnessTimeline::crop(int first, int count)
{
    if (count < 0)
        throw std::length_error("cannot create std::vector larger than max_size()");
    const std::int64_t total = (std::int64_t) count * stride;
    if (total >= cellLimit)
        return false;

    // Built apart and swapped in at the end, so a failed allocation leaves the old blocks
    // untouched.
    std::vector<Cell> kept;
    try
    {
        kept.assign((std::size_t) total, freshCell);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Only the part of [first, first + count) that lies inside the old table is copied.
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    // With 10 blocks, crop(8, 5) copies blocks 8 and 9 and leaves three fresh ones after them.
    // crop(-2, 5) copies blocks 0 to 2 into places 2 to 4, behind two fresh ones.
    const std::int64_t to = std::min<std::int64_t>((std::int64_t) first + count, blockCount);
    if (from < to)
        std::copy(cells.begin() + (std::ptrdiff_t)(from * stride), cells.begin() + (std::ptrdiff_t)(to * stride),
                  kept.begin() + (std::ptrdiff_t)((from - first) * stride));
    cells.swap(kept);
    blockCount = count;
    return true;
}

// Later blocks move down to close the gap. A start outside the table or a count below 1 does
// nothing.
void LoudnessTimeline::erase(int first, int count)
{
    if (first < 0 || first >= blockCount || count <= 0)
        return;
    // A range that runs past the end is cut: with 10 blocks, erase(8, 5) removes two and leaves 8.
    const std::int64_t last = std::min<std::int64_t>((std::int64_t) first + count, blockCount);
    cells.erase(cells.begin() + (std::ptrdiff_t)((std::int64_t) first * stride),
                cells.begin() + (std::ptrdiff_t)(last * stride));
    blockCount -= (int) (last - first);
}

//==============================================================================
bool LoudnessTimeline::cellValuesEqual(const float* a, const float* b, int type, bool floors, float tolerance)
{
    // With floors on, values below this level count as missing, so peaks of -75 and -90 are equal
    // although they differ by 15. With floors off, a NaN makes the cells unequal, even against
    // another NaN.
    const float floor = PluginParams::isPeakType(type) ? -70.0f : -160.0f;
    const auto floored = [&](float v) { return floors && (!std::isfinite(v) || v < floor) ? noValue : v; };
    for (int i = 0; i < fieldCount; ++i)
    {
        const float x = floored(a[i]);
        const float y = floored(b[i]);
        // Two minus infinities are equal; their difference (NaN) would not be below the tolerance.
        if (!(x == y || std::abs(x - y) < tolerance))
            return false;
    }
    return true;
}

// Tables of different length are never equal, and LOUDNESS_TYPE_CURRENT requires every type in
// typeOrder to match.
bool LoudnessTimeline::equal(const LoudnessTimeline& other, int type, float tolerance, bool floors) const
{
    if (blockCount != other.blockCount)
        return false;
    if (type == LOUDNESS_TYPE_CURRENT)
        return std::all_of(typeOrder.begin(), typeOrder.end(),
                           [&](int t) { return equal(other, t, tolerance, floors); });
    if (!isLoudnessType(type))
        return false;

    // A channel that other lacks yields nullptr below and counts as a difference.
    const int rows = PluginParams::isPerChannelType(type) ? channelCount : 1;
    for (int row = 0; row < rows; ++row)
        for (int block = 0; block < blockCount; ++block)
        {
            const float* a = findCell(block, type, row);
            const float* b = other.findCell(block, type, row);
            if (a == nullptr || b == nullptr || !cellValuesEqual(a, b, type, floors, tolerance))
                return false;
        }
    return true;
}

bool LoudnessTimeline::vectorsIdentical(const std::vector<float>& a, const std::vector<float>& b)
{
    // The sizes are compared first because std::equal reads as many elements of b as a has. The
    // match is exact, without a tolerance.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

//==============================================================================
std::string LoudnessTimeline::toCsv(int type) const
{
    // Rows come channel by channel, so the block number starts again at 0 where the next channel
    // begins. The cell's value 1 is not written.
    std::string text;
    const int channels = getChannelCount(type);
    for (int channel = 0; channel < channels; ++channel)
        for (int block = 0; block < blockCount; ++block)
            if (const float* c = findCell(block, type, channel))
                appendMeasurementCsvRow(text, block, c[0], c[2], c[3]);
    return text;
}

bool LoudnessTimeline::writeCsv(const juce::File& path, int type) const
{
    // Refused before the file is touched. A valid type without blocks is still written, as empty
    // text.
    if (!isLoudnessType(type))
        return false;
    const std::string text = toCsv(type);
    return writeFileAtomically(path, text.data(), text.size());
}
