// The exported ODBC functions called directly, as the driver manager would: handle checks,
// diagnostics, text lengths and the connect protocol, with the driver's own objects.
#include "support/DiagState.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

namespace {

// Returns its argument unchanged, so the wide expectations compare two std::u16string values.
std::u16string U16(const std::u16string& s)
{
    return s;
}

// Copies each char16_t into one SQLWCHAR and appends a zero unit, so the result can be passed with
// SQL_NTS as a wide string.
std::vector<SQLWCHAR> Wide(const std::u16string& text)
{
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// Each test gets a new ODBC 3 environment with one unconnected connection. TearDown frees the
// connection before the environment, because an environment that still has a connection cannot be
// freed (InvalidNullAndFreedHandles shows HY010).
class OdbcApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // The version has to be set before the connection is allocated: without it SQLAllocHandle
        // for a connection fails with HY010, as ConnectionNeedsTheOdbcVersion shows.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override
    {
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }

    // The SQLSTATE of one diagnostic record on any handle, through the shared helper; it reads the
    // first record unless told otherwise.
    std::string State(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record = 1)
    {
        return cxtest::DiagState(type, handle, record);
    }

    // The message text of the connection's record, read as ANSI. The return code is ignored, so a
    // missing record gives an empty string from the zeroed buffer.
    std::string Message(SQLSMALLINT record = 1)
    {
        SQLCHAR message[2048] = {0};
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, record, nullptr, nullptr, message, sizeof(message), &length);
        return reinterpret_cast<char*>(message);
    }

    // Connects with no window and SQL_DRIVER_NOPROMPT, so a missing key becomes an error rather
    // than a dialog. The completed output string is dropped. `length` lets tests pass an explicit
    // or negative length instead of SQL_NTS.
    SQLRETURN DriverConnect(const std::string& text, SQLSMALLINT length = SQL_NTS)
    {
        SQLCHAR out[256];
        SQLSMALLINT outLength = 0;
        return SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.c_str(), length, out, sizeof(out), &outLength,
                                SQL_DRIVER_NOPROMPT);
    }

    cxtest::ScopedSettings settings;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

// Driver-level info needs no connection. The ANSI name reports its length in characters, 7. The
// wide version reports bytes: 6 UTF-16 units of 2 bytes give 12. Only the first 6 units are
// compared because the buffer holds more than the text.
TEST_F(OdbcApi, DriverNameAndVersionInAnsiAndWide)
{
    char name[64] = {0};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof(name), &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "Caldrix");
    EXPECT_EQ(length, 7);
    SQLWCHAR version[16] = {0};
    ASSERT_EQ(SQLGetInfoW(dbc, SQL_DRIVER_VER, version, sizeof(version), &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(version, version + 6), U16(u"2.21.0"));
    EXPECT_EQ(length, 12);   // bytes
    // Info of the data store needs an open connection.
    SQLUSMALLINT txn = 0;
    // Data-store info on a connection that is not open fails with 08003.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_TXN_CAPABLE, &txn, sizeof(txn), nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08003");
}

// A 4-byte buffer holds 3 characters and the terminator, so the name becomes "Cal". The length
// still reports all 7 characters, so a caller can size a second buffer.
TEST_F(OdbcApi, TruncatedInfoTextWarnsAndReportsTheFullLength)
{
    char name[4] = {0};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof(name), &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "Cal");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
    // Zero and negative buffer lengths.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, 0, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, -1, &length), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
    // A null buffer only asks for the length.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 7);
}

// Handle checks come before any diagnostic can be posted, so these calls return SQL_INVALID_HANDLE
// and post no record.
TEST_F(OdbcApi, InvalidNullAndFreedHandles)
{
    SQLHANDLE out = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, nullptr, &out), SQL_INVALID_HANDLE);
    // A pointer value that was never allocated is not taken for a handle.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(0x1234), &out), SQL_INVALID_HANDLE);
    // An environment passed where a connection is expected counts as invalid.
    EXPECT_EQ(SQLGetInfo(env, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_INVALID_HANDLE);   // wrong type
    EXPECT_EQ(SQLDisconnect(nullptr), SQL_INVALID_HANDLE);
    // The type argument must match the handle: a connection passed as a statement is invalid.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, dbc, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLExecDirect(nullptr, nullptr, 0), SQL_INVALID_HANDLE);

    SQLHDBC second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &second), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_SUCCESS);
    // A second free of the same handle is reported, not performed again. Later calls on the freed
    // handle are invalid too.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetInfo(second, SQL_DRIVER_NAME, nullptr, 0, nullptr), SQL_INVALID_HANDLE);

    // Null output pointers.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, nullptr), SQL_ERROR);
    // When allocating a connection, the null output pointer's HY009 is posted on the parent
    // environment.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env), "HY009");
    EXPECT_EQ(SQLGetFunctions(dbc, SQL_API_SQLCONNECT, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY009");

    // An environment with a connection cannot be freed.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, env), "HY010");
}

// An environment without SQL_ATTR_ODBC_VERSION refuses connections. The version value is checked
// too.
TEST_F(OdbcApi, ConnectionNeedsTheOdbcVersion)
{
    SQLHENV bare = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &bare), SQL_SUCCESS);
    SQLHDBC connection = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, bare, &connection), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, bare), "HY010");
    // 42 is not an accepted version, so the attribute is rejected with HY024 and the environment
    // stays without a version.
    EXPECT_EQ(SQLSetEnvAttr(bare, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(42), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_ENV, bare), "HY024");
    // This environment never got a connection, so it can be freed.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, bare), SQL_SUCCESS);
}

// Without SERVER the connect fails with 28000 before any network step, and the message names the
// missing key.
TEST_F(OdbcApi, MissingServerIsReportedWithSqlState28000)
{
    EXPECT_EQ(DriverConnect("DRIVER=Caldrix;UID=a;PWD=b"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "28000");
    EXPECT_NE(Message().find("SERVER"), std::string::npos) << Message();
}

TEST_F(OdbcApi, UnknownKeyWarningFollowsTheConnectError)
{
    // SSL=off to host h makes the connect fail (08001). The unknown key Colour adds the 01S00
    // warning, which is ordered after the error.
    EXPECT_EQ(DriverConnect("DRIVER=Caldrix;SERVER=h;SSL=off;UID=a;PWD=b;Colour=blue"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc, 1), "08001");   // errors first
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc, 2), "01S00");
    EXPECT_NE(Message(2).find("Colour"), std::string::npos) << Message(2);
    SQLINTEGER count = 0;
    // Record 0 is the header. Its SQL_DIAG_NUMBER counts both records.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    // Asking for a record past the last one gives SQL_NO_DATA, not an error.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 3, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
    // The next call clears them.
    SQLGetInfo(dbc, SQL_DRIVER_NAME, nullptr, 0, nullptr);
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr, nullptr, 0, nullptr), SQL_NO_DATA);
}

// An unclosed brace fails parsing as 08001. A negative length other than SQL_NTS is HY090.
TEST_F(OdbcApi, MalformedAndHugeConnectionStrings)
{
    EXPECT_EQ(DriverConnect("DRIVER=Caldrix;SERVER={unterminated"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08001");
    EXPECT_EQ(DriverConnect("DRIVER=Caldrix;SERVER=h", -7), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY090");
    // An explicit length needs no terminator: only "SERVER=h" is read.
    const std::string withTail = "SERVER=hUID=";
    // 8 characters cover exactly "SERVER=h". The 28000 shows the parser stopped there: had it read
    // the tail, the error would concern the empty UID.
    EXPECT_EQ(DriverConnect(withTail, 8), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "28000");   // UID missing, the tail was not read
    // The APPLICATION value is 1 << 20 = 1048576 characters. The text is still parsed, and the
    // call fails only at the connect step (08001), not for its length.
    const std::string huge = "DRIVER=Caldrix;SERVER=h;SSL=off;UID=a;PWD=b;APPLICATION=" + std::string(1 << 20, 'x');
    EXPECT_EQ(DriverConnect(huge), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08001");
}

// A non-null window with a completion mode asks for a dialog the driver cannot show, so the error
// is IM008.
TEST_F(OdbcApi, PromptingReportsThatNoDialogCanBeShown)
{
    int window = 0;   // any parent window: there is no dialog layer to show
    SQLCHAR out[64];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDriverConnect(dbc, reinterpret_cast<SQLHWND>(&window), (SQLCHAR*)"UID=a;PWD=b", SQL_NTS, out,
                               sizeof(out), &length, SQL_DRIVER_COMPLETE),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "IM008");
    // Without a window the completion modes do not prompt: the missing key is the error.
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"UID=a;PWD=b", SQL_NTS, out, sizeof(out), &length,
                               SQL_DRIVER_PROMPT),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "28000");
    // 42 is not a completion mode, so the call is rejected with HY110.
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"SERVER=h", SQL_NTS, out, sizeof(out), &length, 42),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY110");
}

// The first browse call has UID and PWD but no SERVER. The driver answers SQL_NEED_DATA with the
// keys still possible: the star marks APPLICATION as optional, SERVER is required, and the keys
// already given are not listed. rfind(..., 0) == 0 tests that the text starts with that prefix.
TEST_F(OdbcApi, BrowseConnectAsksForServer)
{
    SQLCHAR out[4096] = {0};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"UID=a;PWD=b", SQL_NTS, out, sizeof(out), &length), SQL_NEED_DATA);
    const std::string text = reinterpret_cast<char*>(out);
    EXPECT_EQ(text.rfind("*APPLICATION:APPLICATION=?;SERVER:SERVER=?;", 0), 0u) << text;
    EXPECT_EQ(text.find("*UID:"), std::string::npos);
    // The returned length counts characters without the terminator.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(text.size()));
    // The next call supplies it; plain HTTP to that host is refused before any request.
    EXPECT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"SERVER=h;SSL=off", SQL_NTS, out, sizeof(out), &length), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08001");
}

// The host and the user name contain characters outside ASCII. The failed connect puts the host
// into the error message.
TEST_F(OdbcApi, WideConnectCarriesNonAsciiUserNames)
{
    // The settings reach the driver as UTF-8; the error text comes back as UTF-16.
    auto in = Wide(u"DRIVER=Caldrix;SERVER=h\u00e9\u4e2d;SSL=off;UID=J\u00e9r\u00f4me\u4e2d;PWD=p");
    SQLWCHAR out[256];
    SQLSMALLINT outLength = 0;
    EXPECT_EQ(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 256, &outLength, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[512] = {0};
    SQLSMALLINT length = 0;
    // For SQLGetDiagRecW, both the buffer length and the returned length count characters, so
    // `message + length` ends the text.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, nullptr, message, 512, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(state, state + 5), U16(u"08001"));
    const std::u16string text(message, message + length);
    EXPECT_NE(text.find(u"h\u00e9\u4e2d"), std::u16string::npos);
    // The ANSI form of the same record is UTF-8.
    EXPECT_NE(Message().find("h\xc3\xa9\xe4\xb8\xad"), std::string::npos);
}

TEST_F(OdbcApi, ConnectionAttributes)
{
    // The catalog is set as wide text and read back as ANSI, where it arrives as UTF-8 bytes.
    const auto catalog = Wide(u"caf\u00e9");
    ASSERT_EQ(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)catalog.data(), SQL_NTS), SQL_SUCCESS);
    char text[32] = {0};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, text, sizeof(text), &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "caf\xc3\xa9");
    SQLUINTEGER autocommit = 0;
    // A new connection starts in auto-commit mode.
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(autocommit, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
    // 7 is neither SQL_AUTOCOMMIT_ON nor SQL_AUTOCOMMIT_OFF, so the value is rejected with HY024.
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY024");
    // An attribute number the driver does not know gives HY092.
    EXPECT_EQ(SQLSetConnectAttr(dbc, 16645, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY092");
    // The custom application-name attribute is the driver's. The settings keep only letters,
    // digits and underscores: a name with a blank is set but does not read back.
    const auto spaced = Wide(u"my app");
    EXPECT_EQ(SQLSetConnectAttrW(dbc, 16469, (SQLPOINTER)spaced.data(), SQL_NTS), SQL_SUCCESS);
    SQLWCHAR back[16] = {0};
    EXPECT_EQ(SQLGetConnectAttrW(dbc, 16469, back, sizeof(back), &length), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY000");
    const auto app = Wide(u"my_app");
    EXPECT_EQ(SQLSetConnectAttrW(dbc, 16469, (SQLPOINTER)app.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLGetConnectAttrW(dbc, 16469, back, sizeof(back), &length), SQL_SUCCESS);
    // SQLGetConnectAttrW reports bytes, so length / 2 is the count of UTF-16 units: 12 / 2 = 6 for
    // "my_app".
    EXPECT_EQ(std::u16string(back, back + length / 2), U16(u"my_app"));
    // A null value pointer for a string attribute is HY009.
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY009");
}

// Without an open connection, statements, disconnect, SQL translation and transaction ends all
// fail. The first two report 08003.
TEST_F(OdbcApi, StatementsNeedAnOpenConnectionAndOtherCallsNeedOne)
{
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08003");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "08003");
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"select 1", SQL_NTS, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
    // The invalid completion type 9 is reported as HY012 even on a connection that is not open, so
    // the argument check comes before the connection-state check.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, 9), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "HY012");
}

// SQL_API_ODBC3_ALL_FUNCTIONS fills a bitmap with one bit per function, and SQL_FUNC_EXISTS reads
// one bit. SQLSetPos is reported as not exported.
TEST_F(OdbcApi, GetFunctionsReportsTheExportedSet)
{
    SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {0};
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
    EXPECT_TRUE(SQL_FUNC_EXISTS(bits, SQL_API_SQLBROWSECONNECT));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bits, SQL_API_SQLGETDIAGFIELD));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bits, SQL_API_SQLSETPOS));
}

} // namespace
