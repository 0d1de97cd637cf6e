// The catalog functions through the kit's exported entry points, over a driver of fakes whose
// data engine records each metadata table it is asked for: table ids (SQLTables' special cases),
// restrictions, the escape and quote characters, argument errors, state rules and the empty
// results of the functions a driver does not answer.
#include "Core/CXDriver.h"
#include "DSI/DSIConnection.h"
#include "DSI/DSIDataEngine.h"
#include "DSI/DSIDriver.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DSIStatement.h"
#include "DSI/DriverSingleton.h"
#include "DSI/FilteredMetadataResult.h"
#include "ODBC/Dispatch.h"
#include "ODBC/Handles.h"
#include "support/DiagState.h"
#include "support/FakeMetadataSource.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Simba::DSI;
using cxtest::FakeMetadataSource;
using cxtest::FakeRow;
using cxtest::FakeSourceLog;

// One record per MakeNewMetadataTable call. The escape and quote are converted to UTF-8 so the
// tests can compare them with plain string literals.
struct TableRequest {
    MetadataSourceId id;
    MetadataRestrictions restrictions;
    std::string escape;
    std::string quote;
    bool filterAsIdentifier;
};

/// What the fake driver saw, and how it behaves; reset by each test.
struct Probe {
    // Appended in call order. Tests that make several catalog calls clear this first, so that
    // index 0 is the request of the current call.
    std::vector<TableRequest> requests;
    // When false, FakeConnection::CreateStatement returns null. The test that expects IM001 sets
    // this after the reset and before any handle is allocated.
    bool offersStatements = true;
    std::vector<FakeRow> tableRows;   // the rows of an ordinary SQLTables
    // Shared with every FakeMetadataSource the engine makes, so the counters stay readable after
    // the statement has dropped its source.
    std::shared_ptr<FakeSourceLog> log = std::make_shared<FakeSourceLog>();
};
// A function-local static lets the engine, which has no link to the fixture, and the tests reach
// the same Probe. Assigning a fresh Probe resets the requests and rows and also makes a new log.
Probe& probe()
{
    static Probe instance;
    return instance;
}

class RecordingEngine : public DSIDataEngine {
public:
    explicit RecordingEngine(DSIStatement* statement) : DSIDataEngine(statement) {}
    // Prepare returns nothing, because these tests only call catalog functions.
    std::unique_ptr<IQueryExecutor> Prepare(const simba_wstring&) override { return nullptr; }
    // Every request is recorded before a source is chosen. Only DSI_TABLES_METADATA is answered
    // with the probe's rows; every other id goes to the base engine, whose empty results one test
    // checks.
    std::unique_ptr<DSIMetadataSource> MakeNewMetadataTable(MetadataSourceId id, const MetadataRestrictions& restrictions,
                                                            const simba_wstring& escape, const simba_wstring& quote,
                                                            bool filterAsIdentifier) override
    {
        // Recording comes first, so ids handled by the base class also appear in probe().requests.
        probe().requests.push_back({id, restrictions, escape.GetAsUTF8(), quote.GetAsUTF8(), filterAsIdentifier});
        if (id == DSI_TABLES_METADATA)
            return std::make_unique<FakeMetadataSource>(probe().tableRows, probe().log);
        return DSIDataEngine::MakeNewMetadataTable(id, restrictions, escape, quote, filterAsIdentifier);
    }
};

class FakeStatement : public DSIStatement {
public:
    using DSIStatement::DSIStatement;
    std::unique_ptr<DSIDataEngine> CreateDataEngine() override { return std::make_unique<RecordingEngine>(this); }
};

class FakeConnection : public DSIConnection {
public:
    using DSIConnection::DSIConnection;
    void UpdateConnectionSettings(const ConnectionSettingsRequest&, DSIConnSettingResponseMap&) override {}
    void Connect(const DSIConnSettingsMap&) override {}
    void Disconnect() override {}
    std::unique_ptr<DSIStatement> CreateStatement() override
    {
        // The null statement is what turns catalog calls into IM001, even though SQLAllocHandle
        // for the statement still succeeds.
        if (!probe().offersStatements)
            return nullptr;
        return std::make_unique<FakeStatement>(this);
    }
};

class FakeEnvironment : public DSIEnvironment {
public:
    using DSIEnvironment::DSIEnvironment;
    std::unique_ptr<DSIConnection> CreateConnection() override { return std::make_unique<FakeConnection>(this); }
};

class FakeDriver : public DSIDriver {
public:
    std::unique_ptr<DSIEnvironment> CreateEnvironment() override { return std::make_unique<FakeEnvironment>(this); }
    DSIFileLogger* GetDriverLog() override { return nullptr; }
};

// Matches the factory signature RegisterDriverFactory takes. The reference argument is ignored.
DSIDriver* CreateFakeDriver(void*&)
{
    return new FakeDriver();
}

class CatalogApi : public ::testing::Test {
protected:
    // Every test starts with an ODBC 3 environment, a connection to the fake driver and one
    // allocated statement.
    void SetUp() override { Open(SQL_OV_ODBC3); }
    void TearDown() override
    {
        Close();
        // After the handles are freed, the factory is pointed back at
        // Simba::Caldrix::CreateDriver, so later code in the binary does not get the fakes.
        RegisterDriverFactory(&Simba::Caldrix::CreateDriver);
    }

    // The probe is reset and the fake factory registered before any handle exists. After that the
    // steps run env, version, dbc, connect, stmt; ODBC requires SQL_ATTR_ODBC_VERSION to be set
    // before a connection handle can be allocated.
    void Open(SQLINTEGER version)
    {
        probe() = Probe();
        RegisterDriverFactory(&CreateFakeDriver);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // ODBC passes the integer version inside the pointer argument, hence the double cast.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLCHAR out[64];
        SQLSMALLINT outLength = 0;
        // The string only has to name a driver: the fake Connect ignores every setting.
        ASSERT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DRIVER=fake", SQL_NTS, out, sizeof(out), &outLength,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    // Frees in the reverse order of Open. It is called by TearDown and by tests that reopen with
    // another version.
    void Close()
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // The SQLSTATE of the statement's diagnostics, shown on failed assertions and compared in
    // error tests.
    std::string State() { return cxtest::DiagState(SQL_HANDLE_STMT, stmt); }

    /// The statement object behind the handle, to read the catalog result without the cursor
    /// functions.
    Simba::ODBC::StatementHandle& Statement()
    {
        // The handle is looked up as a statement and cast without a check, so stmt must be a live
        // statement handle.
        auto handle = Simba::ODBC::HandleRegistry::Find(stmt, SQL_HANDLE_STMT);
        return static_cast<Simba::ODBC::StatementHandle&>(*handle);
    }
    void CloseCursor() { ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << State(); }
    FilteredMetadataResult& Result()
    {
        // A reference dynamic_cast throws std::bad_cast when the current result is not a
        // FilteredMetadataResult, so a wrong result kind fails the test instead of being misread.
        auto* current = Statement().Results()->GetCurrentResult();
        return dynamic_cast<FilteredMetadataResult&>(*current);
    }
    std::vector<std::string> ColumnNames()
    {
        std::vector<std::string> names;
        const auto& columns = Result().GetSelectColumns();
        for (uint16_t i = 0; i < columns.GetColumnCount(); ++i)
            names.push_back(columns.GetColumn(i).GetName().GetAsUTF8());
        return names;
    }

    SQLRETURN Tables(const char* catalog, const char* schema, const char* table, const char* type)
    {
        // Null stays null, which ODBC reads as an absent argument; every length is SQL_NTS.
        auto arg = [](const char* text) { return text ? (SQLCHAR*)text : nullptr; };
        return SQLTables(stmt, arg(catalog), SQL_NTS, arg(schema), SQL_NTS, arg(table), SQL_NTS, arg(type), SQL_NTS);
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(CatalogApi, SqlTablesSpecialCasesReachTheEngineAsTheirTableIds)
{
    // restrictions is the number of restrictions the engine should receive for the call.
    struct Case {
        const char *catalog, *schema, *table, *type;
        MetadataSourceId id;
        size_t restrictions;
    };
    // The first three rows are the SQLTables enumerations: "%" in one argument with the others
    // empty strings lists only catalogs, schemas or table types. A "%" catalog with null schema
    // and table is an ordinary table listing. In the last row, SALES and MY\_T have no live
    // wildcard and become restrictions, PUB% does not, and the type adds none, which gives 2.
    const Case cases[] = {
        {"%", "", "", nullptr, DSI_CATALOGONLY_METADATA, 0},
        {"", "%", "", nullptr, DSI_SCHEMAONLY_METADATA, 0},
        {"", "", "", "%", DSI_TABLETYPEONLY_METADATA, 0},
        {nullptr, nullptr, nullptr, nullptr, DSI_TABLES_METADATA, 0},
        {"%", nullptr, nullptr, nullptr, DSI_TABLES_METADATA, 0},
        {"SALES", "PUB%", "MY\\_T", "TABLE", DSI_TABLES_METADATA, 2},
    };
    for (const Case& c : cases) {
        // Cleared on every pass, so index 0 is this case's request.
        probe().requests.clear();
        ASSERT_EQ(Tables(c.catalog, c.schema, c.table, c.type), SQL_SUCCESS) << State();
        ASSERT_EQ(probe().requests.size(), 1u);
        const TableRequest& request = probe().requests[0];
        EXPECT_EQ(request.id, c.id);
        EXPECT_EQ(request.restrictions.size(), c.restrictions);
        // The same escape and quote reach the engine in every case, special or not.
        EXPECT_EQ(request.escape, "\\");
        EXPECT_EQ(request.quote, "\"");
        EXPECT_FALSE(request.filterAsIdentifier);
        // Even the special cases open a cursor over a 5-column result. CloseCursor is needed
        // before the next pass, since an open cursor refuses another catalog call with 24000.
        EXPECT_EQ(Statement().State(), Simba::ODBC::StatementState::CursorOpen);
        EXPECT_EQ(Result().GetSelectColumns().GetColumnCount(), 5);
        CloseCursor();
    }
    // Patterns only narrow a source when they hold no wildcard, and then without the escape.
    const MetadataRestrictions expected = {{DSI_CATALOG_NAME_COLUMN_TAG, simba_wstring(u"SALES")},
                                           {DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"MY_T")}};
    // The list was cleared at the start of each pass, so requests[0] here is the last case's
    // request.
    EXPECT_EQ(probe().requests[0].restrictions, expected);
}

TEST_F(CatalogApi, RowsOfTheSourceAreFilteredByTheArguments)
{
    auto row = [](const char16_t* schema, const char16_t* name) {
        return FakeRow{{DSI_CATALOG_NAME_COLUMN_TAG, std::u16string(u"DB")},
                       {DSI_SCHEMA_NAME_COLUMN_TAG, std::u16string(schema)},
                       {DSI_TABLE_NAME_COLUMN_TAG, std::u16string(name)},
                       {DSI_TABLE_TYPE_COLUMN_TAG, std::u16string(u"TABLE")},
                       {DSI_REMARKS_COLUMN_TAG, std::u16string(u"")}};
    };
    // Only the table name will be restricted, so the rows from both schemas are candidates.
    probe().tableRows = {row(u"PUBLIC", u"ORDERS"), row(u"PUBLIC", u"CUSTOMERS"), row(u"OTHER", u"ORDERS_OLD")};
    // The wide entry point with lengths in characters.
    const std::u16string table = u"ORD%xx";
    // The length 4 counts characters, so the pattern is "ORD%" and the trailing "xx" is never
    // read; it matches ORDERS and ORDERS_OLD but not CUSTOMERS.
    ASSERT_EQ(SQLTablesW(stmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)table.c_str(), 4, nullptr, 0), SQL_SUCCESS) << State();
    std::vector<std::u16string> names;
    // Move returns false past the last row. Column 2 here is 0-based, so it is TABLE_NAME.
    while (Result().Move(FETCH_NEXT, 0)) {
        Simba::Support::SqlData data(Result().GetSelectColumns().GetColumn(2).GetMetadata());
        Result().RetrieveData(2, data, 0, -1);
        // The length is in bytes; halving it gives UTF-16 units, for example 12 bytes for ORDERS
        // giving 6.
        std::u16string name(static_cast<size_t>(data.GetLength()) / 2, u'\0');
        std::memcpy(&name[0], data.GetBuffer(), name.size() * 2);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ORDERS", u"ORDERS_OLD"}));
    // The fake source's log counts one passdown call for the whole call and fetch loop.
    EXPECT_EQ(probe().log->passdownCalls, 1);
}

TEST_F(CatalogApi, ResultsReadThroughTheCursorFunctions)
{
    auto row = [](const char16_t* name, const char16_t* type) {
        return FakeRow{{DSI_CATALOG_NAME_COLUMN_TAG, std::u16string(u"DB")},
                       {DSI_SCHEMA_NAME_COLUMN_TAG, std::u16string(u"PUBLIC")},
                       {DSI_TABLE_NAME_COLUMN_TAG, std::u16string(name)},
                       {DSI_TABLE_TYPE_COLUMN_TAG, std::u16string(type)},
                       {DSI_REMARKS_COLUMN_TAG, std::u16string(u"")}};
    };
    // "%ORDERS" matches ORDERS and V_ORDERS, and the type list keeps TABLE and VIEW, so ITEMS is
    // the only row dropped.
    probe().tableRows = {row(u"ORDERS", u"TABLE"), row(u"V_ORDERS", u"VIEW"), row(u"ITEMS", u"TABLE")};
    // A second pass checks that, after SQLCloseCursor, the same statement gives the same rows
    // again.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(Tables(nullptr, nullptr, "%ORDERS", "TABLE,VIEW"), SQL_SUCCESS) << State();
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 5);
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // Column numbers in the cursor functions are 1-based, so 3 is TABLE_NAME.
        ASSERT_EQ(SQLDescribeCol(stmt, 3, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), "TABLE_NAME");
        std::vector<std::string> rows;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char table[64] = {0}, kind[64] = {0};
            SQLLEN length = 0, remarks = 0;
            ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, table, sizeof(table), &length), SQL_SUCCESS) << State();
            ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, kind, sizeof(kind), &length), SQL_SUCCESS) << State();
            // The remarks are written into the unused back half of the table buffer. The table
            // name, shorter than 32 bytes and already terminated, is left intact.
            ASSERT_EQ(SQLGetData(stmt, 5, SQL_C_CHAR, table + 32, 32, &remarks), SQL_SUCCESS) << State();
            EXPECT_EQ(remarks, 0);   // the empty text, not NULL
            rows.push_back(std::string(table) + "/" + kind);
        }
        EXPECT_EQ(rows, (std::vector<std::string>{"ORDERS/TABLE", "V_ORDERS/VIEW"}));
        ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << State();
    }
}

TEST_F(CatalogApi, MetadataIdMakesArgumentsIdentifiers)
{
    // SQL_ATTR_METADATA_ID set to true makes the arguments identifiers rather than patterns.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, (SQLCHAR*)"public", SQL_NTS, (SQLCHAR*)"\"My_T\"", SQL_NTS,
                         (SQLCHAR*)"c%", SQL_NTS),
              SQL_SUCCESS)
        << State();
    ASSERT_EQ(probe().requests.size(), 1u);
    // The unquoted "public" and "c%" are uppercased, and the % stays a literal character. The
    // quoted "My_T" loses its quotes and keeps its case.
    const MetadataRestrictions expected = {{DSI_SCHEMA_NAME_COLUMN_TAG, simba_wstring(u"PUBLIC")},
                                           {DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"My_T")},
                                           {DSI_COLUMN_NAME_COLUMN_TAG, simba_wstring(u"C%")}};
    EXPECT_EQ(probe().requests[0].restrictions, expected);
    EXPECT_TRUE(probe().requests[0].filterAsIdentifier);
    // A null schema is no identifier: HY009, and no source is made.
    CloseCursor();
    EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    // Still only the request from the first, successful call.
    EXPECT_EQ(probe().requests.size(), 1u);
}

TEST_F(CatalogApi, ArgumentErrorsGiveTheirStateAndMakeNoSource)
{
    // Captured by copy in the lambdas below; it points at a string literal.
    SQLCHAR* t = (SQLCHAR*)"T";
    struct Case {
        const char* name;
        std::function<SQLRETURN(SQLHSTMT)> call;
        const char* state;
    };
    // The HY009 cases leave out the required table name (on both sides for SQLForeignKeys). The
    // HY090 cases pass negative lengths other than SQL_NTS. The rest pass an out-of-range
    // identifier type, scope, nullable, unique or reserved option to an otherwise valid call.
    const Case cases[] = {
        {"PrimaryKeysNoTable", [](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, nullptr, 0); }, "HY009"},
        {"StatisticsNoTable",
         [](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK); },
         "HY009"},
        {"SpecialColumnsNoTable",
         [](SQLHSTMT s) {
             return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, nullptr, 0, SQL_SCOPE_CURROW,
                                      SQL_NULLABLE);
         },
         "HY009"},
        {"ColumnPrivilegesNoTable",
         [](SQLHSTMT s) { return SQLColumnPrivileges(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, "HY009"},
        {"ForeignKeysNoTableOnEitherSide",
         [](SQLHSTMT s) { return SQLForeignKeys(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         "HY009"},
        {"NegativeLength", [t](SQLHSTMT s) { return SQLTables(s, nullptr, 0, nullptr, 0, t, -7, nullptr, 0); }, "HY090"},
        {"NegativeLengthWide",
         [](SQLHSTMT s) {
             SQLWCHAR name[] = {u'T', 0};
             return SQLColumnsW(s, name, -2, nullptr, 0, nullptr, 0, nullptr, 0);
         },
         "HY090"},
        {"IdentifierType",
         [t](SQLHSTMT s) { return SQLSpecialColumns(s, 7, nullptr, 0, nullptr, 0, t, SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE); },
         "HY097"},
        {"Scope",
         [t](SQLHSTMT s) { return SQLSpecialColumns(s, SQL_ROWVER, nullptr, 0, nullptr, 0, t, SQL_NTS, 9, SQL_NULLABLE); },
         "HY098"},
        {"Nullable",
         [t](SQLHSTMT s) { return SQLSpecialColumns(s, SQL_ROWVER, nullptr, 0, nullptr, 0, t, SQL_NTS, SQL_SCOPE_SESSION, 5); },
         "HY099"},
        {"Unique", [t](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, t, SQL_NTS, 3, SQL_QUICK); }, "HY100"},
        {"Reserved",
         [t](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, t, SQL_NTS, SQL_INDEX_UNIQUE, 4); }, "HY101"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(stmt), SQL_ERROR) << c.name;
        EXPECT_EQ(State(), c.state) << c.name;
        // The failed call leaves no cursor, so the next case needs no CloseCursor.
        EXPECT_EQ(Statement().State(), Simba::ODBC::StatementState::Allocated) << c.name;
    }
    EXPECT_TRUE(probe().requests.empty());
    // A null statement handle yields SQL_INVALID_HANDLE, with no diagnostics to read.
    EXPECT_EQ(SQLTables(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
}

TEST_F(CatalogApi, AnOpenCursorRefusesAnotherCatalogCall)
{
    // The cursor from this call is left open on purpose.
    ASSERT_EQ(Tables(nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    // The refused call never reaches the engine.
    EXPECT_EQ(probe().requests.size(), 1u);
}

TEST_F(CatalogApi, FunctionsTheDriverDoesNotAnswerGiveEmptyResults)
{
    SQLCHAR* t = (SQLCHAR*)"T";
    struct Case {
        const char* name;
        std::function<SQLRETURN(SQLHSTMT)> call;
        MetadataSourceId id;
        uint16_t columns;
    };
    // Each call gets the arguments it requires, so none fails with HY009. The column counts are
    // those of the ODBC result sets for these functions.
    const Case cases[] = {
        {"Statistics",
         [t](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, nullptr, 0, t, SQL_NTS, SQL_INDEX_ALL, SQL_ENSURE); },
         DSI_STATISTICS_METADATA, 13},
        {"SpecialColumns",
         [t](SQLHSTMT s) {
             return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, t, SQL_NTS, SQL_SCOPE_TRANSACTION,
                                      SQL_NO_NULLS);
         },
         DSI_SPECIAL_COLUMNS_METADATA, 8},
        {"Procedures", [](SQLHSTMT s) { return SQLProcedures(s, nullptr, 0, nullptr, 0, nullptr, 0); },
         DSI_PROCEDURES_METADATA, 8},
        {"ProcedureColumns",
         [](SQLHSTMT s) { return SQLProcedureColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         DSI_PROCEDURE_COLUMNS_METADATA, 19},
        {"TablePrivileges", [](SQLHSTMT s) { return SQLTablePrivileges(s, nullptr, 0, nullptr, 0, nullptr, 0); },
         DSI_TABLE_PRIVILEGES_METADATA, 7},
        {"ColumnPrivileges",
         [t](SQLHSTMT s) { return SQLColumnPrivileges(s, nullptr, 0, nullptr, 0, t, SQL_NTS, nullptr, 0); },
         DSI_COLUMN_PRIVILEGES_METADATA, 8},
        {"PrimaryKeys", [t](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, t, SQL_NTS); },
         DSI_PRIMARY_KEYS_METADATA, 6},
        {"ForeignKeys",
         [t](SQLHSTMT s) { return SQLForeignKeys(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, t, SQL_NTS); },
         DSI_FOREIGN_KEYS_METADATA, 14},
    };
    for (const Case& c : cases) {
        probe().requests.clear();
        // These ids go to the base engine, which must still give a result with the right columns.
        ASSERT_EQ(c.call(stmt), SQL_SUCCESS) << c.name << " " << State();
        ASSERT_EQ(probe().requests.size(), 1u) << c.name;
        EXPECT_EQ(probe().requests[0].id, c.id) << c.name;
        EXPECT_EQ(Result().GetSelectColumns().GetColumnCount(), c.columns) << c.name;
        // False on the first move, so the result has no rows.
        EXPECT_FALSE(Result().Move(FETCH_NEXT, 0)) << c.name;
        CloseCursor();
    }
}

TEST_F(CatalogApi, TypeInfoFiltersTheTypeInTheApplicationsVersion)
{
    struct Case {
        SQLINTEGER version;
        SQLSMALLINT asked;
        const char* filtered;   // the filter's value, none for all types
        const char* firstColumnThree;
    };
    // An ODBC 3 request for SQL_TIMESTAMP (11) is filtered as SQL_TYPE_TIMESTAMP (93). An ODBC 2
    // request for 93 is filtered as 11. SQL_VARCHAR (12) is the same in both, and ODBC 2 names the
    // third column PRECISION.
    const Case cases[] = {
        {SQL_OV_ODBC3, SQL_ALL_TYPES, nullptr, "COLUMN_SIZE"},
        {SQL_OV_ODBC3, SQL_TIMESTAMP, "93", "COLUMN_SIZE"},
        {SQL_OV_ODBC3, SQL_VARCHAR, "12", "COLUMN_SIZE"},
        {SQL_OV_ODBC2, SQL_TYPE_TIMESTAMP, "11", "PRECISION"},
    };
    for (const Case& c : cases) {
        // The version belongs to the environment, so each case reconnects. Open also resets the
        // probe, so requests.at(0) is this case's call.
        Close();
        Open(c.version);
        ASSERT_EQ(SQLGetTypeInfo(stmt, c.asked), SQL_SUCCESS) << State();
        EXPECT_EQ(probe().requests.at(0).id, DSI_TYPE_INFO_METADATA);
        const auto& filters = Result().GetFilters();
        if (c.filtered) {
            ASSERT_EQ(filters.size(), 1u);
            EXPECT_EQ(filters[0]->GetColumnTag(), DSI_DATA_TYPE_COLUMN_TAG);
            EXPECT_EQ(filters[0]->GetFilterValue().GetAsUTF8(), c.filtered);
        } else {
            EXPECT_TRUE(filters.empty());
        }
        // Index 2 is the third column, since ColumnNames is 0-based.
        EXPECT_EQ(ColumnNames().at(2), c.firstColumnThree);
    }
}

TEST_F(CatalogApi, WithoutDriverStatementsCatalogFunctionsAreNotSupported)
{
    Close();
    // Open cannot be reused here, because it resets the probe after offersStatements would have
    // been set.
    probe() = Probe();
    probe().offersStatements = false;
    RegisterDriverFactory(&CreateFakeDriver);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLCHAR out[64];
    SQLSMALLINT outLength = 0;
    ASSERT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DRIVER=fake", SQL_NTS, out, sizeof(out), &outLength,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_ERROR);
    // The null statement from the fake connection surfaces only at the catalog call, as IM001.
    EXPECT_EQ(State(), "IM001");
}

TEST_F(CatalogApi, GetFunctionsReportsTheCatalogFunctions)
{
    // This covers every catalog function exercised above, including those answered only with empty
    // results.
    for (SQLUSMALLINT function : {SQL_API_SQLTABLES, SQL_API_SQLCOLUMNS, SQL_API_SQLPRIMARYKEYS, SQL_API_SQLFOREIGNKEYS,
                                  SQL_API_SQLGETTYPEINFO, SQL_API_SQLSTATISTICS, SQL_API_SQLSPECIALCOLUMNS,
                                  SQL_API_SQLPROCEDURES, SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLTABLEPRIVILEGES,
                                  SQL_API_SQLCOLUMNPRIVILEGES}) {
        SQLUSMALLINT supported = SQL_FALSE;
        // Asked on the connection handle, one function id at a time.
        ASSERT_EQ(SQLGetFunctions(dbc, function, &supported), SQL_SUCCESS);
        EXPECT_EQ(supported, SQL_TRUE) << function;
    }
}

} // namespace
