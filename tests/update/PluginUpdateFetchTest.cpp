/*
 * Drives the update feed fetch and the checker built on it against a local HTTPS server, and fixes
 * which outcome gives which error text. LocalServer starts a new server for each of its tests and
 * makes requests that trust the test CA; a test picks the server's reply through the path prefix
 * or changes a request field, then calls fetchUpdateFeed directly or passes the request to a
 * LoudnessUpdateChecker. The UpdateFetch tests need no server. The last test follows the result
 * one step further, to the rows and states the checker produces.
 */
#include "qel_loudness/editor/LoudnessUpdateChecker.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"
#include "qel_common/update/PluginUpdateFetch.h"
#include "qel_common/update/PluginWebAddresses.h"
#include "qel_common/kit/PluginUrlLauncher.h"

#include "update/UpdateTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

struct LocalServer : ::testing::Test
{
    const updatetest::Certificates& tls = updatetest::certificates();
    // Made in SetUp because gtest's ASSERT macros return from the function and so cannot be used
    // in a constructor. A fatal failure there skips the test body, so bodies may use the pointer
    // without a check.
    std::unique_ptr<updatetest::Server> server;

    void SetUp() override
    {
        // Checked before the server starts so that an openssl failure is reported with its own
        // message. The certificates are made once per process, so a failure here repeats for each
        // later test in it.
        ASSERT_TRUE(tls.error.isEmpty()) << tls.error;
        server = std::make_unique<updatetest::Server>(tls.localCert, tls.localKey);
        ASSERT_TRUE(server->isRunning());
    }

    UpdateFetchRequest request(const juce::String& prefix = {}) const
    {
        UpdateFetchRequest r;
        r.url = server->url(prefix);
        r.caFile = tls.ca.getFullPathName();
        return r;
    }
};

struct BodyCase
{
    const char* prefix;
    const char* error; // "" for success
    size_t entries;
};

TEST_F(LocalServer, BodiesUpToTheCapAreParsedAndLongerOnesAreInvalid)
{
    const BodyCase cases[] = {
        {"", "", 2},
        {"/exact", "", 2},                            // exactly 1 MiB
        {"/badlink", "", 4},                          // links are judged by the table, not the parse
        {"/big", updateFeedInvalidDataError, 0},      // announced as longer than 1 MiB
        {"/stream", updateFeedInvalidDataError, 0},   // longer than 1 MiB without a length
        {"/redirect", updateFeedInvalidDataError, 0}, // its body is parsed; the target is never fetched
        {"/missing", updateFeedInvalidDataError, 0},  // a 404 page is not the feed
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.prefix);
        const auto result = fetchUpdateFeed(request(c.prefix));
        EXPECT_EQ(result.error, juce::String(c.error));
        // A rejected body must leave no entries behind as well as set the error.
        EXPECT_EQ(result.entries.size(), c.entries);
    }
    const auto good = fetchUpdateFeed(request());
    ASSERT_EQ(good.entries.size(), 2u);
    EXPECT_EQ(good.entries[0].name, "Prismeter");
    EXPECT_EQ(good.entries[0].version, "6.1.0");
    EXPECT_EQ(good.entries[0].download, "https://www.qel-software.example/prismeter");
    EXPECT_EQ(good.entries[1].name, "Gainwarden");
}

TEST_F(LocalServer, CertificateHostAndSchemeAreChecked)
{
    // Signed by the same CA as the local certificate but reached as localhost, so the host name is
    // the only thing that can make this fetch fail.
    const updatetest::Server foreign(tls.foreignCert, tls.foreignKey);
    ASSERT_TRUE(foreign.isRunning());
    struct Case
    {
        const char* what;
        juce::String url;
        juce::String caFile;
    };
    const Case cases[] = {
        {"certificate for another host name", foreign.url(), tls.ca.getFullPathName()},
        {"test CA not trusted by the system", server->url(), {}},
        {"plain http", server->url().replace("https://", "http://"), tls.ca.getFullPathName()},
        {"other scheme", "ftp://localhost/update/latest.json", tls.ca.getFullPathName()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        UpdateFetchRequest r;
        r.url = c.url;
        r.caFile = c.caFile;
        const auto result = fetchUpdateFeed(r);
        // The cause is not told apart here: a wrong certificate, an untrusted CA and a refused
        // scheme all give the same text.
        EXPECT_EQ(result.error, juce::String(updateServiceUnreachableError));
        EXPECT_TRUE(result.entries.empty());
    }
    // The same server is fine by its IP address, which its certificate names too.
    UpdateFetchRequest byAddress = request();
    byAddress.url = server->url({}, "127.0.0.1");
    EXPECT_EQ(fetchUpdateFeed(byAddress).error, juce::String());
}

TEST_F(LocalServer, ASlowServerIsLeftWhenCancelledOrWhenTheTotalTimeRunsOut)
{
    // The server sends a byte a second for a minute: neither fetch may wait for it.
    std::atomic<bool> stop{false};
    auto cancelled = request("/slow");
    // The fetch reads stop while the canceller thread writes it, hence the atomic. It is captured
    // by reference and must outlive both.
    cancelled.shouldStop = [&stop] { return stop.load(); };
    std::thread canceller([&stop] {
        // Gives the fetch time to get going, so that the cancel interrupts it rather than
        // preventing its start.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto start = Clock::now();
    const auto result = fetchUpdateFeed(cancelled);
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Joined before the checks, since destroying a std::thread that is still joinable ends the
    // process.
    canceller.join();
    EXPECT_EQ(result.error, juce::String(updateCheckCancelledError));
    // Cancelling comes at 0.3 s and the full reply would take about 60 s, so 10 s separates the
    // two even on a busy machine.
    EXPECT_LT(seconds, 10.0);

    auto bounded = request("/slow");
    // Bytes keep arriving here, so what has to end the fetch is the limit on the whole transfer.
    // Running out of time counts as unreachable; only the cancelled fetch above has a text of its
    // own.
    bounded.totalTimeoutMs = 1000;
    const auto timed = fetchUpdateFeed(bounded);
    EXPECT_EQ(timed.error, juce::String(updateServiceUnreachableError));
}

TEST(UpdateFetch, NoServerIsAConnectionFailure)
{
    UpdateFetchRequest r;
    // Relies on nothing listening on port 1 of this machine. No caFile is needed because the
    // connection fails before any certificate is seen.
    r.url = "https://127.0.0.1:1/update/latest.json";
    const auto result = fetchUpdateFeed(r);
    EXPECT_EQ(result.error, juce::String(updateServiceUnreachableError));
    EXPECT_TRUE(result.entries.empty());
}

TEST(UpdateFetch, TheMakersAddressesAreSafeHttpsOnAReservedDomain)
{
    for (const char* address :
         {PluginWebAddresses::updateFeedUrl, PluginWebAddresses::website, PluginWebAddresses::documentation})
    {
        SCOPED_TRACE(address);
        EXPECT_TRUE(isSafeHttpsUrl(address));
        // The domain alone is compared, so a path that happens to end in .example cannot satisfy
        // the check.
        const auto host = juce::URL(address).getDomain();
        EXPECT_TRUE(host.endsWith(".example") || host.endsWith(".invalid")) << host;
    }
    const auto request = defaultUpdateFetchRequest();
    EXPECT_EQ(request.url, juce::String(PluginWebAddresses::updateFeedUrl));
    EXPECT_TRUE(request.url.endsWith(PluginWebAddresses::updateFeedPath));
    EXPECT_TRUE(request.caFile.isEmpty()) << "only tests name a CA of their own";
}

// ---- The checker, without a window (the job runs on the calling thread) ------------------------
struct StateLog : StateMachine<UpdateCheckState>::StateMachineListener
{
    // Keeps each transition in order, so a skipped, repeated or extra step fails the comparison,
    // which the final state alone would not show.
    std::vector<std::pair<UpdateCheckState, UpdateCheckState>> changes;
    void stateChanged(UpdateCheckState from, UpdateCheckState to) override { changes.emplace_back(from, to); }
};

TEST_F(LocalServer, ACheckShowsTheFeedInOrderOrOneFailureRow)
{
    {
        LoudnessUpdateChecker checker(nullptr, nullptr, request(), false);
        StateLog log;
        checker.addStateListener(&log);
        const auto rows = checker.run();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].name, "Prismeter");
        EXPECT_EQ(rows[1].name, "Gainwarden");
        EXPECT_EQ(checker.getState(), UpdateCheckState::done);
        using S = UpdateCheckState;
        const std::vector<std::pair<S, S>> expected{{S::idle, S::checking}, {S::checking, S::done}};
        EXPECT_EQ(log.changes, expected);
        // The log is declared after the checker and so destroyed before it; it has to be
        // unregistered while it still exists.
        checker.removeStateListener(&log);
    }
    struct Failing
    {
        const char* what;
        juce::String url;
    };
    // One check fails while connecting and the other after the server has answered; both must end
    // in the same row.
    const Failing failing[] = {
        {"no server", "https://127.0.0.1:1/update/latest.json"},
        {"over-long body", server->url("/big")},
    };
    for (const auto& f : failing)
    {
        SCOPED_TRACE(f.what);
        auto r = request();
        r.url = f.url;
        LoudnessUpdateChecker checker(nullptr, nullptr, r, false);
        const auto rows = checker.run();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "update check failed");
        EXPECT_EQ(rows[0].version, "-");
        EXPECT_EQ(rows[0].download, juce::String(PluginWebAddresses::website));
        // A failed check goes back to idle, so done is reached only with a feed.
        EXPECT_EQ(checker.getState(), UpdateCheckState::idle);
        // The failure row exists only in what run() returns. getEntries() stays empty, and the
        // reason is kept in getLastError().
        EXPECT_TRUE(checker.getEntries().empty());
        EXPECT_TRUE(checker.getLastError().isNotEmpty());
    }
}
} // namespace
