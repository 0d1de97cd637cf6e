#pragma once
// What a catalog function's text arguments become: the restrictions a metadata source is made
// with and the filters of its result. The argument kinds follow ODBC: ordinary arguments are
// literal, pattern arguments are LIKE patterns with the search escape, value lists are
// comma-separated; with SQL_ATTR_METADATA_ID on, every argument but a value list is an
// identifier (quoted: literal; unquoted: trailing blanks dropped, case not significant).
#include "DSI/DSIMetadataFilter.h"
#include "DSI/DSIMetadataSource.h"
#include "KitCodes.h"
#include "Support/simba_wstring.h"

#include <vector>

namespace Simba {
namespace DSI {

/// What an argument is while SQL_ATTR_METADATA_ID is off.
enum class ArgumentKind { Ordinary, Pattern, ValueList };

/// When a null argument is refused with HY009.
enum class NullRule {
    Allowed,                  // catalogs, and names a function may leave open
    AllowedUnlessIdentifier,  // refused while SQL_ATTR_METADATA_ID is on
    Refused,                  // a name the function needs
};

struct CatalogArgument {
    MetadataColumnTag tag;
    simba_wstring value;   // null when the application passed a null pointer
    ArgumentKind kind;
    NullRule nullRule;
};

struct MetadataRequest {
    MetadataRestrictions restrictions;
    MetadataFilterList filters;
};

/// Every argument becomes a filter (a null one too: sources read it as "not given"). Only exact
/// names go into the restrictions: ordinary arguments and identifiers as they are, patterns
/// without their escapes when they hold no wildcard; a pattern with a wildcard only filters, so
/// a source never narrows its query to an object literally named like the pattern.
/// An identifier in a pattern argument's place is handed down as a pattern matching exactly it.
/// Throws HY009 for a null argument its rule refuses.
MetadataRequest BuildMetadataRequest(const std::vector<CatalogArgument>& arguments, bool metadataId);

/// The driver's catalog rules (ODBCSemantics) for the kit's own row tests: a catalog argument
/// passed as null tests rows against `defaultCatalog` when that is not empty; an empty one lets
/// every row pass when `emptyMatchesAll`. Sources still see the arguments as given.
void ApplyCatalogSemantics(MetadataRequest& request, const simba_wstring& defaultCatalog, bool emptyMatchesAll);

/// The SQLTables call ODBC's special cases make of the arguments: the catalog list (catalog
/// "%", schema and table ""), the schema list (schema "%", catalog and table ""), the table-type
/// list (type "%", the three names ""), else an ordinary call.
MetadataSourceId TablesSourceId(const simba_wstring& catalog, const simba_wstring& schema,
                                const simba_wstring& table, const simba_wstring& tableType);

} // namespace DSI
} // namespace Simba
