#pragma once
// In-memory tables: a connection's own (created, filled and emptied by its statements) and the
// snapshots result sets read, which later changes never touch.
#include "TDCells.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Simba {
namespace TestDriver {

struct TableData {
    std::vector<ColumnSpec> columns;
    std::vector<Row> rows;
};

class TableStore {
public:
    /// Throws 42S01 when the name is taken (the built-in tables' names included).
    void Create(const std::string& name, std::vector<ColumnSpec> columns);
    /// The table as it is now; throws 42S02 for an unknown name.
    std::shared_ptr<const TableData> Snapshot(const std::string& name) const;
    /// Adds rows (each as wide as the table).
    void Append(const std::string& name, std::vector<Row> rows);
    /// Removes every row; returns how many there were.
    uint64_t Clear(const std::string& name);

private:
    std::shared_ptr<const TableData> Find(const std::string& name) const;

    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<const TableData>> m_tables;
};

} // namespace TestDriver
} // namespace Simba
