/*
 * Turns a batch of results and one profile into HTML, CSV or JSON reports, and hands finished text
 * to an atomic file write. The three writers walk the results and, inside each, allMetrics, taking
 * verdicts from evaluate and wording from the shared text functions, so the formats agree. Text
 * from files and profiles is repaired to valid UTF-8 and then escaped as each format needs.
 * jsonText builds on json and corrects one escape that the JUCE writer produces outside the JSON
 * standard.
 */
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_loudness/filecheck/LoudnessFileCheckFormat.h"

#include <cmath>
#include <string>

namespace
{
using Metric = LoudnessFileCheck::Metric;
using Status = LoudnessFileCheck::Status;

// Ends inside an open h2: html() has to follow it with the profile name and the closing tag.
const char* const htmlHead =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width\"><title>QEL File Check</title><style>"
    "body{font:16px system-ui,sans-serif;color:#202b35;background:#f5f7f8;margin:32px "
    "auto;padding:0 24px;max-width:1100px}h1{font-size:32px}h2{overflow-wrap:anywhere}section{background:white;"
    "padding:24px;margin:24px 0;border:1px solid #d6dde1;border-radius:8px}table{border-collapse:collapse;width:"
    "100%}td,th{text-align:left;padding:10px;border-bottom:1px solid #d6dde1}p{line-height:1.5;overflow-wrap:"
    "anywhere}small{color:#53616b}@media(max-width:600px){body{margin:16px auto;padding:0 12px}section{padding:"
    "12px}table{font-size:13px;table-layout:fixed}td,th{padding:8px 4px;overflow-wrap:anywhere}}.within{color:#"
    "17663a;background:#e2f3e8}.outside{color:#a8261b;background:#fce9e7}strong.within,strong.outside{padding:2px "
    "8px;border-radius:4px}@media print{section{break-inside:avoid}body{margin:0}*{-webkit-print-color-adjust:"
    "exact;print-color-adjust:exact}}"
    "</style><h1>QEL File Check</h1><h2>";

// Closes the document and is appended after the last section, so a report without results is
// complete too.
const char* const htmlFooter =
    "<p><small>Whole-file RMS averages squared samples across all channels, including LFE and silence. Integrated "
    "uses BS.1770 K-weighting, gating (minimum 400 ms), and channel-layout weighting with LFE excluded; LRA follows "
    "EBU Tech 3342 and requires at least 3 seconds and measurable short-term loudness. LRA below 60 seconds is "
    "provisional and its limit is not evaluated. Peaks are maxima across all channels. Unavailable measurements and "
    "unselected limits are not evaluated. Limits use unrounded values. This report evaluates the selected audio "
    "limits only; it does not certify platform acceptance, noise floor, dialogue gating, encoding, or other "
    "delivery requirements. Results describe the file at measurement time.</small></p></html>";

// The text starts with a space because it is put straight after a tag name, as in "<td" followed
// by the attribute. The class names have to match the .within and .outside rules in htmlHead; a
// status that was not evaluated leaves the tag plain.
const char* classAttribute(Status status)
{
    switch (status)
    {
        case Status::WithinRange: return " class=\"within\"";
        case Status::OutsideRange: return " class=\"outside\"";
        case Status::NotEvaluated: break;
    }
    return "";
}

std::string utf8Bytes(const juce::String& text)
{
    return text.toStdString();
}

// The bytes are valid UTF-8 (made from repaired texts).
juce::String fromUtf8Bytes(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

// JUCE's general double text with no fixed decimals: whole rates print as integers (48000).
juce::String sampleRateText(double sampleRate)
{
    return juce::String(sampleRate, 0);
}
} // namespace

juce::String LoudnessFileCheck::escapeHtml(const juce::String& text)
{
    // One pass, so an entity added is never escaped again. In valid UTF-8 an ASCII byte is always
    // a character of its own, so escaping bytes is escaping code points.
    const auto valid = utf8Bytes(repairedUtf8(text));
    std::string escaped;
    // The 32 spare bytes hold a few entities without a second allocation; a text with more of them
    // just grows the string.
    escaped.reserve(valid.size() + 32);
    for (const char byte : valid)
        switch (byte)
        {
            // The text <a&b> becomes &lt;a&amp;b&gt;. Both kinds of quote are replaced too, so the
            // result also fits inside an attribute value.
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += byte;
        }
    return fromUtf8Bytes(escaped);
}

juce::String LoudnessFileCheck::csvCell(const juce::String& text)
{
    // The cell is quoted whatever it contains, so commas and line breaks in a path or note stay
    // within one column.
    const auto valid = utf8Bytes(repairedUtf8(text));
    if (valid.empty())
        return "\"\"";
    // A leading formula character would make a spreadsheet evaluate the cell (CSV injection).
    const char first = valid[0];
    const bool neutralise = first == '=' || first == '+' || first == '-' || first == '@' || first == '\t'
                            || first == '\r' || first == '\n';
    // The apostrophe goes inside the quotes, where a spreadsheet takes it as a text marker: =A1
    // becomes "'=A1".
    std::string cell = neutralise ? "\"'" : "\"";
    for (const char byte : valid)
    {
        // A quote is written twice, as CSV requires inside a quoted cell: a"b becomes "a""b".
        if (byte == '"')
            cell += byte;
        cell += byte;
    }
    return fromUtf8Bytes(cell + "\"");
}

juce::String LoudnessFileCheck::html(const std::vector<Result>& results, const Profile& profile)
{
    juce::String page;
    // A size estimate of 4 KB for the frame and 2 KB per file, to avoid repeated copying as the
    // page grows; a longer page still fits.
    page.preallocateBytes(4096 + results.size() * 2048);
    page << htmlHead << escapeHtml(profile.name) << "</h2><p>" << escapeHtml(profile.note) << "</p>";

    for (const Result& result : results)
    {
        // The colour comes from summarize and the words from resultText. For an incomplete file
        // these are no class and the error text, so an error appears without a colour.
        page << "<section><h2>" << escapeHtml(result.file.getFileName()) << "</h2><p><strong"
             << classAttribute(result.summarize(profile)) << ">" << escapeHtml(resultText(result, profile))
             << "</strong></p><p>" << escapeHtml(result.file.getFullPathName()) << "</p>";

        page << "<p>" << fileCheckFormat::fixed(result.durationSeconds(), 3) << " seconds &middot; "
             << sampleRateText(result.sampleRate) << " Hz &middot; " << juce::String(result.channels) << " channel(s)";
        if (result.layout.isNotEmpty())
            page << " (" << escapeHtml(result.layout) << ")";
        page << "<br><small>Measured " << escapeHtml(fileCheckFormat::isoTime(result.measuredAt)) << "</small></p>";

        page << "<table><tr><th>Metric</th><th>Value</th><th>Selected limit</th><th>Result</th></tr>";
        // The status is computed once per row and colours both the value and the result cell.
        // Metric names, units and status names are fixed texts of this class and go in unescaped,
        // while the limit text holds < and > signs and must be escaped.
        for (const Metric metric : allMetrics)
        {
            const Status status = result.evaluate(profile, metric);
            page << "<tr><td>" << metricName(metric) << "</td><td" << classAttribute(status) << ">"
                 << valueText(result.value(metric)) << " " << metricUnit(metric) << "</td><td>"
                 << escapeHtml(limitText(profile, metric)) << "</td><td" << classAttribute(status) << ">"
                 << statusName(status) << "</td></tr>";
        }
        page << "</table></section>";
    }

    page << htmlFooter;
    return page;
}

bool LoudnessFileCheck::writeReportFile(const juce::File& file, const juce::String& report)
{
    // The length is in bytes, not characters, and leaves out the terminating zero, so the file
    // ends with the report's last character.
    return writeFileAtomically(file, report.toRawUTF8(), report.getNumBytesAsUTF8());
}

juce::String LoudnessFileCheck::csv(const std::vector<Result>& results, const Profile& profile)
{
    // Eight fixed columns come first, then three per metric and the note at the end. The row loop
    // below writes its cells in the same order, so a column has to be added in both places.
    juce::String text = "File,Profile,Result,Measured at,Duration (s),Sample rate (Hz),Channels,Channel layout";
    for (const Metric metric : allMetrics)
        text << "," << metricName(metric) << " (" << metricUnit(metric) << "),Limit,Status";
    text << ",Profile note\r\n";

    for (const Result& result : results)
    {
        text << csvCell(result.file.getFullPathName()) << "," << csvCell(profile.name) << ","
             << csvCell(resultText(result, profile)) << "," << csvCell(fileCheckFormat::isoTime(result.measuredAt))
             << "," << fileCheckFormat::fixed(result.durationSeconds(), 6) << "," << sampleRateText(result.sampleRate)
             << "," << juce::String(result.channels) << "," << csvCell(result.layout);
        // Measured values bypass csvCell on purpose: its guard against a leading minus would turn
        // -14.00 into text, and the column could not be used as numbers.
        for (const Metric metric : allMetrics)
            text << "," << valueText(result.value(metric)) << "," << csvCell(limitText(profile, metric)) << ","
                 << csvCell(statusName(result.evaluate(profile, metric)));
        text << "," << csvCell(profile.note) << "\r\n";
    }
    return text;
}

juce::var LoudnessFileCheck::json(const std::vector<Result>& results, const Profile& profile)
{
    // The object is reference counted and root takes hold of it at once. The raw pointer is just
    // for setting properties and is valid as long as root is; file and measurement objects below
    // follow the same pattern.
    auto* document = new juce::DynamicObject();
    juce::var root(document);
    document->setProperty("profile", repairedUtf8(profile.id));
    document->setProperty("profileName", repairedUtf8(profile.name));
    document->setProperty("note", repairedUtf8(profile.note));

    juce::Array<juce::var> files;
    for (const Result& result : results)
    {
        auto* file = new juce::DynamicObject();
        juce::var fileVar(file);
        file->setProperty("file", repairedUtf8(result.file.getFullPathName()));
        // Tells a reader how to take "result": it is a verdict when this is true and the scan's
        // error text when it is false.
        file->setProperty("complete", result.state == ScanState::Complete);
        file->setProperty("result", repairedUtf8(resultText(result, profile)));
        file->setProperty("measuredAt", fileCheckFormat::isoTime(result.measuredAt));
        // A 32-bit integer would run out at 2147483648 frames, about 12.4 hours at 48 kHz.
        file->setProperty("frames", static_cast<juce::int64>(result.frames));
        file->setProperty("sampleRate", result.sampleRate);
        file->setProperty("channels", static_cast<int>(result.channels));
        file->setProperty("layout", repairedUtf8(result.layout));

        juce::Array<juce::var> measurements;
        for (const Metric metric : allMetrics)
        {
            auto* measurement = new juce::DynamicObject();
            juce::var measurementVar(measurement);
            const double value = result.value(metric);
            measurement->setProperty("metric", metricName(metric));
            // Minus infinity and NaN have no JSON number: void serialises as null.
            measurement->setProperty("value", std::isfinite(value) ? juce::var(value) : juce::var());
            // The rounded text accompanies the number because the two can differ: -14.004 is
            // displayed as -14.00 but is below a minimum of -14.
            measurement->setProperty("display", valueText(value));
            measurement->setProperty("unit", metricUnit(metric));
            measurement->setProperty("limit", repairedUtf8(limitText(profile, metric)));
            measurement->setProperty("status", statusName(result.evaluate(profile, metric)));
            measurements.add(measurementVar);
        }
        // The var takes a copy of the array, so it is attached after the last measurement is in
        // it; the files array is handled alike.
        file->setProperty("measurements", measurements);
        files.add(fileVar);
    }
    document->setProperty("files", files);
    return root;
}

juce::String LoudnessFileCheck::jsonText(const std::vector<Result>& results, const Profile& profile)
{
    // The arguments ask for a layout over several lines and up to 15 decimal places.
    const auto written = utf8Bytes(juce::JSON::toString(json(results, profile), false, 15));
    // Every backslash of the writer's output starts an escape inside a string (the strings are
    // valid UTF-8 by now, where a backslash byte is always the character): only "\a" is no JSON
    // escape.
    std::string text;
    text.reserve(written.size() + 64);
    for (std::size_t i = 0; i < written.size(); ++i)
    {
        // An escape is consumed as a pair, so that its second character is not read as the start
        // of another. The path C:\audio is written as C:\\audio: the two backslashes go out
        // together and the a after them stays a plain letter.
        if (written[i] == '\\' && i + 1 < written.size())
        {
            // Code point 7 is the character that the writer shortens to \a; the other pairs are
            // copied unchanged.
            text += written[i + 1] == 'a' ? std::string("\\u0007") : written.substr(i, 2);
            // Skips the pair's second byte; the loop's own increment moves past the first.
            ++i;
            continue;
        }
        text += written[i];
    }
    return fromUtf8Bytes(text);
}
