#pragma once

#include <juce_core/juce_core.h>

// An output stream that counts what is written to it and keeps nothing: the size a writer would
// write, found before anything reaches the disk, at no cost in memory. [any thread]
class PluginByteCounter final : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition(juce::int64) override { return false; }
    juce::int64 getPosition() override { return count; }
    bool write(const void*, size_t bytes) override
    {
        count += static_cast<juce::int64>(bytes);
        return true;
    }
    // The toolkit writes indentation this way, a byte at a time unless overridden: a wrapped XML
    // attribute of a long tag name is indented by the name's length.
    bool writeRepeatedByte(juce::uint8, size_t bytes) override { return write(nullptr, bytes); }

    juce::int64 getCount() const noexcept { return count; }

private:
    juce::int64 count = 0;
};
