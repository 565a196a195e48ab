// The framework's database and update-feed cases.

#include "qel_common/tests/PluginTest.h"

#include "qel_common/tests/PluginTestExpect.h"
#include "qel_common/update/PluginUpdateFeed.h"

#include <sqlite3.h>

#include <string>

namespace
{
// Finalizes the statement and closes the database on every way out of the SQLite body, so a
// failed check never leaks the connection.
struct SqliteHandles
{
    // Both handles start null so the destructor can tell what was obtained: a check that throws
    // before the select is prepared leaves statement null, and just the database is closed.
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;

    SqliteHandles() = default;
    // A copy would hold the same two pointers, and the second destructor would finalize and close
    // them again.
    SqliteHandles(const SqliteHandles&) = delete;
    SqliteHandles& operator=(const SqliteHandles&) = delete;
    ~SqliteHandles()
    {
        // The statement has to go first: sqlite3_close refuses with SQLITE_BUSY while a prepared
        // statement is still open on the connection.
        if (statement != nullptr)
            sqlite3_finalize(statement);
        if (database != nullptr)
            sqlite3_close(database);
    }
};

// Runs one statement; the error message is released before the check.
void executeStatement(sqlite3* database, const char* sql)
{
    char* errorMessage = nullptr;
    const int result = sqlite3_exec(database, sql, nullptr, nullptr, &errorMessage);
    // Copied because the SQLite buffer is freed on the next line while the text is still needed
    // for the message. The pointer stays null on success, and a std::string must not be built from
    // null.
    const std::string detail = errorMessage != nullptr ? errorMessage : "";
    sqlite3_free(errorMessage);
    expectCondition(result == SQLITE_OK, "expected SQLite statement to execute: " + detail);
}

// The feed of the parsing case: one good product, and one whose name is a number and so must be
// dropped.
juce::String inlineUpdateFeed()
{
    // Held as a juce::String so that the + operators below join text; with the bare pointer they
    // would try to add two char pointers, which does not compile.
    const juce::String download = PluginTest::updateFeedDownloadAddress;
    return "{\n"
           "  \"projects\": [\n"
           "    { \"name\": \"Orvane Mix\", \"version\": \"1.2.3\", \"download\": \""
           + download
           + "\" },\n"
             "    { \"name\": 42, \"version\": \"ignored\", \"download\": \""
           + download
           + "\" }\n"
             "  ]\n"
             "}\n";
}
} // namespace

const char* const PluginTest::updateFeedDownloadAddress = "https://qel-software.example/download/";

void PluginTest::runSqliteTest()
{
    SqliteHandles handles;

    // sqlite3_open hands back a handle even when it fails; the guard closes it either way.
    const int openResult = sqlite3_open(":memory:", &handles.database);
    expectCondition(openResult == SQLITE_OK, "expected SQLite in-memory database to open");
    expectCondition(handles.database != nullptr, "expected SQLite database handle to be populated");

    executeStatement(handles.database, "create table plugin_test (id integer primary key, name text not null)");
    // The id is left out on purpose to the statement: an integer primary key is filled in by
    // SQLite, and the first row of an empty table gets 1, the id the select below asks for.
    executeStatement(handles.database, "insert into plugin_test (name) values ('qel')");

    const int prepareResult = sqlite3_prepare_v2(handles.database, "select name from plugin_test where id = 1", -1,
                                                 &handles.statement, nullptr);
    expectCondition(prepareResult == SQLITE_OK, "expected SQLite select statement to prepare");

    expectCondition(sqlite3_step(handles.statement) == SQLITE_ROW, "expected SQLite row to be returned");
    // The text belongs to the statement and is valid just until the next step or finalize, so it
    // is compared before sqlite3_step is called again.
    const unsigned char* text = sqlite3_column_text(handles.statement, 0);
    expectCondition(text != nullptr, "expected SQLite text column to be populated");
    expectCondition(std::string(reinterpret_cast<const char*>(text)) == "qel",
                    "expected SQLite text column to round-trip");
    // The primary key allows a single match, so the second step must report the end rather than
    // another row.
    expectCondition(sqlite3_step(handles.statement) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

void PluginTest::runUpdateFeedTest()
{
    runUpdateFeedChecks(&parseUpdateFeed);
}

void PluginTest::runUpdateFeedChecks(const UpdateFeedParser& parse)
{
    const UpdateFeedResult feed = parse(inlineUpdateFeed());
    expectCondition(feed.error.isEmpty(), "expected a valid update feed to parse");
    // The size check must stay ahead of the entries[0] reads: it throws when nothing was parsed,
    // so the indexing is not reached on an empty list.
    expectCondition(feed.entries.size() == 1, "expected malformed update entries to be ignored");
    expectCondition(feed.entries[0].name == "Orvane Mix", "expected the update product name to be retained");
    expectCondition(feed.entries[0].version == "1.2.3", "expected the update version to be retained");
    expectCondition(feed.entries[0].download == updateFeedDownloadAddress,
                    "expected the update download URL to be retained");

    // Two different failures: the first text is not JSON, the second is valid JSON with no
    // "projects" list. Both must come back through the error field; a parser that throws ends the
    // case here, before either check.
    const UpdateFeedResult notJson = parse("not json");
    const UpdateFeedResult emptyObject = parse("{}");
    expectCondition(notJson.error.isNotEmpty(), "expected invalid update JSON to fail");
    expectCondition(emptyObject.error.isNotEmpty(), "expected an update feed without a product list to fail");
}
