#pragma once
// The rows of SQLGetTypeInfo: the service's types as ODBC types, the driver's own 2000-2005
// among them, built once per call without a request to the service. The kit filters the rows
// of one data type itself.
#include "DSI/DSIMetadataSource.h"

#include <cstdint>
#include <vector>

namespace Simba {
namespace Caldrix {

class CXTypeInfoMetadataSource : public DSI::DSIMetadataSource {
public:
    /// Without ODBC 3 behaviour the date and time types carry their ODBC 2 numbers and BIGINT
    /// is left out; the standard timestamp size makes TIMESTAMP 29 wide instead of 35.
    CXTypeInfoMetadataSource(const DSI::MetadataRestrictions& restrictions, bool isOdbc3, bool standardTimestampSize);

    void CloseCursor() override;
    /// "CXMetadataColumnNotFound" (an incident) for a column SQLGetTypeInfo does not have.
    bool GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
    bool Move(DSI::MetadataDirection direction, int64_t offset) override;

    /// A value of -1 in a number column stands for NULL.
    struct TypeRow {
        simba_wstring typeName;
        int16_t dataType;
        int32_t columnSize;
        simba_wstring literalPrefix, literalSuffix, createParams;   // null: none
        int16_t nullable = 1;
        int16_t caseSensitive = 0;
        int16_t searchable = 3;
        int16_t unsignedAttribute = 0;
        int16_t fixedPrecScale = 0;
        int16_t autoUnique = -1;
        int16_t minimumScale = 0;
        int16_t maximumScale = 0;
        int16_t intervalPrecision = -1;
    };

private:
    const TypeRow& Current() const;

    std::vector<TypeRow> m_rows;
    size_t m_next = 0;        // the row the next move makes current
    bool m_onRow = false;
};

} // namespace Caldrix
} // namespace Simba
