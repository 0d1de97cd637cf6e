/*
 * Turns one ARD record into a ColumnBinding and writes a fetched value's length into the row slots
 * that binding names. Of applies the descriptor's bind offset to the data, length and indicator
 * pointers once and picks per-row strides. DataAt and StoreLength then reach row i with a single
 * multiply and add. StoreLength writes either the NULL marker or the length, plus a zero indicator
 * when the indicator has its own buffer.
 */
#include "ODBC/ColumnBinding.h"

#include "ODBC/Descriptor.h"

namespace Simba {
namespace ODBC {

namespace {

template <typename T>
T* Shifted(T* base, SQLLEN offset)
{
    return base ? reinterpret_cast<T*>(reinterpret_cast<char*>(base) + offset) : nullptr;
}

SQLLEN* At(SQLLEN* base, SQLULEN row, SQLLEN stride)
{
    return base ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(base) + static_cast<SQLLEN>(row) * stride) : nullptr;
}

} // namespace

ColumnBinding ColumnBinding::Of(const Descriptor& ard, const DescriptorRecord& record, uint16_t column,
                                int16_t cTdwType, int64_t fixedSize)
{
    // The offset is read once, when the binding is built, so a later change to the pointed-at
    // offset only takes effect on the next Of call.
    const SQLLEN offset = ard.bindOffsetPtr ? *ard.bindOffsetPtr : 0;
    const bool byColumn = ard.bindType == SQL_BIND_BY_COLUMN;
    ColumnBinding b;
    b.column = column;
    b.cTdwType = cTdwType;
    b.capacity = fixedSize > 0 ? fixedSize : static_cast<int64_t>(record.octetLength);
    b.data = Shifted(static_cast<char*>(record.dataPtr), offset);
    // Column-wise, data advance by one row's capacity. Row-wise, bindType holds the size of the
    // application's row structure and is the stride for data and lengths alike. For example, with
    // bindType 40, row 3's data lie 120 bytes past row 0.
    b.dataStride = byColumn ? static_cast<SQLLEN>(b.capacity) : static_cast<SQLLEN>(ard.bindType);
    b.octetLength = Shifted(record.octetLengthPtr, offset);
    b.indicator = Shifted(record.indicatorPtr, offset);
    b.lengthStride = byColumn ? static_cast<SQLLEN>(sizeof(SQLLEN)) : static_cast<SQLLEN>(ard.bindType);
    return b;
}

bool ColumnBinding::StoreLength(SQLULEN row, int64_t length) const
{
    SQLLEN* const ind = At(indicator, row, lengthStride);
    SQLLEN* const len = At(octetLength, row, lengthStride);
    // A NULL needs an indicator buffer; without one the caller gets false and no buffer is
    // touched.
    if (length == SQL_NULL_DATA) {
        if (!ind)
            return false;
        ODBC::StoreLength(ind, SQL_NULL_DATA);
        return true;
    }
    // One buffer for both gets the length; a separate indicator says "not NULL".
    if (ind && ind != len)
        ODBC::StoreLength(ind, 0);
    if (len)
        ODBC::StoreLength(len, static_cast<SQLLEN>(length));
    return true;
}

} // namespace ODBC
} // namespace Simba
