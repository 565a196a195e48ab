// Console log lines, the JUnit XML report and the summary of the built-in test runner.

#include "qel_common/tests/PluginTests.h"

#include "qel_common/base/PluginDurableFile.h"

#include <juce_events/juce_events.h>

#include <charconv>
#include <cstdio>
#include <thread>

namespace
{
constexpr const char* xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// Length of the well-formed UTF-8 sequence at p (lead byte at least 0x80), or 0 when the bytes
// are not valid UTF-8 or encode a character XML cannot carry (surrogates, U+FFFE, U+FFFF).
std::size_t validUtf8Length(const unsigned char* p, std::size_t available)
{
    const auto continuation = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
        return i < available && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char lead = p[0];
    if (lead >= 0xc2 && lead <= 0xdf)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef)
    {
        const unsigned char lo = lead == 0xe0 ? 0xa0 : 0x80;
        const unsigned char hi = lead == 0xed ? 0x9f : 0xbf;
        if (!continuation(1, lo, hi) || !continuation(2))
            return 0;
        if (lead == 0xef && p[1] == 0xbf && p[2] >= 0xbe)
            return 0;
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4)
    {
        const unsigned char lo = lead == 0xf0 ? 0x90 : 0x80;
        const unsigned char hi = lead == 0xf4 ? 0x8f : 0xbf;
        return continuation(1, lo, hi) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

std::string attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + value + "\"";
}

std::string testsuitesStartTag(const PluginTests::Summary& summary)
{
    const auto label = escapeXml(PluginTests::productLabel());
    return "<testsuites" + attribute("id", label) + attribute("name", label)
           + attribute("tests", std::to_string(summary.tests)) + attribute("failures", std::to_string(summary.failures))
           + attribute("time", PluginTests::formatSeconds(summary.elapsedMs)) + ">\n";
}

std::string testsuiteStartTag(int id, const std::string& escapedName, const PluginTests::Summary& summary)
{
    return "  <testsuite" + attribute("id", std::to_string(id)) + attribute("name", escapedName)
           + attribute("tests", std::to_string(summary.tests)) + attribute("failures", std::to_string(summary.failures))
           + attribute("time", PluginTests::formatSeconds(summary.elapsedMs)) + ">\n";
}

std::string testcaseStartTag(int id, const std::string& escapedClassName, const std::string& name,
                             std::int64_t elapsedMs)
{
    return "    <testcase" + attribute("id", std::to_string(id)) + attribute("classname", escapedClassName)
           + attribute("name", escapeXml(name)) + attribute("time", PluginTests::formatSeconds(elapsedMs)) + ">\n";
}

std::string failureElement(const char* message, const char* type, const std::string& text)
{
    return "      <failure" + attribute("message", message) + attribute("type", type) + ">" + escapeXml(text)
           + "</failure>\n";
}

std::string suiteName(const std::string& group)
{
    return escapeXml(PluginTests::productLabel() + " :: " + group);
}

void writeToStandardOutput(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Written as a whole (writeFileDurably): a reader never sees half a report and a failed write
// leaves the old file in place.
bool writeReportFile(const std::string& path, const std::string& document)
{
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    return writeFileDurably(target, document.data(), document.size()).wasOk();
}
} // namespace

std::string escapeXml(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size())
    {
        const unsigned char c = bytes[i];
        if (c >= 0x80)
        {
            if (const auto length = validUtf8Length(bytes + i, text.size() - i); length != 0)
            {
                out.append(text, i, length);
                i += length;
            }
            else
            {
                out += "\xef\xbf\xbd"; // U+FFFD REPLACEMENT CHARACTER
                ++i;
            }
            continue;
        }

        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t':
            case '\n':
            case '\r': out += static_cast<char>(c); break;
            default:
                if (c < 0x20)
                {
                    // U+2400 + c, the control picture of the character.
                    out += "\xe2\x90";
                    out += static_cast<char>(0x80 + c);
                }
                else
                {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out;
}

const std::string& PluginTests::productLabel()
{
    static const std::string label = std::string(JucePlugin_Name) + " v" + JucePlugin_VersionString;
    return label;
}

std::string PluginTests::threadLabel()
{
    const std::size_t hash = std::hash<std::thread::id>{}(std::this_thread::get_id());
    char digits[2 * sizeof(std::size_t) + 1]{};
    const auto end = std::to_chars(digits, digits + sizeof(digits) - 1, hash, 16).ptr;
    return "[thread=0x" + std::string(digits, end) + "]";
}

std::string PluginTests::testLabel(const std::string& group, const std::string& name)
{
    return group + " :: " + name;
}

std::string PluginTests::formatSeconds(std::int64_t milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

PluginTests::Summary PluginTests::summarise(const Results& resultSet)
{
    Summary summary;
    for (const auto& [group, tests] : resultSet)
    {
        for (const auto& [name, result] : tests)
        {
            ++summary.tests;
            summary.failures += result.passed ? 0 : 1;
            summary.elapsedMs += result.elapsedMs;
        }
    }
    return summary;
}

std::string PluginTests::junitDocument(const Results& resultSet)
{
    std::string xml = xmlDeclaration;
    xml += testsuitesStartTag(summarise(resultSet));

    int suiteId = 0;
    int caseId = 0;
    for (const auto& [group, tests] : resultSet)
    {
        const auto name = suiteName(group);
        xml += testsuiteStartTag(suiteId++, name, summarise({{group, tests}}));
        for (const auto& [testName, result] : tests)
        {
            xml += testcaseStartTag(caseId++, name, testName, result.elapsedMs);
            if (!result.passed)
                xml += failureElement("Test Failed", "ERROR", result.message);
            xml += "    </testcase>\n";
        }
        xml += "  </testsuite>\n";
    }
    xml += "</testsuites>\n";
    return xml;
}

std::string PluginTests::crashReportDocument(const std::string& group, const std::string& name)
{
    const Summary one{1, 1, 0};
    const auto suite = suiteName(group);
    std::string xml = xmlDeclaration;
    xml += testsuitesStartTag(one);
    xml += testsuiteStartTag(0, suite, one);
    xml += testcaseStartTag(0, suite, name, 0);
    xml += failureElement("Crash", "CRASH", "Crash while running " + testLabel(group, name));
    xml += "    </testcase>\n";
    xml += "  </testsuite>\n";
    xml += "</testsuites>\n";
    return xml;
}

void PluginTests::writeLogLine(PluginTestsLogContext& context, const std::string& line)
{
    std::lock_guard lock(context.logMutex);
    if (!context.logFilePath.empty())
    {
        // Opened and closed per line, so the file is complete after every line and the crash
        // handler can append to it.
        if (auto* file = std::fopen(context.logFilePath.c_str(), "ab"))
        {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fflush(file);
            std::fclose(file);
            return;
        }
    }
    writeToStandardOutput(line);
}

void PluginTests::testStarted(std::string group, std::string name, int)
{
    const auto thread = threadLabel();
    const auto label = testLabel(group, name);
    writeLogLine(*logContext, "TEST START   " + thread + " " + label + "\n");

    const std::string crashLine = "TEST CRASH   " + thread + " " + label + "\n";
    const std::string crashXml = logContext->junitPath[0] != '\0' ? crashReportDocument(group, name) : std::string();
    armCrashContext(crashLine.c_str(), crashXml.c_str());
}

void PluginTests::testFinished(std::string group, std::string name, int, bool passed, std::int64_t elapsedMs,
                               std::string message)
{
    std::lock_guard lock(mutex);
    results[group][name] = TestResult{passed, elapsedMs, std::move(message)};
    writeLogLine(*logContext, std::string("TEST ") + (passed ? "PASS    " : "FAIL    ") + threadLabel() + " "
                                  + testLabel(group, name) + " (" + formatSeconds(elapsedMs) + "s)\n");
}

void PluginTests::allTestsFinished()
{
    const auto summary = summarise(results);
    const auto document = junitDocument(results);

    if (junitPath.empty())
    {
        std::lock_guard lock(logContext->logMutex);
        writeToStandardOutput(document);
    }
    else if (writeReportFile(junitPath, document))
    {
        writeLogLine(*logContext, "TEST JUNIT   " + junitPath + "\n");
    }
    else
    {
        std::fprintf(stderr, "[PluginTests] Failed to write JUnit XML: %s\n", junitPath.c_str());
        std::lock_guard lock(logContext->logMutex);
        writeToStandardOutput(document);
    }

    writeLogLine(*logContext, "TEST SUMMARY tests=" + std::to_string(summary.tests)
                                  + " failures=" + std::to_string(summary.failures)
                                  + " time=" + formatSeconds(summary.elapsedMs) + "s\n");

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue(summary.failures > 0 ? 1 : 0);
}
