#pragma once

// Long audio files as users bring them, made at test time: WAVs of the test's own (hours of them
// cost seconds), MP3s made by lame and joined with cat, FLACs made by flac, and the length ffmpeg
// decodes from a file, the reference for what a reader should deliver.

#include "support/AudioFileChecks.h"
#include "support/Signals.h"
#include "support/UniqueFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace testsupport
{
// Sets a FLAC file's STREAMINFO total to 0 ("unknown"), as an encoder writing to a pipe leaves it:
// the 36-bit sample count after "fLaC" and the block header. False when it is no such file.
inline bool zeroFlacTotal(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 42 || std::memcmp(bytes.getData(), "fLaC", 4) != 0)
        return false;
    auto* streamInfo = static_cast<unsigned char*>(bytes.getData()) + 8;
    streamInfo[13] &= 0xf0;
    std::fill_n(streamInfo + 14, 4, static_cast<unsigned char>(0));
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

// Makes a FLAC file `extraBytes` longer with PADDING blocks (zeros, which every reader skips)
// right after its STREAMINFO, written as holes of a sparse file: a file as large as hours of
// music that costs nothing to write. False when it is no FLAC file.
inline bool padFlac(const juce::File& file, juce::int64 extraBytes)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 42 || std::memcmp(bytes.getData(), "fLaC", 4) != 0)
        return false;
    auto* data = static_cast<unsigned char*>(bytes.getData());
    const bool streamInfoWasLast = (data[4] & 0x80) != 0;
    data[4] &= 0x7f;
    const juce::File padded = file.getSiblingFile(file.getFileName() + ".padded");
    padded.deleteFile();
    {
        juce::FileOutputStream out(padded);
        if (!out.openedOk())
            return false;
        out.write(data, 42);
        constexpr juce::int64 mostPerBlock = (1 << 24) - 1;
        for (juce::int64 left = extraBytes; left > 0;)
        {
            const juce::int64 length = std::min(mostPerBlock, left - 4);
            left -= length + 4;
            const bool last = left <= 4 && streamInfoWasLast;
            const unsigned char header[4] = {
                static_cast<unsigned char>((last ? 0x80 : 0) | 1), static_cast<unsigned char>(length >> 16),
                static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
            out.write(header, 4);
            if (!out.setPosition(out.getPosition() + length))
                return false;
            if (left <= 4)
                break;
        }
        out.write(data + 42, bytes.getSize() - 42);
        if (!out.getStatus().wasOk())
            return false;
    }
    return padded.moveFileTo(file);
}

// The frames ffmpeg decodes from a file, counted as they stream out of it as 32-bit floats; -1
// when ffmpeg could not be run.
inline juce::int64 framesDecodedByFfmpeg(const juce::File& file, int channels)
{
    juce::ChildProcess ffmpeg;
    if (!ffmpeg.start(
            juce::StringArray{"ffmpeg", "-nostdin", "-v", "error", "-i", file.getFullPathName(), "-f", "f32le", "-"},
            juce::ChildProcess::wantStdOut))
        return -1;
    std::vector<char> chunk(1 << 20);
    juce::int64 bytes = 0;
    for (int got; (got = ffmpeg.readProcessOutput(chunk.data(), static_cast<int>(chunk.size()))) > 0;)
        bytes += got;
    if (!ffmpeg.waitForProcessToFinish(60000) || ffmpeg.getExitCode() != 0)
        return -1;
    return bytes / (4 * channels);
}

// A 16-bit WAV of `seconds` at `rate`: ten seconds of a tone over pink noise (fixed seed), one
// channel a little louder than the other, repeated. Written ten seconds at a time.
inline bool writeLongWav(const juce::File& file, double rate, int channels, double seconds)
{
    const auto blockSize = signals::framesOf(10.0, rate);
    const auto block = static_cast<juce::int64>(blockSize);
    std::vector<std::vector<float>> pieces;
    for (int c = 0; c < channels; ++c)
    {
        auto piece = signals::pinkNoise(17u + static_cast<std::uint32_t>(c), blockSize, 0.05);
        const auto tone = signals::sine(rate, 440.0 * (c + 1), 0.2 + 0.05 * c, blockSize, 0.0, 0.0);
        for (std::size_t i = 0; i < blockSize; ++i)
            piece[i] += tone[i];
        pieces.push_back(std::move(piece));
    }
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(block));
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom(c, 0, pieces[static_cast<std::size_t>(c)].data(), static_cast<int>(block));

    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    auto left = static_cast<juce::int64>(seconds * rate);
    for (; left > 0; left -= block)
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, static_cast<int>(std::min<juce::int64>(left, block))))
            return false;
    return true;
}

// A 16-bit WAV of silence whose data are the holes of a sparse file: hours cost no writing.
inline bool writeSilentWav(const juce::File& file, int rate, int channels, juce::int64 frames)
{
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
    juce::MemoryOutputStream header;
    header.write("RIFF", 4);
    header.writeInt(static_cast<int>(36 + dataBytes));
    header.write("WAVEfmt ", 8);
    header.writeInt(16);
    header.writeShort(1);
    header.writeShort(static_cast<short>(channels));
    header.writeInt(rate);
    header.writeInt(rate * channels * 2);
    header.writeShort(static_cast<short>(channels * 2));
    header.writeShort(16);
    header.write("data", 4);
    header.writeInt(static_cast<int>(dataBytes));
    return file.replaceWithData(header.getData(), header.getDataSize())
           && ::truncate(file.getFullPathName().toRawUTF8(), static_cast<off_t>(44 + dataBytes)) == 0;
}

// Ten seconds of 44.1 kHz stereo as a 128 kbit/s CBR MP3 without a Xing or Info frame (lame -t,
// as many encoders and stream rips write them), joined with cat into `seconds` of one file: a
// valid MP3 whose length nothing in it declares.
inline bool makeJoinedMp3(const juce::File& folder, const juce::File& target, int seconds)
{
    const auto piece = folder.getChildFile("piece.wav");
    const auto encoded = folder.getChildFile("piece.mp3");
    if (!writeLongWav(piece, 44100.0, 2, 10.0)
        || !runTool({"lame", "--quiet", "-t", "-b", "128", piece.getFullPathName(), encoded.getFullPathName()}))
        return false;
    juce::MemoryBlock bytes;
    if (!encoded.loadFileAsData(bytes))
        return false;
    auto out = target.createOutputStream();
    for (int i = 0; out != nullptr && i < seconds / 10; ++i)
        out->write(bytes.getData(), bytes.getSize());
    return out != nullptr && out->getStatus().wasOk() && piece.deleteFile() && encoded.deleteFile();
}

// A FLAC encoded by flac from a WAV of the test's own, the WAV then removed.
inline bool encodeWithFlac(const juce::File& wav, const juce::File& flac, const char* level)
{
    return runTool({"flac", "--silent", "--force", level, wav.getFullPathName(), "-o", flac.getFullPathName()})
           && wav.deleteFile();
}

// A long FLAC whose STREAMINFO total is 0, as an encoder writing to a pipe leaves it.
inline bool makeFlacWithoutTotal(const juce::File& folder, const juce::File& target, double rate, int channels,
                                 double seconds)
{
    const auto wav = folder.getChildFile("source.wav");
    return writeLongWav(wav, rate, channels, seconds) && encodeWithFlac(wav, target, "-5") && zeroFlacTotal(target);
}

} // namespace testsupport
