#pragma once
// How service types map to ODBC types; set from the session parameters
// "ODBC_USE_CUSTOM_SQL_DATA_TYPES", "ODBC_TREAT_DECIMAL_AS_INT" and "ODBC_TREAT_BIG_NUMBER_AS_STRING".

namespace cx {

class CommonSessionParameters;

struct TypeMappingFlags {
    bool customTypes = false;     ///< report the driver's own SQL types 2000-2005
    bool decimalAsInt = false;    ///< a FIXED with scale 0 is BIGINT
    bool bigNumberAsText = false; ///< a FIXED of 19 or more digits is VARCHAR

    /// Takes the flags the session parameters name; absent names leave a flag as it is.
    void load(const CommonSessionParameters& parameters);
};

} // namespace cx
