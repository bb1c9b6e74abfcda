#pragma once
// A thin object layer over SQLite 3: a connection, a query being stepped
// through, a prepared statement with "?" parameters, a formatted statement
// text, and the one exception every SQLite failure becomes. Text is UTF-8
// (or whatever bytes the caller stores); paths are UTF-8.
//
// Objects are move-only and release what they hold in their destructors;
// none may be shared between threads while in use. A query or statement
// must be released before its connection is closed (closing first is safe,
// but the connection then lives on until the last of them goes), and a query
// that a prepared statement made before that statement.
#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <string>

class CppSQLite3Exception : public std::exception {
public:
    CppSQLite3Exception(int code, std::string message);
    // SQLite's result code (SQLITE_ERROR, SQLITE_NOTADB ...), or a code of
    // the caller's own above 1000.
    int errorCode() const noexcept { return m_code; }
    const char* errorMessage() const noexcept { return m_message.c_str(); }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    int m_code;
    std::string m_message;
};

// A statement text built with SQLite's printf: "%Q" quotes a text (inner
// single quotes doubled, NULL for a null pointer), "%q" doubles quotes
// without adding any, "%d" writes an int, "%lld" a 64-bit integer.
class CppSQLite3Buffer {
public:
    CppSQLite3Buffer() = default;
    CppSQLite3Buffer(const CppSQLite3Buffer&) = delete;
    CppSQLite3Buffer& operator=(const CppSQLite3Buffer&) = delete;
    ~CppSQLite3Buffer();

    // Throws CppSQLite3Exception (SQLITE_NOMEM) when SQLite has no memory.
    const char* format(const char* pattern, ...);
    operator const char*() const noexcept { return m_text ? m_text : ""; }

private:
    char* m_text = nullptr;
};

// The rows of one statement, stepped through from the first. A query that
// was run on a prepared statement only resets it when released.
class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    ~CppSQLite3Query();

    // True once the last row was passed (or when there was none).
    bool eof() const noexcept { return m_eof; }
    // Steps to the next row; throws on a database error.
    void nextRow();
    int numFields() const;
    bool fieldIsNull(int field) const;
    int getIntField(int field, int nullValue = 0) const;
    std::int64_t getInt64Field(int field, std::int64_t nullValue = 0) const;
    // The text of a field, valid until the next step or release.
    const char* getStringField(int field, const char* nullValue = "") const;
    // Releases the statement (or resets the one it borrowed).
    void finalize() noexcept;

private:
    friend class CppSQLite3DB;
    friend class CppSQLite3Statement;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool owned, bool eof) noexcept;
    void CheckRow(int field) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_owned = false;
    bool m_eof = true;
};

// One prepared statement; parameters are numbered from 1.
class CppSQLite3Statement {
public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    ~CppSQLite3Statement();

    // Each throws CppSQLite3Exception when SQLite refuses the value.
    void bind(int parameter, int value);
    void bind(int parameter, std::int64_t value);
    // The text is copied; a null pointer binds NULL.
    void bind(int parameter, const char* value);
    void bindNull(int parameter);
    // Runs a statement that returns no rows; the number of rows changed.
    int execDML();
    // Runs the statement as a query; the statement is reset when the
    // query is released, so it can be run again afterwards.
    CppSQLite3Query execQuery();
    // Ready to run again; the bound values stay.
    void reset();
    void finalize() noexcept;

private:
    friend class CppSQLite3DB;
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement) noexcept;
    void CheckBind(int result) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// One connection. Every failure throws CppSQLite3Exception with SQLite's
// code and message.
class CppSQLite3DB {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    ~CppSQLite3DB();

    // Opens the file at a UTF-8 path and sets the busy timeout (60 s unless
    // setBusyTimeout was called before). The default flags create a missing
    // file; SQLITE_OPEN_READWRITE alone makes a missing file an error.
    void open(const char* path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Closes the connection; an open transaction is rolled back.
    void close() noexcept;
    bool isOpen() const noexcept { return m_db != nullptr; }
    // How long a statement waits for another connection's lock.
    void setBusyTimeout(int milliseconds);

    // Runs one or more statements that return no rows; the number of rows
    // the last one changed.
    int execDML(const char* sql);
    CppSQLite3Query execQuery(const char* sql);
    // The first field of the first row as an integer, nullValue when there
    // is no row or the field is NULL.
    int execScalar(const char* sql, int nullValue = 0);
    CppSQLite3Statement compileStatement(const char* sql);
    std::int64_t lastRowId() const;
    // The raw handle, for SQLite calls this layer does not cover.
    sqlite3* handle() const noexcept { return m_db; }

private:
    sqlite3_stmt* Prepare(const char* sql);
    void CheckOpen() const;

    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
};
