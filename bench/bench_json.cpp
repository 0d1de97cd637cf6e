// Parse and write throughput of reply-sized JSON, handle hand-offs, and URL patch vs rebuild.
#include "Platform/values/CXURL.h"
#include "Platform/values/Json.h"
#include "Platform/http/RestResponse.h"

#include <benchmark/benchmark.h>

namespace {

std::string ReplyBody(size_t bytes)
{
    // The envelope is left open at the rowset array, and rows are appended until the body reaches
    // `bytes`.
    std::string body = R"({"code":null,"success":true,"data":{"total":1,"rowset":[)";
    const std::string row = R"(["some text value","12345","2021-03-04 05:06:07.089",null,"x",1.5,-7],)";
    while (body.size() < bytes)
        body += row;
    // Each row ends in a comma, and the last one becomes the array's closing bracket, so the loop
    // must have added at least one row. The result exceeds `bytes` by less than one row plus the
    // two closing braces.
    body.back() = ']';
    return body + "}}";
}

void BM_ParseReply(benchmark::State& state)
{
    const std::string body = ReplyBody(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh response each iteration, so buffering the body and reading the envelope are both
        // timed.
        cx::RestResponse response;
        response.writeBody(body.data(), body.size());
        response.readEnvelope();
        benchmark::DoNotOptimize(&*response.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseReply)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_Serialize(benchmark::State& state)
{
    picojson::value doc;
    // The document is parsed once, outside the timing; only serialization is measured.
    cx::json::parse(ReplyBody(static_cast<size_t>(state.range(0))), doc);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = cx::json::serialize(doc);
        // The byte figure counts the serialized text's own size, which can differ from the
        // generated body.
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Serialize)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_HandOffDataHandle(benchmark::State& state)
{
    cx::RestResponse response;
    const std::string body = ReplyBody(1 << 20);
    response.writeBody(body.data(), body.size());
    // The handle is taken once, so the loop times only its copy and its release at the end of each
    // pass.
    const cx::SharedJsonValue& data = response.data();
    for (auto _ : state) {
        cx::SharedJsonValue copy = data; // a count, not a copy of the document
        benchmark::DoNotOptimize(&*copy);
    }
}
BENCHMARK(BM_HandOffDataHandle);

void BM_RetryGuidPatch(benchmark::State& state)
{
    cx::CXURL url = cx::CXURL::parse("https://acct.caldrix.cloud:443/queries/v1/query-request?requestId="
                                     "11111111-1111-4111-8111-111111111111&request_guid="
                                     "22222222-2222-4222-8222-222222222222");
    const std::string guids[] = {"33333333-3333-4333-8333-333333333333", "44444444-4444-4444-8444-444444444444"};
    size_t i = 0;
    for (auto _ : state) {
        // i++ & 1 alternates between the two values. They have equal length, so the URL text keeps
        // its length.
        url.queryParams().set("request_guid", guids[i++ & 1]);
        benchmark::DoNotOptimize(url.toString());
    }
}
BENCHMARK(BM_RetryGuidPatch);

void BM_RetryGuidRebuild(benchmark::State& state)
{
    cx::CXURL url = cx::CXURL::parse("https://acct.caldrix.cloud:443/queries/v1/query-request?requestId="
                                     "11111111-1111-4111-8111-111111111111&request_guid=g");
    // Values of 5 and 12 characters, so the URL text changes length on every set.
    const std::string guids[] = {"short", "longer-value"};
    size_t i = 0;
    for (auto _ : state) {
        url.queryParams().set("request_guid", guids[i++ & 1]);
        benchmark::DoNotOptimize(url.toString());
    }
}
BENCHMARK(BM_RetryGuidRebuild);

} // namespace

BENCHMARK_MAIN();
