#pragma once

#include "qel_common/tests/PluginTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

// A fresh folder under the system temporary folder, removed with everything in it.
class ScopedTempFolder
{
public:
    ScopedTempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("qel-harness-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScopedTempFolder() { folder.deleteRecursively(); }

    std::string path(const char* name) const { return folder.getChildFile(name).getFullPathName().toStdString(); }
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

inline std::string readText(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str())).loadFileAsString().toStdString();
}

// Writes the text as it is (juce::File::replaceWithText would turn line feeds into CR LF).
inline void writeText(const std::string& path, const std::string& text)
{
    juce::File(juce::String::fromUTF8(path.c_str()))
        .replaceWithText(juce::String::fromUTF8(text.c_str()), false, false, "\n");
}

inline PluginTestOptions runnerOptions(int threadCount, const std::string& junitPath = {},
                                       const std::string& filter = {}, bool autoClose = false)
{
    PluginTestOptions options;
    options.threadCount = threadCount;
    options.junitPath = junitPath;
    options.logPath = junitPath.empty() ? std::string() : junitPath + ".log";
    options.testNameFilter = filter;
    options.autoClose = autoClose;
    return options;
}

// A runner whose application quit is only counted; it checks that the runner mutex is free when
// the quit is requested (the quit must never be asked for while the mutex is held). Another
// worker may hold the mutex for a moment as it finds the queue empty, so the check asks another
// thread to take it: that thread gets it once such a worker lets go, and never while the caller
// holds it, because the caller waits here. The probe is kept until the runner goes, so a caller
// found holding the mutex is not blocked by the probe's end.
class RecordingRunner : public PluginTests
{
public:
    using PluginTests::PluginTests;
    ~RecordingRunner() override { stopJobs(); }

    std::atomic<int> quitRequests{0};
    std::atomic<bool> quitRequestedWithMutexHeld{false};

protected:
    void requestApplicationQuit() override
    {
        mutexProbe = std::async(std::launch::async, [this] { std::lock_guard lock(mutex); });
        if (mutexProbe.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            quitRequestedWithMutexHeld = true;
        ++quitRequests;
    }

private:
    std::future<void> mutexProbe;
};

// Polls until the condition holds or about ten seconds have passed.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}
