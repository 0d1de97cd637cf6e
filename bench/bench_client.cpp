// The client library's per-file and per-login costs: Base64 of file digests and keys, gzip of
// upload files, the per-upload UUID and the signing of a key-pair login token.
#include "caldrix/client/jwt/Jwt.h"
#include "caldrix/client/platform/Gzip.h"
#include "caldrix/client/platform/Uuid4.h"
#include "caldrix/client/util/Base64.h"

#include <benchmark/benchmark.h>

#include <openssl/rsa.h>

#include <cstdio>
#include <random>

namespace {

using Caldrix::Client::Util::Base64;

Base64::Bytes RandomBytes(size_t n)
{
    std::mt19937 random(42);
    Base64::Bytes bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

void BM_Base64Encode(benchmark::State& state)
{
    const Base64::Bytes bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64::encodeWithPadding(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(32)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State& state)
{
    const std::string text = Base64::encodeWithPadding(RandomBytes(static_cast<size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64::decodeWithPadding(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(44)->Arg(1 << 20);

/// Compresses a file of text-like bytes (a small alphabet, as in CSV data) held in a temporary file.
void BM_GzipFile(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::mt19937 random(7);
    FILE* in = std::tmpfile();
    for (size_t i = 0; i < size; ++i)
        std::fputc("0123456789,;\n abcdef"[random() % 20], in);
    FILE* out = std::tmpfile();
    for (auto _ : state) {
        std::rewind(in);
        std::rewind(out);
        uint64_t compressed = 0;
        benchmark::DoNotOptimize(Caldrix::Client::cx_gzip_file(in, out, &compressed));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    std::fclose(in);
    std::fclose(out);
}
BENCHMARK(BM_GzipFile)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_Uuid4(benchmark::State& state)
{
    char buffer[37];
    for (auto _ : state)
        benchmark::DoNotOptimize(Caldrix::Client::cx_uuid4_generate(buffer));
}
BENCHMARK(BM_Uuid4);

/// One key-pair login's token: new claims, then print, encode and sign with a 2048-bit key.
void BM_SignLoginToken(benchmark::State& state)
{
    namespace Jwt = Caldrix::Client::Jwt;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    std::unique_ptr<Jwt::IJwt> token = Jwt::IJwt::create();
    token->getHeader()->setAlgorithm(Jwt::RS256);
    token->getClaimSet()->addStringClaim("sub", "ACCOUNT.USER");
    int32_t now = 1700000000;
    for (auto _ : state) {
        token->getClaimSet()->addNumberClaim("iat", now);
        token->getClaimSet()->addNumberClaim("exp", ++now + 60);
        benchmark::DoNotOptimize(token->serialize(key));
    }
    EVP_PKEY_free(key);
}
BENCHMARK(BM_SignLoginToken)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
