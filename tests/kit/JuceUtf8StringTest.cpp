#include "qel_common/base/PluginUtf8.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

// UTF-8 becomes a juce::String only well-formed (JUCE is patched at build time): every maximal
// malformed part becomes U+FFFD. JUCE sized the copy by decoding and copied the raw bytes, so an
// overlong zero (C0 80) or a lone continuation byte wrote past the string; names reach it from the
// working directory, HOME, TMPDIR and QEL_TEMP_RUN as well as from files and arguments. The long
// tail after each form makes a copy past the end large enough for the address checker to see.
namespace
{
const std::string fffd = "\xef\xbf\xbd";
const std::string tail(300, '0');

std::string times(int n, const std::string& text)
{
    std::string result;
    for (int i = 0; i < n; ++i)
        result += text;
    return result;
}

struct Form
{
    const char* what;
    std::string bytes; // between "a" and "b"
    std::string repaired;
};

std::vector<Form> forms()
{
    return {
        {"overlong zero", "\xc0\x80", times(2, fffd)},
        {"overlong letter", "\xc1\x81", times(2, fffd)},
        {"overlong three-byte zero", "\xe0\x80\x80", times(3, fffd)},
        {"overlong four-byte zero", "\xf0\x80\x80\x80", times(4, fffd)},
        {"surrogate half", "\xed\xa0\x80", times(3, fffd)},
        {"paired surrogates", "\xed\xa0\xbd\xed\xb2\xa9", times(6, fffd)},
        {"above U+10FFFF", "\xf4\x90\x80\x80", times(4, fffd)},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", times(5, fffd)},
        {"bytes that are never UTF-8", "\xfe\xff", times(2, fffd)},
        {"lone continuation bytes", "\x80\xbf", times(2, fffd)},
        {"two-byte sequence cut", "\xc3", fffd},
        {"three-byte sequence cut", "\xe2\x82", fffd},
        {"four-byte sequence cut", "\xf0\x9f\x8e", fffd},
        {"well-formed text of several scripts",
         "m\xc3\xbc"
         "de \xe9\x9f\xb3 \xf0\x9f\x8e\xb5",
         "m\xc3\xbc"
         "de \xe9\x9f\xb3 \xf0\x9f\x8e\xb5"},
    };
}

// Every way JUCE makes a string of UTF-8 bytes.
struct Route
{
    const char* what;
    std::function<juce::String(const std::string&)> make;
};

std::vector<Route> routes()
{
    return {
        {"zero-terminated", [](const std::string& s) { return juce::String(juce::CharPointer_UTF8(s.c_str())); }},
        {"with a character limit",
         [](const std::string& s) { return juce::String(juce::CharPointer_UTF8(s.c_str()), s.size() + 10); }},
        {"from a start and an end",
         [](const std::string& s) {
             return juce::String(juce::CharPointer_UTF8(s.data()), juce::CharPointer_UTF8(s.data() + s.size()));
         }},
        {"fromUTF8 without a size", [](const std::string& s) { return juce::String::fromUTF8(s.c_str()); }},
        {"fromUTF8 with a size",
         [](const std::string& s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); }},
        {"a std::string", [](const std::string& s) { return juce::String(s); }},
        {"a StringRef", [](const std::string& s) { return juce::String(juce::StringRef(s.c_str())); }},
        {"appended", [](const std::string& s) { return juce::String("x") + s.c_str(); }},
        {"streamed",
         [](const std::string& s) {
             juce::String text("x");
             text << s.c_str();
             return text;
         }},
        {"a file path",
         [](const std::string& s) { return juce::File(juce::CharPointer_UTF8(s.c_str())).getFullPathName(); }},
    };
}

// What the route adds in front of the bytes.
std::string prefixOf(const Route& route)
{
    const std::string what = route.what;
    return what == "appended" || what == "streamed" ? "x" : "";
}

bool wellFormed(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return isWellFormedUtf8(raw, std::strlen(raw)) && std::strlen(raw) == text.getNumBytesAsUTF8();
}

TEST(JuceUtf8Strings, EveryMalformedFormBecomesReplacementCharacters)
{
    for (const auto& form : forms())
        for (const auto& route : routes())
        {
            SCOPED_TRACE(std::string(form.what) + ", " + route.what);
            const bool path = std::string(route.what) == "a file path";
            const std::string start = path ? "/a" : "a";
            for (const auto& end : {std::string("b") + tail, std::string()})
            {
                const auto made = route.make(start + form.bytes + end);
                EXPECT_TRUE(wellFormed(made));
                EXPECT_EQ(made.toStdString(), prefixOf(route) + start + form.repaired + end);
                // The string's own walks agree with its bytes: characters counted, then copied.
                EXPECT_EQ(juce::String(made.getCharPointer()).toStdString(), made.toStdString());
                EXPECT_EQ(made.substring(1).toStdString(), made.toStdString().substr(1));
            }
        }
    // Text data that is no UTF-8 at all is read as Windows-1252; what is taken as UTF-8 is repaired.
    for (const auto& form : forms())
    {
        const std::string bytes = "a" + form.bytes + "b" + tail;
        EXPECT_TRUE(wellFormed(juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size()))))
            << form.what;
    }
}

TEST(JuceUtf8Strings, ACharacterLimitCountsAReplacementAsOneCharacter)
{
    const std::string bytes = "a\xc0\x80"
                              "b";
    EXPECT_EQ(juce::String(juce::CharPointer_UTF8(bytes.c_str()), 2).toStdString(), "a" + fffd);
    EXPECT_EQ(juce::String(juce::CharPointer_UTF8(bytes.c_str()), 4).toStdString(), "a" + fffd + fffd + "b");
    // A zero byte ends the text, also inside a given length.
    const std::string zero("a\0b", 3);
    EXPECT_EQ(juce::String::fromUTF8(zero.data(), 3).toStdString(), "a");
}

// The routes the environment takes: the working directory, HOME and TMPDIR.
TEST(JuceUtf8Strings, NamesFromTheEnvironmentAreWellFormed)
{
    const auto base = testsupport::uniqueTempFolder("utf8-names");
    ASSERT_TRUE(base.createDirectory());
    // A folder name holds at most 255 bytes.
    const std::string zeros(200, '0');
    const std::string hostile = base.getFullPathName().toStdString() + "/d\xc0\x80" + zeros;
    ASSERT_EQ(::mkdir(hostile.c_str(), 0700), 0);
    const auto expected = base.getFullPathName().toStdString() + "/d" + fffd + fffd + zeros;

    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_EQ(::chdir(hostile.c_str()), 0);
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const auto relative = juce::File::getCurrentWorkingDirectory().getChildFile("x.preset").getFullPathName();
    ASSERT_TRUE(previous.setAsCurrentWorkingDirectory());
    EXPECT_EQ(cwd.toStdString(), expected);
    EXPECT_EQ(relative.toStdString(), expected + "/x.preset");

    for (const char* variable : {"HOME", "TMPDIR"})
    {
        SCOPED_TRACE(variable);
        const char* before = std::getenv(variable);
        const std::string kept = before != nullptr ? before : "";
        ::setenv(variable, hostile.c_str(), 1);
        const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
        const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
        const auto value = juce::SystemStats::getEnvironmentVariable(variable, {});
        if (before != nullptr)
            ::setenv(variable, kept.c_str(), 1);
        else
            ::unsetenv(variable);
        EXPECT_EQ((std::string(variable) == "HOME" ? home : temp).toStdString(), expected);
        EXPECT_EQ(value.toStdString(), expected);
    }
    std::filesystem::remove_all(base.getFullPathName().toStdString());
}
} // namespace
