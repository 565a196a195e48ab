#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessFileCheckWindow.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/StandaloneProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// With QEL_EDITOR_CHECKS_TEST_RUN=1 this process runs as a "--test" run. It also runs as the
// standalone application does, so that JUCE installs its X error handlers (a bare X server
// without a window manager lacks atoms that windows read). Set before anything reads the
// (cached) run mode.
const char* const plainArguments[] = {"editor_display_checks", nullptr};
const char* const testRunArguments[] = {"editor_display_checks", "--test", nullptr};
const bool argumentsRecorded = [] {
    const char* flag = std::getenv("QEL_EDITOR_CHECKS_TEST_RUN");
    const bool testRun = flag != nullptr && std::string(flag) == "1";
    return testRun ? testsupport::runAsStandaloneProcess(2, testRunArguments)
                   : testsupport::runAsStandaloneProcess(1, plainArguments);
}();

void dispatchMessages(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

struct OnDesktop : ::testing::Test
{
    OnDesktop()
    {
        editor.reset(dynamic_cast<LoudnessAudioProcessorEditor*>(processor.createEditor()));
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        dispatchMessages();
    }
    ~OnDesktop() override
    {
        editor.reset();
        dispatchMessages();
    }

    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
};

TEST_F(OnDesktop, ResizingRemembersTheSizeExceptInMiniModeAndTestRuns)
{
    ASSERT_NE(editor->getPeer(), nullptr);
    const bool testRun = isTestMode();
    editor->setSize(1100, 650);
    dispatchMessages();
    EXPECT_EQ(processor.width, testRun ? 1024 : 1100);
    EXPECT_EQ(processor.height, testRun ? 576 : 650);

    processor.getEngine().setBool(PluginParamBool::miniMode, true, true);
    dispatchMessages();
    editor->setSize(1200, 700);
    dispatchMessages();
    EXPECT_EQ(processor.width, testRun ? 1024 : 1100) << "mini mode keeps the stored size";
    EXPECT_EQ(processor.height, testRun ? 576 : 650);
}

// The file check opens from the main GUI: one window, made on first use with the engine's look
// and feel, shown in front; closing only hides it, the next opening shows the same window with its
// list, and the window goes when the editor closes.
TEST_F(OnDesktop, FileCheckOpensOneWindowThatClosingHides)
{
    ASSERT_NE(editor->getMainGui(), nullptr);
    auto& gui = editor->getMainGui()->getStandard();
    EXPECT_EQ(gui.getFileCheckWindow(), nullptr) << "nothing is made before it is asked for";

    gui.showFileCheck({});
    dispatchMessages();
    auto* window = gui.getFileCheckWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isShowing());
    EXPECT_EQ(window->getName(), "QEL File Check");
    auto* manager = processor.getEngine().getLookAndFeelManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(&window->getLookAndFeel(), &manager->getLookAndFeel(PluginLookAndFeelManager::normalKey));
    EXPECT_TRUE(window->getDialog().getResults().empty()) << "an empty list only shows the window";

    window->closeButtonPressed();
    dispatchMessages();
    EXPECT_FALSE(window->isVisible());
    gui.showFileCheck({});
    dispatchMessages();
    EXPECT_EQ(gui.getFileCheckWindow(), window) << "the same window again";
    EXPECT_TRUE(window->isShowing());

    juce::Component::SafePointer<juce::Component> alive(window);
    editor.reset();
    dispatchMessages();
    EXPECT_EQ(alive.getComponent(), nullptr) << "the window closes with the editor";
}
} // namespace
