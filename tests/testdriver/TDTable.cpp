/*
 * Keeps named tables under one mutex. Each table is an immutable shared TableData, and every
 * change stores a new object in the map, so a snapshot handed out earlier never changes. Find
 * takes no lock of its own; each public method holds m_lock while calling it.
 */
#include "TDTable.h"

#include "TDBuiltinTables.h"
#include "TDErrors.h"

namespace Simba {
namespace TestDriver {

void TableStore::Create(const std::string& name, std::vector<ColumnSpec> columns)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Built-in table names are reserved, so creating one fails as if it already existed.
    if (IsBuiltinTable(name) || m_tables.count(name) != 0)
        throw DriverError("42S01", u"TDTableExists", {simba_wstring(name)});
    auto table = std::make_shared<TableData>();
    table->columns = std::move(columns);
    m_tables[name] = std::move(table);
}

std::shared_ptr<const TableData> TableStore::Find(const std::string& name) const
{
    const auto it = m_tables.find(name);
    if (it == m_tables.end())
        throw DriverError(Support::DIAG_TABLE_NOT_FOUND, u"TDTableNotFound", {simba_wstring(name)});
    // Only a shared pointer is returned; the caller shares the stored object until a later change
    // replaces it.
    return it->second;
}

std::shared_ptr<const TableData> TableStore::Snapshot(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Find(name);
}

void TableStore::Append(const std::string& name, std::vector<Row> rows)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Copy on write: snapshots being read keep the rows they started with.
    auto table = std::make_shared<TableData>(*Find(name));
    for (auto& row : rows)
        table->rows.push_back(std::move(row));
    m_tables[name] = std::move(table);
}

uint64_t TableStore::Clear(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto current = Find(name);
    // The replacement keeps the columns and has no rows. The count comes from the old object,
    // which `current` keeps alive; a table of 5 rows returns 5 and readers of its snapshots still
    // see all 5.
    auto table = std::make_shared<TableData>();
    table->columns = current->columns;
    m_tables[name] = std::move(table);
    return current->rows.size();
}

} // namespace TestDriver
} // namespace Simba
