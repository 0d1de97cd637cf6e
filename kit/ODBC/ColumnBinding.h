#pragma once
// One bound column of a fetch as the ARD describes it: where row i's value, length and
// indicator go once the bind offset and the row-wise or column-wise stride are applied.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

namespace Simba {
namespace ODBC {

class Descriptor;
struct DescriptorRecord;

struct ColumnBinding {
    uint16_t column = 0;          // zero-based result column
    int16_t cTdwType = 0;         // the kit C code, SQL_C_DEFAULT already resolved
    int64_t capacity = 0;         // bytes one row's buffer holds
    char* data = nullptr;         // row 0, bind offset applied
    SQLLEN dataStride = 0;
    SQLLEN* octetLength = nullptr;
    SQLLEN* indicator = nullptr;
    SQLLEN lengthStride = 0;

    /// The binding of `record` for result column `column`. A C type of fixed size
    /// (`fixedSize` > 0) takes that many bytes a row and ignores the buffer length; text and
    /// binary buffers take the buffer length, which is also their column-wise stride.
    static ColumnBinding Of(const Descriptor& ard, const DescriptorRecord& record, uint16_t column,
                            int16_t cTdwType, int64_t fixedSize);

    void* DataAt(SQLULEN row) const { return data ? data + static_cast<SQLLEN>(row) * dataStride : nullptr; }

    /// Writes a value's length (SQL_NULL_DATA for NULL) into row `row`'s length and indicator
    /// buffers. False when the value is NULL and no indicator buffer is bound (22002).
    bool StoreLength(SQLULEN row, int64_t length) const;
};

} // namespace ODBC
} // namespace Simba
