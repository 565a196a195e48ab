#include "fuzz/support/FuzzTarget.h"
#include "support/HostileNames.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include <algorithm>
#include <cstring>

// The input is a list of file names separated by zero bytes, each with ".wav" appended: every
// file the check takes has an extension, and JUCE's own character walk over a name that ends in a
// cut sequence would step past the string before any report code runs. Names JUCE cannot hold or
// walk as bytes become code points (hostileNames::juceWalksConsistently says why): the product
// never makes a string of them (process arguments and folder listings are checked first). A file
// is made only of a name that is well-formed UTF-8, or else of its code points: the product makes
// no juce::File of any other (dropped and chosen paths are refused by name first), and JUCE's path
// walk reads stray continuation bytes as "." and "/" and runs past the string. The names go into
// complete and failed results, through the three writers: each report must be valid UTF-8, and
// every escaped text must hold none of the characters its format escapes.
namespace
{
using FC = LoudnessFileCheck;

bool wellFormed(const juce::String& text)
{
    return isWellFormedUtf8(text.toRawUTF8(), std::strlen(text.toRawUTF8()));
}

// Every backslash of the JSON text starts one of the escapes JSON has (a name's own backslash is
// written "\\", which a plain search for "\a" would take for a bell).
bool onlyJsonEscapes(const juce::String& json)
{
    const auto* text = json.toRawUTF8();
    for (std::size_t i = 0; text[i] != 0; ++i)
        if (text[i] == '\\')
        {
            if (text[i + 1] == 0 || std::strchr("\"\\/bfnrtu", text[i + 1]) == nullptr)
                return false;
            ++i;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using qelFuzz::check;
    FC::Profile profile;
    profile.id = "fuzz";
    profile.name = "Profile";
    profile.limits = {{FC::Metric::Integrated, -24.0, -22.0}};
    std::vector<FC::Result> results;
    for (const auto& piece : qelFuzz::piecesOf(data, size, 8))
    {
        // A name never holds a folder separator.
        auto bytes = piece + ".wav";
        std::replace(bytes.begin(), bytes.end(), '/', '_');
        const auto asCodePoints = hostileNames::asCodePoints(piece).replaceCharacter('/', '_') + ".wav";
        const auto name = hostileNames::juceWalksConsistently(bytes) ? hostileNames::rawString(bytes) : asCodePoints;
        FC::Result result;
        result.file = juce::File("/media").getChildFile(isWellFormedUtf8(bytes.data(), bytes.size()) ? name
                                                                                                     : asCodePoints);
        result.state = results.size() % 2 == 0 ? FC::ScanState::Complete : FC::ScanState::Failed;
        result.error = name;
        result.layout = name;
        result.sampleRate = 48000.0;
        result.channels = 2;
        result.frames = 48000;
        result.values = {-23.0, -20.0, 5.0, -1.0, -0.5};
        results.push_back(result);

        const auto html = FC::escapeHtml(name);
        check(wellFormed(html) && !html.containsAnyOf("<>\"'"));
        const auto cell = FC::csvCell(name);
        check(wellFormed(cell) && cell.length() >= 2 && cell.startsWithChar('"') && cell.endsWithChar('"'));
        check(!cell.substring(1, cell.length() - 1).replace("\"\"", "").containsChar('"'));
    }
    check(wellFormed(FC::html(results, profile)));
    check(wellFormed(FC::csv(results, profile)));
    const auto json = FC::jsonText(results, profile);
    check(wellFormed(json) && onlyJsonEscapes(json));
    juce::var parsed;
    check(juce::JSON::parse(json, parsed).wasOk());
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    Inputs made;
    made.seeds = {{"plain", "final mix"}, {"several", std::string("a\0b\0c", 5)}};
    int index = 0;
    for (const auto& name : hostileNames::names())
        made.regressions.push_back({"name-" + std::to_string(index++), name.bytes});
    return made;
}
