/*
 * Checks the HTML, CSV and JSON reports that are written from a list of results and one profile.
 * The fixed parts of the reports are kept here as full texts, and most tests build results, render
 * them and compare whole sections, rows or key orders with what is expected. Three results recur:
 * a normal one that breaks its true-peak limit, a silent one without loudness values, and a
 * cancelled one with no measurements. The last test runs file names with broken UTF-8 and control
 * characters through all three formats. Measuring times depend on the local time zone, so their
 * expected text comes from the same formatter as the report's.
 */
#include "FileCheckFixtures.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_loudness/filecheck/LoudnessFileCheckFormat.h"

#include "support/HostileNames.h"

#include <gtest/gtest.h>

namespace
{
using FC = LoudnessFileCheck;
using Metric = FC::Metric;

using fixtures::inf;

// Everything up to the opening h2, which the escaped profile name follows directly. The comparison
// is exact, so a change to the style sheet or title has to be repeated here.
const char* const expectedHead =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>QEL File Check</title><style>body{font:16px system-ui,sans-serif;color:#202b35;background:#f5f7f8;margin:"
    "32px auto;padding:0 24px;max-width:1100px}h1{font-size:32px}h2{overflow-wrap:anywhere}section{background:white;"
    "padding:24px;margin:24px 0;border:1px solid #d6dde1;border-radius:8px}table{border-collapse:collapse;width:100%}"
    "td,th{text-align:left;padding:10px;border-bottom:1px solid #d6dde1}p{line-height:1.5;overflow-wrap:anywhere}"
    "small{color:#53616b}@media(max-width:600px){body{margin:16px auto;padding:0 12px}section{padding:12px}table{"
    "font-size:13px;table-layout:fixed}td,th{padding:8px 4px;overflow-wrap:anywhere}}.within{color:#17663a;"
    "background:#e2f3e8}.outside{color:#a8261b;background:#fce9e7}strong.within,strong.outside{padding:2px 8px;"
    "border-radius:4px}@media print{section{break-inside:avoid}body{margin:0}*{-webkit-print-color-adjust:exact;"
    "print-color-adjust:exact}}</style><h1>QEL File Check</h1><h2>";

// Follows the last section, or the profile note when there are no results, and closes the
// document.
const char* const expectedFooter =
    "<p><small>Whole-file RMS averages squared samples across all channels, including LFE and silence. Integrated "
    "uses BS.1770 K-weighting, gating (minimum 400 ms), and channel-layout weighting with LFE excluded; LRA follows "
    "EBU Tech 3342 and requires at least 3 seconds and measurable short-term loudness. LRA below 60 seconds is "
    "provisional and its limit is not evaluated. Peaks are maxima across all channels. Unavailable measurements and "
    "unselected limits are not evaluated. Limits use unrounded values. This report evaluates the selected audio "
    "limits only; it does not certify platform acceptance, noise floor, dialogue gating, encoding, or other delivery "
    "requirements. Results describe the file at measurement time.</small></p></html>";

// Eight file columns come first, then value, limit and status for each of the five metrics, then
// the profile note: 8 + 15 + 1 = 24. For metric m the value is in column 8 + 3m, the limit in 9 +
// 3m and the status in 10 + 3m, counted from 0; the index numbers in the CSV test rest on this.
const char* const expectedCsvHeader =
    "File,Profile,Result,Measured at,Duration (s),Sample rate (Hz),Channels,Channel layout,Integrated (LUFS),Limit,"
    "Status,Whole-file RMS (dBFS),Limit,Status,LRA (LU),Limit,Status,Sample peak (dBFS),Limit,Status,True peak "
    "(dBTP),Limit,Status,Profile note\r\n";

// The name holds angle brackets and an ampersand, and the note holds quotes and an apostrophe, so
// every report made with this profile also exercises its escaping. Only two metrics have limits,
// which leaves the others to show the text for no selected limit.
FC::Profile streamingProfile()
{
    FC::Profile profile;
    profile.id = "streaming";
    profile.name = "Streaming <R&D>";
    profile.note = "Loudness \"normalised\" by the platform's player.";
    profile.limits = {{Metric::Integrated, -15.0, -13.0}, {Metric::TruePeak, -inf, -1.0}};
    return profile;
}

FC::Result silentResult()
{
    // In a silent file the RMS and both peaks are minus infinity, while the integrated loudness
    // and LRA have no value at all. The reports have to keep these two cases apart.
    FC::Result result = fixtures::completeResult({FC::unavailable, -inf, FC::unavailable, -inf, -inf}, 1.0);
    result.file = juce::File("/media/mix/silence.wav");
    return result;
}

// Sets only what a cancelled scan is given here. Length, sample rate, channels, layout and values
// keep their defaults, which the reports must be able to print.
FC::Result cancelledResult()
{
    FC::Result result;
    result.file = juce::File("/media/mix/cancelled.flac");
    result.state = FC::ScanState::Cancelled;
    result.error = "Cancelled";
    // JUCE counts months from 0, so this is the first of March; the last argument makes it UTC
    // instead of local time.
    result.measuredAt = juce::Time(2026, 2, 1, 14, 5, 9, 42, false);
    return result;
}

// The cells of one CSV line, quotes removed (no cell of these tests holds a comma).
juce::StringArray cellsOf(const juce::String& line)
{
    juce::StringArray cells;
    // Commas inside quotes do not split a cell, but the tokens keep their quotes, which is why
    // each is unquoted afterwards. Doubled quotes within a cell stay doubled.
    cells.addTokens(line, ",", "\"");
    for (auto& cell : cells)
        cell = cell.unquoted();
    return cells;
}
} // namespace

TEST(LoudnessFileCheckReports, EscapingAndCsvCells)
{
    // An ampersand is escaped even where it already starts an entity, so &amp; becomes &amp;amp;
    // and a browser shows the text as it was. The ampersands brought in by the other replacements
    // must not be escaped again.
    EXPECT_EQ(FC::escapeHtml("R&D <mix> \"final\" 'v2' &amp;"),
              "R&amp;D &lt;mix&gt; &quot;final&quot; &#39;v2&#39; &amp;amp;");

    // Each cell is quoted and its inner quotes are doubled. A text that starts with =, +, -, @,
    // tab, carriage return or line feed also gets a leading apostrophe, since a spreadsheet could
    // otherwise run it as a formula. Only the first character counts: a limit text starting with >
    // stays as it is, although it contains = and minus signs.
    const struct
    {
        const char* text;
        const char* cell;
    } rows[] = {{"", "\"\""},
                {"plain", "\"plain\""},
                {"=SUM(A1)", "\"'=SUM(A1)\""},
                {"+1", "\"'+1\""},
                {"-rf", "\"'-rf\""},
                {"@cmd", "\"'@cmd\""},
                {"\tx", "\"'\tx\""},
                {"\rx", "\"'\rx\""},
                {"\nx", "\"'\nx\""},
                {">= -24.00, <= -22.00 LUFS", "\">= -24.00, <= -22.00 LUFS\""},
                {"say \"hi\"", "\"say \"\"hi\"\"\""},
                {"=\"x\"", "\"'=\"\"x\"\"\""}};
    for (const auto& row : rows)
        EXPECT_EQ(FC::csvCell(row.text), row.cell) << row.text;
}

TEST(LoudnessFileCheckReports, TimeAndNumberFormats)
{
    // Month 2 is March, because JUCE counts from 0, and the expected text therefore reads 03.
    const juce::Time time(2026, 2, 1, 14, 5, 9, 42, true); // local time
    const juce::String iso = fileCheckFormat::isoTime(time);
    EXPECT_TRUE(iso.startsWith("2026-03-01T14:05:09.042")) << iso;
    EXPECT_EQ(iso, time.toISO8601(true)) << "same text as JUCE's ISO form in the C locale";
    // Date, T and time with milliseconds fill 10 + 1 + 12 = 23 characters, so the zone starts at
    // index 23. It depends on the machine, hence the check of its form alone: Z, or a sign with
    // two digits, a colon and two digits.
    const juce::String offset = iso.substring(23);
    EXPECT_TRUE(offset == "Z"
                || (offset.length() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':'
                    && offset.removeCharacters("+-:").containsOnly("0123456789")))
        << offset;

    // The second argument is the number of decimals. Missing digits are filled with zeros, and a
    // negative value that rounds to zero keeps its sign.
    EXPECT_EQ(fileCheckFormat::fixed(1.0, 6), "1.000000");
    EXPECT_EQ(fileCheckFormat::fixed(2.0005, 3), "2.001");
    EXPECT_EQ(fileCheckFormat::fixed(-0.0001, 3), "-0.000");
}

TEST(LoudnessFileCheckReports, EmptyResultList)
{
    const FC::Profile profile = streamingProfile();
    // Without results the footer follows the profile note directly. Name and note are escaped,
    // while the fixed parts around them are not.
    EXPECT_EQ(FC::html({}, profile), juce::String(expectedHead)
                                         + "Streaming &lt;R&amp;D&gt;</h2><p>Loudness "
                                           "&quot;normalised&quot; by the platform&#39;s "
                                           "player.</p>"
                                         + expectedFooter);
    // The note belongs to the rows, so an empty list leaves the header alone, with its line end.
    EXPECT_EQ(FC::csv({}, profile), expectedCsvHeader);
    const juce::var json = FC::json({}, profile);
    // The second argument asks for a single line. Comparing the whole text also fixes the key
    // order and shows that files is an empty array rather than missing.
    EXPECT_EQ(
        juce::JSON::toString(json, true),
        R"({"profile": "streaming", "profileName": "Streaming <R&D>", "note": "Loudness \"normalised\" by the platform's player.", "files": []})");
}

TEST(LoudnessFileCheckReports, HtmlSections)
{
    const FC::Profile profile = streamingProfile();
    // The integrated -14 lies within -15 to -13, but the true peak of -0.8 exceeds -1, so one
    // table shows both verdicts and the file as a whole is outside.
    FC::Result result = fixtures::completeResult({-14.0, -17.5, 6.25, -1.5, -0.8}, 1.0);
    // Both the folder and the file name contain markup characters, because the section writes the
    // name as its heading and the full path below it.
    result.file = juce::File("/media/R&D <mix>/a&b <1>.wav");
    result.layout = "Stereo";
    const juce::String measured = fileCheckFormat::isoTime(result.measuredAt);

    const juce::String html = FC::html({result}, profile);
    // The class is set on the value and status cells of evaluated metrics only, and on the verdict
    // at the top. The three metrics without a limit still show their values, but in plain cells.
    // The signs in the limit text are escaped like any other text.
    const juce::String section =
        "<section><h2>a&amp;b &lt;1&gt;.wav</h2><p><strong class=\"outside\">Outside range</strong></p>"
        "<p>/media/R&amp;D &lt;mix&gt;/a&amp;b &lt;1&gt;.wav</p><p>1.000 seconds &middot; 48000 Hz &middot; 2 "
        "channel(s) (Stereo)<br><small>Measured "
        + measured
        + "</small></p>"
          "<table><tr><th>Metric</th><th>Value</th><th>Selected limit</th><th>Result</th></tr>"
          "<tr><td>Integrated</td><td class=\"within\">-14.00 LUFS</td><td>&gt;= -15.00, &lt;= -13.00 LUFS</td>"
          "<td class=\"within\">Within range</td></tr>"
          "<tr><td>Whole-file RMS</td><td>-17.50 dBFS</td><td>No limit selected</td><td>Not evaluated</td></tr>"
          "<tr><td>LRA</td><td>6.25 LU</td><td>No limit selected</td><td>Not evaluated</td></tr>"
          "<tr><td>Sample peak</td><td>-1.50 dBFS</td><td>No limit selected</td><td>Not evaluated</td></tr>"
          "<tr><td>True peak</td><td class=\"outside\">-0.80 dBTP</td><td>&lt;= -1.00 dBTP</td>"
          "<td class=\"outside\">Outside range</td></tr></table></section>";
    EXPECT_TRUE(html.contains(section)) << html;
    EXPECT_TRUE(html.startsWith(expectedHead));
    // Together with the head check this shows that nothing stands between the last section and the
    // footer.
    EXPECT_TRUE(html.endsWith(juce::String("</section>") + expectedFooter));
    EXPECT_FALSE(html.containsChar('\n'));

    // Silence and a cancelled result: "-inf" and "Unavailable" keep their units, nothing is
    // evaluated, so no class attribute appears at all; an empty layout adds no brackets.
    FC::Result cancelled = cancelledResult();
    // A default profile has no limits, so nothing in either file can be judged and the reports
    // show measurements only.
    const juce::String quiet = FC::html({silentResult(), cancelled}, FC::Profile{});
    EXPECT_TRUE(quiet.contains("<td>Whole-file RMS</td><td>-inf dBFS</td>"));
    EXPECT_TRUE(quiet.contains("<td>True peak</td><td>-inf dBTP</td>"));
    EXPECT_TRUE(quiet.contains("<td>Integrated</td><td>Unavailable LUFS</td>"));
    EXPECT_TRUE(quiet.contains("<strong>Cancelled</strong>"));
    // The cancelled result has no length, rate or channels, so the defaults print as zeros, and
    // the line break follows the channel count at once.
    EXPECT_TRUE(quiet.contains("0.000 seconds &middot; 0 Hz &middot; 0 channel(s)<br>"));
    EXPECT_FALSE(quiet.contains("class="));
    EXPECT_FALSE(quiet.contains("Within range") || quiet.contains("Outside range"));
}

TEST(LoudnessFileCheckReports, CsvRows)
{
    const FC::Profile profile = streamingProfile();
    FC::Result result = fixtures::completeResult({-14.0, -17.5, 6.25, -1.5, -0.8}, 1.0);
    const juce::String measured = fileCheckFormat::isoTime(result.measuredAt);
    // One row for each result, in the order given: the normal, the silent and the cancelled one.
    const juce::String text = FC::csv({result, silentResult(), cancelledResult()}, profile);
    ASSERT_TRUE(text.startsWith(expectedCsvHeader));
    // The line end is trimmed first so that it does not stick to the last cell.
    EXPECT_EQ(cellsOf(juce::String(expectedCsvHeader).trimEnd()).size(), 24);

    juce::StringArray lines;
    // Drops the header, then splits at every carriage return or line feed. Each CRLF pair
    // therefore leaves an empty token, which is removed. This works because no cell in this test
    // holds a line break.
    lines.addTokens(text.fromFirstOccurrenceOf("\r\n", false, false), "\r\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(text.endsWith("\r\n"));
    // Once the pairs are removed no single carriage return or line feed may be left, so every line
    // ends the same way.
    EXPECT_FALSE(text.replace("\r\n", "").containsAnyOf("\r\n"));

    // Texts are quoted and numbers are not. The integrated group reads Within range and the
    // true-peak group Outside range, and the latter decides the Result column. The quotes in the
    // note appear doubled.
    EXPECT_EQ(lines[0], "\"/media/mix/final.wav\",\"Streaming <R&D>\",\"Outside range\",\"" + measured
                            + "\",1.000000,48000,2,\"Stereo\",-14.00,\">= -15.00, <= -13.00 LUFS\",\"Within range\","
                              "-17.50,\"No limit selected\",\"Not evaluated\",6.25,\"No limit selected\",\"Not "
                              "evaluated\",-1.50,\"No limit selected\",\"Not evaluated\",-0.80,\"<= -1.00 dBTP\","
                              "\"Outside range\",\"Loudness \"\"normalised\"\" by the platform's player.\"");

    // Column 8 holds the integrated value and column 11 the RMS, so no value and minus infinity
    // are seen to differ.
    const juce::StringArray silent = cellsOf(lines[1]);
    EXPECT_EQ(silent[4], "1.000000");
    EXPECT_EQ(silent[8], "Unavailable");
    EXPECT_EQ(silent[11], "-inf");
    // Values are written without csvCell. As a quoted cell -inf would gain an apostrophe because
    // of its leading minus, and so would every negative level, turning numbers into text.
    EXPECT_TRUE(lines[1].contains(",-inf,\"No limit selected\"")) << "value texts are bare";

    const juce::StringArray cancelled = cellsOf(lines[2]);
    EXPECT_EQ(cancelled[2], "Cancelled");
    EXPECT_EQ(cancelled[4], "0.000000");
    EXPECT_EQ(cancelled[5], "0");
    EXPECT_EQ(cancelled[7], "");
    // The status of metric m is in column 10 + 3m, which runs from 10 for integrated to 22 for
    // true peak.
    for (int metric = 0; metric < FC::metricCount; ++metric)
        EXPECT_EQ(cancelled[10 + 3 * metric], "Not evaluated") << metric;
}

TEST(LoudnessFileCheckReports, JsonDocument)
{
    const FC::Profile profile = streamingProfile();
    const FC::Result loud = fixtures::completeResult({-14.0, -17.5, 6.25, -1.5, -0.8}, 1.0);
    const juce::var json = FC::json({loud, silentResult(), cancelledResult()}, profile);

    auto* root = json.getDynamicObject();
    ASSERT_NE(root, nullptr);
    // The keys are compared by position, not only by presence, because readers of the report see
    // them in this order. JUCE keeps properties in the order they were set.
    const juce::StringArray rootKeys{"profile", "profileName", "note", "files"};
    ASSERT_EQ(root->getProperties().size(), rootKeys.size());
    for (int i = 0; i < rootKeys.size(); ++i)
        EXPECT_EQ(root->getProperties().getName(i).toString(), rootKeys[i]);

    const juce::StringArray fileKeys{"file",       "complete", "result", "measuredAt",  "frames",
                                     "sampleRate", "channels", "layout", "measurements"};
    const juce::StringArray measurementKeys{"metric", "value", "display", "unit", "limit", "status"};
    const auto* files = json["files"].getArray();
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->size(), 3);
    // Every file has the same keys and all five measurements, whether it is normal, silent or
    // cancelled, so a reader of the JSON needs no special case for a missing entry.
    for (const juce::var& file : *files)
    {
        const auto& properties = file.getDynamicObject()->getProperties();
        ASSERT_EQ(properties.size(), fileKeys.size());
        for (int i = 0; i < fileKeys.size(); ++i)
            EXPECT_EQ(properties.getName(i).toString(), fileKeys[i]);
        const auto* measurements = file["measurements"].getArray();
        ASSERT_EQ(measurements->size(), FC::metricCount);
        for (const juce::var& measurement : *measurements)
            for (int i = 0; i < measurementKeys.size(); ++i)
                EXPECT_EQ(measurement.getDynamicObject()->getProperties().getName(i).toString(), measurementKeys[i]);
    }

    // A reference into the document, so json has to stay alive while it is used.
    const juce::var& first = (*files)[0];
    EXPECT_TRUE(first["complete"].isBool() && static_cast<bool>(first["complete"]));
    EXPECT_EQ(first["result"].toString(), "Outside range");
    // Frames are stored as a 64-bit integer, so a long file cannot overflow the count. One second
    // at 48000 Hz gives 48000.
    EXPECT_TRUE(first["frames"].isInt64());
    EXPECT_EQ(static_cast<juce::int64>(first["frames"]), 48000);
    EXPECT_EQ(static_cast<double>(first["sampleRate"]), 48000.0);
    EXPECT_EQ(static_cast<int>(first["channels"]), 2);
    // Measurements follow the enumerator order, so index 1 is the RMS and index 4 the true peak.
    // The metric entry holds the display name, not the key used in profile documents.
    const juce::var& rms = first["measurements"][1];
    EXPECT_EQ(rms["metric"].toString(), "Whole-file RMS");
    // The value stays a number at full precision, while display carries the two-decimal text of
    // the other reports.
    EXPECT_EQ(static_cast<double>(rms["value"]), -17.5);
    EXPECT_EQ(rms["display"].toString(), "-17.50");
    EXPECT_EQ(rms["unit"].toString(), "dBFS");
    EXPECT_EQ(rms["limit"].toString(), "No limit selected");
    EXPECT_EQ(first["measurements"][4]["status"].toString(), "Outside range");

    const juce::var& silentRms = (*files)[1]["measurements"][1];
    // JSON has no number for minus infinity, so the value is left void and is written as null. The
    // display text still tells silence from a missing measurement.
    EXPECT_TRUE(silentRms["value"].isVoid());
    EXPECT_EQ(silentRms["display"].toString(), "-inf");

    const juce::var& cancelled = (*files)[2];
    // The complete flag separates a cancelled scan from a finished one that was merely not
    // evaluated.
    EXPECT_FALSE(static_cast<bool>(cancelled["complete"]));
    EXPECT_EQ(cancelled["result"].toString(), "Cancelled");
    EXPECT_EQ(cancelled["layout"].toString(), "");

    // Serialised the way the checker writes it: null for minus infinity and NaN, and the text
    // parses back to the same key order.
    const juce::String text = juce::JSON::toString(json, false, 15);
    EXPECT_TRUE(text.contains("\"value\": null"));
    EXPECT_FALSE(text.containsIgnoreCase("inf\"") && text.contains("\"value\": -inf"));
    // The closing quote is part of the search text, so profile does not match the start of
    // profileName.
    EXPECT_LT(text.indexOf("\"profile\""), text.indexOf("\"profileName\""));
    EXPECT_LT(text.indexOf("\"measuredAt\""), text.indexOf("\"frames\""));
    juce::var parsed;
    ASSERT_TRUE(juce::JSON::parse(text, parsed).wasOk());
    // A finite value survives being written and parsed back unchanged.
    EXPECT_EQ(static_cast<double>(parsed["files"][0]["measurements"][0]["value"]), -14.0);
}

// Names with malformed UTF-8 and control characters: each report stays valid UTF-8 with every
// special escaped where it stands (JUCE's replace put the replacement beside the character after a
// malformed byte, leaving a live element in the HTML and an open quote in the CSV), JSON is strict
// (no "\a") and a malformed byte never cuts the rest of a name.
TEST(LoudnessFileCheckReports, HostileNamesAreRepairedThenEscaped)
{
    // The three UTF-8 bytes of U+FFFD, the character that takes the place of malformed bytes.
    const juce::String fffd = juce::String::fromUTF8("\xef\xbf\xbd");
    // The number of replacements depends on the bytes. A sequence cut short, such as e2 82 before
    // a quote, gives one. The bytes ff and fe can never start a character and give one each, and
    // the encoded surrogate ed a0 80 gives three. The characters after them must survive and be
    // escaped as usual. Well-formed control characters are not replaced: HTML and CSV keep them,
    // while JSON writes them as escapes.
    const struct
    {
        // Raw bytes, not necessarily valid UTF-8. Where a hexadecimal escape is followed by a
        // letter such as b, the literal is split, because the compiler would read that letter as
        // another digit of the escape.
        std::string name;
        const char* html; // the name as the HTML writes it (UTF-8)
        const char* csv;  // the path's CSV cell
        const char* json; // the path as the JSON text writes it
    } rows[] = {
        {"\xe7x<ab onfocus=alert(1) autofocus tabindex=1>.wav",
         "\xef\xbf\xbdx&lt;ab onfocus=alert(1) autofocus tabindex=1&gt;.wav",
         "\"/m/\xef\xbf\xbdx<ab onfocus=alert(1) autofocus tabindex=1>.wav\"",
         "\"/m/\\ufffdx<ab onfocus=alert(1) autofocus tabindex=1>.wav\""},
        {"\xe2\x82\",=2+3.wav", "\xef\xbf\xbd&quot;,=2+3.wav", "\"/m/\xef\xbf\xbd\"\",=2+3.wav\"",
         "\"/m/\\ufffd\\\",=2+3.wav\""},
        {"a\x07"
         "b.wav",
         "a\x07"
         "b.wav",
         "\"/m/a\x07"
         "b.wav\"",
         "\"/m/a\\u0007b.wav\""},
        {"a\xff\xfe rest.wav", "a\xef\xbf\xbd\xef\xbf\xbd rest.wav", "\"/m/a\xef\xbf\xbd\xef\xbf\xbd rest.wav\"",
         "\"/m/a\\ufffd\\ufffd rest.wav\""},
        {"surrogate\xed\xa0\x80.wav", "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.wav",
         "\"/m/surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.wav\"", "\"/m/surrogate\\ufffd\\ufffd\\ufffd.wav\""},
        {"line\nfeed.wav", "line\nfeed.wav", "\"/m/line\nfeed.wav\"", "\"/m/line\\nfeed.wav\""},
    };
    const FC::Profile profile = streamingProfile();
    for (const auto& row : rows)
    {
        ASSERT_TRUE(hostileNames::juceCopiesExactly(row.name)) << row.html;
        // Only the file name differs between rows. The rest is the cancelled result, whose own
        // texts need no escaping.
        FC::Result result = cancelledResult();
        result.file = juce::File("/m").getChildFile(hostileNames::rawString(row.name));
        const juce::String html = FC::html({result}, profile);
        const juce::String csv = FC::csv({result}, profile);
        const juce::String json = FC::jsonText({result}, profile);
        for (const auto* text : {&html, &csv, &json})
            EXPECT_TRUE(isValidUtf8Text(*text)) << row.html;
        EXPECT_TRUE(html.contains("<section><h2>" + juce::String::fromUTF8(row.html) + "</h2>")) << row.html;
        EXPECT_FALSE(html.contains("<ab")) << row.html;
        // The line end before the cell shows that the row starts with it, and the profile name
        // after it shows that its closing quote was recognised and nothing spilled into the next
        // column.
        EXPECT_TRUE(csv.contains("\r\n" + juce::String::fromUTF8(row.csv) + ",\"Streaming <R&D>\",")) << row.csv;
        EXPECT_TRUE(json.contains("\"file\": " + juce::String::fromUTF8(row.json) + ",")) << row.json;
        EXPECT_FALSE(json.contains("\\a")) << row.json;
        juce::var parsed;
        EXPECT_TRUE(juce::JSON::parse(json, parsed).wasOk()) << row.json;
    }
    // The byte e7 announces three bytes, but x does not continue it. Only e7 is replaced, and the
    // call to escapeHtml shows that it repairs text by itself, without a whole report around it.
    EXPECT_TRUE(FC::escapeHtml(hostileNames::rawString("\xe7x<")).startsWith(fffd));
}
