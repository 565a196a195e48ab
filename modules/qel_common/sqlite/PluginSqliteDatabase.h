#pragma once

#include <juce_core/juce_core.h>

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection. Every operation reports failure as a false result plus a message in the
// caller's string and never throws; a success leaves that string unchanged. Connections open in
// SQLite's full-mutex (serialized) mode, so one connection may be shared between threads, and a
// locked database is retried for up to 5000 ms before an operation fails with SQLITE_BUSY.
class PluginSqliteDatabase
{
public:
    PluginSqliteDatabase() = default;
    ~PluginSqliteDatabase();
    PluginSqliteDatabase(const PluginSqliteDatabase&) = delete;
    PluginSqliteDatabase& operator=(const PluginSqliteDatabase&) = delete;

    // Creates the path's parent folder (failure ignored), then opens read-write, creating the
    // file. False with "SQLite database is already open" when a connection is held, or with
    // "Failed to open SQLite database: " and SQLite's message when opening fails.
    [[nodiscard]] bool open(const juce::String& path, juce::String& error);

    // As open, with the caller's SQLite open flags; the parent folder is created only when asked.
    [[nodiscard]] bool openWithFlags(const juce::String& path, int flags, bool createParentFolder, juce::String& error);

    // Runs every statement of a fixed SQL text. Values that come from anywhere else belong in a
    // PluginSqliteStatement with bound parameters, never spliced into this text.
    bool execute(const juce::String& sql, juce::String& error);

    // The connection's current error message, or "database handle is unavailable" when closed.
    juce::String getLastError() const;

    // True for SQLITE_OK; otherwise error = the connection's message and false.
    bool check(int resultCode, juce::String& error) const;

    bool isOpen() const noexcept { return handle != nullptr; }
    sqlite3* getHandle() const noexcept { return handle; }

    // The message of every operation attempted on a closed database or without a connection.
    static const char* const unavailableMessage;

private:
    sqlite3* handle = nullptr;
};

// One prepared statement of a database; it must not outlive the database. Values enter through
// the bind functions (indices start at 1), results leave through the column readers (columns start
// at 0). A statement that failed to prepare stays usable: its operations fail with SQLITE_MISUSE.
class PluginSqliteStatement
{
public:
    // Prepares the first statement of the text; on failure error = SQLite's message (or
    // "database handle is unavailable" without a connection) and the statement stays empty.
    PluginSqliteStatement(const PluginSqliteDatabase& database, const juce::String& sql, juce::String& error);
    ~PluginSqliteStatement();
    PluginSqliteStatement(const PluginSqliteStatement&) = delete;
    PluginSqliteStatement& operator=(const PluginSqliteStatement&) = delete;

    bool isPrepared() const noexcept { return statement != nullptr; }

    bool bindInt(int index, int value, juce::String& error);
    bool bindInt64(int index, juce::int64 value, juce::String& error);
    bool bindDouble(int index, double value, juce::String& error);
    // UTF-8, copied by SQLite.
    bool bindText(int index, const juce::String& value, juce::String& error);
    bool bindNull(int index, juce::String& error);

    // One step of a statement that returns no rows: true on SQLITE_DONE or SQLITE_OK; any other
    // code, a row included, sets error and gives false.
    bool execute(juce::String& error);

    // One step, the result code unchanged: SQLITE_ROW (100) per row, SQLITE_DONE (101) at the end.
    int step();

    // Resets the statement and clears its bindings; returns the code of the clearing.
    int reset();

    // Column readers; a NULL column (and a column that does not exist) reads as empty text, -1,
    // 0 and 0.0.
    juce::String getColumnText(int column) const;
    int getColumnInt(int column) const;
    juce::int64 getColumnInt64(int column) const;
    double getColumnDouble(int column) const;

private:
    bool checkBind(int resultCode, juce::String& error) const;
    bool isNullColumn(int column) const;

    sqlite3* databaseHandle = nullptr;
    sqlite3_stmt* statement = nullptr;
};
