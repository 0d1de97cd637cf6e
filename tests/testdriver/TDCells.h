#pragma once
// Values as the test driver stores them: NULL or the bytes of the kit's representation of the
// column's type (UTF-8 or UTF-16 text, bytes, or the fixed-size record of the type). Cells are
// read into SqlData in parts, and parameter values are turned into cells of a column's type.
#include "TypeSystem/SqlData.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Simba {
namespace TestDriver {

/// One column of a table: its name and SQL type with the type's sizes.
struct ColumnSpec {
    std::string name;
    int16_t sqlType = 0;
    uint32_t length = 0;     // characters of text types, bytes of binary types
    int16_t precision = 0;   // digits of NUMERIC/DECIMAL, fraction digits of TIME/TIMESTAMP
    int16_t scale = 0;

    std::unique_ptr<Support::SqlTypeMetadata> Metadata() const;
};

struct Cell {
    bool isNull = true;
    std::string bytes;

    static Cell Null() { return Cell{}; }
    static Cell Bytes(std::string bytes) { return Cell{false, std::move(bytes)}; }
    static Cell Wide(const std::u16string& text)
    {
        return Bytes(std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)));
    }
    template <typename T>
    static Cell Fixed(const T& value)
    {
        return Bytes(std::string(reinterpret_cast<const char*>(&value), sizeof(T)));
    }
};

using Row = std::vector<Cell>;

/// True for the types whose values are text or bytes of varying length.
bool IsVariableLength(int16_t tdwType);

/// Puts bytes [offset, offset + maxSize) of a value into data (maxSize < 0: to the end); true
/// when more of the value follows. An offset at or past the end gives an empty part.
bool WritePart(Support::SqlData& data, const char* bytes, size_t length, int64_t offset, int64_t maxSize);

/// Reads a stored cell into data, in parts for text and bytes.
bool WriteCell(Support::SqlData& data, const Cell& cell, int64_t offset, int64_t maxSize);

/// The cell a parameter value becomes in a column: the same bytes when the types agree, else the
/// value converted through the column's C type by the kit's converters. Throws the conversion's
/// error (22001, 22003, 22018, 07006, ...) naming the parameter and the column.
Cell CellForColumn(const Support::SqlData& value, const ColumnSpec& column, uint16_t parameterNumber);

} // namespace TestDriver
} // namespace Simba
