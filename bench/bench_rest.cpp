// Round trips of small JSON POSTs through the REST layer against the service emulator (TLS), side by
// side with a bare libcurl loop sending the same requests (the same header lines, user agent and
// accepted encodings: the echo endpoint sends them back) on one reused easy handle; and the
// REST layer from 8 threads against one endpoint (handle-pool contention). The ratio of the two
// single-thread latencies and of their client CPU times are printed at the end.

#include "Platform/http/RestRequest.h"
#include "Platform/values/UserAgent.h"
#include "support/Emulator.h"
#include "support/TestSettings.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

cxtest::Emulator& Server()
{
    static cxtest::Emulator emulator;
    return emulator;
}

picojson::object SmallBody()
{
    picojson::object body;
    body["sqlText"] = picojson::value(std::string("select 1"));
    body["sequenceId"] = picojson::value(int64_t(1));
    return body;
}

void BM_RestLayerPost(benchmark::State& state)
{
    const cx::CXURL url = cx::CXURL::parse(Server().url("/echo?requestId=r"));
    const picojson::object body = SmallBody();
    const cx::HeaderLines lines{"Accept: application/json"};
    for (auto _ : state) {
        cx::RestResponse response;
        // The shared test PKI names no OCSP responder; bench_ocsp measures the check.
        cx::RestRequest::postJson(url, body, response, Server().caFile(), &lines, 30, 300,
                                  cx::RequestFlags::ocsp_insecure);
        benchmark::DoNotOptimize(response.serviceCode());
    }
    state.SetItemsProcessed(state.iterations());
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

void BM_BareCurlPost(benchmark::State& state)
{
    const std::string url = Server().url("/echo?requestId=r");
    const std::string text = cx::json::serialize(picojson::value(SmallBody()));
    const std::string agent = cx::userAgent();
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Accept: application/json");
        headers = curl_slist_append(headers, "Date: Tue, 15 Nov 1994 08:12:31 GMT");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CAINFO, Server().caFile().c_str());
        curl_easy_perform(curl);
        curl_slist_free_all(headers);
        curl_easy_reset(curl);
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RestLayerPost)->UseRealTime();
BENCHMARK(BM_BareCurlPost)->UseRealTime();
BENCHMARK(BM_RestLayerPost)->Threads(8)->UseRealTime();

/// The console output, plus the mean wall and client CPU time per request of every single-thread
/// run by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.threads == 1 && run.iterations > 0) {
                nanosPerRequest[run.benchmark_name()] = run.GetAdjustedRealTime();
                cpuNanosPerRequest[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanosPerRequest;
    std::map<std::string, double> cpuNanosPerRequest;
};

void PrintRatio(const std::map<std::string, double>& figures, const char* what, const char* target)
{
    const auto rest = figures.find("BM_RestLayerPost/real_time");
    const auto bare = figures.find("BM_BareCurlPost/real_time");
    if (rest != figures.end() && bare != figures.end() && bare->second > 0)
        std::printf("REST layer / bare libcurl %s ratio: %.3f (target <= %s)\n", what, rest->second / bare->second,
                    target);
}

} // namespace

int main(int argc, char** argv)
{
    cxtest::ScopedSettings settings;   // no driver-wide settings: no log, no telemetry
    cx::CurlDescPool::getInstance();
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter.nanosPerRequest, "latency", "1.10");
    PrintRatio(reporter.cpuNanosPerRequest, "client CPU", "1.20");
    benchmark::Shutdown();
    return 0;
}
