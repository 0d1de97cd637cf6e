// The kit's handles under threads, over the test driver: a statement executing on one thread
// while another changes or ends its connection, and descriptor copies between two statements in
// both directions at once. The ThreadSanitizer build runs these too.
#include "DSI/DriverSingleton.h"
#include "TDDriver.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

SQLCHAR* Sql(const char* text)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

std::string DiagState(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, nullptr, 0, &length)))
        return "";
    return reinterpret_cast<char*>(state);
}

bool Succeeded(SQLRETURN rc)
{
    return SQL_SUCCEEDED(rc);
}

/// A connection of the test driver with one statement.
class HandleThreads : public ::testing::Test {
protected:
    HandleThreads() : m_previous(Simba::DSI::RegisterDriverFactory(&Simba::TestDriver::CreateTestDriver))
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        EXPECT_EQ(SQLDriverConnect(dbc, nullptr, Sql("DRIVER=test"), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        stmt = NewStatement();
    }
    ~HandleThreads() override
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);   // already gone when the test disconnected
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        Simba::DSI::RegisterDriverFactory(m_previous);
    }

    SQLHSTMT NewStatement()
    {
        SQLHSTMT handle = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle), SQL_SUCCESS);
        return handle;
    }
    std::string ConnectionState() { return DiagState(SQL_HANDLE_DBC, dbc); }
    SQLRETURN SetConnectionTimeout()
    {
        return SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

private:
    Simba::DSI::DriverFactory m_previous;
};

TEST_F(HandleThreads, SessionChangesAreRefusedWithoutWaitingWhileAStatementExecutes)
{
    std::atomic<bool> executing{true};
    SQLRETURN executed = SQL_SUCCESS;
    std::thread worker([&] {
        executed = SQLExecDirect(stmt, Sql("WAIT 30"), SQL_NTS);
        executing = false;
    });
    // The attribute is set until the execution is under way; from then on it is refused.
    SQLRETURN set = SQL_SUCCESS;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Succeeded(set = SetConnectionTimeout()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(set, SQL_ERROR);
    EXPECT_EQ(ConnectionState(), "HY010");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(ConnectionState(), "HY010");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(ConnectionState(), "HY010");
    // Refused at once, not after the execution: it still runs. Reading the connection goes on.
    EXPECT_TRUE(executing);
    SQLCHAR name[64] = {0};
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof(name), nullptr), SQL_SUCCESS);

    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    worker.join();
    EXPECT_EQ(executed, SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY008");

    // Nothing runs now: the session changes, then ends, and its statements go with it.
    EXPECT_EQ(SetConnectionTimeout(), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, Sql("WAIT 0"), SQL_NTS), SQL_INVALID_HANDLE);
}

TEST_F(HandleThreads, DisconnectRacingStatementCallsEitherWaitsItsTurnOrEndsThem)
{
    // One thread runs statement calls until its statement is gone; the other changes the
    // connection and disconnects until it gets in between two of them.
    std::atomic<int> calls{0};
    std::vector<SQLRETURN> unexpected;
    std::thread worker([&] {
        for (;;) {
            SQLRETURN rc = SQLExecDirect(stmt, Sql("SELECT * FROM million 20"), SQL_NTS);
            while (rc == SQL_SUCCESS)
                rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA)
                rc = SQLCloseCursor(stmt);
            if (rc == SQL_SUCCESS)
                rc = SQLExecDirect(stmt, Sql("WAIT 0.001"), SQL_NTS);
            ++calls;
            if (rc == SQL_INVALID_HANDLE)
                return;   // the statement went with the session
            if (rc != SQL_SUCCESS) {
                unexpected.push_back(rc);
                return;
            }
        }
    });
    while (calls < 3)
        std::this_thread::yield();
    SQLRETURN disconnected = SQL_ERROR;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (disconnected != SQL_SUCCESS && std::chrono::steady_clock::now() < deadline) {
        if (SetConnectionTimeout() != SQL_SUCCESS) {
            EXPECT_EQ(ConnectionState(), "HY010");
        }
        disconnected = SQLDisconnect(dbc);
        if (disconnected != SQL_SUCCESS) {
            EXPECT_EQ(ConnectionState(), "HY010");
        }
    }
    worker.join();
    EXPECT_EQ(disconnected, SQL_SUCCESS);
    EXPECT_TRUE(unexpected.empty());
}

TEST_F(HandleThreads, DescriptorCopiesInBothDirectionsAtOnceFinish)
{
    const SQLHSTMT other = NewStatement();
    SQLHDESC first = nullptr, second = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &first, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, &second, 0, nullptr), SQL_SUCCESS);
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS);
    auto copies = [](SQLHDESC from, SQLHDESC to) {
        for (int i = 0; i < 2000; ++i)
            if (SQLCopyDesc(from, to) != SQL_SUCCESS)
                return false;
        return true;
    };
    bool forward = false;
    std::thread worker([&] { forward = copies(first, second); });
    const bool backward = copies(second, first);
    worker.join();
    EXPECT_TRUE(forward);
    EXPECT_TRUE(backward);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

} // namespace
