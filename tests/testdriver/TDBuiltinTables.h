#pragma once
// The tables every connection has: "types" (one column of each common SQL type: a row of
// typical values, a row of edge values, a row of NULLs), "million" (generated rows of ten
// columns, as many as the query asks) and the small set MULTI returns.
#include "TDResultSet.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Simba {
namespace TestDriver {

constexpr uint64_t kDefaultGeneratedRows = 1000000;
/// The length of the long text in the first row of "types".
constexpr size_t kLongTextLength = 70000;

bool IsBuiltinTable(const std::string& name);

/// The rows of a built-in table; generatedRows sizes "million".
std::shared_ptr<const RowSource> BuiltinSource(const std::string& name, uint64_t generatedRows);

/// One INTEGER column "n" with the rows 1, 2, 3.
std::shared_ptr<const RowSource> MultiSource();

/// "million": id BIGINT (1..N), i1 INTEGER, i2 INTEGER, d1 DOUBLE, d2 DOUBLE, s1, s2, s3
/// VARCHAR(16), ts1 and ts2 TIMESTAMP; every value is computed from the row number.
class GeneratedRows : public RowSource {
public:
    explicit GeneratedRows(uint64_t rows);
    const std::vector<ColumnSpec>& Columns() const override;
    uint64_t RowCount() const override { return m_rows; }
    bool Read(uint64_t row, uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) const override;

private:
    uint64_t m_rows;
};

} // namespace TestDriver
} // namespace Simba
