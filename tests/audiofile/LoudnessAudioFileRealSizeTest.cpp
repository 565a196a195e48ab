// Files as users bring them, at the sizes they have, made at test time by the tools users make
// them with (lame, flac), and loaded through the processor as the editor loads them. ffmpeg's
// decode is the reference length; the memory the load takes is what the system counts.

#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "support/LongAudioFiles.h"
#include "support/MemoryUse.h"

#include <functional>

using namespace audiofilefixtures;

namespace
{
using namespace testsupport;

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
         [](TempFolder& t, const juce::File& f) { return makeJoinedMp3(t.folder, f, 25 * 60); }, "podcast.mp3", 44100.0,
         2},
        {"a 20-minute 48 kHz stereo FLAC whose total is 0",
         [](TempFolder& t, const juce::File& f) { return makeFlacWithoutTotal(t.folder, f, 48000.0, 2, 20 * 60.0); },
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
        if (testsupport::memoryIsMeasured)
        {
            EXPECT_LE(heldGrowth, 2 * audioBytes + 64 * megabyte)
                << "held " << heldGrowth / megabyte << " MB for " << audioBytes / megabyte << " MB of samples";
            EXPECT_LE(peakGrowth, 3 * audioBytes + 64 * megabyte)
                << "peaked " << peakGrowth / megabyte << " MB above the start for " << audioBytes / megabyte
                << " MB of samples";
        }
        std::printf("%s: %lld frames, samples %lld MB, heap held %lld MB, resident peak +%lld MB\n", row.what,
                    static_cast<long long>(p.file().lengthInSamples), static_cast<long long>(audioBytes / megabyte),
                    static_cast<long long>(heldGrowth / megabyte), static_cast<long long>(peakGrowth / megabyte));
    }
}

// A FLAC without a total as large as twenty minutes of music (144 MB, most of it padding that
// every reader skips): loaded whole, without a question, never refused as too long for the audio
// its bytes could hold.
TEST(LoudnessAudioFileRealSize, aLargeFlacWithoutATotalIsNotRefusedForWhatItsBytesCouldHold)
{
    TempFolder temp;
    const auto flac = temp.file("large.flac");
    const auto tone = signals::sine(48000.0, 440.0, 0.1, 480000);
    ASSERT_TRUE(writeAudio(flac, Format::flac24, 48000.0, {tone, tone}));
    ASSERT_TRUE(zeroFlacTotal(flac) && padFlac(flac, juce::int64{144} << 20));
    ASSERT_GT(flac.getSize(), juce::int64{144} << 20);

    FileProcessor p;
    AnsweringUi ui;
    p.processor.setFileJobUi(&ui);
    const bool loaded = p.processor.loadAudioFiles(juce::StringArray(flac.getFullPathName()));
    p.processor.setFileJobUi(&p.ui);
    ASSERT_TRUE(loaded) << ui.statuses.joinIntoString(" | ");
    EXPECT_TRUE(ui.asked.isEmpty()) << ui.asked.joinIntoString(" | ");
    EXPECT_EQ(p.file().lengthInSamples, 480000);
    EXPECT_EQ(p.file().lengthInSamples, framesDecodedByFfmpeg(flac, 2));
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
    // 64 MB hold 16,777,216 mono frames, less the 3,072 of the file loaded before: the hop of 512
    // that passes them is asked about.
    const juce::String declaredQuestion = "Large audio file: Loading this audio file takes 330 MB of memory: it holds "
                                          "3 hours 0 minutes of audio (8.0 kHz, 1 channel). Load it anyway?";
    const juce::String decodedQuestion = "Large audio file: Loading this audio file takes more than 64 MB of memory: "
                                         "it holds more than 34 minutes 56 seconds of audio (8.0 kHz, 1 channel). "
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
        EXPECT_EQ(ui.asked.joinIntoString(" | "), row.question);
        if (row.userConfirms)
        {
            EXPECT_EQ(p.file().lengthInSamples, threeHours);
            if (testsupport::memoryIsMeasured)
            {
                EXPECT_LE(peakGrowth, 3 * audioBytesOf(p.file()) + 64 * megabyte);
            }
            continue;
        }
        EXPECT_EQ(p.file().getLastStatus(), row.notLoaded);
        EXPECT_EQ(p.file().getState(), AudioFileState::ready) << "the file loaded before stays";
        EXPECT_EQ(p.file().paths, juce::StringArray(previous.getFullPathName()));
        EXPECT_EQ(p.file().lengthInSamples, 3000);
        if (testsupport::memoryIsMeasured)
        {
            EXPECT_LE(peakGrowth, limit + 64 * megabyte) << "the buffer ran ahead of the answer";
        }
    }
}
