/*
 * Lets JUCE read Ogg Opus data by placing libopusfile between a juce::InputStream and a
 * juce::AudioFormatReader. Opening gives libopusfile callbacks on the stream; on success the
 * stream and the decoder handle pass to a reader. Each read decodes packets into one interleaved
 * buffer and deals the frames out to the caller's separate channels, keeping any surplus for the
 * next read. The reader's position and its pending frames must change together, since a continuing
 * read relies on both.
 */
#include "qel_common/audio/PluginOpusAudioFormat.h"

#include <opusfile.h>

#include <cstdio>
#include <vector>

namespace
{
// libopusfile reads through these; `stream` is the juce::InputStream.
int readStream(void* stream, unsigned char* destination, int bytes)
{
    return static_cast<juce::InputStream*>(stream)->read(destination, bytes);
}

int seekStream(void* stream, opus_int64 offset, int whence)
{
    auto* input = static_cast<juce::InputStream*>(stream);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += input->getPosition();
    else if (whence == SEEK_END)
        target += input->getTotalLength();
    // An offset of -100 from the end of a 1000-byte stream gives 900. A stream of unknown length,
    // which JUCE reports as -1, gives -1 for its end and is refused here.
    if (target < 0)
        return -1;
    return input->setPosition(target) ? 0 : -1;
}

opus_int64 tellStream(void* stream)
{
    return static_cast<juce::InputStream*>(stream)->getPosition();
}

// With no close callback, op_free leaves the stream alone; the juce::AudioFormatReader base class
// deletes it.
const OpusFileCallbacks streamCallbacks{readStream, seekStream, tellStream, nullptr};

// Frames decoded per call: libopusfile returns at most one packet (120 ms at 48 kHz) at a time.
constexpr int decodeFrames = 5760;

class OpusReader final : public juce::AudioFormatReader
{
public:
    OpusReader(juce::InputStream* stream, OggOpusFile* opened)
        : juce::AudioFormatReader(stream, PluginOpusAudioFormat::formatName), file(opened)
    {
        numChannels = static_cast<unsigned int>(juce::jmax(0, op_channel_count(file, -1)));
        sampleRate = PluginOpusAudioFormat::decodeRate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // The total is a negative error code when the stream cannot be seeked; the length is then
        // 0 and reads give silence.
        const auto total = op_pcm_total(file, -1);
        lengthInSamples = total > 0 ? total : 0;
        interleaved.resize(static_cast<size_t>(decodeFrames) * numChannels);
    }

    // Runs before the base class deletes the stream, so the decoder is gone while its stream still
    // exists.
    ~OpusReader() override { op_free(file); }

    bool readSamples(int* const* destination, int destinationChannels, int destinationOffset, juce::int64 start,
                     int frames) override
    {
        // Takes `frames` by reference and cuts it to what the file holds: of 1000 frames, a read
        // of 200 from 900 leaves 100. A start past the end leaves a negative count, hence the test
        // that follows.
        clearSamplesBeyondAvailableLength(destination, destinationChannels, destinationOffset, start, frames,
                                          lengthInSamples);
        if (frames <= 0)
            return true;
        // A read that starts where the last one ended uses up the pending frames without a seek;
        // after a seek they belong to another place and are dropped.
        if (position != start)
        {
            if (op_pcm_seek(file, start) != 0)
                return false;
            position = start;
            pendingFrames = 0;
        }

        const int channels = static_cast<int>(numChannels);
        while (frames > 0)
        {
            if (pendingFrames == 0)
            {
                int link = 0;
                const int decoded = op_read_float(file, interleaved.data(), static_cast<int>(interleaved.size()),
                                                  &link);
                // libopusfile steps over a hole in the data on the next call; an error or the end
                // leaves the rest silent.
                if (decoded == OP_HOLE)
                    continue;
                // The links of a chained file may differ in channel count, and the copy below
                // steps through the buffer by a fixed `channels`, so such a packet ends the read.
                if (decoded <= 0 || op_channel_count(file, link) != channels)
                    break;
                pendingStart = 0;
                pendingFrames = decoded;
            }
            // A packet may hold more than was asked for: the rest waits for the next read.
            const int used = juce::jmin(pendingFrames, frames);
            for (int c = 0; c < destinationChannels; ++c)
            {
                if (destination[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*>(destination[c]) + destinationOffset;
                for (int i = 0; i < used; ++i)
                    out[i] = c < channels ? interleaved[static_cast<size_t>((pendingStart + i) * channels + c)] : 0.0f;
            }
            // If 960 frames were decoded and 512 asked for, the next read starts at frame 512 of
            // the buffer with 448 pending.
            pendingStart += used;
            pendingFrames -= used;
            destinationOffset += used;
            frames -= used;
            position += used;
        }
        // `position` does not count these silent frames, so a read that continues after them seeks
        // first.
        if (frames > 0)
            for (int c = 0; c < destinationChannels; ++c)
                if (destination[c] != nullptr)
                    juce::FloatVectorOperations::clear(reinterpret_cast<float*>(destination[c]) + destinationOffset,
                                                       frames);
        return true;
    }

    juce::AudioChannelSet getChannelLayout() override
    {
        // Mapping family 0 and 1 order the first two channels as mono or left, right.
        if (numChannels <= 2)
            return juce::AudioChannelSet::canonicalChannelSet(static_cast<int>(numChannels));
        return juce::AudioChannelSet::discreteChannels(static_cast<int>(numChannels));
    }

private:
    OggOpusFile* file;
    std::vector<float> interleaved;
    int pendingStart = 0;     // the first decoded frame of `interleaved` not yet handed out
    int pendingFrames = 0;    // decoded frames from there on
    juce::int64 position = 0; // the frame the next read continues from
};
} // namespace

PluginOpusAudioFormat::PluginOpusAudioFormat() : juce::AudioFormat(formatName, ".opus") {}

juce::Array<int> PluginOpusAudioFormat::getPossibleSampleRates()
{
    return {static_cast<int>(decodeRate)};
}

juce::Array<int> PluginOpusAudioFormat::getPossibleBitDepths()
{
    return {32};
}

bool PluginOpusAudioFormat::canDoStereo()
{
    return true;
}

bool PluginOpusAudioFormat::canDoMono()
{
    return true;
}

bool PluginOpusAudioFormat::isCompressed()
{
    return true;
}

juce::AudioFormatReader* PluginOpusAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                                bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    int error = 0;
    OggOpusFile* file = op_open_callbacks(sourceStream, &streamCallbacks, nullptr, 0, &error);
    // From here the reader owns both the handle and the stream; on the paths below the handle is
    // freed before the stream it reads from.
    if (file != nullptr && op_channel_count(file, -1) > 0)
        return new OpusReader(sourceStream, file);
    if (file != nullptr)
        op_free(file);
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* PluginOpusAudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                                const juce::StringPairArray&, int)
{
    return nullptr;
}
