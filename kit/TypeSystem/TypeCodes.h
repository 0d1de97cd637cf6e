#pragma once
// Mapping between the kit's type codes and ODBC's SQL and C type numbers, the names the kit
// reports for each code, and the default C type of each SQL type.

#include "KitCodes.h"

#include <cstdint>

namespace Simba {
namespace Support {

/// The kit code of an ODBC SQL type (ODBC 2 or 3 datetime numbers alike); for a type the kit
/// does not know, the code the installed metadata factory carries it under (TDW_SQL_NOTYPE when
/// none). Integers described without the unsigned attribute get the signed code.
TDWType SqlTypeToTDWType(int16_t sqlType, bool isUnsigned);

/// The kit code of an ODBC C type (SQL_C_DEFAULT included); -1 when there is none.
int16_t CTypeToTDWType(int16_t cType);

/// The ODBC C type number of a kit C code (ODBC 3 datetime numbers); 0 when there is none.
int16_t TDWTypeToCType(int16_t tdwType);

/// The ODBC 3 SQL type number of a kit SQL code; SQL_UNKNOWN_TYPE when there is none.
int16_t TDWTypeToSqlType(int16_t tdwType);

/// The SQL type number as an application of the given ODBC version sees it: 9/10/11 and
/// 91/92/93 are the same types, presented in the version's own form.
int16_t PresentSqlType(int16_t sqlType, int32_t odbcVersion);

/// The kit's name of a code: "SQL_C_CHAR", "TDW_SQL_VARCHAR", ... ("UNKNOWN" on the C side
/// beyond 37, "TDW_SQL_NOTYPE" on the SQL side for anything unknown).
const char* TDWTypeName(int16_t tdwType);

inline bool IsTDWCType(int16_t code) { return code >= 0 && code < TDW_C_TYPE_COUNT; }
inline bool IsTDWSqlType(int16_t code) { return code >= TDW_SQL_FIRST && code <= TDW_SQL_LAST; }

/// The C types an application gets for SQL_C_DEFAULT.
class TypeConversionInfo {
public:
    /// The kit C code (0-34) used for SQL_C_DEFAULT on a column of the given kit SQL code.
    /// Throws InvalidArgumentException for TDW_SQL_NOTYPE.
    static TDWType GetCDefaultType(int16_t sqlTdwType);
};

} // namespace Support
} // namespace Simba
