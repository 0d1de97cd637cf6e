#pragma once
// How service types map to ODBC types; set from the session parameters
// "ODBC_USE_CUSTOM_SQL_DATA_TYPES", "ODBC_TREAT_DECIMAL_AS_INT" and "ODBC_TREAT_BIG_NUMBER_AS_STRING".

namespace cx {

struct TypeMappingFlags {
    bool customTypes = false;     ///< report the driver's own SQL types 2000-2005
    bool decimalAsInt = false;    ///< a FIXED with scale 0 is BIGINT
    bool bigNumberAsText = false; ///< a FIXED of 19 or more digits is VARCHAR
};

} // namespace cx
