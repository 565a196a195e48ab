#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// ctest runs the tests of one executable as parallel processes; each gets a HOME of its own so
// that files the product keeps under ~/.config never race between them.
class ScopedPrivateHome
{
public:
    ScopedPrivateHome()
    {
        const char* base = std::getenv("HOME");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/run-XXXXXX";
        juce::File(juce::String(pattern)).getParentDirectory().createDirectory();
        if (::mkdtemp(pattern.data()) != nullptr)
        {
            folder = juce::File(juce::String(pattern));
            ::setenv("HOME", pattern.c_str(), 1);
        }
    }

    ~ScopedPrivateHome()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

private:
    juce::File folder;
};
} // namespace

// The product's code expects an initialised JUCE runtime (message manager, singletons).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ScopedPrivateHome home;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
}
