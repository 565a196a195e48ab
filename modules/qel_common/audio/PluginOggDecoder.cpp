#include "qel_common/audio/PluginAudioDecoders.h"
#include "qel_common/audio/PluginOggStreams.h"
#include "qel_common/audio/PluginVorbisSetup.h"

#include <ogg/ogg.h>
#include <opus/opus_multistream.h>
#include <vorbis/codec.h>

#include <cmath>
#include <cstring>

// Ogg Vorbis and Ogg Opus: the pages of the one audio stream (PluginOggStreams.h) through libogg,
// their packets through libvorbis or libopus. Opus is decoded at 48 kHz, its own rate, whatever
// its header's informational input rate says. Both codecs decode every packet of the stream; only
// the last page's granule position trims its last packet (the encoder's padding), never more.
namespace
{
using Type = juce::AudioChannelSet::ChannelType;
using Errors = PluginAudioFileErrors;

// The most frames an Ogg stream's bytes hold: a Vorbis packet of one byte (and its lacing value)
// adds at most 4,096 frames, an Opus packet at most 120 ms at 48 kHz.
constexpr juce::int64 mostVorbisFramesPerByte = 2048;
constexpr juce::int64 mostOpusFramesPerByte = 2880;
constexpr int largestOpusPacketFrames = 5760;

// After a restart the packet walk starts again at the stream's first page: the header packets
// come first and carry no audio.
class HeaderPacketsToPass
{
public:
    void expect(int packets) noexcept { remaining = packets; }
    // True for a packet that is one of the headers (and counts it).
    bool pass() noexcept
    {
        if (remaining == 0)
            return false;
        --remaining;
        return true;
    }

private:
    int remaining = 0;
};

// The order the Vorbis I bitstream gives 1 to 8 channels (Opus mapping family 1 too); more
// channels name no speakers.
std::vector<std::optional<Type>> vorbisSpeakers(int channels)
{
    switch (channels)
    {
        case 1: return {Type::centre};
        case 2: return {Type::left, Type::right};
        case 3: return {Type::left, Type::centre, Type::right};
        case 4: return {Type::left, Type::right, Type::leftSurround, Type::rightSurround};
        case 5: return {Type::left, Type::centre, Type::right, Type::leftSurround, Type::rightSurround};
        case 6: return {Type::left, Type::centre, Type::right, Type::leftSurround, Type::rightSurround, Type::LFE};
        case 7:
            return {Type::left,           Type::centre, Type::right, Type::leftSurroundSide, Type::rightSurroundSide,
                    Type::centreSurround, Type::LFE};
        case 8:
            return {
                Type::left,         Type::centre,        Type::right, Type::leftSurroundSide, Type::rightSurroundSide,
                Type::leftSurround, Type::rightSurround, Type::LFE};
        default: return std::vector<std::optional<Type>>(static_cast<size_t>(std::max(channels, 0)));
    }
}

// The packets of one logical stream, read from the file's first byte; pages of other streams (a
// skeleton) pass by.
class OggPackets
{
public:
    OggPackets(PluginDecoderStream& s, std::uint32_t streamSerial) : input(s), serial(streamSerial)
    {
        ogg_sync_init(&sync);
        ogg_stream_init(&stream, static_cast<int>(serial));
    }
    ~OggPackets()
    {
        ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    OggPackets(const OggPackets&) = delete;
    OggPackets& operator=(const OggPackets&) = delete;

    // 1 and the next packet, -1 where packets were lost (a damaged or missing page), 0 at the end.
    int next(ogg_packet& packet)
    {
        for (;;)
        {
            const int out = ogg_stream_packetout(&stream, &packet);
            if (out != 0)
                return out;
            if (!nextPage())
                return 0;
        }
    }

    bool restart()
    {
        ogg_sync_reset(&sync);
        ogg_stream_reset_serialno(&stream, static_cast<int>(serial));
        return input.seek(0);
    }

private:
    bool nextPage()
    {
        constexpr int chunk = 16 * 1024;
        for (;;)
        {
            ogg_page page{};
            const int out = ogg_sync_pageout(&sync, &page);
            if (out == 1)
            {
                if (static_cast<std::uint32_t>(ogg_page_serialno(&page)) == serial)
                {
                    ogg_stream_pagein(&stream, &page);
                    return true;
                }
                continue;
            }
            if (out < 0)
                continue; // bytes that are no page: libogg moved past them
            char* buffer = ogg_sync_buffer(&sync, chunk);
            const auto got = buffer != nullptr ? input.read(buffer, chunk) : 0;
            if (got <= 0)
                return false;
            ogg_sync_wrote(&sync, static_cast<long>(got));
        }
    }

    PluginDecoderStream& input;
    const std::uint32_t serial;
    ogg_sync_state sync{};
    ogg_stream_state stream{};
};

// The next packet that carries audio: true, or false at the end of the stream. Packets lost with
// their pages and the header packets still to pass are skipped.
bool nextAudioPacket(OggPackets& packets, HeaderPacketsToPass& headers, ogg_packet& packet)
{
    for (;;)
    {
        const int got = packets.next(packet);
        if (got == 0)
            return false;
        if (got > 0 && !headers.pass())
            return true;
    }
}

class OggVorbisDecoder final : public PluginAudioDecoder
{
public:
    OggVorbisDecoder(juce::InputStream& s, const PluginOggLayout& layout) : input(s), packets(input, layout.serial)
    {
        vorbis_info_init(&vorbis);
        vorbis_comment_init(&comment);
        info.declaredFrames = layout.lastGranule;
    }
    ~OggVorbisDecoder() override
    {
        if (decoding)
        {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&vorbis);
    }
    OggVorbisDecoder(const OggVorbisDecoder&) = delete;
    OggVorbisDecoder& operator=(const OggVorbisDecoder&) = delete;

    // The identification, comment and setup headers, each accepted by libvorbis, and a decoder
    // libvorbis builds from them: a setup it rejects or cannot build from has codebooks that
    // libvorbis would divide by zero with, or read past. A setup's codebooks are measured before
    // libvorbis reads them (PluginVorbisSetup.h): it sizes its tables by them.
    juce::String open()
    {
        for (int header = 0; header < headerPackets; ++header)
        {
            ogg_packet packet{};
            if (packets.next(packet) != 1 || (header == 0 && packet.b_o_s == 0))
                return Errors::damagedVorbisHeaders;
            if (packet.bytes > 0 && packet.packet[0] == 5)
                if (auto cost = measureVorbisSetup(packet.packet, static_cast<size_t>(packet.bytes));
                    cost.refusal.isNotEmpty())
                    return cost.refusal;
            if (vorbis_synthesis_headerin(&vorbis, &comment, &packet) != 0)
                return Errors::damagedVorbisHeaders;
        }
        if (vorbis_synthesis_init(&dsp, &vorbis) != 0)
            return Errors::damagedVorbisHeaders;
        if (vorbis_block_init(&dsp, &block) != 0)
        {
            vorbis_dsp_clear(&dsp);
            return Errors::damagedVorbisHeaders;
        }
        decoding = true;
        info.channels = vorbis.channels;
        info.sampleRate = static_cast<double>(vorbis.rate);
        info.formatName = "Ogg file";
        info.fileBytes = input.length();
        info.lossy = true;
        info.speakers = vorbisSpeakers(vorbis.channels);
        info.frames = std::max<juce::int64>(1, input.length()) * mostVorbisFramesPerByte;
        return {};
    }

    bool next(int maxFrames, PluginDecodedBlock& out) override
    {
        out = {};
        if (taken > 0)
            vorbis_synthesis_read(&dsp, taken);
        taken = 0;
        for (;;)
        {
            float** pcm = nullptr;
            const int ready = vorbis_synthesis_pcmout(&dsp, &pcm);
            if (ready > 0)
            {
                out.frames = taken = std::min(ready, maxFrames);
                out.floats = pcm;
                return true;
            }
            ogg_packet packet{};
            if (!nextAudioPacket(packets, headers, packet))
                return true;
            // A packet libvorbis cannot decode is lost audio, as a lost page is.
            if (vorbis_synthesis(&block, &packet) == 0)
                vorbis_synthesis_blockin(&dsp, &block);
        }
    }

    bool restart() override
    {
        taken = 0;
        headers.expect(headerPackets);
        vorbis_synthesis_restart(&dsp);
        return packets.restart();
    }

    juce::int64 bytesConsumed() const override { return input.tell(); }

private:
    static constexpr int headerPackets = 3;

    PluginDecoderStream input;
    OggPackets packets;
    vorbis_info vorbis{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool decoding = false;
    int taken = 0; // frames handed out by the last call, released by the next
    HeaderPacketsToPass headers;
};

class OggOpusDecoder final : public PluginAudioDecoder
{
public:
    OggOpusDecoder(juce::InputStream& s, const PluginOggLayout& layout)
        : input(s), packets(input, layout.serial), lastGranule(layout.lastGranule)
    {}
    ~OggOpusDecoder() override
    {
        if (decoder != nullptr)
            opus_multistream_decoder_destroy(decoder);
    }
    OggOpusDecoder(const OggOpusDecoder&) = delete;
    OggOpusDecoder& operator=(const OggOpusDecoder&) = delete;

    // The identification header (RFC 7845 section 5.1) and the comment header that follows it.
    juce::String open()
    {
        ogg_packet packet{};
        if (packets.next(packet) != 1 || packet.b_o_s == 0 || packet.bytes < 19
            || std::memcmp(packet.packet, "OpusHead", 8) != 0 || (packet.packet[8] & 0xf0) != 0)
            return Errors::damagedOpusHeaders;
        const unsigned char* head = packet.packet;
        const int channels = head[9];
        preSkip = head[10] | (head[11] << 8);
        const auto gain = static_cast<std::int16_t>(static_cast<std::uint16_t>(head[16] | (head[17] << 8)));
        const int family = head[18];
        int streams = 1;
        int coupled = channels - 1;
        unsigned char mapping[255] = {0, 1};
        if (family == 0)
        {
            if (channels < 1 || channels > 2)
                return Errors::damagedOpusHeaders;
        }
        else
        {
            if (packet.bytes < 21 + channels || channels < 1)
                return Errors::damagedOpusHeaders;
            if (family != 1 && family != 2 && family != 255)
                return "The Opus file's channel mapping (family " + juce::String(family) + ") is not one that is read.";
            streams = head[19];
            coupled = head[20];
            std::memcpy(mapping, head + 21, static_cast<size_t>(channels));
        }
        const double gainDb = gain / 256.0;
        if (std::abs(gainDb) > 24.0)
            return "The Opus file's output gain of " + juce::String(gainDb, 1) + " dB is outside +-24 dB.";
        if (packets.next(packet) != 1 || packet.bytes < 8 || std::memcmp(packet.packet, "OpusTags", 8) != 0)
            return Errors::damagedOpusHeaders;

        int status = OPUS_OK;
        decoder = opus_multistream_decoder_create(48000, channels, streams, coupled, mapping, &status);
        if (decoder == nullptr || status != OPUS_OK
            || opus_multistream_decoder_ctl(decoder, OPUS_SET_GAIN(static_cast<opus_int32>(gain))) != OPUS_OK)
            return Errors::damagedOpusHeaders;
        skipRemaining = preSkip;
        info.channels = channels;
        info.sampleRate = 48000.0;
        info.formatName = "Ogg file";
        info.fileBytes = input.length();
        info.lossy = true;
        info.speakers = channels <= 2 || family == 1 ? vorbisSpeakers(channels)
                                                     : std::vector<std::optional<Type>>(static_cast<size_t>(channels));
        info.declaredFrames = lastGranule >= preSkip ? lastGranule - preSkip : -1;
        info.frames = std::max<juce::int64>(1, input.length()) * mostOpusFramesPerByte;
        return {};
    }

    bool next(int maxFrames, PluginDecodedBlock& out) override
    {
        out = {};
        while (cursor >= pending)
        {
            ogg_packet packet{};
            if (!nextAudioPacket(packets, headers, packet))
                return true;
            decodePacket(packet);
        }
        if (pointers.empty())
            for (int c = 0; c < info.channels; ++c)
                pointers.push_back(nullptr);
        for (size_t c = 0; c < pointers.size(); ++c)
            pointers[c] = samples.data() + static_cast<size_t>(cursor * info.channels) + c;
        out.frames = std::min(maxFrames, pending - cursor);
        out.stride = static_cast<size_t>(info.channels);
        out.floats = pointers.data();
        cursor += out.frames;
        return true;
    }

    bool restart() override
    {
        opus_multistream_decoder_ctl(decoder, OPUS_RESET_STATE);
        headers.expect(2); // OpusHead and OpusTags
        skipRemaining = preSkip;
        decodedTotal = 0;
        pending = cursor = 0;
        return packets.restart();
    }

    juce::int64 bytesConsumed() const override { return input.tell(); }

private:
    // Decodes one packet into `samples`: the pre-skip at the stream's start is dropped, and the
    // last packet ends where the last page's granule position says the audio ends (never before
    // the packet's start). A packet libopus cannot decode is lost audio.
    void decodePacket(const ogg_packet& packet)
    {
        if (samples.empty())
            samples.resize(static_cast<size_t>(largestOpusPacketFrames * info.channels));
        const int frames = opus_packet_get_nb_samples(packet.packet, static_cast<opus_int32>(packet.bytes), 48000);
        if (frames <= 0 || frames > largestOpusPacketFrames)
            return;
        const int decoded = opus_multistream_decode_float(decoder, packet.packet, static_cast<opus_int32>(packet.bytes),
                                                          samples.data(), largestOpusPacketFrames, 0);
        if (decoded <= 0)
            return;
        const juce::int64 before = decodedTotal;
        decodedTotal += decoded;
        cursor = 0;
        pending = decoded;
        if (skipRemaining > 0)
        {
            cursor = static_cast<int>(std::min<juce::int64>(skipRemaining, decoded));
            skipRemaining -= cursor;
        }
        if (packet.e_o_s != 0 && packet.granulepos >= 0)
            pending = static_cast<int>(std::clamp<juce::int64>(packet.granulepos - before, cursor, decoded));
    }

    PluginDecoderStream input;
    OggPackets packets;
    const juce::int64 lastGranule;
    OpusMSDecoder* decoder = nullptr;
    int preSkip = 0;
    juce::int64 skipRemaining = 0;
    juce::int64 decodedTotal = 0; // frames libopus produced since the stream's start
    std::vector<float> samples;   // one decoded packet, interleaved
    std::vector<const float*> pointers;
    int pending = 0; // frames of the packet in `samples` that are audio
    int cursor = 0;  // of which the reader has taken (or the pre-skip dropped) this many
    HeaderPacketsToPass headers;
};
} // namespace

PluginAudioDecoderOpening openOggDecoder(juce::InputStream& stream)
{
    PluginAudioDecoderOpening opening;
    const auto layout = scanOggStreams(stream);
    if (layout.refusal.isNotEmpty())
    {
        opening.refusal = layout.refusal;
        return opening;
    }
    if (layout.codec == PluginOggLayout::Codec::vorbis)
    {
        auto decoder = std::make_unique<OggVorbisDecoder>(stream, layout);
        opening.refusal = decoder->open();
        if (opening.refusal.isEmpty())
            opening.decoder = std::move(decoder);
        return opening;
    }
    auto decoder = std::make_unique<OggOpusDecoder>(stream, layout);
    opening.refusal = decoder->open();
    if (opening.refusal.isEmpty())
        opening.decoder = std::move(decoder);
    return opening;
}
