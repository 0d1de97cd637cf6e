/*
 * Gives the ODBC cursor tests an in-memory result set plus the driver plumbing needed to open it
 * on a real statement handle. CursorHarness puts the test's bulk builder in g_builder and
 * registers CreateFakeDriver before it creates any handle, so the connection built through that
 * driver offers the builder. FakeResultSet serves cells one at a time through RetrieveData, or
 * whole rowsets through BulkFetch. BulkFetch packs each bound column into a segment of the chosen
 * layout and passes it to the wrapper's Convert. FakeBulkBuilder makes OffsetLayoutConverter
 * instances over the kit's one-value conversions.
 */
#include "support/FakeResultSet.h"

#include "Conversion/SqlToCConverter.h"
#include "DSI/DSIConnection.h"
#include "DSI/DSIDriver.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DriverSingleton.h"
#include "ODBC/Dispatch.h"
#include "ODBC/SqlToCBulkConverterWrapper.h"
#include "Support/Exceptions.h"
#include "TypeSystem/TypeCodes.h"
#include "support/DiagState.h"

#include <algorithm>

namespace cxtest {

using namespace Simba;

namespace {

// Treats the codes from CHAR to WLONGVARCHAR and from BINARY to LONGVARBINARY as variable-length;
// RetrieveData reads these in pieces and hands every other type over as whole fixed bytes.
bool IsVariable(int16_t tdwType)
{
    return (tdwType >= Support::TDW_SQL_CHAR && tdwType <= Support::TDW_SQL_WLONGVARCHAR) ||
           (tdwType >= Support::TDW_SQL_BINARY && tdwType <= Support::TDW_SQL_LONGVARBINARY);
}

// ---- The harness's driver: only its connection matters, for the builder it offers ----

Support::IBulkConverterBuilder* g_builder = nullptr;

// The driver factory takes only an instance id, so the builder cannot be passed in; the connection
// returns whatever CursorHarness last stored in g_builder.
class FakeConnection : public DSI::DSIConnection {
public:
    using DSIConnection::DSIConnection;
    void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest&, DSI::DSIConnSettingResponseMap&) override {}
    void Connect(const DSI::DSIConnSettingsMap&) override {}
    void Disconnect() override {}
    Support::IBulkConverterBuilder* GetBulkConverterBuilder() override { return g_builder; }
};

class FakeEnvironment : public DSI::DSIEnvironment {
public:
    using DSIEnvironment::DSIEnvironment;
    std::unique_ptr<DSI::DSIConnection> CreateConnection() override { return std::make_unique<FakeConnection>(this); }
};

class FakeDriver : public DSI::DSIDriver {
public:
    std::unique_ptr<DSI::DSIEnvironment> CreateEnvironment() override { return std::make_unique<FakeEnvironment>(this); }
    DSI::DSIFileLogger* GetDriverLog() override { return nullptr; }
};

// The factory CursorHarness registers; it sets no instance id and returns a new driver.
DSI::DSIDriver* CreateFakeDriver(void*& instanceId)
{
    instanceId = nullptr;
    return new FakeDriver();
}

// ---- Bulk conversion of the tests' segments ----

class CellFunctor {
public:
    CellFunctor(Support::SqlToCCell cell, int16_t precision, int16_t scale)
        : m_cell(cell), m_precision(precision), m_scale(scale) {}
    // Wraps the target, the cell's current value and the column's precision and scale in a
    // CTarget, runs the one-value conversion, and passes its result, the cell and the listener to
    // FinishCell.
    void operator()(const void* source, int32_t length, void* target, int32_t* cell,
                    Support::IBulkConversionListener& listener) const
    {
        Support::CTarget t{target, *cell, m_precision, m_scale, nullptr};
        Support::FinishCell(m_cell(source, length, t), cell, listener);
    }

private:
    Support::SqlToCCell m_cell;
    int16_t m_precision;
    int16_t m_scale;
};

class OffsetLayoutConverter : public Support::SqlToCBulkConverter<CellFunctor> {
public:
    using SqlToCBulkConverter::SqlToCBulkConverter;

protected:
    // Reads the offset layout row by row; a length of -1 becomes CELL_NULL. For base "abc" and
    // cells {0,3},{3,-1}, row 0 converts "abc" with length 3 and row 1 converts as NULL; the row
    // count is returned.
    int32_t ConvertCustom(const void* segment, void* target, int64_t targetLength, int64_t targetStride,
                          int32_t* cells, int64_t cellStride, Support::IBulkConversionListener& listener) override
    {
        const auto& s = *static_cast<const OffsetSegment*>(segment);
        for (uint32_t row = 0; row < s.header.rows; ++row) {
            const OffsetCell& c = s.cells[row];
            ConvertRow(s.base + c.offset, c.length < 0 ? static_cast<int32_t>(Support::CELL_NULL) : c.length,
                       TargetAt(target, targetStride, row), targetLength, CellAt(cells, cellStride, row), listener);
        }
        return static_cast<int32_t>(s.header.rows);
    }
};

} // namespace

// Length and precision are set only when positive, so a zero keeps the type factory's default;
// scale is always set.
FakeResultSet::FakeResultSet(const std::vector<FakeColumn>& columns)
{
    for (const FakeColumn& c : columns) {
        auto md = Support::TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(c.sqlType, c.isUnsigned);
        if (c.length > 0)
            md->SetLengthOrIntervalPrecision(c.length);
        if (c.precision > 0)
            md->SetPrecision(c.precision);
        md->SetScale(c.scale);
        m_columns.Add(std::make_unique<DSI::DSIResultSetColumn>(simba_wstring(c.name), std::move(md), c.nullable));
    }
}

bool FakeResultSet::RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize)
{
    // at() throws out_of_range when no row is current (m_current -1) or the column index is past
    // the row. Columns are indexed from 0.
    const FakeValue& value = m_rows.at(static_cast<size_t>(m_current)).at(column);
    if (value.fails)
        throw Support::NumberConversionInvalidDataException({simba_wstring(u"unreadable cell")});
    if (value.isNull) {
        data.SetNull();
        return false;
    }
    // Fixed types ignore offset and maxSize and always return the whole value.
    if (!IsVariable(data.GetTDWType())) {
        data.SetFixedBytes(value.bytes.data(), value.bytes.size());
        return false;
    }
    // With "hello", offset 2 and maxSize 2: start 2, count 2, so "ll" is returned with true
    // because 4 < 5. With offset 7: start clamps to 5, count is 0, and the result is false. A
    // negative maxSize means the rest of the value.
    const auto size = static_cast<int64_t>(value.bytes.size());
    const int64_t start = std::min(offset, size);
    const int64_t count = maxSize < 0 ? size - start : std::min(maxSize, size - start);
    data.SetBytes(value.bytes.data() + start, static_cast<size_t>(count));
    return start + count < size;
}

uint32_t FakeResultSet::BulkFetch(uint32_t rowsetSize, std::vector<ODBC::SqlToCBulkConverterWrapper*>& wrappers)
{
    ++bulkCalls;
    // Moves onto the rowset's first row; when no rows are left, nothing is converted and 0 is
    // returned.
    if (!MoveToNextRow())
        return 0;
    const auto first = static_cast<uint64_t>(m_current);
    // The rowset stops at the end of its chunk. With 10 rows, chunkRows 4 and first 5: chunkEnd =
    // min(10, (5/4+1)*4) = 8. A rowsetSize of 10 then gives n = 3, which covers rows 5 to 7.
    const uint64_t chunkEnd = std::min<uint64_t>(m_rows.size(), (first / m_chunkRows + 1) * m_chunkRows);
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(rowsetSize, chunkEnd - first));
    for (ODBC::SqlToCBulkConverterWrapper* wrapper : wrappers) {
        const uint16_t column = wrapper->GetColumnNumber();
        std::vector<const FakeValue*> cells;
        for (uint32_t i = 0; i < n; ++i)
            cells.push_back(&m_rows[first + i][column]);
        // The length word of a cell: CELL_REFUSED_FIRST for a failing cell, CELL_NULL for NULL,
        // and the byte count otherwise.
        auto length = [](const FakeValue* v) {
            if (v->fails)
                return static_cast<int32_t>(Support::CELL_REFUSED_FIRST);
            return v->isNull ? static_cast<int32_t>(Support::CELL_NULL) : static_cast<int32_t>(v->bytes.size());
        };
        // Every value gets a slot as wide as the longest one, never narrower than 1, padded with
        // zeros. For "ab" and "xyz" the stride is 3 and the buffer is "ab\0xyz". The lengths
        // follow in their own array with a 4-byte stride.
        if (m_layout == Support::SEGMENT_LAYOUT_STRIDED) {
            size_t stride = 1;
            for (const FakeValue* v : cells)
                stride = std::max(stride, v->bytes.size());
            std::string values(stride * n, '\0');
            std::vector<int32_t> lengths;
            for (uint32_t i = 0; i < n; ++i) {
                values.replace(i * stride, cells[i]->bytes.size(), cells[i]->bytes);
                lengths.push_back(length(cells[i]));
            }
            const Support::StridedSegment segment{{m_layout, n}, values.data(), static_cast<int32_t>(stride),
                                                  lengths.data(), static_cast<int32_t>(sizeof(int32_t))};
            wrapper->Convert(&segment);
        } else if (m_layout == Support::SEGMENT_LAYOUT_POINTER_LENGTH) {
            std::vector<Support::PointerLength> pairs;
            for (const FakeValue* v : cells)
                pairs.push_back({v->bytes.data(), length(v)});
            const Support::PointerLengthSegment segment{{m_layout, n}, pairs.data()};
            wrapper->Convert(&segment);
        } else {
            // Concatenates the values into one buffer. For "ab", NULL, "c": base "abc", cells
            // {0,2}, {2,-1}, {2,1}.
            std::string base;
            std::vector<OffsetCell> offsets;
            for (const FakeValue* v : cells) {
                offsets.push_back({static_cast<int32_t>(base.size()), v->isNull ? -1 : static_cast<int32_t>(v->bytes.size())});
                base += v->bytes;
            }
            const OffsetSegment segment{{m_layout, n}, base.data(), offsets.data()};
            wrapper->Convert(&segment);
        }
    }
    // Leaves the cursor on the last row served, so the next MoveToNextRow starts just past this
    // rowset.
    m_current += n - 1;
    return n;
}

void FakeBulkBuilder::Build(std::unique_ptr<Support::ISqlToCBulkConverter>& converter,
                            const Support::SqlTypeMetadata& source, const Support::SqlCTypeMetadata& target)
{
    // Counts every call, including those that throw or refuse. fail is checked before refuse, and
    // a refusal leaves converter untouched.
    ++built;
    if (fail)
        throw Support::InvalidOperationException({simba_wstring(u"FakeBulkBuilder")});
    if (refuse)
        return;
    int16_t cType = target.GetTDWType();
    // A default C type is first resolved to the source type's default. When no one-value
    // conversion exists for the pair, converter is left unset.
    if (cType == Support::TDW_C_DEFAULT)
        cType = Support::TypeConversionInfo::GetCDefaultType(source.GetTDWType());
    if (Support::SqlToCCell cell = Support::FindSqlToCCell(source.GetTDWType(), cType))
        converter = std::make_unique<OffsetLayoutConverter>(CellFunctor(cell, target.GetPrecision(), target.GetScale()));
}

CursorHarness::CursorHarness(SQLINTEGER odbcVersion, Support::IBulkConverterBuilder* builder)
{
    // The builder and the factory are set before any handle exists, so the driver behind these
    // handles is the fake one offering this builder.
    g_builder = builder;
    m_previousFactory = DSI::RegisterDriverFactory(&CreateFakeDriver);
    m_environment = std::make_shared<ODBC::EnvironmentHandle>();
    m_environment->odbcVersion = odbcVersion;
    m_connection = std::make_shared<ODBC::ConnectionHandle>(m_environment);
    m_statement = std::make_shared<ODBC::StatementHandle>(m_connection);
    // The registry hands back the SQLHSTMT through which the tests' ODBC calls reach this
    // statement.
    stmt = ODBC::HandleRegistry::Add(m_statement);
}

// Releases in reverse order of creation: the registry entry, then statement, connection and
// environment. Only after that are the global builder cleared and the previous factory restored.
CursorHarness::~CursorHarness()
{
    ODBC::HandleRegistry::Remove(stmt);
    m_statement.reset();
    m_connection.reset();
    m_environment.reset();
    g_builder = nullptr;
    DSI::RegisterDriverFactory(m_previousFactory);   // the next user gets the driver it had
}

FakeResultSet& CursorHarness::Open(std::unique_ptr<FakeResultSet> set)
{
    // The reference is taken before the move, because set is empty afterwards.
    FakeResultSet& result = *set;
    m_statement->OpenCatalogResult(std::move(set));
    return result;
}

void CursorHarness::OpenResult(std::unique_ptr<DSI::DSISimpleResultSet> set)
{
    m_statement->OpenCatalogResult(std::move(set));
}

std::string CursorHarness::State(SQLSMALLINT record)
{
    return DiagState(SQL_HANDLE_STMT, stmt, record);
}

SQLLEN CursorHarness::RowNumber(SQLSMALLINT record)
{
    // SQLGetDiagField's return code is ignored, so a missing record reads as row 0.
    SQLLEN row = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    return row;
}

SQLINTEGER CursorHarness::DiagCount()
{
    SQLINTEGER count = 0;
    // Record 0 is the header record, which holds the count of diagnostic records.
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
    return count;
}

} // namespace cxtest
