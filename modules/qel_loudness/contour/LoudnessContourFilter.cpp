#include "qel_loudness/contour/LoudnessContourFilter.h"

#include "qel_loudness/contour/LoudnessMeterContours.h"

namespace
{
bool isMeterContour(int index)
{
    return index >= 0 && index < kNumMeterContours;
}
} // namespace

void LoudnessContourFilter::switchKind(int index)
{
    // Switching kinds destroys the held filter first.
    if (index == 0)
        filter.emplace<LoudnessKWeighting>();
    else
        filter.emplace<LoudnessContourIIR>();
    contourIndex = static_cast<std::uint8_t>(index);
}

void LoudnessContourFilter::design()
{
    switch (contourIndex)
    {
        case 0: std::get<LoudnessKWeighting>(filter).prepare(channels, unitGainAt1kHz, sampleRate); break;
        case 1: designEcma418Weighting(std::get<LoudnessContourIIR>(filter), channels, sampleRate); break;
        case 2: designItu468Weighting(std::get<LoudnessContourIIR>(filter), channels, sampleRate); break;
        case 3: designAWeighting(std::get<LoudnessContourIIR>(filter), channels, sampleRate); break;
        default: designCWeighting(std::get<LoudnessContourIIR>(filter), channels, sampleRate); break;
    }
}

bool LoudnessContourFilter::prepare(int numChannels, int index, bool unitGain, double rate)
{
    clear();
    if (numChannels <= 0 || !(rate > 0.0))
        return false;
    if (!isMeterContour(index))
        return false;
    channels = numChannels;
    sampleRate = rate;
    unitGainAt1kHz = unitGain;
    switchKind(index);
    design();
    return true;
}

bool LoudnessContourFilter::setContour(int index)
{
    if (!isMeterContour(index) || channels < 1 || !(sampleRate > 0.0))
        return false;
    switchKind(index);
    design();
    return true;
}

void LoudnessContourFilter::redesign()
{
    design();
}

void LoudnessContourFilter::clear()
{
    std::visit([](auto& f) { f.clear(); }, filter);
    channels = 0;
    sampleRate = 0.0;
}

void LoudnessContourFilter::reset()
{
    std::visit([](auto& f) { f.reset(); }, filter);
}

double LoudnessContourFilter::getMagnitude(double hz) const
{
    return std::visit([hz](const auto& f) { return f.getMagnitude(hz); }, filter);
}
