#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The product's code expects an initialised JUCE runtime (message manager, singletons).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
