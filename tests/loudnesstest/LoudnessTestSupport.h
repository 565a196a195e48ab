#pragma once

#include "qel_common/tests/PluginTestExpect.h"
#include "qel_loudness/tests/LoudnessTest.h"

#include <gtest/gtest.h>

// Runs with the fixture folder as the working directory, where the cases find "test/...".
class InFixtureFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE(juce::File(QEL_FIXTURE_DIR).setAsCurrentWorkingDirectory());
    }
    void TearDown() override { previous.setAsCurrentWorkingDirectory(); }

private:
    juce::File previous;
};

// Runs a case body and returns "" when it passed, else the failure text it left (or the
// exception's own text).
template <typename Body>
std::string failureOf(Body&& body)
{
    pluginTestFailureText.clear();
    try
    {
        body();
        return {};
    }
    catch (const std::exception& e)
    {
        std::string text = pluginTestFailureText.empty() ? std::string(e.what()) : pluginTestFailureText;
        pluginTestFailureText.clear();
        return text;
    }
}
