/*
 * Writes generated ramps to disk through LoudnessTest, opens the results with a JUCE reader and
 * compares format, length and samples with what went in. Each test that writes does so in a
 * temporary folder of its own. Tests of writeTestWavFile, which resolves names against the working
 * directory, also switch the process into that folder and back through InScratchFolder. The last
 * test needs no disk: it looks up profiles by id and checks the failure text for unknown ones.
 */
#include "LoudnessTestSupport.h"

#include <stdlib.h>

#include <memory>

// The file-check cases' own tools: the fixture writer, the test WAV writer and the profile
// lookup, read back with the toolkit's readers.
namespace
{
// A private folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("qel-loudnesstest-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
        // string's own writable buffer; afterwards the pattern holds the real path.
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = juce::File(pattern);
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};

// Returns null when no registered format accepts the file, hence the ASSERT_NE after each call.
// The caller owns the reader, which stays usable after the local format manager is gone.
std::unique_ptr<juce::AudioFormatReader> openReader(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

// A rising line around zero, shifted by 0.01 per channel so that swapped channels are noticed.
// With 1001 frames and scale 1 channel 0 runs from -500/1001 to 500/1001, about -0.4995 to 0.4995,
// which stays inside full scale.
juce::AudioBuffer<float> ramp(int channels, int frames, float scale)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < frames; ++n)
            buffer.setSample(c, n,
                             scale * static_cast<float>(n - frames / 2) / static_cast<float>(frames)
                                 + 0.01f * static_cast<float>(c));
    return buffer;
}

// Runs a test with a scratch folder as the working directory. That directory belongs to the whole
// process, so no other thread should rely on relative paths meanwhile.
class InScratchFolder : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so nothing gets written into the
    // original directory if the switch fails.
    void SetUp() override
    {
        previous = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE(scratch.path().setAsCurrentWorkingDirectory());
    }
    // Runs before the members are destroyed, so the process has left the folder by the time
    // scratch deletes it.
    void TearDown() override { previous.setAsCurrentWorkingDirectory(); }

    ScratchFolder scratch;
    juce::File previous;
};
} // namespace

TEST(LoudnessTestFileCheckFixture, WritesEveryFrameAt24BitsInWavAndFlac)
{
    ScratchFolder scratch;
    // With an odd frame count, a writer that dropped an incomplete last block would be caught by
    // the length check.
    const auto samples = ramp(2, 1001, 1.0f);
    for (bool flac : {false, true})
    {
        SCOPED_TRACE(flac ? "FLAC" : "WAV");
        const juce::File file = scratch.file(flac ? "a.flac" : "a.wav");
        ASSERT_TRUE(LoudnessTest::writeFileCheckFixture(file, samples, 44100, flac));
        auto reader = openReader(file);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFormatName(), flac ? "FLAC file" : "WAV file");
        EXPECT_EQ(reader->bitsPerSample, 24u);
        EXPECT_FALSE(reader->usesFloatingPointData);
        EXPECT_EQ(reader->sampleRate, 44100.0);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->lengthInSamples, 1001);
        juce::AudioBuffer<float> back(2, 1001);
        reader->read(&back, 0, 1001, 0, true, true);
        // The tolerance is 2^-23, one step of a signed 24-bit sample, so rounding or truncation
        // passes but coarser storage does not.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 1001; ++n)
                ASSERT_NEAR(back.getSample(c, n), samples.getSample(c, n), 1.0 / 8388608.0) << c << ", " << n;
    }
}

TEST(LoudnessTestFileCheckFixture, SaturatesOnlyAtFullScaleAndCarriesTheLayout)
{
    ScratchFolder scratch;
    juce::AudioBuffer<float> samples(6, 4);
    // A new AudioBuffer is not zeroed, and only channel 0 is filled below.
    samples.clear();
    const float values[] = {0.997f, 1.0f, 1.5f, -2.0f};
    for (int n = 0; n < 4; ++n)
        samples.setSample(0, n, values[n]);
    const juce::File file = scratch.file("layout.wav");
    ASSERT_TRUE(
        LoudnessTest::writeFileCheckFixture(file, samples, 48000, false, juce::AudioChannelSet::create5point1()));
    auto reader = openReader(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 6u);
    EXPECT_EQ(reader->getChannelLayout(), juce::AudioChannelSet::create5point1());
    juce::AudioBuffer<float> back(6, 4);
    reader->read(&back, 0, 4, 0, true, true);
    EXPECT_NEAR(back.getSample(0, 0), 0.997f, 1.0e-6f) << "below full scale: kept";
    // The largest positive 24-bit value is 8388607/8388608, about 0.9999999, so 1.0 itself is
    // already limited. The magnitude is compared because -2.0 ends at the negative limit.
    for (int n = 1; n < 4; ++n)
        EXPECT_NEAR(std::abs(back.getSample(0, n)), 1.0f, 1.0e-6f) << "sample " << n << " saturates";
}

TEST(LoudnessTestFileCheckFixture, ReplacesAnExistingFileAndFailsWhereNothingCanBeWritten)
{
    ScratchFolder scratch;
    const juce::File file = scratch.file("old.wav");
    // Leaves 130,000 bytes behind. The new file needs 100 frames of 3 bytes plus its headers, so
    // the size limit of 1000 below fails if old bytes remain.
    ASSERT_TRUE(file.replaceWithText(juce::String::repeatedString("old contents ", 10000)));
    const auto samples = ramp(1, 100, 0.5f);
    ASSERT_TRUE(LoudnessTest::writeFileCheckFixture(file, samples, 48000, false));
    auto reader = openReader(file);
    ASSERT_NE(reader, nullptr) << "the old bytes are gone, not followed by the new file";
    EXPECT_EQ(reader->lengthInSamples, 100);
    EXPECT_LT(file.getSize(), 1000);

    // The parent folder does not exist; the writer reports false and does not create it.
    EXPECT_FALSE(LoudnessTest::writeFileCheckFixture(scratch.file("missing/folder.wav"), samples, 48000, false));
}

TEST_F(InScratchFolder, TestWavFileIsFloatAtTheEngineRateInTheWorkingDirectory)
{
    LoudnessTest fixture(0);
    // Set to something other than the 44100 Hz of a fresh fixture, so the rate in the file must
    // come from the engine's current setting.
    fixture.setSampleRate(22050.0f);
    const auto samples = ramp(3, 500, 3.0f); // beyond full scale: float keeps it
    // The name has no extension; the writer adds ".wav". At scale 3 the samples reach about 1.5 in
    // magnitude.
    fixture.writeTestWavFile("probe", samples);
    const juce::File written = scratch.file("probe.wav");
    auto reader = openReader(written);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_EQ(reader->sampleRate, 22050.0);
    EXPECT_EQ(reader->numChannels, 3u);
    EXPECT_EQ(reader->lengthInSamples, 500);
    juce::AudioBuffer<float> back(3, 500);
    reader->read(&back, 0, 500, 0, true, true);
    // Compares exactly: a 32-bit float file stores the samples without conversion.
    for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 500; ++n)
            ASSERT_EQ(back.getSample(c, n), samples.getSample(c, n));

    // A shorter write replaces the longer file entirely.
    reader.reset();
    // Goes from 3 channels and 500 frames to 1 and 10, so a leftover of the first file would show
    // in either number.
    fixture.writeTestWavFile("probe", ramp(1, 10, 1.0f));
    reader = openReader(written);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 1u);
    EXPECT_EQ(reader->lengthInSamples, 10);
}

TEST_F(InScratchFolder, TestWavFileTakesAPlainFileNameOnly)
{
    LoudnessTest fixture(0);
    ASSERT_TRUE(scratch.file("sub").createDirectory());
    ASSERT_TRUE(scratch.file("sub/x.wav").replaceWithText("keep"));
    ASSERT_TRUE(scratch.file("folder.wav").createDirectory());
    const auto samples = ramp(1, 10, 1.0f);

    // Each name would do damage if used as it stands: "sub/x" would overwrite the kept file,
    // "../escape" would land beside the scratch folder, and "folder" would meet the directory
    // folder.wav.
    for (const char* name : {"", ".", "..", "sub/x", "../escape", "/tmp/qel-absolute", "a\\b", "what?", "folder"})
        fixture.writeTestWavFile(name, samples);
    // A null name is ignored like the others.
    fixture.writeTestWavFile(nullptr, samples);

    EXPECT_EQ(scratch.file("sub/x.wav").loadFileAsString(), "keep");
    EXPECT_TRUE(scratch.file("folder.wav").isDirectory());
    EXPECT_FALSE(scratch.path().getSiblingFile("escape.wav").exists());
    EXPECT_FALSE(juce::File("/tmp/qel-absolute.wav").exists());
    juce::Array<juce::File> left;
    // The search is not recursive, so sub/x.wav is not counted.
    scratch.path().findChildFiles(left, juce::File::findFilesAndDirectories, false);
    EXPECT_EQ(left.size(), 2) << "only the two folders made above";
}

TEST(LoudnessTestFileCheckProfiles, LookupCopiesTheBuiltInProfileOrFailsTheCase)
{
    const auto chapter = LoudnessTest::getFileCheckProfile("acx-chapter");
    EXPECT_EQ(chapter.id, "acx-chapter");
    EXPECT_EQ(chapter.limits.size(), 2u);
    EXPECT_TRUE(LoudnessTest::getFileCheckProfile("measure-only").limits.empty());

    // The first id differs from a known one only in case, so the lookup is case-sensitive.
    for (const char* id : {"ACX-chapter", "", "custom", "export-target"})
    {
        const std::string failure = failureOf([id] { LoudnessTest::getFileCheckProfile(id); });
        // rfind with position 0 tests for a prefix. The digits after "Line: " stay unchecked, so
        // code may move within its file without breaking this.
        EXPECT_EQ(failure.rfind("Test failure: profile != profiles.end()\n"
                                "  File: modules/qel_loudness/LoudnessTest/LoudnessTest_FileCheck\n  Line: ",
                                0),
                  0u)
            << failure;
        EXPECT_TRUE(failure.ends_with("\n  Func: getFileCheckProfile\n")) << failure;
    }
}
