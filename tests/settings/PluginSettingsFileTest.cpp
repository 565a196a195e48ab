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
} // namespace
