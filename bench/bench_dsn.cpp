// Reading a DSN's odbc.ini entry with many keys (what SQLConnect and SQLDriverConnect with DSN=
// do before connecting): the entry read in one pass and checked against the installer
// library's key list, beside the installer asked key by key, whose time grows with the square
// of the keys (so it runs one iteration per size).
#include "ODBC/DsnEntry.h"

#include <benchmark/benchmark.h>
#include <odbcinst.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/// A user odbc.ini with one DSN of `keys` keys, in a folder of its own.
const std::string& IniWithKeys(int keys)
{
    static std::string folder;
    static int written = -1;
    if (folder.empty()) {
        char pattern[] = "/tmp/cxbench.XXXXXX";
        folder = mkdtemp(pattern);
        setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
        setenv("ODBCSYSINI", folder.c_str(), 1);
    }
    if (written != keys) {
        std::ofstream out(folder + "/odbc.ini");
        out << "[many]\nDriver=x\n";
        for (int i = 0; i < keys; ++i)
            out << "Key" << i << " = value " << i << "\n";
        written = keys;
    }
    return folder;
}

void BM_DsnEntryInOnePass(benchmark::State& state)
{
    IniWithKeys(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Simba::ODBC::ReadDsnEntry("many").size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InstallerKeyByKey(benchmark::State& state)
{
    IniWithKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<char> keys(1 << 20, '\0');
        const int length = SQLGetPrivateProfileString("many", nullptr, "", keys.data(), int(keys.size()), "odbc.ini");
        size_t values = 0;
        for (size_t pos = 0; length > 0 && pos < size_t(length) && keys[pos];) {
            const std::string key(keys.data() + pos);
            pos += key.size() + 1;
            char value[1024];
            values += SQLGetPrivateProfileString("many", key.c_str(), "", value, sizeof value, "odbc.ini") > 0;
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_DsnEntryInOnePass)->Arg(100)->Arg(2000)->Arg(9000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallerKeyByKey)->Arg(100)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
