// The descriptor functions and explicit descriptor handles through the ODBC entry points.
#include "support/FakeStatementDriver.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

namespace {

using cxtest::Backend;

// The fixture holds a FakeSession with an environment, a connection and a statement.
// StatementDescriptor fetches one of the statement's current descriptor handles, and State reads
// the SQLSTATE posted on a descriptor handle.
class DescriptorApi : public ::testing::Test {
protected:
    SQLHDESC StatementDescriptor(SQLINTEGER attribute)
    {
        SQLHDESC handle = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(s.stmt, attribute, &handle, 0, nullptr), SQL_SUCCESS);
        return handle;
    }
    static std::string State(SQLHDESC handle) { return cxtest::FakeSession::State(SQL_HANDLE_DESC, handle); }

    cxtest::FakeSession s;
};

// Binding parameter 2 alone raises the APD count to 2. The C type and buffer go into APD record 2,
// while the SQL type, column size 12 as precision and scale 3 go into IPD record 2.
TEST_F(DescriptorApi, BindParameterFillsTheApdAndIpdRecords)
{
    char text[16] = "abc";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 3, text, sizeof(text), &length),
              SQL_SUCCESS);
    SQLHDESC apd = StatementDescriptor(SQL_ATTR_APP_PARAM_DESC);
    SQLHDESC ipd = StatementDescriptor(SQL_ATTR_IMP_PARAM_DESC);
    SQLSMALLINT count = 0, type = 0, precision = 0, scale = 0;
    SQLPOINTER data = nullptr;
    ASSERT_EQ(SQLGetDescField(apd, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(SQLGetDescField(apd, 2, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_C_CHAR);
    ASSERT_EQ(SQLGetDescField(apd, 2, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data, text);
    SQLLEN octetLength = 0;
    SQLSMALLINT subType = 0, nullable = 0;
    ASSERT_EQ(SQLGetDescRec(ipd, 2, nullptr, 0, nullptr, &type, &subType, &octetLength, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(precision, 12);
    EXPECT_EQ(scale, 3);
    // Beyond the count there is no record; record 0 (bookmarks) is not offered.
    EXPECT_EQ(SQLGetDescField(apd, 3, SQL_DESC_TYPE, &type, 0, nullptr), SQL_NO_DATA);
    EXPECT_EQ(SQLGetDescField(apd, 0, SQL_DESC_TYPE, &type, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(apd), "07009");
    // SQLGetDescRec refuses record 0 on the IPD in the same way.
    EXPECT_EQ(SQLGetDescRec(ipd, 0, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(ipd), "07009");
}

// Each row sets one field. An empty state means SQL_SUCCESS is expected; otherwise SQL_ERROR with
// that state. Only the IRD's status array pointer may be written, and its other fields give HY016.
// Unknown or read-only fields, or a name on the ARD, give HY091.
TEST_F(DescriptorApi, FieldRulesOfEachDescriptor)
{
    SQLHDESC ard = StatementDescriptor(SQL_ATTR_APP_ROW_DESC);
    SQLHDESC ird = StatementDescriptor(SQL_ATTR_IMP_ROW_DESC);
    SQLHDESC ipd = StatementDescriptor(SQL_ATTR_IMP_PARAM_DESC);
    struct Case {
        const char* name;
        SQLHDESC descriptor;
        SQLSMALLINT record, field;
        SQLPOINTER value;
        const char* state;
    };
    const Case cases[] = {
        {"the IRD is the cursor's", ird, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_INTEGER), "HY016"},
        {"but its status array is the application's", ird, 0, SQL_DESC_ARRAY_STATUS_PTR, nullptr, ""},
        {"no such field", ard, 1, 9999, nullptr, "HY091"},
        {"a field the ARD does not have", ard, 1, SQL_DESC_NAME, const_cast<char*>("x"), "HY091"},
        {"a read-only field", ard, 0, SQL_DESC_ALLOC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_DESC_ALLOC_USER), "HY091"},
        {"the IPD names parameters", ipd, 1, SQL_DESC_NAME, const_cast<char*>("p1"), ""},
        {"record 0", ard, 0, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), "07009"},
        {"array size 0", ard, 0, SQL_DESC_ARRAY_SIZE, nullptr, "HY024"},
        {"output parameters are not offered", ipd, 1, SQL_DESC_PARAMETER_TYPE,
         reinterpret_cast<SQLPOINTER>(SQL_PARAM_OUTPUT), "HYC00"},
    };
    for (const Case& c : cases) {
        // SQL_NTS tells the driver that a string value ends at its null character.
        const SQLRETURN result = SQLSetDescField(c.descriptor, c.record, c.field, c.value, SQL_NTS);
        // State returns an empty string after a call that succeeds, and the table relies on this.
        EXPECT_EQ(result, std::string(c.state).empty() ? SQL_SUCCESS : SQL_ERROR) << c.name;
        EXPECT_EQ(State(c.descriptor), c.state) << c.name;
    }
    char name[8] = {};
    SQLINTEGER length = 0;
    // The name set through the table reads back, and naming a record marks it SQL_NAMED.
    ASSERT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_NAME, name, sizeof(name), &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "p1");
    SQLSMALLINT unnamed = 0;
    ASSERT_EQ(SQLGetDescField(ipd, 1, SQL_DESC_UNNAMED, &unnamed, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(unnamed, SQL_NAMED);
}

// Setting SQL_DESC_DATA_PTR runs the consistency check. Precision 60 on SQL_C_NUMERIC fails with
// HY021, and the pointer is not stored. With precision 10 the pointer binds.
TEST_F(DescriptorApi, SettingTheDataPointerChecksTheRecord)
{
    SQLHDESC apd = StatementDescriptor(SQL_ATTR_APP_PARAM_DESC);
    SQLINTEGER value = 0;
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_NUMERIC), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(60), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &value, 0), SQL_ERROR);
    EXPECT_EQ(State(apd), "HY021");
    SQLPOINTER data = &value;
    ASSERT_EQ(SQLGetDescField(apd, 1, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data, nullptr);   // left unbound
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &value, 0), SQL_SUCCESS);
    // Setting a type field again unbinds the record.
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLGetDescField(apd, 1, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data, nullptr);

    // SQLSetDescRec sets the record at once and checks it.
    SQLLEN length = 0, indicator = 0;
    // A verbose SQL_DATETIME type with subtype 0 has no datetime code, so the record is rejected.
    // With SQL_CODE_TIMESTAMP the concise type becomes SQL_C_TYPE_TIMESTAMP.
    EXPECT_EQ(SQLSetDescRec(apd, 2, SQL_DATETIME, 0, 0, 0, 0, &value, &length, &indicator), SQL_ERROR);
    EXPECT_EQ(State(apd), "HY021");
    ASSERT_EQ(SQLSetDescRec(apd, 2, SQL_DATETIME, SQL_CODE_TIMESTAMP, 16, 0, 0, &value, &length, &indicator),
              SQL_SUCCESS);
    SQLSMALLINT concise = 0;
    ASSERT_EQ(SQLGetDescField(apd, 2, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(concise, SQL_C_TYPE_TIMESTAMP);
}

// A descriptor allocated on the connection reports SQL_DESC_ALLOC_USER. Once it is the statement's
// ARD, the statement reads and writes its row array size through that descriptor's array size
// field.
TEST_F(DescriptorApi, ExplicitDescriptorAsTheStatementsArdAndFreedBack)
{
    SQLHDESC implicitArd = StatementDescriptor(SQL_ATTR_APP_ROW_DESC);
    SQLHDESC own = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &own), SQL_SUCCESS);
    SQLSMALLINT allocType = 0;
    ASSERT_EQ(SQLGetDescField(own, 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_USER);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, own, 0), SQL_SUCCESS);
    EXPECT_EQ(StatementDescriptor(SQL_ATTR_APP_ROW_DESC), own);
    // The statement's row array size is now the explicit descriptor's.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetDescField(own, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 7u);

    // A connection with a descriptor of its own cannot be freed; an implicit one cannot be freed.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, implicitArd), SQL_ERROR);
    // An implicit descriptor cannot be freed on its own: HY017.
    EXPECT_EQ(State(implicitArd), "HY017");
    // An implementation descriptor, here the IRD, cannot become the statement's APD. The error is
    // posted on the statement.
    EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_PARAM_DESC, StatementDescriptor(SQL_ATTR_IMP_ROW_DESC), 0), SQL_ERROR);
    EXPECT_EQ(s.StatementState(), "HY017");

    // Freeing the explicit ARD gives the statement back its implicit one, whose row array size is
    // still 1. The freed handle is then invalid for every call, including a second free.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, own), SQL_SUCCESS);
    EXPECT_EQ(StatementDescriptor(SQL_ATTR_APP_ROW_DESC), implicitArd);
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(SQLGetDescField(own, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, own), SQL_INVALID_HANDLE);
}

// SQL_ATTR_PARAMSET_SIZE is stored as the APD's array size. SQLCopyDesc copies that header and the
// record's data pointer, so `own` points at `ids` too.
TEST_F(DescriptorApi, CopyDescAndItsRefusals)
{
    SQLINTEGER ids[2] = {};
    SQLLEN lengths[2] = {};
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, lengths),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    SQLHDESC own = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &own), SQL_SUCCESS);
    ASSERT_EQ(SQLCopyDesc(StatementDescriptor(SQL_ATTR_APP_PARAM_DESC), own), SQL_SUCCESS);
    SQLULEN size = 0;
    SQLPOINTER data = nullptr;
    ASSERT_EQ(SQLGetDescField(own, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 2u);
    ASSERT_EQ(SQLGetDescField(own, 1, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data, ids);

    // A second statement executes with the copied bindings as its APD.
    SQLHSTMT other = s.NewStatement();
    // The fake backend is made to report one parameter for the prepared statement.
    Backend().numParams = 1;
    ids[0] = 5;
    ids[1] = 6;
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_PARAM_DESC, own, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(other, reinterpret_cast<SQLCHAR*>(const_cast<char*>("INSERT ?")), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, lengths),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(other), SQL_SUCCESS) << cxtest::FakeSession::State(SQL_HANDLE_STMT, other);
    // The copied array size of 2 makes two parameter sets, and the second one reads ids[1], which
    // is 6.
    ASSERT_EQ(Backend().executions.back().size(), 2u);
    EXPECT_EQ(Backend().executions.back()[1][0].As<int32_t>(), 6);

    SQLHDESC ird = StatementDescriptor(SQL_ATTR_IMP_ROW_DESC);
    // No descriptor can be copied into the IRD: HY016.
    EXPECT_EQ(SQLCopyDesc(own, ird), SQL_ERROR);
    EXPECT_EQ(State(ird), "HY016");
    // Copying from the IRD before anything is prepared gives HY007, posted on the target
    // descriptor.
    EXPECT_EQ(SQLCopyDesc(ird, own), SQL_ERROR);   // nothing prepared: no IRD yet
    EXPECT_EQ(State(own), "HY007");
    EXPECT_EQ(SQLCopyDesc(nullptr, own), SQL_INVALID_HANDLE);
}

// Allocating a descriptor on a connection that is not connected fails with 08003, posted on the
// connection.
TEST(DescriptorApiHandles, ExplicitDescriptorsNeedAnOpenConnection)
{
    cxtest::FakeSession s;
    SQLHDBC idle = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, s.env, &idle), SQL_SUCCESS);
    SQLHDESC descriptor = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, idle, &descriptor), SQL_ERROR);
    EXPECT_EQ(cxtest::FakeSession::State(SQL_HANDLE_DBC, idle), "08003");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, idle), SQL_SUCCESS);
    // Disconnecting frees the connection's descriptors.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &descriptor), SQL_SUCCESS);
    ASSERT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    // After SQLDisconnect the descriptor handle no longer exists, so using it returns
    // SQL_INVALID_HANDLE.
    EXPECT_EQ(SQLGetDescField(descriptor, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
}

} // namespace
