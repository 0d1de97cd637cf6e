// SQLColumns-sized SHOW COLUMNS runs against the emulator, for an account of 1,000 tables of ten
// columns: the whole account (what a table name without catalog and schema costs), one
// database, and one table; each reports the rows read per run.

#include "Platform/result/MetadataSources.h"
#include "support/Emulator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>

namespace {

// With ten columns each, the account holds 10,000 columns.
constexpr int kTables = 1000;

cxtest::Emulator& Server()
{
    // Built once per process on the first call and shared by all three benchmarks. That first call
    // comes from Session() before any timed loop.
    static std::unique_ptr<cxtest::Emulator> emulator = [] {
        // The process id keeps concurrent runs from writing the same config file.
        const std::string path = "/tmp/cx-bench-catalog-" + std::to_string(::getpid()) + ".json";
        std::ofstream config(path);
        config << R"({"accounts": {"testacct": {"users": {"alice": {"password": "pw"}}}}, "sql": [)";
        for (int t = 0; t < kTables; ++t) {
            // A comma goes before every entry but the first, which keeps the JSON array valid.
            config << (t ? "," : "") << "\"create table T" << t << " (ID integer primary key";
            for (int c = 1; c < 10; ++c)
                config << ", C" << c << (c % 2 ? " varchar(20)" : " number(10,2)");
            config << ")\"";
        }
        config << "]}";
        config.close();
        cxtest::Emulator::Options options;
        options.configFile = path;
        auto started = std::make_unique<cxtest::Emulator>(options);
        // The config file is deleted right after the emulator is constructed.
        std::remove(path.c_str());
        return started;
    }();
    return *emulator;
}

cx::Connection& Session()
{
    // Connected once, on the first call, which happens when the first benchmark builds its source
    // and so outside any timed loop.
    static std::unique_ptr<cx::Connection> session = [] {
        cx::SessionSettings settings;
        settings.host = "127.0.0.1";
        settings.port = std::to_string(Server().port());
        settings.caBundleFile = Server().caFile();
        settings.ocspMode = cx::INSECURE;
        settings.account = "testacct";
        settings.user = "alice";
        settings.password = "pw";
        auto connected = std::make_unique<cx::Connection>(settings);
        connected->connect();
        return connected;
    }();
    return *session;
}

void RunColumns(benchmark::State& state, const std::string& database, const std::string& schema,
                const std::string& table)
{
    cx::ColumnsMetadataSource source(&Session());
    source.setCatalogName(database);
    source.setSchemaName(schema);
    source.setTableName(table);
    int64_t rows = 0;
    for (auto _ : state) {
        // Each pass restarts the source and recounts, so the counter reports the rows of the last
        // pass.
        source.reset();
        rows = 0;
        while (source.next())
            ++rows;
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Empty catalog, schema and table names leave the query spanning the whole account.
void BM_ColumnsOfTheAccount(benchmark::State& state) { RunColumns(state, "", "", ""); }
void BM_ColumnsOfOneDatabase(benchmark::State& state) { RunColumns(state, "DB", "", ""); }
void BM_ColumnsOfOneTable(benchmark::State& state) { RunColumns(state, "DB", "PUBLIC", "T500"); }

// Wall-clock time is reported because each pass includes waiting on the emulator, which this
// thread's CPU time would miss.
BENCHMARK(BM_ColumnsOfTheAccount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColumnsOfOneDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColumnsOfOneTable)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
