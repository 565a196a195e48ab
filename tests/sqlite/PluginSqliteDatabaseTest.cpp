/*
 * Runs the database and statement wrappers against the real SQLite library, mostly on in-memory
 * databases. A statement is prepared on an open connection, gets its parameters bound, is then
 * executed or stepped, and is reset before it is used again. Failures come back as a false result
 * or an SQLite code, with the message in a string passed by the caller; success leaves that string
 * alone, so the tests clear it before they look for a new message. Statements are declared after
 * their database, so they are destroyed before it.
 */
#include "qel_common/sqlite/PluginSqliteDatabase.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A fresh folder under the temporary directory, removed afterwards.
class ScopedFolder
{
public:
    // The random part of the name keeps test processes that run at the same time out of each
    // other's folders.
    ScopedFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("qel_sqlite_test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~ScopedFolder() { folder.deleteRecursively(); }
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

// An open in-memory database holding the table of the examples.
class SqliteTableTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp makes googletest skip the test body. Every test gets a new fixture
    // and with it a new private in-memory database, so the inserted row has id 1 each time.
    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE(database.open(":memory:", error)) << error;
        ASSERT_TRUE(database.execute("create table plugin_test (id integer primary key, name text not null)", error))
            << error;
        ASSERT_TRUE(database.execute("insert into plugin_test (name) values ('qel')", error)) << error;
        ASSERT_TRUE(error.isEmpty());
    }

    // As a fixture member it outlives the statements that the test bodies create as locals.
    PluginSqliteDatabase database;
};

TEST(PluginSqliteDatabase, SecondOpenKeepsTheFirstConnection)
{
    PluginSqliteDatabase database;
    juce::String error;
    ASSERT_TRUE(database.open(":memory:", error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_TRUE(database.execute("create table kept (x integer)", error));

    // Both ways of opening must refuse, and neither may replace the handle that is already in use.
    EXPECT_FALSE(database.open(":memory:", error));
    EXPECT_EQ(error, "SQLite database is already open");
    EXPECT_FALSE(database.openWithFlags(":memory:", SQLITE_OPEN_READWRITE, false, error));
    EXPECT_EQ(error, "SQLite database is already open");

    error.clear();
    // An in-memory database belongs to its connection, so the table exists only on the first one;
    // the insert would fail if either refused call had switched to another.
    EXPECT_TRUE(database.execute("insert into kept values (1)", error)) << error; // still the first connection
    EXPECT_TRUE(error.isEmpty());
}

// Everything on a database that was never opened (or failed to open) fails the same way.
TEST(PluginSqliteDatabase, ClosedDatabaseReportsNoHandle)
{
    PluginSqliteDatabase database;
    juce::String error;
    EXPECT_FALSE(database.isOpen());
    EXPECT_FALSE(database.execute("create table t (x)", error));
    EXPECT_EQ(error, "database handle is unavailable");
    EXPECT_EQ(database.getLastError(), "database handle is unavailable");
    error.clear();
    // Without a handle there is no SQLite message to fetch, so check reports the missing handle
    // instead of the code it was given.
    EXPECT_FALSE(database.check(SQLITE_ERROR, error));
    EXPECT_EQ(error, "database handle is unavailable");

    error.clear();
    // The constructor cannot return a result, so a failed preparation shows in the error string
    // and in isPrepared.
    PluginSqliteStatement statement(database, "select 1", error);
    EXPECT_EQ(error, "database handle is unavailable");
    EXPECT_FALSE(statement.isPrepared());

    error.clear();
    EXPECT_FALSE(statement.bindInt(1, 5, error));
    EXPECT_EQ(error, "database handle is unavailable");
    error.clear();
    EXPECT_FALSE(statement.execute(error));
    EXPECT_EQ(error, "database handle is unavailable");
    // step and reset return SQLite codes, not bool, and give SQLITE_MISUSE without a statement.
    // The column getters have no way to report an error and answer with fixed values: an empty
    // text and -1.
    EXPECT_EQ(statement.step(), SQLITE_MISUSE);
    EXPECT_EQ(statement.reset(), SQLITE_MISUSE);
    EXPECT_EQ(statement.getColumnText(0), "");
    EXPECT_EQ(statement.getColumnInt(0), -1);
}

TEST_F(SqliteTableTest, SelectStepsThroughOneRow)
{
    juce::String error;
    PluginSqliteStatement select(database, "select name from plugin_test where id = 1", error);
    ASSERT_TRUE(select.isPrepared()) << error;
    EXPECT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.getColumnText(0), "qel");
    EXPECT_EQ(select.step(), SQLITE_DONE);

    // execute is for statements without rows: a row is a failure.
    EXPECT_EQ(select.reset(), SQLITE_OK);
    // The reset before this puts the statement back at its start; execute then meets the row again
    // and must treat it as an error.
    EXPECT_FALSE(select.execute(error));
    EXPECT_FALSE(error.isEmpty());
}

// Bound values are stored as values: quotes and SQL in a text stay text.
TEST_F(SqliteTableTest, BoundParametersRoundTrip)
{
    juce::String error;
    ASSERT_TRUE(database.execute("create table typed (i integer, big integer, d real, t text, n integer)", error))
        << error;

    // The quote would end a text literal and the rest would drop the table if the value were
    // pasted into the SQL. The accented letters check that UTF-8 survives the way in and out.
    const auto hostile = juce::String::fromUTF8("x'); drop table plugin_test; -- \xc3\xa9t\xc3\xa9");
    {
        PluginSqliteStatement insert(database, "insert into typed values (?, ?, ?, ?, ?)", error);
        ASSERT_TRUE(insert.isPrepared()) << error;
        EXPECT_TRUE(insert.bindInt(1, -42, error));
        // This is 2^53 + 1, the first whole number a double cannot hold; a detour through double
        // would return 9007199254740992.
        EXPECT_TRUE(insert.bindInt64(2, 9007199254740993LL, error));
        EXPECT_TRUE(insert.bindDouble(3, -0.691, error));
        EXPECT_TRUE(insert.bindText(4, hostile, error));
        EXPECT_TRUE(insert.bindNull(5, error));
        EXPECT_TRUE(insert.execute(error)) << error;
        EXPECT_TRUE(error.isEmpty());

        // reset clears the bindings: the next row is all NULL.
        EXPECT_EQ(insert.reset(), SQLITE_OK);
        EXPECT_TRUE(insert.execute(error)) << error;
    }

    // Ordering by rowid returns the bound row first and the NULL row second.
    PluginSqliteStatement select(database, "select i, big, d, t, n from typed order by rowid", error);
    ASSERT_TRUE(select.isPrepared()) << error;
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.getColumnInt(0), -42);
    EXPECT_EQ(select.getColumnInt64(1), 9007199254740993LL);
    // Exact comparison works because SQLite stores a real as the same 8-byte floating-point value.
    EXPECT_EQ(select.getColumnDouble(2), -0.691);
    EXPECT_EQ(select.getColumnText(3), hostile);
    // A NULL reads as -1 through getColumnInt but as 0 through getColumnInt64 and getColumnDouble.
    // A caller cannot tell it from a stored value of the same size by the getter alone.
    EXPECT_EQ(select.getColumnInt(4), -1);
    EXPECT_EQ(select.getColumnInt64(4), 0);
    EXPECT_EQ(select.getColumnDouble(4), 0.0);
    EXPECT_EQ(select.getColumnText(4), "");

    // In the all-NULL row every column gives the fallback of the getter used, whatever type the
    // column was declared with.
    ASSERT_EQ(select.step(), SQLITE_ROW);
    for (int column = 0; column < 5; ++column)
    {
        EXPECT_EQ(select.getColumnInt(column), -1) << column;
        EXPECT_EQ(select.getColumnInt64(column), 0) << column;
        EXPECT_EQ(select.getColumnText(column), "") << column;
    }
    EXPECT_EQ(select.step(), SQLITE_DONE);

    PluginSqliteStatement count(database, "select count(*) from plugin_test", error);
    ASSERT_EQ(count.step(), SQLITE_ROW);
    EXPECT_EQ(count.getColumnInt(0), 1); // the table the text names still exists
}

TEST_F(SqliteTableTest, BadSqlFailsWithSqlitesMessage)
{
    juce::String error;
    EXPECT_FALSE(database.execute("create tabel broken (x)", error));
    EXPECT_TRUE(error.contains("syntax error")) << error;

    error.clear();
    PluginSqliteStatement statement(database, "selec name from plugin_test", error);
    EXPECT_FALSE(statement.isPrepared());
    EXPECT_TRUE(error.contains("syntax error")) << error;

    // The unprepared statement fails every operation without crashing.
    error.clear();
    EXPECT_FALSE(statement.bindText(1, "a", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(statement.bindNull(1, error));
    EXPECT_FALSE(statement.execute(error));
    EXPECT_EQ(statement.step(), SQLITE_MISUSE);
    EXPECT_EQ(statement.reset(), SQLITE_MISUSE);
    EXPECT_EQ(statement.getColumnText(0), "");
    EXPECT_EQ(statement.getColumnInt(0), -1);
    EXPECT_EQ(statement.getColumnInt64(0), 0);
    EXPECT_EQ(statement.getColumnDouble(0), 0.0);

    // The syntax is valid here, but SQLite looks up table names while preparing, so the failure
    // already appears in the constructor.
    error.clear();
    PluginSqliteStatement missingTable(database, "select x from no_such_table", error);
    EXPECT_FALSE(missingTable.isPrepared());
    EXPECT_TRUE(error.contains("no such table")) << error;

    // A constraint failure surfaces through execute.
    PluginSqliteStatement insertNull(database, "insert into plugin_test (name) values (?)", error);
    // The parameter is deliberately left unbound. SQLite treats it as NULL, so preparing succeeds
    // and the NOT NULL rule fails only when the statement runs.
    ASSERT_TRUE(insertNull.isPrepared());
    error.clear();
    EXPECT_FALSE(insertNull.execute(error));
    EXPECT_TRUE(error.contains("NOT NULL")) << error;
}

TEST_F(SqliteTableTest, WrongColumnOrParameterIndex)
{
    juce::String error;
    PluginSqliteStatement select(database, "select name from plugin_test where id = ?", error);
    ASSERT_TRUE(select.isPrepared());
    // Parameters count from 1 and columns from 0. The statement has one of each, so parameter 1
    // and column 0 are the only valid indices; 2 and 0 are refused when binding.
    EXPECT_FALSE(select.bindInt(2, 1, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(select.bindInt(0, 1, error));

    error = "untouched";
    ASSERT_TRUE(select.bindInt(1, 1, error));
    EXPECT_EQ(error, "untouched"); // success leaves the error string alone
    ASSERT_EQ(select.step(), SQLITE_ROW);
    // Columns past the end or below zero give the same fallbacks as a NULL and leave the current
    // row readable, as the last line shows.
    EXPECT_EQ(select.getColumnText(1), "");
    EXPECT_EQ(select.getColumnInt(7), -1);
    EXPECT_EQ(select.getColumnInt64(-1), 0);
    EXPECT_EQ(select.getColumnDouble(1), 0.0);
    EXPECT_EQ(select.getColumnText(0), "qel");
}

TEST(PluginSqliteDatabase, CheckReportsTheConnectionsMessage)
{
    PluginSqliteDatabase database;
    juce::String error = "untouched";
    ASSERT_TRUE(database.open(":memory:", error));
    EXPECT_TRUE(database.check(SQLITE_OK, error));
    EXPECT_EQ(error, "untouched");

    // The failed select comes first because check takes its text from the connection's latest
    // error. The message then names the missing table instead of being a general text for
    // SQLITE_ERROR.
    EXPECT_FALSE(database.execute("select * from missing", error));
    EXPECT_FALSE(database.check(SQLITE_ERROR, error));
    EXPECT_EQ(error, database.getLastError());
    EXPECT_TRUE(error.contains("no such table")) << error;
}

// open creates the missing parent folders; openWithFlags only when asked (SQLite never creates
// folders itself).
TEST(PluginSqliteDatabase, ParentFolderCreation)
{
    // Declared before the databases, so it is destroyed after them and the folder is deleted once
    // they are gone.
    ScopedFolder temp;
    const auto created = temp.get().getChildFile("a/b/plugin.sqlite");
    {
        PluginSqliteDatabase database;
        juce::String error;
        ASSERT_TRUE(database.open(created.getFullPathName(), error)) << error;
        ASSERT_TRUE(database.execute("create table t (x); insert into t values (7)", error)) << error;
    }
    EXPECT_TRUE(created.existsAsFile());

    // SQLITE_OPEN_CREATE lets SQLite create the file but not its folders, so the first attempt
    // fails until the third argument asks for them.
    const auto flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const auto missing = temp.get().getChildFile("c/d/plugin.sqlite");
    PluginSqliteDatabase database;
    juce::String error;
    EXPECT_FALSE(database.openWithFlags(missing.getFullPathName(), flags, false, error));
    EXPECT_TRUE(error.startsWith("Failed to open SQLite database: ")) << error;
    EXPECT_FALSE(database.isOpen());
    EXPECT_FALSE(missing.getParentDirectory().exists());

    // A failed open keeps no handle, so the next one may succeed.
    ASSERT_TRUE(database.openWithFlags(missing.getFullPathName(), flags, true, error)) << error;
    EXPECT_TRUE(missing.existsAsFile());

    // Read-only on an existing file: reading works, writing fails with SQLite's message.
    PluginSqliteDatabase readOnly;
    // Opens the file written in the first block, so the select finds the 7. The flags contain no
    // write access, and the insert fails when it runs.
    ASSERT_TRUE(readOnly.openWithFlags(created.getFullPathName(), SQLITE_OPEN_READONLY, false, error)) << error;
    PluginSqliteStatement select(readOnly, "select x from t", error);
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.getColumnInt(0), 7);
    EXPECT_FALSE(readOnly.execute("insert into t values (8)", error));
    EXPECT_TRUE(error.contains("readonly")) << error;
}

// A full-mutex connection shared by several threads, each with its own statements.
TEST(PluginSqliteDatabase, OneConnectionFromSeveralThreads)
{
    PluginSqliteDatabase database;
    juce::String error;
    ASSERT_TRUE(database.open(":memory:", error));
    ASSERT_TRUE(database.execute("create table counts (thread integer, value integer)", error));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes while the threads
    // run. Each thread also has its own error string, so only the connection and the atomic
    // counter are shared.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            juce::String threadError;
            PluginSqliteStatement insert(database, "insert into counts values (?, ?)", threadError);
            for (int i = 0; i < 100; ++i)
            {
                // The chain stops at the first failing step. The reset at its end is needed before
                // the next round, since SQLite refuses to bind to a statement that has been
                // stepped and not reset.
                const bool ok = insert.bindInt(1, t, threadError) && insert.bindInt(2, i, threadError)
                                && insert.execute(threadError) && insert.reset() == SQLITE_OK;
                if (!ok)
                    ++failures;
            }
        });
    // Every thread has to finish before the failures and rows are counted.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    PluginSqliteStatement total(database, "select count(*), sum(value) from counts", error);
    ASSERT_EQ(total.step(), SQLITE_ROW);
    EXPECT_EQ(total.getColumnInt(0), 400);
    // Each thread inserts 0 to 99, which add up to 4950; four threads give 400 rows and a sum of
    // 19800. A lost or doubled insert would change the count.
    EXPECT_EQ(total.getColumnInt64(1), 4 * 4950);
}
} // namespace
