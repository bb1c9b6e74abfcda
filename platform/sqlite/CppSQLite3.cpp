/*
 * Wraps SQLite handles in objects that release them and turns SQLite's result codes into
 * CppSQLite3Exception. A connection prepares a statement and hands it to a query that owns it or
 * to a reusable prepared statement, which in turn lends it to queries. Rows advance through the
 * shared Step function. A null m_statement marks an object as released or moved from, and its
 * methods then report misuse instead of calling SQLite.
 */
#include "platform/sqlite/CppSQLite3.h"

#include <cstdarg>
#include <utility>

namespace {

// Takes the message from the connection, or the general text for the code when there is none. Call
// it right after the failing call, since a later SQLite call on the connection can replace the
// message. A null message becomes an empty one because std::string cannot be built from null.
[[noreturn]] void ThrowFrom(sqlite3* db, int code)
{
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw CppSQLite3Exception(code, message ? message : "");
}

[[noreturn]] void ThrowMisuse(const char* message)
{
    throw CppSQLite3Exception(SQLITE_MISUSE, message);
}

// One step; true while a row is there. The error is read from the
// connection before anything else can replace it.
bool Step(sqlite3* db, sqlite3_stmt* statement)
{
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // The low byte of an extended code is the primary code: SQLITE_CONSTRAINT_PRIMARYKEY, 1555 or
    // 0x613, gives 0x13, which is SQLITE_CONSTRAINT. If the connection reports no error, the
    // step's own result is used.
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    // Copies the message before the reset below, which leaves the statement ready to run again.
    CppSQLite3Exception error(code ? code : result, sqlite3_errmsg(db));
    sqlite3_reset(statement);
    throw error;
}

} // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, std::string message)
    : m_code(code), m_message(std::move(message))
{
}

// --- CppSQLite3Buffer

CppSQLite3Buffer::~CppSQLite3Buffer()
{
    sqlite3_free(m_text);
}

// The returned text lives until the next format call or the buffer's destruction, so text from
// this buffer must not be an argument to its own next format.
const char* CppSQLite3Buffer::format(const char* pattern, ...)
{
    sqlite3_free(m_text);
    va_list arguments;
    va_start(arguments, pattern);
    // Overwrites the freed pointer even when the result is null, so the destructor cannot free the
    // old text twice.
    m_text = sqlite3_vmprintf(pattern, arguments);
    va_end(arguments);
    if (!m_text)
        throw CppSQLite3Exception(SQLITE_NOMEM, "out of memory formatting a statement");
    return m_text;
}

// --- CppSQLite3Query

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool owned, bool eof) noexcept
    : m_db(db), m_statement(statement), m_owned(owned), m_eof(eof)
{
}

// Leaves the source without a statement and at its end, so its destructor releases nothing. Its
// m_owned can stay, as it is read only while a statement is held.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)),
      m_statement(std::exchange(other.m_statement, nullptr)),
      m_owned(other.m_owned),
      m_eof(std::exchange(other.m_eof, true))
{
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    if (this != &other) {
        // Releases the statement held so far before taking the new one; the self-assignment test
        // keeps this from releasing the very statement being moved.
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_owned = other.m_owned;
        m_eof = std::exchange(other.m_eof, true);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    finalize();
}

void CppSQLite3Query::nextRow()
{
    if (!m_statement)
        ThrowMisuse("query already released");
    // Past the end this does nothing; another sqlite3_step on a finished statement would start it
    // from the first row again.
    if (!m_eof)
        m_eof = !Step(m_db, m_statement);
}

int CppSQLite3Query::numFields() const
{
    if (!m_statement)
        ThrowMisuse("query already released");
    return sqlite3_column_count(m_statement);
}

// Guards the field reads, because SQLite leaves column access without a row or with a bad index
// undefined. Fields count from 0: with two columns, 0 and 1 pass and 2 throws SQLITE_RANGE.
void CppSQLite3Query::CheckRow(int field) const
{
    if (!m_statement || m_eof)
        ThrowMisuse("no row to read");
    if (field < 0 || field >= sqlite3_column_count(m_statement))
        throw CppSQLite3Exception(SQLITE_RANGE, "field index out of range");
}

// The getters below start here, so the row and index are checked and the type is read before
// SQLite converts the value.
bool CppSQLite3Query::fieldIsNull(int field) const
{
    CheckRow(field);
    return sqlite3_column_type(m_statement, field) == SQLITE_NULL;
}

int CppSQLite3Query::getIntField(int field, int nullValue) const
{
    // SQLite would return 0 for NULL, hence the test first. A wider integer keeps its low 32 bits:
    // 2^40 reads as 0, so such columns need getInt64Field.
    return fieldIsNull(field) ? nullValue : sqlite3_column_int(m_statement, field);
}

std::int64_t CppSQLite3Query::getInt64Field(int field, std::int64_t nullValue) const
{
    return fieldIsNull(field) ? nullValue : sqlite3_column_int64(m_statement, field);
}

const char* CppSQLite3Query::getStringField(int field, const char* nullValue) const
{
    if (fieldIsNull(field))
        return nullValue;
    // The text can still be null, for instance when memory runs out during conversion; nullValue
    // then stands in.
    const unsigned char* text = sqlite3_column_text(m_statement, field);
    return text ? reinterpret_cast<const char*>(text) : nullValue;
}

void CppSQLite3Query::finalize() noexcept
{
    if (!m_statement)
        return;
    // A borrowed statement belongs to a CppSQLite3Statement, which will run it again or finalize
    // it itself. Clearing the members below makes a second call harmless, so the destructor may
    // follow an explicit finalize.
    if (m_owned)
        sqlite3_finalize(m_statement);
    else
        sqlite3_reset(m_statement);
    m_statement = nullptr;
    m_db = nullptr;
    m_eof = true;
}

// --- CppSQLite3Statement

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement) noexcept
    : m_db(db), m_statement(statement)
{
}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_statement(std::exchange(other.m_statement, nullptr))
{
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept
{
    if (this != &other) {
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement()
{
    finalize();
}

void CppSQLite3Statement::CheckBind(int result) const
{
    if (result != SQLITE_OK)
        ThrowFrom(m_db, result);
}

// SQLite refuses to bind while a statement is partway through its rows, so release a running query
// first.
void CppSQLite3Statement::bind(int parameter, int value)
{
    if (!m_statement)
        ThrowMisuse("statement already released");
    CheckBind(sqlite3_bind_int(m_statement, parameter, value));
}

void CppSQLite3Statement::bind(int parameter, std::int64_t value)
{
    if (!m_statement)
        ThrowMisuse("statement already released");
    CheckBind(sqlite3_bind_int64(m_statement, parameter, value));
}

void CppSQLite3Statement::bind(int parameter, const char* value)
{
    if (!m_statement)
        ThrowMisuse("statement already released");
    // Length -1 reads up to the terminating zero. SQLITE_TRANSIENT makes SQLite take its own copy
    // during the call, so the caller's buffer may go afterwards.
    CheckBind(value ? sqlite3_bind_text(m_statement, parameter, value, -1, SQLITE_TRANSIENT)
                    : sqlite3_bind_null(m_statement, parameter));
}

void CppSQLite3Statement::bindNull(int parameter)
{
    if (!m_statement)
        ThrowMisuse("statement already released");
    CheckBind(sqlite3_bind_null(m_statement, parameter));
}

int CppSQLite3Statement::execDML()
{
    if (!m_statement)
        ThrowMisuse("statement already released");
    // Rows, if there are any, are stepped over so that the statement runs to completion.
    while (Step(m_db, m_statement)) {
    }
    // SQLite counts the rows of the latest insert, update or delete, so another kind of statement
    // leaves the earlier count in place.
    const int changes = sqlite3_changes(m_db);
    sqlite3_reset(m_statement);
    return changes;
}

// Takes the first step here, so the query starts on its first row or at its end. The query shares
// this object's statement; running it again while that query is in use would move the same cursor.
CppSQLite3Query CppSQLite3Statement::execQuery()
{
    if (!m_statement)
        ThrowMisuse("statement already released");
    const bool row = Step(m_db, m_statement);
    return CppSQLite3Query(m_db, m_statement, false, !row);
}

void CppSQLite3Statement::reset()
{
    if (!m_statement)
        ThrowMisuse("statement already released");
    sqlite3_reset(m_statement);
}

void CppSQLite3Statement::finalize() noexcept
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_db = nullptr;
}

// --- CppSQLite3DB

CppSQLite3DB::~CppSQLite3DB()
{
    close();
}

// Closes the current connection first, so a failed open leaves the object closed rather than on
// the old file.
void CppSQLite3DB::open(const char* path, int flags)
{
    close();
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path, &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed;
        // the message is copied before that.
        CppSQLite3Exception error(result, db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close(db);
        throw error;
    }
    // Must be set before the call below, which applies the timeout only to an open connection.
    m_db = db;
    setBusyTimeout(m_busyTimeoutMs);
}

void CppSQLite3DB::close() noexcept
{
    // Unlike sqlite3_close, this does not refuse with SQLITE_BUSY while statements remain.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void CppSQLite3DB::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = milliseconds;
    if (m_db) {
        const int result = sqlite3_busy_timeout(m_db, milliseconds);
        if (result != SQLITE_OK)
            ThrowFrom(m_db, result);
    }
}

void CppSQLite3DB::CheckOpen() const
{
    if (!m_db)
        ThrowMisuse("database not open");
}

// Compiles the first statement in the text and ignores what follows. Blank text or a lone comment
// compiles without error but yields no statement, which is reported as misuse. The caller takes
// ownership of the result.
sqlite3_stmt* CppSQLite3DB::Prepare(const char* sql)
{
    CheckOpen();
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (result != SQLITE_OK)
        ThrowFrom(m_db, result);
    if (!statement)
        ThrowMisuse("empty statement");
    return statement;
}

int CppSQLite3DB::execDML(const char* sql)
{
    CheckOpen();
    char* message = nullptr;
    // Runs the statements in order and stops at the first failure; without a surrounding
    // transaction, the earlier ones keep their effect.
    const int result = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        CppSQLite3Exception error(result, message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        throw error;
    }
    return sqlite3_changes(m_db);
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* sql)
{
    sqlite3_stmt* statement = Prepare(sql);
    // The query owns the statement before the first step, so a throw from Step still finalizes it.
    // It starts at its end until a row is known to exist.
    CppSQLite3Query query(m_db, statement, true, true);
    query.m_eof = !Step(m_db, statement);
    return query;
}

int CppSQLite3DB::execScalar(const char* sql, int nullValue)
{
    CppSQLite3Query query = execQuery(sql);
    if (query.eof() || query.numFields() < 1)
        return nullValue;
    return query.getIntField(0, nullValue);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* sql)
{
    sqlite3_stmt* statement = Prepare(sql);
    return CppSQLite3Statement(m_db, statement);
}

std::int64_t CppSQLite3DB::lastRowId() const
{
    CheckOpen();
    return sqlite3_last_insert_rowid(m_db);
}
