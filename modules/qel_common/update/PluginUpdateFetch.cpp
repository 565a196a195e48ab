#include "qel_common/update/PluginUpdateFetch.h"

#include "qel_common/update/PluginWebAddresses.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace
{
UpdateFeedResult failure(const char* error)
{
    UpdateFeedResult result;
    result.error = error;
    return result;
}

// libcurl's global set-up is done once per process, before the first handle; it is never torn
// down, because other code in the host process may use libcurl too.
bool curlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct BodySink
{
    std::string bytes;
    bool oversized = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<BodySink*>(user);
    const size_t n = size * count;
    // Keeping one byte more than the cap is enough to know the body is too long; returning less
    // than n makes libcurl end the transfer with a write error.
    if (sink.bytes.size() + n > static_cast<size_t>(maxUpdateFeedBytes))
    {
        sink.oversized = true;
        return 0;
    }
    sink.bytes.append(data, n);
    return n;
}

struct EasyDeleter
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter
{
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};

bool configure(CURL* easy, const UpdateFetchRequest& request, BodySink& sink)
{
    static const std::string userAgent = std::string("QEL Prismeter/") + JucePlugin_VersionString;
    const auto url = request.url.toStdString();
    const auto caFile = request.caFile.toStdString();
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 0L) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs))
                     == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs)) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxUpdateFeedBytes))
                     == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK
              && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    // libcurl copies string options, so the local std::strings may go.
    if (ok && !caFile.empty())
        ok = curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK
             && curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    return ok;
}
} // namespace

UpdateFetchRequest defaultUpdateFetchRequest()
{
    UpdateFetchRequest request;
    request.url = PluginWebAddresses::updateFeedUrl;
    return request;
}

UpdateFeedResult fetchUpdateFeed()
{
    return fetchUpdateFeed(defaultUpdateFetchRequest());
}

UpdateFeedResult fetchUpdateFeed(const UpdateFetchRequest& request)
{
    // Never plain http or any other scheme, not even to be refused by the server.
    if (!request.url.startsWith("https://") || !curlReady())
        return failure(updateServiceUnreachableError);

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    BodySink sink;
    if (easy == nullptr || multi == nullptr || !configure(easy.get(), request, sink)
        || curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        return failure(updateServiceUnreachableError);

    // The multi interface waits at most pollIntervalMs at a time, so shouldStop is looked at
    // that often whatever the transfer is doing (resolving, connecting, waiting for data).
    // libcurl enforces the total time-out; the deadline here only guards against a transfer
    // that never reports completion.
    const double deadline = juce::Time::getMillisecondCounterHiRes() + request.totalTimeoutMs + 2000.0;
    const int pollMs = juce::jlimit(1, 1000, request.pollIntervalMs);
    bool cancelled = false;
    bool stalled = false;
    int running = 1;
    while (running > 0)
    {
        if (request.shouldStop && request.shouldStop())
        {
            cancelled = true;
            break;
        }
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            stalled = true;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
        {
            stalled = true;
            break;
        }
        if (running > 0)
            curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
    }

    CURLcode code = CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            code = message->data.result;
    curl_multi_remove_handle(multi.get(), easy.get());

    if (cancelled)
        return failure(updateCheckCancelledError);
    if (sink.oversized || code == CURLE_FILESIZE_EXCEEDED)
        return failure(updateFeedInvalidDataError);
    if (stalled || code != CURLE_OK)
        return failure(updateServiceUnreachableError);

    // Text with bytes that are not UTF-8, or with a zero byte, is not the feed (a string built
    // from such bytes would keep them or end early).
    const char* data = sink.bytes.data();
    const auto size = static_cast<int>(sink.bytes.size());
    if (sink.bytes.find('\0') != std::string::npos || !juce::CharPointer_UTF8::isValidString(data, size))
        return failure(updateFeedInvalidDataError);
    return parseUpdateFeed(juce::String::fromUTF8(data, size));
}
