#pragma once
// The driver's bulk converter: the kit's converter over one functor, plus the row loop of the
// driver's own segment layout (cells as offset and length into a chunk's text).
#include "Conversion/SqlToCBulkConverter.h"
#include "Conversion/SqlToCFunctor.h"
#include "Platform/result/ResultSet.h"
#include "Support/Exceptions.h"
#include "conversion/CXSqlToCFunctor.h"

#include <string>
#include <type_traits>

namespace Simba {
namespace Caldrix {

template <typename F, typename = void>
struct FunctorKindOf : std::integral_constant<CXFunctorKind, CXFunctorKind::Kit> {};
template <typename F>
struct FunctorKindOf<F, std::void_t<decltype(F::kKind)>> : std::integral_constant<CXFunctorKind, F::kKind> {};

/// What every converter the driver's builder makes tells about itself.
class ICXBulkConverter {
public:
    virtual ~ICXBulkConverter() = default;
    virtual CXFunctorKind GetFunctorKind() const = 0;
};

template <typename F>
class CXSqlToCBulkConverter : public Support::SqlToCBulkConverter<F>, public ICXBulkConverter {
    using Base = Support::SqlToCBulkConverter<F>;

public:
    using Base::Base;
    CXFunctorKind GetFunctorKind() const override { return FunctorKindOf<F>::value; }

protected:
    int32_t ConvertCustom(const void* segment, void* target, int64_t targetLength, int64_t targetStride,
                          int32_t* cells, int64_t cellStride, Support::IBulkConversionListener& listener) override
    {
        const auto& s = *static_cast<const cx::OffsetColumnSegment*>(segment);
        if (s.header.layout != Support::SEGMENT_LAYOUT_CUSTOM_FIRST)
            throw Support::InvalidArgumentException({simba_wstring(u"CXSqlToCBulkConverter::ConvertCustom"),
                                                     simba_wstring(std::to_string(s.header.layout))});
        const int32_t first = listener.CurrentRow();
        const int32_t capacity = targetLength > INT32_MAX ? INT32_MAX : static_cast<int32_t>(targetLength);
        for (uint32_t row = 0; row < s.header.rows; ++row) {
            const cx::CellRef ref = s.cells[row];
            int32_t* cell = Base::CellAt(cells, cellStride, row);
            if (ref.length == -1) {
                *cell = static_cast<int32_t>(Support::CELL_NULL);
            } else if (ref.length < -1) {
                // Never made by the result set: refuse the value rather than read before the text.
                *cell = 0;
                listener.Post(Support::CONV_REFUSED_VALUE);
            } else {
                *cell = capacity;
                this->m_functor(s.text + ref.offset, ref.length, Base::TargetAt(target, targetStride, row), cell,
                                listener);
            }
            ++listener.CurrentRow();
        }
        return listener.CurrentRow() - first;
    }
};

} // namespace Caldrix
} // namespace Simba
