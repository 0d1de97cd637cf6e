// The SQL engine on large statement texts: the ODBC layer's escape processing, which every
// statement passes through unless SQL_ATTR_NOSCAN is on, and the parse and regeneration of a
// translated SELECT (TRANSLATE=on).
#include "SqlEngine/OdbcEscapes.h"
#include "SqlEngine/PSParser.h"
#include "SqlEngine/PSSql92Generator.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

/// INSERT ... VALUES with `rows` rows of about 80 characters each; with `escapes` each row
/// holds a date escape and a scalar function escape.
simba_wstring MultiRowInsert(size_t rows, bool escapes)
{
    std::string sql = "insert into t (id, name, day, note) values ";
    for (size_t i = 0; i < rows; ++i) {
        if (i)
            sql += ", ";
        sql += "(" + std::to_string(i) + ", 'name " + std::to_string(i) + "', ";
        sql += escapes ? "{d '2024-01-31'}, {fn UCASE('some note text')})" : "'2024-01-31', 'some note text of row')";
    }
    return simba_wstring(sql);
}

/// A SELECT of about 50 KB: many columns with escapes, joins and a long WHERE clause.
simba_wstring LargeSelect()
{
    std::string sql = "select ";
    for (int i = 0; i < 600; ++i)
        sql += (i ? ", " : "") + std::string("{fn UCASE(t.c") + std::to_string(i) + ")} as a" + std::to_string(i);
    sql += " from {oj s.t left outer join db..u on t.id = u.id} where ";
    for (int i = 0; i < 600; ++i)
        sql += (i ? " or " : "") + std::string("t.d") + std::to_string(i) + " = {d '2024-01-31'}";
    return simba_wstring(sql);
}

void EscapesOfInsert(benchmark::State& state, bool escapes)
{
    const simba_wstring sql = MultiRowInsert(static_cast<size_t>(state.range(0)), escapes);
    for (auto _ : state)
        benchmark::DoNotOptimize(Simba::SQLEngine::ProcessOdbcEscapes(sql));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.GetLength() * 2));
}

void BM_EscapesOfInsertWithout(benchmark::State& state)
{
    EscapesOfInsert(state, false);
}
void BM_EscapesOfInsertWith(benchmark::State& state)
{
    EscapesOfInsert(state, true);
}
BENCHMARK(BM_EscapesOfInsertWithout)->Arg(60000)->Unit(benchmark::kMillisecond);   // about 5 MB
BENCHMARK(BM_EscapesOfInsertWith)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_TranslateSelect(benchmark::State& state)
{
    const simba_wstring sql = LargeSelect();
    for (auto _ : state) {
        const auto tree = Simba::SQLEngine::PSParser::Parse(sql);
        Simba::SQLEngine::PSSql92Generator generator(true, true);
        benchmark::DoNotOptimize(generator.GenerateSqlFragment(*tree));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.GetLength() * 2));
}
BENCHMARK(BM_TranslateSelect)->Unit(benchmark::kMillisecond);

void BM_EscapesOfSelect(benchmark::State& state)
{
    const simba_wstring sql = LargeSelect();
    for (auto _ : state)
        benchmark::DoNotOptimize(Simba::SQLEngine::ProcessOdbcEscapes(sql));
}
BENCHMARK(BM_EscapesOfSelect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
