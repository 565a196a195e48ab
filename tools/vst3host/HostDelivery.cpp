/*
 * Turns the message loop in short steps until a condition holds or a deadline passes, and reads a
 * plug-in's latency from its own processor interface, which it reaches through JUCE's extensions
 * visitor.
 */
#include "HostDelivery.h"

// The SDK's interfaces as JUCE's hosting compiles them (their ids are defined in that copy).
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

bool deliverUntil(const std::function<bool()>& arrived, double limitSeconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitSeconds * 1000.0;
    while (!arrived())
    {
        // The condition was tested just before, so a limit of 0 still gives it one test, without a
        // turn of the loop.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

int readPluginLatencySamples(juce::AudioPluginInstance& instance)
{
    struct Reader : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            if (component == nullptr)
                return;
            Steinberg::Vst::IAudioProcessor* processor = nullptr;
            if (component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor))
                    == Steinberg::kResultOk
                && processor != nullptr)
            {
                latency = static_cast<int>(processor->getLatencySamples());
                // queryInterface added a reference for this caller, which has to be given back.
                processor->release();
            }
        }
        // Stays -1 when no VST3 visit comes or the component offers no audio processor.
        int latency = -1;
    } reader;
    instance.getExtensions(reader);
    return reader.latency;
}
