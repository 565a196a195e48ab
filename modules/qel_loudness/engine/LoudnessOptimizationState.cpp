#include "qel_loudness/engine/LoudnessOptimizationState.h"

#include <algorithm>

void LoudnessOptimizationState::resize(int channels)
{
    const auto n = (size_t) std::max(channels, 0);
    const auto fill = defaultRow();
    sourceRanges.resize(n, fill);
    distributionRanges.resize(n, fill);
    distributionCentres.resize(n, fill);
}
