// Rows per second through the ODBC layer's result cursor over a generated result of 10 columns
// (4 integers, 3 doubles, 2 short texts, 1 timestamp): row by row with SQLGetData, bound row
// arrays converted value by value, and bound row arrays through a bulk-converter builder.
#include "support/FakeResultSet.h"

#include "ODBC/SqlToCBulkConverterWrapper.h"
#include "TypeSystem/TDWValues.h"

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Simba::Support::TDWTimestamp;
namespace S = Simba::Support;

constexpr int kColumns = 10;
// BulkFetch never returns a rowset that crosses a multiple of kChunk rows. With 1000-row arrays
// every boundary falls between rowsets, so each rowset is full; a rowset size that does not divide
// 10000 would give a short rowset at each boundary.
constexpr uint32_t kChunk = 10000;

bool IsText(int column)
{
    // Columns 7 and 8 are t0 and t1, the two VARCHAR columns. Raw and Value count columns from 0
    // in the order of the constructor's column list.
    return column == 7 || column == 8;
}

/// Values computed from the row number; segments in the pair layout, one chunk at a time.
class GeneratedResultSet : public cxtest::FakeResultSet {
public:
    explicit GeneratedResultSet(int64_t rows)
        : FakeResultSet({{u"i0", SQL_INTEGER}, {u"i1", SQL_INTEGER}, {u"i2", SQL_INTEGER}, {u"i3", SQL_BIGINT},
                         {u"d0", SQL_DOUBLE}, {u"d1", SQL_DOUBLE}, {u"d2", SQL_DOUBLE}, {u"t0", SQL_VARCHAR, 16},
                         {u"t1", SQL_VARCHAR, 16}, {u"ts", SQL_TYPE_TIMESTAMP}}),
          m_rows(rows)
    {
    }
    bool bulk = false;

    // The offsets are ignored: the whole value of the current row is produced on every call.
    bool RetrieveData(uint16_t column, S::SqlData& data, int64_t, int64_t) override
    {
        Value(column, m_current, data);
        return false;
    }
    bool IsBulkFetchEnabled(uint32_t) const override { return bulk; }
    uint32_t BulkFetch(uint32_t rowsetSize, std::vector<Simba::ODBC::SqlToCBulkConverterWrapper*>& wrappers) override
    {
        if (!MoveToNextRow())
            return 0;
        // MoveToNextRow has just left m_current on the first row of this rowset. Example:
        // m_current 9500 and rowsetSize 1000 give chunkEnd 10000, so n is 500.
        const int64_t chunkEnd = std::min<int64_t>(m_rows, (m_current / kChunk + 1) * kChunk);
        const auto n = static_cast<uint32_t>(std::min<int64_t>(rowsetSize, chunkEnd - m_current));
        for (auto* wrapper : wrappers) {
            const uint16_t column = wrapper->GetColumnNumber();
            // m_pairs points into m_store, so each column's segment is converted before Raw
            // overwrites m_store for the next column. Resizing to the same n keeps the strings in
            // place, including short ones whose bytes live inside the string object.
            m_pairs.resize(n);
            m_store.resize(n);
            for (uint32_t i = 0; i < n; ++i) {
                Raw(column, m_current + i, m_store[i]);
                m_pairs[i] = {m_store[i].data(), static_cast<int32_t>(m_store[i].size())};
            }
            const S::PointerLengthSegment segment{{S::SEGMENT_LAYOUT_POINTER_LENGTH, n}, m_pairs.data()};
            wrapper->Convert(&segment);
        }
        // Leaves m_current on the last row delivered, so the next MoveToNextRow starts the next
        // rowset. After rows 0..999 it is 999.
        m_current += n - 1;
        return n;
    }

protected:
    // m_current starts at -1, so the first call moves to row 0. Once m_current reaches m_rows,
    // this call and every later one returns false.
    bool MoveToNextRow() override { return ++m_current < m_rows; }

private:
    static void Raw(uint16_t column, int64_t row, std::string& out)
    {
        char text[32];
        if (IsText(column)) {
            // snprintf returns the length written. "name-" plus row % 9973 is at most 9
            // characters, within the 32-byte buffer and the VARCHAR 16 columns.
            out.assign(text, static_cast<size_t>(std::snprintf(text, sizeof(text), "name-%lld", static_cast<long long>(row % 9973))));
        } else if (column == 3) {
            const int64_t v = row * 1000;
            // Non-text values are the native bytes of the value; column 3 holds a 64-bit row *
            // 1000.
            out.assign(reinterpret_cast<const char*>(&v), sizeof(v));
        } else if (column >= 4 && column <= 6) {
            const double v = static_cast<double>(row) * 0.5;
            out.assign(reinterpret_cast<const char*>(&v), sizeof(v));
        } else if (column == 9) {
            // For every row, 1 + row % 28 stays within 1..28 and row % 60 within 0..59.
            const TDWTimestamp v{2024, 1, static_cast<uint16_t>(1 + row % 28), 12, 0, static_cast<uint16_t>(row % 60), 0};
            out.assign(reinterpret_cast<const char*>(&v), sizeof(v));
        } else {
            // Example: row 5 in column 2 gives 7.
            const auto v = static_cast<int32_t>(row + column);
            out.assign(reinterpret_cast<const char*>(&v), sizeof(v));
        }
    }
    void Value(uint16_t column, int64_t row, S::SqlData& data)
    {
        Raw(column, row, m_scratch);
        if (IsText(column))
            data.SetBytes(m_scratch.data(), m_scratch.size());
        else
            data.SetFixedBytes(m_scratch.data(), m_scratch.size());
    }

    int64_t m_rows;
    int64_t m_current = -1;
    std::string m_scratch;
    std::vector<std::string> m_store;
    std::vector<S::PointerLength> m_pairs;
};

// The C types are in column order, each matching the SQL type declared in GeneratedResultSet.
const SQLSMALLINT kCTypes[kColumns] = {SQL_C_SLONG,  SQL_C_SLONG,  SQL_C_SLONG, SQL_C_SBIGINT, SQL_C_DOUBLE,
                                       SQL_C_DOUBLE, SQL_C_DOUBLE, SQL_C_CHAR,  SQL_C_CHAR,    SQL_C_TYPE_TIMESTAMP};
constexpr SQLLEN kWidth = 32;   // bytes per value in the bound arrays

void RowByRowGetData(benchmark::State& state)
{
    const int64_t rows = state.range(0);
    for (auto _ : state) {
        // A fresh harness and result set each iteration, so every pass reads all rows from row 0,
        // and this setup is timed with it.
        cxtest::CursorHarness h;
        h.Open(std::make_unique<GeneratedResultSet>(rows));
        char buffer[kWidth];
        SQLLEN indicator = 0;
        int64_t seen = 0;
        // The loop ends at the first return other than SQL_SUCCESS. Every column overwrites the
        // one buffer and indicator.
        while (SQLFetch(h.stmt) == SQL_SUCCESS) {
            for (SQLUSMALLINT c = 0; c < kColumns; ++c)
                SQLGetData(h.stmt, c + 1, kCTypes[c], buffer, sizeof(buffer), &indicator);
            ++seen;
        }
        benchmark::DoNotOptimize(seen);
    }
    // kIsIterationInvariantRate multiplies the row count by the iterations and divides by the
    // time, giving rows per second.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BoundArrays(benchmark::State& state, bool bulk)
{
    const int64_t rows = state.range(0);
    const SQLULEN arraySize = 1000;
    // Column-wise layout: column c owns arraySize values of kWidth bytes, starting at byte c *
    // 32000, and arraySize indicators, starting at index c * 1000.
    std::vector<char> data(kColumns * arraySize * kWidth);
    std::vector<SQLLEN> indicators(kColumns * arraySize);
    for (auto _ : state) {
        cxtest::FakeBulkBuilder builder;
        // The builder is passed, and the set's bulk flag set, only in bulk mode; the
        // value-by-value run has neither.
        cxtest::CursorHarness h(SQL_OV_ODBC3, bulk ? &builder : nullptr);
        auto set = std::make_unique<GeneratedResultSet>(rows);
        set->bulk = bulk;
        h.Open(std::move(set));
        h.Statement().Ard().arraySize = arraySize;
        for (SQLUSMALLINT c = 0; c < kColumns; ++c)
            SQLBindCol(h.stmt, c + 1, kCTypes[c], &data[c * arraySize * kWidth], kWidth, &indicators[c * arraySize]);
        int64_t rowsets = 0;
        // In bulk mode, 200000 rows in 1000-row arrays give 200 full rowsets.
        while (SQL_SUCCEEDED(SQLFetch(h.stmt)))
            ++rowsets;
        benchmark::DoNotOptimize(rowsets);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BoundArraysValueByValue(benchmark::State& state)
{
    BoundArrays(state, false);
}
void BoundArraysBulk(benchmark::State& state)
{
    BoundArrays(state, true);
}

BENCHMARK(RowByRowGetData)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BoundArraysValueByValue)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BoundArraysBulk)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
