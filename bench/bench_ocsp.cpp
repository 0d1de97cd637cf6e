// The cost of the revocation check of one peer chain (leaf, intermediate, root) against the
// emulator's OCSP responder on loopback:
//  - warm: the answers are in the cache file (read, parse, look up, verify; no network);
//  - cold: no cache file (two responder requests, verification, the file written);
//  - cold through the cache server (its document downloaded and merged first);
// a merge of a 1,000-member cache document; and new TLS connections through the REST layer's
// handle with the check off and on (warm), which is what a check adds to a handshake.

#include "Platform/http/CurlDesc.h"
#include "ocsp/ResponseCache.h"
#include "ocsp/HttpFetch.h"
#include "support/OcspPeer.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

/// One responder and one private cache folder for the whole run.
struct Bench {
    Bench() : peer("server")
    {
        environment.set("XDG_CACHE_HOME", cacheHome.path());
        initCertOCSP();
    }
    std::string cacheFile() const { return cacheHome.path() + "/caldrix/ocsp_response_cache.json"; }

    cxtest::ScopedOcspEnvironment environment;
    cxtest::TempDir cacheHome;
    cxtest::ScopedSettings settings;   // no driver-wide settings: no log, no telemetry
    cxtest::OcspPeer peer;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

void UseCacheServer(bool on)
{
    if (on)
        setenv("CX_OCSP_RESPONSE_CACHE_SERVER_URL", Shared().peer.cacheDocumentUrl().c_str(), 1);
    else
        unsetenv("CX_OCSP_RESPONSE_CACHE_SERVER_URL");
    initCertOCSP();
}

void BM_CheckWarmCache(benchmark::State& state)
{
    Bench& bench = Shared();
    UseCacheServer(false);
    if (bench.peer.check(false) != 0)
        state.SkipWithError("the first check failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.peer.check(false));
}

void BM_CheckColdCache(benchmark::State& state)
{
    Bench& bench = Shared();
    UseCacheServer(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(bench.cacheFile().c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.peer.check(false));
    }
    UseCacheServer(false);
}

void BM_MergeCacheDocument(benchmark::State& state)
{
    Bench& bench = Shared();
    bench.peer.responder(R"({"cache_extra": )" + std::to_string(state.range(0) - 5) + "}");
    cx::ocsp::HttpRequest request;
    request.url = bench.peer.cacheDocumentUrl();
    request.maxReplyBytes = 64 * 1024 * 1024;
    const std::string document = cx::ocsp::fetch(request).body;
    bench.peer.responder(R"({"cache_extra": 0})");
    cx::ocsp::TransferLines lines;
    for (auto _ : state) {
        cx::ocsp::ResponseCache cache;
        cache.ensure();
        cache.merge(document, lines);
        benchmark::DoNotOptimize(cache.size());
    }
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

/// One request on a new handle (so a new TLS connection), with the check off or on.
void BM_NewConnection(benchmark::State& state)
{
    Bench& bench = Shared();
    UseCacheServer(false);
    const cx::CXURL url = cx::CXURL::parse(bench.peer.emulator.url("/echo"));
    for (auto _ : state) {
        cx::CurlDesc handle(nullptr);
        handle.prepare(url, cx::CurlDesc::get, 10, true);
        handle.setOcspSwitches({state.range(0) != 0, false});
        curl_easy_setopt(handle.curl(), CURLOPT_CAINFO, bench.peer.emulator.caFile().c_str());
        curl_easy_setopt(handle.curl(), CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(handle.curl(), CURLOPT_NOPROGRESS, 1L);
        if (curl_easy_perform(handle.curl()) != CURLE_OK)
            state.SkipWithError("the request failed");
    }
}

BENCHMARK(BM_CheckWarmCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckColdCache)->Arg(0)->Arg(1)->ArgName("cacheServer")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MergeCacheDocument)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewConnection)->Arg(0)->Arg(1)->ArgName("check")->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
