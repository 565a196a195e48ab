#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/cli/PluginInputPaths.h"

#include "qel_loudness/meter/LoudnessMeter.h"
#include "qel_loudness/params/LoudnessParams.h"

#include <cmath>

namespace
{
constexpr int blockFrames = 4096;
constexpr int truePeakFlushFrames = 64; // drains the true-peak interpolator's delay line
constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 384000.0;
// The reference meter builds its states for at most this many channels.
constexpr int maximumChannels = 64;

const char* const cancelledText = "Cancelled";
const char* const tooManyChannelsText = "Too many audio channels to measure (at most 64).";
} // namespace

LoudnessFileCheck::CheckedInputStream::CheckedInputStream(const juce::File& source, bool strictReads)
    : juce::FileInputStream(source), strict(strictReads)
{}

int LoudnessFileCheck::CheckedInputStream::read(void* destination, int bytes)
{
    const int count = juce::FileInputStream::read(destination, bytes);
    if (armed && bytes > 0 && (count <= 0 || (strict && count < bytes)))
        failed = true;
    return count;
}

bool LoudnessFileCheck::CheckedInputStream::isExhausted()
{
    const bool exhausted = juce::FileInputStream::isExhausted();
    if (armed && exhausted)
        failed = true;
    return exhausted;
}

LoudnessFileCheck::Result LoudnessFileCheck::measure(const juce::File& file, std::function<bool(double)> progress)
{
    Result result;
    result.file = file;
    result.measuredAt = juce::Time::getCurrentTime();

    const auto failWith = [&result](const char* text) -> Result& {
        result.state = ScanState::Failed;
        result.error = text;
        result.values.fill(unavailable);
        return result;
    };
    const auto cancelled = [&result]() -> Result& {
        result.state = ScanState::Cancelled;
        result.error = cancelledText;
        result.values.fill(unavailable);
        return result;
    };

    if (progress && !progress(0.0))
        return cancelled();

    if (!file.hasFileExtension("wav;flac"))
        return failWith("Supported files: WAV and FLAC.");

    // A directory opens but every read fails while its size looks positive; a FIFO or device
    // would block or never end.
    if (!isRegularFile(file))
        return failWith("Could not read the audio file.");

    auto stream = std::make_unique<CheckedInputStream>(file, file.hasFileExtension("wav"));
    if (!stream->openedOk())
        return failWith("Could not read the audio file.");
    // Kept before decoding, to notice a file that is rewritten while it is being measured.
    const juce::int64 sizeBefore = file.getSize();
    const juce::Time modifiedBefore = file.getLastModificationTime();

    CheckedInputStream* guard = stream.get();
    // The reader is chosen by the file's first bytes while the guard is not yet armed; on success
    // it owns the stream. A file that declares more channels than the meter takes is refused
    // before any channel layout of it is built.
    PluginAudioFileReaderLimits limits;
    limits.maxChannels = maximumChannels;
    auto opened = openAudioFileReader(std::move(stream), limits);
    if (opened.status == PluginAudioFileOpenStatus::tooManyChannels)
    {
        result.channels = static_cast<std::int32_t>(opened.declaredChannels);
        return failWith(tooManyChannelsText);
    }
    std::unique_ptr<PluginAudioFileReader> reader = std::move(opened.reader);
    // Only WAV and FLAC are measured, whatever else the reader decodes.
    if (reader == nullptr || (reader->getFormatName() != "WAV file" && reader->getFormatName() != "FLAC file"))
        return failWith("Could not read the audio file.");

    // A WAV's decoder reads the data chunk exactly, so a short read is damage; a FLAC decoder reads
    // ahead to the end of the stream, and the reader itself tells when its audio ends early.
    guard->armed = guard->strict;
    result.channels = static_cast<std::int32_t>(reader->numChannels);
    result.sampleRate = reader->sampleRate;
    // The length a row that fails or is cancelled reports. A header that declares more frames than
    // the file holds is reported with that length. A FLAC's length is the most its bytes can hold
    // until its decoder stops, which is no length of the file: it is reported with the total its
    // header declares, or without one with the frames decoded so far.
    const bool exactAtOpen = reader->isLengthExact();
    const auto reportedFrames = [&](juce::int64 reached) -> std::int64_t {
        if (exactAtOpen)
            return reader->lengthInSamples + opened.clampedFrames;
        return reader->getDeclaredLength() > 0 ? reader->getDeclaredLength() : reached;
    };
    result.frames = reportedFrames(0);

    if (result.channels < 1)
        return failWith("The file has no audio channels.");
    const double rate = result.sampleRate;
    if (reader->lengthInSamples + opened.clampedFrames <= 0 || !(rate >= minimumSampleRate && rate <= maximumSampleRate)
        || rate != std::floor(rate))
        return failWith("Empty audio or unsupported sample rate (8-384 kHz).");

    const juce::AudioChannelSet channelSet = reader->getChannelLayout();
    result.layout = channelSet.getDescription();

    LoudnessMeter meter;
    meter.setLRAEnabled(true);
    if (!meter.prepare(result.channels, LOUDNESS_TYPE_INTEGRATED_LINKED, blockFrames, true, channelSet, rate, nullptr))
        return failWith(tooManyChannelsText);
    meter.enableMeasurement(LOUDNESS_TYPE_TRUE_PEAK_LINKED);

    juce::AudioBuffer<float> buffer(result.channels, blockFrames);
    double peak = 0.0;
    double sumSquares = 0.0;
    // A file that holds less audio than its header declares is damaged: no partial measurement.
    const auto decodingFailed = [&] { return failWith("Audio decoding failed; partial measurements were discarded."); };
    if (opened.clampedFrames > 0)
        return decodingFailed();

    // A FLAC's length is the most its bytes can hold until the decoder stops: the loop re-reads it,
    // and the frames are counted where it ends.
    juce::int64 position = 0;
    while (position < reader->lengthInSamples)
    {
        result.frames = reportedFrames(position);
        const double done = reader->isLengthExact()
                                ? static_cast<double>(position) / static_cast<double>(reader->lengthInSamples)
                                : reader->getByteProgress();
        if (progress && !progress(done))
            return cancelled();

        const int asked = static_cast<int>(std::min<juce::int64>(blockFrames, reader->lengthInSamples - position));
        // Frames that damage made undecodable come out as silence in their place: a measurement
        // over them would be wrong, so there is none.
        if (!reader->read(&buffer, 0, asked, position, true, true) || guard->failed || reader->endedEarly()
            || reader->getSilencedFrames() > 0)
            return decodingFailed();
        // The frames that are audio: a read that reaches the decoder's end lowers the length.
        const int n = static_cast<int>(std::clamp<juce::int64>(reader->lengthInSamples - position, 0, asked));

        for (int channel = 0; channel < result.channels; ++channel)
        {
            const float* samples = buffer.getReadPointer(channel);
            for (int i = 0; i < n; ++i)
            {
                const double sample = samples[i];
                if (!std::isfinite(sample))
                    return failWith("Audio contains a non-finite sample.");
                peak = std::max(peak, std::abs(sample));
                sumSquares += sample * sample;
            }
            meter.process(channel, samples, n);
        }
        position += n;
    }

    result.frames = position;
    if (result.frames <= 0)
        return failWith("Empty audio or unsupported sample rate (8-384 kHz).");
    if (progress && !progress(1.0))
        return cancelled();

    const juce::int64 sizeAfter = file.getSize();
    if (sizeAfter != sizeBefore || file.getLastModificationTime() != modifiedBefore)
        return failWith("The file changed while it was being measured. Recheck the finished file.");

    const double negativeInfinity = -std::numeric_limits<double>::infinity();
    auto& values = result.values;
    const auto at = [](Metric metric) { return static_cast<std::size_t>(metric); };

    // Whole-file RMS over every sample of every channel, LFE and silent channels included.
    values[at(Metric::Rms)] = sumSquares > 0.0 ? 10.0
                                                     * std::log10(sumSquares
                                                                  / (static_cast<double>(result.frames)
                                                                     * static_cast<double>(result.channels)))
                                               : negativeInfinity;
    values[at(Metric::SamplePeak)] = peak > 0.0 ? 20.0 * std::log10(peak) : negativeInfinity;

    const double integrated = meter.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    if (std::isfinite(integrated))
        values[at(Metric::Integrated)] = integrated;

    meter.updateLRA();
    const double range = meter.getLRA();
    const bool longEnoughForRange = static_cast<double>(result.frames) >= 3.0 * rate;
    if (std::isfinite(integrated) && longEnoughForRange && std::isfinite(range))
        values[at(Metric::Lra)] = range;

    for (int channel = 0; channel < result.channels; ++channel)
        meter.process(channel, static_cast<const float*>(nullptr), truePeakFlushFrames);

    // The interpolated peak can miss a sample peak only through interpolation error; a true
    // peak below the sample peak is never reported.
    const double truePeak = meter.getMeasurement(0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true);
    const double samplePeak = values[at(Metric::SamplePeak)];
    values[at(Metric::TruePeak)] = truePeak > samplePeak ? truePeak : samplePeak;

    result.state = ScanState::Complete;
    return result;
}
