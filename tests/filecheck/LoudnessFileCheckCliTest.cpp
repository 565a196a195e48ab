/*
 * Runs the command-line loudness checker inside the test process on small generated audio files
 * and compares exit codes, both output streams and the written reports. The fixture makes a
 * temporary folder the working directory, so relative names in the arguments resolve there. Most
 * tests go through runChecker, which captures the streams around one run, and read the printed
 * JSON with parseJson; others call the path, JSON and file-writing helpers directly. The working
 * directory and the captured streams belong to the whole process, so two of these tests cannot run
 * at once in one process.
 */
#include "FileCheckFixtures.h"

#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/cli/PluginInputPaths.h"
#include "qel_loudness/filecheck/LoudnessFileCheckCli.h"

#include "support/AudioFileChecks.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using FC = LoudnessFileCheck;
using Metric = FC::Metric;

using fixtures::inf;
// Compared in full, including the newline, so any additional text on standard error fails a test.
const char* const inputListMessage = "--check-inputs requires a nonempty JSON array of file paths.\n";
const char* const overwriteMessage = "A report cannot overwrite an input audio file.\n";

// The exit code starts at -1, which is none of the checker's own codes 0, 1 and 2.
struct CheckerRun
{
    std::int32_t exitCode = -1;
    std::string out;
    std::string err;
};

// Three targets: one without limits, one with two limits, and one that adds a required channel
// count to those limits.
std::vector<FC::Profile> testProfiles()
{
    FC::Profile measureOnly;
    measureOnly.id = "measure-only";
    measureOnly.name = "Measure only";
    FC::Profile delivery;
    delivery.id = "delivery";
    delivery.name = "Delivery";
    // The fixture's tone at -23 lies in the middle of the integrated range and the one at -10 well
    // above it. A lower bound of minus infinity leaves the true peak limited only from above.
    delivery.limits = {{Metric::Integrated, -24.0, -22.0}, {Metric::TruePeak, -inf, -1.0}};
    FC::Profile stereoDelivery = delivery;
    stereoDelivery.id = "stereo-delivery";
    stereoDelivery.channels = 2;
    return {measureOnly, delivery, stereoDelivery};
}

juce::ArgumentList argumentsOf(const juce::StringArray& arguments)
{
    return juce::ArgumentList("", arguments);
}

// Runs the checker with standard output and standard error captured.
CheckerRun runChecker(const juce::StringArray& arguments, const std::vector<FC::Profile>& profiles = testProfiles())
{
    CheckerRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run.exitCode = LoudnessFileCheckCli::run(argumentsOf(arguments), profiles);
    // Fetching the text also ends the capture, so both streams are fetched after each run, even if
    // a test looks at only one.
    run.err = ::testing::internal::GetCapturedStderr();
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
}

class FileCheckCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousDirectory = juce::File::getCurrentWorkingDirectory();
        // A failure here stops the test before its body runs, so reports with relative names are
        // not written into the directory the tests were started from.
        ASSERT_TRUE(folder.path().setAsCurrentWorkingDirectory());
        // Stereo 1 kHz at -23 dBFS: -23 LUFS, true peak about -23 dBTP (within "delivery").
        const auto frames = signals::framesOf(4.0, 48000.0);
        const auto quiet = signals::sine(48000.0, 1000.0, signals::dbToGain(-23.0), frames);
        ASSERT_TRUE(fixtures::writeWav(within, signals::duplicate(quiet, 2), {}));
        // Stereo at -10 dBFS: outside the integrated range.
        const auto loud = signals::sine(48000.0, 1000.0, signals::dbToGain(-10.0), frames);
        ASSERT_TRUE(fixtures::writeWav(outside, signals::duplicate(loud, 2), {}));
        // The 1 is the channel count, the first field of WavSpec. The samples are those of one
        // channel of within.wav.
        ASSERT_TRUE(fixtures::writeWav(mono, quiet, {1}));
    }

    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder by the time TempFolder deletes it.
    void TearDown() override { previousDirectory.setAsCurrentWorkingDirectory(); }

    // Uses a non-fatal check because a function that returns a value cannot contain a fatal one.
    juce::File writeList(const juce::String& name, const juce::String& json)
    {
        const juce::File file = folder.file(name);
        EXPECT_TRUE(file.replaceWithText(json));
        return file;
    }

    // Must be declared before the three audio files: members are initialized in declaration order,
    // and their initializers call folder.file.
    fixtures::TempFolder folder;
    juce::File previousDirectory;
    juce::File within = folder.file("within.wav");
    juce::File outside = folder.file("outside.wav");
    juce::File mono = folder.file("mono.wav");
};

// A parse failure is recorded together with the whole text, and the caller carries on with the
// returned value.
juce::var parseJson(const std::string& text)
{
    juce::var parsed;
    EXPECT_TRUE(juce::JSON::parse(juce::String(text), parsed).wasOk()) << text;
    return parsed;
}
} // namespace

TEST_F(FileCheckCli, InvalidInputListsAreRefusedFirst)
{
    writeList("empty.json", "[]");
    writeList("object.json", R"({"a.wav": 1})");
    // One entry that is not a path makes the whole list invalid, although the first entry names an
    // existing file.
    writeList("number.json", R"(["within.wav", 3])");
    writeList("blank.json", R"(["within.wav", "  \t "])");
    writeList("text.json", "within.wav");
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The checker
    // has to refuse it without such a wait, or the test would hang.
    ASSERT_EQ(::mkfifo(folder.file("fifo.json").getFullPathName().toRawUTF8(), 0600), 0);
    folder.file("folder.json").createDirectory();
    for (const char* list : {"empty.json", "object.json", "number.json", "blank.json", "text.json", "missing.json",
                             "fifo.json", "folder.json"})
    {
        // The list is judged before the target: an unknown target does not change the message.
        const CheckerRun run = runChecker({"--check-inputs=" + juce::String(list), "--check-target=nope"});
        EXPECT_EQ(run.exitCode, 2) << list;
        EXPECT_EQ(run.err, inputListMessage) << list;
        EXPECT_EQ(run.out, "") << list;
    }

    // Nesting deep enough to exhaust a recursive parser's stack is refused as not a list.
    writeList("deep.json", juce::String::repeatedString("[", 200000) + juce::String::repeatedString("]", 200000));
    EXPECT_EQ(runChecker({"--check-inputs=deep.json"}).err, inputListMessage);
}

TEST_F(FileCheckCli, TargetAndInputErrors)
{
    // The built-in list holds the default target, which judges nothing: a complete file passes.
    CheckerRun run = runChecker({"--check-file=within.wav"}, FC::getProfiles());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(juce::String(run.out).contains("\"profile\": \"measure-only\"")) << run.out;

    // The ID "delivery" exists only in testProfiles, so with the built-in profiles it is unknown.
    run = runChecker({"--check-file=within.wav", "--check-target=delivery"}, FC::getProfiles());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "Unknown file-check target: delivery\n");
    EXPECT_EQ(run.out, "");

    // Targets are selected by exact ID. "Delivery" is the name of a test profile, but its ID is in
    // lower case.
    run = runChecker({"--check-file=within.wav", "--check-target=Delivery"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "Unknown file-check target: Delivery\n");

    // An empty value counts as no input, not as a path to the working directory.
    run = runChecker({"--check-file="});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "No input files were supplied.\n");
    // A value given as a separate argument is not the option's value.
    run = runChecker({"--check-file", "within.wav"});
    EXPECT_EQ(run.err, "No input files were supplied.\n");
}

TEST_F(FileCheckCli, ReportsNeverOverwriteInputs)
{
    juce::MemoryBlock original;
    ASSERT_TRUE(within.loadFileAsData(original));
    folder.file("sub").createDirectory();
    const juce::File symlink = folder.file("link.wav");
    ASSERT_EQ(::symlink(within.getFullPathName().toRawUTF8(), symlink.getFullPathName().toRawUTF8()), 0);
    // A hard link has a path of its own and nothing to resolve, so comparing paths cannot show
    // that it is the same file as within.wav.
    const juce::File hardLink = folder.file("hard-link.html");
    ASSERT_EQ(::link(within.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const juce::File list = writeList("inputs.json", R"(["outside.wav"])");

    // Each row pairs an input with a report that would land on it, or on the list file, and gives
    // the exact refusal. The last text names the row in failure messages.
    const struct
    {
        juce::StringArray arguments;
        const char* message;
        const char* row;
    } rows[] = {
        {{"--check-file=within.wav", "--check-html=within.wav"}, overwriteMessage, "same path"},
        {{"--check-file=within.wav", "--check-csv=./sub/../within.wav"}, overwriteMessage, "other spelling"},
        {{"--check-file=" + within.getFullPathName(), "--check-json=within.wav"},
         overwriteMessage,
         "absolute input, relative report"},
        {{"--check-file=within.wav", "--check-json=link.wav"}, overwriteMessage, "report through a symlink"},
        {{"--check-file=link.wav", "--check-html=within.wav"}, overwriteMessage, "input through a symlink"},
        {{"--check-file=within.wav", "--check-html=hard-link.html"}, overwriteMessage, "hard link"},
        {{"--check-inputs=inputs.json", "--check-csv=outside.wav"}, overwriteMessage, "input from the list"},
        {{"--check-file=within.wav", "--check-inputs=inputs.json", "--check-json=inputs.json"},
         "A report cannot overwrite the input list file.\n",
         "the input list"},
    };
    for (const auto& row : rows)
    {
        // Most rows ask for no JSON file, so a run that went on to measure would print JSON. Empty
        // output shows that the refusal came first.
        const CheckerRun run = runChecker(row.arguments);
        EXPECT_EQ(run.exitCode, 2) << row.row;
        EXPECT_EQ(run.err, row.message) << row.row;
        EXPECT_EQ(run.out, "") << row.row << ": nothing measured, no JSON printed";
    }

    juce::MemoryBlock after;
    ASSERT_TRUE(within.loadFileAsData(after));
    EXPECT_EQ(after, original);
    // Replacing a file by renaming a new one over it would turn the link into a regular file, so
    // the link itself is checked as well as the bytes behind it.
    EXPECT_TRUE(symlink.isSymbolicLink());
    EXPECT_EQ(list.loadFileAsString(), R"(["outside.wav"])");
}

TEST_F(FileCheckCli, ExitCodesFollowTheVerdicts)
{
    // The worst file decides the code for the batch: one outside file of two gives 1, and a
    // missing file after an outside one gives 2. A result that is not evaluated gives 0 when the
    // target has no limits, but 1 when the target requires two channels and the file has one.
    const struct
    {
        juce::StringArray arguments;
        std::int32_t exitCode;
        int files;
        const char* row;
    } rows[] = {
        {{"--check-file=within.wav"}, 0, 1, "default target without limits"},
        {{"--check-file=outside.wav"}, 0, 1, "no limits: not evaluated is still 0"},
        {{"--check-file=within.wav", "--check-target=delivery"}, 0, 1, "within"},
        {{"--check-file=outside.wav", "--check-target=delivery"}, 1, 1, "outside"},
        {{"--check-file=within.wav", "--check-file=outside.wav", "--check-target=delivery"},
         1,
         2,
         "one of two outside"},
        {{"--check-file=mono.wav", "--check-target=stereo-delivery"}, 1, 1, "channel count not evaluated"},
        {{"--check-file=outside.wav", "--check-file=missing.wav", "--check-target=delivery"},
         2,
         2,
         "outside, then a missing file"},
        {{"--check-file=notes.txt"}, 2, 1, "unsupported file"},
    };
    for (const auto& row : rows)
    {
        const CheckerRun run = runChecker(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.row;
        EXPECT_EQ(run.err, "") << row.row << ": a file that fails to measure prints nothing";
        // Every input has an entry in the JSON, including one that could not be measured.
        EXPECT_EQ(parseJson(run.out)["files"].size(), row.files) << row.row;
    }

    // Both files are in the JSON, the missing one incomplete with its error as result text.
    const CheckerRun run = runChecker(
        {"--check-file=outside.wav", "--check-file=missing.wav", "--check-target=delivery"});
    const juce::var json = parseJson(run.out);
    EXPECT_EQ(json["profile"].toString(), "delivery");
    EXPECT_TRUE(static_cast<bool>(json["files"][0]["complete"]));
    EXPECT_EQ(json["files"][0]["result"].toString(), "Outside range");
    EXPECT_FALSE(static_cast<bool>(json["files"][1]["complete"]));
    // For a file that could not be read, the error text takes the place of the verdict.
    EXPECT_EQ(json["files"][1]["result"].toString(), "Could not read the audio file.");
    // The input was given as a relative name, but the report holds the absolute path.
    EXPECT_EQ(json["files"][1]["file"].toString(), folder.file("missing.wav").getFullPathName());
    // Standard output holds exactly the JSON document.
    EXPECT_EQ(juce::String(run.out).trim(), juce::String(run.out));
}

TEST_F(FileCheckCli, InputsFromFileOptionsThenTheList)
{
    writeList("inputs.json", juce::String(R"(["outside.wav", ")") + mono.getFullPathName() + "\"]");
    // The list option comes first on the command line, yet the expected order is the --check-file
    // path, then the list's entries in their own order. The list mixes a relative and an absolute
    // path.
    const CheckerRun run = runChecker({"--check-inputs=inputs.json", "--check-file=within.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const juce::var json = parseJson(run.out);
    ASSERT_EQ(json["files"].size(), 3);
    EXPECT_EQ(json["files"][0]["file"].toString(), within.getFullPathName());
    EXPECT_EQ(json["files"][1]["file"].toString(), outside.getFullPathName());
    EXPECT_EQ(json["files"][2]["file"].toString(), mono.getFullPathName());
}

TEST_F(FileCheckCli, WritesReportFiles)
{
    // None of the folders out, out/deep and html exists yet, so the checker has to create them.
    // The three paths cover a nested, a relative and an absolute report.
    const CheckerRun run = runChecker({"--check-file=within.wav", "--check-target=delivery",
                                       "--check-json=out/deep/r.json", "--check-csv=out/r.csv",
                                       "--check-html=" + folder.file("html/r.html").getFullPathName()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "") << "with --check-json nothing goes to standard output";
    EXPECT_EQ(run.err, "");

    const juce::String jsonText = folder.file("out/deep/r.json").loadFileAsString();
    EXPECT_TRUE(jsonText.contains("\r\n"));
    // Once every CRLF pair is removed, any newline left over would be a bare one.
    EXPECT_FALSE(jsonText.replace("\r\n", "").containsChar('\n'));
    const juce::var json = parseJson(jsonText.toStdString());
    EXPECT_EQ(json["files"][0]["result"].toString(), "Within range");

    const juce::String csv = folder.file("out/r.csv").loadFileAsString();
    EXPECT_TRUE(csv.startsWith("File,Profile,Result,"));
    EXPECT_TRUE(csv.contains("\"Within range\""));
    // A doubled carriage return would mean that line ends which were already CRLF had been
    // converted again.
    EXPECT_FALSE(csv.contains("\r\r"));
    const juce::String html = folder.file("html/r.html").loadFileAsString();
    EXPECT_TRUE(html.startsWith("<!doctype html>"));
    EXPECT_TRUE(html.contains("<strong class=\"within\">Within range</strong>"));

    // No temporary files are left beside the reports.
    EXPECT_EQ(folder.file("out").getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
}

TEST_F(FileCheckCli, FailedWritesAreReported)
{
    folder.file("taken").createDirectory();
    folder.file("taken.csv").createDirectory();
    // A regular file stands where the HTML report needs a folder, so creating the parent folder
    // must fail.
    ASSERT_TRUE(folder.file("blocker").replaceWithText("a file where a folder should be"));

    CheckerRun run = runChecker({"--check-file=within.wav", "--check-csv=taken.csv"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "Could not write report: " + folder.file("taken.csv").getFullPathName().toStdString()
                           + ": it is a folder\n");
    // Without --check-json the JSON goes to standard output, and a CSV failure does not suppress
    // it.
    EXPECT_FALSE(run.out.empty()) << "the JSON was still printed";

    // Two reports fail in one run, and both must be listed: the first failure does not stop the
    // attempt at the second.
    run = runChecker({"--check-file=within.wav", "--check-json=taken", "--check-html=blocker/r.html"});
    EXPECT_EQ(run.exitCode, 2);
    // Each line names the file, then why it was not written.
    const auto lines = juce::StringArray::fromLines(juce::String(run.err).trimEnd());
    ASSERT_EQ(lines.size(), 2) << run.err;
    EXPECT_EQ(lines[0],
              "Failed to write file-check JSON: " + folder.file("taken").getFullPathName() + ": it is a folder");
    // Only the beginning is compared; the reason inside the parentheses is left open.
    EXPECT_TRUE(lines[1].startsWith("Could not write report: " + folder.file("blocker/r.html").getFullPathName()
                                    + ": its folder could not be made ("))
        << lines[1];
}

TEST_F(FileCheckCli, RunIfRequested)
{
    // 42 is not a code the checker returns, so finding it unchanged shows that a call returning
    // false leaves the variable alone.
    std::int32_t exitCode = 42;
    // A report option alone does not request a check; the other calls here, which return true,
    // name an input file.
    EXPECT_FALSE(LoudnessFileCheckCli::runIfRequested(argumentsOf({"--help", "--check-json=x.json"}), exitCode));
    EXPECT_EQ(exitCode, 42);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // This entry point takes no profile list. It works with the built-in targets, as the
    // acx-chapter run below also shows.
    EXPECT_TRUE(LoudnessFileCheckCli::runIfRequested(argumentsOf({"--check-file=within.wav"}), exitCode));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(juce::String(::testing::internal::GetCapturedStdout()).contains("\"profile\": \"measure-only\""));
    EXPECT_EQ(exitCode, 0);

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(LoudnessFileCheckCli::runIfRequested(
        argumentsOf({"--check-file=within.wav", "--check-target=acx-chapter", "--check-json=chapter.json"}), exitCode));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 1) << "the fixture's tone lies outside the chapter profile's RMS range";

    // The help text is compared in full, so a new option or target ID must be added here as well.
    EXPECT_EQ(FC::helpText(), "\nFinished-file checks (WAV and FLAC, any channel layout):\n"
                              "  --check-file=<path>    Check a file; repeat for a batch.\n"
                              "  --check-inputs=<path>  Read input paths from a JSON array.\n"
                              "  --check-target=<id>    Select limits (default: measure-only).\n"
                              "  --check-json=<path>    Save JSON; otherwise print to stdout.\n"
                              "  --check-html=<path>    Save a readable HTML report.\n"
                              "  --check-csv=<path>     Save a CSV summary.\n"
                              "  Exit: 0 = complete/within selected limits, 1 = outside or not evaluated,\n"
                              "        2 = invalid input, measurement, or report error.\n"
                              "  Target IDs: measure-only acx-chapter\n");

    // An entry is invalid if it is not a string or holds nothing but whitespace. Spaces around a
    // real name do not make it invalid.
    EXPECT_TRUE(LoudnessFileCheckCli::isInvalidInputEntry(juce::var(3)));
    EXPECT_TRUE(LoudnessFileCheckCli::isInvalidInputEntry(juce::var(" \n")));
    EXPECT_TRUE(LoudnessFileCheckCli::isInvalidInputEntry(juce::var()));
    EXPECT_FALSE(LoudnessFileCheckCli::isInvalidInputEntry(juce::var(" a.wav ")));
}

TEST_F(FileCheckCli, InputPathHelpers)
{
    // The shared helpers are more lenient than the checker: they skip the number and the null and
    // keep the strings, whereas the checker refuses such a list outright.
    writeList("array.json", R"([" spaced.wav ", 1, null, "b.flac"])");
    writeList("object.json", R"({"x.wav": true, "y.wav": 2})");
    juce::StringArray paths = collectInputPaths(argumentsOf({"--check-file=a.wav", "--other=z", "--check-file=",
                                                             "--check-file=c.wav", "--check-inputs=array.json"}),
                                                "--check-file", "--check-inputs");
    // The empty --check-file value is dropped, the list's entries follow the direct paths, and the
    // spaces around " spaced.wav " stay because they may be part of a file name.
    EXPECT_EQ(paths, juce::StringArray({"a.wav", "c.wav", " spaced.wav ", "b.flac"}));
    // For a JSON object the property names are taken as paths and the values ignored, so the four
    // paths grow to six.
    appendPathsFromJsonFile(paths, folder.file("object.json"));
    EXPECT_EQ(paths.size(), 6);
    EXPECT_EQ(paths[4], "x.wav");
    EXPECT_EQ(paths[5], "y.wav");
    // A missing list adds nothing and leaves the paths already collected in place.
    appendPathsFromJsonFile(paths, folder.file("missing.json"));
    EXPECT_EQ(paths.size(), 6);

    // Relative paths start from the working directory, which is the fixture's folder, and the ".."
    // is resolved although no folder "a" exists.
    EXPECT_EQ(resolveCommandLinePath("a/../b.wav"), folder.file("b.wav"));
    EXPECT_EQ(resolveCommandLinePath("/abs/x.wav"), juce::File("/abs/x.wav"));
    EXPECT_EQ(resolveCommandLinePath("~/x.wav"),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("x.wav"));

    // A list file above the size cap is not read.
    const juce::File huge = folder.file("huge.json");
    {
        // The inner scope destroys the stream, which flushes and closes the file before it is read
        // below.
        juce::FileOutputStream out(huge);
        // Each chunk is 1,048,576 letters plus four characters of JSON, so 17 of them make
        // 17,825,860 bytes, which is above the cap.
        const juce::String chunk = "[\"" + juce::String::repeatedString("a", 1 << 20) + "\"]";
        for (int i = 0; i < 17; ++i)
            out.writeText(chunk, false, false, nullptr);
    }
    EXPECT_TRUE(readJsonFile(huge).isVoid());
}

TEST_F(FileCheckCli, AtomicTextFiles)
{
    const juce::File target = folder.file("text.txt");
    // The old text is longer than the new one, so overwriting it in place without truncation would
    // leave a visible tail.
    ASSERT_TRUE(target.replaceWithText("old content that is longer than the new one"));
    ASSERT_TRUE(writeTextFileAtomically(target, "a\nb\r\nc"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(target.loadFileAsData(bytes));
    // The bare newline becomes CRLF and the existing CRLF stays as it is, rather than gaining a
    // second carriage return.
    EXPECT_EQ(bytes.toString(), "a\r\nb\r\nc");
    EXPECT_FALSE(writeTextFileAtomically(folder.path(), "x"));
    // This helper does not create missing parent folders; in a checker run they are made
    // separately, as the report tests show.
    EXPECT_FALSE(writeTextFileAtomically(folder.file("no/such/folder.txt"), "x"));

    // Everything in the folder is accounted for: no temporary file is left behind.
    juce::StringArray names;
    // Folders are listed too, which also shows that the failed write to no/such did not leave a
    // folder behind.
    for (const auto& child :
         folder.path().findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add(child.getFileName());
    // Directory listings come in no fixed order, so the names are sorted before the comparison.
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({"mono.wav", "outside.wav", "text.txt", "within.wav"}));
}

// Files named as users name them, and files that fail or measure nothing, checked in one run: the
// three reports are read by Python's strict readers (no NaN in JSON, the csv module, html.parser),
// which must get every path back exactly and find no markup and no spreadsheet formula made of a
// name.
TEST_F(FileCheckCli, ReportsReadByStrictOutsideReaders)
{
    const auto tone = signals::duplicate(signals::sine(48000.0, 1000.0, signals::dbToGain(-20.0), 48000), 2);
    // The names target different formats: quotes, commas, semicolons and line feeds for CSV, tags
    // and entities for HTML, and a leading =, +, - or @ for spreadsheets. The long one has 150 +
    // 40 + 4 = 194 bytes, below the usual limit of 255 for a name.
    const juce::String names[] = {
        "my mix (final).wav",
        "quote\"d 'single'.wav",
        "a,b;c.wav",
        "<b onmouseover=alert(1)>bold<i> &amp; co.wav",
        juce::String::fromUTF8("\xc3\x9cn\xc3\xaf\x63\xc3\xb8\x64\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.wav"),
        juce::String::repeatedString("long ", 30) + juce::String::repeatedString("L", 40) + ".wav",
        "-rf dash.wav",
        "=HYPERLINK(\"http:x\",\"y\").wav",
        "+1+2.wav",
        "@SUM(A1).wav",
        "line\nfeed.wav",
        "tab\tname.wav",
        "flac file.flac",
        "silent.wav",
        "one sample.wav",
        "nan samples.wav",
        "not audio.wav",
        "readme.txt",
    };
    // One second of interleaved stereo. Index 100 is the left sample of frame 50, so a single NaN
    // sits among ordinary samples.
    std::vector<float> nan(48000 * 2, 0.1f);
    nan[100] = std::numeric_limits<float>::quiet_NaN();
    for (const auto& name : names)
    {
        const juce::File file = folder.file(name);
        bool written = true;
        // The names listed here get special content; all the others hold the same tone, so only
        // their names put the reports to the test.
        if (name == "flac file.flac")
            written = fixtures::writeFlac(file, tone, 2, 48000.0);
        else if (name == "silent.wav")
            written = fixtures::writeWav(file, std::vector<float>(48000 * 2, 0.0f), {});
        else if (name == "one sample.wav")
            written = fixtures::writeWav(file, {0.5f}, {1});
        else if (name == "nan samples.wav")
            written = fixtures::writeWav(file, nan, {});
        else if (name == "not audio.wav" || name == "readme.txt")
            written = file.replaceWithText("not audio");
        else
            written = fixtures::writeWav(file, tone, {});
        ASSERT_TRUE(written) << name;
    }

    juce::StringArray arguments{"--check-target=acx-chapter", "--check-json=out/r.json", "--check-csv=out/r.csv",
                                "--check-html=out/r.html"};
    juce::Array<juce::var> expected;
    for (const auto& name : names)
    {
        // Joining the name to the option with = keeps a name such as "-rf dash.wav" from being
        // read as an option.
        arguments.add("--check-file=" + name);
        // The absolute paths are collected in command-line order, the order in which inputs appear
        // in the report.
        expected.add(folder.file(name).getFullPathName());
    }
    // The built-in profiles are passed because testProfiles has no acx-chapter target.
    const CheckerRun run = runChecker(arguments, FC::getProfiles());
    EXPECT_EQ(run.exitCode, 2) << "some files fail to measure";
    // Files that cannot be measured are described in the reports, not on standard error, even
    // though the exit code is 2.
    EXPECT_EQ(run.err, "");
    // The expected paths go to the reader script as a JSON file, which carries quotes and line
    // feeds without loss.
    const juce::File paths = writeList("paths.json", juce::JSON::toString(juce::var(expected)));

    juce::String output;
    const bool read = testsupport::runTool({QEL_PYTHON3, QEL_REPORT_READER, folder.file("out/r.json").getFullPathName(),
                                            folder.file("out/r.csv").getFullPathName(),
                                            folder.file("out/r.html").getFullPathName(), paths.getFullPathName()},
                                           &output);
    // The script's output is shown on failure, since the return value alone does not tell which
    // report or path was wrong.
    EXPECT_TRUE(read) << output;
}

// A report may take the longest name a file can have (255 bytes): the temporary file it is written
// through beside it must not need a longer one.
TEST_F(FileCheckCli, ReportsTakeTheLongestNames)
{
    // 250 letters plus ".json" make exactly 255 bytes; ".csv" and ".htm" give 254. Any suffix
    // added for a temporary file would exceed the limit.
    const juce::String stem = juce::String::repeatedString("r", 250);
    const CheckerRun run = runChecker({"--check-file=within.wav", "--check-json=" + stem + ".json",
                                       "--check-csv=" + stem + ".csv", "--check-html=" + stem + ".htm"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* extension : {".json", ".csv", ".htm"})
    {
        const juce::File report = folder.file(stem + extension);
        // Confirms that the path still has its full length, so the size check below looks at the
        // long name and not a shortened one.
        ASSERT_EQ(report.getFileName().getNumBytesAsUTF8(),
                  static_cast<std::size_t>(stem.length()) + std::strlen(extension));
        // The size threshold tells a report with content from an empty or barely started file.
        EXPECT_GT(report.getSize(), 100) << extension;
    }
    // The pattern matches names that begin with a dot, so this looks for hidden temporary files.
    EXPECT_EQ(folder.path().getNumberOfChildFiles(juce::File::findFiles, ".*"), 0) << "no temporary file is left";
}
