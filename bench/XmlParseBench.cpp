// Reading cost of XML from outside against the number of character references it holds: one
// attribute value of N "&amp;" (5 N bytes) read by expat alone (no handlers: the reference), by
// the product's parser (parseXmlText, which builds the juce::XmlElement) and by the product's
// three readers of such text (a host state chunk, a snapshot file, a settings file), for N from
// 100,000 to 800,000. JUCE 7.0.5's XmlDocument, which the readers used before, is timed beside
// them up to N = 200,000: it copied the value once per reference, so its time quadruples when N
// doubles (a state file of a million took the standalone's --loadPreset a minute). The summary
// prints, per reader, the time per reference, its growth when N doubles (1.0 for linear time) and
// the ratio against expat alone at the same N.

#include "BenchHome.h"
#include "BenchReport.h"
#include "qel_common/settings/PluginSettingsFile.h"
#include "qel_common/state/PluginXmlParser.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"
#include "qel_loudness/state/LoudnessStateChunk.h"

#include <expat.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace
{
std::string references(int n)
{
    std::string text;
    text.reserve(static_cast<size_t>(n) * 5);
    for (int i = 0; i < n; ++i)
        text += "&amp;";
    return text;
}

// A state chunk's text: the root with the references as its preset hint.
std::string stateText(int n)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QELPrismeter presetMatchHint=\"" + references(n)
           + "\" editorWidth=\"1100\"/>";
}

// A snapshot file of one channel, with the references in an attribute of its root.
std::string snapshotText(int n)
{
    LoudnessSnapshots store;
    store.setNumChannels(1);
    const float row[4] = {-20.0f, -21.0f, -22.0f, -23.0f};
    store.store(MEASUREMENT_TYPE_SOURCE, 0, 4, row, 1.0f);
    const auto file = LoudnessSnapshots::toFileText(store.writeState(1, MEASUREMENT_TYPE_SOURCE)).toStdString();
    const auto at = file.find("<Snapshots ") + 11;
    return file.substr(0, at) + "note=\"" + references(n) + "\" " + file.substr(at);
}

// A settings file whose one value holds the references (a JSON store holds one per quote).
std::string settingsText(int n)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"presets\" val=\"" + references(n)
           + "\"/>\n</PROPERTIES>\n";
}

enum Reader
{
    expatAlone,
    productParser,
    stateChunk,
    snapshotFile,
    settingsFile,
    juceReader,
    readerCount
};
const char* const readerNames[] = {"expat alone",   "parseXmlText",  "state chunk",
                                   "snapshot file", "settings file", "JUCE XmlDocument"};
const int sizes[] = {100000, 200000, 400000, 800000};
const int juceSizes[] = {25000, 50000, 100000, 200000};

std::string caseName(int reader, int n)
{
    return std::string(readerNames[reader]) + "/" + std::to_string(n);
}

void readOnce(benchmark::State& state, int reader, int n)
{
    static const TemporaryHome home;
    const auto text = reader == stateChunk     ? stateText(n)
                      : reader == snapshotFile ? snapshotText(n)
                      : reader == settingsFile ? settingsText(n)
                                               : stateText(n);
    const juce::File file(juce::String(home.path) + "/bench.settings");
    if (reader == settingsFile)
        file.replaceWithData(text.data(), text.size());
    juce::MemoryBlock chunk;
    if (reader == stateChunk)
    {
        juce::MemoryOutputStream out(chunk, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(text.size()));
        out.write(text.data(), text.size());
        out.writeByte(0);
    }
    const auto juceText = juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));

    bool read = false;
    for (auto _ : state)
    {
        juce::String error;
        switch (reader)
        {
            case expatAlone:
            {
                const auto parser = XML_ParserCreate("UTF-8");
                read = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
                XML_ParserFree(parser);
                break;
            }
            case productParser: read = parseXmlText(text.data(), text.size(), {}, error) != nullptr; break;
            case stateChunk:
                read = readStateChunk(chunk.getData(), static_cast<int>(chunk.getSize()), "QELPrismeter", error)
                           .isValid();
                break;
            case snapshotFile:
            {
                juce::ValueTree tree;
                read = LoudnessSnapshots::parseFileText(juceText, 1, tree).wasOk();
                break;
            }
            case settingsFile:
            {
                juce::StringPairArray values;
                read = readSettingsFile(file, {}, values).wasOk() && values["presets"].length() == n;
                break;
            }
            case juceReader: read = juce::XmlDocument(juceText).getDocumentElement() != nullptr; break;
            default: break;
        }
        benchmark::DoNotOptimize(read);
    }
    if (!read)
        state.SkipWithError("the text was not read");
}

constexpr int repetitions = 3;

[[maybe_unused]] const bool registered = [] {
    for (int reader = 0; reader < readerCount; ++reader)
    {
        const auto* first = reader == juceReader ? std::begin(juceSizes) : std::begin(sizes);
        const auto* last = reader == juceReader ? std::end(juceSizes) : std::end(sizes);
        for (const auto* n = first; n != last; ++n)
            benchmark::RegisterBenchmark(caseName(reader, *n).c_str(), readOnce, reader, *n)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(repetitions);
    }
    return true;
}();

double secondsOf(const BenchReporter::Run& run)
{
    return run.GetAdjustedRealTime() / 1000.0;
}

const BenchSummary summary([](const BenchReporter& reporter) {
    std::printf("\nReading N references in one value, median over %d runs: time per reference, its growth when\n"
                "N doubles (1.00 = linear), and the time against expat alone at the same N\n",
                repetitions);
    for (int reader = 0; reader < readerCount; ++reader)
    {
        const auto* first = reader == juceReader ? std::begin(juceSizes) : std::begin(sizes);
        const auto* last = reader == juceReader ? std::end(juceSizes) : std::end(sizes);
        double previousPerReference = 0.0;
        for (const auto* n = first; n != last; ++n)
        {
            const auto* run = reporter.findMedian(caseName(reader, *n));
            if (run == nullptr)
                continue;
            const double perReference = secondsOf(*run) / *n;
            std::printf("  %-17s N %7d  %8.1f ns/reference", readerNames[reader], *n, perReference * 1e9);
            if (previousPerReference > 0.0)
                std::printf("  growth %5.2f", perReference / previousPerReference);
            else
                std::printf("  growth     -");
            if (const auto* reference = reporter.findMedian(caseName(expatAlone, *n)))
                std::printf("  x expat %6.2f", secondsOf(*run) / secondsOf(*reference));
            std::printf("\n");
            previousPerReference = perReference;
        }
    }
});
} // namespace
