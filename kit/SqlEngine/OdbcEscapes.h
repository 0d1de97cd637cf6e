#pragma once
// The ODBC escape clauses of any statement, rewritten into plain SQL: what the ODBC layer does
// with a statement's text unless SQL_ATTR_NOSCAN is on. Works on tokens, so escapes inside
// string literals, quoted names and comments stay as they are, and the rest of the text is kept
// character for character.
//   {fn name(args)}            name(args)            (the name is not mapped)
//   {fn CONVERT(value, SQL_T)} CAST(value AS T)      (the ODBC type name without its prefix)
//   {d|t|ts 'literal'}         DATE|TIME|TIMESTAMP 'literal'   (the literal checked: 22007)
//   {oj join} {call p(...)} {escape 'c'} {interval ...}   join, CALL p(...), ESCAPE 'c', INTERVAL ...
// A brace before any other word is not an escape and is left alone. A recognised escape that
// is malformed (never closed, CONVERT without a type) is SQLSTATE 42000.
#include "Support/simba_wstring.h"

namespace Simba {
namespace SQLEngine {

simba_wstring ProcessOdbcEscapes(const simba_wstring& sql);

/// The SQL type an ODBC type name of the CONVERT escape stands for: the name without "SQL_"
/// (SQL_INTEGER: INTEGER, SQL_INTERVAL_DAY: INTERVAL DAY), or the SQL type of the ODBC types
/// named otherwise (SQL_WVARCHAR: VARCHAR, SQL_BIT: BOOLEAN); a name without the prefix as it is.
simba_wstring OdbcConvertTypeName(const simba_wstring& odbcType);

/// Whether a word can be CONVERT's type argument: a name that, without "SQL_", starts with a
/// letter (SQL_3X would become the number 3 followed by a word).
bool IsConvertTypeArgument(const simba_wstring& word);

/// Whether `literal` (quotes included) is a valid value of the escape {keyword literal}, where
/// keyword is d, t or ts in any case.
bool IsValidDateTimeEscape(const simba_wstring& keyword, const simba_wstring& literal);

} // namespace SQLEngine
} // namespace Simba
