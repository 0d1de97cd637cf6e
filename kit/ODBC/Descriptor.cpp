/*
 * Keeps a descriptor record's type fields in step and stores a descriptor's records and header
 * fields. SetConciseType, SetVerboseType and SetDatetimeIntervalCode each work out the other type
 * fields from the one given. They then reset length, precision and scale through
 * ApplyTypeDefaults. Descriptor holds its records in a vector whose size is SQL_DESC_COUNT; Record
 * and SetCount grow it, and Unbind and SetCount shrink it. Header fields are read and written by
 * SQL_DESC_* identifier, and CheckConsistency validates one record before it is bound.
 */
#include "ODBC/Descriptor.h"

#include "Support/ErrorException.h"
#include "TypeSystem/TypeCodes.h"

namespace Simba {
namespace ODBC {

namespace {

// Upper bound for NUMERIC and DECIMAL precision: ApplyTypeDefaults gives it as their default, and
// CheckConsistency enforces it as the limit.
constexpr SQLSMALLINT kMaxNumericPrecision = 38;

// True for every code from SQL_CODE_YEAR through SQL_CODE_MINUTE_TO_SECOND, so it depends on the
// interval codes being numbered contiguously.
bool IsIntervalCode(SQLSMALLINT code)
{
    return code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND;
}

bool IsDatetimeCode(SQLSMALLINT code)
{
    return code >= SQL_CODE_DATE && code <= SQL_CODE_TIMESTAMP;
}

// Picks the interval codes whose last field is seconds; these get a default precision of 6 instead
// of 0.
bool IntervalHasSeconds(SQLSMALLINT code)
{
    return code == SQL_CODE_SECOND || code == SQL_CODE_DAY_TO_SECOND || code == SQL_CODE_HOUR_TO_SECOND ||
           code == SQL_CODE_MINUTE_TO_SECOND;
}

/// The defaults a type gives its record's length, precision and scale.
void ApplyTypeDefaults(DescriptorRecord& record)
{
    // Only the fields named in a case are touched. Types not listed, such as integers, binary or
    // GUID, change nothing, and unlisted fields keep their earlier values.
    switch (record.conciseType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        record.length = 1;
        record.precision = 0;
        break;
    case SQL_DECIMAL:
    case SQL_NUMERIC:   // also SQL_C_NUMERIC
        record.precision = kMaxNumericPrecision;
        record.scale = 0;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE: record.precision = 53; break;
    case SQL_REAL: record.precision = 24; break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: record.precision = 0; break;
    case SQL_TYPE_TIMESTAMP: record.precision = 6; break;
    default:
        // Interval concise types land here and are recognised by the verbose type, so record.type
        // and datetimeIntervalCode must already be set. Example: SQL_INTERVAL_HOUR_TO_SECOND gets
        // datetime interval precision 2 and precision 6.
        if (record.type == SQL_INTERVAL) {
            record.datetimeIntervalPrecision = 2;
            record.precision = IntervalHasSeconds(record.datetimeIntervalCode) ? 6 : 0;
        }
        break;
    }
}

// Raises the inconsistent-descriptor diagnostic; CheckConsistency calls it for every failed test.
[[noreturn]] void Inconsistent()
{
    throw Support::ErrorException(Support::DIAG_INCONSISTENT_DESCRIPTOR, Support::KIT_COMPONENT_ID,
                                  u"InconsistentDescriptor");
}

} // namespace

// Converts ODBC 2 datetime numbers, then works out the verbose type and code from the concise
// type. Last come the type defaults, which overwrite any length, precision or scale set earlier.
// The arithmetic depends on each pair of ranges being in the same order: SQL_TIME becomes
// SQL_TYPE_TIME, which then yields SQL_DATETIME with SQL_CODE_TIME.
void SetConciseType(DescriptorRecord& record, SQLSMALLINT conciseType)
{
    // The ODBC 2 datetime numbers are kept in their ODBC 3 form.
    if (conciseType == SQL_DATE || conciseType == SQL_TIME || conciseType == SQL_TIMESTAMP)
        conciseType = static_cast<SQLSMALLINT>(conciseType - SQL_DATE + SQL_TYPE_DATE);
    record.conciseType = conciseType;
    if (conciseType >= SQL_TYPE_DATE && conciseType <= SQL_TYPE_TIMESTAMP) {
        record.type = SQL_DATETIME;
        record.datetimeIntervalCode = static_cast<SQLSMALLINT>(conciseType - SQL_TYPE_DATE + SQL_CODE_DATE);
    } else if (conciseType >= SQL_INTERVAL_YEAR && conciseType <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        // Example: SQL_INTERVAL_DAY_TO_SECOND gives verbose type SQL_INTERVAL with code
        // SQL_CODE_DAY_TO_SECOND.
        record.type = SQL_INTERVAL;
        record.datetimeIntervalCode = static_cast<SQLSMALLINT>(conciseType - SQL_INTERVAL_YEAR + SQL_CODE_YEAR);
    } else {
        // Any other type is its own verbose type and has no code, which clears a code left over
        // from an earlier datetime or interval type.
        record.type = conciseType;
        record.datetimeIntervalCode = 0;
    }
    ApplyTypeDefaults(record);
}

// For SQL_DATETIME or SQL_INTERVAL the record keeps its current code and the concise type is
// rebuilt from it. If that code does not belong to the new family, the concise type stays equal to
// the verbose type and no defaults are applied. CheckConsistency later rejects such a record.
void SetVerboseType(DescriptorRecord& record, SQLSMALLINT type)
{
    if (type != SQL_DATETIME && type != SQL_INTERVAL) {
        SetConciseType(record, type);
        return;
    }
    record.type = type;
    record.conciseType = type;   // completed by the datetime/interval code
    SetDatetimeIntervalCode(record, record.datetimeIntervalCode);
}

// The code is stored whatever its value. The concise type and defaults change only when the code
// lies in the range of the record's verbose type; otherwise the concise type is left as it was.
// Callers must therefore set the verbose type first.
void SetDatetimeIntervalCode(DescriptorRecord& record, SQLSMALLINT code)
{
    record.datetimeIntervalCode = code;
    if (record.type == SQL_DATETIME && IsDatetimeCode(code)) {
        record.conciseType = static_cast<SQLSMALLINT>(SQL_TYPE_DATE + code - SQL_CODE_DATE);
        ApplyTypeDefaults(record);
    } else if (record.type == SQL_INTERVAL && IsIntervalCode(code)) {
        record.conciseType = static_cast<SQLSMALLINT>(SQL_INTERVAL_YEAR + code - SQL_CODE_YEAR);
        ApplyTypeDefaults(record);
    }
}

// Gives the byte size used as the column-wise stride of fixed-size buffers. Signed and unsigned
// variants of a width share a size, the ODBC 2 and 3 datetime C types share their struct, and all
// interval C types use one struct. A result of 0 means the type has no fixed size here.
SQLLEN FixedCTypeSize(SQLSMALLINT cType)
{
    switch (cType) {
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_TINYINT: return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT: return 2;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE: return 8;
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID: return sizeof(SQLGUID);
    default:
        if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
            return sizeof(SQL_INTERVAL_STRUCT);
        return 0;
    }
}

// Grows the vector with default records so that `number` exists, which raises SQL_DESC_COUNT.
// Record n is stored at index n - 1, so `number` must be at least 1; the API's RequireDataRecord
// enforces this.
DescriptorRecord& Descriptor::Record(SQLSMALLINT number)
{
    if (number > Count())
        m_records.resize(static_cast<size_t>(number));
    return m_records[static_cast<size_t>(number) - 1];
}

// Unlike Record, never grows the descriptor: 0, negative numbers and numbers above Count() give
// null.
const DescriptorRecord* Descriptor::Find(SQLSMALLINT number) const
{
    return number >= 1 && number <= Count() ? &m_records[static_cast<size_t>(number) - 1] : nullptr;
}

void Descriptor::SetCount(SQLSMALLINT count)
{
    // A negative count is treated as 0, which clears every record.
    m_records.resize(count < 0 ? 0 : static_cast<size_t>(count));
}

// Out-of-range numbers are ignored. The record is reset to defaults, then trailing records are
// dropped while unbound, so Count() falls to the highest bound record. Example: with 3 records
// where only record 1 is bound, unbinding record 3 removes records 3 and 2 and leaves a count of
// 1.
void Descriptor::Unbind(SQLSMALLINT number)
{
    if (number < 1 || number > Count())
        return;
    m_records[static_cast<size_t>(number) - 1] = DescriptorRecord{};
    while (!m_records.empty() && !m_records.back().IsBound())
        m_records.pop_back();
}

// These are exactly the identifiers HeaderField accepts. The API uses this test to send a field id
// to header or record handling before it looks at the record number.
bool Descriptor::IsHeaderField(SQLSMALLINT field)
{
    switch (field) {
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_ROWS_PROCESSED_PTR:
    case SQL_DESC_COUNT:
    case SQL_DESC_ALLOC_TYPE: return true;
    default: return false;
    }
}

// Pointers are returned as their integer value; any identifier not listed raises the invalid-field
// diagnostic.
SQLULEN Descriptor::HeaderField(SQLSMALLINT field) const
{
    switch (field) {
    case SQL_DESC_ARRAY_SIZE: return arraySize;
    case SQL_DESC_ARRAY_STATUS_PTR: return reinterpret_cast<uintptr_t>(arrayStatusPtr);
    case SQL_DESC_BIND_OFFSET_PTR: return reinterpret_cast<uintptr_t>(bindOffsetPtr);
    case SQL_DESC_BIND_TYPE: return bindType;
    case SQL_DESC_ROWS_PROCESSED_PTR: return reinterpret_cast<uintptr_t>(rowsProcessedPtr);
    case SQL_DESC_COUNT: return static_cast<SQLULEN>(Count());
    case SQL_DESC_ALLOC_TYPE: return static_cast<SQLULEN>(allocType);
    default:
        throw Support::ErrorException(Support::DIAG_INVALID_DESC_FIELD_ID, Support::KIT_COMPONENT_ID,
                                      u"InvalidDescFieldId", {simba_wstring(std::to_string(field))});
    }
}

void Descriptor::SetHeaderField(SQLSMALLINT field, SQLULEN value)
{
    switch (field) {
    case SQL_DESC_ARRAY_SIZE:
        // Zero is rejected and the array size is left unchanged.
        if (value == 0)
            throw Support::ErrorException(Support::DIAG_INVALID_ATTR_VALUE, Support::KIT_COMPONENT_ID,
                                          u"InvalidAttrValue");
        arraySize = value;
        return;
    case SQL_DESC_ARRAY_STATUS_PTR: arrayStatusPtr = reinterpret_cast<SQLUSMALLINT*>(value); return;
    case SQL_DESC_BIND_OFFSET_PTR: bindOffsetPtr = reinterpret_cast<SQLLEN*>(value); return;
    case SQL_DESC_BIND_TYPE: bindType = value; return;
    case SQL_DESC_ROWS_PROCESSED_PTR: rowsProcessedPtr = reinterpret_cast<SQLULEN*>(value); return;
    case SQL_DESC_COUNT:
        // The value is read as a SQLSMALLINT, so only its low 16 bits count: 65535 becomes -1 and
        // is rejected. A non-negative value resizes the records through SetCount.
        if (static_cast<SQLLEN>(static_cast<SQLSMALLINT>(value)) < 0)
            throw Support::ErrorException(Support::DIAG_INVALID_DESC_INDEX, Support::KIT_COMPONENT_ID,
                                          u"InvalidDescIndex", {simba_wstring(std::to_string(static_cast<SQLSMALLINT>(value)))});
        SetCount(static_cast<SQLSMALLINT>(value));
        return;
    default:
        throw Support::ErrorException(Support::DIAG_INVALID_DESC_FIELD_ID, Support::KIT_COMPONENT_ID,
                                      u"InvalidDescFieldId", {simba_wstring(std::to_string(field))});
    }
}

void Descriptor::CopyFrom(const Descriptor& source)
{
    // Copying a descriptor onto itself returns at once and changes nothing.
    if (&source == this)
        return;
    arraySize = source.arraySize;
    arrayStatusPtr = source.arrayStatusPtr;
    bindOffsetPtr = source.bindOffsetPtr;
    bindType = source.bindType;
    rowsProcessedPtr = source.rowsProcessedPtr;
    // Records are copied by value, but their data, length and indicator pointers still address the
    // source application's buffers.
    m_records = source.m_records;
}

// A record number that does not exist passes without error. Application records need a concise
// type known as a C type. Implementation records need one known as an SQL type, taking the
// unsigned flag into account.
void Descriptor::CheckConsistency(SQLSMALLINT number) const
{
    const DescriptorRecord* record = Find(number);
    if (!record)
        return;
    if (IsApplication()) {
        if (Support::CTypeToTDWType(record->conciseType) < 0)
            Inconsistent();
    } else if (Support::SqlTypeToTDWType(record->conciseType, record->isUnsigned) == Support::TDW_SQL_NOTYPE) {
        Inconsistent();
    }
    if (record->type == SQL_DATETIME && !IsDatetimeCode(record->datetimeIntervalCode))
        Inconsistent();
    if (record->type == SQL_INTERVAL) {
        if (!IsIntervalCode(record->datetimeIntervalCode))
            Inconsistent();
        // For intervals, precision must be 0 to 9 and datetime interval precision 1 to 9.
        if (record->precision < 0 || record->precision > 9 || record->datetimeIntervalPrecision < 1 ||
            record->datetimeIntervalPrecision > 9)
            Inconsistent();
    }
    const bool numeric = record->conciseType == SQL_NUMERIC || record->conciseType == SQL_DECIMAL;
    // Example: NUMERIC with precision 10 and scale 12 fails because the scale exceeds the
    // precision; precision 0 also fails.
    if (numeric && (record->precision < 1 || record->precision > kMaxNumericPrecision || record->scale < 0 ||
                    record->scale > record->precision))
        Inconsistent();
    if ((record->conciseType == SQL_TYPE_TIME || record->conciseType == SQL_TYPE_TIMESTAMP) &&
        (record->precision < 0 || record->precision > 9))
        Inconsistent();
}

} // namespace ODBC
} // namespace Simba
