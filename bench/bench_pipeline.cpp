// Rows per second from the emulator's chunk server (TLS) through the chunk downloader and the
// result set's cell reads, with 1, 4 and 8 prefetch threads and a 64 MB memory limit; beside
// each run the process's peak resident memory and the peak that the reading added.

#include "Platform/result/ResultSet.h"
#include "support/Emulator.h"
#include "support/TestSettings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

cxtest::Emulator& Server()
{
    static cxtest::Emulator emulator;
    return emulator;
}

struct Shape {
    int chunks;
    int chunkRows;
    size_t textBytes; ///< length of the long text cell
};

// Many small chunks for the row rate; few large ones (96 MB in all) for the memory limit.
constexpr Shape kRowRate{60, 2000, 20};
constexpr Shape kLargeChunks{16, 4000, 1500};

// The layout that registers a result of mixed cells at the emulator.
std::string ResultLayout(const Shape& shape)
{
    const std::string filler(shape.textBytes, 'x');
    std::string rows = "[";
    for (int i = 0; i < shape.chunks * shape.chunkRows; ++i) {
        if (i)
            rows += ',';
        rows += "[\"" + std::to_string(i) + "\",\"" + std::to_string(i * 0.25) + "\",\"text with \\\"quotes\\\" " +
                filler + std::to_string(i) + "\",null,\"1704067200.123456789\"]";
    }
    rows += "]";
    return R"({"rowtype":[{"type":"fixed"},{"type":"real"},{"type":"text"},{"type":"text"},{"type":"timestamp_ntz"}],)"
           R"("rows":)" + rows + R"(,"inline_rows":0,"chunk_rows":)" + std::to_string(shape.chunkRows) + "}";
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

// Resets the process's peak resident size to its current size, so that a run's peak is its own.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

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

// The reply "data" of a registered result, asking for the streaming parser with the given
// prefetch threads and a 64 MB memory limit.
picojson::value RegisteredReply(const Shape& shape, int64_t threads)
{
    picojson::value reply;
    cx::json::parse(Server().control("POST", "results", ResultLayout(shape)), reply);
    picojson::object data = cx::json::get<picojson::object>(cx::json::get(reply, "data"));
    picojson::array parameters;
    const auto add = [&](const char* name, picojson::value value) {
        picojson::object entry;
        entry["name"] = picojson::value(std::string(name));
        entry["value"] = value;
        parameters.emplace_back(entry);
    };
    add("ODBC_USE_NEW_JSON_PARSER2", picojson::value(true));
    add("CLIENT_PREFETCH_THREADS", picojson::value(threads));
    add("CLIENT_MEMORY_LIMIT", picojson::value(int64_t(64)));
    data["parameters"] = picojson::value(parameters);
    return picojson::value(data);
}

void ReadResults(benchmark::State& state, const Shape& shape)
{
    const picojson::value dataValue = RegisteredReply(shape, state.range(0));
    cx::ResultSessionSettings settings;
    settings.caBundlePath = Server().caFile();
    settings.httpTimeout = 60;
    settings.networkTimeout = 120;
    settings.hardwareThreads = 16;
    settings.ocspMode = cx::INSECURE;   // the revocation check has a benchmark of its own (bench_ocsp)
    BenchSession session(settings);
    int64_t rows = 0;
    size_t bytes = 0;
    ResetPeakResident();
    const long base = PeakResidentKiB();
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
    state.counters["result_MiB"] = static_cast<double>(bytes) / (1 << 20) / static_cast<double>(state.iterations());
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024.0;
    // What the reading added above the process's size before it: the chunks held at once.
    state.counters["read_peak_MiB"] = static_cast<double>(PeakResidentKiB() - base) / 1024.0;
}

void BM_PipelineRows(benchmark::State& state)
{
    ReadResults(state, kRowRate);
}
BENCHMARK(BM_PipelineRows)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipelineLargeChunks(benchmark::State& state)
{
    ReadResults(state, kLargeChunks);
}
BENCHMARK(BM_PipelineLargeChunks)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    cxtest::ScopedSettings settings; // no driver-wide settings: no log, no telemetry
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
