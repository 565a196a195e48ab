#include "qel_common/audio/PluginFloatWavWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr std::uint32_t fmtExtensibleSize = 40; // WAVEFORMATEXTENSIBLE
constexpr std::uint32_t ds64Size = 28;          // RIFF size, data size, frame count, empty table
constexpr std::uint16_t formatExtensible = 0xfffe;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: the format tag in the first two bytes, then the fixed tail.
constexpr std::uint8_t floatSubFormat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

bool writeTag(juce::OutputStream& out, const char* tag)
{
    return out.write(tag, 4);
}

bool writeU32(juce::OutputStream& out, std::uint32_t value)
{
    return out.writeInt(static_cast<int>(value));
}

bool writeU16(juce::OutputStream& out, std::uint16_t value)
{
    return out.writeShort(static_cast<short>(value));
}

bool writeU64(juce::OutputStream& out, std::uint64_t value)
{
    return out.writeInt64(static_cast<juce::int64>(value));
}

// The WAV speaker bit of a channel type, or -1 for a type WAV has no speaker for.
int wavSpeakerBit(juce::AudioChannelSet::ChannelType type)
{
    using T = juce::AudioChannelSet;
    if (type >= T::left && type <= T::topRearRight)
        return static_cast<int>(type) - 1;
    if (type == T::leftSurroundRear)
        return T::leftSurround - 1;
    if (type == T::rightSurroundRear)
        return T::rightSurround - 1;
    return -1;
}
} // namespace

std::uint32_t PluginFloatWavWriter::speakerMask(const juce::AudioChannelSet& layout)
{
    // Naming a channel after an unnamed one, or out of bit order, would shift every later role
    // onto the wrong channel: the mask stops at the first channel it cannot name in place.
    std::uint32_t bits = 0;
    int previous = -1;
    for (const auto type : layout.getChannelTypes())
    {
        const int bit = wavSpeakerBit(type);
        if (bit <= previous)
            break;
        bits |= std::uint32_t{1} << bit;
        previous = bit;
    }
    return bits;
}

juce::AudioChannelSet PluginFloatWavWriter::layoutOf(const std::optional<juce::AudioChannelSet>& layout,
                                                     int numChannels)
{
    if (layout.has_value() && layout->size() == numChannels)
        return *layout;
    // A count out of range is refused by create, without building a layout of that many channels.
    const bool usable = numChannels >= 1 && numChannels <= maxChannels;
    return usable ? juce::AudioChannelSet::discreteChannels(numChannels) : juce::AudioChannelSet();
}

std::unique_ptr<juce::AudioFormatWriter> PluginFloatWavWriter::create(juce::OutputStream* stream, double sampleRate,
                                                                      int numChannels)
{
    return create(stream, sampleRate, layoutOf(std::nullopt, numChannels));
}

std::unique_ptr<juce::AudioFormatWriter> PluginFloatWavWriter::create(juce::OutputStream* stream, double sampleRate,
                                                                      const juce::AudioChannelSet& layout)
{
    const int channels = layout.size();
    if (stream == nullptr || channels < 1 || channels > maxChannels || !(sampleRate >= 1.0)
        || sampleRate > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    std::unique_ptr<PluginFloatWavWriter> writer(new PluginFloatWavWriter(stream, sampleRate, layout));
    if (writer->failed)
    {
        writer->output = nullptr; // the caller keeps a stream it could not write to
        return nullptr;
    }
    return writer;
}

PluginFloatWavWriter::PluginFloatWavWriter(juce::OutputStream* stream, double rate, const juce::AudioChannelSet& layout)
    : juce::AudioFormatWriter(stream, "WAV file", rate, static_cast<unsigned int>(layout.size()), 32),
      headerStart(stream->getPosition()), mask(speakerMask(layout))
{
    channelLayout = layout;
    usesFloatingPointData = true;
    failed = !writeHeader();
}

PluginFloatWavWriter::~PluginFloatWavWriter()
{
    if (output != nullptr)
        writeHeader();
}

bool PluginFloatWavWriter::writeHeader()
{
    const std::uint32_t fmtSize = fmtExtensibleSize;
    const std::uint32_t blockAlign = numChannels * 4u;
    const std::uint64_t dataBytes = frames * blockAlign;
    // Everything after the RIFF size field: "WAVE", the chunks, the data (always of even size).
    const std::uint64_t riffSize = 4 + (8 + ds64Size) + (8 + fmtSize) + (8 + 4) + 8 + dataBytes;
    constexpr std::uint64_t max32 = 0xffffffffu;
    const bool rf64 = riffSize > max32;
    const auto rate = static_cast<std::uint32_t>(sampleRate);

    auto& out = *output;
    if (!out.setPosition(headerStart))
        return false;
    bool ok = writeTag(out, rf64 ? "RF64" : "RIFF") && writeU32(out, rf64 ? 0xffffffffu : (std::uint32_t) riffSize)
              && writeTag(out, "WAVE");
    if (rf64)
        ok = ok && writeTag(out, "ds64") && writeU32(out, ds64Size) && writeU64(out, riffSize)
             && writeU64(out, dataBytes) && writeU64(out, frames) && writeU32(out, 0);
    else
        ok = ok && writeTag(out, "JUNK") && writeU32(out, ds64Size) && out.writeRepeatedByte(0, ds64Size);

    ok = ok && writeTag(out, "fmt ") && writeU32(out, fmtSize) && writeU16(out, formatExtensible)
         && writeU16(out, static_cast<std::uint16_t>(numChannels)) && writeU32(out, rate)
         && writeU32(out, rate * blockAlign) && writeU16(out, static_cast<std::uint16_t>(blockAlign))
         && writeU16(out, 32) && writeU16(out, 22) && writeU16(out, 32) && writeU32(out, mask)
         && out.write(floatSubFormat, sizeof(floatSubFormat));

    ok = ok && writeTag(out, "fact") && writeU32(out, 4)
         && writeU32(out, frames > max32 ? 0xffffffffu : static_cast<std::uint32_t>(frames)) && writeTag(out, "data")
         && writeU32(out, rf64 ? 0xffffffffu : static_cast<std::uint32_t>(dataBytes));
    return ok;
}

bool PluginFloatWavWriter::write(const int** samples, int numSamples)
{
    if (failed || samples == nullptr || numSamples < 0)
        return false;
    const auto* const* channels = reinterpret_cast<const float* const*>(samples);
    const int count = static_cast<int>(numChannels);
    constexpr int chunkFrames = 4096;
    if (scratchFrames == 0)
    {
        scratch.malloc(static_cast<size_t>(chunkFrames) * static_cast<size_t>(count));
        scratchFrames = chunkFrames;
    }
    for (int start = 0; start < numSamples; start += chunkFrames)
    {
        const int n = std::min(chunkFrames, numSamples - start);
        bool ended = false;
        for (int c = 0; c < count; ++c)
        {
            ended = ended || channels[c] == nullptr;
            for (int i = 0; i < n; ++i)
            {
                std::uint32_t bits = 0;
                if (!ended)
                    std::memcpy(&bits, channels[c] + start + i, sizeof(bits));
                scratch[static_cast<size_t>(i) * static_cast<size_t>(count) + static_cast<size_t>(c)] =
                    juce::ByteOrder::swapIfBigEndian(bits);
            }
        }
        if (!output->write(scratch.getData(), static_cast<size_t>(n) * static_cast<size_t>(count) * 4u))
        {
            // Out of room: the header of what was written keeps the file readable.
            failed = true;
            writeHeader();
            return false;
        }
        frames += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool PluginFloatWavWriter::flush()
{
    const auto end = output->getPosition();
    const bool ok = writeHeader() && output->setPosition(end);
    output->flush();
    return ok && !failed;
}
