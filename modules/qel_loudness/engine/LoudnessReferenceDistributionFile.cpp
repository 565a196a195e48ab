// The reference distribution's members that take an engine: building from an engine's timeline,
// and from an audio file, which is read whole and measured on a private engine with the whole-file
// analysis. They live with the engine because the distribution sits below it.
#include "qel_loudness/stats/LoudnessReferenceDistribution.h"

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginAudioFormats.h"
#include "qel_loudness/engine/Loudness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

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
    // The opener refuses what is not read safely (and checks channels and rate).
    std::unique_ptr<PluginAudioFileReader> reader = openAudioFile(file).reader;
    if (reader == nullptr)
        return false;

    // Read as the player reads a file: in whole hops, a compressed file's buffer grown to the audio
    // its decoder delivers, never to what its header declares.
    const int hop = engine.getBlockSizeSamples();
    PluginAudioFileData data;
    if (!data.takeReaderFormat(*reader, hop)
        || !data.readSamples(*reader, hop, 0, [&progress](double p) { return report(progress, p * 0.5); }))
        return false;
    if (!report(progress, 0.5))
        return false;
    const int channels = data.numChannels;
    juce::AudioBuffer<float>& buffer = data.samples;

    LoudnessReferenceDistribution local;
    {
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
