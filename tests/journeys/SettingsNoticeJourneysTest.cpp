// A user whose settings file was damaged between two sessions (a missing quote, a stray byte, a
// file cut in half, a stored list that no longer parses) opens the editor: the product starts from
// the defaults and keeps the file aside, and the editor says so once, in the box where its other
// notices appear, naming the copy; no other editor of the process says it again, however many
// instances read the file and however often an editor is opened.
#include "journeys/JourneySupport.h"

#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "settings/SettingsTestHome.h"

namespace
{
using namespace journeys;

// The settings boxes showing on the desktop.
std::vector<juce::AlertWindow*> settingsBoxes()
{
    std::vector<juce::AlertWindow*> boxes;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
            box != nullptr && box->isShowing() && box->getName() == PluginSettingsNotices::title)
            boxes.push_back(box);
    return boxes;
}

// The global settings file as the product writes it at the end of a first session in which the
// user changed a setting (a session that changed nothing writes nothing).
juce::MemoryBlock productSettingsFile(const ScopedTestHome& home)
{
    {
        LoudnessAudioProcessor first(QEL_PRODUCT_IDENTIFIER);
        first.getEngine().exportPattern = "%filename%-journey";
    }
    juce::MemoryBlock bytes;
    home.settingsFile().loadFileAsData(bytes);
    return bytes;
}

// Opens the editor, waits for the settings box and returns its text; closes the box.
juce::String noticeShownBy(DisplayRig& rig, const juce::String& picture)
{
    rig.openEditor();
    if (!DisplayRig::pumpUntil([] { return !settingsBoxes().empty(); }, 10000))
        return {};
    DisplayRig::pump(200);
    const auto boxes = settingsBoxes();
    EXPECT_EQ(boxes.size(), 1u) << "one box";
    auto* box = boxes.front();
    DisplayRig::writeScreenshot(box->createComponentSnapshot(box->getLocalBounds()), picture);
    // The box's accessible description is its title and its text.
    const auto titled = juce::String(PluginSettingsNotices::title) + ". ";
    EXPECT_TRUE(box->getDescription().startsWith(titled)) << box->getDescription();
    const auto text = box->getDescription().fromFirstOccurrenceOf(titled, false, false);
    box->triggerButtonClick("OK");
    EXPECT_TRUE(DisplayRig::pumpUntil([] { return settingsBoxes().empty(); }, 5000)) << "one click closes the box";
    return text;
}

// An editor that has polled long enough to have shown any notice waiting (its timer slows down
// only after 50 polls) shows no settings box.
void expectNoNoticeFrom(DisplayRig& rig)
{
    rig.openEditor();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return rig.getEditor()->isPollingIdle(); }, 10000));
    EXPECT_TRUE(settingsBoxes().empty()) << settingsBoxes().front()->getDescription();
}

TEST(Journey, AnUnreadableSettingsFileIsToldOnceOnTheScreenNamingItsCopy)
{
    const struct
    {
        const char* name;
        std::function<juce::MemoryBlock(const juce::MemoryBlock&)> damage;
    } rows[] = {
        {"a missing quote",
         [](const juce::MemoryBlock& file) {
             const auto text = file.toString();
             const auto at = text.indexOf("val=\"") + 4;
             const auto damaged = text.substring(0, at) + text.substring(at + 1);
             return juce::MemoryBlock(damaged.toRawUTF8(), damaged.getNumBytesAsUTF8());
         }},
        {"a stray byte",
         [](const juce::MemoryBlock& file) {
             juce::MemoryBlock damaged(file);
             damaged[damaged.getSize() / 2] = static_cast<char>(0xff);
             return damaged;
         }},
        {"a file cut in half",
         [](const juce::MemoryBlock& file) { return juce::MemoryBlock(file.getData(), file.getSize() / 2); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ScopedTestHome home;
        const auto damaged = row.damage(productSettingsFile(home));
        ASSERT_TRUE(home.settingsFile().replaceWithData(damaged.getData(), damaged.getSize()));
        PluginSettingsNotices::reset();

        // Two instances in the process, as two plug-ins in one session: the first to start finds
        // the damage and moves the file aside, the second finds no file.
        DisplayRig rig;
        DisplayRig second;
        const auto backup = home.settingsFile().getSiblingFile("QEL Prismeter.global.settings.bak");
        juce::MemoryBlock kept;
        ASSERT_TRUE(backup.loadFileAsData(kept));
        EXPECT_EQ(kept, damaged) << "kept byte for byte";

        EXPECT_EQ(
            noticeShownBy(rig, juce::String("journey-settings-notice-") + juce::String(row.name).replace(" ", "-")),
            "The global settings file could not be read, so the defaults are in use; the damaged file was kept "
            "as "
                + backup.getFullPathName() + ".");

        rig.closeEditor();
        expectNoNoticeFrom(rig);
        expectNoNoticeFrom(second);
    }
}

// A file that reads but holds a stored list that no longer parses: every instance finds the same
// damage; one copy is kept and one notice shown.
TEST(Journey, AListThatNoLongerParsesIsToldOnceForEveryInstance)
{
    const ScopedTestHome home;
    productSettingsFile(home);
    juce::XmlElement document("PROPERTIES");
    auto* value = document.createNewChildElement("VALUE");
    value->setAttribute("name", "presets");
    value->setAttribute("val", R"({"presets": [{"name": "Precious", "user": true}, )");
    ASSERT_TRUE(document.writeTo(home.settingsFile(), {}));
    const auto written = home.settingsFile().loadFileAsString();
    PluginSettingsNotices::reset();

    DisplayRig rig;
    DisplayRig second;
    const auto copies = home.settingsFile().getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.bak*");
    ASSERT_EQ(copies.size(), 1) << "one copy, whichever instance made it";
    EXPECT_EQ(copies[0].loadFileAsString(), written);

    EXPECT_EQ(noticeShownBy(second, "journey-settings-notice-list"),
              LoudnessGlobals::damagedListsText(juce::StringArray("presets"), copies[0]));
    second.closeEditor();
    expectNoNoticeFrom(second);
    expectNoNoticeFrom(rig);
}
} // namespace
