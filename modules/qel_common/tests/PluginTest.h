#pragma once

#include "qel_common/params/PluginParamIndices.h"

#include <functional>

class PluginTests;
struct UpdateFeedResult;
namespace juce
{
class String;
}

// The framework's own built-in test cases. Each body takes no arguments, builds everything it
// tests on its own stack and fails only by throwing std::runtime_error through expectCondition,
// whose text is the failed expectation's message ("expected ..."). The queue functions run on
// the message thread, the bodies on the runner's workers (the SQLite test on the queuing thread).
struct PluginTest
{
    // [message thread] The framework's registration, in this order: SQLite, parameters,
    // processor state, DSP utilities, update feed.
    static void queueCommonTests(PluginTests* tests);

    // "SQLite test" :: "SQLite", run at once on the calling thread and never filtered.
    static void queueSQLiteTests(PluginTests* tests);
    // "QEL Common" :: "Common parameter reset exclusions", "Common registered parameter reset coverage".
    static void queueParameterTests(PluginTests* tests);
    // "QEL Common" :: "Common audio processor state".
    static void queueAudioProcessorStateTests(PluginTests* tests);
    // "QEL Common" :: "Common running statistics", "Common plugin window pool", "Common ramp crossfade".
    static void queueDSPTests(PluginTests* tests);
    // "QEL Common" :: "Common update feed parsing".
    static void queueUpdateTests(PluginTests* tests);

    static void runSqliteTest();
    static void runUpdateFeedTest();
    static void runParameterResetExclusionsTest();
    static void runParameterResetCoverageTest();
    static void runProcessorStateTest();
    static void runRunningStatisticsTest();
    static void runWindowPoolTest();
    static void runRampCrossfadeTest();

    // The update-feed checks against any parser; runUpdateFeedTest passes parseUpdateFeed.
    using UpdateFeedParser = std::function<UpdateFeedResult(const juce::String&)>;
    static void runUpdateFeedChecks(const UpdateFeedParser& parse);
    // The download address written into the inline feed.
    static const char* const updateFeedDownloadAddress;
};

// The skip hook of the reset-exclusions test: keeps float 50 ("sourceR") alone.
bool isResetExcludedForTest(PluginHostParamKind kind, int index);
