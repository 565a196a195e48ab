#include "SettingsTestHome.h"

#include "qel_common/settings/PluginGlobals.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
struct ProductGlobals : PluginGlobals
{
    void loadGlobals(juce::PropertiesFile& s) override
    {
        ++loads;
        scaleSeenAtLoad = getUiScale().getScaleText();
        value = s.getValue("productKey", "default");
    }
    void saveGlobals(juce::PropertiesFile& s) override { s.setValue("productKey", value); }
    void resetGlobals() override { value = "default", ++resets; }

    int loads = 0, resets = 0;
    juce::String scaleSeenAtLoad, value;
};

struct PluginGlobalsTest : ::testing::Test
{
    ~PluginGlobalsTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

TEST_F(PluginGlobalsTest, FileLivesInConfigUnderTheProductName)
{
    ProductGlobals g;
    g.initialise();
    ASSERT_NE(g.getSettings(), nullptr);
    EXPECT_EQ(g.getSettings()->getFile(), home.settingsFile());
    EXPECT_FALSE(home.settingsFile().exists()) << "opening alone writes nothing";
    EXPECT_EQ(g.loads, 1);
    EXPECT_EQ(g.value, "default");

    EXPECT_TRUE(g.save());
    EXPECT_TRUE(home.settingsFile().existsAsFile());
    const auto xml = juce::parseXML(home.settingsFile());
    ASSERT_NE(xml, nullptr) << "JUCE's property file in XML form";
    EXPECT_TRUE(xml->hasTagName("PROPERTIES"));
}

TEST_F(PluginGlobalsTest, RoundTripLoadsTheScaleBeforeTheProductHook)
{
    {
        ProductGlobals g;
        g.initialise();
        g.getUiScale().setScaleText("120%");
        g.value = "mine";
        EXPECT_TRUE(g.reopen());
    }
    PluginUiScale().reset();

    ProductGlobals g;
    g.initialise();
    EXPECT_EQ(g.scaleSeenAtLoad, "120%");
    EXPECT_EQ(g.value, "mine");

    // No temporary files are left next to the settings file after saving.
    EXPECT_EQ(home.settingsFile().getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 1);
}

// A save writes a new file and renames it over the old one; it never truncates the old file in
// place (a crash mid-save would lose everything). A hard link to the old file keeps seeing the
// old content afterwards.
TEST_F(PluginGlobalsTest, SavingReplacesTheFileAtomically)
{
    ProductGlobals g;
    g.initialise();
    g.value = "first";
    ASSERT_TRUE(g.save());
    const auto link = home.getFolder().getChildFile("old-settings");
    ASSERT_EQ(::link(home.settingsFile().getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    g.value = "second";
    ASSERT_TRUE(g.save());
    EXPECT_TRUE(link.loadFileAsString().contains("first"));
    EXPECT_TRUE(home.settingsFile().loadFileAsString().contains("second"));
}

TEST_F(PluginGlobalsTest, ResetWithoutFileResetsButWritesNothing)
{
    ProductGlobals g;
    PluginUiScale().setScaleText("80%");
    EXPECT_FALSE(g.resetSettings());
    EXPECT_EQ(g.resets, 1);
    EXPECT_EQ(PluginUiScale().getScaleText(), "100%");
    EXPECT_FALSE(home.settingsFile().exists());

    g.initialise();
    g.value = "x";
    EXPECT_TRUE(g.resetSettings());
    EXPECT_EQ(g.getSettings()->getValue("productKey"), "default");
}

TEST_F(PluginGlobalsTest, DamagedFileIsKeptAsideAndDefaultsAreUsed)
{
    const juce::String damaged = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"presets\" val=\"{&quot;presets&quot;: [";
    home.settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(home.settingsFile().replaceWithText(damaged));

    {
        ProductGlobals g;
        g.initialise();
        EXPECT_TRUE(g.wasSettingsFileDamaged());
        EXPECT_EQ(g.value, "default");
        EXPECT_EQ(g.loads, 1);
        const auto backup = g.getDamagedFileBackup();
        EXPECT_EQ(backup.getFileName(), "QEL Prismeter.global.settings.bak");
        EXPECT_EQ(backup.loadFileAsString(), damaged) << "the damaged file is kept byte for byte";
        g.value = "new";
        EXPECT_TRUE(g.reopen());
    }
    EXPECT_EQ(home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak").loadFileAsString(), damaged);

    // A second damaged file does not overwrite the first backup.
    ASSERT_TRUE(home.settingsFile().replaceWithText("garbage"));
    ProductGlobals g;
    g.initialise();
    EXPECT_TRUE(g.wasSettingsFileDamaged());
    EXPECT_NE(g.getDamagedFileBackup().getFileName(), "QEL Prismeter.global.settings.bak");
    EXPECT_EQ(g.getDamagedFileBackup().loadFileAsString(), "garbage");
    EXPECT_EQ(home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak").loadFileAsString(), damaged);
}

TEST_F(PluginGlobalsTest, DamagedFileThatCannotBeMovedIsNeverOverwritten)
{
    const auto config = home.settingsFile().getParentDirectory();
    config.createDirectory();
    ASSERT_TRUE(home.settingsFile().replaceWithText("not xml at all"));
    // A read-only folder: the file can be neither renamed nor replaced.
    ASSERT_TRUE(config.setReadOnly(true));
    if (config.getChildFile("probe").create().wasOk())
    {
        config.setReadOnly(false);
        GTEST_SKIP() << "file permissions are not enforced for this user";
    }

    {
        ProductGlobals g;
        g.initialise();
        EXPECT_TRUE(g.wasSettingsFileDamaged());
        ASSERT_NE(g.getSettings(), nullptr);
        g.value = "changed";
        EXPECT_FALSE(g.save());
        EXPECT_FALSE(g.reopen());
    }
    config.setReadOnly(false);
    EXPECT_EQ(home.settingsFile().loadFileAsString(), "not xml at all");
}
} // namespace
