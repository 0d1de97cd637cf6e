#pragma once
// One bound column of a bulk fetch: owns the column's bulk converter, hands it each segment
// with the application's buffer for the next rows, and turns the converter's 32-bit cells
// into the application's SQLLEN lengths and indicators.
#include "Conversion/ConversionResult.h"
#include "Conversion/SqlToCBulkConverter.h"
#include "ODBC/ColumnBinding.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Simba {
namespace ODBC {

class SqlToCBulkConverterWrapper {
public:
    /// A conversion outcome of one row of the rowset (0-based) other than success.
    struct Posted {
        uint32_t row;
        Support::ConversionResult result;
    };
    /// A value of one row of the rowset that could not be read.
    struct Failed {
        uint32_t row;
        Support::ErrorException error;
    };

    SqlToCBulkConverterWrapper(const ColumnBinding& binding, std::unique_ptr<Support::ISqlToCBulkConverter> converter);

    /// The zero-based result column whose segments this wrapper converts.
    uint16_t GetColumnNumber() const { return m_binding.column; }

    /// A new rowset into these buffers: no row delivered, nothing posted.
    void StartRowset(const ColumnBinding& binding);

    /// Converts every row of the segment into the rows after those already delivered and
    /// returns how many it converted. A segment of no rows is not handed to the converter.
    uint32_t Convert(const void* segment);

    uint32_t GetDeliveredRows() const { return m_delivered; }
    const std::vector<Posted>& GetPosted() const { return m_listener.posted; }
    const std::vector<Failed>& GetFailed() const { return m_listener.failed; }

private:
    class Listener : public Support::IBulkConversionListener {
    public:
        void Post(Support::ConversionResult result) override
        {
            posted.push_back({static_cast<uint32_t>(CurrentRow()), result});
        }
        void PostError(const Support::ErrorException& error) override
        {
            failed.push_back({static_cast<uint32_t>(CurrentRow()), error});
        }
        /// True when row `row` has an error posted from index `from` of the lists on.
        bool HasError(uint32_t row, size_t postedFrom, size_t failedFrom) const;
        std::vector<Posted> posted;
        std::vector<Failed> failed;
    };

    ColumnBinding m_binding;
    std::unique_ptr<Support::ISqlToCBulkConverter> m_converter;
    std::vector<int32_t> m_cells;
    Listener m_listener;
    uint32_t m_delivered = 0;
};

} // namespace ODBC
} // namespace Simba
