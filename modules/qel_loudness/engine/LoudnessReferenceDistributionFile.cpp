// The reference distribution's members that take an engine: building from an engine's timeline,
// and from an audio file, which is read whole and measured on a private engine with the whole-file
// analysis. They live with the engine because the distribution sits below it.
#include "qel_loudness/stats/LoudnessReferenceDistribution.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginAudioFormats.h"
#include "qel_loudness/engine/Loudness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <climits>
#include <memory>
#include <new>

namespace
{
bool report(const std::function<bool(double)>& progress, double fraction)
{
    return !progress || progress(fraction);
}
} // namespace

bool LoudnessReferenceDistribution::build(const PluginParams& parameters, const Loudness& timelineEngine)
{
    return timelineEngine.readTimeline([&](const LoudnessTimeline& timeline) { return build(parameters, timeline); });
}

bool LoudnessReferenceDistribution::loadFromFile(const juce::String& path, Loudness& engine,
                                                 juce::AudioFormatManager& formats,
                                                 const std::function<bool(double)>& progress)
{
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return false;
    const juce::File file(path);
    if (formats.getNumKnownFormats() == 0)
        registerPluginAudioFormats(formats);
    // The opener refuses what the decoders cannot read safely (and checks channels and rate).
    std::unique_ptr<juce::AudioFormatReader> reader = openAudioFile(formats, file).reader;
    if (reader == nullptr)
        return false;

    const int hop = engine.getBlockSizeSamples();
    const std::int64_t length = reader->lengthInSamples;
    const std::int64_t padded = (length + hop - 1) / hop * hop;
    if (padded > INT_MAX)
        return false;
    const int channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> buffer;
    try
    {
        buffer.setSize(channels, static_cast<int>(padded));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    buffer.clear();

    const double total = static_cast<double>(std::max<std::int64_t>(length, 1));
    for (std::int64_t done = 0; done < length; done += hop)
    {
        if (!report(progress, static_cast<double>(done) / total * 0.5))
            return false;
        const int count = static_cast<int>(std::min<std::int64_t>(hop, length - done));
        // A reader that delivers less than it announced leaves silence (the buffer is cleared).
        reader->read(&buffer, static_cast<int>(done), count, done, true, true);
    }
    if (!report(progress, 0.5))
        return false;

    LoudnessReferenceDistribution local;
    {
        using F = PluginParamFloat;
        using I = PluginParamInt;
        using B = PluginParamBool;
        Loudness measuring;
        measuring.setBool(B::analyzeAll, engine.getBool(B::analyzeAll), true);
        measuring.setInt(I::loudnessTypeV2, engine.getInt(I::loudnessTypeV2), true);
        measuring.setInt(I::blockSizeUnits, 0, true);
        measuring.setFloat(F::blockSize, static_cast<float>(hop), true);
        measuring.setBool(B::enableGainCorrection, engine.getBool(B::enableGainCorrection), true);
        measuring.setInt(I::IIRContourTypeV2, engine.getInt(I::IIRContourTypeV2), true);
        for (const int window : {F::rmsWindowMs, F::momentaryWindowMs, F::shortTermWindowMs})
            measuring.setFloat(window, engine.getFloat(window), true);

        measuring.setHostChannelLayout(reader->getChannelLayout());
        measuring.prepare(hop, channels, channels, reader->sampleRate);
        measuring.reprepare(channels, channels, true, reader->sampleRate);
        const bool analysed = measuring.fastAnalyze(
            buffer, [&progress](float p) { return report(progress, 0.5 + 0.5 * static_cast<double>(p)); });
        if (!analysed || !local.build(engine, measuring))
            return false;
    }
    local.filePath = file.getFullPathName();
    local.fileName = file.getFileName();
    *this = std::move(local);
    return true;
}
