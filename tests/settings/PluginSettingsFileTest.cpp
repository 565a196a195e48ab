#include "SettingsTestHome.h"

#include "qel_common/settings/PluginSettingsFile.h"

#include "support/StateTexts.h"

#include <gtest/gtest.h>

namespace
{
juce::PropertiesFile::Options optionsIn(const ScopedTestHome& home)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "settings-file-test";
    options.filenameSuffix = "settings";
    options.folderName = home.getFolder().getFullPathName();
    options.millisecondsBeforeSaving = -1; // saved when asked, and when the set goes
    return options;
}

// Values of every kind a settings file of this system holds: plain and JSON text, text that
// JUCE's writer escapes (control characters among them, which it writes as references XML 1.0
// does not allow) and an XML value (the audio device setup).
juce::StringPairArray sampleValues()
{
    juce::StringPairArray values;
    values.set("plain", "value");
    values.set("json", R"({"presets": [{"name": "Mine", "user": true, "note": "a <b> & 'c'"}]})");
    values.set("control", "tab\there, bell" + juce::String::charToString(7) + ", line\nfeed, return\r");
    values.set("nonCharacter", "x" + juce::String::charToString(0xfffe));
    values.set("unicode", juce::String(juce::CharPointer_UTF8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5")));
    values.set("audioSetup",
               R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="hw:0"><MIDIINPUT name="x"/></DEVICESETUP>)");
    values.set("empty", "");
    return values;
}

// Files JUCE's property file wrote read here as JUCE read them, and files written here read in
// JUCE as they were written: every earlier version's settings stay readable, both ways.
TEST(PluginSettingsFile, ReadsAndWritesJucesPropertyFileForm)
{
    ScopedTestHome home;
    const auto options = optionsIn(home);
    const auto file = options.getDefaultFile();
    const auto values = sampleValues();
    {
        juce::PropertiesFile written(file, options);
        for (const auto& key : values.getAllKeys())
            written.setValue(key, values[key]);
        ASSERT_TRUE(written.save());
    }
    ASSERT_TRUE(file.loadFileAsString().contains("&#7;")) << "the toolkit writes a reference XML forbids";
    juce::StringPairArray juceRead;
    {
        juce::PropertiesFile reference(file, options);
        juceRead = reference.getAllProperties();
    }

    {
        PluginPropertiesFile ours(file, options);
        ASSERT_TRUE(ours.isValidFile()) << ours.getReadResult().getErrorMessage();
        EXPECT_EQ(ours.getAllProperties(), juceRead);
        EXPECT_EQ(ours.getValue("control"), values["control"]);
        EXPECT_FALSE(ours.needsToBeSaved()) << "reading changes nothing";

        // Text that begins as XML but is no whole document (JUCE's writer stored "<a/>" of it).
        ours.setValue("added", "<a/> after the root");
        EXPECT_TRUE(ours.needsToBeSaved());
        ASSERT_TRUE(ours.save());
        EXPECT_FALSE(ours.needsToBeSaved());
    }
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.contains("<DEVICESETUP")) << "an XML value is kept as an element, as JUCE kept it";
    EXPECT_TRUE(text.contains("val=\"&lt;a/&gt; after the root\"")) << "text that is no whole document stays text";

    juce::PropertiesFile reference(file, options);
    auto expected = juceRead;
    expected.set("added", "<a/> after the root");
    EXPECT_EQ(reference.getAllProperties(), expected);
    PluginPropertiesFile again(file, options);
    EXPECT_EQ(again.getAllProperties(), expected);
}

// A set changed and dropped is saved; a set without a file, or one whose options forbid saving,
// never writes.
TEST(PluginSettingsFile, SavesWhenItGoesAndNeverWithoutAFile)
{
    ScopedTestHome home;
    const auto options = optionsIn(home);
    {
        PluginPropertiesFile settings(options.getDefaultFile(), options);
        settings.setValue("key", 3);
    }
    EXPECT_EQ(PluginPropertiesFile(options.getDefaultFile(), options).getIntValue("key"), 3);

    PluginPropertiesFile inMemory(juce::File(), options);
    inMemory.setValue("key", 4);
    EXPECT_FALSE(inMemory.save());
    auto noSaving = options;
    noSaving.doNotSave = true;
    const auto other = home.getFolder().getChildFile("other.settings");
    {
        PluginPropertiesFile settings(other, noSaving);
        settings.setValue("key", 5);
        EXPECT_FALSE(settings.save());
    }
    EXPECT_FALSE(other.exists());
}

// What a settings file holds decides alone whether it reads: the parser's answer, nothing before
// it. A file that does not read leaves an empty set with the reason.
TEST(PluginSettingsFile, AFileThatDoesNotReadGivesAnEmptySetAndTheReason)
{
    ScopedTestHome home;
    const auto options = optionsIn(home);
    const auto file = options.getDefaultFile();
    const struct
    {
        const char* name;
        std::string text;
        const char* reason;
    } rows[] = {
        {"another root", "<SETTINGS><VALUE name=\"a\" val=\"1\"/></SETTINGS>", "not \"PROPERTIES\""},
        {"a value cut short", "<PROPERTIES><VALUE name=\"a\" val=\"1", "not an XML settings file"},
        {"the binary form", "PROP\xff\xff\xff\x7f", "not an XML settings file"},
        {"a bpm hidden behind \"&#x\"", "<PROPERTIES><VALUE name=\"a\" val=\"&#x\" x=\" b='1'/>\"/></PROPERTIES>",
         "not well-formed"},
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE(file.replaceWithData(row.text.data(), row.text.size())) << row.name;
        PluginPropertiesFile settings(file, options);
        EXPECT_FALSE(settings.isValidFile()) << row.name;
        EXPECT_TRUE(settings.getReadResult().getErrorMessage().contains(row.reason))
            << row.name << ": " << settings.getReadResult().getErrorMessage();
        EXPECT_EQ(settings.getAllProperties().size(), 0) << row.name;
    }
    ASSERT_TRUE(file.replaceWithText(""));
    EXPECT_TRUE(PluginPropertiesFile(file, options).isValidFile()) << "an empty file is an empty set";
}

// JUCE's standalone holder reads "audioSetup" with the toolkit's XML reader. It is given only
// what the toolkit's writer wrote of the element this system's parser read; a value that would
// reach that reader otherwise is removed, and the reader then returns at once.
TEST(PluginSettingsFile, TheToolkitReaderGetsOnlyTextItsWriterWrote)
{
    const juce::String device = R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="hw:0"/>)";
    const struct
    {
        const char* name;
        juce::String value;
        juce::String kept; // empty: removed
    } rows[] = {
        {"the device manager's setup", device, device},
        {"the same with a declaration and a comment", "<?xml version=\"1.0\"?><!-- x -->" + device, device},
        {"escaped text", R"(<A x="&lt;&amp;&#65;"/>)", R"(<A x="&lt;&amp;A"/>)"},
        // JUCE 7.0.5's reader loops for ever on an instruction followed by text inside an element
        // and recurses once per level.
        {"an instruction followed by text", "<a><?x?>b</a>", "<a>b</a>"},
        {"200,000 levels", juce::String(stateTexts::repeated("<a>", 200000)), {}},
        {"9 levels", juce::String(stateTexts::repeated("<a>", 9) + stateTexts::repeated("</a>", 9)), {}},
        {"a quote swallowed by \"&#x\"", R"(<a x="&#x" y="><?x?>b</a>"/>)", {}},
        {"a name outside ASCII", juce::String(juce::CharPointer_UTF8("<\xc3\xa9/>")), {}},
        {"beyond the size", "<a x=\"" + juce::String::repeatedString("y", maxToolkitXmlValueBytes) + "\"/>", {}},
        {"no XML", "ALSA", {}},
    };
    for (const auto& row : rows)
    {
        juce::PropertySet settings;
        settings.setValue("audioSetup", row.value);
        settings.setValue("other", "untouched");
        keepXmlValueForToolkitReader(settings, "audioSetup");
        EXPECT_EQ(settings.getValue("audioSetup"), row.kept) << row.name;
        EXPECT_EQ(settings.containsKey("audioSetup"), row.kept.isNotEmpty()) << row.name;
        EXPECT_EQ(settings.getXmlValue("audioSetup") != nullptr, row.kept.isNotEmpty()) << row.name;
        EXPECT_EQ(settings.getValue("other"), "untouched") << row.name;
    }
    juce::PropertySet without;
    keepXmlValueForToolkitReader(without, "audioSetup");
    EXPECT_FALSE(without.containsKey("audioSetup"));
}

std::string repeatedText(const std::string& piece, int count)
{
    return stateTexts::repeated(piece, count);
}

// A settings file of the given "VALUE" elements.
std::string settingsText(const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n";
}

std::string manyKeys(int count, const std::string& prefix)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<VALUE name=\"" + prefix + std::to_string(i) + "\" val=\"v\"/>";
    return text;
}

// Whatever the writer saves reads again with the same values; what it cannot save so is not
// saved, the file stays as it was, and the save counts as failed. The rows stand at each limit of the reader: values that
// JUCE's writer would store as elements past the element or attribute count, or with wrapped and
// indented attributes past the size, keys beyond the count, text past the size once escaped.
TEST(PluginSettingsFile, WhatTheWriterSavesReadsAgainAtEveryLimit)
{
    ScopedTestHome home;
    const auto options = optionsIn(home);
    const auto file = options.getDefaultFile();
    PluginSettingsFileLimits smallFile;
    smallFile.maxBytes = 8000;
    // Ten attributes of 70 characters, each wrapped onto a line indented by the tag's length.
    const auto wrapped = "<" + std::string(1000, 't') + [] {
        std::string attributes;
        for (int i = 0; i < 10; ++i)
            attributes += " a" + std::to_string(i) + "=\"" + std::string(70, 'v') + "\"";
        return attributes;
    }() + "/>";
    // 36 elements of 1,000 attributes: two such values hold more attributes than a file may.
    const auto attributes = [] {
        std::string element = "<e";
        for (int i = 0; i < 1000; ++i)
            element += " a" + std::to_string(i) + "=\"1\"";
        return "<r>" + repeatedText(element + "/>", 36) + "</r>";
    }();
    const struct
    {
        const char* name;
        std::string before; // the file's values before the save
        juce::StringPairArray added;
        PluginSettingsFileLimits limits;
        bool saved;
    } rows[] = {
        {"an XML value of 4,090 elements read as text, and the product's keys",
         "<VALUE name=\"x\" val=\"&lt;a&gt;" + repeatedText("&lt;b/&gt;", 4088) + "&lt;/a&gt;\"/>",
         [] {
             juce::StringPairArray keys;
             for (int i = 0; i < 23; ++i)
                 keys.set("product" + juce::String(i), "1");
             return keys;
         }(),
         {},
         true},
        {"two XML values of 36,000 attributes each",
         {},
         [&] {
             juce::StringPairArray values;
             values.set("one", juce::String(attributes));
             values.set("two", juce::String(attributes));
             return values;
         }(),
         {},
         true},
        {"an XML value whose wrapped attributes pass the size",
         {},
         [&] {
             juce::StringPairArray values;
             values.set("wrapped", juce::String(wrapped));
             return values;
         }(),
         smallFile,
         true},
        {"4,095 keys and the product's keys",
         manyKeys(4095, "k"),
         [] {
             juce::StringPairArray keys;
             keys.set("product", "1");
             return keys;
         }(),
         {},
         false},
        {"quotes past the size once escaped", "<VALUE name=\"k\" val=\"v\"/>",
         [] {
             juce::StringPairArray values;
             values.set("quotes", juce::String::repeatedString("\"", 1500));
             return values;
         }(),
         smallFile, false},
    };
    for (const auto& row : rows)
    {
        const auto before = settingsText(row.before);
        ASSERT_TRUE(file.replaceWithData(before.data(), before.size())) << row.name;
        PluginPropertiesFile settings(file, options, row.limits);
        ASSERT_TRUE(settings.isValidFile()) << row.name << ": " << settings.getReadResult().getErrorMessage();
        for (const auto& key : row.added.getAllKeys())
            settings.setValue(key, row.added[key]);
        static_cast<void>(takeUnsavedSettingsFiles());
        EXPECT_EQ(settings.save(), row.saved) << row.name;
        // A set the file cannot hold is a failed save: the command that ends now exits non-zero.
        EXPECT_EQ(takeUnsavedSettingsFiles().contains(file.getFullPathName()), !row.saved) << row.name;
        if (row.saved)
        {
            juce::StringPairArray again;
            const auto read = readSettingsFile(file, row.limits, again);
            EXPECT_TRUE(read.wasOk()) << row.name << ": " << read.getErrorMessage();
            EXPECT_EQ(again, settings.getAllProperties()) << row.name;
        }
        else
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE(file.loadFileAsData(kept)) << row.name;
            EXPECT_EQ(kept.toString().toStdString(), before) << row.name << ": the file stays as it was";
        }
    }
}

// A file is read only when what the product saves of it reads again: a value of quotes, which
// the toolkit's writer escapes into six bytes each, is refused once written again it would pass
// the size; within the size it is read, and saved so that it reads again.
TEST(PluginSettingsFile, AFileWhoseValuesGrowPastTheSizeWhenWrittenIsRefused)
{
    ScopedTestHome home;
    const auto options = optionsIn(home);
    const auto file = options.getDefaultFile();
    const auto text = settingsText("<VALUE name=\"quotes\" val='" + std::string(20000, '"') + "'/>");
    ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));

    PluginSettingsFileLimits limits;
    limits.maxBytes = 100000;
    PluginPropertiesFile refused(file, options, limits);
    EXPECT_FALSE(refused.isValidFile());
    EXPECT_TRUE(refused.getReadResult().getErrorMessage().contains("written again"))
        << refused.getReadResult().getErrorMessage();

    limits.maxBytes = 200000;
    {
        PluginPropertiesFile read(file, options, limits);
        ASSERT_TRUE(read.isValidFile()) << read.getReadResult().getErrorMessage();
        ASSERT_TRUE(read.save());
    }
    juce::StringPairArray again;
    ASSERT_TRUE(readSettingsFile(file, limits, again).wasOk());
    EXPECT_EQ(again["quotes"], juce::String::repeatedString("\"", 20000));
}

// The size the writer judges is the size it writes, to the byte.
TEST(PluginSettingsFile, TheWriterFillsTheFileToTheLimitExactly)
{
    ScopedTestHome home;
    const auto options = optionsIn(home);
    const auto file = options.getDefaultFile();
    juce::StringPairArray values;
    values.set("device", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="hw:0" audioDeviceRate="48000.0">)"
                         R"(<MIDIINPUT name="x"/>text &amp; more</DEVICESETUP>)");
    values.set("json", juce::String::repeatedString("{\"a\": \"<\\u00e9>\"}", 200));
    values.set("text", "tab\there\r\n" + juce::String(juce::CharPointer_UTF8("\xc3\xa9")));
    {
        PluginPropertiesFile unlimited(file, options);
        unlimited.getAllProperties() = values;
        ASSERT_TRUE(unlimited.save());
    }
    const auto size = file.getSize();
    juce::XmlElement document("PROPERTIES");

    PluginSettingsFileLimits limits;
    limits.maxBytes = size;
    EXPECT_TRUE(buildSettingsDocument(values, limits, document).wasOk());
    EXPECT_EQ(document.getNumChildElements(), 3);
    limits.maxBytes = size - 1;
    EXPECT_TRUE(buildSettingsDocument(values, limits, document).failed());
    EXPECT_EQ(document.getNumChildElements(), 0);
    EXPECT_TRUE(checkSettingsValuesFit(values, limits).getErrorMessage().contains("larger than"));
}
} // namespace
