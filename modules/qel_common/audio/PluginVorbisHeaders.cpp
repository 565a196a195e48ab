#include "qel_common/audio/PluginVorbisHeaders.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstring>

namespace
{
// libogg's and libvorbis's states, released on every way out.
struct VorbisHeaderState
{
    VorbisHeaderState()
    {
        ogg_sync_init(&sync);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisHeaderState()
    {
        if (streamStarted)
            ogg_stream_clear(&stream);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        ogg_sync_clear(&sync);
    }
    VorbisHeaderState(const VorbisHeaderState&) = delete;
    VorbisHeaderState& operator=(const VorbisHeaderState&) = delete;

    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool streamStarted = false;
    vorbis_info info{};
    vorbis_comment comment{};
};

enum class PageRead
{
    page,     // a whole page, its checksum right, right after the one before
    end,      // the file ended
    torn,     // bytes that are no page (or a page whose checksum is wrong) came first
    tooLarge, // past pluginVorbisHeaderLimitBytes
};

// The next page of the file into `page`, reading more of `input` as needed. libogg skips bytes
// that are no page, and so does libsndfile, but not always to the same page (a damaged page may
// declare a body that swallows the next ones); among the header pages this is refused.
PageRead nextPage(VorbisHeaderState& state, juce::InputStream& input, ogg_page& page, juce::int64& read)
{
    constexpr int chunk = 4096;
    for (;;)
    {
        const int out = ogg_sync_pageout(&state.sync, &page);
        if (out == 1)
            return PageRead::page;
        if (out < 0)
            return PageRead::torn;
        if (read >= pluginVorbisHeaderLimitBytes)
            return PageRead::tooLarge;
        char* buffer = ogg_sync_buffer(&state.sync, chunk);
        const int got = buffer != nullptr ? input.read(buffer, chunk) : 0;
        if (got <= 0)
            return PageRead::end;
        ogg_sync_wrote(&state.sync, got);
        read += got;
    }
}
} // namespace

PluginVorbisHeaders checkVorbisHeaders(juce::InputStream& input)
{
    const juce::int64 start = input.getPosition();
    VorbisHeaderState state;
    juce::int64 read = 0;
    const auto verdict = [&]() -> PluginVorbisHeaders {
        ogg_page page{};
        // libsndfile takes the first page as the stream's: its one packet must be the
        // identification header, beginning the stream.
        switch (nextPage(state, input, page, read))
        {
            case PageRead::page: break;
            case PageRead::torn: return PluginVorbisHeaders::tornPages;
            case PageRead::tooLarge: return PluginVorbisHeaders::tooLarge;
            case PageRead::end: return PluginVorbisHeaders::notVorbis;
        }
        ogg_stream_init(&state.stream, ogg_page_serialno(&page));
        state.streamStarted = true;
        ogg_packet packet{};
        if (ogg_stream_pagein(&state.stream, &page) != 0 || ogg_stream_packetout(&state.stream, &packet) != 1)
            return PluginVorbisHeaders::notVorbis;
        if (packet.bytes < 7 || packet.packet[0] != 1 || std::memcmp(packet.packet + 1, "vorbis", 6) != 0)
            return PluginVorbisHeaders::notVorbis;
        if (packet.b_o_s == 0 || ogg_stream_packetpeek(&state.stream, nullptr) != 0
            || vorbis_synthesis_headerin(&state.info, &state.comment, &packet) != 0)
            return PluginVorbisHeaders::damaged;
        // Then the comment and setup headers, over as many pages as they take, each the next page
        // of this stream: no page missing, torn or of another stream in between.
        for (int headers = 1; headers < 3;)
        {
            const int out = ogg_stream_packetout(&state.stream, &packet);
            if (out < 0)
                return PluginVorbisHeaders::damaged;
            if (out == 0)
            {
                switch (nextPage(state, input, page, read))
                {
                    case PageRead::page: break;
                    case PageRead::torn: return PluginVorbisHeaders::tornPages;
                    case PageRead::tooLarge: return PluginVorbisHeaders::tooLarge;
                    case PageRead::end: return PluginVorbisHeaders::damaged;
                }
                if (ogg_stream_pagein(&state.stream, &page) != 0)
                    return PluginVorbisHeaders::damaged;
                continue;
            }
            if (vorbis_synthesis_headerin(&state.info, &state.comment, &packet) != 0)
                return PluginVorbisHeaders::damaged;
            ++headers;
        }
        // The decoder is built from the setup as libsndfile builds it, which does not look at
        // whether that worked.
        vorbis_dsp_state decoder{};
        if (vorbis_synthesis_init(&decoder, &state.info) != 0)
            return PluginVorbisHeaders::damaged;
        vorbis_dsp_clear(&decoder);
        return PluginVorbisHeaders::complete;
    }();
    input.setPosition(start);
    return verdict;
}
