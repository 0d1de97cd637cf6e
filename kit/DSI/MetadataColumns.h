#pragma once
// The standard result columns of each catalog function, in ODBC's order: the column tag a
// source answers for each, the ODBC 3 name and the ODBC 2 name, the SQL type and nullability.
#include "DSI/DSIResultSetColumns.h"
#include "KitCodes.h"

#include <cstdint>
#include <vector>

namespace Simba {
namespace DSI {

struct MetadataColumn {
    MetadataColumnTag tag;
    const char16_t* odbc3Name;
    const char16_t* odbc2Name;   // the name ODBC 2 applications know
    int16_t sqlType;             // text columns are wide: sources deliver UTF-16
    uint32_t length;             // of text columns, in characters
    Nullability nullable;
};

/// The columns of the result a table id stands for (the SQLTables ones for its enumerations).
const std::vector<MetadataColumn>& StandardColumns(MetadataSourceId id);

/// The result's column list for an application of that ODBC version.
std::unique_ptr<DSIResultSetColumns> MakeResultColumns(MetadataSourceId id, bool isOdbc3);

} // namespace DSI
} // namespace Simba
