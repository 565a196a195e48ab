// Start-up cost of the global settings file: the CPU time LoudnessGlobals::initialise (what the
// engine's constructor runs, in the standalone application and in every plug-in instance) takes
// with hostile and with large files, against a normal file written by the product in the same
// run. A hostile file must cost well under a second more than a normal one, or be refused as
// damaged: 50,000 extra keys (each key is added with a search among the others), a 20,000-deep
// JSON value (JUCE's writer indents each line by its depth), 40,000 nested XML elements. 300 and
// 1,000 user presets show the cost of a large store, whose text holds a character reference per
// quote (JUCE's reader copied the value once per reference; XmlParseBench shows the reading in
// linear time). The summary prints each median, the time added over the normal file and the ratio.

#include "BenchHome.h"
#include "BenchReport.h"
#include "qel_common/settings/PluginSettingsFile.h"
#include "qel_loudness/settings/LoudnessGlobals.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace
{
// A private HOME for the whole process (the settings file lives in ~/.config), removed at exit.
const juce::File& benchHome()
{
    static const TemporaryHome home;
    static const juce::File folder = [] {
        const juce::File created(home.path);
        created.getChildFile(".config").createDirectory();
        return created;
    }();
    return folder;
}

juce::File settingsFile()
{
    return PluginGlobals::primaryOptions().getDefaultFile();
}

// The file the product writes on a first start, with the built-in lists.
const juce::String& normalFile()
{
    static const juce::String text = [] {
        benchHome();
        settingsFile().deleteFile();
        {
            LoudnessGlobals globals(nullptr);
            globals.initialise();
            globals.save();
        }
        return settingsFile().loadFileAsString();
    }();
    return text;
}

juce::String withValue(const juce::String& key, const juce::String& value)
{
    PluginPropertiesFile file(juce::File::createTempFile(".settings"), PluginGlobals::primaryOptions());
    file.setValue(key, value);
    file.saveIfNeeded();
    const auto text = file.getFile().loadFileAsString();
    file.getFile().deleteFile();
    return normalFile().replace("</PROPERTIES>", text.fromFirstOccurrenceOf("<PROPERTIES>", false, false));
}

juce::String fileOf(int kind)
{
    switch (kind)
    {
        case 1:
        {
            // Built as a std::string: appending to a juce::String grows it one piece at a time.
            std::string keys;
            for (int i = 0; i < 50000; ++i)
                keys += "  <VALUE name=\"extra" + std::to_string(i) + "\" val=\"1\"/>\n";
            return normalFile().replace("</PROPERTIES>", juce::String(keys) + "</PROPERTIES>");
        }
        case 2:
            return withValue("themes", juce::String::repeatedString("{\"a\": ", 20000) + "1"
                                           + juce::String::repeatedString("}", 20000));
        case 3:
            return normalFile().replace("</PROPERTIES>", juce::String::repeatedString("<a>", 40000) + "</PROPERTIES>");
        case 4:
        case 5:
        {
            // A user's own presets: copies of a built-in entry under new names.
            LoudnessGlobals builtIn(nullptr);
            const auto entry = builtIn.getJsonStores().presetsText.isEmpty()
                                   ? juce::var()
                                   : juce::JSON::parse(builtIn.getJsonStores().presetsText)
                                         .getProperty("presets", {})[1];
            if (entry.getDynamicObject() == nullptr)
                return normalFile();
            juce::Array<juce::var> list;
            for (int i = 0, n = kind == 4 ? 300 : 1000; i < n; ++i)
            {
                juce::var copy(entry.getDynamicObject()->clone().get());
                copy.getDynamicObject()->setProperty("name", "Mine " + juce::String(i));
                copy.getDynamicObject()->setProperty("user", true);
                list.add(copy);
            }
            auto* store = new juce::DynamicObject();
            store->setProperty("presets", list);
            return withValue("presets", juce::JSON::toString(juce::var(store), false, 15));
        }
        case 6:
        case 7:
        {
            // One object of 50,000 members, or 200,000 members with distinct names spread over
            // objects of 100, in a value written in single quotes (its double quotes need no entity
            // references, so the toolkit reader's copying work stays small).
            const int members = kind == 6 ? 50000 : 200000;
            const int perObject = kind == 6 ? members : 100;
            std::string json = "[";
            for (int i = 0; i < members; ++i)
            {
                if (i % perObject == 0)
                    json += i == 0 ? "{" : "}, {";
                else
                    json += ", ";
                json += "\"k" + std::to_string(i) + "\": 1";
            }
            json += "}]";
            return normalFile().replace("</PROPERTIES>",
                                        "  <VALUE name=\"themes\" val='" + juce::String(json) + "'/>\n</PROPERTIES>");
        }
        default: return normalFile();
    }
}

// The log lines of the damaged files would drown the report.
struct SilentLogger : juce::Logger
{
    SilentLogger() { juce::Logger::setCurrentLogger(this); }
    ~SilentLogger() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String&) override {}
};

void startUp(benchmark::State& state, int kind)
{
    const SilentLogger silent;
    const auto text = fileOf(kind);
    for (auto _ : state)
    {
        state.PauseTiming();
        benchHome().getChildFile(".config").deleteRecursively();
        benchHome().getChildFile(".config").createDirectory();
        settingsFile().replaceWithText(text);
        state.ResumeTiming();

        LoudnessGlobals globals(nullptr);
        globals.initialise();
        benchmark::DoNotOptimize(globals.getJsonStores().presets);
    }
}

constexpr int repetitions = 5;
const char* const kindNames[] = {
    "normal file",      "50,000 extra keys",  "20,000-deep JSON value", "40,000 nested elements",
    "300 user presets", "1,000 user presets", "50,000-member object",   "200,000 distinct names"};

[[maybe_unused]] const bool registered = [] {
    for (int kind = 0; kind < static_cast<int>(std::size(kindNames)); ++kind)
        benchmark::RegisterBenchmark(kindNames[kind], startUp, kind)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions);
    return true;
}();

// Start-up runs on one thread: its CPU time is the work, unaffected by other processes on the
// machine.
double cpuSecondsOf(const BenchReporter::Run& run)
{
    return run.GetAdjustedCPUTime() / 1000.0;
}

const BenchSummary summary([](const BenchReporter& reporter) {
    const auto* normal = reporter.findMedian(kindNames[0]);
    if (normal == nullptr || cpuSecondsOf(*normal) <= 0.0)
        return;
    const double normalSeconds = cpuSecondsOf(*normal);
    std::printf("\nSettings start-up CPU time, median over %d runs (the normal file is the reference)\n", repetitions);
    for (int kind = 0; kind < static_cast<int>(std::size(kindNames)); ++kind)
        if (const auto* found = reporter.findMedian(kindNames[kind]))
        {
            const double seconds = cpuSecondsOf(*found);
            std::printf("  %-24s %8.2f ms  %+8.2f ms  ratio %6.2f\n", kindNames[kind], seconds * 1000.0,
                        (seconds - normalSeconds) * 1000.0, seconds / normalSeconds);
        }
});
} // namespace
