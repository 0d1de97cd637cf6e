#include "Platform/result/ResultJsonParser.h"

#include "KitCodes.h"
#include "Platform/values/ValueFunctions.h"
#include "Support/ErrorException.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cx {

namespace {

// A bare value split across pieces is written before it is recognised as "null" and taken
// back, and the last row of a chunk has no trailing comma: a few bytes beyond the declared sizes
// keep both within the capacity.
constexpr int64_t kTextSlack = 8;
// String runs are copied in whole blocks of this size, the last one past the run's end: the
// buffer holds one block beyond its capacity.
constexpr int32_t kBlock = 16;

inline bool isBlank(char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
inline bool endsValue(char b) { return b == ',' || b == ']' || isBlank(b); }
inline bool isControl(char b) { return static_cast<unsigned char>(b) < 0x20; }


} // namespace

void ResultJsonParser2::fail(const char* message)
{
    throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR,
                                         Simba::Support::DRIVER_COMPONENT_ID,
                                         "CXResultJsonParser2Failed", {simba_wstring(message)});
}

void ResultJsonParser2::failTextTooLong()
{
    CX_THROW_INCIDENT("CXAssertionFailure", "column chunk longer than expected");
}

void ResultJsonParser2::failWithByte(const char* format, char byte)
{
    // The byte is shown as a signed 8-bit value widened to 32 bits (0x80 shows as ffffff80).
    char message[100];
    std::snprintf(message, sizeof message, format,
                  static_cast<unsigned>(static_cast<int32_t>(static_cast<int8_t>(byte))));
    fail(message);
}

void ResultJsonParser2::startParsing(uint32_t rows, int32_t columns, int32_t uncompressedSize, bool strict)
{
    CX_ASSERT(m_state == IDLE, "Json parser is already used!");
    CX_ASSERT(columns > 0, "Json parser needs at least one column");
    m_state = BETWEEN_ROWS;
    m_strict = strict;
    m_cellStart = 0;
    m_textLength = 0;
    m_currentColumn = 0;
    m_carry.clear();
    m_expectedRows = static_cast<int32_t>(rows);
    m_columnCount = columns;

    // The cells' text is at most the declared size less the brackets and commas of the rows.
    const int64_t structure = static_cast<int64_t>(rows) * (static_cast<int64_t>(columns) + 2);
    const int64_t capacity = std::max<int64_t>(0, static_cast<int64_t>(uncompressedSize) - structure);
    m_textCapacity = static_cast<int32_t>(std::min<int64_t>(capacity + kTextSlack, INT32_MAX));
    m_textBuffer.reset();
    m_textBuffer.reset(new char[static_cast<size_t>(m_textCapacity) + kBlock]);

    // Every row takes at least two bytes, so no well-formed chunk holds more rows than that; a
    // wrong declared row count cannot make the reservation exceed the chunk's own size.
    const uint64_t plausibleRows = static_cast<uint64_t>(std::max(uncompressedSize, 0)) / 2 + 1;
    const size_t reserved = static_cast<size_t>(std::min<uint64_t>(rows, plausibleRows));
    m_cells.clear();
    m_cells.resize(static_cast<size_t>(columns));
    for (ColumnCells& column : m_cells)
        column.reserve(reserved);
}

void ResultJsonParser2::continueParsing(StringView piece)
{
    CX_ASSERT(m_state != IDLE, "Json parser hasn't been initialized!");
    uint32_t used = 0;
    while (!m_carry.empty()) {
        while (m_carry.size() < kLongestEscape && used < piece.size())
            m_carry.push_back(piece[used++]);
        if (m_carry.size() < kLongestEscape)
            return;
        std::string carried;
        carried.swap(m_carry);
        // A run may set bytes aside again; they then lead the rest of the piece.
        continueParsingInternal(carried.data(), static_cast<uint32_t>(carried.size()), false);
    }
    const StringView rest = piece.eraseFrontN(used);
    continueParsingInternal(rest.data(), rest.size(), false);
}

// The current column is always below the column count: only nextColumn moves it on, and it
// refuses a column too many.
inline void ResultJsonParser2::addCell(CellRef cell)
{
    m_cells[static_cast<size_t>(m_currentColumn)].push_back(cell);
}

inline void ResultJsonParser2::addCellStart()
{
    m_cellStart = m_textLength;
    addCell(CellRef{m_textLength, 0});
}

void ResultJsonParser2::nextColumn()
{
    ++m_currentColumn;
    if (m_currentColumn >= m_columnCount)
        fail("Too many columns!");
}

inline void ResultJsonParser2::appendText(const char* data, uint32_t length)
{
    if (static_cast<int64_t>(length) > static_cast<int64_t>(m_textCapacity) - m_textLength)
        failTextTooLong();
    std::memcpy(m_textBuffer.get() + m_textLength, data, length);
    m_textLength += static_cast<int32_t>(length);
}

template <bool Strict>
inline const char* ResultJsonParser2::copyStringRun(const char* p, const char* end)
{
#if defined(__SSE2__)
    // Scan and copy in one pass: each block is stored whole, and the text length moves only
    // over the bytes before the stop; the rest of the block is overwritten later.
    char* const buffer = m_textBuffer.get();
    char* out = buffer + m_textLength;
    char* const lastBlockStart = buffer + m_textCapacity;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    while (end - p >= kBlock && out <= lastBlockStart) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
        if (Strict) // unsigned bytes up to 0x1f: those whose minimum with 0x1f is themselves
            stops = _mm_or_si128(stops, _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes));
        const int mask = _mm_movemask_epi8(stops);
        if (mask != 0) {
            const unsigned stop = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask)));
            m_textLength = static_cast<int32_t>(out + stop - buffer);
            if (m_textLength > m_textCapacity)
                failTextTooLong();
            return p + stop;
        }
        p += kBlock;
        out += kBlock;
    }
    m_textLength = static_cast<int32_t>(out - buffer);
    if (m_textLength > m_textCapacity)
        failTextTooLong();
#endif
    const char* stop = p;
    while (stop < end && *stop != '"' && *stop != '\\' && !(Strict && isControl(*stop)))
        ++stop;
    appendText(p, static_cast<uint32_t>(stop - p));
    return stop;
}

int32_t ResultJsonParser2::readHex4(const char* digits)
{
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = digits[i];
        int32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

uint32_t ResultJsonParser2::appendEscapedUnicode(const char* data, uint32_t length, uint32_t position)
{
    if (length - position < 4)
        return 0;
    int32_t codePoint = readHex4(data + position);
    uint32_t consumed = 4;
    if (codePoint < 0 || (codePoint >= 0xDC00 && codePoint <= 0xDFFF))
        return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
        if (length - position < 10 || data[position + 4] != '\\' || data[position + 5] != 'u')
            return 0;
        const int32_t low = readHex4(data + position + 6);
        if (low < 0xDC00 || low > 0xDFFF)
            return 0;
        codePoint = 0x10000 + ((codePoint - 0xD800) * 0x400) + (low - 0xDC00);
        consumed = 10;
    }
    char utf8[4];
    const int bytes = cx_utf8_encode(static_cast<uint32_t>(codePoint), utf8);
    appendText(utf8, static_cast<uint32_t>(bytes));
    return consumed;
}

void ResultJsonParser2::continueParsingInternal(const char* data, uint32_t length, bool final)
{
    if (m_strict)
        parseRun<true>(data, length, final);
    else
        parseRun<false>(data, length, final);
}

template <bool Strict>
void ResultJsonParser2::parseRun(const char* data, uint32_t length, bool final)
{
    const char* p = data;
    const char* const end = data + length;
    State state = m_state;
    while (p < end) {
        const char b = *p;
        switch (state) {
        case IDLE:
            CX_ASSERT(false, "parser is in inconsistent state");
            break;
        case BETWEEN_ROWS:
            if (b == '[')
                state = COLUMN_START;
            else if (!isBlank(b))
                failWithByte("encountered unexpected character 0x%x between rows", b);
            ++p;
            break;
        case AFTER_ARRAY:
            if (b == ',')
                state = BETWEEN_ROWS;
            else if (!isBlank(b))
                failWithByte("encountered unexpected character 0x%x after array", b);
            ++p;
            break;
        case COLUMN_START:
            if (b == '"') {
                // Most cells are plain strings, each followed by a comma and the next string:
                // take them one after another without leaving this case.
                for (;;) {
                    const int32_t start = m_textLength;
                    p = copyStringRun<Strict>(p + 1, end);
                    if (p == end || *p != '"') {
                        m_cellStart = start;
                        addCell(CellRef{start, 0});
                        state = IN_STRING;
                        break;
                    }
                    addCell(CellRef{start, m_textLength - start});
                    ++p;
                    if (p == end || *p != ',') {
                        state = BETWEEN_COLUMNS;
                        break;
                    }
                    nextColumn();
                    ++p;
                    if (p == end || *p != '"')
                        break;
                }
            } else if (Strict && b != 'n' && !isBlank(b)) {
                failWithByte("encountered unexpected character 0x%x at the start of a column", b);
            } else if (b == ',') {
                addCell(CellRef{0, -1});
                state = BETWEEN_COLUMNS; // the comma is handled there
            } else if (b == ']') {
                addCell(CellRef{0, -1});
                m_currentColumn = 0;
                state = AFTER_ARRAY;
                ++p;
            } else if (isBlank(b)) {
                ++p;
            } else if (b == 'n' && end - p > 4 && std::memcmp(p, "null", 4) == 0 && endsValue(p[4])) {
                // A whole bare null: no text is written for it.
                addCell(CellRef{0, -1});
                p += 4;
                state = BETWEEN_COLUMNS;
            } else if (Strict) {
                fail("a bare value other than null");
            } else {
                addCellStart();
                state = IN_UNQUOTED; // the byte is the value's first
            }
            break;
        case IN_UNQUOTED: {
            const char* stop = p;
            while (stop < end && !isBlank(*stop) && *stop != ',' && *stop != ']')
                ++stop;
            if (stop > p)
                appendText(p, static_cast<uint32_t>(stop - p));
            p = stop;
            if (p < end) {
                CellRef& cell = m_cells[static_cast<size_t>(m_currentColumn)].back();
                const int32_t cellLength = m_textLength - m_cellStart;
                if (cellLength == 4 && std::memcmp(m_textBuffer.get() + m_cellStart, "null", 4) == 0) {
                    cell.length = -1;
                    m_textLength = m_cellStart;
                } else {
                    cell.length = cellLength;
                }
                state = BETWEEN_COLUMNS; // the byte is handled there
            }
            break;
        }
        case IN_STRING: {
            p = copyStringRun<Strict>(p, end);
            if (p == end)
                break;
            if (*p == '"') {
                m_cells[static_cast<size_t>(m_currentColumn)].back().length = m_textLength - m_cellStart;
                state = BETWEEN_COLUMNS;
            } else if (*p == '\\') {
                state = IN_ESCAPE;
            } else {
                failWithByte("encountered control character 0x%x in a string", *p);
            }
            ++p;
            break;
        }
        case IN_ESCAPE: {
            char decoded;
            switch (b) {
            case '"': decoded = '"'; break;
            case '/': decoded = '/'; break;
            case '\\': decoded = '\\'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u': {
                const uint32_t position = static_cast<uint32_t>(p - data);
                if (position + 10 < length || (final && position + 4 < length)) {
                    const uint32_t consumed = appendEscapedUnicode(data, length, position + 1);
                    if (consumed == 0)
                        fail("invalid escaped unicode character");
                    p += 1 + consumed;
                    state = IN_STRING;
                    continue;
                }
                // Wait for the rest of the escape: keep it, with its backslash, for the next run.
                m_carry.assign(1, '\\');
                m_carry.append(p, static_cast<size_t>(end - p));
                m_state = IN_STRING;
                return;
            }
            default:
                failWithByte("encountered unexpected escape character 0x%x", b);
            }
            appendText(&decoded, 1);
            state = IN_STRING;
            ++p;
            break;
        }
        case BETWEEN_COLUMNS:
            if (b == ',') {
                nextColumn();
                state = COLUMN_START;
            } else if (b == ']') {
                m_currentColumn = 0;
                state = AFTER_ARRAY;
            } else if (!isBlank(b)) {
                failWithByte("encountered unexpected character 0x%x between columns", b);
            }
            ++p;
            break;
        }
    }
    m_state = state;
}

void ResultJsonParser2::endParsing()
{
    CX_ASSERT(m_state != IDLE, "Json parser hasn't been initialized!");
    if (!m_carry.empty()) {
        std::string carried;
        carried.swap(m_carry);
        continueParsingInternal(carried.data(), static_cast<uint32_t>(carried.size()), true);
    }
    // Every column must hold one cell per row: a short row would otherwise shift the cells of
    // the later rows into the wrong rows.
    for (const ColumnCells& column : m_cells) {
        if (column.size() != static_cast<size_t>(m_expectedRows))
            fail("Missing rows");
    }
    const bool emptyChunk = m_expectedRows == 0 && m_state == BETWEEN_ROWS && m_carry.empty();
    if (m_state != AFTER_ARRAY && !emptyChunk)
        fail("Chunk is truncated!");
    m_state = IDLE;
}

void ResultJsonParser2::restartParsing()
{
    CX_ASSERT(m_state != IDLE, "Json parser hasn't been initialized!");
    m_state = BETWEEN_ROWS;
    m_cellStart = 0;
    m_textLength = 0;
    m_currentColumn = 0;
    m_carry.clear();
    for (ColumnCells& column : m_cells)
        column.clear();
}

std::vector<ColumnCells> ResultJsonParser2::moveColumnRef()
{
    CX_ASSERT(m_state == IDLE, "Result Json parsing is active!");
    std::vector<ColumnCells> cells;
    cells.swap(m_cells);
    return cells;
}

std::unique_ptr<char[]> ResultJsonParser2::moveColumnData()
{
    CX_ASSERT(m_state == IDLE, "Result Json parsing is active!");
    return std::move(m_textBuffer);
}

} // namespace cx
