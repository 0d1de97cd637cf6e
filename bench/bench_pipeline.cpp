// Rows per second from the emulator's chunk server (TLS) through the chunk downloader and the
// result set's cell reads, with 1, 4 and 8 prefetch threads and a 64 MB memory limit; the
// process's peak resident memory is reported beside each run.

#include "Platform/ResultSet.h"
#include "support/Emulator.h"
#include "support/TestSettings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kChunks = 60;
constexpr int kChunkRows = 2000;

cxtest::Emulator& Server()
{
    static cxtest::Emulator emulator;
    return emulator;
}

// A registered result of mixed cells; its reply "data" text, made once.
const std::string& ResultLayout()
{
    static const std::string layout = [] {
        std::string rows = "[";
        for (int i = 0; i < kChunks * kChunkRows; ++i) {
            if (i)
                rows += ',';
            rows += "[\"" + std::to_string(i) + "\",\"" + std::to_string(i * 0.25) +
                    "\",\"text with \\\"quotes\\\" and more text " + std::to_string(i) + "\",null,\"1704067200.123456789\"]";
        }
        rows += "]";
        return R"({"rowtype":[{"type":"fixed"},{"type":"real"},{"type":"text"},{"type":"text"},{"type":"timestamp_ntz"}],)"
               R"("rows":)" + rows + R"(,"inline_rows":0,"chunk_rows":)" + std::to_string(kChunkRows) + "}";
    }();
    return layout;
}

// A session that only hands out the transport settings of the chunk downloads.
class BenchSession : public cx::IResultSetSession {
public:
    explicit BenchSession(cx::ResultSessionSettings settings) : m_settings(std::move(settings)) {}
    cx::ResultSessionSettings getResultSessionSettings() override { return m_settings; }
    void updateCurrentObjects(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void applySessionParameters(const cx::CommonSessionParameters&) override {}
    void reportIncident(const cx::CXIncident&) override {}

private:
    cx::ResultSessionSettings m_settings;
};

long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

void BM_PipelineRows(benchmark::State& state)
{
    picojson::value reply;
    cx::json::parse(Server().control("POST", "results", ResultLayout()), reply);
    picojson::object data = cx::json::get<picojson::object>(cx::json::get(reply, "data"));
    picojson::array parameters;
    const auto add = [&](const char* name, picojson::value value) {
        picojson::object entry;
        entry["name"] = picojson::value(std::string(name));
        entry["value"] = value;
        parameters.emplace_back(entry);
    };
    add("ODBC_USE_NEW_JSON_PARSER2", picojson::value(true));
    add("CLIENT_PREFETCH_THREADS", picojson::value(int64_t(state.range(0))));
    add("CLIENT_MEMORY_LIMIT", picojson::value(int64_t(64)));
    data["parameters"] = picojson::value(parameters);
    const picojson::value dataValue(data);

    cx::ResultSessionSettings settings;
    settings.caBundlePath = Server().caFile();
    settings.httpTimeout = 60;
    settings.networkTimeout = 120;
    settings.hardwareThreads = 16;
    BenchSession session(settings);
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        cx::ResultSet result(cx::SharedJsonValue(picojson::value(dataValue)), &session, 0, false);
        while (result.next()) {
            for (uint32_t c = 0; c < 5; ++c) {
                if (!result.isNull(c))
                    bytes += result.getStringView(c).size();
            }
            ++rows;
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024.0;
}

BENCHMARK(BM_PipelineRows)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    cxtest::ScopedSettings settings; // no driver-wide settings: no log, no telemetry
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
