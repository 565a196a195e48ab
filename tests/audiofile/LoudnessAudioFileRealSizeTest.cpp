// Files as users bring them, at the sizes they have, made at test time by the tools users make
// them with (lame, flac), and loaded through the processor as the editor loads them. ffmpeg's
// decode is the reference length; the memory the load takes is what the system counts.

#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "support/AudioFileChecks.h"
#include "support/MemoryUse.h"
#include "support/Signals.h"

#include <unistd.h>

#include <cstdint>
#include <functional>

using namespace audiofilefixtures;

namespace
{
// The frames ffmpeg decodes from a file, counted as they stream out of it as 32-bit floats; -1
// when ffmpeg could not be run.
juce::int64 framesDecodedByFfmpeg(const juce::File& file, int channels)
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
bool writeLongWav(const juce::File& file, double rate, int channels, double seconds)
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
bool writeSilentWav(const juce::File& file, int rate, int channels, juce::int64 frames)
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
bool makeJoinedMp3(TempFolder& temp, const juce::File& target, int seconds)
{
    const auto piece = temp.file("piece.wav");
    const auto encoded = temp.file("piece.mp3");
    if (!writeLongWav(piece, 44100.0, 2, 10.0)
        || !testsupport::runTool(
            {"lame", "--quiet", "-t", "-b", "128", piece.getFullPathName(), encoded.getFullPathName()}))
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
bool encodeWithFlac(const juce::File& wav, const juce::File& flac, const char* level)
{
    return testsupport::runTool(
               {"flac", "--silent", "--force", level, wav.getFullPathName(), "-o", flac.getFullPathName()})
           && wav.deleteFile();
}

// A long FLAC whose STREAMINFO total is 0, as an encoder writing to a pipe leaves it.
bool makeFlacWithoutTotal(TempFolder& temp, const juce::File& target, double rate, int channels, double seconds)
{
    const auto wav = temp.file("source.wav");
    return writeLongWav(wav, rate, channels, seconds) && encodeWithFlac(wav, target, "-5") && zeroFlacTotal(target);
}

// The bytes of a loaded file's samples: its channels over its frames padded to whole hops.
juce::int64 audioBytesOf(LoudnessAudioFile& file)
{
    return static_cast<juce::int64>(file.samples.getNumChannels()) * file.samples.getNumSamples()
           * static_cast<juce::int64>(sizeof(float));
}

constexpr juce::int64 megabyte = 1 << 20;
} // namespace

// Long files without a declared length load whole, at their real size: a 25-minute MP3 made by
// lame -t and cat (24 MB, no Xing frame) and a 20-minute 48 kHz stereo FLAC whose total is 0, each
// beside a 3-hour WAV of known length. Each loads without a question (its samples take less than
// 2 GB), holds the frames ffmpeg decodes, and takes memory in proportion to its audio: the heap
// holds at most twice the samples' bytes once loaded, and the resident peak stays within a small
// multiple of them (the buffer grows by copying, and the analysis keeps its spectra).
TEST(LoudnessAudioFileRealSize, longFilesWithoutADeclaredLengthLoadWholeInMemoryOfTheirSize)
{
    struct Row
    {
        const char* what;
        std::function<bool(TempFolder&, const juce::File&)> make;
        const char* name;
        double rate;
        int channels;
    };
    const Row rows[] = {
        {"a 25-minute CBR MP3 without a Xing frame",
         [](TempFolder& t, const juce::File& f) { return makeJoinedMp3(t, f, 25 * 60); }, "podcast.mp3", 44100.0, 2},
        {"a 20-minute 48 kHz stereo FLAC whose total is 0",
         [](TempFolder& t, const juce::File& f) { return makeFlacWithoutTotal(t, f, 48000.0, 2, 20 * 60.0); },
         "mix.flac", 48000.0, 2},
        {"a 3-hour WAV, 8 kHz mono",
         [](TempFolder&, const juce::File& f) { return writeLongWav(f, 8000.0, 1, 3 * 3600.0); }, "meeting.wav", 8000.0,
         1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        TempFolder temp;
        const auto path = temp.file(row.name);
        ASSERT_TRUE(row.make(temp, path));
        const auto expectedFrames = framesDecodedByFfmpeg(path, row.channels);
        ASSERT_GT(expectedFrames, 0) << "ffmpeg could not decode the file";

        FileProcessor p;
        AnsweringUi ui;
        p.processor.setFileJobUi(&ui);
        const auto heapBefore = testsupport::heapBytesInUse();
        const testsupport::ResidentPeak resident;
        ASSERT_TRUE(resident.active());
        const bool loaded = p.processor.loadAudioFiles(juce::StringArray(path.getFullPathName()));
        const auto peakGrowth = resident.peakGrowth();
        const auto heldGrowth = testsupport::heapBytesInUse() - heapBefore;
        p.processor.setFileJobUi(&p.ui);

        ASSERT_TRUE(loaded) << p.file().getLastStatus() << " | " << ui.statuses.joinIntoString(" | ");
        EXPECT_TRUE(ui.asked.isEmpty()) << ui.asked.joinIntoString(" | ");
        EXPECT_EQ(p.file().lengthInSamples, expectedFrames);
        EXPECT_EQ(p.file().numChannels, row.channels);
        EXPECT_EQ(p.file().sampleRate, row.rate);
        const auto audioBytes = audioBytesOf(p.file());
        EXPECT_LE(heldGrowth, 2 * audioBytes + 64 * megabyte)
            << "held " << heldGrowth / megabyte << " MB for " << audioBytes / megabyte << " MB of samples";
        EXPECT_LE(peakGrowth, 3 * audioBytes + 64 * megabyte)
            << "peaked " << peakGrowth / megabyte << " MB above the start for " << audioBytes / megabyte
            << " MB of samples";
        std::printf("%s: %lld frames, samples %lld MB, heap held %lld MB, resident peak +%lld MB\n", row.what,
                    static_cast<long long>(p.file().lengthInSamples), static_cast<long long>(audioBytes / megabyte),
                    static_cast<long long>(heldGrowth / megabyte), static_cast<long long>(peakGrowth / megabyte));
    }
}

// Three hours of silence fit in a few hundred kilobytes of FLAC, more audio than the player loads
// without asking (here 64 MB, to keep the test small: the file holds 330 MB of samples). The
// question comes when the decoded audio reaches that limit, naming the length the header declares
// or, when it declares none, the audio decoded so far; the buffer never runs past the limit before
// the answer. Declined, the load changes nothing (the file loaded before stays) and says why in a
// sentence, never with the progress box's status; confirmed, the file loads whole.
TEST(LoudnessAudioFileRealSize, threeHoursOfSilenceInAFewKilobytesAreAskedAboutByTheirLength)
{
    TempFolder temp;
    const auto silence = temp.file("silence.wav");
    constexpr juce::int64 threeHours = 8000 * 3 * 3600;
    ASSERT_TRUE(writeSilentWav(silence, 8000, 1, threeHours));
    const auto withTotal = temp.file("silence.flac");
    ASSERT_TRUE(encodeWithFlac(silence, withTotal, "-8"));
    ASSERT_LT(withTotal.getSize(), 1024 * 1024);
    const auto withoutTotal = temp.file("silence without a total.flac");
    ASSERT_TRUE(withTotal.copyFileTo(withoutTotal) && zeroFlacTotal(withoutTotal));
    ASSERT_EQ(framesDecodedByFfmpeg(withTotal, 1), threeHours);
    const auto previous = temp.file("previous.wav");
    ASSERT_TRUE(writeAudio(previous, Format::wav16, 48000.0, {constant(0.2f, 3000)}));

    constexpr juce::int64 limit = 64 * megabyte;
    // 64 MB hold 16,777,216 mono frames: the hop of 512 that passes them is asked about.
    const juce::String declaredQuestion = "Large audio file: Loading this audio file takes 330 MB of memory: it holds "
                                          "3 hours 0 minutes of audio (8.0 kHz, 1 channel). Load it anyway?";
    const juce::String decodedQuestion = "Large audio file: Loading this audio file takes more than 64 MB of memory: "
                                         "it holds more than 34 minutes 57 seconds of audio (8.0 kHz, 1 channel). "
                                         "Load it anyway?";
    struct Row
    {
        const char* what;
        juce::File path;
        bool userConfirms;
        juce::String question;
        const char* notLoaded;
    };
    const Row rows[] = {
        {"declared, declined", withTotal, false, declaredQuestion,
         "Not loaded: the audio file takes 330 MB of memory, and loading it was not confirmed."},
        {"without a total, declined", withoutTotal, false, decodedQuestion,
         "Not loaded: the audio file takes more than 64 MB of memory, and loading it was not confirmed."},
        {"declared, confirmed", withTotal, true, declaredQuestion, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        FileProcessor p;
        AnsweringUi ui;
        ui.userConfirms = row.userConfirms;
        p.processor.setFileJobUi(&ui);
        ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(previous.getFullPathName())));
        p.file().confirmAboveBytes = limit;
        const testsupport::ResidentPeak resident;
        ASSERT_TRUE(resident.active());

        const bool loaded = p.processor.loadAudioFiles(juce::StringArray(row.path.getFullPathName()));
        const auto peakGrowth = resident.peakGrowth();
        p.processor.setFileJobUi(&p.ui);
        EXPECT_EQ(loaded, row.userConfirms);
        EXPECT_EQ(ui.asked, juce::StringArray(row.question));
        if (row.userConfirms)
        {
            EXPECT_EQ(p.file().lengthInSamples, threeHours);
            EXPECT_LE(peakGrowth, 3 * audioBytesOf(p.file()) + 64 * megabyte);
            continue;
        }
        EXPECT_EQ(p.file().getLastStatus(), row.notLoaded);
        EXPECT_EQ(p.file().getState(), AudioFileState::ready) << "the file loaded before stays";
        EXPECT_EQ(p.file().paths, juce::StringArray(previous.getFullPathName()));
        EXPECT_EQ(p.file().lengthInSamples, 3000);
        EXPECT_LE(peakGrowth, limit + 64 * megabyte) << "the buffer ran ahead of the answer";
    }
}
