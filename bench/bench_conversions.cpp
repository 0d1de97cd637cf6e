// Cells per second of the hot conversions from the service's text, each beside a baseline that
// does the bare work (std::from_chars, memcpy) on the same cells.

#include "Conversion/SqlToCConverter.h"

#include <benchmark/benchmark.h>

#include <sql.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

using namespace Simba::Support;

namespace {

// Always 1024 cells, cycling through the samples: with six samples, sample 0 fills cells 0, 6, 12
// and so on.
std::vector<std::string> Cells(const char* const* samples, size_t count)
{
    std::vector<std::string> cells;
    for (size_t i = 0; i < 1024; ++i) {
        cells.emplace_back(samples[i % count]);
    }
    return cells;
}

const char* const kInts[] = {"12345", "-987654", "42", "2000000000", "-1", "777777"};
const char* const kBigInts[] = {"1234567890123", "-9876543210987", "42", "9000000000000000000", "-1"};
const char* const kDoubles[] = {"3.14159", "-2.5e-3", "12345.678", "1e10", "0.000123", "-42.125"};
const char* const kTexts[] = {"alpha", "a somewhat longer value of text", "zz", "name_0042", "caf\xC3\xA9 au lait"};
const char* const kStamps[] = {"2024-01-02 03:04:05.123456789", "1999-12-31 23:59:59", "2024-02-29 00:00:00.5"};
const char* const kDecimals[] = {"12345.67", "-0.001", "99999999999.99", "42"};

void RunCells(benchmark::State& state, const char* const* samples, size_t count, int16_t cType, size_t bufferSize)
{
    const auto cells = Cells(samples, count);
    // Looked up once, from a VARCHAR source to the requested C type, outside the timed loop.
    const SqlToCCell cell = FindSqlToCCell(TDW_SQL_VARCHAR, cType);
    std::vector<unsigned char> buffer(bufferSize);
    const SqlCTypeMetadata md(cType);
    for (auto _ : state) {
        for (const std::string& c : cells) {
            // A fresh target for every cell, carrying the C type's precision and scale and a null
            // last field.
            CTarget target{buffer.data(), static_cast<int64_t>(bufferSize), md.GetPrecision(), md.GetScale(), nullptr};
            benchmark::DoNotOptimize(cell(c.data(), static_cast<int64_t>(c.size()), target));
        }
        // Marks the buffer writes as observed so the compiler cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

template <typename T>
void RunFromChars(benchmark::State& state, const char* const* samples, size_t count)
{
    const auto cells = Cells(samples, count);
    for (auto _ : state) {
        for (const std::string& c : cells) {
            // The value is reset for every cell, so a failed parse leaves 0 and not the previous
            // cell's value.
            T value{};
            benchmark::DoNotOptimize(std::from_chars(c.data(), c.data() + c.size(), value));
            benchmark::DoNotOptimize(value);
        }
    }
    // The same item count as RunCells, so the conversion and its baseline report comparable rates.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

void RunMemcpy(benchmark::State& state, const char* const* samples, size_t count, size_t unit)
{
    const auto cells = Cells(samples, count);
    // 256 bytes hold the longest text sample, 31 bytes, doubled, plus the terminator.
    std::vector<unsigned char> buffer(256);
    for (auto _ : state) {
        for (const std::string& c : cells) {
            std::memcpy(buffer.data(), c.data(), c.size() * unit);
            buffer[c.size() * unit] = 0;
            benchmark::DoNotOptimize(buffer.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
}

// Element count of an array; given a pointer it would yield a wrong count.
#define COUNT(a) (sizeof(a) / sizeof(a[0]))

void TextToSlong(benchmark::State& s) { RunCells(s, kInts, COUNT(kInts), TDW_C_SLONG, 4); }
void TextToSlongBaseline(benchmark::State& s) { RunFromChars<int32_t>(s, kInts, COUNT(kInts)); }
void TextToSbigint(benchmark::State& s) { RunCells(s, kBigInts, COUNT(kBigInts), TDW_C_SBIGINT, 8); }
void TextToSbigintBaseline(benchmark::State& s) { RunFromChars<int64_t>(s, kBigInts, COUNT(kBigInts)); }
void TextToDouble(benchmark::State& s) { RunCells(s, kDoubles, COUNT(kDoubles), TDW_C_DOUBLE, 8); }
void TextToDoubleBaseline(benchmark::State& s) { RunFromChars<double>(s, kDoubles, COUNT(kDoubles)); }
// 256 bytes of C buffer fit every text sample.
void TextToChar(benchmark::State& s) { RunCells(s, kTexts, COUNT(kTexts), TDW_C_CHAR, 256); }
void TextToCharBaseline(benchmark::State& s) { RunMemcpy(s, kTexts, COUNT(kTexts), 1); }
void TextToWchar(benchmark::State& s) { RunCells(s, kTexts, COUNT(kTexts), TDW_C_WCHAR, 256); }
void TextToWcharBaseline(benchmark::State& s) { RunMemcpy(s, kTexts, COUNT(kTexts), 2); }
// 16 bytes is sizeof(SQL_TIMESTAMP_STRUCT).
void TextToTimestamp(benchmark::State& s) { RunCells(s, kStamps, COUNT(kStamps), TDW_C_TYPE_TIMESTAMP, 16); }
void TextToTimestampBaseline(benchmark::State& s)
{
    // The bare field parse: the six fields and the fraction by from_chars, no checks.
    const auto cells = Cells(kStamps, COUNT(kStamps));
    // Start offsets in "YYYY-MM-DD HH:MM:SS" of year, month, day, hour, minute and second.
    static const int kStarts[] = {0, 5, 8, 11, 14, 17};
    for (auto _ : s) {
        for (const std::string& c : cells) {
            SQL_TIMESTAMP_STRUCT ts{};
            unsigned fields[6];
            for (int i = 0; i < 6; ++i) {
                // The year is four digits and every other field two. No separator and no result is
                // checked.
                std::from_chars(c.data() + kStarts[i], c.data() + kStarts[i] + (i == 0 ? 4 : 2), fields[i]);
            }
            ts.year = static_cast<SQLSMALLINT>(fields[0]);
            ts.month = static_cast<SQLUSMALLINT>(fields[1]);
            ts.second = static_cast<SQLUSMALLINT>(fields[5]);
            // A fraction exists only past the dot at offset 19. "2024-02-29 00:00:00.5" (21 bytes)
            // yields 5, and "1999-12-31 23:59:59" (19 bytes) has none.
            if (c.size() > 20) {
                std::from_chars(c.data() + 20, c.data() + c.size(), ts.fraction);
            }
            benchmark::DoNotOptimize(ts);
        }
    }
    s.SetItemsProcessed(s.iterations() * static_cast<int64_t>(cells.size()));
}
// 19 bytes is sizeof(SQL_NUMERIC_STRUCT).
void TextToNumeric(benchmark::State& s) { RunCells(s, kDecimals, COUNT(kDecimals), TDW_C_NUMERIC, 19); }
// The baseline parses to double because std::from_chars has no exact decimal form.
void TextToNumericBaseline(benchmark::State& s) { RunFromChars<double>(s, kDecimals, COUNT(kDecimals)); }

} // namespace

// Each conversion is registered beside its baseline, so the pair is reported together.
BENCHMARK(TextToSlong);
BENCHMARK(TextToSlongBaseline);
BENCHMARK(TextToSbigint);
BENCHMARK(TextToSbigintBaseline);
BENCHMARK(TextToDouble);
BENCHMARK(TextToDoubleBaseline);
BENCHMARK(TextToChar);
BENCHMARK(TextToCharBaseline);
BENCHMARK(TextToWchar);
BENCHMARK(TextToWcharBaseline);
BENCHMARK(TextToTimestamp);
BENCHMARK(TextToTimestampBaseline);
BENCHMARK(TextToNumeric);
BENCHMARK(TextToNumericBaseline);

BENCHMARK_MAIN();
