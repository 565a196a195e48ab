// Two programs on one user's global settings: the host tool with the plug-in's editor open,
// untouched, and another instance beside it that saves a preset. Closing the host must not take
// the preset away.
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "settings/SettingsTestHome.h"

#include <gtest/gtest.h>

namespace
{
namespace Storage = LoudnessPresetStorage;

#if defined(QEL_HOST_TOOL) && defined(QEL_HOST_BUNDLE)
// Reads the process's output up to and including the first line that starts with `prefix`;
// false when the process ends first.
bool readUntilLine(juce::ChildProcess& process, const juce::String& prefix, juce::String& said)
{
    juce::String line;
    char c = 0;
    while (process.readProcessOutput(&c, 1) == 1)
    {
        said << juce::String::charToString(c);
        if (c != '\n')
        {
            line << juce::String::charToString(c);
            continue;
        }
        if (line.startsWith(prefix))
            return true;
        line.clear();
    }
    return false;
}
#endif

TEST(SharedSettingsJourney, APresetSavedBesideTheHostsOpenEditorSurvivesTheHostClosing)
{
#if defined(QEL_HOST_TOOL) && defined(QEL_HOST_BUNDLE)
    ScopedTestHome home;
    // Line-buffered, so that the listing arrives while the tool runs. The plug-in has read the
    // global settings once it is listed; then its editor stays open for a few seconds.
    juce::ChildProcess host;
    ASSERT_TRUE(host.start(
        juce::StringArray{"stdbuf", "-oL", QEL_HOST_TOOL, QEL_HOST_BUNDLE, "--list", "--editor-seconds", "8"},
        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    juce::String said;
    ASSERT_TRUE(readUntilLine(host, "parameters: ", said)) << said;

    {
        Loudness beside;
        ASSERT_TRUE(Storage::saveUserEntry(beside, PresetType::preset, "Beside").wasOk());
    }
    ASSERT_TRUE(host.isRunning()) << "the host closed before the preset was saved: the journey proves nothing";
    said << host.readAllProcessOutput();
    ASSERT_EQ(host.getExitCode(), 0u) << said;
    EXPECT_TRUE(said.contains("result: ok")) << said;

    Loudness next;
    EXPECT_GE(Storage::rowOfName(next, PresetType::preset, "Beside"), 0) << "the host's close took the preset away";
    PluginUiScale().reset();
#else
    GTEST_SKIP() << "built without the host tool";
#endif
}
} // namespace
