/*
 * Checks which look-and-feel manager an engine draws with and when its theme parameters reach that
 * manager. The choice falls at construction: a registered process manager is used on the message
 * thread, otherwise the engine has one of its own. After that, undoable theme changes recolour at
 * once on the message thread, changes from other threads wait for applyDeferredWork, and changes
 * flagged not undoable show up at the next preparation. The change counter of a look-and-feel
 * tells how often it was recoloured.
 */
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using F = PluginParamFloat;
using B = PluginParamBool;

TEST(LoudnessLookAndFeel, theEngineDrawsWithItsOwnManagerOrTheProcessOne)
{
    {
        Loudness engine;
        auto* own = engine.getLookAndFeelManager();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(LoudnessInterfaceManager::getLookAndFeelManagerOf(&engine), own);
        // The theme is there before any preparation.
        EXPECT_EQ(own->getBaseColour(1),
                  juce::Colour((juce::uint8) engine.getFloat(F::normalR), (juce::uint8) engine.getFloat(F::normalG),
                               (juce::uint8) engine.getFloat(F::normalB)));
    }
    // Declared outside the engine scopes, so that it outlives the engines drawing with it.
    PluginLookAndFeelManager application;
    setProcessLookAndFeelManager(&application);
    {
        Loudness engine;
        EXPECT_EQ(engine.getLookAndFeelManager(), &application);
        EXPECT_EQ(LoudnessInterfaceManager::getLookAndFeelManagerOf(&engine), &application);
        // Building the engine also puts its theme into the shared manager; base colour 3 follows
        // the output parameters.
        EXPECT_EQ(application.getBaseColour(3).getRed(), (juce::uint8) engine.getFloat(F::outputR));
    }
    {
        // An engine built on a worker (a built-in test case) leaves the application's windows alone.
        application.getLookAndFeel(0).setColour(juce::Label::textColourId, juce::Colours::red);
        std::unique_ptr<Loudness> worker;
        // The join makes sure that construction has finished before worker is read. The red label
        // colour set above is a marker that must survive both building and destroying this engine.
        std::thread([&worker] { worker = std::make_unique<Loudness>(); }).join();
        EXPECT_NE(worker->getLookAndFeelManager(), &application);
        worker.reset();
        EXPECT_EQ(application.getLookAndFeel(0).findColour(juce::Label::textColourId), juce::Colours::red);
    }
    // Unregister before application goes out of scope, or the process registration would be left
    // pointing at a destroyed manager.
    clearProcessLookAndFeelManager(&application);
    Loudness later;
    EXPECT_NE(later.getLookAndFeelManager(), &application) << "registration is read at construction";
}

TEST(LoudnessLookAndFeel, themeParametersRecolourBeforeOtherReactions)
{
    Loudness engine;
    auto& manager = *engine.getLookAndFeelManager();
    auto& laf = manager.getLookAndFeel(0);
    // step is the expected rise of the change counter. The value column counts for the float rows
    // alone, since the bool rows toggle the current setting.
    struct Case
    {
        const char* name;
        bool isFloat;
        int index;
        float value;
        bool noUndo;
        int step;
    };
    const Case cases[] = {
        {"sourceR", true, F::sourceR, 10.0f, false, 1},
        {"outputB", true, F::outputB, 20.0f, false, 1},
        {"a float outside the theme", true, F::sourceR - 1, 0.3f, false, 0},
        {"flagged not undoable", true, F::sourceG, 30.0f, true, 0},
        {"preferDark", false, B::preferDark, 1.0f, false, 1},
        {"another bool", false, B::preferDark - 1, 1.0f, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Read afresh for each row, because the rows share one engine and its counter keeps
        // rising.
        const int before = laf.getChangeCounter();
        if (c.isFloat)
            engine.setFloat(c.index, c.value, c.noUndo);
        else
            engine.setBool(c.index, !engine.getBool(c.index), c.noUndo); // a real change either way
        EXPECT_EQ(laf.getChangeCounter(), before + c.step);
    }
    EXPECT_EQ(manager.getBaseColour(0).getRed(), 10);
    EXPECT_NE(manager.getBaseColour(0).getGreen(), 30) << "a not-undoable change gets no reaction";
}

TEST(LoudnessLookAndFeel, changesFromOtherThreadsWaitForTheMessageThread)
{
    Loudness engine;
    auto& manager = *engine.getLookAndFeelManager();
    const int before = manager.getLookAndFeel(1).getChangeCounter();
    std::thread automation([&] {
        engine.setFloat(F::normalR, 3.0f, false);
        engine.setBool(B::preferDark, !engine.getBool(B::preferDark), false);
    });
    automation.join();
    EXPECT_EQ(manager.getLookAndFeel(1).getChangeCounter(), before) << "nothing recoloured off the message thread";
    EXPECT_TRUE(engine.hasDeferredWork());
    // Runs on the test's own thread, which stands for the message thread here. Both waiting
    // changes are handled in one pass, so the counter rises by 1 and not by 2.
    engine.applyDeferredWork();
    EXPECT_EQ(manager.getLookAndFeel(1).getChangeCounter(), before + 1) << "one recolouring for both changes";
    EXPECT_EQ(manager.getBaseColour(1).getRed(), 3);
}

TEST(LoudnessLookAndFeel, rePreparationUpdatesTheThemeFromTheParameters)
{
    Loudness engine;
    auto& manager = *engine.getLookAndFeelManager();
    engine.prepare(512, 2, 2, 48000.0);
    // The parameter takes the value 77 but the theme keeps its old green until the second prepare
    // reads the parameters again.
    engine.setFloat(F::targetG, 77.0f, true); // no reaction
    EXPECT_NE(manager.getBaseColour(2).getGreen(), 77);
    engine.prepare(512, 2, 2, 44100.0);
    EXPECT_EQ(manager.getBaseColour(2).getGreen(), 77);
}
} // namespace
