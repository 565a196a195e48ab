#include "qel_common/audio/PluginOggStreams.h"

#include "qel_common/audio/PluginAudioDecoders.h"

#include <ogg/ogg.h>

#include <cstring>
#include <set>
#include <vector>

namespace
{
using Byte = unsigned char;
using Codec = PluginOggLayout::Codec;
using Errors = PluginAudioFileErrors;

constexpr int headerBytes = 27;
constexpr int largestPage = headerBytes + 255 + 255 * 255;
constexpr int readBytes = 64 * 1024;

// The bytes of the file in a window that always holds a whole page from `at` when the file does.
class Window
{
public:
    explicit Window(juce::InputStream& s) : stream(s) { bytes.reserve(largestPage + readBytes); }

    // At least `count` bytes from `at` (fewer only at the end of the file).
    int available(int count)
    {
        while (bytes.size() - at < static_cast<size_t>(count) && !ended)
        {
            if (at > 0)
            {
                bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
                at = 0;
            }
            const size_t old = bytes.size();
            bytes.resize(old + readBytes);
            const int got = std::max(0, stream.read(bytes.data() + old, readBytes));
            bytes.resize(old + static_cast<size_t>(got));
            ended = got == 0;
        }
        return static_cast<int>(std::min(bytes.size() - at, static_cast<size_t>(count)));
    }
    Byte* here() { return bytes.data() + at; }
    void skip(size_t count) { at = std::min(bytes.size(), at + count); }
    // Past the byte at `at` to the next "O" (libogg's resynchronisation), or past all that is held.
    void resync()
    {
        const void* next = bytes.size() > at + 1 ? std::memchr(here() + 1, 'O', bytes.size() - at - 1) : nullptr;
        at = next != nullptr ? static_cast<size_t>(static_cast<const Byte*>(next) - bytes.data()) : bytes.size();
    }
    bool atEnd() { return available(1) == 0; }

private:
    juce::InputStream& stream;
    std::vector<Byte> bytes;
    size_t at = 0;
    bool ended = false;
};

bool startsWith(const Byte* body, long length, const char* tag, size_t tagLength)
{
    return length >= static_cast<long>(tagLength) && std::memcmp(body, tag, tagLength) == 0;
}

// Whether the page's stored checksum is the one of its bytes (libogg computes it).
bool checksumHolds(Byte* page, int header, int body)
{
    Byte stored[4];
    std::memcpy(stored, page + 22, 4);
    ogg_page view{page, header, page + header, body};
    ogg_page_checksum_set(&view);
    const bool holds = std::memcmp(stored, page + 22, 4) == 0;
    std::memcpy(page + 22, stored, 4);
    return holds;
}

struct Walk
{
    PluginOggLayout layout;
    bool audioSeen = false;
    // Past a page libogg cannot finish (its claimed body runs past the end of the file): the
    // decoders stop there, and only other streams hidden behind it still matter.
    bool beyondDecoders = false;
    bool audioEnded = false;
    bool dataSeen = false; // a page that begins no stream: every stream of the link has begun
    bool skipped = false;  // bytes that are no page
    long lastSequence = -1;
    std::set<std::uint32_t> serials;
    std::uint32_t skeletonSerial = 0;

    // False once the file is refused (layout.refusal says why).
    bool page(const ogg_page& page)
    {
        if (ogg_page_version(&page) != 0)
            return true; // libogg's streams take no such page either
        const auto serial = static_cast<std::uint32_t>(ogg_page_serialno(&page));
        const long sequence = ogg_page_pageno(&page);
        if (beyondDecoders)
        {
            const bool known = serial == layout.serial || (layout.skeleton && serial == skeletonSerial);
            return ogg_page_bos(&page) == 0 && known ? true : refuse(Errors::severalStreams);
        }
        if (ogg_page_bos(&page) != 0)
        {
            // Every stream of a link begins before the first page of data; a stream that begins
            // later is a chained link, and a serial number twice is one too.
            if (dataSeen || !serials.insert(serial).second)
                return refuse(Errors::severalStreams);
            if (startsWith(page.body, page.body_len, "fishead\0", 8) && !layout.skeleton)
            {
                layout.skeleton = true;
                skeletonSerial = serial;
                return true;
            }
            if (audioSeen)
                return refuse(Errors::severalStreams);
            if (skipped)
                return refuse(Errors::tornOggPages);
            audioSeen = true;
            layout.serial = serial;
            layout.codec = startsWith(page.body, page.body_len, "\x01vorbis", 7) ? Codec::vorbis
                           : startsWith(page.body, page.body_len, "OpusHead", 8) ? Codec::opus
                                                                                 : Codec::other;
            lastSequence = sequence;
        }
        else
        {
            dataSeen = true;
            if (layout.skeleton && serial == skeletonSerial)
                return true;
            if (!audioSeen)
                return refuse(Errors::tornOggPages);
            // A page of another stream, a page after the end of the audio or a page numbered as
            // if the stream began again: a link whose first page was lost or changed.
            if (serial != layout.serial || audioEnded || sequence <= lastSequence)
                return refuse(Errors::severalStreams);
            lastSequence = sequence;
        }
        if (serial == layout.serial)
        {
            if (ogg_page_granulepos(&page) != -1)
                layout.lastGranule = ogg_page_granulepos(&page);
            audioEnded = ogg_page_eos(&page) != 0;
        }
        return true;
    }

    bool refuse(const char* sentence)
    {
        layout.refusal = sentence;
        return false;
    }
};
} // namespace

PluginOggLayout scanOggStreams(juce::InputStream& stream)
{
    const juce::int64 start = stream.getPosition();
    const juce::int64 fileBytes = std::max<juce::int64>(0, stream.getTotalLength() - start);
    // Every page is checked once; damage costs a little more, a file of false pages no more than
    // this before it is refused.
    const juce::int64 checksumBudget = 4 * fileBytes + (1 << 20);
    juce::int64 checksummed = 0;
    Window window(stream);
    Walk walk;
    while (walk.layout.refusal.isEmpty() && !window.atEnd())
    {
        if (window.available(headerBytes) < headerBytes)
            break; // the end of the file
        Byte* page = window.here();
        if (std::memcmp(page, "OggS", 4) != 0)
        {
            walk.skipped = true;
            window.resync();
            continue;
        }
        const int header = headerBytes + page[26];
        int body = 0;
        if (window.available(header) == header)
        {
            page = window.here();
            for (int i = 0; i < page[26]; ++i)
                body += page[headerBytes + i];
        }
        if (window.available(header + body) < header + body)
        {
            // libogg waits for the rest of this page for ever: the bytes behind it are looked at
            // only for other streams.
            walk.beyondDecoders = true;
            window.resync();
            continue;
        }
        page = window.here();
        checksummed += header + body;
        if (checksummed > checksumBudget)
        {
            walk.layout.refusal = Errors::damagedOggPages;
            break;
        }
        if (!checksumHolds(page, header, body))
        {
            walk.skipped = true;
            window.resync();
            continue;
        }
        const ogg_page view{page, header, page + header, body};
        if (!walk.page(view))
            break;
        window.skip(static_cast<size_t>(header + body));
    }
    if (walk.layout.refusal.isEmpty())
    {
        if (!walk.audioSeen)
            walk.layout.refusal = walk.layout.skeleton ? Errors::wrongOggCodec : Errors::tornOggPages;
        else if (walk.layout.codec == Codec::other)
            walk.layout.refusal = Errors::wrongOggCodec;
    }
    stream.setPosition(start);
    return walk.layout;
}
