// The connection's bulk converters over segments of the driver's own layout (cells as offsets
// into one chunk text), one source type and C type at a time: rows per second and heap
// allocations per row (every operator new of the process is counted).
#include "Platform/result/ResultSet.h"
#include "conversion/CXSqlToCBulkBuilder.h"
#include "conversion/CXSqlTypes.h"
#include "conversion/CXTypeUtilities.h"

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {
// Counts every global operator new of the process. Relaxed ordering suffices because the counter
// is only read as a total before and after the timed loop and orders no other memory.
std::atomic<uint64_t> g_allocations{0};
}

// The replaced global allocation functions: every new of the process is counted and served by
// malloc, and every delete goes back to free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    // The count is taken before the allocation, so a request that then fails still adds one.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so a successful new never returns the result
    // of malloc(0).
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both delete forms hand back to free what the malloc above returned; the sized form ignores its
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace Simba;
// Rows per segment and per Convert call. Cell offsets are int32, so all rows' text together must
// stay under 2^31 bytes; for Epoch, 20 bytes a row gives 2,000,000.
constexpr uint32_t kRows = 100000;

// One generated column: every cell's bytes concatenated in text, and for each row an offset and a
// length into it.
struct Column {
    std::string text;
    std::vector<cx::CellRef> cells;
};

Column Generate(const std::function<std::string(uint32_t)>& cell)
{
    Column c;
    for (uint32_t i = 0; i < kRows; ++i) {
        const std::string value = cell(i);
        // The offset is taken before the value is appended, so each cell starts where the previous
        // ones end: cells "a" and "bc" get offsets 0 and 1, lengths 1 and 2.
        c.cells.push_back({static_cast<int32_t>(c.text.size()), static_cast<int32_t>(value.size())});
        c.text += value;
    }
    return c;
}

void Convert(benchmark::State& state, int16_t sqlType, SQLSMALLINT cType, int64_t capacity,
             const std::function<std::string(uint32_t)>& cell)
{
    static const Caldrix::CXSqlTypeMetadataFactory sqlTypes;
    static const Caldrix::CXSqlCTypeMetadataFactory cTypes;
    std::unique_ptr<Support::SqlTypeMetadata> made = sqlTypes.CreateNewSqlTypeMetadata(sqlType, false);
    // The cast relies on the factory having made a CXSqlTypeMetadata for this type code.
    auto& column = static_cast<Caldrix::CXSqlTypeMetadata&>(*made);
    column.SetEncoding(Support::ENC_UTF8);
    column.Extension().sqlType = sqlType;
    // Scale 9 matches the nine fraction digits of the FF9 timestamp format set below.
    column.Extension().scale = 9;
    column.Extension().logicalType = 7;
    column.Extension().honorClientTimeZone = true;
    auto formatter = std::make_shared<cx::TimestampFormatImpl>();
    formatter->setFormats("YYYY-MM-DD HH24:MI:SS.FF9", "", "", "", "YYYY-MM-DD", "HH24:MI:SS");
    column.Extension().formatter = formatter;
    std::unique_ptr<Caldrix::CXSqlToCBulkBuilder> builder = Caldrix::CXSqlToCBulkBuilder::createForConnection(nullptr);
    std::unique_ptr<Support::ISqlToCBulkConverter> converter;
    builder->Build(converter, column, *cTypes.CreateNewSqlCTypeMetadata(cType));
    // A null converter after Build means the type pair has no bulk path; that case is reported as
    // a skipped benchmark and not timed.
    if (!converter) {
        state.SkipWithError("no converter");
        return;
    }
    const Column data = Generate(cell);
    // The segment keeps raw pointers into data.text and data.cells, so data must stay unchanged
    // for the whole run.
    const cx::OffsetColumnSegment segment{{Support::SEGMENT_LAYOUT_CUSTOM_FIRST, kRows}, data.text.data(),
                                          data.cells.data()};
    // Each row gets capacity bytes of target.
    std::vector<char> target(static_cast<size_t>(capacity) * kRows);
    std::vector<int32_t> cells(kRows);
    Support::RecordingConversionListener listener;
    // The warm-up call runs before the counter is read, so allocations made by a first conversion
    // stay out of allocs/row.
    converter->Convert(&segment, target.data(), capacity, capacity, cells.data(), 4, listener);  // warm-up
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // Every timed pass starts from row 0, as the warm-up did.
        listener.CurrentRow() = 0;
        converter->Convert(&segment, target.data(), capacity, capacity, cells.data(), 4, listener);
        benchmark::DoNotOptimize(target.data());
    }
    const double rows = static_cast<double>(state.iterations()) * kRows;
    state.SetItemsProcessed(static_cast<int64_t>(rows));
    // Allocations made during all timed passes divided by the rows converted; 0 means no
    // allocation happened per row.
    state.counters["allocs/row"] = static_cast<double>(g_allocations.load() - before) / rows;
}

// The values range over -500000..499999; i = 1 gives 7919 - 500000 = -492081.
std::string Integer(uint32_t i) { return std::to_string(static_cast<int64_t>(i) * 7919 % 1000000 - 500000); }
// The fraction is always two digits, 10..99: i = 123456 gives "23456.76".
std::string Decimal(uint32_t i) { return std::to_string(i % 100000) + "." + std::to_string(10 + i % 90); }
// std::to_string writes six fraction digits: i = 1 gives "0.142857".
std::string Double(uint32_t i) { return std::to_string(i / 7.0); }
std::string Text(uint32_t i) { return "row-" + std::to_string(i); }
std::string Hex(uint32_t i)
{
    // Sixteen hex digits plus the NUL. The product wraps modulo 2^32.
    char out[17];
    std::snprintf(out, sizeof(out), "%08x%08x", i * 2654435761u, i);
    return out;
}
// Seconds plus a nine-digit fraction: i = 1 gives "1600000037.123000000".
std::string Epoch(uint32_t i) { return std::to_string(1600000000 + i * 37) + ".123000000"; }

} // namespace

BENCHMARK_CAPTURE(Convert, bigint_to_sbigint, SQL_BIGINT, SQL_C_SBIGINT, 8, Integer);
BENCHMARK_CAPTURE(Convert, bigint_to_slong, SQL_BIGINT, SQL_C_SLONG, 4, Integer);
BENCHMARK_CAPTURE(Convert, bigint_to_char, SQL_BIGINT, SQL_C_CHAR, 24, Integer);
// The 19 bytes a row are sizeof(SQL_NUMERIC_STRUCT).
BENCHMARK_CAPTURE(Convert, decimal_to_numeric, SQL_DECIMAL, SQL_C_NUMERIC, 19, Decimal);
BENCHMARK_CAPTURE(Convert, decimal_to_char, SQL_DECIMAL, SQL_C_CHAR, 24, Decimal);
BENCHMARK_CAPTURE(Convert, double_to_double, SQL_DOUBLE, SQL_C_DOUBLE, 8, Double);
BENCHMARK_CAPTURE(Convert, varchar_to_char, SQL_VARCHAR, SQL_C_CHAR, 32, Text);
BENCHMARK_CAPTURE(Convert, varchar_to_wchar, SQL_VARCHAR, SQL_C_WCHAR, 64, Text);
BENCHMARK_CAPTURE(Convert, binary_to_binary, SQL_BINARY, SQL_C_BINARY, 16, Hex);
// The 16 bytes a row are sizeof(SQL_TIMESTAMP_STRUCT).
BENCHMARK_CAPTURE(Convert, timestamp_to_timestamp, SQL_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 16, Epoch);
BENCHMARK_CAPTURE(Convert, ntz_to_char_formatted, Caldrix::CX_SQL_TIMESTAMP_NTZ, SQL_C_CHAR, 32, Epoch);

BENCHMARK_MAIN();
