#pragma once
// What SQLDescribeCol, SQLColAttribute and the IRD say about a result column, in the form the
// application's ODBC version expects (ODBC 2 applications see the datetime types as 9/10/11).
#include "DSI/DSIResultSetColumns.h"
#include "ODBC/Descriptor.h"
#include "Support/simba_wstring.h"

#include <sql.h>

namespace Simba {
namespace ODBC {

/// The application's behaviour version: ODBC 2 only when it asked for it.
inline bool IsOdbc2(SQLINTEGER odbcVersion)
{
    return odbcVersion == SQL_OV_ODBC2;
}

struct ColumnTypeInfo {
    SQLSMALLINT conciseType;    // SQL_DESC_CONCISE_TYPE (SQLDescribeCol's DataType)
    SQLSMALLINT verboseType;    // SQL_DESC_TYPE: SQL_DATETIME / SQL_INTERVAL for those kinds
    SQLSMALLINT intervalCode;   // SQL_DESC_DATETIME_INTERVAL_CODE
    SQLLEN columnSize;          // SQLDescribeCol's ColumnSize, SQL_DESC_LENGTH
    SQLLEN octetLength;
    SQLLEN displaySize;
    SQLSMALLINT decimalDigits;
    SQLSMALLINT precision;      // SQL_DESC_PRECISION
    SQLSMALLINT scale;          // SQL_DESC_SCALE
    SQLINTEGER numPrecRadix;
    bool isUnsigned;
};

ColumnTypeInfo TypeInfoOf(const DSI::DSIResultSetColumn& column, SQLINTEGER odbcVersion);

/// The data source's name of a column's type ("VARCHAR", "TIMESTAMP", ...).
const char* TypeNameOf(const DSI::DSIResultSetColumn& column);
/// The text that starts and ends a literal of the column's type ("'" for text, ...).
const char* LiteralPrefixOf(const DSI::DSIResultSetColumn& column);
const char* LiteralSuffixOf(const DSI::DSIResultSetColumn& column);

/// Fills the IRD's records from a result set's columns.
void DescribeColumns(Descriptor& ird, const DSI::DSIResultSetColumns& columns, SQLINTEGER odbcVersion);

} // namespace ODBC
} // namespace Simba
