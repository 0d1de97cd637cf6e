// libFuzzer target of the result-chunk parser. The first three bytes choose the column count,
// the declared row count and the piece size; the rest is the chunk text. The text is parsed
// whole and in pieces: both must either fail with an error or give the same cells.

#include "Platform/result/ResultJsonParser.h"
#include "Support/ErrorException.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::vector<std::optional<std::string>>>;

std::optional<Cells> parse(const char* text, size_t size, uint32_t rows, int32_t columns, size_t piece)
{
    cx::ResultJsonParser2 parser;
    try {
        parser.startParsing(rows, columns, static_cast<int32_t>(size));
        for (size_t from = 0; from < size; from += piece) {
            const size_t n = size - from < piece ? size - from : piece;
            parser.continueParsing(cx::StringView(text + from, static_cast<uint32_t>(n)));
        }
        parser.endParsing();
    } catch (const Simba::Support::ErrorException&) {
        return std::nullopt;
    }
    const std::vector<cx::ColumnCells> refs = parser.moveColumnRef();
    const std::unique_ptr<char[]> data = parser.moveColumnData();
    Cells cells;
    for (const cx::ColumnCells& column : refs) {
        cells.emplace_back();
        for (const cx::CellRef& ref : column) {
            if (ref.length < 0)
                cells.back().emplace_back();
            else
                cells.back().emplace_back(std::string(data.get() + ref.offset, ref.length));
        }
    }
    return cells;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1u << 20))
        return 0;
    const int32_t columns = 1 + data[0] % 8;
    const uint32_t rows = data[1] % 32;
    const size_t piece = 1 + data[2] % 16;
    const char* text = reinterpret_cast<const char*>(data + 3);
    const size_t length = size - 3;

    const std::optional<Cells> whole = parse(text, length, rows, columns, length == 0 ? 1 : length);
    const std::optional<Cells> pieces = parse(text, length, rows, columns, piece);
    if (whole.has_value() != pieces.has_value() || (whole && *whole != *pieces))
        __builtin_trap();
    return 0;
}
