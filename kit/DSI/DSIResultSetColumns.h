#pragma once
// The columns of a result set: each one's SQL type metadata and what SQLDescribeCol and
// SQLColAttribute report about it.
#include "Support/simba_wstring.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

enum Nullability : int16_t { NO_NULLS = 0, NULLABLE = 1, NULLABLE_UNKNOWN = 2 };
enum Searchability : int16_t { PRED_NONE = 0, PRED_CHAR = 1, PRED_BASIC = 2, PRED_SEARCHABLE = 3 };

class DSIResultSetColumn {
public:
    DSIResultSetColumn(const simba_wstring& name, std::unique_ptr<Support::SqlTypeMetadata> metadata,
                       Nullability nullable = NULLABLE);

    const Support::SqlTypeMetadata& GetMetadata() const { return *m_metadata; }
    const simba_wstring& GetName() const { return m_name; }
    const simba_wstring& GetLabel() const { return m_label; }
    void SetLabel(const simba_wstring& label) { m_label = label; }
    /// Catalog, schema and table of the column: empty for computed results.
    simba_wstring catalogName, schemaName, tableName;
    Nullability GetNullable() const { return m_nullable; }
    /// Character columns take every predicate; the others all but LIKE.
    Searchability GetSearchable() const;
    bool IsCaseSensitive() const;
    bool IsAutoUnique() const { return false; }
    bool IsUnnamed() const { return m_name.IsEmpty(); }
    /// SQL_ATTR_READWRITE_UNKNOWN.
    int16_t GetUpdatable() const { return 2; }

    /// The display size, column size and octet length ODBC derives from the type.
    int64_t GetColumnSize() const;
    int64_t GetOctetLength() const;
    int64_t GetDisplaySize() const;
    int16_t GetDecimalDigits() const;

private:
    simba_wstring m_name;
    simba_wstring m_label;
    std::unique_ptr<Support::SqlTypeMetadata> m_metadata;
    Nullability m_nullable;
};

/// The owning list of a result set's columns, numbered from 1 at the ODBC edge.
class DSIResultSetColumns {
public:
    void Add(std::unique_ptr<DSIResultSetColumn> column) { m_columns.push_back(std::move(column)); }
    uint16_t GetColumnCount() const { return static_cast<uint16_t>(m_columns.size()); }
    /// The column at a zero-based index; throws DSIException (07009) outside the list.
    const DSIResultSetColumn& GetColumn(uint16_t index) const;

private:
    std::vector<std::unique_ptr<DSIResultSetColumn>> m_columns;
};

} // namespace DSI
} // namespace Simba
