#include "qel_loudness/engine/LoudnessSampleFifo.h"

#include <algorithm>

namespace
{
// Drops the read front of a row's samples or runs: everything once all is read, else the read
// part once it reaches half the size, so the erase cost is spread over many reads and the
// reserved capacity is kept.
template <typename Items, typename Index>
void dropConsumedFront(Items& items, Index& readIndex)
{
    if (readIndex >= items.size())
    {
        items.clear();
        readIndex = 0;
    }
    else if (readIndex != 0 && readIndex >= items.size() / 2)
    {
        items.erase(items.begin(), items.begin() + (std::ptrdiff_t) readIndex);
        readIndex = 0;
    }
}
} // namespace

template <typename T>
void LoudnessSampleFifo<T>::resize(int numRows, int newHop, int capacity)
{
    hop = newHop;
    rows.clear();
    rows.resize((size_t) std::max(numRows, 0));

    const int reserve = capacity > 0 ? capacity : std::max(newHop, 0);
    for (auto& row : rows)
    {
        row.samples.reserve((size_t) reserve);
        row.runs.reserve(reservedRuns);
    }
}

template <typename T>
void LoudnessSampleFifo<T>::reset(int newHop)
{
    hop = newHop;
    rows.clear();
    rows.resize(1);
    rows[0].samples.reserve((size_t) std::max(newHop, 0));
    rows[0].runs.reserve(reservedRuns);
}

template <typename T>
void LoudnessSampleFifo<T>::appendPositionRun(int rowIndex, int64_t position, int count)
{
    if (!isValidRow(rowIndex) || count < 0)
        return;

    auto& row = rows[(size_t) rowIndex];
    if (row.runIndex >= row.runs.size())
    {
        row.runs.clear();
        row.runIndex = 0;
        row.runs.push_back({position, count});
        return;
    }

    // Positionless samples after positionless samples merge too: -1 "ends" at -1.
    auto& last = row.runs.back();
    const int64_t end = last.position == -1 ? -1 : last.position + last.count;
    if (end == position)
        last.count += count;
    else
        row.runs.push_back({position, count});
}

template <typename T>
void LoudnessSampleFifo<T>::push(int rowIndex, const T* source, int64_t position, int count, float gain)
{
    if (!isValidRow(rowIndex) || count < 0)
        return;

    appendPositionRun(rowIndex, position, count);

    auto& row = rows[(size_t) rowIndex];
    auto& samples = row.samples;
    if (source == nullptr)
    {
        samples.insert(samples.end(), (size_t) count, T(0));
    }
    else if (gain == 1.0f)
    {
        samples.insert(samples.end(), source, source + count);
    }
    else
    {
        const T g = (T) gain;
        for (int i = 0; i < count; ++i)
            samples.push_back(source[i] * g);
    }
    row.total += (T) count;
}

template <typename T>
void LoudnessSampleFifo<T>::consume(int rowIndex, int n)
{
    if (!isValidRow(rowIndex) || n < 0)
        return;
    if (n == 0)
        n = hop;
    if (n <= 0)
        return;

    auto& row = rows[(size_t) rowIndex];
    auto& samples = row.samples;

    row.readPosition += (uint64_t) n;
    dropConsumedFront(samples, row.readPosition);

    int64_t remaining = n;
    auto& runs = row.runs;
    while (remaining > 0 && row.runIndex < runs.size())
    {
        auto& run = runs[row.runIndex];
        if (remaining < run.count)
        {
            if (run.position != -1)
                run.position += remaining;
            run.count -= (int32_t) remaining;
            break;
        }
        remaining -= run.count;
        ++row.runIndex;
    }

    dropConsumedFront(runs, row.runIndex);
}

template <typename T>
int LoudnessSampleFifo<T>::available(int rowIndex) const
{
    if (!isValidRow(rowIndex))
        return 0;
    const auto& row = rows[(size_t) rowIndex];
    return (int) (row.samples.size() - row.readPosition);
}

template <typename T>
const T* LoudnessSampleFifo<T>::readPointer(int rowIndex, int n) const
{
    if (!isValidRow(rowIndex) || n < 0 || available(rowIndex) < n)
        return nullptr;
    const auto& row = rows[(size_t) rowIndex];
    return row.samples.data() + row.readPosition;
}

template <typename T>
T* LoudnessSampleFifo<T>::readPointer(int rowIndex, int n)
{
    return const_cast<T*>(static_cast<const LoudnessSampleFifo&>(*this).readPointer(rowIndex, n));
}

template class LoudnessSampleFifo<float>;
template class LoudnessSampleFifo<double>;
