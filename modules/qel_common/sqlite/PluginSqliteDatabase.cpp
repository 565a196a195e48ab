/*
 * Wraps one SQLite connection and the statements prepared on it, and closes or finalizes them on
 * destruction. A caller opens the database, then either runs SQL text directly or constructs a
 * statement, binds its values, steps through the rows, reads the columns and resets it before the
 * next run. Most failures come back as false plus a text taken from the connection, and the text
 * is written only on failure. Stepping and resetting hand back SQLite's own result codes instead.
 */
#include "qel_common/sqlite/PluginSqliteDatabase.h"

#include <sqlite3.h>

#include <optional>

const char* const PluginSqliteDatabase::unavailableMessage = "database handle is unavailable";

namespace
{
// The text is copied because SQLite owns the buffer and may overwrite it at the next call on the
// connection; read it before any other call.
juce::String messageOf(sqlite3* handle)
{
    if (handle == nullptr)
        return PluginSqliteDatabase::unavailableMessage;
    return juce::String::fromUTF8(sqlite3_errmsg(handle));
}

// The folder a database file will live in, when the path names a file at all (":memory:", the
// empty temporary database and "file:" URIs do not).
std::optional<juce::File> parentFolderOf(const juce::String& path)
{
    if (path.isEmpty() || path == ":memory:" || path.startsWith("file:"))
        return std::nullopt;
    // A relative path is resolved against the working directory, as SQLite does; an absolute path
    // is taken as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path).getParentDirectory();
}
} // namespace

PluginSqliteDatabase::~PluginSqliteDatabase()
{
    // Statements must be destroyed before their database: sqlite3_close refuses with SQLITE_BUSY
    // while one is left, and the connection then stays open.
    if (handle != nullptr)
        sqlite3_close(handle);
}

bool PluginSqliteDatabase::open(const juce::String& path, juce::String& error)
{
    return openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, true, error);
}

bool PluginSqliteDatabase::openWithFlags(const juce::String& path, int flags, bool createParentFolder,
                                         juce::String& error)
{
    // Replacing the handle would leak the open connection, and existing statements still point to
    // it.
    if (handle != nullptr)
    {
        error = "SQLite database is already open";
        return false;
    }

    // SQLite creates a missing file but no missing folder. A folder that cannot be made shows up
    // as the open error below.
    if (createParentFolder)
        if (const auto folder = parentFolderOf(path))
            folder->createDirectory();

    sqlite3* opened = nullptr;
    const auto result = sqlite3_open_v2(path.toRawUTF8(), &opened, flags, nullptr);
    if (result != SQLITE_OK)
    {
        // A failed open usually still hands back a handle. It carries the reason, so it is read
        // first, and it must be closed all the same.
        error = "Failed to open SQLite database: " + messageOf(opened);
        if (opened != nullptr)
            sqlite3_close(opened);
        return false;
    }

    // Set only after success, so a failed open leaves the object closed and open can be tried
    // again.
    handle = opened;
    // A call that meets another connection's lock retries for up to about 5 seconds before it
    // fails with SQLITE_BUSY.
    sqlite3_busy_timeout(handle, 5000);
    return true;
}

bool PluginSqliteDatabase::execute(const juce::String& sql, juce::String& error)
{
    if (handle == nullptr)
    {
        error = unavailableMessage;
        return false;
    }

    char* message = nullptr;
    // Runs every statement in the text in order and stops at the first error; those already run
    // keep their effect unless a transaction is rolled back. Rows are discarded, as there is no
    // callback.
    const auto result = sqlite3_exec(handle, sql.toRawUTF8(), nullptr, nullptr, &message);
    if (result != SQLITE_OK)
        error = message != nullptr ? juce::String::fromUTF8(message) : messageOf(handle);
    // SQLite allocated the message, so SQLite must free it; null is allowed.
    sqlite3_free(message);
    return result == SQLITE_OK;
}

juce::String PluginSqliteDatabase::getLastError() const
{
    return messageOf(handle);
}

bool PluginSqliteDatabase::check(int resultCode, juce::String& error) const
{
    // Only for calls that answer SQLITE_OK: SQLITE_ROW and SQLITE_DONE would count as failures
    // here.
    if (resultCode == SQLITE_OK)
        return true;
    error = messageOf(handle);
    return false;
}

PluginSqliteStatement::PluginSqliteStatement(const PluginSqliteDatabase& database, const juce::String& sql,
                                             juce::String& error)
    : databaseHandle(database.getHandle())
{
    if (databaseHandle == nullptr)
    {
        error = PluginSqliteDatabase::unavailableMessage;
        return;
    }
    // Only the first statement of the text is compiled; anything after it is ignored.
    if (sqlite3_prepare_v2(databaseHandle, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
    {
        error = messageOf(databaseHandle);
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

PluginSqliteStatement::~PluginSqliteStatement()
{
    if (statement != nullptr)
        sqlite3_finalize(statement);
}

// The operations below answer a statement that failed to prepare with SQLite's own SQLITE_MISUSE
// instead of handing it the null statement: sqlite3_clear_bindings dereferences a null statement
// unless SQLite was built with SQLITE_ENABLE_API_ARMOR.

bool PluginSqliteStatement::checkBind(int resultCode, juce::String& error) const
{
    if (resultCode == SQLITE_OK)
        return true;
    error = messageOf(databaseHandle);
    return false;
}

bool PluginSqliteStatement::bindInt(int index, int value, juce::String& error)
{
    // Parameter indexes start at 1, whereas the column indexes of the getters below start at 0.
    return checkBind(statement != nullptr ? sqlite3_bind_int(statement, index, value) : SQLITE_MISUSE, error);
}

bool PluginSqliteStatement::bindInt64(int index, juce::int64 value, juce::String& error)
{
    return checkBind(statement != nullptr ? sqlite3_bind_int64(statement, index, value) : SQLITE_MISUSE, error);
}

bool PluginSqliteStatement::bindDouble(int index, double value, juce::String& error)
{
    return checkBind(statement != nullptr ? sqlite3_bind_double(statement, index, value) : SQLITE_MISUSE, error);
}

bool PluginSqliteStatement::bindText(int index, const juce::String& value, juce::String& error)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, since the caller's string may be gone
    // before the statement is stepped.
    return checkBind(statement != nullptr ? sqlite3_bind_text(statement, index, value.toRawUTF8(), -1, SQLITE_TRANSIENT)
                                          : SQLITE_MISUSE,
                     error);
}

bool PluginSqliteStatement::bindNull(int index, juce::String& error)
{
    return checkBind(statement != nullptr ? sqlite3_bind_null(statement, index) : SQLITE_MISUSE, error);
}

bool PluginSqliteStatement::execute(juce::String& error)
{
    const auto result = step();
    // Steps once, so this suits statements that return no rows: SQLITE_ROW counts as a failure.
    if (result == SQLITE_DONE || result == SQLITE_OK)
        return true;
    error = messageOf(databaseHandle);
    return false;
}

int PluginSqliteStatement::step()
{
    return statement != nullptr ? sqlite3_step(statement) : SQLITE_MISUSE;
}

int PluginSqliteStatement::reset()
{
    if (statement == nullptr)
        return SQLITE_MISUSE;
    // Its result only repeats the failure of the last step, so it is not passed on. The reset must
    // come first, and it keeps the bound values; clearing them makes every parameter NULL.
    sqlite3_reset(statement);
    return sqlite3_clear_bindings(statement);
}

bool PluginSqliteStatement::isNullColumn(int column) const
{
    // A missing statement reads as NULL too, which lets the getters return their fallback without
    // touching it.
    return statement == nullptr || sqlite3_column_type(statement, column) == SQLITE_NULL;
}

juce::String PluginSqliteStatement::getColumnText(int column) const
{
    if (isNullColumn(column))
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr)
        return {};
    // The byte count is asked after the text, so that it counts the UTF-8 form just produced.
    return juce::String::fromUTF8(text, sqlite3_column_bytes(statement, column));
}

int PluginSqliteStatement::getColumnInt(int column) const
{
    // NULL reads as -1 here but as 0 in the two getters below; where a stored value could equal
    // the fallback, ask isNullColumn.
    return isNullColumn(column) ? -1 : sqlite3_column_int(statement, column);
}

juce::int64 PluginSqliteStatement::getColumnInt64(int column) const
{
    return isNullColumn(column) ? 0 : sqlite3_column_int64(statement, column);
}

double PluginSqliteStatement::getColumnDouble(int column) const
{
    return isNullColumn(column) ? 0.0 : sqlite3_column_double(statement, column);
}
