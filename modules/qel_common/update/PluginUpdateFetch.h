#pragma once

#include "qel_common/update/PluginUpdateFeed.h"

#include <functional>

// One GET of the update feed over HTTPS, through libcurl:
// - https only (the scheme is checked before anything is sent, and libcurl is told to speak no
//   other protocol); redirects are never followed, whatever the answer asks;
// - the server's certificate chain and host name are verified against the system's trusted
//   authorities (or, for tests only, the authorities in caFile);
// - at most maxUpdateFeedBytes of body are kept: a longer body (announced or delivered) ends the
//   transfer and gives updateFeedInvalidDataError;
// - the connection phase is bounded by connectTimeoutMs and the whole transfer by totalTimeoutMs;
// - shouldStop is polled every pollIntervalMs, so a cancelled check ends within about that time
//   and its thread never has to be killed.
// The body is only ever handed to parseUpdateFeed: nothing downloaded is run or stored.
struct UpdateFetchRequest
{
    juce::String url;
    // Empty: the system's trusted authorities. Tests set a CA of their own.
    juce::String caFile;
    int connectTimeoutMs = 3000;
    int totalTimeoutMs = 20000;
    int pollIntervalMs = 25;
    // [fetching thread] True when the fetch should end at once.
    std::function<bool()> shouldStop;
};

inline constexpr const char* updateServiceUnreachableError = "Could not connect to the QEL Software update service.";
inline constexpr const char* updateCheckCancelledError = "The update check was cancelled.";

// The request for the maker's update service (PluginWebAddresses::updateFeedUrl), system CAs.
UpdateFetchRequest defaultUpdateFetchRequest();

// [worker] Blocks for at most about the request's total time-out. Errors:
// updateServiceUnreachableError (no connection, TLS or certificate failure, time-out, transfer
// error, an address that is not https), updateCheckCancelledError (shouldStop said so),
// updateFeedInvalidDataError (body longer than the cap), else whatever parseUpdateFeed says
// about the body. The status code is not looked at: a body that is not the feed fails its parse.
UpdateFeedResult fetchUpdateFeed(const UpdateFetchRequest& request);
// The maker's feed with the default request (no cancellation).
UpdateFeedResult fetchUpdateFeed();
