// The file player's export as the editor reaches it: the list of written files, the save chooser
// for one loaded file, the batch over the loaded list with its folder and name pattern.
#include "audiofile/AudioFileFixtures.h"
#include "qel_loudness/processor/LoudnessExportUi.h"
#include "qel_loudness/settings/LoudnessGlobals.h"

#include <gtest/gtest.h>

namespace
{
using namespace audiofilefixtures;

// Answers the export's questions as a user would: a chosen file, or the batch dialog confirmed
// with a folder and a pattern (or cancelled).
struct ScriptedExportUi : LoudnessExportUi
{
    juce::File chooseExportFile() override
    {
        ++fileQuestions;
        return fileAnswer;
    }
    bool confirmBatchExport(LoudnessGlobals& settings) override
    {
        ++batchQuestions;
        if (!confirm)
            return false;
        settings.exportDirectory = directory;
        settings.exportPattern = pattern;
        return true;
    }

    juce::File fileAnswer;
    bool confirm = true;
    juce::String directory;
    juce::String pattern = LoudnessGlobals::defaultExportPattern;
    int fileQuestions = 0;
    int batchQuestions = 0;
};

// A processor with input files written into a folder of their own and the scripted UI.
struct ExportRig
{
    explicit ExportRig(const juce::StringArray& names)
    {
        inputs = temp.folder.getChildFile("inputs");
        outputs = temp.folder.getChildFile("outputs");
        inputs.createDirectory();
        outputs.createDirectory();
        for (int i = 0; i < names.size(); ++i)
        {
            const auto file = inputs.getChildFile(names[i]);
            file.getParentDirectory().createDirectory();
            writeAudio(file, file.hasFileExtension("flac") ? Format::flac24 : Format::wavFloat, 48000.0,
                       {constant(0.1f * static_cast<float>(i + 1), 3000), constant(-0.1f, 3000)});
            paths.add(file.getFullPathName());
        }
        ui.directory = outputs.getFullPathName();
        p.processor.setExportUi(&ui);
    }
    ~ExportRig() { p.processor.setExportUi(nullptr); }

    bool load() { return p.processor.loadAudioFiles(paths); }
    juce::StringArray& exported() { return p.file().getExportedFiles(); }
    juce::Array<juce::File> wavFilesUnder(const juce::File& folder) const
    {
        return folder.findChildFiles(juce::File::findFiles, true, "*.wav", juce::File::FollowSymlinks::no);
    }

    TempFolder temp;
    FileProcessor p;
    ScriptedExportUi ui;
    juce::File inputs, outputs;
    juce::StringArray paths;
};

TEST(LoudnessExportList, APathIsListedOnceAndLeavesTheListBeforeItIsWrittenAgain)
{
    ExportRig rig({"take.wav"});
    ASSERT_TRUE(rig.load());
    auto& processor = rig.p.processor;
    const auto a = rig.outputs.getChildFile("a.wav").getFullPathName();
    const auto b = rig.outputs.getChildFile("b.wav").getFullPathName();
    struct Step
    {
        juce::String path;
        bool resetList;
        juce::StringArray listed;
    };
    const Step steps[] = {
        {a, true, {a}}, {a, false, {a}}, {b, false, {a, b}}, {a, false, {b, a}}, {b, true, {b}},
    };
    for (const auto& step : steps)
    {
        EXPECT_TRUE(processor.exportAudioFiles(step.path, step.resetList)) << processor.getLastExportError();
        EXPECT_EQ(rig.exported(), step.listed) << step.path << (step.resetList ? " reset" : " kept");
        EXPECT_TRUE(juce::File(step.path).existsAsFile());
    }
    EXPECT_EQ(rig.ui.fileQuestions + rig.ui.batchQuestions, 0) << "a given path asks nothing";
}

TEST(LoudnessExportList, AFailedExportIsNotListedAndSaysWhy)
{
    ExportRig rig({"take.wav"});
    ASSERT_TRUE(rig.load());
    auto& processor = rig.p.processor;
    const auto first = rig.outputs.getChildFile("first.wav").getFullPathName();
    ASSERT_TRUE(processor.exportAudioFiles(first, true));
    rig.outputs.getChildFile("plain-file").replaceWithText("not a folder");
    const juce::String failing[] = {
        rig.outputs.getChildFile("missing").getChildFile("out.wav").getFullPathName(),
        rig.outputs.getChildFile("plain-file").getChildFile("out.wav").getFullPathName(),
        rig.paths[0], // the loaded file itself
        "relative/out.wav",
        "out.wav",
    };
    for (const auto& path : failing)
    {
        EXPECT_FALSE(processor.exportAudioFiles(path, false)) << path;
        EXPECT_FALSE(processor.getLastExportError().isEmpty()) << path;
        EXPECT_EQ(rig.exported(), juce::StringArray(first)) << path;
    }
    EXPECT_EQ(rig.wavFilesUnder(rig.outputs).size(), 1);
    EXPECT_EQ(rig.p.file().getState(), AudioFileState::ready) << "a failed single export keeps the file";
}

TEST(LoudnessExportList, ProcessingIsSuspendedOnlyWhileTheFileIsWritten)
{
    for (const bool suspendedBefore : {false, true})
    {
        ExportRig rig({"take.wav"});
        ASSERT_TRUE(rig.load());
        rig.p.processor.suspendProcessing(suspendedBefore);
        EXPECT_TRUE(rig.p.processor.exportAudioFiles(rig.outputs.getChildFile("x.wav").getFullPathName(), true));
        EXPECT_EQ(rig.p.processor.isSuspended(), suspendedBefore);
        EXPECT_FALSE(rig.p.processor.exportAudioFiles("/nonexistent-folder-qel/x.wav", true));
        EXPECT_EQ(rig.p.processor.isSuspended(), suspendedBefore);
    }
}

// One loaded file and no path: the save chooser decides, and a cancel writes nothing.
TEST(LoudnessExportList, OneLoadedFileAsksForTheFileToWrite)
{
    ExportRig rig({"take.wav"});
    ASSERT_TRUE(rig.load());
    auto& processor = rig.p.processor;
    ASSERT_TRUE(processor.exportAudioFiles(rig.outputs.getChildFile("old.wav").getFullPathName(), true));

    rig.ui.fileAnswer = juce::File();
    EXPECT_TRUE(processor.exportAudioFiles({}, true).wasCancelled()) << "a cancel is no failure to tell";
    EXPECT_EQ(rig.ui.fileQuestions, 1);
    EXPECT_EQ(rig.exported().size(), 1) << "a cancelled chooser leaves the list";

    rig.ui.fileAnswer = rig.outputs.getChildFile("chosen.wav");
    EXPECT_TRUE(processor.exportAudioFiles({}, true)) << processor.getLastExportError();
    EXPECT_EQ(rig.ui.fileQuestions, 2);
    EXPECT_EQ(rig.ui.batchQuestions, 0);
    EXPECT_EQ(rig.exported(), juce::StringArray(rig.ui.fileAnswer.getFullPathName()));
    EXPECT_TRUE(rig.ui.fileAnswer.existsAsFile());

    EXPECT_FALSE(processor.exportAudioFiles({}, false)) << "without a path the list must start anew";
    processor.setExportUi(nullptr);
    EXPECT_FALSE(processor.exportAudioFiles({}, true)) << "without an editor nothing is asked";
}

// An export the user started ends with a word of where the files went: the chosen file, or the
// batch's folder and names. One written to a given path (the capture tool's), one cancelled and
// one refused say nothing here (a failure is told by the editor, with its reason).
TEST(LoudnessExportList, AnExportTheUserStartedTellsWhereTheFilesWent)
{
    {
        ExportRig rig({"take.wav"});
        ASSERT_TRUE(rig.load());
        auto& told = rig.p.ui.told;
        ASSERT_TRUE(rig.p.processor.exportAudioFiles(rig.outputs.getChildFile("given.wav").getFullPathName(), true));
        rig.ui.fileAnswer = juce::File();
        EXPECT_TRUE(rig.p.processor.exportAudioFiles({}, true).wasCancelled());
        EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");
        rig.ui.fileAnswer = rig.outputs.getChildFile("chosen.wav");
        ASSERT_TRUE(rig.p.processor.exportAudioFiles({}, true));
        EXPECT_EQ(told,
                  juce::StringArray("The audio file was exported to " + rig.ui.fileAnswer.getFullPathName() + "."));
    }
    {
        ExportRig rig({"one.wav", "two.wav", "three.wav"});
        ASSERT_TRUE(rig.load());
        auto& told = rig.p.ui.told;
        rig.ui.directory = "relative/folder";
        EXPECT_FALSE(rig.p.processor.exportAudioFiles({}, true));
        EXPECT_TRUE(told.isEmpty()) << told.joinIntoString("\n");
        rig.ui.directory = rig.outputs.getFullPathName();
        ASSERT_TRUE(rig.p.processor.exportAudioFiles({}, true)) << rig.p.processor.getLastExportError();
        EXPECT_EQ(told, juce::StringArray("3 audio files were exported to " + rig.outputs.getFullPathName()
                                          + ": one-optimized.wav, two-optimized.wav, three-optimized.wav."));
    }
}

TEST(LoudnessExportList, TheWordOnAFinishedExportNamesWhereItsFilesWent)
{
    juce::StringArray twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.add("/out/take " + juce::String(i) + ".wav");
    struct Row
    {
        juce::StringArray outputs;
        juce::String text;
    };
    const Row rows[] = {
        {{}, ""},
        {{"/music/out/take.wav"}, "The audio file was exported to /music/out/take.wav."},
        {{"/out/a.wav", "/out/b.wav"}, "2 audio files were exported to /out: a.wav, b.wav."},
        {{"/out/a.wav", "/other/b.wav"}, "2 audio files were exported: /out/a.wav, /other/b.wav."},
        {twelve, "12 audio files were exported to /out: take 1.wav, take 2.wav, take 3.wav, take 4.wav, take 5.wav, "
                 "take 6.wav, take 7.wav, take 8.wav, take 9.wav, take 10.wav and 2 more."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessAudioFile::exportedText(row.outputs), row.text) << row.outputs.joinIntoString(", ");
}

// The batch's first file goes into the chosen folder under the pattern's name; whatever the
// pattern holds, nothing lands outside that folder.
TEST(LoudnessExportBatch, WritesIntoTheChosenFolderUnderThePatternsName)
{
    struct Row
    {
        const char* input;
        const char* pattern;
        const char* output;
    };
    const Row rows[] = {
        {"take 1.wav", "%filename%-optimized", "take 1-optimized.wav"},
        {"take.wav", "%filename%-%filename%", "take-take.wav"},
        {"take.wav", "../%filename%", "_take.wav"},
        {"take.wav", "../../escape/%filename%", "__escape_take.wav"},
        {"take.wav", "~/%filename%", "_take.wav"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pattern);
        ExportRig rig({row.input, "second.wav"});
        ASSERT_TRUE(rig.load());
        rig.ui.pattern = row.pattern;
        rig.exported().add("/stale/entry.wav");

        rig.p.processor.exportAudioFiles({}, true);
        EXPECT_EQ(rig.ui.batchQuestions, 1);
        EXPECT_EQ(rig.ui.fileQuestions, 0);
        const auto output = rig.outputs.getChildFile(row.output);
        ASSERT_FALSE(rig.exported().isEmpty());
        EXPECT_EQ(rig.exported()[0], output.getFullPathName());
        for (const auto& file : rig.wavFilesUnder(rig.temp.folder))
            EXPECT_TRUE(file.isAChildOf(rig.inputs) || file.isAChildOf(rig.outputs)) << file.getFullPathName();

        // What was written: the first input, processed, at its rate and channel count.
        EXPECT_EQ(rig.exported().size(), 2);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(output));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, 48000.0);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_GE(reader->lengthInSamples, 3000);
        juce::AudioBuffer<float> back(2, 3000);
        reader->read(&back, 0, 3000, 0, true, true);
        EXPECT_NEAR(back.getSample(0, 1500), 0.1f, 1e-4f);
        EXPECT_NEAR(back.getSample(1, 1500), -0.1f, 1e-4f);
    }
}

// A batch that cannot be written as asked is refused before its first file: two inputs that
// would get one output name (the second would replace the first), an output that would replace
// one of the inputs, or a folder that is not a full path. The refusal names what clashes and
// changes nothing: no file is written, the loaded files, the loaded one, its parameters and the
// list of exported files stay as they were.
TEST(LoudnessExportBatch, ARefusedBatchNamesTheClashAndChangesNothing)
{
    struct Row
    {
        const char* what;
        juce::StringArray inputs;
        const char* pattern;
        bool intoTheInputsFolder;
        const char* folder;      // nullptr: the outputs folder (or the inputs folder)
        juce::StringArray named; // texts the error must hold
    };
    const Row rows[] = {
        {"one name, two formats",
         {"take.wav", "take.flac"},
         "%filename%-optimized",
         false,
         nullptr,
         {"take-optimized.wav", "take.wav", "take.flac"}},
        {"one name in two folders",
         {"a/take.wav", "b/take.wav"},
         "%filename%-optimized",
         false,
         nullptr,
         {"take-optimized.wav", "a/take.wav", "b/take.wav"}},
        {"a pattern without the input's name",
         {"one.wav", "two.wav", "three.wav"},
         "mix",
         false,
         nullptr,
         {"mix.wav", "one.wav", "two.wav"}},
        {"a pattern that leaves no name", {"one.wav", "two.wav"}, "..", false, nullptr, {"export.wav"}},
        {"outputs over the inputs", {"one.wav", "two.wav"}, "%filename%", true, nullptr, {"one.wav"}},
        {"an output over another input", {"one.wav", "two.wav"}, "two", true, nullptr, {"two.wav"}},
        {"a relative folder", {"one.wav", "two.wav"}, "%filename%-optimized", false, "exports", {"full path"}},
        {"no folder", {"one.wav", "two.wav"}, "%filename%-optimized", false, "", {"full path"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ExportRig rig(row.inputs);
        ASSERT_TRUE(rig.load());
        rig.ui.pattern = row.pattern;
        if (row.intoTheInputsFolder)
            rig.ui.directory = rig.inputs.getFullPathName();
        if (row.folder != nullptr)
            rig.ui.directory = row.folder;
        rig.exported().add("/earlier/export.wav");
        auto& engine = rig.p.engine();
        engine.setFloat(F::loudnessMin, -84.0f, false);
        const auto keptLoaded = rig.p.file().paths;
        const auto firstSample = rig.p.file().samples.getSample(0, 1500);
        std::vector<juce::MemoryBlock> inputBytes;
        for (const auto& path : rig.paths)
            juce::File(path).loadFileAsData(inputBytes.emplace_back());

        EXPECT_EQ(rig.p.processor.exportAudioFiles({}, true).getKind(), LoudnessExportResult::Kind::failed)
            << "a refusal is told";
        const auto error = rig.p.processor.getLastExportError();
        for (const auto& text : row.named)
            EXPECT_TRUE(error.contains(text)) << error << " does not name " << text;
        EXPECT_EQ(rig.ui.batchQuestions, 1);

        EXPECT_TRUE(rig.wavFilesUnder(rig.outputs).isEmpty());
        for (std::size_t i = 0; i < inputBytes.size(); ++i)
        {
            juce::MemoryBlock now;
            juce::File(rig.paths[static_cast<int>(i)]).loadFileAsData(now);
            EXPECT_EQ(now, inputBytes[i]) << rig.paths[static_cast<int>(i)];
        }
        EXPECT_EQ(rig.exported(), juce::StringArray("/earlier/export.wav"));
        EXPECT_EQ(rig.p.file().getState(), AudioFileState::ready);
        EXPECT_EQ(rig.p.file().paths, keptLoaded);
        EXPECT_EQ(rig.p.file().samples.getSample(0, 1500), firstSample) << "the same file stays loaded";
        EXPECT_FALSE(engine.getBool(B::liveMonitoring)) << "the loaded file's display stays";
        EXPECT_EQ(engine.getInt(I::rasterType), 1) << "the loaded file's display stays";
        EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMin), -84.0f);
    }
}

// After the first file the batch loads each further one and writes it: every input gives its
// own output (told apart by their first channel's level), listed in order.
TEST(LoudnessExportBatch, WritesEveryLoadedFile)
{
    ExportRig rig({"one.wav", "two.wav", "three.wav"});
    ASSERT_TRUE(rig.load());
    EXPECT_TRUE(rig.p.processor.exportAudioFiles({}, true)) << rig.p.processor.getLastExportError();
    juce::StringArray expected;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int index = 0;
    for (const char* name : {"one-optimized.wav", "two-optimized.wav", "three-optimized.wav"})
    {
        const auto output = rig.outputs.getChildFile(name);
        expected.add(output.getFullPathName());
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(output));
        ASSERT_NE(reader, nullptr) << name;
        juce::AudioBuffer<float> back(2, 3000);
        reader->read(&back, 0, 3000, 0, true, true);
        EXPECT_NEAR(back.getSample(0, 1500), 0.1f * static_cast<float>(++index), 1e-4f) << name;
    }
    EXPECT_EQ(rig.exported(), expected);
    EXPECT_EQ(rig.wavFilesUnder(rig.outputs).size(), 3);
}

// Batches in a row over any number of files: every output holds its own input (told apart by
// the first channel's level), and after each batch the list starts with the file that stays
// loaded, so the file row and the next batch name the file they hold.
TEST(LoudnessExportBatch, EveryBatchInARowWritesEachInputUnderItsOwnName)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const juce::StringArray names{"one", "two", "three", "four", "five"};
    for (int count = 2; count <= names.size(); ++count)
    {
        juce::StringArray inputs;
        for (int i = 0; i < count; ++i)
            inputs.add(names[i] + ".wav");
        ExportRig rig(inputs);
        ASSERT_TRUE(rig.load());
        for (int batch = 1; batch <= 3; ++batch)
        {
            SCOPED_TRACE(juce::String(count) + " files, batch " + juce::String(batch));
            rig.outputs.deleteRecursively();
            ASSERT_TRUE(rig.p.processor.exportAudioFiles({}, true)) << rig.p.processor.getLastExportError();
            for (int i = 0; i < count; ++i)
            {
                const auto output = rig.outputs.getChildFile(names[i] + "-optimized.wav");
                std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(output));
                ASSERT_NE(reader, nullptr) << output.getFullPathName();
                juce::AudioBuffer<float> back(2, 3000);
                reader->read(&back, 0, 3000, 0, true, true);
                EXPECT_NEAR(back.getSample(0, 1500), 0.1f * static_cast<float>(i + 1), 1e-4f) << names[i];
            }
            EXPECT_EQ(rig.wavFilesUnder(rig.outputs).size(), count);
            const int loaded = rig.paths.indexOf(rig.p.file().paths[0]);
            ASSERT_GE(loaded, 0);
            EXPECT_NEAR(rig.p.file().samples.getSample(0, 1500), 0.1f * static_cast<float>(loaded + 1), 1e-4f)
                << "the list starts with " << rig.p.file().paths[0];
            EXPECT_EQ(rig.p.ui.windowTitle, juce::File(rig.p.file().paths[0]).getFileName());
        }
    }
}

// A batch holds one file at a time: the file written is let go before the next is read (a load
// the user starts keeps the loaded file until the new one is read whole, which here would hold
// two for nothing), so files that each fit the memory limit, but not two together, are written.
TEST(LoudnessExportBatch, HoldsOneFileAtATime)
{
    ExportRig rig({"one.wav", "two.wav", "three.wav"});
    ASSERT_TRUE(rig.load());
    struct HeldAtLoadsUi : PluginInlineFileJobUi
    {
        bool runJob(const juce::String& title, const Job& job) override
        {
            if (title == LoudnessAudioFile::loadingTitle)
                heldAtLoads.push_back(file->sampleBytes());
            return PluginInlineFileJobUi::runJob(title, job);
        }
        LoudnessAudioFile* file = nullptr;
        std::vector<juce::int64> heldAtLoads;
    } ui;
    ui.file = &rig.p.file();
    rig.p.processor.setFileJobUi(&ui);
    const juce::int64 oneFile = rig.p.file().sampleBytes();
    ASSERT_GT(oneFile, 0);
    rig.p.file().memoryLimitBytes = oneFile * 3 / 2;

    EXPECT_TRUE(rig.p.processor.exportAudioFiles({}, true)) << rig.p.processor.getLastExportError();
    EXPECT_EQ(ui.heldAtLoads, (std::vector<juce::int64>{0, 0}));
    EXPECT_EQ(rig.wavFilesUnder(rig.outputs).size(), 3);
    rig.p.processor.setFileJobUi(&rig.p.ui);
}

// A file that can no longer be read ends the batch there: what was written stays written and
// listed, the error names the file, the player is closed, the list of loaded files is kept.
TEST(LoudnessExportBatch, EndsAtAFileThatCanNoLongerBeLoaded)
{
    ExportRig rig({"one.wav", "two.wav", "three.wav"});
    ASSERT_TRUE(rig.load());
    ASSERT_TRUE(juce::File(rig.paths[1]).deleteFile());
    EXPECT_FALSE(rig.p.processor.exportAudioFiles({}, true));
    EXPECT_TRUE(rig.p.processor.getLastExportError().contains("two.wav")) << rig.p.processor.getLastExportError();
    const auto first = rig.outputs.getChildFile("one-optimized.wav");
    EXPECT_EQ(rig.exported(), juce::StringArray(first.getFullPathName()));
    EXPECT_EQ(rig.wavFilesUnder(rig.outputs).size(), 1);
    EXPECT_EQ(rig.p.file().getState(), AudioFileState::none);
    EXPECT_EQ(rig.p.file().paths, rig.paths);
}

TEST(LoudnessExportBatch, CancelWritesNothingAndKeepsSettingsListAndFile)
{
    ExportRig rig({"one.wav", "two.wav"});
    ASSERT_TRUE(rig.load());
    auto& settings = static_cast<LoudnessGlobals&>(rig.p.engine());
    settings.exportDirectory = "/before";
    settings.exportPattern = "before";
    rig.exported().add("/earlier/export.wav");
    rig.ui.confirm = false;

    EXPECT_TRUE(rig.p.processor.exportAudioFiles({}, true).wasCancelled());
    EXPECT_EQ(rig.ui.batchQuestions, 1);
    EXPECT_EQ(settings.exportDirectory, "/before");
    EXPECT_EQ(settings.exportPattern, "before");
    EXPECT_EQ(rig.exported(), juce::StringArray("/earlier/export.wav"));
    EXPECT_TRUE(rig.wavFilesUnder(rig.outputs).isEmpty());
    EXPECT_EQ(rig.p.file().getState(), AudioFileState::ready);

    rig.p.processor.setExportUi(nullptr);
    EXPECT_FALSE(rig.p.processor.exportAudioFiles({}, true)) << "without an editor the batch does not start";
}

TEST(LoudnessExportBatch, WithNoFileLoadedItCompletesAtOnce)
{
    ExportRig rig({});
    rig.exported().add("/earlier/export.wav");
    EXPECT_TRUE(rig.p.processor.exportAudioFiles({}, true));
    EXPECT_EQ(rig.ui.batchQuestions, 1);
    EXPECT_TRUE(rig.exported().isEmpty());
    EXPECT_TRUE(rig.wavFilesUnder(rig.outputs).isEmpty());
}

// A folder that is not a full path is refused before anything is written.
TEST(LoudnessExportBatch, ARelativeFolderIsRefused)
{
    for (const char* folder : {"", "exports", "./exports"})
    {
        ExportRig rig({"one.wav", "two.wav"});
        ASSERT_TRUE(rig.load());
        rig.ui.directory = folder;
        EXPECT_FALSE(rig.p.processor.exportAudioFiles({}, true)) << folder;
        EXPECT_TRUE(rig.exported().isEmpty()) << folder;
        EXPECT_EQ(rig.wavFilesUnder(rig.temp.folder).size(), 2) << folder;
    }
}
} // namespace
