#pragma once
// Descriptors: the header fields and the numbered records of an application or implementation
// descriptor (ARD, APD, IRD, IPD). Column and parameter bindings live here, so SQLBindCol,
// SQLBindParameter and the descriptor functions all read and write the same records.
#include "Support/simba_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <vector>

namespace Simba {
namespace ODBC {

/// Length and indicator cells may sit unaligned in an application's packed rows (row-wise
/// binding of a packed struct), so they are read and written bytewise.
inline SQLLEN LoadLength(const SQLLEN* cell)
{
    SQLLEN value;
    std::memcpy(&value, cell, sizeof(value));
    return value;
}
inline void StoreLength(SQLLEN* cell, SQLLEN value)
{
    std::memcpy(cell, &value, sizeof(value));
}

enum class DescriptorKind { AppRow, AppParam, ImpRow, ImpParam };

/// One record (a column or a parameter). Fields are the ODBC descriptor fields of that name.
struct DescriptorRecord {
    SQLSMALLINT type = SQL_C_DEFAULT;          // SQL_DESC_TYPE (verbose: SQL_DATETIME, SQL_INTERVAL)
    SQLSMALLINT conciseType = SQL_C_DEFAULT;   // SQL_DESC_CONCISE_TYPE
    SQLSMALLINT datetimeIntervalCode = 0;      // SQL_DESC_DATETIME_INTERVAL_CODE
    SQLINTEGER datetimeIntervalPrecision = 0;
    SQLULEN length = 0;                        // SQL_DESC_LENGTH (characters)
    SQLLEN octetLength = 0;                    // SQL_DESC_OCTET_LENGTH (the buffer length)
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLINTEGER numPrecRadix = 0;
    SQLPOINTER dataPtr = nullptr;              // SQL_DESC_DATA_PTR: setting it binds the record
    SQLLEN* octetLengthPtr = nullptr;          // SQL_DESC_OCTET_LENGTH_PTR
    SQLLEN* indicatorPtr = nullptr;            // SQL_DESC_INDICATOR_PTR
    SQLSMALLINT parameterType = SQL_PARAM_INPUT;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    SQLSMALLINT unnamed = SQL_UNNAMED;
    simba_wstring name;
    bool isUnsigned = false;

    // Fields the implementation descriptors describe a column with (the IRD is filled from the
    // result set's columns; applications only read them).
    SQLINTEGER autoUniqueValue = SQL_FALSE;
    SQLINTEGER caseSensitive = SQL_FALSE;
    SQLLEN displaySize = 0;
    SQLSMALLINT fixedPrecScale = SQL_FALSE;
    SQLSMALLINT searchable = SQL_PRED_NONE;
    SQLSMALLINT updatable = SQL_ATTR_READONLY;
    SQLSMALLINT rowVer = SQL_FALSE;
    simba_wstring baseColumnName;
    simba_wstring baseTableName;
    simba_wstring catalogName;
    simba_wstring schemaName;
    simba_wstring tableName;
    simba_wstring label;
    simba_wstring literalPrefix;
    simba_wstring literalSuffix;
    simba_wstring localTypeName;
    simba_wstring typeName;

    /// An application record takes part in a fetch or an execution only when bound.
    bool IsBound() const { return dataPtr != nullptr || indicatorPtr != nullptr || octetLengthPtr != nullptr; }
};

/// The type fields of a record are set together: the concise type decides the verbose type and
/// the datetime/interval code, and each type gives its default length, precision and scale.
/// SQL and C type numbers are read alike (they share the datetime and interval numbers).
void SetConciseType(DescriptorRecord& record, SQLSMALLINT conciseType);
/// SQL_DESC_TYPE: a verbose type; SQL_DATETIME and SQL_INTERVAL take their code from
/// SQL_DESC_DATETIME_INTERVAL_CODE.
void SetVerboseType(DescriptorRecord& record, SQLSMALLINT type);
/// SQL_DESC_DATETIME_INTERVAL_CODE of a datetime or interval record; HY091 for another type.
void SetDatetimeIntervalCode(DescriptorRecord& record, SQLSMALLINT code);

/// The size of a value of a fixed-size C type; 0 for character, binary and unknown types.
SQLLEN FixedCTypeSize(SQLSMALLINT cType);

/// The header fields and records of one descriptor. Record 0 is the bookmark record; records
/// are numbered from 1 and grow on demand.
class Descriptor {
public:
    explicit Descriptor(DescriptorKind kind, SQLSMALLINT allocation = SQL_DESC_ALLOC_AUTO)
        : allocType(allocation), m_kind(kind) {}
    DescriptorKind Kind() const { return m_kind; }
    bool IsApplication() const { return m_kind == DescriptorKind::AppRow || m_kind == DescriptorKind::AppParam; }
    bool IsRowDescriptor() const { return m_kind == DescriptorKind::AppRow || m_kind == DescriptorKind::ImpRow; }

    // Header fields.
    SQLULEN arraySize = 1;                    // SQL_DESC_ARRAY_SIZE
    SQLUSMALLINT* arrayStatusPtr = nullptr;   // SQL_DESC_ARRAY_STATUS_PTR
    SQLLEN* bindOffsetPtr = nullptr;          // SQL_DESC_BIND_OFFSET_PTR
    SQLULEN bindType = SQL_BIND_BY_COLUMN;    // SQL_DESC_BIND_TYPE: column-wise, or the row size
    SQLULEN* rowsProcessedPtr = nullptr;      // SQL_DESC_ROWS_PROCESSED_PTR
    SQLSMALLINT allocType = SQL_DESC_ALLOC_AUTO;

    /// SQL_DESC_COUNT: the highest record in use.
    SQLSMALLINT Count() const { return static_cast<SQLSMALLINT>(m_records.size()); }
    /// Record `number` (1-based), created with defaults when beyond the count.
    DescriptorRecord& Record(SQLSMALLINT number);
    /// Record `number` when it exists, else null.
    const DescriptorRecord* Find(SQLSMALLINT number) const;
    /// Sets SQL_DESC_COUNT: records beyond it go, new ones start with defaults.
    void SetCount(SQLSMALLINT count);
    /// Unbinds record `number` and drops trailing unbound records (SQLBindCol with a null buffer).
    void Unbind(SQLSMALLINT number);
    /// SQLFreeStmt(SQL_UNBIND / SQL_RESET_PARAMS): no records left.
    void Clear() { m_records.clear(); }
    /// The header fields by their SQL_DESC_* identifier, pointers as numbers (ARRAY_SIZE,
    /// ARRAY_STATUS_PTR, BIND_OFFSET_PTR, BIND_TYPE, ROWS_PROCESSED_PTR, COUNT, ALLOC_TYPE).
    static bool IsHeaderField(SQLSMALLINT field);
    SQLULEN HeaderField(SQLSMALLINT field) const;
    /// Sets a writable header field; HY024 for an array size of 0, HY091 for ALLOC_TYPE.
    void SetHeaderField(SQLSMALLINT field, SQLULEN value);

    /// SQLCopyDesc: every field but the allocation type and the kind.
    void CopyFrom(const Descriptor& source);

    /// Throws HY021 when the record's fields do not describe a usable binding: an unknown type,
    /// a datetime or interval without its code, or a precision or scale out of range.
    void CheckConsistency(SQLSMALLINT number) const;

    /// Where a bound value of row (or parameter set) `row` lives: the bind offset and the
    /// row-wise or column-wise stride applied. `elementSize` is the column-wise stride.
    template <typename T>
    T* Locate(T* base, SQLULEN row, SQLLEN elementSize) const
    {
        if (base == nullptr)
            return nullptr;
        char* at = reinterpret_cast<char*>(base) + (bindOffsetPtr ? *bindOffsetPtr : 0);
        at += static_cast<SQLLEN>(row) * (bindType == SQL_BIND_BY_COLUMN ? elementSize : static_cast<SQLLEN>(bindType));
        return reinterpret_cast<T*>(at);
    }

private:
    DescriptorKind m_kind;
    std::vector<DescriptorRecord> m_records;   // index 0 = record 1
};

} // namespace ODBC
} // namespace Simba
