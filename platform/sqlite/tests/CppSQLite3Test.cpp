/*
 * Runs the SQLite wrapper against real database files, with a separate path for each test. The
 * tests cover binding and reading fields, running a prepared query again, quoting, error codes,
 * rollback on close and the busy timeout. CodeOf opens the way to compare failures by code, since
 * the wrapper reports them as exceptions.
 */
#include "platform/sqlite/CppSQLite3.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A database path in the temporary folder, deleted with the fixture.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[MAX_PATH];
        ::GetTempPathA(MAX_PATH, folder);
        // The process id and test name keep parallel runs apart. GetTempPathA ends the folder with
        // a backslash, so the name can follow directly. The delete below removes a file left by an
        // earlier run with the same id.
        m_path = std::string(folder) + "zsqlite-" + std::to_string(::GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
        ::DeleteFileA(m_path.c_str());
    }
    // Runs after the test body has returned, when its local connections are already closed and no
    // longer hold the file.
    void TearDown() override { ::DeleteFileA(m_path.c_str()); }

    // Takes a plain function pointer, so the lambdas passed in cannot capture and get the path as
    // an argument. SQLITE_OK means that nothing was thrown.
    int CodeOf(void (*action)(const char*)) const
    {
        try {
            action(m_path.c_str());
        } catch (const CppSQLite3Exception& e) {
            return e.errorCode();
        }
        return SQLITE_OK;
    }

    std::string m_path;
};

TEST_F(SqliteTest, StatementsBindAndQueriesReadFieldsWithDefaults)
{
    CppSQLite3DB db;
    db.open(m_path.c_str());
    db.execDML("create table t (id integer primary key, n numeric, s text);");

    CppSQLite3Statement insert = db.compileStatement("insert into t (n, s) values (?, ?)");
    insert.bind(1, 7);
    insert.bind(2, "seven");
    EXPECT_EQ(insert.execDML(), 1);
    EXPECT_EQ(db.lastRowId(), 1);
    // 2^40 does not fit in 32 bits, so this row shows that the 64-bit overload and getter keep the
    // whole value.
    insert.bind(1, std::int64_t{1} << 40);
    insert.bind(2, static_cast<const char*>(nullptr));
    insert.execDML();
    // Binding again needs no reset call, because execDML resets the statement when it finishes.
    insert.bindNull(1);
    insert.bind(2, "it's");
    insert.execDML();
    EXPECT_EQ(db.lastRowId(), 3);
    insert.finalize();

    CppSQLite3Query q = db.execQuery("select n, s from t order by id");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.numFields(), 2);
    EXPECT_EQ(q.getIntField(0), 7);
    EXPECT_STREQ(q.getStringField(1), "seven");
    q.nextRow();
    EXPECT_EQ(q.getInt64Field(0), std::int64_t{1} << 40);
    EXPECT_TRUE(q.fieldIsNull(1));
    EXPECT_STREQ(q.getStringField(1, "none"), "none");
    q.nextRow();
    // The third row had its number bound to NULL, so the caller's default comes back.
    EXPECT_EQ(q.getIntField(0, -5), -5);
    EXPECT_STREQ(q.getStringField(1), "it's");
    q.nextRow();
    EXPECT_TRUE(q.eof());
    // Past the last row a read throws instead of returning the default.
    EXPECT_THROW(q.getIntField(0), CppSQLite3Exception);
    q.finalize();

    EXPECT_EQ(db.execScalar("select count(*) from t"), 3);
    EXPECT_EQ(db.execScalar("select n from t where id = 99", -1), -1);
    // Ids 2 and 3 go, so two rows are counted.
    EXPECT_EQ(db.execDML("delete from t where id > 1"), 2);
}

TEST_F(SqliteTest, PreparedQueryCanRunAgainOnceReleased)
{
    CppSQLite3DB db;
    db.open(m_path.c_str());
    db.execDML("create table t (v text); insert into t values ('a'); insert into t values ('b');");
    CppSQLite3Statement select = db.compileStatement("select v from t where v = ?");
    for (const char* value : {"a", "b", "c"}) {
        select.bind(1, value);
        // Destroyed at the end of each pass, which resets the statement; without that the next
        // bind would be refused. The value "c" matches no row and gives a query that starts at its
        // end.
        CppSQLite3Query q = select.execQuery();
        if (std::string(value) == "c") {
            EXPECT_TRUE(q.eof());
        } else {
            ASSERT_FALSE(q.eof());
            EXPECT_STREQ(q.getStringField(0), value);
        }
    }
}

TEST_F(SqliteTest, FormattedTextIsQuotedSoItCannotChangeTheStatement)
{
    CppSQLite3DB db;
    db.open(m_path.c_str());
    db.execDML("create table t (v text);");
    CppSQLite3Buffer sql;
    // Pasted between plain quotes, this would close the literal and add a second statement. %Q
    // doubles the inner quote, making the whole text one literal.
    const char* hostile = "x'); drop table t; --";
    db.execDML(sql.format("insert into t values (%Q)", hostile));
    EXPECT_STREQ(sql.format("select %Q, %Q, %d", "it's", static_cast<const char*>(nullptr), -3),
                 "select 'it''s', NULL, -3");
    // Reading the text back shows both that the table survived and that the stored value is
    // unchanged.
    CppSQLite3Query q = db.execQuery(sql.format("select v from t where v = %Q", hostile));
    ASSERT_FALSE(q.eof());
    EXPECT_STREQ(q.getStringField(0), hostile);
}

TEST_F(SqliteTest, FailuresCarrySqliteCodes)
{
    // A missing file without the create flag, a file that is no database,
    // a broken statement and a constraint.
    EXPECT_EQ(CodeOf([](const char* path) {
                  CppSQLite3DB db;
                  db.open(path, SQLITE_OPEN_READWRITE);
              }),
              SQLITE_CANTOPEN);
    FILE* junk = std::fopen(m_path.c_str(), "wb");
    ASSERT_NE(junk, nullptr);
    // Writes 200 times 28 characters, 5600 bytes, well past the 100 bytes of a SQLite file header.
    for (int i = 0; i < 200; ++i)
        std::fputs("this is not a database file ", junk);
    std::fclose(junk);
    EXPECT_EQ(CodeOf([](const char* path) {
                  CppSQLite3DB db;
                  db.open(path);
                  // Opening succeeds because SQLite does not read the file until a statement needs
                  // it; the error appears here.
                  db.execQuery("select * from sqlite_master");
              }),
              SQLITE_NOTADB);
    ::DeleteFileA(m_path.c_str());
    EXPECT_EQ(CodeOf([](const char* path) {
                  CppSQLite3DB db;
                  db.open(path);
                  db.execDML("selec 1");
              }),
              SQLITE_ERROR);
    EXPECT_EQ(CodeOf([](const char* path) {
                  CppSQLite3DB db;
                  db.open(path);
                  db.execDML("create table u (id integer primary key);");
                  CppSQLite3Statement s = db.compileStatement("insert into u values (?)");
                  s.bind(1, 1);
                  s.execDML();
                  // The bound id 1 survives the reset, so the second run inserts a duplicate key.
                  // Step reduces the extended code to SQLITE_CONSTRAINT.
                  s.execDML();
              }),
              SQLITE_CONSTRAINT);
    try {
        CppSQLite3DB db;
        db.open(m_path.c_str());
        db.execQuery("select x from nowhere");
        ADD_FAILURE() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_NE(std::string(e.errorMessage()).find("nowhere"), std::string::npos) << e.errorMessage();
    }
}

TEST_F(SqliteTest, ClosingWithAnOpenTransactionDiscardsIt)
{
    {
        CppSQLite3DB db;
        db.open(m_path.c_str());
        db.execDML("create table t (v integer); insert into t values (1);");
        db.execDML("begin transaction;");
        db.execDML("insert into t values (2);");
        // Still alive when the connection is closed, so SQLite keeps the connection until this
        // statement is destroyed at the end of the block. The file is reopened after that.
        CppSQLite3Statement pending = db.compileStatement("insert into t values (3)");
        pending.execDML();
        db.close();
    }
    CppSQLite3DB db;
    db.open(m_path.c_str());
    // Only the row inserted before the transaction began remains.
    EXPECT_EQ(db.execScalar("select count(*) from t"), 1);
}

TEST_F(SqliteTest, LockedDatabaseWaitsForTheBusyTimeoutThenFails)
{
    CppSQLite3DB holder;
    holder.open(m_path.c_str());
    holder.execDML("create table t (v integer);");
    holder.execDML("begin exclusive;");

    CppSQLite3DB waiter;
    // Set before open, so the test also covers the stored timeout being applied to a new
    // connection.
    waiter.setBusyTimeout(300);
    waiter.open(m_path.c_str());
    const DWORD start = ::GetTickCount();
    try {
        waiter.execDML("insert into t values (1);");
        ADD_FAILURE() << "the locked database took the write";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), SQLITE_BUSY);
    }
    // The bound lies below 300 because GetTickCount advances in steps of several milliseconds. The
    // unsigned difference stays right if the counter wraps.
    EXPECT_GE(::GetTickCount() - start, 250u);
    holder.execDML("commit;");
    // The same connection can write once the lock is gone, so the busy error did not leave it
    // unusable.
    waiter.execDML("insert into t values (1);");
    EXPECT_EQ(waiter.execScalar("select count(*) from t"), 1);
}

} // namespace
