#pragma once
// Bulk conversion of a column segment (many rows of one column) into an application's bound
// buffer and a cell per row, through one functor.

#include "Conversion/ConversionResult.h"
#include "Support/Exceptions.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace Simba {
namespace Support {

/// Every segment starts with its layout code and its row count.
struct SegmentHeader {
    uint32_t layout;
    uint32_t rows;
};

/// Layout 1: values at a fixed stride, lengths at a fixed stride.
struct StridedSegment {
    SegmentHeader header;
    const char* values;
    int32_t valueStride;
    const int32_t* lengths;
    int32_t lengthStride;  // bytes
};

/// Layout 2: one {pointer, length} per row; a length of CELL_NULL is NULL, and
/// CELL_REFUSED_FIRST..CELL_REFUSED_LAST mark values the source could not give.
struct PointerLength {
    const void* data;
    int32_t length;
};
struct PointerLengthSegment {
    SegmentHeader header;
    const PointerLength* values;
};

/// What a functor does with its outcome: the length into the cell, anything but success to
/// the listener.
inline void FinishCell(const ConversionOutcome& out, int32_t* cell, IBulkConversionListener& listener)
{
    *cell = out.length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(out.length);
    if (out.result != CONV_SUCCESS) {
        listener.Post(out.result);
    }
}

class ISqlToCBulkConverter {
public:
    virtual ~ISqlToCBulkConverter() = default;
    /// Converts every row of the segment; target row i is at target + i * targetStride, its
    /// cell at cells + i * cellStride bytes. Returns the rows converted.
    virtual int32_t Convert(const void* segment, void* target, int64_t targetLength, int64_t targetStride,
                            int32_t* cells, int64_t cellStride, IBulkConversionListener& listener) = 0;
};

template <typename F>
class SqlToCBulkConverter : public ISqlToCBulkConverter {
public:
    explicit SqlToCBulkConverter(F functor) : m_functor(std::move(functor)) {}

    int32_t Convert(const void* segment, void* target, int64_t targetLength, int64_t targetStride, int32_t* cells,
                    int64_t cellStride, IBulkConversionListener& listener) override
    {
        const auto* header = static_cast<const SegmentHeader*>(segment);
        if (header->layout == SEGMENT_LAYOUT_STRIDED) {
            return ConvertStridedRows(*static_cast<const StridedSegment*>(segment), target, targetLength,
                                      targetStride, cells, cellStride, listener);
        }
        if (header->layout == SEGMENT_LAYOUT_POINTER_LENGTH) {
            return ConvertPointerLengthRows(*static_cast<const PointerLengthSegment*>(segment), target, targetLength,
                                            targetStride, cells, cellStride, listener);
        }
        if (header->layout >= SEGMENT_LAYOUT_CUSTOM_FIRST) {
            return ConvertCustom(segment, target, targetLength, targetStride, cells, cellStride, listener);
        }
        throw InvalidArgumentException({simba_wstring(u"SqlToCBulkConverter::Convert"),
                                        simba_wstring(std::to_string(header->layout))});
    }

protected:
    /// Driver-defined layouts (>= 0x8000) are the driver's own subclass's to walk.
    virtual int32_t ConvertCustom(const void*, void*, int64_t, int64_t, int32_t*, int64_t, IBulkConversionListener&)
    {
        throw InvalidOperationException({simba_wstring(u"SqlToCBulkConverter::ConvertCustom")});
    }

    /// One row: the cell gets the capacity, then the functor's length (or a marker).
    void ConvertRow(const void* data, int32_t length, void* target, int64_t targetLength, int32_t* cell,
                    IBulkConversionListener& listener)
    {
        const auto marker = static_cast<uint32_t>(length);
        if (marker == CELL_NULL) {
            *cell = static_cast<int32_t>(CELL_NULL);
        } else if (marker >= CELL_REFUSED_FIRST && marker <= CELL_REFUSED_LAST) {
            *cell = length;
            listener.Post(CONV_REFUSED_VALUE);
        } else {
            *cell = targetLength > INT32_MAX ? INT32_MAX : static_cast<int32_t>(targetLength);
            m_functor(data, length, target, cell, listener);
        }
        ++listener.CurrentRow();
    }

    static int32_t* CellAt(int32_t* cells, int64_t cellStride, uint32_t row)
    {
        return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(cells) + row * cellStride);
    }
    static void* TargetAt(void* target, int64_t stride, uint32_t row)
    {
        return target == nullptr ? nullptr : static_cast<char*>(target) + row * stride;
    }

    F m_functor;

private:
    int32_t ConvertStridedRows(const StridedSegment& s, void* target, int64_t targetLength, int64_t targetStride,
                               int32_t* cells, int64_t cellStride, IBulkConversionListener& listener)
    {
        for (uint32_t row = 0; row < s.header.rows; ++row) {
            int32_t length;
            std::memcpy(&length, reinterpret_cast<const char*>(s.lengths) + int64_t(row) * s.lengthStride,
                        sizeof(length));
            ConvertRow(s.values + int64_t(row) * s.valueStride, length, TargetAt(target, targetStride, row),
                       targetLength, CellAt(cells, cellStride, row), listener);
        }
        return static_cast<int32_t>(s.header.rows);
    }

    int32_t ConvertPointerLengthRows(const PointerLengthSegment& s, void* target, int64_t targetLength,
                                     int64_t targetStride, int32_t* cells, int64_t cellStride,
                                     IBulkConversionListener& listener)
    {
        for (uint32_t row = 0; row < s.header.rows; ++row) {
            ConvertRow(s.values[row].data, s.values[row].length, TargetAt(target, targetStride, row), targetLength,
                       CellAt(cells, cellStride, row), listener);
        }
        return static_cast<int32_t>(s.header.rows);
    }
};

} // namespace Support
} // namespace Simba
