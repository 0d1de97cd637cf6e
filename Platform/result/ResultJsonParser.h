#pragma once
// Streaming parser of result chunks: the rows of a JSON array without its brackets, each row an
// array of strings or bare nulls. It builds no JSON values; it writes every cell's unescaped
// bytes into one text buffer and keeps, per column, one {offset, length} reference per row
// (length -1 for NULL). The text may arrive in pieces of any size.
// Strict parsing takes only what a JSON reader reads as the same rows (every cell a JSON string
// or null, no control character inside a string) and fails on anything else, so that a caller
// can hand such a text to a full JSON reader instead.

#include "Platform/values/StringView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

struct CellRef {
    int32_t offset;
    int32_t length; ///< bytes of text, or -1 for NULL
};

using ColumnCells = std::vector<CellRef>;

class ResultJsonParser2 {
public:
    enum State : uint8_t {
        IDLE = 0,
        BETWEEN_ROWS = 1,
        AFTER_ARRAY = 2,
        COLUMN_START = 3,
        IN_UNQUOTED = 4,
        IN_STRING = 5,
        IN_ESCAPE = 6,
        BETWEEN_COLUMNS = 7,
    };

    /// The longest escape that must be seen whole: a high and a low surrogate escape.
    static constexpr uint32_t kLongestEscape = 12;

    ResultJsonParser2() = default;
    ~ResultJsonParser2() = default;
    ResultJsonParser2(const ResultJsonParser2&) = delete;
    ResultJsonParser2& operator=(const ResultJsonParser2&) = delete;

    void startParsing(uint32_t rows, int32_t columns, int32_t uncompressedSize, bool strict = false);
    void continueParsing(StringView piece);
    void endParsing();
    void restartParsing();

    std::vector<ColumnCells> moveColumnRef();
    std::unique_ptr<char[]> moveColumnData();

    State state() const { return m_state; }

private:
    void continueParsingInternal(const char* data, uint32_t length, bool final);
    template <bool Strict>
    void parseRun(const char* data, uint32_t length, bool final);
    void addCell(CellRef cell);
    void addCellStart();
    void nextColumn();
    void appendText(const char* data, uint32_t length);
    /// Copies the string bytes before the first double quote or backslash (strict: or control
    /// character) of [p, end) into the text; returns where it stopped.
    template <bool Strict>
    const char* copyStringRun(const char* p, const char* end);
    /// Decodes the escape whose hex digits start at data[position]; returns the bytes consumed
    /// from there (4, or 10 with a low surrogate), 0 when the escape is invalid.
    uint32_t appendEscapedUnicode(const char* data, uint32_t length, uint32_t position);
    static int32_t readHex4(const char* digits);
    [[noreturn]] static void fail(const char* message);
    [[noreturn]] __attribute__((noinline, cold)) static void failTextTooLong();
    [[noreturn]] static void failWithByte(const char* format, char byte);

    State m_state = IDLE;
    bool m_strict = false;
    int32_t m_currentColumn = 0;
    int32_t m_cellStart = 0;
    int32_t m_textLength = 0;
    std::string m_carry;
    std::unique_ptr<char[]> m_textBuffer;
    int32_t m_textCapacity = 0;
    std::vector<ColumnCells> m_cells;
    int32_t m_expectedRows = 0;
    int32_t m_columnCount = 0;
};

} // namespace cx
