#pragma once
// An in-memory result set for tests of the ODBC layer's cursor, with an optional bulk path
// that hands out column segments in any of the three layouts; a bulk-converter builder over
// the kit's conversions; and a statement handle opened on such a set through a small driver
// of its own (so the connection can offer the test's builder).
#include "Conversion/BulkConverterBuilder.h"
#include "DSI/DSISimpleResultSet.h"
#include "DSI/DriverSingleton.h"
#include "ODBC/Handles.h"

#include <sql.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cxtest {

/// A cell as the set stores it: text or bytes for character and binary columns, the raw bytes
/// of the fixed-size value (int32_t, double, TDWDate, ...) for the others.
struct FakeValue {
    bool isNull = false;
    std::string bytes;
    bool fails = false;   // the set cannot read it: 22018 from RetrieveData
};

inline FakeValue Null()
{
    return {true, {}};
}
inline FakeValue Failing()
{
    return {false, {}, true};
}
inline FakeValue Text(const std::string& text)
{
    return {false, text};
}
template <typename T>
FakeValue Fixed(const T& value)
{
    std::string bytes(sizeof(T), '\0');
    std::memcpy(&bytes[0], &value, sizeof(T));
    return {false, bytes};
}

struct FakeColumn {
    std::u16string name;
    int16_t sqlType;
    uint32_t length = 0;        // characters or bytes of text and binary columns
    int16_t precision = 0;
    int16_t scale = 0;
    bool isUnsigned = false;
    Simba::DSI::Nullability nullable = Simba::DSI::NULLABLE;
};

class FakeResultSet : public Simba::DSI::DSISimpleResultSet {
public:
    explicit FakeResultSet(const std::vector<FakeColumn>& columns);

    void AddRow(std::vector<FakeValue> row) { m_rows.push_back(std::move(row)); }
    /// Serves rowsets through BulkFetch with segments of `layout` (1, 2 or 0x8000), never
    /// across a chunk of `chunkRows` rows.
    void EnableBulk(uint32_t layout, uint32_t chunkRows)
    {
        m_layout = layout;
        m_chunkRows = chunkRows;
    }

    const Simba::DSI::DSIResultSetColumns& GetSelectColumns() const override { return m_columns; }
    bool RetrieveData(uint16_t column, Simba::Support::SqlData& data, int64_t offset, int64_t maxSize) override;
    bool IsBulkFetchEnabled(uint32_t) const override { return m_layout != 0; }
    uint32_t BulkFetch(uint32_t rowsetSize, std::vector<Simba::ODBC::SqlToCBulkConverterWrapper*>& wrappers) override;

    int closed = 0;
    int bulkCalls = 0;

protected:
    bool MoveToNextRow() override { return ++m_current < static_cast<int64_t>(m_rows.size()); }
    void DoCloseCursor() override { ++closed; }

private:
    Simba::DSI::DSIResultSetColumns m_columns;
    std::vector<std::vector<FakeValue>> m_rows;
    int64_t m_current = -1;
    uint32_t m_layout = 0;
    uint32_t m_chunkRows = 0;
};

/// The 0x8000 layout of these tests: cells as offsets into one text buffer, length -1 NULL.
struct OffsetCell {
    int32_t offset;
    int32_t length;
};
struct OffsetSegment {
    Simba::Support::SegmentHeader header;
    const char* base;
    const OffsetCell* cells;
};

/// Builds converters over the kit's one-value conversions for every pair that has one (and
/// for no pair while `refuse` is set); they read all three segment layouts.
class FakeBulkBuilder : public Simba::Support::IBulkConverterBuilder {
public:
    void Build(std::unique_ptr<Simba::Support::ISqlToCBulkConverter>& converter,
               const Simba::Support::SqlTypeMetadata& source, const Simba::Support::SqlCTypeMetadata& target) override;
    bool refuse = false;
    bool fail = false;    // throw a kit error instead
    int built = 0;
};

/// A statement handle of a connection whose driver offers `builder`, ready to open a result.
class CursorHarness {
public:
    explicit CursorHarness(SQLINTEGER odbcVersion = SQL_OV_ODBC3, Simba::Support::IBulkConverterBuilder* builder = nullptr);
    ~CursorHarness();
    CursorHarness(const CursorHarness&) = delete;
    CursorHarness& operator=(const CursorHarness&) = delete;

    /// Makes the set the statement's current result (as a catalog function does); the
    /// statement keeps ownership, the pointer stays valid until the cursor closes.
    FakeResultSet& Open(std::unique_ptr<FakeResultSet> set);
    /// The same for any driver's result set.
    void OpenResult(std::unique_ptr<Simba::DSI::DSISimpleResultSet> set);

    SQLHSTMT stmt = SQL_NULL_HSTMT;
    Simba::ODBC::StatementHandle& Statement() { return *m_statement; }

    /// The SQLSTATE of diagnostic record `record`, "" when there is none.
    std::string State(SQLSMALLINT record = 1);
    /// The SQL_DIAG_ROW_NUMBER of record `record`.
    SQLLEN RowNumber(SQLSMALLINT record = 1);
    SQLINTEGER DiagCount();

private:
    Simba::DSI::DriverFactory m_previousFactory;
    std::shared_ptr<Simba::ODBC::EnvironmentHandle> m_environment;
    std::shared_ptr<Simba::ODBC::ConnectionHandle> m_connection;
    std::shared_ptr<Simba::ODBC::StatementHandle> m_statement;
};

} // namespace cxtest
