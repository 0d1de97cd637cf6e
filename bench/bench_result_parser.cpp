// Throughput of the result-chunk parser on a 16 MB chunk of mixed cells, beside a general JSON
// parser reading the same text into values and a plain scan of the bytes (the limit).

#include "Platform/result/ResultJsonParser.h"

#include <benchmark/benchmark.h>
#include <picojson.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// Eight cells per row, passed to startParsing together with the row count.
constexpr int32_t kColumns = 8;

struct Chunk {
    std::string text;
    uint32_t rows = 0;
};

const Chunk& mixedChunk()
{
    // Built once on first use and shared by all four benchmarks, outside their timing loops. Seed
    // 7 makes the text the same in every run.
    static const Chunk chunk = [] {
        Chunk c;
        std::mt19937 random(7);
        const char* words[] = {"alpha", "beta", "gamma", "a somewhat longer text value with blanks",
                               "caf\\u00e9", "line\\nbreak", "quote \\\"here\\\"", "\\ud83d\\ude00 smile"};
        // Rows are added until the text reaches 16 MiB (16,777,216 bytes), so it ends slightly
        // over. Rows are joined by commas with no enclosing brackets.
        while (c.text.size() < (16u << 20)) {
            if (c.rows > 0)
                c.text += ",";
            c.text += "[";
            for (int32_t col = 0; col < kColumns; ++col) {
                if (col > 0)
                    c.text += ",";
                switch (col) {
                case 0: c.text += "\"" + std::to_string(random() % 100000000) + "\""; break;
                // random() is drawn twice here: once to make one cell in four null, and once for
                // the value.
                case 1: c.text += random() % 4 == 0 ? "null" : "\"" + std::to_string(random()) + ".25\""; break;
                case 2: c.text += "\"" + std::to_string(1700000000 + random() % 100000) + ".123456789\""; break;
                case 3: c.text += std::string("\"") + words[random() % 8] + "\""; break;
                case 4: c.text += "\"" + std::to_string(19000 + random() % 500) + "\""; break;
                case 5: c.text += random() % 2 ? "\"1\"" : "\"0\""; break;
                case 6: c.text += "\"" + std::string(20 + random() % 60, 'x') + "\""; break;
                // Column 7 is always null.
                default: c.text += "null"; break;
                }
            }
            c.text += "]";
            ++c.rows;
        }
        return c;
    }();
    return chunk;
}

void BM_ResultJsonParser2(benchmark::State& state)
{
    const Chunk& chunk = mixedChunk();
    const size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        cx::ResultJsonParser2 parser;
        // The text length is passed as int32_t, which holds a chunk of about 16 MiB.
        parser.startParsing(chunk.rows, kColumns, static_cast<int32_t>(chunk.text.size()));
        // Feeds the text in pieces of the argument's size, and the last piece takes what is left.
        // Example: 16 MiB plus 300 bytes in 1 MiB pieces is 16 full calls and one of 300 bytes.
        for (size_t from = 0; from < chunk.text.size(); from += piece) {
            const size_t n = std::min(piece, chunk.text.size() - from);
            parser.continueParsing(cx::StringView(chunk.text.data() + from, static_cast<uint32_t>(n)));
        }
        parser.endParsing();
        // Moving the cells out of the parser keeps the parse from being optimized away.
        auto cells = parser.moveColumnRef();
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.text.size()));
}
BENCHMARK(BM_ResultJsonParser2)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same parse on a parser whose buffers already exist: the cost of the allocation and first
// touch of a chunk's buffers is the difference to the figure above.
void BM_ResultJsonParser2WithoutAllocation(benchmark::State& state)
{
    const Chunk& chunk = mixedChunk();
    cx::ResultJsonParser2 parser;
    parser.startParsing(chunk.rows, kColumns, static_cast<int32_t>(chunk.text.size()));
    for (auto _ : state) {
        // Each pass parses the whole text in one piece. endParsing runs once, after the timed
        // loop.
        parser.restartParsing();
        parser.continueParsing(cx::StringView(chunk.text.data(), static_cast<uint32_t>(chunk.text.size())));
    }
    parser.endParsing();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.text.size()));
}
BENCHMARK(BM_ResultJsonParser2WithoutAllocation)->Unit(benchmark::kMillisecond);

void BM_Picojson(benchmark::State& state)
{
    // The rows are wrapped in brackets so picojson reads one array. The byte figure uses this
    // text, two bytes longer.
    const std::string text = "[" + mixedChunk().text + "]";
    for (auto _ : state) {
        picojson::value value;
        const std::string error = picojson::parse(value, text);
        if (!error.empty())
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Picojson)->Unit(benchmark::kMillisecond);

void BM_PlainScan(benchmark::State& state)
{
    const std::string& text = mixedChunk().text;
    for (auto _ : state) {
        uint64_t sum = 0;
        // Summing every byte keeps the loop from being dropped. This is the floor the parsers are
        // compared against.
        for (unsigned char b : text)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
