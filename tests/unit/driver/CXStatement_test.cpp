// The statement's custom attribute (the latest query id) and query time-out, the data engine's
// catalog dispatch and restriction text, and the rows of SQLGetTypeInfo.
#include "Core/CXConnection.h"
#include "Core/CXDriver.h"
#include "Core/CXStatement.h"
#include "DataEngine/CXDataEngine.h"
#include "DataEngine/Metadata/CXTypeInfoMetadataSource.h"
#include "Platform/support/CXIncident.h"
#include "conversion/CXTypeUtilities.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <sqlext.h>
#include <sqlucode.h>

#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

using namespace Simba;

namespace {

// Members are built in the order they are declared. Each pointer passed in the initializer list
// therefore refers to an object that is already built: driver, then environment, then connection,
// then statement. Reordering the declarations would hand out pointers to objects not yet built.
class StatementFixture : public ::testing::Test {
protected:
    StatementFixture() : m_environment(&m_driver), m_connection(&m_environment), m_statement(&m_connection, 0) {}

    cxtest::ScopedSettings m_settings;
    Caldrix::CXDriver m_driver;
    Caldrix::CXEnvironment m_environment;
    Caldrix::CXConnection m_connection;
    // The second constructor argument seeds the query time-out. Zero is used here, and another
    // test passes 12.
    Caldrix::CXStatement m_statement;
};

// Runs the call and expects a CXCustomStmtAttrError with SQLSTATE HY000. It returns the error's
// first parameter, which is the reason text, or "no error" if nothing was thrown. Exceptions of
// other types pass through.
std::string StmtAttrError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXCustomStmtAttrError");
        EXPECT_EQ(error.GetSqlState(), "HY000");
        return error.GetParameters().at(0).GetAsUTF8();
    }
    return "no error";
}

TEST_F(StatementFixture, QueryIdAttributeReadsTheLatestQueryAndCannotBeSet)
{
    EXPECT_TRUE(m_statement.IsCustomProperty(Caldrix::QUERY_ID));
    EXPECT_FALSE(m_statement.IsCustomProperty(Caldrix::PRIV_KEY));
    EXPECT_EQ(m_statement.GetCustomPropertyType(Caldrix::QUERY_ID), Support::ATTR_WSTRING);
    // The query id starts empty. The same AttributeData pointer comes back on every read, and
    // SetQueryId changes its value in place.
    const Support::AttributeData* before = m_statement.GetCustomProperty(Caldrix::QUERY_ID);
    EXPECT_EQ(before->GetWStringValue().GetAsUTF8(), "");
    EXPECT_EQ(m_statement.GetCustomProperty(Caldrix::QUERY_ID), before) << "read twice, not replaced";
    m_statement.SetQueryId("01ab-first");
    EXPECT_EQ(m_statement.GetCustomProperty(Caldrix::QUERY_ID)->GetWStringValue().GetAsUTF8(), "01ab-first");
    m_statement.SetQueryId("01ab-second");
    EXPECT_EQ(m_statement.GetCustomProperty(Caldrix::QUERY_ID)->GetWStringValue().GetAsUTF8(), "01ab-second");

    auto wide = [] { return Support::AttributeData::MakeWStringType(simba_wstring(u"x")); };
    EXPECT_EQ(StmtAttrError([&] { m_statement.SetCustomProperty(Caldrix::QUERY_ID, wide()); }),
              "Attribute not settable");
    // For QUERY_ID, even a null value reports "not settable", so the id check runs before the null
    // check. For the unknown id 16648, the null check runs before the existence check.
    EXPECT_EQ(StmtAttrError([&] { m_statement.SetCustomProperty(Caldrix::QUERY_ID, nullptr); }),
              "Attribute not settable") << "the id is checked first";
    EXPECT_EQ(StmtAttrError([&] { m_statement.SetCustomProperty(16648, nullptr); }), "Null attribute");
    EXPECT_EQ(StmtAttrError([&] { m_statement.SetCustomProperty(16648, wide()); }), "No such attribute");
    EXPECT_EQ(StmtAttrError([&] { m_statement.GetCustomProperty(16648); }), "No such attribute");
    EXPECT_EQ(StmtAttrError([&] { m_statement.GetCustomPropertyType(16648); }), "No such attribute");
}

TEST_F(StatementFixture, QueryTimeoutFollowsTheStatementProperty)
{
    // A time-out given at construction is returned until a property changes it.
    Caldrix::CXStatement fromConnection(&m_connection, 12);
    EXPECT_EQ(fromConnection.QueryTimeout(), 12u);
    m_statement.SetProperty(DSI::DSI_STMT_QUERY_TIMEOUT, Support::AttributeData::MakeNativeUIntType(30));
    EXPECT_EQ(m_statement.QueryTimeout(), 30u);
    EXPECT_EQ(m_statement.GetProperty(DSI::DSI_STMT_QUERY_TIMEOUT)->GetNativeUIntValue(), 30u) << "the kit keeps it too";
    // Setting any other property leaves the time-out unchanged.
    m_statement.SetProperty(7, Support::AttributeData::MakeNativeUIntType(99));
    EXPECT_EQ(m_statement.QueryTimeout(), 30u);
}

TEST_F(StatementFixture, CatalogFunctionsWithoutSourcesHaveNoRowsAndTableTypesNeedNoService)
{
    // The engine is built on a statement whose connection has made no service call. Nothing below
    // reaches the service.
    Caldrix::CXDataEngine engine(&m_statement);
    for (DSI::MetadataSourceId id : {DSI::DSI_COLUMN_PRIVILEGES_METADATA, DSI::DSI_SPECIAL_COLUMNS_METADATA,
                                     DSI::DSI_TABLE_PRIVILEGES_METADATA, DSI::DSI_PROCEDURES_METADATA}) {
        // Each of these four catalog sources has no rows: its first Move returns false.
        auto source = engine.MakeNewMetadataTable(id, {}, simba_wstring(u"\\"), simba_wstring(u"\""), false);
        EXPECT_FALSE(source->Move(DSI::DSI_DIR_NEXT, 0)) << id;
    }
    auto types = engine.MakeNewMetadataTable(DSI::DSI_TABLETYPEONLY_METADATA, {}, simba_wstring(u"\\"),
                                             simba_wstring(u"\""), false);
    std::vector<std::string> rows;
    Support::SqlData cell(*Support::SqlTypeMetadataFactory::CreateStandard(SQL_WVARCHAR, false));
    while (types->Move(DSI::DSI_DIR_NEXT, 0)) {
        types->GetMetadata(DSI::DSI_TABLE_TYPE_COLUMN_TAG, cell, 0, -1);
        // The cell holds UTF-16, so its byte length is halved to count code units.
        rows.push_back(Support::Utf16ToUtf8(static_cast<const char16_t*>(cell.GetBuffer()), cell.GetLength() / 2));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"TABLE", "SYSTEM TABLE", "VIEW"}));
    // Restrictions are printed as "(Key: n,Value:v)" pairs inside brackets, with each tag shown as
    // its number. An empty set prints as "[]".
    EXPECT_EQ(Caldrix::CXDataEngine::FormatRestrictions({}), "[]");
    EXPECT_EQ(Caldrix::CXDataEngine::FormatRestrictions({{DSI::DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"SALES")},
                                                         {DSI::DSI_TABLE_TYPE_COLUMN_TAG, simba_wstring(u"T%")}}),
              "[(Key: 2,Value:SALES)(Key: 3,Value:T%)]");
}

TEST(CXDataEngine, AStatementWithoutConnectionIsAnAssertion)
{
    cxtest::ScopedSettings settings;
    // A statement built with a null connection makes the engine's constructor throw a CXIncident
    // whose first parameter is "no_connection".
    Caldrix::CXStatement orphan(nullptr, 0);
    try {
        Caldrix::CXDataEngine engine(&orphan);
        FAIL() << "made";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.GetParameters().at(0).GetAsUTF8(), "no_connection");
    }
}

// ---- SQLGetTypeInfo ---------------------------------------------------------------------------

/// One row of the source, the columns that tell the types apart, NULL as "-".
struct TypeRowText {
    // Fields read as text hold "-" for NULL. The int fields are read without a null check.
    std::string name;
    int dataType;
    int columnSize;
    std::string prefix, createParams, localName;
    std::string unsignedAttribute, minScale, maxScale, radix;
    int sqlDataType;
    std::string datetimeSub;
};

class TypeInfoRows {
public:
    // The source takes an empty first argument, the ODBC 3 flag and the standard-timestamp flag.
    // The flags change the rows the source gives.
    TypeInfoRows(bool isOdbc3, bool standardTimestamp) : m_source({}, isOdbc3, standardTimestamp) {}

    // Walks the source forward until Move returns false. For each row, it reads the compared
    // columns by tag into cells of the stated SQL type.
    std::vector<TypeRowText> All()
    {
        std::vector<TypeRowText> rows;
        while (m_source.Move(DSI::DSI_DIR_NEXT, 0))
            rows.push_back({Text(DSI::DSI_DATA_TYPE_NAME_COLUMN_TAG), Small(DSI::DSI_DATA_TYPE_COLUMN_TAG),
                            Int(DSI::DSI_COLUMN_SIZE_COLUMN_TAG), Text(DSI::DSI_LITERAL_PREFIX_COLUMN_TAG),
                            Text(DSI::DSI_CREATE_PARAM_COLUMN_TAG), Text(DSI::DSI_LOCAL_TYPE_NAME_COLUMN_TAG),
                            SmallText(DSI::DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG), SmallText(DSI::DSI_MINIMUM_SCALE_COLUMN_TAG),
                            SmallText(DSI::DSI_MAXIMUM_SCALE_COLUMN_TAG), IntText(DSI::DSI_NUM_PREC_RADIX_COLUMN_TAG),
                            Small(DSI::DSI_SQL_DATA_TYPE_COLUMN_TAG), SmallText(DSI::DSI_SQL_DATETIME_SUB_COLUMN_TAG)});
        return rows;
    }

    // The source is public so that a test can drive Move and CloseCursor on it directly.
    Caldrix::CXTypeInfoMetadataSource m_source;

private:
    // Offset 0 with maxSize -1 reads the whole value into a new cell of the standard metadata for
    // the given type.
    std::unique_ptr<Support::SqlData> Read(DSI::MetadataColumnTag tag, int16_t type)
    {
        auto cell = std::make_unique<Support::SqlData>(*Support::SqlTypeMetadataFactory::CreateStandard(type, false));
        m_source.GetMetadata(tag, *cell, 0, -1);
        return cell;
    }
    std::string Text(DSI::MetadataColumnTag tag)
    {
        const auto cell = Read(tag, SQL_WVARCHAR);
        return cell->IsNull() ? "-"
                              : Support::Utf16ToUtf8(static_cast<const char16_t*>(cell->GetBuffer()),
                                                     static_cast<size_t>(cell->GetLength()) / 2);
    }
    int Small(DSI::MetadataColumnTag tag) { return Read(tag, SQL_SMALLINT)->GetFixed<int16_t>(); }
    int Int(DSI::MetadataColumnTag tag) { return Read(tag, SQL_INTEGER)->GetFixed<int32_t>(); }
    std::string SmallText(DSI::MetadataColumnTag tag)
    {
        const auto cell = Read(tag, SQL_SMALLINT);
        return cell->IsNull() ? "-" : std::to_string(cell->GetFixed<int16_t>());
    }
    std::string IntText(DSI::MetadataColumnTag tag)
    {
        const auto cell = Read(tag, SQL_INTEGER);
        return cell->IsNull() ? "-" : std::to_string(cell->GetFixed<int32_t>());
    }
};

class TypeInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Caldrix::CXTypeUtilities types;
        Support::TypeUtilitiesProvider::Install(types);
    }
};

// Rows come in ascending DATA_TYPE order, from -9 up to the driver's codes 2000 to 2005. DATE,
// TIME and TIMESTAMP share SQL_DATA_TYPE 9, and their DATETIME_SUB is 1, 2 or 3. Without the
// standard-timestamp flag, TIMESTAMP's size is 35.
TEST_F(TypeInfo, Odbc3RowsInDataTypeOrder)
{
    const std::vector<TypeRowText> rows = TypeInfoRows(true, false).All();
    const std::vector<TypeRowText> expected = {
        {"VARCHAR", -9, 16777216, "'", "LENGTH", "WVARCHAR", "-", "-", "-", "-", -9, "-"},
        {"CHAR", -8, 16777216, "'", "LENGTH", "WCHAR", "-", "-", "-", "-", -8, "-"},
        {"BOOLEAN", -7, 1, "-", "-", "BIT", "-", "-", "-", "-", -7, "-"},
        {"BIGINT", -5, 19, "-", "-", "BIGINT", "0", "-", "-", "10", -5, "-"},
        {"VARBINARY", -3, 8388608, "0x", "max length", "VARBINARY", "-", "-", "-", "-", -3, "-"},
        {"BINARY", -2, 8388608, "0x", "LENGTH", "BINARY", "-", "-", "-", "-", -2, "-"},
        {"CHAR", 1, 16777216, "'", "LENGTH", "CHAR", "-", "-", "-", "-", 1, "-"},
        {"NUMERIC", 2, 38, "-", "precision,scale", "NUMERIC", "0", "0", "38", "10", 2, "-"},
        {"DECIMAL", 3, 38, "-", "precision,scale", "DECIMAL", "0", "0", "38", "10", 3, "-"},
        {"INTEGER", 4, 10, "-", "-", "INTEGER", "0", "-", "-", "10", 4, "-"},
        {"FLOAT", 6, 15, "-", "-", "FLOAT", "0", "-", "-", "2", 6, "-"},
        {"REAL", 7, 7, "-", "-", "REAL", "0", "-", "-", "2", 7, "-"},
        {"DOUBLE", 8, 15, "-", "-", "DOUBLE", "0", "-", "-", "2", 8, "-"},
        {"VARCHAR", 12, 16777216, "'", "max length", "VARCHAR", "-", "-", "-", "-", 12, "-"},
        {"DATE", 91, 10, "'", "-", "TYPE_DATE", "-", "-", "-", "-", 9, "1"},
        {"TIME", 92, 18, "'", "-", "TYPE_TIME", "-", "0", "0", "-", 9, "2"},
        {"TIMESTAMP", 93, 35, "'", "-", "TYPE_TIMESTAMP", "-", "0", "0", "-", 9, "3"},
        {"TIMESTAMP_LTZ", 2000, 35, "'", "-", "TIMESTAMP_LTZ", "-", "-", "-", "-", 2000, "-"},
        {"TIMESTAMP_TZ", 2001, 35, "'", "-", "TIMESTAMP_TZ", "-", "-", "-", "-", 2001, "-"},
        {"TIMESTAMP_NTZ", 2002, 35, "'", "-", "TIMESTAMP_NTZ", "-", "-", "-", "-", 2002, "-"},
        {"ARRAY", 2003, 16777216, "'", "max length", "UNKNOWN", "-", "-", "-", "-", 2003, "-"},
        {"OBJECT", 2004, 16777216, "'", "max length", "UNKNOWN", "-", "-", "-", "-", 2004, "-"},
        {"VARIANT", 2005, 16777216, "'", "max length", "UNKNOWN", "-", "-", "-", "-", 2005, "-"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const TypeRowText& r = rows[i];
        const TypeRowText& e = expected[i];
        // The twelve fields are compared in two groups, so a failing row prints fewer values at
        // once.
        EXPECT_EQ(std::tie(r.name, r.dataType, r.columnSize, r.prefix, r.createParams, r.localName),
                  std::tie(e.name, e.dataType, e.columnSize, e.prefix, e.createParams, e.localName))
            << "row " << i;
        EXPECT_EQ(std::tie(r.unsignedAttribute, r.minScale, r.maxScale, r.radix, r.sqlDataType, r.datetimeSub),
                  std::tie(e.unsignedAttribute, e.minScale, e.maxScale, e.radix, e.sqlDataType, e.datetimeSub))
            << "row " << i << " " << r.name;
    }
}

TEST_F(TypeInfo, Odbc2RowsAndTheStandardTimestampSize)
{
    const std::vector<TypeRowText> rows = TypeInfoRows(false, true).All();
    // There are 22 rows: the 23 ODBC 3 rows minus BIGINT.
    EXPECT_EQ(rows.size(), 22u) << "no BIGINT under ODBC 2";
    std::vector<std::tuple<int, int, std::string, std::string>> datetimes;
    for (const TypeRowText& r : rows)
        if (r.sqlDataType == 9)
            datetimes.emplace_back(r.dataType, r.columnSize, r.localName, r.datetimeSub);
    // Under ODBC 2, the datetime DATA_TYPE codes are 9, 10 and 11, and the local names drop
    // "TYPE_". The standard-timestamp flag gives TIMESTAMP a size of 29, not 35.
    EXPECT_EQ(datetimes, (std::vector<std::tuple<int, int, std::string, std::string>>{
                             {9, 10, "DATE", "1"}, {10, 18, "TIME", "2"}, {11, 29, "TIMESTAMP", "3"}}));
    for (const TypeRowText& r : rows)
        EXPECT_NE(r.dataType, SQL_BIGINT);
}

TEST_F(TypeInfo, MovesForwardOnlyAndKnowsItsColumns)
{
    TypeInfoRows rows(true, false);
    Caldrix::CXTypeInfoMetadataSource& source = rows.m_source;
    Support::SqlData cell(*Support::SqlTypeMetadataFactory::CreateStandard(SQL_SMALLINT, false));
    // Moves past every row to reach the end.
    while (source.Move(DSI::DSI_DIR_NEXT, 0)) {
    }
    EXPECT_FALSE(source.Move(DSI::DSI_DIR_NEXT, 0)) << "still at the end";
    // CloseCursor resets the source, so the next Move returns its first row again.
    source.CloseCursor();
    ASSERT_TRUE(source.Move(DSI::DSI_DIR_NEXT, 0)) << "starts again";
    source.GetMetadata(DSI::DSI_DATA_TYPE_COLUMN_TAG, cell, 0, -1);
    // The first row is the wide VARCHAR, as in the ODBC 3 order. USER_DATA_TYPE reads 0, and
    // AUTO_UNIQUE reads as null.
    EXPECT_EQ(cell.GetFixed<int16_t>(), SQL_WVARCHAR);
    source.GetMetadata(DSI::DSI_USER_DATA_TYPE_COLUMN_TAG, cell, 0, -1);
    EXPECT_EQ(cell.GetFixed<int16_t>(), 0);
    source.GetMetadata(DSI::DSI_AUTO_UNIQUE_COLUMN_TAG, cell, 0, -1);
    EXPECT_TRUE(cell.IsNull());
    // These two tags are not among the source's columns and throw a CXIncident, not an
    // ErrorException.
    for (DSI::MetadataColumnTag tag : {DSI::DSI_BUFFER_LENGTH_COLUMN_TAG, DSI::DSI_DECIMAL_DIGITS_COLUMN_TAG}) {
        try {
            source.GetMetadata(tag, cell, 0, -1);
            ADD_FAILURE() << tag;
        } catch (const cx::CXIncident& incident) {
            EXPECT_EQ(incident.messageKey(), "CXMetadataColumnNotFound");
        }
    }
    try {
        // The source only moves forward. Asking for the first row throws instead of returning
        // false.
        source.Move(DSI::DSI_DIR_FIRST, 0);
        ADD_FAILURE() << "moved back";
    } catch (const Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXResultSetTraverseDirNotSupported");
    }
}

} // namespace
